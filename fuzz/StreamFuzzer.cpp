// The binary object stream: the input is a stream whose own integers choose
// what is read next, so the fuzzer reaches every kind of value in any order.
#include "FuzzSupport.h"

#include "foundation/UltraStream.h"

#include <QDate>
#include <QDateTime>
#include <QImage>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    TUltraStream stream;
    // The library's files keep texts with character references.
    if (size > 0 && (data[0] & 0x80))
        stream.SetTextForm(TUltraStream::tfReferences);
    if (!stream.OpenReadBuffer(bytes))
        return 0;
    QImage bitmap;
    while (!stream.Failed() && stream.BytesLeft() > 0) {
        switch (quint32(stream.ReadInteger()) % 8) {
        case 0: stream.ReadInteger(); break;
        case 1: stream.ReadBoolean(); break;
        case 2: stream.ReadInt64(); break;
        case 3: stream.ReadDouble(); break;
        case 4: stream.ReadString(); break;
        case 5: stream.ReadDate(); break;
        case 6: stream.ReadDateTime(); break;
        case 7: stream.ReadBitmap32(&bitmap); break;
        }
    }
    stream.Close();
    return 0;
}
