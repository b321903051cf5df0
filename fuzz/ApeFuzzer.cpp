// APE tags (read, saved, read again) and Monkey's Audio headers.
#include "FuzzSupport.h"

#include "media/APE.h"
#include "media/Monkey.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzz::writeInput(data, size, "audio.ape");
    media::TMonkey monkey;
    if (monkey.ReadFromFile(path)) {
        monkey.GetBits();
        monkey.GetSamples();
        monkey.GetDuration();
    }
    media::TAPE tag;
    // Saving happens only after a successful read that found a tag. It goes to the same path, so
    // the last read takes the file as just saved.
    if (tag.ReadFromFile(path) && tag.Exists && tag.SaveToFile(path))
        tag.ReadFromFile(path);
    return 0;
}
