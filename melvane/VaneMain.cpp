/*
 * Builds the main window around one library view and takes it from start to a saved end. User
 * commands arrive as actions and go on to the loader, a dialog or the tray. Closing the window
 * only sends it to the tray until the program is marked as exiting; CloseForExit sets that mark
 * first, and ShutDownOnce then runs the ending steps a single time, whichever path reaches it. The
 * check mark of actShowMainWindow, FStartedHidden and the two shutdown flags tie the tray, the
 * window events and the ending together.
 */
#include "melvane/VaneMain.h"

#include "controls/AboutWnd.h"
#include "controls/AskProblemWnd.h"
#include "controls/GlobalResource.h"
#include "controls/KitFonts.h"
#include "controls/OnlineUpgradeCenter.h"
#include "controls/TipsForm.h"
#include "foundation/AppPaths.h"
#include "foundation/ExceptWatcher.h"
#include "foundation/LocalSettings.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraCommandLine.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraRegIniFile.h"
#include "foundation/UltraShell.h"
#include "foundation/UltraTextFormat.h"
#include "foundation/widgets/UltraFormPlacement.h"
#include "foundation/widgets/UltraFormState.h"
#include "foundation/widgets/UltraGlobalDialogs.h"
#include "foundation/widgets/UltraTrayIcon.h"
#include "library/MediaGroups.h"
#include "library/MediaManager.h"
#include "library/SongManager.h"
#include "libraryui/LocalManLoader.h"
#include "libraryui/LocalManagerWnd.h"
#include "melvane/MediaPlayerOptions.h"
#include "melvane/tageditor/SongProperties.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <spdlog/spdlog.h>

