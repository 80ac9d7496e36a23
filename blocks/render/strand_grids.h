// Work grids of the strand blocks (eyebrow, eyelash, hair): the marking cell,
// the cell position, and a marking grid that records the cells it marks so
// that a later pass visits or frees exactly those cells without scanning the
// grid (mark and record), over a whole render's rectangle or, as a marking
// window, over one strand's bounds at a time. With them the tools that keep
// a strand render bounded whatever a record holds: values taken within
// limits, the steps of a straight walk that can touch a rectangle, and a
// work budget; the commit of a strand's coverage into the weight grid; and
// the rows of a grid found once for walks that look up many cells.
//
// A grid or window and its list are leased from the rendering thread for one
// render call (TMarkLease) and given back on every way out of it,
// cancellation included. Only the thread that runs the render touches them;
// they need no lock.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "foundation/containers/segment_array.h"
#include "foundation/curves/weight_grid.h"
#include "foundation/maths/rectangle.h"
#include "foundation/maths/small_helpers.h"

// One cell of a marking grid. State 0 is free; each block gives the other
// states and the value their meaning. A new cell is all zero.
struct CMarkCell {
    int32_t state = 0;
    double value = 0.0;
};

template <>
struct TZeroConstructible<CMarkCell> : std::true_type {
};

// A cell's pixel: absolute, or relative to a grid's top-left cell where the
// user of the list says so.
struct CCellPosition {
    int32_t x = 0;
    int32_t y = 0;
};

template <>
struct TZeroConstructible<CCellPosition> : std::true_type {
};

using CCellPositionList = TSegmentArray<CCellPosition>;

// Appends (x, y) to the list.
inline void AppendPosition(CCellPositionList& list, int x, int y)
{
    list.Add(CCellPosition{x, y});
}

// The marking rule of the marking grid and window: a free cell takes state
// and value and is recorded (record()); a marked cell is handed to
// replace(cell), the block's own rule, which may change it.
template <class Replace, class Record>
void MarkCell(CMarkCell& cell, int32_t state, double value, Replace& replace, Record&& record)
{
    if (cell.state == 0) {
        record();
        cell.state = state;
        cell.value = value;
    } else {
        replace(cell);
    }
}

// Round (half away from zero), inlined for the values strand walks meet; any
// other value goes to Round itself.
[[gnu::always_inline]] inline int RoundPixel(double x)
{
    if (x >= 0.0 && x < 2147483647.0)
        return static_cast<int>(x + 0.5);
    if (x < 0.0 && x > -2147483648.0)
        return static_cast<int>(x - 0.5);
    return Round(x);
}

// A value from a record taken within [low, high]; NaN gives the fallback.
inline double ValueWithin(double value, double low, double high, double fallback)
{
    if (value != value)
        return fallback;
    return value < low ? low : value > high ? high : value;
}

// A pixel coordinate computed in 64 bits, limited to the int range.
inline int ClampToInt(int64_t value)
{
    return static_cast<int>(value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : value);
}

// Adds a strand's coverage to a cell of the weight grid: strands darken
// additively, weight = max(0, weight - coverage) for a cell a strand covered
// before, else 1 - coverage; the cell becomes set.
// The same on a cell's weight state and weight.
inline void AddCoverageTo(uint8_t& state, double& weight, double coverage)
{
    if (state == GratingDirect)
        weight = std::max(0.0, weight - coverage);
    else
        weight = 1 - coverage;
    state = GratingDirect;
}
inline void AddCoverage(CGrating_& grating, int x, int y, double coverage)
{
    AddCoverageTo(grating.StatesAt(x, y).weight, grating.WeightAt(x, y), coverage);
}

// Narrows [first, last] to the whole numbers i for which the point o + i d
// lies within rect widened by margin on every side: the steps of a straight
// walk that can touch the rectangle. False when none is left or the walk is
// not finite. Walks of strands whose length or thickness come from files use
// it to visit only what can change the grid.
bool StepsWithin(double ox, double oy, double dx, double dy, const CRectangle& rect, double margin,
                 int64_t& first, int64_t& last);

// A bound on the work of one strand render. Shapes and values from files can
// ask for any number of strands of any length and thickness; a render spends
// one unit a walk step or a marked cell and stops adding strands once the
// bound is spent. The bound grows with the render's area, far beyond what the
// shapes and values of the panels need, so it only ever cuts short what a
// damaged record asks for, and always at the same place.
class CWorkBudget {
public:
    static constexpr int64_t kMinUnits = int64_t{1} << 22;
    static constexpr int64_t kUnitsPerCell = 32;

