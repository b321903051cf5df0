/*
 * Implements the lists that hold songs by reference: genres, playlists with their entries, and the
 * entries of extended groups. Genres and playlists are sorted, so their order and the refusal of
 * duplicates rest on the Compare methods here. An entry owns one reference object, made in its
 * constructor; setting, assigning or loading an entry changes what that object refers to. An entry
 * therefore needs its song before it is added to a playlist. Saving writes a version number, the
 * entry's own data and then the data of the base class, and loading reads them in that order.
 */
#include "library/ListItems.h"

#include "foundation/UltraStream.h"
#include "library/AlbumItems.h"
#include "library/SongItems.h"

ULTRA_REGISTER_CLASS(TMdrGenreItems)
ULTRA_REGISTER_CLASS(TMdrPlaylistItem)
ULTRA_REGISTER_CLASS(TMdrPlaylistItems)
ULTRA_REGISTER_CLASS(TMdrMediaStandardItem)

// ---------------------------------------------------------------- genre

TMdrGenreItems::TMdrGenreItems(TUltraComponent *owner) : TMdrVersionLevel(owner)
{
    SetSorted(true);
}

TMdrSongItem *TMdrGenreItems::GetSong(int index) const
{
    return MdrSongOfReference(*this, index);
}

int TMdrGenreItems::Compare(const TUltraLinkObject *item) const
{
    const auto *other = dynamic_cast<const TMdrGenreItems *>(item);
    return other ? CompareTitles(*other) : NotComparable;
}

// ---------------------------------------------------------------- playlist entry

TMdrPlaylistItem::TMdrPlaylistItem(TUltraComponent *owner)
    : TMdrMediaItemObject(owner), FSongItem(new TMdrRefSongItem(this))
{
}

int TMdrPlaylistItem::Compare(const TUltraLinkObject *item) const
{
    const auto *other = dynamic_cast<const TMdrPlaylistItem *>(item);
    if (!other)
        return NotComparable;
    const TMdrSongItem *mine = FSongItem->GetSongItem();
    const TMdrSongItem *theirs = other->FSongItem->GetSongItem();
    if (!mine || !theirs)
        return 0;
    // The title keys are compared, not the song pointers, so two different songs with one title
    // count as the same entry.
    TMdrSortKey a;
    TMdrSortKey b;
    a.Text(mine->TitleKey());
    b.Text(theirs->TitleKey());
    return TMdrSortKey::Compare(a, b);
}

void TMdrPlaylistItem::Assign(const TUltraComponent &source)
{
    TMdrMediaItemObject::Assign(source);
    // The song is copied into this entry's own reference object; copying the pointer instead would
    // leave two entries sharing one child.
    if (const auto *other = dynamic_cast<const TMdrPlaylistItem *>(&source))
        FSongItem->Assign(*other->FSongItem);
}

void TMdrPlaylistItem::LoadFromStream(TUltraStream &stream)
{
    if (stream.ReadInteger() == RecordVersion)
        FSongItem->LoadFromStream(stream);
    TMdrMediaItemObject::LoadFromStream(stream);
}

void TMdrPlaylistItem::SaveToStream(TUltraStream &stream) const
{
    // The version goes first because LoadFromStream decides by it whether a song reference
    // follows.
    stream.WriteInteger(RecordVersion);
    FSongItem->SaveToStream(stream);
    TMdrMediaItemObject::SaveToStream(stream);
}

// ---------------------------------------------------------------- playlist

TMdrPlaylistItems::TMdrPlaylistItems(TUltraComponent *owner) : TMdrVersionLevel(owner)
{
    SetSorted(true);
}

TMdrPlaylistItem *TMdrPlaylistItems::NewItem()
{
    return new TMdrPlaylistItem(this);
}

int TMdrPlaylistItems::AddItem(TMdrPlaylistItem *entry)
{
    return Add(entry);
}

// Null songs are passed over, and a list of nothing else gives -1. The index returned is the one
// at the time of the first add: for songs titled M and then A in an empty playlist it is 0,
// although A then moves M to 1.
int TMdrPlaylistItems::AddSongs(const QList<TMdrSongItem *> &songs)
{
    int first = -1;
    bool firstDone = false;
    for (TMdrSongItem *song : songs) {
        if (!song)
            continue;
        TMdrPlaylistItem *entry = NewItem();
        // The entry must have its song before the add, since Compare reads the title from it and
        // takes an entry without a song as equal to any other.
        entry->SongItem()->SetSongItem(song);
        const int index = AddItem(entry);
        if (Items(index) != entry)
            delete entry; // a song of that title is there already
        if (!firstDone) {
            first = index;
            firstDone = true;
        }
    }
    return first;
}

TMdrPlaylistItem *TMdrPlaylistItems::GetItem(int index) const
{
    return dynamic_cast<TMdrPlaylistItem *>(Items(index));
}

int TMdrPlaylistItems::Compare(const TUltraLinkObject *item) const
{
    const auto *other = dynamic_cast<const TMdrPlaylistItems *>(item);
    return other ? CompareTitles(*other) : NotComparable;
}

// ---------------------------------------------------------------- standard item

TMdrMediaStandardItem::TMdrMediaStandardItem(TUltraComponent *owner)
    : TMdrMediaItemObject(owner), FRefSongItem(new TMdrRefSongItem(this))
{
}

TMdrSongItem *TMdrMediaStandardItem::SongItem() const
{
    return FRefSongItem->GetSongItem();
}

void TMdrMediaStandardItem::SetSongItem(TMdrSongItem *song)
{
    if (song && song != SongItem())
        FRefSongItem->SetSongItem(song);
}

TMdrMediaStandardItem *TMdrMediaStandardItem::GetItem(int index) const
{
    return dynamic_cast<TMdrMediaStandardItem *>(Items(index));
}

int TMdrMediaStandardItem::IndexOfSong(const TMdrSongItem *song) const
{
    if (!song)
        return -1;
    // Songs are matched by address, so another song object with the same title is not found.
    for (int i = 0; i < Count(); ++i)
        if (const TMdrMediaStandardItem *entry = GetItem(i); entry && entry->SongItem() == song)
            return i;
    return -1;
}

bool TMdrMediaStandardItem::RemoveSong(const TMdrSongItem *song)
{
    const int index = IndexOfSong(song);
    if (index < 0)
        return false;
    Delete(index);
    return true;
}

void TMdrMediaStandardItem::Assign(const TUltraComponent &source)
{
    TMdrMediaItemObject::Assign(source);
    if (const auto *other = dynamic_cast<const TMdrMediaStandardItem *>(&source)) {
        GroupId = other->GroupId;
        GroupName = other->GroupName;
        GroupTitle = other->GroupTitle;
        FRefSongItem->Assign(*other->FRefSongItem);
    }
}

void TMdrMediaStandardItem::LoadFromStream(TUltraStream &stream)
{
    // The fields must be read in the order SaveToStream writes them: reference, group name, group
    // title.
    if (stream.ReadInteger() == RecordVersion) {
        FRefSongItem->LoadFromStream(stream);
        GroupName = stream.ReadString();
        GroupTitle = stream.ReadString();
    }
    TMdrMediaItemObject::LoadFromStream(stream);
}

void TMdrMediaStandardItem::SaveToStream(TUltraStream &stream) const
{
    stream.WriteInteger(RecordVersion);
    FRefSongItem->SaveToStream(stream);
    stream.WriteString(GroupName);
    stream.WriteString(GroupTitle);
    TMdrMediaItemObject::SaveToStream(stream);
}
