// Picture loading and saving, the masked image list and the drawing helpers.

#include "controls/UltraGraphicUtils.h"
#include "controls/UltraMaskedImageList.h"
#include "platform/BmpCodec.h"

#include "ImageAssertions.h"
#include "TestFiles.h"

#include <QBuffer>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

using testing_support::PixelIs;
using testing_support::PixelsAre;
using testing_support::readFile;
using testing_support::RegionIs;
using testing_support::writeFile;

namespace {

using testing_support::White;
using testing_support::Red;
using testing_support::Green;
using testing_support::Blue;
// The alpha byte is set, so the constant equals what QImage::pixel returns for an opaque magenta
// pixel and can be compared without masking.
constexpr QRgb Magenta = 0xFFFF00FF;

// 32 x 24: red, with a blue top-left quarter and a green bottom-right
// pixel. Large enough for lossy formats to keep the colours of the two areas.
QImage samplePicture()
{
    QImage image(32, 24, QImage::Format_ARGB32);
    image.fill(Red);
    // The painter is a temporary that ends with this statement, so the image is no longer being
    // painted on when setPixel writes to it.
    QPainter(&image).fillRect(0, 0, 16, 12, QColor(Blue));
    image.setPixel(31, 23, Green);
    return image;
}

// The sample's blue and red areas, seen through a reader.
bool showsSample(const QImage &loaded, int tolerance)
{
    // Compares channel by channel and ignores alpha. With a tolerance of 0 the three colour
    // channels must match exactly.
    auto close = [&](QRgb actual, QRgb expected) {
        return std::abs(qRed(actual) - qRed(expected)) <= tolerance
               && std::abs(qGreen(actual) - qGreen(expected)) <= tolerance
               && std::abs(qBlue(actual) - qBlue(expected)) <= tolerance;
    };
    // The size is tested first, because the short-circuit keeps pixel() from reading outside a
    // smaller image. Both sample points lie well inside their areas, where blur from the border
    // hardly reaches. The lone green pixel counts only at tolerance 0, since lossy compression
    // would smear it into the red around it.
    return loaded.size() == QSize(32, 24) && close(loaded.pixel(2, 2), Blue) && close(loaded.pixel(28, 4), Red)
           && (tolerance > 0 || close(loaded.pixel(31, 23), Green));
}

// Encodes into memory, so that a test can cut the bytes short or store them under a name that does
// not match them. The format has to be passed by name, as a buffer has no extension to derive it
// from.
QByteArray encoded(const QImage &image, const char *format)
{
    // Declared before the buffer that writes into it, so it outlives the buffer.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return bytes;
}

// A GIF written by ffmpeg (Qt reads GIF but does not write it).
bool makeGif(const QString &path)
{
    // Looked up first, so that a machine without the tool answers false at once. The callers turn
    // that answer into a recorded test failure.
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        return false;
    QProcess ffmpeg;
    // The lavfi source generates one red 8 x 6 frame, so no input file is needed. "-f gif" fixes
    // the format whatever the extension of the path, and "-y" overwrites without a prompt that
    // nobody would answer.
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                            "color=c=red:s=8x6", "-frames:v", "1", "-f", "gif", "-y", path});
    // waitForFinished also answers false when the process could not start or is still running
    // after 60 seconds. The exit code means something only once the process has finished, hence
    // the order.
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0;
}

