#include "blocks/render/fill_helpers.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <iterator>
#include <climits>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <vector>

#include "foundation/maths/linear_equations.h"
#include "foundation/maths/small_helpers.h"

namespace {

bool InsideGrid(const TGrid<uint8_t>& mask, int x, int y)
{
    return x >= mask.left && x <= mask.right && y >= mask.top && y <= mask.bottom &&
           y - mask.top < mask.rows.GetCount() && x - mask.left < mask.rows[y - mask.top].GetCount();
}

void SetMaskCell(TGrid<uint8_t>& mask, int x, int y)
{
    if (InsideGrid(mask, x, y))
        mask.At(x, y) = 1;
}

// Sets the bytes [begin, end) of a mask row to value, a run at a time.
void FillRow(TSegmentArray<uint8_t>& row, int begin, int end, uint8_t value)
{
    row.ForEachRun(begin, end, [value](uint8_t* first, uint8_t* last, int) {
        std::memset(first, value, static_cast<size_t>(last - first));
    });
}

void ClearMask(TGrid<uint8_t>& mask)
{
    mask.rows.ForEach([](TSegmentArray<uint8_t>& row) { FillRow(row, 0, row.GetCount(), 0); });
}

// Shortens every run of more than three equal crossings of the sorted row
// [first, first + count) to two (even length) or three (odd length); runs of
// two or three stay. Returns the new count.
int ShortenRuns(int* row, int count)
{
    int out = 0;
    for (int i = 0; i < count;) {
        int j = i;
        while (j < count && row[j] == row[i])
            ++j;
        const int run = j - i;
        const int keep = run > 3 ? (run % 2 == 0 ? 2 : 3) : run;
        const int value = row[i];
        for (int k = 0; k < keep; ++k)
            row[out++] = value;
        i = j;
    }
    return out;
}

// A crossing (or a directly set cell) found by the scan conversion: its row,
// counted from the first row of the conversion, and its column.
struct CRowEntry {
    int row;
    int x;
};

// Entries grouped by row: the columns of row r are values[start[r] ..
// end[r]), in ascending order.
struct CRowBuckets {
    std::vector<int> start; // rowCount + 1 bounds
    std::vector<int> end;
    std::vector<int> values;

    // Groups the entries of rows 0 .. rowCount - 1 by a counting sort, each
    // row's columns sorted ascending.
    void Fill(const std::vector<CRowEntry>& entries, int rowCount)
    {
        start.assign(static_cast<size_t>(rowCount) + 1, 0);
        for (const CRowEntry& e : entries)
            ++start[static_cast<size_t>(e.row) + 1];
        for (int r = 0; r < rowCount; ++r)
            start[r + 1] += start[r];
        end.assign(start.begin(), start.end() - 1);
        values.resize(entries.size());
        for (const CRowEntry& e : entries)
            values[static_cast<size_t>(end[e.row]++)] = e.x;
        for (int r = 0; r < rowCount; ++r)
            std::sort(values.begin() + start[r], values.begin() + end[r]);
    }
    int Count(int r) const { return end[r] - start[r]; }
    int* Row(int r) { return values.data() + start[r]; }
};

// Cells [first, end) of a row, counted from the grid's left edge.
struct CColumnRun {
    int first;
    int end;
};

// The working arrays of the scan conversion, kept by each thread between
// calls so that a render converting many chains does not allocate them per
// chain and per row; arrays grown beyond a bound are freed after the call.
struct CScanScratch {
    static constexpr size_t kKeptEntries = size_t{1} << 16;

    std::vector<CChainPoint> vertices;
    std::vector<CRowEntry> crossings;
    std::vector<CRowEntry> cells;
    CRowBuckets crossingRows;
    CRowBuckets cellRows;
    std::vector<CColumnRun> runs;

