// The manager: lazy groups, ids, deletions and what references do then,
// the habit lists, covers and the size of the library files.
#include "LibraryTestSupport.h"
#include "library/ItemLeaveWatch.h"
#include "library/LibraryTexts.h"
#include "platform/BmpCodec.h"
#include "support/LogCapture.h"

#include <QFile>

#include <algorithm>
#include <functional>

using testing_support::readFile;
using testing_support::writeFile;

namespace {

// Works on the fixture's manager and, where something has to survive a save, on another manager
// that reads the same folder. The usual path is to build items with the add helpers, change or
// delete something through its group, and then ask the other groups and references what they find,
// since references hold ids and look their item up. A pointer to a deleted item may be compared
// afterwards but not read, so ids are copied before the deletion. The helper returns the names in
// the library folder in sorted order, so a test can compare the whole set of files at once.
QStringList libraryFiles(const QString &folder)
{
    return QDir(folder + "Librarys").entryList(QDir::Files, QDir::Name);
}

} // namespace

TEST_F(LibraryTest, UsingOnlySongsWritesOnlyTheCountersAndTheSongs)
{
    manager->LoadWhenUsed = true;
    manager->LoadAllGroups();
    // LoadAllGroups has loaded nothing because of LoadWhenUsed. A song without album or file then
    // brings in its own group and no other, which makes the count 1.
    EXPECT_EQ(manager->GroupCount(), 0);
    addSong("Only");
    EXPECT_EQ(manager->GroupCount(), 1);
    ASSERT_TRUE(manager->SaveAllGroups(false));
    // The whole list is compared, so a file written for an unused group fails the test too. The
    // names are expected in sorted order, as libraryFiles returns them.
    EXPECT_EQ(libraryFiles(folder()),
              (QStringList{"AllSongLinks.dat", "MediaLinksSetting.dat"}));

    // Without LoadWhenUsed every group loads, missing files giving empty ones.
    auto all = newManager();
    all->LoadAllGroups();
    EXPECT_EQ(all->GroupCount(), TMdrMediaManager::mgGroupCount);
    EXPECT_EQ(all->GetSongs()->GetSongCount(), 1);
    EXPECT_EQ(all->GetFiles()->GetFileCount(), 0);
    // The four habit lists belong to the group itself and are there without a file.
    EXPECT_EQ(all->GetMyHabits()->GetListCount(), 4);
}

// Without the counters the highest id in use has to come from the stored items, and the next id is
// one above it. Both ways of losing the file are tried with groups loaded at once and with groups
// loaded on use.
TEST_F(LibraryTest, IdsNeverRepeatWhenTheCountersFileIsLost)
{
    TMdrArtistItem *artist = addArtist("A");
    TMdrAlbumItem *album = addAlbum("B", artist);
    TMdrDirectoryItem *folderItem = addFolder("/m");
    for (int i = 0; i < 3; ++i)
        addSong(QString::number(i), album, addFile(QString("/m/%1.mp3").arg(i), folderItem));
    // The one combined album takes id 1, so the next one expected below is 2. It has to be added
    // to its group, because the id must be found again in the saved file.
    manager->GetCombineAlbums()->AddCombineAlbum(manager->NewCombineAlbum());
    ASSERT_TRUE(manager->SaveAllGroups(false));
    // Three songs and three files have used the ids 1 to 3, which is where the 4 expected after
    // the loss comes from.
    EXPECT_EQ(manager->MaxSongId, 3u);
    EXPECT_EQ(manager->MaxFileId, 3u);

    for (const bool unreadable : {false, true}) {
        SCOPED_TRACE(unreadable ? "unreadable counters" : "missing counters");
        QFile::remove(countersFile());
        if (unreadable)
            QDir().mkpath(countersFile()); // a folder where the file should be
        // In the lazy round no group is loaded when the first item is asked for, so the manager
        // has to find the highest stored id before it hands out a new one.
        for (const bool lazy : {false, true}) {
            auto back = newManager();
            back->LoadWhenUsed = lazy;
            back->LoadAllGroups();
            // The new items are neither added nor saved, so every round reads the same stored
            // items and expects the same numbers.
            EXPECT_EQ(back->GetSongs()->NewSong()->SongId, 4);
            EXPECT_EQ(back->GetFiles()->NewFile()->FileId, 4);
            EXPECT_EQ(back->GetAlbums()->NewAlbum()->AlbumId, album->AlbumId + 1);
            EXPECT_EQ(back->NewArtist()->ArtistId, artist->ArtistId + 1);
            EXPECT_EQ(back->NewDirectory()->DirId, folderItem->DirId + 1);
            EXPECT_EQ(back->NewCombineAlbum()->AlbumId, 2);
            // An explicit id is taken as it is and leaves the counter alone.
            EXPECT_EQ(back->NewArtist(7)->ArtistId, 7);
            EXPECT_EQ(back->MaxArtistId, quint32(artist->ArtistId + 1));
        }
        // Clears the folder made for the unreadable case. In the first round there is none, and
        // removeRecursively then has nothing to do.
        QDir(countersFile()).removeRecursively();
    }
}

