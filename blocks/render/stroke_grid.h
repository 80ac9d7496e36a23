// The stroke stamping grid: collects the cells of one thick strand before they
// reach the block's weight grid. A strand is a sequence of samples; each
// sample stamps a short row of cells across the strand and neighbouring
// samples overlap, so the grid keeps per cell only the best stamp of the
// current strand (highest coverage, the first on ties) and merges every
// stamped cell into the destination once, when the strand is flushed. The
// default merge is a coverage-weighted "over": later strands lie on top.
//
// Positions are relative to the top-left cell of the area mask. The cells
// are kept in square tiles taken from a small pool as the strand reaches
// them, so a strand touches a few pages of cells however large the area is,
// and they stay in the cache while the strand is stamped and merged. One grid
// is used by one render at a time, on the thread that renders; a render may
// keep it for the next one (bound again with Init), and its destructor frees
// it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "blocks/render/strand_grids.h"
#include "foundation/containers/segment_array.h"
#include "foundation/curves/weight_grid.h"

// One cell of the stroke grid: the best stamp's coverage (its priority, 0..1)
// and value (the strand weight) of the current strand.
struct CStrokeCell {
    double coverage = 0.0;
    double value = 0.0;
};

class CStrokeGrid {
public:
    // The destination cell of pixel (x, y) (relative to the area's top-left
    // cell); must always give a usable cell. A merge writes its weight, its
    // second value (here the coverage) and its weight state.
    using CellAt = CGratingCellRef (*)(int x, int y, void* data);
    // Folds one stamped cell into the destination.
    using Merge = void (*)(CStrokeGrid& grid, int x, int y, double coverage, double value);
    // The strand weight at the relative distance t from the centre line (0 at
    // the centre, 1 at the edge; NaN for the single inner pair of a strand
    // between 1 and 2 pixels wide, which the profile must take like the centre
    // or the edge).
    using Profile = double (*)(double t, void* data);

    // Strands wider than this are stamped this wide (a width that only a
    // damaged record can bring).
    static constexpr double kMaxWidth = 4096.0;

    CStrokeGrid() = default;
    ~CStrokeGrid() { Free(); }
    CStrokeGrid(const CStrokeGrid&) = delete;
    CStrokeGrid& operator=(const CStrokeGrid&) = delete;

    // Binds the destination and the area mask (not owned; its non-zero cells
    // may be stamped) with nothing touched and installs MergeCoverage as the
    // merge. The tiles stay allocated: a grid bound again (a thread's kept
    // grid) allocates only the tile directory a larger area adds.
    void Init(CellAt newCellAt, void* newCellAtData, const TGrid<uint8_t>* newArea);

    // Stamps cell (x, y): false outside the area or where its mask is zero.
    // The first stamp of a strand is recorded; a later one replaces it only
    // with a strictly greater coverage.
    bool StampCell(int x, int y, double value, double coverage);

    // One sample of a strand of the given width centred on (x, y), running in
    // the direction (dx, dy): a row of stamps across the strand, each half a
    // step ahead of and behind the centre. Without a profile every stamp
    // carries the value 0.
    void StampSpan(double x, double y, double dx, double dy, double width, Profile profile,
                   void* profileData);
    // StampSpan with the profile given as a callable the compiler can
    // inline: valueAt(t) is asked for exactly what StampSpan asks its
    // profile, in the same order.
    template <class ValueAt>
    void StampSpanWith(double x, double y, double dx, double dy, double width, ValueAt&& valueAt);

    // Merges every touched cell into the destination in the order they were
    // first stamped, and starts the next strand.
    void Flush();
    // Flush with the merge given as a callable the compiler can inline:
    // mergeCell(x, y, coverage, value) for every touched cell, in the order
    // they were first stamped, and ahead(x, y) for the cell kFlushAhead places
    // further on the list, so that the destination cells of later merges may
    // be on their way to the cache while a merge works.
    template <class MergeCell, class Ahead>
    void FlushWith(MergeCell&& mergeCell, Ahead&& ahead);

    // The default merge: an unset cell takes the value, the coverage and
    // state 1; a set one accumulates coverage a' = k - a k + a and moves its
    // weight towards the value by k / a' (0.5 when a' is 0).
    void MergeCoverage(int x, int y, double coverage, double value);
    // The default merge's rule on a cell's weight, second value and weight
    // state, for a merge that reaches the cell its own way.
    static void MergeCoverageInto(double& weight, double& secondValue, uint8_t& weightState, double coverage,
                                  double value);

    // The cell (x, y) when the current strand stamped it, else null.
    const CStrokeCell* StampedCell(int x, int y) const;

    // Bytes the tiles and lists hold (0 after Free).
    std::size_t HeldBytes() const;

    // Frees the tiles and the lists and unbinds the area: nothing is stamped
    // until Init binds one again.
    void Free();

