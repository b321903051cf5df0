// The groundwork of the control kit: rectangles and their two readings,
// MulDiv, colours and fonts.

#include "controls/KitFonts.h"
#include "controls/MulDiv.h"
#include "controls/UltraColor.h"
#include "controls/UltraGraphicUtils.h"
#include "controls/UltraLatestJob.h"
#include "controls/UltraRect.h"
#include "controls/UltraRowExtents.h"

#include "QtApp.h"

#include <QApplication>
#include <QFontInfo>
#include <QPalette>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

// Checks the small value types and helpers that the controls build on, mostly from tables whose
// rows go through the same assertions. A rectangle has two readings: inclusive, where Right and
// Bottom are the last pixel, and exclusive, where they lie one past it; the row tests build on the
// inclusive one. Row extents are filled either by Append calls followed by Seal or by one
// SetUniform call, and both ways must answer alike. The last test runs jobs on a worker thread and
// needs the Qt event loop to get a result back. PrintTo stands outside the unnamed namespace so
// that GoogleTest can find it by the rectangle's type and print edges when a check fails.
void PrintTo(const TUltraRect &r, std::ostream *os)
{
    *os << "(" << r.Left << ", " << r.Top << ", " << r.Right << ", " << r.Bottom << ")";
}

namespace {

// One rectangle with the answers expected under each reading: the inclusive width is Right - Left
// + 1, the exclusive one Right - Left.
struct RectCase {
    TUltraRect rect;
    int inclusiveWidth, exclusiveWidth;
    bool emptyInclusive, emptyExclusive, valid;
};

TEST(UltraRect, WidthsAndEmptinessUnderBothReadings)
{
    // In the inverted row Right is one less than Left, so the widths are 4 - 5 + 1 = 0 and 4 - 5 =
    // -1. Widths are not clamped at zero, and callers must be ready for a negative one.
    const RectCase cases[] = {
        {{0, 0, 9, 9}, 10, 9, false, false, true},
        {{5, 5, 5, 5}, 1, 0, false, true, true},    // one pixel inclusively, nothing exclusively
        {{5, 5, 4, 5}, 0, -1, true, true, false},   // inverted
        {{-3, 2, 3, 8}, 7, 6, false, false, true},
        {{0, 0, 0, 0}, 1, 0, false, true, true},    // the zero rectangle
    };
    for (const RectCase &c : cases) {
        // Names the rectangle in any failure below, as the assertions themselves compare bare
        // numbers.
        SCOPED_TRACE(::testing::PrintToString(c.rect));
        EXPECT_EQ(c.rect.InclusiveWidth(), c.inclusiveWidth);
        EXPECT_EQ(c.rect.ExclusiveWidth(), c.exclusiveWidth);
        EXPECT_EQ(c.rect.IsEmptyInclusive(), c.emptyInclusive);
        EXPECT_EQ(c.rect.IsEmptyExclusive(), c.emptyExclusive);
        EXPECT_EQ(c.rect.IsValid(), c.valid);
    }
}

TEST(UltraRect, HitTestsKeepTheirEdge)
{
    // The far edges are origin + size - 1: 10 + 100 - 1 = 109 and 20 + 20 - 1 = 39.
    const TUltraRect r = TUltraRect::InclusiveFromSize(10, 20, 100, 20); // (10, 20, 109, 39)
    EXPECT_EQ(r, (TUltraRect{10, 20, 109, 39}));
    // The corner (109, 39) tells the two readings apart: inclusively it is the last pixel,
    // exclusively it is already outside. The near edges belong to the rectangle in both.
    EXPECT_TRUE(r.ContainsInclusive(109, 39));
    EXPECT_FALSE(r.ContainsExclusive(109, 39));
    EXPECT_FALSE(r.ContainsInclusive(110, 39));
    EXPECT_TRUE(r.ContainsExclusive(10, 20));
    EXPECT_FALSE(r.ContainsInclusive(9, 20));

    // The same pixels through QRect, both ways round.
    const QRect q(10, 20, 100, 20);
    EXPECT_EQ(TUltraRect::InclusiveFromQRect(q), r);
    // The exclusive form of the same pixels has edges one larger, 110 and 40, so a rectangle must
    // go back to QRect by the reading it was made with.
    EXPECT_EQ(TUltraRect::ExclusiveFromQRect(q), (TUltraRect{10, 20, 110, 40}));
    EXPECT_EQ(r.ToQRectInclusive(), q);
    EXPECT_EQ(TUltraRect::ExclusiveFromQRect(q).ToQRectExclusive(), q);
    EXPECT_EQ(TUltraRect::ExclusiveFromSize(10, 20, 100, 20).ExclusiveWidth(), 100);
}

TEST(UltraRect, HelpersOfThePictureUtilities)
{
    struct Case {
        TUltraRect a, b, intersection;
    };
    // Intersections take the larger of the near edges and the smaller of the far ones. A shared
    // edge still counts as meeting, so (10, 0, 10, 10) is kept, while a gap of one row, 10 against
    // 11, gives the zero rectangle.
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 20, 20}, {5, 5, 10, 10}},
        {{0, 0, 10, 10}, {20, 20, 30, 30}, {}},         // apart: all zero
        {{0, 0, 10, 10}, {10, 0, 20, 10}, {10, 0, 10, 10}}, // touching: valid, width 0 exclusively
        {{0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}},   // inside
        {{0, 0, 10, 10}, {0, 11, 10, 20}, {}},          // one row apart
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.b));
        // Starts with ones so that a call that left the result untouched for rectangles lying
        // apart would fail against the expected zeros.
        TUltraRect result{1, 1, 1, 1};
        TUltraGraphicUtils::IntersectRects(c.a, c.b, result);
        EXPECT_EQ(result, c.intersection);
        // The same pair the other way round: the order of the arguments must not matter.
        TUltraGraphicUtils::IntersectRects(c.b, c.a, result);
        EXPECT_EQ(result, c.intersection);
    }

    // Both axes are reversed here; the next rectangle has only its vertical edges reversed, which
    // shows that each axis is put in order on its own.
    TUltraRect reversed{10, 40, 0, 20};
    EXPECT_FALSE(TUltraGraphicUtils::IsValidRect(reversed));
    TUltraGraphicUtils::NormalizeRect(reversed);
    EXPECT_EQ(reversed, (TUltraRect{0, 20, 10, 40}));
    EXPECT_TRUE(TUltraGraphicUtils::IsValidRect(reversed));
    TUltraRect halfReversed{0, 40, 10, 20};
    TUltraGraphicUtils::NormalizeRect(halfReversed);
    EXPECT_EQ(halfReversed, (TUltraRect{0, 20, 10, 40}));

    // By now this rectangle holds the normalized (0, 20, 10, 40), so it is not zero until it is
    // cleared.
    EXPECT_FALSE(TUltraGraphicUtils::IsZeroRect(reversed));
    TUltraGraphicUtils::ClearRect(reversed);
    EXPECT_TRUE(TUltraGraphicUtils::IsZeroRect(reversed));
    // A single edge other than zero is enough to make a rectangle not a zero one.
    EXPECT_FALSE(TUltraGraphicUtils::IsZeroRect({0, 0, 0, 1}));
}