namespace melvane {

namespace {

// The command line names the switch "s" as "-s".
bool hasSwitch(const QStringList &arguments, QStringView name)
{
    // Only the presence of the switch counts; a value given with it is not looked at.
    TUltraCommandLine commandLine;
    commandLine.ParseParamStr(arguments);
    return commandLine.FindParam(name) != nullptr;
}

// Melvane's upgrade files on the maker's server; with "-DEBUG" the first
// check comes after ten seconds.
TUpgradeCenterOptions upgradeOptions(bool debugSwitch)
{
    TUpgradeCenterOptions options;
    options.ProgramInfoPath = QStringLiteral("/upgrade/sonvia/sonvia_upgrade.inf");
    options.EnginesInfoPath = QStringLiteral("/upgrade/sonvia/sonvia_searchengines_upgrade.inf");
    options.PromptForPage = false;
    if (debugSwitch)
        options.FixedFirstWaitMs = 10000;
    return options;
}

} // namespace

// TMelvaneStart makes the global forms and the settings before this runs, and the lookups here
// draw on them. On return the library view has been placed, the start-up timer is running and the
// window is in the state the "-s" switch asked for.
TfmMelvane::TfmMelvane(const QStringList &arguments, QWidget *parent)
    : QMainWindow(parent)
    , Translator(QStringLiteral("fmMelvane"), GlobalLangDispatcher())
    , FIniFile(std::make_unique<TUltraRegIniFile>())
    , FStartedHidden(hasSwitch(arguments, u"s"))
    , FDebugSwitch(hasSwitch(arguments, u"DEBUG"))
{
    setObjectName(QLatin1String(ClassName));
    setWindowTitle(QStringLiteral("Melvane"));
    setFont(KitFonts::Font(QStringLiteral("新宋体"), 9));
    setMinimumSize(MinimumWidth, MinimumHeight);
    // The texts with %d, %.2f and %s are filled through TUltraTextFormat::Format: a translation
    // must keep the placeholder that its caller's argument fits, an int for the song count, a
    // double for the space and a string for the menu path.
    Translator.AddTexts({
        {"Caption", "Melvane", "Melvane"},
        {"SongCountTitle", "共 %d 首", "共 %d 首"},
        {"SongSpaceMTitle", "共占用 %.2fM 空间", "共占用 %.2fM 空间"},
        {"SongSpaceGTitle", "共占用 %.2fG 空间", "共占用 %.2fG 空间"},
        {"PromptTitle_MinimizeApp", "Sonvia 提示您！", "Sonvia 提示您！"},
        // %s: the program menu's exit entry (QuitMenuPath).
        {"PromptMsg_MinimizeApp",
         "Sonvia主界面已经隐藏为系统托盘图标，\r\n如果您想退出本程序，可双击系统托盘图标，\r\n"
         "在弹出的主界面中点击主菜单：[%s] 菜单项。\r\n",
         "Sonvia主界面已经隐藏为系统托盘图标，\r\n如果您想退出本程序，可双击系统托盘图标，\r\n"
         "在弹出的主界面中点击主菜单：[%s] 菜单项。\r\n"},
        {"PromptQuitToSystem", "您真的要退出吗?", "您真的要退出吗?"},
        {"Title_HideMainWindow", "隐藏 Sonvia 主窗口", "隐藏 Sonvia 主窗口"},
        {"Title_ShowMainWindow", "显示 Sonvia 主窗口", "显示 Sonvia 主窗口"},
        {"actQuit", "Exit to System", "退出(&E)"},
        {"actAbout", "About", "关于(&A)"},
        {"actShowOptions", "Options", "选项(&O)"},
        {"actShowTipsOfDay", "Tips of the Day", "每日一贴(&T)"},
        {"actVisitHomepage", "Visit RendoSoft HomePage", "访问Sonvia网站(&H)"},
        {"actVisitSupport", "Visit Support HomePage", "技术支持(&S)"},
        {"actVisitOnlineHelp", "Visit Online Help", "在线帮助(&O)"},
        {"actShowMainWindow", "隐藏/显示 Sonvia 主窗口"},
        {"actAskSupport", "我想提问题及建议"},
        {"actShowLocalMan", "切换到我的歌曲页面"},
        {"actRescanMyComptuer", "自动扫描我的电脑中的媒体文件"},
        {"actAddSongs", "添加歌曲"},
        {"sLabel1", "我的歌曲："},
    });
    // The file holds the proxy password: it stays the owner's alone.
    FIniFile->SetOwnerOnly(true);
    // The two are joined without a separator, so AppPath has to end in one.
    FIniFile->SetPath(AppPath + AppIniName);

    // The order is fixed: CreateMenus fills the menus with the actions, CreateLayout hands mmMain
    // and actAddSongs to its buttons, and SetUpTray hands pmTrayIcon to the tray. Called earlier,
    // each would pass on pointers not yet set.
    CreateActions();
    CreateMenus();
    CreateLayout();
    SetUpTray();
    UpdateTitle();

    // The form state gets this window and the ini file as plain pointers, so both must outlive it;
    // the destructor therefore frees it while they still exist.
    FFormState = std::make_unique<TUltraFormState>(this);
    FFormState->SetRegIniFile(FIniFile.get());
    FFormState->SetSection(QStringLiteral("MainFormState"));
    // Before StartUp, so that the window is first shown with its placement already restored.
    RestoreFormState();

    CreateLoader();
    UpdateTitle();
    StartUp();
}

TfmMelvane::~TfmMelvane()
{
    // The tray is reached through a global and is not this window's own. Its callbacks capture
    // this window and its menu is a child of it, so all three are taken back before they would
    // dangle.
    if (TUltraTrayIcon *tray = GlobalMainTray()) {
        tray->OnMinimizeApp = nullptr;
        tray->OnRestoreApp = nullptr;
        tray->SetPopupMenu(nullptr);
    }
    // The library window lies in the panel: it goes with the loader first.
    FLoader.reset();
    FFormState.reset();
}

void TfmMelvane::CreateActions()
{
    // Takes the pointer by reference and so fills the member itself. The window is the parent and
    // frees the action.
    auto make = [this](QAction *&action, const char *name, const QString &text) {
        action = new QAction(text, this);
        action->setObjectName(QLatin1String(name));
    };
    make(actQuit, "actQuit", Translator.GetText(QStringLiteral("actQuit")));
    make(actAbout, "actAbout", Translator.GetText(QStringLiteral("actAbout")));
    make(actShowOptions, "actShowOptions", Translator.GetText(QStringLiteral("actShowOptions")));
    make(actShowTipsOfDay, "actShowTipsOfDay", Translator.GetText(QStringLiteral("actShowTipsOfDay")));
    make(actShowMainWindow, "actShowMainWindow", Translator.GetText(QStringLiteral("actShowMainWindow")));
    // The check mark stands for "the window is shown": showEvent and TrayRestored set it,
    // TrayMinimized clears it.
    actShowMainWindow->setCheckable(true);
    make(actVisitHomepage, "actVisitHomepage", Translator.GetText(QStringLiteral("actVisitHomepage")));
    make(actVisitSupport, "actVisitSupport", Translator.GetText(QStringLiteral("actVisitSupport")));
    make(actVisitOnlineHelp, "actVisitOnlineHelp", Translator.GetText(QStringLiteral("actVisitOnlineHelp")));
    make(actAskSupport, "actAskSupport", Translator.GetText(QStringLiteral("actAskSupport")));
    make(actShowLocalMan, "actShowLocalMan", Translator.GetText(QStringLiteral("actShowLocalMan")));
    make(actRescanMyComptuer, "actRescanMyComptuer", Translator.GetText(QStringLiteral("actRescanMyComptuer")));
    make(actAddSongs, "actAddSongs", Translator.GetText(QStringLiteral("actAddSongs")));

    connect(actQuit, &QAction::triggered, this, &TfmMelvane::QuitToSystem);
    connect(actAbout, &QAction::triggered, this, [this] {
        TfmAbout about(this);
        about.Execute();
    });
    connect(actShowOptions, &QAction::triggered, this, &TfmMelvane::ShowOptions);
    connect(actShowTipsOfDay, &QAction::triggered, this, &TfmMelvane::ShowTips);
    connect(actShowMainWindow, &QAction::triggered, this, [this](bool checked) {
        // The action's check flips before this runs: unchecked means shown.
        if (!checked) {
            // The zero timer lets the trigger, and the menu it came from, finish before the window
            // hides. With this window as context, the call is dropped if the window is destroyed
            // first.
            QTimer::singleShot(0, this, &TfmMelvane::MinimizeToTray);
        } else {
            if (TUltraTrayIcon *tray = GlobalMainTray())
                tray->RestoreApp();
            // Called directly as well as from the tray's notice, so that it also works without a
            // tray. A second run finds the window visible and FStartedHidden cleared, and changes
            // nothing.
            TrayRestored();
            raise();
            activateWindow();
        }
        UpdateShowMainWindowCaption();
    });
    connect(actVisitHomepage, &QAction::triggered, this, [this] { OpenTextPage("ProductHomePage"); });
    connect(actVisitSupport, &QAction::triggered, this, [this] { OpenTextPage("SupportHomePage"); });
    connect(actVisitOnlineHelp, &QAction::triggered, this, [this] { OpenTextPage("HelpHomePage"); });
    // Routed through the other action, so both open the same page; disabling actVisitSupport would
    // silence this one too.
    connect(actAskSupport, &QAction::triggered, actVisitSupport, &QAction::trigger);
    connect(actShowLocalMan, &QAction::triggered, this, [this] { ShowModule(0, false); });
    connect(actRescanMyComptuer, &QAction::triggered, this, &TfmMelvane::RescanComputer);
    connect(actAddSongs, &QAction::triggered, this, &TfmMelvane::ImportSongs);
}

void TfmMelvane::CreateMenus()
{
    mmMain = new QMenu(this);
    mmMain->setObjectName(QStringLiteral("mmMain"));
    mmMain->addAction(actShowOptions);
    mmMain->addSeparator();
    mmMain->addAction(actRescanMyComptuer);
    mmMain->addSeparator();
    mmMain->addAction(actVisitHomepage);
    mmMain->addAction(actVisitOnlineHelp);
    mmMain->addAction(actVisitSupport);
    mmMain->addAction(actShowTipsOfDay);
    mmMain->addSeparator();
    mmMain->addAction(actAbout);
    mmMain->addSeparator();
    mmMain->addAction(actQuit);

    pmTrayIcon = new QMenu(this);
    pmTrayIcon->setObjectName(QStringLiteral("pmTrayIcon"));
    pmTrayIcon->addAction(actShowMainWindow);
    pmTrayIcon->addSeparator();
    for (QAction *action : {actVisitHomepage, actVisitOnlineHelp, actVisitSupport, actAbout})
        pmTrayIcon->addAction(action);
    pmTrayIcon->addSeparator();
    pmTrayIcon->addAction(actShowOptions);
    pmTrayIcon->addSeparator();
    pmTrayIcon->addAction(actQuit);
    connect(pmTrayIcon, &QMenu::aboutToShow, this, &TfmMelvane::CreateLoader);
}

void TfmMelvane::CreateLayout()
{
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("pnlMain"));
    // In place of title-bar buttons: the program menu behind a button.
    btnMenu = new QToolButton(central);
    btnMenu->setObjectName(QStringLiteral("btnMenu"));
    btnMenu->setText(QStringLiteral("Melvane"));
    btnMenu->setMenu(mmMain);
    btnMenu->setPopupMode(QToolButton::InstantPopup);
    auto *band = new QHBoxLayout;
    band->setContentsMargins(4, 2, 4, 2);
    band->addWidget(btnMenu);
    band->addStretch();

