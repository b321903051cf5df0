/*
 * Builds the player's main window, switches its module pages, keeps its texts in the active
 * language and saves the user's data up to the end. A chosen catalogue node goes through
 * ApplyCatalogSelection to SelectModule, which records the module, and on to ShowModule, which
 * brings its page to the front of fpModules. Each save runs through SaveLists; SaveAll adds the
 * report to FSaveRetry, whose timer calls SaveAll again. The constructor hands callbacks to
 * objects that are not its own, and the destructor takes them back before it frees the forms.
 */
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
#include "platform/DesktopNotice.h"
#include "shell/DownMainImages.h"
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

#include <cstdio>
#include <utility>

namespace {

const QString FormStateSection = QStringLiteral("MainFormState");

// Indexed by root number in Translate, so the order must stay that of the catalogue's roots.
// ApplyCatalogSelection passes the same numbers on as module numbers.
const char *const RootTitleKeys[TMdrCatalogModel::RootNodeCount] = {
    "Title_BillboardView", "Title_Play", "Title_LocalMan", "Title_MyPlaylist"};

// The command line names the switch "s" as "-s", or as its first item.
bool HasSilentSwitch(const QStringList &arguments)
{
    // Stays true until the first item that is not empty, whatever that item is. So "kavo s" and
    // "kavo x -S" are silent, but "kavo x s" is not: "x" used up the place where the dash may be
    // left out, and the later "s" gives an empty name.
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

} // namespace

using down_main::imageFile;

// The order of the steps matters: the widgets are made first, then placed, then given their texts,
// and the parts that reach outside the window come last. Much of what is called here uses members
// set a few lines earlier, so move a step only after checking what it reads.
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
    });

    // The window's own messages; the hand-off of other starts and the
    // keyword messages are answered by the handlers their parts set.
    FMessageWindow->setHandler(PlayMusicCenterPlaylistMessage(), [](const platform::Message &) { return 0; });
    // The message window belongs to this form, so the captured this stays valid for as long as the
    // handler can be called. The download centre may not be made yet or may be freed already,
    // hence the check.
    FMessageWindow->setHandler(TfmDownloadCenter::DeleteDownloadingItemMessage(), [this](const platform::Message &m) {
        // The message names the task by id: one removed meanwhile is gone.
        if (FDownloadCenter)
            FDownloadCenter->RemoveFinishedTask(TUltraMultiDownloadItem::Find(quint64(m.wParam)));
        return 0;
    });

    hide();
    // Comes before SetPath, which builds the options file's path from AppPath.
    InitAppPaths();
    FRegIniFile->SetPath(AppPath + AppIniName);
    FRegIniFile->SetOwnerOnly(true); // the options file holds the proxy password

    setMinimumSize(MinimumWidth, MinimumHeight);
    QPalette silver = palette();
    silver.setColor(QPalette::Window, Color32ToQColor(WinColorToColor32(clSilver)));
    setPalette(silver);
    setFont(KitFonts::Font(QStringLiteral("Verdana"), 9));
    // The program's: every window kavo opens, dialogs and Qt's own boxes
    // included, carries it.
    QApplication::setWindowIcon(QIcon(imageFile("Kavo.png")));

    // The header gives the widget and action pointers no initial value, so these calls have to run
    // before anything reads them. The layout below already needs pnlBackground, pnlPlayToolbar,
    // pnlModules and sbMain.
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
    // The stretch of 1 gives all spare height to the modules; the play panel and the tool bar keep
    // the height they ask for.
    layout->addWidget(pnlModules, 1);
    setCentralWidget(central);
    setStatusBar(sbMain);

    // An editable QComboBox completes typed text from its items by default; without the completer
    // a keyword stays as it was typed.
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
    // The update ends in a paint event of pnlBackground, which eventFilter answers by drawing the
    // picture. The panel's rectangle is handed over first, so the picture is fitted to the present
    // size.
    background->OnRefreshBackground = [this](TfmBackgroundCenter *sender) {
        sender->SetPanelRect(pnlBackground->rect());
        pnlBackground->update();
    };

    // With -1 no root equals the current module, so the first root chosen goes through
    // SelectModule, even the charts, and does not count as a second click on the same root.
    FCurrentModule = -1;
    // The placement works on this form state, so the file and the section are set before Restore
    // reads from it.
    FFormState->SetRegIniFile(FRegIniFile);
    FFormState->SetSection(FormStateSection);
    FPlacement = std::make_unique<TMdrFormPlacement>(*FFormState);
    FPlacement->Restore(*this);

    ClearPlayPanel();
    lbPrompt->clear();
    // Set only now because Translate touches actions, menus, buttons and the catalogue, which all
    // have to exist. Setting it translates nothing by itself, so Translate is called once
    // directly, and the catalogue's width is measured after that from the finished titles.
    Translator.OnChangeLanguage = [this](TUltraTranslator *) { Translate(); };
    Translate();
    FitCatalogToTitles();
    ShowModule(0);
    lbNotifyDownloadSpeed->clear();
    lbPlaylistCount->clear();
    FSilentStart = HasSilentSwitch(arguments);
    RefreshTitle();
    FMelvaneManager = std::make_unique<TMyMelvaneManager>();
    // Once the shutdown has started, a retry that still fires does nothing, as the end does its
    // own saving. SaveAll reports to FSaveRetry without a check, so this object has to exist
    // before the first save.
    FSaveRetry = std::make_unique<TUltraSaveRetry>([this] {
        if (!FShutdownStarted)
            SaveAll();
    });
    FSaveRetry->OnTell = [this] { TellSaveFailed(); };
    tmRetrySave = FSaveRetry->Timer();
    tmRetrySave->setObjectName(QStringLiteral("tmRetrySave"));
    FUsagePages = new TMdrUsagePages(this);
    tmAddStat = FUsagePages->Timer();
    FUsagePages->Start();
    AfterCreate();
    // Comes after the widgets, texts and placement are ready, so a command from another start
    // meets a window that is built.
    ListenForOtherStarts();
    CreateBillboardViewer();
    // However the program ends, playback and downloads stop and the lists
    // are saved.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &TfmZa3DerIrav::StopAndSaveOnce);
}

