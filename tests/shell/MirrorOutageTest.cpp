// A song whose only mirror drops out for a few seconds while kavo plays it
// from its cache: playback goes on, the download resumes when the mirror is
// back, and the download folder gets the exact file.

#include "shell/DownMain.h"

#include "nowplaying/NowPlayingFixtures.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "playback/PlayCore.h"
#include "web/DownloadCaches.h"
#include "web/MultiDownloadItem.h"

#include "OnlineShell.h"

#include <gtest/gtest.h>

using nowplayingtest::sha256Of;
using shell_test::waitOnline;

TEST(MirrorOutage, ASongKeepsPlayingThroughAShortOutageAndIsStoredExact)
{
    shell_test::OnlineShell shell;
    ASSERT_TRUE(shell.start());
    const QByteArray song = shell.song(QStringLiteral("drop.mp3"), 40);
    ASSERT_FALSE(song.isEmpty());
    // Slow enough that most of the file is still to come when the mirror drops.
    shell.serveSong(QStringLiteral("drop song"),
                    {QStringLiteral("Drop"), QStringLiteral("Song"), QStringLiteral("Gaps"), 0, {}}, "/songs/drop.mp3",
                    song, 256 * 1024);

    shell.startWindow();
    TMdrSimplePlaylistManager &engine = shell.engine();
    // Four connections to the one address: three small head parts, done
    // before the mirror drops, and the rest.
    engine.DownloadThreadCount = 4;
    TMdrSimplePlaylistItem *entry = engine.AddKeyword(QStringLiteral("Drop Song"));
    shell.window->PlayCenter()->PlayIndex(0);
    media::TMdrPlayCore *core = engine.PlayCore();
    ASSERT_TRUE(waitOnline([&] { return core->HasStream() && core->IsPlaying() && core->GetPosition() > 500; }));
    ASSERT_TRUE(
        waitOnline([&] { return entry->DownloadCacheItem && entry->DownloadCacheItem->CachedSize() > 1024 * 1024; }));
    ASSERT_LT(entry->DownloadCacheItem->CachedSize(), song.size());
    ASSERT_EQ(entry->DownloadCacheItem->DownloadItem()->UrlCount(), 4);

    shell.mirror.setOutage(0, 4000);
    const quint32 droppedAt = core->GetPosition();
    bool interrupted = false;
    ASSERT_TRUE(waitOnline(
        [&] {
            // Until the hand-over to the stored file, which switches streams.
            if (entry->DownloadCacheItem)
                interrupted |= engine.PlayingItem() != entry || !core->IsPlaying();
            return entry->ItemType == spitLocalFile && !entry->DownloadCacheItem;
        },
        90000));
    EXPECT_FALSE(interrupted);
    EXPECT_TRUE(entry->FileName.startsWith(shell.music)) << entry->FileName.toStdString();
    EXPECT_EQ(sha256Of(entry->FileName), sha256Of(song));
    EXPECT_EQ(engine.PlayingItem(), entry);
    EXPECT_TRUE(waitOnline([&] { return core->GetPosition() > droppedAt + 4000; }, 30000));
}
