/*
 * Sizes, merges and fills a grid of per-pixel weights and normals, each vouched for by a state
 * byte, and recycles such grids within a thread. SetRect has to come first: it fixes the rectangle
 * and the planes and clears the states. Merging, marking and cell access then take canvas
 * coordinates, which become row y - top and cell x - left. Old values stay in memory, so a value
 * means something only once its state is set. A lease moves a grid out of a thread-local list and
 * returns it emptied but still allocated, so the next SetRect finds its rows ready.
 */
#include "foundation/curves/weight_grid.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/curves/curve_outline.h"
#include "foundation/maths/rectangle.h"
#include "foundation/raster/transform.h"

namespace {

// Whether a cell of state `mine` takes the value of a cell of state `theirs`:
// a directly set cell wins over a copied or unset one, a copied one over an
// unset one; any other state (filled in, a snake's tip cap) stays.
bool TakesOver(uint8_t mine, uint8_t theirs)
{
    // Equal states never take over, so among gratings merged in turn the first value of a rank
    // stays: 2 against 1 takes, 1 against 1 does not.
    return (mine == GratingNotSet && (theirs == GratingDirect || theirs == GratingCopied)) ||
           (mine == GratingCopied && theirs == GratingDirect);
}

// Filled cells do not count as sources, so a fill cannot spread from pixel to pixel along an
// outline.
bool HasNormal(const CGratingStates& states)
{
    return states.normal == GratingDirect || states.normal == GratingCopied;
}

std::size_t GridMemoryLimit()
{
    static const std::size_t limit = [] {
        constexpr std::size_t kCeiling = std::size_t{1} << 30;
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long pageSize = sysconf(_SC_PAGESIZE);
        // sysconf gives -1 when it cannot tell; the fixed ceiling then applies alone.
        if (pages <= 0 || pageSize <= 0)
            return kCeiling;
        // Dividing before multiplying keeps the product small. With 1,048,576 pages of 4096 bytes
        // (4 GiB) the result is 512 MiB; from 8 GiB upwards the ceiling decides.
        const std::size_t eighth = static_cast<std::size_t>(pages) / 8 * static_cast<std::size_t>(pageSize);
        return std::min(eighth, kCeiling);
    }();
    return limit;
}

// The gratings the calling thread keeps between renders.
struct CKeptGratings {
    std::vector<std::unique_ptr<CGrating_>> gratings;

    std::size_t Bytes() const
    {
        std::size_t bytes = 0;
        for (const auto& grating : gratings)
            bytes += grating->HeldBytes();
        return bytes;
    }
};

// One list per thread, so leases need no lock.
thread_local CKeptGratings t_kept;

} // namespace

bool GridFitsMemory(int64_t width, int64_t height, std::size_t cellBytes)
{
    // The zero test on cellBytes also protects the division at the end.
    if (width <= 0 || height <= 0 || cellBytes == 0)
        return true;
    // Each side must be a count that a segmented array can hold, and is checked before the two are
    // multiplied.
    if (width > TSegmentArray<char>::kMaxCount || height > TSegmentArray<char>::kMaxCount)
        return false;
    const uint64_t cells = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    // Dividing the limit avoids forming a byte total that could overflow. At 16 bytes a cell, 1
    // GiB allows 67,108,864 cells, so 10400 x 10400 = 108,160,000 is refused.
    return cells <= GridMemoryLimit() / cellBytes;
}

// ---------------------------------------------------------------------------
// Sizing

CGrating_::CGrating_(const CGratingOwner* gratingOwner) : owner(gratingOwner) {}

// Must agree with the planes SetRect reserves, or the memory check judges the wrong size. States
// and weights take 2 + 8 = 10 bytes; all planes together take 44.
std::size_t CGrating_::BytesPerCell(uint32_t withPlanes) const
{
    std::size_t bytes = sizeof(CGratingStates) + sizeof(double);
    if ((withPlanes & GratingPlaneNormals) != 0)
        bytes += sizeof(CGratingNormal);
    if ((withPlanes & GratingPlaneSecondValues) != 0)
        bytes += sizeof(double);
    if ((withPlanes & GratingPlaneDistances) != 0)
        bytes += sizeof(CGratingDistances);
    return bytes;
}

