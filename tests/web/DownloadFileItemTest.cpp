/*
 * Drives a download item against loopback HTTP and FTP servers and checks what it asks for, what
 * it delivers and which state it ends in. Each networked test sets a URL and perhaps a range,
 * starts a fetch or a size probe, then pumps the Qt event loop until the item's callbacks have
 * counted an event. Results arrive through that loop, so nothing can be checked right after a
 * start. Many tests pump a little longer after the first result, to catch a second report or late
 * bytes. The parsing test needs no server, and the record test works on a saved byte buffer.
 */
#include "web/DownloadFileItem.h"

#include "DownloadTestSupport.h"
#include "LoopbackFtpServer.h"
#include "LoopbackHttpServer.h"
#include "QtApp.h"
#include "StreamRecords.h"
#include "TestFiles.h"

#include "foundation/UltraWebProxy.h"
#include "platform/CodePage.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Records what a connection reports.
struct Observer
{
    // The callbacks capture this observer's address, so it must stay where it is while the item
    // can still report; a copy would leave them writing to the original.
    explicit Observer(TUltraDownloadFileItem &item)
    {
        item.OnDownloadProgress = [this](TUltraDownloadFileItem *sender) {
            // Appending copies the block, so the bytes stay available after the callback returns,
            // and blocks join up in the order they arrived.
            received.append(sender->LastData, sender->LastDataLength);
        };
        item.OnDownloadComplete = [this](TUltraDownloadFileItem *) { ++completes; };
        item.OnDownloadError = [this](TUltraDownloadFileItem *) { ++errors; };
        item.OnHeaderEnd = [this](TUltraDownloadFileItem *) { ++headers; };
        item.OnClosed = [this](TUltraDownloadFileItem *) { ++closes; };
        item.OnNotifyMsg = [this](TUltraDownloadFileItem *, const QString &text) { notices.append(text); };
    }
    QByteArray received;
    int completes = 0, errors = 0, headers = 0, closes = 0;
    QStringList notices;
};

// GoogleTest builds a new fixture for each test, so the server's replies and its list of requests
// start fresh and no test sees another's traffic.
class DownloadFileItemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::ensureQtApp();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on against a
        // server that did not start.
        ASSERT_TRUE(server.start());
    }
    LoopbackHttpServer server;
    // Random content makes a slice taken from the wrong offset compare unequal, which a repeating
    // pattern might hide.
    const QByteArray content = downloadtest::randomBytes(100000);
};

} // namespace

TEST_F(DownloadFileItemTest, FetchesExactlyItsRangeWithTheRequestHeaders)
{
    server.setReply("/music/song.mp3", LoopbackHttpServer::file(content));
    TUltraDownloadFileItem item;
    Observer seen(item);
    item.SetUrl(server.url("/music/song.mp3"));
    item.StartPos = 100;
    // The item's end is exclusive while the end in an HTTP Range header is inclusive: 100 to 200
    // means 200 - 100 = 100 bytes wanted, but bytes=100-200 asks for 101.
    item.EndPos = 200;
    item.Restart();
    // Waiting for either outcome lets a failed download end the wait at once; the next check then
    // tells which one it was.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return seen.completes > 0 || seen.errors > 0; }));
    EXPECT_EQ(seen.errors, 0);
    EXPECT_EQ(seen.headers, 1);
    // The server sends 101 bytes (the end asked for is inclusive); 100 are taken.
    EXPECT_EQ(seen.received, content.mid(100, 100));
    EXPECT_EQ(item.DownloadBytes, 100);
    EXPECT_EQ(item.State(), dfsDownloadComplete);
    // For a ranged fetch this is the length of the part sent, 200 - 100 + 1 = 101, and not the
    // 100000 bytes of the whole file.
    EXPECT_EQ(item.FileSize, 101);
    const LoopbackHttpServer::Request request = server.requests().value(0);
    EXPECT_EQ(request.headers.value("range"), "bytes=100-200");
    // The referer is the URL cut before its last slash, so /music/song.mp3 gives /music with no
    // slash at the end.
    EXPECT_EQ(request.headers.value("referer"), server.url("/music").toUtf8());
    EXPECT_EQ(request.headers.value("user-agent"), "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)");
    EXPECT_FALSE(request.headers.contains("connection"));
    EXPECT_TRUE(seen.notices.contains("RequestOk"));

    // An open range from 0 when nothing is set.
    TUltraDownloadFileItem open;
    Observer openSeen(open);
    open.SetUrl(server.url("/music/song.mp3"));
    open.Restart();
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return openSeen.completes > 0 || openSeen.errors > 0; }));
    EXPECT_EQ(openSeen.received, content);
    // The server's list still holds the ranged request from the first half, so the newest entry is
    // the one to look at.
    EXPECT_EQ(server.requests().last().headers.value("range"), "bytes=0-");
}

