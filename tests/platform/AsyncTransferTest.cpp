/*
 * Runs AsyncTransfer against HTTP and FTP servers started by the tests themselves. Nothing arrives
 * before the Qt event loop turns, so a test starts a transfer and then processes events until a
 * callback has set what it waits for. The shared helper collects the head, body, redirects and
 * final result of one transfer, which the tests compare with the bytes the server was given. The
 * test on aborting, freeing and restarting sets its own callbacks, since there the callbacks act
 * on the transfer that calls them.
 */
#include "platform/AsyncTransfer.h"

#include "LoopbackFtpServer.h"
#include "LoopbackHttpServer.h"
#include "QtApp.h"
#include "TestFiles.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using platform::AsyncTransfer;
using platform::TransferHead;
using platform::TransferRequest;
using platform::TransferResult;

namespace {

// The size is also the seed, so the same size gives the same bytes on each run and a failed
// comparison can be repeated. Two contents of equal size would be identical.
QByteArray randomBytes(int size)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator generator(size);
    for (char &c : bytes)
        c = char(generator.generate());
    return bytes;
}

// Runs one transfer to its end and keeps what it saw.
struct TransferRun
{
    // Stays empty when the transfer ended before a reply head came; if several heads are reported,
    // the last one is kept.
    std::optional<TransferHead> head;
    QByteArray body;
    // Empty means onDone was never called, which is not the same as a result whose ok is false.
    // Callers check it before they look inside.
    std::optional<TransferResult> result;
    QList<QByteArray> redirects;
};

TransferRun runTransfer(const TransferRequest &request)
{
    // The callbacks write into run through references, so it is declared before the transfer and
    // outlives it.
    TransferRun run;
    AsyncTransfer transfer;
    transfer.onHead = [&](const TransferHead &head) {
        run.head = head;
        return true;
    };
    transfer.onData = [&](const char *data, qint64 size) {
        run.body.append(data, size);
        return true;
    };
    transfer.onRedirect = [&](const QByteArray &location) { run.redirects.append(location); };
    transfer.onDone = [&](const TransferResult &result) { run.result = result; };
    // EXPECT and not ASSERT, because GoogleTest's fatal checks return without a value and this
    // function has one to return. After a failure the run still goes back to the caller, with
    // result empty if no end was seen.
    EXPECT_TRUE(transfer.start(request));
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return run.result.has_value(); }, 30000));
    return run;
}

class AsyncTransferTest : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test goes on without its
    // server.
    void SetUp() override
    {
        testsupport::ensureQtApp();
        ASSERT_TRUE(server.start());
    }
    LoopbackHttpServer server;
    // GoogleTest builds a new fixture for each test, and the size as seed makes this the same
    // 200000 bytes every time.
    const QByteArray content = randomBytes(200000);
};

} // namespace

TEST_F(AsyncTransferTest, RangeRequestGivesTheHeadAndTheBytesAskedFor)
{
    server.setReply("/f.bin", LoopbackHttpServer::file(content));
    TransferRequest request;
    request.url = server.url("/f.bin").toUtf8();
    // Both ends are included: 1000-1999 is 1000 bytes, which is content.mid(1000, 1000).
    request.range = "1000-1999";
    request.referer = "http://127.0.0.1/folder";
    request.userAgent = "TestAgent";
    request.noCache = true;
    const TransferRun run = runTransfer(request);
    ASSERT_TRUE(run.result && run.result->ok) << (run.result ? run.result->error.toStdString() : "");
    ASSERT_TRUE(run.head);
    EXPECT_EQ(run.head->status, 206);
    EXPECT_EQ(run.head->rangeFirst, 1000);
    // The total is that of the whole file, 200000, while contentLength below counts just the 1000
    // bytes of this part.
    EXPECT_EQ(run.head->rangeTotal, content.size());
    EXPECT_EQ(run.head->contentLength, 1000);
    EXPECT_EQ(run.body, content.mid(1000, 1000));
    // value(0) gives an empty request if the server saw none, so the checks below fail instead of
    // reading past the list's end.
    const LoopbackHttpServer::Request seen = server.requests().value(0);
    EXPECT_EQ(seen.headers.value("range"), "bytes=1000-1999");
    EXPECT_EQ(seen.headers.value("referer"), "http://127.0.0.1/folder");
    EXPECT_EQ(seen.headers.value("user-agent"), "TestAgent");
    EXPECT_EQ(seen.headers.value("pragma"), "no-cache");
}

