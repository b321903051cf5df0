/*
 * Turns Qt's mouse and context menu events into overridable methods, which in turn call the
 * handlers set from outside. An override that does not call the base method therefore silences the
 * handler and skips the press bookkeeping. Size changes run through Resize, which sets the client
 * area before the subclass lays itself out.
 */
#include "controls/UltraControl.h"

#include "controls/UltraFont.h"
#include "controls/UltraMargin.h"
#include "foundation/AppPaths.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>

TUltraControl::TUltraControl(QWidget *parent)
    : TCustomLayer32(parent),
      FWorkPath(AppImagesPath),
      FFont(std::make_unique<TUltraFont>()),
      FMargin(std::make_unique<TUltraMargin>()),
      FClient(std::make_unique<TUltraClientArea>())
{
}

// Defined here because the header only forward-declares the types its unique_ptr members own, and
// deleting them needs the full definitions.
TUltraControl::~TUltraControl() = default;

void TUltraControl::SetImagePath(const QString &value)
{
    FImagePath = value;
}

void TUltraControl::SetWorkPath(const QString &value)
{
    FWorkPath = value;
}

QMenu *TUltraControl::PopupMenu() const
{
    // The cast holds because SetPopupMenu, the one place that sets the pointer, takes a QMenu. The
    // QPointer turns null when the menu is destroyed elsewhere.
    return static_cast<QMenu *>(FPopupMenu.data());
}

void TUltraControl::SetPopupMenu(QMenu *menu)
{
    FPopupMenu = menu;
}

void TUltraControl::PaintLayer(QImage &buffer)
{
    // Only the address is kept. An override must call this for PaintBuffer to follow the current
    // buffer.
    FPaintBuffer = &buffer;
}

void TUltraControl::WheelScroll(int) {}

void TUltraControl::RecalcLayout() {}

void TUltraControl::Resize()
{
    if (FInResize)
        return;
    FInResize = true;
    // Clears the flag on every way out, an exception included; left set, it would block all later
    // resizes.
    struct ClearFlag {
        bool &flag;
        ~ClearFlag() { flag = false; }
    } clearFlag{FInResize};
    // The area goes in as position and size: a width of 200 with margins of 10 and 20 leaves 170.
    // It must be set before the calls below, so that layout code reads the new client area.
    FClient->SetArea(FMargin->Left, FMargin->Top, width() - FMargin->Left - FMargin->Right,
                     height() - FMargin->Top - FMargin->Bottom);
    TCustomLayer32::Resize();
    RecalcLayout();
}

void TUltraControl::AdjustSize()
{
    if (!SizeAutoAdjusted)
        return;
    const QWidget *host = HostControl();
    const QSize hostSize = host == this ? size() : host->contentsRect().size();
    // Setting an unchanged size would bring no resize, so the layout is run by hand in that case.
    if (hostSize == size()) {
        move(0, 0);
        Resize();
    } else {
        SetBounds(0, 0, hostSize.width(), hostSize.height()); // runs Resize
    }
    update();
}

void TUltraControl::AssignTo(TUltraControl &dest) const
{
    dest.FPaintBuffer = FPaintBuffer;
    FMargin->AssignTo(*dest.FMargin);
    FClient->AssignTo(*dest.FClient);
    dest.BkColor = BkColor;
    dest.BorderColor = BorderColor;
    dest.Caption = Caption;
}

void TUltraControl::Click()
{
    if (OnClick)
        OnClick(this);
}

void TUltraControl::DblClick()
{
    if (OnDblClick)
        OnDblClick(this);
    // Consumed by the MouseDown that mouseDoubleClickEvent makes next. That press leaves FPressed
    // false, so a left double click gives OnClick once, after the first release, then OnDblClick;
    // its second release still reaches OnMouseUp but makes no click.
    FSkipNextMouseDown = true;
}

void TUltraControl::MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)
{
    if (FSkipNextMouseDown) {
        FSkipNextMouseDown = false;
        return;
    }
    if (button == Qt::LeftButton)
        FPressed = true;
    if (OnMouseDown)
        OnMouseDown(this, button, shift, x, y);
}

void TUltraControl::MouseMove(Qt::KeyboardModifiers shift, int x, int y)
{
    if (OnMouseMove)
        OnMouseMove(this, shift, x, y);
}

void TUltraControl::MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)
{
    if (OnMouseUp)
        OnMouseUp(this, button, shift, x, y);
}

void TUltraControl::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    MouseDown(event->button(), event->modifiers(), pos.x(), pos.y());
}

void TUltraControl::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt sends this in place of the second press of a double click.
    DblClick();
    const QPoint pos = event->position().toPoint();
    MouseDown(event->button(), event->modifiers(), pos.x(), pos.y());
}

void TUltraControl::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    MouseMove(event->modifiers(), pos.x(), pos.y());
}

void TUltraControl::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    // Decided before FPressed is cleared and before MouseUp runs its handler. A release outside
    // the control drops the click, and Click always follows MouseUp.
    const bool click = FPressed && event->button() == Qt::LeftButton && rect().contains(pos);
    if (event->button() == Qt::LeftButton)
        FPressed = false;
    MouseUp(event->button(), event->modifiers(), pos.x(), pos.y());
    if (click)
        Click();
}

void TUltraControl::contextMenuEvent(QContextMenuEvent *event)
{
    bool handled = false;
    if (OnContentPopup)
        OnContentPopup(this, event->pos(), handled);
    if (!handled && PopupMenu())
        PopupMenu()->popup(event->globalPos());
    // Accepted even when no menu was shown, which keeps the event from going on to the parent
    // widget.
    event->accept();
}