// Two kinds of holders behave differently here: album, combined album and genre drop their
// reference to the song, while playlists and favourites keep an entry that knows just the id.
TEST_F(LibraryTest, DeletingASongTakesItOutOfItsListsAndLeavesEntriesUnresolved)
{
    TMdrArtistItem *artist = addArtist("A");
    TMdrAlbumItem *album = addAlbum("Album", artist);
    TMdrSongItem *song = addSong("Gone", album, addFile("/m/gone.mp3"));
    TMdrSongItem *kept = addSong("Kept", album, addFile("/m/kept.mp3"));
    // Copied now because the Delete below ends the song's life; after that the id is what the
    // checks can use.
    const qint32 songId = song->SongId;

    TMdrCombineAlbumItem *combined = manager->NewCombineAlbum();
    manager->GetCombineAlbums()->AddCombineAlbum(combined);
    TMdrGenreItems *genre = manager->GetGenres()->NewGenre();
    manager->GetGenres()->AddGenre(genre);
    // The element type is spelled out because combined and genre have different classes, and a
    // plain braced list of them would have no common type to deduce.
    for (TUltraLinkObject *list : std::initializer_list<TUltraLinkObject *>{combined, genre}) {
        addReference(list, *manager, song);
        addReference(list, *manager, kept);
    }
    TMdrPlaylistItems *first = manager->NewPlaylist();
    first->SetCatalogTitle("1");
    manager->GetPlaylists()->AddPlaylist(first);
    TMdrPlaylistItems *second = manager->NewPlaylist();
    second->SetCatalogTitle("2");
    manager->GetPlaylists()->AddPlaylist(second);
    // The song goes into both playlists, once beside another song and once alone, so the checks
    // see a mixed list and one left with nothing but an unresolved entry.
    first->AddSongs({song, kept});
    second->AddSongs({song});
    TMdrMyFavoriteSongsItem *favorites = manager->GetMyHabits()->MyFavoriteSongs();
    TMdrMyFavoriteSongItem *favorite = favorites->NewFavoriteItem();
    favorite->SongItem()->SetSongId(songId);
    ASSERT_EQ(favorites->AddFavorite(favorite), 0);
    TMdrGenreItems *foundGenre = nullptr;
    int at = -1;
    // Shows that the song can be found through its genre before the deletion; otherwise the false
    // expected afterwards would prove nothing.
    ASSERT_TRUE(manager->GetGenres()->FindGenreOfSong(songId, &foundGenre, &at));
    EXPECT_EQ(foundGenre, genre);

    TMdrAllSongLinks *songs = manager->GetSongs();
    // Delete works by position, so the index is looked up right where it is used.
    songs->Delete(songs->IndexOf(song));

    EXPECT_EQ(songs->FindSongById(songId), nullptr);
    for (const TMdrMediaCatalogObject *list : std::initializer_list<const TMdrMediaCatalogObject *>{
             album, combined, genre}) {
        // Each of the three held song and kept. The album got its references from addSong, the
        // other two from the loop above.
        ASSERT_EQ(list->Count(), 1);
        EXPECT_EQ(static_cast<TMdrRefSongItem *>(list->Items(0))->GetSongItem(), kept);
    }
    EXPECT_FALSE(manager->GetGenres()->FindGenreOfSong(songId, nullptr, nullptr));
    // The entries stay, knowing the id and no song.
    ASSERT_EQ(second->GetItemCount(), 1);
    EXPECT_EQ(second->GetItem(0)->SongItem()->SongId(), songId);
    EXPECT_EQ(second->GetItem(0)->SongItem()->GetSongItem(), nullptr);
    EXPECT_EQ(first->GetItemCount(), 2);
    TMdrPlaylistItems *holder = nullptr;
    // Both playlists still hold the id. The answer is the one added later, which has index 1 after
    // the reload below, so the search goes by id and callers cannot count on getting the lowest
    // index.
    ASSERT_TRUE(manager->GetPlaylists()->FindPlaylistOfSong(songId, &holder, &at));
    EXPECT_EQ(holder, second);
    // The favourite itself is still in its list, so it can be read; just the song behind it is
    // gone.
    EXPECT_EQ(favorite->Song(), nullptr);
    EXPECT_EQ(favorite->SongItem()->SongId(), songId);

    // An unresolved entry equals every entry: it is kept, and a playlist
    // that holds one refuses nothing else by mistake of a freed song.
    ASSERT_TRUE(manager->SaveAllGroups(false));
    auto back = newManager();
    back->LoadAllGroups();
    EXPECT_EQ(back->GetPlaylists()->GetPlaylist(1)->GetItemCount(), 1);
    EXPECT_EQ(back->GetPlaylists()->GetPlaylist(1)->GetItem(0)->SongItem()->GetSongItem(), nullptr);

    // Freeing what is left and the manager itself touches no freed song.
    first->Clear();
    second->Clear();
    favorites->Clear();
    manager.reset();
}

