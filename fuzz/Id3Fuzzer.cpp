// ID3v1 and ID3v2 tags: read, saved into the file, and read again.
#include "FuzzSupport.h"

#include "media/ID3v1.h"
#include "media/ID3v2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzz::writeInput(data, size, "tags.mp3");
    media::TID3v1 v1;
    media::TID3v2 v2;
    const bool hasV1 = v1.ReadFromFile(path) && v1.Exists;
    const bool hasV2 = v2.ReadFromFile(path) && v2.Exists;
    if (hasV2 && v2.SaveToFile(path))
        v2.ReadFromFile(path);
    if (hasV1 && v1.SaveToFile(path))
        v1.ReadFromFile(path);
    return 0;
}
