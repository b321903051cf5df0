#include "controls/UltraIdleMan.h"

#include <QAbstractEventDispatcher>
#include <QPointer>
#include <QThread>

TUltraIdleMan::TUltraIdleMan(QObject *owner) : QObject(owner)
{
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(thread()))
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                &TUltraIdleMan::ApplicationIdle);
}

TUltraIdleMan::~TUltraIdleMan()
{
    ClearIdleHandlers();
}

TUltraIdleMan::TIdleProc &TUltraIdleMan::AddIdleHandler()
{
    return FSlots.emplace_back();
}

void TUltraIdleMan::ClearIdleHandlers()
{
    FSlots.clear();
}

void TUltraIdleMan::ApplicationIdle()
{
    // A callback that waits for events itself (a nested loop) makes the loop
    // idle again inside it; that idle time belongs to the outer round.
    if (FRunning)
        return;
    FRunning = true;
    const QPointer<TUltraIdleMan> alive(this);
    // By index and on a copy: a callback may add slots, clear the list or
    // free the manager.
    for (std::size_t i = 0; i < FSlots.size(); ++i) {
        const TIdleProc proc = FSlots[i];
        if (!proc)
            continue;
        proc(this);
        if (!alive)
            return;
    }
    FRunning = false;
}
