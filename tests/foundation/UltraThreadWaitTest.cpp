#include "foundation/UltraThread.h"

#include "FoundationTestApp.h"
#include "support/Watchdog.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

// The creating thread's wait for a worker, in every state the creator can be
// in. Each case runs in a process of its own (with or without an application
// object) under a watchdog, so a wait that hangs fails its case.

namespace {

enum class Creator {
    Plain,     // an application object, no event loop running
    AfterQuit, // inside the running event loop, after quit() in the same handler
    AfterExit, // the same after exit(3)
    NoApp,     // no application object at all
};

enum class Worker {
    Synchronizing, // a few synchronous calls, then OnTerminate
    OnlyTerminate, // no body, only OnTerminate
    UntilStopped,  // synchronous calls until its terminated flag is set
};

struct WaitCase
{
    const char *name;
    Creator creator;
    Worker worker;
    bool exiting;          // the program's Exiting flag is set before the wait
    bool ownerFreesData;   // the owner frees what the calls use right after the wait
};

void PrintTo(const WaitCase &c, std::ostream *out)
{
    *out << c.name;
}

// What the worker's calls use; the owner frees it.
struct WorkerData
{
    int calls = 0;
    QThread *callsRanIn = nullptr;
};

// What the case checks after the wait; outlives the worker's data.
struct Record
{
    std::atomic<bool> insideSynchronize{false};
    std::atomic<bool> bodyReturned{false};
    std::atomic<int> terminates{0};
    std::atomic<QThread *> terminateRanIn{nullptr};
    std::atomic<int> callsSeen{0};
};

int g_failures = 0;

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "failed: %s\n", what);
        ++g_failures;
    }
}

void runScenario(const WaitCase &c)
{
    QThread *const creator = QThread::currentThread();
    static Record record;
    auto *data = new WorkerData;
    auto *worker = new TUltraThread;
    const bool untilStopped = c.worker == Worker::UntilStopped;
    if (c.worker != Worker::OnlyTerminate) {
        worker->OnExecute = [data, untilStopped](TUltraThread *self) {
            for (int i = 0; i < 3 || (untilStopped && !self->Terminated()); ++i) {
                record.insideSynchronize = true;
                self->Synchronize([data] {
                    ++data->calls;
                    data->callsRanIn = QThread::currentThread();
                });
                // Reads the owner's data after the call: freed data shows here.
                record.callsSeen = data->calls;
            }
            if (untilStopped) {
                // Winds down for a while and hands back its last result.
                QThread::msleep(200);
                self->Synchronize([data] { ++data->calls; });
                record.callsSeen = data->calls;
            }
            record.bodyReturned = true;
        };
    }
    worker->OnTerminate = [](TThreadEx *) {
        ++record.terminates;
        record.terminateRanIn = QThread::currentThread();
    };
    worker->Resume();

    if (untilStopped) {
        // Stopped while it waits inside a synchronous call.
        while (!record.insideSynchronize)
            QThread::msleep(1);
        QThread::msleep(30);
    } else if (!c.exiting) {
        check(worker->WaitFor(), "WaitFor reports the worker ended");
        check(worker->isFinished(), "the worker has ended after WaitFor");
    }
    if (c.exiting)
        TThreadEx::SetExitingQuery([] { return true; });
    check(!TerminateAndFreeThread(worker), "TerminateAndFreeThread answers false");
    check(worker == nullptr, "the variable is emptied");
    // The owner frees its data right away, as owners do.
    const int calls = data->calls;
    const bool callsInCreator = data->callsRanIn == creator;
    if (c.ownerFreesData)
        delete data;

    check(c.worker == Worker::OnlyTerminate || record.bodyReturned, "the body returned before the wait did");
    check(record.terminates == 1, "OnTerminate ran once");
    check(record.terminateRanIn == creator, "OnTerminate ran in the creating thread");
    if (c.worker != Worker::OnlyTerminate) {
        check(calls >= 3, "the synchronous calls were served while the creator waited");
        check(callsInCreator, "the synchronous calls ran in the creating thread");
        check(record.callsSeen == calls, "the worker saw every call return");
    }
    if (!c.ownerFreesData)
        delete data;
    TThreadEx::SetExitingQuery(nullptr);
}

// Runs the case as its creator stands; the process's exit code tells.
[[noreturn]] void runCase(const WaitCase &c)
{
    testsupport::Watchdog watchdog(c.name, std::chrono::seconds(60));
    switch (c.creator) {
    case Creator::NoApp:
        check(QCoreApplication::instance() == nullptr, "no application object");
        runScenario(c);
        break;
    case Creator::Plain:
        testApp();
        runScenario(c);
        break;
    case Creator::AfterQuit:
    case Creator::AfterExit:
        testApp();
        QTimer::singleShot(0, [&c] {
            if (c.creator == Creator::AfterQuit)
                QCoreApplication::quit();
            else
                QCoreApplication::exit(3);
            runScenario(c);
        });
        QCoreApplication::exec();
        break;
    }
    watchdog.disarm();
    std::fflush(stderr);
    std::exit(g_failures == 0 ? 0 : 1);
}

class UltraThreadWaits : public ::testing::TestWithParam<WaitCase>
{
};

} // namespace

TEST_P(UltraThreadWaits, ReturnOnlyAfterTheWorkerEndedAndServeItsCalls)
{
    // A fresh process per case: the threadsafe style starts the test program
    // anew, so a case without an application object really has none.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runCase(GetParam()), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(
    Creators, UltraThreadWaits,
    ::testing::Values(WaitCase{"normal", Creator::Plain, Worker::Synchronizing, false, false},
                      WaitCase{"after_quit", Creator::AfterQuit, Worker::Synchronizing, false, false},
                      WaitCase{"after_exit", Creator::AfterExit, Worker::Synchronizing, false, false},
                      WaitCase{"only_OnTerminate_after_quit", Creator::AfterQuit, Worker::OnlyTerminate, false,
                               false},
                      WaitCase{"only_OnTerminate_without_application", Creator::NoApp, Worker::OnlyTerminate,
                               false, false},
                      WaitCase{"without_application", Creator::NoApp, Worker::Synchronizing, false, false},
                      WaitCase{"Exiting_set", Creator::Plain, Worker::UntilStopped, true, false},
                      WaitCase{"Exiting_set_without_application", Creator::NoApp, Worker::UntilStopped, true,
                               false},
                      WaitCase{"owner_frees_its_data_while_the_worker_is_in_Synchronize", Creator::Plain,
                               Worker::UntilStopped, true, true}),
    [](const auto &info) { return std::string(info.param.name); });
