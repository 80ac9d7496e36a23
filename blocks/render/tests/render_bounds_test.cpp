#include "blocks/render/render_bounds.h"

#include <gtest/gtest.h>

#include "blocks/render/band_filler.h"
#include "foundation/curves/weight_grid.h"

namespace {

// A grid over the rectangle (10, 10) - (20, 20).
struct CGrid {
    CGrid() { grating.SetRect(10, 10, 20, 20); }
    CGrating_ grating;
};

} // namespace

// A cross line is left out only when none of its points can round into the
// grid: judged by the box of its control points, which holds the whole curve.
TEST(RenderBounds, CrossLineMayReachTheGrid)
{
    CGrid grid;
    struct Case {
        const char* name;
        CSplineXYDxDyDdx0Ddy0Line2 line;
        bool reaches;
    } cases[] = {
        {"through the grid", {0, 15, 1, 0, 30, 15, 1, 0, 0.5, 1, 1}, true},
        {"beside the grid", {0, 30, 1, 0, 30, 30, 1, 0, 0.5, 1, 1}, false},
        {"half a pixel beside", {0, 20.6, 1, 0, 30, 20.6, 1, 0, 0.5, 1, 1}, true},
        // Both ends above the grid, leaving and arriving downwards: the curve
        // dips into it.
        {"bulging in", {0, 5, 0, 1, 30, 5, 0, -1, 0.5, 3, 3}, true},
        {"ends left, curve right", {0, 15, -1, 0, 5, 15, -1, 0, 0.5, 1, 1}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CrossLineMayReach(c.line.Prepare(), grid.grating), c.reaches) << c.name;
    }
    // The cubic kind of the ridge.
    const CSplineXYDxDyDdEndx0DdEndy0 cubic{0, 5, 0, 1, 30, 5, 0.5, 3};
    EXPECT_TRUE(CrossLineMayReach(cubic.Prepare(), grid.grating));
    // An unsized grid holds nothing to reach.
    CGrating_ empty;
    EXPECT_FALSE(CrossLineMayReach(cases[0].line.Prepare(), empty));
}

TEST(RenderBounds, OutlinePointsStayNearTheGrid)
{
    CGrid grid;
    const CRectangle box = GridNeighbourhood(grid.grating);
    EXPECT_EQ(box, (CRectangle{9, 9, 21, 21}));
    struct Case {
        int x, y, keptX, keptY;
    } cases[] = {{15, 15, 15, 15}, {-2000000000, 15, 9, 15}, {2147483647, -2147483647 - 1, 21, 9}};
    for (const Case& c : cases) {
        int x = c.x, y = c.y;
        KeepInside(box, x, y);
        EXPECT_EQ(x, c.keptX);
        EXPECT_EQ(y, c.keptY);
    }
    // A grid at the end of the int range keeps its neighbourhood in range.
    CGrating_ edge;
    ASSERT_TRUE(edge.SetRect(2147483640, 0, 2147483647, 3));
    EXPECT_EQ(GridNeighbourhood(edge).right, 2147483647);
}

// A render without a paint thread gives up once its cross lines would sample
// more than the budget; with one it goes on.
TEST(RenderBounds, SamplingBudget)
{
    const CSplineXYDxDyDdx0Ddy0Line2 line{0, 0, 1, 0, 1000, 0, 1, 0, 0.5, 1, 1};
    CSamplingBudget limited(true), unlimited(false);
    EXPECT_TRUE(limited.Take(line.Prepare()));
    EXPECT_NEAR(limited.Spent(), 1001, 1e-9);
    const CSplineXYDxDyDdx0Ddy0Line2 huge{0, 0, 1, 0, CSamplingBudget::kPoints, 0, 1, 0, 0.5, 1, 1};
    EXPECT_FALSE(limited.Take(huge.Prepare()));
    EXPECT_TRUE(unlimited.Take(huge.Prepare()));
    EXPECT_TRUE(unlimited.Take(huge.Prepare()));
}
