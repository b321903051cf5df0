#include "platform/MessageWindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {
namespace {

const QEvent::Type kPostEvent = QEvent::Type(QEvent::registerEventType());
const QEvent::Type kSendEvent = QEvent::Type(QEvent::registerEventType());

// A thread blocked in send; woken when its answer comes or when a message is
// sent to one of its own windows, which it then handles.
struct Waiter
{
    std::mutex mutex;
    std::condition_variable wake;
    bool poked = false;
};

struct SendState
{
    explicit SendState(std::shared_ptr<Waiter> w) : waiter(std::move(w)) {}
    std::shared_ptr<Waiter> waiter;
    bool done = false;      // guarded by waiter->mutex
    bool handled = false;   // guarded by waiter->mutex
    bool abandoned = false; // guarded by waiter->mutex: the sender stopped waiting
    qintptr result = 0;

    void finish(bool wasHandled, qintptr answer)
    {
        {
            std::lock_guard lock(waiter->mutex);
            if (done)
                return;
            done = true;
            handled = wasHandled;
            result = answer;
        }
        waiter->wake.notify_all();
    }
    bool isAbandoned()
    {
        std::lock_guard lock(waiter->mutex);
        return abandoned;
    }
};

class PostEvent final : public QEvent
{
public:
    explicit PostEvent(Message m) : QEvent(kPostEvent), message(std::move(m)) {}
    Message message;
};

class SendEvent final : public QEvent
{
public:
    SendEvent(Message m, std::shared_ptr<SendState> s)
        : QEvent(kSendEvent), message(std::move(m)), state(std::move(s))
    {
    }
    // An event dropped unhandled (its window was destroyed) still wakes the sender.
    ~SendEvent() override { state->finish(false, 0); }
    Message message;
    std::shared_ptr<SendState> state;
};

struct Registry
{
    std::mutex mutex;
    WindowHandle nextHandle = 1;
    QHash<WindowHandle, MessageWindow *> windows;
    QHash<QThread *, std::vector<std::shared_ptr<Waiter>>> waiters;

    QHash<QString, MessageId> messageIds;
    MessageId nextMessage = 0xC000;

    static Registry &instance()
    {
        static Registry registry;
        return registry;
    }

    // Under the lock: the window, or null when it is gone or its thread ended.
    MessageWindow *liveWindow(WindowHandle handle)
    {
        MessageWindow *window = windows.value(handle, nullptr);
        if (!window)
            return nullptr;
        QThread *thread = window->thread();
        if (!thread || thread->isFinished())
            return nullptr;
        return window;
    }

    // Under the lock.
    void pokeWaiters(QThread *thread)
    {
        auto it = waiters.find(thread);
        if (it == waiters.end())
            return;
        for (const std::shared_ptr<Waiter> &waiter : *it) {
            {
                std::lock_guard lock(waiter->mutex);
                waiter->poked = true;
            }
            waiter->wake.notify_all();
        }
    }
};

} // namespace

MessageId registerMessage(QStringView name)
{
    Registry &registry = Registry::instance();
    std::lock_guard lock(registry.mutex);
    const QString key = name.toString().toCaseFolded();
    auto it = registry.messageIds.find(key);
    if (it != registry.messageIds.end())
        return *it;
    const MessageId id = registry.nextMessage++;
    registry.messageIds.insert(key, id);
    return id;
}

MessageWindow::MessageWindow(QObject *parent) : QObject(parent)
{
    Registry &registry = Registry::instance();
    std::lock_guard lock(registry.mutex);
    m_handle = registry.nextHandle++;
    registry.windows.insert(m_handle, this);
}

MessageWindow::~MessageWindow()
{
    Registry &registry = Registry::instance();
    std::lock_guard lock(registry.mutex);
    registry.windows.remove(m_handle);
    // Messages still queued are dropped by QObject's destructor; senders
    // waiting on them are woken by their events' destructors.
}

void MessageWindow::setHandler(MessageId id, Handler handler)
{
    m_handlers[id] = std::move(handler);
}

void MessageWindow::removeHandler(MessageId id)
{
    m_handlers.erase(id);
}

qintptr MessageWindow::dispatch(const Message &message)
{
    auto it = m_handlers.find(message.id);
    if (it == m_handlers.end() || !it->second)
        return 0;
    // A copy: the handler may replace or remove itself.
    const Handler handler = it->second;
    try {
        return handler(message);
    } catch (...) {
        return 0; // nothing escapes into the event loop
    }
}

bool MessageWindow::event(QEvent *event)
{
    if (event->type() == kPostEvent) {
        dispatch(static_cast<PostEvent *>(event)->message);
        return true;
    }
    if (event->type() == kSendEvent) {
        auto *sent = static_cast<SendEvent *>(event);
        if (!sent->state->isAbandoned())
            sent->state->finish(true, dispatch(sent->message));
        return true;
    }
    return QObject::event(event);
}

bool MessageWindow::post(WindowHandle handle, Message message)
{
    Registry &registry = Registry::instance();
    std::lock_guard lock(registry.mutex);
    MessageWindow *window = registry.liveWindow(handle);
    if (!window)
        return false;
    QCoreApplication::postEvent(window, new PostEvent(std::move(message)));
    return true;
}

bool MessageWindow::send(WindowHandle handle, Message message, qintptr *result, int timeoutMs)
{
    Registry &registry = Registry::instance();
    QThread *self = QThread::currentThread();
    auto waiter = std::make_shared<Waiter>();
    auto state = std::make_shared<SendState>(waiter);
    MessageWindow *local = nullptr;
    {
        std::lock_guard lock(registry.mutex);
        MessageWindow *window = registry.windows.value(handle, nullptr);
        if (!window)
            return false;
        if (window->thread() == self) {
            local = window;
        } else {
            window = registry.liveWindow(handle);
            if (!window)
                return false;
            registry.waiters[self].push_back(waiter);
            QCoreApplication::postEvent(window, new SendEvent(std::move(message), state));
            registry.pokeWaiters(window->thread());
        }
    }
    if (local) {
        // Same thread: a direct call; the window cannot go away meanwhile
        // except through its own handler, which the copy in dispatch survives.
        const qintptr answer = local->dispatch(message);
        if (result)
            *result = answer;
        return true;
    }

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    bool timedOut = false;
    for (;;) {
        // Serve messages sent to this thread's windows while waiting.
        QCoreApplication::sendPostedEvents(nullptr, kSendEvent);
        std::unique_lock lock(waiter->mutex);
        if (state->done)
            break;
        auto ready = [&] { return state->done || waiter->poked; };
        if (timeoutMs < 0) {
            waiter->wake.wait(lock, ready);
        } else if (!waiter->wake.wait_until(lock, deadline, ready)) {
            state->abandoned = true;
            timedOut = true;
            break;
        }
        waiter->poked = false;
    }
    {
        std::lock_guard lock(registry.mutex);
        auto it = registry.waiters.find(self);
        if (it != registry.waiters.end()) {
            std::erase(*it, waiter);
            if (it->empty())
                registry.waiters.erase(it);
        }
    }
    std::lock_guard lock(waiter->mutex);
    if (timedOut || !state->handled)
        return false;
    if (result)
        *result = state->result;
    return true;
}

} // namespace platform
