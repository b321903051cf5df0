/*
 * Loads, saves and draws QImage pictures, and shortens text to a given width. Loading reads the
 * whole file into memory and tries decoders on the bytes until one yields a picture; saving
 * encodes in memory first and only then writes the file. Drawing works on a copy of the picture,
 * where colours are replaced or embossed and key pixels cleared, before the copy is placed once,
 * scaled or tiled. No state is kept between calls, and bad input ends a method early, with false,
 * -1 or an empty result where it returns one.
 */
#include "controls/UltraGraphicUtils.h"

#include "controls/UltraGradient.h"
#include "controls/UltraMaskedImageList.h"
#include "foundation/ImageFileKind.h"
#include "foundation/UltraSysUtils.h"
#include "platform/AtomicFile.h"
#include "platform/BmpCodec.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QtMath>

#include <algorithm>

namespace {

// Larger picture files are not read (as Qt's own allocation limit).
constexpr qint64 kMaxPictureFileBytes = 256LL * 1024 * 1024;

// Takes what follows the last dot, without the dot: "A.TAR.GZ" gives "gz", and a name without a
// dot gives an empty string.
QString lowerSuffix(const QString &fileName)
{
    return QFileInfo(fileName).suffix().toLower();
}

// Readers of our own for BMP (alpha kept) and Qt's for everything else.
QImage readAs(const QByteArray &bytes, const QByteArray &format)
{
    // The comparison needs a lower-case name, which formatByContent and lowerSuffix both deliver.
    if (format == "bmp") {
        QImage image;
        if (!platform::decodeBmp(bytes, &image))
            return QImage();
        // Writers that know no alpha leave the fourth byte zero.
        bool anyAlpha = false;
        // One pixel with a non-zero alpha is enough to accept the channel as real, so the search
        // stops at the first one.
        for (int y = 0; y < image.height() && !anyAlpha; ++y) {
            const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            anyAlpha = std::any_of(row, row + image.width(), [](QRgb px) { return qAlpha(px) != 0; });
        }
        // RGB32 has no alpha, so the picture counts as opaque; left as it came, every pixel would
        // be fully transparent.
        return anyAlpha ? image : image.convertToFormat(QImage::Format_RGB32);
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(format.isEmpty());
    return reader.read();
}

// Empty when no installed reader recognises the bytes, which sends LoadPictureFromFile on to the
// extension.
QByteArray formatByContent(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader::imageFormat(&buffer).toLower();
}

} // namespace

// Decodes into a local image and assigns picture only at the end, so the caller's picture survives
// a failed load. Each further try runs only while that image is still null.
bool TUltraGraphicUtils::LoadPictureFromFile(const QString &fileName, QImage &picture)
{
    QFile file(fileName);
    // The size is checked before readAll, so that an oversized file is never brought into memory.
    if (!QFileInfo(fileName).isFile() || !file.open(QIODevice::ReadOnly) || file.size() > kMaxPictureFileBytes)
        return false;
    const QByteArray bytes = file.readAll();
    file.close();

    QImage image;
    const QByteArray byContent = formatByContent(bytes);
    if (!byContent.isEmpty())
        image = readAs(bytes, byContent);
    const QString suffix = lowerSuffix(fileName);
    // The tries by extension also run when the content was recognised but its reader failed, not
    // only when it was unknown.
    if (image.isNull() && (suffix == u"jpg" || suffix == u"jpeg"))
        image = readAs(bytes, "jpeg");
    if (image.isNull() && suffix == u"bmp")
        image = readAs(bytes, "bmp");
    if (image.isNull() && !suffix.isEmpty() && QImageReader::supportedImageFormats().contains(suffix.toLatin1()))
        image = readAs(bytes, suffix.toLatin1());
    if (image.isNull())
        return false;
    picture = image;
    return true;
}

// The target file is touched only after encoding has succeeded, so a failing encoder leaves an
// existing file as it was.
bool TUltraGraphicUtils::SavePictureToFile(const QImage &picture, const QString &fileName, int quality)
{
    if (picture.isNull())
        return false;
    const QByteArray format = lowerSuffix(fileName).toLatin1();
    QByteArray bytes;
    // Only a BMP with alpha takes this encoder, which has no use for quality; a BMP without alpha
    // goes through QImageWriter like the other formats.
    if (format == "bmp" && picture.hasAlphaChannel()) {
        bytes = platform::encodeBmp32(picture);
    } else {
        if (format.isEmpty() || !QImageWriter::supportedImageFormats().contains(format))
            return false;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        writer.setQuality(quality);
        if (!writer.write(picture))
            return false;
    }
    return !bytes.isEmpty() && platform::writeFileAtomically(fileName, bytes);
}

QString TUltraGraphicUtils::GetImageFileExt(const QString &fileName)
{
    if (!QFileInfo(fileName).isFile())
        return QString();
    QFile file(fileName);
    QByteArray head;
    // Three bytes cover the longest signature looked for, "GIF". If opening fails, head stays
    // empty and the name has to decide.
    if (file.open(QIODevice::ReadOnly))
        head = file.read(3);
    return ImageFileExtOf(head, QFileInfo(fileName).fileName());
}

int TUltraGraphicUtils::AddImageFileToImageList(TUltraMaskedImageList &imageList, const QString &fileName)
{
    QImage picture;
    if (!TUltraSysUtils::IsFileReadable(fileName) || !LoadPictureFromFile(fileName, picture)
        || !IsBitmapValid(&picture))
        return -1;
    const QImage bitmap = picture.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = GetCornerPixel(bitmap, 2);
    QImage mask(bitmap.size(), QImage::Format_Mono);
    // In a Mono image setPixel takes an index into this table, so pixels equal to the key become 1
    // (white) and the picture itself 0 (black). The comparison with the key includes alpha.
    mask.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x)
            mask.setPixel(x, y, bitmap.pixel(x, y) == key ? 1 : 0);
    return imageList.Add(bitmap, mask);
}

