/*
 * Answers one search request, from the shared result cache if possible and otherwise by a live
 * search. HandleAtOnce tries the cache and returns false when a search is needed; HandleRequest
 * then goes through RunSearch, which searches under a watchdog, writes the reply and stores the
 * links. The links pass through the search cache's link list, which WriteReply reorders and
 * filters in place. StopSearch may come from another thread at any moment, so the making of the
 * search cache and the stop flag share one lock.
 */
#include "server/SearchEngineServerCenter.h"

#include "foundation/AppPaths.h"
#include "foundation/UltraGlobalRes.h"
#include "foundation/UltraSysUtils.h"
#include "foundation/UltraText.h"
#include "foundation/UltraXMLUtils.h"
#include "media/SongLinkItems.h"
#include "server/LinkGroupsReply.h"
#include "server/OnlineSongDownloader.h"
#include "server/SearchCaches.h"
#include "server/SearchEngineCachesCenter.h"
#include "server/SeekwellLog.h"

#include <array>
#include <chrono>
#include <mutex>
#include <utility>

namespace {

// Document kinds by position: 0 "Unknown", 1 "Search".
int documentKind(const QString &path)
{
    // One leading slash is dropped and case is ignored: "/search" gives 1, while "/search/"
    // matches nothing and gives 0.
    const QString name = path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
    static const char *const kinds[] = {"Unknown", "Search"};
    for (int i = 0; i < 2; ++i)
        if (name.compare(QLatin1String(kinds[i]), Qt::CaseInsensitive) == 0)
            return i;
    return 0;
}

// The filter lists of the language whose folder is languageFolder, each
// found file by file among the program's, the user's and the shipped folders.
// Every reply reads them: each thread looks for them once a second at most,
// and again at once when a folder or the language changes.
std::pair<QString, QString> filterFiles(const QString &languageFolder)
{
    InitAppPaths();
    using Clock = std::chrono::steady_clock;
    constexpr auto Fresh = std::chrono::seconds(1);
    struct Found
    {
        // The folders they were looked for in, compared one by one: no key
        // is put together for every reply.
        std::array<QString, 4> folders;
        std::pair<QString, QString> files;
        Clock::time_point at;
    };
    // One per thread, so no lock is needed. Only the paths are remembered; LoadLinkFilters still
    // passes them to Load for each reply.
    thread_local Found found;
    const Clock::time_point now = Clock::now();
    // Same order as the folders stored in found below, since they are compared by position.
    const std::array<const QString *, 4> folders{&AppPath, &UserDataPath, &ShippedDataPath, &languageFolder};
    const auto same = [&] {
        for (std::size_t i = 0; i < folders.size(); ++i)
            if (*folders[i] != found.folders[i])
                return false;
        return true;
    };
    if (now - found.at < Fresh && same())
        return found.files;
    const QString engines = languageFolder + QStringLiteral("Engines/");
    found = {{AppPath, UserDataPath, ShippedDataPath, languageFolder},
             {GetResourceFile(engines + TMdrLinkFilterLists::UrlFiltersName),
              GetResourceFile(engines + TMdrLinkFilterLists::TitleFiltersName)},
             now};
    return found.files;
}

} // namespace

TSearchEngineServerCenter::TSearchEngineServerCenter()
{
    // The filter lists are read for each reply, when they are used.
}

TSearchEngineServerCenter::~TSearchEngineServerCenter()
{
    // The watchdog thread uses this object, and destroying a std::thread that is still joinable
    // ends the program.
    StopWatchdog();
}

// The reference stays good after the lock is released, because the cache, once made, is not
// replaced while the centre lives.
TMdrSongSearchCaches &TSearchEngineServerCenter::Caches() const
{
    std::lock_guard lock(FCachesLock);
    if (!FSearchCaches) {
        auto caches = std::make_unique<TMdrSongSearchCaches>();
        caches->EngineFolder = QStringLiteral("Engines\\");
        auto modules = std::make_unique<TMdrSearchModules>();
        modules->SearchCaches = caches.get();
        // Passes on a stop that came before there was a cache to stop; StartSearch then runs no
        // search.
        if (FStopAsked)
            caches->Stop();
        // Both are stored only when complete, so an exception above leaves neither. FSearchModules
        // is declared later and so destroyed first: its pointer never outlives the cache.
        FSearchCaches = std::move(caches);
        FSearchModules = std::move(modules);
    }
    return *FSearchCaches;
}

TMdrSongSearchSongLinksGroupItem *TSearchEngineServerCenter::Links() const
{
    return Caches().CacheItem()->SongLinksGroup();
}

int TSearchEngineServerCenter::ReadRequest(const TMdrServerRequest &Request)
{
    if (Request.Params.isEmpty())
        return 0;
    const int kind = documentKind(Request.Path);
    if (kind == 0)
        return 0;
    Keyword = TUltraXMLUtils::DecodeEscapes(Request.Param(QStringLiteral("key")));
    const int mime = Request.Param(QStringLiteral("mime")).trimmed().toInt(nullptr, 10);
    // Keeps the low byte: 257 becomes 1 and -1 becomes 255. Text that is no number gives 0 from
    // toInt.
    SearchType = mime & 0xFF;
    return kind;
}

