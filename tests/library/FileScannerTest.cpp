// The scan frame over trees made here, and the volumes from recorded mount
// tables with a fake sysfs. No test walks the machine's mounts.
#include "LibraryTestSupport.h"
#include "library/FileScanner.h"
#include "platform/MessageWindow.h"
#include "support/QtApp.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <map>
#include <thread>

#include <sys/stat.h>

namespace {

// The LL keeps products with it in 64 bits: 8 * GiB is 8589934592, more than a 32-bit int holds.
constexpr qint64 GiB = 1024LL * 1024 * 1024;

// Receives what a frame finds, in the order it arrives.
class Receiver
{
public:
    // The handler holds this object's address, so a Receiver must stay where it was built. The
    // cast names the exact type the message carries: a payload of another type would throw
    // std::bad_any_cast instead of adding files.
    Receiver()
    {
        m_window.setHandler(TUltraScanFrame::NotifyFindFileMessage(), [this](const platform::Message &m) {
            const auto batch = std::any_cast<std::shared_ptr<TUltraScanBatch>>(m.data);
            files += batch->Files;
            return qintptr(0);
        });
    }
    platform::WindowHandle handle() const { return m_window.handle(); }
    // Takes the batches still queued.
    void drain() { QCoreApplication::processEvents(); }

    // Full paths, added up over all batches until someone clears the list. A test that calls Scan
    // without the scan() helper has to clear it between passes itself.
    QStringList files;

private:
    // Declared after the list so that it is destroyed before it: no handler is left that could
    // append to a list already gone.
    platform::MessageWindow m_window;
};

// Gives each test a tree of its own, a receiver and a frame set up to walk folder lists. Tests
// make files with paths relative to root, and root ends in "/", so root + "b/c/" is a whole path.
class FileScannerTest : public TreeTest
{
protected:
    void SetUp() override
    {
        testsupport::ensureQtApp();
        TreeTest::SetUp();
        frame.ScanAccelerated = true;
        frame.NotifyWnd = receiver.handle();
        frame.Options = usoReportFiles | usoPathList | usoRecurse;
        // The patterns mix upper and lower case on purpose: big.mp3 has to match *.MP3 and
        // song.Flac has to match *.flac.
        frame.ScanExts = "*.MP3;*.flac;*.CUE;*.jpg;*.M3U;";
        frame.Volumes.MountInfo = " "; // no mounts of the machine
    }

    // The files one pass reports, relative to the tree.
    QStringList scan(const QStringList &paths)
    {
        // Scan runs on the calling thread and leaves batches queued for the receiver, so the list
        // is cleared before the pass and drained after it. Without the drain the result could lack
        // the last batches.
        frame.PathList = paths;
        receiver.files.clear();
        frame.Scan();
        receiver.drain();
        QStringList out;
        // With a root of /tmp/t/ the file /tmp/t/a/1.mp3 becomes a/1.mp3. A path outside the tree
        // is kept whole, so it shows up in a comparison instead of being cut to nonsense.
        for (const QString &file : std::as_const(receiver.files))
            out << (file.startsWith(root) ? file.mid(root.size()) : file);
        return out;
    }
    QStringList scan() { return scan({root}); }

    // Declared before the frame, so it outlives the frame that holds its window handle.
    Receiver receiver;
    TUltraScanFrame frame;
};

} // namespace

TEST_F(FileScannerTest, SizesExtensionsAndCase)
{
    struct Case {
        const char *name;
        qint64 size;
        bool reported;
        bool reportedWithoutSizeFilter;
    };
    // The size limit is 100 * 1024 bytes and inclusive: 102400 passes, 102399 does not. It holds
    // for songs but not for sheets, pictures and playlists, so a 50 byte cover is still reported.
    // The file named mp3 has no dot and matches no pattern.
    const Case cases[] = {
        {"big.mp3", 200000, true, true},     {"small.mp3", 50000, false, true},
        {"edge.mp3", 102400, true, true},    {"below.mp3", 102399, false, true},
        {"sheet.cue", 50000, true, true},    {"cover.JPG", 50, true, true},
        {"list.m3u", 50, true, true},        {"LOUD.MP3", 200000, true, true},
        {"song.Flac", 200000, true, true},   {"noextension", 200000, false, false},
        {"other.ogg", 200000, false, false}, {"mp3", 200000, false, false},
    };
    for (const Case &c : cases)
        make(c.name, c.size);
    // The second round, without the limit, shows that the small songs were missing because of
    // their size and not their names.
    for (const bool sizeFilter : {true, false}) {
        SCOPED_TRACE(sizeFilter ? "size filter on" : "size filter off");
        frame.Filters->SetIncludeFilterTypes(sizeFilter ? iftLimitFileSize : 0);
        const QStringList found = scan();
        for (const Case &c : cases)
            EXPECT_EQ(found.contains(c.name), sizeFilter ? c.reported : c.reportedWithoutSizeFilter) << c.name;
    }
    // IsScanning does not mean that a walk is under way: it still reads true after Scan has
    // returned, and turns false once a pass was stopped.
    EXPECT_TRUE(frame.IsScanning()); // a pass that was not stopped
    EXPECT_FALSE(frame.Interrupted());
}

