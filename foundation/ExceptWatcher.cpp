/*
 * Turns exceptions that escape event handlers into a log line and a callback, so that the program
 * can go on. HandleEscapedException describes the exception in flight and passes it to the watcher
 * in the calling thread's slot, or to the platform's report when the slot is empty. Uncaught
 * exceptions end in a terminate handler that logs them and then calls the handler installed before
 * it.
 */
#include "foundation/ExceptWatcher.h"

#include "platform/CaughtException.h"
#include "platform/ExceptionDialog.h"

#include <QEvent>
#include <QObject>

#include <spdlog/spdlog.h>

#include <atomic>
#include <exception>
#include <memory>

namespace {

thread_local TclExceptWatcher *ThreadWatcher = nullptr;
std::unique_ptr<TclExceptWatcher> GlobalWatcher;
std::atomic<bool> HooksInstalled { false };
std::terminate_handler PreviousTerminate = nullptr;

// Type and message of the exception being handled (inside a catch block).
TclExceptionInformation describeCurrentException()
{
    const platform::CaughtException caught = platform::describeCaughtException();
    TclExceptionInformation info;
    info.ExceptionClass = caught.type;
    info.Message = caught.message;
    return info;
}

// Gives for example "Exception std::runtime_error: disk full (receiver QPushButton btnOk, event
// 2)"; empty parts are left out.
std::string logText(const TclExceptionInformation &info)
{
    QString text = QStringLiteral("Exception %1").arg(info.ExceptionClass);
    if (!info.Message.isEmpty())
        text += QStringLiteral(": %1").arg(info.Message);
    if (!info.Receiver.isEmpty())
        text += QStringLiteral(" (receiver %1, event %2)").arg(info.Receiver).arg(info.EventType);
    return text.toStdString();
}

[[noreturn]] void logAndTerminate()
{
    // Terminate can also be called with no exception in flight, and then there is nothing to
    // describe.
    if (std::current_exception()) {
        try {
            spdlog::critical("Uncaught {}", logText(describeCurrentException()));
            // The process is about to end, so buffered lines would be lost without this.
            spdlog::default_logger()->flush();
        } catch (...) {
        }
    }
    if (PreviousTerminate)
        PreviousTerminate();
    // A terminate handler must not return, so this covers a missing previous handler or one that
    // comes back.
    std::abort();
}

} // namespace

TclExceptWatcher::TclExceptWatcher()
{
    SetActive(true);
}

TclExceptWatcher::~TclExceptWatcher()
{
    SetActive(false);
}

void TclExceptWatcher::SetActive(bool Value)
{
    if (Value == FActive)
        return;
    // Deactivating a watcher leaves the slot alone when a later one on this thread has taken it.
    // The slot is the calling thread's, so a watcher must be deactivated on the thread that
    // activated it.
    if (FActive && ThreadWatcher == this)
        ThreadWatcher = nullptr;
    FActive = Value;
    if (Value)
        ThreadWatcher = this;
}

void TclExceptWatcher::ApplicationException(const TclExceptionInformation &Info) noexcept
{
    try {
        // Stored first, so that LastException is right even when logging or the callback throws.
        FLastException = Info;
        spdlog::error("{}", logText(Info));
        if (OnRuntimeException)
            OnRuntimeException(this, Info);
    } catch (...) {
        // Nothing the watcher does may raise into the program.
    }
}

TclExceptWatcher *TclExceptWatcher::Current()
{
    return ThreadWatcher;
}

TclExceptWatcher *ExceptWatcher()
{
    return GlobalWatcher.get();
}

void StartExceptWatcher()
{
    if (GlobalWatcher)
        return;
    InstallExceptionHooks();
    GlobalWatcher = std::make_unique<TclExceptWatcher>();
}

bool InstallExceptionHooks()
{
    // The exchange lets one caller through. A second set_terminate would store logAndTerminate as
    // its own predecessor, and it would then call itself without end.
    if (HooksInstalled.exchange(true))
        return false;
    PreviousTerminate = std::set_terminate(logAndTerminate);
    return true;
}

void HandleEscapedException(QObject *Receiver, QEvent *Event) noexcept
{
    try {
        TclExceptionInformation info = describeCurrentException();
        if (Receiver) {
            info.Receiver = QString::fromLatin1(Receiver->metaObject()->className());
            if (!Receiver->objectName().isEmpty())
                info.Receiver += QLatin1Char(' ') + Receiver->objectName();
        }
        info.EventType = Event ? static_cast<int>(Event->type()) : 0;
        if (TclExceptWatcher *watcher = TclExceptWatcher::Current()) {
            watcher->ApplicationException(info);
            return;
        }
        // The platform's report logs it and shows nothing unless a
        // presenter was set.
        platform::reportException(logText(info).c_str());
    } catch (...) {
    }
}

void RunGuardedStep(const char *Sequence, const char *Step, const std::function<void()> &Body) noexcept
{
    try {
        Body();
    } catch (const std::exception &error) {
        spdlog::warn("{}: {} failed: {}", Sequence, Step, error.what());
    } catch (...) {
        spdlog::warn("{}: {} failed", Sequence, Step);
    }
}
