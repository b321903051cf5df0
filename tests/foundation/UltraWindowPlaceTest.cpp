/*
 * Checks how TUltraWindowPlace fits and centres rectangles, then how it places a real window.
 * FitInto and CenterIn are tried as plain arithmetic on literal rectangles. The last test calls
 * testApp() first, then takes one widget through unshown, kept on screen, shown and centred, each
 * step building on the one before.
 */
#include "foundation/widgets/UltraWindowPlace.h"

#include "FoundationTestApp.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

TEST(UltraWindowPlace, FramesAreMovedAndShrunkIntoTheArea)
{
    // At x 1500 a width of 400 would end at 1900, so x becomes 1600 - 400 = 1200, and y becomes
    // 960 - 300 = 660. A frame is cut only in the direction where it exceeds the area: 2000 wide
    // becomes 1600, its height of 700 stays.
    const QRect area(0, 0, 1600, 960);
    const struct
    {
        QRect frame, expected;
        const char *what;
    } cases[] = {
        {QRect(100, 100, 400, 300), QRect(100, 100, 400, 300), "inside: kept"},
        {QRect(-50, -30, 400, 300), QRect(0, 0, 400, 300), "above and left of it"},
        {QRect(1500, 900, 400, 300), QRect(1200, 660, 400, 300), "below and right of it"},
        {QRect(1400, -30, 2000, 700), QRect(0, 0, 1600, 700), "wider than it"},
        {QRect(10, 10, 800, 1200), QRect(10, 0, 800, 960), "higher than it"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TUltraWindowPlace::FitInto(c.frame, area), c.expected) << c.what;
    EXPECT_EQ(TUltraWindowPlace::FitInto(QRect(-5, -5, 10, 10), QRect()), QRect(-5, -5, 10, 10))
        << "no area: unchanged";
}

TEST(UltraWindowPlace, CentringTakesTheMiddleOfTheArea)
{
    EXPECT_EQ(TUltraWindowPlace::CenterIn(QSize(600, 400), QRect(0, 0, 1600, 1000)), QRect(500, 300, 600, 400));
    // The area's own offset counts: 100 + (800 - 600) / 2 = 200 and 50 + (500 - 400) / 2 = 100.
    EXPECT_EQ(TUltraWindowPlace::CenterIn(QSize(600, 400), QRect(100, 50, 800, 500)), QRect(200, 100, 600, 400));
    EXPECT_EQ(TUltraWindowPlace::CenterIn(QSize(2000, 400), QRect(0, 0, 1600, 1000)), QRect(0, 300, 1600, 400))
        << "larger than the area: as wide as it";
}

// Before its first showing a window has no frame yet: a title bar is allowed
// for above it, so that a window placed at the screen's top comes whole
// below it; shown, the window is centred by its frame.
TEST(UltraWindowPlace, AWindowNotShownYetKeepsRoomForItsTitleBar)
{
    testApp();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget window;
    window.setGeometry(area.left(), area.top(), 200, 100);
    const QRect frame = TUltraWindowPlace::FrameOf(window);
    EXPECT_LT(frame.top(), area.top());
    EXPECT_TRUE(frame.contains(window.geometry()));

    TUltraWindowPlace::KeepOnScreen(window);
    window.show();
    EXPECT_TRUE(area.contains(window.frameGeometry()));
    EXPECT_EQ(window.size(), QSize(200, 100));

    TUltraWindowPlace::CenterOnScreen(window);
    const QPoint off = window.frameGeometry().center() - area.center();
    // Halving whole pixels can leave the two centres one apart.
    EXPECT_LE(std::abs(off.x()), 1);
    EXPECT_LE(std::abs(off.y()), 1);
}
