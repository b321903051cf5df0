#include "LoopbackHttpServer.h"
#include "SearchServerFixture.h"

#include "media/SongLinkItems.h"
#include "platform/CodePage.h"
#include "platform/MessageWindow.h"
#include "web/SearchClient.h"
#include "web/WebGetterRunner.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// A reply as the server writes it: GBK bytes under a gb2312 declaration.
QByteArray reply(const QString &document)
{
    return "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n" + platform::toAnsi(document);
}

// One link element with one URL.
QString link(int index, const QString &title, const QString &artist, const QString &url)
{
    // The index goes into both the opening and the closing tag, since the client finds links by
    // element name: index 2 gives LinkItem2. Texts go in as they are, so a caller has to pass text
    // that is already valid inside XML.
    return QStringLiteral("<LinkItem%1 SongTitle=\"%2\" ArtistTitle=\"%3\" AlbumTitle=\"\" SongType=\"0\" "
                          "ConnectState=\"2\" SongFileSize=\"4096\" MediaType=\"1\" ConnectSpeed=\"10\" "
                          "DownloadSpeed=\"100\" Source=\"site\"><Urls UrlCount=\"1\"><Url0>%4</Url0></Urls>"
                          "</LinkItem%1>")
        .arg(QString::number(index), title, artist, url);
}

QString linkGroups(const QString &keyword, int linkCount, const QString &links)
{
    // The count is given separately from the links, so that a test can send one that disagrees
    // with them, such as 3 with only two link elements.
    return QStringLiteral("<LinkGroups Keyword=\"%1\" LinkCount=\"%2\">%3</LinkGroups>")
        .arg(keyword, QString::number(linkCount), links);
}

LoopbackHttpServer::Reply ok(QByteArray body)
{
    LoopbackHttpServer::Reply r;
    r.body = std::move(body);
    return r;
}

LoopbackHttpServer::Reply status(int code)
{
    LoopbackHttpServer::Reply r;
    r.status = code;
    return r;
}

// A client against the loopback server, with the stand-in receiving the
// server's messages in this process and the probe as the executable that a
// restart runs.
class SearchClient : public SearchServerTest
{
protected:
    void SetUp() override
    {
        SearchServerTest::SetUp();
        ASSERT_TRUE(http.start());
        // The port is known only once the HTTP server listens, and it has to be stored before a
        // client searches.
        writeBindPort(http.port());
        ASSERT_TRUE(standIn.start());
        newClient();
    }

    void newClient()
    {
        // The new client is built before the assignment frees the old one, so the server still has
        // a user while one replaces the other.
        client = std::make_unique<TMdrSearchClient>();
        client->Runner()->ServerFileName = probeFile();
        client->Runner()->StartGraceMs = 0;
        client->OnLinksValid = [this](TMdrSearchClient *) {
            ++linksValid;
            eventThread = QThread::currentThread();
        };
        client->OnSearchDone = [this](TMdrSearchClient *) {
            ++searchDone;
            eventThread = QThread::currentThread();
        };
    }

    void TearDown() override
    {
        // The client goes before the base part stops the server, so that no search is still under
        // way while the started processes are ended and the environment is reset.
        client.reset();
        SearchServerTest::TearDown();
    }

    void search(const QString &keyword)
    {
        // Cleared before the search starts, since its events can come from another thread as soon
        // as it runs; the counters are atomic for the same reason. A failed wait ends only this
        // helper, not the test that called it.
        linksValid = 0;
        searchDone = 0;
        client->SetKeyword(keyword);
        client->Search();
        ASSERT_TRUE(client->WaitForSearch());
    }

    LoopbackHttpServer http;
    StandInServer standIn;
    std::unique_ptr<TMdrSearchClient> client;
    std::atomic<int> linksValid{0};
    std::atomic<int> searchDone{0};
    std::atomic<QThread *> eventThread{nullptr};
};

