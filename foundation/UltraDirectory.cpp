/*
 * Lists files by mask, extension or attributes, and deletes folder trees. All walks read a folder
 * through one helper that filters and sorts its entries, and they enter a subfolder only when it
 * is a real folder, not a link. Attributes are worked out from Qt's file information, so the
 * listing filters and the caller's functions see the same bits. The class's lister collects into
 * its own list, while the static and free functions append to the caller's.
 */
#include "foundation/UltraDirectory.h"

#include "foundation/UltraText.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>

namespace {

// The folder's entries matching mask (Windows style; "*.*" is everything),
// filtered the way find-first filters by attributes, sorted by name.
QFileInfoList matchingEntries(const QString &folder, const QString &mask, int attr)
{
    QDir dir(folder);
    if (!dir.exists())
        return {};
    // To Qt "*.*" asks for a dot in the name, so "README" would be missed without this change to
    // "*".
    const QString pattern = (mask.isEmpty() || mask == u"*.*") ? QStringLiteral("*") : mask;
    const QFileInfoList all = dir.entryInfoList(
        {pattern}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDir::Name);
    QFileInfoList result;
    for (const QFileInfo &entry : all) {
        const int attributes = UltraFileAttributes(entry);
        // Only these three bits can keep an entry out; read-only and archive never do. A hidden
        // folder has 0x12, and with attr 0x10 the bit 0x02 remains, so it is dropped.
        const int special = attributes & (faHidden | faSysFile | faDirectory);
        if ((special & ~attr) == 0)
            result.append(entry);
    }
    return result;
}

bool isRealFolder(const QFileInfo &entry)
{
    return entry.isDir() && !entry.isSymLink();
}

} // namespace

int UltraFileAttributes(const QFileInfo &Entry)
{
    int attributes = 0;
    // Qt's isDir and isFile follow links, so links are told apart by isSymLink; a link whose
    // target is gone still counts as faArchive.
    if (isRealFolder(Entry))
        attributes |= faDirectory;
    else if (Entry.isSymLink() || Entry.isFile())
        attributes |= faArchive;
    else
        attributes |= faSysFile; // devices, sockets, pipes
    if (Entry.fileName().startsWith(QLatin1Char('.')))
        attributes |= faHidden;
    // Read-only is the file's own mark (no owner write bit), as on Windows,
    // not whether this user may write it.
    if (!Entry.isSymLink() && !(Entry.permissions() & QFileDevice::WriteOwner))
        attributes |= faReadOnly;
    return attributes;
}

void TUltraDirectory::SetDirectory(const QString &Value)
{
    FDirectory = platform::fromStoredPath(Value);
    // ScanFolder joins names straight onto the folder, so the slash must be there.
    if (!FDirectory.endsWith(QLatin1Char('/')))
        FDirectory.append(QLatin1Char('/'));
    // Scanning only appends, so the old names must go first.
    FFiles.clear();
    Scan();
}

void TUltraDirectory::Scan()
{
    ScanFolder(FDirectory);
}

void TUltraDirectory::ScanFolder(const QString &Folder)
{
    const QFileInfoList entries = matchingEntries(Folder, QString(), faAnyFile);
    for (const QFileInfo &entry : entries) {
        if (isRealFolder(entry)) {
            ScanFolder(Folder + entry.fileName() + QLatin1Char('/'));
            continue;
        }
        const QString suffix = entry.suffix();
        if (FExtFilter.isEmpty() || suffix.isEmpty())
            continue;
        // The dot and ";" around the suffix make the match whole: "song.mp3" looks for ".MP3;",
        // while a suffix "mp" looks for ".MP;" and is not found in ".MP3;".
        if (FExtFilter.contains(QLatin1Char('.') + suffix.toUpper() + QLatin1Char(';')))
            FFiles.append(Folder + entry.fileName());
    }
}

bool TUltraDirectory::DeleteFolder(const QString &Folder)
{
    return DeleteFolderFiltered(Folder, false, {});
}

