// The layer controls on a screen of two device pixels per pixel (this
// program runs with QT_SCALE_FACTOR=2): their buffers have the screen's
// device pixels, so lines and text are as sharp as the screen, where the
// same view painted at one device pixel per pixel and scaled up is blocky
// or blurred.

#include "controls/UltraFont.h"
#include "controls/UltraListShowItems.h"
#include "controls/UltraListShowObject.h"
#include "controls/UltraTips.h"
#include "controls/UltraWizardHeader.h"

#include "ImageAssertions.h"

#include <QGuiApplication>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using testing_support::PixelIs;
using testing_support::RegionIs;

namespace {

constexpr QRgb Paper = 0xFFFFFFFF;
constexpr QRgb Hairline = 0xFF000000;
constexpr QRgb Rule = 0xFF2040C0;

// One group of five rows 30 pixels high; each row has a hairline at its
// top, a rule one pixel thick 10 pixels below it and a line of text.
class LinePainter : public TUltraListShowItemObject
{
public:
    using TUltraListShowItemObject::TUltraListShowItemObject;

    void GetItemRect(int level, int, int index, TUltraRect &rect) override
    {
        const int width = ListView()->width();
        rect = level == 0 ? TUltraRect::InclusiveFromSize(0, 0, width, 24 + 5 * 30)
                          : TUltraRect::InclusiveFromSize(0, 24 + 30 * index, width, 30);
    }
    void PaintItem() override
    {
        TUltraRect rect;
        GetItemRect(ItemData()->Level(), ItemData()->ParentIndex(), ItemData()->Index(), rect);
        const QRect shown = rect.Translated(0, -ListView()->VertOffset()).ToQRectInclusive();
        QPainter painter(ListView()->PaintBuffer());
        painter.fillRect(shown, QColor::fromRgba(Paper));
        if (ItemData()->Level() == 0)
            return;
        painter.setPen(QPen(QColor::fromRgba(Hairline), 0)); // cosmetic: one device pixel
        painter.drawLine(shown.left(), shown.top(), shown.right(), shown.top());
        painter.setPen(QPen(QColor::fromRgba(Rule), 1));
        painter.drawLine(shown.left(), shown.top() + 10, shown.right(), shown.top() + 10);
        painter.setPen(Qt::black);
        painter.setFont(Font(0)->ToQFont());
        painter.drawText(QRect(shown.left() + 4, shown.top() + 12, 190, 16), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("Sharp text 清晰的文字"));
    }
};

class LineList : public TUltraListShowObject
{
public:
    LineList() { SetRowPainter(new LinePainter(this)); }
    int GetLevelCount() override { return 2; }
    int GetChildCount(int level, int, int index) override { return level == 0 ? (index < 0 ? 1 : 5) : 0; }
};

// The device rows of column x, from top to bottom, whose pixel is colour.
std::vector<int> rowsOf(const QImage &image, int x, int top, int bottom, QRgb colour)
{
    std::vector<int> rows;
    for (int y = top; y <= bottom; ++y)
        if (image.pixel(x, y) == colour)
            rows.push_back(y);
    return rows;
}

// Aligned 2 x 2 blocks of region that are not of one colour: none in a
// picture painted at one device pixel per pixel and pixel-doubled.
int mixedBlocks(const QImage &image, const QRect &region)
{
    int mixed = 0;
    for (int y = region.top() & ~1; y + 1 <= region.bottom(); y += 2)
        for (int x = region.left() & ~1; x + 1 <= region.right(); x += 2) {
            const QRgb p = image.pixel(x, y);
            mixed += image.pixel(x + 1, y) != p || image.pixel(x, y + 1) != p || image.pixel(x + 1, y + 1) != p;
        }
    return mixed;
}

// The sum of squared steps of grey between neighbours along the rows of
// region: the same edges blurred over more pixels give less.
double edgeEnergy(const QImage &image, const QRect &region)
{
    double energy = 0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x < region.right(); ++x) {
            const double step = qGray(image.pixel(x + 1, y)) - qGray(image.pixel(x, y));
            energy += step * step;
        }
    return energy;
}

// control painted at one device pixel per pixel and scaled to two, as the
// screen showed a buffer of the widget's own size.
QImage paintedAtOneScaled(TUltraControl &control, Qt::TransformationMode mode)
{
    QImage one(control.size(), QImage::Format_ARGB32_Premultiplied);
    one.fill(Qt::transparent);
    control.PaintLayer(one);
    return one.scaled(control.size() * 2, Qt::IgnoreAspectRatio, mode)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void expectSharpText(const QImage &native, TUltraControl &control, const QRect &logical)
{
    const QRect device(logical.topLeft() * 2, logical.size() * 2);
    const QImage doubled = paintedAtOneScaled(control, Qt::FastTransformation);
    const QImage blurred = paintedAtOneScaled(control, Qt::SmoothTransformation);
    ASSERT_EQ(mixedBlocks(doubled, device), 0);
    EXPECT_GT(mixedBlocks(native, device), 20) << "detail finer than a pixel: not pixel-doubled";
    EXPECT_GT(edgeEnergy(native, device), 2 * edgeEnergy(blurred, device)) << "edges not blurred";
}

} // namespace

