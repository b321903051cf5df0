/*
 * Implements the catalogue's albums, artists and user-made combined albums, which hold their
 * children as references by id rather than as the objects themselves. A song or album is reached
 * by casting a list entry to its reference type and letting that reference resolve the id. An
 * album reference looks its id up through the manager, caches the pointer and registers itself
 * with the album, so that the album can clear the pointer before it goes. Covers are checked
 * lazily, and the result is kept until the name changes or the owner asks for a new check. Each
 * class writes a version number followed by its own fields, and loading has to read them back in
 * the same order.
 */
#include "library/AlbumItems.h"

#include "foundation/UltraStream.h"
#include "foundation/UltraSysUtils.h"
#include "library/MediaGroups.h"
#include "library/MediaManager.h"
#include "library/SongItems.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"

#include <QFileInfo>

#include <spdlog/spdlog.h>

#include <algorithm>

ULTRA_REGISTER_CLASS(TMdrRefAlbumItem)
ULTRA_REGISTER_CLASS(TMdrAlbumItem)
ULTRA_REGISTER_CLASS(TMdrArtistItem)
ULTRA_REGISTER_CLASS(TMdrCombineAlbumItem)

// ---------------------------------------------------------------- song lists

TMdrSongItem *MdrSongOfReference(const TUltraLinkObject &list, int index)
{
    // An entry that is not a song reference gives nullptr here, the same answer callers get for a
    // song that cannot be found.
    const auto *ref = UltraCast<const TMdrRefSongItem *>(list.Items(index));
    return ref ? ref->GetSongItem() : nullptr;
}

// Walks the list from the front, resolves each reference and compares sort keys, so the first
// match wins. The result is a position in the list, counting entries that were skipped. A null
// songType accepts songs of any type; otherwise a song with the right title but another type is
// passed over.
int MdrIndexOfSongTitle(const TUltraLinkObject &list, const QString &title,
                        const TMdrSongType *songType)
{
    if (list.Count() == 0)
        return -1;
    // The wanted title is converted and turned into a key once, before the loop; only the song's
    // key is built anew on each pass.
    const QByteArray probe = MdrStoredText(title);
    TMdrSortKey wanted;
    wanted.Text(probe);
    for (int i = 0; i < list.Count(); ++i) {
        const TMdrSongItem *song = MdrSongOfReference(list, i);
        if (!song || (songType && song->SongType != *songType))
            continue;
        TMdrSortKey key;
        key.Text(song->TitleKey());
        if (TMdrSortKey::Compare(key, wanted) == 0)
            return i;
    }
    return -1;
}

// ---------------------------------------------------------------- cover

void TMdrAlbumCover::SetFileName(const QString &fileName)
{
    // Setting the same name again keeps the result of the last check, so no file is looked for a
    // second time.
    if (fileName == FFileName)
        return;
    FFileName = fileName;
    // Only the flag is reset: Valided and FoundPath keep their old values until Check runs again.
    Checked = false;
}

// The first call decides and later calls return its answer, even with a different mustOpen, until
// Checked is cleared. The default cover file is tried only when the stored name gives an empty
// path. A stored name that is neither readable as it stands nor found in the covers folder leaves
// the cover not valid, with FoundPath empty.
bool TMdrAlbumCover::Check(const TMdrMediaItemObject &album, qint32 albumId, bool mustOpen)
{
    if (Checked)
        return Valided;
    Valided = false;
    const TMdrMediaManager *manager = album.GetManager();
    QString path = platform::fromStoredPath(FFileName);
    if (path.isEmpty()) {
        path = TMdrMediaManager::AlbumCoverFileName(manager, albumId);
    } else if (!TUltraSysUtils::IsFileReadable(path)) {
        // A bare name lies in the covers folder, and never outside it.
        path = platform::resolveInside(TMdrMediaManager::CoversFolder(manager), FFileName);
    }
    if (!path.isEmpty())
        Valided = mustOpen ? TUltraSysUtils::IsFileReadable(path) : QFileInfo(path).isFile();
    // FoundPath is rewritten on failure too, so a path from an earlier check never outlives it.
    FFoundPath = Valided ? path : QString();
    Checked = true;
    return Valided;
}

// Reads no file itself: Image has to be filled in elsewhere, and Loaded is set once a checked
// cover has one. If the file is found but Image is still null, the stored name is cleared, so a
// cover that had a name falls back to the album's default file at the next check. The cleared name
// is also what SaveToStream then writes.
QImage TMdrAlbumCover::GetImage(const TMdrMediaItemObject &album, qint32 albumId, bool mustOpen)
{
    if (!Loaded && Check(album, albumId, mustOpen)) {
        if (!Image.isNull())
            Loaded = true;
        else
            SetFileName(QString());
    }
    return Image;
}

