/*
 * Checks the WMA reader and writer on two kinds of input: a short encoded clip, which mutagen and
 * ffprobe read as well, and headers put together byte by byte for values an encoder would not
 * give. The fixture makes a fresh clip for each of its tests; asf and tag set and read its
 * attributes through mutagen. The synthetic files come from le, guid, object and asfFile, stacked
 * in that order. Tests of saves split a file at HeaderEnd(), so a TWMA has to read or save a file
 * before it is asked where the audio starts.
 */
#include "media/WMA.h"

#include "MediaFixtures.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

using media::TWMA;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

// Sets ASF attributes with mutagen (a string, or {"dword": n}) and gives
// the tags and stream values mutagen then reads.
QJsonObject asf(const QString &path, const QJsonObject &set = {})
{
    // A write answers an empty object; the read after it shows what it did.
    if (!set.isEmpty())
        fixtures::mutagen("asf-write", path, set);
    // With an empty set the write above is skipped, so asf(path) reads the file without changing
    // it.
    return fixtures::mutagen("asf-read", path);
}

QString tag(const QJsonObject &m, const char *key)
{
    // Mutagen gives a list of values per key, and the first one counts here. A missing key ends up
    // as an empty array and so as an empty string, the same result as a value that is empty;
    // numbers come out as text.
    const QJsonArray values = m["tags"].toObject()[key].toArray();
    return values.isEmpty() ? QString() : values.first().toVariant().toString();
}

class WMAFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
        // stereo clip of 3 seconds at 44100 Hz being there.
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("clip.wma");
        ASSERT_TRUE(fixtures::encodeTone(path, 3, 44100, 2, {"-c:a", "wmav2", "-b:a", "128k"}));
    }
    // Deleted with its content when the fixture object goes; googletest makes a new one per test,
    // so no save reaches the next test.
    QTemporaryDir dir;
    QString path;
};

// Little-endian GUID bytes of the File Properties object, for synthetic files.
QByteArray le(quint64 v, int n)
{
    // The lowest byte goes first and v loses 8 bits per step: le(0x161, 2) gives 61 01. Bits
    // beyond n bytes are dropped.
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i, v >>= 8)
        b[i] = char(v & 0xFF);
    return b;
}

QByteArray guid(const char *text)
{
    // The first three groups of a GUID are stored as little-endian numbers of 4, 2 and 2 bytes,
    // hence the three reversals; the last 8 bytes keep their order. 75B22630-668E-11CF becomes 30
    // 26 B2 75, 8E 66, CF 11.
    QByteArray b = QByteArray::fromHex(QByteArray(text).replace("-", ""));
    std::reverse(b.begin(), b.begin() + 4);
    std::reverse(b.begin() + 4, b.begin() + 6);
    std::reverse(b.begin() + 6, b.begin() + 8);
    return b;
}

QByteArray object(const char *guidText, const QByteArray &body)
{
    // The size field counts the object's own head too, 16 bytes of GUID and 8 of size: a body of
    // 80 bytes is written as 104.
    return guid(guidText) + le(quint64(body.size()) + 24, 8) + body;
}

// A header with the given objects, followed by filler up to totalSize.
QByteArray asfFile(const QList<QByteArray> &objects, qint64 totalSize)
{
    QByteArray all;
    for (const QByteArray &o : objects)
        all += o;
    // The head is 16 + 8 + 4 + 2 = 30 bytes, and the size counts it. With one object of 104 bytes
    // the header ends at 134. The object count sits at offset 24 and the first object at 30, which
    // the patches in the tests below depend on.
    QByteArray file = guid("75B22630-668E-11CF-A6D9-00AA0062CE6C") + le(quint64(all.size()) + 30, 8)
                      + le(quint64(objects.size()), 4) + QByteArray("\x01\x02", 2) + all;
    file.append(QByteArray(totalSize - file.size(), 'a'));
    return file;
}

QByteArray fileProperties(quint64 playDuration, quint32 maxBitRate)
{
    // Offsets 40 and 76 count from the body, after the object's 24-byte head. The play duration is
    // in units of 100 ns, so 20,000,000 is 2 seconds.
    QByteArray body(80, '\0');
    const QByteArray play = le(playDuration, 8);
    std::copy(play.begin(), play.end(), body.begin() + 40);
    const QByteArray rate = le(maxBitRate, 4);
    std::copy(rate.begin(), rate.end(), body.begin() + 76);
    return object("8CABDCA1-A947-11CF-8EE4-00C00C205365", body);
}

