// kavo_suite_run <test program> <its arguments...>
//
// How CTest runs each suite of a test program (cmake/TestSuites.cmake): the
// program's status is the suite's, and the suite fails, naming the program,
// - when the program ends before its last case by a road its own guard
//   cannot see (_exit, a kill): GoogleTest leaves the file named by
//   TEST_PREMATURE_EXIT_FILE behind then, and removes it after a normal end;
// - when a process of the program's own is still running at its end: a
//   forked child that outlived its case, a daemon. The runner adopts every
//   process the program leaves behind (a child subreaper), ends them and
//   names them, so that none holds CTest's output open or outlives the run.

#include "ProcessTree.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The time the program's processes have to finish ending once it has ended:
// a child it killed without waiting for is still on its way out.
constexpr auto kLeftoverGrace = std::chrono::seconds(2);

const char *baseName(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void reapEnded()
{
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {}
}

// Names and ends what the program left running; false when it left nothing.
bool endLeftovers(const char *program)
{
    const pid_t self = ::getpid();
    const auto deadline = std::chrono::steady_clock::now() + kLeftoverGrace;
    std::vector<testsupport::ProcessEntry> left;
    for (;;) {
        reapEnded();
        left = testsupport::descendantsOf(self);
        if (left.empty())
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (const testsupport::ProcessEntry &process : left)
        std::fprintf(stderr, "[  LEFT    ] %s left process %ld (%s) running at its end, now ended: %s\n", program,
                     static_cast<long>(process.pid), process.name.c_str(),
                     testsupport::commandLine(process.pid).c_str());
    testsupport::killDescendants(self);
    while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {}
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <test program> [arguments...]\n", argv[0]);
        return 2;
    }
    const char *program = baseName(argv[1]);
    // Orphans of the program's processes become the runner's children, not
    // init's: a daemon cannot slip away by setsid and a second fork.
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        std::perror("kavo_suite_run: prctl(PR_SET_CHILD_SUBREAPER)");
        return 2;
    }
    // Made before the start, so that a program that ends before its cases
    // start is seen too; GoogleTest writes it again at the start of its run.
    const char *temporary = std::getenv("TMPDIR");
    std::string marker = std::string(temporary && *temporary ? temporary : "/tmp") + "/kavo-suite-XXXXXX";
    const int markerFile = ::mkstemp(marker.data());
    if (markerFile < 0) {
        std::perror("kavo_suite_run: mkstemp");
        return 2;
    }
    ::close(markerFile);
    std::fflush(nullptr);

    const pid_t runner = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("kavo_suite_run: fork");
        ::unlink(marker.c_str());
        return 2;
    }
    if (child == 0) {
        // CTest's timeout kills the runner: the program goes with it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != runner)
            ::_exit(127);
        ::setenv("TEST_PREMATURE_EXIT_FILE", marker.c_str(), 1);
        ::execv(argv[1], argv + 1);
        std::fprintf(stderr, "kavo_suite_run: cannot start %s: %s\n", argv[1], std::strerror(errno));
        ::_exit(127);
    }

    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(-1, &status, 0);
        if (ended == child)
            break;
        if (ended < 0 && errno != EINTR) {
            std::perror("kavo_suite_run: waitpid");
            return 2;
        }
    }

    const bool left = endLeftovers(program);
    const bool endedEarly = ::unlink(marker.c_str()) == 0;
    if (endedEarly)
        std::fprintf(stderr,
                     "[  ENDED   ] %s ended before its last case had run: the cases after the last one it started "
                     "did not run\n",
                     program);
    std::fflush(nullptr);

    if (WIFSIGNALED(status)) {
        // Ended by the same signal, for CTest to report it as it would have.
        const int signal = WTERMSIG(status);
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        ::sigaction(signal, &action, nullptr);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
        ::raise(signal);
        return 128 + signal;
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    return code == 0 && (left || endedEarly) ? 1 : code;
}