    CellAt cellAt = nullptr;
    void* cellAtData = nullptr;
    const TGrid<uint8_t>* area = nullptr;
    // Relative to the area's top-left cell; its capacity stays between strands,
    // so that stamping a strand does not allocate.
    std::vector<CCellPosition> touched;
    Merge merge = nullptr;

private:
    static constexpr std::size_t kFlushAhead = 16;
    // Tiles are kTileSide cells square: 4 KB of cells, one page.
    static constexpr int kTileShift = 4;
    static constexpr int kTileSide = 1 << kTileShift;
    static constexpr int kTileCells = kTileSide * kTileSide;

    // A tile of cells and their touched flags; the cells of a flag 0 hold
    // nothing of the current strand.
    struct CTile {
        CStrokeCell cells[kTileCells];
        uint8_t touched[kTileCells];
        int32_t slot; // its entry in m_tileOf while the strand uses it
    };

    // One row of the area mask as the stamps read it: its bytes (cells of
    // them) from one address.
    struct CMaskRow {
        const uint8_t* mask = nullptr;
        int cells = 0;
    };

    static int CellIndex(int x, int y)
    {
        return ((y & (kTileSide - 1)) << kTileShift) | (x & (kTileSide - 1));
    }
    std::size_t SlotOf(int x, int y) const
    {
        return static_cast<std::size_t>(y >> kTileShift) * static_cast<std::size_t>(m_tilesX) +
               static_cast<std::size_t>(x >> kTileShift);
    }
    // Whether (x, y) lies in the area and its mask is set.
    bool Stampable(int x, int y) const;
    // Gives the current strand a cleared tile for directory entry slot.
    int32_t TakeTile(std::size_t slot);
    // Clears the flags of the cells in the touched list and gives back the
    // tiles of the current strand.
    void ReleaseTiles();
    // Finds the mask rows' addresses when every row of the mask lies in one
    // block (else stamps look each mask cell up).
    void FindRows();
    // The pairs of stamps of a span wider than a pixel, in
    // the order they are stamped: pair(d, value, coverage) for each offset d
    // across the strand, value being valueAt(t) at its relative distance t
    // from the centre line. The outer pairs of a width with a fraction come
    // first (coverage the fraction), then the centre and the pairs out from
    // it (coverage 1).
    template <class ValueAt, class Pair>
    static void ForEachPair(double width, ValueAt& valueAt, Pair&& pair);
    // The two stamps of offset d across the strand (sign -1 on the one side,
    // +1 on the mirror side).
    void StampPair(double x, double y, double dx, double dy, double d, double value, double coverage);
    // StampCell, inlined where spans stamp (forced: a call per stamp costs
    // as much as the stamp).
    bool StampAt(int x, int y, double value, double coverage);

    // One row of the area as the stamps of a span read it: a span stamps
    // every cell of a row at one y, so the row's checks, its mask and its
    // tiles are found once for the span. Usable only where the mask rows
    // were found (m_rows not empty).
    struct CSpanRow {
        int y = 0;
        bool inside = false;
        const uint8_t* mask = nullptr;
        int cells = 0;
        std::size_t firstSlot = 0;
        int cellRow = 0;
    };
    CSpanRow SpanRow(int y) const;
    // StampAt for a cell of the span row.
    bool StampInRow(const CSpanRow& row, int x, double value, double coverage);
    // Stamps the cell (x, row) as StampAt does, the cell taken as a pointer
    // to the tile's cell and flag.
    void StampTileCell(CTile& tile, int cell, int x, int y, double value, double coverage);

    // The tile of each kTileSide square of the area (row by row, m_tilesX a
    // row), -1 where the current strand has none.
    std::vector<int32_t> m_tileOf;
    int m_tilesX = 0;
    // The pool; its first m_usedTiles tiles belong to the current strand.
    std::vector<CTile> m_tiles;
    int32_t m_usedTiles = 0;
    std::vector<CMaskRow> m_rows; // empty: stamps look each mask cell up
};

template <class MergeCell, class Ahead>
void CStrokeGrid::FlushWith(MergeCell&& mergeCell, Ahead&& ahead)
{
    const std::size_t count = touched.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (i + kFlushAhead < count)
            ahead(touched[i + kFlushAhead].x, touched[i + kFlushAhead].y);
        const CCellPosition p = touched[i];
        CTile& tile = m_tiles[static_cast<std::size_t>(m_tileOf[SlotOf(p.x, p.y)])];
        const int c = CellIndex(p.x, p.y);
        tile.touched[c] = 0;
        mergeCell(p.x, p.y, tile.cells[c].coverage, tile.cells[c].value);
    }
    touched.clear();
    ReleaseTiles();
}

inline void CStrokeGrid::MergeCoverageInto(double& weight, double& secondValue, uint8_t& weightState,
                                           double coverage, double value)
{
    if (weightState == 0) {
        weight = value;
        secondValue = coverage;
        weightState = 1;
        return;
    }
    const double a = secondValue;
    const double merged = coverage - a * coverage + a;
    secondValue = merged;
    if (merged == 0)
        weight = 0.5;
    else
        weight = weight + (value - weight) * coverage / merged;
}

