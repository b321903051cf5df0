// Songs found by the real Seekwell on loopback mirrors: the play centre
// switches the playing entry from result to result, each time the chosen
// mirror's bytes playing; and its delete commands over a list that plays,
// searches and downloads at once.

#include "NowPlayingFixtures.h"
#include "PlayCenterFixture.h"
#include "QtApp.h"
#include "SeekwellSites.h"

#include "foundation/AppPaths.h"
#include "foundation/MediaSettings.h"
#include "media/SongLinkItems.h"
#include "nowplaying/LyricQuickGetter.h"
#include "nowplaying/MultiDownManList.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "nowplaying/widgets/PlaylistTreeModel.h"
#include "playback/PlayCore.h"
#include "web/DownloadCaches.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>

using namespace nowplayingtest;

namespace {

// Ceiling for the waits on search results, first download bytes and a mirror's song starting to
// play; 240000 ms are four minutes. The waits that just want the position to move on use 60000 ms
// instead.
constexpr int SwitchWaitMs = 240000;

} // namespace

TEST(PlayCenterSwitchOnline, PlayNextLinkGoesRoundTheResultsAndEachMirrorPlays)
{
    ensureNullAudio();
    SeekwellSites sites;
    ASSERT_TRUE(sites.start());
    const qint64 announced = 4194304;
    const QByteArray song = paddedSong(sites.home.path(), QStringLiteral("ways.mp3"), 30, announced);
    ASSERT_EQ(song.size(), announced);

    // Three mirrors, throttled so that no download ends during the test.
    // Each result names the keyword and has an artist and size of its own,
    // so that none is taken for another.
    std::array<std::unique_ptr<LoopbackHttpServer>, 3> mirrors;
    // The index is shared: artists[i] belongs to mirrors[i] and to the result whose size is 4096 *
    // i bytes below the announced one.
    const char *const artists[] = {"Walker One", "Walker Two", "Walker Three"};
    for (int i = 0; i < 3; ++i) {
        // Gives 4194304, 4190208 and 4186112 bytes. The reply is cut to the same length with
        // song.left(size), so the size a result states agrees with the bytes its mirror serves.
        const qint64 size = announced - 4096 * i;
        mirrors[i] = std::make_unique<LoopbackHttpServer>();
        ASSERT_TRUE(mirrors[i]->start());
        // The path is the same on the three servers, so their addresses differ by the server part
        // alone. chosenMirror() therefore has to compare the whole URL.
        mirrors[i]->setReply("/way.mp3", mp3Reply(song.left(size), 256 * 1024));
        sites.addSong(QStringLiteral("three ways"),
                      {QStringLiteral("Three Ways"), QLatin1String(artists[i]), QStringLiteral("Roads"), size,
                       mirrors[i]->url(QStringLiteral("/way.mp3"))});
    }

    TMdrMediaSettings settings;
    prepareSettings(settings, AppPath);
    auto center = makeOnlinePlayCenter(settings);
    TMdrSimplePlaylistManager &engine = onlineEngine(*center);
    TMdrSimplePlaylistItem *entry = engine.AddKeyword(QStringLiteral("Three Ways"));
    ASSERT_NE(entry, nullptr);
    center->ForceRefreshPlaylistTree();
    center->StartAllDownload();
    ASSERT_TRUE(testsupport::processEventsUntil(
        [&] {
            // Called on each poll before the count is read, so that the comparison with 3 does not
            // rest on a count kept from before the results came.
            entry->ResetSongLinkCount();
            return entry->SongLinkCount() == 3;
        },
        SwitchWaitMs))
        << "results: " << entry->SongLinkCount() << ", searches: " << sites.searchesFor(QStringLiteral("three ways"));

    // The mirror of the chosen result, by its address.
    const auto chosenMirror = [&]() -> int {
        // Returns -1 without results, with an index outside the group or with an address of no
        // mirror. Callers assert a value of at least 0 first, because they use it as an index into
        // mirrors.
        const TMdrSongSearchSongLinksGroupItem *group = entry->GetSongLinks();
        if (!group || entry->SongLinkIndex < 0 || entry->SongLinkIndex >= group->Count())
            return -1;
        const QString url = group->GetItem(entry->SongLinkIndex)->LinkItem()->SongUrls()->GetItem(0)->Url;
        for (int i = 0; i < 3; ++i)
            if (url == mirrors[i]->url(QStringLiteral("/way.mp3")))
                return i;
        return -1;
    };
    media::TMdrPlayCore *core = engine.PlayCore();
    const auto playsFromMirror = [&](int mirror) {
        return testsupport::processEventsUntil(
            [&] {
                return engine.Playing() && engine.PlayingItem() == entry && core->GetPosition() > 500
                       && !mirrors[mirror]->requests().isEmpty();
            },
            SwitchWaitMs);
    };

    // Which mirror stands behind the first result depends on the order the results came in. The
    // test therefore fixes the result index, 0, but accepts any of the three mirrors for it.
    center->PlayIndex(0);
    ASSERT_EQ(entry->SongLinkIndex, 0);
    ASSERT_GE(chosenMirror(), 0);
    ASSERT_TRUE(playsFromMirror(chosenMirror()));

    // The caption carries the one-based number of the result switched to: index 1 gives
    // PlayNext(2), index 2 gives PlayNext(3), and the wrap to index 0 gives PlayNext(1).
    const char *const captions[] = {"PlayNext(2)", "PlayNext(3)", "PlayNext(1)"};
    // Starts with the mirror already playing, so three steps leave four values; the last must
    // equal the first, which shows that the round closed.
    QList<int> mirrorsPlayed{chosenMirror()};
    for (int step = 0; step < 3; ++step) {
        center->actPlayPlayingNextLinkItem->trigger();
        EXPECT_EQ(entry->SongLinkIndex, (step + 1) % 3);
        EXPECT_EQ(center->actPlayPlayingNextLinkItem->text(), QLatin1String(captions[step]));
        EXPECT_EQ(engine.PlayingItem(), entry) << "the same entry plays on";
        const int mirror = chosenMirror();
        ASSERT_GE(mirror, 0);
        // Read right after the switch. The later wait asks for more than 200 beyond it, so a song
        // that is reported as playing but stands still fails the step.
        const quint32 before = core->GetPosition();
        EXPECT_TRUE(playsFromMirror(mirror)) << "step " << step;
        EXPECT_TRUE(testsupport::processEventsUntil([&] { return core->GetPosition() > before + 200; }, 60000));
        mirrorsPlayed << mirror;
    }
    EXPECT_EQ(mirrorsPlayed.mid(0, 3).size(), 3);
    EXPECT_NE(mirrorsPlayed[0], mirrorsPlayed[1]);
    EXPECT_NE(mirrorsPlayed[1], mirrorsPlayed[2]);
    EXPECT_EQ(mirrorsPlayed[3], mirrorsPlayed[0]);

    // A choice from the results menu keeps the entry playing.
    QMenu menu;
    center->BuildNextLinkMenu(&menu);
    ASSERT_EQ(menu.actions().size(), 3);
    menu.actions()[2]->trigger();
    EXPECT_EQ(entry->SongLinkIndex, 2);
    EXPECT_EQ(engine.PlayingItem(), entry);
    EXPECT_TRUE(playsFromMirror(chosenMirror()));
    engine.StopPlaying();
    // Locals are destroyed in reverse order, so without this the menu would go before the centre.
    // The centre ends here while menu, mirrors, sites and settings still exist.
    center.reset();
}

