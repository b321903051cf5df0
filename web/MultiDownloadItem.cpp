/*
 * Runs one download over several links at once and records its progress in a state file beside the
 * data file. StartDownload checks what an earlier run left, and Require then either resumes or
 * probes links until HeaderProbed learns the size. PlanAndStart divides the missing ranges among
 * the links, opens the data file and starts the connections. Steps go to the manager with the ids
 * of job and link instead of pointers, because either may be gone when the step runs. FLock guards
 * path, slices, gaps, agreement and data file; methods that hold it call others that take it, so
 * it must be a recursive lock.
 */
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
#include "web/MultiDownloadItemHelpers.h"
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

// The jobs alive, by id, so a late step can find out that its job is gone. Neither this map nor
// the id counter has a lock: jobs are to be made, found and destroyed on one thread.
std::unordered_map<quint64, TUltraMultiDownloadItem *> &liveJobs()
{
    static std::unordered_map<quint64, TUltraMultiDownloadItem *> jobs;
    return jobs;
}

// Ids start at 1 and are not given twice, unlike addresses, which a new job may get from a dead
// one.
quint64 nextJobId()
{
    static quint64 next = 0;
    return ++next;
}

bool isRunningState(TUltraMultiDownloadState state)
{
    // A paused job counts as running too.
    return state == mldsRequiring || state == mldsDownloading || state == mldsDownloadPause;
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
    // Opens the file for real, since a file may exist and still be locked or unreadable.
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly);
}

// The shell's options for a download's own files: silently, to the trash,
// files only.
constexpr int kShellDeleteOptions = 1 | 2 | 4;

// Marks the end of a state file read from memory: a record that reads past
// the file's end eats into it, one that stops short leaves more behind.
const QByteArray kEndMark("\xA5\x5A\xA5\x5A", 4);

} // namespace

using multi_download_item::stopTimer;
using multi_download_item::utf8;
using multi_download_item::withoutDownloadExt;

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
    // A job made under another job belongs to the same manager; with any other owner Man has to be
    // set by hand.
    if (auto *container = dynamic_cast<TUltraMultiDownloadItem *>(owner))
        Man = container->Man;
    AddTime = QDateTime::currentDateTime();
    liveJobs()[FId] = this;
}

