#pragma once

#include "foundation/ExceptWatcher.h"

#include "support/QtApp.h"

// The application object of the foundation tests carries the exception
// watcher in its event delivery, as the programs' do.
inline void ensureFoundationApp()
{
    testsupport::ensureQtApp<TUltraWatchedApplication<QCoreApplication>>();
}
