/*
 * Runs multi-link downloads against loopback HTTP servers and checks the bytes on disk, the states
 * reported and the ranges asked for. A typical test sets up replies, builds a job through newJob
 * on an Engine's manager, starts it and turns the Qt event loop in waitEnd until the manager
 * reports an end. The server's request log then shows how the work was split, moved or resumed.
 * Resume tests share the target's partial file and state file between two engines, so they clear
 * the log between the runs.
 */
#include "web/MultiDownloadItem.h"

#include "DownloadTestSupport.h"
#include "LoopbackHttpServer.h"
#include "QtApp.h"
#include "TestFiles.h"

#include "web/DownSliceItem.h"
#include "web/DownloadAgreement.h"
#include "web/MultiDownloadMan.h"
#include "web/MultiDownloadUrlItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <vector>

using downloadtest::fileSha256;
using downloadtest::rangeOf;
using downloadtest::sha256;

namespace {

// A manager and what it reported.
struct Engine
{
    // The callbacks capture this, so an Engine has to stay where it was built: a copy or move
    // would leave them counting into the old object.
    Engine()
    {
        man.OnItemDownloadStateChanged = [this](TUltraMultiDownloadMan *, TUltraMultiDownloadItem *,
                                                TUltraMultiDownloadState state) { states.append(state); };
        man.OnItemDownloadComplete = [this](TUltraMultiDownloadMan *, TUltraMultiDownloadItem *) { ++completes; };
        man.OnItemDownloadFailed = [this](TUltraMultiDownloadMan *, TUltraMultiDownloadItem *) { ++failures; };
        man.OnItemDownloadProgress = [this](TUltraMultiDownloadMan *, TUltraMultiDownloadItem *, qint32 bytes) {
            lastProgress = bytes;
        };
    }
    bool waitEnd(int timeoutMs = 60000)
    {
        // Ends at the first completion or failure, whichever job it belongs to, and at once if one
        // was already counted. The counters are never reset, so a second download to be waited for
        // needs a new Engine.
        return testsupport::processEventsUntil([&] { return completes + failures > 0; }, timeoutMs);
    }
    TUltraMultiDownloadMan man;
    QList<TUltraMultiDownloadState> states;
    int completes = 0, failures = 0;
    qint32 lastProgress = 0;
};

class MultiDownloadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The application object has to exist before a test turns the event loop. A failed ASSERT
        // in here makes GoogleTest skip the test body, so the tests can take a running server and
        // a usable folder for granted.
        testsupport::ensureQtApp();
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(dir.isValid());
    }
    QString target(const QString &name = QStringLiteral("song.mp3")) const { return dir.filePath(name); }
    // The requests that asked for path.
    QList<LoopbackHttpServer::Request> requestsFor(const QByteArray &path) const
    {
        QList<LoopbackHttpServer::Request> found;
        for (const LoopbackHttpServer::Request &request : server.requests())
            if (request.path == path)
                found.append(request);
        return found;
    }

    // GoogleTest builds a new fixture for each test, so the request log and the folder start empty
    // and names such as song.mp3 can be used again.
    LoopbackHttpServer server;
    QTemporaryDir dir;
};

// A request after a resume asks for bytes that were missing, or is one of
// the windows that check the links still serve the file recorded so far.
bool missingOrCheck(const QByteArray &range, const QList<std::pair<qint64, qint64>> &gaps)
{
    // The second number is treated as the slice's end, Start + Size, the same way the gaps store
    // theirs. With a gap of 300000 to 400000, a request for 350000-400000 passes; 250000-400000
    // fails, if longer than a window, because it fetches 50000 known bytes again.
    const auto [first, last] = rangeOf(range);
    if (last - first <= TUltraDownloadAgreement::kWindow)
        return true;
    for (const auto &[start, end] : gaps)
        if (first >= start && first < end && last <= end)
            return true;
    return false;
}

