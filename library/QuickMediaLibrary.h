#pragma once

#include "foundation/UltraObjects.h"

#include <QString>

#include <array>
#include <vector>

class TMdrQuickMediaLibrary;

// An entry of the quick media index, and a catalog of such entries (an
// object of the entries' class whose children are the entries, sorted by
// name with one entry per name, case ignored as the library ignores it).
//
// An entry's sub-list links entries of another catalog that carry its id;
// it is built by the index and never owns them. Nothing removes entries
// from the index, so the links stay valid as long as it lives.
class TMdrQuickMediaItem : public TUltraItemObject
{
    ULTRA_CLASS(TMdrQuickMediaItem)

public:
    explicit TMdrQuickMediaItem(TUltraComponent *owner = nullptr);

    TMdrQuickMediaLibrary *Lib() const { return FLib; }
    void SetLib(TMdrQuickMediaLibrary *lib) { FLib = lib; }

    // The stored title, else the entry's own name.
    QString CatalogTitle() const { return GetCatalogTitle(); }
    void SetCatalogTitle(const QString &title) { FCatalogTitle = title; }
    bool HasChild = false;
    int SubItemCount() const { return GetSubItemCount(); }

    virtual int GetSubItemCount() const;
    // nullptr out of range.
    virtual TMdrQuickMediaItem *GetSubItem(int index) const;
    virtual QString GetCatalogTitle() const;

    // The name the entry is known by in its catalog (title, artist...).
    virtual QString EntryName() const { return QString(); }
    // By name, as the library compares names; other classes have no order.
    int Compare(const TUltraLinkObject *item) const override;

    // The first child of this catalog with that name (case ignored), or -1.
    int IndexOfEntryName(const QString &name) const;
    // The id that the next new entry of this catalog takes: ids count from
    // 0 and are never handed out twice, as entries are never removed.
    qint32 NextEntryId() const { return Count(); }

protected:
    // Empties the sub-list and, for an id of 0 or more, links every entry
    // of catalog whose id (idOf) equals it, in catalog order.
    template <typename Item, typename IdOf>
    void BuildSubList(qint32 id, const TUltraLinkObject *catalog, IdOf idOf)
    {
        FSubItems.clear();
        FSubListBuilt = true;
        if (id < 0 || !catalog)
            return;
        for (int i = 0; i < catalog->Count(); ++i)
            if (auto *item = UltraCast<Item *>(catalog->Items(i)); item && idOf(*item) == id)
                FSubItems.push_back(item);
    }
    bool SubListBuilt() const { return FSubListBuilt; }
    const std::vector<TMdrQuickMediaItem *> &SubItems() const { return FSubItems; }

private:
    TMdrQuickMediaLibrary *FLib = nullptr;
    QString FCatalogTitle;
    std::vector<TMdrQuickMediaItem *> FSubItems;
    bool FSubListBuilt = false;
};

class TMdrQuickSongItem : public TMdrQuickMediaItem
{
    ULTRA_CLASS(TMdrQuickSongItem)

public:
    using TMdrQuickMediaItem::TMdrQuickMediaItem;

    QString FileName;
    QString Title;
    QString Artist;
    QString Album;
    QString Genre;
    QString Year;
    qint32 SongId = -1;
    qint32 ArtistId = -1;
    qint32 AlbumId = -1;
    qint32 GenreId = -1;
    qint32 YearId = -1;
    quint32 SongLength = 0; // ms
    qint32 FileSize = 0;    // the low 32 bits of the size

    // -1 when absent or for an empty name. Paths compare as the file
    // system compares them.
    int IndexOfFileName(const QString &fileName) const;
    TMdrQuickSongItem *NewSong();
    TMdrQuickSongItem *GetSong(int index) const;
    QString EntryName() const override { return Title; }
};

class TMdrQuickAlbumItem;

class TMdrQuickArtistItem : public TMdrQuickMediaItem
{
    ULTRA_CLASS(TMdrQuickArtistItem)

public:
    using TMdrQuickMediaItem::TMdrQuickMediaItem;

    qint32 ArtistId = -1;
    QString Artist;

    int IndexOfArtist(const QString &name) const { return IndexOfEntryName(name); }
    // The album's index in this artist's sub-list (built on first use), -1
    // when absent or for a negative id.
    int IndexOfAlbumId(qint32 albumId);
    TMdrQuickArtistItem *NewArtist();
    TMdrQuickArtistItem *GetArtist(int index) const;
    // The albums whose ArtistId is this artist's.
    void BuildSubItems();
    int GetSubItemCount() const override;
    TMdrQuickMediaItem *GetSubItem(int index) const override;
    QString EntryName() const override { return Artist; }
};