TEST_F(SearchClient, NormalisesTheKeywordAndEscapesEveryByteOfIt)
{
    struct Case
    {
        QString typed;
        QString keyword;
        QString key; // as it goes into the query
    };
    // Hyphens, brackets and bars turn into blanks, runs of blanks shrink to one and the ends are
    // trimmed, while an equals sign or a hash stays. Escapes in the typed text are resolved:
    // 100%25;x becomes 100%;x, and the query then escapes the percent sign and the semicolon as
    // %25 and %3B. The ideographic space U+3000 counts as a blank too, and the Chinese characters
    // are escaped byte by byte in GBK, two bytes each.
    const Case cases[] = {
        {QStringLiteral("  Jay - (Chou)  Qing|hua  "), QStringLiteral("Jay Chou Qing hua"), QStringLiteral("Jay%20Chou%20Qing%20hua")},
        {QStringLiteral("AC=DC #1"), QStringLiteral("AC=DC #1"), QStringLiteral("AC%3DDC%20%231")},
        {QStringLiteral("Tom&amp;Jerry"), QStringLiteral("Tom Jerry"), QStringLiteral("Tom%20Jerry")},
        {QStringLiteral("100%25;x"), QStringLiteral("100%;x"), QStringLiteral("100%25%3Bx")},
        {QStringLiteral("周杰伦\u3000青花瓷"), QStringLiteral("周杰伦 青花瓷"),
         QStringLiteral("%D6%DC%BD%DC%C2%D7%20%C7%E0%BB%A8%B4%C9")},
    };
    TMdrSearchClient local;
    for (const Case &c : cases) {
        local.SetKeyword(c.typed);
        EXPECT_EQ(local.Keyword(), c.keyword) << c.typed.toStdString();
        EXPECT_EQ(local.BuildQueryUrl(6789), QStringLiteral("http://127.0.0.1:6789/search?Key=") + c.key + QStringLiteral("&mime=0"));
    }
    local.SearchMimeType = usmtMP3;
    EXPECT_TRUE(local.BuildQueryUrl(6790).endsWith(QStringLiteral("&mime=2")));
}

