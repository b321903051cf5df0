#pragma once

class QWidget;

// Brings Window to the front with the keyboard focus: shown, restored when
// minimized, raised and activated. The running instance calls it for itself
// when a second start asks it to show ("ProgramReShowWindow"); another
// process cannot take the focus on its behalf. Whether the window system
// grants the focus is its own decision: a window it did not activate asks
// for the user's attention instead.
void ForceForegroundWindow(QWidget *Window);
