// The play centre's list over the real engine while a song plays and a
// keyword found by the real Seekwell downloads from a slow loopback mirror:
// sorting and moving rows leave both going.

#include "NowPlayingFixtures.h"
#include "PlayCenterFixture.h"
#include "QtApp.h"
#include "ScopedHandler.h"
#include "SeekwellSites.h"

#include "controls/GlobalResource.h"
#include "foundation/AppPaths.h"
#include "foundation/MediaSettings.h"
#include "foundation/UltraRegIniFile.h"
#include "nowplaying/LyricQuickGetter.h"
#include "nowplaying/NotPlayedNotices.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "nowplaying/widgets/PlaylistTreeModel.h"
#include "playback/PlayCore.h"
#include "web/DownloadCaches.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFont>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace nowplayingtest;

namespace {

// Searches and downloads through the real server take their time on a
// loaded machine.
constexpr int OnlineWaitMs = 240000;

} // namespace

TEST(PlayCenterOnline, SortingAndMovingRowsKeepPlaybackAndADownloadGoing)
{
    ensureNullAudio();
    SeekwellSites sites;
    ASSERT_TRUE(sites.start());
    // The found song: a real one padded to the size the site announces,
    // served slowly enough to outlast every sort and move below.
    const qint64 announced = 4194304;
    const QByteArray song = paddedSong(sites.home.path(), QStringLiteral("road.mp3"), 20, announced);
    ASSERT_EQ(song.size(), announced);
    sites.addSong(QStringLiteral("road song"),
                  {QStringLiteral("Road"), QStringLiteral("Song"), QStringLiteral("Journeys"), announced, {}});
    sites.site.setReply(QUrl(sites.fileUrl(1)).path().toUtf8(), mp3Reply(song, 128 * 1024));

    TMdrMediaSettings settings;
    prepareSettings(settings, AppPath);
    auto center = makeOnlinePlayCenter(settings);
    TMdrSimplePlaylistManager &engine = *center->Playlist();
    engine.LyricGetSettings()->LyricAutoSearch = false;
    const QString music = sites.home.file(QStringLiteral("Music"));
    ASSERT_TRUE(QDir().mkpath(music));
    engine.OnSendSongToDownloadFolder = [&](TMdrSimplePlaylistManager *, TMdrDownloadedSongData *data) {
        return placeInFolder(music, data->FileName);
    };

    // Local songs with texts that sort differently in every column.
    const QString local = sharedSong(QStringLiteral("online-list.mp3"), 90.0);
    ASSERT_FALSE(local.isEmpty());
    const char *const texts[][3] = {{"delta", "Bravo", "x"}, {"Alpha", "", "Y"}, {"charlie", "alpha", ""}};
    for (int i = 0; i < 3; ++i) {
        TMdrSimplePlaylistItem *entry = engine.Items()->AddNew();
        entry->ItemType = spitLocalFile;
        entry->FileName = local;
        entry->Title = QLatin1String(texts[i][0]);
        entry->Artist = QLatin1String(texts[i][1]);
        entry->Album = QLatin1String(texts[i][2]);
        entry->Bitrate = 64 * (3 - i);
        entry->SongLength = 1000 * (i + 2);
    }
    TMdrSimplePlaylistItem *road = engine.AddKeyword(QStringLiteral("Road Song"));
    ASSERT_NE(road, nullptr);
    center->resize(1000, 700);
    center->show();
    center->ForceRefreshPlaylistTree();
    TMdrPlaylistTreeModel &model = *center->PlaylistModel();
    TMdrSimplePlaylistItem *playing = engine.GetPlayItem(1);
    center->PlayIndex(1);
    media::TMdrPlayCore *core = engine.PlayCore();
    ASSERT_TRUE(waitFor([&] { return engine.Playing() && core->GetPosition() > 0; }, 60000));

    // The keyword is searched by Seekwell and its download starts.
    center->StartAllDownload();
    ASSERT_TRUE(testsupport::processEventsUntil(
        [&] { return road->DownloadCacheItem && road->DownloadCacheItem->DownloadBytes > 0; }, OnlineWaitMs));
    const TUltraDownloadCacheItem *download = road->DownloadCacheItem;
    const quint64 roadUid = road->Uid();

    const auto savedPlayingIndex = [] {
        TUltraRegIniFile ini;
        ini.SetPath(TMdrSimplePlaylistManager::SettingsFileName());
        return ini.ReadIntegerFrom(QStringLiteral("Playlist"), QStringLiteral("PlayingIndex"), -9);
    };
    int checks = 0;
    int whileDownloading = 0;
    const auto expectBothGoOn = [&](const std::string &step) {
        ++checks;
        const int row = model.RowOf(playing);
        ASSERT_GE(row, 0) << step;
        EXPECT_TRUE(engine.Playing()) << step;
        EXPECT_EQ(engine.PlayingItem(), playing) << step;
        EXPECT_EQ(engine.GetPlayingIndex(), row) << step;
        EXPECT_TRUE(model.data(model.index(row, TMdrPlaylistTreeModel::pcTitle), Qt::FontRole).value<QFont>().bold())
            << step;
        // The same entry downloads on, whatever row it is at.
        EXPECT_GE(model.RowOf(road), 0) << step;
        EXPECT_EQ(road->Uid(), roadUid) << step;
        if (road->ItemType != spitLocalFile) {
            EXPECT_EQ(road->DownloadCacheItem, download) << step;
            ++whileDownloading;
        }
    };

    // Each sortable column, each way.
    const quint32 positionBefore = core->GetPosition();
    const qint32 bytesBefore = download->DownloadBytes;
    for (const int column : TfmPlayCenter::SortMenuColumns) {
        for (int direction = 0; direction < 2; ++direction) {
            emit center->treePlaylist->header()->sectionClicked(column);
            expectBothGoOn("sort " + std::to_string(column));
        }
    }
    // The playing row is saved where it is now, whatever the last sort did.
    EXPECT_EQ(savedPlayingIndex(), model.RowOf(playing));

    // The playing row and the downloading row moved up, down and dragged.
    QItemSelectionModel &selection = *center->treePlaylist->selectionModel();
    for (TMdrSimplePlaylistItem *moved : {playing, road}) {
        for (QAction *move : {center->actMoveDown, center->actMoveUp, center->actMoveUp}) {
            center->ShowEntryRow(moved, true);
            move->trigger();
            expectBothGoOn("move " + move->objectName().toStdString());
            EXPECT_EQ(savedPlayingIndex(), model.RowOf(playing));
        }
        selection.clearSelection();
        std::unique_ptr<QMimeData> data(model.mimeData({model.index(model.RowOf(moved), 0)}));
        const int target = model.RowOf(moved) == 0 ? model.rowCount() - 1 : 0;
        const QRect rect = center->treePlaylist->visualRect(model.index(target, 0));
        const QPointF at(rect.center().x(), rect.top() + 2);
        QWidget *viewport = center->treePlaylist->viewport();
        QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &enter);
        QDropEvent drop(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &drop);
        EXPECT_TRUE(drop.isAccepted());
        EXPECT_EQ(model.RowOf(moved), target == 0 ? 0 : model.rowCount() - 2);
        expectBothGoOn("drag");
        EXPECT_EQ(savedPlayingIndex(), model.RowOf(playing));
    }
    EXPECT_EQ(checks, 2 * int(TfmPlayCenter::SortMenuColumns.size()) + 8);
    // The download is slow enough that it was still running for all of
    // them on an idle machine; on a loaded one at least the first ones.
    EXPECT_GT(whileDownloading, 0);
    std::printf("steps while downloading: %d of %d\n", whileDownloading, checks);

    // Both went on meanwhile, and the download lands whole in the music
    // folder while the song still plays.
    EXPECT_GT(core->GetPosition(), positionBefore);
    EXPECT_TRUE(road->ItemType == spitLocalFile || download->DownloadBytes > bytesBefore);
    ASSERT_TRUE(testsupport::processEventsUntil(
        [&] { return road->ItemType == spitLocalFile && !road->DownloadCacheItem; }, OnlineWaitMs));
    EXPECT_TRUE(road->FileName.startsWith(music));
    EXPECT_EQ(sha256Of(road->FileName), sha256Of(song));
    EXPECT_TRUE(engine.Playing());
    EXPECT_EQ(engine.PlayingItem(), playing);
    EXPECT_EQ(engine.GetPlayingIndex(), model.RowOf(playing));
    engine.StopPlaying();
    center.reset();
}

