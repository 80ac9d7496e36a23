#include "foundation/containers/segment_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/sysinfo.h>

#include "foundation/threads/fatal_error.h"
#include "foundation/testing/sanitizer.h"

namespace {

// Counts live instances, so that tests see every construction matched by a
// destruction and nothing destroyed twice.
struct Tracked {
    static int live;
    int value = -1;
    Tracked() { ++live; }
    Tracked(const Tracked& other) : value(other.value) { ++live; }
    Tracked& operator=(const Tracked&) = default;
    ~Tracked() { --live; }
};
int Tracked::live = 0;

class TrackedArrayTest : public ::testing::Test {
protected:
    void SetUp() override { Tracked::live = 0; }
    void TearDown() override { EXPECT_EQ(Tracked::live, 0); }
};

TEST(SegmentArrayLocate, BoundaryIndices)
{
    const struct {
        int index, segment, first;
    } cases[] = {
        {0, 0, 0},
        {1023, 0, 0},
        {1024, 1, 1024},
        {4095, 1, 1024},
        {4096, 2, 4096},
        {16383, 2, 4096},
        {16384, 3, 16384},
        {262143, 4, 65536},
        {262144, 5, 262144},
        {67108863, 8, 16777216},
        {67108864, 9, 67108864},
        {0x0FFFFFFF, 9, 67108864},
    };
    for (const auto& c : cases) {
        int segment = -1, first = -1;
        TSegmentArray<int>::Locate(c.index, segment, first);
        EXPECT_EQ(segment, c.segment) << "index " << c.index;
        EXPECT_EQ(first, c.first) << "index " << c.index;
    }
}

// Segment 0 holds 0..1023, segment k (1..9) holds 4^(k+4) .. 4^(k+5) - 1;
// written out here independently of the array's own tables.
int ReferenceFirst(int segment)
{
    return segment == 0 ? 0 : 1 << (2 * (segment + 4));
}

int ReferenceSegment(int index)
{
    int segment = 0;
    while (segment < 9 && index >= ReferenceFirst(segment + 1))
        ++segment;
    return segment;
}

// Any lookup table maps whole aligned blocks of 1024 indices (or more) to one
// row, so checking every index up to 0x20000, then the first and last index
// of every block of 1024 and one index inside it, reaches every row of any
// such table across the whole range without visiting all 2^28 indices.
TEST(SegmentArrayLocate, SegmentsTileTheWholeRange)
{
    long long checked = 0;
    int wrongIndex = -1, wrongSegment = -1, wrongFirst = -1;
    auto check = [&](int index) {
        int segment = -1, first = -1;
        TSegmentArray<int>::Locate(index, segment, first);
        ++checked;
        const int expected = ReferenceSegment(index);
        if (wrongIndex < 0 && (segment != expected || first != ReferenceFirst(expected))) {
            wrongIndex = index;
            wrongSegment = segment;
            wrongFirst = first;
        }
    };
    for (int index = 0; index < 0x20000; ++index)
        check(index);
    for (int block = 0x20000; block < TSegmentArray<int>::kMaxCount; block += 1024) {
        check(block - 1);
        check(block);
        check(block + static_cast<int>((static_cast<uint32_t>(block) * 2654435761u) >> 22)); // 0..1023
    }
    check(TSegmentArray<int>::kMaxCount - 1);
    EXPECT_EQ(wrongIndex, -1) << "index " << wrongIndex << " located in segment " << wrongSegment << " from "
                              << wrongFirst << ", expected segment " << ReferenceSegment(wrongIndex)
                              << " from " << ReferenceFirst(ReferenceSegment(wrongIndex));
    EXPECT_GT(checked, 900000);

    // The segment sizes: 1024, 3072, 12288, ... (x4), ten of them holding
    // exactly the largest count.
    long long total = 0;
    for (int k = 0; k < 10; ++k) {
        const int next = k < 9 ? ReferenceFirst(k + 1) : TSegmentArray<int>::kMaxCount;
        EXPECT_EQ(TSegmentArray<int>::SegmentElements(k), next - ReferenceFirst(k)) << "segment " << k;
        total += TSegmentArray<int>::SegmentElements(k);
    }
    EXPECT_EQ(total, TSegmentArray<int>::kMaxCount);
}

TEST(SegmentArray, EmptyArrayIsAllZero)
{
    TSegmentArray<double> array;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&array);
    // Ten segment pointers and the count; the tail padding is not part of it.
    const size_t used = 10 * sizeof(void*) + sizeof(int32_t);
    for (size_t i = 0; i < used; ++i)
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
    EXPECT_EQ(array.GetCount(), 0);
}

