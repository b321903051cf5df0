// kavo's main window in the notification area, offscreen over the real play
// centre and the null output: the close box, the tray and main menus, the
// question before the end and the ordered end itself.

#include "shell/DownMain.h"

#include "controls/AskProblemWnd.h"
#include "controls/GlobalResource.h"
#include "controls/UltraTransButton.h"
#include "foundation/AppPaths.h"
#include "foundation/LocalSettings.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraRegIniFile.h"
#include "foundation/widgets/UltraTrayIcon.h"
#include "media/SongLinkItems.h"
#include "nowplaying/NowPlayingFixtures.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/MiniPlayCenterWnd.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "nowplaying/widgets/SearchBox.h"
#include "playback/PlayCore.h"
#include "shell/DownloadCenterWnd.h"
#include "shell/ShellCommands.h"
#include "shell/TargetFolderHistory.h"

#include "MainWindowFixture.h"
#include "QtApp.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using shell_test::MainWindowFixture;
using testsupport::processEventsUntil;

namespace {

// Tells the tray icon the desktop has a notification area while alive.
struct NotificationArea
{
    // Make one before the tray icon is enabled: without it SetEnabled(true) leaves Enabled() false
    // under the offscreen platform. The query is static, shared by the whole test program, so the
    // destructor takes it back and a later test starts without it.
    NotificationArea()
    {
        TUltraTrayIcon::SetNotificationAreaQuery([] { return true; });
    }
    ~NotificationArea() { TUltraTrayIcon::SetNotificationAreaQuery(nullptr); }
};

// The items of menu: object names of the actions, "-" for separators, the
// title of a submenu in brackets.
QStringList itemsOf(const QMenu *menu)
{
    // A submenu gives just its own name in brackets and its items are not walked; they need a call
    // of their own, as for miView.
    QStringList items;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            items << QStringLiteral("-");
        else if (action->menu())
            items << QLatin1Char('[') + action->menu()->objectName() + QLatin1Char(']');
        else
            items << action->objectName();
    }
    return items;
}

// Songs go straight into the engine's list and the tests then drive the window's own actions and
// buttons. Playback and some window changes come through the event loop, so they are waited for
// with processEventsUntil. What was saved is read back through a fresh ini object or playlist
// manager, not from the objects that wrote it.
class TrayAndEnd : public MainWindowFixture
{
protected:
    // The entry is made by the engine's own item list and the pointer returned is to that entry.
    // The play centre is not told, so a test that works with its rows calls RefreshPlaylist
    // afterwards.
    TMdrSimplePlaylistItem *addSong(const QString &name, const QString &title)
    {
        TMdrSimplePlaylistItem *entry = engine().Items()->AddNew();
        entry->FileName = nowplayingtest::sharedSong(name, 30.0);
        entry->Title = title;
        return entry;
    }
    TUltraTrayIcon *tray() const { return GlobalResource()->MainTray(); }

    // Answers the question box that opens next: Yes or No, with "Hide next
    // time." as given. The question asked.
    QString answerNextQuestion(bool yes, bool hideNextTime)
    {
        // The quit action does not return before its question is answered, so the answer has to
        // come from inside the question's own event loop. The timer does that: it looks for the
        // box every 20 ms, notes the prompt and clicks. The text is shared with the timer's
        // function and read once the action is back; it is empty when no question came.
        auto asked = std::make_shared<QString>();
        auto *poll = new QTimer(window.get());
        QObject::connect(poll, &QTimer::timeout, [poll, asked, yes, hideNextTime] {
            auto *box = qobject_cast<TfmAskProblem *>(QApplication::activeModalWidget());
            // No modal widget, or one of another class, gives null here; the next tick looks
            // again.
            if (!box)
                return;
            // Stopped before the click, so that events handled during the click cannot bring a
            // second answer.
            poll->stop();
            *asked = box->lbPrompt->text();
            box->cbHideNextTime->setChecked(hideNextTime);
            (yes ? box->btnYes : box->btnNo)->click();
        });
        // Started before the trigger below, which blocks while the box is open.
        poll->start(20);
        window->actQuit->trigger();
        delete poll;
        return *asked;
    }
};

} // namespace

