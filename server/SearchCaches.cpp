/*
 * Runs a keyword search on the active engine and keeps its usable links as a result list.
 * StartSearch clears the old results, lets the manager search, then has GetValid fill the list
 * from the links found. As links are checked, OnLinkChecked filters them and raises the progress;
 * a link it rejects is marked failed, which keeps it out of GetValid's list. Stop may come during
 * a search, and the manager is given FStopRequested's address so that the request can be seen
 * there.
 */
#include "server/SearchCaches.h"

#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraText.h"
#include "media/SongLinkItems.h"
#include "server/KeywordUtils.h"
#include "server/OnlineSongDownloader.h"
#include "server/SeekwellLog.h"
#include "server/SongLinkChecker.h"
#include "server/SongSearchFilters.h"

#include <mutex>

ULTRA_REGISTER_CLASS(TMdrSongSearchCacheItem)
ULTRA_REGISTER_CLASS(TMdrSearchModules)

// ---------------------------------------------------------------- cache item

TMdrSongSearchCacheItem::TMdrSongSearchCacheItem(TUltraComponent *owner)
    : TUltraItemObject(owner), FLinks(new TMdrSongSearchSongLinksGroupItem(this))
{
}

void TMdrSongSearchCacheItem::SetProgress(int Value)
{
    FProgress = Value;
    if (OnProgressChange)
        OnProgressChange(this);
}

void TMdrSongSearchCacheItem::Reset()
{
    Keyword.clear();
    // Goes through SetProgress so that a listener hears of the return to 0.
    SetProgress(0);
}

TMdrSearchModules::TMdrSearchModules(TUltraComponent *owner) : TUltraItemObject(owner)
{
}

// ---------------------------------------------------------------- search cache

TMdrSongSearchCaches::TMdrSongSearchCaches(TUltraComponent *owner)
    : TUltraComponent(owner),
      FCacheItem(new TMdrSongSearchCacheItem(this)),
      FFilterParams(new TMdrSongSearchFilterParamData(this)),
      FFilters(new TMdrSongSearchFilters(this))
{
    FFilters->InitFilters();
}

TMdrSongSearchCaches::~TMdrSongSearchCaches()
{
    // Its managers stop their checkers before the filters go.
    delete FMultiSearch;
    FMultiSearch = nullptr;
}

// Built on first use. EngineFolder, LinkCheckMode and the other settings are read here once, so a
// later change does not reach the existing manager through this method. Without an active engine
// FMultiSearch still stays set, and later calls do not load the engines again.
void TMdrSongSearchCaches::EnsureMultiSearch()
{
    if (FMultiSearch)
        return;
    FMultiSearch = new TMdrMultiSearchMan(this);
    FMultiSearch->EngineFolder = EngineFolder;
    FMultiSearch->OnLinkChecked = [this](TMdrMultiSearchMan *, TMdrSongSearchManager *Manager,
                                         TMdrOnlineSongLinkDataItem *Link) { OnLinkChecked(Manager, Link); };
    FMultiSearch->Init();
    FMultiSearch->LoadAllEngines();
    if (!FMultiSearch->ActiveItem())
        return;
    TMdrSongSearchManager *manager = FMultiSearch->ActiveItem()->SearchMan();
    manager->OwnerStop = &FStopRequested;
    manager->FoundLinks()->SetSorted(false);
    manager->SetLinkCheckMode(LinkCheckMode);
    TMdrOnlineSongLinkCheckers *checkers = manager->LinkCheckers();
    checkers->SetCheckMode(LinkCheckMode);
    checkers->ConnectCountDownTicks = CheckCountDownMs;
    checkers->DownloadCountDownTicks = CheckCountDownMs;
    checkers->SetCheckItemCount(LinksCheckedAtOnce);
}

TMdrSongSearchManager *TMdrSongSearchCaches::GetActiveManager()
{
    EnsureMultiSearch();
    TMdrMultiSearchItem *item = FMultiSearch->ActiveItem();
    if (!item)
        return nullptr;
    if (!item->SearchMan())
        TSeekwellLog::Error(QStringLiteral("Cannot get valid active SearchMan handle!"));
    return item->SearchMan();
}

void TMdrSongSearchCaches::StartSearch(const QString &Keyword)
{
    if (Keyword.isEmpty())
        return;
    TMdrSongSearchManager *manager = GetActiveManager();
    FCacheItem->SongLinksGroup()->Clear();
    if (manager) {
        // Held for this block only; GetValid takes the same lock again after the search.
        std::lock_guard lock(manager->Lock());
        manager->FoundLinks()->Clear();
    }
    const QString normalised = TUltraText::NormalizeText(Keyword, QLatin1Char(' '));
    if (normalised.isEmpty())
        return;
    FCacheItem->Reset();
    // Set after Reset, which clears Keyword.
    FCacheItem->Keyword = normalised;
    FSearching = true;
    FAcceptedCount = 0;
    // Stop sets its flag before it looks at FSearching: one of the two sees
    // the other, so a stop is never lost between them.
    if (!IsExiting() && manager && !FStopRequested) {
        manager->Reset();
        manager->SetMimeType(SearchType);
        manager->Search(normalised);
    }
    if (GetValid() && manager)
        manager->Stop();
    FStopRequested = false; // it ended this search; the next one runs
}