TEST(MulDiv, RoundsHalvesAwayFromZero)
{
    struct Case {
        int number, numerator, denominator, result;
    };
    // The exact quotient decides the rounding: 5 * 255 / 10 is 127.5 and becomes 128, 10 * 96 / 72
    // is 13.33 and becomes 13, 8 * 96 / 72 is 10.67 and becomes 11. The sign follows both factors
    // and the divisor, so -1 * -1 / 2 rounds to 1. As -1 is also a proper result, a caller can't
    // tell an error from it by the value alone.
    const Case cases[] = {
        {1, 1, 2, 1},   {-1, 1, 2, -1}, {1, -1, 2, -1}, {-1, -1, 2, 1}, {1, 1, -2, -1},
        {2, 1, 3, 1},   {1, 1, 3, 0},   {5, 255, 10, 128}, {10, 96, 72, 13}, {9, 96, 72, 12},
        {8, 96, 72, 11}, {0, 5, 7, 0},
        // The product needs 64 bits.
        {1 << 30, 8, 16, 1 << 29},
        // Division by zero and overflow give -1.
        {5, 5, 0, -1}, {1 << 30, 4, 1, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.result)
            << c.number << " * " << c.numerator << " / " << c.denominator;
}

TEST(UltraColor, ArgbAndWindowsForms)
{
    // Arguments come as red, green, blue, alpha, but alpha ends up in the top byte: 0x78123456.
    constexpr TColor32 c = Color32(0x12, 0x34, 0x56, 0x78);
    static_assert(c == 0x78123456);
    EXPECT_EQ(c, qRgba(0x12, 0x34, 0x56, 0x78)); // the layout of QRgb
    EXPECT_EQ(RedComponent(c), 0x12);
    EXPECT_EQ(AlphaComponent(c), 0x78);
    // The Windows form holds blue in the high byte and red in the low one, and has no alpha;
    // coming back, the color is made opaque with 0xFF.
    EXPECT_EQ(Color32ToWinColor(c), 0x563412);
    EXPECT_EQ(WinColorToColor32(0x563412), 0xFF123456u);
    EXPECT_EQ(WinColorToColor32(clGray), 0xFF808080u);
    EXPECT_EQ(ColorToRGB(clRed), 0x0000FF);
    EXPECT_EQ(Color32ToQColor(c), QColor(0x12, 0x34, 0x56, 0x78));
    EXPECT_EQ(QColorToColor32(QColor(0x12, 0x34, 0x56, 0x78)), c);

    // Desktop roles come from the application palette.
    const QPalette palette = QApplication::palette();
    EXPECT_TRUE(IsSystemColor(clHighlight));
    EXPECT_FALSE(IsSystemColor(clWhite));
    // QColor::rgb() gives an opaque value, which matches the 0xFF alpha that the conversion sets.
    EXPECT_EQ(WinColorToColor32(clHighlight), palette.color(QPalette::Highlight).rgb());
    EXPECT_EQ(WinColorToColor32(clWindow), palette.color(QPalette::Base).rgb());
    EXPECT_EQ(WinColorToColor32(clBtnFace), palette.color(QPalette::Button).rgb());
}

TEST(KitFonts, WindowsFacesBecomeInstalledOnes)
{
    struct Case {
        const char16_t *windows;
        const char16_t *here;
    };
    // The lookup ignores case, as both spellings of Arial show, and it knows the Chinese font by
    // its Chinese and its Latin name.
    const Case cases[] = {
        {u"Arial", u"Liberation Sans"},           {u"arial", u"Liberation Sans"},
        {u"Times New Roman", u"Liberation Serif"}, {u"Courier New", u"Liberation Mono"},
        {u"MS Sans Serif", u"DejaVu Sans"},        {u"Tahoma", u"DejaVu Sans"},
        {u"Wingdings", u"DejaVu Sans"},            {u"宋体", u"WenQuanYi Micro Hei"},
        {u"SimSun", u"WenQuanYi Micro Hei"},       {u"微软雅黑", u"WenQuanYi Micro Hei"},
    };
    for (const Case &c : cases) {
        const QString windows = QString::fromUtf16(c.windows);
        const QString here = QString::fromUtf16(c.here);
        EXPECT_EQ(KitFonts::SubstituteFamily(windows), here) << windows.toStdString();
        // The face is installed (scripts/install-deps), so it is the one used.
        EXPECT_EQ(QFontInfo(KitFonts::Font(windows, 9)).family(), here) << windows.toStdString();
    }
    // A family without a substitute passes through unchanged.
    EXPECT_EQ(KitFonts::SubstituteFamily(QStringLiteral("Some Face")), QStringLiteral("Some Face"));

    // Points become pixels at 96 to the inch with rounding: 8 * 96 / 72 = 10.67 gives 11, 9 gives
    // exactly 12, and 10 gives 13.33, so 13.
    EXPECT_EQ(KitFonts::PointsToPixels(8), 11);
    EXPECT_EQ(KitFonts::PointsToPixels(9), 12);
    EXPECT_EQ(KitFonts::PointsToPixels(10), 13);
    // The three flags are bold, italic and underline, in that order; the middle one is false so
    // that a swap would show.
    const QFont font = KitFonts::Font(QStringLiteral("Arial"), 9, true, false, true);
    EXPECT_EQ(font.pixelSize(), 12);
    EXPECT_TRUE(font.bold());
    EXPECT_TRUE(font.underline());
    EXPECT_FALSE(font.italic());
}

// count rows of height pixels, the first at top, recorded both ways.
std::pair<TUltraRowExtents, TUltraRowExtents> bothWays(int count, int top, int height)
{
    // Row i starts at top + i * height, so the recorded rows join without gaps, just as the
    // uniform ones are meant to.
    TUltraRowExtents recorded;
    for (int i = 0; i < count; ++i)
        recorded.Append(TUltraRect::InclusiveFromSize(3, top + i * height, 50, height));
    // Appended rows are sealed before they are queried; the uniform list below takes its count and
    // first row in one call.
    recorded.Seal();
    TUltraRowExtents uniform;
    uniform.SetUniform(count, TUltraRect::InclusiveFromSize(3, top, 50, height));
    return {std::move(recorded), std::move(uniform)};
}

} // namespace

