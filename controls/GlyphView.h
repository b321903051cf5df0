#pragma once

#include "controls/UltraColor.h"

#include <QImage>
#include <QWidget>

#include <functional>

class QPainter;

// Per-pixel alpha blending of 32-bit pictures (0xAARRGGBB, colour not
// premultiplied, QImage::Format_ARGB32). Class methods only.
class TGlyphBlend
{
public:
    TGlyphBlend() = delete;

    // Each of the n destination pixels takes its source pixel: unchanged for
    // alpha 0, copied for 255, else every channel (alpha too) becomes
    // ((s x a + 128) >> 8) + ((d x (255 - a) + 128) >> 8).
    static void BlendRow(const QRgb *source, QRgb *destination, int n);
    // Blends source over the top-left source-sized part of destination;
    // both ARGB32, destination at least as large.
    static void BlendBitmap(QImage &destination, const QImage &source);
    // A picture with an alpha channel; any other is drawn without blending.
    static bool HasAlpha(const QImage &picture);

    // The picture blended over canvas at (x, y), the result opaque; a
    // picture without alpha is drawn plainly.
    static void DrawBlendedOverCanvas(QImage &canvas, int x, int y, const QImage &picture);
    // The picture blended over colour into an opaque block at (x, y).
    static void DrawBlendedOverColor(QPainter &painter, int x, int y, QColor colour, const QImage &picture);
    // The picture over what the painter has beneath (source-over): how a
    // transparent control blends over its parent's painting.
    static void DrawBlendedOverPainter(QPainter &painter, int x, int y, const QImage &picture);
};

// What the glyph view and the transparent button share: a picture shown
// with its alpha over Color (opaque, the default) or over whatever the
// parent painted beneath (Transparent), sizing to the picture, and the
// mouse events of the form.
class TGlyphControl : public QWidget
{
    Q_OBJECT

public:
    using TNotifyEvent = std::function<void(TGlyphControl *sender)>;
    using TMouseEvent = std::function<void(TGlyphControl *sender, Qt::MouseButton button,
                                           Qt::KeyboardModifiers shift, int x, int y)>;
    using TMouseMoveEvent =
        std::function<void(TGlyphControl *sender, Qt::KeyboardModifiers shift, int x, int y)>;

    explicit TGlyphControl(QWidget *parent = nullptr);
    ~TGlyphControl() override;

    const QImage &Glyph() const { return FGlyph; }
    // Copies the picture, sizes the control to it and repaints.
    void SetGlyph(const QImage &value);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value);
    // The colour an opaque control blends over: the parent's background while
    // ParentColor is set, else Color. Setting Color clears ParentColor.
    TColor Color() const { return FColor; }
    void SetColor(TColor value);
    bool ParentColor() const { return FParentColor; }
    void SetParentColor(bool value);
    QColor EffectiveColor() const;

    // Repaints at once.
    void Refresh() { repaint(); }

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;

protected:
    // The picture to show now; the whole glyph here.
    virtual QImage ShownPicture() const { return FGlyph; }
    // The size the control takes from a non-empty glyph.
    virtual QSize AutoSizeOf(const QImage &glyph) const { return glyph.size(); }
    void AdjustSize();
    // A left press released over the control; fires OnClick.
    virtual void Click();

    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QImage FGlyph;
    bool FAutoSize = true;
    bool FTransparent = false;
    TColor FColor = clWindow;
    bool FParentColor = true;
};

// A picture box that shows its 32-bit glyph with per-pixel alpha.
class TGlyphView : public TGlyphControl
{
    Q_OBJECT

public:
    explicit TGlyphView(QWidget *parent = nullptr);
};
