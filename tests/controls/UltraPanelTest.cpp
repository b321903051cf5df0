// The flat panel rendered offscreen over a painted parent.

#include "controls/UltraPanel.h"

#include "ImageAssertions.h"

#include <QApplication>
#include <QCheckBox>
#include <QEnterEvent>
#include <QLinearGradient>
#include <QPainter>

#include <gtest/gtest.h>

using testing_support::PixelIs;
using testing_support::RegionHasInk;
using testing_support::RegionIs;

namespace {

// A parent that paints a horizontal gradient from black to blue and a red
// square, so that what shows through a transparent child can be told.
class PaintedParent : public QWidget
{
public:
    // The 200 by 100 size is relied on elsewhere: the gradient and the one-row image in expectedAt
    // both span 200 pixels, so a different width would need all three changed.
    PaintedParent() { resize(200, 100); }

    // Works out the parent's own colour at a point without rendering a widget. The square is
    // tested first because paintEvent draws it over the gradient. The gradient varies only with x,
    // so a single row stands for every y. x must lie in 0..199.
    static QRgb expectedAt(int x, int y)
    {
        // Half-open bounds match the 20 by 20 fill in paintEvent: columns 100..119 and rows 40..59
        // are red, while 120 and 60 are gradient again.
        if (x >= 100 && x < 120 && y >= 40 && y < 60)
            return 0xFFFF0000;
        QImage line(200, 1, QImage::Format_ARGB32);
        QPainter painter(&line);
        painter.fillRect(line.rect(), gradient());
        return line.pixel(x, 0);
    }

protected:
    // Shared by paintEvent and expectedAt, so expected and painted colours come from the same
    // stops and the same interpolation.
    static QLinearGradient gradient()
    {
        QLinearGradient g(0, 0, 200, 0);
        g.setColorAt(0, Qt::black);
        g.setColorAt(1, Qt::blue);
        return g;
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), gradient());
        painter.fillRect(100, 40, 20, 20, Qt::red);
    }
};

// Renders the widget with its children into an image, without showing it on screen. The image
// starts out opaque green, so a pixel that nothing painted stands out from the colours the tests
// expect.
QImage panelImage(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(0xFF00FF00);
    widget.render(&image);
    return image;
}

QRgb winColor(TColor color)
{
    return WinColorToColor32(color);
}

} // namespace

TEST(UltraPanel, StartsTransparentWithItsStoredColours)
{
    TUltraPanel panel;
    EXPECT_TRUE(panel.Transparent());
    EXPECT_TRUE(panel.WordWrap());
    EXPECT_TRUE(panel.ParentColor());
    EXPECT_EQ(panel.TextMargin(), 0);
    EXPECT_EQ(panel.BorderColor(), clBtnFace);
    EXPECT_EQ(panel.BorderHighlight(), clBtnHighlight);
    EXPECT_EQ(panel.BorderShadow(), clBtnShadow);
    EXPECT_EQ(panel.FlatColor(), clBtnShadow);
    EXPECT_EQ(panel.FlatColorAdjustment(), 30);
    EXPECT_TRUE(panel.Caption().isEmpty()) << "no caption from the object name";
}

TEST(UltraPanel, TransparentShowsTheParentAndOpaqueFillsWithColor)
{
    PaintedParent parent;
    // The parent owns the panel and deletes it when it goes out of scope.
    auto *panel = new TUltraPanel(&parent);
    panel->setGeometry(90, 30, 60, 40);

    const QImage through = panelImage(parent);
    // The points are the panel's first pixel, one inside the red square, the panel's last pixel
    // (90 + 60 - 1, 30 + 40 - 1) and one on plain gradient to the right of the square.
    for (const QPoint p : {QPoint(90, 30), QPoint(105, 45), QPoint(149, 69), QPoint(130, 50)})
        EXPECT_TRUE(PixelIs(through, p.x(), p.y(), PaintedParent::expectedAt(p.x(), p.y()), 1))
            << p.x() << "," << p.y();

    panel->SetTransparent(false);
    panel->SetColor(clTeal);
    const QImage opaque = panelImage(parent);
    // The red square lies wholly inside this rectangle, so the fill has to hide it as well as the
    // gradient.
    EXPECT_TRUE(RegionIs(opaque, QRect(90, 30, 60, 40), winColor(clTeal)));
    // Column 89 is just left of the panel, where the gradient must be untouched.
    EXPECT_TRUE(PixelIs(opaque, 89, 45, PaintedParent::expectedAt(89, 45), 1));

    // Parent colour: the parent's background.
    QWidget plain;
    plain.resize(50, 50);
    QPalette palette = plain.palette();
    palette.setColor(QPalette::Window, QColor(0x12, 0x34, 0x56));
    plain.setPalette(palette);
    plain.setAutoFillBackground(true);
    // SetColor is not called on this child, so ParentColor keeps its initial true and the fill
    // comes from the parent's palette.
    auto *child = new TUltraPanel(&plain);
    child->setGeometry(10, 10, 20, 20);
    child->SetTransparent(false);
    EXPECT_TRUE(RegionIs(panelImage(plain), QRect(10, 10, 20, 20), 0xFF123456));

    panel->SetTransparent(true);
    EXPECT_TRUE(PixelIs(panelImage(parent), 105, 45, 0xFFFF0000, 1)) << "transparent again";
}

