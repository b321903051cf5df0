#pragma once

#include "foundation/BackgroundFileWriter.h"
#include "foundation/UltraObjects.h"
#include "library/ItemLeaveWatch.h"
#include "library/ListItems.h"
#include "library/StoreSet.h"

#include <QByteArrayList>
#include <QImage>
#include <QList>
#include <QString>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

class TMdrAlbumItem;
class TMdrAllAlbumLinks;
class TMdrAllArtistLinks;
class TMdrAllCombineAlbumLinks;
class TMdrAllDirectoryLinks;
class TMdrAllFileLinks;
class TMdrAllGenresLinks;
class TMdrAllMyHabitsLinks;
class TMdrAllPlaylistsLinks;
class TMdrAllSongLinks;
class TMdrArtistItem;
class TMdrCombineAlbumItem;
class TMdrDirectoryItem;
class TMdrMediaGroupObject;
class TMdrRefAlbumItem;
class TMdrRefFileItem;
class TMdrRefSongItem;
class TMdrSongItem;
struct TMdrSaveTake;

// The local library: nine groups of items, each in its own file under
// "Librarys/" and loaded when first used, the id counters in
// "Librarys/MediaLinksSetting.dat", and the album covers in "AlbumCovers/".
// The first manager made is the global one until it is destroyed.
//
// A full save writes every loaded group and the counters as one set: a
// program killed while saving leaves the files of the save before, or,
// once every file is written, those of this one (see TMdrStoreSet).
//
// A group file that does not read whole is moved aside under a name that
// says so, for a person to look at, and its group starts empty; the next
// save writes it anew. A file that cannot be opened or moved is never saved
// over; its group keeps what could be read.
class TMdrMediaManager : public TUltraComponent
{
public:
    enum TGroup {
        mgSongs, mgFiles, mgAlbums, mgCombineAlbums, mgArtists, mgDirectories, mgMyHabits,
        mgGenres, mgPlaylists, mgGroupCount
    };

    // programPath: the folder of "Librarys/" and "AlbumCovers/" (AppPath
    // when empty).
    explicit TMdrMediaManager(TUltraComponent *owner = nullptr, const QString &programPath = QString());
    ~TMdrMediaManager() override;

    // The global manager, nullptr when there is none.
    static TMdrMediaManager *Global();

    const QString &ProgramPath() const { return FProgramPath; }
    QString LibraryPath() const;
    // The file of a group (its name without folder: GroupFileName).
    QString GroupFilePath(TGroup group) const;
    static QString GroupFileName(TGroup group);

    // The last id handed out of each kind; a factory raises its counter
    // first, so the first id is 1.
    quint32 MaxFileId = 0;
    quint32 MaxDirectoryId = 0;
    quint32 MaxSongId = 0;
    quint32 MaxAlbumId = 0;
    quint32 MaxArtistId = 0;
    quint32 MaxCombineAlbumId = 0;
    qint32 GenreCounter = 0; // stored, never handed out
    // Raises a counter and answers the new id.
    qint32 TakeId(quint32 &counter);

    // True: LoadAllGroups reads only the counters; each group loads when
    // first used.
    bool LoadWhenUsed = false;
    std::function<void(TMdrMediaManager *sender)> OnSaving;
    std::function<void(TMdrMediaManager *sender)> OnSaveDone;
    // Called before each step of a full save (TMdrStoreSet::OnStep).
    std::function<void(const QString &step)> OnSaveStep;

    // A group file that did not read whole, and where it was moved.
    struct TSetAsideFile
    {
        TGroup Group = mgGroupCount;
        QString FileName;
        QString SetAsideName;
    };
    // Those moved aside since the last LoadAllGroups, each told once.
    const QList<TSetAsideFile> &SetAsideFiles() const { return FSetAside; }
    std::function<void(TMdrMediaManager *sender, const TSetAsideFile &file)> OnGroupFileSetAside;
    // What the last load found of a save that was cut short.
    TMdrStoreSet::TRecovery StoreRecovery() const { return FStoreRecovery; }

    // The groups, made and read from their files on first use.
    TMdrAllFileLinks *GetFiles();
    TMdrAllDirectoryLinks *GetDirectories();
    TMdrAllSongLinks *GetSongs();
    TMdrAllAlbumLinks *GetAlbums();
    TMdrAllCombineAlbumLinks *GetCombineAlbums();
    TMdrAllArtistLinks *GetArtists();
    TMdrAllGenresLinks *GetGenres();
    TMdrAllMyHabitsLinks *GetMyHabits();
    TMdrAllPlaylistsLinks *GetPlaylists();
    // The same by the group's number.
    TMdrMediaGroupObject *GetGroup(TGroup which);
    // The number of groups loaded so far.
    int GroupCount() const;
    bool IsGroupLoaded(TGroup group) const;
    // True when the group's file could not be read whole nor moved aside:
    // it is not saved.
    bool GroupLoadFailed(TGroup group) const;

