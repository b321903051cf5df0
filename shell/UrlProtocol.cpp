#include "shell/UrlProtocol.h"

#include "foundation/AppPaths.h"
#include "platform/SchemeHandler.h"

namespace {

const QString Scheme = QStringLiteral("kavo://");

platform::SchemeHandler kavoHandler()
{
    return {QStringLiteral("kavo"), QStringLiteral("kavo-url.desktop"), QStringLiteral("URL:KAVO Protocol"),
            GetResourceFile(QStringLiteral("Images/Kavo.png"))};
}

} // namespace

bool IsArtistSetFileName(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot before the last slash belongs to a folder: "/a.melv/list" has no extension.
    if (dot < 0 || dot < name.lastIndexOf(u'/'))
        return false;
    const QStringView extension = name.mid(dot);
    return extension.compare(u".melv", Qt::CaseInsensitive) == 0 || extension.compare(u".mlv", Qt::CaseInsensitive) == 0;
}

QString ParseProtocolParam(QStringView text)
{
    if (text.startsWith(Scheme, Qt::CaseInsensitive)) {
        QString payload = text.mid(Scheme.size()).toString();
        if (!payload.isEmpty()) {
            if (payload.endsWith(u'/'))
                payload.chop(1);
            payload.replace(QStringLiteral("/?"), QStringLiteral("?"));
        }
        return payload;
    }
    return IsArtistSetFileName(text) ? text.toString() : QString();
}

QString UrlProtocolDesktopFile()
{
    return platform::schemeHandlerFile(kavoHandler());
}

bool RegisterUrlProtocol(const QString &executable)
{
    return platform::registerSchemeHandler(kavoHandler(), executable);
}