// Growing allocates only the segments the count reaches and never moves an
// element; shrinking frees the segments above the count.
TEST(SegmentArray, SegmentsFollowTheCountAndElementsStayPut)
{
    TSegmentArray<int> array;
    array.SetSize(1024);
    EXPECT_EQ(array.GetAllocatedSegments(), 1);
    for (int i = 0; i < 1024; ++i)
        array[i] = i;
    int* first = &array[0];
    int* last = &array[1023];

    array.SetSize(1025);
    EXPECT_EQ(array.GetAllocatedSegments(), 2);
    EXPECT_EQ(&array[0], first);

    array.SetSize(300000);
    EXPECT_EQ(array.GetAllocatedSegments(), 6);
    EXPECT_EQ(&array[0], first);
    EXPECT_EQ(&array[1023], last);
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(array[i], i);

    // Distinct indices are distinct, writable places.
    for (int i = 0; i < 300000; ++i)
        array[i] = i * 7;
    for (int i = 0; i < 300000; ++i)
        ASSERT_EQ(array[i], i * 7) << "index " << i;

    array.SetSize(5000);
    EXPECT_EQ(array.GetAllocatedSegments(), 3);
    array.SetSize(1000);
    EXPECT_EQ(array.GetAllocatedSegments(), 1);
    EXPECT_EQ(&array[0], first);
    EXPECT_EQ(array[999], 999 * 7);

    array.SetSize(0);
    EXPECT_EQ(array.GetAllocatedSegments(), 0);
    EXPECT_EQ(array.GetCount(), 0);
    array.SetSize(1);
    EXPECT_EQ(array.GetAllocatedSegments(), 1);
    EXPECT_EQ(array.GetCount(), 1);
}

TEST_F(TrackedArrayTest, ConstructsAndDestroysExactlyTheElementsOfTheCount)
{
    TSegmentArray<Tracked> array;
    array.SetSize(5000);
    EXPECT_EQ(Tracked::live, 5000);
    EXPECT_EQ(array[4999].value, -1);
    array.SetSize(1000);
    EXPECT_EQ(Tracked::live, 1000);
    array.SetSize(1200);
    EXPECT_EQ(Tracked::live, 1200);
    EXPECT_EQ(array[1100].value, -1);
    array.RemoveAll();
    EXPECT_EQ(Tracked::live, 0);
    array.SetSize(70000);
    // The destructor releases what is left (checked in TearDown).
}

TEST(SegmentArray, StringElementsStartEmptyAndReleaseTheirText)
{
    TSegmentArray<std::string> array;
    array.SetSize(2000);
    for (int i = 0; i < 2000; ++i)
        ASSERT_TRUE(array[i].empty()) << "index " << i;
    for (int i = 0; i < 2000; ++i)
        array[i] = std::string(100, static_cast<char>('a' + i % 26));
    array.SetSize(10);
    array.SetSize(2000);
    EXPECT_EQ(array[5], std::string(100, 'f'));
    EXPECT_TRUE(array[10].empty());
    EXPECT_TRUE(array[1999].empty());
}

// Adding to an empty array allocates 16 elements; the 17th moves them once into
// a full segment 0, and from then on no element moves.
TEST(SegmentArray, AddAppendsAcrossSegmentBoundaries)
{
    TSegmentArray<int> array;
    std::vector<int*> addresses;
    for (int i = 0; i < 20000; ++i) {
        int* p = array.Add(i * 3);
        ASSERT_EQ(p, &array[i]);
        addresses.push_back(p);
    }
    EXPECT_EQ(array.GetCount(), 20000);
    EXPECT_EQ(array.GetAllocatedSegments(), 4);
    for (int i = 0; i < 20000; ++i) {
        ASSERT_EQ(&array[i], addresses[i]) << "index " << i;
        ASSERT_EQ(array[i], i * 3);
    }
}

