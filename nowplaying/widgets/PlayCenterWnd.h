#pragma once

#include "controls/UltraMaskedImageList.h"
#include "foundation/MediaEnumerations.h"
#include "foundation/UltraTranslation.h"
#include "media/DownloadExchange.h"
#include "media/SongData.h"
#include "nowplaying/NotPlayedNotices.h"
#include "platform/MessageWindow.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QAction;
class QActionGroup;
class QMenu;
class QTimer;
class QTreeView;
class QUrl;
class QPoint;
class TUltraSkinTreeAdapter;
class TfmLyricShow;
class TfmQuickLocate;
class TfmSearchSong;
class TfmMiniPlayCenter;
class TfmSongProperties;
class TMdrBackgroundFileWriter;
class TMdrLocalDownItemObject;
class TMdrLocalDownloadManager;
class TMdrMediaManager;
class TMdrMediaSettings;
class TMdrPlaylistTreeModel;
struct TMdrScanSongItem;
class TMdrSimplePlaylistItem;
class TMdrSimplePlaylistManager;
class TMdrSearchBox;
class TMdrSongItem;
class TUltraDownloadCacheItem;
class TUltraMultiDownloadItem;
class TUltraPanel;

// The now-playing window: owns the now-playing engine, shows its entries in
// a tree, turns the engine's events into refreshes, status texts, balloons
// and notices to the main window, keeps the engine in step with the
// settings, and loads and saves the list. The main window hosts it without
// a border and sets its outward events; it reaches the download centre only
// through FinishedDownloads and the hooks below.
class TfmPlayCenter : public QWidget
{
    Q_OBJECT

public:
    using TNotifyEvent = std::function<void(TfmPlayCenter *sender)>;

    static constexpr int ClientWidth = 703;
    static constexpr int ClientHeight = 355;
    // Tree refreshes are at least this far apart (ms).
    static constexpr quint32 RefreshInterval = 300;

    // settings: the catalogue the window follows (the program's when none
    // is given).
    explicit TfmPlayCenter(TMdrMediaSettings *settings = nullptr, QWidget *parent = nullptr);
    ~TfmPlayCenter() override;

    TUltraTranslator Translator;

    TUltraPanel *pnlPlaylist;
    QWidget *pnlPlayToolbar;
    QWidget *pnlQuickPlaylist;
    TUltraPanel *pnlPlayingList;
    QTreeView *treePlaylist;
    // The row pictures of treePlaylist, loaded once at creation.
    TUltraMaskedImageList ilPlaylist;
    TUltraPanel *pnlLyricCenter;

    QAction *actPrev;
    QAction *actPlay;
    QAction *actStop;
    QAction *actPause;
    QAction *actNext;
    QAction *actStartAllDownload;
    QAction *actStopAllDownload;
    // Shows or hides the download centre, turning its setting over.
    QAction *actShowMediaLibraryWnd;
    QAction *actShutDownAfterAllDone;
    // Move the selected rows one row up or down, as a block.
    QAction *actMoveUp;
    QAction *actMoveDown;
    // Tells OnShowOptions.
    QAction *actShowOptions;
    QMenu *pmPlaylist;
    QMenu *pmWantToDo;
    QMenu *pmPlayMode;
    // "Order" in pmPlaylist, and the popup of the same items: one radio
    // item per sortable column.
    QMenu *siOrder;
    QMenu *pmSort;
    // The columns the sort menus offer, in their order.
    static const QList<int> SortMenuColumns;
    QAction *miStop;
    QAction *miPause;
    // The three groups of play-mode items, each indexed by the mode.
    std::array<QAction *, 5> miPlayModes{};
    std::array<QAction *, 5> miQuickPlayModes{};
    std::array<QAction *, 5> miPlayOrders{};
    QTimer *tmChangeSearchingState;
    QTimer *tmChangeDownloadingState;

    TMdrSimplePlaylistManager *Playlist() const { return FPlaylist.get(); }
    TMdrPlaylistTreeModel *PlaylistModel() const { return FModel; }
    TfmLyricShow *LyricWindow() const;
    TMdrNotPlayedNotices &NotPlayedNotices() { return FNotPlayed; }
    TMdrMediaSettings *Settings() const;