// Each test gets its own fixture and with it an empty temporary directory that is removed
// afterwards, so tests may reuse file names without seeing each other's files.
class PictureFiles : public ::testing::Test
{
protected:
    // Only builds the name; nothing is created on disk, which lets tests ask for files that are
    // meant to be missing.
    QString path(const QString &name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

} // namespace

// The installed Qt plugins decide which formats are tried. A format Qt can also write makes a
// round trip through SavePictureToFile and LoadPictureFromFile, GIF comes from ffmpeg, and the
// rest are skipped.
TEST_F(PictureFiles, EveryFormatTheReadersOfferLoads)
{
    const QImage sample = samplePicture();
    int checked = 0;
    for (const QByteArray &format : QImageReader::supportedImageFormats()) {
        SCOPED_TRACE(format.toStdString());
        // The format's name serves as the extension, because saving picks the format from the
        // extension.
        const QString file = path(QStringLiteral("picture.") + QString::fromLatin1(format));
        // Qt lists "jpg" and "jpeg" as separate entries for the same format, so both need the
        // tolerance.
        const bool lossy = format == "jpg" || format == "jpeg";
        const bool bilevel = format == "pbm" || format == "xbm";
        if (QImageWriter::supportedImageFormats().contains(format)) {
            ASSERT_TRUE(TUltraGraphicUtils::SavePictureToFile(sample, file));
        } else if (format == "gif") {
            if (!makeGif(file)) {
                // Records a failure but goes on, so the remaining formats are still checked. An
                // ASSERT would leave the whole test here.
                ADD_FAILURE() << "ffmpeg could not write a GIF";
                continue;
            }
        } else {
            continue; // read-only, and no tool here writes it
        }
        QImage loaded;
        ASSERT_TRUE(TUltraGraphicUtils::LoadPictureFromFile(file, loaded));
        if (format == "gif") {
            EXPECT_EQ(loaded.size(), QSize(8, 6));
            // Red may drift a little in ffmpeg's colour conversion, so 239 and above pass.
            EXPECT_LE(std::abs(qRed(loaded.pixel(3, 3)) - 255), 16);
        } else if (bilevel) {
            // Black and white only: red and blue both turn dark.
            EXPECT_EQ(loaded.size(), QSize(32, 24));
            EXPECT_EQ(loaded.pixel(2, 2), loaded.pixel(28, 4));
        } else if (format == "pgm") {
            // Grey levels: the blue area darker than the red one.
            EXPECT_EQ(loaded.size(), QSize(32, 24));
            // With Qt's grey weights of 11, 16 and 5 out of 32, pure red gives 87 and pure blue
            // 39. The order is checked rather than the exact levels.
            EXPECT_LT(qGray(loaded.pixel(2, 2)), qGray(loaded.pixel(28, 4)));
            // Equal red and blue channels show that the pixel really is grey.
            EXPECT_EQ(qRed(loaded.pixel(2, 2)), qBlue(loaded.pixel(2, 2)));
        } else {
            EXPECT_TRUE(showsSample(loaded, lossy ? 64 : 0));
        }
        // Reached only by formats that were written and loaded. The minimum below keeps the test
        // from passing when nearly everything was skipped.
        ++checked;
    }
    EXPECT_GE(checked, 5); // at least bmp, jpeg, png, gif and the netpbm family
}

TEST_F(PictureFiles, ContentDecidesBeforeTheExtension)
{
    const QImage sample = samplePicture();
    // The name carries an extension that is wrong, unknown or absent for the bytes stored under
    // it. The tolerance follows the real format, so it is 64 for JPEG content even when the name
    // ends in .bmp.
    struct Case {
        const char *format;
        const char *name;
        int tolerance;
    };
    const Case cases[] = {
        {"jpeg", "photo.bmp", 64}, {"png", "cover.jpg", 0}, {"bmp", "skin.png", 0},
        {"png", "noextension", 0}, {"jpeg", "photo.txt", 64},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QLatin1String(c.name));
        // The bytes are written directly, because SavePictureToFile would choose a format to match
        // the name and the mismatch would be lost.
        ASSERT_TRUE(writeFile(file, encoded(sample, c.format)));
        QImage loaded;
        ASSERT_TRUE(TUltraGraphicUtils::LoadPictureFromFile(file, loaded));
        EXPECT_TRUE(showsSample(loaded, c.tolerance));
    }

    // A GIF named .jpg: the extension helper names it by its first bytes.
    const QString gif = path(QStringLiteral("album.jpg"));
    if (makeGif(gif)) {
        EXPECT_EQ(TUltraGraphicUtils::GetImageFileExt(gif), QStringLiteral(".gif"));
        QImage loaded;
        EXPECT_TRUE(TUltraGraphicUtils::LoadPictureFromFile(gif, loaded));
    } else {
        ADD_FAILURE() << "ffmpeg could not write a GIF";
    }
}

