#pragma once

#include "foundation/UltraObjects.h"
#include "library/AlbumItems.h"
#include "library/ComputerScan.h"
#include "platform/MessageWindow.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class TMdrDirectoryItem;
class TMdrFileItem;
class TMdrFormatsCore;
class TMdrGenreItems;
class TMdrMediaManager;
struct TMdrSaveTake;
class TMdrNotifyMan;
class TMdrSongData;
class TMdrSongItem;
class TMdrScanFileThread;
class TUltraScanFrame;

namespace platform {
class MessageWindow;
}

enum TMdrLocalFileScanMode { lfsmMyComputer = 0, lfsmMyMusicsFolders = 1 };

// How a rename of a library file ended.
enum TMdrFileRenameResult : quint8 {
    frRenamed,  // on disk and in the record (also a rename to the same name)
    frBadName,  // empty, "." or "..", or with a separator
    frNoRecord, // no file of the library has that id
    frExists,   // the folder holds a file of the new name already
    frMissing,  // the file the record names is not on disk
    frFailed,   // the rename could not be logged or done on disk
};

// What a reader learnt of a file it has just read: adding the file to the
// library then needs no open of its own.
struct TMdrReadFileFacts {
    qint64 Size = 0;
    TMdrSongType SongType = mafMP3;
};

// The library's owner: the model, the scan of the computer for music, and
// the operations that add, rename and delete single entries and keep
// folders, files, artists, albums, combined albums, songs and genres in
// step.
//
// The scan runs on a thread of its own and hands what it finds to MainWnd
// (a platform::MessageWindow) in queued batches; everything else runs on
// the thread that owns the library. OnScanStart, OnQuickScanDone and
// OnScanDone fire on the scan thread.
class TMdrLocalManager : public TUltraComponent
{
public:
    // programPath: the folder of the library and of the scan lists
    // (AppPath when empty).
    explicit TMdrLocalManager(TUltraComponent *owner = nullptr, const QString &programPath = QString());
    ~TMdrLocalManager() override;
    const char *ClassName() const override { return "TMdrLocalManager"; }

    TMdrMediaManager *MediaManager() const { return FMediaManager.get(); }

    // The folder of the scan list files.
    QString WorkPath;
    // The window that receives the found files (0: none).
    quint64 MainWnd = 0;
    // Told when the scan has found files; set by the media center.
    TMdrNotifyMan *NotifyMan = nullptr;
    // The program's ini file (section "Scan Local Computer").
    QString IniFileName;

    // ---- scanning
    TUltraScanFrame *ScanFrame() const { return FScanFrame; }
    std::atomic<int> ScanMode{lfsmMyComputer};
    // The likely-folders pass has run to its end once.
    std::atomic<bool> QuickSearched{false};
    // The scan has run to its end: no scan starts until it is cleared.
    std::atomic<bool> MyComputerScanned{false};
    std::atomic<bool> MyComputerScanning{false};
    std::atomic<bool> Scanning{false};
    std::atomic<bool> Stopping{false};
    const QString &LastPath() const { return FLastPath; }
    void SetLastPath(const QString &path);
    bool SkipLast() const { return FSkipLast; }
    void SetSkipLast(bool value);
    // The scan list files of WorkPath.
    TMdrScanLists ScanLists;
    // The library files Melvane deletes with the library.
    QStringList LibraryFileNames;

    std::function<void(TMdrLocalManager *sender)> OnScanStart;
    std::function<void(TMdrLocalManager *sender)> OnScanDone;
    // Posted to MainWnd when a scan thread ends, after the last files it
    // found: what was found is all on its way there by then.
    static platform::MessageId ScanEndedMessage();
    std::function<void(TMdrLocalManager *sender)> OnQuickScanDone;

    // The scan lists, then the library; a library whose group files were
    // set aside is repaired (RepairLibrary).
    void LoadLibrary();
    // After a group file was set aside: what named its items is dropped,
    // songs whose artist or album is gone go (their files then name no song
    // and the next scan reads them again), and files whose folder is gone
    // get it back from their paths.
    void RepairLibrary();
    // Unless a save runs: the scan lists, then the library; false when a
    // file could not be written.
    bool SaveLibrary(bool notify);
    // The scan lists, then the library's bytes taken (a TMdrSaveTake of
    // its media manager) on the library's writer thread; its generation, 0
    // when the scan lists could not be written and nothing was posted.
    quint64 PostSlicedSave(std::unique_ptr<TMdrSaveTake> take);
    void LoadScanLists();
    bool SaveScanLists();
    // Reads the mode from the ini file and starts a scan thread unless the
    // computer was scanned.
    void StartScan();
    // Ends the scan without OnScanDone.
    void StopScan();
    void TerminateScanThread();
    // The walk halts at its next check; Stop also ends a paused walk.
    void PauseScan();
    void ResumeScan();
    bool IsScanning() const;
    // True: NotifyMan hears of each folder's found files on this manager's
    // thread, after the files themselves were handed on; BatchFiles holds
    // their paths meanwhile.
    void SetNotifyFileChanges(bool value);
    bool NotifyFileChanges() const { return FNotifyFileChanges; }
    const QStringList &BatchFiles() const { return FBatchFiles; }
    // Writes the mode and an empty resume point to the ini file.
    void ResetScanSettings();
    // Empties the library, deletes its files and covers, and marks the
    // computer scanned so that nothing fills it again by itself.
    void DeleteLibraryFiles();
    QString GetArtistName(qint32 artistId);

