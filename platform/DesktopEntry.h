#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Helpers for freedesktop .desktop files (autostart entries, URL-scheme
// handlers): values escaped as the Desktop Entry format wants them.
namespace platform {

// A string value: "\" "\n" "\t" "\r" and a leading blank escaped.
QString escapeDesktopValue(QStringView value);

// The Exec value that starts program with exactly these arguments: each one
// quoted where needed and "%" doubled, so nothing in them is read as a field
// code or a shell word. Empty when program is not absolute or an argument
// holds a control character (which an Exec line cannot carry).
QString desktopExecValue(const QString &program, const QStringList &arguments);

} // namespace platform
