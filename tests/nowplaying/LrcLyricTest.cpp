#include "NowPlayingFixtures.h"

#include "TestFiles.h"

#include "nowplaying/LrcLyric.h"
#include "platform/CodePage.h"

#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

namespace {

using Timed = std::vector<std::pair<qint64, QString>>;

Timed timed(const TLyricLines &lines)
{
    Timed result;
    for (const TLyricLineItem &line : lines)
        result.emplace_back(line.Time, line.Text);
    return result;
}

// The lines every lyric has around its own: the blank line and the title at
// 0, the closing line after the song's length.
Timed framed(const Timed &own, qint64 length = 600000)
{
    Timed all{{0, QStringLiteral("  ")}, {0, QStringLiteral("Song")}};
    all.insert(all.end(), own.begin(), own.end());
    all.emplace_back(length + 1, QStringLiteral("  "));
    return all;
}

struct ParseCase
{
    const char *name;
    const char *text;
    Timed lines; // between the title and the closing line
};

} // namespace

TEST(LrcLyric, ParsesTimeTags)
{
    const ParseCase cases[] = {
        {"one tag", "[01:02.50]abc", {{62500, "abc"}}},
        {"several tags on a line", "[00:10][00:20]x", {{10000, "x"}, {20000, "x"}}},
        {"text after the last tag", "[00:01]a[00:02]b", {{1000, "b"}, {2000, "b"}}},
        {"offset applies to later lines", "[00:05]b\n[offset:500]\n[00:10]a", {{5000, "b"}, {9500, "a"}}},
        {"negative offset", "[offset:-250]\r\n[00:10]a", {{10250, "a"}}},
        {"offset out of range is ignored", "[offset:99999999999999]\n[00:10]a", {{10000, "a"}}},
        {"no tags", "just a text\nand another", {}},
        {"tags that are no time tags", "[ti:Song]\n[ar:Artist]\n[1:02.50]x\n[00:01]y", {{1000, "y"}}},
        {"hundredths from two characters", "[00:10.5]a\n[00:11.123]b", {{10050, "a"}, {11120, "b"}}},
        {"a tag of four characters is time 0", "[12:3]z", {{0, "z"}}},
        {"a tag without seconds", "[12:]z", {}},
        {"closing bracket first", "]x[00:10]y", {}},
        {"empty tag ends the line's tags", "[][00:10]y", {}},
        {"equal times sort by text", "[00:10]b\n[00:10]A", {{10000, "A"}, {10000, "b"}}},
        {"equal lines count once", "[00:10]x\n[00:10]X", {{10000, "x"}}},
        {"line breaks of any kind", "[00:01]a\r[00:02]b\r\n[00:03]c\n", {{1000, "a"}, {2000, "b"}, {3000, "c"}}},
        // Lines sort by their padded text, so a line made negative by the
        // offset comes after the short times.
        {"negative times sort as text", "[offset:1000]\n[00:00.50]n\n[00:01.50]p\n[00:20]q",
         {{500, "p"}, {-500, "n"}, {19000, "q"}}},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(timed(ParseLrcText(QString::fromUtf8(c.text), QStringLiteral("Song"), 600000)), framed(c.lines));
    }
}

TEST(LrcLyric, LengthUnknownPutsTheClosingLineFirst)
{
    // Lines sort by their padded text: an unknown length (0) gives a closing
    // line at 1 ms, before every later line.
    const TLyricLines lines = ParseLrcText(QStringLiteral("[00:10]a"), QStringLiteral("Song"), 0);
    EXPECT_EQ(timed(lines), (Timed{{0, "  "}, {0, "Song"}, {1, "  "}, {10000, "a"}}));
    EXPECT_EQ(lines[3].LineText(), QStringLiteral("     10000,a"));
    EXPECT_EQ(lines[3].LineTitle(), QStringLiteral(" a "));
}

