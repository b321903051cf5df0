// The main window in the notification area: its tray menu and the commands
// the menus share, closing to the tray, and the one ordered end of kavo.

#include "shell/DownMain.h"

#include "controls/AskProblemWnd.h"
#include "controls/GlobalResource.h"
#include "controls/OnlineUpgradeCenter.h"
#include "controls/UltraSiteNotice.h"
#include "foundation/ExceptWatcher.h"
#include "foundation/LocalSettings.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraShell.h"
#include "foundation/UltraTextFormat.h"
#include "foundation/widgets/ForegroundWindow.h"
#include "foundation/widgets/ModalWindows.h"
#include "foundation/widgets/UltraGlobalDialogs.h"
#include "foundation/widgets/UltraTrayIcon.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/LyricShow.h"
#include "nowplaying/widgets/MiniPlayCenterWnd.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "shell/BillboardView.h"
#include "shell/DownloadCenterWnd.h"
#include "shell/VisualMusicMan.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QThread>
#include <QTimer>

#include <spdlog/spdlog.h>

// The menu only lists actions that exist already, so their texts and states are the same wherever
// else they appear. It has to run before TranslateTray, which uses miView to set the title left
// empty here.
void TfmZa3DerIrav::CreateTrayMenu()
{
    pmTrayIcon = new QMenu(this);
    pmTrayIcon->setObjectName(QStringLiteral("pmTrayIcon"));
    for (QAction *action : {actPlayNow, actPlayPause, actPlayPrev, actPlayNext})
        pmTrayIcon->addAction(action);
    pmTrayIcon->addSeparator();
    pmTrayIcon->addAction(actShowMainWindow);
    miView = pmTrayIcon->addMenu(QString());
    miView->setObjectName(QStringLiteral("miView"));
    miView->addAction(actSwitchLyricShow);
    for (QAction *action : {actVisitHomepage, actVisitOnlineHelp, actVisitSupport, actAbout})
        pmTrayIcon->addAction(action);
    pmTrayIcon->addSeparator();
    pmTrayIcon->addAction(actRunWizard);
    pmTrayIcon->addAction(actShowOptions);
    pmTrayIcon->addSeparator();
    pmTrayIcon->addAction(actQuit);
    // The commands need their windows.
    connect(pmTrayIcon, &QMenu::aboutToShow, this, &TfmZa3DerIrav::EnsureForms);
}

