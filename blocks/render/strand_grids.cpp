/*
 * Sizes and empties the reusable marking grids and windows, and limits straight walks to the steps
 * that can touch a rectangle. Both Reset and Place free the marked cells while the old bounds
 * still hold, then take on the new rectangle, so that storage is reused without a full clear. A
 * rectangle too large for memory is refused before any cell is allocated.
 */
#include "blocks/render/strand_grids.h"

#include "foundation/curves/weight_grid.h"

#include <algorithm>
#include <cmath>
#include <utility>

bool CutWorkRect(const CRectangle& rect, const CRectangle* clip, std::size_t cellBytes, CRectangle& cut)
{
    cut = rect;
    if (clip != nullptr && !CRectangle::Intersect(cut, rect, *clip))
        return false;
    // The sides are computed in 64 bits because right - left + 1 can exceed an int: -2000000000 to
    // 2000000000 is 4000000001 cells wide.
    return !cut.IsEmpty() &&
           GridFitsMemory(int64_t{cut.right} - cut.left + 1, int64_t{cut.bottom} - cut.top + 1, cellBytes);
}

bool CMarkGrid::Reset(const CRectangle& rect, const CRectangle* clip)
{
    CRectangle cut;
    if (!CutWorkRect(rect, clip, sizeof(CMarkCell), cut))
        return false;
    // Freeing the recorded cells leaves every cell free unless Take marked
    // some. New cells start free.
    Drain([](int, int, const CMarkCell&) {});
    // DrainTaken scans the current width and height, so it has to run before GrowGridTo replaces
    // them.
    if (m_unrecorded)
        DrainTaken([](int, int, const CMarkCell&) {});
    GrowGridTo(*this, cut);
    return true;
}

bool CMarkWindow::Place(const CRectangle& rect)
{
    // Recorded positions become indices through the old origin and width, so they are drained
    // before those change.
    Drain([](int, int, const CMarkCell&) {});
    // Stays zero on the early returns, which makes Contains reject every pixel.
    m_width = m_height = 0;
    if (rect.IsEmpty())
        return true;
    const int64_t width = int64_t{rect.right} - rect.left + 1;
    const int64_t height = int64_t{rect.bottom} - rect.top + 1;
    if (!GridFitsMemory(width, height, sizeof(CMarkCell)))
        return false;
    const std::size_t cells = static_cast<std::size_t>(width * height);
    // Every kept cell is free: the window takes them over in its own layout.
    if (m_cells.size() < cells)
        m_cells.resize(cells);
    m_left = rect.left;
    m_top = rect.top;
    m_width = width;
    m_height = height;
    return true;
}

void CMarkWindow::Free()
{
    // Assigning new vectors gives up the storage, which clear() would keep.
    m_cells = std::vector<CMarkCell>();
    m_positions = std::vector<CCellPosition>();
    m_width = m_height = 0;
}

std::size_t HeldBytesOf(const CMarkGrid& grid)
{
    return GridCapacityBytes(grid) +
           static_cast<std::size_t>(grid.positions.GetCapacity()) * sizeof(CCellPosition);
}

namespace {

// Narrows [low, high] to the t for which o + t d lies within [min, max].
bool NarrowToSlab(double o, double d, double min, double max, double& low, double& high)
{
    // Without movement on this axis all t are inside or none; dividing could give 0 / 0.
    if (d == 0.0)
        return o >= min && o <= max;
    double t0 = (min - o) / d;
    double t1 = (max - o) / d;
    // A negative d meets max first.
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
    // Rounding inwards keeps whole steps only: 3.2 to 5.9 gives 4 to 5, while 3.2 to 3.8 gives 4
    // and 3, hence false.
    last = static_cast<int64_t>(std::floor(high));
    return first <= last;
}