TEST_F(DownloadFileItemTest, RepliesThatWouldLandAtTheWrongPlaceAreRefusedBeforeAnyByte)
{
    struct Case
    {
        const char *name;
        LoopbackHttpServer::Reply reply;
        qint64 expectedSize;
        TUltraDownloadFailReason reason;
    };
    LoopbackHttpServer::Reply noRanges = LoopbackHttpServer::file(content);
    noRanges.ranges = false; // answers 200 with the whole file
    // The second mirror's 90000 bytes still cover a start at 5000, so the range itself can be
    // served; the total, 90000 against the expected 100000, is what gives it away.
    const Case cases[] = {
        {"server ignores the range", noRanges, 0, dfrRangeRefused},
        {"mirror of another size", LoopbackHttpServer::file(content.left(90000)), content.size(), dfrSizeMismatch},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.setReply("/f", c.reply);
        TUltraDownloadFileItem item;
        Observer seen(item);
        item.SetUrl(server.url("/f"));
        // A start other than 0 is what makes a full 200 reply harmful: its first byte belongs at 0
        // and would be stored as byte 5000.
        item.StartPos = 5000;
        item.ExpectedResourceSize = c.expectedSize;
        item.Restart();
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return seen.errors > 0; }));
        // The condition is never true, so this pumps events for the whole time given. A second
        // error or stray data would show up in the checks below.
        testsupport::processEventsUntil([] { return false; }, 200);
        EXPECT_TRUE(seen.received.isEmpty());
        EXPECT_EQ(seen.completes, 0);
        EXPECT_EQ(seen.errors, 1);
        EXPECT_EQ(item.State(), dfsDownloadFailed);
        EXPECT_EQ(item.FailReason(), c.reason);
    }
}