TEST_F(PictureFiles, BadFilesAnswerFalseAndLeaveThePicture)
{
    // Real encodings are cut below, so the damaged files still begin with a valid signature and
    // get past a check of the first bytes.
    const QByteArray png = encoded(samplePicture(), "png");
    const QByteArray jpeg = encoded(samplePicture(), "jpeg");
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    // The PNG signature and header chunk take 8 + 25 = 33 bytes, so 40 bytes end inside the next
    // chunk. The 60 bytes of the bitmap are far short of the 32 * 24 * 4 = 3072 its pixels need.
    // The GIF text contains zero bytes, so its length of 34 is given explicitly; without it the
    // array would end at the first zero.
    const Case cases[] = {
        {"empty.png", QByteArray()},
        {"cut.png", png.left(40)},
        {"cut.jpg", jpeg.left(20)},
        {"noise.jpg", QByteArray(300, '\x5a')},
        {"text.bmp", QByteArray("BM is how this text begins, and nothing more")},
        {"header.bmp", platform::encodeBmp32(samplePicture()).left(60)},
        {"garbage.gif", QByteArray("GIF89a\x08\x00\x06\x00 and then nothing useful", 34)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QLatin1String(c.name));
        ASSERT_TRUE(writeFile(file, c.bytes));
        // The starting size of 3 x 3 differs from the sample's 32 x 24, so a loader that touched
        // the picture before failing would show up in the size.
        QImage picture(3, 3, QImage::Format_ARGB32);
        picture.fill(Green);
        EXPECT_FALSE(TUltraGraphicUtils::LoadPictureFromFile(file, picture));
        EXPECT_EQ(picture.size(), QSize(3, 3));
    }
    // Files that cannot be opened at all.
    QImage picture;
    EXPECT_FALSE(TUltraGraphicUtils::LoadPictureFromFile(path(QStringLiteral("missing.png")), picture));
    // A directory exists but cannot be read as a file, which is a different failure from the
    // missing name above and the empty name below.
    EXPECT_FALSE(TUltraGraphicUtils::LoadPictureFromFile(dir.path(), picture));
    EXPECT_FALSE(TUltraGraphicUtils::LoadPictureFromFile(QString(), picture));
    EXPECT_TRUE(picture.isNull());
}

TEST_F(PictureFiles, BitmapsKeepTheirAlpha)
{
    // This format stores colours without multiplying them by alpha, so the colour of a fully
    // transparent pixel is kept and can be compared after loading.
    QImage translucent(4, 4, QImage::Format_ARGB32);
    translucent.fill(qRgba(10, 20, 30, 128));
    translucent.setPixel(0, 0, qRgba(200, 100, 50, 0));
    const QString file = path(QStringLiteral("alpha.bmp"));
    ASSERT_TRUE(TUltraGraphicUtils::SavePictureToFile(translucent, file));
    QImage loaded;
    ASSERT_TRUE(TUltraGraphicUtils::LoadPictureFromFile(file, loaded));
    // The pixel with alpha 0 must come back with its colour 200, 100, 50. A step through a
    // premultiplied format would turn it black.
    EXPECT_TRUE(PixelsAre(loaded, {{1, 1, qRgba(10, 20, 30, 128)}, {0, 0, qRgba(200, 100, 50, 0)}}));

    // A 32-bit bitmap whose writer left the alpha byte zero is opaque.
    QImage zeroAlpha(4, 4, QImage::Format_ARGB32);
    // Here every pixel has alpha 0, while in the picture above only one does and the others have
    // 128. That one must keep its alpha and this one must load as opaque, so a single pixel cannot
    // settle the question.
    zeroAlpha.fill(qRgba(10, 20, 30, 0));
    // Written with the 32-bit encoder itself, so the file holds the zero alpha bytes whatever form
    // SavePictureToFile would choose.
    ASSERT_TRUE(writeFile(path(QStringLiteral("zero.bmp")), platform::encodeBmp32(zeroAlpha)));
    ASSERT_TRUE(TUltraGraphicUtils::LoadPictureFromFile(path(QStringLiteral("zero.bmp")), loaded));
    // qRgb sets alpha to 255, so this compares against the opaque colour.
    EXPECT_TRUE(PixelIs(loaded, 2, 2, qRgb(10, 20, 30)));

    // Opaque pictures go through the common 24-bit form.
    ASSERT_TRUE(TUltraGraphicUtils::SavePictureToFile(samplePicture().convertToFormat(QImage::Format_RGB32),
                                                      path(QStringLiteral("plain.bmp"))));
    // Read with Qt's own reader instead of the loader under test, so the result shows what the
    // file contains. Format_RGB32 means that no alpha channel was found.
    EXPECT_EQ(QImageReader(path(QStringLiteral("plain.bmp"))).read().format(), QImage::Format_RGB32);
    ASSERT_TRUE(TUltraGraphicUtils::LoadPictureFromFile(path(QStringLiteral("plain.bmp")), loaded));
    EXPECT_TRUE(showsSample(loaded, 0));
}