    fpModule = new QWidget(central);
    fpModule->setObjectName(QStringLiteral("fpModule"));
    fpModule->setAutoFillBackground(true);
    auto *panel = new QVBoxLayout(fpModule);
    panel->setContentsMargins(0, 0, 0, 0);

    sLabel1 = new QLabel(Translator.GetText(QStringLiteral("sLabel1")), central);
    sLabel1->setObjectName(QStringLiteral("sLabel1"));
    sLabel1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lbMediaSongCount = new QLabel(central);
    lbMediaSongCount->setObjectName(QStringLiteral("lbMediaSongCount"));
    lbMediaSongsSpace = new QLabel(central);
    lbMediaSongsSpace->setObjectName(QStringLiteral("lbMediaSongsSpace"));
    // UpdateSongCount fills this label even while it is hidden, so showing it needs no further
    // update.
    lbMediaSongsSpace->hide();
    btnAddSongs = new QToolButton(central);
    btnAddSongs->setObjectName(QStringLiteral("btnAddSongs"));
    btnAddSongs->setDefaultAction(actAddSongs);
    btnAddSongs->setCursor(Qt::PointingHandCursor);
    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(8, 4, 8, 8);
    // Its own gaps: the window's layout has none.
    bottom->setSpacing(6);
    bottom->addWidget(sLabel1);
    bottom->addWidget(lbMediaSongCount);
    bottom->addWidget(lbMediaSongsSpace);
    bottom->addWidget(btnAddSongs);
    bottom->addStretch();

    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(band);
    // The stretch of 1 gives the library panel the spare height; the bands above and below keep
    // their own.
    layout->addWidget(fpModule, 1);
    layout->addLayout(bottom);
    setCentralWidget(central);

