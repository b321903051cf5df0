// The entry operations of the local manager: adding, renaming and deleting
// single entries of the library.
#include "foundation/UltraSysUtils.h"
#include "foundation/UltraText.h"
#include "library/LibraryTexts.h"
#include "library/ListItems.h"
#include "library/LocalManager.h"
#include "library/MediaGroups.h"
#include "library/MediaManager.h"
#include "media/FormatObject.h"
#include "media/FormatsCore.h"
#include "media/MediaFileFormat.h"
#include "platform/Paths.h"

#include <QFile>
#include <QFileInfo>

// A sorted list that already has an equal entry answers Add with the index of that entry. Finding
// something other than child at the index therefore means that child was refused and nobody else
// will use it. The index stays valid afterwards, but the child pointer may not, so callers go on
// with the index or with the item found there.
void TMdrLocalManager::dropIfRefused(TUltraLinkObject &list, int index, TUltraLinkObject *child)
{
    if (list.Items(index) != child)
        delete child;
}

void TMdrLocalManager::addSongReference(TUltraLinkObject *list, const TMdrSongItem &song)
{
    // The reference is owned by the list from the start, and its id is set before Add because the
    // sorted list needs to know the song to find the place. Adding a song the list already holds
    // is normal here: the second reference is refused and deleted.
    TMdrRefSongItem *ref = FMediaManager->NewRefSong(list);
    ref->SetSongId(song.SongId);
    dropIfRefused(*list, list->Add(ref), ref);
}

// Finds or makes the folder, then finds or makes the file record in it. With facts from a scan the
// readability, size and song type are taken as given and the file is not examined again; without
// them each is found out here. The result is nullptr for an unreadable file, a name without a
// known extension, or a folder that could not be entered.
TMdrFileItem *TMdrLocalManager::AddFileEntry(const QString &path, const TMdrReadFileFacts *facts)
{
    const QString localPath = platform::fromStoredPath(path);
    if (!facts && !TUltraSysUtils::IsFileReadable(localPath))
        return nullptr;
    const QFileInfo info(localPath);
    const QString folder = TUltraSysUtils::AddBackslash(info.path());
    const QString name = info.fileName();
    TMdrMediaFileFormat format;
    // For "song.mp3" the last dot is at 4, so the text from 5 on, "mp3", is looked up. A name
    // without a dot gives -1 + 1 = 0 and the whole name is looked up, so a file called just "mp3"
    // would pass as a format; the test for a dot below keeps it out.
    format.LookupExt(QStringView(name).mid(name.lastIndexOf(QLatin1Char('.')) + 1));
    if (name.lastIndexOf(QLatin1Char('.')) < 0 || !format.Found)
        return nullptr;

    // A scan adds the files of one folder after each other: the folder of
    // the last add is taken again while it is still in the library as it
    // was found.
    const bool sameFolder = folder == FLastFolder.Path;
    const QString title = sameFolder ? FLastFolder.Title : FolderTitle(folder);
    TMdrAllDirectoryLinks *folders = FMediaManager->GetDirectories();
    TMdrDirectoryItem *directory = sameFolder ? folders->FindDirectoryById(FLastFolder.Id) : nullptr;
    // The remembered id alone is not enough: the folder may have been deleted or given another
    // title or path since the last add. Any difference leads back to the full search, which also
    // renews FLastFolder.
    if (!directory || directory->Directory() != folder || directory->DirTitle() != title) {
        int index = folders->IndexOfDirectory(title, folder);
        if (index < 0)
            index = AddFolderEntry(folder, title);
        directory = folders->GetDirectory(index);
        if (!directory)
            return nullptr;
        FLastFolder = {folder, title, directory->DirId};
    }
    // The file group's sorted index, not a walk of the folder's entries:
    // each add of a scan would cost as much as the folder holds.
    TMdrAllFileLinks *files = FMediaManager->GetFiles();
    // A record counts as present only when it belongs to this folder and the folder also holds a
    // reference to it. Then it is returned unchanged, so adding the same path again is cheap and
    // makes nothing new.
    if (TMdrFileItem *present = files->GetFile(files->IndexOfFileName(folder + name)))
        if (present->DirId == directory->DirId && directory->FindFileRef(present->FileId))
            return present;

    TMdrFileItem templ;
    templ.DirId = directory->DirId;
    templ.SetFileName(folder + name);
    const qint64 size = facts ? facts->Size : TUltraSysUtils::GetFileSize(localPath);
    // FileSize has 32 bits, so larger sizes are capped: a file of 3221225472 bytes is recorded
    // with 2147483647. The uncapped size from a scan still reaches AddFile through facts.
    templ.FileSize = qint32(qMin<qint64>(size, INT32_MAX));
    return addFileItem(directory, templ, facts);
}

