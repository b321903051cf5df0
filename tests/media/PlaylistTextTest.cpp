/*
 * Checks the text side of playlists without touching a file: bytes are decoded, parsed as M3U or
 * PLS against a base folder, and compared with the expected entries. Two more tests cover the way
 * back, namely how a file name is shortened for storing and which encoding a save picks. The case
 * tables serve as the specification; a new rule for odd input belongs there as another row.
 */
#include "media/PlaylistText.h"

#include "MediaFixtures.h"

#include "platform/CodePage.h"

#include <gtest/gtest.h>

using namespace media::playlist;

namespace {

using fixtures::gbk;

// Both texts are UTF-8. A length of 0 stands for one that is missing or unreadable, while a
// written -1 is kept as -1.
struct Expected
{
    const char *fileName;
    const char *title;
    int length;
};

struct Case
{
    const char *name;
    QByteArray bytes;
    std::vector<Expected> entries;
};

// The size check guards the indexing below. ASSERT_EQ leaves only this helper, so the caller's
// loop still goes on to its next case; c.name tells which one failed.
void expectEntries(const Case &c, const std::vector<Entry> &got)
{
    ASSERT_EQ(got.size(), c.entries.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].fileName, QString::fromUtf8(c.entries[i].fileName)) << c.name << " #" << i;
        EXPECT_EQ(got[i].title, QString::fromUtf8(c.entries[i].title)) << c.name << " #" << i;
        EXPECT_EQ(got[i].length, c.entries[i].length) << c.name << " #" << i;
    }
}

// Base for relative names: "../other/b.flac" resolves to "/home/u/Music/other/b.flac", with the
// ".." folded away.
const QString kFolder = QStringLiteral("/home/u/Music/lists");

} // namespace

TEST(PlaylistText, M3UFromTheWild)
{
    // An #EXTINF line describes the next file name. "#EXTINF:243,Artist - Song" gives that entry
    // length 243 and the title after the comma; without a comma the title is empty, and with no
    // file name after it the line yields no entry. Backslashes become slashes, and names with a
    // drive letter, a leading slash or a URL scheme are not joined to the folder.
    const std::vector<Case> cases = {
        {"extended, CRLF, Windows relative paths",
         "#EXTM3U\r\n#EXTINF:243,Artist - Song\r\nsongs\\a.mp3\r\n\r\n#EXTINF:-1,Radio\r\nhttp://127.0.0.1:8000/live\r\n",
         {{"/home/u/Music/lists/songs/a.mp3", "Artist - Song", 243},
          {"http://127.0.0.1:8000/live", "Radio", -1}}},
        {"plain list without header, LF, comments skipped",
         "# made by hand\na.mp3\n../other/b.flac\n/abs/c.wma\n#EXTVLCOPT:network-caching=1000\n",
         {{"/home/u/Music/lists/a.mp3", "", 0},
          {"/home/u/Music/other/b.flac", "", 0},
          {"/abs/c.wma", "", 0}}},
        {"UTF-8 with byte order mark and Chinese names",
         QByteArray("\xEF\xBB\xBF") + "#EXTM3U\n#EXTINF:200,周杰伦 - 晴天\n周杰伦/晴天.mp3\n",
         {{"/home/u/Music/lists/周杰伦/晴天.mp3", "周杰伦 - 晴天", 200}}},
        {"UTF-8 without mark",
         "#EXTM3U\r\n#EXTINF:61,王菲 - 红豆\r\nD:\\音乐\\红豆.mp3\r\n",
         {{"D:/音乐/红豆.mp3", "王菲 - 红豆", 61}}},
        {"GBK from an old Windows player",
         "#EXTM3U\r\n#EXTINF:180," + gbk("张学友 - 吻别") + "\r\n" + gbk("张学友\\吻别.mp3") + "\r\n",
         {{"/home/u/Music/lists/张学友/吻别.mp3", "张学友 - 吻别", 180}}},
        {"EXTINF without comma, and one at the very end",
         "#EXTM3U\n#EXTINF:99\nx.mp3\n#EXTINF:5,lost\n",
         {{"/home/u/Music/lists/x.mp3", "", 99}}},
        {"EXTINF length that is no number, CR line ends",
         "#EXTM3U\r#EXTINF:abc,Title\rx.mp3\r",
         {{"/home/u/Music/lists/x.mp3", "Title", 0}}},
        {"only comments", "#EXTM3U\n# nothing\n", {}},
    };
    for (const Case &c : cases)
        expectEntries(c, parseM3U(decodeText(c.bytes), kFolder));
}

