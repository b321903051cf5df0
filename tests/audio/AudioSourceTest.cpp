/*
 * Feeds the player from sources other than a finished local file: HTTP and HTTPS URLs, callbacks
 * of an owner, and a file that is still being written. A test makes an MP3 tone, hands it to a
 * loopback server or to GrowingDownload, and plays it to the end; the seconds captured and the
 * tone's frequency show whether all of it arrived in order. Other tests slow, cut or withhold the
 * bytes and check the errors, states and return times. A download that feeds a stream must outlive
 * it, as the callbacks point back into it.
 */
#include "AudioFixtures.h"
#include "LoopbackHttpServer.h"

#include "platform/audio/AudioPlayer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace platform::audio;

namespace {

class Sources : public ::testing::Test {
protected:
    void SetUp() override
    {
        audiotest::ensureApplication();
        freeDevice();
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
        // device.
        ASSERT_TRUE(initDevice(OutputKind::Capture));
    }
    void TearDown() override { freeDevice(); }

    // The length is part of the file name, so tones of different lengths do not overwrite each
    // other. The result is empty when the file cannot be opened.
    QByteArray mp3(double seconds)
    {
        const QString path =
            audiotest::makeSine(m_dir.path(), QStringLiteral("tone%1.mp3").arg(seconds), {"-c:a", "libmp3lame"}, seconds);
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Plays to the end; the seconds of sound captured, -1 on a time-out.
    static double playToEnd(StreamHandle stream, bool restart = true, int timeoutMs = 20000)
    {
        // Must outlive context: after a time-out the function returns while the stream may still
        // play, and the notice, which refers to ends, is dropped together with context.
        int ends = 0;
        QObject context;
        setEndNotice(stream, &context, [&] { ++ends; });
        if (!playChannel(stream, restart) || !audiotest::waitUntil([&] { return ends > 0; }, timeoutMs))
            return -1.0;
        AudioFormat format;
        const std::vector<float> samples = capturedSamples(stream, &format);
        EXPECT_NEAR(audiotest::toneFrequency(samples, format), 440.0, 2.0);
        // Dividing by channels gives frames and by the rate seconds: 264600 stereo samples at
        // 44100 Hz are 3.0 s. All samples captured from the stream count, so use it on a stream
        // that has not played before.
        return static_cast<double>(samples.size()) / format.channels / format.sampleRate;
    }

    QTemporaryDir m_dir;
};

TEST_F(Sources, UrlStreamFromALoopbackServer)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.start());
    const QByteArray body = mp3(3.0);
    ASSERT_FALSE(body.isEmpty());
    server.setDefaultReply(LoopbackHttpServer::file(body));

    const StreamHandle stream = createUrlStream(server.url("song.mp3"));
    ASSERT_NE(stream, 0u) << static_cast<int>(lastError());
    // The reported length may be off by 60 ms, while the sound itself has to be right to 30 ms.
    EXPECT_NEAR(channelLengthMs(stream), 3000, 60);
    EXPECT_NEAR(playToEnd(stream), 3.0, 0.03);
    EXPECT_TRUE(freeStream(stream));
}

TEST_F(Sources, UrlStreamPlaysWhileItArrives)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.start());
    const QByteArray body = mp3(4.0);
    ASSERT_FALSE(body.isEmpty());
    // The body takes about four seconds to arrive; a loaded machine may take
    // a while to make the stream, but far less than that.
    server.setDefaultReply(LoopbackHttpServer::file(body, body.size() / 4));

    // Started before the stream is made, so it covers making and playing. The first check shows
    // that the stream did not wait for the body, the last that the body really came slowly, since
    // the sound cannot end before its last bytes arrive.
    QElapsedTimer timer;
    timer.start();
    const StreamHandle stream = createUrlStream(server.url("slow.mp3"));
    ASSERT_NE(stream, 0u);
    EXPECT_LT(timer.elapsed(), 3000) << "the stream waited for the whole body";
    EXPECT_NEAR(playToEnd(stream), 4.0, 0.03);
    EXPECT_GE(timer.elapsed(), 3000);
    EXPECT_TRUE(freeStream(stream));
}

TEST_F(Sources, FreeingAStreamThatWaitsForTheNetworkReturnsAtOnce)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.start());
    const QByteArray body = mp3(10.0);
    ASSERT_FALSE(body.isEmpty());
    // Far slower than it plays: the reader soon waits on the socket, and
    // the whole body would take 40 s to come.
    server.setDefaultReply(LoopbackHttpServer::file(body, body.size() / 40));
    const StreamHandle stream = createUrlStream(server.url("slow.mp3"));
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(playChannel(stream, true));
    // Time for the reader to use up what has come and block on the socket.
    audiotest::waitUntil([] { return false; }, 300);
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(freeStream(stream));
    // Well below the 40 s of the whole body, with much room for a loaded machine.
    EXPECT_LT(timer.elapsed(), 20000) << "the free waited for the network";
}

