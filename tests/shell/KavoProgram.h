#pragma once

#include "ProcessStatus.h"
#include "platform/LocalMessaging.h"
#include "shell/CommandForwarding.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>

// The real kavo program, started in folders of the test's own: KAVO_HOME,
// the XDG data, config and runtime folders, offscreen, with a sound server
// that is not there (the player keeps time without output). Waits are
// bounded; a program still running at the end is killed by its PID.
namespace shell_test {

// Sets a variable of this process for a test's time.
class ScopedEnv
{
public:
    ScopedEnv(const char *name, const QString &value)
        : m_name(name), m_old(qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray())
    {
        qputenv(name, QFile::encodeName(value));
    }
    ~ScopedEnv()
    {
        if (m_old.isNull())
            qunsetenv(m_name);
        else
            qputenv(m_name, m_old);
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *m_name;
    QByteArray m_old;
};

class KavoFolders
{
public:
    KavoFolders()
    {
        for (const char *name : {"home", "data", "config", "run"})
            QDir().mkpath(m_dir.filePath(QLatin1String(name)));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // What the programs started here left running (a Seekwell that kavo
    // started just before its end) goes with the folders.
    ~KavoFolders()
    {
        for (const qint64 pid :
             testsupport::processesWithEnvironment("XDG_RUNTIME_DIR=" + QFile::encodeName(folder("run"))))
            ::kill(pid_t(pid), SIGKILL);
    }
    KavoFolders(const KavoFolders &) = delete;
    KavoFolders &operator=(const KavoFolders &) = delete;

    QString folder(const char *name) const { return m_dir.filePath(QLatin1String(name)); }
    QString home(const QString &file = QString()) const { return folder("home") + u'/' + file; }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KAVO_HOME"), folder("home"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), folder("data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder("config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder("run"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent/kavo-test/native"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        return env;
    }

    // Every file below the folder with a digest of its bytes.
    static QMap<QString, QByteArray> snapshot(const QString &folder)
    {
        QMap<QString, QByteArray> files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            QByteArray digest = "unreadable";
            if (file.open(QIODevice::ReadOnly))
                digest = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
            files.insert(path, digest);
        }
        return files;
    }

private:
    QTemporaryDir m_dir;
};

class KavoProcess
{
public:
    // With errorFile, what the program writes to its error output goes there.
    KavoProcess(const QString &program, const QStringList &arguments, const QProcessEnvironment &env,
                const QString &errorFile = QString())
    {
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        if (!errorFile.isEmpty()) {
            m_process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
            m_process.setStandardErrorFile(errorFile);
        }
        m_process.start(program, arguments);
        m_process.waitForStarted(30000);
    }
    ~KavoProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_process.processId()), SIGKILL);
            m_process.waitForFinished(30000);
        }
    }
    KavoProcess(const KavoProcess &) = delete;
    KavoProcess &operator=(const KavoProcess &) = delete;

    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    bool signal(int number) { return running() && ::kill(pid_t(pid()), number) == 0; }

    // The exit code; -1 when it did not end in time, -2 when it crashed.
    int finish(int timeoutMs = 120000)
    {
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(timeoutMs))
            return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -2;
    }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
};

// Until kavo receives other starts (and catches the ending signals); false
// when it ended or did not get there in time.
inline bool waitUntilListening(KavoProcess &kavo)
{
    const QDeadlineTimer deadline(120000);
    while (!deadline.hasExpired() && kavo.running()) {
        if (platform::isLocalEndpointPresent(CommandForwarding::EndpointName(), 1000))
            return true;
        QThread::msleep(100);
    }
    return false;
}

} // namespace shell_test
