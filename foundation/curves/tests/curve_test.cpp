#include "foundation/curves/curve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/curves/curve_outline.h"
#include "foundation/stream/object_stream.h"
#include "foundation/testing/memory_round_trip.h"

namespace {

// Little-endian byte builder for hand-made records.
class CBytes {
public:
    template <class T>
    CBytes& Put(T value)
    {
        unsigned char raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        bytes.insert(bytes.end(), raw, raw + sizeof(T));
        return *this;
    }
    CBytes& PutString(const char16_t* text)
    {
        const int32_t count = static_cast<int32_t>(std::char_traits<char16_t>::length(text));
        Put(count);
        for (int32_t i = 0; i < count; ++i)
            Put(static_cast<uint16_t>(text[i]));
        return *this;
    }
    // Opens a chunk: returns the offset of its size field.
    size_t Begin()
    {
        const size_t at = bytes.size();
        Put(int32_t(0));
        return at;
    }
    CBytes& End(size_t at)
    {
        const int32_t size = static_cast<int32_t>(bytes.size() - at);
        std::memcpy(&bytes[at], &size, 4);
        return *this;
    }
    std::vector<unsigned char> bytes;
};

// Every stored field of a point gets a distinct value.
void FillPoint(CCurvePoint& p, int seed)
{
    const double s = seed * 10.0;
    p.moving = static_cast<uint8_t>(seed);
    p.selected = static_cast<uint8_t>(seed + 1);
    p.breakPoint = static_cast<uint8_t>(seed % 2);
    p.x = s + 0.125;
    p.y = s - 0.25;
    p.reserved = static_cast<uint8_t>(seed + 7);
    for (int i = 0; i < 4; ++i)
        p.spare[i] = s + i * 0.5;
    p.width = s + 1;
    p.endWidth = s + 2;
    p.peakPosition = s + 3;
    p.mainWeight = s + 4;
    p.asymmetricWidth = s + 5;
    p.extraValue = s + 6;
    p.flags = seed * 3;
}

// The expected record of a curve, field by field.
std::vector<unsigned char> ExpectedRecord(const CCurve& curve)
{
    CBytes b;
    const size_t curveChunk = b.Begin();
    const size_t pointsChunk = b.Begin();
    b.Put(curve.points.count);
    for (const CCurvePoint* p = curve.points.head; p != nullptr; p = p->next) {
        b.Put(p->GetStreamId());
        const size_t pointChunk = b.Begin();
        b.Put(p->moving).Put(p->selected).Put(p->breakPoint).Put(p->x).Put(p->y).Put(p->reserved);
        for (double v : p->spare)
            b.Put(v);
        b.Put(p->width).Put(p->endWidth).Put(p->peakPosition).Put(p->mainWeight).Put(p->asymmetricWidth);
        b.Put(p->extraValue).Put(p->flags);
        b.End(pointChunk);
    }
    b.End(pointsChunk);
    b.Put(curve.moving).Put(curve.selected).PutString(curve.name.GetString());
    b.Put(curve.open).Put(curve.reserved).Put(curve.creating).Put(curve.broken).Put(curve.segmented);
    b.End(curveChunk);
    return b.bytes;
}

void ExpectSameStoredFields(const CCurvePoint& a, const CCurvePoint& b)
{
    EXPECT_EQ(a.moving, b.moving);
    EXPECT_EQ(a.selected, b.selected);
    EXPECT_EQ(a.breakPoint, b.breakPoint);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.reserved, b.reserved);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(a.spare[i], b.spare[i]);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.endWidth, b.endWidth);
    EXPECT_EQ(a.peakPosition, b.peakPosition);
    EXPECT_EQ(a.mainWeight, b.mainWeight);
    EXPECT_EQ(a.asymmetricWidth, b.asymmetricWidth);
    EXPECT_EQ(a.extraValue, b.extraValue);
    EXPECT_EQ(a.flags, b.flags);
}

TEST(CurvePoint, Defaults)
{
    CCurve curve;
    const CCurvePoint* p = curve.AddPoint();
    EXPECT_EQ(p->width, 0.5);
    EXPECT_EQ(p->endWidth, 0.5);
    EXPECT_EQ(p->peakPosition, 0.5);
    EXPECT_EQ(p->mainWeight, 0.0);
    EXPECT_EQ(p->asymmetricWidth, 0.5);
    EXPECT_EQ(p->extraValue, 0.5);
    EXPECT_EQ(p->x, 0.0);
    EXPECT_EQ(p->y, 0.0);
    EXPECT_EQ(p->flags, 0);
    EXPECT_EQ(p->followed, nullptr);
    EXPECT_EQ(p->breakPoint, 0);
}