TEST_F(TrayAndEnd, TheCloseBoxHidesToTheNotificationAreaAndThePlayingGoesOn)
{
    NotificationArea area;
    tray()->SetEnabled(true);
    ASSERT_TRUE(tray()->Enabled());
    window->show();
    EXPECT_TRUE(window->actShowMainWindow->isChecked());
    // The text names what the command would do next, the check mark what is now: a shown window is
    // checked and reads "Hide".
    EXPECT_EQ(window->actShowMainWindow->text(), QStringLiteral("Hide Kavo Window"));
    addSong(QStringLiteral("tray.mp3"), QStringLiteral("Tray"));
    window->PlayCenter()->PlayIndex(0);
    ASSERT_TRUE(processEventsUntil([&] { return engine().Playing(); }));

    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->actShowMainWindow->text(), QStringLiteral("Show Kavo Window"));
    EXPECT_FALSE(IsExiting());
    EXPECT_FALSE(window->actShowMainWindow->isChecked());
    // Position is compared as well as Playing(), to see the song move on: from 1200, say, it has
    // to pass 1700.
    const quint32 before = engine().PlayCore()->GetPosition();
    ASSERT_TRUE(processEventsUntil([&] { return engine().PlayCore()->GetPosition() > before + 500; }, 20000))
        << "the song plays on while the window is in the tray";
    EXPECT_TRUE(engine().Playing());

    // The tray's click brings it back.
    tray()->HandleClick(ticLeftClick);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->actShowMainWindow->isChecked());
    EXPECT_TRUE(engine().Playing());

    // So does minimising, and the show/hide command.
    window->actShowMainWindow->trigger();
    // Hiding may take a turn of the event loop, so it is waited for; the showing below is expected
    // at once.
    ASSERT_TRUE(processEventsUntil([&] { return !window->isVisible(); }));
    window->actShowMainWindow->trigger();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->actShowMainWindow->text(), QStringLiteral("Hide Kavo Window"));
}

TEST_F(TrayAndEnd, TheTitlesDoubleClickShrinksTheWindowToTheMiniBarAndRestoreBringsItBack)
{
    NotificationArea area;
    tray()->SetEnabled(true);
    window->show();
    TfmMiniPlayCenter *bar = window->MiniPlayer();
    ASSERT_NE(bar, nullptr);
    // Window and play centre have to share one bar, or the song title and buttons tested below
    // could belong to another.
    EXPECT_EQ(window->PlayCenter()->MiniPlayer, bar);
    addSong(QStringLiteral("mini.mp3"), QStringLiteral("Mini"));

    // A lone double-click event, without the presses and releases of a real one. It is sent
    // straight to the label, so the position need not match the screen, and sendEvent returns
    // after it was handled, so it can live on the stack.
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(window->lbSongTitle, &twice);
    ASSERT_TRUE(processEventsUntil([&] { return !window->isVisible() && bar->isVisible(); }));
    // Nothing plays yet, so the bar offers the waiting song by its title.
    EXPECT_EQ(bar->lbSongTitle->text(), QStringLiteral("Click play: Mini"));
    bar->btnPlay->Action()->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return engine().Playing(); }));

    // The bar's restore brings the window back and hides the bar.
    bar->actRestore->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return window->isVisible(); }));
    EXPECT_FALSE(bar->isVisible());

    // Closed by the user, it stays away when the window goes to the tray,
    // until the command asks for it again.
    window->btnTitleToTray->click();
    ASSERT_TRUE(processEventsUntil([&] { return bar->isVisible(); }));
    bar->close();
    EXPECT_FALSE(bar->isVisible());
    window->actShowMainWindow->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return window->isVisible(); }));
    window->close();
    EXPECT_FALSE(bar->isVisible());
    window->actShowMiniPlayer->trigger();
    EXPECT_TRUE(bar->isVisible());

    // Its placement and shown flag are saved with the rest.
    bar->move(40, 0);
    // The bar was moved to x = 40 so that the reset has something to undo. It goes to the top, 100
    // pixels short of the right edge: on a screen 1000 wide a bar 300 wide lands at x = 600.
    window->actResetMiniPlayerPos->trigger();
    EXPECT_EQ(bar->y(), 0);
    EXPECT_EQ(bar->x(), QApplication::primaryScreen()->geometry().width() - bar->width() - 100);
    window->SaveAll();
    TUltraRegIniFile ini;
    ini.SetPath(AppPath + AppIniName);
    // The default given is false, so a missing key fails the check just as a wrong value does.
    EXPECT_TRUE(ini.ReadBoolFrom(QStringLiteral("MiniPlayer"), QStringLiteral("FirstShowed"), false));
}

