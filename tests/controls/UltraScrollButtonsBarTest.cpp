// The scroll-button bar: layout, hit tests at the buttons' edges, mouse
// events, and painting into a target picture.

#include "controls/UltraFont.h"
#include "controls/UltraScrollButtonsBar.h"

#include "ImageAssertions.h"

#include <QFontMetrics>
#include <QImage>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testing_support::PixelIs;
using testing_support::RegionHasInk;
using testing_support::RegionIs;

namespace {

using testing_support::White;

// Three text buttons measured without a target: a 7-point font is 10
// pixels per character, so "abc", "abcd", "abcde" are 34, 44 and 54 wide.
void addThree(TUltraScrollButtonsBar &bar)
{
    // The size is set before the buttons are added, and the bar has no target here, so the widths
    // do not depend on the installed fonts. Each caption gets 4 pixels beyond its characters:
    // "abc" is 3 * 10 + 4 = 34.
    bar.Font()->FontSize = 7;
    bar.AddButton(QStringLiteral("one"), QStringLiteral("abc"));
    bar.AddButton(QStringLiteral("two"), QStringLiteral("abcd"));
    bar.AddButton(QStringLiteral("three"), QStringLiteral("abcde"));
}

// What a layout gives one button, relative to the bar's own left edge. All zeros stand for a
// button that found no room.
struct Bounds {
    int left, width, height;
    bool operator==(const Bounds &) const = default;
};

// Collects the bounds in index order, the order in which the buttons were added, whichever side
// the bar arranges from. The top is left out, so a layout that differs only there compares equal.
std::vector<Bounds> boundsOf(const TUltraScrollButtonsBar &bar)
{
    std::vector<Bounds> result;
    for (int i = 0; i < bar.ButtonCount(); ++i)
        result.push_back({bar.ButtonAt(i)->Left, bar.ButtonAt(i)->Width, bar.ButtonAt(i)->Height});
    return result;
}

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to stay in
// the same namespace as Bounds. Without it a failure would show raw bytes instead of numbers.
void PrintTo(const Bounds &b, std::ostream *os)
{
    *os << "{" << b.left << ", " << b.width << ", " << b.height << "}";
}

// The fill is needed because a QImage made from a size alone has undefined pixels, and the ink
// helpers take everything that is not exactly White for ink.
QImage whiteTarget(int width = 240, int height = 40)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(White);
    return image;
}

// Counts faint antialiased pixels in full, since one step away from White is enough. The region
// must lie within the image, because nothing here checks the coordinates.
int inkCount(const QImage &image, const QRect &region)
{
    int count = 0;
    // QRect's bottom() and right() name the last row and column inside the rectangle, hence <= in
    // both loops.
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            count += image.pixel(x, y) != White;
    return count;
}

// The longest run of ink along one row of region.
int longestInkRun(const QImage &image, const QRect &region)
{
    int best = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        // The run starts anew in each row, so ink at the end of one row never joins ink at the
        // start of the next.
        int run = 0;
        for (int x = region.left(); x <= region.right(); ++x) {
            run = image.pixel(x, y) != White ? run + 1 : 0;
            best = std::max(best, run);
        }
    }
    return best;
}

} // namespace

TEST(UltraScrollButtonsBar, StartsWithItsDefaults)
{
    TUltraScrollButtonsBar bar;
    EXPECT_EQ(bar.ButtonKind, TUltraScrollButtonsBar::TextButtons);
    EXPECT_EQ(bar.Arrangement, TUltraScrollButtonsBar::ArrangeFromLeft);
    EXPECT_EQ(bar.HotStyles, TUltraScrollButtonsBar::HotUnderline);
    EXPECT_EQ(bar.Font()->FontName, QStringLiteral("宋体"));
    EXPECT_EQ(bar.Font()->FontSize, 9);
    EXPECT_EQ(bar.Font()->FontColor, 0xFF000000u);
    EXPECT_EQ(bar.HotIndex(), -1);
    EXPECT_EQ(bar.PressedIndex(), -1);
    EXPECT_EQ(bar.Buttons()->Bar(), &bar);

    // IDs count from 1 while indexes count from 0, so the first button has ID 1 and is
    // ButtonAt(0). HotIndex and PressedIndex hold IDs, with -1 for none, as the mouse tests below
    // show.
    TUltraScrollButtonItem *first = bar.AddButton(QStringLiteral("Action"), QStringLiteral("> Action"));
    TUltraScrollButtonItem *second = bar.AddButton();
    EXPECT_EQ(first->ID, 1);
    EXPECT_EQ(second->ID, 2);
    EXPECT_EQ(first->Buttons(), bar.Buttons());
    EXPECT_EQ(bar.ButtonAt(0), first);
    // An index past either end gives null and not the nearest button.
    EXPECT_EQ(bar.ButtonAt(2), nullptr);
    EXPECT_EQ(bar.ButtonAt(-1), nullptr);
    EXPECT_EQ(bar.ButtonByID(2), second);
    EXPECT_EQ(first->Name, QStringLiteral("Action"));

    bar.Clear();
    EXPECT_EQ(bar.ButtonCount(), 0);
    EXPECT_EQ(bar.AddButton()->ID, 1) << "numbering starts again";
}

