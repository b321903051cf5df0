// A set file handed to kavo (on its command line or by another start)
// shown in the set window and, on "Download", saved into the download
// folder with its songs queued in the now-playing list.
#include "MainWindowFixture.h"

#include "FileDialogs.h"
#include "artistsets/MelvaneItems.h"
#include "artistsets/MelvaneManager.h"
#include "artistsets/widgets/MelvaneWnd.h"
#include "foundation/AppPaths.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraCommandLine.h"
#include "nowplaying/NowPlayingFixtures.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "shell/CommandDispatcher.h"
#include "shell/DownMain.h"
#include "shell/ImportCommands.h"
#include "shell/ShellCommands.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Drives the import of a set file through a real main window. Each test writes a set with
// writeSet, arms an answer for the window that will open, then starts the import and checks the
// queue, the download folder or the settings. The answer has to be armed first, because a direct
// import returns only once the set window has been answered.
class ArtistSetImport : public shell_test::MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // The trailing slash lets the tests append relative names such as "Walker
        // Hills/Hills.melv" directly.
        downloads = home.folder(QStringLiteral("Downloads")) + u'/';
        MediaSettings->DownloadSetting->SetDownloadTargetFolder(downloads);
    }

    // Two albums of one artist: "Hills" with two songs, "Rivers" with one
    // song that has no keyword of its own.
    QString writeSet(const QImage &playPanelPicture = QImage())
    {
        TMdrMelvaneModule set;
        set.ModuleName = QStringLiteral("Walker");
        // A null picture, the default, gives a set without a play panel background.
        set.PlayPanelBkgndPicture = playPanelPicture;
        // Left and right differ, so swapped margins would show when the settings are read back.
        set.PPBkgndFixLeft = 31;
        set.PPBkgndFixRight = 97;
        set.ArtistName = QStringLiteral("Walker");
        TMdrMelvaneAlbumDataItem *hills = set.NewAlbum();
        hills->AlbumTitle = QStringLiteral("Hills");
        hills->SongItems()->NewSong()->Keyword = QStringLiteral("hill song");
        hills->SongItems()->NewSong()->Keyword = QStringLiteral("high hill song");
        TMdrMelvaneAlbumDataItem *rivers = set.NewAlbum();
        rivers->AlbumTitle = QStringLiteral("Rivers");
        TMdrMelvaneSongDataItem *river = rivers->SongItems()->NewSong();
        // With no keyword set, the queue entry is named from song and artist, here "river walker".
        river->SongName = QStringLiteral("river");
        river->ArtistName = QStringLiteral("walker");
        const QString path = home.folder(QStringLiteral("sets")) + QStringLiteral("/Album.melv");
        // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE(set.SaveToFile(path));
        return path;
    }

    // Presses button of the set window once it shows; counts the windows.
    void answerWith(const char *button)
    {
        // The lambda keeps only the pointer to the button name, so the name must outlive the wait;
        // the string literals passed by the tests do.
        answerModal([this, button](QWidget *shownWidget) {
            auto *form = qobject_cast<TfmMelvane *>(shownWidget);
            // Other windows are passed over: false leaves the handler waiting, true ends it.
            if (!form)
                return false;
            ++shown;
            // The button is looked up by object name, so the argument must name a push button of
            // the set window exactly.
            form->findChild<QPushButton *>(QString::fromLatin1(button))->click();
            return true;
        });
    }

    QString downloads;
    // Counts set windows answered through answerWith or by a test's own handler; message boxes and
    // file dialogs don't add to it.
    int shown = 0;
};

} // namespace