TUltraMultiDownloadItem *newJob(Engine &engine, const QString &target, const QStringList &urls)
{
    // The job is made by the engine's manager so that its end reaches the counters waitEnd
    // watches. The path is set before the links are added; with an empty list the job only claims
    // its name.
    TUltraMultiDownloadItem *job = engine.man.AddItem();
    job->SetTargetPath(target);
    for (const QString &url : urls)
        job->AddUrl(url);
    return job;
}

} // namespace

TEST_F(MultiDownloadTest, ThreeThrottledMirrorsGiveTheSourceBytesAndAreAllUsed)
{
    const QByteArray content = downloadtest::randomBytes(600000);
    for (const char *path : {"/a/song.mp3", "/b/song.mp3", "/c/song.mp3"})
        server.setReply(path, LoopbackHttpServer::file(content, 200000));
    Engine engine;
    TUltraMultiDownloadItem *job = newJob(engine, target(), {server.url("/a/song.mp3"), server.url("/b/song.mp3"),
                                                             server.url("/c/song.mp3")});
    // The data is written under a working name, and the final name comes back only once the
    // download is done. The two extensions checked at the end are the partial data and the state
    // file, and neither may remain.
    EXPECT_EQ(job->TargetPath(), target() + ".swsdown");
    job->StartDownload();
    ASSERT_TRUE(engine.waitEnd());
    ASSERT_EQ(engine.completes, 1);
    EXPECT_EQ(job->DownloadState(), mldsDownloadDone);
    EXPECT_EQ(job->TargetPath(), target());
    EXPECT_EQ(fileSha256(target()), sha256(content));
    EXPECT_FALSE(QFileInfo::exists(target() + ".swsdown"));
    EXPECT_FALSE(QFileInfo::exists(target() + ".swsdncfg"));
    for (const QByteArray path : {"/a/song.mp3", "/b/song.mp3", "/c/song.mp3"}) {
        bool ranged = false;
        for (const LoopbackHttpServer::Request &request : requestsFor(path))
            ranged |= request.headers.contains("range");
        EXPECT_TRUE(ranged) << path.constData();
    }
    // Each state passed through was noticed, in order.
    const QList<TUltraMultiDownloadState> expected = {mldsRequiring, mldsDownloading, mldsDownloadDone};
    EXPECT_EQ(engine.states, expected);
    EXPECT_EQ(engine.lastProgress > 0, true);
}

TEST_F(MultiDownloadTest, SlicesMoveAwayFromAStalledMirror)
{
    const QByteArray content = downloadtest::randomBytes(400000);
    server.setReply("/fast1", LoopbackHttpServer::file(content, 300000));
    server.setReply("/fast2", LoopbackHttpServer::file(content, 300000));
    LoopbackHttpServer::Reply stalled = LoopbackHttpServer::file(content, 300000);
    // The mirror goes silent after 2000 bytes for 120 seconds, twice as long as waitEnd allows.
    // The job therefore cannot pass by sitting out the pause; another link has to take over the
    // rest of the slice.
    stalled.stallAfter = 2000;
    stalled.stallMs = 120000;
    server.setReply("/stalled", stalled);
    Engine engine;
    TUltraMultiDownloadItem *job =
        newJob(engine, target(), {server.url("/fast1"), server.url("/stalled"), server.url("/fast2")});
    job->StartDownload();
    ASSERT_TRUE(engine.waitEnd());
    ASSERT_EQ(engine.completes, 1);
    EXPECT_EQ(fileSha256(target()), sha256(content));
    // The stalled mirror's slice was finished by a fast one: a request for a
    // range inside its slice, beyond what it had sent, went to a fast mirror.
    // Its slice is the range it was asked for; a window that checks the
    // links is shorter.
    qint64 stalledStart = -1;
    for (const LoopbackHttpServer::Request &request : requestsFor("/stalled")) {
        const auto [first, last] = rangeOf(request.headers.value("range"));
        if (last - first > TUltraDownloadAgreement::kWindow)
            stalledStart = first;
    }
    // Still -1 if the stalled mirror was never given a slice, in which case the search below would
    // prove nothing.
    ASSERT_GE(stalledStart, 0);
    bool taken = false;
    for (const QByteArray path : {"/fast1", "/fast2"})
        for (const LoopbackHttpServer::Request &request : requestsFor(path)) {
            const qint64 first = rangeOf(request.headers.value("range")).first;
            // A third of 400000 is 133333. With stalledStart at 133333, starts from 133334 to
            // 266665 count. The strict bounds leave out a request for the stalled slice from its
            // very first byte and one for the next slice, which starts at 266666.
            taken |= first > stalledStart && first < stalledStart + content.size() / 3;
        }
    EXPECT_TRUE(taken);
}