TEST(LrcLyric, DecodesByteOrderMarkUtf8OrGbk)
{
    const QString text = QStringLiteral("[00:01]周杰伦 – 晴天");
    QStringEncoder utf16le(QStringConverter::Utf16LE);
    QStringEncoder utf16be(QStringConverter::Utf16BE);
    const std::pair<const char *, QByteArray> cases[] = {
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + text.toUtf8()},
        {"UTF-8 without BOM", text.toUtf8()},
        {"UTF-16 LE", QByteArray("\xFF\xFE", 2) + QByteArray(utf16le(text))},
        {"UTF-16 BE", QByteArray("\xFE\xFF", 2) + QByteArray(utf16be(text))},
    };
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(DecodeLrcBytes(bytes), text);
    }
    // GBK bytes are no valid UTF-8.
    const QString chinese = QStringLiteral("[00:01]晴天");
    const QByteArray gbk = platform::toAnsi(chinese);
    ASSERT_NE(gbk, chinese.toUtf8());
    EXPECT_EQ(DecodeLrcBytes(gbk), chinese);
    EXPECT_EQ(DecodeLrcBytes("[00:01]plain"), QStringLiteral("[00:01]plain"));
}

TEST(LrcLyric, ReadsFilesWithinBounds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString small = dir.filePath(QStringLiteral("A - B.lrc"));
    ASSERT_TRUE(testing_support::writeFile(small, platform::toAnsi(QStringLiteral("[00:01]晴天"))));
    QString text;
    ASSERT_TRUE(ReadLrcFile(small, text));
    EXPECT_EQ(text, QStringLiteral("[00:01]晴天"));
    EXPECT_EQ(LrcTitleOf(small), QStringLiteral("A - B"));

    const QString large = dir.filePath(QStringLiteral("large.lrc"));
    ASSERT_TRUE(testing_support::writeFile(large, QByteArray(MaxLrcFileBytes + 1, 'a')));
    EXPECT_FALSE(ReadLrcFile(large, text));
    EXPECT_FALSE(ReadLrcFile(dir.filePath(QStringLiteral("missing.lrc")), text));
}

namespace {

TLyricLines linesAt(std::initializer_list<qint64> times)
{
    TLyricLines lines;
    for (const qint64 time : times)
        lines.push_back({time, QStringLiteral("line")});
    return lines;
}

} // namespace

TEST(LrcLyric, FindsTheFocusedLine)
{
    const TLyricLines lines = linesAt({0, 0, 10000, 20000, 20000, 30000, 60001});
    struct Case
    {
        qint64 position;
        int index;
        int focused;
        qint64 t0;
        qint64 t1;
        bool moving;
    };
    const Case cases[] = {
        {-5, 0, -1, 0, 0, false}, // before the first line: nothing focused, nothing read before it
        {0, 2, 1, 0, 10000, true},
        {15000, 3, 2, 10000, 20000, true},
        {20000, 5, 4, 20000, 30000, true},
        {70000, 6, 5, 30000, 60001, true}, // after the last line: the last interval, going on
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.position);
        const TLyricLinePlace place = FindLyricLine(lines, c.position);
        EXPECT_EQ(place.Index, c.index);
        EXPECT_EQ(place.Focused, c.focused);
        EXPECT_EQ(place.T0, c.t0);
        EXPECT_EQ(place.T1, c.t1);
        EXPECT_EQ(place.Moving(), c.moving);
    }
    // The last two lines at the same time: the focused line rests.
    const TLyricLinePlace equal = FindLyricLine(linesAt({0, 0, 10, 10}), 50);
    EXPECT_EQ(equal.Focused, 2);
    EXPECT_FALSE(equal.Moving());
    EXPECT_EQ(FindLyricLine({}, 100).Focused, -1);
}