    explicit CWorkBudget(const CRectangle& area)
        : m_left(kMinUnits + kUnitsPerCell * (int64_t{area.right} - area.left + 1) *
                                 (int64_t{area.bottom} - area.top + 1))
    {
    }

    // Takes the units; false once the bound is spent.
    bool Spend(int64_t units)
    {
        m_left -= units;
        return m_left >= 0;
    }
    bool IsSpent() const { return m_left < 0; }

private:
    int64_t m_left;
};

// The rows of a grid (a TSegmentArray of rows, each a TSegmentArray<T>)
// found once for a walk that looks up many cells: a cell in the first two
// segments of its row (columns below kSpan) is one load from the row's
// entry; a cell beyond goes through the grid. T is const for a grid that is
// only read. Rows added to the grid later are not seen: find them again.
template <class T>
class TRowCells {
public:
    // Columns of a row's first segment, and of its first two.
    static constexpr int kLow = segment_array_detail::kSegmentFirst[1];
    static constexpr int kSpan = segment_array_detail::kSegmentFirst[2];

    template <class Rows>
    void Find(Rows& rows, int height)
    {
        m_source = &rows;
        m_rows.resize(static_cast<std::size_t>(std::max(0, std::min(height, rows.GetCount()))));
        for (std::size_t r = 0; r < m_rows.size(); ++r) {
            auto& row = rows[static_cast<int>(r)];
            CRow& to = m_rows[r];
            to.count = row.GetCount();
            to.low = to.count > 0 ? &row[0] : nullptr;
            to.high = to.count > kLow ? &row[kLow] : nullptr;
        }
    }

    int Height() const { return static_cast<int>(m_rows.size()); }
    // Cells of row r (0 <= r < Height()).
    int Count(int r) const { return m_rows[static_cast<std::size_t>(r)].count; }
    // Cell c of row r, with 0 <= c < Count(r).
    T& At(int r, int c) const
    {
        const CRow& row = m_rows[static_cast<std::size_t>(r)];
        if (c < kLow)
            return row.low[c];
        if (c < kSpan)
            return row.high[c - kLow];
        return (*m_source)[r][c];
    }

private:
    struct CRow {
        T* low = nullptr;  // column 0
        T* high = nullptr; // column kLow
        int count = 0;
    };
    using Rows = TSegmentArray<TSegmentArray<std::remove_const_t<T>>>;
    std::conditional_t<std::is_const_v<T>, const Rows, Rows>* m_source = nullptr;
    std::vector<CRow> m_rows;
};

// Work grids kept between uses (a marking grid per lash, the grids a thread
// keeps between hair renders) are sized by the two steps below: rows and
// cells only grow, so a grid sized again and again allocates once.

// The rectangle cut to clip (when given), in cut: false when it is empty or
// a grid of it with cells of cellBytes would exceed what memory allows one
// grid of a render.
bool CutWorkRect(const CRectangle& rect, const CRectangle* clip, std::size_t cellBytes, CRectangle& cut);

// Makes the grid's bounds the (non-empty) rectangle, growing its rows and
// cells to cover it. Rows and cells beyond the bounds stay allocated and keep
// what they held, and so do the cells inside that were there before; new
// cells are default-constructed. Each row's cells lie in one block (a row that
// grows wider moves once), so passes may walk rows as plain arrays.
template <class T>
void GrowGridTo(TGrid<T>& grid, const CRectangle& rect)
{
    grid.left = rect.left;
    grid.top = rect.top;
    grid.right = rect.right;
    grid.bottom = rect.bottom;
    grid.width = static_cast<int32_t>(int64_t{rect.right} - rect.left + 1);
    grid.height = static_cast<int32_t>(int64_t{rect.bottom} - rect.top + 1);
    if (grid.rows.GetCount() < grid.height)
        grid.rows.SetSize(grid.height);
    for (int r = 0; r < grid.height; ++r) {
        if (grid.rows[r].GetCount() < grid.width) {
            grid.rows[r].ReserveContiguous(grid.width);
            grid.rows[r].SetSize(grid.width);
        }
    }
}