TEST_F(AsyncTransferTest, RedirectsAreFollowedAndReported)
{
    LoopbackHttpServer::Reply moved;
    moved.status = 302;
    moved.headers = {{"Location", server.url("/real.bin").toUtf8()}};
    server.setReply("/moved.bin", moved);
    server.setReply("/real.bin", LoopbackHttpServer::file(content));
    TransferRequest request;
    request.url = server.url("/moved.bin").toUtf8();
    // An open range must survive the redirect: the body starts at byte 10 of the real file and has
    // 199990 bytes.
    request.range = "10-";
    const TransferRun run = runTransfer(request);
    ASSERT_TRUE(run.result && run.result->ok);
    ASSERT_EQ(run.redirects.size(), 1);
    EXPECT_TRUE(run.redirects[0].endsWith("/real.bin"));
    ASSERT_TRUE(run.head);
    // The first reply was a 302, so a 206 here shows that the head kept last belongs to the
    // redirect's target.
    EXPECT_EQ(run.head->status, 206);
    EXPECT_EQ(run.body, content.mid(10));
}

TEST_F(AsyncTransferTest, FailuresBeforeAnyReplyEndTheTransfer)
{
    LoopbackHttpServer::Reply dropped;
    dropped.dropConnection = true;
    server.setReply("/drop", dropped);
    // Two ways to get no reply: a port where no server is expected, and a server that takes the
    // request but drops the connection. Both must still reach onDone, with an error text and no
    // head.
    for (const QByteArray &url : {QByteArray("http://127.0.0.1:1/nothing-listens"), server.url("/drop").toUtf8()}) {
        TransferRequest request;
        request.url = url;
        const TransferRun run = runTransfer(request);
        ASSERT_TRUE(run.result);
        EXPECT_FALSE(run.result->ok) << url.constData();
        EXPECT_FALSE(run.head.has_value());
        EXPECT_FALSE(run.result->error.isEmpty());
    }
}

TEST_F(AsyncTransferTest, AStalledReplyTimesOut)
{
    LoopbackHttpServer::Reply slow = LoopbackHttpServer::file(content);
    slow.stallMs = 20000;
    slow.stallAfter = 1000;
    server.setReply("/slow", slow);
    TransferRequest request;
    request.url = server.url("/slow").toUtf8();
    // The server's pause of 20000 ms is far longer than the 1500 ms allowed here, so the transfer
    // has to give up by itself long before the rest of the body could come.
    request.stallTimeoutMs = 1500;
    const TransferRun run = runTransfer(request);
    ASSERT_TRUE(run.result);
    EXPECT_FALSE(run.result->ok);
    // The flag tells a timeout from other failures, which also have ok false.
    EXPECT_TRUE(run.result->stalled);
}

