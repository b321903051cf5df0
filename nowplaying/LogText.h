#pragma once

#include <QString>

#include <string>

namespace nowplaying {

// The log takes UTF-8.
inline std::string utf8(const QString &text)
{
    return text.toStdString();
}

} // namespace nowplaying
