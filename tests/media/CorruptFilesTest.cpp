/*
 * Builds small tagged media files in memory, damages them by cutting or by overwriting random
 * bytes, and runs the tag and format readers and writers on the result. The first and last tests
 * send each damaged file through readAll and some of them through saveAll; the middle one cuts
 * inside the leading metadata and checks each format on its own. The files come from fixtureFiles,
 * which gives only the Monkey's Audio one when ffmpeg or mutagen is missing, so the tests then
 * still run but cover less.
 */
#include "media/APE.h"
#include "media/FLAC.h"
#include "media/ID3v1.h"
#include "media/ID3v2.h"
#include "media/Monkey.h"
#include "media/MPEGaudio.h"

#include "MediaFixtures.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

using namespace media;
using namespace fixtures;

namespace {

// An APE tag with a header, then an ID3v1 tag: what the end of a file holds.
QByteArray tailTags()
{
    QByteArray items;
    // Each item is value size, flags, key, a NUL and the value; the 6 is the length of "value!"
    // and must change with it.
    for (const char *key : {"Title", "Artist", "Cover Art (Front)"})
        items += le32(6) + le32(0) + key + '\0' + "value!";
    auto frame = [&](quint32 flags) {
        // The size field counts the items and the 32-byte footer but not the header, as APEv2 has
        // it. Header and footer differ only in their flags.
        return QByteArray("APETAGEX") + le32(2000) + le32(items.size() + 32) + le32(3) + le32(flags)
               + QByteArray(8, '\0');
    };
    QByteArray id3v1(128, '\0');
    // Replaces eight bytes with eight, so the tag keeps its 128 bytes.
    id3v1.replace(0, 8, "TAGtitle");
    return frame(0xA0000000u) + items + frame(0x80000000u) + id3v1;
}

QByteArray monkeyFixture()
{
    // The descriptor fills the 52 bytes it declares: 4 + 2 + 2 + 7 * 4 + 16. The header added next
    // fills its 24.
    QByteArray d = QByteArray("MAC ") + le16(3990) + le16(0) + le32(52) + le32(24) + le32(8) + le32(44)
                   + le32(1000) + le32(0) + le32(0) + QByteArray(16, '\0');
    // Two frames of 73728 blocks, with only 1000 in the last, make 74728 samples per channel.
    d += le16(2000) + le16(0) + le32(73728) + le32(1000) + le32(2) + le16(16) + le16(2) + le32(44100);
    return d + pattern(1000, 3) + tailTags();
}

struct Fixture
{
    const char *name;
    QByteArray bytes;
};

// Small files of every kind, tagged: an MP3 with an ID3v2.4 tag in front
// and APE and ID3v1 tags behind, a FLAC with comments and a picture, a
// Monkey's Audio header.
QList<Fixture> fixtureFiles(const QTemporaryDir &dir)
{
    QList<Fixture> files;
    // The one file that needs no outside tool comes first, so the random test makes the same
    // changes to it whether or not the others follow.
    files.append({"ape", monkeyFixture()});
    if (!haveFfmpeg() || !haveMutagen())
        return files;
    const QString mp3 = dir.filePath("f.mp3");
    if (encodeTone(mp3, 0.1, 22050, 1, {"-c:a", "libmp3lame", "-q:a", "6", "-id3v2_version", "0"})) {
        // 130 UTF-16 characters take 260 bytes, past the 127 where a sync-safe size and a plain
        // one start to differ.
        mutagen("id3-write", mp3,
                {{"version", 4},
                 {"frames", QJsonArray{QJsonObject{{"id", "TIT2"}, {"text", QString(130, u't')}, {"encoding", 1}},
                                       QJsonObject{{"id", "TCON"}, {"text", "(17)"}, {"encoding", 0}},
                                       QJsonObject{{"id", "COMM"}, {"text", "c"}, {"encoding", 3}},
                                       QJsonObject{{"id", "APIC"}, {"hex", QString::fromLatin1(pattern(200, 1).toHex())}}}}});
        files.append({"mp3", readFile(mp3) + tailTags()});
    }
    const QString flac = dir.filePath("f.flac");
    if (encodeTone(flac, 0.05, 8000, 1, {"-c:a", "flac"})) {
        mutagen("flac-write", flac, {{"tags", QJsonObject{{"title", QJsonArray{"t"}}, {"x", QJsonArray{"y"}}}},
                                     {"picture", QString::fromLatin1(pattern(100, 2).toHex())},
                                     {"padding", 16}});
        files.append({"flac", readFile(flac)});
    }
    return files;
}

// Every reader on the file: none may crash, and none may report more
// bytes than there are.
void readAll(const QString &path, qint64 size)
{
    // True here doesn't mean that a tag was found: it is expected even for an empty file.
    TID3v1 v1;
    EXPECT_TRUE(v1.ReadFromFile(path));
    TID3v2 v2;
    v2.ReadFromFile(path);
    EXPECT_LE(v2.Size, size);
    TAPE ape;
    ape.ReadFromFile(path);
    EXPECT_LE(ape.Size, size);
    TMPEGaudio mp3;
    mp3.ReadFromFile(path);
    // Frame.Position counts from the end of the ID3v2 tag, so the tag size is added; the 4 is the
    // frame header, which must lie inside the file.
    if (mp3.Frame.Found) {
        EXPECT_LE(mp3.ID3v2().Size + mp3.Frame.Position + 4, size);
    }
    // Called whether or not a frame was found, so both must cope with missing stream data.
    mp3.GetDuration();
    mp3.GetBitRate();
    TMonkey monkey;
    monkey.ReadFromFile(path);
    monkey.GetDuration();
    TFLAC flac;
    EXPECT_TRUE(flac.ReadFromFile(path));
    EXPECT_EQ(flac.FileLength, size);
}

// Every writer on the file: each either succeeds or leaves it untouched.
void saveAll(const QString &path)
{
    const QByteArray before = readFile(path);
    // Puts the bytes back after every writer, so each starts from the same damaged file and not
    // from the output of the one before. What a successful save wrote is not looked at.
    auto check = [&](bool saved, const char *what) {
        if (!saved) {
            EXPECT_EQ(readFile(path), before) << what;
        }
        writeFile(path, before);
    };
    TID3v2 v2;
    v2.ReadFromFile(path);
    v2.SetTitle("new title");
    check(v2.SaveToFile(path), "ID3v2");
    TAPE ape;
    ape.ReadFromFile(path);
    ape.SetArtist("new artist");
    check(ape.SaveToFile(path), "APE");
    TFLAC flac;
    flac.ReadFromFile(path);
    flac.SetField(TFLAC::Title, "new title");
    check(flac.SaveToFile(path), "FLAC");
    TID3v1 v1;
    v1.ReadFromFile(path);
    v1.SetTitle("new");
    check(v1.SaveToFile(path), "ID3v1");
}

} // namespace

