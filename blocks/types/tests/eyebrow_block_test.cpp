#include "blocks/types/eyebrow_block.h"

#include <gtest/gtest.h>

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

CBlockEyebrow* MakeDefault(CTestDocument& document)
{
    auto* block = static_cast<CBlockEyebrow*>(document.AddNewBlock(BlockTypeEyebrow));
    block->BuildDefaultShape();
    return block;
}

// Sets one value on every ridge point's follow root.
template <class Field>
void SetRidge(CBlockEyebrow& block, Field field, double value)
{
    for (CCurvePoint* p = block.tail->points.head; p != nullptr; p = p->next)
        field(*p->GetFollowRoot()) = value;
    InvalidateBlock(block);
}

bool Render(CBlock& block, int pixels, const CRectangle* clip = nullptr)
{
    return block.UpdateBuffer(BufferObjectRender, ViewOfPixels(pixels), nullptr, UpdateUrgencyFull, nullptr,
                              clip);
}

// The weight of the buffer cell at (x, y), or -1 when no strand covers it.
double WeightAt(const CBlockBuffer& buffer, int x, int y)
{
    const TGrid<CBufferCell>& cells = buffer.cells;
    if (x < cells.left || x > cells.right || y < cells.top || y > cells.bottom)
        return -1;
    const CBufferCell& cell = cells.At(x, y);
    return cell.present ? cell.weight : -1;
}

TEST(EyebrowBlock, DefaultShape)
{
    CTestDocument document;
    CBlockEyebrow* block = MakeDefault(document);
    EXPECT_EQ(block->typeCode, BlockTypeEyebrow);
    EXPECT_EQ(block->name, CString(u"New eyebrow"));
    EXPECT_EQ(block->colorPair.first, (CRgba{20, 10, 20, 255}));
    EXPECT_EQ(block->colorPair.second, (CRgba{20, 10, 20, 0}));
    EXPECT_EQ(block->startThicknessRate, 0.5);
    EXPECT_EQ(block->endThicknessRate, 0.25);
    EXPECT_FALSE(block->HasTwoColors());
    EXPECT_FALSE(block->HasColorModes());
    ASSERT_EQ(block->count, 2);

    const CCurve& border = *block->head;
    const CCurve& ridge = *block->tail;
    EXPECT_EQ(border.name, CString(u"Border"));
    EXPECT_EQ(border.open, 0);
    ASSERT_EQ(border.points.count, 6);
    EXPECT_EQ(ridge.name, CString(u"Ridge"));
    EXPECT_EQ(ridge.open, 1);
    ASSERT_EQ(ridge.points.count, 3);
    const CCurvePoint* b1 = border.points.head;
    const CCurvePoint* b4 = b1->next->next->next;
    EXPECT_EQ(b1->flags & kPointFixed, kPointFixed);
    EXPECT_EQ(b4->flags & kPointFixed, kPointFixed);
    EXPECT_EQ(b1->next->flags & kPointFixed, 0);
    EXPECT_EQ(b4->x, 1.0);
    EXPECT_EQ(b4->y, 0.6);
    EXPECT_EQ(ridge.points.head->followed, b1);
    EXPECT_EQ(ridge.points.tail->followed, b4);
    EXPECT_EQ(ridge.points.head->next->x, 0.5);
    EXPECT_EQ(ridge.points.head->next->y, 0.55);

    // The first ridge point's values live in the border point it follows.
    EXPECT_EQ(b1->width, 0.4);
    EXPECT_EQ(b1->peakPosition, 0.3);
    EXPECT_EQ(b1->mainWeight, 0.25);
    EXPECT_EQ(b1->asymmetricWidth, 0.25);
    EXPECT_EQ(b1->extraValue, 0.5);
    EXPECT_EQ(b4->extraValue, 0.4);
    EXPECT_EQ(ridge.points.head->next->peakPosition, 0.2);

    // Only the ridge's outline carries the point values.
    EXPECT_TRUE(block->UsesPointWidth(&ridge));
    EXPECT_TRUE(block->UsesPointFifthValue(&ridge));
    EXPECT_FALSE(block->UsesPointWidth(&border));
    EXPECT_FALSE(block->UsesPointPeakPosition(&border));

    CBlock* created = CBlock::CreateFromTypeName(u"eyebrow", &document);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->typeCode, BlockTypeEyebrow);
    EXPECT_EQ(static_cast<CBlockEyebrow*>(created)->GetClassicPrototype(), block->GetClassicPrototype());
}

