#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>

using namespace platform;

TEST(CodePage, GbkRoundTrip)
{
    struct Case {
        const char *utf8;
        QByteArray gbk;
    } cases[] = {
        {"", QByteArray()},
        {"abc 123", "abc 123"},
        {"你好", QByteArray("\xC4\xE3\xBA\xC3")},
        {"学生 A", QByteArray("\xD1\xA7\xC9\xFA A")},
        {"\xE3\x80\x80", QByteArray("\xA1\xA1")}, // full-width blank
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.utf8);
        EXPECT_EQ(toAnsi(text), c.gbk) << c.utf8;
        EXPECT_EQ(fromAnsi(c.gbk), text) << c.utf8;
    }
}

TEST(CodePage, UnconvertibleBecomesQuestionMark)
{
    // An emoji (a surrogate pair) and a character GBK lacks become one "?" each.
    EXPECT_EQ(toAnsi(QString::fromUtf8("a\xF0\x9F\x8E\xB5" "b")), QByteArray("a?b"));
    // A lone lead byte at the end is no character.
    EXPECT_EQ(fromAnsi(QByteArray("ab\xC4")), QStringLiteral("ab?"));
}

TEST(CodePage, CharacterReferencesKeepWhatTheCodePageCannotHold)
{
    const struct
    {
        const char *utf8;
        QByteArray stored;
    } cases[] = {
        {"Mot\xC3\xB6rhead", "Mot&#246;rhead"},
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         QByteArray("Gr\xA8\xB9&#223;e")}, // GBK has the \xC3\xBC
        {"\xC5\x81\xC3\xB3"
         "d\xC5\xBA",
         QByteArray("&#321;\xA8\xAE"
                    "d&#378;")},
        {"\xCE\x95\xCE\xBB", QByteArray("\xA6\xA5\xA6\xCB")}, // Greek is in GBK
        {"\xF0\x9F\x8E\xB5 \xF0\x9F\x8E\xB8", "&#127925; &#127928;"},
        {"你好", QByteArray("\xC4\xE3\xBA\xC3")},
        {"AT&T &amp; &#246;&#", "AT&T &amp; &#38;#246;&#38;#"},
        {"", ""},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf8(c.utf8);
        EXPECT_EQ(toAnsiWithReferences(text), c.stored) << c.utf8;
        EXPECT_EQ(fromAnsiWithReferences(c.stored), text) << c.utf8;
    }
    // References another program wrote: decimal and hexadecimal; what is no
    // reference stays as it is.
    EXPECT_EQ(fromAnsiWithReferences("&#x1F3B5;&#246;&#;&#12a;&#0;&#99999999;&"),
              QString::fromUtf8("\xF0\x9F\x8E\xB5\xC3\xB6&#;&#12a;&#0;&#99999999;&"));
    // Only what the writer makes is read as a reference: one to a character
    // the code page holds (a page template's "&#39;", a "&#20320;") and an
    // "&#38;" not before "#" are text of their own.
    EXPECT_EQ(fromAnsiWithReferences("it&#39;s &#20320; &#x41; Tom &#38; Jerry &#38;#"),
              QStringLiteral("it&#39;s &#20320; &#x41; Tom &#38; Jerry &#"));
    // A cut never splits a reference.
    const QByteArray stored = toAnsiWithReferences(QString::fromUtf8("ab\xC3\xB6"));
    EXPECT_EQ(ansiSafeLengthWithReferences(stored, 5), 2);
    EXPECT_EQ(ansiSafeLengthWithReferences(stored, 8), 8);
    EXPECT_EQ(ansiSafeLengthWithReferences(stored, 20), 8);
}

TEST(CodePage, SafeLengthNeverSplitsDoubleByteCharacters)
{
    const QByteArray bytes("a\xC4\xE3\xBA\xC3z");
    const struct {
        qsizetype max;
        qsizetype expected;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 5}, {6, 6}, {100, 6}};
    for (const auto &c : cases)
        EXPECT_EQ(ansiSafeLength(bytes, c.max), c.expected) << c.max;
}

TEST(CodePage, SwitchingCodePage)
{
    EXPECT_FALSE(setAnsiCodePage("NO-SUCH-CODEPAGE"));
    EXPECT_EQ(ansiCodePage(), QByteArray("GBK"));
    ASSERT_TRUE(setAnsiCodePage("CP1252"));
    EXPECT_EQ(toAnsi(QString::fromUtf8("caf\xC3\xA9")), QByteArray("caf\xE9"));
    ASSERT_TRUE(setAnsiCodePage("GBK"));
}

