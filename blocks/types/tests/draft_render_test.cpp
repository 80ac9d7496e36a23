// Drafts of every block type: a render at draft urgency is made at the reduced
// draft scale into an approximate buffer whose transform scales it up to the
// view, covering about what the full render covers; the full render that
// follows is the same, byte for byte, as one made without the draft.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "blocks/block.h"
#include "blocks/testing/block_samples.h"
#include "blocks/testing/render_fixture.h"
#include "foundation/maths/rectangle.h"

namespace {

struct CCover {
    uint64_t hash = 0;
    int present = 0;
    CRectangle bounds;
};

CCover CoverOf(const CBlockBuffer& buffer)
{
    const TGrid<CBufferCell>& cells = buffer.cells;
    return {HashBuffer(buffer), CountPresent(buffer),
            CRectangle{cells.left, cells.top, cells.right, cells.bottom}};
}

// The draft's rectangle mapped through its transform, in the view's pixels.
CRectangle ScaledBounds(const CBlockBuffer& buffer)
{
    double left = buffer.cells.left, top = buffer.cells.top;
    double right = buffer.cells.right + 1, bottom = buffer.cells.bottom + 1;
    buffer.transform.Map(left, top);
    buffer.transform.Map(right, bottom);
    return CRectangle{static_cast<int>(std::lround(left)), static_cast<int>(std::lround(top)),
                      static_cast<int>(std::lround(right)) - 1, static_cast<int>(std::lround(bottom)) - 1};
}

void ExpectDraftThenFull(const block_samples::CSample& sample, int pixels, const CRectangle* clip)
{
    SCOPED_TRACE(testing::Message() << sample.type << " at " << pixels
                                    << (clip != nullptr ? " clipped" : ""));
    const CPaintNormalBase view = ViewOfPixels(pixels);
    std::unique_ptr<CBlock> plain = sample.make();
    ASSERT_TRUE(plain->UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyFull, nullptr, clip));
    const CCover full = CoverOf(plain->renderBuffer);
    ASSERT_GT(full.present, 100);

    std::unique_ptr<CBlock> block = sample.make();
    ASSERT_TRUE(block->UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyDraft, nullptr, clip));
    const CBlockBuffer& draft = block->renderBuffer;
    EXPECT_EQ(draft.state, BufferApproximate);
    EXPECT_EQ(draft.transform.mapping, CTransform2D::MappingScale);
    const double k = block->GetDraftReduction();
    EXPECT_GE(k, kDraftReduction);
    EXPECT_EQ(draft.transform.scaleFactor, k);
    // Reduced: a k-th squared of the cells, give or take the rims; the same
    // area once scaled up, give or take a few pixels of its edge (a strand of
    // one pixel in the view still takes a whole reduced pixel, k wide once
    // scaled up).
    const double scaled = CountPresent(draft) * k * k;
    EXPECT_GT(scaled, 0.6 * full.present);
    EXPECT_LT(scaled, k * full.present);
    const CRectangle bounds = ScaledBounds(draft);
    const int slack = 2 * static_cast<int>(k) + pixels / 100;
    EXPECT_NEAR(bounds.left, full.bounds.left, slack);
    EXPECT_NEAR(bounds.top, full.bounds.top, slack);
    EXPECT_NEAR(bounds.right, full.bounds.right, slack);
    EXPECT_NEAR(bounds.bottom, full.bounds.bottom, slack);

    // A further draft keeps it; the full render replaces it exactly.
    ASSERT_TRUE(block->UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyDraft, nullptr, clip));
    EXPECT_EQ(draft.state, BufferApproximate);
    ASSERT_TRUE(block->UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyFull, nullptr, clip));
    EXPECT_EQ(draft.state, BufferRendered);
    EXPECT_TRUE(draft.transform.IsIdentity());
    EXPECT_EQ(HashBuffer(draft), full.hash);
}

TEST(DraftRender, EveryTypeIsReducedApproximateAndFullRenderUnchanged)
{
    const CRectangle clip{150, 100, 399, 399};
    for (const block_samples::CSample& sample : block_samples::EveryType()) {
        ExpectDraftThenFull(sample, 400, nullptr);
        ExpectDraftThenFull(sample, 400, &clip);
    }
}

// A draft at an odd scroll and raster covers the whole view: the reduced view
// rounds outwards.
TEST(DraftRender, ReducedViewCoversTheView)
{
    CPaintNormalBase view = ViewOfPixels(801);
    view.scrollX = 33;
    view.scrollY = 7;
    view.width = 301;
    view.height = 199;
    view.contentWidth = 801;
    view.contentHeight = 601;
    const CPaintNormalBase reduced = ReducedDraftView(view);
    EXPECT_EQ(reduced.zoom, view.zoom / kDraftReduction);
    EXPECT_LE(reduced.scrollX * kDraftReduction, view.scrollX);
    EXPECT_LE(reduced.scrollY * kDraftReduction, view.scrollY);
    EXPECT_GE((reduced.scrollX + reduced.width) * kDraftReduction, view.scrollX + view.width);
    EXPECT_GE((reduced.scrollY + reduced.height) * kDraftReduction, view.scrollY + view.height);
    EXPECT_GE(reduced.contentWidth * kDraftReduction, view.contentWidth);

    const CRectangle clip{33, 7, 333, 205};
    const CRectangle small = ReducedDraftClip(clip);
    EXPECT_LE(small.left * kDraftReduction, clip.left);
    EXPECT_LE(small.top * kDraftReduction, clip.top);
    EXPECT_GE((small.right + 1) * kDraftReduction, clip.right + 1);
    EXPECT_GE((small.bottom + 1) * kDraftReduction, clip.bottom + 1);
}

