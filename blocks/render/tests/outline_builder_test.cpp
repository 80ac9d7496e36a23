/*
 * Feeds points into the pieces of a COutlineBuilder and checks the closed pixel chain and the
 * bounds that Finish makes of them. The calls have a fixed order: SetPieceCount resets the pieces,
 * then each piece gets its direction and either a size or the growing flag, then AddPoint fills
 * it, and Finish joins the pieces in index order. Gaps between neighbouring points, and between
 * the last and the first, are filled with single steps. The Build helper runs this sequence for
 * the table cases, while the other tests call the steps themselves to look at the storage in
 * between.
 */
#include "blocks/render/outline_builder.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

// Copies the segmented array into a vector, so that whole chains can be compared and printed by
// the test macros.
std::vector<CChainPoint> Points(const TSegmentArray<CChainPoint>& array)
{
    std::vector<CChainPoint> result;
    array.ForEach([&](const CChainPoint& p) { result.push_back(p); });
    return result;
}

// The points are listed in the order they are added. For a reverse piece that is the opposite of
// their order in the chain.
struct CPieceSpec {
    bool reverse;
    bool growing;
    std::vector<CChainPoint> points;
};

// Fills a builder with the pieces (sized pieces to exactly their points) and finishes it.
void Build(COutlineBuilder& builder, const std::vector<CPieceSpec>& pieces)
{
    builder.SetPieceCount(static_cast<int>(pieces.size()));
    for (size_t i = 0; i < pieces.size(); ++i) {
        COutlinePiece& piece = builder.pieces[static_cast<int>(i)];
        // Direction and growing flag are set before the first point, because they decide where
        // AddPoint stores it.
        piece.reverse = pieces[i].reverse;
        piece.growing = pieces[i].growing;
        // A sized piece needs its room in advance: while its size is zero, AddPoint refuses every
        // point.
        if (!piece.growing)
            piece.points.SetSize(static_cast<int>(pieces[i].points.size()));
        for (const CChainPoint& p : pieces[i].points)
            EXPECT_TRUE(builder.AddPoint(static_cast<int>(i), p.x, p.y));
    }
    builder.Finish();
}

} // namespace

TEST(OutlineBuilder, JoinsPiecesIntoAClosedChain)
{
    struct Case {
        const char* name;
        std::vector<CPieceSpec> pieces;
        std::vector<CChainPoint> chain;
        CRectangle bounds;
    } cases[] = {
        // Steps of (3, 1) and back (-3, -1): -1/3 and -2/3 truncate to 0.
        {"one piece with steps",
         {{false, false, {{0, 0}, {3, 1}}}},
         {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {2, 1}, {1, 1}},
         {0, 0, 3, 1}},
        {"reverse growing piece",
         {{true, true, {{0, 0}, {1, 0}, {1, 1}}}},
         {{1, 1}, {1, 0}, {0, 0}},
         {0, 0, 1, 1}},
        {"reverse sized piece",
         {{true, false, {{0, 0}, {1, 0}, {1, 1}}}},
         {{1, 1}, {1, 0}, {0, 0}},
         {0, 0, 1, 1}},
        {"touching ends join without a repeat",
         {{false, false, {{0, 0}, {1, 0}, {2, 0}}},
          {false, true, {{2, 0}, {2, 1}, {2, 2}}},
          {true, false, {{0, 1}, {1, 2}}}},
         {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 1}},
         {0, 0, 2, 2}},
        {"repeated points are dropped",
         {{false, true, {{5, -5}, {5, -5}, {6, -5}, {6, -5}}}},
         {{5, -5}, {6, -5}},
         {5, -5, 6, -5}},
    };
    for (Case& c : cases) {
        // A new builder for each case, so no chain or bounds carry over.
        COutlineBuilder builder;
        Build(builder, c.pieces);
        EXPECT_EQ(Points(builder.chain), c.chain) << c.name;
        EXPECT_EQ(builder.bounds, c.bounds) << c.name;
    }
}

TEST(OutlineBuilder, EmptyAndSinglePointBuilders)
{
    COutlineBuilder builder;
    // A marker, to show that finishing without a single point leaves the bounds untouched.
    builder.bounds = CRectangle{1, 2, 3, 4};
    Build(builder, {{false, true, {}}, {false, false, {}}});
    EXPECT_EQ(builder.chain.GetCount(), 0);
    EXPECT_EQ(builder.bounds, (CRectangle{1, 2, 3, 4}));

    // One point in total makes no chain either, but here the bounds are reset to the inverted
    // extremes, so they no longer hold the marker. The same builder is used again, which also
    // covers refilling.
    Build(builder, {{false, true, {}}, {true, false, {{7, 8}}}});
    EXPECT_EQ(builder.chain.GetCount(), 0);
    EXPECT_EQ(builder.bounds, (CRectangle{INT_MAX, INT_MAX, INT_MIN, INT_MIN}));
}

