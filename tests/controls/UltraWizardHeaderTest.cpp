// The wizard header rendered offscreen.

#include "controls/UltraFont.h"
#include "controls/UltraGradient.h"
#include "controls/UltraWizardHeader.h"

#include "ImageAssertions.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using testing_support::PixelIs;
using testing_support::PixelsAre;
using testing_support::RegionHasInk;
using testing_support::RegionIs;

namespace {

constexpr int W = 300;
constexpr int H = TUltraWizardHeader::DefaultHeight;

// Paints the widget into an image without showing it. The size is set first because the tests
// check fixed pixel positions for a 300 x 60 header.
QImage rendered(TUltraWizardHeader &header)
{
    header.resize(W, H);
    QImage image(W, H, QImage::Format_ARGB32);
    image.fill(0xFF00FF00); // anything the header leaves shows
    header.render(&image);
    return image;
}

// Expected colours go through the same conversion as the system colour names, so the tests compare
// with the current scheme and not with fixed values.
QRgb role(TColor color)
{
    return WinColorToColor32(color);
}

} // namespace

TEST(UltraWizardHeader, StartsAsATopStripWithAGradient)
{
    TUltraWizardHeader header;
    EXPECT_EQ(header.height(), 60);
    EXPECT_EQ(header.sizeHint().height(), 60);
    EXPECT_EQ(header.PageNo(), 1);
    EXPECT_EQ(header.Color(), clWindow);
    EXPECT_TRUE(header.Gradient()->Active());
    EXPECT_EQ(header.Gradient()->FromColor(), clHighlight);
    EXPECT_EQ(header.Gradient()->ToColor(), clWindow);
    EXPECT_EQ(header.Gradient()->Orientation(), fgdVertical);
    EXPECT_TRUE(header.CaptionFont()->FontStyles.testFlag(fsBold));
    EXPECT_FALSE(header.CommentFont()->FontStyles.testFlag(fsBold));
    EXPECT_EQ(header.SymbolFont()->FontName, QStringLiteral("Wingdings"));
    EXPECT_EQ(header.SymbolFont()->FontSize, 26);
    EXPECT_TRUE(header.Glyph().isNull());
}

