#include "blocks/render/strand_grids.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace {

struct CVisited {
    int x, y, state;
    double value;
};

// The eyebrow's rule: a direct mark (state 1) replaces a sub-sample mark (2).
auto DirectWins(int32_t state, double value)
{
    return [state, value](CMarkCell& cell) {
        if (cell.state == 2 && state == 1) {
            cell.state = 1;
            cell.value = value;
        }
    };
}

TEST(MarkGrid, ResetClipsAndFreesEveryCell)
{
    CMarkGrid grid;
    const CRectangle rect{10, 20, 19, 24};
    const CRectangle away{30, 0, 40, 100};
    EXPECT_FALSE(grid.Reset(rect, &away));
    EXPECT_EQ(grid.rows.GetCount(), 0);

    const CRectangle clip{15, 0, 40, 22};
    ASSERT_TRUE(grid.Reset(rect, &clip));
    EXPECT_EQ(grid.left, 15);
    EXPECT_EQ(grid.top, 20);
    EXPECT_EQ(grid.right, 19);
    EXPECT_EQ(grid.bottom, 22);
    EXPECT_TRUE(grid.Mark(15, 20, 1, 0.5, DirectWins(1, 0.5)));
    EXPECT_TRUE(grid.Mark(19, 22, 2, 0.25, DirectWins(2, 0.25)));

    // A reset over a rectangle that keeps those cells frees them all.
    ASSERT_TRUE(grid.Reset(rect, nullptr));
    EXPECT_EQ(grid.positions.GetCount(), 0);
    grid.rows.ForEach([](const TSegmentArray<CMarkCell>& row) {
        row.ForEach([](const CMarkCell& cell) { EXPECT_EQ(cell.state, 0); });
    });
    // A failed reset leaves the grid as it was.
    EXPECT_FALSE(grid.Reset(rect, &away));
    EXPECT_EQ(grid.left, 10);
    EXPECT_EQ(grid.height, 5);
}

TEST(MarkGrid, MarkRecordsFreeCellsOnceInOrder)
{
    CMarkGrid grid;
    ASSERT_TRUE(grid.Reset(CRectangle{0, 0, 9, 9}, nullptr));
    struct Case {
        int x, y, state;
        double value;
        bool inside;
    } marks[] = {
        {3, 4, 2, 0.7, true},   // sub-sample mark of a free cell
        {-1, 4, 1, 1.0, false}, // outside: nothing
        {5, 10, 1, 1.0, false}, // outside: nothing
        {6, 6, 1, 0.3, true},   // direct mark
        {3, 4, 1, 0.4, true},   // direct over sub-sample: replaces it
        {6, 6, 2, 0.9, true},   // sub-sample over direct: stays
        {3, 4, 1, 0.8, true},   // a second direct hit: the first stays
    };
    for (const Case& m : marks)
        EXPECT_EQ(grid.Mark(m.x, m.y, m.state, m.value, DirectWins(m.state, m.value)), m.inside);
    ASSERT_EQ(grid.positions.GetCount(), 2);

    std::vector<CVisited> visited;
    grid.Drain([&](int x, int y, const CMarkCell& cell) {
        visited.push_back({x, y, cell.state, cell.value});
    });
    ASSERT_EQ(visited.size(), 2u);
    EXPECT_EQ(visited[0].x, 3);
    EXPECT_EQ(visited[0].y, 4);
    EXPECT_EQ(visited[0].state, 1);
    EXPECT_EQ(visited[0].value, 0.4);
    EXPECT_EQ(visited[1].x, 6);
    EXPECT_EQ(visited[1].state, 1);
    EXPECT_EQ(visited[1].value, 0.3);

    // Drained cells are free again and the list is empty: the next strand
    // records them anew.
    EXPECT_EQ(grid.positions.GetCount(), 0);
    EXPECT_EQ(grid.At(3, 4).state, 0);
    EXPECT_EQ(grid.At(6, 6).state, 0);
    EXPECT_TRUE(grid.Mark(6, 6, 2, 0.1, DirectWins(2, 0.1)));
    EXPECT_EQ(grid.positions.GetCount(), 1);
}

