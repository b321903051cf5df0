#include "library/FileScanner.h"

#include "media/MediaFileFormat.h"
#include "platform/FolderListing.h"
#include "platform/MessageWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>

namespace {

// A folder as the walk names it: ending in "/" (an empty path is the root).
QString walkFolderName(const QString &path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

// The upper-cased extension of a file's name, with its dot; empty without one.
QString upperExt(QStringView fileName)
{
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot <= slash ? QString() : fileName.mid(dot).toString().toUpper();
}

// The order a listing is handled in: ASCII case folded, then exact. A
// resumed walk counts on meeting folders in the same order as before.
bool listedBefore(const platform::FolderListing::Entry &a, const platform::FolderListing::Entry &b)
{
    const QString &x = a.name;
    const QString &y = b.name;
    const qsizetype n = std::min(x.size(), y.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t c = x.at(i).unicode();
        char16_t d = y.at(i).unicode();
        if (c >= u'A' && c <= u'Z')
            c += 32;
        if (d >= u'A' && d <= u'Z')
            d += 32;
        if (c != d)
            return c < d;
    }
    return x.size() != y.size() ? x.size() < y.size() : x < y;
}

// Lets a receiver on this very thread take its messages while the walk waits.
void waitABit()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(2);
}

} // namespace

// ---------------------------------------------------------------- filters

void TUltraScanFilterItem::SetParam(const QString &param, const TUltraScanFileFacts *facts)
{
    FParam = param;
    FFacts = facts;
    FilterResult.clear();
    FNeedSkip = false;
    FMatched = CheckParam();
    FFacts = nullptr;
}

TUltraScanFileFacts TUltraScanFilterItem::ParamFacts() const
{
    if (FFacts)
        return *FFacts;
    const QFileInfo info(FParam);
    return {info.isFile(), info.isFile() ? info.size() : 0};
}

TUltraScanFileSizeFilter::TUltraScanFileSizeFilter(TUltraComponent *owner) : TUltraScanFilterItem(owner)
{
    FilterTypes = 1u << usftFile;
}

bool TUltraScanFileSizeFilter::CheckParam()
{
    const QString ext = upperExt(Param());
    for (const QString &except : ExceptExts)
        if (ext.compare(except, Qt::CaseInsensitive) == 0)
            return false;
    // Asked of the listing or the file system, never by opening: a FIFO or
    // a device with a music extension would block the open. A file that
    // cannot be read passes here and gives no entry later.
    const TUltraScanFileFacts facts = ParamFacts();
    const qint64 size = facts.Regular ? facts.Size : 0;
    if (size >= MinSize)
        return false;
    FilterResult = Param();
    FNeedSkip = true;
    return true;
}

TUltraScanFilters::TUltraScanFilters(TUltraComponent *owner) : TUltraComponent(owner)
{
    if (FIncludeFilterTypes & iftLimitFileSize) {
        FFileSizeFilter = new TUltraScanFileSizeFilter(this);
        FItems.append(FFileSizeFilter);
    }
}

TUltraScanFilters::~TUltraScanFilters() = default;

void TUltraScanFilters::SetIncludeFilterTypes(unsigned types)
{
    FIncludeFilterTypes = types;
    if (FFileSizeFilter)
        FFileSizeFilter->Enabled = (types & iftLimitFileSize) != 0;
}

void TUltraScanFilters::SetParam(const QString &param, const TUltraScanFileFacts *facts)
{
    FParam = param;
    FFilterResult.clear();
    FMatched = false;
    FNeedSkip = false;
    const QString ext = upperExt(param);
    TMdrMediaFileFormat format;
    format.LookupExt(ext);
    static const QStringList pictures = {".JPG", ".JPEG", ".GIF", ".BMP", ".PNG"};
    if ((format.Found && format.IsPlaylist()) || pictures.contains(ext))
        return;
    for (TUltraScanFilterItem *item : FItems) {
        if (!item->Enabled || !(item->FilterTypes & (1u << FilterType)))
            continue;
        item->SetParam(param, facts);
        if (!item->Matched())
            continue;
        if (FMatched) {
            FFilterResult = item->FilterResult;
            continue;
        }
        FMatched = true;
        FNeedSkip = item->NeedSkip();
        FFilterResult = item->FilterResult;
        if (FNeedSkip)
            break;
    }
}

