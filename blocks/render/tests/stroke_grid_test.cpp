#include "blocks/render/stroke_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "blocks/render/hair_rendering.h"
#include "blocks/types/hair_block.h"
#include "foundation/curves/weight_grid.h"
#include "foundation/raster/view_geometry.h"

namespace {

// An area mask over (left, top) .. (left + w - 1, top + h - 1), every cell set,
// and a weight grid over the same pixels as the destination.
struct CStrokeFixture {
    TGrid<uint8_t> area;
    CGrating_ grating;
    CStrokeGrid grid;

    CStrokeFixture(int left, int top, int w, int h)
    {
        area.SetRect(CRectangle{left, top, left + w - 1, top + h - 1});
        area.rows.ForEach([](TSegmentArray<uint8_t>& row) { row.ForEach([](uint8_t& cell) { cell = 1; }); });
        EXPECT_TRUE(grating.SetRect(left, top, left + w - 1, top + h - 1, nullptr, GratingPlaneSecondValues));
        grid.Init(&CellAt, this, &area);
    }

    static CGratingCellRef CellAt(int x, int y, void* data)
    {
        auto* self = static_cast<CStrokeFixture*>(data);
        return self->grating.At(self->grating.left + x, self->grating.top + y);
    }

    // The stamped cells of the current strand: (x, y) -> (coverage, value).
    std::map<std::pair<int, int>, std::pair<double, double>> Stamps() const
    {
        std::map<std::pair<int, int>, std::pair<double, double>> stamps;
        for (const CCellPosition& p : grid.touched) {
            const CStrokeCell* cell = grid.StampedCell(p.x, p.y);
            EXPECT_NE(cell, nullptr) << p.x << "," << p.y;
            if (cell != nullptr)
                stamps[{p.x, p.y}] = {cell->coverage, cell->value};
        }
        return stamps;
    }
};

// The profile: the distance from the centre line itself.
double Distance(double t, void*)
{
    return t;
}

TEST(StrokeGrid, ThinStrokeStampsOneCellWithItsWidth)
{
    CStrokeFixture f(0, 0, 10, 10);
    for (double w : {1.0, 0.6, 0.0}) {
        f.grid.StampSpan(3.5, 4.49, 0.0, 1.0, w, &Distance, nullptr);
        const auto stamps = f.Stamps();
        ASSERT_EQ(stamps.size(), 1u) << w;
        const auto& [cell, stamp] = *stamps.begin();
        EXPECT_EQ(cell, std::make_pair(4, 4)) << w;
        EXPECT_EQ(stamp.first, w) << w;
        EXPECT_EQ(stamp.second, 0.0) << w;
        f.grid.Flush();
    }
    EXPECT_EQ(f.grid.touched.size(), 0u);
}

// Widths of 3.0 and 3.4 on a vertical strand (direction (0, 1)): the width is
// laid out along x; each pair covers the cells half a step ahead and behind.
TEST(StrokeGrid, StampLayouts)
{
    struct Expected {
        int dx; // column offset from the centre
        double coverage, t;
    };
    struct Case {
        double width;
        std::vector<Expected> columns;
    } cases[] = {
        // n = 1, f = 0.5: the outer pair at offset 2 with coverage 0.5 and t = 1.
        {3.0, {{-2, 0.5, 1.0}, {-1, 1.0, 1.0}, {0, 1.0, 0.0}, {1, 1.0, 1.0}, {2, 0.5, 1.0}}},
        // n = 1, f = 0.7: the outer pair at offset 2 with coverage 0.7.
        {3.4, {{-2, 0.7, 1.0}, {-1, 1.0, 1.0}, {0, 1.0, 0.0}, {1, 1.0, 1.0}, {2, 0.7, 1.0}}},
        // n = 2, f = 0: centre, offsets 1 (t = 0.5) and 2 (t = 1).
        {4.0, {{-2, 1.0, 1.0}, {-1, 1.0, 0.5}, {0, 1.0, 0.0}, {1, 1.0, 0.5}, {2, 1.0, 1.0}}},
    };
    for (const Case& c : cases) {
        CStrokeFixture f(0, 0, 20, 20);
        f.grid.StampSpan(10.0, 10.0, 0.0, 1.0, c.width, &Distance, nullptr);
        const auto stamps = f.Stamps();
        // Every column covers rows y + 1/2 and y - 1/2, rounded: 11 and 10.
        ASSERT_EQ(stamps.size(), 2 * c.columns.size()) << c.width;
        for (const Expected& e : c.columns) {
            for (int y : {10, 11}) {
                const auto it = stamps.find({10 + e.dx, y});
                ASSERT_NE(it, stamps.end()) << c.width << " column " << e.dx << " row " << y;
                EXPECT_NEAR(it->second.first, e.coverage, 1e-12) << c.width << " column " << e.dx;
                EXPECT_EQ(it->second.second, e.t) << c.width << " column " << e.dx;
            }
        }
    }
}

// Between 1 and 2 pixels wide the single inner pair asks the profile at 0 / 0.
TEST(StrokeGrid, NarrowStrokeAsksTheProfileAtNaN)
{
    CStrokeFixture f(0, 0, 10, 10);
    std::vector<double> asked;
    f.grid.StampSpan(
        5.0, 5.0, 1.0, 0.0, 1.5,
        [](double t, void* data) {
            static_cast<std::vector<double>*>(data)->push_back(t);
            return std::isnan(t) ? 1.0 : t;
        },
        &asked);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], 1.0); // the fractional pair
    EXPECT_TRUE(std::isnan(asked[1]));
    f.grid.StampSpan(5.0, 5.0, 1.0, 0.0, std::nan(""), &Distance, nullptr);
    // A width beyond any picture is stamped kMaxWidth wide: bounded work.
    f.grid.StampSpan(5.0, 5.0, 0.0, 1.0, 1e300, nullptr, nullptr);
    EXPECT_EQ(f.Stamps().size(), 20u);
}

