// Portal song-list pages read through a hidden browser page lent under the
// name "GetSongList", as the main window lends its own.
#include "artistsets/BatchSongListMan.h"
#include "support/LoopbackHttpServer.h"
#include "support/QtApp.h"
#include "web/WebContentGetter.h"

#include "PageFixtures.h"
#include "SongListLoadRun.h"

#include <QApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>

using pagefixtures::html;
using testsupport::processEventsUntil;

namespace {

// The list exists only once the page's script has run.
const QByteArray ScriptPage =
    "<html><head><title>Script List</title></head><body><div id=\"list\"></div><script>"
    "var songs = ['Song%20A', 'Song%20B'];"
    "var html = '';"
    "for (var i = 0; i < songs.length; ++i)"
    "  html += '<nobr><span><a href=\"/m?word=' + songs[i] + '\">link ' + i + '</a></span></nobr>';"
    "html += '<div><a href=\"/m?word=Decoy\">decoy</a></div>';"
    "document.getElementById('list').innerHTML = html;"
    "</script></body></html>";

// Lends one hidden browser page to the song-list man and serves its pages from a loopback server.
// The run helper is inherited, so tests read answerThread and ticks directly after a load.
class SongListPortal : public ::testing::Test, protected SongListLoadRun
{
protected:
    void SetUp() override
    {
        // Qt WebEngine has to be set up before the application object is constructed, so this
        // comes before ensureQtApp and is skipped once an application exists.
        if (!QCoreApplication::instance())
            PrepareWebEngine();
        testsupport::ensureQtApp<QApplication>();
        ASSERT_TRUE(server.start());
        getter = std::make_unique<TfmWebContentGetter>();
        // The factory hands out a raw pointer and the fixture stays the owner. Names other than
        // "GetSongList", compared without regard to case, get null.
        SetWebContentGetterFactory([this](const QString &Name) {
            return Name.compare(QStringLiteral("GetSongList"), Qt::CaseInsensitive) == 0 ? getter.get() : nullptr;
        });
        // The last character of the base address is cut off, because the paths appended to root
        // bring their own leading slash.
        const QString root = server.url(QString()).chopped(1);
        man.SetRoots(root + QStringLiteral("/index.html"), QString(), root);
        // A leftover keyword makes it visible whether a load replaces the old list or merely adds
        // to it.
        man.Keywords = {QStringLiteral("old")};
    }

    // The factory captures this fixture, so it is taken away before the fixture and its getter are
    // destroyed.
    void TearDown() override { SetWebContentGetterFactory({}); }

    // Empty when the load is refused or stays unanswered for 180 seconds; the GUI timer ticks
    // every 5 ms meanwhile.
    std::optional<bool> load(const QString &Url)
    {
        return run(
            man, [this, &Url] { return man.LoadPortalSongList(Url); }, 5, 180000);
    }

    LoopbackHttpServer server;
    std::unique_ptr<TfmWebContentGetter> getter;
    TBatchSongListMan man;
};

} // namespace

TEST_F(SongListPortal, AScriptBuiltListGivesItsSearchLinksOnTheGuiThread)
{
    server.setReply("/pubsongs.jsp", html(ScriptPage));
    const QString url = server.url(QStringLiteral("/pubsongs.jsp"));
    EXPECT_EQ(man.FindSongListUrlTag(url), 2);
    const std::optional<bool> ok = load(url);
    ASSERT_TRUE(ok.has_value());
    EXPECT_TRUE(*ok);
    EXPECT_EQ(answerThread, QThread::currentThread());
    // Ticks counted during the load show that the event loop kept turning and the GUI thread was
    // not blocked.
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(man.ListTitle, QStringLiteral("Script List"));
    // "Song%20A" comes back percent-decoded, and the Decoy link, which stands in a div and not in
    // a nobr, is left out.
    EXPECT_EQ(man.Keywords, QStringList({QStringLiteral("Song A"), QStringLiteral("Song B")}));
}

TEST_F(SongListPortal, APageThatDoesNotFinishInTimeGivesFalseAndNoKeywords)
{
    LoopbackHttpServer::Reply slow = html("<html><head><title>Slow</title></head><body>" + QByteArray(4000, ' ')
                                          + "<nobr><a href=\"/m?word=Late\">late</a></nobr></body></html>");
    // The 4000 spaces alone need about 80 seconds at this rate, far beyond the 2-second limit set
    // below, so the link after them cannot arrive in time.
    slow.bytesPerSecond = 50;
    server.setReply("/pubalbum/slow", slow);
    man.PortalPageTimeoutMs = 2000;
    const std::optional<bool> ok = load(server.url(QStringLiteral("/pubalbum/slow")));
    ASSERT_TRUE(ok.has_value());
    EXPECT_FALSE(*ok);
    // The keyword "old" from SetUp must be gone too: a failed load does not leave the former list
    // standing.
    EXPECT_TRUE(man.Keywords.isEmpty());
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(getter->VisitTimeoutMs, 120000); // the lent page keeps its own wait
}

TEST_F(SongListPortal, ASecondLoadDuringTheFirstAnswersFalseAndThePageStaysLent)
{
    server.setReply("/pubsongs.jsp", html(ScriptPage));
    std::optional<bool> answer;
    int answers = 0;
    man.OnLoadDone = [&](TBatchSongListMan *, bool Ok) {
        answer = Ok;
        ++answers;
    };
    ASSERT_TRUE(man.LoadPortalSongList(server.url(QStringLiteral("/pubsongs.jsp"))));
    // Both kinds of load are refused while the first is pending, and the refusal is the return
    // value alone: OnLoadDone must not fire for it.
    EXPECT_FALSE(man.LoadPortalSongList(server.url(QStringLiteral("/pubsongs.jsp?again"))));
    EXPECT_FALSE(man.LoadLinkedKeywords(server.url(QStringLiteral("/pubsongs.jsp"))));
    ASSERT_TRUE(processEventsUntil([&answer] { return answer.has_value(); }, 180000));
    EXPECT_TRUE(*answer);
    EXPECT_EQ(man.Keywords, QStringList({QStringLiteral("Song A"), QStringLiteral("Song B")}));
    // The condition is never true, so this simply runs the event loop for 200 ms, giving a stray
    // second answer time to show up in the count.
    processEventsUntil([] { return false; }, 200);
    EXPECT_EQ(answers, 1);
    // The page is the lender's: still there and usable.
    ASSERT_NE(getter.get(), nullptr);
    EXPECT_EQ(GetWebContentGetter(QStringLiteral("GetSongList")), getter.get());
    // The handler refers to this test's local variables, while man outlives them as a member of
    // the fixture.
    man.OnLoadDone = nullptr;
}
