// FLAC: stream info, comments and pictures read, saved, and read again.
#include "FuzzSupport.h"

#include "media/FLAC.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzz::writeInput(data, size, "audio.flac");
    media::TFLAC flac;
    if (flac.ReadFromFile(path) && flac.IsValid() && flac.SaveToFile(path))
        flac.ReadFromFile(path);
    return 0;
}
