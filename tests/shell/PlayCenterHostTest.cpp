// The play centre inside kavo's main window, offscreen, over the real engine
// and the null output: hosted as module 1, its list loaded at start, played
// with the play panel's buttons, its play mode chosen from the play-order
// menu, and saved when the program ends.

#include "shell/DownMain.h"

#include "controls/UltraTransButton.h"
#include "foundation/AppPaths.h"
#include "foundation/LocalSettings.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraCommandLine.h"
#include "foundation/UltraRegIniFile.h"
#include "media/SongLinkItems.h"
#include "nowplaying/NowPlayingFixtures.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "nowplaying/widgets/PlaylistTreeModel.h"
#include "shell/DownloadCenterWnd.h"
#include "shell/ShellCommands.h"
#include "web/LocalDownloadManager.h"

#include "MainWindowFixture.h"
#include "QtApp.h"
#include "ScopedHandler.h"
#include "ShellTestHome.h"

#include <QAction>
#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

using shell_test::ShellHome;

namespace {

// Playlist.dat and the playing index as an earlier run left them.
void writeEarlierList(const QStringList &files, int playing)
{
    // A manager of its own writes the list, with no window alive yet, so what the window shows
    // later can only have come from disk. The title is the file's base name, "one" for one.mp3.
    // The ASSERT at the end needs this void return type, and a failure there leaves only this
    // helper, not the calling test.
    TMdrSimplePlaylistManager earlier;
    for (const QString &file : files) {
        TMdrSimplePlaylistItem *entry = earlier.Items()->AddNew();
        entry->FileName = file;
        entry->Title = QFileInfo(file).baseName();
    }
    // The index counts from 0 into the entries just added, so 1 after one.mp3 and two.mp3 marks
    // two.mp3. It has to be set before the save to be stored with the list.
    earlier.SetPlayingIndex(playing);
    ASSERT_TRUE(earlier.SavePlaylist());
}

using nowplayingtest::waitFor;

// Each test builds the window itself, because the start-up settings and any saved list must be in
// place first. Members are destroyed in reverse order, so the window goes before the home it works
// in; keep home declared first.
class PlayCenterHost : public ::testing::Test
{
protected:
    // Runs before a test body creates its window, so the null output is in place by the time an
    // engine can ask for one.
    void SetUp() override { nowplayingtest::ensureNullAudio(); }

    // Looked up anew on each call and dereferenced unchecked: usable only once the window exists,
    // and no longer after the program's end, when PlayCenter() is null.
    TMdrSimplePlaylistManager &engine() const { return *window->PlayCenter()->Playlist(); }

    ShellHome home;
    std::unique_ptr<TfmZa3DerIrav> window;
};

} // namespace

// Checks the wiring right after construction, then lets the real start-up timer fire. This is the
// one test here that waits for the timer instead of calling RunStartup itself.
TEST_F(PlayCenterHost, HostsThePlayCentreAndLoadsTheListAtStart)
{
    writeEarlierList({nowplayingtest::sharedSong(QStringLiteral("one.mp3"), 3.0),
                      nowplayingtest::sharedSong(QStringLiteral("two.mp3"), 3.0)},
                     1);
    // Set before the window exists, since the start-up that acts on it runs from a timer. The wait
    // for Playing() below depends on it: the test never presses Play.
    MediaSettings->PlaySetting->PlayAfterStartup = true;
    window = std::make_unique<TfmZa3DerIrav>(QStringList{QStringLiteral("kavo")});
    TfmPlayCenter *center = window->PlayCenter();
    ASSERT_NE(center, nullptr);
    EXPECT_EQ(window->ModuleForm(1), center);
    EXPECT_EQ(center->objectName(), QStringLiteral("fmPlayCenter"));
    EXPECT_EQ(center->MainWindowHandle, window->MessageWindow().handle());
    EXPECT_EQ(center->DownloadSpeedMsg, TfmZa3DerIrav::NotifyDownloadSpeedMessage());
    EXPECT_EQ(center->FinishedDownloads, &window->DownloadCenter()->LocalDownloads());
    // Panel buttons and play centre share the very same action objects, so a click on the panel
    // takes the play centre's own path.
    EXPECT_EQ(window->btnPlay->Action(), center->actPlay);
    EXPECT_EQ(window->btnPause->Action(), center->actPause);
    EXPECT_EQ(window->btnPrev->Action(), center->actPrev);
    EXPECT_EQ(window->btnNext->Action(), center->actNext);
    EXPECT_EQ(window->btnPlayOrder->menu(), center->pmPlayMode);
    // The saved file already holds two entries, so 0 here shows that construction alone does not
    // load it.
    EXPECT_EQ(engine().EntryCount(), 0) << "the list waits for the start-up timer";

    // The start-up timer loads the list with its playing entry and plays it.
    ASSERT_TRUE(waitFor([&] { return !window->tmStartup->isActive() && engine().Playing(); }));
    // Both saved entries are back, the tree has a row for each, and the saved index 1 is playing
    // rather than the first entry.
    EXPECT_EQ(engine().EntryCount(), 2);
    EXPECT_EQ(center->PlaylistModel()->rowCount(), 2);
    EXPECT_EQ(engine().GetPlayingIndex(), 1);
    EXPECT_EQ(window->CurrentModule(), 1) << "no chart list: the start shows the list";
    engine().StopPlaying();
}

