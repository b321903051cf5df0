#pragma once

#include <QString>
#include <QStringView>

namespace platform {

// The XDG user folder named by key ("DESKTOP", "DOCUMENTS", "MUSIC",
// "TEMPLATES", ...) as $XDG_CONFIG_HOME/user-dirs.dirs gives it, else the
// usual default below $HOME ("Desktop", "Documents", "Music", "Templates", or
// the key in its capitalised form). Empty when there is no home folder.
QString xdgUserDir(QStringView key);

} // namespace platform