TEST_F(FileScannerTest, FilesBeforeSubfoldersInFoldedOrder)
{
    // Made out of order; the listing is handled sorted whatever the file
    // system gives.
    for (const char *name : {"Zed/z.mp3", "b.mp3", "alpha/deep/d.mp3", "B.mp3", "A.mp3", "Beta/b.mp3",
                             "alpha/a.mp3", "c.mp3", "_x/x.mp3"})
        make(name);
    // The place of _x tells how names are folded: "_" sorts before "a" but after "Z", so comparing
    // in lower case puts _x before alpha, while upper case would put it last. B.mp3 and b.mp3 fold
    // alike, and the capital comes first.
    EXPECT_EQ(scan(), (QStringList{"A.mp3", "B.mp3", "b.mp3", "c.mp3", "_x/x.mp3", "alpha/a.mp3",
                                   "alpha/deep/d.mp3", "Beta/b.mp3", "Zed/z.mp3"}));

    // Links to folders are never entered: no loop, nothing twice.
    ASSERT_TRUE(QFile::link(root + "alpha", root + "alpha/deep/loop"));
    // If this link were entered, Zed/z.mp3 would be reported a second time and the count would be
    // 10 instead of 9.
    ASSERT_TRUE(QFile::link(root + "Zed", root + "zlink"));
    EXPECT_EQ(scan().size(), 9);
}

TEST_F(FileScannerTest, AStoppedPassResumesAtItsFolder)
{
    for (const char *name : {"top.mp3", "a/1.mp3", "b/c/2.mp3", "b/c/3.mp3", "b/d/4.mp3", "e/5.mp3"})
        make(name);
    // The callback runs inside the pass, so the stop arrives in the middle of folder b/c, with
    // 3.mp3 still ahead.
    frame.OnFile = [&](TUltraScanFrame *sender, const QString &file) {
        if (file.endsWith("2.mp3"))
            sender->Stop();
    };
    const QStringList first = scan();
    EXPECT_EQ(first.first(), "top.mp3");
    EXPECT_FALSE(first.contains("3.mp3"));
    EXPECT_FALSE(frame.IsScanning());
    EXPECT_TRUE(frame.Interrupted());
    // The resume point is the folder, with its closing "/", and not the file. The next pass
    // therefore lists b/c from its start and reports 2.mp3 again.
    EXPECT_EQ(frame.LastPath, root + "b/c/");
    EXPECT_TRUE(frame.SkipLast);

    // Nothing before the folder, every later file once.
    frame.OnFile = nullptr;
    EXPECT_EQ(scan(), (QStringList{"b/c/2.mp3", "b/c/3.mp3", "b/d/4.mp3", "e/5.mp3"}));
    // Reaching the folder uses up the resume, so the pass after it is a whole one and finds all 6
    // files.
    EXPECT_FALSE(frame.SkipLast);
    EXPECT_EQ(scan().size(), 6);

    // A resume folder that is gone cancels the resume.
    frame.LastPath = root + "b/c/";
    frame.SkipLast = true;
    // Two of the six files go with the folder. The other four are all reported, also top.mp3 and
    // a/1.mp3, which a resume would have skipped.
    ASSERT_TRUE(QDir(root + "b/c").removeRecursively());
    EXPECT_EQ(scan(), (QStringList{"top.mp3", "a/1.mp3", "b/d/4.mp3", "e/5.mp3"}));
}

