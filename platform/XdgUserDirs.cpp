#include "platform/XdgUserDirs.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace platform {

namespace {

QString defaultFolder(QStringView key)
{
    if (key == u"DOWNLOAD")
        return QStringLiteral("Downloads");
    if (key == u"PUBLICSHARE")
        return QStringLiteral("Public");
    const QString lower = key.toString().toLower();
    return lower.left(1).toUpper() + lower.mid(1);
}

} // namespace

QString xdgUserDir(QStringView key)
{
    const QString home = QDir::homePath();
    if (home.isEmpty() || home == u"/")
        return {};
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QFile file(config + QStringLiteral("/user-dirs.dirs"));
    const QByteArray name = "XDG_" + key.toLatin1() + "_DIR";
    if (!config.isEmpty() && file.open(QIODevice::ReadOnly)) {
        // Lines of the form XDG_MUSIC_DIR="$HOME/Music" or an absolute path.
        while (!file.atEnd()) {
            const QByteArray line = file.readLine(4096).trimmed();
            if (line.startsWith('#') || !line.startsWith(name + '='))
                continue;
            QByteArray value = line.mid(name.size() + 1);
            if (value.size() < 2 || !value.startsWith('"') || !value.endsWith('"'))
                continue;
            value = value.mid(1, value.size() - 2);
            QString path = QString::fromUtf8(value);
            path.replace(QLatin1String("\\\""), QLatin1String("\""));
            if (path.startsWith(QLatin1String("$HOME")))
                path = home + path.mid(5);
            else if (!path.startsWith(QLatin1Char('/')))
                continue;
            return QDir::cleanPath(path);
        }
    }
    return home + QLatin1Char('/') + defaultFolder(key);
}

} // namespace platform
