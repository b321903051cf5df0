#pragma once

#include <QString>

// The application paths, filled once per process by InitAppPaths. Folders end
// with "/".
//
// AppPath is the folder the program writes its ini and data files to: the
// folder of the executable when it is writable (build tree, portable copy),
// else the suite's folder $XDG_DATA_HOME/kavo/, which kavo, Seekwell and the
// chart control's host share as they would share their program folder
// (EngineParams.ini is written by one and read by the other); Melvane, which
// is installed on its own, keeps $XDG_DATA_HOME/Melvane/, and in a writable
// executable folder, which it shares with kavo, "<that folder>/MelvaneData/"
// (made from a copy of $XDG_DATA_HOME/Melvane/ when Melvane kept its files
// there before). The environment variable KAVO_HOME overrides it.
// Read-only resources shipped with the programs lie in ShippedDataPath
// (KAVO_DATA_DIR overrides it), and a per-user copy in UserDataPath takes
// precedence over both: $XDG_DATA_HOME/kavo/ for the programs installed
// together, $XDG_DATA_HOME/Melvane/ for Melvane.
// The per-user program folder, when InitAppPaths makes it, gets the shipped
// "FirstRun.txt" and "Preset.melv": each user's first run greets once.

extern QString AppPath;
extern QString AppImagesPath;   // AppPath + "Images/"
extern QString AppName;         // file name of the executable without extension
extern QString SettingsIniName; // "Settings.ini"
extern QString AppIniName;      // AppName + ".ini", relative to AppPath
extern QString LanguageIniName; // "Languages/Language.ini", relative to AppPath
extern QString UserDataPath;    // empty when the user's data folder is unknown
extern QString ShippedDataPath; // empty when no data folder was found

// Fills the globals for the running executable; does nothing when AppName is
// already set.
void InitAppPaths();
// The same as if ExecutableFile (a full file name) were running.
void InitAppPathsFor(const QString &ExecutableFile);
// Sets UserDataPath; the folder is never made by the programs.
void InitUserDataPath();
// Empties the globals so that the next InitAppPaths reads the environment
// again.
void ClearAppPaths();

// UserDataPath + Name when that file exists, else the program's own file:
// AppPath + Name when it exists, else ShippedDataPath + Name when that
// exists, else AppPath + Name. "\" in Name is read as "/". The rule goes
// file by file: a file written under AppPath hides only the shipped file of
// its name.
QString GetResourceFile(const QString &Name);
// The same rule for a folder, whose files are then all taken from it: only
// for folders the programs never write to (pictures, skins).
QString GetResourceFolder(const QString &Name);
// The rule without the per-user copy: the program's writable folder, then the
// shipped data.
QString GetProgramFile(const QString &Name);
