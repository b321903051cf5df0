#pragma once

#include "foundation/UltraObjects.h"

#include <QImage>
#include <QString>

class TMdrSongSearchSongLinksGroupItem;
class TMdrMelvaneAlbumDataItem;
class TMdrMelvaneCatalogItem;
class TMdrMelvaneCenter;
class TMdrMelvaneModule;
class TMdrMusicExportAlbum;

// An artist set: module -> set items -> (one center each) -> catalogs ->
// albums -> songs; albums also hold insert photos, catalogs pictures.
//
// Every list is a container object of its entries' own class: it writes its
// own (default) fields and empty lists like any entry, then its entries as
// children. A container creates only entries of its class when it reads, so
// a record with another class where an album or a song belongs fails the
// read. Links to parents are set by the New operations; entries read from a
// stream have none, except songs, which get the album that holds them.

// The texts every record of ours carries in its header.
namespace melvane {
inline constexpr const char *SetDescription = "KAVO Melvane ArtistGroups Data Module.";
inline constexpr const char *AlbumDescription = "KAVO Melvane Artist Data Module.";
// Our notice, always 32 characters; readers never test it.
inline constexpr const char *Flag = "Artist set written by kavo 2026.";
inline constexpr const char *UntitledVane = "UntitledVane";
} // namespace melvane

// The level that albums, songs, catalogs and pictures share.
class TMdrMelvaneMediaItemObject : public TUltraItemObject
{
    ULTRA_CLASS(TMdrMelvaneMediaItemObject)

public:
    explicit TMdrMelvaneMediaItemObject(TUltraComponent *owner = nullptr);

    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;
};

class TMdrMelvanePictureItem : public TMdrMelvaneMediaItemObject
{
    ULTRA_CLASS(TMdrMelvanePictureItem)

public:
    explicit TMdrMelvanePictureItem(TUltraComponent *owner = nullptr);

    QImage Picture;

    TMdrMelvanePictureItem *NewPicture();
    TMdrMelvanePictureItem *GetPictureItem(int index) const { return ItemAs<TMdrMelvanePictureItem>(index); }

    void Clear() override;
    void Assign(const TUltraComponent &source) override;
    TUltraLinkObject *CreateItemByClassName(QStringView className) override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

protected:
    void ResetFields() override;
};

class TMdrMelvaneSongDataItem : public TMdrMelvaneMediaItemObject
{
    ULTRA_CLASS(TMdrMelvaneSongDataItem)

public:
    explicit TMdrMelvaneSongDataItem(TUltraComponent *owner = nullptr);

    TMdrMelvaneAlbumDataItem *AlbumItem = nullptr; // not owned
    QString SongName;
    QString ArtistName;
    QString CatalogTitle;
    QString Keyword;
    QString LyricText;
    QString DynamicLyric;
    TMdrSongSearchSongLinksGroupItem *SongLinks() const { return FSongLinks; }

    TMdrMelvaneSongDataItem *NewSong();
    TMdrMelvaneSongDataItem *GetSongItem(int index) const { return ItemAs<TMdrMelvaneSongDataItem>(index); }
    // An empty Keyword becomes the song name, then a blank and the artist
    // when there is one.
    void MakeKeyword();

    void Clear() override;
    void Assign(const TUltraComponent &source) override;
    TUltraLinkObject *CreateItemByClassName(QStringView className) override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

protected:
    void ResetFields() override;

private:
    TMdrSongSearchSongLinksGroupItem *FSongLinks; // owned through the component tree
};

class TMdrMelvaneAlbumDataItem : public TMdrMelvaneMediaItemObject
{
    ULTRA_CLASS(TMdrMelvaneAlbumDataItem)

public:
    static constexpr qint32 RecordVersion = 3;

    explicit TMdrMelvaneAlbumDataItem(TUltraComponent *owner = nullptr);

