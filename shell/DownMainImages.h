// Where the main window's pictures lie. Internal to the main window.
#pragma once

#include "foundation/AppPaths.h"

#include <QString>

namespace down_main {

inline QString imageFile(const char *name)
{
    return GetResourceFile(QStringLiteral("Images/") + QLatin1String(name));
}

} // namespace down_main
