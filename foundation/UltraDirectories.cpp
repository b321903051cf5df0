/*
 * Gives the paths of the user's special folders, asking Qt for the base folders and the platform
 * helper for the user's own folders. One platform helper ends nearly all results in a slash; only
 * the autostart folder is joined by hand. Nothing is kept between calls.
 */
#include "foundation/UltraDirectories.h"

#include "platform/Paths.h"
#include "platform/XdgUserDirs.h"

#include <QDir>
#include <QStandardPaths>

namespace {

QString writable(QStandardPaths::StandardLocation location)
{
    return QStandardPaths::writableLocation(location);
}

} // namespace

QString TUltraDirectories::CurrentDirectory()
{
    return platform::withTrailingSlash(QDir::currentPath());
}

QString TUltraDirectories::TempPath()
{
    return platform::withTrailingSlash(QDir::tempPath());
}

QString TUltraDirectories::ShellFolder(int Index)
{
    switch (Index) {
    case usfApplicationData: return platform::withTrailingSlash(writable(QStandardPaths::GenericDataLocation));
    case usfCache: return platform::withTrailingSlash(writable(QStandardPaths::GenericCacheLocation));
    case usfDesktop: return platform::withTrailingSlash(platform::xdgUserDir(u"DESKTOP"));
    case usfFonts: return platform::withTrailingSlash(writable(QStandardPaths::FontsLocation));
    case usfPersonal: return platform::withTrailingSlash(platform::xdgUserDir(u"DOCUMENTS"));
    case usfPrograms:
    case usfStartMenu: return platform::withTrailingSlash(writable(QStandardPaths::ApplicationsLocation));
    case usfStartup: {
        // An empty base must stay empty, or the join would name "/autostart/" at the root.
        // "/home/u/.config" gives "/home/u/.config/autostart/".
        const QString config = writable(QStandardPaths::GenericConfigLocation);
        return config.isEmpty() ? QString() : config + QStringLiteral("/autostart/");
    }
    case usfTemplates: return platform::withTrailingSlash(platform::xdgUserDir(u"TEMPLATES"));
    case usfMusic: return platform::withTrailingSlash(platform::xdgUserDir(u"MUSIC"));
    // Indexes without a case, such as usfCookies, and numbers outside the enum end here.
    default: return {};
    }
}