    // Where DownloadSpeedMsg goes.
    platform::WindowHandle MainWindowHandle = 0;
    platform::MessageId DownloadSpeedMsg = 0;
    quint32 LastRefreshTick = 0;
    quint32 LastDownloadingTick = 0;
    quint32 DownloadingRefreshInterval = 300;
    quint32 LastBufferingTick = 0;
    quint32 BufferingRefreshInterval = 500;
    bool LyricDisplayOn = false;
    QString PromptText;
    QString EventText1;
    QString EventText2;

    // Milliseconds of a monotonic clock, compared by unsigned difference;
    // and a wait of about that long that handles events but no user input.
    // Tests put in their own.
    std::function<quint32()> Clock;
    std::function<void(int ms)> WaitEvents;

    // The download centre's record of finished downloads.
    TMdrLocalDownloadManager *FinishedDownloads = nullptr;
    // Shows or hides the download centre.
    std::function<void(bool visible)> OnShowDownloadCenter;
    // Songs dragged out of the download centre onto the list: the MIME type
    // its drags carry, and the finished downloads it has selected, in its
    // list's order.
    QString DownloadsMimeType;
    std::function<QList<TUltraMultiDownloadItem *>()> OnGetDraggedDownloads;
    // The count-down before the computer is powered off once all is done:
    // true to go on. Then the power-off itself: true when it was accepted.
    std::function<bool()> OnConfirmShutDown;
    std::function<bool()> OnPowerOff;

    TNotifyEvent OnPlayingInfoChanged;
    TNotifyEvent OnTitleChanged;
    TNotifyEvent OnPlaylistCountChanged;
    TNotifyEvent OnPromptText;
    TNotifyEvent OnPlayStateText;
    // Playlist.dat could not be written in the background: the last good
    // file stays.
    TNotifyEvent OnSaveFailed;
    TNotifyEvent OnStreamMoved;
    TNotifyEvent OnPlayDone;
    TNotifyEvent OnPlayStopped;
    TNotifyEvent OnPlayModeChanged;
    TNotifyEvent OnSetSongRing;
    TNotifyEvent OnSearchLyric;
    TNotifyEvent OnSendSong;
    TExternalSearchEvent OnExternalSearch;
    TNotifyEvent OnShowOptions;
    TNotifyEvent OnUpdateBillboards;
    TNotifyEvent OnAddBillboardSongs;
    TNotifyEvent OnBeforeShutDown;

    // ---- life cycle
    void InitAfterCreate();
    void ApplySettings();
    // Slots for the cache downloads and searches, from the settings.
    void ApplyJobCounts();
    void InitStartupLayout();
    // Playlist.dat with the playing entry from the settings file, then the
    // re-search of entries whose cache was cleared.
    void LoadPlaylist();
    // Writes the list and the playing index now (after any save that runs).
    bool SavePlaylist();
    // The same soon, the list written on a thread of its own: many changes
    // in a row make one save. Nothing before the list was loaded.
    void SavePlaylistSoon();
    static constexpr int SavePlaylistDelayMs = 250;
    QTimer *tmSavePlaylist = nullptr;
    // Saves the list as it is now on the writer's thread and calls done on
    // this thread once those bytes, or newer ones, are on disk. Never before
    // the list was loaded; a save that fails keeps done waiting for the next.
    void WhenPlaylistSaved(std::function<void()> done);
    bool SaveSongLinks();
    // The end's first step, before it saves: every download stopped and the
    // caches folder emptied, keeping what its entries still play from.
    void StopDownloadsAndClearCaches();
    void PrepareShutdown();