TEST_F(ArtistSetImport, DownloadQueuesTheSongsWithTheirAlbumsSubFolders)
{
    const QString path = writeSet();
    answerWith("btnOk");
    // As a second start hands it over: run after the message being handled.
    window->Commands().Dispatcher().HandleForwardedArgument(path);
    // The hand-over returns before the import has run, so the queue is polled. Three entries are
    // the two songs of "Hills" and the one of "Rivers".
    ASSERT_TRUE(nowplayingtest::waitFor([&] { return engine().EntryCount() == 3; }, 30000));
    EXPECT_EQ(shown, 1);

    // Each entry reads song@sub-folder. Sorting puts "high" before "hill", although the set lists
    // "hill song" first.
    EXPECT_EQ(sortedEntries(),
              QStringList({QStringLiteral("high hill song@Walker Hills"), QStringLiteral("hill song@Walker Hills"),
                           QStringLiteral("river walker@Walker Rivers")}));
    // The albums lie in the download folder, each in its sub-folder.
    EXPECT_TRUE(QFileInfo::exists(downloads + QStringLiteral("Walker Hills/Hills.melv")));
    EXPECT_TRUE(QFileInfo::exists(downloads + QStringLiteral("Walker Hills/Hills.ini")));
    EXPECT_TRUE(QFileInfo::exists(downloads + QStringLiteral("Walker Rivers/Rivers.melv")));
    // The download centre shows its catalogue: the albums join the loader's
    // list of sets.
    TMyMelvaneManager *manager = window->MelvaneManager();
    ASSERT_NE(manager, nullptr);
    QStringList added;
    for (int i = 0; i < manager->AlbumItems()->Count(); ++i) {
        const TMdrActiveMelvaneAlbumItem *set = manager->AlbumItems()->GetItem(i);
        // Sets the import added are recognised by their empty FileName. Each holds one album of
        // the file, so the first album's title identifies it.
        if (set->FileName.isEmpty())
            added << set->VaneModule()->Items()->GetMelvaneItem(0)->FirstAlbum()->AlbumTitle;
    }
    // Sorted so that the check doesn't depend on the order in which the albums joined the list.
    added.sort();
    EXPECT_EQ(added, QStringList({QStringLiteral("Hills"), QStringLiteral("Rivers")}));
    // Queued songs may still be searching, so the searches are ended before the fixture is torn
    // down.
    engine().StopSearches();
}

TEST_F(ArtistSetImport, ADownloadedSetsPictureBecomesThePlayPanelBackground)
{
    // One plain colour, so that any pixel can stand for the whole picture after it has been saved
    // as a JPEG.
    QImage picture(64, 24, QImage::Format_RGB32);
    picture.fill(qRgb(20, 160, 90));
    const QString path = writeSet(picture);
    // Has to be on before the import, which is when the picture is taken over.
    MediaSettings->DownloadSetting->AutoUsePlayPlayPanelBkgndOfMelvane = true;
    answerWith("btnOk");
    // Called directly, the import reports the outcome itself: true after "Download", false after
    // "Cancel".
    EXPECT_TRUE(window->Imports().ImportMelvaneFile(path));
    EXPECT_EQ(shown, 1);

    const QString file = AppPath + QStringLiteral("MelvaneBkgnd/Walker.jpg");
    QImage saved;
    ASSERT_TRUE(saved.load(file));
    EXPECT_EQ(saved.size(), picture.size());
    // JPEG is lossy, so the colour is compared with a margin of 12: green may lie from 148 to 172,
    // red from 8 to 32.
    const QRgb middle = saved.pixel(32, 12);
    EXPECT_NEAR(qGreen(middle), 160, 12);
    EXPECT_NEAR(qRed(middle), 20, 12);

    // A second settings object loads the same options file, which proves that the values were
    // written to disk and not just changed in memory.
    TMdrMediaSettings reread;
    reread.SetOptionsFileName(MediaSettings->OptionsFileName());
    reread.LoadAll();
    EXPECT_EQ(reread.BackgroundSetting->PlayPanel_BkgndPicFileName, file);
    // 31 and 97 are the margins writeSet stored in the set.
    EXPECT_EQ(reread.BackgroundSetting->PlayPanel_FixAreaLeft, 31);
    EXPECT_EQ(reread.BackgroundSetting->PlayPanel_FixAreaRight, 97);
    engine().StopSearches();
}

