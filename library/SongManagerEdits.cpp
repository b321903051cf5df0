// The songs manager's edits: deleting, renaming and moving entries, covers,
// favourites, ratings, playlists, and handing songs to now playing.
#include "library/SongManager.h"

#include "foundation/LocalSettings.h"
#include "foundation/UltraShell.h"
#include "foundation/UltraText.h"
#include "library/LibraryTexts.h"
#include "library/ListItems.h"
#include "library/LocalManager.h"
#include "library/MediaCenter.h"
#include "library/MediaGroups.h"
#include "library/MediaManager.h"
#include "library/MyHabits.h"
#include "library/SongSearchModule.h"
#include "library/SongSelectCenter.h"

#include <QFileInfo>

// Carries out library edits and turns library lists into songs for playlists or now playing. The
// public delete and rename methods check their arguments and mostly run their work inside
// paused(), which stops the worker threads, marks the data modified and resumes. Deletions go
// through songTree, fileTree, albumTree and artistTree, which call one another so that an emptied
// album, artist or folder can follow its last song. Because items disappear along the way, these
// methods carry ids rather than pointers and look each item up again. The SongsOf overloads reduce
// the different lists to plain song lists, which newPlaylist and handOver consume.
ULTRA_REGISTER_CLASS(TMdrPickSongItem)
ULTRA_REGISTER_CLASS(TMdrPickSongs)

// ---------------------------------------------------------------- small classes

void TMdrPickSongItem::Assign(const TUltraComponent &source)
{
    // The base part is copied whatever the source is; the file fields follow when the source is a
    // pick-song item too.
    TUltraLinkObject::Assign(source);
    if (const auto *other = dynamic_cast<const TMdrPickSongItem *>(&source)) {
        FileId = other->FileId;
        FileName = other->FileName;
    }
}

void TMdrPickSongItem::LoadFromStream(TUltraStream &stream)
{
    // Reads in the order SaveToStream writes: id, name, then the base data. Changing the order on
    // one side makes the stream unreadable for the other.
    FileId = stream.ReadInteger();
    FileName = stream.ReadString();
    TUltraLinkObject::LoadFromStream(stream);
}

void TMdrPickSongItem::SaveToStream(TUltraStream &stream) const
{
    // The own fields go before the base data, so LoadFromStream has to call its base last as well.
    stream.WriteInteger(FileId);
    stream.WriteString(FileName);
    TUltraLinkObject::SaveToStream(stream);
}

TMdrWindowsFaceManager::TMdrWindowsFaceManager(TUltraComponent *owner) : TUltraComponent(owner) {}

TMdrWindowsFaceManager::~TMdrWindowsFaceManager() = default;

void TMdrWindowsFaceManager::SetSongsMan(TMdrSongsManager *songsMan)
{
    // A null manager is stored too, but MediaCenter then keeps its previous value.
    FSongsMan = songsMan;
    if (songsMan)
        MediaCenter = songsMan->MediaCenter();
}

QObject *TMdrWindowsFaceManager::CreateSongPropertiesForm()
{
    // The form is made on first use and kept for later calls. Without a factory the result is
    // null, which ShowSongProperties turns into false.
    if (!FSongPropertiesForm && SongPropertiesFormFactory)
        FSongPropertiesForm = SongPropertiesFormFactory(this);
    return FSongPropertiesForm.get();
}

bool TMdrWindowsFaceManager::ShowSongProperties(const QList<TMdrSongItem *> &songs)
{
    // The factory yields a plain QObject, so the cast finds out whether it offers the song
    // properties interface. True means the form was shown; it says nothing about whether the user
    // changed anything.
    auto *form = dynamic_cast<TMdrSongPropertiesForm *>(CreateSongPropertiesForm());
    if (!form || songs.isEmpty())
        return false;
    // The model must not change under the editor.
    const TMdrHeldThreads held(FSongsMan);
    // The same form serves each call, so the songs of the previous one have to go first.
    form->ClearSongs();
    if (songs.size() == 1) {
        form->ShowProperties(songs.first());
    } else {
        for (TMdrSongItem *song : songs)
            form->AddSong(song);
        // Null tells the form to work on the songs added just before, in place of a single one.
        form->ShowProperties(nullptr);
    }
    return true;
}

// ---------------------------------------------------------------- helpers

namespace songs_manager_edits {

// The song ids an album's references name, dangling ones included.
QList<qint32> songIdsOf(const TUltraLinkObject &list)
{
    // The result is a copy of the ids, so callers can delete or move songs while looping over it
    // without the album's shrinking list disturbing them.
    QList<qint32> ids;
    for (int i = 0; i < list.Count(); ++i)
        if (const auto *ref = UltraCast<const TMdrRefSongItem *>(list.Items(i)))
            ids.append(ref->SongId());
    return ids;
}

// Drops the references that name no song; the songs left.
int liveSongCount(TUltraLinkObject &list)
{
    // Runs backwards because Delete shifts the later items down: going forwards, removing item 2
    // would put item 3 in its place and the next step would pass over it. Items that are not song
    // references stay and are counted.
    for (int i = list.Count() - 1; i >= 0; --i)
        if (const auto *ref = UltraCast<const TMdrRefSongItem *>(list.Items(i)); ref && !ref->GetSongItem())
            list.Delete(i);
    return list.Count();
}

// Drops the album references of an artist that name no album; the albums left.
int liveAlbumCount(TMdrArtistItem &artist)
{
    // Backwards for the same reason as in liveSongCount. Like that helper it alters the list it
    // counts, so call it where the list may be changed.
    for (int i = artist.Count() - 1; i >= 0; --i)
        if (const auto *ref = UltraCast<const TMdrRefAlbumItem *>(artist.Items(i)); ref && !ref->GetAlbumItem())
            artist.Delete(i);
    return artist.Count();
}

} // namespace songs_manager_edits