TEST_F(PictureFiles, SavingNeedsAKnownExtensionAndKeepsTheOldFile)
{
    const QString file = path(QStringLiteral("picture.xyz"));
    // The picture is valid, so the unknown extension alone causes the refusal. No empty file may
    // be left behind either.
    EXPECT_FALSE(TUltraGraphicUtils::SavePictureToFile(samplePicture(), file));
    EXPECT_FALSE(QFile::exists(file));
    // The reverse case: the extension is known and the picture is null.
    EXPECT_FALSE(TUltraGraphicUtils::SavePictureToFile(QImage(), path(QStringLiteral("null.png"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("null.png"))));

    const QString cover = path(QStringLiteral("cover.png"));
    ASSERT_TRUE(writeFile(cover, "old"));
    {
        // The limit holds until the end of this block. A PNG needs 33 bytes for its signature and
        // header chunk alone, so 20 bytes cannot hold one. The save after the block has to run
        // without the limit.
        testing_support::FileSizeLimit limit(20); // the new file cannot be written whole
        EXPECT_FALSE(TUltraGraphicUtils::SavePictureToFile(samplePicture(), cover));
    }
    // Seeing "old" again means that a failed save neither truncated nor partly overwrote the
    // existing file.
    EXPECT_EQ(readFile(cover), QByteArray("old"));
    ASSERT_TRUE(TUltraGraphicUtils::SavePictureToFile(samplePicture(), cover));
    EXPECT_TRUE(readFile(cover).startsWith("\x89PNG"));
}

TEST_F(PictureFiles, ExtensionByTheFirstBytes)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        const char *ext;
    };
    // A GIF or BMP signature in either letter case beats the name. Otherwise the last suffix of
    // the name is returned with its case kept, so "f.tar.gz" gives ".gz" and "e.PNG" gives ".PNG".
    // An empty file also falls back to its name. The array built from "BM\x10\x00" stops at the
    // zero, so that file holds three bytes.
    const Case cases[] = {
        {"a.jpg", "GIF89a...", ".gif"}, {"b.png", "gif87a", ".gif"}, {"c.jpg", "BM\x10\x00", ".bmp"},
        {"d.gif", "bm", ".bmp"},        {"e.PNG", "\x89PNG", ".PNG"}, {"f.tar.gz", "xx", ".gz"},
        {"noext", "xx", ""},            {"g.jpg", "", ".jpg"},
    };
    for (const Case &c : cases) {
        const QString file = path(QLatin1String(c.name));
        ASSERT_TRUE(writeFile(file, c.bytes));
        EXPECT_EQ(TUltraGraphicUtils::GetImageFileExt(file), QLatin1String(c.ext)) << c.name;
    }
    // A missing file answers an empty string despite its .gif name, whereas the empty "g.jpg"
    // above is still named by its suffix.
    EXPECT_EQ(TUltraGraphicUtils::GetImageFileExt(path(QStringLiteral("missing.gif"))), QString());
}

