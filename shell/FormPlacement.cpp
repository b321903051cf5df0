/*
 * Carries the main window's rectangle and maximised state between the widget and the form state,
 * which does the reading and writing. Restore fills the form state first, from the saved values or
 * the defaults, and then applies it to the window; Save goes the other way.
 */
#include "shell/FormPlacement.h"

#include "controls/UltraFormDragger.h"
#include "foundation/widgets/UltraFormState.h"
#include "foundation/widgets/UltraWindowPlace.h"

#include <QWidget>

TMdrFormPlacement::TMdrFormPlacement(TUltraFormState &state)
    : PlacesWindows(TUltraFormDragger::CanPlaceWindows()), FState(state)
{
}

void TMdrFormPlacement::Restore(QWidget &window)
{
    if (FState.HasSavedState()) {
        FState.RestoreState();
    } else {
        FState.SetWindowState(TUltraFormState::wsNormal);
        FState.SetLeft(DefaultLeft);
        FState.SetTop(DefaultTop);
        FState.SetWidth(DefaultWidth);
        FState.SetHeight(DefaultHeight);
    }
    if (PlacesWindows) {
        window.setGeometry(FState.Left(), FState.Top(), FState.Width(), FState.Height());
        // Inside the screen's free area, whatever was kept.
        TUltraWindowPlace::KeepOnScreen(window);
    } else {
        window.resize(FState.Width(), FState.Height());
    }
    // Maximised last, so the rectangle set above remains the one the window returns to.
    if (FState.WindowState() == TUltraFormState::wsMaximized)
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

bool TMdrFormPlacement::Save(const QWidget &window)
{
    const bool minimized = window.isMinimized();
    const bool maximized = window.isMaximized();
    // A minimised window leaves the stored state alone, so the next start never opens it
    // minimised.
    if (!minimized)
        FState.SetWindowState(maximized ? TUltraFormState::wsMaximized : TUltraFormState::wsNormal);
    if (!(maximized && FState.HasSavedState())) {
        const QRect normal = window.normalGeometry();
        // A minimised or maximised window is not at its usual size, so its normal rectangle is
        // taken when there is one.
        const QRect rect = (minimized || maximized) && normal.isValid() ? normal : window.geometry();
        FState.SetWidth(rect.width());
        FState.SetHeight(rect.height());
        if (PlacesWindows) {
            FState.SetLeft(rect.left());
            FState.SetTop(rect.top());
        }
    }
    return FState.SaveState();
}