TEST(EyebrowBlock, RendersOnlyTwoCurvesOfTwoPointsOrMore)
{
    struct Case {
        const char* name;
        int borderPoints; // 0: no border curve
        int ridgePoints;  // 0: no ridge curve
        bool extraCurve;
        bool renders;
    } cases[] = {
        {"default", 6, 3, false, true},       {"ridge of two", 6, 2, false, true},
        {"ridge of one", 6, 1, false, false}, {"no ridge", 6, 0, false, false},
        {"three curves", 6, 3, true, false},
    };
    for (const Case& c : cases) {
        CTestDocument document;
        CBlockEyebrow* block = MakeDefault(document);
        CCurve* ridge = block->tail;
        if (c.ridgePoints == 0) {
            block->RemoveItem(ridge);
        } else {
            while (ridge->points.count > c.ridgePoints) {
                CCurvePoint* last = ridge->points.tail;
                ridge->points.tail = last->prev;
                last->prev->next = nullptr;
                --ridge->points.count;
                delete last;
            }
        }
        if (c.extraCurve)
            AddCurve(*block, {{0.2, 0.2}, {0.3, 0.3}}, true);
        CGrating_ grating(block);
        EXPECT_EQ(block->Go(grating, nullptr, ViewOfPixels(180), nullptr, BufferObjectRender,
                            UpdateUrgencyFull, nullptr, nullptr),
                  c.renders)
            << c.name;
    }
}

// One strand of one point: a thin stamp marks one cell with the thickness as
// coverage; a thick one lays out ceil(g) cells across the strand, the last
// with the fraction; sub-samples a third of a pixel along fill free cells.
// The same layout wherever the point lies: well inside a grid of non-negative
// pixels or of negative ones, and by a grid's edge.
TEST(EyebrowBlock, StampLayout)
{
    struct Case {
        double g;
        std::vector<std::pair<int, double>> column; // (y, coverage) at x = 10, heading along +x
    } cases[] = {
        {0.4, {{10, 0.4}}},
        {1.0, {{10, 1.0}}},
        {2.5, {{9, 1.0}, {10, 1.0}, {11, 1.0}, {12, 0.5}}},
        {3.0, {{9, 1.0}, {10, 1.0}, {11, 1.0}, {12, 1.0}}},
        {3.4, {{9, 1.0}, {10, 1.0}, {11, 1.0}, {12, 1.0}, {13, 0.3999999999999999}}},
    };
    struct Place {
        CRectangle grid;
        int x, y; // the point, which the table's (10, 10) stands for
    } places[] = {
        {{0, 0, 20, 20}, 10, 10},
        {{-40, -40, -20, -20}, -30, -30},
        {{0, 0, 20, 20}, 10, 1},
    };
    for (const Place& place : places) {
        for (const Case& c : cases) {
            CGrating_ grating;
            ASSERT_TRUE(
                grating.SetRect(place.grid.left, place.grid.top, place.grid.right, place.grid.bottom));
            CMarkWindow marks;
            CEyebrowStrands strands(marks, grating, c.g, 0.0);
            strands.Strand(place.x, place.y, 0.0, 0.0);
            EXPECT_EQ(marks.RecordedCount(), 0u) << c.g;
            std::vector<std::pair<int, double>> column;
            for (int x = place.grid.left; x <= place.grid.right; ++x) {
                for (int y = place.grid.top; y <= place.grid.bottom; ++y) {
                    const CGratingCellRef cell = grating.At(x, y);
                    if (cell.weightState == 0)
                        continue;
                    // The sub-sample a third of a pixel behind rounds to the
                    // same cell; the one just under a third ahead too: one
                    // column.
                    EXPECT_EQ(x, place.x) << c.g << " at " << place.x << ", " << place.y;
                    column.emplace_back(y - place.y + 10, 1 - cell.weight);
                }
            }
            ASSERT_EQ(column.size(), c.column.size()) << c.g << " at " << place.x << ", " << place.y;
            for (size_t i = 0; i < column.size(); ++i) {
                EXPECT_EQ(column[i].first, c.column[i].first) << c.g << " at " << place.x << ", " << place.y;
                EXPECT_DOUBLE_EQ(column[i].second, c.column[i].second)
                    << c.g << " y " << column[i].first << " at " << place.x << ", " << place.y;
            }
        }
    }
}

