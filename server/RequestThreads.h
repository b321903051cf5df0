#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

// The threads that run the requests of the HTTP front, one request each at a
// time: a request takes a thread that waits for work, else a new one is
// made, so a search that runs for minutes never holds up another request. A
// thread that has had nothing to do for IdleMs ends.
class TMdrRequestThreads
{
public:
    explicit TMdrRequestThreads(int IdleMs = 30000);
    // Waits for the running jobs, then ends every thread.
    ~TMdrRequestThreads();
    TMdrRequestThreads(const TMdrRequestThreads &) = delete;
    TMdrRequestThreads &operator=(const TMdrRequestThreads &) = delete;

    // Runs Job on a thread; False when no thread could be made for it.
    bool Run(std::function<void()> Job);
    // A job runs or waits for a thread.
    bool Busy() const;
    // Joins the threads that have ended (they left on their own).
    void Reap();
    // Ends the waiting threads and joins every thread; call when not Busy.
    void Close();

    int ThreadCount() const;

private:
    struct Slot
    {
        std::thread thread;
        bool ended = false;
    };

    void Loop(Slot *Self);

    const int FIdleMs;
    mutable std::mutex FLock;
    std::condition_variable FWake; // a job waits, or the threads are to end
    std::condition_variable FDone; // a job has ended
    std::deque<std::function<void()>> FJobs;
    std::list<Slot> FSlots;
    int FWaiting = 0; // threads waiting for a job
    int FRunning = 0; // jobs being run
    bool FClosing = false;
};
