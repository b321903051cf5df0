/*
 * Builds the lists that steer a search of the computer's volumes for media files and runs that
 * search on a caller's scan frame. TMdrScanLists::Load takes the lists from three text files or
 * from built-in defaults, and PrepareFrame turns them into the frame's patterns and exclusions.
 * QuickSearch and ScanMyComputer both call PrepareFrame before Scan; the first also hands the
 * frame a list of likely folders. TMdrScanSongItem stands apart from the passes and reads the tags
 * of a single file.
 */
#include "library/ComputerScan.h"

#include "foundation/UltraDirectories.h"
#include "foundation/UltraSysUtils.h"
#include "library/FileScanner.h"
#include "library/MediaKeys.h"
#include "media/FormatObject.h"
#include "media/FormatsCore.h"
#include "media/MediaFileFormat.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <optional>

namespace {

const QString kGeneralMusicPathsFile = QStringLiteral("GeneralMusicPaths.dat");
const QString kExcludeRootPathsFile = QStringLiteral("ExcludeRootPaths.dat");
const QString kScanFileExtsFile = QStringLiteral("ScanFileExts.dat");

// An empty path stays empty instead of turning into "/", so QuickSearch can still tell a missing
// music or desktop folder from a real one.
QString withTrailingSlash(const QString &path)
{
    return path.isEmpty() || path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

// A scan list file: ANSI text, one entry a line. nullopt when it cannot be
// read.
std::optional<QStringList> readList(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QStringList entries;
    // A text that ends in a line break splits into one extra empty piece: "a\r\nb\r\n" gives
    // "a\r", "b\r" and "", and only that last one is dropped. Empty lines further up stay as
    // entries, and an empty file gives an empty list, not nullopt.
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        if (i == lines.size() - 1 && line.isEmpty())
            break; // after the last line end
        entries.append(MdrTextFromStored(line));
    }
    return entries;
}

// The last entry ends in CR LF like the others, which readList relies on to drop the empty piece
// after it. The file is not touched when its parent folder cannot be made.
bool writeList(const QString &fileName, const QStringList &entries)
{
    QByteArray bytes;
    for (const QString &entry : entries)
        bytes += MdrStoredText(entry) + "\r\n";
    return platform::ensureParentFolder(fileName) && platform::writeFileAtomically(fileName, bytes);
}

// The child folders of folder whose names equal a list entry, ASCII case
// ignored, in list order.
QStringList likelyFoldersIn(const QString &folder, const QStringList &names)
{
    QStringList found;
    if (folder.isEmpty())
        return found;
    // The folder has to come with its slash, as the child names are appended to it directly below.
    const QStringList children = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &entry : names) {
        // The entry "MY MUSIC\" becomes "MY MUSIC/" and then "MY MUSIC", which matches a child
        // called "My Music". An entry made of slashes alone ends up empty and matches nothing.
        QString name = platform::fromStoredPath(entry);
        while (name.endsWith(QLatin1Char('/')))
            name.chop(1);
        // The loop goes on after a hit, because a case-sensitive file system can hold both "Music"
        // and "music". A symbolic link is passed over even when its name matches.
        for (const QString &child : children)
            if (!name.isEmpty() && child.compare(name, Qt::CaseInsensitive) == 0
                && !QFileInfo(folder + child).isSymLink())
                found.append(withTrailingSlash(folder + child));
    }
    return found;
}

} // namespace

