// The engine's cache downloads: the download slots, the start, supervision
// and end of each entry's download, and the owner-fed stream that plays an
// entry while it downloads.
#include "nowplaying/SimplePlaylistManager.h"

#include "foundation/LocalSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraSysUtils.h"
#include "media/DownloadExchange.h"
#include "media/FormatsCore.h"
#include "media/MediaFileFormat.h"
#include "media/SongLinkItems.h"
#include "nowplaying/CacheStreamSource.h"
#include "nowplaying/EntryLists.h"
#include "nowplaying/MultiDownManList.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "platform/MessageWindow.h"
#include "platform/Paths.h"
#include "playback/PlayCore.h"
#include "web/DownloadCaches.h"
#include "web/MultiDownloadItem.h"
#include "web/MultiDownloadMan.h"
#include "web/SpeedUpReloader.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <spdlog/spdlog.h>

using nowplaying::contains;
using nowplaying::removeFrom;

namespace {

// Copies the non-empty addresses of a result, so the list stays usable after the result's group
// changes. A null result gives an empty list too, and callers read empty as nothing to download.
QStringList urlsOf(const TMdrSongSearchSongLinksGroupItem *result)
{
    QStringList urls;
    if (!result)
        return urls;
    const TMdrOnlineSongMultiUrlItem *list = result->LinkItem()->SongUrls();
    for (int i = 0; i < list->Count(); ++i)
        if (!list->GetItem(i)->Url.isEmpty())
            urls << list->GetItem(i)->Url;
    return urls;
}

// Canonical paths resolve links and relative parts, so two spellings of one file compare equal. A
// missing file has an empty canonical path, and the check for that keeps two missing files from
// passing as the same one.
bool sameFile(const QString &a, const QString &b)
{
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    return !canonicalA.isEmpty() && canonicalA == QFileInfo(b).canonicalFilePath();
}

} // namespace

// ---------------------------------------------------------------- slots

int TMdrSimplePlaylistManager::MultiDownManCount() const
{
    return FDownSlots->MultiDownManCount;
}

void TMdrSimplePlaylistManager::SetMultiDownManCount(int value)
{
    // An unchanged count is skipped only once slots exist; the first call with the preset count
    // must still build them.
    if (value == FDownSlots->MultiDownManCount && FDownSlots->Count() > 0)
        return;
    // No entry keeps a cache item of a slot that goes.
    for (int i = 0; i < EntryCount(); ++i)
        if (TMdrSimplePlaylistItem *entry = GetPlayItem(i); entry->DownloadCacheItem) {
            // Playback ends before the release, because the playing entry's stream may be reading
            // from this very cache item.
            if (entry == FPlayingItem && FPlaying)
                StopPlaying();
            ReleaseCacheOf(entry);
        }
    FDownSlots->MultiDownManCount = value;
    // HookSlots must follow every Rebuild: the handlers sit on the slots' own objects, and new
    // slots come without them.
    FDownSlots->Rebuild();
    HookSlots();
}

// Turns a slot number, such as the one SendSlotNotice puts in wParam, back into its cache item;
// null when the list has no slot for that number.
TUltraDownloadCacheItem *TMdrSimplePlaylistManager::SlotItem(qintptr slot) const
{
    TMultiDownManList *found = FDownSlots->GetSlot(int(slot));
    return found ? found->CacheItem() : nullptr;
}

// The message carries the slot's position instead of a pointer, so the receiver looks the item up
// anew. Nothing is sent for an item that no slot holds.
void TMdrSimplePlaylistManager::SendSlotNotice(TMdrPlaylistMessage message, const TUltraDownloadCacheItem *item)
{
    for (int i = 0; i < FDownSlots->Count(); ++i)
        if (FDownSlots->GetSlot(i)->CacheItem() == item) {
            platform::Message sent;
            sent.id = MessageValue(message);
            sent.wParam = i;
            FPlaylistForm->send(std::move(sent));
            return;
        }
}

