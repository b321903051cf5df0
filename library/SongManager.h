#pragma once

#include "foundation/MediaEnumerations.h"
#include "foundation/UltraObjects.h"
#include "library/SongPropertiesForm.h"
#include "media/SongData.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>

class TMdrAlbumItem;
class TMdrArtistItem;
class TMdrCombineAlbumItem;
class TMdrDirectoryItem;
class TMdrFileItem;
class TMdrGenreItems;
class TMdrLocalManager;
class TMdrLocalSettings;
class TMdrMediaCenter;
class TMdrMediaManager;
class TMdrMyHabitsItemsObject;
class TMdrMyFavoriteSongItem;
class TMdrNotifyMan;
class TMdrPlaylistItems;
struct TMdrSaveTake;
class TMdrSelectedSongItem;
class TMdrSongGetter;
class TUltraSaveRetry;
class TMdrSongItem;
class TMdrSongSearcher;
class TMdrSongSearcherAlbumItem;
class TMdrSongsManager;
class TUltraThread;
struct TUltraScanBatch;

class QThreadPool;
class QTimer;

namespace platform {
class MessageWindow;
}

// The groups the library window can show.
enum TMdrMediaGroupType {
    lstCombineAlbums = 0, lstFolders, lstArtists, lstGenres, lstPlaylists, lstMyHabits, lstSearch
};
enum TMdrSongsManMediaChangeType { mctDelete };
enum TMdrFileRenameResult : quint8; // LocalManager.h
enum TMdrSongsManagerPauseThreadType { ptLoadGUI = 0x1, ptScanMyComputer = 0x2, ptPickSongs = 0x4 };
enum TMdrVideoPlayMode { vpmPlayCenter, vpmMini };

// Hands a song to the host's now-playing list. position < 0: where the
// list's own rule puts a new entry; position >= 0: at that index. Answers
// the entry's index, -1 when nothing was added.
using TMdrSongsManAddSongItemEvent =
    std::function<int(TMdrSongsManager *sender, TMdrSongItem *song, int position)>;
using TMdrSongsManNotifyEvent = std::function<void(TMdrSongsManager *sender)>;

// One picked file of a host's list of picked songs.
class TMdrPickSongItem : public TUltraLinkObject
{
    ULTRA_CLASS(TMdrPickSongItem)

public:
    using TUltraLinkObject::TUltraLinkObject;

    qint32 FileId = 0;
    QString FileName;

    int Compare(const TUltraLinkObject *) const override { return 0; }
    void Assign(const TUltraComponent &source) override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;
};

// A host's list of picked songs; nothing in the programs makes one.
class TMdrPickSongs : public TUltraLinkObject
{
    ULTRA_CLASS(TMdrPickSongs)

public:
    using TUltraLinkObject::TUltraLinkObject;
};

// Which window shows a song's properties and where videos play. The
// window itself is made by the host through SongPropertiesFormFactory, once.
class TMdrWindowsFaceManager : public TUltraComponent
{
public:
    explicit TMdrWindowsFaceManager(TUltraComponent *owner = nullptr);
    ~TMdrWindowsFaceManager() override;
    const char *ClassName() const override { return "TMdrWindowsFaceManager"; }

    TMdrSongsManager *SongsMan() const { return FSongsMan; }
    // Also takes the songs manager's media center.
    void SetSongsMan(TMdrSongsManager *songsMan);
    TMdrMediaCenter *MediaCenter = nullptr;
    TMdrVideoPlayMode VideoPlayMode = vpmMini;
    // Kept for the windows; never fired.
    std::function<void(TMdrWindowsFaceManager *sender)> OnSwitchVideoWindow;

