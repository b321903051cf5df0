/*
 * Checks TFLAC on files from two sources: real ones encoded with ffmpeg and tagged with mutagen,
 * whose readings serve as a second opinion, and ones put together byte by byte with block,
 * comments and streamInfo. The first kind covers reading, saving in place, saving to a copy and
 * failed saves, and is skipped when the tools are missing. The second fixes exact sizes, block
 * orders and damage. After successful saves, audioOf shows that the audio behind the metadata has
 * come through a rewrite unchanged.
 */
#include "media/FLAC.h"

#include "MediaFixtures.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace media;
using namespace fixtures;

namespace {

// The bytes after the last metadata block; empty when the walk fails.
QByteArray audioOf(const QByteArray &file)
{
    // Searched for, not expected at 0, so data in front of the marker does no harm.
    qsizetype pos = file.indexOf("fLaC");
    if (pos < 0)
        return {};
    pos += 4;
    // A file that ends before its last block gives an empty result, the same as a file without
    // audio. Comparing two results therefore proves something only if one is known not to be
    // empty.
    while (pos + 4 <= file.size()) {
        const auto h = reinterpret_cast<const unsigned char *>(file.constData() + pos);
        // One type byte, then a 24-bit big-endian length that doesn't count these four bytes: with
        // STREAMINFO alone, pos ends at 4 + 4 + 34 = 42. Reading through unsigned char keeps
        // length bytes above 127 from turning negative.
        pos += 4 + ((h[1] << 16) | (h[2] << 8) | h[3]);
        // The top bit marks the last block. Its body has been stepped over already, so pos is
        // where the audio starts.
        if (h[0] & 0x80)
            return file.mid(pos);
    }
    return {};
}

// Builds the four-byte header and appends the body. The length goes out high byte first, so 400
// becomes 00 01 90; a body of 2^24 bytes or more wouldn't fit the field.
QByteArray block(int type, bool last, const QByteArray &body)
{
    const int n = int(body.size());
    return QByteArray(1, char((last ? 0x80 : 0) | type)) + char(n >> 16) + char(n >> 8) + char(n) + body;
}

// Lengths and count are little-endian here, unlike the length in the block header around them.
// Entries are passed whole, as NAME=value, and written in the given order with their case kept.
QByteArray comments(const QByteArray &vendor, const QList<QByteArray> &entries)
{
    QByteArray b = le32(vendor.size()) + vendor + le32(entries.size());
    for (const QByteArray &e : entries)
        b += le32(e.size()) + e;
    return b;
}

// STREAMINFO of 44100 Hz, 2 channels, 16 bits and the given sample count.
QByteArray streamInfo(quint64 samples)
{
    QByteArray b(34, '\0');
    // Rate, channels - 1, bits - 1 and sample count take 20, 3, 5 and 36 bits and run across byte
    // borders. 44100 is 0xAC44: 0A, C4, then its last 4 in the upper half of b[12], which comes to
    // 42. The fields not set here stay 0.
    b[10] = char(44100 >> 12);
    b[11] = char((44100 >> 4) & 0xFF);
    b[12] = char(((44100 & 0xF) << 4) | (1 << 1) | 0); // 2 channels, bits-1 = 15: high bit 0
    b[13] = char((15 << 4) | ((samples >> 32) & 0xF));
    b[14] = char(samples >> 24);
    b[15] = char(samples >> 16);
    b[16] = char(samples >> 8);
    b[17] = char(samples);
    return b;
}

// Holds names in both cases, a title outside ASCII, a comment with further = signs, which must be
// split at the first only, and a value of 300 characters, whose length doesn't fit one byte.
QJsonObject richTags()
{
    return {{"title", QJsonArray{QString::fromUtf8("标题")}},
            {"artist", QJsonArray{"Artist"}},
            {"ALBUM", QJsonArray{"Album"}},
            {"date", QJsonArray{"2003"}},
            {"genre", QJsonArray{"Rock"}},
            {"tracknumber", QJsonArray{"3"}},
            {"comment", QJsonArray{"a=b=c"}},
            {"description", QJsonArray{QString(300, u'd')}},
            {"REPLAYGAIN_TRACK_GAIN", QJsonArray{"-3.5 dB"}}};
}

// gtest makes a new object for every test, so each has its own folder and song.flac and may
// rewrite them. A skip or a failed ASSERT in SetUp keeps the test body from running.
class FLACFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!haveFfmpeg() || !haveMutagen())
            GTEST_SKIP() << "ffmpeg or python3-mutagen missing";
        path = dir.filePath("song.flac");
        ASSERT_TRUE(encodeTone(path, 1.5, 44100, 2, {"-c:a", "flac"}));
        mutagen("flac-write", path, {{"tags", richTags()},
                                     {"picture", QString::fromLatin1(pattern(2000, 1).toHex())}});
        // Must come after mutagen has written the tags, so that original and before describe the
        // same file.
        original = readFile(path);
        before = mutagen("flac-read", path);
        ASSERT_FALSE(before.isEmpty());
    }

    QTemporaryDir dir;
    QString path;
    QByteArray original;
    QJsonObject before;
};

} // namespace

