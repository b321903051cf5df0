#pragma once

#include "controls/UltraMaskedImageList.h"
#include "controls/UltraWndProcHook.h"
#include "foundation/MediaEnumerations.h"
#include "foundation/SaveRetry.h"
#include "foundation/UltraTranslation.h"
#include "platform/MessageWindow.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QMenu;
class QSlider;
class QSplitter;
class QStackedWidget;
class QStatusBar;
class QTimer;
class QToolButton;
class QTreeView;
class TfmBillboardViewer;
class TfmDownloadModeWizard;
class TfmDownloadPathWizard;
class TfmEndWizard;
class TfmFirstWizard;
class TfmMelvaneWizard;
struct TMdrWizardAnswer;
struct TMdrWizardChoices;
enum class TMdrWizardStep;
class TfmDownloadCenter;
class TfmMiniPlayCenter;
class TfmOnlineUpgradeCenter;
class TfmOptions;
class TfmPlayCenter;
class TfmScanComputer;
class TfmVisualMusicManager;
class TfmWebSongFunc;
class TMdrMediaFunctionEx;
class TMdrPlaylistItems;
class TMdrSongItem;
class TGlyphView;
class TMdrCatalogModel;
class TMdrFormPlacement;
class TMdrRecommendStrip;
class TMdrShellCommands;
class TMdrUsagePages;
class TMyMelvaneManager;
class TMdrMusicExportAlbumsHistory;
class TMdrZhangMenExpert;
class TBatchSongListMan;
class TMdrImportCommands;
class QImage;
class TUltraFormMagnet;
class TUltraFormState;
class TUltraPanel;
class TUltraRegIniFile;
class TUltraThread;
class TUltraTransButton;
class TWebContentPages;

// kavo's main window: the play panel at the top, the tool bar with the
// keyword box, the catalogue on the left and the module panel that holds
// one module window at a time (0 charts, 1 play centre, 2 media library).
// It owns the download centre and the hidden browser pages, keeps its
// placement in [MainFormState] of the options file, and lives in the tray.
// Other processes find it by its class name "TfmZa3DerIrav".
class TfmZa3DerIrav : public TUltraHookedForm<QMainWindow>
{
    Q_OBJECT

public:
    static constexpr const char *ClassName = "TfmZa3DerIrav";
    static constexpr int MinimumWidth = 700;
    static constexpr int MinimumHeight = 400;
    static constexpr int CatalogWidth = 140;
    static constexpr int CatalogMinimumWidth = 120;
    static constexpr int StartupIntervalMs = 1000;

    // arguments: the program's command line, the program itself first.
    explicit TfmZa3DerIrav(const QStringList &arguments, QWidget *parent = nullptr);
    ~TfmZa3DerIrav() override;

    TUltraTranslator Translator;