// ---------------------------------------------------------------- frame

void TUltraScanBatch::Arrived()
{
    if (InFlight)
        *InFlight -= int(Files.size());
    InFlight.reset();
}

void TUltraScanBacklog::Handled()
{
    {
        std::lock_guard lock(FLock);
        --FCount;
    }
    FChanged.notify_all();
}

bool TUltraScanBacklog::WaitBelow(int limit, int ms)
{
    std::unique_lock lock(FLock);
    return FChanged.wait_for(lock, std::chrono::milliseconds(ms), [&] { return FCount.load() < limit; });
}

void TUltraScanBacklog::Wake()
{
    {
        std::lock_guard lock(FLock);
    }
    FChanged.notify_all();
}

TUltraScanBatch::~TUltraScanBatch()
{
    Arrived();
    if (Outstanding)
        Outstanding->Handled();
}

quint32 TUltraScanFrame::NotifyFindFileMessage()
{
    static const quint32 id = platform::registerMessage(u"UltraScanFrameNotifyFindFile");
    return id;
}

quint32 TUltraScanFrame::NotifyPathMessage()
{
    static const quint32 id = platform::registerMessage(u"UltraScanFrameNotifyPath");
    return id;
}

TUltraScanFrame::TUltraScanFrame(TUltraComponent *owner)
    : TUltraComponent(owner)
    , Filters(new TUltraScanFilters(this))
    , FOutstanding(std::make_shared<TUltraScanBacklog>())
    , FInFlight(std::make_shared<std::atomic<int>>(0))
{
    NotifyFindFileMessage();
    NotifyPathMessage();
}

TUltraScanFrame::~TUltraScanFrame() = default;

void TUltraScanFrame::SetNotifyMode(int mode)
{
    FNotifyMode = mode;
    BatchList.clear();
}

void TUltraScanFrame::Stop()
{
    FRunning.store(false);
    FInterrupted.store(true);
    FOutstanding->Wake();
}

void TUltraScanFrame::Hold()
{
    // Held first: a Scan that sets Running after this store sees the hold,
    // one that set it before has it cleared below.
    FHeld.store(true);
    Stop();
}

void TUltraScanFrame::Release()
{
    FHeld.store(false);
}

bool TUltraScanFrame::running()
{
    while (FPaused.load() && FRunning.load())
        QThread::msleep(10);
    return FRunning.load();
}

void TUltraScanFrame::pauseEntry()
{
    if (!ScanAccelerated)
        QThread::usleep(1000);
}

bool TUltraScanFrame::VolumeAccepted(const TUltraVolume &volume) const
{
    return Volumes.Accepted(volume, RemoteDiskScanned, RemovableDiskScanned, MinRemovableDiskSize);
}

void TUltraScanFrame::Scan()
{
    FRunning.store(true);
    FInterrupted.store(false);
    if (FHeld.load()) {
        // Stopped before it began: the resume point stays as it was.
        Stop();
        if (OnScanDone)
            OnScanDone(this);
        return;
    }
    FResumeRecorded = false;
    Volumes.Load();
    if (SkipLast && !QFileInfo(LastPath).isDir())
        SkipLast = false;
    walkOnce();
    if (SkipLast && !FInterrupted.load()) {
        // The resume folder lies outside what this pass walks (another
        // pass's, or the list changed): nothing was reported. The pass
        // starts over instead of waiting for a folder it never meets.
        SkipLast = false;
        walkOnce();
    }
    // Files found before a stop still go out.
    flushBatch();
    if (FInterrupted.load() && QFileInfo(LastPath).isDir())
        SkipLast = true;
    if (OnScanDone)
        OnScanDone(this);
}

