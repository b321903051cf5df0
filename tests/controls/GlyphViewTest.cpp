// The glyph view and the transparent button: per-pixel alpha over a colour
// or over the parent's painting, the five frames of a button strip, its
// mouse looks, the manager that ends a stale hover look, and the action.

#include "controls/GlyphView.h"
#include "controls/UltraTransButton.h"

#include "ImageAssertions.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using testing_support::PixelIs;
using testing_support::PixelsAre;
using testing_support::RegionIs;

namespace {

// Paints a vertical gradient from white to dark green over its whole area.
class GradientParent : public QWidget
{
public:
    GradientParent() { resize(160, 100); }

    // Paints the same gradient without a widget, giving the pixels to expect wherever a child lets
    // its parent show through. It has to share gradient() with paintEvent, or the two would drift
    // apart.
    static QImage reference(QSize size)
    {
        QImage image(size, QImage::Format_ARGB32);
        QPainter painter(&image);
        painter.fillRect(image.rect(), gradient(size.height()));
        return image;
    }

protected:
    static QLinearGradient gradient(int height)
    {
        // The colour at a point depends on its row and on the full height, so a child that painted
        // the parent's background at a wrong offset would show wrong pixels.
        QLinearGradient g(0, 0, 0, height);
        g.setColorAt(0, Qt::white);
        g.setColorAt(1, QColor(0, 80, 0));
        return g;
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), gradient(height()));
    }
};

QImage rendered(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    // An opaque magenta that none of the tests expects, so an area the widget leaves unpainted
    // stands out instead of holding chance memory.
    image.fill(0xFFFF00FF);
    widget.render(&image);
    return image;
}

// A 20 x 10 picture: the left half opaque red, the right half transparent,
// with one column of half-transparent blue between them.
QImage halfPicture()
{
    QImage image(20, 10, QImage::Format_ARGB32);
    // Columns 10 to 19 keep this value; the loops write the red columns 0 to 8 and the
    // half-transparent blue column 9.
    image.fill(0x00000000);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 9; ++x)
            image.setPixel(x, y, 0xFFFF0000);
        image.setPixel(9, y, 0x800000FF);
    }
    return image;
}

// Five frames of 10 x 8 in five colours, plus extra columns at the right.
const QRgb FrameColours[5] = {0xFF101010, 0xFF202020, 0xFF303030, 0xFF404040, 0xFF505050};
QImage strip(int extraColumns = 0)
{
    QImage image(50 + extraColumns, 8, QImage::Format_ARGB32);
    // The frames cover the first 50 columns, so white remains just in the extra ones and would be
    // seen if a frame were cut too wide or too far right.
    image.fill(0xFFFFFFFF);
    QPainter painter(&image);
    for (int k = 0; k < 5; ++k)
        painter.fillRect(k * 10, 0, 10, 8, QColor::fromRgba(FrameColours[k]));
    return image;
}