TEST_F(SearchClient, ReadsTheLinkGroupsReplyIntoSongLinks)
{
    // Looked up by name, so the order in the document does not matter; the
    // keyword may differ in the case of its letters.
    const QString second = QStringLiteral(
        "<LinkItem1 SongTitle=\"青花瓷\" ArtistTitle=\"周杰伦\" AlbumTitle=\"我很忙\" SongType=\"259\" "
        "ConnectState=\"3\" SongFileSize=\"5000000\" MediaType=\"1\" ConnectSpeed=\"40\" DownloadSpeed=\"12.5\" "
        "Source=\"one, two\"/>");
    // The URLs are out of order as well and are put in the order of the numbers in their names.
    // UrlCount is 3, so Url0 to Url2 are read and Url3 is left out.
    const QString first = QStringLiteral(
        "<LinkItem0 SongTitle=\"Tom &amp; &quot;Jerry&quot;\" ArtistTitle=\"\" AlbumTitle=\"\" SongType=\"2\" "
        "ConnectState=\"2\" SongFileSize=\"4096\" MediaType=\"0\" ConnectSpeed=\"10\" DownloadSpeed=\"300\" "
        "Source=\"site\"><Urls UrlCount=\"3\"><Url1>http://b.example/2.wma</Url1><Url0>http://a.example/1.wma</Url0>"
        "<Url2>http://c.example/3.wma?a=1&amp;b=2</Url2><Url3>http://d.example/over-the-count.wma</Url3></Urls>"
        "</LinkItem0>");
    http.setReply("/search", ok(reply(linkGroups(QStringLiteral("QING hua ci"), 2, second + first))));

    search(QStringLiteral("qing hua ci"));
    EXPECT_EQ(linksValid, 1);
    EXPECT_EQ(searchDone, 0);
    // While this thread waits for the search, the event comes from another thread, so a handler
    // must not count on running on the client's own.
    EXPECT_NE(eventThread.load(), QThread::currentThread());
    EXPECT_TRUE(client->LinksFound());

    TMdrSongSearchSongLinksGroupItem *results = client->LinkResults();
    ASSERT_EQ(results->Count(), 2);
    const TMdrOnlineSongLinkDataItem *a = results->GetItem(0)->LinkItem();
    EXPECT_EQ(a->SongTitle, QStringLiteral("Tom & \"Jerry\""));
    EXPECT_EQ(a->SongType, MdrSongTypeFromOrdinal(2));
    EXPECT_EQ(a->MediaType, mctCustom);
    EXPECT_EQ(int(a->ConnectState), 2);
    EXPECT_EQ(a->SongFileSize, 4096);
    EXPECT_EQ(a->ConnectSpeed, 10);
    EXPECT_EQ(a->DownloadSpeed, 300.0f);
    EXPECT_EQ(a->SearchSources, QStringLiteral("site"));
    ASSERT_EQ(a->SongUrls()->Count(), 3);
    EXPECT_EQ(a->SongUrls()->GetItem(0)->Url, QStringLiteral("http://a.example/1.wma"));
    EXPECT_EQ(a->SongUrls()->GetItem(1)->Url, QStringLiteral("http://b.example/2.wma"));
    EXPECT_EQ(a->SongUrls()->GetItem(2)->Url, QStringLiteral("http://c.example/3.wma?a=1&b=2"));

    const TMdrOnlineSongLinkDataItem *b = results->GetItem(1)->LinkItem();
    EXPECT_EQ(b->SongTitle, QStringLiteral("青花瓷"));
    EXPECT_EQ(b->ArtistTitle, QStringLiteral("周杰伦"));
    EXPECT_EQ(b->AlbumTitle, QStringLiteral("我很忙"));
    // Only the low byte of the type counts: 259 is 256 + 3, so the ordinal is 3.
    EXPECT_EQ(b->SongType, MdrSongTypeFromOrdinal(259 & 0xFF));
    EXPECT_EQ(b->SongFileSize, 5000000);
    EXPECT_EQ(b->DownloadSpeed, 0.0f); // not a whole number
    EXPECT_EQ(b->SearchSources, QStringLiteral("one, two"));
    EXPECT_EQ(b->SongUrls()->Count(), 0);

    // The query as the server received it; nothing was restarted.
    ASSERT_EQ(http.requestCount(), 1);
    const LoopbackHttpServer::Request request = http.requests().first();
    EXPECT_EQ(request.path, QByteArray("/search"));
    EXPECT_EQ(request.arguments.value("Key"), QByteArray("qing hua ci"));
    EXPECT_EQ(request.arguments.value("mime"), QByteArray("0"));
    EXPECT_EQ(standIn.stops, 0);
    EXPECT_EQ(client->QueryUrl(),
              QStringLiteral("http://127.0.0.1:") + QString::number(http.port()) + QStringLiteral("/search?Key=qing%20hua%20ci&mime=0"));

    // A keyword in the code page arrives as its GBK bytes.
    http.setReply("/search", ok(reply(linkGroups(QStringLiteral("周杰伦 A-B"), 1,
                                                 link(0, QStringLiteral("x"), QString(), QStringLiteral("http://x/1.mp3"))))));
    search(QStringLiteral("周杰伦 A=B"));
    EXPECT_EQ(http.requests().last().arguments.value("Key"), platform::toAnsi(u"周杰伦 A=B"));
    EXPECT_EQ(linksValid, 0); // the reply names another keyword
    EXPECT_EQ(searchDone, 1);
}

