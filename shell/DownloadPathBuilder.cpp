/*
 * Turns a song's naming fields and the folder and file-name modes into one full target path,
 * creating the folders as it goes. The base folder comes first, then the sub-folder, then the
 * artist and album folders, and last the file name with its extension. One byte limit, taken from
 * the base folder, governs each of these names.
 */
#include "shell/DownloadPathBuilder.h"

#include "foundation/UltraSysUtils.h"
#include "media/MediaFileFormat.h"
#include "platform/Paths.h"

#include <QFile>
#include <QFileInfo>

namespace {

// An empty placeholder matches nothing, so a real artist or album is kept while the placeholder
// texts are unset.
bool isPlaceholder(const QString &value, const QString &placeholder)
{
    return !placeholder.isEmpty() && value.compare(placeholder, Qt::CaseInsensitive) == 0;
}

// Control characters have no place in a file name either.
QString withoutControls(QStringView text)
{
    QString result = text.toString();
    for (QChar &c : result)
        if (c.category() == QChar::Other_Control)
            c = u' ';
    return result;
}

QString folderOf(const QString &path)
{
    const QString folder = TUltraSysUtils::AddBackslash(path);
    TUltraSysUtils::ForceFolderPath(folder);
    return folder;
}

} // namespace

QString TMdrDownloadPathBuilder::BuildTargetPath(const QString &source, TMdrSongType songType,
                                                 const QString &subFolder) const
{
    if (BaseFolder.trimmed().isEmpty())
        return QString();
    QString folder = folderOf(platform::fromStoredPath(BaseFolder));
    const qsizetype limit = platform::fileNameLimit(folder);
    // Names from outside are cut first: a prefix of a good name may be
    // nothing but blanks and dots.
    const auto component = [limit](const QString &name) {
        return TUltraSysUtils::PathComponent(platform::fitFileName(TUltraSysUtils::PathComponent(name), limit));
    };
    const QString artist = isPlaceholder(Artist, UntitledArtist) ? QString() : component(Artist);
    const QString album = isPlaceholder(Album, UntitledAlbum) ? QString() : component(Album);

    // The sub-folder applies in every folder mode and sits above the artist:
    // base/sub/artist/album/.
    if (const QString sub = component(subFolder); !sub.isEmpty())
        folder = folderOf(folder + sub);
    switch (FolderMode) {
    case 0:
        if (!artist.isEmpty())
            folder += artist + u'/';
        break;
    case 1:
        if (!artist.isEmpty())
            folder += artist + u'/';
        if (!album.isEmpty())
            folder += album + u'/';
        break;
    default:
        break;
    }
    folder = folderOf(TUltraSysUtils::CleanFolderPath(folder));

    const QString title = Title.isEmpty() ? QFileInfo(source).completeBaseName() : Title;
    if (title.isEmpty())
        return QString();
    TMdrMediaFileFormat format;
    format.SetSongType(songType);
    const QString ext = TUltraSysUtils::CleanFileName(format.Ext);
    // Counted in encoded bytes, not characters: with a limit of 255 and an extension of 4 bytes,
    // 251 remain for the name.
    const qsizetype room = limit - QFile::encodeName(ext).size();
    // Parts in front of the title give way first, so that songs of one long
    // named artist keep names of their own.
    const auto compose = [&](qsizetype partBytes) {
        QString name = title;
        const auto prefixed = [&](const QString &part) {
            if (!part.isEmpty())
                name = platform::fitFileName(part, partBytes) + u'-' + name;
        };
        switch (FileNameMode) {
        case 1: prefixed(album); break;
        case 2: prefixed(artist); break;
        // Each call puts its part in front, so the album goes first to end up second:
        // artist-album-title.
        case 3:
            prefixed(album);
            prefixed(artist);
            break;
        default: break;
        }
        return TUltraSysUtils::CleanFileName(withoutControls(name));
    };
    QString name = compose(limit);
    // With room 251 each part is cut to 62 bytes; two parts and their hyphens take at most 126,
    // which leaves 125 for the title.
    if (QFile::encodeName(name).size() > room)
        name = compose(room / 4);
    return TUltraSysUtils::CleanFolderPath(folder + platform::fitFileName(name, limit, ext));
}
