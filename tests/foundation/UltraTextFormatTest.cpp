// Translated texts filled with their arguments, each directive checked
// against its argument.

#include "foundation/UltraTextFormat.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// One row: a format, its arguments, the text expected and whether every directive found a fitting
// argument.
struct Case {
    const char *format;
    // This list does not own its elements. They live as long as the cases array only because the
    // rows are initialized in place; a copied Case must not outlive that array.
    std::initializer_list<TUltraFormatArg> args;
    // Also compared when the fit fails: a refused directive stays as written and the rest are
    // still filled. In "%s of %d" with 7 and 3, %s refuses 7 but uses it up, so %d gets 3.
    const char *expected;
    bool fits;
};

} // namespace

TEST(UltraTextFormat, FillsTheDirectivesOfTranslatedTexts)
{
    // Inserted text is not scanned again, so a title holding %d stays whole. Surplus arguments
    // still count as a fit, but an enormous width is refused even though its argument has the
    // right type.
    const Case cases[] = {
        // The programs' own texts.
        {"Click play: %s", {QStringLiteral("Moon River")}, "Click play: Moon River", true},
        {"%.0fK/s", {123.6}, "124K/s", true},
        {"%.2f%%", {12.345}, "12.35%", true},
        {"%.2fM", {3.0}, "3.00M", true},
        {"Shut down the computer after [ %d ] seconds.", {59}, "Shut down the computer after [ 59 ] seconds.", true},
        {"%dK", {128}, "128K", true},
        {"(Auto download focus lyric after %d seconds)", {14}, "(Auto download focus lyric after 14 seconds)", true},
        {"%s\n\nYou can listen it now!", {QStringLiteral("Song")}, "Song\n\nYou can listen it now!", true},
        {"The song: %s downloading!", {QStringLiteral("a %d b")}, "The song: a %d b downloading!", true},
        // Whole numbers stand in for reals, not the other way round.
        {"%.1f", {7}, "7.0", true},
        {"%d", {7.5}, "%d", false},
        // Flags, widths and precisions.
        {"[%5d]", {42}, "[   42]", true},
        {"[%-5d]", {42}, "[42   ]", true},
        {"[%05d]", {-42}, "[-0042]", true},
        {"[%+d]", {42}, "[%+d]", false},
        {"[%.3d]", {7}, "[007]", true},
        {"[%8.2f]", {-3.14159}, "[   -3.14]", true},
        {"[%.3s]", {QStringLiteral("abcdef")}, "[abc]", true},
        {"[%6s]", {QStringLiteral("ab")}, "[    ab]", true},
        {"%u", {3000000000LL}, "3000000000", true},
        {"%u", {-1}, "%u", false},
        // Texts that do not fit their arguments never read past them.
        {"%s and %s", {QStringLiteral("one")}, "one and %s", false},
        {"%s", {QStringLiteral("one"), QStringLiteral("two")}, "one", true},
        {"no arguments", {QStringLiteral("unused")}, "no arguments", true},
        {"%d items", {QStringLiteral("many")}, "%d items", false},
        {"%s of %d", {7, 3}, "%s of 3", false},
        {"%n %p %x", {}, "%n %p %x", false},
        {"100% sure", {}, "100% sure", false},
        {"ends in %", {}, "ends in %", false},
        {"q=%s%20lrc", {QStringLiteral("x")}, "q=x%20lrc", false},
        {"100%% %s", {QStringLiteral("x")}, "100% x", true},
        {"%s - %s", {QStringLiteral("a"), QStringLiteral("b")}, "a - b", true},
        {"%999999999d", {1}, "%999999999d", false},
        {"", {}, "", true},
    };
    for (const Case &c : cases) {
        QString result;
        const bool fits = TUltraTextFormat::TryFormat(QString::fromUtf8(c.format), c.args, result);
        EXPECT_EQ(result.toStdString(), std::string(c.expected)) << c.format;
        EXPECT_EQ(fits, c.fits) << c.format;
        // Format has to give the same text as TryFormat for failed rows too; it merely leaves out
        // the verdict.
        EXPECT_EQ(TUltraTextFormat::Format(QString::fromUtf8(c.format), c.args), result) << c.format;
    }
}

TEST(UltraTextFormat, RealsAreWrittenAsPrintfWritesThem)
{
    // Values where rounding or sign could differ: 2.675 is stored slightly below its decimal form
    // and gives 2.67, and -0.0 keeps its minus.
    for (double value : {0.0, -0.0, 0.005, 2.675, 1e6, -1234.5678, 1048576.0 / 3}) {
        // The longest result here is 1000000.00, ten characters, so 64 bytes leave ample room.
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.2f", value);
        EXPECT_EQ(TUltraTextFormat::Format(u"%.2f", {value}).toStdString(), std::string(expected)) << value;
    }
}
