#pragma once

#include <QString>
#include <QStringView>

// The per-user folder in which named instances (lock files) and local message
// endpoints (sockets) of the programs meet. It lies in $XDG_RUNTIME_DIR and is
// reachable by the user alone.
namespace platform {

// "$XDG_RUNTIME_DIR/kavo" (Qt's runtime fallback when the variable is unset),
// created with mode 0700. Empty when it cannot be created, is not owned by the
// user or can be reached by others.
QString localRuntimeFolder();

// The path of name + suffix in that folder. Names are captions, class names or
// mutex names of any text: characters outside [A-Za-z0-9._-] are written as
// "%XX" escapes of their UTF-8 bytes, and a long name is shortened with a hash,
// so that the path stays a valid socket address. Empty when the folder is.
QString localRuntimePath(QStringView name, QStringView suffix);

} // namespace platform
