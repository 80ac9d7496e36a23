#include "blocks/types/star_block.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "blocks/document_services.h"
#include "blocks/render/fill_helpers.h"
#include "blocks/testing/render_fixture.h"
#include "blocks/testing/test_document.h"
#include "blocks/testing/thread_render_jobs.h"
#include "foundation/maths/rectangle.h"
#include "foundation/raster/view_geometry.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Sets the arm count for the test's stars and puts the count of the process
// back afterwards.
class CArmCount {
public:
    explicit CArmCount(int n) : m_saved(CBlockStar::GetArmCount())
    {
        EXPECT_TRUE(CBlockStar::SetArmCount(n));
    }
    ~CArmCount() { CBlockStar::SetArmCount(m_saved); }

private:
    int m_saved;
};

// A star in its default shape with its default settings, as the classic
// loading makes the prototypes.
void MakeDefault(CBlockStar& block, int arms = 5)
{
    CArmCount count(arms);
    block.SetDefaultSettings(block.gradientSets);
    block.BuildDefaultShape();
}

bool RenderGo(CBlockStar& block, CGrating_& grating, int pixels, CWorldBounds* bounds = nullptr)
{
    return block.Go(grating, bounds, ViewOfPixels(pixels), nullptr, BufferObjectRender, UpdateUrgencyFull,
                    nullptr, nullptr);
}

// A straight ring of `count` points one pixel apart along x (u from 0 to 1).
void MakeRing(CBandRing& ring, int count, double t)
{
    ring.points.SetSize(count);
    for (int i = 0; i < count; ++i) {
        CBandPoint& p = ring.points[i];
        p.u = count > 1 ? static_cast<double>(i) / (count - 1) : 0.0;
        p.v = p.u;
        p.fx = i;
        p.fy = 0;
        p.x = i;
        p.y = 0;
        p.valid = 1;
    }
    ring.t = t;
    ring.valid = 1;
}

// A callback whose edge segments leave the points where they are (g = 1).
struct CCallbackFixture {
    CCallbackFixture()
    {
        callback.edges.value = 1.0;
        state.outlineBox = CRectangle{-1000, -1000, 1000, 1000};
        state.outline.SetPieceCount(2);
        state.outline.pieces[0].growing = true;
        state.outline.pieces[1].growing = true;
        callback.renderState = &state;
    }
    void Offer(double a, double b, double value, int count)
    {
        callback.halfWidthA = a;
        callback.halfWidthB = b;
        callback.sectionValue = value;
        MakeRing(ring, count, value);
        callback.Offer(ring);
    }
    CStarRenderState state;
    CStarWeightLengthCallback callback;
    CBandRing ring;
};

} // namespace

TEST(StarBlock, DefaultShapeOfFiveArms)
{
    CBlockStar block;
    MakeDefault(block, 5);
    EXPECT_EQ(block.typeCode, BlockTypeStar);
    EXPECT_EQ(block.name, CString(u"New star block"));
    ASSERT_EQ(block.count, 5);
    const CCurvePoint* centre = block.head->points.head;
    EXPECT_EQ(centre->x, 0.5);
    EXPECT_EQ(centre->y, 0.5);
    EXPECT_EQ(centre->width, 0.5);
    int k = 1;
    for (const CCurve* arm = block.head; arm != nullptr;
         arm = CBlock::GetNext(const_cast<CCurve*>(arm)), ++k) {
        EXPECT_EQ(arm->name, FormatText(u"Arm%d", k));
        EXPECT_EQ(arm->open, 1);
        EXPECT_EQ(arm->selected, 1);
        ASSERT_EQ(arm->points.count, 2);
        if (k > 1) {
            EXPECT_EQ(arm->points.head->followed, centre);
        }
        const CCurvePoint* tip = arm->points.tail;
        EXPECT_EQ(tip->width, 0.35);
        EXPECT_EQ(tip->selected, 1);
        const double dx = tip->x - 0.5, dy = tip->y - 0.5;
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 0.425, 1e-15);
        double degrees = std::atan2(dy, dx) * 180 / kPi;
        if (degrees < -1e-9)
            degrees += 360;
        EXPECT_NEAR(degrees, 72.0 * (k - 1), 1e-9) << k;
    }
    EXPECT_EQ(block.head->points.tail->x, 0.925);
    EXPECT_EQ(block.head->points.tail->y, 0.5);

    // The margin of the default shape: the tips' width 0.35 x 0.46 x 1.5.
    for (double size : {1.0, 180.0, 615.0}) {
        EXPECT_NEAR(block.GetMargin(size), 0.2415 * size, 1e-12 * size) << size;
    }

    // Settings of a new star.
    EXPECT_EQ(block.GetDefaultPointWidth(), 0.43);
    EXPECT_TRUE(block.UsesPointWidth(block.head));
    EXPECT_FALSE(block.UsesPointPeakPosition(block.head));
    EXPECT_EQ(block.gradientSets[0].main.type, 2);
    EXPECT_EQ(block.gradientSets[0].main.parameter, 4.0);
    EXPECT_EQ(block.gradientSets[1].branch.type, 2);
    EXPECT_EQ(block.gradientSets[1].branch.parameter, 16.0);
}