    void Trim()
    {
        const size_t largest = std::max({vertices.capacity(), crossings.capacity(), cells.capacity(),
                                         crossingRows.start.capacity(), cellRows.start.capacity()});
        if (largest > kKeptEntries)
            *this = CScanScratch{};
    }
};

thread_local CScanScratch t_scanScratch;

// The scan conversion of a chain over the rows top .. top + rowCount - 1: the
// crossings of every row, sorted and with long runs shortened, go into
// scratch.crossingRows; direct(x, y) is called for every cell of a
// horizontal step the chain runs along or passes through (for every vertex
// when all lie on one row). The chain must hold vertices.
template <class Direct>
void ScanChain(const CPixelChain& chain, int top, int rowCount, CScanScratch& scratch, Direct&& direct)
{
    std::vector<CChainPoint>& v = scratch.vertices;
    v.clear();
    chain.ForEach([&](const CChainPoint& p) { v.push_back(p); });
    const int n = static_cast<int>(v.size());
    std::vector<CRowEntry>& crossings = scratch.crossings;
    crossings.clear();
    auto addCrossing = [&](int y, int x) {
        const int64_t row = static_cast<int64_t>(y) - top;
        if (row >= 0 && row < rowCount)
            crossings.push_back(CRowEntry{static_cast<int>(row), x});
    };
    // Vertex k for k in -1 .. 2n - 1, taken cyclically.
    auto at = [&](int k) -> const CChainPoint& { return v[k < 0 ? k + n : k >= n ? k - n : k]; };

    int last = 0;
    // The vertex rule: false for a vertex on a horizontal step (nothing added).
    auto rule = [&](int k) {
        const CChainPoint& cur = at(k);
        const CChainPoint& prev = at(k - 1);
        const CChainPoint& next = at(k + 1);
        if (cur.y == prev.y)
            return false;
        const bool extremum = (cur.y > prev.y && cur.y > next.y) || (cur.y < prev.y && cur.y < next.y);
        addCrossing(cur.y, cur.x);
        if (extremum)
            addCrossing(cur.y, cur.x);
        last = prev.y;
        return true;
    };

    int k0 = -1;
    for (int k = 0; k < n; ++k) {
        if (rule(k)) {
            k0 = k;
            break;
        }
    }
    if (k0 < 0) {
        // Every vertex on one row: the vertices themselves, no spans.
        for (const CChainPoint& p : v)
            direct(p.x, p.y);
        scratch.crossingRows.Fill(crossings, rowCount);
        return;
    }
    for (int j = 1; j < n; ++j) {
        const int k = k0 + j;
        if (rule(k))
            continue;
        const CChainPoint& cur = at(k);
        const CChainPoint& next = at(k + 1);
        if (next.y == cur.y || next.y != last)
            direct(cur.x, cur.y); // the chain runs along or through the step
        else
            addCrossing(cur.y, cur.x); // the chain turns back through the step
    }

    CRowBuckets& rows = scratch.crossingRows;
    rows.Fill(crossings, rowCount);
    for (int r = 0; r < rowCount; ++r)
        rows.end[r] = rows.start[r] + ShortenRuns(rows.Row(r), rows.Count(r));
}

// Calls span(x0, x1) for the spans of a row's crossings: the crossings taken
// in pairs, an odd last one dropped.
template <class Span>
void ForEachSpanOfRow(const int* crossings, int count, Span&& span)
{
    for (int p = 0; p + 1 < count; p += 2)
        span(crossings[p], crossings[p + 1]);
}

// Calls run(first, end) for the spans of a row's crossings clipped to the
// columns left .. right of a grid whose row holds rowCells cells: [first,
// end) counted from the left edge. A span left of the grid is skipped; one
// that reaches the right edge ends the row.
template <class Run>
void ForEachClippedSpan(const int* crossings, int count, int left, int right, int rowCells, Run&& run)
{
    for (int p = 0; p + 1 < count; p += 2) {
        const int x0 = crossings[p];
        int x1 = crossings[p + 1];
        if (x1 < left)
            continue;
        bool last = false;
        if (x1 >= right) {
            x1 = right;
            last = true;
        }
        // Counted from the left edge: a grid that ends at the largest int
        // (saturated pixel positions) must not overflow x.
        const int64_t first = static_cast<int64_t>(std::max(x0, left)) - left;
        const int64_t end = std::min<int64_t>(static_cast<int64_t>(x1) - left + 1, rowCells);
        if (first < end)
            run(static_cast<int>(first), static_cast<int>(end));
        if (last)
            break;
    }
}

// The rows of the mask's rectangle that the mask holds (a mask whose
// rectangle is not empty).
int ScanRows(const TGrid<uint8_t>& mask)
{
    const int64_t rowCount = static_cast<int64_t>(mask.bottom) - mask.top + 1;
    return static_cast<int>(std::min<int64_t>(rowCount, mask.rows.GetCount()));
}

// Toggles the cells of the mask row that the runs cover (sorted by their
// first cell, possibly overlapping), each covered cell once, below limit.
void ToggleRuns(TSegmentArray<uint8_t>& row, std::vector<CColumnRun>& runs, int limit)
{
    std::sort(runs.begin(), runs.end(),
              [](const CColumnRun& a, const CColumnRun& b) { return a.first < b.first; });
    auto toggle = [&](int begin, int end) {
        end = std::min(end, limit);
        if (begin < end) {
            row.ForEachRun(begin, end, [](uint8_t* cell, uint8_t* last, int) {
                for (; cell != last; ++cell)
                    *cell = *cell == 1 ? 0 : 1;
            });
        }
    };
    size_t i = 0;
    while (i < runs.size()) {
        const int begin = runs[i].first;
        int end = runs[i].end;
        for (++i; i < runs.size() && runs[i].first <= end; ++i)
            end = std::max(end, runs[i].end);
        toggle(begin, end);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Scan conversion

void BuildSpans(TGrid<uint8_t>& mask, CSpanTable& table, const CPixelChain& chain)
{
    table.firstRow = mask.top;
    table.lastRow = mask.bottom;
    table.rows.RemoveAll();
    if (chain.GetCount() == 0 || mask.bottom < mask.top)
        return;
    const int rows = ScanRows(mask);
    table.rows.SetSize(rows);
    CScanScratch& scratch = t_scanScratch;
    ScanChain(chain, mask.top, rows, scratch, [&](int x, int y) { SetMaskCell(mask, x, y); });
    for (int r = 0; r < rows; ++r) {
        ForEachSpanOfRow(scratch.crossingRows.Row(r), scratch.crossingRows.Count(r), [&](int x0, int x1) {
            table.rows[r].Add(CSpan{x0, x1});
        });
    }
    scratch.Trim();
}

void FillPolygon(TGrid<uint8_t>& mask, const CPixelChain& chain)
{
    ClearMask(mask);
    if (chain.GetCount() == 0 || mask.bottom < mask.top)
        return;
    const int rows = ScanRows(mask);
    CScanScratch& scratch = t_scanScratch;
    ScanChain(chain, mask.top, rows, scratch, [&](int x, int y) { SetMaskCell(mask, x, y); });
    for (int r = 0; r < rows; ++r) {
        TSegmentArray<uint8_t>& row = mask.rows[r];
        ForEachClippedSpan(scratch.crossingRows.Row(r), scratch.crossingRows.Count(r), mask.left, mask.right,
                           row.GetCount(), [&](int first, int end) { FillRow(row, first, end, 1); });
    }
    scratch.Trim();
}

void FillBetweenPolygons(TGrid<uint8_t>& mask, const CPixelChain& outer, const CPixelChain& inner)
{
    ClearMask(mask);
    if (mask.rows.GetCount() == 0 || mask.right < mask.left || mask.bottom < mask.top)
        return;
    // Each chain covers what FillPolygon gives it over the mask's rectangle
    // (its spans and the cells of the horizontal steps it passes through);
    // the band is what exactly one of them covers. A chain's cover is taken
    // row by row as runs of cells, each covered cell toggled once.
    const int64_t width = static_cast<int64_t>(mask.right) - mask.left + 1;
    const int coverCells = static_cast<int>(std::min<int64_t>(width, TSegmentArray<uint8_t>::kMaxCount));
    const int rows = ScanRows(mask);
    CScanScratch& scratch = t_scanScratch;
    for (const CPixelChain* chain : {&outer, &inner}) {
        if (chain->GetCount() == 0)
            continue;
        scratch.cells.clear();
        ScanChain(*chain, mask.top, rows, scratch, [&](int x, int y) {
            const int64_t row = static_cast<int64_t>(y) - mask.top;
            if (x >= mask.left && x <= mask.right && row >= 0 && row < rows)
                scratch.cells.push_back(CRowEntry{static_cast<int>(row), x - mask.left});
        });
        scratch.cellRows.Fill(scratch.cells, rows);
        for (int r = 0; r < rows; ++r) {
            std::vector<CColumnRun>& runs = scratch.runs;
            runs.clear();
            ForEachClippedSpan(scratch.crossingRows.Row(r), scratch.crossingRows.Count(r), mask.left,
                               mask.right, coverCells, [&](int first, int end) {
                                   runs.push_back(CColumnRun{first, end});
                               });
            const int* cells = scratch.cellRows.Row(r);
            for (int c = 0; c < scratch.cellRows.Count(r); ++c)
                runs.push_back(CColumnRun{cells[c], cells[c] + 1});
            if (!runs.empty()) {
                TSegmentArray<uint8_t>& row = mask.rows[r];
                ToggleRuns(row, runs, std::min(coverCells, row.GetCount()));
            }
        }
    }
    scratch.Trim();
}

// ---------------------------------------------------------------------------
// Rings

void CBandRing::CopyFrom(const CBandRing& other)
{
    if (&other == this)
        return;
    if (other.valid == 0) {
        valid = 0;
        points.RemoveAll();
        return;
    }
    valid = 1;
    points = other.points;
    t = other.t;
}

bool CBandRing::IsOutside(const CRectangle& rect) const
{
    bool outside = true;
    points.ForEach([&](const CBandPoint& p) {
        if (outside && rect.ContainsPoint(p.x, p.y))
            outside = false;
    });
    return outside;
}

// ---------------------------------------------------------------------------
// Band filler

namespace {

// One axis of a splat's 7 x 7 targets: the distinct coordinates that
// f + 0.7 s rounds to for the steps s = -3 .. 3, each with the smallest s^2
// of the steps that give it, and the smallest among the steps other than 0.
struct CSplatAxis {
    static constexpr int32_t kNone = INT32_MAX;

    int count = 0;
    int at[7];
    int32_t nearest[7];
    int32_t nearestOffCentre[7];
    int centre = 0; // the coordinate step 0 gives
    int rounded[7]; // the coordinate of each step, from -3 to 3

    // Rounds the steps' coordinates only; Group finds the rest (not needed
    // for a splat that repeats the one before).
    explicit CSplatAxis(double f)
    {
        m_adjacent = Adjacent(f);
        if (m_adjacent) {
            for (int i = 0; i < 7; ++i)
                rounded[i] = RoundedNear(f, i);
        } else {
            for (int i = 0; i < 7; ++i)
                rounded[i] = Round(f + kOffsets[i]);
        }
    }

    // Within 1e8 of 0 every coordinate is in the int range, and steps 0.7
    // apart round to coordinates at most 1 apart.
    static bool Adjacent(double f) { return f > -1e8 && f < 1e8; }
    // The coordinate of step i - 3 from f, for f within 1e8 of 0.
    static int RoundedNear(double f, int i)
    {
        const double x = f + kOffsets[i];
        return static_cast<int>(x < 0 ? x - 0.5 : x + 0.5);
    }

    // The distinct coordinates of the rounded steps, their nearest steps and
    // the centre.
    void Group()
    {
        if (m_adjacent)
            GroupAdjacent();
        else
            GroupAny();
    }

    // The steps' offsets as 0.7 * s gives them, and their squares.
    static constexpr double kOffsets[7] = {0.7 * -3, 0.7 * -2, 0.7 * -1, 0.7 * 0, 0.7 * 1, 0.7 * 2, 0.7 * 3};
    static constexpr int32_t kSquares[7] = {9, 4, 1, 0, 1, 4, 9};

    // Coordinates at most 1 apart from step to step: coordinate k of the
    // axis is the first step's plus k, and the groups, their nearest steps
    // and the centre depend only on the steps at which the coordinate moves
    // on. They are looked up by a key whose bit i - 1 is set when step i's
    // coordinate is step i - 1's plus 1 (the only other case being equal).
    struct CAdjacentGroups {
        int count;
        int centre;
        int32_t nearest[7];
        int32_t nearestOffCentre[7];
    };
    struct CAdjacentTable {
        CAdjacentGroups ofKey[64];

        CAdjacentTable()
        {
            for (int key = 0; key < 64; ++key) {
                int offsets[7] = {0};
                for (int i = 1; i < 7; ++i)
                    offsets[i] = offsets[i - 1] + ((key >> (i - 1)) & 1);
                CAdjacentGroups& g = ofKey[key];
                g.count = offsets[6] + 1;
                for (int k = 0; k < 7; ++k) {
                    g.nearest[k] = kNone;
                    g.nearestOffCentre[k] = kNone;
                }
                for (int i = 0; i < 7; ++i) {
                    const int k = offsets[i];
                    g.nearest[k] = std::min(g.nearest[k], kSquares[i]);
                    if (i != 3)
                        g.nearestOffCentre[k] = std::min(g.nearestOffCentre[k], kSquares[i]);
                }
                g.centre = offsets[3];
            }
        }
    };
    static const CAdjacentTable s_adjacent;

    void GroupAdjacent()
    {
        const int first = rounded[0];
        int key = 0;
        for (int i = 1; i < 7; ++i)
            key |= (rounded[i] - rounded[i - 1]) << (i - 1);
        const CAdjacentGroups& g = s_adjacent.ofKey[key];
        count = g.count;
        centre = g.centre;
        for (int k = 0; k < 7; ++k) {
            at[k] = first + k;
            nearest[k] = g.nearest[k];
            nearestOffCentre[k] = g.nearestOffCentre[k];
        }
    }

    // Any coordinates (saturated or far apart): f + 0.7 s grows with s and
    // rounding keeps the order, so the steps that give one coordinate follow
    // each other.
    void GroupAny()
    {
        for (int s = -3; s <= 3; ++s) {
            const int v = rounded[s + 3];
            int k = count - 1;
            if (count == 0 || at[k] != v) {
                k = count;
                at[count] = v;
                nearest[count] = kNone;
                nearestOffCentre[count] = kNone;
                ++count;
            }
            nearest[k] = std::min(nearest[k], s * s);
            if (s != 0)
                nearestOffCentre[k] = std::min(nearestOffCentre[k], s * s);
            else
                centre = k;
        }
    }

    // The smallest i^2 + j^2 of the steps (i, j) other than (0, 0) that give
    // the target (column a of this axis, row b of the other), or kNone.
    int32_t Distance(int a, const CSplatAxis& rows, int b) const
    {
        if (a == centre && b == rows.centre)
            return std::min(nearestOffCentre[a], rows.nearestOffCentre[b]);
        return nearest[a] + rows.nearest[b];
    }

    // For f within 1e8 of 0, without building an axis: the first and last
    // steps' coordinates, and the groups of the steps (coordinate first + k
    // is group k).
    static const CAdjacentGroups& AdjacentOf(double f, int& first, int& last)
    {
        int before = RoundedNear(f, 0);
        first = before;
        int key = 0;
        for (int i = 1; i < 7; ++i) {
            const int v = RoundedNear(f, i);
            key |= (v - before) << (i - 1);
            before = v;
        }
        last = before;
        return s_adjacent.ofKey[key];
    }
    // Distance for two such axes.
    static int32_t Distance(const CAdjacentGroups& columns, int a, const CAdjacentGroups& rows, int b)
    {
        if (a == columns.centre && b == rows.centre)
            return std::min(columns.nearestOffCentre[a], rows.nearestOffCentre[b]);
        return columns.nearest[a] + rows.nearest[b];
    }

private:
    bool m_adjacent;
};

const CSplatAxis::CAdjacentTable CSplatAxis::s_adjacent;

// The patterns a splat's axis takes in a grid away from the int range's
// ends: the steps' coordinates less the centre's, which only the centre's
// fraction decides (seven ranges of it). A pair of patterns, one an axis,
// fixes every target's distance from the centre cell, so that a splat from a
// cell is changeless once an earlier one from the same cell had no larger
// distance on either axis at any offset (see CBandFiller::SplatIsCovered).
struct CSplatPatterns {
    static constexpr int kCount = 7;

    // The pattern of each key (AxisKey), or -1 for one no fraction gives.
    int8_t ofKey[64];
    // Per pattern pair (x pattern * kCount + y pattern): the targets it
    // reaches (offsets from the centre cell, (dy + 3) * 7 + dx + 3), and per
    // target the bits of the pairs that reach it at no larger distance.
    int reachCount[kCount * kCount];
    int8_t reach[kCount * kCount][48];
    uint64_t noFarther[kCount * kCount][49];

    // Six bits, one a step other than 0: whether the step's offset from the
    // centre is the larger of the two it can take; -1 for any other offset.
    static int AxisKey(const int (&rounded)[7])
    {
        static constexpr int kLow[7] = {-3, -2, -1, 0, 0, 1, 2};
        int key = 0;
        int bit = 0;
        for (int i = 0; i < 7; ++i) {
            if (i == 3)
                continue;
            const int offset = rounded[i] - rounded[3] - kLow[i];
            if (offset != 0 && offset != 1)
                return -1;
            key |= offset << bit++;
        }
        return key;
    }

    CSplatPatterns()
    {
        std::fill(std::begin(ofKey), std::end(ofKey), int8_t{-1});
        // The nearest step's s^2 at each offset -3 .. 3 from the centre.
        int32_t nearest[kCount][7];
        int count = 0;
        for (const double fraction : {-0.45, -0.3, -0.15, 0.0, 0.15, 0.3, 0.45}) {
            CSplatAxis axis(fraction);
            const int key = AxisKey(axis.rounded);
            ofKey[key] = static_cast<int8_t>(count);
            std::fill(std::begin(nearest[count]), std::end(nearest[count]), CSplatAxis::kNone);
            for (int i = 0; i < 7; ++i) {
                int32_t& d = nearest[count][axis.rounded[i] - axis.rounded[3] + 3];
                d = std::min(d, CSplatAxis::kSquares[i]);
            }
            ++count;
        }
        auto distance = [&](int pair, int target) {
            const int32_t dx = nearest[pair / kCount][target % 7];
            const int32_t dy = nearest[pair % kCount][target / 7];
            return dx == CSplatAxis::kNone || dy == CSplatAxis::kNone ? CSplatAxis::kNone : dx + dy;
        };
        for (int p = 0; p < kCount * kCount; ++p) {
            reachCount[p] = 0;
            for (int target = 0; target < 49; ++target) {
                const int32_t d = distance(p, target);
                uint64_t bits = 0;
                for (int q = 0; q < kCount * kCount; ++q) {
                    if (distance(q, target) <= d)
                        bits |= uint64_t{1} << q;
                }
                noFarther[p][target] = bits;
                // The centre cell is never a target.
                if (d != CSplatAxis::kNone && target != 24)
                    reach[p][reachCount[p]++] = static_cast<int8_t>(target);
            }
        }
    }
};

const CSplatPatterns g_splatPatterns;

// The pattern pairs of the splats made from each cell of the grating that
// gave both weight and normal, kept by each thread for the filler that last
// used it: zero but for the cells listed in touched.
struct CSplatMemo {
    // Beyond this many cells every splat is made (the words would hold more
    // memory than the grid's own planes are worth keeping).
    static constexpr int64_t kMaxCells = int64_t{1} << 22;
    // Words for more cells than this are freed when their filler goes. The
    // thread keeps the words of any grid it notes (32 MB at most, beside that
    // grid's planes of several times as much): a canvas of 1600 pixels, whose
    // words a render would otherwise allocate and fault in afresh, keeps them.
    static constexpr size_t kKeptCells = size_t{1} << 22;

    uint64_t owner = 0; // the filler's number, 0 for none
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    const TGrid<uint8_t>* mask = nullptr;
    std::vector<uint64_t> pairs;
    std::vector<uint32_t> touched;

    void Forget()
    {
        for (const uint32_t cell : touched)
            pairs[cell] = 0;
        touched.clear();
        owner = 0;
    }
};

thread_local CSplatMemo t_splatMemo;

thread_local bool t_plainBandFilling = false;

std::atomic<uint64_t> g_lastFillerNumber{0};

// The target columns of a splat that lie inside the grid, in increasing
// order: each with its index on the splat's column axis, its canvas column
// and its column counted from the grid's left edge.
struct CSplatColumns {
    int count = 0;
    int a[7];
    int x[7];
    int c[7];

    void Add(int index, int column, int offset)
    {
        a[count] = index;
        x[count] = column;
        c[count] = offset;
        ++count;
    }
};

// Whether a cell's value in the given state, copied at the given distance,
// takes a copy at distance d: an unset value does, and so does a copy from
// farther away.
bool TakesCopy(uint8_t state, int32_t distance, int32_t d)
{
    return (state == GratingNotSet) | ((state == GratingCopied) & (distance > d));
}

// What the centre of a splat gives its targets.
struct CSplatCentre {
    bool givesWeight = false;
    bool givesNormal = false;
    bool weightOutOfRange = false;
    double weight = 0.0;
};

// One row of a splat's targets in the grid's planes (the normals only when
// the centre gives its normal and the grid holds their values). Anchored at
// a column, the row's cells from there to the end of its segment are reached
// from one address each.
struct CSplatRow {
    TSegmentArray<CGratingStates>* states = nullptr;
    TSegmentArray<CGratingDistances>* distances = nullptr;
    TSegmentArray<double>* weights = nullptr;
    TSegmentArray<CGratingNormal>* normals = nullptr;
    int anchor = 0;
    CGratingStates* anchorStates = nullptr;
    CGratingDistances* anchorDistances = nullptr;
    double* anchorWeights = nullptr;
    CGratingNormal* anchorNormals = nullptr;

    void Anchor(int c)
    {
        anchor = c;
        anchorStates = &(*states)[c];
        anchorDistances = &(*distances)[c];
        anchorWeights = &(*weights)[c];
        anchorNormals = normals != nullptr ? &(*normals)[c] : nullptr;
    }
    // Anchored at column 0 of a row whose cells lie in one segment.
    void Anchor(const CBandFiller::CRowCells& cells, bool withNormals)
    {
        anchor = 0;
        anchorStates = cells.states;
        anchorDistances = cells.distances;
        anchorWeights = cells.weights;
        anchorNormals = withNormals ? cells.normals : nullptr;
    }

    // Copies what the centre gives into cell c (counted from the grid's left
    // edge; reached from the anchor when kAnchored) at distance d where the
    // cell takes it, recording a weight out of [0, 1] in the clamp list.
    // The normal is asked of normalOf, which computes it the first time.
    // Returns the planes copied: bit 0 the weight, bit 1 the normal.
    template <bool kAnchored, class NormalOf>
    int CopyInto(int c, int32_t d, const CSplatCentre& centre, TSegmentArray<double*>& clampList,
                 NormalOf&& normalOf)
    {
        const int k = c - anchor;
        CGratingStates& target = kAnchored ? anchorStates[k] : (*states)[c];
        CGratingDistances& distance = kAnchored ? anchorDistances[k] : (*distances)[c];
        // Tested without branches: which copies a cell takes is hard to
        // predict.
        const bool copyWeight = centre.givesWeight & TakesCopy(target.weight, distance.weight, d);
        const bool copyNormal = centre.givesNormal & TakesCopy(target.normal, distance.normal, d);
        if (!(copyWeight | copyNormal))
            return 0;
        if (copyWeight) {
            double& weight = kAnchored ? anchorWeights[k] : (*weights)[c];
            weight = centre.weight;
            if (centre.weightOutOfRange)
                clampList.Add(&weight);
            target.weight = GratingCopied;
            distance.weight = static_cast<uint8_t>(d);
        }
        if (copyNormal) {
            // Without normal values only the state and distance are copied.
            if (kAnchored ? anchorNormals != nullptr : normals != nullptr)
                (kAnchored ? anchorNormals[k] : (*normals)[c]) = normalOf();
            target.normal = GratingCopied;
            distance.normal = static_cast<uint8_t>(d);
        }
        return (copyWeight ? 1 : 0) | (copyNormal ? 2 : 0);
    }
};

} // namespace

void SetPlainBandFilling(bool plain)
{
    t_plainBandFilling = plain;
}

bool PlainBandFilling()
{
    return t_plainBandFilling;
}

CBandFiller::CSplatStore& CBandFiller::SpareStore()
{
    thread_local CSplatStore store;
    return store;
}

CBandFiller::CBandFiller(CGrating_& target)
    : grating(target), m_number(++g_lastFillerNumber),
      m_normalValues(t_plainBandFilling || target.owner == nullptr || target.owner->ReadsNormalValues())
{
    CSplatStore& spare = SpareStore();
    m_pendingBefore = std::move(spare.pending[0]);
    m_pending = std::move(spare.pending[1]);
    for (int plane = 0; plane < 3; ++plane)
        m_directBits[plane] = std::move(spare.bits[plane]);
    m_windows.words = std::move(spare.windows);
    for (int plane = 0; plane < 3; ++plane)
        m_markedBits[plane] = std::move(spare.markedBits[plane]);
    m_markedWindows.words = std::move(spare.markedWindows);
    spare = CSplatStore{};
    m_pendingBefore.clear();
    m_pending.clear();
}

CBandFiller::~CBandFiller()
{
    // The thread keeps this filler's arrays for the next one (a filler made
    // while this one lived took none), within bounds.
    CSplatStore& spare = SpareStore();
    if (spare.pending[0].capacity() == 0 && m_pendingBefore.capacity() <= CSplatStore::kKeptSplats &&
        m_pending.capacity() <= CSplatStore::kKeptSplats &&
        m_directBits[0].size() <= CSplatStore::kKeptWords) {
        spare.pending[0] = std::move(m_pendingBefore);
        spare.pending[1] = std::move(m_pending);
        for (int plane = 0; plane < 3; ++plane)
            spare.bits[plane] = std::move(m_directBits[plane]);
        if (m_windows.words.size() <= CSplatStore::kKeptWords)
            spare.windows = std::move(m_windows.words);
        if (m_markedBits[0].size() <= CSplatStore::kKeptWords &&
            m_markedBits[1].size() <= CSplatStore::kKeptWords &&
            m_markedBits[2].size() <= CSplatStore::kKeptWords &&
            m_markedWindows.words.size() <= CSplatStore::kKeptWords) {
            for (int plane = 0; plane < 3; ++plane)
                spare.markedBits[plane] = std::move(m_markedBits[plane]);
            spare.markedWindows = std::move(m_markedWindows.words);
        }
    }
    CSplatMemo& memo = t_splatMemo;
    if (memo.owner != m_number)
        return;
    memo.Forget();
    if (memo.pairs.size() > CSplatMemo::kKeptCells) {
        memo.pairs = std::vector<uint64_t>();
        memo.touched = std::vector<uint32_t>();
    }
}

CBandFiller::CMaskLine::CMaskLine(const TGrid<uint8_t>& mask, int y)
{
    if (y < mask.top || y > mask.bottom)
        return;
    const int64_t r = static_cast<int64_t>(y) - mask.top;
    if (r >= mask.rows.GetCount())
        return;
    row = &mask.rows[static_cast<int>(r)];
    left = mask.left;
    first = mask.left;
    last = std::min<int64_t>(mask.right, static_cast<int64_t>(mask.left) + row->GetCount() - 1);
    // Columns that lie in one block are read from one address.
    if (first <= last)
        base = row->ContiguousData(static_cast<int>(last - left + 1));
}

bool CBandFiller::ReadyToFill() const
{
    return grating.height > 0 && (!m_normalValues || grating.HasPlane(GratingPlaneNormals)) &&
           grating.HasPlane(GratingPlaneDistances);
}

double CBandFiller::WriteWeight(const CBandPoint& point, double t)
{
    const double w = grating.EaseProduct(point.v, t);
    WriteWeightValue(point.x, point.y, w);
    return w;
}

void CBandFiller::BeginFill(const CBandRing& ring, const TGrid<uint8_t>* mask)
{
    EndFill();
    if (!m_pending.empty() || !m_pendingBefore.empty()) {
        if (++m_ringsInBatch >= kSplatDelay || m_pending.size() >= kSplatBatch)
            FlushSplats(false);
    }
    grating.GetGradientSet(m_main, m_branch);
    m_lastSplat.valid = false;
    const int count = ring.points.GetCount();
    m_branchEases.resize(static_cast<size_t>(count));
    int lowest = INT_MAX;
    int highest = INT_MIN;
    // The fill reads the ease of a point that takes part and of its two
    // neighbours along the ring (the last and first points are neighbours):
    // only those are eased. Most points of a long cross line that a callback
    // cuts to its ends take no part.
    const auto takesPart = [&](int i) { return ring.points[i].valid != 0; };
    // Rings often give many points one cross parameter (the contour rings
    // give them all 0): the curve is eased again only for another value (to
    // the bit: some curves tell -0 from 0).
    uint64_t lastBits = 0;
    double lastEase = 0.0;
    bool eased = false;
    bool previousTakesPart = count > 0 && takesPart(count - 1);
    ring.points.ForEach([&](const CBandPoint& p, int i) {
        lowest = std::min(lowest, p.y);
        highest = std::max(highest, p.y);
        const bool pointTakesPart = p.valid != 0;
        double ease = 0.0;
        if (pointTakesPart || previousTakesPart || takesPart(i + 1 < count ? i + 1 : 0)) {
            const uint64_t bits = std::bit_cast<uint64_t>(p.v);
            if (!eased || bits != lastBits) {
                lastEase = EaseCurve(m_branch, p.v);
                lastBits = bits;
                eased = true;
            }
            ease = lastEase;
        }
        m_branchEases[static_cast<size_t>(i)] = ease;
        previousTakesPart = pointTakesPart;
    });
    FindRowCells(lowest, highest, mask);
}

bool CBandFiller::RepeatsLastSplat(int centreX, int centreY, const int (&columns)[7], const int (&rows)[7],
                                   bool givesWeight, bool givesNormal, const TGrid<uint8_t>* mask)
{
    CLastSplat& last = m_lastSplat;
    const bool repeats = last.valid && last.x == centreX && last.y == centreY && last.mask == mask &&
                         std::equal(columns, columns + 7, last.columns) &&
                         std::equal(rows, rows + 7, last.rows) && (last.gaveWeight || !givesWeight) &&
                         (last.gaveNormal || !givesNormal);
    if (repeats)
        return true;
    last.valid = true;
    last.x = centreX;
    last.y = centreY;
    last.mask = mask;
    // Element by element: std::copy of these short arrays compiles to a call
    // to memmove.
    for (int k = 0; k < 7; ++k) {
        last.columns[k] = columns[k];
        last.rows[k] = rows[k];
    }
    last.gaveWeight = givesWeight;
    last.gaveNormal = givesNormal;
    return false;
}

bool CBandFiller::SplatIsCovered(int centreX, int centreY, const int (&columns)[7], const int (&rows)[7],
                                 bool givesWeight, bool givesNormal, const TGrid<uint8_t>* mask)
{
    const int keyX = CSplatPatterns::AxisKey(columns);
    const int keyY = CSplatPatterns::AxisKey(rows);
    if (t_plainBandFilling || m_splatNotesOff || keyX < 0 || keyY < 0 || !grating.Contains(centreX, centreY))
        return false;
    // Where few splats turn out covered (rings that seldom revisit a cell),
    // the notes cost more than they save: they are given up for the rest of
    // the sequence, after which every splat is made.
    if (++m_splatChecks == kSplatTrial && m_splatsCovered * 4 < m_splatChecks) {
        m_splatNotesOff = true;
        return false;
    }
    const int px = g_splatPatterns.ofKey[keyX];
    const int py = g_splatPatterns.ofKey[keyY];
    if (px < 0 || py < 0)
        return false;
    CSplatMemo& memo = t_splatMemo;
    if (memo.owner != m_number || memo.mask != mask || memo.left != grating.left || memo.top != grating.top ||
        memo.width != grating.width || memo.height != grating.height) {
        const int64_t cells = static_cast<int64_t>(grating.width) * grating.height;
        if (cells > CSplatMemo::kMaxCells)
            return false;
        memo.Forget();
        if (memo.pairs.size() < static_cast<size_t>(cells))
            memo.pairs.resize(static_cast<size_t>(cells), 0);
        memo.owner = m_number;
        memo.mask = mask;
        memo.left = grating.left;
        memo.top = grating.top;
        memo.width = grating.width;
        memo.height = grating.height;
    }
    const auto cell = static_cast<uint32_t>(static_cast<int64_t>(centreY - grating.top) * grating.width +
                                            (centreX - grating.left));
    uint64_t& pairs = memo.pairs[cell];
    const int pair = px * CSplatPatterns::kCount + py;
    if (pairs != 0) {
        const int8_t* target = g_splatPatterns.reach[pair];
        const int8_t* end = target + g_splatPatterns.reachCount[pair];
        while (target != end && (pairs & g_splatPatterns.noFarther[pair][*target]) != 0)
            ++target;
        if (target == end) {
            ++m_splatsCovered;
            return true;
        }
    }
    // Only a splat that gave both can stand for any later one.
    if (givesWeight && givesNormal) {
        if (pairs == 0)
            memo.touched.push_back(cell);
        pairs |= uint64_t{1} << pair;
    }
    return false;
}

void CBandFiller::ForgetSplats()
{
    // A clear ends the rows found for the sequence too: a mask may change
    // before the next ring.
    m_rowCellsWhole = false;
    m_splatChecks = 0;
    m_splatsCovered = 0;
    m_splatNotesOff = false;
    if (t_splatMemo.owner == m_number)
        t_splatMemo.Forget();
}

void CBandFiller::FindRowCells(int lowest, int highest, const TGrid<uint8_t>* mask)
{
    // Outside the plain form the rows of the whole grid are found once in a
    // sequence: its mask stays unchanged and its grid is not sized again.
    const bool whole = !t_plainBandFilling;
    if (whole && m_rowCellsWhole && mask == m_rowCellsMask)
        return;
    m_rowCellsWhole = false;
    m_rowCellsFirst = 0;
    m_rowCells.clear();
    m_rowCellsMask = mask;
    // A splat reaches three lines beyond its point.
    const int64_t first =
        whole ? grating.top : std::max<int64_t>(grating.top, static_cast<int64_t>(lowest) - 3);
    const int64_t last =
        whole ? grating.bottom : std::min<int64_t>(grating.bottom, static_cast<int64_t>(highest) + 3);
    if (!ReadyToFill() || first > last)
        return;
    m_rowCellsFirst = static_cast<int>(first - grating.top);
    const bool normals = grating.HasPlane(GratingPlaneNormals);
    const int width = grating.width;
    for (int r = m_rowCellsFirst; r <= static_cast<int>(last - grating.top); ++r) {
        // Only rows whose cells lie in one block of each plane are kept.
        CRowCells cells{grating.states.Row(r).ContiguousData(width),
                        grating.distances.Row(r).ContiguousData(width),
                        grating.weights.Row(r).ContiguousData(width),
                        normals ? grating.normals.Row(r).ContiguousData(width) : nullptr,
                        mask != nullptr ? CMaskLine(*mask, grating.top + r) : CMaskLine()};
        if (cells.states == nullptr || cells.distances == nullptr || cells.weights == nullptr ||
            (normals && cells.normals == nullptr)) {
            m_rowCells.clear();
            return;
        }
        m_rowCells.push_back(cells);
    }
    m_rowCellsWhole = whole;
}

CGratingNormal CBandFiller::NormalOf(ENormalForm form, const double (&value)[3], int32_t extent)
{
    if (form == NormalValue)
        return CGratingNormal{value[0], value[1], value[2]};
    // The slopes q and r of the plane FitQuadratic fits, to the bit.
    const double s = extent;
    double a = 0.0, b = 0.0;
    if (form == NormalFitted)
        DivideBoth(value[0], value[1], value[2], a, b);
    const double nx = a * s;
    const double ny = b * s;
    const double length = std::sqrt(nx * nx + ny * ny + 1.0);
    double unitX, unitY;
    DivideBoth(nx, ny, length, unitX, unitY);
    return CGratingNormal{unitX, unitY, 1.0 / length};
}

void CBandFiller::SetFittedNormal(int x, int y, const CQuadraticSums& sums, const CRowCells* row)
{
    const int column = x - grating.left;
    CGratingStates& states = row != nullptr ? row->states[column] : grating.StatesAt(x, y);
    if (!m_normalValues) {
        states.normal = GratingDirect;
        NoteDirect(1, x, y);
        return;
    }
    CGratingNormal& target =
        row != nullptr && row->normals != nullptr ? row->normals[column] : grating.NormalAt(x, y);
    double value[3] = {};
    const ENormalForm form =
        QuadraticSlopeTerms(sums, value[0], value[1], value[2]) ? NormalFitted : NormalFlat;
    if (t_plainBandFilling) {
        target = NormalOf(form, value, grating.extent);
    } else {
        // A normal held for another cell goes in now; one held for this cell
        // is replaced unread (nothing reads a cell between its points but
        // their own splats, which take what is held).
        if (m_held.active && &target != m_held.target)
            WriteHeldNormal();
        m_held.active = true;
        m_held.form = form;
        m_held.x = x;
        m_held.y = y;
        m_held.extent = grating.extent;
        m_held.target = &target;
        m_held.value[0] = value[0];
        m_held.value[1] = value[1];
        m_held.value[2] = value[2];
    }
    states.normal = GratingDirect;
    NoteDirect(1, x, y);
}

void CBandFiller::WriteHeldNormal()
{
    *m_held.target = NormalOf(m_held.form, m_held.value, m_held.extent);
    m_held.active = false;
}

void CBandFiller::ClampRecorded()
{
    EndFill();
    FlushSplats(true);
    // The sequence ends: the next may come with another mask or grid.
    m_rowCellsWhole = false;
    clampList.ForEach([](double* weight) {
        if (*weight > 1.0)
            *weight = 1.0;
        else if (!(*weight >= 0.0))
            *weight = 0.0;
    });
    clampList.RemoveAll();
}

void CBandFiller::ClearRings()
{
    ForgetSplats();
    for (CBandRing& ring : slots) {
        ring.valid = 0;
        ring.points.RemoveAll();
    }
    for (CBandRing& ring : spares) {
        ring.valid = 0;
        ring.points.RemoveAll();
    }
    ringCount = 0;
}

bool CBandFiller::SetRect(int left, int top, int right, int bottom, const CRectangle* clip,
                          uint32_t morePlanes)
{
    const uint32_t normals = m_normalValues ? GratingPlaneNormals : 0u;
    if (!grating.SetRect(left, top, right, bottom, clip, normals | GratingPlaneDistances | morePlanes))
        return false;
    // Splats still waiting would copy into cells now cleared.
    DropSplats();
    ClearRings();
    m_ends = CPieceEnds{};
    clampList.RemoveAll();
    return true;
}

void CBandFiller::AddRing(const CBandRing& ring, const TGrid<uint8_t>* mask)
{
    if (!ReadyToFill())
        return;
    const CRectangle rect{grating.left, grating.top, grating.right, grating.bottom};
    if (ring.IsOutside(rect))
        return;
    Ring(ringCount).CopyFrom(ring);
    CountRing(mask);
}

void CBandFiller::AddBuiltRing(const TGrid<uint8_t>* mask)
{
    if (!ReadyToFill())
        return;
    CBandRing& ring = Ring(ringCount);
    // A ring outside leaves the slot to the next one.
    if (ring.IsOutside(CRectangle{grating.left, grating.top, grating.right, grating.bottom}))
        return;
    // As CopyFrom leaves an invalid ring.
    if (ring.valid == 0)
        ring.points.RemoveAll();
    CountRing(mask);
}

void CBandFiller::CountRing(const TGrid<uint8_t>* mask)
{
    ++ringCount;
    const int32_t n = ringCount;
    const auto step = [&](const CBandRing* prev, const CBandRing& cur, const CBandRing* next) {
        if (m_marking)
            MarkRing(prev, cur, next, mask);
        else
            FillRing(prev, cur, next, mask);
    };
    if (n == 2) {
        if (!m_ends.leadIn)
            step(nullptr, Ring(0), &Ring(1));
        if (!m_ends.leadIn || m_ends.leadInIsFirst)
            step(&Ring(0), Ring(1), nullptr);
    } else if (n >= 3) {
        step(&Ring(n - 3), Ring(n - 2), &Ring(n - 1));
    }
}

bool CBandFiller::FillsLastRing() const
{
    if (m_ends.trailing)
        return false;
    // Two rings after a lead-in that is not the first are the third and
    // later of the longer sequence.
    return ringCount > 2 || (ringCount == 2 && m_ends.leadIn && !m_ends.leadInIsFirst);
}

void CBandFiller::Finish(const TGrid<uint8_t>* mask)
{
    if (FillsLastRing())
        FillRing(&Ring(ringCount - 2), Ring(ringCount - 1), nullptr, mask);
    ClampRecorded();
    ForgetMarked();
}

void CBandFiller::Reset()
{
    Finish(nullptr);
    ClearRings();
}

inline bool CBandFiller::MarkedSplatless(const CBandPoint& point) const
{
    if (m_markedWindows.count == 0)
        return false;
    const int64_t c = static_cast<int64_t>(point.x) - m_bitsLeft;
    const int64_t r = static_cast<int64_t>(point.y) - m_bitsTop;
    if (c < 0 || c >= m_bitsWidth || r < 0 || r >= m_bitsHeight)
        return false;
    const size_t word = static_cast<size_t>(r * m_bitsStride + (c >> 6));
    // Within 0.39 of its cell's centre a point's steps of -2.1 .. 2.1 reach
    // the two cells on either side on each axis, elsewhere in the cell up to
    // three: where those do not all refuse, the windows tell for the cells
    // reached.
    const double ex = point.fx - point.x, ey = point.fy - point.y;
    const bool central = ex > -0.39 && ex < 0.39 && ey > -0.39 && ey < 0.39;
    const bool inCell = ex >= -0.5 && ex <= 0.5 && ey >= -0.5 && ey <= 0.5;
    if (inCell && ((m_markedBits[central ? 1 : 2][word] >> (c & 63)) & 1))
        return true;
    return !central && WindowCovers(m_markedWindows, point.fx, point.fy);
}

void CBandFiller::FillRing(const CBandRing* prev, const CBandRing& cur, const CBandRing* next,
                           const TGrid<uint8_t>* mask)
{
    const int m = cur.points.GetCount();
    if (cur.valid == 0 || m == 0)
        return;
    const bool hasPrev = prev != nullptr && prev->IsPresent();
    const bool hasNext = next != nullptr && next->IsPresent();
    BeginFill(cur, mask);
    const double mainCur = MainEase(cur.t);
    const double mainPrev = hasPrev ? MainEase(prev->t) : 0.0;
    const double mainNext = hasNext ? MainEase(next->t) : 0.0;
    const int prevCount = hasPrev ? prev->points.GetCount() : 0;
    const int nextCount = hasNext ? next->points.GetCount() : 0;
    const bool plain = t_plainBandFilling;
    for (int i = 0; i < m; ++i) {
        const CBandPoint& point = cur.points[i];
        if (point.valid == 0)
            continue;
        // Neighbours across: point i of the rings before and after, when those
        // rings are long enough to have one.
        const bool usePrev = i < prevCount;
        const bool useNext = i < nextCount;
        const CRowCells* row = FillRow(point.y);
        if (!FillMaskAllows(mask, row, point.x, point.y) || !grating.Contains(point.x, point.y))
            continue;
        const int iAfter = i + 1 < m ? i + 1 : 0;
        const int iBefore = i >= 1 ? i - 1 : m - 1;
        const CBandPoint& after = cur.points[iAfter];
        const CBandPoint& before = cur.points[iBefore];
        // Consecutive points often share a cell. A fitted point whose next
        // point lies in the same cell and is fitted too passes the cell on:
        // that point sets its weight and normal again before anything reads
        // them (nothing but this point's splat, which takes them as values),
        // so this one writes neither.
        const bool passing = !plain && (usePrev || useNext) && i + 1 < m && after.valid != 0 &&
                             after.x == point.x && after.y == point.y &&
                             (i + 1 < prevCount || i + 1 < nextCount);
        // A point whose splat would copy only into cells that refuse it
        // makes none; one passing its cell on then does nothing at all.
        const bool splatless = mask == m_markedMask && MarkedSplatless(point);
        if (passing && splatless)
            continue;

        const double ease = BranchEase(i);
        const double w = CGrating_::EaseProductOf(ease, mainCur);
        if (!passing)
            WriteWeightValue(point.x, point.y, w, row);
        // The samples of the fit only shape the normal's value.
        CQuadraticSums sums;
        if (m_normalValues) {
            AddSample(sums, point.fx, point.fy, w);
            AddSample(sums, after.fx, after.fy, CGrating_::EaseProductOf(BranchEase(iAfter), mainCur));
            AddSample(sums, before.fx, before.fy, CGrating_::EaseProductOf(BranchEase(iBefore), mainCur));
            // The samples across take this point's cross parameter.
            if (usePrev) {
                const CBandPoint& p = prev->points[i];
                AddSample(sums, p.fx, p.fy, CGrating_::EaseProductOf(ease, mainPrev));
            }
            if (useNext) {
                const CBandPoint& q = next->points[i];
                AddSample(sums, q.fx, q.fy, CGrating_::EaseProductOf(ease, mainNext));
            }
        }
        if (passing) {
            SplatPassing(point, w, sums, mask);
            continue;
        }
        if (usePrev || useNext)
            SetFittedNormal(point.x, point.y, sums, row);
        if (!splatless)
            SplatFilled(point, w, usePrev || useNext, row, mask);
    }
    EndFill();
}

// A splat runs over the distinct target cells rather than the 49 steps: the
// steps that give one cell copy the same centre values, so what the cell
// ends with depends only on the smallest distance among them (a copy with a
// larger distance is either refused or replaced by the nearer one), and no
// cell's outcome depends on another's.
void CBandFiller::Splat(const CBandPoint& point, int centreX, int centreY, const TGrid<uint8_t>* mask)
{
    // The centre is never a target, so what it gives stays the same throughout.
    const CRowCells* centreRow = FillRow(centreY);
    const int centreColumn = centreX - grating.left;
    const CGratingStates states =
        centreRow != nullptr ? centreRow->states[centreColumn] : grating.StatesAt(centreX, centreY);
    CPendingSplat splat;
    splat.givesWeight = states.weight == GratingDirect;
    splat.givesNormal = states.normal == GratingDirect;
    if (!splat.givesWeight && !splat.givesNormal)
        return;
    splat.weight =
        centreRow != nullptr ? centreRow->weights[centreColumn] : grating.WeightAt(centreX, centreY);
    splat.weightOutOfRange = !(splat.weight >= 0.0 && splat.weight <= 1.0);
    SetSplatCentre(splat, point, centreRow, centreX, centreY, mask);
    if (t_plainBandFilling) {
        FlushSplats(true);
        MakeSplat(splat);
    } else {
        m_pending.push_back(splat);
    }
}

void CBandFiller::SetSplatCentre(CPendingSplat& splat, const CBandPoint& point, const CRowCells* row,
                                 int centreX, int centreY, const TGrid<uint8_t>* mask)
{
    if (splat.givesNormal) {
        TakeCentreNormal(splat, row, centreX, centreY);
    } else {
        splat.normal[0] = splat.normal[1] = splat.normal[2] = 0.0;
        splat.extent = 0;
        splat.normalForm = NormalValue;
    }
    PlaceSplat(splat, point, centreX, centreY, mask);
}

void CBandFiller::PlaceSplat(CPendingSplat& splat, const CBandPoint& point, int centreX, int centreY,
                             const TGrid<uint8_t>* mask)
{
    splat.fx = point.fx;
    splat.fy = point.fy;
    splat.x = centreX;
    splat.y = centreY;
    splat.mask = mask;
}

void CBandFiller::TakeCentreNormal(CPendingSplat& splat, const CRowCells* row, int centreX, int centreY)
{
    if (m_held.active && m_held.x == centreX && m_held.y == centreY) {
        // The centre's normal is the one held for it, not yet computed.
        splat.normal[0] = m_held.value[0];
        splat.normal[1] = m_held.value[1];
        splat.normal[2] = m_held.value[2];
        splat.extent = m_held.extent;
        splat.normalForm = m_held.form;
        return;
    }
    splat.extent = 0;
    splat.normalForm = NormalValue;
    if (!m_normalValues) {
        splat.normal[0] = splat.normal[1] = splat.normal[2] = 0.0;
        return;
    }
    const CGratingNormal& normal = row != nullptr && row->normals != nullptr
                                       ? row->normals[centreX - grating.left]
                                       : grating.NormalAt(centreX, centreY);
    splat.normal[0] = normal.x;
    splat.normal[1] = normal.y;
    splat.normal[2] = normal.z;
}

void CBandFiller::SplatFilled(const CBandPoint& point, double w, bool fitted, const CRowCells* row,
                              const TGrid<uint8_t>* mask)
{
    if (t_plainBandFilling) {
        Splat(point, point.x, point.y, mask);
        return;
    }
    // Written in place: a splat built aside and copied whole would be read
    // back before its parts are stored.
    CPendingSplat& splat = NewSplat();
    splat.givesWeight = true;
    splat.weight = w;
    splat.weightOutOfRange = !(w >= 0.0 && w <= 1.0);
    // A fitted normal is held for this very cell; otherwise the cell may
    // still hold one set directly before.
    splat.givesNormal =
        fitted ||
        (row != nullptr ? row->states[point.x - grating.left] : grating.StatesAt(point.x, point.y)).normal ==
            GratingDirect;
    SetSplatCentre(splat, point, row, point.x, point.y, mask);
    SplatBuilt();
}

void CBandFiller::SplatPassing(const CBandPoint& point, double w, const CQuadraticSums& sums,
                               const TGrid<uint8_t>* mask)
{
    CPendingSplat& splat = NewSplat();
    splat.givesWeight = true;
    splat.weight = w;
    splat.weightOutOfRange = !(w >= 0.0 && w <= 1.0);
    splat.givesNormal = true;
    // The terms as SetFittedNormal holds them for the cell.
    splat.normal[0] = splat.normal[1] = splat.normal[2] = 0.0;
    splat.normalForm = !m_normalValues ? NormalValue
                       : QuadraticSlopeTerms(sums, splat.normal[0], splat.normal[1], splat.normal[2])
                           ? NormalFitted
                           : NormalFlat;
    splat.extent = grating.extent;
    PlaceSplat(splat, point, point.x, point.y, mask);
    SplatBuilt();
}

CBandFiller::CPendingSplat& CBandFiller::NewSplat()
{
    return m_markedWindows.count != 0 ? m_immediate : m_pending.emplace_back();
}

void CBandFiller::SplatBuilt()
{
    // With the cells marked nothing is gained by waiting: the splat copies
    // only into cells that the sequence never sets directly.
    if (m_markedWindows.count != 0 && !MakeNearSplat(m_immediate)) {
        FlushSplats(true);
        MakeSplat(m_immediate);
    }
}

inline bool CBandFiller::WindowDirect(const CDirectWindows& windows, int64_t r, int64_t c0, int64_t c1) const
{
    if (r < windows.first || r - windows.first >= windows.count || c0 < 0 || c1 >= m_bitsWidth || c0 > c1)
        return false;
    const uint64_t* at = windows.words.data() + (r - windows.first) * m_bitsStride + (c0 >> 6);
    const int shift = static_cast<int>(c0 & 63);
    uint64_t got = at[0] >> shift;
    // Seven columns at most: the next word only where they run into it (the
    // stride leaves a word to spare after each row).
    if (shift + (c1 - c0) >= 64)
        got |= at[1] << (64 - shift);
    const uint64_t wanted = (uint64_t{2} << (c1 - c0)) - 1;
    return (got & wanted) == wanted;
}

// MakeSplat's first test, made before the call (most splats of a dense
// sequence end there), and the fill's test against the marked cells.
inline bool CBandFiller::WindowCovers(const CDirectWindows& windows, double fx, double fy) const
{
    if (windows.count == 0 || !CSplatAxis::Adjacent(fx) || !CSplatAxis::Adjacent(fy))
        return false;
    const int firstColumn = CSplatAxis::RoundedNear(fx, 0);
    const int lastColumn = CSplatAxis::RoundedNear(fx, 6);
    const int firstRow = CSplatAxis::RoundedNear(fy, 0);
    const int lastRow = CSplatAxis::RoundedNear(fy, 6);
    return lastRow - firstRow <= 6 && lastColumn - firstColumn <= 6 &&
           WindowDirect(windows, static_cast<int64_t>(firstRow) + 3 - m_bitsTop,
                        static_cast<int64_t>(firstColumn) - m_bitsLeft,
                        static_cast<int64_t>(lastColumn) - m_bitsLeft);
}

void CBandFiller::FlushSplats(bool all)
{
    auto make = [&](std::vector<CPendingSplat>& list) {
        if (list.empty())
            return;
        int lowest = INT_MAX;
        int highest = INT_MIN;
        for (const CPendingSplat& splat : list) {
            lowest = std::min(lowest, splat.y);
            highest = std::max(highest, splat.y);
        }
        FindRowCells(lowest, highest, list.front().mask);
        FindDirectWindows(lowest, highest);
        m_lastSplat.valid = false;
        for (const CPendingSplat& splat : list) {
            if (!WindowCovers(m_windows, splat.fx, splat.fy) && !MakeNearSplat(splat))
                MakeSplat(splat);
        }
        // Cells are noted again from here on.
        m_windows.count = 0;
        list.clear();
    };
    make(m_pendingBefore);
    if (all)
        make(m_pending);
    else
        std::swap(m_pendingBefore, m_pending);
    m_ringsInBatch = 0;
}

void CBandFiller::BuildWindows(const uint64_t* bits, int64_t first, int64_t last,
                               CDirectWindows& windows) const
{
    windows.count = 0;
    if (first > last)
        return;
    const int64_t stride = m_bitsStride;
    windows.words.resize(static_cast<size_t>((last - first + 1) * stride));
    uint64_t* window = windows.words.data();
    for (int64_t r = first; r <= last; ++r) {
        const uint64_t* above = bits + (r - 3) * stride;
        for (int64_t w = 0; w < stride; ++w) {
            const uint64_t* at = above + w;
            *window++ = at[0] & at[stride] & at[2 * stride] & at[3 * stride] & at[4 * stride] &
                        at[5 * stride] & at[6 * stride];
        }
    }
    windows.first = first;
    windows.count = last - first + 1;
}

void CBandFiller::FindDirectWindows(int lowest, int highest)
{
    m_windows.count = 0;
    if (t_plainBandFilling || !DirectBitsFit())
        return;
    // A splat's targets lie on its first step's row and the six below,
    // which is the centre's row less 3 or less 2: its window is centred on
    // the centre's row or the one below. Windows reaching beyond the grid
    // are not found.
    BuildWindows(m_directBits[2].data(), std::max<int64_t>(static_cast<int64_t>(lowest) - m_bitsTop, 3),
                 std::min<int64_t>(static_cast<int64_t>(highest) + 1 - m_bitsTop, m_bitsHeight - 4),
                 m_windows);
}

void CBandFiller::BeginMarking()
{
    ForgetMarked();
    m_marking = !t_plainBandFilling && DirectBitsFit() && ringCount == 0;
    if (!m_marking)
        return;
    const size_t words = m_directBits[0].size();
    for (int plane = 0; plane < 2; ++plane)
        m_markedBits[plane].assign(words, 0);
}

void CBandFiller::EndMarking(const TGrid<uint8_t>* mask)
{
    if (!m_marking)
        return;
    // The last ring, as Finish fills it.
    if (FillsLastRing())
        MarkRing(&Ring(ringCount - 2), Ring(ringCount - 1), nullptr, mask);
    m_marking = false;
    ClearRings();
    if (!DirectBitsFit())
        return;
    // The cells that take no copy in the sequence: those set directly in
    // both planes, and those the mask keeps from being written. Then their
    // windows over every row whose window lies inside the grid.
    std::vector<uint64_t>& refusing = m_markedBits[0];
    for (size_t w = 0; w < refusing.size(); ++w)
        refusing[w] &= m_markedBits[1][w];
    if (mask != nullptr) {
        for (int64_t r = 0; r < m_bitsHeight; ++r) {
            const CMaskLine line(*mask, static_cast<int>(m_bitsTop + r));
            uint64_t* bits = refusing.data() + r * m_bitsStride;
            for (int64_t c = 0; c < m_bitsWidth; ++c) {
                const int64_t x = m_bitsLeft + c;
                if (!(x >= line.first && x <= line.last && line.At(static_cast<int>(x))))
                    bits[c >> 6] |= uint64_t{1} << (c & 63);
            }
        }
    }
    m_markedMask = mask;
    BuildWindows(refusing.data(), 3, m_bitsHeight - 4, m_markedWindows);
    // Per cell, whether the 5 x 5 and the 7 x 7 cells around it all refuse.
    BuildBoxes(refusing, 2, m_markedBits[1]);
    BuildBoxes(refusing, 3, m_markedBits[2]);
}

void CBandFiller::BuildBoxes(const std::vector<uint64_t>& bits, int reach, std::vector<uint64_t>& boxes) const
{
    boxes.assign(bits.size(), 0);
    const int64_t stride = m_bitsStride;
    std::vector<uint64_t> rows(static_cast<size_t>(stride));
    for (int64_t r = reach; r + reach < m_bitsHeight; ++r) {
        // The rows r - reach .. r + reach, then the columns as far on each
        // side (beyond the row's ends nothing refuses).
        for (int64_t w = 0; w < stride; ++w) {
            uint64_t all = ~uint64_t{0};
            for (int64_t k = r - reach; k <= r + reach; ++k)
                all &= bits[static_cast<size_t>(k * stride + w)];
            rows[static_cast<size_t>(w)] = all;
        }
        uint64_t* out = boxes.data() + r * stride;
        for (int64_t w = 0; w < stride; ++w) {
            const uint64_t v = rows[static_cast<size_t>(w)];
            const uint64_t before = w > 0 ? rows[static_cast<size_t>(w - 1)] : 0;
            const uint64_t after = w + 1 < stride ? rows[static_cast<size_t>(w + 1)] : 0;
            uint64_t box = v;
            for (int k = 1; k <= reach; ++k)
                box &= ((v >> k) | (after << (64 - k))) & ((v << k) | (before >> (64 - k)));
            out[w] = box;
        }
    }
}

void CBandFiller::MarkRing(const CBandRing* prev, const CBandRing& cur, const CBandRing* next,
                           const TGrid<uint8_t>* mask)
{
    // The cells FillRing writes directly: the weight at every point that
    // takes part, the normal where a neighbour across is known (a point
    // passing its cell on leaves it to the next point, which is fitted too).
    const int m = cur.points.GetCount();
    if (cur.valid == 0 || m == 0)
        return;
    const int prevCount = prev != nullptr && prev->IsPresent() ? prev->points.GetCount() : 0;
    const int nextCount = next != nullptr && next->IsPresent() ? next->points.GetCount() : 0;
    const int fitted = std::max(prevCount, nextCount);
    FindRowCells(0, -1, mask);
    auto mark = [&](std::vector<uint64_t>& bits, int x, int y) {
        const int64_t c = static_cast<int64_t>(x) - m_bitsLeft;
        const int64_t r = static_cast<int64_t>(y) - m_bitsTop;
        bits[static_cast<size_t>(r * m_bitsStride + (c >> 6))] |= uint64_t{1} << (c & 63);
    };
    cur.points.ForEach([&](const CBandPoint& point, int i) {
        if (point.valid == 0)
            return;
        const CRowCells* row = FillRow(point.y);
        if (!FillMaskAllows(mask, row, point.x, point.y) || !grating.Contains(point.x, point.y))
            return;
        mark(m_markedBits[0], point.x, point.y);
        if (i < fitted)
            mark(m_markedBits[1], point.x, point.y);
    });
}

bool CBandFiller::SplatTargetsDirect(int centreX, int centreY, int firstColumn, int lastColumn, int firstRow,
                                     int lastRow, bool givesWeight, bool givesNormal) const
{
    if (!DirectBitsFit())
        return false;
    // The steps' coordinates grow with the step: the targets lie in the
    // rectangle of the first and last, less what lies outside the grid
    // (never written). Far from 0 the steps may lie far apart.
    if (static_cast<int64_t>(lastColumn) - firstColumn > 6 || static_cast<int64_t>(lastRow) - firstRow > 6)
        return false;
    const int64_t c0 = std::max<int64_t>(static_cast<int64_t>(firstColumn) - m_bitsLeft, 0);
    const int64_t c1 = std::min<int64_t>(static_cast<int64_t>(lastColumn) - m_bitsLeft, m_bitsWidth - 1);
    const int64_t r0 = std::max<int64_t>(static_cast<int64_t>(firstRow) - m_bitsTop, 0);
    const int64_t r1 = std::min<int64_t>(static_cast<int64_t>(lastRow) - m_bitsTop, m_bitsHeight - 1);
    if (c0 > c1 || r0 > r1)
        return true;
    // The centre is never a target.
    const int64_t cc = static_cast<int64_t>(centreX) - m_bitsLeft;
    const int64_t rc = static_cast<int64_t>(centreY) - m_bitsTop;
    const uint64_t wanted = (uint64_t{2} << (c1 - c0)) - 1;
    const int plane = DirectPlane(givesWeight, givesNormal);
    // Every row's bits from the same word and shift (as DirectBits reads
    // them); the centre's bit is taken as set.
    const uint64_t* at = m_directBits[plane].data() + r0 * m_bitsStride + (c0 >> 6);
    const int shift = static_cast<int>(c0 & 63);
    const uint64_t centreBit = cc >= c0 && cc <= c1 ? uint64_t{1} << (cc - c0) : 0;
    for (int64_t r = r0; r <= r1; ++r, at += m_bitsStride) {
        uint64_t got = at[0] >> shift;
        if (shift != 0)
            got |= at[1] << (64 - shift);
        if (r == rc)
            got |= centreBit;
        if ((got & wanted) != wanted)
            return false;
    }
    return true;
}

void CBandFiller::DropSplats()
{
    m_pendingBefore.clear();
    m_pending.clear();
    m_ringsInBatch = 0;
    ForgetDirect();
}

void CBandFiller::ForgetDirect()
{
    m_bitsLeft = grating.left;
    m_bitsTop = grating.top;
    m_bitsWidth = std::max(grating.width, 0);
    m_bitsHeight = std::max(grating.height, 0);
    m_bitsStride = (m_bitsWidth + 63) / 64 + 1;
    const size_t words = static_cast<size_t>(m_bitsStride * m_bitsHeight);
    for (std::vector<uint64_t>& bits : m_directBits)
        bits.assign(words, 0);
    ForgetMarked();
}

auto CBandFiller::LazyNormalOf(const CPendingSplat& splat)
{
    return [&splat, normal = CGratingNormal{splat.normal[0], splat.normal[1], splat.normal[2]},
            known = splat.normalForm == NormalValue]() mutable -> const CGratingNormal& {
        if (!known) {
            normal = NormalOf(splat.normalForm, splat.normal, splat.extent);
            known = true;
        }
        return normal;
    };
}

void CBandFiller::MakeSplat(const CPendingSplat& splat)
{
    const int centreX = splat.x;
    const int centreY = splat.y;
    const TGrid<uint8_t>* mask = splat.mask;
    const CSplatCentre centre{splat.givesWeight, splat.givesNormal, splat.weightOutOfRange, splat.weight};

    // Most splats of a dense sequence find every target set directly: the
    // targets' rectangle, from the first and last steps alone, tells first.
    // The window of the seven rows from the first step's tells for most
    // (FlushSplats asks WindowCovers before the call), the noted bits of
    // each row for the rest.
    if (!t_plainBandFilling && CSplatAxis::Adjacent(splat.fx) && CSplatAxis::Adjacent(splat.fy)) {
        const int firstColumn = CSplatAxis::RoundedNear(splat.fx, 0);
        const int lastColumn = CSplatAxis::RoundedNear(splat.fx, 6);
        const int firstRow = CSplatAxis::RoundedNear(splat.fy, 0);
        const int lastRow = CSplatAxis::RoundedNear(splat.fy, 6);
        if (SplatTargetsDirect(centreX, centreY, firstColumn, lastColumn, firstRow, lastRow,
                               centre.givesWeight, centre.givesNormal))
            return;
    }
    CSplatAxis columns(splat.fx);
    CSplatAxis rows(splat.fy);
    if (!t_plainBandFilling && !(CSplatAxis::Adjacent(splat.fx) && CSplatAxis::Adjacent(splat.fy)) &&
        SplatTargetsDirect(centreX, centreY, columns.rounded[0], columns.rounded[6], rows.rounded[0],
                           rows.rounded[6], centre.givesWeight, centre.givesNormal))
        return;
    if (SplatIsCovered(centreX, centreY, columns.rounded, rows.rounded, centre.givesWeight,
                       centre.givesNormal, mask) ||
        RepeatsLastSplat(centreX, centreY, columns.rounded, rows.rounded, centre.givesWeight,
                         centre.givesNormal, mask))
        return;
    columns.Group();
    rows.Group();
    // The target columns inside the grid, counted from its left edge, found
    // once for every row. When they lie in one segment of the rows (always,
    // in a grid narrower than the first segment), a row's target cells are
    // reached from one address.
    CSplatColumns inside;
    for (int a = 0; a < columns.count; ++a) {
        const int x = columns.at[a];
        if (x >= grating.left && x <= grating.right)
            inside.Add(a, x, x - grating.left);
    }
    if (inside.count == 0)
        return;
    const int first = inside.c[0];
    const int last = inside.c[inside.count - 1];
    int firstSegment, lastSegment, segmentStart;
    TSegmentArray<CGratingStates>::Locate(first, firstSegment, segmentStart);
    TSegmentArray<CGratingStates>::Locate(last, lastSegment, segmentStart);
    const bool oneRun = firstSegment == lastSegment;
    // The centre's normal, computed when a target first takes it (most
    // splats made give no target a normal).
    auto normalOf = LazyNormalOf(splat);
    // Outside the plain form, the targets noted set directly in every plane
    // the centre gives are passed over: they refuse the copy. (Far from 0
    // the target columns may lie far apart.)
    const bool noted = !t_plainBandFilling && DirectBitsFit() && last - first <= 6;
    // The target columns follow each other (always near 0): a row's targets
    // are then told by bits.
    const bool contiguous = last - first + 1 == inside.count;
    const int64_t centreColumn = static_cast<int64_t>(centreX) - grating.left;

    for (int b = 0; b < rows.count; ++b) {
        const int y = rows.at[b];
        if (y < grating.top || y > grating.bottom)
            continue;
        const int r = y - grating.top;
        // Bit k: column first + k may take a copy.
        uint64_t openBits = ~uint64_t{0};
        if (noted) {
            openBits = ~DirectBits(DirectPlane(centre.givesWeight, centre.givesNormal), r, first);
            if ((openBits & ((uint64_t{2} << (last - first)) - 1)) == 0)
                continue;
        }
        const int cached = r - m_rowCellsFirst;
        const bool rowCached = cached >= 0 && cached < static_cast<int>(m_rowCells.size());
        // The mask's line (found once per ring where it can be), cut to the
        // target columns.
        CMaskLine fetched;
        const CMaskLine* maskLine = nullptr;
        int64_t maskFirst = 0, maskLast = -1;
        if (mask != nullptr) {
            if (rowCached && mask == m_rowCellsMask) {
                maskLine = &m_rowCells[static_cast<size_t>(cached)].mask;
            } else {
                fetched = CMaskLine(*mask, y);
                maskLine = &fetched;
            }
            maskFirst = std::max(maskLine->first, static_cast<int64_t>(grating.left) + first);
            maskLast = std::min(maskLine->last, static_cast<int64_t>(grating.left) + last);
            if (maskFirst > maskLast)
                continue;
        }
        CSplatRow row;
        if (!rowCached) {
            row.states = &grating.states.Row(r);
            row.distances = &grating.distances.Row(r);
            row.weights = &grating.weights.Row(r);
            row.normals = centre.givesNormal && m_normalValues ? &grating.normals.Row(r) : nullptr;
        }
        // Calls copy(c, d) for each target of the row that may be written.
        auto eachTarget = [&](auto&& copy) {
            if (contiguous) {
                // Target k is column first + k: only the targets not noted
                // set directly, less the centre, are visited.
                uint64_t open = (uint64_t{2} << (last - first)) - 1;
                if (noted)
                    open &= openBits;
                if (y == centreY && centreColumn >= first && centreColumn <= last)
                    open &= ~(uint64_t{1} << (centreColumn - first));
                for (; open != 0; open &= open - 1) {
                    const int k = std::countr_zero(open);
                    const int x = inside.x[k];
                    const int32_t d = columns.Distance(inside.a[k], rows, b);
                    if (d == CSplatAxis::kNone ||
                        (maskLine != nullptr && !(x >= maskFirst && x <= maskLast && maskLine->At(x))))
                        continue;
                    copy(inside.c[k], d);
                }
                return;
            }
            for (int k = 0; k < inside.count; ++k) {
                const int x = inside.x[k];
                const int32_t d = columns.Distance(inside.a[k], rows, b);
                if (d == CSplatAxis::kNone || (x == centreX && y == centreY) ||
                    (noted && ((openBits >> (inside.c[k] - first)) & 1) == 0) ||
                    (maskLine != nullptr && !(x >= maskFirst && x <= maskLast && maskLine->At(x))))
                    continue;
                copy(inside.c[k], d);
            }
        };
        // A copy at distance 1 (the nearest a target can be) is never
        // replaced: the cell refuses every later copy in that plane, as a
        // cell set directly does, and is noted with those.
        const auto noteNearest = [&](int c, int32_t d, int planes) {
            if (d == 1 && planes != 0 && noted)
                NoteRefusing(planes, grating.left + c, y);
        };
        if (rowCached) {
            row.Anchor(m_rowCells[static_cast<size_t>(cached)], centre.givesNormal);
            eachTarget([&](int c, int32_t d) {
                noteNearest(c, d, row.CopyInto<true>(c, d, centre, clampList, normalOf));
            });
        } else if (oneRun) {
            row.Anchor(first);
            eachTarget([&](int c, int32_t d) {
                noteNearest(c, d, row.CopyInto<true>(c, d, centre, clampList, normalOf));
            });
        } else {
            eachTarget([&](int c, int32_t d) {
                noteNearest(c, d, row.CopyInto<false>(c, d, centre, clampList, normalOf));
            });
        }
    }
}

bool CBandFiller::MakeNearSplat(const CPendingSplat& splat)
{
    // The targets of a splat away from the grid's edges, whose rows' cells
    // lie in one block each, and whose mask is the one the marked bits hold
    // or the one found with the rows; MakeSplat makes any other.
    const bool marked = m_markedWindows.count != 0 && splat.mask == m_markedMask;
    if (t_plainBandFilling || !DirectBitsFit() || !CSplatAxis::Adjacent(splat.fx) ||
        !CSplatAxis::Adjacent(splat.fy) || !(marked || splat.mask == nullptr || splat.mask == m_rowCellsMask))
        return false;
    int firstX, lastX, firstY, lastY;
    const CSplatAxis::CAdjacentGroups& columns = CSplatAxis::AdjacentOf(splat.fx, firstX, lastX);
    const CSplatAxis::CAdjacentGroups& rows = CSplatAxis::AdjacentOf(splat.fy, firstY, lastY);
    if (firstX < grating.left || lastX > grating.right || firstY < grating.top || lastY > grating.bottom ||
        FillRow(firstY) == nullptr || FillRow(lastY) == nullptr)
        return false;
    const CSplatCentre centre{splat.givesWeight, splat.givesNormal, splat.weightOutOfRange, splat.weight};
    auto normalOf = LazyNormalOf(splat);
    const int first = firstX - grating.left;
    const uint64_t all = (uint64_t{1} << columns.count) - 1;
    const int plane = DirectPlane(centre.givesWeight, centre.givesNormal);
    for (int b = 0; b < rows.count; ++b) {
        const int y = firstY + b;
        const int r = y - grating.top;
        // The cells that may take the copy: neither refusing it in the whole
        // sequence (when marked) nor set directly by now, less the centre.
        uint64_t open = all & ~DirectBits(plane, r, first);
        if (marked)
            open &= ~Bits(m_markedBits[0], r, first);
        if (y == splat.y && splat.x >= firstX && splat.x <= lastX)
            open &= ~(uint64_t{1} << (splat.x - firstX));
        if (open == 0)
            continue;
        const CRowCells& cells = *FillRow(y);
        CSplatRow row;
        row.Anchor(cells, centre.givesNormal);
        for (; open != 0; open &= open - 1) {
            const int k = std::countr_zero(open);
            // The marked bits hold the mask; otherwise the row's line tells.
            const int x = firstX + k;
            if (!marked && splat.mask != nullptr &&
                !(x >= cells.mask.first && x <= cells.mask.last && cells.mask.At(x)))
                continue;
            const int32_t d = CSplatAxis::Distance(columns, k, rows, b);
            if (d == CSplatAxis::kNone)
                continue;
            const int planes = row.CopyInto<true>(first + k, d, centre, clampList, normalOf);
            // A copy at distance 1 is never replaced (see MakeSplat).
            if (d == 1 && planes != 0)
                NoteRefusing(planes, grating.left + first + k, y);
        }
    }
    return true;
}
