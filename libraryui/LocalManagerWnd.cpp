/*
 * Builds the music library's window and connects it to a songs manager. CreateViews makes two
 * views over one panel, a list with several show modes and an artists browser, and
 * BindSongsManager then gives both their data. FShowType says which view and group set are shown;
 * SetShowType changes it, and the layout, the empty hint, the quick-seek letters and the titles
 * are worked out from it. Notices of song, album and artist changes, of inserted files and of
 * scans are posted through FMessages and handled later, while search notices act directly. Timers
 * drive the delayed search, the hiding of the scan popup and the hover over the letter bar.
 */
#include "libraryui/LocalManagerWnd.h"

#include "controls/GlobalResource.h"
#include "controls/UltraColumnMenu.h"
#include "controls/UltraGraphicUtils.h"
#include "controls/UltraListShowSelection.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraSysUtils.h"
#include "library/FileItems.h"
#include "library/FileScanner.h"
#include "library/LocalManager.h"
#include "library/MediaGroups.h"
#include "library/MediaItemObject.h"
#include "library/MediaManager.h"
#include "library/MyHabits.h"
#include "library/SongItems.h"
#include "library/SongSearchModule.h"
#include "library/SongSelectCenter.h"
#include "libraryui/ArtistsBrowser.h"
#include "libraryui/EmptyViewHint.h"
#include "libraryui/MediaBrowserPlusShow.h"
#include "libraryui/MediaShowRenderers.h"
#include "libraryui/MediaShowResources.h"
#include "libraryui/ScanInfoWnd.h"
#include "libraryui/ScanWizardWnd.h"
#include "platform/IniFile.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// One row per group type, found by using the type's number as the index, so rows must keep the
// order of the enumeration. Name is also part of an image file name and of the quick-seek text
// key, so changing it means changing both of those too.
struct TGroupTypeKeys
{
    const char *Name; // the key suffix of the type's texts
    // Becomes the object name of the view's QAction.
    const char *Action;
    const char *Caption;
    // Must match a key in RootTitleTexts, where the type's title is looked up.
    const char *RootKey;
};

// In group-type order.
constexpr std::array<TGroupTypeKeys, TfmLocalManager::GroupTypeCount> GroupTypes{{
    {"CombineAlbums", "actShowCombineAlbumsTree", "Albums", "CombineAlbumsRootTitle"},
    {"Folders", "actShowMyFoldersTree", "Folders", "MyFoldersRootTitle"},
    {"Artists", "actShowMyArtistsTree", "Artists", "MyArtistsRootTitle"},
    {"Genres", "actShowGenresTree", "Genres", "GenresRootTitle"},
    {"Playlists", "actShowMyPlaylistsTree", "Playlists", "PlaylistsRootTitle"},
    {"MyHabits", "actShowMyHabitsTree", "My Habits", "MyHabitsRootTitle"},
    {"Search", "actShowSearchResultTree", "Search History", "SearchRootTitle"},
}};

// The files of ilCatalog, in its own order.
constexpr std::array<TMdrMediaGroupType, TfmLocalManager::GroupTypeCount> CatalogOrder{
    lstFolders, lstArtists, lstCombineAlbums, lstGenres, lstPlaylists, lstMyHabits, lstSearch};

// The file name comes from the row's Name, so the Folders row gives ilCatalog_Folders.bmp. The
// type is used as an index unchecked and must be in range.
QString viewImageFile(TMdrMediaGroupType type)
{
    return QStringLiteral("ilCatalog_%1.bmp").arg(QLatin1String(GroupTypes[type].Name));
}

// Shared by the window's translator and the temporary one in GroupRootTitles, so both look up
// their texts under the same name.
const char *const TranslatorName = "fmLocalManager";

// Kept apart from the constructor's other texts because GroupRootTitles needs these titles without
// a window.
constexpr TUltraFormText RootTitleTexts[] = {
    {"CombineAlbumsRootTitle", "Albums", "专辑"},      {"MyFoldersRootTitle", "Folders", "文件夹"},
    {"MyArtistsRootTitle", "Artists", "歌手"},         {"GenresRootTitle", "Genres", "流派"},
    {"PlaylistsRootTitle", "Playlists", "播放列表"},   {"MyHabitsRootTitle", "Listening History", "收听历史"},
    {"SearchRootTitle", "Search Results", "搜索结果"},
};

void addRootTitleTexts(TUltraTranslator &translator)
{
    for (const TUltraFormText &text : RootTitleTexts)
        translator.AddTexts({text});
}

} // namespace