void TfmZa3DerIrav::BindTrayActions()
{
    // Each row holds a key, the English text and, but for PlayPlaylistSongs, the Chinese one. A %s
    // is filled in where the text is used, as Shutdown does with the program's name.
    Translator.AddTexts({
        {"ExitToSystem", "Exit to System", "退出程序"},
        {"Title_ShowMainWindow", "Show Kavo Window", "显示主窗口"},
        {"Title_HideMainWindow", "Hide Kavo Window", "隐藏主窗口"},
        {"VisitHomepage", "Visit Rendo Player Web Site", "访问网站"},
        {"TechSupport", "Tech. Support", "技术支持"},
        {"AskSupport", "I want to ask question.", "我要提问"},
        {"OnlineHelp", "Online Help", "在线帮助"},
        {"Forum", "Forum", "论坛"},
        {"Billboard", "Billboard", "排行榜"},
        {"ShowMiniPlayBar", "Show Mini PlayBar", "显示迷你播放条"},
        {"ResetMiniPlayerPos", "Reset MiniPlayer position", "重置迷你播放条位置"},
        {"Play", "Play", "播放"},
        {"Pause", "Pause", "暂停"},
        {"Prev", "Prev", "上一首"},
        {"Next", "Next", "下一首"},
        {"StepByStep", "Step by Step", "向导"},
        {"View", "View", "查看"},
        {"PlayPlaylistSongs", "Play Playlist"},
        {"CreateNewPlaylist", "Create New Playlist", "新建播放列表"},
        {"AddSongs", "Add Songs", "添加歌曲"},
        {"PromptQuitToSystem", "Are you sure exit?", "您确定要退出吗？"},
        {"Prompt_CloseProgram", "%s Exiting...", "%s 正在退出..."},
        {"PromptTitle_SaveFailed", "Not saved", "未能保存"},
        {"Prompt_SaveFailed",
         "Your lists could not be saved (is the disk full?). The copies saved before are kept, and saving is "
         "tried again.",
         "无法保存您的列表（磁盘已满？）。之前保存的内容仍然保留，程序会再次尝试保存。"},
        {"Prompt_NotSavedAtEnd",
         "Your lists could not be saved at the end (is the disk full?). The copies saved before are kept; the "
         "changes made since are not in them.",
         "程序结束时无法保存您的列表（磁盘已满？）。之前保存的内容仍然保留，此后的更改未能保存。"},
    });
    connect(actQuit, &QAction::triggered, this, &TfmZa3DerIrav::QuitToSystem);
    connect(actShowMainWindow, &QAction::triggered, this, [this] {
        // A minimised window counts as not shown, so the command brings it back instead of hiding
        // it.
        if (isVisible() && !isMinimized()) {
            // After the menu that asked has gone.
            QTimer::singleShot(0, this, &TfmZa3DerIrav::MinimizeToTray);
            actShowMainWindow->setChecked(false);
        } else {
            if (TUltraTrayIcon *tray = GlobalMainTray())
                tray->RestoreApp();
            ForceForegroundWindow(this);
            actShowMainWindow->setChecked(true);
        }
        RefreshShowMainWindowCaption();
    });
    const std::pair<QAction *, const char *> pages[] = {
        {actVisitHomepage, "ProductHomePage"},
        {actVisitSupport, "SupportHomePage"},
        {actAskSupport, "SupportHomePage"},
        {actVisitOnlineHelp, "Url_Advice"},
        {actGotoAdvise, "Url_Advice"},
        {actGotoForum, "Url_Forum"},
        {actSwitchBillboardShow, "BillboardShowUrl"},
    };
    // The key is bound now but the action's text is read at the click, so the notice names the
    // command in the language then in use. Actions may share a key: both support commands open
    // SupportHomePage.
    for (const auto &[action, key] : pages)
        connect(action, &QAction::triggered, this, [this, key = key, action = action] { OpenTextPage(key, action->text()); });
    // The play centre's commands, made first.
    const std::pair<QAction *, QAction * TfmPlayCenter::*> plays[] = {
        {actPlayNow, &TfmPlayCenter::actPlay},
        {actPlayPause, &TfmPlayCenter::actPause},
        {actPlayPrev, &TfmPlayCenter::actPrev},
        {actPlayNext, &TfmPlayCenter::actNext},
    };
    // The second half of each pair is a pointer to a member, not an action. It is applied to the
    // play centre that exists at the click, so these connections can be made before there is one.
    for (const auto &[action, own] : plays)
        connect(action, &QAction::triggered, this, [this, own = own] {
            EnsurePlayCenter();
            (FPlayCenter->*own)->trigger();
        });
    connect(actSwitchLyricShow, &QAction::triggered, this, [this] {
        TMdrMediaSettings *settings = MediaSettings;
        if (!settings)
            return;
        // The flag is turned over and saved first. ApplyLyricPanelVisibility gets no value from
        // here, so the new one must be in place before the call.
        settings->LyricSetting->LyricShowVisible = !settings->LyricSetting->LyricShowVisible;
        settings->SaveAll();
        EnsurePlayCenter();
        FPlayCenter->ApplyLyricPanelVisibility();
    });
}

