#pragma once

#include "foundation/MediaEnumerations.h"
#include "foundation/UltraObjects.h"
#include "server/LinkProbe.h"

#include <QDateTime>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class TMdrOnlineSongLinkDataItem;
class TMdrOnlineSongLinkCheckers;

// One checker: a worker thread with its own probe that takes the links the
// set assigns to it one at a time. The links are references; their owner
// (the search manager) keeps them alive until the checkers are stopped.
class TMdrOnlineSongLinkCheckerItem : public TUltraItemObject
{
    ULTRA_CLASS(TMdrOnlineSongLinkCheckerItem)

public:
    explicit TMdrOnlineSongLinkCheckerItem(TMdrOnlineSongLinkCheckers *Checkers = nullptr);
    ~TMdrOnlineSongLinkCheckerItem() override;

    TMdrOnlineSongLinkCheckers *Checkers() const { return FCheckers; }
    // The link being probed; read it in the set's events.
    TMdrOnlineSongLinkDataItem *CurrentLinkItem() const;
    bool SearchEnded() const { return FSearchEnded; }
    bool Checking() const;
    bool CheckActived() const;
    bool Stoping() const { return FStoping; }
    bool Running() const { return FThread.joinable(); }

    QDateTime VerifyId;
    TMdrSongLinkCheckMode SongLinkCheckMode = slcmConnect; // kept; the probe does not use it
    int LimitMiniDownloadedSize = 98304;                   // kept; the probe does not use it
    bool PartSizeChecked = true;                           // GET with a partial read, else HEAD

    // Ends an earlier thread, then starts a new one running the checker loop.
    void Start();
    // Stops the thread: a running probe is cut off, then the thread is
    // waited for. Not from the checker's own thread.
    void Stop();
    // From any thread: the running probe is cut off and the loop ends soon;
    // Stop waits for it later.
    void RequestStop();

private:
    friend class TMdrOnlineSongLinkCheckers;

    void CheckLoop();
    void ProbeLink(TMdrOnlineSongLinkDataItem *Link);
    void JoinThread();

    TMdrOnlineSongLinkCheckers *FCheckers;
    // Guarded by the set's lock.
    TMdrOnlineSongLinkDataItem *FCurrentLinkItem = nullptr;
    bool FChecking = false;
    bool FCheckActived = false;
    std::atomic<bool> FSearchEnded{false};
    std::atomic<bool> FStoping{false};
    TMdrLinkProbe FProbe;
    std::thread FThread;
};

// The link checkers of one search manager: a queue of found links and two
// checker threads that probe them for connection and speed. A link that
// passes gets its size, speeds and the state lcsSuccess and is reported by
// OnLinkSuccess; one that fails gets lcsFailed and OnLinkFailed. Both events
// fire in the checker's thread.
class TMdrOnlineSongLinkCheckers : public TUltraItemObject
{
    ULTRA_CLASS(TMdrOnlineSongLinkCheckers)

public:
    using TCheckerEvent = std::function<void(TMdrOnlineSongLinkCheckers *Sender, TMdrOnlineSongLinkCheckerItem *Item)>;

    static constexpr int MaxCheckItems = 2;
    static constexpr int WaitChecksTimeoutMs = 120000;

    explicit TMdrOnlineSongLinkCheckers(TUltraComponent *owner = nullptr);
    ~TMdrOnlineSongLinkCheckers() override;

    TMdrOnlineSongLinkCheckerItem *CheckItem(int Index) const;
    int CheckItemCount() const { return FCheckItemCount; }
    // Lowered to 2.
    void SetCheckItemCount(int Count);
    TMdrSongLinkCheckMode CheckMode() const { return FCheckMode; }
    // Always slcmConnect, with both checkers in use.
    void SetCheckMode(TMdrSongLinkCheckMode Mode);

    qint64 MinFileSize = 102400;        // a link not longer than this fails
    int ConnectCountDownTicks = 60000;  // kept for the owner
    int DownloadCountDownTicks = 60000; // kept for the owner
    // Lets probes reach loopback and private addresses (tests).
    bool PrivateAddressesAllowed = false;

    TCheckerEvent OnLinkSuccess;
    TCheckerEvent OnLinkFailed;

    // Starts the checkers in use.
    void CheckAll();
    // Queues a link (a reference) and hands queued links to free checkers.
    void AddLink(TMdrOnlineSongLinkDataItem *Link);
    // Stops every checker, waits for their threads and empties the queue.
    void StopAll();
    // From any thread: cuts the running probes off and drops the queue; the
    // owner's thread calls StopAll afterwards.
    void AbortAll();
    // Waits until no link is queued or being probed (or StopAll), at most
    // TimeoutMs, then StopAll.
    void WaitChecksDone(int TimeoutMs = WaitChecksTimeoutMs);

    // No link queued and none being probed.
    bool ChecksIdle() const;
    int QueuedCount() const;

private:
    friend class TMdrOnlineSongLinkCheckerItem;

    int UsedItems() const;
    // Under FLock: hands the head of the queue to free checkers.
    void DispatchLocked();
    void NotifyIdleLocked();
    bool IdleLocked() const;

    TMdrOnlineSongLinkCheckerItem *FItems[MaxCheckItems];
    int FCheckItemCount = 0;
    TMdrSongLinkCheckMode FCheckMode = slcmConnect;

    mutable std::mutex FLock;
    std::condition_variable FWake;    // checkers wait for links here
    std::condition_variable FChanged; // waiters for the end of the checks
    std::deque<TMdrOnlineSongLinkDataItem *> FQueue;
    bool FDone = false; // the done event: set by StopAll, reset by CheckAll
};
