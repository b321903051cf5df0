/*
 * These tests drive the download manager, the playing cache, the stall watchdog and the saved
 * download lists against a loopback HTTP server and a temporary directory. A network test starts
 * its work, then pumps the Qt event loop until a counter set by a callback, or a polled size,
 * shows progress; without that pumping the downloads would stand still. The cache tests add a
 * second thread that reads like a decoder while the test thread keeps downloading. The list tests
 * save in an inner scope and load into fresh objects, so nothing can come back except through the
 * file.
 */
#include "web/DownloadCaches.h"
#include "web/DownloadFileItem.h"
#include "web/LocalDownloadManager.h"
#include "web/MultiDownloadItem.h"
#include "web/MultiDownloadMan.h"
#include "web/SpeedUpReloader.h"

#include "DownloadTestSupport.h"
#include "LoopbackHttpServer.h"
#include "QtApp.h"
#include "StreamRecords.h"
#include "TestFiles.h"

#include "foundation/UltraTranslation.h"
#include "media/SongLinkItems.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using downloadtest::sha256;

namespace {

// Locals of a test body, such as its managers, are destroyed before these members, so the server
// and the directory outlast every download started in a test.
class DownloadManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The application object has to exist before the server starts, because event delivery
        // depends on it.
        testsupport::ensureQtApp();
        // A fatal failure here makes gtest skip the test body, so no test runs against a server
        // that did not start.
        ASSERT_TRUE(server.start());
    }
    LoopbackHttpServer server;
    QTemporaryDir dir;
};

} // namespace

// Four jobs share a limit of two. The inner scope finishes three, stops one and saves; the rest
// loads that file into a second manager and resumes the stopped job.
TEST_F(DownloadManagerTest, RunsAtMostItsLimitStartsTheNextAndRestoresItsList)
{
    const QByteArray content = downloadtest::randomBytes(120000);
    server.setReply("/f", LoopbackHttpServer::file(content, 120000));
    const QString listFile = dir.filePath("jobs.dat");
    {
        TUltraMultiDownloadMan man;
        man.SetMaxDownloadJobCount(2);
        EXPECT_EQ(man.Options().MaxJobs, 2);
        int completes = 0, mostRunning = 0;
        // The active count is sampled at each state change, so a limit broken only for a moment
        // between two jobs still shows up in mostRunning.
        man.OnItemDownloadStateChanged = [&](TUltraMultiDownloadMan *sender, TUltraMultiDownloadItem *,
                                             TUltraMultiDownloadState) {
            mostRunning = std::max(mostRunning, sender->ActiveCount());
        };
        man.OnItemDownloadComplete = [&](TUltraMultiDownloadMan *, TUltraMultiDownloadItem *) { ++completes; };
        for (int i = 0; i < 4; ++i) {
            TUltraMultiDownloadItem *job = man.AddItem();
            job->SetTargetPath(dir.filePath(QStringLiteral("song%1.mp3").arg(i)));
            job->AddUrl(server.url("/f"));
            job->StartDownload();
        }
        // No events have been processed since the four starts, so this is the outcome of
        // StartDownload alone: two jobs active, two queued.
        EXPECT_EQ(man.ActiveCount(), 2);
        EXPECT_TRUE(man.IsFull());
        EXPECT_EQ(man.Job(2)->DownloadState(), mldsWaiting);
        EXPECT_EQ(man.Job(3)->DownloadState(), mldsWaiting);
        // The first two end, the waiting ones follow; then stop the last
        // half-way so the list keeps an unfinished job.
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return completes == 2; }, 60000));
        // Both remaining jobs must be past 20000 of their 120000 bytes. This proves that the
        // waiting jobs were started, and gives job 3 a partial file worth resuming.
        ASSERT_TRUE(testsupport::processEventsUntil(
            [&] { return man.Job(3)->DownloadedSize > 20000 && man.Job(2)->DownloadedSize > 20000; }, 60000));
        man.Job(3)->StopDownload();
        // The third completion is job 2. Job 3 was stopped and must not count as complete.
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return completes == 3; }, 60000));
        EXPECT_LE(mostRunning, 2);
        EXPECT_TRUE(man.SaveToFile(listFile));
    }
    // The first manager is gone by now, so this one knows the jobs only from the list file.
    TUltraMultiDownloadMan man;
    ASSERT_TRUE(man.LoadFromFile(listFile));
    ASSERT_EQ(man.JobCount(), 4);
    EXPECT_EQ(man.MaxDownloadJobCount(), 2);
    EXPECT_EQ(man.Job(0)->GetFinalFileName(), dir.filePath("song0.mp3"));
    // The stopped job must remember that it was already begun and that its full size is 120000, or
    // it could not pick up where it left off.
    EXPECT_TRUE(man.Job(3)->DownloadContinued);
    EXPECT_EQ(man.Job(3)->TargetFileSize, content.size());
    int completes = 0;
    man.OnItemDownloadComplete = [&](TUltraMultiDownloadMan *, TUltraMultiDownloadItem *) { ++completes; };
    man.Job(0)->StartDownload(); // finished before: done at once
    EXPECT_EQ(man.Job(0)->DownloadState(), mldsDownloadDone);
    man.Job(3)->StartDownload();
    // One completion comes from job 0, which reports it although its file was already there, and
    // one from job 3. Jobs 1 and 2 are not started again.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return completes == 2; }, 60000));
    // A digest of the whole file also covers the seam between the bytes saved before the stop and
    // those fetched after it.
    EXPECT_EQ(downloadtest::fileSha256(dir.filePath("song3.mp3")), sha256(content));

    TUltraMultiDownloadMan::DeleteTempFiles(dir.filePath("nothing-here.mp3")); // no files: nothing happens
}

