#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>

// Windows BMP file images for 32-bit pictures whose alpha channel must
// survive a round trip through a data file (Qt's own BMP writer drops it).
namespace platform {

// A complete BMP file image: 40-byte info header, 32 bits per pixel,
// BGRA rows bottom-up. An empty array for a null image.
QByteArray encodeBmp32(const QImage &image);

// Reads a BMP file image into an ARGB32 picture, keeping the alpha of 32-bit
// images; other depths are read as opaque pictures. False for anything that
// is not a whole, sane BMP image (image is then left untouched).
bool decodeBmp(QByteArrayView data, QImage *image);

} // namespace platform
