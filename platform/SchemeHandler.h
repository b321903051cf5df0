#pragma once

#include <QString>

// A program as the desktop's handler of a URL scheme: the entry
// $XDG_DATA_HOME/applications/<DesktopFileName> starts it with the URL, and
// $XDG_CONFIG_HOME/mimeapps.list names it the scheme's default unless the
// user already has a handler for the scheme.
namespace platform {

struct SchemeHandler
{
    QString Scheme;          // "kavo", no ":"
    QString DesktopFileName; // "kavo-url.desktop"
    QString Name;            // the entry's Name
    QString Icon;            // an absolute image file, or empty
};

// The entry's path; empty when the user has no data folder.
QString schemeHandlerFile(const SchemeHandler &handler);

// Writes the entry that starts executable with the URL, and names it the
// default where the user has none. False when the entry could not be
// written.
bool registerSchemeHandler(const SchemeHandler &handler, const QString &executable);

// Removes the entry and any default naming it; other defaults are kept.
// False when something stays.
bool unregisterSchemeHandler(const SchemeHandler &handler);

} // namespace platform