void TMdrSongSearchCaches::Stop()
{
    FStopRequested = true;
    if (!FSearching)
        return;
    try {
        if (FMultiSearch)
            FMultiSearch->StopAll();
    } catch (...) {
    }
    // Reached even when StopAll throws, as the exception is dropped above.
    FSearching = false;
}

void TMdrSongSearchCaches::OnLinkChecked(TMdrSongSearchManager *Manager, TMdrOnlineSongLinkDataItem *Link)
{
    if (!Manager || !Link || Link->KeyVerifyId != Manager->SearchStamp())
        return; // a link of an earlier search
    FFilterParams->Title = Link->SongTitle;
    FFilterParams->Artist = Link->ArtistTitle;
    FFilterParams->Album = Link->AlbumTitle;
    FFilterParams->ConnectSpeed = Link->ConnectSpeed;
    FFilterParams->FileSize = Link->SongFileSize;
    FFilters->Execute(FFilterParams->ToText());
    // A match rejects a link only when StopMark is set with it. Progress is the count of accepted
    // links, not a percentage: the third one sets it to 3.
    if (!(FFilters->Matched && FFilters->StopMark)) {
        Manager->SortFoundLinks();
        ++FAcceptedCount;
        ++Manager->ValidLinkCount;
        FCacheItem->SetProgress(FAcceptedCount);
    } else {
        Link->ConnectSpeed = 0;
        Link->SongFileSize = 0;
        Link->ConnectState = lcsFailed;
    }
}

// Fills the list in three rounds from the sorted links whose check succeeded: up to LinksPerPass
// that pass CheckLink with the keyword test, up to as many again without that test if the first
// round added one, then the rest with no CheckLink and no limit. With no keyword hit but four
// distinct checked links, the second round is skipped and the third adds all four. False means no
// keyword, no manager or an empty list.
bool TMdrSongSearchCaches::GetValid()
{
    TSeekwellLog::Value("SearchCaches GetValid Song Keyword", FCacheItem->Keyword);
    if (FCacheItem->Keyword.isEmpty())
        return false;
    TMdrSongSearchSongLinksGroupItem *list = FCacheItem->SongLinksGroup();
    list->Clear();
    QStringList words;
    TMdrSearchKeywordUtils::SplitKeyword(FCacheItem->Keyword, words);
    TMdrSongSearchManager *manager = GetActiveManager();
    if (!manager)
        return false;
    std::lock_guard lock(manager->Lock());
    manager->SortFoundLinks();
    TMdrOnlineSongLinkDataItem *found = manager->FoundLinks();

    // Type and size alone make two links the same, whatever their URLs: of two MP3s of 4000000
    // bytes, the second one reached is left out. This also lets each round skip what an earlier
    // one took.
    const auto hasSame = [&](const TMdrOnlineSongLinkDataItem &link) {
        for (int i = 0; i < list->Count(); ++i) {
            const TMdrOnlineSongLinkDataItem *kept = list->GetItem(i)->LinkItem();
            if (kept->SongType == link.SongType && kept->SongFileSize == link.SongFileSize)
                return true;
        }
        return false;
    };
    const auto append = [&](TMdrOnlineSongLinkDataItem &link) {
        TMdrOnlineSongLinkDataItem *copy = list->AddNewItem()->LinkItem();
        copy->Assign(link);
        // The last round does not clear HiSpeed on the found link, so the copy is cleared here.
        copy->HiSpeed = false;
    };
    // A pass takes links that pass the check, up to its number.
    const auto pass = [&](bool keywordTest) {
        int added = 0;
        for (int i = 0; i < found->Count() && added < LinksPerPass; ++i) {
            TMdrOnlineSongLinkDataItem *link = found->GetItem(i);
            if (!link || link->ConnectState != lcsSuccess)
                continue;
            link->HiSpeed = false;
            if (CheckLink(*link, words, keywordTest) && !hasSame(*link)) {
                append(*link);
                ++added;
            }
        }
        return added;
    };
    if (pass(true) > 0)
        pass(false);
    TSeekwellLog::Value("Check Valid Song Count", list->Count());
    int added = 0;
    for (int i = 0; i < found->Count(); ++i) {
        TMdrOnlineSongLinkDataItem *link = found->GetItem(i);
        if (link && link->ConnectState == lcsSuccess && !hasSame(*link)) {
            append(*link);
            ++added;
        }
    }
    TSeekwellLog::Value("After Check SongLinks, Add Links Count", added);
    TSeekwellLog::Value("SearchCaches SongLinksGroup Count", list->Count());
    if (list->Count() == 0)
        return false;
    // The manager's lock is still held while this handler runs.
    if (OnLinksValid)
        OnLinksValid(this);
    return true;
}
