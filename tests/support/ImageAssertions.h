#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include <gtest/gtest.h>

#include <initializer_list>

// Checks of pictures drawn by the code under test, for EXPECT_TRUE and
// ASSERT_TRUE. Colours are 0xAARRGGBB, compared without premultiplied alpha;
// tolerance is the largest difference allowed in any channel. When a check
// fails, the picture is written as a PNG to the dump folder ($KAVO_TEST_DUMPS,
// else "test-dumps" under the working folder, which is the build folder under
// ctest), named after the running test, and the message names the file.
namespace testing_support {

// Opaque colours the picture tests paint with and look for.
inline constexpr QRgb White = 0xFFFFFFFF;
inline constexpr QRgb Red = 0xFFFF0000;
inline constexpr QRgb Green = 0xFF00FF00;
inline constexpr QRgb Blue = 0xFF0000FF;

struct ExpectedPixel {
    int x;
    int y;
    QRgb color;
};

::testing::AssertionResult PixelIs(const QImage &image, int x, int y, QRgb expected, int tolerance = 0);
// Every listed pixel; the message lists each one that differs.
::testing::AssertionResult PixelsAre(const QImage &image, std::initializer_list<ExpectedPixel> expected,
                                     int tolerance = 0);
// Every pixel of region (x, y, width, height) is expected.
::testing::AssertionResult RegionIs(const QImage &image, const QRect &region, QRgb expected, int tolerance = 0);
// Some pixel of region differs from background by more than tolerance: text
// or a line was drawn there.
::testing::AssertionResult RegionHasInk(const QImage &image, const QRect &region, QRgb background,
                                        int tolerance = 0);

// Writes image as a PNG named after the running test and tag; its path.
QString DumpImage(const QImage &image, const QString &tag);
// "#AARRGGBB".
QString ColorText(QRgb color);

} // namespace testing_support