// Goes from the outside in: first whatever could still call into the window, then the callbacks
// held by objects that may outlive it, then the forms. The forms are deleted here by hand while
// the members they may use still exist. A QPointer whose form is already gone holds null, and
// deleting null does nothing.
TfmZa3DerIrav::~TfmZa3DerIrav()
{
    // The waits for threads below serve events: the start must not run
    // inside them on a window that is half gone.
    tmStartup->stop();
    // Nothing from outside reaches a window that is going: the receiver of
    // other starts and of the end requests goes first, before the waits for
    // threads below serve events.
    FCommands.reset();
    // Its load stops before anything it hands back to goes.
    FMelvaneManager.reset();
    // The imports work for the play centre, so they go before it is deleted further down.
    FImports.reset();
    // A language change arriving from here on must not run Translate over widgets that are being
    // freed.
    Translator.OnChangeLanguage = nullptr;
    TerminateConnectivityCheck();
    if (TfmGlobalResource *resource = GlobalResource())
        if (TUltraTrayIcon *tray = resource->MainTray()) {
            // The tray icon is reached through the global resource and is not freed here, so a
            // callback left in it would point to a window that no longer exists.
            tray->OnRestoreApp = nullptr;
            tray->OnMinimizeApp = nullptr;
        }
    if (TfmBackgroundCenter *background = BackgroundCenter())
        background->OnRefreshBackground = nullptr;
    // Cleared only while this window is still the one registered, so another form set in the
    // meantime keeps its place.
    if (TUltraFormMagnet::MainForm() == this)
        TUltraFormMagnet::SetMainForm(nullptr);
    delete FWebSongWindow.data();
    // The mini bar is bound to the play centre, so it goes first.
    FreeMiniPlayer();
    // The play centre holds the download centre's list of finished songs.
    delete FPlayCenter.data();
    delete FDownloadCenter.data();
    // The list is moved out before the loop, so a form that changes FFreedAtEnd while it is
    // deleted cannot disturb the iteration.
    for (const QPointer<QWidget> &form : std::exchange(FFreedAtEnd, {}))
        delete form.data();
}

// Defined here and not in the header because turning a QPointer into a plain pointer needs the
// complete class, which the header only declares. The result is null before the form is made and
// again once it is destroyed; the same holds for the three getters after it.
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

// The local static registers the name on the first call and keeps the id, so later calls cost
// nothing and return the same value. The two functions below work the same way.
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

// ---------------------------------------------------------------- texts

QString TfmZa3DerIrav::DisplayName() const
{
    return Translator.GetText(QStringLiteral("Caption"));
}

// The sub-head is joined with " - " and left out, separator included, when its text is empty.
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

// For a song "A" by "B" the caption reads "A - B - " followed by Title(). The tray's hint gets the
// same text, so this has to run again whenever the song or the language changes.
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