TEST_F(MultiDownloadTest, MirrorsOfAnotherFileOrWithoutRangesAreDropped)
{
    const QByteArray content = downloadtest::randomBytes(300000);
    server.setReply("/good1", LoopbackHttpServer::file(content, 400000));
    server.setReply("/good2", LoopbackHttpServer::file(content, 400000));
    LoopbackHttpServer::Reply whole = LoopbackHttpServer::file(content);
    whole.ranges = false;
    server.setReply("/noranges", whole);
    // Differs from the good mirrors both in content, through another seed, and in size, by a
    // single byte. Had even one block of it been written, the hash of the finished file would not
    // match.
    server.setReply("/other", LoopbackHttpServer::file(downloadtest::randomBytes(300001, 99)));
    Engine engine;
    TUltraMultiDownloadItem *job = newJob(
        engine, target(), {server.url("/good1"), server.url("/noranges"), server.url("/other"), server.url("/good2")});
    job->StartDownload();
    ASSERT_TRUE(engine.waitEnd());
    ASSERT_EQ(engine.completes, 1);
    EXPECT_EQ(fileSha256(target()), sha256(content));
    // Shows that the two mirrors really were contacted, so they were dropped because of what they
    // answered and not merely left untried.
    EXPECT_FALSE(requestsFor("/noranges").isEmpty());
    EXPECT_FALSE(requestsFor("/other").isEmpty());
}

TEST_F(MultiDownloadTest, DeadLinksAreReportedAndAJobWithoutALiveLinkFails)
{
    const QByteArray content = downloadtest::randomBytes(100000);
    server.setReply("/ok", LoopbackHttpServer::file(content));
    {
        Engine engine;
        // Port 1 on loopback normally has no listener, so the connection is refused at once and
        // the job has to go on with the other link alone.
        TUltraMultiDownloadItem *job = newJob(engine, target(), {"http://127.0.0.1:1/dead", server.url("/ok")});
        job->StartDownload();
        ASSERT_TRUE(engine.waitEnd());
        EXPECT_EQ(engine.completes, 1);
        EXPECT_EQ(fileSha256(target()), sha256(content));
    }
    {
        Engine engine;
        // A low retry limit makes the job give up well within the time waitEnd allows, as there is
        // no live link to fall back on.
        engine.man.MaxRetryCount = 1;
        TUltraMultiDownloadItem *job = newJob(engine, target("dead.mp3"), {"http://127.0.0.1:1/dead"});
        job->StartDownload();
        ASSERT_TRUE(engine.waitEnd());
        EXPECT_EQ(engine.failures, 1);
        EXPECT_EQ(job->DownloadState(), mldsDownloadFailed);
    }
}

