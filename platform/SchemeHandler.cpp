/*
 * Registers a program for a URL scheme by writing a desktop entry and, where needed, a default
 * line in the user's mimeapps.list, and takes both away again. Registration writes the entry first
 * and then asks hasSchemeHandler whether some default already leads to an installed entry. Both
 * directions edit association files through withSchemeDefault, which works on the text alone; the
 * callers read the file and write it back atomically. No state is kept between calls, so the files
 * are read afresh each time.
 */
#include "platform/SchemeHandler.h"

#include "platform/AtomicFile.h"
#include "platform/DesktopEntry.h"
#include "platform/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <spdlog/spdlog.h>

namespace platform {

namespace {

// The brackets belong to the constant because whole trimmed lines are compared with it.
const QString DefaultsGroup = QStringLiteral("[Default Applications]");

QString mimeTypeOf(const SchemeHandler &handler)
{
    return QStringLiteral("x-scheme-handler/") + handler.Scheme;
}

QString readText(const QString &file)
{
    // A file that cannot be opened reads as empty text, so callers treat it like an absent one.
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? QString::fromUtf8(in.readAll()) : QString();
}

QString userMimeAppsList()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config.isEmpty() ? QString() : joinPath(config, u"mimeapps.list");
}

// The user's own association files, in the order the desktop reads them.
QStringList userMimeAppsFiles()
{
    QStringList files;
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (!config.isEmpty()) {
        // The desktop-specific lists come first, in the variable's order: "KDE:GNOME" gives
        // kde-mimeapps.list, then gnome-mimeapps.list, then the general list.
        const QStringList desktops =
            qEnvironmentVariable("XDG_CURRENT_DESKTOP").toLower().split(u':', Qt::SkipEmptyParts);
        for (const QString &desktop : desktops)
            files.append(joinPath(config, QString(desktop + QStringLiteral("-mimeapps.list"))));
        files.append(joinPath(config, u"mimeapps.list"));
    }
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!data.isEmpty())
        files.append(joinPath(data, u"applications/mimeapps.list"));
    return files;
}

// The value of key in the group of a key file's text; null when absent.
QString groupValue(const QString &text, const QString &group, const QString &key)
{
    bool inGroup = false;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        const QStringView trimmed = line.trimmed();
        if (trimmed.startsWith(u'[')) {
            // Any other header ends the group, so a key of the same name elsewhere is passed over.
            // The first match in the group wins.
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
bool hasSchemeHandler(const SchemeHandler &handler)
{
    // Any installed entry counts, whether this program's or another's. A value may list several
    // ids separated by ";", and each must pass isSafeFileName before it becomes part of a path.
    for (const QString &file : userMimeAppsFiles()) {
        const QString value = groupValue(readText(file), DefaultsGroup, mimeTypeOf(handler));
        for (const QString &id : value.split(u';', Qt::SkipEmptyParts))
            if (isSafeFileName(id)
                && !QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("applications/") + id)
                        .isEmpty())
                return true;
    }
    return false;
}

// text with the scheme's default lines dropped where Drop says so, and
// Entry (when not empty) put first in the defaults group; every other line
// kept.
template <typename DropFn>
QString withSchemeDefault(const QString &text, const QString &mimeType, DropFn Drop, const QString &Entry)
{
    QStringList lines = text.split(u'\n');
    // Text ending in a newline splits into one extra empty string. Dropping it lets the final join
    // give "a\n" back as "a\n"; otherwise each pass would add an empty line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    qsizetype header = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString trimmed = lines[i].trimmed();
        if (trimmed.startsWith(u'[')) {
            // The next header after the defaults group ends the search, so only the first such
            // group is edited and header keeps its index.
            if (header >= 0)
                break;
            if (trimmed == DefaultsGroup)
                header = i;
        } else if (header >= 0 && trimmed.section(u'=', 0, 0).trimmed() == mimeType
                   && Drop(trimmed.section(u'=', 1).trimmed())) {
            // Removal moves the next line into place i; stepping back makes the loop look at it
            // too. Removed lines all lie below header, so that index stays right.
            lines.removeAt(i--);
        }
    }
    if (!Entry.isEmpty()) {
        if (header >= 0) {
            lines.insert(header + 1, Entry);
        } else {
            // A new group is set off by one blank line, unless the text is empty or already ends
            // in one.
            if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
                lines.append(QString());
            lines.append(DefaultsGroup);
            lines.append(Entry);
        }
    }
    return lines.isEmpty() ? QString() : lines.join(u'\n') + u'\n';
}

} // namespace

