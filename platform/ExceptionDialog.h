#pragma once

// The one place where an exception that reached the event loop with no
// watcher to take it would be shown to the user. It shows nothing: the
// programs never open an error dialog. It is exported by name so that the
// in-process hooks can find and redirect it.
extern "C" {

__attribute__((visibility("default"), noinline)) void platform_show_exception_dialog(const char *text);

} // extern "C"
