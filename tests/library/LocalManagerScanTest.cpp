// The local manager's scans over a home folder and a volume made in a
// temporary tree, with the XDG folders pointed into it.
#include "LibraryTestSupport.h"
#include "library/FileScanner.h"
#include "library/LocalManager.h"
#include "library/MediaCenter.h"
#include "library/NotificationManager.h"
#include "library/SongGetter.h"
#include "media/FormatsCore.h"
#include "media/SongData.h"
#include "platform/CodePage.h"
#include "platform/IniFile.h"
#include "platform/MessageWindow.h"
#include "support/QtApp.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>

#include <any>
#include <atomic>
#include <set>

#include <sys/stat.h>

namespace {

// Runs the local manager's scans over a home folder and one volume built in a temporary tree, and
// turns what they find into library entries. The walk has its own thread and sends found files in
// batches as messages to m_window, whose handler gives each path to addToLibrary. Those messages
// arrive only while the test thread processes events, so results are read after waitForScan. A
// test plants its files, loads the library, starts a scan, and then compares the reported paths
// and the manager's flags.
class LocalScanTest : public TreeTest
{
protected:
    void SetUp() override
    {
        testsupport::ensureQtApp();
        TreeTest::SetUp();
        home = root + "home/u/";
        useTestHome(env, home, root + "systemp", "XDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_MUSIC_DIR=\"$HOME/Songs\"\n");

        center = std::make_unique<TMdrMediaCenter>(nullptr, root + "program");
        local = center->LocalMan();
        local->IniFileName = root + "program/kavo.ini";
        // One volume of our own; the machine's are never walked.
        local->ScanFrame()->Volumes.MountInfo = QString("1 0 8:1 / %1disk rw - ext4 /dev/x1 rw\n").arg(root);
        // A folder the tree does not create, so nothing about the machine's real devices is read
        // from it.
        local->ScanFrame()->Volumes.SysPath = root + "nosys";
        local->ScanFrame()->ScanAccelerated = true;
        local->OnScanDone = [this](TMdrLocalManager *) { ++scansDone; };
        local->OnQuickScanDone = [this](TMdrLocalManager *) { ++quickDone; };
        local->OnScanStart = [this](TMdrLocalManager *) { ++scansStarted; };
        center->SetMainWnd(m_window.handle());
        m_window.setHandler(TUltraScanFrame::NotifyFindFileMessage(), [this](const platform::Message &m) {
            // The loop runs over a list inside the batch, while the pointer any_cast returns is a
            // temporary copy. The list stays alive because the message keeps its own share for the
            // whole call.
            for (const QString &file : std::any_cast<std::shared_ptr<TUltraScanBatch>>(m.data)->Files)
                addToLibrary(file);
            return qintptr(0);
        });
        // The getter looks artists and albums up in this center, so it must be set before the
        // first file is handed over.
        getter.SetMediaCenter(center.get());
    }

    // What the songs manager does with a found file.
    void addToLibrary(const QString &file)
    {
        // Paths inside the tree are stored relative to it, such as "disk/MUSIC/5.mp3"; paths
        // outside keep their full form. Every report is kept, repeats included, before anything is
        // filtered.
        reported.push_back(file.startsWith(root) ? file.mid(root.size()) : file);
        getter.SetFileName(file);
        getter.FillUntitled();
        // This must follow the file name and the untitled texts, as it settles the artist and
        // album whose ids are used below.
        getter.EnsureArtistAndAlbum(-1, -1);
        TMdrFileItem *entry = local->AddFileEntry(file);
        // No entry means the file was refused; a song id already set means it was handled by an
        // earlier report. Either way no song is added.
        if (!entry || entry->SongId > 0)
            return;
        const qint32 hint = local->FindSongIdInAlbum(getter.Data().SongName, getter.Data().ArtistId,
                                                     getter.Data().AlbumId);
        if (TMdrSongItem *song = local->AddSongEntry(entry, getter.ArtistItem, hint, getter.Data(), getter.AlbumItem))
            entry->SongId = song->SongId;
    }

