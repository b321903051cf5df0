/*
 * Drives the play core from a file name to the end of a song. SetFileName picks a kernel by the
 * name's kind, Open and Play start it, and the core's notices arrive once events run, so the tests
 * pump the event loop instead of sleeping. Sound goes to a capturing device that is shared by the
 * whole process and opened afresh for each fixture test. Songs come from generated files, from
 * loopback servers and proxies, or from an owner that hands out bytes of a growing download
 * through callbacks.
 */
#include "LoopbackHttpServer.h"
#include "audio/AudioFixtures.h"

#include "foundation/UltraWebProxy.h"
#include "platform/audio/AudioPlayer.h"
#include "playback/MediaDetector.h"
#include "playback/PlayCore.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>

using namespace media;
namespace audio = platform::audio;

namespace {

// A failed ASSERT returns from this helper only, so the calling test goes on. The default single
// byte is enough where just the name and the file's existence matter.
void touch(const QString &path, const QByteArray &bytes = QByteArray("x"))
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Also false when the core has no kernel, because a dynamic_cast of null gives null.
template <typename Kernel> bool isKernel(TMdrPlayCore &core)
{
    return dynamic_cast<Kernel *>(core.Kernel()) != nullptr;
}

TEST(MediaDetector, PlayerKindsOfFilesAndUrls)
{
    QTemporaryDir dir;
    const struct
    {
        const char *file;
        int kind;
    } files[] = {
        {"a.mp3", pkBass},  {"a.MP3", pkBass},         {"a.wma", pkWindowsMedia}, {"a.ogg", pkOgg},
        {"a.flac", pkBass}, {"a.wav", pkWindowsMedia}, {"a.ape", pkWindowsMedia}, {"a.rm", pkReal},
        {"a.swf", pkFlash}, {"a.xyz", pkBass},         {"noextension", pkBass},   {"a.m4a", pkBass},
    };
    // The files have to exist before they are asked about: the last row of the next table shows
    // that a missing song.mp3 is pkWindowsMedia, not pkBass.
    for (const auto &f : files) {
        touch(dir.filePath(f.file));
        EXPECT_EQ(TMdrMediaDetector::PlayerKind(dir.filePath(f.file)), f.kind) << f.file;
    }
    // The scheme can outrank the extension: rtsp gives pkReal even for song.mp3, and https does
    // not count as http for an mp3. A query hides the extension, so "song.mp3?id=1" is not taken
    // as mp3, and the dots of a host or folder are no extension either.
    const struct
    {
        const char *name;
        int kind;
    } names[] = {
        {"http://host/song.mp3", pkBass},
        {"HTTP://HOST/SONG.Mp3", pkBass},
        {"http://host/song.wma", pkWindowsMedia},
        {"http://host/song.mp3?id=1", pkWindowsMedia},
        {"http://host", pkWindowsMedia},
        {"http://host:8080/", pkWindowsMedia},
        {"http://www.host.com", pkWindowsMedia},
        {"http://host/dir.v2/file", pkWindowsMedia},
        {"http://host/clip.rm", pkReal},
        {"http://host/clip.RAMX", pkReal},
        {"http://host/movie.swf", pkFlash},
        {"http://host/list.asx", pkWindowsMedia},
        {"mms://host/stream", pkWindowsMedia},
        {"rtsp://host/song.mp3", pkReal},
        {"[WebTV]channel", pkKeepCurrent},
        {"https://host/song.mp3", pkWindowsMedia},
        {"", pkWindowsMedia},
        {"/nonexistent/folder/song.mp3", pkWindowsMedia},
    };
    for (const auto &n : names)
        EXPECT_EQ(TMdrMediaDetector::PlayerKind(QString::fromUtf8(n.name)), n.kind) << n.name;
}

// Gives each test a fresh capturing device and a temporary folder for its songs.
class PlayCoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        audiotest::ensureApplication();
        // The device is process-wide, so one left open by an earlier test is freed before this
        // test opens its own.
        audio::freeDevice();
        ASSERT_TRUE(audio::initDevice(audio::OutputKind::CaptureRealTime));
    }
    void TearDown() override { audio::freeDevice(); }

    // Makes a sine of the given length and returns its path. Only mp3 needs an encoder named;
    // callers treat an empty path as failure.
    QString tone(const QString &name, double seconds)
    {
        const QStringList args = name.endsWith(".mp3") ? QStringList{"-c:a", "libmp3lame"} : QStringList{};
        return audiotest::makeSine(m_dir.path(), name, args, seconds);
    }

    // The condition never holds, so events run for the whole time given. Use it to let queued
    // notices arrive, or to show that none do.
    static void runEvents(int ms)
    {
        audiotest::waitUntil([] { return false; }, ms);
    }

    QTemporaryDir m_dir;
};