// An array asked to be compact first allocates segment 0 for the count it
// first needs (a power of two, at least 16), so a thousand arrays of two
// elements take 16 slots each; any other array takes its whole segment 0 and
// never moves an element.
TEST(SegmentArray, CompactArraysTakeWhatTheyHold)
{
    const struct {
        int count, capacity;
    } cases[] = {
        {1, 16}, {2, 16}, {16, 16}, {17, 32}, {300, 512}, {600, 1024}, {1024, 1024}, {1025, 4096},
    };
    for (const auto& c : cases) {
        TSegmentArray<double> array;
        array.ReserveCompact(c.count);
        array.SetSize(c.count);
        EXPECT_EQ(array.GetCapacity(), c.capacity) << "count " << c.count;
        TSegmentArray<double> plain;
        plain.SetSize(c.count);
        EXPECT_EQ(plain.GetCapacity(), c.count <= 1024 ? 1024 : c.capacity) << "count " << c.count;
    }

    // One array through growth and shrinking: the capacity follows the
    // segments, and appending after a shrink fills what is left.
    const struct {
        int count, capacity;
    } steps[] = {{5000, 16384}, {1000, 1024}, {2, 1024}, {0, 0}, {3, 16}, {20, 1024}, {70000, 262144}};
    TSegmentArray<int> array;
    for (const auto& step : steps) {
        array.ReserveCompact(step.count);
        array.SetSize(step.count);
        EXPECT_EQ(array.GetCapacity(), step.capacity) << "count " << step.count;
    }
    array.SetSize(1000);
    for (int i = 0; i < 5000; ++i)
        array.Add(i);
    EXPECT_EQ(array.GetCapacity(), 16384);
    EXPECT_EQ(array[1000], 0);
    EXPECT_EQ(array[5999], 4999);
}

// Outgrowing the first allocation moves the elements once, values intact, each
// constructed and destroyed exactly once; shrinking keeps the full segment 0,
// so the elements stay put until the array is emptied.
TEST_F(TrackedArrayTest, OutgrowingTheFirstAllocationMovesElementsOnce)
{
    TSegmentArray<Tracked> array;
    array.ReserveCompact(3);
    array.SetSize(3);
    for (int i = 0; i < 3; ++i)
        array[i].value = 10 + i;
    array.SetSize(40);
    EXPECT_EQ(array.GetCapacity(), 1024);
    EXPECT_EQ(Tracked::live, 40);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(array[i].value, 10 + i);
    EXPECT_EQ(array[39].value, -1);

    Tracked* first = &array[0];
    array.SetSize(2);
    array.SetSize(900);
    EXPECT_EQ(&array[0], first);
    EXPECT_EQ(array[1].value, 11);
    EXPECT_EQ(Tracked::live, 900);

    array.SetSize(0);
    EXPECT_EQ(array.GetCapacity(), 0);
    array.ReserveCompact(5);
    array.SetSize(5);
    EXPECT_EQ(array.GetCapacity(), 16);

    // The 17th text is a copy of the first, taken while the first moves.
    TSegmentArray<std::string> texts;
    texts.ReserveCompact(1);
    texts.Add(std::string(40, 'a'));
    for (int i = 1; i < 16; ++i)
        texts.Add(texts[i - 1] + "b");
    texts.Add(texts[0]);
    EXPECT_EQ(texts[16], std::string(40, 'a'));
    EXPECT_EQ(texts[15], std::string(40, 'a') + std::string(15, 'b'));
}

