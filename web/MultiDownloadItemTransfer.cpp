// A multi-link download's data: blocks written as they arrive, the end of
// each link's slice, gaps handed to idle links, and downloads of unknown size.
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
#include <QTimer>

#include <spdlog/spdlog.h>

#include <algorithm>

using multi_download_item::stopTimer;
using multi_download_item::utf8;

namespace {

// How often an idle link looks for a slow one again.
constexpr int kSwitchRecheckMs = 500;
// A connection closer than this to its end is left to finish.
constexpr double kSwitchLeftSeconds = 0.5;

} // namespace

// ---------------------------------------------------------------- data

void TUltraMultiDownloadItem::LinkProgress(TUltraMultiDownloadUrlItem *link)
{
    link->DownloadTotalSpeed();
    Send(TUltraMultiDownloadMan::stepDataArrived, link);
}

void TUltraMultiDownloadItem::DataArrived(TUltraMultiDownloadUrlItem *link)
{
    const TUltraDownloadFileItem &connection = link->DownloadEngine();
    // Only the ranges of a plan are written: the body of a size probe is
    // not placed anywhere.
    if (FClosing || DownloadState() != mldsDownloading || connection.ProbeMode() || link->WriteBlocked || link->Dropped)
        return;
    const qint32 len = connection.LastDataLength;
    QString error;
    if (!WriteBlock(link, connection.LastData, len, true, &error)) {
        WriteFailed(link, error);
        return;
    }
    SpeedBytes += len;
    RecomputeDownloadedSize();
    const uint32_t now = platform::tickCount();
    if (now - ProgressTick >= 300) {
        ProgressTick = now;
        Notice(TUltraMultiDownloadMan::noticeProgress, DownloadedSize);
    } else if (!FProgressTimer || !FProgressTimer->isActive()) {
        // Held back by the 300 ms limit: it follows when the limit allows,
        // so the last blocks before a pause are reported too.
        if (!FProgressTimer) {
            FProgressTimer = std::make_unique<QTimer>();
            FProgressTimer->setSingleShot(true);
            QObject::connect(FProgressTimer.get(), &QTimer::timeout, FProgressTimer.get(), [this] {
                if (!IsDownloading())
                    return;
                ProgressTick = platform::tickCount();
                Notice(TUltraMultiDownloadMan::noticeProgress, DownloadedSize);
            });
        }
        FProgressTimer->start(int(300 - (now - ProgressTick)));
    }
    SaveStateIfDue(link, len);
    if (OnBlockWritten)
        OnBlockWritten(this);
    CompareIfDue(false);
    if (AllSlicesComplete())
        Post(TUltraMultiDownloadMan::stepCheckCompletion, link);
}

void TUltraMultiDownloadItem::SaveStateIfDue(TUltraMultiDownloadUrlItem *link, qint32 bytes)
{
    const uint32_t now = platform::tickCount();
    if (link) {
        if (!FUnsaved)
            FUnsavedSince = now;
        FUnsaved = true;
        link->UnsavedBytes += bytes;
    }
    if (!FUnsaved || DownloadState() != mldsDownloading || FStreaming)
        return;
    bool full = false;
    for (int i = 0; i < DownloadingUrlCount() && !full; ++i)
        full = FUrls->Link(i)->UnsavedBytes >= StateSaveBytes;
    const auto left = [now](uint32_t since, qint32 interval) {
        return std::max<qint64>(0, qint64(interval) - qint64(now - since));
    };
    const qint64 wait =
        std::max(full ? 0 : left(FUnsavedSince, StateSaveInterval), left(FStateSaveTick, StateSaveMinInterval));
    if (wait == 0) {
        SaveStateFile();
        return;
    }
    // What a quiet spell would leave unrecorded is recorded when due.
    if (!FStateSaveTimer) {
        FStateSaveTimer = std::make_unique<QTimer>();
        FStateSaveTimer->setSingleShot(true);
        QObject::connect(FStateSaveTimer.get(), &QTimer::timeout, FStateSaveTimer.get(),
                         [this] { SaveStateIfDue(nullptr, 0); });
    }
    if (!FStateSaveTimer->isActive() || FStateSaveTimer->remainingTime() > wait)
        FStateSaveTimer->start(int(wait));
}

void TUltraMultiDownloadItem::WriteLastBlock(TUltraMultiDownloadUrlItem *link)
{
    const TUltraDownloadFileItem &connection = link->DownloadEngine();
    WriteBlock(link, connection.LastData, connection.LastDataLength, false);
}

