/*
 * Keeps the listener's habits as a group of lists: favourite songs, recently played songs, top
 * songs and top artists. A song entry holds only a reference to a library song and looks it up
 * when asked, so titles and file ids come from the library. Loading and saving go from the group
 * through its lists in a fixed order; entries and lists put a version number and their own fields
 * before the part of their base class. The flags that shape a record (SongUsed, FRealCountStored)
 * are not in the stream, so they must be set before a load.
 */
#include "library/MyHabits.h"

#include "foundation/UltraStream.h"
#include "library/LibraryTexts.h"
#include "library/SongItems.h"

#include <climits>

ULTRA_REGISTER_CLASS(TMdrMyHabitsItemObject)
ULTRA_REGISTER_CLASS(TMdrMyFavoriteSongItem)
ULTRA_REGISTER_CLASS(TMdrRecentlyPlayedSongItem)
ULTRA_REGISTER_CLASS(TMdrTopHitsSongItem)
ULTRA_REGISTER_CLASS(TMdrTopHitsArtistItem)
ULTRA_REGISTER_CLASS(TMdrMyDownloadedSongItem)
ULTRA_REGISTER_CLASS(TMdrMySearchHistoryItem)
ULTRA_REGISTER_CLASS(TMdrMyHabitsItemsObject)
ULTRA_REGISTER_CLASS(TMdrMyFavoriteSongsItem)
ULTRA_REGISTER_CLASS(TMdrRecentlyPlayedSongsItem)
ULTRA_REGISTER_CLASS(TMdrTopHitsSongsItem)
ULTRA_REGISTER_CLASS(TMdrTopHitsArtistsItem)
ULTRA_REGISTER_CLASS(TMdrMyDownloadedSongsItems)
ULTRA_REGISTER_CLASS(TMdrMySearchHistoryItems)

// ---------------------------------------------------------------- entries

TMdrMyHabitsItemObject::TMdrMyHabitsItemObject(TUltraComponent *owner)
    : TMdrMediaItemObject(owner), FSongItem(new TMdrRefSongItem(this))
{
}

TMdrSongItem *TMdrMyHabitsItemObject::Song() const
{
    return SongUsed ? FSongItem->GetSongItem() : nullptr;
}

// Builds one key per entry, the number first when asked for and then the title. With descending
// the whole result is turned round, so equal numbers fall in reverse title order: at 5 hits each,
// B comes before A.
int TMdrMyHabitsItemObject::CompareSongTitles(const TMdrMyHabitsItemObject &other, qint64 mine,
                                              qint64 theirs, bool withNumbers, bool descending) const
{
    const TMdrSongItem *a = Song();
    const TMdrSongItem *b = other.Song();
    // Without both songs there is no title to compare, so the two count as equal whatever their
    // numbers are. NotComparable is kept for items of another class.
    if (!a || !b)
        return 0;
    TMdrSortKey x;
    TMdrSortKey y;
    if (withNumbers) {
        x.Id(mine);
        y.Id(theirs);
    }
    x.Text(a->TitleKey());
    y.Text(b->TitleKey());
    const int c = TMdrSortKey::Compare(x, y);
    return descending ? -c : c;
}

void TMdrMyHabitsItemObject::Assign(const TUltraComponent &source)
{
    TMdrMediaItemObject::Assign(source);
    if (const auto *other = dynamic_cast<const TMdrMyHabitsItemObject *>(&source)) {
        // Taken over first, because it decides whether there is a reference to copy. When the
        // source keeps no song, the old reference stays in FSongItem but Song() no longer answers
        // it.
        SongUsed = other->SongUsed;
        if (SongUsed)
            FSongItem->Assign(*other->FSongItem);
    }
}

void TMdrMyHabitsItemObject::LoadFromStream(TUltraStream &stream)
{
    // The version must be read before SongUsed is tested: it is written for entries without a song
    // too, and with the operands swapped it would stay unread and shift the rest of the stream.
    if (stream.ReadInteger() == RecordVersion && SongUsed)
        FSongItem->LoadFromStream(stream);
    TMdrMediaItemObject::LoadFromStream(stream);
}

