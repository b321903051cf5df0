#pragma once

// Keeps a hidden, unattended process silent: no exception dialog, no sound.
// Both run once at start, on the GUI thread, before other threads exist.

// Clears the exception presenter and, on x86-64, redirects the function that
// shows an exception (platform_show_exception_dialog) to a replacement that
// shows nothing; exceptions are still logged. True.
bool DisableExceptionDialogs();

// Mutes every sound of the process and, on x86-64, redirects the platform's
// beep and sound functions to replacements that do nothing and return -1.
// Once per process: later calls return false.
bool SilenceSystemSounds();