void TfmZa3DerIrav::TranslateTray()
{
    const std::pair<QAction *, const char *> actions[] = {
        {actQuit, "ExitToSystem"},
        {actVisitHomepage, "VisitHomepage"},
        {actVisitSupport, "TechSupport"},
        {actAskSupport, "AskSupport"},
        {actVisitOnlineHelp, "OnlineHelp"},
        {actGotoForum, "Forum"},
        {actSwitchBillboardShow, "Billboard"},
        {actShowMiniPlayer, "ShowMiniPlayBar"},
        {actResetMiniPlayerPos, "ResetMiniPlayerPos"},
        {actPlayNow, "Play"},
        {actPlayPause, "Pause"},
        {actPlayPrev, "Prev"},
        {actPlayNext, "Next"},
        {actRunWizard, "StepByStep"},
        {actPlayPlaylistSongs, "PlayPlaylistSongs"},
        {actCreateNewPlaylist, "CreateNewPlaylist"},
        {actAddSongsToMyPlaylist, "AddSongs"},
        {actDeleteMyPlaylist, "Delete"},
    };
    for (const auto &[action, key] : actions)
        action->setText(Translator.GetText(QLatin1String(key)));
    miView->setTitle(Translator.GetText(QStringLiteral("View")));
    RefreshShowMainWindowCaption();
}

// The checked state stands for a window on show, so the caption offers the opposite: checked gives
// the hide text. Code that changes the state has to call this afterwards.
void TfmZa3DerIrav::RefreshShowMainWindowCaption()
{
    actShowMainWindow->setText(Translator.GetText(actShowMainWindow->isChecked()
                                                      ? QStringLiteral("Title_HideMainWindow")
                                                      : QStringLiteral("Title_ShowMainWindow")));
}

// The address is itself looked up as a text, so it can differ by language. A missing resource and
// an empty text end the same way, with the notice for this command.
void TfmZa3DerIrav::OpenTextPage(const char *key, const QString &command)
{
    TfmGlobalResource *resource = GlobalResource();
    const QString address = resource ? resource->Translate(QLatin1String(key)) : QString();
    if (address.isEmpty())
        ShowSiteNotConfigured(command);
    else
        OpenWebPage(address);
}

void TfmZa3DerIrav::ShowSiteNotConfigured(const QString &command)
{
    TUltraSiteNotice::Show(command, this, DisplayName(), [this](const QString &text) { ShowPrompt(text); });
}

// ---------------------------------------------------------------- tray

void TfmZa3DerIrav::MinimizeToTray()
{
    // The tray's notice runs HideToTray.
    if (!MinimizeAppToTray())
        showMinimized();
}

// During a silent start this does nothing, not even to the caption. RestoreFromTray clears
// FSilentStart, and hiding works from then on.
void TfmZa3DerIrav::HideToTray()
{
    if (FSilentStart)
        return;
    TUltraTrayIcon *tray = GlobalMainTray();
    SavePlacement();
    // Without a notification area the window stays, minimised.
    if (tray && tray->Enabled())
        hide();
    // The bar stands in for the window, when it was ever asked for.
    if (FMiniPlayer)
        FMiniPlayer->ShowBar();
    // setChecked does not emit triggered, so the handler in BindTrayActions does not run and bring
    // the window back.
    actShowMainWindow->setChecked(false);
    RefreshShowMainWindowCaption();
}

void TfmZa3DerIrav::RestoreFromTray()
{
    // Shutdown has hidden the window for good; a late request from the tray must not bring it up
    // again.
    if (FShutdownStarted)
        return;
    ForceForegroundWindow(this);
    FSilentStart = false;
    if (FMiniPlayer)
        FMiniPlayer->hide();
    if (FPlayCenter)
        FPlayCenter->RestoreLyricWindowTarget();
    actShowMainWindow->setChecked(true);
    RefreshShowMainWindowCaption();
    RestartConnectivityCheck();
}

void TfmZa3DerIrav::showEvent(QShowEvent *event)
{
    TUltraHookedForm<QMainWindow>::showEvent(event);
    actShowMainWindow->setChecked(true);
    RefreshShowMainWindowCaption();
}