// The eyelash's rule: the first mark of a cell stays.
TEST(MarkGrid, FirstMarkStaysAndResetFreesWhatWasRecorded)
{
    CMarkGrid grid;
    EXPECT_FALSE(grid.Contains(0, 0)); // not sized yet
    ASSERT_TRUE(grid.Reset(CRectangle{-5, -5, -2, -3}, nullptr));
    auto keep = [](CMarkCell&) {};
    EXPECT_TRUE(grid.Mark(-5, -5, 1, 0.5, keep));
    EXPECT_TRUE(grid.Mark(-5, -5, 1, 0.9, keep));
    EXPECT_FALSE(grid.Mark(-1, -3, 1, 0.9, keep));
    EXPECT_TRUE(grid.Mark(-2, -3, 1, 1.0, keep));
    EXPECT_EQ(grid.At(-5, -5).value, 0.5);
    EXPECT_EQ(grid.positions.GetCount(), 2);

    // The next lash's grid over other pixels: the cells recorded before are
    // free, the new ones too.
    ASSERT_TRUE(grid.Reset(CRectangle{-6, -5, 0, 0}, nullptr));
    EXPECT_EQ(grid.positions.GetCount(), 0);
    for (int y = -5; y <= 0; ++y) {
        for (int x = -6; x <= 0; ++x)
            EXPECT_EQ(grid.At(x, y).state, 0) << x << "," << y;
    }
    EXPECT_TRUE(grid.Mark(-5, -5, 1, 0.25, keep));
    EXPECT_EQ(grid.At(-5, -5).value, 0.25);

    grid.Free();
    EXPECT_EQ(grid.rows.GetCount(), 0);
    EXPECT_EQ(grid.positions.GetCount(), 0);
    EXPECT_FALSE(grid.Mark(-5, -5, 1, 0.25, keep));
}

// Take marks without recording; DrainTaken finds the taken cells row by row.
TEST(MarkGrid, TakeKeepsTheFirstMarkAndRecordsNothing)
{
    CMarkGrid grid;
    ASSERT_TRUE(grid.Reset(CRectangle{-5, -5, -2, -3}, nullptr));
    EXPECT_TRUE(grid.Take(-5, -5, 0.5));
    EXPECT_FALSE(grid.Take(-5, -5, 0.9));
    EXPECT_FALSE(grid.Take(-1, -3, 0.9));
    EXPECT_TRUE(grid.Take(-2, -3, 1.0));
    EXPECT_EQ(grid.positions.GetCount(), 0);

    std::vector<CVisited> visited;
    grid.DrainTaken([&](int x, int y, const CMarkCell& cell) {
        visited.push_back({x, y, cell.state, cell.value});
    });
    ASSERT_EQ(visited.size(), 2u);
    EXPECT_EQ(visited[0].x, -5);
    EXPECT_EQ(visited[0].value, 0.5);
    EXPECT_EQ(visited[1].x, -2);
    EXPECT_EQ(visited[1].y, -3);
    EXPECT_TRUE(grid.Take(-5, -5, 0.25)); // freed by the drain

    // A reset frees cells that Take marked and nothing drained.
    ASSERT_TRUE(grid.Reset(CRectangle{-5, -5, -2, -3}, nullptr));
    EXPECT_TRUE(grid.Take(-5, -5, 0.75));
}

} // namespace

