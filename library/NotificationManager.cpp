#include "library/NotificationManager.h"

void TMdrLocalEvent::Execute()
{
    if (Handler)
        Handler(Sender);
}

TMdrNotifyMan::TMdrNotifyMan(TUltraComponent *owner) : TUltraComponent(owner)
{
}

TMdrNotifyMan::~TMdrNotifyMan() = default;

void TMdrNotifyMan::AddFileChangeHandler(void *sender, TMdrLocalEvent::TNotifyEvent handler)
{
    auto entry = std::make_shared<TMdrLocalEvent>();
    entry->Sender = sender;
    entry->Handler = std::move(handler);
    std::lock_guard<std::mutex> guard(FLock);
    FFileChanges.push_back(std::move(entry));
}

void TMdrNotifyMan::NotifyFileChanges()
{
    // The scan thread notifies while the GUI thread may register: handlers
    // run outside the lock, on a copy of the list.
    std::vector<std::shared_ptr<TMdrEventObj>> handlers;
    {
        std::lock_guard<std::mutex> guard(FLock);
        handlers = FFileChanges;
    }
    for (const auto &handler : handlers)
        handler->Execute();
}

int TMdrNotifyMan::HandlerCount() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return static_cast<int>(FFileChanges.size());
}
