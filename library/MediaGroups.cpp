/*
 * Holds the library's files, folders, songs, albums, artists, genres, combined albums and
 * playlists in sorted lists and finds entries by id, name or path. Most name look-ups build a key
 * from the same parts as the list order and bisect; albums, artists and combined albums first try
 * a memo of hashes, and folders have an index by path. Adding fills these side tables and removing
 * empties them, so items should enter and leave through the groups' own methods. Whatever makes up
 * an item's sort key must be set before it is added and must not change while it is in the list.
 */
#include "library/MediaGroups.h"

#include "foundation/UltraStream.h"
#include "library/MediaManager.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"

#include <QFileInfo>

ULTRA_REGISTER_CLASS(TMdrAllGenresLinks)
ULTRA_REGISTER_CLASS(TMdrAllCombineAlbumLinks)

namespace {

// Gives -1 for a path that is missing or is no file, which sets it apart from an empty file of
// size 0; callers leave their totals alone on -1.
qint64 fileSizeOnDisk(const TMdrFileItem *file)
{
    const QFileInfo info(file->LocalPath());
    return info.isFile() ? info.size() : -1;
}

// The hashes the groups remember their items under: the item's sort key as
// the group's look-up builds it.
quint64 nameHash(QByteArrayView nameKey)
{
    TMdrSortKey key;
    key.Text(nameKey);
    return TMdrSortKey::Hash(key);
}

// The artist id joins the key only when positive, just as in IndexOfAlbumKey. Both must build the
// key alike, or a remembered album would not be found again; ids 0 and -1 therefore give the same
// hash.
quint64 albumHash(qint32 artistId, QByteArrayView nameKey)
{
    TMdrSortKey key;
    key.Text(nameKey);
    if (artistId > 0)
        key.Id(artistId);
    return TMdrSortKey::Hash(key);
}

quint64 artistHash(QByteArrayView nameKey, TMdrArtistItemType type)
{
    // The type is mixed in so that one name hashes differently for each artist type. The + 1
    // matters for a type of value 0, which would otherwise leave the name's hash unchanged.
    return nameHash(nameKey) ^ ((quint64(type) + 1) * 0x9E3779B97F4A7C15ULL);
}

// Forgets an item that leaves its group (all of them when the group frees
// its items).
void forgetRemoved(TMdrKeyMemo &memo, const TUltraLinkObject *item, bool freeingAll)
{
    // The memo holds bare pointers, so an entry left behind would name an item that is no longer
    // in the group.
    if (freeingAll)
        memo.Clear();
    else
        memo.Forget(item);
}

} // namespace

// ---------------------------------------------------------------- id index

TMdrIdIndexedGroup::TMdrIdIndexedGroup(TUltraComponent *owner) : TMdrMediaGroupObject(owner)
{
    // The look-ups of the groups built on this one bisect, which needs the sorted order, and
    // FindId needs the index switched on.
    SetSorted(true);
    CompareMode = 1;
    SetIndexDisabled(false);
}

TUltraLinkObject *TMdrIdIndexedGroup::FindId(qint64 id) const
{
    // The index keeps item addresses as its ids (see GetIndexNumber), so a hit is cast straight
    // back to the item; -1 means no match.
    const qintptr found = FindByIndexNumber(id);
    return found == -1 ? nullptr : reinterpret_cast<TUltraLinkObject *>(found);
}

bool TMdrIdIndexedGroup::GetIndexNumber(const TUltraLinkObject *child, quintptr &id, qint64 &number) const
{
    if (!child)
        return false;
    // The two outputs play different parts: the address says which item it is, the item's own id
    // is the number that FindId searches for.
    id = reinterpret_cast<quintptr>(child);
    number = ItemId(child);
    return true;
}

void TMdrIdIndexedGroup::DoRemove(TUltraLinkObject *item)
{
    TMdrMediaGroupObject::DoRemove(item);
    // The manager is told of every item that leaves, after the base class has done its part; a
    // group without a manager skips this.
    if (TMdrMediaManager *manager = GetManager())
        manager->ItemsRemoved();
}