int TUltraGraphicUtils::GetTextHeight(const QFont &font)
{
    return QFontMetrics(font).height();
}

bool TUltraGraphicUtils::IsBitmapValid(const QImage *bitmap)
{
    return bitmap && bitmap->width() > 0 && bitmap->height() > 0;
}

TColor32 TUltraGraphicUtils::GetCornerPixel(const QImage &bitmap, int corner)
{
    if (corner == 0 || !IsBitmapValid(&bitmap))
        return 0;
    const int right = bitmap.width() - 1, bottom = bitmap.height() - 1;
    switch (corner) {
    case 1: return bitmap.pixel(0, 0);
    case 2: return bitmap.pixel(0, bottom);
    case 3: return bitmap.pixel(right, 0);
    default: return bitmap.pixel(right, bottom);
    }
}

// Compares all 32 bits, alpha included: a from of 0xFFFFFFFF replaces opaque white but leaves
// 0x80FFFFFF alone. A bitmap in another format comes back as ARGB32 even when no pixel matched.
void TUltraGraphicUtils::ReplaceColor(QImage &bitmap, TColor32 from, TColor32 to)
{
    if (!IsBitmapValid(&bitmap))
        return;
    if (bitmap.format() != QImage::Format_ARGB32)
        bitmap = bitmap.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < bitmap.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(bitmap.scanLine(y));
        std::replace(row, row + bitmap.width(), QRgb(from), QRgb(to));
    }
}

namespace {

// The embossed look of a disabled picture: its ink (every pixel that is not
// white, not transparent and not the key) once in the highlight colour one
// pixel right and down, then in the shadow colour in place.
QImage disabledLook(const QImage &bitmap, TColor32 key)
{
    const QRgb face = WinColorToColor32(clBtnFace);
    const QRgb highlight = WinColorToColor32(clBtnHighlight);
    const QRgb shadow = WinColorToColor32(clBtnShadow);
    QImage work(bitmap.size(), QImage::Format_ARGB32);
    work.fill(face);
    auto ink = [&](int x, int y) {
        const QRgb px = bitmap.pixel(x, y);
        return qAlpha(px) != 0 && (px & 0xFFFFFF) != 0xFFFFFF && (px & 0xFFFFFF) != (key & 0xFFFFFF);
    };
    // Ink at (3, 4) lights (4, 5). The last row and column are not used as sources, because their
    // shifted pixel would lie outside work.
    for (int y = 0; y + 1 < work.height(); ++y)
        for (int x = 0; x + 1 < work.width(); ++x)
            if (ink(x, y))
                work.setPixel(x + 1, y + 1, highlight);
    // This pass must come second: the shadow covers the highlight where the two overlap, so the
    // highlight stays visible only along the lower right edges of the ink.
    for (int y = 0; y < work.height(); ++y)
        for (int x = 0; x < work.width(); ++x)
            if (ink(x, y))
                work.setPixel(x, y, shadow);
    return work;
}

} // namespace