// Both checks that can fail come before the first assignment, so the item keeps its old values
// when the result is false.
bool TMdrScanSongItem::LoadFromFile(const QString &fileName)
{
    if (!QFileInfo::exists(fileName))
        return false;
    TMdrFormatsCore core;
    core.SetFileName(fileName);
    if (!core.Item())
        return false;
    core.ReadDetail();
    core.Item()->ReadFrameInfo();
    const TMdrSongData &detail = *core.Detail();
    Title = detail.SongName;
    Artist = detail.ArtistName;
    Album = detail.AlbumName;
    // Not every reader sets the type: the extension that picked the reader
    // tells it.
    TMdrMediaFileFormat format;
    format.LookupExt(QFileInfo(fileName).suffix());
    SongType = format.Found ? format.SongType : detail.SongType;
    FileName = fileName;
    FileSize = qint32(TUltraSysUtils::GetFileSize(fileName));
    // Only the last suffix is cut off: "Live.2001.mp3" gets the title "Live.2001".
    if (Title.isEmpty())
        Title = QFileInfo(fileName).completeBaseName();
    return true;
}

void TMdrScanLists::Load(const QString &folderPath)
{
    const QString folder = withTrailingSlash(folderPath);
    const std::optional<QStringList> general = readList(folder + kGeneralMusicPathsFile);
    GeneralMusicPaths =
        general && !general->isEmpty()
            ? *general
            : QStringList{"MP3\\",      "MP3Z\\",      "MY MUSIC\\",    "MY MUSICS\\",   "MUSIC\\",    "MUSICS\\",
                          "MOVIE\\",    "MOVIES\\",    "VIDEO\\",       "VIDEOS\\",      "MY VIDEO\\", "MY VIDEOS\\",
                          "DOWNLOAD\\", "DOWNLOADS\\", "MY DOWNLOAD\\", "MY DOWNLOADS\\"};
    // The system's own top folders: programs, devices, kernel views.
    const std::optional<QStringList> roots = readList(folder + kExcludeRootPathsFile);
    ExcludeRootPaths =
        roots && !roots->isEmpty() ? *roots : QStringList{"bin",   "boot",   "dev",        "etc",  "lib", "lib32",
                                                          "lib64", "libx32", "lost+found", "proc", "run", "sbin",
                                                          "snap",  "sys",    "tmp",        "usr",  "var"};
    const std::optional<QStringList> exts = readList(folder + kScanFileExtsFile);
    if (exts) {
        ScanFileExts = *exts;
    } else {
        ScanFileExts.clear();
        for (const QString &pattern : TMdrFormatsCore::ScanFileExts().split(QLatin1Char(';'), Qt::SkipEmptyParts))
            ScanFileExts.append(pattern);
    }
    // Runs for a list read from the file as well as for the defaults. The comparison ignores case,
    // so a list with "*.jpg" gets no "*.JPG" beside it, and repeated loads and saves do not make
    // the list grow.
    for (const char *picture : {"*.JPG", "*.JPEG", "*.GIF", "*.PNG", "*.BMP"})
        if (!ScanFileExts.contains(QLatin1String(picture), Qt::CaseInsensitive))
            ScanFileExts.append(QLatin1String(picture));
}

bool TMdrScanLists::Save(const QString &folderPath) const
{
    const QString folder = withTrailingSlash(folderPath);
    bool ok = writeList(folder + kGeneralMusicPathsFile, GeneralMusicPaths);
    // The call stands to the left of "&& ok", so a failed write does not keep the remaining files
    // from being written.
    ok = writeList(folder + kExcludeRootPathsFile, ExcludeRootPaths) && ok;
    // Never empty, so that the next load takes it rather than the defaults.
    return writeList(folder + kScanFileExtsFile, ScanFileExts.isEmpty() ? QStringList{" "} : ScanFileExts) && ok;
}