    // ---- the view
    // False, and nothing done, within RefreshInterval of the last refresh;
    // the refresh then follows once the interval is over, so that the last
    // change asked for is shown (a search that ended, say).
    bool RefreshPlaylistTree();
    QTimer *tmRefreshPending = nullptr;
    // A header click on a picture column or Play Next runs the column's
    // command, found by name; the sort adapter sorts by the other columns.
    void RunHeaderCommand(int column);
    // Sorts the list by a column, turning the direction over (ascending
    // first), and keeps the playing entry playing at its new row. Nothing
    // for a command column.
    void SortPlaylist(int column);
    TUltraSkinTreeAdapter *SortAdapter() const { return FSortAdapter; }
    // Scrolls an entry's row into view; nothing for nullptr.
    void LocateItem(const TMdrSimplePlaylistItem *entry);
    // Makes an entry's row the only selected and the current one.
    void ShowEntryRow(const TMdrSimplePlaylistItem *entry, bool scroll);
    void MoveSelectedRows(int step);
    // The library's songs of the selected rows, found by file name, added
    // to list in row order when not in it yet; true when any was added.
    // False without a list or a library.
    bool CollectSelectedSongItems(QList<TMdrSongItem *> *list) const;
    // The media library whose songs the rows may be; none in a program
    // without one.
    TMdrMediaManager *Library = nullptr;
    // An animation tick: the moving pictures of the rows in view asked
    // again, nothing else; not held back by RefreshInterval.
    void RefreshAnimation();
    // The rows the list shows, first and last; first -1 for none.
    std::pair<int, int> VisibleRows() const;
    // Refreshes; within RefreshInterval of the last refresh, waits out the
    // rest of it handling events, then refreshes unless a handler did
    // meanwhile.
    void ForceRefreshPlaylistTree();
    void RefreshPlaylist() { ForceRefreshPlaylistTree(); }
    void PlayIndex(int index);
    void ShowPauseAction(bool showPause);
    void ScrollToEntry(const TMdrSimplePlaylistItem *entry);

    // ---- lyrics
    // Entry nullptr: the playing entry.
    void ShowItemLyric(TMdrSimplePlaylistItem *entry, bool showOnlyFound);
    void ApplyLyricPanelVisibility();
    void RestoreLyricWindowTarget();

    // ---- commands
    void PlayExecute();
    void StopExecute();
    void PauseExecute();
    void MoveSelectedRowsUp() { MoveSelectedRows(-1); }
    void MoveSelectedRowsDown() { MoveSelectedRows(1); }
    void PrevExecute();
    void NextExecute();
    void StartAllDownload();
    void StopAllDownload();
    void ShowMediaLibraryWnd();
    // The mode into the engine and the settings, then the menus.
    void SetPlayMode(TMdrPlaylistPlayMode mode);
    void ApplyPlayModeMenus();
    // The caption of a play mode.
    QString PlayModeCaption(TMdrPlaylistPlayMode mode) const;

    // ---- reactions to the engine's events
    void PlaylistPlayingChanged(TMdrSimplePlaylistItem *entry, bool playing);
    void PlaylistSongChanged();
    void PlaylistStreamMoved();
    void PlaylistPlayDone();
    void PlaylistPlayStop();
    void PlaylistAfterPlay();
    void PlaylistRefreshView();
    void PlaylistPlayCacheDownloading();
    void PlaylistPlayCacheStateChanged(TUltraDownloadCacheItem *cache);
    void PlaylistPlayCacheBuffering(TUltraDownloadCacheItem *cache);
    void PlaylistNotifySongDownloadDone(TMdrSimplePlaylistItem *entry);
    void PlaylistSongNotPlaced(TMdrSimplePlaylistItem *entry);
    void PlaylistCacheFileFailed(TMdrSimplePlaylistItem *entry, const QString &reason);
    void PlaylistPlayItemFailed(TMdrSimplePlaylistItem *entry);
    // The entry's failures are told again: it played, or the user plays or
    // changes it.
    void ForgetNotPlayed(const TMdrSimplePlaylistItem *entry);
    void PlaylistPlayItemDownloadedDone(TMdrSimplePlaylistItem *entry);
    void PlaylistDeleteDownloadedSongs(const QString &keyword);
    void PlaylistNotifyDownloadSpeed();
    void PlaylistSongSearchStart();
    void PlaylistAllCachesDone();
    void PlaylistSongDownloadStart();
    void PlaylistAllDownloadDone();
    void PlaylistAllDone();
    void PlaylistLyricDownloadDone(TMdrSimplePlaylistItem *entry);
    // Searches the entry again, its finished download forgotten; from the
    // end of the list, or from where it stands with keepPlace.
    void RecacheEntry(TMdrSimplePlaylistItem *entry, bool keepPlace = false);