TEST_F(FileScannerTest, ResumePointsAreFoundInsideOtherPaths)
{
    make("music/x/1.mp3");
    make("music/y/2.mp3");
    // A copy of the tree below another folder holds the same path text.
    const QString mirror = "mirror" + root;
    make(mirror + "music/x/1.mp3");
    make(mirror + "music/y/2.mp3");
    make("mirror/early.mp3");

    frame.LastPath = root + "music/y/";
    frame.SkipLast = true;
    // The resume point is met as text inside a longer path. With a root of /tmp/t/ the copy lies
    // in /tmp/t/mirror/tmp/t/music/y/, which holds /tmp/t/music/y/, so reporting begins there.
    // early.mp3 and the copy of x come before it and are skipped; everything after it is reported,
    // the real music folder included.
    EXPECT_EQ(scan({root + "mirror/", root + "music/"}),
              (QStringList{mirror + "music/y/2.mp3", "music/x/1.mp3", "music/y/2.mp3"}));
}

TEST_F(FileScannerTest, AResumeFolderThatIsAFolderOfThePathListReportsItsFiles)
{
    make("a/1.mp3");
    make("b/2.mp3");
    make("b/c/3.mp3");
    // Stopped while listing the second folder of the list itself.
    frame.LastPath = root + "b/";
    frame.SkipLast = true;
    // The folder to resume at is here a starting point of the walk and not a subfolder met on the
    // way. a/ comes earlier in the list and is skipped.
    EXPECT_EQ(scan({root + "a/", root + "b/"}), (QStringList{"b/2.mp3", "b/c/3.mp3"}));
    EXPECT_FALSE(frame.SkipLast);
}

TEST_F(FileScannerTest, AResumeFolderOutsideThePassStartsItOver)
{
    make("music/x/1.mp3");
    make("music/y/2.mp3");
    // This folder exists, unlike one that was deleted, so looking on the disk cannot tell that the
    // resume is hopeless. It shows only when the pass ends without having met it.
    QDir().mkpath(root + "elsewhere/deep");
    // Left by a pass over other folders: this pass never meets it.
    frame.LastPath = root + "elsewhere/deep/";
    frame.SkipLast = true;
    // One call is enough: the same Scan that looked for the folder in vain goes on to report the
    // files from the beginning.
    EXPECT_EQ(scan({root + "music/"}), (QStringList{"music/x/1.mp3", "music/y/2.mp3"}));
    EXPECT_FALSE(frame.SkipLast);
    EXPECT_FALSE(frame.Interrupted());
    EXPECT_EQ(scan({root + "music/"}).size(), 2);
}

// The first entry of the list that covers a folder decides when its files are reported; later
// entries pass over it. Music2 begins with the same letters as Music but is a folder of its own
// and must not be lost.
TEST_F(FileScannerTest, AFolderOfThePathListInsideAnotherIsWalkedOnce)
{
    for (const char *name :
         {"home/Music/a.mp3", "home/Music/sub/b.mp3", "home/d.mp3", "home/other/c.mp3", "home/Music2/e.mp3"})
        make(name);
    // As the likely-folders pass lists them: the music folder, the home
    // folder, and the music folder again as a likely folder of home.
    EXPECT_EQ(scan({root + "home/Music/", root + "home/", root + "home/Music/sub/", root + "home/Music"}),
              (QStringList{"home/Music/a.mp3", "home/Music/sub/b.mp3", "home/d.mp3", "home/Music2/e.mp3",
                           "home/other/c.mp3"}));
    // Apart, each is walked whole.
    EXPECT_EQ(scan({root + "home/Music/sub/"}), (QStringList{"home/Music/sub/b.mp3"}));
    // What was walked is remembered within one pass only: sub/b.mp3 was reported by the pass
    // before and counts again among these 5.
    EXPECT_EQ(scan({root + "home/"}).size(), 5);
}

