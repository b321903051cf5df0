#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Work of the code under test in a child process of the test, for faults
// that end a process or need a file system of their own: a kill in the
// middle of a write, a full disk. The child runs on a copy of the test's
// memory and ends with _exit, so nothing of the test runs twice.
namespace testsupport {

// Runs work in a forked child and waits for it, killing it after timeoutMs.
// The child's wait status (see waitpid), or -1 when it could not be started.
inline int runForked(const std::function<int()> &work, int timeoutMs = 120000)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0)
        ::_exit(work());
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
}

// True when a wait status says SIGKILL ended the process.
inline bool killedOutright(int status)
{
    return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// In a child: the process is killed outright (SIGKILL) when it writes a
// file past bytes bytes, so every write before that point is on disk and
// none after it. A write that crosses the point is cut there, and the
// next one kills.
inline bool killAtFileSize(rlim_t bytes)
{
    struct sigaction action = {};
    action.sa_handler = [](int) { ::kill(::getpid(), SIGKILL); };
    if (::sigaction(SIGXFSZ, &action, nullptr) != 0)
        return false;
    rlimit limit = {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return false;
    limit.rlim_cur = bytes;
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// In a child: a tmpfs of bytes mounted on folder, seen by this process
// alone (a mount namespace of its own). False where the system does not let
// the test do that (no root, no namespaces).
inline bool mountPrivateTmpfs(const QString &folder, qint64 bytes)
{
    if (::unshare(CLONE_NEWNS) != 0)
        return false;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    const QByteArray options = "size=" + QByteArray::number(bytes);
    return ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) == 0;
}

// Fills the file system of folder with a file of its own until less than
// leftBytes are free; false when that could not be done.
inline bool fillFileSystem(const QString &folder, qint64 leftBytes)
{
    QFile filler(folder + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(64 * 1024, 'f');
    while (filler.write(block) == block.size()) {
    }
    // Full now: some room is given back, so that the code under test runs
    // out of it on its way rather than before its first byte.
    const qint64 full = filler.size();
    return full > leftBytes && filler.resize(full - leftBytes);
}

} // namespace testsupport
