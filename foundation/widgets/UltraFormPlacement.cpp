#include "foundation/widgets/UltraFormPlacement.h"

#include "foundation/widgets/UltraFormState.h"
#include "foundation/widgets/UltraWindowPlace.h"

#include <QWidget>

void TUltraFormPlacement::Restore(TUltraFormState &State, QWidget &Window, const QSize &DefaultSize)
{
    if (!State.HasSavedState()) {
        Window.resize(DefaultSize);
        TUltraWindowPlace::CenterOnScreen(Window);
        return;
    }
    // Keys missing from the kept state leave the window's own values.
    State.SetLeft(Window.x());
    State.SetTop(Window.y());
    State.SetWidth(Window.width());
    State.SetHeight(Window.height());
    State.RestoreState();
    Window.setGeometry(State.Left(), State.Top(), State.Width(), State.Height());
    // A place kept off this screen, or under its top edge, comes back inside
    // it, title bar and all.
    TUltraWindowPlace::KeepOnScreen(Window);
    if (State.WindowState() == TUltraFormState::wsMaximized)
        Window.setWindowState(Window.windowState() | Qt::WindowMaximized);
}

bool TUltraFormPlacement::Save(TUltraFormState &State, const QWidget &Window)
{
    if (!Window.isMinimized())
        State.SetWindowState(Window.isMaximized() ? TUltraFormState::wsMaximized : TUltraFormState::wsNormal);
    if (!(Window.isMaximized() && State.Width() > 0 && State.Height() > 0)) {
        const QRect bounds = Window.isMaximized() ? Window.normalGeometry() : Window.geometry();
        State.SetLeft(bounds.x());
        State.SetTop(bounds.y());
        State.SetWidth(bounds.width());
        State.SetHeight(bounds.height());
    }
    return State.SaveState();
}
