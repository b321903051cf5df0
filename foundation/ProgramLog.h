#pragma once

// The program's log: what a user need not act on goes there, not to the
// terminal.

// Makes the root logger write to AppPath + AppName + ".log" (two files of
// 4 MiB, rotated), at the level the root logger had; a warning is on disk
// at once, the rest within a second. A log that cannot be opened leaves the
// root logger as it was and says so there.
void OpenProgramLog();

// Qt's own messages, debug to warning, go to the root logger; critical and
// fatal ones also to the error output.
void LogQtMessages();