TEST(StrokeGrid, StampKeepsTheGreaterCoverageAndTheFirstOnTies)
{
    CStrokeFixture f(-5, -5, 10, 10);
    struct Stamp {
        double value, coverage;
        double keptValue, keptCoverage;
    } stamps[] = {
        {0.1, 0.5, 0.1, 0.5},
        {0.2, 0.5, 0.1, 0.5}, // a tie keeps the first
        {0.3, 0.4, 0.1, 0.5},
        {0.4, 0.9, 0.4, 0.9},
    };
    for (const Stamp& s : stamps) {
        EXPECT_TRUE(f.grid.StampCell(2, 3, s.value, s.coverage));
        const CStrokeCell* cell = f.grid.StampedCell(2, 3);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->value, s.keptValue);
        EXPECT_EQ(cell->coverage, s.keptCoverage);
    }
    EXPECT_EQ(f.grid.touched.size(), 1u);

    // Outside the area, or where its mask is zero: nothing, nothing recorded.
    f.area.rows[4][4] = 0;
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {10, 0}, {0, 10}, {4, 4}})
        EXPECT_FALSE(f.grid.StampCell(x, y, 1.0, 1.0)) << x << "," << y;
    EXPECT_EQ(f.grid.touched.size(), 1u);
}

// Coverage merges as "over": 0.5 then 0.5 gives 0.75, and values 1 then 0
// give the weight 1 and then 1 + (0 - 1) x 0.5 / 0.75 = 1/3.
TEST(StrokeGrid, MergeCoverage)
{
    CStrokeFixture f(10, 20, 4, 4);
    const CGratingCellRef cell = f.grating.At(11, 21);
    f.grid.StampCell(1, 1, 1.0, 0.5);
    f.grid.Flush();
    EXPECT_EQ(cell.weightState, 1);
    EXPECT_EQ(cell.secondValue, 0.5);
    EXPECT_EQ(cell.weight, 1.0);
    f.grid.StampCell(1, 1, 0.0, 0.5);
    f.grid.Flush();
    EXPECT_EQ(cell.secondValue, 0.75);
    EXPECT_DOUBLE_EQ(cell.weight, 1.0 / 3);
    EXPECT_EQ(f.grid.StampedCell(1, 1), nullptr);

    // Coverage 0 into an unset cell stores value and coverage; again into a
    // cell whose coverage is 0 sets the weight to 0.5.
    const CGratingCellRef other = f.grating.At(13, 23);
    f.grid.StampCell(3, 3, 0.25, 0.0);
    f.grid.Flush();
    EXPECT_EQ(other.weight, 0.25);
    EXPECT_EQ(other.secondValue, 0.0);
    f.grid.StampCell(3, 3, 0.8, 0.0);
    f.grid.Flush();
    EXPECT_EQ(other.weight, 0.5);
}

