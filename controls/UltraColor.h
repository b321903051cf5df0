#pragma once

#include <QColor>
#include <QtGlobal>

// Colours of the kit are 32-bit ARGB values, alpha in the top byte:
// 0xFF000000 is opaque black, 0x00000000 fully transparent. The layout is
// that of QRgb, so QImage::pixel() answers in it directly.
using TColor32 = quint32;

constexpr TColor32 Color32(int red, int green, int blue, int alpha = 255)
{
    return (TColor32(alpha & 0xFF) << 24) | (TColor32(red & 0xFF) << 16) | (TColor32(green & 0xFF) << 8)
           | TColor32(blue & 0xFF);
}
constexpr int AlphaComponent(TColor32 c) { return int(c >> 24); }
constexpr int RedComponent(TColor32 c) { return int((c >> 16) & 0xFF); }
constexpr int GreenComponent(TColor32 c) { return int((c >> 8) & 0xFF); }
constexpr int BlueComponent(TColor32 c) { return int(c & 0xFF); }

inline QColor Color32ToQColor(TColor32 c) { return QColor::fromRgba(c); }
inline TColor32 QColorToColor32(const QColor &c) { return c.rgba(); }

// Colours of forms and skin files in the Windows form: 0x00BBGGRR, or one of
// the desktop's colour roles when the top byte is 0xFF (the low byte is the
// role's number, as Windows numbers them, so stored values keep meaning).
// Roles take their colours from the application palette.
using TColor = qint32;

enum : TColor {
    clBlack = 0x000000,
    clMaroon = 0x000080,
    clGreen = 0x008000,
    clOlive = 0x008080,
    clNavy = 0x800000,
    clPurple = 0x800080,
    clTeal = 0x808000,
    clGray = 0x808080,
    clSilver = 0xC0C0C0,
    clRed = 0x0000FF,
    clLime = 0x00FF00,
    clYellow = 0x00FFFF,
    clBlue = 0xFF0000,
    clFuchsia = 0xFF00FF,
    clAqua = 0xFFFF00,
    clWhite = 0xFFFFFF,
};

constexpr TColor SystemColorFlag = TColor(0xFF000000);
enum : TColor {
    clWindow = SystemColorFlag | 5,
    clWindowText = SystemColorFlag | 8,
    clHighlight = SystemColorFlag | 13,
    clHighlightText = SystemColorFlag | 14,
    clBtnFace = SystemColorFlag | 15,
    clBtnShadow = SystemColorFlag | 16,
    clGrayText = SystemColorFlag | 17,
    clBtnText = SystemColorFlag | 18,
    clBtnHighlight = SystemColorFlag | 20,
    cl3DDkShadow = SystemColorFlag | 21,
    cl3DLight = SystemColorFlag | 22,
    clInfoText = SystemColorFlag | 23,
    clInfoBk = SystemColorFlag | 24,
};

constexpr bool IsSystemColor(TColor c) { return (quint32(c) >> 24) == 0xFF; }
// The 0x00BBGGRR value of c; a role is looked up in the application palette
// (roles we do not know give the window text colour).
TColor ColorToRGB(TColor c);
// c as an opaque ARGB colour.
TColor32 WinColorToColor32(TColor c);
// The Windows form of an ARGB colour; alpha is dropped.
constexpr TColor Color32ToWinColor(TColor32 c)
{
    return TColor((BlueComponent(c) << 16) | (GreenComponent(c) << 8) | RedComponent(c));
}