// True means Status is final; false means HandleRequest has to do the work. An exception counts as
// an answer, 504, so no live search follows it.
bool TSearchEngineServerCenter::HandleAtOnce(const TMdrServerRequest &Request, TMdrServerResponse &Response,
                                             int &Status)
{
    try {
        if (ReadRequest(Request) != 1 || Keyword.isEmpty()) {
            Status = 504;
            return true;
        }
        if (IsExiting()) {
            Status = Response.Status; // no search starts: an empty reply
            return true;
        }
        if (!CacheUsed || !AnswerFromCache(Response))
            return false;
        Status = Response.Status;
    } catch (...) {
        Status = 504;
    }
    return true;
}

// Reads the request anew and so does not depend on HandleAtOnce having run. Another document kind,
// an empty keyword or an exception gives 504.
int TSearchEngineServerCenter::HandleRequest(const TMdrServerRequest &Request, TMdrServerResponse &Response)
{
    int result = 504;
    try {
        if (ReadRequest(Request) == 1)
            result = SearchRequest(Response);
    } catch (...) {
        result = 504;
    }
    return result;
}

int TSearchEngineServerCenter::SearchRequest(TMdrServerResponse &Response)
{
    if (Keyword.isEmpty())
        return 504;
    RunSearch(Response);
    // Set to 200 only when a reply was written; otherwise it is still the status the response came
    // with.
    return Response.Status;
}

void TSearchEngineServerCenter::RunSearch(TMdrServerResponse &Response)
{
    if (IsExiting())
        return;
    Links()->Clear();
    // Tried again because another request may have stored this keyword since HandleAtOnce looked.
    if (CacheUsed && AnswerFromCache(Response))
        return;
    TSeekwellLog::Msg("Search Keyword, start timeout check.");
    StartWatchdog();
    TMdrSongSearchCaches &caches = Caches();
    caches.SearchType = SearchType;
    if (TMdrSongSearchManager *manager = caches.GetActiveManager())
        manager->SetMimeType(SearchType);
    TSeekwellLog::Value("Search Cache", Keyword);
    caches.StartSearch(Keyword);
    // The time limit covers the search alone. If StartSearch throws, this line is skipped and the
    // destructor ends the watchdog.
    StopWatchdog();
    WriteReply(Response);
    // Comes after WriteReply, so the links are stored as ordered, combined and filtered there. A
    // search cut short by the watchdog takes the same path.
    SaveToCache();
    TUltraSysUtils::TrimWorkingSet();
}

bool TSearchEngineServerCenter::LoadFromCache(quint64 *Generation)
{
    if (!CachesMan || Keyword.size() > MaxCachedKeyword)
        return false;
    try {
        if (!CachesMan->CopyLinks(Keyword, *Links(), Generation))
            return false;
    } catch (...) {
        // A failed copy counts as not found, and a live search can still answer.
        return false;
    }
    return Links()->Count() >= 1;
}

bool TSearchEngineServerCenter::AnswerFromCache(TMdrServerResponse &Response)
{
    if (!CachesMan || Keyword.size() > MaxCachedKeyword)
        return false;
    // A reply written before from the same entry, keyword and filter lists
    // is the same again: it goes out with its log lines.
    LoadLinkFilters();
    // The filter lists are part of the match, so they have to be loaded before this look-up. A hit
    // leaves Links untouched and needs no search cache.
    if (const auto reply = CachesMan->FindReply(Keyword, FFilters.BadUrlTags, FFilters.BadTitleTags)) {
        TSeekwellLog::Msg(reply->LogTexts);
        Response.Content = reply->Content;
        Response.Status = 200;
        return true;
    }
    quint64 generation = 0;
    Links()->Clear();
    if (!LoadFromCache(&generation))
        return false;
    // Must exist before WriteReply logs: its texts are stored with the reply and logged again at
    // each later hit.
    const TSeekwellLogRecorder lines;
    WriteReply(Response, true);
    // A reply that failed to be written is not kept. The generation from CopyLinks lets KeepReply
    // refuse it if the entry was renewed meanwhile.
    if (Response.Status == 200 && !Response.Content.isEmpty())
        CachesMan->KeepReply(
            generation, std::make_shared<const TSearchEngineReply>(TSearchEngineReply{
                            Keyword, FFilters.BadUrlTags, FFilters.BadTitleTags, Response.Content, lines.Texts()}));
    return true;
}

void TSearchEngineServerCenter::SaveToCache()
{
    // An empty result is not stored, so the next request for the keyword searches again.
    if (CacheUsed && Links()->Count() >= 1 && CachesMan)
        CachesMan->AttachLinksGroup(Keyword, Links());
}