void TUltraGraphicUtils::DrawBitmap(QPainter &painter, const QImage &bitmap, TColor32 /*color1*/,
                                    TColor32 transparentColor, bool transparent, int style, int layout,
                                    int yOffset, int xOffset, const TUltraRect &rect)
{
    if (!IsBitmapValid(&bitmap))
        return;
    int x = rect.Left + xOffset;
    int y = rect.Top + yOffset;
    int w = bitmap.width();
    int h = bitmap.height();

    QImage work;
    TColor32 key = transparentColor;
    if (style == 1) {
        work = disabledLook(bitmap, transparentColor);
        // disabledLook paints everything that is not ink in the button face first, so that colour,
        // and no longer the caller's, marks the background to clear.
        key = WinColorToColor32(clBtnFace);
    } else {
        work = bitmap.convertToFormat(QImage::Format_ARGB32);
        if (style == 2) {
            // ReplaceColor compares alpha too, so only fully opaque white and grey pixels change
            // here.
            ReplaceColor(work, 0xFFFFFFFF, WinColorToColor32(clBtnHighlight));
            ReplaceColor(work, 0xFF808080, WinColorToColor32(clBtnShadow));
        }
    }
    // Must run before the layout changes w and h, which are still the size of work here. The key
    // is compared without its alpha, and a match becomes 0, fully transparent.
    if (transparent) {
        for (int py = 0; py < h; ++py) {
            auto *row = reinterpret_cast<QRgb *>(work.scanLine(py));
            for (int px = 0; px < w; ++px)
                if ((row[px] & 0xFFFFFF) == (key & 0xFFFFFF))
                    row[px] = 0;
        }
    }

    const int rectW = rect.ExclusiveWidth();
    const int rectH = rect.ExclusiveHeight();
    if (layout == 1 || layout == 2) {
        if (layout == 1) {
            w = rectW;
            h = rectH;
        } else {
            // The smaller ratio makes both sides fit: 40 x 20 in a rect of 100 x 30 gives min(2.5,
            // 1.5) = 1.5, hence 60 x 30, placed at the offset corner and not centred.
            const double ratio = std::min(double(rectW) / w, double(rectH) / h);
            w = int(w * ratio);
            h = int(h * ratio);
        }
        // Catches an empty rect and also a side that truncation brings to 0: 100 x 2 in 10 x 10
        // has ratio 0.1, and a height of 0.2 becomes 0.
        if (w <= 0 || h <= 0)
            return;
    }

    // Keeps the render hint and the clip set below from staying on the caller's painter.
    painter.save();
    PreparePictureDrawing(painter);
    if (layout != 3) {
        painter.drawImage(QRect(x, y, w, h), work);
    } else {
        // Intersecting respects a clip the caller has already set. The loops end because a valid
        // bitmap has w and h of at least 1. With Left 0, Right 100, no offset and w 40, tiles
        // start at 0, 40 and 80, and the clip cuts the last one at 100.
        painter.setClipRect(rect.ToQRectExclusive(), Qt::IntersectClip);
        for (int tx = x; tx < rect.Right; tx += w)
            for (int ty = y; ty < rect.Bottom; ty += h)
                painter.drawImage(tx, ty, work);
    }
    painter.restore();
}

QImage TUltraGraphicUtils::MakePaintBuffer(QSize size, qreal ratio)
{
    // Whole device pixels that cover it at a fractional ratio too.
    QImage buffer(qCeil(size.width() * ratio), qCeil(size.height() * ratio), QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, a painter on the buffer works in the units of size: 101 x 33 at ratio
    // 1.5 is held in 152 x 50 device pixels.
    buffer.setDevicePixelRatio(ratio);
    // A new QImage has undefined pixels, so this fill is what makes the buffer transparent.
    buffer.fill(Qt::transparent);
    return buffer;
}

// The hint stays set on the painter; a caller that wants the old state back has to save and
// restore around the call, as DrawBitmap does.
void TUltraGraphicUtils::PreparePictureDrawing(QPainter &painter)
{
    if (painter.device() && painter.device()->devicePixelRatio() > 1)
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
}

void TUltraGraphicUtils::DrawGradient(QPainter &painter, const TUltraRect &rect, int penWidth,
                                      Qt::PenStyle penStyle, const TUltraCustomGradient &gradient)
{
    const TUltraRect copy = rect;
    gradient.Fill(painter, copy, penWidth, penStyle);
}

QString TUltraGraphicUtils::EllipsisText(const QFontMetrics &metrics, int maxWidth, int margin,
                                         const QString &text)
{
    if (text.isEmpty() || metrics.horizontalAdvance(text) + margin <= maxWidth)
        return text;
    const QString dots = QStringLiteral("...");
    const int dotsWidth = metrics.horizontalAdvance(dots);

    // Ends of the whole characters, shortest prefix first.
    std::vector<qsizetype> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary())
        ends.push_back(end);
    // With characters 8 wide, dots 6 wide, margin 4 and maxWidth 50, five characters fit exactly
    // (40 + 6 + 4) and six do not.
    auto fits = [&](qsizetype end) {
        return metrics.horizontalAdvance(text.left(end)) + dotsWidth + margin <= maxWidth;
    };
    // Prefix widths grow with their length: the last end that fits.
    const auto firstTooWide = std::partition_point(ends.begin(), ends.end(), fits);
    if (firstTooWide != ends.begin())
        return text.left(*(firstTooWide - 1)) + dots;
    // Reached when not even one character fits beside the dots. With dots 2 wide each, margin 4
    // and maxWidth 9, three need 10 and two need 8, so ".." is returned.
    for (qsizetype n = dots.size(); n > 0; --n)
        if (metrics.horizontalAdvance(dots.left(n)) + margin <= maxWidth)
            return dots.left(n);
    return QString();
}