    // ---- commands that delete, search again, switch results, share and
    // locate (PlayCenterCommands.cpp)
    QAction *actDeleteSong = nullptr;
    QAction *actDeleteSongFile = nullptr;
    QAction *actDeletePlayNowSong = nullptr;
    QAction *actDeletePlaylistOnlineSongs = nullptr;
    QAction *actDeleteDownloadedSongsFromList = nullptr;
    QAction *actDeleteUnDownloadSongs = nullptr;
    QAction *actDeleteRepeatSongs = nullptr;
    QAction *actClearPlaylist = nullptr;
    QAction *actPlayNextLinkItem = nullptr;
    QAction *actPlayPlayingNextLinkItem = nullptr;
    QAction *actReCacheSong = nullptr;
    QAction *actReSearchSong = nullptr;
    QAction *actCopyPlayItemLink = nullptr;
    QAction *actLocateDisk = nullptr;
    QAction *actOpenDownloadFolder = nullptr;
    // "Play Next of the Song": the results of the focused or playing entry.
    QMenu *miPlayNextLink = nullptr;
    // The entry the results items switch; set by the menu builders.
    TMdrSimplePlaylistItem *NextLinkEntry = nullptr;
    // The question boxes, put in by tests. A question with "do not ask
    // again" (the answer, ask turned off by the box); a yes-or-no question;
    // a keyword to edit (false on cancel).
    std::function<int(const QString &question, bool &ask)> OnAskQuestion;
    std::function<bool(const QString &question)> OnConfirm;
    std::function<bool(const QString &prompt, QString &keyword)> OnInputKeyword;
    // The download centre forgets a finished file and sends it to the
    // trash; bound by the main window.
    std::function<bool(const QString &fileName)> OnDeleteDownloadedFile;
    // Shows the copy-link notice; the notice itself when not set.
    std::function<void()> OnShowCopyLinkNotice;
    // Appended to a copied link's text after a line break: the program's
    // name.
    static QString CopyrightShareText();

    // The lyric file when the settings say so, then the engine's removal.
    void RemoveEntry(TMdrSimplePlaylistItem *entry);
    // The selected rows' entries in selection order.
    QList<TMdrSimplePlaylistItem *> SelectedEntries() const;
    // Their Uids, for commands that ask first or remove as they go.
    QList<quint64> SelectedUids() const;
    // The selected rows in list order.
    QList<int> SelectedRows() const;
    void DeleteSelectedSongs();
    void DeleteSelectedSongFiles();
    void DeletePlayingSong();
    void DeleteOnlineSongs();
    void DeleteDownloadedSongsFromList();
    void DeleteUnDownloadedSongs();
    void DeleteRepeatedSongs();
    void ClearPlaylistExecute();
    void ClearLyricWhenIdle();
    // Result index of entry (-1: the next one, wrapping) chosen and
    // downloaded; a playing entry plays on from it.
    void SwitchLink(TMdrSimplePlaylistItem *entry, int index);
    void PlayFocusedNextLink();
    void PlayPlayingNextLink();
    void UpdateNextLinkAction(int index, int count);
    // Fills miPlayNextLink from the focused row's results.
    void BuildFocusedLinksMenu();
    // Fills item from the playing entry's results while it plays.
    void BuildNextLinkMenu(QMenu *item);
    // The keyword asked again (when ask), then the entry searched anew;
    // false when there was no keyword.
    bool ReSearchEntry(TMdrSimplePlaylistItem *entry, bool ask);
    void ReCacheSelectedSongs();
    void ReSearchFocusedSong();
    // The share text to the clipboard; false when entry has no results.
    bool CopyEntryLink(TMdrSimplePlaylistItem *entry);
    void LocateOnDisk();
    void OpenDownloadFolder();