TEST_F(FileScannerTest, AnExcludedFolderIsThatFolderAndWhatLiesBelowIt)
{
    // The names are near misses: tmpx and u2 begin like an excluded folder, and keep/music/tmp
    // holds the text of a key further down its path. Comparing bare text would drop them wrongly.
    const char *const files[] = {"music/tmp/a.mp3", "music/tmp/deep/b.mp3", "music/tmpx/c.mp3",
                                 "music/x/d.mp3",   "keep/music/tmp/e.mp3", "tmp/f.mp3",
                                 "home/u/g.mp3",    "home/u2/h.mp3"};
    for (const char *name : files)
        make(name);
    const struct
    {
        // Relative to the tree; the loop below puts root in front.
        QStringList keys;
        QStringList left; // files not reported
    } cases[] = {
        {{"music/tmp/"}, {"music/tmp/a.mp3", "music/tmp/deep/b.mp3"}},
        {{"music/tmp"}, {"music/tmp/a.mp3", "music/tmp/deep/b.mp3"}}, // with or without "/"
        {{"tmp/"}, {"tmp/f.mp3"}},
        {{"home/u/"}, {"home/u/g.mp3"}},
        {{"music/"}, {"music/tmp/a.mp3", "music/tmp/deep/b.mp3", "music/tmpx/c.mp3", "music/x/d.mp3"}},
        {{"music/tmp/deep/", "home/u2"}, {"music/tmp/deep/b.mp3", "home/u2/h.mp3"}},
        {{"elsewhere/", ""}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys.join(", ").toStdString());
        frame.ScanExcludePaths.clear();
        // An empty key is handed over as it is: with root in front it would name the whole tree.
        for (const QString &key : c.keys)
            frame.ScanExcludePaths << (key.isEmpty() ? key : root + key);
        const QStringList found = scan();
        for (const char *name : files)
            EXPECT_EQ(found.contains(name), !c.left.contains(name)) << name;
    }
}

TEST_F(FileScannerTest, FifosAndOtherSpecialFilesAreNeverOpened)
{
    make("music/before.mp3");
    make("music/zafter.mp3");
    for (const char *name : {"music/a.mp3", "music/b.cue", "music/c.m3u"})
        ASSERT_EQ(::mkfifo(QFile::encodeName(root + name).constData(), 0600), 0) << name;
    // A link to a FIFO has a song's name as well, and opening it would block just like the FIFO
    // itself.
    ASSERT_TRUE(QFile::link(root + "music/a.mp3", root + "music/link.mp3"));
    // Filled on the walk's thread and read here after the join, so it needs no lock.
    QStringList seen;
    frame.OnFile = [&](TUltraScanFrame *, const QString &file) { seen << file.mid(root.size()); };
    for (const bool sizeFilter : {true, false}) {
        SCOPED_TRACE(sizeFilter ? "size filter on" : "size filter off");
        frame.Filters->SetIncludeFilterTypes(sizeFilter ? iftLimitFileSize : 0);
        seen.clear();
        // A walk that opened a FIFO would wait for a writer for ever.
        std::atomic<bool> done{false};
        QStringList found;
        // The walk gets a thread of its own so that this one can give up after a time limit
        // instead of hanging with it.
        std::thread walk([&] {
            frame.PathList = {root};
            frame.Scan();
            done = true;
        });
        const bool ended = testsupport::processEventsUntil([&] { return done.load(); }, 20000);
        if (!ended) {
            // Let the walk go: a writer end for each FIFO.
            for (const char *name : {"music/a.mp3", "music/b.cue", "music/c.m3u"}) {
                QFile writer(root + name);
                (void)writer.open(QIODevice::WriteOnly);
            }
        }
        // Joined before the assertion on purpose: a failed ASSERT returns from the test, and
        // destroying a thread that is still joinable ends the whole program.
        walk.join();
        receiver.drain();
        ASSERT_TRUE(ended);
        for (const QString &file : std::as_const(receiver.files))
            found << file.mid(root.size());
        receiver.files.clear();
        EXPECT_EQ(found, (QStringList{"music/before.mp3", "music/zafter.mp3"}));
        EXPECT_TRUE(seen.contains("music/a.mp3")); // seen as a file entry all the same
    }
    // The size filter asked of a FIFO itself answers at once: too small.
    frame.Filters->SetIncludeFilterTypes(iftLimitFileSize);
    // SetParam names the file that Matched and NeedSkip then judge, so it has to come first.
    frame.Filters->SetParam(root + "music/a.mp3");
    EXPECT_TRUE(frame.Filters->Matched() && frame.Filters->NeedSkip());
}

