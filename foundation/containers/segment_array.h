#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

// TSegmentArray<T>: the growable array of the program.
//
// Elements live in up to ten segments that are allocated when the count first
// reaches them and freed when it drops below them. Segment 0 holds indices
// 0..1023, segment k (1..9) holds 4^(k+4) .. 4^(k+5)-1, so the ten segments
// hold exactly 0x10000000 elements, the largest count an array may have.
//
// Elements never move: the address of an element stays valid for as long as
// the element stays below the count, however the array grows or shrinks. The
// one exception is asked for by name: an owner of one of the many arrays that
// hold a handful of elements (the points of a curve segment, the knots of a
// short spline) may call ReserveCompact before sizing it, so that segment 0 is
// first allocated for that many elements (a power of two of at least 16)
// instead of 1024. Such an array moves its elements once if it later outgrows
// that allocation, into a full segment 0; its owner keeps no pointers to them.
// The other is ReserveContiguous, for arrays walked as one plain array (the
// rows of a grid): segments 0 .. k are then allocated as one block, and the
// live elements move once into it; such joint segments are freed together,
// with the whole array. The block is sized to what it must hold (rounded up to
// a sixteenth of that count's power of two) rather than to the end of segment
// k, so that a row takes about the memory of its cells; an array that grows
// past such a block moves once more, into a block reaching the end of its
// segments.
//
// The object is ten segment pointers, the count, the capacity of the
// allocated segments and how many segments share segment 0's block; an empty
// array is all zero.
// New elements are default-initialised: class types run their default
// constructor, plain numbers and plain records are left as allocated, and
// types marked TZeroConstructible are cleared to zero bytes in bulk.
// Indices are not checked against the count (callers keep them below it); a
// count outside 0..0x10000000 and a failed allocation end in the fatal path.
//
// TGrid<T>: a rectangle of cells stored as a TSegmentArray of rows, each row a
// TSegmentArray<T>. Also used as a crossing table (SetRowRange/AddCrossing).

// Opt-in for element types whose default construction leaves every byte zero
// (plain records whose members all start at 0, false or null): SetSize then
// clears new elements a run at a time instead of constructing them one by one.
// The type must be trivially copyable and trivially destructible.
template <class T>
struct TZeroConstructible : std::false_type {
};

namespace segment_array_detail {

// Where an index lives, packed into one word: the first index of its segment
// (a multiple of 1024) with the segment number in the low bits. Row b serves
// every index whose highest set bit is b once the index is or-ed with 1023, so
// indices below 1024 all read row 9; rows 0..8 are never read and rows above
// 27 only by indices that are out of range.
inline constexpr uint32_t kLocateTable[32] = {
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    1024 | 1,
    1024 | 1,
    4096 | 2,
    4096 | 2,
    16384 | 3,
    16384 | 3,
    65536 | 4,
    65536 | 4,
    262144 | 5,
    262144 | 5,
    1048576 | 6,
    1048576 | 6,
    4194304 | 7,
    4194304 | 7,
    16777216 | 8,
    16777216 | 8,
    67108864 | 9,
    67108864 | 9,
    67108864 | 9,
    67108864 | 9,
    67108864 | 9,
    67108864 | 9,
};
inline constexpr uint32_t kLocateSegmentMask = 1023;

// First index and element count of each segment.
inline constexpr int32_t kSegmentFirst[11] = {
    0, 1024, 4096, 16384, 65536, 262144, 1048576, 4194304, 16777216, 67108864, 268435456,
};

// The fatal path for a requested count outside 0..0x10000000 (never returns).
[[noreturn]] void CountOutOfRange(long long count);
// The fatal path for a removal of n elements at index outside 0..count.
[[noreturn]] void RemovalOutOfRange(int index, int n, int count);
// Allocates one segment; a failed allocation ends in the fatal path.
void* AllocateSegment(std::size_t bytes, std::size_t alignment);
void FreeSegment(void* block, std::size_t alignment) noexcept;

} // namespace segment_array_detail

template <class T>
class TSegmentArray {
public:
    static constexpr int kSegmentCount = 10;
    static constexpr int32_t kMaxCount = 0x10000000;

    TSegmentArray() noexcept : m_segments{}, m_count(0), m_capacity(0), m_joint(0) {}
    ~TSegmentArray() { RemoveAll(); }

