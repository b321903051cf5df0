/*
 * Lays out, paints and tracks a row of text or picture buttons drawn onto the image Target.
 * ArrangeButtons gives each button its bounds relative to the bar, and HitTest and Paint add the
 * bar's Left and Top, so both depend on that layout. The mouse methods keep the hot and pressed
 * state as button IDs, with -1 for none, and report changes through OnChange. In SelectMode a
 * press is reported through OnSelect and no pressed state is kept.
 */
#include "controls/UltraScrollButtonsBar.h"

#include "controls/UltraFont.h"
#include "controls/UltraGraphicUtils.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

ULTRA_REGISTER_CLASS(TUltraScrollButtonItem)
ULTRA_REGISTER_CLASS(TUltraScrollButtonItems)
ULTRA_REGISTER_CLASS(TUltraScrollButtonsBar)

TUltraScrollButtonItem::TUltraScrollButtonItem(TUltraComponent *owner)
    : TUltraItemObject(owner), FButtons(dynamic_cast<TUltraScrollButtonItems *>(owner))
{
}

TUltraScrollButtonItems::TUltraScrollButtonItems(TUltraComponent *owner)
    : TUltraItemObject(owner), FBar(dynamic_cast<TUltraScrollButtonsBar *>(owner))
{
    // ArrangeButtons places buttons by list position, so sorting would change their order on the
    // bar.
    SetSorted(false);
}

TUltraScrollButtonItem *TUltraScrollButtonItems::AddButton()
{
    auto *button = new TUltraScrollButtonItem(this);
    Add(button);
    return button;
}

TUltraScrollButtonsBar::TUltraScrollButtonsBar(TUltraComponent *owner)
    : TUltraItemObject(owner), FFont(std::make_unique<TUltraFont>()),
      FButtons(std::make_unique<TUltraScrollButtonItems>(this))
{
    FFont->FontName = QStringLiteral("宋体");
    FFont->FontSize = 9;
    FFont->FontColor = 0xFF000000;
}

// Defined here, where TUltraFont is a complete type, as unique_ptr needs in order to delete it.
TUltraScrollButtonsBar::~TUltraScrollButtonsBar() = default;

int TUltraScrollButtonsBar::ButtonCount() const
{
    return FButtons->Count();
}

TUltraScrollButtonItem *TUltraScrollButtonsBar::ButtonAt(int position) const
{
    return FButtons->Button(position);
}

// With duplicate IDs the first in list order is returned; null when none matches.
TUltraScrollButtonItem *TUltraScrollButtonsBar::ButtonByID(int id) const
{
    for (int i = 0; i < FButtons->Count(); ++i)
        if (FButtons->Button(i)->ID == id)
            return FButtons->Button(i);
    return nullptr;
}

void TUltraScrollButtonsBar::Clear()
{
    FButtons->Clear();
    // Both hold IDs, so a new button that reuses an old ID would otherwise appear hot or pressed
    // at once.
    FHotIndex = -1;
    FPressedIndex = -1;
}

TUltraScrollButtonItem *TUltraScrollButtonsBar::AddButton()
{
    return FButtons->AddButton();
}

TUltraScrollButtonItem *TUltraScrollButtonsBar::AddButton(const QString &name, const QString &caption)
{
    TUltraScrollButtonItem *button = FButtons->AddButton();
    button->Name = name;
    button->Caption = caption;
    return button;
}

TUltraScrollButtonItem *TUltraScrollButtonsBar::HitTest(int x, int y) const
{
    for (int i = 0; i < FButtons->Count(); ++i) {
        TUltraScrollButtonItem *button = FButtons->Button(i);
        if (!button->HasArea())
            continue;
        // The inclusive rectangle under the exclusive test: the last column
        // and row of a button belong to no button, as callers expect.
        if (button->BoundsRect().Translated(Left, Top).ContainsExclusive(x, y))
            return button;
    }
    return nullptr;
}

// Works on a copy, so the hot styles never stick to FFont. Styles set on FFont itself are dropped:
// a button that is not hot is drawn plain.
void TUltraScrollButtonsBar::ApplyFont(QPainter &painter, bool hot) const
{
    TUltraFont font;
    font.Assign(*FFont);
    font.FontStyles = {};
    if (hot) {
        if (HotStyles & HotBold)
            font.FontStyles |= fsBold;
        if (HotStyles & HotUnderline)
            font.FontStyles |= fsUnderline;
    }
    font.ApplyTo(painter);
}

// Sets the button's natural size. For text only the width matters, since ArrangeButtons replaces
// the height with the bar's. It opens its own painter on Target, so no other painter may be active
// there during the call.
void TUltraScrollButtonsBar::MeasureButton(TUltraScrollButtonItem &button) const
{
    button.Width = 0;
    button.Height = 0;
    if (ButtonKind == TextButtons) {
        if (Target && !Target->isNull()) {
            QPainter painter(Target);
            ApplyFont(painter, button.ID == FHotIndex);
            button.Width = painter.fontMetrics().horizontalAdvance(button.Caption);
        } else {
            // With no image to measure on, each character counts as one full pixel size: 4
            // characters at 12 pixels give 48, and 52 with the padding below.
            button.Width = int(button.Caption.size()) * FFont->PixelSize();
        }
        button.Width += 4;
    } else if (!button.NormalPicture.isNull()) {
        button.Width = button.NormalPicture.width();
        button.Height = button.NormalPicture.height();
    }
}