TEST_F(MultiDownloadTest, RepliesWithoutALengthAreReadToTheirEnd)
{
    struct Case
    {
        const char *name;
        bool http10; // else chunked
        int ranged;  // mirrors with a length and ranges beside it
        bool breaks; // the reply breaks off every time
    };
    const Case cases[] = {
        {"HTTP/1.0, closed at its end, alone", true, 0, false}, {"chunked, alone", false, 0, false},
        {"HTTP/1.0 beside two ranged mirrors", true, 2, false}, {"chunked beside a ranged mirror", false, 1, false},
        {"chunked, breaking off every time", false, 0, true},
    };
    const QByteArray content = downloadtest::randomBytes(300000);
    // Numbers both the server path and the target file of a case. It is raised only when the
    // target is named, after the path has used it, so both carry the same number and no case meets
    // another's partial files.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer::Reply unsized;
        unsized.body = content;
        // The client gets no size in advance. With http10 the closing of the connection marks the
        // end, otherwise the last chunk does, so a broken reply must be told apart from a finished
        // one.
        unsized.unknownLength = true;
        unsized.http10 = c.http10;
        unsized.bytesPerSecond = 600000;
        if (c.breaks)
            unsized.cutEvery = 100000;
        const QByteArray path = "/stream" + QByteArray::number(n);
        server.setReply(path, unsized);
        QStringList urls = {server.url(QString::fromLatin1(path))};
        // Each ranged mirror a server of its own: its size probe runs beside.
        std::vector<std::unique_ptr<LoopbackHttpServer>> mirrors;
        for (int i = 0; i < c.ranged; ++i) {
            mirrors.push_back(std::make_unique<LoopbackHttpServer>());
            mirrors.back()->setReply("/song", LoopbackHttpServer::file(content, 300000));
            ASSERT_TRUE(mirrors.back()->start());
            urls.append(mirrors.back()->url("/song"));
        }
        // Declared after the mirrors and so destroyed before them: the servers are still there
        // while the manager shuts its links down.
        Engine engine;
        // The limit also fixes the count expected of the breaking case below: two reads from the
        // first byte, then failure. Changing one means changing the other.
        engine.man.MaxRetryCount = 2;
        TUltraMultiDownloadItem *job = newJob(engine, target(QStringLiteral("stream%1.mp3").arg(n++)), urls);
        job->StartDownload();
        ASSERT_TRUE(engine.waitEnd());
        if (c.breaks) {
            // Read again from its first byte, then given up: never complete
            // with the part it sent.
            EXPECT_EQ(engine.failures, 1);
            EXPECT_FALSE(QFileInfo::exists(job->GetFinalFileName()));
            // Counts only the open-ended GETs from byte 0. Without a known length there is no end
            // to name, and a size probe, which asks for bytes=0-0, does not match.
            int fromStart = 0;
            for (const LoopbackHttpServer::Request &request : requestsFor(path))
                fromStart += request.method == "GET" && request.headers.value("range") == "bytes=0-";
            EXPECT_EQ(fromStart, 2);
            continue;
        }
        ASSERT_EQ(engine.completes, 1);
        // The size was not announced by the stream, so the job must have it right by the end,
        // whether it came from a ranged mirror or from counting the bytes read.
        EXPECT_EQ(job->TargetFileSize, content.size());
        EXPECT_EQ(fileSha256(job->TargetPath()), sha256(content));
    }
}

TEST_F(MultiDownloadTest, AStoppedJobResumesFetchingOnlyWhatWasMissing)
{
    const QByteArray content = downloadtest::randomBytes(800000);
    server.setReply("/m1", LoopbackHttpServer::file(content, 250000));
    server.setReply("/m2", LoopbackHttpServer::file(content, 250000));
    const QStringList urls = {server.url("/m1"), server.url("/m2")};
    QList<std::pair<qint64, qint64>> gaps;
    {
        Engine engine;
        TUltraMultiDownloadItem *job = newJob(engine, target(), urls);
        job->StartDownload();
        // Stops the job with more than 300000 of 800000 bytes there. The throttle keeps both links
        // busy at this point, so a good part is still missing when StopDownload is called.
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return job->DownloadedSize > 300000; }, 60000));
        job->StopDownload();
        EXPECT_EQ(job->DownloadState(), mldsReady);
        // The state is back to ready as soon as StopDownload returns, but the break is waited for
        // through the event loop. The slices are read only after it, when their Done values can be
        // compared with what the next run asks for.
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return engine.states.contains(mldsDownloadBreak); }));
        for (int i = 0; i < job->Slices().Count(); ++i) {
            const TUltraDownSliceItem *slice = job->Slices().Slice(i);
            // Turns a slice's own count into file offsets. Start 400000, Size 400000 and Done
            // 150000 give the gap 550000 to 800000; a finished slice gives none.
            if (slice->Done < slice->Size)
                gaps.append({slice->Start + slice->Done, slice->Start + slice->Size});
        }
    }
    ASSERT_FALSE(gaps.isEmpty());
    ASSERT_TRUE(QFileInfo::exists(target() + ".swsdown"));
    ASSERT_TRUE(QFileInfo::exists(target() + ".swsdncfg"));
    // Forgets the first run's requests, which asked for whole slices and would fail the gap check
    // at the end.
    server.clearRequests();

    Engine engine;
    TUltraMultiDownloadItem *job = engine.man.AddItem();
    job->SetTargetPath(target()); // finds both files: the links and slices come back
    EXPECT_TRUE(job->DownloadContinued);
    // No AddUrl was called on this job, so the two links can only have come from the state file.
    EXPECT_EQ(job->UrlCount(), 2);
    job->StartDownload();
    ASSERT_TRUE(engine.waitEnd());
    ASSERT_EQ(engine.completes, 1);
    EXPECT_EQ(fileSha256(target()), sha256(content));
    for (const LoopbackHttpServer::Request &request : server.requests())
        EXPECT_TRUE(missingOrCheck(request.headers.value("range"), gaps)) << request.headers.value("range").constData();
}