TEST_F(TrayAndEnd, WithoutANotificationAreaTheCloseBoxMinimisesTheWindow)
{
    // No NotificationArea is made in this test, so the request to enable the icon has no effect
    // and every way to the tray has to fall back to minimising.
    tray()->SetEnabled(true);
    ASSERT_FALSE(tray()->Enabled()) << "offscreen has no notification area";
    window->show();
    addSong(QStringLiteral("tray.mp3"), QStringLiteral("Tray"));
    window->PlayCenter()->PlayIndex(0);
    ASSERT_TRUE(processEventsUntil([&] { return engine().Playing(); }));

    window->close();
    // Qt counts a minimised window as visible, so both checks are needed: the first tells it from
    // a hidden window, the second from one left as it was.
    EXPECT_TRUE(window->isVisible()) << "never lost";
    EXPECT_TRUE(window->isMinimized());
    EXPECT_FALSE(IsExiting());
    EXPECT_TRUE(engine().Playing());
    // The title bar's tray button does the same, and so does a double click
    // on the song's title.
    window->showNormal();
    // Each way is tried from a normal window; without showNormal in between, the state left by the
    // one before would pass for its result.
    window->btnTitleToTray->click();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isMinimized());
    window->showNormal();
    ASSERT_FALSE(window->isMinimized());
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // The same event shrinks the window to the mini bar when there is a notification area.
    QApplication::sendEvent(window->lbSongTitle, &twice);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isMinimized());
}

TEST_F(TrayAndEnd, ExitToSystemAsksFirstWhenTheSettingsSaySo)
{
    MediaSettings->GeneralSetting->MsgPromptGroup.ExitProgram = true;
    // "No" has to be tried first: it leaves window and play centre running for the second
    // question, while "Yes" ends them.
    EXPECT_EQ(answerNextQuestion(false, false), QStringLiteral("Are you sure exit?"));
    EXPECT_FALSE(IsExiting()) << "No: nothing happens";
    EXPECT_FALSE(window->ShutdownDone());
    EXPECT_TRUE(window->PlayCenter());

    // Yes with "Hide next time." ticked: the question is off from now on.
    EXPECT_EQ(answerNextQuestion(true, true), QStringLiteral("Are you sure exit?"));
    EXPECT_TRUE(IsExiting());
    EXPECT_TRUE(window->ShutdownDone());
    // Ticking the box clears the same setting that made the question appear.
    EXPECT_FALSE(MediaSettings->GeneralSetting->MsgPromptGroup.ExitProgram);
    TUltraRegIniFile ini;
    ini.SetPath(AppPath + AppIniName);
    // Read with true as the default, so the check passes just when false was really written; the
    // choice then holds for the next start too.
    EXPECT_FALSE(ini.ReadBoolFrom(QStringLiteral("GeneralSetting"), QStringLiteral("MsgPrompt_ExitProgram"), true));
}

TEST_F(TrayAndEnd, YesEndsTheProgramAndKeepsAsking)
{
    MediaSettings->GeneralSetting->MsgPromptGroup.ExitProgram = true;
    // The prompt was checked in the test before, so the returned text is not used here.
    answerNextQuestion(true, false);
    EXPECT_TRUE(window->ShutdownDone());
    EXPECT_TRUE(MediaSettings->GeneralSetting->MsgPromptGroup.ExitProgram);
    TUltraRegIniFile ini;
    ini.SetPath(AppPath + AppIniName);
    // The default is the opposite of the expected value here as well: false is what a missing key
    // would give.
    EXPECT_TRUE(ini.ReadBoolFrom(QStringLiteral("GeneralSetting"), QStringLiteral("MsgPrompt_ExitProgram"), false));
}

