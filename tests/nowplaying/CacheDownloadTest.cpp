/*
 * Runs the engine's song downloads end to end against mirrors on a loopback server and checks
 * where the bytes land. A test makes a song with ffmpeg, serves it under a path, builds an online
 * entry whose results point there, and calls RequestCacheAll. From then on it pumps events until
 * the entry reaches the expected state. The fixture's engine, music folder and placed counter are
 * shared by these steps; handlers and slot settings belong to one engine and have to be set again
 * after newEngine. Failures are provoked by the mirrors, by a placing handler that refuses, or by
 * a file size limit.
 */
#include "LoopbackHttpServer.h"
#include "NowPlayingFixtures.h"
#include "QtApp.h"
#include "ScopedAppHome.h"
#include "ScopedFileSizeLimit.h"
#include "ScopedHandler.h"

#include "foundation/LocalSettings.h"
#include "nowplaying/LyricQuickGetter.h"
#include "media/DownloadExchange.h"
#include "media/SongLinkItems.h"
#include "nowplaying/MultiDownManList.h"
#include "nowplaying/SimplePlaylistItem.h"
#include "nowplaying/SimplePlaylistManager.h"
#include "playback/PlayCore.h"
#include "web/DownloadCaches.h"
#include "web/MultiDownloadItem.h"
#include "web/SpeedUpReloader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace nowplayingtest;

