/*
 * Lets a player read a file while it is still downloading. On the owner's thread StartCache leads
 * to BeginCache, which starts the job, and the manager's callbacks come back as Progress,
 * DownloadDone and DownloadFailed. Another thread may sit in ReadData or QueryLength, asleep on
 * FArrived until a written block, a stop or a new generation wakes it. FLock guards the job
 * pointer, the generation and the finished file's name, while FUseLock, taken before FLock, keeps
 * a read apart from a rename or move. Events raised off the owner's thread are posted through
 * FNotices.
 */
#include "web/DownloadCaches.h"

#include "foundation/UltraDirectory.h"
#include "foundation/UltraGlobalRes.h"
#include "platform/CaughtException.h"
#include "platform/MessageWindow.h"
#include "platform/RandomAccessFile.h"
#include "web/MultiDownloadItem.h"
#include "web/MultiDownloadMan.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QThread>

#include <spdlog/spdlog.h>

#include <chrono>
#include <cmath>

namespace {

enum CacheNotice { noticePause, noticeResume, noticeStateChanged };

// The ids are registered on the first call, which either thread may make, since C++ initializes
// local statics under a guard. A value other than pause or resume gives the state message.
platform::MessageId noticeMessage(int which)
{
    static const platform::MessageId pause = platform::registerMessage(u"SECache_ReadPause");
    static const platform::MessageId resume = platform::registerMessage(u"SECache_ReadResume");
    static const platform::MessageId state = platform::registerMessage(u"SECache_StateChanged");
    return which == noticePause ? pause : which == noticeResume ? resume : state;
}

} // namespace

// ---------------------------------------------------------------- item

TUltraDownloadCacheItem::TUltraDownloadCacheItem(TUltraComponent *owner)
    : TUltraItemObject(owner)
    , FThread(QThread::currentThread())
    , FNotices(std::make_unique<platform::MessageWindow>())
{
    Caches = dynamic_cast<TUltraDownloadCaches *>(owner);
    // Pause and resume of a read on the decoder thread reach the owner here.
    FNotices->setHandler(noticeMessage(noticePause), [this](const platform::Message &) {
        Fire(OnCachePause);
        return qintptr(0);
    });
    FNotices->setHandler(noticeMessage(noticeResume), [this](const platform::Message &) {
        Fire(OnCacheResume);
        return qintptr(0);
    });
    FNotices->setHandler(noticeMessage(noticeStateChanged), [this](const platform::Message &) {
        FireStateChanged();
        return qintptr(0);
    });
}

TUltraDownloadCacheItem::~TUltraDownloadCacheItem()
{
    // Clears the job's callback, which captures this item, and releases readers still waiting. The
    // job itself belongs to the manager and is not freed here.
    ForgetJob();
}

void TUltraDownloadCacheItem::Fire(const TNotifyEvent &event)
{
    if (event)
        event(this);
}

bool TUltraDownloadCacheItem::OnOwnThread() const
{
    return QThread::currentThread() == FThread;
}

// On the owner's thread the event runs before this returns, so a handler may call back into the
// item: callers must not hold FLock. From another thread the call just queues a message.
void TUltraDownloadCacheItem::PostNotice(int which)
{
    if (OnOwnThread()) {
        if (which == noticeStateChanged)
            FireStateChanged();
        else
            Fire(which == noticePause ? OnCachePause : OnCacheResume);
        return;
    }
    platform::Message message;
    message.id = noticeMessage(which);
    FNotices->post(std::move(message));
}

TUltraMultiDownloadItem *TUltraDownloadCacheItem::DownloadItem()
{
    std::lock_guard lock(FLock);
    if (!FJob && Caches) {
        FJob = Caches->Man().AddItem();
        // Wake takes FLock, which is not recursive, so this callback must not run inside a job
        // call made while FLock is held.
        FJob->OnBlockWritten = [this](TUltraMultiDownloadItem *) { Wake(); };
    }
    return FJob;
}

bool TUltraDownloadCacheItem::HasJob() const
{
    std::lock_guard lock(FLock);
    return FJob != nullptr;
}

// With the job null and the generation raised, the test in WaitFor comes true for each sleeping
// reader. This must run before the manager is freed, because readers use FJob under FLock.
void TUltraDownloadCacheItem::ForgetJob()
{
    {
        std::lock_guard lock(FLock);
        if (FJob)
            FJob->OnBlockWritten = nullptr;
        FJob = nullptr;
        ++FGeneration;
    }
    FArrived.notify_all();
}

