/*
 * Pins the rule that a rectangle's right and bottom edges belong to it, and what follows for
 * containment, overlap, intersection, segments, subtraction and a byte grid laid over a rectangle.
 * Subtraction is checked three ways: exact pieces for chosen cases, a pixel count over many pairs,
 * and the ends of the int range. The segment tests also go out to coordinates where differences
 * and products no longer fit 32 bits.
 */
#include "foundation/maths/rectangle.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <ostream>
#include <vector>

#include "foundation/containers/segment_array.h"

// Internal linkage: other test files may print rectangles their own way.
static std::ostream& operator<<(std::ostream& os, const CRectangle& r)
{
    return os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace {

TEST(RectangleTest, InclusiveBounds)
{
    // Equal edges still hold one pixel. A rectangle is empty once either axis is inverted, as the
    // next two cases show one at a time.
    const CRectangle one{0, 0, 0, 0};
    EXPECT_TRUE(one.ContainsPoint(0, 0));
    EXPECT_FALSE(one.IsEmpty());
    EXPECT_TRUE((CRectangle{1, 0, 0, 0}).IsEmpty());
    EXPECT_TRUE((CRectangle{0, 1, 0, 0}).IsEmpty());

    const CRectangle r{2, 3, 5, 7};
    EXPECT_TRUE(r.ContainsPoint(5, 7));
    EXPECT_FALSE(r.ContainsPoint(6, 7));
    EXPECT_FALSE(r.ContainsPoint(5, 2));
    EXPECT_TRUE(r.Overlaps({5, 7, 9, 9})); // one shared corner pixel
    EXPECT_FALSE(r.Overlaps({6, 0, 9, 9}));
    EXPECT_TRUE(r.ContainsRect({2, 3, 5, 7}));
    EXPECT_TRUE(r.ContainsRect({3, 4, 3, 4}));
    EXPECT_FALSE(r.ContainsRect({1, 3, 5, 7}));
    EXPECT_FALSE(r.ContainsRect({2, 3, 5, 8}));
}

TEST(RectangleTest, Intersect)
{
    // The -1 marks show which fields a failed intersection has written.
    CRectangle out{-1, -1, -1, -1};
    EXPECT_TRUE(CRectangle::Intersect(out, {0, 0, 10, 10}, {5, 5, 20, 20}));
    EXPECT_EQ(out, (CRectangle{5, 5, 10, 10}));

    out = {-1, -1, -1, -1};
    EXPECT_FALSE(CRectangle::Intersect(out, {0, 0, 4, 4}, {5, 0, 9, 4}));
    // left = max(0, 5) = 5 exceeds right = min(4, 9) = 4, which settles the answer before top and
    // bottom are set. In the next case the columns do meet, so all four fields are written and top
    // 5 lies past bottom 4.
    EXPECT_EQ(out, (CRectangle{5, -1, 4, -1})); // only left and right are written

    out = {-1, -1, -1, -1};
    EXPECT_FALSE(CRectangle::Intersect(out, {0, 0, 4, 4}, {0, 5, 4, 9}));
    EXPECT_EQ(out, (CRectangle{0, 5, 4, 4}));
}

TEST(RectangleTest, IntersectsSegment)
{
    const CRectangle r{0, 0, 10, 10};
    // Touching a single edge pixel counts: -5,5 to 5,-5 follows x + y = 0 and meets the rectangle
    // only at (0, 0). The last row follows y = x / 2 and enters through that same corner.
    struct Case {
        int x1, y1, x2, y2;
        bool touches;
    } cases[] = {
        {-5, 5, 15, 5, true},                           // horizontal, crossing
        {5, -5, 5, 15, true},                           // vertical, crossing
        {-5, -5, -1, 20, false},  {-5, 5, 5, -5, true}, // crosses the left edge at y = 0
        {11, 0, 20, 9, false},    {3, 3, 3, 3, true},   // a point inside
        {11, 11, 11, 11, false},                        // a point outside
        {5, 5, 50, 70, true},                           // one end inside
        {-5, 20, 20, -5, true},                         // through the middle
        {12, -1, 12, 20, false},                        // vertical, beside
        {-3, 11, 30, 11, false},                        // horizontal, below
        {-20, 0, -1, 0, false},                         // horizontal, short of the left edge
        {-20, -10, 30, 15, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(r.IntersectsSegment(c.x1, c.y1, c.x2, c.y2), c.touches)
            << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2;
        // The order of the end points must not change the answer, so each row also runs with them
        // swapped.
        EXPECT_EQ(r.IntersectsSegment(c.x2, c.y2, c.x1, c.y1), c.touches) << "reversed";
    }
}

// At deep zoom pixel coordinates reach the billions; the products of the line
// equation then exceed 32 bits and, computed in 32 bits, gave wrong answers.
TEST(RectangleTest, IntersectsSegmentAtDeepZoom)
{
    const CRectangle r{1000000, 1000000, 1000010, 1000010};
    EXPECT_TRUE(r.IntersectsSegment(-2000000000, -2000000000, 2000000000, 2000000000));
    EXPECT_FALSE(
        r.IntersectsSegment(-2000000000, -1999000000, 2000000000, 2001000000)); // parallel, 1e6 above
    // Rises by 1 over a width of 4e9, so near x = 1000000 it is still between 1000005 and 1000006,
    // inside the rectangle's rows.
    EXPECT_TRUE(r.IntersectsSegment(-2000000000, 1000005, 2000000000, 1000005 + 1));
    const CRectangle wide{-2000000000, -5, 2000000000, 5};
    // INT_MAX - INT_MIN is 4294967295, so the coordinates must be widened before they are
    // subtracted, not just before they are multiplied. This segment passes y = 0 near x = 0; the
    // next one stays at y >= 100, past the bottom edge 5.
    EXPECT_TRUE(wide.IntersectsSegment(INT_MIN, -100, INT_MAX, 100));
    EXPECT_FALSE(wide.IntersectsSegment(INT_MIN, 100, INT_MAX, 200));
}

TEST(RectangleTest, SubtractCases)
{
    const CRectangle a{2, 2, 8, 8};
    // The pieces are compared as a list, so their shape and order are pinned as well. A hole in
    // the middle gives full-width strips above and below with short pieces at its sides. A notch
    // from the top gives full-height sides and one piece below it, {4, 3, 4, 8}. Without an
    // overlap the result is false and the single piece is the whole of a; full cover is true with
    // no piece.
    struct Case {
        CRectangle b;
        bool overlaps;
        std::vector<CRectangle> pieces;
    } cases[] = {
        {{4, 4, 6, 6}, true, {{2, 2, 8, 3}, {2, 4, 3, 6}, {7, 4, 8, 6}, {2, 7, 8, 8}}},
        {{4, 0, 4, 2}, true, {{2, 2, 3, 8}, {4, 3, 4, 8}, {5, 2, 8, 8}}},
        {{0, 0, 10, 10}, true, {}},
        {{20, 20, 30, 30}, false, {{2, 2, 8, 8}}},
        {{2, 2, 8, 8}, true, {}},
        {{0, 0, 4, 10}, true, {{5, 2, 8, 8}}},
        {{0, 5, 10, 10}, true, {{2, 2, 8, 4}}},
    };
    for (const Case& c : cases) {
        CRectangle out[4];
        // Starts at -1 so that a count left unwritten cannot pass for "no pieces".
        int count = -1;
        EXPECT_EQ(a.Subtract(out, count, c.b), c.overlaps) << c.b;
        EXPECT_EQ(std::vector<CRectangle>(out, out + count), c.pieces) << c.b;
    }
}

// For many pairs the pieces must be disjoint, inside A, outside B, and cover
// every pixel of A that B does not.
TEST(RectangleTest, SubtractCoversExactlyTheDifference)
{
    // r starts at l and b at t, so the other rectangle is never empty; the steps make 420 pairs.
    // The pixels from 0 to 11 leave a margin on all sides of a, where a piece reaching too far
    // would be seen.
    const CRectangle a{2, 3, 9, 8};
    int pairs = 0;
    for (int l = 0; l <= 11; l += 1) {
        for (int t = 1; t <= 10; t += 3) {
            for (int r = l; r <= 11; r += 2) {
                for (int b = t; b <= 10; b += 3) {
                    const CRectangle other{l, t, r, b};
                    CRectangle out[4];
                    int count = 0;
                    a.Subtract(out, count, other);
                    ASSERT_LE(count, 4);
                    for (int y = 0; y <= 11; ++y) {
                        for (int x = 0; x <= 11; ++x) {
                            // A count and not a flag: a pixel in two pieces gives 2 and fails,
                            // which is how overlapping pieces are found.
                            int covered = 0;
                            for (int i = 0; i < count; ++i)
                                covered += out[i].ContainsPoint(x, y) ? 1 : 0;
                            const int expected =
                                (a.ContainsPoint(x, y) && !other.ContainsPoint(x, y)) ? 1 : 0;
                            ASSERT_EQ(covered, expected) << "B " << other << " at " << x << "," << y;
                        }
                    }
                    ++pairs;
                }
            }
        }
    }
    EXPECT_GT(pairs, 100);
}

TEST(RectangleTest, SubtractAtTheEndsOfTheIntRange)
{
    // With edges at the limits, right + 1 or left - 1 would overflow, so a side with nothing left
    // over must be recognised without stepping past it. Cutting from column 0 leaves a left piece
    // that ends at 0 - 1 = -1.
    const CRectangle a{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
    CRectangle out[4];
    int count = 0;
    EXPECT_TRUE(a.Subtract(out, count, a));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(a.Subtract(out, count, {0, INT_MIN, INT_MAX, INT_MAX}));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(out[0], (CRectangle{INT_MIN, INT_MIN, -1, INT_MAX}));
}

TEST(RectangleTest, ByteGridTests)
{
    TGrid<uint8_t> grid;
    // Inclusive edges make this grid 3 wide and 2 high. Each cell holds x * 10 + y, from 120 to
    // 141, so the values fit a byte and none is 0, the answer for points outside.
    ASSERT_TRUE(grid.SetRect(CRectangle{10, 20, 12, 21}));
    for (int y = 20; y <= 21; ++y) {
        for (int x = 10; x <= 12; ++x)
            grid.At(x, y) = static_cast<uint8_t>(x * 10 + y);
    }
    EXPECT_EQ(grid.IsSet(12, 21), 141); // right and bottom edges are inside
    EXPECT_EQ(grid.IsSet(10, 20), 120);
    EXPECT_EQ(grid.IsSet(13, 21), 0);
    EXPECT_EQ(grid.IsSet(10, 19), 0);
    // Relative positions count from the rectangle's left top corner, so (2, 1) is the cell (12,
    // 21) and reads 141 again.
    EXPECT_EQ(grid.GetAtRelative(0, 0), 120);
    EXPECT_EQ(grid.GetAtRelative(2, 1), 141);
    EXPECT_EQ(grid.GetAtRelative(3, 0), 0); // x == width
    EXPECT_EQ(grid.GetAtRelative(0, 2), 0);
    EXPECT_EQ(grid.GetAtRelative(-1, 0), 0);
}

} // namespace