    tmStartup = new QTimer(this);
    tmStartup->setObjectName(QStringLiteral("tmStartup"));
    tmStartup->setSingleShot(true);
    // StartUp starts the timer as its last act, so the tick comes only once the event loop runs
    // and the window has had its first layout.
    tmStartup->setInterval(1);
    connect(tmStartup, &QTimer::timeout, this, &TfmMelvane::StartupTick);
}

void TfmMelvane::SetUpTray()
{
    TUltraTrayIcon *tray = GlobalMainTray();
    if (!tray)
        return;
    // The window has no icon of its own and falls back to the application's, which TMelvaneStart
    // sets before it makes the window. Set later, it would leave the tray without one.
    tray->SetIcons({windowIcon()});
    tray->SetIconIndex(0);
    tray->SetPopupMenu(pmTrayIcon);
    tray->HideOnMinimize = true;
    tray->OnMinimizeApp = [this](TUltraTrayIcon *) { TrayMinimized(); };
    tray->OnRestoreApp = [this](TUltraTrayIcon *) { TrayRestored(); };
}

// ---------------------------------------------------------------- start

void TfmMelvane::CreateLoader()
{
    // Callers need not know whether the loader exists: they call this first, and only the first
    // call does the work.
    if (FLoader)
        return;
    FLoader = std::make_unique<TfmLocalManLoader>();
    FLoader->StartLoad();
    // Dereferenced without a test, so the songs manager must exist as soon as StartLoad returns;
    // the handlers below are set on it.
    TMdrSongsManager &songs = *FLoader->SongsManager();
    InstallSongPropertiesFactory(*songs.FaceMan());
    // Melvane plays nothing: the hand-off answers that nothing was added.
    songs.OnClearNowPlayings = [](TMdrSongsManager *) {};
    songs.OnAddSongItemToNowPlayings = [](TMdrSongsManager *, TMdrSongItem *, int) { return -1; };
    songs.OnPlaylistChanged = [](TMdrSongsManager *) {};
    songs.OnUpdateSongsSpace = [this](TMdrSongsManager *) { UpdateSongCount(); };
    // The loader lays the view out again on the window's refresh, at most
    // every few seconds while the library grows.
}

