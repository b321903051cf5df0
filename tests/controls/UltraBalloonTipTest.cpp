// Balloon tips: where they go on the screens, how they look and appear,
// when they hide, and the event sounds of their icons.

#include "controls/GlobalCtrl.h"
#include "controls/UltraBalloonPlacement.h"
#include "controls/UltraBalloonTip.h"
#include "platform/Sounds.h"

#include "ImageAssertions.h"
#include "QtApp.h"

#include <QAccessible>
#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

#include <gtest/gtest.h>

#include <vector>

using testing_support::RegionHasInk;

namespace {

using Corner = TBalloonStemCorner;

// GoogleTest has no printer for a QRect, so the failure messages of the placement cases spell it
// out through this.
QString describe(const QRect &r)
{
    return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Records what reaches the platform's sound player.
struct SoundRecorder
{
    // The player is global and its lambda captures this, so the recorder has to stay where it was
    // built and outlive every sound a test starts. Tests declare it first for that reason.
    SoundRecorder()
    {
        platform::setSoundPlayer([this](platform::SoundKind kind, unsigned int, const QString &name) {
            // Sounds of other kinds are accepted but not recorded, so the lists the tests compare
            // hold event names alone.
            if (kind == platform::SoundKind::Event)
                played.push_back(name);
            // The player reports success; the mute test relies on this when it expects PlaySound
            // to return true.
            return true;
        });
    }
    // An empty player replaces the lambda before the captured object goes away. The mute is global
    // as well and is lifted here, so a test that ends muted does not silence the ones after it.
    ~SoundRecorder()
    {
        platform::setSoundPlayer({});
        platform::setSoundsMuted(false);
    }
    std::vector<QString> played;
};

// Global coordinates. In the middle of the work area a small balloon fits beside the point, so its
// stem tip can be compared with the point exactly. Needs a running application with a primary
// screen.
QPoint primaryCentre()
{
    return QGuiApplication::primaryScreen()->availableGeometry().center();
}

} // namespace

// ---------------------------------------------------------------- placement

TEST(UltraBalloonPlacement, BalloonsKeepInsideTheWorkAreaOfTheScreenThatHoldsThePoint)
{
    // Each TBalloonScreen pairs the whole screen with the work area that a panel leaves of it.
    // Both count: the work area decides whether a corner fits, the whole screen limits the final
    // push.
    const QRect full(0, 0, 1920, 1080);
    const std::vector<TBalloonScreen> panelBottom{{full, QRect(0, 0, 1920, 1040)}};
    // A panel of 32 at the top moves the start of the work area as well as its height: 1080 - 32 =
    // 1048.
    const std::vector<TBalloonScreen> panelTop{{full, QRect(0, 32, 1920, 1048)}};
    const std::vector<TBalloonScreen> panelLeft{{full, QRect(48, 0, 1872, 1080)}};
    const std::vector<TBalloonScreen> panelRight{{full, QRect(0, 0, 1872, 1080)}};
    // A second screen to the right with its panel on the left, and one above.
    const std::vector<TBalloonScreen> three{
        {full, QRect(0, 0, 1920, 1040)},
        {QRect(1920, 0, 1280, 1024), QRect(1968, 0, 1232, 1024)},
        {QRect(0, -900, 1600, 900), QRect(0, -900, 1600, 900)},
    };
    // QRect edges are inclusive, so a width of 200 ends at x + 199. For a point at 400, a stem at
    // the left gives x = 400 - 16 = 384, and one at the right gives x = 400 + 16 - 199 = 217. A
    // stem at the top puts y on the point; one at the bottom puts it 79 above, so 300 gives 221.
    const QSize size(200, 80); // stem tip 16 in from the near side
    const struct {
        const char *what;
        const std::vector<TBalloonScreen> *screens;
        QPoint point;
        // The corner handed in. NotChosen leaves the choice to PlaceBalloon; any other value is a
        // corner from an earlier placement, which is kept unless it does not fit.
        Corner corner;
        // A corner names where the stem sits on the balloon, so the balloon opens the other way:
        // BottomRight lies above the point and to its left.
        Corner expectedCorner;
        QRect bounds;
    } cases[] = {
        // First choice by the quarter of the work area; it fits.
        {"upper left", &panelBottom, {400, 300}, Corner::NotChosen, Corner::BottomRight, {217, 221, 200, 80}},
        {"lower left", &panelBottom, {400, 700}, Corner::NotChosen, Corner::TopRight, {217, 700, 200, 80}},
        // Near the bottom-right corner it opens upwards and to the left.
        {"bottom right", &panelBottom, {1900, 1030}, Corner::NotChosen, Corner::BottomRight,
         {1717, 951, 200, 80}},
        {"panel at the top", &panelTop, {1000, 40}, Corner::NotChosen, Corner::TopLeft, {984, 40, 200, 80}},
        // Right edge 1883 lies inside a work area only 1872 wide that starts at 48.
        {"panel at the left", &panelLeft, {1700, 700}, Corner::NotChosen, Corner::TopLeft, {1684, 700, 200, 80}},
        {"panel at the left, near it", &panelLeft, {60, 700}, Corner::NotChosen, Corner::TopLeft,
         {44, 700, 200, 80}},
        {"panel at the right", &panelRight, {1800, 700}, Corner::NotChosen, Corner::TopRight, {1617, 700, 200, 80}},
        {"panel at the bottom", &panelBottom, {1000, 1000}, Corner::NotChosen, Corner::BottomLeft,
         {984, 921, 200, 80}},
        // On the second screen its own work area counts.
        {"second screen", &three, {2000, 900}, Corner::NotChosen, Corner::TopLeft, {1984, 900, 200, 80}},
        {"second screen, bottom", &three, {3100, 1000}, Corner::NotChosen, Corner::BottomRight,
         {2917, 921, 200, 80}},
        {"screen above", &three, {800, -20}, Corner::NotChosen, Corner::BottomLeft, {784, -99, 200, 80}},
        // A corner chosen before stays while it fits.
        {"kept corner", &panelBottom, {400, 300}, Corner::TopRight, Corner::TopRight, {217, 300, 200, 80}},
        {"kept corner flips", &panelBottom, {400, 1000}, Corner::TopLeft, Corner::BottomLeft, {384, 921, 200, 80}},
        // Off every screen: the nearest one, and the balloon moves into it.
        {"off the screens", &three, {3500, 500}, Corner::TopRight, Corner::TopRight, {3000, 500, 200, 80}},
    };
    // The first choice opens away from the middle of the work area, and a side that does not fit
    // is flipped. The point (1000, 1000) is in the lower right quarter, so TopLeft comes first; it
    // would end at 1000 + 79 = 1079, past the work area's last row 1039, though still on the
    // screen. The stem goes to the bottom and y becomes 1000 - 79 = 921.
    for (const auto &c : cases) {
        // The stem offset of 16 is part of every expected x in the table; changing it here means
        // working those out again.
        const TBalloonPlacement placed = PlaceBalloon(c.point, size, 16, c.corner, *c.screens);
        EXPECT_EQ(placed.Corner, c.expectedCorner) << c.what;
        // The bounds can reach under a panel. At (60, 700) beside the left panel, neither side
        // fits: the stem at the right would start at -123, the one at the left starts at 44,
        // before the work area's 48. It stays at 44, since the screen itself begins at 0.
        EXPECT_EQ(placed.Bounds, c.bounds) << c.what << ": " << describe(placed.Bounds).toStdString();
    }
}

TEST(UltraBalloonPlacement, ABalloonTooWideForEitherSideIsPushedIntoTheScreen)
{
    // The last 40 rows belong to a panel, so the expected values tell a push into the screen from
    // a push into the work area.
    const std::vector<TBalloonScreen> screens{{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)}};
    // Too wide to the right and to the left of the point: its right edge
    // meets the screen's.
    TBalloonPlacement placed = PlaceBalloon({960, 300}, {1000, 80}, 16, Corner::NotChosen, screens);
    // The point 960 is just right of the middle and in the upper half, hence BottomLeft. That
    // balloon would span 944 to 1943, and with the stem at the right -23 to 976, so neither side
    // holds it.
    EXPECT_EQ(placed.Corner, Corner::BottomLeft);
    // Moved left until 920 + 999 = 1919, the screen's last column. The stem offset no longer meets
    // the point after such a push.
    EXPECT_EQ(placed.Bounds, QRect(920, 221, 1000, 80));
    // At the left edge it moves right.
    placed = PlaceBalloon({5, 500}, {300, 80}, 16, Corner::NotChosen, screens);
    // The first choice, BottomRight, would start at 5 + 16 - 299 = -278. With the stem at the left
    // it starts at 5 - 16 = -11, which is nearer but still outside.
    EXPECT_EQ(placed.Corner, Corner::BottomLeft);
    EXPECT_EQ(placed.Bounds, QRect(0, 421, 300, 80));
    // Taller than the room above and below: below the point, moved up to
    // end at the screen's bottom.
    placed = PlaceBalloon({700, 500}, {200, 700}, 16, Corner::NotChosen, screens);
    // Above the point the balloon would start at 500 - 699 = -199, so the stem changes to the top.
    EXPECT_EQ(placed.Corner, Corner::TopRight);
    // From 500 it would end at 1199. It is moved up to 380, where 380 + 699 = 1079 is the last row
    // of the screen and not the 1039 of the work area.
    EXPECT_EQ(placed.Bounds, QRect(517, 380, 200, 700));
    // Without screens it is only placed.
    placed = PlaceBalloon({-50, -50}, {200, 80}, 16, Corner::NotChosen, {});
    EXPECT_EQ(placed.Corner, Corner::TopRight);
    // x is -50 + 16 - 199 = -233. An empty list must neither fail nor pull the balloon towards the
    // origin.
    EXPECT_EQ(placed.Bounds, QRect(-233, -50, 200, 80));
}

