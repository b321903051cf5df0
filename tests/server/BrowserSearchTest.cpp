/*
 * Runs whole searches through TSearchEngineServerCenter on worker threads while browser pages that
 * live in the test's own thread load the sites. Each test lends its pages through
 * SetWebContentGetterFactory, pumps events until the workers are done and joins them, and only
 * then withdraws the factory and deletes the pages. One test measures whether two searches overlap
 * on a single page; the other records which addresses the pages reach with private addresses
 * refused and then allowed.
 */
#include "MusicSites.h"
#include "QtApp.h"
#include "ReplyDocument.h"
#include "SeekwellLogCapture.h"
#include "TemporaryHome.h"
#include "WitnessSites.h"

#include "foundation/UltraGlobalRes.h"
#include "server/LinkProbe.h"
#include "server/SearchEngineServerCenter.h"
#include "server/ServerRequest.h"
#include "web/WebContentGetter.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(BrowserSearchTest, ABrowserPageServesOneRequestAtATime)
{
    // Qt WebEngine needs its setup before the application object is constructed, so this must come
    // ahead of ensureQtApp. If an earlier test has already created the application, it is skipped.
    if (!QCoreApplication::instance())
        PrepareWebEngine();
    testsupport::ensureQtApp<QApplication>();
    TemporaryHome home;
    MusicSites sites;
    ASSERT_TRUE(sites.start());
    sites.FindDelayMs = 1500;
    TMdrProbeAddressPolicy::WritePrivateAddressesAllowed(true);
    CreateUltraGlobalRes();
    QByteArray engine = sites.songHallEngine(1);
    // replace changes nothing when the pattern is absent, so this relies on songHallEngine writing
    // the key exactly so; the search has to go through the browser for the page to be used.
    engine.replace("WebScanGetMethod=ugmHttp", "WebScanGetMethod=ugmWebBrowser");
    MusicSites::writeEngines(home, {{QStringLiteral("SongHall.ini"), engine}});

    // The program's one result page, lent by name as the main window lends it.
    auto *page = new TfmWebContentGetter(qApp);
    SetWebContentGetterFactory([page](const QString &name) {
        return name.compare(QLatin1String("GetHtml"), Qt::CaseInsensitive) == 0 ? page : nullptr;
    });

    SeekwellLogCapture log;
    std::atomic<int> done{0};
    QByteArray replies[2];
    std::vector<std::thread> requests;
    for (int i = 0; i < 2; ++i) {
        // i is taken by value because the loop variable moves on while the thread runs. The rest
        // is taken by reference, which holds because both threads are joined before those locals
        // end. Each thread writes only its own element of replies and counts itself done
        // afterwards.
        requests.emplace_back([&, i] {
            TSearchEngineServerCenter centre;
            TMdrServerResponse response;
            centre.HandleRequest(ParseServerRequest("GET", "/search?Key=qing+tian&mime=" + QByteArray::number(i * 2)),
                                 response);
            replies[i] = response.Content;
            ++done;
        });
    }
    // The page lives in this thread: its events must flow.
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return done == 2; }, 240000));
    for (auto &request : requests)
        request.join();
    // The factory holds the raw page pointer, so it is withdrawn before the page is deleted, and
    // both wait until the joins have ended the threads that could ask for it.
    SetWebContentGetterFactory({});
    delete page;

    EXPECT_EQ(sites.BrowserVisitsMost.load(), 1); // never two visits at once
    // Shows that the searches did reach the site; without it, a maximum of one visit could simply
    // mean that nothing overlapped because little was requested.
    EXPECT_GE(sites.requestsTo("/find"), 2);
    for (const QByteArray &reply : replies) {
        const ReplyDocument document = ReplyDocument::parse(reply);
        ASSERT_TRUE(document.valid) << reply.toStdString();
        EXPECT_NE(document.withUrl(QStringLiteral("/files/a1.mp3")), nullptr);
    }
}

TEST(BrowserSearchTest, BrowserPagesReachOnlyPublicAddressesUnlessAllowed)
{
    if (!QCoreApplication::instance())
        PrepareWebEngine();
    testsupport::ensureQtApp<QApplication>();
    TemporaryHome home;
    CreateUltraGlobalRes();
    WitnessSites witness;
    ASSERT_TRUE(witness.start());
    WitnessSites::writeEngines(
        home,
        {{QStringLiteral("ByBrowser.ini"), witness.engine("ByBrowser", "hgmWebBrowser", "ugmWebBrowser", false)},
         {QStringLiteral("HopBrowser.ini"), witness.engine("HopBrowser", "hgmWebBrowser", "ugmWebBrowser", true)}});
    // The two pages the server lends, as its main window does.
    auto *newPage = new TfmWebContentGetter(qApp);
    auto *htmlPage = new TfmWebContentGetter(qApp);
    SetWebContentGetterFactory([&](const QString &name) -> TfmWebContentGetter * {
        if (name.compare(QLatin1String("NewPage"), Qt::CaseInsensitive) == 0)
            return newPage;
        return name.compare(QLatin1String("GetHtml"), Qt::CaseInsensitive) == 0 ? htmlPage : nullptr;
    });

    // The refused round runs first, and the same two pages serve both rounds. Clearing both
    // records at the start keeps the hits of one round out of the next.
    for (const bool allowed : {false, true}) {
        TMdrProbeAddressPolicy::WritePrivateAddressesAllowed(allowed);
        witness.site.clearRequests();
        witness.witness.clearRequests();
        std::atomic<bool> done{false};
        std::thread request([&] {
            TSearchEngineServerCenter centre;
            TMdrServerResponse response;
            centre.HandleRequest(ParseServerRequest("GET", "/search?Key=qing+tian"), response);
            done = true;
        });
        // The pages live in this thread: its events must flow.
        EXPECT_TRUE(testsupport::processEventsUntil([&] { return done.load(); }, 240000));
        request.join();
        EXPECT_GE(witness.site.requests().size(), 2) << allowed; // the engines' own site is theirs
        // The page's own address, a redirect hop, a picture, a script's
        // request and the next page: none while the setting is off.
        const QList<QByteArray> paths{"/song-ByBrowser.html",   "/hopped-ByBrowser.html", "/scripted-ByBrowser.html",
                                      "/picture-ByBrowser.png", "/next-ByBrowser",        "/hopped-next-HopBrowser"};
        if (!allowed) {
            // The condition is never true, so this just pumps events for 500 ms; a page may still
            // be loading after the search has replied.
            testsupport::processEventsUntil([] { return false; }, 500); // late requests of the pages
            EXPECT_TRUE(witness.witnessed().isEmpty()) << witness.witnessedClients().toStdString();
            continue;
        }
        // These waits also give the refused round its meaning: they show that the pages do ask for
        // these addresses when allowed, so an empty record there comes from the setting.
        for (const QByteArray &path : paths)
            EXPECT_TRUE(testsupport::processEventsUntil([&] { return witness.witnessedPath(path); }, 30000))
                << path.toStdString() << " " << witness.witnessed().join(' ').toStdString();
    }
    SetWebContentGetterFactory({});
    delete newPage;
    delete htmlPage;
}

} // namespace
