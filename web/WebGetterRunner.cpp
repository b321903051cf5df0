#include "web/WebGetterRunner.h"

#include "foundation/SearchServerIds.h"
#include "foundation/UltraGlobalRes.h"
#include "platform/InstanceLock.h"
#include "platform/LocalMessaging.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QThread>

#include <spdlog/spdlog.h>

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

constexpr int PollStepMs = 250;
constexpr int MessageTimeoutMs = 10000;

// The single-instance name the server claims while its process lives.
const QString ServerInstanceName = QStringLiteral("Seekwell");

bool serverPresent()
{
    return platform::isLocalEndpointPresent(SearchServer::WindowCaption());
}

// A server process holds its single-instance claim from its start to its
// end, also while it does not (or no longer) receive messages; a second start
// meanwhile would end at once.
bool serverClaimed()
{
    return platform::InstanceLock::isClaimedElsewhere(ServerInstanceName);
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
    // The server is shared: it goes with the last runner.
    if (--liveRunners == 0)
        StopServer();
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
    if (serverPresent()) {
        FServerFound = true;
        return true;
    }
    FServerFound = false;
    if (!Start || GivenUp())
        return false;
    // One that is starting is waited for; one that is ending, waited out.
    if (!WaitFor([] { return serverPresent() || !serverClaimed(); }, StartTimeoutMs, PollStepMs))
        return false;
    if (serverPresent())
        return Found();
    const QFileInfo executable(ServerFileName);
    if (!executable.isFile() || !executable.isExecutable())
        return false;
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
    // The server binds its port after it receives messages.
    WaitFor({}, StartGraceMs, StartGraceMs);
    return true;
}

void TWebGetterRunner::StopServer()
{
    if (!FindServer(false))
        return;
    const QString caption = SearchServer::WindowCaption();
    platform::sendLocalMessage(caption, {SearchServer::StopMessage, {}}, MessageTimeoutMs);
    platform::sendLocalMessage(caption, SearchServer::SysCommand(SearchServer::CloseCommand), MessageTimeoutMs);
    WaitFor({}, 500, 500);
    // Gone once its process has ended, not only its messages.
    WaitFor([] { return !serverPresent() && !serverClaimed(); }, StopTimeoutMs, PollStepMs);
    FServerFound = false;
}
