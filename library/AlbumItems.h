#pragma once

#include "library/MediaItemObject.h"
#include "library/ReferenceRegister.h"
#include "media/SongData.h"

#include <QDate>
#include <QImage>

#include <vector>

class TMdrAlbumItem;
class TMdrArtistItem;
class TMdrRefSongItem;
class TMdrSongItem;

// The cover picture of an album or a combined album: which file, whether
// it was looked for and found, and the picture the views loaded.
class TMdrAlbumCover
{
public:
    const QString &FileName() const { return FFileName; }
    // Stores a different name and asks for a new check.
    void SetFileName(const QString &fileName);
    bool Checked = false;
    bool Valided = false;
    bool Loaded = false;
    QImage Image;

    // Looks for the cover once: the stored name, a name under the covers
    // folder, else the album's default cover file. With mustOpen the file
    // must open for reading, else it only has to exist.
    bool Check(const TMdrMediaItemObject &album, qint32 albumId, bool mustOpen);
    // The file the last check found; empty when it found none.
    const QString &FoundPath() const { return FFoundPath; }
    // The picture once the check found a file; a cover without picture
    // drops its name so that the next check looks again.
    QImage GetImage(const TMdrMediaItemObject &album, qint32 albumId, bool mustOpen);

private:
    QString FFileName;
    QString FFoundPath;
};

// An artist's reference to an album, by id.
class TMdrRefAlbumItem : public TMdrMediaItemObject
{
    ULTRA_CLASS(TMdrRefAlbumItem)

public:
    static constexpr qint32 RecordVersion = 1;

    explicit TMdrRefAlbumItem(TUltraComponent *owner = nullptr);
    ~TMdrRefAlbumItem() override;

    qint32 AlbumId() const { return FAlbumId; }
    // Stores the id; an id above 0 is resolved at once.
    void SetAlbumId(qint32 albumId);
    // The album, or nullptr (logged) when the id names none.
    TMdrAlbumItem *GetAlbumItem() const;

    // By the two albums' names; -1 when either id is 0 or less.
    int Compare(const TUltraLinkObject *item) const override;
    // Only from another album reference (anything else is logged and ignored).
    void Assign(const TUltraComponent &source) override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

private:
    friend class TMdrAlbumItem;
    TMdrAlbumItem *findAlbum() const;
    void dropAlbum();

    qint32 FAlbumId = 0;
    mutable TMdrAlbumItem *FAlbum = nullptr;
};

// An album: its songs by reference, sorted by title, one song per title.
class TMdrAlbumItem : public TMdrNamedCatalogObject
{
    ULTRA_CLASS(TMdrAlbumItem)

public:
    static constexpr qint32 RecordVersion = 1;

    explicit TMdrAlbumItem(TUltraComponent *owner = nullptr);
    ~TMdrAlbumItem() override;

    qint32 AlbumId = 0;
    QDate ReleaseDate{1900, 1, 1};
    qint32 ResAlbumId = 0;
    QString Genres;
    QString AlbumIntro;
    TMdrAlbumCover Cover;

    const QString &AlbumName() const { return Name(); }
    // Sets the name (and the catalog title) without sorting the parent.
    void SetAlbumName(const QString &name) { SetName(name); }
    qint32 ArtistId() const { return FArtistId; }
    void SetArtistId(qint32 artistId);

    const QString &CoverFileName() const { return Cover.FileName(); }
    void SetCoverFileName(const QString &name) { Cover.SetFileName(name); }
    // False also drops the picture and asks for a new check.
    void SetCoverLoaded(bool value);
    bool CheckCoverFile() { return Cover.Check(*this, AlbumId, false); }
    QImage GetCoverImage() { return Cover.GetImage(*this, AlbumId, false); }

    TMdrArtistItem *GetArtistItem() const;

