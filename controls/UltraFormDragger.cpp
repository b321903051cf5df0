/*
 * Turns mouse events on a handle widget into moves of the window that holds it. The hook feeds
 * press, move and release into BeginDrag, DragTo and EndDrag, which share FDragging and the two
 * positions stored at the press; DragTo has no effect until a BeginDrag has returned true. Each
 * step first goes to the form as a moving event, sent synchronously, so handlers can change the
 * rectangle before it is used.
 */
#include "controls/UltraFormDragger.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QString>
#include <QWidget>
#include <QWindow>

#include <spdlog/spdlog.h>

#include <atomic>

QEvent::Type TUltraMovingEvent::EventType()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

TUltraFormDragger::TUltraFormDragger(QWidget *handle)
    : QObject(handle)
    , FHandle(handle)
    , FHook(handle, uhwBefore, this)
{
}

QWidget *TUltraFormDragger::Form() const
{
    return FHandle ? FHandle->window() : nullptr;
}

bool TUltraFormDragger::CanPlaceWindows(const QString &platformName)
{
    return !platformName.startsWith(QLatin1String("wayland"), Qt::CaseInsensitive);
}

bool TUltraFormDragger::CanPlaceWindows()
{
    if (CanPlaceWindows(QGuiApplication::platformName()))
        return true;
    static std::atomic<bool> said{ false };
    // exchange returns the old value, so only the first caller finds false and logs, even when
    // threads race.
    if (!said.exchange(true))
        spdlog::info("The window system places the windows: forms are not snapped");
    return false;
}

bool TUltraFormDragger::BeginDrag(const QPoint &globalPos)
{
    QWidget *form = Form();
    if (!form)
        return false;
    // FDragging is not set on this path, so MessageHook ignores the mouse moves that follow.
    if (!CanPlaceWindows()) {
        if (QWindow *window = form->windowHandle())
            window->startSystemMove();
        return false;
    }
    FDragging = true;
    FPressPos = globalPos;
    FStartPos = form->frameGeometry().topLeft();
    return true;
}

void TUltraFormDragger::DragTo(const QPoint &globalPos)
{
    QWidget *form = Form();
    if (!FDragging || !form)
        return;
    // Read before the event goes out: if the handlers put the rectangle back here, the form is not
    // moved. With a press at x 500 and the form at 100, a cursor at 510 proposes 110.
    const QRect frame = form->frameGeometry();
    // Always measured from the press, so a snapped form that the user keeps
    // pushing is proposed where the cursor says, not where it was held.
    TUltraMovingEvent moving(QRect(FStartPos + (globalPos - FPressPos), frame.size()));
    const QPointer<QWidget> guard(form);
    QCoreApplication::sendEvent(form, &moving);
    // A handler may have closed the form, and this dragger with it. Handlers
    // change the place only, never the size.
    if (guard && moving.Rect.topLeft() != frame.topLeft())
        guard->move(moving.Rect.topLeft());
}

void TUltraFormDragger::EndDrag()
{
    FDragging = false;
}

bool TUltraFormDragger::MessageHook(TUltraHookMessage &Message)
{
    QEvent *event = Message.Event;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton)
            BeginDrag(mouse->globalPosition().toPoint());
        break;
    }
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // DragTo may end with this dragger destroyed, so no member is touched after it.
        if (FDragging && (mouse->buttons() & Qt::LeftButton))
            DragTo(mouse->globalPosition().toPoint());
        break;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            EndDrag();
        break;
    default:
        break;
    }
    return false;
}
