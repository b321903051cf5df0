#pragma once

#include "foundation/UltraTranslation.h"
#include "library/SongManager.h"
#include "libraryui/ViewImageList.h"

#include "platform/MessageWindow.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QTimer;
class QActionGroup;
class QLabel;
class QMenu;
class QScrollBar;
class QToolButton;
class TMdrArtistsBrowser;
class TMdrEmptyViewHint;
class TUltraColumnMenu;
class TUltraControl;
class TMdrMediaBrowserPlusShow;
class TMdrMediaFunctionEx;
class TMdrSongItem;
class TfmScanInfo;
class TfmScanWizard;

// The local-library window: the library shown by group type in the list
// view, a quick-seek bar of initials over it and the actions that switch
// between the views. It only asks the songs manager, which owns the
// library, and refreshes what it shows.
class TfmLocalManager : public QWidget
{
    Q_OBJECT

public:
    static constexpr int QuickSeekButtonCount = 27; // "0-9" and "A" .. "Z"
    static constexpr int GroupTypeCount = 7;

    // settingsFile holds the search history: read here, written when the
    // window goes; empty: the history lives only as long as the window.
    explicit TfmLocalManager(QWidget *parent = nullptr, const QString &settingsFile = QString());
    ~TfmLocalManager() override;

    // The loader's three steps, in this order.
    void CreateViews();
    void BindSongsManager(TMdrSongsManager *songs);
    void ShowInitialView();

    TMdrSongsManager *SongsManager() const { return FSongsManager; }
    TMdrMediaBrowserPlusShow *ListView() const { return FListView; }
    TMdrArtistsBrowser *ArtistsBrowser() const { return FArtistsBrowser; }
    TMdrMediaGroupType ShowType() const { return FShowType; }
    // The list view's show mode for a group type; -1 for the artists view.
    static int ShowModeOf(TMdrMediaGroupType type);

    // Switches the window to a group type: the artists browser for the
    // artists, the list view in its show mode for the others.
    void SetShowType(TMdrMediaGroupType type);
    // Selects and shows group index of the current view; negative: nothing.
    void SelectGroupItem(int index);
    QString GetGroupRootTitle(int type) const;
    // The views' root titles in group-type order and a view's catalogue
    // picture, as the window has them, for a catalogue made before it.
    static QStringList GroupRootTitles();
    static QImage CatalogImage(TMdrMediaGroupType type);
    QString QuickSeekTitle() const;

    // Lays out and repaints the current view, then the quick-seek buttons.
    void RelayoutView();
    // The quick-seek buttons, then the layout and paint of the view.
    void RefreshView();
    void FitCurrentView();
    // A wheel delta for the current view when the cursor is over it.
    bool HandleMouseWheel(int wheelDelta);
    // Appends the library songs of the selected rows not yet in list; true
    // when any was appended.
    bool CollectSelectedSongs(QList<TMdrSongItem *> *list) const;
    // Deletes the library's playlist index after asking; true when deleted.
    bool DeletePlaylist(int index);

    // The view pictures: ilBrowser in group-type order (the view actions'
    // icons), ilCatalog in the order the host's catalogue reads them.
    TMdrViewImageList ilCatalog;
    TMdrViewImageList ilBrowser;
    // The ilCatalog slot that holds a group type's picture.
    static int CatalogSlotOf(TMdrMediaGroupType type);

    // The action that shows a group type and the one that steps to the
    // next view.
    QAction *ViewAction(TMdrMediaGroupType type) const { return FViewActions[type]; }
    QAction *actExplorer = nullptr;
    // Opens the scan wizard (made on first use, kept while the window lives).
    QAction *actRescanMyComputer = nullptr;
    void RescanMyComputer();
    TfmScanWizard *ScanWizard() const { return FScanWizard.get(); }
    // Enter in the search box runs it; it does nothing yet and shows only
    // in the ChineseGB language.
    QAction *actOnlineSearch = nullptr;
    // The habit lists' own actions: each shows the my-habits view.
    QAction *actShowMyFavoriteSongs = nullptr;
    QAction *actShowRecentlyPlayedSongs = nullptr;
    QAction *actShowTopHitsSongs = nullptr;
    QAction *actShowTopHitsArtists = nullptr;
    // A line over a view that shows nothing, saying how to fill it: an empty
    // library links to the commands that add songs and scan the computer,
    // an empty playlists view names the command that makes a playlist. Only
    // once the host gives those commands (its own, as its menu has them);
    // hidden where the view has no room for it.
    void SetFillCommands(QAction *addSongs, QAction *scanComputer);
    QLabel *EmptyViewHint() const;
    QLabel *SeekTitle() const { return lbSeekTitle; }
    // The panel the views lie on: what drags from the library start from.
    QWidget *MediaBrowserPanel() const { return pnlMediaBrowser; }
    QToolButton *SeekButton(int index) const { return FSeekButtons[index]; }