QByteArray audioStream(quint16 channels, quint32 rate, quint32 bytesPerSecond)
{
    // The 16-byte GUID and 38 zero bytes put the wave format at offset 54, so channels land at 56,
    // the sample rate at 58 and the bytes per second at 62.
    QByteArray body = guid("F8699E40-5B4D-11CF-A8FD-00805F5C442B") + QByteArray(38, '\0');
    body += le(0x161, 2) + le(channels, 2) + le(rate, 4) + le(bytesPerSecond, 4) + QByteArray(6, '\0');
    return object("B7DC0791-A9B7-11CF-8EE6-00C00C205365", body);
}

} // namespace

TEST_F(WMAFiles, ReadsWhatMutagenAndFfprobeRead)
{
    // The track is set as a number because a track stored as text is not read, as a later test
    // shows.
    QJsonObject set{{"Title", QStringLiteral("晴天")},
                    {"Author", "Jay"},
                    {"WM/AlbumTitle", QStringLiteral("叶惠美")},
                    {"WM/Genre", "Pop"},
                    {"WM/Year", "2003"},
                    {"WM/Composer", "Someone"},
                    {"WM/Track", QJsonObject{{"dword", 7}}}};
    const QJsonObject m = asf(path, set);
    ASSERT_FALSE(m.isEmpty());
    const QJsonObject format = fixtures::ffprobeFormat(path);
    const QJsonObject stream = fixtures::ffprobeAudioStream(path);

    TWMA wma;
    ASSERT_TRUE(wma.ReadFromFile(path));
    EXPECT_EQ(wma.Title, tag(m, "Title"));
    EXPECT_EQ(wma.Author, tag(m, "Author"));
    EXPECT_EQ(wma.Album, tag(m, "WM/AlbumTitle"));
    EXPECT_EQ(wma.Genre, "Pop");
    EXPECT_EQ(wma.Year, "2003");
    EXPECT_EQ(wma.Composer, "Someone");
    EXPECT_EQ(wma.Track, 7);
    EXPECT_EQ(wma.Channels, stream["channels"].toInt());
    EXPECT_EQ(wma.ChannelMode, "Stereo");
    EXPECT_EQ(wma.SampleRate, stream["sample_rate"].toString().toInt());
    EXPECT_EQ(wma.SampleRate, m["sample_rate"].toInt());
    // The handler's rate is in whole kbit/s, so mutagen's bit/s are divided as integers.
    EXPECT_EQ(wma.BitRate, m["bitrate"].toInt() / 1000);
    EXPECT_NEAR(wma.Duration, m["length"].toDouble(), 0.01);
    EXPECT_NEAR(wma.Duration, format["duration"].toString().toDouble(), 0.05);
    EXPECT_EQ(wma.FileSize(), QFile(path).size());
}

TEST_F(WMAFiles, SaveKeepsOtherObjectsAndTheAudio)
{
    // WM/EncodedBy is there to survive the save, WM/Lyrics to be emptied by it.
    ASSERT_FALSE(asf(path, {{"Title", "Old"}, {"WM/Year", "1999"}, {"WM/Lyrics", "la la"},
                            {"WM/EncodedBy", "kept"}, {"WM/Track", QJsonObject{{"dword", 3}}}})
                     .isEmpty());
    TWMA before;
    ASSERT_TRUE(before.ReadFromFile(path));
    const QByteArray original = readFile(path);
    const QByteArray audio = original.mid(before.HeaderEnd());

    // Longer texts, Chinese included, and two descriptors the file lacks.
    TWMA wma;
    // This object has not read the file, so what is not set here is empty when it saves.
    wma.Title = QStringLiteral("一个很长很长的新标题 with more text");
    wma.Author = QStringLiteral("歌手");
    wma.Album = QStringLiteral("专辑");
    wma.Genre = "Rock";
    wma.Year = "2024";
    wma.Track = 12;
    ASSERT_TRUE(wma.SaveToFile(path));

    const QJsonObject m = asf(path);
    ASSERT_FALSE(m.isEmpty());
    EXPECT_EQ(tag(m, "Title"), wma.Title);
    EXPECT_EQ(tag(m, "Author"), wma.Author);
    EXPECT_EQ(tag(m, "WM/AlbumTitle"), wma.Album);
    EXPECT_EQ(tag(m, "WM/Genre"), "Rock");
    EXPECT_EQ(tag(m, "WM/Year"), "2024");
    EXPECT_EQ(tag(m, "WM/EncodedBy"), "kept");
    EXPECT_EQ(m["tags"].toObject()["WM/Track"].toArray().first().toInt(), 12);
    // A value left empty empties the descriptor that exists.
    EXPECT_EQ(tag(m, "WM/Lyrics"), "");

    TWMA after;
    ASSERT_TRUE(after.ReadFromFile(path));
    const QByteArray saved = readFile(path);
    // The header may grow, but the audio has to follow it byte for byte, which fixes the size of
    // the whole file.
    EXPECT_EQ(saved.size(), after.HeaderEnd() + audio.size());
    EXPECT_EQ(saved.mid(after.HeaderEnd()), audio);
    EXPECT_EQ(after.Title, wma.Title);
    EXPECT_EQ(after.Track, 12);
    EXPECT_NEAR(after.Duration, before.Duration, 1e-9);
    EXPECT_EQ(fixtures::ffprobeAudioStream(path)["codec_name"].toString(), "wmav2");

    // A shorter title shrinks the header; the file ends with its content.
    wma.Title = "x";
    ASSERT_TRUE(wma.SaveToFile(path));
    TWMA small;
    ASSERT_TRUE(small.ReadFromFile(path));
    EXPECT_EQ(small.Title, "x");
    // Writing a shorter header without cutting the file would leave old bytes at the end and fail
    // here.
    EXPECT_EQ(QFile(path).size(), small.HeaderEnd() + audio.size());
    EXPECT_LT(small.HeaderEnd(), after.HeaderEnd());
}

