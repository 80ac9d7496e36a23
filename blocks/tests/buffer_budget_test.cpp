#include "blocks/buffer_budget.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

#include "blocks/testing/render_fixture.h"
#include "blocks/testing/test_document.h"
#include "blocks/types/solid_block.h"
#include "foundation/testing/sanitizer.h"

namespace {

// At this view the picture is 800 pixels wide: a square of side 0.08 is
// rendered 64 x 64.
const CPaintNormalBase kView = ViewOfPixels(800);
constexpr double kSide = 0.08;

// A square block at row `index / 10`, column `index % 10` of a grid that
// leaves room between the squares.
std::unique_ptr<CBlockSolid> SquareBlock(int index)
{
    auto block = std::make_unique<CBlockSolid>();
    const double x = (index % 10) * 0.1;
    const double y = (index / 10 % 10) * 0.1;
    AddCurve(*block, {{x, y}, {x + kSide, y}, {x + kSide, y + kSide}, {x, y + kSide}});
    return block;
}

bool Render(CBlock& block)
{
    return block.UpdateBuffer(BufferObjectRender, kView, nullptr, UpdateUrgencyFull, nullptr, nullptr);
}

size_t ResidentBytes()
{
    long pages = 0, resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr)
        return 0;
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
        resident = 0;
    std::fclose(statm);
    return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Every case sets the program's budget and puts its limit back.
class BufferBudgetTest : public ::testing::Test {
protected:
    void SetUp() override { m_previousLimit = Budget().GetLimit(); }
    void TearDown() override { Budget().SetLimit(m_previousLimit); }

    static CRenderBufferBudget& Budget() { return CRenderBufferBudget::Get(); }

    // The bytes one square's buffer takes.
    static size_t SquareBytes()
    {
        const auto block = SquareBlock(0);
        EXPECT_TRUE(Render(*block));
        return CRenderBufferBudget::BytesOf(block->renderBuffer);
    }

    size_t m_previousLimit = 0;
};

TEST_F(BufferBudgetTest, TheBuffersUsedLongestAgoAreFreedAndRenderAgainTheSame)
{
    const size_t one = SquareBytes();
    ASSERT_GT(one, size_t{64 * 64 * sizeof(CBufferCell)} - 1);
    const size_t before = Budget().GetTotal();
    Budget().SetLimit(before + 20 * one);

    std::vector<std::unique_ptr<CBlockSolid>> blocks;
    std::vector<uint64_t> hashes;
    for (int i = 0; i < 40; ++i) {
        blocks.push_back(SquareBlock(i));
        ASSERT_TRUE(Render(*blocks.back()));
        hashes.push_back(HashBuffer(blocks.back()->renderBuffer));
        EXPECT_LE(Budget().GetTotal(), Budget().GetLimit()) << "after block " << i;
    }
    for (int i = 0; i < 40; ++i) {
        const CBlockBuffer& buffer = blocks[i]->renderBuffer;
        if (i < 20) {
            EXPECT_EQ(buffer.state, BufferMustRender) << i;
            EXPECT_EQ(CRenderBufferBudget::BytesOf(buffer), 0u) << i;
        } else {
            EXPECT_EQ(buffer.state, BufferRendered) << i;
        }
    }

    // Shown again, the first block renders as before; the oldest of the
    // others makes room.
    ASSERT_TRUE(Render(*blocks[0]));
    EXPECT_EQ(HashBuffer(blocks[0]->renderBuffer), hashes[0]);
    EXPECT_EQ(blocks[20]->renderBuffer.state, BufferMustRender);
    EXPECT_EQ(blocks[21]->renderBuffer.state, BufferRendered);

    // A buffer used again, without a render, counts as the newest.
    ASSERT_TRUE(Render(*blocks[21]));
    ASSERT_TRUE(Render(*SquareBlock(99)));
    EXPECT_EQ(blocks[21]->renderBuffer.state, BufferRendered);
    EXPECT_EQ(blocks[22]->renderBuffer.state, BufferMustRender);
}

TEST_F(BufferBudgetTest, TheNewestBuffersStayEvenOverTheLimit)
{
    std::vector<std::unique_ptr<CBlockSolid>> blocks;
    Budget().SetLimit(0);
    const int count = static_cast<int>(CRenderBufferBudget::kKeptRecent) + 4;
    for (int i = 0; i < count; ++i) {
        blocks.push_back(SquareBlock(i));
        ASSERT_TRUE(Render(*blocks.back()));
    }
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(blocks[i]->renderBuffer.state, i < 4 ? BufferMustRender : BufferRendered) << i;
}

TEST_F(BufferBudgetTest, AGoneBlockIsNoLongerCounted)
{
    const size_t before = Budget().GetTotal();
    {
        const auto block = SquareBlock(3);
        ASSERT_TRUE(Render(*block));
        EXPECT_EQ(Budget().GetTotal(), before + CRenderBufferBudget::BytesOf(block->renderBuffer));
    }
    EXPECT_EQ(Budget().GetTotal(), before);
}

// Twenty thousand small blocks, each rendered as a whole picture's pass
// renders it, once took a buffer each: 64 x 64 cells of 16 bytes, 1.3 GB.
TEST_F(BufferBudgetTest, TwentyThousandSmallBlocksStayUnderAGigabyte)
{
    // Instrumented renders are many times slower: there only the budget's
    // bound is checked, over fewer blocks.
    const int kBlocks = kUnderSanitizer ? 2000 : 20000;
    constexpr size_t kGigabyte = size_t{1} << 30;
    const size_t one = SquareBytes();
    if (kUnderSanitizer)
        Budget().SetLimit(200 * one);
    const size_t residentBefore = ResidentBytes();
    std::vector<std::unique_ptr<CBlockSolid>> blocks;
    blocks.reserve(kBlocks);
    for (int i = 0; i < kBlocks; ++i) {
        blocks.push_back(SquareBlock(i));
        ASSERT_TRUE(Render(*blocks.back())) << i;
    }
    EXPECT_LE(Budget().GetTotal(), Budget().GetLimit() + CRenderBufferBudget::kKeptRecent * one);
    // A sanitizer holds freed memory back and keeps shadow memory: the
    // process's size says nothing there.
    if (!kUnderSanitizer) {
        EXPECT_LT(ResidentBytes() - residentBefore, kGigabyte);
    }
}

} // namespace