TEST_F(ArtistSetImport, CancelMissingAndHostileFilesQueueNothing)
{
    const QString path = writeSet();
    answerWith("btnCancel");
    EXPECT_FALSE(window->Imports().ImportMelvaneFile(path));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(engine().EntryCount(), 0);
    // No album sub-folder may be left behind either, so folders are listed along with files.
    EXPECT_TRUE(QDir(downloads).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

    EXPECT_FALSE(
        window->Imports().ImportMelvaneFile(home.folder(QStringLiteral("sets")) + QStringLiteral("/missing.melv")));
    const QString hostile = home.folder(QStringLiteral("sets")) + QStringLiteral("/hostile.melv");
    const QByteArray bytes = testing_support::readFile(path);
    // The first half of a valid set: it begins like a real one but ends too early.
    ASSERT_TRUE(testing_support::writeFile(hostile, bytes.left(bytes.size() / 2)));
    bool told = false;
    answerModal([&](QWidget *shownWidget) {
        auto *box = qobject_cast<QMessageBox *>(shownWidget);
        if (box)
            box->accept();
        // Assigns and returns in one step: told turns true, and the handler ends, only when the
        // window is a message box.
        return told = box != nullptr;
    });
    EXPECT_FALSE(window->Imports().ImportMelvaneFile(hostile));
    EXPECT_TRUE(told);
    // Still 1 from the cancelled import above, so neither the missing nor the cut file opened a
    // set window.
    EXPECT_EQ(shown, 1) << "no window for a file that could not be read";
    EXPECT_EQ(engine().EntryCount(), 0);
    EXPECT_EQ(engine().DownloadMode, TMdrPlaylistDownloadMode::pdmNone);
}

TEST_F(ArtistSetImport, AShownPresetIsRetiredOverAnOlderReadySet)
{
    const QString preset = home.path(QStringLiteral("Preset.melv"));
    const QString ready = home.path(QStringLiteral("ReadyMelvane.melv"));
    ASSERT_TRUE(QFile::copy(writeSet(), preset));
    // Read before the import, because the preset is gone afterwards and its bytes are needed for
    // the comparison.
    const QByteArray presetBytes = testing_support::readFile(preset);
    // Content that differs from the preset, so that a ready file left in place would be noticed.
    ASSERT_TRUE(testing_support::writeFile(ready, "older"));

    // A missing file shows nothing and leaves the preset alone.
    EXPECT_FALSE(window->Imports().ImportMelvaneFile(home.path(QStringLiteral("missing.melv"))));
    EXPECT_TRUE(QFileInfo::exists(preset));

    // Cancelling is enough: the preset is retired because it was shown, not because it was
    // downloaded.
    answerWith("btnCancel");
    EXPECT_FALSE(window->Imports().ImportMelvaneFile(preset));
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(QFileInfo::exists(preset));
    // The preset's bytes now stand under the ready name in place of "older", so an existing target
    // doesn't stop the move.
    EXPECT_EQ(testing_support::readFile(ready), presetBytes);
    EXPECT_EQ(engine().EntryCount(), 0);
}

TEST_F(ArtistSetImport, ASetArrivingWhileOneIsShownOpensAfterIt)
{
    const QString first = writeSet();
    const QString second = home.folder(QStringLiteral("later")) + QStringLiteral("/Later.melv");
    ASSERT_TRUE(QFile::copy(first, second));
    QStringList events;
    // One handler serves both windows: it cancels the first, stays armed by returning false, and
    // accepts the second.
    answerModal([&](QWidget *shownWidget) {
        auto *form = qobject_cast<TfmMelvane *>(shownWidget);
        // While the handler stays armed it can be offered the same window again, so each form is
        // marked and answered once.
        if (!form || form->property("answered").toBool())
            return false;
        // Marked before the nested import below, so that a call made during it passes this form
        // over.
        form->setProperty("answered", true);
        ++shown;
        if (shown == 1) {
            // Asked for while the first set is on screen: it waits.
            const bool now = window->Imports().ImportMelvaneFile(second);
            events << QStringLiteral("second asked: %1").arg(now ? "now" : "later");
            events << QStringLiteral("waiting %1").arg(window->Imports().Waiting());
            form->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
            return false;
        }
        events << QStringLiteral("second shown");
        form->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
        return true;
    });
    // False is the answer for the first set, which was cancelled; the second one is still waiting
    // at this point.
    EXPECT_FALSE(window->Imports().ImportMelvaneFile(first));
    events << QStringLiteral("first ended");
    // The second set opens while this wait runs events. All three entries come from it, as the
    // first queued nothing.
    ASSERT_TRUE(nowplayingtest::waitFor([&] { return engine().EntryCount() == 3; }, 30000));
    // "first ended" before "second shown" proves that the waiting set doesn't open inside the
    // first import call.
    EXPECT_EQ(events, QStringList({QStringLiteral("second asked: later"), QStringLiteral("waiting 1"),
                                   QStringLiteral("first ended"), QStringLiteral("second shown")}));
    EXPECT_EQ(shown, 2);
    EXPECT_FALSE(window->Imports().Busy());
    engine().StopSearches();
}

TEST_F(ArtistSetImport, ThePlayCentresAddSetFileCommandImportsTheChosenFile)
{
    const QString path = writeSet();
    // Called for its effect alone, before the play centre is used; the damaged set test keeps the
    // same order.
    window->Imports();
    TfmPlayCenter *center = window->PlayCenter();
    ASSERT_NE(center, nullptr);
    for (QAction *action :
         {center->actImportZhangMenUrl, center->actAddMelvane, center->actGotoZhangMen, center->actShowZhangMenHelp})
        EXPECT_TRUE(action->isEnabled()) << action->objectName().toStdString();
    EXPECT_EQ(center->actAddMelvane->text(), QStringLiteral("Add Melvane File"));
    EXPECT_EQ(center->actImportZhangMenUrl->text(), QStringLiteral("Add Melvane Url"));
    QMenu *downloading = center->pmPlaylist->findChild<QMenu *>(QStringLiteral("miDownload"));
    ASSERT_NE(downloading, nullptr);
    // The menu must hold the very same action objects, not entries with equal texts.
    EXPECT_TRUE(downloading->actions().contains(center->actAddMelvane));
    EXPECT_TRUE(downloading->actions().contains(center->actImportZhangMenUrl));
    // No portal is built in: its pages open nothing.
    EXPECT_TRUE(center->PortalHomeUrl().isEmpty());

    bool chosen = false;
    answerModal([&](QWidget *shownWidget) {
        auto *dialog = qobject_cast<QFileDialog *>(shownWidget);
        if (!dialog)
            return false;
        chosen = true;
        testsupport::chooseInFileDialog(dialog, path);
        // The set window follows the file dialog, so its answer is armed from here while this
        // handler ends with true.
        answerWith("btnOk");
        return true;
    });
    // Returns after both windows have been answered, so chosen and shown can be checked at once.
    center->actAddMelvane->trigger();
    EXPECT_TRUE(chosen);
    EXPECT_EQ(shown, 1);
    ASSERT_TRUE(nowplayingtest::waitFor([&] { return engine().EntryCount() == 3; }, 30000));
    EXPECT_TRUE(QFileInfo::exists(downloads + QStringLiteral("Walker Hills/Hills.melv")));
    engine().StopSearches();
}

// A set file that cannot be read, from each way in (the command line at
// start, "Add Melvane File", another start): the user is told which file
// and what is wrong with it, no set window shows, and nothing is written.
TEST_F(ArtistSetImport, ADamagedSetIsToldToTheUserFromEachWayIn)
{
    // Taken once as bytes; the broken files are written to another folder, away from the good one.
    const QByteArray whole = testing_support::readFile(writeSet());
    const struct
    {
        const char *what;
        QByteArray bytes;
    } files[] = {
        {"a set cut in half", whole.left(whole.size() / 2)},
        {"no set at all", QByteArray("not an artist set, just text\n")},
    };
    enum Way { CommandLine, AddSetFile, SecondStart };
    for (const auto &file : files) {
        for (const Way way : {CommandLine, AddSetFile, SecondStart}) {
            // Names the failing round out of six; way 0 is the command line, 1 the menu command, 2
            // another start.
            SCOPED_TRACE(QStringLiteral("%1, way %2").arg(QLatin1String(file.what)).arg(int(way)).toStdString());
            // The space in the name checks that the path stays in one piece, also on the command
            // line, where it is passed without quotes.
            const QString path = home.folder(QStringLiteral("damaged")) + QStringLiteral("/Broken Set.melv");
            // Written anew each round, so that every way in starts from the same bytes.
            ASSERT_TRUE(testing_support::writeFile(path, file.bytes));
            QStringList told;
            int windows = 0;
            answerModal([&](QWidget *shownWidget) {
                if (auto *dialog = qobject_cast<QFileDialog *>(shownWidget)) {
                    testsupport::chooseInFileDialog(dialog, path);
                    // Choosing the file is only the first step; the handler has to stay armed for
                    // the message box that follows.
                    return false;
                }
                if (qobject_cast<TfmMelvane *>(shownWidget)) {
                    ++windows;
                    // A set window is not expected, but it is closed so that the test fails on the
                    // count below instead of hanging.
                    static_cast<QDialog *>(shownWidget)->reject();
                    return false;
                }
                auto *box = qobject_cast<QMessageBox *>(shownWidget);
                if (!box)
                    return false;
                told << box->text();
                box->accept();
                return true;
            });
            if (way == CommandLine) {
                // The arguments must be in place before the window is restarted and told to run
                // them.
                GlobalCommandLine().ParseText(path);
                restartWindow();
                window->Commands().RunCommandLine();
            } else if (way == AddSetFile) {
                window->Imports();
                window->PlayCenter()->actAddMelvane->trigger();
            } else {
                window->Commands().Dispatcher().HandleForwardedArgument(path);
            }
            // A forwarded file is handled later, so the message is waited for in the same way for
            // all three.
            ASSERT_TRUE(nowplayingtest::waitFor([&] { return !told.isEmpty(); }, 30000));
            // Whatever was posted has run by now, and shown nothing more.
            nowplayingtest::waitFor([] { return false; }, 300);
            // Exactly one message; the checks below index told[0] and need it to exist.
            ASSERT_EQ(told.size(), 1);
            EXPECT_TRUE(told[0].contains(QDir::toNativeSeparators(path))) << told[0].toStdString();
            EXPECT_TRUE(told[0].contains(QStringLiteral("damaged or is no artist set"))) << told[0].toStdString();
            EXPECT_EQ(windows, 0);
            EXPECT_EQ(engine().EntryCount(), 0);
            EXPECT_TRUE(QDir(downloads).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
            // The user's file is left as it was, damaged or not.
            EXPECT_EQ(testing_support::readFile(path), file.bytes);
        }
    }
}
