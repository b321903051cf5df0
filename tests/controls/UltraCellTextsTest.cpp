// Cell texts drawn from their cached layout look exactly as the text
// shortened and drawn by QPainter::drawText does, for painters of either
// direction, also after the text, the cell width or the font changed.

#include "controls/UltraCellTexts.h"
#include "controls/KitFonts.h"
#include "controls/UltraGraphicUtils.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>

namespace {

using TPlacement = TUltraCellTexts::TPlacement;

// Opaque and different from the pens used here, so drawn text can be told from an untouched
// canvas.
constexpr QRgb Background = 0xFFEEEEEE;

// The size is in logical units and holds the largest cell of the two drawing grids: 3 + 250 = 253
// across and 5 + 26 = 31 down.
QImage canvas(qreal ratio = 1)
{
    QImage image = TUltraGraphicUtils::MakePaintBuffer(QSize(260, 40), ratio);
    image.fill(Background);
    return image;
}

// What the painters drew before texts were cached: shortened, then drawText
// clipped to the cell.
QString drawUncached(QPainter &painter, const QRect &cell, const QString &text, TPlacement placement)
{
    // A cell without width shows nothing, and EllipsisText is not asked about it.
    const QString shown =
        cell.width() > 0 ? TUltraGraphicUtils::EllipsisText(painter.fontMetrics(), cell.width(), 0, text) : QString();
    if (shown.isEmpty() || cell.isEmpty())
        return shown;
    // Centred text is kept on one line, so a line break in it does not start a second one; text at
    // the top lacks that flag. The cached drawing has to keep this difference.
    const int flags =
        Qt::AlignLeft | (placement == TPlacement::Centred ? Qt::AlignVCenter | Qt::TextSingleLine : Qt::AlignTop);
    // The clip would otherwise stay on the caller's painter and cut whatever is drawn next.
    painter.save();
    painter.setClipRect(cell);
    painter.drawText(cell, flags, shown);
    painter.restore();
    return shown;
}

QString drawCached(TUltraCellTexts &texts, QPainter &painter, const QRect &cell, const QString &text,
                   TPlacement placement)
{
    // The entry is held by reference, so it is drawn and read before the cache is asked for
    // another text.
    const TUltraCellTexts::TEntry &entry = texts.Shorten(painter, text, cell.width());
    TUltraCellTexts::Draw(painter, entry, cell, placement);
    return TUltraCellTexts::Shown(entry);
}

// One drawing to compare. The cases are written as plain lists, so the order of the fields
// matters; pen, ratio and direction may be left out.
struct TCase
{
    QFont Font;
    QRect Cell;
    QString Text;
    TPlacement Placement;
    QColor Pen = QColor(0x7F, 0x7F, 0x7F);
    qreal Ratio = 1;
    Qt::LayoutDirection Direction = Qt::LeftToRight;
};

// Draws the case twice with the cache (a miss, then a hit) and once without,
// each on a canvas of its own; all three must be equal.
void expectSameAsUncached(TUltraCellTexts &texts, const TCase &c)
{
    // Gives every drawing a fresh canvas and painter with the same settings, so that a difference
    // can come only from the way the text was drawn.
    const auto render = [&](const std::function<QString(QPainter &)> &draw, QString &shown) {
        QImage image = canvas(c.Ratio);
        QPainter painter(&image);
        painter.setFont(c.Font);
        painter.setPen(c.Pen);
        painter.setLayoutDirection(c.Direction);
        shown = draw(painter);
        // The painter has to finish before the image is handed out, because the image must not be
        // returned while it is still being painted on.
        painter.end();
        return image;
    };
    QString expectedText, firstText, againText;
    const QImage expected =
        render([&](QPainter &p) { return drawUncached(p, c.Cell, c.Text, c.Placement); }, expectedText);
    // Must run before the second cached drawing. The caller's cache lives on between cases, so
    // this one may already find an entry from an earlier case, for example the same text and width
    // in a cell of another height.
    const QImage first =
        render([&](QPainter &p) { return drawCached(texts, p, c.Cell, c.Text, c.Placement); }, firstText);
    const QImage again =
        render([&](QPainter &p) { return drawCached(texts, p, c.Cell, c.Text, c.Placement); }, againText);
    // Called when a check fails, since GoogleTest evaluates the streamed message only then.
    const auto describe = [&] {
        return QStringLiteral("\"%1\" in %2x%3, %4, ratio %5, %6")
            .arg(c.Text)
            .arg(c.Cell.width())
            .arg(c.Cell.height())
            .arg(c.Font.toString())
            .arg(c.Ratio)
            .arg(c.Direction == Qt::RightToLeft ? QStringLiteral("right to left") : QStringLiteral("left to right"))
            .toStdString();
    };
    EXPECT_EQ(firstText, expectedText) << describe();
    EXPECT_EQ(againText, expectedText) << describe();
    // Compared inside EXPECT_TRUE, as GoogleTest could not print the images in a useful way.
    EXPECT_TRUE(first == expected) << describe();
    EXPECT_TRUE(again == expected) << describe();
    // Something was drawn at all where a text was shown.
    if (!expectedText.isEmpty() && !c.Cell.isEmpty()) {
        // Three blank canvases would be equal too, so equality alone does not prove that text was
        // drawn.
        EXPECT_FALSE(expected == canvas(c.Ratio)) << describe();
    }
}

std::vector<QFont> fonts()
{
    // The underline is a trait of the font beyond family and size, and the cached drawing has to
    // show it as well.
    QFont underlined = KitFonts::Font(QStringLiteral("Verdana"), 9);
    underlined.setUnderline(true);
    return {KitFonts::Font(QStringLiteral("Verdana"), 9), KitFonts::Font(QStringLiteral("Verdana"), 10, true),
            KitFonts::Font(QStringLiteral("宋体"), 9, false, true), underlined};
}

const QStringList &texts()
{
    // Built once, so the reference stays valid for the loops. The texts are chosen for what can
    // shift a layout: ligatures and kerning pairs, mixed scripts, a character of two UTF-16 units,
    // a combining accent, right-to-left writing, tabs and line breaks, outer spaces, an ampersand
    // that must stay plain, and an empty text.
    static const QStringList all{
        QStringLiteral("Love Rain 42"),
        QString::fromUtf8("晴天 稻香 1234"),
        QString::fromUtf8("Singer 青花瓷 Night Road Home Blue 告白 星晴 9999"),
        QStringLiteral("3:45"),
        QStringLiteral("fi ffl AV To Wa jjj"),
        QString::fromUtf16(u"a\U0001F3B5e\u0301\u4E2D z"),
        QString::fromUtf8("مرحبا بالعالم"),
        QStringLiteral("tab\there"),
        QStringLiteral("two\nlines"),
        QStringLiteral("line\u2028separated"),
        QStringLiteral("  spaced  "),
        QStringLiteral("&amp; & mnemonic"),
        QString(),
    };
    return all;
}

} // namespace