void TMdrMyHabitsItemObject::SaveToStream(TUltraStream &stream) const
{
    stream.WriteInteger(RecordVersion);
    if (SongUsed)
        FSongItem->SaveToStream(stream);
    TMdrMediaItemObject::SaveToStream(stream);
}

int TMdrMyFavoriteSongItem::Compare(const TUltraLinkObject *item) const
{
    const auto *other = dynamic_cast<const TMdrMyFavoriteSongItem *>(item);
    return other ? CompareSongTitles(*other, 0, 0, false, false) : NotComparable;
}

int TMdrRecentlyPlayedSongItem::Compare(const TUltraLinkObject *item) const
{
    const auto *other = dynamic_cast<const TMdrRecentlyPlayedSongItem *>(item);
    if (!other)
        return NotComparable;
    // A null time is the oldest.
    const qint64 mine = LastPlayTime.isNull() ? LLONG_MIN : LastPlayTime.toMSecsSinceEpoch();
    const qint64 theirs =
        other->LastPlayTime.isNull() ? LLONG_MIN : other->LastPlayTime.toMSecsSinceEpoch();
    // The arguments are swapped to put the latest play first: a song played at 2000 ms against one
    // at 1000 ms compares 1000 with 2000 and so sorts ahead. Null times end up last.
    return MdrCompareNumbers(theirs, mine);
}

void TMdrRecentlyPlayedSongItem::Assign(const TUltraComponent &source)
{
    TMdrMyHabitsItemObject::Assign(source);
    if (const auto *other = dynamic_cast<const TMdrRecentlyPlayedSongItem *>(&source))
        LastPlayTime = other->LastPlayTime;
}

// The play time lies before the base record, which has a version number of its own. The reading
// order must match SaveToStream field for field.
void TMdrRecentlyPlayedSongItem::LoadFromStream(TUltraStream &stream)
{
    if (stream.ReadInteger() == RecordVersion)
        LastPlayTime = stream.ReadDateTime();
    TMdrMyHabitsItemObject::LoadFromStream(stream);
}

void TMdrRecentlyPlayedSongItem::SaveToStream(TUltraStream &stream) const
{
    stream.WriteInteger(RecordVersion);
    stream.WriteDateTime(LastPlayTime);
    TMdrMyHabitsItemObject::SaveToStream(stream);
}

TMdrTopHitsSongItem::TMdrTopHitsSongItem(TUltraComponent *owner)
    : TMdrMyHabitsItemObject(owner), HitTime(QDate::currentDate())
{
}

int TMdrTopHitsSongItem::Compare(const TUltraLinkObject *item) const
{
    const auto *other = dynamic_cast<const TMdrTopHitsSongItem *>(item);
    // Count first, then title, both descending: 7 hits against 3 compares as greater, the result
    // is negated, and the song with 7 comes first.
    return other ? CompareSongTitles(*other, HitCount, other->HitCount, true, true) : NotComparable;
}

void TMdrTopHitsSongItem::Assign(const TUltraComponent &source)
{
    TMdrMyHabitsItemObject::Assign(source);
    if (const auto *other = dynamic_cast<const TMdrTopHitsSongItem *>(&source)) {
        HitCount = other->HitCount;
        HitTime = other->HitTime;
    }
}

void TMdrTopHitsSongItem::LoadFromStream(TUltraStream &stream)
{
    if (stream.ReadInteger() == RecordVersion) {
        HitCount = stream.ReadInteger();
        HitTime = stream.ReadDate();
    }
    TMdrMyHabitsItemObject::LoadFromStream(stream);
}

void TMdrTopHitsSongItem::SaveToStream(TUltraStream &stream) const
{
    stream.WriteInteger(RecordVersion);
    stream.WriteInteger(HitCount);
    stream.WriteDate(HitTime);
    TMdrMyHabitsItemObject::SaveToStream(stream);
}