// Adding an element of the array itself, also at the moment a new segment is
// allocated, copies the right value.
// ReserveContiguous puts the elements of the first segments into one block:
// live elements move once, values intact and each constructed and destroyed
// exactly once; the block's segments then stay put while the array shrinks
// and grows within them, and go with the array.
TEST_F(TrackedArrayTest, ContiguousElementsLieInOneBlock)
{
    TSegmentArray<Tracked> array;
    array.SetSize(3000); // segments 0 and 1, each its own block
    for (int i = 0; i < 3000; i += 7)
        array[i].value = i;
    EXPECT_EQ(array.ContiguousData(1024), &array[0]);
    EXPECT_EQ(array.ContiguousData(1025), nullptr);

    array.ReserveContiguous(2000);
    Tracked* data = array.ContiguousData(4096);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(array.ContiguousData(4097), nullptr);
    EXPECT_EQ(Tracked::live, 3000);
    for (int i : {0, 1023, 1024, 2999}) {
        EXPECT_EQ(&array[i], data + i) << i;
        EXPECT_EQ(array[i].value, i % 7 == 0 ? i : -1) << i;
    }

    // Shrinking into segment 0 and growing again keeps the block in place.
    array.SetSize(10);
    EXPECT_EQ(array.ContiguousData(4096), data);
    array.SetSize(4000);
    EXPECT_EQ(&array[3999], data + 3999);
    EXPECT_EQ(Tracked::live, 4000);
    // Beyond the block the next segment is a block of its own.
    array.SetSize(5000);
    EXPECT_EQ(&array[1500], data + 1500);
    EXPECT_EQ(array.ContiguousData(5000), nullptr);
    array[2996].value = 29;
    array[4500].value = 45;
    // Segments 0 .. 2 into one block sized to the count: 5000 rounded up to a
    // sixteenth of 8192, not the 16384 elements that end segment 2.
    array.ReserveContiguous(5000);
    EXPECT_NE(array.ContiguousData(5120), nullptr);
    EXPECT_EQ(array.ContiguousData(5121), nullptr);
    EXPECT_EQ(array.GetCapacity(), 5120);
    EXPECT_EQ(array[2996].value, 29);
    EXPECT_EQ(array[4500].value, 45);
    EXPECT_EQ(Tracked::live, 5000);
    // Shrinking keeps the short block; growing within it stays put, growing
    // past it moves once into a block that ends segment 2, values intact.
    array.SetSize(4600);
    array.SetSize(5100);
    Tracked* shortBlock = array.ContiguousData(5100);
    ASSERT_NE(shortBlock, nullptr);
    EXPECT_EQ(&array[5099], shortBlock + 5099);
    EXPECT_EQ(Tracked::live, 5100);
    array.Add(Tracked{});
    array.Add(Tracked{});
    array.SetSize(9000);
    EXPECT_NE(array.ContiguousData(16384), nullptr);
    EXPECT_EQ(array.GetCapacity(), 16384);
    EXPECT_EQ(array[2996].value, 29);
    EXPECT_EQ(array[4500].value, 45);
    EXPECT_EQ(Tracked::live, 9000);
    array.SetSize(20000); // segment 3 is a block of its own
    EXPECT_EQ(array[4500].value, 45);
    EXPECT_EQ(array.ContiguousData(16385), nullptr);
    EXPECT_EQ(Tracked::live, 20000);
    array.SetSize(5000);
    EXPECT_EQ(Tracked::live, 5000);

    // Moving hands the block over.
    TSegmentArray<Tracked> moved(std::move(array));
    EXPECT_EQ(moved.GetCount(), 5000);
    EXPECT_EQ(array.ContiguousData(1), nullptr);
    moved.RemoveAll();
    EXPECT_EQ(moved.ContiguousData(1), nullptr);
    EXPECT_EQ(Tracked::live, 0);

    // Counts within segment 0 allocate to fit too (at least 16), and move
    // once when they outgrow it.
    TSegmentArray<int> small;
    small.ReserveContiguous(5);
    EXPECT_EQ(small.GetCapacity(), 16);
    EXPECT_EQ(small.GetCount(), 0);
    small.SetSize(16);
    small[15] = 7;
    small.ReserveContiguous(600);
    EXPECT_EQ(small.GetCapacity(), 640);
    EXPECT_EQ(small[15], 7);
    small.SetSize(1024);
    EXPECT_EQ(small.GetCapacity(), 1024);
    EXPECT_EQ(small[15], 7);
}

TEST(SegmentArray, AddOfOwnElement)
{
    TSegmentArray<std::string> array;
    array.Add("first");
    while (array.GetCount() < 1024)
        array.Add(array[array.GetCount() - 1] + "x");
    const std::string expected = array[0];
    std::string* added = array.Add(array[0]);
    EXPECT_EQ(*added, expected);
    EXPECT_EQ(array.GetCount(), 1025);
    EXPECT_EQ(array[1023], "first" + std::string(1023, 'x'));
}