TEST_F(PlayCoreTest, KernelChoice)
{
    TMdrPlayCore core;
    EXPECT_EQ(core.Kernel(), nullptr);
    EXPECT_FALSE(core.Open());
    EXPECT_EQ(core.GetPosition(), 0u);
    EXPECT_EQ(core.GetLength(), 0u);
    EXPECT_FALSE(core.IsPlaying());
    EXPECT_EQ(core.GetFileName(), QString());

    core.SetFileName("http://host/song.mp3");
    EXPECT_TRUE(isKernel<TMdrBassMp3PlayKernel>(core));
    EXPECT_TRUE(core.Kernel()->CachePlaySupported());
    EXPECT_EQ(core.Kernel()->Core(), &core);
    core.SetFileName("[WEBTV]news");
    EXPECT_TRUE(isKernel<TMdrBassMp3PlayKernel>(core)) << "the current kernel stays";
    EXPECT_EQ(core.GetFileName(), QStringLiteral("[WEBTV]news"));
    core.SetFileName("http://host/song.wma");
    EXPECT_TRUE(isKernel<TMdrWMPlayKernel>(core));
    core.SetFileName("mms://host/stream");
    EXPECT_TRUE(isKernel<TMdrWMPlayKernel>(core));
    // A name of a kind without a kernel drops the one held before, and Open then fails. The
    // "[WEBTV]" name above differs: it keeps the current kernel.
    for (const char *none : {"rtsp://host/song.mp3", "http://host/clip.rm"}) {
        core.SetFileName(none);
        EXPECT_EQ(core.Kernel(), nullptr) << none;
        EXPECT_FALSE(core.Open()) << none;
    }
    const QString ogg = m_dir.filePath("song.ogg");
    touch(ogg);
    // The file exists, so its extension decides, and the ogg kind has no kernel either.
    core.SetFileName(ogg);
    EXPECT_EQ(core.Kernel(), nullptr);
    const QString unknown = m_dir.filePath("song.xyz");
    touch(unknown);
    core.SetFileName(unknown);
    EXPECT_TRUE(isKernel<TMdrBassMp3PlayKernel>(core));

    // A cache file is known by its source URL; the kernel gets the file.
    const QString cache = m_dir.filePath("download.TMP");
    touch(cache);
    // The source URL has to be set before SetFileName, which is where the kernel is picked. The
    // same cache file therefore lands on different kernels below, depending on the URL set last.
    core.SetSourceUrl("http://host/song.wma");
    core.SetFileName(cache);
    EXPECT_TRUE(isKernel<TMdrWMPlayKernel>(core));
    EXPECT_EQ(core.GetFileName(), cache);
    core.SetSourceUrl("http://host/song.mp3");
    core.SetFileName(cache);
    EXPECT_TRUE(isKernel<TMdrBassMp3PlayKernel>(core));
    core.SetSourceUrl(QString());
    core.SetFileName(cache);
    EXPECT_TRUE(isKernel<TMdrWMPlayKernel>(core)) << "no source URL: kind 1";
}

// A name that no kernel plays tells the owner once per Open, through the
// play-failed notice; an Open with no name set, or after the kernel was
// freed, is no failure of a song.
TEST_F(PlayCoreTest, ANameNoKernelPlaysIsReportedAsFailedToPlay)
{
    TMdrPlayCore core;
    int failed = 0;
    core.OnPlayFailed = [&failed](QObject *) { ++failed; };
    EXPECT_FALSE(core.Open());
    // A notice arrives through the event queue, so a count taken straight after Open would prove
    // nothing.
    runEvents(100);
    EXPECT_EQ(failed, 0) << "no name";

    const QString ogg = m_dir.filePath("song.ogg");
    touch(ogg);
    const QString names[] = {ogg, QStringLiteral("rtsp://host/song.mp3"), QStringLiteral("http://host/clip.rm")};
    for (const QString &name : names) {
        failed = 0;
        core.SetFileName(name);
        EXPECT_FALSE(core.Open()) << name.toStdString();
        runEvents(100);
        EXPECT_EQ(failed, 1) << name.toStdString();
    }

    // A name a kernel takes clears it.
    failed = 0;
    core.SetFileName(QStringLiteral("http://host/song.mp3"));
    // The name is still set here but its kernel is gone. That must not be confused with a name
    // that no kernel plays, so the count below stays 0.
    core.SetDirectSoundUsed(false); // frees the BASS kernel
    EXPECT_FALSE(core.Open());
    runEvents(100);
    EXPECT_EQ(failed, 0);
}

// With DirectSound off a Windows Media name picks no new kernel. What remains is whatever was
// there: nothing the first time, the mp3 kernel the second time, although the file name itself
// does change.
TEST_F(PlayCoreTest, WithoutDirectSoundWindowsMediaKeepsTheCurrentKernel)
{
    const QString wma = m_dir.filePath("song.wma");
    touch(wma);
    TMdrPlayCore core;
    core.SetDirectSoundUsed(false);
    core.SetFileName(wma);
    EXPECT_EQ(core.Kernel(), nullptr);
    core.SetFileName("http://host/song.mp3");
    core.SetFileName(wma);
    EXPECT_TRUE(isKernel<TMdrBassMp3PlayKernel>(core));
    EXPECT_EQ(core.GetFileName(), wma);
}

