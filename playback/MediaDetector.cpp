/*
 * Picks a player kind for a name by tests in a fixed order. A file on disk goes by its extension
 * through the format table, so it wins over any URL prefix; then come the stream prefixes, then
 * the extension of an HTTP address. Whatever matches nothing gets pkWindowsMedia.
 */
#include "playback/MediaDetector.h"

#include "media/MediaFileFormat.h"

#include <QFileInfo>

namespace media {

namespace {

// Expects the dot in ext, in any case; an empty or unlisted extension falls through to the last
// line.
int kindOfUrlExtension(QStringView ext)
{
    const auto is = [&](std::initializer_list<const char *> names) {
        for (const char *name : names) {
            if (ext.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    };
    if (is({".SWF"}))
        return pkFlash;
    if (is({".RA", ".RM", ".RAM", ".RAMX", ".SMI"}))
        return pkReal;
    if (is({".ASX", ".ASXX", ".WVX", ".ASF", ".AVI", ".WMA", ".WMV", ".WM"}))
        return pkWindowsMedia;
    if (is({".MP3"}))
        return pkBass;
    return pkWindowsMedia;
}

} // namespace

int TMdrMediaDetector::PlayerKind(const QString &name)
{
    if (name.isEmpty())
        return pkWindowsMedia;
    const QFileInfo file(name);
    if (file.isFile()) {
        const QString fileName = file.fileName();
        const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
        // An extension the format table does not know plays on the first kernel.
        TMdrMediaFileFormat format;
        format.LookupExt(dot < 0 ? QStringView() : QStringView(fileName).mid(dot));
        return format.Found ? static_cast<int>(format.GetPlayerKind()) : static_cast<int>(pkBass);
    }
    const QString upper = name.toUpper();
    if (upper.startsWith(QLatin1String("MMS://")))
        return pkWindowsMedia;
    if (upper.startsWith(QLatin1String("RTSP://")))
        return pkReal;
    if (upper.startsWith(QLatin1String("[WEBTV]")))
        return pkKeepCurrent;
    if (upper.startsWith(QLatin1String("HTTP://"))) {
        QString path = upper.mid(7);
        path.replace(QLatin1Char('/'), QLatin1Char('\\'));
        const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
        const qsizetype separator = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char(':')));
        const QStringView ext = dot > separator ? QStringView(path).mid(dot) : QStringView();
        return kindOfUrlExtension(ext);
    }
    return pkWindowsMedia;
}

} // namespace media
