/*
 * Checks that the audio player decodes each supported format completely and at the right pitch.
 * For every entry of kFormats a two-second 440 Hz tone is written to a temporary folder, played
 * through the capture device and read back as samples, whose number, frequency and final position
 * are compared with the source. The failure test covers files that must give no stream. The device
 * is global state, so each test frees it before starting and again at the end.
 */
#include "AudioFixtures.h"

#include "platform/audio/AudioPlayer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace platform::audio;

namespace {

// One row of the format table. An empty encoder means ffmpeg needs no matching encoder, so that
// row is not skipped.
struct Format {
    const char *name;
    const char *fileName;
    QStringList encodeArgs;
    const char *encoder; // empty: written by the fixtures themselves
    int frameSize;       // samples per codec frame: the allowed error in length
};

// GoogleTest finds this by argument lookup and prints the name where it would otherwise dump the
// struct's bytes.
void PrintTo(const Format &format, std::ostream *out)
{
    *out << format.name;
}

class Decoding : public ::testing::TestWithParam<Format> {
protected:
    // The device is freed first because initDevice refuses when one is already open.
    void SetUp() override
    {
        audiotest::ensureApplication();
        freeDevice();
        ASSERT_TRUE(initDevice(OutputKind::Capture));
    }
    void TearDown() override { freeDevice(); }
};

TEST_P(Decoding, PlaysTheWholeToneAtItsFrequency)
{
    const Format &format = GetParam();
    if (*format.encoder && !audiotest::ffmpegHasEncoder(format.encoder))
        GTEST_SKIP() << "the installed ffmpeg has no " << format.encoder << " encoder";
    QTemporaryDir dir;
    constexpr double seconds = 2.0;
    const QString path = audiotest::makeSine(dir.path(), format.fileName, format.encodeArgs, seconds);
    ASSERT_FALSE(path.isEmpty()) << "ffmpeg could not write " << format.fileName;

    const StreamHandle stream = createFileStream(path);
    ASSERT_NE(stream, 0u) << static_cast<int>(lastError());
    // The declared length may hold the encoder's delay and padding.
    EXPECT_NEAR(channelLengthMs(stream), 2000, 2000.0 * format.frameSize / 44100 + 1);

    int ends = 0;
    QObject context;
    // Set before playback starts, so that the end cannot pass unnoticed.
    ASSERT_TRUE(setEndNotice(stream, &context, [&] { ++ends; }));
    ASSERT_TRUE(playChannel(stream, true));
    ASSERT_TRUE(audiotest::waitUntil([&] { return ends > 0; }, 20000));
    EXPECT_EQ(channelState(stream), ChannelState::Stopped);

    AudioFormat captured;
    const std::vector<float> samples = capturedSamples(stream, &captured);
    EXPECT_EQ(captured.sampleRate, 44100);
    EXPECT_EQ(captured.channels, 2);
    // Samples are interleaved, so the count is divided by the channels: two seconds give 88200
    // frames, and Mp3 may miss that by 1152.
    const double frames = static_cast<double>(samples.size()) / captured.channels;
    EXPECT_NEAR(frames, seconds * 44100, format.frameSize);
    EXPECT_NEAR(audiotest::toneFrequency(samples, captured), 440.0, 2.0);
    // At the end the position reaches the length, so that an end is found.
    EXPECT_EQ(channelPosition(stream), channelLength(stream));
    // After playing, the length may be off by one codec frame, where two were allowed before: for
    // Mp3 about 27 ms against 53 ms.
    EXPECT_NEAR(channelLengthMs(stream), 2000, 1000.0 * format.frameSize / 44100 + 1);
    EXPECT_TRUE(freeStream(stream));
}

const Format kFormats[] = {
    {"Mp3", "tone.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, "libmp3lame", 1152},
    {"Wma", "tone.wma", {"-c:a", "wmav2", "-b:a", "128k"}, "wmav2", 2048},
    {"Flac", "tone.flac", {"-c:a", "flac"}, "flac", 4608},
    {"Aac", "tone.m4a", {"-c:a", "aac", "-b:a", "128k"}, "aac", 1024},
    {"MonkeysAudio", "tone.ape", {}, "", 4608},
    {"WavPack", "tone.wv", {"-c:a", "wavpack"}, "wavpack", 4608},
    {"Alac", "alac.m4a", {"-c:a", "alac"}, "alac", 4096},
    {"Musepack", "tone.mpc", {"-c:a", "mpc"}, "mpc", 1152},
    {"Ac3", "tone.ac3", {"-c:a", "ac3", "-b:a", "192k"}, "ac3", 1536},
    {"OggVorbis", "tone.ogg", {"-c:a", "libvorbis", "-q:a", "4"}, "libvorbis", 2048},
    {"Wav", "tone.wav", {"-c:a", "pcm_s16le"}, "pcm_s16le", 1},
};

// The name becomes part of the test's name, so entries must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Formats, Decoding, ::testing::ValuesIn(kFormats),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(DecodingFailures, UnreadableAndForeignFilesMakeNoStream)
{
    audiotest::ensureApplication();
    freeDevice();
    // With no device open, the missing device is reported before the missing file.
    EXPECT_EQ(createFileStream(QStringLiteral("/nonexistent/x.mp3")), 0u);
    EXPECT_EQ(lastError(), AudioError::Init);
    ASSERT_TRUE(initDevice(OutputKind::Capture));
    EXPECT_FALSE(initDevice(OutputKind::Capture));
    EXPECT_EQ(lastError(), AudioError::Already);

    QTemporaryDir dir;
    EXPECT_EQ(createFileStream(dir.filePath("missing.mp3")), 0u);
    EXPECT_EQ(lastError(), AudioError::FileOpen);

    // Text, and a file cut inside its header: errors, never a crash.
    QFile text(dir.filePath("notes.mp3"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(QByteArray(5000, 'x'));
    text.close();
    EXPECT_EQ(createFileStream(text.fileName()), 0u);

    const QString flac = audiotest::makeSine(dir.path(), "tone.flac", {"-c:a", "flac"}, 1.0);
    ASSERT_FALSE(flac.isEmpty());
    // A FLAC file opens with a 4-byte marker, a 4-byte block header and 34 bytes of stream
    // information, so 20 bytes end inside that block.
    QFile::resize(flac, 20);
    EXPECT_EQ(createFileStream(flac), 0u);

    // A name that looks like a protocol is still a file name.
    EXPECT_EQ(createFileStream(QStringLiteral("http://127.0.0.1:1/x.mp3")), 0u);
    EXPECT_EQ(lastError(), AudioError::FileOpen);
    freeDevice();
}

} // namespace