TEST_F(PlayCoreTest, VolumeAndPanScales)
{
    TMdrPlayCore core;
    EXPECT_EQ(core.VolumeMax(), 100);
    EXPECT_EQ(core.VolumeMin(), 0);
    EXPECT_EQ(core.Volume(), 100);
    // Without a kernel the pan's centre is 50; on a kernel it is expressed in that kernel's own
    // range, where the centre is 0.
    EXPECT_EQ(core.Pan(), 50);

    TMdrPlayKernelObject base;
    EXPECT_EQ(base.VolumeMax(), 99);
    EXPECT_FALSE(base.CachePlaySupported());

    core.SetFileName("http://host/song.mp3");
    EXPECT_EQ(core.Volume(), 100);
    EXPECT_EQ(core.Pan(), 0) << "the centre of -100..100";
    core.SetVolume(37);
    core.SetFileName("http://host/song.wma");
    EXPECT_EQ(core.Volume(), 37);
    EXPECT_EQ(core.Pan(), 0) << "the centre of -1000..1000";
    EXPECT_EQ(core.Kernel()->PanMin(), -1000);

    // Computed exactly: values whose ratio is not exact in binary keep their
    // value across switches.
    for (int volume : {29, 57, 58, 0, 100}) {
        // In doubles 0.29 * 100 is 28.999999999999996, which cut to an int would be 28; 57 and 58
        // fall short the same way. Two switches for each value would show such a loss.
        core.SetVolume(volume);
        core.SetFileName("http://host/song.mp3");
        core.SetFileName("http://host/song.wma");
        EXPECT_EQ(core.Volume(), volume);
    }

    // The value reaches the channel in the channel's own scale.
    const QString mp3 = tone("tone.mp3", 1.0);
    ASSERT_FALSE(mp3.isEmpty());
    // Set while the old kernel is still in place, so the value has to be carried over to the
    // kernel that SetFileName makes next.
    core.SetVolume(37);
    core.SetFileName(mp3);
    ASSERT_TRUE(core.Open());
    core.Play();
    auto *kernel = dynamic_cast<TMdrBassMp3PlayKernel *>(core.Kernel());
    ASSERT_NE(kernel, nullptr);
    // Values outside the volume's range, or off the expected pan, show that the call really filled
    // them in.
    int volume = -1, pan = -1;
    ASSERT_TRUE(audio::channelAttributes(kernel->Stream(), nullptr, &volume, &pan));
    EXPECT_EQ(volume, 37);
    EXPECT_EQ(pan, 0);
    EXPECT_EQ(kernel->GetVolume(), 37);
    // A change during play has to reach the running channel too, not only the next one opened.
    core.SetVolume(80);
    EXPECT_EQ(kernel->GetVolume(), 80);
    core.Close();
}

// One song for the parameterised test: what to generate, how long, how it is served and which
// kernel should take it.
struct SongCase
{
    const char *name;
    const char *file;
    double seconds;
    // False means that the Windows Media kernel is expected.
    bool bassKernel;
    bool servedWithQuery; // played from the loopback server under a URL with a query string
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const SongCase &song, std::ostream *out)
{
    *out << song.name;
}

class PlayCoreSongs : public PlayCoreTest, public ::testing::WithParamInterface<SongCase>
{};

TEST_P(PlayCoreSongs, PlaysToTheEndWithItsEvents)
{
    const SongCase &song = GetParam();
    const QString file = song.file;
    // Not every ffmpeg build has the WMA encoder, so its absence skips the case instead of failing
    // it.
    if (file.endsWith(".wma") && !audiotest::ffmpegHasEncoder("wmav2"))
        GTEST_SKIP() << "ffmpeg has no WMA encoder";
    QStringList encode;
    if (file.endsWith(".mp3"))
        encode = {"-c:a", "libmp3lame"};
    else if (file.endsWith(".wma"))
        encode = {"-c:a", "wmav2"};
    const QString path = audiotest::makeSine(m_dir.path(), file, encode, song.seconds);
    ASSERT_FALSE(path.isEmpty());
    QString name = path;
    LoopbackHttpServer server;
    if (song.servedWithQuery) {
        ASSERT_TRUE(server.start());
        QFile bytes(path);
        ASSERT_TRUE(bytes.open(QIODevice::ReadOnly));
        server.setReply("/get.php", LoopbackHttpServer::file(bytes.readAll()));
        // The reply is registered under the bare path, while the URL carries a query. With the
        // query at its end the URL has no mp3 extension, which sends mp3 data to the Windows Media
        // kernel.
        name = server.url("/get.php?song=" + file + "&from=list");
    }

    TMdrPlayCore core;
    std::vector<std::string> events;
    int seekChanges = 0;
    QThread *eventThread = nullptr;
    uint32_t positionAtEnd = 0, lengthAtEnd = 0;
    core.OnSongSeekChange = [&](QObject *sender) {
        EXPECT_EQ(sender, &core);
        ++seekChanges;
    };
    core.OnAfterSongPlay = [&](QObject *) { events.push_back("after play"); };
    // IsPlaying is sampled inside the handler: the stop notice is expected while the core still
    // reports playing, ahead of the completion notice.
    core.OnPlayStop = [&](QObject *) { events.push_back(core.IsPlaying() ? "stop while playing" : "stop after"); };
    // Position and length are read here because Close, further down, sets both to 0.
    core.OnSongPlayComplete = [&](QObject *) {
        events.push_back("complete");
        eventThread = QThread::currentThread();
        positionAtEnd = core.GetPosition();
        lengthAtEnd = core.GetLength();
    };

    core.SetFileName(name);
    EXPECT_EQ(isKernel<TMdrBassMp3PlayKernel>(core), song.bassKernel);
    ASSERT_TRUE(core.Open());
    EXPECT_TRUE(core.Kernel()->Opened());
    core.Play();
    EXPECT_TRUE(core.IsPlaying());
    EXPECT_TRUE(events.empty()) << "notices come through the message queue";
    const int songMs = int(song.seconds * 1000);
    // The song's own length plus 15 seconds for a slow machine; a song of one second may take 16.
    ASSERT_TRUE(audiotest::waitUntil([&] { return !events.empty() && events.back() == "complete"; }, songMs + 15000))
        << "still playing: position " << core.GetPosition() << " of " << core.GetLength();
    // Leaves time for a notice sent twice or too late, which would make the list below longer than
    // expected.
    runEvents(500);

    // Once each, in this order, on either kernel.
    const std::vector<std::string> expected{"after play", "stop while playing", "complete"};
    EXPECT_EQ(events, expected);
    // Handlers run on the thread that pumps events, not on an audio thread, so they may touch the
    // core.
    EXPECT_EQ(eventThread, QThread::currentThread());
    // At least one seek notice for each 200 ms of song: 5 for one second, 15 for three.
    EXPECT_GE(seekChanges, songMs / 200);
    EXPECT_NEAR(lengthAtEnd, songMs, 100);
    EXPECT_GE(positionAtEnd, lengthAtEnd);
    EXPECT_FALSE(core.IsPlaying());

    core.Close();
    // Close ends the stream but keeps the kernel, so Kernel() may still be used here.
    EXPECT_FALSE(core.Kernel()->Opened());
    EXPECT_EQ(core.GetPosition(), 0u);
    EXPECT_EQ(core.GetLength(), 0u);
    core.Shutdown();
}

