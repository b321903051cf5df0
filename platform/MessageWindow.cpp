#include "platform/MessageWindow.h"

#include "platform/CaughtException.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QHash>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <deque>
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

// One sent message, queued for the thread of its window until that thread
// handles it (from its event loop, or from a wait of its own) or the window
// goes.
struct SendState
{
    SendState(std::shared_ptr<Waiter> w, WindowHandle target, Message m)
        : waiter(std::move(w)), window(target), message(std::move(m))
    {
    }
    std::shared_ptr<Waiter> waiter;
    const WindowHandle window;
    const Message message;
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

struct Registry
{
    std::mutex mutex;
    WindowHandle nextHandle = 1;
    QHash<WindowHandle, MessageWindow *> windows;
    QHash<QThread *, std::vector<std::shared_ptr<Waiter>>> waiters;
    // Sent messages not yet handled, by the thread of their window, in the
    // order they were sent. Served without Qt's event delivery, which needs
    // an application object.
    QHash<QThread *, std::deque<std::shared_ptr<SendState>>> pendingSends;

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

using Clock = std::chrono::steady_clock;

// While alive, the thread is among the waiters that a message sent to one of
// its windows wakes.
class WaiterScope
{
public:
    WaiterScope(Registry &registry, QThread *thread, std::shared_ptr<Waiter> waiter)
        : m_registry(registry), m_thread(thread), m_waiter(std::move(waiter))
    {
        std::lock_guard lock(m_registry.mutex);
        m_registry.waiters[m_thread].push_back(m_waiter);
    }
    ~WaiterScope()
    {
        std::lock_guard lock(m_registry.mutex);
        auto it = m_registry.waiters.find(m_thread);
        if (it == m_registry.waiters.end())
            return;
        std::erase(*it, m_waiter);
        if (it->empty())
            m_registry.waiters.erase(it);
    }
    WaiterScope(const WaiterScope &) = delete;
    WaiterScope &operator=(const WaiterScope &) = delete;

private:
    Registry &m_registry;
    QThread *m_thread;
    std::shared_ptr<Waiter> m_waiter;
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
    // Posted messages still queued are dropped by QObject's destructor;
    // senders waiting for this window are woken with a failure.
    auto it = registry.pendingSends.find(thread());
    if (it == registry.pendingSends.end())
        return;
    std::erase_if(*it, [this](const std::shared_ptr<SendState> &state) {
        if (state->window != m_handle)
            return false;
        state->finish(false, 0);
        return true;
    });
    if (it->empty())
        registry.pendingSends.erase(it);
}

void MessageWindow::serveSentMessages()
{
    Registry &registry = Registry::instance();
    QThread *self = QThread::currentThread();
    for (;;) {
        std::shared_ptr<SendState> state;
        MessageWindow *window = nullptr;
        {
            std::lock_guard lock(registry.mutex);
            auto it = registry.pendingSends.find(self);
            if (it == registry.pendingSends.end())
                return;
            state = std::move(it->front());
            it->pop_front();
            if (it->empty())
                registry.pendingSends.erase(it);
            // Windows are freed only in their own thread, this one.
            window = registry.windows.value(state->window, nullptr);
        }
        if (!window || state->isAbandoned()) {
            state->finish(false, 0);
            continue;
        }
        state->finish(true, window->dispatch(state->message));
    }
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
        // Nothing escapes into the event loop, and nothing goes unseen.
        logCaughtException("a message window's handler");
        return 0;
    }
}

bool MessageWindow::event(QEvent *event)
{
    if (event->type() == kPostEvent) {
        dispatch(static_cast<PostEvent *>(event)->message);
        return true;
    }
    if (event->type() == kSendEvent) {
        serveSentMessages();
        return true;
    }
    return QObject::event(event);
}

bool MessageWindow::inCallingThread(WindowHandle handle)
{
    Registry &registry = Registry::instance();
    std::lock_guard lock(registry.mutex);
    const MessageWindow *window = registry.liveWindow(handle);
    return window && window->thread() == QThread::currentThread();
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
    std::shared_ptr<SendState> state;
    MessageWindow *local = nullptr;
    const WaiterScope scope(registry, self, waiter);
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
            state = std::make_shared<SendState>(waiter, handle, std::move(message));
            registry.pendingSends[window->thread()].push_back(state);
            // Wakes the window's event loop; a thread that waits is poked.
            QCoreApplication::postEvent(window, new QEvent(kSendEvent));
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

    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        // Serve messages sent to this thread's windows while waiting.
        serveSentMessages();
        std::unique_lock lock(waiter->mutex);
        if (state->done)
            break;
        auto ready = [&] { return state->done || waiter->poked; };
        if (timeoutMs < 0) {
            waiter->wake.wait(lock, ready);
        } else if (!waiter->wake.wait_until(lock, deadline, ready)) {
            state->abandoned = true;
            return false;
        }
        waiter->poked = false;
    }
    std::lock_guard lock(waiter->mutex);
    if (!state->handled)
        return false;
    if (result)
        *result = state->result;
    return true;
}

bool MessageWindow::waitServing(const std::function<bool()> &done, int timeoutMs)
{
    // How often done() is asked when nothing wakes the wait.
    constexpr std::chrono::milliseconds kPoll(5);
    Registry &registry = Registry::instance();
    auto waiter = std::make_shared<Waiter>();
    WaiterScope scope(registry, QThread::currentThread(), waiter);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        serveSentMessages();
        // Posted messages and timers too, as a message loop would, but no
        // user input: a wait may run inside a window's destructor, where a
        // click or key must not reach it. Without an event dispatcher this
        // does nothing.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (done())
            return true;
        auto until = Clock::now() + kPoll;
        if (timeoutMs >= 0) {
            if (Clock::now() >= deadline)
                return done();
            until = std::min(until, deadline);
        }
        std::unique_lock lock(waiter->mutex);
        waiter->wake.wait_until(lock, until, [&] { return waiter->poked; });
        waiter->poked = false;
    }
}

} // namespace platform
