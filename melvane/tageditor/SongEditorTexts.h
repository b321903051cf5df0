#pragma once

#include <QString>

namespace melvane {

// A text of the song editor in the active language; the key when unknown.
QString SongEditorText(const QString &key);

} // namespace melvane