// FCacheDoing changes without FLock. Passing through the lock means a reader is either still
// before its test or already asleep, so the notify cannot fall between the two and be lost.
void TUltraDownloadCacheItem::Wake()
{
    // Taking the lock orders the wake after a reader's check.
    { std::lock_guard lock(FLock); }
    FArrived.notify_all();
}

qint32 TUltraDownloadCacheItem::CachedSizeLocked() const
{
    // Only bytes the links agree on are played.
    return FJob ? FJob->TrustedSize() : 0;
}

qint32 TUltraDownloadCacheItem::CachedSize() const
{
    std::lock_guard lock(FLock);
    return CachedSizeLocked();
}

QString TUltraDownloadCacheItem::DownloadedTargetFileName() const
{
    std::lock_guard lock(FLock);
    return FDownloadedTargetFileName;
}

void TUltraDownloadCacheItem::SetDownloadedTargetFileName(const QString &value)
{
    std::lock_guard lock(FLock);
    FDownloadedTargetFileName = value;
}

// Setting the current state again raises no event, and the atomic exchange lets just one of two
// threads setting the same state announce it.
void TUltraDownloadCacheItem::SetCacheState(TUltraDownloadCacheState state)
{
    // From the decoder's thread the owner hears of it on its own.
    if (FCacheState.exchange(state) != state)
        PostNotice(noticeStateChanged);
}

void TUltraDownloadCacheItem::FireStateChanged()
{
    Fire(OnCacheStateChanged);
    if (Caches && Caches->OnCacheStateChanged)
        Caches->OnCacheStateChanged(this);
}

void TUltraDownloadCacheItem::StartCache(const QString &targetName)
{
    // While this names an existing file, ReadCachedLocked reads from it and not from the job, so a
    // name left over would serve the last song's bytes.
    SetDownloadedTargetFileName(QString());
    AutoRetries = 1;
    if (HasJob() && Caches)
        Caches->FreeMan(); // the job goes with it; its files stay
    BufferingReadedLength = 0;
    DownloadBytes = 0;
    FNeedQueryLength = 0;
    TargetFileName = targetName;
    {
        // Another song: every wait for the last one ends.
        std::lock_guard lock(FLock);
        ++FGeneration;
    }
    BeginCache();
}

// Serves both a first start and the retry from DownloadFailed. The first run stores its temporary
// name in TargetFileName, so a retry takes the short branch and leaves the job's URLs and the read
// position alone.
void TUltraDownloadCacheItem::BeginCache()
{
    TUltraMultiDownloadItem *job = DownloadItem();
    if (!job)
        return;
    if (job->IsDownloading())
        job->StopDownload();
    Playing = false;
    if (!TargetFileName.isEmpty()) {
        job->SetTargetPath(TargetFileName);
    } else {
        job->ClearUrls();
        job->PartSize = Caches->CacheDownloadPartSize;
        // At most five URLs are used, and the first two may be added several times. With a count
        // of 2 and three URLs the job gets 2 + 2 + 1 = 5 links; a count of zero or less still
        // gives one link per URL.
        for (int i = 0; i < FUrls.size() && i < 5; ++i) {
            const int copies = i < 2 && AutoRetries > 0 && Caches->PowerThreadUsed ? Caches->PowerThreadCount() : 1;
            for (int c = 0; c < std::max(copies, 1); ++c)
                job->AddUrl(FUrls[i]);
        }
        FPosition = 0;
        QDir().mkpath(Caches->TargetFolder);
        const QString name = Caches->MakeTempFileName();
        job->SetTargetPath(name);
        job->TargetFileSize = FileSize;
        TargetFileName = name;
    }
    job->FixedPartMode = CachedSize() < BufferSize;
    // A retry of the same song: a read that waits goes on waiting.
    job->StartDownload();
    // ReadData and QueryLength return 0 while this is false, and a reader's wait ends once it
    // turns false.
    FCacheDoing = true;
    SetCacheState(dcsCacheDoing);
}

// The flag drops before the final Wake, so that woken readers find the cache stopped. FStopping
// keeps a handler that calls in again during the stop from running the body twice.
void TUltraDownloadCacheItem::StopCache()
{
    FCacheDoing = false;
    if (!FStopping) {
        FStopping = true;
        FNeedQueryLength = 0;
        FWaiting = false;
        TUltraMultiDownloadItem *job = nullptr;
        {
            // The pointer is copied and the lock let go before StopDownload, because a block
            // callback that ends in Wake needs the same lock.
            std::lock_guard lock(FLock);
            job = FJob;
        }
        if (job) {
            if (job->IsDownloading())
                job->StopDownload();
            SetCacheState(dcsReady);
        }
        FStopping = false;
    }
    Wake();
}

