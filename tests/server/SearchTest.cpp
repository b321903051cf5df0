#include "MusicSites.h"
#include "QtApp.h"
#include "ReplyDocument.h"
#include "SeekwellLogCapture.h"
#include "TemporaryHome.h"
#include "WitnessSites.h"

#include "foundation/UltraGlobalRes.h"
#include "media/SongLinkItems.h"
#include "server/LinkProbe.h"
#include "server/OnlineSongDownloader.h"
#include "server/SearchCaches.h"
#include "server/SearchEngineCachesCenter.h"
#include "server/SearchEngineServerCenter.h"
#include "server/ServerRequest.h"

#include <QElapsedTimer>

#include <thread>

#include <gtest/gtest.h>

namespace {

struct SearchFixture : ::testing::Test
{
    void SetUp() override
    {
        testsupport::ensureQtApp();
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(sites.start());
        // The sites live on loopback: probes may go there in these tests.
        TMdrProbeAddressPolicy::WritePrivateAddressesAllowed(true);
        CreateUltraGlobalRes();
        UltraGlobalRes()->SetExiting(false);
    }

    // Runs one request through a fresh centre, as the HTTP front does.
    int search(const QByteArray &target, TMdrServerResponse &response, TSearchEngineCachesManager *cache = nullptr,
               quint32 timeout = TSearchEngineServerCenter::DefaultSearchTimeOut)
    {
        TSearchEngineServerCenter centre;
        centre.CacheUsed = cache != nullptr;
        centre.CachesMan = cache;
        centre.SearchTimeOutTickCount = timeout;
        return centre.HandleRequest(ParseServerRequest("GET", target), response);
    }

