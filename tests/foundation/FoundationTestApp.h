#pragma once

#include <QApplication>

// One application object for the whole test program; widgets need the GUI
// kind (QT_QPA_PLATFORM=offscreen).
inline QApplication &testApp()
{
    static int argc = 1;
    static char name[] = "test_foundation";
    static char *argv[] = {name, nullptr};
    static QApplication *app = new QApplication(argc, argv);
    return *app;
}
