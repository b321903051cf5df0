#pragma once

#include "controls/UltraColor.h"
#include "controls/UltraRect.h"

#include <QSize>
#include <QString>
#include <Qt>

class QFont;
class QFontMetrics;
class QImage;
class QPainter;
class TUltraCustomGradient;
class TUltraMaskedImageList;

// Picture and drawing helpers of the kit. Class methods only. Pictures are
// QImages; rectangles handed to drawing are exclusive (see TUltraRect).
class TUltraGraphicUtils
{
public:
    TUltraGraphicUtils() = delete;

    // Loads any picture the installed image readers know. The content
    // decides first; when no reader knows it, the extension does (".jpg",
    // ".jpeg", ".bmp", then the reader of the extension). 32-bit BMP files
    // keep their alpha (all-zero alpha reads as opaque). False, picture
    // untouched, for a file that cannot be opened or read.
    static bool LoadPictureFromFile(const QString &fileName, QImage &picture);
    // Saves in the format the extension names (".bmp" keeps alpha), at
    // quality (0..100, -1 for the writer's default) where the format has
    // one; the old file stays whole when saving fails. False for a null
    // picture or an extension no writer knows.
    static bool SavePictureToFile(const QImage &picture, const QString &fileName, int quality = -1);
    // ".gif" when the file starts with "GIF", ".bmp" when with "BM" (any
    // case), else the name's extension with its dot; empty when the file
    // does not exist.
    static QString GetImageFileExt(const QString &fileName);
    // Loads a readable picture file and adds it with a mask of its
    // bottom-left pixel's colour. The new index, -1 when nothing was added.
    static int AddImageFileToImageList(TUltraMaskedImageList &imageList, const QString &fileName);

    // The rectangle helpers, as TUltraRect has them.
    static void ClearRect(TUltraRect &rect) { rect.Clear(); }
    static void IntersectRects(const TUltraRect &a, const TUltraRect &b, TUltraRect &result)
    {
        result = TUltraRect::Intersect(a, b);
    }
    static bool IsValidRect(const TUltraRect &rect) { return rect.IsValid(); }
    static bool IsZeroRect(const TUltraRect &rect) { return rect.IsZero(); }
    static void NormalizeRect(TUltraRect &rect) { rect = rect.Normalized(); }

    // Height of a line of the font (ascent plus descent).
    static int GetTextHeight(const QFont &font);

    static bool IsBitmapValid(const QImage *bitmap);
    // Corner 1 top-left, 2 bottom-left, 3 top-right, 4 (or any other
    // non-zero value) bottom-right; 0 for corner 0 or an invalid bitmap.
    static TColor32 GetCornerPixel(const QImage &bitmap, int corner);
    static void ReplaceColor(QImage &bitmap, TColor32 from, TColor32 to);

    // A transparent picture to paint size (in pixels) into at ratio device
    // pixels per pixel: painted in its own coordinates, it is as sharp as
    // the device it will be drawn on.
    static QImage MakePaintBuffer(QSize size, qreal ratio);
    // Sets painter up to draw pictures: on a device of more than one device
    // pixel per pixel (a buffer of a high-density screen) they are resampled
    // smoothly, not pixel-doubled. Nothing changes at one device pixel per
    // pixel.
    static void PreparePictureDrawing(QPainter &painter);

    // Draws bitmap at (rect.Left + xOffset, rect.Top + yOffset).
    //   style   0 as it is; 1 disabled (embossed in the highlight and shadow
    //           colours on the button face); 2 white and grey replaced by
    //           the highlight and shadow colours
    //   layout  0 once; 1 stretched to rect; 2 stretched into rect keeping
    //           its proportions; 3 tiled over rect (clipped at its edges)
    // With transparent, pixels of transparentColor (the button face for
    // style 1) leave the target as it was. color1 has no effect.
    static void DrawBitmap(QPainter &painter, const QImage &bitmap, TColor32 color1, TColor32 transparentColor,
                           bool transparent, int style, int layout, int yOffset, int xOffset,
                           const TUltraRect &rect);
    // The gradient's fill of rect.
    static void DrawGradient(QPainter &painter, const TUltraRect &rect, int penWidth, Qt::PenStyle penStyle,
                             const TUltraCustomGradient &gradient);

    // text when it fits in maxWidth with margin to spare; otherwise as many
    // of its first characters as fit with "..." after them (a character is
    // never split: surrogate pairs and combining marks stay whole), or, when
    // not even one fits, "..." cut to the room.
    static QString EllipsisText(const QFontMetrics &metrics, int maxWidth, int margin, const QString &text);
};
