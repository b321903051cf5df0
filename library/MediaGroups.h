#pragma once

#include "library/AlbumItems.h"
#include "library/FileItems.h"
#include "library/ListItems.h"
#include "library/MediaItemObject.h"
#include "library/SongItems.h"
#include "library/VersionLevel.h"

#include <QHash>

#include <functional>
#include <optional>

// The groups of the library manager. Each keeps its items sorted (one
// item per key), and the groups of items with ids find them by id through
// their index.

// A group whose items are found by id through the index.
class TMdrIdIndexedGroup : public TMdrMediaGroupObject
{
public:
    explicit TMdrIdIndexedGroup(TUltraComponent *owner = nullptr);

    // The largest id of the group's items (0 when empty).
    virtual qint64 MaxItemId() const = 0;

protected:
    // The id under which a child is indexed (0 or less: not indexed).
    virtual qint64 ItemId(const TUltraLinkObject *child) const = 0;
    TUltraLinkObject *FindId(qint64 id) const;
    bool NumberedIndex() const override { return true; }
    bool GetIndexNumber(const TUltraLinkObject *child, quintptr &id, qint64 &number) const override;
    // Items leaving the group may still be cached by others.
    void DoRemove(TUltraLinkObject *item) override;
};

// A group of one class of items whose ids sit in the field Id.
template <typename Item, qint32 Item::*Id, typename Base = TMdrVersionLevel<TMdrIdIndexedGroup>>
class TMdrIdGroup : public Base
{
public:
    using Base::Base;

    qint64 MaxItemId() const override
    {
        return this->template MaxChildId<Item>([](const Item &item) { return item.*Id; });
    }

protected:
    qint64 ItemId(const TUltraLinkObject *child) const override
    {
        const auto *item = UltraCast<const Item *>(child);
        return item ? item->*Id : 0;
    }
    Item *ItemById(qint32 id) const { return UltraCast<Item *>(this->FindId(id)); }
    Item *ItemAt(int index) const { return UltraCast<Item *>(this->Items(index)); }
};

class TMdrAllFileLinks : public TMdrIdGroup<TMdrFileItem, &TMdrFileItem::FileId, TMdrIdIndexedGroup>
{
    ULTRA_CLASS(TMdrAllFileLinks)

public:
    static constexpr qint32 RecordVersion = 2;

    explicit TMdrAllFileLinks(TUltraComponent *owner = nullptr);

    // Fired for each existing file while the total size is counted.
    std::function<void(int index, int count)> OnTotalSizeProgress;
    std::function<void(TMdrAllFileLinks *sender)> OnTotalSizeChanged;

    // A new file with the next file id, owned by the group, not added.
    TMdrFileItem *NewFile();
    // Sorted Add; a file that joins adds its size on disk to the total
    // (sizeOnDisk when the caller has just learnt it, else asked of the disk).
    int AddFile(TMdrFileItem *file, std::optional<qint64> sizeOnDisk = std::nullopt);
    // The file with that path (as the file system compares paths), or -1.
    int IndexOfFileName(const QString &fileName) const;
    // Gives a file of the group another stored name; it moves to its sorted
    // place and the total size stays.
    void RenameFile(TMdrFileItem *file, const QString &fileName);
    TMdrFileItem *FindFileById(qint32 fileId) const { return ItemById(fileId); }
    int GetFileCount() const { return Count(); }
    TMdrFileItem *GetFile(int index) const { return ItemAt(index); }

    // The total size of the files, counted over the files on disk when it
    // is not positive.
    qint64 GetTotalSize();
    void SetTotalSize(qint64 size);

    void Clear() override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

    // A file that leaves takes its size on disk out of the total.
    void DoDelete(int index) override;

private:
    qint64 FTotalSize = 0;
};

class TMdrAllDirectoryLinks : public TMdrIdGroup<TMdrDirectoryItem, &TMdrDirectoryItem::DirId>
{
    ULTRA_CLASS(TMdrAllDirectoryLinks)

public:

    explicit TMdrAllDirectoryLinks(TUltraComponent *owner = nullptr);

    // A new folder without id, owned by the group, not added.
    TMdrDirectoryItem *NewDirectory();
    // Sorted Add; a folder that joins is found by its path from then on.
    int AddDirectory(TMdrDirectoryItem *directory);
    TMdrDirectoryItem *FindDirectoryById(qint32 dirId) const { return ItemById(dirId); }
    // By path, as the file system compares paths.
    TMdrDirectoryItem *FindDirectoryByPath(const QString &path) const;
    // The folder with that title and path, or -1.
    int IndexOfDirectory(const QString &title, const QString &path) const;
    int GetDirectoryCount() const { return Count(); }
    TMdrDirectoryItem *GetDirectory(int index) const { return ItemAt(index); }

    void Clear() override;
    void LoadFromStream(TUltraStream &stream) override;

    void DoAdd(TUltraLinkObject *item) override;
    void DoInsert(int index, TUltraLinkObject *item) override;
    void DoRemove(TUltraLinkObject *item) override;

private:
    void indexPath(TMdrDirectoryItem *directory);
    void rebuildPathIndex();

    mutable QHash<QString, TMdrDirectoryItem *> FPaths;
};

class TMdrAllSongLinks : public TMdrIdGroup<TMdrSongItem, &TMdrSongItem::SongId>
{
    ULTRA_CLASS(TMdrAllSongLinks)

public:

    explicit TMdrAllSongLinks(TUltraComponent *owner = nullptr);

    // A new song with that id, or the next song id when it is 0 or less;
    // owned by the group, not added.
    TMdrSongItem *NewSong(qint32 songId = 0);
    int AddSong(TMdrSongItem *song);
    TMdrSongItem *FindSongById(qint32 songId) const { return ItemById(songId); }
    int GetSongCount() const { return Count(); }
    TMdrSongItem *GetSong(int index) const { return ItemAt(index); }


};

