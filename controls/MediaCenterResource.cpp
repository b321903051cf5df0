/*
 * Chooses and loads the icons that stand for media formats. A song type or file name is first
 * reduced to an index from 0 to 4, which selects from both the small icon list and the large
 * pictures; FormatNames follows the same order, so the three must change together. Small icons are
 * loaded by the constructor, large ones by the first GetFormatPicture() call.
 */
#include "controls/MediaCenterResource.h"

#include "controls/UltraGraphicUtils.h"
#include "foundation/AppPaths.h"
#include "media/MediaFileFormat.h"

#include <QDir>
#include <QFileInfo>

#include <spdlog/spdlog.h>

namespace {

// In icon order.
const char *const FormatNames[TfmMediaCenterResource::FormatCount] = {"mp3", "wma", "rm", "ogg", "swf"};

} // namespace

int TMdrMediaFormatImages::FormatIndexOf(TMdrSongType type)
{
    switch (type) {
    case mafWMA:
    case mafDAT:
    case mafMPG:
    case mafMPEG:
    case mafAVI:
    case mafWMV:
    case mafASF: return 1;
    case mafRA:
    case mafRM:
    case mafRAM:
    case mafRMVB: return 2;
    case mafOgg: return 3;
    case mafSWF: return 4;
    default: return 0;
    }
}

int TMdrMediaFormatImages::GetFormatImageIndex(TMdrSongType type) const
{
    return Images ? FormatIndexOf(type) : -1;
}

// FormatImages points at this object's own ilMediaFormats, so a copied object would still refer to
// the list of the original.
TfmMediaCenterResource::TfmMediaCenterResource(QString ImagesFolder)
    : FImagesFolder(ImagesFolder.isEmpty() ? GetResourceFolder(QStringLiteral("Images")) : std::move(ImagesFolder))
{
    FormatImages.Images = &ilMediaFormats;
    ReloadSmallIcons();
}

int TfmMediaCenterResource::GetFileImageIndex(const QString &FileName) const
{
    const QString suffix = QFileInfo(FileName).suffix();
    TMdrMediaFileFormat format;
    if (!suffix.isEmpty())
        format.LookupExt(suffix);
    return GetFormatImageIndex(format.Found ? format.SongType : mafMP3);
}

const QImage *TfmMediaCenterResource::GetFormatPicture(TMdrSongType type)
{
    const int index = GetFormatImageIndex(type);
    if (index < 0)
        return nullptr;
    // The index is within 0 to 4 here, as FormatIndexOf() returns nothing else, and so fits
    // FPictures.
    if (!FPicturesLoaded)
        LoadFormatPictures();
    return FPicturesLoaded ? &FPictures[size_t(index)] : nullptr;
}

void TfmMediaCenterResource::LoadFormatPictures()
{
    if (!QFileInfo(FImagesFolder).isDir()) {
        // Nothing to wait for: the pictures stay empty for good.
        FPicturesLoaded = true;
        return;
    }
    // One failure does not end the loop, so each missing file is logged. It does leave
    // FPicturesLoaded false, and the next request loads all five again.
    bool all = true;
    for (int i = 0; i < FormatCount; ++i) {
        const QString file =
            QDir(FImagesFolder)
                .filePath(QStringLiteral("FormatIcons/format48_%1.png").arg(QLatin1String(FormatNames[i])));
        if (!TUltraGraphicUtils::LoadPictureFromFile(file, FPictures[size_t(i)])) {
            spdlog::warn("format pictures: cannot load {}", file.toStdString());
            all = false;
        }
    }
    FPicturesLoaded = all;
}

void TfmMediaCenterResource::ReloadSmallIcons()
{
    ilMediaFormats.Clear();
    for (const char *name : FormatNames) {
        const QString file =
            QDir(FImagesFolder).filePath(QStringLiteral("FormatIcons/fmt16_%1.bmp").arg(QLatin1String(name)));
        // A negative result means nothing was added. Without a blank in its place a missing "wma"
        // icon would move "rm" from index 2 to 1.
        if (TUltraGraphicUtils::AddImageFileToImageList(ilMediaFormats, file) < 0) {
            spdlog::warn("format icons: cannot load {}", file.toStdString());
            // Keeps the indexes of the following icons in place.
            QImage blank(16, 16, QImage::Format_ARGB32);
            blank.fill(Qt::transparent);
            ilMediaFormats.Add(blank, QImage());
        }
    }
}

TfmMediaCenterResource &MediaCenterResource()
{
    static TfmMediaCenterResource resource;
    return resource;
}