TEST(SegmentArray, RemoveAtMatchesVectorErase)
{
    const struct {
        int count, index, n;
    } cases[] = {
        {10, 0, 1},        // first
        {10, 9, 1},        // last
        {10, 3, 0},        // nothing
        {10, 0, 10},       // everything
        {5000, 1000, 100}, // across segment boundaries
        {5000, 1020, 4},   // up to the end of segment 0
        {5000, 0, 4000},   // shrinks below segments 1 and 2
    };
    for (const auto& c : cases) {
        TSegmentArray<int> array;
        std::vector<int> expected;
        for (int i = 0; i < c.count; ++i) {
            array.Add(i);
            expected.push_back(i);
        }
        array.RemoveAt(c.index, c.n);
        expected.erase(expected.begin() + c.index, expected.begin() + c.index + c.n);
        ASSERT_EQ(array.GetCount(), static_cast<int>(expected.size()));
        for (int i = 0; i < array.GetCount(); ++i)
            ASSERT_EQ(array[i], expected[i]) << "count " << c.count << " index " << c.index << " n " << c.n;
        TSegmentArray<int> reference;
        reference.SetSize(array.GetCount());
        EXPECT_EQ(array.GetAllocatedSegments(), reference.GetAllocatedSegments());
    }
}

TEST_F(TrackedArrayTest, AssignmentCopiesEveryElement)
{
    TSegmentArray<Tracked> source;
    source.SetSize(3000);
    for (int i = 0; i < 3000; ++i)
        source[i].value = i;

    TSegmentArray<Tracked> target;
    target.SetSize(9000); // shrinks to the source's count
    target = source;
    EXPECT_EQ(target.GetCount(), 3000);
    EXPECT_EQ(target.GetAllocatedSegments(), 2);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(target[i].value, i);
    EXPECT_EQ(Tracked::live, 6000);

    const TSegmentArray<Tracked>& same = target;
    target = same; // assignment to itself
    EXPECT_EQ(target.GetCount(), 3000);
    EXPECT_EQ(target[2999].value, 2999);

    TSegmentArray<Tracked> moved(std::move(target));
    EXPECT_EQ(target.GetCount(), 0);
    EXPECT_EQ(moved[2999].value, 2999);
    EXPECT_EQ(Tracked::live, 6000);
}

TEST(SegmentArray, NestedArraysCopyDeep)
{
    TSegmentArray<TSegmentArray<int>> source;
    source.SetSize(3);
    source[1].Add(5);
    source[2].SetSize(2000);
    source[2][1999] = 9;
    TSegmentArray<TSegmentArray<int>> copy(source);
    source[1][0] = 6;
    EXPECT_EQ(copy[0].GetCount(), 0);
    EXPECT_EQ(copy[1][0], 5);
    EXPECT_EQ(copy[2][1999], 9);
}

TEST(SegmentArray, ForEachVisitsEveryElementInOrder)
{
    TSegmentArray<int> array;
    for (int i = 0; i < 70000; ++i)
        array.Add(i);
    int expected = 0;
    array.ForEach([&](int& value, int index) {
        ASSERT_EQ(index, expected);
        ASSERT_EQ(&value, &array[index]);
        ++expected;
    });
    EXPECT_EQ(expected, 70000);
    long long sum = 0;
    const TSegmentArray<int>& view = array;
    view.ForEach([&](const int& value) { sum += value; });
    EXPECT_EQ(sum, 70000LL * 69999 / 2);
}