// A grid bound again (kept for the next render) starts with nothing touched,
// even where a strand cut short left stamps that were never flushed: the next
// strand's first stamp there is recorded whatever its coverage.
TEST(StrokeGrid, BindingAgainForgetsAStrandCutShort)
{
    CStrokeFixture f(0, 0, 8, 8);
    f.grid.StampCell(2, 3, 0.9, 1.0);
    TGrid<uint8_t> smaller;
    smaller.SetRect(CRectangle{0, 0, 3, 3});
    smaller.rows.ForEach([](TSegmentArray<uint8_t>& row) { row.ForEach([](uint8_t& cell) { cell = 1; }); });
    f.grid.Init(&CStrokeFixture::CellAt, &f, &smaller);
    EXPECT_EQ(f.grid.touched.size(), 0u);
    f.grid.StampCell(2, 3, 0.2, 0.5);
    using Stamps = std::map<std::pair<int, int>, std::pair<double, double>>;
    EXPECT_EQ(f.Stamps(), (Stamps{{{2, 3}, {0.5, 0.2}}}));
}

// A strand over far more cells than one tile holds (the pool grows while it
// is stamped): every cell keeps its own best stamp, the flush merges each
// once, and the next strand finds nothing touched, also after a strand cut
// short is forgotten by binding again.
TEST(StrokeGrid, StrandOverManyTiles)
{
    const int w = 90, h = 70;
    CStrokeFixture f(-7, 3, w, h);
    for (int pass = 0; pass < 2; ++pass) {
        for (int y = h - 1; y >= 0; --y) {
            for (int x = 0; x < w; ++x)
                ASSERT_TRUE(f.grid.StampCell(x, y, x + 1000.0 * y, 0.25));
        }
        // A second stamp of every other cell: the greater coverage wins.
        for (int y = 0; y < h; y += 2) {
            for (int x = 0; x < w; ++x)
                f.grid.StampCell(x, y, -1.0, 0.5);
        }
        ASSERT_EQ(f.grid.touched.size(), static_cast<size_t>(w * h));
        EXPECT_EQ(f.grid.touched.front().y, h - 1);
        const auto stamps = f.Stamps();
        ASSERT_EQ(stamps.size(), static_cast<size_t>(w * h));
        for (const auto& [cell, stamp] : stamps) {
            const bool again = cell.second % 2 == 0;
            ASSERT_EQ(stamp.first, again ? 0.5 : 0.25) << cell.first << "," << cell.second;
            ASSERT_EQ(stamp.second, again ? -1.0 : cell.first + 1000.0 * cell.second);
        }
        if (pass == 0) {
            // Cut short: binding again forgets it.
            f.grid.Init(&CStrokeFixture::CellAt, &f, &f.area);
            EXPECT_TRUE(f.Stamps().empty());
        }
    }
    f.grid.Flush();
    EXPECT_EQ(f.grid.touched.size(), 0u);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const CGratingCellRef cell = f.grating.At(x - 7, y + 3);
            ASSERT_EQ(cell.weightState, 1);
            ASSERT_EQ(cell.secondValue, y % 2 == 0 ? 0.5 : 0.25);
            ASSERT_EQ(f.grid.StampedCell(x, y), nullptr);
        }
    }
    // The next strand's first stamp is recorded whatever its coverage.
    f.grid.StampCell(45, 35, 0.0, 0.0);
    using Stamps = std::map<std::pair<int, int>, std::pair<double, double>>;
    EXPECT_EQ(f.Stamps(), (Stamps{{{45, 35}, {0.0, 0.0}}}));
}