// ---------------------------------------------------------------- album reference

TMdrRefAlbumItem::TMdrRefAlbumItem(TUltraComponent *owner) : TMdrMediaItemObject(owner)
{
}

TMdrRefAlbumItem::~TMdrRefAlbumItem()
{
    // The album's register holds a pointer to this reference, which must be taken out before the
    // object is gone.
    dropAlbum();
}

// Leaves the album's register first, while FAlbum still says which album that is, and then forgets
// the pointer. Does nothing for an unresolved reference.
void TMdrRefAlbumItem::dropAlbum()
{
    if (FAlbum)
        FAlbum->RemoveReference(this);
    FAlbum = nullptr;
}

void TMdrRefAlbumItem::SetAlbumId(qint32 albumId)
{
    // Setting the same positive id again keeps the existing link: 5 to 5 stays registered, while 5
    // to 8 or 5 to 0 leaves the old album first. Without this, findAlbum would go on returning the
    // old album, since it does not compare ids once FAlbum is set.
    if (albumId != FAlbumId || albumId <= 0)
        dropAlbum();
    FAlbumId = albumId;
    if (albumId > 0)
        findAlbum();
}

// Resolves the id on demand and keeps the result. A failed lookup is not remembered, so a
// reference whose album or manager is not there yet is tried again at the next call. Caching and
// registering belong together: an unregistered reference would keep its pointer after the album is
// destroyed.
TMdrAlbumItem *TMdrRefAlbumItem::findAlbum() const
{
    if (FAlbumId <= 0)
        return nullptr;
    if (!FAlbum)
        if (TMdrMediaManager *manager = GetManager())
            if (TMdrAlbumItem *album = manager->GetAlbums()->FindAlbumById(FAlbumId)) {
                FAlbum = album;
                // The method is const because it only fills a cache, but the register needs a
                // pointer through which the album can later reset FAlbum.
                album->AddReference(const_cast<TMdrRefAlbumItem *>(this));
            }
    return FAlbum;
}

TMdrAlbumItem *TMdrRefAlbumItem::GetAlbumItem() const
{
    TMdrAlbumItem *album = findAlbum();
    if (!album)
        spdlog::error("Cannot get TAlbumItem from AlbumId: {}", FAlbumId);
    return album;
}

int TMdrRefAlbumItem::Compare(const TUltraLinkObject *item) const
{
    const auto *other = UltraCast<const TMdrRefAlbumItem *>(item);
    if (!other)
        return NotComparable;
    if (FAlbumId <= 0 || other->FAlbumId <= 0)
        return -1;
    // Uses findAlbum rather than GetAlbumItem, so comparing entries with missing albums does not
    // fill the log. Such an album takes part with an empty name.
    const TMdrAlbumItem *mine = findAlbum();
    const TMdrAlbumItem *theirs = other->findAlbum();
    TMdrSortKey a;
    TMdrSortKey b;
    a.Text(mine ? mine->NameKey() : QByteArrayView());
    b.Text(theirs ? theirs->NameKey() : QByteArrayView());
    return TMdrSortKey::Compare(a, b);
}

void TMdrRefAlbumItem::Assign(const TUltraComponent &source)
{
    const auto *other = UltraCast<const TMdrRefAlbumItem *>(&source);
    if (!other) {
        spdlog::error("RefAlbumItem assign from other class type!");
        return;
    }
    TMdrMediaItemObject::Assign(source);
    // The source's album pointer is not copied: this reference has to resolve the id and register
    // on its own account.
    SetAlbumId(other->FAlbumId);
}

void TMdrRefAlbumItem::LoadFromStream(TUltraStream &stream)
{
    TMdrMediaItemObject::LoadFromStream(stream);
    if (stream.ReadInteger() == RecordVersion) {
        // The old link must go before the id is replaced, as findAlbum trusts a set FAlbum. The
        // new id is not resolved here but at the first call that needs the album.
        dropAlbum();
        FAlbumId = stream.ReadInteger();
    }
}

void TMdrRefAlbumItem::SaveToStream(TUltraStream &stream) const
{
    TMdrMediaItemObject::SaveToStream(stream);
    stream.WriteInteger(RecordVersion);
    stream.WriteInteger(FAlbumId);
}

