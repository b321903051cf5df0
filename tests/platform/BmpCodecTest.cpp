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
    image.setPixel(0, 1, qRgba(0, 255, 0, 0));
    image.setPixel(1, 1, qRgba(0, 0, 255, 255));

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
    for (qsizetype cut = 0; cut < good.size(); ++cut) {
        QImage target = untouched;
        EXPECT_FALSE(decodeBmp(good.left(cut), &target)) << cut;
        EXPECT_EQ(target, untouched);
    }
    QByteArray huge = good;
    qToLittleEndian<quint32>(0x7FFFFFFF, huge.data() + 18); // width
    EXPECT_FALSE(decodeBmp(huge, &back));
    EXPECT_FALSE(decodeBmp("not a bitmap at all", &back));
}