TEST_F(MultiDownloadTest, AKilledProcessIsResumedFromItsStateFile)
{
    const QByteArray content = downloadtest::randomBytes(1000000);
    server.setReply("/k1", LoopbackHttpServer::file(content, 150000));
    server.setReply("/k2", LoopbackHttpServer::file(content, 150000));
    // The download runs in a process of its own while the server stays in this one, so killing the
    // child leaves the mirrors ready for the resumed job.
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QStringLiteral(KAVO_DOWNLOAD_CHILD), {target(), server.url("/k1"), server.url("/k2")});
    ASSERT_TRUE(child.waitForStarted(10000));
    // Wait until the state file records a good part, then kill it outright.
    qint32 recorded = 0;
    ASSERT_TRUE(testsupport::processEventsUntil(
        [&] {
            // Each poll reads the state file afresh through a new item that has no manager and is
            // never started. A file that is not there yet, or is not accepted, counts as 0 bytes
            // and the wait goes on.
            TUltraMultiDownloadItem probe;
            probe.SetTargetPath(target());
            recorded = probe.DownloadContinued ? probe.DownloadedSize : 0;
            return recorded > 300000;
        },
        60000));
    ::kill(pid_t(child.processId()), SIGKILL);
    // SIGKILL cannot be caught, so the child gets no chance to save anything more. Waiting for its
    // end makes sure that nobody writes the state file while it is read below.
    ASSERT_TRUE(child.waitForFinished(10000));

    TUltraMultiDownloadItem saved;
    saved.SetTargetPath(target());
    ASSERT_TRUE(saved.DownloadContinued);
    // The gaps come from what the file says after the kill. Bytes the child had received but not
    // recorded count as missing and may be fetched again.
    QList<std::pair<qint64, qint64>> gaps;
    for (int i = 0; i < saved.Slices().Count(); ++i) {
        const TUltraDownSliceItem *slice = saved.Slices().Slice(i);
        if (slice->Done < slice->Size)
            gaps.append({slice->Start + slice->Done, slice->Start + slice->Size});
    }
    server.clearRequests();
    Engine engine;
    TUltraMultiDownloadItem *job = engine.man.AddItem();
    job->SetTargetPath(target());
    job->StartDownload();
    ASSERT_TRUE(engine.waitEnd());
    ASSERT_EQ(engine.completes, 1);
    EXPECT_EQ(fileSha256(target()), sha256(content));
    qint64 fetched = 0;
    for (const LoopbackHttpServer::Request &request : server.requests()) {
        EXPECT_TRUE(missingOrCheck(request.headers.value("range"), gaps)) << request.headers.value("range").constData();
        const auto [first, last] = rangeOf(request.headers.value("range"));
        fetched += last - first;
    }
    // More than 300000 of the 1000000 bytes were recorded, so fewer than 700000 are missing. The
    // limit of 750000 leaves 50000 for the windows that check the links, yet still catches a job
    // that starts over.
    EXPECT_LT(fetched, content.size() - 250000);
}