void TMdrSimplePlaylistManager::HookSlots()
{
    for (int i = 0; i < FDownSlots->Count(); ++i) {
        TMultiDownManList *slot = FDownSlots->GetSlot(i);
        TUltraDownloadCaches *caches = slot->DownloadCaches();
        caches->SetCachesFolder(GetCachesFolder());
        // The handler keeps the slot's number and resolves it when called, so it reports the item
        // the slot holds at that moment.
        caches->OnCacheStateChanged = [this, i](TUltraComponent *) {
            if (OnPlayCacheStateChanged)
                OnPlayCacheStateChanged(this, SlotItem(i));
        };
        caches->OnNotifyDownloadSpeed = [this](TUltraComponent *) { NotifyDownloadSpeed(false); };
        TUltraDownloadCacheItem *item = slot->CacheItem();
        item->OnBuffering = [this](TUltraDownloadCacheItem *cache) {
            if (OnPlayCacheBuffering)
                OnPlayCacheBuffering(this, cache);
        };
        item->OnDownloading = [this](TUltraDownloadCacheItem *) { Fire(OnPlayCacheDownloading); };
        // The notice about the finished item goes out first; the speed notice is then forced past
        // its interval, so the views also hear of the end of a download that finishes just after a
        // regular notice.
        item->OnDownloadDone = [this](TUltraDownloadCacheItem *done) {
            SendSlotNotice(TMdrPlaylistMessage::CacheItemDownloadDone, done);
            NotifyDownloadSpeed(true);
            TUltraSysUtils::TrimWorkingSet();
            FireAllDone();
        };
        item->OnDownloadFailed = [this](TUltraDownloadCacheItem *failed) { CacheItemDownloadFailed(failed); };
    }
}

// The stream lets go of the item before the slot is released, so it does not read from a download
// that is being torn down. An item without a slot is only unbound.
void TMdrSimplePlaylistManager::ReleaseSlotOf(const TUltraDownloadCacheItem *item)
{
    FStreamSource->Unbind(item);
    if (TMultiDownManList *slot = FDownSlots->FindSlot(item))
        slot->Release();
}

void TMdrSimplePlaylistManager::ClearCaches()
{
    // A finished song that could not be placed in the download folder stays
    // where its entry finds it.
    QStringList kept;
    // Only local entries with an existing file inside the caches folder are kept; the partial file
    // of an entry that is still online is not on the list.
    for (int i = 0; i < EntryCount(); ++i) {
        const TMdrSimplePlaylistItem *entry = GetPlayItem(i);
        if (entry->ItemType == spitLocalFile && IsInCachesFolder(entry->FileName)
            && QFileInfo(entry->FileName).isFile())
            kept << entry->FileName;
    }
    FDownSlots->ClearCaches(kept);
}

// Adds up the slots that are active and have a job; the job is checked first because the speed is
// read from it. Two active slots at 200 and 300 beside an idle one give 500.
float TMdrSimplePlaylistManager::GetDownloadSpeed() const
{
    float speed = 0;
    for (int i = 0; i < FDownSlots->Count(); ++i) {
        TMultiDownManList *slot = FDownSlots->GetSlot(i);
        if (slot->DownActive && slot->CacheItem()->HasJob())
            speed += slot->CacheItem()->DownloadItem()->CurrentSpeed;
    }
    return speed;
}

int TMdrSimplePlaylistManager::IndexOfCacheItem(const TUltraDownloadCacheItem *item) const
{
    // Entries without a download hold a null item, so a search for null would match the first of
    // them; it has to answer -1 instead.
    if (!item)
        return -1;
    for (int i = 0; i < EntryCount(); ++i)
        if (GetPlayItem(i)->DownloadCacheItem == item)
            return i;
    return -1;
}

void TMdrSimplePlaylistManager::DeleteItemFile(TMdrSimplePlaylistItem *entry)
{
    if (!entry)
        return;
    // The uid is kept because the entry may be gone once StopPlaying returns. The same pattern
    // recurs in the methods below: after a call that can run handlers, the pointer is fetched
    // again by uid and a null means stop.
    const quint64 uid = entry->Uid();
    if (entry == FPlayingItem && FPlaying)
        StopPlaying();
    if ((entry = FindItemByUid(uid)) == nullptr)
        return;
    // The user's own songs are never deleted here: only the program's copy
    // in the caches folder.
    if (QFileInfo(entry->FileName).isFile()) {
        if (IsInCachesFolder(entry->FileName))
            QFile::remove(entry->FileName);
    } else if (!entry->FileName.isEmpty() && entry->DownloadCacheItem) {
        TUltraMultiDownloadMan::DeleteTempFiles(entry->FileName);
    }
}

