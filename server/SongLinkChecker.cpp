/*
 * Probes queued song links on worker threads and writes size, speed and state back into each link.
 * AddLink queues a link, DispatchLocked assigns it to a free checker, and that checker's CheckLoop
 * probes it, clears its slot and dispatches again. The queue and the checkers' slots share the
 * set's one lock, which is not held during a probe or an event. CheckAll starts the threads;
 * WaitChecksDone or StopAll must end them before the links are freed.
 */
#include "server/SongLinkChecker.h"

#include "foundation/UltraGlobalRes.h"
#include "media/SongLinkItems.h"
#include "server/SeekwellLog.h"

#include <algorithm>
#include <chrono>
#include <limits>

ULTRA_REGISTER_CLASS(TMdrOnlineSongLinkCheckers)

namespace {

constexpr auto PollInterval = std::chrono::milliseconds(150);
constexpr int MaxProbedUrls = 99;

qint32 clampedSize(qint64 bytes)
{
    // The link's size field gets 32 bits: 3 GiB becomes 2147483647, and a negative length becomes
    // 0.
    return qint32(std::clamp<qint64>(bytes, 0, std::numeric_limits<qint32>::max()));
}

} // namespace

// ---------------------------------------------------------------- checker item

TMdrOnlineSongLinkCheckerItem::TMdrOnlineSongLinkCheckerItem(TMdrOnlineSongLinkCheckers *Checkers)
    : TUltraItemObject(Checkers), FCheckers(Checkers)
{
}

TMdrOnlineSongLinkCheckerItem::~TMdrOnlineSongLinkCheckerItem()
{
    // The thread must be joined before FThread is destroyed, since destroying a joinable
    // std::thread terminates the program.
    Stop();
}

TMdrOnlineSongLinkDataItem *TMdrOnlineSongLinkCheckerItem::CurrentLinkItem() const
{
    std::lock_guard lock(FCheckers->FLock);
    return FCurrentLinkItem;
}

bool TMdrOnlineSongLinkCheckerItem::Checking() const
{
    std::lock_guard lock(FCheckers->FLock);
    return FChecking;
}

bool TMdrOnlineSongLinkCheckerItem::CheckActived() const
{
    std::lock_guard lock(FCheckers->FLock);
    return FCheckActived;
}

void TMdrOnlineSongLinkCheckerItem::Start()
{
    if (!FCheckers)
        return;
    // Joined before the lock is taken, because the old loop needs that lock to finish. It also has
    // to come before the flags are reset, or the old loop would miss its stop.
    JoinThread();
    {
        std::lock_guard lock(FCheckers->FLock);
        FChecking = false;
        FSearchEnded = false;
        FStoping = false;
    }
    FProbe.Reset();
    try {
        FThread = std::thread(&TMdrOnlineSongLinkCheckerItem::CheckLoop, this);
    } catch (const std::system_error &) {
        // DispatchLocked passes over a checker with FStoping set, so no link gets stuck in a slot
        // without a thread.
        FStoping = true; // no thread: the links stay queued
    }
}

void TMdrOnlineSongLinkCheckerItem::RequestStop()
{
    // The flags are set without the set's lock, so a checker just about to sleep can miss the
    // wake-up; it then sees FStoping when its poll interval runs out.
    FStoping = true;
    FSearchEnded = true;
    FProbe.Abort();
    if (FCheckers)
        FCheckers->FWake.notify_all();
}

void TMdrOnlineSongLinkCheckerItem::Stop()
{
    if (!FCheckers)
        return;
    {
        std::lock_guard lock(FCheckers->FLock);
        FChecking = false;
    }
    JoinThread();
}

void TMdrOnlineSongLinkCheckerItem::JoinThread()
{
    RequestStop();
    // A thread that joined itself would wait forever, so a call from the checker's own thread only
    // requests the stop.
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
        FThread.join();
}

void TMdrOnlineSongLinkCheckerItem::CheckLoop()
{
    TMdrOnlineSongLinkCheckers *set = FCheckers;
    try {
        while (!FStoping) {
            if (IsExiting())
                break;
            TMdrOnlineSongLinkDataItem *link = nullptr;
            {
                std::unique_lock lock(set->FLock);
                // The timeout matters as well as the wake-up: nothing notifies FWake when the
                // program starts to exit, so IsExiting is looked at again at least every 150 ms
                // while idle.
                set->FWake.wait_for(lock, PollInterval,
                                    [&] { return FStoping || (FCurrentLinkItem && FCheckActived); });
                if (FStoping)
                    break;
                if (!FCurrentLinkItem || !FCheckActived)
                    continue;
                FChecking = true;
                // Marks the assignment as taken; FCurrentLinkItem stays set until the probe ends,
                // which keeps the slot busy.
                FCheckActived = false;
                link = FCurrentLinkItem;
            }
            // Runs without the lock: a probe may take long, and an event handler may call
            // CurrentLinkItem or AddLink, which lock the same non-recursive mutex.
            ProbeLink(link);
            std::lock_guard lock(set->FLock);
            FCurrentLinkItem = nullptr;
            FChecking = false;
            // The slot was emptied just above, so this checker can be given the next queued link
            // itself.
            set->DispatchLocked();
            set->NotifyIdleLocked();
        }
    } catch (...) {
        // The loop ends silently; the checker counts as stopped.
    }
    std::lock_guard lock(set->FLock);
    FCurrentLinkItem = nullptr;
    FChecking = false;
    set->NotifyIdleLocked();
}

