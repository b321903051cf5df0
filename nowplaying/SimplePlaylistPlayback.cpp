// The engine's playback: which entry plays next, starting, pausing and
// stopping it, and the watchdog that reloads a play that broke off.
#include "nowplaying/SimplePlaylistManager.h"

#include "foundation/TextEngine.h"
#include "foundation/UltraRegIniFile.h"
#include "foundation/UltraSysUtils.h"
#include "media/FormatsCore.h"
#include "media/MediaFileFormat.h"
#include "media/SongLinkItems.h"
#include "nowplaying/EntryLists.h"
#include "nowplaying/LogText.h"
#include "nowplaying/MultiDownManList.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "platform/AtomicFile.h"
#include "platform/CodePage.h"
#include "platform/MessageWindow.h"
#include "platform/Paths.h"
#include "playback/PlayCore.h"
#include "web/DownloadCaches.h"
#include "web/MultiDownloadMan.h"
#include "web/SearchClient.h"
#include "web/SpeedUpReloader.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <spdlog/spdlog.h>

#include <algorithm>

using nowplaying::utf8;

// ---------------------------------------------------------------- playback

bool TMdrSimplePlaylistManager::IsPlayableLocal(int index) const
{
    const TMdrSimplePlaylistItem *entry = GetPlayItem(index);
    return entry && ((entry->ItemType == spitLocalFile && QFileInfo(entry->FileName).isFile()) || FileIsBack(entry));
}

bool TMdrSimplePlaylistManager::FileIsBack(const TMdrSimplePlaylistItem *entry)
{
    if (!entry || entry->ItemType != spitOnlineFile || entry->FileName.isEmpty() || entry->DownloadCacheItem
        || entry->SongLinkCount() > 0 || entry->FileName.contains(QLatin1String("://"))
        || entry->FileName.endsWith(QLatin1String(".tmp"), Qt::CaseInsensitive))
        return false;
    return QFileInfo(entry->FileName).isFile();
}

void TMdrSimplePlaylistManager::TakeBackAsLocal(TMdrSimplePlaylistItem *entry)
{
    spdlog::info("The file is back, its entry is local again: {}", utf8(entry->FileName));
    if (entry->CacheDoing)
        StopSearchOf(entry);
    entry->CacheDoing = false;
    RemoveFromSearchQueue(entry);
    if (FPlayWaitsForSearchOf == entry->Uid())
        FPlayWaitsForSearchOf = 0;
    entry->ItemType = spitLocalFile;
    entry->SetState(pisReady);
}

int TMdrSimplePlaylistManager::FindLocalForward(int start) const
{
    const int count = EntryCount();
    for (int i = std::max(start, 0); i < count; ++i)
        if (IsPlayableLocal(i))
            return i;
    if (PlayMode == ppmSingleRepeat || PlayMode == ppmAllRepeat || PlayMode == ppmShuffle)
        for (int i = 0; i < std::min(start, count); ++i)
            if (IsPlayableLocal(i))
                return i;
    return -1;
}

int TMdrSimplePlaylistManager::FindLocalBackward(int start) const
{
    const int count = EntryCount();
    for (int i = std::min(start, count - 1); i >= 0; --i)
        if (IsPlayableLocal(i))
            return i;
    if (PlayMode == ppmSingleRepeat || PlayMode == ppmAllRepeat || PlayMode == ppmShuffle)
        for (int i = count - 1; i > start; --i)
            if (IsPlayableLocal(i))
                return i;
    return start;
}

int TMdrSimplePlaylistManager::SkipForward(int index) const
{
    return OnlinePlayAllowed ? index : FindLocalForward(index);
}

int TMdrSimplePlaylistManager::SkipBackward(int index) const
{
    return OnlinePlayAllowed ? index : FindLocalBackward(index);
}

void TMdrSimplePlaylistManager::PlayIndex(int index)
{
    FPlayBreakChecker->Stop();
    if (FPlaying) {
        if (FPaused)
            Resume();
        StopPlaying();
    }
    const quint64 previous = FPlayingItem ? FPlayingItem->Uid() : 0;
    if (index >= 0 && index < EntryCount())
        FPlayingItem = GetPlayItem(index);
    else if (!FPlayingItem)
        FPlayingItem = GetPlayItem(0);
    if (FPlayingItem)
        StartPlay();
    else
        FirePlayingChanged(nullptr, false);
    RemoveTriedEntry(FindItemByUid(previous));
}

