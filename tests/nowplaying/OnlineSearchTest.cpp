#include "NowPlayingFixtures.h"
#include "QtApp.h"
#include "ScopedHandler.h"
#include "SeekwellSites.h"

#include "foundation/LocalSettings.h"
#include "media/DownloadExchange.h"
#include "media/SongLinkItems.h"
#include "nowplaying/LyricQuickGetter.h"
#include "playback/PlayCore.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "platform/MessageWindow.h"
#include "web/MultiSearchClientList.h"
#include "web/WebGetterRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <signal.h>

using namespace nowplayingtest;

namespace {

// Searches through the real server take their time on a loaded machine.
constexpr int SearchWaitMs = 240000;

bool waitForSearch(const std::function<bool()> &done, int ms = SearchWaitMs)
{
    return testsupport::processEventsUntil(done, ms);
}

// The engine against Seekwell and its made-up site: each search is watched,
// and the cache downloads that a found entry asks for are recorded.
class OnlineSearch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureNullAudio();
        ASSERT_TRUE(sites.start());
        sites.addSong(QStringLiteral("jay chou qing tian"), {QStringLiteral("Qing Tian"), QStringLiteral("Jay Chou"),
                                                             QStringLiteral("Ye Hui Mei"), 4194304, {}});
        sites.addSong(QStringLiteral("jay chou qing tian"), {QStringLiteral("Qing Tian Live"), QStringLiteral("Jay Chou"),
                                                             QStringLiteral("On Stage"), 5000000, {}});
        sites.addSong(QStringLiteral("nobody blue sky"), {QStringLiteral("Blue Sky"), QStringLiteral("Nobody"),
                                                          QStringLiteral("Clouds"), 4500000, {}});
        man = std::make_unique<TMdrSimplePlaylistManager>();
        watch(*man);
    }

    void TearDown() override { man.reset(); }

    void watch(TMdrSimplePlaylistManager &engine)
    {
        // Searching is the subject: nothing downloads but what a found
        // entry asks for, and that is only recorded.
        engine.DownloadMode = pdmSearchAll;
        engine.OnSongSearchStart = [this](TMdrSimplePlaylistManager *sender) {
            mostAtOnce = std::max(mostAtOnce, int(sender->SearchingItems().size()));
        };
        engine.SetItemNoticeHandler(TMdrPlaylistMessage::DownloadPlayItem,
                                    [this](TMdrSimplePlaylistItem *entry, const platform::Message &) {
                                        downloads.push_back(entry->Uid());
                                    });
    }

    bool idle() const { return man->SearchingItems().empty() && man->SearchQueue().empty(); }
    int freeSlots() const { return man->MultiSearchClientList()->ClientCount; }

    SeekwellSites sites;
    std::unique_ptr<TMdrSimplePlaylistManager> man;
    int mostAtOnce = 0;
    std::vector<quint64> downloads;
};

