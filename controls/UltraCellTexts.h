#pragma once

#include <QFont>
#include <QRect>
#include <QString>

#include <memory>

class QPainter;
class QTextLayout;

// Texts shortened to a cell (TUltraGraphicUtils::EllipsisText, no margin)
// and laid out once, for the painters that draw the same rows again and
// again: a repaint draws a text it met before from its layout, without
// measuring, shortening or shaping it anew. A text is found by what decides
// its look: the text, the cell width, the painter's font, the device's
// resolution and the layout direction, so a new text, a resized column or
// another font is shortened and laid out afresh.
//
// Drawing matches QPainter::drawText(cell, Qt::AlignLeft | vertical, shown)
// clipped to the cell, pixel for pixel (at the cell's right for a
// right-to-left painter, as drawText places it); a text that drawText would break
// into lines or whose characters it rewrites is drawn by drawText itself.
// The least recently used texts are let go of past Capacity.
//
// Painters share one cache per thread (Shared), which lives as long as one
// of them holds it. Not thread-safe: each thread draws with its own.
class TUltraCellTexts
{
public:
    // Vertical placement: the line centred (Qt::AlignVCenter |
    // Qt::TextSingleLine) or from the cell's top (Qt::AlignTop).
    enum class TPlacement { Centred, Top };

    struct TEntry;

    static constexpr int Capacity = 2048;

    TUltraCellTexts();
    ~TUltraCellTexts();
    TUltraCellTexts(const TUltraCellTexts &) = delete;
    TUltraCellTexts &operator=(const TUltraCellTexts &) = delete;

    static std::shared_ptr<TUltraCellTexts> Shared();

    // text shortened to width in the painter's font, laid out for drawing
    // with that painter; valid until the next Shorten.
    const TEntry &Shorten(QPainter &painter, const QString &text, int width);
    // What Shorten gave for a text: empty for a width below 1.
    static const QString &Shown(const TEntry &entry);
    // entry's text in cell (exclusive), clipped to it, in the painter's pen.
    static void Draw(QPainter &painter, const TEntry &entry, const QRect &cell, TPlacement placement);

    int Count() const;

private:
    struct TStore;
    std::unique_ptr<TStore> FStore;
};