TEST(UltraScrollButtonsBar, ArrangesButtonsInARow)
{
    // From the left each button starts where the one before ended plus the spacing: 0, then 0 + 34
    // + 2 = 36, then 36 + 44 + 2 = 82. From the right the last button is placed first: 200 - 54 =
    // 146, then 146 - 44 = 102, then 102 - 34 = 68.
    struct Case {
        const char *name;
        quint8 arrangement;
        int width;
        int spacing;
        std::vector<Bounds> expected;
    };
    constexpr quint8 FromLeft = TUltraScrollButtonsBar::ArrangeFromLeft;
    constexpr quint8 FromRight = TUltraScrollButtonsBar::ArrangeFromRight;
    // In the two "exactly" cases a button just touches the edge: 36 + 44 = 80 fills a bar of 80,
    // and 98 - 54 - 44 = 0 starts on the first column. The button after it in the layout order has
    // no room and must come out as zeros.
    const Case cases[] = {
        {"from the left", FromLeft, 200, 2, {{0, 34, 20}, {36, 44, 20}, {82, 54, 20}}},
        // The second button would cross the far edge: it has no room, nor
        // has the third.
        {"from the left, narrow", FromLeft, 60, 2, {{0, 34, 20}, {0, 0, 0}, {0, 0, 0}}},
        // A button that ends on the last column fits.
        {"from the left, exactly", FromLeft, 80, 2, {{0, 34, 20}, {36, 44, 20}, {0, 0, 0}}},
        {"from the right", FromRight, 200, 0, {{68, 34, 20}, {102, 44, 20}, {146, 54, 20}}},
        {"from the right, narrow", FromRight, 60, 0, {{0, 0, 0}, {0, 0, 0}, {6, 54, 20}}},
        {"from the right, exactly", FromRight, 98, 0, {{0, 0, 0}, {0, 44, 20}, {44, 54, 20}}},
    };
    for (const Case &c : cases) {
        TUltraScrollButtonsBar bar;
        addThree(bar);
        bar.Height = 20;
        // A first layout in a wide bar, so that stale rectangles would show.
        bar.Width = 400;
        // The arrangement is set before the first layout, so both passes run in the same direction
        // and differ only in width and spacing.
        bar.Arrangement = c.arrangement;
        bar.ArrangeButtons();
        bar.Width = c.width;
        bar.Spacing = c.spacing;
        bar.ArrangeButtons();
        EXPECT_EQ(boundsOf(bar), c.expected) << c.name;
    }

    TUltraScrollButtonsBar other;
    addThree(other);
    other.Width = 200;
    // 7 is neither of the two arrangements. The buttons then get no bounds at all, not the default
    // layout from the left.
    other.Arrangement = 7;
    other.ArrangeButtons();
    EXPECT_EQ(boundsOf(other), (std::vector<Bounds>{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}})) << "unknown arrangement";
}

