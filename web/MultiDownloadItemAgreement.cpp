// Checking that a download's links serve the same file: windows asked from
// each source, compared, and the sources that disagree dropped.
#include "web/MultiDownloadItem.h"

#include "platform/HttpFetch.h"
#include "platform/RandomAccessFile.h"
#include "platform/Tick.h"
#include "web/DownSliceItem.h"
#include "web/DownloadAgreement.h"
#include "web/DownloadFileItem.h"
#include "web/MultiDownloadItemHelpers.h"
#include "web/MultiDownloadMan.h"
#include "web/MultiDownloadUrlItem.h"

#include <QFileInfo>
#include <QTimer>

#include <spdlog/spdlog.h>

#include <algorithm>

using multi_download_item::stopTimer;
using multi_download_item::utf8;

namespace {

// How long a check of the links waits for a window before it is given up.
constexpr int kSampleTimeoutMs = 15000;

} // namespace

// ---------------------------------------------------------------- agreement

qint32 TUltraMultiDownloadItem::TrustedSize() const
{
    // The agreement is asked from byte 0 to the end of the contiguous run, so bytes that lie
    // behind a gap do not count here. The lock keeps the slices and the agreement in step while
    // both are read.
    std::lock_guard lock(FLock);
    return qint32(FAgreement->TrustedEnd(0, ContiguousSize()));
}

// Takes note of a reply's headers once a planned range is downloading; size probes are passed
// over. A changed ETag or Last-Modified makes the bytes already taken from this link worthless, so
// they are forgotten in the agreement and then cut out of the slices.
void TUltraMultiDownloadItem::LinkHeader(TUltraMultiDownloadUrlItem *link)
{
    const TUltraDownloadFileItem &connection = link->DownloadEngine();
    if (connection.State() != dfsDownloading || connection.ProbeMode())
        return;
    if (connection.RangesRefused())
        NoRanges(link->Url());
    QList<TUltraDownloadAgreement::Range> gone;
    {
        std::lock_guard lock(FLock);
        if (!FAgreement->ValidatorsChanged(link->Url(), connection.ETag, connection.LastModified))
            return;
        // Its earlier bytes are of the file as it was: they go, and the link
        // is checked against the others again.
        gone = FAgreement->Forget(FAgreement->Source(link->Url()));
    }
    spdlog::warn("Download {}: the file at {} changed on its server; its bytes are fetched again", utf8(TargetPath()),
                 utf8(platform::redactUrl(link->Url())));
    // Done after the lock above is released: Discard takes FLock itself, and it may also close
    // connections whose write position no longer fits.
    for (const TUltraDownloadAgreement::Range &range : gone)
        Discard(range.start, range.end);
}

// Starts the next comparison, if one is due: the agreement picks a window and the sources to ask,
// the window's bytes are read back from the data file, and each source is asked for the same
// window. SettleComparison takes it from there and calls this again after a verdict that lets the
// download go on.
void TUltraMultiDownloadItem::CompareIfDue(bool shortWindows)
{
    if (FClosing || DownloadState() != mldsDownloading || FStreaming)
        return;
    if (FCompareTimer && FCompareTimer->isActive())
        return; // asked again when it fires
    // One active connection is enough to say that runs may still grow; with none, short windows
    // are accepted even if the caller did not ask for them.
    bool writing = false;
    for (int i = 0; i < DownloadingUrlCount() && !writing; ++i)
        writing = FUrls->Link(i)->DownloadEngine().IsActive();
    qint64 start = 0;
    qint32 length = 0;
    QList<int> asked;
    {
        std::lock_guard lock(FLock);
        // Runs no connection makes longer may be compared as they are.
        const TUltraDownloadAgreement::Comparison *next = FAgreement->Next(shortWindows || !writing);
        if (!next)
            return;
        TUltraDownloadAgreement::Comparison *pending = FAgreement->Pending();
        QByteArray held(pending->length, Qt::Uninitialized);
        // Without an open data file got is -1, and a short read gives fewer bytes than asked.
        // Either way there is nothing whole to compare with, so the comparison is cancelled and a
        // later call may begin it again.
        const qint64 got = FDataFile ? FDataFile->readAt(pending->start, held.data(), held.size()) : -1;
        if (got != held.size()) {
            FAgreement->Cancel();
            return;
        }
        pending->held = held;
        start = pending->start;
        length = pending->length;
        asked = pending->asked;
    }
    // The requests start outside the lock, from copies of the window and the source list made
    // while it was held.
    for (const int source : asked)
        AskForWindow(source, start, length);
}

