#include "blocks/render/fill_helpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace {

CPixelChain Chain(const std::vector<CChainPoint>& points)
{
    CPixelChain chain;
    for (const CChainPoint& p : points)
        chain.Add(p);
    return chain;
}

// The closed 8-connected outline of the square [a, b] x [a, b], clockwise.
CPixelChain Square(int a, int b)
{
    CPixelChain chain;
    for (int x = a; x < b; ++x)
        chain.Add({x, a});
    for (int y = a; y < b; ++y)
        chain.Add({b, y});
    for (int x = b; x > a; --x)
        chain.Add({x, b});
    for (int y = b; y > a; --y)
        chain.Add({a, y});
    return chain;
}

TGrid<uint8_t> Mask(int left, int top, int right, int bottom, uint8_t fill = 7)
{
    TGrid<uint8_t> mask;
    mask.SetRect(CRectangle{left, top, right, bottom});
    mask.rows.ForEach([fill](TSegmentArray<uint8_t>& row) { row.ForEach([fill](uint8_t& c) { c = fill; }); });
    return mask;
}

// One string per row: '#' for 1, '.' for 0, '?' for anything else.
std::vector<std::string> Picture(const TGrid<uint8_t>& mask)
{
    std::vector<std::string> rows;
    mask.rows.ForEach([&](const TSegmentArray<uint8_t>& row) {
        std::string text;
        row.ForEach([&](const uint8_t& c) { text += c == 1 ? '#' : c == 0 ? '.' : '?'; });
        rows.push_back(text);
    });
    return rows;
}

} // namespace

TEST(ScanConversion, FillPolygon)
{
    struct Case {
        const char* name;
        CPixelChain chain;
        CRectangle rect;
        std::vector<std::string> expected;
    } cases[] = {
        {"square", Square(0, 4), {0, 0, 4, 4}, {"#####", "#####", "#####", "#####", "#####"}},
        {"square clipped by the mask", Square(0, 4), {1, 1, 3, 3}, {"###", "###", "###"}},
        {"square beside the mask", Square(0, 4), {6, 0, 8, 2}, {"...", "...", "..."}},
        // Top and bottom vertices are local extrema: two crossings each.
        {"diamond",
         Chain({{2, 0}, {3, 1}, {4, 2}, {3, 3}, {2, 4}, {1, 3}, {0, 2}, {1, 1}}),
         {0, 0, 4, 4},
         {"..#..", ".###.", "#####", ".###.", "..#.."}},
        // Row 1 is left through a horizontal step that the chain passes
        // through (filled directly); row 0 ends in one the chain turns back in.
        {"stair",
         Chain({{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {4, 2}, {3, 2}, {2, 2}, {1, 2}, {0, 2}, {0, 1}}),
         {0, 0, 4, 2},
         {"##...", "#####", "#####"}},
        // A notch from the top: the local maximum at its bottom keeps the row's parity.
        {"notch",
         Chain({{0, 0},
                {1, 0},
                {2, 1},
                {3, 0},
                {4, 0},
                {4, 1},
                {4, 2},
                {3, 2},
                {2, 2},
                {1, 2},
                {0, 2},
                {0, 1}}),
         {0, 0, 4, 2},
         {"##.##", "#####", "#####"}},
        {"all on one row", Chain({{1, 1}, {2, 1}, {3, 1}}), {0, 0, 4, 2}, {".....", ".###.", "....."}},
        {"single pixel", Chain({{2, 1}}), {0, 0, 3, 2}, {"....", "..#.", "...."}},
        {"empty chain", CPixelChain(), {0, 0, 2, 1}, {"...", "..."}},
        // Saturated pixel positions: a mask that ends at the largest int.
        {"square at the end of the int range",
         Chain({{INT_MAX - 2, 0},
                {INT_MAX - 1, 0},
                {INT_MAX, 0},
                {INT_MAX, 1},
                {INT_MAX, 2},
                {INT_MAX - 1, 2},
                {INT_MAX - 2, 2},
                {INT_MAX - 2, 1}}),
         {INT_MAX - 3, 0, INT_MAX, 2},
         {".###", ".###", ".###"}},
    };
    for (Case& c : cases) {
        TGrid<uint8_t> mask = Mask(c.rect.left, c.rect.top, c.rect.right, c.rect.bottom);
        FillPolygon(mask, c.chain);
        EXPECT_EQ(Picture(mask), c.expected) << c.name;
    }
}

TEST(ScanConversion, SpanTable)
{
    TGrid<uint8_t> mask = Mask(0, 0, 4, 4, 0);
    CSpanTable table;
    BuildSpans(mask, table, Chain({{2, 0}, {3, 1}, {4, 2}, {3, 3}, {2, 4}, {1, 3}, {0, 2}, {1, 1}}));
    EXPECT_EQ(table.firstRow, 0);
    EXPECT_EQ(table.lastRow, 4);
    ASSERT_EQ(table.rows.GetCount(), 5);
    const CSpan expected[] = {{2, 2}, {1, 3}, {0, 4}, {1, 3}, {2, 2}};
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(table.rows[i].GetCount(), 1) << i;
        EXPECT_EQ(table.rows[i][0], expected[i]) << i;
    }
    // A chain on one row: its vertices are set, there are no spans, and the
    // mask is not cleared first.
    mask.At(0, 4) = 1;
    BuildSpans(mask, table, Chain({{1, 2}, {2, 2}}));
    for (int i = 0; i < table.rows.GetCount(); ++i)
        EXPECT_EQ(table.rows[i].GetCount(), 0);
    EXPECT_EQ(Picture(mask), (std::vector<std::string>{".....", ".....", ".##..", ".....", "#...."}));
}