// ---------------------------------------------------------------- files

TMdrAllFileLinks::TMdrAllFileLinks(TUltraComponent *owner) : TMdrIdGroup(owner)
{
}

TMdrFileItem *TMdrAllFileLinks::NewFile()
{
    // The file only gets its id here. Name and folder are set by the caller before AddFile, since
    // the sorted place depends on both.
    auto *file = new TMdrFileItem(this);
    if (TMdrMediaManager *manager = GetManager())
        file->FileId = manager->TakeId(manager->MaxFileId);
    return file;
}

int TMdrAllFileLinks::AddFile(TMdrFileItem *file, std::optional<qint64> sizeOnDisk)
{
    const int index = Add(file);
    // Add can refuse a duplicate, so only a file that really stands at the returned index is
    // counted; otherwise the size would enter the total twice.
    if (file && Items(index) == file) {
        // A size the caller already knows spares the look-up on disk. With a total of 1000 and a
        // size of 250 the new total is 1250; a negative size leaves it at 1000.
        const qint64 size = sizeOnDisk ? *sizeOnDisk : fileSizeOnDisk(file);
        if (size >= 0)
            SetTotalSize(FTotalSize + size);
    }
    return index;
}

int TMdrAllFileLinks::IndexOfFileName(const QString &fileName) const
{
    if (fileName.isEmpty())
        return -1;
    // The name is brought to the same stored form as the files' keys, or the bisection would
    // compare unlike texts.
    const QByteArray path = MdrStoredText(platform::fromStoredPath(fileName));
    TMdrSortKey probe;
    probe.Text(path);
    // The files are in the order of their whole keys (path, then folder
    // id); the files of one path follow each other in it.
    const auto withKey = [](const TUltraLinkObject *item, auto use) {
        const auto *file = UltraCast<const TMdrFileItem *>(item);
        TMdrSortKey key;
        // An item that is not a file gets an empty key.
        if (file) {
            key.Text(file->PathKey());
            if (file->DirId > 0)
                key.Id(file->DirId);
        }
        return use(key);
    };
    // The probe is a path without a folder id, so it sorts ahead of the full keys that begin with
    // it. For one path in folders 3 and 7 the search lands on the first of the two, and the loop
    // goes on while keys still start with the probe.
    for (int i = LowerBound([&](const TUltraLinkObject *item) {
             return withKey(item, [&](const TMdrSortKey &key) { return TMdrSortKey::Compare(key, probe); });
         });
         i < Count(); ++i) {
        if (!withKey(Items(i), [&](const TMdrSortKey &key) { return TMdrSortKey::StartsWith(key, probe); }))
            break;
        // The key only narrows the candidates; samePath decides on the file name itself.
        if (const TMdrFileItem *file = GetFile(i); file && platform::samePath(file->FileName(), fileName))
            return i;
    }
    return -1;
}

// The name is part of the sort key, so the file is taken out, renamed and added again at its new
// place. Renaming it inside the list would break the order that IndexOfFileName bisects. A file
// that is not in the group is left unrenamed.
void TMdrAllFileLinks::RenameFile(TMdrFileItem *file, const QString &fileName)
{
    const int index = IndexOf(file);
    if (index < 0)
        return;
    // The same bytes stay in the library, so the total is put back afterwards, whatever taking the
    // file out did to it. Plain Add is used below because AddFile would count the size again.
    const qint64 total = FTotalSize;
    Extract(index);
    file->SetFileName(fileName);
    Add(file);
    SetTotalSize(total);
}

