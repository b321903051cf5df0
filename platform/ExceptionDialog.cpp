#include "platform/ExceptionDialog.h"

extern "C" {

void platform_show_exception_dialog(const char *text)
{
    // Shows nothing; the asm keeps the call a real, redirectable function.
    asm volatile("" : : "r"(text) : "memory");
}

} // extern "C"
