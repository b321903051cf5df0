/*
 * Runs a list of filters over one parameter string and gathers the outcome in the object that
 * holds the list. Execute clears the previous outcome, lets PreCheck end the run early, and then
 * puts the enabled filters through RunFilter one after another. The base Test and PreCheck both
 * answer false, so matching comes from overrides.
 */
#include "server/FilterModules.h"

ULTRA_REGISTER_CLASS(TUltraFilterItemObject)
ULTRA_REGISTER_CLASS(TUltraFilterItems)
ULTRA_REGISTER_CLASS(TUltraFiltersObject)

TUltraFilterItemObject::TUltraFilterItemObject(TUltraComponent *owner) : TUltraItemObject(owner)
{
    // Filters run in the order they were added.
    SetSorted(false);
}

void TUltraFilterItemObject::ResetResult()
{
    ResultText.clear();
    Matched = false;
    StopMark = false;
}

bool TUltraFilterItemObject::Test()
{
    return false;
}

TUltraFilterItemObject *TUltraFilterItemObject::NewFilter()
{
    return new TUltraFilterItemObject;
}

int TUltraFilterItemObject::AddFilter(TUltraFilterItemObject *Filter)
{
    return Add(Filter);
}

TUltraFilterItems::TUltraFilterItems(TUltraComponent *owner) : TUltraFilterItemObject(owner)
{
}

TUltraFilterItemObject *TUltraFilterItems::GetFilter(int Index) const
{
    return ItemAs<TUltraFilterItemObject>(Index);
}

TUltraFiltersObject::TUltraFiltersObject(TUltraComponent *owner)
    : TUltraItemObject(owner), FFilters(new TUltraFilterItems(this))
{
}

bool TUltraFiltersObject::PreCheck(const QString &)
{
    return false;
}

void TUltraFiltersObject::InitFilters()
{
    FFilters->Clear();
}

void TUltraFiltersObject::RunFilter(TUltraFilterItemObject *Filter, const QString &Parameters)
{
    if (!Filter)
        return;
    Filter->Parameters = Parameters;
    // Clears what an earlier run left, since Execute reads Matched right after this call.
    Filter->ResetResult();
    if (Filter->Test())
        Filter->Matched = true;
}

void TUltraFiltersObject::Execute(const QString &Parameters)
{
    this->Parameters = Parameters;
    ResultText.clear();
    Matched = false;
    StopMark = false;
    // True ends the run before any filter is tried; the results then hold whatever PreCheck itself
    // set.
    if (PreCheck(Parameters))
        return;
    for (int i = 0; i < FFilters->Count(); ++i) {
        TUltraFilterItemObject *filter = FFilters->GetFilter(i);
        if (!filter || !filter->Enabled)
            continue;
        RunFilter(filter, Parameters);
        if (!filter->Matched)
            continue;
        // Only the first match decides StopMark, and a set mark ends the run there.
        if (!Matched) {
            Matched = true;
            StopMark = filter->StopMark;
            if (StopMark)
                return;
        }
        // Each later match overwrites the text: if two filters match with "A" and then "B", "B"
        // remains.
        ResultText = filter->ResultText;
    }
}