    // ---- web pages of a song, moving queued songs, selecting
    QAction *actSearchLyric = nullptr;
    QAction *actSearchPlayNowLyric = nullptr;
    QAction *actSetSongRing = nullptr;
    QAction *actSetPlayingSongRing = nullptr;
    QAction *actSendSong = nullptr;
    QAction *actSendPlayingSong = nullptr;
    QAction *actReCachePlayingSong = nullptr;
    QAction *actMoveCacheSongsToTop = nullptr;
    QAction *actMoveCacheSongToBottom = nullptr;
    QAction *actSelectAll = nullptr;
    QAction *actShowNowPlayingItem = nullptr;
    QAction *actAddDownTask = nullptr;
    QAction *actManualUpdateBillboards = nullptr;
    QAction *actShareAlbumMusic = nullptr;
    QAction *actShareAloneMusic = nullptr;
    QAction *actQuickLocateSong = nullptr;
    QAction *actSearchSongInPlaylist = nullptr;
    QAction *actSearchNextInPlaylist = nullptr;
    QMenu *pmDeleteSongs = nullptr;
    QMenu *pmLocate = nullptr;
    QMenu *pmSearch = nullptr;
    QMenu *pmDownload = nullptr;
    QMenu *pmAddSongs = nullptr;
    QMenu *pmMusicShare = nullptr;
    // The entry the lyric, ring and send commands act on: the focused row's,
    // else the playing one, else the first row (then selected); nullptr
    // without rows.
    TMdrSimplePlaylistItem *WebTargetEntry();
    // The name a ring or send page is opened for: the title with odd
    // characters blanked, else the file's base name.
    static QString SongNameOf(const TMdrSimplePlaylistItem *entry);
    // Fires OnSearchLyric with the keyword, else the song name.
    void SearchLyricFor(TMdrSimplePlaylistItem *entry);
    void ReCachePlayingSong();
    // The selected entries to the front (or the end) of the list and of the
    // search queue; they end in the reverse of their former order.
    void MoveSelectedCacheSongs(bool toTop);
    // The search box's texts: the next matching row after the focused one
    // (wrapping) becomes the only selected; false when none matches. Mark
    // all selects every matching row.
    bool SearchNextInPlaylist();
    void MarkAllInPlaylist();
    // The mini bar while it exists: told of the position, the playing
    // title and the lyric.
    QPointer<TfmMiniPlayCenter> MiniPlayer;
    bool MiniPlayerVisible() const;
    // The playing song told to the desktop (show: the setting; nothing
    // plays: empty texts and false). The session bus's notice unless tests
    // put in their own.
    std::function<void(const QString &title, const QString &artist, const QString &album, bool show)>
        OnNowPlayingNotice;
    // The song told paused or playing on, as the player is.
    std::function<void(bool paused)> OnNowPlayingPaused;

    // ---- the track-properties dialog (PlayCenterProperties.cpp)
    QAction *actShowFileProperty = nullptr;
    // The focused entry's file in the dialog, when it exists.
    void ShowFileProperty();
    // Made on first use, stepping through this list; a saved edit renames
    // the entry it shows.
    TfmSongProperties *SongProperties();
    // Another window's dialog stepping through this list and renaming its
    // entries, until this window goes.
    void BindSongProperties(TfmSongProperties *dialog);

    // ---- entries added: keywords, finished downloads, files
    TMdrSearchBox *cbSearch = nullptr;
    QAction *actDownloadKeyword = nullptr;
    QAction *actAddInputSong = nullptr;
    QAction *actBatchDownloadKeywords = nullptr;
    QAction *actAddLocalSongs = nullptr;
    QAction *actAddLocalFolderSongs = nullptr;
    QAction *actAddAllDownloaded = nullptr;
    // "Scan Computer": fires OnScanComputer, which the program binds to its
    // scan window.
    QAction *actScanComputer = nullptr;
    std::function<void()> OnScanComputer;
    // Album and song-list addresses and set files, and the portal's pages:
    // disabled until the program binds the imports and enables them.
    QAction *actImportZhangMenUrl = nullptr;
    QAction *actAddMelvane = nullptr;
    QAction *actGotoZhangMen = nullptr;
    QAction *actShowZhangMenHelp = nullptr;
    std::function<bool(const QString &Url)> OnImportWebUrl;
    std::function<bool(const QString &FileName)> OnImportMelvaneFile;
    // The portal's home page of its rules, when the texts name none.
    std::function<QString()> OnGetPortalHomeUrl;
    void EnableImportCommands();
    // Empty: no portal, nothing opens.
    QString PortalHomeUrl() const;
    void ScanComputer();
    // Shows the target-folder page before a keyword is added: the page
    // result, and the folder chosen. The page itself when not set.
    std::function<int(QString &folder)> OnSelectTargetFolder;
    // Between these, keywords handed over as one batch (a song list, an
    // album, a set) ask for the target folder once, for the first of them.
    void BeginKeywordBatch();
    void EndKeywordBatch();

