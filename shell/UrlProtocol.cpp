#include "shell/UrlProtocol.h"

#include "foundation/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/DesktopEntry.h"
#include "platform/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <spdlog/spdlog.h>

namespace {

const QString Scheme = QStringLiteral("kavo://");
const QString HandlerName = QStringLiteral("kavo-url.desktop");
const QString SchemeMimeType = QStringLiteral("x-scheme-handler/kavo");
const QString DefaultsGroup = QStringLiteral("[Default Applications]");

QString readText(const QString &file)
{
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? QString::fromUtf8(in.readAll()) : QString();
}

// The user's own association files, in the order the desktop reads them.
QStringList userMimeAppsFiles()
{
    QStringList files;
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (!config.isEmpty()) {
        const QStringList desktops =
            qEnvironmentVariable("XDG_CURRENT_DESKTOP").toLower().split(u':', Qt::SkipEmptyParts);
        for (const QString &desktop : desktops)
            files.append(platform::joinPath(config, QString(desktop + QStringLiteral("-mimeapps.list"))));
        files.append(platform::joinPath(config, u"mimeapps.list"));
    }
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!data.isEmpty())
        files.append(platform::joinPath(data, u"applications/mimeapps.list"));
    return files;
}

// The value of key in the group of a key file's text; null when absent.
QString groupValue(const QString &text, const QString &group, const QString &key)
{
    bool inGroup = false;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        const QStringView trimmed = line.trimmed();
        if (trimmed.startsWith(u'[')) {
            inGroup = trimmed == group;
            continue;
        }
        const qsizetype equals = trimmed.indexOf(u'=');
        if (inGroup && equals > 0 && trimmed.left(equals).trimmed() == key)
            return trimmed.mid(equals + 1).trimmed().toString();
    }
    return {};
}

// A default names a handler when one of its entries is installed.
bool hasSchemeHandler()
{
    for (const QString &file : userMimeAppsFiles()) {
        const QString value = groupValue(readText(file), DefaultsGroup, SchemeMimeType);
        for (const QString &id : value.split(u';', Qt::SkipEmptyParts))
            if (platform::isSafeFileName(id)
                && !QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("applications/") + id)
                        .isEmpty())
                return true;
    }
    return false;
}

// text with the scheme's default set to our entry; every other line kept.
QString withSchemeDefault(const QString &text)
{
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    const QString entry = SchemeMimeType + u'=' + HandlerName + u';';
    qsizetype header = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString trimmed = lines[i].trimmed();
        if (trimmed.startsWith(u'[')) {
            if (header >= 0)
                break;
            if (trimmed == DefaultsGroup)
                header = i;
        } else if (header >= 0 && trimmed.section(u'=', 0, 0).trimmed() == SchemeMimeType) {
            // A default naming nothing installed gives way.
            lines.removeAt(i--);
        }
    }
    if (header >= 0) {
        lines.insert(header + 1, entry);
    } else {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines.append(QString());
        lines.append(DefaultsGroup);
        lines.append(entry);
    }
    return lines.join(u'\n') + u'\n';
}

} // namespace

bool IsArtistSetFileName(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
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
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return data.isEmpty() ? QString() : platform::joinPath(data, QString(QStringLiteral("applications/") + HandlerName));
}

bool RegisterUrlProtocol(const QString &executable)
{
    const QString file = UrlProtocolDesktopFile();
    const QString exec = platform::desktopExecValue(executable, {});
    if (file.isEmpty() || exec.isEmpty())
        return false;
    QString entry = QStringLiteral("[Desktop Entry]\n"
                                   "Type=Application\n"
                                   "Version=1.0\n"
                                   "Name=URL:KAVO Protocol\n"
                                   "Exec=%1 %u\n")
                        .arg(exec);
    const QString icon = GetResourceFile(QStringLiteral("Images/Kavo.png"));
    if (QFileInfo(icon).isFile() && QFileInfo(icon).isAbsolute())
        entry += QStringLiteral("Icon=") + platform::escapeDesktopValue(icon) + u'\n';
    entry += QStringLiteral("NoDisplay=true\n"
                            "Terminal=false\n"
                            "MimeType=x-scheme-handler/kavo;\n");
    const QByteArray bytes = entry.toUtf8();
    if (readText(file).toUtf8() != bytes && !platform::writeFileAtomically(file, bytes)) {
        spdlog::warn("Cannot write the URL handler {}", file.toStdString());
        return false;
    }
    if (!hasSchemeHandler()) {
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        const QString list = platform::joinPath(config, u"mimeapps.list");
        if (config.isEmpty() || !platform::writeFileAtomically(list, withSchemeDefault(readText(list)).toUtf8()))
            spdlog::warn("Cannot name the URL handler in {}", list.toStdString());
    }
    return true;
}
