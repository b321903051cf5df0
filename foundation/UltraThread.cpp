#include "foundation/UltraThread.h"

#include "platform/CaughtException.h"
#include "platform/MessageWindow.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>

#include <sys/resource.h>
#include <unistd.h>

namespace {

const QString kExecProcName = QStringLiteral("threadx_CM_EXECPROC");
const QString kDestroyWindowName = QStringLiteral("threadx_CM_DESTROYWINDOW");

platform::MessageId execProcMessage()
{
    static const platform::MessageId id = platform::registerMessage(kExecProcName);
    return id;
}

platform::MessageId destroyWindowMessage()
{
    static const platform::MessageId id = platform::registerMessage(kDestroyWindowName);
    return id;
}

QMutex &exitingMutex()
{
    static QMutex mutex;
    return mutex;
}

std::function<bool()> &exitingQuery()
{
    static std::function<bool()> query;
    return query;
}

// One per creating thread: its synchronizer window and how many thread
// objects are bound to it.
struct TclSyncInfo
{
    QThread *thread = nullptr;
    platform::MessageWindow *window = nullptr;
    int count = 0;
};

class TclSynchronizerManager
{
public:
    static TclSynchronizerManager &instance()
    {
        static TclSynchronizerManager manager;
        return manager;
    }

    // In the creating thread.
    platform::WindowHandle bind()
    {
        QThread *self = QThread::currentThread();
        QMutexLocker lock(&FLock);
        TclSyncInfo &info = FInfos[self];
        info.thread = self;
        if (info.count == 0 || !info.window) {
            info.window = new platform::MessageWindow;
            info.window->setHandler(execProcMessage(), &TclSynchronizerManager::execProc);
            info.window->setHandler(destroyWindowMessage(), [this, self](const platform::Message &) {
                releaseInOwnThread(self);
                return qintptr(0);
            });
        }
        ++info.count;
        return info.window->handle();
    }

    // From whichever thread frees the thread object.
    void release(QThread *creator)
    {
        if (QThread::currentThread() == creator) {
            releaseInOwnThread(creator);
            return;
        }
        QMutexLocker lock(&FLock);
        auto it = FInfos.find(creator);
        if (it == FInfos.end())
            return; // no SyncInfo for this synchronizer: nothing to release
        if (it->window->post(platform::Message{destroyWindowMessage(), 0, 0, {}}))
            return;
        // The creating thread has ended and can never handle it: nothing
        // else can reach its window now.
        if (--it->count <= 0) {
            delete it->window;
            FInfos.erase(it);
        }
    }

    platform::WindowHandle windowOf(QThread *creator)
    {
        QMutexLocker lock(&FLock);
        auto it = FInfos.find(creator);
        return it == FInfos.end() || !it->window ? 0 : it->window->handle();
    }

private:
    static qintptr execProc(const platform::Message &message)
    {
        try {
            if (const auto *method = std::any_cast<std::function<void()>>(&message.data))
                (*method)();
        } catch (...) {
            // Neither the worker nor the creating thread sees it: the log does.
            platform::logCaughtException("a synchronised call");
        }
        return 0;
    }

    // In the window's own thread: one synchronizer fewer; the last one takes
    // the window with it.
    void releaseInOwnThread(QThread *self)
    {
        platform::MessageWindow *doomed = nullptr;
        {
            QMutexLocker lock(&FLock);
            auto it = FInfos.find(self);
            if (it == FInfos.end())
                return;
            if (--it->count > 0)
                return;
            doomed = it->window;
            FInfos.erase(it);
        }
        // Possibly inside its own handler: deleted when control is back in
        // the event loop (or when the thread ends).
        doomed->deleteLater();
    }

    QMutex FLock;
    QHash<QThread *, TclSyncInfo> FInfos;
};

} // namespace

// Binds a thread object to its creating thread's window.
class TclThreadSynchronizer
{
public:
    TclThreadSynchronizer() : FCreator(QThread::currentThread())
    {
        TclSynchronizerManager::instance().bind();
    }
    ~TclThreadSynchronizer() { TclSynchronizerManager::instance().release(FCreator); }
    TclThreadSynchronizer(const TclThreadSynchronizer &) = delete;
    TclThreadSynchronizer &operator=(const TclThreadSynchronizer &) = delete;

    void Synchronize(const std::function<void()> &method)
    {
        if (QThread::currentThread() == FCreator) {
            try {
                method();
            } catch (...) {
                platform::logCaughtException("a synchronised call");
            }
            return;
        }
        const platform::WindowHandle window = TclSynchronizerManager::instance().windowOf(FCreator);
        if (window)
            platform::MessageWindow::send(window, platform::Message{execProcMessage(), 0, 0, method});
    }

private:
    QThread *FCreator;
};

