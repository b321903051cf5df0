// The engine's searches for entries' song links, the search queue, the
// downloads they start, and the store that keeps the links found.
#include "nowplaying/SimplePlaylistManager.h"

#include "foundation/LocalSettings.h"
#include "foundation/TextEngine.h"
#include "foundation/UltraGlobalRes.h"
#include "media/SongLinkItems.h"
#include "nowplaying/EntryLists.h"
#include "nowplaying/LogText.h"
#include "nowplaying/MultiDownManList.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "web/DownloadCaches.h"
#include "web/MultiDownloadMan.h"
#include "web/MultiSearchClientList.h"
#include "web/SearchClient.h"
#include "web/WebGetterRunner.h"

#include <QFile>
#include <QFileInfo>

#include <spdlog/spdlog.h>

#include <utility>

using nowplaying::contains;
using nowplaying::removeFrom;
using nowplaying::utf8;

namespace {

// The results text of group with as many whole results from the front as fit
// in limit bytes; empty when not even the group alone fits.
QByteArray fittingLinksText(const TMdrSongSearchSongLinksGroupItem &group, int limit)
{
    const auto textWith = [&group](int results) {
        TMdrSongSearchSongLinksGroupItem part;
        part.Assign(group);
        while (part.Count() > results)
            part.Delete(part.Count() - 1);
        return part.DataAsString();
    };
    QByteArray best;
    int low = 0;
    int high = group.Count();
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        QByteArray text = textWith(middle);
        if (text.size() <= limit) {
            best = std::move(text);
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    return best;
}

} // namespace

// ---------------------------------------------------------------- searching

bool TMdrSimplePlaylistManager::AddToSearchQueue(int index, TMdrSimplePlaylistItem *entry)
{
    if (!entry || contains(FSearchQueue, entry))
        return false;
    // Something waits for a search: whatever was found all done before,
    // and still sits in a posted message, is not.
    FAllSearched = false;
    if (index < 0 || size_t(index) >= FSearchQueue.size())
        FSearchQueue.push_back(entry);
    else
        FSearchQueue.insert(FSearchQueue.begin() + index, entry);
    return true;
}

void TMdrSimplePlaylistManager::RemoveFromSearchQueue(TMdrSimplePlaylistItem *entry)
{
    removeFrom(FSearchQueue, entry);
}

void TMdrSimplePlaylistManager::RebuildSearchQueue()
{
    FSearchQueue.clear();
    for (int i = 0; i < EntryCount(); ++i) {
        TMdrSimplePlaylistItem *entry = GetPlayItem(i);
        if (entry->ItemType == spitOnlineFile && entry->SongLinkCount() <= 0)
            FSearchQueue.push_back(entry);
    }
}

void TMdrSimplePlaylistManager::SetMultiSearchClientCount(int value)
{
    if (value == FMultiSearchClientCount && FSearchSlots->ClientCount > 0)
        return;
    FMultiSearchClientCount = value;
    FSearchSlots->ClientCount = value;
}

int TMdrSimplePlaylistManager::StartSearchFor(TMdrSimplePlaylistItem *entry)
{
    // An entry without a keyword is searched by its title.
    if (!entry || entry->KeywordForSearch().isEmpty() || FSearchSlots->AllClientsBusy() != 0)
        return -1;
    FSearchSlots->AcquireClient();
    SendItemNotice(TMdrPlaylistMessage::SearchSongItem, entry);
    return 0;
}

void TMdrSimplePlaylistManager::RecacheAll()
{
    // No search starts while the program closes.
    if (IsExiting() || FSearchSlots->AllClientsBusy() != 0 || (SearchLinkWhenValidDownloadUsed && !DownloadSlotFree()))
        return;
    FAllSearched = true;
    int n = int(FSearchQueue.size());
    while (!FSearchQueue.empty() && n >= 0 && FSearchSlots->AllClientsBusy() == 0) {
        TMdrSimplePlaylistItem *head = FSearchQueue.front();
        --n;
        // Its own file is there again: nothing to search for.
        if (!head->CacheDoing && FileIsBack(head)) {
            TakeBackAsLocal(head);
            continue;
        }
        if (!head->CacheDoing && head->ItemType == spitOnlineFile && head->SongLinkCount() <= 0
            && head->AutoSearchEnabled) {
            // A started search takes the entry out of the queue itself.
            if (StartSearchFor(head) == 0) {
                if (!FSearchingItems.empty())
                    FAllSearched = false;
                continue;
            }
        }
        removeFrom(FSearchQueue, head);
    }
    // Searches an earlier pass started still run: a pass that starts none
    // is not all searched.
    if (!FSearchingItems.empty())
        FAllSearched = false;
    if (!FAllSearched) {
        Fire(OnAfterSearchAll);
        Fire(OnRefreshView);
    } else if (FSearchingItems.empty()) {
        Fire(OnAllCachesDone);
    }
    if (FAllSearched && FAllDownloaded)
        Fire(OnAllDone);
}

void TMdrSimplePlaylistManager::SearchSongItem(TMdrSimplePlaylistItem *entry)
{
    entry->CacheDoing = true;
    entry->SetState(pisSearchCacheDoing);
    entry->SearchFailReason.clear();
    if (entry->Keyword().isEmpty()) {
        QString keyword = entry->Title;
        if (!entry->Artist.isEmpty() && !entry->Title.contains(entry->Artist))
            keyword += QLatin1Char(' ') + entry->Artist;
        entry->SetKeyword(keyword);
    }
    RemoveFromSearchQueue(entry);
    entry->StartSearch();
    if (!contains(FSearchingItems, entry))
        FSearchingItems.push_back(entry);
    Fire(OnSongSearchStart);
}

bool TMdrSimplePlaylistManager::IsCurrentSearch(const TMdrSimplePlaylistItem *entry, quint64 number)
{
    return entry && number != 0 && entry->SearchNumber() == number && entry->CacheDoing;
}

void TMdrSimplePlaylistManager::SearchClientDone(quint64 uid, quint64 number)
{
    if (IsExiting())
        return;
    TMdrSimplePlaylistItem *entry = FindItemByUid(uid);
    if (!IsCurrentSearch(entry, number)) {
        SearchEnded(number);
        return;
    }
    entry->FinishSearch();
    const TMdrSearchClient *client = entry->SearchClient();
    SendItemNotice(client && client->LinksFound() ? TMdrPlaylistMessage::NotifyItemValidSong
                                                  : TMdrPlaylistMessage::CacheItemSearchFailed,
                   entry, qintptr(number));
}

void TMdrSimplePlaylistManager::NotifyItemValidSong(TMdrSimplePlaylistItem *entry, quint64 number)
{
    if (IsExiting())
        return;
    if (IsCurrentSearch(entry, number)) {
        removeFrom(FSearchingItems, entry);
        entry->ResetSongLinkCount();
        const bool taken = entry->TakeSearchResults();
        entry->CacheDoing = false;
        // Found results start the cache download in every download mode:
        // that is how an online entry becomes playable.
        if (taken) {
            DownloadPlayItem(entry);
        } else {
            const quint64 uid = entry->Uid();
            entry->SetState(pisValidLinksNotFound);
            SearchEnded(number);
            if ((entry = FindItemByUid(uid)) != nullptr)
                SearchFoundNoLink(entry, pisValidLinksNotFound);
            return;
        }
    }
    SearchEnded(number);
}

void TMdrSimplePlaylistManager::CacheItemSearchFailed(TMdrSimplePlaylistItem *entry, quint64 number)
{
    if (IsExiting())
        return;
    if (!IsCurrentSearch(entry, number)) {
        SearchEnded(number);
        return;
    }
    removeFrom(FSearchingItems, entry);
    entry->CacheDoing = false;
    // The search is over: the entry says how it ended, until it is searched
    // again.
    const TMdrSearchClient *client = entry->SearchClient();
    entry->SearchFailReason = client ? client->FailReason() : QString();
    const TMdrSimplePlayItemState state = entry->SearchFailReason.isEmpty() ? pisValidLinksNotFound : pisConnectFailed;
    entry->SetState(state);
    const quint64 uid = entry->Uid();
    // The slot goes back first: the entry played next may need it.
    SearchEnded(number);
    if ((entry = FindItemByUid(uid)) != nullptr)
        SearchFoundNoLink(entry, state);
    if ((entry = FindItemByUid(uid)) != nullptr) {
        RetrySearch(entry);
        Fire(OnRefreshView);
    }
}

void TMdrSimplePlaylistManager::SearchFoundNoLink(TMdrSimplePlaylistItem *entry, TMdrSimplePlayItemState state)
{
    if (entry != FPlayingItem || !FPlaying)
        return;
    // Play waited for this entry: it goes on now, from the entry's place,
    // before a retry moves the entry to the end of the list.
    const quint64 uid = entry->Uid();
    PlayingItemFailed(true);
    // Leaving play set the entry ready; it still says how its search ended.
    if ((entry = FindItemByUid(uid)) != nullptr && !entry->CacheDoing)
        entry->SetState(state);
}

void TMdrSimplePlaylistManager::StartSearchPlayWaitsFor()
{
    const quint64 uid = std::exchange(FPlayWaitsForSearchOf, 0);
    TMdrSimplePlaylistItem *entry = FPlayingItem;
    if (uid == 0 || !entry || entry->Uid() != uid || !FPlaying || entry->CacheDoing || entry->SongLinkCount() > 0)
        return;
    if (StartSearchFor(entry) != 0)
        FPlayWaitsForSearchOf = uid;
}

void TMdrSimplePlaylistManager::RetrySearch(TMdrSimplePlaylistItem *entry)
{
    if (entry->AutoSearchRetryCount <= 0) {
        entry->AutoSearchEnabled = false;
    } else {
        --entry->AutoSearchRetryCount;
        AddToSearchQueue(-1, entry);
        Fire(OnRefreshView);
    }
    // The events above may have removed it.
    const int index = FItems->IndexOf(entry);
    if (index >= 0)
        FItems->MoveToLast(index);
}

void TMdrSimplePlaylistManager::SearchEnded(quint64 number)
{
    if (number > FSlotsResetAt)
        FSearchSlots->ReleaseClient();
    // The entry play waits for takes a free slot before the queue.
    StartSearchPlayWaitsFor();
    if (FSearchingItems.empty())
        Fire(OnAllCachesDone);
    RequestSearchAndDownload();
}

bool TMdrSimplePlaylistManager::DownloadSlotFree() const
{
    return FDownSlots->IndexOfFreeSlot() >= 0;
}

void TMdrSimplePlaylistManager::DownloadPlayItem(TMdrSimplePlaylistItem *entry)
{
    SendItemNotice(TMdrPlaylistMessage::DownloadPlayItem, entry);
}

void TMdrSimplePlaylistManager::RedownloadItem(TMdrSimplePlaylistItem *entry, bool keepPlace)
{
    if (entry && FItems->IndexOf(entry) >= 0) {
        const quint64 uid = entry->Uid();
        StopSearchOf(entry);
        entry->CacheDoing = false;
        entry->AutoSearchEnabled = true;
        entry->AutoSearchRetryCount = 2;
        entry->CacheDownloadsTried = false;
        entry->ItemType = spitOnlineFile;
        AddToSearchQueue(-1, entry);
        if (!keepPlace)
            FItems->MoveToLast(FItems->IndexOf(entry));
        Fire(OnRefreshView);
        if ((entry = FindItemByUid(uid)) != nullptr) {
            if (entry->DownloadCacheItem)
                ReleaseCacheOf(entry);
            entry->DownloadCacheItem = nullptr;
            if (entry == FPlayingItem && FPlaying)
                StopPlaying();
        }
        if ((entry = FindItemByUid(uid)) != nullptr) {
            // Only the program's own copy goes; the user's song stays.
            if (IsInCachesFolder(entry->FileName) && QFileInfo(entry->FileName).isFile())
                QFile::remove(entry->FileName);
            entry->Title = entry->Keyword();
            DeleteSongLinksFromEngines(entry);
        }
    }
    RequestSearchAndDownload();
}

void TMdrSimplePlaylistManager::DeleteCacheFile(TMdrSimplePlaylistItem *entry)
{
    const quint64 uid = entry->Uid();
    FireItemEvent(OnDeleteLocalFile, entry);
    if ((entry = FindItemByUid(uid)) == nullptr)
        return;
    // An online entry's file name may be a link: only a file is deleted.
    const QFileInfo file(entry->FileName);
    if (!entry->FileName.isEmpty() && file.isAbsolute()) {
        if (file.isFile())
            QFile::remove(entry->FileName);
        else
            TUltraMultiDownloadMan::DeleteTempFiles(entry->FileName);
    }
    entry->FileName.clear();
}

void TMdrSimplePlaylistManager::StopSearches()
{
    FSearchSlots->ResetClients();
    // The slots of the searches stopped here are free already.
    FSlotsResetAt = FLastSearchNumber;
    for (int i = 0; i < EntryCount(); ++i) {
        TMdrSimplePlaylistItem *entry = GetPlayItem(i);
        if (entry->SearchNumber() != 0 || entry->CacheDoing) {
            StopSearchOf(entry);
            entry->CacheDoing = false;
        }
    }
    FSearchingItems.clear();
    // Handed over: the stop and the server's end are not waited for here.
    TWebGetterRunner::RequestStop();
}

void TMdrSimplePlaylistManager::AdvanceSearchImages()
{
    for (TMdrSimplePlaylistItem *entry : FSearchingItems) {
        if (!entry->CacheDoing || entry->ImageDoingCount <= 0)
            continue;
        if (++entry->ImageDoingIndex >= entry->ImageDoingCount)
            entry->ImageDoingIndex = 0;
    }
}

void TMdrSimplePlaylistManager::StopAll()
{
    StopSearches();
    for (int i = 0; i < EntryCount(); ++i)
        if (TMdrSimplePlaylistItem *entry = GetPlayItem(i); entry->DownloadCacheItem)
            ReleaseCacheOf(entry);
    FDownSlots->StopAll();
}

void TMdrSimplePlaylistManager::RequestSearchAndDownload()
{
    FAllSearched = false;
    if (DownloadMode == pdmDownloadAll || DownloadMode == pdmNone)
        return;
    PostMessage(TMdrPlaylistMessage::RecacheAll);
    RequestCacheAll();
}

void TMdrSimplePlaylistManager::RequestCacheAll()
{
    FAllDownloaded = false;
    if (DownloadMode == pdmSearchDownloadAll || DownloadMode == pdmDownloadAll)
        PostMessage(TMdrPlaylistMessage::CachesReDownloadAll);
}

void TMdrSimplePlaylistManager::ApplyDownloadMode()
{
    switch (DownloadMode) {
    case pdmSearchDownloadAll:
    case pdmSearchAll:
        RequestSearchAndDownload();
        break;
    case pdmDownloadAll:
        RequestCacheAll();
        break;
    case pdmNone:
        StopAll();
        break;
    }
}

// ---------------------------------------------------------------- song-links store

bool TMdrSimplePlaylistManager::AddSongLinksToEngines(TMdrSimplePlaylistItem *entry,
                                                      const TMdrSongSearchSongLinksGroupItem *group)
{
    if (!entry || !group || entry->Keyword().isEmpty())
        return false;
    QByteArray text = group->DataAsString();
    if (text.size() > MaxSongLinksBytes) {
        text = fittingLinksText(*group, MaxSongLinksBytes);
        spdlog::warn("Song links of {} cut to fit the store", utf8(entry->Keyword()));
    }
    if (text.isEmpty())
        return false;
    const QByteArray key = LinksKey(entry->Keyword());
    FSongLinks->DeleteKey(key);
    const bool stored = FSongLinks->AddValue(key, text);
    ResetSongLinkCounts();
    if (stored)
        Fire(OnLinksEngineSave);
    return stored;
}

void TMdrSimplePlaylistManager::DeleteSongLinksFromEngines(TMdrSimplePlaylistItem *entry)
{
    if (!entry)
        return;
    if (!entry->Keyword().isEmpty())
        FSongLinks->DeleteKey(LinksKey(entry->Keyword()));
    ResetSongLinkCounts();
}

TMdrSongSearchSongLinksGroupItem *TMdrSimplePlaylistManager::FindSongLinks(const TMdrSimplePlaylistItem *entry) const
{
    if (!entry || entry->Keyword().isEmpty())
        return nullptr;
    QByteArray text;
    if (FSongLinks->FindValue(LinksKey(entry->Keyword()), &text) < 0)
        return nullptr;
    FScratchLinks->Clear();
    FScratchLinks->SetDataAsString(text);
    return FScratchLinks.get();
}

void TMdrSimplePlaylistManager::ResetSongLinkCounts()
{
    // Every entry counts again when next asked: a store change costs the
    // same however long the list is.
    ++FSongLinksGeneration;
}

QString TMdrSimplePlaylistManager::SongLinksFileName(const QString &playlistFileName)
{
    const qsizetype dot = playlistFileName.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = playlistFileName.lastIndexOf(QLatin1Char('/'));
    const QString base = dot > slash ? playlistFileName.left(dot) : playlistFileName;
    return base + QLatin1String(".slnks");
}

void TMdrSimplePlaylistManager::OpenSongLinks(const QString &playlistFileName)
{
    const QString name = SongLinksFileName(playlistFileName);
    if (FSongLinks->IsOpen())
        FSongLinks->Close();
    if (QFileInfo(name).isFile()) {
        if (FSongLinks->Open(name, 3)) {
            ResetSongLinkCounts();
            return;
        }
        spdlog::warn("Cannot open song links file:{}, started empty", utf8(name));
    }
    // Written there at the next save.
    FSongLinks->CreateNew(name);
    ResetSongLinkCounts();
}

bool TMdrSimplePlaylistManager::SaveSongLinks(const QString &fileName)
{
    const QString target = SongLinksFileName(fileName);
    if (FSongLinks->FileName() != target) {
        // A store bound to another file moves over whole.
        auto moved = std::make_unique<TTextEngine>();
        moved->CompareOption = FSongLinks->CompareOption;
        moved->CreateNew(target);
        QByteArray key;
        QByteArray value;
        for (int i = 0; i < FSongLinks->Count(); ++i)
            if (FSongLinks->GetKeyValue(i, key, value))
                moved->SetValue(key, value);
        FSongLinks = std::move(moved);
    }
    return FSongLinks->Save();
}
