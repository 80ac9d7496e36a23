#include "blocks/types/eyelash_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "blocks/document_services.h"
#include "blocks/testing/render_fixture.h"
#include "blocks/testing/test_document.h"
#include "foundation/maths/rectangle.h"
#include "foundation/stream/object_stream.h"
#include "foundation/testing/memory_round_trip.h"

namespace {

std::string DataPath(const char* name)
{
    return std::string(LUMIVOR_TEST_DATA) + "/" + name;
}

CBlockEyelash* MakeDefault(CTestDocument& document)
{
    auto* block = static_cast<CBlockEyelash*>(document.AddNewBlock(BlockTypeEyelash));
    block->BuildDefaultShape();
    return block;
}

bool Render(CBlock& block, int pixels, const CRectangle* clip = nullptr)
{
    return block.UpdateBuffer(BufferObjectRender, ViewOfPixels(pixels), nullptr, UpdateUrgencyFull, nullptr,
                              clip);
}

// Sets one value on every eyeliner point's follow root.
template <class Field>
void SetLiner(CBlockEyelash& block, Field field, double value)
{
    for (CCurvePoint* p = block.head->points.head; p != nullptr; p = p->next)
        field(*p->GetFollowRoot()) = value;
    InvalidateBlock(block);
}

TEST(EyelashBlock, DefaultShape)
{
    CTestDocument document;
    CBlockEyelash* block = MakeDefault(document);
    EXPECT_EQ(block->typeCode, BlockTypeEyelash);
    EXPECT_EQ(block->name, CString(u"New eyelash"));
    EXPECT_EQ(block->colorPair.first, (CRgba{20, 10, 20, 255}));
    EXPECT_EQ(block->colorPair.second, (CRgba{20, 10, 20, 0}));
    EXPECT_EQ(block->bunchCount, 0.5);
    EXPECT_EQ(block->randomDirection, 0.0);
    EXPECT_EQ(block->density, 0.3);
    EXPECT_EQ(block->randomLength, 0.0);
    EXPECT_FALSE(block->HasTwoColors());
    EXPECT_FALSE(block->HasColorModes());
    ASSERT_EQ(block->count, 3);

    const CCurve& liner = *block->head;
    EXPECT_EQ(liner.name, CString(u"eyeliner"));
    EXPECT_EQ(liner.open, 1);
    ASSERT_EQ(liner.points.count, 4);
    const CCurvePoint* second = liner.points.head->next;
    EXPECT_EQ(second->flags & kPointFixed, kPointFixed);
    EXPECT_EQ(second->next->flags & kPointFixed, kPointFixed);
    EXPECT_EQ(liner.points.head->flags & kPointFixed, 0);
    EXPECT_EQ(second->x, 1.0 / 3);
    EXPECT_EQ(second->y, 0.55);
    for (const CCurvePoint* p = liner.points.head; p != nullptr; p = p->next) {
        EXPECT_EQ(p->width, 0.5);
        EXPECT_EQ(p->peakPosition, 0.5);
        EXPECT_EQ(p->mainWeight, 0.0);
        EXPECT_EQ(p->asymmetricWidth, 0.0);
        EXPECT_EQ(p->extraValue, 0.5);
    }

    const CCurve& single1 = *CBlock::GetNext(block->head);
    const CCurve& single2 = *block->tail;
    EXPECT_EQ(single1.name, CString(u"single1"));
    EXPECT_EQ(single2.name, CString(u"single2"));
    ASSERT_EQ(single1.points.count, 3);
    EXPECT_EQ(single1.points.head->followed, second);
    EXPECT_EQ(single1.points.head->x, 0.0);
    EXPECT_EQ(single1.points.head->y, 0.0);
    EXPECT_EQ(single1.points.head->next->x, 1.0 / 3 + 0.05);
    EXPECT_EQ(single1.points.head->next->y, 0.55 - 0.15);
    EXPECT_EQ(single2.points.head->followed, second->next);
    EXPECT_EQ(single2.points.head->next->x, 2.0 / 3 + 0.035);
    EXPECT_EQ(single2.points.tail->y, 0.55 - 0.25);

    EXPECT_TRUE(block->UsesPointWidth(&liner));
    EXPECT_TRUE(block->UsesPointFifthValue(&liner));
    EXPECT_FALSE(block->UsesPointWidth(&single1));

    CBlock* created = CBlock::CreateFromTypeName(u"eyelash", &document);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->typeCode, BlockTypeEyelash);
}