// A span stamps the same cells, in the same order, with the same coverage and
// value whether the mask rows lie each in one block (a span finds its two
// rows once) or not (each stamp looks its mask cell up). The mask is 1100
// cells wide, so a row sized without ReserveContiguous spans two segments;
// holes in it and spans over its edges and across the segment boundary
// leave some stamps out.
TEST(StrokeGrid, SpansStampAlikeWithAndWithoutFoundRows)
{
    const int w = 1100, h = 24;
    const auto masked = [](int x, int y) -> uint8_t { return (x * 7 + y * 3) % 5 != 0 ? 1 : 0; };
    CStrokeFixture found(0, 0, w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            found.area.rows[y][x] = masked(x, y);
    }
    CStrokeFixture looked(0, 0, w, h);
    looked.area.rows.RemoveAll();
    looked.area.rows.SetSize(h);
    for (int y = 0; y < h; ++y) {
        looked.area.rows[y].SetSize(w);
        for (int x = 0; x < w; ++x)
            looked.area.rows[y][x] = masked(x, y);
    }
    ASSERT_NE(found.area.rows[0].ContiguousData(w), nullptr);
    ASSERT_EQ(looked.area.rows[0].ContiguousData(w), nullptr);
    looked.grid.Init(&CStrokeFixture::CellAt, &looked, &looked.area);

    struct Case {
        double x, y, dx, dy, width;
    } cases[] = {
        {10.0, 10.0, 0.0, 1.0, 3.4},        // across x, a fractional outer pair
        {500.3, 12.7, 1.0, 0.0, 6.0},       // across y, through every row
        {1022.6, 11.2, 0.6, 0.8, 9.7},      // turned, over the segment boundary
        {1023.9, 3.1, -0.8, 0.6, 1.5},      // the single inner pair
        {2.0, 1.0, 0.28, -0.96, 12.25},     // over the left and top edges
        {1096.5, 22.4, -0.96, -0.28, 17.0}, // over the right and bottom edges
    };
    // The distance, 0.5 for the inner pair's NaN (which would not compare).
    const CStrokeGrid::Profile profile = [](double t, void*) { return std::isnan(t) ? 0.5 : t; };
    for (const Case& c : cases) {
        found.grid.StampSpan(c.x, c.y, c.dx, c.dy, c.width, profile, nullptr);
        looked.grid.StampSpan(c.x, c.y, c.dx, c.dy, c.width, profile, nullptr);
        ASSERT_FALSE(found.grid.touched.empty()) << c.x << "," << c.y;
        ASSERT_EQ(found.grid.touched.size(), looked.grid.touched.size()) << c.x << "," << c.y;
        for (std::size_t i = 0; i < found.grid.touched.size(); ++i) {
            EXPECT_EQ(found.grid.touched[i].x, looked.grid.touched[i].x) << c.x << "," << c.y << " #" << i;
            EXPECT_EQ(found.grid.touched[i].y, looked.grid.touched[i].y) << c.x << "," << c.y << " #" << i;
        }
        EXPECT_EQ(found.Stamps(), looked.Stamps()) << c.x << "," << c.y;
        found.grid.Flush();
        looked.grid.Flush();
    }
}

