/*
 * Draws a page's caption and comment, with a picture or symbol beside them. The setters here store
 * a value and ask for a repaint with update(); paintEvent then runs PaintHeader, either straight
 * on the widget or through an off-screen picture. PaintHeader reads the stored state afresh and
 * paints from back to front, so its later steps may cover earlier ones.
 */
#include "controls/UltraWizardHeader.h"

#include "controls/UltraFont.h"
#include "controls/UltraGradient.h"
#include "controls/UltraGraphicUtils.h"

#include <QPainter>

#include <algorithm>

namespace {

// The colour is converted once, here, so the font holds the resulting value; the background colour
// is converted again at each paint.
std::unique_ptr<TUltraFont> makeFont(const QString &name, int size, TColor color, bool bold)
{
    auto font = std::make_unique<TUltraFont>();
    font->FontName = name;
    font->FontSize = size;
    font->FontColor = WinColorToColor32(color);
    font->FontStyles = bold ? TFontStyles(fsBold) : TFontStyles();
    return font;
}

// The line for the page: the last one past the end, the first for a
// negative page number.
QString pageLine(const QStringList &lines, int pageNo, const QString &fallback)
{
    // An empty list has to leave here: the upper bound below would be -1, under the lower bound 0,
    // which std::clamp does not allow.
    if (lines.isEmpty())
        return fallback;
    // With three lines, page 5 gives index 2 and page -1 gives index 0.
    return lines.at(std::clamp(pageNo, 0, int(lines.size()) - 1));
}

} // namespace

TUltraWizardHeader::TUltraWizardHeader(QWidget *parent)
    : QWidget(parent),
      FCaptionFont(makeFont(QStringLiteral("MS Sans Serif"), 8, clWindowText, true)),
      FCommentFont(makeFont(QStringLiteral("MS Sans Serif"), 8, clWindowText, false)),
      FSymbolFont(makeFont(QStringLiteral("Wingdings"), 26, clHighlightText, true)),
      FGradient(std::make_unique<TUltraGradient>())
{
    // Qt no longer clears the background before a paint, so PaintHeader has to fill the whole area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    resize(width(), DefaultHeight);
    FGradient->SetActive(true);
    FGradient->SetFromColor(clHighlight);
    FGradient->SetToColor(clWindow);
    FGradient->SetOrientation(fgdVertical);
}

// Defined here because the unique_ptr members need the complete font and gradient types to delete
// them.
TUltraWizardHeader::~TUltraWizardHeader() = default;

QSize TUltraWizardHeader::sizeHint() const
{
    // The vertical policy is Fixed, so a layout takes the height from here; the width of 400 is
    // only a preference.
    return QSize(400, DefaultHeight);
}

void TUltraWizardHeader::SetColor(TColor value)
{
    FColor = value;
    update();
}

void TUltraWizardHeader::SetCaptions(const QStringList &value)
{
    FCaptions = value;
    update();
}

void TUltraWizardHeader::SetComments(const QStringList &value)
{
    FComments = value;
    update();
}

void TUltraWizardHeader::SetPageNo(int value)
{
    if (value == FPageNo)
        return;
    FPageNo = value;
    update();
}

void TUltraWizardHeader::SetCaptionFont(const TUltraFont &value)
{
    // Passing back the header's own font does nothing, not even a repaint.
    if (&value == FCaptionFont.get())
        return;
    value.AssignTo(*FCaptionFont);
    update();
}

void TUltraWizardHeader::SetCommentFont(const TUltraFont &value)
{
    if (&value == FCommentFont.get())
        return;
    value.AssignTo(*FCommentFont);
    update();
}

void TUltraWizardHeader::SetSymbolFont(const TUltraFont &value)
{
    if (&value != FSymbolFont.get())
        value.AssignTo(*FSymbolFont);
    // Runs for the header's own font too, so changes made through SymbolFont() can be shown by
    // passing it back.
    update();
}