    std::function<std::unique_ptr<QObject>(TMdrWindowsFaceManager *sender)> SongPropertiesFormFactory;
    // The song-properties window, made on first use; nullptr without factory.
    QObject *CreateSongPropertiesForm();
    QObject *SongPropertiesForm() const { return FSongPropertiesForm.get(); }
    // The library window's properties command: one song alone or several
    // edited together, in the song-properties window, modal, with the
    // library's threads paused meanwhile. False without such a window or
    // without songs.
    bool ShowSongProperties(const QList<TMdrSongItem *> &songs);
    bool CanShowSongProperties() const { return bool(SongPropertiesFormFactory); }

private:
    TMdrSongsManager *FSongsMan = nullptr;
    std::unique_ptr<QObject> FSongPropertiesForm;
};

// The controller of the local library that the library windows call: loads
// and saves it, runs the scan and applies what it finds, imports files,
// folders, CUE sheets and playlists, attaches pictures as album covers,
// edits entries and hands songs to the host's now-playing list.
//
// Everything that changes the library runs on the thread that made the
// manager. Found files and imported files wait in one queue and are applied
// in arrival order, a bounded slice per event-loop turn, never while the
// threads are paused (an edit or a modal dialog of a library window) nor
// while a save's bytes are taken.
class TMdrSongsManager : public TUltraComponent
{
public:
    explicit TMdrSongsManager(TUltraComponent *owner = nullptr);
    ~TMdrSongsManager() override;
    const char *ClassName() const override { return "TMdrSongsManager"; }

    // ---- wiring
    TMdrMediaCenter *MediaCenter() const { return FMediaCenter; }
    void SetMediaCenter(TMdrMediaCenter *center);
    TMdrNotifyMan *NotifyMan = nullptr;
    TMdrLocalManager *LocalMan() const { return FLocalMan; }
    void SetLocalMan(TMdrLocalManager *manager);
    TMdrMediaManager *MediaManager() const;

    QString WorkPath;
    const QString &ImageWorkPath() const { return FImageWorkPath; }
    // Handed to the show resources through OnImageWorkPathChanged.
    void SetImageWorkPath(const QString &path);
    // The program's local settings (the global object unless set); may be
    // nullptr, then the defaults stand.
    TMdrLocalSettings *Options() const { return FOptions; }
    void SetOptions(TMdrLocalSettings *options) { FOptions = options; }

    TMdrSongGetter *SongGetter() const { return FSongGetter.get(); }
    TMdrSelectedSongItem *SelectedSongs() const { return FSelectedSongs.get(); }
    // Given the library with the media center.
    TMdrSongSearcher *LocalSongSearcher() const { return FLocalSongSearcher.get(); }
    TMdrWindowsFaceManager *FaceMan() const { return FFaceMan.get(); }
    // The skin pictures of the library views (a TMdrMediaShowResource):
    // set by the views, owned here; OnImageWorkPathChanged points it at the
    // image folder.
    std::unique_ptr<TUltraItemObject> Res;
    // The window parts of the library views (per-song web actions, idle
    // callbacks): set by the views, owned here.
    std::unique_ptr<QObject> MediaFuncEx;
    std::unique_ptr<QObject> IdleMan;
    std::function<void(TMdrSongsManager *sender, const QString &path)> OnImageWorkPathChanged;

    QStringList FilesImported;
    qint64 MediaFilesSpace() const { return FMediaFilesSpace; }
    // A new value is also stored as the file group's total size.
    void SetMediaFilesSpace(qint64 value);
    bool DataModified() const { return FDataModified; }
    void SetDataModified(bool value);
    // A change of items' own stored fields alone (a song's rating): no item
    // came or went, no link or order moved. Saved as SetDataModified(true)
    // saves a change, but a save whose bytes are being taken goes on: an
    // item taken before holds its older fields, and the library stays
    // modified until a save begun after the change is on disk. So a user who
    // keeps rating songs never makes a save begin again.
    void SetFieldsModified();
    TMdrMediaGroupType LocalShowType = lstArtists;
    TMdrSongDisplayType SongDisplayType = sdtAutoDetect;
    unsigned PauseThreadTypes = ptLoadGUI | ptScanMyComputer | ptPickSongs;
    bool AllThreadPaused() const { return FAllThreadPaused; }
    bool GUILoadThreadPauseOk = false;
    bool PickSongsThreadPauseOk = false;
    bool DelSongWhenDelFile = false;
    bool DelDirectoryIfFileNull = true;
    bool UseAlbumCoverCache = true;
    bool AlbumInfoPicked = true;
    bool PlayPanelVisibled() const { return FPlayPanelVisibled; }
    void SetPlayPanelVisibled(bool value);
    int RecentlyPlayedSongsShowIndex = -1;
    int MyFavoriteSongsShowIndex = -1;
    int TopHitsSongsShowIndex = -1;
    int TopHitsArtistsShowIndex = -1;
    int DisplayCount = 0;
    QObject *ActiveControl = nullptr;
    QList<qint32> AlbumCoverIds;
    // A host's list; not owned.
    TMdrPickSongs *PickSongs = nullptr;
    QString WorkDesktopName;
    bool WebLoginEnabled = false;
    bool SessionEnded = false;
    bool ExitToSystem = false;
    bool PosHoldedWhenRefreshMediaBrowser = false;

