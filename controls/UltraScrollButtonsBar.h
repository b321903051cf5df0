#pragma once

#include "controls/UltraRect.h"
#include "foundation/UltraObjects.h"

#include <QImage>
#include <QString>
#include <Qt>

#include <functional>
#include <memory>

class QPainter;
class TUltraFont;
class TUltraScrollButtonItems;
class TUltraScrollButtonsBar;

// One button of a bar: a caption or three pictures, and its rectangle
// relative to the bar. ID is the button's number in its bar (1 for the first
// added). Nothing of it is stored in streams.
class TUltraScrollButtonItem : public TUltraItemObject
{
    ULTRA_CLASS(TUltraScrollButtonItem)

public:
    explicit TUltraScrollButtonItem(TUltraComponent *owner = nullptr);

    // The list the button was created for; none for another owner.
    TUltraScrollButtonItems *Buttons() const { return FButtons; }

    QString Name;
    QString Caption;
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    QImage NormalPicture;
    QImage HotPicture;
    QImage PressedPicture;

    // (Left, Top, Left + Width - 1, Top + Height - 1), relative to the bar.
    TUltraRect BoundsRect() const { return TUltraRect::InclusiveFromSize(Left, Top, Width, Height); }
    // A button that found no room in the bar has no area: it is neither
    // drawn nor hit.
    bool HasArea() const { return Width > 0 && Height > 0; }
    void SetEmptyBounds() { Left = Top = Width = Height = 0; }

private:
    TUltraScrollButtonItems *FButtons = nullptr;
};

// The buttons of a bar, in order.
class TUltraScrollButtonItems : public TUltraItemObject
{
    ULTRA_CLASS(TUltraScrollButtonItems)

public:
    explicit TUltraScrollButtonItems(TUltraComponent *owner = nullptr);

    // The bar the list was created for; none for another owner.
    TUltraScrollButtonsBar *Bar() const { return FBar; }

    // Appends a new button (owned by the list) and returns it.
    TUltraScrollButtonItem *AddButton();
    // Null when out of range.
    TUltraScrollButtonItem *Button(int index) const { return ItemAs<TUltraScrollButtonItem>(index); }

private:
    TUltraScrollButtonsBar *FBar = nullptr;
};

// A row of small text or picture buttons that a skinned control draws into
// its own picture (the target) at the bar's rectangle. The host sets the
// target and the rectangle, calls ArrangeButtons after changing buttons,
// font or size, Paint when it paints, and forwards its mouse events in the
// target's coordinates. OnChange asks the host to repaint.
class TUltraScrollButtonsBar : public TUltraItemObject
{
    ULTRA_CLASS(TUltraScrollButtonsBar)

public:
    using TNotifyEvent = std::function<void(TUltraScrollButtonsBar *sender)>;
    using TButtonClickEvent =
        std::function<void(TUltraScrollButtonsBar *sender, TUltraScrollButtonItem *button)>;
    using TSelectEvent = std::function<void(TUltraScrollButtonsBar *sender, int index)>;

    // Button kinds.
    static constexpr quint8 TextButtons = 0;
    static constexpr quint8 PictureButtons = 1;
    // Arrangements; any other value lays nothing out.
    static constexpr quint8 ArrangeFromLeft = 0;
    static constexpr quint8 ArrangeFromRight = 1;
    // Hot styles: the hot and the pressed text button are drawn with these.
    static constexpr quint8 HotBold = 1;
    static constexpr quint8 HotUnderline = 2;

    explicit TUltraScrollButtonsBar(TUltraComponent *owner = nullptr);
    ~TUltraScrollButtonsBar() override;

    quint8 ButtonKind = TextButtons;
    quint8 Arrangement = ArrangeFromLeft;
    quint8 HotStyles = HotUnderline;
    // The picture drawn into; not owned.
    QImage *Target = nullptr;
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    // Pixels between two buttons.
    int Spacing = 0;
    // Presses choose a button (OnSelect) instead of pressing it.
    bool SelectMode = false;

    // "宋体" 9 in black at first.
    TUltraFont *Font() const { return FFont.get(); }
    TUltraScrollButtonItems *Buttons() const { return FButtons.get(); }
    int ButtonCount() const;
    // Null when out of range.
    TUltraScrollButtonItem *ButtonAt(int position) const;
    // The button whose ID is id; null for none.
    TUltraScrollButtonItem *ButtonByID(int id) const;

    // IDs of the button under the mouse and of the pressed one; -1 for none.
    int HotIndex() const { return FHotIndex; }
    int PressedIndex() const { return FPressedIndex; }
    void SetPressedIndex(int value) { FPressedIndex = value; }
    // A host that draws one bar on several rows shows the hot button on one.
    void SetHotIndex(int value) { FHotIndex = value; }
    bool MouseIsDown() const { return FMouseDown; }

    TNotifyEvent OnChange;
    TButtonClickEvent OnButtonClick;
    TSelectEvent OnSelect;

    // Removes every button; nothing is hot or pressed afterwards.
    void Clear() override;
    TUltraScrollButtonItem *AddButton();
    TUltraScrollButtonItem *AddButton(const QString &name, const QString &caption);

    // The first button whose rectangle, moved to the bar's place in the
    // target, holds point; the rectangle's right column and bottom row are
    // outside. Null for none.
    TUltraScrollButtonItem *HitTest(int x, int y) const;

    // Measures and places the buttons in a row. A button that does not fit
    // whole in the bar gets no area, nor does any after it.
    void ArrangeButtons();
    // Width and height of a button by its caption or normal picture (the
    // height of a text button is left 0). Without a target a caption is
    // length x the font's pixel size wide, plus 4.
    void MeasureButton(TUltraScrollButtonItem &button) const;

    // Draws every button into the target, clipped to the bar; nothing
    // without a target.
    void Paint();

    // Mouse events of the host, in the target's coordinates.
    bool MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void MouseMove(Qt::KeyboardModifiers shift, int x, int y);
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

protected:
    // Runs before the buttons are painted; nothing here.
    virtual void BeforePaint() {}
    virtual void PaintButton(QPainter &painter, const TUltraScrollButtonItem &button);

private:
    void ApplyFont(QPainter &painter, bool hot) const;
    void DoChange();

    std::unique_ptr<TUltraFont> FFont;
    std::unique_ptr<TUltraScrollButtonItems> FButtons;
    int FHotIndex = -1;
    int FPressedIndex = -1;
    bool FMouseDown = false;
    Qt::MouseButton FMouseButton = Qt::NoButton;
};