TEST_F(Sources, OnlyHttpAndHttpsUrls)
{
    // These fail for their scheme, or for having none, and report Protocol; a permitted URL that
    // cannot be reached reports FileOpen.
    for (const char *url : {"file:///etc/passwd", "ftp://127.0.0.1/x.mp3", "concat:a|b", "/tmp/x.mp3", ""}) {
        EXPECT_EQ(createUrlStream(QString::fromUtf8(url)), 0u) << url;
        EXPECT_EQ(lastError(), AudioError::Protocol) << url;
    }
    // Nobody listens on this port.
    EXPECT_EQ(createUrlStream(QStringLiteral("http://127.0.0.1:1/x.mp3")), 0u);
    EXPECT_EQ(lastError(), AudioError::FileOpen);
}

TEST_F(Sources, HttpsChecksTheServersCertificate)
{
    // A self-signed certificate: the stream must refuse the server.
    QProcess openssl;
    // With -nodes the key is written without a passphrase, so the server can use it as it is.
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                              "/CN=127.0.0.1", "-keyout", m_dir.filePath("key.pem"), "-out",
                              m_dir.filePath("cert.pem")});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        GTEST_SKIP() << "openssl could not make a certificate";
    QFile cert(m_dir.filePath("cert.pem")), key(m_dir.filePath("key.pem"));
    ASSERT_TRUE(cert.open(QIODevice::ReadOnly));
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    LoopbackHttpServer server;
    ASSERT_TRUE(server.start(cert.readAll(), key.readAll()));
    server.setDefaultReply(LoopbackHttpServer::file(mp3(1.0)));
    // Makes sure the server speaks TLS; over plain HTTP the refusal below would say nothing about
    // certificates.
    ASSERT_TRUE(server.url("x.mp3").startsWith("https://"));
    EXPECT_EQ(createUrlStream(server.url("x.mp3")), 0u);
    EXPECT_EQ(lastError(), AudioError::FileOpen);
}

TEST_F(Sources, ACutConnectionMakesThePositionFail)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.start());
    const QByteArray body = mp3(60.0);
    ASSERT_FALSE(body.isEmpty());
    LoopbackHttpServer::Reply reply = LoopbackHttpServer::file(body);
    // About 20 of the 60 seconds arrive before the connection breaks.
    reply.cutAfter = body.size() / 3;
    server.setDefaultReply(reply);

    const StreamHandle stream = createUrlStream(server.url("cut.mp3"));
    // Making the stream succeeds, as the start of the file is there; the failure shows only during
    // playback.
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(playChannel(stream, true));
    // A broken source reaches the owner as a negative position, not as an end notice the test
    // could wait for.
    ASSERT_TRUE(audiotest::waitUntil([&] { return channelPosition(stream) < 0; }, 10000));
    EXPECT_EQ(lastError(), AudioError::Position);
    EXPECT_EQ(channelLength(stream), -1);
    // The failed position converts to negative seconds, so a caller that only looks at seconds
    // notices it too.
    EXPECT_LT(bytesToSeconds(stream, channelPosition(stream)), 0.0);
    EXPECT_FALSE(setChannelPositionMs(stream, 1000));

    // A new stream of the same URL seeks past the trouble spot and reads on.
    const StreamHandle again = createUrlStream(server.url("cut.mp3"));
    ASSERT_NE(again, 0u);
    // 45 s lies beyond the cut at about 20 s, and 15 of the 60 seconds remain to be heard.
    ASSERT_TRUE(setChannelPositionMs(again, 45000));
    EXPECT_NEAR(playToEnd(again, false), 15.0, 0.1);
    EXPECT_EQ(channelPosition(again), channelLength(again));
    freeStream(stream);
    freeStream(again);
}

// A download that grows while it plays: the owner feeds the stream and its
// reads wait for bytes that have not arrived yet.
class GrowingDownload {
public:
    explicit GrowingDownload(QByteArray whole) : m_whole(std::move(whole)) {}

    // Called from another thread than the reads. Arrivals beyond the size are clamped, so callers
    // may pass too much, and reaching the size is what tells the reader that nothing more will
    // come.
    void arrive(int64_t bytes)
    {
        std::lock_guard lock(m_mutex);
        m_arrived = std::min<int64_t>(m_arrived + bytes, m_whole.size());
        m_grown.notify_all();
    }

    // Read front to back only: its end has not arrived yet.
    StreamCallbacks callbacks()
    {
        StreamCallbacks callbacks;
        // The callbacks hold a plain pointer to this object, so it must stay alive until the
        // stream is freed.
        callbacks.read = [this](uint8_t *buffer, int64_t size) -> int64_t {
            std::unique_lock lock(m_mutex);
            // Waits for unread bytes or for the whole body. Without the second condition the read
            // at the very end would wait forever.
            m_grown.wait(lock, [&] { return m_offset < m_arrived || m_arrived == m_whole.size(); });
            // With 500 bytes arrived, 300 read and 4096 asked for, this returns 200. Once all has
            // been read it returns 0, the end of the stream.
            const int64_t n = std::min(size, m_arrived - m_offset);
            std::memcpy(buffer, m_whole.constData() + m_offset, static_cast<size_t>(n));
            m_offset += n;
            ++m_reads;
            return n;
        };
        // The full size is known from the start, like a download's announced length, even while
        // bytes are missing.
        callbacks.length = [this] { return static_cast<int64_t>(m_whole.size()); };
        callbacks.close = [this] { m_closed = true; };
        return callbacks;
    }

