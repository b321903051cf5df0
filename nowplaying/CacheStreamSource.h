#pragma once

#include <cstdint>
#include <mutex>

class TUltraDownloadCacheItem;

// The cache download that the play core's owner-fed stream reads. Bound on
// the GUI thread when the stream is made and let go when the slot is
// released; read from the decoder's thread. A cache item belongs to its
// download slot and lives as long as the slot.
class TMdrCacheStreamSource
{
public:
    // Binds the item and reads it from its start again; nullptr unbinds.
    void Bind(TUltraDownloadCacheItem *item);
    // Unbinds when that item is bound.
    void Unbind(const TUltraDownloadCacheItem *item);
    TUltraDownloadCacheItem *Bound() const;

    int64_t Length() const;
    int64_t Read(uint8_t *buffer, int64_t count) const;
    bool Seek(int64_t position) const;

private:
    mutable std::mutex FLock;
    TUltraDownloadCacheItem *FItem = nullptr;
};
