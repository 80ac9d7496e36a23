/*
 * Two stages of a block's rendering meet here: a filled grating becomes the block's own buffer,
 * and the paint thread's grid of paint cells is sized, cleared and written. Commit gathers light
 * and plane settings once into a CCommitSource, sizes the buffer to the grating and hands each row
 * to CommitRow, which passes plain arrays to CommitStretch. The paint-cell grid is independent of
 * that path and is meant to be reused: rows it gives up go to a spare list and come back with
 * their cells. A grid must therefore be sized before SetCell, and cleared unless the painter
 * writes every state itself.
 */
#include "blocks/render/block_rendering.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "blocks/block.h"
#include "foundation/curves/weight_grid.h"
#include "foundation/maths/rectangle.h"
#include "foundation/raster/view_geometry.h"

// ---------------------------------------------------------------------------
// Paint cells and the brightness shift

bool CPaintCellGrid::SizeToRect(int newLeft, int newTop, int newRight, int newBottom)
{
    // The subtraction is done in 64 bits because the bounds may span more than an int holds; both
    // bounds are inclusive, so 10 to 12 is 3 pixels wide.
    const int64_t w = static_cast<int64_t>(newRight) - newLeft + 1;
    const int64_t h = static_cast<int64_t>(newBottom) - newTop + 1;
    const bool fits = GridFitsMemory(w, h, sizeof(CPaintCell));
    if (!fits) {
        std::fprintf(stderr,
                     "A paint-cell grid of %lld x %lld pixels needs more memory than one render may take: "
                     "the block is not painted.\n",
                     static_cast<long long>(w), static_cast<long long>(h));
    }
    // This has to come before SetRect: rows cut off by SetRect itself would lose their cells
    // instead of going to the spare list.
    if (fits)
        KeepRowsFor(h);
    if (!fits || !SetRect(CRectangle{newLeft, newTop, newRight, newBottom})) {
        RemoveAll();
        width = height = 0;
    }
    // The result tells only whether the memory test passed; a rectangle that SetRect turns down
    // leaves an empty grid and still gives true.
    return fits;
}

// Brings the row count to h by moving rows to and from the spare list. Rows leave from the last
// down and return from the back of the list, so each lands at its old index: from 5 rows to 3,
// rows 4 and 3 are put aside in that order, and on growing to 5 again row 3 is taken first, then
// row 4. Returned rows still hold their old cells and widths, which SetRect and ClearRows deal
// with afterwards. A height above kMaxCount is left to SetRect.
void CPaintCellGrid::KeepRowsFor(int64_t h)
{
    const int count = rows.GetCount();
    if (h < count) {
        // The test r >= 0 matters for a negative h, where r >= h alone would run past the first
        // row.
        for (int r = count - 1; r >= h && r >= 0; --r)
            m_spareRows.push_back(std::move(rows[r]));
        rows.SetSize(static_cast<int>(std::max<int64_t>(h, 0)));
    } else if (h > count && h <= TSegmentArray<Row>::kMaxCount) {
        rows.SetSize(static_cast<int>(h));
        for (int r = count; r < h && !m_spareRows.empty(); ++r) {
            rows[r] = std::move(m_spareRows.back());
            m_spareRows.pop_back();
        }
    }
}

void CPaintCellGrid::Release()
{
    RemoveAll();
    width = height = 0;
    // Clearing the vector destroys the spare rows; shrink_to_fit then asks for the array that held
    // them to be given back too.
    m_spareRows.clear();
    m_spareRows.shrink_to_fit();
}

size_t CPaintCellGrid::GetHeldBytes() const
{
    size_t cells = 0;
    for (int r = 0; r < rows.GetCount(); ++r)
        cells += static_cast<size_t>(rows[r].GetCount());
    for (const Row& row : m_spareRows)
        cells += static_cast<size_t>(row.GetCount());
    return cells * sizeof(CPaintCell);
}

// Resets the state alone; colour, weight and owner keep their old values, so a reader has to look
// at the state first. A negative firstRow counts as 0, and one past the last row does nothing.
void CPaintCellGrid::ClearRows(int firstRow)
{
    for (int r = std::max(firstRow, 0); r < rows.GetCount(); ++r) {
        rows[r].ForEachRun(0, rows[r].GetCount(), [](CPaintCell* cell, CPaintCell* last, int) {
            for (; cell != last; ++cell)
                cell->state = 0;
        });
    }
}

bool CPaintCellGrid::ResetToRect(int newLeft, int newTop, int newRight, int newBottom)
{
    const bool fits = SizeToRect(newLeft, newTop, newRight, newBottom);
    // Needed because reused rows carry the states of an earlier picture; after a failed sizing
    // there are no rows and this does nothing.
    ClearRows(0);
    return fits;
}

