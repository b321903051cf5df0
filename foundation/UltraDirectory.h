#pragma once

#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <functional>

// File attributes as the listing helpers take and give them (the bits of the
// original find-first attributes). A symbolic link is never a folder here.
enum TUltraFileAttr : int {
    faReadOnly = 0x01,
    faHidden = 0x02,
    faSysFile = 0x04,
    faVolumeID = 0x08,
    faDirectory = 0x10,
    faArchive = 0x20,
    faAnyFile = 0x3F,
};

enum TUltraDirOption { udoFullNames = 0x1, udoRecursive = 0x2 };

// Options of ListMatchingFiles.
enum TUltraListOption : int {
    ulmFullNames = 0x1,        // full paths instead of names
    ulmRecursive = 0x2,        // every real subfolder too, level by level
    ulmMaskedSubfolders = 0x4, // only folders whose path matches the subfolder mask
};

// How ListMatchingFiles compares an entry's attributes with Attr.
enum TUltraAttrMatch : int {
    uamAny = 0,      // some bit of Attr is set
    uamExact = 1,    // equal
    uamAll = 2,      // every bit of Attr is set
    uamNoOthers = 3, // no bit outside Attr is set
    uamFunc = 4,     // MatchFunc decides
};

using TUltraAttrMatchFunc = std::function<bool(int Attr, const QFileInfo &Entry)>;

// Appends the files that match PathMask ("folder/*.mp3") and the attribute
// rule to Files. Attr faAnyFile leaves folders out. Subfolders named by a
// link are never entered; hidden subfolders only when Attr has faHidden.
// Always true.
bool ListMatchingFiles(const QString &PathMask, int Attr, QStringList &Files, int AttributeMatch,
                       int Options, const QString &SubfoldersMask = {},
                       const TUltraAttrMatchFunc &MatchFunc = {});

// The attributes of one entry, read without following a symbolic link.
int UltraFileAttributes(const QFileInfo &Entry);

// Decides for a file about to be deleted: true deletes it, false keeps it
// (and the deletion then counts as failed).
using TUltraDeleteFileFunc = std::function<bool(const QString &FullName, int Attributes)>;

// Recursive file lister and folder-tree deleter. Neither ever descends into a
// symbolic link: a link is listed or deleted as the link itself, so a loop or
// a link out of the tree leads nowhere.
class TUltraDirectory
{
public:
    TUltraDirectory() = default;
    virtual ~TUltraDirectory() = default;

    // The folder to list, kept with a trailing "/". Setting it clears Files
    // and lists the folder at once.
    QString Directory() const { return FDirectory; }
    void SetDirectory(const QString &Value);

    int Options() const { return FOptions; } // stored only
    void SetOptions(int Value) { FOptions = Value; }

    // Extensions to list, upper case, each followed by ";" (".MP3;.WMA;").
    QString ExtFilter() const { return FExtFilter; }
    void SetExtFilter(const QString &Value) { FExtFilter = Value.toUpper(); }

    // Full names of the files found by the last listing, in name order.
    const QStringList &Files() const { return FFiles; }

    virtual void Scan();
    // Adds the files below Folder (ending in "/") whose extension is in
    // ExtFilter; with an empty filter nothing is listed.
    virtual void ScanFolder(const QString &Folder);

    static bool DeleteFolder(const QString &Folder);
    // Deletes every file (KeepFunc agreeing), then each emptied folder, then
    // Folder itself. False when anything stayed; with StopOnError the first
    // failure ends the walk. A Folder that is itself a link is unlinked.
    static bool DeleteFolderFiltered(const QString &Folder, bool StopOnError,
                                     const TUltraDeleteFileFunc &KeepFunc);

    // Adds the names (not paths) that match Mask ("folder/*.mp3") and Attr to
    // List. Hidden entries and folders come only when Attr asks for them.
    // False when nothing matched or the folder cannot be read.
    static bool ListNames(const QString &Mask, int Attr, QStringList &List);

    // Path without one final "/" (or "\").
    static QString ExcludeBackslash(const QString &Path);

protected:
    QStringList FFiles;

private:
    QString FDirectory;
    int FOptions = udoFullNames | udoRecursive;
    QString FExtFilter;
};
