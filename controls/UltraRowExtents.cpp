#include "controls/UltraRowExtents.h"

#include <algorithm>
#include <limits>

void TUltraRowExtents::Clear()
{
    FMaxBottom.clear();
    FMinTop.clear();
}

void TUltraRowExtents::Reserve(int count)
{
    FMaxBottom.reserve(size_t(std::max(0, count)));
    FMinTop.reserve(size_t(std::max(0, count)));
}

void TUltraRowExtents::Append(const TUltraRect &rect)
{
    // An empty row counts as reaching above everything and starting below.
    const int previous = FMaxBottom.empty() ? std::numeric_limits<int>::min() : FMaxBottom.back();
    FMaxBottom.push_back(rect.IsValid() ? std::max(previous, rect.Bottom) : previous);
    FMinTop.push_back(rect.IsValid() ? rect.Top : std::numeric_limits<int>::max());
}

void TUltraRowExtents::Seal()
{
    for (size_t i = FMinTop.size(); i-- > 1;)
        FMinTop[i - 1] = std::min(FMinTop[i - 1], FMinTop[i]);
}

std::pair<int, int> TUltraRowExtents::RowsReaching(int top, int bottom) const
{
    const auto first = std::lower_bound(FMaxBottom.begin(), FMaxBottom.end(), top);
    const auto firstIndex = first - FMaxBottom.begin();
    const auto end = std::upper_bound(FMinTop.begin() + firstIndex, FMinTop.end(), bottom);
    return {int(firstIndex), int(end - FMinTop.begin())};
}
