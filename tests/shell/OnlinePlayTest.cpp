// An online entry from end to end, in kavo's main window offscreen: the real
// Seekwell searches a made-up loopback site for the keyword, the song plays
// from its cache while it comes from a loopback mirror, the download centre
// stores it in the download folder, a balloon says so, and after a restart
// the entry is a local file.

#include "shell/DownMain.h"

#include "controls/GlobalResource.h"
#include "foundation/AppPaths.h"
#include "nowplaying/NowPlayingFixtures.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "playback/PlayCore.h"
#include "shell/DownloadCenterWnd.h"
#include "web/LocalDownloadManager.h"

#include "OnlineShell.h"
#include "ScopedHandler.h"

#include <gtest/gtest.h>

#include <vector>

using namespace nowplayingtest;
using shell_test::waitOnline;

namespace {

class OnlinePlay : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(shell.start()); }

    TMdrSimplePlaylistManager &engine() const { return shell.engine(); }

    shell_test::OnlineShell shell;
};

} // namespace

TEST_F(OnlinePlay, AKeywordIsSearchedPlayedFromItsCacheAndStoredByTheDownloadCentre)
{
    // A real song padded with silence that the decoder skips.
    const QByteArray song = shell.song(QStringLiteral("road.mp3"), 40);
    ASSERT_FALSE(song.isEmpty());
    shell.serveSong(QStringLiteral("road song"), {QStringLiteral("Road"), QStringLiteral("Song"), QStringLiteral("Journeys"), 0, {}},
                    "/songs/road.mp3", song, 1024 * 1024);

    std::vector<QString> balloons;
    testsupport::ScopedHandler told(GlobalResource()->OnShowTrayBalloon,
                                    [&](const QString &, const QString &text, int, int) { balloons.push_back(text); });

    shell.startWindow();
    // kavo plays online entries while they download.
    EXPECT_TRUE(engine().OnlinePlayAllowed);
    EXPECT_TRUE(engine().CacheSongPlayAllowed);
    TMdrSimplePlaylistItem *entry = engine().AddKeyword(QStringLiteral("Road Song"));
    shell.window->PlayCenter()->PlayIndex(0);

    media::TMdrPlayCore *core = engine().PlayCore();
    ASSERT_TRUE(waitOnline([&] { return core->HasStream() && core->IsPlaying() && core->GetPosition() > 500; }));
    EXPECT_EQ(shell.sites.searchesFor(QStringLiteral("road song")), 1);
    EXPECT_EQ(entry->SongLinkCount(), 1);
    EXPECT_EQ(entry->Title, QStringLiteral("Road"));
    EXPECT_EQ(engine().PlayingItem(), entry);

    ASSERT_TRUE(waitOnline([&] { return entry->ItemType == spitLocalFile && !entry->DownloadCacheItem; }));
    EXPECT_TRUE(entry->FileName.startsWith(shell.music)) << entry->FileName.toStdString();
    EXPECT_EQ(sha256Of(entry->FileName), sha256Of(song));
    EXPECT_GE(shell.window->DownloadCenter()->LocalDownloads().IndexOfCompletedFile(entry->FileName), 0);
    EXPECT_TRUE(filesIn(GetCachesFolder()).isEmpty());
    ASSERT_TRUE(waitOnline([&] { return !balloons.empty(); }, 20000));
    EXPECT_EQ(balloons.front(), QStringLiteral("Song: Road\r\ndownload done, and save to downloaded folder."));
    told.restore();

    // Playback goes on from the stored file.
    const quint32 storedAt = core->GetPosition();
    ASSERT_TRUE(waitOnline([&] { return core->GetPosition() > storedAt + 1000; }, 30000));
    EXPECT_EQ(engine().PlayingItem(), entry);
    const QString stored = entry->FileName;

    // Closing saves the list; the next start finds the entry local.
    shell.closeWindow();
    shell.startWindow();
    ASSERT_EQ(engine().EntryCount(), 1);
    TMdrSimplePlaylistItem *again = engine().GetPlayItem(0);
    EXPECT_EQ(again->Title, QStringLiteral("Road"));
    EXPECT_EQ(again->ItemType, spitLocalFile);
    EXPECT_EQ(again->FileName, stored);
    EXPECT_EQ(sha256Of(again->FileName), sha256Of(song));
    EXPECT_GE(shell.window->DownloadCenter()->LocalDownloads().IndexOfCompletedFile(stored), 0);
    EXPECT_TRUE(engine().SearchQueue().empty());
    EXPECT_EQ(shell.sites.searchesFor(QStringLiteral("road song")), 1);
}