// Runs cover the range exactly once, in order, never across a segment bound,
// and line up with another array's elements of the same indices.
TEST(SegmentArray, RunWalkCoversRangesSegmentBySegment)
{
    TSegmentArray<int> array;
    TSegmentArray<double> other;
    array.SetSize(20000);
    other.SetSize(20000);
    array.ForEach([](int& value, int index) { value = index; });
    const struct {
        int begin, end;
        std::vector<int> runStarts;
    } cases[] = {
        {0, 0, {}},
        {5, 5, {}},
        {0, 1024, {0}},
        {1000, 1030, {1000, 1024}},
        {1023, 4097, {1023, 1024, 4096}},
        {17, 20000, {17, 1024, 4096, 16384}},
    };
    for (const auto& c : cases) {
        std::vector<int> starts;
        int next = c.begin;
        const TSegmentArray<int>& view = array;
        view.ForEachRun(c.begin, c.end, [&](const int* first, const int* last, int index) {
            ASSERT_EQ(index, next);
            starts.push_back(index);
            for (const int* p = first; p != last; ++p, ++next) {
                ASSERT_EQ(*p, next);
                ASSERT_EQ(p, &array[next]);
            }
        });
        EXPECT_EQ(next, c.end) << c.begin;
        EXPECT_EQ(starts, c.runStarts) << c.begin;
        // The other array's stretch at the same index is contiguous too.
        other.ForEachRun(c.begin, c.end, [&](double* first, double* last, int index) {
            for (double* p = first; p != last; ++p)
                ASSERT_EQ(p, &other[index++]);
        });
    }
}

// The largest count is accepted and every segment gets its full size.
TEST(SegmentArray, LargestCount)
{
    TSegmentArray<unsigned char> array;
    array.SetSize(TSegmentArray<unsigned char>::kMaxCount);
    EXPECT_EQ(array.GetAllocatedSegments(), 10);
    array[0] = 1;
    array[67108864] = 2;
    array[0x0FFFFFFF] = 3;
    EXPECT_EQ(array[0] + array[67108864] + array[0x0FFFFFFF], 6);
}

// Segment 9 of a 24-byte element is 4.8 GB: its size must not wrap at 32 bits
// (it would allocate about 0.5 GB and the last element would lie outside it).
TEST(SegmentArray, LargeSegmentSizeDoesNotWrap)
{
    struct Cell {
        double a, b, c;
    };
    static_assert(sizeof(Cell) == 24);
    EXPECT_EQ(TSegmentArray<Cell>::SegmentBytes(9), size_t{201326592} * 24);

    struct sysinfo info {};
    sysinfo(&info);
    const unsigned long long memory =
        (info.totalram + info.totalswap) * static_cast<unsigned long long>(info.mem_unit);
    FILE* policy = std::fopen("/proc/sys/vm/overcommit_memory", "r");
    int overcommit = 0;
    if (policy != nullptr) {
        if (std::fscanf(policy, "%d", &overcommit) != 1)
            overcommit = 0;
        std::fclose(policy);
    }
    if (overcommit == 2 || memory < (8ULL << 30))
        GTEST_SKIP() << "needs 6.5 GB of address space backed by the overcommit policy";
    if (kUnderSanitizer)
        GTEST_SKIP() << "a 4.8 GB segment takes seconds under a sanitizer";

    TSegmentArray<Cell> array;
    array.SetSize(TSegmentArray<Cell>::kMaxCount); // untouched pages cost nothing
    array[67108864] = {1, 2, 3};
    array[0x0FFFFFFF] = {4, 5, 6};
    EXPECT_EQ(&array[0x0FFFFFFF] - &array[67108864], 201326591);
    EXPECT_EQ(array[0x0FFFFFFF].c, 6);
    EXPECT_EQ(array[67108864].a, 1);
}

TEST(SegmentArrayDeathTest, CountOutOfRangeEndsInTheFatalPath)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int counts[] = {0x10000001, -1, INT32_MIN};
    for (int count : counts) {
        EXPECT_EXIT(
            {
                TSegmentArray<int> array;
                array.SetSize(count);
            },
            ::testing::ExitedWithCode(kFatalErrorExitCode), "count .* out of range")
            << "count " << count;
    }
    EXPECT_EXIT(
        {
            TSegmentArray<int> array;
            array.SetSize(10);
            array.RemoveAt(8, 3);
        },
        ::testing::ExitedWithCode(kFatalErrorExitCode), "3 elements at index 8 out of range \\(count 10\\)");
    // A full array cannot take one more element.
    EXPECT_EXIT(
        {
            TSegmentArray<unsigned char> array;
            array.SetSize(TSegmentArray<unsigned char>::kMaxCount);
            array.Add(1);
        },
        ::testing::ExitedWithCode(kFatalErrorExitCode), "count 268435457 out of range");
}

