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

// The channel elements of a program config element: front, side and back
// elements (true for a channel pair), and the LFE channels.
struct Channels
{
    QList<bool> front, side, back;
    int lfe = 0;
};

// An ADIF header with one whole program config element, byte-aligned as
// the raw data blocks behind it expect.
QByteArray adifHeader(bool copyright, bool variable, quint32 bitRate, int rateIndex,
                      const Channels &channels = {{true, false}, {true}, {}, 1})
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
    b.put(channels.front.size(), 4);
    b.put(channels.side.size(), 4);
    b.put(channels.back.size(), 4);
    b.put(channels.lfe, 2);
    b.put(0, 3); // assoc data elements
    b.put(0, 4); // valid cc elements
    b.put(0, 3); // no mono, stereo or matrix mixdown
    for (const QList<bool> *elements : {&channels.front, &channels.side, &channels.back})
        for (bool pair : *elements)
            b.put(pair ? 0x10 : 0, 5); // is_cpe and the element tag
    b.put(0, 4 * channels.lfe);
    QByteArray header = b.bytes(); // byte-aligned from here
    header.append('\0');           // comment field bytes
    return header;
}

// The raw data blocks of an ADTS stream behind an ADIF header: the same
// audio in the other framing.
QByteArray adifOfAdts(const QByteArray &adts, quint32 bitRate, int rateIndex, const Channels &channels)
{
    QByteArray raw;
    for (qsizetype at = 0; at + 7 <= adts.size();) {
        const auto b = [&](int i) { return quint32(static_cast<unsigned char>(adts[at + i])); };
        const quint32 length = ((b(3) & 3) << 11) | (b(4) << 3) | (b(5) >> 5);
        const int header = (b(1) & 1) ? 7 : 9;
        if (length < quint32(header))
            break;
        raw += adts.mid(at + header, length - header);
        at += length;
    }
    return adifHeader(false, false, bitRate, rateIndex, channels) + raw;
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

// ADIF files made of what ffmpeg encodes: a channel pair element holds two
// channels, so stereo reads as stereo; channels, sample rate and bit rate
// are what mutagen reads.
TEST(AAC, AdifChannelsAgreeWithMutagen)
{
    if (!fixtures::haveFfmpeg() || !fixtures::haveMutagen())
        GTEST_SKIP() << "ffmpeg or python3-mutagen missing";
    QTemporaryDir dir;
    struct Case
    {
        const char *name;
        int channels, rate, rateIndex;
        Channels elements;
    };
    for (const Case &c :
         {Case{"stereo", 2, 44100, 4, {{true}, {}, {}, 0}}, Case{"mono", 1, 22050, 7, {{false}, {}, {}, 0}},
          Case{"surround", 6, 48000, 3, {{false, true}, {}, {true}, 1}}}) {
        SCOPED_TRACE(c.name);
        const QString adts = dir.filePath(QStringLiteral("%1.adts").arg(c.name));
        ASSERT_TRUE(fixtures::encodeTone(adts, 2, c.rate, c.channels, {"-c:a", "aac", "-b:a", "128k", "-f", "adts"}));
        const QString path = dir.filePath(QStringLiteral("%1.aac").arg(c.name));
        ASSERT_TRUE(writeFile(path, adifOfAdts(readFile(adts), 128000, c.rateIndex, c.elements)));
        const QJsonObject m = fixtures::mutagen("aac-info", path);
        ASSERT_FALSE(m.isEmpty());
        ASSERT_EQ(m["channels"].toInt(), c.channels);

        TAAC aac;
        ASSERT_TRUE(aac.ReadFromFile(path));
        EXPECT_EQ(aac.HeaderTypeID, TAAC::htADIF);
        EXPECT_EQ(aac.Channels, m["channels"].toInt());
        EXPECT_EQ(aac.SampleRate, m["sample_rate"].toInt());
        EXPECT_EQ(aac.BitRate, m["bitrate"].toInt());
    }
}

TEST(AAC, AdifHeaders)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("s.aac");
    for (bool copyright : {false, true}) {
        for (bool variable : {false, true}) {
            ASSERT_TRUE(writeFile(path, adifHeader(copyright, variable, 96000, 3) + QByteArray(1000, '\x22')));
            TAAC aac;
            ASSERT_TRUE(aac.ReadFromFile(path));
            EXPECT_EQ(aac.HeaderTypeID, TAAC::htADIF);
            EXPECT_EQ(aac.BitRate, 96000) << copyright << variable;
            EXPECT_EQ(aac.BitRateTypeID, variable ? TAAC::brVariable : TAAC::brConstant);
            EXPECT_EQ(aac.SampleRate, 48000) << copyright << variable;
            EXPECT_EQ(aac.ProfileID, 2);
            // A pair and a single channel in front, a pair at the side, LFE.
            EXPECT_EQ(aac.Channels, 6);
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
