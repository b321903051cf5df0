// The library search: its worker over a real library, the result trees it
// builds, and a library that changes while it runs.
#include "LibraryTestSupport.h"
#include "library/SongSearchModule.h"
#include "support/LogCapture.h"
#include "support/QtApp.h"

#include <QDeadlineTimer>
#include <QStringList>
#include <QThread>

#include <vector>

namespace {

class SongSearcherTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        testsupport::ensureQtApp();
        LibraryTest::SetUp();
        searcher.SetMediaManager(manager.get());
        searcher.OnFoundItem = [this](TMdrSongSearcher *, TMdrSongSearcherSongItem *row) {
            found.push_back(row->CatalogTitle() + QLatin1Char('|') +
                            QString::number(row->Parent() == searcher.SongResults() ? 0 : 1));
            if (onFound)
                onFound(row);
        };
        searcher.OnSearchDone = [this](TMdrSongSearcher *) { ++doneCount; };
    }

    void TearDown() override { searcher.StopSearch(); }

    // A song of a file in an album of an artist, each made when missing.
    TMdrSongItem *song(const QString &title, const QString &artist, const QString &album, const QString &path)
    {
        TMdrArtistItem *artistItem = nullptr;
        const int at = manager->GetArtists()->IndexOfArtist(artist, aitLocalFile);
        artistItem = at >= 0 ? manager->GetArtists()->GetArtist(at) : addArtist(artist);
        const int albumAt = manager->GetAlbums()->IndexOfAlbum(artistItem->ArtistId, album);
        TMdrAlbumItem *albumItem = albumAt >= 0 ? manager->GetAlbums()->GetAlbum(albumAt) : addAlbum(album, artistItem);
        return addSong(title, albumItem, addFile(path));
    }

    bool search(const QString &text)
    {
        searcher.SearchText(text);
        return testsupport::processEventsUntil([this] { return !searcher.Busy(); }, 60000);
    }

    // "kind:title" of the rows of a list.
    static QStringList rows(const TMdrSongSearcherItemObject *list)
    {
        QStringList out;
        for (int i = 0; i < list->Count(); ++i)
            if (const TMdrSongSearcherSongItem *row = list->GetSongItem(i))
                out << QString::number(row->Kind) + ':' + row->CatalogTitle();
        return out;
    }

    QStringList groups() const
    {
        QStringList out;
        for (int i = 0; i < searcher.GetCatalogCount(); ++i)
            if (const auto *group = dynamic_cast<TMdrSongSearcherAlbumItem *>(searcher.GetCatalog(i)))
                out << QString::number(group->Kind) + ':' + group->AlbumName() + '=' + rows(group).join(',');
        return out;
    }

    TMdrSongSearcher searcher;
    QStringList found;
    std::function<void(TMdrSongSearcherSongItem *)> onFound;
    int doneCount = 0;
};

} // namespace