    // Milliseconds of a steady clock; the save policy reads it.
    void SetClock(std::function<qint64()> clock);
    // A change is saved at once in a small library (at most every
    // SaveInterval); in any library it is saved once no change came for
    // QuietSaveMs (QuietSaveTimer), and at once when the files a scan found
    // are all applied. However often changes keep coming, a save begins
    // SaveDueMs after the first change that no save under way holds
    // (SaveDueTimer), found files waiting or not: a change is on disk about
    // half a minute after it was made at the latest.
    static constexpr qint64 SaveInterval = 15000;
    static constexpr int AutoSaveSongLimit = 5000;
    static constexpr int QuietSaveMs = 5000;
    static constexpr int SaveDueMs = 20000;
    QTimer *QuietSaveTimer() const { return FQuietSaveTimer.get(); }
    QTimer *SaveDueTimer() const { return FSaveDueTimer.get(); }

    // ---- events
    std::function<void(TMdrSongsManager *sender, const QString &statusText)> OnLoading;
    TMdrSongsManNotifyEvent OnLoadDone;
    TMdrSongsManNotifyEvent OnRefreshMediaBrowser;
    // Tells the library views to show the library anew.
    void DoRefreshMediaBrowser();
    // Fired with position -1 for a song made from a file added with
    // NotifyInsert.
    TMdrSongsManAddSongItemEvent OnInsertLocalFile;
    TMdrSongsManNotifyEvent OnUpdateSongsSpace;
    TMdrSongsManNotifyEvent OnPlaylistChanged;
    std::function<void(TMdrSongsManager *, TMdrSongsManMediaChangeType, TMdrSongItem *)> OnBeforeSongChanged;
    std::function<void(TMdrSongsManager *, TMdrSongsManMediaChangeType, TMdrDirectoryItem *)> OnBeforeFolderChanged;
    std::function<void(TMdrSongsManager *, TMdrSongsManMediaChangeType, TMdrAlbumItem *)> OnBeforeAlbumChanged;
    std::function<void(TMdrSongsManager *, TMdrSongsManMediaChangeType, TMdrArtistItem *)> OnBeforeArtistChanged;
    TMdrSongsManNotifyEvent OnMyHabitsChanged;
    TMdrSongsManNotifyEvent OnClearNowPlayings;
    TMdrSongsManAddSongItemEvent OnAddSongItemToNowPlayings;
    // After a Play command handed songs over: index is the first one's.
    std::function<void(TMdrSongsManager *sender, int index)> OnAfterAddToNowPlayings;
    TMdrSongsManNotifyEvent OnPlayPanelVisibleChanged;
    TMdrSongsManNotifyEvent OnLibrarysChanged; // never fired here
    // A library file that did not read whole was moved aside and its group
    // started empty: told once per file, while the library loads. The
    // windows show SetAsideNotice (kavo and Melvane as a tray balloon).
    std::function<void(TMdrSongsManager *sender, const QString &fileName, const QString &setAsideName)>
        OnLibraryFileSetAside;
    struct TNotice
    {
        QString Title;
        QString Text;
    };
    static TNotice SetAsideNotice(const QString &fileName, const QString &setAsideName);
    // A save of the library failed: the files saved before stay and the
    // library stays modified; it is saved again after the quiet spell and
    // every TUltraSaveRetry::RetryMs until a save that holds every change
    // succeeds. Told once (again only after such a save); the windows show
    // SaveFailedNotice.
    std::function<void(TMdrSongsManager *sender)> OnSaveFailed;
    static TNotice SaveFailedNotice();
    // The end's last save failed too: nothing is tried again.
    static TNotice NotSavedAtEndNotice();
    TUltraSaveRetry *SaveRetry() const { return FSaveRetry.get(); }