void TUltraWizardHeader::SetSymbol(const QString &value)
{
    // One character: a surrogate pair stays whole.
    const QString symbol = value.left(value.size() > 1 && value.at(0).isHighSurrogate() ? 2 : 1);
    // After "AB" the symbol is "A", so "AC" changes nothing. An empty text clears the symbol, and
    // its box is then left out.
    if (symbol == FSymbol)
        return;
    FSymbol = symbol;
    update();
}

QString TUltraWizardHeader::CurrentCaption() const
{
    return pageLine(FCaptions, FPageNo, QStringLiteral("Caption"));
}

QString TUltraWizardHeader::CurrentComment() const
{
    return pageLine(FComments, FPageNo, QStringLiteral("Some comment text"));
}

void TUltraWizardHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!FBufferedDraw) {
        PaintHeader(painter);
        return;
    }
    QImage buffer = TUltraGraphicUtils::MakePaintBuffer(size(), devicePixelRatioF());
    QPainter bufferPainter(&buffer);
    PaintHeader(bufferPainter);
    // Painting on the buffer has to end before the buffer is drawn as a picture.
    bufferPainter.end();
    painter.drawImage(QPointF(0, 0), buffer);
}

void TUltraWizardHeader::PaintHeader(QPainter &painter)
{
    const int w = width();
    const int h = height();
    painter.fillRect(0, 0, w, h, Color32ToQColor(WinColorToColor32(FColor)));

    // Caption on one line at the top-left of the text area.
    QRect text(20, 8, w - 20 - 60, h - 8 - 5);
    // A long caption is neither wrapped nor clipped: it may run into the 60 pixels kept free at
    // the right, where the picture or symbol is painted over it.
    FCaptionFont->ApplyTo(painter);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip,
                     CurrentCaption());

    // The comment, wrapped, centred in the space below the caption.
    text.setTop(text.top() + TUltraGraphicUtils::GetTextHeight(FCaptionFont->ToQFont()));
    // Moves only the left edge: at a width of 400 the area shrinks from 320 to 300 pixels and its
    // right edge stays.
    text.setLeft(text.left() + 20);
    FCommentFont->ApplyTo(painter);
    const QString comment = CurrentComment();
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    const QRect measured = painter.boundingRect(text, flags, comment);
    // With 34 pixels of space, a comment 26 high moves down by 4; one taller than the space moves
    // up.
    text.translate(0, (text.height() - measured.height()) / 2);
    painter.drawText(text, flags, comment);

    if (!FGlyph.isNull() && FGlyph.width() > 0) {
        // The space above the picture is also its distance from the right edge: 48 by 48 in a 400
        // by 60 header gives m = 6 and x = 346.
        const int m = (h - FGlyph.height()) / 2;
        const int x = w - FGlyph.width() - m;
        TUltraGraphicUtils::DrawBitmap(painter, FGlyph, 0, TUltraGraphicUtils::GetCornerPixel(FGlyph, 2), true, 0,
                                       0, 0, 0, TUltraRect::ExclusiveFromSize(x, m, FGlyph.width(), FGlyph.height()));
    } else if (!FSymbol.isEmpty()) {
        TUltraRect box{w - 50, 5, w - 5, h - 5};
        // At height 60 the box would end at 55, just where the stripe begins; this leaves three
        // rows between them.
        if (FGradient->Active())
            box.Bottom -= 3;
        painter.fillRect(box.ToQRectExclusive(), Color32ToQColor(WinColorToColor32(clHighlight)));
        FSymbolFont->ApplyTo(painter);
        painter.drawText(box.ToQRectExclusive(), Qt::AlignCenter | Qt::TextSingleLine, FSymbol);
    }

    // Etched bottom edge: a shadow line above a highlight line.
    painter.fillRect(0, h - 2, w, 1, Color32ToQColor(WinColorToColor32(clBtnShadow)));
    painter.fillRect(0, h - 1, w, 1, Color32ToQColor(WinColorToColor32(clBtnHighlight)));

    // Comes last because the stripe's area, from h - 5 to h - 1, overlaps the shadow line at h -
    // 2.
    if (FGradient->Active())
        TUltraGraphicUtils::DrawGradient(painter, {0, h - 5, w, h - 1}, 1, Qt::DashLine, *FGradient);
}