struct Rect {
    int left, top, right, bottom;
};

TEST(Grid, SetRectSizesRowsAndCells)
{
    TGrid<unsigned char> grid;
    ASSERT_TRUE(grid.SetRect(Rect{0, 0, 9, 4}));
    EXPECT_EQ(grid.width, 10);
    EXPECT_EQ(grid.height, 5);
    ASSERT_EQ(grid.rows.GetCount(), 5);
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(grid.rows[r].GetCount(), 10);

    // Cells are addressed in canvas pixels, relative to the top-left corner.
    TGrid<int> offset;
    ASSERT_TRUE(offset.SetRect(Rect{-3, 7, 2, 8}));
    offset.At(-3, 7) = 1;
    offset.At(2, 8) = 2;
    EXPECT_EQ(&offset.At(-3, 7), &offset.rows[0][0]);
    EXPECT_EQ(&offset.At(2, 8), &offset.rows[1][5]);
    EXPECT_EQ(offset.IsSet(2, 8), 2); // inclusive right and bottom edge
    EXPECT_EQ(offset.IsSet(3, 8), 0);
    EXPECT_EQ(offset.IsSet(-3, 6), 0);
    EXPECT_EQ(offset.GetAtRelative(5, 1), 2);
    EXPECT_EQ(offset.GetAtRelative(6, 0), 0); // x == width
    EXPECT_EQ(offset.GetAtRelative(0, -1), 0);
}

TEST(Grid, ClipAndEmptyRectangles)
{
    const struct {
        Rect rect;
        bool clipped;
        Rect clip;
        bool result;
        Rect bounds; // expected bounds after the call
    } cases[] = {
        {{0, 0, 9, 4}, true, {20, 0, 30, 10}, false, {100, 100, 101, 101}}, // no overlap in x
        {{0, 0, 9, 4}, true, {0, 5, 9, 9}, false, {100, 100, 101, 101}},    // no overlap in y
        {{0, 0, 9, 4}, true, {-5, 2, 4, 20}, true, {0, 2, 4, 4}},           // cut to the overlap
        {{5, 0, 4, 0}, false, {}, false, {100, 100, 101, 101}},             // empty, no clip
        {{3, 3, 3, 3}, false, {}, true, {3, 3, 3, 3}},                      // one cell
    };
    for (const auto& c : cases) {
        TGrid<int> grid;
        ASSERT_TRUE(grid.SetRect(Rect{100, 100, 101, 101}));
        EXPECT_EQ(grid.SetRect(c.rect, c.clipped ? &c.clip : nullptr), c.result);
        EXPECT_EQ(grid.left, c.bounds.left);
        EXPECT_EQ(grid.top, c.bounds.top);
        EXPECT_EQ(grid.right, c.bounds.right);
        EXPECT_EQ(grid.bottom, c.bounds.bottom);
        EXPECT_EQ(grid.width, c.bounds.right - c.bounds.left + 1);
        EXPECT_EQ(grid.height, c.bounds.bottom - c.bounds.top + 1);
        ASSERT_EQ(grid.rows.GetCount(), grid.height);
        for (int r = 0; r < grid.height; ++r)
            EXPECT_EQ(grid.rows[r].GetCount(), grid.width);
    }
}

// A row takes about the memory of its cells: a grid that grows a little stays
// in place, one that grows more moves its rows, contents intact.
TEST(Grid, ResizingKeepsCellsThatStayInside)
{
    TGrid<int> grid;
    grid.SetRect(Rect{0, 0, 1999, 2});
    EXPECT_EQ(grid.rows[1].GetCapacity(), 2048);
    grid.rows[1][1500] = 42;
    int* cell = &grid.rows[1][1500];
    grid.SetRect(Rect{0, 0, 2039, 2});
    EXPECT_EQ(&grid.rows[1][1500], cell);
    grid.SetRect(Rect{0, 0, 2999, 9});
    EXPECT_EQ(grid.rows[1][1500], 42);
    EXPECT_EQ(grid.rows[9].GetCount(), 3000);
    EXPECT_EQ(grid.rows[9].GetCapacity(), 3072);
    EXPECT_EQ(&grid.At(2999, 1), grid.rows[1].ContiguousData(3000) + 2999);
}

