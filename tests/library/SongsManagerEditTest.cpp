// The songs manager's edits over a library filled from tagged files: the
// delete and rename table, playlists and favourites, the save policy and
// the hand-off to a now-playing list.
#include "ScopedHandler.h"
#include "SongsManagerFixture.h"
#include "library/LibraryTexts.h"
#include "library/ListItems.h"
#include "library/SongSearchModule.h"
#include "library/SongSelectCenter.h"

#include <QElapsedTimer>
#include <QTimer>

#include <functional>

namespace {

// Drives the songs manager's edits over a small library and checks all that they touch: the songs,
// albums, artists, files and folders left, the lists that held a song, the handlers told, the
// moment the library is written and the order in which songs reach a now-playing list. Most tests
// fill the library, look songs and albums up by name, make one edit and compare the library's
// description or a list's titles with the expected text. The save test sets the clock value now by
// hand and shortens the manager's timers, so it depends on the order of its steps.
class SongsManagerEditTest : public SongsManagerTest
{
protected:
    // Xavier: Solo (Lonely), Pair (P1, P2); Yolanda: Other (Y1); Zed:
    // Zalbum (Z1). Three folders.
    void fillLibrary()
    {
        // This makes songs=5 albums=4 artists=3 files=5 folders=3, the totals from which the
        // counts in the delete and rename table follow. The first entry names the tuple type, and
        // the braced ones after it take it over.
        for (const auto &[path, artist, album, title] :
             {std::tuple{"lib/a/lonely.mp3", "Xavier", "Solo", "Lonely"}, {"lib/a/p1.mp3", "Xavier", "Pair", "P1"},
              {"lib/b/p2.mp3", "Xavier", "Pair", "P2"}, {"lib/b/y1.mp3", "Yolanda", "Other", "Y1"},
              {"lib/c/z1.mp3", "Zed", "Zalbum", "Z1"}})
            ASSERT_NE(songs->AddFile(mp3(path, artist, album, title), mctAudio, false), nullptr) << path;
    }

    // The path is joined to root as it stands, so callers pass the closing slash too, as in
    // "lib/a/".
    TMdrDirectoryItem *folderOf(const QString &relative) const
    {
        return library()->GetDirectories()->FindDirectoryByPath(root + relative);
    }

    // The titles have to be in the library already, since the songs found go into the list
    // unchecked. The new playlist is fetched back by its name, so a name should be used once per
    // test.
    TMdrPlaylistItems *playlistWith(const QString &name, const QStringList &titles)
    {
        QList<TMdrSongItem *> list;
        for (const QString &title : titles)
            list.append(songTitled(title));
        songs->CreatePlaylist(name);
        TMdrAllPlaylistsLinks *playlists = library()->GetPlaylists();
        TMdrPlaylistItems *playlist = playlists->GetPlaylist(playlists->IndexOfPlaylistTitle(name));
        songs->AddSongsToPlaylist(list, playlist);
        return playlist;
    }