namespace {

// The caches belong to this derived class, so they are destroyed before the directory and the
// server of the base class. The counters record how often the default item raised each event.
class CacheTest : public DownloadManagerTest
{
protected:
    void SetUp() override
    {
        // gtest calls only the most derived SetUp, so without this line the server would not be
        // running.
        DownloadManagerTest::SetUp();
        caches.SetCachesFolder(dir.filePath("caches"));
        item().OnBuffering = [this](TUltraDownloadCacheItem *) { ++buffering; };
        item().OnAfterStartDownload = [this](TUltraDownloadCacheItem *) { ++playable; };
        item().OnDownloadDone = [this](TUltraDownloadCacheItem *) { ++done; };
        item().OnDownloadFailed = [this](TUltraDownloadCacheItem *) { ++failed; };
    }
    TUltraDownloadCacheItem &item() { return caches.DefaultItem(); }

    TUltraDownloadCaches caches;
    int buffering = 0, playable = 0, done = 0, failed = 0;
};

} // namespace

TEST_F(CacheTest, PlaysFromTheHeadWhileTheRestArrivesAndReadsWaitOnTheDecoderThread)
{
    const QByteArray content = downloadtest::randomBytes(900000);
    server.setReply("/a.mp3", LoopbackHttpServer::file(content, 150000));
    server.setReply("/b.mp3", LoopbackHttpServer::file(content, 150000));
    caches.SetPowerThreadCount(2);
    EXPECT_EQ(caches.CacheDownloadPartSize, 153600);
    item().AddUrl(server.url("/a.mp3"));
    item().AddUrl(server.url("/b.mp3"));
    // The size is given before the start, so the cache need not learn it from a reply.
    item().FileSize = content.size();
    item().StartCache(QString());
    EXPECT_TRUE(item().TargetFileName.endsWith(".tmp"));
    EXPECT_EQ(item().DownloadItem()->UrlCount(), 4); // A, A, B, B
    EXPECT_EQ(item().CacheState(), dcsCacheDoing);

    ASSERT_TRUE(testsupport::processEventsUntil([&] { return playable > 0; }, 60000));
    EXPECT_GT(buffering, 0);
    // dcsCacheDone means that enough has arrived to start playing, not that the file is complete;
    // the next check sees fewer than 900000 bytes cached.
    EXPECT_EQ(item().CacheState(), dcsCacheDone);
    EXPECT_LT(item().CachedSize(), content.size()); // still arriving

    // The decoder's thread reads the whole song in blocks; reads ahead of
    // the download wait for their bytes while the GUI thread downloads.
    QByteArray played;
    // This flag is atomic because the test thread polls it while the decoder runs. The played
    // bytes need no lock, since they are looked at only after the join.
    std::atomic<bool> finished{false};
    std::thread decoder([&] {
        char block[65536];
        // If each read fills its block, 900000 bytes take 14 reads: 13 of 65536 bytes and a last
        // one of 48032.
        while (played.size() < content.size()) {
            const qint32 n = item().ReadData(block, sizeof block);
            // Zero or a negative count ends the loop early. The played data is then too short and
            // fails the digest check, so the thread does not spin.
            if (n <= 0)
                break;
            played.append(block, n);
        }
        finished = true;
    });
    // A stopped cache lets a waiting read go: joined also when the test
    // fails on the way.
    const auto joinDecoder = qScopeGuard([&] {
        // Destroying a joinable std::thread terminates the program, and a failed ASSERT returns
        // from the test at once. The guard is declared after the thread and so runs before its
        // destructor.
        if (!decoder.joinable())
            return;
        // Stopping comes first: this thread does the downloading, so joining a reader that still
        // waits for bytes would block both.
        item().StopCache();
        decoder.join();
    });
    // A read on the GUI thread never waits.
    char probe[4096];
    // The query reaches 100000 bytes past what is cached. Bytes arrive only while this thread
    // processes events, so a wait in here could not end; returning at all is part of the check.
    const qint32 cachedNow = item().CachedSize();
    EXPECT_LE(item().QueryLength(cachedNow + 100000), cachedNow + 100000);
    // Pumping events here is what feeds the decoder, whose waiting reads end as the bytes come in.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return finished.load(); }, 90000));
    decoder.join();
    EXPECT_EQ(sha256(played), sha256(content));
    // The decoder may have its last byte before OnDownloadDone is raised, so the event gets a wait
    // of its own.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return done > 0; }, 30000));

    // Seeks back and ahead within what is there; beyond it they fail.
    EXPECT_TRUE(item().Seek(1000));
    // This read moves the position to 1010, so the seek that follows has to jump ahead again.
    ASSERT_EQ(item().ReadData(probe, 10), 10);
    EXPECT_EQ(QByteArray(probe, 10), content.mid(1000, 10));
    EXPECT_TRUE(item().Seek(content.size() - 10));
    // Position 900001 lies past the end. The refused seek must leave the position at 899990, as
    // the next line checks.
    EXPECT_FALSE(item().Seek(content.size() + 1));
    EXPECT_EQ(item().Position(), content.size() - 10);
    EXPECT_EQ(item().Length(), content.size());
}

