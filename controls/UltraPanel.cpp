/*
 * Paints a flat panel and its caption, and forwards enter, leave and paint to optional callbacks.
 * Most setters go through Store, which schedules a repaint only on a real change. paintEvent then
 * asks GetPaintRect for the area, fills it with EffectiveColor unless the panel is transparent,
 * lets DrawCaption add the text and calls OnPaint last. GetPaintRect and DrawCaption are virtual,
 * so a subclass can replace either step.
 */
#include "controls/UltraPanel.h"

#include <QCursor>
#include <QEnterEvent>
#include <QPainter>

TUltraCustomPanel::TUltraCustomPanel(QWidget *parent) : QWidget(parent)
{
    // paintEvent does the filling itself, so Qt must not fill with the palette colour first; that
    // would hide the parent behind a transparent panel.
    setAutoFillBackground(false);
}

TUltraCustomPanel::~TUltraCustomPanel() = default;

// An unchanged value returns early, so a handler may set the same value again, even while
// painting, without causing another repaint.
template <typename T> void TUltraCustomPanel::Store(T &field, T value)
{
    if (field == value)
        return;
    field = value;
    update();
}

void TUltraCustomPanel::SetBorderColor(TColor value)
{
    Store(FBorderColor, value);
}

void TUltraCustomPanel::SetBorderHighlight(TColor value)
{
    Store(FBorderHighlight, value);
}

void TUltraCustomPanel::SetBorderShadow(TColor value)
{
    Store(FBorderShadow, value);
}

void TUltraCustomPanel::SetFlatColor(TColor value)
{
    Store(FFlatColor, value);
}

void TUltraCustomPanel::SetFlatColorAdjustment(int value)
{
    Store(FFlatColorAdjustment, value);
}

void TUltraCustomPanel::SetTransparent(bool value)
{
    if (FTransparent == value)
        return;
    FTransparent = value;
    // An opaque panel paints every pixel, so nothing beneath is drawn first.
    setAttribute(Qt::WA_OpaquePaintEvent, !value);
    update();
    // Child widgets may show this panel's background through their own area, so they are repainted
    // with it.
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->update();
}

void TUltraCustomPanel::SetTextMargin(int value)
{
    Store(FTextMargin, value);
}

void TUltraCustomPanel::SetWordWrap(bool value)
{
    Store(FWordWrap, value);
}

void TUltraCustomPanel::SetColor(TColor value)
{
    FParentColor = false;
    Store(FColor, value);
}

void TUltraCustomPanel::SetParentColor(bool value)
{
    Store(FParentColor, value);
}

// Climbs through nested panels until one has ParentColor off or its parent is another kind of
// widget, whose palette then decides. Without a parent, FColor is used even while ParentColor is
// set.
QColor TUltraCustomPanel::EffectiveColor() const
{
    if (FParentColor) {
        if (const auto *panel = qobject_cast<const TUltraCustomPanel *>(parentWidget()))
            return panel->EffectiveColor();
        if (parentWidget())
            return parentWidget()->palette().color(parentWidget()->backgroundRole());
    }
    return Color32ToQColor(WinColorToColor32(FColor));
}

void TUltraCustomPanel::SetCaption(const QString &value)
{
    Store(FCaption, value);
}

void TUltraCustomPanel::SetAlignment(TAlignment value)
{
    Store(FAlignment, value);
}

void TUltraCustomPanel::SetFontColor(TColor value)
{
    Store(FFontColor, value);
}

void TUltraCustomPanel::SetBorderWidth(int value)
{
    Store(FBorderWidth, value);
}

// The far edge is computed from the current geometry, and the passed top or left is then ignored.
// A bottom-aligned panel at y 100 with height 50, set to height 30, gets top 100 + 50 - 30 = 120,
// so its bottom edge stays at 150. With the size unchanged, the passed position is used.
void TUltraCustomPanel::SetBounds(int left, int top, int width, int height)
{
    if (FAlign == alBottom && height != this->height())
        top = y() + this->height() - height;
    if (FAlign == alRight && width != this->width())
        left = x() + this->width() - width;
    setGeometry(left, top, width, height);
}

void TUltraCustomPanel::GetCursorClientPos(QPoint &point) const
{
    point = mapFromGlobal(QCursor::pos());
}

void TUltraCustomPanel::AdjustBorderRect(TUltraRect &rect, bool inner) const
{
    if (inner) {
        rect.Left += FBorderWidth;
        rect.Top += FBorderWidth;
        rect.Right -= FBorderWidth;
        rect.Bottom -= FBorderWidth;
    }
}

void TUltraCustomPanel::GetPaintRect(TUltraRect &rect) const
{
    rect = TUltraRect::ExclusiveFromSize(0, 0, width(), height());
}

void TUltraCustomPanel::DrawCaption(QPainter &painter, const TUltraRect &rect)
{
    if (FCaption.isEmpty())
        return;
    painter.setFont(font());
    const TUltraRect area{rect.Left + FTextMargin, rect.Top + FTextMargin, rect.Right - FTextMargin,
                          rect.Bottom - FTextMargin};
    int flags = Qt::TextExpandTabs | Qt::AlignVCenter;
    if (FWordWrap)
        flags |= Qt::TextWordWrap;
    switch (FAlignment) {
    case taLeftJustify: flags |= Qt::AlignLeft; break;
    case taRightJustify: flags |= Qt::AlignRight; break;
    case taCenter: flags |= Qt::AlignHCenter; break;
    }
    if (!isEnabled()) {
        // Embossed: a highlight copy one pixel down and right under the
        // shadow-coloured text.
        painter.setPen(Color32ToQColor(WinColorToColor32(clBtnHighlight)));
        // The highlight copy goes first so that the shadow text drawn below covers it where the
        // two overlap.
        painter.drawText(area.Translated(1, 1).ToQRectExclusive(), flags, FCaption);
        painter.setPen(Color32ToQColor(WinColorToColor32(clBtnShadow)));
    } else {
        painter.setPen(Color32ToQColor(WinColorToColor32(FFontColor)));
    }
    painter.drawText(area.ToQRectExclusive(), flags, FCaption);
}

void TUltraCustomPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    TUltraRect rect;
    GetPaintRect(rect);
    if (!FTransparent)
        painter.fillRect(rect.ToQRectExclusive(), EffectiveColor());
    DrawCaption(painter, rect);
    // Only one painter may be active on a widget, so this one ends before OnPaint, whose handler
    // can then open its own and draw over the caption.
    painter.end();
    if (OnPaint)
        OnPaint(this);
}

void TUltraCustomPanel::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    if (OnMouseEnter)
        OnMouseEnter(this);
}

void TUltraCustomPanel::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (OnMouseLeave)
        OnMouseLeave(this);
}

void TUltraCustomPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // DrawCaption picks the embossed look by isEnabled, so the caption must be redrawn.
    if (event->type() == QEvent::EnabledChange)
        update();
}