TEST(CorruptFiles, TruncatedAtEveryOffset)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cut");
    for (const Fixture &f : fixtureFiles(dir)) {
        SCOPED_TRACE(f.name);
        // The bound is inclusive, so the last round covers the uncut file. Offset 0, the empty
        // file, goes through saveAll too.
        for (qint64 cut = 0; cut <= f.bytes.size(); ++cut) {
            SCOPED_TRACE(cut);
            ASSERT_TRUE(writeFile(path, f.bytes.left(cut)));
            readAll(path, cut);
            if (cut % 29 == 0)
                saveAll(path);
        }
    }
}

TEST(CorruptFiles, TruncatedHeadersReadAsNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cut");
    for (const Fixture &f : fixtureFiles(dir)) {
        SCOPED_TRACE(f.name);
        const QByteArray name(f.name);
        // Cut inside the first metadata: nothing valid may be reported.
        const qint64 limit = name == "flac" ? 4 + 4 + 34 : name == "ape" ? 52 + 24 : 10;
        // The limit is the first length at which the leading metadata is whole: marker, block
        // header and STREAMINFO for FLAC (42), descriptor and header for Monkey's Audio (76), the
        // ID3v2 header for MP3 (10).
        for (qint64 cut = 0; cut < limit; ++cut) {
            ASSERT_TRUE(writeFile(path, f.bytes.left(cut)));
            if (name == "flac") {
                TFLAC flac;
                flac.ReadFromFile(path);
                EXPECT_FALSE(flac.IsValid()) << cut;
                flac.SetField(TFLAC::Title, "x");
                EXPECT_FALSE(flac.SaveToFile(path)) << cut;
            } else if (name == "ape") {
                TMonkey monkey;
                // ReadFromFile alone may succeed on a cut file; it must not also be valid.
                EXPECT_FALSE(monkey.ReadFromFile(path) && monkey.IsValid()) << cut;
            } else {
                TID3v2 tag;
                tag.ReadFromFile(path);
                EXPECT_EQ(tag.Size, 0) << cut;
                EXPECT_EQ(tag.Title, "") << cut;
            }
        }
        if (name == "mp3") {
            // A tag cut short is larger than the file: no tag size, no fields.
            TID3v2 whole;
            ASSERT_TRUE(writeFile(path, f.bytes));
            ASSERT_TRUE(whole.ReadFromFile(path));
            ASSERT_GT(whole.Size, 100);
            // The size has to come from the whole file first; the tag then claims one byte more
            // than the file holds.
            ASSERT_TRUE(writeFile(path, f.bytes.left(whole.Size - 1)));
            TID3v2 cut;
            EXPECT_TRUE(cut.ReadFromFile(path));
            EXPECT_EQ(cut.Size, 0);
            EXPECT_EQ(cut.Title, "");
        }
    }
}

TEST(CorruptFiles, RandomBytesInHeadersAndTails)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("noise");
    // A fixed seed, so a failing round comes up again on the next run with the same files.
    std::mt19937 random(20261213);
    for (const Fixture &f : fixtureFiles(dir)) {
        SCOPED_TRACE(f.name);
        for (int round = 0; round < 400; ++round) {
            QByteArray bytes = f.bytes;
            const int changes = 1 + int(random() % 8);
            for (int i = 0; i < changes; ++i) {
                // Mostly the tags and headers at either end.
                const qsizetype span = std::min<qsizetype>(bytes.size(), 600);
                // Gives 0 to span - 1, and half the time that is counted from the end, so 0
                // becomes the last byte. A span of 0 would break the modulo, so no fixture may be
                // empty.
                qsizetype at = qsizetype(random() % span);
                if (random() % 2)
                    at = bytes.size() - 1 - at;
                // About a quarter of the changed bytes become 0xFF, which drives size fields to
                // extremes. The file length stays the same.
                bytes[at] = char(random() % 4 == 0 ? 0xFF : random() & 0xFF);
            }
            ASSERT_TRUE(writeFile(path, bytes));
            readAll(path, bytes.size());
            if (round % 5 == 0)
                saveAll(path);
        }
    }
}