// Compares the lookup by id with a plain map after each kind of change, so an index that misses
// one of them shows up as a wrong or stale pointer.
TEST_F(LibraryTest, GroupsFindTheirItemsByIdThroughEveryChange)
{
    TMdrAllFileLinks *files = manager->GetFiles();
    // What the group should hold, by id. Each step has to update it together with the group,
    // because the probes are judged by it.
    std::map<qint32, const TMdrFileItem *> expected;
    const auto add = [&](qint32 id, const QString &name) {
        TMdrFileItem *file = files->NewFile();
        // The id that NewFile gave is replaced before AddFile, so the group receives the item
        // under the id the test wants.
        file->FileId = id;
        file->SetFileName("/m/" + name);
        files->AddFile(file, 0);
        expected[id] = file;
    };
    // at() throws for an id that is not expected, so a mistake in a step shows at once instead of
    // as an odd index.
    const auto indexOf = [&](qint32 id) { return files->IndexOf(expected.at(id)); };
    struct Step {
        const char *name;
        std::function<void()> change;
    };
    // The steps build on each other and must keep their order. The ids held are 3, 5, 12 and
    // 123456789 after the first, the same without 3 after the second and third, and 7, 12 and
    // 123456789 after the last.
    const Step steps[] = {
        {"adds out of id order", [&] {
             add(5, "e.mp3");
             add(3, "c.mp3");
             add(12, "a.mp3");
             add(123456789, "z.mp3"); // more digits than the padding
         }},
        {"delete", [&] {
             files->Delete(indexOf(3));
             expected.erase(3);
         }},
        {"extract and add again", [&] {
             // The map holds pointers to const, while AddFile needs an item it may change. Extract
             // takes the item out without ending its life, unlike Delete, so the same object can
             // go back in.
             auto *file = const_cast<TMdrFileItem *>(expected.at(12));
             files->Extract(indexOf(12));
             expected.erase(12);
             EXPECT_EQ(files->FindFileById(12), nullptr);
             files->AddFile(file, 0);
             expected[12] = file;
         }},
        {"the id changes through SetItem", [&] {
             // SetItem copies the value into the object the list already holds: the pointer known
             // under 5 is expected under 7 afterwards. The map entry for 7 is therefore made
             // before the one for 5 is erased.
             TMdrFileItem value;
             value.Assign(*expected.at(5));
             value.FileId = 7;
             files->SetItem(indexOf(5), &value);
             expected[7] = expected.at(5);
             expected.erase(5);
         }},
    };
    // -1, 0 and 99 are held at no time; each of the others is held after at least one step.
    const qint32 probes[] = {-1, 0, 3, 5, 7, 12, 99, 123456789};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        for (const qint32 id : probes)
            EXPECT_EQ(files->FindFileById(id), expected.count(id) ? expected.at(id) : nullptr) << id;
    }

    ASSERT_TRUE(manager->SaveAllGroups(false));
    auto back = newManager();
    // LoadAllGroups is not called on this manager: asking for the files is enough to load their
    // group.
    for (const qint32 id : probes) {
        SCOPED_TRACE(id);
        const TMdrFileItem *file = back->GetFiles()->FindFileById(id);
        // Presence is settled first, because expected.at(id) may be used just for an id that is in
        // the map.
        ASSERT_EQ(file != nullptr, expected.count(id) == 1);
        if (file) {
            EXPECT_EQ(file->FileName(), expected.at(id)->FileName());
        }
    }
    // From here on the map no longer matches the group, so null is expected for every probe.
    files->Clear();
    for (const qint32 id : probes)
        EXPECT_EQ(files->FindFileById(id), nullptr);
}