INSTANTIATE_TEST_SUITE_P(Kernels, PlayCoreSongs,
                         ::testing::Values(SongCase{"BassMp3", "tone.mp3", 1.0, true, false},
                                           SongCase{"WindowsMediaWav", "tone.wav", 1.0, false, false},
                                           SongCase{"WindowsMediaWma", "tone.wma", 3.0, false, false},
                                           SongCase{"WindowsMediaMp3UrlWithQuery", "tone.mp3", 3.0, false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// Song requests and the proxies they may take: the program's setting, and
// one named by the environment, which a song request never takes.
class SongProxies : public PlayCoreTest
{
protected:
    // Starts a song server and two recording proxies. Each proxy can answer with the song itself,
    // so a request is playable whichever way it goes and the recorded requests tell which way that
    // was.
    void SetUp() override
    {
        PlayCoreTest::SetUp();
        const QString mp3 = tone("tone.mp3", 1.0);
        // The song's bytes are the reply for any path, because the tests use two different URLs
        // for it.
        ASSERT_FALSE(mp3.isEmpty());
        QFile file(mp3);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        m_song = file.readAll();
        ASSERT_TRUE(m_server.start());
        m_server.setDefaultReply(LoopbackHttpServer::file(m_song));
        m_programProxy = std::make_unique<RecordingProxy>(m_song);
        m_environmentProxy = std::make_unique<RecordingProxy>(m_song);
        ASSERT_TRUE(m_programProxy->start());
        ASSERT_TRUE(m_environmentProxy->start());
        // qgetenv gives a null array for an unset variable and an empty one for a variable set to
        // nothing. TearDown relies on that difference to restore either state.
        for (const char *name : {"http_proxy", "no_proxy"})
            m_savedEnvironment.append({name, qgetenv(name)});
        qputenv("http_proxy", "http://127.0.0.1:" + QByteArray::number(m_environmentProxy->port()) + "/");
        qunsetenv("no_proxy");
        m_savedProxy = WebProxy().Snapshot();
    }
    // Restores the setting and the variables, which outlive the fixture in this process, before
    // the device is freed.
    void TearDown() override
    {
        WebProxy().SetSnapshot(m_savedProxy);
        for (const auto &[name, value] : m_savedEnvironment) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
        PlayCoreTest::TearDown();
    }

    // Opens and starts url on the kernel the play core picks for it.
    void play(const QString &url)
    {
        TMdrPlayCore core;
        core.SetFileName(url);
        core.Open();
        core.Play();
        // A length above 0 shows that the song's data really arrived. Open and Play alone don't:
        // the second kernel makes its stream only at Play.
        EXPECT_TRUE(audiotest::waitUntil([&] { return core.GetLength() > 0; }, 15000)) << url.toStdString();
        core.Close();
    }

    // Both kernels: the first makes its stream at Open, the second at Play.
    QStringList songUrls() const { return {m_server.url("/tone.mp3"), m_server.url("/get.php?song=tone.mp3")}; }

    QByteArray m_song;
    LoopbackHttpServer m_server;
    std::unique_ptr<RecordingProxy> m_programProxy;
    std::unique_ptr<RecordingProxy> m_environmentProxy;
    QList<QPair<const char *, QByteArray>> m_savedEnvironment;
    TUltraWebProxySnapshot m_savedProxy;
};

TEST_F(SongProxies, RequestsGoThroughTheProxyOfTheSetting)
{
    TUltraWebProxySnapshot proxy;
    proxy.ProxyUsed = true;
    proxy.ProxyAddress = QStringLiteral("127.0.0.1");
    proxy.ProxyPort = m_programProxy->port();
    proxy.ProxyUserName = QStringLiteral("listener");
    // The password holds the characters that separate the parts of a URL, so it would break the
    // proxy's address if it were pasted in unescaped.
    proxy.ProxyPassword = QStringLiteral("p@ss:word/1");
    WebProxy().SetSnapshot(proxy);

    for (const QString &url : songUrls()) {
        play(url);
        const QList<QByteArray> heads = m_programProxy->heads();
        EXPECT_TRUE(std::any_of(heads.begin(), heads.end(), [&](const QByteArray &head) {
            // A request sent to a proxy names the full URL in its first line, whereas one sent
            // straight to a server names only the path. The match therefore shows that the client
            // knew it was talking to a proxy.
            return head.startsWith("GET " + url.toUtf8() + " HTTP/1.1\r\n");
        })) << url.toStdString();
    }
    EXPECT_EQ(m_server.requestCount(), 0);
    EXPECT_TRUE(m_environmentProxy->heads().isEmpty());
}

TEST_F(SongProxies, WithoutAProxySetRequestsGoDirect)
{
    // Set up, but not in use: the same as none.
    TUltraWebProxySnapshot proxy;
    proxy.ProxyAddress = QStringLiteral("127.0.0.1");
    proxy.ProxyPort = m_programProxy->port();
    WebProxy().SetSnapshot(proxy);

    for (const QString &url : songUrls()) {
        // Cleared for each URL, so that the requests of the first can't satisfy the check of the
        // second.
        m_server.clearRequests();
        play(url);
        ASSERT_GT(m_server.requestCount(), 0) << url.toStdString();
        // Derives the expected path from the URL: after the third slash "get.php?song=tone.mp3" is
        // left, and cutting at the question mark gives "/get.php".
        EXPECT_EQ(m_server.requests().front().path, "/" + url.section('/', 3).section('?', 0, 0).toUtf8());
    }
    EXPECT_TRUE(m_programProxy->heads().isEmpty());
    EXPECT_TRUE(m_environmentProxy->heads().isEmpty());
}

TEST_F(PlayCoreTest, PauseResumeReplayAndReopen)
{
    // Five seconds are far more than the waits below use up, so the song can't end by itself
    // during the checks.
    const QString first = tone("first.mp3", 5.0);
    const QString second = tone("second.mp3", 5.0);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    TMdrPlayCore core;
    core.SetFileName(first);
    ASSERT_TRUE(core.Open());
    core.Play();
    runEvents(400);

    core.Pause();
    // A second Pause must change nothing; if it toggled, IsPlaying would be true below. The
    // doubled Resume checks the same.
    core.Pause();
    EXPECT_FALSE(core.IsPlaying());
    const uint32_t paused = core.GetPosition();
    runEvents(300);
    EXPECT_NEAR(core.GetPosition(), paused, 5);
    core.Resume();
    core.Resume();
    EXPECT_TRUE(core.IsPlaying());
    runEvents(300);
    // Half of the 300 ms waited is enough, which leaves room for output that is slow to start
    // again.
    EXPECT_GT(core.GetPosition(), paused + 150);

    // Play on a kernel that plays starts the song again.
    core.Play();
    EXPECT_LT(core.GetPosition(), 100u);
    core.SetPosition(3000);
    EXPECT_NEAR(core.GetPosition(), 3000, 30);

    // Opening another file frees the stream that played.
    auto *kernel = dynamic_cast<TMdrBassMp3PlayKernel *>(core.Kernel());
    ASSERT_NE(kernel, nullptr);
    // The handle is copied now because the kernel holds another one, or none, after the next file
    // is opened.
    const audio::StreamHandle old = kernel->Stream();
    int stops = 0;
    core.OnPlayStop = [&](QObject *) { ++stops; };
    core.SetFileName(second);
    ASSERT_TRUE(core.Open());
    // No events run since the handler was set, so this notice was called directly from SetFileName
    // or Open, not through the queue.
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(audio::channelLength(old), -1);
    // The error belongs to the failed length query just above, so no other audio call may come
    // between them.
    EXPECT_EQ(audio::lastError(), audio::AudioError::Handle);
    EXPECT_FALSE(core.IsPlaying());
    core.Close();
}

TEST_F(PlayCoreTest, WindowsMediaUrlsFailOnlyAtPlay)
{
    TMdrPlayCore core;
    int afterPlay = 0;
    core.OnAfterSongPlay = [&](QObject *) { ++afterPlay; };
    // Nothing is expected to listen on this port. Open still succeeds because the Windows Media
    // kernel connects only at Play.
    core.SetFileName("http://127.0.0.1:1/song.wma");
    ASSERT_TRUE(core.Open());
    core.Play();
    EXPECT_TRUE(core.IsPlaying());
    runEvents(300);
    // The after-play notice says that Play ran, not that sound came out: it arrives even though
    // the stream never opened.
    EXPECT_EQ(afterPlay, 1);
    EXPECT_EQ(core.GetPosition(), 0u);
    EXPECT_EQ(core.GetLength(), 0u);
    EXPECT_TRUE(core.IsPlaying()) << "no end is found while the length reads 0";
    core.Close();
}

TEST_F(PlayCoreTest, OpenRetriesOnTheWindowsMediaKernel)
{
    const QString broken = m_dir.filePath("broken.mp3");
    // Four thousand letters under an mp3 name: the first kernel takes the name but finds no song
    // in it.
    touch(broken, QByteArray(4000, 'x'));
    TMdrPlayCore core;
    core.SetFileName(broken);
    EXPECT_FALSE(core.Open());
    // The failed Open moved on to the other kernel, which couldn't play the data either and stays
    // as the current one.
    EXPECT_TRUE(isKernel<TMdrWMPlayKernel>(core));
    EXPECT_EQ(core.GetFileName(), broken);

    TMdrPlayCore withoutDirectSound;
    withoutDirectSound.SetDirectSoundUsed(false);
    withoutDirectSound.SetFileName(broken);
    EXPECT_FALSE(withoutDirectSound.Open());
    // With DirectSound off there is no second attempt, so the kernel picked by the name remains.
    EXPECT_TRUE(isKernel<TMdrBassMp3PlayKernel>(withoutDirectSound));
}

TEST_F(PlayCoreTest, ChangingDirectSoundStopsTheFirstKernelForGood)
{
    const QString mp3 = tone("tone.mp3", 3.0);
    ASSERT_FALSE(mp3.isEmpty());
    TMdrPlayCore core;
    int stops = 0;
    core.OnPlayStop = [&](QObject *) { ++stops; };
    core.SetFileName(mp3);
    ASSERT_TRUE(core.Open());
    core.Play();
    core.SetDirectSoundUsed(false);
    // Turning DirectSound off frees the mp3 kernel, and the stop notice has already come when the
    // call returns.
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(core.Kernel(), nullptr);
    EXPECT_FALSE(core.IsPlaying());
    EXPECT_FALSE(core.DirectSoundUsed());

    // On the second kernel the song goes on, from its beginning.
    const QString wav = tone("tone.wav", 3.0);
    core.SetDirectSoundUsed(true);
    core.SetFileName(wav);
    ASSERT_TRUE(core.Open());
    core.Play();
    runEvents(500);
    core.SetDirectSoundUsed(false);
    EXPECT_TRUE(isKernel<TMdrWMPlayKernel>(core));
    EXPECT_TRUE(core.IsPlaying());
    // About 500 ms had been played before the change, so a position below 300 shows a restart
    // rather than a continuation.
    EXPECT_LT(core.GetPosition(), 300u);
    core.Close();
}

// A URL stream whose connection is cut: its position fails, the play core
// reopens it and seeks 45 seconds past the last good position.
TEST_F(PlayCoreTest, ReopenAfterAPositionError)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.start());
    // The song has to outlast the jump: cut at about 4 s, it goes on at about 49 s, inside its 60.
    const QString mp3 = tone("long.mp3", 60.0);
    QFile file(mp3);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray body = file.readAll();
    // About four seconds of sound arrive before the cut.
    LoopbackHttpServer::Reply reply = LoopbackHttpServer::file(body);
    // 65536 bytes hold 4.1 seconds at 128 kbit/s.
    reply.cutAfter = 64 * 1024;
    server.setDefaultReply(reply);

    TMdrPlayCore core;
    core.SetFileName(server.url("song.mp3"));
    ASSERT_TRUE(isKernel<TMdrBassMp3PlayKernel>(core));
    ASSERT_TRUE(core.Open());
    core.Play();
    auto *kernel = dynamic_cast<TMdrBassMp3PlayKernel *>(core.Kernel());
    const audio::StreamHandle first = kernel->Stream();
    // The reopening shows as a new stream handle on the same kernel, which is why the old handle
    // was noted first.
    ASSERT_TRUE(audiotest::waitUntil([&] { return kernel->Stream() != first; }, 10000));
    ASSERT_EQ(core.Kernel(), kernel);
    runEvents(50);
    const int64_t reopenedAt = core.ReopenPosition();
    // Wide bounds around the four seconds that arrived, since the last good position depends on
    // when the core last looked.
    EXPECT_GT(reopenedAt, 2000);
    EXPECT_LT(reopenedAt, 5000);
    EXPECT_TRUE(core.IsPlaying());
    // With a last good position of 4000 the song goes on at 49000. The tolerance covers what has
    // been played since the seek.
    EXPECT_NEAR(core.GetPosition(), reopenedAt + 45000, 400);
    core.Close();
}

// The longest run of frames that are silent on every channel: where it
// starts and how many frames it holds.
std::pair<size_t, size_t> longestSilence(const std::vector<float> &samples, int channels)
{
    const auto width = static_cast<size_t>(channels);
    // The limit is above zero because lossy encoding leaves faint noise in silent passages. One
    // loud channel is enough to make the frame count as sound.
    const auto silentAt = [&](size_t frame) {
        for (size_t i = frame * width; i < (frame + 1) * width; ++i)
            if (std::abs(samples[i]) >= 0.01f)
                return false;
        return true;
    };
    std::pair<size_t, size_t> longest{0, 0};
    size_t start = 0;
    const size_t frames = samples.size() / width;
    // Runs one step past the last frame, so that a silence reaching the end is measured too. For
    // loud, silent, silent, loud the run closes at frame 3 with start 1, giving {1, 2}; without
    // any silence the result is {0, 0}.
    for (size_t frame = 0; frame <= frames; ++frame) {
        if (frame < frames && silentAt(frame))
            continue;
        if (frame - start > longest.second)
            longest = {start, frame - start};
        start = frame + 1;
    }
    return longest;
}

TEST_F(PlayCoreTest, ReopenWithoutAGoodPositionSeeksTo44999)
{
    // Replaces the fixture's real-time device. About 15 seconds of song are left after the seek,
    // yet the wait for completion below allows only 10, so this test needs output that runs faster
    // than the clock.
    audio::freeDevice();
    ASSERT_TRUE(audio::initDevice(audio::OutputKind::Capture));
    LoopbackHttpServer server;
    ASSERT_TRUE(server.start());
    // Silent from 44 s to 45.5 s: how much of the silence sounds tells where
    // the seek landed, however long the head played before it.
    const QString mp3 =
        audiotest::makeSineWithSilence(m_dir.path(), "long.mp3", {"-c:a", "libmp3lame"}, 60.0, 44.0, 45.5);
    ASSERT_FALSE(mp3.isEmpty());
    QFile file(mp3);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    LoopbackHttpServer::Reply reply = LoopbackHttpServer::file(file.readAll());
    reply.cutAfter = 64 * 1024;
    server.setDefaultReply(reply);

    TMdrPlayCore core;
    int completes = 0;
    core.OnSongPlayComplete = [&](QObject *) { ++completes; };
    core.SetFileName(server.url("song.mp3"));
    ASSERT_TRUE(core.Open());
    core.Play();
    // The cut is reached before the first tick reads a position: no events
    // run until the stream has failed.
    auto *first = dynamic_cast<TMdrBassMp3PlayKernel *>(core.Kernel());
    ASSERT_NE(first, nullptr);
    // Sleeps without running events, for up to 10 seconds, so the core's tick can't note a good
    // position before the stream fails. A pumping wait here would turn this into the case of the
    // previous reopening test.
    for (int i = 0; i < 1000 && audio::channelPosition(first->Stream()) >= 0; ++i)
        QThread::msleep(10);
    ASSERT_LT(audio::channelPosition(first->Stream()), 0);
    ASSERT_TRUE(audiotest::waitUntil([&] { return completes > 0; }, 10000));
    // No good position reads as -1, and the usual 45000 added to it gives the 44999 ms of the
    // seek.
    EXPECT_EQ(core.ReopenPosition(), -1);
    auto *kernel = dynamic_cast<TMdrBassMp3PlayKernel *>(core.Kernel());
    ASSERT_NE(kernel, nullptr);
    audio::AudioFormat format;
    // The samples of all channels lie interleaved, hence the division by the channel count below
    // to get frames.
    const std::vector<float> samples = audio::capturedSamples(kernel->Stream(), &format);
    // The reopened stream sounds its head (the tone of its first seconds,
    // longer on a busy machine) until the seek lands, then from 44.999 s:
    // the rest of the silence, and the tone from 45.5 s to the end.
    ASSERT_GT(format.channels, 0);
    ASSERT_GT(format.sampleRate, 0);
    const auto [silenceStart, silenceFrames] = longestSilence(samples, format.channels);
    const double rate = format.sampleRate;
    const double seconds = static_cast<double>(samples.size() / static_cast<size_t>(format.channels)) / rate;
    // The silence ends at 45.5 s of the song, so its heard length gives its starting point: a seek
    // to 44.999 s leaves 0.501 s of it.
    EXPECT_NEAR(45.5 - silenceFrames / rate, 44.999, 0.1) << "the seek landed there";
    // From 45.5 s to the end of a 60 s song, 14.5 s of tone must follow; less would mean that the
    // end was cut off.
    EXPECT_NEAR(seconds - (silenceStart + silenceFrames) / rate, 14.5, 0.1) << "after the silence";
    core.Close();
}

} // namespace

