/*
 * Carries a widget through a drag as mime data and recognises such data again on the receiving
 * side.
 */
#include "libraryui/ArtistsBrowserDragSource.h"

TMdrArtistsBrowserDragSource::TMdrArtistsBrowserDragSource(QWidget *control)
    : FControl(control)
{}

QString TMdrArtistsBrowserDragSource::GetName()
{
    return QStringLiteral("UltraShowDragSource");
}

QCursor TMdrArtistsBrowserDragSource::GetDragCursor(bool accepted, int, int) const
{
    return QCursor(accepted ? Qt::DragMoveCursor : Qt::ForbiddenCursor);
}

const TMdrArtistsBrowserDragSource *TMdrArtistsBrowserDragSource::From(const QMimeData *data)
{
    // Gives null for null data and for any other QMimeData class, so callers must check the
    // result.
    return qobject_cast<const TMdrArtistsBrowserDragSource *>(data);
}
