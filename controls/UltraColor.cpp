/*
 * Resolves colours of the 0x00BBGGRR form to plain values and to opaque ARGB. A value tagged as a
 * desktop role is looked up in the application palette at each call, so a palette change shows at
 * the next call without any reset.
 */
#include "controls/UltraColor.h"

#include <QGuiApplication>
#include <QPalette>

namespace {

// Takes only the low byte of a role, so the labels are masked to match: clWindow, 0xFF000005,
// becomes 5. clWindowText has no case of its own and is served by the default.
QColor roleColor(int role)
{
    const QPalette palette = QGuiApplication::palette();
    switch (role) {
    case clWindow & 0xFF: return palette.color(QPalette::Base);
    case clHighlight & 0xFF: return palette.color(QPalette::Highlight);
    case clHighlightText & 0xFF: return palette.color(QPalette::HighlightedText);
    case clBtnFace & 0xFF: return palette.color(QPalette::Button);
    case clBtnShadow & 0xFF: return palette.color(QPalette::Dark);
    case clGrayText & 0xFF: return palette.color(QPalette::Disabled, QPalette::Text);
    case clBtnText & 0xFF: return palette.color(QPalette::ButtonText);
    case clBtnHighlight & 0xFF: return palette.color(QPalette::Light);
    case cl3DDkShadow & 0xFF: return palette.color(QPalette::Shadow);
    case cl3DLight & 0xFF: return palette.color(QPalette::Midlight);
    case clInfoText & 0xFF: return palette.color(QPalette::ToolTipText);
    case clInfoBk & 0xFF: return palette.color(QPalette::ToolTipBase);
    default: return palette.color(QPalette::Text);
    }
}

} // namespace

TColor ColorToRGB(TColor c)
{
    if (!IsSystemColor(c))
        return c & 0x00FFFFFF;
    // Qt keeps red in the high byte, so the bytes swap: 0xFF112233 becomes 0x00332211.
    return Color32ToWinColor(roleColor(c & 0xFF).rgb());
}

TColor32 WinColorToColor32(TColor c)
{
    const TColor rgb = ColorToRGB(c);
    return Color32(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}