    TSegmentArray(const TSegmentArray& source) : TSegmentArray() { *this = source; }
    // Moving hands the segments over; the elements keep their addresses.
    TSegmentArray(TSegmentArray&& source) noexcept : TSegmentArray() { Steal(source); }
    TSegmentArray& operator=(const TSegmentArray& source);
    TSegmentArray& operator=(TSegmentArray&& source) noexcept
    {
        if (this != &source) {
            RemoveAll();
            Steal(source);
        }
        return *this;
    }

    int GetCount() const { return m_count; }

    T& operator[](int index) { return *Address(index); }
    const T& operator[](int index) const { return *Address(index); }

    // The segment that holds `index` and the first index of that segment.
    static void Locate(int index, int& segment, int& first)
    {
        const uint32_t row = LocateRow(index);
        segment = static_cast<int>(row & segment_array_detail::kLocateSegmentMask);
        first = static_cast<int>(row & ~segment_array_detail::kLocateSegmentMask);
    }

    // Elements in segment k, and its size in bytes (size_t: the largest
    // segment of a big element type exceeds 32 bits).
    static constexpr int SegmentElements(int k)
    {
        return segment_array_detail::kSegmentFirst[k + 1] - segment_array_detail::kSegmentFirst[k];
    }
    static constexpr std::size_t SegmentBytes(int k)
    {
        return static_cast<std::size_t>(SegmentElements(k)) * sizeof(T);
    }

    // Makes the count n, keeping elements 0 .. min(old, n) - 1 in place.
    void SetSize(int n);

    // Destroys every element, frees every segment; the count becomes 0.
    void RemoveAll() noexcept;

    // For an array walked as one plain array: makes elements 0 .. n-1 lie in
    // one allocated block (the count is unchanged). When they do not yet, the
    // segments that hold them are allocated as one block and the live
    // elements among them move into it, once; pointers to them are then
    // stale. With nothing allocated and n below 1024 this is ReserveCompact.
    void ReserveContiguous(int n);
    // Elements 0 .. n-1 as one plain array (allocated, not necessarily below
    // the count), or null when they do not lie in one block.
    T* ContiguousData(int n) { return n <= ContiguousCapacity() ? m_segments[0] : nullptr; }
    const T* ContiguousData(int n) const { return n <= ContiguousCapacity() ? m_segments[0] : nullptr; }

    // Appends a copy of value and returns the new element's address. The value
    // may be an element of this array.
    T* Add(const T& value) { return Emplace(value); }
    T* Add(T&& value) { return Emplace(std::move(value)); }

    // Moves elements index + n .. count - 1 down by n and shrinks the count by
    // n. A range outside the count ends in the fatal path.
    void RemoveAt(int index, int n = 1);

    // Calls f(element) or f(element, index) for every element in index order,
    // walking segment by segment (faster than indexing each element).
    template <class F>
    void ForEach(F&& f)
    {
        WalkRange(0, m_count, [&](T* first, T* last, int index) {
            for (T* p = first; p != last; ++p, ++index)
                Call(f, *p, index);
        });
    }
    template <class F>
    void ForEach(F&& f) const
    {
        WalkRange(0, m_count, [&](T* first, T* last, int index) {
            for (const T* p = first; p != last; ++p, ++index)
                Call(f, *p, index);
        });
    }

    // Number of segments currently allocated (they always form a prefix).
    int GetAllocatedSegments() const
    {
        int k = 0;
        while (k < kSegmentCount && m_segments[k] != nullptr)
            ++k;
        return k;
    }

    // The run walk: calls run(first, last, index) for each stretch of the
    // elements begin .. end - 1 that lie in one segment, where [first, last)
    // are the stretch's elements as a plain array and index is that of *first.
    // The range must lie within the count. Segment bounds depend on the index
    // alone, so a stretch of this array is a stretch of every other segmented
    // array as well: two arrays are walked side by side by taking, per
    // stretch, the address of the other's element at index.
    template <class F>
    void ForEachRun(int begin, int end, F&& run)
    {
        WalkRuns(*this, begin, end, run);
    }
    template <class F>
    void ForEachRun(int begin, int end, F&& run) const
    {
        WalkRuns(*this, begin, end, run);
    }

    // Elements the allocated segments hold (at least the count).
    int GetCapacity() const { return m_capacity; }