TEST(EyelashBlock, BunchNumbers)
{
    EXPECT_EQ(CBlockEyelash::BunchNumber(0.0), 5);
    EXPECT_EQ(CBlockEyelash::BunchNumber(1.0), 22);
    EXPECT_EQ(CBlockEyelash::BunchNumber(0.5), 8);
    // The panels' thumbnails: 2 and 4 bunches, and 3.
    EXPECT_EQ(CBlockEyelash::BunchNumber(-1.9411764705882353), 2);
    EXPECT_EQ(CBlockEyelash::BunchNumber(-0.3235294117647059), 4);
    EXPECT_EQ(CBlockEyelash::BunchNumber(-0.8627450980392157), 3);
}

// Block density 0 with every point at Density 0.5: the rate is 1 / (0.225 x
// (N - 1)) a sample, its integral reaches 4.44, so sample 0 and four whole-
// number crossings grow lashes.
TEST(EyelashBlock, LashSchedule)
{
    CCurve liner;
    for (int i = 0; i < 4; ++i)
        EyelashDensity(*liner.AddPoint()) = 0.5;
    struct Case {
        int samples;
        double step;
        int lashes;
    } cases[] = {
        {200, 1 / 5.0, 5},
        {37, 1 / 5.0, 5},
        // A dense short eyeliner: at most one lash a sample.
        {10, 1 / 130.0, 10},
        {1, 1 / 5.0, 1},
    };
    for (const Case& c : cases) {
        CLashSchedule schedule(liner, c.samples, c.step, 8, true);
        int lashes = 0;
        for (int m = 0; m < c.samples; ++m)
            lashes += schedule.Emits(m);
        EXPECT_EQ(lashes, c.lashes) << c.samples;
    }

    // The Density is read at the follow root.
    CCurvePoint root;
    EyelashDensity(root) = 0.0;
    for (CCurvePoint* p = liner.points.head; p != nullptr; p = p->next)
        p->followed = &root;
    CLashSchedule followed(liner, 200, 1 / 5.0, 8, true);
    int lashes = 0;
    for (int m = 0; m < 200; ++m)
        lashes += followed.Emits(m);
    EXPECT_EQ(lashes, 3); // rate 1 / (0.38 x 199): the integral reaches 2.63
}

TEST(EyelashBlock, BunchTerm)
{
    CCurve liner;
    liner.AddPoint();
    liner.AddPoint();
    const CLashSchedule up(liner, 101, 0.2, 5, true);
    const CLashSchedule down(liner, 101, 0.2, 5, false);
    EXPECT_EQ(up.BunchTerm(100), -1.0);
    EXPECT_EQ(down.BunchTerm(100), -1.0);
    EXPECT_DOUBLE_EQ(up.BunchTerm(0), -1.0);
    EXPECT_DOUBLE_EQ(down.BunchTerm(0), 1.0);
    // Half way through the first of five cycles (f = 0.1).
    EXPECT_NEAR(up.BunchTerm(10), 0.0, 1e-12);
    EXPECT_NEAR(up.BunchTerm(20), -1.0, 1e-12); // the second cycle starts again
}