// Steps the progress picture of each downloading entry through 0 to ImageDoingCount - 1 and round
// again: with a count of 4 the index goes 0, 1, 2, 3, 0. Entries without pictures or without a
// cache item stand still.
void TMdrSimplePlaylistManager::AdvanceDownloadImages()
{
    for (TMdrSimplePlaylistItem *entry : FDownloadingItems) {
        if (!entry->DownloadCacheItem || entry->ImageDoingCount <= 0)
            continue;
        if (++entry->ImageDoingIndex >= entry->ImageDoingCount)
            entry->ImageDoingIndex = 0;
    }
}

// Limits the notices to one per NotifyDownloadSpeedTickCount milliseconds unless forced. With an
// interval of 1000 and a notice at 5000, a call at 5600 is dropped and one at 6000 goes out. A
// forced notice restarts the interval as well.
void TMdrSimplePlaylistManager::NotifyDownloadSpeed(bool always)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!always && now - FLastSpeedNotice < qint64(NotifyDownloadSpeedTickCount))
        return;
    FLastSpeedNotice = now;
    Fire(OnNotifyDownloadSpeed);
}

// Search and download finish in either order, so several paths end here and the event goes out
// only when both flags are set. The flags are not cleared, so a handler can be called more than
// once.
void TMdrSimplePlaylistManager::FireAllDone()
{
    if (FAllSearched && FAllDownloaded)
        Fire(OnAllDone);
}

QString TMdrSimplePlaylistManager::FirstUrl(const TMdrSimplePlaylistItem *entry) const
{
    const TMdrSongSearchSongLinksGroupItem *links = FindSongLinks(entry);
    const QStringList urls = urlsOf(links ? links->GetItem(entry->SongLinkIndex) : nullptr);
    return urls.isEmpty() ? QString() : urls.first();
}

// ---------------------------------------------------------------- starting

