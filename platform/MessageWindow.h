#pragma once

#include <QObject>
#include <QString>

#include <any>
#include <functional>
#include <unordered_map>

// Registered window messages and hidden message windows. A message window is
// an object that lives in one thread and handles messages registered by
// name. Other code reaches it through its handle, which stays valid (and is
// never reused) after the window is gone: posting or sending to a gone window
// fails cleanly instead of touching freed memory.
//
// post  queues the message; the window's thread handles it later.
// send  handles it at once when called in the window's thread; from another
//       thread it blocks until the window's thread has handled it. While it
//       waits, messages sent to windows of the waiting thread are handled, so
//       two threads sending to each other do not deadlock.
//
// Message data crosses threads by value: ids, texts, or guarded pointers
// (QPointer, shared pointers) in Message::data; never raw pointers to
// objects that may be freed before the message is handled.
namespace platform {

using MessageId = quint32;
using WindowHandle = quint64;

// The id of a message name; the same name (case ignored) always gives the same
// id within the process. Ids start at 0xC000 as registered messages do.
MessageId registerMessage(QStringView name);

struct Message
{
    MessageId id = 0;
    qintptr wParam = 0;
    qintptr lParam = 0;
    std::any data;
};

class MessageWindow : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<qintptr(const Message &)>;

    explicit MessageWindow(QObject *parent = nullptr);
    ~MessageWindow() override;

    WindowHandle handle() const { return m_handle; }

    // Set and removed in the window's thread. A message without a handler
    // is dropped (send then gives 0).
    void setHandler(MessageId id, Handler handler);
    void removeHandler(MessageId id);

    // False when no window has that handle any more (or its thread ended).
    static bool post(WindowHandle window, Message message);
    // False when the window is gone before it handled the message, or
    // timeoutMs (when >= 0) ran out; result gets the handler's answer.
    static bool send(WindowHandle window, Message message, qintptr *result = nullptr,
                     int timeoutMs = -1);

    // Waits until done() answers true or timeoutMs (when >= 0) has passed,
    // handling meanwhile the messages sent to windows of the calling thread
    // as they come, and its other events but user input where the thread
    // has an event dispatcher. It relies on no running event loop: a loop that was told
    // to quit, or no application object at all, changes nothing. done() is
    // asked at least every few milliseconds; the answer is its last one.
    static bool waitServing(const std::function<bool()> &done, int timeoutMs = -1);

    // Whether the window lives in the calling thread.
    static bool inCallingThread(WindowHandle window);

    bool post(Message message) const { return post(m_handle, std::move(message)); }
    bool send(Message message, qintptr *result = nullptr, int timeoutMs = -1) const
    {
        return send(m_handle, std::move(message), result, timeoutMs);
    }

protected:
    bool event(QEvent *event) override;

private:
    qintptr dispatch(const Message &message);
    // Handles the messages sent to windows of the calling thread so far.
    static void serveSentMessages();

    WindowHandle m_handle;
    std::unordered_map<MessageId, Handler> m_handlers;
};

} // namespace platform
