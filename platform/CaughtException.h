#pragma once

#include <QString>

#include <string_view>

// For catch blocks that end an exception's way up, so that none is lost
// without a trace.
namespace platform {

struct CaughtException
{
    QString type;    // demangled type name; "unknown" when there is none
    QString message; // what() of a std::exception, else empty
};

// Inside a catch block: the exception being handled.
CaughtException describeCaughtException() noexcept;

// Inside a catch block that swallows what it caught: logs the exception at
// error level with where it was caught ("Exception T: what (in where)").
void logCaughtException(std::string_view where) noexcept;

} // namespace platform
