// Gradient fills drawn into pictures and checked at band edges.

#include "controls/MulDiv.h"
#include "controls/UltraGradient.h"
#include "controls/UltraGraphicUtils.h"

#include "ImageAssertions.h"

#include <QBitmap>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using testing_support::PixelIs;
using testing_support::PixelsAre;
using testing_support::RegionIs;

namespace {

using testing_support::White;
using testing_support::Red;
using testing_support::Blue;

// A red-to-blue gradient: red runs 255 -> 0, blue 0 -> 255.
TUltraGradient redToBlue(TUltraGradientDir direction, int steps = 255)
{
    // SetActive is needed because a new gradient is inactive and would draw nothing. The default
    // of 255 steps is the largest count the setter keeps.
    TUltraGradient g;
    g.SetActive(true);
    g.SetFromColor(clRed);
    g.SetToColor(clBlue);
    g.SetOrientation(direction);
    g.SetSteps(steps);
    return g;
}

// The gradient over rect (the whole picture when not given) of a white
// picture.
QImage filled(const TUltraGradient &g, int width, int height, TUltraRect rect = {}, qreal ratio = 1)
{
    // Width, height and rect are in logical pixels and only the storage grows with the ratio: 40 x
    // 20 at ratio 2 takes 80 x 40 device pixels. The ratio has to be set before the painter opens,
    // as the painter takes its scale from the picture.
    QImage image(qRound(width * ratio), qRound(height * ratio), QImage::Format_ARGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(White);
    // An all-zero rect stands for the omitted argument, so a caller cannot ask for a zero
    // rectangle itself.
    if (rect.IsZero())
        rect = TUltraRect::ExclusiveFromSize(0, 0, width, height);
    QPainter painter(&image);
    TUltraGraphicUtils::DrawGradient(painter, rect, 1, Qt::SolidLine, g);
    painter.end();
    return image;
}

// The colour of band i of n.
QRgb band(int i, int n)
{
    // Blue grows with i as red shrinks: band(1, 4) gets 85 for blue and 170 for red. A lone band
    // gets 0, as n - 1 would be a zero divisor.
    const int toward = n > 1 ? MulDiv(i, 255, n - 1) : 0;
    return qRgb(255 - toward, 0, toward);
}

// Gives the colour of the first pixel, whatever has been drawn there; the one-bit test reads both
// a cleared and a painted bitmap with it.
QRgb cleared(const QBitmap &bitmap)
{
    return bitmap.toImage().convertToFormat(QImage::Format_ARGB32).pixel(0, 0);
}

} // namespace

TEST(UltraGradient, SettersKeepTheirRangesAndReportChanges)
{
    TUltraGradient g;
    int changes = 0;
    g.OnChange = [&](TUltraTwainColors *) { ++changes; };

    struct Case {
        int set, steps;
    };
    // The count goes from 255 to 255, 1, 1, 255 and 17, so the second, fourth and fifth calls are
    // the ones that report a change.
    for (const Case c : {Case{300, 255}, Case{0, 1}, Case{-7, 1}, Case{256, 255}, Case{17, 17}}) {
        g.SetSteps(c.set);
        EXPECT_EQ(g.Steps(), c.steps) << c.set;
    }
    EXPECT_EQ(changes, 3); // 300 keeps 255; -7 keeps 1
    g.SetPercentFilling(150);
    EXPECT_EQ(g.PercentFilling(), 100);
    g.SetPercentFilling(-1);
    EXPECT_EQ(g.PercentFilling(), 0);

    changes = 0;
    // These three values are the defaults of a new gradient, so setting them again must not call
    // OnChange.
    g.SetActive(false);
    g.SetFromColor(clGray);
    g.SetToColor(clBlack);
    EXPECT_EQ(changes, 0); // nothing changed
    g.SetFromColor(clWhite);
    g.SetBrushStyle(bsCross);
    g.SetOrientation(fgdRectangle);
    g.SetBufferedDraw(true);
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(g.FromRGB(), clWhite);
}

TEST(UltraGradient, DefaultsOfANewGradient)
{
    const TUltraGradient g;
    EXPECT_FALSE(g.Active());
    EXPECT_FALSE(g.BufferedDraw());
    EXPECT_EQ(g.Orientation(), fgdHorizontal);
    EXPECT_EQ(g.Steps(), 255);
    EXPECT_EQ(g.PercentFilling(), 100);
    EXPECT_EQ(g.BrushStyle(), bsSolid);
    EXPECT_EQ(g.FromColor(), clGray);
    EXPECT_EQ(g.ToColor(), clBlack);
}

TEST(UltraGradient, NothingIsDrawnWhenInactiveWithOneStepOrOnAFewColourDevice)
{
    TUltraGradient inactive = redToBlue(fgdHorizontal);
    inactive.SetActive(false);
    EXPECT_TRUE(RegionIs(filled(inactive, 8, 8), QRect(0, 0, 8, 8), White));
    EXPECT_TRUE(RegionIs(filled(redToBlue(fgdHorizontal, 1), 8, 8), QRect(0, 0, 8, 8), White));

    // A one-bit device takes drawing (by hand here), but no gradient.
    QBitmap byHand(8, 8);
    byHand.fill(Qt::color0);
    const QRgb empty = cleared(byHand);
    QPainter handPainter(&byHand);
    handPainter.fillRect(0, 0, 8, 8, Qt::color1);
    handPainter.end();
    // Shows that drawing on such a bitmap is visible in this pixel; without that, finding it empty
    // after the gradient would prove nothing.
    ASSERT_NE(cleared(byHand), empty);

    QBitmap bitmap(8, 8);
    bitmap.fill(Qt::color0);
    QPainter painter(&bitmap);
    ASSERT_LE(painter.device()->depth(), 15);
    // Calls Fill directly, since the helper filled draws on a 32-bit picture.
    redToBlue(fgdHorizontal).Fill(painter, {0, 0, 8, 8}, 1, Qt::SolidLine);
    painter.end();
    EXPECT_TRUE(RegionIs(bitmap.toImage(), QRect(0, 0, 8, 8), empty));
}

TEST(UltraGradient, FewerPixelsThanStepsGiveOneBandPerRowOrColumn)
{
    // Four rows, 255 steps: four bands, From first and To last.
    const QImage rows = filled(redToBlue(fgdHorizontal), 6, 4);
    // A horizontal gradient stacks its bands from top to bottom, so the colour changes with y and
    // both ends of a row agree.
    EXPECT_TRUE(PixelsAre(rows, {{0, 0, Red}, {5, 0, Red}, {0, 1, band(1, 4)}, {5, 2, band(2, 4)}, {0, 3, Blue},
                                 {5, 3, Blue}}));
    const QImage columns = filled(redToBlue(fgdVertical), 4, 6);
    EXPECT_TRUE(PixelsAre(columns, {{0, 0, Red}, {0, 5, Red}, {1, 3, band(1, 4)}, {2, 0, band(2, 4)},
                                    {3, 0, Blue}, {3, 5, Blue}}));
}

TEST(UltraGradient, BandEdgesFollowMulDiv)
{
    // 10 rows in 3 bands: rows 0-2, 3-6, 7-9 (MulDiv(1, 10, 3) = 3, MulDiv(2, 10, 3) = 7).
    const QImage image = filled(redToBlue(fgdHorizontal, 3), 5, 10);
    // Row 6 belongs to this band only through rounding: 2 * 10 / 3 is 6.67, and cutting it to 6
    // would start the blue band one row early.
    const QRgb middle = band(1, 3);
    EXPECT_TRUE(PixelsAre(image, {{0, 2, Red}, {0, 3, middle}, {4, 6, middle}, {4, 7, Blue}, {0, 9, Blue}}));

    // The same across: columns 0-2, 3-6, 7-9.
    const QImage across = filled(redToBlue(fgdVertical, 3), 10, 5);
    EXPECT_TRUE(PixelsAre(across, {{2, 0, Red}, {3, 0, middle}, {6, 4, middle}, {7, 4, Blue}}));
}

TEST(UltraGradient, ConvergentDirectionsMeetInTheMiddle)
{
    // 10 rows: From at the top and the bottom, To at rows 4 and 5.
    const QImage rows = filled(redToBlue(fgdHorzConvergent), 3, 10);
    EXPECT_TRUE(PixelsAre(rows, {{0, 0, Red}, {2, 9, Red}, {1, 4, Blue}, {1, 5, Blue}, {0, 1, band(1, 5)}}));
    const QImage columns = filled(redToBlue(fgdVertConvergent), 10, 3);
    EXPECT_TRUE(PixelsAre(columns, {{0, 0, Red}, {9, 2, Red}, {4, 1, Blue}, {5, 1, Blue}}));
    // Odd sizes: the two halves share the middle row, which ends both.
    const QImage odd = filled(redToBlue(fgdHorzConvergent), 3, 9);
    // Nine rows give five bands per half, as ten do, because row 4 counts in both; rows 3 and 5
    // mirror each other as band 3.
    EXPECT_TRUE(PixelsAre(odd, {{0, 0, Red}, {0, 8, Red}, {0, 4, Blue}, {0, 3, band(3, 5)}, {0, 5, band(3, 5)}}));
}

TEST(UltraGradient, ABandOnePixelHighOrWideHasTheStartColour)
{
    // One band only: no division by its count less one.
    EXPECT_TRUE(RegionIs(filled(redToBlue(fgdHorizontal), 7, 1), QRect(0, 0, 7, 1), Red));
    EXPECT_TRUE(RegionIs(filled(redToBlue(fgdVertical), 1, 7), QRect(0, 0, 1, 7), Red));
    // The ring count is half the shorter side, rounded down: a height of 2 gives one ring in the
    // start colour, and the width of 1 below gives none.
    EXPECT_TRUE(RegionIs(filled(redToBlue(fgdRectangle), 3, 2), QRect(0, 0, 3, 2), Red));
    // Nothing at all to fill.
    EXPECT_TRUE(RegionIs(filled(redToBlue(fgdRectangle), 1, 8), QRect(0, 0, 1, 8), White));
}

TEST(UltraGradient, RectanglesNarrowTowardsTheCentre)
{
    // 20 x 20: ten rings of one pixel, From outside, To at the centre.
    const QImage image = filled(redToBlue(fgdRectangle), 20, 20);
    // A pixel's ring is its distance to the nearest side: (18, 5) is one column from the last one
    // and lies in ring 1, while (9, 9) and (10, 10) are both 9 away from theirs.
    EXPECT_TRUE(PixelsAre(image, {{0, 0, Red}, {19, 19, Red}, {0, 10, Red}, {1, 1, band(1, 10)},
                                  {18, 5, band(1, 10)}, {9, 9, Blue}, {10, 10, Blue}, {9, 10, Blue}}));
}

TEST(UltraGradient, PercentFillingLeavesTheLastBandsOut)
{
    // 10 bands at 50 %: bands 0 to 6 are drawn.
    TUltraGradient g = redToBlue(fgdHorizontal, 10);
    g.SetPercentFilling(50);
    const QImage image = filled(g, 4, 10);
    // The percentage cuts bands off but does not squeeze the colours: row 6 still has band 6 of
    // 10, not the end colour.
    EXPECT_TRUE(PixelsAre(image, {{0, 0, Red}, {0, 6, band(6, 10)}, {0, 7, White}, {3, 9, White}}));
    g.SetPercentFilling(100);
    EXPECT_TRUE(PixelIs(filled(g, 4, 10), 0, 9, Blue));
    g.SetPercentFilling(0); // bands 0 and 1
    EXPECT_TRUE(PixelsAre(filled(g, 4, 10), {{0, 1, band(1, 10)}, {0, 2, White}}));
}

TEST(UltraGradient, HatchedBandsDrawLinesOverWhatIsBeneath)
{
    TUltraGradient g = redToBlue(fgdHorizontal, 2);
    g.SetToColor(clRed); // one colour, so only the hatch shows
    auto rowIsUniform = [](const QImage &image, int y) {
        for (int x = 1; x < image.width(); ++x)
            if (image.pixel(x, y) != image.pixel(0, y))
                return false;
        return true;
    };
    g.SetBrushStyle(bsHorizontal);
    QImage image = filled(g, 16, 16);
    int redRows = 0;
    for (int y = 0; y < 16; ++y) {
        EXPECT_TRUE(rowIsUniform(image, y)) << "row " << y;
        redRows += image.pixel(0, y) == Red;
    }
    // Which rows carry the hatch is left open; some must be red and some must still show the white
    // picture.
    EXPECT_GT(redRows, 0);
    EXPECT_LT(redRows, 16);

    g.SetBrushStyle(bsVertical);
    // Turning the picture by 90 degrees makes its columns into rows, so the same row check serves.
    image = filled(g, 16, 16).transformed(QTransform().rotate(90));
    int redColumns = 0;
    for (int y = 0; y < 16; ++y) {
        EXPECT_TRUE(rowIsUniform(image, y)) << "column " << y;
        redColumns += image.pixel(0, y) == Red;
    }
    EXPECT_GT(redColumns, 0);
    EXPECT_LT(redColumns, 16);

    // Styles that name no hatch draw nothing.
    g.SetBrushStyle(bsClear);
    EXPECT_TRUE(RegionIs(filled(g, 16, 16), QRect(0, 0, 16, 16), White));
    g.SetBrushStyle(static_cast<TBrushStyle>(42));
    EXPECT_TRUE(RegionIs(filled(g, 16, 16), QRect(0, 0, 16, 16), White));
}

TEST(UltraGradient, BiasLinesRunFromTheirCorner)
{
    // 20 x 20: 40 bands of one line each; the line through (1, 1) is the
    // second, the one through (18, 18) the 36th.
    const QImage left = filled(redToBlue(fgdLeftBias), 20, 20);
    // For the points checked here the band is x + y - 1: (1, 1) and (0, 2) share band 1, and (10,
    // 9) lies in band 18. The right bias mirrors x, so there (18, 1) is in band 1.
    EXPECT_TRUE(PixelsAre(left, {{1, 1, band(1, 40)}, {0, 2, band(1, 40)}, {18, 18, band(35, 40)},
                                 {10, 9, band(18, 40)}}));
    const QImage right = filled(redToBlue(fgdRightBias), 20, 20);
    EXPECT_TRUE(PixelsAre(right, {{18, 1, band(1, 40)}, {1, 18, band(35, 40)}}));
}

TEST(UltraGradient, BufferedDrawingLandsOnTheRectangle)
{
    // Also on a picture of two device pixels per pixel: the buffer has the
    // picture's resolution.
    const TUltraRect rect{10, 5, 30, 15};
    for (const qreal ratio : {1.0, 2.0})
        for (TUltraGradientDir direction : {fgdHorizontal, fgdVertical, fgdRectangle, fgdLeftBias, fgdVertConvergent}) {
            SCOPED_TRACE(testing::Message() << "direction " << int(direction) << ", ratio " << ratio);
            TUltraGradient g = redToBlue(direction, 6);
            // Leaves some bands out, so the comparison also covers the part of the rectangle where
            // the picture must show through the buffer.
            g.SetPercentFilling(70);
            const QImage direct = filled(g, 40, 20, rect, ratio);
            g.SetBufferedDraw(true);
            const QImage buffered = filled(g, 40, 20, rect, ratio);
            EXPECT_EQ(buffered, direct);
            // The regions below count device pixels, which match the rectangle's units at ratio 1
            // only.
            if (ratio == 1) {
                EXPECT_TRUE(RegionIs(buffered, QRect(0, 0, 10, 20), White));
                EXPECT_TRUE(RegionIs(buffered, QRect(30, 0, 10, 20), White));
                EXPECT_TRUE(RegionIs(buffered, QRect(0, 0, 40, 5), White));
            }
        }
    TUltraGradient g = redToBlue(fgdHorizontal);
    g.SetBufferedDraw(true);
    // Right and bottom are exclusive: the rectangle ends at 30 and 15, so (29, 14) is the last
    // filled pixel and (30, 14) stays white.
    EXPECT_TRUE(PixelsAre(filled(g, 40, 20, rect), {{10, 5, Red}, {29, 14, Blue}, {9, 5, White}, {30, 14, White}}));
}
