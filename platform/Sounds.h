#pragma once

#include <QString>

#include <functional>

// The programs' beeps and sounds (the stand-in for MessageBeep and PlaySound).
// Every sound goes through the two exported functions below, so that a
// process can switch all of them off: by the mute, or by hooking the
// functions by name (they are looked up with dlsym and must keep their
// names and C linkage).
namespace platform {

// Beep: code is the beep type. File: the name is a sound file. Event: the
// name is an event of the desktop's sound theme ("dialog-warning").
enum class SoundKind { Beep, File, Event };

// Plays one sound; true when it started. The program sets it at start
// (ThemeSounds.h has the desktop's); without a player nothing is heard.
using SoundPlayer = std::function<bool(SoundKind kind, unsigned int code, const QString &fileName)>;

void setSoundPlayer(SoundPlayer player);

// A process-wide switch: while muted, no sound reaches the player.
void setSoundsMuted(bool muted);
bool soundsMuted();

// Plays an event of the sound theme unless muted; true when it started.
// An empty name plays nothing.
bool playEventSound(const QString &eventId);

} // namespace platform

extern "C" {

// A beep of the given type (0 plain, else an alert type). 1 when it started,
// 0 when muted or not played.
__attribute__((visibility("default"), noinline)) int platform_message_beep(unsigned int type);

// Plays a sound file (UTF-8 path). 1 when it started, 0 when muted, the name
// is empty or it was not played.
__attribute__((visibility("default"), noinline)) int platform_play_sound(const char *fileName,
                                                                         unsigned int flags);
}