TEST(OutlineBuilder, ReversePieceStoresFromTheEnd)
{
    COutlineBuilder builder;
    builder.SetPieceCount(1);
    builder.pieces[0].reverse = true;
    builder.pieces[0].points.SetSize(3);
    builder.AddPoint(0, 1, 1);
    // The first point goes to the last slot, index 3 - 1 = 2, and later ones move towards index 0.
    // The full array is then already in chain order.
    EXPECT_EQ(builder.pieces[0].points[2], (CChainPoint{1, 1}));
    builder.AddPoint(0, 2, 2);
    builder.AddPoint(0, 3, 3);
    EXPECT_EQ(Points(builder.pieces[0].points), (std::vector<CChainPoint>{{3, 3}, {2, 2}, {1, 1}}));
}

// A sized piece takes no more points than it was sized for: one more would be
// written before the start (reverse) or past the end of its array.
TEST(OutlineBuilder, RejectsPointsBeyondASizedPiece)
{
    for (bool reverse : {true, false}) {
        COutlineBuilder builder;
        builder.SetPieceCount(1);
        builder.pieces[0].reverse = reverse;
        builder.pieces[0].points.SetSize(2);
        EXPECT_TRUE(builder.AddPoint(0, 0, 0));
        EXPECT_TRUE(builder.AddPoint(0, 1, 0));
        // The refused point must leave no trace: the count stays 2, and (9, 9) does not widen the
        // bounds checked below.
        EXPECT_FALSE(builder.AddPoint(0, 9, 9)) << reverse;
        EXPECT_EQ(builder.pieces[0].count, 2);
        EXPECT_EQ(builder.pieces[0].points.GetCount(), 2);
        builder.Finish();
        EXPECT_EQ(builder.bounds, (CRectangle{0, 0, 1, 0})) << reverse;
    }
    COutlineBuilder builder;
    builder.SetPieceCount(2);
    // Valid indices are 0 and 1, so both the index just past the end and a negative one are
    // refused.
    EXPECT_FALSE(builder.AddPoint(2, 0, 0));
    EXPECT_FALSE(builder.AddPoint(-1, 0, 0));
    EXPECT_FALSE(builder.AddPoint(0, 0, 0)); // sized to nothing
}

// A sized piece filled short contributes only the points it received.
TEST(OutlineBuilder, ShortSizedPieceContributesWhatItReceived)
{
    COutlineBuilder builder;
    builder.SetPieceCount(2);
    // Three of these five slots stay unfilled, and four in the other piece. If Finish read whole
    // arrays instead of the received counts, those slots would enter the chain.
    builder.pieces[0].points.SetSize(5);
    builder.pieces[1].reverse = true;
    builder.pieces[1].points.SetSize(5);
    builder.AddPoint(0, 10, 10);
    builder.AddPoint(0, 11, 10);
    builder.AddPoint(1, 11, 11); // stored last; read as the piece's only point
    builder.Finish();
    // All neighbours touch, including (11, 11) and the starting point (10, 10) diagonally, so no
    // steps are added.
    EXPECT_EQ(Points(builder.chain), (std::vector<CChainPoint>{{10, 10}, {11, 10}, {11, 11}}));
}

TEST(OutlineBuilder, GrowingPiecesReserveInSteps)
{
    COutlineBuilder builder;
    builder.SetPieceCount(1);
    builder.pieces[0].growing = true;
    builder.AddPoint(0, 0, 0);
    // The array's count is the reserved room here, not the number of points; that is in the
    // piece's own count.
    EXPECT_EQ(builder.pieces[0].points.GetCount(), 1024);
    // Brings the total to 1025 points, one more than the first reservation holds, which forces a
    // second step of 1024.
    for (int i = 1; i <= 1024; ++i)
        builder.AddPoint(0, i, 0);
    EXPECT_EQ(builder.pieces[0].points.GetCount(), 2048);
    builder.Finish();
    // Finish trims the reserve to the points received.
    EXPECT_EQ(builder.pieces[0].points.GetCount(), 1025);
    // 1025 points out along row 0, back along the same row to the start.
    EXPECT_EQ(builder.chain.GetCount(), 2048);
    EXPECT_EQ(builder.bounds, (CRectangle{0, 0, 1024, 0}));

    // Refilling starts from empty pieces and an empty chain.
    builder.SetPieceCount(3);
    // Piece 0 was growing and held 1025 points, so this also checks that its flag and storage are
    // reset.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(builder.pieces[i].count, 0);
        EXPECT_FALSE(builder.pieces[i].growing);
        EXPECT_EQ(builder.pieces[i].points.GetCount(), 0);
    }
    EXPECT_EQ(builder.chain.GetCount(), 0);
    builder.FreePieces();
    EXPECT_EQ(builder.pieces.GetCount(), 0);
}
