#pragma once

#include <QStringList>
#include <QtGlobal>

#include <memory>
#include <vector>

class TUltraDownloadCacheItem;
class TUltraDownloadCaches;
class TUltraMultiDownloadMan;
class TUltraSpeedUpReloader;

// The download slots of the now-playing engine. The pool holds the slots;
// each slot caches one online entry at a time into the caches folder, with a
// download manager, a play-while-downloading cache and a stall watchdog of
// its own. Everything on the GUI thread.
class TMultiDownManList
{
public:
    TMultiDownManList();
    ~TMultiDownManList();
    TMultiDownManList(const TMultiDownManList &) = delete;
    TMultiDownManList &operator=(const TMultiDownManList &) = delete;

    // ---- a slot
    // The slot serves a cache download.
    bool DownActive = false;
    TUltraDownloadCaches *DownloadCaches() const { return FCaches.get(); }
    TUltraDownloadCacheItem *CacheItem() const;
    TUltraMultiDownloadMan *DownMan() const;
    TUltraSpeedUpReloader *DownSpeedUp() const { return FSpeedUp.get(); }
    quint32 DownSpeedUpLimitMiniSize = 30720;
    int DownSpeedUpCheckInterval = 30000;
    // The entry the watchdog guards (its Uid; 0 for none).
    quint64 GuardedEntry = 0;
    // Stops the watchdog and the caching; the slot is free again.
    void Release();

    // ---- the pool
    int MultiDownManCount = 3;
    // Releases and frees every slot, then makes MultiDownManCount new ones.
    void Rebuild();
    int Count() const { return int(FSlots.size()); }
    TMultiDownManList *GetSlot(int index) const;
    int IndexOfFreeSlot() const;
    bool AnyActive() const;
    // The slot whose cache item that is; nullptr for nullptr or none.
    TMultiDownManList *FindSlot(const TUltraDownloadCacheItem *item) const;
    TUltraMultiDownloadMan *FindDownMan(const TUltraDownloadCacheItem *item) const;
    void StopAll();
    void StopCaches();
    // Empties every slot's caches folder but for the files named in kept.
    void ClearCaches(const QStringList &kept = {});

private:
    explicit TMultiDownManList(bool slot);

    std::unique_ptr<TUltraDownloadCaches> FCaches;
    std::unique_ptr<TUltraSpeedUpReloader> FSpeedUp;
    std::vector<std::unique_ptr<TMultiDownManList>> FSlots;
};
