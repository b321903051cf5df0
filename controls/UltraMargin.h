#pragma once

#include "controls/UltraRect.h"
#include "foundation/UltraObjects.h"

class TUltraRegIniFile;

// Margins of a control or a row. Record: Int32 Left, Top, Right, Bottom,
// then the item record.
class TUltraMargin : public TUltraItemObject
{
    ULTRA_CLASS(TUltraMargin)

public:
    using TUltraItemObject::TUltraItemObject;

    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    void SetMargins(int left, int top, int right, int bottom);
    // Reads "Left", "Top", "Right", "Bottom" (default 0) from section;
    // nothing without an ini object or a section name.
    void LoadFromIni(TUltraRegIniFile *iniFile, const QString &section);

    void AssignTo(TUltraMargin &dest) const { dest.Assign(*this); }
    void Assign(const TUltraComponent &source) override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;
};

// The client area of a control or a row: the rectangle inside its margins.
// Record: Int32 Left, Top, Width, Height, then the item record.
class TUltraClientArea : public TUltraItemObject
{
    ULTRA_CLASS(TUltraClientArea)

public:
    using TUltraItemObject::TUltraItemObject;

    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;

    void SetArea(int left, int top, int width, int height);
    // (Left, Top, Left + Width - 1, Top + Height - 1): inclusive.
    TUltraRect GetRect() const { return TUltraRect::InclusiveFromSize(Left, Top, Width, Height); }

    void AssignTo(TUltraClientArea &dest) const { dest.Assign(*this); }
    void Assign(const TUltraComponent &source) override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;
};
