/*
 * Checks how a song list gets its keywords from three sources: a text with semicolons, the links
 * of a fetched page, and the search links of a parsed portal page. The loading cases serve a page
 * from a local server, start the load on a TBatchSongListMan and turn the event loop until the
 * answer comes through OnLoadDone. The SongListDocument cases hand a page string, its address, a
 * link filter and a parameter name straight to WalkSongListDocument, so they need no server.
 * Keyword lists are compared in order, so a changed walk order fails as well as a wrong keyword.
 */
#include "artistsets/BatchSongListMan.h"
#include "artistsets/SongListDocument.h"
#include "support/LoopbackHttpServer.h"
#include "support/QtApp.h"

#include "PageFixtures.h"
#include "SongListLoadRun.h"

#include <QThread>

#include <gtest/gtest.h>

#include <optional>

using pagefixtures::html;
using testsupport::ensureQtApp;
using testsupport::processEventsUntil;

namespace {

// The server and the man under test in one object; run, answerThread and ticks come from the base,
// and the tests read them after load.
struct LinkedSite : SongListLoadRun
{
    LinkedSite()
    {
        // Both members are constructed before this body runs; the application object is then
        // ensured ahead of starting the server.
        ensureQtApp();
        server.start();
    }

    // Runs a linked-page import; the answer, the thread it came on and how
    // often a GUI timer fired meanwhile.
    std::optional<bool> load(const QString &Url)
    {
        // An empty result is kept apart from false: the tests check has_value first or compare
        // with an optional holding false, so a missing answer cannot pass as a refused load.
        return run(
            man, [this, &Url] { return man.LoadLinkedKeywords(Url); }, 1, 60000);
    }

    LoopbackHttpServer server;
    // Declared after the server so that it is destroyed first; the server is still there while a
    // man with a running load goes away.
    TBatchSongListMan man;
};

// Gives three keywords. The second "song a" differs from the first in case alone and is dropped,
// the first spelling staying. In the "twice" link the keyword runs from the first kavo prefix to
// the end of the address, so the second prefix is part of it. An img src counts like an href, and
// the plain http link gives nothing.
const QByteArray LinkedPage = "<html><head><title>My List</title></head><body>"
                              "<a href=\"kavo://ZMSD/?Song A\">a</a>"
                              "<a href=\"http://elsewhere.invalid/x\">other</a>"
                              "<a href=\"KAVO://zmsd/?song a\">same</a>"
                              "<a href=\"page.html?x=kavo://ZMSD/?Song B kavo://ZMSD/?Song C\">twice</a>"
                              "<img src=\"kavo://zmsd/?Song D\">"
                              "</body></html>";

} // namespace

