#pragma once

#include <QLabel>

// A one-line label that shows as much of its text as fits, ended by "…",
// and the whole text as its tip: a song title in a bar of fixed width.
// text() stays the whole text.
class TUltraElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit TUltraElidedLabel(QWidget *parent = nullptr);

    // The text as drawn in the label's present width.
    QString ShownText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
