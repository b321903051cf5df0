// A multi-link download's failures, spare links, and its end: finishing,
// stopping, pausing and reloading.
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

#include <QFile>
#include <QFileInfo>

#include <spdlog/spdlog.h>

using multi_download_item::stopTimer;
using multi_download_item::utf8;
using multi_download_item::withoutDownloadExt;

// ---------------------------------------------------------------- failures

void TUltraMultiDownloadItem::LinkErrorDue(TUltraMultiDownloadUrlItem *link)
{
    // Decides what a failure says about the link itself before the job reacts to it. The marks are
    // set before the step is posted, since ConnectionFailed chooses its path by Dropped.
    TUltraDownloadFileItem &connection = link->DownloadEngine();
    // A mirror of another file, or one that ignores ranges, is not retried.
    if (connection.FailReason() == dfrSizeMismatch || connection.FailReason() == dfrRangeRefused)
        DropLink(link);
    if (connection.FailReason() == dfrRangeRefused)
        NoRanges(link->Url());
    if (IsDownloading())
        Post(TUltraMultiDownloadMan::stepConnectionFailed, link);
}

void TUltraMultiDownloadItem::DropLink(TUltraMultiDownloadUrlItem *link)
{
    // Only marks the link. The caller still uses it, and its connection may be active;
    // RemoveDroppedLinks deletes it later.
    link->Dropped = true;
}

QString TUltraMultiDownloadItem::NextSpareUrl()
{
    // NextLinkIndex only moves forward here, so each entry is offered at most once until the index
    // is set back elsewhere. Dropped links and those that serve no ranges are passed over, and an
    // empty string means that none is left.
    while (NextLinkIndex < FUrls->Count()) {
        const TUltraMultiDownloadUrlItem *spare = FUrls->Link(NextLinkIndex++);
        if (spare && !spare->Url().isEmpty() && !spare->Dropped && !FAgreement->IsDropped(spare->Url())
            && !FWholeOnly.contains(spare->Url()))
            return spare->Url();
    }
    return QString();
}

// Only the URL changes: the connection's range and write position are left alone, so the spare
// goes on where the failed link stopped.
bool TUltraMultiDownloadItem::TakeSpareLink(TUltraMultiDownloadUrlItem *link)
{
    const QString url = NextSpareUrl();
    if (url.isEmpty())
        return false;
    link->SetUrl(url);
    link->Dropped = false;
    RestartLinkOnClose(link);
    return true;
}

// Finds a URL for a connection whose link was dropped: a spare first, otherwise that of another
// connection, provided the agreement has confirmed it. Nothing is restarted here; the caller hands
// out the gaps afterwards.
bool TUltraMultiDownloadItem::ReplaceDroppedUrl(TUltraMultiDownloadUrlItem *link)
{
    QString url = NextSpareUrl();
    for (int i = 0; i < DownloadingUrlCount() && url.isEmpty(); ++i) {
        const TUltraMultiDownloadUrlItem *other = FUrls->Link(i);
        std::lock_guard lock(FLock);
        if (!other->Dropped && other->Url() != link->Url() && !FWholeOnly.contains(other->Url())
            && FAgreement->Confirmed(other->Url()))
            url = other->Url();
    }
    if (url.isEmpty())
        return false;
    link->SetUrl(url);
    link->Dropped = false;
    return true;
}

