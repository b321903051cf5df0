// Downloads under faults, against loopback mirrors that fail on purpose:
// writes that fail, jobs killed outright or started again after a failure,
// outages while connections run or after some finished, and the cache that
// plays the song meanwhile. Every test checks the bytes of the result.
#include "web/MultiDownloadItem.h"

#include "DownloadTestSupport.h"
#include "FaultMirror.h"
#include "QtApp.h"
#include "TestFiles.h"

#include "web/DownSliceItem.h"
#include "web/DownloadCaches.h"
#include "web/DownloadFileItem.h"
#include "web/MultiDownloadMan.h"
#include "web/MultiDownloadUrlItem.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <string>
#include <thread>
#include <vector>

using downloadtest::fileSha256;
using downloadtest::sha256;

namespace {

// The manager's notices of one job, counted.
struct Notices
{
    explicit Notices(TUltraMultiDownloadMan &man)
    {
        man.OnItemDownloadComplete = [this](TUltraMultiDownloadMan *, TUltraMultiDownloadItem *) { ++completes; };
        man.OnItemDownloadFailed = [this](TUltraMultiDownloadMan *, TUltraMultiDownloadItem *) { ++failures; };
    }
    bool waitEnd(int timeoutMs = 90000) const
    {
        return testsupport::processEventsUntil([&] { return completes + failures > 0; }, timeoutMs);
    }
    int completes = 0, failures = 0;
};

void pause(int ms)
{
    testsupport::processEventsUntil([] { return false; }, ms);
}

qint64 recordedBytes(const TUltraMultiDownloadItem &job)
{
    qint64 sum = 0;
    for (int i = 0; i < job.Slices().Count(); ++i)
        sum += job.Slices().Slice(i)->Done;
    return sum;
}

// Every range the job records as done holds the source's bytes.
void expectRecordedRangesExact(const TUltraMultiDownloadItem &job, const QByteArray &data, const QByteArray &content)
{
    for (int i = 0; i < job.Slices().Count(); ++i) {
        const TUltraDownSliceItem *slice = job.Slices().Slice(i);
        if (slice->Done == 0)
            continue;
        SCOPED_TRACE(testing::Message() << "slice at " << slice->Start << ", done " << slice->Done);
        ASSERT_LE(qint64(slice->Start) + slice->Done, data.size());
        EXPECT_EQ(data.mid(slice->Start, slice->Done), content.mid(slice->Start, slice->Done));
    }
}

class DownloadFaults : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::ensureQtApp();
        ASSERT_TRUE(dir.isValid());
    }
    QString target(const QString &name = QStringLiteral("song.mp3")) const { return dir.filePath(name); }
    TUltraMultiDownloadItem *newJob(TUltraMultiDownloadMan &man, const QStringList &urls) const
    {
        TUltraMultiDownloadItem *job = man.AddItem();
        job->SetTargetPath(target());
        for (const QString &url : urls)
            job->AddUrl(url);
        return job;
    }

    // The download driver, run to its end; its exit code, or -1. output
    // gets what it printed and logged.
    int runChild(const QStringList &args, QByteArray *output = nullptr, int timeoutMs = 120000) const
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral(KAVO_DOWNLOAD_CHILD), args);
        if (!child.waitForStarted(10000))
            return -1;
        const bool ended = testsupport::processEventsUntil(
            [&] { return child.state() == QProcess::NotRunning || child.waitForFinished(10); }, timeoutMs);
        if (!ended) {
            child.kill();
            child.waitForFinished(10000);
            return -1;
        }
        if (output)
            *output = child.readAll();
        return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(DownloadFaults, WritesThatFailAreFetchedAgainOrFailTheJobNeverCompleteWithOtherBytes)
{
    const QByteArray content = downloadtest::randomBytes(1200000);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < rlim_t(content.size()))
        GTEST_SKIP() << "the file-size limit cannot be lifted far enough here";
    FaultMirror mirror(content, 200000);
    ASSERT_TRUE(mirror.start());
    const QString limitBytes = QString::number(content.size() / 4);

    // The "disk" fills a quarter of the way and frees three seconds later.
    QByteArray output;
    EXPECT_EQ(
        runChild({"--fsize-limit", limitBytes, "--free-after", "3000", target(), mirror.url(), mirror.url()}, &output),
        0)
        << output.constData();
    EXPECT_TRUE(output.contains("Cannot write")) << "no write failed";
    EXPECT_EQ(fileSha256(target()), sha256(content));
    EXPECT_FALSE(QFileInfo::exists(target() + ".swsdown"));
    EXPECT_FALSE(QFileInfo::exists(target() + ".swsdncfg"));

    // It stays full: the job fails with its reason, and what its state file
    // records is what the data file holds.
    const QString full = target(QStringLiteral("full.mp3"));
    EXPECT_EQ(runChild({"--fsize-limit", limitBytes, "--retries", "1", full, mirror.url(), mirror.url()}, &output), 1);
    EXPECT_TRUE(output.contains("download failed: Cannot write")) << output.constData();
    EXPECT_FALSE(QFileInfo::exists(full));
    TUltraMultiDownloadItem saved;
    saved.SetTargetPath(full);
    ASSERT_TRUE(saved.DownloadContinued);
    EXPECT_GT(recordedBytes(saved), 0);
    EXPECT_LE(recordedBytes(saved), content.size() / 4);
    expectRecordedRangesExact(saved, testing_support::readFile(full + ".swsdown"), content);
}