TUltraMultiDownloadItem::~TUltraMultiDownloadItem()
{
    // Out of the map first: from here on Find gives null for this id.
    liveJobs().erase(FId);
    // The optimize timer's callback uses this job, so it must not fire during the teardown.
    stopTimer(FOptimizeTimer);
    stopTimer(FProgressTimer);
    FSamples.clear();
    FreeChildren();
    // The links go before the data file they write to is closed.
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

// The planned number may be larger than the list once links have been removed. With 5 planned and
// 3 left it gives 3, so loops up to this count stay inside the list.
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

// Decides which files the job uses. A path that exists is taken as it stands. Otherwise the job
// gets a clean, free name with the download extension, "song.mp3" becoming "song.mp3.swsdown", and
// if that data file is already there its state file is read to continue it.
void TUltraMultiDownloadItem::SetTargetPath(const QString &value)
{
    {
        std::lock_guard lock(FLock);
        FTargetPath = value;
    }
    if (value.isEmpty())
        return;
    // Needs the name before the download extension is added; a title already set is kept.
    if (Title.isEmpty())
        Title = QFileInfo(value).completeBaseName();
    if (QFileInfo::exists(value))
        return; // a finished file
    QString path = value;
    // A continued job keeps its exact name, or it would no longer find its data file.
    if (!DownloadContinued) {
        const QFileInfo info(value);
        path = QDir(info.path()).filePath(TUltraSysUtils::CleanFileName(info.fileName()));
        for (int i = 0; i < 1000; ++i) {
            // A name is taken when another job will end up with it, even if no file of that name
            // exists yet, or when the file is there. After 1000 tries the last name is used as it
            // is.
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
        // Continues only with a state file that loads; LoadStateFile then also replaces size,
        // title and links.
        if (canOpenForReading(StateFileName()) && LoadStateFile())
            DownloadContinued = true;
    } else {
        std::lock_guard lock(FLock);
        // Without a data file the recorded ranges describe bytes that do not exist.
        FSlices->Clear();
    }
}

QString TUltraMultiDownloadItem::GetFinalFileName() const
{
    // With NameMode 1 the final name comes from AltName, while the data file keeps its own path.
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

bool TUltraMultiDownloadItem::MayBringMore() const
{
    // A state read while a reload ran, or across its start or end, belongs
    // to the reload.
    const quint32 reloads = FReloads.load();
    const TUltraMultiDownloadState state = DownloadState();
    // The count is odd while a reload runs. If it was 4 before the state was read and 5 after, a
    // reload began in between; the state may then be the reload's, and the answer is true.
    return state == mldsDownloading || state == mldsRequiring || (reloads & 1) != 0 || FReloads.load() != reloads;
}

void TUltraMultiDownloadItem::SetState(TUltraMultiDownloadState state, bool notify)
{
    // The exchange reads the old state and sets the new one in a single step, so of two threads
    // setting the same state just one sees a change and sends the notice.
    const TUltraMultiDownloadState old = FDownloadState.exchange(state);
    if (notify && old != state)
        Notice(TUltraMultiDownloadMan::noticeStateChanged, state);
}

void TUltraMultiDownloadItem::Post(int step, TUltraMultiDownloadUrlItem *link) const
{
    // A link id of 0 means the step concerns the whole job. Without a manager the step is dropped.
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
    // Summed in 64 bits and capped, since the field holds 32.
    DownloadedSize = qint32(std::min<qint64>(sum, INT32_MAX));
}

// True also when there are no slices at all, so it says nothing about a job that has no plan yet.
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

// Counts the bytes from the front up to the first hole. With slices at 0, 100 and 200, each 100
// long and with 100, 40 and 50 bytes done, it gives 140: the second slice ends at 140, short of
// 200, and the 50 behind the hole do not count.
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
    // The finished file is already there: the leftover state file goes and the job is reported
    // complete without any connection.
    if (QFileInfo::exists(GetFinalFileName())) {
        if (canOpenForReading(StateFileName()))
            TUltraShell::DeletePath(StateFileName(), kShellDeleteOptions);
        SetState(mldsDownloadDone);
        Notice(TUltraMultiDownloadMan::noticeComplete, 0);
        return;
    }
    MaxDownSpeed = 0;
    // At the manager's limit the job just waits; its recorded ranges are not examined and its last
    // error is kept.
    if (Man && Man->ActiveCount() >= Man->MaxDownloadJobCount()) {
        SetState(mldsWaiting);
    } else {
        LastError.clear();
        LastErrorIsLocal = false;
        FWriteRetries = 0;
        // Comes before Require, which resumes or probes according to the DownloadContinued this
        // leaves.
        SettleRecordedRanges();
        Require();
    }
    if (Man)
        Man->UpdateSpeedTimer();
}

// Chooses between resuming and beginning again. Resuming takes recorded slices, a known size and a
// data file long enough for them; if one is missing, whatever is left over is discarded. A new job
// with no slices and no file passes through unchanged.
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
        // The file must reach the furthest byte recorded. Slices at 0 with 30 done and at 100 with
        // 20 done need 120 bytes; a slice without bytes needs none.
        if (slice->Done > 0)
            needed = std::max(needed, qint64(slice->Start) + slice->Done);
    }
    // Nothing has been written yet, so the data file need not exist.
    if (needed == 0)
        return true;
    const QFileInfo data(FTargetPath);
    return data.isFile() && data.size() >= needed;
}

