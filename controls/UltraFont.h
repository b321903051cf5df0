#pragma once

#include "controls/UltraColor.h"
#include "foundation/UltraObjects.h"

#include <QFlags>
#include <QFont>
#include <QString>
#include <QtCore/qobjectdefs.h>

class QPainter;
class TUltraRegIniFile;

namespace UltraFontTypes {
Q_NAMESPACE
// Member N is bit N of the stored style mask.
enum TFontStyle { fsBold = 1 << 0, fsItalic = 1 << 1, fsUnderline = 1 << 2, fsStrikeOut = 1 << 3 };
Q_DECLARE_FLAGS(TFontStyles, TFontStyle)
Q_FLAG_NS(TFontStyles)
} // namespace UltraFontTypes
Q_DECLARE_OPERATORS_FOR_FLAGS(UltraFontTypes::TFontStyles)
using UltraFontTypes::TFontStyles;
using enum UltraFontTypes::TFontStyle;

// A kit font: face, size in points, text and background colour, styles.
// Record (no version of its own): String FontName, Int32 FontSize, Int32
// FontColor, Int32 BkColor, Int32 style mask, then the item record.
class TUltraFont : public TUltraItemObject
{
    ULTRA_CLASS(TUltraFont)

public:
    explicit TUltraFont(TUltraComponent *owner = nullptr);

    QString FontName;
    int FontSize = 10;
    TColor32 FontColor = 0xFF7F7F7F;
    TColor32 BkColor = 0xFFFFFFFF; // 0xFFFFFFFF (-1): none
    TFontStyles FontStyles;

    // The face drawn in place of FontName, sized in pixels (KitFonts).
    QFont ToQFont() const;
    // Sets the painter's font and its pen to FontColor (alpha dropped, as
    // text is drawn opaquely); BkColor is not applied.
    virtual void ApplyTo(QPainter &painter) const;
    // FontSize / 0.72 rounded to the nearest, a half to the even neighbour
    // (9 gives 12): the height of a character cell.
    int PixelSize() const;

    // Reads "FontName", "FontSize" (default 9), "FontColor", "BkColor" and
    // "FontStyles" ("[fsBold,fsItalic]") from section; nothing without an
    // ini object or a section name.
    void LoadFromIni(TUltraRegIniFile *iniFile, const QString &section);

    void AssignTo(TUltraFont &dest) const { dest.Assign(*this); }
    void Assign(const TUltraComponent &source) override;
    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

protected:
    void ResetFields() override;

private:
    // The last font made and what it was made from: painters apply the
    // same font row after row.
    mutable QFont FMadeFont;
    mutable QString FMadeName;
    mutable int FMadeSize = 0;
    mutable TFontStyles FMadeStyles;
    mutable bool FMade = false;
};
