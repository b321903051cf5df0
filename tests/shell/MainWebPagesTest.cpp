// The main window's web pages on a loopback server named as the maker's
// server: the usage pages, the recommendation strip and its saved copy, and
// the chart viewer that catches the windows its pages open.

#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "shell/BillboardView.h"
#include "shell/DownMain.h"
#include "shell/RecommendStrip.h"
#include "shell/UsagePages.h"

#include "foundation/AppPaths.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraGlobalRes.h"
#include "shell/QuietWebPage.h"

#include "LoopbackHttpServer.h"
#include "QtApp.h"
#include "ShellTestHome.h"
#include "controls/UrlCatcher.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>

using shell_test::ShellHome;
using testsupport::processEventsUntil;

namespace {

// The charset matters: the chart page below carries Chinese song names as raw UTF-8 bytes, which a
// browser could otherwise read in another encoding.
LoopbackHttpServer::Reply htmlPage(const QByteArray &html)
{
    LoopbackHttpServer::Reply reply;
    reply.body = html;
    reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    return reply;
}

// Dialogs that come up while the test runs, closed at once.
class DialogWatch
{
public:
    // The timer looks through the top-level widgets every 20 ms. It also fires inside a modal
    // dialog's own event loop, so a box that blocks its caller is closed instead of hanging the
    // test. A rejected dialog is hidden, so the next tick passes over it and its title is noted
    // once per showing.
    DialogWatch()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible()) {
                    titles << dialog->windowTitle();
                    dialog->reject();
                }
        });
        m_timer.start();
    }
    QStringList titles;

private:
    QTimer m_timer;
};

// Tests prepare replies and ini files first, then make the window or viewer as a local, so it is
// destroyed before these members: the home directory, being declared first, outlives the server
// and the URL catcher.
class MainWebPages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        // The settings name the loopback server as WebServerUrl. They are written here because the
        // tests make their windows afterwards, and the port is known only once the server has
        // started.
        writeFile(home.path(QStringLiteral("Languages/English/Settings.ini")),
                  "[General]\r\nWebServerUrl=" + server.url(QStringLiteral("/")).toUtf8() + "\r\n");
    }

    // Makes the missing directories and replaces a file already there. The ASSERT leaves only this
    // helper when the open fails; the calling test runs on, though it is marked failed.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Keeps the order of server.requests() and keeps repeats, which the usage page test relies on
    // when it compares whole lists.
    QList<QByteArray> paths() const
    {
        QList<QByteArray> list;
        for (const LoopbackHttpServer::Request &request : server.requests())
            list << request.path;
        return list;
    }
    bool requested(const QByteArray &path) const { return paths().contains(path); }
    std::unique_ptr<TfmZa3DerIrav> makeWindow()
    {
        auto window = std::make_unique<TfmZa3DerIrav>(QStringList{QStringLiteral("kavo")});
        // With the startup timer stopped, startup does not begin by itself during a wait; a test
        // calls RunStartup or just the part it needs.
        window->tmStartup->stop();
        return window;
    }
    // Listening without a port number lets the system pick a free one. The return value is read
    // before probe is destroyed, and its destructor closes the port again, so a later connection
    // finds nobody there. 0 means that listening failed.
    static quint16 closedPort()
    {
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
    }

    ShellHome home;
    LoopbackHttpServer server;
    // Stands in for the desktop's URL handlers.
    UrlCatcher urls{{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file"), QStringLiteral("kavo")}};
};

} // namespace

TEST_F(MainWebPages, TwoUsagePagesInTheirOrderAndNeverAThird)
{
    const QString first = TMdrUsagePages::PagePath(0);
    // The digits in the name are left open, so the reply below is registered under the path
    // PagePath(0) gave, not under a fixed one.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^/stat\\d+\\.\\d+\\.html$")).match(first).hasMatch())
        << first.toStdString();
    server.setReply(first.toUtf8(), htmlPage("<html><body>one</body></html>"));
    server.setReply("/hvfun.htm", htmlPage("<html><body>two</body></html>"));
    auto window = makeWindow();
    EXPECT_EQ(window->tmAddStat->interval(), TMdrUsagePages::IntervalMs);
    ASSERT_TRUE(window->tmAddStat->isActive()) << "armed with the window";
    ASSERT_TRUE(processEventsUntil([&] { return requested("/hvfun.htm"); }, 90000));
    // Twice the interval more: no third page.
    processEventsUntil([] { return false; }, 2 * TMdrUsagePages::IntervalMs + 1000);
    QList<QByteArray> pages;
    // The upgrade check asks the same server at a random time.
    for (const QByteArray &path : paths())
        if (path != "/favicon.ico" && !path.startsWith("/upgrade/"))
            pages << path;
    // Comparing the lists checks order and number together: a repeated page, a third one or the
    // two swapped would each fail.
    EXPECT_EQ(pages, (QList<QByteArray>{first.toUtf8(), "/hvfun.htm"}));
    // The counter stands at 1, not 2, after both pages have been asked for, and the timer has
    // stopped itself.
    EXPECT_EQ(window->UsagePages().Counter(), 1);
    EXPECT_FALSE(window->tmAddStat->isActive());
}

