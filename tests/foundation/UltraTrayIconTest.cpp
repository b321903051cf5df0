/*
 * Checks how TUltraTrayIcon handles its hint, animation, clicks, minimizing and the end of the
 * session, on a platform without a notification area. Clicks are simulated by emitting the signal
 * of the inner QSystemTrayIcon or by calling HandleClick, and the results are read from callbacks
 * and from the state of real windows. Where an area is needed, a static query is installed that
 * reports one, and it must be taken out again because it applies to every tray icon.
 */
#include "foundation/widgets/UltraTrayIcon.h"

#include "FoundationTestApp.h"
#include "support/QtApp.h"

#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

#include <gtest/gtest.h>

using testsupport::processEventsUntil;

namespace {

// Separately built icons have different cache keys while copies share one, which lets the tests
// tell which icon is shown.
QIcon solidIcon(Qt::GlobalColor color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(color);
    return QIcon(pixmap);
}

struct TrayIconTest : ::testing::Test
{
    void SetUp() override { testApp(); }
};

} // namespace

TEST_F(TrayIconTest, HintIsCutAndAnAddTheDesktopRefusesLeavesItDisabled)
{
    TUltraTrayIcon tray;
    tray.SetHint(QString(200, QLatin1Char('h')));
    // 127 characters remain of the 200, and the tooltip gets the same shortened text.
    EXPECT_EQ(tray.Hint().size(), 127);
    EXPECT_EQ(tray.TrayIcon()->toolTip(), QString(127, QLatin1Char('h')));

    // The offscreen platform has no notification area.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    tray.SetEnabled(true);
    EXPECT_FALSE(tray.Enabled());
    EXPECT_FALSE(tray.TrayIcon()->isVisible());
    // Balloons where the desktop shows none do nothing and do not fail.
    tray.ShowBalloonHint(QStringLiteral("kavo"), QStringLiteral("下载完成"), 1, 10);
}

TEST_F(TrayIconTest, AnimationStepsThroughTheIconsAndWraps)
{
    TUltraTrayIcon tray;
    const QList<QIcon> icons { solidIcon(Qt::red), solidIcon(Qt::green), solidIcon(Qt::blue) };
    tray.SetIcons(icons);
    EXPECT_EQ(tray.CurrentIcon().cacheKey(), icons[0].cacheKey());
    tray.SetInterval(20);
    tray.SetAnimate(true);
    EXPECT_TRUE(tray.Animate());

    // Only changes are recorded, so polling twice within one step adds nothing. Five entries are
    // needed to see the wrap from index 2 to 0 and one step beyond it.
    QList<int> seen { tray.IconIndex() };
    processEventsUntil([&] {
        if (tray.IconIndex() != seen.last())
            seen.append(tray.IconIndex());
        return seen.size() >= 5;
    }, 5000);
    // Stopped before the comparison, so the index and the shown icon cannot move on between the
    // two reads.
    tray.SetAnimate(false);
    EXPECT_EQ(seen, (QList<int> { 0, 1, 2, 0, 1 }));
    EXPECT_EQ(tray.TrayIcon()->icon().cacheKey(), icons[tray.IconIndex()].cacheKey());
}

TEST_F(TrayIconTest, ClicksRestoreAndOpenTheMenuAsConfigured)
{
    TUltraTrayIcon tray;
    QWidget window;
    window.show();
    window.showMinimized();
    ASSERT_TRUE(window.isMinimized());

    QStringList events;
    tray.OnRestoreApp = [&](TUltraTrayIcon *) { events << QStringLiteral("restore"); };
    tray.OnLButtonDblClick = [&](TUltraTrayIcon *) { events << QStringLiteral("dblclick"); };
    tray.OnRButtonUp = [&](TUltraTrayIcon *) { events << QStringLiteral("rup"); };

    // A single left click does not restore with the default settings.
    emit tray.TrayIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window.isMinimized());
    // One double click both restores the windows and reports itself, in that order.
    emit tray.TrayIcon()->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());

    QMenu menu;
    menu.addAction(QStringLiteral("Exit"));
    tray.SetPopupMenu(&menu);
    emit tray.TrayIcon()->activated(QSystemTrayIcon::Context);
    EXPECT_TRUE(menu.isVisible());
    // While the menu is open nothing restores.
    window.showMinimized();
    // The condition is never true, so this simply handles events for 50 ms and lets the minimizing
    // settle.
    processEventsUntil([] { return false; }, 50);
    tray.RestoreApp();
    EXPECT_TRUE(window.isMinimized());
    menu.hide();
    tray.RestoreApp();
    EXPECT_FALSE(window.isMinimized());

    // The double click gives the first two entries and the context click the third. The restore
    // refused under the open menu leaves no trace, so the last entry comes from the one after
    // hiding it.
    EXPECT_EQ(events, (QStringList { "restore", "dblclick", "rup", "restore" }));
}

