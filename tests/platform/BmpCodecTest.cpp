/*
 * Checks the BMP encoder byte for byte and the decoder with good, cut and false headers. A picture
 * is encoded and read back, one written by Qt is decoded, and small files built by hand claim
 * sizes that their bytes may or may not back up. A refused file must leave the caller's image as
 * it was.
 */
#include "platform/BmpCodec.h"

#include <QBuffer>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace platform;

TEST(BmpCodec, KeepsAlphaByteForByte)
{
    QImage image(2, 2, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(1, 2, 3, 4));
    image.setPixel(1, 0, qRgba(255, 0, 0, 128));
    // Fully transparent, yet its green of 255 must come back too. A format with premultiplied
    // alpha would lose it.
    image.setPixel(0, 1, qRgba(0, 255, 0, 0));
    image.setPixel(1, 1, qRgba(0, 0, 255, 255));

    // The sizes expected below: 14 + 40 = 54 bytes of headers (0x36, where the pixels start), 2 x
    // 2 x 4 = 16 bytes of pixels (0x10), 70 in all (0x46).
    const QByteArray bmp = encodeBmp32(image);
    // File header, 40-byte info header, bottom row first, BGRA.
    const QByteArray expected = QByteArray::fromHex(
        "424d" "46000000" "00000000" "36000000"
        "28000000" "02000000" "02000000" "0100" "2000" "00000000" "10000000"
        "00000000" "00000000" "00000000" "00000000"
        "00ff0000" "ff0000ff"
        "03020104" "0000ff80");
    EXPECT_EQ(bmp.toHex(), expected.toHex());

    QImage back;
    ASSERT_TRUE(decodeBmp(bmp, &back));
    EXPECT_EQ(back, image);
}

TEST(BmpCodec, ReadsOtherBmpFilesAndRejectsBrokenOnes)
{
    // A 24-bit picture written by Qt reads back opaque.
    QImage rgb(3, 2, QImage::Format_RGB32);
    rgb.fill(qRgb(10, 20, 30));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(rgb.save(&buffer, "BMP"));
    QImage back;
    ASSERT_TRUE(decodeBmp(data, &back));
    EXPECT_EQ(back.size(), QSize(3, 2));
    EXPECT_EQ(back.pixel(2, 1), qRgba(10, 20, 30, 255));

    const QByteArray good = encodeBmp32(rgb);
    QImage untouched(1, 1, QImage::Format_ARGB32);
    untouched.fill(Qt::red);
    // Tries every proper beginning of the file, from no bytes to all but the last. The target is a
    // fresh copy each time, so a decoder that writes to it before it has checked everything is
    // caught.
    for (qsizetype cut = 0; cut < good.size(); ++cut) {
        QImage target = untouched;
        EXPECT_FALSE(decodeBmp(good.left(cut), &target)) << cut;
        EXPECT_EQ(target, untouched);
    }
    QByteArray huge = good;
    // At four bytes a pixel such a row takes 8589934588 bytes, which does not fit in 32 bits, so
    // the size has to be worked out in a wider type.
    qToLittleEndian<quint32>(0x7FFFFFFF, huge.data() + 18); // width
    EXPECT_FALSE(decodeBmp(huge, &back));
    EXPECT_FALSE(decodeBmp("not a bitmap at all", &back));
}

namespace {

// A BMP of the given depth with a two-colour palette (for 1 bit) and the
// pixel bytes given.
QByteArray bmpFile(qint32 width, qint32 height, quint16 bits, const QByteArray &pixels)
{
    // Two entries of four bytes, black and white. With them the pixels of a 1-bit file start at 54
    // + 8 = 62.
    const QByteArray palette = bits <= 8 ? QByteArray::fromHex("00000000ffffff00") : QByteArray();
    QByteArray file(14 + 40, '\0');
    file[0] = 'B';
    file[1] = 'M';
    qToLittleEndian<quint32>(quint32(file.size() + palette.size() + pixels.size()), file.data() + 2);
    qToLittleEndian<quint32>(quint32(file.size() + palette.size()), file.data() + 10);
    qToLittleEndian<quint32>(40, file.data() + 14);
    // Width and height are stored as given and never compared with the pixel bytes, which lets a
    // case claim more than it holds. A negative height means the top row comes first.
    qToLittleEndian<qint32>(width, file.data() + 18);
    qToLittleEndian<qint32>(height, file.data() + 22);
    qToLittleEndian<quint16>(1, file.data() + 26);
    qToLittleEndian<quint16>(bits, file.data() + 28);
    qToLittleEndian<quint32>(bits <= 8 ? 2 : 0, file.data() + 46);
    return file + palette + pixels;
}

} // namespace

// Depths other than 32 bits go to Qt only when the header's picture is of a
// sane size and its rows are there: a few bytes never become a huge picture.
TEST(BmpCodec, OtherDepthsClaimNoMoreThanTheyHold)
{
    // Rows are padded to a multiple of four bytes. At 1 bit, 8 pixels take one byte and so 4 with
    // padding: two rows need 8 bytes, and 4 bytes are a row short. At 24 bits, 2 pixels take 6
    // bytes, padded to 8, so 16 bytes hold both rows.
    const struct {
        const char *name;
        QByteArray file;
        bool readable;
    } cases[] = {
        {"1 bit, whole", bmpFile(8, 2, 1, QByteArray::fromHex("55000000aa000000")), true},
        {"1 bit, a row short", bmpFile(8, 2, 1, QByteArray::fromHex("55000000")), false},
        {"13828099 x 2 at 1 bit in 78 bytes", bmpFile(13828099, 2, 1, QByteArray(16, '\0')), false},
        {"24 bits, 5000 x 4000 with its rows", bmpFile(5000, 4000, 24, QByteArray(5000 * 3 * 4000, '\0')), false},
        {"24 bits, 20000 x 1", bmpFile(20000, 1, 24, QByteArray(60000, '\0')), false},
        {"24 bits, top-down", bmpFile(2, -2, 24, QByteArray(16, '\x40')), true},
    };
    for (const auto &c : cases) {
        QImage image;
        EXPECT_EQ(decodeBmp(c.file, &image), c.readable) << c.name;
        EXPECT_EQ(image.isNull(), !c.readable) << c.name;
    }
    // 54 bytes of headers, 8 of palette and 16 of pixels, as that case's name says. The index is
    // its place in the list, so it must follow if cases are moved.
    ASSERT_EQ(cases[2].file.size(), 78);
}