TMdrTopHitsArtistItem::TMdrTopHitsArtistItem(TUltraComponent *owner)
    : TMdrMyHabitsItemObject(owner), HitTime(QDate::currentDate())
{
    // An artist entry has no song: Song() answers null, the reference is left out of the stream
    // and GetIndexNumber gives no key.
    SongUsed = false;
}

void TMdrTopHitsArtistItem::SetTitle(const QString &title)
{
    FTitle = title;
    // The sort key is made from the title and kept, so it must be dropped with each change. Assign
    // and LoadFromStream go through SetTitle for this reason; writing FTitle directly would leave
    // the entry sorting by its old name.
    FTitleKey.Reset();
}

int TMdrTopHitsArtistItem::Compare(const TUltraLinkObject *item) const
{
    const auto *other = dynamic_cast<const TMdrTopHitsArtistItem *>(item);
    if (!other)
        return NotComparable;
    TMdrSortKey a;
    TMdrSortKey b;
    a.Id(HitCount).Text(FTitleKey.Of(FTitle));
    b.Id(other->HitCount).Text(other->FTitleKey.Of(other->FTitle));
    // Highest count first, equal counts in reverse title order, as for top songs.
    // CompareSongTitles cannot serve here, because it answers 0 for entries without a song.
    return -TMdrSortKey::Compare(a, b);
}

void TMdrTopHitsArtistItem::Assign(const TUltraComponent &source)
{
    TMdrMyHabitsItemObject::Assign(source);
    if (const auto *other = dynamic_cast<const TMdrTopHitsArtistItem *>(&source)) {
        ArtistId = other->ArtistId;
        HitCount = other->HitCount;
        HitTime = other->HitTime;
        SetTitle(other->FTitle);
    }
}

void TMdrTopHitsArtistItem::LoadFromStream(TUltraStream &stream)
{
    if (stream.ReadInteger() == RecordVersion) {
        ArtistId = stream.ReadInteger();
        HitCount = stream.ReadInteger();
        HitTime = stream.ReadDate();
        SetTitle(stream.ReadString());
    }
    TMdrMyHabitsItemObject::LoadFromStream(stream);
}

void TMdrTopHitsArtistItem::SaveToStream(TUltraStream &stream) const
{
    stream.WriteInteger(RecordVersion);
    stream.WriteInteger(ArtistId);
    stream.WriteInteger(HitCount);
    stream.WriteDate(HitTime);
    stream.WriteString(FTitle);
    TMdrMyHabitsItemObject::SaveToStream(stream);
}

void TMdrMyDownloadedSongItem::Assign(const TUltraComponent &source)
{
    TMdrMyHabitsItemObject::Assign(source);
    if (const auto *other = dynamic_cast<const TMdrMyDownloadedSongItem *>(&source))
        DownloadTime = other->DownloadTime;
}

void TMdrMyDownloadedSongItem::LoadFromStream(TUltraStream &stream)
{
    if (stream.ReadInteger() == RecordVersion)
        DownloadTime = stream.ReadDateTime();
    TMdrMyHabitsItemObject::LoadFromStream(stream);
}

void TMdrMyDownloadedSongItem::SaveToStream(TUltraStream &stream) const
{
    stream.WriteInteger(RecordVersion);
    stream.WriteDateTime(DownloadTime);
    TMdrMyHabitsItemObject::SaveToStream(stream);
}

void TMdrMySearchHistoryItem::Assign(const TUltraComponent &source)
{
    TMdrMyHabitsItemObject::Assign(source);
    if (const auto *other = dynamic_cast<const TMdrMySearchHistoryItem *>(&source)) {
        KeyText = other->KeyText;
        SongCount = other->SongCount;
    }
}

void TMdrMySearchHistoryItem::LoadFromStream(TUltraStream &stream)
{
    if (stream.ReadInteger() == RecordVersion) {
        KeyText = stream.ReadString();
        SongCount = stream.ReadInteger();
    }
    TMdrMyHabitsItemObject::LoadFromStream(stream);
}

void TMdrMySearchHistoryItem::SaveToStream(TUltraStream &stream) const
{
    stream.WriteInteger(RecordVersion);
    stream.WriteString(KeyText);
    stream.WriteInteger(SongCount);
    TMdrMyHabitsItemObject::SaveToStream(stream);
}