// Points further apart than a pixel bring the points between; a point on the
// last one's pixel is dropped.
TEST(EyelashBlock, LashGapFilling)
{
    CGrating_ grating;
    ASSERT_TRUE(grating.SetRect(-10, -10, 10, 10));
    CEyelashLash lash(grating, nullptr);
    auto point = [](double x, double y) {
        CLashPoint p;
        p.x = x;
        p.y = y;
        p.px = Round(x);
        p.py = Round(y);
        p.ux = 1.0;
        return p;
    };
    lash.Append(point(0, 0));
    lash.Append(point(0.2, 0.1)); // the same pixel
    EXPECT_EQ(lash.GetCount(), 1);
    lash.Append(point(3, 1));
    EXPECT_EQ(lash.GetCount(), 4);
    lash.Append(point(3, -2));
    EXPECT_EQ(lash.GetCount(), 7);

    // Thin lashes mark one cell a point, with the thickness as the value.
    lash.Draw(0.4, 0.4);
    const std::vector<std::pair<int, int>> cells = {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {3, 0}, {3, -1}, {3, -2}};
    int covered = 0;
    for (int y = -10; y <= 10; ++y) {
        for (int x = -10; x <= 10; ++x) {
            const CGratingCellRef cell = grating.At(x, y);
            if (cell.weightState == 0)
                continue;
            ++covered;
            EXPECT_NE(std::find(cells.begin(), cells.end(), std::make_pair(x, y)), cells.end())
                << x << "," << y;
            EXPECT_DOUBLE_EQ(cell.weight, 0.6);
        }
    }
    EXPECT_EQ(covered, 7);
    // A second lash over the same cells darkens them; never below 0.
    lash.Draw(0.5, 0.5);
    EXPECT_DOUBLE_EQ(grating.At(3, 1).weight, 0.6 - 0.5);
    lash.Draw(0.5, 0.5);
    EXPECT_EQ(grating.At(3, 1).weight, 0.0);
}

// A lash thicker than a pixel: ceil(g) offsets across, the outer one on the
// right-hand side with the fraction, three by three sub-samples each.
TEST(EyelashBlock, ThickLashLayout)
{
    CGrating_ grating;
    ASSERT_TRUE(grating.SetRect(0, 0, 20, 20));
    CEyelashLash lash(grating, nullptr);
    CLashPoint p;
    p.px = 10;
    p.py = 10;
    p.x = 10;
    p.y = 10;
    p.ux = 1.0; // along +x: the offsets run along y
    lash.Append(p);
    lash.Draw(2.5, 2.5); // T = 3, U = 1, V = 2, F = 0.5
    std::vector<std::pair<int, double>> column;
    for (int y = 0; y <= 20; ++y) {
        for (int x = 0; x <= 20; ++x) {
            const CGratingCellRef cell = grating.At(x, y);
            if (cell.weightState == 0)
                continue;
            EXPECT_EQ(x, 10);
            column.emplace_back(y, 1 - cell.weight);
        }
    }
    // (x, y - (sigma k + E)): sigma -1 reaches y + 1, sigma +1 y - 1 and y - 2.
    const std::vector<std::pair<int, double>> expected = {{8, 0.5}, {9, 1.0}, {10, 1.0}, {11, 1.0}};
    ASSERT_EQ(column.size(), expected.size());
    for (size_t i = 0; i < column.size(); ++i) {
        EXPECT_EQ(column[i].first, expected[i].first);
        EXPECT_DOUBLE_EQ(column[i].second, expected[i].second) << column[i].first;
    }
}

// Guides without a fixed eyeliner point to root them are skipped; a block
// with none left, or with fewer than two guides, draws nothing.
TEST(EyelashBlock, GuidesNeedRoots)
{
    struct Case {
        const char* name;
        int fixedPoints;
        int guides;
        bool renders;
    } cases[] = {
        {"default", 2, 2, true},         {"one fixed point for two guides", 1, 2, true},
        {"no fixed point", 0, 2, false}, {"more fixed points than guides", 4, 2, true},
        {"only one guide", 2, 1, false},
    };
    for (const Case& c : cases) {
        CTestDocument document;
        CBlockEyelash* block = MakeDefault(document);
        int index = 0;
        for (CCurvePoint* p = block->head->points.head; p != nullptr; p = p->next, ++index) {
            p->flags &= ~kPointFixed;
            if (c.fixedPoints == 1   ? index == 1
                : c.fixedPoints == 2 ? (index == 1 || index == 2)
                                     : index < c.fixedPoints)
                p->flags |= kPointFixed;
        }
        if (c.guides == 1)
            block->RemoveItem(block->tail);
        EXPECT_EQ(Render(*block, 180), c.renders) << c.name;
        if (c.renders) {
            EXPECT_GT(CountPresent(block->renderBuffer), 50) << c.name;
        }
    }
}