// Prototypes exist for 3 to 7 arms only: the count is refused outside them,
// so no default shape and no prototype is ever made for another count.
TEST(StarBlock, ArmCountsWithoutPrototypeAreRefused)
{
    const int saved = CBlockStar::GetArmCount();
    for (int n : {-1, 0, 2, 8, 9, INT_MAX}) {
        EXPECT_FALSE(CBlockStar::SetArmCount(n)) << n;
        EXPECT_EQ(CBlockStar::GetArmCount(), saved) << n;
    }
    CBlockStar block;
    CBlock* prototypes[5];
    for (int n = 3; n <= 7; ++n) {
        CArmCount count(n);
        block.BuildDefaultShape();
        EXPECT_EQ(block.count, n);
        prototypes[n - 3] = block.GetClassicPrototype();
        ASSERT_NE(prototypes[n - 3], nullptr);
        EXPECT_NE(dynamic_cast<CBlockStar*>(prototypes[n - 3]), nullptr);
        EXPECT_EQ(block.GetClassicPrototype(), prototypes[n - 3]);
        for (int m = 3; m < n; ++m) {
            EXPECT_NE(prototypes[m - 3], prototypes[n - 3]);
        }
    }
    EXPECT_EQ(CBlockStar::GetArmCount(), saved);
}

TEST(StarBlock, CrossLineValues)
{
    struct Case {
        double s;
        int topType;
        double value;
    } cases[] = {
        {1.0, 0, 0.72}, {0.0, 0, 0.0}, {0.5, 0, 0.36}, {0.5, 1, 0.59185546875}, {1.0, 1, 0.72}, {0.0, 1, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CBlockStar::CrossLineValue(c.s, c.topType), c.value) << c.s << " " << c.topType;
    }
}

TEST(StarBlock, RendersOnlyThreeArmsOfTwoPointsOrMore)
{
    struct Case {
        const char* name;
        int arms;
        int pointsOfLast;
        bool renders;
    } cases[] = {
        {"three arms", 3, 2, true},
        {"two arms", 2, 2, false},
        {"an arm of one point", 4, 1, false},
    };
    for (const Case& c : cases) {
        CBlockStar block;
        block.SetDefaultSettings(block.gradientSets);
        for (int i = 0; i < c.arms; ++i) {
            const double a = 2 * kPi * i / c.arms;
            std::vector<std::pair<double, double>> points = {{0.5, 0.5}};
            if (i + 1 < c.arms || c.pointsOfLast > 1)
                points.emplace_back(0.5 + 0.4 * std::cos(a), 0.5 + 0.4 * std::sin(a));
            AddCurve(block, points, true);
        }
        CGrating_ grating(&block);
        EXPECT_EQ(RenderGo(block, grating, 160), c.renders) << c.name;
        if (!c.renders) {
            EXPECT_EQ(grating.height, 0) << c.name;
        }
    }
}