TEST(CurvePoint, ValueIndexMapsToTheFiveValues)
{
    CCurvePoint p;
    EXPECT_EQ(p.GetValue(0), &p.peakPosition);
    EXPECT_EQ(p.GetValue(1), &p.mainWeight);
    EXPECT_EQ(p.GetValue(2), &p.width);
    EXPECT_EQ(p.GetValue(3), &p.asymmetricWidth);
    EXPECT_EQ(p.GetValue(4), &p.extraValue);
    EXPECT_EQ(p.GetValue(5), nullptr);
    EXPECT_EQ(p.GetValue(-1), nullptr);
}

// n new points of the curve, each following the next.
std::vector<CCurvePoint*> AddChain(CCurve& curve, int n)
{
    std::vector<CCurvePoint*> points;
    for (int i = 0; i < n; ++i)
        points.push_back(curve.AddPoint());
    for (int i = 0; i + 1 < n; ++i)
        points[i]->followed = points[i + 1];
    return points;
}

// Follow chains end at their last point; chains that run into a cycle (which
// links never create, but a corrupted document could) end at once.
TEST(CurvePoint, FollowRootWalkIsBoundedOnCycles)
{
    CCurve curve;
    CCurvePoint* a = curve.AddPoint();
    CCurvePoint* b = curve.AddPoint();
    CCurvePoint* c = curve.AddPoint();
    CCurvePoint* d = curve.AddPoint();
    EXPECT_EQ(a->GetFollowRoot(), a);

    a->followed = b;
    b->followed = c;
    EXPECT_EQ(a->GetFollowRoot(), c);
    EXPECT_EQ(b->GetFollowRoot(), c);

    c->followed = a; // a -> b -> c -> a
    EXPECT_EQ(a->GetFollowRoot(), a);
    EXPECT_EQ(c->GetFollowRoot(), c);
    d->followed = a; // into the cycle
    EXPECT_EQ(d->GetFollowRoot(), d);

    c->followed = c; // a self-link
    EXPECT_EQ(c->GetFollowRoot(), c);
    EXPECT_EQ(a->GetFollowRoot(), a);

    // A long chain is followed to its end.
    CCurve chain;
    const std::vector<CCurvePoint*> points = AddChain(chain, 5000);
    EXPECT_EQ(points[0]->GetFollowRoot(), points.back());
}

// The roots of all points at once are each point's own root, for chains that
// share their ends, cross into another curve or run into a cycle.
TEST(Curve, FollowRootsOfAllPointsAtOnce)
{
    CCurve other;
    CCurvePoint* outside = other.AddPoint();
    CCurvePoint* outsideFollower = other.AddPoint();
    outsideFollower->followed = outside;

    struct Case {
        const char* name;
        std::vector<int> follows; // point i follows point follows[i]; -1 none, -2 the other curve's follower
    } cases[] = {
        {"no links", {-1, -1, -1}},
        {"chain listed from its end", {1, 2, 3, 4, -1}},
        {"chain listed from its start", {-1, 0, 1, 2, 3}},
        {"two chains into one root", {2, 2, -1, 0, 3}},
        {"into the other curve", {-2, 0, -1, 1}},
        {"a cycle and points leading into it", {1, 2, 0, 0, 3, -1}},
        {"a self-link", {0, 0, -1}},
    };
    for (const Case& c : cases) {
        CCurve curve;
        std::vector<CCurvePoint*> points;
        for (size_t i = 0; i < c.follows.size(); ++i)
            points.push_back(curve.AddPoint());
        for (size_t i = 0; i < c.follows.size(); ++i) {
            const int f = c.follows[i];
            points[i]->followed = f == -1   ? nullptr
                                  : f == -2 ? outsideFollower
                                            : points[static_cast<size_t>(f)];
        }
        const std::vector<CCurvePoint*> roots = curve.GetFollowRoots();
        ASSERT_EQ(roots.size(), points.size()) << c.name;
        for (size_t i = 0; i < points.size(); ++i)
            EXPECT_EQ(roots[i], points[i]->GetFollowRoot()) << c.name << ", point " << i;
    }

    // A chain of 100000 points listed from its end: walking each point's chain
    // anew takes seconds.
    CCurve chain;
    const std::vector<CCurvePoint*> points = AddChain(chain, 100000);
    const std::vector<CCurvePoint*> roots = chain.GetFollowRoots();
    EXPECT_EQ(std::count(roots.begin(), roots.end(), points.back()), 100000);
}