TEST_F(MainWebPages, TheSecondUsagePageFollowsAFirstThatFailed)
{
    // The first page's connection is cut: its load ends, failed, and the
    // second page still follows, once.
    LoopbackHttpServer::Reply cut;
    cut.dropConnection = true;
    // The path is still asked for, but no page comes back. Only the end of the failed load can
    // move things on to the second page.
    server.setReply(TMdrUsagePages::PagePath(0).toUtf8(), cut);
    server.setReply("/hvfun.htm", htmlPage("<html><body>two</body></html>"));
    auto window = makeWindow();
    ASSERT_TRUE(processEventsUntil([&] { return requested("/hvfun.htm"); }, 90000));
    EXPECT_EQ(window->UsagePages().Counter(), 1);
}

TEST_F(MainWebPages, AChartListOpensTheStartOnTheChartsAndThePagesLieOnTheMakersServer)
{
    server.setReply("/charts.html", htmlPage("<html><body>charts</body></html>"));
    // The list has to be in place before makeWindow, since HasCharts is asked right after it,
    // before RunStartup.
    writeFile(home.path(QStringLiteral("Languages/English/Engines/BillboardList.ini")),
              "[General]\r\nHomeUrl=" + server.url(QStringLiteral("/charts.html")).toUtf8()
                  + "\r\nBillboardCount=1\r\n[Billboard0]\r\nTitle=Top\r\nUrl="
                  + server.url(QStringLiteral("/charts.html")).toUtf8() + "\r\n");
    auto window = makeWindow();
    ASSERT_TRUE(window->BillboardViewer()->HasCharts());
    window->RunStartup();
    EXPECT_EQ(window->CurrentModule(), 0);
    // isVisibleTo tells whether the label would show if the viewer did, so the check holds
    // although the test never shows the window itself.
    EXPECT_FALSE(window->BillboardViewer()->lbNoCharts->isVisibleTo(window->BillboardViewer()));
    ASSERT_TRUE(processEventsUntil([&] { return requested("/charts.html"); }, 60000));

    // With the maker's server configured, its pages open in the browser.
    const QString prompt = window->lbPrompt->text();
    // The address goes out through the desktop's URL handlers, where the catcher picks it up. The
    // expected page is the WebServerUrl from SetUp with advice/index.html added.
    window->actVisitOnlineHelp->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return !urls.urls.isEmpty(); }, 10000));
    EXPECT_EQ(urls.urls.value(0), QUrl(server.url(QStringLiteral("/advice/index.html"))));
    EXPECT_EQ(window->lbPrompt->text(), prompt) << "nothing to say of a configured page";
    window->PlayCenter()->Playlist()->StopPlaying();
}