qint64 TMdrAllFileLinks::GetTotalSize()
{
    // A total of zero or less counts as not yet known and is summed from the disk, with one
    // look-up per file.
    if (FTotalSize <= 0) {
        qint64 sum = 0;
        for (int i = 0; i < Count(); ++i) {
            const TMdrFileItem *file = GetFile(i);
            const qint64 size = file ? fileSizeOnDisk(file) : -1;
            if (size < 0)
                continue;
            // Only files found on disk are reported, so the index can skip numbers and the last
            // call need not be for the last file.
            if (OnTotalSizeProgress)
                OnTotalSizeProgress(i, Count());
            sum += size;
        }
        // Set directly and not through SetTotalSize: filling in the value on demand is no change
        // of the library, so OnTotalSizeChanged stays silent. A sum of 0 is not kept, and the next
        // call sums again.
        if (sum > 0)
            FTotalSize = sum;
    }
    return FTotalSize;
}

void TMdrAllFileLinks::SetTotalSize(qint64 size)
{
    // Listeners hear of real changes only; RenameFile putting back an unchanged total fires
    // nothing.
    if (size == FTotalSize)
        return;
    FTotalSize = size;
    if (OnTotalSizeChanged)
        OnTotalSizeChanged(this);
}

void TMdrAllFileLinks::DoDelete(int index)
{
    TMdrIdIndexedGroup::DoDelete(index);
    if (const TMdrFileItem *file = GetFile(index)) {
        const qint64 size = fileSizeOnDisk(file);
        if (size >= 0)
            SetTotalSize(FTotalSize - size);
    }
}

void TMdrAllFileLinks::Clear()
{
    TMdrIdIndexedGroup::Clear();
    // Zeroed after the base class has cleared, so that nothing subtracted on the way remains.
    FTotalSize = 0;
}

void TMdrAllFileLinks::LoadFromStream(TUltraStream &stream)
{
    const qint32 version = stream.ReadInteger();
    // The total is read only from a record of the current version; for another version it becomes
    // 0, which makes GetTotalSize sum it from the disk. The items follow either way.
    FTotalSize = version == RecordVersion ? stream.ReadInt64() : 0;
    TMdrIdIndexedGroup::LoadFromStream(stream);
}

void TMdrAllFileLinks::SaveToStream(TUltraStream &stream) const
{
    // Version, total, items: LoadFromStream reads them in this order.
    stream.WriteInteger(RecordVersion);
    stream.WriteInt64(FTotalSize);
    TMdrIdIndexedGroup::SaveToStream(stream);
}

// ---------------------------------------------------------------- folders

TMdrAllDirectoryLinks::TMdrAllDirectoryLinks(TUltraComponent *owner) : TMdrIdGroup(owner)
{
}

TMdrDirectoryItem *TMdrAllDirectoryLinks::NewDirectory()
{
    return new TMdrDirectoryItem(this);
}

int TMdrAllDirectoryLinks::AddDirectory(TMdrDirectoryItem *directory)
{
    return Add(directory);
}

void TMdrAllDirectoryLinks::indexPath(TMdrDirectoryItem *directory)
{
    // An insert replaces the folder the path named before, so callers that want to keep the first
    // one must check beforehand or insert it last.
    FPaths.insert(platform::comparablePath(directory->Directory()), directory);
}

// Walks from the end to the start so that the lowest index is inserted last and stays: of equal
// paths at 2 and 5, the folder at 5 is entered first and then replaced by the one at 2.
void TMdrAllDirectoryLinks::rebuildPathIndex()
{
    FPaths.clear();
    // The first folder of a path keeps it, as in the id index.
    for (int i = Count() - 1; i >= 0; --i)
        if (auto *directory = GetDirectory(i))
            indexPath(directory);
}

TMdrDirectoryItem *TMdrAllDirectoryLinks::FindDirectoryByPath(const QString &path) const
{
    const QString key = platform::comparablePath(path);
    TMdrDirectoryItem *found = FPaths.value(key);
    // A folder whose path changed since it joined is looked for anew.
    if (found && platform::comparablePath(found->Directory()) != key) {
        // The cast is for the path index alone; the list of folders is not altered. After the
        // rebuild the path names the folder that has it now, or none.
        const_cast<TMdrAllDirectoryLinks *>(this)->rebuildPathIndex();
        found = FPaths.value(key);
    }
    return found;
}