// The title is the last part of the path: "/home/me/Music/" loses its closing slash and gives
// "Music". For the root "/" nothing is left after the slashes are removed, so the folder text
// itself is returned and the title is not empty.
QString TMdrLocalManager::FolderTitle(const QString &folder)
{
    QString path = platform::fromStoredPath(folder);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QString title = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    return title.isEmpty() ? folder : title;
}

int TMdrLocalManager::AddFolderEntry(const QString &folder, const QString &title)
{
    TMdrDirectoryItem *directory = FMediaManager->NewDirectory();
    // Title and path are both set before the add, since folders are looked up by the two together.
    // When an equal folder is there already the new one is deleted and the index leads to the old
    // one.
    directory->SetDirTitle(title);
    directory->SetDirectory(folder);
    TMdrAllDirectoryLinks *folders = FMediaManager->GetDirectories();
    const int index = folders->AddDirectory(directory);
    dropIfRefused(*folders, index, directory);
    return index;
}

// Checks the folder, the name and that the file can be read, then hands over to addFileItem, which
// checks none of these itself.
TMdrFileItem *TMdrLocalManager::AddFileItem(TMdrDirectoryItem *folder, const TMdrFileItem &templ)
{
    if (!folder || templ.FileName().isEmpty())
        return nullptr;
    if (!TUltraSysUtils::IsFileReadable(templ.LocalPath()))
        return nullptr;
    return addFileItem(folder, templ);
}

TMdrFileItem *TMdrLocalManager::addFileItem(TMdrDirectoryItem *folder, const TMdrFileItem &templ,
                                            const TMdrReadFileFacts *facts)
{
    TMdrSongType type = facts ? facts->SongType : MdrSongTypeFromOrdinal(0);
    if (!facts) {
        // The name is emptied first so that the formats object starts from no file rather than
        // from the one of the last call. If it then has no item, the type stays the one of ordinal
        // 0.
        FFormats->SetFileName(QString());
        FFormats->SetFileName(templ.LocalPath());
        if (FFormats->Item())
            type = FFormats->Item()->SongType;
    }
    TMdrAllFileLinks *files = FMediaManager->GetFiles();
    TMdrFileItem *file = files->NewFile();
    // NewFile has given the record its id. It is kept across Assign and put back, because the
    // template is not a library record and its id must not take the place of the new one.
    const qint32 fileId = file->FileId;
    file->Assign(templ);
    file->FileId = fileId;
    file->DirId = folder->DirId;
    file->SongType = type;
    const int index = files->AddFile(file, facts ? std::optional(facts->Size) : std::nullopt);
    // Another record at the index means the group refused this one as a duplicate. The caller then
    // gets the existing record, and no further reference is put in the folder.
    if (files->GetFile(index) != file) {
        delete file;
        return files->GetFile(index);
    }
    TMdrRefFileItem *ref = FMediaManager->NewRefFile(folder);
    ref->SetFileId(file->FileId);
    dropIfRefused(*folder, folder->Add(ref), ref);
    return file;
}

// The index may be that of an artist who was there before; the type and the hint then have no
// effect on that artist. The name is set before the add, as the group needs it to recognize the
// artist.
int TMdrLocalManager::AddArtistEntry(const TMdrSongData &record, TMdrArtistItemType type, qint32 hint)
{
    TMdrArtistItem *artist = FMediaManager->NewArtist(hint);
    artist->SetArtistName(record.ArtistName);
    artist->ArtistType = type;
    TMdrAllArtistLinks *artists = FMediaManager->GetArtists();
    const int index = artists->AddArtist(artist);
    dropIfRefused(*artists, index, artist);
    return index;
}

