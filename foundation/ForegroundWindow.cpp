/*
 * Shows a window, restored if minimized, then raises it and asks for focus.
 */
#include "foundation/ForegroundWindow.h"

#include <QWidget>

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
}
