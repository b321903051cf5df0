/*
 * Checks TUltraText: reading and writing dates and numbers, setting QObject properties by name,
 * cleaning search keywords, decoding escapes and matching wildcards. Tables pair each input with
 * its expected result, including malformed input, which must give a fallback value rather than an
 * error. The property test runs on a small QObject defined here, whose meta-object supplies the
 * property and element names. Set texts are written and read back in the same loop, so both
 * directions have to agree.
 */
#include "foundation/UltraText.h"

#include <QObject>

#include <gtest/gtest.h>

namespace text_test {

// Offers one set property, one enumeration property and a read-only number for the refusals.
// Q_OBJECT in a source file needs the moc include at the end, without which the meta-object code
// would be missing at link time.
class SetHolder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Kinds kinds READ kinds WRITE setKinds)
    Q_PROPERTY(Mode mode READ mode WRITE setMode)
    Q_PROPERTY(int plain READ plain)

public:
    // Each kind has its own bit, so a set is the bitwise or of its members.
    enum Kind { kdMp3 = 1 << 0, kdWma = 1 << 1, kdFlac = 1 << 2, kdApe = 1 << 3 };
    Q_DECLARE_FLAGS(Kinds, Kind)
    Q_FLAG(Kinds)
    enum Mode { pmAllOnce, pmRepeatOne, pmShuffle };
    // Registers the element names with the meta-object, so that a text such as pmShuffle can be
    // turned into its value.
    Q_ENUM(Mode)

    Kinds kinds() const { return m_kinds; }
    void setKinds(Kinds k) { m_kinds = k; }
    Mode mode() const { return m_mode; }
    void setMode(Mode m) { m_mode = m; }
    int plain() const { return 3; }

private:
    Kinds m_kinds;
    Mode m_mode = pmAllOnce;
};

} // namespace text_test

// Makes kdMp3 | kdFlac a Kinds value; without these operators the result is a plain int, which the
// table rows could not take.
Q_DECLARE_OPERATORS_FOR_FLAGS(text_test::SetHolder::Kinds)

using text_test::SetHolder;

