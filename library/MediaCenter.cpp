/*
 * Wires the scan to its notifier: the local manager borrows a pointer to the notifier owned here,
 * so it must be destroyed first. Path and window settings are passed on to it.
 */
#include "library/MediaCenter.h"

#include "library/LocalManager.h"
#include "library/NotificationManager.h"

TMdrMediaCenter::TMdrMediaCenter(TUltraComponent *owner, const QString &programPath)
    : TUltraComponent(owner), FNotifyMan(std::make_unique<TMdrNotifyMan>()),
      FLocalMan(std::make_unique<TMdrLocalManager>(nullptr, programPath))
{
    FLocalMan->NotifyMan = FNotifyMan.get();
}

// The local manager goes first: its scan may still notify.
TMdrMediaCenter::~TMdrMediaCenter()
{
    FLocalMan.reset();
    FNotifyMan.reset();
}

QString TMdrMediaCenter::WorkPath() const
{
    return FLocalMan->WorkPath;
}

void TMdrMediaCenter::SetWorkPath(const QString &path)
{
    FLocalMan->WorkPath = path;
}

void TMdrMediaCenter::SetMainWnd(quint64 window)
{
    // Kept here too, because MainWnd() answers from this copy.
    FMainWnd = window;
    FLocalMan->MainWnd = window;
}