// Asks one source for one window on a connection that is not among the download's links, so the
// bytes go to the sample's buffer and never into the data file or the slices.
void TUltraMultiDownloadItem::AskForWindow(int source, qint64 start, qint32 length)
{
    auto sample = std::make_unique<TSample>();
    sample->source = source;
    // The sample lives on the heap, so this pointer and the connection reference stay valid when
    // the unique_ptr moves into FSamples. They end when the sample is erased, and the callbacks,
    // held by its connection, go with it.
    TSample *asking = sample.get();
    TUltraDownloadFileItem &connection = sample->connection;
    connection.SetUrl(FAgreement->Url(source));
    const QFileInfo target(TargetPath());
    connection.TargetDir = target.path();
    connection.TargetFileName = target.fileName();
    if (Man)
        connection.Options().Assign(Man->Options());
    // EndPos is the first byte after the window: start 1000 and length 500 give 1000 and 1500.
    // Positions are 32-bit here, so the window must end below 2 GiB.
    connection.StartPos = qint32(start);
    connection.EndPos = qint32(start + length);
    connection.DownloadSize = length;
    connection.ExpectedResourceSize = TargetFileSize;
    // One try: a source that does not answer is asked again with the next
    // comparison.
    connection.RetryLimit = 0;
    connection.ConnectTimeoutMs = connection.StallTimeoutMs = kSampleTimeoutMs;
    connection.OnDownloadProgress = [asking](TUltraDownloadFileItem *from) {
        asking->bytes.append(from->LastData, from->LastDataLength);
    };
    // The callbacks only set a flag and post a step. Settling here would erase the sample, and
    // with it the connection whose callback is still running.
    connection.OnDownloadComplete = [this, asking](TUltraDownloadFileItem *) {
        asking->done = true;
        Post(TUltraMultiDownloadMan::stepAgreement);
    };
    connection.OnDownloadError = [this, asking](TUltraDownloadFileItem *) {
        asking->failed = true;
        Post(TUltraMultiDownloadMan::stepAgreement);
    };
    // Stored before the restart, so a connection that ends at once is already found among the
    // samples.
    FSamples.push_back(std::move(sample));
    connection.Restart();
}

void TUltraMultiDownloadItem::NoRanges(const QString &url)
{
    // Two records are kept: FWholeOnly, by URL, stops the link from being handed out as a spare or
    // lent to another connection, and the agreement stops asking it for windows.
    FWholeOnly.insert(url);
    std::lock_guard lock(FLock);
    FAgreement->Unaskable(FAgreement->Source(url));
}

// Drops the comparison under way together with its connections and the retry timer. A settling
// step posted earlier then finds nothing pending and returns.
void TUltraMultiDownloadItem::EndComparison()
{
    {
        std::lock_guard lock(FLock);
        FAgreement->Cancel();
    }
    FSamples.clear();
    stopTimer(FCompareTimer);
}

