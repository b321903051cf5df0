// What a link object keeps only when it has it: its events, data, and a
// module's flag, version and key index. Internal to the object model.
#pragma once

#include "foundation/UltraObjects.h"

#include <QString>

#include <atomic>
#include <memory>

struct TUltraLinkObject::TEvents {
    std::atomic<int> refs{1};
    TAddEvent onAdd;
    TDeleteEvent onDelete;
    TChangeEvent onChange;
    TClearEvent onClear;

    static void release(TEvents *&events)
    {
        if (events && --events->refs == 0)
            delete events;
        events = nullptr;
    }
};

// Made and destroyed where the module's key index is complete.
struct TUltraLinkObject::TRare {
    ~TRare();

    TEvents *events = nullptr; // shared, counted
    void *data = nullptr;
    qint32 dataTag = 0;
    quint32 version = 0;
    std::unique_ptr<TUltraLinkModule::TKeyIndex> index;
    QString flag;
    QString description;
    std::unique_ptr<TUltraComponent> owned;
};