TEST_F(FileScannerTest, PauseHaltsTheWalkAndStopEndsIt)
{
    // The numbers are padded to f00 to f39, so that the order of names is the order of numbers and
    // a plain sort can check the report.
    for (int i = 0; i < 40; ++i)
        make(QString("f%1/song.mp3").arg(i, 2, 10, QLatin1Char('0')));
    frame.PathList = {root};
    std::atomic<int> folders{0};
    std::atomic<bool> pausedAgain{false};
    // Called on the walk's thread, which is why the counter and the flag are atomic. At the 10th
    // folder the walk pauses itself.
    frame.OnFolder = [&](TUltraScanFrame *sender, const QString &) {
        if (++folders == 10)
            sender->PauseScan();
        // The walk holds at its 20th folder until the test has paused it: a
        // busy test thread would otherwise find the walk already at its end.
        for (int waited = 0; folders == 20 && !pausedAgain && waited < 60000; waited += 5)
            QThread::msleep(5);
    };
    std::thread walker([&] { frame.Scan(); });
    // Stopped and joined also when the test fails on the way.
    const auto joinWalker = qScopeGuard([&] {
        if (!walker.joinable())
            return;
        // Set before the join: the walk may be held at its 20th folder, waiting for this flag for
        // up to a minute.
        pausedAgain = true;
        frame.Stop();
        walker.join();
    });
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return frame.Paused() && folders >= 10; }, 60000));
    // Paused: no folder more while we wait.
    QThread::msleep(200);
    // Counted after a first wait, so that a folder begun just before the pause is not taken for a
    // walk that goes on.
    const int halted = folders;
    QThread::msleep(200);
    EXPECT_EQ(folders, halted);
    frame.ResumeScan();
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return folders >= 20; }, 60000));
    // The pause has to come before the flag. The other way round, the walk would be let go first
    // and could reach its end before it is paused.
    frame.PauseScan();
    pausedAgain = true;
    QThread::msleep(100);
    frame.Stop(); // also ends a paused walk
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !frame.IsScanning(); }, 60000));
    // Joined before the drain, so that no batch can be queued after it.
    walker.join();
    receiver.drain();
    EXPECT_TRUE(frame.Interrupted());
    EXPECT_LT(receiver.files.size(), 40);
    // If the tree itself counts as the first folder, the 20th is f18, and f00 to f17 make 18 files
    // done by then. They must arrive although the pass was stopped.
    EXPECT_GE(receiver.files.size(), 18);
    // In report order.
    QStringList sorted = receiver.files;
    sorted.sort();
    EXPECT_EQ(receiver.files, sorted);
}

TEST_F(FileScannerTest, ManyFilesWaitForTheReceiver)
{
    for (int i = 0; i < 300; ++i)
        make(QString("many/%1.mp3").arg(i, 3, 10, QLatin1Char('0')));
    // 300 files in batches of 8 make at least 38 batches, with 2 allowed to wait at a time, so the
    // walk depends on the receiver again and again.
    frame.BatchSize = 8;
    frame.MaxOutstandingBatches = 2;
    frame.PathList = {root};
    // The walk needs another thread: the receiver takes batches while this one processes events,
    // and a walk waiting here would wait for itself.
    std::thread walker([&] { frame.Scan(); });
    // A stop lets a walk that waits for the receiver go: joined also when
    // the test fails on the way.
    const auto joinWalker = qScopeGuard([&] {
        if (!walker.joinable())
            return;
        frame.Stop();
        walker.join();
    });
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return receiver.files.size() == 300; }, 120000));
    walker.join();
    // Brings in whatever was queued beyond the 300, so that a file reported twice makes the next
    // count fail.
    receiver.drain();
    EXPECT_EQ(receiver.files.size(), 300);
    EXPECT_EQ(receiver.files.first(), root + "many/000.mp3");
    EXPECT_EQ(receiver.files.last(), root + "many/299.mp3");
}