// Flush hands the cells to the merge in the order they were first stamped.
TEST(StrokeGrid, FlushInStampOrder)
{
    CStrokeFixture f(0, 0, 8, 8);
    std::vector<std::pair<int, int>> merged;
    static std::vector<std::pair<int, int>>* sink = nullptr;
    sink = &merged;
    f.grid.merge = [](CStrokeGrid&, int x, int y, double, double) { sink->emplace_back(x, y); };
    f.grid.StampCell(5, 1, 0, 0.5);
    f.grid.StampCell(0, 7, 0, 0.5);
    f.grid.StampCell(5, 1, 0, 0.9);
    f.grid.StampCell(2, 2, 0, 0.5);
    f.grid.Flush();
    EXPECT_EQ(merged, (std::vector<std::pair<int, int>>{{5, 1}, {0, 7}, {2, 2}}));
    f.grid.Flush();
    EXPECT_EQ(merged.size(), 3u);
    f.grid.Free();
    EXPECT_EQ(f.grid.HeldBytes(), 0u);
    EXPECT_FALSE(f.grid.StampCell(2, 2, 0, 0.5));
}

// The weight grid a hair render leaves, as a hash of every cell's weight state
// and, where it is set, its weight and coverage.
uint64_t HashHairGrating(const CHairParameters& parameters, double zoom)
{
    CBlockHair block;
    block.BuildDefaultShape();
    CPaintNormalBase view;
    view.zoom = zoom;
    CGrating_ grating(&block);
    if (!RenderHair(block, parameters, false, false, grating, nullptr, view, nullptr, BufferObjectRender,
                    UpdateUrgencyFull, nullptr, nullptr))
        return 0;
    uint64_t hash = 14695981039346656037ull;
    auto add = [&hash](const void* data, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            hash ^= static_cast<const unsigned char*>(data)[i];
            hash *= 1099511628211ull;
        }
    };
    for (int y = grating.top; y <= grating.bottom; ++y) {
        for (int x = grating.left; x <= grating.right; ++x) {
            const uint8_t state = grating.StatesAt(x, y).weight;
            add(&state, 1);
            if (state != 0) {
                add(&grating.WeightAt(x, y), sizeof(double));
                add(&grating.SecondValueAt(x, y), sizeof(double));
            }
        }
    }
    return hash;
}

// The strands' direction, width and weight vary along splines whose steps a
// render tabulates once per period; the periods of terms beyond the block's
// range (which only direct callers of RenderHair pass) make cycles too long
// to tabulate, and their steps are worked out one by one. Either way a render
// gives the weight grid pinned here.
TEST(HairStrandSteps, RendersAsPinned)
{
    struct CCase {
        double directionTerm;
        double widthTerm;
        double weightTerm;
        uint64_t hash;
    };
    static constexpr CCase kCases[] = {
        {0.55, 0.45, 0.5, 0x880b5f7bfb001c51ull},    // the block's defaults: tabulated
        {-5.0, 1.0, -5.0, 0xd886701aeccbe974ull},    // the shortest and longest periods the block offers
        {1.105, 0.45, 0.5, 0xb65339bb8e8cb419ull},   // a direction cycle too long to tabulate
        {0.55, 1.108, 1.109, 0xadb965f44228642cull}, // width and weight cycles too long
        {1.1, 1.1, 1.1, 0x72969852e7f256c8ull},      // all three too long
    };
    for (const CCase& c : kCases) {
        CBlockHair block;
        CHairParameters parameters = block.GetParameters();
        parameters.directionChangeTerm = c.directionTerm;
        parameters.widthChangeTerm = c.widthTerm;
        parameters.weightChangeTerm = c.weightTerm;
        parameters.layerCount = 2;
        EXPECT_EQ(HashHairGrating(parameters, 0.25), c.hash)
            << c.directionTerm << " " << c.widthTerm << " " << c.weightTerm;
    }
}

} // namespace
