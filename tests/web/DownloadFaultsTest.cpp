// Downloads under faults, against loopback mirrors that fail on purpose:
// writes that fail, jobs killed outright or started again after a failure,
// outages while connections run or after some finished, mirrors that serve
// another file of the same size, and the cache that plays the song
// meanwhile. Every test checks the bytes of the result.
#include "web/MultiDownloadItem.h"

#include "DownloadTestSupport.h"
#include "EventLoopGaps.h"
#include "FaultMirror.h"
#include "QtApp.h"
#include "TestFiles.h"

#include "web/DownSliceItem.h"
#include "web/DownloadAgreement.h"
#include "web/DownloadCaches.h"
#include "web/DownloadFileItem.h"
#include "web/MultiDownloadMan.h"
#include "web/MultiDownloadUrlItem.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <csignal>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

using downloadtest::fileSha256;
using downloadtest::Notices;
using downloadtest::sha256;

namespace {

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
    // A range asked for ends one byte late on the wire, as it always has;
    // a window checks that the mirror still serves the file recorded.
    const int ranges = mirror.requestCount() - requestsBefore;
    EXPECT_LE(mirror.bytesSent() - before, content.size() - recorded + ranges + TUltraDownloadAgreement::kWindow);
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

TEST_F(DownloadFaults, AMirrorOfAnotherFileIsOutvotedOrTheJobFailsNeverEndingWithOtherBytes)
{
    struct Case
    {
        const char *name;
        int honest;       // mirrors of the source
        int liarAt;       // where the lying mirror stands among them
        int64_t liarRate; // its pace (0: at once)
        bool lands;       // the file lands, else the job fails
    };
    const Case cases[] = {
        {"beside one, after it", 1, 1, 300000, false},   {"beside one, before it", 1, 0, 300000, false},
        {"beside two, first", 2, 0, 300000, true},       {"beside two, between them", 2, 1, 300000, true},
        {"beside two, last and at once", 2, 2, 0, true},
    };
    const QByteArray content = downloadtest::randomBytes(600000);
    const QByteArray other = downloadtest::randomBytes(600000, 99); // the same size
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<FaultMirror>> mirrors;
        QStringList urls;
        for (int i = 0; i <= c.honest; ++i) {
            const bool liar = i == c.liarAt;
            mirrors.push_back(std::make_unique<FaultMirror>(liar ? other : content, liar ? c.liarRate : 300000));
            ASSERT_TRUE(mirrors.back()->start());
            urls.append(mirrors.back()->url());
        }
        const QString name = target(QStringLiteral("case%1.mp3").arg(n++));
        TUltraMultiDownloadMan man;
        Notices notices(man);
        TUltraMultiDownloadItem *job = man.AddItem();
        job->SetTargetPath(name);
        for (const QString &url : urls)
            job->AddUrl(url);
        // The links are compared on the event loop's thread.
        testsupport::EventLoopGaps gaps;
        gaps.start();
        job->StartDownload();
        ASSERT_TRUE(notices.waitEnd());
        gaps.stop();
        if (notices.completes > 0) {
            EXPECT_EQ(fileSha256(name), sha256(content)) << "a complete file with other bytes";
        }
        EXPECT_EQ(notices.completes, c.lands ? 1 : 0);
        if (!c.lands) {
            EXPECT_EQ(notices.failures, 1);
            EXPECT_TRUE(job->LastError.startsWith("The links do not agree")) << qPrintable(job->LastError);
            EXPECT_FALSE(QFileInfo::exists(name));
        }
        EXPECT_LT(gaps.longestWork(), 100) << "ms of work without a turn of the event loop";
    }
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
    // Two mirrors at 512 KiB/s: a MiB a second, so progress recorded every
    // half second (256 KiB a connection) leaves a kill at most half a MiB,
    // and what was on its way, to fetch again.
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
        // 600 to 990 KiB into the run by the mirrors' own count: spread over
        // the half second between two records.
        const int64_t due = sentBefore + (600 + 130 * (point % 4)) * 1024;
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
    // that. Recording every two seconds loses about 0.9 MiB a kill here and
    // fetches 1.35x.
    std::nth_element(losses.begin(), losses.begin() + losses.size() / 2, losses.end());
    EXPECT_LT(losses[losses.size() / 2], 768 * 1024) << "lost per kill (KiB): " << shown;
    EXPECT_LE(double(sent()), 1.3 * content.size())
        << "first " << first.bytesSent() << ", second " << second.bytesSent() << "; lost per kill (KiB): " << shown;
}

// ---------------------------------------------------------------- the cache

namespace {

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

    // The player read the song to its end, every byte of it, and the
    // download ended once.
    void expectPlayedWhole(const Player &player, const QByteArray &content)
    {
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return player.finished.load(); }, 120000));
        EXPECT_EQ(player.bytes.size(), content.size());
        EXPECT_TRUE(player.bytes == content) << "bytes played that are not the song's";
        // The last bytes can be read before the job's end reaches the cache.
        testsupport::processEventsUntil([&] { return done > 0; }, 30000);
        EXPECT_EQ(givenUp, 0);
        EXPECT_EQ(done, 1);
    }

    TUltraDownloadCaches caches;
    int givenUp = 0, done = 0, failureNotices = 0;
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
    expectPlayedWhole(player, content);
    EXPECT_LE(failureNotices, 1);
}