// A move with no button held, as the window system sends it.
void moveOver(QWidget *widget, QPoint pos)
{
    // Sent straight to the widget with both its local and its global position; the real cursor
    // doesn't move.
    QMouseEvent event(QEvent::MouseMove, QPointF(pos), QPointF(widget->mapToGlobal(pos)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

QRgb blendChannel(int s, int d, int a)
{
    // Each product is rounded and shifted by itself before the sum. For s 64, d 128, a 64: (4096 +
    // 128) >> 8 = 16 and (128 x 191 + 128) >> 8 = 96, together 112. Rounding the sum once could
    // differ by one.
    return QRgb(((s * a + 128) >> 8) + ((d * (255 - a) + 128) >> 8));
}

} // namespace

TEST(GlyphBlend, BlendsEachChannelByTheSourceAlpha)
{
    struct Case {
        QRgb source, destination, expected;
    };
    // Alpha 0 and 255 have to be exact copies, which the formula wouldn't give: 255 at alpha 255
    // becomes (65025 + 128) >> 8 = 254.
    const Case cases[] = {
        {0x00FF0000, 0xFF123456, 0xFF123456}, // alpha 0 leaves the destination
        {0xFFABCDEF, 0xFF123456, 0xFFABCDEF}, // alpha 255 copies the source
        // alpha 128 over black: red (255 x 128 + 128) >> 8 = 128; alpha
        // 64 + (255 x 127 + 128) >> 8 = 64 + 127.
        {0x80FF0000, 0xFF000000, 0xBF800000},
        {0x40204060, 0x80A0C0E0, (blendChannel(0x40, 0x80, 0x40) << 24) | (blendChannel(0x20, 0xA0, 0x40) << 16)
                                     | (blendChannel(0x40, 0xC0, 0x40) << 8) | blendChannel(0x60, 0xE0, 0x40)},
    };
    QRgb source[4], destination[4];
    for (int i = 0; i < 4; ++i) {
        source[i] = cases[i].source;
        destination[i] = cases[i].destination;
    }
    // Blends in place: the destination row is both input and result, and the four cases go through
    // one call.
    TGlyphBlend::BlendRow(source, destination, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(destination[i], cases[i].expected) << i;

    // A bitmap blends row by row over the source's size only.
    QImage target(4, 3, QImage::Format_ARGB32);
    target.fill(0xFF000000);
    QImage picture(2, 2, QImage::Format_ARGB32);
    picture.fill(0x80FF0000);
    TGlyphBlend::BlendBitmap(target, picture);
    EXPECT_TRUE(PixelsAre(target, {{0, 0, 0xBF800000}, {1, 1, 0xBF800000}, {2, 0, 0xFF000000}, {0, 2, 0xFF000000}}));
}

TEST(GlyphBlend, DrawsOverACanvasPictureOpaquely)
{
    QImage canvas(30, 20, QImage::Format_RGB32);
    canvas.fill(0xFF00FF00);
    TGlyphBlend::DrawBlendedOverCanvas(canvas, 5, 5, halfPicture());
    // The picture's column 9 lands on x = 14. There green falls to (255 x 127 + 128) >> 8 = 127
    // and blue rises to 128, giving 0xFF007F80. The other points are the corners of the red part,
    // a clear pixel and the column just left of the picture.
    EXPECT_TRUE(PixelsAre(canvas, {{5, 5, 0xFFFF0000},
                                   {13, 14, 0xFFFF0000},
                                   {15, 5, 0xFF00FF00},
                                   {4, 5, 0xFF00FF00},
                                   {14, 8, 0xFF007F80}}));

    // Without alpha the picture is copied as it is.
    QImage plain(4, 4, QImage::Format_RGB888);
    plain.fill(QColor(1, 2, 3));
    TGlyphBlend::DrawBlendedOverCanvas(canvas, 0, 0, plain);
    EXPECT_TRUE(PixelIs(canvas, 3, 3, 0xFF010203));
}

TEST(GlyphView, BlendsOverItsColourOrOverTheParent)
{
    GradientParent parent;
    // Owned by its parent, which deletes it at the end of the test.
    auto *view = new TGlyphView(&parent);
    EXPECT_TRUE(view->AutoSize());
    EXPECT_FALSE(view->Transparent());
    EXPECT_EQ(view->size(), QSize(100, 100));
    view->move(30, 40);
    view->SetGlyph(halfPicture());
    EXPECT_EQ(view->size(), QSize(20, 10)) << "sized to the picture";

    view->SetColor(clBlue);
    QImage image = rendered(parent);
    EXPECT_TRUE(RegionIs(image, QRect(30, 40, 9, 10), 0xFFFF0000));
    EXPECT_TRUE(RegionIs(image, QRect(40, 40, 10, 10), 0xFF0000FF)) << "transparent pixels show Color";
    // Half-transparent blue over the blue Color is blue again: 128 + 127 = 255.
    EXPECT_TRUE(PixelIs(image, 39, 45, 0xFF0000FF, 1));

    view->SetTransparent(true);
    image = rendered(parent);
    const QImage background = GradientParent::reference(parent.size());
    EXPECT_TRUE(RegionIs(image, QRect(30, 40, 9, 10), 0xFFFF0000));
    // The first and last pixel of the clear half and one inside it. They lie on different rows of
    // the gradient, so a vertical shift would show.
    for (const QPoint p : {QPoint(40, 40), QPoint(49, 49), QPoint(45, 44)})
        EXPECT_TRUE(PixelIs(image, p.x(), p.y(), background.pixel(p), 1)) << p.x() << "," << p.y();
    const QRgb beneath = background.pixel(39, 45);
    // Alpha 128 leaves about half of the background and adds 128 of blue. Even a blue of 255
    // beneath stays in range: 127 + 128 = 255.
    const QRgb half = qRgb(qRed(beneath) / 2, qGreen(beneath) / 2, qBlue(beneath) / 2 + 128);
    EXPECT_TRUE(PixelIs(image, 39, 45, half, 2)) << "half blue over the gradient";

    view->SetTransparent(false);
    EXPECT_TRUE(RegionIs(rendered(parent), QRect(40, 40, 10, 10), 0xFF0000FF)) << "opaque again";

    // A picture without alpha is drawn as it is in both modes.
    QImage plain(12, 6, QImage::Format_RGB888);
    plain.fill(QColor(9, 8, 7));
    view->SetGlyph(plain);
    EXPECT_TRUE(RegionIs(rendered(parent), QRect(30, 40, 12, 6), 0xFF090807));
    view->SetTransparent(true);
    EXPECT_TRUE(RegionIs(rendered(parent), QRect(30, 40, 12, 6), 0xFF090807));

    // The size stays at the 12 x 6 of the plain picture, although the next glyph is 20 x 10.
    view->SetAutoSize(false);
    view->SetGlyph(halfPicture());
    EXPECT_EQ(view->size(), QSize(12, 6)) << "no auto size";
}

TEST(UltraTransButton, CutsFiveFramesFromTheStrip)
{
    TUltraTransButton button;
    button.SetColor(clWhite);
    button.SetGlyph(strip());
    EXPECT_EQ(button.size(), QSize(10, 8));
    for (int k = 0; k < 5; ++k) {
        // The state's number is the frame's place in the strip, counted from the left; tbsDisable
        // is the last, frame 4.
        button.SetState(TUltraTransButtonState(k));
        EXPECT_TRUE(RegionIs(rendered(button), QRect(0, 0, 10, 8), FrameColours[k])) << "frame " << k;
    }

    TUltraTransButton wide;
    wide.SetGlyph(strip(2));
    EXPECT_EQ(wide.size(), QSize(10, 8)) << "extra columns are ignored";
    wide.SetState(tbsDisable);
    EXPECT_TRUE(RegionIs(rendered(wide), QRect(0, 0, 10, 8), FrameColours[4]));

    TUltraTransButton big;
    // Its pixels are not initialised, as just the size is checked. The frame width is a
    // whole-number fifth: 250 / 5 and 252 / 5 both give 50.
    big.SetGlyph(QImage(250, 40, QImage::Format_ARGB32));
    EXPECT_EQ(big.size(), QSize(50, 40));
    big.SetGlyph(QImage(252, 40, QImage::Format_ARGB32));
    EXPECT_EQ(big.size(), QSize(50, 40));
}

TEST(UltraTransButton, OverAGradientKeepsTheBackgroundWhereTheGlyphIsClear)
{
    GradientParent parent;
    auto *button = new TUltraTransButton(&parent);
    // Each frame of the strip: halfPicture.
    QImage glyph(100, 10, QImage::Format_ARGB32);
    glyph.fill(0x00000000);
    {
        // The block ends the painter before the glyph is handed to the button.
        QPainter painter(&glyph);
        // Source mode writes the picture's pixels with their alpha in place of what is there,
        // instead of blending them.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (int k = 0; k < 5; ++k)
            painter.drawImage(k * 20, 0, halfPicture());
    }
    button->SetGlyph(glyph);
    button->SetTransparent(true);
    button->move(60, 70);
    const QImage image = rendered(parent);
    const QImage background = GradientParent::reference(parent.size());
    EXPECT_TRUE(RegionIs(image, QRect(60, 70, 9, 10), 0xFFFF0000));
    // Goes over the whole clear half of the frame and stops at the first wrong pixel, rather than
    // reporting up to a hundred.
    for (int y = 70; y < 80; ++y)
        for (int x = 70; x < 80; ++x)
            ASSERT_TRUE(PixelIs(image, x, y, background.pixel(x, y), 1)) << x << "," << y;
    EXPECT_TRUE(PixelIs(image, 59, 75, background.pixel(59, 75), 1)) << "outside the button";
}

TEST(UltraTransButton, MouseShowsPressHoverAndNormalFrames)
{
    QWidget window;
    window.resize(100, 60);
    auto *button = new TUltraTransButton(&window);
    button->SetGlyph(strip());
    button->move(20, 20);
    window.show();

    moveOver(button, QPoint(3, 3));
    EXPECT_EQ(button->State(), tbsOver);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(button->State(), tbsPress);
    EXPECT_TRUE(button->Pressed());
    QTest::mouseMove(button, QPoint(4, 4));
    EXPECT_EQ(button->State(), tbsPress) << "no hover look while pressed";
    // The button is 10 x 8, so (30, 30) lies outside it although the button still gets the
    // release.
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_EQ(button->State(), tbsNormal) << "released outside";
    EXPECT_FALSE(button->Pressed());

    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(3, 3));
    // Even with the release over the button the look goes back to normal; the hover look returns
    // with the next move, as below.
    EXPECT_EQ(button->State(), tbsNormal) << "released over it";

    // Leaving ends the hover look at once.
    moveOver(button, QPoint(3, 3));
    ASSERT_EQ(button->State(), tbsOver);
    // No real cursor takes part, so the leave event has to be sent by hand too.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_EQ(button->State(), tbsNormal);
}

TEST(UltraTransButton, ManagerEndsAHoverLookTheCursorHasLeft)
{
    // The manager is shared by the whole program, so this holds only if no button of an earlier
    // test is still alive.
    EXPECT_FALSE(TTransButtonsManager::Instance().TimerActive());
    QCursor::setPos(300, 300);
    // Read back instead of taken as (300, 300), since the platform may not put the cursor exactly
    // there.
    const QPoint cursor = QCursor::pos();
    QWidget far, near;
    far.resize(40, 40);
    near.resize(40, 40);
    far.move(cursor + QPoint(500, 500));
    // Puts the cursor at (10, 10) of this window, inside the 20 x 20 button at its corner; the
    // other window starts 500 pixels away.
    near.move(cursor - QPoint(10, 10));
    // These buttons have parents but are freed by the test. That is sound because the windows are
    // declared earlier and live longer: a child destroyed first leaves its parent's list and isn't
    // deleted twice.
    auto first = std::make_unique<TUltraTransButton>(&far);
    EXPECT_TRUE(TTransButtonsManager::Instance().TimerActive());
    auto second = std::make_unique<TUltraTransButton>(&near);
    first->resize(20, 20);
    second->resize(20, 20);
    far.show();
    near.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&far));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&near));
    // Makes sure the window really came up under the cursor, as a window manager may place it
    // elsewhere.
    ASSERT_TRUE(second->rect().contains(second->mapFromGlobal(cursor)));

    first->SetState(tbsOver);
    second->SetState(tbsOver);
    // Called directly, so that this part doesn't depend on when the timer fires.
    TTransButtonsManager::Instance().CheckButtons();
    EXPECT_EQ(first->State(), tbsNormal);
    EXPECT_EQ(second->State(), tbsOver) << "still under the cursor";

    // The timer does the same by itself.
    first->SetState(tbsOver);
    // qWaitFor runs the event loop, without which the timer couldn't fire, and gives up after ten
    // seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return first->State() == tbsNormal; }, 10000));

    EXPECT_EQ(TTransButtonsManager::Instance().ButtonCount(), 2);
    first.reset();
    EXPECT_TRUE(TTransButtonsManager::Instance().TimerActive());
    second.reset();
    EXPECT_EQ(TTransButtonsManager::Instance().ButtonCount(), 0);
    EXPECT_FALSE(TTransButtonsManager::Instance().TimerActive()) << "the last button stops the timer";
}