bool TUltraDirectory::DeleteFolderFiltered(const QString &Folder, bool StopOnError,
                                           const TUltraDeleteFileFunc &KeepFunc)
{
    const QString path = ExcludeBackslash(platform::fromStoredPath(Folder));
    // This also refuses a lone "/", which the cut above leaves empty.
    if (path.isEmpty())
        return false;
    // The link test must come before isDir, which follows links: otherwise the target's contents
    // would be deleted.
    const QFileInfo self(path);
    if (self.isSymLink())
        return QFile::remove(path);
    if (!self.isDir())
        return false;

    bool allDone = true;
    const QFileInfoList entries = matchingEntries(path, QString(), faAnyFile);
    for (const QFileInfo &entry : entries) {
        const QString full = path + QLatin1Char('/') + entry.fileName();
        bool done;
        if (isRealFolder(entry)) {
            done = DeleteFolderFiltered(full, StopOnError, KeepFunc);
        } else {
            // Without a KeepFunc each file is deleted. Folders are never offered to it.
            done = KeepFunc ? KeepFunc(full, UltraFileAttributes(entry)) : true;
            if (done)
                done = QFile::remove(full);
        }
        if (!done) {
            allDone = false;
            if (StopOnError)
                break;
        }
    }
    // The folder is removed only when nothing in it stayed, so one kept file also keeps each
    // folder above it, up to the first one.
    return allDone && QDir().rmdir(path);
}

bool TUltraDirectory::ListNames(const QString &Mask, int Attr, QStringList &List)
{
    const QString mask = platform::fromStoredPath(Mask);
    // Without a slash the index is -1: the folder becomes "." and mid(0) takes the whole text as
    // the mask.
    const qsizetype slash = mask.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QStringLiteral(".") : mask.left(slash + 1);
    const QFileInfoList entries = matchingEntries(folder, mask.mid(slash + 1), Attr);
    for (const QFileInfo &entry : entries)
        List.append(entry.fileName());
    return !entries.isEmpty();
}

QString TUltraDirectory::ExcludeBackslash(const QString &Path)
{
    if (Path.endsWith(QLatin1Char('/')) || Path.endsWith(QLatin1Char('\\')))
        return Path.left(Path.size() - 1);
    return Path;
}

bool ListMatchingFiles(const QString &PathMask, int Attr, QStringList &Files, int AttributeMatch,
                       int Options, const QString &SubfoldersMask, const TUltraAttrMatchFunc &MatchFunc)
{
    const QString pathMask = platform::fromStoredPath(PathMask);
    const qsizetype slash = pathMask.lastIndexOf(QLatin1Char('/'));
    const QString mask = pathMask.mid(slash + 1);
    QStringList folders{pathMask.left(slash + 1)};
    // Turns 0x3F into 0x27, so the folder bit is gone and matchingEntries drops folders.
    if (Attr == faAnyFile)
        Attr = faAnyFile & ~(faDirectory | faVolumeID);

    if (Options & ulmRecursive) {
        const int folderAttr = faDirectory | (Attr & faHidden);
        // The list grows while it is walked, so the size is read anew each round and base is a
        // copy that survives the append. From "m/" come "m/a/" and "m/b/", and only later
        // "m/a/x/".
        for (qsizetype i = 0; i < folders.size(); ++i) {
            const QString base = folders.at(i);
            const QFileInfoList entries = matchingEntries(base.isEmpty() ? QStringLiteral(".") : base,
                                                          QString(), folderAttr);
            for (const QFileInfo &entry : entries)
                if (isRealFolder(entry))
                    folders.append(base + entry.fileName() + QLatin1Char('/'));
        }
    }

    for (const QString &folder : std::as_const(folders)) {
        // The mask is compared with the folder's path including its final slash, and the starting
        // folder is tested too.
        if ((Options & ulmMaskedSubfolders) && !TUltraText::MatchesWildcard(SubfoldersMask, folder))
            continue;
        // An empty folder is read as ".", but full names are built from the empty text and so get
        // no "./" in front.
        const QFileInfoList entries = matchingEntries(folder.isEmpty() ? QStringLiteral(".") : folder,
                                                      mask, Attr);
        for (const QFileInfo &entry : entries) {
            const int attributes = UltraFileAttributes(entry);
            bool matches = false;
            switch (AttributeMatch) {
            case uamAny: matches = (attributes & Attr) != 0; break;
            // A plain file has faArchive set, so a read-only one is 0x21 and does not equal
            // faReadOnly alone.
            case uamExact: matches = attributes == Attr; break;
            case uamAll: matches = (attributes & Attr) == Attr; break;
            case uamNoOthers: matches = (attributes & ~Attr) == 0; break;
            case uamFunc: matches = MatchFunc && MatchFunc(Attr, entry); break;
            default: break;
            }
            if (matches)
                Files.append((Options & ulmFullNames) ? folder + entry.fileName() : entry.fileName());
        }
    }
    return true;
}
