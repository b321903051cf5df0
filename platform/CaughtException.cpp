/*
 * Names the exception being handled, for use inside a catch block, and logs it as an error with
 * the place it was caught.
 */
#include "platform/CaughtException.h"

#include <spdlog/spdlog.h>

#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <typeinfo>

namespace platform {

CaughtException describeCaughtException() noexcept
{
    CaughtException caught;
    try {
        const std::type_info *type = abi::__cxa_current_exception_type();
        // This return also guards the bare throw below, which would end the program if no
        // exception were being handled.
        if (!type) {
            caught.type = QStringLiteral("unknown");
            return caught;
        }
        int status = 0;
        char *name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
        caught.type = QString::fromUtf8(status == 0 && name ? name : type->name());
        // __cxa_demangle() allocates the name with malloc(), so it is released with free(), which
        // accepts null after a failure.
        std::free(name);
        try {
            // Rethrowing is how the message is reached; exceptions not derived from std::exception
            // leave it empty.
            throw;
        } catch (const std::exception &e) {
            caught.message = QString::fromUtf8(e.what());
        } catch (...) {
        }
    } catch (...) {
    }
    return caught;
}

void logCaughtException(std::string_view where) noexcept
{
    try {
        const CaughtException caught = describeCaughtException();
        QString text = QStringLiteral("Exception %1").arg(caught.type);
        if (!caught.message.isEmpty())
            text += QStringLiteral(": %1").arg(caught.message);
        spdlog::error("{} (in {})", text.toStdString(), where);
    } catch (...) {
    }
}

} // namespace platform