// A right-to-left painter's drawText puts the line at the cell's right.
TEST(UltraCellTexts, DrawsAsDrawTextDoes)
{
    // One cache serves every combination, so an entry made for another font, width or direction
    // would show up as a wrong picture.
    TUltraCellTexts cache;
    // Widths 0 and 1 cover the empty cell and one without room for text. The heights 24, 25 and 26
    // follow each other so that centring meets both odd and even remainders, where a different
    // rounding would shift the line by a pixel.
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft})
        for (const QFont &font : fonts())
            for (const QString &text : texts())
                for (const int width : {0, 1, 12, 40, 97, 193, 250})
                    for (const int height : {13, 24, 25, 26})
                        for (const TPlacement placement : {TPlacement::Centred, TPlacement::Top})
                            expectSameAsUncached(cache, {font, QRect(3, 5, width, height), text, placement,
                                                         QColor(0x7F, 0x7F, 0x7F), 1, direction});
}

TEST(UltraCellTexts, DrawsAsDrawTextDoesOnADenserBuffer)
{
    // At ratio 2 a logical pixel is two device pixels wide, so a position rounded to whole logical
    // pixels could differ from drawText here while looking right at ratio 1.
    TUltraCellTexts cache;
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft})
        for (const QFont &font : fonts())
            for (const QString &text : texts())
                for (const int width : {40, 193})
                    for (const TPlacement placement : {TPlacement::Centred, TPlacement::Top})
                        expectSameAsUncached(cache,
                                             {font, QRect(3, 5, width, 26), text, placement, Qt::black, 2, direction});
}