TThreadEx::TThreadEx(QObject *parent)
    : QThread(parent),
      FSynchronizer(std::make_unique<TclThreadSynchronizer>()),
      FCreatorThread(QThread::currentThread())
{
}

TThreadEx::~TThreadEx()
{
    if (FStarted) {
        Terminate();
        WaitUntilFinished(false);
    }
    FSynchronizer.reset();
}

void TThreadEx::SetExitingQuery(std::function<bool()> query)
{
    QMutexLocker lock(&exitingMutex());
    exitingQuery() = std::move(query);
}

bool TThreadEx::Exiting()
{
    QMutexLocker lock(&exitingMutex());
    return exitingQuery() && exitingQuery()();
}

quint64 TThreadEx::SynchronizerWindowOf(QThread *creator)
{
    return TclSynchronizerManager::instance().windowOf(creator);
}

void TThreadEx::Resume()
{
    if (FStarted)
        return;
    FStarted = true;
    // Never Qt's own mapping: its idle priority is the kernel's idle class,
    // which gets next to nothing beside one busy program. The body sets the
    // nice value instead.
    start(QThread::InheritPriority);
}

int TThreadEx::NiceIncrementOf(QThread::Priority value)
{
    switch (value) {
    case QThread::IdlePriority: return 5;
    case QThread::LowestPriority: return 3;
    case QThread::LowPriority: return 1;
    default: return 0;
    }
}

void TThreadEx::SetPriority(QThread::Priority value)
{
    std::lock_guard lock(FPriorityLock);
    FPriority = value;
    applyPriority();
}

QThread::Priority TThreadEx::Priority() const
{
    std::lock_guard lock(FPriorityLock);
    return FPriority;
}

void TThreadEx::applyPriority()
{
    if (FKernelId == 0)
        return; // the body applies it when it starts
    const int nice = std::min(FBaseNice + NiceIncrementOf(FPriority), 19);
    // Per thread on Linux. Back to a lower value fails without privileges:
    // the thread then stays as nice as it was.
    setpriority(PRIO_PROCESS, id_t(FKernelId), nice);
}

void TThreadEx::Terminate()
{
    FTerminated = true;
    requestInterruption();
}

void TThreadEx::Synchronize(const std::function<void()> &method)
{
    if (method)
        FSynchronizer->Synchronize(method);
}

void TThreadEx::run()
{
    {
        std::lock_guard lock(FPriorityLock);
        FKernelId = int(gettid());
        FBaseNice = getpriority(PRIO_PROCESS, id_t(FKernelId));
        applyPriority();
    }
    try {
        Execute();
    } catch (...) {
        FFatalException = true;
        platform::logCaughtException("a worker's body");
    }
    DoTerminate();
    std::lock_guard lock(FPriorityLock);
    FKernelId = 0; // the id may be some other thread's soon
}

void TThreadEx::DoTerminate()
{
    if (OnTerminate)
        Synchronize([this] { OnTerminate(this); });
}

bool TThreadEx::WaitFor()
{
    return WaitUntilFinished(true);
}

bool TThreadEx::WaitUntilFinished(bool honourExiting)
{
    if (!FStarted)
        return true;
    if (QThread::currentThread() != FCreatorThread) {
        while (!wait(QDeadlineTimer(20))) {
            if (honourExiting && Exiting())
                return false;
        }
        return true;
    }
    // In the creating thread: serve the worker's synchronous calls (and the
    // thread's other events) until it has ended. No nested event loop: one
    // told to quit, or no application at all, would return at once.
    bool gaveUp = false;
    platform::MessageWindow::waitServing([&] {
        if (isFinished())
            return true;
        gaveUp = honourExiting && Exiting();
        return gaveUp;
    });
    if (gaveUp)
        return false;
    wait(); // the last steps after the body
    return true;
}

TUltraThread::TUltraThread(QObject *) : TThreadEx(nullptr) {}

TUltraThread::~TUltraThread()
{
    // The body calls OnExecute: it must have ended before the members go.
    if (!Suspended()) {
        Terminate();
        WaitUntilFinished(false);
    }
}

void TUltraThread::Execute()
{
    if (OnExecute)
        OnExecute(this);
}

namespace ultra_thread_detail {

bool TerminateAndFree(TThreadEx *thread)
{
    thread->Terminate();
    thread->Resume();
    // The destructor waits for the body to end, also when the program is
    // exiting: the owner frees what the body uses as soon as this returns.
    delete thread;
    return false;
}

} // namespace ultra_thread_detail
