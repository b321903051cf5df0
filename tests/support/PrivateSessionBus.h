#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <csignal>

namespace testsupport {

// A dbus-daemon of the test's own, never the user's bus; it ends with this
// object.
class PrivateSessionBus
{
public:
    PrivateSessionBus() = default;
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    ~PrivateSessionBus() { end(); }

    // The daemon's program; empty when it is not installed.
    static QString program() { return QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")); }

    // Starts the daemon, at the address given or one of its own; false when
    // it printed nothing in time. Its first line is the bus's address.
    bool start(const QString &listenAt = QString())
    {
        QStringList arguments{QStringLiteral("--session"), QStringLiteral("--nofork"),
                              QStringLiteral("--print-address=1")};
        if (!listenAt.isEmpty())
            arguments << QStringLiteral("--address=") + listenAt;
        m_daemon.start(program(), arguments);
        if (!m_daemon.waitForReadyRead(10000))
            return false;
        m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
        return true;
    }

    QString address() const { return m_address; }

    // A daemon that is stopped (SIGSTOP) keeps its socket: connections are
    // accepted by the system and never answered, as by a hung bus.
    void pause() { sendSignal(SIGSTOP); }
    void resume() { sendSignal(SIGCONT); }

    // Ends the daemon now: its address leads nowhere.
    void end()
    {
        if (m_daemon.state() == QProcess::NotRunning)
            return;
        resume();
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
    }

private:
    void sendSignal(int number)
    {
        if (m_daemon.state() != QProcess::NotRunning)
            ::kill(pid_t(m_daemon.processId()), number);
    }

    QProcess m_daemon;
    QString m_address;
};

} // namespace testsupport
