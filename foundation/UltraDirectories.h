#pragma once

#include <QString>

// Indexes of the user's shell folders.
enum TUltraShellFolder : int {
    usfApplicationData = 0,
    usfCache,
    usfCookies,
    usfDesktop,
    usfFavorites,
    usfFonts,
    usfHistory,
    usfNetHood,
    usfPersonal,
    usfPrograms,
    usfRecent,
    usfSendTo,
    usfStartMenu,
    usfStartup,
    usfTemplates,
    usfMusic, // the XDG music folder, where music defaults point
};

// Special folders, each with a trailing "/" (an unknown one stays empty),
// from the XDG base and user folders: ApplicationData is $XDG_DATA_HOME,
// Cache $XDG_CACHE_HOME, Desktop, Personal (documents), Templates and Music
// the XDG user folders, Programs and StartMenu $XDG_DATA_HOME/applications,
// Startup $XDG_CONFIG_HOME/autostart. Windows-only folders (Cookies,
// Favorites, History, NetHood, Recent, SendTo, the Windows and system
// folders, Program Files) have no counterpart and are empty.
class TUltraDirectories
{
public:
    static QString CurrentDirectory();
    static QString WindowsDirectory() { return {}; }
    static QString SystemDirectory() { return {}; }
    static QString TempPath();
    static QString ProgramFiles() { return {}; }

    static QString ShellFolder(int Index);

    static QString ApplicationData() { return ShellFolder(usfApplicationData); }
    static QString Cache() { return ShellFolder(usfCache); }
    static QString Cookies() { return ShellFolder(usfCookies); }
    static QString Desktop() { return ShellFolder(usfDesktop); }
    static QString Favorites() { return ShellFolder(usfFavorites); }
    static QString Fonts() { return ShellFolder(usfFonts); }
    static QString History() { return ShellFolder(usfHistory); }
    static QString NetHood() { return ShellFolder(usfNetHood); }
    static QString Personal() { return ShellFolder(usfPersonal); }
    static QString Programs() { return ShellFolder(usfPrograms); }
    static QString Recent() { return ShellFolder(usfRecent); }
    static QString SendTo() { return ShellFolder(usfSendTo); }
    static QString StartMenu() { return ShellFolder(usfStartMenu); }
    static QString Startup() { return ShellFolder(usfStartup); }
    static QString Templates() { return ShellFolder(usfTemplates); }
    static QString Music() { return ShellFolder(usfMusic); }
};