    // Minimum times between two inserted-file notices and between two
    // throttled re-layouts (ms).
    static constexpr qint64 InsertFileInterval = 4000;
    static constexpr qint64 ViewRefreshInterval = 3000;
    // Minimum time between two scanned-folder texts (ms).
    static constexpr qint64 ScanPathInterval = 2000;
    // Milliseconds of a steady clock; the throttles read it.
    std::function<qint64()> Clock;
    QLabel *Prompt() const { return lbPrompt; }
    QLabel *SongCount() const { return lbSongCount; }
    // The popup that shows the file a scan just added: made by the insert
    // notice, closed ScanInfoHideDelay after it was last shown (the watch
    // runs every 500 ms while there is one), when the scan is done, and by
    // CloseScanInfo.
    static constexpr qint64 ScanInfoHideDelay = 5000;
    TfmScanInfo *ScanInfo() const;
    void ScanInfoAutoHideTick();
    void CloseScanInfo();
    // Throttled re-layout, then OnBrowserRefresh.
    void RefreshMediaBrowser();

    // Local search: a key other than Enter searches AutoSearchDelay after
    // the last key (AutoSearchTick polls the clock); Enter stores the text
    // in the history and searches nothing.
    static constexpr qint64 AutoSearchDelay = 1000;
    // A running search re-lays out the list every this many found rows;
    // its end re-lays it out and lights the quick-seek letters.
    static constexpr int SearchRepaintEvery = 6;
    QComboBox *SearchBox() const { return cbSearch; }
    void SearchKeyPressed(int key);
    void AutoSearchTick();
    void SearchLocalSongs();
    // Non-empty texts not yet in the history (case ignored) go to its end.
    void AddSearchHistory(const QString &text);
    QStringList SearchHistory() const;
    // [LocalSearchHistories] of a settings file: Count and Item<n>.
    void LoadSearchHistory(const QString &iniPath);
    void SaveSearchHistory(const QString &iniPath) const;

    // ---- commands (LocalManagerCommands.cpp)
    // An action of the window by its name; nullptr when none.
    QAction *Action(const QString &name) const;
    QMenu *ListBrowserMenu() const { return pmListBrowser; }
    QMenu *ListCatalogMenu() const { return pmListCatalog; }
    QMenu *SongMenu() const { return pmSong; }
    QMenu *ArtistsMenu() const { return pmArtists; }
    QMenu *AlbumsMenu() const { return pmAlbums; }
    QMenu *RatingMenu() const { return pmRating; }
    QMenu *FunctionsMenu() const { return pmFunctions; }
    // The list view's menu for its selection, with its rules run; nullptr
    // in the artists view.
    QMenu *PrepareListPopup();
    void ApplyListBrowserRules();
    void ApplyListCatalogRules();
    void ApplySongMenuRules();
    // The group the catalog commands act on: the browser's selected artist
    // in the artists view, 0 in the search view, else the list's current
    // group; -1 for none.
    int CurrentGroupIndex() const;
    // Selection count, the i-th selected song (nullptr for a row that is no
    // song), the focused and the selected song of the current view.
    int SelectionCount() const;
    TMdrSongItem *SelectedSongAt(int i) const;
    // The songs of the selection in its order, rows that are no song left
    // out: taken before a command changes the library.
    QList<TMdrSongItem *> SelectedSongs() const;
    TMdrSongItem *FocusedSong() const;
    TMdrSongItem *SelectedSong() const;
    // The rating of the rating menus (0 .. 5) on every selected song.
    void RateSelectedSongs(int stars);