void TfmMelvane::ShowModule(int index, bool forced)
{
    // Module 0, the library, is the only one; another index changes nothing.
    if (index != 0)
        return;
    CreateLoader();
    // FStartedHidden goes along because, after a hidden start, the library window is made visible
    // only by the first TrayRestored.
    FLoader->ShowLibraryWindowIn(fpModule, forced, FStartedHidden);
}

void TfmMelvane::StartUp()
{
    CreateUpgradeCenter();
    FCurrentModule = 0;
    ShowModule(0, false);
    TUltraTrayIcon *tray = GlobalMainTray();
    // The tray is settled before the window's visibility, because a hidden start asks below
    // whether the tray is enabled.
    if (tray) {
        // Off and on again: the icon is added anew.
        tray->SetEnabled(false);
        tray->SetEnabled(true);
    }
    // There are three outcomes: without "-s" the window is shown; with it and an enabled tray
    // nothing is shown; with it and no usable tray the window appears minimised.
    if (FStartedHidden) {
        // Without a notification area the only window stays reachable.
        if (!(tray && tray->Enabled()))
            showMinimized();
        UpdateShowMainWindowCaption();
    } else {
        show();
    }
    // The first call came before the window was shown; this one repeats it with forced set, now
    // that the visibility is settled.
    ShowModule(0, true);
    UpdateSongCount();
    tmStartup->start();
}

void TfmMelvane::CreateUpgradeCenter()
{
    if (FUpgradeCenter)
        return;
    FUpgradeCenter = new TfmOnlineUpgradeCenter(this, upgradeOptions(FDebugSwitch));
    FUpgradeCenter->StartUpgradeCheck();
}

TfmOnlineUpgradeCenter *TfmMelvane::UpgradeCenter() const
{
    return FUpgradeCenter;
}

void TfmMelvane::StartupTick()
{
    // Removing a file that does not exist merely returns false, so this can run at every start.
    QFile::remove(AppPath + QStringLiteral("FirstRun.txt"));
    if (FLoader && FLoader->LocalManager())
        FLoader->LocalManager()->FitCurrentView();
}

void TfmMelvane::UpdateTitle()
{
    if (IsExiting())
        return;
    const QString title = Translator.GetText(QStringLiteral("Caption"));
    SetProgramDisplayName(title);
    // ShutDown reads this name back as the title of its message when the library could not be
    // saved.
    QGuiApplication::setApplicationDisplayName(title);
    setWindowTitle(title);
    if (TUltraTrayIcon *tray = GlobalMainTray())
        tray->SetHint(title);
}

void TfmMelvane::RestoreFormState()
{
    // Restores once per window, so that a later call cannot undo a move or resize made since.
    if (!FFirstRestore)
        return;
    FFirstRestore = false;
    TUltraFormPlacement::Restore(*FFormState, *this, QSize(DefaultWidth, DefaultHeight));
}

void TfmMelvane::SaveFormState()
{
    TUltraFormPlacement::Save(*FFormState, *this);
}

// ---------------------------------------------------------------- library

void TfmMelvane::UpdateSongCount()
{
    if (!FLoader)
        return;
    // A null manager, library or song list counts as no songs, so the label then reads "共 0 首"
    // instead of keeping an old number. The songs manager also calls this method through
    // OnUpdateSongsSpace.
    TMdrSongsManager *songs = FLoader->SongsManager();
    TMdrMediaManager *library = songs ? songs->MediaManager() : nullptr;
    const int count = library && library->GetSongs() ? library->GetSongs()->GetSongCount() : 0;
    lbMediaSongCount->setText(TUltraTextFormat::Format(Translator.GetText(QStringLiteral("SongCountTitle")), {count}));
    lbMediaSongsSpace->setText(SongSpaceText(songs ? songs->MediaFilesSpace() : 0));
}

QString TfmMelvane::SongSpaceText(qint64 bytes) const
{
    // Exactly GigaByte bytes still read in M. For example, 5242880 bytes / 1048576.0 gives "共占用
    // 5.00M 空间", and twice GigaByte gives 2.00 in the G text. Dividing as double keeps the
    // decimals that an integer division would drop.
    if (bytes <= GigaByte)
        return TUltraTextFormat::Format(Translator.GetText(QStringLiteral("SongSpaceMTitle")),
                                        {double(bytes) / 1048576.0});
    return TUltraTextFormat::Format(Translator.GetText(QStringLiteral("SongSpaceGTitle")),
                                    {double(bytes) / double(GigaByte)});
}