void TUltraMultiDownloadItem::DiscardProgress()
{
    // Closed before it is removed, because Windows does not delete a file that is open this way.
    CloseDataFile();
    {
        std::lock_guard lock(FLock);
        FSlices->Clear();
        FGaps->Clear();
        // A path without the download extension names a finished file, which must not be deleted
        // here.
        if (FTargetPath.endsWith(kDownloadExt, Qt::CaseInsensitive))
            QFile::remove(FTargetPath);
    }
    QFile::remove(StateFileName());
    DownloadContinued = false;
    DownloadedSize = 0;
    for (int i = 0; i < FUrls->Count(); ++i) {
        TUltraMultiDownloadUrlItem *link = FUrls->Link(i);
        TUltraDownloadFileItem &connection = link->DownloadEngine();
        // These counters describe ranges that no longer exist; the next plan starts from zero.
        connection.DownloadBytes = connection.StartPos = connection.EndPos = connection.DownloadSize = 0;
        link->TargetWritePos = 0;
        link->WriteBlocked = false;
    }
}

void TUltraMultiDownloadItem::Require()
{
    // Flags and timer of the last run are cleared first, since HeaderProbed ignores answers while
    // FClosing or FProbing is set.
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
                // The timer ticks every 2 seconds but a check is sent once OptimizeInterval has
                // passed, so a check may come up to about 2 seconds late.
                if (platform::tickCount() - OptimizeTick > uint32_t(OptimizeInterval)) {
                    Send(TUltraMultiDownloadMan::stepOptimizeCheck);
                    OptimizeTick = platform::tickCount();
                }
            });
        }
        FOptimizeTimer->start();
    }
    // Removed before counting, so a link that is no mirror of this file takes no connection.
    RemoveDroppedLinks();
    ConnectionCount = std::min(FUrls->Count(), int(Man->MaxDownloadThreadCount));
    // The links after the connected ones are spares. With 8 links and a limit of 5, links 0 to 4
    // connect and NextLinkIndex is 5.
    FDownloadingUrlCount = NextLinkIndex = ConnectionCount;
    for (int i = 0; i < DownloadingUrlCount(); ++i)
        PrepareConnection(FUrls->Link(i));
    ProbeLinks();
    // HeaderProbed ignores answers while Closed is set. They arrive as posted steps, so they find
    // it cleared.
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
    // Taken from the manager at every run, so changed options apply from the next start.
    if (Man)
        connection.Options().Assign(Man->Options());
}

void TUltraMultiDownloadItem::ProbeLinks()
{
    // A resumed job knows its size and ranges, so it goes straight to planning without a probe.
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
    // At most 5 links per batch. With 8 connections a batch from 0 has 5 and one from 5 has 3;
    // past the end the size is 0 and no link is probed.
    ProbeBatchSize = std::clamp(ConnectionCount - ProbeBatchStart, 0, 5);
    std::unordered_set<QString> hosts;
    for (int i = ProbeBatchStart; i < ProbeBatchStart + ProbeBatchSize; ++i) {
        TUltraMultiDownloadUrlItem *link = FUrls->Link(i);
        // The insert fails for a server already in this batch, so its other links are left out.
        if (!link || !hosts.insert(serverOf(link->Url())).second)
            continue;
        TUltraDownloadFileItem &connection = link->DownloadEngine();
        const quint64 linkId = link->Id();
        // Captures the id, not the link: LoadStateFile replaces the links before a slower probe
        // may answer.
        connection.OnHeaderEnd = [this, linkId](TUltraDownloadFileItem *) {
            if (Man)
                Man->PostStep(TUltraMultiDownloadMan::stepHeaderProbed, FId, linkId);
        };
        link->Closed = false;
        // No size is expected yet; the probe is there to learn it.
        connection.ExpectedResourceSize = 0;
        connection.RestartProbe();
    }
}

