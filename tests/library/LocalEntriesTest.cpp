// Entries of the library made, renamed and deleted one at a time.
#include "LibraryTestSupport.h"
#include "library/LibraryTexts.h"
#include "library/LocalManager.h"
#include "media/SongData.h"

#include <QFile>

namespace {

// Adds, renames and deletes library entries through a TMdrLocalManager working in a temporary
// directory, then checks that files, folders, songs, artists, albums, genres and combined albums
// still agree with each other and with the disk. Changes go in through local and are read back
// through library, the manager's own media manager. Real files are written first, because a path
// missing from the disk gives no entry. Songs are built by addSong in a fixed order, file, artist,
// album, song, with each step putting its id into one shared record for the next.
class LocalEntriesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test goes on with a null
        // manager.
        ASSERT_TRUE(FDir.isValid());
        // The program folder sits beside the test's music folders, so the library's own data never
        // mixes with the files being added.
        local = std::make_unique<TMdrLocalManager>(nullptr, FDir.path() + "/program");
        library = local->MediaManager();
    }

    QString path(const QString &name) const { return FDir.path() + "/" + name; }

    // A file of some bytes; the entries look at its name and size only.
    QString file(const QString &name, int size = 2000)
    {
        const QString full = path(name);
        // The name may carry folders, as in "Music/a.mp3"; they must exist before the file can be
        // written.
        QDir().mkpath(QFileInfo(full).path());
        // EXPECT and not ASSERT: the fatal macros return without a value, which a helper returning
        // a path cannot do.
        EXPECT_TRUE(fixtures::writeFile(full, QByteArray(size, 'x')));
        return full;
    }

    // The song of a file, hung from its artist and album the way the
    // getter does it.
    TMdrSongItem *addSong(const QString &fileName, const QString &title, const QString &artist,
                          const QString &album, const QString &genre = QString())
    {
        TMdrFileItem *entry = local->AddFileEntry(fileName);
        EXPECT_NE(entry, nullptr);
        TMdrSongData record;
        record.SongName = title;
        record.ArtistName = artist;
        record.AlbumName = album;
        record.Genres = genre;
        record.SongLength = 1000;
        // The lookup ignores case: "FOO" finds the artist stored as "Foo", so no second artist is
        // made.
        int at = library->GetArtists()->IndexOfArtist(artist, aitLocalFile);
        if (at < 0)
            at = local->AddArtistEntry(record, aitLocalFile, 0);
        TMdrArtistItem *artistItem = library->GetArtists()->GetArtist(at);
        // The album step needs this id: AddAlbumEntry answers null for a record whose artist is
        // unknown.
        record.ArtistId = artistItem->ArtistId;
        // An id of 0 means the artist has no album of that name, and only then is one added. The
        // search is per artist, so it must come after the artist is settled.
        qint32 albumId = local->FindAlbumIdOfArtist(record.ArtistId, album);
        TMdrAlbumItem *albumItem =
            albumId > 0 ? library->GetAlbums()->FindAlbumById(albumId) : local->AddAlbumEntry(record, 0);
        record.AlbumId = albumItem->AlbumId;
        // The id of a song with this title already in the album, or 0 if there is none.
        // AddSongEntry then returns that existing song instead of adding a second one.
        const qint32 same = local->FindSongIdInAlbum(title, record.ArtistId, record.AlbumId);
        return local->AddSongEntry(entry, artistItem, same, record, albumItem);
    }

    std::unique_ptr<TMdrLocalManager> local;
    // Borrowed from local and valid only as long as it lives; never deleted here.
    TMdrMediaManager *library = nullptr;

private:
    QTemporaryDir FDir;
};

} // namespace

