// The scan for music on the computer over fed volumes: a home with a music
// folder and one disk, holding MP3s and a WMA made by ffmpeg.
#include "libraryui/ScanComputerWnd.h"

#include "library/FileScanner.h"
#include "library/LibraryTestSupport.h"
#include "support/QtApp.h"
#include "support/ScopedHandler.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeView>

#include <memory>

namespace {

// The tones are encoded once for the suite and copied into a new folder tree for each test. The
// tree has two parts because the scan has two passes, each with its own flag for being done:
// QuickSearched for the likely folders and MyComputerScanned for the disk.
class ScanComputerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        FTones = new QTemporaryDir;
        const QString folder = FTones->path() + "/";
        const QStringList mp3 = {"-c:a", "libmp3lame", "-b:a", "32k"};
        // The lengths lie on both sides of the 45 seconds the window opens with: 60 is taken, 1 is
        // not. The first encoding that fails ends the chain, and SetUp then skips each test.
        if (!fixtures::encodeTone(folder + "long.mp3", 60, 22050, 1, mp3)
            || !fixtures::encodeTone(folder + "short.mp3", 1, 22050, 1, mp3)
            || !fixtures::encodeTone(folder + "long.wma", 60, 22050, 1, {"-c:a", "wmav2", "-b:a", "32k"}))
            FMissing = true;
    }
    static void TearDownTestSuite()
    {
        // Deleting the object removes the encoded files from the disk. The pointer is static, so
        // no fixture does this.
        delete FTones;
        FTones = nullptr;
    }

    void SetUp() override
    {
        // Widgets need an application object, so this comes before the window is made.
        testsupport::ensureQtApp();
        if (FMissing)
            GTEST_SKIP() << "ffmpeg missing";
        ASSERT_TRUE(dir.isValid());
        root = dir.path() + "/";
        useTestHome(env, root + "home/", root + "systemp", "XDG_MUSIC_DIR=\"$HOME/Music\"\n");
        // Found by the likely-folders pass.
        place("long.mp3", "home/Music/a/long.mp3");
        // Lies beside the long tone, so only its length can keep it out of the results.
        place("short.mp3", "home/Music/a/short.mp3");
        // Found by the walk of the disk.
        place("long.mp3", "disk/songs/Mixed.Mp3");
        place("long.wma", "disk/songs/long.wma");
        // This file and the next hold the same MP3 data as long.mp3, so a refusal can only come
        // from the name. Mixed.Mp3 above shows that the case of the extension does not matter.
        place("long.mp3", "disk/songs/long.mp4");
        place("long.mp3", "disk/songs/noext");
        window = std::make_unique<TfmScanComputer>(nullptr, root + "program/");
        TUltraScanFrame *frame = window->ScanFrame();
        // One line in the format of Linux's mountinfo, with the disk folder as its mount point. It
        // makes that folder the one volume the walk goes through, and it has to be set before a
        // scan starts.
        frame->Volumes.MountInfo = QString("1 0 8:1 / %1disk rw - ext4 /dev/x1 rw\n").arg(root);
        frame->Volumes.SysPath = root + "nosys";
    }

    // The window goes first, while the folders and the environment it was made with are still
    // there.
    void TearDown() override { window.reset(); }

    // Copies a tone to a path below root, under any name or extension, and returns the full path.
    // QFile::copy does not overwrite, so a path can be used only once in a test.
    QString place(const QString &tone, const QString &relative)
    {
        const QString path = root + relative;
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(QFile::copy(FTones->path() + "/" + tone, path)) << relative.toStdString();
        return path;
    }

    // Start Scan, then the wait until the thread has ended by itself.
    bool scanToTheEnd()
    {
        // The click returns while the scan is still going on. The thread calls into the window as
        // it works, so events have to be handled during the wait, or the scan would not get on.
        window->btnStartScan->click();
        return testsupport::processEventsUntil(
            [this] { return !window->Scanning.load() && !window->ScanThreadRunning(); }, 120000);
    }

    // Paths are given relative to root. A set hides a song listed twice, so a test that cares
    // about that checks Results().Count() as well.
    QSet<QString> found() const
    {
        QSet<QString> names;
        for (const TMdrScanSongItem &item : window->Results().All())
            names.insert(item.FileName.mid(root.size()));
        return names;
    }

    static inline QTemporaryDir *FTones = nullptr;
    static inline bool FMissing = false;
    QTemporaryDir dir;
    QString root;
    ScopedEnv env;
    std::unique_ptr<TfmScanComputer> window;
};

