#pragma once

#include <QByteArrayView>
#include <QString>

// Every data file is replaced whole: the new content goes to a temporary file
// in the same folder, is flushed to disk and renamed over the old one, so a
// failed save leaves the old file as it was. QSaveFile does the work; code
// that streams its output uses it directly.
namespace platform {

// Who may read and write the file a save leaves.
enum class FileAccess {
    Kept,      // as the old file allowed; a new file gets the default mode
    OwnerOnly, // its owner alone (mode 0600), for files that hold a password
};

// Writes data to path atomically, creating missing folders. False when any
// step failed; the old file is then untouched and no new file is left. An
// owner-only file has its mode before any byte is written to it.
bool writeFileAtomically(const QString &path, QByteArrayView data, FileAccess access = FileAccess::Kept);

// Closes an existing file to all but its owner (mode 0600). Creates nothing;
// true when there is no file.
bool restrictToOwner(const QString &path);

// Copies source over target the same way: a copy that fails half-way
// (unreadable source, full disk) leaves target as it was. Missing folders of
// target are created. False when any step failed.
bool copyFileAtomically(const QString &source, const QString &target);

// True when both files can be read and hold the same bytes (also when a and
// b name one file); false when either cannot be read.
bool sameFileContent(const QString &a, const QString &b);

// Creates the folder of path (with its parents) when missing.
bool ensureParentFolder(const QString &path);

} // namespace platform