using namespace songs_manager_edits;

// Runs an edit with the threads paused; they resume also when it throws.
template <typename Body> void TMdrSongsManager::paused(Body body)
{
    // Done before the guard object exists, so the guard resumes threads that really were paused.
    // The body must not call another method that uses paused(): the inner guard would resume the
    // threads while the outer edit is still running.
    PauseAllThreads();
    struct Resume {
        TMdrSongsManager *self;
        ~Resume()
        {
            // The destructor runs on a normal return and on an exception, so an edit that stops
            // halfway is still marked for saving. The mark is set before the threads resume, so
            // they find it in place.
            self->SetDataModified(true);
            self->ResumeAllThreads();
        }
    } resume{this};
    body();
}

void TMdrSongsManager::beforeDeleteSong(qint32 songId)
{
    // Removes what refers to the song in habits, search, genres, playlists and the selection. It
    // must run while the song is still in the library, since the handler is given the song item
    // and the playlist and selection checks go through it.
    TMdrMediaManager *library = MediaManager();
    if (OnBeforeSongChanged)
        OnBeforeSongChanged(this, mctDelete, library->GetSongs()->FindSongById(songId));
    library->RemoveSongFromHabits(songId);
    FLocalSongSearcher->SongDeleted(songId);
    // Genres are matched by the id stored in the reference, so this works without resolving the
    // song. The index runs down because entries are deleted on the way, and a song listed twice
    // loses both entries.
    TMdrAllGenresLinks *genres = library->GetGenres();
    for (int g = 0; g < genres->GetGenreCount(); ++g)
        if (TMdrGenreItems *genre = genres->GetGenre(g))
            for (int i = genre->Count() - 1; i >= 0; --i)
                if (const auto *ref = UltraCast<const TMdrRefSongItem *>(genre->Items(i)); ref && ref->SongId() == songId)
                    genre->Delete(i);
    // Every playlist drops the song, not only the one found first.
    TMdrAllPlaylistsLinks *playlists = library->GetPlaylists();
    for (int p = 0; p < playlists->GetPlaylistsCount(); ++p)
        if (TMdrPlaylistItems *playlist = playlists->GetPlaylist(p))
            for (int i = playlist->GetItemCount() - 1; i >= 0; --i)
                if (const TMdrPlaylistItem *entry = playlist->GetItem(i);
                    entry && entry->SongItem() && entry->SongItem()->SongId() == songId)
                    playlist->Delete(i);
    // Selected entries point at the song itself, where playlist entries hold a reference to it,
    // hence SongId as a field here and as a call above.
    for (int i = FSelectedSongs->Count() - 1; i >= 0; --i)
        if (const TMdrSelectedSongItem *entry = FSelectedSongs->GetItem(i);
            entry && entry->SongItem() && entry->SongItem()->SongId == songId)
            FSelectedSongs->Delete(i);
}

// ---------------------------------------------------------------- delete trees

void TMdrSongsManager::songTree(qint32 songId, bool keepAlbum)
{
    TMdrMediaManager *library = MediaManager();
    TMdrSongItem *song = library->GetSongs()->FindSongById(songId);
    // songTree and fileTree call each other. The set of ids being deleted ends that circle: a song
    // already under way returns here at once.
    if (!song || FDeletingSongs.contains(songId))
        return;
    FDeletingSongs.insert(songId);
    // Both ids are saved now because the song item may be gone once its file has been deleted.
    const qint32 artistId = song->ArtistId();
    const qint32 albumId = song->AlbumId();
    // The file goes first. Say song 7 lies in file 3: songTree(7) calls fileTree(3), which may
    // call songTree(7) again, and that returns at the guard. If the deletion began at file 3, the
    // file is already marked and is not entered a second time.
    if (!FDeletingFiles.contains(song->FileId()))
        fileTree(song->FileId());
    // Deleting the file may already have taken the song with it, so it is looked up afresh; the
    // pointer from the start must not be used after fileTree.
    if (library->GetSongs()->FindSongById(songId)) {
        FLocalMan->DeleteSongEntry(songId);
        // A song whose album cannot be found still leaves the library.
        TMdrAllSongLinks *songs = library->GetSongs();
        if (TMdrSongItem *still = songs->FindSongById(songId))
            songs->Delete(songs->IndexOf(still));
        // The file's notice came while the song was still counted.
        if (OnUpdateSongsSpace)
            OnUpdateSongsSpace(this);
    }
    FDeletingSongs.remove(songId);
    // albumTree passes true because it removes the album itself once its songs are gone; cascading
    // from here would start that work a second time.
    if (keepAlbum)
        return;
    TMdrArtistItem *artist = library->GetArtists()->FindArtistById(artistId);
    TMdrAlbumItem *album = artist ? artist->FindAlbumById(albumId) : nullptr;
    // liveSongCount drops dangling references first, so an album holding nothing but references to
    // deleted songs counts as empty. Passing false lets the cascade go on to the artist.
    if (album && liveSongCount(*album) == 0)
        albumTree(albumId, false);
}