void TMdrSimplePlaylistManager::PlayNext()
{
    if (FPlaying) {
        if (FPaused)
            Resume();
        StopPlaying();
    }
    int i = GetPlayingIndex();
    TMdrSimplePlaylistItem *playing = FPlayingItem;
    const quint64 previous = playing ? playing->Uid() : 0;
    const int count = EntryCount();
    bool found = false;
    switch (PlayMode) {
    case ppmSingleOnce: break;
    case ppmSingleRepeat:
        if (playing) {
            found = true;
            if (playing->ItemType == spitOnlineFile && !OnlinePlayAllowed) {
                i = FindLocalForward(i);
                if (AddToSearchQueue(-1, playing))
                    RequestSearchAndDownload();
            }
        }
        break;
    case ppmAllOnce:
    case ppmAllRepeat:
        if (playing) {
            const auto after = [&](int from) {
                const int next = SkipForward(from + 1);
                return PlayMode == ppmAllRepeat && (next >= count || next < 0) ? SkipForward(0) : next;
            };
            i = after(i);
            // An entry that failed since a song was last heard waits for the
            // others: a search that found nothing moves its entry to the end
            // of the list, ahead of where play goes on, and two such entries
            // would otherwise take turns for ever.
            for (int tries = 0;
                 tries < count && i >= 0 && i < count && FFailedSincePlay.contains(GetPlayItem(i)->Uid()); ++tries)
                i = after(i);
            found = i >= 0 && i < count;
        } else if (count > 0) {
            i = SkipForward(0);
            found = i >= 0;
        }
        break;
    case ppmShuffle:
        i = SkipForward(RandomIndex(count));
        found = i >= 0;
        break;
    }
    SetPlayingIndex(i);
    if (!found) {
        Fire(OnPlayDone);
        FPlayingItem = nullptr;
        Fire(OnPlayStop);
        Fire(OnRefreshView);
    } else if (FPlayingItem) {
        FirePlayingChanged(FPlayingItem, true);
        Play(-1);
    } else {
        FirePlayingChanged(nullptr, false);
    }
    RemoveTriedEntry(FindItemByUid(previous));
    RequestSearchAndDownload();
}

void TMdrSimplePlaylistManager::PlayPrevious()
{
    if (FPlaying)
        StopPlaying();
    int i = GetPlayingIndex();
    const quint64 previous = FPlayingItem ? FPlayingItem->Uid() : 0;
    const int count = EntryCount();
    bool found = false;
    if (FPlayingItem) {
        i = SkipBackward(i - 1);
        if (i >= 0) {
            found = true;
        } else if (count == 0) {
            i = SkipBackward(-1);
        } else {
            i = SkipBackward(count - 1);
            found = true;
        }
    } else if (count > 0) {
        i = SkipBackward(count - 1);
    }
    if (PlayMode == ppmShuffle) {
        i = SkipBackward(RandomIndex(count));
        found = true;
    }
    if (found) {
        SetPlayingIndex(i);
        if (FPlayingItem) {
            FirePlayingChanged(FPlayingItem, true);
            Play(-1);
        } else {
            FirePlayingChanged(nullptr, false);
        }
    } else {
        Fire(OnPlayDone);
    }
    RemoveTriedEntry(FindItemByUid(previous));
    RequestSearchAndDownload();
}

