/*
 * Runs the search client against a server process that the client starts itself, with songs
 * registered in a SeekwellSites object as the source of the answers. One test sends several
 * keywords through a single client and follows the server from its first start through reuse to a
 * new start after it was killed. The other shows that the server outlives one client and ends with
 * the last. Results are compared as maps from URL to text, and process ids tell a reused server
 * from a new one.
 */
#include "QtApp.h"
#include "QtPrinters.h"
#include "SeekwellSites.h"

#include "foundation/LocalSettings.h"
#include "media/SongLinkItems.h"
#include "web/SearchClient.h"
#include "web/WebGetterRunner.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <atomic>
#include <map>

namespace {

// The links of the last search by URL, each as "title|artist|album|size".
std::map<QString, QString> linksByUrl(const TMdrSearchClient &client)
{
    // Keyed by URL, so the order of the results plays no part in a comparison. A link with several
    // URLs gives an entry for each, and a link without a URL gives none.
    std::map<QString, QString> links;
    const TMdrSongSearchSongLinksGroupItem *results = client.LinkResults();
    for (int i = 0; i < results->Count(); ++i) {
        const TMdrOnlineSongLinkDataItem *link = results->GetItem(i)->LinkItem();
        const QString text = QStringList{link->SongTitle, link->ArtistTitle, link->AlbumTitle,
                                         QString::number(link->SongFileSize)}
                                 .join(QLatin1Char('|'));
        for (int j = 0; j < link->SongUrls()->Count(); ++j)
            links[link->SongUrls()->GetItem(j)->Url] = text;
    }
    return links;
}

TEST(SearchClientEndToEnd, AKeywordComesBackAsSongLinksFromTheSeekwellItStarted)
{
    testsupport::ensureQtApp();
    SeekwellSites sites;
    ASSERT_TRUE(sites.start());
    sites.addSong(QStringLiteral("qing tian"), {QStringLiteral("Qing Tian"), QStringLiteral("Jay Chou"),
                                                QStringLiteral("Ye Hui Mei"), 4194304, {}});
    sites.addSong(QStringLiteral("qing tian"), {QStringLiteral("Qing Tian Live"), QStringLiteral("Jay Chou"),
                                                QStringLiteral("On Stage"), 5000000, {}});
    sites.addSong(QStringLiteral("blue sky"), {QStringLiteral("Blue Sky"), QStringLiteral("Nobody"),
                                               QStringLiteral("Clouds"), 4500000, {}});
    ASSERT_FALSE(sites.serverRunning());
    // The port the server is told to use is taken: it binds a later one and
    // writes that down, where the client must read it.
    QTcpServer holder;
    // Read before the first search, because the server replaces the stored port with the one it
    // really bound, and the later check for a higher port needs the old value.
    const int stored = ReadEngineBindPort();
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, quint16(stored)));

    TMdrSearchClient client;
    std::atomic<int> valid{0};
    std::atomic<int> done{0};
    client.OnLinksValid = [&](TMdrSearchClient *) { ++valid; };
    client.OnSearchDone = [&](TMdrSearchClient *) { ++done; };
    // Both counters go back to zero before each search, so the expectations after it speak of that
    // search alone.
    const auto search = [&](const QString &keyword) {
        valid = 0;
        done = 0;
        client.SetKeyword(keyword);
        client.Search();
        return client.WaitForSearch();
    };

    // The songs were registered in lower case, so this also shows that letter case does not keep a
    // keyword from its songs.
    ASSERT_TRUE(search(QStringLiteral("Qing Tian")));
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(client.LinksFound());
    // File numbers follow the order in which the songs were added, starting at 1: this keyword's
    // songs are 1 and 2, and the song added third is 3.
    const std::map<QString, QString> first{
        {sites.fileUrl(1), QStringLiteral("Qing Tian|Jay Chou|Ye Hui Mei|4194304")},
        {sites.fileUrl(2), QStringLiteral("Qing Tian Live|Jay Chou|On Stage|5000000")},
    };
    EXPECT_EQ(linksByUrl(client), first);
    EXPECT_EQ(client.LinkResults()->GetItem(0)->LinkItem()->SongType, mafMP3);
    EXPECT_TRUE(sites.serverRunning());
    EXPECT_GT(ReadEngineBindPort(), stored);
    const qint64 started = TWebGetterRunner::LastStartedProcessId();

    // The running server is asked again; nothing new is started.
    ASSERT_TRUE(search(QStringLiteral("blue sky")));
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(linksByUrl(client), (std::map<QString, QString>{
                                      {sites.fileUrl(3), QStringLiteral("Blue Sky|Nobody|Clouds|4500000")}}));
    // Nothing found is an answer too: no restart for it.
    ASSERT_TRUE(search(QStringLiteral("no such song")));
    EXPECT_EQ(done, 1);
    EXPECT_EQ(valid, 0);
    EXPECT_EQ(sites.searchesFor(QStringLiteral("no such song")), 1);
    EXPECT_EQ(TWebGetterRunner::LastStartedProcessId(), started);

    // A server that died between two queries is started anew by the retry.
    ASSERT_TRUE(sites.killServer());
    ASSERT_TRUE(search(QStringLiteral("qing tian")));
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(linksByUrl(client), first);
    EXPECT_NE(TWebGetterRunner::LastStartedProcessId(), started);
    EXPECT_TRUE(sites.serverRunning());
}

TEST(SearchClientEndToEnd, TheServerStopsWithItsLastClient)
{
    testsupport::ensureQtApp();
    SeekwellSites sites;
    ASSERT_TRUE(sites.start());
    sites.addSong(QStringLiteral("blue sky"), {QStringLiteral("Blue Sky"), QStringLiteral("Nobody"),
                                               QStringLiteral("Clouds"), 4500000, {}});
    // Both clients exist before either searches. Were the second made only after the first was
    // freed, there would be a moment without clients and the server would be told to stop.
    auto first = std::make_unique<TMdrSearchClient>();
    auto second = std::make_unique<TMdrSearchClient>();
    first->SetKeyword(QStringLiteral("blue sky"));
    first->Search();
    ASSERT_TRUE(first->WaitForSearch());
    ASSERT_TRUE(first->LinksFound());
    ASSERT_TRUE(sites.serverRunning());

    first.reset();
    EXPECT_TRUE(sites.serverRunning());
    second->SetKeyword(QStringLiteral("blue sky"));
    second->Search();
    ASSERT_TRUE(second->WaitForSearch());
    EXPECT_TRUE(second->LinksFound());
    // Freeing the last one hands the stop over: nothing waits for the
    // server's answers or its end.
    QElapsedTimer clock;
    clock.start();
    second.reset();
    EXPECT_LT(clock.elapsed(), 100);
    // The process may take far longer to end than the client takes to be freed, so its end is
    // waited for separately, with events processed meanwhile.
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return !sites.serverRunning(); }, 60000));
}

} // namespace