// The artist must be in the library first; without one nothing is made. A new album goes into the
// album group, then by reference into its artist, then into the combined albums. The last step has
// to come before the songs are added, because AddSongEntry only looks a combined album up and does
// not make one.
TMdrAlbumItem *TMdrLocalManager::AddAlbumEntry(const TMdrSongData &record, qint32 hint)
{
    const QDate date = TUltraText::TextToDate(record.ReleaseDate);
    TMdrArtistItem *artist = FMediaManager->GetArtists()->FindArtistById(record.ArtistId);
    if (!artist)
        return nullptr;
    TMdrAllAlbumLinks *albums = FMediaManager->GetAlbums();
    TMdrAlbumItem *album = albums->NewAlbum(hint);
    if (date.isValid())
        album->ReleaseDate = date;
    album->SetArtistId(record.ArtistId);
    album->SetAlbumName(record.AlbumName);
    album->Genres = record.Genres;
    const int index = albums->AddAlbum(album);
    if (albums->GetAlbum(index) != album) {
        // The artist has that album already.
        delete album;
        return albums->GetAlbum(index);
    }
    TMdrRefAlbumItem *ref = FMediaManager->NewRefAlbum(artist, album->AlbumId);
    dropIfRefused(*artist, artist->Add(ref), ref);

    TMdrAllCombineAlbumLinks *combined = FMediaManager->GetCombineAlbums();
    // Combined albums are found by name alone, without the artist. When two artists each have an
    // album "Greatest Hits", the first one creates the combined album, with its release date if
    // that is valid, and the second one finds it and adds none.
    if (!combined->FindAlbumByKey(album->NameKey())) {
        TMdrCombineAlbumItem *together = FMediaManager->NewCombineAlbum();
        together->SetAlbumName(album->AlbumName());
        if (date.isValid())
            together->ReleaseDate = date;
        dropIfRefused(*combined, combined->AddCombineAlbum(together), together);
    }
    return album;
}

// Searches only the albums the artist refers to, not the whole album group. The answer 0 stands
// for no artist, no such album, or a reference that leads to no album.
qint32 TMdrLocalManager::FindAlbumIdOfArtist(qint32 artistId, const QString &albumName)
{
    const TMdrArtistItem *artist = FMediaManager->GetArtists()->FindArtistById(artistId);
    if (!artist)
        return 0;
    const int index = artist->IndexOfAlbumName(albumName);
    const TMdrAlbumItem *album = index >= 0 ? artist->GetAlbum(index) : nullptr;
    return album ? album->AlbumId : 0;
}

// Goes from the artist to the album among that artist's own, and from there to the song title. A
// step that finds nothing makes the following ones fall through to the answer 0.
qint32 TMdrLocalManager::FindSongIdInAlbum(const QString &title, qint32 artistId, qint32 albumId)
{
    const TMdrArtistItem *artist = FMediaManager->GetArtists()->FindArtistById(artistId);
    const TMdrAlbumItem *album = artist ? artist->FindAlbumById(albumId) : nullptr;
    const int index = album ? album->IndexOfSongTitle(title) : -1;
    const TMdrSongItem *song = index >= 0 ? album->GetSong(index) : nullptr;
    return song ? song->SongId : 0;
}

// Puts the song into the song group first and then into each list that shows it: its album, its
// genre and its combined album. The lists hold only ids, so the song must be in the group before
// them. Without an artist or an album nothing is added and nullptr is returned.
TMdrSongItem *TMdrLocalManager::AddSongEntry(TMdrFileItem *file, TMdrArtistItem *artist, qint32 hint,
                                             const TMdrSongData &record, TMdrAlbumItem *album)
{
    if (!artist || !album)
        return nullptr;
    TMdrAllSongLinks *songs = FMediaManager->GetSongs();
    // A positive hint that finds a song reuses it as it is: title, artist and the other fields of
    // the record are not copied over. If it finds none, the hint is passed to NewSong, so a song
    // that was dropped can come back under its id.
    TMdrSongItem *song = hint > 0 ? songs->FindSongById(hint) : nullptr;
    if (!song) {
        song = songs->NewSong(hint);
        song->SetTitle(record.SongName);
        song->SetFileId(file ? file->FileId : 0);
        song->SetArtistId(record.ArtistId);
        song->SetAlbumId(record.AlbumId);
        song->SongType = record.SongType;
        song->SongLength = qint32(qMin<quint32>(record.SongLength, INT32_MAX));
        song->Genres = record.Genres;
        song->MediaType = record.MediaType;
        const int index = songs->AddSong(song);
        if (songs->GetSong(index) != song) {
            // One song per title, artist and album.
            delete song;
            song = songs->GetSong(index);
        }
    }
    // The length is filled in only while the file has none, so a later record does not replace a
    // known length.
    if (file && file->SongLength == 0)
        file->SongLength = qint32(qMin<quint32>(record.SongLength, INT32_MAX));

    addSongReference(album, *song);
    TMdrAllAlbumLinks *albums = FMediaManager->GetAlbums();
    // The lookup by artist and name may answer with an album object other than the one passed in.
    // Then that one gets the reference too, so the song shows whichever of the two is opened.
    if (TMdrAlbumItem *same = albums->FindAlbumByKey(album->ArtistId(), album->NameKey()); same && same != album)
        addSongReference(same, *song);
    AddSongToGenre(record.Genres, song);
    TMdrAllCombineAlbumLinks *combined = FMediaManager->GetCombineAlbums();
    if (TMdrCombineAlbumItem *together = combined->FindAlbumByKey(album->NameKey()))
        addSongReference(together, *song);
    return song;
}

