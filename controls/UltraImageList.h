#pragma once

#include "foundation/UltraObjects.h"

#include <QImage>
#include <QString>

// One named 32-bit picture of an image list. Record: Bitmap Buffer (the name
// is not stored), then the item record.
class TUltraImageListItem : public TUltraItemObject
{
    ULTRA_CLASS(TUltraImageListItem)

public:
    using TUltraItemObject::TUltraItemObject;

    QString ImageName;
    QImage Buffer; // ARGB32

    int Width() const { return Buffer.width(); }
    int Height() const { return Buffer.height(); }

    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;
};

// Named pictures described by an ini file:
//
//   [Options]
//   ImageWidth=24
//   ImageHeight=24
//   [Images]
//   Count=2
//   Name0=Play
//   FileName0=Play.png      (relative to the ini file's folder)
//   Name1=Stop
//   FileName1=Stop.png
//
// The items are the children, in load order. Record: Int32 ImageWidth,
// Int32 ImageHeight, then the item record with the items.
class TUltraImageList : public TUltraItemObject
{
    ULTRA_CLASS(TUltraImageList)

public:
    // Counts above this are read as this many entries.
    static constexpr int MaxImages = 1024;

    explicit TUltraImageList(TUltraComponent *owner = nullptr);

    int ImageWidth = 24;
    int ImageHeight = 24;

    // Null for an index out of range.
    TUltraImageListItem *Item(int index) const { return ItemAs<TUltraImageListItem>(index); }

    // False, list unchanged, when the file does not exist. Otherwise the list
    // is read anew: a missing key takes its default (0 for the sizes), an
    // entry whose picture file is missing, unreadable or outside the ini
    // file's folder is left out, and a file without [Images] gives an empty
    // list. True also when no picture was found.
    bool LoadFromIni(const QString &fileName);

    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;
};