TEST_F(ScanComputerTest, TheTypesTheBoxAndTheThresholdDecideWhatIsTaken)
{
    const QString longMp3 = root + "home/Music/a/long.mp3";
    const QString shortMp3 = root + "home/Music/a/short.mp3";
    const QString mixed = root + "disk/songs/Mixed.Mp3";
    const QString wma = root + "disk/songs/long.wma";
    // As the window opens: both types, "Except Less" checked at 45 seconds.
    EXPECT_TRUE(window->cbExceptLessTime->isChecked());
    EXPECT_EQ(window->edExceptLessTime->text(), "45");
    EXPECT_TRUE(window->AcceptFile(longMp3));
    EXPECT_FALSE(window->AcceptFile(shortMp3));
    EXPECT_TRUE(window->AcceptFile(mixed));
    EXPECT_TRUE(window->AcceptFile(wma));
    EXPECT_FALSE(window->AcceptFile(root + "disk/songs/long.mp4"));
    EXPECT_FALSE(window->AcceptFile(root + "disk/songs/noext"));

    // The tone lasts about 60 seconds: too short for a limit of 61, long enough for 59. AcceptFile
    // goes by the text as it stands at each call, so nothing has to be applied in between.
    window->edExceptLessTime->setText("61");
    EXPECT_FALSE(window->AcceptFile(longMp3));
    window->edExceptLessTime->setText("59");
    EXPECT_TRUE(window->AcceptFile(longMp3));
    // Not a number: 30 seconds.
    window->edExceptLessTime->setText("abc");
    // The pair shows that a limit still applies: 60 seconds pass it and 1 second does not.
    EXPECT_TRUE(window->AcceptFile(longMp3));
    EXPECT_FALSE(window->AcceptFile(shortMp3));
    // Unchecked: no length test at all.
    window->cbExceptLessTime->setChecked(false);
    EXPECT_TRUE(window->AcceptFile(shortMp3));
    window->cbExceptLessTime->setChecked(true);

    // The types are a set of bits. With WMA alone a long MP3 is refused, None leaves 0 and refuses
    // the WMA too, and All sets both bits again.
    window->SetMediaTypes(TfmScanComputer::mtWMA);
    EXPECT_FALSE(window->AcceptFile(longMp3));
    EXPECT_TRUE(window->AcceptFile(wma));
    window->btnSelectNone->click();
    EXPECT_EQ(window->MediaTypes(), 0u);
    EXPECT_FALSE(window->AcceptFile(wma));
    window->btnSelectAll->click();
    EXPECT_EQ(window->MediaTypes(), unsigned(TfmScanComputer::mtMP3 | TfmScanComputer::mtWMA));

    // The box still holds "abc" from above. With 45 back, and both types on again, the scan runs
    // under the settings the window opened with.
    window->edExceptLessTime->setText("45");
    ASSERT_TRUE(scanToTheEnd());
    EXPECT_EQ(found(), (QSet<QString>{"home/Music/a/long.mp3", "disk/songs/Mixed.Mp3", "disk/songs/long.wma"}));
    EXPECT_TRUE(window->QuickSearched.load());
    EXPECT_TRUE(window->MyComputerScanned.load());
    EXPECT_EQ(window->lbSongCount->text(), "3");
    // Every result shows once the scan has ended, with its columns.
    QAbstractItemModel *model = window->treeSearchResult->model();
    // Fatal, because the loop below reads three rows.
    ASSERT_EQ(model->rowCount(), 3);
    QSet<QString> rows;
    for (int row = 0; row < 3; ++row) {
        EXPECT_FALSE(model->index(row, 0).data().toString().isEmpty());
        EXPECT_FALSE(model->index(row, 3).data().toString().isEmpty());
        // Column 5 followed by column 4 makes the full path. The rows are compared as a set, so
        // their order does not matter.
        rows.insert(model->index(row, 5).data().toString() + model->index(row, 4).data().toString());
    }
    EXPECT_EQ(rows, (QSet<QString>{longMp3, mixed, wma}));
    for (const TMdrScanSongItem &item : window->Results().All()) {
        EXPECT_EQ(item.FileSize, qint32(QFileInfo(item.FileName).size())) << item.FileName.toStdString();
        EXPECT_EQ(item.SongType, item.FileName.endsWith(".wma") ? mafWMA : mafMP3) << item.FileName.toStdString();
    }
    // A scan that ended by itself leaves Stop Scan offered and Done off.
    EXPECT_FALSE(window->btnStartScan->isVisibleTo(window.get()));
    // isVisibleTo tells whether the button would show if the window did, so it works without the
    // window being on the screen.
    EXPECT_TRUE(window->btnStopScan->isVisibleTo(window.get()));
    EXPECT_FALSE(window->btnDone->isEnabled());
    // Done comes on only with this click, although the thread has already ended.
    window->btnStopScan->click();
    EXPECT_TRUE(window->btnDone->isEnabled());
}