// Bounds alone: the arms' pixel bounds grown by the margin for their size,
// truncated, in world units; nothing rendered.
TEST(StarBlock, BoundsAlone)
{
    CBlockStar block;
    MakeDefault(block, 5);
    CGrating_ grating(&block);
    CWorldBounds bounds;
    ASSERT_TRUE(RenderGo(block, grating, 400, &bounds));
    EXPECT_EQ(grating.height, 0);
    // Tips at 400 px around (200, 200), radius 170: x from 200 + 170 cos 144
    // (62.46, rounded 62) to 370, y from 200 - 170 sin 72 (38.3) to 361.7.
    const int left = 62, right = 370, top = 38, bottom = 362;
    // S = 324, and the margin 0.2415 x 324 = 78.2 truncated.
    const int margin = 78;
    EXPECT_DOUBLE_EQ(bounds.left, (left - margin) / 400.0);
    EXPECT_DOUBLE_EQ(bounds.top, (top - margin) / 400.0);
    EXPECT_DOUBLE_EQ(bounds.right, (right + margin) / 400.0);
    EXPECT_DOUBLE_EQ(bounds.bottom, (bottom + margin) / 400.0);
}

// A ring whose arms are narrower than the distance between them: two accepted
// runs with v rising away from each centre line, a rejected gap, and exactly
// the two cells at the ends of the gap in the outline.
TEST(StarBlock, CallbackSplitsARingIntoTwoHalfArms)
{
    CCallbackFixture f;
    f.Offer(5.0, 4.0, 0.5, 21); // 20 pixels long
    EXPECT_EQ(f.callback.totalLength, 20.0);
    for (int i = 0; i <= 20; ++i) {
        const CBandPoint& p = f.ring.points[i];
        if (i < 5) {
            EXPECT_EQ(p.valid, 1) << i;
            EXPECT_DOUBLE_EQ(p.v, i / 5.0) << i;
        } else if (i > 16) {
            EXPECT_EQ(p.valid, 1) << i;
            EXPECT_DOUBLE_EQ(p.v, (20 - i) / 4.0) << i;
        } else {
            EXPECT_EQ(p.valid, 0) << i;
        }
        // Far from the tips (g = 1) nothing moves.
        EXPECT_EQ(p.fx, i);
        EXPECT_EQ(p.x, i);
    }
    EXPECT_EQ(f.callback.lastIndexA, 4);
    EXPECT_EQ(f.callback.lastUA, 0.2);
    EXPECT_EQ(f.callback.firstIndexB, 17);
    EXPECT_EQ(f.callback.firstUB, 0.85);
    EXPECT_FALSE(f.callback.merged);
    const COutlineBuilder& outline = f.state.outline;
    ASSERT_EQ(outline.pieces[0].count, 1);
    ASSERT_EQ(outline.pieces[1].count, 1);
    EXPECT_EQ(outline.pieces[0].points[0], (CChainPoint{4, 0}));
    EXPECT_EQ(outline.pieces[1].points[0], (CChainPoint{17, 0}));

    // A ring of one point has no length: v = 0, taken.
    f.Offer(5.0, 4.0, 0.5, 1);
    EXPECT_EQ(f.callback.totalLength, 0.0);
    EXPECT_EQ(f.ring.points[0].valid, 1);
    EXPECT_EQ(f.ring.points[0].v, 0.0);
}

// Once the widths overlap the ring's length the arms stay merged: v peaks at 1
// at the split point and fades to 0 where the value has dropped to half of the
// value at the merge.
TEST(StarBlock, CallbackMergesAndFades)
{
    CCallbackFixture f;
    f.Offer(12.0, 12.0, 0.6, 21);
    EXPECT_TRUE(f.callback.merged);
    EXPECT_EQ(f.callback.mergeValue, 0.6);
    for (int i = 0; i <= 20; ++i) {
        EXPECT_EQ(f.ring.points[i].valid, 1);
        EXPECT_DOUBLE_EQ(f.ring.points[i].v, i < 10 ? i / 10.0 : (20 - i) / 10.0) << i;
    }
    EXPECT_EQ(f.callback.lastIndexA, -1);
    EXPECT_EQ(f.callback.firstIndexB, -1);
    EXPECT_EQ(f.state.outline.pieces[0].count + f.state.outline.pieces[1].count, 0);

    struct Case {
        double value;
        double peak;
    } cases[] = {{0.45, 0.5}, {0.3, 0.0}, {0.1, 0.0}};
    for (const Case& c : cases) {
        f.Offer(1.0, 1.0, c.value, 21); // narrow arms: merged all the same
        EXPECT_DOUBLE_EQ(f.ring.points[10].v, c.peak) << c.value;
        EXPECT_EQ(f.ring.points[15].valid, 1) << c.value;
    }

    // One arm without width: the split lies at the ring's end, where v is 1.
    CCallbackFixture g;
    g.Offer(25.0, 0.0, 0.0, 21);
    for (int i = 0; i <= 20; ++i) {
        EXPECT_TRUE(std::isfinite(g.ring.points[i].v)) << i;
    }
    EXPECT_EQ(g.ring.points[20].v, 1.0);
}

