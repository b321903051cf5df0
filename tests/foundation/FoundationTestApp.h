#pragma once

#include "foundation/ExceptWatcher.h"

#include <QApplication>

// One application object for the whole test program; widgets need the GUI
// kind (QT_QPA_PLATFORM=offscreen). It carries the exception watcher in its
// event delivery, as the programs' application objects do.
inline QApplication &testApp()
{
    static int argc = 1;
    static char name[] = "test_foundation";
    static char *argv[] = {name, nullptr};
    static QApplication *app = new TUltraWatchedApplication<QApplication>(argc, argv);
    return *app;
}