TEST_F(TrayIconTest, MinimizingHidesTheWindowsAndTheRestoreClickBringsThemBack)
{
    TUltraTrayIcon tray;
    QWidget window;
    window.show();
    int minimized = 0;
    tray.OnMinimizeApp = [&](TUltraTrayIcon *) { ++minimized; };

    // Not enabled: minimized, not hidden.
    tray.MinimizeApp();
    EXPECT_TRUE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
    tray.RestoreApp();
    EXPECT_FALSE(window.isMinimized());

    // The user minimizing the window minimizes the application.
    window.showMinimized();
    // MinimizeApp has already counted once, so 2 means that the user's own minimizing was noticed.
    EXPECT_TRUE(processEventsUntil([&] { return minimized >= 2; }, 30000));
    // Goes on handling events for a while to catch a second report of the same minimizing, which
    // would make the count 3.
    processEventsUntil([] { return false; }, 200);
    EXPECT_EQ(minimized, 2);
    tray.HandleClick(ticLeftDblClick);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
}

TEST_F(TrayIconTest, ANotificationAreaReportedInPlaceOfTheDesktopTakesTheIconAndHidesOnMinimize)
{
    // The destructor removes the query even when an ASSERT leaves the test early. Declared before
    // the tray, it also outlives it.
    struct AreaReported
    {
        AreaReported()
        {
            TUltraTrayIcon::SetNotificationAreaQuery([] { return true; });
        }
        ~AreaReported() { TUltraTrayIcon::SetNotificationAreaQuery(nullptr); }
    };
    QWidget window;
    window.show();
    {
        AreaReported area;
        TUltraTrayIcon tray;
        EXPECT_TRUE(TUltraTrayIcon::NotificationAreaAvailable());
        tray.SetEnabled(true);
        ASSERT_TRUE(tray.Enabled());
        tray.MinimizeApp();
        EXPECT_FALSE(window.isVisible()) << "hidden into the notification area";
        tray.RestoreApp();
        EXPECT_TRUE(window.isVisible());
        EXPECT_FALSE(window.isMinimized());
    }
    // The desktop is asked again.
    EXPECT_FALSE(TUltraTrayIcon::NotificationAreaAvailable());
    TUltraTrayIcon tray;
    tray.SetEnabled(true);
    EXPECT_FALSE(tray.Enabled());
}

TEST_F(TrayIconTest, TheSessionsEndTellsTheOwnerAndTakesTheIconAway)
{
    // Swallows what reaches it, so that the application outlives the test's
    // end of the session; the tray's own watch, made later, sees it first.
    struct Swallow : QObject
    {
        bool eventFilter(QObject *, QEvent *event) override { return event->type() == QEvent::Quit; }
    } swallow;
    qApp->installEventFilter(&swallow);
    // Without this the offscreen platform would refuse the icon, and there would be nothing to
    // take away.
    TUltraTrayIcon::SetNotificationAreaQuery([] { return true; });
    {
        TUltraTrayIcon tray;
        tray.SetIcons({solidIcon(Qt::red)});
        tray.SetEnabled(true);
        ASSERT_TRUE(tray.TrayIcon()->isVisible());
        int ended = 0;
        tray.OnEndSession = [&](TUltraTrayIcon *) { ++ended; };
        // Other events of the application leave it alone.
        QEvent other(QEvent::User);
        QCoreApplication::sendEvent(qApp, &other);
        EXPECT_EQ(ended, 0);
        EXPECT_TRUE(tray.TrayIcon()->isVisible());
        // As the session manager's last word reaches the application.
        QEvent quit(QEvent::Quit);
        // sendEvent delivers before it returns, so the effects can be checked at once without
        // running the event loop.
        QCoreApplication::sendEvent(qApp, &quit);
        EXPECT_EQ(ended, 1);
        EXPECT_FALSE(tray.TrayIcon()->isVisible());
    }
    TUltraTrayIcon::SetNotificationAreaQuery(nullptr);
    qApp->removeEventFilter(&swallow);
}