TEST(UltraRowExtents, RowsReachingABandWithEmptyRowsAmongThem)
{
    // Rows 0..5: 0..9, empty, 10..29, 30..39, empty, 40..99.
    TUltraRowExtents extents;
    // A rectangle of size 0 has its far edges at -1, so it is empty inclusively and takes up no
    // pixel, yet it still counts as a row and keeps its index.
    for (const TUltraRect &rect :
         {TUltraRect{0, 0, 50, 9}, TUltraRect::InclusiveFromSize(0, 0, 0, 0), TUltraRect{0, 10, 50, 29},
          TUltraRect{0, 30, 50, 39}, TUltraRect::InclusiveFromSize(0, 0, 0, 0), TUltraRect{0, 40, 50, 99}})
        extents.Append(rect);
    extents.Seal();
    ASSERT_EQ(extents.Count(), 6);
    // The expected pair is half open: the first row reached and one past the last. Band 9..10
    // touches rows 0 and 2, so it gives {0, 3} with the empty row 1 inside. A band below all rows
    // gives {6, 6}, one above them {0, 0}.
    const struct
    {
        int top, bottom;
        std::pair<int, int> rows;
    } cases[] =
        {
            {0, 0, {0, 1}},    {9, 10, {0, 3}},  {10, 10, {2, 3}},   {11, 30, {2, 4}},
            {29, 30, {2, 4}},  {35, 45, {3, 6}}, {100, 200, {6, 6}}, {-50, -1, {0, 0}},
            {-5, 500, {0, 6}}, {41, 41, {5, 6}}, {39, 40, {3, 6}}, // an empty row in the range
        };
    for (const auto &c : cases)
        EXPECT_EQ(extents.RowsReaching(c.top, c.bottom), c.rows) << c.top << ".." << c.bottom;

    extents.Clear();
    extents.Seal();
    EXPECT_EQ(extents.RowsReaching(0, 100), (std::pair<int, int>(0, 0)));
}