// Coverage adds up over strands and counts once per strand.
TEST(EyebrowBlock, StrandsDarkenAdditively)
{
    CGrating_ grating;
    ASSERT_TRUE(grating.SetRect(0, 0, 30, 30));
    CMarkWindow marks;
    CEyebrowStrands strands(marks, grating, 0.3, 0.3);
    // A strand along +x of 5 points: the sub-samples of neighbouring points
    // land on cells a direct mark takes anyway; each cell counts once.
    strands.Strand(5.0, 5.0, 0.0, 4.0);
    for (int x = 5; x <= 9; ++x)
        EXPECT_DOUBLE_EQ(grating.At(x, 5).weight, 0.7) << x;
    // A crossing strand along +y through (7, 5).
    strands.Strand(7.0, 3.0, 3.141592653589793 / 2, 4.0);
    EXPECT_DOUBLE_EQ(grating.At(7, 5).weight, 0.7 - 0.3);
    EXPECT_DOUBLE_EQ(grating.At(7, 3).weight, 0.7);
    // Three more over the same cell never go below weight 0.
    for (int i = 0; i < 3; ++i)
        strands.Strand(7.0, 5.0, 0.0, 0.0);
    EXPECT_EQ(grating.At(7, 5).weight, 0.0);
    EXPECT_EQ(grating.At(4, 5).weightState, 0);
}

TEST(EyebrowBlock, LengthZeroGivesNoMarginAndOnePointStrands)
{
    CTestDocument document;
    CBlockEyebrow* block = MakeDefault(document);
    SetRidge(*block, EyebrowLength, 0.0);
    CGrating_ grating(block);
    CWorldBounds bounds;
    const CPaintNormalBase view = ViewOfPixels(180);
    ASSERT_TRUE(
        block->Go(grating, &bounds, view, nullptr, BufferObjectRender, UpdateUrgencyFull, nullptr, nullptr));
    const CCurveOutline& border = *block->head->outlines[0];
    const double scale = view.zoom * 800.0;
    EXPECT_EQ(bounds.left, border.minX / scale);
    EXPECT_EQ(bounds.right, border.maxX / scale);
    EXPECT_EQ(bounds.bottom, border.maxY / scale);

    // Every strand is one stamp of the root thickness (S x 0.004 x 0.5 < 1):
    // each covered cell holds 1 - k x root for k strands over it.
    ASSERT_TRUE(Render(*block, 180));
    const int size = std::max(border.maxX - border.minX, border.maxY - border.minY);
    const double root = 0.5 * (size * 0.004);
    ASSERT_LT(root, 1.0);
    int covered = 0;
    block->renderBuffer.cells.rows.ForEach([&](const TSegmentArray<CBufferCell>& row) {
        row.ForEach([&](const CBufferCell& cell) {
            if (!cell.present)
                return;
            ++covered;
            const double k = (1 - cell.weight) / root;
            EXPECT_NEAR(k, std::round(k), 1e-9);
        });
    });
    EXPECT_GT(covered, 10);

    // With the default lengths the margin is S x 0.1333 x 0.5 rounded up.
    CBlockEyebrow* plain = MakeDefault(document);
    ASSERT_TRUE(
        plain->Go(grating, &bounds, view, nullptr, BufferObjectRender, UpdateUrgencyFull, nullptr, nullptr));
    const int margin = RoundOutward(size * 0.13333333333333333 * 0.5);
    EXPECT_EQ(bounds.left, (border.minX - margin) / scale);
    EXPECT_EQ(bounds.bottom, (border.maxY + margin) / scale);
}

