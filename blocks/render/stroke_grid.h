// The stroke stamping grid: collects the cells of one thick strand before they
// reach the block's weight grid. A strand is a sequence of samples; each
// sample stamps a short row of cells across the strand and neighbouring
// samples overlap, so the grid keeps per cell only the best stamp of the
// current strand (highest coverage, the first on ties) and merges every
// stamped cell into the destination once, when the strand is flushed. The
// default merge is a coverage-weighted "over": later strands lie on top.
//
// Positions are relative to the top-left cell of the area mask. One grid is
// used by one render at a time, on the thread that renders; a render may keep
// it for the next one (bound again with Init), and its destructor frees it.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "blocks/render/strand_grids.h"
#include "foundation/containers/segment_array.h"
#include "foundation/curves/weight_grid.h"

// One cell of the stroke grid: whether the current strand stamped it, and the
// best stamp's coverage (its priority, 0..1) and value (the strand weight).
struct CStrokeCell {
    uint8_t touched = 0;
    double coverage = 0.0;
    double value = 0.0;
};

template <>
struct TZeroConstructible<CStrokeCell> : std::true_type {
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
    // may be stamped), sizes the cells to the area with nothing touched and
    // installs MergeCoverage as the merge. Cells only grow: a grid bound
    // again (a thread's kept grid) allocates only what the larger area adds.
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

    // Merges every touched cell into the destination in the order they were
    // first stamped, and starts the next strand.
    void Flush();

    // The default merge: an unset cell takes the value, the coverage and
    // state 1; a set one accumulates coverage a' = k - a k + a and moves its
    // weight towards the value by k / a' (0.5 when a' is 0).
    void MergeCoverage(int x, int y, double coverage, double value);
    // The default merge's rule on a cell's weight, second value and weight
    // state, for a merge that reaches the cell its own way.
    static void MergeCoverageInto(double& weight, double& secondValue, uint8_t& weightState, double coverage,
                                  double value);

    // Frees the cells and the touched list.
    void Free();

    CellAt cellAt = nullptr;
    void* cellAtData = nullptr;
    const TGrid<uint8_t>* area = nullptr;
    // Relative to the area's top-left cell; its capacity stays between strands,
    // so that stamping a strand does not allocate.
    std::vector<CCellPosition> touched;
    TGrid<CStrokeCell> cells;
    Merge merge = nullptr;

private:
    // One row of the area as the stamps reach it: its mask bytes (maskCells
    // of them) and its cells, each from one address.
    struct CStampRow {
        const uint8_t* mask = nullptr;
        int maskCells = 0;
        CStrokeCell* cells = nullptr;
    };

    // Finds the rows' addresses when every row of the area's cells and mask
    // lies in one block (else stamps look each cell up).
    void FindRows();
    // The two stamps of offset d across the strand (sign -1 on the one side,
    // +1 on the mirror side).
    void StampPair(double x, double y, double dx, double dy, double d, double value, double coverage);
    // StampCell, inlined where spans stamp.
    bool StampAt(int x, int y, double value, double coverage);

    std::vector<CStampRow> m_rows; // empty: stamps look each cell up
};