class TMdrAllAlbumLinks : public TMdrIdGroup<TMdrAlbumItem, &TMdrAlbumItem::AlbumId>
{
    ULTRA_CLASS(TMdrAllAlbumLinks)

public:

    explicit TMdrAllAlbumLinks(TUltraComponent *owner = nullptr);

    // A new album with that id, or the next album id when it is 0 or less;
    // owned by the group, not added.
    TMdrAlbumItem *NewAlbum(qint32 albumId = 0);
    int AddAlbum(TMdrAlbumItem *album);
    TMdrAlbumItem *FindAlbumById(qint32 albumId) const { return ItemById(albumId); }
    int GetAlbumCount() const { return Count(); }
    TMdrAlbumItem *GetAlbum(int index) const { return ItemAt(index); }
    // The album of that name and artist (an album without artist when
    // artistId is 0 or less), or -1.
    int IndexOfAlbum(qint32 artistId, const QString &name) const;
    // The same by the name's stored bytes (an album's NameKey), which an
    // album at hand has made already.
    int IndexOfAlbumKey(qint32 artistId, QByteArrayView nameKey) const;
    // The album itself, found without a search when it was found before.
    TMdrAlbumItem *FindAlbumByKey(qint32 artistId, QByteArrayView nameKey) const;

protected:
    void DoRemove(TUltraLinkObject *item) override;

private:
    mutable TMdrKeyMemo FMemo;
};

class TMdrAllArtistLinks : public TMdrIdGroup<TMdrArtistItem, &TMdrArtistItem::ArtistId>
{
    ULTRA_CLASS(TMdrAllArtistLinks)

public:

    explicit TMdrAllArtistLinks(TUltraComponent *owner = nullptr);

    // A new artist without id, owned by the group, not added.
    TMdrArtistItem *NewArtist();
    int AddArtist(TMdrArtistItem *artist);
    TMdrArtistItem *FindArtistById(qint32 artistId) const { return ItemById(artistId); }
    int GetArtistCount() const { return Count(); }
    TMdrArtistItem *GetArtist(int index) const { return ItemAt(index); }
    // The artist of that name and type; aitNone finds one of any type.
    int IndexOfArtist(const QString &name, TMdrArtistItemType type) const;
    // The artist itself, found without a search when it was found before.
    TMdrArtistItem *FindArtist(const QString &name, TMdrArtistItemType type) const;

protected:
    void DoRemove(TUltraLinkObject *item) override;

private:
    int indexOfArtistKey(const TMdrSortKey &name, TMdrArtistItemType type) const;
    mutable TMdrKeyMemo FMemo;
};

class TMdrAllGenresLinks : public TMdrVersionLevel<TMdrMediaGroupObject>
{
    ULTRA_CLASS(TMdrAllGenresLinks)

public:

    explicit TMdrAllGenresLinks(TUltraComponent *owner = nullptr);

    TMdrGenreItems *NewGenre();
    int AddGenre(TMdrGenreItems *genre);
    TMdrGenreItems *FindGenreByName(const QString &name) const;
    // The last genre list holding the song and the song's first index in it.
    bool FindGenreOfSong(qint32 songId, TMdrGenreItems **genre, int *index) const;
    int GetGenreCount() const { return Count(); }
    TMdrGenreItems *GetGenre(int index) const;

};

class TMdrAllCombineAlbumLinks : public TMdrVersionLevel<TMdrMediaGroupObject>
{
    ULTRA_CLASS(TMdrAllCombineAlbumLinks)

public:

    explicit TMdrAllCombineAlbumLinks(TUltraComponent *owner = nullptr);

    // A new combined album with the next combined-album id, not added.
    TMdrCombineAlbumItem *NewCombineAlbum();
    int AddCombineAlbum(TMdrCombineAlbumItem *album);
    int IndexOfAlbumName(const QString &name) const;
    // The same by the name's stored bytes (an album's NameKey).
    int IndexOfAlbumKey(QByteArrayView nameKey) const;
    // The combined album itself, found without a search when it was found
    // before.
    TMdrCombineAlbumItem *FindAlbumByKey(QByteArrayView nameKey) const;
    int IndexOfAlbumId(qint32 albumId) const;
    int GetCombineAlbumCount() const { return Count(); }
    TMdrCombineAlbumItem *GetCombineAlbum(int index) const;
    qint64 MaxItemId() const;

protected:
    void DoRemove(TUltraLinkObject *item) override;

private:
    mutable TMdrKeyMemo FMemo;
};

class TMdrAllPlaylistsLinks : public TMdrVersionLevel<TMdrMediaGroupObject>
{
    ULTRA_CLASS(TMdrAllPlaylistsLinks)

public:

    explicit TMdrAllPlaylistsLinks(TUltraComponent *owner = nullptr);

    std::function<void(TMdrAllPlaylistsLinks *sender)> OnPlaylistChanged;

    TMdrPlaylistItems *NewPlaylist();
    // Sorted Add, then OnPlaylistChanged (also when a playlist of that
    // title was there already).
    int AddPlaylist(TMdrPlaylistItems *playlist);
    // -1 also for an empty title.
    int IndexOfPlaylistTitle(const QString &title) const;
    // The last playlist holding the song and the song's first index in it.
    bool FindPlaylistOfSong(qint32 songId, TMdrPlaylistItems **playlist, int *index) const;
    TMdrPlaylistItems *GetPlaylist(int index) const;
    int GetPlaylistsCount() const { return Count(); }
    void DoPlaylistChanged();

};