    // The play panel.
    TUltraPanel *pnlBackground;
    TUltraTransButton *btnPrev;
    TUltraTransButton *btnPlay;
    TUltraTransButton *btnPause;
    TUltraTransButton *btnNext;
    QLabel *lbSongTitle;
    QLabel *lbSongTime;
    QLabel *lbSongBPS;
    TGlyphView *gvPlayingFormat;
    QSlider *tbSongPos;
    QSlider *tbVolume;
    QToolButton *btnVolumeLock;
    QToolButton *btnSendSong;
    QToolButton *btnPlayRing;
    QToolButton *btnPlayOrder;
    // The tool bar.
    QWidget *pnlPlayToolbar;
    QComboBox *cbSearch;
    // The modules.
    QWidget *pnlModules;
    QSplitter *splCatalog;
    QTreeView *treeCatalog;
    QStackedWidget *fpModules;
    QWidget *fpQuickList;
    QWidget *pnlTrackInfo;
    QToolButton *btnGotoAdvise;
    // The status bar.
    QStatusBar *sbMain;
    QLabel *lbPrompt;
    QLabel *lbNotifyDownloadSpeed;
    QToolButton *btnSetSearchMimeType;
    QLabel *lbCount;
    QLabel *lbPlaylistCount;
    // Menus, actions, timers.
    QMenu *mmMain;
    QMenu *miLanguages;
    QAction *actStartAllDownload;
    QAction *actStopAllDownload;
    QAction *actDeleteSong;
    QAction *actOpenDownloadFolder;
    QAction *actShowOptions;
    QAction *actDownloadKeyword;
    QAction *actSwitchLyricShow;
    QAction *actGotoAdvise;
    QAction *actAbout;
    QTimer *tmStartup;
    // The tray menu, and what it and mmMain run.
    QMenu *pmTrayIcon;
    QMenu *miView;
    QAction *actQuit;
    QAction *actShowMainWindow;
    QAction *actVisitHomepage;
    QAction *actVisitSupport;
    QAction *actAskSupport;
    QAction *actVisitOnlineHelp;
    QAction *actGotoForum;
    QAction *actSwitchBillboardShow;
    QAction *actShowMiniPlayer;
    QAction *actResetMiniPlayerPos;
    QAction *actPlayNow;
    QAction *actPlayPause;
    QAction *actPlayPrev;
    QAction *actPlayNext;
    QAction *actRunWizard;
    QAction *actPlayPlaylistSongs;
    QAction *actCreateNewPlaylist;
    QAction *actAddSongsToMyPlaylist;
    QAction *actDeleteMyPlaylist;
    // In place of the skin's title-bar buttons: to the tray, and mmMain.
    QToolButton *btnTitleToTray;
    QToolButton *btnTitleMenu;
    // The catalogue's pictures, one per root that has its file.
    TUltraMaskedImageList ilCatalogList;

    TMdrCatalogModel *CatalogModel() const { return FCatalogModel; }
    TUltraRegIniFile *RegIniFile() const { return FRegIniFile; }
    TUltraFormState *FormState() const { return FFormState; }
    TMdrFormPlacement &Placement() const { return *FPlacement; }
    TUltraFormMagnet *FormMagnet() const { return FFormMagnet; }
    TWebContentPages *WebPages() const { return FWebPages; }
    TfmDownloadCenter *DownloadCenter() const;
    TfmPlayCenter *PlayCenter() const;
    TfmWebSongFunc *WebSongWindow() const;
    // The window's registered messages ("RendoPlayer_..." and the download
    // centre's delete message) arrive here.
    platform::MessageWindow &MessageWindow() const { return *FMessageWindow; }
    static platform::MessageId PlayMusicCenterPlaylistMessage();
    static platform::MessageId CallCmdLineProtocolUrlMessage();
    static platform::MessageId NotifyDownloadSpeedMessage();

    // -1 before the first SelectModule.
    int CurrentModule() const { return FCurrentModule; }
    // Started with "s": kept in the tray.
    bool SilentStart() const { return FSilentStart; }
    // The module window of 0, 1 or 2 (an empty page until it is built).
    QWidget *ModuleForm(int module) const;
    // Docks form as the module window of module in place of the one before.
    void SetModuleForm(int module, QWidget *form);
    QWidget *CurrentModuleForm() const;

    // The translated caption ("Rendo Player"), also the program's display
    // name, and the title: name, version and build, and the product's
    // sub-head.
    QString DisplayName() const;
    QString Title() const;
    void RefreshTitle();

