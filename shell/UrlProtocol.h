#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// The "kavo" URL protocol. A link "kavo://..." starts "kavo kavo://...",
// which a running instance receives as a forwarded argument; the desktop
// knows the scheme from the handler entry "kavo-url.desktop" in the user's
// applications folder.

// The payload of a "kavo://" URL (scheme cut off, one trailing "/" removed,
// "/?" made "?") or an artist-set path unchanged; empty when text is
// neither.
QString ParseProtocolParam(QStringView text);

// A path whose extension is ".melv" or ".mlv", any case.
bool IsArtistSetFileName(QStringView name);

// $XDG_DATA_HOME/applications/kavo-url.desktop.
QString UrlProtocolDesktopFile();

// Writes the handler entry that starts executable with the URL, and names it
// the scheme's default in $XDG_CONFIG_HOME/mimeapps.list unless the user
// already has a handler for the scheme. False when the entry could not be
// written.
bool RegisterUrlProtocol(const QString &executable);