void TUltraDownloadCacheItem::DeleteCacheFiles()
{
    TUltraMultiDownloadItem *job = DownloadItem();
    if (!job)
        return;
    // Going through StopCache wakes the readers and returns the state to ready before the files
    // are deleted.
    if (job->IsDownloading())
        StopCache();
    job->DeleteDownloadFiles(false);
}

// Reports one of three phases. With BufferSize at 307200, 300000 cached bytes raise OnBuffering
// and 310000 start playback; after that, progress counts toward a waiting reader's need if there
// is one, and otherwise goes out as OnDownloading.
void TUltraDownloadCacheItem::Progress()
{
    const qint32 cached = CachedSize();
    if (!Playing) {
        if (cached < BufferSize) {
            BufferingReadedLength = cached;
            FNeedQueryLength = BufferSize;
            Fire(OnBuffering);
        } else {
            // The handler runs before Playing is set, so code in it still sees the item as
            // buffering.
            Fire(OnAfterStartDownload);
            Playing = true;
            SetCacheState(dcsCacheDone);
        }
    } else if (FWaiting) {
        BufferingReadedLength = cached;
        Fire(OnBuffering);
        if (cached >= FNeedQueryLength) {
            FWaiting = false;
            FNeedQueryLength = 0;
        }
    } else {
        TUltraMultiDownloadItem *job = DownloadItem();
        DownloadBytes = job ? job->DownloadedSize : 0;
        Fire(OnDownloading);
    }
}

void TUltraDownloadCacheItem::DownloadDone()
{
    if (Playing && FWaiting) {
        BufferingReadedLength = FileSize;
        Fire(OnBuffering);
        FWaiting = false;
        FNeedQueryLength = 0;
    }
    Wake();
    Fire(OnCachePause);
    // An exception from the handler is logged and held here, since otherwise OnCacheResume would
    // not follow the pause fired above.
    try {
        Fire(OnDownloadDone);
    } catch (...) {
        platform::logCaughtException("a cache's download-done event");
    }
    Fire(OnCacheResume);
    Fire(OnCacheStateChanged);
    if (Caches && Caches->OnCacheStateChanged)
        Caches->OnCacheStateChanged(this);
}

void TUltraDownloadCacheItem::DownloadFailed()
{
    // The job runs again: the notice belongs to an attempt already retried.
    if (HasJob() && DownloadItem()->IsDownloading())
        return;
    // With AutoRetries at 1, the first failure lowers it to 0 and starts again without telling the
    // owner; the second one reaches OnDownloadFailed.
    if (AutoRetries > 0) {
        --AutoRetries;
        BeginCache();
        return;
    }
    FCacheDoing = false;
    FWaiting = false;
    FNeedQueryLength = 0;
    Wake();
    Fire(OnDownloadFailed);
}

// False means the time ran out. True does not promise the bytes, as a stop, a new song or a lost
// job also ends the wait, so callers must test FJob and the sizes again.
bool TUltraDownloadCacheItem::WaitFor(std::unique_lock<std::mutex> &lock, qint64 needed)
{
    const quint64 generation = FGeneration;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ReadTimeoutMs);
    return FArrived.wait_until(lock, deadline, [&] {
        if (FGeneration != generation || !FJob || !FCacheDoing)
            return true;
        // Near the end a block asks for more than the song has.
        const qint64 size = FJob->TargetFileSize;
        // With a size of 1000, a read of 200 at position 900 needs 1100; the wait ends at 1000
        // cached bytes, not at the timeout.
        const qint64 cached = CachedSizeLocked();
        return cached >= needed || (size > 0 && cached >= size) || FJob->DownloadState() == mldsDownloadDone;
    });
}