TEST(UltraScrollButtonsBar, MeasuresCaptionsOnTheTargetOrByTheFontSize)
{
    TUltraScrollButtonsBar bar;
    TUltraScrollButtonItem *button = bar.AddButton(QStringLiteral("b"), QStringLiteral("Hello"));
    // No target is set yet, so the width comes from the font size alone: 5 characters of 12 pixels
    // plus 4 make 64. Measuring a caption leaves the height at 0; the row of text buttons takes
    // its height from the bar when it is arranged.
    bar.MeasureButton(*button);
    EXPECT_EQ(button->Width, 5 * 12 + 4) << "9 points are 12 pixels";
    EXPECT_EQ(button->Height, 0);

    QImage target = whiteTarget();
    bar.Target = &target;
    bar.MeasureButton(*button);
    // With a target the real metrics of the bar's font replace the estimate, and the 4 extra
    // pixels stay. The expected width is computed from the same font, so the test holds whichever
    // font the system substitutes.
    const QFontMetrics plain(bar.Font()->ToQFont());
    EXPECT_EQ(button->Width, plain.horizontalAdvance(QStringLiteral("Hello")) + 4);

    // The hot button is measured in its hot styles.
    bar.HotStyles = TUltraScrollButtonsBar::HotBold;
    bar.Width = 200;
    bar.Height = 20;
    // The button must have bounds before the mouse can find it, so the bar is arranged first and
    // only then the pointer moves to (2, 2), inside the first button.
    bar.ArrangeButtons();
    bar.MouseMove(Qt::NoModifier, 2, 2);
    ASSERT_EQ(bar.HotIndex(), button->ID);
    bar.MeasureButton(*button);
    // A copy of the bar's font with the bold style, to work out the expected width without
    // changing the bar's own font.
    TUltraFont bold;
    bold.Assign(*bar.Font());
    bold.FontStyles = fsBold;
    EXPECT_EQ(button->Width, QFontMetrics(bold.ToQFont()).horizontalAdvance(QStringLiteral("Hello")) + 4);

    TUltraScrollButtonsBar pictures;
    pictures.ButtonKind = TUltraScrollButtonsBar::PictureButtons;
    TUltraScrollButtonItem *empty = pictures.AddButton();
    TUltraScrollButtonItem *picture = pictures.AddButton();
    // The picture is left unfilled because only its size is read. A picture button takes both
    // width and height from its normal picture and gets no extra 4 pixels; without a picture its
    // width is 0.
    picture->NormalPicture = QImage(16, 12, QImage::Format_ARGB32);
    pictures.MeasureButton(*empty);
    pictures.MeasureButton(*picture);
    EXPECT_EQ(empty->Width, 0);
    EXPECT_EQ(picture->Width, 16);
    EXPECT_EQ(picture->Height, 12);
}

TEST(UltraScrollButtonsBar, HitTestLeavesOutTheLastColumnAndRow)
{
    TUltraScrollButtonsBar bar;
    addThree(bar);
    bar.Left = 10;
    bar.Top = 5;
    bar.Width = 200;
    bar.Height = 20;
    bar.Spacing = 2;
    bar.ArrangeButtons();
    // The second button spans x 46 .. 89 and y 5 .. 24 in the target.
    struct Case {
        int x, y;
        int id;
    };
    // The points lie on both sides of each edge. Button 1 spans x 10 .. 43, so 42 hits, 43 is its
    // left-out last column and 44 falls in the gap. Button 3 starts at 10 + 82 = 92 and spans to
    // 145, so 144 is the last column that hits.
    const Case cases[] = {
        {46, 5, 2},  {46, 23, 2}, {88, 23, 2},  {88, 14, 2}, {89, 14, 0}, {46, 24, 0},
        {45, 14, 0}, {46, 4, 0},  {10, 5, 1},   {42, 14, 1}, {43, 14, 0}, {44, 14, 0},
        {92, 14, 3}, {9, 14, 0},  {144, 14, 3}, {145, 14, 0},
    };
    for (const Case &c : cases) {
        const TUltraScrollButtonItem *hit = bar.HitTest(c.x, c.y);
        // 0 can stand for no button because IDs start at 1.
        EXPECT_EQ(hit ? hit->ID : 0, c.id) << "(" << c.x << ", " << c.y << ")";
    }

    // Narrowed, the third button is gone also where it was.
    bar.Width = 60;
    // Hit tests go by the bounds of the last layout, so the new width counts once the bar is
    // arranged again. At 60 pixels only the first button keeps its bounds.
    bar.ArrangeButtons();
    EXPECT_EQ(bar.HitTest(100, 14), nullptr);
    EXPECT_EQ(bar.HitTest(11, 6)->ID, 1);
}