bool CGrating_::SetRect(int newLeft, int newTop, int newRight, int newBottom, const CRectangle* clip,
                        uint32_t newPlanes)
{
    // Only the parameters are cut here, so an empty result leaves the members as they were.
    // Columns 10..20 cut to 15..30 become 15..20.
    if (clip != nullptr) {
        newRight = std::min(newRight, clip->right);
        newLeft = std::max(newLeft, clip->left);
        if (newRight < newLeft)
            return false;
        newBottom = std::min(newBottom, clip->bottom);
        newTop = std::max(newTop, clip->top);
        if (newBottom < newTop)
            return false;
    }
    if (newRight < newLeft || newBottom < newTop)
        return false;
    newPlanes &= GratingPlanesAll;
    // Widened before subtracting: INT32_MIN to INT32_MAX spans 2^32 columns, which no 32-bit int
    // holds.
    const int64_t newWidth = static_cast<int64_t>(newRight) - newLeft + 1;
    const int64_t newHeight = static_cast<int64_t>(newBottom) - newTop + 1;
    if (!GridFitsMemory(newWidth, newHeight, BytesPerCell(newPlanes))) {
        std::fprintf(stderr,
                     "A weight grid of %lld x %lld pixels needs more memory than one render may take: "
                     "the block is not rendered.\n",
                     static_cast<long long>(newWidth), static_cast<long long>(newHeight));
        return false;
    }
    // Every refusal lies above this point; from here on the old rectangle is gone.
    left = newLeft;
    top = newTop;
    right = newRight;
    bottom = newBottom;
    width = static_cast<int32_t>(newWidth);
    height = static_cast<int32_t>(newHeight);
    // The longer distance between opposite edges, one less than the longer side: a 6 x 3 grid has
    // extent 5.
    extent = std::max(right - left, bottom - top);
    planes = newPlanes;

    states.Reserve(width, height);
    weights.Reserve(width, height);
    if (HasPlane(GratingPlaneNormals))
        normals.Reserve(width, height);
    if (HasPlane(GratingPlaneSecondValues))
        secondValues.Reserve(width, height);
    if (HasPlane(GratingPlaneDistances))
        distances.Reserve(width, height);
    // Only the states are cleared: values are undefined until written.
    for (int r = 0; r < height; ++r) {
        // A row's cells may lie in several runs, so each is cleared by itself. Zero bytes are
        // GratingNotSet. Cells beyond width keep stale states until a wider SetRect clears them.
        states.Row(r).ForEachRun(0, width, [](CGratingStates* first, CGratingStates* last, int) {
            std::memset(static_cast<void*>(first), 0, static_cast<std::size_t>(last - first) * sizeof *first);
        });
    }
    return true;
}

// Counts planes kept from earlier renders too, even when the current one did not ask for them.
std::size_t CGrating_::HeldBytes() const
{
    return states.HeldBytes() + weights.HeldBytes() + normals.HeldBytes() + secondValues.HeldBytes() +
           distances.HeldBytes();
}

// A height of 0 is what makes Contains fail and MergeFrom return early; the owner and the cells
// are left alone.
void CGrating_::Clear()
{
    left = top = right = bottom = 0;
    width = height = 0;
    extent = 0;
    planes = 0;
}

void CGrating_::Release()
{
    Clear();
    states.Release();
    weights.Release();
    normals.Release();
    secondValues.Release();
    distances.Release();
}

CGratingCellRef CGrating_::At(int x, int y)
{
    CGratingStates& s = StatesAt(x, y);
    // All cells share the one spare per unused plane, so what is written there through one cell
    // shows up in every other.
    CGratingNormal& normal = HasPlane(GratingPlaneNormals) ? NormalAt(x, y) : m_spareNormal;
    double& second = HasPlane(GratingPlaneSecondValues) ? SecondValueAt(x, y) : m_spareSecondValue;
    CGratingDistances& d = HasPlane(GratingPlaneDistances) ? DistancesAt(x, y) : m_spareDistances;
    return CGratingCellRef{normal, WeightAt(x, y), second, s.normal, s.weight, d.normal, d.weight};
}

// ---------------------------------------------------------------------------
// Merging and filling

void CGrating_::MergeFrom(const CGrating_& other)
{
    // A cleared grating has bounds 0..0, which would otherwise pass for a real cell at (0, 0).
    if (height <= 0 || other.height <= 0)
        return;
    // Rectangles that lie apart give a left beyond the right or a top beyond the bottom, and the
    // loops do not run.
    const int mergeLeft = std::max(left, other.left);
    const int mergeRight = std::min(right, other.right);
    const int mergeTop = std::max(top, other.top);
    const int mergeBottom = std::min(bottom, other.bottom);
    // Without both planes the normal states stay untouched as well, so no state announces a normal
    // that was not copied.
    const bool withNormals = HasPlane(GratingPlaneNormals) && other.HasPlane(GratingPlaneNormals);
    for (int y = mergeTop; y <= mergeBottom; ++y) {
        TSegmentArray<CGratingStates>& myStates = states.Row(y - top);
        TSegmentArray<double>& myWeights = weights.Row(y - top);
        const TSegmentArray<CGratingStates>& theirStates = other.states.Row(y - other.top);
        const TSegmentArray<double>& theirWeights = other.weights.Row(y - other.top);
        for (int x = mergeLeft; x <= mergeRight; ++x) {
            // The same column has a different index in each grating: with lefts 0 and 5, x = 6 is
            // cell 6 here and cell 1 there.
            const int c = x - left;
            const int o = x - other.left;
            CGratingStates& mine = myStates[c];
            const CGratingStates& theirs = theirStates[o];
            if (TakesOver(mine.weight, theirs.weight)) {
                mine.weight = theirs.weight;
                myWeights[c] = theirWeights[o];
            }
            if (withNormals && TakesOver(mine.normal, theirs.normal)) {
                mine.normal = theirs.normal;
                normals.Row(y - top)[c] = other.normals.Row(y - other.top)[o];
            }
        }
    }
}