TEST_F(PictureFiles, ImageListTakesPicturesWithTheirCornerMask)
{
    // 16 x 16: magenta (the bottom-left colour) around a red square.
    QImage icon(16, 16, QImage::Format_ARGB32);
    // The red square covers 4 to 11 in both directions, so (8, 8) is inside it and the corners
    // stay magenta.
    icon.fill(Magenta);
    QPainter(&icon).fillRect(4, 4, 8, 8, QColor(Red));
    // A bitmap is lossless, so the magenta comes back exactly and can be matched as the mask
    // colour.
    const QString file = path(QStringLiteral("icon.bmp"));
    ASSERT_TRUE(TUltraGraphicUtils::SavePictureToFile(icon, file));

    TUltraMaskedImageList list(16, 16);
    // Both failures answer -1 and must leave the list empty, so the first real picture gets index
    // 0.
    EXPECT_EQ(TUltraGraphicUtils::AddImageFileToImageList(list, path(QStringLiteral("missing.bmp"))), -1);
    ASSERT_TRUE(writeFile(path(QStringLiteral("bad.png")), "not a picture"));
    EXPECT_EQ(TUltraGraphicUtils::AddImageFileToImageList(list, path(QStringLiteral("bad.png"))), -1);
    EXPECT_EQ(list.Count(), 0);

    EXPECT_EQ(TUltraGraphicUtils::AddImageFileToImageList(list, file), 0);
    // Adding the same file again makes a second entry; duplicates are not merged.
    EXPECT_EQ(TUltraGraphicUtils::AddImageFileToImageList(list, file), 1);
    ASSERT_EQ(list.Count(), 2);
    // In the mask white stands for transparent and black for shown. It is converted so that its
    // pixels can be compared as plain 32-bit colours.
    const QImage mask = list.Mask(0).convertToFormat(QImage::Format_ARGB32);
    EXPECT_TRUE(PixelsAre(mask, {{0, 0, White}, {0, 15, White}, {8, 8, 0xFF000000}}));
    // Masked pixels of the stored picture are fully transparent, colour included, hence the plain
    // 0.
    EXPECT_TRUE(PixelsAre(list.Image(1), {{0, 0, 0}, {8, 8, Red}}));

    QImage target(20, 20, QImage::Format_ARGB32);
    target.fill(Green);
    QPainter painter(&target);
    list.Draw(painter, 2, 2, 0);
    painter.end();
    // Drawn at (2, 2), the picture covers 2 to 17. Target (10, 10) is therefore its red (8, 8),
    // and (17, 17) is its masked corner, where the green shows through.
    EXPECT_TRUE(PixelsAre(target, {{2, 2, Green}, {10, 10, Red}, {17, 17, Green}}));
    EXPECT_TRUE(list.Image(2).isNull());
}

TEST(UltraMaskedImageList, AStripBecomesSeveralPictures)
{
    // 48 pixels hold three cells of 16. Add answers the index of the first cell, and the count
    // grows by three.
    QImage strip(48, 16, QImage::Format_ARGB32);
    strip.fill(Red);
    QPainter(&strip).fillRect(16, 0, 16, 16, QColor(Green));
    QPainter(&strip).fillRect(32, 0, 16, 16, QColor(Blue));
    TUltraMaskedImageList list(16, 16);
    EXPECT_EQ(list.Add(strip, QImage()), 0);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_TRUE(PixelIs(list.Image(1), 0, 0, Green));
    EXPECT_TRUE(PixelIs(list.Image(2), 15, 15, Blue));
    // Smaller pictures are padded transparently.
    EXPECT_EQ(list.Add(QImage(8, 8, QImage::Format_ARGB32), QImage()), 3);
    // (12, 12) lies outside the 8 x 8 source, in the padding. The source was never filled, so its
    // own area has no defined colour to compare.
    EXPECT_TRUE(PixelIs(list.Image(3), 12, 12, 0));
    list.Delete(0);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Add(QImage(), QImage()), -1);
}

TEST(UltraGraphicUtils, CornerPixelsAndColourReplacement)
{
    // Width and height differ, so a mix-up of x and y would read the wrong pixel.
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(White);
    image.setPixel(0, 0, Red);
    image.setPixel(0, 1, Green);
    image.setPixel(2, 0, Blue);
    image.setPixel(2, 1, Magenta);
    // Corners 1 to 4 are top-left, bottom-left, top-right and bottom-right, and 0 answers colour
    // 0. Numbers outside that range, such as 7 and -1, give the bottom-right pixel.
    const struct {
        int corner;
        TColor32 color;
    } cases[] = {{0, 0}, {1, Red}, {2, Green}, {3, Blue}, {4, Magenta}, {7, Magenta}, {-1, Magenta}};
    for (const auto &c : cases)
        EXPECT_EQ(TUltraGraphicUtils::GetCornerPixel(image, c.corner), c.color) << c.corner;
    EXPECT_EQ(TUltraGraphicUtils::GetCornerPixel(QImage(), 1), 0u);
    EXPECT_FALSE(TUltraGraphicUtils::IsBitmapValid(nullptr));
    const QImage null;
    EXPECT_FALSE(TUltraGraphicUtils::IsBitmapValid(&null));
    EXPECT_TRUE(TUltraGraphicUtils::IsBitmapValid(&image));

    TUltraGraphicUtils::ReplaceColor(image, White, Blue);
    // Only (1, 0) and (1, 1) were still white, so those two turn blue in place and the corners
    // keep their colours.
    EXPECT_TRUE(PixelsAre(image, {{1, 0, Blue}, {1, 1, Blue}, {0, 0, Red}}));
}