TEST(UltraScrollButtonsBar, ClickPressesAndReleaseClearsWithChangeEvents)
{
    TUltraScrollButtonsBar bar;
    addThree(bar);
    bar.Width = 200;
    bar.Height = 20;
    bar.ArrangeButtons();
    std::vector<std::string> log;
    // The change handler logs the pressed ID it sees at that moment, which proves that the state
    // is already updated when the event fires.
    bar.OnChange = [&](TUltraScrollButtonsBar *sender) {
        log.push_back("change pressed=" + std::to_string(sender->PressedIndex()));
    };
    bar.OnButtonClick = [&](TUltraScrollButtonsBar *, TUltraScrollButtonItem *button) {
        log.push_back("click " + button->Name.toStdString());
    };
    // Select mode is off in this test, so this handler must stay silent; a "select" entry would
    // break the comparisons of the log below.
    bar.OnSelect = [&](TUltraScrollButtonsBar *, int index) { log.push_back("select " + std::to_string(index)); };

    // x = 40 lies in the second button. The press fires the change first and the click second, and
    // the click comes with the press, not with the release.
    EXPECT_FALSE(bar.MouseDown(Qt::LeftButton, Qt::NoModifier, 40, 10));
    EXPECT_TRUE(bar.MouseIsDown());
    EXPECT_EQ(bar.PressedIndex(), 2);
    // No hover look while a button is pressed.
    bar.MouseMove(Qt::NoModifier, 5, 5);
    EXPECT_EQ(bar.HotIndex(), -1);
    // The release clears the pressed button and fires a change but no second click, hence three
    // entries in all.
    bar.MouseUp(Qt::LeftButton, Qt::NoModifier, 40, 10);
    EXPECT_EQ(bar.PressedIndex(), -1);
    EXPECT_EQ(log, (std::vector<std::string>{"change pressed=2", "click two", "change pressed=-1"}));

    log.clear();
    bar.MouseDown(Qt::LeftButton, Qt::NoModifier, 190, 10);
    EXPECT_TRUE(log.empty()) << "a press beside the buttons fires nothing";
    bar.MouseUp(Qt::LeftButton, Qt::NoModifier, 190, 10);

    log.clear();
    // The first move enters button 1, the second stays in it and the third leaves it for the empty
    // part of the bar. Only entering and leaving fire a change, so three moves give two entries.
    bar.MouseMove(Qt::NoModifier, 5, 5);
    bar.MouseMove(Qt::NoModifier, 6, 6);
    bar.MouseMove(Qt::NoModifier, 190, 6);
    EXPECT_EQ(log, (std::vector<std::string>{"change pressed=-1", "change pressed=-1"}))
        << "one change per change of the hot button";
    EXPECT_EQ(bar.HotIndex(), -1);
}

TEST(UltraScrollButtonsBar, SelectModeReportsTheButtonUnderThePoint)
{
    TUltraScrollButtonsBar bar;
    addThree(bar);
    bar.Width = 200;
    bar.Height = 20;
    bar.SelectMode = true;
    bar.ArrangeButtons();
    std::vector<std::string> log;
    bar.OnChange = [&](TUltraScrollButtonsBar *) { log.push_back("change"); };
    bar.OnButtonClick = [&](TUltraScrollButtonsBar *, TUltraScrollButtonItem *b) {
        log.push_back("click " + std::to_string(b->ID));
    };
    bar.OnSelect = [&](TUltraScrollButtonsBar *, int index) { log.push_back("select " + std::to_string(index)); };

    // In select mode a press beside the buttons is still reported, with -1, whereas without the
    // mode it fires nothing.
    bar.MouseDown(Qt::LeftButton, Qt::NoModifier, 190, 10);
    EXPECT_EQ(log, (std::vector<std::string>{"select -1"}));
    log.clear();
    // The number reported is the button's ID, so the third button gives 3 although its index is 2.
    // The right mouse button counts as well, and the select event comes before the change and the
    // click.
    bar.MouseDown(Qt::RightButton, Qt::NoModifier, 90, 10);
    EXPECT_EQ(log, (std::vector<std::string>{"select 3", "change", "click 3"}));
    EXPECT_EQ(bar.PressedIndex(), -1) << "select mode presses nothing";
    log.clear();
    // Select mode has no hover look either: the pointer is over the first button, yet nothing
    // becomes hot and no change fires.
    bar.MouseMove(Qt::NoModifier, 5, 5);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(bar.HotIndex(), -1);
}

