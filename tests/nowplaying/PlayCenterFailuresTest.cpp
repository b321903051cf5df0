// Entries that do not play, over the real engine and play core (null
// output, songs made by ffmpeg): files gone, empty, damaged or of a kind
// not played. The user is told of each once, many at once in a few
// notices, and the next song plays.

#include "NowPlayingFixtures.h"
#include "PlayCenterFixture.h"

#include "ScopedHandler.h"
#include "TestFiles.h"

#include "controls/GlobalResource.h"
#include "nowplaying/NotPlayedNotices.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "nowplaying/widgets/PlayCenterWnd.h"
#include "nowplaying/widgets/PlaylistTreeModel.h"
#include "playback/PlayCore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTreeView>

#include <gtest/gtest.h>

#include <iterator>

using namespace nowplayingtest;

namespace {

// How many songs a notice says were not played: one named alone, or the
// count that heads a gathered one.
int songsTold(const QString &text)
{
    static const QRegularExpression gathered(QStringLiteral("^(\\d+) songs are not played:"));
    if (const QRegularExpressionMatch match = gathered.match(text); match.hasMatch())
        return match.captured(1).toInt();
    return text.startsWith(QLatin1String("Song: ")) ? 1 : 0;
}

int songsTold(const QStringList &texts)
{
    int told = 0;
    for (const QString &text : texts)
        told += songsTold(text);
    return told;
}

class PlayCenterFailures : public QuietPlayCenterTest
{
protected:
    TMdrSimplePlaylistManager &engine() const { return *center->Playlist(); }

    TMdrSimplePlaylistItem *addLocal(const QString &file, const QString &title)
    {
        return addLocalEntry(engine(), file, title);
    }

    // The playing entry is the one of that title, and is heard.
    bool heard(const QString &title) const
    {
        const TMdrSimplePlaylistItem *entry = engine().PlayingItem();
        return engine().Playing() && entry && entry->Title == title && engine().PlayCore()->GetPosition() > 0;
    }

    // Notices that wait are told when the list went quiet.
    bool toldAtLeast(int count, int timeoutMs = 10000)
    {
        return waitFor([&] { return balloons.size() >= count; }, timeoutMs);
    }

    QStringList balloons;
    BalloonHandler told = recordWarningBalloons(balloons);
};

} // namespace

// A double click on an Ogg file, which this program lists but does not play:
// a balloon says so, as for the other songs that fail, and the next song
// plays. A list of such files alone, or one played again and again, stops
// after one round instead of going round for ever.
TEST_F(PlayCenterFailures, ADoubleClickOnAnOggFileTellsItIsNotPlayedAndTheNextPlays)
{
    const QString ogg = sharedSong(QStringLiteral("晴天.ogg"), 0.8);
    ASSERT_FALSE(ogg.isEmpty());
    addLocal(ogg, QStringLiteral("Sunny"));
    addLocal(sharedSong(QStringLiteral("after.mp3"), 3.0), QStringLiteral("After"));
    engine().PlayMode = ppmAllRepeat;
    center->show();
    center->ForceRefreshPlaylistTree();
    emit center->treePlaylist->doubleClicked(center->PlaylistModel()->index(0, 0));
    ASSERT_TRUE(waitFor([&] { return engine().Playing() && engine().GetPlayingIndex() == 1; }));
    ASSERT_TRUE(toldAtLeast(1));
    ASSERT_EQ(balloons.size(), 1);
    EXPECT_TRUE(balloons[0].startsWith(QStringLiteral("Song: Sunny\r\nis not played: this program does not play files "
                                                      "of its kind.")))
        << balloons[0].toStdString();
    EXPECT_TRUE(balloons[0].endsWith(QDir::toNativeSeparators(ogg)));
    engine().StopPlaying();

    // Only files that do not play: one round, told together, then quiet.
    for (TMdrPlaylistPlayMode mode : {ppmAllRepeat, ppmSingleRepeat}) {
        SCOPED_TRACE(int(mode));
        engine().PlayMode = mode;
        engine().ClearItems(true);
        addLocal(ogg, QStringLiteral("Sunny"));
        addLocal(sharedSong(QStringLiteral("again.ogg"), 0.8), QStringLiteral("Again"));
        center->ForceRefreshPlaylistTree();
        balloons.clear();
        emit center->treePlaylist->doubleClicked(center->PlaylistModel()->index(0, 0));
        ASSERT_TRUE(waitFor([&] { return !engine().Playing(); }));
        ASSERT_TRUE(toldAtLeast(1));
        runEvents(TMdrNotPlayedNotices::QuietMs + 500);
        EXPECT_FALSE(engine().Playing());
        ASSERT_EQ(balloons.size(), 1) << balloons.join(u'|').toStdString();
        if (mode == ppmSingleRepeat) {
            EXPECT_TRUE(balloons[0].startsWith(QStringLiteral("Song: Sunny\r\n"))) << balloons[0].toStdString();
        } else {
            EXPECT_EQ(balloons[0], QStringLiteral("2 songs are not played:\r\n"
                                                  "Sunny: this program does not play files of its kind\r\n"
                                                  "Again: this program does not play files of its kind"));
        }
    }
}

