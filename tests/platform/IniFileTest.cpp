/*
 * Pins down how settings files are read and rewritten, byte for byte, and how a registry-like
 * store is laid on top of such a file. Most tests follow one path: put bytes on disk, open an
 * IniFile on them, read or write through it, then compare the value or the whole file. Writes
 * outside a beginUpdate/endUpdate pair reach the disk at once, and inside one they wait for the
 * outermost endUpdate. Several tests keep two objects on one path or reopen the file, so that what
 * was saved is checked and not just what is in memory.
 */
#include "platform/IniFile.h"
#include "platform/RegistryStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <optional>

using namespace platform;

namespace {

using testing_support::readFile;

using testing_support::writeFile;

// Gives each test a temporary folder of its own, removed with the fixture. file() builds a path
// and creates nothing, so a test that wants existing content has to write it first.
class IniFileTest : public ::testing::Test
{
protected:
    QString file(const QString &name = QStringLiteral("test.ini")) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

// One text and one lookup in it. The optional keeps two outcomes apart: nullopt means the key was
// not found, while an empty QString means it is there with an empty value.
struct ReadCase
{
    const char *what;
    QByteArray text;
    const char16_t *section;
    const char16_t *key;
    std::optional<QString> expected;
};

// "歌曲乚" and "新宋体" in GBK; the last character of the first ends in the
// byte of "]".
const QByteArray kGbkSection = QByteArray::fromHex("b8e8c7fa815d");
const QByteArray kGbkValue = QByteArray::fromHex("d0c2cbcecce5");

} // namespace

// Lookups stop at the first match. In the row with [A], [B] and [a], asking A for k finds nothing,
// because the first A has just x and the later [a] with k=3 is not consulted.
TEST_F(IniFileTest, ReadsRealWorldTexts)
{
    const ReadCase cases[] = {
        {"odd spacing", "  [ General ]  \r\n \t Key   =   value with spaces  \t\r\n", u"General", u"Key",
         u"value with spaces"_qs},
        {"names ignore case", "[GeneralSetting]\r\nPlayVolume=80\r\n", u"GENERALSETTING", u"playvolume",
         u"80"_qs},
        {"first duplicate key wins", "[A]\r\nk=1\r\nk=2\r\n", u"A", u"k", u"1"_qs},
        {"first duplicate section is searched", "[A]\nx=1\n[B]\ny=2\n[a]\nk=3\n", u"A", u"k", std::nullopt},
        {"missing section", "[A]\nk=1\n", u"B", u"k", std::nullopt},
        {"missing key", "[A]\nk=1\n", u"A", u"j", std::nullopt},
        {"keys before any section belong to none", "k=1\n[A]\nj=2\n", u"A", u"k", std::nullopt},
        {"LF only", "[A]\nk=lf\n", u"A", u"k", u"lf"_qs},
        {"mixed line ends, no final line end", "[A]\r\nj=1\nk=last", u"A", u"k", u"last"_qs},
        {"empty value exists", "[A]\r\nk=\r\n", u"A", u"k", QString()},
        {"value keeps later =", "[A]\nurl=http://h/s?a=1&b=2\n", u"A", u"url", u"http://h/s?a=1&b=2"_qs},
        {"matching quotes are dropped", "[A]\nk=\"  spaced  \"\n", u"A", u"k", u"  spaced  "_qs},
        {"single quotes too", "[A]\nk='x'\n", u"A", u"k", u"x"_qs},
        {"unmatched quote stays", "[A]\nk=\"abc\n", u"A", u"k", u"\"abc"_qs},
        {"lone quote stays", "[A]\nk=\"\n", u"A", u"k", u"\""_qs},
        {"no escapes", "[A]\nk=c:\\mp3\\a\\nb\n", u"A", u"k", u"c:\\mp3\\a\\nb"_qs},
        {"comments are no keys", ";k=0\n[A]\n;k=1\nk=2\n", u"A", u"k", u"2"_qs},
        {"text after the header", "[A] ; note\nk=1\n", u"A", u"k", u"1"_qs},
        {"header without ] is no header", "[A]\nk=1\n[B\nk=2\n", u"A", u"k", u"1"_qs},
        {"byte-order mark", "\xEF\xBB\xBF[A]\r\nk=1\r\n", u"A", u"k", u"1"_qs},
        {"GBK value", "[Lyrics]\r\nFontName=" + kGbkValue + "\r\n", u"Lyrics", u"FontName",
         u"新宋体"_qs},
        {"GBK section and key", "[" + kGbkSection + "]\r\n" + kGbkSection + "=" + kGbkValue + "\r\n",
         u"歌曲乚", u"歌曲乚", u"新宋体"_qs},
        {"blank lines and tabs", "\r\n\r\n[A]\r\n\r\n\tk\t=\t9\r\n\r\n", u"A", u"k", u"9"_qs},
    };
    // The rows share one path, so the file is rewritten and a new IniFile made for each; no row
    // depends on the state left by the one before.
    for (const ReadCase &c : cases) {
        ASSERT_TRUE(writeFile(file(), c.text));
        IniFile ini(file());
        EXPECT_EQ(ini.value(c.section, c.key), c.expected) << c.what;
    }
}

// A typed read gives its default unless the whole text is a number. The defaults differ from what
// a partial parse would yield: 12abc must give 5, not 12, and 1,5 must give 3.0, not 1.
TEST_F(IniFileTest, TypedReadsFollowTheProfileForms)
{
    ASSERT_TRUE(writeFile(file(), "[N]\r\ndec=42\r\nneg=-7\r\nhex=$FF\r\nhex0x=0x1F\r\nall=$FFFFFFFF\r\n"
                                 "big=2147483648\r\ntrail=12abc\r\nempty=\r\nbool1=1\r\nbool0=0\r\n"
                                 "boolneg=-1\r\nboolword=true\r\nfloat=12288\r\nfrac=0.5\r\nbad=1,5\r\n"));
    IniFile ini(file());
    EXPECT_EQ(ini.readInteger(u"N", u"dec", 0), 42);
    EXPECT_EQ(ini.readInteger(u"N", u"neg", 0), -7);
    EXPECT_EQ(ini.readInteger(u"N", u"hex", 0), 255);
    EXPECT_EQ(ini.readInteger(u"N", u"hex0x", 0), 31);
    // Hexadecimal fills the 32-bit pattern, so $FFFFFFFF reads as -1. Decimal has to fit the
    // signed range: 2147483648 is one past the maximum and falls back to the default 5.
    EXPECT_EQ(ini.readInteger(u"N", u"all", 0), -1);
    EXPECT_EQ(ini.readInteger(u"N", u"big", 5), 5);
    EXPECT_EQ(ini.readInteger(u"N", u"trail", 5), 5);
    EXPECT_EQ(ini.readInteger(u"N", u"empty", 5), 5);
    EXPECT_EQ(ini.readInteger(u"N", u"missing", 5), 5);
    // In these three reads the default is the opposite of the expected result, so falling back to
    // it would fail the check. The -1 shows that true is not limited to 1.
    EXPECT_TRUE(ini.readBool(u"N", u"bool1", false));
    EXPECT_FALSE(ini.readBool(u"N", u"bool0", true));
    EXPECT_TRUE(ini.readBool(u"N", u"boolneg", false));
    EXPECT_FALSE(ini.readBool(u"N", u"boolword", false)); // not a number: the default
    EXPECT_DOUBLE_EQ(ini.readFloat(u"N", u"float", 0), 12288.0);
    EXPECT_DOUBLE_EQ(ini.readFloat(u"N", u"frac", 0), 0.5);
    EXPECT_DOUBLE_EQ(ini.readFloat(u"N", u"bad", 3.0), 3.0);
    EXPECT_DOUBLE_EQ(ini.readFloat(u"N", u"empty", 3.0), 3.0);

    ASSERT_TRUE(ini.writeInteger(u"W", u"i", -12));
    ASSERT_TRUE(ini.writeBool(u"W", u"b", true));
    // 0.1 has no exact binary form, yet the stored text has to be the short 0.1 and not a long run
    // of digits.
    ASSERT_TRUE(ini.writeFloat(u"W", u"f", 0.1));
    EXPECT_EQ(ini.value(u"W", u"i"), u"-12"_qs);
    EXPECT_EQ(ini.value(u"W", u"b"), u"1"_qs);
    EXPECT_EQ(ini.value(u"W", u"f"), u"0.1"_qs);
}

// $80000000 is accepted as INT32_MIN, but $100000000 needs 33 bits and is refused. A leading blank
// is allowed and a trailing one is not, and a sign or prefix without digits is no number. The last
// row is a digit by Unicode's rules but not an ASCII one, and it is refused too.
TEST(ProfileIntegerTest, AcceptsDecimalSignAndHexadecimal)
{
    const struct
    {
        const char16_t *text;
        std::optional<int> expected;
    } cases[] = {
        {u"0", 0},           {u"42", 42},        {u" 12", 12},          {u"+5", 5},
        {u"-7", -7},         {u"$ff", 255},      {u"0X1f", 31},         {u"x10", 16},
        {u"-$10", -16},      {u"$FFFFFFFF", -1}, {u"$80000000", INT32_MIN}, {u"2147483647", INT32_MAX},
        {u"-2147483648", INT32_MIN}, {u"2147483648", {}}, {u"$100000000", {}}, {u"", {}},
        {u"-", {}},          {u"$", {}},         {u"0x", {}},           {u"1.5", {}},
        {u"12 ", {}},        {u"1e3", {}},       {u"٣", {}},
    };
    for (const auto &c : cases) {
        // This start value is none of the expected results, so a parse that reports success
        // without storing a number is caught.
        int value = 12345;
        const bool ok = parseProfileInteger(c.text, &value);
        EXPECT_EQ(ok, c.expected.has_value()) << QString::fromUtf16(c.text).toStdString();
        // An empty expected must not be dereferenced, so the values are compared only when the
        // parse succeeded and a number was expected.
        if (ok && c.expected) {
            EXPECT_EQ(value, *c.expected) << QString::fromUtf16(c.text).toStdString();
        }
    }
}

TEST_F(IniFileTest, RoundTripKeepsEveryUntouchedByte)
{
    // Comments, unknown keys, odd spacing, CRLF, a UTF-8 comment that is no
    // valid GBK, a GBK value, a duplicate key and a last line without an end.
    const QByteArray original =
        "; written by hand\r\n"
        "[GeneralSetting]\r\n"
        "  RunMeWhenStartup = 1  \r\n"
        "UnknownKey=keep me\r\n"
        "; \xE2\x9C\x93 utf-8 comment\r\n"
        "PlayVolume=80\r\n"
        "PlayVolume=99\r\n"
        "\r\n"
        "; trailer of the section\r\n"
        "[Lyrics]\r\n"
        "FontName=" + kGbkValue + "\r\n"
        "junk line without equals\r\n"
        "Last=x";
    ASSERT_TRUE(writeFile(file(), original));
    IniFile ini(file());

    // Same value: nothing changes.
    ASSERT_TRUE(ini.writeString(u"GeneralSetting", u"PlayVolume", u"80"));
    // PlayVolume is there twice and the first line, 80, is the one that counts. Writing 80 is
    // therefore no change, and not even the odd spacing elsewhere may be tidied.
    EXPECT_EQ(readFile(file()), original);

    // The names match without regard to case, but the line keeps the file's spelling, its indent
    // and the blanks around the equals sign. Only the value and the blanks after it are replaced.
    ASSERT_TRUE(ini.writeString(u"generalsetting", u"runmewhenstartup", u"0"));
    ASSERT_TRUE(ini.writeString(u"GeneralSetting", u"NewKey", u"新"));
    // The last line of the file has no line end. One has to be added before the new key, or the
    // result would be Last=xFontSize=11.
    ASSERT_TRUE(ini.writeString(u"Lyrics", u"FontSize", u"11"));
    ASSERT_TRUE(ini.writeString(u"Added", u"k", u"v"));

    // NewKey goes straight after the last key of its section, ahead of the blank line and the
    // trailer comment, and its value is stored as the GBK bytes D0 C2. A section added at the end
    // is set off by one blank line.
    const QByteArray expected =
        "; written by hand\r\n"
        "[GeneralSetting]\r\n"
        "  RunMeWhenStartup = 0\r\n"
        "UnknownKey=keep me\r\n"
        "; \xE2\x9C\x93 utf-8 comment\r\n"
        "PlayVolume=80\r\n"
        "PlayVolume=99\r\n"
        "NewKey=\xD0\xC2\r\n"
        "\r\n"
        "; trailer of the section\r\n"
        "[Lyrics]\r\n"
        "FontName=" + kGbkValue + "\r\n"
        "junk line without equals\r\n"
        "Last=x\r\n"
        "FontSize=11\r\n"
        "\r\n"
        "[Added]\r\n"
        "k=v\r\n";
    EXPECT_EQ(readFile(file()), expected);

    IniFile again(file());
    EXPECT_EQ(again.value(u"Lyrics", u"FontName"), u"新宋体"_qs);
    EXPECT_EQ(again.value(u"GeneralSetting", u"NewKey"), u"新"_qs);
    // The doubled PlayVolume is listed once, and the names come in file order with the file's
    // spelling, not that of the calls above.
    EXPECT_EQ(again.keys(u"GeneralSetting"),
              QStringList({u"RunMeWhenStartup"_qs, u"UnknownKey"_qs, u"PlayVolume"_qs, u"NewKey"_qs}));
    EXPECT_EQ(again.sections(), QStringList({u"GeneralSetting"_qs, u"Lyrics"_qs, u"Added"_qs}));
}

// New lines take the line ends the file already uses, including the blank line put before an added
// section. A file that does not exist yet has none to follow and gets CRLF, with no blank line
// ahead of its first section.
TEST_F(IniFileTest, NewFilesUseCrlfAndLfFilesStayLf)
{
    IniFile fresh(file(u"new.ini"_qs));
    EXPECT_FALSE(fresh.sectionExists(u"A"));
    ASSERT_TRUE(fresh.writeString(u"A", u"k", u"1"));
    EXPECT_EQ(readFile(file(u"new.ini"_qs)), "[A]\r\nk=1\r\n");

    ASSERT_TRUE(writeFile(file(), "[A]\nk=1\n"));
    IniFile lf(file());
    ASSERT_TRUE(lf.writeString(u"A", u"j", u"2"));
    ASSERT_TRUE(lf.writeString(u"B", u"k", u"3"));
    EXPECT_EQ(readFile(file()), "[A]\nk=1\nj=2\n\n[B]\nk=3\n");
}

TEST_F(IniFileTest, WritesCannotInjectLinesOrKeys)
{
    IniFile ini(file());
    // A value is cut at its first line break and the write still succeeds, so callers get no sign
    // that the rest was dropped.
    ASSERT_TRUE(ini.writeString(u"A", u"k", u"first\r\n[Evil]\r\nx=1"));
    EXPECT_EQ(ini.value(u"A", u"k"), u"first"_qs);
    EXPECT_FALSE(ini.sectionExists(u"Evil"));
    // Bad names are refused, not cut. Written out, a=b would read back as key a with the value
    // b=v, and [B] would become a section header.
    EXPECT_FALSE(ini.writeString(u"A", u"a=b", u"v"));
    EXPECT_FALSE(ini.writeString(u"A", u"[B]", u"v"));
    EXPECT_FALSE(ini.writeString(u"A\nB", u"k", u"v"));
    EXPECT_FALSE(ini.writeString(u"A", u"", u"v"));
    EXPECT_EQ(readFile(file()), "[A]\r\nk=first\r\n");
}

TEST_F(IniFileTest, DeleteAndEraseRemoveOnlyTheirLines)
{
    ASSERT_TRUE(writeFile(file(), "[A]\r\nk=1\r\nj=2\r\nK=3\r\n[B]\r\nx=1\r\n[a]\r\nz=9\r\n"));
    IniFile ini(file());
    // k and K are the same key, so both lines have to go. If K=3 stayed, the next read would find
    // it and the deleted key would be back with another value. The later [a] section is left
    // alone.
    ASSERT_TRUE(ini.deleteKey(u"A", u"k"));
    EXPECT_EQ(readFile(file()), "[A]\r\nj=2\r\n[B]\r\nx=1\r\n[a]\r\nz=9\r\n");
    // Erasing takes both sections of that name, [A] and the later [a], unlike a read, which looks
    // in the first one.
    ASSERT_TRUE(ini.eraseSection(u"a"));
    EXPECT_EQ(readFile(file()), "[B]\r\nx=1\r\n");
    // Deleting what is not there counts as success, since the wanted state already holds.
    EXPECT_TRUE(ini.deleteKey(u"Missing", u"k"));
}

// Both objects stay open on one path, so each has to take in the other's saves before it reads or
// writes. Without that, the second one's write of Other would save its old view and lose BindPort.
TEST_F(IniFileTest, SeesChangesOfOtherWritersAndKeepsThem)
{
    IniFile first(file());
    IniFile second(file());
    EXPECT_EQ(second.readString(u"Socket", u"BindPort", u"none"_qs), u"none"_qs);
    ASSERT_TRUE(first.writeInteger(u"Socket", u"BindPort", 7001));
    EXPECT_EQ(second.readInteger(u"Socket", u"BindPort", 6789), 7001);
    ASSERT_TRUE(second.writeString(u"Other", u"k", u"v"));
    EXPECT_EQ(first.readString(u"Other", u"k", {}), u"v"_qs);
    ASSERT_TRUE(first.writeInteger(u"Socket", u"BindPort", 7002));
    EXPECT_EQ(readFile(file()), "[Socket]\r\nBindPort=7002\r\n\r\n[Other]\r\nk=v\r\n");
    // With the file gone, values seen earlier must not linger: the read gives its default 6789,
    // not 7001 or 7002.
    QFile::remove(file());
    EXPECT_EQ(second.readInteger(u"Socket", u"BindPort", 6789), 6789);
}

TEST_F(IniFileTest, BatchReachesTheDiskOnceAtTheEnd)
{
    IniFile ini(file());
    ini.beginUpdate();
    ASSERT_TRUE(ini.writeString(u"A", u"k", u"1"));
    ini.beginUpdate();
    ASSERT_TRUE(ini.writeString(u"B", u"k", u"2"));
    // This closes the inner batch only. It returns true though nothing is on disk yet, and the
    // pending values can already be read through the same object.
    EXPECT_TRUE(ini.endUpdate());
    EXPECT_FALSE(QFile::exists(file()));
    EXPECT_EQ(ini.value(u"B", u"k"), u"2"_qs);
    EXPECT_TRUE(ini.endUpdate());
    EXPECT_EQ(readFile(file()), "[A]\r\nk=1\r\n\r\n[B]\r\nk=2\r\n");
}

TEST_F(IniFileTest, KeysAddedInABatchFindTheirLines)
{
    ASSERT_TRUE(writeFile(file(), "[A]\r\nk=1\r\n; note\r\n\r\n[B]\r\nx=1\r\n"));
    IniFile ini(file());
    ini.beginUpdate();
    // The two keys added to A push the lines of B down, so a position remembered for x or for the
    // end of B would be out of date when the writes to B follow. The note and the blank line stay
    // behind the new keys.
    ASSERT_TRUE(ini.writeString(u"A", u"j", u"2"));
    ASSERT_TRUE(ini.writeString(u"a", u"i", u"3"));
    ASSERT_TRUE(ini.writeString(u"B", u"x", u"9"));
    ASSERT_TRUE(ini.writeString(u"B", u"y", u"4"));
    // J matches the j added earlier in this batch, so the value 2 becomes 5 on that line and the
    // spelling j remains; no third line is added.
    ASSERT_TRUE(ini.writeString(u"A", u"J", u"5"));
    EXPECT_EQ(ini.keys(u"A"), QStringList({"k", "j", "i"}));
    EXPECT_EQ(ini.value(u"B", u"x"), u"9"_qs);
    EXPECT_TRUE(ini.endUpdate());
    EXPECT_EQ(readFile(file()), "[A]\r\nk=1\r\nj=5\r\ni=3\r\n; note\r\n\r\n[B]\r\nx=9\r\ny=4\r\n");
}

TEST_F(IniFileTest, Utf8FilesAreReadAndWrittenInUtf8)
{
    ASSERT_TRUE(writeFile(file(), QStringLiteral("[歌]\r\n名=노래\r\n").toUtf8()));
    // The Korean value has no GBK form, so the encoding has to be named here for it to stay plain
    // text in the file.
    IniFile ini(file(), IniFile::Encoding::Utf8);
    EXPECT_EQ(ini.value(u"歌", u"名"), u"노래"_qs);
    ASSERT_TRUE(ini.writeString(u"歌", u"曲", u"吻别"));
    EXPECT_EQ(readFile(file()), QStringLiteral("[歌]\r\n名=노래\r\n曲=吻别\r\n").toUtf8());
}

// The programs' own files keep what the code page cannot hold (paths and
// histories of any name) as character references, and read them back; a
// file for other programs holds the code page alone; what a file held
// before reads as it did.
TEST_F(IniFileTest, NamesOutsideTheCodePageComeBackAsTheyWere)
{
    // The literal is broken up after some escapes because a hexadecimal escape takes in as many
    // digits as follow; the e of "elik" would otherwise become part of \x87.
    const QString path = QString::fromUtf8("/home/u/\xC3\x87"
                                           "elik_M\xC3\xBCller/Gr\xC3\xBC\xC3\x9F"
                                           "e/"
                                           "S\xC3\xB8ren \xE2\x82\xAC \xF0\x9F\x8E\xB5/");
    {
        IniFile ini(file());
        ASSERT_TRUE(ini.writeString(u"TargetFolderHistories", u"FolderItem0", path));
    }
    // Ç is U+00C7, decimal 199, and becomes &#199;, while ü is in the code page and stays the byte
    // pair A8 B9. The note sign U+1F3B5 is one reference, 127925, not two for its surrogates. The
    // bytes of the euro sign are left unchecked; the round trip below covers it.
    const QByteArray bytes = readFile(file());
    for (const char *stored : {"&#199;elik_M\xA8\xB9ller/Gr\xA8\xB9&#223;e/S&#248;ren ", " &#127925;/"})
        EXPECT_TRUE(bytes.contains(stored)) << bytes.constData();
    EXPECT_EQ(IniFile(file()).value(u"TargetFolderHistories", u"FolderItem0"), path);

    // In this mode ß turns into a question mark and cannot be recovered, and text that happens to
    // look like a reference is written as it stands.
    IniFile plain(file(QStringLiteral("plain.ini")), IniFile::Encoding::AnsiPlain);
    ASSERT_TRUE(plain.writeString(u"playlist", u"Title1", u"Gr\u00fc\u00dfe &#1;"));
    EXPECT_EQ(readFile(file(QStringLiteral("plain.ini"))), QByteArray("[playlist]\r\nTitle1=Gr\xA8\xB9?e &#1;\r\n"));

    // 39 is the apostrophe, which the code page can hold itself. Such a reference is taken as
    // ordinary text and not decoded.
    ASSERT_TRUE(writeFile(file(QStringLiteral("old.ini")), "[A]\r\nB=Gr?e &#39; " + kGbkValue + "\r\n"));
    EXPECT_EQ(IniFile(file(QStringLiteral("old.ini"))).value(u"A", u"B"), QStringLiteral("Gr?e &#39; 新宋体"));
}

TEST_F(IniFileTest, FailedSaveKeepsMemoryAsTheFileIs)
{
    // A file where the folder should be: the save cannot happen.
    ASSERT_TRUE(writeFile(file(u"blocker"_qs), "x"));
    IniFile ini(file(u"blocker/sub.ini"_qs));
    // A failed save has to undo the change in memory as well, or later reads would return a value
    // that no file holds.
    EXPECT_FALSE(ini.writeString(u"A", u"k", u"1"));
    EXPECT_FALSE(ini.value(u"A", u"k").has_value());

    ini.beginUpdate();
    // Inside a batch a write succeeds as soon as memory has it. The failure shows up only in the
    // result of endUpdate, which then drops the pending change.
    EXPECT_TRUE(ini.writeString(u"A", u"k", u"1"));
    EXPECT_FALSE(ini.endUpdate());
    EXPECT_FALSE(ini.value(u"A", u"k").has_value());
}

TEST_F(IniFileTest, UnreadableFileIsNeverOverwritten)
{
    // Larger than any settings file: treated as unreadable.
    QFile big(file());
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.write("[A]\r\nk=1\r\n") > 0);
    // One byte over the limit, with a valid section at the start: a reader that took in just the
    // beginning would find k=1 instead of giving the default 5.
    ASSERT_TRUE(big.resize(IniFile::kMaxFileSize + 1));
    big.close();