void TMdrSimplePlaylistManager::StartCacheDownload(TMdrSimplePlaylistItem *entry)
{
    try {
        const quint64 uid = entry->Uid();
        // An entry that has results but no choice yet starts with the first one.
        if (entry->SongLinkIndex < 0 && entry->SongLinkCount() > 0)
            entry->SelectLink(0, false);
        if ((entry = FindItemByUid(uid)) == nullptr)
            return;
        const TMdrSongSearchSongLinksGroupItem *links = entry->GetSongLinks();
        if (!links || entry->SongLinkIndex < 0 || entry->SongLinkIndex >= links->Count())
            return;
        // The lookup's group is shared: the links are taken before anything else.
        const QStringList urls = urlsOf(links->GetItem(entry->SongLinkIndex));
        // Without a free slot the entry is left untouched, so a later round of CachesReDownloadAll
        // can still pick it.
        const int free = FDownSlots->IndexOfFreeSlot();
        if (free < 0)
            return;
        TMultiDownManList *slot = FDownSlots->GetSlot(free);
        // The slot's watchdog may still guard its previous download; it must not fire while the
        // slot is being set up for this entry.
        slot->DownSpeedUp()->Stop();
        TUltraDownloadCaches *caches = slot->DownloadCaches();
        caches->PowerThreadUsed = true;
        caches->SetPowerThreadCount(DownloadThreadCount);
        TUltraDownloadCacheItem *item = slot->CacheItem();
        entry->CacheDownloadsTried = false;

        // This comes before the slot is marked active, so a result without addresses does not
        // occupy it.
        if (urls.isEmpty()) {
            SkipLinklessResult(entry);
            return;
        }
        // Entry, slot and downloading list are tied together before the event is fired, so its
        // handlers already see the download as running.
        entry->DownloadCacheItem = item;
        slot->DownActive = true;
        if (!contains(FDownloadingItems, entry))
            FDownloadingItems.push_back(entry);
        Fire(OnSongDownloadStart);
        // A handler may have removed the entry or given it another cache item; the slot is then no
        // longer this entry's to start.
        if ((entry = FindItemByUid(uid)) == nullptr || entry->DownloadCacheItem != item)
            return;

        // A partial file left under the entry's name is continued from that file; otherwise the
        // item gets the announced size and fresh addresses and starts with an empty name.
        const bool resume = !entry->FileName.isEmpty() && TUltraMultiDownloadItem::DownloadingFileExists(entry->FileName);
        // Set before StartCache, so that a start reported during that call is not missed.
        item->OnAfterStartDownload = [this](TUltraDownloadCacheItem *started) {
            SendSlotNotice(TMdrPlaylistMessage::CacheAfterStartDownload, started);
        };
        if (resume) {
            item->StartCache(entry->FileName);
        } else {
            item->FileSize = entry->FileLength;
            item->ClearUrls();
            for (const QString &url : urls)
                item->AddUrl(url);
            item->StartCache(QString());
        }
        // A download that ended at once has let go of the slot already.
        if ((entry = FindItemByUid(uid)) == nullptr || entry->DownloadCacheItem != item || !slot->DownActive)
            return;
        entry->SetState(pisDownloadCacheDoing);

        // The slot remembers the uid, not the pointer, so a stall reported after the entry was
        // removed finds nothing instead of a dead object.
        slot->GuardedEntry = uid;
        TUltraSpeedUpReloader *watchdog = slot->DownSpeedUp();
        watchdog->SetCompareProgressValue(float(slot->DownSpeedUpLimitMiniSize));
        watchdog->SetCheckInterval(slot->DownSpeedUpCheckInterval);
        // Until the download counts bytes of its own, the buffered length stands in: 0 downloaded
        // and 4096 buffered reads as 4096, so a download that is still buffering does not look
        // stalled.
        watchdog->OnGetCurrentProgress = [item](TUltraSpeedUpReloader *) {
            return float(item->DownloadBytes != 0 ? item->DownloadBytes : item->BufferingReadedLength);
        };
        watchdog->OnReload = [this, slot](TUltraSpeedUpReloader *) { CacheDownloadStalled(slot); };
        watchdog->Start();
    } catch (...) {
    }
}

void TMdrSimplePlaylistManager::SkipLinklessResult(TMdrSimplePlaylistItem *entry)
{
    const quint64 uid = entry->Uid();
    // Remembered before StopPlaying, which ends the playing state; it decides below whether
    // playback is started again with the next result.
    const bool wasPlaying = entry == FPlayingItem && FPlaying;
    if (wasPlaying)
        StopPlaying();
    if ((entry = FindItemByUid(uid)) == nullptr)
        return;
    entry->SetState(pisDownloadCacheDoing);
    // A true result means another link is now chosen, and its download is requested by message.
    // With none left, a keyword entry is marked as tried, which keeps CachesReDownloadAll from
    // picking it again, and new results are asked for.
    if (entry->SelectLink(-1, false)) {
        PostItemNotice(TMdrPlaylistMessage::ReDownloadPlayItem, entry);
        Fire(OnRefreshView);
        if (wasPlaying)
            Play(-1);
    } else if (!entry->Keyword().isEmpty()) {
        entry->CacheDownloadsTried = true;
        FireItemEvent(OnRecacheSong, entry);
    }
}