    // Enter in the box: its keyword handed on to be played, or the
    // one-keyword dialog when the box holds none.
    void DownloadKeyword();
    void AddInputSong();
    void BatchDownloadKeywords();
    // The keyword's new online entry (its index), or -1.
    int AddOnlineSong(const QString &keyword, bool playWhenIdle, const QString &subFolder,
                      TMdrPlayItemRenameMode renameMode, bool silent, bool refresh);
    // A new entry: at position, or where PlayCompleteMode puts it when
    // position is negative.
    TMdrSimplePlaylistItem *NewEntryAt(int position);
    // A local entry with these names; a finished download of its file lends
    // it its keyword and result.
    TMdrSimplePlaylistItem *NewLocalEntry(const QString &fileName, TMdrSongType songType, int position,
                                          qint32 fileLength, const QString &album, const QString &artist,
                                          const QString &title, const TMdrLocalDownItemObject *finished);
    // A finished download's file as a new entry; its index, or -1 when the
    // task has no song data or its file is gone.
    int AddDownloadItem(TUltraMultiDownloadItem *task, bool refresh, int position = -1);
    // Finished downloads as entries from row position on, in their order;
    // where the settings put them when position names no row.
    void AddDownloadItemsAt(const QList<TUltraMultiDownloadItem *> &tasks, int position);
    // The existing local files of a drop, and the media files below its
    // folders, as entries from row position on (appended for -1), tags
    // read; a balloon says they came.
    void AddDroppedFiles(const QList<QUrl> &urls, int position);
    // The row a drop at a point of the list's viewport inserts before; -1
    // below the last row.
    int DropRow(const QPoint &position) const;
    // Rows of this list dragged to row position, in their order.
    void MoveDroppedRows(const QByteArray &rowNumbers, int position);
    void AddDownloadItemAndPlay(TUltraMultiDownloadItem *task);
    void AddAllDownloaded();
    // Finished downloads as entries where the settings put them, in their
    // order; the list saved soon.
    void AddDownloadItems(const QList<TUltraMultiDownloadItem *> &tasks);
    int AddLocalSongWithInfo(const QString &fileName, TMdrSongType songType, bool locate, int position, bool playNow,
                             qint32 fileLength, const QString &album, const QString &artist, const QString &title);
    // A scanned song added as AddLocalSongWithInfo adds it (neither located
    // nor played), with the finished download of its file as the caller
    // found it (nullptr: none): for a caller that hands over many songs and
    // looks them up once; the song-links store is left for the caller to
    // save once (SaveSongLinks). Its index, -1 for a missing file.
    int AddScannedSong(const TMdrScanSongItem &song, const TMdrLocalDownItemObject *finished);
    void AddLocalFile(const QString &fileName, int index);
    // Names without a folder are taken in folder.
    void AddFiles(const QString &folder, const QStringList &names);
    // Every media file below folder.
    void AddFolder(const QString &folder);
    // The media files below folder, by their full names.
    static QStringList FolderSongFiles(const QString &folder);
    // Dropped files at the end; false for an empty list.
    bool AddFileList(const QStringList &names);
    void AddLocalSongs();
    void AddLocalFolderSongs();
    // File name, size, length, type and the names the tags give an entry
    // that has no file name or no title yet.
    static void SetFileAndReadTags(TMdrSimplePlaylistItem *entry, const QString &fileName);
    // The keyword history into the program's settings file.
    bool SaveSearchHistory() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QString Text(const char *key) const;
    void LoadPlaylistImages();
    void CreateActions();
    void CreateMenus();
    void CreateLayout();
    void CreateLyricWindow();
    void HookEngine();
    // The cache settings into every download slot.
    void ApplyCacheSettings();
    void Translate();
    void BindSortAdapter();
    void BuildSortMenus();
    void AddWindowTexts();
    void AddCommandTexts();
    void CreateCommandActions();
    void AddCommandMenus();
    void CreateSongActions();
    void CreateSongMenus();
    // pmPlaylist and pmWantToDo with their submenus, every item in its place.
    void ArrangeMenus();
    void TranslateSongCommands();
    void CreateImportActions();
    void TranslateImportCommands();
    void ImportZhangMenUrl();
    void AddMelvane();
    void FireSongEvent(const TNotifyEvent &event, const QString &name);
    // The search and quick-locate boxes, made once and hooked to the list.
    TfmSearchSong *SearchWindow();
    TfmQuickLocate *QuickLocateWindow();
    // Exactly these rows selected.
    void SelectRowsOnly(const QList<int> &rows);
    QList<int> MatchingRows(const std::function<bool(const TMdrSimplePlaylistItem &)> &matches) const;
    bool FSearchWindowHooked = false;
    bool FQuickLocateHooked = false;
    void TranslateCommands();
    void CreatePropertiesAction();
    void TranslateProperties();
    TfmSongProperties *FSongProperties = nullptr;
    TMdrSimplePlaylistItem *FocusedEntry() const;
    bool AskKeyword(const char *promptKey, QString &keyword);
    void ForgetFinishedDownload(const QString &fileName);
    TUltraSkinTreeAdapter *FSortAdapter = nullptr;
    TMdrSimplePlaylistItem *FSortPlayingEntry = nullptr;
    // Fires event when it is set.
    void Fire(const TNotifyEvent &event);
    void SetPrompt(const char *key);
    // The cache serves the playing entry and playback runs.
    bool ServesPlayingEntry(const TUltraDownloadCacheItem *cache) const;
    void PlayModeClicked(QAction *item);
    // Takes the rows off the engine before it goes.
    void FreeEngine();
    void InitKeywordHandOff();
    void TranslateKeywordHandOff();
    static QString LanguageSettingsFile();
    void ShowBalloon(const QString &text) const;
    // One notice for the entries that did not play, however many.
    void TellNotPlayed(const std::vector<TMdrNotPlayedNotices::TNotPlayed> &failures) const;
    qint32 FireExternalSearch(const QString &keyword, const QString &subFolder, bool downloadNow,
                              TMdrKeywordActionType actionType, bool silent);
    int ExecuteTargetFolderPage(QString &folder);
    // The page runs its own event loop: meanwhile no second page opens,
    // and all done is not acted on, since a keyword waits behind it.
    bool FTargetPageOpen = false;
    int FKeywordBatches = 0;
    bool FBatchTargetAsked = false;