namespace {

// The owner of a download that is still growing: serves the song's bytes up
// to `available`; a read beyond waits until more come, the download is let
// go (it then answers 0) or the stream is closed. A read on the thread that
// made it (the header, read when the stream is made) never waits.
class GrowingSong
{
public:
    explicit GrowingSong(QByteArray bytes)
        : m_bytes(std::move(bytes))
    {}

    // The callbacks hold a bare pointer to this object, so it has to outlive the core that uses
    // them. The tests declare it before the core, which is then destroyed first.
    TMdrUserStreamCallbacks callbacks()
    {
        TMdrUserStreamCallbacks c;
        c.MayServe = [this] { return serve.load(); };
        c.Length = [this] { return int64_t(m_bytes.size()); };
        c.Read = [this](uint8_t *buffer, int64_t count) { return read(buffer, count); };
        c.Seek = [this](int64_t position) {
            std::lock_guard lock(m_lock);
            // A seek beyond the bytes that have arrived is refused and leaves the position as it
            // was; one to exactly their end is accepted.
            if (position > m_available)
                return false;
            m_position = position;
            return true;
        };
        // Closing has to wake a read that is still waiting, or whoever closes the stream could be
        // held up until that read times out.
        c.Closed = [this] {
            ++closed;
            letGo();
        };
        return c;
    }