    // For an array that will hold a handful of elements: when nothing is
    // allocated yet, segment 0 is allocated for n elements (rounded up to a
    // power of two of at least 16) instead of 1024. Growing past that moves the
    // elements once (see above). Nothing when segment 0 exists or n is not in
    // 1..1023.
    void ReserveCompact(int n);

private:
    template <class Self, class F>
    static void WalkRuns(Self& self, int begin, int end, F& run)
    {
        while (begin < end) {
            int segment, first;
            Locate(begin, segment, first);
            const int stop = std::min(end, segment_array_detail::kSegmentFirst[segment + 1]);
            auto* p = &self[begin];
            run(p, p + (stop - begin), begin);
            begin = stop;
        }
    }

    static constexpr std::size_t kAlignment = alignof(T);
    static constexpr int32_t kFirstSegmentElements = 1024;
    static constexpr int32_t kSmallestFirstAllocation = 16;

    // The first allocation of segment 0 for an array of n elements.
    static int32_t FirstAllocationFor(int n)
    {
        if (n >= kFirstSegmentElements)
            return kFirstSegmentElements;
        return static_cast<int32_t>(
            std::bit_ceil(static_cast<uint32_t>(std::max(n, kSmallestFirstAllocation))));
    }
    // Makes segment 0 hold at least `needed` elements (1..1024): allocates it
    // whole, or moves the live elements of a compact one once into a whole one.
    void ReserveFirstSegment(int needed);
    // Elements segment 0 holds (0 while it is not allocated).
    int32_t FirstCapacity() const { return std::min(m_capacity, kFirstSegmentElements); }
    // Elements that lie in segment 0's block.
    int32_t ContiguousCapacity() const
    {
        return m_joint > 0 ? std::min(segment_array_detail::kSegmentFirst[m_joint], m_capacity)
                           : FirstCapacity();
    }
    // Whether the joint block ends before the end of its last segment.
    bool JointBlockIsShort() const
    {
        return m_joint > 0 && m_capacity < segment_array_detail::kSegmentFirst[m_joint];
    }
    // The elements a block allocated for n contiguous elements holds: n
    // rounded up to a sixteenth of its power of two, at least 16.
    static int32_t ContiguousAllocationFor(int n)
    {
        if (n <= kSmallestFirstAllocation)
            return kSmallestFirstAllocation;
        const uint32_t step = std::bit_ceil(static_cast<uint32_t>(n)) / 16;
        return static_cast<int32_t>((static_cast<uint32_t>(n) + step - 1) / step * step);
    }
    // Allocates `capacity` elements as one block and moves the first `live`
    // elements of the array into it (their segments must exist); returns it.
    T* MoveIntoBlock(int32_t capacity, int live);
    // Moves a short joint block's elements into a block reaching the end of
    // its last segment.
    void WidenJointBlock();
    // Frees segment k (null: nothing) unless it is a joint one, which lives in
    // segment 0's block; returns whether it was freed.
    bool FreeOwnSegment(int k) noexcept
    {
        if (m_segments[k] == nullptr || (k > 0 && k < m_joint))
            return false;
        segment_array_detail::FreeSegment(m_segments[k], kAlignment);
        m_segments[k] = nullptr;
        return true;
    }

    static uint32_t LocateRow(int index)
    {
        const unsigned bits = static_cast<unsigned>(index) | 1023u;
        // 31 ^ clz is the position of the highest set bit (bits is never 0).
        return segment_array_detail::kLocateTable[static_cast<unsigned>(31 ^ std::countl_zero(bits))];
    }

    T* Address(int index) const
    {
        const uint32_t row = LocateRow(index);
        return m_segments[row & segment_array_detail::kLocateSegmentMask] +
               (static_cast<uint32_t>(index) - (row & ~segment_array_detail::kLocateSegmentMask));
    }

    template <class F, class E>
    static void Call(F& f, E& element, int index)
    {
        if constexpr (std::is_invocable_v<F&, E&, int>)
            f(element, index);
        else
            f(element);
    }

    // Calls span(first, last, index) for each run of consecutive elements in
    // begin..end-1 that share a segment; the segments must exist.
    template <class Span>
    void WalkRange(int begin, int end, Span&& span) const
    {
        while (begin < end) {
            int k, first;
            Locate(begin, k, first);
            const int stop = std::min(end, segment_array_detail::kSegmentFirst[k + 1]);
            span(m_segments[k] + (begin - first), m_segments[k] + (stop - first), begin);
            begin = stop;
        }
    }

    template <class V>
    T* Emplace(V&& value);
    template <class V>
    [[gnu::noinline]] T* EmplaceInNewSegment(V&& value);

