#include "SearchServerFixture.h"

#include "foundation/UltraGlobalRes.h"
#include "platform/InstanceLock.h"
#include "web/WebGetterRunner.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

class WebGetterRunner : public SearchServerTest
{
protected:
    // Starts the probe as the server through runner, which then takes no
    // time for the port; the process's id, 0 when it did not start.
    qint64 startProbe(TWebGetterRunner &runner)
    {
        runner.ServerFileName = probeFile();
        runner.StartGraceMs = 0;
        if (!runner.StartServer())
            return 0;
        track();
        return TWebGetterRunner::LastStartedProcessId();
    }
};

TEST_F(WebGetterRunner, StartsTheServerOnceAndStopsItWithTheStopMessageThenTheCloseCommand)
{
    TWebGetterRunner runner;
    runner.ServerFileName = probeFile();
    runner.StartGraceMs = 0;
    const qint64 before = TWebGetterRunner::LastStartedProcessId();
    EXPECT_FALSE(runner.FindServer(false));
    EXPECT_EQ(TWebGetterRunner::LastStartedProcessId(), before);

    ASSERT_TRUE(runner.StartServer());
    EXPECT_TRUE(runner.ServerFound());
    const qint64 pid = TWebGetterRunner::LastStartedProcessId();
    EXPECT_NE(pid, before);
    // Found again, not started again.
    EXPECT_TRUE(runner.StartServer());
    EXPECT_EQ(TWebGetterRunner::LastStartedProcessId(), pid);

    runner.StopServer();
    EXPECT_FALSE(runner.ServerFound());
    EXPECT_FALSE(serverPresent());
    EXPECT_EQ(probeLog(), (QList<QByteArray>{"stop", "close"}));
    // Nothing to stop: nothing is sent.
    runner.StopServer();
    EXPECT_EQ(probeLog().size(), 2);
}

TEST_F(WebGetterRunner, GivesUpAtOnceWithoutTheExecutable)
{
    TWebGetterRunner runner;
    // A start that waited for the server to show would wait all of it.
    runner.StartTimeoutMs = 120000;
    const qint64 before = TWebGetterRunner::LastStartedProcessId();
    for (const QString &file : {home.file(QStringLiteral("missing/Seekwell")), home.path()}) {
        runner.ServerFileName = file;
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(runner.StartServer()) << file.toStdString();
        EXPECT_LT(clock.elapsed(), runner.StartTimeoutMs / 2);
    }
    // A file that is no program is not run either.
    ASSERT_TRUE(home.write(QStringLiteral("NotAProgram"), "text"));
    runner.ServerFileName = home.file(QStringLiteral("NotAProgram"));
    EXPECT_FALSE(runner.StartServer());
    EXPECT_EQ(TWebGetterRunner::LastStartedProcessId(), before);
}

TEST_F(WebGetterRunner, GivesUpAfterItsTimeOutWhenTheServerNeverShows)
{
    qputenv("KAVO_PROBE_MODE", "hang");
    TWebGetterRunner runner;
    runner.ServerFileName = probeFile();
    runner.StartTimeoutMs = 1500;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(runner.StartServer());
    track();
    EXPECT_GE(clock.elapsed(), 1400);
    EXPECT_LT(clock.elapsed(), 60000);
    EXPECT_FALSE(runner.ServerFound());
}

TEST_F(WebGetterRunner, GivesUpItsWaitsWhenTheProgramExitsOrTheSearchIsCancelled)
{
    qputenv("KAVO_PROBE_MODE", "hang");
    TWebGetterRunner runner;
    runner.ServerFileName = probeFile();
    runner.StartTimeoutMs = 120000;

    std::atomic<bool> cancel{false};
    runner.Cancelled = [&] { return cancel.load(); };
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel = true;
    });
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(runner.StartServer());
    track();
    canceller.join();
    EXPECT_LT(clock.elapsed(), 30000);

    runner.Cancelled = {};
    CreateUltraGlobalRes();
    std::thread exiting([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        UltraGlobalRes()->SetExiting(true);
    });
    clock.restart();
    const bool started = runner.StartServer();
    track();
    exiting.join();
    EXPECT_FALSE(started);
    EXPECT_LT(clock.elapsed(), 30000);
    // While exiting nothing is started at all.
    const qint64 pid = TWebGetterRunner::LastStartedProcessId();
    EXPECT_FALSE(runner.StartServer());
    EXPECT_EQ(TWebGetterRunner::LastStartedProcessId(), pid);
    UltraGlobalRes()->SetExiting(false);
    FreeUltraGlobalRes();
}

TEST_F(WebGetterRunner, AServerStillEndingIsWaitedOutBeforeTheNextStart)
{
    qputenv("KAVO_PROBE_LINGER_MS", "1500");
    TWebGetterRunner runner;
    const qint64 first = startProbe(runner);
    ASSERT_NE(first, 0);

    // Stopped behind the runner's back: it no longer takes messages, but its
    // process still holds the server's name for a while.
    platform::sendLocalMessage(SearchServer::WindowCaption(), {SearchServer::StopMessage, {}}, 10000);
    platform::sendLocalMessage(SearchServer::WindowCaption(), SearchServer::SysCommand(SearchServer::CloseCommand),
                               10000);
    ASSERT_TRUE(testsupport::processEventsUntil([] { return !serverPresent(); }));
    ASSERT_TRUE(runner.StartServer());
    track();
    EXPECT_NE(TWebGetterRunner::LastStartedProcessId(), first);
    EXPECT_TRUE(serverPresent());

    // A stop waits until the process is gone, so a start right after works.
    runner.StopServer();
    EXPECT_FALSE(platform::InstanceLock::isClaimedElsewhere(QStringLiteral("Seekwell")));
    ASSERT_TRUE(runner.StartServer());
    track();
    EXPECT_TRUE(serverPresent());
    qunsetenv("KAVO_PROBE_LINGER_MS");
}

