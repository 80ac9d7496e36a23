// Full renders of the band-filled block types pinned to the byte: each case
// renders a block at picture size, whole or clipped, and hashes its render
// buffer (rectangle, state, every cell's presence and weight). A change of
// the band filler, the cross-line sampling or a type's own render steps that
// moves a single weight changes a hash. The hashes were taken from renders
// at the sizes a painter's canvas uses, where the filler meets long rings,
// many cross lines and segmented grid rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "blocks/block.h"
#include "blocks/render/fill_helpers.h"
#include "blocks/testing/block_samples.h"
#include "blocks/testing/render_fixture.h"
#include "blocks/testing/test_document.h"
#include "blocks/testing/thread_render_jobs.h"
#include "blocks/types/concenter_block.h"
#include "blocks/types/hilltop_block.h"
#include "blocks/types/ridge_block.h"
#include "blocks/types/ring_block.h"
#include "blocks/types/snake_block.h"
#include "blocks/types/star_block.h"
#include "foundation/maths/rectangle.h"

namespace {

using block_samples::MakeDefault;
using block_samples::MakeHilltop;
using block_samples::MakeRing;
using block_samples::MakeSnake;
using block_samples::MakeStar;

struct CCase {
    const char* name;
    std::function<std::unique_ptr<CBlock>()> make;
    int pixels;
    bool clipped;
    uint64_t hash;
};

// A window over the middle of the picture and its lower right quarter, at
// the picture's size.
CRectangle ClipOf(int pixels)
{
    return CRectangle{pixels * 3 / 8, pixels / 3, pixels - 1, pixels - 1};
}

// The pinned full renders of every band type.
std::vector<CCase> PinnedCases()
{
    return {
        {"star5", [] { return MakeStar(5); }, 640, false, 0xbacbbf8e71770d34ull},
        {"star5", [] { return MakeStar(5); }, 640, true, 0x58f0bde036a6b969ull},
        {"star5", [] { return MakeStar(5); }, 130, false, 0xc23eac8fdab986d4ull},
        {"star3", [] { return MakeStar(3); }, 400, false, 0x404b69b3dcd8c2aeull},
        {"concenter", MakeDefault<CBlockConcenter>, 640, false, 0x69c9c60fd8b851f8ull},
        {"concenter", MakeDefault<CBlockConcenter>, 640, true, 0x31884140cb2a1759ull},
        {"concenter", MakeDefault<CBlockConcenter>, 130, false, 0x7d20c55c9cd528e6ull},
        {"hilltop", [] { return MakeHilltop(1.0); }, 640, false, 0x80160e88a47d3f3bull},
        {"hilltop", [] { return MakeHilltop(1.0); }, 640, true, 0x6db61fabb2c500c0ull},
        {"hilltop-halo", [] { return MakeHilltop(2.85); }, 400, true, 0x78ca99a0e8dace93ull},
        {"hilltop", [] { return MakeHilltop(1.0); }, 130, false, 0x76444a9a8b70b020ull},
        {"ridge", MakeDefault<CBlockRidge>, 640, false, 0x1fb36b55b11b055full},
        {"ridge", MakeDefault<CBlockRidge>, 640, true, 0xe0feba3435e50952ull},
        {"ridge", MakeDefault<CBlockRidge>, 130, false, 0x434b3676a389d108ull},
        {"snake", [] { return MakeSnake(false); }, 640, false, 0x18d460e913474eddull},
        {"snake", [] { return MakeSnake(false); }, 640, true, 0x12416dd4c4a8d0c6ull},
        {"snake-connectable", [] { return MakeSnake(true); }, 400, false, 0x9a76fcf769b07b86ull},
        {"snake", [] { return MakeSnake(false); }, 130, false, 0x8c124e0b95b76258ull},
        {"ring", MakeRing, 640, false, 0xc9f29828673a6a1dull},
        {"ring", MakeRing, 640, true, 0x2199945e16b9fa5bull},
        {"ring", MakeRing, 130, false, 0x8c89b0c886dd0d63ull},
    };
}

// The hash of a full render of the block at picture size, rendered anew with
// the runner given (null: none); 0 when it does not render.
uint64_t HashOfRender(CBlock& block, int pixels, const CRectangle* clip, CRenderJobs* jobs)
{
    const CRenderJobsScope scope(jobs);
    InvalidateBlock(block);
    const bool rendered = block.UpdateBuffer(BufferObjectRender, ViewOfPixels(pixels), nullptr,
                                             UpdateUrgencyFull, nullptr, clip);
    return rendered ? HashBuffer(block.renderBuffer) : 0;
}

// Uniform numbers in [low, high) from a fixed seed: the same cases on every run.
struct CUniform {
    uint64_t seed;