    // ---- life cycle
    void LoadLibrary();
    // False when the library could not be saved, tried twice: the files
    // saved before stay.
    bool ShutDown();
    void SaveSettings();
    // Saves on this thread, after a save that runs on the writer's thread;
    // false when it failed (told as every failed save is).
    bool SaveNow(bool notify);
    // The saves after a quiet spell, a scan or a failure: the library's
    // bytes are taken here a slice of about SaveSliceBudget per event-loop
    // turn, and written on the library's writer thread, so the window goes
    // on answering. Found files wait meanwhile; a change between two slices
    // begins the take again. The library stays modified until the bytes are
    // on disk, and while it changes again.
    void SaveInBackground();
    static constexpr std::chrono::nanoseconds DefaultSaveSliceBudget = std::chrono::milliseconds(8);
    std::chrono::nanoseconds SaveSliceBudget = DefaultSaveSliceBudget;
    // A save whose bytes are being taken, and what it took so far.
    bool SaveBeingTaken() const { return FTake != nullptr; }
    const TMdrSaveTake *SaveTake() const { return FTake.get(); }
    // Takes the rest of the bytes of a save being taken, then waits for a
    // save that runs on the writer's thread, and takes its outcome.
    void WaitForSave();
    void SettingsToScanner();
    void ScannerToSettings();

    // ---- scanning
    void StartScan();
    void StopScan();
    void RescanComputer();
    void PauseAllThreads();
    void ResumeAllThreads();
    // Found or imported files not applied yet (a playlist file being read
    // counts as one).
    int PendingFiles() const;
    // Files per event-loop turn at most; a turn also ends after 20 ms.
    int ApplySliceSize = 256;
    // Threads that read the tags of found files: count, or for 0 one less
    // than the cores (at least one).
    void SetReaderThreads(int count);
    int ReaderThreads() const;

    // ---- adding files
    TMdrFileItem *AddFile(const QString &path, TMdrMediaClassifiedType mediaType, bool notifyInsert);
    void ImportFiles(const QStringList &files);
    void ImportFolder(const QString &folder);
    bool ImportRunning() const { return FImportThread != nullptr; }
    void AssignLocalFileToSong(TMdrSongItem *song, const QString &path);
    void UpdateSongsSpace();
    // A picture (isPicture) or a music file handed to the album-art logic;
    // true when a picture became a cover.
    bool TryAlbumArt(const QString &path, bool isPicture);
    // Whether a file is a picture the album-art logic takes (".JPG",
    // ".JPEG", ".GIF", ".BMP", ".PNG", case ignored).
    static bool IsAlbumArtPicture(const QString &path);
    const QStringList &PendingAlbumArt() const { return FAlbumArt; }
    // Melvane's options.
    void DeleteLibrary();
    void DeleteInvalidSongs();
    // The notification manager's batch handler.
    void BatchFileChanged();