namespace {

// A play centre over the real Seekwell and its sites, in All Repeat, that
// searches and plays online entries, and the balloons it shows.
class PlayCenterOnlineFailures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureNullAudio();
        ASSERT_TRUE(sites.start());
        prepareSettings(settings, AppPath);
        center = makeOnlinePlayCenter(settings);
        onlineEngine(*center).PlayMode = ppmAllRepeat;
    }

    void TearDown() override { center.reset(); }

    TMdrSimplePlaylistManager &engine() const { return *center->Playlist(); }

    int told(const QString &title) const { return balloonsNaming(balloons, title); }

    SeekwellSites sites;
    TMdrMediaSettings settings;
    std::unique_ptr<TfmPlayCenter> center;
    QStringList balloons;
    BalloonHandler shown = recordWarningBalloons(balloons);
};

} // namespace

// A keyword the web does not find, between two local songs, All Repeat: its
// search ends without a link, the user is told, and the song after it plays.
// A list of such keywords alone stops after one round, each told once.
TEST_F(PlayCenterOnlineFailures, AKeywordTheSearchDoesNotFindIsToldAndTheNextSongPlays)
{
    const QString local = sharedSong(QStringLiteral("around-missing.mp3"), 60.0);
    ASSERT_FALSE(local.isEmpty());
    addLocalEntry(engine(), local, QStringLiteral("Before"));
    TMdrSimplePlaylistItem *missing = engine().AddKeyword(QStringLiteral("nowhere to be found"));
    ASSERT_NE(missing, nullptr);
    TMdrSimplePlaylistItem *after = addLocalEntry(engine(), local, QStringLiteral("After"));
    center->show();
    center->ForceRefreshPlaylistTree();
    center->PlayIndex(1);
    ASSERT_TRUE(testsupport::processEventsUntil(
        [&] { return engine().Playing() && engine().PlayingItem() == after && engine().PlayCore()->GetPosition() > 0; },
        OnlineWaitMs))
        << "searches: " << sites.searchesFor(QStringLiteral("nowhere to be found"));
    EXPECT_GE(sites.searchesFor(QStringLiteral("nowhere to be found")), 1);
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !balloons.isEmpty(); }, 10000));
    ASSERT_EQ(balloons.size(), 1);
    EXPECT_EQ(balloons[0], QStringLiteral("Song: nowhere to be found\r\nis not played: no download link was found for "
                                          "it.\r\nValid Link not Found!"));
    // The retries of its search do not disturb the song that plays.
    runEvents(1000);
    EXPECT_EQ(engine().PlayingItem(), after);
    EXPECT_EQ(balloons.size(), 1);
    engine().StopPlaying();

    // Only keywords that are not found: one round, each told once (alone
    // or together), then quiet.
    engine().ClearItems(true);
    ASSERT_NE(engine().AddKeyword(QStringLiteral("lost one")), nullptr);
    ASSERT_NE(engine().AddKeyword(QStringLiteral("lost two")), nullptr);
    center->ForceRefreshPlaylistTree();
    balloons.clear();
    center->PlayIndex(0);
    ASSERT_TRUE(testsupport::processEventsUntil(
        [&] { return !engine().Playing() && told(QStringLiteral("lost one")) && told(QStringLiteral("lost two")); },
        OnlineWaitMs))
        << balloons.join(QLatin1Char('|')).toStdString();
    runEvents(1500);
    EXPECT_FALSE(engine().Playing());
    EXPECT_EQ(told(QStringLiteral("lost one")), 1) << balloons.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(told(QStringLiteral("lost two")), 1) << balloons.join(QLatin1Char('|')).toStdString();
}

