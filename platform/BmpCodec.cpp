/*
 * Turns pictures into 32-bit BMP bytes and back. encodeBmp32() fills one zeroed buffer with
 * headers and pixels. decodeBmp() unpacks 32-bit pixels itself through colour masks, which keeps
 * their alpha, and hands other depths, compressions and short headers to Qt's reader once
 * fitsFallback() has checked the header's claims. Both routes share the limits in withinBounds(),
 * and the caller's image is assigned only after the whole picture has been decoded.
 */
#include "platform/BmpCodec.h"

#include <QtEndian>

#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;
constexpr quint32 kBiRgb = 0;
constexpr quint32 kBiBitfields = 3;
constexpr quint32 kBiRle8 = 1;
constexpr quint32 kBiRle4 = 2;
// Far above the covers, backgrounds and skins this program shows, far below
// what a hostile header can claim.
constexpr qint64 kMaxSide = 16384;
// Bounds the decoded picture to 64 MiB at 4 bytes a pixel: 16384 by 1024 just fits, 16384 by 1025
// does not.
constexpr qint64 kMaxPixels = 4096LL * 4096;

void put16(char *p, quint16 v) { qToLittleEndian(v, p); }
void put32(char *p, quint32 v) { qToLittleEndian(v, p); }
quint16 get16(const char *p) { return qFromLittleEndian<quint16>(p); }
quint32 get32(const char *p) { return qFromLittleEndian<quint32>(p); }