namespace {

// A fake sysfs: the block devices of USB sticks and an SD card.
void fakeSysfs(const QString &sys)
{
    // The number is the major:minor pair that stands third in a mount table line. The link leads
    // from it to the folder of the partition, whose path tells what the disk hangs on.
    const auto device = [&](const QString &number, const QString &target) {
        QDir().mkpath(sys + "/dev/block");
        QDir().mkpath(sys + target);
        QFile::link(sys + target, sys + "/dev/block/" + number);
    };
    device("8:1", "/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda1");
    device("8:2", "/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda2");
    device("8:3", "/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda3");
    // The sticks get no removable file, so what tells them from the fixed disk in this tree is the
    // usb2 in their path.
    device("8:17", "/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/block/sdb/sdb1");
    device("8:33", "/devices/pci0000:00/0000:00:14.0/usb2/2-2/2-2:1.0/host7/block/sdc/sdc1");
    device("179:1", "/devices/platform/mmc0/block/mmcblk0/mmcblk0p1");
    // Written for the whole disk, one folder above the partition mmcblk0p1. The card's path has no
    // USB part, so this file is what marks it as removable.
    fixtures::writeFile(sys + "/devices/platform/mmc0/block/mmcblk0/removable", "1\n");
    fixtures::writeFile(sys + "/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda/removable",
                        "0\n");
}

const char kMountInfo[] =
    "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "23 22 0:21 / /proc rw,nosuid - proc proc rw\n"
    "24 22 0:22 / /sys rw,nosuid - sysfs sysfs rw\n"
    "25 22 0:5 / /dev rw,nosuid - devtmpfs udev rw\n"
    "26 22 0:25 / /run rw,nosuid - tmpfs tmpfs rw\n"
    "27 22 0:26 / /tmp rw - tmpfs tmpfs rw\n"
    "28 22 8:1 / /boot/efi rw - vfat /dev/sda1 rw\n"
    "29 22 8:3 / /home rw - ext4 /dev/sda3 rw\n"
    "30 22 7:1 / /snap/core/123 ro - squashfs /dev/loop1 ro\n"
    "31 22 8:3 /u/music /srv/music rw - ext4 /dev/sda3 rw\n"
    "32 22 8:17 / /media/u/STICK\\0408 rw - vfat /dev/sdb1 rw\n"
    "33 22 8:33 / /media/u/DISK16 rw - exfat /dev/sdc1 rw\n"
    "34 22 179:1 / /media/u/SD rw - vfat /dev/mmcblk0p1 rw\n"
    "35 22 0:40 / /mnt/nfs rw - nfs4 server:/export rw\n"
    "36 22 0:41 / /mnt/ssh rw - fuse.sshfs u@host:/ rw\n"
    "37 22 11:0 / /media/cdrom ro - iso9660 /dev/sr0 ro\n"
    "38 22 0:31 /@data /data rw - btrfs /dev/sdd1 rw\n"
    "39 22 0:31 /@media /data/media rw - btrfs /dev/sdd1 rw\n"
    "40 22 0:31 /@data /mnt/data-again rw - btrfs /dev/sdd1 rw\n"
    "41 22 0:31 /@data/sub /mnt/data-sub rw - btrfs /dev/sdd1 rw\n"
    "42 22 0:50 / /mnt/ram rw - ramfs ramfs rw\n"
    "broken line\n";

} // namespace