TEST(UltraRowExtents, UniformRowsReachTheBandsThatRecordedRowsReach)
{
    // First rows at 0, below it and above it; one pixel high and taller;
    // bands above, across and below the rows, on their edges and inside one.
    const struct
    {
        int count, top, height;
    } lists[] = {{1000, 0, 20}, {1000, 7, 20}, {500, -35, 13}, {300, 2, 1}, {1, 0, 20}};
    for (const auto &l : lists) {
        SCOPED_TRACE(std::to_string(l.count) + " rows of " + std::to_string(l.height) + " from "
                     + std::to_string(l.top));
        const auto [recorded, uniform] = bothWays(l.count, l.top, l.height);
        EXPECT_EQ(uniform.Count(), l.count);
        EXPECT_EQ(uniform.Height(), recorded.Height());
        // For 1000 rows of 20 pixels from 7 this is 20007, so the last row ends at 20006.
        const int end = l.top + l.count * l.height; // first pixel below the rows
        // Offsets are fixed while the lists differ, so one band meets different cases: top + 19 to
        // top + 41 spans rows 0 to 2 when rows are 20 high, but lies wholly below the list of one
        // row.
        const std::pair<int, int> bands[] = {
            {-1000, -900},
            {-1000, l.top - 1},
            {-1000, l.top},
            {l.top, l.top},
            {l.top + 1, l.top + 5},
            {l.top + l.height - 1, l.top + l.height},
            {l.top + 19, l.top + 41},
            {l.top, end - 1},
            {end - 1, end + 500},
            {end, end + 500},
            {end + 1000, end + 2000},
            {l.top + 250, l.top + 849},
        };
        // The recorded rows serve as the reference, so no expected numbers are written out here.
        for (const auto &[top, bottom] : bands)
            EXPECT_EQ(uniform.RowsReaching(top, bottom), recorded.RowsReaching(top, bottom)) << top << ".." << bottom;
    }
}

