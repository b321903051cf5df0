/*
 * Chooses a player kind for a file name or an address. PlayerKind tests for an existing local file
 * first and sends its extension through the table in MdrPlayerKindOfExtension; other names are
 * judged by their prefix, and HTTP addresses by a separate, shorter extension list. Nothing is
 * opened or kept between calls. The two extension lookups have different fallbacks, pkBass for
 * files and pkWindowsMedia for addresses.
 */
#include "media/MediaDetector.h"

#include <QFileInfo>

namespace media {

namespace {

struct ExtensionKind {
    const char *ext;
    int kind;
};

// The rows of the media-format table with a kind other than pkBass ("MP3"
// twice: the first row, kind 0, wins).
constexpr ExtensionKind kTable[] = {
    {".MP3", pkBass},          {".WMA", pkWindowsMedia}, {".RA", pkReal},           {".RM", pkReal},
    {".ram", pkReal},          {".mns", pkWindowsMedia}, {".swf", pkFlash},         {".m3u", pkBass},
    {".pls", pkBass},          {".wpl", pkBass},         {".rmp", pkReal},          {".OGG", pkOgg},
    {".WAV", pkWindowsMedia},  {".snd", pkWindowsMedia}, {".au", pkWindowsMedia},   {".aif", pkWindowsMedia},
    {".aifc", pkWindowsMedia}, {".aiff", pkWindowsMedia}, {".dat", pkWindowsMedia}, {".MPG", pkWindowsMedia},
    {".MPEG", pkWindowsMedia}, {".mpga", pkWindowsMedia}, {".mpa", pkWindowsMedia}, {".m1v", pkWindowsMedia},
    {".MP2", pkWindowsMedia},  {".AVI", pkWindowsMedia}, {".WMV", pkWindowsMedia},  {".ASF", pkWindowsMedia},
    {".WM", pkWindowsMedia},   {".wmd", pkWindowsMedia}, {".rmj", pkReal},          {".rms", pkReal},
    {".mnd", pkReal},          {".rmm", pkReal},         {".r1m", pkReal},          {".rom", pkReal},
    {".rp", pkReal},           {".rtx", pkReal},         {".rt", pkReal},           {".RMVB", pkReal},
    {".APE", pkWindowsMedia},  {".CUE", pkWindowsMedia}, {".FLAC", pkBass},         {".AAC", pkBass},
    {".AC3", pkBass},          {".MIDI", pkBass},        {".WV", pkBass},           {".ALAC", pkBass},
    {".MPC", pkBass},
};

// Expects the dot in ext. The answers differ from the file table on purpose of the caller's split:
// .OGG is pkOgg for a local file but pkWindowsMedia here, as is an empty extension.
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

// The dot belongs to ext: "wma" without it matches no row and ends at pkBass, as does an empty
// view. Rows are tried in order and letter case is ignored.
int MdrPlayerKindOfExtension(QStringView ext)
{
    for (const ExtensionKind &row : kTable) {
        if (ext.compare(QLatin1String(row.ext), Qt::CaseInsensitive) == 0)
            return row.kind;
    }
    return pkBass;
}

int TMdrMediaDetector::PlayerKind(const QString &name)
{
    if (name.isEmpty())
        return pkWindowsMedia;
    const QFileInfo file(name);
    // Comes before the prefix tests, so whatever exists on disk is judged by its extension alone.
    // Only the last dot counts: "a.b.ogg" yields ".ogg" and pkOgg.
    if (file.isFile()) {
        const QString fileName = file.fileName();
        const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
        return MdrPlayerKindOfExtension(dot < 0 ? QStringView() : QStringView(fileName).mid(dot));
    }
    // The upper-cased copy makes the prefix tests ignore case.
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
    // Reached by other schemes and by paths that name no existing file.
    return pkWindowsMedia;
}

} // namespace media