// Drives the engine only through the panel's widgets and reads the outcome from the engine, the
// buttons' visibility and the ini file.
TEST_F(PlayCenterHost, PlayButtonsAndPlayModeMenuDriveTheEngine)
{
    // Start-up must leave the engine idle, so that the first click on Play is what begins playback
    // and the choice of entry 0 can be checked.
    MediaSettings->PlaySetting->PlayAfterStartup = false;
    window = std::make_unique<TfmZa3DerIrav>(QStringList{QStringLiteral("kavo")});
    window->RunStartup();
    for (const char *name : {"first.mp3", "second.mp3"}) {
        TMdrSimplePlaylistItem *entry = engine().Items()->AddNew();
        entry->FileName = nowplayingtest::sharedSong(QLatin1String(name), 3.0);
        entry->Title = QLatin1String(name);
    }
    // The entries went straight into the engine's collection, so the tree is rebuilt by hand
    // before the buttons are used.
    window->PlayCenter()->ForceRefreshPlaylistTree();
    ASSERT_TRUE(window->btnPlay->isEnabled());

    // Play starts the first entry; the panel then offers Pause.
    QTest::mouseClick(window->btnPlay, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return engine().Playing(); }));
    EXPECT_EQ(engine().GetPlayingIndex(), 0);
    EXPECT_TRUE(window->btnPlay->isHidden());
    EXPECT_FALSE(window->btnPause->isHidden());

    // Play and Pause take each other's place: one is hidden while the other shows. Pausing and
    // resuming are checked straight after the click, without a wait, so both must take effect
    // within it.
    QTest::mouseClick(window->btnPause, Qt::LeftButton);
    EXPECT_TRUE(engine().Paused());
    EXPECT_FALSE(window->btnPlay->isHidden());
    QTest::mouseClick(window->btnPlay, Qt::LeftButton);
    EXPECT_FALSE(engine().Paused());

    // Sets the mode in the engine directly so that Next and Prev run under a known one: with two
    // entries, Next goes from 0 to 1 and Prev back from 1 to 0.
    engine().PlayMode = ppmAllRepeat;
    QTest::mouseClick(window->btnNext, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return engine().GetPlayingIndex() == 1 && engine().Playing(); }));
    QTest::mouseClick(window->btnPrev, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return engine().GetPlayingIndex() == 0 && engine().Playing(); }));

    // The play-order menu sets the engine's mode, stores it and names it.
    for (const TMdrPlaylistPlayMode mode : {ppmShuffle, ppmSingleOnce}) {
        // Each menu item carries its mode as an integer in its data, so the lookup does not depend
        // on captions or positions. It stays null if no item carries the mode, which the assertion
        // catches before the trigger.
        QAction *item = nullptr;
        for (QAction *action : window->btnPlayOrder->menu()->actions())
            if (action->data().toInt() == int(mode))
                item = action;
        ASSERT_NE(item, nullptr);
        item->trigger();
        EXPECT_EQ(engine().PlayMode, mode);
        EXPECT_EQ(MediaSettings->PlaySetting->PlaylistPlayMode, mode);
        EXPECT_EQ(window->btnPlayOrder->text(), window->PlayCenter()->PlayModeCaption(mode) + QStringLiteral(" >> "));
        // A fresh reader inside the loop takes the value from the ini file itself, so the choice
        // has to be written at once and not only when the program ends.
        TUltraRegIniFile ini;
        ini.SetPath(AppPath + AppIniName);
        EXPECT_EQ(ini.ReadIntegerFrom(QStringLiteral("Play"), QStringLiteral("PlaylistPlayMode"), -1), int(mode));
    }
    engine().StopPlaying();
}