TEST(UltraRowExtents, ClearForgetsUniformRows)
{
    TUltraRowExtents extents;
    extents.SetUniform(1000000, TUltraRect::InclusiveFromSize(0, 0, 10, 20));
    EXPECT_EQ(extents.Height(), 20000000);
    // The band runs from 10000005 to 10000045. Row 500000 starts at 10000000 and row 500002 at
    // 10000040, hence one past the last is 500003.
    EXPECT_EQ(extents.RowsReaching(20 * 500000 + 5, 20 * 500000 + 45), std::make_pair(500000, 500003));
    extents.Clear();
    EXPECT_EQ(extents.Count(), 0);
    EXPECT_EQ(extents.Height(), 0);
    EXPECT_EQ(extents.RowsReaching(0, 100), std::make_pair(0, 0));
}

TEST(UltraLatestJob, OnlyTheLatestJobsResultIsHandedOver)
{
    // The wait below processes events, which needs an application object.
    testsupport::ensureQtApp<QApplication>();
    TUltraLatestJob jobs;
    // Both flags are shared between the test's thread and the worker, so they are atomic.
    std::atomic<bool> started = false;
    std::atomic<bool> release = false;
    std::vector<int> ran; // written by the worker, read once it is idle
    std::vector<int> handed;
    // Makes the job for n. The number is captured by value because the returned closure outlives
    // this call; job 1 alone blocks until it is released.
    const auto job = [&](int n) {
        return [&, n] {
            started = true;
            while (n == 1 && !release)
                QThread::msleep(1);
            ran.push_back(n);
            return n;
        };
    };
    const auto done = [&](int result) { handed.push_back(result); };
    jobs.Run<int>(job(1), done);
    // Job 1 must be running before others are queued; otherwise it could be overtaken before it
    // began, and it would be absent from ran.
    while (!started)
        QThread::msleep(1);
    for (int n = 2; n <= 4; ++n)
        jobs.Run<int>(job(n), done);
    EXPECT_TRUE(jobs.Busy());
    release = true;
    // Only after the queue is idle may ran be read, since the worker fills it without a lock.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !jobs.Busy(); }));
    // The first was under way; the second and third were overtaken before
    // they began; the first's result came too late.
    EXPECT_EQ(ran, (std::vector<int>{1, 4}));
    EXPECT_EQ(handed, std::vector<int>{4});
}
