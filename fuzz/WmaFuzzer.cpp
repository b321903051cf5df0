// WMA/ASF: the header objects read, saved, and read again.
#include "FuzzSupport.h"

#include "media/WMA.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzz::writeInput(data, size, "audio.wma");
    media::TWMA wma;
    wma.ReadHeader(path);
    if (wma.ReadFromFile(path) && wma.SaveToFile(path))
        wma.ReadFromFile(path);
    return 0;
}
