#pragma once

#include <QSlider>

// A slider whose handle jumps to the point clicked and is dragged from
// there, as a seek bar of a player: a click anywhere on the groove presses
// the handle there (sliderPressed, then sliderReleased on release), where a
// plain slider moves one page towards it.
class TUltraSeekBar : public QSlider
{
    Q_OBJECT

public:
    explicit TUltraSeekBar(Qt::Orientation orientation, QWidget *parent = nullptr);

    // The value under a point of the bar.
    int ValueAt(const QPoint &point) const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
