#pragma once

// Keeps a hidden, unattended process silent: no exception dialog, no sound.
// Both run once at start, on the GUI thread, before other threads exist.

// Clears the exception presenter and redirects the exception report
// (platform_show_exception_dialog) to a replacement that shows nothing.
// True.
bool DisableExceptionDialogs();

// Redirects the platform's beep and sound functions to replacements that do
// nothing and return -1, and mutes every other sound of the process. Once
// per process: later calls return false.
bool SilenceSystemSounds();
