// The play centre's "Scan Computer" in kavo's main window: what the scan
// finds reaches the real now-playing list and the download centre's
// finished list.
#include "MainWindowFixture.h"

#include "library/FileScanner.h"
#include "libraryui/ScanComputerWnd.h"
#include "media/MediaFixtures.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "shell/DownMain.h"
#include "shell/DownloadCenterWnd.h"
#include "support/EventLoopSteps.h"
#include "support/QtApp.h"
#include "web/LocalDownloadManager.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>

namespace {

using shell_test::MainWindowFixture;

class ScanComputerHostTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        // The likely folders include the home folder: the test's own.
        home.setUserFolders();
        MainWindowFixture::SetUp();
        const QString tone = home.folder("tones") + "/long.mp3";
        if (!fixtures::encodeTone(tone, 50, 22050, 1, {"-c:a", "libmp3lame", "-b:a", "32k"}))
            GTEST_SKIP() << "ffmpeg missing";
        for (const QString &file : {kept(), gone(), other()})
            ASSERT_TRUE(QFile::copy(tone, file));
        ASSERT_NE(window->PlayCenter(), nullptr);
        TUltraScanFrame *frame = window->ScanComputerWindow()->ScanFrame();
        frame->Volumes.MountInfo = QString("1 0 8:1 / %1 rw - ext4 /dev/x1 rw\n").arg(home.folder("disk"));
        frame->Volumes.SysPath = home.folder("nosys");
    }

    // A found song in the home's music folder, two on the disk.
    QString kept() const { return home.folder("user/Music") + "/kept.mp3"; }
    QString gone() const { return home.folder("disk/songs") + "/gone.mp3"; }
    QString other() const { return home.folder("disk/songs") + "/other.mp3"; }

    // Opens the window through the play centre, scans to the end, and runs
    // finish on it.
    void scanThen(const std::function<void(TfmScanComputer *)> &finish)
    {
        bool answered = false;
        answerModal([&](QWidget *modal) {
            auto *scan = qobject_cast<TfmScanComputer *>(modal);
            if (!scan)
                return false;
            answered = true;
            scan->btnStartScan->click();
            EXPECT_TRUE(testsupport::processEventsUntil([scan] { return !scan->ScanThreadRunning(); }, 120000));
            scan->btnStopScan->click();
            finish(scan);
            return true;
        });
        window->PlayCenter()->actScanComputer->trigger();
        EXPECT_TRUE(answered);
        handedOver();
    }

    // Until the hand-over that runs has ended.
    void handedOver() const
    {
        TfmScanComputer *scan = window->ScanComputerWindow();
        EXPECT_TRUE(testsupport::processEventsUntil([scan] { return !scan->HandingOver(); }, 300000));
    }

    QStringList playingFiles() const
    {
        QStringList files;
        for (int i = 0; i < engine().EntryCount(); ++i)
            files << engine().GetPlayItem(i)->FileName;
        files.sort();
        return files;
    }

    bool finished(const QString &file) const { return centre().LocalDownloads().IndexOfCompletedFile(file) >= 0; }
};

TEST_F(ScanComputerHostTest, DoneHandsEveryFoundFileThatStillExistsToBothLists)
{
    const auto *adding =
        window->PlayCenter()->pmPlaylist->findChild<QMenu *>(QStringLiteral("miAddSongs"), Qt::FindDirectChildrenOnly);
    ASSERT_NE(adding, nullptr);
    EXPECT_TRUE(adding->actions().contains(window->PlayCenter()->actScanComputer)) << "last in the list's Add Songs";
    scanThen([this](TfmScanComputer *scan) {
        EXPECT_EQ(scan->Results().Count(), 3);
        ASSERT_TRUE(QFile::remove(gone()));
        scan->btnDone->click();
    });
    EXPECT_EQ(playingFiles(), (QStringList{other(), kept()}));
    EXPECT_TRUE(finished(kept()));
    EXPECT_TRUE(finished(other()));
    EXPECT_FALSE(finished(gone()));
}

TEST_F(ScanComputerHostTest, AddSelectHandsOverOnlyTheSelectedRows)
{
    QString chosen;
    scanThen([&](TfmScanComputer *scan) {
        ASSERT_EQ(scan->Results().Count(), 3);
        const QModelIndex row = scan->treeSearchResult->model()->index(0, 0);
        scan->treeSearchResult->selectionModel()->select(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        chosen = scan->Results().At(0).FileName;
        scan->btnAddSelected->click();
    });
    EXPECT_EQ(playingFiles(), QStringList{chosen});
    EXPECT_TRUE(finished(chosen));
    int finishedCount = 0;
    for (const QString &file : {kept(), gone(), other()})
        finishedCount += finished(file) ? 1 : 0;
    EXPECT_EQ(finishedCount, 1);
}

// Many results handed over at once: one pass over each list, in slices, so
// the window answers all along; a second Done adds nothing either list holds.
TEST_F(ScanComputerHostTest, FourteenThousandResultsAreHandedOverInSlicesAndOnlyOnce)
{
    constexpr int Count = 14000;
    const QString folder = home.folder("many");
    TfmScanComputer *scan = window->ScanComputerWindow();
    for (int i = 0; i < Count; ++i) {
        TMdrScanSongItem item;
        item.FileName = QString("%1/song%2.mp3").arg(folder).arg(i, 5, 10, QLatin1Char('0'));
        item.Title = QString("Song %1").arg(i);
        item.Artist = QStringLiteral("Artist");
        QFile file(item.FileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        scan->Results().Append(item);
    }
    ASSERT_EQ(scan->Results().Count(), Count);
    const int entriesBefore = engine().EntryCount();
    TMdrLocalDownItemObject *finishedList = centre().LocalDownloads().FinishedCatalog();
    const int finishedBefore = finishedList->Count();

    // The rows not handed over yet, seen at every turn of the event loop:
    // they go in many slices, whatever the machine's speed or load.
    testsupport::EventLoopSteps steps([&] { return entriesBefore + Count - engine().EntryCount(); });
    steps.start();
    scan->AddAllResults();
    handedOver();
    steps.stop();
    EXPECT_GE(steps.steps(), 3);
    EXPECT_LT(steps.largestStep(), Count / 2);
    EXPECT_EQ(engine().EntryCount(), entriesBefore + Count);
    EXPECT_EQ(finishedList->Count(), finishedBefore + Count);

    // Nothing is left to hand over: the second pass runs through the lists
    // once more, in slices too, and adds nothing.
    scan->AddAllResults();
    EXPECT_TRUE(scan->HandingOver()) << "the second pass runs from the event loop too";
    handedOver();
    EXPECT_EQ(engine().EntryCount(), entriesBefore + Count) << "a second Done adds nothing";
    EXPECT_EQ(finishedList->Count(), finishedBefore + Count);
}

} // namespace
