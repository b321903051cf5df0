#pragma once

#include <QRect>

class QWidget;

// Where top-level windows open: inside the free area of a screen (its
// panels left clear), frame and title bar included. Until a window was first
// shown the window system has not told its frame; a title bar's height is
// allowed for above it then, and a border's width at its other sides. Class methods only.
class TUltraWindowPlace
{
public:
    TUltraWindowPlace() = delete;

    // The free area of the screen that holds the middle of rect, else of
    // the primary screen; empty without a screen.
    static QRect AvailableArea(const QRect &rect);
    // frame moved inside area, and shrunk to it where it is larger.
    static QRect FitInto(QRect frame, const QRect &area);
    // A frame of size in the middle of area, fitted into it.
    static QRect CenterIn(const QSize &size, const QRect &area);

    // The window's frame: its rectangle with the window system's frame, or
    // with a title bar's height above it and borders around it before its
    // first showing.
    static QRect FrameOf(const QWidget &window);
    // The window in the middle of the free area of its screen (the primary
    // screen for a window not placed yet).
    static void CenterOnScreen(QWidget &window);
    // The window moved, and shrunk where needed, so that its frame lies in
    // the free area of the screen it is on; unchanged when it does. Here and
    // in CenterOnScreen a minimum size larger than the free area is lowered
    // to it.
    static void KeepOnScreen(QWidget &window);

private:
    // Gives the window the frame rectangle frame.
    static void PlaceFrame(QWidget &window, const QRect &frame);
};