    int GetSongCount() const { return Count(); }
    // The song at index; nullptr out of range or when it cannot be found.
    TMdrSongItem *GetSong(int index) const;
    TMdrSongItem *FindSongById(qint32 songId) const;
    int IndexOfSongId(qint32 songId) const;
    int IndexOfSongTitle(const QString &title) const;
    int IndexOfSong(const QString &title, TMdrSongType songType) const;

    // The artist references that resolved to this album; they leave their
    // lists when the album goes.
    bool AddReference(TMdrRefAlbumItem *reference);
    bool RemoveReference(TMdrRefAlbumItem *reference);
    void DeleteReferences();

    // Mode 0 by AlbumId; mode 1 by name and artist id (name alone without
    // artist).
    int Compare(const TUltraLinkObject *item) const override;
    void Assign(const TUltraComponent &source) override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

private:
    qint32 FArtistId = 0;
    mutable TMdrArtistItem *FArtist = nullptr;
    mutable quint32 FLinksStamp = 0;
    TMdrReferenceRegister<TMdrRefAlbumItem> FReferences;
};

enum TMdrArtistItemType { aitNone, aitInternet, aitLocalFile };

// An artist: its albums by reference, sorted by name.
class TMdrArtistItem : public TMdrNamedCatalogObject
{
    ULTRA_CLASS(TMdrArtistItem)

public:
    static constexpr qint32 RecordVersion = 1;

    explicit TMdrArtistItem(TUltraComponent *owner = nullptr);

    qint32 ArtistId = 0;
    TMdrArtistItemType ArtistType = aitLocalFile;

    const QString &ArtistName() const { return Name(); }
    // Sets the name (and the catalog title) without sorting the parent.
    void SetArtistName(const QString &name) { SetName(name); }

    int GetAlbumCount() const { return Count(); }
    // The album at index; nullptr (logged) for a dangling reference.
    TMdrAlbumItem *GetAlbum(int index) const;
    TMdrAlbumItem *FindAlbumById(qint32 albumId) const;
    int IndexOfAlbumName(const QString &name) const;
    // The songs of all its albums.
    int GetSongCount() const;

    // Mode 0: type, then id. Mode 1: type, then name. Mode 2: id, then
    // type. Mode 3: name, then type unless this item's type is aitNone
    // (which matches any type).
    int Compare(const TUltraLinkObject *item) const override;
    void Assign(const TUltraComponent &source) override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;
};

// An album put together by the user from songs of any album.
class TMdrCombineAlbumItem : public TMdrNamedCatalogObject
{
    ULTRA_CLASS(TMdrCombineAlbumItem)

public:
    static constexpr qint32 RecordVersion = 1;

    explicit TMdrCombineAlbumItem(TUltraComponent *owner = nullptr);

    qint32 AlbumId = 0;
    QDate ReleaseDate{1900, 1, 1};
    TMdrAlbumCover Cover;

    const QString &AlbumName() const { return Name(); }
    void SetAlbumName(const QString &name) { SetName(name); }

    const QString &CoverFileName() const { return Cover.FileName(); }
    void SetCoverFileName(const QString &name) { Cover.SetFileName(name); }
    // False asks for a new check.
    void SetCoverLoaded(bool value);
    bool CheckCoverFile() { return Cover.Check(*this, AlbumId, true); }
    QImage GetCoverImage() { return Cover.GetImage(*this, AlbumId, true); }

    int GetSongCount() const { return Count(); }
    TMdrSongItem *GetSong(int index) const;
    int IndexOfSong(const QString &title, TMdrSongType songType) const;

    // Mode 0 by AlbumId; mode 1 by name.
    int Compare(const TUltraLinkObject *item) const override;
    void Assign(const TUltraComponent &source) override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;
};

// Shared by the lists of song references (albums, combined albums, genre
// lists): the song at index, and a search by title and type.
TMdrSongItem *MdrSongOfReference(const TUltraLinkObject &list, int index);
int MdrIndexOfSongTitle(const TUltraLinkObject &list, const QString &title,
                        const TMdrSongType *songType);