// The draft's reduction from what the last render cost, at zoom 2 (a
// picture of 1600 pixels): a table of renders noted and the reduction the
// next draft takes.
TEST(DraftScale, ReductionFollowsTheCostOfTheLastRender)
{
    constexpr double kBudget = CDraftScale::kBudgetMs;
    struct CCase {
        const char* what;
        double least;
        double reduction; // of the draft noted; 0 a full render
        double ms;
        int expected;
    };
    const CCase cases[] = {
        {"nothing noted", 2, -1, 0, 2},
        {"a type's own least, rounded up", 2.5, -1, 0, 3},
        {"a draft within the budget stays", 2, 2, 0.5 * kBudget, 2},
        {"a draft at the budget stays", 3, 4, kBudget, 4},
        {"a draft twice over is reduced twice as much", 2, 2, 2 * kBudget, 4},
        {"a draft far over is reduced at most so far", 2, 2, 1000 * kBudget, CDraftScale::kMostReduction},
        {"a cheap draft comes down", 2, 8, kBudget / 40, 3},
        {"a draft a little under stays", 2, 8, 0.6 * kBudget, 8},
        {"never below the type's least", 3, 8, 0.0001, 3},
        {"a costly full render reduces the first draft", 2, 0, 100 * kBudget, 12},
        {"a cheap full render leaves the least", 2, 0, kBudget, 2},
        {"a cost of nothing leaves the least", 2, 8, 0, 2},
    };
    for (const CCase& c : cases) {
        CDraftScale scale;
        if (c.reduction == 0)
            scale.NoteFull(2.0, c.ms);
        else if (c.reduction > 0)
            scale.NoteDraft(c.reduction, 2.0, c.ms);
        EXPECT_EQ(scale.Choose(c.least, 2.0), c.expected) << c.what;
    }
}

// A draft noted at one zoom tells the reduction at another: the same scale
// of render costs the same.
TEST(DraftScale, ReductionKeepsTheScaleAcrossZooms)
{
    CDraftScale scale;
    scale.NoteDraft(4, 2.0, 2 * CDraftScale::kBudgetMs);
    EXPECT_EQ(scale.Choose(2, 2.0), 8);
    EXPECT_EQ(scale.Choose(2, 1.0), 4);
    EXPECT_EQ(scale.Choose(2, 4.0), 16);
}

// A render whose cost grows with its scale to the power 1, 2 or 3, dragged
// step after step from the type's least: the drafts fit the budget from the
// second step on, and the reduction settles within a few steps, without
// wavering.
TEST(DraftScale, DragStepsSettleWithinTheBudget)
{
    for (const double power : {1.0, 2.0, 3.0}) {
        SCOPED_TRACE(testing::Message() << "power " << power);
        CDraftScale scale;
        const double zoom = 2.0;
        // 20 times the budget at the full scale.
        const auto cost = [&](int k) { return 20 * CDraftScale::kBudgetMs / std::pow(k, power); };
        std::vector<int> steps;
        for (int step = 0; step < 12; ++step) {
            const int k = scale.Choose(2, zoom);
            steps.push_back(k);
            if (step > 0) {
                EXPECT_LE(cost(k), CDraftScale::kBudgetMs) << "step " << step << " at " << k;
            }
            scale.NoteDraft(k, zoom, cost(k));
        }
        for (size_t step = 6; step < steps.size(); ++step)
            EXPECT_EQ(steps[step], steps[5]) << "step " << step;
    }
}

// With the adaptive reduction off, a draft takes its type's own reduction
// however costly the last one was; on, the next draft takes the reduction
// chosen, and the full render still replaces it byte for byte.
TEST(DraftScale, BlockDraftsTakeTheChosenReductionUnlessPinned)
{
    const CPaintNormalBase view = ViewOfPixels(400);
    for (const bool adaptive : {false, true}) {
        CDraftScale::SetAdaptive(adaptive);
        for (const block_samples::CSample& sample : block_samples::EveryType()) {
            SCOPED_TRACE(testing::Message() << sample.type << (adaptive ? " adaptive" : " pinned"));
            std::unique_ptr<CBlock> block = sample.make();
            ASSERT_TRUE(
                block->UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyFull, nullptr, nullptr));
            const uint64_t full = HashBuffer(block->renderBuffer);
            const double least = block->GetDraftReduction();
            block->draftScale.NoteDraft(least, view.zoom, 3 * CDraftScale::kBudgetMs);
            block->renderBuffer.state = BufferMustRender;
            ASSERT_TRUE(
                block->UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyDraft, nullptr, nullptr));
            EXPECT_EQ(block->renderBuffer.state, BufferApproximate);
            EXPECT_EQ(block->renderBuffer.transform.scaleFactor, adaptive ? 3 * least : least);
            ASSERT_TRUE(
                block->UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyFull, nullptr, nullptr));
            EXPECT_EQ(HashBuffer(block->renderBuffer), full);
        }
    }
    CDraftScale::SetAdaptive(true);
}

} // namespace