// The server sends 350000 of 600000 bytes and then pauses, while the reader asks for 500000 in one
// call. That read cannot be filled, so only StopCache can end it within the time allowed.
TEST_F(CacheTest, AReadThatWaitsEndsWhenTheCacheStops)
{
    const QByteArray content = downloadtest::randomBytes(600000);
    LoopbackHttpServer::Reply stalled = LoopbackHttpServer::file(content, 200000);
    stalled.stallAfter = 350000;
    // The pause is longer than the 20000 ms waits below, so late data cannot release the read in
    // place of StopCache.
    stalled.stallMs = 60000;
    server.setReply("/s.mp3", stalled);
    caches.PowerThreadUsed = false;
    item().AddUrl(server.url("/s.mp3"));
    item().StartCache(QString());
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return playable > 0; }, 60000));
    // Zero is the result the test expects, so -1 marks a read that has not returned yet.
    std::atomic<qint32> got{-1};
    std::thread decoder([&] {
        std::vector<char> buffer(500000);
        item().Seek(0);
        got = item().ReadData(buffer.data(), qint32(buffer.size()));
    });
    const auto joinDecoder = qScopeGuard([&] {
        if (!decoder.joinable())
            return;
        item().StopCache();
        decoder.join();
    });
    // Stopping before the reader waits would test a read on a stopped cache instead of one that is
    // let go, so the test first sees it waiting.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return item().Waiting(); }, 20000));
    item().StopCache();
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return got.load() >= 0; }, 20000));
    decoder.join();
    // The 350000 bytes that did arrive are not handed out as a short read.
    EXPECT_EQ(got.load(), 0); // caching stopped: end of data
    EXPECT_FALSE(item().CacheDoing());
}