// A view hears of each item that leaves; when every item goes at once it
// hears that once, not once more for each item freed.
TEST_F(LibraryTest, WatchesHearOfEveryItemGoingOnce)
{
    TMdrAlbumItem *album = addAlbum("Album", addArtist("A"));
    TMdrSongItem *song = addSong("One", album, addFile("/m/one.mp3"));
    addSong("Two", album, addFile("/m/two.mp3"));
    // One pair for each report: the list and the item leaving it, or two nulls when everything
    // goes at once.
    std::vector<std::pair<const TUltraLinkObject *, const TUltraLinkObject *>> told;
    // Declared after told, so the watch is destroyed first and its callback cannot reach a vector
    // that is already gone.
    TMdrItemLeaveWatch watch(
        [&](const TUltraLinkObject *list, const TUltraLinkObject *item) { told.emplace_back(list, item); });
    watch.Watch(manager.get());

    TMdrAllSongLinks *songs = manager->GetSongs();
    songs->Delete(songs->IndexOf(song));
    // The song and its reference in the album, each by itself.
    ASSERT_EQ(told.size(), 2u);
    EXPECT_NE(told[0].second, nullptr);
    EXPECT_NE(told[1].second, nullptr);
    // Which of the two reports comes first is left open, so the song's own is searched for. The
    // song is gone by now; its address is compared and nothing is read through it.
    EXPECT_TRUE(std::any_of(told.begin(), told.end(), [&](const auto &each) {
        return each.first == songs && each.second == song;
    }));

    told.clear();
    // This ends the groups but not the manager, which goes on to load them again. The pointer
    // songs is stale from here, which is why the group is fetched anew below.
    manager->FreeGroups();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].first, nullptr);
    EXPECT_EQ(told[0].second, nullptr);

    // The library loads again and is heard of item by item once more.
    told.clear();
    TMdrSongItem *third = addSong("Three");
    TMdrAllSongLinks *again = manager->GetSongs();
    again->Delete(again->IndexOf(third));
    // This song has no album, so there is no reference to leave with it and a single report is
    // right.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].first, again);
}

TEST_F(LibraryTest, DeletingAnAlbumTakesItOutOfItsArtist)
{
    TMdrArtistItem *artist = addArtist("A");
    TMdrAlbumItem *album = addAlbum("One", artist);
    addAlbum("Two", artist);
    ASSERT_EQ(artist->GetAlbumCount(), 2);
    // Settles that index 0 is the album about to go, so finding "Two" there later shows that the
    // list closed up behind it.
    ASSERT_EQ(artist->GetAlbum(0), album);
    TMdrAllAlbumLinks *albums = manager->GetAlbums();
    albums->Delete(albums->IndexOf(album));
    ASSERT_EQ(artist->GetAlbumCount(), 1);
    EXPECT_EQ(artist->GetAlbum(0)->AlbumName(), QStringLiteral("Two"));
}

// Checks that a link which has been followed once is not used again after its item was removed.
TEST_F(LibraryTest, CachedLinksAreLookedUpAgainAfterARemoval)
{
    TMdrArtistItem *artist = addArtist("A");
    TMdrAlbumItem *album = addAlbum("One", artist);
    TMdrDirectoryItem *folderItem = addFolder("/m");
    TMdrFileItem *file = addFile("/m/a.mp3", folderItem);
    TMdrSongItem *song = addSong("S", album, file);
    // These first calls matter: they let the objects remember what they found. Without them the
    // nulls expected later would just show that a first lookup fails.
    EXPECT_EQ(song->GetAlbumItem(), album);
    EXPECT_EQ(song->GetArtistItem(), artist);
    EXPECT_EQ(song->GetFileItem(), file);
    EXPECT_EQ(file->GetDirectoryItem(), folderItem);
    EXPECT_EQ(file->GetSongItem(), song);
    EXPECT_EQ(album->GetArtistItem(), artist);
    // Title, artist and album are joined by single blanks. What follows the album name goes with
    // the album as well, since the text is down to "S" and two blanks once artist and album are
    // deleted.
    EXPECT_EQ(song->GetSearchText(), QStringLiteral("S A One  1900-01-01 00-00-00"));

    manager->GetAlbums()->Delete(manager->GetAlbums()->IndexOf(album));
    // Artist, directory and file are the single items of their groups, so index 0 is the right one
    // in each.
    manager->GetArtists()->Delete(0);
    manager->GetDirectories()->Delete(0);
    manager->GetFiles()->Delete(0);
    EXPECT_EQ(song->GetAlbumItem(), nullptr);
    EXPECT_EQ(song->GetArtistItem(), nullptr);
    EXPECT_EQ(song->GetFileItem(), nullptr);
    EXPECT_TRUE(song->GetArtistName().isEmpty());
    // No artist and no album: the blanks between the parts stay.
    EXPECT_EQ(song->GetSearchText(), QStringLiteral("S  "));

    TMdrSongData data;
    song->Rate = 8;
    // Must work with all links gone: the song's own fields such as Rate are copied, and the album
    // name stays empty.
    song->AssignToSongData(data);
    EXPECT_EQ(data.SongName, QStringLiteral("S"));
    EXPECT_EQ(data.Rate, 8);
    EXPECT_TRUE(data.AlbumName.isEmpty());
}

