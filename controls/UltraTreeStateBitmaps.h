#pragma once

#include "foundation/UltraObjects.h"

#include <QImage>
#include <QString>

// The three state pictures of a tree button: normal, pressed and active.
// Record: Bitmap NormalBitmap, ActiveBitmap, DownBitmap (in this order), then
// the item record.
class TUltraTreeStateBitmaps : public TUltraItemObject
{
    ULTRA_CLASS(TUltraTreeStateBitmaps)

public:
    using TUltraItemObject::TUltraItemObject;

    // Folder of the pictures with its trailing separator ("\" is read as "/").
    QString WorkPath;
    QImage NormalBitmap;
    QImage DownBitmap;
    QImage ActiveBitmap;

    const QString &BitmapName() const { return FBitmapName; }
    // Stores the name and loads WorkPath + name + ".png", "Down.png" and
    // "Active.png" into the three pictures; a picture whose file is missing
    // or unreadable keeps what it held. A name that is no plain file name
    // (a folder in it, "..") loads nothing.
    void SetBitmapName(const QString &value);

    void AssignTo(TUltraTreeStateBitmaps &dest) const { dest.Assign(*this); }
    // Takes WorkPath, sets BitmapName (loading from the files), then takes
    // the three pictures.
    void Assign(const TUltraComponent &source) override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

private:
    QString FBitmapName;
};