TEST(PlaylistText, PlsFromTheWild)
{
    // NumberOfEntries alone decides how many entries come back. With 2 announced and only File1
    // written, the second entry is empty; without the key the list is empty even though File1
    // exists. Section and key names match in any case, and blanks around keys and values are
    // dropped.
    const std::vector<Case> cases = {
        {"Winamp, CRLF",
         "[playlist]\r\nFile1=C:\\Music\\a.mp3\r\nTitle1=A\r\nLength1=100\r\nFile2=b.mp3\r\nTitle2=B\r\nLength2=-1\r\nNumberOfEntries=2\r\nVersion=2\r\n",
         {{"C:/Music/a.mp3", "A", 100}, {"/home/u/Music/lists/b.mp3", "B", -1}}},
        {"section and keys in other case, blanks around",
         "[Playlist]\nnumberofentries = 1\n file1 = sub/x.ogg \nTITLE1=X\n",
         {{"/home/u/Music/lists/sub/x.ogg", "X", 0}}},
        {"more entries announced than written",
         "[playlist]\nNumberOfEntries=2\nFile1=/abs/a.mp3\n",
         {{"/abs/a.mp3", "", 0}, {"", "", 0}}},
        {"GBK titles",
         "[playlist]\r\nFile1=" + gbk("歌\\曲.mp3") + "\r\nTitle1=" + gbk("曲名") + "\r\nNumberOfEntries=1\r\n",
         {{"/home/u/Music/lists/歌/曲.mp3", "曲名", 0}}},
        {"UTF-8, keys of other sections ignored",
         "[other]\nFile1=no.mp3\n[playlist]\nFile1=网络/歌.mp3\nNumberOfEntries=1\n",
         {{"/home/u/Music/lists/网络/歌.mp3", "", 0}}},
        {"no count", "[playlist]\nFile1=a.mp3\n", {}},
    };
    for (const Case &c : cases)
        expectEntries(c, parsePls(decodeText(c.bytes), kFolder));
}

TEST(PlaylistText, StoredNamesLoseOnlyThePlaylistsOwnFolder)
{
    // Only a file directly in the folder is shortened. One in a subfolder keeps its full path, and
    // so does one in "listsX", which merely begins with the same letters.
    const struct
    {
        const char *fileName;
        const char *stored;
    } names[] = {
        {"/home/u/Music/lists/a.mp3", "a.mp3"},
        {"/home/u/Music/lists/sub/b.mp3", "/home/u/Music/lists/sub/b.mp3"},
        {"/elsewhere/c.mp3", "/elsewhere/c.mp3"},
        {"/home/u/Music/listsX/d.mp3", "/home/u/Music/listsX/d.mp3"},
        {"/home/u/Music/Lists/e.mp3", "/home/u/Music/Lists/e.mp3"}, // names compare as the file system does
        {"http://host/lists/f.mp3", "http://host/lists/f.mp3"},
    };
    for (const auto &n : names) {
        const QString stored = storedEntryName(kFolder, QString::fromUtf8(n.fileName));
        EXPECT_EQ(stored, QString::fromUtf8(n.stored)) << n.fileName;
        // resolveEntryName must undo storedEntryName for each row, or a saved list would point to
        // other files when read again.
        EXPECT_EQ(resolveEntryName(kFolder, stored), QString::fromUtf8(n.fileName)) << n.fileName;
    }
}

TEST(PlaylistText, SavedEncodingFollowsTheFileAndTheText)
{
    // The Chinese title has a GBK form and the Korean one has none, so the pair separates the
    // choice made by the text from the choice made by the file.
    const std::vector<Entry> chinese{{"/a.mp3", QStringLiteral("吻别"), 0}};
    const std::vector<Entry> korean{{"/a.mp3", QStringLiteral("노래"), 0}};
    const QByteArray ansiFile = "[playlist]\r\nTitle1=" + gbk("吻别") + "\r\n";
    const QByteArray utf8File = "[playlist]\r\nTitle1=" + QStringLiteral("吻别").toUtf8() + "\r\n";
    // With no bytes, or with only ASCII as in the bare section header, the file gives no hint and
    // the text decides.
    EXPECT_FALSE(savesInUtf8("", chinese));
    EXPECT_TRUE(savesInUtf8("", korean));
    EXPECT_TRUE(savesInUtf8("[playlist]\r\n", korean));
    EXPECT_FALSE(savesInUtf8(ansiFile, korean)); // an ANSI list stays ANSI
    EXPECT_TRUE(savesInUtf8(utf8File, chinese)); // a UTF-8 list stays UTF-8
    // A byte order mark settles it even when the rest is ASCII and the text would fit the ANSI
    // code page.
    EXPECT_TRUE(savesInUtf8("\xEF\xBB\xBF[playlist]\r\n", chinese));
    // The same title in two encodings must decode to equal text, so decodeText has to tell UTF-8
    // from GBK by the bytes alone.
    EXPECT_EQ(decodeText(utf8File), decodeText(ansiFile));
}