TEST_F(OnlineSearch, QueuedEntriesAreSearchedOneAtATimeAndKeepTheirResults)
{
    TMdrSimplePlaylistItem *qing = man->AddKeyword(QStringLiteral("Jay Chou - Qing Tian"));
    TMdrSimplePlaylistItem *sky = man->AddKeyword(QStringLiteral("Nobody Blue Sky"));
    const std::vector<quint64> searched{qing->Uid(), sky->Uid()};
    man->RequestSearchAndDownload();
    ASSERT_TRUE(waitForSearch([&] { return qing->SongLinkCount() > 0 && sky->SongLinkCount() > 0 && idle(); }));
    EXPECT_EQ(mostAtOnce, 1);
    EXPECT_EQ(freeSlots(), 1);
    // Found entries go to the cache downloads, whatever the download mode.
    EXPECT_EQ(downloads, searched);

    const struct
    {
        TMdrSimplePlaylistItem *entry;
        QString title;
        QString artist;
        int links;
    } found[] = {
        {qing, QStringLiteral("Qing Tian"), QStringLiteral("Jay Chou"), 2},
        {sky, QStringLiteral("Blue Sky"), QStringLiteral("Nobody"), 1},
    };
    for (const auto &f : found) {
        SCOPED_TRACE(f.title.toStdString());
        EXPECT_EQ(f.entry->Title, f.title);
        EXPECT_EQ(f.entry->Artist, f.artist);
        EXPECT_EQ(f.entry->SongLinkCount(), f.links);
        EXPECT_EQ(f.entry->SongLinkIndex, 0);
        EXPECT_EQ(f.entry->SongType, mafMP3);
        EXPECT_EQ(f.entry->State(), pisReady);
        EXPECT_FALSE(f.entry->CacheDoing);
        const TMdrOnlineSongLinkDataItem *first = f.entry->GetSongLinks()->GetItem(0)->LinkItem();
        EXPECT_EQ(f.entry->FileLength, first->SongFileSize);
        EXPECT_EQ(f.entry->Album, first->AlbumTitle);
        EXPECT_EQ(f.entry->FileName, first->SongUrls()->GetItem(0)->Url);
        EXPECT_EQ(sites.searchesFor(f.entry->Keyword()), 1);
    }

    const QString dat = sites.home.file(QStringLiteral("Playlist.dat"));
    const QString ini = sites.home.file(QStringLiteral("kavo.ini"));
    ASSERT_TRUE(man->SavePlaylist(dat, ini));
    ASSERT_TRUE(man->SaveSongLinks(dat));
    EXPECT_TRUE(QFileInfo(sites.home.file(QStringLiteral("Playlist.slnks"))).isFile());
    man.reset();

    // After a restart the results are there without a search; an entry
    // whose keyword differs only in letter case shares them.
    man = std::make_unique<TMdrSimplePlaylistManager>();
    watch(*man);
    ASSERT_TRUE(man->LoadPlaylist(dat, ini));
    ASSERT_EQ(man->EntryCount(), 2);
    EXPECT_EQ(man->GetPlayItem(0)->SongLinkCount(), 2);
    EXPECT_EQ(man->GetPlayItem(0)->Title, QStringLiteral("Qing Tian"));
    EXPECT_EQ(man->GetPlayItem(1)->SongLinkCount(), 1);
    EXPECT_TRUE(man->SearchQueue().empty());
    TMdrSimplePlaylistItem *again = man->AddKeyword(QStringLiteral("JAY CHOU qing TIAN"));
    EXPECT_EQ(again->SongLinkCount(), 2);
    man->RequestSearchAndDownload();
    runEvents(1500);
    EXPECT_TRUE(idle());
    EXPECT_EQ(sites.searchesFor(QStringLiteral("jay chou qing tian")), 1);
    EXPECT_TRUE(waitForSearch([&] { return !sites.serverRunning(); }, 60000)) << "nobody needed it";
}

TEST_F(OnlineSearch, ASiteThatFindsNothingIsSearchedThreeTimesThenLeftAtTheEnd)
{
    // An entry with nothing to search for leaves the queue; the next one is
    // still searched.
    TMdrSimplePlaylistItem *blank = man->Items()->AddNew();
    blank->ItemType = spitOnlineFile;
    ASSERT_TRUE(man->AddToSearchQueue(-1, blank));
    TMdrSimplePlaylistItem *nothing = man->AddKeyword(QStringLiteral("nothing at all"));
    TMdrSimplePlaylistItem *sky = man->AddKeyword(QStringLiteral("Nobody Blue Sky"));
    man->RequestSearchAndDownload();
    ASSERT_TRUE(waitForSearch([&] { return !nothing->AutoSearchEnabled && idle(); }));

    EXPECT_EQ(sites.searchesFor(QStringLiteral("nothing at all")), 3);
    // Its search is over, and it says so: "Valid Link not Found!".
    EXPECT_EQ(nothing->State(), pisValidLinksNotFound);
    EXPECT_FALSE(nothing->CacheDoing);
    EXPECT_TRUE(nothing->SearchFailReason.isEmpty());
    EXPECT_EQ(nothing->AutoSearchRetryCount, 0);
    EXPECT_EQ(nothing->SongLinkCount(), 0);
    EXPECT_EQ(man->Items()->IndexOf(nothing), man->EntryCount() - 1);
    EXPECT_EQ(sky->SongLinkCount(), 1);
    EXPECT_EQ(man->Items()->IndexOf(blank), 0);
    EXPECT_EQ(blank->SearchNumber(), 0u);
    EXPECT_EQ(freeSlots(), 1);
    const qint64 server = TWebGetterRunner::LastStartedProcessId();

    // Left alone from now on, until it is asked for again.
    man->RequestSearchAndDownload();
    runEvents(1000);
    EXPECT_EQ(sites.searchesFor(QStringLiteral("nothing at all")), 3);
    man->RedownloadItem(nothing);
    EXPECT_TRUE(nothing->AutoSearchEnabled);
    EXPECT_EQ(nothing->Title, QStringLiteral("nothing at all"));
    ASSERT_TRUE(waitForSearch([&] { return sites.searchesFor(QStringLiteral("nothing at all")) == 6 && idle(); }));
    EXPECT_FALSE(nothing->AutoSearchEnabled);
    // An empty answer is no reason to restart the server.
    EXPECT_EQ(TWebGetterRunner::LastStartedProcessId(), server);
}