// ---------------------------------------------------------------- album

TMdrAlbumItem::TMdrAlbumItem(TUltraComponent *owner) : TMdrNamedCatalogObject(owner)
{
    SetSorted(true);
}

TMdrAlbumItem::~TMdrAlbumItem()
{
    // Resolved references hold plain pointers to this album and would dangle without this.
    DeleteReferences();
}

void TMdrAlbumItem::SetArtistId(qint32 artistId)
{
    if (artistId == FArtistId)
        return;
    FArtistId = artistId;
    // The cached artist belongs to the old id; GetArtistItem looks the new one up when asked.
    FArtist = nullptr;
}

void TMdrAlbumItem::SetCoverLoaded(bool value)
{
    Cover.Loaded = value;
    if (!value) {
        Cover.Checked = false;
        Cover.Image = QImage();
    }
}

// Returns the cached artist while the links stamp is still valid, else looks it up again by id.
// Artists keep no register of the albums pointing at them, so the stamp is what guards this
// pointer. The result is nullptr without an artist id, a manager or a match.
TMdrArtistItem *TMdrAlbumItem::GetArtistItem() const
{
    if (!CachedLinksValid(FLinksStamp))
        FArtist = nullptr;
    if (!FArtist && FArtistId > 0)
        if (TMdrMediaManager *manager = GetManager())
            FArtist = manager->GetArtists()->FindArtistById(FArtistId);
    return FArtist;
}

TMdrSongItem *TMdrAlbumItem::GetSong(int index) const
{
    return MdrSongOfReference(*this, index);
}

// Compares the ids held by the references and resolves no song, so a reference whose song is
// missing is still found.
int TMdrAlbumItem::IndexOfSongId(qint32 songId) const
{
    for (int i = 0; i < Count(); ++i) {
        const auto *ref = UltraCast<const TMdrRefSongItem *>(Items(i));
        if (ref && ref->SongId() == songId)
            return i;
    }
    return -1;
}

TMdrSongItem *TMdrAlbumItem::FindSongById(qint32 songId) const
{
    // An unknown id passes -1 on to GetSong, which answers nullptr for an index out of range.
    return GetSong(IndexOfSongId(songId));
}

int TMdrAlbumItem::IndexOfSongTitle(const QString &title) const
{
    return MdrIndexOfSongTitle(*this, title, nullptr);
}

int TMdrAlbumItem::IndexOfSong(const QString &title, TMdrSongType songType) const
{
    return MdrIndexOfSongTitle(*this, title, &songType);
}

bool TMdrAlbumItem::AddReference(TMdrRefAlbumItem *reference)
{
    return FReferences.Add(reference);
}

bool TMdrAlbumItem::RemoveReference(TMdrRefAlbumItem *reference)
{
    return FReferences.Remove(reference);
}

void TMdrAlbumItem::DeleteReferences()
{
    // FAlbum is cleared for each reference so that its own dropAlbum later finds nothing to do and
    // does not call back into this register.
    FReferences.DeleteAll([](TMdrRefAlbumItem *reference) { reference->FAlbum = nullptr; });
}

int TMdrAlbumItem::Compare(const TUltraLinkObject *item) const
{
    const auto *other = UltraCast<const TMdrAlbumItem *>(item);
    if (!other)
        return NotComparable;
    switch (CompareModeWith(item)) {
    case 0:
        return MdrCompareNumbers(AlbumId, other->AlbumId);
    case 1: {
        TMdrSortKey a;
        TMdrSortKey b;
        a.Text(NameKey());
        // The artist id joins the key only when there is one. Two albums named "Hits" by artists 3
        // and 7 therefore differ, while two of that name without artists compare equal.
        if (FArtistId > 0)
            a.Id(FArtistId);
        b.Text(other->NameKey());
        if (other->FArtistId > 0)
            b.Id(other->FArtistId);
        return TMdrSortKey::Compare(a, b);
    }
    default:
        return NotComparable;
    }
}

// Copies the album's own id along with its data. The references registered with this album are
// left alone, as they point at this object and not at the source.
void TMdrAlbumItem::Assign(const TUltraComponent &source)
{
    TMdrNamedCatalogObject::Assign(source);
    if (const auto *other = UltraCast<const TMdrAlbumItem *>(&source)) {
        AlbumId = other->AlbumId;
        ReleaseDate = other->ReleaseDate;
        ResAlbumId = other->ResAlbumId;
        // Goes through the setter so that an artist cached for the old id is dropped.
        SetArtistId(other->FArtistId);
        Genres = other->Genres;
        AlbumIntro = other->AlbumIntro;
        // Takes over the picture and the check result as well, so the copy does not look for the
        // file again.
        Cover = other->Cover;
    }
}