void TMdrSongsManager::fileTree(qint32 fileId)
{
    TMdrMediaManager *library = MediaManager();
    TMdrFileItem *file = library->GetFiles()->FindFileById(fileId);
    // An unknown file or one already being deleted ends here, which is the other half of the guard
    // in songTree.
    if (!file || FDeletingFiles.contains(fileId))
        return;
    FDeletingFiles.insert(fileId);
    // Kept for the folder check below, because the file item does not outlast DeleteFileEntry.
    const qint32 dirId = file->DirId;
    if (DelSongWhenDelFile) {
        QList<qint32> songIds;
        // The ids are collected before the first deletion, since one file can hold several songs
        // and each songTree call changes the library.
        library->GetSongIdsOfFile(fileId, songIds);
        for (qint32 songId : std::as_const(songIds))
            songTree(songId, false);
    }
    FLocalMan->DeleteFileEntry(fileId);
    FDeletingFiles.remove(fileId);
    if (!DelDirectoryIfFileNull)
        return;
    TMdrDirectoryItem *folder = library->GetDirectories()->FindDirectoryById(dirId);
    // The folder is looked up again by id and goes when its last file has left it. With
    // DelDirectoryIfFileNull off, empty folders stay.
    if (folder && folder->GetFileCount() == 0)
        FLocalMan->DeleteFolderEntry(dirId);
}

// Goes over the song ids taken before the first deletion, so that a
// reference naming no song cannot hold the loop.
void TMdrSongsManager::albumTree(qint32 albumId, bool keepArtist)
{
    TMdrMediaManager *library = MediaManager();
    TMdrAlbumItem *album = library->GetAlbums()->FindAlbumById(albumId);
    if (!album)
        return;
    // Read before the songs go, because the album item may not survive the loop and the artist
    // check needs the id.
    const qint32 artistId = album->ArtistId();
    // Passing true keeps songTree from deleting this album when its last song leaves, while this
    // method is still working on it.
    for (qint32 songId : songIdsOf(*album))
        songTree(songId, true);
    FLocalMan->DeleteAlbumEntry(albumId);
    TMdrAllAlbumLinks *albums = library->GetAlbums();
    // DeleteAlbumEntry may leave the album behind, so a second lookup decides whether it has to be
    // taken out of the list directly.
    if (TMdrAlbumItem *still = albums->FindAlbumById(albumId)) {
        // An album whose artist cannot be found still leaves the library.
        albums->Delete(albums->IndexOf(still));
        library->DeleteAlbumCover(albumId);
    }
    if (keepArtist)
        return;
    TMdrArtistItem *artist = library->GetArtists()->FindArtistById(artistId);
    // An artist without live albums follows. When artistTree is the caller, keepArtist is true and
    // this point is not reached, so the two do not call each other in circles.
    if (artist && liveAlbumCount(*artist) == 0)
        artistTree(artistId);
}

void TMdrSongsManager::artistTree(qint32 artistId)
{
    TMdrMediaManager *library = MediaManager();
    TMdrArtistItem *artist = library->GetArtists()->FindArtistById(artistId);
    if (!artist)
        return;
    // Album ids are copied first, because each albumTree call can shorten the artist's list.
    // References to missing albums are included and albumTree returns at once for them.
    QList<qint32> albumIds;
    for (int i = 0; i < artist->Count(); ++i)
        if (const auto *ref = UltraCast<const TMdrRefAlbumItem *>(artist->Items(i)))
            albumIds.append(ref->AlbumId());
    for (qint32 albumId : std::as_const(albumIds))
        albumTree(albumId, true);
    FLocalMan->DeleteArtistEntry(artistId);
}

void TMdrSongsManager::DeleteFileTree(TMdrFileItem *file)
{
    // Unlike the other delete methods, this one neither pauses the threads nor marks the data
    // modified. Since pauses do not nest, that leaves it callable from within an edit that already
    // holds one.
    if (file && FLocalMan)
        fileTree(file->FileId);
}

void TMdrSongsManager::DeleteSong(TMdrSongItem *song, bool keepAlbum)
{
    // The id is passed by value, so the tree does not depend on the item that it is about to
    // delete. The caller's pointer must not be used afterwards.
    if (song && FLocalMan)
        paused([&] { songTree(song->SongId, keepAlbum); });
}

void TMdrSongsManager::DeleteAlbum(TMdrAlbumItem *album, bool keepArtist)
{
    if (album && FLocalMan)
        paused([&] { albumTree(album->AlbumId, keepArtist); });
}

void TMdrSongsManager::DeleteArtist(TMdrArtistItem *artist)
{
    if (artist && FLocalMan)
        paused([&] { artistTree(artist->ArtistId); });
}

void TMdrSongsManager::DeleteFolder(TMdrDirectoryItem *folder)
{
    // Hands the folder straight to the local manager; fileTree and its options play no part here.
    if (folder && FLocalMan)
        paused([&] { FLocalMan->DeleteFolderEntry(folder->DirId); });
}

void TMdrSongsManager::DeleteCombineAlbum(TMdrCombineAlbumItem *album)
{
    if (album && FLocalMan)
        paused([&] { FLocalMan->DeleteCombineAlbumEntry(album->AlbumId); });
}

// ---------------------------------------------------------------- renames and moves

void TMdrSongsManager::RenameSong(TMdrSongItem *song, const QString &title)
{
    if (!song || !FLocalMan)
        return;
    paused([&] { FLocalMan->RenameSongEntry(song->ArtistId(), song->AlbumId(), title, song->SongId); });
    // Refreshed after paused() has returned, so the browser is updated with the threads running
    // again.
    DoRefreshMediaBrowser();
}

TMdrFileRenameResult TMdrSongsManager::RenameFile(TMdrFileItem *file, const QString &newName, QString *systemError)
{
    if (!file || !FLocalMan)
        return frNoRecord;
    // The result is set inside the body, so it needs a value beforehand; frNoRecord is kept for a
    // missing file or local manager.
    TMdrFileRenameResult result = frFailed;
    paused([&] { result = FLocalMan->RenameFileEntry(file->FileId, newName, systemError); });
    return result;
}