// Each round waits if bytes are lacking, takes FUseLock and then FLock, tests everything again and
// reads what is there. The result may be smaller than count.
qint32 TUltraDownloadCacheItem::ReadData(char *buffer, qint32 count)
{
    if (!buffer || count <= 0 || IsExiting())
        return 0;
    std::unique_lock lock(FLock);
    if (!FJob)
        return 0;
    const quint64 generation = FGeneration;
    // The sum is taken in 64 bits, so a position near the 32-bit limit does not overflow.
    const qint64 needed = qint64(FPosition) + count;
    // WaitFor counts its own time on each call; this limit covers the rounds together, so repeated
    // short waits cannot go on without end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ReadTimeoutMs);
    std::unique_lock use(FUseLock, std::defer_lock);
    for (;;) {
        bool arrived = true;
        if (CachedSizeLocked() < needed && FCacheDoing && !OnOwnThread()) {
            FWaiting = true;
            FNeedQueryLength = qint32(std::min<qint64>(needed, INT32_MAX));
            lock.unlock();
            PostNotice(noticePause);
            lock.lock();
            arrived = WaitFor(lock, needed); // returns as soon as the bytes are there
            FWaiting = false;
            lock.unlock();
            PostNotice(noticeResume);
            lock.lock();
        }
        // The bytes are read where the owner's rename or move cannot meet them.
        // Only the owner's thread locks: there a held lock is its own.
        lock.unlock();
        // FLock must be free here, as FUseLock comes first in the lock order: a thread holding
        // FUseLock through Lock may be calling a method that needs FLock.
        if (OnOwnThread()) {
            if (!use.try_lock())
                return 0;
        } else {
            use.lock();
        }
        lock.lock();
        // Both locks were open for a moment, so the song may have changed. The generation keeps a
        // read begun on one song from returning bytes of the next.
        if (!FJob || !FCacheDoing || FGeneration != generation)
            return 0;
        // At position 900 with a count of 200, 1000 cached bytes give 100; 800 cached bytes give
        // -100, raised to 0.
        const qint64 n = std::max<qint64>(0, std::min<qint64>(count, qint64(CachedSizeLocked()) - FPosition));
        if (n > 0) {
            const qint64 got = ReadCachedLocked(buffer, n);
            if (got > 0) {
                FPosition += qint32(got);
                return qint32(got);
            }
        }
        // Bytes counted a moment ago may be under a check again (another
        // link began to write), or gone with the data file while the job
        // begins again: the reader waits for them rather than end the song.
        // Only the song's end, or a download that ended, is an end; bytes
        // that cannot be read or do not come in time are a fault.
        const bool atEnd = FJob->TargetFileSize > 0 && FPosition >= FJob->TargetFileSize;
        if (atEnd)
            return 0;
        // With n above 0 the bytes were counted but could not be read, which is a fault; with n at
        // 0 there is nothing more to come.
        if (OnOwnThread() || !FJob->MayBringMore())
            return n > 0 ? -1 : 0;
        if (!arrived || std::chrono::steady_clock::now() >= deadline)
            return -1;
        // Let go before the next wait, so that the owner's Lock does not have to sit out a slow
        // download.
        use.unlock();
        if (n > 0) {
            // Counted but not readable: a look again soon, or when a block
            // arrives.
            FArrived.wait_for(lock, std::chrono::milliseconds(50),
                              [&] { return FGeneration != generation || !FJob || !FCacheDoing; });
        }
    }
}

// A finished file that exists takes precedence over the job. It is opened for each read, so no
// handle stays open between reads while the owner renames or moves it.
qint64 TUltraDownloadCacheItem::ReadCachedLocked(char *buffer, qint64 count) const
{
    if (!FDownloadedTargetFileName.isEmpty() && QFileInfo::exists(FDownloadedTargetFileName)) {
        platform::RandomAccessFile file;
        return file.open(FDownloadedTargetFileName, platform::RandomAccessFile::ReadOnly)
                   ? file.readAt(FPosition, buffer, count)
                   : -1;
    }
    return FJob->ReadAt(buffer, FPosition, qint32(count));
}

// Tells how many of the next count bytes can be read, waiting for them off the owner's thread. At
// position 1000 with a count of 500 and 1200 bytes cached, the answer after a timeout is 200.
qint32 TUltraDownloadCacheItem::QueryLength(qint32 count)
{
    if (count <= 0 || IsExiting() || FWaiting)
        return 0;
    std::unique_lock lock(FLock);
    if (!FJob)
        return 0;
    const qint64 needed = qint64(FPosition) + count;
    if (CachedSizeLocked() < needed && FJob->IsDownloading() && !OnOwnThread()) {
        FWaiting = true;
        FNeedQueryLength = qint32(std::min<qint64>(needed, INT32_MAX));
        lock.unlock();
        SetCacheState(dcsCacheDoing);
        lock.lock();
        WaitFor(lock, needed);
        FWaiting = false;
        lock.unlock();
        SetCacheState(dcsCacheDone);
        lock.lock();
    }
    if (!FCacheDoing)
        return 0;
    return qint32(std::max<qint64>(0, std::min<qint64>(count, qint64(CachedSizeLocked()) - FPosition)));
}

// A position equal to the cached size is allowed, so the next read waits there; one beyond it is
// refused and the old position stays.
bool TUltraDownloadCacheItem::Seek(qint32 position)
{
    std::lock_guard lock(FLock);
    if (!FJob || position < 0 || CachedSizeLocked() < position)
        return false;
    FPosition = position;
    return true;
}