// The field order must match SaveToStream exactly, as nothing in the stream names the fields. The
// base class's part follows the album's own fields, whereas in TMdrRefAlbumItem it comes first.
void TMdrAlbumItem::LoadFromStream(TUltraStream &stream)
{
    if (stream.ReadInteger() == RecordVersion) {
        AlbumId = stream.ReadInteger();
        LoadName(stream.ReadString());
        SetArtistId(stream.ReadInteger());
        Genres = stream.ReadString();
        ReleaseDate = stream.ReadDate();
        ResAlbumId = stream.ReadInteger();
        AlbumIntro = stream.ReadString();
        Cover.SetFileName(stream.ReadString());
    }
    TMdrNamedCatalogObject::LoadFromStream(stream);
}

void TMdrAlbumItem::SaveToStream(TUltraStream &stream) const
{
    stream.WriteInteger(RecordVersion);
    stream.WriteInteger(AlbumId);
    stream.WriteString(Name());
    stream.WriteInteger(FArtistId);
    stream.WriteString(Genres);
    stream.WriteDate(ReleaseDate);
    stream.WriteInteger(ResAlbumId);
    stream.WriteString(AlbumIntro);
    stream.WriteString(Cover.FileName());
    TMdrNamedCatalogObject::SaveToStream(stream);
}

// ---------------------------------------------------------------- artist

TMdrArtistItem::TMdrArtistItem(TUltraComponent *owner) : TMdrNamedCatalogObject(owner)
{
    SetSorted(true);
}

TMdrAlbumItem *TMdrArtistItem::GetAlbum(int index) const
{
    const auto *ref = UltraCast<const TMdrRefAlbumItem *>(Items(index));
    return ref ? ref->GetAlbumItem() : nullptr;
}

// Matches on the stored ids and resolves only the reference that fits. The result can still be
// nullptr when that reference's album cannot be found.
TMdrAlbumItem *TMdrArtistItem::FindAlbumById(qint32 albumId) const
{
    for (int i = 0; i < Count(); ++i) {
        const auto *ref = UltraCast<const TMdrRefAlbumItem *>(Items(i));
        if (ref && ref->AlbumId() == albumId)
            return ref->GetAlbumItem();
    }
    return nullptr;
}

// Needs the album names, so it resolves each reference up to the match. Those without an album are
// logged by GetAlbum and skipped, yet still count in the returned index.
int TMdrArtistItem::IndexOfAlbumName(const QString &name) const
{
    if (Count() == 0)
        return -1;
    const QByteArray probe = MdrStoredText(name);
    TMdrSortKey wanted;
    wanted.Text(probe);
    for (int i = 0; i < Count(); ++i) {
        const TMdrAlbumItem *album = GetAlbum(i);
        if (!album)
            continue;
        TMdrSortKey key;
        key.Text(album->NameKey());
        if (TMdrSortKey::Compare(key, wanted) == 0)
            return i;
    }
    return -1;
}

// Adds up the lengths of the albums' song lists: albums with 10 and 12 entries give 22. A song
// listed in both counts twice, and an album that cannot be found adds nothing.
int TMdrArtistItem::GetSongCount() const
{
    int count = 0;
    for (int i = 0; i < Count(); ++i)
        if (const TMdrAlbumItem *album = GetAlbum(i))
            count += album->GetSongCount();
    return count;
}

int TMdrArtistItem::Compare(const TUltraLinkObject *item) const
{
    const auto *other = UltraCast<const TMdrArtistItem *>(item);
    if (!other)
        return NotComparable;
    // Kept as a lambda so that the sort keys are built only in modes 1 and 3, and in mode 1 only
    // when the types are equal.
    const auto byName = [&] {
        TMdrSortKey a;
        TMdrSortKey b;
        a.Text(NameKey());
        b.Text(other->NameKey());
        return TMdrSortKey::Compare(a, b);
    };
    const int byType = MdrCompareNumbers<int>(ArtistType, other->ArtistType);
    const int byId = MdrCompareNumbers(ArtistId, other->ArtistId);
    switch (CompareModeWith(item)) {
    case 0:
        return byType != 0 ? byType : byId;
    case 1:
        return byType != 0 ? byType : byName();
    case 2:
        return byId != 0 ? byId : byType;
    case 3: {
        const int c = byName();
        // The condition groups as (c != 0 || ArtistType == aitNone) ? c : byType. With equal
        // names, aitInternet against aitLocalFile is unequal, but aitNone against either gives 0.
        // Only this item's type is tested, so a search for any type must call Compare on the item
        // that carries aitNone.
        return c != 0 || ArtistType == aitNone ? c : byType;
    }
    default:
        return NotComparable;
    }
}