    // ---- edits
    void DeleteSong(TMdrSongItem *song, bool keepAlbum);
    void DeleteAlbum(TMdrAlbumItem *album, bool keepArtist);
    void DeleteArtist(TMdrArtistItem *artist);
    void DeleteFolder(TMdrDirectoryItem *folder);
    void DeleteCombineAlbum(TMdrCombineAlbumItem *album);
    void DeleteFileTree(TMdrFileItem *file);
    void RenameSong(TMdrSongItem *song, const QString &title);
    // The file on disk, then its record, the rename logged first so that
    // the store learns it whenever the program ends (see the local
    // manager's RenameFileEntry); systemError: the system's word on a
    // failed rename.
    TMdrFileRenameResult RenameFile(TMdrFileItem *file, const QString &newName, QString *systemError = nullptr);
    void RenameAlbumEntry(TMdrAlbumItem *album, const QString &name);
    void RenameArtistEntry(TMdrArtistItem *artist, const QString &name);
    bool RenameArtist(TMdrArtistItem *artist, const QString &name);
    bool RenameAlbum(TMdrArtistItem *artist, TMdrAlbumItem *album, const QString &name);
    void MoveSongToArtistAlbum(TMdrSongItem *song, const QString &artistName, const QString &albumName);

    void SetAlbumCover(TMdrAlbumItem *album, const QString &fileName);
    // AddToMyFavoriteSongs and DoMyHabitsChanged write the habits file at
    // once; habits that cannot be written go with the next save of the
    // library.
    void AddToMyFavoriteSongs(TMdrSongItem *song);
    bool RemoveFromMyFavoriteSongs(TMdrMyFavoriteSongItem *entry);
    void DoMyHabitsChanged();
    int SetSongRating(TMdrSongItem *song, qint32 rate);

    // ---- playlists
    int CreatePlaylist(const QString &name);
    TMdrPlaylistItems *CreatePlaylistFromArtist(TMdrArtistItem *artist, const QString &name);
    TMdrPlaylistItems *CreatePlaylistFromSelected(TMdrSelectedSongItem *selection, const QString &name);
    // Rows of a library view: each row's child songs, or its own song.
    TMdrPlaylistItems *CreatePlaylistFromBrowserSelection(const QList<QList<TMdrSongItem *>> &rows,
                                                         const QString &name);
    TMdrPlaylistItems *CreatePlaylistFromFolder(TMdrDirectoryItem *folder, const QString &name);
    TMdrPlaylistItems *CreatePlaylistFromGenre(TMdrGenreItems *genre, const QString &name);
    TMdrPlaylistItems *CreatePlaylistFromHabitsList(TMdrMyHabitsItemsObject *list, const QString &name);
    TMdrPlaylistItems *CreatePlaylistFromSearchResults(const QString &name);
    TMdrPlaylistItems *CreatePlaylistFromCombineAlbum(TMdrCombineAlbumItem *album, const QString &name);
    void AddSongsToPlaylist(const QList<TMdrSongItem *> &songs, TMdrPlaylistItems *playlist);
    QString GetUntitledPlaylistName();
    // Tells OnPlaylistChanged that playlists came, went or were renamed.
    void DoPlaylistChanged();

    // ---- now playing
    int AddSongToNowPlayings(TMdrSongItem *song, int position = -1);
    void DoClearNowPlayings();
    int AddAlbumToNowPlayings(TMdrAlbumItem *album);
    int AddArtistToNowPlayings(TMdrArtistItem *artist);
    int AddPlaylistToNowPlayings(TMdrPlaylistItems *playlist);
    int AddGenreToNowPlayings(TMdrGenreItems *genre);
    int AddFolderToNowPlayings(TMdrDirectoryItem *folder);
    int AddCombineAlbumToNowPlayings(TMdrCombineAlbumItem *album);
    int AddHabitsListToNowPlayings(TMdrMyHabitsItemsObject *list);
    // nullptr: the searcher's whole song list.
    int AddSearchAlbumToNowPlayings(TMdrSongSearcherAlbumItem *album);
    int AddAllSearchResultsToNowPlayings();
    int AddCatalogItemToNowPlayings(int index);
    // Plays what was just handed over: fires OnAfterAddToNowPlayings.
    void AfterAddToNowPlayings(int index);
    // Hands the songs over in their order (last first, each placed before
    // the one handed before it); the index of the first song, -1 when none
    // was taken.
    int AddSongsToNowPlayings(const QList<TMdrSongItem *> &songs);