TEST(LrcLyric, PlacesTheFocusedLine)
{
    TLyricLines lines = linesAt({0, 0, 10000, 20000, 20000, 30000});
    MeasureLyricLines(lines, [](const QString &) { return 40; });
    ASSERT_EQ(lines[2].PrevAllLineWidth, 120);
    const int pitch = 20;
    const int middle = 100;
    const int midX = 200;
    struct Case
    {
        qint64 position;
        int focusedTop;  // the focused line's top, vertically
        int focusedLeft; // its left edge, horizontally
    };
    // Vertically the focused line climbs from one pitch below the middle (at
    // its own time) to the middle (at the next line's time); horizontally it
    // starts at the middle and ends there.
    const Case cases[] = {
        {10000, middle + pitch, midX},
        {15000, middle + pitch / 2, midX - 20},
        {19999, middle, midX - 40},
        {22500, middle + pitch * 3 / 4, midX - 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.position);
        const TLyricLinePlace place = FindLyricLine(lines, c.position);
        const int top = LyricVerticalTop(place, c.position, pitch, middle);
        EXPECT_EQ(top + pitch * place.Focused, c.focusedTop);
        const int scroll = LyricHorizontalScroll(lines, place, c.position, midX);
        EXPECT_EQ(lines[size_t(place.Focused - 1)].PrevAllLineWidth + scroll, c.focusedLeft);
    }
    // Before the first line nothing moves: line 0 rests a pitch above the
    // middle.
    const TLyricLinePlace before = FindLyricLine(lines, -1);
    EXPECT_EQ(LyricVerticalTop(before, -1, pitch, middle), middle - pitch);
    EXPECT_EQ(LyricHorizontalScroll(lines, before, -1, midX), midX);

    // Equal neighbouring times: the focused line rests at the middle.
    TLyricLines equal = linesAt({0, 0, 10, 10});
    MeasureLyricLines(equal, [](const QString &) { return 40; });
    const TLyricLinePlace rest = FindLyricLine(equal, 50);
    EXPECT_EQ(LyricVerticalTop(rest, 50, pitch, middle) + pitch * rest.Focused, middle);
    EXPECT_EQ(equal[1].PrevAllLineWidth + LyricHorizontalScroll(equal, rest, 50, midX), midX - 40);

    // A long interval times a wide line needs more than 32 bits.
    TLyricLines wide = linesAt({0, 0, 1, std::numeric_limits<qint32>::max()});
    MeasureLyricLines(wide, [](const QString &) { return 1 << 20; });
    const TLyricLinePlace far = FindLyricLine(wide, 2);
    EXPECT_EQ(LyricVerticalTop(far, 2, pitch, middle) + pitch * far.Focused, middle + pitch - 1);
    EXPECT_EQ(LyricHorizontalScroll(wide, far, 2, midX) + wide[1].PrevAllLineWidth, midX - 1);
}

TEST(LrcLyric, AFileOfThousandsOfTagsOverOneLongTextStaysBounded)
{
    // 6,000 time tags, then a text of 200,000 characters: every tag gives a
    // line, each line keeps the first MaxLrcLineLength characters.
    QString text;
    for (int i = 0; i < 6000; ++i)
        text += QStringLiteral("[%1:%2.00]").arg(i / 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0'));
    text += QString(200000, QLatin1Char('W'));
    TLyricLines lines = ParseLrcText(text, QStringLiteral("long"), 7200000);
    ASSERT_EQ(lines.size(), size_t(6000 + 3));
    for (const TLyricLineItem &line : lines)
        EXPECT_LE(line.Text.size(), MaxLrcLineLength);
    EXPECT_EQ(lines[2].Text.size(), MaxLrcLineLength);

    // As wide as a window measures such lines, their sum is far beyond an
    // int: it is kept whole, and the scroll stays in range.
    MeasureLyricLines(lines, [](const QString &title) { return int(title.size()) * 1000; });
    const qint64 each = (MaxLrcLineLength + 2) * 1000;
    EXPECT_GT(lines.back().PrevAllLineWidth, qint64(std::numeric_limits<int>::max()));
    EXPECT_EQ(lines[6001].PrevAllLineWidth - lines[2].PrevAllLineWidth, 5999 * each);
    const TLyricLinePlace place = FindLyricLine(lines, 5999500);
    EXPECT_EQ(place.Focused, 6001);
    EXPECT_EQ(LyricHorizontalScroll(lines, place, 5999500, 200), std::numeric_limits<int>::min());
}
