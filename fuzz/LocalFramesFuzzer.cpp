// The local messaging frames: the input arrives in pieces of the size its
// first byte gives, as from a socket; every whole frame taken off encodes
// back to the same bytes.
#include "FuzzSupport.h"

#include "platform/LocalMessaging.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const fuzz::Input input(data, size);
    const qsizetype piece = input.choice + 1;
    QByteArray buffer;
    for (qsizetype at = 0; at < input.rest.size(); at += piece) {
        buffer.append(input.rest.mid(at, piece));
        for (;;) {
            const QByteArray before = buffer;
            quint32 code = 0;
            QByteArray bytes;
            const platform::LocalFrameStatus status = platform::takeLocalFrame(buffer, &code, &bytes);
            if (status == platform::LocalFrameStatus::Malformed)
                return 0;
            if (status == platform::LocalFrameStatus::Incomplete)
                break;
            if (!before.startsWith(platform::encodeLocalFrame(code, bytes)))
                std::abort();
        }
    }
    return 0;
}