    void setAvailable(int64_t bytes)
    {
        {
            std::lock_guard lock(m_lock);
            // Capped at the song's size, so that a read never copies past the end of the bytes.
            m_available = std::min<int64_t>(bytes, m_bytes.size());
        }
        m_arrived.notify_all();
    }
    void letGo()
    {
        {
            std::lock_guard lock(m_lock);
            m_gone = true;
        }
        m_arrived.notify_all();
    }

    // Atomic because the test's thread looks at them while reads and callbacks may run on another.
    std::atomic<bool> serve{true};
    std::atomic<int> reads{0};
    std::atomic<bool> waiting{false};
    std::atomic<int> closed{0};

private:
    int64_t read(uint8_t *buffer, int64_t count)
    {
        ++reads;
        std::unique_lock lock(m_lock);
        // Waits when the request isn't fully there, the song is still growing and this isn't the
        // making thread. With 24576 bytes available, a read of 4096 at 24000 waits; on the making
        // thread it returns the 576 that are there, since waiting could block the thread that has
        // to deliver more.
        if (m_position + count > m_available && m_available < m_bytes.size() && QThread::currentThread() != m_thread) {
            waiting = true;
            // The wait releases the lock, so setAvailable and letGo can get in. After a minute it
            // gives up and the read goes on with the bytes there are, so a lost wake-up can't hang
            // the test run for good.
            m_arrived.wait_for(lock, std::chrono::seconds(60), [&] {
                return m_gone || m_position + count <= m_available || m_available >= m_bytes.size();
            });
            waiting = false;
        }
        // Once let go the answer is 0 even if unread bytes remain.
        if (m_gone)
            return 0;
        // Returns fewer bytes than asked for at the end of what has arrived, and never a negative
        // count.
        const int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, m_available - m_position));
        std::memcpy(buffer, m_bytes.constData() + m_position, size_t(n));
        m_position += n;
        return n;
    }

    const QByteArray m_bytes;
    // Taken at construction, so the object has to be made on the thread that opens the stream.
    QThread *const m_thread = QThread::currentThread();
    std::mutex m_lock;
    std::condition_variable m_arrived;
    int64_t m_available = 0;
    int64_t m_position = 0;
    bool m_gone = false;
};

