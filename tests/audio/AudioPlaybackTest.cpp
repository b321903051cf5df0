/*
 * Plays short sine tones that ffmpeg writes and checks what the player reports and puts out. A
 * stream handle goes through play, pause, seek, stop and free, while its position is held against
 * a QElapsedTimer or its captured samples are counted and measured. The output kind chosen in each
 * test decides which of these is possible. The device is shared by the whole process, so the
 * fixture frees it around each test. End notices arrive through the event loop, so waits have to
 * run it. The last part uses a fake sound server to show that one blocked stream does not hold up
 * another.
 */
#include "AudioFixtures.h"

#include "platform/audio/AudioPlayer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <future>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace platform::audio;

namespace {

// The device is freed both before and after a test, so each one brings up its own output kind and
// inherits no streams, even when an assertion ended the test before it early.
class Playback : public ::testing::Test {
protected:
    void SetUp() override
    {
        audiotest::ensureApplication();
        freeDevice();
    }
    void TearDown() override { freeDevice(); }

    // Without a name the tone goes to tone.wav in the temporary folder; a test that needs two
    // tones at once has to name the second one differently.
    QString tone(double seconds, const QString &name = QStringLiteral("tone.wav"))
    {
        return audiotest::makeSine(m_dir.path(), name, {"-c:a", "pcm_s16le"}, seconds);
    }

    // The condition is never true, so the event loop runs for the full time. A plain sleep would
    // hold back queued end notices.
    static void sleepWithEvents(int ms)
    {
        audiotest::waitUntil([] { return false; }, ms);
    }

    // The position moved on with the clock since timer started at from: not
    // ahead of it, and behind it by no more than the start of the output.
    static void expectFollowsClock(StreamHandle stream, int64_t from, const QElapsedTimer &timer)
    {
        // The position is read before the clock, so a delay between the two reads cannot make the
        // position look ahead. With from 4000 and 300 ms elapsed, 4150 to 4330 passes.
        const int64_t position = channelPositionMs(stream);
        const int64_t elapsed = timer.elapsed();
        EXPECT_LE(position, from + elapsed + 30);
        EXPECT_GE(position, from + elapsed - 150);
    }