// Both links point at loopback ports where normally nothing listens, so each connection is refused
// quickly and no server reply is involved.
TEST_F(CacheTest, FailureOfEveryLinkIsReportedOnce)
{
    caches.PowerThreadUsed = false;
    item().AddUrl("http://127.0.0.1:1/a.mp3");
    item().AddUrl("http://127.0.0.1:2/b.mp3");
    item().StartCache(QString());
    // No events are processed between the start and this line, so the lower limit is set before
    // the test begins to wait for failures.
    caches.Man().MaxRetryCount = 1;
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return failed > 0; }, 90000));
    // The condition is never true, so this simply pumps events for one second and gives a second,
    // unwanted report time to arrive. Its result is of no interest.
    testsupport::processEventsUntil([] { return false; }, 1000);
    EXPECT_EQ(failed, 1);
    EXPECT_FALSE(item().CacheDoing());
    char buffer[16];
    // After a failure a read reports the end of the data at once and does not wait for bytes that
    // will not come.
    EXPECT_EQ(item().ReadData(buffer, sizeof buffer), 0);
}

// Two watchdogs run side by side, one on the size of a download that the server stalls after 60000
// of 400000 bytes, one on a play position. Each must ask for a reload once its progress value
// stays the same.
TEST_F(DownloadManagerTest, TheWatchdogNoticesAStalledDownloadAndAStalledPlayPosition)
{
    const QByteArray content = downloadtest::randomBytes(400000);
    LoopbackHttpServer::Reply stalled = LoopbackHttpServer::file(content, 100000);
    stalled.stallAfter = 60000;
    stalled.stallMs = 60000;
    server.setReply("/s", stalled);
    TUltraMultiDownloadMan man;
    TUltraMultiDownloadItem *job = man.AddItem();
    job->SetTargetPath(dir.filePath("w.mp3"));
    job->AddUrl(server.url("/s"));
    job->StartDownload();

    TUltraSpeedUpReloader download;
    download.SetCheckInterval(500);
    // The gap is three check intervals long, so a single check without movement need not trigger a
    // reload.
    download.SetMinCheckGap(1500);
    // A float holds whole numbers exactly up to 16777216, so sizes up to 400000 are not rounded
    // and a stalled download yields equal values.
    download.OnGetCurrentProgress = [&](TUltraSpeedUpReloader *) { return float(job->DownloadedSize); };
    int downloadReloads = 0;
    download.OnReload = [&](TUltraSpeedUpReloader *) { ++downloadReloads; };
    // The watchdog starts only after the first bytes, so the time spent connecting does not count
    // as a stall.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return job->DownloadedSize > 0; }, 20000));
    download.Start();

    // A play position that moves, then stops.
    float position = 1000;
    TUltraSpeedUpReloader playback;
    playback.SetCheckInterval(500);
    playback.SetMinCheckGap(1500);
    // Each call returns 1000, so the first comparison with the baseline already finds no progress.
    playback.OnGetCurrentProgress = [&](TUltraSpeedUpReloader *) { return position += 0; };
    int playbackReloads = 0;
    playback.OnReload = [&](TUltraSpeedUpReloader *) { ++playbackReloads; };
    playback.Start();

    // Two checks (a baseline and one comparison) fit in well under 10 s.
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return downloadReloads > 0 && playbackReloads > 0; }, 10000));
    // These bounds show that the reload came from the stall: everything before the pause has
    // arrived, yet the file is not complete.
    EXPECT_GE(job->DownloadedSize, 60000);
    EXPECT_LT(job->DownloadedSize, content.size());
}

