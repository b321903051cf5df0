#pragma once

#include <QStringList>

// The desktop's file manager over D-Bus (org.freedesktop.FileManager1).
namespace platform {

// Asks the file manager to show these local files or folders selected in
// their folder. False when no file manager offers the interface on the
// session bus, or the bus did not say so within half a second (the caller
// then falls back to opening the folder).
bool showItemsInFileManager(const QStringList &localPaths);

} // namespace platform
