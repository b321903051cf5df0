// Cases for the check of the guard over a test program's cases
// (CaseGuardCheck.cmake), which runs them as CTest runs every suite: one that
// hangs, one that exits with 0, and children that exit as they should.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(GuardProbeHang, PassesFirst)
{
    SUCCEED();
}

TEST(GuardProbeHang, Hangs)
{
    std::this_thread::sleep_for(std::chrono::hours(1));
}

TEST(GuardProbeHang, NeverRuns)
{
    SUCCEED();
}

// The child hangs, the parent waits for it.
TEST(GuardProbeHungChild, DeathTestHangs)
{
    EXPECT_EXIT(std::this_thread::sleep_for(std::chrono::hours(1)), ::testing::ExitedWithCode(0), "");
}

TEST(GuardProbeExit, EndsTheProgram)
{
    std::exit(0);
}

TEST(GuardProbeExit, NeverRuns)
{
    SUCCEED();
}

TEST(GuardProbeQuickExit, EndsTheProgram)
{
    std::quick_exit(0);
}

TEST(GuardProbeQuickExit, NeverRuns)
{
    SUCCEED();
}

// The children's exits end the children only.
TEST(GuardProbeChildren, DeathTestsExit)
{
    for (const char *style : {"fast", "threadsafe"}) {
        GTEST_FLAG_SET(death_test_style, style);
        EXPECT_EXIT(std::exit(0), ::testing::ExitedWithCode(0), "") << style;
        EXPECT_EXIT(std::quick_exit(3), ::testing::ExitedWithCode(3), "") << style;
    }
}

TEST(GuardProbeChildren, ForkedChildExits)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        std::exit(7);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

} // namespace