TEST_F(MainWebPages, TheStripIsShownAndSavedAndOfflineItsCopyRunsWithoutLocalFiles)
{
    const QString secret = home.path(QStringLiteral("secret.txt"));
    writeFile(secret, "the user's own words");
    // The page first reports the protocol it runs under, then tries to read a local file. A read
    // that succeeds asks for /leak with the text, one that is refused asks for /noleak. So /noleak
    // also tells the test that the script has run to its end.
    const QByteArray script = "<script>"
                              "fetch('/report?from=' + location.protocol);"
                              "fetch('"
                              + QUrl::fromLocalFile(secret).toEncoded()
                              + "')"
                                ".then(function (r) { return r.text(); })"
                                ".then(function (t) { fetch('/leak?t=' + encodeURIComponent(t)); })"
                                ".catch(function () { fetch('/noleak'); });"
                                "</script>";
    server.setReply("/scrollrecommend.html",
                    htmlPage("<html><body><marquee id='m'>New songs this week</marquee>" + script + "</body></html>"));
    server.setReply("/report", htmlPage("ok"));
    server.setReply("/noleak", htmlPage("ok"));
    auto window = makeWindow();
    // The usage pages come from the same server; stopping their timer keeps them out of this
    // test's requests.
    window->tmAddStat->stop();
    EXPECT_EQ(window->RecommendStrip().View(), nullptr) << "no view before there is something to show";

    window->LoadRecommendStrip(false);
    QWebEngineView *strip = window->RecommendStrip().View();
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->parentWidget(), window->pnlTrackInfo);
    const QString copy = AppPath + QStringLiteral("scrollrecommend.html");
    // Both are awaited because they come independently: the saved copy from the window, /noleak
    // from the script in the page shown.
    ASSERT_TRUE(processEventsUntil([&] { return QFileInfo(copy).isFile() && requested("/noleak"); }, 60000));
    // isVisible is false for a child as long as its window is not shown, so this line asks for it
    // only with a visible window. isHidden, next, looks at the strip's own state and holds either
    // way.
    EXPECT_TRUE(strip->isVisible() || !window->isVisible());
    EXPECT_FALSE(strip->isHidden());
    QFile saved(copy);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().contains("New songs this week"));

    // Offline: the check's probes find nobody; the copy is shown, not the
    // server's page.
    server.clearRequests();
    // The server keeps running with another page under the same address. If the strip went back to
    // it, the request would show in the list, which has just been cleared.
    server.setReply("/scrollrecommend.html", htmlPage("<html><body>the server again</body></html>"));
    const quint16 port = closedPort();
    ASSERT_NE(port, 0);
    // Only the connectivity probe is sent to a port where nobody listens. The web server stays
    // reachable, so the copy's script can still report to it.
    UltraGlobalRes()->ProbeHosts = {{QStringLiteral("127.0.0.1"), port}};
    bool offline = false;
    // offline starts as false, so it can turn true only through this callback; a check that gave
    // no answer would fail the test as well.
    window->OnConnectivityChecked = [&](bool answer) { offline = answer; };
    window->RestartConnectivityCheck();
    ASSERT_TRUE(processEventsUntil([&] { return requested("/noleak"); }, 60000)) << "the copy's script ran";
    EXPECT_TRUE(offline);
    EXPECT_TRUE(requested("/report"));
    EXPECT_FALSE(requested("/scrollrecommend.html"));
    // The address given to the copy decides what its script may do: relative requests such as
    // /report reach the server, and location.protocol is http:, not file:, which the loop below
    // checks.
    EXPECT_EQ(strip->url().scheme(), QStringLiteral("http")) << "shown with the server's address";
    // Half a second more, so that a late /leak would still be seen.
    processEventsUntil([] { return false; }, 500);
    for (const LoopbackHttpServer::Request &request : server.requests()) {
        EXPECT_NE(request.path, QByteArray("/leak"));
        if (request.path == "/report") {
            EXPECT_EQ(request.arguments.value("from"), QByteArray("http:"));
        }
    }
}

TEST_F(MainWebPages, WindowsOfTheStripGoToTheBrowserOnlyForWebAddresses)
{
    const QString ad = server.url(QStringLiteral("/ad.html"));
    // The web address is opened last, 200 ms after the other two. When it reaches the catcher, the
    // file and kavo windows have already had their turn, and the extra second below would show a
    // late one.
    server.setReply("/scrollrecommend.html", htmlPage("<html><body>strip<script>"
                                                      "window.open('file:///etc/hostname');"
                                                      "window.open('kavo://ZMSD/?Song Artist/');"
                                                      "setTimeout(function () { window.open('"
                                                      + ad.toUtf8()
                                                      + "'); }, 200);"
                                                        "</script></body></html>"));
    auto window = makeWindow();
    window->tmAddStat->stop();
    window->LoadRecommendStrip(false);
    ASSERT_TRUE(processEventsUntil([&] { return !urls.urls.isEmpty(); }, 60000));
    processEventsUntil([] { return false; }, 1000);
    EXPECT_EQ(urls.urls, QList<QUrl>{QUrl(ad)}) << "neither the file nor the kavo link";
    EXPECT_FALSE(requested("/ad.html")) << "opened by the browser, not fetched here";
}

