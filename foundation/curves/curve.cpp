#include "foundation/curves/curve.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "foundation/curves/curve_outline.h"

// ---------------------------------------------------------------------------
// CCurvePoint

double* CCurvePoint::GetValue(int k)
{
    switch (k) {
    case 0:
        return &peakPosition;
    case 1:
        return &mainWeight;
    case 2:
        return &width;
    case 3:
        return &asymmetricWidth;
    case 4:
        return &extraValue;
    default:
        return nullptr;
    }
}

namespace {

// Walks `followed` from `start` to the end of its chain. A chain that runs into a
// cycle gives `start` itself. Brent's cycle detection: the walk ends after at most
// about twice the length of the chain plus its cycle, and needs no memory.
template <class Point>
Point* WalkToRoot(Point* start)
{
    Point* p = start;
    Point* mark = start;
    uint64_t power = 1;
    uint64_t steps = 0;
    while (p->followed != nullptr) {
        p = p->followed;
        if (p == mark)
            return start;
        if (++steps == power) {
            mark = p;
            power *= 2;
            steps = 0;
        }
    }
    return p;
}

} // namespace

CCurvePoint* CCurvePoint::GetFollowRoot()
{
    return WalkToRoot(this);
}

const CCurvePoint* CCurvePoint::GetFollowRoot() const
{
    return WalkToRoot(this);
}

void CCurvePoint::CopyValuesFrom(const CCurvePoint& other)
{
    if (this == &other)
        return;
    moving = other.moving;
    selected = other.selected;
    breakPoint = other.breakPoint;
    x = other.x;
    y = other.y;
    reserved = other.reserved;
    for (int i = 0; i < 4; ++i)
        spare[i] = other.spare[i];
    width = other.width;
    endWidth = other.endWidth;
    peakPosition = other.peakPosition;
    mainWeight = other.mainWeight;
    asymmetricWidth = other.asymmetricWidth;
    extraValue = other.extraValue;
    followed = other.followed;
    flags = other.flags;
}

void CCurvePoint::Archive(CMyFile& file)
{
    file.BeginChunk();
    file.Serialize(moving);
    file.Serialize(selected);
    file.Serialize(breakPoint);
    file.Serialize(x);
    file.Serialize(y);
    file.Serialize(reserved);
    for (double& value : spare)
        file.Serialize(value);
    file.Serialize(width);
    file.Serialize(endWidth);
    file.Serialize(peakPosition);
    file.Serialize(mainWeight);
    file.Serialize(asymmetricWidth);
    file.Serialize(extraValue);
    file.Serialize(flags);
    file.EndChunk();
}

// ---------------------------------------------------------------------------
// CCurve

CCurve::CCurve()
{
    for (CCurveOutline*& outline : outlines)
        outline = new CCurveOutline();
}

CCurve::~CCurve()
{
    segmentRefs.RemoveAll();
    for (CCurveOutline*& outline : outlines) {
        delete outline;
        outline = nullptr;
    }
    name.Empty();
    RemoveAllPoints();
}

CCurve& CCurve::operator=(const CCurve& other)
{
    name = other.name;
    open = other.open;
    selected = other.selected;
    reserved = other.reserved;
    if (&other != this) {
        RemoveAllPoints();
        CopyPointsFrom(other);
    }
    return *this;
}

CCurvePoint* CCurve::AddPoint()
{
    CCurvePoint* point = new CCurvePoint();
    point->prev = points.tail;
    if (points.tail != nullptr)
        points.tail->next = point;
    else
        points.head = point;
    points.tail = point;
    ++points.count;
    return point;
}

void CCurve::RemoveAllPoints()
{
    CCurvePoint* point = points.head;
    while (point != nullptr) {
        CCurvePoint* next = point->next;
        delete point;
        point = next;
    }
    points = CCurvePointList{};
}

void CCurve::CopyPointsFrom(const CCurve& other)
{
    // Count first: copying a curve's points onto itself appends each once.
    const int32_t count = other.points.count;
    const CCurvePoint* source = other.points.head;
    for (int32_t i = 0; i < count && source != nullptr; ++i, source = source->next)
        AddPoint()->CopyValuesFrom(*source);
}

// ---------------------------------------------------------------------------
// CFollowRootFinder

CCurvePoint* CFollowRootFinder::Find(CCurvePoint* start)
{
    if (start->followed == nullptr)
        return start;
    const auto known = m_known.find(start);
    if (known != m_known.end() && known->second != nullptr)
        return known->second;
    m_path.clear();
    CCurvePoint* root = Walk(start);
    // A chain that runs into a cycle gives each point asked about itself
    // (as GetFollowRoot does): its followers remember themselves.
    const bool cycle = root == start;
    for (CCurvePoint* visited : m_path)
        m_known[visited] = cycle ? visited : root;
    return root;
}