// A probe first sends HEAD and takes that answer even when it carries no length. When HEAD is
// refused it falls back to a GET for one byte and reads the full size from the reply to that part.
TEST_F(DownloadFileItemTest, TheSizeProbeCostsAFewBytesWhateverTheServer)
{
    struct Case
    {
        const char *name;
        LoopbackHttpServer::Reply reply;
        bool refusesHead;
        qint32 size;            // what the probe learns (0: no size)
        QList<QByteArray> asks; // the requests, by method and range
        bool cheap = true;      // costs at most its byte
    };
    // A large file at full speed: whatever a probe let through would show.
    const QByteArray large = downloadtest::randomBytes(4 * 1024 * 1024);
    LoopbackHttpServer::Reply noRanges = LoopbackHttpServer::file(large);
    noRanges.ranges = false;
    // Built from the copy without ranges, so neither a length nor a Content-Range can tell the
    // size.
    LoopbackHttpServer::Reply http10 = noRanges;
    http10.unknownLength = true;
    http10.http10 = true;
    LoopbackHttpServer::Reply chunked = noRanges;
    chunked.unknownLength = true;
    const qint32 size = qint32(large.size());
    // In the refused HEAD case with ranges, the body is one byte long, yet the size expected is
    // the full 4194304, which a partial reply states in its Content-Range.
    const Case cases[] = {
        {"ranges", LoopbackHttpServer::file(large), false, size, {"HEAD"}},
        {"no ranges", noRanges, false, size, {"HEAD"}},
        {"HTTP/1.0 without a length", http10, false, 0, {"HEAD"}},
        {"chunked", chunked, false, 0, {"HEAD"}},
        {"HEAD refused: one byte of a part", LoopbackHttpServer::file(large), true, size, {"HEAD", "GET bytes=0-0"}},
        // Nothing but a GET answers here: the body on its way when the head
        // arrives is dropped with the connection.
        {"HEAD refused, chunked", chunked, true, 0, {"HEAD", "GET bytes=0-0"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own server, so the count of body bytes and the list of requests start
        // at zero.
        LoopbackHttpServer mirror;
        mirror.setHandler([&c](const LoopbackHttpServer::Request &request) {
            if (c.refusesHead && request.method == "HEAD") {
                LoopbackHttpServer::Reply refused;
                refused.status = 405;
                // Both returns are wrapped in std::optional because a lambda with a deduced return
                // type needs the same type from each of them.
                return std::optional(refused);
            }
            return std::optional(c.reply);
        });
        ASSERT_TRUE(mirror.start());
        TUltraDownloadFileItem item;
        Observer seen(item);
        item.SetUrl(mirror.url("/song.mp3"));
        item.RestartProbe();
        // A probe is finished when the headers are in. Waiting for a completion would time out,
        // since the item reaches dfsDownloadComplete without calling OnDownloadComplete.
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return seen.headers > 0 || seen.errors > 0; }));
        EXPECT_EQ(seen.errors, 0);
        EXPECT_EQ(item.FileSize, c.size);
        EXPECT_EQ(item.State(), dfsDownloadComplete);
        // Whatever was on its way has arrived or been refused by now.
        testsupport::processEventsUntil([] { return false; }, 300);
        if (c.cheap) {
            // The bound leaves room for the one byte asked for but lies far below the 4 MiB that a
            // server ignoring the range would start to send.
            EXPECT_LE(mirror.bodyBytesSent(), 1024) << "body bytes the probe cost";
        }
        EXPECT_TRUE(seen.received.isEmpty());
        EXPECT_EQ(seen.completes, 0);
        QList<QByteArray> asks;
        // Trimming removes the space left over when a request has no range header, so a plain HEAD
        // compares as "HEAD".
        for (const LoopbackHttpServer::Request &request : mirror.requests())
            asks.append((request.method + ' ' + request.headers.value("range")).trimmed());
        EXPECT_EQ(asks, c.asks);
    }
}

TEST_F(DownloadFileItemTest, FailuresBeforeAnyReplyAndBrokenBodiesAreReported)
{
    LoopbackHttpServer::Reply dropped;
    dropped.dropConnection = true;
    server.setReply("/drop", dropped);
    LoopbackHttpServer::Reply cut = LoopbackHttpServer::file(content);
    cut.cutEvery = 1000;
    server.setReply("/cut", cut);
    // The three URLs fail at different stages: no connection at all, a connection dropped without
    // a reply, and a body that breaks off. The first relies on nothing listening on port 1.
    for (const QString &url : {QStringLiteral("http://127.0.0.1:1/refused"), server.url("/drop"), server.url("/cut")}) {
        SCOPED_TRACE(url.toStdString());
        TUltraDownloadFileItem item;
        Observer seen(item);
        item.SetUrl(url);
        item.Restart();
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return seen.errors > 0; }));
        testsupport::processEventsUntil([] { return false; }, 200);
        // Exactly one error per failed download, even after more events have run, so an owner can
        // act on the callback without guarding against repeats.
        EXPECT_EQ(seen.errors, 1);
        EXPECT_EQ(seen.completes, 0);
        EXPECT_EQ(item.State(), dfsDownloadFailed);
        EXPECT_NE(item.RequestErrorCode(), 0);
    }
}

