// Song lists handed to kavo: a ";" list in a song-list link, and a page of
// song links behind an album link. Each shows the song-list dialog, and on
// "Download" the checked songs become now-playing entries and are searched.
#include "MainWindowFixture.h"

#include "artistsets/BatchSongListMan.h"
#include "artistsets/widgets/SongListBatchDownloadWnd.h"
#include "controls/UltraStringTree.h"
#include "foundation/MediaSettings.h"
#include "nowplaying/NowPlayingFixtures.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "shell/CommandDispatcher.h"
#include "shell/DownMain.h"
#include "shell/ShellCommands.h"
#include "support/LoopbackHttpServer.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Each test calls answer() before it hands a link over, so the dialog's answer is ready when the
// dialog shows. Then the test waits for the entry count and reads shown, titles and the window's
// song-list manager.
class SongListImport : public shell_test::MainWindowFixture
{
protected:
    // Unchecks the second row and presses "Download" once the dialog shows.
    void answer()
    {
        // A widget of another class is left alone and reported with false; true comes once the
        // dialog has been answered.
        answerModal([this](QWidget *shownWidget) {
            auto *dialog = qobject_cast<TfmSongListBatchDownloader *>(shownWidget);
            if (!dialog)
                return false;
            // Counter and title are taken before the click on btnOk, while the dialog is still
            // open.
            ++shown;
            titles << dialog->edSongListTitle->text();
            // Child counts from 0, so Child(1) is the second song: of A, B and C, A and C stay
            // checked.
            dialog->treeSongs->SetChecked(dialog->treeSongs->RootNode()->Child(1), false);
            dialog->btnOk->click();
            return true;
        });
    }

    QStringList titles;
    int shown = 0;
};

} // namespace

TEST_F(SongListImport, ASemicolonListInALinkQueuesTheCheckedSongs)
{
    answer();
    window->Commands().Dispatcher().HandleForwardedArgument(QStringLiteral("kavo://ZMSD/?Song A;Song B;Song C/"));
    // Three songs less the unchecked one make two entries.
    ASSERT_TRUE(nowplayingtest::waitFor([&] { return engine().EntryCount() == 2; }, 60000));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(sortedEntries(), QStringList({QStringLiteral("Song A@"), QStringLiteral("Song C@")}));
    // Keywords is compared unsorted, so this also holds the songs to the order of the link. The
    // closing slash is no part of "Song C".
    EXPECT_EQ(window->SongListMan()->Keywords, QStringList({QStringLiteral("Song A"), QStringLiteral("Song C")}));
    EXPECT_NE(engine().DownloadMode, pdmNone);
    engine().StopSearches();
}

TEST_F(SongListImport, APageOfSongLinksBehindAnAlbumLinkQueuesTheCheckedSongs)
{
    LoopbackHttpServer server;
    server.start();
    LoopbackHttpServer::Reply page;
    // The page has four links, but just three may become rows. Were the lower-case zmsd link
    // dropped, the second row would be Third Song and one entry would remain; were the http link
    // taken, three would. Either way the wait for exactly two and the names below fail.
    page.body = "<html><head><title>Road Songs</title></head><body>"
                "<a href=\"kavo://ZMSD/?First Song\">1</a><a href=\"kavo://zmsd/?Second Song\">2</a>"
                "<a href=\"http://127.0.0.1:9/\">elsewhere</a><a href=\"kavo://ZMSD/?Third Song\">3</a></body></html>";
    page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    server.setReply("/songs.html", page);
    const QString link = QStringLiteral("kavo://ZMAD?") + server.url(QStringLiteral("/songs.html"));
    answer();
    window->Commands().Dispatcher().HandleForwardedArgument(link);
    ASSERT_TRUE(nowplayingtest::waitFor([&] { return engine().EntryCount() == 2; }, 60000));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(titles, QStringList{QStringLiteral("Road Songs")});
    EXPECT_EQ(sortedEntries(), QStringList({QStringLiteral("First Song@"), QStringLiteral("Third Song@")}));
    EXPECT_EQ(window->SongListMan()->Keywords,
              QStringList({QStringLiteral("First Song"), QStringLiteral("Third Song")}));
    EXPECT_FALSE(window->SongListMan()->Loading());
    engine().StopSearches();
}

// With the target folder asked before downloads, a list asks once, not once
// per song.
TEST_F(SongListImport, AListAsksForTheTargetFolderOnce)
{
    MediaSettings->DownloadSetting->DownloadFirst = false;
    MediaSettings->DownloadSetting->SelectTargetBeforeDownload = true;
    int pages = 0;
    // The handler stands in for the folder page: it counts its calls and gives a folder that
    // exists, with a closing slash.
    window->PlayCenter()->OnSelectTargetFolder = [&](QString &folder) {
        ++pages;
        folder = home.folder(QStringLiteral("Chosen")) + u'/';
        return 0;
    };
    answer();
    window->Commands().Dispatcher().HandleForwardedArgument(QStringLiteral("kavo://ZMSD/?Song A;Song B;Song C;Song D/"));
    // Four songs less the second give three entries, against one call of the handler.
    ASSERT_TRUE(nowplayingtest::waitFor([&] { return engine().EntryCount() == 3; }, 60000));
    EXPECT_EQ(pages, 1);
    // The handler refers to the local variable pages, while the window belongs to the fixture and
    // lives on after this body.
    window->PlayCenter()->OnSelectTargetFolder = nullptr;
    MediaSettings->DownloadSetting->SelectTargetBeforeDownload = false;
    engine().StopSearches();
}
