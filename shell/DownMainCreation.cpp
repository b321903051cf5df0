// Building the main window: its actions, play panel, toolbar, module
// places, status bar, menus and tray, and what runs once they stand.
#include "shell/DownMain.h"

#include "artistsets/MelvaneManager.h"
#include "controls/BackgroundCenter.h"
#include "controls/GlobalResource.h"
#include "controls/GlyphView.h"
#include "controls/LocalGlobalResource.h"
#include "controls/OnlineUpgradeCenter.h"
#include "controls/UltraFormMagnet.h"
#include "controls/UltraGraphicUtils.h"
#include "controls/UltraPanel.h"
#include "controls/UltraSeekBar.h"
#include "controls/UltraTransButton.h"
#include "foundation/LocalSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraRegIniFile.h"
#include "foundation/widgets/ForegroundWindow.h"
#include "foundation/widgets/UltraFormState.h"
#include "foundation/widgets/UltraTrayIcon.h"
#include "library/MediaGroups.h"
#include "library/SongManager.h"
#include "libraryui/LocalManLoader.h"
#include "libraryui/LocalManagerWnd.h"
#include "libraryui/ScanComputerWnd.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/DownloadPathWizard.h"
#include "nowplaying/widgets/MiniPlayCenterWnd.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "nowplaying/widgets/SongPropertiesWnd.h"
#include "platform/LocalMessaging.h"
#include "platform/Paths.h"
#include "server/SystemEnhanceModule.h"
#include "shell/CatalogModel.h"
#include "shell/CatalogPane.h"
#include "shell/DownMainImages.h"
#include "shell/DownloadCenterWnd.h"
#include "shell/FormPlacement.h"
#include "shell/ImportCommands.h"
#include "shell/OptionsDlg.h"
#include "shell/RecommendStrip.h"
#include "shell/ShellCommands.h"
#include "shell/UsagePages.h"
#include "shell/VisualMusicMan.h"
#include "shell/WizardPages.h"
#include "web/MultiDownloadItem.h"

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

#include <algorithm>

using down_main::imageFile;

namespace {

constexpr int PlayButtonSize = 28;

// The catalogue's pictures, by root, below the images folder.
const char *const CatalogImageFiles[TMdrCatalogModel::RootNodeCount] = {
    "ImageLists/Main/CatalogTree_Billboards16.bmp",
    "ImageLists/Main/CatalogTree_Playlist16.bmp",
    "ImageLists/Main/CatalogTree_LocalMan16.bmp",
    "ImageLists/Main/CatalogTree_MyPlaylist16.bmp",
};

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
    // Its width comes with its names (FitCatalogToTitles).
    splCatalog->setStretchFactor(1, 1);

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

int TfmZa3DerIrav::CatalogTitlesWidth() const
{
    // The nodes shown: a root stands one indentation in, its children two.
    int widest = 0;
    const auto fit = [&](const QModelIndex &node, int depth) {
        if (node.isValid() && !treeCatalog->isRowHidden(node.row(), node.parent()))
            widest = std::max(widest, depth * treeCatalog->indentation() + treeCatalog->sizeHintForIndex(node).width());
    };
    for (int root = 0; root < TMdrCatalogModel::RootNodeCount; ++root) {
        const QModelIndex node = FCatalogModel->RootIndex(root);
        fit(node, 1);
        if (treeCatalog->isRowHidden(root, QModelIndex()))
            continue;
        if (root == TMdrCatalogModel::crLocalMan)
            for (int type = 0; type < FCatalogModel->ChildCount(root); ++type)
                fit(FCatalogModel->ChildIndex(root, type), 2);
        else if (root == TMdrCatalogModel::crMyPlaylist)
            fit(FCatalogModel->ChildIndex(root, 0), 2);
    }
    return widest + treeCatalog->header()->sectionSize(1) + 2 * treeCatalog->frameWidth();
}

void TfmZa3DerIrav::FitCatalogToTitles()
{
    const int needed = CatalogTitlesWidth();
    if (!splCatalog->isVisible()) {
        const int width = std::max<int>(CatalogWidth, needed);
        splCatalog->setSizes({width, TMdrFormPlacement::DefaultWidth - width, 0});
        return;
    }
    WidenCatalogPane(*splCatalog, needed);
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
