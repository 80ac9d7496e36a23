// Checks that every block type's render tests share: the default shape pinned
// at the two sizes of the classic views (a hash of the render buffer and the
// picture of it over white, see render_fixture.h), and renders that give the
// same buffer again and with the canvas and the icon rendered on two threads
// at once.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <thread>

#include "blocks/block.h"
#include "foundation/maths/rectangle.h"
#include "blocks/testing/render_fixture.h"

// One pinned render: the picture's size, its PNG beside the tests, the hash.
struct CGoldenRender {
    int pixels;
    const char* picture;
    uint64_t hash;
};

inline bool RenderFull(CBlock& block, const CPaintNormalBase& view, EBufferObject target = BufferObjectRender)
{
    return block.UpdateBuffer(target, view, nullptr, UpdateUrgencyFull, nullptr, nullptr);
}

// make(block) gives a block its shape and colours; Block is the type.
template <class Block, class Make>
void CheckGoldenRenders(Make make, std::initializer_list<CGoldenRender> cases)
{
    for (const CGoldenRender& c : cases) {
        Block block;
        make(block);
        ASSERT_TRUE(RenderFull(block, ViewOfPixels(c.pixels))) << c.picture;
        const uint64_t hash = HashBuffer(block.renderBuffer);
        // The icon buffer renders the same pixels.
        ASSERT_TRUE(RenderFull(block, ViewOfPixels(c.pixels), BufferObjectIcon)) << c.picture;
        EXPECT_EQ(HashBuffer(block.iconBuffer), hash) << c.picture;
        CPaintNormal surface;
        PaintOverWhite(block, BufferObjectIcon, surface);
        CheckGoldenPicture(surface, std::string(LUMIVOR_TEST_DATA) + "/" + c.picture, hash);
        EXPECT_EQ(hash, c.hash) << c.picture << std::hex << " 0x" << hash;
    }
}

// The block renders at the view, then again, then `rounds` times with the
// canvas and the icon buffer on two threads at once, always to the same
// buffer; beforeRound(round) may change what a render must set right.
template <class BeforeRound>
void CheckSameRenderTwiceAndOnTwoThreads(CBlock& block, const CPaintNormalBase& view, int rounds,
                                         BeforeRound beforeRound)
{
    ASSERT_TRUE(RenderFull(block, view));
    const uint64_t reference = HashBuffer(block.renderBuffer);
    InvalidateBlock(block);
    ASSERT_TRUE(RenderFull(block, view));
    EXPECT_EQ(HashBuffer(block.renderBuffer), reference);
    for (int round = 0; round < rounds; ++round) {
        InvalidateBlock(block);
        beforeRound(round);
        bool canvas = false, icon = false;
        std::thread a([&] { canvas = RenderFull(block, view); });
        std::thread b([&] { icon = RenderFull(block, view, BufferObjectIcon); });
        a.join();
        b.join();
        ASSERT_TRUE(canvas && icon) << round;
        EXPECT_EQ(HashBuffer(block.renderBuffer), reference) << round;
        EXPECT_EQ(HashBuffer(block.iconBuffer), reference) << round;
    }
}