    void EnsureDownloadCenter();
    // The scan for music on the computer that the play centre's "Scan
    // Computer" opens: made on first use, kept, its finds handed to the
    // now-playing list and the finished downloads.
    TfmScanComputer *ScanComputerWindow();
    void ShowScanComputer();
    // Makes the play centre once, hosts it as module 1 and binds it to the
    // download centre and the play buttons.
    void EnsurePlayCenter();
    // Makes the mini bar once (with the play centre) and binds it.
    void EnsureMiniPlayer();
    TfmMiniPlayCenter *MiniPlayer() const;
    // actShowMiniPlayer: the window to the tray, the bar shown.
    void ShowMiniPlayer();
    void ResetMiniPlayerPosition();
    void EnsureForms();
    // Makes the library module once (the library loads) and hosts it as
    // module 2.
    TfmVisualMusicManager *EnsureVisualMusicManager();
    TfmVisualMusicManager *VisualMusicManager() const;
    // "My Playlist": the "create" node, then the library's playlists.
    void FillPlaylistCatalog();
    // Songs dragged from source dropped at a point of the catalogue's
    // viewport: a playlist node takes them; elsewhere (but the library's
    // group nodes) the "create" node is edited and the new playlist takes
    // them. Sources: the play centre's list, the download centre's finished
    // list and the library window's view panel; false for any other.
    bool DropSongsOnCatalog(QObject *source, QPoint at);
    // actPlayPlaylistSongs: the focused "My Playlist" node's playlist
    // replaces the now-playing list and plays from its first song.
    void PlayFocusedPlaylist();
    // The library playlist of the focused "My Playlist" node, or null.
    TMdrPlaylistItems *FocusedPlaylist() const;
    // pmCatalogFunc: titled with the focused playlist; false (and not to be
    // shown) when no playlist node is focused.
    bool PrepareCatalogFunc();
    QMenu *pmCatalogFunc = nullptr;
    // actAddSongsToMyPlaylist after its file dialog: each existing file's
    // library song (new files are added, cached ones skipped) joins the
    // focused playlist; the number of songs added.
    int AddFilesToFocusedPlaylist(const QStringList &files);
    // The library's threads stopped and the library saved (once), when
    // the library module was made.
    // Told as every failed save is; the end says so.
    void ShutDownLibrary();
    bool FLibraryUnsavedAtEnd = false;
    bool FListsUnsavedAtEnd = false;
    // Logs how the end went and tells the user what it could not save; the
    // process's exit code.
    int ReportTheEnd();
    void ApplySettings();
    // CurrentModule := module; shows module 0, 1 or 2; 3 ("My Playlist")
    // keeps the module shown, any other value shows 1.
    void SelectModule(int module);
    void ShowModule(int module);
    // Acts on the focused catalogue node.
    void ApplyCatalogSelection();
    // The "Media Library" node's children: one per library view.
    void FillLibraryCatalog();
    // Hides the nodes of the views the library window hides.
    void ShowLibraryCatalogRows();
    // The library views' and the create node's titles in the active language.
    void TranslateCatalogChildren();
    void ShowLibraryGroup(int groupType);
    // The start-up timer's work.
    void RunStartup();

    // Saves the placement in the form state.
    bool SavePlacement();
    // Pauses playback and stops the downloads and the now-playing engine.
    void PauseAndStopAll();
    // The placement, the settings, the download centre's folder history and
    // lists, and the now-playing list with its song links. Each file is
    // written aside and renamed into place, so one that fails keeps its last
    // good copy. A failure is told once (again only after a save that
    // succeeded) and everything is saved again after RetrySaveMs. False when
    // something was not saved.
    bool SaveAll();
    // What SaveAll saves, without telling or retrying.
    bool SaveLists();
    // A list saved by itself after a change could not be: told as a failed
    // SaveAll is, and everything is saved again after RetrySaveMs.
    void SaveFailedMeanwhile();
    static constexpr int RetrySaveMs = TUltraSaveRetry::RetryMs;
    QTimer *tmRetrySave;
    // Shows the window from the tray, restored, raised and activated.
    void RestoreFromTray();
    // Into the notification area where there is one, else minimised: the
    // window is never lost.
    void MinimizeToTray();
    // What minimising to the tray does to the window.
    void HideToTray();
    // actQuit: asks when the settings say so, then ends the program.
    void QuitToSystem();
    // The ordered end: every modal window closed as cancelled, playback and
    // downloads stopped, everything saved once, the windows freed, then
    // OnEnded (the program ends the process there), or without it the event
    // loop left with the exit code: 0, or 1 when the library could not be
    // saved (the user is told). Runs once.
    void Shutdown();
    // The last step of the end, given the exit code; it does not return into
    // the event loops of the windows that were open, so nothing of theirs
    // runs after the end.
    std::function<void(int exitCode)> OnEnded;
    // Shutdown with its exceptions swallowed, unless it ran before.
    void ShutdownOnce();
    // A logout's commit request, which the session may yet cancel: what
    // SaveAll saves and the library, while the program goes on.
    void SaveForSession();
    bool ShutdownDone() const { return FShutdownDone; }

