#pragma once

#include "controls/UltraRect.h"

#include <utility>
#include <vector>

// Where the top-level rows of a list lie, as its last layout measured them,
// so that the rows a band of content reaches are found by binary search
// instead of a walk from the first row. Rows come in content order; an empty
// rectangle reaches nothing and does not upset the search.
//
// Rows of one height need no record per row: SetUniform places them all from
// the first, and the rows a band reaches follow from its edges.
class TUltraRowExtents
{
public:
    void Clear();
    void Reserve(int count);
    // The next row's rectangle (inclusive); Seal after the last.
    void Append(const TUltraRect &rect);
    void Seal();
    // Instead of Append: count rows, each as tall as first and right below
    // the one before.
    void SetUniform(int count, const TUltraRect &first);
    int Count() const { return FUniform ? FUniformCount : static_cast<int>(FMaxBottom.size()); }
    // The sum of the rows' heights.
    int Height() const { return FHeight; }

    // Rows [first, end): no row outside them reaches content rows
    // top..bottom (inclusive).
    std::pair<int, int> RowsReaching(int top, int bottom) const;

private:
    std::pair<int, int> UniformRowsReaching(int top, int bottom) const;

    // The largest Bottom among rows 0..i, and after Seal the smallest Top
    // among rows i..Count() - 1: both never decrease, whatever the rows.
    std::vector<int> FMaxBottom;
    std::vector<int> FMinTop;
    int FHeight = 0;
    bool FUniform = false;
    int FUniformCount = 0;
    TUltraRect FFirst;
};