    // Eleven files: five in plain home folders, two in hidden ones, three on the volume and one in
    // the temporary folder. A full scan should report seven, leaving out the two hidden ones,
    // disk/usr and systemp.
    void makeTree()
    {
        for (const char *name : {"home/u/top.mp3", "home/u/Songs/a/1.mp3", "home/u/Songs/b/2.mp3",
                                 "home/u/Desk/3.mp3", "home/u/music/4.mp3", "home/u/.cache/x/cached.mp3",
                                 "home/u/.config/y/conf.mp3", "disk/MUSIC/5.mp3", "disk/other/6.mp3",
                                 "disk/usr/share/7.mp3", "systemp/8.mp3"})
            make(name);
    }

    // The scan's end, and the batches it queued before.
    bool waitForScan(int done)
    {
        // The number counts all scans finished since SetUp, not just the latest. Scanning must
        // have gone false as well, since the count alone does not show that the manager is idle
        // again.
        const bool ended =
            testsupport::processEventsUntil([&] { return scansDone >= done && !local->Scanning; }, 120000);
        // The condition can come true while batches still wait in the queue; without this last
        // round their files would be missing from reported.
        QCoreApplication::processEvents();
        return ended;
    }

    // Drops order and repeats; tests that care about either read reported directly.
    std::set<QString> reportedSet() const { return {reported.begin(), reported.end()}; }

    ScopedEnv env;
    QString home;
    std::unique_ptr<TMdrMediaCenter> center;
    // Owned by center.
    TMdrLocalManager *local = nullptr;
    // Declared after center, so it is destroyed before the center it points to.
    TMdrSongGetter getter;
    std::vector<QString> reported;
    std::atomic<int> scansDone{0};
    std::atomic<int> quickDone{0};
    std::atomic<int> scansStarted{0};

private:
    platform::MessageWindow m_window;
};

} // namespace

TEST_F(LocalScanTest, ScanListFiles)
{
    // No list files exist yet in the program folder, so this load gives the built-in defaults.
    local->LoadScanLists();
    EXPECT_EQ(local->ScanLists.GeneralMusicPaths.size(), 16);
    EXPECT_EQ(local->ScanLists.GeneralMusicPaths.first(), "MP3\\");
    EXPECT_TRUE(local->ScanLists.ExcludeRootPaths.contains("usr"));
    EXPECT_TRUE(local->ScanLists.ExcludeRootPaths.contains("proc"));
    QStringList exts = TMdrFormatsCore::ScanFileExts().split(';', Qt::SkipEmptyParts);
    // The defaults are the patterns of the playable formats followed by these five picture
    // patterns, in this order.
    exts << "*.JPG" << "*.JPEG" << "*.GIF" << "*.PNG" << "*.BMP";
    EXPECT_EQ(local->ScanLists.ScanFileExts, exts);

    local->ScanLists.GeneralMusicPaths.append("音乐\\");
    ASSERT_TRUE(local->SaveScanLists());
    const QString folder = root + "program/";
    const QByteArray general = fixtures::readFile(folder + "GeneralMusicPaths.dat");
    EXPECT_TRUE(general.startsWith("MP3\\\r\nMP3Z\\\r\nMY MUSIC\\\r\n"));
    // The file holds one entry per line in the code page, each closed by a carriage return and a
    // line feed. The added folder must come last.
    EXPECT_TRUE(general.endsWith("MY DOWNLOADS\\\r\n" + platform::toAnsi(u"音乐") + "\\\r\n"));
    EXPECT_TRUE(QFile::exists(folder + "ExcludeRootPaths.dat"));
    EXPECT_TRUE(fixtures::readFile(folder + "ScanFileExts.dat").endsWith("*.PNG\r\n*.BMP\r\n"));
    local->LoadScanLists();
    EXPECT_EQ(local->ScanLists.GeneralMusicPaths.last(), "音乐\\");

    // A list of one pattern gets the pictures; empty lists of folders give
    // the defaults; an empty pattern list is written as one blank.
    ASSERT_TRUE(fixtures::writeFile(folder + "ScanFileExts.dat", "*.MP3\r\n"));
    ASSERT_TRUE(fixtures::writeFile(folder + "GeneralMusicPaths.dat", ""));
    local->LoadScanLists();
    EXPECT_EQ(local->ScanLists.ScanFileExts, (QStringList{"*.MP3", "*.JPG", "*.JPEG", "*.GIF", "*.PNG", "*.BMP"}));
    // Back to 16: the entry added above was the seventeenth, and the defaults replace the list
    // rather than add to it.
    EXPECT_EQ(local->ScanLists.GeneralMusicPaths.size(), 16);
    local->ScanLists.ScanFileExts.clear();
    ASSERT_TRUE(local->SaveScanLists());
    EXPECT_EQ(fixtures::readFile(folder + "ScanFileExts.dat"), " \r\n");
}

