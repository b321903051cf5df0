#include "web/MultiDownloadItem.h"

#include "foundation/UltraShell.h"
#include "foundation/UltraStream.h"
#include "foundation/UltraSysUtils.h"
#include "foundation/UltraWebUtils.h"
#include "platform/HttpFetch.h"
#include "platform/RandomAccessFile.h"
#include "platform/Tick.h"
#include "web/DownSliceItem.h"
#include "web/DownloadAgreement.h"
#include "web/DownloadFileItem.h"
#include "web/MultiDownloadMan.h"
#include "web/MultiDownloadUrlItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>
#include <unordered_set>

namespace {

std::unordered_map<quint64, TUltraMultiDownloadItem *> &liveJobs()
{
    static std::unordered_map<quint64, TUltraMultiDownloadItem *> jobs;
    return jobs;
}

quint64 nextJobId()
{
    static quint64 next = 0;
    return ++next;
}

bool isRunningState(TUltraMultiDownloadState state)
{
    return state == mldsRequiring || state == mldsDownloading || state == mldsDownloadPause;
}

QString withoutDownloadExt(const QString &path)
{
    if (path.endsWith(kDownloadExt, Qt::CaseInsensitive))
        return path.left(path.size() - kDownloadExt.size());
    return path;
}

// The server a link names: one probe per server and batch. The port counts:
// two ports of one host are two servers.
QString serverOf(const QString &url)
{
    QString protocol, user, password, host, port, path;
    TUltraWebUtils::ParseUrl(url, protocol, user, password, host, port, path);
    return host.toLower() + QLatin1Char(':') + port;
}

bool canOpenForReading(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly);
}

// The shell's options for a download's own files: silently, to the trash,
// files only.
constexpr int kShellDeleteOptions = 1 | 2 | 4;

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// Marks the end of a state file read from memory: a record that reads past
// the file's end eats into it, one that stops short leaves more behind.
const QByteArray kEndMark("\xA5\x5A\xA5\x5A", 4);

void stopTimer(const std::unique_ptr<QTimer> &timer)
{
    if (timer)
        timer->stop();
}

// How long a check of the links waits for a window before it is given up.
constexpr int kSampleTimeoutMs = 15000;

// How often an idle link looks for a slow one again.
constexpr int kSwitchRecheckMs = 500;
// A connection closer than this to its end is left to finish.
constexpr double kSwitchLeftSeconds = 0.5;

} // namespace

// One window of the file asked from one source, on a connection of its own.
struct TUltraMultiDownloadItem::TSample
{
    int source = -1;
    TUltraDownloadFileItem connection;
    QByteArray bytes;
    bool done = false;
    bool failed = false;
};

TUltraMultiDownloadItem::TUltraMultiDownloadItem(TUltraComponent *owner)
    : TUltraItemObject(owner)
    , FId(nextJobId())
    , FUrls(std::make_unique<TUltraMultiDownloadUrlItem>())
    , FSlices(std::make_unique<TUltraDownSliceItem>())
    , FGaps(std::make_unique<TUltraDownSliceItem>())
    , FFastLinks(std::make_unique<TUltraMultiDownloadHighSpeedUrl>())
    , FAgreement(std::make_unique<TUltraDownloadAgreement>())
{
    FUrls->Job = this;
    if (auto *container = dynamic_cast<TUltraMultiDownloadItem *>(owner))
        Man = container->Man;
    AddTime = QDateTime::currentDateTime();
    liveJobs()[FId] = this;
}

TUltraMultiDownloadItem::~TUltraMultiDownloadItem()
{
    liveJobs().erase(FId);
    stopTimer(FOptimizeTimer);
    stopTimer(FProgressTimer);
    FSamples.clear();
    FreeChildren();
    FUrls.reset();
    CloseDataFile();
}

TUltraMultiDownloadItem *TUltraMultiDownloadItem::Find(quint64 id)
{
    const auto found = liveJobs().find(id);
    return found == liveJobs().end() ? nullptr : found->second;
}

// ---------------------------------------------------------------- links

TUltraMultiDownloadUrlItem *TUltraMultiDownloadItem::AddUrl(const QString &url)
{
    auto *link = new TUltraMultiDownloadUrlItem(FUrls.get());
    link->SetUrl(url);
    FUrls->Add(link);
    return link;
}

void TUltraMultiDownloadItem::ClearUrls()
{
    FUrls->Clear();
}

QString TUltraMultiDownloadItem::GetUrl(int index) const
{
    const TUltraMultiDownloadUrlItem *link = FUrls->Link(index);
    return link ? link->Url() : QString();
}

int TUltraMultiDownloadItem::UrlCount() const
{
    return FUrls->Count();
}

int TUltraMultiDownloadItem::DownloadingUrlCount() const
{
    return std::clamp(FDownloadingUrlCount, 0, FUrls->Count());
}

