#pragma once

#include "controls/UltraWndProcHook.h"

#include <QEvent>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>

class QString;
class QWidget;

// Sent to a form by TUltraFormDragger before each step of a drag: Rect is the
// frame rectangle the form is about to take, and a handler (a hook of the
// form, such as TUltraFormMagnet) may change it; the form then goes where
// Rect says.
class TUltraMovingEvent : public QEvent
{
public:
    explicit TUltraMovingEvent(const QRect &rect) : QEvent(EventType()), Rect(rect) {}

    static QEvent::Type EventType();

    QRect Rect;
};

// Moves a frameless form while the left button is held on its handle (the
// form itself or a part of it, such as a title bar). It watches the handle
// as a before hook, so it shares the handle's hook chain with other hooks.
// Where the window system places the windows itself (Wayland), the drag is
// handed to the compositor and no moving events are sent.
class TUltraFormDragger : public QObject, public TUltraMessageHook
{
    Q_OBJECT
public:
    explicit TUltraFormDragger(QWidget *handle);

    QWidget *Form() const;
    bool Dragging() const { return FDragging; }

    // The steps of a drag, for forms that follow the mouse themselves.
    // Positions are global. False when this drag is not ours to run.
    bool BeginDrag(const QPoint &globalPos);
    void DragTo(const QPoint &globalPos);
    void EndDrag();

    // Whether a program may place its own windows here; says once in the
    // log when it may not.
    static bool CanPlaceWindows();
    static bool CanPlaceWindows(const QString &platformName);

    // Follows the mouse on the handle; never consumes an event.
    bool MessageHook(TUltraHookMessage &Message) override;

private:
    QPointer<QWidget> FHandle;
    bool FDragging = false;
    QPoint FPressPos;  // cursor at the press
    QPoint FStartPos;  // the form's frame position at the press
    TUltraScopedHook FHook; // last: the hook goes before anything it uses
};