// Quits while a song is still playing, then reads the list back with a separate manager to see
// what reached the disk.
TEST_F(PlayCenterHost, ExitToSystemStopsPlaybackAndSavesTheList)
{
    MediaSettings->PlaySetting->PlayAfterStartup = false;
    window = std::make_unique<TfmZa3DerIrav>(QStringList{QStringLiteral("kavo")});
    window->RunStartup();
    TMdrSimplePlaylistItem *entry = engine().Items()->AddNew();
    entry->FileName = nowplayingtest::sharedSong(QStringLiteral("kept.mp3"), 3.0);
    entry->Title = QStringLiteral("Kept");
    window->PlayCenter()->PlayIndex(0);
    ASSERT_TRUE(waitFor([&] { return engine().Playing(); }));

    // From here on engine() must not be called: the play centre it dereferences is gone, as the
    // next line checks.
    shell_test::quitWithoutQuestion(*window);
    EXPECT_FALSE(window->PlayCenter()) << "stopped and freed at the end";

    // Shares nothing with the window but the saved file. Title and playing index both have to
    // survive, the index being the 0 that was playing at the end.
    TMdrSimplePlaylistManager reloaded;
    ASSERT_TRUE(reloaded.LoadPlaylist());
    ASSERT_EQ(reloaded.EntryCount(), 1);
    EXPECT_EQ(reloaded.GetPlayItem(0)->Title, QStringLiteral("Kept"));
    EXPECT_EQ(reloaded.GetPlayingIndex(), 0);
}

// Runs the start-up by hand with a search on the command line and records the list's size whenever
// all downloads are started.
TEST_F(PlayCenterHost, StartUpStartsAllDownloadsOnceTheCommandLineRan)
{
    MediaSettings->PlaySetting->PlayAfterStartup = false;
    MediaSettings->DownloadSetting->DownloadFirst = false;
    MediaSettings->DownloadSetting->SelectTargetBeforeDownload = false;
    // The start-up sequence parses the program's command line again: it is
    // given back only at the end.
    struct OwnCommandLine
    {
        // Captured when the object is constructed, which must come before the ParseText below
        // replaces the text. The destructor puts it back even when an ASSERT returns early, so
        // later tests see the original command line.
        const QString text = GlobalCommandLine().JoinText();
        ~OwnCommandLine() { GlobalCommandLine().ParseText(text); }
    } own;
    GlobalCommandLine().ParseText(QStringLiteral("-SearchKey@@@@road@@@@song"));
    window = std::make_unique<TfmZa3DerIrav>(QStringList{QStringLiteral("kavo")});
    // Leaves the RunStartup call below as the only start-up; the timer firing as well would run
    // the sequence twice and add to the recorded lists.
    window->tmStartup->stop();
    // The entries the list holds when all downloads start, and whether the
    // command line's delayed start was still waiting then: one that waits
    // may fire inside a wait of the start (a slow start takes longer than
    // its delay) and start them all a second time.
    QList<int> entriesAtStart;
    QList<bool> delayedStartWaiting;
    QTimer *delayed = window->Commands().tmDelayStartDownload;
    // The lambda holds references to locals of this test, while the action lives as long as the
    // window, a fixture member that outlasts them.
    QObject::connect(window->PlayCenter()->actStartAllDownload, &QAction::triggered, [&] {
        entriesAtStart << engine().EntryCount();
        delayedStartWaiting << delayed->isActive();
    });
    window->RunStartup();
    EXPECT_FALSE(delayed->isActive());
    delayed->stop();
    // One element means a single start, and its value 1 means the searched song was already
    // listed. A start before the command line ran would give {0}, a repeated one {1, 1}.
    EXPECT_EQ(entriesAtStart, QList<int>{1});
    EXPECT_EQ(delayedStartWaiting, QList<bool>{false});
    ASSERT_EQ(engine().EntryCount(), 1);
    EXPECT_EQ(engine().GetPlayItem(0)->Keyword(), QStringLiteral("road song"));
    // Destroys the window while the locals used by the connected lambda still exist and before the
    // command line is given back.
    window.reset();
}

