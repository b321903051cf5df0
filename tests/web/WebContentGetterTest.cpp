/*
 * Loads pages from a loopback server in a real browser page and checks the text, cookies and
 * callbacks that come out, as well as time-outs, stops and refused downloads. VisitUrl() waits
 * until the visit ends, so the tests can read results right after it; anything later needs the
 * event loop to be served. The page lives in the test's thread. Worker threads reserve it and have
 * their calls carried out there, so that thread must serve events while a worker waits. The last
 * tests cover the set of named pages, which are made on demand and must release waiting workers at
 * program exit.
 */
#include "web/WebContentGetter.h"
#include "foundation/UltraGlobalRes.h"
#include "web/UltraHtmlParser.h"
#include "web/WebContentPages.h"

#include "BrowserTestApp.h"
#include "LoopbackHttpServer.h"
#include "ResultPages.h"
#include "ScopedHandler.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

class WebContentGetterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureBrowserApp();
        ASSERT_TRUE(server.start());
        resultpages::serve(server);
        // Made here and not as a plain member, because the browser application has to exist before
        // the page does.
        getter = std::make_unique<TfmWebContentGetter>();
        getter->OnHtmlDone = [this](TfmWebContentGetter *) { ++done; };
        getter->OnHtmlFailed = [this](TfmWebContentGetter *) { ++failed; };
    }

    QStringList linksOf(const QString &html)
    {
        TUltraHtmlParser parser;
        parser.SetHtmlText(html);
        parser.LinkParser()->ParseLinks();
        return parser.LinkParser()->Links;
    }

    LoopbackHttpServer server;
    std::unique_ptr<TfmWebContentGetter> getter;
    // Both counters run on through all visits of a test, so the expected values are totals.
    int done = 0;
    int failed = 0;
};

} // namespace

TEST_F(WebContentGetterTest, RunsThePageScriptsAndGivesTheScriptMadeLink)
{
    getter->VisitUrl(server.url("/script"));
    // No events are served between the visit and this check: the callback has already run when
    // VisitUrl() returns.
    EXPECT_EQ(done, 1);
    EXPECT_EQ(failed, 0);
    EXPECT_TRUE(getter->Done());
    EXPECT_FALSE(getter->Loading());
    EXPECT_EQ(getter->URL(), server.url("/script"));
    EXPECT_TRUE(linksOf(getter->HtmlText()).contains("/made-by-script.mp3")) << getter->HtmlText().toStdString();
    EXPECT_TRUE(getter->HtmlText().contains("Song=<b>Moon River</b>"));
    EXPECT_TRUE(getter->PageText().contains("script link"));
    EXPECT_FALSE(getter->PageText().contains("<"));
    EXPECT_TRUE(getter->Page()->isAudioMuted());
}

TEST_F(WebContentGetterTest, KeepsCookiesAndFollowsRedirects)
{
    getter->VisitUrl(server.url("/cookie"));
    EXPECT_EQ(done, 1);
    EXPECT_EQ(getter->Cookie(), QStringLiteral("session=ok"));
    EXPECT_TRUE(getter->HtmlText().contains("Link=/song/1.mp3|"));

    getter->VisitUrl(server.url("/gbk"));
    EXPECT_TRUE(getter->PageText().contains(QStringLiteral("月亮代表我的心")));
}

TEST_F(WebContentGetterTest, AFrameThatLoadsLaterReadsThePageAgain)
{
    getter->VisitUrl(server.url("/late-frame"));
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(getter->HtmlText().contains("Song=<b>Late Song"));
    // Lets the held-back frame finish, after the first reading of the page is already complete.
    resultpages::lateRelease = true;
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return done == 2; }, 60000));
    EXPECT_TRUE(getter->HtmlText().contains("Song=<b>Late Song"));
    // The condition never holds, so this serves events for the full half second and gives a third
    // callback the chance to show itself.
    testsupport::processEventsUntil([] { return false; }, 500);
    EXPECT_EQ(done, 2);
}