    IniFile ini(file());
    EXPECT_FALSE(ini.isReadable());
    EXPECT_EQ(ini.readInteger(u"A", u"k", 5), 5);
    EXPECT_FALSE(ini.writeString(u"A", u"k", u"2"));
    EXPECT_FALSE(ini.eraseSection(u"A"));
    // The size and the opening bytes are both compared, so neither a shortened file nor a
    // rewritten start would go unnoticed.
    EXPECT_EQ(QFileInfo(file()).size(), IniFile::kMaxFileSize + 1);
    EXPECT_TRUE(readFile(file()).startsWith("[A]\r\nk=1\r\n"));
}

TEST_F(IniFileTest, RegistryStoreKeepsKeysAsSectionsOfOneRootFile)
{
    // The store's folder follows from this variable, so it has to be set before the first store is
    // made.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
    {
        RegistryStore store(u"HKEY_CURRENT_USER"_qs, u"\\Software\\Temp\\kavo\\", true);
        // Backslashes at either end of the given path are trimmed, so that section names join on
        // with a single one.
        EXPECT_EQ(store.keyPath(), u"Software\\Temp\\kavo"_qs);
        EXPECT_EQ(store.fileName(), dir.filePath(u"kavo/registry/HKEY_CURRENT_USER.ini"_qs));
        ASSERT_TRUE(store.writeInteger(u"MainFormState", u"Left", 100));
        // An empty section name means the store's own key, so Version lands in the section
        // Software\Temp\kavo itself.
        ASSERT_TRUE(store.writeString(u"", u"Version", u"1.0"));
        EXPECT_EQ(store.readInteger(u"mainformstate", u"left", 0), 100);
        // Registry values read back exactly, blanks and quotes included.
        for (const QString &odd : {u"  spaced  "_qs, u"\"quoted\""_qs, u"'"_qs, QString()}) {
            ASSERT_TRUE(store.writeString(u"Odd", u"v", odd));
            EXPECT_EQ(store.readString(u"Odd", u"v", u"none"_qs), odd);
        }
        ASSERT_TRUE(store.eraseSection(u"Odd"));
    }
    // Values are stored in an added pair of quotes. Reading drops one matching pair, so blanks and
    // quotes inside it survive. The blank line at the end was put there ahead of [Odd] and stays
    // when that section is erased.
    EXPECT_EQ(readFile(dir.filePath(u"kavo/registry/HKEY_CURRENT_USER.ini"_qs)),
              "[Software\\Temp\\kavo\\MainFormState]\r\nLeft=\"100\"\r\n\r\n"
              "[Software\\Temp\\kavo]\r\nVersion=\"1.0\"\r\n\r\n");

    RegistryStore parent(u"HKEY_CURRENT_USER"_qs, u"software\\temp", false);
    // The file has sections for kavo and for kavo\MainFormState, but just the direct child is
    // listed, and once. The path matches although its case differs.
    EXPECT_EQ(parent.sections(), QStringList{u"kavo"_qs});
    EXPECT_EQ(parent.readString(u"Kavo\\MainFormState", u"Left", {}), u"100"_qs);
    // This store was made with false as its last argument, so it refuses the write, and the old
    // version has to be there afterwards.
    EXPECT_FALSE(parent.writeString(u"kavo", u"Version", u"2.0"));
    EXPECT_EQ(parent.readString(u"kavo", u"Version", {}), u"1.0"_qs);

    RegistryStore other(u"HKEY_LOCAL_MACHINE"_qs, u"Software\\Temp\\kavo", true);
    EXPECT_FALSE(other.sectionExists(u"MainFormState"));
    qunsetenv("XDG_CONFIG_HOME");
}

