/*
 * Gathers entries that failed to play and passes them to OnTell in one batch.
 */
#include "nowplaying/NotPlayedNotices.h"

#include <algorithm>
#include <utility>

TMdrNotPlayedNotices::TMdrNotPlayedNotices(QObject *parent)
    : QObject(parent)
{
    FQuiet.setSingleShot(true);
    connect(&FQuiet, &QTimer::timeout, this, [this] { Flush(); });
}

void TMdrNotPlayedNotices::Add(TNotPlayed failure)
{
    QSet<QString> &told = FTold[failure.Uid];
    if (told.contains(failure.Fact))
        return;
    told.insert(failure.Fact);
    if (FWaiting.empty())
        FSinceFirst.start();
    // One entry is one song of the notice, told by what it came to last.
    const auto waiting = std::find_if(FWaiting.begin(), FWaiting.end(),
                                      [&failure](const TNotPlayed &other) { return other.Uid == failure.Uid; });
    if (waiting != FWaiting.end())
        *waiting = std::move(failure);
    else
        FWaiting.push_back(std::move(failure));
    const qint64 left = LongestWaitMs - FSinceFirst.elapsed();
    // Each new failure restarts the wait, cut to what is left of the ten seconds: 9400 ms after
    // the first it waits 600 ms, at 10500 ms it waits 0.
    FQuiet.start(int(std::clamp<qint64>(left, 0, QuietMs)));
}

void TMdrNotPlayedNotices::Forget(quint64 uid)
{
    FTold.remove(uid);
}

void TMdrNotPlayedNotices::Flush()
{
    FQuiet.stop();
    if (FWaiting.empty())
        return;
    // The list is emptied before the call, so an Add made from inside OnTell begins a new batch.
    const std::vector<TNotPlayed> failures = std::exchange(FWaiting, {});
    if (OnTell)
        OnTell(failures);
}