TEST_F(TrayAndEnd, TheEndSavesEverythingOnceAndLeavesTheEventLoopWithZero)
{
    const QString chosen = home.folder(QStringLiteral("chosen"));
    // Something for the end to save in the folder history; it is looked up in the ini file below.
    centre().FolderHistory().SelectFolder(chosen);
    addSong(QStringLiteral("end.mp3"), QStringLiteral("End"));
    window->PlayCenter()->PlayIndex(0);
    ASSERT_TRUE(processEventsUntil([&] { return engine().Playing(); }));
    // Removed first, so that finding them later proves the end wrote them.
    for (const char *name : {"Playlist.dat", "Playlist.slnks", "DownloadingItems.dat", "LocalDownMan.dat"})
        QFile::remove(home.path(QLatin1String(name)));
    // An online entry with its search results, kept in the song-links store.
    TMdrSimplePlaylistItem *online = engine().AddKeyword(QStringLiteral("blue sky"));
    // The entry gets one search result. After reloading, its SongLinkCount of 1 shows that the
    // links were saved with the playlist and found their entry again.
    TMdrSongSearchSongLinksGroupItem results;
    nowplayingtest::addResults(results, {QStringLiteral("Blue Sky")}, QStringLiteral("blue sky"));
    ASSERT_TRUE(engine().AddSongLinksToEngines(online, &results));

    // With the question on, a modal box would wait for an answer nobody gives.
    MediaSettings->GeneralSetting->MsgPromptGroup.ExitProgram = false;
    // The quit is put off until exec() runs, because leaving an event loop that has not started
    // yet does nothing in Qt.
    QTimer::singleShot(0, window->actQuit, &QAction::trigger);
    // A program that never ends fails here instead of hanging.
    QTimer neverEnds;
    // Its exit code 99 cannot be taken for the expected 0, so a stuck end shows as a failed
    // comparison after a minute. It is stopped once exec() returns.
    neverEnds.setSingleShot(true);
    QObject::connect(&neverEnds, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    neverEnds.start(60000);
    EXPECT_EQ(QApplication::exec(), 0);
    neverEnds.stop();
    EXPECT_TRUE(window->ShutdownDone());
    EXPECT_FALSE(window->isVisible());
    // The window object itself is still there, but its play centre and download centre are gone.
    // From here on the results are read from the files and from a manager of the test's own.
    EXPECT_FALSE(window->PlayCenter());
    EXPECT_FALSE(window->DownloadCenter());
    EXPECT_FALSE(GlobalResource()) << "the resource form goes last";

    TUltraRegIniFile ini;
    ini.SetPath(AppPath + AppIniName);
    // The folder is saved with a closing slash, though it was chosen without one.
    EXPECT_EQ(ini.ReadStringFrom(QStringLiteral("TargetFolderHistories"), QStringLiteral("FolderItem1"), QString()),
              chosen + u'/');
    EXPECT_TRUE(ini.SectionExists(QStringLiteral("GeneralSetting")));
    for (const char *name : {"Playlist.dat", "Playlist.slnks", "DownloadingItems.dat", "LocalDownMan.dat"})
        EXPECT_TRUE(QFileInfo::exists(home.path(QLatin1String(name)))) << name;
    // A separate manager reads the files back, so nothing can come from memory. The entries keep
    // the order in which they were added: the song at 0, the keyword entry at 1.
    TMdrSimplePlaylistManager reloaded;
    ASSERT_TRUE(reloaded.LoadPlaylist());
    ASSERT_EQ(reloaded.EntryCount(), 2);
    EXPECT_EQ(reloaded.GetPlayItem(0)->Title, QStringLiteral("End"));
    EXPECT_EQ(reloaded.GetPlayItem(1)->SongLinkCount(), 1);

    // It ran once: a second end and the close that follows save nothing.
    QFile::remove(home.path(QStringLiteral("Playlist.dat")));
    // Playlist.dat was removed just above, so a save by any of these three calls would show as the
    // file coming back.
    window->ShutdownOnce();
    window->Commands().SaveAndQuit();
    window->close();
    EXPECT_FALSE(QFileInfo::exists(home.path(QStringLiteral("Playlist.dat"))));
}

TEST_F(TrayAndEnd, ALogoutsCommitRequestSavesWithoutEndingAndTheSessionsEndEndsInOrder)
{
    NotificationArea area;
    tray()->SetEnabled(true);
    window->show();
    // The width and the volume of 41 below are set just for this test, so that finding them in the
    // ini file shows this save wrote them.
    window->resize(900, 600);
    addSong(QStringLiteral("session.mp3"), QStringLiteral("Session"));
    window->PlayCenter()->PlayIndex(0);
    ASSERT_TRUE(processEventsUntil([&] { return engine().Playing(); }));
    MediaSettings->GeneralSetting->PlayVolume = 41;
    const QStringList lists = {QStringLiteral("Playlist.dat"), QStringLiteral("DownloadingItems.dat"),
                               QStringLiteral("LocalDownMan.dat")};
    for (const QString &name : lists)
        QFile::remove(home.path(name));

    // The commit request, which the session may yet cancel: everything is
    // saved and the program goes on as it was, playing, in the tray.
    window->SaveForSession();
    // Saving for the session must not set any of the marks of an end. If it did, a cancelled
    // logout would leave a program that takes itself for finished.
    EXPECT_FALSE(IsExiting());
    EXPECT_FALSE(window->ShutdownDone());
    EXPECT_FALSE(window->Commands().QuitRequested());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(tray()->TrayIcon()->isVisible());
    ASSERT_TRUE(window->PlayCenter());
    EXPECT_TRUE(engine().Playing());
    for (const QString &name : lists)
        EXPECT_TRUE(QFileInfo::exists(home.path(name))) << qPrintable(name);
    // Loaded while the first engine is still playing, so the file has to be complete at this
    // point, not just after the end.
    TMdrSimplePlaylistManager saved;
    ASSERT_TRUE(saved.LoadPlaylist());
    ASSERT_EQ(saved.EntryCount(), 1);
    EXPECT_EQ(saved.GetPlayItem(0)->Title, QStringLiteral("Session"));
    TUltraRegIniFile ini;
    ini.SetPath(AppPath + AppIniName);
    // The default of -1 is neither expected value, so a missing key cannot pass.
    EXPECT_EQ(ini.ReadIntegerFrom(QStringLiteral("MainFormState"), QStringLiteral("Width"), -1), 900);
    EXPECT_EQ(ini.ReadIntegerFrom(QStringLiteral("GeneralSetting"), QStringLiteral("PlayVolume"), -1), 41);
    // Closing the window still only hides it.
    window->close();
    // Had the commit request left the window in an ending state, this close would have ended the
    // program instead of hiding it to the tray.
    EXPECT_FALSE(window->ShutdownDone());

    // The session's end, as the session manager's last word reaches the
    // application: the ordered end, and the quit goes no further.
    QEvent quit(QEvent::Quit);
    // Sent and not posted: the event is handled before sendEvent returns, so the ordered end can
    // be checked right away. The result true says the event was taken.
    EXPECT_TRUE(QCoreApplication::sendEvent(qApp, &quit));
    EXPECT_TRUE(IsExiting());
    EXPECT_TRUE(window->ShutdownDone());
    EXPECT_TRUE(window->Commands().QuitRequested());
    EXPECT_FALSE(window->PlayCenter());
}

TEST_F(TrayAndEnd, TheMenusHoldTheirItemsInOrderAndDriveThePlayCentre)
{
    // The lists are compared whole, separators included, so an item added, moved or renamed in a
    // menu has to be changed here too.
    EXPECT_EQ(itemsOf(window->pmTrayIcon),
              (QStringList{"actPlayNow", "actPlayPause", "actPlayPrev", "actPlayNext", "-", "actShowMainWindow",
                           "[miView]", "actVisitHomepage", "actVisitOnlineHelp", "actVisitSupport", "actAbout", "-",
                           "actRunWizard", "actShowOptions", "-", "actQuit"}));
    EXPECT_EQ(itemsOf(window->miView), QStringList{"actSwitchLyricShow"});
    EXPECT_EQ(itemsOf(window->mmMain),
              (QStringList{"actShowOptions", "actRunWizard", "[miLanguages]", "-", "actVisitHomepage",
                           "actVisitOnlineHelp", "actAbout", "-", "actQuit"}));
    // One action for each language. The language test picks them by position, 0 and 1.
    EXPECT_EQ(window->miLanguages->actions().size(), UltraGlobalRes()->Languages.Count());
    EXPECT_EQ(window->actQuit->text(), QStringLiteral("Exit to System"));
    EXPECT_EQ(window->btnTitleMenu->menu(), window->mmMain);
    EXPECT_EQ(tray()->PopupMenu(), window->pmTrayIcon);
    // The wizard needs no window of its own; the mini bar came with the
    // play centre.
    EXPECT_TRUE(window->actRunWizard->isEnabled());
    EXPECT_TRUE(window->actShowMiniPlayer->isEnabled());

    addSong(QStringLiteral("one.mp3"), QStringLiteral("One"));
    addSong(QStringLiteral("two.mp3"), QStringLiteral("Two"));
    // addSong went past the play centre, so its rows are brought up to date before the commands
    // use them.
    window->PlayCenter()->RefreshPlaylist();
    window->actPlayNow->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return engine().Playing(); }));
    EXPECT_EQ(engine().GetPlayingIndex(), 0);
    window->actPlayNext->trigger();
    // Index and playing state are waited for together, so the next command is not given while the
    // song is still being opened.
    ASSERT_TRUE(processEventsUntil([&] { return engine().GetPlayingIndex() == 1 && engine().Playing(); }));
    window->actPlayPrev->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return engine().GetPlayingIndex() == 0 && engine().Playing(); }));
    window->actPlayPause->trigger();
    // A pause is told from a stop by the stream, which has to stay open while nothing plays.
    ASSERT_TRUE(
        processEventsUntil([&] { return !engine().PlayCore()->IsPlaying() && engine().PlayCore()->HasStream(); }));

    // Lyric Show flips the setting and saves it.
    const bool lyrics = MediaSettings->LyricSetting->LyricShowVisible;
    window->actSwitchLyricShow->trigger();
    EXPECT_NE(MediaSettings->LyricSetting->LyricShowVisible, lyrics);
    TUltraRegIniFile ini;
    ini.SetPath(AppPath + AppIniName);
    // The old value serves as the default and its opposite is expected, so the check works
    // whichever way the setting started, and a value that was not saved fails.
    EXPECT_EQ(ini.ReadBoolFrom(QStringLiteral("Lyrics"), QStringLiteral("LyricShowVisible"), lyrics), !lyrics);

    // The tool bar's Delete runs the play centre's on its selected row.
    EXPECT_TRUE(window->actDeleteSong->isEnabled());
    EXPECT_TRUE(window->actOpenDownloadFolder->isEnabled());
    // Otherwise Delete would open its question, and nothing here answers it.
    MediaSettings->GeneralSetting->MsgPromptGroup.DeletePlaylist = false;
    // The second entry is selected while the first is the current one, so deleting by playing
    // position instead of by row would leave "Two" and fail below.
    window->PlayCenter()->ShowEntryRow(engine().GetPlayItem(1), false);
    window->actDeleteSong->trigger();
    ASSERT_EQ(engine().EntryCount(), 1);
    EXPECT_EQ(engine().GetPlayItem(0)->Title, QStringLiteral("One"));
}