void TMdrSimplePlaylistManager::CachesReDownloadAll()
{
    FAllDownloaded = true;
    // An entry is due when it has no finished file, has results, has not run out of them and is
    // not being cached already.
    const auto needsDownload = [](const TMdrSimplePlaylistItem *entry) {
        if (QFileInfo(entry->FileName).isFile() || entry->CacheDownloadsTried || entry->SongLinkCount() <= 0)
            return false;
        const TUltraDownloadCacheItem *item = entry->DownloadCacheItem;
        return !item || !item->CacheDoing();
    };
    // Starts at most one download per slot and searches from the top each time, so earlier entries
    // go first.
    for (int n = 0; n < MultiDownManCount() && FDownSlots->IndexOfFreeSlot() >= 0; ++n) {
        TMdrSimplePlaylistItem *next = nullptr;
        for (int i = 0; i < EntryCount() && !next; ++i)
            if (needsDownload(GetPlayItem(i)))
                next = GetPlayItem(i);
        if (!next)
            break;
        const quint64 uid = next->Uid();
        const TUltraDownloadCacheItem *before = next->DownloadCacheItem;
        StartCacheDownload(next);
        if (!FDownloadingItems.empty())
            FAllDownloaded = false;
        // Nothing started: the same entry would be found again.
        next = FindItemByUid(uid);
        if (next && next->DownloadCacheItem == before && !next->CacheDownloadsTried)
            break;
    }
    // A slot can be active without an entry in the downloading list, for instance after its entry
    // was removed; that still counts as unfinished.
    if (FAllDownloaded && FDownSlots->AnyActive())
        FAllDownloaded = false;
    Fire(FAllDownloaded ? OnAllDownloadDone : OnAfterDownloadAll);
    FireAllDone();
}

void TMdrSimplePlaylistManager::CacheAfterStartDownload(TUltraDownloadCacheItem *item)
{
    // Playback that already has a stream is left alone; only a playing entry that opened before
    // its cache could deliver is closed and opened again below.
    if (CoreSounds())
        return;
    if (!FPlaying || FPaused || !FPlayingItem || FPlayingItem->DownloadCacheItem != item)
        return;
    TMdrSimplePlaylistItem *entry = FPlayingItem;
    const quint64 uid = entry->Uid();
    FPlayCore->Stop();
    FPlayCore->Close();
    FPlayBreakChecker->Stop();
    if ((entry = FindItemByUid(uid)) == nullptr || entry != FPlayingItem)
        return;
    QString name = entry->FileName;
    // A fresh download starts without a file name on the entry, so the name the item chose is
    // taken over; a resumed one keeps its own.
    if (name.isEmpty()) {
        name = item->TargetFileName;
        entry->FileName = name;
    }
    if (!name.isEmpty())
        ReopenPlaying(name, FirstUrl(entry));
}

bool TMdrSimplePlaylistManager::CoreSounds() const
{
    // A kernel may play on without a stream (one that failed to open).
    return FPlayCore->IsPlaying() && FPlayCore->HasStream();
}

void TMdrSimplePlaylistManager::ReopenPlaying(const QString &name, const QString &detectionUrl)
{
    // The address is set only while the file name is handed over and cleared before Open, so the
    // entry is opened by its file name and not by the address.
    FPlayCore->SetSourceUrl(detectionUrl);
    FPlayCore->SetFileName(name);
    FPlayCore->SetSourceUrl(QString());
    if (FPlayCore->Open())
        FPlayCore->Play();
    // Armed even when Open fails, so a failed start is watched like a break in playback.
    ArmPlayBreakChecker();
}

// ---------------------------------------------------------------- supervision

void TMdrSimplePlaylistManager::CacheDownloadStalled(TMultiDownManList *slot)
{
    TMdrSimplePlaylistItem *entry = FindItemByUid(slot->GuardedEntry);
    // The entry may have been removed or have lost its download since the watchdog started; a late
    // report then changes nothing.
    if (!entry || !entry->DownloadCacheItem || !FDownSlots->FindSlot(entry->DownloadCacheItem))
        return;
    spdlog::info("Cache download of {} stalled; trying the next link", entry->Title.toStdString());
    // The release comes before the message, so the stalled slot is free by the time the next link
    // is tried.
    ReleaseCacheOf(entry);
    PostItemNotice(TMdrPlaylistMessage::CallNextLink, entry, -1);
}