void TfmMelvane::RescanComputer()
{
    CreateLoader();
    ShowModule(0, false);
    FLoader->RescanComputer();
}

void TfmMelvane::ImportSongs()
{
    CreateLoader();
    FLoader->ImportFiles();
}

// ---------------------------------------------------------------- commands

void TfmMelvane::ApplyOptions()
{
    // Runs from the dialog's OnApply and again when the dialog ends with true, so each part must
    // bear repeating. The upgrade check is started again only if its timer and the setting
    // disagree; an unchanged setting leaves a running wait alone.
    ApplyProxySettings();
    // "Upgrade automatically" switched on or off.
    if (FUpgradeCenter && MediaSettings
        && FUpgradeCenter->tmUpgradeCheck->isActive() != MediaSettings->GeneralSetting->UpgradeAutomatically)
        FUpgradeCenter->StartUpgradeCheck();
    if (FLoader)
        FLoader->SongsManager()->SaveSettings();
}

void TfmMelvane::ShowOptions()
{
    CreateLoader();
    TMdrSongsManager *songs = FLoader->SongsManager();
    TfmOptions dialog(this);
    dialog.SetSongsManager(songs);
    dialog.SetLocalManager(FLoader->LocalManager());
    dialog.OnApply = [this] { ApplyOptions(); };
    dialog.LoadPages();
    // The library's threads rest while the dialog is open. A new early return between here and
    // ResumeAllThreads would leave them paused.
    songs->PauseAllThreads();
    // The hook gets the dialog with its pages loaded and before Execute blocks, the last moment to
    // reach it from outside.
    if (OnOptionsCreated)
        OnOptionsCreated(&dialog);
    if (dialog.Execute())
        ApplyOptions();
    songs->ResumeAllThreads();
    UpdateSongCount();
}

void TfmMelvane::ShowTips()
{
    TMdrMediaSettings *settings = MediaSettings;
    // Without settings the box starts as true and the user's choice is not kept. With them, the
    // file is written only if the dialog changed the value.
    bool show = settings ? settings->GeneralSetting->TipsOfDayShowed : true;
    const bool before = show;
    TfmTips tips(this);
    tips.ShowTipsModal(show);
    if (settings && show != before) {
        settings->GeneralSetting->TipsOfDayShowed = show;
        settings->SaveAll();
    }
}

void TfmMelvane::OpenTextPage(const char *key) const
{
    TfmGlobalResource *resource = GlobalResource();
    // The address is a translated text, so each language can name its own page. With no resource
    // form or an empty text, nothing opens.
    const QString address = resource ? resource->Translate(QLatin1String(key)) : QString();
    if (!address.isEmpty())
        OpenWebPage(address);
}

void TfmMelvane::QuitToSystem()
{
    // Without settings there is no record of whether the question was switched off, so it is
    // skipped and the program ends directly. A refusal returns before the exiting mark is set, and
    // the close box keeps hiding the window.
    TMdrMediaSettings *settings = MediaSettings;
    if (settings
        && !ConfirmUnlessHidden(Translator.GetText(QStringLiteral("PromptQuitToSystem")),
                                settings->GeneralSetting->MsgPromptGroup.ExitProgram, this))
        return;
    CloseForExit();
}

void TfmMelvane::CloseForExit()
{
    // The mark must come before close(): closeEvent would otherwise ignore the request and send
    // the window to the tray. When closeEvent has already run the ending, the ShutDownOnce call
    // below returns at once.
    if (TfmUltraGlobalRes *res = UltraGlobalRes())
        res->SetExiting(true);
    close();
    // A hidden window gets no close event.
    ShutDownOnce();
}

// ---------------------------------------------------------------- tray

void TfmMelvane::ShowFromOtherInstance()
{
    // setChecked emits toggled but not triggered, so setting the mark does not run the action's
    // show and hide handler.
    actShowMainWindow->setChecked(true);
    if (TUltraTrayIcon *tray = GlobalMainTray())
        tray->RestoreApp();
    TrayRestored();
    if (isMinimized())
        showNormal();
    raise();
    UpdateShowMainWindowCaption();
}

void TfmMelvane::MinimizeToTray()
{
    // The tray's notice runs TrayMinimized.
    if (MinimizeAppToTray())
        return;
    // Without a notification area the only window is minimised, never
    // hidden.
    showMinimized();
    // Comes after showMinimized, because showing a hidden window raises showEvent, which sets the
    // check mark that this call has to clear.
    TrayMinimized();
}