TEST_F(TrayAndEnd, ALanguageSwitchKeepsTheKeywordAndRecomputesItsTexts)
{
    // The switch below uses the second language, and at(1) needs it to exist.
    ASSERT_GE(UltraGlobalRes()->Languages.Count(), 2);
    // The keyword is the user's own text, so it has to outlive the switch, unlike the three texts
    // below. Those are set to "stale" so that one not computed again is noticed.
    window->PlayCenter()->cbSearch->setEditText(QStringLiteral("晴天 周杰伦"));
    window->setWindowTitle(QStringLiteral("stale"));
    window->lbNotifyDownloadSpeed->setText(QStringLiteral("stale"));
    window->btnPlayOrder->setText(QStringLiteral("stale"));
    const QString englishQuit = window->actQuit->text();

    window->miLanguages->actions().at(1)->trigger();
    // The window has a search box besides the play centre's, and both have to show the same
    // keyword after the switch.
    EXPECT_EQ(window->PlayCenter()->cbSearch->currentText(), QStringLiteral("晴天 周杰伦"));
    EXPECT_EQ(window->cbSearch->currentText(), QStringLiteral("晴天 周杰伦"));
    EXPECT_EQ(window->windowTitle(), window->Title());
    // The caption is asked for after the switch, so it is compared in the new language, not with a
    // text kept from before.
    EXPECT_EQ(window->btnPlayOrder->text(),
              window->PlayCenter()->PlayModeCaption(engine().PlayMode) + QStringLiteral(" >> "));
    EXPECT_TRUE(window->lbNotifyDownloadSpeed->text().isEmpty()) << "nothing downloads";
    EXPECT_NE(window->actQuit->text(), englishQuit);
    EXPECT_EQ(window->actQuit->text(), QStringLiteral("退出程序"));

    window->miLanguages->actions().at(0)->trigger();
    // Back at the first language the text has to equal the one noted at the start, so the switch
    // works both ways.
    EXPECT_EQ(window->actQuit->text(), englishQuit);
    EXPECT_EQ(window->PlayCenter()->cbSearch->currentText(), QStringLiteral("晴天 周杰伦"));
}