void TMdrSimplePlaylistManager::CacheItemDownloadFailed(TUltraDownloadCacheItem *item)
{
    if (IsExiting())
        return;
    // The error text is fetched before the slot is released, as the job that holds it may go with
    // the release. Only a local error, such as one in writing the file, is reported to the owner.
    QString fileError;
    if (item->HasJob() && item->DownloadItem()->LastErrorIsLocal)
        fileError = item->DownloadItem()->LastError;
    ReleaseSlotOf(item);
    // The entry still points to the item here, since releasing the slot does not touch the entry;
    // that is what lets it be found. The pointer is cleared only afterwards.
    const int index = IndexOfCacheItem(item);
    if (TMdrSimplePlaylistItem *entry = GetPlayItem(index)) {
        removeFrom(FDownloadingItems, entry);
        entry->DownloadCacheItem = nullptr;
        // With a single result there is no other link to try, so the entry just loses its cache
        // item.
        if (entry->SongLinkCount() > 1)
            PostItemNotice(TMdrPlaylistMessage::CallNextLink, entry, index);
        if (!fileError.isEmpty() && OnCacheFileFailed)
            OnCacheFileFailed(this, entry, fileError);
    }
    TUltraSysUtils::TrimWorkingSet();
    NotifyDownloadSpeed(true);
    FireAllDone();
}

void TMdrSimplePlaylistManager::CallNextLink(TMdrSimplePlaylistItem *entry)
{
    const quint64 uid = entry->Uid();
    if (entry->SelectLink(-1, false)) {
        if ((entry = FindItemByUid(uid)) == nullptr)
            return;
        // Stopping takes the place of the explicit release for the playing entry; the others give
        // up their cache directly.
        if (entry == FPlayingItem && FPlaying)
            StopPlaying();
        else
            ReleaseCacheOf(entry);
        if ((entry = FindItemByUid(uid)) == nullptr)
            return;
        entry->DownloadCacheItem = nullptr;
        PostItemNotice(TMdrPlaylistMessage::ReDownloadPlayItem, entry);
        Fire(OnRefreshView);
        return;
    }
    if ((entry = FindItemByUid(uid)) == nullptr)
        return;
    ReleaseCacheOf(entry);
    // Its last result failed too: it waits for new results rather than
    // downloading the same links again and again.
    entry->CacheDownloadsTried = true;
    if (!entry->Keyword().isEmpty()) {
        FireItemEvent(OnRecacheSong, entry);
    } else {
        // Without a keyword no new search is possible, so the used-up links and the name of the
        // partial file are dropped.
        DeleteSongLinksFromEngines(entry);
        entry->FileName.clear();
    }
    RequestCacheAll();
}

void TMdrSimplePlaylistManager::ReDownloadPlayItem(TMdrSimplePlaylistItem *entry)
{
    try {
        // StartCacheDownload resumes whatever partial file FileName points to. Removing the target
        // and clearing the name makes the next start a fresh one.
        if (TUltraDownloadCacheItem *item = entry->DownloadCacheItem) {
            if (!item->TargetFileName.isEmpty() && QFileInfo::exists(item->TargetFileName))
                QFile::remove(item->TargetFileName);
            entry->FileName.clear();
        }
        DownloadPlayItem(entry);
    } catch (...) {
    }
}

// ---------------------------------------------------------------- completion

bool TMdrSimplePlaylistManager::CacheFileComplete(const TMdrSimplePlaylistItem *entry,
                                                  const TUltraDownloadCacheItem *item) const
{
    // With 4000000 bytes announced, a file of 3999000 is incomplete; with 0 announced the same
    // file passes. A missing or empty file fails in either case.
    const QFileInfo file(item->TargetFileName);
    if (!file.isFile() || file.size() <= 0)
        return false;
    // An unknown size (0) leaves the download's own end as the proof.
    return entry->FileLength <= 0 || file.size() == entry->FileLength;
}

