/*
 * Paints a label's text cut to the present width, working out the cut at each paint, so a resize
 * or a new text needs no extra step.
 */
#include "controls/UltraElidedLabel.h"

#include <QPainter>
#include <QStyle>

TUltraElidedLabel::TUltraElidedLabel(QWidget *parent)
    : QLabel(parent)
{
    // The cut counts plain characters; markup would be cut through its tags.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

QString TUltraElidedLabel::ShownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize TUltraElidedLabel::minimumSizeHint() const
{
    // Any width will do: the text gives way.
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")), QLabel::minimumSizeHint().height()};
}

void TUltraElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), ShownText(), foregroundRole());
}
