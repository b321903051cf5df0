#pragma once

#include "platform/Sounds.h"

#include <QString>

// The desktop's sound theme (the freedesktop sound naming) played through
// libcanberra, which finds the user's theme and its sound server. Playing is
// asynchronous and never stops a sound already playing. Without a sound
// server, or when the theme has no sound for an event, nothing is heard and
// the call answers false; nothing is reported.
namespace platform {

// Theme events the programs play.
namespace SoundEvents {
inline constexpr char Bell[] = "bell";
inline constexpr char Message[] = "message";
inline constexpr char Error[] = "dialog-error";
inline constexpr char Information[] = "dialog-information";
inline constexpr char Question[] = "dialog-question";
inline constexpr char Warning[] = "dialog-warning";
} // namespace SoundEvents

// The theme event of a beep type, as MessageBeep's alert types were
// numbered (0x10 error, 0x20 question, 0x30 warning, 0x40 information); the
// bell for a plain beep and any other type.
QString beepEventId(unsigned int type);

// A player for setSoundPlayer: a beep as the event of its type, a file by
// its name, an event by its id. True when the sound started.
bool playThemeSound(SoundKind kind, unsigned int code, const QString &name);

// Makes playThemeSound the player of the process.
void useThemeSounds();

} // namespace platform