TEST_F(SongSearcherTest, MatchesByTextsThenByPath)
{
    song("Beat It", "Michael", "Thriller", "/music/m/beat_it.mp3");
    song("Hello", "BEATS UNITED", "Greetings", "/music/b/hello.mp3");
    TMdrSongItem *quiet = song("Quiet", "Calm", "Still", "/music/heartbeat/quiet.mp3");
    song("Nothing", "Calm", "Still", "/music/calm/nothing.mp3");
    TMdrSongItem *loose = addSong("Offbeat Loose"); // no album, no file

    ASSERT_TRUE(search("beat"));
    EXPECT_EQ(doneCount, 1);
    EXPECT_EQ(rows(searcher.SongResults()), QStringList({"1:Beat It", "1:Hello", "1:Offbeat Loose", "2:Quiet"}));
    EXPECT_EQ(groups(), QStringList({"1:Greetings=1:Hello", "1:Thriller=1:Beat It", "2:Still=2:Quiet"}));
    // One notice per row a match adds to, the song row first, in the order
    // of the Songs group (by title); the loose song has no album group.
    EXPECT_EQ(found, QStringList({"Beat It|0", "Beat It|1", "Hello|0", "Hello|1", "Offbeat Loose|0", "Quiet|0",
                                  "Quiet|1"}));
    EXPECT_EQ(searcher.NowData().MatchCount, 4);
    EXPECT_EQ(searcher.NowData().UpperText, "BEAT");
    EXPECT_EQ(searcher.NowData().SongId, quiet->SongId);
    EXPECT_EQ(searcher.LastRow(), searcher.AlbumResults()->FindAlbumGroup("still")->FindSongRow("QUIET"));
    ASSERT_NE(searcher.SongResults()->FindSongRow("offbeat loose"), nullptr);
    EXPECT_EQ(searcher.SongResults()->FindSongRow("offbeat loose")->GetSongItem(), loose);

    // Rows and groups lead back to the library.
    const TMdrSongSearcherSongItem *row = searcher.SongResults()->FindSongRow("beat it");
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->GetSongItem(), nullptr);
    EXPECT_EQ(row->GetSongItem()->GetFileName(), "/music/m/beat_it.mp3");
    const TMdrSongSearcherAlbumItem *group = searcher.AlbumResults()->FindAlbumGroup("THRILLER");
    ASSERT_NE(group, nullptr);
    ASSERT_NE(group->GetAlbumItem(), nullptr);
    EXPECT_EQ(group->GetAlbumItem()->AlbumName(), "Thriller");
    EXPECT_EQ(group->Searcher(), &searcher);
    EXPECT_EQ(searcher.GetCatalog(3), nullptr);
    EXPECT_EQ(searcher.GetSongResult(4), nullptr);

    // A new search starts from nothing.
    ASSERT_TRUE(search("hello"));
    EXPECT_EQ(rows(searcher.SongResults()), QStringList({"1:Hello"}));
    EXPECT_EQ(doneCount, 2);
}

TEST_F(SongSearcherTest, EqualTitlesOnTwoAlbumsShareTheSongRow)
{
    song("Same Song", "First", "Alpha", "/music/1.mp3");
    song("SAME SONG", "Second", "Beta", "/music/2.mp3");
    // Albums of one name by two artists share a group.
    song("Same Again", "First", "Gamma", "/music/3.mp3");
    song("Same Again Too", "Second", "gamma", "/music/4.mp3");

    ASSERT_TRUE(search("same"));
    EXPECT_EQ(rows(searcher.SongResults()),
              QStringList({"1:Same Again", "1:Same Again Too", "1:Same Song"}));
    // The group takes the name of the album that made it.
    EXPECT_EQ(groups(), QStringList({"1:Alpha=1:Same Song", "1:Beta=1:SAME SONG",
                                     "1:gamma=1:Same Again,1:Same Again Too"}));
    EXPECT_EQ(found.filter("same song", Qt::CaseInsensitive),
              QStringList({"Same Song|0", "Same Song|1", "Same Song|0", "SAME SONG|1"}));
    EXPECT_EQ(found.size(), 8);
    EXPECT_EQ(searcher.NowData().MatchCount, 4);
}

TEST_F(SongSearcherTest, EmptyTextClearsWhileTheSearchGoesOn)
{
    for (int i = 0; i < 600; ++i)
        addSong(QString("Tune %1").arg(i, 4, 10, QLatin1Char('0')));
    onFound = [this](TMdrSongSearcherSongItem *) {
        if (found.size() == 10)
            searcher.SearchText(QString());
    };
    ASSERT_TRUE(search("tune"));
    EXPECT_EQ(found.size(), 600);
    EXPECT_EQ(searcher.GetSongResultCount(), 590);
    EXPECT_EQ(searcher.SongResults()->GetSongItem(0)->CatalogTitle(), "Tune 0010");
    EXPECT_EQ(searcher.CurrentText(), "tune");
    EXPECT_EQ(doneCount, 1);

    // Without a search running it only clears.
    searcher.SearchText(QString());
    EXPECT_EQ(searcher.GetSongResultCount(), 0);
    EXPECT_FALSE(searcher.Busy());
}

