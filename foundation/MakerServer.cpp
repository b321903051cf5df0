/*
 * Builds full addresses from the server address in the active language's settings file, which is
 * read anew at each call.
 */
#include "foundation/MakerServer.h"

#include "foundation/AppPaths.h"
#include "foundation/UltraGlobalRes.h"
#include "platform/IniFile.h"

#include <QUrl>

QString GetMakerServerUrl(const QString &Path)
{
    const TfmUltraGlobalRes *res = UltraGlobalRes();
    if (!res)
        return QString();
    platform::IniFile ini(res->GetLanguageFile(SettingsIniName));
    QString base = ini.readString(u"General", u"WebServerUrl", QString()).trimmed();
    const QUrl server(base, QUrl::StrictMode);
    // An address typed without its scheme is refused here, since QUrl then finds no host in it.
    if (base.isEmpty() || !server.isValid() || server.host().isEmpty()
        || (server.scheme() != QLatin1String("http") && server.scheme() != QLatin1String("https")))
        return QString();
    // The path brings its own leading slash, so those that end the base are cut.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QString path = Path;
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    return base + path;
}