void TMdrSongsManager::RenameAlbumEntry(TMdrAlbumItem *album, const QString &name)
{
    if (!album || !FLocalMan)
        return;
    paused([&] {
        FLocalMan->RenameAlbumEntry(album->ArtistId(), album->AlbumId, name);
        // The album item gets the name here as well, so it is right whatever RenameAlbumEntry did
        // to it.
        album->SetAlbumName(name);
    });
}

void TMdrSongsManager::RenameArtistEntry(TMdrArtistItem *artist, const QString &name)
{
    if (artist && FLocalMan)
        paused([&] { FLocalMan->RenameArtistEntry(artist->ArtistId, name); });
}

bool TMdrSongsManager::RenameArtist(TMdrArtistItem *artist, const QString &name)
{
    // Renaming to a name another artist holds becomes a merge: the songs move over, keeping their
    // album names, and the old artist goes. An empty name is refused.
    if (!artist || name.isEmpty() || !FLocalMan)
        return false;
    TMdrAllArtistLinks *artists = MediaManager()->GetArtists();
    TMdrArtistItem *other = artists->GetArtist(artists->IndexOfArtist(name, aitLocalFile));
    // Finding the artist itself, as when the name is unchanged, is a plain rename and not a merge.
    if (!other || other == artist) {
        RenameArtistEntry(artist, name);
        return true;
    }
    // One pause over the whole merge: the pause does not nest.
    paused([&] {
        // Id, target name and the list of moves are taken up front, because MoveSongToArtistAlbum
        // deletes albums, and finally the artist, as they become empty.
        const qint32 artistId = artist->ArtistId;
        const QString targetName = other->ArtistName();
        QList<std::pair<qint32, QString>> moves;
        for (int a = 0; a < artist->GetAlbumCount(); ++a)
            if (const TMdrAlbumItem *album = artist->GetAlbum(a))
                for (qint32 songId : songIdsOf(*album))
                    moves.append({songId, album->AlbumName()});
        // Each song is looked up by id at its turn; an id that finds no song gives null, which
        // MoveSongToArtistAlbum ignores.
        for (const auto &[songId, albumName] : std::as_const(moves))
            MoveSongToArtistAlbum(MediaManager()->GetSongs()->FindSongById(songId), targetName, albumName);
        // The last move normally removes the artist. If it is still there, for instance because it
        // had no songs to move, the tree removes it with what it still holds.
        if (artists->FindArtistById(artistId))
            artistTree(artistId);
    });
    return true;
}

bool TMdrSongsManager::RenameAlbum(TMdrArtistItem *artist, TMdrAlbumItem *album, const QString &name)
{
    if (!artist || !album || name.isEmpty() || !FLocalMan)
        return false;
    // Looks among this artist's albums, so an album of the same name by another artist does not
    // cause a merge.
    const int at = artist->IndexOfAlbumName(name);
    TMdrAlbumItem *other = at >= 0 ? artist->GetAlbum(at) : nullptr;
    if (!other || other == album) {
        RenameAlbumEntry(album, name);
        return true;
    }
    paused([&] {
        // Copied for the same reason as in RenameArtist: the old album disappears when its last
        // song has moved.
        const qint32 albumId = album->AlbumId;
        const QString artistName = artist->ArtistName();
        const QString targetName = other->AlbumName();
        for (qint32 songId : songIdsOf(*album))
            MoveSongToArtistAlbum(MediaManager()->GetSongs()->FindSongById(songId), artistName, targetName);
        if (MediaManager()->GetAlbums()->FindAlbumById(albumId))
            albumTree(albumId, false);
    });
    return true;
}

