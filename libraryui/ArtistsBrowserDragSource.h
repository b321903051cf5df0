#pragma once

#include <QCursor>
#include <QMimeData>
#include <QPointer>
#include <QWidget>

// What a drag made for an artists browser carries in Melvane: the control
// it was made for. A receiver knows it by its type (From), not by a format.
class TMdrArtistsBrowserDragSource : public QMimeData
{
    Q_OBJECT

public:
    explicit TMdrArtistsBrowserDragSource(QWidget *control);

    // Null once the control is gone.
    QWidget *Control() const { return FControl; }
    static QString GetName();
    // The usual cursors of a drag: a move over a receiver that accepts it,
    // else the forbidden sign.
    QCursor GetDragCursor(bool accepted, int x, int y) const;
    // The drag shows no picture of its own.
    void ShowDragImage() {}
    void HideDragImage() {}

    // The drag source data is, or null.
    static const TMdrArtistsBrowserDragSource *From(const QMimeData *data);

private:
    QPointer<QWidget> FControl;
};
