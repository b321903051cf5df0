#pragma once

#include <QGuiApplication>

// The hourglass while alive: restored also when a long command fails or
// returns early.
class TUltraWaitCursor
{
public:
    TUltraWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TUltraWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    TUltraWaitCursor(const TUltraWaitCursor &) = delete;
    TUltraWaitCursor &operator=(const TUltraWaitCursor &) = delete;
};