// Finds the genre by name or makes it, and adds the song to it. An empty genre becomes the
// untitled text of the current language, which is also written into the song so that the song and
// the list it is in agree. Without a song only the genre is looked up or made.
TMdrGenreItems *TMdrLocalManager::AddSongToGenre(const QString &genre, TMdrSongItem *song)
{
    QString text = genre;
    if (text.isEmpty()) {
        text = MdrLibraryText(QStringLiteral("UntitledGenreTitle"));
        if (song)
            song->Genres = text;
    }
    TMdrAllGenresLinks *genres = FMediaManager->GetGenres();
    TMdrGenreItems *list = genres->FindGenreByName(text);
    if (!list) {
        list = genres->NewGenre();
        list->SetCatalogTitle(text);
        const int index = genres->AddGenre(list);
        dropIfRefused(*genres, index, list);
        // Read back by index, because the list made above may just have been refused and deleted.
        list = genres->GetGenre(index);
    }
    if (list && song)
        addSongReference(list, *song);
    return list;
}

void TMdrLocalManager::RenameArtistEntry(qint32 artistId, const QString &name)
{
    // An id that finds nothing is ignored without notice, as in the song and album renames below.
    if (TMdrArtistItem *artist = FMediaManager->GetArtists()->FindArtistById(artistId))
        artist->Rename(name);
}

void TMdrLocalManager::RenameSongEntry(qint32, qint32, const QString &title, qint32 songId)
{
    if (TMdrSongItem *song = FMediaManager->GetSongs()->FindSongById(songId))
        song->SetTitle(title);
}

void TMdrLocalManager::RenameAlbumEntry(qint32, qint32 albumId, const QString &name)
{
    if (TMdrAlbumItem *album = FMediaManager->GetAlbums()->FindAlbumById(albumId))
        album->Rename(name);
}

// Renames the file on disk and then its record. Bad names, an unknown id, a missing source and a
// taken target are sorted out before anything changes. The system's error text is filled in only
// when the rename on disk itself fails.
TMdrFileRenameResult TMdrLocalManager::RenameFileEntry(qint32 fileId, const QString &newName, QString *systemError)
{
    // A separator in the name would move the file to another folder, which this operation does not
    // do; "." and ".." name folders.
    if (newName.isEmpty() || newName == QLatin1String(".") || newName == QLatin1String("..")
        || newName.contains(QLatin1Char('/')) || newName.contains(QLatin1Char('\\')))
        return frBadName;
    TMdrAllFileLinks *files = FMediaManager->GetFiles();
    TMdrFileItem *file = files->FindFileById(fileId);
    if (!file)
        return frNoRecord;
    // The stored folder keeps its own form; only the name changes.
    const QString stored = file->FileName();
    // Stored paths may use either separator. For "C:\Music\a.mp3" the last one is at 8, so cut is
    // 9 and the first 9 characters, "C:\Music\", are kept. Without a separator cut is 0 and the
    // whole name is replaced.
    const int cut = qMax(stored.lastIndexOf(QLatin1Char('/')), stored.lastIndexOf(QLatin1Char('\\'))) + 1;
    const QString renamed = stored.left(cut) + newName;
    const QString from = file->LocalPath();
    const QString to = platform::fromStoredPath(renamed);
    if (from == to)
        return frRenamed;
    if (!QFileInfo::exists(from))
        return frMissing;
    if (QFileInfo::exists(to))
        return frExists;
    // The log entry comes before the change on disk: if it cannot be made the file is left alone,
    // and if the disk refuses the rename the entry is dropped again.
    if (!FMediaManager->LogFileRename(fileId, stored, renamed))
        return frFailed;
    QFile onDisk(from);
    if (!onDisk.rename(to)) {
        if (systemError)
            *systemError = onDisk.errorString();
        FMediaManager->DropFileRename();
        return frFailed;
    }
    // Goes through the group and not straight to the record, because the group also finds files by
    // name and its order has to follow the new one.
    files->RenameFile(file, renamed);
    return frRenamed;
}