void TSearchEngineServerCenter::LoadLinkFilters()
{
    CreateUltraGlobalRes();
    const auto [urlFilters, titleFilters] = filterFiles(UltraGlobalRes()->GetLanguageFolderName());
    FFilters.Load(urlFilters, titleFilters);
}

// Each step has its own try, so when one fails the links go on to the next as they are. With no
// links at the start, Response stays untouched.
void TSearchEngineServerCenter::WriteReply(TMdrServerResponse &Response, bool FiltersLoaded)
{
    TMdrSongSearchSongLinksGroupItem &links = *Links();
    if (links.Count() == 0) {
        TSeekwellLog::Msg("Engine 搜索完成，但是搜索结果为空");
        return;
    }
    try {
        TMdrReplyLinkOrder::SortLinks(links);
    } catch (...) {
        TSeekwellLog::Msg("SortLinks except!");
    }
    try {
        TMdrReplyLinkOrder::FixLinksOrder(links, Keyword, Caches().LinkCheck);
    } catch (...) {
        TSeekwellLog::Msg("FixLinksOrder except!");
    }
    try {
        TMdrReplyLinkOrder::CombineLinks(links);
    } catch (...) {
        TSeekwellLog::Msg("CombineLinks except!");
    }
    try {
        if (!FiltersLoaded)
            LoadLinkFilters();
        TMdrReplyLinkOrder::CheckTitleFilters(links, FFilters.BadTitleTags);
        TMdrReplyLinkOrder::CheckLinkFilters(links, FFilters.BadUrlTags);
    } catch (...) {
        TSeekwellLog::Msg("Links Filter except!");
    }
    TSeekwellLog::Value("Engine Search Result Links Count", links.Count());
    for (int i = 0; i < links.Count(); ++i) {
        const TMdrOnlineSongLinkDataItem &link = *links.GetItem(i)->LinkItem();
        QString urls;
        for (int u = 0; u < link.SongUrls()->Count(); ++u)
            urls += QLatin1Char(',') + link.SongUrls()->GetItem(u)->Url;
        // The addresses go in last: a later arg would take an escape such as %20 in them for a
        // place marker.
        TSeekwellLog::Msg(QStringLiteral("SongLinkItem: %1, Link Count: %2, File Size:%3, Urls: %4")
                              .arg(i)
                              .arg(link.SongUrls()->Count())
                              .arg(link.SongFileSize)
                              .arg(urls));
    }
    try {
        Response.Content = TMdrLinkGroupsReply::Write(Keyword, links);
        // Set after Write has returned, so an exception there leaves the earlier status, and
        // AnswerFromCache will not keep the reply.
        Response.Status = 200;
    } catch (...) {
        TSeekwellLog::Msg("Write links to XML except!");
    }
}

// Runs on the watchdog's thread too, where an escaping exception would end the program; hence the
// catch around Stop. FStopAsked is not reset, so the stop holds for the rest of the centre's life.
void TSearchEngineServerCenter::StopSearch()
{
    TMdrSongSearchCaches *caches = nullptr;
    {
        std::lock_guard lock(FCachesLock);
        FStopAsked = true; // a cache made later starts stopped
        caches = FSearchCaches.get();
    }
    // Outside the lock: the cache lives as long as the centre.
    try {
        if (caches)
            caches->Stop();
    } catch (...) {
    }
}

void TSearchEngineServerCenter::StartWatchdog()
{
    // Assigning to a std::thread that is still joinable would end the program, so an earlier
    // watchdog is joined first. This also leaves FWatchEnded true, which is why it is reset next.
    StopWatchdog();
    {
        std::lock_guard lock(FWatchLock);
        FWatchEnded = false;
    }
    const auto limit = std::chrono::milliseconds(SearchTimeOutTickCount);
    FWatchdog = std::thread([this, limit] {
        std::unique_lock lock(FWatchLock);
        // True means the search ended in time. The predicate covers chance wake-ups and a
        // StopWatchdog that came before the wait began. With the default 120000 the wait lasts two
        // minutes.
        if (FWatchWake.wait_for(lock, limit, [this] { return FWatchEnded; }))
            return;
        lock.unlock();
        TSeekwellLog::Msg("Engine search time out, and stop search");
        TSeekwellLog::Msg("Engine: Stop Search ");
        StopSearch();
    });
}

// Harmless when no watchdog runs, but not to be called on the watchdog's own thread, which cannot
// join itself.
void TSearchEngineServerCenter::StopWatchdog()
{
    {
        std::lock_guard lock(FWatchLock);
        // Set under the lock, so the change cannot fall between the watchdog's test and its wait
        // and be missed.
        FWatchEnded = true;
    }
    FWatchWake.notify_all();
    // Also waits for a StopSearch already under way, so after this the watchdog no longer touches
    // the centre.
    if (FWatchdog.joinable())
        FWatchdog.join();
}