void CPaintCellGrid::SetCell(int x, int y, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha,
                             CBlock* owner, uint8_t state)
{
    // The counts are tested besides the bounds, so a grid that was emptied ignores the write
    // whatever its bounds say.
    if (x < left || x > right || y < top || y > bottom || y - top >= rows.GetCount())
        return;
    Row& row = rows[y - top];
    if (x - left >= row.GetCount())
        return;
    CPaintCell& cell = row[x - left];
    cell.state = state;
    cell.red = red;
    cell.green = green;
    cell.blue = blue;
    cell.alpha = alpha;
    cell.weight = 0;
    cell.owner = owner;
}

void ShiftBrightness(uint8_t& red, uint8_t& green, uint8_t& blue, double k)
{
    // The comparison of k with itself fails only for NaN, which std::clamp would let through.
    if (!(k == k) || k == 0.0)
        return;
    // With k in [-1, 1] the factor 1 + k below cannot turn negative. Brightening l = 0.4 by k =
    // 0.5 gives 0.4 + 0.6 x 0.5 = 0.7; darkening a channel of 201 by k = -0.25 gives 150.75,
    // stored as 150.
    k = std::clamp(k, -1.0, 1.0);
    if (k > 0) {
        double h, s, l;
        RgbToHsl(red, green, blue, h, s, l);
        HslToRgb(h, s, l + (1.0 - l) * k, red, green, blue);
    } else {
        red = TruncateToByte(red * (1.0 + k));
        green = TruncateToByte(green * (1.0 + k));
        blue = TruncateToByte(blue * (1.0 + k));
    }
}

// ---------------------------------------------------------------------------
// Commit

namespace {

// What the commit reads of a grating and how it turns a cell into a weight.
struct CCommitSource {
    // Held by reference: the source is valid only as long as the grating passed to Commit.
    const CGrating_& grating;
    int32_t topType;
    double dx, dy, offset;
    double flat; // the shading of a cell without a normal: that of a flat one
    bool normals;
    bool secondValues;

    // Maps the dot product of normal and light to a weight. For light (0.3, 0.4) the length is 0.5
    // and the offset 0.25: a normal (0.6, 0.8) gives (0.5 + 0.25 + 1) / 2 = 0.875, the opposite
    // one 0.375 and a flat one 0.625. Results stay within [0, 1] for normals and lights no longer
    // than 1; nothing clamps them otherwise.
    double Shade(double x, double y) const { return (x * dx + y * dy + offset + 1.0) / 2.0; }
};

// A stretch of `count` cells of one row, every array at the stretch's first
// cell: present where the weight state is set, the weight by the top type, and
// the second value of a present cell with the block's own weights (0
// everywhere else) when secondOut is given. One pass reads the states once for
// both outputs.
void CommitStretch(const CCommitSource& source, const CGratingStates* s, const double* w,
                   const CGratingNormal* v, const double* second, CBufferCell* out, double* secondOut,
                   int count)
{
    CBufferCell* const last = out + count;
    if (source.topType == 0) {
        // The only case that copies second values; it returns early so that the zero fill at the
        // end does not overwrite them.
        if (secondOut != nullptr && second != nullptr) {
            for (; out != last; ++out, ++s, ++w, ++second, ++secondOut) {
                const bool present = s->weight != GratingNotSet;
                StoreBufferCell(out, present, present ? *w : 0.0);
                *secondOut = present ? *second : 0.0;
            }
            return;
        }
        for (; out != last; ++out, ++s, ++w) {
            const bool present = s->weight != GratingNotSet;
            StoreBufferCell(out, present, present ? *w : 0.0);
        }
    } else if (source.topType == 1 && v != nullptr) {
        for (; out != last; ++out, ++s, ++v) {
            const bool present = s->weight != GratingNotSet;
            out->present = present;
            // A present cell whose normal was not set takes the flat shading, so whatever its
            // normal entry holds is not read into the buffer.
            out->weight = !present                     ? 0.0
                          : s->normal != GratingNotSet ? source.Shade(v->x, v->y)
                                                       : source.flat;
        }
    } else {
        // Reached for top type 1 without a plane of normals, where every present cell is shaded
        // flat, and for any top type other than 0 and 1, where present cells get weight 0.
        const double weight = source.topType == 1 ? source.flat : 0.0;
        for (; out != last; ++out, ++s) {
            const bool present = s->weight != GratingNotSet;
            out->present = present;
            out->weight = present ? weight : 0.0;
        }
    }
    // The loops above that reach this point do not advance secondOut, so the fill starts at the
    // stretch's first cell.
    if (secondOut != nullptr)
        std::fill(secondOut, secondOut + count, 0.0);
}

// Row r of the grating into the buffer's cells 0 .. n - 1 and, when secondTo
// is given, into its second values 0 .. n - 1 (secondTo holds at least n);
// cells past n are cleared. Rows sized by SetRect and Reserve lie in one block
// each and are walked as plain arrays; any other row a segment at a time.
void CommitRow(const CCommitSource& source, int r, TSegmentArray<CBufferCell>& to,
               TSegmentArray<double>* secondTo, int n)
{
    const CGrating_& grating = source.grating;
    const TSegmentArray<CGratingStates>& states = grating.states.Row(r);
    const TSegmentArray<double>& weights = grating.weights.Row(r);
    // A plane's row is fetched only when the plane exists and the top type uses it; a null pointer
    // then tells CommitStretch which case applies.
    const TSegmentArray<CGratingNormal>* normals =
        source.normals && source.topType == 1 ? &grating.normals.Row(r) : nullptr;
    const TSegmentArray<double>* values = secondTo != nullptr && source.topType == 0 && source.secondValues
                                              ? &grating.secondValues.Row(r)
                                              : nullptr;
    if (n > 0) {
        CBufferCell* out = to.ContiguousData(n);
        double* secondOut = secondTo != nullptr ? secondTo->ContiguousData(n) : nullptr;
        const CGratingStates* s = states.ContiguousData(n);
        const double* w = weights.ContiguousData(n);
        const CGratingNormal* v = normals != nullptr ? normals->ContiguousData(n) : nullptr;
        const double* second = values != nullptr ? values->ContiguousData(n) : nullptr;
        // One array that is not in a single block sends the whole row to the segment walk, since
        // CommitStretch steps through all of them together.
        if (out != nullptr && s != nullptr && w != nullptr && (secondTo == nullptr || secondOut != nullptr) &&
            (normals == nullptr || v != nullptr) && (values == nullptr || second != nullptr)) {
            CommitStretch(source, s, w, v, second, out, secondOut, n);
        } else {
            // Segment bounds depend on the index alone: a run of one array is
            // a run of every other.
            to.ForEachRun(0, n, [&](CBufferCell* first, CBufferCell* last, int c) {
                CommitStretch(source, &states[c], &weights[c], normals != nullptr ? &(*normals)[c] : nullptr,
                              values != nullptr ? &(*values)[c] : nullptr, first,
                              secondTo != nullptr ? &(*secondTo)[c] : nullptr,
                              static_cast<int>(last - first));
            });
        }
    }
    for (int k = n; k < to.GetCount(); ++k)
        to[k] = CBufferCell{};
    if (secondTo != nullptr) {
        for (int k = n; k < secondTo->GetCount(); ++k)
            (*secondTo)[k] = 0.0;
    }
}

} // namespace