TEST_F(MultiDownloadTest, CorruptOrTruncatedStateFilesAreRefused)
{
    // A sound state file, made by a job that learnt its size and plan.
    const QByteArray content = downloadtest::randomBytes(200000);
    server.setReply("/s", LoopbackHttpServer::file(content, 50000));
    {
        Engine engine;
        // The query makes a second link out of the same content, which gives the plan two slices;
        // the check of the untouched file below counts on that.
        TUltraMultiDownloadItem *job = newJob(engine, target(), {server.url("/s"), server.url("/s?2")});
        job->StartDownload();
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return job->DownloadedSize > 20000; }));
        job->StopDownload();
    }
    const QString stateFile = target() + ".swsdncfg";
    const QByteArray good = testing_support::readFile(stateFile);
    ASSERT_GT(good.size(), 100);
    {
        // The untouched bytes have to load first. Otherwise the refusals below could come from a
        // file that was never valid, not from the damage done to it.
        TUltraMultiDownloadItem job;
        job.SetTargetPath(target());
        ASSERT_TRUE(job.DownloadContinued);
        ASSERT_EQ(job.Slices().Count(), 2);
    }
    QByteArray wrongSlice = good;
    // The last slice's Done, made larger than its Size (the last 4 Int32
    // of the file are the container's base record after the children).
    struct Case
    {
        const char *name;
        QByteArray bytes;
    };
    // Changes the first byte alone and leaves the rest of the record valid, so a refusal can only
    // come from that byte.
    QByteArray badVersion = good;
    badVersion[0] = 2;
    const Case cases[] = {
        {"empty", QByteArray()},
        {"truncated in the links", good.left(good.size() / 3)},
        {"truncated in the last slice", good.left(good.size() - 20)},
        {"cut by one byte", good.left(good.size() - 1)},
        {"garbage after the record", good + "trailing"},
        {"another version", badVersion},
        {"noise", downloadtest::randomBytes(good.size(), 3)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testing_support::writeFile(stateFile, c.bytes));
        // A fresh item for each damaged file, so nothing read earlier can hide a partial load. A
        // refusal has to leave no slices behind, even when the damage sits at the very end, and
        // calling LoadStateFile directly must give the same answer.
        TUltraMultiDownloadItem job;
        job.SetTargetPath(target());
        EXPECT_FALSE(job.DownloadContinued);
        EXPECT_EQ(job.Slices().Count(), 0);
        EXPECT_FALSE(job.LoadStateFile());
    }
}