void TUltraScanFrame::walkOnce()
{
    FWalkedRoots.clear();
    if (Options & usoPathList) {
        FDriveWalk = false;
        for (const QString &path : PathList) {
            // A folder of the list that lies in one walked before (the music
            // folder in the home folder), or the other way round, is walked
            // once: its files would be read again for nothing.
            const QString folder = walkFolderName(path);
            if (!walkedBefore(folder))
                WalkFolder(folder);
            FWalkedRoots.append(folder);
            if (!FRunning.load())
                break;
        }
        FWalkedRoots.clear();
    } else {
        FDriveWalk = true;
        walkDrives();
        FDriveWalk = false;
    }
}

bool TUltraScanFrame::walkedBefore(const QString &path) const
{
    for (const QString &root : FWalkedRoots)
        if (path.startsWith(root))
            return true;
    return false;
}

void TUltraScanFrame::walkDrives()
{
    const QList<TUltraVolume> volumes =
        Volumes.Walked(RemoteDiskScanned, RemovableDiskScanned, MinRemovableDiskSize);
    qsizetype first = 0;
    if (SkipLast)
        if (const TUltraVolume *resume = Volumes.VolumeOf(LastPath))
            for (qsizetype i = 0; i < volumes.size(); ++i)
                if (volumes[i].MountPoint == resume->MountPoint)
                    first = i;
    for (qsizetype i = first; i < volumes.size(); ++i) {
        WalkFolder(walkFolderName(volumes[i].MountPoint));
        if (!FRunning.load())
            break;
    }
}

bool TUltraScanFrame::excluded(const QString &path) const
{
    // A key is a folder: it and what lies below it, never a folder of the
    // same name elsewhere.
    for (const QString &key : ScanExcludePaths)
        if (!key.isEmpty() && walkFolderName(path).startsWith(walkFolderName(key)))
            return true;
    return !ScanExcludeRootPaths.isEmpty() && excludedRoot(path);
}