// Empty if the file can't be opened, which the callers check for.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Plays a link that song serves until a read waits for bytes it lacks.
void playUntilItWaits(TMdrPlayCore &core, GrowingSong &song)
{
    // The callbacks are in place before the name is set and opened. Nothing is expected to listen
    // at the link's address, so any sound has to come from the song object.
    core.SetUserStreamCallbacks(song.callbacks());
    core.SetFileName(QStringLiteral("http://127.0.0.1:9/growing.mp3"));
    ASSERT_TRUE(core.Open());
    core.Play();
    ASSERT_TRUE(audiotest::waitUntil([&] { return song.waiting.load(); }, 30000));
}

} // namespace

TEST_F(PlayCoreTest, ALinkThatItsOwnerServesIsPlayedFromTheOwner)
{
    const QString path = tone("owner.mp3", 20);
    const QByteArray bytes = fileBytes(path);
    ASSERT_FALSE(bytes.isEmpty());
    // Nothing listens there: a stream of the link itself would fail.
    const QString link = QStringLiteral("http://127.0.0.1:9/owner.mp3");

    {
        SCOPED_TRACE("the owner serves");
        GrowingSong song(bytes);
        // With all bytes available from the start no read has to wait.
        song.setAvailable(bytes.size());
        TMdrPlayCore core;
        core.SetUserStreamCallbacks(song.callbacks());
        core.SetFileName(link);
        ASSERT_TRUE(core.Open());
        core.Play();
        ASSERT_TRUE(audiotest::waitUntil([&] { return core.GetPosition() > 500; }, 30000));
        EXPECT_TRUE(core.HasStream());
        EXPECT_GT(song.reads.load(), 0);
        EXPECT_NEAR(double(core.GetLength()), 20000.0, 500.0);
        core.Close();
        // Close tells the owner exactly once, and has done so by the time it returns.
        EXPECT_EQ(song.closed.load(), 1);
    }
    {
        SCOPED_TRACE("the owner does not serve");
        GrowingSong song(bytes);
        song.serve = false;
        TMdrPlayCore core;
        core.SetUserStreamCallbacks(song.callbacks());
        core.SetFileName(link);
        // The result is left unchecked on purpose: what counts is that no stream exists after Play
        // and that the owner was neither read from nor told of a closing.
        core.Open();
        core.Play();
        EXPECT_FALSE(core.HasStream());
        EXPECT_EQ(song.reads.load(), 0);
        core.Close();
        EXPECT_EQ(song.closed.load(), 0);
    }
}