int TMdrAllDirectoryLinks::IndexOfDirectory(const QString &title, const QString &path) const
{
    const QByteArray titleKey = MdrStoredText(title);
    const QByteArray pathKey = MdrStoredText(platform::fromStoredPath(path));
    TMdrSortKey probe;
    // Title, a blank, then path: the probe must have the same parts in the same order as the key
    // built for each folder below.
    probe.Text(titleKey).Text(" ").Text(pathKey);
    const auto compare = [&](const TUltraLinkObject *item) {
        const auto *directory = UltraCast<const TMdrDirectoryItem *>(item);
        // An item of another class counts as smaller than the probe, so the search moves past it.
        if (!directory)
            return -1;
        TMdrSortKey key;
        key.Text(directory->NameKey()).Text(" ").Text(directory->PathKey());
        return TMdrSortKey::Compare(key, probe);
    };
    // Folders with equal keys stand next to each other, so the whole run is tried until one has
    // the path itself. The plain comparison comes first and spares samePath for identical text.
    for (int i = LowerBound(compare); i < Count() && compare(Items(i)) == 0; ++i)
        if (const QString &stored = GetDirectory(i)->Directory(); stored == path || platform::samePath(stored, path))
            return i;
    return -1;
}

void TMdrAllDirectoryLinks::DoAdd(TUltraLinkObject *item)
{
    // A path already in the index keeps the folder that joined first; a later one of the same path
    // is in the list but is not found by path.
    TMdrIdIndexedGroup::DoAdd(item);
    if (auto *directory = UltraCast<TMdrDirectoryItem *>(item))
        if (!FPaths.contains(platform::comparablePath(directory->Directory())))
            indexPath(directory);
}

void TMdrAllDirectoryLinks::DoInsert(int index, TUltraLinkObject *item)
{
    // Same rule as in DoAdd, for folders that come in at a given place.
    TMdrIdIndexedGroup::DoInsert(index, item);
    if (auto *directory = UltraCast<TMdrDirectoryItem *>(item))
        if (!FPaths.contains(platform::comparablePath(directory->Directory())))
            indexPath(directory);
}

void TMdrAllDirectoryLinks::DoRemove(TUltraLinkObject *item)
{
    TMdrIdIndexedGroup::DoRemove(item);
    // When all folders go at once, the index is not kept up folder by folder; Clear empties it in
    // one step.
    if (FreeingChildren())
        return;
    const auto *directory = UltraCast<const TMdrDirectoryItem *>(item);
    if (!directory)
        return;
    const auto it = FPaths.constFind(platform::comparablePath(directory->Directory()));
    // The path may name another folder that joined earlier, so the entry goes only if it points at
    // this one.
    if (it != FPaths.cend() && it.value() == item) {
        FPaths.erase(it);
        return;
    }
    // Reached when the folder's path has changed since it was indexed, or when another folder
    // holds the path. The entry is then searched by its pointer, as one left behind would outlive
    // the folder's stay in the group.
    for (auto other = FPaths.begin(); other != FPaths.end(); ++other)
        if (other.value() == item) {
            FPaths.erase(other);
            break;
        }
}

void TMdrAllDirectoryLinks::Clear()
{
    TMdrIdIndexedGroup::Clear();
    FPaths.clear();
}

void TMdrAllDirectoryLinks::LoadFromStream(TUltraStream &stream)
{
    // Emptied before loading so that no entry of the former content survives, then built from the
    // folders just read.
    FPaths.clear();
    TMdrVersionLevel::LoadFromStream(stream);
    rebuildPathIndex();
}

// ---------------------------------------------------------------- songs

TMdrAllSongLinks::TMdrAllSongLinks(TUltraComponent *owner) : TMdrIdGroup(owner)
{
}

TMdrSongItem *TMdrAllSongLinks::NewSong(qint32 songId)
{
    auto *song = new TMdrSongItem(this);
    // A positive id is used as given and does not move the manager's counter here; 0 or less draws
    // the next one. Without a manager the id stays as passed.
    if (songId <= 0)
        if (TMdrMediaManager *manager = GetManager())
            songId = manager->TakeId(manager->MaxSongId);
    song->SongId = songId;
    return song;
}