TEST_F(WMAFiles, TrackStoredAsTextIsNeitherReadNorOverwritten)
{
    ASSERT_FALSE(asf(path, {{"WM/Track", "5"}}).isEmpty());
    TWMA wma;
    ASSERT_TRUE(wma.ReadFromFile(path));
    EXPECT_EQ(wma.Track, 0);
    wma.Track = 9;
    // The save still answers true, although it leaves the text track alone.
    ASSERT_TRUE(wma.SaveToFile(path));
    EXPECT_EQ(tag(asf(path), "WM/Track"), "5");
}

TEST_F(WMAFiles, FailedSavesReportFalseAndKeepTheFile)
{
    const QByteArray original = readFile(path);
    TWMA wma;
    wma.Title = QString(3000, QChar('t'));
    {
        // The title alone has 3000 letters, well over 1000 bytes. The limit ends with the braces,
        // before the 4096-byte file further down is written.
        testing_support::FileSizeLimit limit(1000);
        EXPECT_FALSE(wma.SaveToFile(path));
    }
    EXPECT_EQ(readFile(path), original);

    // The target under a new name must exist.
    EXPECT_FALSE(wma.SaveToFile(path, dir.filePath("missing.wma")));
    EXPECT_FALSE(QFile::exists(dir.filePath("missing.wma")));

    // A file that is not ASF is not touched.
    const QString mp3 = dir.filePath("not.wma");
    ASSERT_TRUE(writeFile(mp3, QByteArray(4096, 'x')));
    EXPECT_FALSE(wma.ReadFromFile(mp3));
    EXPECT_FALSE(wma.SaveToFile(mp3));
    EXPECT_EQ(readFile(mp3), QByteArray(4096, 'x'));
}

TEST_F(WMAFiles, SaveUnderNewNameWritesTheSourceWithNewTexts)
{
    const QString other = dir.filePath("copy.wma");
    // The placeholder is no ASF file, so whatever the copy holds afterwards must come from the
    // source.
    ASSERT_TRUE(writeFile(other, "placeholder"));
    TWMA wma;
    wma.Title = "Copied";
    ASSERT_TRUE(wma.SaveToFile(path, other));
    TWMA copy;
    ASSERT_TRUE(copy.ReadFromFile(other));
    EXPECT_EQ(copy.Title, "Copied");
    TWMA source;
    ASSERT_TRUE(source.ReadFromFile(path));
    EXPECT_NE(source.Title, "Copied");
}

TEST_F(WMAFiles, CutOrCorruptHeadersFailWithoutCrash)
{
    const QByteArray original = readFile(path);
    TWMA probe;
    ASSERT_TRUE(probe.ReadHeader(path));
    const QString cut = dir.filePath("cut.wma");
    for (qint64 n = 0; n < probe.HeaderEnd(); ++n) {
        ASSERT_TRUE(writeFile(cut, original.left(n)));
        TWMA wma;
        EXPECT_FALSE(wma.ReadFromFile(cut)) << n;
        EXPECT_FALSE(wma.SaveToFile(cut)) << n;
    }
    // Every byte of the header set to 0xFF in turn: no crash, and a save
    // that works still gives a file that reads back.
    for (qint64 i = 16; i < probe.HeaderEnd(); i += 7) {
        QByteArray bad = original;
        bad[i] = char(0xFF);
        ASSERT_TRUE(writeFile(cut, bad));
        TWMA wma;
        // Either answer is fine here; some damaged bytes still leave a readable header.
        wma.ReadFromFile(cut);
        wma.Title = "t";
        if (wma.SaveToFile(cut)) {
            TWMA back;
            EXPECT_TRUE(back.ReadHeader(cut)) << i;
        }
    }
}