namespace {

// The statics are built once, on the first call, and the dispatcher comes first because the
// translator takes its address. Both texts of a key are equal, so a catalog title is the same
// whichever of them is used.
TUltraTranslator &translator()
{
    static TUltraLangDispatcher dispatcher;
    static TUltraTranslator t(QStringLiteral("DownloadCenter"), &dispatcher);
    static const bool texts = [] {
        t.AddText("CatalogTitle_DownloadComplete", {"Downloaded", "Downloaded"});
        t.AddText("CatalogTitle_DownloadDeleted", {"Deleted", "Deleted"});
        return true;
    }();
    (void)texts;
    return t;
}

} // namespace

// Records assembled field by field are loaded and compared, so a change of the layout fails here
// even if saving and loading still agree with each other.
TEST(LocalDownloadLists, GoldenRecordsOfBothVersions)
{
    // TMdrSongDownloadItemExData, version 1 (no keyword) and 2, written by
    // hand: version, the link item inline, the catalog name, [keyword], the
    // inherited record.
    TMdrOnlineSongLinkDataItem link;
    link.SongTitle = "Song";
    const QByteArray linkRecord = testing_support::saved(link);
    const QByteArray itemRecord = testing_support::saved(TUltraItemObject());
    // The link record is already serialized, so it is joined on as raw bytes between the output of
    // two streams. The keyword is the only difference between the versions.
    auto record = [&](int version) {
        QByteArray bytes;
        TUltraStream s;
        s.OpenWriteBuffer(&bytes);
        s.WriteInteger(version);
        // The stream writes into this same array, so it is closed before anything is appended by
        // hand.
        s.Close();
        bytes += linkRecord;
        TUltraStream t;
        QByteArray rest;
        t.OpenWriteBuffer(&rest);
        t.WriteString(u"Catalog A");
        if (version == 2)
            t.WriteString(u"keyword");
        t.Close();
        return bytes + rest + itemRecord;
    };
    for (const int version : {1, 2}) {
        // The version is added to the message of any check that fails in this pass.
        SCOPED_TRACE(version);
        TMdrSongDownloadItemExData data;
        ASSERT_TRUE(testing_support::loaded(data, record(version)));
        EXPECT_EQ(data.LinkItem().SongTitle, "Song");
        EXPECT_EQ(data.CatalogName, "Catalog A");
        // A version 1 record has no keyword and must load with an empty one, without taking the
        // inherited record for a string.
        EXPECT_EQ(data.Keyword, version == 2 ? "keyword" : "");
    }
    TMdrSongDownloadItemExData data;
    ASSERT_TRUE(testing_support::loaded(data, record(2)));
    // The catalog name is written back although no catalog object was set, and the result must
    // match byte for byte.
    EXPECT_EQ(testing_support::saved(data), record(2));
}