    // As a fixture member it is removed only after TearDown has freed the device, so no stream is
    // still reading the files.
    QTemporaryDir m_dir;
};

TEST_F(Playback, PositionFollowsTheClockThroughPauseAndResume)
{
    // The test needs an output that keeps time, for the position checks, and records, for
    // capturedSamples at the end.
    ASSERT_TRUE(initDevice(OutputKind::CaptureRealTime));
    const StreamHandle stream = createFileStream(tone(5.0));
    ASSERT_NE(stream, 0u);
    EXPECT_EQ(channelState(stream), ChannelState::Stopped);
    EXPECT_EQ(channelPosition(stream), 0);

    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(playChannel(stream, true));
    EXPECT_EQ(channelState(stream), ChannelState::Playing);
    sleepWithEvents(600);
    expectFollowsClock(stream, 0, timer);

    ASSERT_TRUE(pauseChannel(stream));
    EXPECT_EQ(channelState(stream), ChannelState::Paused);
    // This position is the base for both the standstill check and the clock check after the
    // resume.
    const int64_t paused = channelPositionMs(stream);
    sleepWithEvents(400);
    EXPECT_NEAR(channelPositionMs(stream), paused, 5) << "the position moved while paused";
    EXPECT_FALSE(pauseChannel(stream)) << "a paused channel cannot pause again";

    // Restarted right before the resume, so the 400 ms spent paused do not count as playing time.
    timer.restart();
    ASSERT_TRUE(playChannel(stream, false));
    sleepWithEvents(400);
    expectFollowsClock(stream, paused, timer);

    // Samples heard so far: no gap and no repeat across the pause.
    AudioFormat format;
    // About one second of tone is captured by now: 600 ms before the pause and 400 ms after it.
    const std::vector<float> samples = capturedSamples(stream, &format);
    EXPECT_NEAR(audiotest::toneFrequency(samples, format), 440.0, 2.0);
    EXPECT_TRUE(freeStream(stream));
}

TEST_F(Playback, SeekStopAndRestartMoveThePosition)
{
    ASSERT_TRUE(initDevice(OutputKind::CaptureRealTime));
    const StreamHandle stream = createFileStream(tone(6.0));
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(playChannel(stream, true));
    sleepWithEvents(200);

    // A seek answers at once, also in the position it reports.
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(setChannelPositionMs(stream, 4000));
    EXPECT_NEAR(channelPositionMs(stream), 4000, 30);
    sleepWithEvents(300);
    expectFollowsClock(stream, 4000, timer);
    // The tone is 6 s long, so 7000 ms is refused. lastError is read straight after the call it
    // belongs to.
    EXPECT_FALSE(setChannelPositionMs(stream, 7000)) << "beyond the end";
    EXPECT_EQ(lastError(), AudioError::Position);

    // Stop keeps the position; play without restart goes on from there.
    ASSERT_TRUE(stopChannel(stream));
    EXPECT_EQ(channelState(stream), ChannelState::Stopped);
    const int64_t stopped = channelPositionMs(stream);
    sleepWithEvents(300);
    EXPECT_NEAR(channelPositionMs(stream), stopped, 5);
    timer.restart();
    ASSERT_TRUE(playChannel(stream, false));
    sleepWithEvents(200);
    expectFollowsClock(stream, stopped, timer);

    // Restarting works on a stream that is already playing; the 50 ms leave room for the time
    // between the two calls.
    ASSERT_TRUE(playChannel(stream, true));
    EXPECT_LT(channelPositionMs(stream), 50);
    EXPECT_TRUE(freeStream(stream));
}

TEST_F(Playback, SeekIsSampleExact)
{
    // Nothing is timed here; the test only waits for the end and counts samples, so the output
    // need not keep real time.
    ASSERT_TRUE(initDevice(OutputKind::Capture));
    for (const QString name : {"tone.wav", "tone.flac", "tone.mp3"}) {
        const QStringList args = name.endsWith("wav") ? QStringList{"-c:a", "pcm_s16le"}
                                 : name.endsWith("flac") ? QStringList{"-c:a", "flac"}
                                                         : QStringList{"-c:a", "libmp3lame"};
        const QString path = audiotest::makeSine(m_dir.path(), name, args, 3.0);
        ASSERT_FALSE(path.isEmpty());
        const StreamHandle stream = createFileStream(path);
        ASSERT_NE(stream, 0u);
        // Declared before context and so destroyed after it. The notice holds ends by reference
        // and is dropped with its owner, so it cannot run on a dead counter, even when an
        // assertion leaves the loop early.
        int ends = 0;
        QObject context;
        setEndNotice(stream, &context, [&] { ++ends; });
        // The seek is made on a stopped stream, and play without restart has to keep it. A restart
        // would yield all three seconds.
        ASSERT_TRUE(setChannelPositionMs(stream, 1000));
        ASSERT_TRUE(playChannel(stream, false));
        ASSERT_TRUE(audiotest::waitUntil([&] { return ends == 1; }, 10000)) << name.toStdString();
        AudioFormat format;
        const std::vector<float> samples = capturedSamples(stream, &format);
        // An MP3 frame holds 1152 samples per channel, so the lossy file may be off by one frame;
        // the lossless ones by one sample.
        const int slack = name.endsWith("mp3") ? 1152 : 1;
        // Samples are interleaved, hence the division by channels. From second 1 to second 3 there
        // are 2 * 44100 = 88200 frames.
        EXPECT_NEAR(static_cast<double>(samples.size()) / format.channels, 2.0 * 44100, slack) << name.toStdString();
        // The first sample heard is the tone's phase at one second (440 whole periods: zero).
        ASSERT_FALSE(samples.empty());
        // MP3 does not restore the exact samples, so only the lossless formats are held to the
        // phase.
        if (!name.endsWith("mp3")) {
            EXPECT_NEAR(samples[0], 0.0f, 0.01f) << name.toStdString();
        }
        freeStream(stream);
    }
}

TEST_F(Playback, EndNoticeArrivesOnceOnTheOwnersThread)
{
    ASSERT_TRUE(initDevice(OutputKind::CaptureRealTime));
    const StreamHandle stream = createFileStream(tone(0.5));
    ASSERT_NE(stream, 0u);
    int ends = 0;
    QThread *thread = nullptr;
    // The owner lives in the test's thread, so that is where the notice has to run, whichever
    // thread finds the end of the stream.
    QObject owner;
    ASSERT_TRUE(setEndNotice(stream, &owner, [&] {
        ++ends;
        thread = QThread::currentThread();
    }));
    ASSERT_TRUE(playChannel(stream, true));
    // The event loop has not run since the play call, so a queued notice cannot have been
    // delivered yet.
    EXPECT_EQ(ends, 0);
    ASSERT_TRUE(audiotest::waitUntil([&] { return ends > 0; }, 5000));
    // Gives a second, wrong notice time to show up before the count is checked.
    sleepWithEvents(300);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(thread, QThread::currentThread());
    EXPECT_EQ(channelState(stream), ChannelState::Stopped);
    // A stream that ran out rests at its length and does not return to zero; the replay below
    // therefore asks for a restart.
    EXPECT_EQ(channelPosition(stream), channelLength(stream));
    EXPECT_NEAR(channelLengthMs(stream), 500, 2);

    // Played again from the start, it ends again: one more notice.
    ASSERT_TRUE(playChannel(stream, true));
    ASSERT_TRUE(audiotest::waitUntil([&] { return ends == 2; }, 5000));

    // An owner that is gone gets nothing, and nothing breaks.
    auto *gone = new QObject;
    // This replaces the earlier notice. The count staying at 2 shows that neither the old one nor
    // the one of the deleted owner ran.
    setEndNotice(stream, gone, [&] { ++ends; });
    delete gone;
    ASSERT_TRUE(playChannel(stream, true));
    // Long enough for the half-second tone to reach its end again.
    sleepWithEvents(900);
    EXPECT_EQ(ends, 2);
}

TEST_F(Playback, VolumePanAndConversions)
{
    ASSERT_TRUE(initDevice(OutputKind::Capture));
    EXPECT_EQ(config(ConfigOption::VolumeScale), 100);
    ASSERT_TRUE(setConfig(ConfigOption::VolumeScale, 100));
    // A scale of zero is refused; volumes are given as parts of this scale.
    EXPECT_FALSE(setConfig(ConfigOption::VolumeScale, 0));

    const StreamHandle stream = createFileStream(tone(1.0));
    ASSERT_NE(stream, 0u);
    // Volume and pan start with values other than the expected 100 and 0, so the checks fail if
    // the call leaves them unwritten.
    int frequency = 0, volume = 0, pan = 1;
    ASSERT_TRUE(channelAttributes(stream, &frequency, &volume, &pan));
    EXPECT_EQ(frequency, 44100);
    EXPECT_EQ(volume, 100);
    EXPECT_EQ(pan, 0);
    // Bytes are 32-bit float frames: 8 bytes a stereo frame.
    EXPECT_EQ(secondsToBytes(stream, 1.0), 44100 * 8);
    // Half of 352800 bytes is 176400, which is half a second.
    EXPECT_DOUBLE_EQ(bytesToSeconds(stream, 44100 * 8 / 2), 0.5);
    // A negative byte count, such as the -1 of a failed position query, stays recognisable as a
    // failure after conversion.
    EXPECT_LT(bytesToSeconds(stream, -1), 0.0);
    EXPECT_EQ(channelLength(stream), 44100 * 8);

    int ends = 0;
    QObject context;
    setEndNotice(stream, &context, [&] { ++ends; });
    // Captured samples pile up over several plays of a stream, so from skips those of earlier
    // plays. It must be even, because even indices are the left channel and odd ones the right.
    // The second result is the total so far, the next call's from.
    const auto peaks = [&](size_t from) {
        const std::vector<float> samples = capturedSamples(stream);
        std::pair<float, float> peak{0.0f, 0.0f};
        for (size_t i = from; i + 1 < samples.size(); i += 2) {
            peak.first = std::max(peak.first, std::fabs(samples[i]));
            peak.second = std::max(peak.second, std::fabs(samples[i + 1]));
        }
        return std::make_pair(peak, samples.size());
    };
    ASSERT_TRUE(playChannel(stream, true));
    ASSERT_TRUE(audiotest::waitUntil([&] { return ends == 1; }, 5000));
    const auto [full, heard] = peaks(0);
    // A silent capture would pass the comparisons below, so make sure there is a tone first.
    ASSERT_GT(full.first, 0.05f);
    EXPECT_FLOAT_EQ(full.first, full.second);

    // Half volume, all to the left.
    ASSERT_TRUE(setChannelAttributes(stream, frequency, 50, -100));
    ASSERT_TRUE(channelAttributes(stream, &frequency, &volume, &pan));
    EXPECT_EQ(volume, 50);
    EXPECT_EQ(pan, -100);
    ASSERT_TRUE(playChannel(stream, true));
    ASSERT_TRUE(audiotest::waitUntil([&] { return ends == 2; }, 5000));
    const auto [half, unused] = peaks(heard);
    EXPECT_NEAR(half.first, full.first * 0.5f, 1e-4f);
    EXPECT_EQ(half.second, 0.0f);
}

TEST_F(Playback, UnknownHandlesFail)
{
    ASSERT_TRUE(initDevice(OutputKind::Null));
    EXPECT_FALSE(playChannel(12345, true));
    EXPECT_EQ(lastError(), AudioError::Handle);
    EXPECT_FALSE(freeStream(12345));
    EXPECT_EQ(channelPosition(12345), -1);
    EXPECT_LT(bytesToSeconds(12345, 100), 0.0);
    // The state has no value for an error, so an unknown handle reads the same as a stopped
    // stream.
    EXPECT_EQ(channelState(12345), ChannelState::Stopped);

    const StreamHandle stream = createFileStream(tone(1.0));
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(freeStream(stream));
    // A freed handle behaves like one that never existed: freeing it again fails and its length is
    // -1.
    EXPECT_FALSE(freeStream(stream));
    EXPECT_EQ(channelLength(stream), -1);
}

TEST_F(Playback, WithoutASoundServerStreamsKeepTime)
{
    // No server runs here: the device still comes up, on the null output.
    ASSERT_TRUE(initDevice(OutputKind::SoundServer));
    const StreamHandle stream = createFileStream(tone(2.0));
    ASSERT_NE(stream, 0u);
    // The fallback can only be seen without a server, so the test is skipped where one answers.
    if (soundServerConnected())
        GTEST_SKIP() << "a sound server answers on this machine";
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(playChannel(stream, true));
    sleepWithEvents(400);
    expectFollowsClock(stream, 0, timer);
    // Freeing a playing stream returns at once.
    EXPECT_TRUE(freeStream(stream));
}

// A sound server that takes connections and never answers them.
class SilentSoundServer {
public:
    // Any failed step leaves m_listening false, which the test checks through listening(); the
    // destructor still closes a socket that was opened.
    explicit SilentSoundServer(const QString &path)
    {
        m_socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        // The path must be shorter than sun_path, so that the zeroed rest of the address ends it.
        if (m_socket < 0 || name.size() >= qsizetype(sizeof address.sun_path))
            return;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        // Once the socket listens, the kernel completes connections by itself. A client can
        // connect before accept is called and then waits for a reply.
        if (::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(m_socket, 16) != 0)
            return;
        m_listening = true;
    }
    ~SilentSoundServer()
    {
        for (int client : m_clients)
            ::close(client);
        if (m_socket >= 0)
            ::close(m_socket);
    }
    bool listening() const { return m_listening; }
    // Takes the next caller, which then waits for an answer that never comes.
    bool takeCaller(int timeoutMs)
    {
        pollfd waiting{m_socket, POLLIN, 0};
        // Zero is a time-out and a negative result an error; neither leaves a caller to accept.
        if (::poll(&waiting, 1, timeoutMs) <= 0)
            return false;
        const int client = ::accept(m_socket, nullptr, nullptr);
        if (client < 0)
            return false;
        // The connection is kept open until the destructor, as closing it would tell the client
        // that the server is gone instead of leaving it waiting.
        m_clients.push_back(client);
        return true;
    }
    void takeAllCallers()
    {
        // A time-out of zero takes only the callers already queued and then stops.
        while (takeCaller(0)) {
        }
    }

private:
    int m_socket = -1;
    bool m_listening = false;
    std::vector<int> m_clients;
};

TEST_F(Playback, AStreamWaitingForTheSoundServerHoldsUpNoOtherStream)
{
    // Both tones are written up front, so the call on the other thread below does nothing but make
    // its stream.
    const QString playingTone = tone(2.0);
    const QString newTone = tone(1.0, QStringLiteral("new.wav"));
    ASSERT_FALSE(newTone.isEmpty());
    SilentSoundServer server(m_dir.filePath(QStringLiteral("native")));
    ASSERT_TRUE(server.listening());
    const QByteArray savedServer = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(m_dir.filePath(QStringLiteral("native"))));
    const int savedTimeout = config(ConfigOption::ServerTimeout);
    // The server never answers, so a short time-out keeps the device and the first stream from
    // waiting long.
    ASSERT_TRUE(setConfig(ConfigOption::ServerTimeout, 100));