void TMdrOnlineSongLinkCheckerItem::ProbeLink(TMdrOnlineSongLinkDataItem *Link)
{
    TMdrOnlineSongMultiUrlItem *urls = Link->SongUrls();
    // A link turned away here, or cut off by a stop, keeps its state and raises no event.
    if (urls->Count() < 1 || urls->Count() > MaxProbedUrls || FStoping)
        return;
    const QString url = urls->GetItem(0) ? urls->GetItem(0)->Url : QString();
    if (url.isEmpty())
        return;
    FProbe.PartSizeChecked = PartSizeChecked;
    FProbe.PrivateAddressesAllowed = FCheckers->PrivateAddressesAllowed;
    const TMdrLinkProbeResult result = FProbe.Probe(url);
    if (FStoping)
        return;
    if (!result.Refused.isEmpty())
        TSeekwellLog::Msg(QStringLiteral("Link not probed: %1").arg(result.Refused));

    if (TMdrLinkProbe::Passed(result, FCheckers->MinFileSize)) {
        float speed = 0;
        // Bytes per second without the fraction: 98304 bytes in 500 ms give 196608. Zero
        // milliseconds leave the speed at 0 instead of dividing by it.
        if (result.ElapsedMs > 0)
            speed = float(qint64(double(result.BytesReceived) / (double(result.ElapsedMs) / 1000.0)));
        const qint32 elapsed = qint32(qMin<quint32>(result.ElapsedMs, std::numeric_limits<qint32>::max()));
        TMdrOnlineSongMultiUrlItem *first = urls->GetItem(0);
        first->Url = url;
        first->ConnectSpeed = elapsed;
        Link->SongFileSize = clampedSize(result.ContentLength);
        Link->ConnectSpeed = elapsed;
        Link->ConnectState = lcsSuccess;
        Link->DownloadSpeed = speed;
        Link->HiSpeed = true;
        if (FCheckers->OnLinkSuccess)
            FCheckers->OnLinkSuccess(FCheckers, this);
    } else {
        Link->ConnectSpeed = 0;
        Link->SongFileSize = 0;
        Link->ConnectState = lcsFailed;
        if (FCheckers->OnLinkFailed)
            FCheckers->OnLinkFailed(FCheckers, this);
    }
}

// ---------------------------------------------------------------- checker set

TMdrOnlineSongLinkCheckers::TMdrOnlineSongLinkCheckers(TUltraComponent *owner) : TUltraItemObject(owner)
{
    for (auto &item : FItems)
        item = new TMdrOnlineSongLinkCheckerItem(this);
}

TMdrOnlineSongLinkCheckers::~TMdrOnlineSongLinkCheckers()
{
    // The items use this object's lock: they go first.
    for (auto &item : FItems) {
        delete item;
        item = nullptr;
    }
}

TMdrOnlineSongLinkCheckerItem *TMdrOnlineSongLinkCheckers::CheckItem(int Index) const
{
    return Index >= 0 && Index < MaxCheckItems ? FItems[Index] : nullptr;
}

void TMdrOnlineSongLinkCheckers::SetCheckItemCount(int Count)
{
    std::lock_guard lock(FLock);
    FCheckItemCount = qBound(0, Count, MaxCheckItems);
}

void TMdrOnlineSongLinkCheckers::SetCheckMode(TMdrSongLinkCheckMode)
{
    // Every probe connects and reads the start of the file, whatever the
    // owner asks for.
    std::lock_guard lock(FLock);
    FCheckMode = slcmConnect;
    FCheckItemCount = MaxCheckItems;
    for (auto *item : FItems)
        item->SongLinkCheckMode = slcmConnect;
}

int TMdrOnlineSongLinkCheckers::UsedItems() const
{
    return qMin(FCheckItemCount, MaxCheckItems);
}