    // The scan thread's body: the passes of the mode.
    void RunScan();
    // The folders tried first, the walk of the whole computer, the walk of
    // the music folders.
    void QuickSearch();
    void ScanMyComputer();
    void ScanMyMusics();
    // Both exclusion lists of the frame, from the system's folders.
    void BuildExclusions();

    // Fired before an entry is deleted, with its id.
    std::function<void(TMdrLocalManager *sender, qint32 id)> OnBeforeDeleteFile;
    std::function<void(TMdrLocalManager *sender, qint32 id)> OnBeforeDeleteFolder;
    std::function<void(TMdrLocalManager *sender, qint32 id)> OnBeforeDeleteSong;
    std::function<void(TMdrLocalManager *sender, qint32 id)> OnBeforeDeleteAlbum;
    std::function<void(TMdrLocalManager *sender, qint32 id)> OnBeforeDeleteArtist;

    // The file entry of a path, found or made with its folder; nullptr when
    // the file cannot be read or its type is unknown. With facts the file is
    // taken as readable and is not opened.
    TMdrFileItem *AddFileEntry(const QString &path, const TMdrReadFileFacts *facts = nullptr);
    // The last name of a folder path; the path itself for a root.
    static QString FolderTitle(const QString &folder);
    int AddFolderEntry(const QString &folder, const QString &title);
    // A new file entry copied from a template (name and size), with the
    // next file id; nullptr without name or folder, or for an unreadable file.
    TMdrFileItem *AddFileItem(TMdrDirectoryItem *folder, const TMdrFileItem &templ);
    // A new artist of the record's artist name (id: the hint when positive);
    // its index in the artist group.
    int AddArtistEntry(const TMdrSongData &record, TMdrArtistItemType type, qint32 hint);
    // A new album of the record's artist (nullptr when that artist is
    // unknown), with its combined album when none of that name exists.
    TMdrAlbumItem *AddAlbumEntry(const TMdrSongData &record, qint32 hint);
    qint32 FindAlbumIdOfArtist(qint32 artistId, const QString &albumName);
    qint32 FindSongIdInAlbum(const QString &title, qint32 artistId, qint32 albumId);
    // The song of the hint when it exists, else a new one from the record;
    // either way in its album, genre list and combined album.
    TMdrSongItem *AddSongEntry(TMdrFileItem *file, TMdrArtistItem *artist, qint32 hint,
                               const TMdrSongData &record, TMdrAlbumItem *album);
    // An empty genre is "UntitledGenreTitle", also stored as the song's.
    TMdrGenreItems *AddSongToGenre(const QString &genre, TMdrSongItem *song);

    void RenameArtistEntry(qint32 artistId, const QString &name);
    void RenameSongEntry(qint32 artistId, qint32 albumId, const QString &title, qint32 songId);
    void RenameAlbumEntry(qint32 artistId, qint32 albumId, const QString &name);
    // Renames the file on disk within its folder, then its record, which
    // moves to its sorted place; the rename is logged before the disk is
    // touched, so the store learns it whenever the program ends. Anything
    // but frRenamed changed nothing; systemError then holds the system's
    // word on a failed rename.
    TMdrFileRenameResult RenameFileEntry(qint32 fileId, const QString &newName, QString *systemError = nullptr);

    // The file on disk is never touched.
    void DeleteFileEntry(qint32 fileId);
    // The folder's files stay in the file group.
    void DeleteFolderEntry(qint32 dirId);
    void DeleteSongEntry(qint32 songId);
    // Also deletes the album's default cover file.
    void DeleteAlbumEntry(qint32 albumId);
    void DeleteArtistEntry(qint32 artistId);
    void DeleteCombineAlbumEntry(qint32 albumId);

private:
    // Keeps a child a sorted list refused as a duplicate from lingering.
    static void dropIfRefused(TUltraLinkObject &list, int index, TUltraLinkObject *child);
    void addSongReference(TUltraLinkObject *list, const TMdrSongItem &song);
    // AddFileItem for a file known to be readable; its type and size are
    // looked up unless a reader gave them.
    TMdrFileItem *addFileItem(TMdrDirectoryItem *folder, const TMdrFileItem &templ,
                              const TMdrReadFileFacts *facts = nullptr);

    bool scanGoesOn() const;
    void prepareFrame(unsigned options);
    void takeResumePoint();
    void clearStatus();

    std::unique_ptr<TMdrMediaManager> FMediaManager;
    std::unique_ptr<TMdrFormatsCore> FFormats;
    TUltraScanFrame *FScanFrame = nullptr; // owned through the component tree
    std::unique_ptr<TMdrScanFileThread> FScanThread;
    // Receives the scan's batch notices on this manager's thread.
    std::unique_ptr<platform::MessageWindow> FWindow;
    QStringList FBatchFiles;
    // Set by a stop, cleared only by StartScan.
    std::atomic<bool> FStopRequested{false};
    QString FLastPath;
    // The folder AddFileEntry found last.
    struct TLastFolder
    {
        QString Path;
        QString Title;
        qint32 Id = 0;
    } FLastFolder;
    bool FSkipLast = false;
    bool FNotifyFileChanges = false;
    std::atomic<bool> FSaving{false};
};
