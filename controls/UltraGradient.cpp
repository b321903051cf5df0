/*
 * Paints a rectangle as a run of bands between two colours. The setters store a value and call
 * Changed only when it differs, and Fill works from those settings. Fill draws either straight on
 * the painter or through an image, and both ways end in FillBands, which splits the convergent
 * directions into two calls of itself and draws the others band by band with the help of
 * bandColor, bandBrush and walk.
 */
#include "controls/UltraGradient.h"

#include "controls/MulDiv.h"
#include "controls/UltraGraphicUtils.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>

// The RGB forms are filled in without Changed, so construction does not fire OnChange.
TUltraTwainColors::TUltraTwainColors()
    : FFromRGB(ColorToRGB(clGray)), FToRGB(ColorToRGB(clBlack))
{
}

void TUltraTwainColors::SetFromColor(TColor value)
{
    // Compares the colour as given, not its RGB form, which is worked out only on a change and
    // then kept.
    if (value == FFromColor)
        return;
    FFromColor = value;
    FFromRGB = ColorToRGB(value);
    Changed();
}

void TUltraTwainColors::SetToColor(TColor value)
{
    if (value == FToColor)
        return;
    FToColor = value;
    FToRGB = ColorToRGB(value);
    Changed();
}

void TUltraTwainColors::Changed()
{
    if (OnChange)
        OnChange(this);
}

// ---------------------------------------------------------------- gradient

template <typename T> void TUltraCustomGradient::Store(T &field, T value)
{
    if (field == value)
        return;
    field = value;
    Changed();
}

void TUltraCustomGradient::SetActive(bool value) { Store(FActive, value); }
void TUltraCustomGradient::SetBufferedDraw(bool value) { Store(FBufferedDraw, value); }
void TUltraCustomGradient::SetOrientation(TUltraGradientDir value) { Store(FOrientation, value); }
void TUltraCustomGradient::SetSteps(int value) { Store(FSteps, std::clamp(value, 1, MaxSteps)); }
// Clamped before Store compares: 150 becomes 100, and if 100 is already set nobody is notified.
void TUltraCustomGradient::SetPercentFilling(int value) { Store(FPercentFilling, std::clamp(value, 0, 100)); }
void TUltraCustomGradient::SetBrushStyle(TBrushStyle value) { Store(FBrushStyle, value); }

namespace {

// Channel by channel From + MulDiv(i, To - From, n - 1). A single band (a
// rectangle one pixel high or wide) has the From colour.
QColor bandColor(TColor from, TColor to, int i, int n)
{
    // From 0 to 200 in 5 bands, band 2 gets 2 * 200 / 4 = 100 and band 4 exactly 200. The test on
    // n keeps a single band away from a division by n - 1 = 0.
    auto channel = [&](int shift) {
        const int f = (from >> shift) & 0xFF;
        const int t = (to >> shift) & 0xFF;
        return n <= 1 ? f : std::clamp(f + MulDiv(i, t - f, n - 1), 0, 255);
    };
    return QColor(channel(0), channel(8), channel(16));
}

// The hatches of the brush styles; bsClear and anything unknown draw none.
bool bandBrush(TBrushStyle style, const QColor &color, QBrush *brush)
{
    Qt::BrushStyle pattern;
    switch (style) {
    case bsSolid: pattern = Qt::SolidPattern; break;
    case bsHorizontal: pattern = Qt::HorPattern; break;
    case bsVertical: pattern = Qt::VerPattern; break;
    case bsFDiagonal: pattern = Qt::FDiagPattern; break;
    case bsBDiagonal: pattern = Qt::BDiagPattern; break;
    case bsCross: pattern = Qt::CrossPattern; break;
    case bsDiagCross: pattern = Qt::DiagCrossPattern; break;
    // The brush is left as it was, and the caller skips the band.
    default: return false;
    }
    *brush = QBrush(color, pattern);
    return true;
}

// A point that walks s pixels from a corner along one edge (first, of
// length firstLength) and then along the next (second), stopping at the far
// corner.
QPoint walk(QPoint corner, QPoint first, int firstLength, QPoint second, int secondLength, int s)
{
    // With a first edge of 9 down and a second of 19 across, s = 12 gives 9 down and 3 across.
    if (s <= firstLength)
        return corner + first * s;
    return corner + first * firstLength + second * std::min(s - firstLength, secondLength);
}

} // namespace

void TUltraCustomGradient::Fill(QPainter &painter, const TUltraRect &rect, int penWidth,
                                Qt::PenStyle penStyle) const
{
    // Each of these cases leaves the rectangle untouched, a single step included.
    if (!FActive || FSteps == 1 || !painter.device() || painter.device()->depth() <= 15)
        return;
    if (!FBufferedDraw) {
        FillBands(painter, rect, penWidth, penStyle, FromRGB(), ToRGB(), FOrientation);
        return;
    }
    // Drawn at the origin of a transparent picture that goes where the
    // rectangle is, so what the bands leave uncovered stays as it was.
    const int w = rect.ExclusiveWidth();
    const int h = rect.ExclusiveHeight();
    if (w <= 0 || h <= 0)
        return;
    QImage buffer = TUltraGraphicUtils::MakePaintBuffer(QSize(w, h), painter.device()->devicePixelRatio());
    QPainter bufferPainter(&buffer);
    FillBands(bufferPainter, TUltraRect::ExclusiveFromSize(0, 0, w, h), penWidth, penStyle, FromRGB(), ToRGB(),
              FOrientation);
    // The painter has to let go of the image before the image is drawn.
    bufferPainter.end();
    painter.drawImage(rect.Left, rect.Top, buffer);
}

