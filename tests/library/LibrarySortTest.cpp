// Sorted lists of the library: what a sorted Add keeps, refuses and where
// it puts an item, and lists found out of order after loading.
#include "LibraryTestSupport.h"
#include "platform/Paths.h"

#include <QStringList>

namespace {

// Gives the titles in list order, so one comparison with a QStringList checks both which songs are
// in the list and where they stand.
QStringList songTitles(const TMdrAllSongLinks &songs)
{
    QStringList titles;
    for (int i = 0; i < songs.GetSongCount(); ++i)
        titles << songs.GetSong(i)->Title();
    return titles;
}

} // namespace

// Runs a table of adds, with a new list for each case. AddSong answers with an index whether or
// not the song joins, so the index and the membership are checked separately.
TEST_F(LibraryTest, SortedAddsOfSongs)
{
    struct Add {
        const char *title;
        qint32 artistId;
        qint32 albumId;
        int expectedIndex; // -1: anything, the song joins
        bool joins;
    };
    struct Case {
        const char *name;
        std::vector<Add> adds;
        QStringList order;
    };
    // In the first case "Song" goes to 0, "song" with the same ids gets 0 as the place of its
    // equal and stays out, and "Other" goes to 0 in front of it. With artist 0 the album does not
    // count, so albums 2 and 3 still clash. In the code page 啊 comes before 一, the reverse of
    // their Unicode order. Folding second bytes like letters would make 丄 and 乤 equal and refuse
    // the second.
    const Case cases[] = {
        {"equal title, artist and album refused",
         {{"Song", 1, 2, 0, true}, {"song", 1, 2, 0, false}, {"Other", 1, 2, 0, true}},
         {"Other", "Song"}},
        {"another album is another song",
         {{"Song", 1, 2, 0, true}, {"Song", 1, 3, 1, true}, {"Song", 1, 1, 0, true}},
         {"Song", "Song", "Song"}},
        {"without artist the title alone counts",
         {{"Song", 0, 2, 0, true}, {"SONG", 0, 3, 0, false}, {"Song", 4, 3, 1, true}},
         {"Song", "Song"}},
        {"code page order, ASCII case ignored",
         {{"一", 0, 0, 0, true}, {"啊", 0, 0, 0, true}, {"B", 0, 0, 0, true}, {"a", 0, 0, 0, true}},
         {"a", "B", "啊", "一"}},
        {"characters that differ in a second byte only are two",
         {{"丄", 0, 0, 0, true}, {"乤", 0, 0, 1, true}},
         {"丄", "乤"}},
        {"ends and middle",
         {{"m", 0, 0, 0, true}, {"z", 0, 0, 1, true}, {"a", 0, 0, 0, true}, {"n", 0, 0, 2, true},
          {"zz", 0, 0, 4, true}},
         {"a", "m", "n", "z", "zz"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop, so indexes and counts start from an empty list in each case.
        TMdrAllSongLinks songs;
        songs.SetManager(manager.get());
        for (const Add &add : c.adds) {
            TMdrSongItem *song = songs.NewSong(0);
            // Title, artist and album have to be set before AddSong, because the place in the list
            // and the check for an equal song are worked out from them.
            song->SetTitle(QString::fromUtf8(add.title));
            song->SetArtistId(add.artistId);
            song->SetAlbumId(add.albumId);
            const int index = songs.AddSong(song);
            EXPECT_EQ(index, add.expectedIndex) << add.title;
            // A refused song gets the index of the entry it equals, so the index cannot show
            // whether it joined. IndexOf is asked about the object itself and can.
            EXPECT_EQ(songs.IndexOf(song) >= 0, add.joins) << add.title;
        }
        EXPECT_EQ(songTitles(songs), c.order);
    }
}

// Compares one loose probe with listed artists under several compare modes, then checks that the
// name lookups of the list agree with its order.
TEST_F(LibraryTest, ArtistsCompareByTypeAndNameAsTheirListAsks)
{
    TMdrArtistItem *local = addArtist("Beyond", aitLocalFile);
    TMdrArtistItem *online = addArtist("Beyond", aitInternet);
    TMdrArtistItem *other = addArtist("Adele", aitLocalFile);
    TMdrAllArtistLinks *artists = manager->GetArtists();
    // Mode 1: type, then name.
    ASSERT_EQ(artists->GetArtistCount(), 3);
    // aitInternet sorts before aitLocalFile, so the online "Beyond" precedes the local "Adele"
    // although its name comes later. Within the local type the names decide.
    EXPECT_EQ(artists->GetArtist(0), online);
    EXPECT_EQ(artists->GetArtist(1), other);
    EXPECT_EQ(artists->GetArtist(2), local);

    // The probe is put in no list, so the mode set on the artists' list has to reach Compare
    // through the item it is compared with.
    TMdrArtistItem probe;
    probe.SetArtistName("beyond");
    struct Case {
        quint8 mode;
        TMdrArtistItemType type;
        qint32 id;
        const TMdrArtistItem *against;
        int sign;
    };
    // Mode 0 orders by type, then id: aitNone is below aitLocalFile even with the higher id 100.
    // Mode 2 takes the id first and the type only on a tie. Mode 3 takes the name first, then the
    // type, so "beyond" is above "Adele" whatever the type. Mode 9 has no order and must say so.
    const Case cases[] = {
        {0, aitLocalFile, 100, local, 1},  // same type, higher id
        {0, aitNone, 100, local, -1},      // type first
        {1, aitLocalFile, 0, local, 0},
        {1, aitLocalFile, 0, online, 1},
        {2, aitInternet, local->ArtistId, local, -1}, // same id, then type
        {3, aitNone, 0, local, 0},         // aitNone matches any type
        {3, aitNone, 0, online, 0},
        {3, aitLocalFile, 0, online, 1},
        {3, aitLocalFile, 0, other, 1},    // names first
        {9, aitLocalFile, 0, local, TUltraLinkObject::NotComparable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " type " << c.type);
        artists->CompareMode = c.mode;
        probe.ArtistType = c.type;
        probe.ArtistId = c.id;
        const int result = probe.Compare(c.against);
        // NotComparable is a value with its own meaning and is checked exactly. The other results
        // count by their sign alone, so a comparison may return a difference of any size.
        if (c.sign == TUltraLinkObject::NotComparable)
            EXPECT_EQ(result, TUltraLinkObject::NotComparable);
        else
            EXPECT_EQ((result > 0) - (result < 0), c.sign);
    }
    // Back to the mode the list was sorted by, before its lookups are used again.
    artists->CompareMode = 1;

    EXPECT_EQ(artists->IndexOfArtist("BEYOND", aitInternet), 0);
    EXPECT_EQ(artists->IndexOfArtist("beyond", aitLocalFile), 2);
    // With aitNone both artists named "Beyond" match, at 0 and at 2, and either is a right answer.
    // "Adele" exists once, so below it has the exact index 1.
    EXPECT_GE(artists->IndexOfArtist("beyond", aitNone), 0);
    EXPECT_EQ(artists->IndexOfArtist("Adele", aitNone), 1);
    EXPECT_EQ(artists->IndexOfArtist("Adele", aitInternet), -1);
    EXPECT_EQ(artists->IndexOfArtist("Queen", aitNone), -1);
}

// The library holds two songs with the same title on different albums, but album, combined album,
// genre, playlist and favorites each take one song per title, in any letter case.
TEST_F(LibraryTest, ListsKeepOneSongPerTitle)
{
    TMdrArtistItem *artist = addArtist("A");
    TMdrAlbumItem *album = addAlbum("Album", artist);
    TMdrSongItem *first = addSong("Same", album, addFile("/a.mp3"));
    TMdrSongItem *second = addSong("same", addAlbum("Other", artist), addFile("/b.mp3"));
    // If both adds had given the same song, the refusals below would show nothing about titles.
    ASSERT_NE(first, second);

    TMdrCombineAlbumItem *combined = manager->NewCombineAlbum();
    manager->GetCombineAlbums()->AddCombineAlbum(combined);
    TMdrGenreItems *genre = manager->GetGenres()->NewGenre();
    genre->SetCatalogTitle("Pop");
    manager->GetGenres()->AddGenre(genre);
    TMdrPlaylistItems *playlist = manager->NewPlaylist();
    manager->GetPlaylists()->AddPlaylist(playlist);
    TMdrMyFavoriteSongsItem *favorites = manager->GetMyHabits()->MyFavoriteSongs();

    for (TUltraLinkObject *list : std::initializer_list<TUltraLinkObject *>{album, combined, genre}) {
        // The album already refers to the first song through addSong; the other two lists need
        // that reference before the second song can clash with it.
        if (list != album)
            addReference(list, *manager, first);
        TMdrRefSongItem *ref = manager->NewRefSong(list);
        // The reference gets its song before Add, since the title that decides about refusal is
        // that of the song.
        ref->SetSongId(second->SongId);
        // The 0 is the index of the reference to the first song. Count and IndexOf then show that
        // the new one stayed outside.
        EXPECT_EQ(list->Add(ref), 0);
        EXPECT_EQ(list->Count(), 1);
        EXPECT_EQ(list->IndexOf(ref), -1);
    }
    // The null entry is passed over and the second song refused, which leaves one item. An empty
    // list of songs gives -1 instead of 0.
    EXPECT_EQ(playlist->AddSongs({first, nullptr, second}), 0);
    EXPECT_EQ(playlist->GetItemCount(), 1);
    EXPECT_EQ(playlist->AddSongs({}), -1);

    TMdrMyFavoriteSongItem *favorite = favorites->NewFavoriteItem();
    favorite->SongItem()->SetSongId(first->SongId);
    EXPECT_EQ(favorites->AddFavorite(favorite), 0);
    // This favorite has another song id than the first, so it is the shared title that gets it
    // refused.
    TMdrMyFavoriteSongItem *sameTitle = favorites->NewFavoriteItem();
    sameTitle->SongItem()->SetSongId(second->SongId);
    EXPECT_EQ(favorites->AddFavorite(sameTitle), 0);
    EXPECT_EQ(favorites->Count(), 1);
}

TEST_F(LibraryTest, NotComparableItemsGoToTheFront)
{
    TMdrAllSongLinks songs;
    songs.SetManager(manager.get());
    // Songs have no order under this mode, so the list cannot search for a place and puts each new
    // song at 0: b, then a b, then c a b.
    songs.CompareMode = 7;
    for (const char *title : {"b", "a", "c"}) {
        TMdrSongItem *song = songs.NewSong(0);
        song->SetTitle(title);
        EXPECT_EQ(songs.AddSong(song), 0);
    }
    EXPECT_EQ(songTitles(songs), (QStringList{"c", "a", "b"}));

    // A standard item compares with nothing: its entries keep their order.
    TMdrMediaStandardItem standard;
    // Here Add appends: the index it returns is the number of entries already there, not 0 as with
    // the songs above.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(standard.Add(new TMdrMediaStandardItem(&standard)), i);
}

TEST_F(LibraryTest, ListsFoundOutOfOrderAreSortedAgainAndSearched)
{
    // A library in key order, then every list written reversed, as another
    // program or an old order of keys would leave it.
    TMdrArtistItem *artist = addArtist("Z");
    TMdrAlbumItem *album = addAlbum("Album", artist);
    addAlbum("Another", artist);
    TMdrDirectoryItem *folder = addFolder("/music");
    // Two Chinese titles, and Latin ones in mixed case: the expected order needs both the code
    // page order and the folding of ASCII letters.
    const QStringList titles{"一", "啊", "Delta", "charlie", "Bravo", "alpha"};
    for (const QString &title : titles)
        addSong(title, album, addFile("/music/" + title + ".mp3", folder));
    // Swaps from both ends towards the middle, so six songs take three swaps and the middle item
    // of an odd list stays. Both pointers are read before the first PutItem, which would otherwise
    // overwrite one of them. PutItem sets a slot without sorting, which is what lets the list get
    // out of order.
    const auto reverse = [](TUltraLinkObject *list) {
        for (int i = 0; i < list->Count() / 2; ++i) {
            TUltraLinkObject *a = list->Items(i);
            TUltraLinkObject *b = list->Items(list->Count() - 1 - i);
            list->PutItem(i, b);
            list->PutItem(list->Count() - 1 - i, a);
        }
    };
    for (TUltraLinkObject *list : std::initializer_list<TUltraLinkObject *>{
             manager->GetSongs(), manager->GetFiles(), album, artist, manager->GetAlbums()})
        reverse(list);
    // Saved while still reversed. The second manager shares nothing with the first but what is
    // written here, so any order it shows was made on loading.
    ASSERT_TRUE(manager->SaveAllGroups(false));

    auto back = newManager();
    back->LoadAllGroups();
    EXPECT_EQ(songTitles(*back->GetSongs()),
              (QStringList{"alpha", "Bravo", "charlie", "Delta", "啊", "一"}));
    for (const QString &title : titles) {
        // Songs are ordered by title, artist and album, so the probe needs all three. The ids of
        // the first manager serve because they come back unchanged.
        TMdrSongItem probe;
        probe.SetTitle(title);
        probe.SetArtistId(artist->ArtistId);
        probe.SetAlbumId(album->AlbumId);
        // A sorted search in a list still out of order could miss titles that are there, so
        // finding each of them tests the new order as well as the search.
        const int found = back->GetSongs()->FindSorted(&probe);
        ASSERT_GE(found, 0) << title.toStdString();
        EXPECT_EQ(back->GetSongs()->GetSong(found)->Title(), title);
        EXPECT_GE(back->GetFiles()->IndexOfFileName("/music/" + title + ".mp3"), 0);
    }
    // The lists inside an album and an artist were reversed too, and are checked apart from the
    // library's own lists.
    const TMdrAlbumItem *albumBack = back->GetAlbums()->FindAlbumById(album->AlbumId);
    ASSERT_NE(albumBack, nullptr);
    EXPECT_EQ(albumBack->GetSong(0)->Title(), QStringLiteral("alpha"));
    // "Album" comes before "Another" for the same artist, hence 1, and the lower case name still
    // matches.
    EXPECT_EQ(back->GetAlbums()->IndexOfAlbum(artist->ArtistId, "another"), 1);
    EXPECT_EQ(back->GetArtists()->FindArtistById(artist->ArtistId)->GetAlbum(0)->AlbumName(),
              QStringLiteral("Album"));
}

// The sort keys of loaded songs and files, some taken from the bytes read,
// are the keys their texts make.
TEST_F(LibraryTest, LoadedItemsSortByTheKeysOfTheirTexts)
{
    // The titles cover plain ASCII, Chinese mixed with Latin, an ö that the Chinese code page
    // lacks, text that already looks like an escape, a leading ideographic space and 300
    // double-byte characters. Each has to come back as written.
    const QStringList titles = {"Plain", QString::fromUtf8("晴天 Love"), QString::fromUtf8("Mot\xC3\xB6rhead"),
                                "a&#38;#b", QString::fromUtf8("\xE3\x80\x80x"), QString(300, QChar(0x4F60))};
    // The paths mix slashes and backslashes, Chinese, a letter outside the code page, and a long
    // name.
    const QStringList paths = {"/m/plain.mp3", QString::fromUtf8("/音乐/晴天.mp3"), "C:\\mp3\\Back.mp3",
                               QString::fromUtf8("/m/Mot\xC3\xB6rhead.mp3"), "/m/" + QString(200, QChar(0x4F60))};
    for (const QString &title : titles)
        addSong(title);
    for (const QString &path : paths)
        addFile(path);
    ASSERT_TRUE(manager->SaveAllGroups(false));

    auto loaded = newManager();
    loaded->LoadAllGroups();
    TMdrAllSongLinks *songs = loaded->GetSongs();
    // Asserted before the loop, which would pass without a check on an empty list.
    ASSERT_EQ(songs->GetSongCount(), titles.size());
    for (int i = 0; i < songs->GetSongCount(); ++i) {
        const TMdrSongItem *song = songs->GetSong(i);
        EXPECT_TRUE(titles.contains(song->Title())) << song->Title().toStdString();
        // The key the song got on loading is compared with one made afresh from its title. If they
        // differed, a song would be sorted under one key and searched under another.
        EXPECT_EQ(song->TitleKey(), MdrStoredText(song->Title())) << song->Title().toStdString();
    }
    TMdrAllFileLinks *files = loaded->GetFiles();
    ASSERT_EQ(files->GetFileCount(), paths.size());
    for (int i = 0; i < files->GetFileCount(); ++i) {
        const TMdrFileItem *file = files->GetFile(i);
        EXPECT_TRUE(paths.contains(file->FileName())) << file->FileName().toStdString();
        // The key of a file comes from the path after fromStoredPath, not from the stored name as
        // it is, so the expected key has to take the same step.
        EXPECT_EQ(file->PathKey(), MdrStoredText(platform::fromStoredPath(file->FileName())))
            << file->FileName().toStdString();
    }
    // The file was added third and has id 3. It is stored with backslashes, and the same path with
    // forward slashes must lead to it.
    EXPECT_EQ(files->IndexOfFileName("C:/mp3/Back.mp3"), files->IndexOf(files->FindFileById(3)));
}

// Titles fold letter case but paths do not: folders and files whose paths differ in case alone are
// separate entries, in the lists and in the lookups.
TEST_F(LibraryTest, PathsThatDifferOnlyInCaseAreTwoEntries)
{
    TMdrDirectoryItem *upper = addFolder("/Music/Pop");
    TMdrDirectoryItem *lower = addFolder("/music/pop");
    ASSERT_NE(upper->DirId, lower->DirId);
    TMdrAllDirectoryLinks *folders = manager->GetDirectories();
    EXPECT_EQ(folders->GetDirectoryCount(), 2);
    EXPECT_EQ(folders->FindDirectoryByPath("/Music/Pop"), upper);
    // A slash at the end and, below, backslashes make no difference to the lookup; the case of a
    // letter does.
    EXPECT_EQ(folders->FindDirectoryByPath("/music/pop/"), lower);
    EXPECT_EQ(folders->FindDirectoryByPath("/MUSIC/POP"), nullptr);
    EXPECT_EQ(folders->FindDirectoryByPath("\\music\\pop"), lower);
    // The case of the title is ignored while the path must match exactly: "POP" with /music/pop is
    // found, "Pop" with /MUSIC/pop is not.
    EXPECT_EQ(folders->IndexOfDirectory("POP", "/music/pop"), folders->IndexOf(lower));
    EXPECT_EQ(folders->IndexOfDirectory("Pop", "/Music/Pop"), folders->IndexOf(upper));
    EXPECT_EQ(folders->IndexOfDirectory("Pop", "/MUSIC/pop"), -1);

    TMdrFileItem *a = addFile("/m/Song.mp3", upper);
    TMdrFileItem *b = addFile("/m/song.mp3", upper);
    // This name begins with the whole name of the file before it, so a lookup that stopped at a
    // common beginning could take one for the other.
    TMdrFileItem *c = addFile("/m/song.mp3 (2).mp3", upper);
    TMdrSongItem *songA = addSong("x", nullptr, a);
    TMdrSongItem *songB = addSong("y", nullptr, b);
    TMdrAllFileLinks *files = manager->GetFiles();
    EXPECT_EQ(files->GetFileCount(), 3);
    EXPECT_EQ(files->GetFile(files->IndexOfFileName("/m/Song.mp3")), a);
    EXPECT_EQ(files->GetFile(files->IndexOfFileName("/m/song.mp3")), b);
    EXPECT_EQ(files->GetFile(files->IndexOfFileName("\\m\\song.mp3 (2).mp3")), c);
    EXPECT_EQ(files->IndexOfFileName("/m/SONG.mp3"), -1);
    // An empty name finds nothing: -1 here, and a null song from the manager below.
    EXPECT_EQ(files->IndexOfFileName(""), -1);
    EXPECT_EQ(manager->FindSongByFileName("/m/Song.mp3"), songA);
    EXPECT_EQ(manager->FindSongByFileName("/m/song.mp3"), songB);
    EXPECT_EQ(manager->FindSongByFileName(""), nullptr);
    // The folder looks up its references by the name without the path. Case counts here too, so
    // the answer is the reference to b and not to a.
    EXPECT_EQ(upper->IndexOfFileName("song.mp3"), upper->IndexOf(upper->FindFileRef(b->FileId)));

    // The same file added again is refused.
    TMdrFileItem *again = files->NewFile();
    again->SetFileName("/m/Song.mp3");
    again->DirId = upper->DirId;
    // Refused as a song would be: the result is the index of the entry already there, and the
    // count stays at 3.
    EXPECT_EQ(files->AddFile(again), files->IndexOf(a));
    EXPECT_EQ(files->GetFileCount(), 3);

    // A path longer than 1024 bytes comes back whole and is still found.
    const QString deep = "/m/" + QString("深层目录/").repeated(120) + "Song.mp3";
    // Makes sure the path is long enough for the test. Each repeat is 13 bytes in UTF-8, so with
    // 11 more the path has 1571 bytes, though it is only 611 characters.
    ASSERT_GT(deep.toUtf8().size(), 1024);
    addFile(deep, upper);
    ASSERT_TRUE(manager->SaveAllGroups(false));
    auto back = newManager();
    back->LoadAllGroups();
    const int at = back->GetFiles()->IndexOfFileName(deep);
    ASSERT_GE(at, 0);
    EXPECT_EQ(back->GetFiles()->GetFile(at)->FileName(), deep);
}

// The order C, B is set by hand, so a sort shows itself by moving an item. This tells a rename
// that sorted from one that left the list alone.
TEST_F(LibraryTest, RenamingSortsTheGroupOnlyWhenTheTitleChanges)
{
    TMdrAlbumItem *b = addAlbum("B");
    TMdrAlbumItem *c = addAlbum("C");
    TMdrAllAlbumLinks *albums = manager->GetAlbums();
    // Out of order on purpose: an unchanged name must not sort.
    albums->PutItem(0, c);
    albums->PutItem(1, b);
    // The name is the same, so C stays in front. A sort here would have moved B to 0.
    b->Rename("B");
    EXPECT_EQ(albums->GetAlbum(0), c);
    b->Rename("D");
    EXPECT_EQ(albums->GetAlbum(0), c);
    EXPECT_EQ(albums->GetAlbum(1), b);
    // The titles are now D and E, so b moves to the front. This is the rename whose sort is
    // visible, as C before D was already in order.
    c->Rename("E");
    EXPECT_EQ(albums->GetAlbum(0), b);
    EXPECT_EQ(c->GetCatalogTitle(), QStringLiteral("E"));

    // Artists and folders are sorted after a rename as well: X becomes Z and passes Y, and the
    // folder b becomes d and passes c.
    TMdrArtistItem *x = addArtist("X");
    addArtist("Y");
    x->Rename("Z");
    EXPECT_EQ(manager->GetArtists()->GetArtist(1), x);
    TMdrDirectoryItem *folder = addFolder("/b");
    addFolder("/c");
    folder->Rename("d");
    EXPECT_EQ(manager->GetDirectories()->GetDirectory(1), folder);
    EXPECT_EQ(folder->DirTitle(), QStringLiteral("d"));
}

TEST_F(LibraryTest, CombinedAlbumsAndGenresFoundByNameInAnyCase)
{
    TMdrAllCombineAlbumLinks *combined = manager->GetCombineAlbums();
    TMdrAllGenresLinks *genres = manager->GetGenres();
    QStringList names;
    // 37 and 61 have no common factor, so the 60 numbers all differ: 0, 37, 13 and so on. The
    // names therefore stay different when case is ignored, and none is refused as a duplicate.
    for (int i = 0; i < 60; ++i)
        names << QString("%1 Name %2").arg(QChar(u"zAbY晴天"[i % 6])).arg((i * 37) % 61);
    for (const QString &name : names) {
        TMdrCombineAlbumItem *album = manager->NewCombineAlbum();
        album->SetAlbumName(name);
        combined->AddCombineAlbum(album);
        TMdrGenreItems *genre = genres->NewGenre();
        genre->SetCatalogTitle(name);
        genres->AddGenre(genre);
    }
    for (const QString &name : names) {
        // The search ignores case, but the item found must still carry its name as it was written.
        const int at = combined->IndexOfAlbumName(name.toUpper());
        ASSERT_GE(at, 0) << name.toStdString();
        EXPECT_EQ(combined->GetCombineAlbum(at)->AlbumName(), name);
        ASSERT_NE(genres->FindGenreByName(name.toLower()), nullptr);
        EXPECT_EQ(genres->FindGenreByName(name.toLower())->CatalogTitle(), name);
    }
    EXPECT_EQ(combined->IndexOfAlbumName("missing"), -1);
    EXPECT_EQ(combined->IndexOfAlbumName(""), -1);
    // "Name" is part of each genre's name but the whole of none, so a lookup that matched parts
    // would fail here.
    EXPECT_EQ(genres->FindGenreByName("Name"), nullptr);
}

// Artists and albums found by name through what their groups remember:
// in any case, under a new name after a rename and never under the old
// one, nothing once deleted, and the same as a binary search would find.
TEST_F(LibraryTest, ArtistsAndAlbumsFoundByNameAfterRenamesAndDeletes)
{
    TMdrAllArtistLinks *artists = manager->GetArtists();
    TMdrAllAlbumLinks *albums = manager->GetAlbums();
    TMdrAllCombineAlbumLinks *combined = manager->GetCombineAlbums();
    TMdrArtistItem *beyond = addArtist("Beyond");
    TMdrArtistItem *online = addArtist("Beyond", aitInternet);
    TMdrArtistItem *adele = addArtist("阿黛尔 Adele");
    // Two albums share a title and differ in their artist, so the artist id has to be part of what
    // the album group remembers.
    TMdrAlbumItem *first = addAlbum("Live 1991", beyond);
    TMdrAlbumItem *other = addAlbum("Live 1991", adele);
    TMdrCombineAlbumItem *together = manager->NewCombineAlbum();
    together->SetAlbumName("Live 1991");
    combined->AddCombineAlbum(together);

    for (int pass = 0; pass < 2; ++pass) {
        // The first pass may search, the second finds what the first found.
        EXPECT_EQ(artists->FindArtist("BEYOND", aitLocalFile), beyond);
        EXPECT_EQ(artists->FindArtist("beyond", aitInternet), online);
        EXPECT_EQ(artists->FindArtist("阿黛尔 adele", aitLocalFile), adele);
        // The name has to match as a whole; the Latin part of a mixed name is not enough.
        EXPECT_EQ(artists->FindArtist("Adele", aitLocalFile), nullptr);
        EXPECT_EQ(albums->FindAlbumByKey(beyond->ArtistId, MdrStoredText(u"LIVE 1991")), first);
        EXPECT_EQ(albums->FindAlbumByKey(adele->ArtistId, MdrStoredText(u"live 1991")), other);
        // This artist has the same name as the owner of the album but another id, and the id
        // decides.
        EXPECT_EQ(albums->FindAlbumByKey(online->ArtistId, MdrStoredText(u"Live 1991")), nullptr);
        EXPECT_EQ(combined->FindAlbumByKey(MdrStoredText(u"live 1991")), together);
    }

    // The lookups above have already found these items under their old names, so an answer kept
    // from before the rename would show up below.
    beyond->Rename("Wong");
    first->Rename("Live 1992");
    together->Rename("Live 1992");
    EXPECT_EQ(artists->FindArtist("Beyond", aitLocalFile), nullptr);
    EXPECT_EQ(artists->FindArtist("wong", aitLocalFile), beyond);
    EXPECT_EQ(albums->FindAlbumByKey(beyond->ArtistId, MdrStoredText(u"Live 1991")), nullptr);
    EXPECT_EQ(albums->FindAlbumByKey(beyond->ArtistId, MdrStoredText(u"Live 1992")), first);
    EXPECT_EQ(combined->FindAlbumByKey(MdrStoredText(u"Live 1991")), nullptr);
    EXPECT_EQ(combined->FindAlbumByKey(MdrStoredText(u"Live 1992")), together);

    // The id is copied first because the artist must not be read after Delete, and the album
    // lookup below still needs it.
    const qint32 adeleId = adele->ArtistId;
    artists->Delete(artists->IndexOf(adele));
    albums->Delete(albums->IndexOf(other));
    combined->Delete(combined->IndexOf(together));
    EXPECT_EQ(artists->FindArtist("阿黛尔 Adele", aitLocalFile), nullptr);
    EXPECT_EQ(albums->FindAlbumByKey(adeleId, MdrStoredText(u"Live 1991")), nullptr);
    EXPECT_EQ(combined->FindAlbumByKey(MdrStoredText(u"Live 1992")), nullptr);
    // Made again under the same name: the new item, not the one gone.
    TMdrArtistItem *again = addArtist("阿黛尔 Adele");
    EXPECT_EQ(artists->FindArtist("阿黛尔 ADELE", aitLocalFile), again);
    // "Wong" was found by name above, so Clear has to drop the remembered names together with the
    // items.
    artists->Clear();
    EXPECT_EQ(artists->FindArtist("Wong", aitLocalFile), nullptr);
}

namespace {

// The order of two keys as one byte at a time gives it: ASCII letters
// folded (exact when fold is off), the second byte of a double-byte
// character as it is, a key that ends first before the other.
int byteByByteOrder(const QByteArray &a, const QByteArray &b, bool fold)
{
    // Folds ASCII letters to upper case and leaves other bytes as they are. The parameter is
    // unsigned so that bytes from 0x80 up sort after ASCII.
    const auto up = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : int(c); };
    // Tells whether the current byte is the second of a double-byte character. One flag serves
    // both keys: the loop goes on only while the bytes match, and bytes that match by folding
    // alone are ASCII letters, which open no character.
    bool trail = false;
    for (qsizetype i = 0;; ++i) {
        // The loop has no condition of its own. It ends here or at the first difference, and this
        // check has to come before the bytes are read.
        if (i == a.size() || i == b.size())
            return a.size() == b.size() ? 0 : (i == a.size() ? -1 : 1);
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        const int fx = fold && !trail ? up(x) : x;
        const int fy = fold && !trail ? up(y) : y;
        if (fx != fy)
            return fx < fy ? -1 : 1;
        // In 81 61 the first byte sets the flag, so 61 is compared unfolded and clears it again.
        // In 81 81 the second byte is a trail and does not open another character, which is why
        // the old flag is part of the test.
        trail = !trail && x >= 0x81 && x <= 0xFE;
    }
}

int sign(int value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

} // namespace

// Keys of long shared beginnings, double-byte characters whose second byte
// is an ASCII letter, and keys cut into pieces anywhere: every pair orders
// (and begins with the other) as the byte-by-byte rule says.
TEST(SortKeyTest, OrderOfPiecedKeysMatchesTheByteRule)
{
    // Lead bytes stand next to letters that can become their second bytes. The literal is split
    // before the digits because a hex escape would take them in as further digits.
    static const char letters[] = "aAbB zZ\x81\x61\xB0\x41\xFE\x7A" "09/";
    const QByteArray alphabet(letters, sizeof letters - 1);
    // A fixed seed gives the same keys on each run, so a failing round can be repeated.
    quint32 seed = 12345;
    const auto next = [&seed](quint32 bound) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat quickly, so they are dropped. The result runs
        // from 0 to bound - 1 and bound must not be 0, hence the + 1 where a remaining length is
        // passed.
        return (seed >> 8) % bound;
    };
    const QByteArray shared = QByteArray("/home/someone/Music/Folder 0001/").repeated(2);
    for (int round = 0; round < 4000; ++round) {
        QByteArray texts[2];
        for (QByteArray &text : texts) {
            // Odd rounds put the same 64 bytes in front of both texts, so the first difference
            // lies deep inside the keys.
            if (round % 2)
                text = shared;
            const quint32 length = next(24);
            for (quint32 i = 0; i < length; ++i)
                text += alphabet[next(quint32(alphabet.size()))];
        }
        // Random texts are seldom equal or one the start of the other, so some rounds force it.
        // toLower also changes second bytes: 81 41 becomes 81 61, another character, so even these
        // pairs need not be equal. The prefix can be empty or the whole text.
        if (round % 5 == 0)
            texts[1] = texts[0].toLower();
        else if (round % 7 == 0)
            texts[1] = texts[0].left(next(quint32(texts[0].size()) + 1)).toUpper();
        // Each key in up to four pieces (the last one takes the rest).
        QList<QByteArray> pieces[2];
        TMdrSortKey keys[2];
        for (int k = 0; k < 2; ++k) {
            qsizetype at = 0;
            for (int part = 0; part < 3 && at < texts[k].size(); ++part) {
                // A size of 0 is possible, so empty pieces occur, and a cut can fall between the
                // two bytes of a character.
                const qsizetype size = next(quint32(texts[k].size() - at) + 1);
                pieces[k] << texts[k].mid(at, size);
                at += size;
            }
            // The rest may be empty too. An empty text skips the loop and still gives its key one
            // empty piece.
            pieces[k] << texts[k].mid(at);
            for (const QByteArray &piece : pieces[k])
                keys[k].Text(piece);
        }
        SCOPED_TRACE(texts[0].toHex().toStdString() + " vs " + texts[1].toHex().toStdString());
        const int folded = byteByByteOrder(texts[0], texts[1], true);
        ASSERT_EQ(sign(TMdrSortKey::Compare(keys[0], keys[1])), folded);
        // Keys found equal hash alike, however they are cut.
        if (folded == 0) {
            ASSERT_EQ(TMdrSortKey::Hash(keys[0]), TMdrSortKey::Hash(keys[1]));
        }
        // Case matters only between keys that are equal without it: "a" and "A" tie when folded,
        // and then 0x61 against 0x41 puts "a" second.
        ASSERT_EQ(sign(TMdrSortKey::CompareExact(keys[0], keys[1])),
                  folded != 0 ? folded : byteByByteOrder(texts[0], texts[1], false));
        // The first key is cut to the length of the second and compared with folding. An empty
        // second key is a beginning of every key, and a longer one of none.
        ASSERT_EQ(TMdrSortKey::StartsWith(keys[0], keys[1]),
                  texts[0].size() >= texts[1].size()
                      && byteByByteOrder(texts[0].left(texts[1].size()), texts[1], true) == 0);
    }

    // A double-byte character cut by the end of a piece: its second byte
    // opens the next piece, and the letters after it are folded again.
    const QByteArray lead("x\x81");
    TMdrSortKey lower;
    TMdrSortKey upper;
    lower.Text(lead).Text("a1cdefghb");
    upper.Text(lead).Text("a1cdefghB");
    EXPECT_EQ(TMdrSortKey::Compare(lower, upper), 0);
    // Now the differing letter is itself the second byte, at the start of the next piece. It is
    // not folded, so 0x61 sorts after 0x41.
    TMdrSortKey trailLower;
    TMdrSortKey trailUpper;
    trailLower.Text(lead).Text("a");
    trailUpper.Text(lead).Text("A");
    EXPECT_GT(TMdrSortKey::Compare(trailLower, trailUpper), 0);

    // Ids join the text as 8 digits or more, read as one run with it.
    TMdrSortKey withIds;
    TMdrSortKey asText;
    // 12 is written as 00000012 and -3 as -00000003, the minus sign not counting among the 8
    // digits. Both keys thus read ab00000012-00000003, although the second is cut inside the first
    // number.
    withIds.Text("ab").Id(12).Id(-3);
    asText.Text("ab0000001").Text("2-00000003");
    EXPECT_EQ(TMdrSortKey::Compare(withIds, asText), 0);
    TMdrSortKey longer;
    // Nine digits are written in full, giving ab123456789. The order is still by bytes, and the 0
    // after "ab" in the other key is below this 1.
    longer.Text("ab").Id(123456789);
    EXPECT_LT(TMdrSortKey::Compare(withIds, longer), 0);
    EXPECT_FALSE(TMdrSortKey::StartsWith(longer, withIds));
    TMdrSortKey prefix;
    // The beginning may reach into the digits of an id, and its letters are folded like the rest.
    prefix.Text("AB00");
    EXPECT_TRUE(TMdrSortKey::StartsWith(withIds, prefix));
}