bool TUltraMultiDownloadItem::WriteBlock(TUltraMultiDownloadUrlItem *link, const char *data, qint32 len,
                                         bool bookkeeping, QString *error)
{
    if (!IsDownloading() || !data)
        return true;
    std::lock_guard lock(FLock);
    if (!FDataFile) {
        if (TargetFileSize < 1 && !FStreaming)
            return true;
        auto file = std::make_unique<platform::RandomAccessFile>();
        if (!file->open(FTargetPath, platform::RandomAccessFile::ReadWrite)) {
            if (error)
                *error = QStringLiteral("cannot open it for writing");
            return false;
        }
        FDataFile = std::move(file);
    }
    const TUltraDownloadFileItem &connection = link->DownloadEngine();
    const qint64 pos = qint64(link->TargetWritePos) + connection.StartPos;
    // A stream of unknown size has no end but the 32-bit sizes of the records.
    const qint64 endPos = FStreaming && connection.EndPos <= 0 ? INT32_MAX : connection.EndPos;
    if (pos >= endPos)
        return true;
    const qint64 n = std::min<qint64>(len, endPos - pos);
    if (n < 1)
        return true;
    errno = 0;
    if (!FDataFile->writeAt(pos, data, n)) {
        // A short write leaves the rest of the block unwritten too: the
        // whole block counts as lost.
        if (error)
            *error = errno != 0 ? qt_error_string(errno) : QStringLiteral("nothing could be written");
        return false;
    }
    FWriteRetries = 0;
    link->TargetWritePos += qint32(n);
    if (!bookkeeping)
        return true;
    // The slice that holds pos counts the bytes only when they follow on
    // from what it has, so Done never claims a hole; the bytes it counts are
    // this link's.
    for (int i = 0; i < FSlices->Count(); ++i) {
        TUltraDownSliceItem *slice = FSlices->Slice(i);
        const TUltraDownSliceItem *next = FSlices->Slice(i + 1);
        const qint64 done = qint64(slice->Start) + slice->Done;
        const bool holds = pos == slice->Start || (slice->Start <= pos && pos < done)
                           || (slice->Start < pos && (!next || pos < next->Start));
        if (!holds)
            continue;
        const qint64 end = std::min<qint64>(pos + n, qint64(slice->Start) + slice->Size);
        if (pos <= done && end > done) {
            slice->Done = qint32(end - slice->Start);
            FAgreement->Written(FAgreement->Source(link->Url()), done, end);
        }
        break;
    }
    return true;
}

void TUltraMultiDownloadItem::WriteFailed(TUltraMultiDownloadUrlItem *link, const QString &error)
{
    FWriteError = QStringLiteral("Cannot write %1: %2").arg(TargetPath(), error);
    spdlog::error("{}", utf8(FWriteError));
    // The connection counted the block already: it goes back to the last
    // byte written, so that its next request asks for the lost ones again.
    TUltraDownloadFileItem &connection = link->DownloadEngine();
    connection.DownloadBytes = link->TargetWritePos;
    link->WriteBlocked = true;
    link->StopErrorTimer();
    link->ClosedHandler = nullptr;
    connection.Close();
    // Decided from the event loop: this runs inside the connection's own
    // data callback, where the links must stay as they are.
    if (!FWriteRetryTimer) {
        FWriteRetryTimer = std::make_unique<QTimer>();
        FWriteRetryTimer->setSingleShot(true);
        QObject::connect(FWriteRetryTimer.get(), &QTimer::timeout, FWriteRetryTimer.get(),
                         [this] { RetryBlockedWrites(); });
    }
    const int retries = Man ? int(Man->MaxRetryCount) : 3;
    if (FWriteRetries >= retries)
        FWriteRetryTimer->start(0);
    else if (!FWriteRetryTimer->isActive())
        FWriteRetryTimer->start(WriteRetryInterval);
}