// A search server that never starts: each search ends, the entry leaves its
// searching state and says why, and after its retries it is left alone.
TEST_F(OnlineSearch, ASearchWhoseServerNeverStartsEndsWithItsReason)
{
    const TWebGetterRunner::TDefaults kept = TWebGetterRunner::Defaults();
    TWebGetterRunner::TDefaults missing = kept;
    missing.ServerFileName = sites.home.file(QStringLiteral("NoSuchSeekwell"));
    TWebGetterRunner::SetDefaults(missing);
    TMdrSimplePlaylistItem *entry = man->AddKeyword(QStringLiteral("Nobody Blue Sky"));
    man->RequestSearchAndDownload();
    ASSERT_TRUE(waitForSearch([&] { return !entry->AutoSearchEnabled && idle(); }, 120000));
    TWebGetterRunner::SetDefaults(kept);
    EXPECT_EQ(entry->State(), pisConnectFailed);
    EXPECT_FALSE(entry->CacheDoing);
    EXPECT_FALSE(entry->SearchFailReason.isEmpty());
    EXPECT_EQ(entry->SongLinkCount(), 0);
    EXPECT_EQ(sites.searchesFor(QStringLiteral("nobody blue sky")), 0);
    EXPECT_EQ(freeSlots(), 1);
    EXPECT_FALSE(sites.serverRunning());
}

TEST_F(OnlineSearch, EntriesRemovedOrSearchedAnewWhileTheirSearchRuns)
{
    sites.stall(QStringLiteral("stall one"));
    sites.stall(QStringLiteral("waiter stall two"));
    sites.addSong(QStringLiteral("waiter stall two"), {QStringLiteral("Stall Two"), QStringLiteral("Waiter"),
                                                       QStringLiteral("Late"), 4300000, {}});
    // An entry found before keeps its client, and so the server, running.
    TMdrSimplePlaylistItem *sky = man->AddKeyword(QStringLiteral("Nobody Blue Sky"));
    man->RequestSearchAndDownload();
    ASSERT_TRUE(waitForSearch([&] { return sky->SongLinkCount() == 1 && idle(); }));
    const qint64 server = TWebGetterRunner::LastStartedProcessId();

    TMdrSimplePlaylistItem *removed = man->AddKeyword(QStringLiteral("stall one"));
    man->RequestSearchAndDownload();
    ASSERT_TRUE(waitForSearch([&] { return sites.searchesFor(QStringLiteral("stall one")) == 1; }));
    ASSERT_TRUE(removed->CacheDoing);
    // The busy picture turns while it searches, round after round.
    for (int i = 0; i < removed->ImageDoingCount + 1; ++i)
        man->AdvanceSearchImages();
    EXPECT_EQ(removed->ImageDoingIndex, 0);
    ASSERT_TRUE(man->RemoveEntry(removed));
    EXPECT_TRUE(man->SearchingItems().empty());

    // Its dropped end gives the slot back, so the next entry is searched.
    TMdrSimplePlaylistItem *again = man->AddKeyword(QStringLiteral("waiter stall two"));
    man->RequestSearchAndDownload();
    ASSERT_TRUE(waitForSearch([&] { return sites.searchesFor(QStringLiteral("waiter stall two")) == 1; }));
    ASSERT_TRUE(again->CacheDoing);
    const quint64 first = again->SearchNumber();
    man->RedownloadItem(again);
    ASSERT_TRUE(waitForSearch([&] { return sites.searchesFor(QStringLiteral("waiter stall two")) == 2 && again->CacheDoing; }));
    EXPECT_NE(again->SearchNumber(), first);
    EXPECT_EQ(freeSlots(), 0);

    // The page comes: only the running search counts.
    sites.release(QStringLiteral("waiter stall two"));
    TMdrSimplePlaylistItem *later = man->AddKeyword(QStringLiteral("Jay Chou Qing Tian"));
    ASSERT_TRUE(waitForSearch([&] { return again->SongLinkCount() == 1 && later->SongLinkCount() == 2 && idle(); }));
    EXPECT_EQ(again->Title, QStringLiteral("Stall Two"));
    EXPECT_EQ(again->Artist, QStringLiteral("Waiter"));
    EXPECT_EQ(std::count(downloads.begin(), downloads.end(), again->Uid()), 1);
    EXPECT_EQ(freeSlots(), 1);
    EXPECT_EQ(mostAtOnce, 1);
    EXPECT_EQ(sites.searchesFor(QStringLiteral("waiter stall two")), 2);
    EXPECT_EQ(TWebGetterRunner::LastStartedProcessId(), server);
}

