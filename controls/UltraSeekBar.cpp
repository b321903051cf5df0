/*
 * Turns a click on the groove into a drag that starts under the mouse. The press handler moves the
 * handle to the value ValueAt finds for the point, then lets QSlider handle the same event.
 */
#include "controls/UltraSeekBar.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>

TUltraSeekBar::TUltraSeekBar(Qt::Orientation orientation, QWidget *parent)
    : QSlider(orientation, parent)
{}

// With a groove from 0, 200 wide, a handle 20 wide and a range of 0 to 100, start is 10 and span
// 180, so x = 100 gives offset 90 and value 50.
int TUltraSeekBar::ValueAt(const QPoint &point) const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // The handle's middle goes to the point: its half is off either end.
    const bool across = orientation() == Qt::Horizontal;
    const int length = across ? handle.width() : handle.height();
    const int start = (across ? groove.x() : groove.y()) + length / 2;
    const int span = (across ? groove.width() : groove.height()) - length;
    const int offset = (across ? point.x() : point.y()) - start;
    // A handle longer than the groove makes span negative; both limits then keep the arguments
    // valid, with offset 0. upsideDown counts the value from the other end.
    return QStyle::sliderValueFromPosition(minimum(), maximum(), qBound(0, offset, qMax(0, span)), qMax(1, span),
                                           option.upsideDown);
}

void TUltraSeekBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        // Under the point, the handle is pressed and dragged as usual.
        if (!handle.contains(event->position().toPoint()))
            setSliderPosition(ValueAt(event->position().toPoint()));
    }
    // Comes after the move, so that the base class finds the handle under the point and starts a
    // drag instead of a page step.
    QSlider::mousePressEvent(event);
}