TEST_F(WebContentGetterTest, VisitsThatGiveNoPageFail)
{
    getter->VisitUrl(QStringLiteral("http://127.0.0.1:1/closed"));
    EXPECT_EQ(failed, 1);
    EXPECT_TRUE(getter->HtmlText().isEmpty());

    // Schemes other than http, https and ftp are never loaded.
    for (const char *url : {"file:///etc/passwd", "javascript:document.title='x'", "data:text/html,<a href=x>"}) {
        getter->VisitUrl(QString::fromLatin1(url));
        EXPECT_TRUE(getter->HtmlText().isEmpty()) << url;
    }
    // One for the closed port and one for each of the three refused schemes. A refused address
    // counts as a failed visit and is not skipped silently.
    EXPECT_EQ(failed, 4);
    EXPECT_EQ(done, 0);
}

TEST_F(WebContentGetterTest, RefusesDownloadsAndPopUps)
{
    LoopbackHttpServer::Reply file;
    file.body = QByteArray(5000, 'x');
    file.headers = {{"Content-Type", "application/octet-stream"},
                    {"Content-Disposition", "attachment; filename=song.mp3"}};
    server.setReply("/song.mp3", file);
    server.setReply("/popup", resultpages::htmlReply("<html><body>popup</body></html>", "text/html"));
    server.setReply("/downloads",
                    resultpages::htmlReply("<html><body>page<script>"
                                           "window.open('/popup');"
                                           "setTimeout(function () { location.href = '/song.mp3'; }, 10);"
                                           "</script></body></html>",
                                           "text/html"));
    QStringList refused;
    testsupport::ScopedHandler onDownloadUrl(getter->DownloadManager()->OnDownloadUrl,
                                             [&](TMdrIEDownloadManager *, const QString &url) { refused << url; });
    getter->VisitUrl(server.url("/downloads"));
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !refused.isEmpty(); }, 60000));
    // The exact list shows that the file was refused once and that nothing else was offered as a
    // download.
    EXPECT_EQ(refused, QStringList{server.url("/song.mp3")});
    EXPECT_TRUE(getter->HtmlText().contains("page"));
    testsupport::processEventsUntil([] { return false; }, 500);
    // Checked after the extra half second, so that a pop-up request arriving late would be among
    // the server's requests.
    for (const LoopbackHttpServer::Request &request : server.requests())
        EXPECT_NE(request.path, "/popup");
    EXPECT_FALSE(getter->DownloadManager()->Attach(nullptr));
}

TEST_F(WebContentGetterTest, AVisitThatDoesNotCompleteEndsAtItsTimeOutAndCanBeStopped)
{
    LoopbackHttpServer::Reply slow = resultpages::htmlReply("<html><body>late</body></html>", "text/html");
    // Far longer than the visit's limit of 1500 ms, so the visit cannot end by getting its answer.
    slow.stallMs = 60000;
    server.setReply("/slow", slow);
    getter->VisitTimeoutMs = 1500;
    QElapsedTimer clock;
    clock.start();
    getter->VisitUrl(server.url("/slow"));
    // Slightly below the limit, to leave room for timers that fire a little early.
    EXPECT_GE(clock.elapsed(), 1400);
    EXPECT_TRUE(getter->Done());
    // Done and Loading are both true here: Done means that the visit's wait is over, not that the
    // page has arrived.
    EXPECT_TRUE(getter->Loading());
    EXPECT_EQ(done + failed, 0) << "a timed-out visit calls no callback";

    clock.restart();
    getter->StopVisit();
    // Half of the server's 60000 ms stall, so a stop that waited for the answer would fail.
    EXPECT_LT(clock.elapsed(), 30000) << "the stop notice arrives while the page's thread waits";
    EXPECT_FALSE(getter->Loading());
    // A stop that ended a running load leaves no mark behind, unlike the one below.
    EXPECT_FALSE(getter->Stopped());
    EXPECT_EQ(done + failed, 0);

    // A stop while nothing loads only marks the page; the next visit clears it.
    getter->StopVisit();
    EXPECT_TRUE(getter->Stopped());
    getter->VisitUrl(server.url("/utf8"));
    EXPECT_FALSE(getter->Stopped());
    EXPECT_EQ(done, 1);
}