// A file moved or deleted since it was listed: the user is told, the next
// song plays, and the entry is searched by its title from then on. A list
// of such files alone stops after one round, and tells of all it tried.
TEST_F(PlayCenterFailures, AFileThatIsGoneIsToldAndTheNextSongPlays)
{
    // As kavo plays: online entries are played too. No search starts by
    // itself while it runs.
    engine().OnlinePlayAllowed = true;
    const QString gone = songs.filePath(QStringLiteral("moved away.mp3"));

    // All Repeat, from the song before the gone one.
    engine().PlayMode = ppmAllRepeat;
    addLocal(sharedSong(QStringLiteral("before.mp3"), 0.6), QStringLiteral("Before"));
    TMdrSimplePlaylistItem *missing = addLocal(gone, QStringLiteral("Moved Away"));
    addLocal(sharedSong(QStringLiteral("after.mp3"), 0.6), QStringLiteral("After"));
    center->PlayIndex(0);
    ASSERT_TRUE(waitFor([&] { return heard(QStringLiteral("After")); }));
    ASSERT_TRUE(toldAtLeast(1));
    engine().StopPlaying();
    ASSERT_EQ(balloons.size(), 1);
    EXPECT_TRUE(balloons[0].startsWith(QStringLiteral("Song: Moved Away\r\nis not played: its file is gone")))
        << balloons[0].toStdString();
    EXPECT_TRUE(balloons[0].endsWith(QDir::toNativeSeparators(gone)));
    EXPECT_EQ(missing->ItemType, spitOnlineFile) << "searched by its title from now on";
    EXPECT_EQ(missing->State(), pisFileNotFound);

    // Shuffle over two gone files and two songs: both songs play.
    engine().ClearItems(true);
    engine().PlayMode = ppmShuffle;
    addLocal(gone, QStringLiteral("Gone One"));
    addLocal(sharedSong(QStringLiteral("one.mp3"), 0.6), QStringLiteral("One"));
    addLocal(gone + QStringLiteral(".too"), QStringLiteral("Gone Two"));
    addLocal(sharedSong(QStringLiteral("two.mp3"), 0.6), QStringLiteral("Two"));
    QSet<QString> played;
    center->PlayIndex(0);
    EXPECT_TRUE(waitFor(
        [&] {
            for (const QString &title : {QStringLiteral("One"), QStringLiteral("Two")})
                if (heard(title))
                    played.insert(title);
            return played.size() == 2 || !engine().Playing();
        },
        60000));
    EXPECT_EQ(played.size(), 2) << "play stopped or went round without them";
    engine().StopPlaying();
    // What the searches of the gone files by their titles found waits no
    // longer.
    center->NotPlayedNotices().Flush();

    // Only gone files: one round, then quiet.
    for (const bool online : {true, false}) {
        SCOPED_TRACE(online ? "online play" : "local play only");
        engine().ClearItems(true);
        engine().OnlinePlayAllowed = online;
        engine().PlayMode = ppmAllRepeat;
        for (const char *name : {"gone 1", "gone 2", "gone 3"})
            addLocal(gone + QLatin1String(name), QLatin1String(name));
        balloons.clear();
        center->PlayIndex(0);
        ASSERT_TRUE(waitFor([&] { return !engine().Playing(); }));
        ASSERT_TRUE(toldAtLeast(1));
        runEvents(TMdrNotPlayedNotices::QuietMs + 500);
        EXPECT_FALSE(engine().Playing());
        // Without online play only local files are tried, and none is left.
        ASSERT_EQ(balloons.size(), 1) << balloons.join(u'|').toStdString();
        EXPECT_EQ(songsTold(balloons[0]), online ? 3 : 1) << balloons[0].toStdString();
    }
}