    void Steal(TSegmentArray& source) noexcept
    {
        for (int k = 0; k < kSegmentCount; ++k) {
            m_segments[k] = source.m_segments[k];
            source.m_segments[k] = nullptr;
        }
        m_count = source.m_count;
        source.m_count = 0;
        m_capacity = source.m_capacity;
        source.m_capacity = 0;
        m_joint = source.m_joint;
        source.m_joint = 0;
    }

    T* m_segments[kSegmentCount];
    int32_t m_count;
    int32_t m_capacity; // elements the allocated segments hold
    // Segments 0 .. m_joint - 1 are one block, freed with segment 0 (0: every
    // segment is its own block).
    int8_t m_joint;
};

template <class T>
void TSegmentArray<T>::SetSize(int n)
{
    if (n < 0 || n > kMaxCount)
        segment_array_detail::CountOutOfRange(n);
    if (n == 0) {
        RemoveAll();
        return;
    }
    if (JointBlockIsShort() && n > m_capacity)
        WidenJointBlock();
    int last, first;
    Locate(n - 1, last, first);
    for (int k = last; k >= 1 && m_segments[k] == nullptr; --k)
        m_segments[k] = static_cast<T*>(segment_array_detail::AllocateSegment(SegmentBytes(k), kAlignment));
    ReserveFirstSegment(last > 0 ? kFirstSegmentElements : n);

    const int old = m_count;
    if constexpr (TZeroConstructible<T>::value) {
        static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                      "a zero-constructible element must be a plain record");
        if (n > old) {
            WalkRange(old, n, [](T* p, T* end, int) {
                std::memset(static_cast<void*>(p), 0, static_cast<std::size_t>(end - p) * sizeof(T));
            });
        }
    } else if constexpr (!std::is_trivially_default_constructible_v<T>) {
        if (n > old) {
            WalkRange(old, n, [](T* p, T* end, int) {
                for (; p != end; ++p)
                    ::new (static_cast<void*>(p)) T;
            });
        }
    }
    if constexpr (!std::is_trivially_destructible_v<T>) {
        if (n < old) {
            WalkRange(n, old, [](T* p, T* end, int) {
                for (; p != end; ++p)
                    p->~T();
            });
        }
    }
    // Joint segments stay: they are freed with segment 0's block.
    for (int k = last + 1; k < kSegmentCount && m_segments[k] != nullptr; ++k)
        FreeOwnSegment(k);
    // A short joint block holds n (it was widened otherwise) and is all there is.
    if (!JointBlockIsShort())
        m_capacity = std::max(last > 0 ? segment_array_detail::kSegmentFirst[last + 1] : FirstCapacity(),
                              ContiguousCapacity());
    m_count = n;
}

template <class T>
void TSegmentArray<T>::RemoveAll() noexcept
{
    if constexpr (!std::is_trivially_destructible_v<T>) {
        WalkRange(0, m_count, [](T* p, T* end, int) {
            for (; p != end; ++p)
                p->~T();
        });
    }
    m_count = 0;
    for (int k = 0; k < kSegmentCount && m_segments[k] != nullptr; ++k) {
        FreeOwnSegment(k);
        m_segments[k] = nullptr;
    }
    m_capacity = 0;
    m_joint = 0;
}

template <class T>
void TSegmentArray<T>::ReserveContiguous(int n)
{
    if (n < 0 || n > kMaxCount)
        segment_array_detail::CountOutOfRange(n);
    if (n == 0 || n <= ContiguousCapacity())
        return;
    int last, first;
    Locate(n - 1, last, first);
    // The block is sized to n unless elements or segments lie beyond n: then
    // it reaches the end of segment `last`, where the next segment starts.
    const int32_t segmentsEnd = segment_array_detail::kSegmentFirst[last + 1];
    const bool beyond = m_count > n || (last + 1 < kSegmentCount && m_segments[last + 1] != nullptr);
    const int32_t elements = beyond ? segmentsEnd : std::min(segmentsEnd, ContiguousAllocationFor(n));
    if (last == 0 && m_joint == 0) {
        // Segment 0 alone: allocated, or moved once, to hold n.
        T* old = m_segments[0];
        m_segments[0] = MoveIntoBlock(elements, old != nullptr ? std::min(m_count, FirstCapacity()) : 0);
        if (old != nullptr)
            segment_array_detail::FreeSegment(old, kAlignment);
        m_capacity = elements;
        return;
    }
    T* block = MoveIntoBlock(elements, std::min(m_count, elements));
    // The old blocks of segments 0 .. last go (a joint block reaching beyond
    // `last` cannot be: it would hold n already).
    for (int k = 0; k <= last; ++k)
        FreeOwnSegment(k);
    for (int k = 0; k <= last; ++k)
        m_segments[k] = block + segment_array_detail::kSegmentFirst[k];
    m_joint = static_cast<int8_t>(last + 1);
    m_capacity = beyond ? std::max(m_capacity, elements) : elements;
}

