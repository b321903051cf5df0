#pragma once

#include <functional>
#include <memory>
#include <vector>

class TMdrMediaManager;
class TUltraLinkObject;

// A view's watch over the items of one library. Whenever an item leaves a
// list of the library (deleted, taken out, or freed with everything at a
// reload), the watch is told before the item is freed, so that the view can
// forget it: its focus, hover, pressed item and selection. Lists of the
// library change on the library's thread only, and so is the watch told.
class TMdrItemLeaveWatch
{
public:
    // list: the list the item leaves. Both null: every item of the library
    // goes at once.
    using THandler = std::function<void(const TUltraLinkObject *list, const TUltraLinkObject *item)>;

    explicit TMdrItemLeaveWatch(THandler handler);
    ~TMdrItemLeaveWatch();
    TMdrItemLeaveWatch(const TMdrItemLeaveWatch &) = delete;
    TMdrItemLeaveWatch &operator=(const TMdrItemLeaveWatch &) = delete;

    // Watches this library from now on; null watches none. The library
    // may go first: the watch then simply hears nothing more.
    void Watch(TMdrMediaManager *library);

    // The watches of one library, kept by it.
    class TWatchers
    {
    public:
        void Tell(const TUltraLinkObject *list, const TUltraLinkObject *item) const;
        bool Empty() const { return FWatches.empty(); }

    private:
        friend class TMdrItemLeaveWatch;
        std::vector<TMdrItemLeaveWatch *> FWatches;
    };

private:
    THandler FHandler;
    std::weak_ptr<TWatchers> FWatchers;
};
