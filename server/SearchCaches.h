#pragma once

#include "foundation/MediaEnumerations.h"
#include "foundation/UltraObjects.h"
#include "server/SongLinkCheck.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class TMdrMultiSearchMan;
class TMdrOnlineSongLinkDataItem;
class TMdrSongSearchFilterParamData;
class TMdrSongSearchFilters;
class TMdrSongSearchManager;
class TMdrSongSearchSongLinksGroupItem;

// The keyword of one request's search, its progress and its link list.
class TMdrSongSearchCacheItem : public TUltraItemObject
{
    ULTRA_CLASS(TMdrSongSearchCacheItem)

public:
    explicit TMdrSongSearchCacheItem(TUltraComponent *owner = nullptr);

    QString Keyword;
    int Progress() const { return FProgress; }
    void SetProgress(int Value);
    TMdrSongSearchSongLinksGroupItem *SongLinksGroup() const { return FLinks; }
    // Empties the keyword; the progress becomes 0.
    void Reset();

    std::function<void(TMdrSongSearchCacheItem *Sender)> OnProgressChange;

private:
    std::atomic<int> FProgress{0};
    TMdrSongSearchSongLinksGroupItem *FLinks; // owned through the component tree
};

// Runs the live search of one request through a multi-search manager and
// decides which of the checked links go into the request's link list, and in
// which order: first the links that pass the full link check, then the
// others, each pair of type and size once.
class TMdrSongSearchCaches : public TUltraComponent
{
public:
    static constexpr int LinksPerPass = 5;
    static constexpr int CheckCountDownMs = 30000;
    static constexpr int LinksCheckedAtOnce = 5;

    explicit TMdrSongSearchCaches(TUltraComponent *owner = nullptr);
    ~TMdrSongSearchCaches() override;
    const char *ClassName() const override { return "TMdrSongSearchCaches"; }

    QString EngineFolder = QStringLiteral("Engines\\");
    int SearchType = usmtAllMusic; // TMdrUserSearchSongMimeType ordinal
    TMdrSongSearchCacheItem *CacheItem() const { return FCacheItem; }
    bool Searching() const { return FSearching; }
    int AcceptedCount() const { return FAcceptedCount; }
    TMdrSongLinkCheck LinkCheck;
    TMdrSongLinkCheckMode LinkCheckMode = slcmDownload;

    // Runs the whole search for Keyword and fills the link list; returns
    // when done. A stop that came before is honoured: no search runs.
    void StartSearch(const QString &Keyword);
    // Stops the running search, or the next one when none runs yet; from
    // any thread.
    void Stop();
    bool CheckLink(const TMdrOnlineSongLinkDataItem &Link, const QStringList &Words, bool KeywordTest) const
    {
        return LinkCheck.CheckLink(Link, Words, KeywordTest);
    }
    // The active search manager, the multi-search manager made first when
    // needed; nullptr when it has no active item.
    TMdrSongSearchManager *GetActiveManager();
    TMdrMultiSearchMan *MultiSearchMan() const { return FMultiSearch; }

    // Collects the link list from the active manager's found links; True
    // when it holds links.
    bool GetValid();

    std::function<void(TMdrSongSearchCaches *Sender)> OnLinksValid;

private:
    void EnsureMultiSearch();
    // For each link a checker accepted; in the checker's thread, the
    // manager's lock held.
    void OnLinkChecked(TMdrSongSearchManager *Manager, TMdrOnlineSongLinkDataItem *Link);

    TMdrMultiSearchMan *FMultiSearch = nullptr; // owned through the component tree
    TMdrSongSearchCacheItem *FCacheItem;        // owned through the component tree
    TMdrSongSearchFilterParamData *FFilterParams;
    TMdrSongSearchFilters *FFilters;
    std::atomic<bool> FSearching{false};
    std::atomic<bool> FStopRequested{false};
    int FAcceptedCount = 0;
};

// What a request's centre holds for its search: the keyword utilities and a
// reference to its search cache (which the centre owns).
class TMdrSearchModules : public TUltraItemObject
{
    ULTRA_CLASS(TMdrSearchModules)

public:
    explicit TMdrSearchModules(TUltraComponent *owner = nullptr);

    TMdrSongSearchCaches *SearchCaches = nullptr;
};