TEST_F(SearchClient, RepliesWithoutResultsEndTheSearchWithoutARestart)
{
    const QString one = link(0, QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("http://a/1.mp3"));
    // Index 2 leaves a gap after index 0. With a count of 3 the client takes LinkItem0, misses
    // LinkItem1 and stops there, so one link remains.
    const QString three = link(2, QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("http://c/3.mp3"));
    struct Case
    {
        const char *name;
        QByteArray body;
        int results;
    };
    const Case cases[] = {
        {"nothing found: 200 and no body", QByteArray(), 0},
        {"no links", reply(linkGroups(QStringLiteral("abc"), 0, QString())), 0},
        {"another keyword", reply(linkGroups(QStringLiteral("abd"), 1, one)), 0},
        {"no LinkGroups document", "<html><body><LinkItem0/></body></html>", 0},
        {"broken document", "<LinkGroups Keyword=\"abc\" LinkCount=\"1\"><LinkItem0", 0},
        {"a count that is no number", reply(linkGroups(QStringLiteral("abc"), 1, one).replace(QStringLiteral("LinkCount=\"1\""), QStringLiteral("LinkCount=\"x\""))), 0},
        {"a gap keeps the links before it", reply(linkGroups(QStringLiteral("abc"), 3, one + three)), 1},
    };
    for (const Case &c : cases) {
        http.clearRequests();
        http.setReply("/search", ok(c.body));
        search(QStringLiteral("abc"));
        EXPECT_EQ(client->LinkResults()->Count(), c.results) << c.name;
        EXPECT_EQ(client->LinksFound(), c.results > 0) << c.name;
        EXPECT_EQ(linksValid, c.results > 0 ? 1 : 0) << c.name;
        EXPECT_EQ(searchDone, c.results > 0 ? 0 : 1) << c.name;
        // A status of 200 is an answer even when its body is empty or unreadable, so no second
        // question may arrive.
        EXPECT_EQ(http.requestCount(), 1) << c.name;
    }
    EXPECT_EQ(standIn.stops, 0);
    EXPECT_TRUE(standIn.running());
}

TEST_F(SearchClient, AFailedAnswerRestartsTheServerAndAsksOnceMore)
{
    std::atomic<int> asked{0};
    std::atomic<bool> recover{true};
    http.setHandler([&](const LoopbackHttpServer::Request &) -> std::optional<LoopbackHttpServer::Reply> {
        // Odd questions get a 504 and even ones a result, so the first attempt of a search fails
        // and its retry succeeds. With recover off both attempts fail.
        if (++asked % 2 == 1 || !recover)
            return status(504);
        return ok(reply(linkGroups(QStringLiteral("abc"), 1,
                                   link(0, QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("http://a/1.mp3")))));
    });
    const qint64 before = TWebGetterRunner::LastStartedProcessId();
    search(QStringLiteral("abc"));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(linksValid, 1);
    EXPECT_EQ(searchDone, 0);
    // The stand-in was stopped and the executable started in its place.
    EXPECT_EQ(standIn.stops, 1);
    EXPECT_EQ(standIn.closes, 1);
    EXPECT_FALSE(standIn.running());
    EXPECT_NE(TWebGetterRunner::LastStartedProcessId(), before);
    EXPECT_TRUE(serverPresent());

    // Failing twice ends the search with nothing; the probe in service was
    // stopped and started anew for the second question.
    recover = false;
    asked = 0;
    search(QStringLiteral("abc"));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(linksValid, 0);
    EXPECT_EQ(searchDone, 1);
    EXPECT_FALSE(client->LinksFound());
    EXPECT_EQ(client->LinkResults()->Count(), 0);
    EXPECT_EQ(probeLog(), (QList<QByteArray>{"stop", "close"}));

    // Nobody on the port at all: the same one retry.
    writeBindPort(1);
    search(QStringLiteral("abc"));
    EXPECT_EQ(searchDone, 1);
    // The one restart of this search adds a second pair of lines: 2 + 2 = 4.
    EXPECT_EQ(probeLog().size(), 4);
}

