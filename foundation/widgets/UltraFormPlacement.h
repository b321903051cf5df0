#pragma once

#include <QSize>

class QWidget;
class TUltraFormState;

// A main window's place between runs, kept in its form state. Class methods
// only.
class TUltraFormPlacement
{
public:
    TUltraFormPlacement() = delete;

    // The kept rectangle, brought inside the free area of its screen, and the
    // kept maximised state; without a kept state, DefaultSize in the middle
    // of the screen's free area and fitted into it.
    static void Restore(TUltraFormState &State, QWidget &Window, const QSize &DefaultSize);
    // The window state unless the window is minimised, and its rectangle
    // unless it is maximised while the state holds a size already; then the
    // state is written. False when it could not be written.
    static bool Save(TUltraFormState &State, const QWidget &Window);
};
