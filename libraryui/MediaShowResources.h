#pragma once

#include "foundation/UltraObjects.h"
#include "foundation/UltraStream.h"
#include "media/SongData.h"

#include <QImage>
#include <QString>

#include <vector>

// A skin picture of the views. An empty picture (file missing or unreadable)
// is skipped by every painter. Blend pictures keep their per-pixel alpha;
// the others are drawn opaque.
struct TMdrSkinBitmap
{
    QImage Image;
    bool Blend = true;

    bool IsEmpty() const { return Image.isNull() || Image.width() <= 0 || Image.height() <= 0; }
    // Replaces the picture when the file can be read; else keeps it.
    void Load(const QString &fileName);
    // A 32-bit bitmap record with its alpha.
    void Read(TUltraStream &stream);
    void Write(TUltraStream &stream) const { stream.WriteBitmap32(&Image); }
};

// Pictures of the artists browser and the song rows: format flags, stars,
// small icons.
class TMdrArtistsBrowserCommonResource : public TUltraItemObject
{
    ULTRA_CLASS(TMdrArtistsBrowserCommonResource)

public:
    explicit TMdrArtistsBrowserCommonResource(TUltraComponent *owner = nullptr);

    TMdrSkinBitmap DirActBtn, AlbumActBtn, MP3Flag, RMFlag, WMAFlag, FlashFlag, ArtistFlag, SongFlag, OggFlag;
    TMdrSkinBitmap UsedStarIcon, UnusedStarIcon;
    TMdrSkinBitmap ArtistSmallIcon{{}, false}, QuestionMarkSmallIcon{{}, false}, PlayingSmallIcon{{}, false};

    void LoadFrom(const QString &workPath);
    // The flags and the two action buttons (DirActBtn, AlbumActBtn, MP3,
    // song, artist, RealMedia, Windows Media, Flash, Ogg), then the item
    // record; stars and small icons are not stored.
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

private:
    std::vector<TMdrSkinBitmap *> StoredBitmaps();
};

// Pictures of the album blocks and the song row buttons.
class TMdrArtistsBrowserArtistResource : public TUltraItemObject
{
    ULTRA_CLASS(TMdrArtistsBrowserArtistResource)

public:
    explicit TMdrArtistsBrowserArtistResource(TUltraComponent *owner = nullptr);

    TMdrSkinBitmap SongFlag;
    TMdrSkinBitmap AlbumBorder;
    // Pictures for albums without cover, one per readable file of the list.
    std::vector<TMdrSkinBitmap> DefAlbums;
    // Strips of three equal states stacked vertically.
    TMdrSkinBitmap SongPlayButton{{}, false}, SongRingButton{{}, false}, SongLyricButton{{}, false};

    static const QStringList &DefaultAlbumNames();
    void LoadFrom(const QString &workPath);
    // SongFlag and AlbumBorder, then the item record.
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;
};

// The skin pictures of the library views, loaded from a skin folder each
// time WorkPath is set to a non-empty folder; a picture whose file is absent
// keeps what it held.
class TMdrMediaShowResource : public TUltraItemObject
{
    ULTRA_CLASS(TMdrMediaShowResource)

public:
    explicit TMdrMediaShowResource(TUltraComponent *owner = nullptr);
    ~TMdrMediaShowResource() override;

    const QString &WorkPath() const { return FWorkPath; }
    // With its trailing "/".
    void SetWorkPath(const QString &value);

    TMdrArtistsBrowserCommonResource *Common() const { return FCommon; }
    TMdrArtistsBrowserArtistResource *Artist() const { return FArtist; }

    // The flag number of a song type: 2 MP3, 3 RealMedia, 4 Windows Media
    // and the formats shown like it, 5 Flash, 6 Ogg, 0 any other.
    static int GetSongTypeFlag(TMdrSongType songType);
    // 1 is the artist flag; a number without a picture of its own the song
    // flag.
    const TMdrSkinBitmap &GetFlagBitmap(int flag) const;

    // The artist part, the common part, then the item record.
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

private:
    QString FWorkPath;
    TMdrArtistsBrowserCommonResource *FCommon; // owned through the component tree
    TMdrArtistsBrowserArtistResource *FArtist;
};
