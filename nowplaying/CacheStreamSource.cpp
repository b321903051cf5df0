/*
 * Passes length, read and seek calls on to the bound download item and answers 0 or false when
 * none is bound. FLock guards only the pointer: calls on the item run outside it, so the item must
 * outlive them.
 */
#include "nowplaying/CacheStreamSource.h"

#include "web/DownloadCaches.h"

#include <algorithm>

void TMdrCacheStreamSource::Bind(TUltraDownloadCacheItem *item)
{
    {
        std::lock_guard lock(FLock);
        FItem = item;
    }
    if (item)
        item->Seek(0);
}

void TMdrCacheStreamSource::Unbind(const TUltraDownloadCacheItem *item)
{
    std::lock_guard lock(FLock);
    // A later Bind may have put another item here, which must stay bound.
    if (FItem == item)
        FItem = nullptr;
}

TUltraDownloadCacheItem *TMdrCacheStreamSource::Bound() const
{
    std::lock_guard lock(FLock);
    return FItem;
}

int64_t TMdrCacheStreamSource::Length() const
{
    TUltraDownloadCacheItem *item = Bound();
    return item ? item->Length() : 0;
}

int64_t TMdrCacheStreamSource::Read(uint8_t *buffer, int64_t count) const
{
    TUltraDownloadCacheItem *item = Bound();
    if (!item)
        return 0;
    return item->ReadData(reinterpret_cast<char *>(buffer), qint32(std::min<int64_t>(count, INT32_MAX)));
}

bool TMdrCacheStreamSource::Seek(int64_t position) const
{
    TUltraDownloadCacheItem *item = Bound();
    return item && position <= INT32_MAX && item->Seek(qint32(position));
}
