#include "LoopbackHttpServer.h"
#include "QtPrinters.h"

#include "foundation/HttpGet.h"
#include "foundation/UltraWebProxy.h"
#include "platform/CodePage.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QElapsedTimer>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <sstream>
#include <thread>
#include <vector>

namespace {

LoopbackHttpServer::Reply reply(int status, QByteArray body,
                                QList<QPair<QByteArray, QByteArray>> headers = {})
{
    LoopbackHttpServer::Reply r;
    r.status = status;
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
}

class HttpGet : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        server.setReply("/song.lrc", reply(200, "[00:01]la la"));
        server.setReply("/old", reply(302, "", {{"Location", "/song.lrc"}}));
        server.setReply("/loop", reply(302, "", {{"Location", "/loop"}}));
        server.setReply("/to-file", reply(302, "", {{"Location", "file:///etc/hostname"}}));
        server.setReply("/empty", reply(200, ""));
        server.setReply("/error", reply(500, "server error page"));
        WebProxy().SetSnapshot({});
    }
    void TearDown() override { WebProxy().SetSnapshot({}); }

    LoopbackHttpServer server;
};

TEST_F(HttpGet, AppendsTheBodyAtThePositionAndRewinds)
{
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    stream.write("old:");
    ASSERT_TRUE(HttpGetToStream(server.url("/song.lrc"), &stream, 5000));
    EXPECT_EQ(stream.pos(), 0);
    EXPECT_EQ(stream.data(), QByteArray("old:[00:01]la la"));
    EXPECT_EQ(HttpGetText(server.url("/song.lrc"), 5000), QStringLiteral("[00:01]la la"));
}

TEST_F(HttpGet, FailureIsFalseEvenWhenTheStreamHeldBytes)
{
    const QString closedPort = QStringLiteral("http://127.0.0.1:1/x");
    const QString cases[] = {
        server.url("/missing"),       // 404
        server.url("/error"),         // 500 with a body
        server.url("/loop"),          // endless redirects
        server.url("/to-file"),       // redirect to a scheme that is not spoken
        server.url("/empty"),         // success without a body
        closedPort,                   // refused
        QStringLiteral("file:///etc/hostname"),
        QStringLiteral("gopher://127.0.0.1/"),
        QStringLiteral("not a url at all"),
        QString(),
    };
    for (const QString &url : cases) {
        QBuffer stream;
        stream.open(QIODevice::ReadWrite);
        stream.write("held");
        EXPECT_FALSE(HttpGetToStream(url, &stream, 3000)) << url.toStdString();
        EXPECT_EQ(stream.data(), QByteArray("held")) << url.toStdString();
        EXPECT_EQ(stream.pos(), 4) << url.toStdString();
        EXPECT_TRUE(HttpGetText(url, 3000).isEmpty()) << url.toStdString();
    }
    EXPECT_FALSE(HttpGetToStream(server.url("/song.lrc"), nullptr, 3000));
}

TEST_F(HttpGet, FollowsRedirectsAndSendsRefererAndAgent)
{
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    ASSERT_TRUE(HttpGetToStream(server.url("/old"), &stream, 5000));
    EXPECT_EQ(stream.data(), QByteArray("[00:01]la la"));

    server.setReply("/x/y.mp3", reply(200, "mp3"));
    ASSERT_EQ(HttpGetText(server.url("/x/y.mp3"), 5000), QStringLiteral("mp3"));
    const auto request = server.requests().constLast();
    EXPECT_EQ(request.headers.value("referer"), server.url("/x").toUtf8());
    EXPECT_EQ(request.headers.value("user-agent"),
              QByteArray("Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)"));

    SetHttpRefererKind(THttpRefererKind::hrkUrlRoot);
    ASSERT_EQ(HttpGetText(server.url("/x/y.mp3"), 5000), QStringLiteral("mp3"));
    SetHttpRefererKind(THttpRefererKind::hrkUrlFolder);
    EXPECT_EQ(server.requests().constLast().headers.value("referer"),
              QStringLiteral("http://127.0.0.1:%1").arg(server.port()).toUtf8());
}

TEST_F(HttpGet, SlowServerTimesOutButPatientOneIsRead)
{
    auto slow = reply(200, "late body");
    slow.stallMs = 4000;
    server.setReply("/slow", slow);
    auto patient = reply(200, "worth the wait");
    patient.stallMs = 300;
    server.setReply("/patient", patient);

    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    // Gave up before the server's stall ended: nothing of the late body.
    EXPECT_FALSE(HttpGetToStream(server.url("/slow"), &stream, 800));
    EXPECT_EQ(stream.size(), 0);

    EXPECT_EQ(HttpGetText(server.url("/patient"), 3000), QStringLiteral("worth the wait"));
}