TEST_F(MainWebPages, ChartPagesHandTheirSongLinksOnAndShowWebPagesInTheViewer)
{
    const QString other = server.url(QStringLiteral("/other.html"));
    // The scripts are in two blocks on purpose: the call of an unknown function ends the first
    // block with an error, while the second still runs. The title is set after the four windows,
    // so "charts done" shows that opening them did not replace the page.
    server.setReply("/charts.html", htmlPage("<html><head><title>charts</title></head><body><script>"
                                             "alert('hello');"
                                             "no_such_function();"
                                             "</script><script>"
                                             "window.open('kavo://ZMSD/?Song Title Some Artist/');"
                                             "window.open('kavo://ZMSD/?歌 名 歌手/');"
                                             "window.open('file:///etc/hostname');"
                                             "document.title = 'charts done';"
                                             "</script></body></html>"));
    server.setReply("/other.html", htmlPage("<html><head><title>other</title></head><body>x</body></html>"));
    server.setReply("/opener.html", htmlPage("<html><head><title>opener</title></head><body><script>"
                                             "window.open('"
                                             + other.toUtf8()
                                             + "');"
                                               "</script></body></html>"));
    writeFile(home.path(QStringLiteral("Languages/English/Engines/BillboardList.ini")),
              "[General]\r\nHomeUrl=" + server.url(QStringLiteral("/charts.html")).toUtf8()
                  + "\r\nBillboardCount=1\r\n[Billboard0]\r\nTitle=Top\r\nUrl="
                  + server.url(QStringLiteral("/top.html")).toUtf8() + "\r\n");
    DialogWatch dialogs;
    // Counted before the viewer exists, so exactly one more is expected at the end; a window left
    // over from window.open would make it two or more.
    const int windowsBefore = QApplication::topLevelWidgets().size();

    TfmBillboardViewer viewer;
    QStringList payloads;
    // The address is read from the viewer during the call and copied into the list, because the
    // next link puts another one there.
    viewer.OnCallBillboardUrl = [&](TfmBillboardViewer *sender) { payloads << sender->BillboardUrl; };
    viewer.LoadAndShowHome();
    ASSERT_NE(viewer.wbBillboard(), nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return payloads.size() == 2; }, 60000));
    processEventsUntil([] { return false; }, 1000);
    // The first wait ends as soon as two have come. Asking again after another second catches a
    // third, such as the file address passed on by mistake.
    ASSERT_EQ(payloads.size(), 2);
    EXPECT_EQ(payloads.at(0).compare(QStringLiteral("ZMSD?Song Title Some Artist"), Qt::CaseInsensitive), 0)
        << payloads.at(0).toStdString();
    // The name arrives as readable text with its spaces, not percent-encoded.
    EXPECT_EQ(payloads.at(1).compare(QStringLiteral("ZMSD?歌 名 歌手"), Qt::CaseInsensitive), 0)
        << payloads.at(1).toStdString();
    EXPECT_EQ(viewer.wbBillboard()->url(), QUrl(server.url(QStringLiteral("/charts.html"))))
        << "a file address leaves the viewer as it was";
    EXPECT_EQ(viewer.wbBillboard()->title(), QStringLiteral("charts done"));
    EXPECT_TRUE(urls.urls.isEmpty()) << "nothing reached the desktop";
    EXPECT_TRUE(dialogs.titles.isEmpty()) << "no box for the alert or the script error";
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore + 1) << "no window but the viewer";
    EXPECT_EQ(viewer.BillboardCenter.BillboardItems.size(), 1u) << "the charts are kept";

    // A web page in a new window is shown in the viewer.
    viewer.BillboardCenter.HomeUrl = server.url(QStringLiteral("/opener.html"));
    // The opener page loads in the viewer and at once opens /other.html in a new window. The
    // viewer itself goes there, so its title ends as "other", and the payload count stays at 2
    // because a web page is no song link.
    viewer.ShowHome();
    ASSERT_TRUE(processEventsUntil([&] { return viewer.wbBillboard()->title() == QStringLiteral("other"); }, 60000));
    EXPECT_EQ(viewer.wbBillboard()->url(), QUrl(other));
    EXPECT_EQ(payloads.size(), 2);
}

