/*
 * Keeps scope rows in a vector that owns them, and a scope object that owns one such list.
 */
#include "controls/UltraShowScope.h"

TUltraShowScopeItems::~TUltraShowScopeItems() = default;

// The row stays owned by the list; its address holds while the list grows, until Clear.
TUltraShowScopeItem *TUltraShowScopeItems::AddScopeItem()
{
    FItems.push_back(std::make_unique<TUltraShowScopeItem>());
    return FItems.back().get();
}

TUltraShowScopeItem *TUltraShowScopeItems::ScopeItem(int position) const
{
    return position >= 0 && position < ScopeCount() ? FItems[size_t(position)].get() : nullptr;
}

void TUltraShowScopeItems::Clear()
{
    TUltraItemObject::Clear();
    FItems.clear();
}

TUltraShowScope::TUltraShowScope(TUltraComponent *owner)
    : TUltraItemObject(owner), FShowItems(std::make_unique<TUltraShowScopeItems>())
{
}

TUltraShowScope::~TUltraShowScope() = default;
