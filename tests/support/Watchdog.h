#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

// Ends the process with exit code 124 and a message on stderr when it is not
// disarmed in time: a wait that hangs fails its test instead of hanging it.
// Meant for code that runs in a process of its own (a death test), so the
// rest of the test program goes on.
namespace testsupport {

class Watchdog
{
public:
    static constexpr int kExitCode = 124;

    Watchdog(std::string what, std::chrono::seconds limit)
        : m_thread([this, what = std::move(what), limit] {
              std::unique_lock lock(m_mutex);
              if (m_wake.wait_for(lock, limit, [this] { return m_disarmed; }))
                  return;
              std::fprintf(stderr, "watchdog: %s did not end within %lld s\n", what.c_str(),
                           static_cast<long long>(limit.count()));
              std::fflush(stderr);
              std::_Exit(kExitCode);
          })
    {
    }
    ~Watchdog()
    {
        disarm();
        m_thread.join();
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

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_disarmed = false;
    std::thread m_thread; // last: starts once the members above exist
};

} // namespace testsupport