    // ---- the first run and the connection check
    static constexpr int FirstRunIntervalMs = 500;
    static constexpr int LoadRecommendIntervalMs = 30000;
    QTimer *tmFirstRun;
    QTimer *tmLoadRecommend;
    // Set by the first-use wizard: then the preset artist set is not opened.
    bool WizardRan = false;
    // The greeting of a first run ("FirstRun.txt" in the program folder),
    // then the preset artist set.
    void RunFirstRun();
    // Ends the running check, waiting for it, and starts a new one on a
    // thread of its own; nothing is probed without the maker's server.
    void RestartConnectivityCheck();
    // Told on this thread when a check has ended.
    std::function<void(bool Offline)> OnConnectivityChecked;

    // ---- the web pages: usage pages, the recommendation strip, the charts
    // The usage pages' timer (made with the window, started at once).
    QTimer *tmAddStat;
    TMdrUsagePages &UsagePages() const { return *FUsagePages; }
    TMdrRecommendStrip &RecommendStrip() const { return *FRecommendStrip; }
    // Module 0; nullptr once freed at the end.
    TfmBillboardViewer *BillboardViewer() const;
    // The strip of the maker's server, or offline its saved copy.
    void LoadRecommendStrip(bool Offline);

    // The keyword hand-off of every keyword source: the index of the
    // now-playing entry that stands for the keyword now, or -1 (also when
    // a song already known took its place).
    int AddSearchKeyword(const QString &Keyword, const QString &SubFolder, TMdrPlayItemRenameMode RenameMode,
                         bool Silent, TMdrKeywordActionType ActionType, bool DownloadNow);
    // Other starts, links, the command line and the requests to end saved.
    TMdrShellCommands &Commands() const { return *FCommands; }
    // The artist sets of the download folder.
    TMyMelvaneManager *MelvaneManager() const { return FMelvaneManager.get(); }
    // The play centre's imports of pages and set files, made with it.
    TMdrImportCommands &Imports();
    TMdrZhangMenExpert *ZhangMenExpert();
    TBatchSongListMan *SongListMan();
    TMdrMusicExportAlbumsHistory *AlbumsHistory();
    // A set's picture, saved in "MelvaneBkgnd/" of the program folder,
    // becomes the play panel's background with its fixed areas. An empty
    // picture changes nothing. Always false.
    bool SetPlayPanelBackgroundFromSet(const QString &BkgndName, const QImage &Bitmap, int FixLeft, int FixRight);
    // "Step by Step": the wizard's pages one after the other, then what
    // they chose is applied.
    void RunWizard();
    void ApplyWizard(const TMdrWizardChoices &Choices);
    // The wizard's pages, made on first use and kept.
    TfmFirstWizard *FirstWizard();
    TfmMelvaneWizard *MelvaneWizard();
    TfmDownloadPathWizard *DownloadPathWizard();
    TfmDownloadModeWizard *DownloadModeWizard();
    TfmEndWizard *EndWizard();

    void ShowAbout();
    // The options dialog, made once and kept; true when it was closed with
    // OK. The settings apply as soon as they are saved.
    bool ShowOptions();
    TfmOptions *Options() const;
    // Made with the window; checks for upgrades from the maker's server.
    TfmOnlineUpgradeCenter *UpgradeCenter() const;
    // A fresh web-song window (kind 0 ringtone, 1 send song) in place of
    // the one before.
    bool ShowWebSongPage(int kind, const QString &address);
    // The per-song web actions, made on first use.
    TMdrMediaFunctionEx *MediaFunctions();
    // A song's ring (kind 0) or send page through the web actions, shown in
    // a web-song window; the lyric search in the browser. Nothing opens
    // while the language's settings give no address.
    void OpenSongWebPage(int kind, const QString &songName);
    void SearchSongLyric(const QString &songName);