// Uses a plain song at index 0 and one with search links at index 1, to tell commands for the
// playing song from those for any other row.
TEST_F(PlayCenterHost, SendRingAndThePlayPanelMenuRunThePlayingSongsCommands)
{
    MediaSettings->PlaySetting->PlayAfterStartup = false;
    window = std::make_unique<TfmZa3DerIrav>(QStringList{QStringLiteral("kavo")});
    window->RunStartup();
    TfmPlayCenter *center = window->PlayCenter();
    // Thirty seconds instead of the usual three, so the song does not run out while the menu is
    // being checked.
    const QString song = nowplayingtest::sharedSong(QStringLiteral("panel.mp3"), 30.0);
    TMdrSimplePlaylistItem *first = engine().Items()->AddNew();
    first->FileName = song;
    first->Title = QStringLiteral("First Song");
    TMdrSimplePlaylistItem *linked = engine().AddKeyword(QStringLiteral("linked keyword"));
    TMdrSongSearchSongLinksGroupItem group;
    nowplayingtest::addResults(group, {QStringLiteral("One"), QStringLiteral("Two")}, QStringLiteral("linked"));
    ASSERT_TRUE(engine().AddSongLinksToEngines(linked, &group));
    // Link 0 is "One", the entry expected in bold in the links menu. Type and file name then turn
    // the keyword entry into a local song that plays from disk while keeping its two links.
    linked->SongLinkIndex = 0;
    linked->ItemType = spitLocalFile;
    linked->FileName = song;
    linked->Title = QStringLiteral("Linked Song");
    center->ForceRefreshPlaylistTree();

    // Declared ahead of the handlers that append to it, so it is destroyed after them.
    QStringList fired;
    testsupport::ScopedHandler ring(
        center->OnSetSongRing, [&](TfmPlayCenter *sender) { fired << QStringLiteral("ring ") + sender->EventText1; });
    testsupport::ScopedHandler send(
        center->OnSendSong, [&](TfmPlayCenter *sender) { fired << QStringLiteral("send ") + sender->EventText1; });
    testsupport::ScopedHandler lyric(
        center->OnSearchLyric, [&](TfmPlayCenter *sender) { fired << QStringLiteral("lyric ") + sender->EventText1; });
    ASSERT_TRUE(window->btnSendSong->isEnabled());
    ASSERT_TRUE(window->btnPlayRing->isEnabled());
    QTest::mouseClick(window->btnSendSong, Qt::LeftButton);
    QTest::mouseClick(window->btnPlayRing, Qt::LeftButton);
    // The buttons are enabled even with nothing playing; the clicks must simply raise no event.
    EXPECT_TRUE(fired.isEmpty()) << "nothing plays";

    center->PlayIndex(1);
    ASSERT_TRUE(waitFor([&] { return engine().Playing() && engine().PlayingItem() == linked; }));
    QTest::mouseClick(window->btnSendSong, Qt::LeftButton);
    QTest::mouseClick(window->btnPlayRing, Qt::LeftButton);
    EXPECT_EQ(fired, (QStringList{"send Linked Song", "ring Linked Song"}));

    // The menu of the title, time and seek bar, its links filled on opening.
    QMenu *menu = window->pmPlayPanel;
    for (QWidget *target : {static_cast<QWidget *>(window->lbSongTitle), static_cast<QWidget *>(window->lbSongTime),
                            static_cast<QWidget *>(window->tbSongPos)})
        EXPECT_EQ(target->contextMenuPolicy(), Qt::CustomContextMenu);
    // An item that opens a submenu is listed under the submenu's object name, the others under
    // their own.
    QStringList names;
    for (QAction *item : menu->actions())
        names << (item->menu() ? item->menu()->objectName() : item->objectName());
    EXPECT_EQ(names, (QStringList{"miSearchPlayNowLyric", "miPlayNowRing", "miPlayNextLink", "miReCacheSong",
                                  "miDeletePlayNowSong"}));
    // The menu is never really opened, so the signal that fills its links is emitted by hand, here
    // and again after the deletion.
    emit menu->aboutToShow();
    QMenu *links = window->miPlayPanelNextLink;
    EXPECT_TRUE(links->menuAction()->isVisible());
    ASSERT_EQ(links->actions().size(), 2);
    EXPECT_EQ(links->title(), QStringLiteral("ReDownload"));
    EXPECT_TRUE(links->actions()[0]->text().contains(QStringLiteral("One")));
    EXPECT_TRUE(links->actions()[0]->font().bold()) << "the chosen link";
    EXPECT_TRUE(links->actions()[1]->text().contains(QStringLiteral("Two")));

    fired.clear();
    menu->findChild<QAction *>(QStringLiteral("miSearchPlayNowLyric"))->trigger();
    menu->findChild<QAction *>(QStringLiteral("miPlayNowRing"))->trigger();
    // The lyric search passes on the entry's keyword, while the ring uses its title.
    EXPECT_EQ(fired, (QStringList{"lyric linked keyword", "ring Linked Song"}));

    // Deleting playing row 1 leaves only row 0, and playback has to move on to it without another
    // click.
    menu->findChild<QAction *>(QStringLiteral("miDeletePlayNowSong"))->trigger();
    ASSERT_EQ(engine().EntryCount(), 1);
    EXPECT_EQ(engine().GetPlayItem(0), first);
    ASSERT_TRUE(waitFor([&] { return engine().Playing() && engine().PlayingItem() == first; }))
        << "the first song takes the deleted last row's turn";
    emit menu->aboutToShow();
    EXPECT_FALSE(links->menuAction()->isVisible()) << "a song without links";
    engine().StopPlaying();
}