    TMdrMelvaneCatalogItem *CatalogItem = nullptr; // not owned
    QImage CoverPhoto;
    QString AlbumTitle;
    QString ReleaseDate;
    QString Company;
    QString AlbumType;
    QString AlbumIntro;
    QString AlbumUrl;
    QString Tags;
    qint32 Rate = 3;
    QImage BackCoverPhoto;
    QImage PlayPanelBkgndPicture;
    QString AuthorTitle;
    TMdrMelvaneSongDataItem *SongItems() const { return FSongItems; }
    TMdrMelvanePictureItem *InsertPhotos() const { return FInsertPhotos; }

    TMdrMelvaneAlbumDataItem *NewAlbum();
    TMdrMelvaneAlbumDataItem *GetAlbumItem(int index) const { return ItemAs<TMdrMelvaneAlbumDataItem>(index); }

    // Takes a portal album's texts and photo; one song per non-empty
    // keyword, named by the song title of the same place. True when the
    // album then has songs.
    bool AssignExportAlbum(const TMdrMusicExportAlbum *album);

    // Writes the album as a single-album file, with its side files, into
    // folder/subFolder: subFolder is one name (see TUltraSysUtils::
    // PathComponent), the file is named after the title ("UntitledVane"
    // when that leaves nothing). Nothing is written when either is empty.
    // True when the album file was written.
    bool SaveToFolder(const QString &folder, const QString &subFolder) const;
    // The ini file iniFileName and, beside it and named after its base
    // name, the intro text and the cover and play-panel pictures.
    void SaveSideFiles(const QString &iniFileName) const;
    // The file name SaveToFolder gives the album, without folder: its
    // title, cut so that every side file's name stays within nameLimit
    // bytes (what the file system takes).
    QString AlbumFileName(qsizetype nameLimit = 255) const;

    void Clear() override;
    void Assign(const TUltraComponent &source) override;
    TUltraLinkObject *CreateItemByClassName(QStringView className) override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

protected:
    void InitModuleInfo() override;
    void ResetFields() override;

private:
    TMdrMelvaneSongDataItem *FSongItems;
    TMdrMelvanePictureItem *FInsertPhotos;
};

enum TMdrMelvaneCatalogItemType : qint32 { mvctGeneral, mvctSpecial, mvctArtist, mvctAlbum };

class TMdrMelvaneCatalogItem : public TMdrMelvaneMediaItemObject
{
    ULTRA_CLASS(TMdrMelvaneCatalogItem)

public:
    explicit TMdrMelvaneCatalogItem(TUltraComponent *owner = nullptr);

    TMdrMelvaneCenter *VaneCenter = nullptr; // not owned
    QImage DefaultArtistPhoto;
    QString CatalogTitle;
    TMdrMelvaneCatalogItemType CatalogType = mvctGeneral;
    QString NickName;
    QString BirthDay;
    QString Constellation;
    QString Stature;
    QString Like;
    QString Weight;
    QString BloodType;
    QString Sex;
    QString PublishedAlbums;
    QString ArtistIntro;
    QString ArtistUrl;
    TMdrMelvaneAlbumDataItem *AlbumItems() const { return FAlbumItems; }
    TMdrMelvanePictureItem *PicturesItems() const { return FPicturesItems; }

    TMdrMelvaneCatalogItem *NewCatalog();
    TMdrMelvaneCatalogItem *GetCatalogItem(int index) const { return ItemAs<TMdrMelvaneCatalogItem>(index); }
    // Leaves one new catalog holding one new album titled "UntitledVane".
    TMdrMelvaneAlbumDataItem *ResetWithNewAlbum();
    // The first catalog's first album, or null.
    TMdrMelvaneAlbumDataItem *FirstAlbum() const;

    void Clear() override;
    void Assign(const TUltraComponent &source) override;
    TUltraLinkObject *CreateItemByClassName(QStringView className) override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

protected:
    void ResetFields() override;

private:
    TMdrMelvaneAlbumDataItem *FAlbumItems;
    TMdrMelvanePictureItem *FPicturesItems;
};

