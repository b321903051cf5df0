#include "hitwallax/control/HitwallLibrary.h"

#include "foundation/AppPaths.h"
#include "foundation/UltraGlobalRes.h"
#include "platform/Paths.h"

#include <QFileInfo>

#include <dlfcn.h>

namespace HitwallLibrary {

QString Folder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&Folder), &info) == 0 || !info.dli_fname)
        return {};
    return platform::withTrailingSlash(QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath());
}

void Start()
{
    if (!AppName.isEmpty())
        return;
    // The host's own name and folder would scatter the cache and the date
    // file beside every program that embeds the control.
    InitAppPathsFor(Folder() + QStringLiteral("HitwallAX"));
    CreateUltraGlobalRes();
}

} // namespace HitwallLibrary
