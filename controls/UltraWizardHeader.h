#pragma once

#include "controls/UltraColor.h"

#include <QImage>
#include <QStringList>
#include <QWidget>

#include <memory>

class TUltraFont;
class TUltraGradient;

// The white strip at the top of wizard pages and of the tips dialog: a bold
// caption and a wrapped comment chosen by page number, a picture or a symbol
// character at the right, an etched bottom edge and a thin gradient stripe
// along the bottom. 60 pixels high; a form puts it at the top of its layout.
class TUltraWizardHeader : public QWidget
{
    Q_OBJECT

public:
    static constexpr int DefaultHeight = 60;

    explicit TUltraWizardHeader(QWidget *parent = nullptr);
    ~TUltraWizardHeader() override;

    // Fills the header; clWindow at first.
    TColor Color() const { return FColor; }
    void SetColor(TColor value);
    // One line per page.
    const QStringList &Captions() const { return FCaptions; }
    void SetCaptions(const QStringList &value);
    const QStringList &Comments() const { return FComments; }
    void SetComments(const QStringList &value);
    // 0-based line of Captions and Comments (1 at first); a number past the
    // end shows the last line, a negative one the first.
    int PageNo() const { return FPageNo; }
    void SetPageNo(int value);

    // Bold "MS Sans Serif" 8 at first.
    TUltraFont *CaptionFont() const { return FCaptionFont.get(); }
    void SetCaptionFont(const TUltraFont &value);
    TUltraFont *CommentFont() const { return FCommentFont.get(); }
    void SetCommentFont(const TUltraFont &value);
    // Bold "Wingdings" 26 in the highlighted text colour at first.
    TUltraFont *SymbolFont() const { return FSymbolFont.get(); }
    void SetSymbolFont(const TUltraFont &value);

    // One character, shown in a highlighted box when there is no Glyph;
    // a longer text keeps only its first character.
    const QString &Symbol() const { return FSymbol; }
    void SetSymbol(const QString &value);
    // Drawn at the right with its bottom-left pixel's colour transparent.
    const QImage &Glyph() const { return FGlyph; }
    void SetGlyph(const QImage &value) { FGlyph = value; }

    // Active, from clHighlight to clWindow, fgdVertical at first. Changes
    // show at the next paint.
    TUltraGradient *Gradient() const { return FGradient.get(); }
    // Paint through an off-screen picture.
    bool BufferedDraw() const { return FBufferedDraw; }
    void SetBufferedDraw(bool value) { FBufferedDraw = value; }

    QSize sizeHint() const override;

    // The texts shown for the current page.
    QString CurrentCaption() const;
    QString CurrentComment() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void PaintHeader(QPainter &painter);

    TColor FColor = clWindow;
    QStringList FCaptions;
    QStringList FComments;
    int FPageNo = 1;
    std::unique_ptr<TUltraFont> FCaptionFont;
    std::unique_ptr<TUltraFont> FCommentFont;
    std::unique_ptr<TUltraFont> FSymbolFont;
    QString FSymbol;
    QImage FGlyph;
    std::unique_ptr<TUltraGradient> FGradient;
    bool FBufferedDraw = false;
};