// ---------------------------------------------------------------- lists

TMdrMyHabitsItemsObject::TMdrMyHabitsItemsObject(TUltraComponent *owner)
    : TMdrMediaCatalogObject(owner)
{
    // Sorting is the default for habit lists; recently played and search history switch it off in
    // their own constructors, which run after this one.
    SetSorted(true);
}

qint32 TMdrMyHabitsItemsObject::ClampCount(qint32 value)
{
    return std::clamp(value, MinCount, MaxCountLimit);
}

// FFileIdIndex remembers that the list wants an index, apart from whether it is on at the moment,
// so that LoadFromStream can bring it back. Nothing is rebuilt here; the constructors call this
// while the list is still empty.
void TMdrMyHabitsItemsObject::UseFileIdIndex()
{
    FFileIdIndex = true;
    SetIndexDisabled(false);
}

TMdrMyHabitsItemObject *TMdrMyHabitsItemsObject::GetHabitItem(int index) const
{
    return dynamic_cast<TMdrMyHabitsItemObject *>(Items(index));
}

TMdrMyHabitsItemObject *TMdrMyHabitsItemsObject::FindIndexedFileId(qint32 fileId) const
{
    // The index answers the id that GetIndexNumber gave it, which is the entry's own address, so
    // it is cast back to a pointer; -1 means no entry has this file id.
    const qintptr found = FindByIndexNumber(fileId);
    return found == -1 ? nullptr : reinterpret_cast<TMdrMyHabitsItemObject *>(found);
}

bool TMdrMyHabitsItemsObject::GetIndexNumber(const TUltraLinkObject *child, quintptr &id, qint64 &number) const
{
    // An entry whose song cannot be found has no key.
    const auto *entry = dynamic_cast<const TMdrMyHabitsItemObject *>(child);
    const TMdrSongItem *song = entry ? entry->Song() : nullptr;
    if (!song)
        return false;
    id = reinterpret_cast<quintptr>(child);
    // The key comes from the song, so an entry needs its song before it is indexed. Songs that
    // share a file share a key.
    number = song->FileId();
    return true;
}

void TMdrMyHabitsItemsObject::LoadFromStream(TUltraStream &stream)
{
    stream.ReadInteger(); // version 1 has no fields of its own
    TMdrMediaCatalogObject::LoadFromStream(stream);
    // When the index is off after the entries are read, it is switched on and built anew from the
    // whole list, so that FindByFileId knows the loaded entries. Lists that did not ask for an
    // index are left alone.
    if (FFileIdIndex && IndexDisabled()) {
        SetIndexDisabled(false);
        RebuildIndex();
    }
}

void TMdrMyHabitsItemsObject::SaveToStream(TUltraStream &stream) const
{
    stream.WriteInteger(RecordVersion);
    TMdrMediaCatalogObject::SaveToStream(stream);
}

void TMdrCountedHabitsItems::Assign(const TUltraComponent &source)
{
    TMdrMyHabitsItemsObject::Assign(source);
    if (const auto *other = dynamic_cast<const TMdrCountedHabitsItems *>(&source))
        FMaxCount = other->FMaxCount;
}

void TMdrCountedHabitsItems::LoadFromStream(TUltraStream &stream)
{
    if (stream.ReadInteger() == RecordVersion) {
        SetMaxCount(stream.ReadInteger());
        // The second number is the limit plus SpareCount and is read last, so it decides. A limit
        // of 100 is saved as 100 and 100 + SpareCount; taking SpareCount off gives 100 again.
        if (FRealCountStored)
            SetMaxCount(stream.ReadInteger() - SpareCount);
    }
    TMdrMyHabitsItemsObject::LoadFromStream(stream);
}

void TMdrCountedHabitsItems::SaveToStream(TUltraStream &stream) const
{
    stream.WriteInteger(RecordVersion);
    stream.WriteInteger(FMaxCount);
    if (FRealCountStored)
        stream.WriteInteger(FMaxCount + SpareCount);
    TMdrMyHabitsItemsObject::SaveToStream(stream);
}