// Ids that belong to no item must give null, zero or -1 in every lookup built on them, with a line
// in the log for the direct ones.
TEST_F(LibraryTest, DanglingReferencesGiveNothingAndAreLogged)
{
    // Created first, so that the messages of the lookups below are caught.
    testsupport::LogCapture log;
    TMdrDirectoryItem *folderItem = addFolder("/m");
    TMdrRefFileItem *ref = manager->NewRefFile(folderItem);
    // No file has been added in this test, so 99 cannot be resolved.
    ref->SetFileId(99);
    folderItem->Add(ref);
    EXPECT_EQ(folderItem->GetFile(0), nullptr);
    // The text is matched character by character: here a blank stands before the colon, in the
    // album message further down it does not.
    EXPECT_TRUE(log.contains("Cannot get TFileItem from FileId : 99"));
    // The search by name has to pass over the reference that has no file, not stop at it.
    EXPECT_EQ(folderItem->IndexOfFileName("x.mp3"), -1);

    TMdrArtistItem *artist = addArtist("A");
    artist->Add(manager->NewRefAlbum(artist, 77));
    EXPECT_EQ(artist->GetAlbum(0), nullptr);
    // An album that cannot be found adds nothing to the artist's sum.
    EXPECT_EQ(artist->GetSongCount(), 0);
    EXPECT_TRUE(log.contains("Cannot get TAlbumItem from AlbumId: 77"));

    // Removals from the habits skip what they cannot find.
    manager->RemoveDirectoryFromHabits(folderItem->DirId);
    manager->RemoveArtistFromHabits(artist->ArtistId);

    // A reference copies only from its own kind.
    TMdrRefSongItem songRef;
    songRef.Assign(*ref);
    EXPECT_TRUE(log.contains("RefSongItem assign from other class type!"));
    // The reference copied from holds id 99 for a file. Taking it over would turn a file id into a
    // song id, so the target keeps its 0.
    EXPECT_EQ(songRef.SongId(), 0);
}

TEST_F(LibraryTest, TheFirstManagerIsGlobalUntilItGoes)
{
    EXPECT_EQ(TMdrMediaManager::Global(), manager.get());
    auto second = newManager();
    // A manager made while another one is global does not take its place.
    EXPECT_EQ(TMdrMediaManager::Global(), manager.get());
    TMdrSongItem *song = addSong("S");
    TMdrRefSongItem loose; // in no list: uses the global manager
    loose.SetSongId(song->SongId);
    EXPECT_EQ(loose.GetSongItem(), song);
    // Setting the id has to drop the song found for the old one, or the lookup would still answer
    // with it.
    loose.SetSongId(0);
    EXPECT_EQ(loose.GetSongItem(), nullptr);
    manager.reset();
    // The second manager is still alive here and does not move up. Global stays null until a
    // manager is made while there is none, as the third one is.
    EXPECT_EQ(TMdrMediaManager::Global(), nullptr);
    auto third = newManager();
    EXPECT_EQ(TMdrMediaManager::Global(), third.get());
}

// MaxCount is held between 1 and 10000: 0 and -5 become 1, and 20000 becomes 10000. RealCount is
// 16 above it, so 50 gives 66.
TEST_F(LibraryTest, HabitLimits)
{
    struct Case {
        qint32 set;
        qint32 max;
    };
    for (const Case c : {Case{0, 1}, Case{-5, 1}, Case{1, 1}, Case{50, 50}, Case{10000, 10000},
                         Case{20000, 10000}}) {
        SCOPED_TRACE(c.set);
        TMdrTopHitsSongsItem top;
        top.SetMaxCount(c.set);
        EXPECT_EQ(top.MaxCount(), c.max);
        EXPECT_EQ(top.RealCount(), c.max + 16);
        TMdrMyFavoriteSongsItem favorites;
        favorites.SetMaxCount(c.set);
        EXPECT_EQ(favorites.MaxCount(), c.max);
        // RealCount sets MaxCount from what it leaves beyond the 16 spare.
        TMdrMySearchHistoryItems history;
        // For 50 this passes 66 and MaxCount becomes 50. For -5 it passes 11, which leaves -5
        // after taking off the 16, and that is raised to 1.
        history.SetRealCount(c.set + 16);
        EXPECT_EQ(history.MaxCount(), c.max);
        EXPECT_EQ(history.RealCount(), c.max + 16);
    }
    // Fresh objects are used to read the defaults, since the loop has changed the limits of its
    // own ones.
    EXPECT_EQ(TMdrMySearchHistoryItems().MaxCount(), 100);
    EXPECT_EQ(TMdrRecentlyPlayedSongsItem().MaxCount(), 50);
}

