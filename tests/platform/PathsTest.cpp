/*
 * Checks the path helpers as text rules, mostly through tables of inputs and expected results.
 * Stored paths with backslashes are turned into local ones, joined and compared; names and
 * relative paths from outside are accepted or refused; raw path bytes are made readable; and long
 * names are cut to a byte limit. A refused path comes back as an empty string.
 */
#include "platform/Paths.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace platform;

TEST(Paths, StoredPathsAndJoining)
{
    EXPECT_EQ(fromStoredPath(u"Languages\\English\\Settings.ini"),
              QStringLiteral("Languages/English/Settings.ini"));
    // A stored path of a QString: changed the same way, shared when it
    // holds no "\\".
    const QString stored = QStringLiteral("C:\\mp3\\a.mp3");
    EXPECT_EQ(fromStoredPath(stored), QStringLiteral("C:/mp3/a.mp3"));
    // The conversion works on a copy: the caller's string must keep its backslashes.
    EXPECT_EQ(stored, QStringLiteral("C:\\mp3\\a.mp3"));
    const QString local = QStringLiteral("/home/a.mp3");
    // Compares the addresses, not the texts: equal pointers prove that no copy was made.
    EXPECT_EQ(fromStoredPath(local).constData(), local.constData());
    // One slash ends up between the parts whether neither, one or both bring it, and an empty part
    // adds none.
    EXPECT_EQ(joinPath(u"/a/b", u"c"), QStringLiteral("/a/b/c"));
    EXPECT_EQ(joinPath(u"/a/b/", u"c"), QStringLiteral("/a/b/c"));
    EXPECT_EQ(joinPath(u"/a/b/", u"/c"), QStringLiteral("/a/b/c"));
    EXPECT_EQ(joinPath(u"", u"c"), QStringLiteral("c"));
    EXPECT_EQ(joinPath(u"/a", u""), QStringLiteral("/a"));
}

// Paths compare as the file system names them, whichever way the comparable
// form is made (a path already in it is given back as it is).
TEST(Paths, ComparableFormsAgreeWithTheCleanPath)
{
    // Besides real "." and ".." steps the list has names that merely contain dots, such as
    // ".hidden", "..b", "b.." and "...", which must stay as they are.
    for (const char *path : {"", "/", "/a/b.mp3", "a/b", "/a/b/", "/a//b", "/a/./b", "/a/../b", "./a", "../a", "/a/.",
                             "/a/..", ".", "..", "c:\\mp3\\x.mp3", "/a/.hidden/..b/b..", "/a/b/.../c"}) {
        const QString text = QString::fromUtf8(path);
        EXPECT_EQ(comparablePath(text), QDir::cleanPath(fromStoredPath(text))) << path;
        // The overload for a view is checked on its own, as it must agree with the one for a
        // QString.
        EXPECT_EQ(comparablePath(QStringView(text)), QDir::cleanPath(fromStoredPath(text))) << path;
    }
    EXPECT_TRUE(samePath(u"/a/./b//c.mp3", u"/a/b/c.mp3"));
    EXPECT_FALSE(samePath(u"/a/B.mp3", u"/a/b.mp3"));
}