void TMdrSimplePlaylistManager::CacheItemDownloadDone(TUltraDownloadCacheItem *item)
{
    try {
        TMdrSimplePlaylistItem *entry = GetPlayItem(IndexOfCacheItem(item));
        // The entry was removed while its download ran: nobody needs the file, but the slot must
        // be freed and the next work requested.
        if (!entry) {
            ReleaseSlotOf(item);
            RequestSearchAndDownload();
            return;
        }
        const quint64 uid = entry->Uid();
        removeFrom(FDownloadingItems, entry);
        if (item->HasJob()) {
            // The job's file is the finished one from here on.
            item->TargetFileName = item->DownloadItem()->TargetPath();
        }
        if (!CacheFileComplete(entry, item)) {
            spdlog::info("Cache download of {} is not the announced {} bytes", entry->Title.toStdString(),
                         entry->FileLength);
            // The download is let go before its files are deleted, so nothing holds them open, and
            // the next link is then tried as after a failure.
            ReleaseCacheOf(entry);
            item->DeleteCacheFiles();
            if (!item->TargetFileName.isEmpty())
                QFile::remove(item->TargetFileName);
            PostItemNotice(TMdrPlaylistMessage::CallNextLink, entry, FItems->IndexOf(entry));
            RequestSearchAndDownload();
            return;
        }

        // Playback is held while the file is renamed and moved. The flag makes sure that only a
        // pause made here is undone; one that was already in force stays.
        const bool pausedHere = entry == FPlayingItem && FPlaying && !FPaused;
        if (pausedHere)
            Pause();
        item->Lock();
        FixCacheFileExt(entry, item);
        // A stream that reads the download goes on in the finished file.
        if (entry == FPlayingItem)
            FPlayCore->SetCacheFile(entry->FileName);
        if (CacheDoneMoveToDownloaded) {
            MoveToDownloadFolder(entry, item);
            if ((entry = FindItemByUid(uid)) != nullptr)
                FireItemEvent(OnPlayItemDownloadedDone, entry);
        }
        if ((entry = FindItemByUid(uid)) != nullptr) {
            // Data read earlier came from a partial file or the search result; clearing the flag
            // makes the entry read the finished file.
            entry->SongDataReaded = false;
            entry->ReadSongData();
            if (FPlaying && !FPaused && !item->Playing && entry == FPlayingItem) {
                FPlayCore->Stop();
                FPlayCore->Close();
                FPlayBreakChecker->Stop();
                ReopenPlaying(entry->FileName, QString());
            } else if (entry->FileName.isEmpty()) {
                entry->FileName = item->TargetFileName;
            }
        }
        item->Unlock();
        // The slot is freed whether or not the entry survived the handlers; otherwise it would
        // stay taken for good.
        if ((entry = FindItemByUid(uid)) != nullptr)
            ReleaseCacheOf(entry);
        else
            ReleaseSlotOf(item);
        if (pausedHere)
            Resume();
        if ((entry = FindItemByUid(uid)) != nullptr) {
            // When resuming gives no sound, the entry is started again from its finished file.
            if (pausedHere && !CoreSounds() && FPlaying && entry == FPlayingItem)
                Play(FItems->IndexOf(entry));
            Fire(OnRefreshView);
            if ((entry = FindItemByUid(uid)) != nullptr)
                entry->DownloadLyric();
        }
    } catch (...) {
    }
    // Reached after an exception as well, so one failed completion does not hold up the waiting
    // entries.
    RequestSearchAndDownload();
}

void TMdrSimplePlaylistManager::FixCacheFileExt(TMdrSimplePlaylistItem *entry, TUltraDownloadCacheItem *item)
{
    const QString path = item->TargetFileName;
    if (TUltraSysUtils::IsFileReadable(path)) {
        TMdrMediaFileFormat format;
        TMdrSongType asfType = mafMP3;
        // The file's content outranks the announced type: an ASF file is named as WMA even when
        // the search result called it MP3.
        if (TMdrFormatsCore::IsAsfFile(path, asfType))
            format.SetSongType(mafWMA);
        else
            format.SetSongType(entry->SongType);
        // A type the format table does not know is saved as MP3.
        const QString ext = format.Ext.isEmpty() ? QStringLiteral(".mp3") : format.Ext.toLower();
        const QFileInfo file(path);
        // Only the last suffix is replaced: "song.live.tmp" becomes "song.live.mp3". When the name
        // is right already, target equals path, the rename is skipped because the file exists, and
        // no warning is logged.
        const QString target = platform::joinPath(file.path(), file.completeBaseName() + ext);
        TUltraMultiDownloadItem *job = item->DownloadItem();
        // Never over another file: the file then keeps its name.
        if (job && !QFileInfo::exists(target) && job->RenameDownloadedFile(target)) {
            job->ClearUrls();
            item->TargetFileName = target;
        } else if (target != path) {
            spdlog::warn("Cannot rename the finished download {} to {}", path.toStdString(), target.toStdString());
        }
        // From here the entry is a local file, which is also what makes ClearCaches keep it while
        // it lies in the caches folder.
        entry->FileName = item->TargetFileName;
        entry->ItemType = spitLocalFile;
    }
    entry->SetState(pisPlaying);
}