    // Finishes or undoes a save that was cut short, reads the counters,
    // frees the groups and, unless LoadWhenUsed, loads all nine.
    void LoadAllGroups();
    // Writes the counters and every loaded group that did not fail to load,
    // as one set. False (and the files stay as they were) when a file could
    // not be written.
    bool SaveAllGroups(bool notify);
    // The same on the writer's thread, its bytes taken on the calling thread
    // a slice at a time, for a caller whose event loop turns between slices:
    // BeginSlicedSave starts the take, each TakeSaveSlice takes about
    // budget's worth of bytes (at least a few items), and PostSlicedSave
    // posts what was taken, to be written as one set; a save posted before
    // and not begun yet is dropped, and none is ever written over a newer
    // one. Its generation (WrittenGeneration). A take whose library lost
    // items (ItemsStamp), or whose group changed its count, begins again; a
    // file written on its own after its group was taken (SaveMyHabits) is
    // left as it is by the save. Changes of an item's content are the
    // caller's to watch (it begins anew, or holds them in a later save).
    enum TSliceResult { srMore, srTaken, srBegunAgain };
    std::unique_ptr<TMdrSaveTake> BeginSlicedSave();
    TSliceResult TakeSaveSlice(TMdrSaveTake &save, std::chrono::nanoseconds budget);
    quint64 PostSlicedSave(std::unique_ptr<TMdrSaveTake> save);
    // How a posted save went, told on the writer's thread: its generation
    // when written, 0 when it failed. Set before the first post.
    std::function<void(quint64 generation, bool saved)> OnPostedSave;
    // The posted save that was written last (SaveAllGroups counts too).
    quint64 WrittenGeneration() const { return FWriter.WrittenGeneration(); }
    // Waits until a posted save is written (or failed).
    void WaitForPostedSave() { FWriter.Flush(); }
    bool LoadMaxIds();
    // Each writes its file on its own, at once, so that none of the older
    // bytes of a posted save land over it: the counters after a posted save
    // is written; the habits at once, and a save taken before leaves them.
    bool SaveMaxIds();
    bool SaveMyHabits();
    // Frees every group; each loads again on its next use.
    void FreeGroups();

    TMdrDirectoryItem *NewDirectory();
    TMdrArtistItem *NewArtist(qint32 artistId = 0);
    TMdrPlaylistItems *NewPlaylist();
    TMdrCombineAlbumItem *NewCombineAlbum();
    TMdrRefFileItem *NewRefFile(TUltraComponent *owner);
    TMdrRefSongItem *NewRefSong(TUltraComponent *owner);
    TMdrRefAlbumItem *NewRefAlbum(TUltraComponent *owner, qint32 albumId);

    // The ids of the songs of a file, in the order of the songs group.
    void GetSongIdsOfFile(qint32 fileId, QList<qint32> &songIds);
    qint32 GetFirstSongIdOfFile(qint32 fileId);
    TMdrSongItem *FindSongByFileName(const QString &fileName);

    // Take a file, song, album, artist or folder out of the habit lists.
    void RemoveFileFromHabits(qint32 fileId);
    void RemoveSongFromHabits(qint32 songId);
    void RemoveAlbumFromHabits(qint32 albumId);
    void RemoveArtistFromHabits(qint32 artistId);
    void RemoveDirectoryFromHabits(qint32 dirId);

    QString GetAlbumCoverFileName(qint32 albumId) const;
    // Saves the picture as the album's cover file; false when it could not
    // be written (nothing for a null album).
    bool SaveAlbumCover(TMdrAlbumItem *album, const QImage &picture);
    bool DeleteAlbumCover(qint32 albumId);
    // The cover folder and the default cover file of an album, of the given
    // library or, without one, of the program.
    static QString CoversFolder(const TMdrMediaManager *manager);
    static QString AlbumCoverFileName(const TMdrMediaManager *manager, qint32 albumId);

    // No extended group exists: both answer false and change nothing.
    bool AddSongToExtendGroup(TMdrSongItem *song);
    bool RemoveSongFromExtendGroup(TMdrExtendMediaGroupId groupId, TMdrSongItem *song);

