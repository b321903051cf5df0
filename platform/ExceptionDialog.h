#pragma once

// The report of an exception that reached the event loop: always logged,
// and shown to the user only through a presenter that a program sets (by
// default none: no error path opens a dialog). A process that must stay
// silent clears the presenter, and may hook the exported function that
// shows by name; the log is written before it and stays.
namespace platform {

using ExceptionPresenter = void (*)(const char *message);

void setExceptionPresenter(ExceptionPresenter presenter);
ExceptionPresenter exceptionPresenter();

// Logs the exception (UTF-8 text) at error level, then hands it to
// platform_show_exception_dialog. 1 when a presenter got it, else 0.
int reportException(const char *message);

} // namespace platform

extern "C" {

// Shows an exception (UTF-8 text) through the presenter when one is set.
// 1 when a presenter got it, else 0. Logs nothing: the report has.
__attribute__((visibility("default"), noinline)) int platform_show_exception_dialog(const char *message);
}
