// A chart page in kavo's "Billboards" from end to end: its song link, opened
// in a new window, becomes a keyword that the real Seekwell finds on a
// made-up loopback site, and the song lands in the download folder with the
// bytes of a loopback mirror. No window comes up and nothing reaches the
// desktop.

#include "shell/BillboardView.h"
#include "shell/DownMain.h"

#include "foundation/AppPaths.h"
#include "nowplaying/NowPlayingFixtures.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"

#include "OnlineShell.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QWebEngineView>

#include <gtest/gtest.h>

using nowplayingtest::sha256Of;
using shell_test::waitOnline;

namespace {

// Stands in for the desktop as the URL handler. QDesktopServices calls the handler by its method
// name through the meta-object system, so the class needs Q_OBJECT and the generated moc file
// included at the end of the source.
class KavoLinkCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
    Q_INVOKABLE void open(const QUrl &url) { opened.append(url); }
};

} // namespace

TEST(ChartDownload, AChartsSongLinkIsDownloadedIntoTheDownloadFolder)
{
    shell_test::OnlineShell shell;
    ASSERT_TRUE(shell.start());
    KavoLinkCatcher desktop;
    // Handlers are registered for the whole process, one per scheme, so the same three schemes are
    // released again at the end of the test.
    for (const char *scheme : {"kavo", "http", "file"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &desktop, "open");

    const QByteArray song = shell.song(QStringLiteral("river.mp3"), 8);
    ASSERT_FALSE(song.isEmpty());
    // The search text is the lower-case form of the words in the page's link: "River Song Banks
    // Choir" is looked for as "river song banks choir". The count of searches below uses the same
    // text.
    shell.serveSong(QStringLiteral("river song banks choir"),
                    {QStringLiteral("River Song"), QStringLiteral("Banks Choir"), QStringLiteral("Banks"), 0, {}},
                    "/mirror/river.mp3", song);
    LoopbackHttpServer::Reply charts;
    // The title is changed after window.open, so the title "opened" checked below proves that the
    // script ran on past the link.
    charts.body = "<html><head><title>charts</title></head><body><script>"
                  "window.open('kavo://ZMSD/?River Song Banks Choir/');"
                  "document.title = 'opened';"
                  "</script></body></html>";
    charts.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    shell.mirror.setReply("/charts/home.html", charts);
    // The list is written and closed before startWindow, so that it is in place when the viewer
    // comes up. BillboardCount=1 goes with the single section [Billboard0].
    const QString list = AppPath + QStringLiteral("Languages/English/Engines/BillboardList.ini");
    QDir().mkpath(QFileInfo(list).path());
    QFile file(list);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[General]\r\nHomeUrl=" + shell.mirror.url(QStringLiteral("/charts/home.html")).toUtf8()
               + "\r\nBillboardCount=1\r\n[Billboard0]\r\nTitle=Top\r\nUrl="
               + shell.mirror.url(QStringLiteral("/charts/top.html")).toUtf8() + "\r\n");
    file.close();

    shell.startWindow();
    TfmBillboardViewer *viewer = shell.window->BillboardViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(shell.window->ModuleForm(0), viewer);
    ASSERT_NE(viewer->wbBillboard(), nullptr);
    // The entry appears only after the browser has loaded the page and run its script, hence the
    // long limit.
    ASSERT_TRUE(waitOnline([&] { return shell.engine().EntryCount() == 1; }, 120000));
    TMdrSimplePlaylistItem *entry = shell.engine().GetPlayItem(0);
    // Both conditions matter: the entry must have become a local file and have let go of its
    // download item before the file's bytes are compared.
    ASSERT_TRUE(waitOnline([&] { return entry->ItemType == spitLocalFile && !entry->DownloadCacheItem; }))
        << "searches " << shell.sites.searchesFor(QStringLiteral("river song banks choir")) << ", mirror requests "
        << shell.mirrorRequests("/mirror/river.mp3");
    EXPECT_EQ(shell.sites.searchesFor(QStringLiteral("river song banks choir")), 1);
    EXPECT_EQ(shell.mirrorRequests("/charts/home.html"), 1) << "the chart page was loaded once";
    EXPECT_TRUE(entry->FileName.startsWith(shell.music)) << entry->FileName.toStdString();
    EXPECT_EQ(sha256Of(entry->FileName), sha256Of(song));
    EXPECT_EQ(viewer->wbBillboard()->title(), QStringLiteral("opened"));
    EXPECT_TRUE(desktop.opened.isEmpty()) << "the link never reached the desktop";
    // No window of its own for the link: the one browser view is the
    // viewer's, inside the main window.
    QList<QWebEngineView *> views;
    // findChildren does not return the widget it is called on, so a top-level widget that is
    // itself a web view is checked separately.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *view = qobject_cast<QWebEngineView *>(widget))
            views << view;
        views << widget->findChildren<QWebEngineView *>();
    }
    EXPECT_EQ(views, QList<QWebEngineView *>{viewer->wbBillboard()});
    EXPECT_EQ(viewer->wbBillboard()->window(), shell.window.get());

    // The window is closed while the catcher is still registered.
    shell.closeWindow();
    for (const char *scheme : {"kavo", "http", "file"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

#include "ChartDownloadTest.moc"