TEST_F(SongSearcherTest, StoppedSearchKeepsWhatItFound)
{
    for (int i = 0; i < 3000; ++i)
        addSong(QString("Tune %1").arg(i, 4, 10, QLatin1Char('0')));

    // Stopped by a handler, inside one of the worker's own calls.
    onFound = [this](TMdrSongSearcherSongItem *) {
        if (found.size() == 5)
            searcher.StopSearch();
    };
    ASSERT_TRUE(search("tune"));
    EXPECT_EQ(searcher.GetSongResultCount(), 5);
    EXPECT_EQ(doneCount, 1);

    // Stopped from outside while the worker may wait for this thread.
    onFound = nullptr;
    found.clear();
    searcher.SearchText("tune");
    ASSERT_TRUE(testsupport::processEventsUntil([this] { return !found.isEmpty(); }));
    searcher.StopSearch();
    EXPECT_FALSE(searcher.Busy());
    EXPECT_EQ(doneCount, 2);
    const int kept = searcher.GetSongResultCount();
    EXPECT_GE(kept, 1);
    EXPECT_LE(kept, 3000);
    testsupport::processEventsUntil([] { return false; }, 200);
    EXPECT_EQ(searcher.GetSongResultCount(), kept);
    EXPECT_EQ(found.size(), kept);

    // A new search replaces a running one: only the new one is reported done.
    searcher.SearchText("tune 1");
    searcher.SearchText("tune 2");
    ASSERT_TRUE(testsupport::processEventsUntil([this] { return !searcher.Busy(); }, 60000));
    EXPECT_EQ(doneCount, 3);
    EXPECT_EQ(searcher.GetSongResultCount(), 1000);
    EXPECT_EQ(searcher.SongResults()->GetSongItem(0)->CatalogTitle(), "Tune 2000");
}

TEST_F(SongSearcherTest, NoManagerEndsTheSearchAtOnce)
{
    testsupport::LogCapture log;
    TMdrSongSearcher lonely;
    int done = 0;
    lonely.OnSearchDone = [&done](TMdrSongSearcher *) { ++done; };
    lonely.SearchText("beat");
    EXPECT_TRUE(lonely.Busy());
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !lonely.Busy(); }));
    EXPECT_EQ(done, 1);
    EXPECT_EQ(lonely.GetSongResultCount(), 0);
    EXPECT_TRUE(log.contains("Media Manager class data pointer is invalid!"));
}

TEST_F(SongSearcherTest, DeletedSongsLeaveTheResults)
{
    TMdrSongItem *alpha = song("Same Song", "First", "Alpha", "/music/1.mp3");
    TMdrSongItem *beta = song("Same Song", "Second", "Beta", "/music/2.mp3");
    TMdrSongItem *other = song("Same Other", "Second", "Beta", "/music/3.mp3");
    ASSERT_TRUE(search("same"));
    ASSERT_EQ(searcher.GetSongResultCount(), 2);

    // The row holding the deleted song goes, and its emptied album group.
    searcher.SongDeleted(alpha->SongId);
    EXPECT_EQ(rows(searcher.SongResults()), QStringList({"1:Same Other"}));
    EXPECT_EQ(groups(), QStringList({"1:Beta=1:Same Other,1:Same Song"}));
    TMdrAllSongLinks *songs = manager->GetSongs();
    songs->Delete(songs->IndexOf(alpha));

    // A row whose song left without word finds no song, never a freed one.
    const qint32 betaId = beta->SongId;
    songs->Delete(songs->IndexOf(beta));
    const TMdrSongSearcherSongItem *row = searcher.AlbumResults()->FindAlbumGroup("Beta")->FindSongRow("Same Song");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetSongItem(), nullptr);
    searcher.SongDeleted(betaId);
    EXPECT_EQ(groups(), QStringList({"1:Beta=1:Same Other"}));
    EXPECT_EQ(searcher.AlbumResults()->FindAlbumGroup("beta")->GetSongItem(0)->GetSongItem(), other);
}