// At Density 1 (S below 200 pixels) the spacing is one pixel: every step of a
// walk roots a strand, so the ridge pixels inside the border are all covered.
TEST(EyebrowBlock, FullDensityRootsEveryStep)
{
    CTestDocument document;
    CBlockEyebrow* block = MakeDefault(document);
    SetRidge(*block, EyebrowDensity, 1.0);
    SetRidge(*block, EyebrowSideSparse, 0.0);
    SetRidge(*block, EyebrowLength, 0.0);
    ASSERT_TRUE(Render(*block, 180));
    const CCurveOutline& ridge = *block->tail->outlines[0];
    const CCurveOutline& border = *block->head->outlines[0];
    int inside = 0;
    ridge.samples.ForEach([&](const CCurveSample& s) {
        const TGrid<uint8_t>& mask = border.mask;
        if (mask.IsSet(s.px, s.py) == 0 || mask.IsSet(s.px - Round(s.uy), s.py + Round(s.ux)) == 0)
            return;
        ++inside;
        EXPECT_GE(WeightAt(block->renderBuffer, s.px, s.py), 0.0) << s.px << "," << s.py;
    });
    EXPECT_GT(inside, 50);
}

TEST(EyebrowBlock, RidgeOutsideTheBorderRendersNothing)
{
    CTestDocument document;
    CBlockEyebrow* block = MakeDefault(document);
    CCurve* ridge = block->tail;
    for (CCurvePoint* p = ridge->points.head; p != nullptr; p = p->next) {
        p->followed = nullptr;
        p->x = 0.2 + 0.2 * (p == ridge->points.head ? 0 : p == ridge->points.tail ? 2 : 1);
        p->y = 0.2;
    }
    ASSERT_TRUE(Render(*block, 180));
    EXPECT_EQ(block->renderBuffer.state, BufferRendered);
    EXPECT_EQ(CountPresent(block->renderBuffer), 0);
}

// Point values from a file may be anything: the spacing stays a whole
// number of at least one pixel and the strands stay bounded.
TEST(EyebrowBlock, ValuesOutOfRangeRenderBounded)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double density, sideSparse, rotate, length;
    } cases[] = {
        {0.5, 2.0, 0.5, 0.5},  {0.5, 1.0 / 0.999, 0.5, 0.5}, {0.5, -3.0, 0.5, 0.5}, {nan, nan, nan, nan},
        {inf, -inf, inf, inf}, {-1e300, 0.5, 1e300, -1e300}, {5.0, 1.0, 0.5, 1e9},
    };
    for (const Case& c : cases) {
        CTestDocument document;
        CBlockEyebrow* block = MakeDefault(document);
        SetRidge(*block, EyebrowDensity, c.density);
        SetRidge(*block, EyebrowSideSparse, c.sideSparse);
        SetRidge(*block, EyebrowRotate, c.rotate);
        SetRidge(*block, EyebrowLength, c.length);
        block->startThicknessRate = 1e300;
        block->endThicknessRate = nan;
        EXPECT_TRUE(Render(*block, 48)) << c.density << " " << c.sideSparse;
    }
}

