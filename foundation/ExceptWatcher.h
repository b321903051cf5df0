#pragma once

#include <QString>

#include <functional>

class QEvent;
class QObject;

// The exception watcher: an exception that escapes an event handler or slot
// reaches the application's notify, is logged on the root logger and
// discarded, and the event loop goes on. No dialog is ever shown.

// What is known of one caught exception.
struct TclExceptionInformation
{
    QString ExceptionClass; // demangled type name
    QString Message;        // what() of a std::exception, else empty
    QString Receiver;       // class (and object name) of the event's receiver
    int EventType = 0;      // QEvent::Type of the event being delivered
};

class TclExceptWatcher
{
public:
    using TclRuntimeExceptionEvent = std::function<void(TclExceptWatcher *Sender, const TclExceptionInformation &Info)>;

    // Created active for the calling thread.
    TclExceptWatcher();
    ~TclExceptWatcher();
    TclExceptWatcher(const TclExceptWatcher &) = delete;
    TclExceptWatcher &operator=(const TclExceptWatcher &) = delete;

    // Active: the watcher of the thread that activated it; only exceptions
    // of that thread reach it.
    bool Active() const { return FActive; }
    void SetActive(bool Value);

    // Handles an exception of the watcher's thread: logs it, keeps it as the
    // last exception, fires OnRuntimeException; never raises.
    void ApplicationException(const TclExceptionInformation &Info) noexcept;

    const TclExceptionInformation &LastException() const { return FLastException; }

    // The watcher of the calling thread, or nullptr.
    static TclExceptWatcher *Current();

    TclRuntimeExceptionEvent OnRuntimeException;

private:
    bool FActive = false;
    TclExceptionInformation FLastException;
};

// The process-wide watcher, nullptr before StartExceptWatcher.
TclExceptWatcher *ExceptWatcher();

// Once per process: installs the hooks and creates the global watcher,
// active for the calling (GUI) thread. Later calls change nothing.
void StartExceptWatcher();

// Once per process (False afterwards): logs any exception that would end the
// process uncaught (for example one escaping a worker thread) before the
// process ends as it otherwise would.
bool InstallExceptionHooks();

// For a catch (...) block at the event loop: describes the exception being
// handled and passes it to the calling thread's watcher. Without one it goes
// to the platform's report, which logs it and shows nothing unless the
// program set a presenter.
void HandleEscapedException(QObject *Receiver, QEvent *Event) noexcept;

// Runs one step of a sequence whose later steps must run whatever this one
// does (an ordered end): what it throws is logged as "<sequence>: <step>
// failed" and goes no further.
void RunGuardedStep(const char *Sequence, const char *Step, const std::function<void()> &Body) noexcept;

// The application class with the watcher in its event delivery:
// TUltraWatchedApplication<QApplication> or <QCoreApplication>.
template<class Base>
class TUltraWatchedApplication : public Base
{
public:
    using Base::Base;

    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return Base::notify(receiver, event);
        } catch (...) {
            HandleEscapedException(receiver, event);
            return false;
        }
    }
};
