#include "shell/DownMain.h"

#include "artistsets/MelvaneManager.h"
#include "controls/AboutWnd.h"
#include "controls/BackgroundCenter.h"
#include "controls/GlobalResource.h"
#include "controls/GlyphView.h"
#include "controls/KitFonts.h"
#include "controls/LocalGlobalResource.h"
#include "controls/OnlineUpgradeCenter.h"
#include "controls/UltraColor.h"
#include "controls/UltraFormMagnet.h"
#include "controls/UltraGraphicUtils.h"
#include "controls/UltraPanel.h"
#include "controls/UltraSeekBar.h"
#include "controls/UltraTransButton.h"
#include "foundation/AppPaths.h"
#include "foundation/LocalSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraRegIniFile.h"
#include "foundation/UltraSysUtils.h"
#include "foundation/UltraText.h"
#include "foundation/UltraThread.h"
#include "foundation/UltraVersion.h"
#include "foundation/widgets/ForegroundWindow.h"
#include "foundation/widgets/UltraFormState.h"
#include "foundation/widgets/UltraTrayIcon.h"
#include "library/ListItems.h"
#include "library/MediaGroups.h"
#include "library/MediaManager.h"
#include "library/SongManager.h"
#include "libraryui/LocalManLoader.h"
#include "libraryui/LocalManagerWnd.h"
#include "libraryui/ScanComputerWnd.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/DownloadPathWizard.h"
#include "nowplaying/widgets/MiniPlayCenterWnd.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "nowplaying/widgets/SearchBox.h"
#include "nowplaying/widgets/SongPropertiesWnd.h"
#include "platform/LocalMessaging.h"
#include "platform/Paths.h"
#include "server/SystemEnhanceModule.h"
#include "shell/BillboardView.h"
#include "shell/CatalogModel.h"
#include "shell/DownloadCenterWnd.h"
#include "shell/FormPlacement.h"
#include "shell/ImportCommands.h"
#include "shell/OptionsDlg.h"
#include "shell/RecommendStrip.h"
#include "shell/ShellCommands.h"
#include "shell/UsagePages.h"
#include "shell/VisualMusicMan.h"
#include "shell/WebSongFuncWnd.h"
#include "shell/WizardPages.h"
#include "web/LocalDownloadManager.h"
#include "web/MultiDownloadItem.h"
#include "web/WebContentPages.h"

#include <QAbstractItemDelegate>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScopeGuard>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <spdlog/spdlog.h>

#include <utility>