namespace {

// Downloads over loopback take their time on a loaded machine.
constexpr int DownloadWaitMs = 120000;

// Events have to be processed while waiting, because the handlers and state changes that done
// looks at run on them. Returns false when the time runs out, so callers wrap it in ASSERT_TRUE to
// end the test there.
bool waitForDownload(const std::function<bool()> &done, int ms = DownloadWaitMs)
{
    return testsupport::processEventsUntil(done, ms);
}

// A file that cannot be opened gives an empty array, the same as an empty file; the tests assert
// that a song is not empty before using it.
QByteArray readAll(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One result of a search: its link, the size it announces and its type.
struct Mirror
{
    QString url;
    // Compared with what the mirror really sends. 0 means that the result announces no size, and
    // the download is then accepted without one.
    qint32 announced = 0;
    TMdrSongType type = mafMP3;
};

// The engine with its download slots, a program folder of its own (the
// caches folder lies in it), mirrors on a loopback server, and the download
// centre's placing of finished songs into a temporary Music folder.
class CacheDownloads : public ::testing::Test
{
protected:
    // A failed ASSERT leaves SetUp at once, and gtest then skips the test body, so no test runs
    // without its engine.
    void SetUp() override
    {
        ensureNullAudio();
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(mirrors.start());
        ASSERT_TRUE(scratch.isValid());
        music = QDir(scratch.path()).filePath(QStringLiteral("Music"));
        newEngine();
    }

    // Also called in the middle of a test. The new manager is built before the old one is
    // destroyed, and it starts without the entries, slot settings and handlers of the old one. The
    // placed counter belongs to the fixture and is not reset here.
    void newEngine()
    {
        man = std::make_unique<TMdrSimplePlaylistManager>();
        man->LyricGetSettings()->LyricAutoSearch = false;
        man->OnSendSongToDownloadFolder = [this](TMdrSimplePlaylistManager *, TMdrDownloadedSongData *song) {
            ++placed;
            return placeInFolder(music, song->FileName);
        };
    }

    // Ends the engine while the server, the scratch folder and the home it works with still exist.
    void TearDown() override { man.reset(); }

    // A song made by ffmpeg, served by the mirror at path.
    QByteArray serveSong(const QByteArray &path, const QString &name, double seconds, int64_t bytesPerSecond = 0)
    {
        // The returned bytes are used twice by the tests: their size is what a result announces,
        // and their hash is what the landed file must match. The name's suffix picks the format
        // made; it need not agree with the path served.
        const QString file = makeSong(scratch.path(), name, seconds);
        const QByteArray bytes = readAll(file);
        EXPECT_FALSE(bytes.isEmpty()) << "ffmpeg made no " << name.toStdString();
        mirrors.setReply(path, LoopbackHttpServer::file(bytes, bytesPerSecond));
        return bytes;
    }

    // An online entry whose search found these results, the first one
    // chosen, as a finished search leaves it.
    TMdrSimplePlaylistItem *entryWith(const QString &keyword, const QList<Mirror> &results)
    {
        TMdrSimplePlaylistItem *entry = man->AddKeyword(keyword);
        // The results are supplied by hand below, so the entry must not stay queued for a real
        // search.
        man->RemoveFromSearchQueue(entry);
        TMdrSongSearchSongLinksGroupItem group;
        for (const Mirror &m : results) {
            TMdrOnlineSongLinkDataItem *link = group.AddNewItem()->LinkItem();
            link->SongTitle = keyword;
            link->ArtistTitle = QStringLiteral("Mirror");
            link->SearchKeyText = keyword;
            link->AddUrl(m.url, QString(), 10, 0);
            link->SongFileSize = m.announced;
            link->SongType = m.type;
        }
        EXPECT_TRUE(man->AddSongLinksToEngines(entry, &group));
        entry->ResetSongLinkCount();
        // Later results stay in the list as the fallbacks that a failing download moves on to.
        entry->SongLinkIndex = 0;
        // The stored results are parsed anew on every lookup: a copy.
        TMdrOnlineSongLinkDataItem first;
        first.Assign(*entry->GetSongLinks()->GetItem(0)->LinkItem());
        entry->ApplyLinkInfo(first.SongType, first.SongTitle, first.SongFileSize, first.AlbumTitle, first.ArtistTitle);
        return entry;
    }

    // Reaches only the slots of the present engine, so it has to be called again after newEngine.
    void setBufferSize(qint32 bytes)
    {
        for (int i = 0; i < man->MultiDownManList()->Count(); ++i)
            man->MultiDownManList()->GetSlot(i)->CacheItem()->BufferSize = bytes;
    }

    // All three must hold: the entry has become a local file, it lies in the Music folder, and it
    // has let go of its cache item. A song kept in the caches folder does not count as landed.
    bool landed(const TMdrSimplePlaylistItem *entry) const
    {
        return entry->ItemType == spitLocalFile && entry->FileName.startsWith(music) && !entry->DownloadCacheItem;
    }

    // Counts since the last clearRequests, by exact path. One download may ask more than once, as
    // it uses several connections, so tests compare with zero and not with one.
    int requestsFor(const QByteArray &path) const
    {
        const QList<LoopbackHttpServer::Request> all = mirrors.requests();
        return int(std::count_if(all.begin(), all.end(), [&](const auto &r) { return r.path == path; }));
    }

    testing_support::ScopedAppHome home;
    LoopbackHttpServer mirrors;
    QTemporaryDir scratch;
    QString music;
    std::unique_ptr<TMdrSimplePlaylistManager> man;
    // Calls of the placing handler, including those that refuse the song.
    int placed = 0;
};

// The numbers leave a window for the checks during the download. Two connections at 48 KB/s bring
// the 640 KB in between six and seven seconds, while the head reaches the 96 KB buffer after about
// two.
TEST_F(CacheDownloads, AnOnlineEntryPlaysWhileItDownloadsAndEndsInTheDownloadFolder)
{
    // About 640 KB at 128 kbit/s, coming at 48 KB/s on each connection.
    const QByteArray song = serveSong("/song.mp3", QStringLiteral("forty.mp3"), 40, 48 * 1024);
    ASSERT_FALSE(song.isEmpty());
    TMdrSimplePlaylistItem *entry = entryWith(QStringLiteral("forty seconds"),
                                              {{mirrors.url(QStringLiteral("/song.mp3")), qint32(song.size())}});
    // Each of the two connections brings half: play starts once the head
    // holds this much, well before the end.
    setBufferSize(96 * 1024);
    man->CacheSongPlayAllowed = true;
    man->PlayIndex(0);
    man->RequestCacheAll();

    media::TMdrPlayCore *core = man->PlayCore();
    // A position above zero shows that the sound really advances, not merely that a stream was
    // opened.
    ASSERT_TRUE(waitForDownload([&] { return core->IsPlaying() && core->HasStream() && core->GetPosition() > 0; }));
    EXPECT_EQ(entry->ItemType, spitOnlineFile) << "play began before the download completed";
    EXPECT_NE(entry->DownloadCacheItem, nullptr);
    EXPECT_EQ(entry->State(), pisDownloadCacheDoing);
    // The song is read from its cache: no name in the caches folder is
    // opened as a file, and the link is not fetched a second time.
    const quint32 early = core->GetPosition();

    ASSERT_TRUE(waitForDownload([&] { return landed(entry); }));
    EXPECT_EQ(placed, 1);
    EXPECT_EQ(QFileInfo(entry->FileName).suffix(), QStringLiteral("mp3"));
    // The file is put together from the parts of both connections, so one misplaced byte would
    // change the hash.
    EXPECT_EQ(sha256Of(entry->FileName), sha256Of(song));
    EXPECT_EQ(entry->State(), pisPlaying);
    EXPECT_FALSE(man->MultiDownManList()->AnyActive());
    EXPECT_TRUE(filesIn(GetCachesFolder()).isEmpty()) << filesIn(GetCachesFolder()).join(u' ').toStdString();

    // The position keeps growing across the completion and the move.
    const quint32 atLanding = core->GetPosition();
    EXPECT_GT(atLanding, early);
    // The download ends after some seconds of a song of forty, so there is plenty left to play
    // from the moved file.
    ASSERT_TRUE(waitForDownload([&] { return core->GetPosition() > atLanding + 2000; }, 30000));
    EXPECT_TRUE(man->Playing());
    EXPECT_EQ(man->PlayingItem(), entry);
}

TEST_F(CacheDownloads, MirrorsThatFailMoveOnToTheNextResult)
{
    const QByteArray mp3 = serveSong("/good.mp3", QStringLiteral("good.mp3"), 4);
    const QByteArray wma = serveSong("/asf.mp3", QStringLiteral("asf.wma"), 4);
    ASSERT_FALSE(mp3.isEmpty());
    ASSERT_FALSE(wma.isEmpty());
    // Another file than the one announced: it comes whole, but is not it.
    mirrors.setReply("/other.mp3", LoopbackHttpServer::file(mp3.left(mp3.size() / 2)));
    // Sends a little, then nothing.
    LoopbackHttpServer::Reply stalled = LoopbackHttpServer::file(mp3);
    // The first 8 KB arrive normally, so the connection succeeds and the fault shows only in the
    // silence that follows.
    stalled.stallAfter = 8192;
    stalled.stallMs = 60000;
    mirrors.setReply("/stall.mp3", stalled);
    // Never silent long enough for a connection to give up, yet far below
    // what the slot's watchdog asks for; it would bring another song.
    mirrors.setReply("/trickle.mp3", LoopbackHttpServer::file(wma, 2048));
    const auto url = [this](const char *path) { return mirrors.url(QLatin1String(path)); };
    const qint32 size = qint32(mp3.size());

    struct Case
    {
        const char *name;
        QList<Mirror> results;
        QByteArray expected; // the bytes that land; empty: nothing lands
        // The bytes can overrule the announced type: ASF announced as MP3 lands as "wma". MP3
        // bytes announced as mafOgg keep the result's type and land as "ogg".
        QString suffix;
        QByteArray skipped; // a mirror that was tried first
    } cases[] = {
        {"another size, then the right one", {{url("/other.mp3"), size}, {url("/good.mp3"), size}}, mp3, "mp3",
         "/other.mp3"},
        {"another size and nothing else", {{url("/other.mp3"), size}}, {}, {}, "/other.mp3"},
        {"a stall, then the right one", {{url("/stall.mp3"), size}, {url("/good.mp3"), size}}, mp3, "mp3",
         "/stall.mp3"},
        {"a trickle, then the right one", {{url("/trickle.mp3"), qint32(wma.size())}, {url("/good.mp3"), size}}, mp3,
         "mp3", "/trickle.mp3"},
        {"ASF bytes under an MP3 name", {{url("/asf.mp3"), qint32(wma.size())}}, wma, "wma", {}},
        {"no size announced", {{url("/good.mp3"), 0}}, mp3, "mp3", {}},
        {"the result's own type", {{url("/good.mp3"), size, mafOgg}}, mp3, "ogg", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets an engine of its own, so no entry or running download carries over. The
        // old engine goes before the folder and the request log are cleared, so it cannot add to
        // them afterwards.
        newEngine();
        QDir(music).removeRecursively();
        mirrors.clearRequests();
        // The watchdog looks every second, not every thirty.
        for (int i = 0; i < man->MultiDownManList()->Count(); ++i) {
            // Set anew for each case because the slots came with the new engine. Without it the
            // trickle would be noticed much later.
            TMultiDownManList *slot = man->MultiDownManList()->GetSlot(i);
            slot->DownSpeedUpCheckInterval = 1000;
            slot->DownSpeedUp()->SetMinCheckGap(200);
        }
        TMdrSimplePlaylistItem *entry = entryWith(QString::fromLatin1(c.name), c.results);
        int recache = 0;
        // Lives for one pass of the loop, so it is gone before the next newEngine destroys the
        // manager whose event it watches.
        testsupport::ScopedHandler recaching(man->OnRecacheSong,
                                             [&](TMdrSimplePlaylistManager *, TMdrSimplePlaylistItem *) { ++recache; });
        placed = 0;
        man->RequestCacheAll();

        if (c.expected.isEmpty()) {
            // The request count is needed here: before the download starts no slot is active and
            // the entry has no cache item, so the other two conditions alone would already hold.
            ASSERT_TRUE(waitForDownload([&] {
                return requestsFor(c.skipped) > 0 && !man->MultiDownManList()->AnyActive() && !entry->DownloadCacheItem;
            }));
            // Gives a late retry or a late placing the time to show itself before the checks that
            // nothing landed.
            runEvents(1500);
            EXPECT_FALSE(man->MultiDownManList()->AnyActive());
            EXPECT_TRUE(filesIn(music).isEmpty());
            EXPECT_EQ(entry->ItemType, spitOnlineFile);
            EXPECT_EQ(placed, 0);
        } else {
            ASSERT_TRUE(waitForDownload([&] { return landed(entry); }));
            EXPECT_EQ(sha256Of(entry->FileName), sha256Of(c.expected));
            EXPECT_EQ(QFileInfo(entry->FileName).suffix(), c.suffix);
            // Exactly one file: the mirror given up on leaves nothing beside the good song.
            EXPECT_EQ(filesIn(music), QStringList{entry->FileName});
            // Moving on to the next result happens within the download and does not raise
            // OnRecacheSong.
            EXPECT_EQ(recache, 0);
        }
        // Proves that the failing mirror was really tried, and not passed over from the start.
        if (!c.skipped.isEmpty()) {
            EXPECT_GT(requestsFor(c.skipped), 0);
        }
    }
}

// The songs are slowed to 24 KB/s on each connection so that the first three are still running
// when the fourth entry is looked at.
TEST_F(CacheDownloads, FourEntriesShareThreeSlots)
{
    QList<TMdrSimplePlaylistItem *> entries;
    QList<QByteArray> songs;
    for (int i = 0; i < 4; ++i) {
        const QByteArray path = "/four" + QByteArray::number(i) + ".mp3";
        songs << serveSong(path, QStringLiteral("four%1.mp3").arg(i), 10, 24 * 1024);
        entries << entryWith(QStringLiteral("entry %1").arg(i),
                             {{mirrors.url(QString::fromLatin1(path)), qint32(songs.last().size())}});
    }
    int mostAtOnce = 0;
    // The number of running downloads can only rise when one starts, so sampling it at each start
    // is enough to catch the peak.
    testsupport::ScopedHandler starting(man->OnSongDownloadStart, [&](TMdrSimplePlaylistManager *sender) {
        mostAtOnce = std::max(mostAtOnce, int(sender->DownloadingItems().size()));
    });
    man->RequestCacheAll();
    ASSERT_TRUE(waitForDownload([&] { return man->DownloadingItems().size() == 3; }));
    EXPECT_EQ(entries[3]->DownloadCacheItem, nullptr);
    // -1 means that no slot is free.
    EXPECT_EQ(man->MultiDownManList()->IndexOfFreeSlot(), -1);

    // RequestCacheAll is not called again: the fourth entry has to be taken up by itself once a
    // slot is released.
    ASSERT_TRUE(waitForDownload([&] { return std::all_of(entries.begin(), entries.end(), [&](auto *e) { return landed(e); }); }));
    EXPECT_EQ(mostAtOnce, 3);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(sha256Of(entries[i]->FileName), sha256Of(songs[i]));
}

// Play may begin at 24 KB, but the mirror falls silent after 48 KB. The player uses up what came
// and its next read blocks, and that blocked read is what each way of leaving must end.
TEST_F(CacheDownloads, AReadThatWaitsEndsWhenPlayStopsOrTheEntryGoes)
{
    const QString file = makeSong(scratch.path(), QStringLiteral("waits.mp3"), 30);
    const QByteArray song = readAll(file);
    ASSERT_FALSE(song.isEmpty());
    // Enough to start playing, then nothing for a minute.
    LoopbackHttpServer::Reply stalled = LoopbackHttpServer::file(song);
    stalled.stallAfter = 48 * 1024;
    stalled.stallMs = 60000;
    mirrors.setReply("/waits.mp3", stalled);
    man->CacheSongPlayAllowed = true;
    setBufferSize(24 * 1024);

    const struct
    {
        const char *name;
        std::function<void(TMdrSimplePlaylistItem *)> leave;
    } ways[] = {
        {"stop", [this](TMdrSimplePlaylistItem *) { man->StopPlaying(); }},
        {"remove", [this](TMdrSimplePlaylistItem *entry) { man->RemoveEntry(entry); }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        TMdrSimplePlaylistItem *entry =
            entryWith(QStringLiteral("waits"), {{mirrors.url(QStringLiteral("/waits.mp3")), qint32(song.size())}});
        man->PlayIndex(man->Items()->IndexOf(entry));
        man->RequestCacheAll();
        // Fetched while the entry is still in the list. After leave only this item is looked at,
        // not the entry, which one of the ways removes.
        TUltraDownloadCacheItem *item = nullptr;
        ASSERT_TRUE(waitForDownload([&] {
            item = entry->DownloadCacheItem;
            return item && man->PlayCore()->HasStream() && item->Waiting();
        }));
        QElapsedTimer clock;
        clock.start();
        way.leave(entry);
        // Well below the read's own minute.
        EXPECT_LT(clock.elapsed(), 20000);
        EXPECT_FALSE(man->PlayCore()->HasStream());
        EXPECT_FALSE(item->Waiting());
        EXPECT_FALSE(man->MultiDownManList()->AnyActive()) << "leaving the song ends its download";
        // Empties the list for the next way, which uses the same engine and the same buffer size.
        man->ClearItems(true);
    }
}

} // namespace

// An empty name from the placing handler means refusal. The entry still becomes a local file, but
// it points into the caches folder, and that file then has to survive as long as the entry does.
TEST_F(CacheDownloads, ASongThatCannotBePlacedStaysWhereItIsAndTheUserIsTold)
{
    const QByteArray song = serveSong("/kept.mp3", QStringLiteral("kept.mp3"), 4);
    ASSERT_FALSE(song.isEmpty());
    // The download folder takes nothing (full, gone, read-only).
    man->OnSendSongToDownloadFolder = [this](TMdrSimplePlaylistManager *, TMdrDownloadedSongData *) {
        ++placed;
        return QString();
    };
    std::vector<quint64> told;
    int doneBalloons = 0;
    testsupport::ScopedHandler notPlaced(
        man->OnSongNotPlaced,
        [&](TMdrSimplePlaylistManager *, TMdrSimplePlaylistItem *entry) { told.push_back(entry->Uid()); });
    testsupport::ScopedHandler done(man->OnNotifySongDownloadDone,
                                    [&](TMdrSimplePlaylistManager *, TMdrSimplePlaylistItem *) { ++doneBalloons; });
    TMdrSimplePlaylistItem *entry =
        entryWith(QStringLiteral("kept song"), {{mirrors.url(QStringLiteral("/kept.mp3")), qint32(song.size())}});
    man->RequestCacheAll();

    // landed() would never hold here, since the song does not reach the Music folder.
    ASSERT_TRUE(waitForDownload([&] { return entry->ItemType == spitLocalFile && !entry->DownloadCacheItem; }));
    EXPECT_EQ(placed, 1);
    EXPECT_EQ(told, std::vector<quint64>{entry->Uid()});
    EXPECT_EQ(doneBalloons, 0) << "nothing says it was saved to the download folder";
    // A copy of the name, because the entry goes with its manager before the last check.
    const QString kept = entry->FileName;
    EXPECT_TRUE(kept.startsWith(GetCachesFolder())) << kept.toStdString();
    EXPECT_EQ(sha256Of(kept), sha256Of(song));

    // Emptying the caches (at start and at the end) keeps it, and only it.
    const QString leftOver = GetCachesFolder() + QStringLiteral("left-over.tmp");
    // The temporary QFile closes at the end of the statement, so the file exists but is not open
    // when the caches are emptied.
    ASSERT_TRUE(QFile(leftOver).open(QIODevice::WriteOnly));
    man->ClearCaches();
    EXPECT_EQ(sha256Of(kept), sha256Of(song));
    EXPECT_FALSE(QFileInfo::exists(leftOver));
    man->Shutdown();
    EXPECT_TRUE(QFileInfo(kept).isFile());

    // Once its entry is gone, so is the file.
    done.restore();
    notPlaced.restore();
    // This manager has no entry that refers to the kept song, so ClearCaches treats it like any
    // other left-over.
    man = std::make_unique<TMdrSimplePlaylistManager>();
    man->ClearCaches();
    EXPECT_FALSE(QFileInfo::exists(kept));
}

TEST_F(CacheDownloads, ADownloadWhoseFileCannotBeWrittenTellsTheUserWhy)
{
    const QByteArray song = serveSong("/full.mp3", QStringLiteral("full.mp3"), 8, 24 * 1024);
    ASSERT_FALSE(song.isEmpty());
    std::vector<QString> reasons;
    testsupport::ScopedHandler failing(man->OnCacheFileFailed,
                                       [&](TMdrSimplePlaylistManager *, TMdrSimplePlaylistItem *,
                                           const QString &reason) { reasons.push_back(reason); });
    TMdrSimplePlaylistItem *entry =
        entryWith(QStringLiteral("full disk"), {{mirrors.url(QStringLiteral("/full.mp3")), qint32(song.size())}});

    // No file may grow past 32 KiB, as on a disk that is full.
    testing_support::ScopedFileSizeLimit full(32 * 1024);
    // The limit is set only after serveSong, because the song file that ffmpeg writes is itself
    // larger than 32 KiB and would have been cut short.
    ASSERT_TRUE(full.active());
    man->RequestCacheAll();
    // Writes are tried again every fifth of a second here, not every five.
    ASSERT_TRUE(waitForDownload([&] {
        // The download item is touched only once a slot has a job, so the predicate polls for that
        // moment and shortens the interval as soon as it comes.
        bool tuned = false;
        for (int i = 0; i < man->MultiDownManList()->Count(); ++i) {
            TUltraDownloadCacheItem *cache = man->MultiDownManList()->GetSlot(i)->CacheItem();
            if (cache->HasJob()) {
                cache->DownloadItem()->WriteRetryInterval = 200;
                tuned = true;
            }
        }
        return tuned;
    }));
    // Waiting for idle slots as well shows that the download gives up after reporting, rather than
    // retrying without end.
    ASSERT_TRUE(waitForDownload([&] { return !reasons.empty() && !man->MultiDownManList()->AnyActive(); }));
    runEvents(500);
    // An ASSERT, since the next line reads the first element.
    ASSERT_EQ(reasons.size(), 1u) << "one failure, told once";
    EXPECT_TRUE(reasons[0].startsWith(QStringLiteral("Cannot write "))) << reasons[0].toStdString();
    EXPECT_EQ(placed, 0);
    EXPECT_EQ(entry->ItemType, spitOnlineFile);
}

// The counterpart of the test before: a refused connection ends the download too, but
// OnCacheFileFailed is kept for files that cannot be written and must stay silent.
TEST_F(CacheDownloads, ANetworkFailureIsNotTakenForTheFilesFault)
{
    std::vector<QString> reasons;
    testsupport::ScopedHandler failing(man->OnCacheFileFailed,
                                       [&](TMdrSimplePlaylistManager *, TMdrSimplePlaylistItem *,
                                           const QString &reason) { reasons.push_back(reason); });
    // Nothing listens there.
    TMdrSimplePlaylistItem *entry = entryWith(QStringLiteral("nobody"), {{QStringLiteral("http://127.0.0.1:1/x.mp3"), 4096}});
    man->RequestCacheAll();
    ASSERT_TRUE(waitForDownload([&] { return !entry->DownloadCacheItem && !man->MultiDownManList()->AnyActive(); }));
    runEvents(500);
    EXPECT_TRUE(reasons.empty());
}
