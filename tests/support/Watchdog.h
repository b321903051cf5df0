#pragma once

#include "ProcessTree.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

// Ends the process with exit code 124 and a message on stderr when it is not
// disarmed in time: a wait that hangs fails its test instead of hanging it.
// Meant for code that runs in a process of its own (a death test), so the
// rest of the test program goes on, and for the guard of every test program
// over its cases (CaseGuard.cpp), which watches one case after another.
namespace testsupport {

class Watchdog
{
public:
    static constexpr int kExitCode = 124;

    Watchdog(std::string what, std::chrono::seconds limit)
        : m_what(std::move(what))
        , m_limit(limit)
        , m_deadline(std::chrono::steady_clock::now() + limit)
        // A death test takes stderr for its child's output: the message
        // goes where stderr went when the watchdog started.
        , m_stderr(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0))
        , m_thread([this] { watch(); })
    {
        // A fork while the thread still starts, holding the allocator's
        // locks, would leave them held in the child, whose exit then hangs
        // in the leak check: the thread waits before the program goes on.
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_started; });
    }
    ~Watchdog()
    {
        disarm();
        m_thread.join();
        if (m_stderr >= 0)
            ::close(m_stderr);
    }
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

    void disarm()
    {
        {
            std::lock_guard lock(m_mutex);
            m_disarmed = true;
        }
        m_wake.notify_all();
    }

    // Watches what from now on, for the same time, in place of what it watched.
    void rearm(std::string what)
    {
        {
            std::lock_guard lock(m_mutex);
            m_what = std::move(what);
            m_deadline = std::chrono::steady_clock::now() + m_limit;
        }
        m_wake.notify_all();
    }

private:
    void watch()
    {
        std::unique_lock lock(m_mutex);
        m_started = true;
        m_wake.notify_all();
        while (!m_disarmed) {
            // Woken early, or re-armed meanwhile: the deadline tells.
            m_wake.wait_until(lock, m_deadline);
            if (m_disarmed || std::chrono::steady_clock::now() < m_deadline)
                continue;
            ::dprintf(m_stderr >= 0 ? m_stderr : STDERR_FILENO, "watchdog: %s did not end within %lld s\n",
                      m_what.c_str(), static_cast<long long>(m_limit.count()));
            // A child the process waits for (a death test's), or one of
            // its own children, would outlive it and keep its output open,
            // which CTest waits to see closed.
            killDescendants(::getpid());
            std::_Exit(kExitCode);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::string m_what;
    const std::chrono::seconds m_limit;
    std::chrono::steady_clock::time_point m_deadline;
    const int m_stderr;
    bool m_disarmed = false;
    bool m_started = false;
    std::thread m_thread; // last: starts once the members above exist
};

} // namespace testsupport