// The mode limited to the user's folders: everything found lies under home, and the volume is left
// alone.
TEST_F(LocalScanTest, MusicFoldersMode)
{
    makeTree();
    local->LoadLibrary();
    platform::IniFile ini(local->IniFileName);
    // Written after the library is loaded and before the scan starts; the manager takes the mode
    // from the file, as the check of ScanMode below shows.
    ASSERT_TRUE(ini.setValue(u"Scan Local Computer", u"ScanMode", u"1"));
    local->StartScan();
    ASSERT_TRUE(waitForScan(1));
    EXPECT_EQ(local->ScanMode.load(), lfsmMyMusicsFolders);
    EXPECT_TRUE(local->MyComputerScanned.load());
    // This mode has no separate quick pass, so its notice never comes.
    EXPECT_EQ(quickDone.load(), 0);
    EXPECT_EQ(reportedSet(), (std::set<QString>{"home/u/Desk/3.mp3", "home/u/Songs/a/1.mp3", "home/u/Songs/b/2.mp3",
                                                "home/u/top.mp3", "home/u/music/4.mp3"}));

    // Scanned: the next start starts nothing.
    local->StartScan();
    // Still 1 after two calls: with MyComputerScanned set, StartScan returns without starting.
    EXPECT_EQ(scansStarted.load(), 1);
    EXPECT_FALSE(local->Scanning.load());
}

TEST_F(LocalScanTest, MyComputerModeFillsALibraryThatSurvivesARestart)
{
    makeTree();
    local->LoadLibrary();
    // No mode was written to the settings file, so this is the default: a quick pass over likely
    // folders, then the rest of home and the volume.
    local->StartScan();
    ASSERT_TRUE(waitForScan(1));
    EXPECT_EQ(quickDone.load(), 1);
    EXPECT_TRUE(local->QuickSearched.load());
    EXPECT_TRUE(local->MyComputerScanned.load());
    // The likely folders come first: the volume's MUSIC, then the music
    // folder, the desktop and home.
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.front(), "disk/MUSIC/5.mp3");
    // Five files from home and two from the volume; disk/usr/share is left out because "usr" is an
    // excluded root folder.
    EXPECT_EQ(reportedSet(), (std::set<QString>{"disk/MUSIC/5.mp3", "disk/other/6.mp3", "home/u/Desk/3.mp3",
                                                "home/u/Songs/a/1.mp3", "home/u/Songs/b/2.mp3", "home/u/top.mp3",
                                                "home/u/music/4.mp3"}));

    ASSERT_TRUE(local->SaveLibrary(false));
    // A second center on the same program folder, so its counts come from the saved files and not
    // from memory.
    TMdrMediaCenter again(nullptr, root + "program");
    again.LocalMan()->LoadLibrary();
    TMdrMediaManager *library = again.LocalMan()->MediaManager();
    EXPECT_EQ(library->GetFiles()->GetFileCount(), 7);
    EXPECT_EQ(library->GetSongs()->GetSongCount(), 7);
    ASSERT_NE(library->FindSongByFileName(root + "disk/other/6.mp3"), nullptr);
    // The title falls back to the file name without its extension.
    EXPECT_EQ(library->FindSongByFileName(root + "disk/other/6.mp3")->Title(), "6");
}