TEST_F(MainWebPages, ALinkFollowedInTheViewerItselfIsCaughtAsWell)
{
    // Here the page changes its own location instead of opening windows. The kavo link comes at 50
    // ms, the file address at 300 ms and the title at 600 ms. If either had replaced the page, the
    // last timer would be gone and "stayed" would not appear.
    server.setReply("/walk.html", htmlPage("<html><head><title>walk</title></head><body><script>"
                                           "setTimeout(function () { location.href = 'kavo://ZMSD/?Walk Song/'; }, 50);"
                                           "setTimeout(function () { location.href = 'file:///etc/hostname'; }, 300);"
                                           "setTimeout(function () { document.title = 'stayed'; }, 600);"
                                           "</script></body></html>"));
    TfmBillboardViewer viewer;
    QStringList payloads;
    viewer.OnCallBillboardUrl = [&](TfmBillboardViewer *sender) { payloads << sender->BillboardUrl; };
    viewer.BillboardCenter.HomeUrl = server.url(QStringLiteral("/walk.html"));
    viewer.ShowHome();
    ASSERT_TRUE(processEventsUntil([&] { return viewer.wbBillboard()->title() == QStringLiteral("stayed"); }, 60000));
    ASSERT_EQ(payloads.size(), 1);
    EXPECT_EQ(payloads.at(0).compare(QStringLiteral("ZMSD?Walk Song"), Qt::CaseInsensitive), 0);
    EXPECT_EQ(viewer.wbBillboard()->url(), QUrl(server.url(QStringLiteral("/walk.html"))));
    EXPECT_TRUE(urls.urls.isEmpty());
}

TEST_F(MainWebPages, TheHomePageIsRequestedOnceInAnyLetterCase)
{
    server.setReply("/home.html", htmlPage("<html><head><title>home</title></head><body>charts</body></html>"));
    TfmBillboardViewer viewer;
    viewer.BillboardCenter.HomeUrl = server.url(QStringLiteral("/home.html"));
    viewer.ShowHome();
    // The second call comes before any event has been processed, so the page cannot have arrived
    // yet. The later calls cover a page already loaded and the same address in capitals.
    viewer.ShowHome(); // while it is on its way
    ASSERT_TRUE(processEventsUntil([&] { return viewer.wbBillboard()->title() == QStringLiteral("home"); }, 60000));
    viewer.ShowHome();
    viewer.BillboardCenter.HomeUrl = server.url(QStringLiteral("/HOME.HTML"));
    viewer.ShowHome();
    processEventsUntil([] { return false; }, 1500);
    int homes = 0;
    // The comparison ignores case so that a request for /HOME.HTML would count as well; each match
    // adds 1.
    for (const QByteArray &path : paths())
        homes += path.compare("/home.html", Qt::CaseInsensitive) == 0;
    EXPECT_EQ(homes, 1);
}

TEST_F(MainWebPages, TheEndBlanksTheChartsAndFreesTheViewer)
{
    server.setReply("/home.html", htmlPage("<html><head><title>home</title></head><body>charts</body></html>"));
    writeFile(home.path(QStringLiteral("Languages/English/Engines/BillboardList.ini")),
              "[General]\r\nHomeUrl=" + server.url(QStringLiteral("/home.html")).toUtf8()
                  + "\r\nBillboardCount=1\r\n[Billboard0]\r\nTitle=Top\r\n");
    auto window = makeWindow();
    window->tmAddStat->stop();
    ASSERT_NE(window->BillboardViewer(), nullptr);
    // QPointer turns null when the view is deleted, so the test can follow it past the life of the
    // viewer that holds it.
    QPointer<QWebEngineView> view = window->BillboardViewer()->wbBillboard();
    ASSERT_FALSE(view.isNull());
    ASSERT_TRUE(processEventsUntil([&] { return view->title() == QStringLiteral("home"); }, 60000));

    // Turns off the question on leaving, which would otherwise hold up the quit triggered next.
    MediaSettings->GeneralSetting->MsgPromptGroup.ExitProgram = false;
    window->actQuit->trigger();
    EXPECT_TRUE(window->ShutdownDone());
    EXPECT_EQ(window->BillboardViewer(), nullptr);
    EXPECT_EQ(window->ModuleForm(0), nullptr);
    ASSERT_FALSE(view.isNull()) << "it goes once the end's own wait is over";
    // requestedUrl changes as soon as a load is asked for, while url follows only once the new
    // page is there. The view still exists at this point and is freed when events run again.
    EXPECT_EQ(view->page()->requestedUrl(), QUrl(QStringLiteral("about:blank")));
    ASSERT_TRUE(processEventsUntil([&] { return view.isNull(); }, 10000)) << "freed at the end";
}