TEST_F(WebGetterRunner, TheServerGoesWithItsLastUser)
{
    const int users = TWebGetterRunner::UserCount();
    auto first = std::make_unique<TWebGetterRunner>();
    auto second = std::make_unique<TWebGetterRunner>();
    EXPECT_EQ(TWebGetterRunner::UserCount(), users + 2);
    first->ServerFileName = probeFile();
    first->StartGraceMs = 0;
    ASSERT_TRUE(first->StartServer());

    first.reset();
    EXPECT_TRUE(serverPresent());
    EXPECT_TRUE(probeLog().isEmpty());
    // The last one hands the stop over and does not wait for it: the stop
    // is still under way when it returns.
    second.reset();
    EXPECT_TRUE(TWebGetterRunner::Stopping());
    EXPECT_TRUE(testsupport::processEventsUntil([] { return !serverPresent() && !TWebGetterRunner::Stopping(); }));
    EXPECT_EQ(probeLog(), (QList<QByteArray>{"stop", "close"}));
}

TEST_F(WebGetterRunner, AStopRequestedNeverWaitsAndAStartWaitsForIt)
{
    qputenv("KAVO_PROBE_LINGER_MS", "1500");
    TWebGetterRunner runner;
    const qint64 first = startProbe(runner);
    ASSERT_NE(first, 0);

    // The server lingers 1.5 s: a request that waited would find it gone.
    TWebGetterRunner::RequestStop();
    EXPECT_TRUE(TWebGetterRunner::Stopping());
    // A server being stopped is not used, and a start waits until it is
    // gone: the new one is a process of its own.
    EXPECT_FALSE(runner.FindServer(false));
    ASSERT_TRUE(runner.StartServer());
    track();
    EXPECT_FALSE(TWebGetterRunner::Stopping());
    EXPECT_NE(TWebGetterRunner::LastStartedProcessId(), first);
    EXPECT_TRUE(serverPresent());
    EXPECT_EQ(probeLog(), (QList<QByteArray>{"stop", "close"}));
    qunsetenv("KAVO_PROBE_LINGER_MS");
}

TEST_F(WebGetterRunner, AStopOfAServerThatDoesNotAnswerHoldsNoCaller)
{
    TWebGetterRunner runner;
    const qint64 pid = startProbe(runner);
    ASSERT_NE(pid, 0);
    ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
    // A request that waited for the answers would hold the caller until the
    // stop's time-out ended it.
    TWebGetterRunner::RequestStop();
    EXPECT_TRUE(TWebGetterRunner::Stopping());
    // Its messages wait for their answers on the stopping thread.
    QThread::msleep(300);
    EXPECT_TRUE(TWebGetterRunner::Stopping());
    ::kill(pid_t(pid), SIGCONT);
    EXPECT_TRUE(testsupport::processEventsUntil([] { return !TWebGetterRunner::Stopping(); }, 60000));
    EXPECT_FALSE(serverPresent());
}

TEST_F(WebGetterRunner, AServerStillStartingWhenItsProgramEndsIsStoppedOnceItAnswers)
{
    // The probe claims its name and takes no message until the gate opens.
    const QString gate = home.file(QStringLiteral("probe.gate"));
    qputenv("KAVO_PROBE_GATE", QFile::encodeName(gate));
    CreateUltraGlobalRes();
    std::thread starting([this] {
        TWebGetterRunner runner;
        startProbe(runner);
    });
    const auto cleanUp = qScopeGuard([&] {
        home.write(QStringLiteral("probe.gate"), "");
        UltraGlobalRes()->SetExiting(true);
        starting.join();
        UltraGlobalRes()->SetExiting(false);
        FreeUltraGlobalRes();
        qunsetenv("KAVO_PROBE_GATE");
    });
    // The program ends while the server claims its name but takes no
    // message yet.
    ASSERT_TRUE(testsupport::processEventsUntil(
        [] { return platform::InstanceLock::isClaimedElsewhere(QStringLiteral("Seekwell")); }, 30000));
    ASSERT_FALSE(serverPresent());
    UltraGlobalRes()->SetExiting(true);
    // The server takes no message until the gate opens, which comes after:
    // a request that waited would still be waiting.
    TWebGetterRunner::RequestStop();
    EXPECT_TRUE(TWebGetterRunner::Stopping());
    ASSERT_TRUE(home.write(QStringLiteral("probe.gate"), ""));
    EXPECT_TRUE(TWebGetterRunner::FinishStops(60000));
    track();
    EXPECT_EQ(probeLog(), (QList<QByteArray>{"stop", "close"}));
    EXPECT_TRUE(testsupport::processEventsUntil(
        [] { return !platform::InstanceLock::isClaimedElsewhere(QStringLiteral("Seekwell")); }, 30000));
}

} // namespace