TEST(UltraText, TextToDate)
{
    const struct {
        const char *text;
        // Missing parts become 1, so 5/2007 is 1 May. Parts out of range are replaced singly:
        // month 13 and day 40 both become 1, and 1850 becomes 1900. If the parts are in range but
        // no such day exists, as with 30 February, the whole date falls back to 1900-1-1.
        QDate expected;
    } cases[] = {
        {"2007-5-3", QDate(2007, 5, 3)},
        {"2007年5月3日", QDate(2007, 5, 3)},
        {"5/3/2007", QDate(2007, 5, 3)}, // ambiguous: month first, nobody is asked
        {"25/3/2007", QDate(2007, 3, 25)},
        {"3/25/2007", QDate(2007, 3, 25)},
        {"2007", QDate(2007, 1, 1)},
        {"5/2007", QDate(2007, 5, 1)},
        {"", QDate(1900, 1, 1)},
        {"no digits", QDate(1900, 1, 1)},
        {"2007-2-30", QDate(1900, 1, 1)},
        {"2007-13-40", QDate(2007, 1, 1)},
        {"1850-6-1", QDate(1900, 6, 1)},
        {"99-5-3", QDate(1999, 5, 3)},
        {"07.12.31", QDate(1900, 7, 12)}, // month 7, day 12, year 31 is out of range
    };
    for (const auto &c : cases)
        EXPECT_EQ(TUltraText::TextToDate(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(UltraText, NumbersAndDateTexts)
{
    const struct {
        const char *text;
        // 99 is the default passed in, so it marks texts that are not numbers or overflow an int.
        // Eight hex digits are taken as a 32-bit pattern, which makes $FFFFFFFF -1.
        int expected;
    } numbers[] = {
        {"42", 42}, {" -17 ", -17}, {"$1F", 31}, {"0x10", 16}, {"$FFFFFFFF", -1},
        {"", 99}, {"12a", 99}, {"99999999999", 99}, {"-", 99}, {"$", 99},
    };
    for (const auto &n : numbers)
        EXPECT_EQ(TUltraText::TextToIntDef(QString::fromUtf8(n.text), 99), n.expected) << n.text;

    EXPECT_EQ(TUltraText::DateToText(QDate(2007, 5, 3), true), QStringLiteral("2007-05-03"));
    EXPECT_EQ(TUltraText::DateToText(QDate(2007, 5, 3), false), QString::fromUtf8("2007年5月3日"));
    EXPECT_EQ(TUltraText::DateToText(QDate(), true), QString());
    // 1900-1-1 is what TextToDate returns for unreadable text, so here it counts as no date at
    // all.
    EXPECT_TRUE(TUltraText::TextToDateTime(u"1900-1-1").isNull());
    EXPECT_TRUE(TUltraText::TextToDateTime(u"garbage").isNull());
    const QDateTime t(QDate(2008, 8, 8), QTime(20, 8, 0));
    EXPECT_EQ(TUltraText::TextToDateTime(TUltraText::DateTimeToText(t)), t);
}

TEST(UltraText, SetAndEnumerationProperties)
{
    SetHolder h;
    const struct {
        SetHolder::Kinds kinds;
        // A comma stands before every element but kdMp3, the first of the enumeration, hence the
        // leading comma in [,kdWma]. Brackets appear once there is a comma, so kdMp3 alone stays
        // bare.
        const char *text;
    } sets[] = {
        {{}, ""},
        {SetHolder::kdMp3, "kdMp3"},
        {SetHolder::kdMp3 | SetHolder::kdFlac, "[kdMp3,kdFlac]"},
        {SetHolder::kdWma | SetHolder::kdFlac, "[,kdWma,kdFlac]"},
        {SetHolder::kdWma, "[,kdWma]"},
    };
    for (const auto &s : sets) {
        h.setKinds(s.kinds);
        EXPECT_EQ(TUltraText::GetSetPropText(&h, "kinds"), QString::fromUtf8(s.text)) << s.text;
        // No row contains kdApe, so this value must vanish when the text is read back. It shows
        // that the set is replaced, not added to, even by an empty text.
        h.setKinds(SetHolder::kdApe);
        EXPECT_TRUE(TUltraText::SetSetPropText(&h, "kinds", QString::fromUtf8(s.text)));
        EXPECT_EQ(h.kinds(), s.kinds) << s.text;
    }
    // Unknown names and empty parts are ignored; case does not matter.
    ASSERT_TRUE(TUltraText::SetSetPropText(&h, "kinds", u"[KDAPE,,nothing,kdmp3]"));
    EXPECT_EQ(h.kinds(), SetHolder::kdApe | SetHolder::kdMp3);

    QString error;
    EXPECT_EQ(TUltraText::GetSetPropText(&h, "missing", &error), QString());
    EXPECT_EQ(error, QStringLiteral("Property missing does not exist"));
    EXPECT_EQ(TUltraText::GetSetPropText(&h, "plain"), QString());
    EXPECT_EQ(TUltraText::GetSetPropText(nullptr, "kinds"), QString());
    EXPECT_FALSE(TUltraText::SetSetPropText(&h, "plain", u"x", &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot get plain PropInfo of Class:")));

    EXPECT_TRUE(TUltraText::SetOrdPropValue(&h, "mode", u"PMSHUFFLE"));
    EXPECT_EQ(h.mode(), SetHolder::pmShuffle);
    // Unlike a set, which skips unknown names, an enumeration refuses them and keeps its old
    // value.
    EXPECT_FALSE(TUltraText::SetOrdPropValue(&h, "mode", u"pmNone", &error));
    EXPECT_EQ(error, QStringLiteral("Invalid property element: pmNone"));
    EXPECT_EQ(h.mode(), SetHolder::pmShuffle);
    EXPECT_FALSE(TUltraText::SetOrdPropValue(nullptr, "mode", u"pmAllOnce"));
}

TEST(UltraText, CaptionsKeywordsAndEscapes)
{
    EXPECT_EQ(TUltraText::EscapeAmpersands(u"a&b"), QStringLiteral("a&&b"));
    // The pair gains one ampersand, not two: it becomes three, not four.
    EXPECT_EQ(TUltraText::EscapeAmpersands(u"a&&b"), QStringLiteral("a&&&b"));
    EXPECT_EQ(TUltraText::EscapeAmpersands(u"&"), QStringLiteral("&&"));

    const struct {
        const char *text;
        // Put once in place of each run of blanks and punctuation, and dropped at both ends: "Love
        // - Song (Live)" becomes "Love Song Live". Escapes are decoded first, otherwise "amp"
        // would be left between Rock and Roll.
        char replace;
        const char *expected;
    } keywords[] = {
        {"  Love - Song (Live)  ", ' ', "Love Song Live"},
        {"Rock&amp;Roll", ' ', "Rock Roll"},
        {"a/b:c", '_', "a_b_c"},
        {"周杰伦\xE3\x80\x80晴天", ' ', "周杰伦 晴天"},
        {"%C4%E3%BA%C3", ' ', "你好"},
        {"\t\n", ' ', ""},
        {"Rain Night 12", ' ', "Rain Night 12"},
        {"晴天 稻香", ' ', "晴天 稻香"},
        {"Rain Night", '_', "Rain_Night"},
        {"Rain  Night", ' ', "Rain Night"},
        {"a\x01" "b", ' ', "a\x01" "b"},
        {"Rain ", ' ', "Rain"},
        {"100%", ' ', "100%"},
    };
    for (const auto &k : keywords)
        EXPECT_EQ(TUltraText::NormalizeText(QString::fromUtf8(k.text), QLatin1Char(k.replace)),
                  QString::fromUtf8(k.expected))
            << k.text;

    const struct {
        const char *text;
        // Anything not recognized stays as written: unknown names, a missing semicolon, %zz. Code
        // 1114111 is the last Unicode character, so 1114112 gives a blank. The zero-padded 65
        // gives one too, so the digit count matters as well as the value.
        const char *expected;
    } escapes[] = {
        {"&quot;x&quot; &AMP; &lt;&gt;&nbsp;", "\"x\" & <> "},
        {"&#65;&#66;", "AB"},
        {"&#20320;", "你"},
        {"&#abc;", " "},
        // Out of range however many digits follow: a blank.
        {"a&#1114112;b&#9999999999999999999;c&#00000000000000000000065;", "a b c "},
        {"&#1114111;", "\U0010FFFF"},
        {"&unknown; &amp;", "&unknown; &"},
        {"tail & no semicolon &amp", "tail & no semicolon &amp"},
        {"100%25 %zz", "100% %zz"},
        // Characters the code page lacks pass unchanged or decoded.
        {"Grüße &amp; Ærøskøbing", "Grüße & Ærøskøbing"},
        {"&#248;re %C4%E3 ø", "øre 你 ø"},
    };
    for (const auto &e : escapes)
        EXPECT_EQ(TUltraText::DecodeEscapes(QString::fromUtf8(e.text)), QString::fromUtf8(e.expected))
            << e.text;
}

TEST(UltraText, Wildcards)
{
    const struct {
        const char *pattern;
        const char *text;
        // Zero-based position in the text where matching begins; the pattern must cover everything
        // from there on. From 2, song.mp3 leaves ng.mp3, and a start past the end never matches,
        // not even with a question mark.
        int start;
        bool matches;
    } cases[] = {
        {"*.mp3", "song.mp3", 0, true},   {"*.mp3", "song.MP3", 0, false},
        {"s?ng*", "song.wma", 0, true},   {"a*b*c", "aXXbYYc", 0, true},
        {"a*b*c", "aXXbYY", 0, false},    {"*", "x", 0, true},
        {"", "x", 0, false},              {"x", "", 0, false},
        {"ng.mp3", "song.mp3", 2, true},  {"?", "ab", 5, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TUltraText::MatchesWildcard(QString::fromUtf8(c.pattern), QString::fromUtf8(c.text), c.start),
                  c.matches)
            << c.pattern << " " << c.text;
}

#include "UltraTextTest.moc"
