// The layer control base and the small persistent objects it carries.

#include "controls/KitFonts.h"
#include "controls/UltraControl.h"
#include "controls/UltraFont.h"
#include "controls/UltraGraphicUtils.h"
#include "controls/UltraImageList.h"
#include "controls/UltraMargin.h"
#include "controls/UltraTreeStateBitmaps.h"
#include "foundation/UltraRegIniFile.h"
#include "foundation/UltraStream.h"

#include "ImageAssertions.h"
#include "StreamRecords.h"
#include "TestFiles.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFontInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtEndian>

#include <gtest/gtest.h>

using testing_support::loaded;
using testing_support::PixelIs;
using testing_support::PixelsAre;
using testing_support::RegionIs;
using testing_support::saved;
using testing_support::writeFile;

namespace {

using testing_support::Red;
using testing_support::Green;
using testing_support::Blue;

// Paints its client area red on a transparent buffer and counts layouts.
class RedClientControl : public TUltraControl
{
public:
    // The base paints first and the transparent fill then wipes all it drew. What is left is red
    // inside the client rectangle and 0 elsewhere, so a pixel check shows exactly where the client
    // area lies.
    void PaintLayer(QImage &buffer) override
    {
        TUltraControl::PaintLayer(buffer);
        buffer.fill(Qt::transparent);
        QPainter painter(&buffer);
        // GetRect() counts its right and bottom edges as inside (left 5 and width 180 give right
        // 184), hence the inclusive conversion; read as exclusive edges, the red would end one
        // column and one row early.
        painter.fillRect(Client()->GetRect().ToQRectInclusive(), QColor(Red));
        ++paints;
    }
    void WheelScroll(int delta) override { wheel += delta; }