TEST_F(WebContentGetterTest, VisitsFromAnotherThreadWaitForThePageThread)
{
    Qt::HANDLE callbackThread = nullptr;
    testsupport::ScopedHandler onHtmlDone(getter->OnHtmlDone,
                                          [&](TfmWebContentGetter *) { callbackThread = QThread::currentThreadId(); });
    std::atomic<bool> finished{false};
    QString html;
    std::thread worker([&] {
        // Held until the worker ends, so no other thread can start a visit between this one's
        // visit and its reading of the text.
        const auto reservation = getter->Reserve();
        getter->VisitUrl(server.url("/utf8"));
        html = getter->HtmlText();
        finished = true;
    });
    // The visit runs in this thread, so the worker gets nowhere unless events are served here.
    // EXPECT is used because leaving the test before the join would destroy a running std::thread,
    // which ends the program.
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return finished.load(); }, 120000));
    worker.join();
    EXPECT_TRUE(html.contains("Link=/song/3.mp3|"));
    EXPECT_EQ(callbackThread, QThread::currentThreadId()) << "callbacks run in the page's thread";
}

TEST_F(WebContentGetterTest, ATryForAPageThatAnotherThreadHoldsGivesUpInTime)
{
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        const auto reservation = getter->Reserve();
        held = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    // Without this wait the try below could come before the holder and get the page.
    while (!held)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(getter->TryReserve(200).owns_lock());
    EXPECT_GE(clock.elapsed(), 190);
    release = true;
    // After the join the holder's reservation is gone for certain, so the next try must succeed.
    holder.join();
    const auto mine = getter->TryReserve(200);
    EXPECT_TRUE(mine.owns_lock());
    EXPECT_TRUE(getter->TryReserve(0).owns_lock()); // the holder may take it again
}

TEST_F(WebContentGetterTest, TheFourNamedPagesAreLentByName)
{
    auto pages = std::make_unique<TWebContentPages>();
    pages->Install();
    EXPECT_EQ(pages->MadeCount(), 0) << "a page is made when it is first lent";
    // Names are matched without regard to case: this gives the same page as "GetHtml" and makes no
    // second one.
    TfmWebContentGetter *html = GetWebContentGetter(QStringLiteral("gethtml"));
    EXPECT_EQ(pages->MadeCount(), 1);
    EXPECT_EQ(html, pages->Page(QStringLiteral("GetHtml")));
    EXPECT_EQ(html->parent(), pages.get());
    for (const char *name : TWebContentPages::PageNames)
        EXPECT_NE(GetWebContentGetter(QString::fromLatin1(name).toUpper()), nullptr);
    EXPECT_NE(GetWebContentGetter(QStringLiteral("NewPage")), GetWebContentGetter(QStringLiteral("GetLyric")));
    // Three more than before. The page for GetHtml was already there and is only lent again.
    EXPECT_EQ(pages->MadeCount(), 4);
    // A page first asked for from another thread is made in the pages' own.
    auto late = std::make_unique<TWebContentPages>();
    // late is not installed as the factory, so the worker asks it directly.
    TfmWebContentGetter *fromWorker = nullptr;
    std::atomic<bool> answered{false};
    std::thread worker([&] {
        fromWorker = late->Page(QStringLiteral("GetSongList"));
        answered = true;
    });
    // The page is made in this thread: its events flow until the worker
    // ends, also when the test fails on the way.
    const auto joinWorker = qScopeGuard([&] {
        if (!worker.joinable())
            return;
        testsupport::processEventsUntil([&] { return answered.load(); }, 60000);
        worker.join();
    });
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return late->MadeCount() == 1; }, 60000));
    worker.join();
    ASSERT_NE(fromWorker, nullptr);
    EXPECT_EQ(fromWorker->thread(), QCoreApplication::instance()->thread());
    // Frees the page too, so fromWorker must not be used after this.
    late.reset();

    // Any other name gets a new page of its own, owned by the application.
    TfmWebContentGetter *other = GetWebContentGetter(QStringLiteral("Other"));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->parent(), QCoreApplication::instance());
    // The set itself knows only its own names; the page for "Other" came from
    // GetWebContentGetter().
    EXPECT_EQ(pages->Page(QStringLiteral("Other")), nullptr);

    html->VisitUrl(server.url("/utf8"));
    EXPECT_TRUE(html->HtmlText().contains("Moon River"));

    pages.reset();
    // Destroying the set also takes back the factory that Install() had set.
    EXPECT_FALSE(WebContentGetterFactory());
    delete other;
}

