// The web-song window on pages of a loopback server: the page's message
// boxes, its script errors, the addresses it refuses, and the main window
// replacing one window by the next.

#include "shell/WebSongFuncWnd.h"

#include "controls/UrlCatcher.h"

#include "shell/DownMain.h"

#include "libraryui/WebLinks.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/PlayCenterWnd.h"

#include "LoopbackHttpServer.h"
#include "QtApp.h"
#include "ShellTestHome.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>

using shell_test::ShellHome;

namespace {

// Answers every message box that comes up, noting its caption and text.
class BoxAnswerer
{
public:
    // Polls every 20 ms. A modal box runs an event loop of its own in which the timer still fires,
    // so a box can be answered while the code that opened it waits. The timer is a member, so the
    // callback can't outlive the object it captures.
    BoxAnswerer()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(widget);
                // An accepted box is hidden but may exist a while longer; skipping hidden ones
                // keeps it from being noted twice.
                if (!box || !box->isVisible())
                    continue;
                captions << box->windowTitle();
                texts << box->text();
                box->accept();
            }
        });
        m_timer.start();
    }

    QStringList captions;
    QStringList texts;

private:
    QTimer m_timer;
};

// Names the type and charset explicitly, so the view treats the body as an HTML page.
LoopbackHttpServer::Reply page(const char *html)
{
    LoopbackHttpServer::Reply reply;
    reply.body = html;
    reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    return reply;
}

class WebSongFuncTest : public ::testing::Test
{
protected:
    // A constructor can't use the ASSERT macros, which return from the function, so a server that
    // fails to start is only recorded here and the test goes on.
    WebSongFuncTest()
    {
        EXPECT_TRUE(server.start());
        SetProgramDisplayName(QStringLiteral("Rendo Player"));
    }

    // The pages set their title from script, so the title tells how far a script has come. Gives
    // false when it hasn't appeared within 60000 ms.
    bool waitForTitle(QWebEngineView *view, const QString &title)
    {
        return testsupport::processEventsUntil([&] { return view->title() == title; }, 60000);
    }

    ShellHome home;
    LoopbackHttpServer server;
};

} // namespace

TEST_F(WebSongFuncTest, ThePagesMessageBoxesCarryTheProgramsName)
{
    // alert holds the script until the box is closed, so the title changes to 'answered' only
    // after the answer.
    server.setReply("/ring", page("<html><head><title>ring</title></head><body>"
                                  "<script>alert('Ring of the song is ready');"
                                  "document.title = 'answered';</script></body></html>"));
    // Has to be running before the page loads, or nothing would close the box and the script would
    // stay blocked.
    BoxAnswerer answerer;
    TfmWebSongFunc window;
    ASSERT_TRUE(window.ShowPage(TfmWebSongFunc::wsfRing, server.url("/ring"), false));
    EXPECT_TRUE(window.isVisible());
    // The caption follows the kind of page asked for, not the page's own title, which is "ring" at
    // first.
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Download Ring of Song"));
    EXPECT_EQ(window.Kind(), TfmWebSongFunc::wsfRing);
    ASSERT_TRUE(waitForTitle(window.wbBrowser, QStringLiteral("answered")));
    EXPECT_EQ(answerer.captions, QStringList{QStringLiteral("Rendo Player")});
    EXPECT_EQ(answerer.texts, QStringList{QStringLiteral("Ring of the song is ready")});
}

TEST_F(WebSongFuncTest, ScriptErrorsAreSilentAndTheScriptsGoOn)
{
    // Two separate script elements: the call of an undefined function ends only the first one, and
    // the second sets the title that the test waits for.
    server.setReply("/send", page("<html><body><script>no_such_function();</script>"
                                  "<script>document.title = 'after the error';</script></body></html>"));
    BoxAnswerer answerer;
    TfmWebSongFunc window;
    ASSERT_TRUE(window.ShowPage(TfmWebSongFunc::wsfSendSong, server.url("/send"), false));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Send Song"));
    ASSERT_TRUE(waitForTitle(window.wbBrowser, QStringLiteral("after the error")));
    EXPECT_TRUE(answerer.captions.isEmpty()) << "no box for a script error";
}