bool TUltraScanFrame::excludedRoot(const QString &path) const
{
    // The home folder is walked by the likely-folders pass: the drive walk
    // leaves it out. A walk of the home folder itself must not.
    if (FDriveWalk && !PersonalPath.isEmpty() && walkFolderName(path).startsWith(walkFolderName(PersonalPath)))
        return true;
    const TUltraVolume *volume = Volumes.VolumeOf(path);
    const QString root = volume ? walkFolderName(volume->MountPoint) : QStringLiteral("/");
    if (!path.startsWith(root))
        return false;
    const QString top = path.mid(root.size()).section(QLatin1Char('/'), 0, 0);
    for (const QString &key : ScanExcludeRootPaths)
        if (top.compare(key, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool TUltraScanFrame::enterMount(const QString &path) const
{
    const TUltraVolume *volume = Volumes.MountedAt(path);
    if (!volume)
        return true;
    return !FDriveWalk && VolumeAccepted(*volume);
}

void TUltraScanFrame::WalkFolder(const QString &folder)
{
    if (!running()) {
        FInterrupted.store(true);
        return;
    }
    CurrentFolder = folder;
    if (OnFolder)
        OnFolder(this, folder);
    // A folder of the path list or a drive can be the resume folder itself:
    // it is met here, not among the entries of a folder above it, and its
    // files are reported again.
    if (SkipLast && folder.contains(LastPath))
        SkipLast = false;

    // A folder entered while resuming lies before the resume folder or above
    // it: its files were reported before the stop, whatever follows them in
    // its listing.
    const bool resuming = SkipLast;
    QStringList subfolders;
    platform::FolderListing listing;
    // The listing's "." and ".." are entries too, for OnEntry.
    const int dots = listing.list(folder) ? 2 : 0;
    for (int i = 0; i < dots && OnEntry; ++i)
        OnEntry(this);
    QList<platform::FolderListing::Entry> &entries = listing.entries();
    std::sort(entries.begin(), entries.end(), listedBefore);
    for (platform::FolderListing::Entry &entry : entries) {
        if (OnEntry)
            OnEntry(this);
        if (!running()) {
            FInterrupted.store(true);
            break;
        }
        const QString &name = entry.name;
        const bool isFolder = listing.isFolder(entry);
        // Links to folders are never entered: no loops, no walking twice.
        if (isFolder && entry.link)
            continue;
        const QString path = isFolder ? folder + name + QLatin1Char('/') : folder + name;
        if (SkipLast) {
            if (!isFolder)
                continue;
            if (!path.contains(LastPath)) {
                pauseEntry();
                if (!excluded(path) && enterMount(path) && !walkedBefore(path))
                    WalkFolder(path);
                if (!running()) {
                    FInterrupted.store(true);
                    break;
                }
                continue;
            }
            SkipLast = false;
        }
        if (!running()) {
            FInterrupted.store(true);
            break;
        }
        if (isFolder) {
            pauseEntry();
            if (!excluded(path) && enterMount(path) && !walkedBefore(path))
                subfolders.append(name);
            continue;
        }
        if (resuming)
            continue;
        pauseEntry();
        if (OnFile)
            OnFile(this, path);
        // Only regular files are reported: nothing opens a FIFO or a device.
        if (!(Options & usoReportFiles) || !listing.isRegularFile(entry))
            continue;
        const QString ext = upperExt(name);
        if (ext.isEmpty() || !ScanExts.contains(ext + QLatin1Char(';'), Qt::CaseInsensitive))
            continue;
        const TUltraScanFileFacts facts{true, listing.size(entry)};
        Filters->FilterType = usftFile;
        Filters->SetParam(path, &facts);
        if (Filters->Matched() && Filters->NeedSkip())
            continue;
        CurrentFile = path;
        reportFile(path, facts.Size);
        pauseEntry();
    }
    flushBatch();
    if (FNotifyMode == 1 && !BatchList.isEmpty()) {
        if (OnBatch)
            OnBatch(this);
        BatchList.clear();
    }
    if (Options & usoRecurse)
        for (const QString &name : std::as_const(subfolders)) {
            if (!running()) {
                FInterrupted.store(true);
                break;
            }
            WalkFolder(folder + name + QLatin1Char('/'));
        }
    if (FInterrupted.load() && !FResumeRecorded) {
        LastPath = folder;
        FResumeRecorded = true;
    }
}

void TUltraScanFrame::reportFile(const QString &fileName, qint64 size)
{
    FPending.append(fileName);
    FPendingSizes.append(size);
    if (FNotifyMode == 1)
        BatchList.append(fileName);
    if (FPending.size() >= BatchSize)
        flushBatch();
}

void TUltraScanFrame::flushBatch()
{
    if (FPending.isEmpty())
        return;
    if (!NotifyWnd) {
        FPending.clear();
        FPendingSizes.clear();
        return;
    }
    // A receiver on this very thread takes its messages while the walk
    // waits; one on another thread tells the walk when it took one.
    const bool ownLoop = platform::MessageWindow::inCallingThread(NotifyWnd);
    while (FOutstanding->Count() >= MaxOutstandingBatches && FRunning.load()) {
        if (ownLoop)
            waitABit();
        else
            FOutstanding->WaitBelow(MaxOutstandingBatches, 100);
    }
    auto batch = std::make_shared<TUltraScanBatch>();
    batch->Files = std::exchange(FPending, {});
    batch->Sizes = std::exchange(FPendingSizes, {});
    batch->Outstanding = FOutstanding;
    FOutstanding->Taken();
    // Counted before the walk can end: whoever sees the end sees them too.
    batch->InFlight = FInFlight;
    *FInFlight += int(batch->Files.size());
    platform::Message message;
    message.id = NotifyFindFileMessage();
    message.wParam = 0;
    message.data = std::move(batch);
    platform::MessageWindow::post(NotifyWnd, std::move(message));
}