TEST_F(ScanComputerTest, AStopInTheFirstPassAndARestartLoseNoResult)
{
    // The walk of the music folder takes a while after its first song.
    for (int i = 0; i < 200; ++i)
        QDir().mkpath(root + QString("home/Music/m%1").arg(i, 3, 10, QChar('0')));
    // By name zz comes after a and after m000 to m199, so 200 empty folders lie between the first
    // song and this one. That leaves time to press Stop before the walk gets here.
    place("long.mp3", "home/Music/zz/late.mp3");

    window->btnStartScan->click();
    ASSERT_TRUE(testsupport::processEventsUntil([this] { return window->Results().Count() >= 1; }, 60000));
    window->btnStopScan->click();
    // No events are handled between the click and this check, so Stop has to return only once the
    // thread has ended.
    EXPECT_FALSE(window->ScanThreadRunning());
    // The first pass was cut short, so neither flag may be set. If one were, the restart would
    // leave out that pass and late.mp3 or the songs on the disk would be lost.
    EXPECT_FALSE(window->QuickSearched.load());
    EXPECT_FALSE(window->MyComputerScanned.load());
    const QSet<QString> first = found();
    EXPECT_TRUE(first.contains("home/Music/a/long.mp3"));
    EXPECT_FALSE(first.contains("home/Music/zz/late.mp3"));

    ASSERT_TRUE(scanToTheEnd());
    EXPECT_EQ(found(), (QSet<QString>{"home/Music/a/long.mp3", "home/Music/zz/late.mp3", "disk/songs/Mixed.Mp3",
                                      "disk/songs/long.wma"}));
    // The set above would hide a repeated song. Four results for four names show that the restart
    // did not list long.mp3 a second time.
    EXPECT_EQ(window->Results().Count(), 4);

    // Both passes done: a new start walks nothing and keeps the results.
    ASSERT_TRUE(scanToTheEnd());
    EXPECT_EQ(window->Results().Count(), 4);
}

TEST_F(ScanComputerTest, AStopWhileTheThreadWaitsOnTheWindowEnds)
{
    // Enough folders that the walk is still busy when Stop is pressed.
    for (int i = 0; i < 200; ++i)
        QDir().mkpath(root + QString("home/Music/m%1").arg(i, 3, 10, QChar('0')));
    window->btnStartScan->click();
    ASSERT_TRUE(testsupport::processEventsUntil([this] { return window->Scanning.load(); }, 60000));
    // No event is handled meanwhile: the thread waits in its call to the
    // window for the next folder.
    QThread::msleep(300);
    // If Stop merely waited for the thread while the thread waited for the window, neither would
    // ever go on. That this click returns at all is therefore part of the test.
    window->btnStopScan->click();
    EXPECT_FALSE(window->ScanThreadRunning());
    EXPECT_FALSE(window->Scanning.load());
    EXPECT_TRUE(window->btnStartScan->isVisibleTo(window.get()));
}