TEST_F(WebSongFuncTest, OnlyWebPagesAreOpened)
{
    TfmWebSongFunc window;
    // Empty, blank, local, script, FTP and data addresses and plain words. One window takes them
    // all in turn, so a refused address must leave it hidden and its view without an address for
    // the next round.
    for (const char *address : {"", "   ", "file:///etc/hostname", "javascript:alert(1)", "ftp://127.0.0.1/a.mp3",
                                "data:text/html,<b>x</b>", "not an address"}) {
        EXPECT_FALSE(window.ShowPage(TfmWebSongFunc::wsfRing, QString::fromLatin1(address), false)) << address;
        EXPECT_FALSE(window.isVisible()) << address;
        EXPECT_TRUE(window.wbBrowser->url().isEmpty()) << address;
    }

    // A page that tries to leave for a local file or open a window stays.
    server.setReply("/leave", page("<html><body><script>"
                                   "var w = window.open('/other');"
                                   "location.href = 'file:///etc/hostname';"
                                   "setTimeout(function () { document.title = w ? 'opened' : 'stayed'; }, 300);"
                                   "</script></body></html>"));
    // 7 is neither the ring nor the send kind, so the window gets the general caption.
    ASSERT_TRUE(window.ShowPage(7, server.url("/leave"), false));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Web Song Func"));
    // window.open has to give null for 'stayed'. The title is set 300 ms after the attempt to
    // leave, so a page that had really been left wouldn't get to set it.
    ASSERT_TRUE(waitForTitle(window.wbBrowser, QStringLiteral("stayed")));
    EXPECT_EQ(window.wbBrowser->url(), QUrl(server.url("/leave")));
    for (const LoopbackHttpServer::Request &request : server.requests())
        EXPECT_NE(request.path, QByteArray("/other")) << "no window was opened";
}

TEST_F(WebSongFuncTest, AModalPageReturnsWhenClosed)
{
    server.setReply("/modal", page("<html><body><script>document.title = 'shown';</script></body></html>"));
    TfmWebSongFunc window;
    // A modal ShowPage doesn't return until the window is closed, so the closing is queued first
    // and runs inside ShowPage's own event loop. It waits for the page's title, and closes the
    // window even if that never comes, so the test can't hang.
    QTimer::singleShot(0, &window, [&] {
        testsupport::processEventsUntil([&] { return window.wbBrowser->title() == QStringLiteral("shown"); },
                                        60000);
        window.close();
    });
    // True tells that the address was accepted; closing the window afterwards doesn't change that.
    EXPECT_TRUE(window.ShowPage(TfmWebSongFunc::wsfSendSong, server.url("/modal"), true));
    EXPECT_FALSE(window.isVisible());
    // The closed window still has its view and the loaded page.
    EXPECT_EQ(window.wbBrowser->title(), QStringLiteral("shown"));
}

TEST_F(WebSongFuncTest, TheMainWindowReplacesOneWindowByTheNext)
{
    server.setReply("/first", page("<html><body><script>document.title = 'first';</script></body></html>"));
    server.setReply("/second", page("<html><body><script>document.title = 'second';</script></body></html>"));
    TfmZa3DerIrav main({QStringLiteral("kavo")});
    ASSERT_TRUE(main.ShowWebSongPage(TfmWebSongFunc::wsfRing, server.url("/first")));
    // A QPointer becomes null when its object is destroyed, so the check below is possible without
    // touching freed memory.
    QPointer<TfmWebSongFunc> first = main.WebSongWindow();
    ASSERT_TRUE(first);
    ASSERT_TRUE(waitForTitle(first->wbBrowser, QStringLiteral("first")));
    ASSERT_TRUE(main.ShowWebSongPage(TfmWebSongFunc::wsfSendSong, server.url("/second")));
    // Checked without processing events in between: the first window must be gone by the time the
    // second call returns.
    EXPECT_TRUE(first.isNull()) << "the first window is freed";
    TfmWebSongFunc *second = main.WebSongWindow();
    ASSERT_NE(second, nullptr);
    // The kind belongs to the new window and isn't carried over from the first.
    EXPECT_EQ(second->Kind(), TfmWebSongFunc::wsfSendSong);
    EXPECT_TRUE(second->isVisible());
    EXPECT_TRUE(waitForTitle(second->wbBrowser, QStringLiteral("second")));
    EXPECT_EQ(second->parent(), nullptr) << "a window of its own on the desktop";
}