    static QStringList titlesOf(const TMdrPlaylistItems *playlist)
    {
        QStringList titles;
        for (const TMdrSongItem *song : TMdrSongsManager::SongsOf(playlist))
            titles.append(song->Title());
        return titles;
    }
};

// Each case runs on a library of its own. The edits are functions that look their songs, albums
// and artists up when called, because the library is rebuilt before each case and a pointer taken
// while the table is built would belong to an earlier one.
TEST_F(SongsManagerEditTest, DeleteAndRenameTable)
{
    struct Case
    {
        const char *name;
        std::function<void()> edit;
        QStringList expected;
    };
    // The last line of a description. Each arg() fills the lowest marker left, so
    // arg(4).arg(3).arg(3).arg(4).arg(3) gives "songs=4 albums=3 artists=3 files=4 folders=3".
    const QString untitled = "songs=%1 albums=%2 artists=%3 files=%4 folders=%5";
    // What an edit empties goes with it, unless told otherwise. Without Lonely the album Solo
    // goes, but Xavier still has Pair and lib/a still holds p1.mp3, so three artists and three
    // folders stay. Without Z1 its album, artist and folder all go. With KeepAlbum the empty album
    // stays as "Zed/Zalbum/-" and holds its artist, while the file and folder still go. Deleting a
    // folder lowers the folder count alone. Merges, renames and moves leave the counts of songs,
    // files and folders as they were.
    const std::vector<Case> cases = {
        {"only song of an album",
         [this] { songs->DeleteSong(songTitled("Lonely"), false); },
         {"Xavier/Pair/P1", "Xavier/Pair/P2", "Yolanda/Other/Y1", "Zed/Zalbum/Z1", untitled.arg(4).arg(3).arg(3).arg(4).arg(3)}},
        {"only song of the artist's only album, alone in its folder",
         [this] { songs->DeleteSong(songTitled("Z1"), false); },
         {"Xavier/Pair/P1", "Xavier/Pair/P2", "Xavier/Solo/Lonely", "Yolanda/Other/Y1", untitled.arg(4).arg(3).arg(2).arg(4).arg(2)}},
        {"KeepAlbum",
         [this] { songs->DeleteSong(songTitled("Z1"), true); },
         {"Xavier/Pair/P1", "Xavier/Pair/P2", "Xavier/Solo/Lonely", "Yolanda/Other/Y1", "Zed/Zalbum/-",
          untitled.arg(4).arg(4).arg(3).arg(4).arg(2)}},
        {"a folder keeps its files and songs",
         [this] { songs->DeleteFolder(folderOf("lib/a/")); },
         {"Xavier/Pair/P1", "Xavier/Pair/P2", "Xavier/Solo/Lonely", "Yolanda/Other/Y1", "Zed/Zalbum/Z1",
          untitled.arg(5).arg(4).arg(3).arg(5).arg(2)}},
        {"an album",
         [this] { songs->DeleteAlbum(albumNamed("Pair"), false); },
         {"Xavier/Solo/Lonely", "Yolanda/Other/Y1", "Zed/Zalbum/Z1", untitled.arg(3).arg(3).arg(3).arg(3).arg(3)}},
        {"an artist with a dangling album reference",
         [this] {
             // The two references carry ids that lead to no album and no song, and the delete has
             // to get past both and still remove Xavier's three real songs. The folder lib/a is
             // emptied by it, so two folders stay.
             TMdrArtistItem *xavier = artistNamed("Xavier");
             xavier->Add(library()->NewRefAlbum(xavier, 9999));
             TMdrAlbumItem *pair = albumNamed("Pair");
             TMdrRefSongItem *ghost = library()->NewRefSong(pair);
             ghost->SetSongId(8888);
             pair->Add(ghost);
             songs->DeleteArtist(xavier);
         },
         {"Yolanda/Other/Y1", "Zed/Zalbum/Z1", untitled.arg(2).arg(2).arg(2).arg(2).arg(2)}},
        {"artist merge",
         [this] { EXPECT_TRUE(songs->RenameArtist(artistNamed("Yolanda"), "Xavier")); },
         {"Xavier/Other/Y1", "Xavier/Pair/P1", "Xavier/Pair/P2", "Xavier/Solo/Lonely", "Zed/Zalbum/Z1",
          untitled.arg(5).arg(4).arg(2).arg(5).arg(3)}},
        {"artist rename",
         [this] { EXPECT_TRUE(songs->RenameArtist(artistNamed("Yolanda"), "Yvonne")); },
         {"Xavier/Pair/P1", "Xavier/Pair/P2", "Xavier/Solo/Lonely", "Yvonne/Other/Y1", "Zed/Zalbum/Z1",
          untitled.arg(5).arg(4).arg(3).arg(5).arg(3)}},
        {"album merge",
         [this] {
             // Pair exists already, so Solo is merged into it: Lonely moves over and four albums
             // become three.
             EXPECT_TRUE(songs->RenameAlbum(artistNamed("Xavier"), albumNamed("Solo"), "Pair"));
         },
         {"Xavier/Pair/Lonely", "Xavier/Pair/P1", "Xavier/Pair/P2", "Yolanda/Other/Y1", "Zed/Zalbum/Z1",
          untitled.arg(5).arg(3).arg(3).arg(5).arg(3)}},
        {"a move to a new album of another artist",
         [this] { songs->MoveSongToArtistAlbum(songTitled("Y1"), "Zed", "Moved"); },
         {"Xavier/Pair/P1", "Xavier/Pair/P2", "Xavier/Solo/Lonely", "Zed/Moved/Y1", "Zed/Zalbum/Z1",
          untitled.arg(5).arg(4).arg(2).arg(5).arg(3)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // googletest has run SetUp once before the body, so the first pass takes that library
        // down. The library of the last case is left for googletest's own TearDown.
        TearDown();
        SetUp();
        fillLibrary();
        int changes = 0;
        testsupport::ScopedHandler onRefreshMediaBrowser(songs->OnRefreshMediaBrowser,
                                                         [&](TMdrSongsManager *) { ++changes; });
        c.edit();
        EXPECT_EQ(describe(), c.expected);
        // An edit that pauses the threads has to let them go on before it returns.
        EXPECT_FALSE(songs->AllThreadPaused());
        // The edit left no combined album or genre list with a dead entry.
        for (TUltraLinkObject *group : {static_cast<TUltraLinkObject *>(library()->GetCombineAlbums()),
                                        static_cast<TUltraLinkObject *>(library()->GetGenres())})
            for (int i = 0; i < group->Count(); ++i)
                for (int j = 0; j < group->Items(i)->Count(); ++j) {
                    const auto *ref = dynamic_cast<const TMdrRefSongItem *>(group->Items(i)->Items(j));
                    EXPECT_TRUE(ref && ref->GetSongItem()) << "dead entry in list " << i;
                }
    }
}

TEST_F(SongsManagerEditTest, ADeletedSongLeavesEveryPlaylistTheFavouritesAndTheSelection)
{
    fillLibrary();
    // Y1 goes into both playlists, the favourites and the selection, each time beside a song that
    // has to stay, so a list that is cleared as a whole fails as well as one that keeps Y1.
    TMdrPlaylistItems *first = playlistWith("First", {"P1", "Y1"});
    TMdrPlaylistItems *second = playlistWith("Second", {"Lonely", "Y1", "Z1"});
    songs->AddToMyFavoriteSongs(songTitled("Y1"));
    songs->AddToMyFavoriteSongs(songTitled("Z1"));
    TMdrSelectedSongItem *selection = songs->SelectedSongs();
    for (const char *title : {"Y1", "P2"}) {
        TMdrSelectedSongItem *entry = selection->NewItem();
        entry->SetSongItem(songTitled(title));
        selection->AddItem(entry);
    }
    std::vector<QString> told;
    // The handler reads the title, so the song has to be alive still when it is called.
    testsupport::ScopedHandler onBeforeSongChanged(
        songs->OnBeforeSongChanged, [&](TMdrSongsManager *, TMdrSongsManMediaChangeType, TMdrSongItem *song) {
            told.push_back(song ? song->Title() : "nil");
        });

    songs->DeleteSong(songTitled("Y1"), false);

    // One call, though four lists held the song.
    EXPECT_EQ(told, std::vector<QString>{"Y1"});
    EXPECT_EQ(titlesOf(first), QStringList({"P1"}));
    EXPECT_EQ(titlesOf(second), QStringList({"Lonely", "Z1"}));
    EXPECT_EQ(first->GetItemCount(), 1);
    EXPECT_EQ(second->GetItemCount(), 2);
    TMdrMyFavoriteSongsItem *favourites = library()->GetMyHabits()->MyFavoriteSongs();
    ASSERT_EQ(favourites->Count(), 1);
    EXPECT_EQ(favourites->GetFavoriteItem(0)->Song(), songTitled("Z1"));
    ASSERT_EQ(selection->Count(), 1);
    EXPECT_EQ(selection->GetItem(0)->SongItem(), songTitled("P2"));
    // Y1 was the only song of Other and of Yolanda, so both go; its folder lib/b stays because
    // p2.mp3 is in it.
    EXPECT_EQ(describe().last(), "songs=4 albums=3 artists=2 files=4 folders=3");

    // A playlist of a collection; an empty name makes nothing.
    EXPECT_EQ(songs->CreatePlaylist(QString()), -1);
    TMdrPlaylistItems *fromArtist = songs->CreatePlaylistFromArtist(artistNamed("Xavier"), "Mine");
    ASSERT_NE(fromArtist, nullptr);
    EXPECT_EQ(titlesOf(fromArtist), QStringList({"Lonely", "P1", "P2"}));
    EXPECT_EQ(songs->CreatePlaylistFromArtist(nullptr, "None"), nullptr);
}

TEST_F(SongsManagerEditTest, DeletingTheFileOfACueSheetDeletesEachSongOnce)
{
    const QString audio = flac("cue/disc.flac", "Band", "Disc", "Whole");
    // The sheet names its audio relative to its own folder, and an INDEX time is minutes, seconds
    // and frames, so the second track starts at thirty seconds.
    text("cue/disc.cue", "PERFORMER \"Band\"\nTITLE \"Live\"\nFILE \"disc.flac\" WAVE\n"
                         "  TRACK 01 AUDIO\n    TITLE \"Opening\"\n    INDEX 01 00:00:00\n"
                         "  TRACK 02 AUDIO\n    TITLE \"Closing\"\n    INDEX 01 00:30:00\n");
    ASSERT_NE(songs->AddFile(root + "cue/disc.cue", mctAudio, false), nullptr);
    ASSERT_NE(songTitled("Opening"), nullptr);
    ASSERT_NE(songTitled("Closing"), nullptr);
    // With this on, deleting one track takes the entry of its file along, and with it the file's
    // other songs. The audio on disk stays, as the last check shows.
    songs->DelSongWhenDelFile = true;
    std::vector<qint32> told;
    testsupport::ScopedHandler onBeforeSongChanged(
        songs->OnBeforeSongChanged, [&](TMdrSongsManager *, TMdrSongsManMediaChangeType, TMdrSongItem *song) {
            // The ids are kept, not the pointers, because the songs are gone when the list is
            // checked.
            told.push_back(song ? song->SongId : 0);
        });
    int foldersTold = 0;
    testsupport::ScopedHandler onBeforeFolderChanged(
        songs->OnBeforeFolderChanged,
        [&](TMdrSongsManager *, TMdrSongsManMediaChangeType, TMdrDirectoryItem *) { ++foldersTold; });

    songs->DeleteSong(songTitled("Opening"), false);

    // The file's three songs (its own and the two tracks), each once.
    std::sort(told.begin(), told.end());
    // adjacent_find sees only equal neighbours, which is why the ids are sorted first; reaching
    // the end means that no id came twice.
    EXPECT_EQ(std::adjacent_find(told.begin(), told.end()), told.end());
    EXPECT_EQ(told.size(), 3u);
    EXPECT_EQ(foldersTold, 1);
    EXPECT_EQ(describe(), QStringList({"songs=0 albums=0 artists=0 files=0 folders=0"}));
    EXPECT_TRUE(QFileInfo::exists(audio));
}

TEST_F(SongsManagerEditTest, SavePolicyAtTheSongLimit)
{
    TMdrAllSongLinks *all = library()->GetSongs();
    // Stops one song short of the limit; the song added further down is the one that reaches it.
    // The songs need no files, since only their number counts here.
    for (int i = 0; i < TMdrSongsManager::AutoSaveSongLimit - 1; ++i) {
        TMdrSongItem *song = all->NewSong();
        song->SetTitle(QString("Song %1").arg(i));
        all->AddSong(song);
    }
    ASSERT_EQ(all->GetSongCount(), 4999);
    const QString file = library()->GroupFilePath(TMdrMediaManager::mgSongs);
    // Removes the saved file, sets the clock and reports a change, so a file found afterwards was
    // written for this very change.
    auto savedNow = [&](qint64 at) {
        QFile::remove(file);
        now = at;
        songs->SetDataModified(true);
        // Posted at once or not at all: what was posted is on disk by now.
        songs->WaitForSave();
        return QFileInfo::exists(file);
    };
    // Written on the writer's thread, then taken on this one.
    auto savedLater = [&] {
        // The file can be there before this thread has taken the result, so the wait is for both
        // the file and the cleared modified flag.
        return testsupport::processEventsUntil([&] { return QFileInfo::exists(file) && !songs->DataModified(); },
                                               10000);
    };
    QTimer *quiet = songs->QuietSaveTimer();
    EXPECT_EQ(quiet->interval(), TMdrSongsManager::QuietSaveMs);
    // Shortened only after the real interval was checked, so that the test need not wait out the
    // full spell.
    quiet->setInterval(300);

    // Below the limit: at once, then not at once again within 15 s, but
    // after the quiet spell: the last change of a row is never left out.
    EXPECT_TRUE(savedNow(1000000));
    EXPECT_FALSE(songs->DataModified());
    // The bound belongs to the window: a change exactly 15000 ms after the save is still held
    // back.
    EXPECT_FALSE(savedNow(1000000 + 15000));
    EXPECT_TRUE(songs->DataModified());
    ASSERT_TRUE(savedLater());
    EXPECT_FALSE(songs->DataModified());
    // One millisecond later the window is over. The quiet save in between ran with the clock at
    // 1015000 and did not open a new window, or this change would have been held back as well.
    EXPECT_TRUE(savedNow(1000000 + 15001));
    EXPECT_FALSE(songs->DataModified());

    // From 5,000 songs on: not at once, but once no change came for the
    // quiet spell; a change meanwhile puts the save off.
    TMdrSongItem *last = all->NewSong();
    last->SetTitle("Song 4999");
    all->AddSong(last);
    // The clock is far past the 15 s window, so it is the number of songs that holds this save
    // back.
    EXPECT_FALSE(savedNow(2000000));
    EXPECT_TRUE(songs->DataModified());
    // Half of the 300 ms spell passes before the next change, which has to start the spell anew.
    // If it did not, the save would come after about 150 ms and the elapsed check below would
    // fail.
    testsupport::processEventsUntil([] { return false; }, 150);
    EXPECT_FALSE(savedNow(3000000));
    QElapsedTimer spell;
    spell.start();
    ASSERT_TRUE(savedLater());
    // The stopwatch starts a little after the change did, so slightly less than the full 300 ms is
    // allowed.
    EXPECT_GE(spell.elapsed(), 290);
    EXPECT_FALSE(songs->DataModified());

    // Changes every 50 ms, each within the spell of the last: the library
    // is saved at the bound after the first of them while they go on, by
    // ratings (a song's own field) as by other changes, and again at the
    // bound after the first change the save did not hold.
    EXPECT_EQ(songs->SaveDueTimer()->interval(), TMdrSongsManager::SaveDueMs);
    // With a change every 50 ms the quiet spell of 300 ms does not run out, so a save in the
    // rounds below has to come from this timer.
    songs->SaveDueTimer()->setInterval(1000);
    for (const bool rating : {false, true}) {
        SCOPED_TRACE(rating ? "ratings" : "other changes");
        QFile::remove(file);
        int saves = 0;
        int made = 0;
        QTimer change;
        QObject::connect(&change, &QTimer::timeout, [&] {
            // The file is removed once it has been counted, so the next one found is a new save.
            if (QFileInfo::exists(file)) {
                ++saves;
                QFile::remove(file);
            }
            ++made;
            if (rating) {
                // The rating alternates between 2 and 8, so each tick changes the field.
                songs->SetSongRating(last, made % 2 ? 2 : 8);
                songs->SetFieldsModified();
            } else {
                songs->SetDataModified(true);
            }
        });
        change.start(50);
        // A second save is asked for because a timer that was started just once would still give
        // the first.
        EXPECT_TRUE(testsupport::processEventsUntil([&] { return saves >= 2; }, 30000))
            << "only in memory while changes keep coming";
        change.stop();
        // Lets the last changes reach the disk, so the next round starts with nothing left to
        // save.
        ASSERT_TRUE(savedLater());
    }
}

// A now-playing list of titles with the three placement rules of new
// entries, recording what it is handed.
struct RecordingNowPlaying
{
    // Where an entry goes when no position is given: 0 is after the playing one, 1 at the end of
    // the list, 2 in front of the playing one.
    int mode = 0;
    int playing = 1;
    QStringList entries{"n0", "n1", "n2"};
    QStringList refused;
    // Holds refused songs too, with the position that was asked for and not the one where the
    // entry landed.
    std::vector<std::pair<QString, int>> handed;
    int cleared = 0;

    int add(TMdrSongItem *song, int position)
    {
        handed.emplace_back(song->Title(), position);
        if (refused.contains(song->Title()))
            return -1;
        int at = position;
        // A negative position leaves the place to the rule, while any other is taken as given, up
        // to the end of the list.
        if (at < 0)
            at = mode == 0 ? playing + 1 : mode == 1 ? int(entries.size()) : playing;
        at = std::min<int>(at, int(entries.size()));
        entries.insert(at, song->Title());
        // An entry put in at or before the playing one pushes it down, so the index follows: in
        // mode 2 an insert at 1 moves playing from 1 to 2.
        if (playing >= at)
            ++playing;
        return at;
    }
};

TEST_F(SongsManagerEditTest, CollectionsReachNowPlayingInTheirOrder)
{
    for (const auto &[path, title] : {std::pair{"h/1.mp3", "1 First"}, {"h/2.mp3", "2 Second"}, {"h/3.mp3", "3 Third"}})
        ASSERT_NE(songs->AddFile(mp3(path, "Ann", "Trio", title), mctAudio, false), nullptr);
    TMdrAlbumItem *album = albumNamed("Trio");
    ASSERT_NE(album, nullptr);
    const QStringList trio{"1 First", "2 Second", "3 Third"};

    struct Row
    {
        int mode;
        QStringList refused;
        QStringList expected;
        std::vector<std::pair<QString, int>> handed;
        int answer;
    };
    // The songs are handed over from last to first, the first with -1 and each later one with the
    // position last returned, so each lands in front of the one before. In mode 0 with n1 playing,
    // "3 Third" goes to 2, then "2 Second" and "1 First" go to 2 as well, which leaves them in
    // album order, and 2 is the answer. A refused song returns -1, so the next is again placed by
    // the rule.
    const std::vector<Row> rows = {
        {0, {}, {"n0", "n1", "1 First", "2 Second", "3 Third", "n2"}, {{"3 Third", -1}, {"2 Second", 2}, {"1 First", 2}}, 2},
        {1, {}, {"n0", "n1", "n2", "1 First", "2 Second", "3 Third"}, {{"3 Third", -1}, {"2 Second", 3}, {"1 First", 3}}, 3},
        {2, {}, {"n0", "1 First", "2 Second", "3 Third", "n1", "n2"}, {{"3 Third", -1}, {"2 Second", 1}, {"1 First", 1}}, 1},
        // The last song has no playable file: the next one is placed by the rule.
        {0, {"3 Third"}, {"n0", "n1", "1 First", "2 Second", "n2"}, {{"3 Third", -1}, {"2 Second", -1}, {"1 First", 2}}, 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.mode);
        RecordingNowPlaying list;
        list.mode = row.mode;
        list.refused = row.refused;
        testsupport::ScopedHandler onAddSongItemToNowPlayings(
            songs->OnAddSongItemToNowPlayings,
            [&](TMdrSongsManager *, TMdrSongItem *song, int position) { return list.add(song, position); });
        EXPECT_EQ(songs->AddAlbumToNowPlayings(album), row.answer);
        EXPECT_EQ(list.entries, row.expected);
        EXPECT_EQ(list.handed, row.handed);
    }

    // Unbound: nothing is taken.
    songs->OnAddSongItemToNowPlayings = nullptr;
    EXPECT_EQ(songs->AddAlbumToNowPlayings(album), -1);

    // A playlist clears the list first when PlayAllPlaylistCleared is on.
    RecordingNowPlaying list;
    testsupport::ScopedHandler onAddSongItemToNowPlayings2(
        songs->OnAddSongItemToNowPlayings,
        [&](TMdrSongsManager *, TMdrSongItem *song, int position) { return list.add(song, position); });
    testsupport::ScopedHandler onClearNowPlayings(songs->OnClearNowPlayings, [&](TMdrSongsManager *) {
        list.entries.clear();
        // With nothing playing, mode 0 places the first song at -1 + 1 = 0, which is why the
        // playlist's answer is 0.
        list.playing = -1;
        ++list.cleared;
    });
    TMdrPlaylistItems *playlist = playlistWith("Road", trio);
    EXPECT_EQ(songs->AddPlaylistToNowPlayings(playlist), 0);
    EXPECT_EQ(list.cleared, 1);
    EXPECT_EQ(list.entries, trio);
    options->PlaylistSet->PlayAllPlaylistCleared = false;
    // The playing index is still -1, so the second copy goes in at 0, in front of the first; the
    // titles are the same, so the list reads as the trio twice.
    EXPECT_EQ(songs->AddPlaylistToNowPlayings(playlist), 0);
    EXPECT_EQ(list.cleared, 1);
    EXPECT_EQ(list.entries, trio + trio);

    // The catalog item of the shown group: the artist Ann.
    list = RecordingNowPlaying{};
    // The shown group decides what a catalog index means, so the switch comes before the calls.
    songs->SwitchShowType(lstArtists);
    EXPECT_EQ(songs->AddCatalogItemToNowPlayings(0), 2);
    EXPECT_EQ(list.entries, QStringList({"n0", "n1"}) + trio + QStringList({"n2"}));
    // Ann is the only artist, so 1 is already past the end; an index outside the group answers -1.
    EXPECT_EQ(songs->AddCatalogItemToNowPlayings(1), -1);
    EXPECT_EQ(songs->AddCatalogItemToNowPlayings(-1), -1);
}

TEST_F(SongsManagerEditTest, SearchResultsMakePlaylistsReachNowPlayingAndLoseDeletedSongs)
{
    fillLibrary();
    TMdrSongSearcher *searcher = songs->LocalSongSearcher();
    ASSERT_NE(searcher, nullptr);
    // No search has run yet, so there are no results, and no playlist is made of nothing.
    EXPECT_EQ(songs->CreatePlaylistFromSearchResults("Nothing found"), nullptr);
    searcher->SearchText("p");
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !searcher->Busy(); }, 60000));
    // "p" is in P1, P2 (and their album Pair) and in the path of every file.
    ASSERT_GE(searcher->GetSongResultCount(), 2);

