#include "media/AAC.h"

#include "MediaFixtures.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <cmath>

#include <gtest/gtest.h>

using media::TAAC;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

// Optionally puts an ID3v2 tag in front, then gives the stream values
// mutagen reads.
QJsonObject aacInfo(const QString &path, const QString &title = QString())
{
    if (!title.isEmpty()) {
        const QJsonArray frames{QJsonObject{{"id", "TIT2"}, {"text", title}},
                                QJsonObject{{"id", "TPE1"}, {"text", "Artist"}}};
        fixtures::mutagen("id3-write", path, {{"frames", frames}});
    }
    return fixtures::mutagen("aac-info", path);
}

// MSB-first bit writer for synthetic headers.
class Bits
{
public:
    void put(quint32 value, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            if (m_bit % 8 == 0)
                m_bytes.append('\0');
            if ((value >> i) & 1u)
                m_bytes[m_bytes.size() - 1] = char(m_bytes.back() | (0x80 >> (m_bit % 8)));
            ++m_bit;
        }
    }
    QByteArray bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
    int m_bit = 0;
};

// One ADTS frame of frameLength bytes.
QByteArray adtsFrame(int frameLength, bool mpeg2, int rateIndex, int channels, bool variable)
{
    Bits b;
    b.put(0xFFF, 12);
    b.put(mpeg2 ? 1 : 0, 1);
    b.put(0, 2);             // layer
    b.put(1, 1);             // no CRC
    b.put(1, 2);             // LC
    b.put(rateIndex, 4);
    b.put(0, 1);
    b.put(channels, 3);
    b.put(0, 4);             // original, home, copyright bits
    b.put(frameLength, 13);
    b.put(variable ? 0x7FF : 0x100, 11);
    b.put(0, 2);
    QByteArray frame = b.bytes();
    frame.append(QByteArray(frameLength - frame.size(), '\x11'));
    return frame;
}

QByteArray adifHeader(bool copyright, bool variable, quint32 bitRate, int rateIndex)
{
    Bits b;
    for (char c : QByteArray("ADIF"))
        b.put(quint8(c), 8);
    b.put(copyright, 1);
    if (copyright) {
        b.put(0xABCDEF, 24);
        b.put(0x123456, 24);
        b.put(0x789ABC, 24);
    }
    b.put(0, 2);             // original, home
    b.put(variable, 1);
    b.put(bitRate, 23);
    b.put(0, 4);             // program config elements - 1
    if (!variable)
        b.put(0, 20);        // buffer fullness
    b.put(0, 4);             // element tag
    b.put(1, 2);             // LC
    b.put(rateIndex, 4);
    b.put(2, 4);             // front
    b.put(1, 4);             // side
    b.put(0, 4);             // back
    b.put(1, 2);             // lfe
    QByteArray header = b.bytes();
    header.append(QByteArray(1000, '\x22'));
    return header;
}

} // namespace

TEST(AAC, FfmpegAdtsAgreesWithMutagenAndFfprobe)
{
    QTemporaryDir dir;
    struct Case
    {
        int channels;
        int rate;
        const char *bitRate;
        bool tagged;
    };
    for (const Case c : {Case{2, 44100, "128k", true}, Case{1, 22050, "48k", false},
                         Case{2, 48000, "192k", true}}) {
        const QString path = dir.filePath(QStringLiteral("clip%1.aac").arg(c.rate));
        ASSERT_TRUE(fixtures::encodeTone(path, 4, c.rate, c.channels, {"-c:a", "aac", "-b:a", c.bitRate}));
        const QJsonObject m = aacInfo(path, c.tagged ? QStringLiteral("标题") : QString());
        ASSERT_FALSE(m.isEmpty());
        const QJsonObject format = fixtures::ffprobeFormat(path);
        const QJsonObject stream = fixtures::ffprobeAudioStream(path);

        TAAC aac;
        ASSERT_TRUE(aac.ReadFromFile(path));
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(aac.HeaderTypeID, TAAC::htADTS);
        EXPECT_EQ(aac.MPEGVersionID, 2); // ffmpeg writes MPEG-4 ADTS
        EXPECT_EQ(aac.ProfileID, 2);     // LC
        EXPECT_EQ(aac.BitRateTypeID, TAAC::brVariable);
        EXPECT_EQ(aac.SampleRate, m["sample_rate"].toInt());
        EXPECT_EQ(aac.SampleRate, stream["sample_rate"].toString().toInt());
        EXPECT_EQ(aac.Channels, m["channels"].toInt());
        EXPECT_EQ(aac.Channels, stream["channels"].toInt());
        EXPECT_EQ(aac.FileLength, QFile(path).size());
        if (c.tagged) {
            EXPECT_GT(aac.ID3v2().Size, 0);
            EXPECT_EQ(aac.ID3v2().Title, QStringLiteral("标题"));
        }
        // mutagen counts the payload only, we count whole frames: 7 header
        // bytes in several hundred.
        const double theirs = m["bitrate"].toDouble();
        EXPECT_NEAR(aac.BitRate, theirs, theirs * 0.05);
        EXPECT_NEAR(aac.GetDuration(), m["length"].toDouble(), 0.25);
        EXPECT_NEAR(aac.GetDuration(), format["duration"].toString().toDouble(), 0.25);
    }
}