namespace {

// Waits without serving this thread's events, so that nothing queued to it runs.
bool waitWithoutEvents(const std::atomic<bool> &flag, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // The flag is read every 10 ms, so the wait ends soon after it is set and otherwise at the
    // time limit.
    while (!flag && clock.elapsed() < timeoutMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return flag;
}

} // namespace

TEST_F(WebContentGetterTest, NoPageIsMadeOnceTheProgramExitsAndNoWorkerWaitsForOne)
{
    CreateUltraGlobalRes();
    UltraGlobalRes()->SetExiting(false);
    // Not left exiting for the tests after this one when it fails on the way.
    const auto freeRes = qScopeGuard([] {
        UltraGlobalRes()->SetExiting(false);
        FreeUltraGlobalRes();
    });
    auto pages =
        std::make_unique<TWebContentPages>(QStringList{QStringLiteral("NewPage"), QStringLiteral("GetHtml")}, nullptr);
    pages->Install();
    EXPECT_EQ(pages->Page(QStringLiteral("GetLyric")), nullptr); // not one of this program's pages

    // A worker asks while this thread is busy; the exit that begins
    // meanwhile lets it go without a page.
    std::atomic<bool> answered{false};
    // Starts as a valid pointer, so the nullptr expected later can only have been written by the
    // worker.
    TfmWebContentGetter *fromWorker = getter.get();
    std::thread worker([&] {
        fromWorker = GetWebContentGetter(QStringLiteral("gethtml"));
        answered = true;
    });
    EXPECT_FALSE(waitWithoutEvents(answered, 300)) << "the page is made in this thread only";
    UltraGlobalRes()->SetExiting(true);
    const bool gone = waitWithoutEvents(answered, 10000);
    // Reached only when the worker is still stuck. Serving events lets it finish, so that the join
    // cannot hang and the failure is reported.
    if (!gone)
        testsupport::processEventsUntil([&] { return answered.load(); }, 60000);
    worker.join();
    ASSERT_TRUE(gone) << "the worker waited through the exit";
    EXPECT_EQ(fromWorker, nullptr);
    // What it asked for is not made later, nor asked for anew: not even a
    // page of its own name.
    testsupport::processEventsUntil([] { return false; }, 200);
    EXPECT_EQ(pages->Page(QStringLiteral("NewPage")), nullptr);
    EXPECT_EQ(GetWebContentGetter(QStringLiteral("Other")), nullptr);
    // Covers the worker's request as well: events were served after the exit began, and it still
    // made no page.
    EXPECT_EQ(pages->MadeCount(), 0);

    // Pages freed while a worker waits let it go as well.
    UltraGlobalRes()->SetExiting(false);
    answered = false;
    fromWorker = getter.get();
    // The worker gets a plain pointer because this thread resets the unique_ptr while the worker
    // is still inside Page().
    TWebContentPages *freed = pages.get();
    std::thread late([&] {
        fromWorker = freed->Page(QStringLiteral("NewPage"));
        answered = true;
    });
    const auto joinLate = qScopeGuard([&] {
        if (!late.joinable())
            return;
        // On an early exit, freeing the pages is what releases the worker; only then can it be
        // joined.
        pages.reset();
        testsupport::processEventsUntil([&] { return answered.load(); }, 60000);
        late.join();
    });
    EXPECT_FALSE(waitWithoutEvents(answered, 300));
    // The worker is waiting inside Page() at this point, so the destructor has to let it go before
    // the object disappears.
    pages.reset();
    ASSERT_TRUE(waitWithoutEvents(answered, 10000));
    late.join();
    EXPECT_EQ(fromWorker, nullptr);
}