// ---------------------------------------------------------------- naming

QString TUltraMultiDownloadItem::TargetPath() const
{
    std::lock_guard lock(FLock);
    return FTargetPath;
}

void TUltraMultiDownloadItem::SetTargetPath(const QString &value)
{
    {
        std::lock_guard lock(FLock);
        FTargetPath = value;
    }
    if (value.isEmpty())
        return;
    if (Title.isEmpty())
        Title = QFileInfo(value).completeBaseName();
    if (QFileInfo::exists(value))
        return; // a finished file
    QString path = value;
    if (!DownloadContinued) {
        const QFileInfo info(value);
        path = QDir(info.path()).filePath(TUltraSysUtils::CleanFileName(info.fileName()));
        for (int i = 0; i < 1000; ++i) {
            const bool taken = (Man && Man->FindJobByFinalName(path, this) >= 0) || QFileInfo::exists(path);
            if (!taken)
                break;
            path = TUltraMultiDownloadMan::UniqueName(path);
        }
    }
    {
        std::lock_guard lock(FLock);
        FTargetPath = TUltraMultiDownloadMan::AddDownloadExt(path);
    }
    if (QFileInfo::exists(TargetPath())) {
        if (canOpenForReading(StateFileName()) && LoadStateFile())
            DownloadContinued = true;
    } else {
        std::lock_guard lock(FLock);
        FSlices->Clear();
    }
}

QString TUltraMultiDownloadItem::GetFinalFileName() const
{
    return withoutDownloadExt(NameMode == 1 ? AltName : TargetPath());
}

QString TUltraMultiDownloadItem::StateFileName() const
{
    // Beside the data file "song.mp3.swsdown" it is "song.mp3.swsdncfg"; a
    // finished job's path is the final name and keeps the same state file.
    return withoutDownloadExt(TargetPath()) + kStateExt;
}

bool TUltraMultiDownloadItem::DownloadingFileExists(const QString &name)
{
    return QFileInfo::exists(name + kDownloadExt);
}

// ---------------------------------------------------------------- state

bool TUltraMultiDownloadItem::IsDownloading() const
{
    return isRunningState(DownloadState());
}

void TUltraMultiDownloadItem::SetState(TUltraMultiDownloadState state, bool notify)
{
    const TUltraMultiDownloadState old = FDownloadState.exchange(state);
    if (notify && old != state)
        Notice(TUltraMultiDownloadMan::noticeStateChanged, state);
}

void TUltraMultiDownloadItem::Post(int step, TUltraMultiDownloadUrlItem *link) const
{
    if (Man)
        Man->PostStep(TUltraMultiDownloadMan::Step(step), FId, link ? link->Id() : 0);
}

void TUltraMultiDownloadItem::Send(int step, TUltraMultiDownloadUrlItem *link)
{
    if (Man)
        Man->SendStep(TUltraMultiDownloadMan::Step(step), FId, link ? link->Id() : 0);
}

void TUltraMultiDownloadItem::Notice(int notice, qintptr value) const
{
    if (Man)
        Man->PostNotice(TUltraMultiDownloadMan::Notice(notice), FId, value);
}

void TUltraMultiDownloadItem::RecomputeDownloadedSize()
{
    std::lock_guard lock(FLock);
    qint64 sum = 0;
    for (int i = 0; i < FSlices->Count(); ++i)
        sum += FSlices->Slice(i)->Done;
    DownloadedSize = qint32(std::min<qint64>(sum, INT32_MAX));
}

bool TUltraMultiDownloadItem::AllSlicesComplete() const
{
    std::lock_guard lock(FLock);
    for (int i = 0; i < FSlices->Count(); ++i) {
        const TUltraDownSliceItem *slice = FSlices->Slice(i);
        if (slice->Done < slice->Size)
            return false;
    }
    return true;
}

qint32 TUltraMultiDownloadItem::ContiguousSize() const
{
    std::lock_guard lock(FLock);
    const int n = FSlices->Count();
    if (n == 0)
        return 0;
    qint64 size = FSlices->Slice(0)->Start;
    for (int i = 0; i < n; ++i) {
        const TUltraDownSliceItem *slice = FSlices->Slice(i);
        size += slice->Done;
        const TUltraDownSliceItem *next = FSlices->Slice(i + 1);
        if (next && qint64(slice->Start) + slice->Done < next->Start)
            break;
    }
    return qint32(std::min<qint64>(size, INT32_MAX));
}

// ---------------------------------------------------------------- start