// The runs of the two half-arms can be a single point at u = 0 or u = 1: the
// point lands on the end of its edge segment instead of at a position that is
// not a number.
TEST(StarBlock, CallbackMovesSinglePointRunsOntoTheEdges)
{
    CCallbackFixture f;
    f.callback.edges.ClipAtIntersection({0, 0}, {0, 5}, {20, 0}, {20, 5},
                                        0.0); // g = 0: points go onto the edges
    f.Offer(0.5, 0.5, 0.5, 21);
    EXPECT_EQ(f.callback.lastIndexA, 0);
    EXPECT_EQ(f.callback.lastUA, 0.0);
    EXPECT_EQ(f.callback.firstIndexB, 20);
    EXPECT_EQ(f.callback.firstUB, 1.0);
    const CBandPoint& first = f.ring.points[0];
    const CBandPoint& last = f.ring.points[20];
    EXPECT_EQ(first.fx, 0.0);
    EXPECT_EQ(first.fy, 5.0);
    EXPECT_EQ(last.fx, 20.0);
    EXPECT_EQ(last.fy, 5.0);
    EXPECT_EQ(f.state.outline.pieces[0].points[0], (CChainPoint{0, 5}));
    EXPECT_EQ(f.state.outline.pieces[1].points[0], (CChainPoint{20, 5}));

    // Without a gap, the share of segment A splits the ring.
    CCallbackFixture g;
    g.callback.edges.ClipAtIntersection({0, 0}, {0, 6}, {20, 0}, {20, 2}, 0.0); // share 0.75
    g.Offer(12.0, 12.0, 0.5, 21);
    EXPECT_EQ(g.callback.lastIndexA, -1);
    EXPECT_DOUBLE_EQ(g.ring.points[10].fy, 6 * (0.5 / 0.75));
    EXPECT_EQ(g.ring.points[10].fx, 0.0);
    EXPECT_DOUBLE_EQ(g.ring.points[16].fy, 2 * (1 - (0.8 - 0.75) / 0.25));
    EXPECT_EQ(g.ring.points[16].fx, 20.0);
}

// The default star covers its centre and its arms and leaves the gaps between
// the arms empty, with weights in [0, 1]; the progress counter runs N x M.
TEST(StarBlock, CoversTheArmsAndLeavesTheGaps)
{
    CBlockStar block;
    MakeDefault(block, 5);
    CBackgroundThreadPaintBase thread;
    ASSERT_TRUE(block.UpdateBuffer(BufferObjectRender, ViewOfPixels(180), &thread, UpdateUrgencyFull, nullptr,
                                   nullptr));
    // The longest arm is 0.425 x 180 = 76.5 pixels: M = 77.
    EXPECT_EQ(thread.progress.limit, 5 * 77);
    EXPECT_EQ(thread.progress.current, 5 * 77);
    const TGrid<CBufferCell>& cells = block.renderBuffer.cells;
    auto presentAt = [&](double radius, double degrees) {
        const int x = Round(90 + radius * 180 * std::cos(degrees * kPi / 180));
        const int y = Round(90 + radius * 180 * std::sin(degrees * kPi / 180));
        return x >= cells.left && x <= cells.right && y >= cells.top && y <= cells.bottom &&
               cells.At(x, y).present;
    };
    EXPECT_TRUE(presentAt(0, 0));
    for (int k = 0; k < 5; ++k) {
        EXPECT_TRUE(presentAt(0.4, 72 * k)) << k;
        EXPECT_FALSE(presentAt(0.38, 72 * k + 36)) << k;
    }
    cells.rows.ForEach([](const TSegmentArray<CBufferCell>& row) {
        row.ForEach([](const CBufferCell& c) {
            if (c.present) {
                EXPECT_GE(c.weight, 0.0);
                EXPECT_LE(c.weight, 1.0);
            }
        });
    });

    ExpectNothingAwayOrStopped(block, ViewOfPixels(180), thread);

    // Its sectors filled apart on three threads: the counter runs the same,
    // and a render away from the view or stopped ends the same.
    CThreadRenderJobs jobs(3);
    const CRenderJobsScope scope(&jobs);
    CBackgroundThreadPaintBase split;
    InvalidateBlock(block);
    ASSERT_TRUE(block.UpdateBuffer(BufferObjectRender, ViewOfPixels(180), &split, UpdateUrgencyFull, nullptr,
                                   nullptr));
    EXPECT_EQ(split.progress.current, 5 * 77);
    EXPECT_GE(jobs.runs, 1);
    ExpectNothingAwayOrStopped(block, ViewOfPixels(180), split);
}