    // The songs of a search album group; nullptr: of all song rows.
    QList<TMdrSongItem *> SearchSongs(TMdrSongSearcherAlbumItem *album) const;
    // The searcher, whose catalog is its album groups.
    TUltraLinkObject *SearchGroup() const;
    int AddSearchGroupToNowPlayings(int index);


    // ---- show groups and shell
    TUltraLinkObject *GetShowGroup();
    TMdrMediaGroupType SwitchShowType(TMdrMediaGroupType type);
    static bool IsShowTypeAboveMyHabits(TMdrMediaGroupType type) { return int(type) > 5; }
    bool ExploreFolder(TMdrDirectoryItem *folder);
    bool LocateFileInExplorer(TMdrFileItem *file);

    // The songs of collections, in their list order.
    static QList<TMdrSongItem *> SongsOf(const TMdrAlbumItem *album);
    static QList<TMdrSongItem *> SongsOf(const TMdrArtistItem *artist);
    static QList<TMdrSongItem *> SongsOf(const TMdrPlaylistItems *playlist);
    static QList<TMdrSongItem *> SongsOf(const TMdrGenreItems *genre);
    static QList<TMdrSongItem *> SongsOf(const TMdrCombineAlbumItem *album);
    static QList<TMdrSongItem *> SongsOf(const TMdrMyHabitsItemsObject *list);
    QList<TMdrSongItem *> SongsOf(const TMdrDirectoryItem *folder) const;

private:
    struct TFileRead;
    struct TPendingWork;
    struct TBatchReads;

    // Found files and import results.
    struct TPlaylistTarget;
    struct TPlaylistRead;
    void takeBatch(std::shared_ptr<TUltraScanBatch> batch);
    // Queues files whose tags the pool reads while earlier work is applied.
    void queueRead(std::shared_ptr<TUltraScanBatch> batch, std::shared_ptr<TPlaylistTarget> playlist);
    void scheduleApply();
    void applyPending();
    qintptr applyFoundFile(const QString &path, const TFileRead *preRead);
    void applyPlaylistEntry(const TPlaylistTarget &target, const QString &path, const TFileRead *preRead);
    // The scan starts again from the beginning: what the library lost is
    // found again.
    void forgetScanProgress();
    void afterLoad();
    void applyImported(TPendingWork &work);
    void finishImport(quint64 generation);
    void releaseImportHold();

    // songHint: the id a song made of the file takes (-1: the next one).
    TMdrFileItem *addFile(const QString &path, TMdrMediaClassifiedType mediaType, bool notifyInsert,
                          const TFileRead *preRead, qint32 songHint = -1);
    void makeSongOfFile(TMdrFileItem *file, const QString &path, TMdrMediaClassifiedType mediaType, bool notifyInsert,
                        const TMdrSongData *preRead, qint32 songHint);
    TMdrSongItem *songFromGetter(TMdrFileItem *file);
    TMdrFileItem *importCue(const QString &path);
    void importPlaylistFile(const QString &path);
    void takePlaylist(const std::shared_ptr<TPlaylistRead> &read, std::shared_ptr<TPlaylistTarget> target);
    bool tryPictureOnFolder(const QString &picture);
    void loadAlbumArt();
    bool saveAlbumArt();
    void bindGroupEvents();

    // Edits.
    template <typename Body> void paused(Body body);
    void songTree(qint32 songId, bool keepAlbum);
    void fileTree(qint32 fileId);
    void albumTree(qint32 albumId, bool keepArtist);
    void artistTree(qint32 artistId);
    void beforeDeleteSong(qint32 songId);
    void saveHabits();
    TMdrPlaylistItems *newPlaylist(const QString &name, const QList<TMdrSongItem *> &songs);
    int handOver(const QList<TMdrSongItem *> &songs);