// One finder shared by many curves: a chain that runs through them is walked
// once, and every point still gets its own root (itself where its chain runs
// into a cycle).
TEST(Curve, FollowRootsThroughAFinderSharedByCurves)
{
    constexpr int kCurves = 20000;
    std::vector<CCurve> chain(kCurves), ring(3);
    for (CCurve& curve : chain)
        curve.AddPoint();
    for (int i = 0; i + 1 < kCurves; ++i)
        chain[i].points.head->followed = chain[i + 1].points.head;
    for (CCurve& curve : ring)
        curve.AddPoint();
    for (size_t i = 0; i < ring.size(); ++i)
        ring[i].points.head->followed = ring[(i + 1) % ring.size()].points.head;
    CCurvePoint* intoRing = ring[0].AddPoint();
    intoRing->followed = ring[1].points.head;

    CFollowRootFinder finder;
    // From the chain's start: a walk per curve would take quadratic time.
    for (const CCurve& curve : chain)
        EXPECT_EQ(curve.GetFollowRoots(finder)[0], chain.back().points.head);
    for (const CCurve& curve : ring) {
        for (CCurvePoint* p = curve.points.head; p != nullptr; p = p->next)
            EXPECT_EQ(curve.GetFollowRoots(finder)[p == curve.points.head ? 0 : 1], p->GetFollowRoot());
    }
    EXPECT_EQ(finder.Find(intoRing), intoRing);

    // Cleared, the finder sees links as they are now.
    chain.back().points.head->followed = ring[2].points.head;
    finder.Clear();
    EXPECT_EQ(finder.Find(chain[0].points.head), chain[0].points.head); // now into the ring
    chain.back().points.head->followed = nullptr;
    finder.Clear();
    EXPECT_EQ(finder.Find(chain[0].points.head), chain.back().points.head);
}

TEST(Curve, IsOpenTable)
{
    struct Case {
        uint8_t open, creating, broken;
        bool expected;
    };
    const Case cases[] = {
        {0, 0, 0, false}, {1, 0, 0, true}, {0, 1, 0, true}, {0, 0, 1, true}, {1, 1, 1, true}};
    for (const Case& c : cases) {
        CCurve curve;
        curve.open = c.open;
        curve.creating = c.creating;
        curve.broken = c.broken;
        EXPECT_EQ(curve.IsOpen(), c.expected) << int(c.open) << int(c.creating) << int(c.broken);
    }
}

TEST(Curve, BoundsAndWidthsUseFollowRoots)
{
    CCurve empty;
    double minX, minY, maxX, maxY;
    empty.GetBounds(minX, minY, maxX, maxY);
    EXPECT_EQ(minX, 1e100);
    EXPECT_EQ(minY, 1e100);
    EXPECT_EQ(maxX, -1e100);
    EXPECT_EQ(maxY, -1e100);
    EXPECT_EQ(empty.GetMaxWidth(), 0.0);

    CCurve other;
    CCurvePoint* far = other.AddPoint();
    far->x = 9;
    far->y = -4;
    far->width = 3;

    CCurve curve;
    curve.open = 1;
    CCurvePoint* p0 = curve.AddPoint();
    p0->x = 1;
    p0->y = 2;
    p0->width = 0.25;
    CCurvePoint* p1 = curve.AddPoint();
    p1->x = -1;
    p1->y = 5;
    p1->width = 0.75;
    p1->followed = far; // its own values are ignored while it follows
    curve.GetBounds(minX, minY, maxX, maxY);
    EXPECT_EQ(minX, 1);
    EXPECT_EQ(minY, -4);
    EXPECT_EQ(maxX, 9);
    EXPECT_EQ(maxY, 2);
    EXPECT_EQ(curve.GetMaxWidth(), 3);

    // All widths below 0 give 0.
    CCurve negative;
    negative.AddPoint()->width = -1;
    negative.AddPoint()->width = -0.5;
    EXPECT_EQ(negative.GetMaxWidth(), 0.0);
}

