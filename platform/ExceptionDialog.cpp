/*
 * Logs an exception and passes it to a process-wide presenter, held in an atomic pointer so that
 * it can be changed while another thread reports.
 */
#include "platform/ExceptionDialog.h"

#include <spdlog/spdlog.h>

#include <atomic>

namespace platform {

namespace {
std::atomic<ExceptionPresenter> g_presenter{nullptr};
}

void setExceptionPresenter(ExceptionPresenter presenter)
{
    g_presenter.store(presenter);
}

ExceptionPresenter exceptionPresenter()
{
    return g_presenter.load();
}

int reportException(const char *message)
{
    const char *text = message ? message : "";
    // A logger that throws must not keep the message from the presenter.
    try {
        spdlog::error("Exception: {}", text);
    } catch (...) {
    }
    return platform_show_exception_dialog(text);
}

} // namespace platform

extern "C" int platform_show_exception_dialog(const char *message)
{
    const char *text = message ? message : "";
    if (const platform::ExceptionPresenter presenter = platform::exceptionPresenter()) {
        presenter(text);
        return 1;
    }
    return 0;
}