    TemporaryHome home;
    MusicSites sites;
};

TEST_F(SearchFixture, AKeywordRunsThroughTheEnginesAndComesBackCheckedFilteredAndMerged)
{
    MusicSites::writeEngines(home, {{QStringLiteral("SongHall.ini"), sites.songHallEngine()},
                                    {QStringLiteral("Broken.ini"), MusicSites::brokenEngine()},
                                    {QStringLiteral("TuneCellar.ini"), sites.tuneCellarEngine()},
                                    {QStringLiteral("Gamma.ini"), sites.gammaEngine()}});
    SeekwellLogCapture log;
    TMdrServerResponse response;
    ASSERT_EQ(search("/search?Key=qing+tian&mime=0", response), 200);
    const ReplyDocument reply = ReplyDocument::parse(response.Content);
    ASSERT_TRUE(reply.valid) << response.Content.toStdString();
    EXPECT_EQ(reply.keyword, QStringLiteral("qing tian"));
    EXPECT_EQ(reply.linkCount, int(reply.links.size()));

    // The broken file cost its own engine only.
    EXPECT_TRUE(log.contains("Engine file Broken.ini skipped"));
    // All three result pages were taken.
    EXPECT_EQ(sites.requestsTo("/find"), 3);

    const ReplyLink *a1 = reply.withUrl(QStringLiteral("/files/a1.mp3"));
    const ReplyLink *moved = reply.withUrl(QStringLiteral("/files/moved.mp3"));
    const ReplyLink *slow = reply.withUrl(QStringLiteral("/files/slow.mp3"));
    const ReplyLink *wma = reply.withUrl(QStringLiteral("/files/a6.wma"));
    const ReplyLink *cellarWma = reply.withUrl(QStringLiteral("/files/b1.wma"));
    const ReplyLink *gamma = reply.withUrl(QStringLiteral("/files/g1.mp3"));
    const ReplyLink *ringtone = reply.withUrl(QStringLiteral("/files/ringtone-qt.mp3"));
    ASSERT_TRUE(a1 && moved && slow && wma && cellarWma && gamma && ringtone) << response.Content.toStdString();
    EXPECT_EQ(reply.links.size(), 7u);
    // Dead, too small and too short for the filter chain: none of them.
    for (const char *gone : {"/files/dead.mp3", "/files/tiny.mp3", "/files/mid.mp3"})
        EXPECT_EQ(reply.withUrl(QString::fromLatin1(gone)), nullptr) << gone;

    // The same file under two host names became one link with two URLs.
    EXPECT_EQ(a1->urls.size(), 2);
    EXPECT_TRUE(a1->urls.contains(sites.root() + QStringLiteral("/files/a1.mp3")));
    EXPECT_TRUE(a1->urls.contains(sites.altRoot() + QStringLiteral("/files/a1.mp3")));
    EXPECT_TRUE(a1->source.contains(QStringLiteral("SongHall")) && a1->source.contains(QStringLiteral("TuneCellar")));
    EXPECT_EQ(a1->fileSize, MusicSites::A1Size);

    for (const ReplyLink &link : reply.links) {
        EXPECT_EQ(link.connectState, int(lcsSuccess));
        EXPECT_EQ(link.mediaType, int(mctAudio));
        EXPECT_GE(link.downloadSpeed, 0);
    }
    // The probe followed the redirect and kept the address it was given.
    EXPECT_EQ(moved->fileSize, MusicSites::MovedSize);
    EXPECT_EQ(moved->songTitle, QStringLiteral("Qing Tian (Live)"));
    EXPECT_EQ(slow->fileSize, MusicSites::SlowSize);
    EXPECT_GT(slow->connectSpeed, 500); // it took its time
    EXPECT_LT(slow->downloadSpeed, 4 * MusicSites::SlowBytesPerSecond);
    EXPECT_EQ(wma->songType, int(mafWMA));
    EXPECT_EQ(wma->fileSize, MusicSites::WmaSize);
    EXPECT_EQ(cellarWma->fileSize, MusicSites::CellarWmaSize);
    // A lone title "artist - song - album" was split.
    EXPECT_EQ(gamma->artistTitle, QStringLiteral("Jay Chou"));
    EXPECT_EQ(gamma->songTitle, QStringLiteral("Qing Tian (Karaoke)"));
    EXPECT_EQ(gamma->albumTitle, QStringLiteral("Hits"));
    EXPECT_EQ(gamma->source, QStringLiteral("Gamma"));

    // MP3s first, the slow one after the fast ones, then the WMAs; the links
    // the filter lists name moved to the end, the URL tag's last.
    const int slowAt = reply.indexOf(slow);
    EXPECT_LT(reply.indexOf(a1), slowAt);
    EXPECT_LT(reply.indexOf(moved), slowAt);
    EXPECT_LT(slowAt, reply.indexOf(wma));
    EXPECT_LT(slowAt, reply.indexOf(cellarWma));
    EXPECT_EQ(reply.indexOf(gamma), 5);
    EXPECT_EQ(reply.indexOf(ringtone), 6);
}

TEST_F(SearchFixture, ChecksStillQueuedWhenTheEnginesReturnAreWaitedFor)
{
    MusicSites::writeEngines(home, {{QStringLiteral("Delta.ini"), sites.deltaEngine()}});
    QElapsedTimer clock;
    clock.start();
    TMdrServerResponse response;
    ASSERT_EQ(search("/search?Key=qing+tian", response), 200);
    // Two probes at a time, each waiting for its first bytes: the engine had
    // long returned when the last ones were done.
    EXPECT_GE(clock.elapsed(), 2 * MusicSites::DeltaDelayMs);
    const ReplyDocument reply = ReplyDocument::parse(response.Content);
    EXPECT_EQ(int(reply.links.size()), MusicSites::DeltaCount);
}

TEST_F(SearchFixture, TheSearchTypeKeepsOnlyItsFiles)
{
    MusicSites::writeEngines(home, {{QStringLiteral("SongHall.ini"), sites.songHallEngine()},
                                    {QStringLiteral("TuneCellar.ini"), sites.tuneCellarEngine()}});
    for (const QByteArray mime : {"2", "258"}) {
        TMdrServerResponse response;
        ASSERT_EQ(search("/search?key=qing+tian&mime=" + mime, response), 200);
        const ReplyDocument reply = ReplyDocument::parse(response.Content);
        ASSERT_TRUE(reply.valid);
        EXPECT_FALSE(reply.links.empty());
        for (const ReplyLink &link : reply.links)
            for (const QString &url : link.urls)
                EXPECT_TRUE(url.endsWith(QLatin1String(".mp3"))) << url.toStdString();
        // The type went into the search URL as the engine's text for it.
        EXPECT_EQ(sites.server().requests().first().arguments.value("type"), QByteArray("mp3"));
        sites.server().clearRequests();
    }
    // No search type of ours takes no link: an empty reply.
    TMdrServerResponse none;
    EXPECT_EQ(search("/SEARCH?KEY=qing+tian&mime=5", none), 200);
    EXPECT_TRUE(none.Content.isEmpty());
}

TEST_F(SearchFixture, PagingStopsAtTheEnginesPageLimit)
{
    MusicSites::writeEngines(home, {{QStringLiteral("SongHall.ini"), sites.songHallEngine(2)}});
    TMdrServerResponse response;
    ASSERT_EQ(search("/search?Key=qing+tian", response), 200);
    EXPECT_EQ(sites.requestsTo("/find"), 2);
    const ReplyDocument reply = ReplyDocument::parse(response.Content);
    EXPECT_NE(reply.withUrl(QStringLiteral("/files/slow.mp3")), nullptr);
    EXPECT_EQ(reply.withUrl(QStringLiteral("/files/a6.wma")), nullptr);
}

TEST_F(SearchFixture, EverySearchEndsByItsTimeLimit)
{
    MusicSites::writeEngines(home, {{QStringLiteral("Stall.ini"), sites.stallEngine()},
                                    {QStringLiteral("SongHall.ini"), sites.songHallEngine()}});
    SeekwellLogCapture log;
    QElapsedTimer clock;
    clock.start();
    TMdrServerResponse response;
    EXPECT_EQ(search("/search?Key=stall", response, nullptr, 3000), 200);
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_TRUE(log.contains("Engine search time out, and stop search"));
    EXPECT_TRUE(response.Content.isEmpty()); // stopped before any engine gave a link
}

// A result page of tens of thousands of tiny fields, each paused after:
// the search's time limit ends its scan, not the end of the page.
TEST_F(SearchFixture, APageOfManyTinyFieldsEndsWithItsSearch)
{
    QByteArray page = "<html><body>";
    for (int i = 0; i < 40000; ++i)
        page += "<i>x</i>";
    LoopbackHttpServer::Reply reply;
    reply.body = page + "</body></html>";
    reply.headers = {{"Content-Type", "text/html"}};
    sites.server().setReply("/chatter", reply);
    const QByteArray root = sites.root().toUtf8();
    const QByteArray engine = "[General]\r\nTitle=Chatter\r\nSearchRootUrl=" + root + "\r\nFormatSearchSongUrl=" + root
                              + "/chatter?k=@@@WORD@@@\r\n"
                                "[SongScanFields]\r\nFieldCount=1\r\nItemTitle0=0,Row\r\n"
                                "[ScanItem_Row]\r\nTitle=SongTitle\r\nScanFirst=<i>\r\nScanFrom=@@@SKIPFIRST@@@\r\n"
                                "ScanTo=</i>\r\nOptions=[wsiLooped]\r\n";
    MusicSites::writeEngines(home, {{QStringLiteral("Chatter.ini"), engine}});
    SeekwellLogCapture log;
    QElapsedTimer clock;
    clock.start();
    TMdrServerResponse response;
    EXPECT_EQ(search("/search?Key=chatter", response, nullptr, 300), 200);
    // At a millisecond a field the page alone would take 40 s, and the
    // fields a page may give 5 s.
    EXPECT_LT(clock.elapsed(), 4000);
    EXPECT_EQ(sites.requestsTo("/chatter"), 1);
    EXPECT_TRUE(log.contains("Engine search time out, and stop search"));
}

TEST_F(SearchFixture, ARepeatedKeywordIsAnsweredFromTheResultCache)
{
    MusicSites::writeEngines(home, {{QStringLiteral("SongHall.ini"), sites.songHallEngine(1)}});
    TSearchEngineCachesManager cache;
    TMdrServerResponse first;
    ASSERT_EQ(search("/search?Key=qing+tian", first, &cache), 200);
    ASSERT_FALSE(first.Content.isEmpty());
    const int requests = sites.server().requestCount();
    TMdrServerResponse second;
    ASSERT_EQ(search("/search?Key=QING+TIAN", second, &cache), 200);
    EXPECT_EQ(sites.server().requestCount(), requests); // no live search
    const ReplyDocument a = ReplyDocument::parse(first.Content), b = ReplyDocument::parse(second.Content);
    ASSERT_EQ(a.links.size(), b.links.size());
    for (size_t i = 0; i < a.links.size(); ++i)
        EXPECT_EQ(a.links[i].urls, b.links[i].urls);
    EXPECT_EQ(b.keyword, QStringLiteral("QING TIAN"));

    // Answered at once, no search: the same reply again, with its log lines,
    // also when it was written before; a changed filter list writes anew.
    const auto atOnce = [&](TMdrServerResponse &response, SeekwellLogCapture &log) {
        TSearchEngineServerCenter centre;
        centre.CacheUsed = true;
        centre.CachesMan = &cache;
        int status = 0;
        EXPECT_TRUE(centre.HandleAtOnce(ParseServerRequest("GET", "/search?Key=QING+TIAN"), response, status));
        EXPECT_EQ(status, 200);
        EXPECT_EQ(log.count("Engine Search Result Links Count"), 1);
        EXPECT_EQ(log.count("SongLinkItem: "), int(a.links.size()));
    };
    for (int i = 0; i < 2; ++i) {
        SeekwellLogCapture log;
        TMdrServerResponse again;
        atOnce(again, log);
        EXPECT_EQ(again.Content, second.Content) << i;
    }
    // A tag that names the first link only moves it to the end.
    ASSERT_GE(b.links.size(), 2u);
    const QByteArray firstTitles = (b.links[0].songTitle + QLatin1Char(' ') + b.links[0].artistTitle).toUtf8();
    MusicSites::writeEngines(home, {{QStringLiteral("SongHall.ini"), sites.songHallEngine(1)}}, "ringtone\r\n",
                             "Karaoke\r\n" + firstTitles + "\r\n");
    SeekwellLogCapture log;
    TMdrServerResponse filtered;
    atOnce(filtered, log);
    EXPECT_NE(filtered.Content, second.Content);
    EXPECT_TRUE(log.contains("found bad title filter tag"));
    EXPECT_EQ(sites.server().requestCount(), requests); // never a live search
}

TEST_F(SearchFixture, RequestsThatAreNoSearchGet504AndEmptySearches200)
{
    MusicSites::writeEngines(home, {{QStringLiteral("SongHall.ini"), sites.songHallEngine(1)}});
    const struct
    {
        const char *target;
        int status;
    } rows[] = {
        {"/search", 504},           {"/search?mime=1", 504}, {"/search?key=", 504},
        {"/other?key=abc", 504},    {"/?key=abc", 504},      {"/unknown?key=abc", 504},
        {"/search?key=%20%20", 200}, // a keyword of blanks finds nothing
        {"/search?key=nothing+here&mime=3", 200},
    };
    for (const auto &row : rows) {
        TMdrServerResponse response;
        EXPECT_EQ(search(row.target, response), row.status) << row.target;
        EXPECT_TRUE(response.Content.isEmpty()) << row.target;
    }
    // While the program exits no search starts.
    UltraGlobalRes()->SetExiting(true);
    const int before = sites.server().requestCount();
    TMdrServerResponse response;
    EXPECT_EQ(search("/search?key=qing+tian", response), 200);
    EXPECT_TRUE(response.Content.isEmpty());
    EXPECT_EQ(sites.server().requestCount(), before);
    UltraGlobalRes()->SetExiting(false);
}

TEST_F(SearchFixture, KeywordEscapesAreDecodedOnceMore)
{
    MusicSites::writeEngines(home, {{QStringLiteral("SongHall.ini"), sites.songHallEngine(1)}});
    const struct
    {
        const char *target;
        const char *keyword;
    } rows[] = {{"/search?key=qing+tian", "qing tian"},
                {"/search?key=qing%2Btian", "qing+tian"},
                {"/search?key=qing%2520tian", "qing tian"},
                {"/search?key=qing%26amp%3Btian", "qing&tian"}};
    for (const auto &row : rows) {
        TSearchEngineServerCenter centre;
        TMdrServerResponse response;
        centre.HandleRequest(ParseServerRequest("GET", row.target), response);
        EXPECT_EQ(centre.Keyword, QString::fromUtf8(row.keyword)) << row.target;
    }
}

TEST_F(SearchFixture, AStopThatComesBeforeTheSearchStartsIsKept)
{
    MusicSites::writeEngines(home, {{QStringLiteral("SongHall.ini"), sites.songHallEngine(1)}});
    TMdrSongSearchCaches cache;
    // Told to stop before it ever starts, from another thread.
    std::thread([&] { cache.Stop(); }).join();
    QElapsedTimer clock;
    clock.start();
    cache.StartSearch(QStringLiteral("qing tian"));
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_EQ(sites.server().requestCount(), 0); // no engine started
    EXPECT_EQ(cache.CacheItem()->SongLinksGroup()->Count(), 0);

    // The stop was that search's: the next one runs.
    cache.StartSearch(QStringLiteral("qing tian"));
    EXPECT_GT(sites.requestsTo("/find"), 0);
    EXPECT_GT(cache.CacheItem()->SongLinksGroup()->Count(), 0);

    // A request's centre makes its search cache only when its search starts:
    // a stop that came before still holds.
    const int asked = sites.server().requestCount();
    TSearchEngineServerCenter centre;
    std::thread([&] { centre.StopSearch(); }).join();
    TMdrServerResponse response;
    EXPECT_EQ(centre.HandleRequest(ParseServerRequest("GET", "/search?Key=qing+tian"), response), 200);
    EXPECT_EQ(sites.server().requestCount(), asked);
    EXPECT_TRUE(response.Content.isEmpty());
}

TEST_F(SearchFixture, ResultPagesLeadOnlyToPublicAddressesUnlessAllowed)
{
    WitnessSites witness;
    ASSERT_TRUE(witness.start());
    WitnessSites::writeEngines(
        home, {{QStringLiteral("ByHttp.ini"), witness.engine("ByHttp", "hgmHttp", "ugmHttp", false)},
               {QStringLiteral("ByCopy.ini"), witness.engine("ByCopy", "hgmWebCopy", "ugmWebCopy", false)},
               {QStringLiteral("HopHttp.ini"), witness.engine("HopHttp", "hgmHttp", "ugmHttp", true)},
               {QStringLiteral("HopCopy.ini"), witness.engine("HopCopy", "hgmWebCopy", "ugmWebCopy", true)}});
    for (const bool allowed : {false, true}) {
        TMdrProbeAddressPolicy::WritePrivateAddressesAllowed(allowed);
        witness.site.clearRequests();
        witness.witness.clearRequests();
        TMdrServerResponse response;
        search("/search?Key=qing+tian", response);
        // The engines' own site is theirs to reach, wherever it lies.
        int firstPages = 0;
        for (const LoopbackHttpServer::Request &request : witness.site.requests())
            firstPages += request.path.startsWith("/find/") ? 1 : 0;
        EXPECT_EQ(firstPages, 4) << allowed;
        if (!allowed) {
            EXPECT_TRUE(witness.witnessed().isEmpty()) << witness.witnessedClients().toStdString();
            continue;
        }
        // Song pages by HTTP and by the copier, next pages, and each hop of
        // a redirect: all of them reach it when the setting lets them.
        for (const char *path : {"/song-ByHttp.html", "/song-ByCopy.html", "/hopped-ByHttp.html", "/hopped-ByCopy.html",
                                 "/next-ByHttp", "/next-ByCopy", "/hopped-next-HopHttp", "/hopped-next-HopCopy"})
            EXPECT_TRUE(witness.witnessedPath(path)) << path << " " << witness.witnessed().join(' ').toStdString();
    }
}

} // namespace
