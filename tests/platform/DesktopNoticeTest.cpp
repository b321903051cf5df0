// The desktop's notices against a session bus that hangs, is away or comes
// back (dbus-daemons of the test's own, stopped or ended, and a socket that
// takes connections and never answers), with a stand-in notification
// service: the caller is never held, and a notice waits for the bus.

#include "platform/DesktopNotice.h"
#include "platform/BusProbe.h"

#include "EventLoopGaps.h"
#include "HungSessionBus.h"
#include "LogCapture.h"
#include "OwnProcess.h"
#include "PrivateSessionBus.h"
#include "QtApp.h"
#include "SilentBus.h"
#include "TrayDesktop.h"
#include "Watchdog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using testsupport::BusHang;
using testsupport::BusHangCase;
using testsupport::check;
using testsupport::EventLoopGaps;
using testsupport::expectPassesInOwnProcess;
using testsupport::NotificationService;
using testsupport::PrivateSessionBus;
using testsupport::processEventsUntil;
using testsupport::SilentBus;

namespace {

// ---------------------------------------------------------------- the probe

enum class Server {
    Answering,         // a dbus-daemon at a path
    AnsweringAbstract, // a dbus-daemon at an abstract name
    Silent,            // takes connections, never answers
    Stopped,           // a dbus-daemon that is stopped
    Nothing,           // no socket at the path
    NothingThenOne,    // no socket at the first entry, a dbus-daemon at the second
    OtherTransport,    // not a unix socket: not asked
};

struct ProbeCase
{
    const char *name;
    Server server;
    bool answers;
};

void PrintTo(const ProbeCase &c, std::ostream *out)
{
    *out << c.name;
}

class BusProbe : public ::testing::TestWithParam<ProbeCase>
{};

TEST_P(BusProbe, TakesTheFirstEntryWhoseServerAnswersWithinTheTime)
{
    const ProbeCase &c = GetParam();
    if (PrivateSessionBus::program().isEmpty())
        GTEST_SKIP() << "dbus-daemon missing (scripts/install-deps)";
    QTemporaryDir dir;
    const QString nowhere = QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("nothing-here"));
    PrivateSessionBus daemon;
    SilentBus silent;
    QString address;
    QString answering;
    switch (c.server) {
    case Server::Answering:
    case Server::Stopped:
    case Server::NothingThenOne:
        ASSERT_TRUE(daemon.start());
        answering = daemon.address();
        address = c.server == Server::NothingThenOne ? nowhere + u';' + answering : answering;
        if (c.server == Server::Stopped)
            daemon.pause();
        break;
    case Server::AnsweringAbstract:
        ASSERT_TRUE(daemon.start(QStringLiteral("unix:abstract=") + dir.filePath(QStringLiteral("abstract-bus"))));
        address = answering = daemon.address();
        ASSERT_TRUE(address.startsWith(QLatin1String("unix:abstract="))) << address.toStdString();
        break;
    case Server::Silent:
        address = silent.address();
        ASSERT_FALSE(address.isEmpty());
        break;
    case Server::Nothing: address = nowhere; break;
    case Server::OtherTransport: address = answering = QStringLiteral("tcp:host=127.0.0.1,port=9"); break;
    }
    QElapsedTimer clock;
    clock.start();
    const QString found = platform::answeringBusAddress(address, 1000);
    const qint64 tookMs = clock.elapsed();
    EXPECT_EQ(found, c.answers ? answering : QString()) << address.toStdString();
    // Bounded by its time, whatever the server does; a busy machine may add a little.
    EXPECT_LT(tookMs, 3000);
}