TEST_F(LocalEntriesTest, FilesAndTheirFolders)
{
    const QString a = file("Music/a.mp3");
    TMdrFileItem *first = local->AddFileEntry(a);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->FileName(), a);
    EXPECT_EQ(first->FileSize, 2000);
    EXPECT_EQ(first->SongType, mafMP3);
    // The same path again is the same entry, nothing added.
    EXPECT_EQ(local->AddFileEntry(a), first);
    // The repeated add must leave the totals alone too: still one file and 2000 bytes, not two
    // files and 4000.
    EXPECT_EQ(library->GetFiles()->GetFileCount(), 1);
    EXPECT_EQ(library->GetFiles()->GetTotalSize(), 2000);

    TMdrFileItem *second = local->AddFileEntry(file("Music/b.flac", 3000));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->SongType, mafFLAC);
    // The second file reuses the folder entry made for the first, so one folder holds both files.
    EXPECT_EQ(second->DirId, first->DirId);
    TMdrDirectoryItem *music = library->GetDirectories()->FindDirectoryById(first->DirId);
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->DirTitle(), "Music");
    // The title is the last part of the path alone, while Directory() is the whole path and ends
    // in a slash.
    EXPECT_EQ(music->Directory(), path("Music/"));
    EXPECT_EQ(music->GetFileCount(), 2);

    // Folders whose names differ in case are two folders here, as the file
    // system has them.
    TMdrFileItem *other = local->AddFileEntry(file("music/a.mp3"));
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other->DirId, first->DirId);
    EXPECT_EQ(library->GetDirectories()->GetDirectoryCount(), 2);
    // The three are Music/a.mp3, Music/b.flac and music/a.mp3; the repeated add counted for
    // nothing.
    EXPECT_EQ(library->GetFiles()->GetFileCount(), 3);

    // What never becomes an entry.
    EXPECT_EQ(local->AddFileEntry(file("Music/notes.txt")), nullptr);
    EXPECT_EQ(local->AddFileEntry(file("Music/noextension")), nullptr);
    EXPECT_EQ(local->AddFileEntry(path("Music/missing.mp3")), nullptr);
    EXPECT_EQ(library->GetFiles()->GetFileCount(), 3);

    // The title is the last folder name, with or without a closing separator, and backslashes
    // separate as slashes do. The root has no name to take, so it stays "/".
    for (const auto &[folder, title] : {std::pair{"/", "/"}, {"/media/usb/", "usb"},
                                        {"/media/usb", "usb"}, {"\\data\\Songs\\", "Songs"}})
        EXPECT_EQ(TMdrLocalManager::FolderTitle(folder), title) << folder;
}

TEST_F(LocalEntriesTest, PathsOutsideTheCodePageAreAddedUnderTheirOwnNames)
{
    // Both would be "smile ?.mp3" in the code page.
    const QString grin = file("Grüße/smile \U0001F600.mp3");
    const QString smile = file("Grüße/smile \U0001F603.mp3");
    TMdrFileItem *first = local->AddFileEntry(grin);
    TMdrFileItem *second = local->AddFileEntry(smile);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->LocalPath(), grin);
    EXPECT_EQ(second->LocalPath(), smile);
    // Adding the first path again must find the first entry and not the second, which a comparison
    // in the code page could not tell apart.
    EXPECT_EQ(local->AddFileEntry(grin), first);
    // The index by name must find the second path under its full Unicode name as well.
    EXPECT_EQ(library->GetFiles()->GetFile(library->GetFiles()->IndexOfFileName(smile)), second);
    EXPECT_EQ(library->GetFiles()->GetFileCount(), 2);
    EXPECT_EQ(library->GetDirectories()->GetDirectoryCount(), 1);
    EXPECT_NE(local->AddFileEntry(file("音乐/晴天.mp3")), nullptr);
}