namespace {

QStringList titlesIn(const TMdrSimplePlaylistManager &engine)
{
    QStringList titles;
    for (int i = 0; i < engine.EntryCount(); ++i)
        titles << engine.GetPlayItem(i)->Title;
    return titles;
}

// Compares addresses and does not look into the entry, so it can also be asked about an entry that
// a delete command has already removed from the list.
bool contains(const std::vector<TMdrSimplePlaylistItem *> &entries, const TMdrSimplePlaylistItem *entry)
{
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

} // namespace

TEST(PlayCenterSwitchOnline, DeleteCommandsOverPlayingSearchingDownloadingMissingAndFailedEntries)
{
    ensureNullAudio();
    SeekwellSites sites;
    ASSERT_TRUE(sites.start());
    const qint64 announced = 4194304;
    const QByteArray song = paddedSong(sites.home.path(), QStringLiteral("slow.mp3"), 30, announced);
    ASSERT_EQ(song.size(), announced);
    // A mirror slow enough that the download is still going at the end.
    LoopbackHttpServer mirror;
    ASSERT_TRUE(mirror.start());
    mirror.setReply("/slow.mp3", mp3Reply(song, 64 * 1024));
    sites.addSong(QStringLiteral("slow song"),
                  {QStringLiteral("Slow Song"), QStringLiteral("Walker"), QStringLiteral("Roads"), announced,
                   mirror.url(QStringLiteral("/slow.mp3"))});
    // Its search never comes back while the test runs.
    sites.stall(QStringLiteral("stalled song"));

    TMdrMediaSettings settings;
    prepareSettings(settings, AppPath);
    // With this prompt on, the delete commands ask first, and this test installs nothing to answer
    // the question.
    settings.GeneralSetting->MsgPromptGroup.DeletePlaylist = false;
    auto center = makeOnlinePlayCenter(settings);
    TMdrSimplePlaylistManager &engine = onlineEngine(*center);

    TMdrSimplePlaylistItem *local = engine.Items()->AddNew();
    local->ItemType = spitLocalFile;
    local->FileName = sharedSong(QStringLiteral("delete-table.mp3"), 60.0);
    local->Title = QStringLiteral("Local");
    TMdrSimplePlaylistItem *slow = engine.AddKeyword(QStringLiteral("Slow Song"));
    TMdrSimplePlaylistItem *stalled = engine.AddKeyword(QStringLiteral("Stalled Song"));
    ASSERT_NE(slow, nullptr);
    ASSERT_NE(stalled, nullptr);
    TMdrSimplePlaylistItem *missing = engine.Items()->AddNew();
    missing->ItemType = spitLocalFile;
    missing->FileName = sites.home.file(QStringLiteral("missing.mp3"));
    missing->Title = QStringLiteral("Missing");
    center->ForceRefreshPlaylistTree();
    center->PlayIndex(0);
    center->StartAllDownload();
    ASSERT_TRUE(testsupport::processEventsUntil(
        [&] {
            // Waits for the three activities to run at once: slow has received bytes, stalled is
            // among the running searches and the local song plays. The null check comes first
            // because slow has no cache item until its download begins.
            return slow->DownloadCacheItem && slow->DownloadCacheItem->DownloadBytes > 0
                   && contains(engine.SearchingItems(), stalled) && engine.Playing();
        },
        SwitchWaitMs));
    // One whose searches all failed.
    TMdrSimplePlaylistItem *failed = engine.AddKeyword(QStringLiteral("Failed Song"));
    ASSERT_NE(failed, nullptr);
    // Out of the queue again, with automatic search off and no retries left: this is the state by
    // which the undownloaded-songs command tells a failed entry from one that is still waiting.
    engine.RemoveFromSearchQueue(failed);
    failed->AutoSearchEnabled = false;
    failed->AutoSearchRetryCount = 0;
    failed->Title = QStringLiteral("Failed");
    center->ForceRefreshPlaylistTree();
    // Taken as a snapshot instead of literals, since the titles of the online entries may have
    // come from their results. The order is local, slow, stalled, missing, failed, so mid(0, 4) is
    // the list without the failed one.
    const QStringList all = titlesIn(engine);
    ASSERT_EQ(all.size(), 5);
    ASSERT_EQ(engine.GetPlayItem(1), slow);
    ASSERT_EQ(engine.GetPlayItem(4), failed);
    // Preconditions for the end of the test: the checks that the slots and lists are empty would
    // prove nothing had no download been running here.
    ASSERT_TRUE(engine.MultiDownManList()->AnyActive());
    ASSERT_TRUE(contains(engine.DownloadingItems(), slow));

    // Undownloaded: only the failed one.
    center->actDeleteUnDownloadSongs->trigger();
    EXPECT_EQ(titlesIn(engine), all.mid(0, 4));
    EXPECT_FALSE(contains(engine.SearchQueue(), failed));

    // Online songs neither searching nor downloading: none here.
    center->actDeletePlaylistOnlineSongs->trigger();
    EXPECT_EQ(titlesIn(engine), all.mid(0, 4));
    EXPECT_TRUE(contains(engine.SearchingItems(), stalled));
    EXPECT_NE(slow->DownloadCacheItem, nullptr);

    // The searching and the downloading entry, selected last first: both
    // leave their search and their slot, the playing song plays on.
    const auto rowOf = [&](const TMdrSimplePlaylistItem *entry) { return engine.Items()->IndexOf(entry); };
    QItemSelectionModel &selection = *center->treePlaylist->selectionModel();
    selection.clearSelection();
    for (const TMdrSimplePlaylistItem *entry : {stalled, slow})
        selection.select(center->treePlaylist->model()->index(rowOf(entry), 0),
                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    center->actDeleteSong->trigger();
    EXPECT_EQ(titlesIn(engine), (QStringList{"Local", "Missing"}));
    EXPECT_TRUE(engine.SearchingItems().empty());
    EXPECT_TRUE(engine.SearchQueue().empty());
    EXPECT_TRUE(engine.DownloadingItems().empty());
    EXPECT_FALSE(engine.MultiDownManList()->AnyActive()) << "every download slot is free";
    EXPECT_EQ(engine.PlayingItem(), local);
    // Taken after the two entries are gone; the position then has to grow by more than 200, which
    // shows that the local song plays on through the deletion.
    const quint32 position = engine.PlayCore()->GetPosition();
    EXPECT_TRUE(testsupport::processEventsUntil(
        [&] { return engine.Playing() && engine.PlayCore()->GetPosition() > position + 200; }, 60000));
    EXPECT_EQ(center->PlaylistModel()->rowCount(), 2);

    // The missing file's entry goes the same way; the file written holds
    // what is left.
    center->ShowEntryRow(missing, false);
    center->actDeleteSong->trigger();
    EXPECT_EQ(titlesIn(engine), QStringList{"Local"});
    engine.StopPlaying();
    center.reset();
    // The first centre is destroyed before the second is made, and the test itself saves nothing.
    // What the second one loads is therefore what the first wrote on its own.
    auto again = std::make_unique<TfmPlayCenter>(&settings);
    again->LoadPlaylist();
    EXPECT_EQ(titlesIn(*again->Playlist()), QStringList{"Local"});
    again.reset();
    // Lets go of the search held back since the start, while the sites still exist.
    sites.release(QStringLiteral("stalled song"));
}
