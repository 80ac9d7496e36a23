/*
 * Checks the stored record of a block buffer and the passes that merge layers into brightness and
 * hue grids. The record tests fill a sample buffer, turn it into bytes through an in-memory file,
 * patch or shorten those bytes at fixed offsets and load them into another buffer. Where a load
 * must fail, the target buffer is written out before and after and the bytes compared, so a partly
 * applied load shows up. The grid tests run the passes over one-row layers with hand-picked
 * weights; the passes build on what a grid already holds, so the order of calls matters.
 */
#include "foundation/raster/block_buffer.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/stream/object_stream.h"
#include "foundation/maths/rectangle.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Archives the buffer into an in-memory file and returns a copy of the bytes, taken while the file
// still exists. Comparing two such results is how the tests decide that two buffers are equal.
Bytes Write(CBlockBuffer& buffer)
{
    CMyFile file;
    EXPECT_TRUE(file.Open(u"", CMyFile::kOpenMemory | CMyFile::kOpenRead | CMyFile::kOpenWrite));
    file.mode = CMyFile::kModeWrite;
    buffer.Archive(file);
    file.mode = CMyFile::kModeIdle;
    EXPECT_FALSE(file.noIds) << "the id option is restored after the record";
    return Bytes(file.GetBuffer(), file.GetBuffer() + file.GetLength());
}

// Reads a record with the stream's three-pass load; false when it throws the
// bad-file message.
bool Read(CBlockBuffer& buffer, const Bytes& bytes)
{
    // The bytes are first written to a memory file and the position moved back to the start, so
    // that ReadObject meets the record from its first byte.
    CMyFile file;
    EXPECT_TRUE(file.Open(u"", CMyFile::kOpenMemory | CMyFile::kOpenRead | CMyFile::kOpenWrite));
    file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    file.SeekToBegin();
    try {
        file.ReadObject(buffer);
    } catch (const CString& message) {
        // Only a thrown CString counts as a refused record, and its text is checked here; an
        // exception of another type leaves this function and fails the test.
        EXPECT_EQ(message, CString(kBadStreamMessage));
        return false;
    }
    return true;
}

