// MPEG audio: the frame search, the Xing/VBRI headers and the tags around
// the frames.
#include "FuzzSupport.h"

#include "media/MPEGaudio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzz::writeInput(data, size, "audio.mp3");
    media::TMPEGaudio mp3;
    mp3.ReadFromFile(path);
    mp3.GetBitRate();
    mp3.GetSampleRate();
    mp3.GetDuration();
    return 0;
}