TEST(EyebrowBlock, MirrorTurnsRotate)
{
    CTestDocument document;
    CBlockEyebrow* block = MakeDefault(document);
    CCurvePoint* first = block->tail->points.head->GetFollowRoot();
    EXPECT_EQ(EyebrowRotate(*first), 0.25);
    block->BeforeMirrorHorizontal();
    EXPECT_EQ(EyebrowRotate(*first), 0.75);
    EXPECT_EQ(EyebrowRotate(*block->tail->points.head->next), 0.5);
    block->BeforeMirrorVertical();
    EXPECT_EQ(EyebrowRotate(*first), 0.25);

    // Two ridge points that follow one point turn it once.
    block->tail->points.head->next->followed = first;
    block->BeforeMirrorVertical();
    EXPECT_EQ(EyebrowRotate(*first), 0.75);
}

TEST(EyebrowBlock, ArchiveKeepsTheRatesWithinRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double start, end, readStart, readEnd;
    } cases[] = {
        {0.7, 3.5, 0.7, 3.5},
        {1e300, -2.0, CBlockEyebrow::kMaxThicknessRate, 0.0},
        {nan, nan, 0.5, 0.25},
    };
    for (const Case& c : cases) {
        CTestDocument document;
        CBlockEyebrow* block = MakeDefault(document);
        block->startThicknessRate = c.start;
        block->endThicknessRate = c.end;
        CBlockEyebrow copy;
        ReadFromMemory(copy, WriteToMemory(*block));
        EXPECT_EQ(copy.startThicknessRate, c.readStart);
        EXPECT_EQ(copy.endThicknessRate, c.readEnd);
        ASSERT_EQ(copy.count, 2);
        EXPECT_EQ(copy.tail->points.count, 3);
        EXPECT_EQ(copy.name, CString(u"New eyebrow"));
    }

    // A record without the eyebrow's chunk keeps the constructor's rates.
    CTestDocument document;
    CBlockEyebrow* block = MakeDefault(document);
    block->startThicknessRate = 0.9;
    struct CBaseRecord {
        CBlock& block;
        void Archive(CMyFile& file) { block.CBlock::Archive(file); }
    } base{*block};
    CBlockEyebrow copy;
    ReadFromMemory(copy, WriteToMemory(base));
    EXPECT_EQ(copy.startThicknessRate, 0.5);
    EXPECT_EQ(copy.endThicknessRate, 0.25);
    EXPECT_EQ(copy.count, 2);
}

TEST(EyebrowBlock, IconPrototype)
{
    // The global prototype is built once; panels change its values, so the
    // values it starts with are checked on a fresh one.
    EXPECT_EQ(&GetEyebrowIconPrototype(), &GetEyebrowIconPrototype());
    const std::unique_ptr<CBlockEyebrow> fresh = MakeEyebrowIconPrototype();
    CBlockEyebrow& icon = *fresh;
    EXPECT_EQ(icon.name, CString(u"Eyebrow icon"));
    EXPECT_EQ(icon.startThicknessRate, 5.0);
    EXPECT_EQ(icon.endThicknessRate, 2.5);
    ASSERT_EQ(icon.count, 2);
    const CCurvePoint* b = icon.head->points.head;
    EXPECT_EQ(b->flags & kPointFixed, kPointFixed);
    EXPECT_EQ(b->next->breakPoint, 1);
    EXPECT_EQ(b->next->next->next->flags & kPointFixed, kPointFixed);
    EXPECT_EQ(b->next->next->next->breakPoint, 0);
    EXPECT_EQ(icon.tail->points.head->followed, b);
    EXPECT_EQ(b->width, 0.5);
    EXPECT_EQ(b->peakPosition, 0.3);
    CString uri;
    icon.GetIconDataUri(uri);
    EXPECT_FALSE(uri.IsEmpty());
}

// Each default shape pinned at 48 and 180 pixels: the buffer's hash and the
// picture painted over white (blocks/types/tests/data/eyebrow_default_*.png).
TEST(EyebrowBlock, GoldenRenders)
{
    struct Case {
        int pixels;
        const char* picture;
        uint64_t hash;
    } cases[] = {
        {48, "eyebrow_default_48.png", 0xD4EC84372C07F4BAull},
        {180, "eyebrow_default_180.png", 0x9536F9420156364Dull},
    };
    for (const Case& c : cases) {
        CTestDocument document;
        CheckGoldenRender(*MakeDefault(document), c.pixels, DataPath(c.picture), c.hash);
    }
}