void TMdrSongsManager::MoveSongToArtistAlbum(TMdrSongItem *song, const QString &artistName, const QString &albumName)
{
    // Finds or creates the target artist and album, links the song there, unlinks it from its old
    // places, then removes what became empty. It does not pause the threads or mark the data
    // modified itself; RenameArtist and RenameAlbum call it inside their own pause.
    if (!song || !FLocalMan)
        return;
    TMdrMediaManager *library = MediaManager();
    const qint32 oldArtistId = song->ArtistId();
    const qint32 oldAlbumId = song->AlbumId();
    TMdrAlbumItem *oldAlbum = library->GetAlbums()->FindAlbumById(oldAlbumId);
    // The name is needed later to find the combined album, which is searched by name. When the
    // album is missing, the song's own album name is used.
    const QString oldAlbumName = oldAlbum ? oldAlbum->AlbumName() : song->GetAlbumName();

    TMdrAllArtistLinks *artists = library->GetArtists();
    TMdrArtistItem *target = artists->GetArtist(artists->IndexOfArtist(artistName, aitNone));
    if (!target) {
        // No such artist yet: one is created, and AddArtistEntry returns its index in the artist
        // list.
        TMdrSongData record;
        record.ArtistName = artistName;
        target = artists->GetArtist(FLocalMan->AddArtistEntry(record, aitLocalFile, -1));
    }
    if (!target)
        return;
    TMdrAllAlbumLinks *albums = library->GetAlbums();
    // The search uses artist id and name together, so equal album names under different artists
    // stay separate albums.
    TMdrAlbumItem *targetAlbum = albums->GetAlbum(albums->IndexOfAlbum(target->ArtistId, albumName));
    if (!targetAlbum) {
        TMdrSongData record;
        record.ArtistName = target->ArtistName();
        record.ArtistId = target->ArtistId;
        record.AlbumName = albumName;
        if (oldAlbum) {
            // A new album takes genres and release date from the one the song leaves, as a fresh
            // entry would have neither.
            record.Genres = oldAlbum->Genres;
            record.ReleaseDate = TUltraText::DateToText(oldAlbum->ReleaseDate, false);
        }
        targetAlbum = FLocalMan->AddAlbumEntry(record, -1);
        if (targetAlbum && oldAlbum)
            targetAlbum->ReleaseDate = TUltraText::TextToDate(record.ReleaseDate);
    }
    if (!targetAlbum)
        return;
    // The song is already where it should be. Going on would unlink it from the very album it
    // belongs to.
    if (target->ArtistId == oldArtistId && targetAlbum->AlbumId == oldAlbumId)
        return;

    if (TMdrFileItem *file = song->GetFileItem()) {
        TMdrSongData record;
        record.SongName = song->Title();
        record.SongType = song->SongType;
        // A negative length is raised to 0 before the cast; -1 would otherwise turn into
        // 4294967295.
        record.SongLength = quint32(qMax(0, song->SongLength));
        record.Genres = song->Genres;
        record.MediaType = song->MediaType;
        record.ArtistId = target->ArtistId;
        record.AlbumId = targetAlbum->AlbumId;
        record.ArtistName = target->ArtistName();
        record.AlbumName = targetAlbum->AlbumName();
        // The existing song id goes in, so the entry stands for the same song and references by
        // that id keep their meaning.
        FLocalMan->AddSongEntry(file, target, song->SongId, record, targetAlbum);
    }
    // Removes each reference to this song from a list, running backwards because of the deletions;
    // a null list is accepted.
    auto dropFrom = [&](TUltraLinkObject *list) {
        if (!list)
            return;
        for (int i = list->Count() - 1; i >= 0; --i)
            if (const auto *ref = UltraCast<const TMdrRefSongItem *>(list->Items(i)); ref && ref->SongId() == song->SongId)
                list->Delete(i);
    };
    TMdrAllCombineAlbumLinks *combined = library->GetCombineAlbums();
    if (targetAlbum->AlbumId != oldAlbumId) {
        // A combined album is tied to its albums by name. Moving a song from "Live" by one artist
        // to "Live" by another leaves it in the same combined album, so the reference is dropped
        // just when the names differ.
        if (TMdrCombineAlbumItem *together = combined->GetCombineAlbum(combined->IndexOfAlbumName(oldAlbumName));
            together && together->AlbumName() != targetAlbum->AlbumName())
            dropFrom(together);
        dropFrom(oldAlbum);
    }
    if (target->ArtistId != oldArtistId)
        if (TMdrArtistItem *oldArtist = artists->FindArtistById(oldArtistId))
            dropFrom(oldArtist->FindAlbumById(oldAlbumId));
    // The ids change after the old links are gone; the clean-up below relies on the ids saved at
    // the start.
    song->SetArtistId(target->ArtistId);
    song->SetAlbumId(targetAlbum->AlbumId);

    // Clean-up of what the move emptied.
    if (TMdrArtistItem *oldArtist = artists->FindArtistById(oldArtistId); oldArtist && oldArtist != target) {
        // Skipped when the artist stays the same. Otherwise references to missing or emptied
        // albums go, and an artist left with none is removed.
        for (int i = oldArtist->Count() - 1; i >= 0; --i) {
            const auto *ref = UltraCast<const TMdrRefAlbumItem *>(oldArtist->Items(i));
            TMdrAlbumItem *album = ref ? ref->GetAlbumItem() : nullptr;
            if (!album || liveSongCount(*album) == 0)
                oldArtist->Delete(i);
        }
        if (oldArtist->Count() == 0)
            artists->Delete(artists->IndexOf(oldArtist));
    }
    // The target album is excluded, and liveSongCount clears dangling references before it
    // decides.
    if (TMdrAlbumItem *left = albums->FindAlbumById(oldAlbumId); left && left != targetAlbum && liveSongCount(*left) == 0)
        albums->Delete(albums->IndexOf(left));
    if (TMdrCombineAlbumItem *together = combined->GetCombineAlbum(combined->IndexOfAlbumName(oldAlbumName));
        together && liveSongCount(*together) == 0)
        combined->Delete(combined->IndexOf(together));
}

// ---------------------------------------------------------------- covers, favourites, ratings

void TMdrSongsManager::SetAlbumCover(TMdrAlbumItem *album, const QString &fileName)
{
    if (!album)
        return;
    album->SetCoverFileName(fileName);
    // Clearing the loaded flag makes the new file name count as a cover not yet loaded, so the old
    // picture is not taken for it.
    album->SetCoverLoaded(false);
    if (TMdrMediaManager *library = MediaManager()) {
        TMdrAllCombineAlbumLinks *combined = library->GetCombineAlbums();
        // The combined album of the same name takes the cover too, so both show the same one.
        if (TMdrCombineAlbumItem *together = combined->GetCombineAlbum(combined->IndexOfAlbumName(album->AlbumName()))) {
            together->SetCoverFileName(fileName);
            together->SetCoverLoaded(false);
        }
    }
}

void TMdrSongsManager::AddToMyFavoriteSongs(TMdrSongItem *song)
{
    TMdrMediaManager *library = MediaManager();
    if (!song || !library)
        return;
    TMdrMyFavoriteSongsItem *favourites = library->GetMyHabits()->MyFavoriteSongs();
    TMdrMyFavoriteSongItem *entry = favourites->NewFavoriteItem();
    entry->SongItem()->SetSongId(song->SongId);
    // The list owns the entry once it holds it. If AddFavorite refused it, or returned the index
    // of a different entry, the new one belongs to nobody and is deleted here.
    if (const int index = favourites->AddFavorite(entry); index < 0 || favourites->Items(index) != entry)
        delete entry;
    saveHabits();
}

