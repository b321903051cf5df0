#pragma once

#include "web/WebContentGetter.h"

#include "QtApp.h"

#include <QApplication>

// The application object of the browser tests: the browser engine wants its
// settings made before the application exists.
inline void ensureBrowserApp()
{
    if (!QCoreApplication::instance())
        PrepareWebEngine();
    testsupport::ensureQtApp<QApplication>();
}