TEST(Curve, MaxWidthCountsEndWidthsOfBreakPointsWhenSegmented)
{
    struct Case {
        uint8_t segmented, open;
        int refs;
        bool breakPoint;
        double expected;
    };
    const Case cases[] = {
        {0, 0, 1, true, 1.0},  // not segmented: widths only
        {1, 0, 1, true, 2.0},  // closed and segmented: the break point's end width
        {1, 1, 1, true, 1.0},  // open with one segment: widths only
        {1, 1, 2, true, 2.0},  // open with two segments
        {1, 1, 2, false, 1.0}, // end width of a point that is not a break point
    };
    for (const Case& c : cases) {
        CCurve curve;
        curve.segmented = c.segmented;
        curve.open = c.open;
        curve.segmentRefs.SetSize(c.refs);
        curve.AddPoint()->width = 1.0;
        CCurvePoint* p = curve.AddPoint();
        p->width = 0.5;
        p->endWidth = 2.0;
        p->breakPoint = c.breakPoint ? 1 : 0;
        curve.AddPoint()->width = 0.75;
        EXPECT_EQ(curve.GetMaxWidth(), c.expected)
            << int(c.segmented) << int(c.open) << c.refs << c.breakPoint;
    }
}

TEST(Curve, MaxWidthBySegments)
{
    // Open curve of five points with a break at point 2: segments {0,1,2} and {2,3,4}.
    CCurve curve;
    curve.open = 1;
    curve.segmented = 1;
    const double widths[5] = {1, 2, 3, 4, 5};
    const double ends[5] = {10, 20, 30, 40, 50};
    for (int i = 0; i < 5; ++i) {
        CCurvePoint* p = curve.AddPoint();
        p->width = widths[i] / 100;
        p->endWidth = ends[i] / 100;
        p->breakPoint = i == 2;
    }
    // Segment 0: first's width (0.01), middle both (0.2), last's end width (0.3).
    EXPECT_DOUBLE_EQ(curve.GetMaxWidthBySegments(0), 0.3);
    // Segment 1: first's width only (0.03, not its end width 0.3), middle 0.4, last's end 0.5.
    curve.points.tail->endWidth = 0.001;
    EXPECT_DOUBLE_EQ(curve.GetMaxWidthBySegments(1), 0.4);
    EXPECT_EQ(curve.GetMaxWidthBySegments(2), 0.0);
    EXPECT_EQ(curve.GetMaxWidthBySegments(-1), 0.0);

    // A segment of one point counts both its values.
    CCurve single;
    CCurvePoint* p = single.AddPoint();
    p->width = 0.1;
    p->endWidth = 0.9;
    EXPECT_DOUBLE_EQ(single.GetMaxWidthBySegments(0), 0.9);
}

TEST(Curve, AssignmentCopiesPointsAndSomeFlags)
{
    CCurve target;
    CCurve followedCurve;
    CCurvePoint* anchor = followedCurve.AddPoint();

    CCurve source;
    source.name = u"Border";
    source.open = 1;
    source.selected = 1;
    source.reserved = 9;
    source.moving = 1;
    source.creating = 1;
    source.broken = 1;
    source.generated = 1;
    source.segmented = 1;
    for (int i = 0; i < 3; ++i)
        FillPoint(*source.AddPoint(), i + 1);
    source.points.head->next->followed = anchor;

    target.AddPoint();
    target = source;
    EXPECT_EQ(target.name, CString(u"Border"));
    EXPECT_EQ(target.open, 1);
    EXPECT_EQ(target.selected, 1);
    EXPECT_EQ(target.reserved, 9);
    EXPECT_EQ(target.moving, 0);
    EXPECT_EQ(target.creating, 0);
    EXPECT_EQ(target.broken, 0);
    EXPECT_EQ(target.generated, 0);
    EXPECT_EQ(target.segmented, 0);
    ASSERT_EQ(target.points.count, 3);
    const CCurvePoint* s = source.points.head;
    for (const CCurvePoint* t = target.points.head; t != nullptr; t = t->next, s = s->next) {
        EXPECT_NE(t, s);
        ExpectSameStoredFields(*t, *s);
        EXPECT_EQ(t->followed, s->followed);
    }
    EXPECT_EQ(target.points.tail->next, nullptr);
    EXPECT_EQ(target.points.head->prev, nullptr);

    // Onto itself: the points stay.
    const CCurvePoint* head = target.points.head;
    CCurve& alias = target;
    target = alias;
    EXPECT_EQ(target.points.count, 3);
    EXPECT_EQ(target.points.head, head);

    // Copying a curve's points onto itself appends each point once (no endless walk).
    target.CopyPointsFrom(target);
    ASSERT_EQ(target.points.count, 6);
    const CCurvePoint* a = target.points.head;
    const CCurvePoint* b = target.points.head->next->next->next;
    for (int i = 0; i < 3; ++i, a = a->next, b = b->next)
        ExpectSameStoredFields(*a, *b);
}