// Reacts to a failed connection in order of cost: a spare link, the next batch of probes, the
// remaining links, a retry of the same link, and last the failure of the whole job.
void TUltraMultiDownloadItem::ConnectionFailed(TUltraMultiDownloadUrlItem *link)
{
    // One failure per failure of the job: a notice of a connection that
    // failed in the same pass, or before a stop, comes too late.
    if (Closed || FClosing || !IsDownloading())
        return;
    // A finished connection is free; one that waits to write again is not.
    bool live = false;
    for (int i = 0; i < DownloadingUrlCount() && !live; ++i) {
        const TUltraMultiDownloadUrlItem *other = FUrls->Link(i);
        live = other->DownloadEngine().IsActive() || other->WriteBlocked;
    }
    // While another connection lives the job cannot fail. If there is no spare, this link stays
    // idle and its range is left as a gap for the others.
    if (live) {
        TakeSpareLink(link);
        return;
    }
    // Taken now: the steps below may free the link.
    const QString reason = QStringLiteral("No link is left; the last, %1: %2")
                               .arg(platform::redactUrl(link->Url()),
                                    link->NotifyMsg.isEmpty() ? QStringLiteral("no answer") : link->NotifyMsg);
    if (FStreaming) {
        // A stream has no ranges to go on from: it begins again.
        if (++link->RetryCount >= Man->MaxRetryCount) {
            Fail(reason);
            return;
        }
        {
            std::lock_guard lock(FLock);
            if (FSlices->Count() > 0)
                FSlices->Slice(0)->Done = 0;
        }
        RecomputeDownloadedSize();
        // The connection's count and the write position go back to zero together with the slice,
        // so the first byte of the new reply is written at the start of the file.
        link->DownloadEngine().DownloadBytes = 0;
        link->TargetWritePos = 0;
        RestartLinkOnClose(link);
        return;
    }
    if (DownloadState() == mldsRequiring) {
        // With a batch size of 4 and 10 connections, batches start at 0, 4 and 8; the next start,
        // 12, is past the end, and the steps below decide whether to probe again.
        ProbeBatchStart += ProbeBatchSize;
        if (ProbeBatchStart < ConnectionCount && ProbeBatchSize > 0) {
            ProbeLinks(); // the next batch; Require would begin again at the first
            return;
        }
    } else if (TakeSpareLink(link)) {
        return;
    }
    bool retry = false;
    if (link->Dropped && DownloadState() == mldsRequiring) {
        // Probing again without it, unless it was the last link.
        RemoveDroppedLinks();
        if (FUrls->Count() > 0) {
            Require();
            return;
        }
    } else if (link->Dropped) {
        // None of the others is active, or the check for live connections would have returned; one
        // that is not dropped can still take the gaps.
        for (int i = 0; i < DownloadingUrlCount() && !retry; ++i)
            retry = !FUrls->Link(i)->Dropped;
        if (retry) {
            // The others take what is left once they are idle.
            AssignIdleConnections();
            return;
        }
    } else {
        // With a MaxRetryCount of 3 the first two failures restart the link and the third ends the
        // job.
        ++link->RetryCount;
        retry = link->RetryCount < Man->MaxRetryCount;
    }
    if (retry) {
        RestartLinkOnClose(link);
        return;
    }
    Fail(reason);
}

// Ends the run with an error. In the calls that pass local as true, the cause is this machine's
// disk, a failed write or rename, and not a link.
void TUltraMultiDownloadItem::Fail(const QString &reason, bool local)
{
    LastError = reason;
    LastErrorIsLocal = local;
    spdlog::error("Download of {} failed: {}", utf8(TargetPath()), utf8(reason));
    stopTimer(FWriteRetryTimer);
    stopTimer(FUnsizedTimer);
    EndComparison();
    // Not running from here on: no step of this run changes it again.
    SetState(mldsDownloadFailed);
    // CloseAll may delete and recreate links, so callers must not use a link pointer after Fail.
    CloseAll();
    SaveStateFile();
    CloseDataFile();
    SpeedOff();
    Notice(TUltraMultiDownloadMan::noticeFailed, 0);
    if (Man) {
        Man->StartWaiting();
        Man->UpdateSpeedTimer();
    }
}

// ---------------------------------------------------------------- finishing

void TUltraMultiDownloadItem::Finish()
{
    EndComparison();
    CloseAll();
    // Closed before the rename, as some systems refuse to rename a file that is open.
    CloseDataFile();
    const QString path = TargetPath();
    QString final = path;
    bool renamed = true;
    // A path without the download extension is already final, and renamed stays true. Otherwise
    // the extension is cut off, and a name already in use is replaced by a unique one, so no
    // existing file is overwritten.
    if (path.endsWith(kDownloadExt, Qt::CaseInsensitive)) {
        final = withoutDownloadExt(path);
        if (QFileInfo::exists(final))
            final = TUltraMultiDownloadMan::UniqueName(final);
        // A reader (ReadAt) finds the file by its path at every moment.
        std::lock_guard lock(FLock);
        // FTargetPath changes only if the rename worked, so it goes on naming the file that
        // exists.
        renamed = QFile::rename(path, final);
        if (renamed)
            FTargetPath = final;
    }
    if (!renamed) {
        // The data file stays, with a state file that says it is complete.
        Fail(QStringLiteral("Cannot rename %1 to %2").arg(path, final), true);
        return;
    }
    QFile::remove(StateFileName());
    FGaps->Clear();
    SpeedOff();
    AddTime = QDateTime::currentDateTime();
    Notice(TUltraMultiDownloadMan::noticeComplete, 0);
    if (Man) {
        Man->StartWaiting();
        Man->UpdateSpeedTimer();
    }
}