// Overwrites four bytes in the host's byte order. It goes through memcpy because fields after the
// one-byte flags sit at odd offsets; offset + 4 must lie within the bytes.
void PutInt(Bytes& bytes, size_t offset, int32_t value)
{
    std::memcpy(bytes.data() + offset, &value, 4);
}
int32_t GetInt(const Bytes& bytes, size_t offset)
{
    int32_t value;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// A 3 x 2 buffer at (10, 20) with a second channel, rendered, in a scale form.
void FillSample(CBlockBuffer& buffer)
{
    // The rectangle's right and bottom edges are inclusive: 10 to 12 gives three columns, 20 to 21
    // two rows. A failed ASSERT here leaves only this helper, not the test that called it.
    ASSERT_TRUE(buffer.SetRect(10, 20, 12, 21));
    for (int y = 20; y <= 21; ++y)
        for (int x = 10; x <= 12; ++x)
            buffer.cells.At(x, y) = CBufferCell{(x + y) % 2 == 0, (x - 10) * 0.25 + (y - 20) * 0.125};
    // The flag and the second grid go together: with the flag set, a record loads only if the
    // second grid covers the same rectangle as the cells.
    buffer.hasSecondChannel = true;
    ASSERT_TRUE(buffer.secondValues.SetRect(CRectangle{10, 20, 12, 21}));
    for (int y = 20; y <= 21; ++y)
        for (int x = 10; x <= 12; ++x)
            buffer.secondValues.At(x, y) = x * 100.0 + y;
    buffer.state = BufferRendered;
    buffer.transform.Scale(0, 0, 1.5);
}

// Offsets in the record of the sample buffer (noIds: no ids in front of rows).
constexpr size_t kCellsRows = 4; // after the chunk size
constexpr size_t kFirstRowCount = 8;
constexpr size_t kCellChunk = 13; // size field + present + weight
// Each row is a 4-byte count followed by its three cells, so the cells end at 8 + 2 * (4 + 3 * 13)
// = 94. These offsets hold only for the 3 x 2 sample and must change with it.
constexpr size_t kCellsEnd = kFirstRowCount + 2 * (4 + 3 * kCellChunk);
constexpr size_t kCellsBounds = kCellsEnd; // left, top, right, bottom, width, height
constexpr size_t kHasSecond = kCellsBounds + 24;
constexpr size_t kSecondRows = kHasSecond + 1;
// A second value takes 12 bytes, a 4-byte size field and a double. With the flag at 118 and the
// row count at 119, the grid ends at 123 + 2 * (4 + 3 * 12) = 203.
constexpr size_t kSecondEnd = kSecondRows + 4 + 2 * (4 + 3 * 12);
constexpr size_t kSecondBounds = kSecondEnd;
constexpr size_t kState = kSecondBounds + 24;
constexpr size_t kTransform = kState + 4;
// Eight doubles and then nine more stand before the slot, which puts it at 231 + 64 + 72 = 367;
// the sine and cosine after it bring the record to 387 bytes.
constexpr size_t kMappingSlot = kTransform + 8 * 8 + 72;
constexpr size_t kRecordSize = kMappingSlot + 4 + 16;

TEST(BlockBuffer, NewBufferAndItsRecord)
{
    CBlockBuffer buffer;
    EXPECT_EQ(buffer.state, BufferMustRender);
    EXPECT_EQ(buffer.transform.mapping, CTransform2D::MappingIdentity);
    EXPECT_EQ(buffer.cells.rows.GetCount(), 0);
    EXPECT_FALSE(buffer.hasSecondChannel);

    const Bytes bytes = Write(buffer);
    // chunk size, rows 0, six bounds, flag, rows 0, seven int32, 8 + 9 doubles,
    // mapping slot, sine and cosine.
    ASSERT_EQ(bytes.size(), 4u + 4 + 24 + 1 + 4 + 28 + 64 + 72 + 4 + 16);
    // The chunk size counts its own four bytes, so it equals the length of the whole record.
    EXPECT_EQ(GetInt(bytes, 0), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(GetInt(bytes, 4), 0) << "no cell rows";
    EXPECT_EQ(GetInt(bytes, 33), 0) << "no rows of second values";
    // The second grid's row count is at 33, and its six bounds follow directly because there are
    // no rows, so the state is at 61.
    EXPECT_EQ(GetInt(bytes, 33 + 4 + 24), BufferMustRender);
}

TEST(BlockBuffer, RecordRoundTripsByteForByte)
{
    CBlockBuffer original;
    FillSample(original);
    const Bytes first = Write(original);
    ASSERT_EQ(first.size(), kRecordSize);
    EXPECT_EQ(GetInt(first, kCellsRows), 2);
    EXPECT_EQ(GetInt(first, kFirstRowCount), 3);
    EXPECT_EQ(GetInt(first, kCellsBounds + 16), 3) << "width";
    EXPECT_EQ(first[kHasSecond], 1);
    EXPECT_EQ(GetInt(first, kState), BufferRendered);
    EXPECT_EQ(GetInt(first, kMappingSlot), 0) << "no code address is stored";

    CBlockBuffer copy;
    ASSERT_TRUE(Read(copy, first));
    // Writing the copy again compares every stored field at once; the checks below pin single
    // values that a matching mistake in reading and writing could hide.
    EXPECT_EQ(Write(copy), first);
    EXPECT_EQ(copy.cells.left, 10);
    EXPECT_EQ(copy.cells.bottom, 21);
    EXPECT_TRUE(copy.cells.At(10, 20).present);
    EXPECT_FALSE(copy.cells.At(11, 20).present);
    // The last cell's weight is 2 * 0.25 + 1 * 0.125 = 0.625. Its coordinates add up to 33, an odd
    // number, so the weight is stored even though the cell is not present.
    EXPECT_EQ(copy.cells.At(12, 21).weight, 0.625);
    EXPECT_EQ(copy.secondValues.At(11, 21), 1121.0);
    EXPECT_EQ(copy.state, BufferRendered);
    EXPECT_EQ(copy.transform.scaleFactor, 1.5) << "the stored doubles remain";
    EXPECT_EQ(copy.transform.mapping, CTransform2D::MappingIdentity);

    // Whatever the mapping slot holds, the reader takes the identity.
    Bytes patched = first;
    PutInt(patched, kMappingSlot, static_cast<int32_t>(0xDEADBEEF));
    CBlockBuffer other;
    // The target starts with a translation, so finding the identity afterwards shows that the load
    // itself set it.
    other.transform.Translate(1, 1);
    ASSERT_TRUE(Read(other, patched));
    EXPECT_EQ(other.transform.mapping, CTransform2D::MappingIdentity);
}

TEST(BlockBuffer, EmptiedGridsAreStoredAsEmpty)
{
    // Emptying a grid keeps its old bounds; the record stores it as 0 x 0, and
    // a stored empty grid with other bounds reads as 0 x 0 too.
    CBlockBuffer buffer;
    FillSample(buffer);
    buffer.hasSecondChannel = false;
    buffer.secondValues.RemoveAll();
    const Bytes first = Write(buffer);
    CBlockBuffer copy;
    ASSERT_TRUE(Read(copy, first));
    EXPECT_EQ(copy.secondValues.height, 0);
    EXPECT_EQ(copy.secondValues.width, 0);
    EXPECT_EQ(Write(copy), first);

    Bytes stale = Write(copy);
    // With no rows stored, the second grid's bounds follow its row count directly, at 119 + 4 =
    // 123, and not at kSecondBounds. Width and height are the fifth and sixth of the six numbers,
    // hence + 16 and + 20.
    const size_t secondBounds = kSecondRows + 4;
    PutInt(stale, secondBounds + 16, 7);
    PutInt(stale, secondBounds + 20, 9);
    CBlockBuffer fromStale;
    ASSERT_TRUE(Read(fromStale, stale));
    EXPECT_EQ(fromStale.secondValues.width, 0);
    EXPECT_EQ(fromStale.secondValues.height, 0);
}

TEST(BlockBuffer, ShortRecordsKeepWhatTheyDoNotHold)
{
    CBlockBuffer source;
    FillSample(source);
    const Bytes full = Write(source);

    // The record cut after its first `length` bytes (the chunk size says so).
    auto cut = [&full](size_t length) {
        Bytes bytes(full.begin(), full.begin() + length);
        PutInt(bytes, 0, static_cast<int32_t>(length));
        return bytes;
    };
    // Gives the target values that differ from the sample in its grid, state and transform, so
    // each check can tell a kept value from a loaded one.
    auto previous = [](CBlockBuffer& buffer) {
        ASSERT_TRUE(buffer.SetRect(0, 0, 0, 0));
        buffer.cells.At(0, 0) = CBufferCell{true, 0.5};
        buffer.state = BufferApproximate;
        buffer.transform.Rotate(0, 0, 1);
    };

    {
        SCOPED_TRACE("nothing but the chunk size");
        CBlockBuffer buffer;
        previous(buffer);
        const Bytes before = Write(buffer);
        ASSERT_TRUE(Read(buffer, cut(4)));
        EXPECT_EQ(Write(buffer), before);
    }
    {
        SCOPED_TRACE("grids and state, no transform");
        CBlockBuffer buffer;
        previous(buffer);
        ASSERT_TRUE(Read(buffer, cut(kTransform)));
        EXPECT_EQ(buffer.cells.width, 3);
        EXPECT_EQ(buffer.cells.At(12, 21).weight, 0.625);
        EXPECT_EQ(buffer.state, BufferRendered);
        EXPECT_EQ(buffer.transform.mapping, CTransform2D::MappingRotation);
        EXPECT_EQ(buffer.transform.rotateAngle, 1);
        // The sample was scaled by 1.5, so a factor of 1 shows that no part of the stored
        // transform was taken.
        EXPECT_EQ(buffer.transform.scaleFactor, 1);
    }
    {
        SCOPED_TRACE("everything but the sine and cosine");
        CBlockBuffer buffer;
        previous(buffer);
        const double sine = buffer.transform.rotateSin;
        ASSERT_TRUE(Read(buffer, cut(kMappingSlot + 4)));
        // The slot is inside this record, so the earlier rotation mapping gives way to the
        // identity, while the sine beyond the cut keeps its earlier value.
        EXPECT_EQ(buffer.transform.mapping, CTransform2D::MappingIdentity);
        EXPECT_EQ(buffer.transform.rotateSin, sine);
    }
    {
        SCOPED_TRACE("cut inside the cells: a bad file, the buffer untouched");
        CBlockBuffer buffer;
        previous(buffer);
        const Bytes before = Write(buffer);
        // The cut falls at byte 30, five bytes into the second cell: its size field and present
        // flag are there, its weight is not.
        EXPECT_FALSE(Read(buffer, cut(kFirstRowCount + 4 + kCellChunk + 5)));
        EXPECT_EQ(Write(buffer), before);
    }
    {
        SCOPED_TRACE("cut after the cells, before their bounds: rows disagree with the old bounds");
        CBlockBuffer buffer;
        previous(buffer);
        const Bytes before = Write(buffer);
        // The record holds two rows of three cells, but the bounds left in the target describe a
        // single cell. Accepting the rows would leave bounds that do not describe them.
        EXPECT_FALSE(Read(buffer, cut(kCellsEnd)));
        EXPECT_EQ(Write(buffer), before);
    }
}

// Counts and bounds that disagree would send later grid accesses out of range:
// the read fails as a bad file and the buffer stays as it was.
TEST(BlockBuffer, CountsThatDisagreeWithTheBoundsAreABadFile)
{
    struct Case {
        std::string name;
        std::function<void(CBlockBuffer&)> alter; // before writing
        std::function<void(Bytes&)> corrupt;      // after writing
    };
    auto none = [](auto&) {};
    const std::vector<Case> cases = {
        {"height larger than the rows",
         [](CBlockBuffer& b) {
             // Bottom moves along with the height, 20 to 22 being three rows, so the bounds agree
             // with each other and only the number of stored rows can give the error away.
             b.cells.height = 3;
             b.cells.bottom = 22;
         },
         none},
        {"width larger than the cells",
         [](CBlockBuffer& b) {
             b.cells.width = 4;
             b.cells.right = 13;
         },
         none},
        {"bounds wider than the width", [](CBlockBuffer& b) { b.cells.right = 500; }, none},
        {"bounds at the ends of int",
         [](CBlockBuffer& b) {
             // The span from INT32_MIN to INT32_MAX is 4294967296 columns, more than 32 bits hold,
             // so a check that computes right - left + 1 in int would overflow.
             b.cells.left = INT32_MIN;
             b.cells.right = INT32_MAX;
         },
         none},
        {"rows of different lengths", [](CBlockBuffer& b) { b.cells.rows[1].SetSize(2); }, none},
        {"second channel over another rectangle",
         [](CBlockBuffer& b) {
             // Columns 11 to 13 are still three, so the second grid is sound in itself and fails
             // only when compared with the cells' columns 10 to 12.
             b.secondValues.left = 11;
             b.secondValues.right = 13;
         },
         none},
        {"second channel flag without values", [](CBlockBuffer& b) { b.secondValues.RemoveAll(); }, none},
        {"second values of another shape", [](CBlockBuffer& b) { b.secondValues.rows.SetSize(1); }, none},
        {"a row count that cannot fit", none, [](Bytes& b) { PutInt(b, kCellsRows, 0x7FFFFFFF); }},
        {"a cell count that cannot fit", none, [](Bytes& b) { PutInt(b, kFirstRowCount, 0x10000000); }},
        {"a negative cell count", none, [](Bytes& b) { PutInt(b, kFirstRowCount, -1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBlockBuffer source;
        FillSample(source);
        // The altered source is written as it stands, so the disagreement reaches the record; it
        // is the load that has to refuse it.
        c.alter(source);
        Bytes bytes = Write(source);
        c.corrupt(bytes);

        CBlockBuffer buffer;
        ASSERT_TRUE(buffer.SetRect(5, 5, 6, 6));
        buffer.cells.At(6, 6).weight = 0.75;
        const Bytes before = Write(buffer);
        EXPECT_FALSE(Read(buffer, bytes));
        EXPECT_EQ(Write(buffer), before);
    }

    // Without a second channel the second grid need not match the cells, but
    // its own shape must still hold.
    CBlockBuffer plain;
    FillSample(plain);
    plain.hasSecondChannel = false;
    plain.secondValues.left = 11;
    plain.secondValues.right = 13;
    CBlockBuffer reread;
    EXPECT_TRUE(Read(reread, Write(plain)));
    // Columns 11 to 14 make four against a stored width of 3, so the second grid now contradicts
    // itself and is refused even with the flag off.
    plain.secondValues.right = 14;
    EXPECT_FALSE(Read(reread, Write(plain)));
}

// ---------------------------------------------------------------------------
// Effect passes

// A layer over (0, 0)-(width - 1, 0) whose buffer holds the given weights
// (weight < 0: not present).
struct CLayerFixture {
    // The layer points at the buffer in this same object, so a fixture has to stay in place while
    // its layer is used; a copy's layer would still point at the first one's buffer.
    CBlockBuffer buffer;
    CBlockLayer layer;
    CLayerFixture(const std::vector<double>& weights, const std::vector<CAlphaCell>& alphas,
                  CLayerOwner* block)
    {
        const int width = static_cast<int>(weights.size());
        EXPECT_TRUE(buffer.SetRect(0, 0, width - 1, 0));
        EXPECT_TRUE(layer.cells.SetRect(CRectangle{0, 0, width - 1, 0}));
        for (int x = 0; x < width; ++x) {
            buffer.cells.At(x, 0) = CBufferCell{weights[x] >= 0, weights[x] < 0 ? 0 : weights[x]};
            layer.cells.At(x, 0) = alphas[x];
        }
        layer.buffer = &buffer;
        layer.block = block;
    }
};

// Makes distinct non-null pointers that stand for owners. There is no object behind them: the
// tests only compare them and must not follow them.
CLayerOwner* FakeBlock(int n)
{
    return reinterpret_cast<CLayerOwner*>(static_cast<intptr_t>(0x1000 * n));
}

TEST(EffectGrids, BrightnessCompositionOwnersAndClamp)
{
    CLayerOwner* effector = FakeBlock(1);
    CLayerOwner* other = FakeBlock(2);
    CLayerOwner* earlier = FakeBlock(3);
    // Pixels: 0 effector leads, 1 layer cell leads, 2 neither beats the top
    // weight, 3 not present, 4 weight 0, 5 clamps at 1.
    CLayerFixture fixture(
        {0.8, 0.3, 0.2, -1, 0, 1.0},
        {{other, 0.5, 0}, {other, 0.9, 0.5}, {other, 0.1, 0}, {other, 1, 0}, {other, 1, 0}, {other, 0, 0}},
        effector);
    fixture.layer.brightness = 0.5;
    TGrid<CBrightnessCell> grid;
    ASSERT_TRUE(grid.SetRect(CRectangle{0, 0, 6, 0})); // one column beyond the layer
    for (int x = 0; x <= 6; ++x)
        grid.At(x, 0) = CBrightnessCell{earlier, 0.0, 0.25};
    // Starts pixel 5 high enough to pass the limit: 0.9 + 1.0 * 0.5 = 1.4, which is held at 1.
    grid.At(5, 0).brightness = 0.9;

    CompositeFrom(grid, fixture.layer);
    EXPECT_EQ(grid.At(0, 0).owner, effector);
    EXPECT_EQ(grid.At(0, 0).topWeight, 0.8);
    EXPECT_DOUBLE_EQ(grid.At(0, 0).brightness, 0.8 * 0.5);
    EXPECT_EQ(grid.At(1, 0).owner, other);
    EXPECT_EQ(grid.At(1, 0).topWeight, 0.9);
    // The third number of the layer cell, 0.5 here, takes away its share: (1 - 0.5) * weight 0.3 *
    // brightness 0.5 = 0.075. The other pixels have 0 there and keep the full product.
    EXPECT_DOUBLE_EQ(grid.At(1, 0).brightness, 0.5 * 0.3 * 0.5);
    // Neither the buffer's 0.2 nor the layer cell's 0.1 exceeds the top weight of 0.25 already in
    // the grid, so the earlier owner stays.
    EXPECT_EQ(grid.At(2, 0).owner, earlier);
    EXPECT_EQ(grid.At(2, 0).topWeight, 0.25);
    EXPECT_DOUBLE_EQ(grid.At(2, 0).brightness, 0.2 * 0.5) << "brightness adds even without the lead";
    EXPECT_EQ(grid.At(3, 0).brightness, 0);
    EXPECT_EQ(grid.At(4, 0).brightness, 0);
    EXPECT_EQ(grid.At(5, 0).brightness, 1.0);
    EXPECT_EQ(grid.At(6, 0).owner, earlier) << "outside the layer";

    // A darkening block subtracts, down to -1.
    fixture.layer.brighten = false;
    fixture.layer.brightness = 3;
    CompositeFrom(grid, fixture.layer);
    // Pixel 0 held 0.4 from the first pass; taking away 0.8 * 3 = 2.4 gives -2, which is held at
    // -1.
    EXPECT_EQ(grid.At(0, 0).brightness, -1.0);

    // No buffer, or no cells: nothing happens.
    CBlockLayer empty;
    // There is no result to compare; the call only has to return with neither a buffer nor cells
    // set.
    CompositeFrom(grid, empty);
}

TEST(EffectGrids, HueResetAndBlend)
{
    CLayerOwner* effector = FakeBlock(1);
    TGrid<CHueCell> grid;
    ResetToRect(grid, CRectangle{0, 0, 3, 0});
    ASSERT_EQ(grid.width, 4);
    for (int x = 0; x < 4; ++x)
        grid.At(x, 0) = CHueCell{FakeBlock(9), 0.3, 0.7, 0.9};
    // The second reset uses the same rectangle on purpose: the cells must be cleared even when the
    // grid's size does not change.
    ResetToRect(grid, CRectangle{0, 0, 3, 0});
    EXPECT_EQ(grid.At(2, 0).owner, nullptr);
    EXPECT_EQ(grid.At(2, 0).hue, 0);
    EXPECT_EQ(grid.At(2, 0).amount, 0);
    EXPECT_EQ(grid.At(2, 0).topWeight, 0);

    CLayerFixture fixture({1, 1, 1, 1}, {{nullptr, 0, 0}, {nullptr, 0, 0}, {nullptr, 0, 0}, {nullptr, 0, 0}},
                          effector);
    // Pixel 0: hue 0.1 with amount 0.5, blended with hue 0.9 at amount 0.5.
    grid.At(0, 0) = CHueCell{nullptr, 0.1, 0.5, 0};
    // Pixel 1: hue 0.2 with amount 0.5 and a near hue 0.4.
    grid.At(1, 0) = CHueCell{nullptr, 0.2, 0.5, 0};
    fixture.layer.hue = 0.9;
    fixture.layer.hueStrength = 0.5;
    CLayerFixture near({-1, 1, -1, -1}, {{nullptr, 0, 0}, {nullptr, 0, 0}, {nullptr, 0, 0}, {nullptr, 0, 0}},
                       effector);
    near.layer.hue = 0.4;
    near.layer.hueStrength = 0.5;

    // This layer goes first because the other one covers all four pixels and would change pixel 1
    // before it is checked.
    BlendFrom(grid, near.layer);
    // The hues are averaged by amount: (0.2 * 0.5 + 0.4 * 0.5) / (0.5 + 0.5) = 0.3, and the
    // amounts add up to 1.
    EXPECT_NEAR(grid.At(1, 0).hue, 0.3, 1e-12);
    EXPECT_EQ(grid.At(1, 0).amount, 1.0);
    EXPECT_EQ(grid.At(1, 0).owner, effector);
    EXPECT_EQ(grid.At(0, 0).hue, 0.1) << "not present in that layer";

    BlendFrom(grid, fixture.layer);
    const double across = grid.At(0, 0).hue;
    EXPECT_TRUE(across < 0.05 || across > 0.95) << "crosses the wrap: " << across;
    // Hue is a circle, so 0.1 counts as 1.1 next to 0.9 and the mean is 1.0. Rounding may leave it
    // just below 1 or just above 0; adding a half before fmod brings both close to 0.5.
    EXPECT_NEAR(std::fmod(across + 0.5, 1.0), 0.5, 1e-12) << "half way between 0.9 and 1.1";
    EXPECT_EQ(grid.At(0, 0).amount, 1.0);

    // Nothing accumulated and nothing added (strength 0 or an opaque-less
    // layer): the blend would divide 0 by 0; the hue stays as it was.
    TGrid<CHueCell> untouched;
    ResetToRect(untouched, CRectangle{0, 0, 3, 0});
    for (int x = 0; x < 4; ++x)
        untouched.At(x, 0).hue = 0.3;
    fixture.layer.hueStrength = 0;
    BlendFrom(untouched, fixture.layer);
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(untouched.At(x, 0).hue, 0.3);
        EXPECT_EQ(untouched.At(x, 0).amount, 0);
        EXPECT_EQ(untouched.At(x, 0).owner, effector) << "the owner still follows the weights";
    }

    // An empty rectangle leaves an empty grid.
    ResetToRect(grid, CRectangle{1, 0, 0, 0});
    EXPECT_EQ(grid.rows.GetCount(), 0);
    EXPECT_EQ(grid.height, 0);
}

} // namespace