void TUltraCustomGradient::FillBands(QPainter &painter, const TUltraRect &rect, int penWidth,
                                     Qt::PenStyle penStyle, TColor from, TColor to,
                                     TUltraGradientDir direction) const
{
    const int w = rect.ExclusiveWidth();
    const int h = rect.ExclusiveHeight();
    const int l = rect.Left, t = rect.Top, r = rect.Right, b = rect.Bottom;

    if (direction == fgdHorzConvergent) {
        // The halves are cut so that an odd height leaves no gap: with h = 101 both are 51 high
        // and share the middle row. Each half has its own n of up to FSteps and its own partial
        // filling.
        FillBands(painter, {l, t, r, b - h / 2}, penWidth, penStyle, from, to, fgdHorizontal);
        FillBands(painter, {l, t + h / 2, r, b}, penWidth, penStyle, to, from, fgdHorizontal);
        return;
    }
    if (direction == fgdVertConvergent) {
        FillBands(painter, {l, t, r - w / 2, b}, penWidth, penStyle, from, to, fgdVertical);
        FillBands(painter, {l + w / 2, t, r, b}, penWidth, penStyle, to, from, fgdVertical);
        return;
    }

    int n = 0;
    const int halfW = w / 2, halfH = h / 2;
    // n is capped by the pixels the bands run across. The rectangle direction insets from both
    // sides, hence the halves; under two pixels wide or high its n is 0 and nothing is drawn.
    switch (direction) {
    case fgdHorizontal: n = std::min(FSteps, h); break;
    case fgdVertical: n = std::min(FSteps, w); break;
    case fgdLeftBias:
    case fgdRightBias: n = std::min(FSteps, w + h); break;
    case fgdRectangle: n = std::min({FSteps, halfW, halfH}); break;
    default: return;
    }
    if (n <= 0)
        return;

    const bool bias = direction == fgdLeftBias || direction == fgdRightBias;
    const int pw = penWidth <= 0 ? 1 : penWidth;
    // The clip and the pens set below would otherwise stay with the caller's painter. The ways out
    // of the loop all lead to restore.
    painter.save();
    if (bias) {
        // The walking ends of the lines overshoot the last row or column.
        painter.setClipRect(rect.ToQRectExclusive(), Qt::IntersectClip);
    }
    // Inside corners and edge lengths of the walk of the bias lines.
    const int right = r - 1;
    const int edgeW = w - 1, edgeH = h - 1;
    int line = 0;
    // Colours are spread over the full n, so partial filling cuts the gradient short and does not
    // squeeze it. The share is tested after a band is drawn: with n = 10 and 50 percent, i = 5
    // gives 500 > 500 and goes on, and i = 6 is the last one drawn.
    for (int i = 0; i < n; ++i) {
        const QColor color = bandColor(from, to, i, n);
        QBrush brush;
        switch (direction) {
        case fgdHorizontal:
            if (bandBrush(FBrushStyle, color, &brush)) {
                // Both ends of a band come from the same formula, so neighbours share a boundary
                // without gap or overlap, and the last one ends exactly at h even when n does not
                // divide it.
                const int top = t + MulDiv(i, h, n);
                painter.fillRect(QRect(l, top, w, t + MulDiv(i + 1, h, n) - top), brush);
            }
            break;
        case fgdVertical:
            if (bandBrush(FBrushStyle, color, &brush)) {
                const int left = l + MulDiv(i, w, n);
                painter.fillRect(QRect(left, t, l + MulDiv(i + 1, w, n) - left, h), brush);
            }
            break;
        case fgdRectangle:
            if (bandBrush(FBrushStyle, color, &brush)) {
                // Each band fills the whole inner rectangle over the one before, so the order must
                // run from the outside in. When partial filling stops early, the centre keeps the
                // last colour drawn.
                const int dx = MulDiv(i, halfW, n), dy = MulDiv(i, halfH, n);
                painter.fillRect(TUltraRect{l + dx, t + dy, r - dx, b - dy}.ToQRectExclusive(), brush);
            }
            break;
        default: {
            painter.setPen(QPen(color, pw, penStyle, Qt::FlatCap));
            const int lines = MulDiv(i + 1, w + h, n) - MulDiv(i, w + h, n);
            for (int k = 0; k < lines; ++k) {
                // line runs on across the bands, so each band starts where the last one stopped.
                // Both ends walk the same distance from the starting corner, which gives a
                // diagonal: for fgdLeftBias at the origin with w = 20, h = 10 and s = 12 the line
                // joins (3, 9) and (12, 0).
                const int s = ++line * pw;
                QPoint p1, p2;
                if (direction == fgdLeftBias) {
                    p1 = walk({l, t}, {0, 1}, edgeH, {1, 0}, edgeW, s);
                    p2 = walk({l, t}, {1, 0}, edgeW, {0, 1}, edgeH, s);
                } else {
                    p1 = walk({right, t}, {-1, 0}, edgeW, {0, 1}, edgeH, s);
                    p2 = walk({right, t}, {0, 1}, edgeH, {-1, 0}, edgeW, s);
                }
                painter.drawLine(p1, p2);
            }
            break;
        }
        }
        // Partial filling: the bands past the share are left out.
        if (i * 100 > FPercentFilling * n)
            break;
    }
    painter.restore();
}