TEST_F(IniFileTest, OwnerOnlyFilesAreNeverReadableByOthers)
{
    // Qt also reports separate flags for the current user. The comparisons below mask the result
    // with these two sets, so those extra flags do not upset them.
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::ReadOther
                                            | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    // The folder "new" does not exist yet; saving has to create it along with the file.
    IniFile fresh(file(u"new/secret.ini"_qs));
    fresh.setOwnerOnly(true);
    ASSERT_TRUE(fresh.writeString(u"GeneralSetting", u"ProxyPassword", u"pw"));
    EXPECT_EQ(QFile::permissions(file(u"new/secret.ini"_qs)) & (ownerOnly | others), ownerOnly);

    ASSERT_TRUE(writeFile(file(), "[GeneralSetting]\r\nProxyUsed=1\r\n"));
    // Starts from a file that everyone may read, so the save has to narrow an existing mode and
    // not merely create a new file with a narrow one.
    ASSERT_TRUE(QFile::setPermissions(file(), ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    IniFile existing(file());
    existing.setOwnerOnly(true);
    ASSERT_TRUE(existing.writeString(u"GeneralSetting", u"ProxyPassword", u"pw"));
    EXPECT_EQ(QFile::permissions(file()) & (ownerOnly | others), ownerOnly);
    EXPECT_EQ(readFile(file()), "[GeneralSetting]\r\nProxyUsed=1\r\nProxyPassword=pw\r\n");

    // Ordinary files keep the mode they had.
    ASSERT_TRUE(QFile::setPermissions(file(), ownerOnly | QFileDevice::ReadGroup));
    IniFile plain(file());
    ASSERT_TRUE(plain.writeString(u"A", u"k", u"1"));
    EXPECT_EQ(QFile::permissions(file()) & (ownerOnly | others), ownerOnly | QFileDevice::ReadGroup);
}