TEST(LocalDownloadLists, RoundTripFindsCatalogsByTitleAndKeepsTheOldFileOnAFailedSave)
{
    testsupport::ensureQtApp();
    QTemporaryDir dir;
    const QString file = dir.filePath("LocalDownMan.dat");
    {
        TMdrLocalDownloadLists lists(&translator());
        ASSERT_TRUE(lists.Load(file)); // no file: the two catalogs
        TMdrLocalDownloadManager &man = lists.Manager();
        ASSERT_EQ(man.Root().Count(), 2);
        // The catalogs are dereferenced from here on, so a missing one has to end the test.
        ASSERT_TRUE(man.FinishedCatalog() && man.DeletedCatalog());
        EXPECT_EQ(man.FinishedCatalog()->Kind, 1);
        EXPECT_EQ(man.DeletedCatalog()->Kind, 3);
        EXPECT_EQ(man.FinishedCatalog()->Title, "Downloaded");
        // An empty title matches no catalog, while the next check shows that case is ignored.
        EXPECT_EQ(man.FindCatalogByTitle(QString()), nullptr);
        EXPECT_EQ(man.FindCatalogByTitle("DOWNLOADED"), man.FinishedCatalog());

        // Entries of the lists name finished files.
        ASSERT_TRUE(testing_support::writeFile(dir.filePath("a.mp3"), "a"));
        ASSERT_TRUE(testing_support::writeFile(dir.filePath("b.mp3"), "b"));
        TMdrLocalDownCompleteItem *done = man.NewCompleteItem();
        done->Task().SetTargetPath(dir.filePath("a.mp3"));
        // The test hands this object to the task through SetData and never deletes it itself.
        auto *data = new TMdrSongDownloadItemExData;
        data->Keyword = "a song";
        data->LinkItem().SongTitle = "A";
        data->SetCatalog(man.FinishedCatalog());
        // This pointer back to the task is set by hand here; after loading, the test expects it to
        // point at the new task without such help.
        data->Task = &done->Task();
        done->Task().SetData(data);
        man.FinishedCatalog()->InsertItem(0, done);
        TMdrLocalDownTrashItem *gone = man.NewTrashItem();
        gone->Task().SetTargetPath(dir.filePath("b.mp3"));
        man.DeletedCatalog()->InsertItem(0, gone);
        EXPECT_EQ(man.IndexOfCompletedFile(dir.filePath("a.mp3")), 0);
        // The whole path is compared, not just the file name a.mp3.
        EXPECT_EQ(man.IndexOfCompletedFile(dir.filePath("other/a.mp3")), -1);
        ASSERT_TRUE(lists.Save(file));
    }
    const QByteArray good = testing_support::readFile(file);
    {
        TMdrLocalDownloadLists lists(&translator());
        ASSERT_TRUE(lists.Load(file));
        TMdrLocalDownloadManager &man = lists.Manager();
        ASSERT_TRUE(man.FinishedCatalog() && man.DeletedCatalog());
        // The deleted catalog comes before the deleted download inside it.
        EXPECT_EQ(man.DeletedCatalog(), man.Root().GetItem(1));
        ASSERT_EQ(man.FinishedCatalog()->Count(), 1);
        TMdrLocalDownItemObject *entry = man.FinishedCatalog()->GetItem(0);
        // The cast is unchecked and relies on the loader creating this very type; the assertion
        // below catches only missing data.
        auto *data = static_cast<TMdrSongDownloadItemExData *>(entry->Task().Data());
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->Keyword, "a song");
        EXPECT_EQ(data->LinkItem().SongTitle, "A");
        EXPECT_EQ(data->Catalog(), man.FinishedCatalog()); // found again by title
        EXPECT_EQ(data->Task, &entry->Task());
        EXPECT_EQ(entry->Task().TargetPath(), dir.filePath("a.mp3"));

        // A record whose writer fails half-way: the save fails, the file stays.
        man.OnSaveTaskData = [](TUltraComponent *, TUltraMultiDownloadItem *, TUltraStream &stream) {
            stream.WriteInteger(7);
            throw std::runtime_error("disk trouble");
        };
        // Save has to turn the exception into a false result; if it escaped, the test would fail.
        EXPECT_FALSE(lists.Save(file));
        EXPECT_EQ(testing_support::readFile(file), good);

        // The entry is looked up by the address of its task. Neither entry nor data is used after
        // this line.
        man.DeleteTaskEntry(&entry->Task());
        EXPECT_EQ(man.FinishedCatalog()->Count(), 0);
    }
}