TEST_F(DownloadFaults, AFailedJobStartedAgainFetchesOnlyWhatWasNotRecorded)
{
    const QByteArray content = downloadtest::randomBytes(1500000);
    FaultMirror mirror(content, 150000);
    ASSERT_TRUE(mirror.start());
    TUltraMultiDownloadMan man;
    man.MaxRetryCount = 1;
    Notices notices(man);
    // One URL twice: no connection is moved to the other, so every byte the
    // mirror sends is a byte of a range asked for once.
    TUltraMultiDownloadItem *job = newJob(man, {mirror.url(), mirror.url()});
    job->StartDownload();
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return job->DownloadedSize > 400000; }, 60000));

    // Both connections go down at once: the job fails, and says so once.
    mirror.kill();
    ASSERT_TRUE(notices.waitEnd());
    pause(1500);
    EXPECT_EQ(notices.failures, 1);
    EXPECT_EQ(notices.completes, 0);
    EXPECT_EQ(job->DownloadState(), mldsDownloadFailed);
    const qint64 recorded = recordedBytes(*job);
    EXPECT_GT(recorded, 400000);
    expectRecordedRangesExact(*job, testing_support::readFile(target() + ".swsdown"), content);

    // Back again, the same job resumes: only what was not recorded comes again.
    ASSERT_TRUE(mirror.revive());
    const int64_t before = mirror.bytesSent();
    const int requestsBefore = mirror.requestCount();
    notices.failures = 0;
    job->StartDownload();
    ASSERT_TRUE(notices.waitEnd());
    ASSERT_EQ(notices.completes, 1);
    EXPECT_EQ(notices.failures, 0);
    EXPECT_EQ(fileSha256(target()), sha256(content));
    // A range asked for ends one byte late on the wire, as it always has.
    const int ranges = mirror.requestCount() - requestsBefore;
    EXPECT_LE(mirror.bytesSent() - before, content.size() - recorded + ranges);
}

TEST_F(DownloadFaults, AnOutageAfterOneConnectionFinishedEndsWithTheMirrorsReturn)
{
    const QByteArray content = downloadtest::randomBytes(1000000);
    FaultMirror mirror(content, 150000);
    ASSERT_TRUE(mirror.start());
    TUltraMultiDownloadMan man;
    Notices notices(man);
    TUltraMultiDownloadItem *job = newJob(man, {mirror.url(), mirror.url(), mirror.url()});
    // Two small head parts that finish soon, and the rest.
    job->FixedPartMode = true;
    job->PartSize = 30000;
    job->StartDownload();
    // A part ends either with the document (complete) or, when the byte past
    // its end comes in a block of its own, by closing itself (ready): both
    // leave it idle with all its bytes.
    const auto finished = [&](int link) {
        if (job->UrlCount() <= link)
            return false;
        const TUltraDownloadFileItem &engine = job->Urls().Link(link)->DownloadEngine();
        return engine.EndPos > engine.StartPos && engine.DownloadBytes >= engine.EndPos - engine.StartPos
               && (engine.State() == dfsDownloadComplete || engine.State() == dfsReady);
    };
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return finished(0) && finished(1); }, 60000));
    ASSERT_EQ(notices.completes, 0);

    mirror.outage(0, 1000);
    pause(1000);
    // The now-playing engine's stall watchdog checks every 30 s: the job is
    // done well before it would give the download up.
    QElapsedTimer sinceReturn;
    sinceReturn.start();
    ASSERT_TRUE(notices.waitEnd(30000));
    EXPECT_LT(sinceReturn.elapsed(), 30000);
    EXPECT_EQ(notices.completes, 1);
    EXPECT_EQ(fileSha256(target()), sha256(content));
    EXPECT_EQ(man.ActiveCount(), 0);
}

