// CUE sheets: the file as a sheet, and its text as index times.
#include "FuzzSupport.h"

#include "media/CueFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    TMdrCueFormat sheet;
    sheet.SetFileName(fuzz::writeInput(bytes, "fuzz.cue"));
    for (int i = 0; i < sheet.Tracks()->Count(); ++i)
        sheet.Tracks()->GetItem(i);
    TMdrCueFormat::IndexTimeToMs(QString::fromLatin1(bytes));
    return 0;
}
