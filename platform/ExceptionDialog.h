#pragma once

// The one place where an exception that reached the event loop would be
// shown to the user. By default it is only logged: no error path opens a
// dialog. A program may set a presenter; a process that must stay silent
// clears it, and may hook the exported function by name.
namespace platform {

using ExceptionPresenter = void (*)(const char *message);

void setExceptionPresenter(ExceptionPresenter presenter);
ExceptionPresenter exceptionPresenter();

} // namespace platform

extern "C" {

// Reports an exception (UTF-8 text): logs it and hands it to the presenter
// when one is set. 1 when a presenter got it, else 0.
__attribute__((visibility("default"), noinline)) int platform_show_exception_dialog(const char *message);
}