INSTANTIATE_TEST_SUITE_P(Servers, BusProbe,
                         ::testing::Values(ProbeCase{"a_bus_at_a_path", Server::Answering, true},
                                           ProbeCase{"a_bus_at_an_abstract_name", Server::AnsweringAbstract, true},
                                           ProbeCase{"a_socket_that_never_answers", Server::Silent, false},
                                           ProbeCase{"a_bus_that_is_stopped", Server::Stopped, false},
                                           ProbeCase{"no_socket_at_all", Server::Nothing, false},
                                           ProbeCase{"the_second_entry_of_two", Server::NothingThenOne, true},
                                           ProbeCase{"another_transport", Server::OtherTransport, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the notices

// The notices' courier lives for its process: each case runs in a process of
// its own (OwnProcess.h).

void useBus(const QString &address)
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
}

void post(const QString &summary)
{
    platform::PostDesktopNotice(QStringLiteral("kavo-test"), summary, QStringLiteral("body of ") + summary);
}

// Runs the event loop for that long.
void turnFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    processEventsUntil([&] { return clock.elapsed() >= ms; }, ms + 1000);
}

QString summaries(const NotificationService &service)
{
    QStringList all;
    for (const NotificationService::Notice &notice : service.notices())
        all << notice.summary;
    return all.join(u',');
}

void noticesToAHungBus(BusHang hang)
{
    testsupport::ensureQtApp();
    testsupport::HungSessionBus bus(hang);
    check(bus.isReady(), "the hung bus was made");
    // A notice now and then, as songs that fail one after the other give
    // them, while a timer asks for a turn of the event loop every few ms.
    EventLoopGaps gaps;
    gaps.start();
    int posted = 0;
    QTimer poster;
    poster.setInterval(400);
    QObject::connect(&poster, &QTimer::timeout, [&posted] { post(QString::number(++posted)); });
    post(QString::number(++posted));
    poster.start();
    processEventsUntil([&posted] { return posted >= 8; }, 30000);
    poster.stop();
    gaps.stop();
    check(posted >= 8, "the notices were posted");
    check(gaps.longestWait() < 1000, "the event loop turned at least once a second; the longest wait was "
                                         + std::to_string(gaps.longestWait()) + " ms");
    // The end's notice waits for its second, no longer.
    QElapsedTimer clock;
    clock.start();
    const bool shown = platform::ShowDesktopNotice(QStringLiteral("kavo-test"), QStringLiteral("the end"),
                                                   QStringLiteral("said at the end"), 1000);
    const qint64 tookMs = clock.elapsed();
    check(!shown, "no service took the end's notice");
    check(tookMs < 2000, "the end's notice returned within its second; it took " + std::to_string(tookMs) + " ms");
}

class NoticesToAHungBus : public ::testing::TestWithParam<BusHangCase>
{};

TEST_P(NoticesToAHungBus, NeverHoldTheCallerPastItsBound)
{
    if (PrivateSessionBus::program().isEmpty())
        GTEST_SKIP() << "dbus-daemon missing (scripts/install-deps)";
    const BusHangCase &c = GetParam();
    expectPassesInOwnProcess(c.name, [&c] { noticesToAHungBus(c.hang); });
}

INSTANTIATE_TEST_SUITE_P(Buses, NoticesToAHungBus, ::testing::ValuesIn(testsupport::BusHangCases),
                         [](const auto &info) { return std::string(info.param.name); });

enum class Ending {
    WithTheApplication, // its post routines, then the process's exit
    WithTheProcess,     // its exit, the application object left alive
};

struct EndingCase
{
    const char *name;
    Ending ending;
};

void PrintTo(const EndingCase &c, std::ostream *out)
{
    *out << c.name;
}

// The exit waits for Qt's D-Bus thread: a connect to the bus that hangs
// there would hold it.
void endWhileTheBusHangs(Ending ending)
{
    // Hangs through the end: the courier is asking it as the program ends.
    static SilentBus *const silent = new SilentBus;
    useBus(silent->address());
    // Armed through the exit's handlers, which end the courier.
    static testsupport::Watchdog exitWatch("the end while the bus hangs", std::chrono::seconds(10));
    if (ending == Ending::WithTheProcess) {
        testsupport::ensureQtApp();
        post(QStringLiteral("at the end"));
        QThread::msleep(200);
        return;
    }
    int argc = 1;
    char name[] = "kavo-test";
    char *argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    post(QStringLiteral("at the end"));
    QThread::msleep(200);
}

class AProgramThatEndsWhileTheBusHangs : public ::testing::TestWithParam<EndingCase>
{};

TEST_P(AProgramThatEndsWhileTheBusHangs, EndsWithinSecondsAndCleanly)
{
    const EndingCase &c = GetParam();
    expectPassesInOwnProcess(c.name, [&c] { endWhileTheBusHangs(c.ending); });
}

INSTANTIATE_TEST_SUITE_P(Ends, AProgramThatEndsWhileTheBusHangs,
                         ::testing::Values(EndingCase{"with_its_application_object", Ending::WithTheApplication},
                                           EndingCase{"with_its_process", Ending::WithTheProcess}),
                         [](const auto &info) { return std::string(info.param.name); });

enum class Away {
    StoppedFirst,     // the bus is stopped before the first notice, then goes on
    StoppedConnected, // the same once a notice went through
    StartedLate,      // no bus at the address, then one starts there
    Restarted,        // the bus ends after a notice went through and another starts there
    ServiceLate,      // the bus is there, the notification service comes later
};

struct AwayCase
{
    const char *name;
    Away away;
};

void PrintTo(const AwayCase &c, std::ostream *out)
{
    *out << c.name;
}

constexpr int AwayMs = 3000;

bool waitForNotices(const NotificationService &service, int count)
{
    return processEventsUntil([&] { return service.notices().size() >= count; }, 30000);
}

// Nothing more than expected comes, in the order posted.
void checkDelivered(const NotificationService &service, const QString &expected, const char *which)
{
    check(waitForNotices(service, int(expected.count(u',')) + 1),
          std::string(which) + " got the notices in time: " + summaries(service).toStdString());
    turnFor(1500);
    check(summaries(service) == expected,
          std::string(which) + " got " + summaries(service).toStdString() + ", expected " + expected.toStdString());
}

void noticesWhileTheBusIsAway(Away away)
{
    testsupport::ensureQtApp();
    QTemporaryDir dir;
    const QString fixedAddress = QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("bus"));
    PrivateSessionBus daemon;
    std::unique_ptr<NotificationService> service;
    const auto startBus = [&](PrivateSessionBus &bus, const QString &at) {
        check(bus.start(at), "the bus daemon started");
        service = std::make_unique<NotificationService>(bus.address());
        check(service->isRunning(), "the notification service is on the bus");
    };
    switch (away) {
    case Away::StoppedFirst:
        startBus(daemon, QString());
        useBus(daemon.address());
        daemon.pause();
        post(QStringLiteral("one"));
        post(QStringLiteral("two"));
        turnFor(AwayMs);
        daemon.resume();
        checkDelivered(*service, QStringLiteral("one,two"), "the bus");
        break;
    case Away::StoppedConnected:
        startBus(daemon, QString());
        useBus(daemon.address());
        post(QStringLiteral("one"));
        check(waitForNotices(*service, 1), "the first notice arrived");
        daemon.pause();
        post(QStringLiteral("two"));
        post(QStringLiteral("three"));
        turnFor(AwayMs);
        daemon.resume();
        checkDelivered(*service, QStringLiteral("one,two,three"), "the bus");
        break;
    case Away::StartedLate:
        useBus(fixedAddress);
        post(QStringLiteral("one"));
        post(QStringLiteral("two"));
        turnFor(AwayMs);
        startBus(daemon, fixedAddress);
        checkDelivered(*service, QStringLiteral("one,two"), "the bus");
        break;
    case Away::Restarted: {
        startBus(daemon, fixedAddress);
        useBus(fixedAddress);
        post(QStringLiteral("one"));
        checkDelivered(*service, QStringLiteral("one"), "the first bus");
        service.reset();
        daemon.end();
        post(QStringLiteral("two"));
        turnFor(AwayMs);
        PrivateSessionBus second;
        startBus(second, fixedAddress);
        checkDelivered(*service, QStringLiteral("two"), "the second bus");
        service.reset();
        break;
    }
    case Away::ServiceLate:
        check(daemon.start(), "the bus daemon started");
        useBus(daemon.address());
        post(QStringLiteral("one"));
        post(QStringLiteral("two"));
        turnFor(AwayMs);
        service = std::make_unique<NotificationService>(daemon.address());
        check(service->isRunning(), "the notification service is on the bus");
        checkDelivered(*service, QStringLiteral("one,two"), "the service");
        break;
    }
}

