#pragma once

#include <QByteArrayView>
#include <QString>

// Every data file is replaced whole: the new content goes to a temporary file
// in the same folder, is flushed to disk and renamed over the old one, so a
// failed save leaves the old file as it was. QSaveFile does the work; code
// that streams its output uses it directly.
namespace platform {

// Writes data to path atomically, creating missing folders. False when any
// step failed; the old file is then untouched.
bool writeFileAtomically(const QString &path, QByteArrayView data);

// Copies source over target the same way: a copy that fails half-way
// (unreadable source, full disk) leaves target as it was. Missing folders of
// target are created. False when any step failed.
bool copyFileAtomically(const QString &source, const QString &target);

// Creates the folder of path (with its parents) when missing.
bool ensureParentFolder(const QString &path);

} // namespace platform