TEST(UltraWizardHeader, PageNumberPicksTheLine)
{
    TUltraWizardHeader header;
    EXPECT_EQ(header.CurrentCaption(), QStringLiteral("Caption"));
    EXPECT_EQ(header.CurrentComment(), QStringLiteral("Some comment text"));

    header.SetCaptions({QStringLiteral("Only")});
    header.SetComments({QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Third")});
    struct Case {
        int page;
        const char *caption;
        const char *comment;
    };
    // The page number is an index from zero, held within each list on its own. Page 1 takes
    // "Second" from three comments but "Only" from the single caption, 9 takes the last line, and
    // negative numbers down to INT_MIN take the first.
    const Case cases[] = {
        {1, "Only", "Second"}, {0, "Only", "First"}, {2, "Only", "Third"},
        {9, "Only", "Third"},  {-1, "Only", "First"}, {INT_MIN, "Only", "First"},
    };
    for (const Case &c : cases) {
        header.SetPageNo(c.page);
        EXPECT_EQ(header.CurrentCaption(), QLatin1String(c.caption)) << c.page;
        EXPECT_EQ(header.CurrentComment(), QLatin1String(c.comment)) << c.page;
    }
}

TEST(UltraWizardHeader, SymbolKeepsItsFirstCharacter)
{
    TUltraWizardHeader header;
    header.SetSymbol(QStringLiteral("JK"));
    EXPECT_EQ(header.Symbol(), QStringLiteral("J"));
    // This character takes two UTF-16 units. Cutting after one QChar would leave half a surrogate
    // pair, so the first character must be taken as a whole code point.
    header.SetSymbol(QString::fromUtf16(u"\U0001F3B5x"));
    EXPECT_EQ(header.Symbol(), QString::fromUtf16(u"\U0001F3B5"));
    header.SetSymbol(QString());
    EXPECT_TRUE(header.Symbol().isEmpty());
}

TEST(UltraWizardHeader, PaintsBackgroundTextsEdgeAndStripe)
{
    TUltraWizardHeader header;
    header.SetCaptions({QStringLiteral("Choose folders"), QStringLiteral("Where are your songs")});
    // The header starts on page 1, so the second lines are painted. The first comment is empty, so
    // drawing the wrong page would leave the comment area below without ink.
    header.SetComments({QString(), QStringLiteral("The folders are scanned for music files.")});
    const QImage image = rendered(header);
    const QRgb background = role(clWindow);

    EXPECT_TRUE(PixelsAre(image, {{0, 0, background}, {W - 1, 0, background}, {5, 30, background}}));
    // The caption at the top-left of the text area, the comment under it.
    EXPECT_TRUE(RegionHasInk(image, QRect(20, 8, 150, 12), background));
    // The 20 pixels at the left stay free down to row 53, so the text area doesn't begin before x
    // = 20.
    EXPECT_TRUE(RegionIs(image, QRect(0, 0, 20, 54), background));
    EXPECT_TRUE(RegionHasInk(image, QRect(40, 22, 200, 30), background));
    // The etched edge: its highlight line on the bottom row; its shadow line
    // lies under the stripe, which runs along rows 55 to 58.
    EXPECT_TRUE(RegionIs(image, QRect(0, H - 1, W, 1), role(clBtnHighlight)));
    // The stripe runs from the highlight colour at the left edge to the window colour at the
    // right. Row 54 just above it is still background.
    EXPECT_TRUE(PixelsAre(image, {{0, 55, role(clHighlight)}, {0, 58, role(clHighlight)},
                                  {W - 1, 56, role(clWindow)}, {0, 54, background}},
                          2));

    // Without the gradient the shadow line shows and the stripe is gone.
    header.Gradient()->SetActive(false);
    const QImage plain = rendered(header);
    // The shadow line is row 58, one above the highlight line. Rows 55 to 57, which the stripe
    // covered, are plain background again.
    EXPECT_TRUE(RegionIs(plain, QRect(0, H - 2, W, 1), role(clBtnShadow)));
    EXPECT_TRUE(RegionIs(plain, QRect(0, H - 5, 20, 3), background));
}

TEST(UltraWizardHeader, SymbolBoxOrGlyphAtTheRight)
{
    TUltraWizardHeader header;
    const QRgb background = role(clWindow);
    EXPECT_TRUE(RegionIs(rendered(header), QRect(W - 50, 5, 45, 47), background));

    header.SetSymbol(QStringLiteral("J"));
    // With the size of 300 x 60 the box covers x from 250 to 294 and y from 5 to 51. The checks
    // take two opposite corners inside it and the pixels just outside.
    QImage image = rendered(header);
    // The box (w - 50, 5, w - 5, h - 8) in the highlight colour, the symbol in it.
    EXPECT_TRUE(PixelsAre(image, {{W - 50, 5, role(clHighlight)}, {W - 6, 51, role(clHighlight)},
                                  {W - 51, 5, background}, {W - 5, 5, background}, {W - 50, 52, background}}));
    // Here the box colour is the background, so ink means that the symbol itself was drawn in
    // another colour.
    EXPECT_TRUE(RegionHasInk(image, QRect(W - 50, 5, 45, 47), role(clHighlight)));
    header.Gradient()->SetActive(false);
    // Without the gradient the box reaches down to row 54 instead of 51.
    EXPECT_TRUE(PixelIs(rendered(header), W - 50, 54, role(clHighlight))); // 3 pixels taller
    header.Gradient()->SetActive(true);

    // A glyph replaces the symbol: 20 x 20, magenta around a green square,
    // at x = 300 - 20 - 20, y = (60 - 20) / 2.
    QImage glyph(20, 20, QImage::Format_ARGB32);
    glyph.fill(0xFFFF00FF);
    // The painter is a temporary and ends with this statement, so it has finished with the image
    // before the header gets it.
    QPainter(&glyph).fillRect(5, 5, 10, 10, QColor(0, 128, 0));
    header.SetGlyph(glyph);
    image = rendered(header);
    // The glyph covers x 260 to 279 and y 20 to 39, its green square x 265 to 274 and y 25 to 34.
    // The magenta pixels at (261, 21) and (279, 39) must let the background through. The pixel at
    // (252, 7) lay in the symbol box and shows that the box is no longer painted, though the
    // symbol is still set.
    EXPECT_TRUE(PixelsAre(image, {{270, 30, 0xFF008000}, {265, 25, 0xFF008000}, {261, 21, background},
                                  {279, 39, background}, {W - 48, 7, background}}));
}

TEST(UltraWizardHeader, BufferedPaintingLooksTheSame)
{
    TUltraWizardHeader header;
    header.SetCaptions({QStringLiteral("A"), QStringLiteral("Second page")});
    header.SetSymbol(QStringLiteral("J"));
    // The direct picture is taken before the switch, from the same header at the same size.
    // Comparing two QImages compares their pixels, so texts, box, stripe and edge must all come
    // out alike.
    const QImage direct = rendered(header);
    header.SetBufferedDraw(true);
    EXPECT_EQ(rendered(header), direct);
}
