#pragma once

#include <QString>
#include <QStringView>

namespace media {

// Player kinds: which playback kernel plays a file or URL.
enum TMdrPlayerKind : int {
    pkBass = 0,         // the BASS-style kernel
    pkWindowsMedia = 1, // the Windows Media kernel
    pkReal = 2,         // no kernel in this program
    pkFlash = 3,        // no kernel in this program
    pkOgg = 4,          // no kernel in this program
    pkKeepCurrent = 5,  // whatever kernel is current
};

// Player kind of a file name or URL, as the play core chooses its kernel.
class TMdrMediaDetector
{
public:
    static int PlayerKind(const QString &name);
};

} // namespace media