void TUltraMultiDownloadItem::StartDownload()
{
    OptimizeCount = 0;
    if (QFileInfo::exists(GetFinalFileName())) {
        if (canOpenForReading(StateFileName()))
            TUltraShell::DeletePath(StateFileName(), kShellDeleteOptions);
        SetState(mldsDownloadDone);
        Notice(TUltraMultiDownloadMan::noticeComplete, 0);
        return;
    }
    MaxDownSpeed = 0;
    if (Man && Man->ActiveCount() >= Man->MaxDownloadJobCount()) {
        SetState(mldsWaiting);
    } else {
        LastError.clear();
        LastErrorIsLocal = false;
        FWriteRetries = 0;
        SettleRecordedRanges();
        Require();
    }
    if (Man)
        Man->UpdateSpeedTimer();
}

void TUltraMultiDownloadItem::SettleRecordedRanges()
{
    if (FSlices->Count() > 0 && TargetFileSize > 0 && DataFileHoldsSlices()) {
        DownloadContinued = true;
        return;
    }
    if (FSlices->Count() > 0 || DownloadContinued || QFileInfo::exists(TargetPath())) {
        spdlog::info("Download {}: the data file does not hold what was recorded; it begins again", utf8(TargetPath()));
        DiscardProgress();
    }
}

bool TUltraMultiDownloadItem::DataFileHoldsSlices() const
{
    std::lock_guard lock(FLock);
    if (!ValidSlices())
        return false;
    qint64 needed = 0;
    for (int i = 0; i < FSlices->Count(); ++i) {
        const TUltraDownSliceItem *slice = FSlices->Slice(i);
        if (slice->Done > 0)
            needed = std::max(needed, qint64(slice->Start) + slice->Done);
    }
    if (needed == 0)
        return true;
    const QFileInfo data(FTargetPath);
    return data.isFile() && data.size() >= needed;
}

void TUltraMultiDownloadItem::DiscardProgress()
{
    CloseDataFile();
    {
        std::lock_guard lock(FLock);
        FSlices->Clear();
        FGaps->Clear();
        if (FTargetPath.endsWith(kDownloadExt, Qt::CaseInsensitive))
            QFile::remove(FTargetPath);
    }
    QFile::remove(StateFileName());
    DownloadContinued = false;
    DownloadedSize = 0;
    for (int i = 0; i < FUrls->Count(); ++i) {
        TUltraMultiDownloadUrlItem *link = FUrls->Link(i);
        TUltraDownloadFileItem &connection = link->DownloadEngine();
        connection.DownloadBytes = connection.StartPos = connection.EndPos = connection.DownloadSize = 0;
        link->TargetWritePos = 0;
        link->WriteBlocked = false;
    }
}

void TUltraMultiDownloadItem::Require()
{
    FProbing = false;
    FClosing = false;
    FStreaming = false;
    FUnsizedLink = 0;
    stopTimer(FUnsizedTimer);
    ProbeBatchStart = 0;
    SetState(mldsRequiring);
    if (!Man || FUrls->Count() < 1 || TargetPath().isEmpty()) {
        SetState(mldsDownloadFailed);
        Notice(TUltraMultiDownloadMan::noticeFailed, 0);
        return;
    }
    SpeedTick = platform::tickCount();
    SpeedOn = true;
    if (OptimizeDownloadUsed) {
        OptimizeTick = platform::tickCount();
        if (!FOptimizeTimer) {
            FOptimizeTimer = std::make_unique<QTimer>();
            FOptimizeTimer->setInterval(2000);
            QObject::connect(FOptimizeTimer.get(), &QTimer::timeout, FOptimizeTimer.get(), [this] {
                if (platform::tickCount() - OptimizeTick > uint32_t(OptimizeInterval)) {
                    Send(TUltraMultiDownloadMan::stepOptimizeCheck);
                    OptimizeTick = platform::tickCount();
                }
            });
        }
        FOptimizeTimer->start();
    }
    RemoveDroppedLinks();
    ConnectionCount = std::min(FUrls->Count(), int(Man->MaxDownloadThreadCount));
    FDownloadingUrlCount = NextLinkIndex = ConnectionCount;
    for (int i = 0; i < DownloadingUrlCount(); ++i)
        PrepareConnection(FUrls->Link(i));
    ProbeLinks();
    Closed = false;
    OptimizeStartTick = platform::tickCount();
    OptimizeStartSize = DownloadedSize;
}

void TUltraMultiDownloadItem::PrepareConnection(TUltraMultiDownloadUrlItem *link)
{
    // A new run owes nothing to the closes of the last one.
    link->ClosedHandler = nullptr;
    TUltraDownloadFileItem &connection = link->DownloadEngine();
    connection.SetUrl(link->Url());
    const QFileInfo target(TargetPath());
    connection.TargetDir = target.path();
    connection.TargetFileName = target.fileName();
    if (Man)
        connection.Options().Assign(Man->Options());
}