void TMdrLocalManager::DeleteFileEntry(qint32 fileId)
{
    // Without the record or its folder nothing is deleted and the handler is not called.
    TMdrFileItem *file = FMediaManager->GetFiles()->FindFileById(fileId);
    TMdrDirectoryItem *folder = file ? FMediaManager->GetDirectories()->FindDirectoryById(file->DirId) : nullptr;
    if (!folder)
        return;
    if (OnBeforeDeleteFile)
        OnBeforeDeleteFile(this, fileId);
    // The handler may have changed the library: look both up again.
    TMdrAllFileLinks *files = FMediaManager->GetFiles();
    if (TMdrFileItem *still = files->FindFileById(fileId))
        files->Delete(files->IndexOf(still));
    if (TMdrDirectoryItem *stillFolder = FMediaManager->GetDirectories()->FindDirectoryById(folder->DirId))
        if (TMdrRefFileItem *ref = stillFolder->FindFileRef(fileId))
            ref->DeleteSelf();
}

void TMdrLocalManager::DeleteFolderEntry(qint32 dirId)
{
    if (!FMediaManager->GetDirectories()->FindDirectoryById(dirId))
        return;
    if (OnBeforeDeleteFolder)
        OnBeforeDeleteFolder(this, dirId);
    // The first lookup only decides whether the handler is called; the handler may have removed
    // the folder itself, so it is looked up again here.
    TMdrAllDirectoryLinks *folders = FMediaManager->GetDirectories();
    if (TMdrDirectoryItem *folder = folders->FindDirectoryById(dirId))
        folders->Delete(folders->IndexOf(folder));
}

void TMdrLocalManager::DeleteSongEntry(qint32 songId)
{
    if (OnBeforeDeleteSong)
        OnBeforeDeleteSong(this, songId);
    TMdrAllSongLinks *songs = FMediaManager->GetSongs();
    // Everything is looked up after the handler has run, so no pointer has to outlive it. The song
    // is reached through its artist and album; if one of these links is missing, the song stays in
    // the library.
    TMdrSongItem *song = songs->FindSongById(songId);
    TMdrArtistItem *artist = song ? FMediaManager->GetArtists()->FindArtistById(song->ArtistId()) : nullptr;
    TMdrAlbumItem *album = artist ? artist->FindAlbumById(song->AlbumId()) : nullptr;
    const int at = album ? album->IndexOfSongId(songId) : -1;
    if (at < 0)
        return;
    album->Delete(at);
    songs->Delete(songs->IndexOf(song));
}

void TMdrLocalManager::DeleteAlbumEntry(qint32 albumId)
{
    if (!FMediaManager->GetAlbums()->FindAlbumById(albumId))
        return;
    if (OnBeforeDeleteAlbum)
        OnBeforeDeleteAlbum(this, albumId);
    TMdrAllAlbumLinks *albums = FMediaManager->GetAlbums();
    TMdrAlbumItem *album = albums->FindAlbumById(albumId);
    TMdrArtistItem *artist = album ? FMediaManager->GetArtists()->FindArtistById(album->ArtistId()) : nullptr;
    // The album goes only if its artist still refers to it. This also ends the call when the
    // handler has deleted the album or the artist, and the cover is then kept.
    if (!artist || !artist->FindAlbumById(albumId))
        return;
    albums->Delete(albums->IndexOf(album));
    FMediaManager->DeleteAlbumCover(albumId);
}

void TMdrLocalManager::DeleteArtistEntry(qint32 artistId)
{
    if (OnBeforeDeleteArtist)
        OnBeforeDeleteArtist(this, artistId);
    TMdrAllArtistLinks *artists = FMediaManager->GetArtists();
    if (TMdrArtistItem *artist = artists->FindArtistById(artistId))
        artists->Delete(artists->IndexOf(artist));
}

void TMdrLocalManager::DeleteCombineAlbumEntry(qint32 albumId)
{
    TMdrAllCombineAlbumLinks *combined = FMediaManager->GetCombineAlbums();
    const int index = combined->IndexOfAlbumId(albumId);
    if (index >= 0)
        combined->Delete(index);
}

// ---------------------------------------------------------------- repair