TEST_F(LocalScanTest, AStopInTheLikelyPassResumesThere)
{
    makeTree();
    make("home/u/Songs/b/2b.mp3"); // the stop is noticed at this entry
    local->LoadLibrary();
    // Atomic because OnFile is called on the scan's thread while the test thread waits for the
    // flag.
    std::atomic<bool> reached{false};
    local->ScanFrame()->OnFile = [&](TUltraScanFrame *frame, const QString &file) {
        if (!reached && file.endsWith("Songs/b/2.mp3")) {
            // Pausing from inside the callback pins the spot: the walk has just reported 2.mp3 and
            // halts before it leaves Songs/b.
            frame->PauseScan();
            reached = true;
        }
    };
    local->StartScan();
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return reached.load(); }, 120000));
    // Paused: nothing moves until resumed or stopped.
    EXPECT_TRUE(local->ScanFrame()->Paused());
    // Stopping must also work on a paused walk. The scan then counts as neither done nor
    // quick-searched, but its folder is kept for the next start.
    local->StopScan();
    EXPECT_FALSE(local->Scanning.load());
    EXPECT_EQ(scansDone.load(), 0);
    EXPECT_FALSE(local->QuickSearched.load());
    EXPECT_EQ(local->LastPath(), home + "Songs/b/");
    EXPECT_TRUE(local->SkipLast());

    reported.clear();
    // Removed while no scan runs, so the second run goes through without a pause.
    local->ScanFrame()->OnFile = nullptr;
    local->StartScan();
    ASSERT_TRUE(waitForScan(1));
    EXPECT_TRUE(local->QuickSearched.load());
    ASSERT_FALSE(reported.empty());
    // The resumed pass begins with the folder it stopped in, so 2.mp3 is reported a second time.
    EXPECT_EQ(reported.front(), "home/u/Songs/b/2.mp3");
    // The list was cleared before the resume, so this counts the second run alone.
    EXPECT_EQ(std::count(reported.begin(), reported.end(), QString("disk/MUSIC/5.mp3")), 1);
}

TEST_F(LocalScanTest, PauseAndResume)
{
    for (int i = 0; i < 30; ++i)
        make(QString("home/u/Songs/%1/s.mp3").arg(i, 2, 10, QLatin1Char('0')));
    local->LoadLibrary();
    platform::IniFile(local->IniFileName).setValue(u"Scan Local Computer", u"ScanMode", u"1");
    std::atomic<int> files{0};
    std::atomic<bool> pauseAsked{false};
    local->ScanFrame()->OnFile = [&](TUltraScanFrame *, const QString &) {
        // Only the third call waits; the calls before and after it pass straight through.
        if (++files != 3)
            return;
        // The walk holds at its third file until the test has paused it: a
        // busy test thread would otherwise find the scan already ended.
        for (int waited = 0; !pauseAsked && waited < 60000; waited += 5)
            QThread::msleep(5);
    };
    // If an assertion below leaves the test early, this still frees the walk, which would
    // otherwise sit in the callback until its own limit.
    const auto letGo = qScopeGuard([&] { pauseAsked = true; });
    local->StartScan();
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return files >= 3; }, 120000));
    local->PauseScan();
    // Set only after PauseScan, so the pause request is already in place when the walk moves on.
    pauseAsked = true;
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return local->ScanFrame()->Paused(); }, 30000));
    QThread::msleep(100);
    const int halted = files;
    QThread::msleep(300);
    // One more file is allowed, for a report already under way when the count was taken.
    EXPECT_LE(files.load(), halted + 1);
    local->ResumeScan();
    ASSERT_TRUE(waitForScan(1));
    // A set of 30 shows that no folder was lost over the pause.
    EXPECT_EQ(reportedSet().size(), 30u);
}