// Stars that render nothing: arms so wide that they merge on the first ring
// (no outline, so the trim clears every cell), and arms without length (no
// steps to take). Widths that are not numbers leave no weight that is not one.
TEST(StarBlock, DegenerateStars)
{
    struct Case {
        const char* name;
        double tipWidth;
        double armLength;
        bool anything;
    } cases[] = {
        {"merged at the tips", 3.0, 0.425, false},
        {"no length", 0.35, 0.0, false},
        {"width not a number", std::nan(""), 0.425, true},
        {"huge width", 1e300, 0.425, true},
        {"negative width", -0.35, 0.425, true},
    };
    for (const Case& c : cases) {
        CBlockStar block;
        MakeDefault(block, 5);
        for (CCurve* arm = block.head; arm != nullptr; arm = CBlock::GetNext(arm)) {
            CCurvePoint* tip = arm->points.tail;
            tip->width = c.tipWidth;
            tip->x = 0.5 + (tip->x - 0.5) * c.armLength / 0.425;
            tip->y = 0.5 + (tip->y - 0.5) * c.armLength / 0.425;
        }
        const bool rendered = block.UpdateBuffer(BufferObjectRender, ViewOfPixels(48), nullptr,
                                                 UpdateUrgencyFull, nullptr, nullptr);
        if (!c.anything) {
            EXPECT_TRUE(rendered) << c.name;
            EXPECT_EQ(CountPresent(block.renderBuffer), 0) << c.name;
        }
        block.renderBuffer.cells.rows.ForEach([&](const TSegmentArray<CBufferCell>& row) {
            row.ForEach([&](const CBufferCell& cell) {
                if (cell.present) {
                    EXPECT_TRUE(cell.weight >= 0.0 && cell.weight <= 1.0) << c.name;
                }
            });
        });
    }
}

// A star larger than any picture (a point from a damaged file) is refused
// before it is rendered; its bounds are still reported.
TEST(StarBlock, FarTipIsRefused)
{
    CBlockStar block;
    MakeDefault(block, 5);
    block.head->points.tail->x = 1e6;
    CGrating_ grating(&block);
    EXPECT_FALSE(RenderGo(block, grating, 48));
    EXPECT_EQ(grating.height, 0);
    CWorldBounds bounds;
    EXPECT_TRUE(RenderGo(block, grating, 48, &bounds));
    EXPECT_GT(bounds.right, 1e6);
}

// The default shapes' renders pinned at the two classic sizes: a hash of the
// buffer, and the picture of it over white (data/star_default_<size>.png).
TEST(StarBlock, GoldenRenders)
{
    struct Case {
        int size;
        uint64_t hash;
    } cases[] = {
        {48, 0xF2D0854BF9D94ACDull},
        {180, 0xE64F11CF2F3379E7ull},
    };
    for (const Case& c : cases) {
        CBlockStar block;
        MakeDefault(block, 5);
        block.colorPair = CColorPair{{40, 60, 140, 255}, {250, 220, 120, 255}, {}};
        ExpectGoldenRender(block, c.size, "star_default_" + std::to_string(c.size) + ".png", c.hash);
    }
}

// Renders are deterministic: again on one thread, and with the canvas and the
// icon buffer rendered on two threads at once.
TEST(StarBlock, SameRenderTwiceAndOnTwoThreads)
{
    CBlockStar block;
    MakeDefault(block, 5);
    ExpectSameRenderTwiceAndOnTwoThreads(block, ViewOfPixels(80));
}
