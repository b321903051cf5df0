/*
 * Runs jobs on threads that are made on demand and leave when idle. Run queues a job and either
 * wakes a waiting thread or starts one on Loop, which takes jobs until its wait times out or the
 * pool closes. FLock guards the queue, the slots and the counters, and is released while a job
 * runs. A finished thread only marks its slot; Reap or Close joins it.
 */
#include "server/RequestThreads.h"

#include <chrono>
#include <system_error>

TMdrRequestThreads::TMdrRequestThreads(int IdleMs) : FIdleMs(IdleMs)
{
}

TMdrRequestThreads::~TMdrRequestThreads()
{
    {
        std::unique_lock lock(FLock);
        FDone.wait(lock, [this] { return FJobs.empty() && FRunning == 0; });
    }
    Close();
}

bool TMdrRequestThreads::Run(std::function<void()> Job)
{
    std::lock_guard lock(FLock);
    if (FClosing)
        return false;
    FJobs.push_back(std::move(Job));
    // Each waiting thread takes one job: a job beyond them needs a thread.
    // One waiting thread is woken, not all of them.
    if (int(FJobs.size()) <= FWaiting) {
        // A woken thread counts in FWaiting, and its job in FJobs, until it holds the lock: with
        // two waiting, a second queued job gives 2 <= 2, a third needs a thread.
        FWake.notify_one();
        return true;
    }
    Slot &slot = FSlots.emplace_back();
    try {
        slot.thread = std::thread(&TMdrRequestThreads::Loop, this, &slot);
    } catch (const std::system_error &) {
        // The lock has been held since the push, so the last entries are still this call's.
        FSlots.pop_back();
        FJobs.pop_back();
        return false;
    }
    return true;
}

void TMdrRequestThreads::Loop(Slot *Self)
{
    std::unique_lock lock(FLock);
    for (;;) {
        ++FWaiting;
        const bool work = FWake.wait_for(lock, std::chrono::milliseconds(FIdleMs),
                                         [this] { return !FJobs.empty() || FClosing; });
        --FWaiting;
        if (!work || FJobs.empty())
            break;
        std::function<void()> job = std::move(FJobs.front());
        FJobs.pop_front();
        ++FRunning;
        lock.unlock();
        job();
        job = nullptr; // what it holds goes in this thread, before it counts as done
        lock.lock();
        --FRunning;
        FDone.notify_all();
    }
    Self->ended = true;
}

bool TMdrRequestThreads::Busy() const
{
    std::lock_guard lock(FLock);
    return !FJobs.empty() || FRunning > 0;
}

void TMdrRequestThreads::Reap()
{
    std::list<Slot> ended;
    {
        std::lock_guard lock(FLock);
        for (auto it = FSlots.begin(); it != FSlots.end();) {
            if (it->ended)
                ended.splice(ended.end(), FSlots, it++);
            else
                ++it;
        }
    }
    for (Slot &slot : ended)
        slot.thread.join();
}

void TMdrRequestThreads::Close()
{
    std::list<Slot> all;
    {
        std::lock_guard lock(FLock);
        FClosing = true;
        // Swapping lists leaves the nodes in place, so the Slot pointers held by the loops stay
        // valid.
        all.swap(FSlots);
    }
    FWake.notify_all();
    // Joined without FLock, which each loop needs to leave its wait.
    for (Slot &slot : all)
        slot.thread.join();
    std::lock_guard lock(FLock);
    FClosing = false;
}

int TMdrRequestThreads::ThreadCount() const
{
    std::lock_guard lock(FLock);
    return int(FSlots.size());
}
