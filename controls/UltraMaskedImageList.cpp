/*
 * Keeps pictures of one fixed size, each stored with its mask. Add does the pixel work once: it
 * slices the bitmap and leaves masked pixels transparent, so Draw needs only a plain image blit
 * and never consults the mask. Indexes are positions in one vector.
 */
#include "controls/UltraMaskedImageList.h"

#include <QPainter>

// Sizes below 1 become 1, which keeps the division by FWidth in Add defined.
TUltraMaskedImageList::TUltraMaskedImageList(int width, int height)
    : FWidth(qMax(1, width)), FHeight(qMax(1, height))
{
}

int TUltraMaskedImageList::Add(const QImage &bitmap, const QImage &mask)
{
    if (bitmap.isNull())
        return -1;
    const QImage source = bitmap.convertToFormat(QImage::Format_ARGB32);
    const QImage sourceMask = mask.isNull() ? QImage() : mask.convertToFormat(QImage::Format_Mono);
    const int first = Count();
    // At width 16, a 40-wide bitmap gives 2 pictures and drops columns 32 to 39; a 31-wide one
    // gives 1 picture, cut to 16.
    const int pictures = source.width() >= 2 * FWidth ? source.width() / FWidth : 1;
    for (int n = 0; n < pictures; ++n) {
        Entry entry;
        entry.Picture = QImage(FWidth, FHeight, QImage::Format_ARGB32);
        entry.Picture.fill(Qt::transparent);
        entry.Mask = QImage(FWidth, FHeight, QImage::Format_Mono);
        entry.Mask.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        // Pixels the source does not reach stay masked.
        entry.Mask.fill(1);
        for (int y = 0; y < FHeight && y < source.height(); ++y) {
            for (int x = 0; x < FWidth; ++x) {
                const int sx = n * FWidth + x;
                if (sx >= source.width())
                    break;
                // Pixels beyond a smaller mask count as drawn.
                const bool masked = !sourceMask.isNull() && sx < sourceMask.width() && y < sourceMask.height()
                                    && qGray(sourceMask.pixel(sx, y)) > 127;
                entry.Mask.setPixel(x, y, masked ? 1 : 0);
                if (!masked)
                    entry.Picture.setPixel(x, y, source.pixel(sx, y));
            }
        }
        FImages.push_back(std::move(entry));
    }
    return first;
}

// Later pictures move down one index.
void TUltraMaskedImageList::Delete(int index)
{
    if (index >= 0 && index < Count())
        FImages.erase(FImages.begin() + index);
}

QImage TUltraMaskedImageList::Image(int index) const
{
    return index >= 0 && index < Count() ? FImages[size_t(index)].Picture : QImage();
}

QImage TUltraMaskedImageList::Mask(int index) const
{
    return index >= 0 && index < Count() ? FImages[size_t(index)].Mask : QImage();
}

void TUltraMaskedImageList::Draw(QPainter &painter, int x, int y, int index) const
{
    if (index >= 0 && index < Count())
        painter.drawImage(x, y, FImages[size_t(index)].Picture);
}
