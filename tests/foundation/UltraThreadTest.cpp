/*
 * Runs TUltraThread workers through starting, synchronous calls, waiting, termination and freeing,
 * and checks in which thread the callbacks run. A worker is built suspended, gets its handlers,
 * and is started by Resume; the creating thread then serves its Synchronize calls while it waits
 * in WaitFor. TerminateAndFreeThread ends the life of a worker and empties the caller's pointer.
 * The handlers capture locals of the test by reference, so a worker must have ended before those
 * locals go. The later tests compare synchronizer windows and read the kernel's scheduling values
 * for a running worker.
 */
#include "foundation/UltraThread.h"

#include "FoundationTestApp.h"
#include "platform/MessageWindow.h"
#include "support/LogCapture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include <sched.h>
#include <unistd.h>

namespace {

class UltraThreadTest : public ::testing::Test
{
protected:
    void SetUp() override { testApp(); }
    // The query is static state that outlasts a test, and one test installs a lambda that refers
    // to its own locals. Clearing it keeps later tests from calling into a dead stack frame.
    void TearDown() override { TThreadEx::SetExitingQuery(nullptr); }
};

} // namespace

TEST_F(UltraThreadTest, SynchronizeRunsInTheCreatorWhileItWaits)
{
    QThread *const gui = QThread::currentThread();
    auto *worker = new TUltraThread(nullptr);
    EXPECT_TRUE(worker->Suspended());
    // Plain variables are enough here: the callbacks that write them are expected in this same
    // thread, from within WaitFor.
    QThread *ranIn = nullptr;
    QThread *terminateIn = nullptr;
    int steps = 0;
    worker->OnExecute = [&](TUltraThread *self) {
        for (int i = 0; i < 5; ++i)
            self->Synchronize([&] {
                ranIn = QThread::currentThread();
                ++steps;
            });
    };
    worker->OnTerminate = [&](TThreadEx *) { terminateIn = QThread::currentThread(); };
    worker->Resume();
    // Blocks the GUI thread in a wait while the worker calls into it.
    EXPECT_TRUE(worker->WaitFor());
    EXPECT_EQ(steps, 5);
    EXPECT_EQ(ranIn, gui);
    EXPECT_EQ(terminateIn, gui);
    EXPECT_FALSE(worker->FatalException());
    // The worker has already ended, so this only frees it; the answer is false here too, and the
    // variable is emptied.
    EXPECT_FALSE(TerminateAndFreeThread(worker));
    EXPECT_EQ(worker, nullptr);
}

TEST_F(UltraThreadTest, WorkerStartedByAWorkerCallsBackIntoThatWorker)
{
    // The inner worker is created in the outer worker's thread, so that thread, not the GUI
    // thread, is the creator its synchronous call must reach.
    std::atomic<QThread *> outerThread{nullptr};
    std::atomic<QThread *> innerSyncRanIn{nullptr};
    auto *outer = new TUltraThread;
    outer->OnExecute = [&](TUltraThread *) {
        outerThread = QThread::currentThread();
        auto *inner = new TUltraThread;
        inner->OnExecute = [&](TUltraThread *self) {
            self->Synchronize([&] { innerSyncRanIn = QThread::currentThread(); });
        };
        inner->Resume();
        // The outer body runs no event loop of its own, so the inner worker's call is served from
        // this wait.
        inner->WaitFor();
        TerminateAndFreeThread(inner);
    };
    outer->Resume();
    EXPECT_TRUE(outer->WaitFor());
    EXPECT_NE(outerThread.load(), nullptr);
    EXPECT_EQ(innerSyncRanIn.load(), outerThread.load());
    TerminateAndFreeThread(outer);
}

TEST_F(UltraThreadTest, ExceptionsInSynchronizedMethodsAndTheBodyAreLoggedAndGoNoFurther)
{
    testsupport::LogCapture log;
    bool continued = false;
    auto *worker = new TUltraThread;
    worker->OnExecute = [&](TUltraThread *self) {
        // The exception is thrown in the creating thread while the worker is blocked in the call.
        // It is logged there and not passed on to the worker, so the next line is still reached.
        self->Synchronize([] { throw std::runtime_error("in the creator"); });
        continued = true;
        throw std::runtime_error("in the body");
    };
    worker->Resume();
    worker->WaitFor();
    EXPECT_TRUE(continued);
    EXPECT_TRUE(worker->FatalException());
    TerminateAndFreeThread(worker);
    // The order is fixed: the body throws only after the synchronous call has returned, so the
    // creator's line comes first.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "error Exception std::runtime_error: in the creator (in a synchronised call)\n",
                               "error Exception std::runtime_error: in the body (in a worker's body)\n"}));
}

