#pragma once

#include <QString>
#include <QStringList>

// The thin layer over the desktop: opening pages and files with the desktop's
// handler, deleting to the trash, showing folders and files in the file
// manager, and starting with the session. Nothing here shows a dialog, and
// nothing runs a command line: programs start with argument lists.

// Opens an http, https or file URL, or an existing local file or folder, with
// the desktop's handler. With Params, FileName must be an executable file,
// which is started detached with exactly those arguments. True when the
// desktop or the process start accepted it; other schemes are refused.
bool ShellExecuteFile(const QString &FileName, const QStringList &Params = {});

// Opens a web address (http, https or file; "www.host.cn" is read as http) in
// the user's browser. UseShell is kept for callers; there is one way here.
bool OpenWebPage(const QString &Url, bool UseShell = true);

// Flags of a file operation, the bits GetFileOpFlags gives.
enum TUltraFileOpFlag : unsigned {
    fofSilent = 0x0004,
    fofNoConfirmation = 0x0010,
    fofAllowUndo = 0x0040,
    fofFilesOnly = 0x0080,
    fofNoConfirmMkDir = 0x0200,
    fofNoErrorUI = 0x0400,
};

class TUltraShell
{
public:
    // Option bit 1: silent, no confirmation, no error interface, no folder
    // confirmation; bit 2: allow undo (to the trash); bit 4: files only.
    static unsigned GetFileOpFlags(int Options);

    // Deletes a file or folder tree. With allow undo the path goes to the
    // freedesktop trash; else it is removed (a symbolic link as a link, never
    // what it points to). With files only a folder is refused.
    static bool DeletePath(const QString &Path, int Options);

    static bool FolderExists(const QString &Path);

    // Opens an existing folder in the file manager.
    static bool ExploreFolder(const QString &Path);

    // Shows an existing file selected in its folder (the file manager's
    // ShowItems over D-Bus), else opens its folder.
    static bool SelectInExplorer(const QString &FileName);

    // Writes (Enable) or removes the XDG autostart entry ValueName.desktop
    // that starts ExePath with Params at log-in. True when the entry is then
    // present (Enable) or absent (not Enable); ValueName must be a plain name.
    static bool SetRunAtStartup(const QString &ValueName, const QString &ExePath,
                                const QStringList &Params, bool Enable);
    static bool IsRunAtStartup(const QString &ValueName);
    // The entry's file: $XDG_CONFIG_HOME/autostart/ValueName.desktop.
    static QString AutostartFile(const QString &ValueName);
};