TEST_F(AsyncTransferTest, TransfersMayBeAbortedRestartedOrFreedFromTheirOwnCallbacks)
{
    server.setReply("/f.bin", LoopbackHttpServer::file(content, 400000));
    TransferRequest request;
    request.url = server.url("/f.bin").toUtf8();

    // Aborted from a data callback: nothing more is called.
    {
        AsyncTransfer transfer;
        int blocks = 0;
        bool done = false;
        transfer.onData = [&](const char *, qint64) {
            ++blocks;
            transfer.abort();
            return true;
        };
        transfer.onDone = [&](const TransferResult &) { done = true; };
        ASSERT_TRUE(transfer.start(request));
        testsupport::processEventsUntil([&] { return blocks > 0; });
        // The condition is never true, so this runs the event loop for the whole 300. A second
        // block or an end reported after the abort would show up in the counts below.
        testsupport::processEventsUntil([] { return false; }, 300);
        EXPECT_EQ(blocks, 1);
        EXPECT_FALSE(done);
        EXPECT_FALSE(transfer.isRunning());
    }
    // Freed from its head callback.
    {
        // Held by pointer so that the callback can destroy the transfer while it is still running.
        auto transfer = std::make_unique<AsyncTransfer>();
        bool freed = false;
        transfer->onHead = [&](const TransferHead &) {
            transfer.reset();
            freed = true;
            return true;
        };
        ASSERT_TRUE(transfer->start(request));
        EXPECT_TRUE(testsupport::processEventsUntil([&] { return freed; }));
        // Gives events still queued for the freed transfer the time to arrive.
        testsupport::processEventsUntil([] { return false; }, 300);
    }
    // Restarted from its end, with another range.
    {
        AsyncTransfer transfer;
        QList<QByteArray> bodies;
        QByteArray body;
        transfer.onData = [&](const char *data, qint64 size) {
            body.append(data, size);
            return true;
        };
        transfer.onDone = [&](const TransferResult &result) {
            EXPECT_TRUE(result.ok);
            // Takes the finished body and leaves an empty one in a single step. This has to come
            // before the restart, or the second body would be added to the first.
            bodies.append(std::exchange(body, {}));
            // Only the first end starts another transfer; the second leaves two bodies in the
            // list, which ends the wait below.
            if (bodies.size() == 1) {
                TransferRequest next = request;
                next.range = "5-9";
                EXPECT_TRUE(transfer.start(next));
            }
        };
        TransferRequest first = request;
        first.range = "0-4";
        ASSERT_TRUE(transfer.start(first));
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return bodies.size() == 2; }));
        EXPECT_EQ(bodies[0], content.left(5));
        EXPECT_EQ(bodies[1], content.mid(5, 5));
    }
}

TEST(AsyncTransferFtp, RetrievesFromAnOffsetInPassiveAndActiveModeAndAsksTheSize)
{
    testsupport::ensureQtApp();
    QTemporaryDir root;
    const QByteArray content = randomBytes(300000);
    ASSERT_TRUE(testing_support::writeFile(root.filePath("song.mp3"), content));
    LoopbackFtpServer ftp(root.path());
    ASSERT_TRUE(ftp.start());

    // Active and passive mode must give the same result from the same server. Resuming at 123456
    // of 300000 bytes leaves 176544, and contentLength counts these and not the whole file.
    for (const bool active : {false, true}) {
        SCOPED_TRACE(active ? "active" : "passive");
        TransferRequest request;
        request.url = ftp.url("song.mp3").toUtf8();
        request.userName = "anonymous";
        request.password = "kavo@localhost";
        request.ftpActive = active;
        request.resumeFrom = 123456;
        const TransferRun run = runTransfer(request);
        ASSERT_TRUE(run.result && run.result->ok) << run.result->error.toStdString();
        EXPECT_EQ(run.body, content.mid(123456));
        ASSERT_TRUE(run.head);
        EXPECT_EQ(run.head->contentLength, content.size() - 123456);
    }
    TransferRequest size;
    size.url = ftp.url("song.mp3").toUtf8();
    // With sizeOnly no body comes, and the size is read from the result, not from the head as
    // above.
    size.sizeOnly = true;
    const TransferRun run = runTransfer(size);
    ASSERT_TRUE(run.result && run.result->ok);
    EXPECT_TRUE(run.body.isEmpty());
    EXPECT_EQ(run.result->contentLength, content.size());
}