void Commit(CBlockBuffer& buffer, const CGrating_& grating, const CBlock& block)
{
    const double dx = block.lightX;
    const double dy = block.lightY;
    // Depends on the light's length L alone: (1 - L) / 2 is 0 for a light of length 1 and 0.5 for
    // no light, when every present cell is shaded 0.75.
    const double offset = (1.0 - std::sqrt(dx * dx + dy * dy)) * 0.5;
    const CCommitSource source{grating,
                               block.topType,
                               dx,
                               dy,
                               offset,
                               (0.0 * dx + 0.0 * dy + offset + 1.0) / 2.0,
                               grating.HasPlane(GratingPlaneNormals),
                               grating.HasPlane(GratingPlaneSecondValues)};

    // An empty grating, or a rectangle the buffer cannot take, leaves no cells; the row loop then
    // does not run, but the buffer is still marked rendered.
    if (grating.height <= 0 || grating.width <= 0 ||
        !buffer.SetRect(grating.left, grating.top, grating.right, grating.bottom)) {
        buffer.cells.RemoveAll();
        buffer.cells.width = buffer.cells.height = 0;
    }
    buffer.hasSecondChannel = block.HasSecondChannel();
    if (buffer.hasSecondChannel && buffer.cells.height > 0) {
        const CRectangle rect{buffer.cells.left, buffer.cells.top, buffer.cells.right, buffer.cells.bottom};
        buffer.secondValues.SetRect(rect);
    } else {
        // Drops the values of an earlier render that had a second channel.
        buffer.secondValues.RemoveAll();
    }

    // Judged by the rows really there: if sizing the second values left none, the cells are still
    // committed without them.
    const bool second = buffer.hasSecondChannel && buffer.secondValues.rows.GetCount() > 0;
    const int rowCount = std::min(grating.height, buffer.cells.rows.GetCount());
    for (int r = 0; r < rowCount; ++r) {
        TSegmentArray<CBufferCell>& to = buffer.cells.rows[r];
        const int n = std::min(grating.width, to.GetCount());
        TSegmentArray<double>* secondRow = second ? &buffer.secondValues.rows[r] : nullptr;
        if (secondRow == nullptr || secondRow->GetCount() >= n) {
            CommitRow(source, r, to, secondRow, n);
            continue;
        }
        // A second row narrower than the cells (the grids are sized alike, so
        // not after SetRect): its own cells one at a time.
        CommitRow(source, r, to, nullptr, n);
        // The same condition under which CommitRow reads second values; in all other cases the row
        // is filled with 0.
        const bool taken = source.topType == 0 && source.secondValues;
        for (int k = 0; k < secondRow->GetCount(); ++k) {
            const bool present = grating.states.Row(r)[k].weight != GratingNotSet;
            (*secondRow)[k] = taken && present ? grating.secondValues.Row(r)[k] : 0.0;
        }
    }
    // The cells now lie at the grating's own position, so a transform left from before would
    // displace them.
    buffer.transform = CTransform2D();
    buffer.state = BufferRendered;
}
