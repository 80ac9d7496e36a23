// Work grids of the strand blocks (eyebrow, eyelash, hair): the marking cell,
// the cell position, and a marking grid that records the cells it marks so
// that a later pass visits or frees exactly those cells without scanning the
// grid (mark and record).
//
// A grid and its list live in one render call and are freed by their
// destructors on every way out of it, cancellation included. Only the thread
// that runs the render touches them; they need no lock.
#pragma once

#include <cstdint>
#include <type_traits>

#include "foundation/containers/segment_array.h"
#include "foundation/maths/rectangle.h"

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
    const int n = list.GetCount();
    list.SetSize(n + 1);
    CCellPosition& last = list[n];
    last.x = x;
    last.y = y;
}

// Narrows [first, last] to the whole numbers i for which the point o + i d
// lies within rect widened by margin on every side: the steps of a straight
// walk that can touch the rectangle. False when none is left or the walk is
// not finite. Walks of strands whose length or thickness come from files use
// it to visit only what can change the grid.
bool StepsWithin(double ox, double oy, double dx, double dy, const CRectangle& rect, double margin,
                 int64_t& first, int64_t& last);

// A marking grid over absolute pixels with the list of the cells it marked,
// in the order they were first marked.
class CMarkGrid : public TGrid<CMarkCell> {
public:
    // Sizes the grid to rect cut to clip (when given) with every cell free and
    // an empty list. False, with the grid unchanged, when the cut rectangle is
    // empty or larger than what memory allows one grid of a render.
    bool Reset(const CRectangle& rect, const CRectangle* clip);

    bool Contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
    CRectangle Bounds() const { return CRectangle{left, top, right, bottom}; }

    // Mark and record: outside the grid nothing happens. A free cell is
    // appended to the list and takes state and value; a marked cell is handed
    // to replace(cell), the block's own rule, which may change it. True when
    // the pixel lies inside.
    template <class Replace>
    bool Mark(int x, int y, int32_t state, double value, Replace&& replace)
    {
        if (!Contains(x, y))
            return false;
        CMarkCell& cell = At(x, y);
        if (cell.state == 0) {
            AppendPosition(positions, x, y);
            cell.state = state;
            cell.value = value;
        } else {
            replace(cell);
        }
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
        cell.state = 1;
        cell.value = value;
        return true;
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

    // Calls visit(x, y, cell) for every taken cell, row by row, and frees it
    // (for cells marked with Take, which are not recorded).
    template <class Visit>
    void DrainTaken(Visit&& visit)
    {
        for (int r = 0; r < height; ++r) {
            rows[r].ForEach([&](CMarkCell& cell, int c) {
                if (cell.state == 0)
                    return;
                visit(left + c, top + r, static_cast<const CMarkCell&>(cell));
                cell.state = 0;
            });
        }
    }

    // Frees the cells and the list.
    void Free()
    {
        RemoveAll();
        positions.RemoveAll();
    }

    CCellPositionList positions;
};