void TUltraMultiDownloadItem::CloseAll()
{
    if (FClosing)
        return;
    // While this is set, the steps that compare, assign gaps or handle failures return at once, so
    // none of them restarts a connection that is being closed.
    FClosing = true;
    EndComparison();
    stopTimer(FUnsizedTimer);
    stopTimer(FStateSaveTimer);
    stopTimer(FSwitchTimer);
    for (int i = 0; i < DownloadingUrlCount(); ++i) {
        TUltraMultiDownloadUrlItem *link = FUrls->Link(i);
        link->StopErrorTimer();
        // Replaces any handler that would have restarted the link. Each closing link checks them
        // all, and Closed is set by the one that finds no other open.
        link->ClosedHandler = [this](TUltraMultiDownloadUrlItem *) {
            for (int j = 0; j < DownloadingUrlCount(); ++j)
                if (!FUrls->Link(j)->Closed)
                    return;
            Closed = true;
        };
        link->DownloadEngine().Close();
        link->DownloadTotalSpeed();
    }
    ElapsedTicks += qint32(platform::tickCount() - OptimizeStartTick);
    // The links that proved fast go first next time, fastest first.
    if (FFastLinks->Count() > 0) {
        // The old entries go first so that no URL appears twice; counting down keeps the remaining
        // indexes valid after a deletion.
        for (int i = FUrls->Count() - 1; i >= 0; --i)
            if (FFastLinks->ContainsUrl(FUrls->Link(i)->Url()))
                FUrls->Delete(i);
        // Inserting at the front from last to first keeps the order: for A, B, C the inserts are
        // C, B, A, and the list begins A, B, C.
        for (int i = FFastLinks->Count() - 1; i >= 0; --i) {
            auto *link = new TUltraMultiDownloadUrlItem(FUrls.get());
            link->SetUrl(FFastLinks->Entry(i)->Url);
            FUrls->Insert(0, link);
        }
        FFastLinks->Clear();
    }
    FClosing = false;
}

void TUltraMultiDownloadItem::RemoveDroppedLinks()
{
    // Active connections are left alone, since deleting the link would destroy a connection in
    // use. Counting down keeps the indexes valid.
    for (int i = FUrls->Count() - 1; i >= 0; --i)
        if (FUrls->Link(i)->Dropped && !FUrls->Link(i)->DownloadEngine().IsActive())
            FUrls->Delete(i);
}

void TUltraMultiDownloadItem::SpeedOff()
{
    SpeedOn = false;
    if (OptimizeDownloadUsed && FOptimizeTimer)
        FOptimizeTimer->stop();
}

void TUltraMultiDownloadItem::StopDownload()
{
    SpeedOff();
    stopTimer(FOptimizeTimer);
    if (IsDownloading()) {
        // The order is the same as in Reload: close, pause, and only then ready, so the pause is
        // recorded before the state moves on.
        Send(TUltraMultiDownloadMan::stepCloseAll);
        Send(TUltraMultiDownloadMan::stepPause);
        SetState(mldsReady, false);
        if (Man)
            Man->UpdateSpeedTimer();
    }
    if (!Reloading && Man)
        Man->StartWaiting();
}

void TUltraMultiDownloadItem::Pause()
{
    // A finished download keeps its state and is not turned into a break; only its data file is
    // closed.
    if (DownloadState() != mldsDownloadDone) {
        SetState(mldsDownloadBreak);
        RecomputeDownloadedSize();
        SaveStateFile();
        DownloadContinued = true;
    }
    CloseDataFile();
}

void TUltraMultiDownloadItem::OptimizeCheck()
{
    if (OptimizeCount >= MaxOptimizeCount)
        return;
    const uint32_t now = platform::tickCount();
    const double seconds = double(now - OptimizeStartTick) / 1000.0;
    // Below 15360 bytes per second the download is reloaded: 100000 bytes in 10 seconds give 10000
    // and trigger it, while 200000 give 20000 and only begin a new measuring span. The test for
    // seconds above zero comes before the division.
    if (IsDownloading() && seconds > 0 && (DownloadedSize - OptimizeStartSize) / seconds < 15360.0) {
        FixedPartMode = false;
        ++OptimizeCount;
        Post(TUltraMultiDownloadMan::stepReload);
        return;
    }
    OptimizeStartTick = now;
    OptimizeStartSize = DownloadedSize;
}

void TUltraMultiDownloadItem::Reload()
{
    Reloading = true;
    // Counted on entry and again on exit, so a value read before the reload differs from the one
    // seen during it and from the one after it.
    ++FReloads;
    if (IsDownloading()) {
        CloseAll();
        Pause();
        SetState(mldsReady, false);
    }
    // The state is written and read back before Require plans again, so the new plan starts from
    // what is on record.
    SaveStateFile();
    LoadStateFile();
    Require();
    if (Man)
        Man->UpdateSpeedTimer();
    ++FReloads;
    Reloading = false;
}
