#pragma once

#include "foundation/UltraObjects.h"

class TMdrRefSongItem;
class TMdrSongItem;

// The songs the user selected in the artists browser. The list and its
// entries share the class; an entry holds its song by a reference that
// forgets the song when the song leaves the library, so an entry never
// points at a freed song.
class TMdrSelectedSongItem : public TUltraItemObject
{
    ULTRA_CLASS(TMdrSelectedSongItem)

public:
    explicit TMdrSelectedSongItem(TUltraComponent *owner = nullptr);

    // The entry's song; nullptr when it has none or the song is gone.
    TMdrSongItem *SongItem() const;
    void SetSongItem(TMdrSongItem *song);

    // A new entry owned by this list, not yet in it.
    TMdrSelectedSongItem *NewItem();
    int AddItem(TMdrSelectedSongItem *entry);
    TMdrSelectedSongItem *GetItem(int index) const;
    // The first entry whose song has this id (entries without song
    // skipped), or -1.
    int IndexOfSongId(qint32 songId) const;
    // Deletes the entries whose song left the library.
    void RemoveGoneSongs();

    // By the difference of the songs' ids; -1 when the other has no song.
    int Compare(const TUltraLinkObject *item) const override;

private:
    TMdrRefSongItem *FSong; // owned through the component tree
};
