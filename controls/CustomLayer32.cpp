/*
 * Lets a widget draw into an image of its own, which is then shown on screen or copied out.
 * paintEvent and renderTo take the same path: CatchUpResize handles a size not yet laid out, then
 * PaintBuffer renews a stale buffer and calls PaintLayer. FResizedSize holds the last size
 * handled, so an override of Resize must call the base or it runs again on every paint.
 */
#include "controls/CustomLayer32.h"

#include "controls/UltraGraphicUtils.h"

#include <QPainter>
#include <QWheelEvent>

TCustomLayer32::TCustomLayer32(QWidget *parent) : QWidget(parent) {}

TCustomLayer32::~TCustomLayer32()
{
    if (FCapturing)
        EndMouseCapture();
}

QWidget *TCustomLayer32::HostControl() const
{
    // FHost turns null when the host is deleted, and the control then stands in for it again.
    return FHost ? FHost.data() : const_cast<TCustomLayer32 *>(this);
}

void TCustomLayer32::SetHostControl(QWidget *host)
{
    FHost = host;
}

void TCustomLayer32::PaintLayer(QImage &) {}

void TCustomLayer32::WheelScroll(int) {}

void TCustomLayer32::BeginMouseCapture()
{
    QWidget *host = HostControl();
    if (host->isVisible())
        host->grabMouse();
    // Set even when a hidden host got no grab, so Capturing() tells the control's state, not the
    // window system's.
    FCapturing = true;
}

void TCustomLayer32::EndMouseCapture()
{
    QWidget *host = HostControl();
    // Another widget may have taken the grab since; only the host's own is released.
    if (QWidget::mouseGrabber() == host)
        host->releaseMouse();
    FCapturing = false;
}

void TCustomLayer32::renderTo(QImage &image)
{
    CatchUpResize();
    PaintBuffer();
    image = FBuffer.copy();
}

void TCustomLayer32::SetBounds(int left, int top, int width, int height)
{
    setGeometry(left, top, width, height);
    CatchUpResize();
}

void TCustomLayer32::Resize()
{
    FResizedSize = size();
}

void TCustomLayer32::CatchUpResize()
{
    // Keeps Resize to one run per size, though both SetBounds and the resize event it may cause
    // come here.
    if (size() != FResizedSize)
        Resize();
}

qreal TCustomLayer32::BufferPixelRatio() const
{
    return devicePixelRatioF();
}

void TCustomLayer32::PaintBuffer()
{
    const qreal ratio = BufferPixelRatio();
    // Sizes are compared in logical pixels: at ratio 1.5 a 100 by 40 widget has a 150 by 60
    // buffer.
    if (FBufferSize != size() || FBuffer.devicePixelRatio() != ratio) {
        FBuffer = TUltraGraphicUtils::MakePaintBuffer(size(), ratio);
        FBufferSize = size();
    }
    if (!FBuffer.isNull())
        PaintLayer(FBuffer);
}

bool TCustomLayer32::event(QEvent *event)
{
    // On another screen the ratio may differ: the next paint makes the
    // buffer anew.
    if (event->type() == QEvent::ScreenChangeInternal)
        update();
    return QWidget::event(event);
}

void TCustomLayer32::paintEvent(QPaintEvent *)
{
    if (!isVisible())
        return;
    CatchUpResize();
    PaintBuffer();
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), FBuffer);
}

void TCustomLayer32::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A hidden control laid out by SetBounds gets its deferred event later.
    CatchUpResize();
}

void TCustomLayer32::wheelEvent(QWheelEvent *event)
{
    WheelScroll(event->angleDelta().y());
    event->accept();
}
