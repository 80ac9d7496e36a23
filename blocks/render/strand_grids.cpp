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
    if (m_unrecorded)
        DrainTaken([](int, int, const CMarkCell&) {});
    GrowGridTo(*this, cut);
    return true;
}

namespace {

// The marking grid a thread keeps between renders.
struct CKeptMarkGrid {
    CMarkGrid grid;
    bool leased = false;
};

thread_local CKeptMarkGrid t_keptMarks;

std::size_t MarkGridBytes(const CMarkGrid& grid)
{
    return GridCapacityBytes(grid) +
           static_cast<std::size_t>(grid.positions.GetCapacity()) * sizeof(CCellPosition);
}

} // namespace

CMarkGridLease::CMarkGridLease()
{
    if (!t_keptMarks.leased) {
        t_keptMarks.leased = true;
        m_grid = &t_keptMarks.grid;
    } else {
        m_grid = new CMarkGrid;
        m_own = true;
    }
}

CMarkGridLease::~CMarkGridLease()
{
    if (m_own) {
        delete m_grid;
        return;
    }
    if (MarkGridBytes(*m_grid) > kKeptBytes)
        m_grid->Free();
    t_keptMarks.leased = false;
}

std::size_t CMarkGridLease::KeptBytes()
{
    return t_keptMarks.leased ? 0 : MarkGridBytes(t_keptMarks.grid);
}

void AddCoverage(CGrating_& grating, int x, int y, double coverage)
{
    uint8_t& state = grating.StatesAt(x, y).weight;
    double& weight = grating.WeightAt(x, y);
    if (state == GratingDirect)
        weight = std::max(0.0, weight - coverage);
    else
        weight = 1 - coverage;
    state = GratingDirect;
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