TEST_F(HttpGet, DecodesGzipBodiesAndCharsets)
{
    const QByteArray page = QByteArray("<html>").repeated(200);
    server.setReply("/gz", reply(200, gzipped(page), {{"Content-Encoding", "gzip"}}));
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    ASSERT_TRUE(HttpGetToStream(server.url("/gz"), &stream, 5000));
    EXPECT_EQ(stream.data(), page);
    EXPECT_NE(server.requests().constLast().headers.value("accept-encoding").indexOf("gzip"), -1);

    const QString song = QStringLiteral("月亮代表我的心");
    server.setReply("/utf8", reply(200, song.toUtf8(), {{"Content-Type", "text/html; charset=UTF-8"}}));
    server.setReply("/gbk", reply(200, platform::toAnsi(song), {{"Content-Type", "text/html"}}));
    server.setReply("/meta", reply(200, "<meta charset=\"utf-8\">" + song.toUtf8()));
    EXPECT_EQ(HttpGetText(server.url("/utf8"), 5000), song);
    EXPECT_EQ(HttpGetText(server.url("/gbk"), 5000), song);
    EXPECT_EQ(HttpGetText(server.url("/meta"), 5000), QStringLiteral("<meta charset=\"utf-8\">") + song);
}

TEST_F(HttpGet, GoesThroughTheProxyOfWebProxyOnlyWhenUsed)
{
    RecordingProxy proxy("from the proxy");
    ASSERT_TRUE(proxy.start());
    TUltraWebProxySnapshot setting;
    setting.ProxyAddress = QStringLiteral("127.0.0.1");
    setting.ProxyPort = proxy.port();
    setting.ProxyUserName = QStringLiteral("listener");
    setting.ProxyPassword = QStringLiteral("pa:ss");
    WebProxy().SetSnapshot(setting);

    // Not in use: the request goes straight to the server.
    EXPECT_EQ(HttpGetText(server.url("/song.lrc"), 5000), QStringLiteral("[00:01]la la"));
    EXPECT_TRUE(proxy.heads().isEmpty());

    setting.ProxyUsed = true;
    WebProxy().SetSnapshot(setting);
    EXPECT_EQ(HttpGetText(QStringLiteral("http://songs.invalid/a/b.lrc?x=1"), 5000),
              QStringLiteral("from the proxy"));
    ASSERT_EQ(proxy.heads().size(), 1);
    const QByteArray head = proxy.heads().constFirst();
    EXPECT_TRUE(head.startsWith("GET http://songs.invalid/a/b.lrc?x=1 HTTP/1.1\r\n")) << head.constData();
    EXPECT_TRUE(head.contains("Proxy-Authorization: Basic " + QByteArray("listener:pa:ss").toBase64()))
        << head.constData();
}

TEST_F(HttpGet, CallsOnSeveralThreadsDoNotInterfere)
{
    for (int i = 0; i < 4; ++i)
        server.setReply("/page" + QByteArray::number(i), reply(200, "page " + QByteArray::number(i)));
    std::atomic<int> right{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 5; ++round) {
                QBuffer stream;
                stream.open(QIODevice::ReadWrite);
                const QString path = QStringLiteral("/page%1").arg(i);
                if (HttpGetToStream(server.url(path), &stream, 5000)
                    && stream.data() == "page " + QByteArray::number(i))
                    ++right;
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(right, 20);
}

TEST(HttpGetTls, AnUntrustedCertificateIsRefused)
{
    const QString openssl = QStandardPaths::findExecutable("openssl");
    if (openssl.isEmpty())
        GTEST_SKIP() << "openssl is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess make;
    make.start(openssl, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                         "-keyout", dir.filePath("key.pem"), "-out", dir.filePath("cert.pem"), "-days", "1",
                         "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    ASSERT_TRUE(make.waitForFinished(30000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().constData();
    QFile certificate(dir.filePath("cert.pem")), key(dir.filePath("key.pem"));
    ASSERT_TRUE(certificate.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly));

    LoopbackHttpServer server;
    ASSERT_TRUE(server.start(certificate.readAll(), key.readAll()));
    server.setReply("/song.lrc", reply(200, "[00:01]la la"));
    ASSERT_TRUE(server.url("/").startsWith("https://"));

    // The self-signed certificate is trusted by nobody: no body, no success.
    // A long time-out: a loaded machine may be slow with the handshake, and it must fail on the certificate.
    const platform::HttpFetchResult result = platform::fetchUrl(PrepareHttpGet(server.url("/song.lrc"), 60000));
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.body.isEmpty());
    EXPECT_TRUE(result.error.contains("certificate", Qt::CaseInsensitive)) << result.error.toStdString();
    EXPECT_TRUE(HttpGetText(server.url("/song.lrc"), 60000).isEmpty());
    EXPECT_TRUE(server.requests().isEmpty()); // the request never went out
}