// Follows one song through every list that refers to it, then checks merging, refusals, renames
// and a reload. The later steps build on the entries left by the earlier ones.
TEST_F(LocalEntriesTest, SongsHangFromTheirArtistAlbumGenreAndCombinedAlbum)
{
    TMdrSongItem *song = addSong(file("Music/a.mp3"), "Rain", "Foo", "Best");
    ASSERT_NE(song, nullptr);
    TMdrAlbumItem *album = library->GetAlbums()->FindAlbumById(song->AlbumId());
    ASSERT_NE(album, nullptr);
    EXPECT_EQ(album->ArtistId(), song->ArtistId());
    EXPECT_EQ(album->GetSong(0), song);
    TMdrArtistItem *artist = library->GetArtists()->FindArtistById(song->ArtistId());
    ASSERT_NE(artist, nullptr);
    EXPECT_EQ(artist->GetAlbum(0), album);
    // The length was set on the record only; adding the song carries it over to the file's entry.
    EXPECT_EQ(song->GetFileItem()->SongLength, 1000);

    // An empty genre is the untitled one, stored with the song too.
    const QString untitled = MdrLibraryText("UntitledGenreTitle");
    EXPECT_EQ(song->Genres, untitled);
    TMdrGenreItems *genre = library->GetGenres()->FindGenreByName(untitled);
    ASSERT_NE(genre, nullptr);
    EXPECT_EQ(genre->GetSong(0), song);
    const int combined = library->GetCombineAlbums()->IndexOfAlbumName("Best");
    ASSERT_GE(combined, 0);
    EXPECT_EQ(library->GetCombineAlbums()->GetCombineAlbum(combined)->GetSong(0), song);

    // A second file of the same title in that album is the same song.
    EXPECT_EQ(addSong(file("Music/a copy.mp3"), "rain", "FOO", "best"), song);
    EXPECT_EQ(library->GetSongs()->GetSongCount(), 1);
    EXPECT_EQ(library->GetArtists()->GetArtistCount(), 1);
    EXPECT_EQ(library->GetAlbums()->GetAlbumCount(), 1);
    EXPECT_EQ(album->GetSongCount(), 1);

    TMdrSongItem *rock = addSong(file("Music/b.mp3"), "Stone", "Foo", "Best", "Rock");
    EXPECT_EQ(rock->Genres, "Rock");
    // The two genres are the untitled one from the first song and "Rock".
    EXPECT_EQ(library->GetGenres()->GetGenreCount(), 2);
    EXPECT_EQ(album->GetSongCount(), 2);

    // No album without an artist, no song without album or artist.
    TMdrSongData stray;
    stray.ArtistId = 999;
    stray.AlbumName = "Nowhere";
    EXPECT_EQ(local->AddAlbumEntry(stray, 0), nullptr);
    // The artist is real here, but the record names artist 999 and no album is given, so nothing
    // is added.
    EXPECT_EQ(local->AddSongEntry(nullptr, artist, 0, stray, nullptr), nullptr);
    EXPECT_EQ(local->FindAlbumIdOfArtist(999, "Best"), 0);
    EXPECT_EQ(local->FindSongIdInAlbum("Stone", artist->ArtistId, album->AlbumId), rock->SongId);

    // Renames by id; unknown ids change nothing.
    local->RenameSongEntry(0, 0, "Storm", song->SongId);
    local->RenameAlbumEntry(0, album->AlbumId, "Better");
    local->RenameArtistEntry(artist->ArtistId, "Fu");
    local->RenameArtistEntry(12345, "Nobody");
    EXPECT_EQ(song->Title(), "Storm");
    EXPECT_EQ(album->AlbumName(), "Better");
    EXPECT_EQ(artist->ArtistName(), "Fu");

    // Survives a restart.
    ASSERT_TRUE(library->SaveAllGroups(false));
    // A second manager on the same program folder starts empty and can know only what was saved.
    TMdrMediaManager back(nullptr, library->ProgramPath());
    back.LoadAllGroups();
    EXPECT_EQ(back.GetSongs()->GetSongCount(), 2);
    EXPECT_EQ(back.GetSongs()->FindSongById(song->SongId)->GetFileName(), path("Music/a.mp3"));
    // One song, not two: the copy was merged into the first song, and the other song went to
    // "Rock".
    EXPECT_EQ(back.GetGenres()->FindGenreByName(untitled)->GetSongCount(), 1);
}

TEST_F(LocalEntriesTest, DeletesFireTheirEventsFirst)
{
    TMdrSongItem *a = addSong(file("Music/a.mp3"), "A", "Foo", "Best");
    TMdrSongItem *b = addSong(file("Music/b.mp3"), "B", "Foo", "Best");
    // The ids are copied out now because the entries behind a and b are deleted below, after which
    // the pointers must not be used.
    const qint32 songA = a->SongId;
    const qint32 fileB = b->FileId();
    const qint32 albumId = a->AlbumId();
    const qint32 artistId = a->ArtistId();
    const qint32 dirId = b->GetFileItem()->DirId;

    QStringList events;
    const auto record = [&](const char *what) {
        // The label is captured by value because the parameter ends with the outer call; the list
        // is shared by reference, so all five handlers write into one sequence.
        return [&events, what](TMdrLocalManager *sender, qint32 id) {
            EXPECT_NE(sender, nullptr);
            events << QString("%1 %2").arg(what).arg(id);
        };
    };
    local->OnBeforeDeleteFile = record("file");
    local->OnBeforeDeleteFolder = record("folder");
    local->OnBeforeDeleteSong = record("song");
    local->OnBeforeDeleteAlbum = record("album");
    local->OnBeforeDeleteArtist = record("artist");

    // An unknown song still tells; unknown files, folders and albums do not.
    local->DeleteSongEntry(4242);
    local->DeleteFileEntry(4242);
    local->DeleteFolderEntry(4242);
    local->DeleteAlbumEntry(4242);
    EXPECT_EQ(events, QStringList{"song 4242"});
    events.clear();

    local->DeleteSongEntry(songA);
    EXPECT_EQ(library->GetSongs()->FindSongById(songA), nullptr);
    TMdrAlbumItem *album = library->GetAlbums()->FindAlbumById(albumId);
    ASSERT_NE(album, nullptr);
    // Deleting song A takes it out of its album, leaving only B.
    EXPECT_EQ(album->GetSongCount(), 1);

    local->DeleteFileEntry(fileB);
    EXPECT_EQ(library->GetFiles()->FindFileById(fileB), nullptr);
    TMdrDirectoryItem *folder = library->GetDirectories()->FindDirectoryById(dirId);
    ASSERT_NE(folder, nullptr);
    // The folder drops its reference to the file as well, so no list still points at the deleted
    // entry.
    EXPECT_EQ(folder->FindFileRef(fileB), nullptr);
    // Only the library's entry goes; the music file itself stays on disk.
    EXPECT_TRUE(QFile::exists(path("Music/b.mp3")));

    // A folder leaves, its files stay.
    const int filesBefore = library->GetFiles()->GetFileCount();
    local->DeleteFolderEntry(dirId);
    EXPECT_EQ(library->GetDirectories()->FindDirectoryById(dirId), nullptr);
    EXPECT_EQ(library->GetFiles()->GetFileCount(), filesBefore);

    // An album takes its default cover file with it.
    ASSERT_TRUE(library->SaveAlbumCover(album, QImage(4, 4, QImage::Format_ARGB32)));
    const QString cover = library->GetAlbumCoverFileName(albumId);
    ASSERT_TRUE(QFile::exists(cover));
    local->DeleteAlbumEntry(albumId);
    EXPECT_EQ(library->GetAlbums()->FindAlbumById(albumId), nullptr);
    EXPECT_FALSE(QFile::exists(cover));
    // The artist outlives its last album and has to be deleted by a call of its own.
    EXPECT_EQ(library->GetArtists()->FindArtistById(artistId)->GetAlbumCount(), 0);

    local->DeleteArtistEntry(artistId);
    EXPECT_EQ(library->GetArtists()->FindArtistById(artistId), nullptr);

    // Deleting the album left the combined album of that name in place; it goes only by its own
    // id.
    const int combined = library->GetCombineAlbums()->IndexOfAlbumName("Best");
    ASSERT_GE(combined, 0);
    local->DeleteCombineAlbumEntry(library->GetCombineAlbums()->GetCombineAlbum(combined)->AlbumId);
    EXPECT_EQ(library->GetCombineAlbums()->GetCombineAlbumCount(), 0);

    // The exact list proves both the order and that each delete reported once; the event for the
    // unknown song was cleared before.
    EXPECT_EQ(events, (QStringList{QString("song %1").arg(songA), QString("file %1").arg(fileB),
                                   QString("folder %1").arg(dirId), QString("album %1").arg(albumId),
                                   QString("artist %1").arg(artistId)}));
}