template <class T>
T* TSegmentArray<T>::MoveIntoBlock(int32_t capacity, int live)
{
    T* block = static_cast<T*>(
        segment_array_detail::AllocateSegment(static_cast<std::size_t>(capacity) * sizeof(T), kAlignment));
    WalkRange(0, live, [block](T* p, T* end, int index) {
        T* to = block + index;
        if constexpr (std::is_trivially_copyable_v<T>) {
            if (p != end)
                std::memcpy(static_cast<void*>(to), static_cast<const void*>(p),
                            static_cast<std::size_t>(end - p) * sizeof(T));
        } else {
            for (; p != end; ++p, ++to) {
                ::new (static_cast<void*>(to)) T(std::move(*p));
                p->~T();
            }
        }
    });
    return block;
}

template <class T>
void TSegmentArray<T>::WidenJointBlock()
{
    const int32_t elements = segment_array_detail::kSegmentFirst[m_joint];
    T* old = m_segments[0];
    T* block = MoveIntoBlock(elements, std::min(m_count, m_capacity));
    segment_array_detail::FreeSegment(old, kAlignment);
    for (int k = 0; k < m_joint; ++k)
        m_segments[k] = block + segment_array_detail::kSegmentFirst[k];
    m_capacity = elements;
}

template <class T>
void TSegmentArray<T>::ReserveCompact(int n)
{
    if (m_segments[0] != nullptr || n <= 0 || n >= kFirstSegmentElements)
        return;
    const int32_t capacity = FirstAllocationFor(n);
    m_segments[0] = static_cast<T*>(
        segment_array_detail::AllocateSegment(static_cast<std::size_t>(capacity) * sizeof(T), kAlignment));
    m_capacity = capacity;
}

template <class T>
void TSegmentArray<T>::ReserveFirstSegment(int needed)
{
    if (m_segments[0] != nullptr && FirstCapacity() >= needed)
        return;
    const int32_t capacity = kFirstSegmentElements;
    T* fresh = static_cast<T*>(
        segment_array_detail::AllocateSegment(static_cast<std::size_t>(capacity) * sizeof(T), kAlignment));
    T* old = m_segments[0];
    if (old != nullptr) {
        // Only elements below the count are alive; all of them lie in segment 0.
        const int live = std::min(m_count, FirstCapacity());
        if constexpr (std::is_trivially_copyable_v<T>) {
            if (live > 0)
                std::memcpy(static_cast<void*>(fresh), static_cast<const void*>(old),
                            static_cast<std::size_t>(live) * sizeof(T));
        } else {
            for (int i = 0; i < live; ++i) {
                ::new (static_cast<void*>(fresh + i)) T(std::move(old[i]));
                old[i].~T();
            }
        }
        segment_array_detail::FreeSegment(old, kAlignment);
    }
    m_segments[0] = fresh;
    m_capacity = capacity;
}

template <class T>
template <class V>
inline T* TSegmentArray<T>::Emplace(V&& value)
{
    const int index = m_count;
    const uint32_t row = LocateRow(index);
    if (index < m_capacity) [[likely]] {
        // Room in an allocated segment: construct in place, nothing else to do.
        T* slot = m_segments[row & segment_array_detail::kLocateSegmentMask] +
                  (static_cast<uint32_t>(index) - (row & ~segment_array_detail::kLocateSegmentMask));
        ::new (static_cast<void*>(slot)) T(std::forward<V>(value));
        m_count = index + 1;
        return slot;
    }
    return EmplaceInNewSegment(std::forward<V>(value));
}

template <class T>
template <class V>
T* TSegmentArray<T>::EmplaceInNewSegment(V&& value)
{
    // A new segment is needed (or the count is at its limit). Growing segment 0
    // moves its elements, and `value` may be one of them: take it first.
    const int index = m_count;
    T held(std::forward<V>(value));
    SetSize(index + 1);
    T* slot = Address(index);
    *slot = std::move(held);
    return slot;
}