TEST(HiDpi, TheScreenHasTwoDevicePixelsPerPixel)
{
    ASSERT_EQ(qGuiApp->devicePixelRatio(), 2.0) << "run with QT_SCALE_FACTOR=2";
}

TEST(HiDpi, TheListPaintsItsRowsAtTheScreensDevicePixels)
{
    LineList list;
    list.SetBounds(0, 0, 200, 120);
    ASSERT_EQ(list.devicePixelRatioF(), 2.0);
    QImage image;
    list.renderTo(image);
    ASSERT_EQ(image.size(), QSize(400, 240));
    EXPECT_EQ(image.devicePixelRatio(), 2.0);
    image = image.convertToFormat(QImage::Format_ARGB32);

    // Row 0 starts at 24: its hairline is one device pixel high, its rule
    // two (one pixel), and nothing beside them is blurred. (Column 197,
    // right of the text.)
    const int x = 2 * 197;
    EXPECT_EQ(rowsOf(image, x, 40, 100, Hairline), std::vector<int>{48});
    const std::vector<int> rule = rowsOf(image, x, 40, 100, Rule);
    ASSERT_EQ(rule.size(), 2u);
    EXPECT_EQ(rule[1], rule[0] + 1);
    EXPECT_TRUE(rule[0] == 67 || rule[0] == 68) << rule[0];
    for (int y = 40; y <= 100; ++y) {
        const QRgb pixel = image.pixel(x, y);
        EXPECT_TRUE(pixel == Paper || pixel == Hairline || pixel == Rule)
            << "row " << y << " is " << testing_support::ColorText(pixel).toStdString();
    }
    // Scrolled, the same at its new place.
    list.SetBounds(0, 0, 200, 100);
    list.SetVertOffset(30);
    list.renderTo(image);
    EXPECT_EQ(rowsOf(image.convertToFormat(QImage::Format_ARGB32), x, 0, 199, Hairline),
              (std::vector<int>{48, 108, 168}));

    list.SetVertOffset(0);
    list.renderTo(image);
    expectSharpText(image.convertToFormat(QImage::Format_ARGB32_Premultiplied), list, QRect(4, 36, 190, 16));
}

TEST(HiDpi, TheTipIsSharpAndItsPictureSmooth)
{
    // A picture of one-pixel squares: pixel-doubled it would be squares of
    // two device pixels, smoothed it mixes their colours.
    QImage checks(240, 240, QImage::Format_RGB32);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 240; ++x)
            checks.setPixel(x, y, (x + y) % 2 ? 0xFFFF0000 : 0xFF0000FF);
    TUltraTipsData data;
    data.DefaultImage = checks;
    TUltraTipItem *tip = data.Tips()->AddTip();
    tip->Title = QStringLiteral("Search for songs 搜索歌曲");
    tip->Content = QStringLiteral("Type a title or a singer and press Enter. 输入歌名或歌手，然后按回车键。");
    TUltraTipsShow show;
    show.SetTipsData(&data);
    show.SetBounds(0, 0, 615, 228);
    QImage image;
    show.renderTo(image);
    ASSERT_EQ(image.size(), QSize(1230, 456));
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);

    const QRect picture(2 * show.ImageRect().Left, 0, 2 * 240, 2 * 228);
    int mixed = 0;
    for (int y = picture.top() + 2; y < picture.bottom() - 2; y += 7)
        for (int x = picture.left() + 2; x < picture.right() - 2; x += 5) {
            const QRgb pixel = image.pixel(x, y);
            mixed += pixel != 0xFFFF0000 && pixel != 0xFF0000FF;
        }
    EXPECT_GT(mixed, 1000) << "the picture is smoothed, not pixel-doubled";

    // The etched rule: grey under white, each one pixel (two device rows)
    // and crisp.
    const QImage opaque = image.convertToFormat(QImage::Format_ARGB32);
    const int ruleY = 2 * (show.TextRect().Top - 8);
    const std::vector<int> grey = rowsOf(opaque, 400, ruleY - 6, ruleY + 6, 0xFF7F7F7F);
    ASSERT_EQ(grey.size(), 2u);
    EXPECT_EQ(grey[1], grey[0] + 1);
    for (int y = ruleY - 6; y <= ruleY + 6; ++y)
        EXPECT_TRUE(opaque.pixel(400, y) == Paper || opaque.pixel(400, y) == 0xFF7F7F7F) << y;

    expectSharpText(image, show, QRect(16, 0, 300, show.TitleRect().Bottom + 1));
    expectSharpText(image, show, QRect(24, show.TextRect().Top, 300, 40));
}

TEST(HiDpi, AHeaderDrawnThroughItsBufferIsAsSharpAsOneDrawnDirectly)
{
    TUltraWizardHeader header;
    header.resize(400, 65);
    header.SetCaptions({QStringLiteral("Do you Know? 您知道吗？")});
    header.SetComments({QStringLiteral("A comment under the caption")});
    header.SetSymbol(QStringLiteral("?"));
    const QImage direct = header.grab().toImage();
    ASSERT_EQ(direct.size(), QSize(800, 130));
    header.SetBufferedDraw(true);
    EXPECT_EQ(header.grab().toImage(), direct);
}
