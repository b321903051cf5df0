/*
 * Keeps a list view's selection as records of row addresses. Selected rows are children of the
 * selection object, while the hot, focused and anchor rows live beside them and are emptied, not
 * freed, by Clear. A row joins by NewItem, then its address, then Add.
 */
#include "controls/UltraListShowSelection.h"

#include "controls/UltraListShowItems.h"

TUltraListShowSelectedItemObject::TUltraListShowSelectedItemObject(TUltraComponent *owner)
    : TUltraItemObject(owner), FItemData(std::make_unique<TUltraListShowItemData>())
{
    // The callback reaches overrides of DataChanged, since the call is virtual and made through
    // this.
    FItemData->OnDataChange = [this](TUltraListShowItemData *) { DataChanged(); };
}

// Defined here because the header only forward-declares the record that unique_ptr must delete.
TUltraListShowSelectedItemObject::~TUltraListShowSelectedItemObject() = default;

bool TUltraListShowSelectedItemObject::Selected() const
{
    return !FItemData->IsEmpty();
}

void TUltraListShowSelectedItemObject::DataChanged() {}

void TUltraListShowSelectedItemObject::ClearItem()
{
    FItemData->Reset();
}

void TUltraListShowSelectedItemObject::Assign(const TUltraComponent &source)
{
    // A source of another class changes nothing; ShowObject is not copied either.
    if (const auto *other = dynamic_cast<const TUltraListShowSelectedItemObject *>(&source))
        other->FItemData->AssignTo(*FItemData);
}

// ---------------------------------------------------------------- selection

TUltraListShowSelectedItemsObject::TUltraListShowSelectedItemsObject(TUltraComponent *owner)
    : TUltraItemObject(owner)
    , FHotItem(new TUltraListShowSelectedItemObject(this))
    , FFocusedItem(new TUltraListShowSelectedItemObject(this))
    , FAnchorItem(std::make_unique<TUltraListShowItemData>())
{
}

TUltraListShowSelectedItemsObject::~TUltraListShowSelectedItemsObject() = default;

void TUltraListShowSelectedItemsObject::SetShowObject(TUltraListShowObject *view)
{
    FShowObject = view;
    // Rows made earlier by NewItem keep the view they were given.
    FHotItem->ShowObject = view;
}

void TUltraListShowSelectedItemsObject::Clear()
{
    TUltraItemObject::Clear();
    FFocusedItem->ClearItem();
    FHotItem->ClearItem();
    FAnchorItem->Reset();
}

int TUltraListShowSelectedItemsObject::IndexOf(int level, int parentIndex, int index) const
{
    for (int i = 0; i < Count(); ++i) {
        const TUltraListShowSelectedItemObject *item = GetItem(i);
        // Linear search, so its cost grows with the selection.
        if (item && item->ItemData()->IsSameItem(level, parentIndex, index))
            return i;
    }
    return -1;
}

TUltraListShowSelectedItemObject *TUltraListShowSelectedItemsObject::NewItem()
{
    auto *item = new TUltraListShowSelectedItemObject(this);
    item->ShowObject = FShowObject;
    return item;
}
