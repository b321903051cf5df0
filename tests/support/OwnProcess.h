#pragma once

#include "Watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

// A case whose code under test keeps something for its process (a thread, a
// bus connection made once) runs in a process of its own: the threadsafe
// death-test style starts the program anew, and the case runs under a
// watchdog, so that a caller held by what it waits on fails its case instead
// of hanging it. Its checks say what failed on the error output; the process
// exits 0 when none failed (expectPassesInOwnProcess).
namespace testsupport {

inline int &ownProcessFailures()
{
    static int failures = 0;
    return failures;
}

inline void check(bool ok, const std::string &what)
{
    if (ok)
        return;
    ++ownProcessFailures();
    std::fprintf(stderr, "FAILED: %s\n", what.c_str());
}

[[noreturn]] inline void runInOwnProcess(const std::string &name, const std::function<void()> &body)
{
    Watchdog watchdog(name, std::chrono::seconds(90));
    // The body's fixtures (the buses) end before the process does; the code
    // under test may still be asking a bus then.
    body();
    watchdog.disarm();
    std::fflush(stderr);
    std::exit(ownProcessFailures() == 0 ? 0 : 1);
}

// In a test's body: body runs in a process of its own, which must end with 0.
inline void expectPassesInOwnProcess(const std::string &name, const std::function<void()> &body)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runInOwnProcess(name, body), ::testing::ExitedWithCode(0), "");
}

} // namespace testsupport
