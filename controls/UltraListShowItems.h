#pragma once

#include "controls/UltraColor.h"
#include "controls/UltraRect.h"
#include "foundation/UltraObjects.h"

#include <array>
#include <functional>
#include <memory>

class TUltraClientArea;
class TUltraFont;
class TUltraListShowObject;
class TUltraListShowSelectedItemsObject;
class TUltraMargin;

// Rows of the two-level list are named by three integers, always in this
// order:
//   Level        0 for a top-level row, 1 for a row under one
//   ParentIndex  Index of the parent row; -1 for a top-level row
//   Index        position among the rows of the same parent, from 0
// (-1, -1, -1) names no row. A top-level address has ParentIndex -1 and so
// counts as empty: the views address their rows as (0, -1, g) and (1, g, i)
// and test emptiness on the second level only.

// A row address with the rectangle where the row was last shown (content
// coordinates). Changing one of the three through its setter fires
// OnDataChange once per changed value. Writes only the item record.
class TUltraListShowItemData : public TUltraItemObject
{
    ULTRA_CLASS(TUltraListShowItemData)

public:
    explicit TUltraListShowItemData(TUltraComponent *owner = nullptr);

    int Level() const { return FLevel; }
    void SetLevel(int value);
    int ParentIndex() const { return FParentIndex; }
    void SetParentIndex(int value);
    int Index() const { return FIndex; }
    void SetIndex(int value);

    int ShowX = 0;
    int ShowY = 0;
    int ShowWidth = 0;
    int ShowHeight = 0;
    // Free reference for the user of the address; not owned.
    TUltraComponent *DataObject = nullptr;
    std::function<void(TUltraListShowItemData *sender)> OnDataChange;

    // (-1, -1, -1) without events; ShowX, ShowY -1, ShowWidth, ShowHeight 0.
    void Reset();
    // Stores the address without events and resets the shown rectangle.
    void SetAddress(int level, int parentIndex, int index);
    // True when any of the three is -1.
    bool IsEmpty() const { return FLevel == -1 || FParentIndex == -1 || FIndex == -1; }
    bool IsSameItem(int level, int parentIndex, int index) const
    {
        return FLevel == level && FParentIndex == parentIndex && FIndex == index;
    }
    bool IsSameItem(const TUltraListShowItemData &other) const
    {
        return IsSameItem(other.FLevel, other.FParentIndex, other.FIndex);
    }

    // Copies the address through dest's setters (so its events fire); the
    // shown rectangle and DataObject stay.
    void AssignTo(TUltraListShowItemData &dest) const { dest.Assign(*this); }
    void Assign(const TUltraComponent &source) override;

private:
    void Store(int &field, int value);

    int FLevel = -1;
    int FParentIndex = -1;
    int FIndex = -1;
};

// The row painter. The list view holds one; before it measures, places or
// paints a row it loads the row's address into ItemData, sets the bounds and
// calls the virtual operations, which the views override. The client area
// always follows the bounds less the margins.
//
// Record (no version of its own): the Margin record, the ClientArea record,
// the first font's record, Int32 Colors[0..3], then the item record.
class TUltraListShowItemObject : public TUltraItemObject
{
    ULTRA_CLASS(TUltraListShowItemObject)

public:
    static constexpr int FontCount = 3;
    static constexpr int ColorCount = 4;

    explicit TUltraListShowItemObject(TUltraListShowObject *listView = nullptr, TUltraComponent *owner = nullptr);
    ~TUltraListShowItemObject() override;

    TUltraListShowObject *ListView() const { return FListView; }
    // The selection IsSelected consults; the list view sets it when it takes
    // the painter. Not owned.
    TUltraListShowSelectedItemsObject *Selection() const { return FSelection; }
    void SetSelection(TUltraListShowSelectedItemsObject *selection) { FSelection = selection; }

    // The address of the row being measured, placed or painted.
    TUltraListShowItemData *ItemData() const { return FItemData.get(); }
    int ItemLeft() const { return FItemLeft; }
    int ItemTop() const { return FItemTop; }
    int ItemWidth() const { return FItemWidth; }
    int ItemHeight() const { return FItemHeight; }
    TUltraMargin *Margin() const { return FMargin.get(); }
    TUltraClientArea *ClientArea() const { return FClientArea.get(); }
    // Fonts and colours for the views; the list view reads none of them.
    // Fonts: "Arial" 9 in 0xFF7F7F7F, 0xFFEDEDED and 0xFFEDEDED.
    TUltraFont *Font(int n) const;
    std::array<TColor32, ColorCount> Colors{0xFF000000, 0xFF2735B8, 0xFFBABAFF, 0xFF9391FF};
    // Set by ResetLayout and by the list view before each row; cleared while
    // the list view asks for a row's children. Views add a row's height to
    // their running layout position only while it is set.
    bool AdvanceLayout = true;
    // Set by a painter whose top-level rows are all as tall as row 0 and lie
    // one right below the other from it, whatever their data (rows of fixed
    // height): a layout then prepares and measures row 0 alone and places
    // the others by their index. Rows below the top level may still vary.
    bool UniformTopRows = false;

    virtual void SetItemHeight(int value);
    virtual void SetItemLeft(int value);
    virtual void SetItemTop(int value);
    virtual void SetItemWidth(int value);
    // ClientArea := the bounds less the margins.
    virtual void UpdateClientArea();
    // Lays out one row; nothing here.
    virtual void CalcItemLayout(int level, int parentIndex, int index);
    virtual bool QueryFlag();
    // Paints the row named by ItemData into the list view's paint buffer;
    // nothing here.
    virtual void PaintItem();
    virtual void ResetLayout();
    // The rectangle (content coordinates, inclusive) of the addressed row,
    // whether ItemData holds that address or not. The base answers the
    // current bounds.
    virtual void GetItemRect(int level, int parentIndex, int index, TUltraRect &rect);
    virtual void MeasureItem();
    virtual void BeforeMeasureItem();
    virtual void SetMargins(int left, int top, int right, int bottom);
    // From an inclusive rectangle: width Right - Left + 1, height Bottom - Top + 1.
    virtual void SetItemBounds(int left, int top, int right, int bottom);

    // The bounds as an inclusive rectangle.
    TUltraRect GetBoundsRect() const;
    void SetBoundsRect(const TUltraRect &rect) { SetItemBounds(rect.Left, rect.Top, rect.Right, rect.Bottom); }
    // True when the selection holds the address of ItemData.
    bool IsSelected() const;

    void LoadFromStream(TUltraStream &stream) override;
    void SaveToStream(TUltraStream &stream) const override;

private:
    TUltraListShowObject *FListView;
    TUltraListShowSelectedItemsObject *FSelection = nullptr;
    std::unique_ptr<TUltraListShowItemData> FItemData;
    std::unique_ptr<TUltraMargin> FMargin;
    std::unique_ptr<TUltraClientArea> FClientArea;
    std::array<std::unique_ptr<TUltraFont>, FontCount> FFonts;
    int FItemLeft = 0;
    int FItemTop = 0;
    int FItemWidth = 0;
    int FItemHeight = 0;
};
