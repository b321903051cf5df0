#pragma once

#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class TclThreadSynchronizer;

// A worker thread that can call back synchronously into the thread that
// created it, whichever thread that is: every creating thread gets a hidden
// message window ("synchronizer") that runs the calls. The creating thread
// must serve those calls while a worker makes them; every wait of this class
// does that itself, whatever the state of the event loop, so a worker
// blocked in Synchronize cannot deadlock its creator's wait.
class TThreadEx : public QThread
{
    Q_OBJECT
public:
    // Created suspended, bound to the calling thread.
    explicit TThreadEx(QObject *parent = nullptr);
    // Terminates and waits, serving the worker's calls, until the body has
    // ended.
    ~TThreadEx() override;

    // Starts a suspended thread.
    void Resume();
    bool Suspended() const { return !FStarted; }
    // The low priorities make the thread nicer, in the normal scheduling
    // class: a background job shares the CPU with busy programs and still
    // ends. Set before or while the thread runs. The higher ones change
    // nothing; they would need privileges.
    void SetPriority(QThread::Priority value);
    QThread::Priority Priority() const;
    // How much nicer than its creator a thread of that priority runs.
    static int NiceIncrementOf(QThread::Priority value);

    void Terminate();
    bool Terminated() const { return FTerminated.load(); }
    // True when an exception left the thread's body.
    bool FatalException() const { return FFatalException.load(); }
    QThread *CreatorThread() const { return FCreatorThread; }

    // Waits until the thread has ended. In the creating thread it serves
    // the worker's synchronous calls and the thread's other events
    // meanwhile. False when it gave up because the program is exiting; a
    // thread that was never started ends at once.
    bool WaitFor();

    // Runs method in the creating thread and returns when it has run.
    // Exceptions from method are swallowed; so is a creating thread that
    // has no synchronizer any more.
    void Synchronize(const std::function<void()> &method);

    // Runs in the creating thread, through Synchronize, when the body ends.
    std::function<void(TThreadEx *)> OnTerminate;

    // The program's "exiting" flag: long waits give up when it answers true.
    // Nothing is set until the application resource form wires it up.
    static void SetExitingQuery(std::function<bool()> query);
    static bool Exiting();

    // The message window handle of creator's synchronizer; 0 when it has none.
    static quint64 SynchronizerWindowOf(QThread *creator);

protected:
    virtual void Execute() = 0;
    virtual void DoTerminate();
    bool WaitUntilFinished(bool honourExiting);

private:
    void run() final;

    void applyPriority(); // FPriorityLock held

    std::unique_ptr<TclThreadSynchronizer> FSynchronizer;
    QThread *FCreatorThread;
    mutable std::mutex FPriorityLock;
    QThread::Priority FPriority = QThread::InheritPriority;
    int FKernelId = 0; // while the body runs
    int FBaseNice = 0; // the nice value the thread started with
    bool FStarted = false;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFatalException{false};
};

// Runs OnExecute (Sender: the thread) as its whole body; the callback checks
// Terminated to stop early.
class TUltraThread : public TThreadEx
{
    Q_OBJECT
public:
    // The owner is not kept: the thread is freed by TerminateAndFreeThread.
    explicit TUltraThread(QObject *owner = nullptr);
    ~TUltraThread() override;

    std::function<void(TUltraThread *)> OnExecute;

protected:
    void Execute() override;
};

namespace ultra_thread_detail {
bool TerminateAndFree(TThreadEx *thread);
}

// Resumes the thread when suspended, sets its terminated flag, waits until
// its body has returned (serving its synchronous calls, also while the
// program is exiting), frees it and empties the variable. Always false.
template <typename T>
bool TerminateAndFreeThread(T *&thread)
{
    static_assert(std::is_base_of_v<TThreadEx, T>);
    if (!thread)
        return false;
    T *doomed = thread;
    thread = nullptr;
    return ultra_thread_detail::TerminateAndFree(doomed);
}
