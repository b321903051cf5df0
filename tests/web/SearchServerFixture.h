#pragma once

#include "QtApp.h"
#include "QtPrinters.h"
#include "TemporaryHome.h"

#include "foundation/SearchServerIds.h"
#include "platform/LocalMessaging.h"
#include "web/WebGetterRunner.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMetaObject>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <memory>

// The search server's side as the runner sees it: messages received under
// the server's caption, on a thread of its own as they would be in another
// process. A close command after the stop message ends it, as it ends the
// server.
class StandInServer
{
public:
    StandInServer() { m_thread.start(); m_context.moveToThread(&m_thread); }
    ~StandInServer()
    {
        QMetaObject::invokeMethod(&m_context, [this] { m_endpoint.reset(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    bool start()
    {
        bool listening = false;
        QMetaObject::invokeMethod(&m_context, [&] {
            m_endpoint = std::make_unique<platform::LocalEndpoint>();
            m_endpoint->OnMessage = [this](const platform::LocalMessage &message) { return receive(message); };
            listening = m_endpoint->listen(SearchServer::WindowCaption());
        }, Qt::BlockingQueuedConnection);
        m_running = listening;
        return listening;
    }
    bool running() const { return m_running; }

    std::atomic<int> stops{0};
    std::atomic<int> closes{0};

private:
    platform::LocalReply receive(const platform::LocalMessage &message)
    {
        if (message.code == SearchServer::StopMessage) {
            ++stops;
        } else if (message.code == SearchServer::SysCommandMessage
                   && SearchServer::SysCommandOf(message.data) == SearchServer::CloseCommand) {
            ++closes;
            if (stops > 0) {
                m_endpoint->close();
                m_running = false;
            }
        }
        return {1, {}};
    }

    QThread m_thread;
    QObject m_context;
    std::unique_ptr<platform::LocalEndpoint> m_endpoint;
    std::atomic<bool> m_running{false};
};

// A program folder, runtime folder and server executable of one test. The
// server executable is the probe unless the test names another; whatever a
// test started is stopped, and killed if need be, at its end.
class SearchServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::ensureQtApp();
        ASSERT_TRUE(home.isValid());
        m_pidBefore = TWebGetterRunner::LastStartedProcessId();
        qputenv("KAVO_PROBE_MODE", "serve");
        qputenv("KAVO_PROBE_LOG", QFile::encodeName(home.file(QStringLiteral("probe.log"))));
    }

    void TearDown() override
    {
        TWebGetterRunner runner;
        runner.StopTimeoutMs = 5000;
        runner.StopServer();
        track();
        for (const qint64 pid : m_started)
            if (isOurProgram(pid))
                ::kill(pid_t(pid), SIGKILL);
        // No stop left running on the runner's stopping thread: at the end
        // of the test program it would still use Qt's statics as they go.
        TWebGetterRunner::FinishStops(10000);
        // Also what a test that failed on the way left set.
        for (const char *name : {"KAVO_PROBE_MODE", "KAVO_PROBE_LOG", "KAVO_PROBE_LINGER_MS", "KAVO_PROBE_GATE"})
            qunsetenv(name);
    }

    // Remembers the process the runner started last, to be killed at the
    // end should it still run.
    void track()
    {
        const qint64 pid = TWebGetterRunner::LastStartedProcessId();
        if (pid > 0 && pid != m_pidBefore && !m_started.contains(pid))
            m_started.append(pid);
    }

    static QString probeFile() { return QStringLiteral(KAVO_SERVER_PROBE); }

    // The lines the probe wrote, one per message it received.
    QList<QByteArray> probeLog() const
    {
        QFile log(home.file(QStringLiteral("probe.log")));
        if (!log.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> lines = log.readAll().split('\n');
        lines.removeAll(QByteArray());
        return lines;
    }

    void writeBindPort(int port) const
    {
        ASSERT_TRUE(home.write(QStringLiteral("EngineParams.ini"),
                               QStringLiteral("[Socket]\r\nBindPort=%1\r\n").arg(port).toLatin1()));
    }

    static bool serverPresent() { return platform::isLocalEndpointPresent(SearchServer::WindowCaption()); }

    TemporaryHome home;

private:
    // Only a process that still runs a program of this build is killed.
    static bool isOurProgram(qint64 pid)
    {
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        return !exe.isEmpty() && QFileInfo(exe).absolutePath().startsWith(QStringLiteral(KAVO_BUILD_DIR));
    }

    qint64 m_pidBefore = 0;
    QList<qint64> m_started;
};