TEST(UltraScrollButtonsBar, PaintsTextButtonsInTheirLooks)
{
    // Each look painted alone in the same place, so that the pictures compare.
    auto paint = [](quint8 hotStyles, bool hot, bool pressed) {
        TUltraScrollButtonsBar bar;
        bar.AddButton(QStringLiteral("a"), QStringLiteral("Wide caption"));
        QImage target = whiteTarget();
        bar.Target = &target;
        bar.Left = 10;
        bar.Top = 8;
        bar.Width = 200;
        bar.Height = 20;
        bar.HotStyles = hotStyles;
        bar.ArrangeButtons();
        // The bar stands at (10, 8), so (12, 10) is two pixels inside the button. Moving and
        // pressing are separate switches, so the pressed look can be painted without a hover
        // before it.
        if (hot)
            bar.MouseMove(Qt::NoModifier, 12, 10);
        if (pressed)
            bar.MouseDown(Qt::LeftButton, Qt::NoModifier, 12, 10);
        bar.Paint();
        return target;
    };
    const QImage plain = paint(0, false, false);
    const QRect outside[] = {{0, 0, 240, 8}, {0, 0, 10, 40}};
    for (const QRect &r : outside)
        EXPECT_TRUE(RegionIs(plain, r, White)) << "nothing above or left of the bar";
    EXPECT_TRUE(RegionHasInk(plain, QRect(10, 8, 100, 20), White));

    // 3 asks for bold and underline together, and each is checked by its own measure: bold by the
    // amount of ink, underline by an unbroken line.
    const QImage boldUnderlined = paint(3, true, false);
    // Bold strokes and the underline must add more than a quarter to the ink. A ratio is used
    // because the exact pixels depend on the font.
    EXPECT_GT(inkCount(boldUnderlined, plain.rect()), inkCount(plain, plain.rect()) * 5 / 4) << "bold";
    // The bar lives only inside the lambda, so its default font is built again here to learn how
    // wide the caption is.
    TUltraFont barFont;
    barFont.FontName = QStringLiteral("宋体");
    barFont.FontSize = 9;
    const int textWidth = QFontMetrics(barFont.ToQFont()).horizontalAdvance(QStringLiteral("Wide caption"));
    // An underline leaves a run nearly as long as the caption, while letters alone break the row
    // up. The wide space between three quarters and one half keeps the check independent of the
    // font.
    EXPECT_GE(longestInkRun(boldUnderlined, boldUnderlined.rect()), textWidth * 3 / 4) << "underlined";
    EXPECT_LT(longestInkRun(plain, plain.rect()), textWidth / 2);

    EXPECT_EQ(paint(0, true, false), plain) << "hot styles 0 draw the hot button plainly";

    // Pressed: in the hot styles (none here), one pixel down and right.
    const QImage pressed = paint(0, false, true);
    // The expected picture is the plain one moved by one pixel each way. The loops stop one short
    // so that x + 1 and y + 1 stay in the image; row 0 and column 0 keep their white.
    QImage shifted = whiteTarget();
    for (int y = 0; y + 1 < shifted.height(); ++y)
        for (int x = 0; x + 1 < shifted.width(); ++x)
            shifted.setPixel(x + 1, y + 1, plain.pixel(x, y));
    EXPECT_EQ(pressed, shifted);
}