// Puts every song into three habit lists and then removes by file, song, album, directory and
// artist in turn, checking after each step which songs have gone and at the end which are left.
TEST_F(LibraryTest, RemovalsFromTheHabits)
{
    TMdrArtistItem *artist = addArtist("Artist");
    TMdrAlbumItem *album = addAlbum("Album", artist);
    TMdrDirectoryItem *folderA = addFolder("/a");
    TMdrDirectoryItem *folderB = addFolder("/b");
    std::vector<TMdrSongItem *> songs;
    // Songs 0 to 3 lie in folder A and 4 to 7 in folder B; 6 and 7 alone have the album and
    // through it the artist. Each removal below therefore hits a known set.
    for (int i = 0; i < 8; ++i) {
        TMdrDirectoryItem *where = i < 4 ? folderA : folderB;
        songs.push_back(addSong(QString("song %1").arg(i), i >= 6 ? album : nullptr,
                                addFile(QString("%1/%2.mp3").arg(where->Directory()).arg(i), where)));
    }
    TMdrAllMyHabitsLinks *habits = manager->GetMyHabits();
    TMdrTopHitsSongsItem *top = habits->TopHitsSongs();
    // Lower than the eight hits added below, so most entries lie beyond the limit and the removals
    // have to reach those too.
    top->SetMaxCount(2);
    for (TMdrSongItem *song : songs) {
        TMdrMyFavoriteSongItem *favorite = habits->MyFavoriteSongs()->NewFavoriteItem();
        favorite->SongItem()->SetSongId(song->SongId);
        ASSERT_GE(habits->MyFavoriteSongs()->AddFavorite(favorite), 0);
        auto *played = new TMdrRecentlyPlayedSongItem(habits->RecentlyPlayedSongs());
        played->SongItem()->SetSongId(song->SongId);
        habits->RecentlyPlayedSongs()->Add(played);
        auto *hit = new TMdrTopHitsSongItem(top);
        hit->SongItem()->SetSongId(song->SongId);
        // The count falls as the id rises, so the hits go in with the highest first and the later
        // songs are the ones beyond the limit.
        hit->HitCount = 100 - song->SongId;
        top->Add(hit);
    }
    auto *artistHit = new TMdrTopHitsArtistItem(habits->TopHitsArtists());
    artistHit->ArtistId = artist->ArtistId;
    artistHit->SetTitle(artist->ArtistName());
    habits->TopHitsArtists()->Add(artistHit);
    ASSERT_EQ(top->Count(), 8);
    // Count tells how many entries are stored, GetCount how many of them MaxCount lets through.
    EXPECT_EQ(top->GetCount(), 2);
    // A favourite for a file that has one already is refused.
    TMdrMyFavoriteSongItem *twice = habits->MyFavoriteSongs()->NewFavoriteItem();
    twice->SongItem()->SetSongId(songs[0]->SongId);
    EXPECT_EQ(habits->MyFavoriteSongs()->AddFavorite(twice), -1);
    TMdrMyFavoriteSongItem *nobody = habits->MyFavoriteSongs()->NewFavoriteItem();
    // No song has this id, so there is no file to compare by, and the entry is refused as well.
    nobody->SongItem()->SetSongId(999);
    EXPECT_EQ(habits->MyFavoriteSongs()->AddFavorite(nobody), -1);

    // Counts in how many of the three song lists the song is found, from 0 to 3. The lists are
    // searched by file id, so this relies on the song still having its file.
    const auto held = [&](TMdrSongItem *song) {
        const qint32 fileId = song->FileId();
        return int(habits->MyFavoriteSongs()->FindByFileId(fileId) != nullptr) +
               int(habits->RecentlyPlayedSongs()->FindByFileId(fileId) != nullptr) +
               int(top->FindByFileId(fileId) != nullptr);
    };
    for (TMdrSongItem *song : songs)
        ASSERT_EQ(held(song), 3);

    // By file, also the top-hits entry beyond MaxCount.
    manager->RemoveFileFromHabits(songs[7]->FileId());
    EXPECT_EQ(held(songs[7]), 0);
    manager->RemoveSongFromHabits(songs[1]->SongId);
    EXPECT_EQ(held(songs[1]), 0);
    // Song 7 also belongs to the album but was removed by its file above, so song 6 is the one
    // left for this call.
    manager->RemoveAlbumFromHabits(album->AlbumId);
    EXPECT_EQ(held(songs[6]), 0);
    manager->RemoveDirectoryFromHabits(folderA->DirId);
    // Song 1 lies in the same folder and has been checked already.
    for (int i : {0, 2, 3})
        EXPECT_EQ(held(songs[size_t(i)]), 0);
    // Songs 4 and 5 are in folder B and have no album, so none of the calls so far may touch them.
    EXPECT_EQ(held(songs[4]), 3);
    EXPECT_EQ(held(songs[5]), 3);
    manager->RemoveArtistFromHabits(artist->ArtistId);
    EXPECT_EQ(habits->TopHitsArtists()->Count(), 0);
    // Ids that are not in the library remove nothing.
    for (qint32 none : {0, -1, 999}) {
        manager->RemoveFileFromHabits(none);
        manager->RemoveSongFromHabits(none);
        manager->RemoveAlbumFromHabits(none);
        manager->RemoveArtistFromHabits(none);
        manager->RemoveDirectoryFromHabits(none);
    }
    // Two songs are left, each in three lists: 2 * 3 = 6 entries. The top hit of the artist is
    // gone and adds nothing.
    EXPECT_EQ(habits->GetSongCount(), 6);
    EXPECT_EQ(held(songs[4]), 3);

    // Kept across a save, with titles of the current language.
    ASSERT_TRUE(manager->SaveAllGroups(false));
    ASSERT_TRUE(manager->SaveMyHabits());
    auto back = newManager();
    TMdrAllMyHabitsLinks *habitsBack = back->GetMyHabits();
    EXPECT_EQ(habitsBack->GetSongCount(), 6);
    EXPECT_NE(habitsBack->TopHitsSongs()->FindByFileId(songs[5]->FileId()), nullptr);
    // Compared through MdrLibraryText and not with a fixed string, so the check holds in whatever
    // language the text comes back.
    EXPECT_EQ(habitsBack->GetList(0)->GetCatalogTitle(), MdrLibraryText("My Favorite"));
}

