#pragma once

#include "foundation/UltraObjects.h"

#include <memory>
#include <vector>

// One top-level row that intersects the visible area. The list view fills
// ShowIndex (the row's Index), Level and ParentIndex; the rectangle stays 0.
class TUltraShowScopeItem : public TUltraItemObject
{
    ULTRA_CLASS(TUltraShowScopeItem)

public:
    using TUltraItemObject::TUltraItemObject;

    int ShowIndex = -1;
    int ParentIndex = -1;
    int Level = 0;
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
};

// A plain list of scope rows, apart from the object model's children and
// never streamed.
class TUltraShowScopeItems : public TUltraItemObject
{
    ULTRA_CLASS(TUltraShowScopeItems)

public:
    using TUltraItemObject::TUltraItemObject;
    ~TUltraShowScopeItems() override;

    // Creates, appends and returns a row.
    TUltraShowScopeItem *AddScopeItem();
    int ScopeCount() const { return static_cast<int>(FItems.size()); }
    // Null out of range.
    TUltraShowScopeItem *ScopeItem(int position) const;
    // Frees the rows.
    void Clear() override;

private:
    std::vector<std::unique_ptr<TUltraShowScopeItem>> FItems;
};

// The rows a list view currently shows. Only ShowItems is kept up to date;
// the four numbers keep their creation values.
class TUltraShowScope : public TUltraItemObject
{
    ULTRA_CLASS(TUltraShowScope)

public:
    explicit TUltraShowScope(TUltraComponent *owner = nullptr);
    ~TUltraShowScope() override;

    int StartIndex = -1;
    int EndIndex = -1;
    int ShowTop = 0;
    int ShowBottom = 0;
    TUltraShowScopeItems *ShowItems() const { return FShowItems.get(); }

private:
    std::unique_ptr<TUltraShowScopeItems> FShowItems;
};
