#pragma once

#include "hitwallax/BatchDownEngineObjects.h"
#include "platform/HttpFetch.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class TMdrBatchDownListScanner;
class TMdrBatchDownSpecialItem;
class TUltraThread;

enum TMdrBatchDownEngineNotifyType { entUpdatingEngine, entUpdatingSongList };

// Keeps the chart lists of the download engines named in the definitions
// file, their cache file with its two-day refresh, the specials, and a
// keyword search over all of them. The refresh and the search run on
// workers of their own; every event runs in the thread that created the
// manager, while the worker waits.
//
// The lists that EngineItems answers are never changed in place: a refresh
// or a load builds new ones apart and puts them in place on the creating
// thread, just before OnRefreshGUI or OnLoadDone. A search reads the lists
// and keywords that were in place when it started, and keeps them alive as
// long as its results point into them. Read everything from the creating
// thread only.
class TMdrBatchDownEnginesManager : public TMdrBatchDownEngineObject
{
    ULTRA_CLASS(TMdrBatchDownEnginesManager)

public:
    using TNotifyEvent = std::function<void(TMdrBatchDownEnginesManager *Sender)>;
    // A list whose page the last refresh could not fetch: "engine - list"
    // and the page's address.
    struct TFetchFailure
    {
        QString Title;
        QString Url;
        bool operator==(const TFetchFailure &) const = default;
    };

    explicit TMdrBatchDownEnginesManager(TUltraComponent *Owner = nullptr);
    // Stops both workers without firing events at the owner.
    ~TMdrBatchDownEnginesManager() override;

    TMdrBatchDownEngineItem *EngineItems() const { return FEngineItems.get(); }
    TMdrBatchDownEnginesSearchItem *SearchResults() const { return FSearchResults.get(); }
    TMdrBatchDownSpecialItem *Specials() const { return FSpecials.get(); }
    const QString &LocalFileName() const { return FLocalFileName; }
    const QString &ParamsFileName() const { return FParamsFileName; }
    bool UpdateValid() const { return FUpdateValid; }
    bool Force() const { return FForce; }
    bool SongsUpdating() const { return FSongsUpdating.load(); }
    TMdrBatchDownEngineNotifyType NotifyType() const { return FNotifyType; }
    const QString &NotifyMsg() const { return FNotifyMsg; }
    const QString &Keyword() const { return FKeyword; }
    // The lists whose page the last refresh could not fetch, in the order
    // of the definitions; set before the refresh's OnRefreshGUI or
    // OnLoadDone.
    const std::vector<TFetchFailure> &FetchFailures() const { return FFetchFailures; }
    // The failure of the list Title ("engine - list"), or nullptr.
    const TFetchFailure *FetchFailureOf(const QString &Title) const;
    // True while a worker exists whose body has not ended.
    bool Updating() const;
    bool Searching() const;

    // Now, as a date-time number (see BatchDownEngineFiles); the two-day
    // rule reads it. The local clock unless set.
    std::function<double()> Clock;

    // Stops a running refresh, then starts one; with Force it refreshes
    // whatever the stored date and the cache. Not from the manager's own
    // events: the stop would wait for the worker that waits for them.
    void StartUpdate(bool Force);
    // Cuts the running fetch off and waits until the refresh has ended,
    // before its next list; a stopped refresh changes nothing and reports
    // nothing.
    void StopUpdate();
    // Searches the normalised Text in every song and special keyword; a
    // text that normalises to nothing starts nothing and keeps the results.
    // OnSearchStart fires before the results of the search before are
    // freed: a view drops its rows of them there.
    void SearchKeyword(const QString &Text);
    void StopSearch();

    // Record: Int32 1, the record of EngineItems, then the base record. A
    // record that cannot be read whole changes nothing.
    void LoadFromStream(TUltraStream &Stream) override;
    void SaveToStream(TUltraStream &Stream) const override;
    // The cache file: a missing or damaged one leaves the lists as they are.
    TUltraLoadResult LoadCache();
    bool SaveCache() const;

    TNotifyEvent OnRefreshGUI, OnUpdateDone, OnLoadDone, OnNotifyMsg, OnSongListUpdateDone;
    TNotifyEvent OnSearchStart, OnFindSong, OnSearchDone, OnSearchBreak;

    using TEngines = std::shared_ptr<TMdrBatchDownEngineItem>;
    // The engines of a record, or nullptr when it cannot be read whole.
    static TEngines ReadRecord(TUltraStream &Stream);
    static TEngines ReadCacheFile(const QString &FileName);
    static bool WriteCacheFile(const QString &FileName, const TMdrBatchDownEngineItem &Engines);

private:
    struct TSearchSnapshot
    {
        TEngines Engines;
        std::vector<std::shared_ptr<const TMdrBatchDownEngineSongObject>> Keywords;
    };

    void RunUpdate(TUltraThread *Thread, const TEngines &Base, const std::function<double()> &Now, bool Force);
    bool RefreshDue(double Now);
    // The refreshed lists, or nullptr when the refresh failed or was
    // stopped; the lists whose page could not be fetched go to Failures.
    TEngines BuildLists(TUltraThread *Thread, const TEngines &Base, std::vector<TFetchFailure> &Failures);
    void LoadDefinitions(TMdrBatchDownEngineItem &Engines) const;
    void LoadCacheFromWorker(TUltraThread *Thread);
    // Runs Method in the creating thread unless the refresh was stopped.
    void Report(TUltraThread *Thread, const std::function<void()> &Method);
    void Notice(TUltraThread *Thread, TMdrBatchDownEngineNotifyType Type, const QString &Message);
    void RunSearch(TUltraThread *Thread, const TSearchSnapshot &Snapshot, const QString &UpperKeyword);
    void Fire(const TNotifyEvent &Event);
    void ClearEvents();

    TEngines FEngineItems;
    QString FParamsFileName, FLocalFileName;
    std::unique_ptr<TMdrBatchDownListScanner> FScanner;
    TUltraThread *FUpdateThread = nullptr;
    TUltraThread *FSearchThread = nullptr;
    std::atomic<bool> FCancel{false};
    platform::HttpCutter FCutter; // cuts the refresh's fetch off at once
    std::atomic<bool> FSongsUpdating{false};
    bool FUpdateValid = false;
    bool FForce = false;
    TMdrBatchDownEngineNotifyType FNotifyType = entUpdatingEngine;
    QString FNotifyMsg;
    QString FKeyword;
    std::vector<TFetchFailure> FFetchFailures;
    std::unique_ptr<TMdrBatchDownEnginesSearchItem> FSearchResults;
    std::unique_ptr<TMdrBatchDownSpecialItem> FSpecials;
    TSearchSnapshot FSearchSnapshot; // what the results point into
};
