// The artist-set reader over both file forms (a full set, a single album),
// and the set it read written and read again.
#include "FuzzSupport.h"

#include "artistsets/MelvaneItems.h"
#include "foundation/UltraStream.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TMdrMelvaneModule set;
    if (!set.LoadFromFile(fuzz::writeInput(data, size, QStringLiteral("set.melv"))))
        return 0;
    QByteArray written;
    TUltraStream out;
    out.OpenWriteBuffer(&written);
    set.SaveToStream(out);
    out.Close();
    // What the writer gives, the reader takes whole.
    TMdrMelvaneModule again;
    TUltraStream in;
    in.OpenReadBuffer(written);
    again.LoadFromStream(in);
    if (in.Failed() || in.BytesLeft() != 0)
        std::abort();
    return 0;
}
