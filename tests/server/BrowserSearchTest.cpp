#include "MusicSites.h"
#include "QtApp.h"
#include "ReplyDocument.h"
#include "SeekwellLogCapture.h"
#include "TemporaryHome.h"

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
    SetWebContentGetterFactory({});
    delete page;

    EXPECT_EQ(sites.BrowserVisitsMost.load(), 1); // never two visits at once
    EXPECT_GE(sites.requestsTo("/find"), 2);
    for (const QByteArray &reply : replies) {
        const ReplyDocument document = ReplyDocument::parse(reply);
        ASSERT_TRUE(document.valid) << reply.toStdString();
        EXPECT_NE(document.withUrl(QStringLiteral("/files/a1.mp3")), nullptr);
    }
}

} // namespace