// Moves the finished samples into the pending comparison, lets the agreement judge, and acts on
// the verdict. It runs after each answer or failure, so it must cope with samples that are still
// loading.
void TUltraMultiDownloadItem::SettleComparison()
{
    if (FClosing || DownloadState() != mldsDownloading)
        return;
    TUltraDownloadAgreement::Outcome outcome;
    QList<int> ask;
    qint64 start = 0;
    qint32 length = 0;
    bool refused = false; // a source that serves no ranges cannot answer
    {
        std::lock_guard lock(FLock);
        TUltraDownloadAgreement::Comparison *pending = FAgreement->Pending();
        if (!pending)
            return;
        // Unfinished samples stay for a later pass. Finished ones are erased as they are counted,
        // so none is counted twice; erase already gives the next position, hence the increment
        // only in the skipping branch.
        for (auto it = FSamples.begin(); it != FSamples.end();) {
            TSample &sample = **it;
            if (!sample.done && !sample.failed) {
                ++it;
                continue;
            }
            // A window cut short is no answer.
            if (sample.done && sample.bytes.size() == pending->length)
                pending->answers.insert(sample.source, sample.bytes);
            else
                pending->failed.append(sample.source);
            if (sample.connection.FailReason() == dfrRangeRefused) {
                FWholeOnly.insert(sample.connection.Url());
                FAgreement->Unaskable(sample.source);
                refused = true;
            }
            it = FSamples.erase(it);
        }
        outcome = FAgreement->Settle();
        // Only sources without an answer or a failure are asked now. If 0, 1 and 2 are listed and
        // 1 has answered, ask becomes 0 and 2.
        if (outcome.verdict == TUltraDownloadAgreement::Verdict::Vote) {
            start = pending->start;
            length = pending->length;
            for (const int source : pending->asked)
                if (!pending->answers.contains(source) && !pending->failed.contains(source))
                    ask.append(source);
        }
    }
    using Verdict = TUltraDownloadAgreement::Verdict;
    // The lock is released by now: the branches call methods that take FLock themselves, close
    // connections or start new ones.
    switch (outcome.verdict) {
    case Verdict::Pending: return;
    case Verdict::Vote:
        spdlog::warn("Download {}: the links give other bytes at {}; all are asked", utf8(TargetPath()), start);
        for (const int source : ask)
            AskForWindow(source, start, length);
        return;
    case Verdict::NoMajority: Fail(Disagreement(outcome.start, outcome.length, outcome.sides)); return;
    case Verdict::Retry:
        // Another source is asked at once in place of one that serves no
        // ranges; one that did not answer is asked again later.
        if (refused) {
            CompareIfDue(AllSlicesComplete());
            FinishIfComplete();
            return;
        }
        // Without a manager the limit is 3 * 3 = 9, so the tenth retry fails the download. The
        // count goes back to zero after an agreement or a drop, and retries caused by a refused
        // range are not counted.
        if (++FCompareRetries > 3 * (Man ? int(Man->MaxRetryCount) : 3)) {
            Fail(QStringLiteral("The links could not be compared: too few of them answered"));
            return;
        }
        if (!FCompareTimer) {
            FCompareTimer = std::make_unique<QTimer>();
            FCompareTimer->setSingleShot(true);
            // A single-shot timer is no longer active when it fires, so CompareIfDue gets past its
            // timer check. FinishIfComplete follows because a complete file may have been waiting
            // for this comparison alone.
            QObject::connect(FCompareTimer.get(), &QTimer::timeout, FCompareTimer.get(), [this] {
                CompareIfDue(false);
                FinishIfComplete();
            });
        }
        FCompareTimer->start(CompareRetryInterval);
        return;
    case Verdict::FileLost:
        spdlog::warn("Download {}: the bytes recorded before are not those of the links; it begins again",
                     utf8(TargetPath()));
        // CloseAll comes after DropSources and puts its own ClosedHandler in place of those set
        // there. The branch returns without the steps below, since Require starts a new plan.
        DropSources(outcome.dropped);
        CloseAll();
        DiscardProgress();
        Require();
        return;
    case Verdict::Dropped:
        spdlog::warn("Download {}: {}", utf8(TargetPath()),
                     utf8(Disagreement(outcome.start, outcome.length, outcome.sides)));
        DropSources(outcome.dropped);
        AssignIdleConnections();
        break;
    case Verdict::Agreed: break;
    }
    FCompareRetries = 0;
    // Bytes may have become trusted: readers and the owner hear of it.
    if (OnBlockWritten)
        OnBlockWritten(this);
    Notice(TUltraMultiDownloadMan::noticeProgress, DownloadedSize);
    // Chains the next comparison. Once all slices are complete no run will grow, so short windows
    // are allowed and the tail of the file can be settled too.
    CompareIfDue(AllSlicesComplete());
    FinishIfComplete();
}

// Names the window with an inclusive end and the sides split by bars: start 1000, length 500 and
// sides {0}, {1, 2} read "1000 to 1499: a | b, c". The URLs are filled in last, so a percent
// sequence in them is not taken for a placeholder by a later arg.
QString TUltraMultiDownloadItem::Disagreement(qint64 start, qint32 length, const QList<QList<int>> &sides) const
{
    QStringList groups;
    for (const QList<int> &side : sides) {
        QStringList urls;
        for (const int source : side)
            urls.append(platform::redactUrl(FAgreement->Url(source)));
        groups.append(urls.join(QStringLiteral(", ")));
    }
    return QStringLiteral("The links do not agree on the bytes %1 to %2: %3")
        .arg(start)
        .arg(start + length - 1)
        .arg(groups.join(QStringLiteral(" | ")));
}