void TMdrArtistItem::Assign(const TUltraComponent &source)
{
    TMdrNamedCatalogObject::Assign(source);
    if (const auto *other = UltraCast<const TMdrArtistItem *>(&source)) {
        ArtistId = other->ArtistId;
        ArtistType = other->ArtistType;
    }
}

void TMdrArtistItem::LoadFromStream(TUltraStream &stream)
{
    if (stream.ReadInteger() == RecordVersion) {
        ArtistId = stream.ReadInteger();
        LoadName(stream.ReadString());
        const qint32 type = stream.ReadInteger();
        // The number is checked before the cast, so ArtistType always ends up as one of the enum's
        // values: 0 to 2 are kept, and a stored 5 becomes aitLocalFile.
        ArtistType = type >= aitNone && type <= aitLocalFile ? TMdrArtistItemType(type) : aitLocalFile;
    }
    TMdrNamedCatalogObject::LoadFromStream(stream);
}

void TMdrArtistItem::SaveToStream(TUltraStream &stream) const
{
    stream.WriteInteger(RecordVersion);
    stream.WriteInteger(ArtistId);
    stream.WriteString(Name());
    stream.WriteInteger(ArtistType);
    TMdrNamedCatalogObject::SaveToStream(stream);
}

// ---------------------------------------------------------------- combined album

TMdrCombineAlbumItem::TMdrCombineAlbumItem(TUltraComponent *owner) : TMdrNamedCatalogObject(owner)
{
    SetSorted(true);
}

void TMdrCombineAlbumItem::SetCoverLoaded(bool value)
{
    Cover.Loaded = value;
    // Unlike TMdrAlbumItem, the picture stays, and GetImage can hand it out again once a new check
    // finds the file.
    if (!value)
        Cover.Checked = false;
}

TMdrSongItem *TMdrCombineAlbumItem::GetSong(int index) const
{
    return MdrSongOfReference(*this, index);
}

int TMdrCombineAlbumItem::IndexOfSong(const QString &title, TMdrSongType songType) const
{
    return MdrIndexOfSongTitle(*this, title, &songType);
}

int TMdrCombineAlbumItem::Compare(const TUltraLinkObject *item) const
{
    const auto *other = UltraCast<const TMdrCombineAlbumItem *>(item);
    if (!other)
        return NotComparable;
    switch (CompareModeWith(item)) {
    case 0:
        return MdrCompareNumbers(AlbumId, other->AlbumId);
    // The name alone decides here, so two combined albums with the same name compare equal
    // whatever their ids.
    case 1: {
        TMdrSortKey a;
        TMdrSortKey b;
        a.Text(NameKey());
        b.Text(other->NameKey());
        return TMdrSortKey::Compare(a, b);
    }
    default:
        return NotComparable;
    }
}

void TMdrCombineAlbumItem::Assign(const TUltraComponent &source)
{
    TMdrNamedCatalogObject::Assign(source);
    if (const auto *other = UltraCast<const TMdrCombineAlbumItem *>(&source)) {
        AlbumId = other->AlbumId;
        ReleaseDate = other->ReleaseDate;
        Cover = other->Cover;
    }
}

// Here the cover name comes before the date, unlike in the album record. Any change of order or
// fields has to be made in SaveToStream as well.
void TMdrCombineAlbumItem::LoadFromStream(TUltraStream &stream)
{
    if (stream.ReadInteger() == RecordVersion) {
        AlbumId = stream.ReadInteger();
        LoadName(stream.ReadString());
        Cover.SetFileName(stream.ReadString());
        ReleaseDate = stream.ReadDate();
    }
    TMdrNamedCatalogObject::LoadFromStream(stream);
}

void TMdrCombineAlbumItem::SaveToStream(TUltraStream &stream) const
{
    stream.WriteInteger(RecordVersion);
    stream.WriteInteger(AlbumId);
    stream.WriteString(Name());
    stream.WriteString(Cover.FileName());
    stream.WriteDate(ReleaseDate);
    TMdrNamedCatalogObject::SaveToStream(stream);
}