enum TMdrMelvaneCenterMode : qint32 { mvmArtistOnly, mvmArtistGroup };

class TMdrMelvaneItem;

class TMdrMelvaneCenter : public TUltraItemObject
{
    ULTRA_CLASS(TMdrMelvaneCenter)

public:
    explicit TMdrMelvaneCenter(TUltraComponent *owner = nullptr);

    TMdrMelvaneItem *VaneItem = nullptr; // not owned
    QString VaneName;
    QString AuthorName;
    QString AuthorUrl;
    TMdrMelvaneCenterMode VaneMode = mvmArtistOnly;
    TMdrMelvaneCatalogItem *Catalogs() const { return FCatalogs; }

    void SetVaneMode(TMdrMelvaneCenterMode mode) { VaneMode = mode; }

    void Clear() override;
    void Assign(const TUltraComponent &source) override;
    // A center has no entries: none is read.
    TUltraLinkObject *CreateItemByClassName(QStringView className) override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

protected:
    void InitModuleInfo() override;
    void ResetFields() override;

private:
    TMdrMelvaneCatalogItem *FCatalogs;
};

class TMdrMelvaneItem : public TUltraItemObject
{
    ULTRA_CLASS(TMdrMelvaneItem)

public:
    explicit TMdrMelvaneItem(TUltraComponent *owner = nullptr);

    TMdrMelvaneModule *Module = nullptr; // not owned
    TMdrMelvaneCenter *VaneCenter() const { return FVaneCenter; }

    TMdrMelvaneItem *NewItem();
    TMdrMelvaneItem *GetMelvaneItem(int index) const { return ItemAs<TMdrMelvaneItem>(index); }
    // The set's first catalog's first album, or null.
    TMdrMelvaneAlbumDataItem *FirstAlbum() const;

    void Clear() override;
    void Assign(const TUltraComponent &source) override;
    TUltraLinkObject *CreateItemByClassName(QStringView className) override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

private:
    TMdrMelvaneCenter *FVaneCenter;
};

// One artist set. Two file forms: the full set, which starts with the tag
// "MLVN", and the single-album file, the bare record of one album.
class TMdrMelvaneModule : public TUltraItemObject
{
    ULTRA_CLASS(TMdrMelvaneModule)

public:
    static constexpr qint32 Tag = 0x4E564C4D; // "MLVN"
    static constexpr qint32 SubVersion = 4;
    static constexpr const char *TagNotMatched = "error: Melvane file header tag is not matched!";
    static constexpr const char *InvalidFormat = "error: Invalid Melvane file format!";
    // Larger files are no set of ours.
    static constexpr qint64 MaxFileSize = 256 * 1024 * 1024;

    explicit TMdrMelvaneModule(TUltraComponent *owner = nullptr);

    QString ModuleName;
    QString ArtistName;
    QImage PlayPanelBkgndPicture;
    qint32 PPBkgndFixLeft = 125;
    qint32 PPBkgndFixRight = 200;
    TMdrMelvaneItem *Items() const { return FItems; }

    // Reads either file form. False when the file is missing (the set is
    // left as it was) or cannot be read whole (the set is then emptied and
    // LoadError says why).
    bool LoadFromFile(const QString &fileName) override;
    QString LoadError() const { return FLoadError; }
    // A set item holding one catalog holding one new album "UntitledVane".
    TMdrMelvaneAlbumDataItem *NewAlbum();
    int SongCount() const;

    void Clear() override;
    void Assign(const TUltraComponent &source) override;
    // The set items are in Items: the module has no entries of its own.
    TUltraLinkObject *CreateItemByClassName(QStringView className) override;
    // The full set record, tag first. A wrong tag fails the stream.
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

protected:
    void InitModuleInfo() override;
    void ResetFields() override;

private:
    bool LoadAlbumFile(const QByteArray &bytes);

    TMdrMelvaneItem *FItems;
    QString FLoadError;
};