// Names the code page cannot hold in the download lists (DownloadingItems.dat,
// LocalDownMan.dat) and in a job's state file come back as they were.
TEST(LocalDownloadLists, NamesOutsideTheCodePageSurviveEveryDownloadFile)
{
    testsupport::ensureQtApp();
    QTemporaryDir dir;
    // The literal is split because a hex escape takes in every hex digit that follows: the e after
    // \x87 or \x9F would become part of the escape. The last character needs two UTF-16 units.
    const QString name = QString::fromUtf8("\xC3\x87"
                                           "elik Gr\xC3\xBC\xC3\x9F"
                                           "e S\xC3\xB8ren \xE2\x82\xAC \xF0\x9F\x98\x80");
    const QString folder = dir.filePath(name);
    // The name is used for the folder as well as the file, so each stored path holds it twice.
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = folder + QStringLiteral("/") + name + QStringLiteral(".mp3");
    // The name goes into the link without percent encoding, and the link must be read back in
    // exactly that form. No job is started, so nothing is fetched.
    const QString url = QStringLiteral("http://127.0.0.1:9/") + name + QStringLiteral(".mp3");
    // The lists name a finished file.
    ASSERT_TRUE(testing_support::writeFile(target, "song"));

    // The job list.
    {
        TUltraMultiDownloadMan jobs;
        TUltraMultiDownloadItem *job = jobs.AddItem();
        job->SetTargetPath(target);
        job->Title = name;
        job->AddUrl(url);
        ASSERT_TRUE(jobs.SaveToFile(dir.filePath("DownloadingItems.dat")));
    }
    TUltraMultiDownloadMan jobs;
    ASSERT_TRUE(jobs.LoadFromFile(dir.filePath("DownloadingItems.dat")));
    ASSERT_EQ(jobs.JobCount(), 1);
    EXPECT_EQ(jobs.Job(0)->TargetPath(), target);
    EXPECT_EQ(jobs.Job(0)->Title, name);
    // Link 0 is read next, so at least one must exist; the exact number is left open.
    ASSERT_GE(jobs.Job(0)->Urls().Count(), 1);
    EXPECT_EQ(jobs.Job(0)->Urls().Link(0)->Url(), url);
    // A job's own state file, beside its download.
    const QString partial = folder + QStringLiteral("/partial ") + name + QStringLiteral(".mp3");
    {
        // This job belongs to no manager, and only its state file is written; the download itself
        // is never created.
        TUltraMultiDownloadItem job;
        job.SetTargetPath(partial);
        job.AddUrl(url);
        ASSERT_TRUE(job.SaveStateFile());
    }
    TUltraMultiDownloadItem state;
    // LoadStateFile takes no argument, so the target path has to be set first: it is all this
    // object has to find the file by.
    state.SetTargetPath(partial);
    ASSERT_TRUE(state.LoadStateFile());
    ASSERT_GE(state.Urls().Count(), 1);
    EXPECT_EQ(state.Urls().Link(0)->Url(), url);

    // The finished list, with its song's names and keyword.
    const QString file = dir.filePath("LocalDownMan.dat");
    {
        TMdrLocalDownloadLists lists(&translator());
        ASSERT_TRUE(lists.Load(file));
        TMdrLocalDownloadManager &man = lists.Manager();
        TMdrLocalDownCompleteItem *done = man.NewCompleteItem();
        done->Task().SetTargetPath(target);
        auto *data = new TMdrSongDownloadItemExData;
        data->Keyword = name;
        data->LinkItem().SongTitle = name;
        data->LinkItem().ArtistTitle = name;
        // The catalog must come from the same manager the entry is inserted into, since it is
        // found again by title after loading.
        data->SetCatalog(man.FinishedCatalog());
        data->Task = &done->Task();
        done->Task().SetData(data);
        man.FinishedCatalog()->InsertItem(0, done);
        ASSERT_TRUE(lists.Save(file));
    }
    TMdrLocalDownloadLists lists(&translator());
    ASSERT_TRUE(lists.Load(file));
    TMdrLocalDownloadManager &man = lists.Manager();
    ASSERT_EQ(man.FinishedCatalog()->Count(), 1);
    const TMdrLocalDownItemObject *entry = man.FinishedCatalog()->GetItem(0);
    EXPECT_EQ(entry->Task().TargetPath(), target);
    const auto *data = static_cast<const TMdrSongDownloadItemExData *>(entry->Task().Data());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->Keyword, name);
    EXPECT_EQ(data->LinkItem().SongTitle, name);
    EXPECT_EQ(data->LinkItem().ArtistTitle, name);
    // Looking up by path must also work with such a name, not just reading it back.
    EXPECT_EQ(man.IndexOfCompletedFile(target), 0);
}