namespace {

// Counts by a part of the text, so that balloons about other things do not matter.
int savedFailedBalloons(const QStringList &texts)
{
    return int(std::count_if(texts.begin(), texts.end(),
                             [](const QString &text) { return text.contains(QStringLiteral("could not be saved")); }));
}

} // namespace

TEST_F(TrayAndEnd, AListThatCannotBeSavedAfterAChangeIsToldOnceAndSavedAgainLater)
{
    NotificationArea area;
    tray()->SetEnabled(true);
    ASSERT_TRUE(tray()->Enabled());
    // Only a list that was loaded is saved by itself.
    window->PlayCenter()->LoadPlaylist();
    // A folder in each list's place: every write of it fails, as on a full
    // disk, while everything else still saves.
    const struct {
        // Each case has its file and a change that leads to a save of it. The playlist's change
        // asks for the save itself with SavePlaylistSoon; the downloaded file's needs no such
        // call.
        const char *name;
        QString file;
        std::function<void()> change;
    } cases[] = {
        {"Playlist.dat", TMdrSimplePlaylistManager::PlaylistFileName(),
         [this] {
             addSong(QStringLiteral("meanwhile.mp3"), QStringLiteral("Meanwhile"));
             window->PlayCenter()->SavePlaylistSoon();
         }},
        {"LocalDownMan.dat", TfmDownloadCenter::LocalDownManFile(),
         [this] {
             centre().AppendDownloadedFile(nowplayingtest::sharedSong(QStringLiteral("landed.mp3"), 30.0), mafMP3,
                                           true, -1, 1000, QString(), QStringLiteral("Artist"),
                                           QStringLiteral("Landed"));
         }},
    };
    // The cases run in turn on one window. Each ends with its list saved and the notice cleared,
    // so the next one starts with nothing pending.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Balloons of the case before must not count towards this one.
        balloons.clear();
        QFile::remove(c.file);
        ASSERT_TRUE(QDir().mkpath(c.file));
        c.change();
        // The retry timer running is the sign that the first save was tried and failed. Only then
        // does the second change come, so it meets a failure already told.
        ASSERT_TRUE(processEventsUntil([&] { return window->tmRetrySave->isActive(); }));
        // A second failure before any save succeeds is not told again.
        c.change();
        // Gives the save that follows the second change time to run and fail too. Without the wait
        // the count of 1 could be read before a second balloon had its chance.
        QTest::qWait(600);
        EXPECT_EQ(savedFailedBalloons(balloonTexts()), 1);

        // Room again: the retry saves the list and clears the notice.
        ASSERT_TRUE(QDir(c.file).removeRecursively());
        // Called directly instead of waiting for the timer to fire. True means this list was
        // written again, and the timer has to stop with it, or it would go on retrying.
        EXPECT_TRUE(window->SaveAll());
        EXPECT_FALSE(window->tmRetrySave->isActive());
        // Not just that something exists there: the folder stood under the same name a moment ago.
        EXPECT_TRUE(QFileInfo(c.file).isFile());
    }
}