TEST(ScanVolumes, RecordedMountTables)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    fakeSysfs(dir.path());
    TUltraVolumes volumes;
    volumes.MountInfo = kMountInfo;
    volumes.SysPath = dir.path();
    const std::map<QString, qint64> sizes = {
        {"/media/u/STICK 8", 8 * GiB}, {"/media/u/DISK16", 16 * GiB}, {"/media/u/SD", 32 * GiB}};
    // Stands in for asking the file system, as these mount points do not exist here. Load comes
    // after the table, the sysfs path and this function are set.
    volumes.SizeOf = [&](const QString &mountPoint) {
        const auto it = sizes.find(mountPoint);
        return it == sizes.end() ? qint64(-1) : it->second;
    };
    volumes.Load();
    ASSERT_EQ(volumes.All().size(), 21);

    // 10 GiB is the least size of a removable volume worth walking: the 8 GiB stick stays out, the
    // 16 GiB disk and the 32 GiB card come in.
    const auto walked = [&](bool remote, bool removable) {
        QStringList points;
        for (const TUltraVolume &v : volumes.Walked(remote, removable, 10 * GiB))
            points << v.MountPoint;
        return points;
    };
    struct Case {
        bool remote, removable;
        QStringList expected;
    };
    // Ordered by mount point and not as in the table. Mounts that show the same files again are
    // left out: /srv/music is a folder of the file system at /home, and /mnt/data-again and
    // /mnt/data-sub repeat @data. /data/media shares the device but has another root, @media, and
    // stays.
    const QStringList fixed = {"/", "/boot/efi", "/data", "/data/media", "/home"};
    const Case cases[] = {
        {false, false, fixed},
        {false, true, fixed + QStringList{"/media/u/DISK16", "/media/u/SD"}},
        {true, false, fixed + QStringList{"/mnt/nfs", "/mnt/ssh"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(walked(c.remote, c.removable), c.expected) << c.remote << c.removable;

    struct Owner {
        const char *path;
        const char *mount;
    };
    // The deepest mount that holds the path owns it, compared by whole folder names: /homework/
    // belongs to "/", not to /home. /srv/music owns its paths although it is not walked.
    for (const Owner &o : {Owner{"/home/u/Music/a/", "/home"}, {"/homework/", "/"}, {"/", "/"},
                           {"/media/u/STICK 8/x", "/media/u/STICK 8"}, {"/data/media/films/", "/data/media"},
                           {"/srv/music/rock", "/srv/music"}}) {
        const TUltraVolume *volume = volumes.VolumeOf(o.path);
        ASSERT_NE(volume, nullptr) << o.path;
        EXPECT_EQ(volume->MountPoint, o.mount) << o.path;
    }
    // MountedAt wants the mount point itself, with or without the closing "/". It gives null for
    // /nowhere, where VolumeOf would look for the volume around a path.
    EXPECT_EQ(volumes.MountedAt("/media/cdrom/")->Kind, uvkOptical);
    EXPECT_EQ(volumes.MountedAt("/mnt/ram")->Kind, uvkPseudo);
    EXPECT_EQ(volumes.MountedAt("/media/u/STICK 8")->Kind, uvkRemovable);
    EXPECT_EQ(volumes.MountedAt("/home")->Kind, uvkFixed);
    EXPECT_EQ(volumes.MountedAt("/nowhere"), nullptr);
}

TEST_F(FileScannerTest, DriveWalkOverVolumesOfItsOwn)
{
    // Volumes mounted inside the tree: each walked on its own, in order; a
    // walk never crosses into another mount.
    make("vol1/a.mp3");
    make("vol1/home/u/mine.mp3");
    make("vol1/inner/i.mp3");
    make("vol1/cd/c.mp3");
    make("vol2/usr/u.mp3");
    make("vol2/b/usr/deep.mp3");
    make("vol2/z/z.mp3");
    // One arg call fills in all four places of %1.
    const QString info = QString("1 0 8:1 / %1vol1 rw - ext4 /dev/x1 rw\n"
                                 "2 1 8:2 / %1vol1/inner rw - xfs /dev/x2 rw\n"
                                 "3 1 11:0 / %1vol1/cd ro - iso9660 /dev/sr0 ro\n"
                                 "4 1 8:3 / %1vol2 rw - btrfs /dev/x3 rw\n")
                             .arg(root);
    frame.Volumes.MountInfo = info;
    frame.Volumes.SysPath = root + "nosys";
    // Without usoPathList the walk starts from the volumes of the table, and the path list that
    // scan() sets plays no part.
    frame.Options = usoReportFiles | usoRecurse;
    // Meant for folders directly in the root of a volume, in any case of letters: vol2/usr is left
    // out, vol2/b/usr is walked.
    frame.ScanExcludeRootPaths = QStringList{"USR"};
    frame.PersonalPath = root + "vol1/home/u";
    // mine.mp3 is missing because it lies in the personal folder, and c.mp3 because its volume is
    // optical. i.mp3 comes once, from the walk of its own volume.
    EXPECT_EQ(scan(), (QStringList{"vol1/a.mp3", "vol1/inner/i.mp3", "vol2/b/usr/deep.mp3", "vol2/z/z.mp3"}));

    // A stop in the second volume: the next pass starts there.
    frame.OnFile = [&](TUltraScanFrame *sender, const QString &file) {
        if (file.endsWith("deep.mp3"))
            sender->Stop();
    };
    scan();
    EXPECT_EQ(frame.LastPath, root + "vol2/b/usr/");
    frame.OnFile = nullptr;
    EXPECT_EQ(scan(), (QStringList{"vol2/b/usr/deep.mp3", "vol2/z/z.mp3"}));

    // A folder walk enters an accepted volume, never an optical one.
    frame.Options = usoReportFiles | usoPathList | usoRecurse;
    const QStringList found = scan({root + "vol1/"});
    EXPECT_TRUE(found.contains("vol1/inner/i.mp3"));
    // The personal folder is left out of the drive walk only; a folder list that covers it reports
    // its files.
    EXPECT_TRUE(found.contains("vol1/home/u/mine.mp3"));
    EXPECT_FALSE(found.contains("vol1/cd/c.mp3"));
}