[[gnu::always_inline]] inline bool CStrokeGrid::Stampable(int x, int y) const
{
    if (area == nullptr || x < 0 || y < 0 || x >= area->width || y >= area->height)
        return false;
    if (!m_rows.empty()) {
        const CMaskRow& row = m_rows[static_cast<size_t>(y)];
        return x < row.cells && row.mask[x] != 0;
    }
    if (y >= area->rows.GetCount())
        return false;
    const TSegmentArray<uint8_t>& maskRow = area->rows[y];
    return x < maskRow.GetCount() && maskRow[x] != 0;
}

[[gnu::always_inline]] inline void CStrokeGrid::StampTileCell(CTile& tile, int i, int x, int y, double value,
                                                              double coverage)
{
    CStrokeCell& cell = tile.cells[i];
    if (tile.touched[i] == 0) {
        touched.push_back(CCellPosition{x, y});
        tile.touched[i] = 1;
        cell.coverage = coverage;
        cell.value = value;
    } else if (coverage > cell.coverage) {
        cell.coverage = coverage;
        cell.value = value;
    }
}

[[gnu::always_inline]] inline bool CStrokeGrid::StampAt(int x, int y, double value, double coverage)
{
    if (!Stampable(x, y))
        return false;
    const std::size_t slot = SlotOf(x, y);
    int32_t t = m_tileOf[slot];
    if (t < 0)
        t = TakeTile(slot);
    StampTileCell(m_tiles[static_cast<std::size_t>(t)], CellIndex(x, y), x, y, value, coverage);
    return true;
}

inline CStrokeGrid::CSpanRow CStrokeGrid::SpanRow(int y) const
{
    CSpanRow row;
    row.y = y;
    row.inside = area != nullptr && y >= 0 && y < area->height;
    if (!row.inside)
        return row;
    const CMaskRow& maskRow = m_rows[static_cast<size_t>(y)];
    row.mask = maskRow.mask;
    row.cells = std::min(maskRow.cells, area->width);
    row.firstSlot = static_cast<std::size_t>(y >> kTileShift) * static_cast<std::size_t>(m_tilesX);
    row.cellRow = (y & (kTileSide - 1)) << kTileShift;
    return row;
}

[[gnu::always_inline]] inline bool CStrokeGrid::StampInRow(const CSpanRow& row, int x, double value,
                                                           double coverage)
{
    if (!row.inside || x < 0 || x >= row.cells || row.mask[x] == 0)
        return false;
    const std::size_t slot = row.firstSlot + static_cast<std::size_t>(x >> kTileShift);
    int32_t t = m_tileOf[slot];
    if (t < 0)
        t = TakeTile(slot);
    StampTileCell(m_tiles[static_cast<std::size_t>(t)], row.cellRow | (x & (kTileSide - 1)), x, row.y, value,
                  coverage);
    return true;
}

[[gnu::always_inline]] inline void CStrokeGrid::StampPair(double x, double y, double dx, double dy, double d,
                                                          double value, double coverage)
{
    StampAt(RoundPixel(x - d * dy + dx / 2), RoundPixel(y + dy / 2), value, coverage);
    StampAt(RoundPixel(x - d * dy - dx / 2), RoundPixel(y - dy / 2), value, coverage);
}

template <class ValueAt, class Pair>
[[gnu::always_inline]] inline void CStrokeGrid::ForEachPair(double width, ValueAt& valueAt, Pair&& pair)
{
    const double w = std::min(width, kMaxWidth);
    const int n = static_cast<int>(w / 2);
    const double f = w / 2 - n;
    if (f != 0) {
        const double value = valueAt(1.0);
        const double d = n + 1;
        pair(d, value, f);
        pair(-d, value, f);
    }
    for (int i = 0; i <= n; ++i) {
        // Between 1 and 2 pixels wide the only pair has t = 0 / 0.
        const double t = n != 0 ? static_cast<double>(i) / n : std::numeric_limits<double>::quiet_NaN();
        const double value = valueAt(t);
        pair(i, value, 1.0);
        if (i > 0)
            pair(-static_cast<double>(i), value, 1.0);
    }
}

template <class ValueAt>
void CStrokeGrid::StampSpanWith(double x, double y, double dx, double dy, double width, ValueAt&& valueAt)
{
    if (std::isnan(width))
        return;
    if (width <= 1) {
        StampAt(RoundPixel(x), RoundPixel(y), valueAt(0), width);
        return;
    }
    if (m_rows.empty()) {
        ForEachPair(
            width, valueAt, [&](double d, double value, double coverage) __attribute__((always_inline)) {
                StampPair(x, y, dx, dy, d, value, coverage);
            });
        return;
    }
    // Where the mask rows were found, the rows are found once for the span:
    // every pair stamps its first cell on the row of y + dy / 2 and its
    // second on the row of y - dy / 2, whatever its offset across.
    const CSpanRow ahead = SpanRow(RoundPixel(y + dy / 2));
    const CSpanRow behind = SpanRow(RoundPixel(y - dy / 2));
    ForEachPair(
        width, valueAt, [&](double d, double value, double coverage) __attribute__((always_inline)) {
            StampInRow(ahead, RoundPixel(x - d * dy + dx / 2), value, coverage);
            StampInRow(behind, RoundPixel(x - d * dy - dx / 2), value, coverage);
        });
}