int TMdrAllSongLinks::AddSong(TMdrSongItem *song)
{
    return Add(song);
}

// ---------------------------------------------------------------- albums

TMdrAllAlbumLinks::TMdrAllAlbumLinks(TUltraComponent *owner) : TMdrIdGroup(owner)
{
}

TMdrAlbumItem *TMdrAllAlbumLinks::NewAlbum(qint32 albumId)
{
    auto *album = new TMdrAlbumItem(this);
    // Same rule for ids as in NewSong. The caller sets artist and name before AddAlbum, since both
    // go into the sort key and the memo's hash.
    if (albumId <= 0)
        if (TMdrMediaManager *manager = GetManager())
            albumId = manager->TakeId(manager->MaxAlbumId);
    album->AlbumId = albumId;
    return album;
}

int TMdrAllAlbumLinks::AddAlbum(TMdrAlbumItem *album)
{
    const int index = Add(album);
    // A refused duplicate is not remembered, or the memo would hand out an album that is not in
    // the group.
    if (album && Items(index) == album)
        FMemo.Remember(albumHash(album->ArtistId(), album->NameKey()), album);
    return index;
}

void TMdrAllAlbumLinks::DoRemove(TUltraLinkObject *item)
{
    TMdrIdGroup::DoRemove(item);
    forgetRemoved(FMemo, item, FreeingChildren());
}

TMdrAlbumItem *TMdrAllAlbumLinks::FindAlbumByKey(qint32 artistId, QByteArrayView nameKey) const
{
    const quint64 hash = albumHash(artistId, nameKey);
    // A hit is only a candidate: different keys can share a hash, and the album's name or artist
    // may have changed since it was remembered. Its present key is therefore compared with the
    // probe.
    if (auto *album = UltraCast<TMdrAlbumItem *>(FMemo.Find(hash))) {
        TMdrSortKey probe;
        probe.Text(nameKey);
        if (artistId > 0)
            probe.Id(artistId);
        TMdrSortKey key;
        key.Text(album->NameKey());
        if (album->ArtistId() > 0)
            key.Id(album->ArtistId());
        if (TMdrSortKey::Compare(key, probe) == 0)
            return album;
    }
    TMdrAlbumItem *album = GetAlbum(IndexOfAlbumKey(artistId, nameKey));
    // A find is remembered for the next call. A miss is not, because such an album may be added
    // later.
    if (album)
        FMemo.Remember(hash, album);
    return album;
}

int TMdrAllAlbumLinks::IndexOfAlbum(qint32 artistId, const QString &name) const
{
    return IndexOfAlbumKey(artistId, MdrStoredText(name));
}

int TMdrAllAlbumLinks::IndexOfAlbumKey(qint32 artistId, QByteArrayView nameKey) const
{
    TMdrSortKey probe;
    probe.Text(nameKey);
    // Without a positive artist id the probe is the name alone and matches only an album that has
    // no artist either: asking for "Live" with id 0 does not find "Live" of artist 4.
    if (artistId > 0)
        probe.Id(artistId);
    const auto compare = [&](const TUltraLinkObject *item) {
        const auto *album = UltraCast<const TMdrAlbumItem *>(item);
        if (!album)
            return -1;
        TMdrSortKey key;
        key.Text(album->NameKey());
        if (album->ArtistId() > 0)
            key.Id(album->ArtistId());
        return TMdrSortKey::Compare(key, probe);
    };
    const int index = LowerBound(compare);
    // LowerBound gives the first place that is not before the probe, which may hold a different
    // album or lie past the end, so equality is checked.
    return index < Count() && compare(Items(index)) == 0 ? index : -1;
}

// ---------------------------------------------------------------- artists

TMdrAllArtistLinks::TMdrAllArtistLinks(TUltraComponent *owner) : TMdrIdGroup(owner)
{
}