// Places buttons until one does not fit; that one and those after it get empty bounds, which hides
// them from HitTest and Paint. No smaller button further on is tried.
void TUltraScrollButtonsBar::ArrangeButtons()
{
    const int count = FButtons->Count();
    if (Arrangement == ArrangeFromLeft) {
        int x = 0;
        int i = 0;
        for (; i < count; ++i) {
            TUltraScrollButtonItem &button = *FButtons->Button(i);
            button.Left = x;
            button.Top = 0;
            MeasureButton(button);
            button.Height = Height;
            // With Width 100, Spacing 4 and buttons 30 wide, the lefts are 0, 34 and 68. The third
            // ends at 98 and fits; x becomes 102, so the loop stops.
            if (button.Left + button.Width > Width)
                break; // it crosses the far edge: left out with the rest
            x += Spacing + button.Width;
            if (x > Width - 1) {
                // This button fits, so step past it before the rest are emptied.
                ++i;
                break;
            }
        }
        for (; i < count; ++i)
            FButtons->Button(i)->SetEmptyBounds();
    } else if (Arrangement == ArrangeFromRight) {
        // Runs from the last button backwards, so the last one sits at the right edge and the
        // first ones are dropped when space runs out. With the numbers above, the lefts are 70, 36
        // and 2.
        int x = Width;
        int i = count - 1;
        for (; i >= 0; --i) {
            TUltraScrollButtonItem &button = *FButtons->Button(i);
            button.Top = 0;
            MeasureButton(button);
            button.Height = Height;
            x -= button.Width;
            button.Left = x;
            if (button.Left < 0)
                break; // it crosses the near edge: left out with the rest
            x -= Spacing;
            if (x < 0) {
                --i;
                break;
            }
        }
        for (; i >= 0; --i)
            FButtons->Button(i)->SetEmptyBounds();
    }
}

void TUltraScrollButtonsBar::Paint()
{
    if (!Target || Target->isNull())
        return;
    BeforePaint();
    QPainter painter(Target);
    // Nothing reaches outside the bar, not even a pressed caption's shift.
    painter.setClipRect(QRect(Left, Top, Width, Height));
    TUltraGraphicUtils::PreparePictureDrawing(painter);
    for (int i = 0; i < FButtons->Count(); ++i) {
        const TUltraScrollButtonItem &button = *FButtons->Button(i);
        if (button.HasArea())
            PaintButton(painter, button);
    }
}

void TUltraScrollButtonsBar::PaintButton(QPainter &painter, const TUltraScrollButtonItem &button)
{
    const bool pressed = FPressedIndex != -1 && button.ID == FPressedIndex;
    // In text mode a press anywhere suppresses the hot look of the other buttons. With button 3
    // pressed and 5 hot, caption 5 is drawn plain, while picture 5 below still uses HotPicture.
    const bool hot = !pressed && FPressedIndex == -1 && button.ID == FHotIndex;
    // Exclusive: the picture or caption fills Width x Height pixels.
    TUltraRect rect = TUltraRect::ExclusiveFromSize(button.Left, button.Top, button.Width, button.Height);
    if (ButtonKind == TextButtons) {
        ApplyFont(painter, pressed || hot);
        if (pressed)
            rect = rect.Translated(1, 1);
        rect = rect.Translated(Left, Top);
        painter.drawText(rect.ToQRectExclusive(), Qt::AlignLeft | Qt::AlignTop, button.Caption);
        return;
    }
    if (button.NormalPicture.isNull())
        return;
    // Pictures show the hot look also while another button is pressed.
    const QImage &picture = pressed                   ? button.PressedPicture
                            : button.ID == FHotIndex ? button.HotPicture
                                                     : button.NormalPicture;
    // There is no fallback to NormalPicture: a button lacking the picture for its current state is
    // not drawn in that state.
    if (picture.isNull())
        return;
    // The picture is scaled to the button's rectangle, so it stretches to the bar's height.
    painter.drawImage(rect.Translated(Left, Top).ToQRectExclusive(), picture);
}

void TUltraScrollButtonsBar::DoChange()
{
    if (OnChange)
        OnChange(this);
}

// The click is reported on the press, not on release. FPressedIndex is set before DoChange so that
// an OnChange handler already sees the pressed state. The result is false on every path.
bool TUltraScrollButtonsBar::MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers, int x, int y)
{
    FMouseDown = true;
    FMouseButton = button;
    TUltraScrollButtonItem *hit = HitTest(x, y);
    if (hit) {
        if (SelectMode) {
            if (OnSelect)
                OnSelect(this, hit->ID);
        } else {
            FPressedIndex = hit->ID;
        }
        DoChange();
        if (OnButtonClick)
            OnButtonClick(this, hit);
    } else if (SelectMode) {
        if (OnSelect)
            OnSelect(this, -1);
    } else {
        FPressedIndex = -1;
    }
    return false;
}

void TUltraScrollButtonsBar::MouseMove(Qt::KeyboardModifiers, int x, int y)
{
    // The hot button stays frozen while a button is held down, and in SelectMode.
    if (SelectMode || FPressedIndex != -1)
        return;
    const TUltraScrollButtonItem *hit = HitTest(x, y);
    const int hot = hit ? hit->ID : -1;
    // Moves within the same button report nothing, which spares needless change calls.
    if (hot != FHotIndex) {
        FHotIndex = hot;
        DoChange();
    }
}

// Ends the press wherever the cursor is. FHotIndex keeps its value until the next MouseMove.
void TUltraScrollButtonsBar::MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int, int)
{
    FMouseDown = false;
    FPressedIndex = -1;
    DoChange();
}