TEST_F(SearchClient, StoppingCutsAQueryThatWaitsForTheServer)
{
    std::atomic<bool> release{false};
    http.setHandler([&](const LoopbackHttpServer::Request &) -> std::optional<LoopbackHttpServer::Reply> {
        // The answer is held back until the test releases it, with a limit of 60 seconds so that a
        // failing test still comes to an end.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!release && !http.stopping() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return ok(reply(linkGroups(QStringLiteral("abc"), 1,
                                   link(0, QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("http://a/1.mp3")))));
    });
    // Someone else still uses the server, so freeing the client leaves it.
    TWebGetterRunner otherUser;
    enum class Way { Stop, NewSearch, Abort, Free };
    // Free comes last because it leaves no client to go on with. Each way gets a client of its
    // own, since an aborted one does not search again.
    for (const Way way : {Way::Stop, Way::NewSearch, Way::Abort, Way::Free}) {
        SCOPED_TRACE(int(way));
        newClient();
        http.clearRequests();
        linksValid = 0;
        searchDone = 0;
        client->SetKeyword(QStringLiteral("abc"));
        client->Search();
        // Only once the request has reached the server is the client waiting for an answer, which
        // is the state that each way has to cut.
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return http.requestCount() == 1; }, 30000));
        EXPECT_TRUE(client->Busy());
        QElapsedTimer clock;
        clock.start();
        switch (way) {
        case Way::Stop:
            client->Stop();
            break;
        case Way::NewSearch:
            client->SetKeyword(QString()); // the new search sends nothing
            client->Search();
            client->WaitForSearch();
            break;
        case Way::Free:
            client.reset();
            break;
        case Way::Abort:
            // Abort is called from a second thread here, while the other ways act on the client's
            // own thread.
            std::thread([&] { client->Abort(); }).join();
            client->WaitForSearch();
            // Done with for good: a later query ends before it asks.
            client->Search();
            client->WaitForSearch();
            break;
        }
        // Well below the 60 seconds for which the answer is held back, so a pass shows that the
        // query was cut and not answered late.
        EXPECT_LT(clock.elapsed(), 20000);
        EXPECT_EQ(linksValid, 0);
        // A search that was cut fires neither event, unlike one that finds nothing, which fires
        // OnSearchDone.
        EXPECT_EQ(searchDone, 0);
        EXPECT_EQ(http.requestCount(), 1); // no retry
        EXPECT_EQ(standIn.stops, 0);
        if (!client)
            break;
        EXPECT_FALSE(client->LinksFound());
        EXPECT_FALSE(client->Busy());
    }

    EXPECT_TRUE(standIn.running());
    // A new client after all this searches as usual.
    release = true;
    newClient();
    search(QStringLiteral("abc"));
    EXPECT_EQ(linksValid, 1);
}

TEST_F(SearchClient, AnEmptyKeywordSendsNothing)
{
    // These characters all turn into blanks and are trimmed away, which leaves an empty keyword.
    // The wait still has to succeed, as the helper asserts it.
    search(QStringLiteral(" - ( ) "));
    EXPECT_TRUE(client->Keyword().isEmpty());
    EXPECT_EQ(http.requestCount(), 0);
    EXPECT_EQ(linksValid + searchDone, 0);
}

TEST_F(SearchClient, TheHiddenWindowFiresTheEventsOnTheClientsThread)
{
    // No search runs here: the messages are posted straight to the window, and the handlers run
    // while processEventsUntil processes this thread's events.
    client->Window()->post({TMdrSearchClient::LinksValidMessage(), 0, 0, {}});
    client->Window()->post({TMdrSearchClient::SearchDoneMessage(), 0, 0, {}});
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return linksValid == 1 && searchDone == 1; }));
    EXPECT_EQ(eventThread.load(), QThread::currentThread());
    EXPECT_EQ(http.requestCount(), 0);
}

} // namespace