void TUltraMultiDownloadItem::RetryBlockedWrites()
{
    if (DownloadState() != mldsDownloading || FClosing)
        return;
    const int retries = Man ? int(Man->MaxRetryCount) : 3;
    if (FWriteRetries >= retries) {
        // Still failing after the retries: given up, with what is written recorded.
        Fail(FWriteError, true);
        return;
    }
    ++FWriteRetries;
    for (int i = 0; i < DownloadingUrlCount(); ++i) {
        TUltraMultiDownloadUrlItem *link = FUrls->Link(i);
        if (!link->WriteBlocked)
            continue;
        link->WriteBlocked = false;
        const TUltraDownloadFileItem &connection = link->DownloadEngine();
        const qint32 from = connection.StartPos + link->TargetWritePos;
        // Another connection may have taken the rest over meanwhile.
        if (from >= connection.EndPos || RangeTaken(from, connection.EndPos - from))
            continue;
        if (link->Closed)
            RestartLink(link);
        else
            link->ClosedHandler = [this](TUltraMultiDownloadUrlItem *closed) { RestartLink(closed); };
    }
}

// ---------------------------------------------------------------- completion

void TUltraMultiDownloadItem::LinkComplete(TUltraMultiDownloadUrlItem *link)
{
    link->DownloadTotalSpeed();
    Notice(TUltraMultiDownloadMan::noticeConnectionFinished, qintptr(link->Id()));
    Post(TUltraMultiDownloadMan::stepCheckCompletion, link);
}

void TUltraMultiDownloadItem::LinkNotice(TUltraMultiDownloadUrlItem *link)
{
    if (Man)
        Man->SendNotice(TUltraMultiDownloadMan::noticeConnectionMessage, FId, qintptr(link->Id()));
}

void TUltraMultiDownloadItem::CheckCompletion(TUltraMultiDownloadUrlItem *link)
{
    if (Closed || FChecking)
        return;
    if (FClosing || (DownloadState() != mldsDownloading && !Reloading))
        return;
    if (FStreaming) {
        StreamEnded(link);
        return;
    }
    FChecking = true;
    bool allComplete = true;
    for (int i = 0; i < DownloadingUrlCount(); ++i) {
        const TUltraDownloadFileItemState state = FUrls->Link(i)->DownloadEngine().State();
        if (state == dfsDownloadBreak || DownloadState() == mldsDownloadBreak || state != dfsDownloadComplete) {
            allComplete = false;
            break;
        }
    }
    // Also with one link: a connection whose reply ended short leaves a gap.
    BuildGaps();
    if (FGaps->Count() == 0)
        allComplete = true;
    else if (TakeGap(link))
        allComplete = false;
    if (!allComplete)
        SwitchSlowest(link);
    else if (AllSlicesComplete())
        FinishIfComplete();
    else
        AssignIdleConnections();
    FChecking = false;
}

void TUltraMultiDownloadItem::FinishIfComplete()
{
    if (FClosing || DownloadState() != mldsDownloading || FStreaming || !AllSlicesComplete())
        return;
    bool settled = false;
    {
        std::lock_guard lock(FLock);
        settled = FAgreement->Settled();
    }
    // Every byte is there: the last comparison decides.
    if (!settled) {
        CompareIfDue(true);
        bool comparing = FCompareTimer && FCompareTimer->isActive();
        {
            std::lock_guard lock(FLock);
            comparing |= FAgreement->Pending() != nullptr;
        }
        if (!comparing && DownloadState() == mldsDownloading)
            Fail(QStringLiteral("The links cannot be compared: none of them serves the others' bytes"));
        return;
    }
    SetState(mldsDownloadDone);
    Post(TUltraMultiDownloadMan::stepFinish);
}

void TUltraMultiDownloadItem::AssignIdleConnections()
{
    if (FClosing || DownloadState() != mldsDownloading || FStreaming)
        return;
    BuildGaps();
    for (int i = 0; i < DownloadingUrlCount() && FGaps->Count() > 0; ++i) {
        TUltraMultiDownloadUrlItem *link = FUrls->Link(i);
        if (!link->Dropped && !link->WriteBlocked && !link->DownloadEngine().IsActive())
            TakeGap(link);
    }
}

bool TUltraMultiDownloadItem::RangeTaken(qint32 start, qint32 length) const
{
    for (int i = 0; i < DownloadingUrlCount(); ++i) {
        const TUltraMultiDownloadUrlItem *link = FUrls->Link(i);
        const TUltraDownloadFileItem &other = link->DownloadEngine();
        // A connection that closes to start again keeps its range.
        const bool busy = other.IsActive() || (link->ClosedHandler && !link->Dropped);
        if (busy && !(other.EndPos < start || start + length < other.StartPos))
            return true;
    }
    return false;
}