    // Moves on whenever an item leaves a group, so that links cached by
    // other items are looked up again.
    quint32 ItemsStamp() const { return FItemsStamp; }
    void ItemsRemoved() { ++FItemsStamp; }

    // A file of the library is about to be renamed on disk (stored names):
    // the rename is logged first, so that the store learns it even when the
    // program ends before the next save (TMdrFileRenameLog). False when it
    // could not be logged. DropFileRename: the rename on disk failed.
    bool LogFileRename(qint32 fileId, const QString &from, const QString &to);
    void DropFileRename();

    // The views that watch items leave this library (TMdrItemLeaveWatch).
    std::shared_ptr<TMdrItemLeaveWatch::TWatchers> LeaveWatchers();
    // An item leaves one of the library's lists; it is not freed yet.
    void ItemLeaving(const TUltraLinkObject *list, const TUltraLinkObject *item) const;

private:
    friend struct TMdrSaveTake;
    TMdrMediaGroupObject *group(TGroup which);
    TMdrMediaGroupObject *createGroup(TGroup which);
    void makeGroup(TGroup which);
    void loadGroup(TGroup which);
    bool setAside(TGroup which);
    bool writeGroup(TGroup which, const QString &path) const;
    // What one save writes, taken on the library's thread.
    struct TSaveSet
    {
        QString Folder;
        // Name, and the bytes in pieces (taken a slice at a time, joined
        // where they are written).
        QList<std::pair<QString, QByteArrayList>> Files;
        std::function<void(const QString &step)> OnStep;
        bool HoldsFiles = false; // the files group is among them
        // How often each group's file had been written on its own when the
        // group was taken.
        std::array<quint32, mgGroupCount> WrittenApart{};
    };
    // A take of the whole library in one go.
    std::unique_ptr<TMdrSaveTake> takeWhole();
    // Writes the set and puts it in place; any thread.
    bool writeSaveSet(const TSaveSet &set) const;
    // The files group of a set written holds every rename logged up to
    // renamesAtTake: the log goes unless one came since. Any thread.
    void savedSet(const TSaveSet &set, quint64 renamesAtTake);
    QByteArray countersBytes() const;
    // Before a file of the library is written outside a set: a save cut
    // short is finished or undone and a posted one is in place, so that
    // neither puts older bytes over the file afterwards.
    void beforeWriteApart();
    quint64 renamesLogged();
    void raiseCounter(TGroup which);
    void freeGroup(TGroup which);
    void checkStore();

    QString FProgramPath;
    std::array<std::unique_ptr<TMdrMediaGroupObject>, mgGroupCount> FGroups;
    std::array<bool, mgGroupCount> FLoadFailed{};
    quint32 FItemsStamp = 1;
    // Moves on whenever a group's file is written outside a set; written on
    // this thread under the lock, read under it on the writer's.
    std::array<quint32, mgGroupCount> FWrittenApart{};
    mutable std::mutex FApartLock;
    bool FStoreChecked = false;
    TMdrStoreSet::TRecovery FStoreRecovery = TMdrStoreSet::srNone;
    QList<TSetAsideFile> FSetAside;
    std::shared_ptr<TMdrItemLeaveWatch::TWatchers> FLeaveWatchers;
    bool FAllLeaving = false; // every item goes, and the watches know
    // Renames logged so far (LogFileRename): the log is cleared only by a
    // set taken after the last of them. The lock holds the count and the
    // log's file while the writer's thread clears it.
    std::mutex FRenameLock;
    quint64 FRenamesLogged = 0;
    TMdrBackgroundFileWriter FWriter;
};

// What a save taken in slices holds between them.
struct TMdrSaveTake
{
    TMdrMediaManager::TSaveSet Set;
    quint64 Renames = 0;
    quint32 ItemsStamp = 0;
    int NextGroup = 0; // in the save order
    // Each group met so far, its count then and how often its file had been
    // written on its own.
    struct TMet
    {
        const TMdrMediaGroupObject *Group = nullptr;
        int Count = 0;
        quint32 WrittenApart = 0;
    };
    std::array<TMet, TMdrMediaManager::mgGroupCount> Met{};
    // The group being taken: its bytes so far, a piece per slice (a large
    // buffer grown on this thread would stall it while it is copied), and
    // what follows its children.
    const TMdrMediaGroupObject *Group = nullptr;
    TMdrMediaManager::TGroup Which = TMdrMediaManager::mgSongs;
    QByteArrayList Pieces;
    QByteArray Tail;
    int Taken = 0;
};