TMdrArtistItem *TMdrAllArtistLinks::NewArtist()
{
    return new TMdrArtistItem(this);
}

int TMdrAllArtistLinks::AddArtist(TMdrArtistItem *artist)
{
    // Add places the artist by the compare mode, so it is set to 1 again first; indexOfArtistKey
    // relies on that order.
    CompareMode = 1;
    const int index = Add(artist);
    if (artist && Items(index) == artist)
        FMemo.Remember(artistHash(artist->NameKey(), artist->ArtistType), artist);
    return index;
}

void TMdrAllArtistLinks::DoRemove(TUltraLinkObject *item)
{
    TMdrIdGroup::DoRemove(item);
    forgetRemoved(FMemo, item, FreeingChildren());
}

int TMdrAllArtistLinks::indexOfArtistKey(const TMdrSortKey &name, TMdrArtistItemType type) const
{
    // The group is in (type, name) order.
    const auto compare = [&](const TUltraLinkObject *item) {
        const auto *artist = UltraCast<const TMdrArtistItem *>(item);
        if (!artist)
            return -1;
        // The type decides first and names are compared only within one type, so a name can stand
        // once under each type.
        if (artist->ArtistType != type)
            return MdrCompareNumbers<int>(artist->ArtistType, type);
        TMdrSortKey key;
        key.Text(artist->NameKey());
        return TMdrSortKey::Compare(key, name);
    };
    const int index = LowerBound(compare);
    return index < Count() && compare(Items(index)) == 0 ? index : -1;
}

int TMdrAllArtistLinks::IndexOfArtist(const QString &name, TMdrArtistItemType type) const
{
    // A name is looked for among the artists of each type, of every type
    // for aitNone.
    const QByteArray nameKey = MdrStoredText(name);
    TMdrSortKey probe;
    probe.Text(nameKey);
    if (type != aitNone)
        return indexOfArtistKey(probe, type);
    // The first type that has the name wins: if it exists as both aitInternet and aitLocalFile,
    // the aitInternet artist is returned.
    for (TMdrArtistItemType each : {aitNone, aitInternet, aitLocalFile})
        if (const int index = indexOfArtistKey(probe, each); index >= 0)
            return index;
    return -1;
}

TMdrArtistItem *TMdrAllArtistLinks::FindArtist(const QString &name, TMdrArtistItemType type) const
{
    // A remembered hash belongs to a single type, so a search across the types goes around the
    // memo.
    if (type == aitNone)
        return GetArtist(IndexOfArtist(name, type));
    const QByteArray nameKey = MdrStoredText(name);
    TMdrSortKey probe;
    probe.Text(nameKey);
    const quint64 hash = artistHash(nameKey, type);
    if (auto *artist = UltraCast<TMdrArtistItem *>(FMemo.Find(hash)); artist && artist->ArtistType == type) {
        // The type was checked with the hit; the name is compared too, since a shared hash or a
        // rename could bring up the wrong artist.
        TMdrSortKey key;
        key.Text(artist->NameKey());
        if (TMdrSortKey::Compare(key, probe) == 0)
            return artist;
    }
    TMdrArtistItem *artist = GetArtist(indexOfArtistKey(probe, type));
    if (artist)
        FMemo.Remember(hash, artist);
    return artist;
}

// ---------------------------------------------------------------- genres

TMdrAllGenresLinks::TMdrAllGenresLinks(TUltraComponent *owner) : TMdrVersionLevel(owner)
{
    // FindGenreByName bisects by title and depends on this order.
    SetSorted(true);
    CompareMode = 1;
}

TMdrGenreItems *TMdrAllGenresLinks::NewGenre()
{
    return new TMdrGenreItems(this);
}

int TMdrAllGenresLinks::AddGenre(TMdrGenreItems *genre)
{
    return Add(genre);
}