TEST_F(SongSearcherTest, SongDeletedAfterItsTextWasTakenIsSkipped)
{
    std::vector<qint32> ids;
    for (int i = 0; i < 10; ++i)
        ids.push_back(addSong(QString("Tune %1").arg(i))->SongId);
    // The whole library is in the first slice: deleting from the first
    // notice removes songs whose texts the worker holds already.
    onFound = [this, &ids](TMdrSongSearcherSongItem *) {
        if (found.size() != 1)
            return;
        TMdrAllSongLinks *songs = manager->GetSongs();
        for (const qint32 id : {ids[3], ids[7]}) {
            searcher.SongDeleted(id);
            songs->Delete(songs->IndexOf(songs->FindSongById(id)));
        }
    };
    ASSERT_TRUE(search("tune"));
    EXPECT_EQ(rows(searcher.SongResults()), QStringList({"1:Tune 0", "1:Tune 1", "1:Tune 2", "1:Tune 4",
                                                         "1:Tune 5", "1:Tune 6", "1:Tune 8", "1:Tune 9"}));
    EXPECT_EQ(searcher.NowData().MatchCount, 8);
}

TEST_F(SongSearcherTest, LibraryChangingDuringTheSearch)
{
    TMdrAlbumItem *album = addAlbum("Mix", addArtist("Various"));
    for (int i = 0; i < 4000; ++i)
        addSong(QString("Tune %1").arg(i), i % 2 ? album : nullptr);
    TMdrAllSongLinks *songs = manager->GetSongs();

    // A scan adds songs and an edit deletes them on this thread while the
    // worker matches.
    searcher.SearchText("tune");
    int added = 0;
    int deleted = 0;
    int originalsDeleted = 0;
    const QDeadlineTimer deadline(120000);
    while (searcher.Busy() && !deadline.hasExpired()) {
        // Once the search has begun (its first match is in), a few hundred
        // changes between the worker's calls.
        if (!found.isEmpty() && added < 300) {
            addSong(QString("Tune new %1").arg(added), added % 2 ? album : nullptr);
            ++added;
            if (TMdrSongItem *doomed = songs->GetSong(int(deleted * 7919 % songs->GetSongCount()))) {
                if (!doomed->Title().startsWith("Tune new"))
                    ++originalsDeleted;
                searcher.SongDeleted(doomed->SongId);
                songs->Delete(songs->IndexOf(doomed));
                ++deleted;
            }
        }
        QCoreApplication::processEvents();
        QThread::usleep(200);
    }
    ASSERT_FALSE(searcher.Busy());
    EXPECT_EQ(doneCount, 1);
    // Every row holds a live song whose title it shows.
    const auto check = [](const TMdrSongSearcherItemObject *list) {
        for (int i = 0; i < list->Count(); ++i) {
            const TMdrSongSearcherSongItem *row = list->GetSongItem(i);
            ASSERT_NE(row, nullptr);
            ASSERT_NE(row->GetSongItem(), nullptr) << row->CatalogTitle().toStdString();
            EXPECT_EQ(row->GetSongItem()->Title(), row->CatalogTitle());
        }
    };
    check(searcher.SongResults());
    for (int i = 0; i < searcher.GetCatalogCount(); ++i)
        check(searcher.AlbumResults()->GetAlbumItem(i));
    // The search goes over the songs there were at its start, less those
    // deleted.
    EXPECT_EQ(searcher.SongResults()->FindSongRow("Tune new 0"), nullptr);
    EXPECT_EQ(searcher.GetSongResultCount(), 4000 - originalsDeleted);
    EXPECT_GT(originalsDeleted, 0);
}

TEST_F(SongSearcherTest, SearchStartedByAHandlerReplacesTheRunningOne)
{
    song("Tune A", "Ann", "Disc A", "/music/a.mp3");
    song("Other B", "Bob", "Disc B", "/music/b.mp3");
    onFound = [this](TMdrSongSearcherSongItem *) {
        if (found.size() == 1)
            searcher.SearchText("other");
    };
    searcher.SearchText("tune");
    ASSERT_TRUE(testsupport::processEventsUntil([this] { return doneCount > 0; }, 60000));
    testsupport::processEventsUntil([] { return false; }, 100);
    EXPECT_FALSE(searcher.Busy());
    EXPECT_EQ(doneCount, 1);
    EXPECT_EQ(searcher.CurrentText(), "other");
    EXPECT_EQ(rows(searcher.SongResults()), QStringList({"1:Other B"}));
    EXPECT_EQ(groups(), QStringList({"1:Disc B=1:Other B"}));
}