TEST(ScanConversion, FillBetweenPolygons)
{
    TGrid<uint8_t> mask = Mask(0, 0, 6, 6);
    FillBetweenPolygons(mask, Square(0, 6), Square(2, 4));
    EXPECT_EQ(Picture(mask), (std::vector<std::string>{"#######", "#######", "##...##", "##...##", "##...##",
                                                       "#######", "#######"}));
    // Where the two cover the same cells nothing is left.
    FillBetweenPolygons(mask, Square(1, 5), Square(1, 5));
    EXPECT_EQ(Picture(mask), (std::vector<std::string>(7, ".......")));
    // Overlapping squares: the cells of one only.
    TGrid<uint8_t> small = Mask(0, 0, 4, 3);
    FillBetweenPolygons(small, Square(0, 2), Square(1, 3));
    EXPECT_EQ(Picture(small), (std::vector<std::string>{"###..", "#..#.", "#..#.", ".###."}));
}

// The band between two chains is, cell by cell, what exactly one of their
// fills covers, whatever the chains' horizontal steps (cells set directly,
// which may also lie in a span), their clipping or emptiness.
TEST(ScanConversion, BandIsWhatOneFillAloneCovers)
{
    const CPixelChain chains[] = {
        Square(0, 6),
        Square(2, 4),
        Chain({{2, 0}, {3, 1}, {4, 2}, {3, 3}, {2, 4}, {1, 3}, {0, 2}, {1, 1}}),
        Chain({{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {4, 2}, {3, 2}, {2, 2}, {1, 2}, {0, 2}, {0, 1}}),
        Chain(
            {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 2}, {5, 3}, {4, 3}, {3, 4}, {2, 4}, {1, 3}, {2, 2}, {1, 2}}),
        // A notch whose bottom is a local extremum: two spans meet in a cell.
        Chain(
            {{0, 0}, {1, 0}, {2, 1}, {3, 0}, {4, 0}, {4, 1}, {4, 2}, {3, 2}, {2, 2}, {1, 2}, {0, 2}, {0, 1}}),
        Chain({{1, 2}, {2, 2}, {3, 2}}),
        Square(-3, 3),
        Square(4, 9),
        CPixelChain(),
    };
    for (const CPixelChain& outer : chains) {
        for (const CPixelChain& inner : chains) {
            TGrid<uint8_t> one = Mask(0, 0, 6, 5);
            TGrid<uint8_t> other = Mask(0, 0, 6, 5);
            FillPolygon(one, outer);
            FillPolygon(other, inner);
            TGrid<uint8_t> band = Mask(0, 0, 6, 5);
            FillBetweenPolygons(band, outer, inner);
            for (int y = 0; y <= 5; ++y) {
                for (int x = 0; x <= 6; ++x)
                    ASSERT_EQ(band.At(x, y), one.At(x, y) ^ other.At(x, y))
                        << &outer - chains << " " << &inner - chains << " " << x << "," << y;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Band filler

namespace {

// Both gradient entries are the identity: a cell's weight is v x t.
class CIdentityOwner : public CGratingOwner {
public:
    void GetGradientSet(CEaseCurveRecord& main, CEaseCurveRecord& branch) const override
    {
        main = CEaseCurveRecord{99, 0};
        branch = CEaseCurveRecord{99, 0};
    }
};

CBandPoint Point(double fx, double fy, double v, uint8_t valid = 1)
{
    CBandPoint p;
    p.fx = fx;
    p.fy = fy;
    p.x = static_cast<int32_t>(std::lround(fx));
    p.y = static_cast<int32_t>(std::lround(fy));
    p.v = v;
    p.valid = valid;
    return p;
}

CBandRing Ring(double t, const std::vector<CBandPoint>& points)
{
    CBandRing ring;
    ring.t = t;
    ring.valid = 1;
    for (const CBandPoint& p : points)
        ring.points.Add(p);
    return ring;
}

// A horizontal line of points at row y from x0 to x1.
CBandRing Line(double t, int y, int x0, int x1, double v)
{
    std::vector<CBandPoint> points;
    for (int x = x0; x <= x1; ++x)
        points.push_back(Point(x, y, v));
    return Ring(t, points);
}

int CountState(const CGrating_& grating, int32_t state)
{
    int n = 0;
    for (int y = grating.top; y <= grating.bottom && grating.height > 0; ++y)
        for (int x = grating.left; x <= grating.right; ++x)
            n += grating.StatesAt(x, y).weight == state;
    return n;
}

} // namespace

TEST(BandFiller, OneRingFillsNothingTwoRingsFillBoth)
{
    CIdentityOwner owner;
    CGrating_ grating(&owner);
    CBandFiller filler(grating);
    ASSERT_TRUE(filler.SetRect(0, 0, 20, 20));
    filler.AddRing(Line(1.0, 5, 4, 12, 0.5), nullptr);
    filler.Finish(nullptr);
    EXPECT_EQ(CountState(grating, GratingDirect) + CountState(grating, GratingCopied), 0);

    ASSERT_TRUE(filler.SetRect(0, 0, 20, 20));
    filler.AddRing(Line(1.0, 5, 4, 12, 0.5), nullptr);
    filler.AddRing(Line(0.5, 6, 4, 12, 0.5), nullptr);
    filler.Finish(nullptr);
    EXPECT_EQ(filler.ringCount, 2);
    for (int x = 4; x <= 12; ++x) {
        EXPECT_EQ(grating.At(x, 5).weightState, GratingDirect);
        EXPECT_DOUBLE_EQ(grating.At(x, 5).weight, 0.5);
        EXPECT_DOUBLE_EQ(grating.At(x, 6).weight, 0.25);
    }
    // The weight falls with y: the fitted normal leans towards -y.
    const CGratingNormal& n = grating.At(8, 5).normal;
    EXPECT_EQ(grating.At(8, 5).normalState, GratingDirect);
    EXPECT_NEAR(n.x, 0.0, 1e-9);
    EXPECT_LT(n.y, 0.0);
    EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0, 1e-12);
    // Splats reach the cells around the lines.
    EXPECT_EQ(grating.At(8, 3).weightState, GratingCopied);
    EXPECT_DOUBLE_EQ(grating.At(8, 3).weight, 0.5);
}

TEST(BandFiller, RingOutsideTheGratingIsNotCounted)
{
    // Rings given as copies, and rings built in the filler's own slot.
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "built in place" : "copied");
        CIdentityOwner owner;
        CGrating_ grating(&owner);
        CBandFiller filler(grating);
        auto add = [&](const CBandRing& ring) {
            if (inPlace) {
                filler.RingToBuild() = ring;
                filler.AddBuiltRing(nullptr);
            } else {
                filler.AddRing(ring, nullptr);
            }
        };
        ASSERT_TRUE(filler.SetRect(0, 0, 20, 20));
        add(Line(1.0, 5, 4, 12, 0.5));
        add(Line(0.7, 40, 4, 12, 0.5)); // wholly below the grating
        add(CBandRing());               // no points
        EXPECT_EQ(filler.ringCount, 1);
        // An invalid ring inside counts as an absent neighbour, without points.
        CBandRing invalid = Line(0.6, 7, 4, 12, 0.5);
        invalid.valid = 0;
        add(invalid);
        EXPECT_EQ(filler.ringCount, 2);
        EXPECT_EQ(filler.slots[1].points.GetCount(), 0);
        add(Line(0.5, 6, 4, 12, 0.5));
        filler.Finish(nullptr);
        EXPECT_EQ(filler.ringCount, 3);
        EXPECT_DOUBLE_EQ(grating.At(8, 6).weight, 0.25);
        EXPECT_EQ(grating.At(8, 7).weightState, GratingCopied);
    }
}

TEST(BandFiller, SplatsNearestFirstAndNeverOverDirectCells)
{
    struct Case {
        const char* name;
        double secondX;
        int cellX;
        double expected;
    } cases[] = {
        {"nearer copy wins", 8, 7, 0.7},
        {"equal distance keeps the first", 9, 7, 0.2},
        {"direct cell is not splatted over", 6, 5, 0.2},
        {"later direct write wins", 6, 6, 0.7},
    };
    for (const Case& c : cases) {
        CIdentityOwner owner;
        CGrating_ grating(&owner);
        CBandFiller filler(grating);
        ASSERT_TRUE(filler.SetRect(0, 0, 30, 30));
        filler.AddRing(Ring(1.0, {Point(5, 5, 0.2), Point(c.secondX, 5, 0.7)}), nullptr);
        filler.AddRing(Ring(1.0, {Point(5, 25, 0.5), Point(9, 25, 0.5)}), nullptr);
        filler.Finish(nullptr);
        EXPECT_DOUBLE_EQ(grating.At(c.cellX, 5).weight, c.expected) << c.name;
    }
}

TEST(BandFiller, MaskLimitsWritesAndSplats)
{
    CIdentityOwner owner;
    CGrating_ grating(&owner);
    CBandFiller filler(grating);
    TGrid<uint8_t> mask = Mask(0, 0, 20, 20, 1);
    mask.At(6, 5) = 0;  // beside the first point
    mask.At(12, 5) = 0; // under the last point
    ASSERT_TRUE(filler.SetRect(0, 0, 20, 20));
    filler.AddRing(Ring(1.0, {Point(5, 5, 0.2), Point(12, 5, 0.7)}), &mask);
    filler.AddRing(Ring(1.0, {Point(5, 15, 0.5), Point(12, 15, 0.5)}), &mask);
    filler.Finish(&mask);
    EXPECT_EQ(grating.At(5, 5).weightState, GratingDirect);
    EXPECT_EQ(grating.At(6, 5).weightState, GratingNotSet);
    EXPECT_EQ(grating.At(6, 5).normalState, GratingNotSet);
    EXPECT_EQ(grating.At(12, 5).weightState, GratingNotSet);
    EXPECT_EQ(grating.At(7, 5).weightState, GratingCopied); // reached from the first point
}

TEST(BandFiller, WeightsAreClampedAtTheEnd)
{
    CIdentityOwner owner;
    CGrating_ grating(&owner);
    CBandFiller filler(grating);
    ASSERT_TRUE(filler.SetRect(0, 0, 20, 20));
    filler.AddRing(Ring(2.0, {Point(3, 3, 1.5), Point(10, 3, -1.0), Point(16, 3, std::nan(""))}), nullptr);
    filler.AddRing(Ring(1.0, {Point(3, 9, 0.5), Point(10, 9, 0.5), Point(16, 9, 0.5)}), nullptr);
    EXPECT_GT(filler.clampList.GetCount(), 0);
    filler.Finish(nullptr);
    EXPECT_EQ(filler.clampList.GetCount(), 0);
    EXPECT_EQ(grating.At(3, 3).weight, 1.0);
    EXPECT_EQ(grating.At(10, 3).weight, 0.0);
    EXPECT_EQ(grating.At(16, 3).weight, 0.0);
    for (int y = grating.top; y <= grating.bottom; ++y) {
        for (int x = grating.left; x <= grating.right; ++x) {
            if (grating.StatesAt(x, y).weight != GratingNotSet) {
                EXPECT_GE(grating.WeightAt(x, y), 0.0);
                EXPECT_LE(grating.WeightAt(x, y), 1.0);
            }
        }
    }
}

TEST(BandFiller, NoNeighboursNoNormal)
{
    CIdentityOwner owner;
    CGrating_ grating(&owner);
    CBandFiller filler(grating);
    ASSERT_TRUE(filler.SetRect(0, 0, 20, 20));
    CBandRing invalid = Line(0.5, 10, 2, 8, 0.5);
    invalid.valid = 0;
    filler.AddRing(Line(1.0, 5, 2, 8, 0.5), nullptr);
    filler.AddRing(invalid, nullptr); // counted, but absent as a neighbour
    filler.Finish(nullptr);
    EXPECT_EQ(filler.ringCount, 2);
    EXPECT_EQ(grating.At(5, 5).weightState, GratingDirect);
    EXPECT_EQ(grating.At(5, 5).normalState, GratingNotSet);
    EXPECT_EQ(grating.At(5, 4).normalState, GratingNotSet);
    EXPECT_EQ(grating.At(5, 10).weightState, GratingNotSet);
}

// A neighbour ring with fewer points than the ring being filled gives no
// neighbour sample to the points beyond its end.
TEST(BandFiller, ShortNeighbourRing)
{
    // The short ring comes after the long one (a short next ring) and before
    // it (a short previous ring).
    for (bool shortFirst : {false, true}) {
        CIdentityOwner owner;
        CGrating_ grating(&owner);
        CBandFiller filler(grating);
        ASSERT_TRUE(filler.SetRect(0, 0, 40, 40));
        const CBandRing longRing = Line(1.0, 5, 2, 29, 0.5);
        const CBandRing shortRing = Line(0.5, 12, 2, 5, 0.5);
        filler.AddRing(shortFirst ? shortRing : longRing, nullptr);
        filler.AddRing(shortFirst ? longRing : shortRing, nullptr);
        filler.Finish(nullptr);
        EXPECT_EQ(grating.At(3, 5).normalState, GratingDirect) << shortFirst;  // has its neighbour
        EXPECT_EQ(grating.At(20, 5).weightState, GratingDirect) << shortFirst; // filled...
        EXPECT_NE(grating.At(20, 5).normalState, GratingDirect) << shortFirst; // ...without a fitted normal
    }
}

TEST(BandFiller, RingHelpers)
{
    CBandRing ring = Line(0.3, 5, 1, 3, 0.1);
    const CRectangle inside{0, 0, 10, 10}, beside{4, 0, 10, 10};
    EXPECT_FALSE(ring.IsOutside(inside));
    EXPECT_TRUE(ring.IsOutside(beside));
    EXPECT_TRUE(CBandRing().IsOutside(inside));

    CBandRing copy;
    copy.CopyFrom(ring);
    EXPECT_EQ(copy.valid, 1);
    EXPECT_EQ(copy.t, 0.3);
    EXPECT_EQ(copy.points.GetCount(), 3);
    CBandRing invalid = ring;
    invalid.valid = 0;
    copy.CopyFrom(invalid);
    EXPECT_EQ(copy.valid, 0);
    EXPECT_EQ(copy.points.GetCount(), 0);

    // SetRect refuses an empty clipped rectangle.
    CIdentityOwner owner;
    CGrating_ grating(&owner);
    CBandFiller filler(grating);
    const CRectangle left{-50, 0, -40, 10};
    EXPECT_FALSE(filler.SetRect(0, 0, 20, 20, &left));
    filler.AddRing(ring, nullptr); // no grating: nothing happens
    EXPECT_EQ(filler.ringCount, 0);
}

// Points a quarter pixel apart put several into one cell, some with a fitted
// normal and, past the end of the shorter rings beside them, some without:
// each point's splat must give the normal its cell has at that point, and
// each cell must end with the last point's. The fast form fills as the plain
// one to the byte, also where the weights of a cell's points fall on both
// sides of [0, 1] (a copy of one outside must be clamped, the cell's own
// only when its last point's is).
TEST(BandFiller, PointsSharingCellsFillAsThePlainForm)
{
    struct Case {
        const char* name;
        double lowestV; // the points' cross parameters span lowestV .. lowestV + spanV
        double spanV;
    };
    const Case cases[] = {
        {"weights inside", 0.2, 0.6},
        {"weights on both sides", -0.6, 2.4},
    };
    auto fill = [](const Case& c, bool plain, const TGrid<uint8_t>* mask) {
        SetPlainBandFilling(plain);
        CIdentityOwner owner;
        CGrating_ grating(&owner);
        std::vector<uint8_t> bytes;
        {
            CBandFiller filler(grating);
            EXPECT_TRUE(filler.SetRect(0, 0, 30, 40));
            for (int k = 0; k < 12; ++k) {
                std::vector<CBandPoint> points;
                const int count = k % 2 == 0 ? 70 : 40;
                for (int i = 0; i < count; ++i) {
                    const double v = c.lowestV + c.spanV * std::fmod(i * 0.37 + k * 0.11, 1.0);
                    points.push_back(Point(3 + 0.23 * i, 5 + 2.5 * k + 0.6 * std::sin(0.3 * i), v));
                }
                filler.AddRing(Ring(1.0 - 0.07 * k, points), mask);
            }
            filler.Finish(mask);
        }
        SetPlainBandFilling(false);
        auto append = [&](const auto& value) {
            const auto* p = reinterpret_cast<const uint8_t*>(&value);
            bytes.insert(bytes.end(), p, p + sizeof(value));
        };
        for (int y = grating.top; y <= grating.bottom; ++y) {
            for (int x = grating.left; x <= grating.right; ++x) {
                const CGratingCellRef cell = grating.At(x, y);
                append(cell.weightState);
                append(cell.normalState);
                if (cell.weightState != GratingNotSet)
                    append(cell.weight);
                if (cell.weightState == GratingCopied)
                    append(cell.weightDistance);
                if (cell.normalState != GratingNotSet)
                    append(cell.normal);
                if (cell.normalState == GratingCopied)
                    append(cell.normalDistance);
            }
        }
        return bytes;
    };
    TGrid<uint8_t> mask = Mask(0, 0, 30, 40, 1);
    for (int y = 0; y <= 40; y += 3)
        mask.At(y % 7 + 5, y) = 0;
    const TGrid<uint8_t>* masks[] = {nullptr, &mask};
    for (const Case& c : cases) {
        for (const TGrid<uint8_t>* m : masks)
            EXPECT_EQ(fill(c, false, m), fill(c, true, m)) << c.name << (m != nullptr ? ", masked" : "");
    }
}
