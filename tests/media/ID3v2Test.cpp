/*
 * Checks reading and saving of ID3v2 tags through TID3v2, with mutagen as the second opinion on
 * what a file holds. The fixture tests start from a freshly encoded MP3 without a tag, put a tag
 * in front of it, read or edit it through TID3v2, and then compare fields, frames and the audio
 * bytes behind the tag. The tests further down need no outside program: small helpers build
 * ID3v2.2 and later tags byte by byte, so that exact sizes and layouts can be checked.
 */
#include "media/ID3v2.h"

#include "MediaFixtures.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace media;
using namespace fixtures;

namespace {

// The encoding is the ID3v2 text encoding byte: 0 is ISO-8859-1, 1 is UTF-16 with a byte-order
// mark, 2 is UTF-16BE and 3 is UTF-8. The last two belong to ID3v2.4.
QJsonObject textFrame(const char *id, const QString &text, int encoding)
{
    return {{"id", id}, {"text", text}, {"encoding", encoding}};
}

// A tag of many frames, among them some this system never edits.
QJsonArray richFrames(int version, int encoding, const QString &title)
{
    // The iTunNORM comment stands in front of the plain one on purpose of order: a reader that
    // takes the first COMM frame it meets would return " 0000 0001" instead of "A comment". The
    // date frame depends on the version, because ID3v2.4 replaced TYER with TDRC.
    return {
        textFrame("TIT2", title, encoding),
        textFrame("TPE1", QString::fromUtf8("Artist ä"), encoding),
        textFrame("TALB", "The Album", encoding),
        textFrame("TRCK", "3/12", encoding),
        textFrame(version == 4 ? "TDRC" : "TYER", version == 4 ? "2004-05-06" : "2004", encoding),
        textFrame("TCON", "(17)", encoding),
        QJsonObject{{"id", "COMM"}, {"desc", "iTunNORM"}, {"text", " 0000 0001"}, {"encoding", encoding}},
        QJsonObject{{"id", "COMM"}, {"desc", ""}, {"text", "A comment"}, {"encoding", encoding}},
        textFrame("TCOM", "Composer", encoding),
        textFrame("TENC", "Encoder", encoding),
        textFrame("TCOP", "2004 Label", encoding),
        textFrame("TLAN", "eng", encoding),
        QJsonObject{{"id", "WXXX"}, {"desc", ""}, {"url", "http://example.org/a"}, {"encoding", 0}},
        QJsonObject{{"id", "APIC"}, {"hex", QString::fromLatin1(pattern(3000, 7).toHex())}},
        QJsonObject{{"id", "USLT"}, {"text", "[00:01]la la la"}, {"encoding", encoding}},
        QJsonObject{{"id", "TXXX"}, {"desc", "REPLAYGAIN_TRACK_GAIN"}, {"text", "-6.5 dB"}, {"encoding", encoding}},
    };
}

// Each test gets its own temporary folder with one untagged MP3 in it. The tests write tags in
// front of that file and use the kept copy of its bytes to prove that the audio did not change.
class ID3v2Files : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so the tests can rely on both
        // programs and on the encoded file.
        if (!haveFfmpeg() || !haveMutagen())
            GTEST_SKIP() << "ffmpeg or python3-mutagen missing";
        path = dir.filePath("song.mp3");
        // The option -id3v2_version 0 stops ffmpeg from writing its own ID3v2 tag. Without it the
        // bytes kept in audio would begin with a tag, and every later size comparison would be
        // off.
        ASSERT_TRUE(encodeTone(path, 1, 44100, 2,
                               {"-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "0"}));
        audio = readFile(path);
    }

    // The bytes behind the ID3v2 tag.
    QByteArray audioOf(const QString &file)
    {
        // Size counts the 10-byte header too, so cutting that many bytes leaves the audio alone.
        // For a file without a tag it is 0 and the whole file is returned.
        TID3v2 tag;
        tag.ReadFromFile(file);
        return readFile(file).mid(tag.Size);
    }

    QTemporaryDir dir;
    QString path;
    QByteArray audio;
};

} // namespace

TEST_F(ID3v2Files, ReadsEveryFieldAsMutagenDoes)
{
    // The last title takes 151 bytes with its encoding byte. Sync-safe, that is 01 17 in the two
    // low bytes (1 * 128 + 23); read as a plain number the same bytes would give 279 and the
    // reader would run past the frame.
    struct Case {
        int version;
        int encoding;
        QString title;
    } cases[] = {
        {3, 0, "Plain title"},
        {3, 1, QString::fromUtf8("标题 UTF-16")},
        {4, 3, QString::fromUtf8("标题 UTF-8")},
        {4, 2, QString::fromUtf8("标题 UTF-16BE")},
        // Longer than 127 bytes: the ID3v2.4 frame size is sync-safe.
        {4, 0, QString(150, u'x')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "v2." << c.version << " encoding " << c.encoding);
        // Puts the untagged audio back, so that no frame of the previous case survives into this
        // one.
        ASSERT_TRUE(writeFile(path, audio));
        mutagen("id3-write", path, {{"version", c.version}, {"frames", richFrames(c.version, c.encoding, c.title)}});
        const QJsonObject m = mutagen("id3-read", path).value("frames").toObject();
        ASSERT_FALSE(m.isEmpty());

        TID3v2 tag;
        ASSERT_TRUE(tag.ReadFromFile(path));
        EXPECT_TRUE(tag.Exists);
        EXPECT_EQ(tag.VersionID, c.version);
        EXPECT_EQ(tag.Title, m["TIT2"].toString());
        EXPECT_EQ(tag.Title, c.title);
        EXPECT_EQ(tag.Artist, m["TPE1"].toString());
        EXPECT_EQ(tag.Album, m["TALB"].toString());
        EXPECT_EQ(tag.Track, 3);
        // The helper reports the year under TDRC for both versions, although the ID3v2.3 file was
        // given a TYER frame. Only the year is kept here: "2004-05-06" becomes "2004".
        EXPECT_EQ(tag.Year, m["TDRC"].toString().left(4));
        EXPECT_EQ(tag.Genre, m["TCON"].toString());
        // The frame holds the reference "(17)", which has to come out as the name in the ID3v1
        // genre list.
        EXPECT_EQ(tag.Genre, "Rock");
        EXPECT_EQ(tag.Comment, m["COMM::eng"].toString());
        EXPECT_EQ(tag.Composer, m["TCOM"].toString());
        EXPECT_EQ(tag.Encoder, m["TENC"].toString());
        EXPECT_EQ(tag.Copyright, m["TCOP"].toString());
        EXPECT_EQ(tag.Language, m["TLAN"].toString());
        EXPECT_EQ(tag.Link, m["WXXX:"].toString());
        // The tag size must span everything in front of the audio: header, frames and any padding.
        EXPECT_EQ(tag.Size, readFile(path).size() - audio.size());
    }
}

TEST_F(ID3v2Files, SavingEditsOnlyTheChangedFieldsAndKeepsEveryOtherFrame)
{
    for (int version : {3, 4}) {
        SCOPED_TRACE(testing::Message() << "v2." << version);
        ASSERT_TRUE(writeFile(path, audio));
        mutagen("id3-write", path, {{"version", version}, {"frames", richFrames(version, 1, "Old title")}});
        const QJsonObject before = mutagen("id3-read", path).value("frames").toObject();

        TID3v2 tag;
        ASSERT_TRUE(tag.ReadFromFile(path));
        // The three edits cover the different paths: a changed text through the setter, a changed
        // text by direct assignment, and a cleared field, which must remove its frame.
        tag.SetTitle(QString::fromUtf8("새 제목")); // no GBK form: must not be lost
        tag.Comment = "New comment";
        tag.Composer.clear();
        ASSERT_TRUE(tag.SaveToFile(path));

        const QJsonObject all = mutagen("id3-read", path);
        // The version is an array whose second element is the major number, 3 or 4. Saving must
        // not convert the tag from one to the other.
        EXPECT_EQ(all["version"].toArray().at(1).toInt(), version);
        const QJsonObject after = all["frames"].toObject();
        EXPECT_EQ(after["TIT2"].toString(), QString::fromUtf8("새 제목"));
        EXPECT_EQ(after["COMM::eng"].toString(), "New comment");
        EXPECT_FALSE(after.contains("TCOM"));
        for (auto it = before.begin(); it != before.end(); ++it) {
            if (it.key() == "TIT2" || it.key() == "COMM::eng" || it.key() == "TCOM")
                continue;
            EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
        }
        // The loop above finds lost or altered frames; this count also finds added or doubled
        // ones. The single missing frame is the cleared TCOM.
        EXPECT_EQ(after.size(), before.size() - 1);
        EXPECT_EQ(audioOf(path), audio);

        TID3v2 back;
        ASSERT_TRUE(back.ReadFromFile(path));
        EXPECT_EQ(back.Title, QString::fromUtf8("새 제목"));
        EXPECT_EQ(back.Track, 3);
        EXPECT_EQ(back.Composer, "");
    }
}

// Text outside ASCII in the encoding other programs read: UTF-16 with a
// byte-order mark in ID3v2.3, UTF-8 in ID3v2.4; ASCII stays ISO-8859-1.
// Each reads back the same in mutagen and here, comments too.
TEST_F(ID3v2Files, WritesTextInAStandardEncoding)
{
    struct Case
    {
        int version;
        QString text;
        int encoding;
    } cases[] = {
        {3, "Plain text", 0}, {3, QString::fromUtf8("Café Müller"), 1}, {3, QString::fromUtf8("月亮代表我的心"), 1},
        {4, "Plain text", 0}, {4, QString::fromUtf8("Café Müller"), 3}, {4, QString::fromUtf8("月亮代表我的心 🎵"), 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "v2." << c.version << " " << c.text.toStdString());
        ASSERT_TRUE(writeFile(path, audio));
        mutagen("id3-write", path, {{"version", c.version}, {"frames", richFrames(c.version, 3, "Old title")}});
        TID3v2 tag;
        ASSERT_TRUE(tag.ReadFromFile(path));
        tag.SetTitle(c.text);
        tag.Comment = c.text;
        ASSERT_TRUE(tag.SaveToFile(path));

        const QByteArray file = readFile(path);
        const qsizetype title = file.indexOf("TIT2");
        // The tag header comes first, so a frame id can't be at 0; a result of -1 means that the
        // frame is missing.
        ASSERT_GT(title, 0);
        // A frame header takes 10 bytes: 4 for the id, 4 for the size and 2 for the flags. The
        // encoding byte follows at offset 10 and the text at 11.
        EXPECT_EQ(int(file[title + 10]), c.encoding);
        if (c.encoding == 1) {
            EXPECT_EQ(file.mid(title + 11, 2), QByteArray("\xFF\xFE"));
        }
        const QJsonObject all = mutagen("id3-read", path);
        EXPECT_EQ(all["version"].toArray().at(1).toInt(), c.version);
        const QJsonObject m = all["frames"].toObject();
        EXPECT_EQ(m["TIT2"].toString(), c.text);
        EXPECT_EQ(m["COMM::eng"].toString(), c.text);
        EXPECT_EQ(m["TPE1"].toString(), QString::fromUtf8("Artist ä"));
        TID3v2 back;
        ASSERT_TRUE(back.ReadFromFile(path));
        EXPECT_EQ(back.Title, c.text);
        EXPECT_EQ(back.Comment, c.text);
        EXPECT_EQ(audioOf(path), audio);
    }
}

TEST_F(ID3v2Files, FreshObjectReplacesItsFieldsAndKeepsTheRest)
{
    mutagen("id3-write", path, {{"version", 3}, {"frames", richFrames(3, 0, "Old title")}});
    const QJsonObject before = mutagen("id3-read", path).value("frames").toObject();
    TID3v2 tag; // as the format handler saves: nothing read first
    // The spaces around the text must be gone in the saved frame, which is checked as "T" below.
    tag.SetTitle("  T  ");
    tag.SetArtist("A");
    tag.SetAlbum("B");
    tag.SetGenre("Jazz");
    tag.SetYear("1999");
    ASSERT_TRUE(tag.SaveToFile(path));
    const QJsonObject after = mutagen("id3-read", path).value("frames").toObject();
    EXPECT_EQ(after["TIT2"].toString(), "T");
    EXPECT_EQ(after["TPE1"].toString(), "A");
    EXPECT_EQ(after["TALB"].toString(), "B");
    EXPECT_EQ(after["TCON"].toString(), "Jazz");
    EXPECT_EQ(after["TDRC"].toString(), "1999");
    // The new object has an empty comment and composer and a track of 0, yet these frames must
    // stay. An empty field removes a frame only if it was filled when the tag was read, as the
    // tests that clear fields show.
    for (const char *kept : {"TRCK", "COMM::eng", "COMM:iTunNORM:eng", "APIC:", "USLT::eng",
                             "TXXX:REPLAYGAIN_TRACK_GAIN", "TCOM", "WXXX:"})
        EXPECT_EQ(after.value(kept), before.value(kept)) << kept;
    EXPECT_EQ(audioOf(path), audio);
}

TEST_F(ID3v2Files, NewTagHasTheClassicLayout)
{
    TID3v2 tag;
    tag.SetTitle("Title");
    tag.SetArtist("Artist");
    tag.SetAlbum(QString(200, u'a'));
    tag.SetYear("2010");
    tag.SetGenre("Pop");
    ASSERT_TRUE(tag.SaveToFile(path));
    const QByteArray file = readFile(path);
    ASSERT_TRUE(file.startsWith(QByteArray("ID3\3\0\0", 6)));
    // Each frame is 10 header bytes, 1 encoding byte and the text, so the sum is 16 + 17 + 211 +
    // 15 + 14 = 273. The tag size field leaves out the 10 bytes of the tag header.
    const int frames = (5 + 11) + (6 + 11) + (200 + 11) + (4 + 11) + (3 + 11);
    for (int i = 6; i < 10; ++i)
        EXPECT_LT(static_cast<unsigned char>(file[i]), 128);
    // Seven bits count in each byte: 273 is stored as 00 00 02 11, that is 2 * 128 + 17. The check
    // above also keeps a negative char from spoiling the shifts.
    const int size = (file[6] << 21) | (file[7] << 14) | (file[8] << 7) | file[9];
    EXPECT_EQ(size, frames);
    // The length is given because the literal contains zero bytes, at the first of which a plain
    // conversion would stop. The frame size 6 is the encoding byte and five letters.
    EXPECT_EQ(file.mid(10, 16), QByteArray("TIT2\0\0\0\6\0\0\0Title", 16));
    // The audio follows the last frame directly, so a new tag carries no padding.
    EXPECT_EQ(file.mid(10 + frames), audio);

    const QJsonObject m = mutagen("id3-read", path).value("frames").toObject();
    EXPECT_EQ(m["TIT2"].toString(), "Title");
    EXPECT_EQ(m["TALB"].toString(), QString(200, u'a'));
    EXPECT_EQ(m["TCON"].toString(), "Pop");
}

TEST_F(ID3v2Files, FailedSaveLeavesTheFileUntouched)
{
    mutagen("id3-write", path, {{"version", 4}, {"frames", richFrames(4, 3, "Old")}});
    const QByteArray original = readFile(path);
    const QStringList entries = folderEntries(dir.path());
    TID3v2 tag;
    ASSERT_TRUE(tag.ReadFromFile(path));
    tag.SetTitle("New");
    {
        // The limit is half the present file, so the rewritten file can't fit. The inner block
        // ends the limit before the checks below.
        FileSizeLimit limit(original.size() / 2);
        EXPECT_FALSE(tag.SaveToFile(path));
    }
    EXPECT_EQ(readFile(path), original);
    // Compares the folder listing too, so a temporary file left behind by the failed save would be
    // noticed.
    EXPECT_EQ(folderEntries(dir.path()), entries);
    EXPECT_FALSE(tag.SaveToFile(dir.filePath("missing.mp3")));
}

namespace {

// Builds an ID3v2.3 frame: a four-letter id, the size as a plain big-endian number, two zero flag
// bytes and the data. The size counts the data only: 301 bytes give 00 00 01 2D.
QByteArray frame23(const char *id, const QByteArray &data)
{
    const int n = int(data.size());
    return QByteArray(id) + char(n >> 24) + char(n >> 16) + char(n >> 8) + char(n) + QByteArray(2, '\0') + data;
}

// ID3v2.2 frames have a three-letter id, a three-byte size and no flags, so the header is 6 bytes
// instead of 10.
QByteArray frame22(const char *id, const QByteArray &data)
{
    const int n = int(data.size());
    return QByteArray(id) + char(n >> 16) + char(n >> 8) + char(n) + data;
}

// Puts a zero byte behind each 0xFF, so that no byte pair in the tag looks like an MPEG frame
// sync: FF FE becomes FF 00 FE.
QByteArray unsynchronised(const QByteArray &in)
{
    QByteArray out;
    for (char c : in) {
        out += c;
        if (static_cast<unsigned char>(c) == 0xFF)
            out += '\0';
    }
    return out;
}

// Puts the 10-byte tag header in front of the frames. The size is sync-safe, seven bits to a byte,
// and leaves the header out: 311 bytes of frames are stored as 00 00 02 37.
QByteArray tagOf(int version, const QByteArray &frames, int flags = 0)
{
    const int n = int(frames.size());
    QByteArray h("ID3");
    h += char(version);
    h += '\0';
    h += char(flags);
    h += char((n >> 21) & 0x7F);
    h += char((n >> 14) & 0x7F);
    h += char((n >> 7) & 0x7F);
    h += char(n & 0x7F);
    return h + frames;
}

} // namespace

TEST(ID3v2, HandMadeTags)
{
    // Literals such as "\0" "13" are split because "\013" would be a single octal character. The
    // ID3v2.4 case can use frame23, since sizes below 128 look the same plain and sync-safe. In
    // the unsynchronised case the frame size is 3, counted before the extra zero was put in.
    struct Case {
        const char *name;
        QByteArray tag;
        QString title, genre;
        int track;
    } cases[] = {
        // 250 bytes are read: the encoding byte and 249 letters.
        {"frame over 250 bytes", tagOf(3, frame23("TIT2", '\0' + QByteArray(300, 'k'))),
         QString(249, u'k'), "", 0},
        {"genre reference and name", tagOf(3, frame23("TCON", QByteArray("\0(17)Rock", 9))), "", "Rock", 0},
        {"genre reference only", tagOf(3, frame23("TCON", QByteArray("\0(17)", 5))), "", "Rock", 0},
        {"genre number", tagOf(4, frame23("TCON", QByteArray("\0" "13", 3))), "", "Pop", 0},
        {"genre with brackets", tagOf(3, frame23("TCON", QByteArray("\0Drum (UK)", 10))), "", "Drum (UK)", 0},
        {"track of total", tagOf(3, frame23("TRCK", QByteArray("\0" "3/12", 5))), "", "", 3},
        {"ID3v2.2", tagOf(2, frame22("TT2", QByteArray("\0Old", 4)) + frame22("TRK", QByteArray("\0" "7", 2))),
         "Old", "", 7},
        {"title from TIT1", tagOf(3, frame23("TIT1", QByteArray("\0Group", 6))), "Group", "", 0},
        {"stops at a bad frame id", tagOf(3, frame23("TIT2", QByteArray("\0A", 2)) + frame23("tit2", "\0B")
                                                + frame23("TRCK", QByteArray("\0" "5", 2))), "A", "", 0},
        {"unsynchronised tag", tagOf(3, unsynchronised(frame23("TIT2", QByteArray("\0\xFF\xFE", 3))), 0x80),
         QString::fromLatin1("\xFF\xFE"), "", 0},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("a.mp3");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The bytes behind the tag make the file longer than the tag, so Size must come from the
        // header and not from the file length.
        ASSERT_TRUE(writeFile(path, c.tag + QByteArray(100, '\0')));
        TID3v2 tag;
        ASSERT_TRUE(tag.ReadFromFile(path));
        EXPECT_TRUE(tag.Exists);
        EXPECT_EQ(tag.Size, c.tag.size());
        EXPECT_EQ(tag.Title, c.title);
        EXPECT_EQ(tag.Genre, c.genre);
        EXPECT_EQ(tag.Track, c.track);
    }
}

TEST(ID3v2, UntaggedShortAndOversizedFiles)
{
    QTemporaryDir dir;
    TID3v2 tag;
    EXPECT_FALSE(tag.ReadFromFile(dir.filePath("missing.mp3")));
    // Four bytes are less than a tag header, so the read fails, while a long enough file without a
    // tag reads well and only leaves Exists false.
    ASSERT_TRUE(writeFile(dir.filePath("short.mp3"), "ID3\3"));
    EXPECT_FALSE(tag.ReadFromFile(dir.filePath("short.mp3")));
    ASSERT_TRUE(writeFile(dir.filePath("plain.mp3"), QByteArray(100, 'x')));
    EXPECT_TRUE(tag.ReadFromFile(dir.filePath("plain.mp3")));
    EXPECT_FALSE(tag.Exists);
    EXPECT_EQ(tag.Size, 0);
    // A size beyond the file counts as 0.
    ASSERT_TRUE(writeFile(dir.filePath("big.mp3"), QByteArray("ID3\3\0\0\x7F\x7F\x7F\x7F", 10) + QByteArray(100, 'x')));
    // Four bytes of 7F are the largest sync-safe size, 268435455, against a file of 110 bytes. The
    // header itself is still recognised.
    EXPECT_TRUE(tag.ReadFromFile(dir.filePath("big.mp3")));
    EXPECT_TRUE(tag.Exists);
    EXPECT_EQ(tag.Size, 0);
}

TEST(ID3v2, SavingKeepsTheTagVersionAndForeignFrames)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.mp3");
    const QByteArray audio = pattern(500, 4);
    // The picture data starts with an encoding byte, the format PNG, the picture type 3 and an
    // empty description. TID3v2 has to carry all of it over byte for byte.
    const QByteArray picture = frame22("PIC", QByteArray("\0PNG\3\0", 6) + pattern(300, 5));
    ASSERT_TRUE(writeFile(path, tagOf(2, frame22("TT2", QByteArray("\0Old", 4)) + picture
                                             + frame22("TRK", QByteArray("\0" "7", 2)))
                                    + audio));
    TID3v2 tag;
    ASSERT_TRUE(tag.ReadFromFile(path));
    tag.SetTitle("New title");
    tag.SetArtist("Artist");
    ASSERT_TRUE(tag.SaveToFile(path));

    // The changed title stays in its old place, the untouched frames keep their order, and the new
    // artist frame goes to the end. The tag stays ID3v2.2 and gets no padding.
    const QByteArray expected = tagOf(2, frame22("TT2", QByteArray("\0New title", 10)) + picture
                                             + frame22("TRK", QByteArray("\0" "7", 2))
                                             + frame22("TP1", QByteArray("\0" "Artist", 7)));
    EXPECT_EQ(readFile(path), expected + audio);
    TID3v2 back;
    ASSERT_TRUE(back.ReadFromFile(path));
    EXPECT_EQ(back.VersionID, 2);
    EXPECT_EQ(back.Title, "New title");
    EXPECT_EQ(back.Artist, "Artist");
    EXPECT_EQ(back.Track, 7);

    // Cleared fields lose their frames; the picture stays.
    back.Title.clear();
    back.Artist.clear();
    // A track of 0 stands for no track, so the TRK frame that was read goes away like those of the
    // cleared texts.
    back.Track = 0;
    ASSERT_TRUE(back.SaveToFile(path));
    EXPECT_EQ(readFile(path), tagOf(2, picture) + audio);
}