TEST(UltraTransButton, FollowsAndRunsItsAction)
{
    QWidget window;
    window.resize(100, 60);
    auto *button = new TUltraTransButton(&window);
    button->SetGlyph(strip());
    window.show();
    QAction action(QStringLiteral("Play"));
    action.setToolTip(QStringLiteral("Play the song"));
    int triggered = 0;
    QObject::connect(&action, &QAction::triggered, [&] { ++triggered; });
    button->SetAction(&action);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Play the song"));

    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(triggered, 1);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(40, 40));
    EXPECT_EQ(triggered, 1) << "released outside: no click";

    // The button follows later changes of the action without another SetAction, and a click while
    // it is disabled doesn't reach the action.
    action.setEnabled(false);
    EXPECT_FALSE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(triggered, 1);
    action.setEnabled(true);
    EXPECT_TRUE(button->isEnabled());
    action.setVisible(false);
    // isHidden reports the button's own hidden flag, whereas isVisible also depends on the window
    // around it.
    EXPECT_TRUE(button->isHidden());
    action.setVisible(true);

    // OnClick, when set, runs in place of the action.
    int clicks = 0;
    button->OnClick = [&](TGlyphControl *) { ++clicks; };
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(triggered, 1);

    {
        QAction shortLived;
        // Takes the place of the earlier action and is destroyed at the end of the block while
        // still attached. The button has to drop its pointer then, or Action() would return a
        // dangling one.
        button->SetAction(&shortLived);
    }
    EXPECT_EQ(button->Action(), nullptr) << "a freed action leaves the button";
}