TEST_F(OnlineSearch, StopSearchesEndsTheServerAndTheNextSearchStartsIt)
{
    TMdrSimplePlaylistItem *sky = man->AddKeyword(QStringLiteral("Nobody Blue Sky"));
    man->RequestSearchAndDownload();
    ASSERT_TRUE(waitForSearch([&] { return sky->SongLinkCount() == 1 && idle(); }));
    ASSERT_TRUE(sites.serverRunning());
    const qint64 first = TWebGetterRunner::LastStartedProcessId();

    sites.stall(QStringLiteral("stall one"));
    TMdrSimplePlaylistItem *stalled = man->AddKeyword(QStringLiteral("stall one"));
    man->RequestSearchAndDownload();
    ASSERT_TRUE(waitForSearch([&] { return sites.searchesFor(QStringLiteral("stall one")) == 1; }));
    man->StopSearches();
    EXPECT_FALSE(stalled->CacheDoing);
    EXPECT_TRUE(man->SearchingItems().empty());
    EXPECT_EQ(freeSlots(), 1);
    runEvents(500);
    EXPECT_EQ(freeSlots(), 1) << "the stopped search's end gives back no slot";
    EXPECT_TRUE(waitForSearch([&] { return !sites.serverRunning(); }, 60000));

    TMdrSimplePlaylistItem *qing = man->AddKeyword(QStringLiteral("Jay Chou Qing Tian"));
    man->RequestSearchAndDownload();
    ASSERT_TRUE(waitForSearch([&] { return qing->SongLinkCount() == 2 && idle(); }));
    EXPECT_TRUE(sites.serverRunning());
    EXPECT_NE(TWebGetterRunner::LastStartedProcessId(), first);
    EXPECT_EQ(freeSlots(), 1);
}

// A stop that waited for the server would hold the event loop until the
// server is gone (or its time-out passed): handed over, it runs on while
// the loop turns. Whatever the machine's speed, the loop must turn while
// the server stops.
void expectTheLoopTurnsWhileTheServerStops(const std::function<void()> &action)
{
    int turnsWhileStopping = 0;
    QTimer everyTurn;
    everyTurn.setInterval(0);
    QObject::connect(&everyTurn, &QTimer::timeout, [&] { turnsWhileStopping += TWebGetterRunner::Stopping() ? 1 : 0; });
    everyTurn.start();
    action();
    testsupport::processEventsUntil([&] { return turnsWhileStopping >= 3; }, 30000);
    EXPECT_GE(turnsWhileStopping, 3) << "turns of the event loop while the server stopped";
}

TEST_F(OnlineSearch, TheEventLoopRunsOnWhileTheServerStops)
{
    const auto searchUntilServed = [&](const QString &keyword) {
        TMdrSimplePlaylistItem *entry = man->AddKeyword(keyword);
        man->RequestSearchAndDownload();
        return waitForSearch([&] { return entry->SongLinkCount() > 0 && idle() && sites.serverRunning(); });
    };
    const auto ended = [&] {
        return waitForSearch([&] { return !sites.serverRunning() && !TWebGetterRunner::Stopping(); }, 60000);
    };

    // All searches stopped, the server answering.
    ASSERT_TRUE(searchUntilServed(QStringLiteral("Nobody Blue Sky")));
    expectTheLoopTurnsWhileTheServerStops([&] { man->StopSearches(); });
    EXPECT_TRUE(ended());

    // The same with a server that does not answer: its stop waits on a
    // thread of its own.
    ASSERT_TRUE(searchUntilServed(QStringLiteral("Jay Chou Qing Tian")));
    const qint64 server = TWebGetterRunner::LastStartedProcessId();
    ASSERT_EQ(::kill(pid_t(server), SIGSTOP), 0);
    expectTheLoopTurnsWhileTheServerStops([&] { man->StopSearches(); });
    EXPECT_TRUE(TWebGetterRunner::Stopping());
    ::kill(pid_t(server), SIGCONT);
    EXPECT_TRUE(ended());

    // The last search client freed with its entries.
    sites.addSong(QStringLiteral("third song"), {QStringLiteral("Third"), QStringLiteral("Song"), {}, 4194304, {}});
    ASSERT_TRUE(searchUntilServed(QStringLiteral("Third Song")));
    expectTheLoopTurnsWhileTheServerStops([&] { man->ClearItems(true); });
    EXPECT_TRUE(ended());
}