TEST_F(UltraThreadTest, TerminationStopsALongJob)
{
    std::atomic<int> rounds{0};
    std::atomic<bool> returned{false};
    auto *worker = new TUltraThread;
    worker->SetPriority(QThread::IdlePriority);
    worker->OnExecute = [&](TUltraThread *self) {
        while (!self->Terminated()) {
            ++rounds;
            QThread::msleep(1);
        }
        returned = true;
    };
    worker->Resume();
    // Waits until the loop has gone round three times, so the termination below meets a body that
    // is really running and not one still starting.
    while (rounds < 3)
        QThread::msleep(1);
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(TerminateAndFreeThread(worker));
    EXPECT_EQ(worker, nullptr);
    EXPECT_TRUE(returned);
    // A worker that never saw the flag would hold the free for good.
    EXPECT_LT(timer.elapsed(), 60000);

    // A suspended thread is resumed, sees the flag, and is freed.
    std::atomic<bool> ran{false};
    // The flag is stored from inside the body, which shows that termination was requested before
    // the body began, not merely before it ended.
    std::atomic<bool> sawTerminated{false};
    auto *suspended = new TUltraThread;
    suspended->OnExecute = [&](TUltraThread *self) {
        ran = true;
        sawTerminated = self->Terminated();
    };
    EXPECT_FALSE(TerminateAndFreeThread(suspended));
    EXPECT_EQ(suspended, nullptr);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(sawTerminated);

    // A null pointer is accepted as nothing to free, so owners need no test of their own.
    TUltraThread *empty = nullptr;
    EXPECT_FALSE(TerminateAndFreeThread(empty));
}

TEST_F(UltraThreadTest, SeveralWorkersOfOneCreatorAreServedOneAtATime)
{
    std::atomic<int> inside{0};
    // Neither counter is atomic: they are touched only inside synchronized calls, which run one
    // after another in the creating thread, and read after the workers are gone.
    int maxInside = 0;
    int calls = 0;
    TUltraThread *workers[3];
    for (TUltraThread *&w : workers) {
        w = new TUltraThread;
        w->OnExecute = [&](TUltraThread *self) {
            for (int i = 0; i < 20; ++i)
                self->Synchronize([&] {
                    // A call that runs alone raises the count from 0 to 1 and puts it back; two
                    // overlapping calls would record 2.
                    maxInside = std::max(maxInside, ++inside);
                    ++calls;
                    --inside;
                });
        };
    }
    // All three are started before the first wait, so their calls compete for the same creator.
    for (TUltraThread *w : workers)
        w->Resume();
    for (TUltraThread *&w : workers) {
        w->WaitFor();
        TerminateAndFreeThread(w);
    }
    // Three workers with 20 calls each make 60, so no call was lost or served twice.
    EXPECT_EQ(calls, 60);
    EXPECT_EQ(maxInside, 1);
    // The creator's synchronizer still works after all were freed.
    auto *again = new TUltraThread;
    bool done = false;
    again->OnExecute = [&](TUltraThread *self) { self->Synchronize([&] { done = true; }); };
    again->Resume();
    again->WaitFor();
    EXPECT_TRUE(done);
    TerminateAndFreeThread(again);
}

TEST_F(UltraThreadTest, WaitForGivesUpWhenTheProgramExitsButFreeingWaits)
{
    std::atomic<bool> exiting{false};
    std::atomic<bool> returned{false};
    TThreadEx::SetExitingQuery([&] { return exiting.load(); });
    auto *worker = new TUltraThread;
    worker->OnExecute = [&](TUltraThread *self) {
        while (!self->Terminated())
            QThread::msleep(1);
        returned = true;
    };
    worker->Resume();
    // The timer belongs to this thread, so it can fire only because WaitFor handles events while
    // it waits. Nothing has asked the worker to stop, so the exiting flag alone ends that wait.
    QTimer::singleShot(50, [&] { exiting = true; });
    EXPECT_FALSE(worker->WaitFor());
    EXPECT_FALSE(worker->isFinished());
    // Freeing stops the body and returns only once it has returned, exiting
    // or not: the owner frees what the body uses right after.
    EXPECT_FALSE(TerminateAndFreeThread(worker));
    EXPECT_EQ(worker, nullptr);
    EXPECT_TRUE(returned);
}