TMdrGenreItems *TMdrAllGenresLinks::FindGenreByName(const QString &name) const
{
    return GetGenre(IndexOfNameKey<TMdrGenreItems>(
        MdrStoredText(name), [](const TMdrGenreItems &genre) { return genre.CatalogTitleKey(); }));
}

namespace {

// The first index of a song reference with that id in a list, or -1.
int indexOfSongId(const TUltraLinkObject &list, qint32 songId,
                  const TMdrRefSongItem *(*refOf)(const TUltraLinkObject *))
{
    // refOf says how a child leads to its song reference, which lets genres and playlists share
    // this walk; a child without a reference is skipped.
    for (int i = 0; i < list.Count(); ++i)
        if (const TMdrRefSongItem *ref = refOf(list.Items(i)); ref && ref->SongId() == songId)
            return i;
    return -1;
}

// For genres, whose children are the references themselves.
const TMdrRefSongItem *refItself(const TUltraLinkObject *item)
{
    return UltraCast<const TMdrRefSongItem *>(item);
}

// For playlists, where the reference sits inside an entry; an entry without a song gives nullptr.
const TMdrRefSongItem *refOfEntry(const TUltraLinkObject *item)
{
    const auto *entry = dynamic_cast<const TMdrPlaylistItem *>(item);
    return entry ? entry->SongItem() : nullptr;
}

} // namespace

// The walk does not stop at the first match, so the outputs describe the last genre that holds the
// song, with its first place there: for a song in genres 1 and 4 the result is genre 4. Either
// output may be null, and both are left untouched when the answer is false.
bool TMdrAllGenresLinks::FindGenreOfSong(qint32 songId, TMdrGenreItems **genre, int *index) const
{
    bool found = false;
    for (int i = 0; i < Count(); ++i) {
        TMdrGenreItems *list = GetGenre(i);
        const int at = list ? indexOfSongId(*list, songId, refItself) : -1;
        if (at < 0)
            continue;
        found = true;
        if (genre)
            *genre = list;
        if (index)
            *index = at;
    }
    return found;
}

TMdrGenreItems *TMdrAllGenresLinks::GetGenre(int index) const
{
    return dynamic_cast<TMdrGenreItems *>(Items(index));
}

// ---------------------------------------------------------------- combined albums

TMdrAllCombineAlbumLinks::TMdrAllCombineAlbumLinks(TUltraComponent *owner) : TMdrVersionLevel(owner)
{
    SetSorted(true);
    CompareMode = 1;
}

TMdrCombineAlbumItem *TMdrAllCombineAlbumLinks::NewCombineAlbum()
{
    auto *album = new TMdrCombineAlbumItem(this);
    // Combined albums have a counter of their own, so one may carry the same number as an ordinary
    // album; the two kinds of id must not be mixed.
    if (TMdrMediaManager *manager = GetManager())
        album->AlbumId = manager->TakeId(manager->MaxCombineAlbumId);
    return album;
}

int TMdrAllCombineAlbumLinks::AddCombineAlbum(TMdrCombineAlbumItem *album)
{
    const int index = Add(album);
    // A second album of the same name is refused, and only the one in the list may be remembered.
    if (album && Items(index) == album)
        FMemo.Remember(nameHash(album->NameKey()), album);
    return index;
}

void TMdrAllCombineAlbumLinks::DoRemove(TUltraLinkObject *item)
{
    TMdrVersionLevel::DoRemove(item);
    forgetRemoved(FMemo, item, FreeingChildren());
}

int TMdrAllCombineAlbumLinks::IndexOfAlbumName(const QString &name) const
{
    return IndexOfAlbumKey(MdrStoredText(name));
}

int TMdrAllCombineAlbumLinks::IndexOfAlbumKey(QByteArrayView nameKey) const
{
    // The group is kept in name order with one album per name: a binary
    // search finds what a walk of the list would.
    return IndexOfNameKey<TMdrCombineAlbumItem>(nameKey,
                                                [](const TMdrCombineAlbumItem &album) { return album.NameKey(); });
}