void TMdrSimplePlaylistManager::MoveToDownloadFolder(TMdrSimplePlaylistItem *entry, TUltraDownloadCacheItem *item)
{
    const QFileInfo file(entry->FileName);
    if (!file.isFile() || file.size() <= 0)
        return;
    const quint64 uid = entry->Uid();
    TMdrDownloadedSongData song;
    FillSongData(entry, song);
    if (!entry->Keyword().isEmpty())
        song.Keyword = entry->Keyword();
    // The owner does the placing and answers with the new path. Without a handler the file stays
    // put and only the closing events are fired; an empty answer or a path without a file counts
    // as not placed.
    const QString placed = OnSendSongToDownloadFolder ? OnSendSongToDownloadFolder(this, &song) : QString();
    if ((entry = FindItemByUid(uid)) == nullptr)
        return;
    if (OnSendSongToDownloadFolder && (placed.isEmpty() || !QFileInfo(placed).isFile())) {
        // The song stays where it is, and is kept there (ClearCaches).
        spdlog::warn("{} was not placed in the download folder; it stays in {}", entry->Title.toStdString(),
                     entry->FileName.toStdString());
        Fire(OnRefreshView);
        if ((entry = FindItemByUid(uid)) != nullptr)
            FireItemEvent(OnSongNotPlaced, entry);
        return;
    }
    if (!placed.isEmpty() && QFileInfo(placed).isFile()) {
        const QString old = entry->FileName;
        // Item and entry take the new path before the old file is removed, so neither is left
        // naming a deleted file.
        item->SetDownloadedTargetFileName(placed);
        entry->FileName = placed;
        // Only another file goes: the placed one may be this very file.
        if (!sameFile(placed, old) && QFileInfo::exists(old))
            QFile::remove(old);
        if (entry == FPlayingItem && FPlaying) {
            entry->SetState(pisPlaying);
            FPlayCore->SetCacheFile(placed);
        }
    }
    Fire(OnRefreshView);
    if ((entry = FindItemByUid(uid)) != nullptr)
        FireItemEvent(OnNotifySongDownloadDone, entry);
}

// ---------------------------------------------------------------- the stream

void TMdrSimplePlaylistManager::ConnectUserStream()
{
    media::TMdrUserStreamCallbacks callbacks;
    // Always: an online entry plays from its cache, never over a second
    // connection. The stream reads the playing entry's cache from its start.
    callbacks.MayServe = [this] {
        FStreamSource->Bind(FPlayingItem ? FPlayingItem->DownloadCacheItem : nullptr);
        return true;
    };
    // The callbacks hold this bare pointer, so the source must stay the same object for as long as
    // the play core can call them.
    TMdrCacheStreamSource *source = FStreamSource.get();
    callbacks.Length = [source] { return source->Length(); };
    callbacks.Read = [source](uint8_t *buffer, int64_t count) { return source->Read(buffer, count); };
    callbacks.Seek = [source](int64_t position) { return source->Seek(position); };
    callbacks.Closed = [this] {
        // The item is fetched before the unbinding, which forgets it. Closing the stream also ends
        // the download behind it: through its entry when there is one, otherwise straight at the
        // slot.
        TUltraDownloadCacheItem *item = FStreamSource->Bound();
        FStreamSource->Bind(nullptr);
        if (!item)
            return;
        if (TMdrSimplePlaylistItem *entry = GetPlayItem(IndexOfCacheItem(item)))
            ReleaseCacheOf(entry);
        else
            ReleaseSlotOf(item);
    };
    FPlayCore->SetUserStreamCallbacks(std::move(callbacks));
}