// Thick, long and turned strands, pinned by their buffer's hash: each strand
// is marked through a window over its own bounds, which must hold every cell
// its stamps reach at any angle, out to the render's edges.
TEST(EyebrowBlock, ThickLongAndTurnedStrandsPinned)
{
    using Field = double& (*)(CCurvePoint&);
    struct Case {
        const char* name;
        double start, end;
        std::vector<std::pair<Field, double>> ridge; // values on every ridge point
        uint64_t hash;
    } cases[] = {
        {"thick", 5.0, 2.5, {}, 0x2f543180d98ea0a4ull},
        {"thickest root, no tip", 10.0, 0.0, {}, 0x3db243582e6ebbebull},
        {"longest and dense",
         3.0,
         0.25,
         {{EyebrowLength, 5.0}, {EyebrowDensity, 1.0}},
         0xd01b5cc828e3a824ull},
        {"backwards and turned",
         0.5,
         0.25,
         {{EyebrowLength, -2.0}, {EyebrowRotate, 0.9}, {EyebrowSideSparse, 0.8}},
         0x7cc695bcc98a472bull},
    };
    for (const Case& c : cases) {
        CTestDocument document;
        CBlockEyebrow* block = MakeDefault(document);
        block->startThicknessRate = c.start;
        block->endThicknessRate = c.end;
        for (const auto& [field, value] : c.ridge)
            SetRidge(*block, field, value);
        ASSERT_TRUE(Render(*block, 180)) << c.name;
        const uint64_t hash = HashBuffer(block->renderBuffer);
        EXPECT_EQ(hash, c.hash) << c.name << ": 0x" << std::hex << hash << "ull";
    }
}

// The same render again and on two threads at once give the same buffer; both
// renders rewrite the second colour.
TEST(EyebrowBlock, SameRenderTwiceAndOnTwoThreads)
{
    CTestDocument document;
    CheckSameRenderTwiceAndOnTwoThreads(
        *MakeDefault(document), ViewOfPixels(180),
        [](CBlock& b) {
            b.colorPair.second = CRgba{1, 2, 3, 4};
        },
        [](CBlock& b) {
            EXPECT_EQ(b.colorPair.second, (CRgba{20, 10, 20, 0}));
        });
}

TEST(EyebrowBlock, ClipAndProgress)
{
    CTestDocument document;
    CBlockEyebrow* block = MakeDefault(document);
    CBackgroundThreadPaintBase thread;
    const CRectangle clip{60, 70, 119, 109};
    ASSERT_TRUE(block->UpdateBuffer(BufferObjectIcon, ViewOfPixels(180), nullptr, UpdateUrgencyFull, nullptr,
                                    nullptr));
    ASSERT_TRUE(block->UpdateBuffer(BufferObjectRender, ViewOfPixels(180), &thread, UpdateUrgencyFull,
                                    nullptr, &clip));
    // A render cut to a part of the view draws there what the whole render draws.
    ExpectSameWithin(block->renderBuffer, block->iconBuffer);
    const TGrid<CBufferCell>& cells = block->renderBuffer.cells;
    EXPECT_GE(cells.left, 60);
    EXPECT_LE(cells.right, 119);
    EXPECT_EQ(thread.progress.limit, block->tail->outlines[0]->samples.GetCount());
    EXPECT_EQ(thread.progress.current, thread.progress.limit);

    InvalidateBlock(*block);
    const CRectangle away{500, 500, 600, 600};
    EXPECT_FALSE(Render(*block, 180, &away));

    InvalidateBlock(*block);
    thread.SetInterrupt();
    EXPECT_FALSE(block->UpdateBuffer(BufferObjectRender, ViewOfPixels(180), &thread, UpdateUrgencyFull,
                                     nullptr, nullptr));
    EXPECT_EQ(block->renderBuffer.state, BufferMustRender);
}

} // namespace
