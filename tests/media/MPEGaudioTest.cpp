/*
 * Checks how TMPEGaudio finds the first MPEG frame of a file and derives bit rate, sample rate and
 * duration from it. The first tests build headers, tags and Xing, Info or VBRI blocks by hand, so
 * that every expected number can be worked out on paper. The later ones encode real files and
 * compare with mutagen and ffprobe, including a file cut off before its first full frame and one
 * with two tags in a row. Files that only hold headers and zeros are enough for the first group,
 * because no audio is decoded.
 */
#include "media/MPEGaudio.h"

#include "MediaFixtures.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace media;
using namespace fixtures;

namespace {

using Frame = TMPEGaudio::FrameData;

// Headers are written as one number in file order, highest byte first: 0xFFFB9000 stands for the
// bytes FF FB 90 00.
Frame decode(quint32 header)
{
    const unsigned char b[4] = {static_cast<unsigned char>(header >> 24), static_cast<unsigned char>(header >> 16),
                                static_cast<unsigned char>(header >> 8), static_cast<unsigned char>(header)};
    return TMPEGaudio::DecodeHeader(b);
}

bool isHeader(quint32 header)
{
    const unsigned char b[4] = {static_cast<unsigned char>(header >> 24), static_cast<unsigned char>(header >> 16),
                                static_cast<unsigned char>(header >> 8), static_cast<unsigned char>(header)};
    return TMPEGaudio::IsFrameHeader(b);
}

// Gives the four bytes in big-endian order, which frame headers and the fields of the Xing and
// VBRI blocks share.
QByteArray bytesOf(quint32 v)
{
    return QByteArray(1, char(v >> 24)) + char(v >> 16) + char(v >> 8) + char(v);
}

// An ID3v2.3 tag of exactly size bytes: the header and zero padding.
QByteArray paddedTag(int size)
{
    // The size field leaves out the 10 header bytes, so size must be at least 10. For 1000 the
    // field holds 990, stored as 00 00 07 5E (7 * 128 + 94).
    const int n = size - 10;
    QByteArray t("ID3\3\0\0", 6);
    t += char((n >> 21) & 0x7F);
    t += char((n >> 14) & 0x7F);
    t += char((n >> 7) & 0x7F);
    t += char(n & 0x7F);
    return t + QByteArray(n, '\0');
}

// An ID3v1 tag is exactly 128 bytes at the end of the file. Six bytes replace six, so the length
// stays, and the title "one" follows the TAG mark.
QByteArray mpegId3v1Tag()
{
    QByteArray t(128, '\0');
    t.replace(0, 6, "TAGone");
    return t;
}

} // namespace

TEST(MPEGaudio, FrameHeaderArithmetic)
{
    struct Case {
        quint32 header;
        int bitRate, sampleRate, length;
    } cases[] = {
        {0xFFFB9000, 128, 44100, 417}, // MPEG 1 Layer III
        {0xFFFB9200, 128, 44100, 418}, // with padding
        {0xFFF38000, 64, 22050, 208},  // MPEG 2 Layer III
        {0xFFE31800, 8, 8000, 72},     // MPEG 2.5 Layer III
        {0xFFFDA400, 192, 48000, 576}, // MPEG 1 Layer II
        {0xFFFF1000, 32, 44100, 32},   // MPEG 1 Layer I: 8 slots of 4 bytes
        {0xFFF71000, 32, 22050, 68},   // MPEG 2 Layer I: 17 slots of 4 bytes
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.header);
        EXPECT_TRUE(isHeader(c.header));
        const Frame f = decode(c.header);
        EXPECT_EQ(TMPEGaudio::FrameBitRate(f), c.bitRate);
        EXPECT_EQ(TMPEGaudio::FrameSampleRate(f), c.sampleRate);
        EXPECT_EQ(TMPEGaudio::FrameLength(f), c.length);
    }
    // Each value spoils one field of a good header. In order: bit rate index 15, bit rate index 0,
    // sample rate index 3, the reserved version, the reserved layer, the reserved emphasis, and a
    // sync pattern broken in the first and in the second byte.
    for (quint32 bad : {0xFFFBF000u, 0xFFFB0000u, 0xFFFB9C00u, 0xFFEB9000u, 0xFFF99000u,
                        0xFFFB9002u, 0xFEFB9000u, 0xFFDB9000u})
        EXPECT_FALSE(isHeader(bad)) << std::hex << bad;
    // The two top bits of the last byte hold the channel mode, and C0 sets both, which means mono.
    const Frame mono = decode(0xFFFB90C0);
    EXPECT_EQ(mono.ModeID, TMPEGaudio::ModeMono);
    EXPECT_EQ(mono.VersionID, TMPEGaudio::MpegVersion1);
    EXPECT_EQ(mono.LayerID, TMPEGaudio::Layer3);
}