// Takes the first usable answer as the start of the download. Links without a size are retried or
// given up, and links with a different size are dropped.
void TUltraMultiDownloadItem::HeaderProbed(TUltraMultiDownloadUrlItem *link)
{
    // Several links are probed at once. After one has settled the size the state is no longer
    // mldsRequiring, and later answers end here.
    if (Closed || FClosing || FProbing || DownloadState() != mldsRequiring)
        return;
    TUltraDownloadFileItem &connection = link->DownloadEngine();
    const bool noSize = connection.FileSize <= 0;
    // Applies when a size is already known, for instance from an earlier run.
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
        // With MaxRetryCount 3, the first and second answers without a size restart the link and
        // the third gives it up. A link of another size is not retried.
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
    // Keeps a second answer from planning again while the calls below run.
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

// Turns the known size into ranges, one for each connection, and starts them. A continued job
// plans just what is missing. The order matters: the data file is open and the agreement reset
// before any connection can deliver bytes.
void TUltraMultiDownloadItem::PlanAndStart()
{
    FSlices->Size = TargetFileSize;
    if (TargetFileSize < 1)
        return;
    if (DownloadContinued && FSlices->Count() > 0) {
        BuildGaps();
        // Nothing is missing: the connections are closed and the finishing step is posted without
        // opening the data file.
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
    // The periodic checks count from here, not from the time spent probing.
    ProgressTick = OptimizeTick = FStateSaveTick = platform::tickCount();
    FUnsaved = false;
}

// The ranges are half open: a slice at 100 with 40 bytes done gives 100 to 140, where 140 is the
// first byte missing.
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
    // A new download must not keep bytes of an older file; a continued one needs them.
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
    // ReadAt uses the file under the same lock, so it cannot be closed in the middle of a read.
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
    // The last link takes the remainder: 1000 bytes over 3 links give 333, 333 and 334.
    qint32 size = f / n;
    qint32 rest = f % n;
    const bool freshPlan = !DownloadContinued;
    if (FixedPartMode && n >= 3 && freshPlan) {
        // Fixed parts apply when they fit into the file. With 1000 bytes, 3 links and a PartSize
        // of 200, two links get 200 and the last 200 + 400 = 600. The product is taken in 64 bits
        // because it may exceed 32.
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
                // Fewer gaps than links: with 2 gaps and 5 links the counts become 2, and the
                // links from index 2 on are spares.
                ConnectionCount = FDownloadingUrlCount = NextLinkIndex = i;
                break;
            }
            start = FGaps->Slice(i)->Start;
            len = FGaps->Slice(i)->Done;
        } else {
            start = pos;
            len = i == n - 1 ? size + rest : size;
            // Recorded for a new plan alone; a continued job already has its slices, and its gaps
            // lie inside them.
            FSlices->AddSlice(start, len, 0);
        }
        TUltraMultiDownloadUrlItem *link = FUrls->Link(i);
        TUltraDownloadFileItem &connection = link->DownloadEngine();
        connection.DownloadBytes = 0;
        connection.StartPos = start;
        connection.DownloadSize = len;
        // The end is exclusive, one past the last byte of the range.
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
        // Counts the bytes of this run, from StartPos of the range just assigned.
        link->DownloadEngine().DownloadBytes = 0;
        link->TargetWritePos = 0;
        RestartLink(link);
    }
}

// Starts a link's connection again, as a probe while the size is still being looked for and
// otherwise to fetch its range.
void TUltraMultiDownloadItem::RestartLink(TUltraMultiDownloadUrlItem *link)
{
    link->Closed = false;
    TUltraDownloadFileItem &connection = link->DownloadEngine();
    const quint64 linkId = link->Id();
    connection.OnHeaderEnd = [this, linkId](TUltraDownloadFileItem *) {
        // Looked up again when the header comes, because the link may have been freed since or may
        // belong to another job.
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
    // Set before Close, so it is in place however soon the close is reported. It replaces any
    // handler the link had.
    link->ClosedHandler = [this](TUltraMultiDownloadUrlItem *closed) { RestartLink(closed); };
    link->StopErrorTimer();
    link->DownloadEngine().Close();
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
    // The target directory may not exist yet.
    QDir().mkpath(QFileInfo(name).path());
    TUltraStream stream;
    if (!stream.OpenWrite(name))
        return false;
    WriteJobRecord(stream);
    // A save counts once the stream has closed without an error.
    return stream.Close();
}

// Reads the state file into this job. Path, size, title, date, slices and links are replaced
// together or not at all. Pointers to the old links are invalid after a true result.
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
    // The mark is 4 bytes, so a whole record leaves exactly 4. With 3 left it read into the mark,
    // with 5 it stopped before the end of the file; both are refused.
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
    // The old links move into the scratch job and are freed with it on return.
    FUrls.swap(scratch.FUrls);
    FUrls->Job = this;
    for (int i = 0; i < FUrls->Count(); ++i)
        FUrls->Link(i)->Job = this;
    // The old list must not point to this job while it is destroyed.
    scratch.FUrls->Job = &scratch;
    RecomputeDownloadedSize();
    return true;
}