bool TUltraMultiDownloadItem::TakeGap(TUltraMultiDownloadUrlItem *link)
{
    if (link->DownloadEngine().IsActive())
        return false;
    for (int g = 0; g < FGaps->Count(); ++g) {
        const qint32 s = FGaps->Slice(g)->Start;
        const qint32 l = FGaps->Slice(g)->Done;
        if (RangeTaken(s, l))
            continue;
        TUltraDownloadFileItem &connection = link->DownloadEngine();
        connection.DownloadBytes = 0;
        link->TargetWritePos = 0;
        connection.StartPos = s;
        connection.DownloadSize = l;
        connection.EndPos = s + l;
        RestartLinkOnClose(link);
        FGaps->Delete(g);
        return true;
    }
    return false;
}

void TUltraMultiDownloadItem::SwitchSlowest(TUltraMultiDownloadUrlItem *link)
{
    // A link whose bytes were refused lends its URL to nobody, nor one that
    // cannot go on with another's range.
    if (link->Dropped || FWholeOnly.contains(link->Url()))
        return;
    // Nor, before another agreed with its bytes, to a connection whose own
    // link sent none yet: a mirror that lies and answers fast must not take
    // the others' ranges before they could tell.
    const auto mayLend = [this, &link](const TUltraMultiDownloadUrlItem *to) {
        std::lock_guard lock(FLock);
        return FAgreement->Confirmed(link->Url()) || FAgreement->HasWritten(to->Url());
    };
    Notice(TUltraMultiDownloadMan::noticeLookForSlowLink, qintptr(link->Id()));
    // A connection moves to this link only when it is clearly slower and not
    // about to finish: moving one as fast drops what its server has on the
    // way for nothing.
    const float fast = link->StoredTotalSpeed();
    TUltraMultiDownloadUrlItem *slowest = nullptr;
    float lowest = 0;
    bool waiting = false; // one may prove slow later
    for (int i = 0; i < DownloadingUrlCount(); ++i) {
        TUltraMultiDownloadUrlItem *other = FUrls->Link(i);
        if (other == link || other->Url().compare(link->Url(), Qt::CaseInsensitive) == 0)
            continue;
        const TUltraDownloadFileItem &connection = other->DownloadEngine();
        if (connection.State() == dfsDownloadFailed && mayLend(other)) {
            slowest = other;
            break;
        }
        if (!connection.IsActive())
            continue;
        const float speed = other->DownloadTotalSpeed();
        const double left = double(connection.EndPos) - connection.StartPos - connection.DownloadBytes;
        if (speed * 2 >= fast || left < kSwitchLeftSeconds * double(speed) || !mayLend(other)) {
            waiting = true;
            continue;
        }
        if (!slowest || speed < lowest) {
            slowest = other;
            lowest = speed;
        }
    }
    if (!slowest) {
        Notice(TUltraMultiDownloadMan::noticeNoSlowLink, qintptr(link->Id()));
        // The idle link looks again in a while.
        if (waiting) {
            if (!FSwitchTimer) {
                FSwitchTimer = std::make_unique<QTimer>();
                FSwitchTimer->setSingleShot(true);
                QObject::connect(FSwitchTimer.get(), &QTimer::timeout, FSwitchTimer.get(), [this] {
                    TUltraMultiDownloadUrlItem *idle = TUltraMultiDownloadUrlItem::Find(FSwitchLink);
                    if (idle && idle->Job == this && DownloadState() == mldsDownloading && !FClosing
                        && !idle->DownloadEngine().IsActive() && !idle->ClosedHandler)
                        SwitchSlowest(idle);
                });
            }
            FSwitchLink = link->Id();
            FSwitchTimer->start(kSwitchRecheckMs);
        }
        return;
    }
    Notice(TUltraMultiDownloadMan::noticeSlowLinkReplaced, qintptr(slowest->Id()));
    slowest->SetUrl(link->Url());
    slowest->Dropped = false;
    slowest->UrlReplaced = true;
    slowest->ReplaceAverageSpeed = link->DownloadEngine().DownloadSpeed();
    slowest->DownloadEngine().SetDownloadSpeed(0);
    const float speed = link->StoredTotalSpeed();
    slowest->SetDownloadTotalSpeed(speed);
    slowest->StopErrorTimer();
    slowest->ClosedHandler = [this, speed](TUltraMultiDownloadUrlItem *closed) {
        if (!FFastLinks->ContainsUrl(closed->Url()))
            FFastLinks->AddUrl(closed->Url(), speed);
        RestartLink(closed);
    };
    slowest->DownloadEngine().Close();
}