bool TMdrSongsManager::RemoveFromMyFavoriteSongs(TMdrMyFavoriteSongItem *entry)
{
    TMdrMediaManager *library = MediaManager();
    if (!entry || !library)
        return false;
    TMdrMyFavoriteSongsItem *favourites = library->GetMyHabits()->MyFavoriteSongs();
    // The pointer is searched for before use, so an entry that is not in the list gives false.
    // Unlike AddToMyFavoriteSongs, this does not save the habits.
    const int index = favourites->IndexOf(entry);
    if (index < 0)
        return false;
    favourites->Delete(index);
    return true;
}

void TMdrSongsManager::DoMyHabitsChanged()
{
    // The handler runs before the save, so habit changes it makes are saved along with the rest.
    if (OnMyHabitsChanged)
        OnMyHabitsChanged(this);
    saveHabits();
}

void TMdrSongsManager::saveHabits()
{
    // Not written: they go with the next save of the whole library, which
    // tells a failure and tries again.
    if (TMdrMediaManager *library = MediaManager(); library && !library->SaveMyHabits())
        SetDataModified(true);
}

int TMdrSongsManager::SetSongRating(TMdrSongItem *song, qint32 rate)
{
    // Returns the number of songs changed, 0 or 1, so a caller can add up the results over several
    // songs. It does not mark the data modified.
    if (!song || song->Rate == rate)
        return 0;
    song->Rate = rate;
    return 1;
}

// ---------------------------------------------------------------- playlists

TMdrPlaylistItems *TMdrSongsManager::newPlaylist(const QString &name, const QList<TMdrSongItem *> &songs)
{
    TMdrMediaManager *library = MediaManager();
    if (!library)
        return nullptr;
    TMdrPlaylistItems *playlist = library->NewPlaylist();
    playlist->SetCatalogTitle(name);
    TMdrAllPlaylistsLinks *playlists = library->GetPlaylists();
    const int index = playlists->AddPlaylist(playlist);
    // AddPlaylist may answer with the index of another playlist. Then the new one is deleted and
    // the songs go to the playlist found there, which is also what the caller gets back.
    if (playlists->GetPlaylist(index) != playlist) {
        delete playlist;
        playlist = playlists->GetPlaylist(index);
    }
    if (playlist)
        AddSongsToPlaylist(songs, playlist);
    // Marked and announced after the songs are in, so a handler sees the finished playlist.
    SetDataModified(true);
    DoPlaylistChanged();
    return playlist;
}

void TMdrSongsManager::DoPlaylistChanged()
{
    if (OnPlaylistChanged)
        OnPlaylistChanged(this);
}

int TMdrSongsManager::CreatePlaylist(const QString &name)
{
    if (name.isEmpty())
        return -1;
    // The index is looked up from the playlist returned, which can be an existing one. An empty
    // name or a missing library gives -1.
    TMdrPlaylistItems *playlist = newPlaylist(name, {});
    return playlist ? MediaManager()->GetPlaylists()->IndexOf(playlist) : -1;
}

TMdrPlaylistItems *TMdrSongsManager::CreatePlaylistFromArtist(TMdrArtistItem *artist, const QString &name)
{
    return artist ? newPlaylist(name, SongsOf(artist)) : nullptr;
}

TMdrPlaylistItems *TMdrSongsManager::CreatePlaylistFromSelected(TMdrSelectedSongItem *selection, const QString &name)
{
    if (!selection)
        return nullptr;
    // Follows the order of the selection; entries without a song are left out, and repeated songs
    // stay repeated.
    QList<TMdrSongItem *> songs;
    for (int i = 0; i < selection->Count(); ++i)
        if (const TMdrSelectedSongItem *entry = selection->GetItem(i); entry && entry->SongItem())
            songs.append(entry->SongItem());
    return newPlaylist(name, songs);
}

TMdrPlaylistItems *TMdrSongsManager::CreatePlaylistFromBrowserSelection(const QList<QList<TMdrSongItem *>> &rows,
                                                                       const QString &name)
{
    QList<TMdrSongItem *> songs;
    for (const QList<TMdrSongItem *> &row : rows)
        for (TMdrSongItem *song : row)
            if (song)
                songs.append(song);
    return newPlaylist(name, songs);
}

TMdrPlaylistItems *TMdrSongsManager::CreatePlaylistFromFolder(TMdrDirectoryItem *folder, const QString &name)
{
    if (!folder || !MediaManager())
        return nullptr;
    QList<TMdrSongItem *> songs;
    // Takes the one song id each file item carries; a file whose id finds no song adds nothing.
    for (int i = 0; i < folder->GetFileCount(); ++i)
        if (const TMdrFileItem *file = folder->GetFile(i))
            if (TMdrSongItem *song = MediaManager()->GetSongs()->FindSongById(file->SongId))
                songs.append(song);
    return newPlaylist(name, songs);
}

TMdrPlaylistItems *TMdrSongsManager::CreatePlaylistFromGenre(TMdrGenreItems *genre, const QString &name)
{
    return genre ? newPlaylist(name, SongsOf(genre)) : nullptr;
}

TMdrPlaylistItems *TMdrSongsManager::CreatePlaylistFromHabitsList(TMdrMyHabitsItemsObject *list, const QString &name)
{
    return list ? newPlaylist(name, SongsOf(list)) : nullptr;
}

TMdrPlaylistItems *TMdrSongsManager::CreatePlaylistFromCombineAlbum(TMdrCombineAlbumItem *album, const QString &name)
{
    return album ? newPlaylist(name, SongsOf(album)) : nullptr;
}

