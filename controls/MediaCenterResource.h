#pragma once

#include "controls/UltraMaskedImageList.h"
#include "media/SongData.h"

#include <QImage>
#include <QString>

#include <array>

// Maps a song type to its format icon: 0 MP3 and every type without its own
// icon, 1 Windows Media and video, 2 Real, 3 Ogg, 4 Flash.
class TMdrMediaFormatImages
{
public:
    const TUltraMaskedImageList *Images = nullptr;

    // -1 while no image list is set.
    int GetFormatImageIndex(TMdrSongType type) const;
    static int FormatIndexOf(TMdrSongType type);
};

// The format icons of one process: the 16-pixel list the lists draw from,
// loaded at start, and the 48-pixel pictures, loaded on first use.
class TfmMediaCenterResource
{
public:
    static constexpr int FormatCount = 5;

    // ImagesFolder holds the "FormatIcons" folder; empty means the
    // program's resource folder "Images".
    explicit TfmMediaCenterResource(QString ImagesFolder = QString());

    TUltraMaskedImageList ilMediaFormats{16, 16};
    TMdrMediaFormatImages FormatImages;

    int GetFormatImageIndex(TMdrSongType type) const { return FormatImages.GetFormatImageIndex(type); }
    // The icon of a file by its extension; an unknown or missing one counts
    // as MP3.
    int GetFileImageIndex(const QString &FileName) const;
    // The large picture of the type, null while a file of the set is missing
    // (asked again next time). Without the images folder every picture is
    // an empty image, never asked again.
    const QImage *GetFormatPicture(TMdrSongType type);
    // Loads the list again from the images folder.
    void ReloadSmallIcons();
    bool PicturesLoaded() const { return FPicturesLoaded; }

private:
    void LoadFormatPictures();

    QString FImagesFolder;
    std::array<QImage, FormatCount> FPictures;
    bool FPicturesLoaded = false;
};

// The process's single resource, made on first use.
TfmMediaCenterResource &MediaCenterResource();