// Styles 1 and 2 take their direction from the stem: with the stem at the top they run downwards,
// with it at the bottom upwards, so the balloon grows away from its point. Styles 3 to 6 roll and
// 7 to 10 slide through the same four directions, whatever the stem suggests: style 5 runs upwards
// although its corner is TopLeft.
TEST(UltraBalloonPlacement, AnimationStylesAndTheirDirections)
{
    using A = TBalloonAnimation;
    const struct {
        int style;
        Corner corner;
        // An empty value means no animation. Style 0 gives it, and so do numbers outside the
        // range, here -1 and 13.
        A animation;
    } cases[] = {
        {0, Corner::TopLeft, {}},
        {1, Corner::TopLeft, {A::Slide, A::TopToBottom}},
        {1, Corner::BottomRight, {A::Slide, A::BottomToTop}},
        {2, Corner::TopRight, {A::Roll, A::TopToBottom}},
        {2, Corner::BottomLeft, {A::Roll, A::BottomToTop}},
        {3, Corner::TopLeft, {A::Roll, A::RightToLeft}},
        {4, Corner::TopLeft, {A::Roll, A::LeftToRight}},
        {5, Corner::TopLeft, {A::Roll, A::BottomToTop}},
        {6, Corner::TopLeft, {A::Roll, A::TopToBottom}},
        {7, Corner::TopLeft, {A::Slide, A::RightToLeft}},
        {8, Corner::TopLeft, {A::Slide, A::LeftToRight}},
        {9, Corner::TopLeft, {A::Slide, A::BottomToTop}},
        {10, Corner::TopLeft, {A::Slide, A::TopToBottom}},
        {11, Corner::TopLeft, {A::Centre, 0}},
        {12, Corner::TopLeft, {A::Blend, 0}},
        {13, Corner::TopLeft, {}},
        {-1, Corner::TopLeft, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BalloonAnimation(c.style, c.corner), c.animation) << c.style;
}

// ---------------------------------------------------------------- the tip

TEST(UltraBalloonTip, AShownTipPointsAtItsSpotAndHidesOnceWithOneEvent)
{
    // This test follows one tip through two showings; the count of OnHide calls shows when a
    // balloon really went away.
    TUltraBalloonTip tip;
    int hides = 0;
    tip.OnHide = [&](TUltraBalloonTip *sender) {
        EXPECT_EQ(sender, &tip);
        ++hides;
    };
    // Hide may be called at any time, but OnHide has to stay quiet unless a balloon was up.
    tip.Hide(); // not shown: nothing
    EXPECT_EQ(hides, 0);

    const QPoint spot = primaryCentre();
    tip.Show(spot, QStringLiteral("Download done"), QStringLiteral("Song.mp3 is in the download folder."), 0,
             bikInformation, -1);
    // The reference is used again after the second Show and after Hide, so the tip has to keep
    // this one window instead of making a new one for each showing.
    TUltraBalloonWindow &window = *tip.Window();
    EXPECT_TRUE(tip.Visible());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(tip.Position(), spot);
    EXPECT_EQ(tip.StemPoint(), spot);
    // BalloonStemTip works within the window, so the window's corner is added to get the place on
    // the screen. This ties the placement to the window's own measures: size, stem offset and
    // corner must be those the placement used.
    EXPECT_EQ(window.geometry().topLeft() + BalloonStemTip(window.size(), window.StemOffset(), window.Corner()),
              spot);
    EXPECT_FALSE(tip.AutoHideActive()); // no time-out: up until hidden

    // Its own kind of window: no frame, on top, translucent, no focus.
    const Qt::WindowFlags flags = window.windowFlags();
    // A window type is made of several bits, some shared with other types. A plain test for
    // Qt::ToolTip would be true for an ordinary window too, so the type is masked out and compared
    // as a whole.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::ToolTip);
    EXPECT_TRUE(flags & Qt::FramelessWindowHint);
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    // Focus is refused in three places: by this flag towards the window system, by
    // WA_ShowWithoutActivating when the window is shown, and by the focus policy inside Qt. Losing
    // one could let a balloon take the keyboard from the window the user types in.
    EXPECT_TRUE(flags & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(window.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(window.focusPolicy(), Qt::NoFocus);

    // A second showing hides the first.
    tip.Show(spot + QPoint(10, 10), QStringLiteral("Again"), QStringLiteral("Text"), 0, bikWarning, -1);
    // Show ends the earlier showing with its event before the new one is up, so a listener sees
    // one OnHide for each balloon.
    EXPECT_EQ(hides, 1);
    EXPECT_TRUE(tip.Visible());
    tip.Hide();
    EXPECT_EQ(hides, 2);
    EXPECT_FALSE(window.isVisible());
    tip.Hide();
    // Still 2: the repeated Hide finds nothing shown.
    EXPECT_EQ(hides, 2);
}

// A screen reader reads the balloon: an alert named by its title, its text
// the description; one without a title is named by its text.
TEST(UltraBalloonTip, AScreenReaderReadsTheBalloon)
{
    TUltraBalloonTip tip;
    const struct
    {
        QString title;
        QString text;
        // The expected accessible name: the title, or the text where the title is empty. In the
        // second case name and description are therefore the same.
        QString name;
    } cases[] = {
        {QStringLiteral("kavo"), QStringLiteral("Song: One\nis not played."), QStringLiteral("kavo")},
        {QString(), QStringLiteral("Just a text"), QStringLiteral("Just a text")},
    };
    for (const auto &shown : cases) {
        SCOPED_TRACE(shown.text.toStdString());
        tip.Show(primaryCentre(), shown.title, shown.text, 0, bikWarning, -1);
        // Asked for again in each pass, after Show has set the new texts. Qt owns the interface,
        // so it is not deleted here.
        QAccessibleInterface *balloon = QAccessible::queryAccessibleInterface(tip.Window());
        // An assertion that ends the test, because the next lines use the pointer.
        ASSERT_NE(balloon, nullptr);
        EXPECT_EQ(balloon->role(), QAccessible::AlertMessage);
        EXPECT_EQ(balloon->text(QAccessible::Name), shown.name);
        EXPECT_EQ(balloon->text(QAccessible::Description), shown.text);
        tip.Hide();
    }
}

TEST(UltraBalloonTip, ATimeOutHidesTheTip)
{
    TUltraBalloonTip tip;
    int hides = 0;
    tip.OnHide = [&](TUltraBalloonTip *) { ++hides; };
    // A time-out above 0 starts the auto-hide; the tests that pass 0 leave the balloon up.
    tip.Show(primaryCentre(), QStringLiteral("Title"), QStringLiteral("Text"), 50, bikNone, -1);
    EXPECT_TRUE(tip.AutoHideActive());
    // The time-out needs the event loop, so events are processed until the tip is gone. Without
    // this wait the tip would still be visible at the checks below.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !tip.Visible(); }));
    EXPECT_EQ(hides, 1);
    EXPECT_FALSE(tip.Window()->isVisible());
    EXPECT_FALSE(tip.AutoHideActive());
}

TEST(UltraBalloonTip, AnchoredPositionsAreInTheAnchorsCoordinates)
{
    // Declared before the tip, so the anchor is still alive when the tip is destroyed.
    QWidget anchor;
    anchor.setGeometry(100, 120, 300, 200);
    TUltraBalloonTip tip;
    tip.ShowAt(&anchor, QPoint(40, 50), QStringLiteral("Title"), QStringLiteral("Text"), 0, bikNone, -1);
    // Position and StemPoint stay in the anchor's coordinates; the window alone is placed in
    // global ones. With the anchor at (100, 120), the point (40, 50) is (140, 170) on the screen.
    EXPECT_EQ(tip.Position(), QPoint(40, 50));
    EXPECT_EQ(tip.StemPoint(), QPoint(40, 50));
    const TUltraBalloonWindow &window = *tip.Window();
    EXPECT_EQ(window.geometry().topLeft() + BalloonStemTip(window.size(), window.StemOffset(), window.Corner()),
              anchor.mapToGlobal(QPoint(40, 50)));
}

TEST(UltraBalloonTip, TheHeadingDecidesTheStemAndTheSize)
{
    // A window can be measured without a tip and without being shown. The texts and the icon kind
    // have to be set before Measure, which reads them.
    TUltraBalloonWindow window;
    window.Text = QStringLiteral("Only a text");
    window.IconKind = bikNoIcon;
    const QSize plain = window.Measure(600);
    // With neither title nor icon there is no heading, and the small stem and the small text inset
    // apply.
    EXPECT_FALSE(window.HasHeading());
    EXPECT_EQ(window.StemHeight(), 8);
    EXPECT_EQ(window.StemWidth(), 8);
    EXPECT_EQ(window.StemOffset(), 16);
    EXPECT_EQ(window.TextInset(), 7);

    window.Title = QStringLiteral("A title");
    window.IconKind = bikWarning;
    const QSize headed = window.Measure(600);
    EXPECT_TRUE(window.HasHeading());
    EXPECT_EQ(window.StemHeight(), 16);
    EXPECT_EQ(window.StemWidth(), 16);
    EXPECT_EQ(window.StemOffset(), 15);
    // The heading has to hold the icon, so the text starts at least one pixel below the icon's
    // height. The exact inset is left open here.
    EXPECT_GE(window.TextInset(), TGlobalCtrl::IconSize + 1);
    // The heading height, the text and the larger stem, where the plain one
    // counted 9 and the small stem: the same text block in both.
    EXPECT_EQ(headed.height() - plain.height(), window.TextInset() - 1 - 9 + 16 - 8);

    // A long text wraps within the width it is given.
    window.Text = QString(QStringLiteral("word ")).repeated(200);
    const QSize wrapped = window.Measure(300);
    // The given width is an upper limit for the whole window, not for the text alone.
    EXPECT_LE(wrapped.width(), 300);
    EXPECT_GT(wrapped.height(), headed.height() * 3);
}

TEST(UltraBalloonTip, TheWindowIsABoxWithAStemOnATransparentGround)
{
    TUltraBalloonTip tip;
    tip.Options = TUltraBalloonTip::boFixedAnimation; // style 0: drawn at once
    tip.Show(primaryCentre(), QStringLiteral("Title"), QStringLiteral("Some text here"), 0, bikInformation, -1);
    TUltraBalloonWindow &window = *tip.Window();
    // Converted to plain ARGB so that alpha and colour are read as they are, not premultiplied.
    const QImage image = window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // The probes below use window coordinates as pixel positions, which holds only while the image
    // has the window's size. On a denser screen the grab would be larger and this stops the test.
    ASSERT_EQ(image.size(), window.size());
    const QPoint tipPoint = BalloonStemTip(window.size(), window.StemOffset(), window.Corner());
    // Half way up the stem, whichever side it is on: with a stem height of 16 and an image height
    // of 80 that is row 8 at the top or row 72 at the bottom.
    const int stemRow = StemAtTop(window.Corner()) ? window.StemHeight() / 2 : image.height() - window.StemHeight() / 2;
    // Both probes step from the tip towards the middle of the window. With a tip at x = 15 and a
    // stem 16 wide, the first is at 17, inside the stem, and the second at 35, past it.
    const int inStem = tipPoint.x() > image.width() / 2 ? tipPoint.x() - 2 : tipPoint.x() + 2;
    const int besideStem = tipPoint.x() > image.width() / 2 ? tipPoint.x() - window.StemWidth() - 4
                                                            : tipPoint.x() + window.StemWidth() + 4;
    EXPECT_EQ(qAlpha(image.pixel(inStem, stemRow)), 255);
    EXPECT_EQ(qAlpha(image.pixel(besideStem, stemRow)), 0);
    // Rounded corners leave the box's very corners clear.
    const int boxTop = window.TopInset();
    // The box's last row, inclusive. With a height of 80 and a stem of 16, a box starting at 16
    // ends at 79 and one starting at 0 ends at 63.
    const int boxBottom = boxTop + image.height() - window.StemHeight() - 1;
    EXPECT_EQ(qAlpha(image.pixel(0, boxTop)), 0);
    EXPECT_EQ(qAlpha(image.pixel(image.width() - 1, boxBottom)), 0);
    // The hint colour fills it; icon, title and text are drawn on it.
    const QRgb fill = TGlobalCtrl::Instance().HintColor().rgba();
    // A spot near the right edge but clear of the rounded corner and of the heading's contents, so
    // the bare fill shows there.
    EXPECT_TRUE(testing_support::PixelIs(image, image.width() - 4, boxTop + 3, fill, 2));
    EXPECT_TRUE(RegionHasInk(image, QRect(8, boxTop + 6, 16, 16), fill, 20));     // icon
    // The title is looked for from x = 30, clear of the icon's region, which ends before 24; an
    // icon alone cannot pass for a title.
    EXPECT_TRUE(RegionHasInk(image, QRect(30, boxTop + 6, 30, 16), fill, 20));    // title
    EXPECT_TRUE(RegionHasInk(image, QRect(8, boxTop + 6 + window.TextInset(), 60, 10), fill, 20)); // text
    // The window is cut to the same shape.
    EXPECT_FALSE(window.mask().contains(QPoint(besideStem, stemRow)));
    EXPECT_TRUE(window.mask().contains(QPoint(inStem, stemRow)));
}

TEST(UltraBalloonTip, FixedValuesReplaceTheGivenOnesAndAClickCanHide)
{
    TUltraBalloonTip tip;
    // Options is a set of flags. Each boFixed flag replaces one argument of Show with the matching
    // field, and the arguments below differ from the fields so that a missed replacement is
    // noticed.
    tip.Options = TUltraBalloonTip::boFixedTitle | TUltraBalloonTip::boFixedIconKind
                  | TUltraBalloonTip::boFixedPassThrough | TUltraBalloonTip::boCloseOnClick;
    tip.FixedTitle = QStringLiteral("kavo");
    tip.FixedIconKind = bikError;
    tip.FixedPassThrough = 7;
    tip.Show(primaryCentre(), QStringLiteral("Given"), QStringLiteral("Text"), 0, bikInformation, -1);
    TUltraBalloonWindow &window = *tip.Window();
    EXPECT_EQ(window.Title, QStringLiteral("kavo"));
    EXPECT_EQ(window.IconKind, bikError);
    EXPECT_EQ(window.PassThrough, 7);
    EXPECT_TRUE(window.CloseOnClick);

    QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 20), QPointF(window.mapToGlobal(QPoint(20, 20))),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // Sent directly and handled before the call returns, so the tip can be checked on the next
    // line without running the event loop.
    QApplication::sendEvent(&window, &press);
    EXPECT_FALSE(tip.Visible());

    // Without the option a click leaves it up.
    tip.Options = 0;
    // The fixed fields still hold their values, but with the options cleared Show goes back to its
    // arguments. The same window takes the new values.
    tip.Show(primaryCentre(), QStringLiteral("Given"), QStringLiteral("Text"), 0, bikInformation, 3);
    EXPECT_EQ(window.Title, QStringLiteral("Given"));
    EXPECT_EQ(window.PassThrough, 3);
    QApplication::sendEvent(&window, &press);
    EXPECT_TRUE(tip.Visible());
}

TEST(UltraBalloonTip, TheDesktopsTooltipSettingsChooseTheAnimation)
{
    // The settings as a desktop would have them, not as this one does.
    const bool desktopAware = QApplication::desktopSettingsAware();
    const bool general = QApplication::isEffectEnabled(Qt::UI_General);
    const bool animate = QApplication::isEffectEnabled(Qt::UI_AnimateTooltip);
    const bool fade = QApplication::isEffectEnabled(Qt::UI_FadeTooltip);
    QApplication::setDesktopSettingsAware(false);
    // Qt reports the single effects as off while the general one is off, so it has to be on for
    // the tooltip settings below to count.
    QApplication::setEffectEnabled(Qt::UI_General, true);
    TUltraBalloonTip tip;
    // Shows the tip under the current settings and returns the animation the window was given. The
    // settings are read anew at every showing.
    const auto shown = [&] {
        tip.Show(primaryCentre(), QStringLiteral("T"), QStringLiteral("Text"), 0, bikNone, -1);
        return std::pair(tip.Window()->AnimationStyle, tip.Window()->AnimationDuration);
    };

    QApplication::setEffectEnabled(Qt::UI_AnimateTooltip, false);
    // Without animated tooltips there is neither style nor duration, and the window is fully
    // opaque at once.
    EXPECT_EQ(shown(), std::pair(0, 0));
    EXPECT_EQ(tip.Window()->windowOpacity(), 1.0);

    QApplication::setEffectEnabled(Qt::UI_AnimateTooltip, true);
    QApplication::setEffectEnabled(Qt::UI_FadeTooltip, true);
    // Style 12 is the blend and style 1 the slide away from the stem, as BalloonAnimation maps
    // them; the fade setting chooses between the two.
    EXPECT_EQ(shown(), std::pair(12, 100));
    // It fades in from nothing.
    EXPECT_LT(tip.Window()->windowOpacity(), 1.0);
    // The fade advances while events are processed and has to end at exactly 1.0, or the balloon
    // would stay slightly transparent.
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return tip.Window()->windowOpacity() == 1.0; }));

    QApplication::setEffectEnabled(Qt::UI_FadeTooltip, false);
    EXPECT_EQ(shown(), std::pair(1, 100));

    tip.Options = TUltraBalloonTip::boFixedAnimation;
    tip.FixedAnimationStyle = 11;
    tip.FixedAnimationDuration = 250;
    // The fixed animation wins over the desktop's choice, which by itself would still give style 1
    // and 100 here.
    EXPECT_EQ(shown(), std::pair(11, 250));

    QApplication::setEffectEnabled(Qt::UI_AnimateTooltip, animate);
    QApplication::setEffectEnabled(Qt::UI_FadeTooltip, fade);
    QApplication::setEffectEnabled(Qt::UI_General, general);
    QApplication::setDesktopSettingsAware(desktopAware);
}

