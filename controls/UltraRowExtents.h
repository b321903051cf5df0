#pragma once

#include "controls/UltraRect.h"

#include <utility>
#include <vector>

// Where the top-level rows of a list lie, as its last layout measured them,
// so that the rows a band of content reaches are found by binary search
// instead of a walk from the first row. Rows come in content order; an empty
// rectangle reaches nothing and does not upset the search.
class TUltraRowExtents
{
public:
    void Clear();
    void Reserve(int count);
    // The next row's rectangle (inclusive); Seal after the last.
    void Append(const TUltraRect &rect);
    void Seal();
    int Count() const { return static_cast<int>(FMaxBottom.size()); }

    // Rows [first, end): no row outside them reaches content rows
    // top..bottom (inclusive).
    std::pair<int, int> RowsReaching(int top, int bottom) const;

private:
    // The largest Bottom among rows 0..i, and after Seal the smallest Top
    // among rows i..Count() - 1: both never decrease, whatever the rows.
    std::vector<int> FMaxBottom;
    std::vector<int> FMinTop;
};