// Slices must be in ascending order without overlap, lie within TargetFileSize and have no more
// done than their size. Holes between them are allowed. After a slice of 100 bytes at 0, one at 90
// is refused. It takes no lock, so a caller with shared slices holds FLock.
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

// Reads what WriteJobRecord writes after its version number. The caller has read that number,
// since it decides whether to read on.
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
    // ValidSlices, ContiguousSize and the planning expect slices in order of Start.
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
        // A slice at 100 with 40 bytes done of which the links agree up to 120 is recorded with 20
        // done. The other 20 are fetched again after a restart, while the slice in memory keeps
        // its 40.
        const qint64 trusted = FAgreement->TrustedEnd(slice->Start, qint64(slice->Start) + slice->Done);
        recorded.AddSlice(slice->Start, slice->Size, qint32(trusted - slice->Start));
    }
    recorded.SaveToStream(stream);
}

void TUltraMultiDownloadItem::LoadFromStream(TUltraStream &stream)
{
    if (stream.ReadInteger() == 1)
        ReadJobRecord(stream);
    // Derived from the slices, so it is not stored.
    RecomputeDownloadedSize();
    TUltraItemObject::LoadFromStream(stream);
}

void TUltraMultiDownloadItem::SaveToStream(TUltraStream &stream) const
{
    // Writes the version number as well, which LoadFromStream reads itself.
    WriteJobRecord(stream);
    TUltraItemObject::SaveToStream(stream);
}

// True only when the state file and the data file of an unfinished job were both there and both
// went. The state file goes to the trash whatever toRecycleBin says; the flag concerns the data
// file.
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
    // QFile::rename does not overwrite: if newName exists it fails and the job keeps its path.
    if (!QFile::rename(TargetPath(), newName))
        return false;
    std::lock_guard lock(FLock);
    FTargetPath = newName;
    return true;
}

// Gives the number of bytes read, 0 for unusable arguments and -1 when the file cannot be opened
// or read. The range is not compared with the slices, so the caller has to know which bytes have
// come.
qint32 TUltraMultiDownloadItem::ReadAt(char *buffer, qint64 position, qint32 count)
{
    if (!buffer || count <= 0 || position < 0)
        return 0;
    std::lock_guard lock(FLock);
    const bool running = IsDownloading();
    if (running && FDataFile) {
        const qint64 got = FDataFile->readAt(position, buffer, count);
        return got < 0 ? -1 : qint32(got);
    }
    // A running job without its data file open is between two runs of its
    // links (a reload probes them again): the bytes it has are in the data
    // file all the same. A finished job's file is renamed with its path
    // under the lock held here: the path names it, before and after.
    platform::RandomAccessFile file;
    if (!file.open(FTargetPath, platform::RandomAccessFile::ReadOnly))
        return -1;
    const qint64 got = file.readAt(position, buffer, count);
    return got < 0 ? -1 : qint32(got);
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
    // After Title, so no title is made from the path, and before the fields below: SetTargetPath
    // may load a state file, and the source's size, date and links must win over what it read.
    SetTargetPath(source.TargetPath());
    TargetFileSize = source.TargetFileSize;
    DownloadContinued = source.DownloadContinued;
    AddTime = source.AddTime;
    // Drops the links that were there or came from a state file; without this the source's would
    // be added to them.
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