qint32 TUltraDownloadCacheItem::Length() const
{
    std::lock_guard lock(FLock);
    if (FJob && FJob->TargetFileSize > 0)
        return FJob->TargetFileSize;
    return FileSize;
}

// ---------------------------------------------------------------- caches

TUltraDownloadCaches::TUltraDownloadCaches(TUltraComponent *owner)
    : TUltraItemObject(owner), FDefaultItem(std::make_unique<TUltraDownloadCacheItem>(this))
{
    FDefaultItem->Caches = this;
}

TUltraDownloadCaches::~TUltraDownloadCaches()
{
    // Runs while the item still exists, because FreeMan calls its ForgetJob.
    FreeMan();
    FDefaultItem.reset();
}

TUltraMultiDownloadMan &TUltraDownloadCaches::Man()
{
    if (FMan)
        return *FMan;
    FMan = std::make_unique<TUltraMultiDownloadMan>();
    // HasJob is asked first, because DownloadItem would create a job when there is none.
    auto isDefaultJob = [this](TUltraMultiDownloadItem *job) {
        return FDefaultItem && FDefaultItem->HasJob() && FDefaultItem->DownloadItem() == job;
    };
    FMan->OnItemDownloadComplete = [this, isDefaultJob](TUltraMultiDownloadMan *, TUltraMultiDownloadItem *job) {
        if (isDefaultJob(job))
            FDefaultItem->DownloadDone();
    };
    FMan->OnItemDownloadFailed = [this, isDefaultJob](TUltraMultiDownloadMan *, TUltraMultiDownloadItem *job) {
        if (isDefaultJob(job))
            FDefaultItem->DownloadFailed();
    };
    FMan->OnItemDownloadProgress = [this, isDefaultJob](TUltraMultiDownloadMan *, TUltraMultiDownloadItem *job, qint32) {
        if (isDefaultJob(job))
            FDefaultItem->Progress();
    };
    FMan->OnItemDownloadNotifySpeed = [this](TUltraMultiDownloadMan *, TUltraMultiDownloadItem *) {
        if (OnNotifyDownloadSpeed)
            OnNotifyDownloadSpeed(this);
    };
    return *FMan;
}

// The order matters: the jobs stop, the item gives up its pointer and releases its readers, and
// then the manager goes with the job.
void TUltraDownloadCaches::FreeMan()
{
    if (!FMan)
        return;
    FMan->StopAll();
    if (FDefaultItem)
        FDefaultItem->ForgetJob();
    FMan.reset();
}

void TUltraDownloadCaches::SetPowerThreadCount(int value)
{
    FPowerThreadCount = value;
    // Splits 307200 bytes among the links: 2 gives 153600 and 7 gives 43886 after rounding. A
    // value of zero or less leaves the part size as it was.
    if (value > 0)
        CacheDownloadPartSize = int(std::lround(307200.0 / value));
}

// TargetFolder is overwritten too, so a different target has to be set after this call.
void TUltraDownloadCaches::SetCachesFolder(const QString &value)
{
    FCachesFolder = value;
    TargetFolder = value;
    if (!value.isEmpty())
        QDir().mkpath(value);
}

void TUltraDownloadCaches::ClearCaches()
{
    if (FCachesFolder.isEmpty() || !QFileInfo(FCachesFolder).isDir())
        return;
    spdlog::info("Download Caches - Clear Caches: {}", FCachesFolder.toStdString());
    TUltraDirectory::DeleteFolder(FCachesFolder);
}

void TUltraDownloadCaches::StopCache()
{
    if (FDefaultItem->CacheDoing())
        FDefaultItem->StopCache();
    if (FMan)
        FMan->StopSpeedTimer();
}

// Creating the file finds a name not in use; it is then removed, as just the name is wanted. If it
// cannot be created, the name is built from the clock in milliseconds.
QString TUltraDownloadCaches::MakeTempFileName() const
{
    // Cache files end in ".tmp": the play core picks its kernel by it.
    QTemporaryFile file(QDir(TargetFolder).filePath(QStringLiteral("XXXXXXXX.tmp")));
    if (!file.open())
        return QDir(TargetFolder).filePath(QStringLiteral("cache%1.tmp").arg(QDateTime::currentMSecsSinceEpoch()));
    const QString name = file.fileName();
    file.close();
    file.remove();
    return name;
}

ULTRA_REGISTER_CLASS(TUltraDownloadCacheItem)
ULTRA_REGISTER_CLASS(TUltraDownloadCaches)