void TUltraMultiDownloadItem::ProbeLinks()
{
    if (DownloadContinued && FSlices->Count() > 0) {
        SetState(mldsDownloading);
        RecomputeDownloadedSize();
        PlanAndStart();
        return;
    }
    ElapsedTicks = 0;
    DownloadContinued = false;
    SetState(mldsRequiring);
    DownloadedSize = 0;
    ProbeBatchSize = std::clamp(ConnectionCount - ProbeBatchStart, 0, 5);
    std::unordered_set<QString> hosts;
    for (int i = ProbeBatchStart; i < ProbeBatchStart + ProbeBatchSize; ++i) {
        TUltraMultiDownloadUrlItem *link = FUrls->Link(i);
        if (!link || !hosts.insert(serverOf(link->Url())).second)
            continue;
        TUltraDownloadFileItem &connection = link->DownloadEngine();
        const quint64 linkId = link->Id();
        connection.OnHeaderEnd = [this, linkId](TUltraDownloadFileItem *) {
            if (Man)
                Man->PostStep(TUltraMultiDownloadMan::stepHeaderProbed, FId, linkId);
        };
        link->Closed = false;
        connection.ExpectedResourceSize = 0;
        connection.RestartProbe();
    }
}

void TUltraMultiDownloadItem::HeaderProbed(TUltraMultiDownloadUrlItem *link)
{
    if (Closed || FClosing || FProbing || DownloadState() != mldsRequiring)
        return;
    TUltraDownloadFileItem &connection = link->DownloadEngine();
    const bool noSize = connection.FileSize <= 0;
    const bool otherSize = !noSize && TargetFileSize > 0 && connection.FileSize != TargetFileSize;
    {
        std::lock_guard lock(FLock);
        FAgreement->ValidatorsChanged(link->Url(), connection.ETag, connection.LastModified);
    }
    // An answer without a size (a reply of unknown length): downloaded to
    // its end unless another link tells the size.
    if (noSize && connection.State() == dfsDownloadComplete) {
        Unsized(link);
        return;
    }
    if (noSize || otherSize) {
        if (otherSize)
            link->Dropped = true; // not a mirror of this file
        else
            ++link->RetryCount;
        if (noSize && link->RetryCount < Man->MaxRetryCount) {
            RestartLinkOnClose(link);
            return;
        }
        // Given up on this link: the job moves on as for a failed connection.
        // Posted: the step may free links, and this runs inside the link's
        // connection.
        link->ClosedHandler = [this](TUltraMultiDownloadUrlItem *closed) {
            Post(TUltraMultiDownloadMan::stepConnectionFailed, closed);
        };
        link->DownloadEngine().Close();
        return;
    }
    FProbing = true;
    stopTimer(FUnsizedTimer);
    FUnsizedLink = 0;
    Notice(TUltraMultiDownloadMan::noticeSizeKnown, qintptr(link->Id()));
    if (TargetFileSize <= 0)
        TargetFileSize = connection.FileSize;
    if (TargetFileSize <= 0) {
        FProbing = false;
        return;
    }
    FGaps->Clear();
    SaveStateFile();
    // Rebuilds the links from the file: link is gone after this.
    LoadStateFile();
    PlanAndStart();
    FProbing = false;
}

void TUltraMultiDownloadItem::PlanAndStart()
{
    FSlices->Size = TargetFileSize;
    if (TargetFileSize < 1)
        return;
    if (DownloadContinued && FSlices->Count() > 0) {
        BuildGaps();
        if (FGaps->Count() == 0) {
            SetState(mldsDownloadDone);
            Send(TUltraMultiDownloadMan::stepCloseAll);
            Post(TUltraMultiDownloadMan::stepFinish);
            return;
        }
    }
    OpenDataFile();
    AssignSlices();
    // The bytes recorded before this run are the file's own; what the links
    // write from now on is checked between them.
    EndComparison();
    FCompareRetries = 0;
    {
        std::lock_guard lock(FLock);
        QList<TUltraDownloadAgreement::Range> recorded;
        for (const auto &[start, end] : DoneRanges())
            recorded.append({start, end});
        FAgreement->Reset(recorded);
        // Every link votes, also one that has not sent a byte yet.
        for (int i = 0; i < FUrls->Count(); ++i)
            if (!FUrls->Link(i)->Dropped && !FUrls->Link(i)->Url().isEmpty())
                FAgreement->Source(FUrls->Link(i)->Url());
    }
    // Downloading before the connections start: they fetch ranges now.
    SetState(mldsDownloading);
    StartConnections();
    ProgressTick = OptimizeTick = FStateSaveTick = platform::tickCount();
    FUnsaved = false;
}