// Follows one delete command through the engine's list, the file on disk, the download centre's
// record and the saved playlist.
TEST_F(PlayCenterHost, DeletePhysicalSendsTheFileToTheTrashAndTheDownloadCentreForgetsIt)
{
    MediaSettings->PlaySetting->PlayAfterStartup = false;
    window = std::make_unique<TfmZa3DerIrav>(QStringList{QStringLiteral("kavo")});
    window->RunStartup();
    TfmPlayCenter *center = window->PlayCenter();
    const QString music = home.folder(QStringLiteral("music"));
    // Made in this test's own folder, not taken from sharedSong, because the file is about to
    // leave its place.
    const QString file = nowplayingtest::makeSong(music, QStringLiteral("Gone Song.mp3"), 1.0);
    ASSERT_FALSE(file.isEmpty());
    TMdrLocalDownloadManager &finished = window->DownloadCenter()->LocalDownloads();
    TMdrLocalDownCompleteItem *record = finished.NewCompleteItem();
    record->Task().SetTargetPath(file);
    record->Task().Title = QStringLiteral("Gone Song");
    finished.FinishedCatalog()->AddItem(record);
    // Confirms the record can be found beforehand; otherwise the -1 expected after the delete
    // would prove nothing.
    ASSERT_GE(finished.IndexOfCompletedFile(file), 0);
    for (const QString &title : {QStringLiteral("Gone Song"), QStringLiteral("Kept Song")}) {
        TMdrSimplePlaylistItem *entry = engine().Items()->AddNew();
        entry->ItemType = spitLocalFile;
        entry->FileName = title == QStringLiteral("Gone Song")
                              ? file
                              : nowplayingtest::sharedSong(QStringLiteral("kept-host.mp3"), 1.0);
        entry->Title = title;
    }
    center->ForceRefreshPlaylistTree();
    center->ShowEntryRow(engine().GetPlayItem(0), false);
    // Answers the confirmation with yes, so the action runs to its end without a dialog.
    center->OnConfirm = [](const QString &) { return true; };
    center->actDeleteSongFile->trigger();

    ASSERT_EQ(engine().EntryCount(), 1);
    EXPECT_EQ(engine().GetPlayItem(0)->Title, QStringLiteral("Kept Song"));
    EXPECT_FALSE(QFileInfo::exists(file));
    // The trash lies in the test home's data folder, with the file under its own name in
    // Trash/files, as the freedesktop layout has it.
    EXPECT_TRUE(QFileInfo::exists(home.folder(QStringLiteral("data")) + QStringLiteral("/Trash/files/Gone Song.mp3")));
    EXPECT_EQ(finished.IndexOfCompletedFile(file), -1) << "its record is gone";
    // A second play centre reads the list from disk while the first is still open, so the delete
    // itself must have saved it.
    auto reloaded = std::make_unique<TfmPlayCenter>();
    reloaded->LoadPlaylist();
    ASSERT_EQ(reloaded->Playlist()->EntryCount(), 1) << "the list was saved";
    EXPECT_EQ(reloaded->Playlist()->GetPlayItem(0)->Title, QStringLiteral("Kept Song"));
}