void TMdrOnlineSongLinkCheckers::CheckAll()
{
    TSeekwellLog::Msg("SongLinksCheckAll");
    int used;
    {
        std::lock_guard lock(FLock);
        FDone = false;
        // The count is 0 until SetCheckItemCount or SetCheckMode has been called, and then no
        // thread is started.
        used = UsedItems();
    }
    for (int i = 0; i < used; ++i) {
        if (IsExiting())
            break;
        FItems[i]->Start();
    }
}

void TMdrOnlineSongLinkCheckers::AddLink(TMdrOnlineSongLinkDataItem *Link)
{
    std::lock_guard lock(FLock);
    FQueue.push_back(Link);
    DispatchLocked();
}

void TMdrOnlineSongLinkCheckers::DispatchLocked()
{
    // The caller holds FLock. With two free checkers and three links, the first round assigns two;
    // the second finds no free slot, and the third link waits until a checker finishes.
    const int used = UsedItems();
    while (!FQueue.empty()) {
        if (!FQueue.front()) {
            FQueue.pop_front();
            continue;
        }
        bool assigned = false;
        for (int i = 0; i < used && !FQueue.empty(); ++i) {
            TMdrOnlineSongLinkCheckerItem *item = FItems[i];
            if (item->FChecking || item->FCurrentLinkItem || item->FStoping)
                continue;
            item->FCurrentLinkItem = FQueue.front();
            item->FCheckActived = true;
            item->FChecking = true;
            FQueue.pop_front();
            assigned = true;
        }
        if (!assigned)
            break;
    }
    FWake.notify_all();
}

void TMdrOnlineSongLinkCheckers::NotifyIdleLocked()
{
    // Sent after each link, idle or not: the waiter tests the condition again itself.
    FChanged.notify_all();
}

bool TMdrOnlineSongLinkCheckers::ChecksIdle() const
{
    std::lock_guard lock(FLock);
    return IdleLocked();
}

bool TMdrOnlineSongLinkCheckers::IdleLocked() const
{
    bool anyRunning = false;
    for (int i = 0; i < UsedItems(); ++i) {
        // A slot with a link counts as busy even before its thread has picked the link up.
        const TMdrOnlineSongLinkCheckerItem *item = FItems[i];
        if (item->FChecking || item->FCurrentLinkItem)
            return false;
        anyRunning = anyRunning || !item->FStoping;
    }
    // Queued links that no checker will ever take do not count.
    return FQueue.empty() || !anyRunning;
}

int TMdrOnlineSongLinkCheckers::QueuedCount() const
{
    std::lock_guard lock(FLock);
    return int(FQueue.size());
}

void TMdrOnlineSongLinkCheckers::AbortAll()
{
    std::lock_guard lock(FLock);
    // FDone releases WaitChecksDone at once. No thread is joined here and the slots keep their
    // links, so the links must stay alive until StopAll.
    FDone = true;
    FQueue.clear();
    for (auto *item : FItems) {
        item->FStoping = true;
        item->FSearchEnded = true;
        item->FProbe.Abort();
    }
    FWake.notify_all();
    FChanged.notify_all();
}

void TMdrOnlineSongLinkCheckers::StopAll()
{
    TSeekwellLog::Msg("start - stop song link check all");
    int used;
    {
        std::lock_guard lock(FLock);
        FDone = true;
        used = UsedItems();
        FChanged.notify_all();
    }
    for (int i = 0; i < used; ++i) {
        // Called without FLock, which Stop and the ending loop both take; holding it here would
        // deadlock.
        FItems[i]->Stop();
        TSeekwellLog::Msg(QStringLiteral("stoped %1 of %2").arg(i + 1).arg(used));
        FItems[i]->VerifyId = QDateTime();
    }
    {
        std::lock_guard lock(FLock);
        // With the threads joined, the leftover references are dropped, so no slot points to a
        // link its owner may now free.
        for (int i = 0; i < used; ++i) {
            FItems[i]->FCheckActived = false;
            FItems[i]->FChecking = false;
            FItems[i]->FCurrentLinkItem = nullptr;
        }
        FQueue.clear();
        FChanged.notify_all();
    }
    TSeekwellLog::Msg("end - stop song link check all");
}

void TMdrOnlineSongLinkCheckers::WaitChecksDone(int TimeoutMs)
{
    {
        std::unique_lock lock(FLock);
        // A negative timeout counts as 0. When time runs out, StopAll cuts off the probes still
        // running. FDone stays set after a stop, so without a new CheckAll this does not wait.
        FChanged.wait_for(lock, std::chrono::milliseconds(qMax(0, TimeoutMs)),
                          [&] { return FDone || IdleLocked(); });
    }
    StopAll();
    TSeekwellLog::Msg("SongLinks Check Done!");
}
