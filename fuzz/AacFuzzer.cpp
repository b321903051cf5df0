// AAC: ADIF and ADTS headers behind the tags.
#include "FuzzSupport.h"

#include "media/AAC.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzz::writeInput(data, size, "audio.aac");
    media::TAAC aac;
    aac.ReadFromFile(path);
    aac.GetDuration();
    return 0;
}