TEST(MPEGaudio, ConstantRateLengthFromTheFileSize)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cbr.mp3");
    QByteArray audio(4000000, '\0');
    audio.replace(0, 4, bytesOf(0xFFFB9000));
    // The second header stands where the first frame ends, 417 bytes on, so that the first one is
    // confirmed as a real frame.
    audio.replace(417, 4, bytesOf(0xFFFB9000));
    // The encoder name is placed near the end of the audio, in front of the ID3v1 tag, and must be
    // found there, as no VBR header names it.
    audio.replace(audio.size() - 1000, 8, "LAME3.99");
    ASSERT_TRUE(writeFile(path, paddedTag(1000) + audio + mpegId3v1Tag()));
    TMPEGaudio mp3;
    ASSERT_TRUE(mp3.ReadFromFile(path));
    EXPECT_EQ(mp3.FileLength, 4001128);
    EXPECT_TRUE(mp3.Frame.Found);
    // The position counts from the end of the ID3v2 tag; in the file this frame starts at byte
    // 1000.
    EXPECT_EQ(mp3.Frame.Position, 0);
    EXPECT_EQ(mp3.Frame.Size, 417);
    // This flag doesn't mean that a Xing header was found: it is set here although VBR.Found is
    // false.
    EXPECT_TRUE(mp3.Frame.Xing);
    EXPECT_FALSE(mp3.VBR.Found);
    EXPECT_EQ(mp3.GetBitRate(), 128);
    EXPECT_EQ(mp3.GetSampleRate(), 44100);
    // Both tags must be left out: 4000000 bytes at 16000 bytes a second are exactly 250 seconds.
    // With the 1128 tag bytes counted, the result would be larger.
    EXPECT_DOUBLE_EQ(mp3.GetDuration(), 250.0);
    EXPECT_EQ(mp3.VendorID, "LAME3.99");
    EXPECT_TRUE(mp3.ID3v1().Exists);
    EXPECT_EQ(mp3.ID3v2().Size, 1000);
}

