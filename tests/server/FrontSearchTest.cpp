#include "MusicSites.h"
#include "QtApp.h"
#include "RawHttp.h"
#include "ReplyDocument.h"
#include "SeekwellLogCapture.h"
#include "TemporaryHome.h"

#include "foundation/UltraGlobalRes.h"
#include "media/SongLinkItems.h"
#include "server/EnginesUtils.h"
#include "server/HttpSrvMan.h"
#include "server/LinkProbe.h"
#include "server/SearchEngineCachesCenter.h"
#include "server/SearchEngineServerCenter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// The HTTP front with the real search centres, on the made-up sites.
struct FrontSearchFixture : ::testing::Test
{
    void SetUp() override
    {
        testsupport::ensureQtApp();
        ASSERT_TRUE(sites.start());
        // A port of its own, away from the default that other servers and
        // their clients use.
        QTcpServer free;
        ASSERT_TRUE(free.listen(QHostAddress::LocalHost, 0));
        const quint16 port = free.serverPort();
        free.close();
        ASSERT_TRUE(WriteEngineBindPort(port));
        TMdrProbeAddressPolicy::WritePrivateAddressesAllowed(true);
        CreateUltraGlobalRes();
        UltraGlobalRes()->SetExiting(false);
    }

    static TfmHTTPServerMain::TCenterFactory centres()
    {
        return [] { return std::make_unique<TSearchEngineServerCenter>(); };
    }

    TemporaryHome home;
    MusicSites sites;
};

TEST_F(FrontSearchFixture, SearchesOfClientsThatLeaveAtOnceEndAtOnce)
{
    MusicSites::writeEngines(home, {{QStringLiteral("Stall.ini"), sites.stallEngine()}});
    SeekwellLogCapture log(200000);
    TfmHTTPServerMain front(centres());
    ASSERT_TRUE(front.Activate());
    constexpr int Clients = 200;
    // Each asks for a search that would run to its time limit (minutes) and
    // closes the connection within a few milliseconds of its request.
    for (int i = 0; i < Clients; ++i) {
        const int fd = rawhttp::connectTo(quint16(front.Port()));
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(rawhttp::sendAll(fd, rawhttp::request("GET", "/search?Key=stall&mime=" + QByteArray::number(i))));
        ::close(fd);
    }
    // A connection is let go once its search has ended. A search that ran
    // on would hold its connection until the site's page timed out (30 s).
    QElapsedTimer clock;
    clock.start();
    const auto allClosed = [&] { return log.count("Seekwell User Logged Out") == Clients; };
    while (!allClosed() && clock.elapsed() < 25000)
        QThread::msleep(100);
    ASSERT_TRUE(allClosed()) << log.count("Seekwell User Logged Out") << " closed, " << front.RunningRequestCount()
                             << " searching";
    EXPECT_EQ(front.RunningRequestCount(), 0);
    // Nothing runs on: the site hears of none of them any more.
    const int asked = sites.requestsTo("/stall");
    QThread::msleep(1500);
    EXPECT_EQ(sites.requestsTo("/stall"), asked);
    EXPECT_EQ(rawhttp::get(quint16(front.Port()), "/session").status, 200);
}

TEST_F(FrontSearchFixture, ADamagedResultCacheFileIsSetAsideAndTheNewCacheServesRepeats)
{
    MusicSites::writeEngines(home, {{QStringLiteral("SongHall.ini"), sites.songHallEngine(1)}});
    QByteArray whole;
    {
        TSearchEngineCachesManager written;
        TMdrSongSearchSongLinksGroupItem links;
        TMdrOnlineSongLinkDataItem *link = links.AddNewItem()->LinkItem();
        link->AddUrl(QStringLiteral("http://a.example/1.mp3"), QString(), 0, 0);
        written.AttachLinksGroup(QStringLiteral("older song"), &links);
        const QString file = home.file(QStringLiteral("whole.dat"));
        ASSERT_TRUE(written.SaveToFile(file));
        QFile in(file);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        whole = in.readAll();
    }
    QByteArray garbled = whole;
    for (qsizetype i = 4; i < garbled.size(); i += 3)
        garbled[i] = char(~garbled[i]);
    const struct
    {
        const char *name;
        QByteArray bytes;
    } rows[] = {{"short", whole.left(whole.size() / 3)}, {"garbled", garbled}, {"empty", QByteArray()}};
    home.write(QStringLiteral("PowerEngines.txt"), "on\r\n");
    for (const auto &row : rows) {
        home.write(QStringLiteral("SearchEngineCaches.dat"), row.bytes);
        sites.server().clearRequests();
        SeekwellLogCapture log;
        TfmHTTPServerMain front(centres());
        EXPECT_TRUE(front.CacheUsed());
        EXPECT_TRUE(log.contains("is damaged")) << row.name;
        EXPECT_EQ(front.CachesMan()->BackDay, TSearchEngineCachesManager::DefaultBackDay) << row.name;
        ASSERT_TRUE(front.Activate());

        const rawhttp::Reply first = rawhttp::get(quint16(front.Port()), "/search?Key=qing+tian");
        ASSERT_EQ(first.status, 200) << row.name;
        const int asked = sites.server().requestCount();
        EXPECT_GT(asked, 0) << row.name;
        // The repeat comes from the cache: the site hears nothing of it.
        const rawhttp::Reply second = rawhttp::get(quint16(front.Port()), "/search?Key=QING+TIAN");
        ASSERT_EQ(second.status, 200) << row.name;
        EXPECT_EQ(sites.server().requestCount(), asked) << row.name;
        const ReplyDocument a = ReplyDocument::parse(first.body), b = ReplyDocument::parse(second.body);
        ASSERT_TRUE(a.valid && b.valid) << row.name;
        EXPECT_EQ(a.links.size(), b.links.size()) << row.name;
        EXPECT_TRUE(QFileInfo::exists(home.file(QStringLiteral("SearchEngineCaches.dat.damaged")))) << row.name;
    }
}

} // namespace
