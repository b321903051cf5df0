/*
 * Keeps a list of songs through references, where the list and its entries are objects of one
 * class. An entry is made with NewItem, given its song with SetSongItem and put in with AddItem;
 * RemoveGoneSongs later drops the entries whose reference has lost its song.
 */
#include "library/SongSelectCenter.h"

#include "library/SongItems.h"

ULTRA_REGISTER_CLASS(TMdrSelectedSongItem)

TMdrSelectedSongItem::TMdrSelectedSongItem(TUltraComponent *owner)
    : TUltraItemObject(owner), FSong(new TMdrRefSongItem(this))
{
}

TMdrSongItem *TMdrSelectedSongItem::SongItem() const
{
    return FSong->GetSongItem();
}

void TMdrSelectedSongItem::SetSongItem(TMdrSongItem *song)
{
    FSong->SetSongItem(song);
}

TMdrSelectedSongItem *TMdrSelectedSongItem::NewItem()
{
    return new TMdrSelectedSongItem(this);
}

int TMdrSelectedSongItem::AddItem(TMdrSelectedSongItem *entry)
{
    return Add(entry);
}

TMdrSelectedSongItem *TMdrSelectedSongItem::GetItem(int index) const
{
    return dynamic_cast<TMdrSelectedSongItem *>(Items(index));
}

int TMdrSelectedSongItem::IndexOfSongId(qint32 songId) const
{
    for (int i = 0; i < Count(); ++i)
        if (const TMdrSelectedSongItem *entry = GetItem(i))
            if (const TMdrSongItem *song = entry->SongItem(); song && song->SongId == songId)
                return i;
    return -1;
}

void TMdrSelectedSongItem::RemoveGoneSongs()
{
    // Runs from the end, because Delete moves the later entries down and a forward loop would skip
    // one.
    for (int i = Count() - 1; i >= 0; --i)
        if (const TMdrSelectedSongItem *entry = GetItem(i); entry && !entry->SongItem())
            Delete(i);
}

int TMdrSelectedSongItem::Compare(const TUltraLinkObject *item) const
{
    const auto *other = dynamic_cast<const TMdrSelectedSongItem *>(item);
    if (!other)
        return NotComparable;
    const TMdrSongItem *mine = SongItem();
    const TMdrSongItem *theirs = other->SongItem();
    if (!theirs)
        return -1;
    // Taken in 64 bits, since the difference of two 32-bit ids may not fit in 32. Ids 5 and 9 give
    // -4 and so -1; a missing song of this entry counts as id 0.
    const qint64 difference = qint64(mine ? mine->SongId : 0) - qint64(theirs->SongId);
    return difference < 0 ? -1 : (difference > 0 ? 1 : 0);
}