namespace {

const QString FormStateSection = QStringLiteral("MainFormState");
constexpr int PlayButtonSize = 28;

// The catalogue's pictures, by root, below the images folder.
const char *const CatalogImageFiles[TMdrCatalogModel::RootNodeCount] = {
    "ImageLists/Main/CatalogTree_Billboards16.bmp",
    "ImageLists/Main/CatalogTree_Playlist16.bmp",
    "ImageLists/Main/CatalogTree_LocalMan16.bmp",
    "ImageLists/Main/CatalogTree_MyPlaylist16.bmp",
};
const char *const RootTitleKeys[TMdrCatalogModel::RootNodeCount] = {
    "Title_BillboardView", "Title_Play", "Title_LocalMan", "Title_MyPlaylist"};

// The command line names the switch "s" as "-s", or as its first item.
bool HasSilentSwitch(const QStringList &arguments)
{
    bool first = true;
    for (const QString &item : arguments.mid(1)) {
        if (item.isEmpty())
            continue;
        QString name;
        if (item.startsWith(u'-'))
            name = item.mid(1);
        else if (first)
            name = item;
        first = false;
        if (name.compare(QLatin1String("s"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString imageFile(const char *name)
{
    return GetResourceFile(QStringLiteral("Images/") + QLatin1String(name));
}

// The picture of a transparent button: a strip of its five looks.
QImage buttonStrip(const char *name)
{
    QImage strip;
    TUltraGraphicUtils::LoadPictureFromFile(imageFile(name), strip);
    return strip.isNull() ? strip : strip.convertToFormat(QImage::Format_ARGB32);
}

TUltraTransButton *newTransButton(QWidget *parent, const char *name, const char *picture)
{
    auto *button = new TUltraTransButton(parent);
    button->setObjectName(QLatin1String(name));
    button->SetTransparent(true);
    button->SetGlyph(buttonStrip(picture));
    // Its frame's size, also without a picture: the panel's layout keeps it.
    button->setFixedSize(button->Glyph().isNull() ? QSize(PlayButtonSize, PlayButtonSize) : button->size());
    // Driven by the play centre's actions once it exists.
    button->setEnabled(false);
    return button;
}

QToolButton *newSpeedButton(QWidget *parent, const char *name)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoRaise(true);
    return button;
}

QLabel *newLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

QSlider *newTrackBar(QWidget *parent, const char *name)
{
    // A click moves the handle to the point clicked, as players do.
    auto *bar = new TUltraSeekBar(Qt::Horizontal, parent);
    bar->setObjectName(QLatin1String(name));
    bar->setRange(0, 100);
    return bar;
}

} // namespace

TfmZa3DerIrav::TfmZa3DerIrav(const QStringList &arguments, QWidget *parent)
    : TUltraHookedForm<QMainWindow>(parent),
      Translator(QStringLiteral("fmZa3DerIrav"), GlobalLangDispatcher()),
      ilCatalogList(16, 16),
      FCatalogModel(new TMdrCatalogModel(this)),
      FRegIniFile(new TUltraRegIniFile(this)),
      FFormState(new TUltraFormState(this)),
      FMessageWindow(std::make_unique<platform::MessageWindow>())
{
    setObjectName(QString::fromLatin1(ClassName));
    Translator.AddTexts({
        {"Caption", "Rendo Player", "Rendo Player"},
        {"Title_ProductSubHead", "VI3 Zudaroz", "VI3 Zudaroz"},
        {"PromptTitle_SearchEnginesUpgraded", "Search Engines Upgraded", "搜索引擎已升级"},
        {"Prompt_BatchSongListImporting", "Downloading Song List Information, please wait a moment... Url: %1",
         "正在下载歌曲列表详细资料，请稍候。。。 链接：%1"},
        {"PromptMsg_SearchEnginesUpgarded", "New search engines are installed; they search from the next start.",
         "新的搜索引擎已安装，下次启动后生效。"},
        {"Title_BillboardView", "Billboards", "排行榜"},
        {"Title_Play", "Download", "下载"},
        {"Title_LocalMan", "Media Library", "媒体库"},
        {"Title_MyPlaylist", "My Playlist", "我的播放列表"},
        {"Title_CreateNewPlaylist", "Click here Add New", "点击这里新建"},
        {"Prompt_EditNewPlaylist", "Please input the new playlist's name.", "请输入新播放列表的名称。"},
        {"Prompt_AddSongItemsToPlaylist", "You have add songs to playlist: %s,\r\nYou can drop songs to playlist.",
         "您已添加歌曲到播放列表: %s,\r\n您可以拖放歌曲到播放列表。"},
        {"Prompt_DragSongItemsToPlaylist", "You can drop songs to playlist.", "您可以拖放歌曲到播放列表。"},
        {"PromptCreateNewPlaylist", "Please input the new playlist's name.", "请输入新播放列表的名称。"},
        {"CatalogFuncTitle_MyPlaylist", "Playlist: %s", "播放列表: %s"},
        {"Begin", "Begin", "开始"},
        {"Stop", "Stop", "停止"},
        {"Delete", "Delete", "删除"},
        {"Target", "Target", "目标"},
        {"Options", "Options", "选项"},
        {"Download", "Download", "下载"},
        {"LyricShow", "Lyric Show", "歌词秀"},
        {"Advice", "Advice", "建议"},
        {"About", "About", "关于"},
        {"Languages", "Languages", "语言"},
        {"Send", "Send", "发送"},
        {"Ring", "Ring", "铃声"},
        {"PlayPanel_Lyric", "Lyric", "歌词"},
        {"PlayPanel_ReDownload", "ReDownload", "重新下载"},
        {"PlayPanel_ReSearch", "ReSearch", "重新搜索"},
        {"Count", "Count:", "数量："},
        {"DovedUvoHotAloneSong", "Hot Alone Song", "热门单曲"},
        {"Prompt_SiteNotConfigured", "No web site is configured for \"%s\"."},
    });

    // The window's own messages; the hand-off of other starts and the
    // keyword messages are answered by the handlers their parts set.
    FMessageWindow->setHandler(PlayMusicCenterPlaylistMessage(), [](const platform::Message &) { return 0; });
    FMessageWindow->setHandler(TfmDownloadCenter::DeleteDownloadingItemMessage(), [this](const platform::Message &m) {
        // The message names the task by id: one removed meanwhile is gone.
        if (FDownloadCenter)
            FDownloadCenter->RemoveFinishedTask(TUltraMultiDownloadItem::Find(quint64(m.wParam)));
        return 0;
    });

    hide();
    InitAppPaths();
    FRegIniFile->SetPath(AppPath + AppIniName);
    FRegIniFile->SetOwnerOnly(true); // the options file holds the proxy password

    setMinimumSize(MinimumWidth, MinimumHeight);
    QPalette silver = palette();
    silver.setColor(QPalette::Window, Color32ToQColor(WinColorToColor32(clSilver)));
    setPalette(silver);
    setFont(KitFonts::Font(QStringLiteral("Verdana"), 9));
    QIcon icon(imageFile("Kavo.png"));
    setWindowIcon(icon);

    CreateActions();
    CreatePlayPanel();
    CreateToolbar();
    CreateModules();
    CreateStatusBar();
    CreateMenus();
    InstallHandOff();
    InstallPlayPanel();
    InstallFirstRun();
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlBackground);
    layout->addWidget(pnlPlayToolbar);
    layout->addWidget(pnlModules, 1);
    setCentralWidget(central);
    setStatusBar(sbMain);

    cbSearch->setCompleter(nullptr);
    LoadCatalogImages();
    FillLibraryCatalog();
    RefreshCatalogRoots();

    FFormMagnet = new TUltraFormMagnet(this);
    FFormMagnet->SetMainFormMagnet(true);
    FFormMagnet->SetFormGlue(true);
    FFormMagnet->SetActive(true);
    TUltraFormMagnet::SetMainForm(this);
    // The hidden browser pages are made when they are first lent.
    FWebPages = new TWebContentPages(this);
    FWebPages->Install();

    SetUpTray();
    TfmBackgroundCenter *background = CreateBackgroundCenter();
    background->OnRefreshBackground = [this](TfmBackgroundCenter *sender) {
        sender->SetPanelRect(pnlBackground->rect());
        pnlBackground->update();
    };

    FCurrentModule = -1;
    FFormState->SetRegIniFile(FRegIniFile);
    FFormState->SetSection(FormStateSection);
    FPlacement = std::make_unique<TMdrFormPlacement>(*FFormState);
    FPlacement->Restore(*this);

    ClearPlayPanel();
    lbPrompt->clear();
    Translator.OnChangeLanguage = [this](TUltraTranslator *) { Translate(); };
    Translate();
    ShowModule(0);
    lbNotifyDownloadSpeed->clear();
    lbPlaylistCount->clear();
    FSilentStart = HasSilentSwitch(arguments);
    RefreshTitle();
    FMelvaneManager = std::make_unique<TMyMelvaneManager>();
    FUsagePages = new TMdrUsagePages(this);
    tmAddStat = FUsagePages->Timer();
    FUsagePages->Start();
    AfterCreate();
    ListenForOtherStarts();
    CreateBillboardViewer();
    // However the program ends, playback and downloads stop and the lists
    // are saved.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &TfmZa3DerIrav::StopAndSaveOnce);
}

TfmZa3DerIrav::~TfmZa3DerIrav()
{
    // Nothing from outside reaches a window that is going: the receiver of
    // other starts and of the end requests goes first, before the waits for
    // threads below serve events.
    FCommands.reset();
    // Its load stops before anything it hands back to goes.
    FMelvaneManager.reset();
    FImports.reset();
    Translator.OnChangeLanguage = nullptr;
    TerminateConnectivityCheck();
    if (TfmGlobalResource *resource = GlobalResource())
        if (TUltraTrayIcon *tray = resource->MainTray()) {
            tray->OnRestoreApp = nullptr;
            tray->OnMinimizeApp = nullptr;
        }
    if (TfmBackgroundCenter *background = BackgroundCenter())
        background->OnRefreshBackground = nullptr;
    if (TUltraFormMagnet::MainForm() == this)
        TUltraFormMagnet::SetMainForm(nullptr);
    delete FWebSongWindow.data();
    FreeMiniPlayer();
    // The play centre holds the download centre's list of finished songs.
    delete FPlayCenter.data();
    delete FDownloadCenter.data();
    for (const QPointer<QWidget> &form : std::exchange(FFreedAtEnd, {}))
        delete form.data();
}

TfmDownloadCenter *TfmZa3DerIrav::DownloadCenter() const
{
    return FDownloadCenter;
}

TfmPlayCenter *TfmZa3DerIrav::PlayCenter() const
{
    return FPlayCenter;
}

TfmWebSongFunc *TfmZa3DerIrav::WebSongWindow() const
{
    return FWebSongWindow;
}

TfmBillboardViewer *TfmZa3DerIrav::BillboardViewer() const
{
    return FBillboardViewer;
}

platform::MessageId TfmZa3DerIrav::PlayMusicCenterPlaylistMessage()
{
    static const platform::MessageId id = platform::registerMessage(u"RendoPlayer_PlayMusicCenterPlaylist");
    return id;
}

platform::MessageId TfmZa3DerIrav::CallCmdLineProtocolUrlMessage()
{
    static const platform::MessageId id = platform::registerMessage(u"RendoPlayer_CallCmdLineProtocolUrl");
    return id;
}

platform::MessageId TfmZa3DerIrav::NotifyDownloadSpeedMessage()
{
    static const platform::MessageId id = platform::registerMessage(u"RendoPlayer_NotifyDownloadSpeed");
    return id;
}

// ---------------------------------------------------------------- creation

void TfmZa3DerIrav::CreateActions()
{
    auto action = [this](const char *name, bool enabled = false) {
        auto *a = new QAction(this);
        a->setObjectName(QLatin1String(name));
        // The play centre's commands and the options come with their windows.
        a->setEnabled(enabled);
        return a;
    };
    actStartAllDownload = action("actStartAllDownload");
    actStopAllDownload = action("actStopAllDownload");
    actDeleteSong = action("actDeleteSong");
    actOpenDownloadFolder = action("actOpenDownloadFolder");
    actShowOptions = action("actShowOptions", true);
    connect(actShowOptions, &QAction::triggered, this, &TfmZa3DerIrav::ShowOptions);
    actDownloadKeyword = action("actDownloadKeyword");
    actSwitchLyricShow = action("actSwitchLyricShow", true);
    actGotoAdvise = action("actGotoAdvise", true);
    actAbout = action("actAbout", true);
    connect(actAbout, &QAction::triggered, this, &TfmZa3DerIrav::ShowAbout);

    actQuit = action("actQuit", true);
    actShowMainWindow = action("actShowMainWindow", true);
    actShowMainWindow->setCheckable(true);
    actVisitHomepage = action("actVisitHomepage", true);
    actVisitSupport = action("actVisitSupport", true);
    actAskSupport = action("actAskSupport", true);
    actVisitOnlineHelp = action("actVisitOnlineHelp", true);
    actGotoForum = action("actGotoForum", true);
    actSwitchBillboardShow = action("actSwitchBillboardShow", true);
    // The mini player, the wizard and the library's playlists come with
    // their windows.
    actShowMiniPlayer = action("actShowMiniPlayer");
    actResetMiniPlayerPos = action("actResetMiniPlayerPos");
    connect(actShowMiniPlayer, &QAction::triggered, this, &TfmZa3DerIrav::ShowMiniPlayer);
    connect(actResetMiniPlayerPos, &QAction::triggered, this, &TfmZa3DerIrav::ResetMiniPlayerPosition);
    actPlayNow = action("actPlayNow", true);
    actPlayPause = action("actPlayPause", true);
    actPlayPrev = action("actPlayPrev", true);
    actPlayNext = action("actPlayNext", true);
    actRunWizard = action("actRunWizard", true);
    connect(actRunWizard, &QAction::triggered, this, &TfmZa3DerIrav::RunWizard);
    actPlayPlaylistSongs = action("actPlayPlaylistSongs");
    actCreateNewPlaylist = action("actCreateNewPlaylist");
    actAddSongsToMyPlaylist = action("actAddSongsToMyPlaylist");
    actDeleteMyPlaylist = action("actDeleteMyPlaylist");
    BindTrayActions();
}

void TfmZa3DerIrav::CreatePlayPanel()
{
    pnlBackground = new TUltraPanel(this);
    pnlBackground->setObjectName(QStringLiteral("pnlBackground"));
    pnlBackground->setFixedHeight(80);
    pnlBackground->installEventFilter(this);

    btnPrev = newTransButton(pnlBackground, "btnPrev", "PlayPanel/Prev.png");
    btnPlay = newTransButton(pnlBackground, "btnPlay", "PlayPanel/Play.png");
    btnPause = newTransButton(pnlBackground, "btnPause", "PlayPanel/Pause.png");
    btnNext = newTransButton(pnlBackground, "btnNext", "PlayPanel/Next.png");
    lbSongTitle = newLabel(pnlBackground, "lbSongTitle");
    QFont titleFont = lbSongTitle->font();
    titleFont.setBold(true);
    lbSongTitle->setFont(titleFont);
    lbSongTime = newLabel(pnlBackground, "lbSongTime");
    lbSongBPS = newLabel(pnlBackground, "lbSongBPS");
    gvPlayingFormat = new TGlyphView(pnlBackground);
    gvPlayingFormat->setObjectName(QStringLiteral("gvPlayingFormat"));
    gvPlayingFormat->SetAutoSize(false);
    gvPlayingFormat->SetTransparent(true);
    gvPlayingFormat->setFixedSize(16, 16);
    tbSongPos = newTrackBar(pnlBackground, "tbSongPos");
    tbVolume = newTrackBar(pnlBackground, "tbVolume");
    tbVolume->setFixedWidth(100);
    btnVolumeLock = newSpeedButton(pnlBackground, "btnVolumeLock");
    btnVolumeLock->setToolButtonStyle(Qt::ToolButtonIconOnly);
    btnSendSong = newSpeedButton(pnlBackground, "btnSendSong");
    btnPlayRing = newSpeedButton(pnlBackground, "btnPlayRing");
    btnPlayOrder = newSpeedButton(pnlBackground, "btnPlayOrder");
    for (QToolButton *button : {btnVolumeLock, btnSendSong, btnPlayRing, btnPlayOrder})
        button->setEnabled(false);
    btnTitleToTray = newSpeedButton(pnlBackground, "btnTitleToTray");
    btnTitleToTray->setText(QStringLiteral("_"));
    connect(btnTitleToTray, &QToolButton::clicked, this, [this] {
        if (actShowMiniPlayer->isEnabled())
            actShowMiniPlayer->trigger();
        else
            MinimizeToTray();
    });
    btnTitleMenu = newSpeedButton(pnlBackground, "btnTitleMenu");
    btnTitleMenu->setText(QStringLiteral("\u25bc"));
    btnTitleMenu->setPopupMode(QToolButton::InstantPopup);
    pnlBackground->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(pnlBackground, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { mmMain->popup(pnlBackground->mapToGlobal(at)); });

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    for (TUltraTransButton *button : {btnPrev, btnPlay, btnPause, btnNext})
        buttons->addWidget(button, 0, Qt::AlignVCenter);
    auto *info = new QHBoxLayout;
    info->addWidget(lbSongTime);
    info->addWidget(lbSongBPS);
    info->addWidget(gvPlayingFormat);
    info->addStretch();
    auto *song = new QVBoxLayout;
    song->addWidget(lbSongTitle);
    song->addLayout(info);
    song->addWidget(tbSongPos);
    auto *extras = new QHBoxLayout;
    extras->addWidget(btnSendSong);
    extras->addWidget(btnPlayRing);
    extras->addWidget(btnPlayOrder);
    auto *volume = new QHBoxLayout;
    volume->addWidget(tbVolume);
    volume->addWidget(btnVolumeLock);
    auto *right = new QVBoxLayout;
    right->addLayout(extras);
    right->addLayout(volume);
    auto *panel = new QHBoxLayout(pnlBackground);
    panel->setContentsMargins(8, 4, 8, 4);
    panel->addLayout(buttons);
    panel->addSpacing(12);
    panel->addLayout(song, 1);
    panel->addSpacing(12);
    panel->addLayout(right);
    auto *title = new QVBoxLayout;
    title->setSpacing(2);
    title->addWidget(btnTitleToTray);
    title->addWidget(btnTitleMenu);
    title->addStretch();
    panel->addLayout(title);
}

void TfmZa3DerIrav::CreateToolbar()
{
    pnlPlayToolbar = new QWidget(this);
    pnlPlayToolbar->setObjectName(QStringLiteral("pnlPlayToolbar"));
    pnlPlayToolbar->setFixedHeight(25);
    auto *layout = new QHBoxLayout(pnlPlayToolbar);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(2);
    for (QAction *action : {actStartAllDownload, actStopAllDownload, actDeleteSong, actOpenDownloadFolder,
                            actShowOptions}) {
        auto *button = newSpeedButton(pnlPlayToolbar, "");
        button->setObjectName(QStringLiteral("btn") + action->objectName().mid(3));
        button->setDefaultAction(action);
        layout->addWidget(button);
    }
    cbSearch = new QComboBox(pnlPlayToolbar);
    cbSearch->setObjectName(QStringLiteral("cbSearch"));
    cbSearch->setEditable(true);
    cbSearch->setInsertPolicy(QComboBox::NoInsert);
    layout->addWidget(cbSearch, 1);
    for (QAction *action : {actDownloadKeyword, actSwitchLyricShow}) {
        auto *button = newSpeedButton(pnlPlayToolbar, "");
        button->setObjectName(QStringLiteral("btn") + action->objectName().mid(3));
        button->setDefaultAction(action);
        layout->addWidget(button);
    }
}

void TfmZa3DerIrav::CreateModules()
{
    pnlModules = new QWidget(this);
    pnlModules->setObjectName(QStringLiteral("pnlModules"));
    splCatalog = new QSplitter(Qt::Horizontal, pnlModules);
    splCatalog->setObjectName(QStringLiteral("splCatalog"));
    splCatalog->setChildrenCollapsible(false);

    treeCatalog = new QTreeView(splCatalog);
    treeCatalog->setObjectName(QStringLiteral("treeCatalog"));
    treeCatalog->setModel(FCatalogModel);
    treeCatalog->setHeaderHidden(true);
    treeCatalog->setRootIsDecorated(true);
    treeCatalog->setMinimumWidth(CatalogMinimumWidth);
    treeCatalog->setEditTriggers(QAbstractItemView::NoEditTriggers);
    treeCatalog->setIconSize(QSize(16, 16));
    treeCatalog->header()->setStretchLastSection(false);
    treeCatalog->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    treeCatalog->header()->setSectionResizeMode(1, QHeaderView::Fixed);
    treeCatalog->header()->resizeSection(1, 20);
    connect(treeCatalog, &QTreeView::clicked, this, [this](const QModelIndex &index) {
        ApplyCatalogSelection();
        // Column 1 is the play button of any node.
        if (index.column() == 1)
            actPlayPlaylistSongs->trigger();
    });
    OnLibraryGroupChosen = [this](int groupType) { ShowLibraryGroup(groupType); };
    FCatalogModel->OnNewPlaylistName = [this](const QString &name) {
        if (OnNewPlaylist)
            OnNewPlaylist(name);
    };
    // A drag list outlives only the edit the drop started.
    connect(treeCatalog->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] { FDragSongIds.clear(); });
    treeCatalog->setAcceptDrops(true);
    treeCatalog->viewport()->setAcceptDrops(true);
    FCatalogViewport = treeCatalog->viewport();
    FCatalogViewport->installEventFilter(this);

    fpModules = new QStackedWidget(splCatalog);
    fpModules->setObjectName(QStringLiteral("fpModules"));
    // Until their windows are built the modules show empty pages.
    const char *const pageNames[] = {"fmBillboardViewer", "fmPlayCenter", "fmVisualMusicManager"};
    for (size_t i = 0; i < FModuleForms.size(); ++i) {
        auto *page = new QWidget(fpModules);
        page->setObjectName(QLatin1String(pageNames[i]));
        fpModules->addWidget(page);
        FModuleForms[i] = page;
    }
    fpQuickList = new QWidget(splCatalog);
    fpQuickList->setObjectName(QStringLiteral("fpQuickList"));
    fpQuickList->hide();
    splCatalog->setStretchFactor(1, 1);
    splCatalog->setSizes({CatalogWidth, TMdrFormPlacement::DefaultWidth - CatalogWidth, 0});

    pnlTrackInfo = new QWidget(pnlModules);
    pnlTrackInfo->setObjectName(QStringLiteral("pnlTrackInfo"));
    pnlTrackInfo->setFixedHeight(28);
    btnGotoAdvise = newSpeedButton(pnlTrackInfo, "btnGotoAdvise");
    btnGotoAdvise->setDefaultAction(actGotoAdvise);
    auto *track = new QHBoxLayout(pnlTrackInfo);
    track->setContentsMargins(4, 2, 4, 2);
    track->addWidget(btnGotoAdvise, 0, Qt::AlignLeft);
    // Its view joins the bar once it has something to show.
    FRecommendStrip = new TMdrRecommendStrip(track, this);

    auto *layout = new QVBoxLayout(pnlModules);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(splCatalog, 1);
    layout->addWidget(pnlTrackInfo);
}

void TfmZa3DerIrav::CreateStatusBar()
{
    sbMain = new QStatusBar(this);
    sbMain->setObjectName(QStringLiteral("sbMain"));
    lbPrompt = newLabel(sbMain, "lbPrompt");
    lbNotifyDownloadSpeed = newLabel(sbMain, "lbNotifyDownloadSpeed");
    btnSetSearchMimeType = newSpeedButton(sbMain, "btnSetSearchMimeType");
    btnSetSearchMimeType->setEnabled(false); // the search types come with the keyword hand-off
    lbCount = newLabel(sbMain, "lbCount");
    lbPlaylistCount = newLabel(sbMain, "lbPlaylistCount");
    sbMain->addWidget(lbPrompt, 1);
    sbMain->addPermanentWidget(lbNotifyDownloadSpeed);
    sbMain->addPermanentWidget(btnSetSearchMimeType);
    sbMain->addPermanentWidget(lbCount);
    sbMain->addPermanentWidget(lbPlaylistCount);
    sbMain->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(sbMain, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { mmMain->popup(sbMain->mapToGlobal(at)); });
}

void TfmZa3DerIrav::CreateMenus()
{
    mmMain = new QMenu(this);
    mmMain->setObjectName(QStringLiteral("mmMain"));
    mmMain->addAction(actShowOptions);
    mmMain->addAction(actRunWizard);
    miLanguages = mmMain->addMenu(QString());
    miLanguages->setObjectName(QStringLiteral("miLanguages"));
    auto *group = new QActionGroup(miLanguages);
    if (const TfmUltraGlobalRes *res = UltraGlobalRes()) {
        for (int i = 0; i < res->Languages.Count(); ++i) {
            const TMdrLanguageItem *entry = res->Languages.GetLanguageItem(i);
            if (!entry)
                continue;
            QAction *item = miLanguages->addAction(entry->Title);
            item->setData(i);
            item->setCheckable(true);
            item->setChecked(i == ActiveLanguageIndex);
            group->addAction(item);
            connect(item, &QAction::triggered, this, [this, i] { ActivateLanguage(i); });
        }
    }
    mmMain->addSeparator();
    mmMain->addAction(actVisitHomepage);
    mmMain->addAction(actVisitOnlineHelp);
    mmMain->addAction(actAbout);
    mmMain->addSeparator();
    mmMain->addAction(actQuit);
    btnTitleMenu->setMenu(mmMain);
    CreateTrayMenu();
}

void TfmZa3DerIrav::SetUpTray()
{
    TUltraTrayIcon *tray = GlobalMainTray();
    if (!tray)
        return;
    tray->SetIcons({windowIcon()});
    tray->SetIconIndex(0);
    tray->HideOnMinimize = true;
    tray->RestoreOn = ticLeftClick;
    tray->OnRestoreApp = [this](TUltraTrayIcon *) { RestoreFromTray(); };
    tray->OnMinimizeApp = [this](TUltraTrayIcon *) { HideToTray(); };
    tray->SetPopupMenu(pmTrayIcon);
}

void TfmZa3DerIrav::LoadCatalogImages()
{
    // Each root keeps its slot: a missing picture leaves its root without
    // one instead of handing the next picture to it.
    for (int root = 0; root < TMdrCatalogModel::RootNodeCount; ++root) {
        const int index = TUltraGraphicUtils::AddImageFileToImageList(ilCatalogList, imageFile(CatalogImageFiles[root]));
        FCatalogModel->SetRootImage(root, index >= 0 ? ilCatalogList.Image(index) : QImage());
    }
}

void TfmZa3DerIrav::RefreshCatalogRoots()
{
    const TMdrMediaSettings *settings = MediaSettings;
    const bool libraryRoot = !(settings && settings->GeneralSetting->SimplePlaylistUsed);
    const bool playlistRoot = settings && settings->PlaySetting->CatalogMyPlaylistVisible;
    treeCatalog->setRowHidden(TMdrCatalogModel::crLocalMan, QModelIndex(), !libraryRoot);
    treeCatalog->setRowHidden(TMdrCatalogModel::crMyPlaylist, QModelIndex(), !playlistRoot);
    for (int root : {int(TMdrCatalogModel::crLocalMan), int(TMdrCatalogModel::crMyPlaylist)})
        treeCatalog->expand(FCatalogModel->RootIndex(root));
}

void TfmZa3DerIrav::AfterCreate()
{
    ApplySettings();
    FPlayCenter->ApplyJobCounts();
    if (TMdrMediaSettings *settings = MediaSettings) {
        tbVolume->setValue(settings->GeneralSetting->PlayVolume);
        settings->GeneralSetting->CatalogShowed = true;
    }
    TUltraTrayIcon *tray = GlobalMainTray();
    if (tray) {
        // Off and on again: the icon is added anew.
        tray->SetEnabled(false);
        tray->SetEnabled(true);
    }
    // A silent start stays in the tray, where there is one to come back from.
    if (!(FSilentStart && tray && tray->Enabled()))
        show();
    else if (FMiniPlayer)
        FMiniPlayer->ShowBar();
    SilenceSystemSounds();

    btnPlayOrder->setMenu(FPlayCenter->pmPlayMode);
    btnPlayOrder->setPopupMode(QToolButton::InstantPopup);
    btnPlayOrder->setEnabled(true);
    RefreshPlayOrder();
    tmStartup = new QTimer(this);
    tmStartup->setObjectName(QStringLiteral("tmStartup"));
    tmStartup->setSingleShot(true);
    tmStartup->setInterval(StartupIntervalMs);
    connect(tmStartup, &QTimer::timeout, this, &TfmZa3DerIrav::RunStartup);
    tmStartup->start();

    if (TfmBackgroundCenter *background = BackgroundCenter())
        background->LoadBackground();
    CreateUpgradeCenter();
    if (FDownloadCenter && FDownloadCenter->ShowCatalog && MediaSettings)
        FMelvaneManager->StartLoad(platform::fromStoredPath(MediaSettings->DownloadSetting->GetDownloadTargetFolder()));
}

void TfmZa3DerIrav::ListenForOtherStarts()
{
    FCommands = std::make_unique<TMdrShellCommands>(*this);
    FCommands->Listen();
    BindCommandHooks();
}

// ---------------------------------------------------------------- texts

QString TfmZa3DerIrav::DisplayName() const
{
    return Translator.GetText(QStringLiteral("Caption"));
}

QString TfmZa3DerIrav::Title() const
{
    TUltraVersion version;
    version.Options = TUltraVersion::voBuildNumber;
    version.ProgramName = DisplayName();
    QString title = version.Title();
    if (const QString subHead = Translator.GetText(QStringLiteral("Title_ProductSubHead")); !subHead.isEmpty())
        title += QStringLiteral(" - ") + subHead;
    return title;
}

void TfmZa3DerIrav::RefreshTitle()
{
    // The playing song in front of the caption.
    QString title = Title();
    if (FPlayCenter && FPlayCenter->Playlist()->Playing())
        if (const TMdrSimplePlaylistItem *entry = FPlayCenter->Playlist()->PlayingItem())
            title = entry->Title + QStringLiteral(" - ") + entry->Artist + QStringLiteral(" - ") + title;
    setWindowTitle(title);
    if (TfmGlobalResource *resource = GlobalResource())
        if (TUltraTrayIcon *tray = resource->MainTray())
            tray->SetHint(title);
}

void TfmZa3DerIrav::Translate()
{
    SetProgramDisplayName(DisplayName());
    for (int root = 0; root < TMdrCatalogModel::RootNodeCount; ++root)
        FCatalogModel->SetRootTitle(root, Translator.GetText(QLatin1String(RootTitleKeys[root])));
    const std::pair<QAction *, const char *> actions[] = {
        {actStartAllDownload, "Begin"}, {actStopAllDownload, "Stop"},        {actDeleteSong, "Delete"},
        {actOpenDownloadFolder, "Target"}, {actShowOptions, "Options"},      {actDownloadKeyword, "Download"},
        {actSwitchLyricShow, "LyricShow"}, {actGotoAdvise, "Advice"},        {actAbout, "About"},
    };
    for (const auto &[action, key] : actions)
        action->setText(Translator.GetText(QLatin1String(key)));
    miLanguages->setTitle(Translator.GetText(QStringLiteral("Languages")));
    TranslateTray();
    btnSendSong->setText(Translator.GetText(QStringLiteral("Send")));
    btnPlayRing->setText(Translator.GetText(QStringLiteral("Ring")));
    lbCount->setText(Translator.GetText(QStringLiteral("Count")));
    ShowVolumeLock(btnVolumeLock->isChecked());
    TranslateHandOff();
    RefreshTitle();
}

void TfmZa3DerIrav::ActivateLanguage(int index)
{
    TfmUltraGlobalRes *res = UltraGlobalRes();
    if (!res || !res->Languages.GetLanguageItem(index))
        return;
    // A typed keyword stays; the prompt the box shows is the new language's.
    const QString keyword = FPlayCenter->cbSearch->GetSearchText();
    res->SetActiveLanguage(index);
    RefreshPlayOrder();
    ShowDownloadSpeed(TotalDownloadSpeed());
    if (!keyword.isEmpty())
        FPlayCenter->cbSearch->setEditText(keyword);
    CopySearchBoxBack();
    lbPrompt->clear();
    lbSongTitle->clear();
    Translate();
    RestartConnectivityCheck();
}

void TfmZa3DerIrav::ClearPlayPanel()
{
    lbSongTitle->clear();
    lbSongTitle->setToolTip(QString());
    lbSongTime->clear();
    lbSongBPS->clear();
    gvPlayingFormat->SetGlyph(QImage());
    ShowVolumeLock(false);
    const QSignalBlocker blocker(tbSongPos);
    tbSongPos->setValue(0);
}

// ---------------------------------------------------------------- modules

QWidget *TfmZa3DerIrav::ModuleForm(int module) const
{
    return module >= 0 && module < int(FModuleForms.size()) ? FModuleForms[size_t(module)] : nullptr;
}

void TfmZa3DerIrav::SetModuleForm(int module, QWidget *form)
{
    QWidget *old = ModuleForm(module);
    if (!old || !form || form == old)
        return;
    const bool current = fpModules->currentWidget() == old;
    fpModules->insertWidget(module, form);
    fpModules->removeWidget(old);
    FModuleForms[size_t(module)] = form;
    old->deleteLater();
    if (current)
        fpModules->setCurrentWidget(form);
}

QWidget *TfmZa3DerIrav::CurrentModuleForm() const
{
    return fpModules->currentWidget();
}

void TfmZa3DerIrav::FocusRoot(int root)
{
    const QModelIndex index = FCatalogModel->RootIndex(root);
    treeCatalog->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

void TfmZa3DerIrav::SelectModule(int module)
{
    FCurrentModule = module;
    // "My Playlist" (3) has no window: the module shown stays.
    ShowModule(module >= 0 && module <= 3 ? module : 1);
}

void TfmZa3DerIrav::ShowModule(int module)
{
    switch (module) {
    case 0:
        FocusRoot(TMdrCatalogModel::crBillboards);
        break;
    case 1:
        FocusRoot(TMdrCatalogModel::crPlay);
        break;
    case 2: EnsureVisualMusicManager(); break;
    default:
        return; // no window of its own
    }
    QWidget *form = ModuleForm(module);
    if (!form)
        return; // freed at the end
    fpModules->show();
    fpModules->setCurrentWidget(form);
    form->show();
}

void TfmZa3DerIrav::ApplyCatalogSelection()
{
    const TMdrCatalogModel::TNodeData node = FCatalogModel->NodeData(treeCatalog->currentIndex());
    if (node.Index < 0)
        return;
    if (node.ParentIndex < 0) {
        if (node.Index != FCurrentModule)
            SelectModule(node.Index);
        else if (node.Index == TMdrCatalogModel::crBillboards && OnChartHome)
            OnChartHome();
        return;
    }
    SelectModule(node.ParentIndex);
    switch (node.ParentIndex) {
    case TMdrCatalogModel::crPlay:
        ShowModule(1);
        break;
    case TMdrCatalogModel::crLocalMan:
        ShowModule(2);
        if (OnLibraryGroupChosen)
            OnLibraryGroupChosen(node.Index);
        break;
    case TMdrCatalogModel::crMyPlaylist:
        if (node.Index >= 1) {
            ShowModule(2);
            if (OnPlaylistChosen)
                OnPlaylistChosen(node.Index - 1);
        } else {
            StartNewPlaylistEdit(QString());
        }
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- forms

void TfmZa3DerIrav::EnsureDownloadCenter()
{
    if (FDownloadCenter)
        return;
    FDownloadCenter = new TfmDownloadCenter();
    FDownloadCenter->MainWindowHandle = FMessageWindow->handle();
    FDownloadCenter->OnDownloadChanged = [this](TfmDownloadCenter *) {
        ShowDownloadSpeed(TotalDownloadSpeed());
        RefreshTitle();
    };
    FDownloadCenter->LoadLists();
    FDownloadCenter->LoadTargetFolderHistory();
    FDownloadCenter->ApplyDownloadSettings();
    EnsurePlayCenter();
}

void TfmZa3DerIrav::EnsurePlayCenter()
{
    if (FPlayCenter)
        return;
    FPlayCenter = new TfmPlayCenter();
    TfmPlayCenter *center = FPlayCenter;
    // kavo plays a song while it downloads: an online entry plays from its
    // cache, and next and previous stop on online entries too.
    center->Playlist()->OnlinePlayAllowed = true;
    center->Playlist()->CacheSongPlayAllowed = true;
    center->MainWindowHandle = FMessageWindow->handle();
    center->DownloadSpeedMsg = NotifyDownloadSpeedMessage();
    center->OnPlayModeChanged = [this](TfmPlayCenter *) { RefreshPlayOrder(); };
    SetModuleForm(1, center);

    EnsureDownloadCenter();
    center->FinishedDownloads = &FDownloadCenter->LocalDownloads();
    FDownloadCenter->PlayCenter = center;
    center->OnShowDownloadCenter = [this](bool visible) {
        if (!FDownloadCenter)
            return;
        if (visible) {
            FDownloadCenter->ShowCenter();
        } else {
            FDownloadCenter->hide();
        }
    };
    center->OnScanComputer = [this] { ShowScanComputer(); };
    center->DownloadsMimeType = TfmDownloadCenter::DragMimeType();
    center->OnGetDraggedDownloads = [this] {
        QList<TUltraMultiDownloadItem *> tasks;
        if (FDownloadCenter)
            for (TMdrLocalDownItemObject *entry : FDownloadCenter->SelectedDownloaded())
                tasks << &entry->Task();
        return tasks;
    };
    center->InitAfterCreate();
    FImports = std::make_unique<TMdrImportCommands>(*this, *center);
    // The download centre knows where a song lands in the download folder.
    center->Playlist()->OnGetRealTargetFileName = [this](TMdrSimplePlaylistManager *,
                                                         TMdrDownloadedSongData *song) {
        return FDownloadCenter && song && !song->FileName.isEmpty() ? FDownloadCenter->GetTargetPathOfSong(*song)
                                                                    : QString();
    };
    center->Playlist()->OnSendSongToDownloadFolder = [this](TMdrSimplePlaylistManager *,
                                                            TMdrDownloadedSongData *song) {
        return FDownloadCenter && song ? FDownloadCenter->SendSongToDownloadFolder(*song) : QString();
    };
    center->ApplySettings();
    EnsureMiniPlayer();
    BindPlayCenterNotices();

    const std::pair<TUltraTransButton *, QAction *> buttons[] = {
        {btnPlay, center->actPlay}, {btnPause, center->actPause}, {btnPrev, center->actPrev}, {btnNext, center->actNext}};
    for (const auto &[button, action] : buttons)
        button->SetAction(action);
    const std::pair<QAction *, QAction *> commands[] = {{actStartAllDownload, center->actStartAllDownload},
                                                        {actStopAllDownload, center->actStopAllDownload},
                                                        {actDeleteSong, center->actDeleteSong},
                                                        {actOpenDownloadFolder, center->actOpenDownloadFolder}};
    for (const auto &[action, own] : commands) {
        action->setEnabled(true);
        connect(action, &QAction::triggered, own, &QAction::trigger);
    }
    // "Delete Physical": the download centre forgets the file and trashes it.
    center->OnDeleteDownloadedFile = [this](const QString &fileName) {
        return FDownloadCenter && FDownloadCenter->DeleteDownloadedFile(fileName);
    };
}

TfmVisualMusicManager *TfmZa3DerIrav::EnsureVisualMusicManager()
{
    if (FVisualMusicManager)
        return FVisualMusicManager;
    // The library views' texts.
    CreateLocalGlobalResource();
    FVisualMusicManager = new TfmVisualMusicManager(nullptr, FSilentStart);
    EnsurePlayCenter();
    FVisualMusicManager->SetPlayCenter(PlayCenter());
    FVisualMusicManager->AddHostActions({actVisitHomepage, actVisitOnlineHelp, actVisitSupport, actAbout, actQuit});
    FVisualMusicManager->OnShowOptions = [this] { actShowOptions->trigger(); };
    // The library's dialog steps through the now-playing list.
    FVisualMusicManager->OnMakeSongProperties = [this] {
        auto dialog = std::make_unique<TfmSongProperties>();
        if (FPlayCenter)
            FPlayCenter->BindSongProperties(dialog.get());
        return std::unique_ptr<QObject>(std::move(dialog));
    };
    SetModuleForm(2, FVisualMusicManager);
    FVisualMusicManager->OnPlaylistsChanged = [this] { FillPlaylistCatalog(); };
    BindPlaylistActions();
    FVisualMusicManager->StartUp();
    ShowLibraryCatalogRows();
    FillPlaylistCatalog();
    // The catalogue's "My Playlist" nodes work on the library's playlists.
    if (!OnNewPlaylist)
        OnNewPlaylist = [this](const QString &name) {
            TfmLocalManLoader *loader = FVisualMusicManager ? FVisualMusicManager->Loader() : nullptr;
            if (!loader)
                return;
            TMdrSongsManager *songs = loader->SongsManager();
            const int index = songs->CreatePlaylist(name);
            TMdrPlaylistItems *playlist = songs->MediaManager()->GetPlaylists()->GetPlaylist(index);
            QList<TMdrSongItem *> dragged;
            for (qint32 id : std::exchange(FDragSongIds, {}))
                if (TMdrSongItem *song = songs->MediaManager()->GetSongs()->FindSongById(id))
                    dragged.append(song);
            if (playlist && !dragged.isEmpty())
                songs->AddSongsToPlaylist(dragged, playlist);
            songs->SaveNow(true);
            if (TfmGlobalResource *resource = GlobalResource())
                resource->ShowTrayBalloon(QGuiApplication::applicationDisplayName(),
                                          Translator.GetText(QStringLiteral("Prompt_DragSongItemsToPlaylist")), 10, 1);
        };
    if (!OnPlaylistChosen)
        OnPlaylistChosen = [this](int playlist) {
            TfmLocalManLoader *loader = FVisualMusicManager ? FVisualMusicManager->Loader() : nullptr;
            if (TfmLocalManager *library = loader ? loader->LocalManager() : nullptr) {
                library->SetShowType(lstPlaylists);
                library->SelectGroupItem(playlist);
            }
        };
    return FVisualMusicManager;
}

void TfmZa3DerIrav::FillLibraryCatalog()
{
    // One node per group type, in type order: a node's index is its type.
    // Each shows its view's root title and picture, which need no library:
    // the nodes are there from the start.
    std::vector<QImage> images;
    for (int type = 0; type < TfmLocalManager::GroupTypeCount; ++type)
        images.push_back(TfmLocalManager::CatalogImage(TMdrMediaGroupType(type)));
    FCatalogModel->SetChildren(TMdrCatalogModel::crLocalMan, TfmLocalManager::GroupRootTitles(), images);
    ShowLibraryCatalogRows();
}

void TfmZa3DerIrav::ShowLibraryCatalogRows()
{
    TfmLocalManLoader *loader = FVisualMusicManager ? FVisualMusicManager->Loader() : nullptr;
    TfmLocalManager *library = loader ? loader->LocalManager() : nullptr;
    const QModelIndex root = FCatalogModel->RootIndex(TMdrCatalogModel::crLocalMan);
    for (int type = 0; type < TfmLocalManager::GroupTypeCount; ++type)
        treeCatalog->setRowHidden(type, root, library && !library->ViewAction(TMdrMediaGroupType(type))->isVisible());
}

void TfmZa3DerIrav::ShowLibraryGroup(int groupType)
{
    TfmLocalManLoader *loader = FVisualMusicManager ? FVisualMusicManager->Loader() : nullptr;
    if (TfmLocalManager *library = loader ? loader->LocalManager() : nullptr)
        library->SetShowType(TMdrMediaGroupType(groupType));
}

TfmVisualMusicManager *TfmZa3DerIrav::VisualMusicManager() const
{
    return FVisualMusicManager;
}

void TfmZa3DerIrav::ShutDownLibrary()
{
    if (FVisualMusicManager)
        FVisualMusicManager->ShutDown();
}

void TfmZa3DerIrav::EnsureForms()
{
    EnsurePlayCenter();
    EnsureDownloadCenter();
}

void TfmZa3DerIrav::ApplySettings()
{
    ApplyProxySettings();
    EnsureDownloadCenter();
    FDownloadCenter->ApplyDownloadSettings();
    EnsurePlayCenter();
    FPlayCenter->ApplySettings();
    if (FMiniPlayer)
        FMiniPlayer->ApplyAlphaBlendSettings();
    RefreshSearchMimeType();
    if (TfmGlobalResource *resource = GlobalResource())
        if (const TMdrMediaSettings *settings = MediaSettings)
            resource->BalloonVisible = settings->GeneralSetting->TrayPopShow;
    // "Upgrade Automatically" switched on or off.
    if (FUpgradeCenter && MediaSettings
        && FUpgradeCenter->tmUpgradeCheck->isActive() != MediaSettings->GeneralSetting->UpgradeAutomatically)
        FUpgradeCenter->StartUpgradeCheck();
}

void TfmZa3DerIrav::RunStartup()
{
    tmStartup->stop();
    if (FShutdownStarted)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    {
        // Always, also when the program ends during a step: the steps wait
        // for the list's view, and the end may come meanwhile.
        const auto restore = qScopeGuard([] {
            TUltraSysUtils::TrimWorkingSet();
            QApplication::restoreOverrideCursor();
        });
        // The charts when a chart list names some, else the now-playing
        // list: no blank page at start.
        const int startRoot = FBillboardViewer && FBillboardViewer->HasCharts() ? TMdrCatalogModel::crBillboards
                                                                                : TMdrCatalogModel::crPlay;
        SelectModule(startRoot);
        EnsurePlayCenter();
        FPlayCenter->LoadPlaylist();
        FPlayCenter->RefreshPlaylist();
        if (FShutdownStarted)
            return;
        ShowReadyText();
        if (FMiniPlayer)
            FMiniPlayer->ShowReadyToPlayTitle();
        if (const TMdrMediaSettings *settings = MediaSettings; settings && settings->PlaySetting->PlayAfterStartup)
            FPlayCenter->actPlay->trigger();
        if (FCatalogModel->rowCount() > 0) {
            FocusRoot(startRoot);
            ApplyCatalogSelection();
        }
        FPlayCenter->InitStartupLayout();
        FCommands->RunCommandLine();
        if (FShutdownStarted)
            return;
    }
    // What the list holds, and what the command line added, is searched and
    // downloaded.
    EnsurePlayCenter();
    FPlayCenter->actStartAllDownload->trigger();
    if (FShutdownStarted)
        return;
    FPlayCenter->Playlist()->RecacheAll();
    RestartConnectivityCheck();
    // Armed once the start is done: the list's refresh above may wait in an
    // event loop, and the greeting belongs after the start, not inside it.
    tmFirstRun->start();
    tmLoadRecommend->start();
}

void TfmZa3DerIrav::ShowAbout()
{
    TfmAbout about(this);
    about.Execute();
}

bool TfmZa3DerIrav::ShowOptions()
{
    if (FShutdownStarted)
        return false;
    EnsureDownloadCenter();
    if (!FOptions) {
        FOptions = new TfmOptions(&FDownloadCenter->FolderHistory(), this);
        FOptions->OnApplySettings = [this] { ApplySettings(); };
    }
    // Asked for again while it is open (the tray menu stays reachable).
    if (FOptions->isVisible()) {
        FOptions->raise();
        FOptions->activateWindow();
        return false;
    }
    FOptions->SelectGeneralPage();
    return FOptions->Execute();
}

TfmOptions *TfmZa3DerIrav::Options() const
{
    return FOptions;
}

void TfmZa3DerIrav::CreateUpgradeCenter()
{
    if (FUpgradeCenter)
        return;
    FUpgradeCenter = new TfmOnlineUpgradeCenter(this);
    TUltraVersion version;
    FUpgradeCenter->ProgramVersion = QStringLiteral("%1.%2.%3.%4")
                                         .arg(version.MainVersion())
                                         .arg(version.SubVersion())
                                         .arg(version.SubVersionIndex())
                                         .arg(version.BuildNumber());
    FUpgradeCenter->OnSearchEnginesUpgraded = [this](TfmOnlineUpgradeCenter *) {
        if (TfmGlobalResource *resource = GlobalResource())
            resource->ShowTrayBalloon(Translator.GetText(QStringLiteral("PromptTitle_SearchEnginesUpgraded")),
                                      Translator.GetText(QStringLiteral("PromptMsg_SearchEnginesUpgarded")), 10, 1);
    };
    FUpgradeCenter->StartUpgradeCheck();
}

TfmOnlineUpgradeCenter *TfmZa3DerIrav::UpgradeCenter() const
{
    return FUpgradeCenter;
}

bool TfmZa3DerIrav::ShowWebSongPage(int kind, const QString &address)
{
    delete FWebSongWindow.data();
    FWebSongWindow = new TfmWebSongFunc();
    return FWebSongWindow->ShowPage(kind, address, false);
}

// ---------------------------------------------------------------- tray and closing

bool TfmZa3DerIrav::SavePlacement()
{
    return FPlacement->Save(*this);
}

void TfmZa3DerIrav::PauseAndStopAll()
{
    if (FPlayCenter)
        FPlayCenter->actPause->trigger();
    if (FDownloadCenter)
        FDownloadCenter->StopAllDownloads();
    if (FPlayCenter)
        FPlayCenter->Playlist()->StopPlaying();
}

void TfmZa3DerIrav::SaveAll()
{
    SavePlacement();
    if (TMdrMediaSettings *settings = MediaSettings)
        settings->SaveAll();
    if (FDownloadCenter) {
        FDownloadCenter->SaveTargetFolderHistory();
        FDownloadCenter->SaveLists();
    }
    if (FPlayCenter) {
        FPlayCenter->SavePlaylist();
        FPlayCenter->SaveSongLinks();
    }
    if (FMiniPlayer)
        FMiniPlayer->SaveFormState();
}

void TfmZa3DerIrav::StopAndSaveOnce()
{
    if (FStoppedAndSaved)
        return;
    FStoppedAndSaved = true;
    PauseAndStopAll();
    SaveAll();
    ShutDownLibrary();
}

bool TfmZa3DerIrav::eventFilter(QObject *watched, QEvent *event)
{
    if (FCatalogViewport && watched == FCatalogViewport) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            static_cast<QDropEvent *>(event)->acceptProposedAction();
            return true;
        }
        // The library's view scrolls when the cursor is over it; the tree
        // still takes the turn.
        if (event->type() == QEvent::Wheel && FVisualMusicManager)
            FVisualMusicManager->HandleMouseWheel(static_cast<QWheelEvent *>(event)->angleDelta().y());
        if (event->type() == QEvent::Drop) {
            auto *drop = static_cast<QDropEvent *>(event);
            DropSongsOnCatalog(drop->source(), drop->position().toPoint());
            drop->acceptProposedAction();
            return true;
        }
    }
    if (watched == pnlBackground) {
        TfmBackgroundCenter *background = BackgroundCenter();
        if (event->type() == QEvent::Resize && background) {
            background->SetPanelRect(pnlBackground->rect());
        } else if (event->type() == QEvent::Paint && background && !background->BkgndBitmap().isNull()) {
            QPainter painter(pnlBackground);
            background->PaintBackground(&painter, pnlBackground->rect());
        }
    }
    return TUltraHookedForm<QMainWindow>::eventFilter(watched, event);
}