// [song, X, song], All Repeat, where X is a file that is there but holds
// nothing to hear: the song after it plays within seconds of the first
// one's end, and X is told as a file that cannot be read.
TEST_F(PlayCenterFailures, AFileThatHoldsNothingToHearIsToldAndTheNextSongPlays)
{
    const std::vector<UnplayableFile> files = filesThatHoldNothingToHear();
    engine().PlayMode = ppmAllRepeat;
    for (const UnplayableFile &file : files) {
        SCOPED_TRACE(file.name.toStdString());
        const QString path = songs.filePath(file.name);
        ASSERT_TRUE(testing_support::writeFile(path, file.bytes));
        engine().ClearItems(true);
        addLocal(sharedSong(QStringLiteral("first.mp3"), 0.8), QStringLiteral("First"));
        addLocal(path, QStringLiteral("Nothing To Hear"));
        addLocal(sharedSong(QStringLiteral("second.mp3"), 0.8), QStringLiteral("Second"));
        balloons.clear();
        center->PlayIndex(0);
        ASSERT_TRUE(waitFor([&] { return heard(QStringLiteral("First")); }));
        ASSERT_TRUE(waitFor([&] { return engine().GetPlayingIndex() != 0; }));
        // Before, play sat 12 to 21 s on such a file, or for good.
        QElapsedTimer sinceTheEnd;
        sinceTheEnd.start();
        ASSERT_TRUE(waitFor([&] { return heard(QStringLiteral("Second")); }, 5000))
            << "still at " << engine().GetPlayingIndex();
        EXPECT_LT(sinceTheEnd.elapsed(), 5000);
        ASSERT_TRUE(toldAtLeast(1));
        engine().StopPlaying();
        ASSERT_EQ(balloons.size(), 1);
        EXPECT_TRUE(
            balloons[0].startsWith(QStringLiteral("Song: Nothing To Hear\r\nis not played: its file is gone or cannot "
                                                  "be read.")))
            << balloons[0].toStdString();
        EXPECT_EQ(engine().GetPlayItem(1)->State(), pisFileNotFound);
    }

    // Such files alone: one round, each told, then play stops.
    engine().ClearItems(true);
    for (const UnplayableFile &file : files)
        addLocal(songs.filePath(file.name), file.name);
    balloons.clear();
    center->PlayIndex(0);
    ASSERT_TRUE(waitFor([&] { return !engine().Playing(); }, 10000));
    ASSERT_TRUE(toldAtLeast(1));
    runEvents(TMdrNotPlayedNotices::QuietMs + 500);
    EXPECT_FALSE(engine().Playing());
    EXPECT_EQ(songsTold(balloons), int(files.size())) << balloons.join(u'|').toStdString();
}

