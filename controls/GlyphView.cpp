/*
 * Blends 32-bit pictures by integer arithmetic and shows them in a widget. The drawing helpers
 * sort pictures by HasAlpha: those without usable alpha are drawn plainly, the others are blended
 * into a picture-sized block or left to the painter. The control's setters change its state and
 * ask for a repaint, and paintEvent takes the current picture from ShownPicture and picks the
 * helper by FTransparent. That flag and the WA_OpaquePaintEvent attribute must change together,
 * because Qt does not clear the background of an opaque widget.
 */
#include "controls/GlyphView.h"

#include "controls/UltraGraphicUtils.h"

#include <QMouseEvent>
#include <QPainter>

// ---------------------------------------------------------------- blending

void TGlyphBlend::BlendRow(const QRgb *source, QRgb *destination, int n)
{
    for (int i = 0; i < n; ++i) {
        const quint32 s = source[i];
        const quint32 a = s >> 24;
        // The two shortcuts are needed for exact results, not just for speed: the formula below
        // divides by 256, so 255 at full weight would come out as (255 x 255 + 128) >> 8 = 254.
        if (a == 0)
            continue;
        if (a == 255) {
            destination[i] = s;
            continue;
        }
        const quint32 d = destination[i];
        const quint32 na = 255 - a;
        // Two channels at a time: each 8-bit lane holds at most
        // 255 x 255 + 128, so the lanes never carry into each other.
        const quint32 sLow = (((s & 0x00FF00FF) * a + 0x00800080) >> 8) & 0x00FF00FF;
        const quint32 dLow = (((d & 0x00FF00FF) * na + 0x00800080) >> 8) & 0x00FF00FF;
        // Alpha and green are moved down into the two lanes that blue and red used above, and go
        // back up in the last step.
        const quint32 sHigh = ((((s >> 8) & 0x00FF00FF) * a + 0x00800080) >> 8) & 0x00FF00FF;
        const quint32 dHigh = ((((d >> 8) & 0x00FF00FF) * na + 0x00800080) >> 8) & 0x00FF00FF;
        // The two parts of a channel add up to at most (255 x 255 + 256) >> 8 = 255, so the sums
        // do not spill into the next channel. White over white at alpha 128 gives 128 + 127 = 255.
        destination[i] = (sLow + dLow) | ((sHigh + dHigh) << 8);
    }
}

void TGlyphBlend::BlendBitmap(QImage &destination, const QImage &source)
{
    // A destination that is too small is left untouched, not blended in part. The formats are not
    // checked here, although the rows are read as plain 32-bit pixels, so callers convert first.
    if (source.isNull() || destination.width() < source.width() || destination.height() < source.height())
        return;
    for (int y = 0; y < source.height(); ++y)
        BlendRow(reinterpret_cast<const QRgb *>(source.constScanLine(y)),
                 reinterpret_cast<QRgb *>(destination.scanLine(y)), source.width());
}

bool TGlyphBlend::HasAlpha(const QImage &picture)
{
    // The depth test keeps out palette pictures with transparent entries and 64-bit formats.
    // Premultiplied 32-bit pictures pass, and blendedBlock converts them before blending.
    return !picture.isNull() && picture.hasAlphaChannel() && picture.depth() == 32;
}

namespace {

// The picture blended over block (picture-sized, any format), made opaque:
// a screen keeps no alpha.
QImage blendedBlock(const QImage &block, const QImage &picture)
{
    QImage result = block.convertToFormat(QImage::Format_ARGB32);
    TGlyphBlend::BlendBitmap(result, picture.convertToFormat(QImage::Format_ARGB32));
    for (int y = 0; y < result.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(result.scanLine(y));
        // Alpha is blended like the colours, so even an opaque block loses some: alpha 128 over
        // 255 gives 64 + 127 = 191. Setting it back to 255 keeps a later draw from blending the
        // block a second time.
        for (int x = 0; x < result.width(); ++x)
            row[x] |= 0xFF000000u;
    }
    return result;
}

} // namespace

void TGlyphBlend::DrawBlendedOverCanvas(QImage &canvas, int x, int y, const QImage &picture)
{
    if (picture.isNull() || canvas.isNull())
        return;
    QPainter painter(&canvas);
    if (!HasAlpha(picture)) {
        painter.drawImage(x, y, picture);
        return;
    }
    QImage block(picture.size(), QImage::Format_ARGB32);
    block.fill(Qt::transparent);
    {
        QPainter copy(&block);
        copy.setCompositionMode(QPainter::CompositionMode_Source);
        copy.drawImage(-x, -y, canvas);
    }
    // The block already holds the finished mix, so it replaces the canvas pixels.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(x, y, blendedBlock(block, picture));
}

