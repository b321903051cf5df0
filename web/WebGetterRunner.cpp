#include "web/WebGetterRunner.h"

#include "foundation/AppPaths.h"
#include "foundation/LocalSettings.h"
#include "foundation/SearchServerIds.h"
#include "foundation/UltraGlobalRes.h"
#include "platform/InstanceLock.h"
#include "platform/LocalMessaging.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QThread>

#include <spdlog/spdlog.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

namespace {

std::atomic<int> liveRunners{0};

QMutex &defaultsLock()
{
    static QMutex lock;
    return lock;
}

TWebGetterRunner::TDefaults &defaults()
{
    static TWebGetterRunner::TDefaults value;
    return value;
}
std::atomic<qint64> lastStartedPid{0};

// The waits poll cheap local checks: short steps keep a start quick.
constexpr int PollStepMs = 25;
constexpr int MessageTimeoutMs = 10000;

// The single-instance name the server claims while its process lives.
const QString ServerInstanceName = QStringLiteral("Seekwell");

bool serverPresent()
{
    return platform::isLocalEndpointPresent(SearchServer::WindowCaption());
}

// The same from a thread that must not wait: a server that takes no more
// connections counts as gone.
bool serverPresentNow()
{
    return platform::isLocalEndpointPresent(SearchServer::WindowCaption(), 0);
}

// A server process holds its single-instance claim from its start to its
// end, also while it does not (or no longer) receive messages; a second start
// meanwhile would end at once.
bool serverClaimed()
{
    return platform::InstanceLock::isClaimedElsewhere(ServerInstanceName);
}

bool serverGone()
{
    return !serverPresent() && !serverClaimed();
}

// ---------------------------------------------------------------- the port

// What tells one version of a file from the next: the server writes its
// port atomically, so each write is a new file.
struct FileStamp
{
    bool exists = false;
    ino_t inode = 0;
    qint64 modifiedNs = 0;
    qint64 size = 0;
    bool operator==(const FileStamp &) const = default;
};

QString engineParamsFile()
{
    InitAppPaths();
    return AppPath + QStringLiteral("EngineParams.ini");
}

FileStamp stampOf(const QString &path)
{
    struct stat info
    {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {true, info.st_ino, qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec, qint64(info.st_size)};
}

// The port file as it was before this process last started the server,
// while the port it named was taken by another program, until the new
// server is known to answer.
std::mutex launchLock;
std::optional<FileStamp> launchStamp;

// A loopback connection is taken or refused at once.
bool portAnswers(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// The server binds its port after it receives messages, and writes the port
// it bound when it is another one: one this process started is ready once
// the port named takes connections, and when another program held that port
// before, once the file was written anew.
bool serverPortReady()
{
    {
        std::lock_guard lock(launchLock);
        if (launchStamp && stampOf(engineParamsFile()) == *launchStamp)
            return false;
    }
    return portAnswers(ReadEngineBindPort());
}

void forgetLaunch()
{
    std::lock_guard lock(launchLock);
    launchStamp.reset();
}

// ---------------------------------------------------------------- stopping

// Stops the server on a thread of its own, one request after the other, so
// that no caller waits for the server's answers or its end. It logs nothing:
// it may still run while the program's logger is gone.
class ServerStopper
{
public:
    ~ServerStopper() { Quit(); }

    // Ends the thread once its request is sent, its waits cut short.
    void Quit()
    {
        {
            std::lock_guard lock(m_lock);
            m_quit = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    // The number a caller waits for with Done.
    quint64 Request(int stopTimeoutMs)
    {
        std::lock_guard lock(m_lock);
        m_timeoutMs = stopTimeoutMs;
        const quint64 ticket = ++m_requested;
        if (!m_thread.joinable() && !m_quit) {
            // Joined before the program's statics go, also those made after
            // this one: the thread uses Qt's logging and sockets. That is
            // when the application object ends, else at the process's exit.
            static const bool joinedAtEnd = [] {
                if (QCoreApplication::instance())
                    qAddPostRoutine(QuitAtExit);
                std::atexit(QuitAtExit);
                return true;
            }();
            Q_UNUSED(joinedAtEnd);
            m_thread = std::thread([this] { Run(); });
        }
        m_changed.notify_all();
        return ticket;
    }

    bool Done(quint64 ticket) const
    {
        std::lock_guard lock(m_lock);
        return m_done >= ticket;
    }

    bool Pending() const
    {
        std::lock_guard lock(m_lock);
        return m_done < m_requested;
    }

private:
    static void QuitAtExit();

    void Run()
    {
        std::unique_lock lock(m_lock);
        for (;;) {
            m_changed.wait(lock, [this] { return m_quit || m_done < m_requested; });
            if (m_done == m_requested)
                return; // told to quit with nothing left to do
            const quint64 target = m_requested;
            const int timeoutMs = m_timeoutMs;
            lock.unlock();
            StopOnce(timeoutMs);
            lock.lock();
            m_done = target;
            m_changed.notify_all();
        }
    }

    bool Quitting() const
    {
        std::lock_guard lock(m_lock);
        return m_quit;
    }

    void StopOnce(int timeoutMs)
    {
        const QDeadlineTimer deadline(qMax(0, timeoutMs));
        // A server still starting takes no message yet, and would outlive
        // the program that started it: it is stopped once it answers. Also
        // while the program ends, which asked for this stop.
        while (!serverPresent() && serverClaimed() && !deadline.hasExpired() && !Quitting())
            std::this_thread::sleep_for(std::chrono::milliseconds(PollStepMs));
        if (!serverPresent())
            return;
        const QString caption = SearchServer::WindowCaption();
        platform::sendLocalMessage(caption, {SearchServer::StopMessage, {}}, MessageTimeoutMs);
        platform::sendLocalMessage(caption, SearchServer::SysCommand(SearchServer::CloseCommand), MessageTimeoutMs);
        // Gone once its process has ended, not only its messages. A program
        // that ends does not wait for that.
        while (!serverGone() && !deadline.hasExpired() && !Quitting() && !IsExiting())
            std::this_thread::sleep_for(std::chrono::milliseconds(PollStepMs));
    }

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::thread m_thread;
    quint64 m_requested = 0;
    quint64 m_done = 0;
    int m_timeoutMs = 0;
    bool m_quit = false;
};

ServerStopper &stopper()
{
    static ServerStopper instance;
    return instance;
}

void ServerStopper::QuitAtExit()
{
    stopper().Quit();
}

} // namespace

TWebGetterRunner::TWebGetterRunner()
{
    const TDefaults start = Defaults();
    ServerFileName = start.ServerFileName.isEmpty() ? DefaultServerFileName() : start.ServerFileName;
    StartTimeoutMs = start.StartTimeoutMs;
    StartGraceMs = start.StartGraceMs;
    StopTimeoutMs = start.StopTimeoutMs;
    ++liveRunners;
}

TWebGetterRunner::~TWebGetterRunner()
{
    // The server is shared: it goes with the last runner, also one that is
    // still starting.
    if (--liveRunners == 0 && (serverPresentNow() || serverClaimed()))
        stopper().Request(StopTimeoutMs);
}

TWebGetterRunner::TDefaults TWebGetterRunner::Defaults()
{
    QMutexLocker lock(&defaultsLock());
    return defaults();
}

void TWebGetterRunner::SetDefaults(const TDefaults &Value)
{
    QMutexLocker lock(&defaultsLock());
    defaults() = Value;
}

QString TWebGetterRunner::DefaultServerFileName()
{
    const QString folder = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    return QDir(folder).filePath(SearchServer::ExecutableName());
}

int TWebGetterRunner::UserCount()
{
    return liveRunners.load();
}

qint64 TWebGetterRunner::LastStartedProcessId()
{
    return lastStartedPid.load();
}

void TWebGetterRunner::RequestStop()
{
    // Looking is a connection attempt on this machine, taken or refused at
    // once, and the claim of a server that is starting a lock test: nothing
    // to stop asks for no stop.
    if (serverPresentNow() || serverClaimed())
        stopper().Request(Defaults().StopTimeoutMs);
}

bool TWebGetterRunner::Stopping()
{
    return stopper().Pending();
}

bool TWebGetterRunner::FinishStops(int timeoutMs)
{
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    while (Stopping()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(PollStepMs);
    }
    return true;
}

bool TWebGetterRunner::GivenUp() const
{
    return IsExiting() || (Cancelled && Cancelled());
}

bool TWebGetterRunner::WaitFor(const std::function<bool()> &done, int timeoutMs, int stepMs) const
{
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    for (;;) {
        if (done && done())
            return true;
        if (GivenUp() || deadline.hasExpired())
            return false;
        // Short slices, so that giving up is noticed at once. No events
        // are handled meanwhile: nothing in this process answers these
        // waits, and a wait inside an owner's removal of an entry must not
        // run other work.
        const QDeadlineTimer step(qMin<qint64>(stepMs, deadline.remainingTime()));
        while (!step.hasExpired() && !GivenUp())
            QThread::msleep(qMin<qint64>(10, qMax<qint64>(0, step.remainingTime())));
    }
}

bool TWebGetterRunner::FindServer(bool Start)
{
    // A server being stopped is not used: its answers may stop halfway.
    if (!Stopping() && serverPresent()) {
        FServerFound = true;
        return true;
    }
    FServerFound = false;
    if (!Start || GivenUp())
        return false;
    // The stops asked for first, then one that is starting is waited for
    // and one that is ending, waited out.
    if (!WaitFor([] { return !Stopping(); }, StopTimeoutMs + 2 * MessageTimeoutMs, PollStepMs))
        return false;
    if (!WaitFor([] { return serverPresent() || !serverClaimed(); }, StartTimeoutMs, PollStepMs))
        return false;
    if (serverPresent())
        return Found();
    const QFileInfo executable(ServerFileName);
    if (!executable.isFile() || !executable.isExecutable())
        return false;
    {
        std::lock_guard lock(launchLock);
        if (portAnswers(ReadEngineBindPort()))
            launchStamp = stampOf(engineParamsFile());
        else
            launchStamp.reset();
    }
    // Detached and apart from this program's standard streams: the server
    // outlives this process and must not hold its terminal or pipes.
    QProcess process;
    process.setProgram(executable.absoluteFilePath());
    process.setWorkingDirectory(executable.absolutePath());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        forgetLaunch();
        spdlog::warn("The search server {} could not be started", executable.absoluteFilePath().toStdString());
        return false;
    }
    lastStartedPid = pid;
    if (!WaitFor(serverPresent, StartTimeoutMs, PollStepMs))
        return false;
    return Found();
}

bool TWebGetterRunner::Found()
{
    FServerFound = true;
    // Bounded: a server that never answers there still gets its query,
    // which fails and restarts it.
    WaitFor(serverPortReady, StartGraceMs, PollStepMs);
    forgetLaunch();
    return true;
}

void TWebGetterRunner::StopServer()
{
    const quint64 ticket = stopper().Request(StopTimeoutMs);
    WaitFor([ticket] { return stopper().Done(ticket); }, StopTimeoutMs + 2 * MessageTimeoutMs, PollStepMs);
    FServerFound = false;
}
