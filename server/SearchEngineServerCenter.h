#pragma once

#include "foundation/MediaEnumerations.h"
#include "server/ReplyLinkOrder.h"
#include "server/ServerRequest.h"

#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class TMdrSearchModules;
class TMdrSongSearchCaches;
class TMdrSongSearchSongLinksGroupItem;

// Serves one request of the loopback interface: reads the keyword and the
// search type, answers from the result cache when it may (at once, where the
// request arrived), else runs a live search through its search cache within
// the time limit (on the request's own thread), puts the found links in their
// final order and writes the "LinkGroups" reply.
class TSearchEngineServerCenter : public TMdrServerCenter
{
public:
    static constexpr quint32 DefaultSearchTimeOut = 120000;
    static constexpr int MaxCachedKeyword = 2047;

    TSearchEngineServerCenter();
    ~TSearchEngineServerCenter() override;

    // Refusals, the reply while exiting and answers from the result cache.
    bool HandleAtOnce(const TMdrServerRequest &Request, TMdrServerResponse &Response, int &Status) override;
    int HandleRequest(const TMdrServerRequest &Request, TMdrServerResponse &Response) override;
    void StopSearch() override;

    QString Keyword;
    // The ordinal of the request's TMdrUserSearchSongMimeType (0..255 as sent).
    int SearchType = usmtAllMusic;
    quint32 SearchTimeOutTickCount = DefaultSearchTimeOut;
    // Made at its first use.
    TMdrSongSearchCaches *SearchCaches() const { return &Caches(); }
    TMdrSongSearchSongLinksGroupItem *Links() const;
    const TMdrLinkFilterLists &FilterLists() const { return FFilters; }

    // Puts Links in their final order and writes the reply into Response;
    // the filter lists are read for it unless FiltersLoaded.
    void WriteReply(TMdrServerResponse &Response, bool FiltersLoaded = false);
    // The language's engines folder with the two filter lists.
    void LoadLinkFilters();

private:
    // Reads the keyword and the search type; the document kind (0: none).
    int ReadRequest(const TMdrServerRequest &Request);
    int SearchRequest(TMdrServerResponse &Response);
    void RunSearch(TMdrServerResponse &Response);
    bool LoadFromCache(quint64 *Generation = nullptr);
    // Writes the reply from the result cache; False when it has no links of
    // the keyword.
    bool AnswerFromCache(TMdrServerResponse &Response);
    void SaveToCache();
    void StartWatchdog();
    void StopWatchdog();

    // The search cache and its modules are made for a live search or a reply
    // written anew: an answer from the result cache needs neither.
    TMdrSongSearchCaches &Caches() const;

    mutable std::mutex FCachesLock; // making them, against StopSearch from other threads
    mutable std::unique_ptr<TMdrSongSearchCaches> FSearchCaches;
    mutable std::unique_ptr<TMdrSearchModules> FSearchModules;
    bool FStopAsked = false; // under FCachesLock
    TMdrLinkFilterLists FFilters;

    // The watchdog ends a live search at its time limit, whatever the
    // searching thread is doing.
    std::mutex FWatchLock;
    std::condition_variable FWatchWake;
    bool FWatchEnded = false;
    std::thread FWatchdog;
};