TEST(UltraPanel, CaptionKeepsItsMarginAndAlignment)
{
    TUltraPanel panel;
    panel.resize(200, 40);
    panel.SetTransparent(false);
    panel.SetColor(clWhite);
    panel.SetFontColor(clBlack);
    panel.SetCaption(QStringLiteral("Left text"));
    panel.SetTextMargin(8);
    panel.SetAlignment(taLeftJustify);
    QImage image = panelImage(panel);
    EXPECT_TRUE(RegionIs(image, QRect(0, 0, 8, 40), 0xFFFFFFFF)) << "nothing inside the margin";
    // Only columns 8..11 are examined, so the caption has to start within four pixels of the
    // margin.
    EXPECT_TRUE(RegionHasInk(image, QRect(8, 0, 4, 40), 0xFFFFFFFF)) << "the text begins at the margin";
    EXPECT_TRUE(RegionIs(image, QRect(0, 0, 200, 8), 0xFFFFFFFF));

    panel.SetAlignment(taRightJustify);
    image = panelImage(panel);
    // The right margin mirrors the left one: 200 - 8 = 192 is the first column that must stay
    // blank.
    EXPECT_TRUE(RegionIs(image, QRect(192, 0, 8, 40), 0xFFFFFFFF));
    EXPECT_TRUE(RegionHasInk(image, QRect(182, 0, 10, 40), 0xFFFFFFFF));
    EXPECT_TRUE(RegionIs(image, QRect(0, 0, 100, 40), 0xFFFFFFFF));

    // Word wrap puts a long caption on several lines of a narrow panel.
    panel.resize(60, 80);
    panel.SetTextMargin(0);
    panel.SetAlignment(taLeftJustify);
    panel.SetCaption(QStringLiteral("one two three four"));
    // Counts pixel rows holding any ink. Blank rows between lines add nothing, so the result
    // follows the number of text lines rather than the height of the text block.
    auto inkRows = [&] {
        const QImage picture = panelImage(panel);
        int rows = 0;
        for (int y = 0; y < picture.height(); ++y)
            rows += !RegionIs(picture, QRect(0, y, picture.width(), 1), 0xFFFFFFFF);
        return rows;
    };
    const int wrapped = inkRows();
    panel.SetWordWrap(false);
    const int oneLine = inkRows();
    // Half as many inked rows again is enough to prove wrapping, since lines differ in height with
    // their letters. With 11 rows on one line, integer division asks for at least 16.
    EXPECT_GE(wrapped, oneLine * 3 / 2);
}

TEST(UltraPanel, DisabledCaptionIsEmbossed)
{
    TUltraPanel panel;
    panel.resize(120, 30);
    panel.SetTransparent(false);
    // Black differs from the highlight, the shadow and the red font colour, so the background
    // cannot be mistaken for any of them.
    panel.SetColor(clBlack);
    panel.SetFontColor(clRed);
    panel.SetCaption(QStringLiteral("IIII"));
    panel.setEnabled(false);
    const QImage image = panelImage(panel);
    bool highlight = false, shadow = false, red = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // These are exact matches, so an edge pixel blended with the background sets no flag;
            // each colour needs at least one fully covered pixel.
            highlight |= p == winColor(clBtnHighlight);
            shadow |= p == winColor(clBtnShadow);
            red |= p == 0xFFFF0000;
        }
    EXPECT_TRUE(highlight);
    EXPECT_TRUE(shadow);
    EXPECT_FALSE(red) << "the font colour is not used while disabled";
}

