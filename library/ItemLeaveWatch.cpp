/*
 * Links a view's handler to one library through a list of watches the two share. Watch moves this
 * object from its old list to the new one, and Tell calls the handlers in the order they joined.
 */
#include "library/ItemLeaveWatch.h"

#include "library/MediaManager.h"

#include <algorithm>

TMdrItemLeaveWatch::TMdrItemLeaveWatch(THandler handler)
    : FHandler(std::move(handler))
{}

TMdrItemLeaveWatch::~TMdrItemLeaveWatch()
{
    // The list holds plain pointers, so this one must come out before the object goes.
    Watch(nullptr);
}

void TMdrItemLeaveWatch::Watch(TMdrMediaManager *library)
{
    if (const std::shared_ptr<TWatchers> watchers = FWatchers.lock())
        std::erase(watchers->FWatches, this);
    FWatchers.reset();
    if (!library)
        return;
    const std::shared_ptr<TWatchers> watchers = library->LeaveWatchers();
    watchers->FWatches.push_back(this);
    FWatchers = watchers;
}

void TMdrItemLeaveWatch::TWatchers::Tell(const TUltraLinkObject *list, const TUltraLinkObject *item) const
{
    // A handler may stop watching meanwhile: each watch is looked up anew.
    for (size_t i = 0; i < FWatches.size(); ++i)
        if (const THandler &handler = FWatches[i]->FHandler)
            handler(list, item);
}