TEST_F(PlayCoreTest, ClosingAnOwnerFedStreamEndsTheReadThatWaits)
{
    const QByteArray bytes = fileBytes(tone("waits.mp3", 20));
    ASSERT_FALSE(bytes.isEmpty());
    GrowingSong song(bytes);
    // 24576 bytes are about one and a half seconds of sound at 128 kbit/s, so reading soon catches
    // up and waits.
    song.setAvailable(24 * 1024);
    TMdrPlayCore core;
    // An ASSERT inside the helper ends only the helper; this wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(playUntilItWaits(core, song));
    QElapsedTimer clock;
    clock.start();
    // A read is blocked inside the song at this moment. Stopping and closing must reach the Closed
    // callback, which lets the read go, without first waiting for that read to finish.
    core.Stop();
    core.Close();
    // Well below the read's own minute.
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_EQ(song.closed.load(), 1);
    EXPECT_FALSE(song.waiting.load());
}

TEST_F(PlayCoreTest, AStreamGoesOnInTheFileItsDownloadBecame)
{
    const QString path = tone("handed.mp3", 20);
    const QByteArray bytes = fileBytes(path);
    ASSERT_FALSE(bytes.isEmpty());
    GrowingSong song(bytes);
    // About four seconds of sound, then the read waits.
    song.setAvailable(64 * 1024);
    TMdrPlayCore core;
    ASSERT_NO_FATAL_FAILURE(playUntilItWaits(core, song));

    // The download is finished as a file and the owner lets it go.
    core.SetCacheFile(path);
    // The cache file is named before the owner lets go. The waiting read then answers 0, and by
    // that time the stream needs to know the file in which it can go on.
    song.letGo();
    // Seven seconds lie well past the roughly four that the owner served, so this position can be
    // reached only with data from the finished file.
    ASSERT_TRUE(audiotest::waitUntil([&] { return core.GetPosition() > 7000; }, 30000));
    EXPECT_TRUE(core.IsPlaying());
    core.Close();
}