    int paints = 0;
    int wheel = 0;
    int layouts = 0;
    // Runs inside RecalcLayout(), so a test can change the control while its layout is still going
    // on.
    std::function<void()> onLayout;
    // Device pixels per pixel as another screen would have them; the
    // screen's own when 0.
    qreal ratio = 0;

protected:
    qreal BufferPixelRatio() const override { return ratio > 0 ? ratio : TUltraControl::BufferPixelRatio(); }
    // Counts before it calls onLayout, so a layout is counted even when the callback resizes the
    // control. The base version is not called; the client rectangle the tests read is worked out
    // without it.
    void RecalcLayout() override
    {
        ++layouts;
        if (onLayout)
            onLayout();
    }
};

// Delivers one mouse event synchronously, with pos in the widget's own pixels. The handlers have
// run by the time it returns, so counters can be checked straight after.
void send(QWidget &widget, QEvent::Type type, Qt::MouseButton button, QPoint pos = QPoint(5, 5))
{
    // Qt reports the buttons still held after the event: a release no longer includes its own
    // button, while a press or double click does.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(pos), QPointF(widget.mapToGlobal(pos)), button, held, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

} // namespace

TEST(UltraControl, PaintsIntoItsOwnBufferWithoutAWindow)
{
    RedClientControl control;
    // The order is left, top, right, bottom, and it is set before the bounds so that the first
    // layout already sees it.
    control.Margin()->SetMargins(2, 3, 4, 5);
    control.SetBounds(0, 0, 40, 30);
    // There is no buffer until the first render; callers of PaintBuffer() have to expect null up
    // to then.
    EXPECT_EQ(control.PaintBuffer(), nullptr);

    QImage image;
    control.renderTo(image);
    EXPECT_EQ(image.size(), QSize(40, 30));
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(control.Buffer().size(), QSize(40, 30));
    EXPECT_EQ(control.PaintBuffer(), &control.Buffer());
    // The last client column is 40 - 4 - 1 = 35 and the last row 30 - 5 - 1 = 24. Each clear pixel
    // lies one step outside an edge, which catches an error of a single pixel.
    EXPECT_TRUE(PixelsAre(image, {{2, 3, Red}, {35, 24, Red}, {1, 3, 0}, {36, 24, 0}, {35, 25, 0}}));

    // A new size gives a new buffer and a new layout.
    control.SetBounds(0, 0, 60, 20);
    control.renderTo(image);
    EXPECT_EQ(image.size(), QSize(60, 20));
    // With the same margins on 60 x 20 the client ends at 60 - 4 - 1 = 55 and 20 - 5 - 1 = 14.
    EXPECT_TRUE(PixelsAre(image, {{55, 14, Red}, {56, 14, 0}}));
    // One paint for each renderTo(); SetBounds() alone paints nothing.
    EXPECT_EQ(control.paints, 2);
}

TEST(UltraControl, TheBufferHasTheDevicePixelsOfTheScreen)
{
    // Margins (2, 3, 4, 5) on 40 x 30: the client is (2, 3) .. (35, 24) in
    // the control's own pixels, on any screen.
    RedClientControl control;
    control.Margin()->SetMargins(2, 3, 4, 5);
    control.SetBounds(0, 0, 40, 30);
    const struct
    {
        qreal ratio;
        QSize pixels;
        // Holds just the pixels that must be fully red. At 1.5 the client's rows run from 4.5 to
        // 37.5, so rows 5 to 36 are whole, 32 of them. At 1.25 its columns run from 2.5 to 45, so
        // 3 to 44 are whole, 42 of them.
        QRect red; // in device pixels
    } screens[] = {
        {1, {40, 30}, {2, 3, 34, 22}},    {2, {80, 60}, {4, 6, 68, 44}},
        {1.5, {60, 45}, {3, 5, 51, 32}},  // (3, 4.5) .. (54, 37.5): the half rows are shared
        {1.25, {50, 38}, {3, 4, 42, 27}}, // 37.5 device rows: 38 cover them
        {1, {40, 30}, {2, 3, 34, 22}},    // back on the first screen
    };
    // One control goes through all the screens in turn, so each step also checks that a buffer
    // made for the previous ratio is replaced, including the way back to 1.
    for (const auto &screen : screens) {
        control.ratio = screen.ratio;
        QImage image;
        control.renderTo(image);
        // constBits() never detaches the image, so equal addresses before and after the second
        // render mean that the same memory was painted again.
        const uchar *pixels = control.Buffer().constBits();
        control.renderTo(image);
        EXPECT_EQ(control.Buffer().constBits(), pixels) << "the same buffer painted again";
        EXPECT_EQ(image.size(), screen.pixels) << screen.ratio;
        EXPECT_EQ(image.devicePixelRatio(), screen.ratio);
        EXPECT_TRUE(RegionIs(image, screen.red, Red)) << screen.ratio;
        // On the left the very next column must be clear. On the right the check is two columns
        // out, so the column directly beside the red is left open.
        EXPECT_TRUE(PixelsAre(
            image, {{screen.red.left() - 1, screen.red.top(), 0}, {screen.red.right() + 2, screen.red.bottom(), 0}}))
            << screen.ratio;
    }
    EXPECT_EQ(control.layouts, 1) << "a new ratio is no new layout";
}

TEST(UltraControl, ShownOnScreenThePaintPresentsTheBuffer)
{
    QWidget window;
    window.resize(80, 60);
    // Created with new because the window becomes its parent and deletes it; a parented control
    // must not be deleted a second time by the test.
    auto *control = new RedClientControl;
    control->setParent(&window);
    control->SetBounds(10, 10, 30, 20);
    window.show();
    // Lets the pending show and paint events arrive before the window is grabbed.
    QApplication::processEvents();
    const QImage grabbed = window.grab().toImage();
    // With no margin set the client is the whole control: 30 x 20 at (10, 10) ends at (39, 29) in
    // the window.
    EXPECT_TRUE(PixelsAre(grabbed, {{10, 10, Red}, {39, 29, Red}}));
    // Only a lower bound, as the window system and grab() may each cause a paint of their own.
    EXPECT_GE(control->paints, 1);
}

TEST(UltraControl, ResizeDerivesTheClientAreaFromTheMargin)
{
    RedClientControl control;
    control.Margin()->SetMargins(5, 10, 15, 20);
    control.SetBounds(0, 0, 200, 100);
    const TUltraClientArea *client = control.Client();
    // The margins come off both sides: 200 - 5 - 15 = 180 wide and 100 - 10 - 20 = 70 high. The
    // rectangle's inclusive edges are then 5 + 180 - 1 = 184 and 10 + 70 - 1 = 79.
    EXPECT_EQ(client->Left, 5);
    EXPECT_EQ(client->Top, 10);
    EXPECT_EQ(client->Width, 180);
    EXPECT_EQ(client->Height, 70);
    EXPECT_EQ(client->GetRect(), (TUltraRect{5, 10, 184, 79}));
    EXPECT_EQ(control.layouts, 1);
    // Only a change of size lays out again; the client rectangle is relative to the control, so a
    // move leaves it valid.
    control.SetBounds(5, 5, 200, 100); // moved, same size
    EXPECT_EQ(control.layouts, 1);
}

TEST(UltraControl, AResizeFromInsideTheLayoutDoesNotRecurse)
{
    RedClientControl control;
    // Each layout asks for 10 more pixels. A control that laid out again at once would climb from
    // 100 to 500 in 41 layouts; the limit lets such a control fail the count below instead of
    // exhausting the stack.
    control.onLayout = [&] {
        if (control.width() < 500)
            control.SetBounds(0, 0, control.width() + 10, 50);
    };
    control.SetBounds(0, 0, 100, 50);
    // The inner SetBounds() takes effect on the width at once, but its layout is put off, so the
    // count stays at 1 while the width is 110.
    EXPECT_EQ(control.layouts, 1);
    EXPECT_EQ(control.width(), 110);
    // The size the layout set is caught up with at the next paint.
    control.onLayout = nullptr;
    QImage image;
    control.renderTo(image);
    // The layout that was put off runs inside renderTo(). The callback had to be cleared first, or
    // this layout would have widened the control again to 120.
    EXPECT_EQ(control.layouts, 2);
    EXPECT_EQ(control.Client()->Width, 110);
}

TEST(UltraControl, AdjustSizeOnlyWhenAsked)
{
    QWidget host;
    host.resize(320, 240);
    // Declared after host and therefore destroyed before it. The other way round, the host would
    // delete its child, which lives on the stack.
    RedClientControl control;
    control.setParent(&host);
    control.SetBounds(7, 8, 50, 40);
    control.SetHostControl(&host);

    control.AdjustSize();
    // SizeAutoAdjusted is off by default, and then AdjustSize() leaves even the position alone.
    EXPECT_EQ(control.geometry(), QRect(7, 8, 50, 40));

    control.SizeAutoAdjusted = true;
    // The count so far is kept so that the check below sees only what AdjustSize() itself adds.
    const int layouts = control.layouts;
    control.AdjustSize();
    // The control takes the host's size and goes to its top left corner, dropping its own offset
    // of (7, 8).
    EXPECT_EQ(control.geometry(), QRect(0, 0, 320, 240));
    EXPECT_EQ(control.layouts, layouts + 1);
    EXPECT_EQ(control.Client()->Width, 320);

    // Its own host: it only moves, and lays out again.
    RedClientControl alone;
    alone.SizeAutoAdjusted = true;
    alone.SetBounds(3, 4, 20, 10);
    alone.AdjustSize();
    EXPECT_EQ(alone.geometry(), QRect(0, 0, 20, 10));
    // One layout from SetBounds() and one from AdjustSize(), which lays out here although the size
    // stays 20 x 10.
    EXPECT_EQ(alone.layouts, 2);
}

// Qt sends a double click as press, release, double click, release, with the double click event in
// place of the second press. The control reports it through OnDblClick alone, not through
// OnMouseDown as well.
TEST(UltraControl, TheSecondPressOfADoubleClickIsSwallowed)
{
    RedClientControl control;
    control.SetBounds(0, 0, 50, 50);
    int downs = 0, ups = 0, clicks = 0, doubles = 0;
    control.OnMouseDown = [&](TUltraControl *, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) {
        ++downs;
        EXPECT_EQ(QPoint(x, y), QPoint(5, 5));
    };
    control.OnMouseUp = [&](TUltraControl *, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { ++ups; };
    control.OnClick = [&](TUltraControl *) { ++clicks; };
    control.OnDblClick = [&](TUltraControl *) { ++doubles; };

    send(control, QEvent::MouseButtonPress, Qt::LeftButton);
    send(control, QEvent::MouseButtonRelease, Qt::LeftButton);
    send(control, QEvent::MouseButtonDblClick, Qt::LeftButton);
    send(control, QEvent::MouseButtonRelease, Qt::LeftButton);
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(doubles, 1);
    // The only click comes from the first release. The release that ends the double click still
    // reaches OnMouseUp, which makes two ups, but must not count as another click.
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(ups, 2);

    // The press after that is handled.
    send(control, QEvent::MouseButtonPress, Qt::LeftButton);
    send(control, QEvent::MouseButtonRelease, Qt::LeftButton);
    EXPECT_EQ(downs, 2);
    EXPECT_EQ(clicks, 2);

    // A release outside is no click; a right button never clicks.
    send(control, QEvent::MouseButtonPress, Qt::LeftButton);
    // x = 80 lies outside the 50 pixel wide control, so the press before it counts as a down and
    // no click follows.
    send(control, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(80, 5));
    send(control, QEvent::MouseButtonPress, Qt::RightButton);
    send(control, QEvent::MouseButtonRelease, Qt::RightButton);
    EXPECT_EQ(clicks, 2);
    // Two downs from before, the left press released outside, and the right press: the right
    // button does reach OnMouseDown, it just never clicks.
    EXPECT_EQ(downs, 4);
}

TEST(UltraControl, WheelPopupAndCapture)
{
    RedClientControl control;
    control.SetBounds(0, 0, 50, 50);
    // The pixel delta is empty and the angle delta is -240, two notches of Qt's 120 units towards
    // the user. WheelScroll() gets the raw angle, not a number of notches.
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&control, &wheel);
    EXPECT_EQ(control.wheel, -240);

    QMenu menu;
    menu.addAction(QStringLiteral("Play"));
    control.SetPopupMenu(&menu);
    QPoint asked;
    bool handle = true;
    // Captures handle by reference, so the test changes the handler's answer between two sends of
    // the same event.
    control.OnContentPopup = [&](TUltraControl *, QPoint pos, bool &handled) {
        asked = pos;
        handled = handle;
    };
    // The two points differ on purpose: the handler must get (7, 9), the place in the control, and
    // not (107, 109), the place on the screen.
    QContextMenuEvent byKeyboard(QContextMenuEvent::Mouse, QPoint(7, 9), QPoint(107, 109));
    QApplication::sendEvent(&control, &byKeyboard);
    EXPECT_EQ(asked, QPoint(7, 9));
    // A handler that sets handled keeps the attached menu closed; with handled false the control
    // opens the menu itself.
    EXPECT_FALSE(menu.isVisible());
    handle = false;
    QApplication::sendEvent(&control, &byKeyboard);
    EXPECT_TRUE(menu.isVisible());
    // An open popup takes the mouse for itself, so it is closed before capture is looked at.
    menu.hide();

    EXPECT_FALSE(control.Capturing());
    control.BeginMouseCapture();
    EXPECT_TRUE(control.Capturing());
    control.EndMouseCapture();
    EXPECT_FALSE(control.Capturing());
}

TEST(UltraControl, CreationValuesAndAssignment)
{
    TUltraControl control;
    EXPECT_EQ(control.WheelLength, 1);
    EXPECT_EQ(control.BkColor, 0u);
    EXPECT_TRUE(control.VisualParamsLoaded);
    EXPECT_FALSE(control.SizeAutoAdjusted);
    EXPECT_TRUE(control.ImagePath().isEmpty());
    // These are the values of a new font. The ini reader falls back to a size of 9 instead, so the
    // two defaults must not be merged.
    EXPECT_EQ(control.Font()->FontName, QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(control.Font()->FontSize, 10);
    EXPECT_EQ(control.Client()->Width, 0);
    control.SetWorkPath(QStringLiteral("/skins/"));
    EXPECT_EQ(control.WorkPath(), QStringLiteral("/skins/"));

    RedClientControl source;
    // Written directly to the field, so it has to come before SetBounds(), whose layout then gives
    // a client 30 - 4 = 26 wide.
    source.Margin()->Left = 4;
    source.SetBounds(0, 0, 30, 20);
    source.Caption = QStringLiteral("Songs");
    source.BkColor = 0xFF123456;
    source.BorderColor = 0xFF654321;
    QImage image;
    // Gives source a buffer. Without a render PaintBuffer() would be null on both sides and the
    // last comparison would prove nothing.
    source.renderTo(image);
    TUltraControl dest;
    source.AssignTo(dest);
    EXPECT_EQ(dest.Margin()->Left, 4);
    EXPECT_EQ(dest.Client()->Width, 26);
    EXPECT_EQ(dest.Caption, QStringLiteral("Songs"));
    EXPECT_EQ(dest.BkColor, 0xFF123456u);
    EXPECT_EQ(dest.BorderColor, 0xFF654321u);
    // The pointer itself is copied, so dest shows the buffer of source and has no pixels of its
    // own. It is valid only while source lives; here dest is declared later and destroyed first.
    EXPECT_EQ(dest.PaintBuffer(), source.PaintBuffer());
}

TEST(UltraControl, KitClassesAreRegistered)
{
    // These classes are looked up by name at run time, so a class that lost its registration would
    // still compile and only fail here.
    for (const char *name : {"TUltraMargin", "TUltraClientArea", "TUltraFont", "TUltraTreeStateBitmaps",
                             "TUltraImageListItem", "TUltraImageList"}) {
        TUltraClassFactory factory = FindUltraClass(QString::fromLatin1(name));
        // Has to be an ASSERT, since the next line calls the factory.
        ASSERT_NE(factory, nullptr) << name;
        // The factory returns an object the caller owns; the nullptr argument is all it needs to
        // make one.
        std::unique_ptr<TUltraLinkObject> object(factory(nullptr));
        EXPECT_STREQ(object->ClassName(), name);
    }
}

// ---------------------------------------------------------------- fonts and margins

namespace {

// Each test gets its own empty folder, which is deleted with all its files when the fixture goes.
class IniFixture : public ::testing::Test
{
protected:
    // Returns the full path, ready for a reader to open. name may include a folder. The check
    // inside is an EXPECT because gtest allows ASSERT only in functions returning void.
    QString writeIni(const QByteArray &text, const QString &name = QStringLiteral("skin.ini"))
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(writeFile(path, text));
        return path;
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(IniFixture, FontFromAnIniSection)
{
    TUltraRegIniFile ini;
    // Three sections for three cases: keys left out, every key given, and a style list with an
    // unknown name and an empty entry.
    ini.SetPath(writeIni("[Title]\r\nFontStyles=[fsBold,fsItalic]\r\n"
                         "[Row]\r\nFontName=Arial\r\nFontSize=11\r\nFontColor=$FF102030\r\nBkColor=-16777216\r\n"
                         "FontStyles=fsUnderline\r\n"
                         "[Odd]\r\nFontStyles=[fsBogus,,fsStrikeOut]\r\n"));
    TUltraFont font;
    font.LoadFromIni(&ini, QStringLiteral("Title"));
    EXPECT_EQ(font.FontName, QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(font.FontSize, 9); // the reader's default, not the creation value
    EXPECT_EQ(font.FontColor, 0xFF7F7F7Fu);
    EXPECT_EQ(font.BkColor, 0xFFFFFFFFu);
    EXPECT_EQ(font.FontStyles, TFontStyles(fsBold | fsItalic));

    font.LoadFromIni(&ini, QStringLiteral("Row"));
    EXPECT_EQ(font.FontName, QStringLiteral("Arial"));
    EXPECT_EQ(font.FontSize, 11);
    EXPECT_EQ(font.FontColor, 0xFF102030u);
    // Colours are read as $ and hex digits or as signed decimals: -16777216 has the 32 bits
    // 0xFF000000, opaque black.
    EXPECT_EQ(font.BkColor, 0xFF000000u);
    // The brackets round a style list are optional.
    EXPECT_EQ(font.FontStyles, TFontStyles(fsUnderline));

    font.LoadFromIni(&ini, QStringLiteral("Odd"));
    // The unknown name and the empty entry are passed over, and the valid style after them still
    // counts.
    EXPECT_EQ(font.FontStyles, TFontStyles(fsStrikeOut));
    // A section that does not exist is still a load: every field goes to the reader's default, so
    // nothing of Row or Odd stays behind.
    font.LoadFromIni(&ini, QStringLiteral("Missing"));
    EXPECT_EQ(font.FontStyles, TFontStyles());
    EXPECT_EQ(font.FontSize, 9);

    // No ini object or no section: nothing changes.
    font.FontSize = 33;
    // 33 is neither Row's 11 nor the default 9, so a load of any kind would show in the size.
    font.LoadFromIni(nullptr, QStringLiteral("Row"));
    font.LoadFromIni(&ini, QString());
    EXPECT_EQ(font.FontSize, 33);
}

TEST(UltraFont, PixelSizesAndDrawing)
{
    TUltraFont font;
    EXPECT_EQ(font.FontSize, 10);
    EXPECT_EQ(font.FontColor, 0xFF7F7F7Fu);
    EXPECT_EQ(font.BkColor, 0xFFFFFFFFu);
    // FontSize / 0.72 with halves to the even neighbour.
    const struct {
        int points, pixels;
    } cases[] = {{9, 12}, {10, 14}, {8, 11}, {12, 17}, {18, 25}, {27, 38}, {45, 62}, {0, 0}, {-9, -12}};
    // 9 gives 12.5 and goes down to 12, 27 gives 37.5 and goes up to 38, 45 gives 62.5 and goes
    // down to 62. Rounding halves away from zero would make 13 and 63 of the first and last. -9
    // mirrors 9.
    for (const auto &c : cases) {
        font.FontSize = c.points;
        EXPECT_EQ(font.PixelSize(), c.pixels) << c.points;
    }

    font.FontName = QStringLiteral("Arial");
    font.FontSize = 9;
    font.FontColor = 0x80FF0000; // half transparent red: text is drawn opaquely
    font.FontStyles = fsBold;
    // Nothing is drawn here; the image only lets a painter exist whose font and pen can be read
    // back.
    QImage image(10, 10, QImage::Format_ARGB32);
    QPainter painter(&image);
    font.ApplyTo(painter);
    // QFontInfo names the font really used, while painter.font() would only repeat the one asked
    // for. The check therefore needs Liberation Sans to be present where the tests run.
    EXPECT_EQ(QFontInfo(painter.font()).family(), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(painter.font().pixelSize(), 12);
    EXPECT_TRUE(painter.font().bold());
    EXPECT_EQ(painter.pen().color(), QColor(255, 0, 0));
}

// The font is made again after any field it is made from changed, however
// often it was asked for before.
TEST(UltraFont, FontFollowsItsFields)
{
    TUltraFont font;
    font.FontName = QStringLiteral("Arial");
    font.FontSize = 9;
    EXPECT_EQ(font.ToQFont(), KitFonts::Font(QStringLiteral("Arial"), 9));
    // The same question twice with no change between, so that a font kept from the first call is
    // covered too.
    EXPECT_EQ(font.ToQFont(), KitFonts::Font(QStringLiteral("Arial"), 9));
    font.FontSize = 10;
    EXPECT_EQ(font.ToQFont(), KitFonts::Font(QStringLiteral("Arial"), 10));
    font.FontName = QStringLiteral("宋体");
    EXPECT_EQ(font.ToQFont(), KitFonts::Font(QStringLiteral("宋体"), 10));
    // The empty set comes last, to check that styles are taken away again and not just added.
    for (const TFontStyles styles : {TFontStyles(fsBold), TFontStyles(fsItalic), TFontStyles(fsUnderline),
                                     TFontStyles(fsStrikeOut), TFontStyles(fsBold | fsUnderline), TFontStyles()}) {
        font.FontStyles = styles;
        EXPECT_EQ(font.ToQFont(),
                  KitFonts::Font(QStringLiteral("宋体"), 10, styles.testFlag(fsBold), styles.testFlag(fsItalic),
                                 styles.testFlag(fsUnderline), styles.testFlag(fsStrikeOut)))
            << styles.toInt();
    }
    TUltraFont other;
    other.FontName = QStringLiteral("Courier New");
    other.FontSize = 12;
    other.FontStyles = fsBold;
    // Assign() changes all the fields at once after a font has already been made, so that font
    // must not be handed out again.
    font.Assign(other);
    EXPECT_EQ(font.ToQFont(), KitFonts::Font(QStringLiteral("Courier New"), 12, true));
    QImage image(10, 10, QImage::Format_ARGB32);
    QPainter painter(&image);
    font.ApplyTo(painter);
    // The painter's font does not take its size from PixelSize(), which is 17 for a FontSize of
    // 12. At 9 both give 12, so this is the check that tells them apart.
    EXPECT_EQ(painter.font().pixelSize(), 16);
    EXPECT_TRUE(painter.font().bold());
}

TEST(UltraFont, RecordCarriesTheStyleMask)
{
    TUltraFont font;
    font.FontName = QStringLiteral("Tahoma");
    font.FontSize = 12;
    font.FontColor = 0xFF010203;
    font.BkColor = 0x00FFFFFF;
    font.FontStyles = fsBold | fsUnderline;
    const QByteArray bytes = saved(font);
    // String (Int32 6 + "Tahoma"), size, colour, background, then the mask.
    ASSERT_GT(bytes.size(), 30);
    // The reads below use fixed offsets: 4 bytes of length and 6 of text put the size at 10, the
    // colour at 14, the background at 18 and the mask at 22. A longer name would move them all.
    EXPECT_EQ(qFromLittleEndian<qint32>(bytes.constData()), 6);
    EXPECT_EQ(bytes.mid(4, 6), QByteArray("Tahoma"));
    EXPECT_EQ(qFromLittleEndian<qint32>(bytes.constData() + 10), 12);
    EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 14), 0xFF010203u);
    // 5 has two bits set, one for each of the two styles.
    EXPECT_EQ(qFromLittleEndian<qint32>(bytes.constData() + 22), 5);

    TUltraFont back;
    ASSERT_TRUE(loaded(back, bytes));
    EXPECT_EQ(back.FontName, font.FontName);
    EXPECT_EQ(back.FontSize, 12);
    EXPECT_EQ(back.FontColor, font.FontColor);
    EXPECT_EQ(back.BkColor, font.BkColor);
    EXPECT_EQ(back.FontStyles, TFontStyles(fsBold | fsUnderline));

    TUltraFont copy;
    font.AssignTo(copy);
    // Comparing whole records covers every stored field at once, including those not checked one
    // by one above.
    EXPECT_EQ(saved(copy), bytes);
}

TEST_F(IniFixture, MarginAndClientArea)
{
    TUltraRegIniFile ini;
    ini.SetPath(writeIni("[Margin]\r\nLeft=3\r\nTop=4\r\nBottom=-2\r\n"));
    TUltraMargin margin;
    margin.LoadFromIni(&ini, QStringLiteral("Margin"));
    EXPECT_EQ(margin.Left, 3);
    EXPECT_EQ(margin.Top, 4);
    // A key that is left out reads as 0, and a negative margin is kept as it is.
    EXPECT_EQ(margin.Right, 0);
    EXPECT_EQ(margin.Bottom, -2);
    margin.LoadFromIni(&ini, QString());
    EXPECT_EQ(margin.Left, 3);

    const QByteArray bytes = saved(margin);
    // Bottom is the fourth 32-bit number of the record, hence offset 12.
    EXPECT_EQ(qFromLittleEndian<qint32>(bytes.constData() + 12), -2);
    TUltraMargin back;
    ASSERT_TRUE(loaded(back, bytes));
    EXPECT_EQ(saved(back), bytes);
    TUltraMargin copy;
    margin.AssignTo(copy);
    EXPECT_EQ(copy.Top, 4);

    TUltraClientArea area;
    area.SetArea(5, 10, 180, 70);
    EXPECT_EQ(area.GetRect(), (TUltraRect{5, 10, 184, 79}));
    TUltraClientArea areaBack;
    ASSERT_TRUE(loaded(areaBack, saved(area)));
    EXPECT_EQ(areaBack.GetRect(), area.GetRect());
}

// ---------------------------------------------------------------- image lists

namespace {

// The format is not premultiplied, so a half transparent colour keeps its exact channel values and
// can be compared later. At the default size the last pixel is (3, 2).
QImage solid(QRgb color, int w = 4, int h = 3)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

} // namespace

TEST_F(IniFixture, ImageListSkipsMissingPictures)
{
    ASSERT_TRUE(TUltraGraphicUtils::SavePictureToFile(solid(Red), dir.filePath(QStringLiteral("play.png"))));
    // Nothing has made the folder pics, so saving has to create it. The colour has an alpha of
    // 100, which must survive the bmp file.
    ASSERT_TRUE(TUltraGraphicUtils::SavePictureToFile(solid(qRgba(0, 0, 255, 100), 5, 5),
                                                      dir.filePath(QStringLiteral("pics/stop.bmp"))));
    // pause.png is never written. The files are named relative to the ini's folder, one of them
    // with a backslash.
    const QString ini = writeIni("[Options]\r\nImageWidth=16\r\nImageHeight=20\r\n"
                                 "[Images]\r\nCount=3\r\n"
                                 "Name0=Play\r\nFileName0=play.png\r\n"
                                 "Name1=Pause\r\nFileName1=pause.png\r\n"
                                 "Name2=Stop\r\nFileName2=pics\\stop.bmp\r\n");
    TUltraImageList list;
    EXPECT_EQ(list.ImageWidth, 24);
    ASSERT_TRUE(list.LoadFromIni(ini));
    EXPECT_EQ(list.ImageWidth, 16);
    EXPECT_EQ(list.ImageHeight, 20);
    // The entry without a picture leaves no gap: Stop, third in the file, becomes Item(1).
    // Positions in the list are therefore not the numbers in the ini.
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Item(0)->ImageName, QStringLiteral("Play"));
    EXPECT_EQ(list.Item(1)->ImageName, QStringLiteral("Stop"));
    EXPECT_EQ(list.Item(1)->Width(), 5);
    EXPECT_TRUE(PixelIs(list.Item(0)->Buffer, 3, 2, Red));
    EXPECT_TRUE(PixelIs(list.Item(1)->Buffer, 0, 0, qRgba(0, 0, 255, 100)));
    // Positions past the end or below 0 give null, so callers can ask without checking Count()
    // first.
    EXPECT_EQ(list.Item(2), nullptr);
    EXPECT_EQ(list.Item(-1), nullptr);

    // A missing file changes nothing.
    EXPECT_FALSE(list.LoadFromIni(dir.filePath(QStringLiteral("missing.ini"))));
    EXPECT_EQ(list.Count(), 2);

    // No [Options]: sizes 0. No [Images]: an empty list.
    ASSERT_TRUE(list.LoadFromIni(writeIni("[Images]\r\nCount=1\r\nFileName0=play.png\r\n", "b.ini")));
    EXPECT_EQ(list.ImageWidth, 0);
    EXPECT_EQ(list.Count(), 1);
    // A name is optional; the picture is loaded without it.
    EXPECT_TRUE(list.Item(0)->ImageName.isEmpty());
    ASSERT_TRUE(list.LoadFromIni(writeIni("[Options]\r\nImageWidth=8\r\n", "c.ini")));
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(IniFixture, ImageListCountsAndNamesFromOutsideAreBounded)
{
    ASSERT_TRUE(TUltraGraphicUtils::SavePictureToFile(solid(Red), dir.filePath(QStringLiteral("skin/a.png"))));
    // A real picture that would load if its path were accepted, so the entries naming it below are
    // refused for where they point and not because the file is missing.
    ASSERT_TRUE(TUltraGraphicUtils::SavePictureToFile(solid(Green), dir.filePath(QStringLiteral("outside.png"))));
    // The count is far larger than the four entries present, so loading must not depend on it
    // being true. Of the four, one climbs out of the ini's folder, one is an absolute path and one
    // names the folder itself; only a.png stays.
    const QString ini = writeIni("[Images]\r\nCount=2147483647\r\n"
                                 "Name0=A\r\nFileName0=a.png\r\n"
                                 "Name1=Out\r\nFileName1=..\\outside.png\r\n"
                                 "Name2=Abs\r\nFileName2=" + dir.filePath(QStringLiteral("outside.png")).toUtf8() +
                                     "\r\n"
                                     "Name3=Folder\r\nFileName3=.\r\n",
                                 QStringLiteral("skin/list.ini"));
    TUltraImageList list;
    ASSERT_TRUE(list.LoadFromIni(ini));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Item(0)->ImageName, QStringLiteral("A"));
}

TEST_F(IniFixture, ImageListRecordRoundTrip)
{
    TUltraImageList list;
    list.ImageWidth = 32;
    list.ImageHeight = 16;
    for (QRgb color : {Red, qRgba(1, 2, 3, 4)}) {
        // Handed to the list with Add(); the test deletes none of the items.
        auto *item = new TUltraImageListItem;
        item->ImageName = QStringLiteral("kept only in memory");
        item->Buffer = solid(color, 3, 2);
        list.Add(item);
    }
    list.Add(new TUltraImageListItem); // an empty picture
    const QByteArray bytes = saved(list);
    // The record starts with the two sizes, the width at 0 and the height at 4, ahead of the
    // pictures.
    EXPECT_EQ(qFromLittleEndian<qint32>(bytes.constData()), 32);
    EXPECT_EQ(qFromLittleEndian<qint32>(bytes.constData() + 4), 16);

    TUltraImageList back;
    ASSERT_TRUE(loaded(back, bytes));
    EXPECT_EQ(back.ImageWidth, 32);
    EXPECT_EQ(back.ImageHeight, 16);
    ASSERT_EQ(back.Count(), 3);
    EXPECT_TRUE(back.Item(0)->ImageName.isEmpty());
    EXPECT_TRUE(PixelIs(back.Item(0)->Buffer, 2, 1, Red));
    EXPECT_TRUE(PixelIs(back.Item(1)->Buffer, 0, 0, qRgba(1, 2, 3, 4)));
    // An empty picture keeps its place in the record, so the count is still 3 and the items after
    // such a one would not shift.
    EXPECT_TRUE(back.Item(2)->Buffer.isNull());
    // The bytes match although the names are gone, because names are not part of the record.
    EXPECT_EQ(saved(back), bytes);

    // A record cut short fails the stream and loads no invented items.
    TUltraImageList cut;
    EXPECT_FALSE(loaded(cut, bytes.left(bytes.size() / 2)));
}

// ---------------------------------------------------------------- tree states

TEST_F(IniFixture, TreeStatePicturesLoadByName)
{
    QDir(dir.path()).mkpath(QStringLiteral("skin"));
    const QString skin = dir.filePath(QStringLiteral("skin/"));
    // One name stands for three files: the name itself is the normal picture, and the endings Down
    // and Active give the other two.
    ASSERT_TRUE(TUltraGraphicUtils::SavePictureToFile(solid(Red), skin + QStringLiteral("Play.png")));
    ASSERT_TRUE(TUltraGraphicUtils::SavePictureToFile(solid(Green), skin + QStringLiteral("PlayDown.png")));
    ASSERT_TRUE(TUltraGraphicUtils::SavePictureToFile(solid(Blue), skin + QStringLiteral("PlayActive.png")));

    TUltraTreeStateBitmaps states;
    states.WorkPath = dir.filePath(QStringLiteral("skin")) + QLatin1Char('\\'); // a stored Windows-style folder
    states.SetBitmapName(QStringLiteral("Play"));
    EXPECT_EQ(states.BitmapName(), QStringLiteral("Play"));
    EXPECT_TRUE(PixelIs(states.NormalBitmap, 0, 0, Red));
    EXPECT_TRUE(PixelIs(states.DownBitmap, 0, 0, Green));
    EXPECT_TRUE(PixelIs(states.ActiveBitmap, 0, 0, Blue));

    // Missing pictures keep what was there; names with folders load nothing.
    QFile::remove(skin + QStringLiteral("PlayActive.png"));
    ASSERT_TRUE(TUltraGraphicUtils::SavePictureToFile(solid(Blue), skin + QStringLiteral("Play.png")));
    // Setting the name it already has must read the files again; the normal picture turns from red
    // to blue only if it does.
    states.SetBitmapName(QStringLiteral("Play"));
    EXPECT_TRUE(PixelIs(states.NormalBitmap, 0, 0, Blue));
    EXPECT_TRUE(PixelIs(states.ActiveBitmap, 0, 0, Blue));
    states.WorkPath = skin + QStringLiteral("x/");
    states.SetBitmapName(QStringLiteral("../Play"));
    EXPECT_TRUE(PixelIs(states.DownBitmap, 0, 0, Green));
}

TEST(UltraTreeStateBitmaps, PicturesKeepTheirRolesThroughTheRecord)
{
    TUltraTreeStateBitmaps states;
    states.NormalBitmap = solid(Red);
    states.DownBitmap = solid(Green);
    states.ActiveBitmap = solid(Blue);
    const QByteArray bytes = saved(states);

    // Stored normal, active, pressed: the second picture is the blue one.
    TUltraStream stream;
    ASSERT_TRUE(stream.OpenReadBuffer(bytes));
    QImage first, second;
    // Each read moves the stream on by one picture, so the first must be read to get to the
    // second.
    ASSERT_TRUE(stream.ReadBitmap32(&first));
    ASSERT_TRUE(stream.ReadBitmap32(&second));
    EXPECT_TRUE(PixelIs(second, 0, 0, Blue));

    TUltraTreeStateBitmaps back;
    ASSERT_TRUE(loaded(back, bytes));
    EXPECT_TRUE(PixelIs(back.NormalBitmap, 0, 0, Red));
    EXPECT_TRUE(PixelIs(back.DownBitmap, 0, 0, Green));
    // Down and active differ in colour, so a reader that took the record in the order normal,
    // down, active would swap them and fail here.
    EXPECT_TRUE(PixelIs(back.ActiveBitmap, 0, 0, Blue));

    TUltraTreeStateBitmaps copy;
    states.WorkPath = QStringLiteral("/nowhere/");
    states.AssignTo(copy);
    // Setting and copying WorkPath loads nothing, so the folder need not exist; the pictures come
    // from those held in memory.
    EXPECT_EQ(copy.WorkPath, QStringLiteral("/nowhere/"));
    EXPECT_TRUE(PixelIs(copy.DownBitmap, 0, 0, Green));
}