QList<std::pair<qint64, qint64>> TUltraMultiDownloadItem::DoneRanges() const
{
    std::lock_guard lock(FLock);
    QList<std::pair<qint64, qint64>> ranges;
    for (int i = 0; i < FSlices->Count(); ++i) {
        const TUltraDownSliceItem *slice = FSlices->Slice(i);
        if (slice->Done > 0)
            ranges.append({slice->Start, qint64(slice->Start) + slice->Done});
    }
    return ranges;
}

void TUltraMultiDownloadItem::BuildGaps()
{
    std::lock_guard lock(FLock);
    FGaps->Clear();
    for (int i = 0; i < FSlices->Count(); ++i) {
        const TUltraDownSliceItem *slice = FSlices->Slice(i);
        if (slice->Done < slice->Size)
            FGaps->AddSlice(slice->Start + slice->Done, 0, slice->Size - slice->Done);
    }
}

bool TUltraMultiDownloadItem::OpenDataFile()
{
    std::lock_guard lock(FLock);
    CloseDataFile();
    if (TargetFileSize <= 0)
        return false;
    if (!DownloadContinued && QFileInfo::exists(FTargetPath))
        QFile::remove(FTargetPath);
    auto file = std::make_unique<platform::RandomAccessFile>();
    if (!file->open(FTargetPath, platform::RandomAccessFile::ReadWrite))
        return false;
    FDataFile = std::move(file);
    return true;
}

void TUltraMultiDownloadItem::CloseDataFile()
{
    std::lock_guard lock(FLock);
    FDataFile.reset();
}

void TUltraMultiDownloadItem::AssignSlices()
{
    // More connections than bytes would plan empty slices.
    FDownloadingUrlCount = std::min(DownloadingUrlCount(), std::max(TargetFileSize, 1));
    const int n = DownloadingUrlCount();
    if (n == 0)
        return;
    const qint32 f = TargetFileSize;
    qint32 size = f / n;
    qint32 rest = f % n;
    const bool freshPlan = !DownloadContinued;
    if (FixedPartMode && n >= 3 && freshPlan) {
        if (qint64(n) * PartSize > f) {
            size = f / n;
            rest = f % n;
        } else {
            size = PartSize;
            rest = f - n * PartSize;
        }
    }
    std::lock_guard lock(FLock);
    qint32 pos = 0;
    for (int i = 0; i < n; ++i) {
        qint32 start, len;
        if (!freshPlan) {
            if (i >= FGaps->Count()) {
                ConnectionCount = FDownloadingUrlCount = NextLinkIndex = i;
                break;
            }
            start = FGaps->Slice(i)->Start;
            len = FGaps->Slice(i)->Done;
        } else {
            start = pos;
            len = i == n - 1 ? size + rest : size;
            FSlices->AddSlice(start, len, 0);
        }
        TUltraMultiDownloadUrlItem *link = FUrls->Link(i);
        TUltraDownloadFileItem &connection = link->DownloadEngine();
        connection.DownloadBytes = 0;
        connection.StartPos = start;
        connection.DownloadSize = len;
        connection.EndPos = start + len;
        pos = start + len;
        if (freshPlan && FixedPartMode)
            link->DirectDone = false;
        const QFileInfo target(FTargetPath);
        connection.TargetDir = target.path();
        connection.TargetFileName = target.fileName();
    }
}

void TUltraMultiDownloadItem::StartConnections()
{
    Closed = false;
    for (int i = 0; i < DownloadingUrlCount(); ++i) {
        TUltraMultiDownloadUrlItem *link = FUrls->Link(i);
        link->DownloadEngine().DownloadBytes = 0;
        link->TargetWritePos = 0;
        RestartLink(link);
    }
}

void TUltraMultiDownloadItem::RestartLink(TUltraMultiDownloadUrlItem *link)
{
    link->Closed = false;
    TUltraDownloadFileItem &connection = link->DownloadEngine();
    const quint64 linkId = link->Id();
    connection.OnHeaderEnd = [this, linkId](TUltraDownloadFileItem *) {
        TUltraMultiDownloadUrlItem *found = TUltraMultiDownloadUrlItem::Find(linkId);
        if (found && found->Job == this)
            LinkHeader(found);
    };
    connection.SetUrl(link->Url());
    connection.ExpectedResourceSize = TargetFileSize;
    if (DownloadState() == mldsRequiring) {
        // Still looking for the size: a retried link is probed again.
        connection.OnHeaderEnd = [this, linkId](TUltraDownloadFileItem *) {
            if (Man)
                Man->PostStep(TUltraMultiDownloadMan::stepHeaderProbed, FId, linkId);
        };
        connection.ExpectedResourceSize = 0;
        connection.RestartProbe();
    } else {
        connection.Restart();
    }
    link->SetDownloadTotalSpeed(0);
    link->RunTick = platform::tickCount();
}

void TUltraMultiDownloadItem::RestartLinkOnClose(TUltraMultiDownloadUrlItem *link)
{
    link->ClosedHandler = [this](TUltraMultiDownloadUrlItem *closed) { RestartLink(closed); };
    link->StopErrorTimer();
    link->DownloadEngine().Close();
}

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

