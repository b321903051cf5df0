/*
 * Passes keywords from the calling threads to one worker through a queue guarded by FLock. The
 * worker takes one at a time, sends it as a local message and starts kavo when no endpoint is
 * there. FChanged serves both directions: it wakes the worker for new keywords or for stopping,
 * and WaitUntilIdle when a keyword is done. The lock is released during a send, so Add does not
 * wait for a slow kavo.
 */
#include "hitwallax/KeywordHandOff.h"

#include "foundation/KavoEndpoint.h"
#include "foundation/UltraCommandLine.h"
#include "foundation/UltraText.h"
#include "platform/LocalMessaging.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <spdlog/spdlog.h>

#include <chrono>

TMdrKeywordHandOff::TMdrKeywordHandOff(const QString &ProgramsFolder)
    : FProgramsFolder(ProgramsFolder.isEmpty() ? QCoreApplication::applicationDirPath() : ProgramsFolder)
{
    FWorker = std::thread([this] { Run(); });
}

TMdrKeywordHandOff::~TMdrKeywordHandOff()
{
    {
        // Changed under the lock, so the worker cannot miss the wake between testing its condition
        // and going to sleep.
        std::lock_guard lock(FLock);
        FStopping = true;
        FQueue.clear();
    }
    // FStopping is seen only between keywords; this atomic reaches a send or wait under way, which
    // runs without the lock. Without it the join could last until the timeouts pass.
    FCancel = true;
    FChanged.notify_all();
    FWorker.join();
}

void TMdrKeywordHandOff::Add(const QString &Keyword)
{
    const QString keyword = NormalizeKeyword(Keyword);
    if (keyword.isEmpty())
        return;
    {
        std::lock_guard lock(FLock);
        FQueue.push_back(keyword);
    }
    FChanged.notify_all();
}

bool TMdrKeywordHandOff::WaitUntilIdle(int TimeoutMs)
{
    std::unique_lock lock(FLock);
    // FBusy covers the keyword that has left the queue but is still being handed over.
    return FChanged.wait_for(lock, std::chrono::milliseconds(TimeoutMs), [this] { return FQueue.empty() && !FBusy; });
}

QString TMdrKeywordHandOff::NormalizeKeyword(const QString &Keyword)
{
    QString text = Keyword;
    text.replace(TUltraCommandLine::Separator, QStringLiteral(" "));
    for (QChar &c : text)
        if (c.category() == QChar::Other_Control)
            c = u' ';
    return TUltraText::NormalizeText(text, u' ');
}

QString TMdrKeywordHandOff::CommandText(const QString &Keyword)
{
    return QStringLiteral("-SearchKey") + TUltraCommandLine::Separator + NormalizeKeyword(Keyword);
}

QString TMdrKeywordHandOff::ProgramPath() const
{
    return QDir(FProgramsFolder).filePath(QStringLiteral("kavo"));
}

void TMdrKeywordHandOff::Run()
{
    bool started = false; // kavo was started for the keywords queued now
    std::unique_lock lock(FLock);
    for (;;) {
        FChanged.wait(lock, [this] { return FStopping || !FQueue.empty(); });
        if (FStopping)
            return;
        const QString keyword = FQueue.front();
        FQueue.pop_front();
        FBusy = true;
        lock.unlock();
        HandOver(keyword, started);
        lock.lock();
        FBusy = false;
        // With three keywords queued and no kavo, the first tries the start and the other two only
        // send. Once the queue runs empty, a later keyword may start kavo again.
        if (FQueue.empty())
            started = false;
        FChanged.notify_all();
    }
}

void TMdrKeywordHandOff::HandOver(const QString &Keyword, bool &Started)
{
    const platform::LocalMessage message{CommandForwarding::ForwardCommandLineCode,
                                         CommandForwarding::EncodeText(CommandText(Keyword))};
    if (platform::sendLocalMessage(CommandForwarding::EndpointName(), message, AnswerTimeoutMs, &FCancel).delivered)
        return;
    // A cancelled send says nothing about whether kavo runs, so it must not lead to a start.
    if (FCancel)
        return;
    if (Started) {
        spdlog::info("kavo does not answer; a keyword is dropped");
        return;
    }
    // A kavo that runs but is busy gets no second instance beside it.
    if (platform::isLocalEndpointPresent(CommandForwarding::EndpointName(), 1000)) {
        spdlog::info("kavo runs but does not answer; a keyword is dropped");
        return;
    }
    // Set before the attempt, so a failed start is not repeated for each keyword queued behind
    // this one.
    Started = true;
    // The keyword travels as kavo's argument and is not sent again. The wait is for the keywords
    // that follow, and its result is not needed: their own sends show whether kavo answers.
    if (Start(Keyword))
        WaitForAnswer();
}

bool TMdrKeywordHandOff::Start(const QString &Keyword)
{
    const QString program = ProgramPath();
    const QFileInfo info(program);
    if (!info.isFile() || !info.isExecutable()) {
        spdlog::info("No kavo beside this program; a keyword is dropped");
        return false;
    }
    qint64 pid = 0;
    // An argument list: neither the folder's blanks nor the keyword's words
    // become anything but these two arguments.
    if (!QProcess::startDetached(program, {QStringLiteral("-SearchKey"), Keyword}, FProgramsFolder, &pid)) {
        spdlog::warn("kavo could not be started");
        return false;
    }
    if (OnStarted)
        OnStarted(pid);
    return true;
}

bool TMdrKeywordHandOff::WaitForAnswer()
{
    const QDeadlineTimer deadline(StartTimeoutMs);
    for (;;) {
        if (FCancel)
            return false;
        if (platform::isLocalEndpointPresent(CommandForwarding::EndpointName(), 100))
            return true;
        // Tested after the probe, so unless cancelled, even a StartTimeoutMs of 0 looks for the
        // endpoint once.
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}