    ASSERT_TRUE(initDevice(OutputKind::SoundServer));
    EXPECT_FALSE(soundServerConnected());
    const StreamHandle playing = createFileStream(playingTone);
    ASSERT_NE(playing, 0u);
    ASSERT_TRUE(playChannel(playing, true));
    // Clears the connections made so far, so that the next caller seen is the new stream.
    server.takeAllCallers();

    // A long wait for the server, so that a poll held up behind it shows.
    ASSERT_TRUE(setConfig(ConfigOption::ServerTimeout, 6000));
    // Making the stream blocks on the server, so it runs on its own thread while this one polls
    // the playing stream. The future waits in its destructor, so newTone outlives the thread also
    // when an assertion returns early.
    auto making = std::async(std::launch::async, [&] { return createFileStream(newTone); });
    ASSERT_TRUE(server.takeCaller(20000)) << "the new stream asks the server";
    // A poll held up behind the server would return only once the server's
    // wait ended, and with it the new stream's.
    EXPECT_GE(channelPosition(playing), 0);
    EXPECT_EQ(channelState(playing), ChannelState::Playing);
    // A wait of zero only asks whether the call has finished; a time-out here means it is still
    // waiting for the server.
    EXPECT_EQ(making.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the playing stream answered only once the new one was made";

    // After the time-out the new stream plays on the null output.
    const StreamHandle made = making.get();
    ASSERT_NE(made, 0u);
    EXPECT_FALSE(soundServerConnected());
    ASSERT_TRUE(playChannel(made, true));
    EXPECT_TRUE(audiotest::waitUntil([&] { return channelPositionMs(made) > 100; }, 10000));

    // The setting and the environment variable belong to the whole process, so later tests would
    // see them.
    setConfig(ConfigOption::ServerTimeout, savedTimeout);
    // A null value means the variable was not set at all, which is different from set but empty.
    if (savedServer.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", savedServer);
}

TEST_F(Playback, PluginsReportTheirFormats)
{
    ASSERT_TRUE(initDevice(OutputKind::Null));
    const PluginHandle wma = loadPlugin(QStringLiteral("/opt/kavo/basswma.dll"));
    ASSERT_NE(wma, 0u);
    EXPECT_TRUE(pluginFormats(wma).contains(".wma"));
    EXPECT_EQ(loadPlugin(QStringLiteral("/opt/kavo/unknown.dll")), 0u);
    EXPECT_TRUE(freePlugin(wma));
    EXPECT_FALSE(freePlugin(wma));
    // The plug-in was freed above, yet .wma is still expected: the supported formats do not depend
    // on a loaded plug-in.
    for (const char *ext : {".mp3", ".wma", ".flac", ".m4a", ".ape", ".wv", ".mpc", ".ac3", ".ogg", ".wav"})
        EXPECT_TRUE(supportedFormats().contains(ext)) << ext;
}

} // namespace
