#pragma once

#include "foundation/UltraObjects.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QThread;
class TUltraDownloadCaches;
class TUltraMultiDownloadItem;
class TUltraMultiDownloadMan;

namespace platform {
class MessageWindow;
}

enum TUltraDownloadCacheState { dcsReady, dcsCacheDoing, dcsCacheDone, dcsCacheBreak, dcsCacheFailed };

// One song downloaded head first into a temporary file of the caches folder,
// played while the rest arrives. The download runs on the GUI thread; the
// player reads through ReadData, QueryLength, Seek and the length from its
// decoder thread. A read for bytes not there yet waits on a condition
// variable (never running an event loop, never holding the download's lock)
// until they arrive, the cache stops or is freed, or 60 s pass; a read on
// the GUI thread never waits.
class TUltraDownloadCacheItem : public TUltraItemObject
{
    ULTRA_CLASS(TUltraDownloadCacheItem)

public:
    using TNotifyEvent = std::function<void(TUltraDownloadCacheItem *sender)>;

    explicit TUltraDownloadCacheItem(TUltraComponent *owner = nullptr);
    ~TUltraDownloadCacheItem() override;

    TUltraDownloadCaches *Caches = nullptr;
    // The job, made in the caches' manager when first asked for (GUI thread).
    TUltraMultiDownloadItem *DownloadItem();
    bool HasJob() const;

    void AddUrl(const QString &url) { FUrls.append(url); }
    void ClearUrls() { FUrls.clear(); }
    const QStringList &Urls() const { return FUrls; }

    qint32 FileSize = 0;
    qint32 BufferSize = 307200;
    qint32 BufferingReadedLength = 0;
    qint32 DownloadBytes = 0;
    QString TargetFileName;
    qint32 AutoRetries = 1;
    bool Playing = false;

    qint32 Position() const { return FPosition.load(); }
    bool CacheDoing() const { return FCacheDoing.load(); }
    bool Waiting() const { return FWaiting.load(); }
    qint32 NeedQueryLength() const { return FNeedQueryLength.load(); }
    TUltraDownloadCacheState CacheState() const { return FCacheState.load(); }
    // Bytes from the head of the file without a hole that the links agree
    // on: what may be played.
    qint32 CachedSize() const;

    QString DownloadedTargetFileName() const;
    void SetDownloadedTargetFileName(const QString &value);

    void StartCache(const QString &targetName);
    void StopCache();
    void DeleteCacheFiles();

    // The player's side; any thread. A read waits up to ReadTimeoutMs for
    // bytes the download has not brought yet; 0 only at the song's end or
    // once the download is stopped or gone, -1 when the bytes could not be
    // read or did not come in time while the download runs.
    qint32 ReadData(char *buffer, qint32 count);
    qint32 QueryLength(qint32 count);
    bool Seek(qint32 position);
    // The song's length in bytes as far as it is known.
    qint32 Length() const;
    // Longest wait of a read or a length request.
    int ReadTimeoutMs = 60000;

    // Keeps reads out while the owner renames or moves the finished file.
    // A read that waits for bytes does not hold it. Calls of this item from
    // the locking thread stay allowed.
    void Lock() { FUseLock.lock(); }
    void Unlock() { FUseLock.unlock(); }

    TNotifyEvent OnDownloadDone;
    TNotifyEvent OnDownloadFailed;
    TNotifyEvent OnCacheStateChanged;
    TNotifyEvent OnAfterStartDownload;
    TNotifyEvent OnBuffering;
    TNotifyEvent OnDownloading;
    TNotifyEvent OnCachePause;
    TNotifyEvent OnCacheResume;

    // From the caches' manager (GUI thread).
    void Progress();
    void DownloadDone();
    void DownloadFailed();
    // The caches are about to free the job and its manager.
    void ForgetJob();

private:
    void BeginCache();
    // Any thread; the events follow on the owner's thread.
    void SetCacheState(TUltraDownloadCacheState state);
    void FireStateChanged();
    bool OnOwnThread() const;
    void Wake();
    // Waits (off the GUI thread) until `needed` bytes are cached, the cache
    // stops or the job goes, or the time is up. Takes and returns locked.
    bool WaitFor(std::unique_lock<std::mutex> &lock, qint64 needed);
    qint32 CachedSizeLocked() const;
    // Reads count bytes at the read position from the finished file or the
    // job; what was read, -1 when nothing could be. Under FLock.
    qint64 ReadCachedLocked(char *buffer, qint64 count) const;
    void PostNotice(int which);
    void Fire(const TNotifyEvent &event);

    QStringList FUrls;
    TUltraMultiDownloadItem *FJob = nullptr; // guarded by FLock for readers
    std::atomic<qint32> FPosition{0};
    std::atomic<bool> FCacheDoing{false};
    std::atomic<bool> FWaiting{false};
    std::atomic<qint32> FNeedQueryLength{0};
    std::atomic<TUltraDownloadCacheState> FCacheState{dcsReady};
    bool FStopping = false;
    quint64 FGeneration = 0; // a new song or a stop ends every wait
    QString FDownloadedTargetFileName;
    QThread *FThread;
    mutable std::mutex FLock;
    // Taken before FLock, by a read and by Lock.
    std::mutex FUseLock;
    std::condition_variable FArrived;
    std::unique_ptr<platform::MessageWindow> FNotices;
};

// The play-while-downloading cache: one cache item and a download manager of
// its own.
class TUltraDownloadCaches : public TUltraItemObject
{
    ULTRA_CLASS(TUltraDownloadCaches)

public:
    using TNotifyEvent = std::function<void(TUltraComponent *sender)>;

    explicit TUltraDownloadCaches(TUltraComponent *owner = nullptr);
    ~TUltraDownloadCaches() override;

    TUltraDownloadCacheItem &DefaultItem() const { return *FDefaultItem; }
    TUltraMultiDownloadMan &Man();
    bool HasMan() const { return FMan != nullptr; }
    // Stops every job and frees the manager with them.
    void FreeMan();

    QString TargetFolder;
    bool CacheDoneMoveToDownloaded = true;
    bool PowerThreadUsed = true;
    int PowerThreadCount() const { return FPowerThreadCount; }
    void SetPowerThreadCount(int value);
    qint32 CacheDownloadPartSize = 307200;
    QString CachesFolder() const { return FCachesFolder; }
    void SetCachesFolder(const QString &value);

    void ClearCaches();
    void StopCache();
    QString MakeTempFileName() const;

    TNotifyEvent OnCacheStateChanged;
    TNotifyEvent OnNotifyDownloadSpeed;

private:
    std::unique_ptr<TUltraDownloadCacheItem> FDefaultItem;
    std::unique_ptr<TUltraMultiDownloadMan> FMan;
    int FPowerThreadCount = 2;
    QString FCachesFolder;
};
