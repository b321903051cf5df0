#pragma once

class QWidget;
class TUltraFormState;

// Where the main window goes at start and what it keeps of its place at the
// end, in its form state. Where the window system places the windows
// (Wayland) only the size and the window state are restored, and the stored
// left and top stay as they were.
class TMdrFormPlacement
{
public:
    static constexpr int DefaultLeft = 50;
    static constexpr int DefaultTop = 100;
    static constexpr int DefaultWidth = 900;
    static constexpr int DefaultHeight = 600;

    explicit TMdrFormPlacement(TUltraFormState &state);

    // Whether this program may place its windows (false on Wayland).
    bool PlacesWindows;

    // The saved placement, else normal at (50, 100) with 900 x 600; the
    // window gets its size (and place), and is marked maximised when it was.
    void Restore(QWidget &window);
    // The window state unless the window is minimised; the rectangle unless
    // it is maximised while a saved size exists; then the form state is
    // written. False when it could not be written.
    bool Save(const QWidget &window);

private:
    TUltraFormState &FState;
};