// Counts the zero bits below the mask's lowest set bit: 0x00FF0000 gives 16. The test for a zero
// mask comes first because the loop would never end on one.
int shiftOf(quint32 mask)
{
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Cuts one colour out of a pixel and scales it to 0..255, rounding to nearest. With the 5-bit mask
// 0x7C00, a stored 16 becomes (16 * 255 + 15) / 31 = 132. An empty mask gives 0.
quint32 channel(quint32 pixel, quint32 mask)
{
    if (!mask)
        return 0;
    const int shift = shiftOf(mask);
    const quint32 max = mask >> shift;
    const quint32 v = (pixel & mask) >> shift;
    return max == 255 ? v : (v * 255 + max / 2) / max;
}

// The sides are tested before the product, so the multiplication only sees values up to 16384 and
// cannot overflow.
bool withinBounds(qint64 width, qint64 height)
{
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

// What Qt is handed: a header whose picture is within bounds and whose
// uncompressed pixel rows are all there, so that no claim of the header
// makes it build a large picture from a few bytes.
bool fitsFallback(QByteArrayView data, quint32 infoSize)
{
    const char *info = data.data() + kFileHeaderSize;
    qint64 width = 0, height = 0;
    quint16 bitCount = 0;
    quint32 compression = kBiRgb;
    if (infoSize == 12 && kFileHeaderSize + 12 <= data.size()) {
        width = get16(info + 4);
        height = get16(info + 6);
        bitCount = get16(info + 10);
    } else if (infoSize >= kInfoHeaderSize && kFileHeaderSize + kInfoHeaderSize <= data.size()) {
        width = static_cast<qint32>(get32(info + 4));
        // A negative height marks rows stored top-down. It is widened before abs() because the
        // positive of -2147483648 does not fit in 32 bits.
        height = std::abs(qint64(static_cast<qint32>(get32(info + 8))));
        bitCount = get16(info + 14);
        compression = get32(info + 16);
    } else {
        return false;
    }
    if (!withinBounds(width, height) || bitCount == 0 || bitCount > 32)
        return false;
    const qint64 offset = get32(data.data() + 10);
    if (offset >= data.size())
        return false;
    if (compression == kBiRle8 || compression == kBiRle4)
        return true; // runs cannot be measured before they are decoded
    // BMP rows are padded to whole 4-byte units: 3 pixels of 24 bits are 72 bits, which rounds up
    // to 12 bytes.
    const qint64 rowBytes = (width * bitCount + 31) / 32 * 4;
    return data.size() - offset >= rowBytes * height;
}

} // namespace

QByteArray encodeBmp32(const QImage &image)
{
    if (image.isNull())
        return QByteArray();
    const QImage src = image.convertToFormat(QImage::Format_ARGB32);
    const qint64 width = src.width();
    const qint64 height = src.height();
    const qint64 pixelBytes = width * height * 4;
    // Zero-filled, so the header fields that are not set below are written as 0.
    QByteArray out(kFileHeaderSize + kInfoHeaderSize + pixelBytes, '\0');
    char *p = out.data();
    p[0] = 'B';
    p[1] = 'M';
    put32(p + 2, static_cast<quint32>(out.size()));
    put32(p + 10, kFileHeaderSize + kInfoHeaderSize);
    char *info = p + kFileHeaderSize;
    put32(info + 0, kInfoHeaderSize);
    put32(info + 4, static_cast<quint32>(width));
    put32(info + 8, static_cast<quint32>(height));
    put16(info + 12, 1);
    put16(info + 14, 32);
    put32(info + 16, kBiRgb);
    put32(info + 20, static_cast<quint32>(pixelBytes));
    char *pixels = info + kInfoHeaderSize;
    for (qint64 y = 0; y < height; ++y) {
        // The positive height in the header means bottom-up rows, so the image's last row goes
        // first: with height 3, file row 0 takes image row 2. Rows of 4-byte pixels need no
        // padding.
        const uchar *row = src.constScanLine(static_cast<int>(height - 1 - y));
        char *dst = pixels + y * width * 4;
        for (qint64 x = 0; x < width; ++x) {
            const QRgb px = reinterpret_cast<const QRgb *>(row)[x];
            dst[x * 4 + 0] = static_cast<char>(qBlue(px));
            dst[x * 4 + 1] = static_cast<char>(qGreen(px));
            dst[x * 4 + 2] = static_cast<char>(qRed(px));
            dst[x * 4 + 3] = static_cast<char>(qAlpha(px));
        }
    }
    return out;
}

bool decodeBmp(QByteArrayView data, QImage *image)
{
    // 26 bytes are the file header and the smallest info header, enough for the reads of offset
    // and infoSize below.
    if (!image || data.size() < kFileHeaderSize + 12)
        return false;
    const char *p = data.data();
    if (p[0] != 'B' || p[1] != 'M')
        return false;
    const quint32 offset = get32(p + 10);
    const quint32 infoSize = get32(p + kFileHeaderSize);
    // The sum is taken in 64 bits so that a huge infoSize cannot wrap round and pass. Beyond this
    // block at least 54 bytes are present, which covers the info fields read next.
    if (infoSize < kInfoHeaderSize || kFileHeaderSize + qint64(infoSize) > data.size()) {
        // Core headers and other oddities: Qt reads them (without alpha).
        if (!fitsFallback(data, infoSize))
            return false;
        QImage other;
        if (!other.loadFromData(data, "BMP"))
            return false;
        *image = other.convertToFormat(QImage::Format_ARGB32);
        return true;
    }
    const char *info = p + kFileHeaderSize;
    const qint32 width = static_cast<qint32>(get32(info + 4));
    const qint32 rawHeight = static_cast<qint32>(get32(info + 8));
    const quint16 bitCount = get16(info + 14);
    const quint32 compression = get32(info + 16);
    if (bitCount != 32 || (compression != kBiRgb && compression != kBiBitfields)) {
        if (!fitsFallback(data, infoSize))
            return false;
        QImage other;
        if (!other.loadFromData(data, "BMP"))
            return false;
        *image = other.convertToFormat(QImage::Format_ARGB32);
        return true;
    }
    const bool topDown = rawHeight < 0;
    const qint64 height = std::abs(qint64(rawHeight));
    if (!withinBounds(width, height))
        return false;
    // Without bitfields a pixel is B, G, R, A in memory, the order encodeBmp32() writes, so the
    // fourth byte is taken as alpha.
    quint32 maskR = 0x00FF0000, maskG = 0x0000FF00, maskB = 0x000000FF, maskA = 0xFF000000;
    if (compression == kBiBitfields) {
        // Masks follow the 40-byte header, or lie inside a larger one.
        if (kFileHeaderSize + kInfoHeaderSize + 12 > data.size())
            return false;
        maskR = get32(info + 40);
        maskG = get32(info + 44);
        maskB = get32(info + 48);
        // Only a header of 56 bytes or more has room for an alpha mask; after a shorter one these
        // bytes may already be pixels.
        maskA = (infoSize >= 56 && kFileHeaderSize + 56 <= data.size()) ? get32(info + 52) : 0;
    }
    const qint64 pixelBytes = qint64(width) * height * 4;
    // The offset is tested first so that the subtraction cannot go negative. A 2 by 2 picture
    // needs 16 pixel bytes, so with offset 54 the data must hold at least 70.
    if (offset > quint32(data.size()) || data.size() - qint64(offset) < pixelBytes)
        return false;
    QImage result(width, static_cast<int>(height), QImage::Format_ARGB32);
    if (result.isNull())
        return false;
    const char *pixels = p + offset;
    for (qint64 y = 0; y < height; ++y) {
        const char *src = pixels + (topDown ? y : height - 1 - y) * qint64(width) * 4;
        auto *dst = reinterpret_cast<QRgb *>(result.scanLine(static_cast<int>(y)));
        for (qint32 x = 0; x < width; ++x) {
            const quint32 px = get32(src + qint64(x) * 4);
            // channel() would return 0 for a missing alpha mask and make the picture fully
            // transparent; 255 makes it opaque.
            const quint32 a = maskA ? channel(px, maskA) : 255;
            dst[x] = qRgba(int(channel(px, maskR)), int(channel(px, maskG)), int(channel(px, maskB)),
                           int(a));
        }
    }
    *image = result;
    return true;
}

} // namespace platform