TEST(CodePage, AsciiCaseFoldingKeepsDoubleByteCharacters)
{
    EXPECT_EQ(upperAscii(QByteArrayView("abc\xC4\xE3xyz[")), QByteArray("ABC\xC4\xE3XYZ["));
    const struct {
        QByteArray a, b;
        int sign;
    } cases[] = {
        {"Rock", "ROCK", 0}, {"rock", "rocks", -1}, {"b", "A", 1},
        {"\xC4\xE3", "z", 1}, // unsigned: the double-byte character sorts after ASCII
        {"", "", 0}, {"", "a", -1},
    };
    for (const auto &c : cases) {
        const int r = compareIgnoringAsciiCase(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a.constData() << " / " << c.b.constData();
    }
}

namespace {

// What iconv itself makes of a text, one unit replaced by "?" (or by a
// reference) wherever it stops: the answers the conversions must give.
QByteArray iconvConvert(const char *to, const char *from, QByteArrayView input, QByteArrayView replacement,
                        size_t skip, bool references = false)
{
    const iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return QByteArray();
    QByteArray out;
    char *in = const_cast<char *>(input.data());
    size_t inLeft = size_t(input.size());
    while (inLeft > 0) {
        char buffer[64];
        char *outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        const int error = errno;
        out.append(buffer, outPtr - buffer);
        if (rc != size_t(-1))
            break;
        if (error == E2BIG)
            continue;
        size_t step = std::min(skip, inLeft);
        if (references) {
            char16_t unit;
            std::memcpy(&unit, in, sizeof unit);
            out += "&#" + QByteArray::number(unit) + ';';
        } else {
            out += replacement.toByteArray();
        }
        in += step;
        inLeft -= step;
    }
    iconv_close(cd);
    return out;
}

QString iconvDecode(QByteArrayView bytes)
{
    const QByteArray wide = iconvConvert("UTF-16LE", "GBK", bytes, QByteArrayView("?\0", 2), 1);
    return QString(reinterpret_cast<const QChar *>(wide.constData()), wide.size() / 2);
}

QByteArray iconvEncode(QStringView text, bool references = false)
{
    return iconvConvert("GBK", "UTF-16LE",
                        QByteArrayView(reinterpret_cast<const char *>(text.utf16()), text.size() * 2), "?", 2,
                        references);
}

} // namespace

// Every byte and byte pair reads as iconv reads it, in any company: the
// conversions keep the code page in tables made from iconv's answers.
TEST(CodePage, EveryBytePairReadsAsIconvReadsIt)
{
    ASSERT_EQ(ansiCodePage(), QByteArray("GBK"));
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        const char alone[] = {'a', char(lead)};
        ASSERT_EQ(fromAnsi(QByteArrayView(alone, 2)), iconvDecode(QByteArrayView(alone, 2))) << lead;
        for (int trail = 0; trail <= 0xFF; ++trail) {
            const char bytes[] = {'a', char(lead), char(trail), '\xC4', '\xE3', 'z'};
            const QByteArrayView view(bytes, sizeof bytes);
            const QString expected = iconvDecode(view);
            ASSERT_EQ(fromAnsi(view), expected) << lead << ' ' << trail;
        }
    }
    // A double-byte character's halves in the wrong order, and a text that
    // ends in the middle of one.
    EXPECT_EQ(fromAnsi(QByteArray("\xE3\xC4\xC4")), iconvDecode(QByteArray("\xE3\xC4\xC4")));
}

// Every character of the basic plane is written as iconv writes it, "?"
// or a reference where the code page has none.
TEST(CodePage, EveryCharacterIsWrittenAsIconvWritesIt)
{
    ASSERT_EQ(ansiCodePage(), QByteArray("GBK"));
    for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
        if (QChar::isSurrogate(c))
            continue;
        const char16_t chars[] = {u'x', char16_t(c), u'\x4F60', u'y'}; // 你
        const QStringView text(chars, 4);
        ASSERT_EQ(toAnsi(text), iconvEncode(text)) << unsigned(c);
        ASSERT_EQ(toAnsiWithReferences(text), iconvEncode(text, true)) << unsigned(c);
    }
}

TEST(CodePage, ReferenceMarksAreFoundWhereverTheyStand)
{
    for (const char *text : {"&#", "a&#", "&#b", "a&&#b", "&&#"}) {
        EXPECT_TRUE(hasReferenceMark(QByteArrayView(text))) << text;
        EXPECT_TRUE(hasReferenceMark(QString::fromLatin1(text))) << text;
    }
    for (const char *text : {"", "&", "#", "#&", "a& #", "&a#", "abc&"}) {
        EXPECT_FALSE(hasReferenceMark(QByteArrayView(text))) << text;
        EXPECT_FALSE(hasReferenceMark(QString::fromLatin1(text))) << text;
    }
    // A GBK trail byte is never taken for a "#": the mark is ASCII.
    EXPECT_FALSE(hasReferenceMark(QByteArrayView("&\xC4\xE3")));
}

// A text read is told to be stored as its very bytes only when writing it
// gives them back.
TEST(CodePage, TextsToldStoredAsTheyWereReadAreWrittenBackTheSame)
{
    ASSERT_EQ(ansiCodePage(), QByteArray("GBK"));
    for (int lead = 0x80; lead <= 0xFF; ++lead)
        for (int trail = 0; trail <= 0xFF; ++trail) {
            const char bytes[] = {'a', char(lead), char(trail), '\xC4', '\xE3', 'z'};
            const QByteArrayView view(bytes, sizeof bytes);
            bool asIs = true;
            const QString text = fromAnsiWithReferences(view, &asIs);
            ASSERT_EQ(text, fromAnsiWithReferences(view)) << lead << ' ' << trail;
            if (asIs)
                ASSERT_EQ(toAnsiWithReferences(text), view.toByteArray()) << lead << ' ' << trail;
        }
    bool asIs = false;
    EXPECT_EQ(fromAnsiWithReferences(QByteArrayView("\xC4\xE3 ab"), &asIs), QString::fromUtf8("你 ab"));
    EXPECT_TRUE(asIs);
    EXPECT_EQ(fromAnsiWithReferences(QByteArrayView("plain"), &asIs), QStringLiteral("plain"));
    EXPECT_TRUE(asIs);
    EXPECT_EQ(fromAnsiWithReferences(QByteArrayView("a&#246;"), &asIs), QString::fromUtf8("a\xC3\xB6"));
    EXPECT_FALSE(asIs);
    EXPECT_EQ(fromAnsiWithReferences(QByteArrayView("a\xFF"), &asIs), QStringLiteral("a?"));
    EXPECT_FALSE(asIs);
}