TEST_F(OnlineSearch, APassThatStartsNothingIsNotAllDoneWhileEarlierSearchesRun)
{
    // Two search slots, so the second pass finds one free; nothing to
    // download, so all is downloaded at once.
    man->SetMultiSearchClientCount(2);
    man->DownloadMode = pdmSearchDownloadAll;
    int allDone = 0;
    testsupport::ScopedHandler counting(man->OnAllDone, [&](TMdrSimplePlaylistManager *) { ++allDone; });
    sites.stall(QStringLiteral("stall one"));
    TMdrSimplePlaylistItem *stalled = man->AddKeyword(QStringLiteral("stall one"));
    man->RequestSearchAndDownload();
    ASSERT_TRUE(waitForSearch([&] { return sites.searchesFor(QStringLiteral("stall one")) == 1; }));
    man->RequestSearchAndDownload();
    runEvents(1000);
    EXPECT_EQ(allDone, 0) << "a search still runs";
    EXPECT_TRUE(stalled->CacheDoing);

    // The page finds nothing: the search is tried twice more, then given up,
    // and only then is all done.
    sites.release(QStringLiteral("stall one"));
    ASSERT_TRUE(waitForSearch([&] { return !stalled->AutoSearchEnabled && !stalled->CacheDoing && idle(); }));
    EXPECT_EQ(sites.searchesFor(QStringLiteral("stall one")), 3);
    EXPECT_GE(allDone, 1);
}

TEST_F(OnlineSearch, AKeywordFoundBySeekwellPlaysWhileItDownloadsAndLandsInTheDownloadFolder)
{
    // The site's link leads to a real song, as long as the size the site
    // announces (the rest of the file is silence the decoder skips).
    const qint64 announced = 4194304;
    const QByteArray song = paddedSong(sites.home.path(), QStringLiteral("road.mp3"), 40, announced);
    ASSERT_EQ(song.size(), announced);
    sites.addSong(QStringLiteral("road song"),
                  {QStringLiteral("Road"), QStringLiteral("Song"), QStringLiteral("Journeys"), announced, {}});
    const QString link = sites.fileUrl(4);
    sites.site.setReply(QUrl(link).path().toUtf8(), mp3Reply(song, 1024 * 1024));

    // The engine as the play centre runs it: searches, cache downloads and
    // the download centre placing finished songs.
    man = std::make_unique<TMdrSimplePlaylistManager>();
    man->LyricGetSettings()->LyricAutoSearch = false;
    man->CacheSongPlayAllowed = true;
    man->OnlinePlayAllowed = true;
    const QString music = sites.home.file(QStringLiteral("Music"));
    QDir().mkpath(music);
    testsupport::ScopedHandler sending(man->OnSendSongToDownloadFolder,
                                       [&](TMdrSimplePlaylistManager *, TMdrDownloadedSongData *data) {
                                           return placeInFolder(music, data->FileName);
                                       });
    TMdrSimplePlaylistItem *entry = man->AddKeyword(QStringLiteral("Road Song"));
    man->PlayIndex(0);

    media::TMdrPlayCore *core = man->PlayCore();
    ASSERT_TRUE(waitForSearch([&] { return core->HasStream() && core->IsPlaying() && core->GetPosition() > 500; }));
    EXPECT_EQ(entry->SongLinkCount(), 1);
    EXPECT_EQ(entry->FileLength, announced);
    ASSERT_TRUE(waitForSearch([&] { return entry->ItemType == spitLocalFile && !entry->DownloadCacheItem; }));
    EXPECT_TRUE(entry->FileName.startsWith(music));
    EXPECT_EQ(sha256Of(entry->FileName), sha256Of(song));
    EXPECT_TRUE(filesIn(GetCachesFolder()).isEmpty());
    const quint32 landedAt = core->GetPosition();
    ASSERT_TRUE(waitForSearch([&] { return core->GetPosition() > landedAt + 1000; }, 30000));
    EXPECT_EQ(man->PlayingItem(), entry);
}

} // namespace
