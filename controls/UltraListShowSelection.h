#pragma once

#include "foundation/UltraObjects.h"

#include <memory>

class TUltraListShowItemData;
class TUltraListShowObject;

// One selected row: its address, and the list view it belongs to. A change
// of the address calls DataChanged. Writes only the item record.
class TUltraListShowSelectedItemObject : public TUltraItemObject
{
    ULTRA_CLASS(TUltraListShowSelectedItemObject)

public:
    explicit TUltraListShowSelectedItemObject(TUltraComponent *owner = nullptr);
    ~TUltraListShowSelectedItemObject() override;

    TUltraListShowObject *ShowObject = nullptr; // not owned
    TUltraListShowItemData *ItemData() const { return FItemData.get(); }
    // The address is not empty.
    bool Selected() const;

    // Runs once for each changed part of the address; nothing here.
    virtual void DataChanged();
    // Resets the address.
    virtual void ClearItem();

    // dest's address takes this one's (dest's DataChanged runs per change).
    void AssignTo(TUltraListShowSelectedItemObject &dest) const { dest.Assign(*this); }
    void Assign(const TUltraComponent &source) override;

private:
    std::unique_ptr<TUltraListShowItemData> FItemData;
};

// The selection of a list view: the selected rows (the children, in the
// order they were selected), the hot row (under the mouse) and the focused
// row (last clicked). Writes only the item record.
class TUltraListShowSelectedItemsObject : public TUltraItemObject
{
    ULTRA_CLASS(TUltraListShowSelectedItemsObject)

public:
    explicit TUltraListShowSelectedItemsObject(TUltraComponent *owner = nullptr);
    ~TUltraListShowSelectedItemsObject() override;

    virtual int GetCount() const { return Count(); }
    // Stores the view and hands it to the hot row (the focused row keeps none).
    virtual void SetShowObject(TUltraListShowObject *view);
    TUltraListShowObject *ShowObject() const { return FShowObject; }

    TUltraListShowSelectedItemObject *HotItem() const { return FHotItem; }
    TUltraListShowSelectedItemObject *FocusedItem() const { return FFocusedItem; }
    // The child row a Shift+click takes its range from: the last one
    // clicked without Shift; empty when there is none.
    TUltraListShowItemData *AnchorItem() const { return FAnchorItem.get(); }

    // Frees the selected rows and empties the focused, the hot and the
    // anchor row.
    void Clear() override;
    // Position of the first selected row with that address; -1 when none.
    using TUltraLinkObject::IndexOf;
    int IndexOf(int level, int parentIndex, int index) const;
    // The selected row at position; null out of range.
    TUltraListShowSelectedItemObject *GetItem(int position) const
    {
        return ItemAs<TUltraListShowSelectedItemObject>(position);
    }
    // A new row owned by this object, with the view, not yet selected: Add
    // appends it to the selection.
    TUltraListShowSelectedItemObject *NewItem();

private:
    TUltraListShowObject *FShowObject = nullptr;
    TUltraListShowSelectedItemObject *FHotItem;     // owned
    TUltraListShowSelectedItemObject *FFocusedItem; // owned
    std::unique_ptr<TUltraListShowItemData> FAnchorItem;
};