// A list of many files that are gone, played once round: play stops, and a
// few notices tell of them all, naming the first ones.
TEST_F(PlayCenterFailures, ManyFailuresAtOnceAreGatheredInAFewNoticesThatCountThemAll)
{
    constexpr int Count = 300;
    engine().OnlinePlayAllowed = true;
    engine().PlayMode = ppmAllRepeat;
    for (int i = 0; i < Count; ++i)
        addLocal(songs.filePath(QStringLiteral("gone %1.mp3").arg(i)), QStringLiteral("Gone %1").arg(i));
    center->PlayIndex(0);
    ASSERT_TRUE(waitFor([&] { return !engine().Playing(); }, 60000));
    ASSERT_TRUE(toldAtLeast(1));
    runEvents(TMdrNotPlayedNotices::QuietMs + 500);
    EXPECT_LE(balloons.size(), 3) << balloons.join(u'|').toStdString();
    EXPECT_EQ(songsTold(balloons), Count) << balloons.join(u'|').toStdString();
    ASSERT_FALSE(balloons.isEmpty());
    EXPECT_TRUE(balloons[0].contains(QStringLiteral("\r\nGone 0: its file is gone or cannot be read\r\n")))
        << balloons[0].toStdString();
    EXPECT_TRUE(balloons.last().endsWith(QLatin1String(" more."))) << balloons.last().toStdString();
}

// A file that was away (a drive or a share gone a moment) and is back: its
// entry plays it again on the next round, also after a restart, whether
// web entries are played or not.
TEST_F(PlayCenterFailures, AFileMovedAwayAndBackPlaysOnTheNextRound)
{
    const QString song = sharedSong(QStringLiteral("away.mp3"), 0.8);
    const QString file = songs.filePath(QStringLiteral("away and back.mp3"));
    const QString aside = songs.filePath(QStringLiteral("aside.mp3"));
    engine().PlayMode = ppmAllRepeat;
    for (const bool online : {true, false}) {
        SCOPED_TRACE(online ? "online play" : "local play only");
        engine().ClearItems(true);
        engine().OnlinePlayAllowed = online;
        ASSERT_TRUE(QFile::copy(song, aside));
        addLocal(sharedSong(QStringLiteral("a.mp3"), 0.8), QStringLiteral("A"));
        TMdrSimplePlaylistItem *away = addLocal(file, QStringLiteral("Away"));
        addLocal(sharedSong(QStringLiteral("b.mp3"), 1.5), QStringLiteral("B"));
        balloons.clear();
        center->PlayIndex(0);
        ASSERT_TRUE(waitFor([&] { return heard(QStringLiteral("B")); }));
        if (online) {
            EXPECT_EQ(away->ItemType, spitOnlineFile) << "searched by its title while gone";
        }
        ASSERT_TRUE(QFile::rename(aside, file));
        ASSERT_TRUE(waitFor([&] { return heard(QStringLiteral("Away")); }, 15000)) << "the file is back";
        EXPECT_EQ(away->ItemType, spitLocalFile);
        EXPECT_TRUE(engine().SearchQueue().empty());
        engine().StopPlaying();
        ASSERT_TRUE(QFile::rename(file, aside));
        QFile::remove(aside);
    }

    // Gone when the list was saved, back after a restart.
    engine().ClearItems(true);
    engine().OnlinePlayAllowed = true;
    TMdrSimplePlaylistItem *away = addLocal(file, QStringLiteral("Away"));
    addLocal(sharedSong(QStringLiteral("b.mp3"), 1.5), QStringLiteral("B"));
    center->PlayIndex(0);
    ASSERT_TRUE(waitFor([&] { return heard(QStringLiteral("B")); }));
    ASSERT_EQ(away->ItemType, spitOnlineFile);
    engine().StopPlaying();
    ASSERT_TRUE(center->SavePlaylist());
    center.reset();
    ASSERT_TRUE(QFile::copy(song, file));
    center = makeQuietPlayCenter(settings);
    center->LoadPlaylist();
    ASSERT_EQ(engine().EntryCount(), 2);
    ASSERT_EQ(engine().GetPlayItem(0)->ItemType, spitOnlineFile);
    center->PlayIndex(0);
    EXPECT_TRUE(waitFor([&] { return heard(QStringLiteral("Away")); }, 15000));
    engine().StopPlaying();
}