namespace {

// A window placed over one strand after another: marks outside it change
// nothing, marks inside are recorded once in order, and each placement
// starts with every cell free, whether the last strand was drained or
// stopped half-way, and whatever the new window's shape.
TEST(MarkWindow, EachPlacementStartsFree)
{
    CMarkWindow window;
    EXPECT_FALSE(window.Contains(0, 0)); // never placed
    ASSERT_TRUE(window.Place(CRectangle{10, 20, 14, 22}));
    struct Case {
        int x, y, state;
        double value;
        bool inside;
    } marks[] = {
        {12, 21, 2, 0.7, true},  {9, 21, 1, 1.0, false},  {15, 21, 1, 1.0, false},
        {12, 19, 1, 1.0, false}, {12, 23, 1, 1.0, false}, {14, 22, 1, 0.3, true},
        {12, 21, 1, 0.4, true},  {14, 22, 2, 0.9, true},  {10, 20, 1, 0.5, true},
    };
    for (const Case& m : marks)
        EXPECT_EQ(window.Mark(m.x, m.y, m.state, m.value, DirectWins(m.state, m.value)), m.inside)
            << m.x << "," << m.y;
    std::vector<CVisited> visited;
    window.Drain([&](int x, int y, const CMarkCell& cell) {
        visited.push_back({x, y, cell.state, cell.value});
    });
    const CVisited expected[] = {{12, 21, 1, 0.4}, {14, 22, 1, 0.3}, {10, 20, 1, 0.5}};
    ASSERT_EQ(visited.size(), std::size(expected));
    for (size_t i = 0; i < visited.size(); ++i) {
        EXPECT_EQ(visited[i].x, expected[i].x) << i;
        EXPECT_EQ(visited[i].y, expected[i].y) << i;
        EXPECT_EQ(visited[i].state, expected[i].state) << i;
        EXPECT_EQ(visited[i].value, expected[i].value) << i;
    }

    // A strand stopped half-way leaves marks; the next placement, of another
    // shape over the same cells, finds them all free.
    EXPECT_TRUE(window.Mark(11, 20, 1, 0.5, DirectWins(1, 0.5)));
    EXPECT_TRUE(window.Mark(14, 21, 2, 0.5, DirectWins(2, 0.5)));
    ASSERT_TRUE(window.Place(CRectangle{8, 19, 15, 23}));
    EXPECT_EQ(window.RecordedCount(), 0u);
    for (int y = 19; y <= 23; ++y) {
        for (int x = 8; x <= 15; ++x)
            EXPECT_EQ(window.At(x, y).state, 0) << x << "," << y;
    }
    EXPECT_TRUE(window.Mark(15, 23, 1, 0.5, DirectWins(1, 0.5)));

    // An empty rectangle holds no pixel, and neither does one too large for
    // memory; pixels far away (the unsigned wrap of the test) stay outside.
    ASSERT_TRUE(window.Place(CRectangle{0, 0, -1, -1}));
    EXPECT_FALSE(window.Mark(0, 0, 1, 1.0, DirectWins(1, 1.0)));
    EXPECT_FALSE(window.Place(CRectangle{0, 0, 2000000000, 2000000000}));
    EXPECT_FALSE(window.Contains(0, 0));
    ASSERT_TRUE(window.Place(CRectangle{-5, -5, 5, 5}));
    EXPECT_FALSE(window.Contains(INT32_MIN, 0));
    EXPECT_FALSE(window.Contains(0, INT32_MAX));
    EXPECT_TRUE(window.Contains(-5, 5));

    window.Free();
    EXPECT_EQ(window.HeldBytes(), 0u);
    EXPECT_FALSE(window.Contains(0, 0));
}

} // namespace

namespace {

// Rows found once give the grid's own cells in every segment of a row: the
// first, the second, and beyond (through the grid), for reading and writing,
// rows of any length included.
TEST(RowCells, GiveTheGridsOwnCellsInEverySegment)
{
    TGrid<int> grid;
    grid.rows.SetSize(3);
    const int counts[] = {5000, 1024, 0};
    for (int r = 0; r < 3; ++r) {
        grid.rows[r].SetSize(counts[r]);
        for (int c = 0; c < counts[r]; ++c)
            grid.rows[r][c] = r * 10000 + c;
    }
    TRowCells<const int> read;
    read.Find(static_cast<const TGrid<int>&>(grid).rows, 5); // only the rows there are
    ASSERT_EQ(read.Height(), 3);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(read.Count(r), counts[r]);
    for (int c : {0, 1, 1023, 1024, 1025, 4095, 4096, 4999})
        EXPECT_EQ(read.At(0, c), c) << c;
    EXPECT_EQ(read.At(1, 1023), 11023);

    TRowCells<int> write;
    write.Find(grid.rows, 2);
    ASSERT_EQ(write.Height(), 2);
    for (int c : {7, 2000, 4500})
        write.At(0, c) = -c;
    EXPECT_EQ(grid.rows[0][7], -7);
    EXPECT_EQ(grid.rows[0][2000], -2000);
    EXPECT_EQ(grid.rows[0][4500], -4500);
    EXPECT_EQ(grid.rows[0][8], 8);
}

} // namespace

namespace {

TEST(StrandSteps, StepsWithinKeepOnlyWhatCanTouchTheRectangle)
{
    const double nan = std::nan("");
    const CRectangle rect{0, 0, 9, 9};
    struct Case {
        const char* name;
        double ox, oy, dx, dy, margin;
        int64_t first, last;
        bool any;
        int64_t keptFirst, keptLast;
    } cases[] = {
        {"across from the left", -10, 5, 1, 0, 0, 0, 100, true, 10, 19},
        {"within the margin", -10, 5, 1, 0, 2, 0, 100, true, 8, 21},
        {"cut by the range", -10, 5, 1, 0, 0, 12, 15, true, 12, 15},
        {"backwards", 20, 5, -2, 0, 0, 0, 100, true, 6, 10},
        {"diagonal", -5, -5, 1, 1, 0, 0, 100, true, 5, 14},
        {"passing by", -10, 20, 1, 0, 0, 0, 100, false, 0, 0},
        {"standing inside", 3, 3, 0, 0, 0, 0, 1000000000000, true, 0, 1000000000000},
        {"standing outside", 30, 3, 0, 0, 0, 0, 100, false, 0, 0},
        {"not a number", nan, 3, 1, 0, 0, 0, 100, false, 0, 0},
        {"empty range", 3, 3, 1, 0, 0, 5, 4, false, 0, 0},
    };
    for (const Case& c : cases) {
        int64_t first = c.first, last = c.last;
        EXPECT_EQ(StepsWithin(c.ox, c.oy, c.dx, c.dy, rect, c.margin, first, last), c.any) << c.name;
        if (c.any) {
            EXPECT_EQ(first, c.keptFirst) << c.name;
            EXPECT_EQ(last, c.keptLast) << c.name;
        }
    }
}

} // namespace

