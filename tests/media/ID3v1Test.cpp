/*
 * Tests the ID3v1 reader and writer on tags built byte by byte, on tags written by mutagen and on
 * files that have none. The tag is the last 128 bytes of a file, so the tests put plain bytes in
 * front and check that these survive saving and removing. Other tests cover the genre table and
 * texts in the ANSI code page, where a 30-byte field can end inside a character.
 */
#include "media/ID3v1.h"

#include "MediaFixtures.h"
#include "platform/CodePage.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace media;
using namespace fixtures;

namespace {

// Builds one tag with the title at offset 3 and the comment at 97. Texts may have at most 30
// bytes, or they run into the next field. Bytes 125 and 126 are the last two of the comment field
// and are set after it, so they win over a comment of full length.
QByteArray record(const QByteArray &title, const QByteArray &comment30, char b125, char b126,
                  char genre)
{
    QByteArray r(128, '\0');
    r.replace(0, 3, "TAG");
    r.replace(3, title.size(), title);
    r.replace(97, comment30.size(), comment30);
    r[125] = b125;
    r[126] = b126;
    r[127] = genre;
    return r;
}

} // namespace

TEST(ID3v1, VersionAndTrackComeFromBytes125And126)
{
    // A zero or a blank in byte 125 followed by a byte other than zero means version 2 with a
    // track, so 'x' gives track 120. Otherwise the tag is version 1 and the two bytes belong to
    // the comment: 'y' and 'z' extend the 28 characters to 30, while two zeros add nothing.
    struct Case {
        char b125, b126;
        int version, track;
        const char *comment;
    } cases[] = {
        {'\0', '\7', 2, 7, "twenty-eight characters abcd"},
        {' ', 'x', 2, 'x', "twenty-eight characters abcd"},
        {'\0', '\0', 1, 0, "twenty-eight characters abcd"},
        {'y', 'z', 1, 0, "twenty-eight characters abcdyz"},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("a.mp3");
    for (const Case &c : cases) {
        ASSERT_TRUE(writeFile(path, QByteArray(300, 'a') + record("Song", "twenty-eight characters abcd", c.b125, c.b126, 17)));
        TID3v1 tag;
        ASSERT_TRUE(tag.ReadFromFile(path));
        EXPECT_TRUE(tag.Exists);
        EXPECT_EQ(tag.VersionID, c.version) << c.b125;
        EXPECT_EQ(tag.Track, c.track);
        EXPECT_EQ(tag.Comment, QString::fromLatin1(c.comment));
        EXPECT_EQ(tag.Title, "Song");
        EXPECT_EQ(tag.GenreID, 17);
        EXPECT_EQ(tag.Genre, "Rock");
    }
}

TEST(ID3v1, ShortMissingAndUntaggedFiles)
{
    QTemporaryDir dir;
    // One object serves all the files. The return value tells whether the file could be read, and
    // Exists whether a tag was found, so a caller needs both.
    TID3v1 tag;
    EXPECT_FALSE(tag.ReadFromFile(dir.filePath("missing.mp3")));
    // Begins with the right three letters but has 9 bytes, too few for a tag of 128.
    ASSERT_TRUE(writeFile(dir.filePath("short.mp3"), "TAG short"));
    EXPECT_TRUE(tag.ReadFromFile(dir.filePath("short.mp3")));
    EXPECT_FALSE(tag.Exists);
    ASSERT_TRUE(writeFile(dir.filePath("plain.mp3"), QByteArray(500, 'x')));
    EXPECT_TRUE(tag.ReadFromFile(dir.filePath("plain.mp3")));
    EXPECT_FALSE(tag.Exists);
    // 255 is the genre of an object without a tag; 0 would not do, as it is a real genre, "Blues".
    EXPECT_EQ(tag.GenreID, 255);
    // Removing a tag that is not there counts as success and must not cut 128 bytes off the end.
    EXPECT_TRUE(tag.RemoveFromFile(dir.filePath("plain.mp3")));
    EXPECT_EQ(readFile(dir.filePath("plain.mp3")), QByteArray(500, 'x'));
}

TEST(ID3v1, GenreVocabulary)
{
    // The search ignores case. An unknown name gives 148, one past the last genre, 147, and that
    // number in turn has an empty name.
    EXPECT_EQ(TID3v1::FindGenreId("rock"), 17);
    EXPECT_EQ(TID3v1::FindGenreId("SYNTHPOP"), 147);
    EXPECT_EQ(TID3v1::FindGenreId("No Such Genre"), 148);
    TID3v1 tag;
    tag.SetGenreID(148);
    EXPECT_EQ(tag.GetGenre(), "");
    // Names are compared letter for letter, spellings such as "Psychadelic" and "Bebob" included,
    // so tidying the table would break this test.
    const std::pair<int, const char *> names[] = {
        {14, "R&B"}, {29, "Jazz+Funk"}, {40, "AlternRock"}, {62, "Pop/Funk"},
        {67, "Psychadelic"}, {78, "Rock & Roll"}, {81, "Folk-Rock"}, {85, "Bebob"},
        {92, "Progessive Rock"}, {123, "A capella"}, {127, "Drum & Bass"},
        {128, "Club-House"}, {132, "BritPop"}, {144, "Trash Metal"}, {146, "JPop"},
        {147, "Synthpop"}, {0, "Blues"}, {79, "Hard Rock"}};
    for (const auto &[id, name] : names)
        EXPECT_EQ(TID3v1::GenreName(id), QString::fromLatin1(name)) << id;
}

TEST(ID3v1, AgreesWithMutagenBothWays)
{
    if (!haveMutagen())
        GTEST_SKIP() << "python3-mutagen missing";
    QTemporaryDir dir;
    // mutagen writes, we read.
    const QString theirs = dir.filePath("theirs.mp3");
    ASSERT_TRUE(writeFile(theirs, QByteArray(1000, '\x55')));
    mutagen("id3v1-write", theirs,
            {{"title", "Mutagen Title"}, {"artist", "Some Artist"}, {"album", "An Album"},
             {"year", "1987"}, {"track", "9"}, {"comment", "a comment"}, {"genre", "Jazz"}});
    // mutagen reports the ID3v1 fields under ID3v2 frame names, for instance TPE1 for the artist,
    // and the track as text, which is why the number is converted below.
    const QJsonObject expected = mutagen("id3v1-read", theirs);
    ASSERT_FALSE(expected.isEmpty());
    TID3v1 tag;
    ASSERT_TRUE(tag.ReadFromFile(theirs));
    EXPECT_EQ(tag.Title, expected["TIT2"].toString());
    EXPECT_EQ(tag.Artist, expected["TPE1"].toString());
    EXPECT_EQ(tag.Album, expected["TALB"].toString());
    EXPECT_EQ(tag.Year, expected["TDRC"].toString());
    EXPECT_EQ(QString::number(tag.Track), expected["TRCK"].toString());
    EXPECT_EQ(tag.Comment, expected["COMM"].toString());
    EXPECT_EQ(tag.Genre, expected["TCON"].toString());

    // We write, mutagen reads.
    const QString ours = dir.filePath("ours.mp3");
    ASSERT_TRUE(writeFile(ours, QByteArray(1000, '\x55')));
    TID3v1 out;
    // The blanks at the end must not come back from the file.
    out.SetTitle("Our Title   ");
    out.SetArtist("Our Artist");
    out.SetAlbum("Our Album");
    out.SetYear("2001");
    out.Comment = "ours";
    out.Track = 12;
    // The name is looked up in lower case and stored as a number, so mutagen shows its own
    // spelling, "Techno".
    out.SetGenreID(TID3v1::FindGenreId("techno"));
    ASSERT_TRUE(out.SaveToFile(ours));
    const QJsonObject got = mutagen("id3v1-read", ours);
    EXPECT_EQ(got["TIT2"].toString(), "Our Title");
    EXPECT_EQ(got["TPE1"].toString(), "Our Artist");
    EXPECT_EQ(got["TALB"].toString(), "Our Album");
    EXPECT_EQ(got["TDRC"].toString(), "2001");
    EXPECT_EQ(got["TRCK"].toString(), "12");
    EXPECT_EQ(got["COMM"].toString(), "ours");
    EXPECT_EQ(got["TCON"].toString(), "Techno");
}

TEST(ID3v1, SavingTwiceLeavesOneTagAndRemovingRestoresTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.mp3");
    const QByteArray audio = pattern(4000, 1);
    ASSERT_TRUE(writeFile(path, audio));
    TID3v1 tag;
    tag.SetTitle("First");
    ASSERT_TRUE(tag.SaveToFile(path));
    tag.SetTitle("Second");
    ASSERT_TRUE(tag.SaveToFile(path));
    const QByteArray saved = readFile(path);
    // The second save replaces the first tag: 4000 + 128 is 4128 bytes, where a tag added each
    // time would give 4256.
    ASSERT_EQ(saved.size(), audio.size() + 128);
    EXPECT_TRUE(saved.startsWith(audio));
    TID3v1 back;
    ASSERT_TRUE(back.ReadFromFile(path));
    EXPECT_EQ(back.Title, "Second");
    // No track was set, so the tag reads back as version 1.
    EXPECT_EQ(back.VersionID, 1);
    ASSERT_TRUE(back.RemoveFromFile(path));
    EXPECT_EQ(readFile(path), audio);
}

TEST(ID3v1, AnsiTextsAreCutOnCharacterBoundaries)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.mp3");
    ASSERT_TRUE(writeFile(path, QByteArray(200, '\0')));
    // 16 Chinese characters are 32 GBK bytes; 15 whole ones fit in 30.
    const QString title = QString::fromUtf8("一二三四五六七八九十百千万亿兆京");
    TID3v1 tag;
    // Cutting by characters would keep all 16, and cutting plain bytes could split one. The limit
    // is 30 bytes in whole characters, so the title comes back with 15.
    tag.SetTitle(title);
    tag.SetArtist(QString::fromUtf8("周杰伦"));
    ASSERT_TRUE(tag.SaveToFile(path));
    TID3v1 back;
    ASSERT_TRUE(back.ReadFromFile(path));
    EXPECT_EQ(back.Title, title.left(15));
    EXPECT_EQ(back.Artist, QString::fromUtf8("周杰伦"));
    // The title starts 3 bytes into the tag, after the 200 bytes of the file. These four bytes are
    // its first two characters.
    EXPECT_EQ(readFile(path).mid(200 + 3, 4), QByteArray("\xd2\xbb\xb6\xfe")); // GBK bytes
}