// Takes the first match from the top row down, left to right, not the nearest one. Contains must
// come before StatesAt, which does not check its bounds.
bool CGrating_::FindNormalNeighbour(int x, int y, int& foundX, int& foundY) const
{
    for (int ny = y - 1; ny <= y + 1; ++ny) {
        for (int nx = x - 1; nx <= x + 1; ++nx) {
            if (Contains(nx, ny) && HasNormal(StatesAt(nx, ny))) {
                foundX = nx;
                foundY = ny;
                return true;
            }
        }
    }
    return false;
}

void CGrating_::MarkPoint(double x, double y)
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    const int px = RoundToPixel(x);
    const int py = RoundToPixel(y);
    if (!Contains(px, py))
        return;
    CGratingStates& cell = StatesAt(px, py);
    int nx, ny;
    if (cell.weight == GratingNotSet && FindNormalNeighbour(px, py, nx, ny)) {
        cell.weight = GratingFilled;
        WeightAt(px, py) = WeightAt(nx, ny);
    }
    // The search runs again because the weight may have been set already. The state is marked even
    // without a normals plane, since it still tells which cells have a normal.
    if (cell.normal == GratingNotSet && FindNormalNeighbour(px, py, nx, ny)) {
        cell.normal = GratingFilled;
        if (HasPlane(GratingPlaneNormals))
            NormalAt(px, py) = NormalAt(nx, ny);
    }
}

void CGrating_::MarkPoints(const TSegmentArray<CCurveSample>& samples)
{
    // Visits the sample, then the points half a tangent to either side, at right angles to it.
    // Earlier points win, as a filled cell is no longer unset.
    samples.ForEach([this](const CCurveSample& sample) {
        const double sx = sample.ux;
        const double sy = sample.uy;
        MarkPoint(sample.x, sample.y);
        MarkPoint(sample.x - sy / 2, sample.y + sx / 2);
        MarkPoint(sample.x + sy / 2, sample.y - sx / 2);
    });
}

void CGrating_::GetGradientSet(CEaseCurveRecord& main, CEaseCurveRecord& branch) const
{
    if (owner != nullptr) {
        owner->GetGradientSet(main, branch);
    } else {
        main.type = 0;
        main.parameter = 4.0;
        branch.type = 1;
        branch.parameter = 8.0;
    }
}

double CGrating_::EaseProduct(double a, double b) const
{
    CEaseCurveRecord main;
    CEaseCurveRecord branch;
    GetGradientSet(main, branch);
    // The curves cross over: branch eases the first argument, main the second.
    return EaseProductOf(EaseCurve(branch, a), EaseCurve(main, b));
}

// ---------------------------------------------------------------------------
// Gratings kept between renders

CGratingLease::CGratingLease(const CGratingOwner* owner)
{
    std::vector<std::unique_ptr<CGrating_>>& kept = t_kept.gratings;
    if (kept.empty()) {
        m_grating = std::make_unique<CGrating_>();
    } else {
        // Moving the grating out of the list is what gives a nested lease a different one.
        m_grating = std::move(kept.back());
        kept.pop_back();
    }
    m_grating->Clear();
    m_grating->owner = owner;
}

CGratingLease::~CGratingLease()
{
    m_grating->Clear();
    // The owner may not outlive the lease, so a kept grating must not point to it.
    m_grating->owner = nullptr;
    // The returning grating is not in the list yet, so its bytes are added to the sum. One of 1800
    // x 1800 cells at 44 bytes holds 142,560,000, above the bound of 134,217,728, and is freed
    // with the lease.
    if (m_grating->HeldBytes() + t_kept.Bytes() <= kKeptBytes)
        t_kept.gratings.push_back(std::move(m_grating));
}

std::size_t CGratingLease::KeptBytes()
{
    return t_kept.Bytes();
}

void CGratingLease::FreeKept()
{
    // Gratings on lease are not in the list and live on.
    t_kept.gratings.clear();
}