TEST_F(DownloadFaults, AMirrorThatTricklesIsLeftForTheOthers)
{
    const QByteArray content = downloadtest::randomBytes(400000);
    FaultMirror fast(content, 400000);
    FaultMirror trickle(content, 1);
    ASSERT_TRUE(fast.start());
    ASSERT_TRUE(trickle.start());
    TUltraMultiDownloadMan man;
    Notices notices(man);
    newJob(man, {fast.url(), trickle.url()})->StartDownload();
    ASSERT_TRUE(notices.waitEnd(60000));
    EXPECT_EQ(notices.completes, 1);
    EXPECT_EQ(fileSha256(target()), sha256(content));
    EXPECT_LT(trickle.bytesSent(), 1000);
    EXPECT_GE(fast.bytesSent(), content.size() - trickle.bytesSent());
}

TEST_F(DownloadFaults, KilledAtTenPointsTheDownloadEndsExactAndFetchesLittleTwice)
{
    // Two mirrors at 512 KiB/s: a MiB a second, so a state saved after every
    // MiB or second leaves a kill less than a MiB to fetch again.
    const int64_t mib = 1024 * 1024;
    const QByteArray content = downloadtest::randomBytes(24 * mib);
    FaultMirror first(content, 512 * 1024), second(content, 512 * 1024);
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(second.start());
    const auto sent = [&] { return first.bytesSent() + second.bytesSent(); };
    const auto recorded = [&] {
        TUltraMultiDownloadItem state;
        state.SetTargetPath(target());
        return state.DownloadContinued ? recordedBytes(state) : 0;
    };
    const QStringList args = {target(), first.url(), second.url()};
    // What each run fetched and did not record, fetched again by the next.
    std::vector<int64_t> losses;
    std::string shown; // in KiB, for the messages
    for (int point = 1; point <= 10; ++point) {
        SCOPED_TRACE(point);
        const qint64 recordedBefore = recorded();
        const int64_t sentBefore = sent();
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QStringLiteral(KAVO_DOWNLOAD_CHILD), args);
        ASSERT_TRUE(child.waitForStarted(10000));
        // 1.4 or 3.4 MiB into the run, by the mirrors' own count: late in a
        // second, where a save only every two seconds would lose 1.4 MiB.
        const int64_t due = sentBefore + (point % 2 ? 14 : 34) * mib / 10;
        ASSERT_TRUE(testsupport::processEventsUntil(
            [&] { return sent() >= due || child.state() == QProcess::NotRunning; }, 120000));
        ASSERT_EQ(child.state(), QProcess::Running) << "ended before it was killed";
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(10000));
        losses.push_back((sent() - sentBefore) - (recorded() - recordedBefore));
        shown += std::to_string(losses.back() / 1024) + ' ';
    }
    QByteArray output;
    ASSERT_EQ(runChild(args, &output), 0) << output.constData();
    EXPECT_EQ(fileSha256(target()), sha256(content));
    EXPECT_FALSE(QFileInfo::exists(target() + ".swsdncfg"));
    // The mirrors count bytes still on their way too, which a busy machine
    // holds longer: the typical kill is judged, and the total with room for
    // that. Saving every two seconds loses 1.4 MiB a kill and fetches 1.65x.
    std::nth_element(losses.begin(), losses.begin() + losses.size() / 2, losses.end());
    EXPECT_LT(losses[losses.size() / 2], mib) << "lost per kill (KiB): " << shown;
    EXPECT_LE(double(sent()), 1.45 * content.size())
        << "first " << first.bytesSent() << ", second " << second.bytesSent() << "; lost per kill (KiB): " << shown;
}

// ---------------------------------------------------------------- the cache