// The item steps through its URL forms on each retry and starts over after the last, reporting an
// error once the retries are used up.
TEST_F(DownloadFileItemTest, ErrorStatusesAreRetriedInTheThreeUrlFormsThenFail)
{
    // The path is GBK on the wire in forms 0 and 1 (raw, then escaped) and
    // UTF-8 in form 2.
    const QString name = QString::fromUtf8("歌曲.mp3");
    const QByteArray gbkPath = "/" + platform::toAnsi(name);
    const QByteArray utf8Path = "/" + name.toUtf8();
    server.setHandler([](const LoopbackHttpServer::Request &) {
        LoopbackHttpServer::Reply missing;
        missing.status = 404;
        return missing;
    });
    TUltraDownloadFileItem item;
    Observer seen(item);
    // With no interval the retries follow one another without a wait, so the test need not sit
    // through the usual pause.
    item.RetryIntervalSeconds = 0;
    item.RetryLimit = 4;
    // The name is added after the server's URL is built, so the item receives it unescaped and has
    // to do the encoding itself.
    item.SetUrl(server.url("/") + name);
    item.Restart();
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return seen.errors > 0; }));
    testsupport::processEventsUntil([] { return false; }, 300);
    EXPECT_EQ(seen.errors, 1);
    EXPECT_EQ(item.State(), dfsDownloadFailed);
    QList<QByteArray> paths;
    for (const LoopbackHttpServer::Request &request : server.requests())
        paths.append(request.path);
    // One first try plus four retries makes five requests, in forms 0, 1, 2, 0, 1. Raw and escaped
    // GBK compare equal here because the recorded path is already unescaped.
    const QList<QByteArray> expected = {gbkPath, gbkPath, utf8Path, gbkPath, gbkPath};
    EXPECT_EQ(paths, expected);
}

TEST(DownloadFileItemForms, UrlFormsAndParsing)
{
    TUltraDownloadFileItem item;
    item.SetUrl(QString::fromUtf8("http://h/a b\"歌.mp3"));
    const QByteArray gbk = platform::toAnsi(QString::fromUtf8("歌"));
    // Form 0 changes the character set and nothing else: the space and the quote go through as
    // they are.
    EXPECT_EQ(item.RequestUrl(), "http://h/a b\"" + gbk + ".mp3");
    item.Restart(); // form 0 again; sets nothing else that matters here
    EXPECT_EQ(item.UrlForm(), 0);

    struct Case
    {
        const char *url;
        TUltraDownProtocolType protocol;
        const char *user, *port, *host, *path;
    };
    // FTP addresses without a login or port get anonymous and 21, while HTTP ones leave both
    // empty. The scheme is matched in any case, a bare host beginning with ftp. counts as FTP, and
    // https is reported as ptHttp.
    const Case cases[] = {
        {"http://www.a.com/x/y.mp3", ptHttp, "", "", "www.a.com", "/x/y.mp3"},
        {"HTTP://www.a.com:8080/y.mp3", ptHttp, "", "8080", "www.a.com", "/y.mp3"},
        {"ftp://files.a.com/y.mp3", ptFtp, "anonymous", "21", "files.a.com", "/y.mp3"},
        {"ftp.a.com/pub/y.mp3", ptFtp, "anonymous", "21", "ftp.a.com", "/pub/y.mp3"},
        {"ftp://bob:pw@h:2121/y.mp3", ptFtp, "bob", "2121", "h", "/y.mp3"},
        {"https://www.a.com/y.mp3", ptHttp, "", "", "www.a.com", "/y.mp3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        TUltraDownloadFileItem parsed;
        parsed.SetUrl(QString::fromLatin1(c.url));
        EXPECT_EQ(parsed.ProtocolType(), c.protocol);
        EXPECT_EQ(parsed.UserName, QString::fromLatin1(c.user));
        EXPECT_EQ(parsed.Port, QString::fromLatin1(c.port));
        EXPECT_EQ(parsed.Host, QString::fromLatin1(c.host));
        EXPECT_EQ(parsed.UrlPath, QString::fromLatin1(c.path));
        if (c.protocol == ptFtp && QString::fromLatin1(c.user) == "anonymous") {
            EXPECT_EQ(parsed.Password, TUltraDownloadFileItem::AnonymousFtpPassword);
        }
    }
}

TEST_F(DownloadFileItemTest, CloseReportsClosedLaterAndStopsAStream)
{
    TUltraDownloadFileItem idle;
    Observer idleSeen(idle);
    idle.Close();
    EXPECT_EQ(idleSeen.closes, 0); // never inside the call
    // Even an item that never started reports its close, but through the event loop, so callers
    // can wait for OnClosed without first checking whether anything was running.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return idleSeen.closes == 1; }));
    EXPECT_EQ(idle.State(), dfsReady);

    server.setReply("/slow", LoopbackHttpServer::file(content, 20000));
    TUltraDownloadFileItem busy;
    Observer seen(busy);
    busy.SetUrl(server.url("/slow"));
    busy.Restart();
    // Waiting for the first block makes sure the close lands in the middle of a stream and not
    // before the connection exists.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !seen.received.isEmpty(); }));
    busy.Close();
    // Between Close and its report the item is in dfsDownloadBreak; it returns to dfsReady when
    // OnClosed comes.
    EXPECT_EQ(busy.State(), dfsDownloadBreak);
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return seen.closes == 1; }));
    // The count is taken once the close has been reported. Any block delivered after that would
    // make it grow during the next wait.
    const int got = seen.received.size();
    testsupport::processEventsUntil([] { return false; }, 300);
    EXPECT_EQ(seen.received.size(), got);
    // A closed download is neither failed nor finished, so a sum of zero rules out both callbacks.
    EXPECT_EQ(seen.errors + seen.completes, 0);
    EXPECT_EQ(busy.State(), dfsReady);
}