void TfmZa3DerIrav::changeEvent(QEvent *event)
{
    TUltraHookedForm<QMainWindow>::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && FPlayCenter)
        // The lyric window stays above the main window, without taking the
        // focus.
        if (TfmLyricShow *lyric = FPlayCenter->LyricWindow(); lyric && lyric->isVisible()) {
            lyric->setAttribute(Qt::WA_ShowWithoutActivating);
            lyric->raise();
        }
}

// IsExiting tells a click on the close box from the real end. QuitToSystem sets the exiting state
// before it calls close(), so its event passes the test and reaches the shut-down.
void TfmZa3DerIrav::closeEvent(QCloseEvent *event)
{
    if (!IsExiting()) {
        // The close box only hides the window: playback and downloads go on.
        event->ignore();
        MinimizeToTray();
        return;
    }
    event->accept();
    ShutdownOnce();
}

// ---------------------------------------------------------------- the end

void TfmZa3DerIrav::QuitToSystem()
{
    TMdrMediaSettings *settings = MediaSettings;
    if (settings
        && !ConfirmUnlessHidden(Translator.GetText(QStringLiteral("PromptQuitToSystem")),
                                settings->GeneralSetting->MsgPromptGroup.ExitProgram, this))
        return;
    // Has to precede close(): otherwise closeEvent would take it for a click on the close box and
    // only hide the window.
    if (TfmUltraGlobalRes *res = UltraGlobalRes())
        res->SetExiting(true);
    close();
    // A window that was never shown gets no close event.
    ShutdownOnce();
}

// One quit can come here twice, from closeEvent and from QuitToSystem. Shutdown sets the flag
// itself at its start, so the first call gets through and the second is turned away.
void TfmZa3DerIrav::ShutdownOnce()
{
    if (FShutdownStarted)
        return;
    RunGuardedStep("Ending", "shut-down", [this] { Shutdown(); });
}

// Saves without ending anything, so the program can go on afterwards. Once a shut-down has begun
// it stays out, as Shutdown does its own saving in its own order.
void TfmZa3DerIrav::SaveForSession()
{
    if (FShutdownStarted)
        return;
    RunGuardedStep("Session save", "lists and settings", [this] { SaveAll(); });
    RunGuardedStep("Session save", "library", [this] {
        if (FVisualMusicManager)
            FVisualMusicManager->SaveNow();
    });
}

// Call it after close(). The callers pass the raw pointer and then clear their own member, so that
// from then on the form is held in FFreedAtEnd until it goes.
void TfmZa3DerIrav::FreeAtEnd(QWidget *form)
{
    // The end may come inside a wait of the form's own (a message handled
    // while it waits): it goes once that wait is over, at the latest with
    // this window.
    FFreedAtEnd.emplace_back(form);
    form->deleteLater();
}