namespace {

class CacheFaults : public DownloadFaults
{
protected:
    void SetUp() override
    {
        DownloadFaults::SetUp();
        caches.SetCachesFolder(dir.filePath(QStringLiteral("caches")));
        // The defaults the now-playing engine gives: two connections per link.
        caches.SetPowerThreadCount(2);
        item().OnDownloadFailed = [this](TUltraDownloadCacheItem *) { ++givenUp; };
        item().OnDownloadDone = [this](TUltraDownloadCacheItem *) { ++done; };
    }
    void TearDown() override
    {
        caches.StopCache();
        caches.FreeMan();
    }
    TUltraDownloadCacheItem &item() { return caches.DefaultItem(); }
    // Counts the failure notices that reach the cache from its manager.
    void countFailureNotices()
    {
        TUltraMultiDownloadMan &man = caches.Man();
        auto forward = man.OnItemDownloadFailed;
        man.OnItemDownloadFailed = [this, forward](TUltraMultiDownloadMan *m, TUltraMultiDownloadItem *job) {
            ++failureNotices;
            forward(m, job);
        };
    }

    TUltraDownloadCaches caches;
    int givenUp = 0, done = 0, failureNotices = 0;
};

// Reads the item from its head to the end as the decoder does, on a thread
// of its own.
struct Player
{
    explicit Player(TUltraDownloadCacheItem &item)
        : item(item)
        , thread([this, &item] {
            char buffer[16384];
            qint32 n = 0;
            while ((n = item.ReadData(buffer, sizeof buffer)) > 0)
                bytes.append(buffer, n);
            finished = true;
        })
    {}
    ~Player()
    {
        item.StopCache(); // a read that still waits gives up
        thread.join();
    }
    TUltraDownloadCacheItem &item;
    QByteArray bytes;
    std::atomic<bool> finished{false};
    std::thread thread;
};

} // namespace

TEST_F(CacheFaults, ASongPlaysToItsEndThroughAnElevenSecondOutageWithOneFailureAtMost)
{
    const QByteArray content = downloadtest::randomBytes(3 * 1024 * 1024);
    FaultMirror first(content, 512 * 1024), second(content, 512 * 1024);
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(second.start());
    item().FileSize = content.size();
    item().AddUrl(first.url());
    item().AddUrl(second.url());
    item().StartCache(QString());
    countFailureNotices();
    ASSERT_EQ(item().DownloadItem()->UrlCount(), 4);
    ASSERT_EQ(caches.Man().MaxRetryCount, 3);

    Player player(item());
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return item().CachedSize() > content.size() * 2 / 5; }, 60000));
    ASSERT_FALSE(player.finished);
    first.outage(0, 11000);
    second.outage(0, 11000);
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return player.finished.load(); }, 120000));
    EXPECT_EQ(player.bytes.size(), content.size());
    EXPECT_TRUE(player.bytes == content) << "the bytes played differ from the song";
    // The last bytes can be read before the job's end reaches the cache.
    testsupport::processEventsUntil([&] { return done > 0; }, 30000);
    EXPECT_LE(failureNotices, 1);
    EXPECT_EQ(givenUp, 0);
    EXPECT_EQ(done, 1);
}

TEST_F(CacheFaults, ALengthRequestThatWaitsMarksTheCacheBusyUntilItsBytesCome)
{
    const QByteArray content = downloadtest::randomBytes(1024 * 1024);
    FaultMirror mirror(content, 100000);
    ASSERT_TRUE(mirror.start());
    item().BufferSize = 50000;
    item().FileSize = content.size();
    item().AddUrl(mirror.url());
    QList<TUltraDownloadCacheState> states;
    bool offThread = false;
    item().OnCacheStateChanged = [&](TUltraDownloadCacheItem *changed) {
        states.append(changed->CacheState());
        offThread |= QThread::currentThread() != qApp->thread();
    };
    item().StartCache(QString());
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return item().Playing; }, 60000));
    ASSERT_EQ(item().CacheState(), dcsCacheDone);
    states.clear();

    const qint32 ahead = item().CachedSize() + 200000;
    std::atomic<qint32> answer{-1};
    std::thread asking([&] { answer = item().QueryLength(ahead); });
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return item().CacheState() == dcsCacheDoing; }, 5000));
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return answer >= 0; }, 60000));
    asking.join();
    EXPECT_EQ(answer, ahead);
    EXPECT_EQ(item().CacheState(), dcsCacheDone);
    pause(200);
    const QList<TUltraDownloadCacheState> expected = {dcsCacheDoing, dcsCacheDone};
    EXPECT_EQ(states, expected);
    EXPECT_FALSE(offThread);
    item().OnCacheStateChanged = nullptr;
}