void TMdrSongsManager::AddSongsToPlaylist(const QList<TMdrSongItem *> &songs, TMdrPlaylistItems *playlist)
{
    if (!playlist || songs.isEmpty())
        return;
    playlist->AddSongs(songs);
}

QString TMdrSongsManager::GetUntitledPlaylistName()
{
    const QString pattern = MdrLibraryText(QStringLiteral("UntitledPlaylistTitle"));
    TMdrAllPlaylistsLinks *playlists = MediaManager() ? MediaManager()->GetPlaylists() : nullptr;
    // Tries 1, 2, 3 and so on until a name is free, ignoring case. With the text "List %d" and
    // playlists "list 1" and "List 3", the result is "List 2". The text has to contain %d: the
    // changing number is what lets the loop end.
    for (int n = 1;; ++n) {
        const QString name = QString(pattern).replace(QLatin1String("%d"), QString::number(n));
        bool taken = false;
        for (int i = 0; playlists && i < playlists->GetPlaylistsCount() && !taken; ++i)
            if (const TMdrPlaylistItems *playlist = playlists->GetPlaylist(i))
                taken = playlist->GetCatalogTitle().compare(name, Qt::CaseInsensitive) == 0;
        if (!taken)
            return name;
    }
}

// ---------------------------------------------------------------- collections

namespace {

// The songs of a list that holds them directly (album, genre, combined album).
template <typename List>
QList<TMdrSongItem *> songsOfCollection(const List *list)
{
    // A null list gives an empty result, so callers need no check of their own; slots without a
    // song are skipped.
    QList<TMdrSongItem *> songs;
    for (int i = 0; list && i < list->GetSongCount(); ++i)
        if (TMdrSongItem *song = list->GetSong(i))
            songs.append(song);
    return songs;
}

} // namespace

QList<TMdrSongItem *> TMdrSongsManager::SongsOf(const TMdrAlbumItem *album)
{
    return songsOfCollection(album);
}

QList<TMdrSongItem *> TMdrSongsManager::SongsOf(const TMdrArtistItem *artist)
{
    QList<TMdrSongItem *> songs;
    // Songs come album by album in the artist's order. An album slot that is null adds nothing.
    for (int i = 0; artist && i < artist->GetAlbumCount(); ++i)
        songs += SongsOf(artist->GetAlbum(i));
    return songs;
}

QList<TMdrSongItem *> TMdrSongsManager::SongsOf(const TMdrPlaylistItems *playlist)
{
    QList<TMdrSongItem *> songs;
    for (int i = 0; playlist && i < playlist->GetItemCount(); ++i)
        if (const TMdrPlaylistItem *entry = playlist->GetItem(i); entry && entry->SongItem())
            if (TMdrSongItem *song = entry->SongItem()->GetSongItem())
                songs.append(song);
    return songs;
}

QList<TMdrSongItem *> TMdrSongsManager::SongsOf(const TMdrGenreItems *genre)
{
    return songsOfCollection(genre);
}

QList<TMdrSongItem *> TMdrSongsManager::SongsOf(const TMdrCombineAlbumItem *album)
{
    return songsOfCollection(album);
}

QList<TMdrSongItem *> TMdrSongsManager::SongsOf(const TMdrMyHabitsItemsObject *list)
{
    QList<TMdrSongItem *> songs;
    if (!list)
        return songs;
    // A top artists list has entries that name artists, not songs, so each one is expanded into
    // all songs of that artist. The other habit lists give one song per entry.
    const auto *artists = dynamic_cast<const TMdrTopHitsArtistsItem *>(list);
    for (int i = 0; i < list->Count(); ++i) {
        const TMdrMyHabitsItemObject *entry = list->GetHabitItem(i);
        if (!entry)
            continue;
        if (artists) {
            const auto *hit = dynamic_cast<const TMdrTopHitsArtistItem *>(entry);
            TMdrMediaManager *library = TMdrMediaManager::Global();
            // An artist no longer in the library comes back as null, for which SongsOf returns an
            // empty list.
            if (hit && library)
                songs += SongsOf(library->GetArtists()->FindArtistById(hit->ArtistId));
        } else if (TMdrSongItem *song = entry->Song()) {
            songs.append(song);
        }
    }
    return songs;
}

QList<TMdrSongItem *> TMdrSongsManager::SongsOf(const TMdrDirectoryItem *folder) const
{
    QList<TMdrSongItem *> songs;
    TMdrMediaManager *library = MediaManager();
    for (int i = 0; folder && library && i < folder->GetFileCount(); ++i)
        if (const TMdrFileItem *file = folder->GetFile(i))
            if (TMdrSongItem *song = library->GetSongs()->FindSongById(library->GetFirstSongIdOfFile(file->FileId)))
                songs.append(song);
    return songs;
}

// ---------------------------------------------------------------- now playing

int TMdrSongsManager::AddSongToNowPlayings(TMdrSongItem *song, int position)
{
    // Whoever owns the now playing list does the inserting through this event and returns the
    // index used. Without a handler the answer is -1, as for a null song.
    if (!song || !OnAddSongItemToNowPlayings)
        return -1;
    return OnAddSongItemToNowPlayings(this, song, position);
}

void TMdrSongsManager::AfterAddToNowPlayings(int index)
{
    if (OnAfterAddToNowPlayings)
        OnAfterAddToNowPlayings(this, index);
}

void TMdrSongsManager::DoClearNowPlayings()
{
    if (OnClearNowPlayings)
        OnClearNowPlayings(this);
}