TEST_F(LocalScanTest, ResetSettingsAndDeleteTheLibrary)
{
    makeTree();
    local->LoadLibrary();
    local->ScanMode = lfsmMyMusicsFolders;
    local->ScanFrame()->LastPath = home;
    local->ScanFrame()->SkipLast = true;
    // The reset keeps the chosen mode and writes it to the file as "1", but forgets where the last
    // scan stopped, both in the file and in the frame.
    local->ResetScanSettings();
    platform::IniFile ini(local->IniFileName);
    EXPECT_EQ(ini.value(u"Scan Local Computer", u"ScanMode"), QString("1"));
    EXPECT_EQ(ini.value(u"Scan Local Computer", u"LastPath"), QString());
    EXPECT_TRUE(local->ScanFrame()->LastPath.isEmpty());
    EXPECT_FALSE(local->ScanFrame()->SkipLast);

    // Fills the library with one file directly, without a scan, so there is something to save and
    // delete.
    addToLibrary(root + "home/u/top.mp3");
    TMdrMediaManager *library = local->MediaManager();
    // Gives the album a cover, so the AlbumCovers folder has something in it that the deletion
    // must remove.
    ASSERT_TRUE(library->SaveAlbumCover(library->GetAlbums()->GetAlbum(0), QImage(2, 2, QImage::Format_ARGB32)));
    ASSERT_TRUE(local->SaveLibrary(false));
    const QString files = root + "program/Librarys/";
    ASSERT_TRUE(QFile::exists(files + "AllFileLinks.dat"));
    local->DeleteLibraryFiles();
    EXPECT_EQ(library->GetFiles()->GetFileCount(), 0);
    EXPECT_EQ(library->GetSongs()->GetSongCount(), 0);
    for (const QString &name : local->LibraryFileNames)
        EXPECT_FALSE(QFile::exists(files + name)) << name.toStdString();
    EXPECT_FALSE(QDir(root + "program/AlbumCovers").exists());
    // Both flags are set after the deletion, and with MyComputerScanned set a plain StartScan
    // would start nothing.
    EXPECT_TRUE(local->MyComputerScanned.load());
    EXPECT_TRUE(local->QuickSearched.load());
    EXPECT_EQ(local->GetArtistName(12345), QString());
}

TEST_F(LocalScanTest, UserFoldersAtHomeAndFoldersNamedTmpAreWalked)
{
    // A home outside the system's temporary folder, as homes are.
    QTemporaryDir outside(QDir::currentPath() + "/scan-home-XXXXXX");
    ASSERT_TRUE(outside.isValid());
    const QString top = outside.path() + "/";
    const QString myHome = top + "home/u/";
    // xdg-user-dirs points a deleted Templates folder at home itself; the
    // temporary folder is the system's "/tmp".
    useTestHome(env, myHome, "/tmp",
                "XDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_MUSIC_DIR=\"$HOME/Songs\"\nXDG_TEMPLATES_DIR=\"$HOME/\"\n");
    local->ScanFrame()->Volumes.MountInfo = QString("1 0 8:1 / %1disk rw - ext4 /dev/x1 rw\n").arg(top);
    const QStringList music = {"home/u/Songs/tmp/1.mp3",           "home/u/Songs/Grüße/2.mp3", "home/u/tmp/3.mp3",
                               "home/u/Songs/🎵 Ελληνικά/Łódź.mp3", "disk/music/tmp/4.mp3",     "disk/Motörhead/5.mp3"};
    std::set<QString> expected;
    for (const QString &name : music) {
        QDir().mkpath(QFileInfo(top + name).path());
        QFile file(top + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(200000));
        // Full paths, because this tree lies outside root and addToLibrary shortens only what is
        // inside it.
        expected.insert(top + name);
    }
    QDir().mkpath(myHome + ".cache/x");
    // The temporary object creates an empty file and closes it at the end of the statement. It
    // lies in a hidden folder and so must not be reported.
    QFile(myHome + ".cache/x/cached.mp3").open(QIODevice::WriteOnly);
    local->LoadLibrary();
    local->StartScan();
    ASSERT_TRUE(waitForScan(1));
    EXPECT_TRUE(local->MyComputerScanned.load());
    // Templates points at home here; excluding that folder would leave out all the music below it.
    EXPECT_FALSE(local->ScanFrame()->ScanExcludePaths.contains(myHome));
    // When the tests themselves run from below /tmp, home lies inside the temporary folder, so
    // this check does not apply.
    if (!myHome.startsWith("/tmp/")) {
        EXPECT_TRUE(local->ScanFrame()->ScanExcludePaths.contains("/tmp/"));
    }
    EXPECT_EQ(reportedSet(), expected);
    // Every one of them is in the library, under its own name.
    TMdrMediaManager *library = local->MediaManager();
    EXPECT_EQ(library->GetFiles()->GetFileCount(), music.size());
    for (const QString &path : expected)
        EXPECT_NE(library->FindSongByFileName(path), nullptr) << path.toStdString();
}