// Another writer may cut a field in the middle of a double-byte character:
// the cut character goes, the rest is still GBK text, not Latin-1.
TEST(ID3v1, AFieldCutInsideADoubleByteCharacterKeepsTheRest)
{
    const QString chinese = QString::fromUtf8("一二三四五六七八九十百千万亿兆");
    const QByteArray gbk = platform::toAnsi(chinese); // 15 characters, 30 bytes
    ASSERT_EQ(gbk.size(), 30);
    // The last byte looks like the first half of a double-byte character. But the earlier \xE9 is
    // followed by a blank, which cannot be the second half of a GBK character, so the text is not
    // GBK even without its last byte.
    const QByteArray latin1 = "Caf\xE9 au lait tres bon a vous \xE9";
    ASSERT_EQ(latin1.size(), 30);
    const struct {
        QByteArray field; // 30 bytes, no zero byte
        QString text;
    } cases[] = {
        {"a" + gbk.left(29), "a" + chinese.left(14)},
        {gbk, chinese},
        // Latin-1 bytes that only look cut stay Latin-1.
        {latin1, QString::fromLatin1(latin1)},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("a.mp3");
    for (const auto &c : cases) {
        QByteArray tag = record(c.field, "", '\0', '\0', 0);
        // The same bytes go into a second field, so the rule is checked for the artist as well as
        // the title. Both lengths are 30, which keeps the tag at 128 bytes.
        tag.replace(33, 30, c.field); // the artist too
        ASSERT_TRUE(writeFile(path, QByteArray(300, 'a') + tag));
        TID3v1 read;
        ASSERT_TRUE(read.ReadFromFile(path));
        EXPECT_EQ(read.Title, c.text);
        EXPECT_EQ(read.Artist, c.text);
    }
}