// Follows the total through adds and deletes, then forces a full count, and looks at the reports
// made on the way.
TEST_F(LibraryTest, TotalSizeCountsTheFilesOnDisk)
{
    const QString a = folder() + "a.mp3";
    const QString b = folder() + "b.mp3";
    ASSERT_TRUE(writeFile(a, QByteArray(100, 'a')));
    ASSERT_TRUE(writeFile(b, QByteArray(250, 'b')));
    TMdrAllFileLinks *files = manager->GetFiles();
    int changes = 0;
    files->OnTotalSizeChanged = [&](TMdrAllFileLinks *) { ++changes; };
    addFile(a);
    EXPECT_EQ(files->GetTotalSize(), 100);
    // A file that is not on disk adds no bytes and must not be reported as a change either.
    addFile(folder() + "missing.mp3");
    addFile(b);
    EXPECT_EQ(files->GetTotalSize(), 350);
    // One change for each of the two existing files: 100, then 100 + 250 = 350.
    EXPECT_EQ(changes, 2);
    // Taking out the missing file leaves the total as it was, so the number of changes stays 2.
    files->Delete(files->IndexOfFileName(folder() + "missing.mp3"));
    EXPECT_EQ(changes, 2);
    files->Delete(files->IndexOfFileName(a));
    EXPECT_EQ(files->GetTotalSize(), 250);
    EXPECT_EQ(changes, 3);

    // A total that is not positive is counted over the existing files.
    addFile(a);
    files->SetTotalSize(0);
    std::vector<std::pair<int, int>> progress;
    // Set before the total is asked for, because that is when the counting takes place.
    files->OnTotalSizeProgress = [&](int index, int count) { progress.emplace_back(index, count); };
    addFile(folder() + "gone.mp3");
    EXPECT_EQ(files->GetTotalSize(), 350);
    // The group has three entries by now, but gone.mp3 is not on disk. The two existing files give
    // two reports and 250 + 100 = 350 bytes.
    EXPECT_EQ(progress.size(), 2u);
    ASSERT_TRUE(manager->SaveAllGroups(false));
    auto back = newManager();
    EXPECT_EQ(back->GetFiles()->GetTotalSize(), 350);
}