// ---------------------------------------------------------------- agreement

qint32 TUltraMultiDownloadItem::TrustedSize() const
{
    std::lock_guard lock(FLock);
    return qint32(FAgreement->TrustedEnd(0, ContiguousSize()));
}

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
    for (const TUltraDownloadAgreement::Range &range : gone)
        Discard(range.start, range.end);
}

void TUltraMultiDownloadItem::CompareIfDue(bool shortWindows)
{
    if (FClosing || DownloadState() != mldsDownloading || FStreaming)
        return;
    if (FCompareTimer && FCompareTimer->isActive())
        return; // asked again when it fires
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
    for (const int source : asked)
        AskForWindow(source, start, length);
}

void TUltraMultiDownloadItem::AskForWindow(int source, qint64 start, qint32 length)
{
    auto sample = std::make_unique<TSample>();
    sample->source = source;
    TSample *asking = sample.get();
    TUltraDownloadFileItem &connection = sample->connection;
    connection.SetUrl(FAgreement->Url(source));
    const QFileInfo target(TargetPath());
    connection.TargetDir = target.path();
    connection.TargetFileName = target.fileName();
    if (Man)
        connection.Options().Assign(Man->Options());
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
    connection.OnDownloadComplete = [this, asking](TUltraDownloadFileItem *) {
        asking->done = true;
        Post(TUltraMultiDownloadMan::stepAgreement);
    };
    connection.OnDownloadError = [this, asking](TUltraDownloadFileItem *) {
        asking->failed = true;
        Post(TUltraMultiDownloadMan::stepAgreement);
    };
    FSamples.push_back(std::move(sample));
    connection.Restart();
}

void TUltraMultiDownloadItem::NoRanges(const QString &url)
{
    FWholeOnly.insert(url);
    std::lock_guard lock(FLock);
    FAgreement->Unaskable(FAgreement->Source(url));
}

void TUltraMultiDownloadItem::EndComparison()
{
    {
        std::lock_guard lock(FLock);
        FAgreement->Cancel();
    }
    FSamples.clear();
    stopTimer(FCompareTimer);
}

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
        if (outcome.verdict == TUltraDownloadAgreement::Verdict::Vote) {
            start = pending->start;
            length = pending->length;
            for (const int source : pending->asked)
                if (!pending->answers.contains(source) && !pending->failed.contains(source))
                    ask.append(source);
        }
    }
    using Verdict = TUltraDownloadAgreement::Verdict;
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
        if (++FCompareRetries > 3 * (Man ? int(Man->MaxRetryCount) : 3)) {
            Fail(QStringLiteral("The links could not be compared: too few of them answered"));
            return;
        }
        if (!FCompareTimer) {
            FCompareTimer = std::make_unique<QTimer>();
            FCompareTimer->setSingleShot(true);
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
    CompareIfDue(AllSlicesComplete());
    FinishIfComplete();
}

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
            if (slice->Start <= pos && pos <= qint64(slice->Start) + slice->Size)
                return pos == qint64(slice->Start) + slice->Done;
        }
        return false;
    };
    for (int i = 0; i < DownloadingUrlCount(); ++i) {
        TUltraMultiDownloadUrlItem *link = FUrls->Link(i);
        const TUltraDownloadFileItem &connection = link->DownloadEngine();
        const qint64 pos = qint64(connection.StartPos) + link->TargetWritePos;
        if (!connection.IsActive() || link->Dropped || pos < start || pos > end || counted(pos))
            continue;
        link->StopErrorTimer();
        link->ClosedHandler = [this](TUltraMultiDownloadUrlItem *) { AssignIdleConnections(); };
        link->DownloadEngine().Close();
    }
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

// ---------------------------------------------------------------- failures

void TUltraMultiDownloadItem::LinkErrorDue(TUltraMultiDownloadUrlItem *link)
{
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
    link->Dropped = true;
}