    // Fired after every refresh the songs manager asked for.
    std::function<void(TfmLocalManager *sender)> OnBrowserRefresh;
    // A command whose web site is not configured, by its caption: the host
    // says so where it says it for its own commands. Without a host the
    // window says it in a tray balloon.
    std::function<void(TfmLocalManager *sender, const QString &command)> OnSiteNotConfigured;

    // The initial a group title is sorted under for quick seek: the pinyin
    // initial of a leading Chinese character, else the first character
    // upper-cased (a..z only); a null char for an empty title.
    static QChar InitialOf(const QString &title);
    // The button an initial lights: 1 .. 26 for letters (above "Z" is
    // "Z"), 0 for anything else.
    static int ButtonOfInitial(QChar initial);
    void RefreshQuickSeekButtons();
    // Whether a group's initial is listed under a letter ("0" for the
    // "0-9" button).
    static bool InitialMatches(QChar initial, QChar letter);
    // Fills the quick-seek menu with the groups listed under letter, a new
    // column after columnLength items, each further column one item
    // longer; the number of items.
    int FillQuickSeekMenu(QChar letter, int columnLength);
    // The entries a quick-seek menu column holds between a popup point and
    // the screen's bottom: 10 .. 20.
    int QuickSeekColumnLength(int popupY) const;
    TUltraColumnMenu *QuickSeekMenu() const { return pmQuickSeek; }
    // One item per group type (one hidden with its view action), the
    // my-habits item with one sub-item per list; built by ShowInitialView
    // and dropped down by the tool bar's library button.
    QMenu *CatalogListMenu() const { return pmCatalogList; }
    // The hover watch (every 500 ms): a cursor that comes to rest on a
    // letter button clicks it once; leaving the bar arms it again.
    void QuickSeekHoverTick(QPoint globalCursor, bool applicationActive);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateActions();
    // ---- commands
    QAction *NewCommand(const char *name, const QString &caption, void (TfmLocalManager::*handler)());
    void CreateCommands();
    void CreateCommandMenus();
    // The commands' captions and the rating menus in the active language.
    void TranslateCommands();
    void FillRatingMenu(QMenu *menu);
    void BindBrowserCommands();
    // The artist menu at the cursor, when an artist is selected.
    void PopupArtistMenu();
    // The properties command works only once the program gave its window.
    void EnablePropertiesCommand();
    bool IsGroupRow(int i) const;
    bool IsChildRow(int i) const;
    // The entry of a my-habits list behind selected row i; nullptr else.
    TUltraLinkObject *HabitsEntryAt(int i) const;
    TUltraLinkObject *HabitsListOfRow(int i) const;
    bool Confirm(const QString &text) const;
    bool AskText(const QString &prompt, QString &value) const;
    // Tells the user why a command could not do what was asked.
    void Tell(const QString &text) const;
    QString LibraryPrompt(const char *key) const;
    QString AskPlaylistName(const QString &defaultName) const;
    void Notify();
    void Play(int index);
    void ClearFirst();
    int AddSelectedRows();
    int AddSelectedTopHitsArtists();
    void DeleteSongsById(const QList<qint32> &ids);
    void DoDelSong();
    void DoDeleteMyFavoriteSongs();
    void DoDeleteCatalogItem();
    void DoRenameBrowserItem();
    void DoRenameSong();
    void DoRenameCatalogItem();
    void DoRenameArtist();
    void DoRenameAlbum();
    void DoDelArtist();
    void DoDelAlbum();
    void DoImportDirectory();
    void DoImportLocalSongFile();
    void DoSearchSongRing();
    // The per-row buttons and the list view's double click, for one song.
    void PlayRowSong(TMdrSongItem *song);
    void SearchLyricOf(TMdrSongItem *song);
    void OpenRingPageOf(TMdrSongItem *song);
    TMdrMediaFunctionEx *WebFunctions() const;
    void DoChangeAlbumPic();
    void DoPlaySongs();
    void DoAddSongToPL();
    void DoPlaySongListsSelectedItems();
    void DoAddSongListsSelectedToNowPlayings();
    void DoPlayListCatalog();
    void DoAddListCatalogToNowPlayings();
    void DoPlaySearchAll();
    void DoPlayAlbum();
    void DoAddAlbumToPL();
    void DoPlayArtist();
    void DoAddArtistToPL();
    void DoPlayAllArtists();
    void DoPlayCurrentSong();
    void DoPlayTopHitsArtistItem();
    void DoAddTopHitsArtistToNowPlaying();
    void DoSaveSongsAsNewPlaylist();
    void DoSaveCatalogItemAsNewPlaylist();
    void DoAddSongsToMyFavoriteSongs();
    void DoLocSong();
    void DoLocateFolder();
    void DoShowSongProperties();
    void DoShowItemProperties();
    void DoImportFiles();
    void DoAddNowToPlaylists();
    void LoadImageLists();
    void BindNotices();
    void InsertedFile(qint32 songId);
    void FolderEntered(const QString &folder);
    void ShowOnlineSearchForLanguage();
    void ScanDone();
    // Posts a message to the window's own queue (from any thread).
    void PostToSelf(platform::MessageId id, qintptr wParam = 0);
    void CreateQuickSeekBar();
    void BuildCatalogListMenu();
    void ShowViewOfAction(TMdrMediaGroupType type);
    // SetShowType with the songs manager's threads held while it runs.
    void SetShowTypeHeld(TMdrMediaGroupType type);
    void QuickSeekClicked(int button);
    TUltraLinkObject *ShowGroup() const;
    // The artists browser or the list view, whichever the type shows.
    TUltraControl *CurrentView() const;
    void RelayoutCurrentView();
    // The hint's text for the view shown now; empty when it says nothing.
    QString EmptyHintText() const;
    void UpdateEmptyHint();
    int GroupCount() const;
    QString GroupTitle(int index) const;