// [song, a keyword the web does not find, a file that is gone], All Repeat,
// five rounds: each is told once; the gone file, searched by its title from
// then on, may be told once more that its search found nothing.
TEST_F(PlayCenterOnlineFailures, AnEntryThatKeepsFailingIsToldOnceAcrossRounds)
{
    TMdrSimplePlaylistItem *song =
        addLocalEntry(engine(), sharedSong(QStringLiteral("round.mp3"), 0.8), QStringLiteral("Round Song"));
    ASSERT_NE(engine().AddKeyword(QStringLiteral("never found anywhere")), nullptr);
    addLocalEntry(engine(), sites.home.file(QStringLiteral("gone away.mp3")), QStringLiteral("Gone Away"));
    int rounds = 0;
    engine().OnPlayItemHeard = [&](TMdrSimplePlaylistManager *, TMdrSimplePlaylistItem *entry) {
        if (entry == song)
            ++rounds;
    };
    center->show();
    center->PlayIndex(0);
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return rounds >= 5; }, OnlineWaitMs)) << rounds << " rounds";
    engine().StopPlaying();
    runEvents(TMdrNotPlayedNotices::QuietMs + 500);
    const std::string all = balloons.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(told(QStringLiteral("never found anywhere")), 1) << all;
    EXPECT_GE(told(QStringLiteral("Gone Away")), 1) << all;
    EXPECT_LE(told(QStringLiteral("Gone Away")), 2) << all;
}