    TMdrPlaylistItems *found = songs->CreatePlaylistFromSearchResults("Found");
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(titlesOf(found).contains("P1"));
    EXPECT_TRUE(titlesOf(found).contains("P2"));

    RecordingNowPlaying list;
    testsupport::ScopedHandler onAddSongItemToNowPlayings(
        songs->OnAddSongItemToNowPlayings,
        [&](TMdrSongsManager *, TMdrSongItem *song, int position) { return list.add(song, position); });
    songs->SwitchShowType(lstSearch);
    EXPECT_EQ(songs->GetShowGroup(), searcher);
    // The path matches bring in the other albums as well, so the group is looked up by its name
    // and not by a fixed index.
    const int pairGroup = [&] {
        for (int i = 0; i < searcher->GetCatalogCount(); ++i)
            if (auto *group = dynamic_cast<TMdrSongSearcherAlbumItem *>(searcher->GetCatalog(i));
                group && group->AlbumName() == "Pair")
                return i;
        return -1;
    }();
    ASSERT_GE(pairGroup, 0);
    EXPECT_EQ(songs->AddCatalogItemToNowPlayings(pairGroup), 2);
    EXPECT_EQ(list.entries, QStringList({"n0", "n1", "P1", "P2", "n2"}));

    // A deleted song leaves the search rows before it is freed.
    songs->DeleteSong(songTitled("P1"), false);
    for (const TMdrSongItem *song : songs->SearchSongs(nullptr))
        EXPECT_NE(song->Title(), "P1");
    // The playlist is a list of its own, made from the results earlier, and it has to lose the
    // song too.
    EXPECT_FALSE(titlesOf(found).contains("P1"));
}

TEST_F(SongsManagerEditTest, UntitledPlaylistNamesSkipTakenOnes)
{
    const QString pattern = MdrLibraryText("UntitledPlaylistTitle");
    ASSERT_TRUE(pattern.contains("%d"));
    auto nth = [&](int n) { return QString(pattern).replace("%d", QString::number(n)); };
    EXPECT_EQ(songs->GetUntitledPlaylistName(), nth(1));
    songs->CreatePlaylist(nth(1));
    // The second name is taken in capitals only, and it still counts as taken, so the next free
    // number is 3.
    songs->CreatePlaylist(nth(2).toUpper());
    EXPECT_EQ(songs->GetUntitledPlaylistName(), nth(3));
}

} // namespace
