#pragma once

#include "foundation/UltraObjects.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// One registered handler: Execute runs it.
class TMdrEventObj
{
public:
    TMdrEventObj() : Sender(this) {}
    virtual ~TMdrEventObj() = default;
    TMdrEventObj(const TMdrEventObj &) = delete;
    TMdrEventObj &operator=(const TMdrEventObj &) = delete;

    // What the handler is told called it; the entry itself until set.
    void *Sender;
    virtual void Execute() {}
};

// A handler of the form (Sender).
class TMdrLocalEvent : public TMdrEventObj
{
public:
    using TNotifyEvent = std::function<void(void *Sender)>;

    TNotifyEvent Handler;
    void Execute() override;
};

// The handlers that want to hear that the file scan found files. They run
// on the thread that notifies, in the order they were registered.
class TMdrNotifyMan : public TUltraComponent
{
public:
    explicit TMdrNotifyMan(TUltraComponent *owner = nullptr);
    ~TMdrNotifyMan() override;

    // The same handler may be registered more than once.
    void AddFileChangeHandler(void *sender, TMdrLocalEvent::TNotifyEvent handler);
    void NotifyFileChanges();
    int HandlerCount() const;

private:
    mutable std::mutex FLock;
    std::vector<std::shared_ptr<TMdrEventObj>> FFileChanges;
};