TEST(Curve, OutlineKindsAndSegmentRefs)
{
    CCurve curve;
    CCurveOutline* own[3] = {curve.GetOutline(0), curve.GetOutline(1), curve.GetOutline(2)};
    for (int k = 0; k < 3; ++k) {
        ASSERT_NE(own[k], nullptr);
        EXPECT_EQ(int(own[k]->state), 1);
        for (int j = 0; j < k; ++j)
            EXPECT_NE(own[k], own[j]);
    }
    EXPECT_EQ(curve.GetOutline(-1), nullptr);
    EXPECT_EQ(curve.GetOutline(4), nullptr);

    // Kind 3: a ring of ten temporaries, marked for rebuilding.
    CCurveOutline* first = curve.GetOutline(3);
    ASSERT_NE(first, nullptr);
    first->state = 0;
    for (int i = 1; i < 10; ++i)
        EXPECT_NE(curve.GetOutline(3), first);
    EXPECT_EQ(curve.GetOutline(3), first);
    EXPECT_EQ(int(first->state), 1);

    curve.BuildSegmentRefs();
    ASSERT_EQ(curve.segmentRefs.GetCount(), 1);
    EXPECT_EQ(curve.segmentRefs[0].curve, &curve);
    EXPECT_EQ(curve.segmentRefs[0].segment, 0);

    curve.outlines[0]->segmentCount = 3;
    curve.BuildSegmentRefs(); // not segmented: one reference
    EXPECT_EQ(curve.segmentRefs.GetCount(), 1);
    curve.segmented = 1;
    curve.BuildSegmentRefs();
    ASSERT_EQ(curve.segmentRefs.GetCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(curve.segmentRefs[i].curve, &curve);
        EXPECT_EQ(curve.segmentRefs[i].segment, i);
    }
}

// The record is written field by field in the documented layout, reads back into
// a new curve, and the new curve writes the same bytes (with its own point ids).
TEST(CurveRecord, RoundTripIsByteExact)
{
    CCurve curve;
    curve.name = u"Ridge";
    curve.moving = 1;
    curve.selected = 1;
    curve.open = 1;
    curve.reserved = 4;
    curve.creating = 1;
    curve.broken = 0;
    curve.segmented = 1;
    curve.generated = 1; // not stored
    for (int i = 0; i < 3; ++i)
        FillPoint(*curve.AddPoint(), i + 1);
    CCurvePoint other;
    curve.points.head->followed = &other; // not stored

    const std::vector<unsigned char> written = WriteToMemory(curve);
    EXPECT_EQ(written, ExpectedRecord(curve));
    // The point chunk's size field holds 108.
    int32_t pointChunkSize = 0;
    std::memcpy(&pointChunkSize, &written[4 + 4 + 4 + 4], 4);
    EXPECT_EQ(pointChunkSize, 108);

    CCurve copy;
    for (CCurveOutline* outline : copy.outlines)
        outline->state = 0;
    ReadFromMemory(copy, written);
    EXPECT_EQ(copy.name, CString(u"Ridge"));
    EXPECT_EQ(copy.moving, 1);
    EXPECT_EQ(copy.selected, 1);
    EXPECT_EQ(copy.open, 1);
    EXPECT_EQ(copy.reserved, 4);
    EXPECT_EQ(copy.creating, 1);
    EXPECT_EQ(copy.broken, 0);
    EXPECT_EQ(copy.segmented, 1);
    EXPECT_EQ(copy.generated, 0);
    ASSERT_EQ(copy.points.count, 3);
    const CCurvePoint* s = curve.points.head;
    for (const CCurvePoint* p = copy.points.head; p != nullptr; p = p->next, s = s->next) {
        ExpectSameStoredFields(*p, *s);
        EXPECT_EQ(p->followed, nullptr);
    }
    for (CCurveOutline* outline : copy.outlines)
        EXPECT_EQ(int(outline->state), 1);

    EXPECT_EQ(WriteToMemory(copy), ExpectedRecord(copy));
    std::vector<unsigned char> rewritten = WriteToMemory(copy);
    // Apart from the point ids the bytes are the same.
    std::vector<unsigned char> masked = written;
    size_t at = 4 + 4 + 4;
    for (int i = 0; i < 3; ++i, at += 4 + 108) {
        std::memset(&masked[at], 0, 4);
        std::memset(&rewritten[at], 0, 4);
    }
    EXPECT_EQ(rewritten, masked);
}