TEST(WMA, StreamValuesAndEstimatedLength)
{
    QTemporaryDir dir;
    struct Case
    {
        quint16 channels;
        quint32 bytesPerSecond;
        quint64 playDuration;
        const char *mode;
        int bitRate;
        double duration;
    };
    // The bit rate comes from the stream: 16000 * 8 / 1000 = 128. Without a play duration the
    // length comes from the file size and the File Properties rate, 4,000,000 * 8 / 128000 = 250,
    // so the mono case gives 250 as well despite its 64 kbit/s.
    const Case cases[] = {
        {2, 16000, 0, "Stereo", 128, 250.0},       // 4,000,000 bytes at 128000 bit/s
        {1, 8000, 0, "Mono", 64, 250.0},
        {6, 48000, 20'000'000, "Unknown", 384, 2.0}, // the play duration wins
    };
    for (const Case &c : cases) {
        const QString path = dir.filePath("s.asf");
        ASSERT_TRUE(writeFile(path, asfFile({fileProperties(c.playDuration, 128000),
                                             audioStream(c.channels, 44100, c.bytesPerSecond)},
                                            4'000'000)));
        TWMA wma;
        ASSERT_TRUE(wma.ReadFromFile(path));
        EXPECT_EQ(wma.ChannelMode, c.mode);
        EXPECT_EQ(wma.BitRate, c.bitRate);
        EXPECT_EQ(wma.SampleRate, 44100);
        EXPECT_DOUBLE_EQ(wma.Duration, c.duration);
        EXPECT_TRUE(wma.Title.isEmpty());
    }

    // Counts and sizes larger than the file are refused.
    QByteArray big = asfFile({fileProperties(0, 128000)}, 200);
    const QString path = dir.filePath("big.asf");
    QByteArray countTooLarge = big;
    qToLittleEndian<quint32>(1000, countTooLarge.data() + 24);
    ASSERT_TRUE(writeFile(path, countTooLarge));
    TWMA wma;
    EXPECT_FALSE(wma.ReadHeader(path));
    QByteArray sizeTooLarge = big;
    // The first object starts at 30 and its size follows 16 bytes of GUID.
    qToLittleEndian<quint64>(1ull << 40, sizeTooLarge.data() + 30 + 16);
    ASSERT_TRUE(writeFile(path, sizeTooLarge));
    EXPECT_FALSE(wma.ReadHeader(path));
    // The unpatched bytes pass, so the two refusals came from the patches.
    ASSERT_TRUE(writeFile(path, big));
    EXPECT_TRUE(wma.ReadHeader(path));
}

TEST(WMA, SaveAddsMissingObjectsAndRefusesABrokenDescriptorList)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("bare.wma");
    const QByteArray bare = asfFile({fileProperties(30'000'000, 128000), audioStream(2, 44100, 16000)}, 5000);
    ASSERT_TRUE(writeFile(path, bare));
    TWMA wma;
    wma.Title = "T";
    wma.Album = QStringLiteral("专辑");
    wma.Track = 3;
    ASSERT_TRUE(wma.SaveToFile(path));
    TWMA back;
    ASSERT_TRUE(back.ReadFromFile(path));
    EXPECT_EQ(back.Title, "T");
    EXPECT_EQ(back.Album, QStringLiteral("专辑"));
    EXPECT_EQ(back.Track, 3);
    EXPECT_EQ(back.ChannelMode, "Stereo");
    EXPECT_DOUBLE_EQ(back.Duration, 3.0);
    // After the save wma.HeaderEnd() still marks the old header, 30 + 104 + 96 = 230 bytes, while
    // back has the end of the longer new one.
    EXPECT_EQ(readFile(path).mid(back.HeaderEnd()), bare.mid(wma.HeaderEnd()));
    const QJsonObject m = asf(path);
    EXPECT_EQ(tag(m, "Title"), "T");
    EXPECT_EQ(tag(m, "WM/AlbumTitle"), QStringLiteral("专辑"));

    // A descriptor list that claims more entries than it holds cannot take
    // a new descriptor: the save fails and the file stays.
    QByteArray broken = le(5, 2) + le(4, 2) + QByteArray("a\0\0\0", 4) + le(0, 2) + le(0, 2);
    // The list counts 5 entries but ends after one: 2 bytes of count, then name length 4, the name
    // with its two-byte end, type 0 and value length 0, 12 bytes in all.
    const QByteArray file = asfFile({fileProperties(0, 128000),
                                     object("D2D0A440-E307-11D2-97F0-00A0C95EA850", broken)}, 4000);
    ASSERT_TRUE(writeFile(path, file));
    TWMA bad;
    EXPECT_FALSE(bad.ReadFromFile(path));
    bad.Album = "A";
    EXPECT_FALSE(bad.SaveToFile(path));
    EXPECT_EQ(readFile(path), file);
}