void TUltraMultiDownloadItem::DropSources(const QList<int> &sources)
{
    for (const int source : sources) {
        QList<TUltraDownloadAgreement::Range> gone;
        QString url;
        {
            std::lock_guard lock(FLock);
            url = FAgreement->Url(source);
            gone = FAgreement->Forget(source);
        }
        spdlog::warn("Download {}: the link {} is dropped; its bytes are fetched again from the others",
                     utf8(TargetPath()), utf8(platform::redactUrl(url)));
        // Every entry with this URL is marked, as several connections may share it. This must
        // precede Discard, which skips dropped links; they are closed below with a handler that
        // finds them another URL.
        for (int i = 0; i < FUrls->Count(); ++i)
            if (FUrls->Link(i)->Url() == url)
                FUrls->Link(i)->Dropped = true;
        for (const TUltraDownloadAgreement::Range &range : gone)
            Discard(range.start, range.end);
        for (int i = 0; i < DownloadingUrlCount(); ++i) {
            TUltraMultiDownloadUrlItem *link = FUrls->Link(i);
            if (link->Url() != url)
                continue;
            // The connection goes to a link that is left, or stays idle; the
            // bytes it brought are gaps the others take.
            link->StopErrorTimer();
            link->ClosedHandler = [this](TUltraMultiDownloadUrlItem *closed) {
                if (ReplaceDroppedUrl(closed))
                    AssignIdleConnections();
            };
            link->DownloadEngine().Close();
        }
    }
}

// Takes the bytes from start up to, but not including, end out of the slices, so that they become
// gaps, then restarts the connections left writing at a position no slice expects.
void TUltraMultiDownloadItem::Discard(qint64 start, qint64 end)
{
    {
        std::lock_guard lock(FLock);
        for (int i = 0; i < FSlices->Count(); ++i) {
            TUltraDownSliceItem *slice = FSlices->Slice(i);
            const qint64 first = slice->Start;
            const qint64 done = first + slice->Done;
            if (end <= first || start >= done)
                continue;
            const qint64 from = std::max(start, first);
            const qint64 to = std::min(end, done);
            // With a slice at 0 of size 1000 and 800 done, discarding 200 to 500 leaves a slice at
            // 0 of size 500 with 200 done and adds one at 500 of size 500 with 300 done. If the
            // loop reaches the new slice, it is skipped, because it starts where the range ends.
            if (to < done) {
                // Bytes after the range stay, as a slice of their own.
                const qint32 size = slice->Size;
                slice->Size = qint32(to - first);
                FSlices->AddSlice(qint32(to), qint32(first + size - to), qint32(done - to));
            }
            slice->Done = qint32(from - first);
            FAgreement->Unwritten(from, to);
        }
    }
    RecomputeDownloadedSize();
    // A connection that writes where its slice no longer ends would write
    // bytes nobody counts: it starts again on a gap.
    const auto counted = [this](qint64 pos) {
        std::lock_guard lock(FLock);
        for (int i = 0; i < FSlices->Count(); ++i) {
            const TUltraDownSliceItem *slice = FSlices->Slice(i);
            // The first slice that spans the position decides. In the example above a writer at
            // 800 continues the second slice and stays; one at 350 does not, as the first slice
            // expects byte 200 next.
            if (slice->Start <= pos && pos <= qint64(slice->Start) + slice->Size)
                return pos == qint64(slice->Start) + slice->Done;
        }
        return false;
    };
    for (int i = 0; i < DownloadingUrlCount(); ++i) {
        TUltraMultiDownloadUrlItem *link = FUrls->Link(i);
        const TUltraDownloadFileItem &connection = link->DownloadEngine();
        // The next byte this connection will write. A position equal to end is still examined
        // below, because the connection that brought the discarded bytes may stand exactly there.
        const qint64 pos = qint64(connection.StartPos) + link->TargetWritePos;
        if (!connection.IsActive() || link->Dropped || pos < start || pos > end || counted(pos))
            continue;
        link->StopErrorTimer();
        link->ClosedHandler = [this](TUltraMultiDownloadUrlItem *) { AssignIdleConnections(); };
        link->DownloadEngine().Close();
    }
}
