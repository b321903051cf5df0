// Notices of a program whose icon sits in an XEmbed tray, on an X server of
// the test's with a window manager and a tray, driven by the server's own
// pointer (XTEST): each notice is seen, a click closes the balloon while a
// dialog is modal, and hovering never keeps it over the dialog.

#include "PrivateSessionBus.h"
#include "QtApp.h"
#include "ScopedEnvironment.h"
#include "TrayDesktop.h"

#include "controls/UltraBalloonTip.h"
#include "controls/UltraTrayNotices.h"
#include "foundation/widgets/UltraTrayIcon.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QSystemTrayIcon>
#include <QTemporaryFile>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdio>

#include <unistd.h>

namespace {

constexpr char DesktopSideFlag[] = "KAVO_TRAY_NOTICES_DESKTOP_SIDE";

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    return testsupport::processEventsUntil(done, timeoutMs);
}

void settleFor(int ms)
{
    waitFor([] { return false; }, ms);
}

// Until a balloon is up and on the screen; false when none came.
bool waitForBalloon(const TUltraTrayNotices &notices)
{
    if (!waitFor([&] { return notices.Balloon()->Visible(); }, 5000)
        || !QTest::qWaitForWindowExposed(notices.Balloon()->Window()))
        return false;
    settleFor(200);
    return true;
}

// The middle of the balloon's box on the screen.
QPoint balloonMiddle(const TUltraTrayNotices &notices)
{
    return notices.Balloon()->Window()->frameGeometry().center();
}

} // namespace

TEST(TrayNoticesInAnXEmbedTray, EachIsSeenAClickClosesItUnderAModalDialogAndItLeavesInTime)
{
    if (!qEnvironmentVariableIsSet(DesktopSideFlag))
        GTEST_SKIP() << "the tray's side of TrayNoticesOnADesktop, run there on its X server";
    testsupport::XSession x(qEnvironmentVariable("DISPLAY"));
    ASSERT_TRUE(x.hasWindowManager());
    TUltraTrayIcon tray;
    tray.SetEnabled(true);
    ASSERT_TRUE(tray.Enabled());
    ASSERT_TRUE(waitFor([&] { return tray.TrayIcon()->geometry().isValid(); }, 10000)) << "the icon is embedded";
    TUltraTrayNotices notices(&tray);

    // The pointer is far from the icon: the balloon points at the icon.
    x.movePointer(QPoint(900, 900));
    const QStringList burst{QStringLiteral("Song: One\r\nis not played."), QStringLiteral("Song: Two\r\nis not played."),
                            QStringLiteral("Song: Three\r\nis not played.")};
    for (const QString &text : burst)
        notices.Show({QStringLiteral("kavo"), text, 10, 2});
    // The same again says nothing new, waiting or shown.
    notices.Show({QStringLiteral("kavo"), burst[0], 10, 2});
    ASSERT_TRUE(waitForBalloon(notices));
    notices.Show({QStringLiteral("kavo"), burst[1], 10, 2});
    EXPECT_EQ(notices.Waiting(), 0);
    const QString shown = notices.Balloon()->Window()->Text;
    for (const QString &text : burst)
        EXPECT_EQ(shown.count(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))), 1)
            << "one balloon names each once: " << shown.toStdString();
    const QRect icon = tray.TrayIcon()->geometry();
    const QPoint stem = notices.Balloon()->StemPoint();
    EXPECT_LE((stem - icon.center()).manhattanLength(), icon.width() + icon.height())
        << "the stem at " << stem.x() << "," << stem.y() << ", the icon at " << icon.center().x() << ","
        << icon.center().y();

    // A modal dialog with its buttons; a click on the balloon closes it.
    QDialog dialog;
    auto *layout = new QVBoxLayout(&dialog);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    dialog.setModal(true);
    dialog.show();
    ASSERT_TRUE(waitFor([&] { return dialog.isVisible() && QApplication::activeModalWidget() == &dialog; }, 5000));
    settleFor(300);
    x.movePointer(balloonMiddle(notices));
    settleFor(200);
    x.pressLeft();
    x.releaseLeft();
    EXPECT_TRUE(waitFor([&] { return !notices.Balloon()->Visible(); }, 5000)) << "closed by the click";
    EXPECT_TRUE(dialog.isVisible());

    // Hovered, a notice still leaves after its time: it never holds a
    // dialog's buttons under it for longer.
    notices.Show({QStringLiteral("kavo"), QStringLiteral("Song: Four\r\nis not played."), 1, 2});
    ASSERT_TRUE(waitForBalloon(notices));
    x.movePointer(balloonMiddle(notices));
    EXPECT_TRUE(waitFor([&] { return !notices.Balloon()->Visible(); }, 4000)) << "gone after its time";

    // More than a balloon holds: the rest follow in the next one.
    QStringList seen;
    for (int i = 1; i <= TUltraTrayNotices::MaxTogether + 2; ++i)
        notices.Show({QStringLiteral("kavo"), QStringLiteral("Notice %1").arg(i), 10, 1});
    for (int balloon = 0; balloon < 2; ++balloon) {
        ASSERT_TRUE(waitForBalloon(notices)) << "balloon " << balloon;
        seen << notices.Balloon()->Window()->Text.split(QStringLiteral("\n\n"));
        x.movePointer(balloonMiddle(notices));
        x.pressLeft();
        x.releaseLeft();
        ASSERT_TRUE(waitFor([&] { return !notices.Balloon()->Visible(); }, 5000));
    }
    EXPECT_EQ(seen.size(), TUltraTrayNotices::MaxTogether + 2) << seen.join(u'|').toStdString();
    EXPECT_EQ(notices.Waiting(), 0);
    dialog.reject();
}