TEST_F(HttpGet, FailuresAreLoggedWithoutPasswords)
{
    std::ostringstream captured;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
    auto previous = spdlog::default_logger();
    auto logger = std::make_shared<spdlog::logger>("capture", sink);
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(logger);

    TUltraWebProxySnapshot setting;
    setting.ProxyUsed = true;
    setting.ProxyAddress = QStringLiteral("127.0.0.1");
    setting.ProxyPort = 1; // nothing listens there
    setting.ProxyUserName = QStringLiteral("listener");
    setting.ProxyPassword = QStringLiteral("Secret-Proxy-Word");
    WebProxy().SetSnapshot(setting);
    EXPECT_TRUE(HttpGetText(QStringLiteral("http://songs.invalid/a"), 3000).isEmpty());
    WebProxy().SetSnapshot({});
    EXPECT_TRUE(HttpGetText(QStringLiteral("http://user:Url-Secret@127.0.0.1:1/a"), 3000).isEmpty());

    spdlog::set_default_logger(previous);
    const std::string log = captured.str();
    EXPECT_NE(log.find("songs.invalid"), std::string::npos) << log;
    EXPECT_EQ(log.find("Secret-Proxy-Word"), std::string::npos) << log;
    EXPECT_EQ(log.find("Url-Secret"), std::string::npos) << log;
}

} // namespace

namespace {

TEST_F(HttpGet, ACancelScopeLetsAnotherThreadCutAFetchOff)
{
    LoopbackHttpServer::Reply slow = reply(200, QByteArray(400000, 'x'));
    slow.bytesPerSecond = 2000;
    server.setReply("/slow", slow);
    std::atomic<bool> cancel{false};
    THttpCancelScope scope(&cancel);
    EXPECT_EQ(THttpCancelScope::Current(), &cancel);
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel = true;
    });
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(HttpGetText(server.url("/slow"), 30000).isEmpty());
    canceller.join();
    EXPECT_LT(clock.elapsed(), 10000);
    // Once set, no further fetch starts; a scope of another thread is apart.
    EXPECT_TRUE(HttpGetText(server.url("/song.lrc"), 5000).isEmpty());
    std::thread([&] { EXPECT_EQ(HttpGetText(server.url("/song.lrc"), 5000), QStringLiteral("[00:01]la la")); }).join();
    {
        THttpCancelScope inner(nullptr);
        EXPECT_EQ(HttpGetText(server.url("/song.lrc"), 5000), QStringLiteral("[00:01]la la"));
    }
    EXPECT_EQ(THttpCancelScope::Current(), &cancel);
}

TEST(HttpCutter, CutsAFetchThatWaitsForTheAnswerAndKeepsLaterOnesFromStarting)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.start());
    LoopbackHttpServer::Reply silent = reply(200, "late");
    silent.stallMs = 60000;
    server.setReply("/silent", silent);
    server.setReply("/quick", reply(200, "quick"));

    platform::HttpCutter cutter;
    platform::HttpFetchRequest request;
    request.url = server.url("/silent");
    request.readTimeoutMs = 0;
    request.cutter = &cutter;
    std::thread cut([&] {
        while (server.requestCount() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cutter.cut();
    });
    QElapsedTimer clock;
    clock.start();
    const platform::HttpFetchResult result = platform::fetchUrl(request);
    cut.join();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, QStringLiteral("cancelled"));
    EXPECT_LT(clock.elapsed(), 30000);

    // Cut stays cut: nothing reaches the server until the cutter is reset.
    request.url = server.url("/quick");
    EXPECT_FALSE(platform::fetchUrl(request).ok);
    EXPECT_EQ(server.requestCount(), 1);
    cutter.reset();
    const platform::HttpFetchResult again = platform::fetchUrl(request);
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(again.body, QByteArray("quick"));
}

} // namespace