// Albums, genres and years list the songs that carry their id.
class TMdrQuickSongListItem : public TMdrQuickMediaItem
{
public:
    using TMdrQuickMediaItem::TMdrQuickMediaItem;

    virtual qint32 EntryId() const = 0;
    // The songs that carry this entry's id.
    void BuildSubItems();
    int GetSubItemCount() const override;
    TMdrQuickMediaItem *GetSubItem(int index) const override;

protected:
    // The song's id for an entry of this class.
    virtual qint32 SongIdOf(const TMdrQuickSongItem &song) const = 0;
};

class TMdrQuickAlbumItem : public TMdrQuickSongListItem
{
    ULTRA_CLASS(TMdrQuickAlbumItem)

public:
    using TMdrQuickSongListItem::TMdrQuickSongListItem;

    qint32 AlbumId = -1;
    QString Album;
    qint32 ArtistId = -1;

    int IndexOfAlbum(const QString &name) const { return IndexOfEntryName(name); }
    TMdrQuickAlbumItem *NewAlbum();
    TMdrQuickAlbumItem *GetAlbum(int index) const;
    qint32 EntryId() const override { return AlbumId; }
    QString EntryName() const override { return Album; }

protected:
    qint32 SongIdOf(const TMdrQuickSongItem &song) const override { return song.AlbumId; }
};

class TMdrQuickGenreItem : public TMdrQuickSongListItem
{
    ULTRA_CLASS(TMdrQuickGenreItem)

public:
    using TMdrQuickSongListItem::TMdrQuickSongListItem;

    qint32 GenreId = -1;
    QString Genre;

    int IndexOfGenre(const QString &name) const { return IndexOfEntryName(name); }
    TMdrQuickGenreItem *NewGenre();
    TMdrQuickGenreItem *GetGenre(int index) const;
    qint32 EntryId() const override { return GenreId; }
    QString EntryName() const override { return Genre; }

protected:
    qint32 SongIdOf(const TMdrQuickSongItem &song) const override { return song.GenreId; }
};

class TMdrQuickYearItem : public TMdrQuickSongListItem
{
    ULTRA_CLASS(TMdrQuickYearItem)

public:
    using TMdrQuickSongListItem::TMdrQuickSongListItem;

    qint32 YearId = -1;
    QString Year; // the release date text of the tags

    int IndexOfYear(const QString &name) const { return IndexOfEntryName(name); }
    TMdrQuickYearItem *NewYear();
    TMdrQuickYearItem *GetYear(int index) const;
    qint32 EntryId() const override { return YearId; }
    QString EntryName() const override { return Year; }

protected:
    qint32 SongIdOf(const TMdrQuickSongItem &song) const override { return song.YearId; }
};

// A light index of downloaded music files, apart from the library: songs,
// artists, albums, genres and years, each file's tags read once when it is
// added, entries matched by name only. It stores nothing of its own.
class TMdrQuickMediaLibrary : public TUltraItemObject
{
    ULTRA_CLASS(TMdrQuickMediaLibrary)

public:
    static constexpr int MediaItemCount = 5;

    explicit TMdrQuickMediaLibrary(TUltraComponent *owner = nullptr);

    TMdrQuickSongItem *Songs() const { return FSongs; }
    TMdrQuickArtistItem *Artists() const { return FArtists; }
    TMdrQuickAlbumItem *Albums() const { return FAlbums; }
    TMdrQuickGenreItem *Genres() const { return FGenres; }
    TMdrQuickYearItem *Years() const { return FYears; }

    int GetMediaItemCount() const { return MediaItemCount; }
    // The catalogs in the order above; nullptr out of range.
    TMdrQuickMediaItem *GetMediaItem(int index) const;

    // Adds a file with its tags; a non-empty title or artist replaces the
    // tag's. Answers the song's index in the songs catalog (that of the song
    // of the same title when there is one already), or -1 for a missing
    // file, a file indexed already or one that no format reads. With
    // rebuild the sub-lists are built anew.
    int AddFile(const QString &fileName, const QString &title, bool rebuild, const QString &artist);
    void RebuildSubLists();

private:
    // The entry of catalog named name, made with the catalog's next id and
    // added when there is none.
    template <typename Item>
    static Item *EntryNamed(Item *catalog, const QString &name, Item *(Item::*newItem)(), qint32 Item::*id,
                            QString Item::*field);

    TMdrQuickSongItem *FSongs;     // owned through the component tree
    TMdrQuickArtistItem *FArtists; // owned through the component tree
    TMdrQuickAlbumItem *FAlbums;   // owned through the component tree
    TMdrQuickGenreItem *FGenres;   // owned through the component tree
    TMdrQuickYearItem *FYears;     // owned through the component tree
};