TEST(UltraScrollButtonsBar, AButtonThatCrossesTheBarsEdgeIsNeitherPaintedNorHit)
{
    // The bar at (10, 5), 60 x 20, in a larger picture. From the left the
    // second caption would run past the bar's right edge, from the right
    // the second would start left of the bar.
    struct Case
    {
        const char *name;
        quint8 arrangement;
        int fits;          // the one button that fits
        QRect besideIt;    // where the crossing button would have been drawn
        QPoint outsideBar; // where it would have been hit
    };
    // From the left the second button would start at 10 + 36 = 46 and run to 89, past the bar's
    // last column, 69. From the right the third starts at 10 + 60 - 54 = 16, and the second would
    // end at 13. The strips and points lie where those buttons would have been.
    const Case cases[] = {
        {"from the left", TUltraScrollButtonsBar::ArrangeFromLeft, 0, QRect(46, 5, 24, 20), QPoint(75, 10)},
        {"from the right", TUltraScrollButtonsBar::ArrangeFromRight, 2, QRect(10, 5, 6, 20), QPoint(5, 10)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TUltraScrollButtonsBar bar;
        addThree(bar);
        bar.Arrangement = c.arrangement;
        bar.Left = 10;
        bar.Top = 5;
        bar.Width = 60;
        bar.Height = 20;
        bar.Spacing = 2;
        bar.ArrangeButtons(); // without a target: the widths of addThree
        QImage target = whiteTarget();
        bar.Target = &target;
        const TUltraScrollButtonItem &fits = *bar.ButtonAt(c.fits);
        ASSERT_TRUE(fits.HasArea());
        // Pressed, its caption moves a pixel right and down: still nothing
        // leaves the bar.
        bar.SetPressedIndex(fits.ID);
        bar.Paint();

        const QRect barArea(10, 5, 60, 20);
        EXPECT_TRUE(RegionHasInk(target, barArea, White));
        for (int y = 0; y < target.height(); ++y)
            for (int x = 0; x < target.width(); ++x)
                if (!barArea.contains(x, y)) {
                    // ASSERT and not EXPECT, so that the first wrong pixel ends the test instead
                    // of reporting thousands of them.
                    ASSERT_TRUE(PixelIs(target, x, y, White)) << "outside the bar";
                }
        EXPECT_TRUE(RegionIs(target, c.besideIt, White)) << "the crossing caption is not drawn";

        // Walks the whole row of the target, also beyond the bar, so a crossing button would be
        // noticed wherever its bounds were left.
        for (int x = 0; x < target.width(); ++x) {
            const TUltraScrollButtonItem *hit = bar.HitTest(x, 10);
            EXPECT_TRUE(!hit || hit == &fits) << x;
        }
        EXPECT_EQ(bar.HitTest(c.outsideBar.x(), c.outsideBar.y()), nullptr);
    }
}

TEST(UltraScrollButtonsBar, PaintsPictureButtonsByTheirState)
{
    TUltraScrollButtonsBar bar;
    bar.ButtonKind = TUltraScrollButtonsBar::PictureButtons;
    auto solid = [](QRgb colour) {
        QImage image(10, 6, QImage::Format_ARGB32);
        image.fill(colour);
        return image;
    };
    // Both buttons get a picture of its own colour for each state, so one pixel tells which state
    // was painted.
    for (int i = 0; i < 2; ++i) {
        TUltraScrollButtonItem *button = bar.AddButton();
        button->NormalPicture = solid(0xFF0000FF);
        button->HotPicture = solid(0xFF00FF00);
        button->PressedPicture = solid(0xFFFF0000);
    }
    QImage target = whiteTarget();
    bar.Target = &target;
    bar.Left = 4;
    bar.Top = 2;
    bar.Width = 100;
    bar.Height = 12;
    bar.Spacing = 1;
    bar.ArrangeButtons();

    bar.Paint();
    // Each picture stretched to the bar's height: 10 x 12 from (4, 2), (15, 2).
    EXPECT_TRUE(RegionIs(target, QRect(4, 2, 10, 12), 0xFF0000FF));
    EXPECT_TRUE(RegionIs(target, QRect(15, 2, 10, 12), 0xFF0000FF));
    // Column 14 is the one pixel of spacing between the pictures, and row 14 is the first below
    // the bar, which covers rows 2 to 13.
    EXPECT_TRUE(PixelIs(target, 14, 5, White));
    EXPECT_TRUE(PixelIs(target, 4, 14, White));

    bar.MouseMove(Qt::NoModifier, 16, 4);
    bar.Paint();
    EXPECT_TRUE(RegionIs(target, QRect(15, 2, 10, 12), 0xFF00FF00));
    EXPECT_TRUE(RegionIs(target, QRect(4, 2, 10, 12), 0xFF0000FF));

    // Presses the first button while the second is the hot one, so the pressed picture has to
    // follow the press and not the hover.
    bar.MouseDown(Qt::LeftButton, Qt::NoModifier, 5, 4);
    bar.Paint();
    EXPECT_TRUE(RegionIs(target, QRect(4, 2, 10, 12), 0xFFFF0000));

    // A picture button without its normal picture is not drawn at all.
    bar.MouseUp(Qt::LeftButton, Qt::NoModifier, 5, 4);
    bar.ButtonAt(1)->NormalPicture = QImage();
    // The coloured pixels of the earlier paints would otherwise still stand where the second
    // button was. The bar is not arranged again, so the blank place comes from the missing picture
    // and not from a new layout.
    target.fill(White);
    bar.Paint();
    EXPECT_TRUE(RegionIs(target, QRect(15, 2, 10, 12), White));
    EXPECT_TRUE(RegionIs(target, QRect(4, 2, 10, 12), 0xFF0000FF));
}

TEST(UltraScrollButtonsBar, PaintsNothingWithoutATarget)
{
    TUltraScrollButtonsBar bar;
    addThree(bar);
    bar.Width = 200;
    bar.Height = 20;
    // The buttons are given bounds first, so it is the target alone that keeps Paint from drawing:
    // at first there is none, then a null image.
    bar.ArrangeButtons();
    bar.Paint();
    QImage empty;
    bar.Target = &empty;
    bar.Paint();
    EXPECT_TRUE(empty.isNull());
}