TEST(MPEGaudio, VariableRateHeaders)
{
    // Xing and Info at their offset (36 for MPEG 1 stereo, 21 for mono),
    // VBRI always at 36: 1000 frames of 1152 samples at 44100 Hz.
    auto xing = [](const char *id) {
        QByteArray x(id);
        // The flags 0x0F announce all four fields that follow: frame count, byte count, the
        // 100-byte seek table and the quality value.
        x += bytesOf(0x0F) + bytesOf(1000) + bytesOf(417000) + QByteArray(100, '\0') + bytesOf(57);
        return x + "LAME3.100";
    };
    QByteArray vbri("VBRI");
    // VBRI has version, delay and quality in two bytes each, then the byte count before the frame
    // count, the reverse of the Xing order.
    vbri += QByteArray("\0\1\0\0\0\x50", 6) + bytesOf(417000) + bytesOf(1000);
    struct Case {
        const char *name;
        quint32 header;
        // A Xing block follows the 4 header bytes and the side information, which takes 32 bytes
        // for MPEG 1 stereo and 17 for mono. This gives 36 and 21.
        int offset;
        QByteArray block;
        const char *id;
    } cases[] = {
        {"Xing", 0xFFFB9000, 36, xing("Xing"), "Xing"},
        {"Info", 0xFFFB9000, 36, xing("Info"), "Info"},
        {"Xing mono", 0xFFFB90C0, 21, xing("Xing"), "Xing"},
        {"VBRI mono", 0xFFFB90C0, 36, vbri, "VBRI"},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("vbr.mp3");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The file is much shorter than the 417000 bytes its header claims. A duration taken from
        // the file size would be about 1.25 seconds, so the expected 26.122 proves that the header
        // is used.
        QByteArray audio(20000, '\0');
        audio.replace(0, 4, bytesOf(c.header));
        audio.replace(c.offset, c.block.size(), c.block);
        audio.replace(417, 4, bytesOf(c.header));
        ASSERT_TRUE(writeFile(path, audio));
        TMPEGaudio mp3;
        ASSERT_TRUE(mp3.ReadFromFile(path));
        ASSERT_TRUE(mp3.VBR.Found);
        EXPECT_EQ(mp3.VBR.ID, c.id);
        EXPECT_EQ(mp3.VBR.Frames, 1000);
        EXPECT_EQ(mp3.VBR.Bytes, 417000);
        // 1000 * 1152 / 44100 = 26.122 seconds, and 417000 bytes over that time are about 127.7
        // kbit/s, rounded to 128.
        EXPECT_NEAR(mp3.GetDuration(), 26.122, 0.001);
        EXPECT_EQ(mp3.GetBitRate(), 128);
        if (c.block.startsWith("VBRI")) {
            EXPECT_EQ(mp3.VBR.Scale, 0x50);
        } else {
            EXPECT_EQ(mp3.VBR.Scale, 57);
            // Eight characters of the name are kept, so "LAME3.100" loses its last zero.
            EXPECT_EQ(mp3.VBR.VendorID, "LAME3.10");
        }
    }
}

TEST(MPEGaudio, FramesAfterGarbageOrOnlyInTheMiddle)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.mp3");
    QByteArray garbage = QByteArray("not audio at all ").repeated(100).left(1500);
    QByteArray audio = garbage + QByteArray(5000, '\0');
    audio.replace(1500, 4, bytesOf(0xFFFB9000));
    // 1917 is 1500 + 417, the place of the next header if the first one is real.
    audio.replace(1917, 4, bytesOf(0xFFFB9000));
    ASSERT_TRUE(writeFile(path, paddedTag(300) + audio));
    TMPEGaudio mp3;
    ASSERT_TRUE(mp3.ReadFromFile(path));
    EXPECT_TRUE(mp3.Frame.Found);
    // Counted from the end of the 300-byte tag, so the garbage length alone is expected.
    EXPECT_EQ(mp3.Frame.Position, 1500);

    // Nothing near the start: the second look at the middle finds it.
    audio = QByteArray(20000, '\0');
    audio.replace(10000, 4, bytesOf(0xFFF38000));
    // This frame is 208 bytes long, so the confirming header stands at 10208. The same object is
    // read again, and the rates below must replace those of the first file.
    audio.replace(10208, 4, bytesOf(0xFFF38000));
    ASSERT_TRUE(writeFile(path, audio));
    ASSERT_TRUE(mp3.ReadFromFile(path));
    EXPECT_TRUE(mp3.Frame.Found);
    EXPECT_EQ(mp3.GetBitRate(), 64);
    EXPECT_EQ(mp3.GetSampleRate(), 22050);
}