TEST_F(LocalScanTest, AFifoNamedLikeMusicEndsNoScan)
{
    ASSERT_TRUE(platform::IniFile(local->IniFileName).setValue(u"Scan Local Computer", u"ScanMode", u"1"));
    for (int i = 0; i < 150; ++i)
        make(QString("home/u/Songs/%1/s.mp3").arg(i, 3, 10, QLatin1Char('0')));
    make("home/u/Songs/000/z.mp3");
    // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
    // here does. A scan that tried to read it as a song would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(home + "Songs/000/a.mp3").constData(), 0600), 0);
    local->LoadLibrary();
    local->StartScan();
    ASSERT_TRUE(waitForScan(1));
    // The 150 folders with one file each, plus z.mp3 beside the FIFO.
    EXPECT_EQ(reportedSet().size(), 151u);
    EXPECT_EQ(reportedSet().count("home/u/Songs/000/a.mp3"), 0u);

    // A stop in the middle returns at once.
    local->MyComputerScanned = false;
    std::atomic<int> files{0};
    local->ScanFrame()->OnFile = [&](TUltraScanFrame *, const QString &) { ++files; };
    local->ScanFrame()->ScanAccelerated = false;
    local->StartScan();
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return files >= 20; }, 60000));
    local->StopScan();
    // The walk ended where it stood, not at the end of the tree.
    const int stoppedAt = files;
    EXPECT_LT(stoppedAt, 151);
    // The condition never holds, so this simply handles events for the whole time and gives a walk
    // still running the chance to show itself.
    testsupport::processEventsUntil([] { return false; }, 200);
    EXPECT_LE(files.load(), stoppedAt + 1);
    // A stopped scan must not pass for a finished one, or the rest of the tree would never be
    // scanned.
    EXPECT_FALSE(local->MyComputerScanned.load());
}

TEST_F(LocalScanTest, AStopRightAfterTheStartIsKept)
{
    makeTree();
    local->LoadLibrary();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // Right after the start, or a moment later while the thread sets out.
        local->StartScan();
        // Odd rounds give up the processor once, so the stop meets the new thread at a different
        // moment than in even rounds.
        if (round % 2)
            QThread::yieldCurrentThread();
        local->StopScan();
        EXPECT_FALSE(local->Scanning.load());
        EXPECT_FALSE(local->MyComputerScanned.load());
        EXPECT_FALSE(local->ScanFrame()->IsScanning());
    }
    // Delivers whatever the stopped scans left in the queue, so a late notice of completion would
    // be counted before the check.
    QCoreApplication::processEvents();
    EXPECT_EQ(scansDone.load(), 0);
    // Whatever the stopped scans found, the next scan finds the rest.
    local->StartScan();
    ASSERT_TRUE(waitForScan(1));
    EXPECT_TRUE(local->MyComputerScanned.load());
    // The list is not cleared between rounds, so the seven are everything found by the stopped
    // scans and the last one together.
    EXPECT_EQ(reportedSet().size(), 7u);
}

TEST_F(LocalScanTest, BatchNoticesComeOnTheLibraryThreadWithWholePaths)
{
    makeTree();
    local->LoadLibrary();
    ASSERT_TRUE(platform::IniFile(local->IniFileName).setValue(u"Scan Local Computer", u"ScanMode", u"1"));
    std::vector<QStringList> batches;
    bool onTheLibraryThread = true;
    center->NotifyMan()->AddFileChangeHandler(nullptr, [&](void *) {
        // Once false the flag stays false, so one notice on the wrong thread is enough to fail the
        // check at the end.
        onTheLibraryThread = onTheLibraryThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        // Copied inside the handler, because the manager's list is empty again once the scan is
        // over.
        batches.push_back(local->BatchFiles());
    });
    local->SetNotifyFileChanges(true);
    local->StartScan();
    ASSERT_TRUE(waitForScan(1));
    EXPECT_TRUE(onTheLibraryThread);
    std::set<QString> told;
    for (const QStringList &batch : batches) {
        ASSERT_FALSE(batch.isEmpty());
        // One folder's files each time.
        const QString folder = QFileInfo(batch.first()).path();
        for (const QString &file : batch) {
            EXPECT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
            EXPECT_EQ(QFileInfo(file).path(), folder);
            // Cut to the relative form that addToLibrary stores, so the two sets can be compared.
            told.insert(file.mid(root.size()));
        }
    }
    // The notices and the window messages are two separate routes for the same finds, and neither
    // may miss a file the other has.
    EXPECT_EQ(told, reportedSet());
    EXPECT_TRUE(local->BatchFiles().isEmpty());
}