// Every row of a grid lies in one block, however wide, so that a pass may
// walk it as a plain array; a row that grows wider moves with its cells.
TEST(Grid, RowsAreContiguous)
{
    TGrid<int> grid;
    ASSERT_TRUE(grid.SetRect(Rect{0, 0, 1599, 2}));
    for (int r = 0; r < grid.height; ++r)
        EXPECT_EQ(grid.rows[r].ContiguousData(1600), &grid.rows[r][0]);
    grid.At(1200, 1) = 5;
    ASSERT_TRUE(grid.SetRect(Rect{0, 0, 4999, 2}));
    EXPECT_EQ(grid.At(1200, 1), 5);
    EXPECT_EQ(&grid.At(4999, 2), grid.rows[2].ContiguousData(5000) + 4999);
}

// A small grid (the buffer of a small block) is allocated for its area, not
// as a thousand cells a row and a thousand rows; one that grows keeps its
// contents.
TEST(Grid, ASmallGridTakesMemoryForItsArea)
{
    TGrid<int> grid;
    ASSERT_TRUE(grid.SetRect(Rect{0, 0, 9, 4}));
    EXPECT_LE(grid.rows.GetCapacity(), 16);
    for (int r = 0; r < grid.height; ++r)
        EXPECT_LE(grid.rows[r].GetCapacity(), 16);
    grid.At(9, 4) = 7;
    ASSERT_TRUE(grid.SetRect(Rect{0, 0, 1999, 39}));
    EXPECT_EQ(grid.At(9, 4), 7);
    EXPECT_EQ(grid.rows.GetCount(), 40);
    EXPECT_EQ(grid.rows[39].GetCount(), 2000);
}

TEST(Grid, RemoveAllFreesRowsAndKeepsBounds)
{
    Tracked::live = 0;
    {
        TGrid<Tracked> grid;
        grid.SetRect(Rect{0, 0, 99, 49});
        EXPECT_EQ(Tracked::live, 5000);
        grid.SetRowCount(10);
        EXPECT_EQ(Tracked::live, 1000);
        grid.RemoveAll();
        EXPECT_EQ(Tracked::live, 0);
        EXPECT_EQ(grid.rows.GetCount(), 0);
        EXPECT_EQ(grid.right, 99);
        EXPECT_EQ(grid.height, 50);
        grid.SetRect(Rect{0, 0, 9, 9});
    }
    EXPECT_EQ(Tracked::live, 0);
}

// A rectangle whose width does not fit in 32 bits must not wrap around.
TEST(GridDeathTest, HugeRectangleEndsInTheFatalPath)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TGrid<unsigned char> grid;
            grid.SetRect(Rect{INT32_MIN, 0, INT32_MAX, 0});
        },
        ::testing::ExitedWithCode(kFatalErrorExitCode), "out of range");
}

TEST(CrossingTable, AddsOnlyInsideTheRowRange)
{
    TGrid<int> table;
    table.SetRowRange(10, 12);
    ASSERT_EQ(table.rows.GetCount(), 3);
    table.AddCrossing(10, 5);
    table.AddCrossing(12, 7);
    table.AddCrossing(12, 3);
    table.AddCrossing(9, 1);  // above
    table.AddCrossing(13, 1); // below
    EXPECT_EQ(table.rows[0].GetCount(), 1);
    EXPECT_EQ(table.rows[1].GetCount(), 0);
    ASSERT_EQ(table.rows[2].GetCount(), 2);
    EXPECT_EQ(table.rows[2][0], 7);
    EXPECT_EQ(table.rows[2][1], 3);

    // A new range starts with empty lists.
    table.SetRowRange(11, 12);
    EXPECT_EQ(table.rows[0].GetCount(), 0);
    EXPECT_EQ(table.rows[1].GetCount(), 0);

    table.SetRowRange(5, 4); // no rows
    EXPECT_EQ(table.rows.GetCount(), 0);
    table.AddCrossing(4, 1);
    table.AddCrossing(5, 1);
    EXPECT_EQ(table.rows.GetCount(), 0);
}

} // namespace
