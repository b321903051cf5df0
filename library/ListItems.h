#pragma once

#include "library/MediaItemObject.h"
#include "library/VersionLevel.h"

#include <QList>

class TMdrRefSongItem;
class TMdrSongItem;

// A genre: the songs of one genre by reference, sorted by title.
class TMdrGenreItems : public TMdrVersionLevel<TMdrMediaCatalogObject>
{
    ULTRA_CLASS(TMdrGenreItems)

public:

    explicit TMdrGenreItems(TUltraComponent *owner = nullptr);

    int GetSongCount() const { return Count(); }
    TMdrSongItem *GetSong(int index) const;

    // By title.
    int Compare(const TUltraLinkObject *item) const override;
};

// One entry of a playlist: the song it holds by reference.
class TMdrPlaylistItem : public TMdrMediaItemObject
{
    ULTRA_CLASS(TMdrPlaylistItem)

public:
    static constexpr qint32 RecordVersion = 1;

    explicit TMdrPlaylistItem(TUltraComponent *owner = nullptr);

    TMdrRefSongItem *SongItem() const { return FSongItem; }

    // By the two songs' titles; equal when either song cannot be found.
    int Compare(const TUltraLinkObject *item) const override;
    void Assign(const TUltraComponent &source) override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

private:
    TMdrRefSongItem *FSongItem; // owned through the component tree
};

// A playlist: entries sorted by song title, one per title.
class TMdrPlaylistItems : public TMdrVersionLevel<TMdrMediaCatalogObject>
{
    ULTRA_CLASS(TMdrPlaylistItems)

public:

    explicit TMdrPlaylistItems(TUltraComponent *owner = nullptr);

    // A new entry owned by the playlist, not yet in it.
    TMdrPlaylistItem *NewItem();
    // Sorted Add: the entry's index, or that of the entry with its title.
    int AddItem(TMdrPlaylistItem *entry);
    // Adds an entry for each song; the index answered for the first song,
    // -1 for an empty list.
    int AddSongs(const QList<TMdrSongItem *> &songs);
    int GetItemCount() const { return Count(); }
    TMdrPlaylistItem *GetItem(int index) const;
    // Sets the title and sorts a sorted parent again when it changed.
    void Rename(const QString &title) { SetCatalogTitle(title); }

    // By title.
    int Compare(const TUltraLinkObject *item) const override;
};

enum TMdrExtendMediaGroupId { emgAutomaticly, emgMyVideos, emgMyAccompaniments, emgMyCreatedSongs };

// An entry of an extended group (a list of songs of one kind that no
// operation fills yet).
class TMdrMediaStandardItem : public TMdrMediaItemObject
{
    ULTRA_CLASS(TMdrMediaStandardItem)

public:
    static constexpr qint32 RecordVersion = 1;

    explicit TMdrMediaStandardItem(TUltraComponent *owner = nullptr);

    TMdrExtendMediaGroupId GroupId = emgAutomaticly;
    QString GroupName;
    QString GroupTitle;

    TMdrRefSongItem *RefSongItem() const { return FRefSongItem; }
    TMdrSongItem *SongItem() const;
    // Refers to another song; nullptr changes nothing.
    void SetSongItem(TMdrSongItem *song);

    TMdrMediaStandardItem *GetItem(int index) const;
    // The first entry holding this very song, or -1.
    int IndexOfSong(const TMdrSongItem *song) const;
    bool RemoveSong(const TMdrSongItem *song);

    void Assign(const TUltraComponent &source) override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

private:
    TMdrRefSongItem *FRefSongItem; // owned through the component tree
};