// Builds everything except the two views, which CreateViews adds later. Until then FListView is
// null, and the methods that switch or lay out views test for that and return.
TfmLocalManager::TfmLocalManager(QWidget *parent, const QString &settingsFile)
    : QWidget(parent)
    , Translator(QLatin1String(TranslatorName), GlobalLangDispatcher())
    , FSettingsFile(settingsFile)
{
    setObjectName(QStringLiteral("fmLocalManager"));
    Translator.AddTexts({
        {"QuickSeekTitle_CombineAlbums", "Select Album:", "选择专辑:"},
        {"QuickSeekTitle_Folders", "Select Folder:", "选择文件夹:"},
        {"QuickSeekTitle_Artists", "Select Artist:", "选择歌手:"},
        {"QuickSeekTitle_Genres", "Select Genres:", "选择流派:"},
        {"QuickSeekTitle_Playlists", "Select Playlist:", "选择播放列表:"},
        {"QuickSeekTitle_MyHabits", "Select MyHabits:", "选择我的习惯:"},
        {"QuickSeekTitle_Search", "Select Search:", "选择搜索:"},
        {"PromptScanLocalPath", "Scanning path: %s", "正在扫描路径: %s"},
        {"PromptInsertLocalFile", "Scanning file: %s", "正在扫描文件: %s"},
        {"PromptUnnamedFiles",
         "%d music files were not added: their names are not valid in the file system's encoding. The log names "
         "them.",
         "有 %d 个音乐文件未能添加：其文件名不符合文件系统的编码。日志中列出了这些文件。"},
        {"PromptScanDone", "Scan all musics done.\r\nYou can enjoy musics now!",
         "扫描全部音乐完成。\r\n现在可以欣赏音乐了!"},
        {"EmptyHint_NoSongs", "This library holds no songs yet (each program keeps a library of its own): %1, or %2.",
         "此媒体库中还没有歌曲（每个程序各有自己的媒体库）：%1，或%2。"},
        {"EmptyHint_NoPlaylists", "No playlists yet: select songs in another view and choose \"%1\" from their menu.",
         "还没有播放列表：请在其他视图中选择歌曲，再从其菜单中选择“%1”。"},
    });
    addRootTitleTexts(Translator);
    // The actions come first because LoadImageLists sets icons on them. CreateActions also
    // installs a language handler that uses lbSeekTitle and lbEmptyHint, both made further down,
    // so the language must not change before the constructor has passed them.
    CreateActions();
    CreateCommands();
    LoadImageLists();
    pmQuickSeek = new TUltraColumnMenu(this);
    pmQuickSeek->setObjectName(QStringLiteral("pmQuickSeek"));
    pmCatalogList = new QMenu(this);
    pmCatalogList->setObjectName(QStringLiteral("pmCatalogList"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    pnlQuickSeekBar = new QWidget(this);
    pnlQuickSeekBar->setObjectName(QStringLiteral("pnlQuickSeekBar"));
    pnlQuickSeekBar->setFixedHeight(18);
    layout->addWidget(pnlQuickSeekBar);
    auto *work = new QHBoxLayout;
    work->setContentsMargins(0, 0, 0, 0);
    work->setSpacing(0);
    pnlMediaBrowser = new QWidget(this);
    pnlMediaBrowser->setObjectName(QStringLiteral("pnlMediaBrowser"));
    sbMediaBrowser = new QScrollBar(Qt::Vertical, this);
    sbMediaBrowser->setObjectName(QStringLiteral("sbMediaBrowser"));
    work->addWidget(pnlMediaBrowser, 1);
    work->addWidget(sbMediaBrowser);
    layout->addLayout(work, 1);
    lbEmptyHint = new TMdrEmptyViewHint(pnlMediaBrowser);
    // The views are in no layout, so the panel's resize events are watched here to let
    // FitCurrentView size them by hand.
    pnlMediaBrowser->installEventFilter(this);
    CreateQuickSeekBar();
    // The status line stays hidden; its labels still carry the texts.
    auto *status = new QWidget(this);
    status->setObjectName(QStringLiteral("pnlStatusBar"));
    status->setVisible(false);
    lbPrompt = new QLabel(status);
    lbPrompt->setObjectName(QStringLiteral("lbPrompt"));
    lbSongCount = new QLabel(status);
    lbSongCount->setObjectName(QStringLiteral("lbSongCount"));
    layout->addWidget(status);
    // The tool bar with the search box stays hidden as well.
    auto *toolbar = new QWidget(this);
    toolbar->setObjectName(QStringLiteral("pnlToolbar"));
    toolbar->setVisible(false);
    auto *toolbarLayout = new QHBoxLayout(toolbar);
    toolbarLayout->setContentsMargins(2, 0, 2, 0);
    auto *btnSelectLibraries = new QToolButton(toolbar);
    btnSelectLibraries->setObjectName(QStringLiteral("btnSelectLibraries"));
    btnSelectLibraries->setText(QStringLiteral("媒体库>"));
    QFont boldButton = btnSelectLibraries->font();
    boldButton.setBold(true);
    btnSelectLibraries->setFont(boldButton);
    // The menu opens directly under the button; its entries come from BuildCatalogListMenu, which
    // ShowInitialView calls.
    connect(btnSelectLibraries, &QToolButton::clicked, this, [this, btnSelectLibraries] {
        pmCatalogList->popup(btnSelectLibraries->mapToGlobal(QPoint(0, btnSelectLibraries->height())));
    });
    toolbarLayout->addWidget(btnSelectLibraries);
    toolbarLayout->addStretch(1);
    cbSearch = new QComboBox(toolbar);
    toolbarLayout->addWidget(cbSearch);
    auto *btnFunctions = new QToolButton(toolbar);
    btnFunctions->setObjectName(QStringLiteral("btnFunctions"));
    btnFunctions->setFixedSize(16, 16);
    connect(btnFunctions, &QToolButton::clicked, this, [this, btnFunctions] {
        if (pmFunctions)
            pmFunctions->popup(btnFunctions->mapToGlobal(QPoint(0, btnFunctions->height())));
    });
    toolbarLayout->addWidget(btnFunctions);
    cbSearch->setObjectName(QStringLiteral("cbSearch"));
    cbSearch->setEditable(true);
    // An editable combo box completes typed text by default. Without this, the delayed search
    // could run on a completed text instead of the one typed.
    cbSearch->setCompleter(nullptr);
    // The history takes entries by its own rule, never by the box's.
    cbSearch->setInsertPolicy(QComboBox::NoInsert);
    // The line edit exists only once the box is editable, so the filter has to come after
    // setEditable. It reports keys and loss of focus to eventFilter.
    cbSearch->lineEdit()->installEventFilter(this);
    if (!FSettingsFile.isEmpty())
        LoadSearchHistory(FSettingsFile);
    // Inserted at index 0 so that the tool bar stands above the quick-seek bar, although it is
    // created last.
    layout->insertWidget(0, toolbar);
    // Not started here: SearchKeyPressed starts it. The 100 ms is only how often the wait is
    // checked; AutoSearchDelay sets how long the wait lasts.
    tmAutoSearchLocalSongs = new QTimer(this);
    tmAutoSearchLocalSongs->setInterval(100);
    connect(tmAutoSearchLocalSongs, &QTimer::timeout, this, &TfmLocalManager::AutoSearchTick);
    tmScanInfoAutoHide = new QTimer(this);
    tmScanInfoAutoHide->setInterval(500);
    connect(tmScanInfoAutoHide, &QTimer::timeout, this, &TfmLocalManager::ScanInfoAutoHideTick);
    // Hovering is polled twice a second rather than taken from mouse events. The cursor position
    // and the application state are passed in, so QuickSeekHoverTick does not read them itself.
    tmAutoQuickSeek = new QTimer(this);
    tmAutoQuickSeek->setInterval(500);
    connect(tmAutoQuickSeek, &QTimer::timeout, this, [this] {
        QuickSeekHoverTick(QCursor::pos(), QGuiApplication::applicationState() == Qt::ApplicationActive);
    });
    tmAutoQuickSeek->start();
    // The activated signal comes from a choice by the user and not from addItem, so filling the
    // history starts no search. A chosen entry is searched at once, without the typing delay.
    connect(cbSearch, &QComboBox::activated, this, [this] { SearchLocalSongs(); });

    // Milliseconds since the first call, from one timer shared by the whole program. It does not
    // follow changes of the system time, so the differences used for throttling and delays stay
    // meaningful. The scan popup is given the same clock.
    Clock = [] {
        static const QElapsedTimer started = [] {
            QElapsedTimer timer;
            timer.start();
            return timer;
        }();
        return started.elapsed();
    };
    // The ids must be registered before the handlers below are set, since each handler is stored
    // under its id.
    FDeferredRefreshMessage = platform::registerMessage(u"LocalMan_DeferredRefresh");
    FInsertFileMessage = platform::registerMessage(u"LocalMan_InsertLocalFile");
    FScanDoneMessage = platform::registerMessage(u"LocalMan_ScanDone");
    FScanPathMessage = platform::registerMessage(u"LocalMan_ScanPath");
    FArtistPopupMessage = platform::registerMessage(u"LocalMan_ArtistPopup");
    FMessages.setHandler(FScanPathMessage, [this](const platform::Message &message) {
        // The cast throws if the message holds anything but a QString, so whoever posts
        // FScanPathMessage must put the folder into data as a QString.
        FolderEntered(std::any_cast<QString>(message.data));
        return 0;
    });
    FMessages.setHandler(FDeferredRefreshMessage, [this](const platform::Message &) {
        RefreshView();
        return 0;
    });
    // The song's id travels in wParam; InsertedFile looks the song up again when the message
    // arrives.
    FMessages.setHandler(FInsertFileMessage, [this](const platform::Message &message) {
        InsertedFile(qint32(message.wParam));
        return 0;
    });
    FMessages.setHandler(FScanDoneMessage, [this](const platform::Message &) {
        ScanDone();
        return 0;
    });
    FMessages.setHandler(FArtistPopupMessage, [this](const platform::Message &) {
        PopupArtistMenu();
        return 0;
    });
}

// The child widgets are still alive in this body, as QWidget deletes them afterwards. That is why
// the search history can still be read from cbSearch at the end.
TfmLocalManager::~TfmLocalManager()
{
    // The popup has no owner: it goes with the window, at once.
    tmScanInfoAutoHide->stop();
    delete FScanInfo.data();
    FScanWizard.reset();
    // The scan and search callbacks cleared here hold a pointer to this window, and the manager
    // that owns the callbacks is not owned by the window.
    if (FSongsManager) {
        if (TMdrLocalManager *local = FSongsManager->LocalMan()) {
            local->OnScanDone = nullptr;
            local->ScanFrame()->OnFolder = nullptr;
        }
        if (TMdrSongSearcher *searcher = FSongsManager->LocalSongSearcher()) {
            searcher->OnFoundItem = nullptr;
            searcher->OnSearchDone = nullptr;
        }
    }
    // With no settings file given, the history lasts only as long as the window.
    if (!FSettingsFile.isEmpty())
        SaveSearchHistory(FSettingsFile);
}

// Creates the view, habit, explorer and rescan actions with fixed object names and adds them to
// the window. The view actions are stored by type number, so FViewActions[FShowType] is the action
// of the shown view.
void TfmLocalManager::CreateActions()
{
    FViewGroup = new QActionGroup(this);
    // Checking one view action unchecks the others, so SetShowType needs to check just the new
    // one.
    FViewGroup->setExclusive(true);
    for (int type = 0; type < GroupTypeCount; ++type) {
        auto *action = new QAction(QString::fromUtf8(GroupTypes[type].Caption), this);
        action->setObjectName(QString::fromLatin1(GroupTypes[type].Action));
        action->setCheckable(true);
        FViewGroup->addAction(action);
        addAction(action);
        // Connected to triggered, not toggled: setChecked emits only toggled, so SetShowType can
        // check an action without starting another switch.
        connect(action, &QAction::triggered, this, [this, type] { ShowViewOfAction(TMdrMediaGroupType(type)); });
        FViewActions[type] = action;
    }
    actOnlineSearch = new QAction(QStringLiteral("Online Search"), this);
    actOnlineSearch->setObjectName(QStringLiteral("actOnlineSearch"));
    addAction(actOnlineSearch);
    ShowOnlineSearchForLanguage();
    // Runs on each change of language and renews the texts this window set itself. The hint is
    // rebuilt as well because its sentence comes from the translator.
    Translator.OnChangeLanguage = [this](TUltraTranslator *) {
        ShowOnlineSearchForLanguage();
        TranslateCommands();
        lbSeekTitle->setText(QuickSeekTitle());
        UpdateEmptyHint();
    };
    // Holds the addresses of the member pointers, so the loop can create each action and store it
    // in its own field. The object name is the caption without spaces: "Top Hits Songs" gives
    // actShowTopHitsSongs.
    const std::pair<QAction **, const char *> habitActions[] = {
        {&actShowMyFavoriteSongs, "My Favorite Songs"},
        {&actShowRecentlyPlayedSongs, "Recently Played Songs"},
        {&actShowTopHitsSongs, "Top Hits Songs"},
        {&actShowTopHitsArtists, "Top Hits Artists"},
    };
    for (const auto &[field, caption] : habitActions) {
        *field = new QAction(QString::fromLatin1(caption), this);
        (*field)->setObjectName(QStringLiteral("actShow") + QString::fromLatin1(caption).remove(u' '));
        addAction(*field);
        connect(*field, &QAction::triggered, this, [this] { SetShowTypeHeld(lstMyHabits); });
    }
    actExplorer = new QAction(QStringLiteral("Browser"), this);
    actExplorer->setObjectName(QStringLiteral("actExplorer"));
    addAction(actExplorer);
    // Steps to the next view in type order and wraps round: from type 6, the search, (6 + 1) % 7
    // gives 0, the albums. Going through trigger makes it behave like a choice of that view's own
    // action.
    connect(actExplorer, &QAction::triggered, this,
            [this] { FViewActions[(FShowType + 1) % GroupTypeCount]->trigger(); });
    actRescanMyComputer = new QAction(QStringLiteral("Rescan Computer"), this);
    actRescanMyComputer->setObjectName(QStringLiteral("actRescanMyComputer"));
    addAction(actRescanMyComputer);
    connect(actRescanMyComputer, &QAction::triggered, this, &TfmLocalManager::RescanMyComputer);
}

// The wizard is created on first use and kept for later scans. It gets the manager on every run,
// because BindSongsManager may have set another one since.
void TfmLocalManager::RescanMyComputer()
{
    if (!FScanWizard)
        FScanWizard = std::make_unique<TfmScanWizard>();
    FScanWizard->SetSongsManager(FSongsManager);
    FScanWizard->Execute(0);
    // Files the folder scan found and could not add are told, as a count.
    if (const qsizetype unnamed = FScanWizard->UnnamedFiles().size(); unnamed > 0)
        if (TfmGlobalResource *resource = GlobalResource())
            resource->ShowTrayBalloon(ProgramDisplayName(),
                                      Translator.GetText(QStringLiteral("PromptUnnamedFiles"))
                                          .replace(QLatin1String("%d"), QString::number(unnamed)),
                                      10, 2);
}

// Loads the same files into two lists with different orders. ilCatalog follows CatalogOrder and
// needs CatalogSlotOf to find a type's place, while ilBrowser is indexed by the type itself. A
// type whose image is null keeps its action without an icon.
void TfmLocalManager::LoadImageLists()
{
    QStringList catalog;
    for (TMdrMediaGroupType type : CatalogOrder)
        catalog.append(viewImageFile(type));
    ilCatalog.Load(catalog);
    QStringList browser;
    for (int type = 0; type < GroupTypeCount; ++type)
        browser.append(viewImageFile(TMdrMediaGroupType(type)));
    ilBrowser.Load(browser);
    for (int type = 0; type < GroupTypeCount; ++type)
        if (const QImage image = ilBrowser.Image(type); !image.isNull())
            FViewActions[type]->setIcon(QIcon(QPixmap::fromImage(image)));
}

// Turns a type into its index in ilCatalog: folders give 0 and combined albums give 2. A type that
// CatalogOrder does not hold gives -1, which callers must test before using it as an index.
int TfmLocalManager::CatalogSlotOf(TMdrMediaGroupType type)
{
    const auto at = std::find(CatalogOrder.begin(), CatalogOrder.end(), type);
    return at == CatalogOrder.end() ? -1 : int(at - CatalogOrder.begin());
}

// Shown only while the active language is ChineseGB, compared without regard to case. Without a
// language dispatcher the action is hidden.
void TfmLocalManager::ShowOnlineSearchForLanguage()
{
    const TUltraLangDispatcher *languages = Translator.Dispatcher();
    actOnlineSearch->setVisible(
        languages && languages->ActiveLanguageName().compare(QLatin1String("ChineseGB"), Qt::CaseInsensitive) == 0);
}

// Button 0 stands for digits and button n for the letter with code 64 + n, so 1 is A (65) and 26
// is Z (90). QuickSeekClicked and ButtonOfInitial use the same numbering.
void TfmLocalManager::CreateQuickSeekBar()
{
    auto *bar = new QHBoxLayout(pnlQuickSeekBar);
    bar->setContentsMargins(2, 0, 2, 0);
    bar->setSpacing(0);
    lbSeekTitle = new QLabel(pnlQuickSeekBar);
    lbSeekTitle->setObjectName(QStringLiteral("lbSeekTitle"));
    QFont bold = lbSeekTitle->font();
    bold.setBold(true);
    lbSeekTitle->setFont(bold);
    bar->addWidget(lbSeekTitle);
    for (int n = 0; n < QuickSeekButtonCount; ++n) {
        auto *button = new QToolButton(pnlQuickSeekBar);
        button->setAutoRaise(true);
        button->setText(n == 0 ? QStringLiteral("0-9") : QString(QChar(64 + n)));
        // Narrow as the letters, never narrower than the text it carries.
        button->setFixedWidth(std::max(n == 0 ? 22 : 16, button->fontMetrics().horizontalAdvance(button->text()) + 6));
        button->setProperty("Tag", n);
        // A button stays disabled until RefreshQuickSeekButtons finds a group for it.
        button->setEnabled(false);
        connect(button, &QToolButton::clicked, this, [this, n] { QuickSeekClicked(n); });
        bar->addWidget(button);
        FSeekButtons[n] = button;
    }
    bar->addStretch(1);
}

// Call this before BindSongsManager, which returns before wiring anything when there is no list
// view. A second call changes nothing.
void TfmLocalManager::CreateViews()
{
    if (FListView)
        return;
    FListView = new TMdrMediaBrowserPlusShow(pnlMediaBrowser);
    FListView->setObjectName(QStringLiteral("MediaBrowserPlusShow"));
    FListView->SetScrollBar(sbMediaBrowser);
    FListView->WheelLength = 52;
    FArtistsBrowser = new TMdrArtistsBrowser(pnlMediaBrowser);
    FArtistsBrowser->setObjectName(QStringLiteral("ArtistsBrowser"));
    // The list starts as the view that holds the scroll bar, so the artists browser is hidden
    // until SetShowType swaps the two.
    FArtistsBrowser->hide();
    BindBrowserCommands();
}

// Hands both views the manager's resource and media manager, then installs the callbacks. The
// casts are unchecked: songs->Res must hold a TMdrMediaShowResource, and the renderer for smSearch
// must be a TMdrSearchShowPlus.
void TfmLocalManager::BindSongsManager(TMdrSongsManager *songs)
{
    FSongsManager = songs;
    if (!songs || !FListView)
        return;
    FListView->SetResource(static_cast<TMdrMediaShowResource *>(songs->Res.get()));
    FListView->SetMediaManager(songs->MediaManager());
    FArtistsBrowser->SetResource(static_cast<TMdrMediaShowResource *>(songs->Res.get()));
    FArtistsBrowser->SetMediaManager(songs->MediaManager());
    // The artists browser works on the manager's own list of selected songs, whereas the list view
    // has a selection of its own; CollectSelectedSongs therefore reads them in two ways.
    FArtistsBrowser->SetSelectionList(songs->SelectedSongs());
    static_cast<TMdrSearchShowPlus *>(FListView->Renderer(TMdrMediaBrowserPlusShow::smSearch))->Searcher =
        songs->LocalSongSearcher();
    BindNotices();
    EnablePropertiesCommand();
}

// For messages that need no more than a number. The scan path carries text and builds its own
// message in BindNotices.
void TfmLocalManager::PostToSelf(platform::MessageId id, qintptr wParam)
{
    platform::Message message;
    message.id = id;
    message.wParam = wParam;
    FMessages.post(std::move(message));
}

// Installs the callbacks that keep the window in step with the library. FSongsManager must be set,
// as it is dereferenced without a test.
void TfmLocalManager::BindNotices()
{
    TMdrSongsManager &songs = *FSongsManager;
    // Posts a refresh only if the shown view is among the given types, so an album change matters
    // in Folders and My Habits but not in Genres. Posting lets the manager finish its own call
    // before the view is laid out again.
    const auto deferIn = [this](std::initializer_list<TMdrMediaGroupType> types) {
        if (std::find(types.begin(), types.end(), FShowType) != types.end())
            PostToSelf(FDeferredRefreshMessage);
    };
    songs.OnRefreshMediaBrowser = [this](TMdrSongsManager *) { RefreshMediaBrowser(); };
    songs.OnMyHabitsChanged = [this](TMdrSongsManager *) {
        if (FShowType == lstMyHabits && FListView) {
            FListView->RecalcLayout();
            FListView->update();
        }
    };
    songs.OnBeforeSongChanged = [deferIn](TMdrSongsManager *, TMdrSongsManMediaChangeType, TMdrSongItem *) {
        deferIn({lstMyHabits});
    };
    songs.OnBeforeAlbumChanged = [deferIn](TMdrSongsManager *, TMdrSongsManMediaChangeType, TMdrAlbumItem *) {
        deferIn({lstFolders, lstMyHabits});
    };
    songs.OnBeforeArtistChanged = [deferIn](TMdrSongsManager *, TMdrSongsManMediaChangeType, TMdrArtistItem *) {
        deferIn({lstFolders, lstMyHabits});
    };
    // The message carries the song's id: a delete may free the song before
    // the message is handled.
    songs.OnInsertLocalFile = [this](TMdrSongsManager *, TMdrSongItem *song, int) {
        // The first file is posted at once, later ones at most once per InsertFileInterval. A
        // skipped file misses only its turn in the status texts: the song count is read from the
        // library, not added up from these messages.
        const qint64 now = Clock();
        if (song && (!FInsertPosted || now - FLastInsertPost >= InsertFileInterval)) {
            FInsertPosted = true;
            FLastInsertPost = now;
            PostToSelf(FInsertFileMessage, song->SongId);
        }
        return -1;
    };
    if (TMdrSongSearcher *searcher = songs.LocalSongSearcher()) {
        // Lays out the list and starts the count of found songs again. If SearchRepaintEvery were
        // 10, a search with 25 finds would lay out at 10 and 20, and OnSearchDone would show the
        // last five.
        const auto relayoutList = [this] {
            FSearchProgress = 0;
            if (FListView) {
                FListView->RecalcLayout();
                FListView->update();
            }
        };
        searcher->OnFoundItem = [this, relayoutList](TMdrSongSearcher *, TMdrSongSearcherSongItem *) {
            if (++FSearchProgress >= SearchRepaintEvery)
                relayoutList();
        };
        searcher->OnSearchDone = [this, relayoutList](TMdrSongSearcher *) {
            relayoutList();
            // The letters are renewed once at the end and not during the search, since that means
            // reading the title of every group.
            RefreshQuickSeekButtons();
        };
    }
    if (TMdrLocalManager *local = songs.LocalMan()) {
        local->OnScanDone = [this](TMdrLocalManager *) { PostToSelf(FScanDoneMessage); };
        // On the scan thread: only the throttle runs here.
        local->ScanFrame()->OnFolder = [this](TUltraScanFrame *, const QString &folder) {
            // A negative FLastScanPath means that no path has been posted yet, so the first folder
            // passes. An empty folder clears the status text, so it skips the throttle and leaves
            // its time unchanged. The time is read and written through load and store because this
            // runs on the scan thread.
            const qint64 now = Clock();
            const qint64 last = FLastScanPath.load();
            if (!folder.isEmpty() && last >= 0 && now - last < ScanPathInterval)
                return;
            if (!folder.isEmpty())
                FLastScanPath.store(now);
            platform::Message message;
            message.id = FScanPathMessage;
            message.data = folder;
            FMessages.post(std::move(message));
        };
    }
}

// Lays out the view at most once per ViewRefreshInterval, however often the manager asks.
// OnBrowserRefresh is told on every call, even when the layout was skipped.
void TfmLocalManager::RefreshMediaBrowser()
{
    const qint64 now = Clock();
    if (!FViewRefreshed || now - FLastViewRefresh > ViewRefreshInterval) {
        FViewRefreshed = true;
        FLastViewRefresh = now;
        RelayoutView();
    }
    if (OnBrowserRefresh)
        OnBrowserRefresh(this);
}

// Shows a newly added file in the status line and the popup, then renews the view if enough time
// has passed. The song is looked up by id and may be gone by now, in which case nothing happens.
void TfmLocalManager::InsertedFile(qint32 songId)
{
    TMdrMediaManager *library = FSongsManager ? FSongsManager->MediaManager() : nullptr;
    TMdrSongItem *song = library ? library->GetSongs()->FindSongById(songId) : nullptr;
    if (!song)
        return;
    if (TMdrFileItem *file = song->GetFileItem(); file && !file->LocalPath().isEmpty()) {
        const QFileInfo path(file->LocalPath());
        // The file name is appended after the translated text, so every translation of
        // PromptInsertLocalFile must end with %s.
        const QString name = path.fileName();
        QString text = Translator.GetText(QStringLiteral("PromptInsertLocalFile"))
                           .replace(QStringLiteral("%s"), QDir::toNativeSeparators(path.path()));
        // The folder gives way to the file's name when the line is short.
        const QFontMetrics metrics(lbPrompt->font());
        // The name is kept whole and the folder text gets the width left over: a label 300 wide
        // with a name of 120 leaves 180. A name as wide as the label or wider leaves nothing to
        // divide, and the text is not shortened.
        const int nameWidth = metrics.horizontalAdvance(name);
        if (nameWidth < lbPrompt->width())
            text = TUltraGraphicUtils::EllipsisText(metrics, lbPrompt->width() - nameWidth, 0, text);
        // A root folder already ends with a separator, and a second one would spoil the path.
        if (!text.endsWith(QDir::separator()))
            text += QDir::separator();
        text += name;
        lbPrompt->setText(text);
        lbPrompt->setToolTip(text);

        // One popup serves all files until it is closed or deleted; it uses the window's clock, so
        // both measure the same time.
        if (!FScanInfo) {
            FScanInfo = new TfmScanInfo;
            FScanInfo->Clock = Clock;
        }
        FScanInfo->SetShown(true);
        tmScanInfoAutoHide->start();
        // Every file shown moves this time forward, so the popup stays open while files keep
        // coming and closes ScanInfoHideDelay after the last one.
        FScanInfoShown = Clock();
        FScanInfo->SongType = file->SongType;
        FScanInfo->SongTitle = song->Title();
        FScanInfo->FileName = name;
        FScanInfo->UpdateInfo();
    }
    // The same test as in RefreshMediaBrowser, made before that call because the call moves
    // FLastViewRefresh. It also keeps the space update, the count and the letters to the slower
    // pace.
    const qint64 now = Clock();
    if (!FViewRefreshed || now - FLastViewRefresh > ViewRefreshInterval) {
        FSongsManager->UpdateSongsSpace();
        RefreshMediaBrowser();
        lbSongCount->setText(QString::number(library->GetSongs()->Count()));
        RefreshQuickSeekButtons();
    }
}

void TfmLocalManager::FolderEntered(const QString &folder)
{
    // An empty folder is the scan clearing its status.
    const QString text = folder.isEmpty() ? QString()
                                          : Translator.GetText(QStringLiteral("PromptScanLocalPath"))
                                                .replace(QStringLiteral("%s"), QDir::toNativeSeparators(folder));
    lbPrompt->setText(text);
    lbPrompt->setToolTip(text);
}

TfmScanInfo *TfmLocalManager::ScanInfo() const
{
    return FScanInfo;
}

// The popup may have been deleted from elsewhere, which leaves FScanInfo null and makes the timer
// pointless. The check runs every 500 ms, so the popup can stay up to about half a second beyond
// the delay.
void TfmLocalManager::ScanInfoAutoHideTick()
{
    if (!FScanInfo) {
        tmScanInfoAutoHide->stop();
        return;
    }
    if (FScanInfo->isVisible() && Clock() - FScanInfoShown > ScanInfoHideDelay)
        CloseScanInfo();
}

// Hides the popup and also drops the pointer, so the next inserted file creates a new one. It may
// be called when there is no popup.
void TfmLocalManager::CloseScanInfo()
{
    tmScanInfoAutoHide->stop();
    if (FScanInfo)
        FScanInfo->SetShown(false);
    FScanInfo = nullptr;
}

// Clears the scan's traces, tells the user and then brings the figures up to date. The count and
// letters are set here outside the throttle, since InsertedFile may have skipped them for the last
// files.
void TfmLocalManager::ScanDone()
{
    lbPrompt->clear();
    lbPrompt->setToolTip(QString());
    CloseScanInfo();
    if (TfmGlobalResource *resource = GlobalResource())
        resource->ShowTrayBalloon(ProgramDisplayName(), Translator.GetText(QStringLiteral("PromptScanDone")), 10, 1);
    if (!FSongsManager)
        return;
    FSongsManager->UpdateSongsSpace();
    RefreshMediaBrowser();
    if (TMdrMediaManager *library = FSongsManager->MediaManager())
        lbSongCount->setText(QString::number(library->GetSongs()->Count()));
    RefreshQuickSeekButtons();
}

// CreateViews must have run, or SetShowType returns without doing anything. The songs manager
// should be bound as well, because the menu reads the habit lists from it. In an empty library,
// selecting group 0 has no effect.
void TfmLocalManager::ShowInitialView()
{
    SetShowType(lstCombineAlbums);
    SelectGroupItem(0);
    BuildCatalogListMenu();
}

// Rebuilds the menu from the current titles, the visibility of the view actions and the habit
// lists. These are copied at this moment, so later changes show only after another call.
void TfmLocalManager::BuildCatalogListMenu()
{
    pmCatalogList->clear();
    for (int type = 0; type < GroupTypeCount; ++type) {
        const auto groupType = TMdrMediaGroupType(type);
        QAction *item = pmCatalogList->addAction(GetGroupRootTitle(type));
        item->setProperty("Tag", type);
        item->setVisible(FViewActions[type]->isVisible());
        connect(item, &QAction::triggered, this, [this, groupType] {
            SetShowType(groupType);
            SelectGroupItem(0);
        });
        if (groupType != lstMyHabits || !FSongsManager || !FSongsManager->MediaManager())
            continue;
        TUltraLinkObject *lists = FSongsManager->MediaManager()->GetMyHabits();
        auto *habits = new QMenu(pmCatalogList);
        // An entry that is not a catalog object still gets a menu line with empty text, so the
        // position in the menu stays equal to the index in the habit lists.
        for (int i = 0; lists && i < lists->Count(); ++i) {
            auto *list = dynamic_cast<TMdrMediaCatalogObject *>(lists->Items(i));
            QAction *entry = habits->addAction(list ? list->GetCatalogTitle() : QString());
            entry->setProperty("Tag", i);
            connect(entry, &QAction::triggered, this, [this, i] {
                SetShowType(lstMyHabits);
                // Remembered so that ShowViewOfAction can return to this list when My Habits is
                // opened again.
                FHabitsListIndex = i;
                SelectGroupItem(i);
            });
        }
        item->setMenu(habits);
    }
}

// Translates a type into the list view's show mode. Artists give -1 because they have a browser of
// their own, and so does an unknown value; SetShowType tells the two apart by looking at the type.
// With no default case, a compiler can warn about a type added later.
int TfmLocalManager::ShowModeOf(TMdrMediaGroupType type)
{
    switch (type) {
    case lstCombineAlbums: return TMdrMediaBrowserPlusShow::smCombineAlbums;
    case lstFolders: return TMdrMediaBrowserPlusShow::smFolders;
    case lstArtists: return -1;
    case lstGenres: return TMdrMediaBrowserPlusShow::smGenres;
    case lstPlaylists: return TMdrMediaBrowserPlusShow::smPlaylists;
    case lstMyHabits: return TMdrMediaBrowserPlusShow::smMyHabits;
    case lstSearch: return TMdrMediaBrowserPlusShow::smSearch;
    }
    return -1;
}

void TfmLocalManager::ShowViewOfAction(TMdrMediaGroupType type)
{
    // The long switches hold the worker threads.
    if (type == lstCombineAlbums || type == lstFolders || type == lstArtists || type == lstMyHabits)
        SetShowTypeHeld(type);
    else
        SetShowType(type);
    // SetShowType does not choose a group by itself, so the habit list used last is selected again
    // here. Testing FShowType leaves this out when the switch was refused.
    if (type == lstMyHabits && FShowType == lstMyHabits)
        SelectGroupItem(FHabitsListIndex);
    // The click has already checked the chosen action. If SetShowType refused the switch, this
    // moves the check mark back to the view still shown.
    FViewActions[FShowType]->setChecked(true);
}

// Keeps the manager's threads paused during the switch. The resume sits in a destructor, which
// runs after SetShowType has returned.
void TfmLocalManager::SetShowTypeHeld(TMdrMediaGroupType type)
{
    // Resumes only a hold of its own, also when the switch throws.
    struct THold
    {
        TMdrSongsManager *Songs = nullptr;
        ~THold()
        {
            if (Songs)
                Songs->ResumeAllThreads();
        }
    } hold;
    // If the threads are already paused, someone else holds them: Songs stays null and they are
    // not resumed here.
    if (FSongsManager && !FSongsManager->AllThreadPaused()) {
        FSongsManager->PauseAllThreads();
        hold.Songs = FSongsManager;
    }
    SetShowType(type);
}

// The one place where the shown view changes. It does nothing for an unknown type or before
// CreateViews; otherwise it switches the manager, the scroll bar, the show mode, the titles and
// the letters in turn.
void TfmLocalManager::SetShowType(TMdrMediaGroupType type)
{
    const int mode = ShowModeOf(type);
    if ((mode < 0 && type != lstArtists) || !FListView)
        return;
    // Set first, because CurrentView, QuickSeekTitle and the group functions called further down
    // read it.
    FShowType = type;
    if (FSongsManager) {
        FSongsManager->SwitchShowType(type);
        // The media manager is read after SwitchShowType, so both views work with the one that is
        // current once the switch is done.
        FListView->SetMediaManager(FSongsManager->MediaManager());
        FArtistsBrowser->SetMediaManager(FSongsManager->MediaManager());
    }
    // The shown view alone follows the scroll bar.
    if (type == lstArtists) {
        // The bar is taken from the hidden view before the other one gets it, so the two views do
        // not drive it together.
        FListView->SetScrollBar(nullptr);
        FArtistsBrowser->SetScrollBar(sbMediaBrowser);
    } else {
        FArtistsBrowser->SetScrollBar(nullptr);
        FListView->SetScrollBar(sbMediaBrowser);
        FListView->SetShowMode(quint8(mode));
    }
    FViewActions[type]->setChecked(true);
    lbSeekTitle->setText(QuickSeekTitle());
    FitCurrentView();
    RefreshQuickSeekButtons();
}

// Scrolls to a group and selects it, in whichever view is shown. An index out of range is ignored,
// so callers may ask for group 0 of an empty library or use an index kept from earlier.
void TfmLocalManager::SelectGroupItem(int index)
{
    if (FShowType == lstArtists) {
        TMdrMediaManager *manager = FArtistsBrowser->MediaManager();
        if (index < 0 || !manager || index >= manager->GetArtists()->GetArtistCount())
            return;
        FArtistsBrowser->ScrollTo(FArtistsBrowser->GetArtistsTop(index));
        // The shown range has to be worked out again after the scroll, before the artist is
        // selected.
        FArtistsBrowser->CalcShownRange();
        FArtistsBrowser->SelectArtist(manager->GetArtists()->GetArtist(index));
        FArtistsBrowser->update();
        return;
    }
    // In the list view a group is addressed as (0, -1, index), and the child count for (0, -1, -1)
    // is the limit for that index.
    if (index < 0 || !FListView || index >= FListView->GetChildCount(0, -1, -1))
        return;
    FListView->ScrollToItem(0, -1, index, 1);
    // The list scrolls only to a group whose top is out of view; a group
    // cut at the view's bottom is brought to the top too.
    TUltraRect band;
    FListView->GetItemRect(0, -1, index, band);
    const int offset = FListView->VertOffset();
    // With an offset of 100 and a height of 200, rows 100 to 299 are visible. A band from 250 to
    // 299 counts as whole, since 299 < 300, but one from 250 to 320 is cut, and the offset becomes
    // 250. A band taller than the view is left alone once its top is at the offset.
    const bool shownWhole = band.Top >= offset && band.Bottom < offset + FListView->height(); // inclusive
    if (band.IsValid() && !shownWhole && band.Top != offset) {
        FListView->SetVertOffset(band.Top);
        FListView->UpdateShowScope();
    }
    FListView->SelectItem(0, -1, index);
    FListView->update();
}

QString TfmLocalManager::GetGroupRootTitle(int type) const
{
    if (type < 0 || type >= GroupTypeCount)
        return QString();
    return Translator.GetText(QString::fromLatin1(GroupTypes[type].RootKey));
}

// Uses a temporary translator holding just the root titles, so the titles can be had without a
// window. They come back in group-type order.
QStringList TfmLocalManager::GroupRootTitles()
{
    // The window's own texts, as its translator reads them.
    TUltraTranslator texts(QLatin1String(TranslatorName), GlobalLangDispatcher());
    addRootTitleTexts(texts);
    QStringList titles;
    for (const TGroupTypeKeys &type : GroupTypes)
        titles.append(texts.GetText(QLatin1String(type.RootKey)));
    return titles;
}

// Loads the one file on every call instead of reading a window's lists, so a caller that needs it
// often should keep the result. A type out of range gives a null image.
QImage TfmLocalManager::CatalogImage(TMdrMediaGroupType type)
{
    if (type < 0 || type >= GroupTypeCount)
        return QImage();
    TMdrViewImageList list;
    list.Load({viewImageFile(type)});
    return list.Image(0);
}

// The key is put together from the type's Name, for example QuickSeekTitle_Folders, so a new type
// needs a text of that form in the constructor.
QString TfmLocalManager::QuickSeekTitle() const
{
    return Translator.GetText(QStringLiteral("QuickSeekTitle_") + QString::fromLatin1(GroupTypes[FShowType].Name));
}

// Takes the media manager from the songs manager again before the layout; RefreshView keeps the
// one the views already have.
void TfmLocalManager::RelayoutView()
{
    if (FListView) {
        if (FSongsManager) {
            FListView->SetMediaManager(FSongsManager->MediaManager());
            FArtistsBrowser->SetMediaManager(FSongsManager->MediaManager());
        }
        RelayoutCurrentView();
    }
    RefreshQuickSeekButtons();
}

void TfmLocalManager::RefreshView()
{
    RefreshQuickSeekButtons();
    if (FListView)
        RelayoutCurrentView();
}

// Needs both views to exist; its callers test FListView first. The hint is renewed here because a
// new layout often means that the number of groups has changed.
void TfmLocalManager::RelayoutCurrentView()
{
    if (FShowType == lstArtists) {
        FArtistsBrowser->RecalcLayout();
        FArtistsBrowser->update();
    } else {
        FListView->RecalcLayout();
        FListView->update();
    }
    UpdateEmptyHint();
}

// The hint names these commands, so it is renewed whenever one of them changes. UniqueConnection
// keeps a second call with the same actions from connecting twice; it works with a member function
// but not with a lambda.
void TfmLocalManager::SetFillCommands(QAction *addSongs, QAction *scanComputer)
{
    lbEmptyHint->SetCommands(addSongs, scanComputer);
    for (QAction *command : {addSongs, scanComputer})
        if (command)
            connect(command, &QAction::changed, this, &TfmLocalManager::UpdateEmptyHint, Qt::UniqueConnection);
    UpdateEmptyHint();
}

// Returns the hint for an empty view, or an empty string if none applies. There is no hint without
// a library, without commands to offer, or when the view has at least one group.
QString TfmLocalManager::EmptyHintText() const
{
    TMdrMediaManager *library = FSongsManager ? FSongsManager->MediaManager() : nullptr;
    if (!library || !lbEmptyHint->HasCommands() || GroupCount() > 0)
        return QString();
    // The habit lists are always there, and nothing here fills the search.
    if (FShowType == lstMyHabits || FShowType == lstSearch)
        return QString();
    // The translated text is escaped before the links go in, because escaping afterwards would
    // turn their markup into visible text. Giving both links to one arg call keeps a % sequence in
    // the first from being replaced by the second.
    if (library->GetSongs()->GetSongCount() == 0)
        return Translator.GetText(QStringLiteral("EmptyHint_NoSongs"))
            .toHtmlEscaped()
            .arg(lbEmptyHint->AddSongsLink(), lbEmptyHint->ScanComputerLink());
    // With songs, only playlists are made apart from them.
    if (FShowType != lstPlaylists)
        return QString();
    // The hint quotes the command as the menu shows it: the & that marks the shortcut letter is
    // removed, so "&Save" reads "Save". Without the action the name stays empty.
    const QAction *save = Action(QStringLiteral("actSaveSongsAsNewPlaylist"));
    return Translator.GetText(QStringLiteral("EmptyHint_NoPlaylists"))
        .toHtmlEscaped()
        .arg(save ? save->text().remove(u'&').toHtmlEscaped() : QString());
}

QLabel *TfmLocalManager::EmptyViewHint() const
{
    return lbEmptyHint;
}

void TfmLocalManager::UpdateEmptyHint()
{
    lbEmptyHint->ShowText(EmptyHintText());
}

// Shows the view that belongs to FShowType over the whole panel and hides the other. It runs after
// a switch and on each resize of the panel, as no layout sizes the views.
void TfmLocalManager::FitCurrentView()
{
    if (!FListView)
        return;
    TUltraControl *shown = CurrentView();
    TUltraControl *hidden = shown == FListView ? static_cast<TUltraControl *>(FArtistsBrowser) : FListView;
    hidden->hide();
    // This puts the view above its siblings in the panel, including the hint label. The hint is
    // dealt with afterwards, when RelayoutCurrentView updates it.
    shown->raise();
    shown->show();
    shown->SetBounds(0, 0, pnlMediaBrowser->width(), pnlMediaBrowser->height());
    RelayoutCurrentView();
}

// Watches the browser panel and the search box's line edit. Apart from Enter in the search box,
// events are passed on, so typing and resizing work as usual.
bool TfmLocalManager::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == pnlMediaBrowser && event->type() == QEvent::Resize)
        FitCurrentView();
    if (watched == cbSearch->lineEdit()) {
        if (event->type() == QEvent::KeyPress) {
            // The filter runs before the line edit has handled the key, so the text is still the
            // old one here. The search therefore reads the text later, in SearchLocalSongs.
            const int key = static_cast<QKeyEvent *>(event)->key();
            SearchKeyPressed(key);
            // Enter belongs to the history alone: the box would search a
            // text it already lists.
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                return true;
        } else if (event->type() == QEvent::FocusOut) {
            // Leaving the box stores its text too, so a search started by typing alone also
            // reaches the history.
            AddSearchHistory(cbSearch->currentText());
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Scrolls the shown view when the cursor is over it, whichever widget has the focus. False means
// that the wheel was not used and the caller may pass it on.
bool TfmLocalManager::HandleMouseWheel(int wheelDelta)
{
    TUltraControl *view = CurrentView();
    if (!view || !view->isVisible())
        return false;
    const QRect onScreen(view->mapToGlobal(QPoint(0, 0)), view->size());
    if (!onScreen.contains(QCursor::pos()))
        return false;
    view->WheelScroll(wheelDelta);
    return true;
}

// Appends the selected songs that the list does not hold yet. The result tells whether something
// was added, not whether something is selected: with A in the list and A and B selected, B is
// added and the result is true; with only A selected it is false.
bool TfmLocalManager::CollectSelectedSongs(QList<TMdrSongItem *> *list) const
{
    if (!list || !FListView)
        return false;
    bool added = false;
    if (FShowType == lstArtists) {
        TMdrSelectedSongItem *selected = FArtistsBrowser->SelectionList();
        for (int i = 0; selected && i < selected->Count(); ++i) {
            TMdrSongItem *song = selected->GetItem(i)->SongItem();
            if (song && !list->contains(song)) {
                list->append(song);
                added = true;
            }
        }
        return added;
    }
    TUltraListShowSelectedItemsObject &selection = *FListView->Selection();
    for (int i = 0; i < selection.GetCount(); ++i) {
        TMdrSongItem *song = FListView->GetSelectedSong(selection.GetItem(i));
        if (song && !list->contains(song)) {
            list->append(song);
            added = true;
        }
    }
    return added;
}

TUltraControl *TfmLocalManager::CurrentView() const
{
    if (FShowType == lstArtists)
        return FArtistsBrowser;
    return FListView;
}

TUltraLinkObject *TfmLocalManager::ShowGroup() const
{
    return FSongsManager ? FSongsManager->GetShowGroup() : nullptr;
}

// Without a songs manager or a group the count is 0, and the callers' loops and range checks rely
// on that.
int TfmLocalManager::GroupCount() const
{
    TUltraLinkObject *group = ShowGroup();
    // The searcher's children are its two result lists; its groups are the
    // album groups it lists as catalogs.
    if (auto *searcher = dynamic_cast<TMdrSongSearcher *>(group))
        return searcher->GetCatalogCount();
    return group ? group->Count() : 0;
}

// The range check also covers a missing group, because GroupCount is 0 then, so the group can be
// used below without a test. An entry that is not a catalog object has an empty title.
QString TfmLocalManager::GroupTitle(int index) const
{
    if (index < 0 || index >= GroupCount())
        return QString();
    TUltraLinkObject *group = ShowGroup();
    TUltraLinkObject *entry = group->Items(index);
    if (auto *searcher = dynamic_cast<TMdrSongSearcher *>(group))
        entry = searcher->GetCatalog(index);
    auto *item = dynamic_cast<TMdrMediaCatalogObject *>(entry);
    return item ? item->GetCatalogTitle() : QString();
}

// Gives the character a title is filed under: "abba" gives A, a title starting with a Chinese
// character gives its pinyin initial, and "7 Days" gives 7. If no pinyin is found, the character
// itself is used. An empty title gives a null character, which callers skip.
QChar TfmLocalManager::InitialOf(const QString &title)
{
    if (title.isEmpty())
        return QChar();
    if (TUltraSysUtils::BeginsWithHanzi(title)) {
        const QChar initial = TUltraSysUtils::GetPinyinInitial(title);
        if (!initial.isNull())
            return initial;
    }
    const QChar first = title.at(0);
    // Only a to z are raised to capitals, by taking 32 from the code. Accented letters stay as
    // they are and end up under the last button.
    return first >= u'a' && first <= u'z' ? QChar(first.unicode() - 32) : first;
}

// Codes up to 64, which include digits, spaces and much punctuation, go to button 0. A (65) goes
// to 1 and Z (90) to 26, and anything higher is held at the last button, so the result is a valid
// index.
int TfmLocalManager::ButtonOfInitial(QChar initial)
{
    if (initial.unicode() <= 64)
        return 0;
    return std::min<int>(initial.unicode() - 64, QuickSeekButtonCount - 1);
}

// A button is bold and enabled exactly when at least one group's title is filed under it. All
// titles are read again on each call, so the cost grows with the library.
void TfmLocalManager::RefreshQuickSeekButtons()
{
    std::array<bool, QuickSeekButtonCount> lit{};
    for (int i = 0; i < GroupCount(); ++i) {
        const QChar initial = InitialOf(GroupTitle(i));
        if (!initial.isNull())
            lit[ButtonOfInitial(initial)] = true;
    }
    for (int n = 0; n < QuickSeekButtonCount; ++n) {
        QFont font = FSeekButtons[n]->font();
        font.setBold(lit[n]);
        FSeekButtons[n]->setFont(font);
        FSeekButtons[n]->setEnabled(lit[n]);
    }
}

// Must sort initials the same way as ButtonOfInitial: 0 takes everything below A, and Z everything
// above it too. If the two differed, an enabled button could open no menu or leave out groups.
bool TfmLocalManager::InitialMatches(QChar initial, QChar letter)
{
    return initial == letter || (letter == u'0' && initial < u'A') || (letter == u'Z' && initial > u'Z');
}

// Fills the menu with the groups filed under a letter and returns how many there are, so the
// caller can leave an empty menu closed.
int TfmLocalManager::FillQuickSeekMenu(QChar letter, int columnLength)
{
    pmQuickSeek->Clear();
    int added = 0;
    int inColumn = 0;
    for (int i = 0; i < GroupCount(); ++i) {
        const QString title = GroupTitle(i);
        const QChar initial = InitialOf(title);
        if (initial.isNull() || !InitialMatches(initial, letter))
            continue;
        // The first column holds columnLength entries, each further one
        // one more: the entry that breaks does not count.
        const bool newColumn = inColumn >= columnLength;
        inColumn = newColumn ? 0 : inColumn + 1;
        QAction *item = pmQuickSeek->AddEntry(title, newColumn);
        // The entry remembers the group's index, not the group, and SelectGroupItem checks the
        // range again when it is chosen.
        connect(item, &QAction::triggered, this, [this, i] { SelectGroupItem(i); });
        ++added;
    }
    return added;
}

// Works out how many entries fit between the popup's top and the screen's bottom, kept between 10
// and 20. With the bottom at 1080, the popup at 700 and entries 22 high, 380 / 22 gives 17; from
// 1000 it would be 3, which is raised to 10. The early return avoids dividing by zero.
int TfmLocalManager::QuickSeekColumnLength(int popupY) const
{
    const int entryHeight = pmQuickSeek->EntryHeight();
    if (entryHeight <= 0)
        return 20;
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // QRect::bottom is the last row inside the screen, so 1 is added to get the edge below it.
    const int screenBottom = screen ? screen->geometry().bottom() + 1 : 0;
    return std::clamp((screenBottom - popupY) / entryHeight, 10, 20);
}

void TfmLocalManager::QuickSeekClicked(int button)
{
    const QChar letter = button == 0 ? QChar(u'0') : QChar(64 + button);
    // The menu opens at the cursor's x but directly below the bar, whatever the cursor's height.
    const QPoint at(QCursor::pos().x(), pnlQuickSeekBar->mapToGlobal(QPoint(0, pnlQuickSeekBar->height())).y());
    if (FillQuickSeekMenu(letter, QuickSeekColumnLength(at.y())) > 0)
        pmQuickSeek->Popup(at);
}

// Enter stores the text and triggers the online search action, without starting a local search.
// Any other key starts the wait for the local search afresh.
void TfmLocalManager::SearchKeyPressed(int key)
{
    // 13 is the character code of the carriage return, accepted beside Qt's own key values.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == 13) {
        AddSearchHistory(cbSearch->currentText());
        actOnlineSearch->trigger();
        return;
    }
    FSearchPending = true;
    FLastSearchKey = Clock();
    tmAutoSearchLocalSongs->start();
}

// Searches once no key has come for AutoSearchDelay, as each key moves FLastSearchKey forward. The
// timer then stops until the next key.
void TfmLocalManager::AutoSearchTick()
{
    if (!FSearchPending || Clock() - FLastSearchKey < AutoSearchDelay)
        return;
    FSearchPending = false;
    tmAutoSearchLocalSongs->stop();
    SearchLocalSongs();
}

// Searches for the text now in the box and shows the search view; an empty text just clears the
// results. The views must exist, as FListView is used without a test.
void TfmLocalManager::SearchLocalSongs()
{
    TMdrSongSearcher *searcher = FSongsManager ? FSongsManager->LocalSongSearcher() : nullptr;
    if (!searcher)
        return;
    const QString text = cbSearch->currentText();
    if (text.isEmpty()) {
        searcher->ClearResults();
        RelayoutView();
        return;
    }
    // The running search is stopped before the results are cleared, so its finds do not land among
    // the new ones. The view is switched before the new search starts, so that the songs found
    // appear in it.
    searcher->StopSearch();
    searcher->ClearResults();
    FListView->SetVertOffset(0);
    SetShowType(lstSearch);
    searcher->SearchText(text);
}

// Whole entries are compared without regard to case, so "ABBA" is not added beside "Abba", but
// "Abb" is. New entries go to the end.
void TfmLocalManager::AddSearchHistory(const QString &text)
{
    if (text.isEmpty() || SearchHistory().contains(text, Qt::CaseInsensitive))
        return;
    cbSearch->addItem(text);
}

QStringList TfmLocalManager::SearchHistory() const
{
    QStringList entries;
    for (int i = 0; i < cbSearch->count(); ++i)
        entries.append(cbSearch->itemText(i));
    return entries;
}

// A missing or unreadable Count becomes 0 and nothing is loaded. Entries are added directly,
// without the duplicate check of AddSearchHistory, and empty ones are skipped.
void TfmLocalManager::LoadSearchHistory(const QString &iniPath)
{
    platform::IniFile ini(iniPath);
    const int count = ini.value(u"LocalSearchHistories", u"Count").value_or(QString()).toInt();
    for (int i = 0; i < count; ++i) {
        const QString entry = ini.value(u"LocalSearchHistories", QStringLiteral("Item%1").arg(i)).value_or(QString());
        if (!entry.isEmpty())
            cbSearch->addItem(entry);
    }
}

// An empty entry is not written, but the numbering goes on past it, so Count remains the number of
// positions to read. LoadSearchHistory skips such gaps.
void TfmLocalManager::SaveSearchHistory(const QString &iniPath) const
{
    platform::IniFile ini(iniPath);
    ini.beginUpdate();
    ini.setValue(u"LocalSearchHistories", u"Count", QString::number(cbSearch->count()));
    for (int i = 0; i < cbSearch->count(); ++i)
        if (!cbSearch->itemText(i).isEmpty())
            ini.setValue(u"LocalSearchHistories", QStringLiteral("Item%1").arg(i), cbSearch->itemText(i));
    ini.endUpdate();
}

// Opens a letter's menu when the cursor rests on its button, once per visit to the bar.
// FHoverClicked is cleared when the cursor is found outside the bar, so moving from A to B inside
// it does not open B's menu by hovering.
void TfmLocalManager::QuickSeekHoverTick(QPoint globalCursor, bool applicationActive)
{
    if (!applicationActive || !pnlQuickSeekBar->isVisible())
        return;
    const QPoint local = pnlQuickSeekBar->mapFromGlobal(globalCursor);
    if (!pnlQuickSeekBar->rect().contains(local)) {
        FHoverClicked = false;
        return;
    }
    if (FHoverClicked)
        return;
    // The buttons are direct children of the bar, so their geometry uses the same coordinates as
    // the cursor position worked out above. Over a gap or a disabled button the flag stays clear,
    // and a later tick can still click.
    for (QToolButton *button : FSeekButtons)
        if (button->isEnabled() && button->geometry().contains(local)) {
            // Set before the click, which runs QuickSeekClicked at once, so a tick arriving
            // meanwhile does not click again.
            FHoverClicked = true;
            button->click();
            return;
        }
}
