#pragma once

#include "controls/CustomLayer32.h"
#include "controls/UltraColor.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QMenu;
class TUltraClientArea;
class TUltraFont;
class TUltraMargin;

// Base of the kit's skinned controls. A control has a caption, a kit font, a
// margin and the client area inside it, background and border colours, a
// popup menu, a wheel step and the folders its skin pictures come from.
// Subclasses draw everything into the paint buffer in PaintLayer and lay
// themselves out in RecalcLayout, which runs after every resize (the first
// when the control gets its size).
class TUltraControl : public TCustomLayer32
{
    Q_OBJECT

public:
    using TNotifyEvent = std::function<void(TUltraControl *sender)>;
    using TMouseEvent = std::function<void(TUltraControl *sender, Qt::MouseButton button,
                                           Qt::KeyboardModifiers shift, int x, int y)>;
    using TMouseMoveEvent =
        std::function<void(TUltraControl *sender, Qt::KeyboardModifiers shift, int x, int y)>;
    // Handled set true keeps the popup menu from showing.
    using TContextPopupEvent = std::function<void(TUltraControl *sender, QPoint mousePos, bool &handled)>;

    explicit TUltraControl(QWidget *parent = nullptr);
    ~TUltraControl() override;

    const QString &ImagePath() const { return FImagePath; }
    virtual void SetImagePath(const QString &value);
    // Folder of the skin pictures; the application's images folder at first.
    const QString &WorkPath() const { return FWorkPath; }
    virtual void SetWorkPath(const QString &value);

    QString Caption;
    TUltraFont *Font() const { return FFont.get(); }
    TUltraMargin *Margin() const { return FMargin.get(); }
    // The control's rectangle less the margin; set by Resize.
    TUltraClientArea *Client() const { return FClient.get(); }
    int WheelLength = 1; // pixels per wheel notch of controls that scroll
    TColor32 BkColor = 0;
    TColor32 BorderColor = 0;
    bool VisualParamsLoaded = true;
    // With it set, AdjustSize fills the host control.
    bool SizeAutoAdjusted = false;

    QMenu *PopupMenu() const;
    void SetPopupMenu(QMenu *menu); // not owned

    // The buffer of the last paint; null before the first. Not owned.
    QImage *PaintBuffer() const { return FPaintBuffer; }

    TContextPopupEvent OnContentPopup;
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;

    void PaintLayer(QImage &buffer) override;
    void WheelScroll(int wheelDelta) override;

    // Only with SizeAutoAdjusted: moves to (0, 0), takes the host's size,
    // lays out and repaints.
    virtual void AdjustSize();
    // Dest takes the paint buffer reference, margin and client values,
    // colours and caption.
    virtual void AssignTo(TUltraControl &dest) const;

protected:
    // Layout hook after every resize; nothing here.
    virtual void RecalcLayout();
    // Client from the margin, the base resize, RecalcLayout; a resize from
    // inside RecalcLayout is ignored.
    void Resize() override;

    virtual void Click();
    virtual void DblClick();
    virtual void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    virtual void MouseMove(Qt::KeyboardModifiers shift, int x, int y);
    virtual void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QString FImagePath;
    QString FWorkPath;
    std::unique_ptr<TUltraFont> FFont;
    std::unique_ptr<TUltraMargin> FMargin;
    std::unique_ptr<TUltraClientArea> FClient;
    QPointer<QWidget> FPopupMenu; // a QMenu
    QImage *FPaintBuffer = nullptr;
    // The press that belongs to a double click is swallowed.
    bool FSkipNextMouseDown = false;
    bool FInResize = false;
    // A click needs a press that was not swallowed.
    bool FPressed = false;
};
