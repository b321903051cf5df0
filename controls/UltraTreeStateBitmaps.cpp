/*
 * Fills a tree button's three pictures from PNG files, another object or a stream; its own stream
 * code carries the pictures, not WorkPath or the bitmap name.
 */
#include "controls/UltraTreeStateBitmaps.h"

#include "controls/UltraGraphicUtils.h"
#include "foundation/UltraStream.h"
#include "platform/Paths.h"

ULTRA_REGISTER_CLASS(TUltraTreeStateBitmaps)

namespace {

void loadIfPresent(const QString &path, QImage &bitmap)
{
    QImage picture;
    if (TUltraGraphicUtils::LoadPictureFromFile(path, picture))
        bitmap = picture.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

void TUltraTreeStateBitmaps::SetBitmapName(const QString &value)
{
    FBitmapName = value;
    // The name is already stored here, so BitmapName() returns a refused name while the pictures
    // stay unchanged.
    if (!platform::isSafeFileName(value))
        return;
    const QString base = platform::fromStoredPath(WorkPath + value);
    loadIfPresent(base + QStringLiteral(".png"), NormalBitmap);
    loadIfPresent(base + QStringLiteral("Down.png"), DownBitmap);
    loadIfPresent(base + QStringLiteral("Active.png"), ActiveBitmap);
}

void TUltraTreeStateBitmaps::Assign(const TUltraComponent &source)
{
    TUltraItemObject::Assign(source);
    if (const auto *other = dynamic_cast<const TUltraTreeStateBitmaps *>(&source)) {
        // Has to come before SetBitmapName, which builds its file paths from WorkPath.
        WorkPath = other->WorkPath;
        SetBitmapName(other->FBitmapName);
        // Copied after the load so that the source's pictures in memory win over the files, even
        // null ones.
        NormalBitmap = other->NormalBitmap;
        DownBitmap = other->DownBitmap;
        ActiveBitmap = other->ActiveBitmap;
    }
}

void TUltraTreeStateBitmaps::LoadFromStream(TUltraStream &stream)
{
    // Same order as SaveToStream; changing one side alone would swap pictures.
    stream.ReadBitmap32(&NormalBitmap);
    stream.ReadBitmap32(&ActiveBitmap);
    stream.ReadBitmap32(&DownBitmap);
    TUltraItemObject::LoadFromStream(stream);
}

void TUltraTreeStateBitmaps::SaveToStream(TUltraStream &stream) const
{
    stream.WriteBitmap32(&NormalBitmap);
    stream.WriteBitmap32(&ActiveBitmap);
    stream.WriteBitmap32(&DownBitmap);
    TUltraItemObject::SaveToStream(stream);
}