// The test above on an X server of the test's with a window manager and an
// XEmbed tray: this program started again there.
TEST(TrayNoticesOnADesktop, EachIsSeenAClickClosesItUnderAModalDialogAndItLeavesInTime)
{
    if (qEnvironmentVariableIsSet(DesktopSideFlag))
        GTEST_SKIP() << "the desktop's own run";
    const testsupport::DesktopSideRun run =
        testsupport::runOnOwnDesktop(QStringLiteral("TrayNoticesInAnXEmbedTray.*"), DesktopSideFlag, true);
    ASSERT_TRUE(run.failure.isEmpty()) << run.failure.toStdString();
    EXPECT_TRUE(run.passed(1)) << run.output.toStdString();
}

namespace {

// What the process writes to its error output while it lives, kept in a
// file of its own.
class ErrorOutputCapture
{
public:
    ErrorOutputCapture()
    {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        if (m_file.open())
            ::dup2(m_file.handle(), STDERR_FILENO);
    }
    ~ErrorOutputCapture() { restore(); }
    ErrorOutputCapture(const ErrorOutputCapture &) = delete;
    ErrorOutputCapture &operator=(const ErrorOutputCapture &) = delete;

    QString text()
    {
        std::fflush(stderr);
        QFile written(m_file.fileName());
        return written.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(written.readAll()) : QString();
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }
    QTemporaryFile m_file;
    int m_saved = -1;
};

} // namespace

// Without a tray icon the notices go to the desktop's notification service
// and to the error output: those that come together in one notification,
// each once, and one that says what a notification of the last moments
// said is not sent again.
TEST(TrayNoticesWithoutATray, GoToTheDesktopAndTheErrorOutputTogetherAndOnce)
{
    testsupport::ensureQtApp();
    if (testsupport::PrivateSessionBus::program().isEmpty())
        GTEST_SKIP() << "dbus-daemon missing (scripts/install-deps)";
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.start());
    testsupport::NotificationService service(bus.address());
    ASSERT_TRUE(service.isRunning());
    testsupport::ScopedEnvironment environment;
    environment.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
    ErrorOutputCapture errors;
    TUltraTrayNotices notices(nullptr);

    QStringList burst;
    for (int i = 1; i <= 3; ++i)
        burst << QStringLiteral("Song: %1\r\nis not played.").arg(i);
    for (const QString &text : burst)
        notices.Show({QStringLiteral("kavo"), text, 10, 2});
    notices.Show({QStringLiteral("kavo"), burst[0], 10, 2});
    ASSERT_TRUE(waitFor([&] { return !service.notices().isEmpty(); }, 10000));
    settleFor(TUltraTrayNotices::GatherMs * 4);
    ASSERT_EQ(service.notices().size(), 1);
    const QString body = service.notices().front().body;
    for (const QString &text : burst) {
        const QString lines = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        EXPECT_EQ(body.count(lines), 1) << body.toStdString();
        EXPECT_EQ(errors.text().count(lines), 1) << errors.text().toStdString();
    }
    EXPECT_EQ(service.notices().front().summary, QStringLiteral("kavo"));

    // Said a moment ago: the desktop still shows it.
    notices.Show({QStringLiteral("kavo"), burst[1], 10, 2});
    settleFor(TUltraTrayNotices::GatherMs * 4);
    EXPECT_EQ(service.notices().size(), 1);

    // Seven at once: five in one notification, two in the next.
    for (int i = 4; i <= 10; ++i)
        notices.Show({QStringLiteral("kavo"), QStringLiteral("Song: %1\r\nis not played.").arg(i), 10, 2});
    ASSERT_TRUE(waitFor([&] { return service.notices().size() >= 3; }, 10000));
    settleFor(TUltraTrayNotices::GatherMs * 4);
    ASSERT_EQ(service.notices().size(), 3);
    EXPECT_EQ(service.notices()[1].body.count(QStringLiteral("is not played.")), TUltraTrayNotices::MaxTogether);
    EXPECT_EQ(service.notices()[2].body.count(QStringLiteral("is not played.")), 2);
}
