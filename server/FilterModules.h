#pragma once

#include "foundation/UltraObjects.h"

#include <QString>

// A chain of filters that one text runs through: each filter may match,
// leave a result text and ask the chain to stop.

class TUltraFilterItemObject : public TUltraItemObject
{
    ULTRA_CLASS(TUltraFilterItemObject)

public:
    explicit TUltraFilterItemObject(TUltraComponent *owner = nullptr);

    bool Enabled = true;   // a disabled filter is skipped
    QString Parameters;    // the text under test, set before each run
    QString ResultText;    // what the filter leaves when it matches
    bool Matched = false;
    bool StopMark = false; // the chain ends at this filter

    // Clears the result text, Matched and StopMark.
    virtual void ResetResult();
    // The filter's own test on Parameters; it may set the result itself.
    virtual bool Test();
    // A new filter of the same kind, owned by the caller.
    virtual TUltraFilterItemObject *NewFilter();
    // Appends Filter to this object's children; its index.
    virtual int AddFilter(TUltraFilterItemObject *Filter);
};

// The filters of a chain, in order.
class TUltraFilterItems : public TUltraFilterItemObject
{
    ULTRA_CLASS(TUltraFilterItems)

public:
    explicit TUltraFilterItems(TUltraComponent *owner = nullptr);

    bool Test() override { return false; }
    TUltraFilterItemObject *NewFilter() override { return nullptr; }

    // nullptr when Index is out of range.
    TUltraFilterItemObject *GetFilter(int Index) const;
};

class TUltraFiltersObject : public TUltraItemObject
{
    ULTRA_CLASS(TUltraFiltersObject)

public:
    explicit TUltraFiltersObject(TUltraComponent *owner = nullptr);

    QString Parameters;
    TUltraFilterItems *Filters() const { return FFilters; }
    QString ResultText;    // of the last run
    bool Matched = false;  // some filter matched in the last run
    bool StopMark = false; // the stop mark of the first matching filter

    // True ends a run before any filter.
    virtual bool PreCheck(const QString &Parameters);
    // Builds the default filters; the base only empties the list.
    virtual void InitFilters();

    // Sets the filter's parameters, resets it and tests it; a True test sets
    // its Matched.
    static void RunFilter(TUltraFilterItemObject *Filter, const QString &Parameters);
    // Runs Parameters through the enabled filters in order. The first match
    // decides the stop mark; a stop ends the run with an empty result text,
    // otherwise the last match's text remains.
    void Execute(const QString &Parameters);

private:
    TUltraFilterItems *FFilters; // owned through the component tree
};