TEST_F(CacheFaults, ASongBesideALyingMirrorPlaysOnlyTheSourcesBytes)
{
    const QByteArray content = downloadtest::randomBytes(1024 * 1024);
    // The first mirror, whose parts are the song's head, answers the short
    // ranges that compare links only after three seconds: the lying second
    // mirror's parts are there long before anyone can tell them wrong.
    LoopbackHttpServer slowToCompare;
    slowToCompare.setHandler([&](const LoopbackHttpServer::Request &request) {
        LoopbackHttpServer::Reply reply = LoopbackHttpServer::file(content, 512 * 1024);
        const auto [first, last] = downloadtest::rangeOf(request.headers.value("range"));
        if (request.headers.contains("range") && last >= 0 && last - first <= TUltraDownloadAgreement::kWindow)
            reply.stallMs = 3000;
        return std::optional(reply);
    });
    ASSERT_TRUE(slowToCompare.start());
    FaultMirror liar(downloadtest::randomBytes(content.size(), 99), 512 * 1024);
    FaultMirror honest(content, 512 * 1024);
    ASSERT_TRUE(liar.start());
    ASSERT_TRUE(honest.start());
    for (const QString &url : {slowToCompare.url("/song.mp3"), liar.url(), honest.url()})
        item().AddUrl(url);
    item().FileSize = content.size();
    item().StartCache(QString());
    // The player starts once the buffer is there, as the play core does, or
    // once the song is complete, when its head came last.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return item().Playing || done > 0; }, 60000));
    Player player(item());
    expectPlayedWhole(player, content);
    EXPECT_EQ(fileSha256(item().DownloadItem()->TargetPath()), sha256(content));
}

// A running job whose data file is not open: here its reload could not
// open it again (a folder stood in its place for a moment). A read then
// gets the bytes the job has from the file, waits while they cannot be
// read, and a read of bytes that do not come in time is a fault. None tells
// the decoder that the song ended, and the song then plays to its end.
TEST_F(CacheFaults, AReadOfARunningJobWithoutItsDataFileOpenNeverEndsTheSong)
{
    const QByteArray content = downloadtest::randomBytes(1024 * 1024);
    FaultMirror mirror(content, 256 * 1024);
    ASSERT_TRUE(mirror.start());
    item().FileSize = content.size();
    item().AddUrl(mirror.url());
    item().StartCache(QString());
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return item().CachedSize() >= 300000; }, 60000));
    TUltraMultiDownloadItem *job = item().DownloadItem();
    ASSERT_NE(job, nullptr);
    const QString data = job->TargetPath();
    const QString aside = data + QStringLiteral(".aside");
    ASSERT_TRUE(QFile::rename(data, aside));
    ASSERT_TRUE(QDir().mkdir(data));
    // From here no event is handled until the reads are done: the job's
    // links write nothing.
    job->Reload();
    ASSERT_TRUE(job->IsDownloading());
    const qint32 cached = item().CachedSize();
    ASSERT_GE(cached, 200000);

    const struct
    {
        const char *what;
        qint32 from;
        qint32 count;
        qint32 expected; // what ReadData answers
        bool unreadableAtFirst;
    } reads[] = {
        {"the head, while the data file cannot be read", 0, 100000, 100000, true},
        {"up to the last byte the job has", cached - 5000, 5000, 5000, false},
        {"bytes the job does not have yet", cached, 16384, -1, false},
    };
    item().ReadTimeoutMs = 1000;
    for (const auto &read : reads) {
        SCOPED_TRACE(read.what);
        ASSERT_TRUE(item().Seek(read.from));
        QByteArray bytes(read.count, '\0');
        std::atomic<qint32> got{-2};
        // The decoder's thread: only there does a read wait.
        std::thread decoder([&] { got = item().ReadData(bytes.data(), read.count); });
        if (read.unreadableAtFirst) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_EQ(got, -2) << "the read waits for bytes it cannot read yet";
            ASSERT_TRUE(QDir().rmdir(data));
            ASSERT_TRUE(QFile::rename(aside, data));
        }
        decoder.join();
        EXPECT_EQ(got, read.expected);
        if (got > 0)
            EXPECT_TRUE(bytes.left(got) == content.mid(read.from, got));
    }
    item().ReadTimeoutMs = 60000;
    ASSERT_TRUE(item().Seek(0));
    Player player(item());
    expectPlayedWhole(player, content);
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
    // A stopped cache lets the question go: joined also when the test fails
    // on the way.
    const auto joinAsking = qScopeGuard([&] {
        if (!asking.joinable())
            return;
        item().StopCache();
        asking.join();
    });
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