template <class T>
TSegmentArray<T>& TSegmentArray<T>::operator=(const TSegmentArray& source)
{
    if (this == &source)
        return *this;
    SetSize(source.m_count);
    // Both arrays use the same segment boundaries, so runs line up.
    source.WalkRange(0, source.m_count, [this](T* p, T* end, int index) {
        T* to = (*this).Address(index);
        for (; p != end; ++p, ++to)
            *to = *p;
    });
    return *this;
}

template <class T>
void TSegmentArray<T>::RemoveAt(int index, int n)
{
    if (index < 0 || n < 0 || static_cast<long long>(index) + n > m_count)
        segment_array_detail::RemovalOutOfRange(index, n, m_count);
    if (n == 0)
        return;
    for (int i = index; i + n < m_count; ++i)
        (*this)[i] = std::move((*this)[i + n]);
    SetSize(m_count - n);
}

template <class T>
class TGrid {
public:
    using Row = TSegmentArray<T>;

    TSegmentArray<Row> rows;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t width = 0;
    int32_t height = 0;

    // Sets the inclusive bounds to rect (any type with left, top, right and
    // bottom fields), cut to clip when one is given, and sizes the rows and
    // cells to match. Returns false, leaving the grid unchanged, when the
    // resulting rectangle is empty. Cells that stay inside keep their contents.
    template <class Rect>
    bool SetRect(const Rect& rect, const Rect* clip = nullptr)
    {
        long long l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
        if (clip != nullptr) {
            l = std::max<long long>(l, clip->left);
            r = std::min<long long>(r, clip->right);
            if (r < l)
                return false;
            t = std::max<long long>(t, clip->top);
            b = std::min<long long>(b, clip->bottom);
            if (b < t)
                return false;
        }
        if (r < l || b < t)
            return false;
        const long long w = r - l + 1, h = b - t + 1;
        if (w > TSegmentArray<T>::kMaxCount)
            segment_array_detail::CountOutOfRange(w);
        if (h > TSegmentArray<T>::kMaxCount)
            segment_array_detail::CountOutOfRange(h);
        left = static_cast<int32_t>(l);
        top = static_cast<int32_t>(t);
        right = static_cast<int32_t>(r);
        bottom = static_cast<int32_t>(b);
        width = static_cast<int32_t>(w);
        height = static_cast<int32_t>(h);
        SetRowCount(height);
        const int32_t cells = width;
        // A grid takes memory for its own area: each row's cells lie in one
        // block sized to the row (ReserveContiguous), so that a pass may walk
        // a row as a plain array (ContiguousData), and the row array of fewer
        // than 1024 rows is allocated to fit. Blocks reaching the end of
        // their segments made a small block's buffer cost as much as one a
        // thousand cells wide, and a row 1025 cells wide cost four times its
        // cells.
        rows.ForEach([cells](Row& row) {
            row.ReserveContiguous(cells);
            row.SetSize(cells);
        });
        return true;
    }

    // Makes the row count n: new rows start empty, removed rows free their cells.
    void SetRowCount(int n)
    {
        rows.ReserveCompact(n);
        rows.SetSize(n);
    }

    // The cell of canvas column x, line y. Not checked: (x, y) must lie inside.
    T& At(int x, int y) { return rows[y - top][x - left]; }
    const T& At(int x, int y) const { return rows[y - top][x - left]; }

    // The cell at (x, y), or T{} when (x, y) lies outside the bounds.
    T IsSet(int x, int y) const
    {
        if (x < left || x > right || y < top || y > bottom)
            return T{};
        return At(x, y);
    }
    // The cell at column x, row y counted from the top-left cell, or T{}
    // outside width x height.
    T GetAtRelative(int x, int y) const
    {
        if (x < 0 || x >= width || y < 0 || y >= height)
            return T{};
        return rows[y][x];
    }

    // Frees every row and the row array; the bounds keep their values.
    void RemoveAll() { rows.RemoveAll(); }

    // Crossing tables: rows first..last, each an empty list (no rows when
    // last < first). Only the row range is kept, in top and bottom.
    void SetRowRange(int first, int last)
    {
        const long long count = last >= first ? static_cast<long long>(last) - first + 1 : 0;
        if (count > TSegmentArray<T>::kMaxCount)
            segment_array_detail::CountOutOfRange(count);
        rows.RemoveAll();
        top = first;
        bottom = last;
        height = static_cast<int32_t>(count);
        rows.SetSize(height);
    }
    // Appends x to the list of row y when y lies in the table's row range.
    void AddCrossing(int y, const T& x)
    {
        if (y < top || y > bottom)
            return;
        rows[y - top].Add(x);
    }
};