// An eyeliner whose stored positions all coincide has no extent to measure the
// guides against: no margin, and the render goes on.
TEST(EyelashBlock, EyelinerWithoutExtent)
{
    CTestDocument document;
    CBlockEyelash* block = MakeDefault(document);
    CCurve anchors;
    for (CCurvePoint* p = block->head->points.head; p != nullptr; p = p->next) {
        CCurvePoint* anchor = anchors.AddPoint();
        anchor->CopyValuesFrom(*p);
        anchor->followed = nullptr;
        p->followed = anchor;
        p->x = 0.5;
        p->y = 0.5;
    }
    CGrating_ grating(block);
    CWorldBounds bounds;
    const CPaintNormalBase view = ViewOfPixels(180);
    ASSERT_TRUE(
        block->Go(grating, &bounds, view, nullptr, BufferObjectRender, UpdateUrgencyFull, nullptr, nullptr));
    int left = block->head->outlines[0]->minX;
    for (CCurve* c = block->head; c != nullptr; c = CBlock::GetNext(c))
        left = std::min(left, c->outlines[0]->minX);
    EXPECT_EQ(bounds.left, left / (view.zoom * 800.0));
    EXPECT_TRUE(Render(*block, 180));
    EXPECT_GT(CountPresent(block->renderBuffer), 50);
    for (CCurvePoint* p = block->head->points.head; p != nullptr; p = p->next)
        p->followed = nullptr; // the anchors go first
}

// Block and point values from a file may be anything: the render stays bounded.
TEST(EyelashBlock, ValuesOutOfRangeRenderBounded)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double bunchCount, density, randomLength, pointValue;
    } cases[] = {
        {1.2941176470588236, -0.04, 1e300, 0.5},
        {nan, nan, nan, nan},
        {inf, inf, -inf, inf},
        {-1e300, 1e300, 5, -1e300},
        {0.5, 0.3, 0, 1e9},
    };
    for (const Case& c : cases) {
        CTestDocument document;
        CBlockEyelash* block = MakeDefault(document);
        block->bunchCount = c.bunchCount;
        block->density = c.density;
        block->randomLength = c.randomLength;
        block->randomDirection = c.pointValue;
        SetLiner(*block, EyelashLength, c.pointValue);
        SetLiner(*block, EyelashRootThickness, c.pointValue);
        SetLiner(
            *block, [](CCurvePoint& p) -> double& { return EyelashDensity(p); }, c.pointValue);
        EXPECT_TRUE(Render(*block, 48)) << c.bunchCount;
    }
}

TEST(EyelashBlock, ArchiveKeepsTheFieldsWithinRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double fields[4];
        double read[4];
    } cases[] = {
        {{0.25, 0.5, 0.75, 1.0}, {0.25, 0.5, 0.75, 1.0}},
        {{-1.9411764705882353, 0.78, 0.05, 0.0}, {-1.9411764705882353, 0.78, 0.05, 0.0}},
        {{5.0, -1e9, -1.0, 1e9}, {1.25, -10.0, 0.0, 2.0}},
        {{nan, nan, nan, nan}, {0.5, 0.0, 0.3, 0.0}},
    };
    for (const Case& c : cases) {
        CTestDocument document;
        CBlockEyelash* block = MakeDefault(document);
        block->bunchCount = c.fields[0];
        block->randomDirection = c.fields[1];
        block->density = c.fields[2];
        block->randomLength = c.fields[3];
        CBlockEyelash copy;
        ReadFromMemory(copy, WriteToMemory(*block));
        EXPECT_EQ(copy.bunchCount, c.read[0]);
        EXPECT_EQ(copy.randomDirection, c.read[1]);
        EXPECT_EQ(copy.density, c.read[2]);
        EXPECT_EQ(copy.randomLength, c.read[3]);
        EXPECT_EQ(copy.count, 3);
    }
}