TEST(UltraPanel, BorderColoursRepaintButChangeNoPixel)
{
    PaintedParent parent;
    auto *panel = new TUltraPanel(&parent);
    panel->setGeometry(10, 10, 50, 50);
    panel->SetCaption(QStringLiteral("x"));
    const QImage before = panelImage(parent);
    panel->SetBorderColor(clRed);
    panel->SetBorderHighlight(clLime);
    panel->SetBorderShadow(clBlue);
    panel->SetFlatColor(clYellow);
    panel->SetFlatColorAdjustment(99);
    EXPECT_EQ(panel->BorderColor(), clRed);
    // Compares the whole parent image, so a border drawn anywhere in or around the panel would
    // fail the test.
    EXPECT_EQ(panelImage(parent), before);
}

TEST(UltraPanel, ReportsPaintAndMouseEnterAndLeave)
{
    TUltraPanel panel;
    panel.resize(20, 20);
    int paints = 0, enters = 0, leaves = 0;
    panel.OnPaint = [&](TUltraCustomPanel *) { ++paints; };
    panel.OnMouseEnter = [&](TUltraCustomPanel *) { ++enters; };
    panel.OnMouseLeave = [&](TUltraCustomPanel *) { ++leaves; };
    // The image is discarded; rendering is only a way to deliver one paint event to a panel that
    // is never shown.
    panelImage(panel);
    EXPECT_EQ(paints, 1);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // sendEvent delivers synchronously, so the counters can be checked without running an event
    // loop.
    QApplication::sendEvent(&panel, &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&panel, &leave);
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(leaves, 1);
}

TEST(UltraPanel, EnablingGivesChildrenBackTheirStates)
{
    TUltraPanel panel;
    auto *a = new QCheckBox(&panel);
    auto *b = new QCheckBox(&panel);
    // Disabled in its own right before the panel is, which is the state that must survive the
    // panel's round trip.
    b->setEnabled(false);
    panel.setEnabled(false);
    EXPECT_FALSE(a->isEnabled());
    EXPECT_FALSE(b->isEnabled());
    // Created under a disabled parent, it starts out disabled without a call of its own, so
    // enabling the panel must enable it.
    auto *c = new QCheckBox(&panel);
    EXPECT_FALSE(c->isEnabled());
    panel.setEnabled(true);
    EXPECT_TRUE(a->isEnabled());
    EXPECT_FALSE(b->isEnabled());
    EXPECT_TRUE(c->isEnabled()) << "added while the panel was disabled";
}

TEST(UltraPanel, AlignedToTheFarEdgeKeepsThatEdge)
{
    struct Case {
        TAlign align;
        QRect start;
        QRect requested;
        QRect expected;
    };
    // For alBottom the bottom edge is 200 + 100 = 300, so a height of 150 moves the top to 300 -
    // 150 = 150. For alRight the right edge is 200 + 100 = 300, so a width of 60 moves the left to
    // 240. alTop and alNone take the requested bounds as they are.
    const Case cases[] = {
        {alBottom, {0, 200, 300, 100}, {0, 200, 300, 150}, {0, 150, 300, 150}},
        {alTop, {0, 0, 300, 100}, {0, 0, 300, 150}, {0, 0, 300, 150}},
        {alRight, {200, 0, 100, 50}, {200, 0, 60, 50}, {240, 0, 60, 50}},
        {alNone, {10, 10, 100, 50}, {10, 10, 60, 20}, {10, 10, 60, 20}},
    };
    for (const Case &c : cases) {
        TUltraPanel panel;
        // The starting geometry goes in before the alignment and the new bounds, because it
        // defines the far edge that has to be kept.
        panel.setGeometry(c.start);
        panel.SetAlign(c.align);
        panel.SetBounds(c.requested.x(), c.requested.y(), c.requested.width(), c.requested.height());
        EXPECT_EQ(panel.geometry(), c.expected) << int(c.align);
    }
}
