#pragma once

#include <QString>

namespace platform {

// The one proxy a network client of ours goes through; none is ever taken
// from the environment.
struct HttpProxy
{
    QString host; // empty: no proxy
    int port = 80;
    QString userName;
    QString password; // never logged
};

} // namespace platform