// ---------------------------------------------------------------- unknown size

void TUltraMultiDownloadItem::Unsized(TUltraMultiDownloadUrlItem *link)
{
    if (FUnsizedLink == 0)
        FUnsizedLink = link->Id();
    // Another link may yet tell the size; the first without one is read to
    // its end once none does.
    bool asking = false;
    for (int i = 0; i < DownloadingUrlCount() && !asking; ++i) {
        const TUltraDownloadFileItem &other = FUrls->Link(i)->DownloadEngine();
        // A probe under way has neither answered nor ended.
        asking = FUrls->Link(i) != link && other.ProbeMode() && other.State() == dfsReady && !other.Closed();
    }
    if (!asking) {
        StartStream(TUltraMultiDownloadUrlItem::Find(FUnsizedLink));
        return;
    }
    if (!FUnsizedTimer) {
        FUnsizedTimer = std::make_unique<QTimer>();
        FUnsizedTimer->setSingleShot(true);
        QObject::connect(FUnsizedTimer.get(), &QTimer::timeout, FUnsizedTimer.get(), [this] {
            if (DownloadState() == mldsRequiring && !FProbing && !FClosing)
                StartStream(TUltraMultiDownloadUrlItem::Find(FUnsizedLink));
        });
    }
    if (!FUnsizedTimer->isActive())
        FUnsizedTimer->start(UnsizedWait);
}

void TUltraMultiDownloadItem::StartStream(TUltraMultiDownloadUrlItem *link)
{
    stopTimer(FUnsizedTimer);
    if (!link || link->Job != this)
        return;
    spdlog::info("Download {}: {} tells no size; it is read to its end", utf8(TargetPath()),
                 utf8(platform::redactUrl(link->Url())));
    EndComparison();
    FStreaming = true;
    DownloadContinued = false;
    {
        std::lock_guard lock(FLock);
        CloseDataFile();
        FSlices->Clear();
        FGaps->Clear();
        FSlices->Size = 0;
        FSlices->AddSlice(0, INT32_MAX, 0);
        if (FTargetPath.endsWith(kDownloadExt, Qt::CaseInsensitive))
            QFile::remove(FTargetPath);
        auto file = std::make_unique<platform::RandomAccessFile>();
        if (file->open(FTargetPath, platform::RandomAccessFile::ReadWrite))
            FDataFile = std::move(file);
        FAgreement->Reset({});
    }
    DownloadedSize = 0;
    SetState(mldsDownloading);
    // The other links' probes end; this one is read from its first byte.
    for (int i = 0; i < DownloadingUrlCount(); ++i) {
        TUltraMultiDownloadUrlItem *other = FUrls->Link(i);
        if (other != link && other->DownloadEngine().IsActive()) {
            other->ClosedHandler = nullptr;
            other->DownloadEngine().Close();
        }
    }
    TUltraDownloadFileItem &connection = link->DownloadEngine();
    connection.StartPos = connection.EndPos = connection.DownloadSize = connection.DownloadBytes = 0;
    link->TargetWritePos = 0;
    ProgressTick = FStateSaveTick = platform::tickCount();
    RestartLink(link);
}

void TUltraMultiDownloadItem::StreamEnded(TUltraMultiDownloadUrlItem *link)
{
    if (!link || link->Id() != FUnsizedLink || link->DownloadEngine().State() != dfsDownloadComplete
        || FSlices->Count() != 1)
        return;
    const qint32 got = FSlices->Slice(0)->Done;
    if (got <= 0 || (TargetFileSize > 0 && got != TargetFileSize)) {
        Fail(QStringLiteral("The link %1 ended after %2 bytes; the file has %3")
                 .arg(platform::redactUrl(link->Url()))
                 .arg(got)
                 .arg(TargetFileSize > 0 ? QString::number(TargetFileSize) : QStringLiteral("more")));
        return;
    }
    // The size is known now: the file is one complete slice, and nothing of
    // a longer attempt before stays behind it.
    {
        std::lock_guard lock(FLock);
        if (FDataFile)
            FDataFile->truncate(got);
        TargetFileSize = got;
        FSlices->Size = got;
        FSlices->Slice(0)->Size = got;
    }
    FStreaming = false;
    RecomputeDownloadedSize();
    SetState(mldsDownloadDone);
    Post(TUltraMultiDownloadMan::stepFinish);
}