// The parts are neither trimmed nor merged: " a ", "a" and "A" stay three keywords. In "a;;b" the
// empty middle part ends the list and b is lost, while the empty part after "a;b;" costs nothing.
// An empty text answers false and leaves the old list standing.
TEST(BatchSongListMan, KeywordsTextStopsAtTheFirstEmptyPartAndKeepsBlanksAndDuplicates)
{
    const struct
    {
        QString text;
        bool ok;
        QStringList keywords;
    } cases[] = {
        {QStringLiteral("a;b;"), true, {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("a;;b"), true, {QStringLiteral("a")}},
        {QStringLiteral(" a ;a;A"), true, {QStringLiteral(" a "), QStringLiteral("a"), QStringLiteral("A")}},
        {QString(), false, {QStringLiteral("old")}},
    };
    for (const auto &c : cases) {
        // A new man with a filled list for each case, so that a replaced list can be told from one
        // left alone.
        TBatchSongListMan man;
        man.Keywords = {QStringLiteral("old")};
        man.ListTitle = QStringLiteral("Title");
        EXPECT_EQ(man.SetKeywordsText(c.text), c.ok) << c.text.toStdString();
        EXPECT_EQ(man.Keywords, c.keywords) << c.text.toStdString();
        EXPECT_EQ(man.ListTitle, QStringLiteral("Title"));
    }
}

TEST(BatchSongListMan, PrefixesComeFromTheThreeRootsAndAnEmptyRootNeverMatches)
{
    TBatchSongListMan man;
    // Before SetRoots there is nothing to match against, so even an empty address has to give -1.
    EXPECT_EQ(man.FindSongListUrlTag(QStringLiteral("http://list.test/1")), -1);
    EXPECT_EQ(man.IndexOfSearchUrl(QStringLiteral("http://find.test/m?word=a")), -1);
    EXPECT_EQ(man.FindSongListUrlTag(QString()), -1);

    // The portal and search roots lose their file part, "index.html" and "any", before the fixed
    // paths are joined on; the port stays. The list root gains the closing slash it lacks.
    man.SetRoots(QStringLiteral("http://portal.test:81/index.html"), QStringLiteral("http://list.test"),
                 QStringLiteral("https://find.test/any"));
    // The order matters, because FindSongListUrlTag answers with a position in this list.
    EXPECT_EQ(man.SongListUrlTags,
              QStringList({QStringLiteral("http://list.test/"), QStringLiteral("http://portal.test:81/pubalbum/"),
                           QStringLiteral("http://portal.test:81/pubsongs.jsp")}));
    // Matching ignores case in the host and in the path, and gives the index of the prefix: 0 for
    // the list root, 2 for pubsongs.jsp.
    EXPECT_EQ(man.FindSongListUrlTag(QStringLiteral("HTTP://LIST.TEST/top")), 0);
    EXPECT_EQ(man.FindSongListUrlTag(QStringLiteral("http://portal.test:81/PUBSONGS.JSP?id=3")), 2);
    // The right host is not enough; the path must be one of the two portal paths.
    EXPECT_EQ(man.FindSongListUrlTag(QStringLiteral("http://portal.test:81/promotion/1")), -1);
    EXPECT_EQ(man.IndexOfSearchUrl(QStringLiteral("https://find.test/m?word=a")), 0);
    EXPECT_EQ(man.IndexOfSearchUrl(QStringLiteral("https://find.test/s?word=a")), -1);

    // Joining the fixed paths to an empty root would leave the bare prefixes "/pubalbum/" and
    // "/m?", which match these two addresses. The -1 answers show that an empty root adds no such
    // prefix.
    man.SetRoots(QString(), QStringLiteral("http://list.test"), QString());
    EXPECT_EQ(man.FindSongListUrlTag(QStringLiteral("/pubalbum/")), -1);
    EXPECT_EQ(man.IndexOfSearchUrl(QStringLiteral("/m?")), -1);
}

TEST(BatchSongListMan, ALinkedPageGivesItsTitleAndItsSongLinksOnTheGuiThread)
{
    LinkedSite site;
    site.server.setReply("/list.html", html(LinkedPage));
    // A leftover keyword, to show that a successful load replaces the list and does not append to
    // it.
    site.man.Keywords = {QStringLiteral("old")};
    const std::optional<bool> ok = site.load(site.server.url(QStringLiteral("/list.html")));
    ASSERT_TRUE(ok.has_value());
    EXPECT_TRUE(*ok);
    // The answer must come on the thread that started the load, and the timer must have fired
    // meanwhile, which shows that the load did not block the event loop.
    EXPECT_EQ(site.answerThread, QThread::currentThread());
    EXPECT_GT(site.ticks, 0);
    EXPECT_EQ(site.man.ListTitle, QStringLiteral("My List"));
    EXPECT_EQ(site.man.Keywords, QStringList({QStringLiteral("Song A"), QStringLiteral("Song B kavo://ZMSD/?Song C"),
                                              QStringLiteral("Song D")}));
}

// The three failing loads all answer false but leave different traces, and they run on one man, so
// each expectation builds on the state before it. The 404 page changes neither title nor keywords.
// The page without links sets the title and keeps the keywords. The page whose one link is no song
// link sets the title and empties the keywords.
TEST(BatchSongListMan, APageThatCannotBeFetchedOrHasNoLinksChangesNothing)
{
    LinkedSite site;
    // The error page has a title of its own, so the kept "Kept" shows that its body is not used.
    site.server.setReply("/missing.html", LoopbackHttpServer::Reply{404, "<title>Gone</title>", {}});
    site.server.setReply("/bare.html", html("<html><title>Bare</title><body>no links</body></html>"));
    site.server.setReply("/other.html", html("<title>Other</title><a href=\"http://x.invalid/\">x</a>"));
    site.man.Keywords = {QStringLiteral("old")};
    site.man.ListTitle = QStringLiteral("Kept");

    EXPECT_EQ(site.load(site.server.url(QStringLiteral("/missing.html"))), std::optional<bool>(false));
    EXPECT_EQ(site.man.Keywords, QStringList{QStringLiteral("old")});
    EXPECT_EQ(site.man.ListTitle, QStringLiteral("Kept"));

    EXPECT_EQ(site.load(site.server.url(QStringLiteral("/bare.html"))), std::optional<bool>(false));
    EXPECT_EQ(site.man.Keywords, QStringList{QStringLiteral("old")});
    EXPECT_EQ(site.man.ListTitle, QStringLiteral("Bare"));

    EXPECT_EQ(site.load(site.server.url(QStringLiteral("/other.html"))), std::optional<bool>(false));
    EXPECT_TRUE(site.man.Keywords.isEmpty());
    EXPECT_EQ(site.man.ListTitle, QStringLiteral("Other"));
    // An empty address is refused by the call itself, so no answer has to be awaited.
    EXPECT_FALSE(site.man.LoadLinkedKeywords(QString()));
}

TEST(BatchSongListMan, ASecondLoadWhileTheFirstRunsAnswersFalseAndLeavesTheFirstIntact)
{
    LinkedSite site;
    // The first page trickles in, so the second call finds it running.
    LoopbackHttpServer::Reply slow = html(LinkedPage);
    // At its own length in bytes per second the page takes about a second, long enough for the
    // calls below to meet a running load.
    slow.bytesPerSecond = LinkedPage.size();
    site.server.setReply("/slow.html", slow);
    site.server.setReply("/list2.html", html("<title>Two</title><a href=\"kavo://ZMSD/?Other\">o</a>"));

    std::optional<bool> answer;
    int answers = 0;
    // The handler refers to locals declared after site, which are destroyed before it; that is why
    // it is cleared at the end of the test.
    site.man.OnLoadDone = [&](TBatchSongListMan *, bool Ok) {
        answer = Ok;
        ++answers;
    };
    ASSERT_TRUE(site.man.LoadLinkedKeywords(site.server.url(QStringLiteral("/slow.html"))));
    EXPECT_TRUE(site.man.Loading());
    // Both ways of loading share one running load, so the portal call is refused just like a
    // second linked one.
    EXPECT_FALSE(site.man.LoadLinkedKeywords(site.server.url(QStringLiteral("/list2.html"))));
    EXPECT_FALSE(site.man.LoadPortalSongList(site.server.url(QStringLiteral("/list2.html"))));
    ASSERT_TRUE(processEventsUntil([&answer] { return answer.has_value(); }, 60000));
    EXPECT_TRUE(*answer);
    EXPECT_EQ(site.man.ListTitle, QStringLiteral("My List"));
    EXPECT_EQ(site.man.Keywords.value(0), QStringLiteral("Song A"));
    // The condition is false throughout, so this serves events for 200 ms; a late second answer
    // would be counted.
    processEventsUntil([] { return false; }, 200);
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(site.man.Loading());
    site.man.OnLoadDone = nullptr;
}

TEST(BatchSongListMan, AManFreedDuringItsLoadNeverAnswers)
{
    LinkedSite site;
    LoopbackHttpServer::Reply slow = html(LinkedPage);
    // The page has more than 200 bytes, so at this rate it needs over ten seconds and the man is
    // destroyed long before its end.
    slow.bytesPerSecond = 20;
    site.server.setReply("/slow.html", slow);
    bool answered = false;
    {
        // A man of its own instead of site.man, so that the block ends its life while the server
        // and the flag live on.
        TBatchSongListMan man;
        man.OnLoadDone = [&answered](TBatchSongListMan *, bool) { answered = true; };
        ASSERT_TRUE(man.LoadLinkedKeywords(site.server.url(QStringLiteral("/slow.html"))));
        processEventsUntil([] { return false; }, 100);
    }
    // Events are served after the man is gone, to give an answer still queued the chance to show
    // itself.
    processEventsUntil([] { return false; }, 200);
    EXPECT_FALSE(answered);
}

namespace {

// Each nobr tries another rule. In the first, the nested link gives "Song A", the word ending at
// the &amp;, and "Second" is found beside it. The address with lm=1 has no word, so the link text
// up to the br is taken with its blanks collapsed: "Plain Song". The GBK escapes give one keyword,
// "song a" is a duplicate apart from case, and the last nobr has neither word nor text to give.
const QString PortalPage =
    QStringLiteral("<html><head><title>Portal List</title></head><body>"
                   "<div><a href=\"http://find.test/m?word=Div%20Decoy\">Div decoy</a></div>"
                   "<table><tr><td><a href=\"/m?word=Td%20Decoy\">Td</a></td></tr></table>"
                   "<nobr><span><b><a href=\"/m?word=Song%20A&amp;x=1\">Ignored text</a></b></span>"
                   "<a href=\"/m?word=Second\">beside the nested one</a>"
                   "<a href=\"/m?word=Third\">after a hit on this level</a></nobr>"
                   "<nobr><a href=\"http://elsewhere.invalid/m?word=No\">no</a>"
                   "<i><a href=\"http://find.test/m?lm=1\">  Plain   Song<br>by Someone</a></i></nobr>"
                   "<nobr><a href=\"http://find.test/m?word=%B8%E8%C7%FA\">gbk</a></nobr>"
                   "<nobr><a href=\"/m?word=song%20a\">dup</a></nobr>"
                   "<nobr><a href=\"/m?word=\"></a><a href=\"/other\">x</a></nobr>"
                   "</body></html>");

// Tests for the host too, so a link such as "/m?word=Third" passes only once it has been resolved
// against the page's address.
bool isFindLink(const QString &Url)
{
    return Url.contains(QStringLiteral("http://find.test/m?"), Qt::CaseInsensitive);
}

} // namespace

TEST(SongListDocument, NobrElementsGiveOneKeywordEachAndTheDecoysStayUnwalked)
{
    // The page's address supplies the host for relative links, and "word" names the parameter that
    // holds the keyword.
    const TSongListDocumentResult result = WalkSongListDocument(
        PortalPage, QStringLiteral("http://find.test/list/1.html"), isFindLink, QStringLiteral("word"));
    EXPECT_TRUE(result.Found);
    EXPECT_EQ(result.Title, QStringLiteral("Portal List"));
    // A hit ends only the walk of its own collection: the link beside the
    // nested one still counts, the second link of the same level does not.
    EXPECT_EQ(result.Keywords, QStringList({QStringLiteral("Song A"), QStringLiteral("Second"),
                                            QStringLiteral("Plain Song"), QStringLiteral("歌曲")}));
}

TEST(SongListDocument, DivThenTdAreWalkedOnlyWhenNoNobrGaveAKeyword)
{
    // The nobr holds a link that the filter rejects, so the walk goes on to the div. That one
    // gives a keyword, and the td is left out.
    const QString page = QStringLiteral("<title>T</title><nobr><a href=\"/x\">x</a></nobr>"
                                        "<div><p>first<br>line</p><a href=\"/m?word=From%20Div\">d</a></div>"
                                        "<table><tr><td><a href=\"/m?word=From%20Td\">t</a></td></tr></table>");
    const auto result =
        WalkSongListDocument(page, QStringLiteral("http://find.test/"), isFindLink, QStringLiteral("word"));
    EXPECT_EQ(result.Keywords, QStringList{QStringLiteral("From Div")});

    // Without nobr and div the td is reached; its link has no leading slash and resolves against
    // the page's folder.
    const QString tdOnly = QStringLiteral("<table><tr><td><a href=\"m?word=From%20Td\">t</a></td></tr></table>");
    EXPECT_EQ(
        WalkSongListDocument(tdOnly, QStringLiteral("http://find.test/"), isFindLink, QStringLiteral("word")).Keywords,
        QStringList{QStringLiteral("From Td")});

    // The title is returned even when no keyword was found, so Found and not the title tells
    // whether the walk succeeded.
    const auto none = WalkSongListDocument(QStringLiteral("<title>N</title><p>nothing</p>"),
                                           QStringLiteral("http://find.test/"), isFindLink, QStringLiteral("word"));
    EXPECT_FALSE(none.Found);
    EXPECT_TRUE(none.Keywords.isEmpty());
    EXPECT_EQ(none.Title, QStringLiteral("N"));
}

// A search link's keyword is decoded once, in the code page the page says it
// has (GBK unless it says UTF-8): the escapes stay as the page wrote them
// until then, also in a link relative to the page.
TEST(SongListDocument, SearchLinkKeywordsAreDecodedOnceInThePagesCodePage)
{
    // The same three characters appear as six GBK escapes, two bytes each, and as nine UTF-8
    // escapes, three bytes each; reading one as the other would garble them. A declared gb2312
    // gives the same result as no declaration, "#top" and "&amp;lm=1" end the word, and characters
    // written without escapes pass through unchanged.
    const struct
    {
        const char *head;
        const char *href;
        QString keyword;
    } cases[] = {
        {"", "http://find.test/m?word=%D6%DC%BD%DC%C2%D7", QStringLiteral("周杰伦")},
        {"", "/m?word=%B8%E8%C7%FA&amp;lm=1", QStringLiteral("歌曲")},
        {"", "m?word=%D6%DC%BD%DC%C2%D7#top", QStringLiteral("周杰伦")},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">", "/m?word=%D6%DC%BD%DC%C2%D7",
         QStringLiteral("周杰伦")},
        {"<meta charset=\"utf-8\">", "/m?word=%E5%91%A8%E6%9D%B0%E4%BC%A6", QStringLiteral("周杰伦")},
        {"<meta http-equiv=\"content-type\" content=\"text/html;charset=UTF-8\">", "/m?word=%E6%AD%8C%E6%9B%B2",
         QStringLiteral("歌曲")},
        {"<meta charset=\"utf-8\">", "/m?word=周杰伦", QStringLiteral("周杰伦")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.href);
        // The arg call with two values fills both places in one pass, so an escape such as %91 in
        // the href is not taken for a place to fill.
        const QString page = QStringLiteral("<html><head>%1<title>L</title></head><body><nobr><a href=\"%2\">x</a>"
                                            "</nobr></body></html>")
                                 .arg(QString::fromUtf8(c.head), QString::fromUtf8(c.href));
        const TSongListDocumentResult result = WalkSongListDocument(page, QStringLiteral("http://find.test/list.html"),
                                                                    isFindLink, QStringLiteral("word"));
        EXPECT_EQ(result.Keywords, QStringList{c.keyword});
    }
}
