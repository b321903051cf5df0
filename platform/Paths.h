#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

// Paths stored in data files and settings may carry Windows separators; names
// that come from outside (files, pages, requests) must never leave the folder
// they are meant for.
namespace platform {

// A stored or specified path in the form the file system takes: every "\"
// becomes "/".
QString fromStoredPath(QStringView path);
// The same, sharing the string when it holds no "\" (most stored paths).
QString fromStoredPath(const QString &path);

// Whether two paths name the same file as the file system compares names:
// letter case matters, "\" is read as "/", "." and ".." parts and doubled
// separators are folded. No file needs to exist.
bool samePath(QStringView a, QStringView b);
// The form in which samePath compares a path, for keys of tables of paths.
QString comparablePath(QStringView path);
// The same; a path that is in that form already is given back shared.
QString comparablePath(const QString &path);

// folder + "/" + name with exactly one separator between them; either may be
// empty.
QString joinPath(QStringView folder, QStringView name);

// folder with one "/" at its end; an empty folder stays empty.
QString withTrailingSlash(QStringView folder);

// True when name is one plain file or folder name: not empty, not "." or "..",
// no "/" or "\", no control characters.
bool isSafeFileName(QStringView name);

// name cut to at most maxBytes bytes as file names are encoded, on a
// character boundary and without blanks at the cut; suffix (an extension)
// is kept whole behind it.
QString fitFileName(const QString &name, qsizetype maxBytes, const QString &suffix = QString());
// The longest file name, in bytes, the file system of folder takes (255
// when it cannot be asked, as for a folder not made yet).
qsizetype fileNameLimit(const QString &folder);

// The path of a relative path from outside under folder ("\" read as "/"),
// or an empty string when it is absolute, has a drive, holds control
// characters, or climbs out of folder with "..".
QString resolveInside(QStringView folder, QStringView relativePath);

// The files below folder (in its subfolders too; links to folders are not
// followed) whose paths the file-name encoding cannot give as text, such as
// a Latin-1 name under UTF-8: no QString names them, so nothing that walks
// folders through Qt finds them. Each path as its bytes.
QList<QByteArray> undecodableFilePaths(QStringView folder);
// A path's bytes as a person can read them: what decodes as it is, every
// other byte as "\xNN".
QString describePathBytes(QByteArrayView bytes);

} // namespace platform