namespace {

// Drops the references of list whose item is gone; gone tells.
template <typename Reference, typename Gone> void dropDanglingReferences(TUltraLinkObject &list, Gone gone)
{
    // Runs from the end to the start, because Delete moves the later entries down. With five
    // entries, deleting number 2 moves only 3 and 4, which have been looked at already; counting
    // upwards would skip one. Entries of another class are kept.
    for (int i = list.Count() - 1; i >= 0; --i)
        if (const auto *ref = UltraCast<const Reference *>(list.Items(i)); ref && gone(*ref))
            list.Delete(i);
}

} // namespace

// Restores the links between the groups after a library file could not be used. The order matters:
// songs without an artist or album go first, so that the references to them are found dangling and
// dropped in the loops after it. Files are dealt with last and are kept, each getting a folder
// again.
void TMdrLocalManager::RepairLibrary()
{
    TMdrMediaManager &library = *FMediaManager;
    TMdrAllSongLinks *songs = library.GetSongs();
    TMdrAllAlbumLinks *albums = library.GetAlbums();
    TMdrAllArtistLinks *artists = library.GetArtists();
    TMdrAllFileLinks *files = library.GetFiles();
    TMdrAllDirectoryLinks *folders = library.GetDirectories();

    // A song whose artist or album is gone shows nowhere: it goes, and the
    // next scan makes it again from its file, under its id.
    for (int i = songs->GetSongCount() - 1; i >= 0; --i) {
        // Only an id above 0 that finds nothing counts as lost; a song with artist or album id 0
        // never had one and stays.
        const TMdrSongItem *song = songs->GetSong(i);
        if (song
            && ((song->ArtistId() > 0 && !artists->FindArtistById(song->ArtistId()))
                || (song->AlbumId() > 0 && !albums->FindAlbumById(song->AlbumId()))))
            songs->Delete(i);
    }

    // Sorted lists keep no reference that finds nothing: a song made again
    // gets a new one in its album, genre and combined album.
    const auto songGone = [songs](const TMdrRefSongItem &ref) { return !songs->FindSongById(ref.SongId()); };
    for (int i = 0; i < albums->GetAlbumCount(); ++i)
        dropDanglingReferences<TMdrRefSongItem>(*albums->GetAlbum(i), songGone);
    TMdrAllGenresLinks *genres = library.GetGenres();
    for (int i = 0; i < genres->GetGenreCount(); ++i)
        dropDanglingReferences<TMdrRefSongItem>(*genres->GetGenre(i), songGone);
    TMdrAllCombineAlbumLinks *combined = library.GetCombineAlbums();
    for (int i = 0; i < combined->GetCombineAlbumCount(); ++i)
        dropDanglingReferences<TMdrRefSongItem>(*combined->GetCombineAlbum(i), songGone);
    for (int i = 0; i < artists->GetArtistCount(); ++i)
        dropDanglingReferences<TMdrRefAlbumItem>(*artists->GetArtist(i), [albums](const TMdrRefAlbumItem &ref) {
            return !albums->FindAlbumById(ref.AlbumId());
        });
    for (int i = 0; i < folders->GetDirectoryCount(); ++i)
        dropDanglingReferences<TMdrRefFileItem>(*folders->GetDirectory(i), [files](const TMdrRefFileItem &ref) {
            return !files->FindFileById(ref.FileId());
        });

    // A file whose folder is gone gets it back from its own path.
    bool moved = false;
    for (int i = 0; i < files->GetFileCount(); ++i) {
        TMdrFileItem *file = files->GetFile(i);
        if (!file || folders->FindDirectoryById(file->DirId))
            continue;
        const QString folder = TUltraSysUtils::AddBackslash(QFileInfo(file->LocalPath()).path());
        const QString title = FolderTitle(folder);
        // The first file of a lost folder makes the folder again, and the next files from it find
        // it here.
        int index = folders->IndexOfDirectory(title, folder);
        if (index < 0)
            index = AddFolderEntry(folder, title);
        TMdrDirectoryItem *directory = folders->GetDirectory(index);
        if (!directory)
            continue;
        file->DirId = directory->DirId;
        TMdrRefFileItem *ref = FMediaManager->NewRefFile(directory);
        ref->SetFileId(file->FileId);
        dropIfRefused(*directory, directory->Add(ref), ref);
        // The group is sorted only after the loop: sorting here would move records while i counts
        // through them, and some would be missed.
        moved = true;
    }
    // A file's place in its group depends on its folder id.
    if (moved)
        files->Sort();
}
