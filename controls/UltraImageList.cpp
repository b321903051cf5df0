/*
 * Fills a list of named pictures from an ini file or a stream, and writes it back to a stream.
 * LoadFromIni reads the sizes, then turns each numbered entry whose picture loads into a child
 * item. In streams, each class handles its own fields first and then leaves the rest to
 * TUltraItemObject, so the load and save methods must keep the same order.
 */
#include "controls/UltraImageList.h"

#include "controls/UltraGraphicUtils.h"
#include "foundation/UltraRegIniFile.h"
#include "foundation/UltraStream.h"
#include "platform/Paths.h"

#include <QFileInfo>

ULTRA_REGISTER_CLASS(TUltraImageListItem)
ULTRA_REGISTER_CLASS(TUltraImageList)

void TUltraImageListItem::LoadFromStream(TUltraStream &stream)
{
    // Brings the picture to the ARGB32 that Buffer promises. The item record after it is read
    // whether or not a picture came.
    if (stream.ReadBitmap32(&Buffer) && !Buffer.isNull())
        Buffer = Buffer.convertToFormat(QImage::Format_ARGB32);
    TUltraItemObject::LoadFromStream(stream);
}

void TUltraImageListItem::SaveToStream(TUltraStream &stream) const
{
    stream.WriteBitmap32(&Buffer);
    TUltraItemObject::SaveToStream(stream);
}

TUltraImageList::TUltraImageList(TUltraComponent *owner) : TUltraItemObject(owner) {}

bool TUltraImageList::LoadFromIni(const QString &fileName)
{
    const QFileInfo info(platform::fromStoredPath(fileName));
    if (!info.isFile())
        return false;
    // Clearing waits until the file is known to exist, so a wrong name leaves the old list in
    // place.
    Clear();
    TUltraRegIniFile ini;
    ini.SetPath(info.filePath());
    const QString options = QStringLiteral("Options");
    const QString images = QStringLiteral("Images");
    ImageWidth = ini.ReadIntegerFrom(options, QStringLiteral("ImageWidth"), 0);
    ImageHeight = ini.ReadIntegerFrom(options, QStringLiteral("ImageHeight"), 0);
    if (!ini.SectionExists(images))
        return true;
    // The cap bounds the loop whatever the file claims; a negative Count runs it zero times.
    const int count = qMin(ini.ReadIntegerFrom(images, QStringLiteral("Count"), 0), MaxImages);
    const QString folder = info.absolutePath();
    for (int n = 0; n < count; ++n) {
        const QString number = QString::number(n);
        const QString picture =
            ini.ReadStringFrom(images, QStringLiteral("FileName") + number, QString());
        const QString path = picture.isEmpty() ? QString() : platform::resolveInside(folder, picture);
        QImage buffer;
        // The item is created only after its picture has loaded, so a skipped entry leaves nothing
        // to free. Later items move up: if entry 1 of 0, 1 and 2 fails, entry 2 ends up at index
        // 1.
        if (path.isEmpty() || !TUltraGraphicUtils::LoadPictureFromFile(path, buffer))
            continue;
        auto *item = new TUltraImageListItem();
        item->ImageName = ini.ReadStringFrom(images, QStringLiteral("Name") + number, QString());
        item->Buffer = buffer.convertToFormat(QImage::Format_ARGB32);
        Add(item);
    }
    return true;
}

void TUltraImageList::LoadFromStream(TUltraStream &stream)
{
    ImageWidth = stream.ReadInteger();
    ImageHeight = stream.ReadInteger();
    TUltraItemObject::LoadFromStream(stream);
}

void TUltraImageList::SaveToStream(TUltraStream &stream) const
{
    stream.WriteInteger(ImageWidth);
    stream.WriteInteger(ImageHeight);
    TUltraItemObject::SaveToStream(stream);
}