namespace MdrComputerScan {

QString PersonalFolder()
{
    return withTrailingSlash(QDir::homePath());
}

// Has to run before anything that uses frame.Volumes, since BuildExclusions loads the volumes on
// the way. The frame's settings for remote and removable disks and its PathList are left as they
// are.
void PrepareFrame(TUltraScanFrame &frame, const TMdrScanLists &lists, unsigned options)
{
    frame.Options = options;
    frame.ScanExts.clear();
    // Each pattern is followed by a semicolon, the last one too: "*.MP3;*.JPG;".
    for (const QString &pattern : lists.ScanFileExts)
        frame.ScanExts += pattern + QLatin1Char(';');
    frame.PersonalPath = PersonalFolder();
    // The home folder holds folders of the system's own: every pass leaves
    // them out.
    BuildExclusions(frame, lists.ExcludeRootPaths);
}

// Fills two lists of different form: full folder paths with a closing slash, and bare top folder
// names that are not tied to one volume.
void BuildExclusions(TUltraScanFrame &frame, const QStringList &excludeRootPaths)
{
    QStringList paths;
    const QString home = PersonalFolder();
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    for (const QString &path :
         {TUltraDirectories::WindowsDirectory(), TUltraDirectories::SystemDirectory(), TUltraDirectories::TempPath(),
          TUltraDirectories::ApplicationData(), TUltraDirectories::Cache(), TUltraDirectories::Cookies(),
          TUltraDirectories::Favorites(), TUltraDirectories::History(), TUltraDirectories::ProgramFiles(),
          TUltraDirectories::Programs(), TUltraDirectories::Templates(), config}) {
        // Cleaning the path first makes "/tmp" and "/tmp/" the same text, so the duplicate check
        // below catches them. The slash put back keeps the prefix test to whole folder names: with
        // home at "/home/user/", "/home/" counts as a folder above it but "/home/us/" does not.
        const QString folder = withTrailingSlash(QDir::cleanPath(platform::fromStoredPath(path)));
        // A user folder set to home (xdg-user-dirs does that when the folder
        // is deleted), or to a folder above it, would leave out all of home;
        // an empty key or "/" everything.
        if (folder.size() > 1 && !home.startsWith(folder) && !paths.contains(folder))
            paths.append(folder);
    }
    frame.ScanExcludePaths = paths;

    // Loaded before the loop below, which looks for every name under the mount points.
    frame.Volumes.Load();
    QStringList roots;
    for (const QString &name : excludeRootPaths) {
        const QString clean = platform::fromStoredPath(name).remove(QLatin1Char('/'));
        if (clean.isEmpty())
            continue;
        for (const TUltraVolume &volume : frame.Volumes.All())
            if (volume.Kind == uvkFixed && QFileInfo(withTrailingSlash(volume.MountPoint) + clean).isDir()) {
                roots.append(clean);
                // One fixed volume with such a folder is enough; going on would add the name again
                // for each further volume that has it.
                break;
            }
    }
    frame.ScanExcludeRootPaths = roots;
}

void QuickSearch(TUltraScanFrame &frame, const TMdrScanLists &lists)
{
    PrepareFrame(frame, lists, usoReportFiles | usoPathList | usoRecurse);
    QStringList paths;
    // Follows the frame's own limits for remote and removable disks, so the caller must set those
    // before the call.
    for (const TUltraVolume &volume :
         frame.Volumes.Walked(frame.RemoteDiskScanned, frame.RemovableDiskScanned, frame.MinRemovableDiskSize))
        paths += likelyFoldersIn(withTrailingSlash(volume.MountPoint), lists.GeneralMusicPaths);
    const QString personal = PersonalFolder();
    const QString music = withTrailingSlash(TUltraDirectories::Music());
    if (!music.isEmpty())
        paths.append(music);
    const QString desktop = withTrailingSlash(TUltraDirectories::Desktop());
    if (!desktop.isEmpty())
        paths.append(desktop);
    paths.append(personal);
    paths += likelyFoldersIn(personal, lists.GeneralMusicPaths);
    frame.PathList = paths;
    frame.Scan();
}

void ScanMyComputer(TUltraScanFrame &frame, const TMdrScanLists &lists, std::atomic<bool> &walking)
{
    PrepareFrame(frame, lists, usoReportFiles | usoRecurse);
    // Raised only after PrepareFrame, so another thread that polls the flag does not take the
    // loading of volumes and exclusions for the walk.
    walking.store(true);
    frame.Scan();
    walking.store(false);
}

} // namespace MdrComputerScan
