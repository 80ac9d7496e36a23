#include "blocks/render/strand_grids.h"

#include "foundation/curves/weight_grid.h"

#include <algorithm>
#include <cmath>
#include <utility>

bool CMarkGrid::Reset(const CRectangle& rect, const CRectangle* clip)
{
    CRectangle cut = rect;
    if (clip != nullptr && !CRectangle::Intersect(cut, rect, *clip))
        return false;
    if (cut.IsEmpty() || !GridFitsMemory(int64_t{cut.right} - cut.left + 1, int64_t{cut.bottom} - cut.top + 1,
                                         sizeof(CMarkCell)))
        return false;
    if (!SetRect(cut, static_cast<const CRectangle*>(nullptr)))
        return false;
    // SetRect keeps what cells that stay inside held: free them all.
    rows.ForEach(
        [](TSegmentArray<CMarkCell>& row) { row.ForEach([](CMarkCell& cell) { cell = CMarkCell{}; }); });
    positions.RemoveAll();
    return true;
}

namespace {

// Narrows [low, high] to the t for which o + t d lies within [min, max].
bool NarrowToSlab(double o, double d, double min, double max, double& low, double& high)
{
    if (d == 0.0)
        return o >= min && o <= max;
    double t0 = (min - o) / d;
    double t1 = (max - o) / d;
    if (t0 > t1)
        std::swap(t0, t1);
    low = std::max(low, t0);
    high = std::min(high, t1);
    return low <= high;
}

} // namespace

bool StepsWithin(double ox, double oy, double dx, double dy, const CRectangle& rect, double margin,
                 int64_t& first, int64_t& last)
{
    if (first > last || !std::isfinite(ox) || !std::isfinite(oy) || !std::isfinite(dx) ||
        !std::isfinite(dy) || !std::isfinite(margin))
        return false;
    double low = static_cast<double>(first);
    double high = static_cast<double>(last);
    if (!NarrowToSlab(ox, dx, rect.left - margin, rect.right + margin, low, high) ||
        !NarrowToSlab(oy, dy, rect.top - margin, rect.bottom + margin, low, high))
        return false;
    // low and high lie within the original [first, last] here.
    first = static_cast<int64_t>(std::ceil(low));
    last = static_cast<int64_t>(std::floor(high));
    return first <= last;
}