namespace {

// The thread's marking grid outlives a lease: the next lease on the thread
// gets the same cells back, left marked or not by the last render, and
// Reset frees them; a lease inside a lease gets a grid of its own; a grid
// grown beyond the bound is freed when it is given back.
TEST(MarkGridLease, KeepsOneGridPerThreadWithinTheBound)
{
    std::thread([] {
        EXPECT_EQ(CMarkGridLease::KeptBytes(), 0u);
        const CRectangle rect{0, 0, 99, 49};
        const CMarkGrid* first = nullptr;
        {
            CMarkGridLease lease;
            first = &*lease;
            ASSERT_TRUE(lease->Reset(rect, nullptr));
            // A render that stops half-way leaves its marks behind.
            EXPECT_TRUE(lease->Mark(3, 4, 1, 0.5, [](CMarkCell&) {}));
            EXPECT_TRUE(lease->Take(5, 6, 0.25));
            CMarkGridLease inner;
            EXPECT_NE(&*inner, first);
        }
        EXPECT_GE(CMarkGridLease::KeptBytes(), 100u * 50u * sizeof(CMarkCell));
        {
            CMarkGridLease lease;
            EXPECT_EQ(&*lease, first);
            EXPECT_EQ(CMarkGridLease::KeptBytes(), 0u);
            ASSERT_TRUE(lease->Reset(rect, nullptr));
            EXPECT_EQ(lease->positions.GetCount(), 0);
            EXPECT_EQ(lease->At(3, 4).state, 0);
            EXPECT_EQ(lease->At(5, 6).state, 0);
        }
        const int side = static_cast<int>(std::sqrt(CMarkGridLease::kKeptBytes / sizeof(CMarkCell))) + 2;
        {
            CMarkGridLease lease;
            ASSERT_TRUE(lease->Reset(CRectangle{0, 0, side - 1, side - 1}, nullptr));
        }
        EXPECT_EQ(CMarkGridLease::KeptBytes(), 0u);
    }).join();
}

} // namespace

namespace {

// The thread's marking window outlives a lease: the next lease on the thread
// gets the same window back, left marked or not by the last render, and
// placing it frees its cells; a lease inside a lease gets a window of its
// own; a window grown beyond the bound is freed when it is given back.
TEST(MarkWindowLease, KeepsOneWindowPerThreadWithinTheBound)
{
    std::thread([] {
        EXPECT_EQ(CMarkWindowLease::KeptBytes(), 0u);
        const CMarkWindow* first = nullptr;
        {
            CMarkWindowLease lease;
            first = &*lease;
            ASSERT_TRUE(lease->Place(CRectangle{0, 0, 99, 49}));
            EXPECT_TRUE(lease->Mark(3, 4, 1, 0.5, [](CMarkCell&) {}));
            CMarkWindowLease inner;
            EXPECT_NE(&*inner, first);
        }
        EXPECT_GE(CMarkWindowLease::KeptBytes(), 100u * 50u * sizeof(CMarkCell));
        {
            CMarkWindowLease lease;
            EXPECT_EQ(&*lease, first);
            EXPECT_EQ(CMarkWindowLease::KeptBytes(), 0u);
            ASSERT_TRUE(lease->Place(CRectangle{0, 0, 9, 9}));
            EXPECT_EQ(lease->At(3, 4).state, 0);
        }
        const int side = static_cast<int>(std::sqrt(CMarkWindowLease::kKeptBytes / sizeof(CMarkCell))) + 2;
        {
            CMarkWindowLease lease;
            ASSERT_TRUE(lease->Place(CRectangle{0, 0, side - 1, side - 1}));
        }
        EXPECT_EQ(CMarkWindowLease::KeptBytes(), 0u);
    }).join();
}

} // namespace