TEST(EyelashBlock, IconPrototype)
{
    // The global prototype is built once; panels change its values, so the
    // values it starts with are checked on a fresh one.
    EXPECT_EQ(&GetEyelashIconPrototype(), &GetEyelashIconPrototype());
    const std::unique_ptr<CBlockEyelash> fresh = MakeEyelashIconPrototype();
    CBlockEyelash& icon = *fresh;
    EXPECT_EQ(icon.name, CString(u"Eyelash icon"));
    EXPECT_EQ(icon.density, 0.05);
    ASSERT_EQ(icon.count, 3);
    const CCurvePoint* liner = icon.head->points.head;
    EXPECT_EQ(liner->x, 0.0);
    EXPECT_EQ(liner->y, 0.9);
    EXPECT_EQ(liner->mainWeight, 0.0);
    EXPECT_EQ(liner->asymmetricWidth, 0.5);
    EXPECT_EQ(CBlock::GetNext(icon.head)->name, CString(u"fur1"));
    EXPECT_EQ(icon.tail->name, CString(u"fur2"));
    EXPECT_EQ(icon.tail->points.head->followed, liner->next->next);
    CString uri;
    icon.GetIconDataUri(uri);
    EXPECT_FALSE(uri.IsEmpty());
}

// The default shape pinned at 48 and 180 pixels: the buffer's hash and the
// picture painted over white (blocks/types/tests/data/eyelash_default_*.png).
TEST(EyelashBlock, GoldenRenders)
{
    struct Case {
        int pixels;
        const char* picture;
        uint64_t hash;
    } cases[] = {
        {48, "eyelash_default_48.png", 0x5FF67AC296D75EF7ull},
        {180, "eyelash_default_180.png", 0x85FB525AD1BA466Aull},
    };
    for (const Case& c : cases) {
        CTestDocument document;
        CheckGoldenRender(*MakeDefault(document), c.pixels, DataPath(c.picture), c.hash);
    }
}

// The same render again and on two threads at once give the same buffer; both
// renders rewrite the second colour.
TEST(EyelashBlock, SameRenderTwiceAndOnTwoThreads)
{
    CTestDocument document;
    CBlockEyelash* block = MakeDefault(document);
    block->randomDirection = 0.5;
    block->randomLength = 0.5;
    CheckSameRenderTwiceAndOnTwoThreads(
        *block, ViewOfPixels(180),
        [](CBlock& b) {
            b.colorPair.second = CRgba{1, 2, 3, 4};
        },
        [](CBlock& b) {
            EXPECT_EQ(b.colorPair.second, (CRgba{20, 10, 20, 0}));
        });

    // The random pattern follows the block's own fields.
    const uint64_t reference = HashBuffer(block->renderBuffer);
    block->randomDirection = 0.5000001;
    InvalidateBlock(*block);
    ASSERT_TRUE(Render(*block, 180));
    EXPECT_NE(HashBuffer(block->renderBuffer), reference);
}

TEST(EyelashBlock, ClipAndProgress)
{
    CTestDocument document;
    CBlockEyelash* block = MakeDefault(document);
    CBackgroundThreadPaintBase thread;
    const CRectangle clip{40, 60, 99, 119};
    ASSERT_TRUE(block->UpdateBuffer(BufferObjectIcon, ViewOfPixels(180), nullptr, UpdateUrgencyFull, nullptr,
                                    nullptr));
    ASSERT_TRUE(block->UpdateBuffer(BufferObjectRender, ViewOfPixels(180), &thread, UpdateUrgencyFull,
                                    nullptr, &clip));
    // A render cut to a part of the view draws there what the whole render draws.
    ExpectSameWithin(block->renderBuffer, block->iconBuffer);
    const TGrid<CBufferCell>& cells = block->renderBuffer.cells;
    EXPECT_GE(cells.left, 40);
    EXPECT_LE(cells.bottom, 119);
    EXPECT_EQ(thread.progress.limit, block->head->outlines[0]->samples.GetCount());
    EXPECT_EQ(thread.progress.current, thread.progress.limit);

    InvalidateBlock(*block);
    thread.SetInterrupt();
    EXPECT_FALSE(block->UpdateBuffer(BufferObjectRender, ViewOfPixels(180), &thread, UpdateUrgencyFull,
                                     nullptr, nullptr));
    EXPECT_EQ(block->renderBuffer.state, BufferMustRender);
}

} // namespace