void TMdrSimplePlaylistManager::StartPlay()
{
    // Events fired here may call back into the engine.
    if (FStartingPlay)
        return;
    FStartingPlay = true;
    const auto guard = qScopeGuard([this] { FStartingPlay = false; });

    FPlaying = true;
    FPaused = false;
    FPlayingHeard = false;
    FPlayWaitsForSearchOf = 0;
    FirePlayingChanged(FPlayingItem, true);
    TMdrSimplePlaylistItem *const entry = FPlayingItem;
    if (!entry)
        return;

    // The owner's events may remove the entry; removal clears FPlayingItem.
    const quint64 uid = entry->Uid();
    const auto alive = [this, uid] { return FPlayingItem && FPlayingItem->Uid() == uid; };

    if (FileIsBack(entry))
        TakeBackAsLocal(entry);
    if (entry->ItemType == spitLocalFile) {
        if (QFileInfo(entry->FileName).isFile()) {
            CheckAsfFileName(entry);
        } else {
            // Moved or deleted: searched on the web by its title from now on.
            entry->ItemType = spitOnlineFile;
            AddToSearchQueue(-1, entry);
        }
        if (TUltraSysUtils::IsFileReadable(entry->FileName)) {
            FPlayCore->Close();
            if (!alive())
                return;
            FPlayCore->SetFileName(entry->FileName);
            // A kind that no kernel plays is reported by the core itself.
            if (!FPlayCore->Open() && FPlayCore->Kernel()) {
                LocalFileUnplayable(entry);
                return;
            }
            FPlayCore->Play();
            entry->SetState(pisPlaying);
        } else {
            // Nothing was started, so no notice of the core's would move
            // play on: the user is told and the next entry plays.
            spdlog::warn("Not played, the file is gone or cannot be read: {}", utf8(entry->FileName));
            entry->SetState(pisFileNotFound);
            PlayingItemFailed(false);
        }
        return;
    }

    if (entry->SongLinkCount() > 0) {
        if (!CacheSongPlayAllowed) {
            FireItemEvent(OnNotifyCacheSongPlayUnAllow, entry);
            PostMessage(TMdrPlaylistMessage::PlayNext);
            RequestSearchAndDownload();
        } else {
            FPlayCore->Close();
            if (!alive())
                return;
            QString name = entry->FileName;
            if (name.isEmpty()) {
                const TMdrSongSearchSongLinksGroupItem *links = entry->GetSongLinks();
                const TMdrSongSearchSongLinksGroupItem *result = links ? links->GetItem(entry->SongLinkIndex) : nullptr;
                if (const TMdrOnlineSongMultiUrlItem *url =
                        result ? result->LinkItem()->SongUrls()->GetItem(0) : nullptr)
                    name = url->Url;
            }
            if (!name.isEmpty()) {
                FPlayCore->SetFileName(name);
                FPlayCore->Open();
                FPlayCore->Play();
                entry->SetState(pisDownloadCacheDoing);
            }
        }
    } else if (OnlinePlayAllowed) {
        if (entry->KeywordForSearch().isEmpty()) {
            // Nothing to search it by: it cannot play.
            entry->SetState(pisValidLinksNotFound);
            PlayingItemFailed(false);
            return;
        }
        // A search that runs already is waited for.
        if (!entry->CacheDoing && StartSearchFor(entry) != 0) {
            // Every search slot is busy: the first to come free searches it.
            FPlayWaitsForSearchOf = uid;
        }
        if (alive())
            entry->SetState(pisSearchCacheDoing);
    } else if (EntryCount() > 0 && (!FSearchingItems.empty() || FindLocalForward(0) >= 0)) {
        FireItemEvent(OnNotifyCacheSongPlayUnAllow, entry);
        PostMessage(TMdrPlaylistMessage::PlayNext);
    } else {
        AddToSearchQueue(-1, entry);
        RequestSearchAndDownload();
    }
    if (!alive())
        return;
    if (entry->DownloadCacheItem)
        entry->SetState(pisDownloadCacheDoing);
    else if (entry->CacheDoing)
        entry->SetState(pisSearchCacheDoing);
}

void TMdrSimplePlaylistManager::CheckAsfFileName(TMdrSimplePlaylistItem *entry)
{
    const QFileInfo file(entry->FileName);
    TMdrMediaFileFormat format;
    format.LookupExt(file.suffix());
    TMdrSongType type = mafMP3;
    if (!TMdrFormatsCore::IsAsfFile(entry->FileName, type) || type != mafWMA || format.SongType == mafWMA)
        return;
    TMdrMediaFileFormat wma;
    wma.SetSongType(mafWMA);
    const QString target = platform::joinPath(file.path(), file.completeBaseName() + wma.Ext);
    // Never over another file: a file of that name keeps this one's name.
    if (QFileInfo::exists(target) || !QFile::rename(entry->FileName, target)) {
        spdlog::warn("Cannot rename Windows Media file {} to {}", utf8(entry->FileName), utf8(target));
        return;
    }
    entry->FileName = target;
}

void TMdrSimplePlaylistManager::Pause()
{
    FPlayCore->Pause();
    FPaused = true;
    FPlayBreakChecker->Stop();
}

void TMdrSimplePlaylistManager::Resume()
{
    FPlayCore->Resume();
    FPaused = false;
    ArmPlayBreakChecker();
}

void TMdrSimplePlaylistManager::StopPlaying()
{
    FPlayBreakChecker->Stop();
    if (!FPlayingItem)
        return;
    FPlaying = false;
    FPlayCore->Stop();
    // Stop runs the owner's stop event, which may remove the entry. One
    // whose file is gone keeps saying so in the list.
    if (FPlayingItem && !FPlayingItem->DownloadCacheItem && FPlayingItem->State() != pisFileNotFound)
        FPlayingItem->SetState(pisReady);
    FPlayCore->Close();
}

