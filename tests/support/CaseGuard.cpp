// The guard of every test program over its cases (linked in by
// kavo_test_suites, cmake/TestSuites.cmake), as CTest runs a whole suite in
// one start of the program:
// - a case that hangs ends the program after KAVO_TEST_CASE_SECONDS
//   (KAVO_CASE_SECONDS_DEFAULT when unset; 0: no bound, for a debugger),
//   naming the case, instead of holding the run until the suite's timeout;
// - a program that exits before its last case has run fails, naming the
//   case that was running, instead of passing without the cases after it.
// The children of death tests and of forks in a case exit as they like: their
// exit is what the case waits for. A hang ends them, and every process below
// them, with the program. What the guard cannot see from inside (an _exit, a
// process left running at the end) the suites' runner sees (SuiteRun.cpp).

#include "Watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

#include <unistd.h>

namespace {

// What the program runs now. Made once and never freed, not with the
// listener that GoogleTest deletes at exit: the watchdog watches the end of
// the program too, and a forked child that exits would wait for ever to
// destroy it (its thread is the parent's).
struct CaseWatch
{
    pid_t pid = ::getpid();
    testsupport::Watchdog *watchdog = nullptr;
    std::mutex mutex;
    std::string running = "the start of the tests";
    bool ended = false;
};
CaseWatch *Watch = nullptr;

long long caseSeconds()
{
    const char *value = std::getenv("KAVO_TEST_CASE_SECONDS");
    char *end = nullptr;
    const long long seconds = value ? std::strtoll(value, &end, 10) : -1;
    if (!value || end == value || *end != '\0' || seconds < 0)
        return KAVO_CASE_SECONDS_DEFAULT;
    return seconds;
}

// Runs at exit and quick_exit. Until the cases have all run, an exit ends
// the run early: its status becomes a failure.
void onExit()
{
    if (!Watch || ::getpid() != Watch->pid)
        return;
    std::string running;
    {
        std::lock_guard lock(Watch->mutex);
        if (Watch->ended)
            return;
        running = Watch->running;
    }
    std::fflush(nullptr);
    std::fprintf(stderr, "\n[  ENDED   ] the program exited during %s: the cases after it did not run\n",
                 running.c_str());
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

void watch(std::string what, bool ended = false)
{
    if (!Watch)
        return;
    if (Watch->watchdog)
        Watch->watchdog->rearm(what);
    std::lock_guard lock(Watch->mutex);
    Watch->running = std::move(what);
    Watch->ended = ended;
}

std::string caseName(const ::testing::TestInfo &info)
{
    return std::string(info.test_suite_name()) + '.' + info.name();
}

class CaseGuard final : public ::testing::EmptyTestEventListener
{
public:
    void OnTestProgramStart(const ::testing::UnitTest &) override
    {
        // A death test's child of the "threadsafe" style starts the program
        // again for its one statement; the parent's guard watches it.
        if (Watch || !GTEST_FLAG_GET(internal_run_death_test).empty())
            return;
        // The premature-exit file (SuiteRun.cpp) is this run's alone: a run
        // of the program's cases that a case starts would make and remove it.
        ::unsetenv("TEST_PREMATURE_EXIT_FILE");
        Watch = new CaseWatch;
        if (const long long seconds = caseSeconds(); seconds > 0)
            Watch->watchdog = new testsupport::Watchdog(Watch->running, std::chrono::seconds(seconds));
        std::atexit(onExit);
        std::at_quick_exit(onExit);
    }
    void OnEnvironmentsSetUpStart(const ::testing::UnitTest &) override { watch("the environments' set-up"); }
    void OnTestSuiteStart(const ::testing::TestSuite &suite) override
    {
        watch(std::string("the set-up of ") + suite.name());
    }
    void OnTestStart(const ::testing::TestInfo &info) override { watch(caseName(info)); }
    void OnTestEnd(const ::testing::TestInfo &info) override { watch("the tear-down after " + caseName(info)); }
    void OnEnvironmentsTearDownStart(const ::testing::UnitTest &) override { watch("the environments' tear-down"); }
    void OnTestProgramEnd(const ::testing::UnitTest &) override { watch("the end of the program", true); }
};

[[maybe_unused]] const bool CaseGuardInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new CaseGuard);
    return true;
}();

} // namespace