    // ---- notices, play panel and status bar
    QMenu *pmSetSearchMimeType = nullptr;
    // On the title, time and seek bar: the playing song's commands.
    QMenu *pmPlayPanel = nullptr;
    QMenu *miPlayPanelNextLink = nullptr;
    QAction *actSetSearchMime_All = nullptr;
    QAction *actSetSearchMime_Wma = nullptr;
    QAction *actSetSearchMime_Mp3 = nullptr;
    QTimer *tmHidePrompt = nullptr;
    static constexpr int HidePromptIntervalMs = 20000;

    void ShowPrompt(const QString &Text);
    void RefreshPlayPanel();
    void ShowReadyText();
    void ShowPlayPosition();
    // "position|length" of the time label; a position of 0 reads "00:00".
    static QString PlayTimeText(qint64 position, qint64 length);
    void ClearPlayPanel();
    // bytesPerSecond as "%.0fK/s" of kilobytes; empty when 0.
    void ShowDownloadSpeed(double bytesPerSecond);
    // What the downloads fetch together, in bytes per second.
    double TotalDownloadSpeed() const;
    void RefreshPlaylistCount();
    // The volume bar's value as a volume of the play core, read upside
    // down when the bar stands upright.
    int VolumeOfBar() const;
    void VolumeBarChanged();
    void VolumeLockClicked();
    // The lock's picture and hint: shut, or open.
    void ShowVolumeLock(bool locked);
    void SetSearchMimeType(TMdrUserSearchSongMimeType type);
    void RefreshSearchMimeType();
    // The play mode's caption followed by " >> ".
    void RefreshPlayOrder();
    bool SeekDragging() const { return FSeekDragging; }

    // What the module windows built later do when the catalogue is clicked:
    // the charts' home page, a library group, a library playlist, a new
    // playlist's name typed into the "create" node.
    std::function<void()> OnChartHome;
    std::function<void(int groupType)> OnLibraryGroupChosen;
    std::function<void(int playlist)> OnPlaylistChosen;
    std::function<void(const QString &name)> OnNewPlaylist;

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // pmCatalogFunc and the "My Playlist" actions, once the library is made.
    void CreateCatalogFunc();
    void BindPlaylistActions();
    // Root 3 expanded, the "create" node edited, the balloon of textKey.
    void StartNewPlaylistEdit(const QString &textKey);
    // The library songs of files: found, or added when new; files that do
    // not exist or lie in the caches folder are left out.
    QList<TMdrSongItem *> LibrarySongsOfFiles(const QStringList &files);
    void CreatePlayPanel();
    void CreateToolbar();
    void CreateModules();
    void CreateStatusBar();
    void CreateActions();
    void CreateMenus();
    void SetUpTray();
    void CreateTrayMenu();
    void BindTrayActions();
    void TranslateTray();
    void RefreshShowMainWindowCaption();
    // Opens the address of a language text of the resource form, when set.
    // The product's page of a text key; a command whose page is not
    // configured says so.
    void OpenTextPage(const char *key, const QString &command);
    // "No web site is configured for" the command, in the prompt, and in a
    // balloon while the window is hidden; the library module's commands say
    // it here too.
    void ShowSiteNotConfigured(const QString &command);
    void LoadCatalogImages();
    void RefreshCatalogRoots();
    // The catalogue's width that shows its fixed names whole: the roots, the
    // library's views and the create node that are shown (a playlist's name
    // may be cut).
    int CatalogTitlesWidth() const;
    // Before the window shows: the width it opens at, CatalogWidth or what
    // the names need; later only wider, when the names need it.
    void FitCatalogToTitles();
    void Translate();
    void ActivateLanguage(int index);
    void AfterCreate();
    void ListenForOtherStarts();
    void FocusRoot(int root);
    void InstallHandOff();
    void InstallPlayPanel();
    void BindPlayCenterNotices();
    void BindSongWebPages();
    // The play centre's list refreshed and saved for the commands.
    void BindCommandHooks();
    void TranslateHandOff();
    // A keyword already known settles the hand-off: true when it did.
    bool CheckExistSongs(const QString &Key, bool Silent, TMdrKeywordActionType ActionType, bool DownloadNow);
    void RefreshVolumeLock();
    void SetVolumeBar(int volume);
    void ShowSeekTime();
    void MirrorSearchBox();
    void CopySearchBoxBack();
    // PauseAndStopAll and SaveAll, once, when the program ends.
    void StopAndSaveOnce();
    // Before the end's saves: the play centre's downloads stopped and its
    // caches folder emptied, as the next start empties it anyway; on a full
    // disk the caches hold the room the saves need.
    void FreeCachesBeforeTheEnd();
    // A save failed: told once (FSaveRetry), by the tray's balloon while the
    // tray shows, else by a desktop notice (TellUser).
    void TellSaveFailed();
    std::unique_ptr<TUltraSaveRetry> FSaveRetry;
    void InstallFirstRun();
    void CreateBillboardViewer();
    void PlayWelcomeSong();
    void RecordFirstRunBackground();
    void TerminateConnectivityCheck();
    void FreeAtEnd(QWidget *form);
    void CreateUpgradeCenter();

