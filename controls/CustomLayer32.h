#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

// A widget that paints itself into its own 32-bit buffer (ARGB32,
// premultiplied) through PaintLayer, then presents the buffer. The buffer
// has the device pixels of the screen the widget is on and that screen's
// device pixel ratio, so painters draw in the widget's own (logical)
// coordinates and the result is as sharp as the screen; it is made anew when
// the size or the ratio changes. renderTo() runs the same paint without a
// window, for tests and for drawing a control into a picture.
class TCustomLayer32 : public QWidget
{
    Q_OBJECT

public:
    explicit TCustomLayer32(QWidget *parent = nullptr);
    ~TCustomLayer32() override;

    // The paint buffer; null before the first paint.
    const QImage &Buffer() const { return FBuffer; }

    // The widget that takes the mouse capture and whose size AdjustSize
    // takes: the control itself unless set otherwise.
    QWidget *HostControl() const;
    void SetHostControl(QWidget *host);
    bool Capturing() const { return FCapturing; }

    // Draws the layer into buffer. Nothing in the base.
    virtual void PaintLayer(QImage &buffer);
    // Mouse-wheel step; wheelDelta is positive when the wheel turns away from
    // the user, 120 per notch. Wheel events over the control arrive here.
    virtual void WheelScroll(int wheelDelta);
    virtual void BeginMouseCapture();
    virtual void EndMouseCapture();

    // Paints the layer into the buffer (sized to the widget first) and gives
    // image a copy of it, device pixel ratio and all.
    void renderTo(QImage &image);

    // Moves and sizes the control; Resize runs before it returns also while
    // the widget is hidden (Qt defers its resize events until shown).
    void SetBounds(int left, int top, int width, int height);

protected:
    // Runs after every change of size. The base sizes the buffer.
    virtual void Resize();
    // Device pixels per pixel of the buffer: the widget's screen's.
    virtual qreal BufferPixelRatio() const;

    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void PaintBuffer();
    // Resize for a size the control has not been laid out for yet.
    void CatchUpResize();

    QImage FBuffer;
    // The widget's size the buffer was made for.
    QSize FBufferSize{-1, -1};
    QPointer<QWidget> FHost;
    QSize FResizedSize{-1, -1};
    bool FCapturing = false;
};