// A text met before is drawn anew from what it is now: another width, text,
// font or pen colour never brings back what the cache held for the last.
TEST(UltraCellTexts, FollowsTheCellAndTheText)
{
    TUltraCellTexts cache;
    const QFont font = KitFonts::Font(QStringLiteral("Verdana"), 9);
    const QString title = QString::fromUtf8("Singer 青花瓷 Night Road Home Blue 9999");
    // The width 193 comes back after narrower ones, so a shortened text must not stick; 300 runs
    // past the canvas, and 20 leaves hardly any room.
    for (const int width : {193, 120, 60, 193, 300, 20})
        expectSameAsUncached(cache, {font, QRect(0, 0, width, 26), title, TPlacement::Centred});
    // The third text begins with the whole of the first, so texts that look alike at the start
    // have to be told apart.
    for (const QString &text : {title, QStringLiteral("Night"), title + QStringLiteral(" 2"), title})
        expectSameAsUncached(cache, {font, QRect(0, 0, 120, 26), text, TPlacement::Centred});
    // Differs from the first font in its weight alone; family and size are not enough to recognise
    // an entry.
    QFont bold = font;
    bold.setBold(true);
    expectSameAsUncached(cache, {bold, QRect(0, 0, 120, 26), title, TPlacement::Centred});
    // From here only the pen changes, so a colour kept with the layout would be seen.
    expectSameAsUncached(cache, {font, QRect(0, 0, 120, 26), title, TPlacement::Centred, Qt::black});
    expectSameAsUncached(cache, {font, QRect(0, 0, 120, 26), title, TPlacement::Centred, QColor(0x8F, 0x8F, 0xEF)});
    // The same text and cell for a painter of the other direction, and back.
    for (const Qt::LayoutDirection direction : {Qt::RightToLeft, Qt::LeftToRight})
        expectSameAsUncached(cache, {font, QRect(0, 0, 300, 26), title, TPlacement::Centred, Qt::black, 1, direction});
}

TEST(UltraCellTexts, ShortensAsEllipsisTextDoes)
{
    TUltraCellTexts cache;
    QImage image = canvas();
    QPainter painter(&image);
    painter.setFont(KitFonts::Font(QStringLiteral("Verdana"), 9));
    const QString text = QStringLiteral("Night Road Home Blue");
    const QFontMetrics metrics = painter.fontMetrics();
    // Walks through every width from nothing to a little more than the full text, which covers
    // each possible cut and the uncut text at the end.
    for (int width = 0; width <= metrics.horizontalAdvance(text) + 2; ++width) {
        const QString expected = width > 0 ? TUltraGraphicUtils::EllipsisText(metrics, width, 0, text) : QString();
        EXPECT_EQ(TUltraCellTexts::Shown(cache.Shorten(painter, text, width)), expected) << width;
        // The same question again, now answered with the entry already in the cache.
        EXPECT_EQ(TUltraCellTexts::Shown(cache.Shorten(painter, text, width)), expected) << width;
    }
}

TEST(UltraCellTexts, KeepsAtMostCapacityTexts)
{
    TUltraCellTexts cache;
    QImage image = canvas();
    QPainter painter(&image);
    // The numbers are all different, so 100 more texts go in than the cache may hold.
    for (int i = 0; i < TUltraCellTexts::Capacity + 100; ++i)
        cache.Shorten(painter, QString::number(i), 100);
    EXPECT_EQ(cache.Count(), TUltraCellTexts::Capacity);
    // The newest are kept, and still shortened right.
    EXPECT_EQ(TUltraCellTexts::Shown(cache.Shorten(painter, QString::number(TUltraCellTexts::Capacity + 99), 100)),
              QString::number(TUltraCellTexts::Capacity + 99));
    // Asking for a text again does not push the count past the limit.
    EXPECT_EQ(cache.Count(), TUltraCellTexts::Capacity);
}

TEST(UltraCellTexts, PaintersShareOneCacheWhileOneHoldsIt)
{
    // Expects that no one else holds the shared cache at this moment; otherwise it could already
    // contain texts and the count below would not be 1.
    std::shared_ptr<TUltraCellTexts> first = TUltraCellTexts::Shared();
    std::shared_ptr<TUltraCellTexts> second = TUltraCellTexts::Shared();
    EXPECT_EQ(first.get(), second.get());
    QImage image = canvas();
    QPainter painter(&image);
    first->Shorten(painter, QStringLiteral("kept"), 100);
    EXPECT_EQ(second->Count(), 1);
    // Both holders have to let go. While one of them remained, the next call to Shared would
    // return the same cache with its text.
    first.reset();
    second.reset();
    // Nobody held it: the next one starts empty.
    EXPECT_EQ(TUltraCellTexts::Shared()->Count(), 0);
}