namespace {

// A white picture with rect drawn on it by DrawBitmap.
QImage drawn(const QImage &bitmap, int style, int layout, const TUltraRect &rect, bool transparent = false,
             TColor32 key = Magenta, int xOffset = 0, int yOffset = 0, QSize size = QSize(120, 70))
{
    QImage target(size, QImage::Format_ARGB32);
    // White marks whatever DrawBitmap leaves untouched, so the tests can tell where the drawing
    // stops.
    target.fill(White);
    QPainter painter(&target);
    // DrawBitmap takes the vertical offset before the horizontal one, the reverse of this helper's
    // own parameters. Swapping the two would shift the tiles of the offset test.
    TUltraGraphicUtils::DrawBitmap(painter, bitmap, 0, key, transparent, style, layout, yOffset, xOffset, rect);
    painter.end();
    return target;
}

// Green with a red top-left pixel, so that each copy shows where it starts.
QImage marked(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Green);
    image.setPixel(0, 0, Red);
    return image;
}

} // namespace

TEST(UltraGraphicUtils, TilesFillTheRectangleAndStopAtItsEdges)
{
    // 100 x 50 with a 30 x 20 bitmap: 4 x 3 copies, the last column and row 10 wide.
    const QImage image = drawn(marked(30, 20), 0, 3, {0, 0, 100, 50});
    // Each copy has one red pixel, so counting red pixels counts copies. They start at x = 0, 30,
    // 60, 90 and y = 0, 20, 40.
    int copies = 0;
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 120; ++x)
            copies += image.pixel(x, y) == Red;
    EXPECT_EQ(copies, 12);
    // The rectangle's right and bottom edges are exclusive: (99, 49) is still painted, while
    // column 100 and row 50 stay white.
    EXPECT_TRUE(PixelsAre(image, {{90, 40, Red}, {99, 49, Green}, {100, 0, White}, {0, 50, White}, {119, 69, White}}));
    EXPECT_TRUE(RegionIs(image, QRect(100, 0, 20, 70), White));

    // With an offset the tiles start there.
    const QImage offset = drawn(marked(30, 20), 0, 3, {10, 10, 70, 40}, false, Magenta, 5, 3);
    // The first tile starts at 10 + 5 and 10 + 3, and the next one 30 and 20 further on, at (45,
    // 33). (12, 12) lies inside the rectangle but before the offset and stays white.
    EXPECT_TRUE(PixelsAre(offset, {{15, 13, Red}, {45, 33, Red}, {12, 12, White}, {69, 39, Green}, {70, 39, White}}));
}

TEST(UltraGraphicUtils, StretchedAndProportionalLayouts)
{
    QImage bitmap = marked(10, 10);
    // With red in one corner and blue in the opposite one, both ends of the drawn picture can be
    // located.
    bitmap.setPixel(9, 9, Blue);
    const QImage stretched = drawn(bitmap, 0, 1, {0, 0, 40, 20});
    // Stretched four times across and twice down, the red pixel covers x 0 to 3 and y 0 to 1. A
    // pure red (3, 1) also shows that nothing is blended at this pixel ratio.
    EXPECT_TRUE(PixelsAre(stretched, {{0, 0, Red}, {3, 1, Red}, {39, 19, Blue}, {20, 10, Green}, {40, 0, White}}));
    // Kept in proportion: 20 x 20.
    const QImage proportional = drawn(bitmap, 0, 2, {0, 0, 40, 20});
    // The smaller of the factors 4 and 2 is used. The result sits at the left of the rectangle,
    // not in its middle, so (25, 10) stays white.
    EXPECT_TRUE(PixelsAre(proportional, {{19, 19, Blue}, {25, 10, White}, {1, 1, Red}}));
    // Drawn once, as it is.
    const QImage once = drawn(bitmap, 0, 0, {5, 5, 100, 60});
    EXPECT_TRUE(PixelsAre(once, {{5, 5, Red}, {14, 14, Blue}, {15, 15, White}}));
}