    TMdrCatalogModel *FCatalogModel;
    TUltraRegIniFile *FRegIniFile;
    TUltraFormState *FFormState;
    std::unique_ptr<TMdrFormPlacement> FPlacement;
    TUltraFormMagnet *FFormMagnet = nullptr;
    TWebContentPages *FWebPages = nullptr;
    QPointer<TfmDownloadCenter> FDownloadCenter;
    QPointer<TfmPlayCenter> FPlayCenter;
    std::unique_ptr<TfmScanComputer> FScanComputer;
    QPointer<TfmMiniPlayCenter> FMiniPlayer;
    void FreeMiniPlayer();
    QPointer<TfmWebSongFunc> FWebSongWindow;
    TMdrMediaFunctionEx *FMediaFunctions = nullptr;
    int FWebSongKind = 0;
    QPointer<TfmBillboardViewer> FBillboardViewer;
    TMdrUsagePages *FUsagePages = nullptr;
    TMdrRecommendStrip *FRecommendStrip = nullptr;
    QPointer<TfmOptions> FOptions;
    QPointer<TfmOnlineUpgradeCenter> FUpgradeCenter;
    QPointer<TfmVisualMusicManager> FVisualMusicManager;
    std::unique_ptr<platform::MessageWindow> FMessageWindow;
    std::unique_ptr<TMdrShellCommands> FCommands;
    TUltraThread *FConnectivityThread = nullptr;
    std::vector<QPointer<QWidget>> FFreedAtEnd;
    std::unique_ptr<TMyMelvaneManager> FMelvaneManager;
    std::unique_ptr<TMdrImportCommands> FImports;
    std::unique_ptr<TfmFirstWizard> FFirstWizard;
    std::unique_ptr<TfmMelvaneWizard> FMelvaneWizard;
    std::unique_ptr<TfmDownloadPathWizard> FDownloadPathWizard;
    std::unique_ptr<TfmDownloadModeWizard> FDownloadModeWizard;
    std::unique_ptr<TfmEndWizard> FEndWizard;
    std::array<QWidget *, 3> FModuleForms{};
    int FCurrentModule = -1;
    bool FSilentStart = false;
    // Songs of the last drop waiting for the playlist the "create" node makes.
    QList<qint32> FDragSongIds;
    // Set once the catalogue exists: events may come before.
    QWidget *FCatalogViewport = nullptr;
    bool FStoppedAndSaved = false;
    bool FShutdownStarted = false;
    bool FShutdownDone = false;
    bool FSeekDragging = false;
    bool FMirroring = false;
    // Filters on widgets of the window; last, so they go before any
    // widget's own teardown sends them events.
    std::vector<std::unique_ptr<QObject>> FEventHooks;
};
