/*
 * Holds the address of a list row (level, parent index, index) and the base of the objects that
 * paint rows. The painter keeps its bounds, margins and client area together: its setters for
 * bounds and margins recompute the client area at once. Its address serves to look the row up in
 * the selection. Layout, measuring and painting have empty bodies here, and GetItemRect simply
 * answers with the whole bounds.
 */
#include "controls/UltraListShowItems.h"

#include "controls/UltraFont.h"
#include "controls/UltraListShowSelection.h"
#include "controls/UltraMargin.h"
#include "foundation/UltraStream.h"

// ---------------------------------------------------------------- address

TUltraListShowItemData::TUltraListShowItemData(TUltraComponent *owner) : TUltraItemObject(owner) {}

// Stores before it notifies, so the handler already sees the new value; setting an equal value
// raises no event.
void TUltraListShowItemData::Store(int &field, int value)
{
    if (field == value)
        return;
    field = value;
    if (OnDataChange)
        OnDataChange(this);
}

void TUltraListShowItemData::SetLevel(int value) { Store(FLevel, value); }
void TUltraListShowItemData::SetParentIndex(int value) { Store(FParentIndex, value); }
void TUltraListShowItemData::SetIndex(int value) { Store(FIndex, value); }

// Writes the fields directly, so OnDataChange is not called.
void TUltraListShowItemData::Reset()
{
    FLevel = FParentIndex = FIndex = -1;
    ShowX = ShowY = -1;
    ShowWidth = ShowHeight = 0;
}

// Sets the whole address in one go and, unlike the single setters, without OnDataChange. The shown
// position and size are cleared along with it.
void TUltraListShowItemData::SetAddress(int level, int parentIndex, int index)
{
    FLevel = level;
    FParentIndex = parentIndex;
    FIndex = index;
    ShowX = ShowY = -1;
    ShowWidth = ShowHeight = 0;
}

// Goes through the setters, so up to three events are raised, and a handler called early sees an
// address only partly copied. The Show fields are not copied, and a source of another type changes
// nothing.
void TUltraListShowItemData::Assign(const TUltraComponent &source)
{
    if (const auto *other = dynamic_cast<const TUltraListShowItemData *>(&source)) {
        SetLevel(other->FLevel);
        SetParentIndex(other->FParentIndex);
        SetIndex(other->FIndex);
    }
}

// ---------------------------------------------------------------- row painter

TUltraListShowItemObject::TUltraListShowItemObject(TUltraListShowObject *listView, TUltraComponent *owner)
    : TUltraItemObject(owner),
      FListView(listView),
      FItemData(std::make_unique<TUltraListShowItemData>()),
      FMargin(std::make_unique<TUltraMargin>()),
      FClientArea(std::make_unique<TUltraClientArea>())
{
    const TColor32 fontColors[FontCount] = {0xFF7F7F7F, 0xFFEDEDED, 0xFFEDEDED};
    for (int n = 0; n < FontCount; ++n) {
        FFonts[size_t(n)] = std::make_unique<TUltraFont>();
        FFonts[size_t(n)]->FontName = QStringLiteral("Arial");
        FFonts[size_t(n)]->FontSize = 9;
        FFonts[size_t(n)]->FontColor = fontColors[n];
    }
}

TUltraListShowItemObject::~TUltraListShowItemObject() = default;

// The font stays owned by this object; an n outside 0 .. FontCount - 1 gives null.
TUltraFont *TUltraListShowItemObject::Font(int n) const
{
    return n >= 0 && n < FontCount ? FFonts[size_t(n)].get() : nullptr;
}

void TUltraListShowItemObject::SetItemHeight(int value)
{
    FItemHeight = value;
    UpdateClientArea();
}

void TUltraListShowItemObject::SetItemLeft(int value)
{
    FItemLeft = value;
    UpdateClientArea();
}

void TUltraListShowItemObject::SetItemTop(int value)
{
    FItemTop = value;
    UpdateClientArea();
}

void TUltraListShowItemObject::SetItemWidth(int value)
{
    FItemWidth = value;
    UpdateClientArea();
}

// Takes the margins off the bounds: left 10, width 100 and side margins of 5 give a client area
// from 15 with width 90. It has to run after each change of bounds or margins.
void TUltraListShowItemObject::UpdateClientArea()
{
    FClientArea->SetArea(FItemLeft + FMargin->Left, FItemTop + FMargin->Top,
                         FItemWidth - FMargin->Left - FMargin->Right, FItemHeight - FMargin->Top - FMargin->Bottom);
}

void TUltraListShowItemObject::CalcItemLayout(int, int, int) {}

bool TUltraListShowItemObject::QueryFlag()
{
    return false;
}

void TUltraListShowItemObject::PaintItem() {}

void TUltraListShowItemObject::ResetLayout()
{
    AdvanceLayout = true;
}

void TUltraListShowItemObject::GetItemRect(int, int, int, TUltraRect &rect)
{
    rect = GetBoundsRect();
}

void TUltraListShowItemObject::MeasureItem() {}

void TUltraListShowItemObject::BeforeMeasureItem() {}

void TUltraListShowItemObject::SetMargins(int left, int top, int right, int bottom)
{
    FMargin->SetMargins(left, top, right, bottom);
    UpdateClientArea();
}

// right and bottom are inclusive, hence the + 1: 10 to 19 is a width of 10. GetBoundsRect builds
// its rectangle by the same rule.
void TUltraListShowItemObject::SetItemBounds(int left, int top, int right, int bottom)
{
    SetItemLeft(left);
    SetItemTop(top);
    SetItemWidth(right - left + 1);
    SetItemHeight(bottom - top + 1);
    UpdateClientArea();
}

TUltraRect TUltraListShowItemObject::GetBoundsRect() const
{
    return TUltraRect::InclusiveFromSize(FItemLeft, FItemTop, FItemWidth, FItemHeight);
}

// Without a selection object no row counts as selected. The lookup goes by address, so it follows
// whatever FItemData holds at the moment.
bool TUltraListShowItemObject::IsSelected() const
{
    return FSelection
           && FSelection->IndexOf(FItemData->Level(), FItemData->ParentIndex(), FItemData->Index()) >= 0;
}

// Reads in exactly the order SaveToStream writes. Of the fonts only the first is in the record;
// the others keep what they have.
void TUltraListShowItemObject::LoadFromStream(TUltraStream &stream)
{
    FMargin->LoadFromStream(stream);
    FClientArea->LoadFromStream(stream);
    FFonts[0]->LoadFromStream(stream);
    for (TColor32 &color : Colors)
        color = TColor32(stream.ReadInteger());
    TUltraItemObject::LoadFromStream(stream);
}

void TUltraListShowItemObject::SaveToStream(TUltraStream &stream) const
{
    FMargin->SaveToStream(stream);
    FClientArea->SaveToStream(stream);
    FFonts[0]->SaveToStream(stream);
    // The cast keeps the bits: 0xFF7F7F7F is written as -8421505, and the cast back to TColor32 on
    // loading restores it.
    for (TColor32 color : Colors)
        stream.WriteInteger(qint32(color));
    TUltraItemObject::SaveToStream(stream);
}