QString TUltraMultiDownloadItem::NextSpareUrl()
{
    while (NextLinkIndex < FUrls->Count()) {
        const TUltraMultiDownloadUrlItem *spare = FUrls->Link(NextLinkIndex++);
        if (spare && !spare->Url().isEmpty() && !spare->Dropped && !FAgreement->IsDropped(spare->Url())
            && !FWholeOnly.contains(spare->Url()))
            return spare->Url();
    }
    return QString();
}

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
        link->DownloadEngine().DownloadBytes = 0;
        link->TargetWritePos = 0;
        RestartLinkOnClose(link);
        return;
    }
    if (DownloadState() == mldsRequiring) {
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
        for (int i = 0; i < DownloadingUrlCount() && !retry; ++i)
            retry = !FUrls->Link(i)->Dropped;
        if (retry) {
            // The others take what is left once they are idle.
            AssignIdleConnections();
            return;
        }
    } else {
        ++link->RetryCount;
        retry = link->RetryCount < Man->MaxRetryCount;
    }
    if (retry) {
        RestartLinkOnClose(link);
        return;
    }
    Fail(reason);
}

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
    CloseDataFile();
    const QString path = TargetPath();
    QString final = path;
    bool renamed = true;
    if (path.endsWith(kDownloadExt, Qt::CaseInsensitive)) {
        final = withoutDownloadExt(path);
        if (QFileInfo::exists(final))
            final = TUltraMultiDownloadMan::UniqueName(final);
        renamed = QFile::rename(path, final);
    }
    if (!renamed) {
        // The data file stays, with a state file that says it is complete.
        Fail(QStringLiteral("Cannot rename %1 to %2").arg(path, final), true);
        return;
    }
    QFile::remove(StateFileName());
    {
        std::lock_guard lock(FLock);
        FTargetPath = final;
    }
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
    FClosing = true;
    EndComparison();
    stopTimer(FUnsizedTimer);
    stopTimer(FStateSaveTimer);
    stopTimer(FSwitchTimer);
    for (int i = 0; i < DownloadingUrlCount(); ++i) {
        TUltraMultiDownloadUrlItem *link = FUrls->Link(i);
        link->StopErrorTimer();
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
        for (int i = FUrls->Count() - 1; i >= 0; --i)
            if (FFastLinks->ContainsUrl(FUrls->Link(i)->Url()))
                FUrls->Delete(i);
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
    if (IsDownloading()) {
        CloseAll();
        Pause();
        SetState(mldsReady, false);
    }
    SaveStateFile();
    LoadStateFile();
    Require();
    if (Man)
        Man->UpdateSpeedTimer();
    Reloading = false;
}

// ---------------------------------------------------------------- files

bool TUltraMultiDownloadItem::SaveStateFile()
{
    const QString name = StateFileName();
    if (TargetPath().isEmpty())
        return false;
    // What is written now is recorded, whatever the save's fate: a failed
    // save is not tried again at every block.
    FStateSaveTick = platform::tickCount();
    FUnsaved = false;
    for (int i = 0; i < FUrls->Count(); ++i)
        FUrls->Link(i)->UnsavedBytes = 0;
    stopTimer(FStateSaveTimer);
    QDir().mkpath(QFileInfo(name).path());
    TUltraStream stream;
    if (!stream.OpenWrite(name))
        return false;
    WriteJobRecord(stream);
    return stream.Close();
}

bool TUltraMultiDownloadItem::LoadStateFile()
{
    QFile file(StateFileName());
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    // State files are small; a huge one is no state file of ours.
    if (file.size() > 16 * 1024 * 1024)
        return false;
    const QByteArray bytes = file.readAll() + kEndMark;
    file.close();

    // Read into a scratch job first: a bad file changes nothing here.
    TUltraMultiDownloadItem scratch;
    TUltraStream stream;
    stream.OpenReadBuffer(bytes);
    if (stream.ReadInteger() != 1)
        return false;
    scratch.ReadJobRecord(stream);
    const bool whole = !stream.Failed() && stream.BytesLeft() == kEndMark.size();
    if (!whole || scratch.TargetFileSize < 0 || !scratch.ValidSlices())
        return false;

    TargetFileSize = scratch.TargetFileSize;
    Title = scratch.Title;
    AddTime = scratch.AddTime;
    {
        std::lock_guard lock(FLock);
        FTargetPath = scratch.FTargetPath;
        FSlices.swap(scratch.FSlices);
    }
    FUrls.swap(scratch.FUrls);
    FUrls->Job = this;
    for (int i = 0; i < FUrls->Count(); ++i)
        FUrls->Link(i)->Job = this;
    scratch.FUrls->Job = &scratch;
    RecomputeDownloadedSize();
    return true;
}

bool TUltraMultiDownloadItem::ValidSlices() const
{
    qint64 end = 0;
    for (int i = 0; i < FSlices->Count(); ++i) {
        const TUltraDownSliceItem *slice = FSlices->Slice(i);
        if (!slice || slice->Start < end || slice->Size < 0 || slice->Done < 0 || slice->Done > slice->Size)
            return false;
        end = qint64(slice->Start) + slice->Size;
        if (end > TargetFileSize)
            return false;
    }
    return true;
}

void TUltraMultiDownloadItem::ReadJobRecord(TUltraStream &stream)
{
    {
        std::lock_guard lock(FLock);
        FTargetPath = stream.ReadString();
    }
    TargetFileSize = stream.ReadInteger();
    Title = stream.ReadString();
    AddTime = stream.ReadDateTime();
    FUrls->Clear();
    FUrls->LoadFromStream(stream);
    std::lock_guard lock(FLock);
    FSlices->LoadFromStream(stream);
    FSlices->Sort();
}

