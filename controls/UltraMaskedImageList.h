#pragma once

#include <QImage>

#include <vector>

class QPainter;

// A list of pictures of one size for menus, toolbars and views, each with a
// mask in which white marks the pixels that are not drawn.
class TUltraMaskedImageList
{
public:
    explicit TUltraMaskedImageList(int width = 16, int height = 16);

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    int Count() const { return static_cast<int>(FImages.size()); }

    // Adds bitmap with mask (1 bit per pixel, white where the bitmap is not
    // drawn; a null mask draws every pixel). A bitmap at least twice as wide
    // as the list is a strip: each Width()-wide slice becomes one picture.
    // Pictures are cut or padded (transparently) to the list's size. Returns
    // the index of the first picture added, -1 for a null bitmap.
    int Add(const QImage &bitmap, const QImage &mask);
    void Delete(int index);
    void Clear() { FImages.clear(); }

    // The picture with its masked pixels transparent (ARGB32); a null image
    // for an index out of range.
    QImage Image(int index) const;
    QImage Mask(int index) const;
    // Draws the picture with its top-left corner at (x, y).
    void Draw(QPainter &painter, int x, int y, int index) const;

private:
    struct Entry {
        QImage Picture; // masked pixels already transparent
        QImage Mask;
    };
    int FWidth;
    int FHeight;
    std::vector<Entry> FImages;
};