    // The list's bytes to the file on the writer's thread, the playing
    // index here when it changed; the bytes' generation, 0 when none went.
    quint64 SavePlaylistInBackground();
    // The list's bytes up to that generation are on disk.
    void PlaylistWritten(quint64 generation);

    TMdrMediaSettings *FSettings;
    // Declared before the engine, so that it goes after it.
    std::unique_ptr<TMdrBackgroundFileWriter> FPlaylistWriter;
    std::unique_ptr<TMdrSimplePlaylistManager> FPlaylist;
    bool FPlaylistLoaded = false;
    int FSavedPlayingIndex = -2;
    // What waits for the list's save, by the generation it waits for.
    std::vector<std::pair<quint64, std::function<void()>>> FAfterPlaylistSaved;
    TMdrPlaylistTreeModel *FModel;
    // Freed here, unless it freed itself when it closed as the program
    // ended.
    QPointer<TfmLyricShow> FLyricWindow;
    std::array<QActionGroup *, 3> FModeGroups{};
    TMdrNotPlayedNotices FNotPlayed;
    bool FRefreshedOnce = false;
    quint64 FRefreshCount = 0; // refreshes done, for a forced one to see a handler's
};

// A batch of keywords for as long as it lives.
class TMdrKeywordBatch
{
public:
    explicit TMdrKeywordBatch(TfmPlayCenter &center)
        : FCenter(center)
    {
        FCenter.BeginKeywordBatch();
    }
    ~TMdrKeywordBatch() { FCenter.EndKeywordBatch(); }
    TMdrKeywordBatch(const TMdrKeywordBatch &) = delete;
    TMdrKeywordBatch &operator=(const TMdrKeywordBatch &) = delete;

private:
    TfmPlayCenter &FCenter;
};