// The end of a close is delivered later, so it is still pending when Restart runs. It belongs to
// the old connection and must not take down the new one.
TEST_F(DownloadFileItemTest, AStartRightAfterACloseIsNotStoppedByTheClosesEnd)
{
    server.setReply("/slow", LoopbackHttpServer::file(content, 20000));
    TUltraDownloadFileItem item;
    Observer seen(item);
    item.SetUrl(server.url("/slow"));
    item.Restart();
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !seen.received.isEmpty(); }));
    item.Close();
    // Drops the first run's bytes, so that the final comparison sees the second range alone.
    seen.received.clear();
    item.StartPos = 5000;
    item.EndPos = 6000;
    // The first run has already counted bytes here, and the new range has to begin with a count of
    // zero.
    item.DownloadBytes = 0;
    item.Restart();
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return seen.completes + seen.errors > 0; }));
    EXPECT_EQ(seen.completes, 1);
    EXPECT_EQ(seen.errors, 0);
    EXPECT_EQ(seen.received, content.mid(5000, 1000));
}

// The end may be moved while a download runs, since it is compared again as blocks arrive. A
// download that finds itself past the new end completes and does not fail.
TEST_F(DownloadFileItemTest, LoweringTheEndWhileDataFlowsCompletesTheRange)
{
    server.setReply("/slow", LoopbackHttpServer::file(content, 40000));
    TUltraDownloadFileItem item;
    Observer seen(item);
    item.SetUrl(server.url("/slow"));
    item.Restart();
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return seen.received.size() >= 4000; }));
    item.EndPos = 1000; // below what has arrived: the next block is past the end
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return seen.completes > 0; }));
    EXPECT_EQ(seen.errors, 0);
    // It closed itself: complete, then idle.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return seen.closes == 1; }));
    EXPECT_EQ(item.State(), dfsReady);
    // Bytes taken before the end was lowered stay counted: at least 4000 here, although the range
    // now ends at 1000. An owner must therefore not assume that the count stops at the end.
    EXPECT_EQ(item.DownloadBytes, seen.received.size());
}

