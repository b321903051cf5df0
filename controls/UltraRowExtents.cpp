#include "controls/UltraRowExtents.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

// Rounded towards minus infinity, whatever the signs.
int64_t FloorDiv(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return q * b != a && (a < 0) != (b < 0) ? q - 1 : q;
}

int ClampToInt(int64_t value)
{
    return int(std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

void TUltraRowExtents::Clear()
{
    FMaxBottom.clear();
    FMinTop.clear();
    FHeight = 0;
    FUniform = false;
    FUniformCount = 0;
    FFirst = TUltraRect();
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
    FHeight += rect.InclusiveHeight();
}

void TUltraRowExtents::Seal()
{
    for (size_t i = FMinTop.size(); i-- > 1;)
        FMinTop[i - 1] = std::min(FMinTop[i - 1], FMinTop[i]);
}

void TUltraRowExtents::SetUniform(int count, const TUltraRect &first)
{
    Clear();
    FUniform = true;
    FUniformCount = std::max(0, count);
    FFirst = first;
    FHeight = ClampToInt(int64_t(FUniformCount) * first.InclusiveHeight());
}

std::pair<int, int> TUltraRowExtents::RowsReaching(int top, int bottom) const
{
    if (FUniform)
        return UniformRowsReaching(top, bottom);
    const auto first = std::lower_bound(FMaxBottom.begin(), FMaxBottom.end(), top);
    const auto firstIndex = first - FMaxBottom.begin();
    const auto end = std::upper_bound(FMinTop.begin() + firstIndex, FMinTop.end(), bottom);
    return {int(firstIndex), int(end - FMinTop.begin())};
}

std::pair<int, int> TUltraRowExtents::UniformRowsReaching(int top, int bottom) const
{
    // Empty rows reach nothing, as the search over measured rows finds.
    if (!FFirst.IsValid())
        return {FUniformCount, FUniformCount};
    // Row i spans FFirst.Top + i * height .. FFirst.Bottom + i * height: the
    // first row whose bottom reaches top, the first after it whose top lies
    // below bottom.
    const int64_t height = FFirst.InclusiveHeight();
    const int64_t first = -FloorDiv(int64_t(FFirst.Bottom) - top, height);
    const int64_t end = FloorDiv(int64_t(bottom) - FFirst.Top, height) + 1;
    const int firstIndex = int(std::clamp<int64_t>(first, 0, FUniformCount));
    return {firstIndex, int(std::clamp<int64_t>(end, firstIndex, FUniformCount))};
}
