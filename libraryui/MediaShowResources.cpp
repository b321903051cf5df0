/*
 * Fills the bitmaps of the media show from picture files in a work folder or from a stream, and
 * picks the flag bitmap for a song type. Setting the work path loads the artist and common
 * resources at once. Streaming passes through the same two objects, artist first, and covers only
 * some of their bitmaps; the rest come from files alone. Nothing in the stream code names a
 * picture, so reading and writing must keep one order.
 */
#include "libraryui/MediaShowResources.h"

#include "controls/UltraGraphicUtils.h"
#include "foundation/UltraSysUtils.h"

// A missing or undecodable file leaves the current image as it was, so loading from a second
// folder replaces only the pictures found there. Blend is consulted during the conversion, so it
// has to be set before this call.
void TMdrSkinBitmap::Load(const QString &fileName)
{
    if (!TUltraSysUtils::IsFileReadable(fileName))
        return;
    QImage picture;
    if (!TUltraGraphicUtils::LoadPictureFromFile(fileName, picture))
        return;
    // Opaque pictures lose their alpha, as they are drawn over whatever lies
    // below them.
    Image = picture.convertToFormat(Blend ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

void TMdrSkinBitmap::Read(TUltraStream &stream)
{
    QImage picture;
    // A failed read keeps the old image, while a successful read of a null picture clears it.
    if (stream.ReadBitmap32(&picture))
        Image = picture.isNull()
                    ? QImage()
                    : picture.convertToFormat(Blend ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

TMdrArtistsBrowserCommonResource::TMdrArtistsBrowserCommonResource(TUltraComponent *owner)
    : TUltraItemObject(owner)
{}

void TMdrArtistsBrowserCommonResource::LoadFrom(const QString &workPath)
{
    // The names are appended directly to workPath, which must therefore end with a separator.
    const std::pair<TMdrSkinBitmap *, const char *> pictures[] = {
        {&DirActBtn, "DirActBtn.png"},
        {&AlbumActBtn, "AlbumActBtn.png"},
        {&MP3Flag, "MP3Flag.png"},
        {&RMFlag, "RMFlag.png"},
        {&WMAFlag, "WMAFlag.png"},
        {&FlashFlag, "FlashFlag.png"},
        {&ArtistFlag, "ArtistFlag.png"},
        {&SongFlag, "SongFlag.png"},
        {&OggFlag, "OggFlag.png"},
        {&UsedStarIcon, "RateStarUsed.bmp"},
        {&UnusedStarIcon, "RateStarUnused.bmp"},
        {&ArtistSmallIcon, "PlaylistArtistSmall.png"},
        {&QuestionMarkSmallIcon, "FailedSmallIcon.png"},
        {&PlayingSmallIcon, "PlayingSmallIcon.png"},
    };
    for (const auto &[bitmap, name] : pictures)
        bitmap->Load(workPath + QLatin1String(name));
}

std::vector<TMdrSkinBitmap *> TMdrArtistsBrowserCommonResource::StoredBitmaps()
{
    // This order is the stream layout for both loading and saving; moving, adding or dropping an
    // entry makes earlier streams unreadable. The star and small icons are left out, so they come
    // only from LoadFrom.
    return {&DirActBtn, &AlbumActBtn, &MP3Flag, &SongFlag, &ArtistFlag, &RMFlag, &WMAFlag, &FlashFlag, &OggFlag};
}

void TMdrArtistsBrowserCommonResource::LoadFromStream(TUltraStream &stream)
{
    for (TMdrSkinBitmap *bitmap : StoredBitmaps())
        bitmap->Read(stream);
    TUltraItemObject::LoadFromStream(stream);
}

void TMdrArtistsBrowserCommonResource::SaveToStream(TUltraStream &stream) const
{
    // The cast is needed because StoredBitmaps hands out mutable pointers; the loop only writes
    // them out through const ones.
    for (const TMdrSkinBitmap *bitmap : const_cast<TMdrArtistsBrowserCommonResource *>(this)->StoredBitmaps())
        bitmap->Write(stream);
    TUltraItemObject::SaveToStream(stream);
}

TMdrArtistsBrowserArtistResource::TMdrArtistsBrowserArtistResource(TUltraComponent *owner)
    : TUltraItemObject(owner)
{}

const QStringList &TMdrArtistsBrowserArtistResource::DefaultAlbumNames()
{
    static const QStringList names{QStringLiteral("DefAlbum1.png")};
    return names;
}

void TMdrArtistsBrowserArtistResource::LoadFrom(const QString &workPath)
{
    SongFlag.Load(workPath + QStringLiteral("SongFlag.png"));
    // Cleared first because covers are appended: a repeated load would otherwise duplicate them.
    DefAlbums.clear();
    for (const QString &name : DefaultAlbumNames()) {
        TMdrSkinBitmap picture;
        picture.Load(workPath + name);
        // Unreadable covers are skipped, so the list may end up empty but holds no empty bitmap.
        if (!picture.IsEmpty())
            DefAlbums.push_back(std::move(picture));
    }
    AlbumBorder.Load(workPath + QStringLiteral("AlbumBorder.png"));
    SongPlayButton.Load(workPath + QStringLiteral("SongPlayButton.png"));
    SongRingButton.Load(workPath + QStringLiteral("SongRingButton.png"));
    SongLyricButton.Load(workPath + QStringLiteral("SongLyricButton.png"));
}

void TMdrArtistsBrowserArtistResource::LoadFromStream(TUltraStream &stream)
{
    SongFlag.Read(stream);
    AlbumBorder.Read(stream);
    TUltraItemObject::LoadFromStream(stream);
}

void TMdrArtistsBrowserArtistResource::SaveToStream(TUltraStream &stream) const
{
    SongFlag.Write(stream);
    AlbumBorder.Write(stream);
    TUltraItemObject::SaveToStream(stream);
}

void TMdrMediaShowResource::LoadFromStream(TUltraStream &stream)
{
    FArtist->LoadFromStream(stream);
    FCommon->LoadFromStream(stream);
    TUltraItemObject::LoadFromStream(stream);
}

void TMdrMediaShowResource::SaveToStream(TUltraStream &stream) const
{
    FArtist->SaveToStream(stream);
    FCommon->SaveToStream(stream);
    TUltraItemObject::SaveToStream(stream);
}

TMdrMediaShowResource::TMdrMediaShowResource(TUltraComponent *owner)
    : TUltraItemObject(owner)
    , FCommon(new TMdrArtistsBrowserCommonResource(this))
    , FArtist(new TMdrArtistsBrowserArtistResource(this))
{}

TMdrMediaShowResource::~TMdrMediaShowResource() = default;

void TMdrMediaShowResource::SetWorkPath(const QString &value)
{
    FWorkPath = value;
    // An empty path is stored but loads nothing, and the pictures already held stay in place.
    if (value.isEmpty())
        return;
    FArtist->LoadFrom(value);
    FCommon->LoadFrom(value);
}

int TMdrMediaShowResource::GetSongTypeFlag(TMdrSongType songType)
{
    // The result is a number for GetFlagBitmap: mafAPE gives 4, which selects WMAFlag there.
    // Unlisted types give 0, which falls to its default, SongFlag.
    switch (songType) {
    case mafMP3: return 2;
    case mafRA:
    case mafRM:
    case mafRAM:
    case mafRMVB: return 3;
    case mafWMA:
    case mafMPG:
    case mafMPEG:
    case mafMPA:
    case mafAVI:
    case mafWMV:
    case mafASF:
    case mafWM:
    case mafWMD:
    case mafAPE:
    case mafCUE: return 4;
    case mafSWF: return 5;
    case mafOgg: return 6;
    default: return 0;
    }
}

const TMdrSkinBitmap &TMdrMediaShowResource::GetFlagBitmap(int flag) const
{
    switch (flag) {
    // GetSongTypeFlag does not return 1, so the artist flag is reached only by a caller passing
    // that number itself.
    case 1: return FCommon->ArtistFlag;
    case 2: return FCommon->MP3Flag;
    case 3: return FCommon->RMFlag;
    case 4: return FCommon->WMAFlag;
    case 5: return FCommon->FlashFlag;
    case 6: return FCommon->OggFlag;
    default: return FCommon->SongFlag;
    }
}