// Bytes of the cells the grid's rows were sized to, whatever its bounds: the
// cells a render wrote (a row's block may hold a few more, which nothing
// writes).
template <class T>
std::size_t GridSizedBytes(const TGrid<T>& grid)
{
    std::size_t cells = 0;
    grid.rows.ForEach(
        [&](const TSegmentArray<T>& row) { cells += static_cast<std::size_t>(row.GetCount()); });
    return cells * sizeof(T);
}

// Bytes the cells of the grid's rows hold, whatever its bounds.
template <class T>
std::size_t GridCapacityBytes(const TGrid<T>& grid)
{
    std::size_t cells = 0;
    grid.rows.ForEach(
        [&](const TSegmentArray<T>& row) { cells += static_cast<std::size_t>(row.GetCapacity()); });
    return cells * sizeof(T);
}

// A marking grid over absolute pixels with the list of the cells it marked,
// in the order they were first marked.
class CMarkGrid : public TGrid<CMarkCell> {
public:
    // Sizes the grid to rect cut to clip (when given) with every cell free and
    // an empty list; only the cells still recorded are cleared (all cells when
    // Take marked some that were not drained), and rows and cells are kept
    // for the next sizing.
    // False, with the grid unchanged, when the cut rectangle is empty or
    // larger than what memory allows one grid of a render.
    bool Reset(const CRectangle& rect, const CRectangle* clip);

    bool Contains(int x, int y) const
    {
        return x >= left && x <= right && y >= top && y <= bottom && rows.GetCount() > 0;
    }
    CRectangle Bounds() const { return CRectangle{left, top, right, bottom}; }

    // Mark and record (MarkCell; a free cell is appended to the list):
    // outside the grid nothing happens. True when the pixel lies inside.
    template <class Replace>
    bool Mark(int x, int y, int32_t state, double value, Replace&& replace)
    {
        if (!Contains(x, y))
            return false;
        MarkCell(At(x, y), state, value, replace, [&] { AppendPosition(positions, x, y); });
        return true;
    }

    // Marks a free cell with state 1 and the value without recording it.
    // False outside the grid or when the cell is taken already.
    bool Take(int x, int y, double value)
    {
        if (!Contains(x, y))
            return false;
        CMarkCell& cell = At(x, y);
        if (cell.state != 0)
            return false;
        m_unrecorded = true;
        cell.state = 1;
        cell.value = value;
        return true;
    }

    // Calls visit(x, y, cell) for every taken cell, row by row, and frees it
    // (for cells marked with Take, which are not recorded).
    template <class Visit>
    void DrainTaken(Visit&& visit)
    {
        for (int r = 0; r < height; ++r) {
            TSegmentArray<CMarkCell>& row = rows[r];
            for (int c = 0; c < width; ++c) {
                CMarkCell& cell = row[c];
                if (cell.state == 0)
                    continue;
                visit(left + c, top + r, static_cast<const CMarkCell&>(cell));
                cell.state = 0;
            }
        }
        m_unrecorded = false;
    }

    // Calls visit(x, y, cell) for every recorded cell in list order, frees the
    // cell and empties the list.
    template <class Visit>
    void Drain(Visit&& visit)
    {
        positions.ForEach([&](const CCellPosition& p) {
            CMarkCell& cell = At(p.x, p.y);
            visit(p.x, p.y, static_cast<const CMarkCell&>(cell));
            cell.state = 0;
        });
        positions.RemoveAll();
    }

    // Frees the cells and the list.
    void Free()
    {
        RemoveAll();
        positions.RemoveAll();
    }

    CCellPositionList positions;

private:
    bool m_unrecorded = false; // Take marked cells that no DrainTaken freed yet
};

// A marking window over absolute pixels: the cells of one strand's bounds in
// one flat array, with the list of the cells it marked in the order they were
// first marked. A strand renderer that commits each strand before the next
// places the window over each strand in turn, so the render touches a few
// strands' worth of cells instead of a grid over its whole rectangle. The
// cells stay allocated between placements and only grow.
class CMarkWindow {
public:
    // Places the window over rect with every cell free and an empty list
    // (only the cells still recorded are freed). An empty rect gives a window
    // that holds no pixel; so does a rect larger than what memory allows one
    // grid of a render, which gives false.
    bool Place(const CRectangle& rect);