// Reading a record with as many points as the curve has keeps the point objects.
TEST(CurveRecord, SameCountReusesThePointObjects)
{
    CCurve source;
    FillPoint(*source.AddPoint(), 1);
    FillPoint(*source.AddPoint(), 2);
    const std::vector<unsigned char> bytes = WriteToMemory(source);

    CCurve target;
    CCurvePoint* a = target.AddPoint();
    CCurvePoint* b = target.AddPoint();
    CCurvePoint elsewhere;
    b->followed = &elsewhere;
    ReadFromMemory(target, bytes);
    ASSERT_EQ(target.points.count, 2);
    EXPECT_EQ(target.points.head, a);
    EXPECT_EQ(target.points.tail, b);
    ExpectSameStoredFields(*a, *source.points.head);
    ExpectSameStoredFields(*b, *source.points.tail);
    EXPECT_EQ(b->followed, &elsewhere); // left as it was
}

// A short record (an older writer) keeps the defaults of everything missing.
TEST(CurveRecord, ShortChunksKeepDefaults)
{
    CBytes b;
    const size_t curveChunk = b.Begin();
    const size_t pointsChunk = b.Begin();
    b.Put(int32_t(1)).Put(uint32_t(77));
    const size_t pointChunk = b.Begin();
    b.Put(uint8_t(1)).Put(uint8_t(1)).Put(uint8_t(1)).Put(2.5); // moving, selected, break, x
    b.Put(uint8_t(0xAB));                                       // half of y: not read
    b.End(pointChunk);
    b.End(pointsChunk);
    b.Put(uint8_t(1)); // moving; nothing else
    b.End(curveChunk);

    CCurve curve;
    ReadFromMemory(curve, b.bytes);
    EXPECT_EQ(curve.moving, 1);
    EXPECT_EQ(curve.selected, 0);
    EXPECT_TRUE(curve.name.IsEmpty());
    EXPECT_EQ(curve.open, 0);
    EXPECT_EQ(curve.segmented, 0);
    ASSERT_EQ(curve.points.count, 1);
    const CCurvePoint* p = curve.points.head;
    EXPECT_EQ(p->moving, 1);
    EXPECT_EQ(p->breakPoint, 1);
    EXPECT_EQ(p->x, 2.5);
    EXPECT_EQ(p->y, 0.0);
    EXPECT_EQ(p->width, 0.5);
    EXPECT_EQ(p->endWidth, 0.5);
    EXPECT_EQ(p->peakPosition, 0.5);
    EXPECT_EQ(p->mainWeight, 0.0);
    EXPECT_EQ(p->asymmetricWidth, 0.5);
    EXPECT_EQ(p->extraValue, 0.5);
    EXPECT_EQ(p->flags, 0);

    // An empty curve chunk leaves the points and flags of an existing curve as they
    // were (a missing string reads as empty, as every stream string does).
    CBytes empty;
    empty.End(empty.Begin());
    CCurve kept;
    kept.open = 1;
    kept.segmented = 1;
    kept.AddPoint()->x = 3;
    ReadFromMemory(kept, empty.bytes);
    EXPECT_EQ(kept.open, 1);
    EXPECT_EQ(kept.segmented, 1);
    ASSERT_EQ(kept.points.count, 1);
    EXPECT_EQ(kept.points.head->x, 3);
}

// A point count that the chunk cannot hold is a bad file: thrown before any point
// is allocated.
TEST(CurveRecord, ImpossiblePointCountIsABadFile)
{
    for (int32_t count : {2, 1000000, 0x7FFFFFFF, -1}) {
        CBytes b;
        const size_t curveChunk = b.Begin();
        const size_t pointsChunk = b.Begin();
        b.Put(count).Put(uint32_t(5));
        const size_t pointChunk = b.Begin();
        b.Put(uint8_t(0));
        b.End(pointChunk);
        b.End(pointsChunk);
        b.End(curveChunk);
        CCurve curve;
        curve.AddPoint();
        EXPECT_THROW(ReadFromMemory(curve, b.bytes), CString) << count;
        EXPECT_EQ(curve.points.count, 1) << count;
    }
}

} // namespace