void TfmMelvane::TrayMinimized()
{
    // A start with "-s" has not shown the window yet, so there is no state to record and nothing
    // to announce.
    if (FStartedHidden)
        return;
    // Recorded while the window can still tell: a maximised window sent to the tray stores
    // wsMaximized. One already minimised leaves the stored state as it is.
    if (!isMinimized())
        FFormState->SetWindowState(isMaximized() ? TUltraFormState::wsMaximized : TUltraFormState::wsNormal);
    ShowMinimizeBalloon();
    actShowMainWindow->setChecked(false);
    UpdateShowMainWindowCaption();
}

void TfmMelvane::TrayRestored()
{
    // Once the ending is complete, neither the tray nor a second start may bring the window back.
    if (FShutDownDone)
        return;
    // A hidden window needs only show(), which keeps it maximised if it was. A minimised one needs
    // showNormal(), since show() would leave it minimised.
    if (!isVisible() || isMinimized()) {
        if (isMinimized())
            showNormal();
        else
            show();
    }
    // The first restore ends the hidden start: the library window held back until now appears, and
    // from here on TrayMinimized records the state and shows its balloon.
    if (FStartedHidden) {
        FStartedHidden = false;
        if (FLoader && FLoader->LibraryWindow())
            FLoader->LibraryWindow()->setVisible(true);
    }
    actShowMainWindow->setChecked(true);
    UpdateShowMainWindowCaption();
}

void TfmMelvane::ShowMinimizeBalloon()
{
    // The second balloon of one close replaces the first.
    if (TfmGlobalResource *resource = GlobalResource())
        resource->ShowTrayBalloon(
            Translator.GetText(QStringLiteral("PromptTitle_MinimizeApp")),
            TUltraTextFormat::Format(Translator.GetText(QStringLiteral("PromptMsg_MinimizeApp")), {QuitMenuPath()}), 10,
            1);
}

// With the text "Exit to System" the result is "Melvane>Exit to System", which fills the %s of the
// balloon's message.
QString TfmMelvane::QuitMenuPath() const
{
    // As the menus show them: the button that opens the program menu, then
    // the entry without its access-key marker.
    return btnMenu->text() + QLatin1Char('>') + actQuit->iconText();
}

void TfmMelvane::UpdateShowMainWindowCaption()
{
    // The caption names what a click would do, so a checked action offers to hide. Nothing is
    // connected to toggled, so whoever changes the check mark must call this afterwards.
    actShowMainWindow->setText(Translator.GetText(actShowMainWindow->isChecked()
                                                      ? QStringLiteral("Title_HideMainWindow")
                                                      : QStringLiteral("Title_ShowMainWindow")));
}

void TfmMelvane::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Catches shows that bypass TrayRestored, such as the plain show() in StartUp.
    actShowMainWindow->setChecked(true);
    UpdateShowMainWindowCaption();
}

void TfmMelvane::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // A window minimised by the user goes on to the tray if the tray is enabled, and otherwise
    // stays minimised. The timer puts the hiding off until this state change has been handled;
    // isVisible keeps an already hidden window from being sent there again.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && !IsExiting()) {
        TUltraTrayIcon *tray = GlobalMainTray();
        if (tray && tray->Enabled() && tray->HideOnMinimize && isVisible())
            QTimer::singleShot(0, this, &TfmMelvane::MinimizeToTray);
    }
}

void TfmMelvane::closeEvent(QCloseEvent *event)
{
    if (!IsExiting()) {
        // The close box only hides the window: the library stays open.
        event->ignore();
        // Shown here too because TrayMinimized may not run at once, or may return early after a
        // hidden start.
        ShowMinimizeBalloon();
        UpdateShowMainWindowCaption();
        MinimizeToTray();
        return;
    }
    event->accept();
    ShutDownOnce();
}

void TfmMelvane::wheelEvent(QWheelEvent *event)
{
    TfmLocalManager *window = FLoader ? FLoader->LocalManager() : nullptr;
    // The event's position is relative to the main window, so the global one is mapped into the
    // panel before it is compared with the panel's own rectangle.
    const bool over = fpModule->rect().contains(fpModule->mapFromGlobal(event->globalPosition().toPoint()));
    // The vertical delta is passed with its sign; one notch of an ordinary wheel is 120 up or -120
    // down. If the library window declines it, the event takes Qt's usual way.
    if (window && over && FCurrentModule == 0 && window->HandleMouseWheel(event->angleDelta().y())) {
        event->accept();
        return;
    }
    QMainWindow::wheelEvent(event);
}

