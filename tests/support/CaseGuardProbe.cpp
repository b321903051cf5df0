// Cases for the check of the guard over a test program's cases
// (CaseGuardCheck.cmake), which runs them as CTest runs every suite: ones
// that hang, ones that end the program with 0, ones that leave a process
// running, and children that exit as they should.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The folder where each process the probe means to leave running writes a
// file named by its pid, for the check to see that none still runs.
std::string leftProcessesFolder()
{
    const char *folder = std::getenv("KAVO_GUARD_PROBE_PIDS");
    return folder ? folder : "";
}

// In a forked child: only calls that are safe after a fork.
[[noreturn]] void recordAndSleep(const std::string &folder)
{
    if (!folder.empty()) {
        char path[4096];
        std::snprintf(path, sizeof path, "%s/%ld", folder.c_str(), static_cast<long>(::getpid()));
        const int file = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (file >= 0)
            ::close(file);
    }
    for (;;)
        ::sleep(3600);
}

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

// Another run of the program's cases, started by a case, ends as it should;
// the end by _exit after it is still seen.
TEST(GuardProbeUnderscoreExit, RunsItselfAgain)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execl("/proc/self/exe", "test_case_guard_probe", "--gtest_filter=GuardProbeChildren.ForkedChildExits",
                nullptr);
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(GuardProbeUnderscoreExit, EndsTheProgram)
{
    ::_exit(0);
}

TEST(GuardProbeUnderscoreExit, NeverRuns)
{
    SUCCEED();
}

// The child holds the output open after the program has ended.
TEST(GuardProbeOutlivingChild, LeavesAChild)
{
    const std::string folder = leftProcessesFolder();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        recordAndSleep(folder);
}

// A daemon: a session of its own, its parent gone, its files closed (CTest
// no longer waits for it).
TEST(GuardProbeDaemon, LeavesADaemon)
{
    const std::string folder = leftProcessesFolder();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setsid();
        if (::fork() != 0)
            ::_exit(0);
        ::close_range(STDERR_FILENO + 1, ~0U, 0);
        const int null = ::open("/dev/null", O_RDWR);
        for (const int output : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
            ::dup2(null, output);
        recordAndSleep(folder);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
}

// The case hangs; its child's child holds the output open.
TEST(GuardProbeHungGrandchild, HangsWithAGrandchild)
{
    const std::string folder = leftProcessesFolder();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::fork();
        recordAndSleep(folder);
    }
    std::this_thread::sleep_for(std::chrono::hours(1));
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
