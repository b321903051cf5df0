/*
 * Lets one class play two roles: the pool, made by the public constructor, owns the slots and has
 * no cache or watchdog, while a slot, made by the private constructor, owns both. A caller takes a
 * free slot by its index and later finds it again through its cache item; DownActive alone tells
 * whether a slot is taken.
 */
#include "nowplaying/MultiDownManList.h"

#include "foundation/UltraDirectory.h"
#include "platform/Paths.h"
#include "web/DownloadCaches.h"
#include "web/MultiDownloadMan.h"
#include "web/SpeedUpReloader.h"

#include <spdlog/spdlog.h>

#include <algorithm>

TMultiDownManList::TMultiDownManList() = default;

TMultiDownManList::TMultiDownManList(bool)
    : FCaches(std::make_unique<TUltraDownloadCaches>()), FSpeedUp(std::make_unique<TUltraSpeedUpReloader>())
{
}

TMultiDownManList::~TMultiDownManList()
{
    // Each step on its own: one that fails does not keep the next from running.
    FSlots.clear();
    try {
        // An exception leaving a destructor would end the program, so it is swallowed here.
        if (FSpeedUp)
            FSpeedUp->Stop();
    } catch (...) {
    }
    try {
        FCaches.reset();
    } catch (...) {
        spdlog::warn("A download slot's cache could not be freed");
    }
}

TUltraDownloadCacheItem *TMultiDownManList::CacheItem() const
{
    return FCaches ? &FCaches->DefaultItem() : nullptr;
}

TUltraMultiDownloadMan *TMultiDownManList::DownMan() const
{
    return FCaches ? &FCaches->Man() : nullptr;
}

void TMultiDownManList::Release()
{
    // The watchdog is stopped before the caching it guards, and DownActive is cleared last.
    GuardedEntry = 0;
    if (FSpeedUp)
        FSpeedUp->Stop();
    if (FCaches)
        FCaches->DefaultItem().StopCache();
    DownActive = false;
}

// Pointers from GetSlot, FindSlot or CacheItem are invalid afterwards. A changed MultiDownManCount
// takes effect only here.
void TMultiDownManList::Rebuild()
{
    StopAll();
    FSlots.clear();
    for (int i = 0; i < MultiDownManCount; ++i)
        FSlots.push_back(std::unique_ptr<TMultiDownManList>(new TMultiDownManList(true)));
}

TMultiDownManList *TMultiDownManList::GetSlot(int index) const
{
    return index >= 0 && index < Count() ? FSlots[size_t(index)].get() : nullptr;
}

// Answers the lowest free index without reserving it; the caller must set DownActive. -1 means
// that all are taken or there are none.
int TMultiDownManList::IndexOfFreeSlot() const
{
    for (int i = 0; i < Count(); ++i)
        if (!FSlots[size_t(i)]->DownActive)
            return i;
    return -1;
}

bool TMultiDownManList::AnyActive() const
{
    for (const auto &slot : FSlots)
        if (slot->DownActive)
            return true;
    return false;
}

TMultiDownManList *TMultiDownManList::FindSlot(const TUltraDownloadCacheItem *item) const
{
    if (!item)
        return nullptr;
    for (const auto &slot : FSlots)
        if (slot->CacheItem() == item)
            return slot.get();
    return nullptr;
}

TUltraMultiDownloadMan *TMultiDownManList::FindDownMan(const TUltraDownloadCacheItem *item) const
{
    TMultiDownManList *slot = FindSlot(item);
    return slot ? slot->DownMan() : nullptr;
}

void TMultiDownManList::StopAll()
{
    for (const auto &slot : FSlots)
        slot->Release();
}

// Unlike StopAll, this leaves DownActive, the guarded entry and the watchdog as they are.
void TMultiDownManList::StopCaches()
{
    for (const auto &slot : FSlots)
        slot->FCaches->StopCache();
}

void TMultiDownManList::ClearCaches(const QStringList &kept)
{
    for (const auto &slot : FSlots) {
        if (kept.isEmpty()) {
            slot->FCaches->ClearCaches();
            continue;
        }
        TUltraDirectory::DeleteFolderFiltered(slot->FCaches->CachesFolder(), false, [&kept](const QString &file, int) {
            // True marks a file for deletion: one that matches no kept path.
            return std::none_of(kept.begin(), kept.end(),
                                [&file](const QString &keep) { return platform::samePath(keep, file); });
        });
    }
}