// Last song first: the first one handed is placed by the list's own rule,
// each later one at the index that one got, which pushes the ones before
// it down. The collection so lands in its order whatever the list's rule.
int TMdrSongsManager::handOver(const QList<TMdrSongItem *> &songs)
{
    // Take A, B, C and a list X, Y that appends by its own rule. C is handed with -1 and lands at
    // 2, so the anchor becomes 2; B goes in at 2, then A at 2, giving X, Y, A, B, C. The returned
    // 2 is where A stands. An empty collection returns -1.
    int anchor = -1;
    for (qsizetype i = songs.size() - 1; i >= 0; --i) {
        const int index = AddSongToNowPlayings(songs.at(i), anchor);
        // The anchor is set by the first song accepted. If a song is refused with a negative index
        // before that, the next one is still placed by the list's rule.
        if (anchor < 0 && index >= 0)
            anchor = index;
    }
    return anchor;
}

int TMdrSongsManager::AddSongsToNowPlayings(const QList<TMdrSongItem *> &songs)
{
    return handOver(songs);
}

int TMdrSongsManager::AddAlbumToNowPlayings(TMdrAlbumItem *album)
{
    return album ? handOver(SongsOf(album)) : -1;
}

int TMdrSongsManager::AddArtistToNowPlayings(TMdrArtistItem *artist)
{
    return artist ? handOver(SongsOf(artist)) : -1;
}

int TMdrSongsManager::AddPlaylistToNowPlayings(TMdrPlaylistItems *playlist)
{
    if (!playlist)
        return -1;
    // Clearing comes before the songs are handed over, or it would take them away too. Without
    // options the list is cleared as well.
    if (!FOptions || FOptions->PlaylistSet->PlayAllPlaylistCleared)
        DoClearNowPlayings();
    return handOver(SongsOf(playlist));
}

int TMdrSongsManager::AddGenreToNowPlayings(TMdrGenreItems *genre)
{
    return genre ? handOver(SongsOf(genre)) : -1;
}

int TMdrSongsManager::AddFolderToNowPlayings(TMdrDirectoryItem *folder)
{
    return folder ? handOver(SongsOf(folder)) : -1;
}

int TMdrSongsManager::AddCombineAlbumToNowPlayings(TMdrCombineAlbumItem *album)
{
    return album ? handOver(SongsOf(album)) : -1;
}

int TMdrSongsManager::AddHabitsListToNowPlayings(TMdrMyHabitsItemsObject *list)
{
    return list ? handOver(SongsOf(list)) : -1;
}

int TMdrSongsManager::AddCatalogItemToNowPlayings(int index)
{
    if (LocalShowType == lstSearch) {
        // Search results have their own way of adding, so they are dealt with before the index is
        // checked against a show group.
        const int result = index < 0 ? -1 : AddSearchGroupToNowPlayings(index);
        return result < 0 ? -1 : result;
    }
    TUltraLinkObject *group = GetShowGroup();
    // The index is a position in the group GetShowGroup returns for the current show type, so it
    // must come from a view of that same type.
    if (!group || index < 0 || index >= group->Count())
        return -1;
    TUltraLinkObject *item = group->Items(index);
    int result = -1;
    // A cast that yields null is harmless here, since the Add methods answer null with -1.
    switch (LocalShowType) {
    case lstCombineAlbums: result = AddCombineAlbumToNowPlayings(UltraCast<TMdrCombineAlbumItem *>(item)); break;
    case lstFolders: result = AddFolderToNowPlayings(UltraCast<TMdrDirectoryItem *>(item)); break;
    case lstArtists: result = AddArtistToNowPlayings(UltraCast<TMdrArtistItem *>(item)); break;
    case lstGenres: result = AddGenreToNowPlayings(dynamic_cast<TMdrGenreItems *>(item)); break;
    case lstPlaylists: result = AddPlaylistToNowPlayings(dynamic_cast<TMdrPlaylistItems *>(item)); break;
    case lstMyHabits: result = AddHabitsListToNowPlayings(dynamic_cast<TMdrMyHabitsItemsObject *>(item)); break;
    case lstSearch: break;
    }
    // Negative results are all reported as -1, so callers have one value to test for.
    return result < 0 ? -1 : result;
}

// ---------------------------------------------------------------- show groups and shell

TUltraLinkObject *TMdrSongsManager::GetShowGroup()
{
    TMdrMediaManager *library = MediaManager();
    if (!library)
        return nullptr;
    // The groups belong to the library or the search; callers must not delete what they get.
    // LocalShowType alone decides which one is returned.
    switch (LocalShowType) {
    case lstCombineAlbums: return library->GetCombineAlbums();
    case lstFolders: return library->GetDirectories();
    case lstArtists: return library->GetArtists();
    case lstGenres: return library->GetGenres();
    case lstPlaylists: return library->GetPlaylists();
    case lstMyHabits: return library->GetMyHabits();
    case lstSearch: return SearchGroup();
    }
    return nullptr;
}

TMdrMediaGroupType TMdrSongsManager::SwitchShowType(TMdrMediaGroupType type)
{
    // GetShowGroup and AddCatalogItemToNowPlayings read this value, so indexes taken under the old
    // type are meaningless after the switch.
    LocalShowType = type;
    return type;
}

bool TMdrSongsManager::ExploreFolder(TMdrDirectoryItem *folder)
{
    if (!folder)
        return false;
    const QString path = QFileInfo(folder->Directory()).filePath();
    // The shell is called for an existing folder alone; a path that is gone, such as one on an
    // unplugged drive, gives false.
    return QFileInfo(path).isDir() && TUltraShell::ExploreFolder(path);
}

bool TMdrSongsManager::LocateFileInExplorer(TMdrFileItem *file)
{
    // The checks run left to right, so a null file or a missing one returns false before the shell
    // is asked.
    return file && QFileInfo(file->LocalPath()).isFile() && TUltraShell::SelectInExplorer(file->LocalPath());
}