// ---------------------------------------------------------------- files

class DownloadFiles : public DownloadFaults
{
protected:
    void SetUp() override
    {
        DownloadFaults::SetUp();
        for (const char *name : {"HOME", "XDG_DATA_HOME"})
            saved.append({name, qgetenv(name)});
        // Home and trash on the download folder's file system.
        qputenv("HOME", QFile::encodeName(dir.filePath(QStringLiteral("home"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
        QDir().mkpath(dir.filePath(QStringLiteral("home")));
    }
    void TearDown() override
    {
        for (const auto &entry : saved) {
            if (entry.second.isNull())
                qunsetenv(entry.first);
            else
                qputenv(entry.first, entry.second);
        }
    }
    QByteArray trashed(const QString &name) const
    {
        return testing_support::readFile(dir.filePath(QStringLiteral("data/Trash/files/")) + name);
    }

    QList<QPair<const char *, QByteArray>> saved;
};

TEST_F(DownloadFiles, DeletedDownloadFilesGoToTheTrash)
{
    TUltraMultiDownloadMan man;
    TUltraMultiDownloadItem *job = man.AddItem();
    job->SetTargetPath(target());
    job->TargetFileSize = 1000;
    job->Slices().AddSlice(0, 1000, 10);
    ASSERT_TRUE(testing_support::writeFile(job->TargetPath(), "0123456789"));
    ASSERT_TRUE(job->SaveStateFile());
    const QByteArray state = testing_support::readFile(job->StateFileName());

    EXPECT_TRUE(job->DeleteDownloadFiles(true));
    EXPECT_FALSE(QFileInfo::exists(target() + ".swsdown"));
    EXPECT_FALSE(QFileInfo::exists(target() + ".swsdncfg"));
    EXPECT_EQ(trashed(QStringLiteral("song.mp3.swsdown")), "0123456789");
    EXPECT_EQ(trashed(QStringLiteral("song.mp3.swsdncfg")), state);
}

TEST_F(DownloadFiles, AFinishedJobRemovesItsOwnStateFileAndNoOther)
{
    // Another download, "song" without an extension, has its state beside.
    ASSERT_TRUE(testing_support::writeFile(target(QStringLiteral("song.swsdown")), "theirs"));
    ASSERT_TRUE(testing_support::writeFile(target(QStringLiteral("song.swsdncfg")), "their state"));

    // Finished in an earlier run, its state file left behind.
    ASSERT_TRUE(testing_support::writeFile(target(), "finished"));
    ASSERT_TRUE(testing_support::writeFile(target() + ".swsdncfg", "its state"));
    TUltraMultiDownloadMan man;
    Notices notices(man);
    TUltraMultiDownloadItem *job = man.AddItem();
    job->SetTargetPath(target());
    EXPECT_EQ(job->StateFileName(), target() + ".swsdncfg");
    job->StartDownload();
    EXPECT_EQ(job->DownloadState(), mldsDownloadDone);
    ASSERT_TRUE(notices.waitEnd(5000));
    EXPECT_FALSE(QFileInfo::exists(target() + ".swsdncfg"));
    EXPECT_EQ(trashed(QStringLiteral("song.mp3.swsdncfg")), "its state");
    EXPECT_EQ(testing_support::readFile(target(QStringLiteral("song.swsdncfg"))), "their state");

    // Downloaded now: the same.
    const QByteArray content = downloadtest::randomBytes(100000);
    FaultMirror mirror(content);
    ASSERT_TRUE(mirror.start());
    TUltraMultiDownloadItem *fresh = man.AddItem();
    fresh->SetTargetPath(target(QStringLiteral("other.mp3")));
    fresh->AddUrl(mirror.url());
    ASSERT_TRUE(testing_support::writeFile(target(QStringLiteral("other.swsdncfg")), "another state"));
    notices.completes = 0;
    fresh->StartDownload();
    ASSERT_TRUE(notices.waitEnd());
    EXPECT_EQ(fileSha256(target(QStringLiteral("other.mp3"))), sha256(content));
    EXPECT_FALSE(QFileInfo::exists(target(QStringLiteral("other.mp3.swsdncfg"))));
    EXPECT_EQ(testing_support::readFile(target(QStringLiteral("other.swsdncfg"))), "another state");
    EXPECT_EQ(testing_support::readFile(target(QStringLiteral("song.swsdncfg"))), "their state");
}