// Sets every text anew and keeps none of the old ones, so it can run any number of times. A new
// action with a translated text belongs in the table below, or it keeps its first caption.
void TfmZa3DerIrav::Translate()
{
    SetProgramDisplayName(DisplayName());
    for (int root = 0; root < TMdrCatalogModel::RootNodeCount; ++root)
        FCatalogModel->SetRootTitle(root, Translator.GetText(QLatin1String(RootTitleKeys[root])));
    TranslateCatalogChildren();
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
    // Called with the state the button already has: nothing is switched, only the hint is set
    // again in the new language.
    ShowVolumeLock(btnVolumeLock->isChecked());
    TranslateHandOff();
    RefreshTitle();
}

// An unknown index or a missing resource form changes nothing. The play centre has to exist by
// now, because its search box is read and written here.
void TfmZa3DerIrav::ActivateLanguage(int index)
{
    TfmUltraGlobalRes *res = UltraGlobalRes();
    if (!res || !res->Languages.GetLanguageItem(index))
        return;
    // A typed keyword stays; the prompt the box shows is the new language's.
    const QString keyword = FPlayCenter->cbSearch->GetSearchText();
    // The keyword was read before this line because the switch replaces what the box shows; it is
    // written back further down, and an empty keyword leaves the new prompt standing.
    res->SetActiveLanguage(index);
    RefreshPlayOrder();
    ShowDownloadSpeed(TotalDownloadSpeed());
    if (!keyword.isEmpty())
        FPlayCenter->cbSearch->setEditText(keyword);
    CopySearchBoxBack();
    lbPrompt->clear();
    Translate();
    // The song line again at once, in the new language when it is the ready
    // text; not blank until the next song.
    RefreshPlayPanel();
    // Needs the new titles, so it follows Translate.
    FitCatalogToTitles();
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
    // Keeps setValue(0) from emitting valueChanged, which a connected handler could take for the
    // user moving the bar.
    const QSignalBlocker blocker(tbSongPos);
    tbSongPos->setValue(0);
}

// ---------------------------------------------------------------- modules

QWidget *TfmZa3DerIrav::ModuleForm(int module) const
{
    // Valid for 0 to 2, the size of FModuleForms. Any other number, such as 3 for "My Playlist",
    // gives null, and so does a slot whose form was taken out.
    return module >= 0 && module < int(FModuleForms.size()) ? FModuleForms[size_t(module)] : nullptr;
}

