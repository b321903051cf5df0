#include "foundation/UltraDirectories.h"

#include "platform/XdgUserDirs.h"

#include <QDir>
#include <QStandardPaths>

namespace {

QString withSlash(const QString &path)
{
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
        return path;
    return path + QLatin1Char('/');
}

QString writable(QStandardPaths::StandardLocation location)
{
    return QStandardPaths::writableLocation(location);
}

} // namespace

QString TUltraDirectories::CurrentDirectory()
{
    return withSlash(QDir::currentPath());
}

QString TUltraDirectories::TempPath()
{
    return withSlash(QDir::tempPath());
}

QString TUltraDirectories::ShellFolder(int Index)
{
    switch (Index) {
    case usfApplicationData: return withSlash(writable(QStandardPaths::GenericDataLocation));
    case usfCache: return withSlash(writable(QStandardPaths::GenericCacheLocation));
    case usfDesktop: return withSlash(platform::xdgUserDir(u"DESKTOP"));
    case usfFonts: return withSlash(writable(QStandardPaths::FontsLocation));
    case usfPersonal: return withSlash(platform::xdgUserDir(u"DOCUMENTS"));
    case usfPrograms:
    case usfStartMenu: return withSlash(writable(QStandardPaths::ApplicationsLocation));
    case usfStartup: {
        const QString config = writable(QStandardPaths::GenericConfigLocation);
        return config.isEmpty() ? QString() : config + QStringLiteral("/autostart/");
    }
    case usfTemplates: return withSlash(platform::xdgUserDir(u"TEMPLATES"));
    case usfMusic: return withSlash(platform::xdgUserDir(u"MUSIC"));
    default: return {};
    }
}