TEST_F(FLACFiles, ReadsWhatMutagenAndFfprobeRead)
{
    struct Case {
        const char *name;
        int sampleRate, channels;
        QStringList options;
    } cases[] = {
        {"a.flac", 44100, 2, {"-c:a", "flac"}},
        {"b.flac", 48000, 1, {"-c:a", "flac", "-sample_fmt", "s32"}},
        {"c.flac", 8000, 6, {"-c:a", "flac"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(c.name);
        ASSERT_TRUE(encodeTone(file, 1.2, c.sampleRate, c.channels, c.options));
        mutagen("flac-write", file, {{"tags", richTags()}});
        const QJsonObject m = mutagen("flac-read", file);
        const QJsonObject probe = ffprobeFormat(file);

        TFLAC flac;
        ASSERT_TRUE(flac.ReadFromFile(file));
        ASSERT_TRUE(flac.IsValid());
        EXPECT_EQ(flac.SampleRate, m["sample_rate"].toInt());
        EXPECT_EQ(flac.SampleRate, c.sampleRate);
        EXPECT_EQ(flac.Channels, m["channels"].toInt());
        EXPECT_EQ(flac.BitsPerSample, m["bits_per_sample"].toInt());
        EXPECT_EQ(flac.Samples, m["total_samples"].toInteger());
        EXPECT_NEAR(flac.GetDuration(), m["length"].toDouble(), 1e-9);
        // ffprobe hands its numbers over as rounded text, hence the wider tolerance than for
        // mutagen.
        EXPECT_NEAR(flac.GetDuration(), probe["duration"].toString().toDouble(), 0.001);
        const qint64 size = readFile(file).size();
        EXPECT_EQ(flac.FileLength, size);
        // The rate covers the whole file, metadata included, in kbit/s; adding 500 before the
        // division rounds to the nearest.
        EXPECT_EQ(flac.BitRate, int((size * 8 / flac.GetDuration() + 500) / 1000));
        EXPECT_NEAR(flac.BitRate, probe["bit_rate"].toString().toDouble() / 1000, 1.0);
        EXPECT_EQ(flac.VendorString, m["vendor"].toString());
        EXPECT_TRUE(flac.TagExists);
        const QJsonObject tags = m["tags"].toObject();
        for (int i = 0; i < TFLAC::FieldCount; ++i) {
            // A field that mutagen doesn't list must read as empty; of several values the first
            // counts.
            const QJsonArray values = tags.value(TFLAC::FieldName(i)).toArray();
            EXPECT_EQ(flac.GetField(i), values.isEmpty() ? QString() : values.first().toString())
                << TFLAC::FieldName(i).toStdString();
        }
        // Fixed values, so these two don't depend on what mutagen reports.
        EXPECT_EQ(flac.GetField(TFLAC::Comment), "a=b=c");
        EXPECT_EQ(flac.GetField(TFLAC::Description).size(), 300);
    }
}

TEST_F(FLACFiles, SavingKeepsEveryOtherCommentBlockAndTheAudio)
{
    TFLAC flac;
    ASSERT_TRUE(flac.ReadFromFile(path));
    flac.SetField(TFLAC::Title, QString::fromUtf8("新标题"));
    flac.SetField(TFLAC::Genre, "Jazz");
    // A value of blanks removes the comment: further down the name must be gone from the file, not
    // kept with an empty value.
    flac.SetField(TFLAC::Comment, "  ");
    // Listed before and after the save, so a temporary file left behind would show.
    const QStringList entries = folderEntries(dir.path());
    ASSERT_TRUE(flac.SaveToFile(path));
    EXPECT_EQ(folderEntries(dir.path()), entries);

    const QJsonObject after = mutagen("flac-read", path);
    const QJsonObject tags = after["tags"].toObject();
    const QJsonObject old = before["tags"].toObject();
    EXPECT_EQ(tags["TITLE"].toArray(), QJsonArray{QString::fromUtf8("新标题")});
    EXPECT_EQ(tags["GENRE"].toArray(), QJsonArray{"Jazz"});
    EXPECT_FALSE(tags.contains("COMMENT"));
    // These were read but not set, so they must come out as they went in.
    for (const char *kept : {"ARTIST", "ALBUM", "DATE", "TRACKNUMBER", "DESCRIPTION", "REPLAYGAIN_TRACK_GAIN"})
        EXPECT_EQ(tags.value(kept), old.value(kept)) << kept;
    EXPECT_EQ(after["vendor"], before["vendor"]);
    EXPECT_EQ(after["pictures"], before["pictures"]);
    EXPECT_EQ(after["total_samples"], before["total_samples"]);
    EXPECT_EQ(audioOf(readFile(path)), audioOf(original));
    // Two failed walks would have compared equal in the line before; this rules that out.
    EXPECT_FALSE(audioOf(original).isEmpty());

    TFLAC back;
    ASSERT_TRUE(back.ReadFromFile(path));
    EXPECT_EQ(back.GetField(TFLAC::Title), QString::fromUtf8("新标题"));
    EXPECT_EQ(back.GetField(TFLAC::Comment), "");
}

TEST_F(FLACFiles, FreshObjectWritesItsFieldsIntoACopy)
{
    TFLAC flac; // as the format handler saves: nothing read first
    flac.SetField(TFLAC::Title, "T");
    flac.SetField(TFLAC::Artist, "A");
    flac.SetField(TFLAC::Album, "B");
    flac.SetField(TFLAC::Genre, "G");
    flac.SetField(TFLAC::Date, "1999");
    const QString copy = dir.filePath("copy.flac");
    // With a second path, the first is only the source. It supplies the vendor, the picture, the
    // audio and the REPLAYGAIN comment, none of which this object has read, and it must stay
    // unchanged.
    ASSERT_TRUE(flac.SaveToFile(path, copy));
    EXPECT_EQ(readFile(path), original);

    const QJsonObject after = mutagen("flac-read", copy);
    const QJsonObject tags = after["tags"].toObject();
    EXPECT_EQ(tags["TITLE"].toArray(), QJsonArray{"T"});
    EXPECT_EQ(tags["ARTIST"].toArray(), QJsonArray{"A"});
    EXPECT_EQ(tags["ALBUM"].toArray(), QJsonArray{"B"});
    EXPECT_EQ(tags["GENRE"].toArray(), QJsonArray{"G"});
    EXPECT_EQ(tags["DATE"].toArray(), QJsonArray{"1999"});
    EXPECT_EQ(tags["REPLAYGAIN_TRACK_GAIN"], before["tags"].toObject()["REPLAYGAIN_TRACK_GAIN"]);
    EXPECT_EQ(after["vendor"], before["vendor"]);
    EXPECT_EQ(after["pictures"], before["pictures"]);
    EXPECT_EQ(audioOf(readFile(copy)), audioOf(original));
}

TEST_F(FLACFiles, FailedSaveLeavesTheFileUntouched)
{
    TFLAC flac;
    ASSERT_TRUE(flac.ReadFromFile(path));
    flac.SetField(TFLAC::Title, "New");
    const QStringList entries = folderEntries(dir.path());
    {
        // Half the original size, so the new file can't be written in full. The inner block ends
        // the limit's lifetime before the checks that follow.
        FileSizeLimit limit(original.size() / 2);
        EXPECT_FALSE(flac.SaveToFile(path));
    }
    EXPECT_EQ(readFile(path), original);
    EXPECT_EQ(folderEntries(dir.path()), entries);
    // A target in a folder that doesn't exist, then a source that doesn't exist.
    EXPECT_FALSE(flac.SaveToFile(path, dir.filePath("no/such/folder/x.flac")));
    EXPECT_FALSE(flac.SaveToFile(dir.filePath("missing.flac")));
}

TEST(FLAC, BlockOrderLengthsAndBitRate)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.flac");
    const QByteArray longValue(400, 'L');
    // 7938000 samples at 44100 Hz are exactly 180 s. An application block (type 2) stands before
    // the comments (4), so the reader must step over it by its length; padding (1) carries the
    // last-block flag.
    const QByteArray head = QByteArray("fLaC") + block(0, false, streamInfo(7938000))
                            + block(2, false, QByteArray("appl") + QByteArray(20, 'x'))
                            + block(4, false, comments("vendor", {"title=A=B", "ARTIST=" + longValue, "UNKNOWN=x"}))
                            + block(1, true, QByteArray(100, '\0'));
    ASSERT_TRUE(writeFile(path, head));
    QFile f(path);
    ASSERT_TRUE(f.resize(20000000)); // sparse: the audio is zeros
    TFLAC flac;
    ASSERT_TRUE(flac.ReadFromFile(path));
    EXPECT_TRUE(flac.IsValid());
    EXPECT_EQ(flac.SampleRate, 44100);
    EXPECT_EQ(flac.Channels, 2);
    EXPECT_EQ(flac.BitsPerSample, 16);
    EXPECT_DOUBLE_EQ(flac.GetDuration(), 180.0);
    // 20000000 * 8 / 180 = 888888.9 bit/s, which rounds to 889 kbit/s.
    EXPECT_EQ(flac.BitRate, 889);
    // The entry was written with a lower-case name, so lookup must ignore case.
    EXPECT_EQ(flac.GetField(TFLAC::Title), "A=B");
    EXPECT_EQ(flac.GetField(TFLAC::Artist), QString::fromLatin1(longValue));
    EXPECT_EQ(flac.VendorString, "vendor");

    // 300 MiB are 2516582400 bits, more than a signed 32-bit number holds, so the size must be
    // multiplied in a wider type.
    ASSERT_TRUE(f.resize(300ll << 20));
    ASSERT_TRUE(flac.ReadFromFile(path));
    EXPECT_EQ(flac.BitRate, int(((300ll << 20) * 8.0 / 180 + 500) / 1000));
}

TEST(FLAC, FileWithoutCommentsGetsABlock)
{
    if (!haveMutagen())
        GTEST_SKIP() << "python3-mutagen missing";
    QTemporaryDir dir;
    const QString path = dir.filePath("a.flac");
    const QByteArray audio = pattern(3000, 8);
    // STREAMINFO is the only block and carries the last-block flag, so a comment block can't
    // simply be put behind it.
    ASSERT_TRUE(writeFile(path, QByteArray("fLaC") + block(0, true, streamInfo(44100)) + audio));
    TFLAC flac;
    ASSERT_TRUE(flac.ReadFromFile(path));
    EXPECT_TRUE(flac.IsValid());
    EXPECT_FALSE(flac.TagExists);
    flac.SetField(TFLAC::Title, "Title");
    ASSERT_TRUE(flac.SaveToFile(path));
    EXPECT_TRUE(flac.TagExists);
    const QByteArray file = readFile(path);
    // Holds only if the flag is no longer on STREAMINFO; otherwise the walk would stop there and
    // return the new block along with the audio.
    EXPECT_EQ(audioOf(file), audio);
    EXPECT_EQ(mutagen("flac-read", path)["tags"].toObject()["TITLE"].toArray(), QJsonArray{"Title"});
}

TEST(FLAC, NotFlacAndDamagedFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.flac");
    ASSERT_TRUE(writeFile(path, QByteArray(1000, 'n')));
    TFLAC flac;
    // True although this is no FLAC file: the result tells that the file could be read, and Exists
    // tells the rest. The missing file below gives false.
    ASSERT_TRUE(flac.ReadFromFile(path));
    EXPECT_FALSE(flac.Exists);
    EXPECT_EQ(flac.GetDuration(), 0);
    EXPECT_EQ(flac.BitRate, 0);
    EXPECT_FALSE(flac.SaveToFile(path));
    EXPECT_FALSE(flac.ReadFromFile(dir.filePath("missing.flac")));

    // A comment block whose count runs past its body: read what is there,
    // refuse to rewrite what would be lost.
    const QByteArray damaged = QByteArray("fLaC") + block(0, false, streamInfo(1000))
                               + block(4, true, comments("v", {"TITLE=x"}).replace(5, 4, le32(50)));
    // The count sits at offset 5, behind the four-byte vendor length and the one-byte vendor. It
    // now says 50 where one entry follows.
    ASSERT_TRUE(writeFile(path, damaged + pattern(100, 1)));
    ASSERT_TRUE(flac.ReadFromFile(path));
    EXPECT_EQ(flac.GetField(TFLAC::Title), "x");
    flac.SetField(TFLAC::Artist, "y");
    // The refusal must leave the file as it was, which the next line compares byte for byte.
    EXPECT_FALSE(flac.SaveToFile(path));
    EXPECT_EQ(readFile(path), damaged + pattern(100, 1));
}