// The order carries the meaning: outside requests and open dialogs are cut off, the lists are
// saved, then the forms and the library go, and the result is reported last. A new step that
// changes the lists belongs before SaveLists.
void TfmZa3DerIrav::Shutdown()
{
    if (FShutdownStarted)
        return;
    // Set before any work, since closing windows below can lead back into this class.
    // ShutdownOnce, SaveForSession and RestoreFromTray test it and return at once.
    FShutdownStarted = true;
    // No retry may start saving the lists while they are saved below and the forms are taken down.
    FSaveRetry->Stop();
    spdlog::info("Ending");
    setWindowTitle(
        TUltraTextFormat::Format(Translator.GetText(QStringLiteral("Prompt_CloseProgram")), {DisplayName()}));
    if (TfmUltraGlobalRes *res = UltraGlobalRes())
        res->SetExiting(true);
    // A start from now on waits for this one to end and starts in its
    // place: what it hands over would not run here.
    if (FCommands)
        FCommands->StopListening();
    // Whatever waits for the user's answer ends as cancelled before
    // anything is saved; its caller never runs on (OnEnded).
    CloseModalWindows();
    tmStartup->stop();
    if (TUltraTrayIcon *tray = GlobalMainTray())
        tray->SetEnabled(false);
    hide();
    PauseAndStopAll();
    FreeCachesBeforeTheEnd();
    // Tried once more before anything else goes. A failure is told at the
    // end, which retries nothing.
    FListsUnsavedAtEnd = !SaveLists() && !SaveLists();
    // The flag is true only if both tries failed: a first success skips the second call, and a
    // failure followed by a success gives false.
    if (FListsUnsavedAtEnd)
        spdlog::error("Not everything could be saved at the end: the files saved before are kept");
    // Marks that this stage is passed, also when the saving failed; FListsUnsavedAtEnd keeps the
    // outcome.
    FStoppedAndSaved = true;
    if (TfmGlobalResource *resource = GlobalResource())
        resource->DisableSkin();
    // Messages to the window from now on are dropped.
    for (platform::MessageId id : {PlayMusicCenterPlaylistMessage(), NotifyDownloadSpeedMessage(),
                                   TfmDownloadCenter::DeleteDownloadingItemMessage()})
        FMessageWindow->removeHandler(id);
    TerminateConnectivityCheck();
    tmAddStat->stop();

    // The downloads stop here although their window is freed further down: it has to outlive the
    // play centre, but its work need not go on meanwhile.
    RunGuardedStep("Ending", "download centre", [this] {
        if (FDownloadCenter)
            FDownloadCenter->StopAllDownloads();
    });
    // The play centre holds the download centre's list of finished songs:
    // it goes first.
    RunGuardedStep("Ending", "mini player", [this] { FreeMiniPlayer(); });
    RunGuardedStep("Ending", "play centre", [this] {
        if (!FPlayCenter)
            return;
        FPlayCenter->PrepareShutdown();
        if (TfmLyricShow *lyric = FPlayCenter->LyricWindow())
            lyric->close();
        // The slot is cleared before the form closes, so that nothing reached through FModuleForms
        // finds a form on its way out. The chart viewer does the same with slot 0.
        FModuleForms[1] = nullptr;
        FPlayCenter->close();
        FreeAtEnd(FPlayCenter.data());
        // Cleared last, as FreeAtEnd needs the pointer. From here the checks on FPlayCenter
        // elsewhere, as in changeEvent, skip it even though the form itself may still exist.
        FPlayCenter = nullptr;
    });
    RunGuardedStep("Ending", "download centre", [this] {
        if (!FDownloadCenter)
            return;
        FDownloadCenter->close();
        FreeAtEnd(FDownloadCenter.data());
        FDownloadCenter = nullptr;
    });
    RunGuardedStep("Ending", "upgrade centre", [this] {
        if (!FUpgradeCenter)
            return;
        FUpgradeCenter->AbortUpgrade();
        FUpgradeCenter->close();
        FreeAtEnd(FUpgradeCenter.data());
        FUpgradeCenter = nullptr;
    });
    // The library is saved after the rest, as at every end.
    RunGuardedStep("Ending", "library", [this] { ShutDownLibrary(); });
    RunGuardedStep("Ending", "chart viewer", [this] {
        if (!FBillboardViewer)
            return;
        FBillboardViewer->Blank();
        FModuleForms[0] = nullptr;
        FBillboardViewer->close();
        FreeAtEnd(FBillboardViewer.data());
        FBillboardViewer = nullptr;
    });
    // The last form to close: texts such as the page addresses are reached through GlobalResource,
    // so it is kept while the other forms are still closing.
    RunGuardedStep("Ending", "resource form", [] {
        if (TfmGlobalResource *resource = GlobalResource())
            resource->Close();
    });
    // FShutdownStarted bars a second run from the first moment; this flag says that the steps are
    // over.
    FShutdownDone = true;
    const int code = ReportTheEnd();
    // When OnEnded is set it gets the exit code and the rest is left to it: the event loop is not
    // told to quit here.
    if (OnEnded) {
        OnEnded(code);
        return;
    }
    // Outside an event loop an exit would only make the next loop end at
    // once.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(code);
}