TEST_F(LocalEntriesTest, RenamingAFileRenamesItOnDiskFirstAndKeepsTheGroupSorted)
{
    TMdrFileItem *a = local->AddFileEntry(file("Music/a.mp3", 2000));
    TMdrFileItem *m = local->AddFileEntry(file("Music/m.mp3", 3000));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(m, nullptr);
    const qint64 total = library->GetFiles()->GetTotalSize();
    const qint32 id = a->FileId;

    // Refused names change neither the disk nor the record, and say why;
    // the same name changes nothing either.
    const std::pair<QString, TMdrFileRenameResult> refusals[] = {
        {"", frBadName},         {".", frBadName},    {"..", frBadName},   {"x/y.mp3", frBadName},
        {"x\\y.mp3", frBadName}, {"m.mp3", frExists}, {"a.mp3", frRenamed}};
    for (const auto &[name, result] : refusals) {
        EXPECT_EQ(local->RenameFileEntry(id, name), result) << name.toStdString();
        EXPECT_EQ(a->FileName(), path("Music/a.mp3"));
        EXPECT_TRUE(QFile::exists(path("Music/a.mp3")));
    }
    EXPECT_EQ(local->RenameFileEntry(id + 100, "b.mp3"), frNoRecord);

    // "a" becomes "z": it now sorts after "m".
    ASSERT_EQ(local->RenameFileEntry(id, "z.mp3"), frRenamed);
    EXPECT_FALSE(QFile::exists(path("Music/a.mp3")));
    EXPECT_TRUE(QFile::exists(path("Music/z.mp3")));
    EXPECT_EQ(a->FileName(), path("Music/z.mp3"));
    TMdrAllFileLinks *files = library->GetFiles();
    EXPECT_EQ(files->FindFileById(id), a);
    EXPECT_EQ(files->GetFile(files->IndexOfFileName(path("Music/z.mp3"))), a);
    EXPECT_EQ(files->IndexOfFileName(path("Music/a.mp3")), -1);
    // The order was a, m and is now m, z: the entry moved within the list but kept its id and its
    // address.
    EXPECT_EQ(files->GetFile(0), m);
    EXPECT_EQ(files->GetFile(1), a);
    EXPECT_EQ(files->GetTotalSize(), total);
    TMdrDirectoryItem *music = library->GetDirectories()->FindDirectoryById(a->DirId);
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->GetFileCount(), 2);
    // The folder still holds the file by id and also finds it by its new short name.
    EXPECT_NE(music->FindFileRef(id), nullptr);
    EXPECT_EQ(music->IndexOfFileName("z.mp3") >= 0, true);

    // A file gone from the disk cannot be renamed.
    QFile::remove(path("Music/m.mp3"));
    EXPECT_EQ(local->RenameFileEntry(m->FileId, "n.mp3"), frMissing);
    EXPECT_EQ(m->FileName(), path("Music/m.mp3"));
}