TEST(UltraGraphicUtils, PicturesOnADenseBufferAreSmoothedNotPixelDoubled)
{
    // One-pixel squares of red and blue, drawn as they are and stretched
    // into a buffer of two device pixels per pixel.
    QImage checks(20, 20, QImage::Format_ARGB32);
    // Neighbouring pixels always differ, so smoothing has to produce blends, while plain doubling
    // would leave nothing but pure red and blue.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            checks.setPixel(x, y, (x + y) % 2 ? Red : Blue);
    for (const int layout : {0, 1, 3}) {
        // 240 x 140 device pixels at a ratio of 2 make a surface of 120 x 70. The painter and the
        // rectangle below use those logical units.
        QImage target(240, 140, QImage::Format_ARGB32);
        target.setDevicePixelRatio(2);
        target.fill(White);
        QPainter painter(&target);
        TUltraGraphicUtils::DrawBitmap(painter, checks, 0, Magenta, false, 0, layout, 0, 0, {10, 10, 50, 50});
        painter.end();
        int mixed = 0;
        // pixel() counts device pixels. Drawn unstretched, the picture covers device pixels 20 to
        // 59, and the loop stays two pixels inside that. It visits 36 * 36 = 1296 pixels, of which
        // more than 600 must be blends.
        for (int y = 22; y < 58; ++y) // inside the picture for every layout
            for (int x = 22; x < 58; ++x)
                mixed += target.pixel(x, y) != Red && target.pixel(x, y) != Blue;
        EXPECT_GT(mixed, 600) << "layout " << layout;
        EXPECT_TRUE(PixelIs(target, 10, 10, White)) << "nothing left of and above (10, 10)";
    }
}

TEST(UltraGraphicUtils, TransparentColourAndStyles)
{
    QImage bitmap(6, 6, QImage::Format_ARGB32);
    bitmap.fill(Magenta);
    bitmap.setPixel(2, 2, 0xFF000000);
    bitmap.setPixel(3, 3, White);
    bitmap.setPixel(4, 4, 0xFF808080);

    const QImage opaque = drawn(bitmap, 0, 0, {0, 0, 20, 20});
    // Without transparency the key colour is drawn like any other.
    EXPECT_TRUE(PixelsAre(opaque, {{0, 0, Magenta}, {2, 2, 0xFF000000}}));
    const QImage keyed = drawn(bitmap, 0, 0, {0, 0, 20, 20}, true);
    EXPECT_TRUE(PixelsAre(keyed, {{0, 0, White}, {5, 5, White}, {2, 2, 0xFF000000}, {3, 3, White}}));

    // Style 2: white and grey take the highlight and shadow colours.
    const QImage recoloured = drawn(bitmap, 2, 0, {0, 0, 20, 20}, true);
    // The key is dropped as before, and black is left alone by this style.
    EXPECT_TRUE(PixelsAre(recoloured, {{3, 3, WinColorToColor32(clBtnHighlight)},
                                       {4, 4, WinColorToColor32(clBtnShadow)},
                                       {2, 2, 0xFF000000},
                                       {0, 0, White}}));

    // Style 1: the dark pixel embossed on the button face; transparent
    // drawing drops the face.
    const QImage disabled = drawn(bitmap, 1, 0, {0, 0, 20, 20});
    // Magenta does not survive this style even when drawn opaquely: (0, 0) comes out as the button
    // face. Grey takes the shadow colour just as black does.
    EXPECT_TRUE(PixelsAre(disabled, {{2, 2, WinColorToColor32(clBtnShadow)},
                                     {3, 3, WinColorToColor32(clBtnHighlight)},
                                     {0, 0, WinColorToColor32(clBtnFace)},
                                     {4, 4, WinColorToColor32(clBtnShadow)}}));
    const QImage disabledKeyed = drawn(bitmap, 1, 0, {0, 0, 20, 20}, true);
    EXPECT_TRUE(PixelsAre(disabledKeyed, {{0, 0, White}, {2, 2, WinColorToColor32(clBtnShadow)}}));

    // An empty bitmap draws nothing.
    EXPECT_TRUE(RegionIs(drawn(QImage(), 0, 3, {0, 0, 20, 20}), QRect(0, 0, 20, 20), White));
}