TEST(Paths, NamesFromOutsideStayInTheirFolder)
{
    // The two dot names are refused as whole names, not as beginnings: "..mp3" is an ordinary file
    // name.
    const struct {
        const char16_t *name;
        bool safe;
    } names[] = {
        {u"song.mp3", true}, {u"歌曲.mp3", true}, {u"..", false}, {u".", false},
        {u"", false}, {u"a/b", false}, {u"a\\b", false}, {u"a\nb", false}, {u"..mp3", true},
    };
    for (const auto &n : names)
        EXPECT_EQ(isSafeFileName(n.name), n.safe) << QString::fromUtf16(n.name).toStdString();

    // Going up is judged by where it leads. "a/../b" returns to /data and gives /data/b, while
    // "a/../../x" goes one step above /data and is refused. Backslashes count as separators here,
    // so "\\etc\\passwd" is absolute. The literal with \x01 is in two pieces because the "b" would
    // otherwise be read as part of the hex escape.
    const struct {
        const char16_t *relative;
        const char *expected;
    } paths[] = {
        {u"Engines\\Baidu.ini", "/data/Engines/Baidu.ini"},
        {u"a/./b", "/data/a/b"},
        {u"a/../b", "/data/b"},
        {u"../etc/passwd", ""},
        {u"a/../../x", ""},
        {u"/etc/passwd", ""},
        {u"\\etc\\passwd", ""},
        {u"c:\\windows", ""},
        {u"a\x01" "b", ""},
        {u"", ""},
    };
    for (const auto &p : paths)
        EXPECT_EQ(resolveInside(u"/data", p.relative), QString::fromUtf8(p.expected))
            << QString::fromUtf16(p.relative).toStdString();
}

TEST(Paths, BytesOfAPathThatDoNotDecodeAreShownAsHex)
{
    // Bytes that do not decode are written one by one: the cut-off character gives two escapes,
    // and the ".mp3" after it stays readable.
    const struct
    {
        QByteArray bytes;
        const char16_t *shown;
    } cases[] = {
        {"plain/song.mp3", u"plain/song.mp3"},
        {"caf\xE9.mp3", u"caf\\xE9.mp3"},     // Latin-1
        {"\xE6\xAD\x8C.mp3", u"歌.mp3"},      // UTF-8 stays as it is
        {"\xE6\xAD.mp3", u"\\xE6\\xAD.mp3"},  // cut short
        {"\xC0\xAF", u"\\xC0\\xAF"},          // an overlong "/"
        {"\xED\xA0\x80", u"\\xED\\xA0\\x80"}, // a surrogate
        {"a\xFF", u"a\\xFF"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(describePathBytes(c.bytes), QString::fromUtf16(c.shown)) << c.bytes.toHex().toStdString();
}

// The limit covers the suffix too. With 255 bytes and ".MP3", 251 are left for the name: 83
// characters of three bytes take 249, and an 84th would not fit. With a limit of 7, "ab" and one
// clef take 6 bytes, and the second clef is dropped whole.
TEST(Paths, NamesAreCutToTheFileSystemsLimitOnCharacterBoundaries)
{
    const QString han = QString(100, QChar(0x6674));            // 100 Chinese characters, 300 bytes
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E"); // one character, four bytes, two code units
    const struct
    {
        const char *what;
        QString name;
        qsizetype limit;
        QString suffix;
        QString expected;
    } cases[] = {
        {"fits", QStringLiteral("River"), 255, QStringLiteral(".MP3"), QStringLiteral("River.MP3")},
        {"exactly the limit", QString(251, u'a'), 255, QStringLiteral(".MP3"),
         QString(251, u'a') + QStringLiteral(".MP3")},
        {"one byte over", QString(252, u'a'), 255, QStringLiteral(".MP3"), QString(251, u'a') + QStringLiteral(".MP3")},
        {"three-byte characters", han, 255, QStringLiteral(".MP3"),
         QString(83, QChar(0x6674)) + QStringLiteral(".MP3")},
        {"a folder name", han, 255, QString(), QString(85, QChar(0x6674))},
        {"no half of a pair", QStringLiteral("ab") + clef + clef, 7, QString(), QStringLiteral("ab") + clef},
        {"no blank at the cut", QStringLiteral("abc def"), 8, QStringLiteral(".MP3"), QStringLiteral("abc.MP3")},
    };
    for (const auto &c : cases) {
        const QString fitted = fitFileName(c.name, c.limit, c.suffix);
        EXPECT_EQ(fitted, c.expected) << c.what;
        // Measured in encoded bytes, since that is what the file system counts; a QString's length
        // counts code units.
        EXPECT_LE(QFile::encodeName(fitted).size(), c.limit) << c.what;
    }
}
