// Drafts of every block type: a render at draft urgency is made at the reduced
// draft scale into an approximate buffer whose transform scales it up to the
// view, covering about what the full render covers; the full render that
// follows is the same, byte for byte, as one made without the draft.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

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

} // namespace