TEST_F(UltraThreadTest, WorkersOfOneThreadShareOneSynchronizerWindow)
{
    QThread *const gui = QThread::currentThread();
    // Deferred deletions are sent explicitly because processEvents alone does not carry them out
    // when no event loop is running.
    auto drain = [] {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    // Clears away a window that an earlier test's workers may have left, so the zero below is a
    // true starting point.
    drain();
    EXPECT_EQ(TThreadEx::SynchronizerWindowOf(gui), 0u);
    auto *first = new TUltraThread;
    const quint64 window = TThreadEx::SynchronizerWindowOf(gui);
    ASSERT_NE(window, 0u);
    auto *second = new TUltraThread;
    EXPECT_EQ(TThreadEx::SynchronizerWindowOf(gui), window);
    // The second worker still needs the window, so freeing the first must leave it in place.
    TerminateAndFreeThread(first);
    EXPECT_EQ(TThreadEx::SynchronizerWindowOf(gui), window);

    // Freed from another thread: the window goes only when its own thread
    // handles the posted notice.
    std::unique_ptr<QThread> freer(QThread::create([&] { delete second; }));
    freer->start();
    ASSERT_TRUE(freer->wait(5000));
    EXPECT_EQ(TThreadEx::SynchronizerWindowOf(gui), window);
    EXPECT_TRUE(platform::MessageWindow::post(window, platform::Message{}));
    drain();
    EXPECT_EQ(TThreadEx::SynchronizerWindowOf(gui), 0u);
    EXPECT_FALSE(platform::MessageWindow::post(window, platform::Message{}));
}

namespace {

// Scheduling policy and nice value of one thread of this process, as the
// kernel reports them.
struct KernelSchedule
{
    // Neither default is a value the kernel reports, since nice ends at 19, so a failed read
    // cannot pass for a real schedule.
    int Policy = -1;
    int Nice = 99;
};

KernelSchedule scheduleOf(pid_t tid)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    // The name may hold blanks and parentheses: fields are counted after
    // the last ")", which closes field 2.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).trimmed().split(' ');
    // Field numbers count from 1, and the list starts at field 3, so field n is at index n - 3:
    // nice at 16, policy at 38. The list therefore needs at least 39 entries.
    constexpr int kNiceField = 19;
    constexpr int kPolicyField = 41;
    if (fields.size() < kPolicyField - 2)
        return {};
    return {fields.at(kPolicyField - 3).toInt(), fields.at(kNiceField - 3).toInt()};
}

// A body that tells its kernel thread id and runs until told to end.
struct ParkedBody
{
    std::atomic<pid_t> Tid{0};
    std::atomic<bool> Release{false};

    void operator()()
    {
        Tid = gettid();
        while (!Release)
            QThread::msleep(1);
    }
    // Zero stands for a body that has not started. After a minute without one, zero is returned,
    // and scheduleOf then finds no such task and gives its defaults, which fail the checks.
    pid_t waitForTid() const
    {
        QElapsedTimer timer;
        timer.start();
        while (Tid == 0 && timer.elapsed() < 60000)
            QThread::msleep(1);
        return Tid;
    }
};

} // namespace

TEST_F(UltraThreadTest, IdlePriorityRunsInTheNormalClassAtAHigherNice)
{
    const KernelSchedule creator = scheduleOf(gettid());
    ASSERT_EQ(creator.Policy, SCHED_OTHER);
    ASSERT_GT(TThreadEx::NiceIncrementOf(QThread::IdlePriority), 0);
    // The kernel caps nice at 19: a creator at 15 with an increment of 10 would give 19, not 25.
    const int expectedNice = std::min(creator.Nice + TThreadEx::NiceIncrementOf(QThread::IdlePriority), 19);

    // Set before the start: the body starts with it.
    ParkedBody before;
    auto *early = new TUltraThread;
    early->SetPriority(QThread::IdlePriority);
    early->OnExecute = [&](TUltraThread *) { before(); };
    early->Resume();
    const KernelSchedule started = scheduleOf(before.waitForTid());
    EXPECT_EQ(started.Policy, SCHED_OTHER); // never SCHED_IDLE (5)
    EXPECT_EQ(started.Nice, expectedNice);
    // The body watches only this flag and not Terminated, so it must be set before the free, which
    // would otherwise wait forever.
    before.Release = true;
    TerminateAndFreeThread(early);

    // Set while the body runs: it takes effect at once.
    ParkedBody during;
    auto *late = new TUltraThread;
    late->OnExecute = [&](TUltraThread *) { during(); };
    late->Resume();
    const pid_t tid = during.waitForTid();
    // A baseline: the worker starts with its creator's nice value, so the later change comes from
    // SetPriority.
    EXPECT_EQ(scheduleOf(tid).Nice, creator.Nice);
    late->SetPriority(QThread::IdlePriority);
    const KernelSchedule changed = scheduleOf(tid);
    EXPECT_EQ(changed.Policy, SCHED_OTHER);
    EXPECT_EQ(changed.Nice, expectedNice);
    EXPECT_EQ(late->Priority(), QThread::IdlePriority);
    during.Release = true;
    TerminateAndFreeThread(late);
}