TEST_F(WebSongFuncTest, ThePlayCentresRingAndSendOpenTheWebSongWindowAtTheConfiguredAddress)
{
    // The two paths are what the program appends to the configured hosts; the settings below name
    // only the server's root.
    server.setReply("/TnSend/P3001.htm", page("<html><body><script>document.title = 'ring';</script></body></html>"));
    server.setReply("/Tnivr/mpn.aspx", page("<html><body><script>document.title = 'send';</script></body></html>"));
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("Settings.ini"));
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // arg fills %1 and %2 but leaves %s alone, so the search address reaches the file as
    // .../lyric?w=%s, with the place for the words still open.
    file.write(QStringLiteral("[Lyrics]\r\nRingHost=%1\r\nSendSongHost=%1\r\nSearchUrl=%2?w=%s\r\n")
                   .arg(server.url(QStringLiteral("/")), server.url(QStringLiteral("/lyric")))
                   .toUtf8());
    // Closing flushes the text to disk before LoadSettings reads the file by its name.
    file.close();

    TfmZa3DerIrav main({QStringLiteral("kavo")});
    main.EnsureForms();
    // Loaded before any action is triggered, so that the actions go to the loopback server.
    main.MediaFunctions()->LoadSettings(ini);
    TfmPlayCenter *center = main.PlayCenter();
    ASSERT_NE(center, nullptr);
    TMdrSimplePlaylistItem *entry = center->Playlist()->Items()->AddNew();
    // Two blanks on purpose: the requests are expected to carry "Ring Song" with one.
    entry->Title = QStringLiteral("Ring  Song");
    // The entry was added to the list directly, so the tree is rebuilt before the entry's row is
    // asked for.
    center->ForceRefreshPlaylistTree();
    center->ShowEntryRow(entry, false);

    // Goes through all requests so far and keeps the argument of the last one for this path.
    // Without such a request the text stays empty and the comparison fails.
    const auto lastArgument = [this](const char *path, const char *key) {
        QString value;
        for (const LoopbackHttpServer::Request &request : server.requests())
            if (request.path == path)
                value = QString::fromUtf8(request.arguments.value(key));
        return value;
    };
    // The window is expected as soon as trigger returns; only the loading of its page needs
    // waiting for.
    center->actSetSongRing->trigger();
    QPointer<TfmWebSongFunc> ring = main.WebSongWindow();
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->Kind(), TfmWebSongFunc::wsfRing);
    EXPECT_TRUE(ring->isVisible());
    ASSERT_TRUE(waitForTitle(ring->wbBrowser, QStringLiteral("ring")));
    // The arguments are read after the title has appeared, when the server has surely had the
    // request. Blanks at the ends are trimmed and don't count.
    EXPECT_EQ(lastArgument("/TnSend/P3001.htm", "mn").trimmed(), QStringLiteral("Ring Song"));

    center->actSendSong->trigger();
    EXPECT_TRUE(ring.isNull()) << "a fresh window for the next page";
    TfmWebSongFunc *send = main.WebSongWindow();
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->Kind(), TfmWebSongFunc::wsfSendSong);
    ASSERT_TRUE(waitForTitle(send->wbBrowser, QStringLiteral("send")));
    EXPECT_EQ(lastArgument("/Tnivr/mpn.aspx", "mn").trimmed(), QStringLiteral("Ring Song"));

    // The lyric search goes to the browser.
    // The desktop's browser: the web addresses handed to it.
    UrlCatcher browser({QStringLiteral("http")});
    center->actSearchLyric->trigger();
    // Exactly one address, and an assertion that stops the test, because the lines below index the
    // list.
    ASSERT_EQ(browser.urls.size(), 1);
    // The port tells this server from any other on the same machine.
    EXPECT_EQ(browser.urls[0].port(), QUrl(server.url(QStringLiteral("/"))).port());
    EXPECT_EQ(browser.urls[0].path(), QStringLiteral("/lyric"));
    // FullyDecoded turns %20 back into a blank. QUrlQuery leaves a plus sign as it is, so blanks
    // sent as plus signs would fail here.
    EXPECT_EQ(QUrlQuery(browser.urls[0]).queryItemValue(QStringLiteral("w"), QUrl::FullyDecoded).trimmed(),
              QStringLiteral("Ring Song"));
    EXPECT_EQ(main.WebSongWindow(), send) << "no web-song window for the lyric";
}