void TMdrSimplePlaylistManager::SongPositionChanged()
{
    if (FPlayingItem) {
        const quint32 length = FPlayCore->GetLength();
        if (length != FPlayingItem->SongLength) {
            FPlayingItem->SongLength = length;
            Fire(OnSongChanged);
        }
    }
    if (FPlayingItem && FPlaying && !FPlayingHeard && FPlayCore->GetPosition() > 0) {
        // Only a song heard ends a round of entries that failed: a file
        // that starts and then turns out to hold nothing does not.
        FPlayingHeard = true;
        FFailedSincePlay.clear();
        FireItemEvent(OnPlayItemHeard, FPlayingItem);
    }
    Fire(OnStreamMoved);
}

void TMdrSimplePlaylistManager::SongPlayFailed()
{
    // A notice that a song started since then outlived.
    if (!FPlayingItem || FPlayCore->HasStream())
        return;
    // With a kernel for it, a local file failed on what it holds.
    if (FPlayingItem->ItemType == spitLocalFile && FPlayCore->Kernel()) {
        LocalFileUnplayable(FPlayingItem);
        return;
    }
    PlayingItemFailed(false);
}

void TMdrSimplePlaylistManager::LocalFileUnplayable(TMdrSimplePlaylistItem *entry)
{
    // Empty (an interrupted copy) or damaged: told as a file that cannot be
    // read, and the next entry plays.
    spdlog::warn("Not played, the file cannot be read (empty or damaged): {}", utf8(entry->FileName));
    FPlayCore->Close();
    entry->SetState(pisFileNotFound);
    PlayingItemFailed(false);
}

void TMdrSimplePlaylistManager::PlayingItemFailed(bool nextNow)
{
    FireItemEvent(OnPlayItemFailed, FPlayingItem);
    if (!FPlayingItem)
        return;
    // A list none of whose songs plays, or one song played again and again,
    // would go round for ever: it stops once every entry failed in turn.
    // Counted by entry, as Shuffle may come back to one that failed.
    FFailedSincePlay.insert(FPlayingItem->Uid());
    if (PlayMode == ppmSingleRepeat || EveryEntryFailed()) {
        FFailedSincePlay.clear();
        StopPlaying();
        Fire(OnPlayStop);
        Fire(OnRefreshView);
        return;
    }
    if (nextNow)
        PlayNext();
    else
        PostMessage(TMdrPlaylistMessage::PlayNext);
}

bool TMdrSimplePlaylistManager::EveryEntryFailed() const
{
    for (int i = 0; i < EntryCount(); ++i)
        if (!FFailedSincePlay.contains(GetPlayItem(i)->Uid()))
            return false;
    return true;
}

void TMdrSimplePlaylistManager::SongPlayStarted()
{
    if (!FPlayingItem)
        return;
    Fire(OnAfterPlay);
    FirePlayingChanged(FPlayingItem, FPlaying);
    RequestSearchAndDownload();
    ArmPlayBreakChecker();
}

void TMdrSimplePlaylistManager::ArmPlayBreakChecker()
{
    FPlayBreakChecker->SetCompareProgressValue(float(PlayBreakLimitMiniSize));
    FPlayBreakChecker->SetCheckInterval(PlayBreakCheckInterval);
    FPlayBreakChecker->OnGetCurrentProgress = [this](TUltraSpeedUpReloader *) { return PlayProgress(); };
    FPlayBreakChecker->OnReload = [this](TUltraSpeedUpReloader *) { PlayBreakReload(); };
    FPlayBreakChecker->Start();
}

float TMdrSimplePlaylistManager::PlayProgress() const
{
    if (!FPlayCore->IsPlaying() || FPlayCore->GetLength() == 0)
        return 0;
    return float(FPlayCore->GetPosition());
}

void TMdrSimplePlaylistManager::PlayBreakReload()
{
    if (FPlaying && !FPaused && !IsFileMissing(FPlayingItem)) {
        FPlayBreakChecker->Stop();
        PostMessage(TMdrPlaylistMessage::PlayNext);
    }
}

void TMdrSimplePlaylistManager::RestartPlayBreakChecker()
{
    FPlayBreakChecker->Stop();
    ArmPlayBreakChecker();
}

void TMdrSimplePlaylistManager::Shutdown()
{
    try {
        StopPlaying();
        FPlayCore->Shutdown();
        FPlayCore->SetUserStreamCallbacks({});
        RemoveTriedEntries();
        ClearCaches();
        FDownSlots->StopAll();
        FDownSlots->StopCaches();
    } catch (...) {}
}
