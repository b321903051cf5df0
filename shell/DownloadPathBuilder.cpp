#include "shell/DownloadPathBuilder.h"

#include "foundation/UltraSysUtils.h"
#include "media/MediaFileFormat.h"
#include "platform/Paths.h"

#include <QFileInfo>

namespace {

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

QString TMdrDownloadPathBuilder::PathComponent(QStringView name)
{
    QString part = withoutControls(name);
    part.replace(u'/', u' ').replace(u'\\', u' ');
    for (QChar c : std::as_const(part))
        if (c != u'.' && !c.isSpace())
            return part;
    return QString();
}

QString TMdrDownloadPathBuilder::BuildTargetPath(const QString &source, TMdrSongType songType,
                                                 const QString &subFolder) const
{
    const QString artist = isPlaceholder(Artist, UntitledArtist) ? QString() : PathComponent(Artist);
    const QString album = isPlaceholder(Album, UntitledAlbum) ? QString() : PathComponent(Album);
    if (BaseFolder.trimmed().isEmpty())
        return QString();

    QString folder = folderOf(platform::fromStoredPath(BaseFolder));
    if (const QString sub = PathComponent(subFolder); !sub.isEmpty())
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

    QString name = Title.isEmpty() ? QFileInfo(source).completeBaseName() : Title;
    if (name.isEmpty())
        return QString();
    auto prefixed = [&name](const QString &part) {
        if (!part.isEmpty())
            name = part + u'-' + name;
    };
    switch (FileNameMode) {
    case 1:
        prefixed(album);
        break;
    case 2:
        prefixed(artist);
        break;
    case 3:
        prefixed(album);
        prefixed(artist);
        break;
    default:
        break;
    }
    TMdrMediaFileFormat format;
    format.SetSongType(songType);
    const QString fileName = TUltraSysUtils::CleanFileName(withoutControls(name + format.Ext));
    return TUltraSysUtils::CleanFolderPath(folder + fileName);
}