TMdrLimitedHabitsItems::TMdrLimitedHabitsItems(TUltraComponent *owner) : TMdrCountedHabitsItems(owner)
{
    // Adds the second count to the record of this list and its descendants. Saving and loading
    // must agree on it, as the stream does not say whether that number is there.
    FRealCountStored = true;
}

TMdrMyHabitsItemObject *TMdrLimitedHabitsItems::GetHitItem(int index) const
{
    return index >= 0 && index < GetCount() ? GetHabitItem(index) : nullptr;
}

TMdrMyFavoriteSongsItem::TMdrMyFavoriteSongsItem(TUltraComponent *owner)
    : TMdrCountedHabitsItems(owner)
{
    UseFileIdIndex();
    // Done in the constructor of each concrete list, since a virtual call from a base constructor
    // would not reach the derived DefaultTitle.
    StoreCatalogTitle(DefaultTitle());
}

QString TMdrMyFavoriteSongsItem::DefaultTitle() const
{
    return MdrLibraryText(QStringLiteral("My Favorite"));
}

TMdrMyFavoriteSongItem *TMdrMyFavoriteSongsItem::NewFavoriteItem()
{
    return new TMdrMyFavoriteSongItem(this);
}

// Duplicates are judged by file id, so a second song of the same file is refused as well. On -1
// the entry is neither added nor freed here. NewFavoriteItem only makes the entry, so its song
// must be set before this call.
int TMdrMyFavoriteSongsItem::AddFavorite(TMdrMyFavoriteSongItem *entry)
{
    const TMdrSongItem *song = entry ? entry->Song() : nullptr;
    if (!song || FindByFileId(song->FileId()))
        return -1;
    return Add(entry);
}

TMdrMyFavoriteSongItem *TMdrMyFavoriteSongsItem::FindByFileId(qint32 fileId) const
{
    return dynamic_cast<TMdrMyFavoriteSongItem *>(FindIndexedFileId(fileId));
}

TMdrMyFavoriteSongItem *TMdrMyFavoriteSongsItem::GetFavoriteItem(int index) const
{
    return dynamic_cast<TMdrMyFavoriteSongItem *>(Items(index));
}

TMdrRecentlyPlayedSongsItem::TMdrRecentlyPlayedSongsItem(TUltraComponent *owner)
    : TMdrCountedHabitsItems(owner)
{
    // Undoes the sorting of the base constructor: entries keep the places they are given, although
    // their class can compare play times.
    SetSorted(false);
    UseFileIdIndex();
    StoreCatalogTitle(DefaultTitle());
}

QString TMdrRecentlyPlayedSongsItem::DefaultTitle() const
{
    return MdrLibraryText(QStringLiteral("Recently Played"));
}

TMdrRecentlyPlayedSongItem *TMdrRecentlyPlayedSongsItem::FindByFileId(qint32 fileId) const
{
    return dynamic_cast<TMdrRecentlyPlayedSongItem *>(FindIndexedFileId(fileId));
}

TMdrTopHitsSongsItem::TMdrTopHitsSongsItem(TUltraComponent *owner) : TMdrLimitedHabitsItems(owner)
{
    UseFileIdIndex();
    StoreCatalogTitle(DefaultTitle());
}

QString TMdrTopHitsSongsItem::DefaultTitle() const
{
    return MdrLibraryText(QStringLiteral("TopHits Songs"));
}

TMdrTopHitsSongItem *TMdrTopHitsSongsItem::FindByFileId(qint32 fileId) const
{
    return dynamic_cast<TMdrTopHitsSongItem *>(FindIndexedFileId(fileId));
}

TMdrTopHitsArtistsItem::TMdrTopHitsArtistsItem(TUltraComponent *owner) : TMdrLimitedHabitsItems(owner)
{
    StoreCatalogTitle(DefaultTitle());
}

QString TMdrTopHitsArtistsItem::DefaultTitle() const
{
    return MdrLibraryText(QStringLiteral("TopHits Artist"));
}