void CFollowRootFinder::Clear()
{
    m_known.clear();
    m_path.clear();
}

CCurvePoint* CFollowRootFinder::Walk(CCurvePoint* start)
{
    for (CCurvePoint* q = start;; q = q->followed) {
        if (q->followed == nullptr)
            return q;
        const auto found = m_known.find(q);
        if (found != m_known.end()) {
            // Null: q is on this walk's own path. Itself: q leads into a cycle.
            const bool cycle = found->second == nullptr || found->second == q;
            return cycle ? start : found->second;
        }
        m_known.emplace(q, nullptr);
        m_path.push_back(q);
    }
}

std::vector<CCurvePoint*> CCurve::GetFollowRoots() const
{
    CFollowRootFinder finder;
    return GetFollowRoots(finder);
}

std::vector<CCurvePoint*> CCurve::GetFollowRoots(CFollowRootFinder& finder) const
{
    std::vector<CCurvePoint*> roots;
    roots.reserve(static_cast<size_t>(std::max(points.count, 0)));
    for (CCurvePoint* p = points.head; p != nullptr; p = p->next)
        roots.push_back(finder.Find(p));
    return roots;
}

void CCurve::GetBounds(double& minX, double& minY, double& maxX, double& maxY) const
{
    minX = minY = 1e100;
    maxX = maxY = -1e100;
    for (const CCurvePoint* root : GetFollowRoots()) {
        minX = std::min(minX, root->x);
        minY = std::min(minY, root->y);
        maxX = std::max(maxX, root->x);
        maxY = std::max(maxY, root->y);
    }
}

double CCurve::GetMaxWidth() const
{
    const bool endWidthsCount = segmented != 0 && (segmentRefs.GetCount() > 1 || open == 0);
    double result = 0.0;
    for (const CCurvePoint* root : GetFollowRoots()) {
        result = std::max(result, root->width);
        if (endWidthsCount && root->breakPoint != 0)
            result = std::max(result, root->endWidth);
    }
    return result;
}

double CCurve::GetMaxWidthBySegments(int segment)
{
    CCurveSegment single;
    if (segment < 0 || SplitSegments(nullptr, &single, segment) <= segment)
        return 0.0;
    const int count = single.points.GetCount();
    double result = 0.0;
    for (int index = 0; index < count; ++index) {
        const CCurvePoint* root = single.points[index];
        if (root == nullptr)
            continue;
        const bool first = index == 0;
        const bool last = index == count - 1;
        if (first || !last)
            result = std::max(result, root->width);
        if (last || !first)
            result = std::max(result, root->endWidth);
    }
    return result;
}

void CCurve::BuildSegmentRefs()
{
    // The outlines of one curve are built on several threads at once (a
    // block's canvas and thumbnail render concurrently, each under its own
    // buffer lock): the references are rewritten under one lock, and only
    // when they change, so that builds of an unchanged curve write nothing.
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    int count = 1;
    if (segmented != 0 && outlines[0] != nullptr && outlines[0]->segmentCount > 0)
        count = outlines[0]->segmentCount;
    bool same = segmentRefs.GetCount() == count;
    if (same) {
        segmentRefs.ForEach([&](const CSegmentRef& ref, int index) {
            same = same && ref.curve == this && ref.segment == index;
        });
    }
    if (same)
        return;
    // Mostly one reference: not a whole first segment (16 KiB) per curve.
    segmentRefs.ReserveCompact(count);
    segmentRefs.SetSize(count);
    segmentRefs.ForEach([this](CSegmentRef& ref, int index) {
        ref.curve = this;
        ref.segment = index;
    });
}

CCurveOutline* CCurve::GetOutline(int kind)
{
    if (kind >= 0 && kind < kOwnOutlines)
        return outlines[kind];
    if (kind == kOutlineTemporary)
        return CCurveOutline::NextTemporary();
    return nullptr;
}

void CCurve::InvalidateOutlines()
{
    for (CCurveOutline* outline : outlines) {
        if (outline != nullptr)
            outline->state = 1;
    }
}

void CCurve::ArchivePoints(CMyFile& file)
{
    // Same number of points: the point objects (and their addresses) stay.
    ArchiveOwnedRecords(
        file, points.count, points.head, [](CCurvePoint* p) { return p->next; },
        [this] { RemoveAllPoints(); }, [this] { return AddPoint(); });
}

void CCurve::Archive(CMyFile& file)
{
    file.BeginChunk();
    ArchivePoints(file);
    file.Serialize(moving);
    file.Serialize(selected);
    file.SerializeString(name);
    file.Serialize(open);
    file.Serialize(reserved);
    file.Serialize(creating);
    file.Serialize(broken);
    file.Serialize(segmented);
    file.EndChunk();
    if (file.mode == CMyFile::kModeRead)
        InvalidateOutlines();
}