    TMdrMediaCenter *FMediaCenter = nullptr;
    TMdrLocalManager *FLocalMan = nullptr;
    TMdrLocalSettings *FOptions = nullptr;
    QString FImageWorkPath;
    std::unique_ptr<TMdrSongGetter> FSongGetter;
    std::unique_ptr<TMdrSelectedSongItem> FSelectedSongs;
    std::unique_ptr<TMdrSongSearcher> FLocalSongSearcher;
    std::unique_ptr<TMdrWindowsFaceManager> FFaceMan;
    std::unique_ptr<platform::MessageWindow> FWindow;

    qint64 FMediaFilesSpace = 0;
    bool FDataModified = false;
    bool FPlayPanelVisibled = true;
    bool FAllThreadPaused = false;
    bool FSaving = false;
    // Changes so far (both kinds), those that may have moved links
    // (SetDataModified(true)), and those the posted save holds: the library
    // is saved when that one is written and no change came since.
    quint64 FChanges = 0;
    quint64 FLinkChanges = 0;
    quint64 FPostedGeneration = 0;
    quint64 FPostedChanges = 0;
    void modified(bool links);
    void postedSaveDone(quint64 generation, bool saved);
    // The save being taken, the changes it holds for sure (those made
    // before it began) and how often it began again: past MaxTakeRestarts
    // it is taken in one go, so that a library whose links keep changing is
    // still saved.
    static constexpr int MaxTakeRestarts = 3;
    std::unique_ptr<TMdrSaveTake> FTake;
    quint64 FTakeChanges = 0;
    quint64 FTakeLinkChanges = 0;
    int FTakeRestarts = 0;
    // A save was asked for while one was taken that may not hold every
    // change: another follows it.
    bool FSaveAfterTake = false;
    void beginTake();
    void takeSlice(std::chrono::nanoseconds budget);
    void dropTake();
    void saveDone(bool saved, quint64 changes);
    std::unique_ptr<TUltraSaveRetry> FSaveRetry;
    std::function<qint64()> FClock;
    qint64 FLastAutoSave = 0;
    bool FAutoSaved = false;

    QStringList FAlbumArt; // sorted
    QString FAlbumArtFolder;
    qint32 FArtistHint = -1;
    qint32 FAlbumHint = -1;
    qint32 FSongHint = -1;

    std::deque<TPendingWork> FPending;
    QDateTime FAddTime;
    qint64 FAddTimeTick = 0;
    bool FApplyScheduled = false;
    bool FApplying = false;
    // Playlist files the pool is reading.
    int FPlaylistReads = 0;

    TUltraThread *FImportThread = nullptr;
    TUltraThread *FSpaceThread = nullptr;
    quint64 FImportGeneration = 0;
    bool FImportHoldsScan = false;
    std::shared_ptr<std::atomic<int>> FImportOutstanding;
    // Readers of the tags of found files.
    std::unique_ptr<QThreadPool> FReaders;
    std::unique_ptr<QTimer> FApplyTimer;
    std::unique_ptr<QTimer> FQuietSaveTimer;
    std::unique_ptr<QTimer> FSaveDueTimer;
    std::unique_ptr<QTimer> FTakeTimer; // the take's slices
    // A scan ended: the library is saved once its found files are applied.
    bool FSaveWhenScanApplied = false;
    void saveIfScanApplied();

    // Files and songs whose deletion runs: each is deleted once.
    QSet<qint32> FDeletingFiles;
    QSet<qint32> FDeletingSongs;
};

// Holds the songs manager's threads while it lives (a command that edits
// the library, a dialog over it); within a hold already taken it leaves
// them to that one, since pauses do not nest.
class TMdrHeldThreads
{
public:
    explicit TMdrHeldThreads(TMdrSongsManager *songs)
        : FSongs(songs && !songs->AllThreadPaused() ? songs : nullptr)
    {
        if (FSongs)
            FSongs->PauseAllThreads();
    }
    ~TMdrHeldThreads()
    {
        if (FSongs)
            FSongs->ResumeAllThreads();
    }
    TMdrHeldThreads(const TMdrHeldThreads &) = delete;
    TMdrHeldThreads &operator=(const TMdrHeldThreads &) = delete;

private:
    TMdrSongsManager *FSongs;
};