// The same start, range and probe calls work over FTP, with the login filled in by the item.
TEST(DownloadFileItemFtp, ProbesTheSizeAndFetchesARangeAnonymously)
{
    testsupport::ensureQtApp();
    QTemporaryDir root;
    const QByteArray content = downloadtest::randomBytes(250000);
    ASSERT_TRUE(testing_support::writeFile(root.filePath("a.mp3"), content));
    LoopbackFtpServer ftp(root.path());
    ASSERT_TRUE(ftp.start());

    TUltraDownloadFileItem probe;
    Observer probeSeen(probe);
    probe.SetUrl(ftp.url("a.mp3"));
    ASSERT_EQ(probe.ProtocolType(), ptFtp);
    probe.RestartProbe();
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return probeSeen.headers > 0 || probeSeen.errors > 0; }, 20000));
    // The probe learns the full 250000 bytes and ends in the same state as an HTTP probe.
    EXPECT_EQ(probe.FileSize, content.size());
    EXPECT_EQ(probe.State(), dfsDownloadComplete);

    TUltraDownloadFileItem range;
    Observer seen(range);
    range.SetUrl(ftp.url("a.mp3"));
    range.StartPos = 1000;
    range.EndPos = 101000;
    // The true size is given, so the check that refuses a mirror of another size has to let this
    // transfer through.
    range.ExpectedResourceSize = content.size();
    range.Restart();
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return seen.completes > 0 || seen.errors > 0; }, 20000));
    EXPECT_EQ(seen.errors, 0);
    // The end is exclusive here too: 101000 - 1000 = 100000 bytes, starting at offset 1000.
    EXPECT_EQ(seen.received, content.mid(1000, 100000));

    TUltraDownloadFileItem missing;
    Observer missingSeen(missing);
    missing.SetUrl(ftp.url("none.mp3"));
    missing.Restart();
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return missingSeen.errors > 0; }, 20000));
    EXPECT_EQ(missing.State(), dfsDownloadFailed);
}

TEST(DownloadFileItemRecord, RoundTripsAndKeepsTheProxyPasswordOut)
{
    TUltraWebProxySnapshot proxy;
    proxy.ProxyUsed = true;
    proxy.ProxyAddress = "proxy.lan";
    proxy.ProxyPort = 3128;
    proxy.ProxyUserName = "me";
    proxy.ProxyPassword = "hunter2-secret";
    // The proxy settings are shared through WebProxy(), so the current ones are kept here and put
    // back on the last line for the tests that follow.
    const TUltraWebProxySnapshot old = WebProxy().Snapshot();
    WebProxy().SetSnapshot(proxy);

    TUltraDownloadFileItem item;
    item.SetUrl("http://user:pw@h:81/p/a.mp3");
    item.SourceUrl = "http://src/";
    item.TargetDir = "/tmp/t";
    item.TargetFileName = "a.mp3.swsdown";
    item.DownloadBytes = 7;
    item.StartPos = 100;
    item.EndPos = 300;
    item.DownloadSize = 200;
    item.Options().MaxJobs = 3;
    const QByteArray bytes = testing_support::saved(item);

    EXPECT_FALSE(bytes.contains("hunter2-secret"));
    // Finding the address shows that the proxy settings are in the record and that text is stored
    // in a searchable form, which gives the search for the password its meaning.
    EXPECT_TRUE(bytes.contains("proxy.lan"));
    // Version, then the seven texts in order.
    TUltraStream stream;
    stream.OpenReadBuffer(bytes);
    EXPECT_EQ(stream.ReadInteger(), 1);
    // The first five texts are the parts SetUrl split from the address, then come the full URL and
    // the source URL. The order is part of the stored format, so moving a field would break
    // records already saved.
    for (const char *text : {"user", "pw", "81", "h", "/p/a.mp3", "http://user:pw@h:81/p/a.mp3", "http://src/"})
        EXPECT_EQ(stream.ReadString(), QString::fromLatin1(text));

    TUltraDownloadFileItem copy;
    ASSERT_TRUE(testing_support::loaded(copy, bytes));
    EXPECT_EQ(copy.Url(), item.Url());
    EXPECT_EQ(copy.StartPos, 100);
    EXPECT_EQ(copy.EndPos, 300);
    EXPECT_EQ(copy.DownloadSize, 200);
    EXPECT_EQ(copy.DownloadBytes, 7);
    EXPECT_EQ(copy.TargetFileName, "a.mp3.swsdown");
    EXPECT_EQ(copy.Options().MaxJobs, 3);
    // Saving the copy again and comparing all bytes also covers what is not compared one by one
    // above, such as the target folder and the source URL.
    EXPECT_EQ(testing_support::saved(copy), bytes);
    WebProxy().SetSnapshot(old);
}