TMdrCombineAlbumItem *TMdrAllCombineAlbumLinks::FindAlbumByKey(QByteArrayView nameKey) const
{
    const quint64 hash = nameHash(nameKey);
    // Checked again as in the album group, but by name alone, since a combined album's key has no
    // artist.
    if (auto *album = UltraCast<TMdrCombineAlbumItem *>(FMemo.Find(hash))) {
        TMdrSortKey probe;
        probe.Text(nameKey);
        TMdrSortKey key;
        key.Text(album->NameKey());
        if (TMdrSortKey::Compare(key, probe) == 0)
            return album;
    }
    TMdrCombineAlbumItem *album = GetCombineAlbum(IndexOfAlbumKey(nameKey));
    if (album)
        FMemo.Remember(hash, album);
    return album;
}

int TMdrAllCombineAlbumLinks::IndexOfAlbumId(qint32 albumId) const
{
    // The list is in name order and this group has no index by id, so every album may have to be
    // looked at.
    for (int i = 0; i < Count(); ++i)
        if (const TMdrCombineAlbumItem *album = GetCombineAlbum(i); album && album->AlbumId == albumId)
            return i;
    return -1;
}

TMdrCombineAlbumItem *TMdrAllCombineAlbumLinks::GetCombineAlbum(int index) const
{
    return UltraCast<TMdrCombineAlbumItem *>(Items(index));
}

qint64 TMdrAllCombineAlbumLinks::MaxItemId() const
{
    // The order by name says nothing about ids, so the highest is taken from the children.
    return MaxChildId<TMdrCombineAlbumItem>([](const TMdrCombineAlbumItem &a) { return a.AlbumId; });
}

// ---------------------------------------------------------------- playlists

TMdrAllPlaylistsLinks::TMdrAllPlaylistsLinks(TUltraComponent *owner) : TMdrVersionLevel(owner)
{
    SetSorted(true);
    CompareMode = 1;
}

TMdrPlaylistItems *TMdrAllPlaylistsLinks::NewPlaylist()
{
    return new TMdrPlaylistItems(this);
}

int TMdrAllPlaylistsLinks::AddPlaylist(TMdrPlaylistItems *playlist)
{
    const int index = Add(playlist);
    // Fired after Add, so that listeners find the list in its new state.
    DoPlaylistChanged();
    return index;
}

int TMdrAllPlaylistsLinks::IndexOfPlaylistTitle(const QString &title) const
{
    if (title.isEmpty())
        return -1;
    const QByteArray titleKey = MdrStoredText(title);
    TMdrSortKey probe;
    probe.Text(titleKey);
    // A plain walk that does not rely on the list's order; of several playlists with an equal
    // title key the first is returned.
    for (int i = 0; i < Count(); ++i)
        if (const TMdrPlaylistItems *playlist = GetPlaylist(i)) {
            TMdrSortKey key;
            key.Text(playlist->CatalogTitleKey());
            if (TMdrSortKey::Compare(key, probe) == 0)
                return i;
        }
    return -1;
}

// Works like FindGenreOfSong: the last playlist with the song is reported. The index is that of
// the playlist entry holding the reference.
bool TMdrAllPlaylistsLinks::FindPlaylistOfSong(qint32 songId, TMdrPlaylistItems **playlist,
                                              int *index) const
{
    bool found = false;
    for (int i = 0; i < Count(); ++i) {
        TMdrPlaylistItems *list = GetPlaylist(i);
        const int at = list ? indexOfSongId(*list, songId, refOfEntry) : -1;
        if (at < 0)
            continue;
        found = true;
        if (playlist)
            *playlist = list;
        if (index)
            *index = at;
    }
    return found;
}

TMdrPlaylistItems *TMdrAllPlaylistsLinks::GetPlaylist(int index) const
{
    return dynamic_cast<TMdrPlaylistItems *>(Items(index));
}

void TMdrAllPlaylistsLinks::DoPlaylistChanged()
{
    // The handler is optional, so an unset one is not called.
    if (OnPlaylistChanged)
        OnPlaylistChanged(this);
}

