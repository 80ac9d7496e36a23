#include "foundation/curves/weight_grid.h"

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/curves/curve_outline.h"
#include "foundation/maths/rectangle.h"

namespace {

class CFixedGradients : public CGratingOwner {
public:
    CFixedGradients(CEaseCurveRecord mainEntry, CEaseCurveRecord branchEntry)
        : main(mainEntry), branch(branchEntry)
    {
    }
    void GetGradientSet(CEaseCurveRecord& outMain, CEaseCurveRecord& outBranch) const override
    {
        outMain = main;
        outBranch = branch;
    }
    CEaseCurveRecord main;
    CEaseCurveRecord branch;
};

CCurveSample SampleAt(double x, double y, double ux, double uy)
{
    CCurveSample sample{};
    sample.x = x;
    sample.y = y;
    sample.px = static_cast<int32_t>(std::lround(x));
    sample.py = static_cast<int32_t>(std::lround(y));
    sample.ux = ux;
    sample.uy = uy;
    return sample;
}

void SetDirect(CGrating_& grating, int x, int y, double weight, double nx)
{
    CGratingCellRef cell = grating.At(x, y);
    cell.weightState = GratingDirect;
    cell.weight = weight;
    cell.normalState = GratingDirect;
    cell.normal = CGratingNormal{nx, 0, 1};
}

TEST(WeightGrid, SetRectClipsAndClearsStates)
{
    CGrating_ grating;
    const CRectangle clip{15, 0, 30, 12};
    ASSERT_TRUE(grating.SetRect(10, 10, 20, 20, &clip));
    EXPECT_EQ(grating.left, 15);
    EXPECT_EQ(grating.top, 10);
    EXPECT_EQ(grating.right, 20);
    EXPECT_EQ(grating.bottom, 12);
    EXPECT_EQ(grating.width, 6);
    EXPECT_EQ(grating.height, 3);
    EXPECT_EQ(grating.extent, 5);

    // New cells have both states cleared; their values are undefined.
    EXPECT_EQ(grating.StatesAt(17, 11).weight, GratingNotSet);
    EXPECT_EQ(grating.StatesAt(17, 11).normal, GratingNotSet);

    SetDirect(grating, 15, 10, 0.5, 0.25);
    const CRectangle leftOfIt{0, 0, 5, 100};
    EXPECT_FALSE(grating.SetRect(10, 10, 20, 20, &leftOfIt));
    EXPECT_EQ(grating.left, 15) << "an empty result changes nothing";
    EXPECT_EQ(grating.At(15, 10).weightState, GratingDirect);
    const CRectangle above{0, 0, 100, 5};
    EXPECT_FALSE(grating.SetRect(10, 10, 20, 20, &above));

    // Sizing again clears both states but keeps the cells for reuse.
    ASSERT_TRUE(grating.SetRect(15, 10, 20, 12));
    EXPECT_EQ(grating.At(15, 10).weightState, GratingNotSet);
    EXPECT_EQ(grating.At(15, 10).normalState, GratingNotSet);
    EXPECT_EQ(grating.extent, 5);
    EXPECT_FALSE(grating.SetRect(20, 10, 19, 12)) << "a reversed rectangle is empty";
}

TEST(WeightGrid, MergePrecedence)
{
    struct Case {
        int32_t mine, theirs;
        bool takes;
    };
    // Direct wins over copied and unset, copied over unset; filled and the
    // snake's tip caps (4) stay; nothing takes an unset or filled cell.
    const std::vector<Case> cases = {
        {0, 0, false}, {0, 1, true},  {0, 2, true},  {0, 3, false}, {1, 0, false}, {1, 1, false},
        {1, 2, false}, {1, 3, false}, {2, 0, false}, {2, 1, true},  {2, 2, false}, {2, 3, false},
        {3, 0, false}, {3, 1, false}, {3, 2, false}, {3, 3, false}, {4, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mine " + std::to_string(c.mine) + ", theirs " + std::to_string(c.theirs));
        CGrating_ mine, theirs;
        ASSERT_TRUE(mine.SetRect(0, 0, 0, 0));
        ASSERT_TRUE(theirs.SetRect(0, 0, 0, 0));
        CGratingCellRef a = mine.At(0, 0);
        a.weightState = c.mine;
        a.weight = 0.1;
        a.normalState = c.mine;
        a.normal = CGratingNormal{0.1, 0, 0};
        CGratingCellRef b = theirs.At(0, 0);
        b.weightState = c.theirs;
        b.weight = 0.9;
        b.normalState = c.theirs;
        b.normal = CGratingNormal{0.9, 0, 0};
        mine.MergeFrom(theirs);
        EXPECT_EQ(a.weightState, c.takes ? c.theirs : c.mine);
        EXPECT_EQ(a.weight, c.takes ? 0.9 : 0.1);
        EXPECT_EQ(a.normalState, c.takes ? c.theirs : c.mine);
        EXPECT_EQ(a.normal.x, c.takes ? 0.9 : 0.1);
    }
}

TEST(WeightGrid, MergeCoversOnlyTheCommonRectangleAndStatesSeparately)
{
    CGrating_ mine, theirs;
    ASSERT_TRUE(mine.SetRect(0, 0, 9, 9));
    ASSERT_TRUE(theirs.SetRect(5, 5, 14, 14));
    for (int y = 5; y <= 14; ++y)
        for (int x = 5; x <= 14; ++x)
            SetDirect(theirs, x, y, 0.7, 0.3);
    // The weight and the normal of one cell are ranked independently.
    mine.At(6, 6).weightState = GratingFilled;
    mine.At(6, 6).weight = 0.2;
    mine.MergeFrom(theirs);
    EXPECT_EQ(mine.At(5, 5).weight, 0.7);
    EXPECT_EQ(mine.At(9, 9).weightState, GratingDirect);
    EXPECT_EQ(mine.At(4, 4).weightState, GratingNotSet);
    EXPECT_EQ(mine.At(4, 9).weightState, GratingNotSet);
    EXPECT_EQ(mine.At(6, 6).weightState, GratingFilled);
    EXPECT_EQ(mine.At(6, 6).weight, 0.2);
    EXPECT_EQ(mine.At(6, 6).normalState, GratingDirect);

    // Gratings without rows take and give nothing.
    CGrating_ empty;
    mine.MergeFrom(empty);
    empty.MergeFrom(mine);
    EXPECT_EQ(empty.height, 0);
    CGrating_ apart;
    ASSERT_TRUE(apart.SetRect(100, 100, 101, 101));
    mine.MergeFrom(apart);
}

TEST(WeightGrid, MarkPointsFillsFromTheFirstNeighbourWithANormal)
{
    CGrating_ grating;
    ASSERT_TRUE(grating.SetRect(0, 0, 9, 9));
    SetDirect(grating, 4, 4, 0.25, 0.5);
    SetDirect(grating, 6, 6, 0.75, -0.5);
    // Copied neighbours count too; a cell with only a weight does not.
    grating.At(2, 7).normalState = GratingCopied;
    grating.At(2, 7).normal = CGratingNormal{0, 1, 0};
    grating.At(2, 7).weight = 0.125;
    grating.At(8, 1).weightState = GratingDirect;
    grating.At(8, 1).weight = 1;
    SetDirect(grating, 1, 1, 0.5, 0.5); // a source next to (0, 0)

    TSegmentArray<CCurveSample> samples;
    // Tangent along x: the side points lie half a pixel above and below, i.e.
    // (5, 4.5) and (5, 5.5), which round to (5, 5) and (5, 6).
    samples.Add(SampleAt(5, 5, 1, 0));
    samples.Add(SampleAt(2, 8, 0, 1));   // beside the copied cell
    samples.Add(SampleAt(8, 0, 0, 0));   // only a weight-only neighbour
    samples.Add(SampleAt(40, 40, 1, 0)); // outside the grid
    samples.Add(SampleAt(std::numeric_limits<double>::quiet_NaN(), 0, 1, 0));
    grating.MarkPoints(samples);

    // (5, 5) sees (4, 4) first (row by row from the top, left to right).
    const CGratingCellRef a = grating.At(5, 5);
    EXPECT_EQ(a.weightState, GratingFilled);
    EXPECT_EQ(a.weight, 0.25);
    EXPECT_EQ(a.normalState, GratingFilled);
    EXPECT_EQ(a.normal.x, 0.5);
    // (5, 6): (4, 5), (5, 5) now filled with state 3 (not a source), (6, 5),
    // then (4, 6), (5, 6), (6, 6): the first with a direct or copied normal.
    EXPECT_EQ(grating.At(5, 6).weight, 0.75);
    EXPECT_EQ(grating.At(5, 6).normal.x, -0.5);
    EXPECT_EQ(grating.At(2, 8).normalState, GratingFilled);
    EXPECT_EQ(grating.At(2, 8).weight, 0.125);
    EXPECT_EQ(grating.At(8, 0).weightState, GratingNotSet) << "no neighbour with a normal";
    EXPECT_EQ(grating.At(8, 0).normalState, GratingNotSet);
    EXPECT_EQ(grating.At(0, 0).weightState, GratingNotSet) << "a NaN position marks nothing";
    // Directly set cells are not touched.
    EXPECT_EQ(grating.At(4, 4).weightState, GratingDirect);
}

TEST(WeightGrid, MarkPointsCopiesOnlyWhatIsUnset)
{
    CGrating_ grating;
    ASSERT_TRUE(grating.SetRect(0, 0, 2, 2));
    SetDirect(grating, 0, 0, 0.5, 0.5);
    CGratingCellRef cell = grating.At(1, 1);
    cell.weightState = GratingDirect;
    cell.weight = 0.9;
    TSegmentArray<CCurveSample> samples;
    samples.Add(SampleAt(1, 1, 0, 0));
    grating.MarkPoints(samples);
    EXPECT_EQ(cell.weightState, GratingDirect);
    EXPECT_EQ(cell.weight, 0.9);
    EXPECT_EQ(cell.normalState, GratingFilled);
    EXPECT_EQ(cell.normal.x, 0.5);
}

TEST(WeightGrid, EaseProductUsesTheOwnersGradientSet)
{
    const CFixedGradients owner(CEaseCurveRecord{0, 4.0}, CEaseCurveRecord{5, 0.0});
    CGrating_ grating(&owner);
    // branch eases a, main eases b: type 5 at 0.5 is 0.5, type 0 at 0.25 is 0.75.
    EXPECT_DOUBLE_EQ(grating.EaseProduct(0.5, 0.25), 0.5 * 0.75);
    EXPECT_DOUBLE_EQ(grating.EaseProduct(0.25, 0.5), EaseCurve(CEaseCurveRecord{5, 0}, 0.25) * 0.5);

    // Without an owner: the block's default set for top type 0, main (0, 4),
    // branch (1, 8).
    CGrating_ plain;
    EXPECT_DOUBLE_EQ(plain.EaseProduct(0.5, 0.25), std::cos(0.5 * 3.141592653589793 * 0.5) * 0.75);
}

} // namespace

namespace {

TEST(WeightGrid, GridsBeyondWhatMemoryAllowsAreRefused)
{
    const struct {
        int64_t width, height;
        size_t cellBytes;
        bool fits;
    } cases[] = {
        {0, 0, 16, true},           {-5, 10, 16, true}, // an empty grid takes nothing
        {1, 1, 16, true},           {2000, 2000, 56, true},
        {10400, 10400, 16, false}, // 1.7 GB
        {100000, 100000, 1, false}, {int64_t{1} << 40, 1, 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GridFitsMemory(c.width, c.height, c.cellBytes), c.fits) << c.width << " x " << c.height;

    // Sizing such a grating fails like an empty rectangle, with a log line
    // instead of the fatal path, and leaves the grating as it was.
    CGrating_ grating;
    ASSERT_TRUE(grating.SetRect(1, 2, 3, 4));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(grating.SetRect(0, 0, 200000, 200000, nullptr, 0));
    EXPECT_FALSE(grating.SetRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not rendered"), std::string::npos);
    EXPECT_EQ(grating.left, 1);
    EXPECT_EQ(grating.height, 3);
}

TEST(WeightGrid, PlanesOnlyWhereAsked)
{
    CGrating_ grating;
    ASSERT_TRUE(grating.SetRect(0, 0, 99, 9, nullptr, 0));
    EXPECT_FALSE(grating.HasPlane(GratingPlaneNormals));
    EXPECT_EQ(grating.HeldBytes(), 100 * 10 * (sizeof(CGratingStates) + sizeof(double)));
    ASSERT_TRUE(grating.SetRect(0, 0, 99, 9, nullptr, GratingPlaneNormals));
    EXPECT_TRUE(grating.HasPlane(GratingPlaneNormals));
    EXPECT_FALSE(grating.HasPlane(GratingPlaneDistances));
    const size_t withNormals = grating.HeldBytes();
    EXPECT_EQ(withNormals, 100 * 10 * (sizeof(CGratingStates) + sizeof(double) + sizeof(CGratingNormal)));

    // A smaller rectangle keeps every cell allocated; a plane once used stays.
    ASSERT_TRUE(grating.SetRect(5, 5, 9, 6, nullptr, 0));
    EXPECT_EQ(grating.HeldBytes(), withNormals);
    grating.Release();
    EXPECT_EQ(grating.HeldBytes(), 0u);
    EXPECT_EQ(grating.height, 0);
}

// Merging and marking read the normals only where both gratings hold them.
TEST(WeightGrid, MergeAndMarkWithoutNormals)
{
    CGrating_ mine, theirs;
    ASSERT_TRUE(mine.SetRect(0, 0, 2, 2, nullptr, 0));
    ASSERT_TRUE(theirs.SetRect(0, 0, 2, 2));
    SetDirect(theirs, 1, 1, 0.5, 0.25);
    mine.MergeFrom(theirs);
    EXPECT_EQ(mine.StatesAt(1, 1).weight, GratingDirect);
    EXPECT_EQ(mine.WeightAt(1, 1), 0.5);
    EXPECT_EQ(mine.StatesAt(1, 1).normal, GratingNotSet);

    mine.StatesAt(1, 1).normal = GratingDirect;
    TSegmentArray<CCurveSample> samples;
    samples.Add(SampleAt(1, 2, 0, 0));
    mine.MarkPoints(samples);
    EXPECT_EQ(mine.StatesAt(1, 2).weight, GratingFilled);
    EXPECT_EQ(mine.WeightAt(1, 2), 0.5);
    EXPECT_EQ(mine.StatesAt(1, 2).normal, GratingFilled);
}

class CLeaseOwner : public CGratingOwner {
public:
    void GetGradientSet(CEaseCurveRecord& main, CEaseCurveRecord& branch) const override
    {
        main = CEaseCurveRecord{};
        branch = CEaseCurveRecord{};
    }
};

// A thread keeps its gratings between renders, each handed out empty and
// bound to the new owner; nested leases get gratings of their own; what a
// thread keeps stays within the bound.
TEST(WeightGrid, LeasesKeepGratingsPerThreadWithinTheBound)
{
    const CLeaseOwner owner;
    CGrating_* first = nullptr;
    {
        CGratingLease lease(&owner);
        first = &*lease;
        EXPECT_EQ(lease->owner, &owner);
        ASSERT_TRUE(lease->SetRect(0, 0, 399, 299, nullptr, 0));
    }
    const size_t kept = CGratingLease::KeptBytes();
    EXPECT_GE(kept, size_t{400 * 300 * 10});
    {
        CGratingLease again(nullptr);
        EXPECT_EQ(&*again, first);
        EXPECT_EQ(again->height, 0);
        EXPECT_EQ(again->owner, nullptr);
        EXPECT_EQ(again->HeldBytes(), size_t{400 * 300 * 10}) << "its cells stay allocated";
        CGratingLease nested(&owner);
        EXPECT_NE(&*nested, first);
        // Another thread has gratings of its own.
        std::thread([first] {
            CGratingLease other(nullptr);
            EXPECT_NE(&*other, first);
            EXPECT_EQ(other->HeldBytes(), 0u);
        }).join();
    }

    // A grating beyond the bound is freed when its lease ends.
    {
        CGratingLease big(nullptr);
        const int side = 1800; // 44 bytes a cell with every plane: about 143 MB
        ASSERT_TRUE(big->SetRect(0, 0, side - 1, side - 1));
        EXPECT_GT(big->HeldBytes(), CGratingLease::kKeptBytes);
    }
    EXPECT_LE(CGratingLease::KeptBytes(), CGratingLease::kKeptBytes);

    // Freeing the kept ones leaves the next lease a new, empty grating.
    {
        CGratingLease kept(&owner);
        ASSERT_TRUE(kept->SetRect(0, 0, 99, 99, nullptr, 0));
    }
    ASSERT_GT(CGratingLease::KeptBytes(), 0u);
    CGratingLease::FreeKept();
    EXPECT_EQ(CGratingLease::KeptBytes(), 0u);
    CGratingLease fresh(nullptr);
    EXPECT_EQ(fresh->HeldBytes(), 0u);
}

} // namespace