void TGlyphBlend::DrawBlendedOverColor(QPainter &painter, int x, int y, QColor colour, const QImage &picture)
{
    if (picture.isNull())
        return;
    if (!HasAlpha(picture)) {
        painter.drawImage(x, y, picture);
        return;
    }
    QImage block(picture.size(), QImage::Format_ARGB32);
    block.fill(colour);
    painter.drawImage(x, y, blendedBlock(block, picture));
}

void TGlyphBlend::DrawBlendedOverPainter(QPainter &painter, int x, int y, const QImage &picture)
{
    if (picture.isNull())
        return;
    painter.setCompositionMode(HasAlpha(picture) ? QPainter::CompositionMode_SourceOver
                                                 : QPainter::CompositionMode_Source);
    painter.drawImage(x, y, picture);
    // The mode is set to Qt's default, not to what the caller had, so a caller that uses another
    // mode must set it again.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// ---------------------------------------------------------------- control

TGlyphControl::TGlyphControl(QWidget *parent) : QWidget(parent)
{
    resize(100, 100);
    // Matches FTransparent being false at the start: paintEvent then has to fill every pixel
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    // Moves without a button held drive the hover look.
    setMouseTracking(true);
}

TGlyphControl::~TGlyphControl() = default;

void TGlyphControl::SetGlyph(const QImage &value)
{
    FGlyph = value;
    AdjustSize();
    // Needed even after AdjustSize, since a new picture of the same size causes no resize and so
    // no repaint.
    update();
}

void TGlyphControl::SetAutoSize(bool value)
{
    FAutoSize = value;
    AdjustSize();
}

void TGlyphControl::AdjustSize()
{
    // An empty glyph keeps the current size, so clearing the picture does not collapse the
    // control. Switching AutoSize off likewise leaves the last size.
    if (FAutoSize && !FGlyph.isNull())
        resize(AutoSizeOf(FGlyph));
}

void TGlyphControl::SetTransparent(bool value)
{
    if (FTransparent == value)
        return;
    FTransparent = value;
    setAttribute(Qt::WA_OpaquePaintEvent, !value);
    update();
}

void TGlyphControl::SetColor(TColor value)
{
    FParentColor = false;
    FColor = value;
    update();
}

void TGlyphControl::SetParentColor(bool value)
{
    FParentColor = value;
    update();
}

QColor TGlyphControl::EffectiveColor() const
{
    // A control without a parent uses FColor even while ParentColor is set.
    if (FParentColor && parentWidget())
        return parentWidget()->palette().color(parentWidget()->backgroundRole());
    return Color32ToQColor(WinColorToColor32(FColor));
}

void TGlyphControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    TUltraGraphicUtils::PreparePictureDrawing(painter);
    const QImage picture = ShownPicture();
    if (FTransparent) {
        TGlyphBlend::DrawBlendedOverPainter(painter, 0, 0, picture);
        return;
    }
    // Opaque: every pixel is ours, the picture's block blended over Color.
    painter.fillRect(rect(), EffectiveColor());
    TGlyphBlend::DrawBlendedOverColor(painter, 0, 0, EffectiveColor(), picture);
}

void TGlyphControl::Click()
{
    if (OnClick)
        OnClick(this);
}

void TGlyphControl::mousePressEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    if (OnMouseDown)
        OnMouseDown(this, event->button(), event->modifiers(), p.x(), p.y());
}

void TGlyphControl::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    if (OnMouseMove)
        OnMouseMove(this, event->modifiers(), p.x(), p.y());
}

void TGlyphControl::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    if (OnMouseUp)
        OnMouseUp(this, event->button(), event->modifiers(), p.x(), p.y());
    // Qt sends the release to the widget that took the press even when the pointer has left it, so
    // the position decides whether this is a click. OnMouseUp comes before OnClick.
    if (event->button() == Qt::LeftButton && rect().contains(p))
        Click();
}

void TGlyphControl::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt sends this event in place of the second press, so it is passed on as one to keep each
    // OnMouseUp paired with an OnMouseDown. The release that follows fires OnClick again, after
    // OnDblClick.
    mousePressEvent(event);
    if (OnDblClick)
        OnDblClick(this);
}

TGlyphView::TGlyphView(QWidget *parent) : TGlyphControl(parent) {}