TEST_F(MultiDownloadTest, SlicesArePlannedEvenlyOrInFixedHeadParts)
{
    struct Case
    {
        const char *name;
        int links;
        int size;
        bool fixed;
        QList<QByteArray> ranges; // as asked, in link order
    };
    // An even plan gives the remainder to the last slice: 1001 / 2 is 500, so the second one
    // covers 501 bytes. The fixed plan gives 153600 bytes to every link but the last, which takes
    // the rest, here 307200 to 5000000. The last two cases ask for fixed parts and still expect an
    // even split.
    const Case cases[] = {
        {"one link, one slice", 1, 1001, false, {"bytes=0-1001"}},
        {"two links, odd size", 2, 1001, false, {"bytes=0-500", "bytes=500-1001"}},
        {"fixed parts, three links", 3, 5000000, true, {"bytes=0-153600", "bytes=153600-307200", "bytes=307200-5000000"}},
        {"fixed parts, two links: even", 2, 1000000, true, {"bytes=0-500000", "bytes=500000-1000000"}},
        {"fixed parts, small file: even", 4, 400000, true,
         {"bytes=0-100000", "bytes=100000-200000", "bytes=200000-300000", "bytes=300000-400000"}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray content = downloadtest::randomBytes(c.size, 11);
        QStringList urls;
        for (int i = 0; i < c.links; ++i) {
            const QByteArray path = "/plan" + QByteArray::number(n) + "/" + QByteArray::number(i);
            // Throttled, so that the plan is made before the first link could bring the whole file.
            server.setReply(path, LoopbackHttpServer::file(content, std::max(c.size / 2, 1000)));
            urls.append(server.url(QString::fromLatin1(path)));
        }
        server.clearRequests();
        Engine engine;
        TUltraMultiDownloadItem *job = newJob(engine, target(QStringLiteral("plan%1.bin").arg(n++)), urls);
        // Has to be set before the start, because the plan is made while the job runs and is not
        // expected to change afterwards.
        job->FixedPartMode = c.fixed;
        job->StartDownload();
        ASSERT_TRUE(engine.waitEnd());
        ASSERT_EQ(engine.completes, 1);
        EXPECT_EQ(fileSha256(job->TargetPath()), sha256(content));
        QList<QByteArray> ranges;
        // Going through the links on the outside puts the ranges in link order, whatever order the
        // requests arrived in.
        for (const QString &url : urls)
            for (const LoopbackHttpServer::Request &request : server.requests())
                // The size probe asks for one byte.
                if (server.url(QString::fromLatin1(request.path)) == url && request.headers.contains("range")
                    && request.headers.value("range") != "bytes=0-0") {
                    ranges.append(request.headers.value("range"));
                    // Only a link's first real range belongs to the plan. Later ones may be the
                    // remainder of a slice taken over from another link.
                    break;
                }
        EXPECT_EQ(ranges, c.ranges);
    }
}

TEST_F(MultiDownloadTest, TargetNamesStayUniqueAndFinishedFilesAreNotFetchedAgain)
{
    Engine engine;
    const QString name = target("tune.mp3");
    TUltraMultiDownloadItem *first = newJob(engine, name, {});
    TUltraMultiDownloadItem *second = newJob(engine, name, {});
    TUltraMultiDownloadItem *third = newJob(engine, name, {});
    EXPECT_EQ(first->GetFinalFileName(), name);
    EXPECT_EQ(second->GetFinalFileName(), target("tune(1).mp3"));
    // The third name nests a second number instead of counting up to tune(2).mp3. The case below
    // differs: there a partial file on disk already holds a(1), and the number does go up.
    EXPECT_EQ(third->GetFinalFileName(), target("tune(1)(1).mp3"));
    EXPECT_EQ(first->StateFileName(), name + ".swsdncfg");

    // A leftover partial file is enough to reserve a(1).mp3, though no job in this engine uses it.
    ASSERT_TRUE(testing_support::writeFile(target("a(1).mp3.swsdown"), "x"));
    TUltraMultiDownloadItem *busy = newJob(engine, target("a.mp3"), {});
    TUltraMultiDownloadItem *next = newJob(engine, target("a.mp3"), {});
    EXPECT_EQ(busy->GetFinalFileName(), target("a.mp3"));
    EXPECT_EQ(next->TargetPath(), target("a(2).mp3.swsdown"));

    // Empty brackets are filled in rather than followed by a second pair. The check for the
    // working extension ignores case, so .SWSDOWN is not extended again.
    EXPECT_EQ(TUltraMultiDownloadMan::UniqueName("/x/b().mp3"), "/x/b(1).mp3");
    EXPECT_EQ(TUltraMultiDownloadMan::AddDownloadExt("/x/b.SWSDOWN"), "/x/b.SWSDOWN");

    ASSERT_TRUE(testing_support::writeFile(target("done.mp3"), "finished"));
    // The finished file is already there, so the path gets no working extension and the start
    // leads straight to the done state. The link has no reply set up, and the request count at the
    // end shows that it was never tried.
    TUltraMultiDownloadItem *done = newJob(engine, target("done.mp3"), {server.url("/never")});
    EXPECT_EQ(done->TargetPath(), target("done.mp3"));
    done->StartDownload();
    EXPECT_EQ(done->DownloadState(), mldsDownloadDone);
    // The earlier jobs have no links and are never started, so the end seen here can only be this
    // job's.
    ASSERT_TRUE(engine.waitEnd(5000));
    EXPECT_EQ(engine.completes, 1);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(MultiDownloadTest, FinishingBesideAnExistingFileAndAFailedRename)
{
    const QByteArray content = downloadtest::randomBytes(50000);
    server.setReply("/f", LoopbackHttpServer::file(content));
    {
        Engine engine;
        TUltraMultiDownloadItem *job = newJob(engine, target("x.mp3"), {server.url("/f")});
        // Someone else's file appears under the final name meanwhile.
        engine.man.OnItemDownloadStateChanged = [&](TUltraMultiDownloadMan *, TUltraMultiDownloadItem *,
                                                    TUltraMultiDownloadState state) {
            // By now the job has settled on x.mp3, which was free when it was created. The clash
            // therefore shows up only at the final rename, which has to pick x(1).mp3 and leave
            // the other file's content alone.
            if (state == mldsDownloading)
                testing_support::writeFile(target("x.mp3"), "theirs");
        };
        job->StartDownload();
        ASSERT_TRUE(engine.waitEnd());
        EXPECT_EQ(job->TargetPath(), target("x(1).mp3"));
        EXPECT_EQ(fileSha256(target("x(1).mp3")), sha256(content));
        EXPECT_EQ(testing_support::readFile(target("x.mp3")), "theirs");
    }
    // The folder goes away just before the rename: the job fails and its
    // data stays.
    const QString folder = dir.filePath("sub");
    ASSERT_TRUE(QDir().mkpath(folder));
    Engine engine;
    TUltraMultiDownloadItem *job = newJob(engine, folder + "/y.mp3", {server.url("/f")});
    // Takes the place of the Engine's own recorder, so states stays empty here; completions and
    // failures are still counted, which is what waitEnd needs.
    engine.man.OnItemDownloadStateChanged = [&](TUltraMultiDownloadMan *, TUltraMultiDownloadItem *,
                                                TUltraMultiDownloadState state) {
        // The done state is reported before the rename, so moving the folder inside this callback
        // takes the target away at the last moment. The job then goes from done to failed without
        // reporting a completion.
        if (state == mldsDownloadDone)
            QDir().rename(folder, folder + "-moved");
    };
    job->StartDownload();
    ASSERT_TRUE(engine.waitEnd());
    EXPECT_EQ(engine.completes, 0);
    EXPECT_EQ(engine.failures, 1);
    EXPECT_EQ(job->DownloadState(), mldsDownloadFailed);
    // The path keeps the working name because the rename did not happen. The data itself moved
    // along with the folder and is complete there.
    EXPECT_EQ(job->TargetPath(), folder + "/y.mp3.swsdown");
    EXPECT_EQ(fileSha256(folder + "-moved/y.mp3.swsdown"), sha256(content));
}

TEST_F(MultiDownloadTest, NoticesOfAFreedJobAreDropped)
{
    const QByteArray content = downloadtest::randomBytes(300000);
    server.setReply("/f", LoopbackHttpServer::file(content, 100000));
    Engine engine;
    TUltraMultiDownloadItem *job = newJob(engine, target(), {server.url("/f"), server.url("/f?b")});
    job->StartDownload();
    // Waits until data is flowing, so that the links have notices under way when the reload is
    // posted.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return job->DownloadedSize > 10000; }));
    // Reload rebuilds the links while notices naming the old ones are queued.
    engine.man.PostStep(TUltraMultiDownloadMan::stepReload, job->Id(), 0);
    // The condition is never true, so this simply turns the event loop for half a second and its
    // result is of no interest. At 100000 bytes a second for each of two links, 300000 bytes
    // cannot be finished by then, so the job is deleted in mid-transfer.
    testsupport::processEventsUntil([] { return false; }, 500);
    engine.man.DeleteItem(job);
    EXPECT_EQ(engine.man.JobCount(), 0);
    // job is freed by now and must not be used. This turn of the loop delivers whatever was still
    // queued under its id, and none of it may be counted as an end.
    testsupport::processEventsUntil([] { return false; }, 500);
    EXPECT_EQ(engine.completes + engine.failures, 0);
}