void TUltraMultiDownloadItem::WriteJobRecord(TUltraStream &stream) const
{
    stream.WriteInteger(1);
    stream.WriteString(TargetPath());
    stream.WriteInteger(TargetFileSize);
    stream.WriteString(Title);
    stream.WriteDateTime(AddTime);
    FUrls->SaveToStream(stream);
    std::lock_guard lock(FLock);
    // Only the bytes the links agree on are recorded: a later run trusts
    // what it finds recorded. A stream of unknown size cannot be resumed.
    TUltraDownSliceItem recorded;
    recorded.Size = FSlices->Size;
    recorded.Start = FSlices->Start;
    recorded.Done = FSlices->Done;
    for (int i = 0; i < FSlices->Count() && !FStreaming; ++i) {
        const TUltraDownSliceItem *slice = FSlices->Slice(i);
        const qint64 trusted = FAgreement->TrustedEnd(slice->Start, qint64(slice->Start) + slice->Done);
        recorded.AddSlice(slice->Start, slice->Size, qint32(trusted - slice->Start));
    }
    recorded.SaveToStream(stream);
}

void TUltraMultiDownloadItem::LoadFromStream(TUltraStream &stream)
{
    if (stream.ReadInteger() == 1)
        ReadJobRecord(stream);
    RecomputeDownloadedSize();
    TUltraItemObject::LoadFromStream(stream);
}

void TUltraMultiDownloadItem::SaveToStream(TUltraStream &stream) const
{
    WriteJobRecord(stream);
    TUltraItemObject::SaveToStream(stream);
}

bool TUltraMultiDownloadItem::DeleteDownloadFiles(bool toRecycleBin)
{
    const QString path = TargetPath();
    auto deleteData = [&] {
        if (!canOpenForReading(path))
            return false;
        if (toRecycleBin)
            return TUltraShell::DeletePath(path, kShellDeleteOptions);
        return QFile::remove(path);
    };
    if (DownloadedSize >= TargetFileSize && TargetFileSize > 0) {
        deleteData();
        return false;
    }
    const QString state = StateFileName();
    const bool stateThere = QFileInfo::exists(state);
    const bool stateDeleted = stateThere && TUltraShell::DeletePath(state, kShellDeleteOptions);
    const bool dataDeleted = deleteData();
    return stateDeleted && dataDeleted;
}

bool TUltraMultiDownloadItem::RenameDownloadedFile(const QString &newName)
{
    if (DownloadState() != mldsDownloadDone || !canOpenForReading(TargetPath()))
        return false;
    if (!QFile::rename(TargetPath(), newName))
        return false;
    std::lock_guard lock(FLock);
    FTargetPath = newName;
    return true;
}

qint32 TUltraMultiDownloadItem::ReadAt(char *buffer, qint64 position, qint32 count)
{
    if (!buffer || count <= 0 || position < 0)
        return 0;
    std::lock_guard lock(FLock);
    if (IsDownloading() && FDataFile) {
        const qint64 got = FDataFile->readAt(position, buffer, count);
        return got < 0 ? 0 : qint32(got);
    }
    if (!IsDownloading()) {
        // The finished file; between its rename and the path's update the
        // path still names the data file.
        platform::RandomAccessFile file;
        if (!file.open(withoutDownloadExt(FTargetPath), platform::RandomAccessFile::ReadOnly)
            && !file.open(FTargetPath, platform::RandomAccessFile::ReadOnly))
            return 0;
        const qint64 got = file.readAt(position, buffer, count);
        return got < 0 ? 0 : qint32(got);
    }
    return 0;
}

// ---------------------------------------------------------------- list

TUltraMultiDownloadItem *TUltraMultiDownloadItem::AddItem()
{
    auto *job = new TUltraMultiDownloadItem(this);
    job->Man = Man;
    Add(job);
    return job;
}

void TUltraMultiDownloadItem::CopyFrom(const TUltraMultiDownloadItem &source)
{
    Title = source.Title;
    SetTargetPath(source.TargetPath());
    TargetFileSize = source.TargetFileSize;
    DownloadContinued = source.DownloadContinued;
    AddTime = source.AddTime;
    ClearUrls();
    for (int i = 0; i < source.UrlCount(); ++i)
        AddUrl(source.GetUrl(i));
    MaxOptimizeCount = source.MaxOptimizeCount;
}

void TUltraMultiDownloadItem::Assign(const TUltraComponent &source)
{
    if (const auto *other = dynamic_cast<const TUltraMultiDownloadItem *>(&source))
        CopyFrom(*other);
}

ULTRA_REGISTER_CLASS(TUltraMultiDownloadItem)