// Goes through the entries one by one, since artist entries have no song and so no key in the file
// id index. Answers the first match.
TMdrTopHitsArtistItem *TMdrTopHitsArtistsItem::FindByArtistId(qint32 artistId) const
{
    for (int i = 0; i < GetCount(); ++i) {
        auto *entry = dynamic_cast<TMdrTopHitsArtistItem *>(Items(i));
        if (entry && entry->ArtistId == artistId)
            return entry;
    }
    return nullptr;
}

TMdrMyDownloadedSongsItems::TMdrMyDownloadedSongsItems(TUltraComponent *owner)
    : TMdrVersionLevel(owner)
{
    StoreCatalogTitle(DefaultTitle());
}

QString TMdrMyDownloadedSongsItems::DefaultTitle() const
{
    return MdrLibraryText(QStringLiteral("My Downloaded Songs"));
}

TMdrMySearchHistoryItems::TMdrMySearchHistoryItems(TUltraComponent *owner)
    : TMdrLimitedHabitsItems(owner)
{
    SetSorted(false);
    // The starting limit, until a load or Assign replaces it.
    FMaxCount = 100;
    StoreCatalogTitle(DefaultTitle());
}

QString TMdrMySearchHistoryItems::DefaultTitle() const
{
    return MdrLibraryText(QStringLiteral("My Search History"));
}

// ---------------------------------------------------------------- group

TMdrAllMyHabitsLinks::TMdrAllMyHabitsLinks(TUltraComponent *owner) : TMdrMediaGroupObject(owner)
{
    // The stream tells the lists apart only by their place, so sorting must not move them.
    SetSorted(false);
    CreateLists();
}

void TMdrAllMyHabitsLinks::CreateLists()
{
    FFavorites = new TMdrMyFavoriteSongsItem(this);
    FRecentlyPlayed = new TMdrRecentlyPlayedSongsItem(this);
    FTopHitsSongs = new TMdrTopHitsSongsItem(this);
    FTopHitsArtists = new TMdrTopHitsArtistsItem(this);
    // The order of these calls is the order of the lists in the file, which holds neither their
    // names nor their number. Swapping two, or putting a new one between them, would make lists
    // read each other's bytes from files already saved.
    Add(FFavorites);
    Add(FRecentlyPlayed);
    Add(FTopHitsSongs);
    Add(FTopHitsArtists);
}

TMdrMyHabitsItemsObject *TMdrAllMyHabitsLinks::GetList(int index) const
{
    return dynamic_cast<TMdrMyHabitsItemsObject *>(Items(index));
}

// Adds up the entries of all lists, so a song in two of them counts twice and artists count too: 3
// favourites, 2 recent, 2 top songs and 1 top artist give 8.
int TMdrAllMyHabitsLinks::GetSongCount() const
{
    int count = 0;
    for (int i = 0; i < Count(); ++i)
        count += Items(i)->Count();
    return count;
}

// Empties the lists but keeps them, because FFavorites and the other pointers refer to them and
// loading fills them in place.
void TMdrAllMyHabitsLinks::ClearLists()
{
    for (int i = 0; i < Count(); ++i)
        Items(i)->Clear();
}

void TMdrAllMyHabitsLinks::LoadListTitles()
{
    for (int i = 0; i < Count(); ++i)
        if (TMdrMyHabitsItemsObject *list = GetList(i))
            list->SetCatalogTitle(list->DefaultTitle());
}

void TMdrAllMyHabitsLinks::LoadFromStream(TUltraStream &stream)
{
    // Under another version number no list is read and each keeps what it holds; the titles are
    // set either way.
    if (stream.ReadInteger() == RecordVersion)
        for (int i = 0; i < Count(); ++i)
            Items(i)->LoadFromStream(stream);
    LoadListTitles();
}

// Neither this nor LoadFromStream calls the base class; adding that call to one side only would
// shift everything read after it.
void TMdrAllMyHabitsLinks::SaveToStream(TUltraStream &stream) const
{
    stream.WriteInteger(RecordVersion);
    for (int i = 0; i < Count(); ++i)
        Items(i)->SaveToStream(stream);
}