TEST_F(ScanComputerTest, HandsOverAllOrTheSelectedResultsThatStillExist)
{
    // The handlers below capture these by reference. They are declared after them, so they are
    // destroyed first.
    QStringList playing, downloaded;
    QList<bool> refreshes;
    int downloadedRefreshes = 0;
    testsupport::ScopedHandler onAddToNowPlaying(window->OnAddToNowPlaying, [&](const TMdrScanSongItem &item) {
        playing << item.FileName.mid(root.size());
        // Returns the index of the song just added: 0 for the first.
        return int(playing.size()) - 1;
    });
    testsupport::ScopedHandler onAddToDownloaded(window->OnAddToDownloaded, [&](const TMdrScanSongItem &item) {
        // A failing receiver stops nothing.
        if (item.FileName.endsWith(".wma"))
            throw std::runtime_error("refused");
        downloaded << item.FileName.mid(root.size());
    });
    testsupport::ScopedHandler onRefreshNowPlaying(window->OnRefreshNowPlaying,
                                                   [&](bool forced) { refreshes << forced; });
    testsupport::ScopedHandler onRefreshDownloaded(window->OnRefreshDownloaded, [&] { ++downloadedRefreshes; });
    ASSERT_TRUE(scanToTheEnd());
    // Done stays off until Stop Scan is pressed, even when the scan has ended by itself.
    window->btnStopScan->click();
    ASSERT_EQ(window->Results().Count(), 3);

    // One row selected: Add Select hands that one over.
    QItemSelectionModel *selection = window->treeSearchResult->selectionModel();
    const QModelIndex second = window->treeSearchResult->model()->index(1, 0);
    selection->select(second, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_TRUE(window->btnAddSelected->isEnabled());
    window->btnAddSelected->click();
    // The click only starts the handing over, which goes on while events are handled, so the lists
    // are read after it has ended.
    ASSERT_TRUE(testsupport::processEventsUntil([this] { return !window->HandingOver(); }, 60000));
    // Row 1 of the tree is result 1, whichever song the scan put there. What was downloaded is not
    // compared here, since the receiver refuses a WMA.
    const QString selected = window->Results().At(1).FileName.mid(root.size());
    EXPECT_EQ(playing, QStringList{selected});
    EXPECT_EQ(refreshes, QList<bool>{true});
    EXPECT_EQ(downloadedRefreshes, 1);

    // A file deleted before Done lands nowhere.
    playing.clear();
    downloaded.clear();
    // The song is still among the results, since the scan is over. Whether the file exists has to
    // be checked when it is handed over.
    ASSERT_TRUE(QFile::remove(root + "disk/songs/Mixed.Mp3"));
    window->btnDone->click();
    ASSERT_TRUE(testsupport::processEventsUntil([this] { return !window->HandingOver(); }, 60000));
    EXPECT_EQ(QSet<QString>(playing.begin(), playing.end()),
              (QSet<QString>{"home/Music/a/long.mp3", "disk/songs/long.wma"}));
    // Of the three results, Mixed.Mp3 is gone and the WMA was refused by this receiver. The WMA
    // still reached the playing list, so a failure in one receiver does not take the song from the
    // other.
    EXPECT_EQ(downloaded, QStringList{"home/Music/a/long.mp3"});
    // Each handing over refreshes once, not once per song: forced is true for Add Select and false
    // for Done.
    EXPECT_EQ(refreshes, (QList<bool>{true, false}));
    EXPECT_EQ(downloadedRefreshes, 2);
}

} // namespace