class NoticesWhileTheBusIsAway : public ::testing::TestWithParam<AwayCase>
{};

TEST_P(NoticesWhileTheBusIsAway, AreDeliveredOnceItIsBack)
{
    if (PrivateSessionBus::program().isEmpty())
        GTEST_SKIP() << "dbus-daemon missing (scripts/install-deps)";
    const AwayCase &c = GetParam();
    expectPassesInOwnProcess(c.name, [&c] { noticesWhileTheBusIsAway(c.away); });
}

INSTANTIATE_TEST_SUITE_P(Buses, NoticesWhileTheBusIsAway,
                         ::testing::Values(AwayCase{"stopped_before_the_first_notice", Away::StoppedFirst},
                                           AwayCase{"stopped_after_a_notice_went_through", Away::StoppedConnected},
                                           AwayCase{"started_after_the_notices", Away::StartedLate},
                                           AwayCase{"ended_and_started_again", Away::Restarted},
                                           AwayCase{"without_the_service_until_later", Away::ServiceLate}),
                         [](const auto &info) { return std::string(info.param.name); });

// Notices that no bus took for a minute go, told once in the log; a bus
// that comes after that gets only what is posted then.
void noticesForABusAwayAMinute()
{
    testsupport::ensureQtApp();
    testsupport::LogCapture log;
    QTemporaryDir dir;
    const QString address = QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("bus"));
    useBus(address);
    post(QStringLiteral("one"));
    post(QStringLiteral("two"));
    post(QStringLiteral("three"));
    // The minute, and a try of the bus after it.
    turnFor(63000);
    check(log.count("Desktop notices dropped") == 1 && log.contains("for a minute: 3"),
          "one log line told the three notices dropped");
    PrivateSessionBus daemon;
    check(daemon.start(address), "the bus daemon started");
    NotificationService service(address);
    check(service.isRunning(), "the notification service is on the bus");
    post(QStringLiteral("after"));
    checkDelivered(service, QStringLiteral("after"), "the bus that came after the minute");
}

TEST(NoticesForABusAwayAMinute, AreDroppedWithOneLogLine)
{
    if (PrivateSessionBus::program().isEmpty())
        GTEST_SKIP() << "dbus-daemon missing (scripts/install-deps)";
    expectPassesInOwnProcess("a bus away a minute", noticesForABusAwayAMinute);
}

} // namespace