TEST_F(LibraryTest, CoversSavedCheckedAndDeleted)
{
    TMdrAlbumItem *album = addAlbum("Album");
    album->SetCoverFileName("elsewhere.bmp");
    // No such file is in the covers folder, so the check fails although a name is set.
    EXPECT_FALSE(album->CheckCoverFile());
    QImage picture(4, 3, QImage::Format_ARGB32);
    // Partly transparent, so the pixel comparison after decoding also shows that the alpha value
    // survives the file.
    picture.fill(qRgba(10, 20, 30, 128));
    ASSERT_TRUE(manager->SaveAlbumCover(album, picture));
    // The file name is built from the album id, padded with zeros to eight digits: id 1 gives
    // AlbumCover00000001.bmp.
    const QString path = manager->GetAlbumCoverFileName(album->AlbumId);
    EXPECT_EQ(path, folder() + QString("AlbumCovers/AlbumCover%1.bmp")
                                   .arg(album->AlbumId, 8, 10, QLatin1Char('0')));
    // The cover now lies under the name that follows from the id, so the name set earlier has to
    // go; otherwise the check would still look for elsewhere.bmp.
    EXPECT_TRUE(album->CoverFileName().isEmpty());
    QImage back;
    ASSERT_TRUE(platform::decodeBmp(readFile(path), &back));
    EXPECT_EQ(back.pixel(1, 1), picture.pixel(1, 1));
    EXPECT_TRUE(album->CheckCoverFile());
    EXPECT_TRUE(album->Cover.Checked);
    EXPECT_FALSE(manager->SaveAlbumCover(nullptr, picture));

    // No picture loaded: the check asks again next time.
    EXPECT_TRUE(album->GetCoverImage().isNull());
    album->Cover.Image = picture;
    EXPECT_FALSE(album->GetCoverImage().isNull());
    EXPECT_TRUE(album->Cover.Loaded);
    // Drops the picture together with the result of the check, so the next check looks at the disk
    // again.
    album->SetCoverLoaded(false);
    EXPECT_TRUE(album->Cover.Image.isNull());
    EXPECT_FALSE(album->Cover.Checked);

    EXPECT_TRUE(manager->DeleteAlbumCover(album->AlbumId));
    EXPECT_FALSE(QFile::exists(path));
    // The first call removed the file, so there is nothing left to delete and the answer is false.
    EXPECT_FALSE(manager->DeleteAlbumCover(album->AlbumId));
    EXPECT_FALSE(album->CheckCoverFile());

    // A bare name is looked for in the covers folder and never outside it.
    ASSERT_TRUE(writeFile(folder() + "AlbumCovers/mine.bmp", "x"));
    ASSERT_TRUE(writeFile(folder() + "outside.bmp", "x"));
    TMdrCombineAlbumItem *combined = manager->NewCombineAlbum();
    // The second name leads to a file that exists, so the false comes from the rule about the
    // folder and not from a missing file. A full path, in contrast, is taken as it stands.
    for (const auto &[name, found] : std::vector<std::pair<QString, bool>>{
             {"mine.bmp", true}, {"../outside.bmp", false}, {folder() + "outside.bmp", true}}) {
        combined->SetCoverFileName(name);
        EXPECT_EQ(combined->CheckCoverFile(), found) << name.toStdString();
        // Asked twice because the first call may leave its result behind; the repeated answer must
        // be the same, for a cover that was not found too.
        EXPECT_EQ(combined->CheckCoverFile(), found) << name.toStdString();
    }
}

TEST_F(LibraryTest, PlaylistsAndExtendedGroups)
{
    TMdrAllPlaylistsLinks *playlists = manager->GetPlaylists();
    int changes = 0;
    playlists->OnPlaylistChanged = [&](TMdrAllPlaylistsLinks *) { ++changes; };
    TMdrPlaylistItems *a = manager->NewPlaylist();
    a->SetCatalogTitle("Road");
    EXPECT_EQ(playlists->AddPlaylist(a), 0);
    TMdrPlaylistItems *b = manager->NewPlaylist();
    b->SetCatalogTitle("ROAD");
    // The title differs from the first one in case alone, so this playlist takes the place of the
    // other at index 0. The count stays 1, yet a second change is reported.
    EXPECT_EQ(playlists->AddPlaylist(b), 0);
    EXPECT_EQ(playlists->GetPlaylistsCount(), 1);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(playlists->IndexOfPlaylistTitle("road"), 0);
    EXPECT_EQ(playlists->IndexOfPlaylistTitle("walk"), -1);
    TMdrPlaylistItems *untitled = manager->NewPlaylist();
    playlists->AddPlaylist(untitled);
    // An untitled playlist is in the list now, and still an empty title finds nothing.
    EXPECT_EQ(playlists->IndexOfPlaylistTitle(""), -1);

    TMdrSongItem *song = addSong("S");
    // The extended groups take no song here: adding and removing both answer false, and a null
    // song is answered the same way without a crash.
    EXPECT_FALSE(manager->AddSongToExtendGroup(song));
    EXPECT_FALSE(manager->RemoveSongFromExtendGroup(emgMyVideos, song));
    EXPECT_FALSE(manager->RemoveSongFromExtendGroup(emgMyVideos, nullptr));

    TMdrMediaStandardItem standard;
    // The entry is created with its list as the parent and given its song before it is added, so
    // the list can be searched by song at once.
    auto *entry = new TMdrMediaStandardItem(&standard);
    entry->SetSongItem(song);
    standard.Add(entry);
    EXPECT_EQ(standard.IndexOfSong(song), 0);
    EXPECT_TRUE(standard.RemoveSong(song));
    // The first call has taken the entry out, so a second one finds no such song and says so.
    EXPECT_FALSE(standard.RemoveSong(song));
}