// ---------------------------------------------------------------- icons and sounds

TEST(GlobalCtrl, EachIconKindHasItsIconAndThemeSound)
{
    const TGlobalCtrl &global = TGlobalCtrl::Instance();
    EXPECT_EQ(&global, &TGlobalCtrl::Instance());
    // Icon and sound are separate: bikNone and bikNoIcon have no icon but still the plain message
    // sound. Kinds outside the known ones, here -1 and 7, give a null icon and an empty name
    // instead of failing.
    const struct {
        int kind;
        bool icon;
        const char *sound;
    } cases[] = {
        {-1, false, ""},
        {bikNone, false, "message"},
        {bikNoIcon, false, "message"},
        {bikApplication, true, "message"},
        {bikError, true, "dialog-error"},
        {bikInformation, true, "dialog-information"},
        {bikQuestion, true, "dialog-question"},
        {bikWarning, true, "dialog-warning"},
        {7, false, ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(global.SoundName(c.kind), QLatin1String(c.sound)) << c.kind;
        EXPECT_EQ(!global.Icon(c.kind).isNull(), c.icon) << c.kind;
        if (c.icon) {
            EXPECT_EQ(global.Icon(c.kind).size(), QSize(16, 16)) << c.kind;
        }
    }
    EXPECT_TRUE(global.HintColor().isValid());
}

TEST(GlobalCtrl, SoundsPlayThroughThePlatformsMuteAndKindsWithoutOneStaySilent)
{
    SoundRecorder recorder;
    const TGlobalCtrl &global = TGlobalCtrl::Instance();
    EXPECT_TRUE(global.PlaySound(bikWarning));
    EXPECT_FALSE(global.PlaySound(9));
    platform::setSoundsMuted(true);
    EXPECT_FALSE(global.PlaySound(bikError));
    platform::setSoundsMuted(false);
    // Three calls leave one entry: the unknown kind has no sound, and the muted one is stopped
    // before it reaches the player.
    EXPECT_EQ(recorder.played, (std::vector<QString>{QStringLiteral("dialog-warning")}));
}

TEST(UltraBalloonTip, TheSoundOptionPlaysTheIconsSound)
{
    SoundRecorder recorder;
    TUltraBalloonTip tip;
    tip.Show(primaryCentre(), QStringLiteral("T"), QStringLiteral("Text"), 0, bikInformation, -1);
    // Without boPlaySound the balloon is silent, even for an icon kind that has a sound.
    EXPECT_TRUE(recorder.played.empty());

    tip.Options = TUltraBalloonTip::boPlaySound;
    tip.Show(primaryCentre(), QStringLiteral("T"), QStringLiteral("Text"), 0, bikInformation, -1);
    tip.Show(primaryCentre(), QStringLiteral("T"), QStringLiteral("Text"), 0, bikNone, -1);
    platform::setSoundsMuted(true);
    tip.Show(primaryCentre(), QStringLiteral("T"), QStringLiteral("Text"), 0, bikError, -1);
    // The mute holds back the sound alone; the balloon is shown as usual.
    EXPECT_TRUE(tip.Visible());
    // The first showing had no option and the last was muted, so two of the four are recorded, in
    // the order they were shown.
    EXPECT_EQ(recorder.played,
              (std::vector<QString>{QStringLiteral("dialog-information"), QStringLiteral("message")}));
}