    double operator()(double low, double high)
    {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return low + (high - low) * static_cast<double>(seed >> 11) / static_cast<double>(1ull << 53);
    }
};

// Renders the case's block and checks its buffer's hash against the pinned one.
void ExpectPinned(const CCase& c, const std::string& how)
{
    std::unique_ptr<CBlock> block = c.make();
    const CRectangle clip = ClipOf(c.pixels);
    ASSERT_TRUE(block->UpdateBuffer(BufferObjectRender, ViewOfPixels(c.pixels), nullptr, UpdateUrgencyFull,
                                    nullptr, c.clipped ? &clip : nullptr))
        << c.name << how;
    EXPECT_GT(CountPresent(block->renderBuffer), 1000) << c.name << " " << c.pixels << how;
    const uint64_t hash = HashBuffer(block->renderBuffer);
    EXPECT_EQ(hash, c.hash) << c.name << " " << c.pixels << (c.clipped ? " clipped" : "") << how << ": 0x"
                            << std::hex << hash << "ull";
}

TEST(BandRenderIdentity, FullRendersAsPinned)
{
    for (const CCase& c : PinnedCases())
        ExpectPinned(c, "");
}

// Renders split over two to four threads give the pinned bytes of the
// render on one thread, and so does a runner of one thread: a star whose
// sectors are filled apart and merged (on one thread in turn), hilltops, an
// open halo and concenters whose contours are filled in runs apart and
// merged (on one thread in one run).
TEST(BandRenderIdentity, SplitRendersOnOneToFourThreadsAsPinned)
{
    for (int threads = 1; threads <= 4; ++threads) {
        CThreadRenderJobs jobs(threads);
        const CRenderJobsScope scope(&jobs);
        for (const CCase& c : PinnedCases()) {
            const std::string name = c.name;
            if (name.starts_with("star") || name.starts_with("hilltop") || name.starts_with("concenter"))
                ExpectPinned(c, " on " + std::to_string(threads) + " threads");
        }
        if (threads > 1) {
            EXPECT_GE(jobs.runs, 14) << threads << " threads: a render did not use the runner";
        }
    }
}

// Stars of three to seven arms with their points moved at random, plain and
// shaded tops, whole and clipped: split on two to four threads, the buffer
// of the star filled sector after sector.
TEST(BandRenderIdentity, TheStarSplitOverRandomShapesAsInTurn)
{
    CUniform uniform{7ull};
    for (int arms = 3; arms <= 7; ++arms) {
        for (int round = 0; round < 3; ++round) {
            std::unique_ptr<CBlock> block = MakeStar(arms);
            for (CCurve* c = block->head; c != nullptr; c = CBlock::GetNext(c)) {
                for (CCurvePoint* p = c->points.head; p != nullptr; p = p->next) {
                    p->x += uniform(-0.06, 0.06);
                    p->y += uniform(-0.06, 0.06);
                    p->width *= uniform(0.6, 1.6);
                }
            }
            block->topType = round == 1 ? 1 : 0;
            const int pixels = static_cast<int>(uniform(120, 260));
            const CRectangle clip = ClipOf(pixels);
            const CRectangle* clipOrNot = round == 2 ? &clip : nullptr;
            auto render = [&](CRenderJobs* jobs) { return HashOfRender(*block, pixels, clipOrNot, jobs); };
            const uint64_t inTurn = render(nullptr);
            ASSERT_NE(inTurn, 0u) << arms << " " << round;
            EXPECT_GT(CountPresent(block->renderBuffer), 100) << arms << " " << round;
            for (int threads = 2; threads <= 4; ++threads) {
                CThreadRenderJobs jobs(threads);
                EXPECT_EQ(render(&jobs), inTurn) << arms << " arms, round " << round << " at " << pixels
                                                 << " on " << threads << " threads";
            }
        }
    }
}

// Hilltops with their points moved at random, a halo from closed to fully
// open, plain and shaded tops (the normals' values), the top placed by hand
// near or outside the outline, whole and clipped; and concenters so moved:
// filled in runs on two to four threads, the buffer of the fill in one run.
TEST(BandRenderIdentity, TheContoursSplitOverRandomShapesAsInOneRun)
{
    CUniform uniform{23ull};
    for (int round = 0; round < 12; ++round) {
        const bool concenter = round % 4 == 3;
        std::unique_ptr<CBlock> block = concenter ? MakeDefault<CBlockConcenter>()
                                                  : MakeHilltop(round % 3 == 0 ? 1.0 : uniform(1.0, 2.85));
        for (CCurve* c = block->head; c != nullptr; c = CBlock::GetNext(c)) {
            for (CCurvePoint* p = c->points.head; p != nullptr; p = p->next) {
                p->x += uniform(-0.05, 0.05);
                p->y += uniform(-0.05, 0.05);
            }
        }
        if (!concenter && round % 5 == 4) {
            auto& hilltop = static_cast<CBlockHilltop&>(*block);
            hilltop.topAuto = 0;
            hilltop.GetTopPoint()->flags &= ~kPointAutoTop;
            hilltop.GetTopPoint()->x = uniform(-0.2, 1.2);
        }
        block->topType = round % 2;
        const int pixels = static_cast<int>(uniform(150, 420));
        const CRectangle clip = ClipOf(pixels);
        const CRectangle* clipOrNot = round % 3 == 1 ? &clip : nullptr;
        auto render = [&](CRenderJobs* jobs) { return HashOfRender(*block, pixels, clipOrNot, jobs); };
        const uint64_t inOneRun = render(nullptr);
        ASSERT_NE(inOneRun, 0u) << round;
        for (int threads = 2; threads <= 4; ++threads) {
            CThreadRenderJobs jobs(threads);
            EXPECT_EQ(render(&jobs), inOneRun)
                << "round " << round << " at " << pixels << " on " << threads << " threads";
            EXPECT_GE(jobs.runs, 2) << "round " << round << ": the contours were not split";
        }
    }
}

// Each band type with its shape's points moved at random (and its width
// points widened or narrowed), rendered at a random size, whole or clipped:
// the fillers give the same buffer as their plain form.
TEST(BandRenderIdentity, FullRendersAsThePlainFillingOverRandomShapes)
{
    const std::vector<std::pair<const char*, std::function<std::unique_ptr<CBlock>()>>> types = {
        {"star3", [] { return MakeStar(3); }},
        {"star6", [] { return MakeStar(6); }},
        {"concenter", MakeDefault<CBlockConcenter>},
        {"hilltop", [] { return MakeHilltop(1.0); }},
        {"ridge", MakeDefault<CBlockRidge>},
        {"snake", [] { return MakeSnake(true); }},
        {"ring", MakeRing},
    };
    CUniform uniform{99ull};
    for (const auto& [name, make] : types) {
        for (int round = 0; round < 3; ++round) {
            std::unique_ptr<CBlock> block = make();
            for (CCurve* c = block->head; c != nullptr; c = CBlock::GetNext(c)) {
                for (CCurvePoint* p = c->points.head; p != nullptr; p = p->next) {
                    p->x += uniform(-0.04, 0.04);
                    p->y += uniform(-0.04, 0.04);
                    p->width *= uniform(0.7, 1.4);
                }
            }
            const int pixels = static_cast<int>(uniform(90, 230));
            const bool clipped = round == 2;
            const CRectangle clip = ClipOf(pixels);
            uint64_t hashes[2];
            for (const bool plain : {true, false}) {
                InvalidateBlock(*block);
                SetPlainBandFilling(plain);
                const bool rendered =
                    block->UpdateBuffer(BufferObjectRender, ViewOfPixels(pixels), nullptr, UpdateUrgencyFull,
                                        nullptr, clipped ? &clip : nullptr);
                SetPlainBandFilling(false);
                ASSERT_TRUE(rendered) << name << " " << round;
                hashes[plain] = HashBuffer(block->renderBuffer);
            }
            EXPECT_GT(CountPresent(block->renderBuffer), 100) << name << " " << round;
            EXPECT_EQ(hashes[0], hashes[1]) << name << " " << round << " at " << pixels;
        }
    }
}

// A shaded top is lit by the normals of its render, which the other tops do
// without: a block turned shaded after a render without them renders as the
// plain filling does, and as a block shaded from the start.
TEST(BandRenderIdentity, AShadedTopRendersItsNormalsAfterAPlainOne)
{
    const std::vector<std::pair<const char*, std::function<std::unique_ptr<CBlock>()>>> types = {
        {"star5", [] { return MakeStar(5); }},
        {"concenter", MakeDefault<CBlockConcenter>},
        {"hilltop", [] { return MakeHilltop(1.0); }},
        {"ridge", MakeDefault<CBlockRidge>},
    };
    constexpr int kPixels = 200;
    auto render = [](CBlock& block, bool plain) {
        InvalidateBlock(block);
        SetPlainBandFilling(plain);
        const bool rendered = block.UpdateBuffer(BufferObjectRender, ViewOfPixels(kPixels), nullptr,
                                                 UpdateUrgencyFull, nullptr, nullptr);
        SetPlainBandFilling(false);
        return rendered ? HashBuffer(block.renderBuffer) : 0;
    };
    for (const auto& [name, make] : types) {
        std::unique_ptr<CBlock> shaded = make();
        shaded->topType = 1;
        const uint64_t reference = render(*shaded, true);
        ASSERT_NE(reference, 0u) << name;
        EXPECT_GT(CountPresent(shaded->renderBuffer), 100) << name;

        std::unique_ptr<CBlock> turned = make();
        const uint64_t plainTop = render(*turned, false);
        ASSERT_NE(plainTop, 0u) << name;
        turned->topType = 1;
        EXPECT_EQ(render(*turned, false), reference) << name;
        EXPECT_EQ(render(*shaded, false), reference) << name;
        EXPECT_NE(plainTop, reference) << name << ": the shading changed nothing";
    }
}

} // namespace