// ---------------------------------------------------------------- the end

template <class Step> void TfmMelvane::RunStep(const char *name, Step step)
{
    // A failing step is logged and the next one still runs: the library and
    // the settings are saved whatever went wrong before them.
    RunGuardedStep("Ending", name, [&] {
        // The hook runs inside the guard and before the step: if it throws, that step is skipped
        // and the ending goes on.
        if (OnShutDownStep)
            OnShutDownStep(name);
        step();
    });
}

void TfmMelvane::ShutDownOnce()
{
    if (FShutDownOnceDone)
        return;
    // Set before the work, not after it, so that a call arriving during a step, or the second one
    // from CloseForExit, finds the ending already taken.
    FShutDownOnceDone = true;
    // The placement is saved before ShutDown hides the window.
    RunStep("placement", [this] { SaveFormState(); });
    ShutDown();
}

void TfmMelvane::SaveForSession()
{
    // Once the ending has begun it does its own saving. The three parts are guarded separately, so
    // a failure in the settings does not keep the library from being saved. RunStep is not used,
    // so OnShutDownStep hears nothing of it.
    if (FShutDownOnceDone)
        return;
    RunGuardedStep("Session save", "placement", [this] { SaveFormState(); });
    RunGuardedStep("Session save", "settings", [] {
        if (TMdrMediaSettings *settings = MediaSettings)
            settings->SaveAll();
    });
    RunGuardedStep("Session save", "library", [this] {
        if (!FLoader)
            return;
        FLoader->SongsManager()->SaveSettings();
        FLoader->SongsManager()->SaveNow(false);
    });
}

void TfmMelvane::ShutDown()
{
    if (FShutDownDone)
        return;
    spdlog::info("Ending");
    // Set here too, because TMelvaneStart::Finish reaches the ending without CloseForExit. The
    // mark also stops changeEvent from sending the window to the tray meanwhile.
    if (TfmUltraGlobalRes *res = UltraGlobalRes())
        res->SetExiting(true);
    // A tick still pending would otherwise reach into the loader during or after its shutdown.
    tmStartup->stop();
    RunStep("tray", [] {
        if (TUltraTrayIcon *tray = GlobalMainTray())
            tray->SetEnabled(false);
    });
    RunStep("settings", [] {
        if (TMdrMediaSettings *settings = MediaSettings)
            settings->SaveAll();
    });
    RunStep("window", [this] { hide(); });
    RunStep("skin", [] {
        if (TfmGlobalResource *resource = GlobalResource())
            resource->DisableSkin();
    });
    // Ended before the library step, so that no upgrade is under way while the library is saved.
    RunStep("upgrade centre", [this] {
        if (!FUpgradeCenter)
            return;
        FUpgradeCenter->AbortUpgrade();
        FUpgradeCenter->close();
        delete FUpgradeCenter.data();
    });
    // Without a loader there is nothing to save, which counts as saved. The value chooses the
    // closing message and, inside an event loop, the exit code that RunMelvane returns: 0 if
    // saved, 1 if not.
    bool librarySaved = true;
    RunStep("library", [this, &librarySaved] {
        if (FLoader)
            librarySaved = FLoader->ShutDown();
    });
    // Closed after the steps that may still use the form, such as the one that disables the skin.
    RunStep("resource form", [] {
        if (TfmGlobalResource *resource = GlobalResource())
            resource->Close();
    });
    // Set only after the steps, unlike FShutDownOnceDone; from here on TrayRestored refuses to
    // show the window.
    FShutDownDone = true;
    if (librarySaved) {
        spdlog::info("Ended saved");
    } else {
        // The tray is gone: told on the error output and the desktop.
        spdlog::error("Ended, the library not saved: the library saved before is kept");
        const TMdrSongsManager::TNotice notice = TMdrSongsManager::NotSavedAtEndNotice();
        TellUser(QGuiApplication::applicationDisplayName(), notice.Title, notice.Text);
    }
    // Outside an event loop an exit would only make the next loop end at
    // once. An end that lost the library's changes did not do its job.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(librarySaved ? 0 : 1);
}

} // namespace melvane