    bool closed() const { return m_closed; }

private:
    QByteArray m_whole;
    std::mutex m_mutex;
    std::condition_variable m_grown;
    int64_t m_arrived = 0;
    int64_t m_offset = 0;
    int m_reads = 0;
    // Atomic because closed() reads it without taking m_mutex.
    std::atomic<bool> m_closed{false};
};

TEST_F(Sources, OwnerStreamOfAGrowingDownload)
{
    const QByteArray body = mp3(3.0);
    ASSERT_FALSE(body.isEmpty());
    GrowingDownload download(body);
    // The first quarter is there beforehand, so the stream finds its header without waiting.
    download.arrive(body.size() / 4);

    std::thread arriving([&] {
        for (int i = 0; i < 6; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // The extra byte makes up for the rounding of the division; together with the first
            // quarter this is more than the body, and arrive() clamps it.
            download.arrive(body.size() / 6 + 1);
        }
    });
    const StreamHandle stream = createUserStream(download.callbacks());
    const double heard = stream ? playToEnd(stream) : -1.0;
    // Joined before the assertion: returning from the test with a joinable thread would end the
    // program.
    arriving.join();
    ASSERT_NE(stream, 0u) << static_cast<int>(lastError());
    EXPECT_NEAR(heard, 3.0, 0.03);
    // Reaching the end does not close the source; only freeing the stream does.
    EXPECT_FALSE(download.closed());
    EXPECT_TRUE(freeStream(stream));
    EXPECT_TRUE(download.closed());
}

TEST_F(Sources, AStreamWaitingForItsDownloadIsStalled)
{
    // Replaces the fixture's device, because a stall has to be watched at playing speed.
    freeDevice();
    ASSERT_TRUE(initDevice(OutputKind::CaptureRealTime));
    const QByteArray body = mp3(3.0);
    ASSERT_FALSE(body.isEmpty());
    GrowingDownload download(body);
    // Two of the three seconds are there: enough for the header.
    download.arrive(body.size() * 2 / 3);
    const StreamHandle stream = createUserStream(download.callbacks());
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(playChannel(stream, true));
    EXPECT_EQ(channelState(stream), ChannelState::Playing);
    ASSERT_TRUE(audiotest::waitUntil([&] { return channelState(stream) == ChannelState::Stalled; }, 8000));
    // The output may still be playing what it had buffered: the position comes to rest where the bytes end.
    audiotest::waitUntil([&] { return channelPositionMs(stream) >= 1850; }, 5000);
    const int64_t stalledAt = channelPositionMs(stream);
    // Two thirds of three seconds are 2000 ms.
    EXPECT_NEAR(stalledAt, 2000, 150);
    download.arrive(body.size());
    // Generous waits: a loaded machine may take a while to pick the stream up again.
    ASSERT_TRUE(audiotest::waitUntil([&] { return channelState(stream) == ChannelState::Playing; }, 5000));
    EXPECT_TRUE(audiotest::waitUntil([&] { return channelPositionMs(stream) > stalledAt + 150; }, 5000));
    EXPECT_TRUE(freeStream(stream));
}

TEST_F(Sources, OwnerStreamWithoutReadIsRefused)
{
    EXPECT_EQ(createUserStream(StreamCallbacks{}), 0u);
    StreamCallbacks failing;
    // A source whose first read fails yields no stream, just like one without a read callback.
    failing.read = [](uint8_t *, int64_t) -> int64_t { return -1; };
    EXPECT_EQ(createUserStream(failing), 0u);
}

TEST_F(Sources, AGrowingFileIsReadToItsCurrentEnd)
{
    const QByteArray body = mp3(4.0);
    ASSERT_FALSE(body.isEmpty());
    const QString path = m_dir.filePath("growing.mp3");
    QFile file(path);
    // Unbuffered, so each write reaches the file at once and the player's own handle sees it.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    ASSERT_EQ(file.write(body.left(body.size() / 2)), body.size() / 2);

    const StreamHandle stream = createFileStream(path);
    ASSERT_NE(stream, 0u);
    // What arrives before the reader gets there is played too.
    ASSERT_EQ(file.write(body.mid(body.size() / 2, body.size() / 4)), body.size() / 4);
    const double heard = playToEnd(stream);
    // Half and a quarter of four seconds were written, so 3 s are heard; the last quarter never
    // is.
    EXPECT_NEAR(heard, 3.0, 0.1);
    // The end found is the end read: the position reaches the length.
    EXPECT_EQ(channelPosition(stream), channelLength(stream));
    freeStream(stream);
}

} // namespace