QString schemeHandlerFile(const SchemeHandler &handler)
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // An empty path makes both registering and unregistering give up before they touch any file.
    return data.isEmpty() || !isSafeFileName(handler.DesktopFileName)
               ? QString()
               : joinPath(data, QString(QStringLiteral("applications/") + handler.DesktopFileName));
}

bool registerSchemeHandler(const SchemeHandler &handler, const QString &executable)
{
    const QString file = schemeHandlerFile(handler);
    const QString exec = desktopExecValue(executable, {});
    if (file.isEmpty() || exec.isEmpty() || handler.Scheme.isEmpty())
        return false;
    // Both values go into a single arg call, so a "%2" inside the name is not taken for a place to
    // fill. "%u" is no numbered marker and stays in the Exec line, where the desktop puts the URL.
    QString entry = QStringLiteral("[Desktop Entry]\n"
                                   "Type=Application\n"
                                   "Version=1.0\n"
                                   "Name=%1\n"
                                   "Exec=%2 %u\n")
                        .arg(escapeDesktopValue(handler.Name), exec);
    if (QFileInfo(handler.Icon).isFile() && QFileInfo(handler.Icon).isAbsolute())
        entry += QStringLiteral("Icon=") + escapeDesktopValue(handler.Icon) + u'\n';
    entry += QStringLiteral("NoDisplay=true\n"
                            "Terminal=false\n"
                            "MimeType=%1;\n")
                 .arg(mimeTypeOf(handler));
    const QByteArray bytes = entry.toUtf8();
    // An entry that already has these bytes is not written again, so registering at every start
    // leaves the file untouched.
    if (readText(file).toUtf8() != bytes && !writeFileAtomically(file, bytes)) {
        spdlog::warn("Cannot write the URL handler {}", file.toStdString());
        return false;
    }
    // Asked only after the entry is in place, so that a default already naming this program finds
    // it installed and the list is not rewritten.
    if (!hasSchemeHandler(handler)) {
        const QString list = userMimeAppsList();
        // A default naming nothing installed gives way.
        const QString text = withSchemeDefault(
            readText(list), mimeTypeOf(handler), [](const QString &) { return true; },
            mimeTypeOf(handler) + u'=' + handler.DesktopFileName + u';');
        // Failing here only logs a warning: the entry exists by now, and the result tells about
        // the entry alone.
        if (list.isEmpty() || !writeFileAtomically(list, text.toUtf8()))
            spdlog::warn("Cannot name the URL handler in {}", list.toStdString());
    }
    return true;
}

bool unregisterSchemeHandler(const SchemeHandler &handler)
{
    const QString file = schemeHandlerFile(handler);
    if (file.isEmpty())
        return false;
    // An entry that is already gone counts as removed. The lists are gone through even if the
    // removal fails.
    bool removed = !QFileInfo::exists(file) || QFile::remove(file);
    for (const QString &list : userMimeAppsFiles()) {
        const QString text = readText(list);
        if (text.isEmpty())
            continue;
        const QString left = withSchemeDefault(
            text, mimeTypeOf(handler),
            [&](const QString &ids) {
                // A line goes only when this entry is its sole id: "kavo-url.desktop;" is dropped,
                // while "kavo-url.desktop;other.desktop;" stays whole.
                return ids.split(u';', Qt::SkipEmptyParts) == QStringList{handler.DesktopFileName};
            },
            QString());
        if (left != text && !writeFileAtomically(list, left.toUtf8()))
            removed = false;
    }
    return removed;
}

} // namespace platform