    bool Contains(int x, int y) const
    {
        return static_cast<uint64_t>(x - m_left) < static_cast<uint64_t>(m_width) &&
               static_cast<uint64_t>(y - m_top) < static_cast<uint64_t>(m_height);
    }
    // The cell of a pixel inside the window.
    CMarkCell& At(int x, int y) { return m_cells[Index(x, y)]; }
    // The rectangle of the last placement (empty when it holds no pixel).
    CRectangle Bounds() const
    {
        return CRectangle{static_cast<int>(m_left), static_cast<int>(m_top),
                          static_cast<int>(m_left + m_width - 1), static_cast<int>(m_top + m_height - 1)};
    }

    // Mark and record, as CMarkGrid::Mark.
    template <class Replace>
    bool Mark(int x, int y, int32_t state, double value, Replace&& replace)
    {
        if (!Contains(x, y))
            return false;
        MarkInside(x, y, state, value, replace);
        return true;
    }
    // The same for a pixel the caller knows to lie inside the window.
    template <class Replace>
    void MarkInside(int x, int y, int32_t state, double value, Replace&& replace)
    {
        MarkCell(At(x, y), state, value, replace, [&] { m_positions.push_back(CCellPosition{x, y}); });
    }

    // Calls visit(x, y, cell) for every recorded cell in list order, frees the
    // cell and empties the list.
    template <class Visit>
    void Drain(Visit&& visit)
    {
        for (const CCellPosition& p : m_positions) {
            CMarkCell& cell = At(p.x, p.y);
            visit(p.x, p.y, static_cast<const CMarkCell&>(cell));
            cell.state = 0;
        }
        m_positions.clear();
    }

    // Cells recorded since the last drain.
    std::size_t RecordedCount() const { return m_positions.size(); }
    // Bytes the cells and the list hold.
    std::size_t HeldBytes() const
    {
        return m_cells.capacity() * sizeof(CMarkCell) + m_positions.capacity() * sizeof(CCellPosition);
    }
    // Frees the cells and the list; the window holds no pixel.
    void Free();

private:
    std::size_t Index(int x, int y) const
    {
        return static_cast<std::size_t>((y - m_top) * m_width + (x - m_left));
    }

    std::vector<CMarkCell> m_cells; // row by row, m_width a row
    std::vector<CCellPosition> m_positions;
    // 64 bits: writing a cell or a position (32-bit fields) cannot change
    // them, so a run of marks keeps them in registers.
    int64_t m_left = 0;
    int64_t m_top = 0;
    int64_t m_width = 0;
    int64_t m_height = 0;
};

// A marking grid (CMarkGrid or CMarkWindow) kept by the calling thread
// between renders, so that a render does not allocate and fault in its cells
// afresh: the lease takes the thread's kept grid (or, while that one is
// leased, a grid of its own) and gives it back when it ends. A grid that then
// holds more than kKeptBytes is freed. Reset or place the grid before use:
// that sizes it and frees what a render that stopped half-way left marked.
template <class Grid>
class TMarkLease {
public:
    static constexpr std::size_t kKeptBytes = std::size_t{64} << 20;

    TMarkLease()
    {
        CKept& kept = Kept();
        if (!kept.leased) {
            kept.leased = true;
            m_grid = &kept.grid;
        } else {
            m_grid = new Grid;
            m_own = true;
        }
    }
    ~TMarkLease()
    {
        if (m_own) {
            delete m_grid;
            return;
        }
        if (HeldBytesOf(*m_grid) > kKeptBytes)
            m_grid->Free();
        Kept().leased = false;
    }
    TMarkLease(const TMarkLease&) = delete;
    TMarkLease& operator=(const TMarkLease&) = delete;

    Grid& operator*() const { return *m_grid; }
    Grid* operator->() const { return m_grid; }

    // Bytes the calling thread keeps in its grid while it is not leased.
    static std::size_t KeptBytes()
    {
        const CKept& kept = Kept();
        return kept.leased ? 0 : HeldBytesOf(kept.grid);
    }

private:
    struct CKept {
        Grid grid;
        bool leased = false;
    };
    static CKept& Kept()
    {
        static thread_local CKept kept;
        return kept;
    }

    Grid* m_grid = nullptr;
    bool m_own = false;
};

// Bytes a grid's cells and list hold.
std::size_t HeldBytesOf(const CMarkGrid& grid);
inline std::size_t HeldBytesOf(const CMarkWindow& window)
{
    return window.HeldBytes();
}

using CMarkGridLease = TMarkLease<CMarkGrid>;
using CMarkWindowLease = TMarkLease<CMarkWindow>;
