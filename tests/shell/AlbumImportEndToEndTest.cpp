// A portal album link from end to end: the album page on loopback is read,
// the album view answered, and its keyword, found by the real Seekwell on a
// made-up site, downloads from a loopback mirror into the album's folder.

#include "shell/DownMain.h"

#include "artistsets/MelvaneManager.h"
#include "artistsets/MusicExporter.h"
#include "artistsets/widgets/ZhangMenAlbumViewWnd.h"
#include "foundation/UltraCommandLine.h"
#include "nowplaying/NowPlayingFixtures.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "shell/CommandDispatcher.h"
#include "shell/ShellCommands.h"
#include "support/TestFiles.h"

#include "OnlineShell.h"

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using nowplayingtest::sha256Of;
using shell_test::waitOnline;

namespace {

// Joins the window, the made-up search site and the mirror for one test. The answering object is
// declared after the shell and so destroyed before it, which drops a timer still waiting to press
// the button.
class AlbumImportEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(shell.start()); }

    // Puts back the command line saved when the fixture was built, before SetUp() started the
    // shell, so that a changed one does not leak into later tests.
    void TearDown() override { GlobalCommandLine().ParseText(m_ownCommandLine); }

    // Presses "Download All" once the album view shows.
    void answerAlbumView()
    {
        // The view appears only after the page has been scanned, so this looks every 50 ms and
        // arms itself again until the active modal widget is the album view. One call answers one
        // view.
        QTimer::singleShot(50, &answering, [this] {
            auto *view = qobject_cast<TfmViewZhangMenAlbum *>(QApplication::activeModalWidget());
            if (!view) {
                answerAlbumView();
                return;
            }
            ++shown;
            view->btnOk->click();
        });
    }

    shell_test::OnlineShell shell;
    QObject answering;
    int shown = 0;
    const QString m_ownCommandLine = GlobalCommandLine().JoinText();
};

} // namespace

TEST_F(AlbumImportEndToEnd, AnAlbumsKeywordIsFoundAndDownloadedIntoTheAlbumsFolder)
{
    const QByteArray song = shell.song(QStringLiteral("harbour.mp3"), 8);
    ASSERT_FALSE(song.isEmpty());
    // The keyword here must equal the text of the page's list item, as that text is what gets
    // searched for.
    shell.serveSong(QStringLiteral("harbour lights"),
                    {QStringLiteral("Harbour"), QStringLiteral("Lights"), QStringLiteral("Evenings"), 0, {}},
                    "/mirror/harbour.mp3", song);
    LoopbackHttpServer::Reply page;
    page.body = "<html><h1>Night Album</h1><li>harbour lights</li></html>";
    page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    shell.mirror.setReply("/promotion/7.html", page);

    shell.startWindow();
    const QString rules = shell.home->folder(QStringLiteral("engines")) + QStringLiteral("/ZhangMen.ini");
    // The title is cut from between the h1 tags and the keyword from between the li tags; the
    // looped option belongs to the keyword alone, as a page has one title but may list several
    // songs.
    ASSERT_TRUE(testing_support::writeFile(
        rules, "[General]\r\nHomeUrl=" + shell.mirror.url(QStringLiteral("/?id=1")).toUtf8()
                   + "\r\n[AlbumScanFields]\r\nFieldCount=2\r\nItemTitle0=0,Title\r\nItemTitle1=0,Keyword\r\n"
                     "[ScanItem_Title]\r\nTitle=AlbumTitle\r\nScanFirst=<h1>\r\nScanFrom=@@@SKIPFIRST@@@\r\n"
                     "ScanTo=</h1>\r\nDataCalled=0\r\n"
                     "[ScanItem_Keyword]\r\nTitle=SongKeyword\r\nScanFirst=<li>\r\nScanFrom=@@@SKIPFIRST@@@\r\n"
                     "ScanTo=</li>\r\nOptions=[wsiLooped]\r\nDataCalled=0\r\n"));
    // The scanner belongs to the window, so the rules can be loaded only once the window exists.
    shell.window->ZhangMenExpert()->LoadSettings(rules);

    answerAlbumView();
    shell.window->Commands().Dispatcher().HandleForwardedArgument(QStringLiteral("kavo://ZMAD?")
                                                                  + shell.mirror.url(QStringLiteral("/promotion/7.html")));
    // The entry appears after the scan and the answered view, hence the long limit.
    ASSERT_TRUE(waitOnline([&] { return shell.engine().EntryCount() == 1; }, 60000));
    EXPECT_EQ(shown, 1);
    TMdrSimplePlaylistItem *entry = shell.engine().GetPlayItem(0);
    // The same entry changes from a keyword to a local file; waiting for the cache item to go as
    // well keeps the hash below from reading a file still being downloaded.
    ASSERT_TRUE(waitOnline([&] { return entry->ItemType == spitLocalFile && !entry->DownloadCacheItem; }));
    EXPECT_EQ(QFileInfo(entry->FileName).absolutePath(), shell.music + QStringLiteral("/Night Album"));
    EXPECT_EQ(sha256Of(entry->FileName), sha256Of(song));
    EXPECT_EQ(shell.sites.searchesFor(QStringLiteral("harbour lights")), 1);
    // The album kept beside its song.
    EXPECT_TRUE(QFileInfo::exists(TMyMelvaneManager::SetFileIn(shell.music + QStringLiteral("/Night Album"))));
}