// A file cut off behind its ID3v2 tag, as a broken download leaves it:
// both tags read as mutagen reads them; only the frame data is empty.
TEST(MPEGaudio, CutFileWithoutFramesKeepsItsTags)
{
    if (!haveFfmpeg() || !haveMutagen())
        GTEST_SKIP() << "ffmpeg or python3-mutagen missing";
    QTemporaryDir dir;
    const QString path = dir.filePath("cut.mp3");
    ASSERT_TRUE(encodeTone(path, 1, 44100, 2, {"-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "0"}));
    mutagen("id3-write", path,
            {{"version", 3},
             {"frames", QJsonArray{QJsonObject{{"id", "TIT2"}, {"text", QString::fromUtf8("断了的歌")}},
                                   QJsonObject{{"id", "TPE1"}, {"text", "Cut Artist"}}}}});
    TID3v2 tag;
    ASSERT_TRUE(tag.ReadFromFile(path));
    // With a size of 0 the cut below would keep only audio bytes and the test would prove nothing
    // about the tag.
    ASSERT_GT(tag.Size, 0);
    // The tag, a few bytes of the first frame, and an ID3v1 tag.
    ASSERT_TRUE(writeFile(path, readFile(path).left(tag.Size + 100)));
    mutagen("id3v1-write", path, {{"title", "Cut v1"}, {"genre", "Rock"}});
    const QJsonObject m = mutagen("id3-read", path)["frames"].toObject();
    ASSERT_FALSE(m.isEmpty());

    TMPEGaudio mp3;
    // The read succeeds without any frame, since the tags are still of use. The 100 bytes kept are
    // less than one frame of 417 bytes, and the rates and the duration must then be 0.
    ASSERT_TRUE(mp3.ReadFromFile(path));
    EXPECT_FALSE(mp3.Frame.Found);
    EXPECT_TRUE(mp3.ID3v2().Exists);
    EXPECT_EQ(mp3.ID3v2().Title, m["TIT2"].toString());
    EXPECT_EQ(mp3.ID3v2().Artist, m["TPE1"].toString());
    EXPECT_TRUE(mp3.ID3v1().Exists);
    EXPECT_EQ(mp3.ID3v1().Title, mutagen("id3v1-read", path)["TIT2"].toString());
    EXPECT_EQ(mp3.GetDuration(), 0);
    EXPECT_EQ(mp3.GetBitRate(), 0);
    EXPECT_EQ(mp3.GetSampleRate(), 0);
    EXPECT_FALSE(mp3.ReadFromFile(dir.filePath("missing.mp3")));
}

// Two ID3v2 tags in a row, as some taggers leave them: the fields are the
// first tag's, the frames are found behind the second, and length and bit
// rate are what mutagen reads.
TEST(MPEGaudio, TwoTagsInARow)
{
    if (!haveFfmpeg() || !haveMutagen())
        GTEST_SKIP() << "ffmpeg or python3-mutagen missing";
    QTemporaryDir dir;
    const QString path = dir.filePath("two.mp3");
    const QString second = dir.filePath("second.mp3");
    ASSERT_TRUE(encodeTone(path, 3, 44100, 2, {"-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "0"}));
    // Copied before either file gets a tag, so both hold the same audio.
    ASSERT_TRUE(QFile::copy(path, second));
    // The second tag is larger than the frame search looks behind a tag.
    mutagen(
        "id3-write", second,
        {{"version", 4},
         {"frames", QJsonArray{QJsonObject{{"id", "TIT2"}, {"text", "Second"}},
                               QJsonObject{{"id", "APIC"}, {"hex", QString::fromLatin1(pattern(5000, 2).toHex())}}}}});
    mutagen("id3-write", path,
            {{"version", 3}, {"frames", QJsonArray{QJsonObject{{"id", "TIT2"}, {"text", "First"}}}}});
    TID3v2 first;
    ASSERT_TRUE(first.ReadFromFile(path));
    // Joins only the tag of the first file to the whole second file, which gives tag, tag, audio.
    ASSERT_TRUE(writeFile(path, readFile(path).left(first.Size) + readFile(second)));
    const QJsonObject info = mutagen("mp3-info", path);
    ASSERT_FALSE(info.isEmpty());
    EXPECT_EQ(mutagen("id3-read", path)["frames"].toObject()["TIT2"].toString(), "First");

    TMPEGaudio mp3;
    ASSERT_TRUE(mp3.ReadFromFile(path));
    ASSERT_TRUE(mp3.Frame.Found);
    EXPECT_EQ(mp3.ID3v2().Title, "First");
    EXPECT_EQ(mp3.GetSampleRate(), info["sample_rate"].toInt());
    EXPECT_EQ(mp3.GetBitRate(), std::lround(info["bitrate"].toDouble() / 1000));
    // Allows two frames of 1152 samples, about 52 milliseconds, and one more for rounding.
    EXPECT_NEAR(mp3.GetDuration(), info["length"].toDouble(), 2 * 1152.0 / 44100 + 0.001);
}

TEST(MPEGaudio, AgreesWithFfprobeAndMutagenOnEncodedFiles)
{
    if (!haveFfmpeg() || !haveMutagen())
        GTEST_SKIP() << "ffmpeg or python3-mutagen missing";
    struct Case {
        const char *name;
        int sampleRate, channels;
        QStringList options;
        // An empty id means that no VBR header is expected. Files of constant rate carry an Info
        // block unless -write_xing 0 turns it off.
        const char *vbrId;
    } cases[] = {
        {"cbr.mp3", 44100, 2, {"-c:a", "libmp3lame", "-b:a", "128k"}, "Info"},
        {"cbr320.mp3", 48000, 2, {"-c:a", "libmp3lame", "-b:a", "320k"}, "Info"},
        {"cbr32k.mp3", 32000, 1, {"-c:a", "libmp3lame", "-b:a", "96k"}, "Info"},
        {"cbr24k.mp3", 24000, 2, {"-c:a", "libmp3lame", "-b:a", "64k"}, "Info"},
        {"noxing.mp3", 44100, 2, {"-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0"}, ""},
        {"vbr.mp3", 44100, 2, {"-c:a", "libmp3lame", "-q:a", "4"}, "Xing"},
        {"vbrmono.mp3", 44100, 1, {"-c:a", "libmp3lame", "-q:a", "2"}, "Xing"},
        {"vbr22.mp3", 22050, 2, {"-c:a", "libmp3lame", "-q:a", "5"}, "Xing"},
        {"vbr16mono.mp3", 16000, 1, {"-c:a", "libmp3lame", "-q:a", "5"}, "Xing"},
        {"cbr8k.mp3", 8000, 1, {"-c:a", "libmp3lame", "-b:a", "16k"}, "Info"},
        {"layer2.mp2", 48000, 2, {"-c:a", "mp2", "-b:a", "192k"}, ""},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        ASSERT_TRUE(encodeTone(path, 1.5, c.sampleRate, c.channels, c.options));
        const QJsonObject probe = ffprobeFormat(path);
        const QJsonObject info = mutagen("mp3-info", path);
        ASSERT_FALSE(probe.isEmpty());
        ASSERT_FALSE(info.isEmpty());

        TMPEGaudio mp3;
        ASSERT_TRUE(mp3.ReadFromFile(path));
        ASSERT_TRUE(mp3.Frame.Found);
        EXPECT_EQ(mp3.VBR.Found, *c.vbrId != 0);
        if (mp3.VBR.Found) {
            EXPECT_EQ(mp3.VBR.ID, c.vbrId);
        }
        EXPECT_EQ(mp3.GetSampleRate(), info["sample_rate"].toInt());
        EXPECT_EQ(mp3.Frame.ModeID == TMPEGaudio::ModeMono, info["channels"].toInt() == 1);

        // The frame count includes the encoder's delay and padding, which the
        // other readers leave out: up to two frames apart.
        const double frameSeconds = 1152.0 / c.sampleRate / (c.sampleRate < 32000 ? 2 : 1);
        const double probed = probe["duration"].toString().toDouble();
        EXPECT_NEAR(mp3.GetDuration(), probed, 2 * frameSeconds + 0.001);
        EXPECT_NEAR(mp3.GetDuration(), info["length"].toDouble(), 2 * frameSeconds + 0.001);
        const double probedRate = probe["bit_rate"].toString().toDouble() / 1000;
        // The margin is 5 percent but at least 2 kbit/s: 6.4 at 128 kbit/s, and 2 at 16, where 5
        // percent would be less than one whole step.
        EXPECT_NEAR(mp3.GetBitRate(), probedRate, std::max(2.0, probedRate * 0.05));
        // A Xing or Info header counts its own frame in its byte count only:
        // without it the bit rate is mutagen's, not one above.
        EXPECT_EQ(mp3.GetBitRate(), std::lround(info["bitrate"].toDouble() / 1000));
    }
}