namespace {

// Monospaced, so that widths are counted in characters (at 20 pixels its
// advance is a whole number of pixels).
QFontMetrics mono()
{
    QFont font(QStringLiteral("Liberation Mono"));
    // A size in pixels keeps the metrics independent of the screen's resolution.
    font.setPixelSize(20);
    return QFontMetrics(font);
}

} // namespace

TEST(UltraGraphicUtils, EllipsisKeepsWhatFits)
{
    const QFontMetrics m = mono();
    const int c = m.horizontalAdvance(QLatin1Char('x'));
    // The cases below measure room in whole characters, which holds only if eight characters are
    // exactly eight advances wide. The test stops here if the font in use does not behave that
    // way.
    ASSERT_EQ(m.horizontalAdvance(QStringLiteral("abcdefgh")), 8 * c);
    struct Case {
        const char *text;
        int maxChars;
        int marginChars;
        const char *result;
    };
    const Case cases[] = {
        {"abc", 3, 0, "abc"},           // fits exactly
        {"abc", 5, 2, "abc"},           // fits with its margin
        {"abcdefgh", 6, 0, "abc..."},   // three characters and "..."
        {"abcdefgh", 7, 1, "abc..."},   // the margin counts once
        {"abcdefgh", 7, 0, "abcd..."},
        {"abcdefgh", 4, 0, "a..."},
        {"abcdefgh", 3, 0, "..."},      // not even one character
        {"abcdefgh", 2, 0, ".."},       // "..." cut to the room
        {"abcdefgh", 0, 0, ""},
        {"", 0, 0, ""},
    };
    // Character counts become pixels here. For "abcdefgh" in 7 with a margin of 1, taking off the
    // margin and three dots leaves room for 3 characters.
    for (const Case &t : cases)
        EXPECT_EQ(TUltraGraphicUtils::EllipsisText(m, t.maxChars * c, t.marginChars * c, QLatin1String(t.text)),
                  QLatin1String(t.result))
            << t.text << " in " << t.maxChars;
}

TEST(UltraGraphicUtils, EllipsisNeverSplitsACharacter)
{
    const QFontMetrics m = mono();
    // Emoji (surrogate pairs), a combining accent, Chinese.
    const QString text = QString::fromUtf16(u"a\U0001F3B5\U0001F3B6e\u0301\u4E2D\u6587z\U0001F3B5");
    // Works on what a reader sees as one character: an emoji is two UTF-16 units, and so is the e
    // with its accent.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const int full = m.horizontalAdvance(text);
    // Trying each pixel width from nothing to slightly more than the full text brings the cut to
    // all the places it can fall.
    for (int room = 0; room <= full + 2; ++room) {
        SCOPED_TRACE(room);
        const QString result = TUltraGraphicUtils::EllipsisText(m, room, 0, text);
        // Returning the text unchanged is right only when it fits.
        if (result == text) {
            EXPECT_LE(full, room);
            continue;
        }
        EXPECT_LE(m.horizontalAdvance(result), room);
        // When the room is too narrow for three dots, the result may only be a shorter run of
        // dots, possibly empty.
        if (!result.endsWith(QStringLiteral("..."))) {
            EXPECT_TRUE(QStringLiteral("...").startsWith(result));
            continue;
        }
        const QString kept = result.chopped(3);
        // The length of the kept part is used as a position in the original text, which makes
        // sense only if it is a prefix of that text.
        ASSERT_TRUE(text.startsWith(kept));
        finder.setPosition(kept.size());
        EXPECT_TRUE(finder.isAtBoundary()) << kept.size();
    }
}