    TUltraTranslator Translator;
    TMdrSongsManager *FSongsManager = nullptr;
    TMdrMediaGroupType FShowType = lstSearch;
    // The habits list "My Habits" opens at: the one last chosen by name.
    int FHabitsListIndex = 0;
    TMdrMediaBrowserPlusShow *FListView = nullptr;
    TMdrArtistsBrowser *FArtistsBrowser = nullptr;
    QWidget *pnlQuickSeekBar = nullptr;
    QLabel *lbSeekTitle = nullptr;
    QWidget *pnlMediaBrowser = nullptr;
    QScrollBar *sbMediaBrowser = nullptr;
    QActionGroup *FViewGroup = nullptr;
    TUltraColumnMenu *pmQuickSeek = nullptr;
    QMenu *pmCatalogList = nullptr;
    QMenu *pmListBrowser = nullptr;
    QMenu *pmListCatalog = nullptr;
    QMenu *pmSong = nullptr;
    QMenu *pmArtists = nullptr;
    QMenu *pmAlbums = nullptr;
    QMenu *pmRating = nullptr;
    QMenu *pmFunctions = nullptr;
    QMenu *siBrowserRating = nullptr;
    QMenu *siSongRating = nullptr;
    QTimer *tmAutoQuickSeek = nullptr;
    bool FHoverClicked = false;
    QLabel *lbPrompt = nullptr;
    QComboBox *cbSearch = nullptr;
    QTimer *tmAutoSearchLocalSongs = nullptr;
    bool FSearchPending = false;
    int FSearchProgress = 0;
    qint64 FLastSearchKey = 0;
    QLabel *lbSongCount = nullptr;
    TMdrEmptyViewHint *lbEmptyHint = nullptr;
    platform::MessageWindow FMessages;
    platform::MessageId FDeferredRefreshMessage = 0;
    platform::MessageId FInsertFileMessage = 0;
    platform::MessageId FScanDoneMessage = 0;
    platform::MessageId FScanPathMessage = 0;
    // The artists browser's "> Action": the artist menu, once the press
    // that chose the artist is over.
    platform::MessageId FArtistPopupMessage = 0;
    // Written by the scan thread only; -1: no folder text yet.
    std::atomic<qint64> FLastScanPath{-1};
    QString FSettingsFile;
    QPointer<TfmScanInfo> FScanInfo;
    std::unique_ptr<TfmScanWizard> FScanWizard;
    QTimer *tmScanInfoAutoHide = nullptr;
    qint64 FScanInfoShown = 0;
    qint64 FLastInsertPost = 0;
    bool FInsertPosted = false;
    qint64 FLastViewRefresh = 0;
    bool FViewRefreshed = false;
    std::array<QAction *, GroupTypeCount> FViewActions{};
    std::array<QToolButton *, QuickSeekButtonCount> FSeekButtons{};
};