// Does nothing for a module without a page, for a null form or for the form already docked. The
// page's index in fpModules has to stay equal to the module number: for module 1, the pages 0,
// old, 2 become 0, form, old, 2 and then 0, form, 2.
void TfmZa3DerIrav::SetModuleForm(int module, QWidget *form)
{
    QWidget *old = ModuleForm(module);
    if (!old || !form || form == old)
        return;
    // Asked before the exchange, because removing the current page makes the stack show another
    // one.
    const bool current = fpModules->currentWidget() == old;
    fpModules->insertWidget(module, form);
    fpModules->removeWidget(old);
    FModuleForms[size_t(module)] = form;
    // QStackedWidget only lets go of a removed page and does not delete it. deleteLater waits for
    // the event loop, so a call still running in the old page can finish.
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

// Recorded before ShowModule moves the focus, so a catalogue selection applied in the meantime
// already compares with the new module. CurrentModule() can therefore be 3 while page 0, 1 or 2 is
// on show.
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
    // Builds the library on first use, so that ModuleForm(2) below finds it. Unlike 0 and 1 this
    // moves no focus: the library is also shown for child nodes of two roots, and focusing a root
    // would lose the node just chosen.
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

// A negative Index means that no usable node is focused, a negative ParentIndex that the node is a
// root. Choosing the current root again does nothing, except that the charts go back to their home
// page.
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
        // Child 0 is the "create" node, so the playlists are shifted by one: child 3 calls
        // OnPlaylistChosen(2). SelectModule(3) above left the page alone, which is why the library
        // is brought up here.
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

// ---------------------------------------------------------------- tray and closing

bool TfmZa3DerIrav::SavePlacement()
{
    return FPlacement->Save(*this);
}

// Also runs while the program is ending, when either centre may be gone or may never have been
// made; each step therefore checks its own form.
void TfmZa3DerIrav::PauseAndStopAll()
{
    if (FPlayCenter)
        FPlayCenter->actPause->trigger();
    if (FDownloadCenter)
        FDownloadCenter->StopAllDownloads();
    if (FPlayCenter)
        FPlayCenter->Playlist()->StopPlaying();
}

bool TfmZa3DerIrav::SaveAll()
{
    if (SaveLists()) {
        FSaveRetry->Saved();
        return true;
    }
    SaveFailedMeanwhile();
    return false;
}

// The save stands to the left of && on purpose: written as "saved && ...", one failure would skip
// every save after it. This way all of them are tried and a single false still makes the result
// false. The mini bar's form state is saved too, but does not count in the result.
bool TfmZa3DerIrav::SaveLists()
{
    bool saved = SavePlacement();
    if (TMdrMediaSettings *settings = MediaSettings)
        saved = settings->SaveAll() && saved;
    if (FDownloadCenter) {
        saved = FDownloadCenter->SaveTargetFolderHistory() && saved;
        saved = FDownloadCenter->SaveLists() && saved;
    }
    if (FPlayCenter) {
        saved = FPlayCenter->SavePlaylist() && saved;
        saved = FPlayCenter->SaveSongLinks() && saved;
    }
    if (FMiniPlayer)
        FMiniPlayer->SaveFormState();
    return saved;
}

void TfmZa3DerIrav::SaveFailedMeanwhile()
{
    spdlog::error("Not everything could be saved: the files saved before are kept");
    FSaveRetry->Failed();
}

void TfmZa3DerIrav::TellSaveFailed()
{
    TellUser(DisplayName(), Translator.GetText(QStringLiteral("PromptTitle_SaveFailed")),
             Translator.GetText(QStringLiteral("Prompt_SaveFailed")));
}

// The lists and the library can fail independently, so each has its own notice and both may be
// shown in one end. The exit code is 0 only when neither flag is set.
int TfmZa3DerIrav::ReportTheEnd()
{
    if (!FListsUnsavedAtEnd && !FLibraryUnsavedAtEnd) {
        spdlog::info("Ended saved");
        return 0;
    }
    // The tray is gone: told on the error output and the desktop.
    if (FListsUnsavedAtEnd) {
        spdlog::error("Ended, the lists not saved: the lists saved before are kept");
        TellUser(DisplayName(), Translator.GetText(QStringLiteral("PromptTitle_SaveFailed")),
                 Translator.GetText(QStringLiteral("Prompt_NotSavedAtEnd")));
    }
    if (FLibraryUnsavedAtEnd) {
        spdlog::error("Ended, the library not saved: the library saved before is kept");
        const TMdrSongsManager::TNotice notice = TMdrSongsManager::NotSavedAtEndNotice();
        TellUser(DisplayName(), notice.Title, notice.Text);
    }
    // An end that lost changes did not do its job.
    return 1;
}

void TfmZa3DerIrav::FreeCachesBeforeTheEnd()
{
    if (FPlayCenter)
        FPlayCenter->StopDownloadsAndClearCaches();
}

// The flag is set before the work, so a second call that arrives while the steps run returns at
// once. Playback and downloads stop first so that the lists no longer change while they are saved;
// the library is shut down last.
void TfmZa3DerIrav::StopAndSaveOnce()
{
    if (FStoppedAndSaved)
        return;
    FStoppedAndSaved = true;
    PauseAndStopAll();
    FreeCachesBeforeTheEnd();
    SaveAll();
    ShutDownLibrary();
}

bool TfmZa3DerIrav::eventFilter(QObject *watched, QEvent *event)
{
    // Accepting the enter and move events is what makes Qt deliver the drop later. Returning true
    // keeps the tree's own drag handling out of it, while the wheel event falls through on
    // purpose.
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
            // The source is null for a drag that began in another program. The position is already
            // in the viewport's coordinates, because the event was sent to the viewport.
            auto *drop = static_cast<QDropEvent *>(event);
            DropSongsOnCatalog(drop->source(), drop->position().toPoint());
            drop->acceptProposedAction();
            return true;
        }
    }
    if (watched == pnlBackground) {
        TfmBackgroundCenter *background = BackgroundCenter();
        if (event->type() == QEvent::Resize && background) {
            // Qt sends the resize event after the new size is set, so rect() is the new one here.
            background->SetPanelRect(pnlBackground->rect());
        } else if (event->type() == QEvent::Paint && background && !background->BkgndBitmap().isNull()) {
            // Runs before the panel's own painting, so whatever the panel draws lands on top of
            // the picture. The painter has to be closed by then, as a widget takes one painter at
            // a time; the end of this block does that, and the event is not consumed.
            QPainter painter(pnlBackground);
            background->PaintBackground(&painter, pnlBackground->rect());
        }
    }
    return TUltraHookedForm<QMainWindow>::eventFilter(watched, event);
}
