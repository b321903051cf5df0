#include "foundation/widgets/ForegroundWindow.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

// Activation is granted or refused later, by the window system.
constexpr int ActivationCheckMs = 500;

} // namespace

void ForceForegroundWindow(QWidget *Window)
{
    if (!Window)
        return;
    if (Window->isMinimized())
        Window->showNormal();
    else
        Window->show();
    Window->raise();
    Window->activateWindow();
    // A compositor that keeps the focus where it is (Wayland without an
    // activation token) may still let the window ask for attention.
    QPointer<QWidget> guarded(Window);
    QTimer::singleShot(ActivationCheckMs, Window, [guarded] {
        if (guarded && guarded->isVisible() && !guarded->isActiveWindow())
            QApplication::alert(guarded);
    });
}
