/*
 * Checks single pixels and whole regions of a picture against colours, within a tolerance. Each
 * check first brings the picture to unpremultiplied ARGB32, so that colours compare channel by
 * channel. A mismatch saves that picture as a PNG and names its path in the assertion's message,
 * next to the colours as text.
 */
#include "ImageAssertions.h"

#include <QDir>

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace testing_support {
namespace {

// Premultiplied pixels are divided out: a stored #80800000 becomes #80FF0000, the colour as a test
// writes it.
QImage straight(const QImage &image)
{
    return image.format() == QImage::Format_ARGB32 ? image : image.convertToFormat(QImage::Format_ARGB32);
}

// The largest gap of the four channels, not their sum: #FF102030 against #FF122330 gives 3, which
// a tolerance of 3 accepts and 2 does not.
int difference(QRgb a, QRgb b)
{
    return std::max({std::abs(qAlpha(a) - qAlpha(b)), std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

bool inside(const QImage &image, int x, int y)
{
    return x >= 0 && y >= 0 && x < image.width() && y < image.height();
}

::testing::AssertionResult failure(const QImage &image, const QString &message)
{
    return ::testing::AssertionFailure() << message.toStdString() << " (picture "
                                         << image.width() << "x" << image.height() << " written to "
                                         << DumpImage(image, QStringLiteral("failed")).toStdString() << ")";
}

} // namespace

QString ColorText(QRgb color)
{
    // Padding to eight digits keeps a zero alpha visible: transparent red reads #00FF0000, not
    // #FF0000.
    return QStringLiteral("#%1").arg(color, 8, 16, QLatin1Char('0')).toUpper();
}

QString DumpImage(const QImage &image, const QString &tag)
{
    // Keeps several pictures of one case apart; it starts at 0 again in each process.
    static std::atomic<int> counter{0};
    QString folder = qEnvironmentVariable("KAVO_TEST_DUMPS");
    if (folder.isEmpty())
        folder = QDir::current().filePath(QStringLiteral("test-dumps"));
    QDir().mkpath(folder);
    QString name = QStringLiteral("picture");
    if (const auto *info = ::testing::UnitTest::GetInstance()->current_test_info())
        name = QString::fromStdString(std::string(info->test_suite_name()) + "." + info->name());
    // Names of parameterised cases hold slashes, which would point into folders that were never
    // made: All/Suite.Case/0 becomes All_Suite.Case_0.
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString path = QDir(folder).filePath(
        QStringLiteral("%1-%2-%3.png").arg(name, tag).arg(counter.fetch_add(1)));
    image.save(path, "PNG");
    return path;
}

::testing::AssertionResult PixelIs(const QImage &image, int x, int y, QRgb expected, int tolerance)
{
    return PixelsAre(image, {{x, y, expected}}, tolerance);
}

::testing::AssertionResult PixelsAre(const QImage &image, std::initializer_list<ExpectedPixel> expected,
                                     int tolerance)
{
    const QImage picture = straight(image);
    QString wrong;
    for (const ExpectedPixel &p : expected) {
        // A point outside counts as wrong, and the loop goes on, so that one message lists every
        // bad point.
        if (!inside(picture, p.x, p.y)) {
            wrong += QStringLiteral("\n  (%1, %2) lies outside").arg(p.x).arg(p.y);
            continue;
        }
        const QRgb actual = picture.pixel(p.x, p.y);
        if (difference(actual, p.color) > tolerance)
            wrong += QStringLiteral("\n  (%1, %2) is %3, expected %4")
                         .arg(p.x)
                         .arg(p.y)
                         .arg(ColorText(actual), ColorText(p.color));
    }
    if (wrong.isEmpty())
        return ::testing::AssertionSuccess();
    return failure(picture, QStringLiteral("pixels differ:") + wrong);
}

::testing::AssertionResult RegionIs(const QImage &image, const QRect &region, QRgb expected, int tolerance)
{
    const QImage picture = straight(image);
    if (!picture.rect().contains(region))
        return failure(picture, QStringLiteral("region lies outside the picture"));
    // The count only grows on a pixel that differs, so first keeps the topmost such pixel, the
    // leftmost in its row.
    int count = 0;
    QString first;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            if (difference(picture.pixel(x, y), expected) > tolerance && count++ == 0)
                first = QStringLiteral("(%1, %2) is %3").arg(x).arg(y).arg(ColorText(picture.pixel(x, y)));
    if (count == 0)
        return ::testing::AssertionSuccess();
    return failure(picture, QStringLiteral("%1 pixels of the region differ from %2; the first: %3")
                                .arg(count)
                                .arg(ColorText(expected), first));
}

::testing::AssertionResult RegionHasInk(const QImage &image, const QRect &region, QRgb background, int tolerance)
{
    const QImage picture = straight(image);
    // Unlike RegionIs, a region that sticks out is clipped. One wholly outside leaves nothing to
    // scan and fails as having no ink.
    const QRect area = region.intersected(picture.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (difference(picture.pixel(x, y), background) > tolerance)
                return ::testing::AssertionSuccess();
    return failure(picture, QStringLiteral("nothing but %1 in the region").arg(ColorText(background)));
}

} // namespace testing_support
