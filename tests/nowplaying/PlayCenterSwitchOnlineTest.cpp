// A keyword found by the real Seekwell with three results, each on a mirror
// of its own: the play centre switches the playing entry from result to
// result, and each time the chosen mirror's bytes play.

#include "NowPlayingFixtures.h"
#include "QtApp.h"
#include "SeekwellSites.h"

#include "foundation/AppPaths.h"
#include "foundation/MediaSettings.h"
#include "media/SongLinkItems.h"
#include "nowplaying/LyricQuickGetter.h"
#include "nowplaying/PlayCenterWnd.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "playback/PlayCore.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QUrl>

#include <gtest/gtest.h>

#include <array>
#include <memory>

using namespace nowplayingtest;

namespace {

constexpr int SwitchWaitMs = 240000;

} // namespace

TEST(PlayCenterSwitchOnline, PlayNextLinkGoesRoundTheResultsAndEachMirrorPlays)
{
    ensureNullAudio();
    SeekwellSites sites;
    ASSERT_TRUE(sites.start());
    const QString made = makeSong(sites.home.path(), QStringLiteral("ways.mp3"), 30);
    QFile madeFile(made);
    ASSERT_TRUE(madeFile.open(QIODevice::ReadOnly));
    QByteArray song = madeFile.readAll();
    const qint64 announced = 4194304;
    ASSERT_LT(song.size(), announced);
    song.append(QByteArray(announced - song.size(), '\0'));

    // Three mirrors, throttled so that no download ends during the test.
    // Each result names the keyword and has an artist and size of its own,
    // so that none is taken for another.
    std::array<std::unique_ptr<LoopbackHttpServer>, 3> mirrors;
    const char *const artists[] = {"Walker One", "Walker Two", "Walker Three"};
    for (int i = 0; i < 3; ++i) {
        const qint64 size = announced - 4096 * i;
        mirrors[i] = std::make_unique<LoopbackHttpServer>();
        ASSERT_TRUE(mirrors[i]->start());
        LoopbackHttpServer::Reply reply = LoopbackHttpServer::file(song.left(size), 256 * 1024);
        reply.headers = {{"Content-Type", "audio/mpeg"}};
        mirrors[i]->setReply("/way.mp3", reply);
        sites.addSong(QStringLiteral("three ways"),
                      {QStringLiteral("Three Ways"), QLatin1String(artists[i]), QStringLiteral("Roads"), size,
                       mirrors[i]->url(QStringLiteral("/way.mp3"))});
    }

    TMdrMediaSettings settings;
    prepareSettings(settings, AppPath);
    auto center = std::make_unique<TfmPlayCenter>(&settings);
    center->InitAfterCreate();
    center->ApplySettings();
    center->ApplyJobCounts();
    TMdrSimplePlaylistManager &engine = *center->Playlist();
    engine.OnlinePlayAllowed = true;
    engine.CacheSongPlayAllowed = true;
    engine.LyricGetSettings()->LyricAutoSearch = false;
    TMdrSimplePlaylistItem *entry = engine.AddKeyword(QStringLiteral("Three Ways"));
    ASSERT_NE(entry, nullptr);
    center->ForceRefreshPlaylistTree();
    center->StartAllDownload();
    ASSERT_TRUE(testsupport::processEventsUntil(
        [&] {
            entry->ResetSongLinkCount();
            return entry->SongLinkCount() == 3;
        },
        SwitchWaitMs))
        << "results: " << entry->SongLinkCount() << ", searches: " << sites.searchesFor(QStringLiteral("three ways"));

    // The mirror of the chosen result, by its address.
    const auto chosenMirror = [&]() -> int {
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

    center->PlayIndex(0);
    ASSERT_EQ(entry->SongLinkIndex, 0);
    ASSERT_GE(chosenMirror(), 0);
    ASSERT_TRUE(playsFromMirror(chosenMirror()));

    const char *const captions[] = {"PlayNext(2)", "PlayNext(3)", "PlayNext(1)"};
    QList<int> mirrorsPlayed{chosenMirror()};
    for (int step = 0; step < 3; ++step) {
        center->actPlayPlayingNextLinkItem->trigger();
        EXPECT_EQ(entry->SongLinkIndex, (step + 1) % 3);
        EXPECT_EQ(center->actPlayPlayingNextLinkItem->text(), QLatin1String(captions[step]));
        EXPECT_EQ(engine.PlayingItem(), entry) << "the same entry plays on";
        const int mirror = chosenMirror();
        ASSERT_GE(mirror, 0);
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
    center.reset();
}