TEST(AAC, AdtsWalk)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("s.aac");
    struct Case
    {
        const char *name;
        QByteArray bytes;
        int bitRate;
        int version;
        int channels;
        int rate;
    };
    QByteArray vbr200;
    for (int i = 0; i < 200; ++i)
        vbr200 += adtsFrame(417, false, 4, 2, true);
    QByteArray mpeg2;
    for (int i = 0; i < 10; ++i)
        mpeg2 += adtsFrame(300, true, 3, 1, true);
    QByteArray stopsEarly;
    for (int i = 0; i < 4; ++i)
        stopsEarly += adtsFrame(500, false, 4, 2, true);
    stopsEarly += QByteArray(5000, '\0');
    const std::vector<Case> cases = {
        // 44100 x (83,400 x 8 / 1024 / 200)
        {"200 frames of 417 bytes", vbr200, 143670, 2, 2, 44100},
        {"MPEG-2 mono", mpeg2, int(std::lround(48000.0 * 300 * 8 / 1024)), 1, 1, 48000},
        // Only the first frame of a constant bit rate counts.
        {"constant", adtsFrame(400, false, 4, 2, false) + adtsFrame(800, false, 4, 2, false),
         int(std::lround(44100.0 * 400 * 8 / 1024)), 2, 2, 44100},
        {"walk ends at a byte that is no header", stopsEarly,
         int(std::lround(44100.0 * 500 * 8 / 1024)), 2, 2, 44100},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(writeFile(path, c.bytes));
        TAAC aac;
        ASSERT_TRUE(aac.ReadFromFile(path)) << c.name;
        EXPECT_EQ(aac.BitRate, c.bitRate) << c.name;
        EXPECT_EQ(aac.MPEGVersionID, c.version) << c.name;
        EXPECT_EQ(aac.Channels, c.channels) << c.name;
        EXPECT_EQ(aac.SampleRate, c.rate) << c.name;
    }
}

TEST(AAC, AdifHeaders)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("s.aac");
    for (bool copyright : {false, true}) {
        for (bool variable : {false, true}) {
            ASSERT_TRUE(writeFile(path, adifHeader(copyright, variable, 96000, 3)));
            TAAC aac;
            ASSERT_TRUE(aac.ReadFromFile(path));
            EXPECT_EQ(aac.HeaderTypeID, TAAC::htADIF);
            EXPECT_EQ(aac.BitRate, 96000) << copyright << variable;
            EXPECT_EQ(aac.BitRateTypeID, variable ? TAAC::brVariable : TAAC::brConstant);
            EXPECT_EQ(aac.SampleRate, 48000) << copyright << variable;
            EXPECT_EQ(aac.ProfileID, 2);
            EXPECT_EQ(aac.Channels, 4);
            EXPECT_DOUBLE_EQ(aac.GetDuration(), QFile(path).size() * 8.0 / 96000);
        }
    }
    // Neither ADIF nor ADTS: read, with every stream value 0.
    ASSERT_TRUE(writeFile(path, QByteArray(300, 'x')));
    TAAC aac;
    EXPECT_TRUE(aac.ReadFromFile(path));
    EXPECT_EQ(aac.HeaderTypeID, TAAC::htUnknown);
    EXPECT_EQ(aac.GetDuration(), 0);
}

TEST(AAC, CutAndCorruptFilesDoNotCrash)
{
    QTemporaryDir dir;
    const QString clip = dir.filePath("clip.aac");
    ASSERT_TRUE(fixtures::encodeTone(clip, 0.2, 44100, 1, {"-c:a", "aac", "-b:a", "64k"}));
    ASSERT_FALSE(aacInfo(clip, "t").isEmpty());
    const QByteArray original = readFile(clip);
    const QString cut = dir.filePath("cut.aac");
    for (qsizetype n = 0; n < original.size(); ++n) {
        ASSERT_TRUE(writeFile(cut, original.left(n)));
        TAAC aac;
        aac.ReadFromFile(cut);
        EXPECT_GE(aac.GetDuration(), 0) << n;
        EXPECT_TRUE(std::isfinite(aac.GetDuration())) << n;
    }
    for (qsizetype i = 0; i < std::min<qsizetype>(original.size(), 400); ++i) {
        QByteArray bad = original;
        bad[i] = char(~bad[i]);
        ASSERT_TRUE(writeFile(cut, bad));
        TAAC aac;
        aac.ReadFromFile(cut);
        EXPECT_TRUE(std::isfinite(aac.GetDuration())) << i;
    }
    TAAC missing;
    EXPECT_FALSE(missing.ReadFromFile(dir.filePath("none.aac")));
}
