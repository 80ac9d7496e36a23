#include "blocks/types/concenter_block.h"

#include <algorithm>
#include <cmath>

#include "blocks/block_type.h"
#include "blocks/document_services.h"
#include "blocks/render/contour_rings.h"
#include "blocks/render/fill_helpers.h"
#include "foundation/raster/view_geometry.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Edges of the inner outline that pass this close to the centre (in pixels)
// are tried for every ray: their direction from the centre says nothing.
constexpr double kNearCentre = 2.0;
// The ray test gives up (the shape counts as not renderable) beyond this many
// edge tests, which only a tangled inner outline from a damaged file needs.
constexpr int64_t kMaxEdgeTests = int64_t{1} << 28;
// The index keeps about this many entries per edge at most.
constexpr int64_t kEntriesPerEdge = 16;

// The edges of the inner polygon by their direction from the centre: a ray
// can only meet an edge whose angular span around the centre holds the ray's
// direction, so each ray tries the edges of its direction's bucket (spans
// widened by a bucket on either side) and those near the centre. Candidates
// come in increasing edge order, so the crossings found are those of trying
// every edge in order.
class CEdgeIndex {
public:
    CEdgeIndex(const TSegmentArray<CCurveSample>& inner, double mx, double my) : m_count(inner.GetCount())
    {
        std::vector<int64_t> from(static_cast<size_t>(m_count)), to(static_cast<size_t>(m_count));
        std::vector<double> low(static_cast<size_t>(m_count)), high(static_cast<size_t>(m_count));
        for (int32_t g = 0; g < m_count; ++g) {
            const CCurveSample& a = inner[g];
            const CCurveSample& b = inner[(g + 1) % m_count];
            if (!(DistanceToEdge(a, b, mx, my) >= kNearCentre)) {
                m_near.push_back(g);
                low[g] = 1.0;
                high[g] = 0.0; // marks the edge as near
                continue;
            }
            const double angleA = std::atan2(a.y - my, a.x - mx);
            double turn = std::atan2(b.y - my, b.x - mx) - angleA;
            if (turn > kPi)
                turn -= 2 * kPi;
            else if (turn < -kPi)
                turn += 2 * kPi;
            low[g] = angleA + std::min(0.0, turn);
            high[g] = angleA + std::max(0.0, turn);
        }
        // Fewer buckets when the spans are wide, so the index stays small.
        m_buckets = std::clamp(m_count, 16, 65536);
        int64_t entries = 0;
        for (;;) {
            entries = 0;
            for (int32_t g = 0; g < m_count; ++g) {
                if (low[g] > high[g])
                    continue;
                from[g] = BucketFloor(low[g]) - 1;
                to[g] = BucketFloor(high[g]) + 1;
                entries += std::min<int64_t>(to[g] - from[g] + 1, m_buckets);
            }
            if (entries <= kEntriesPerEdge * (m_count + int64_t{64}) || m_buckets <= 16)
                break;
            m_buckets /= 2;
        }
        m_first.assign(static_cast<size_t>(m_buckets) + 1, 0);
        ForEachEntry(from, to, low, high, [&](int32_t bucket, int32_t) { ++m_first[bucket + 1]; });
        for (int32_t b = 0; b < m_buckets; ++b)
            m_first[b + 1] += m_first[b];
        m_edges.resize(static_cast<size_t>(entries));
        std::vector<int64_t> next(m_first.begin(), m_first.end() - 1);
        ForEachEntry(from, to, low, high, [&](int32_t bucket, int32_t g) { m_edges[next[bucket]++] = g; });
    }

    // The edges a ray from the centre in direction (dx, dy) may meet, in
    // increasing order.
    void Candidates(double dx, double dy, std::vector<int32_t>& out) const
    {
        out.clear();
        int64_t bucket = BucketFloor(std::atan2(dy, dx));
        bucket = std::clamp<int64_t>(bucket, 0, m_buckets - 1);
        const auto begin = m_edges.begin() + m_first[bucket], end = m_edges.begin() + m_first[bucket + 1];
        std::merge(begin, end, m_near.begin(), m_near.end(), std::back_inserter(out));
    }

private:
    static double DistanceToEdge(const CCurveSample& a, const CCurveSample& b, double mx, double my)
    {
        const double ex = b.x - a.x, ey = b.y - a.y;
        const double length2 = ex * ex + ey * ey;
        double s = length2 > 0 ? ((mx - a.x) * ex + (my - a.y) * ey) / length2 : 0.0;
        s = std::clamp(s, 0.0, 1.0);
        return std::hypot(a.x + s * ex - mx, a.y + s * ey - my);
    }

    // The bucket of an angle, unwrapped (angles a little beyond +-pi give
    // buckets beyond either end).
    int64_t BucketFloor(double angle) const
    {
        return static_cast<int64_t>(std::floor((angle + kPi) / (2 * kPi) * m_buckets));
    }

    template <class Visit>
    void ForEachEntry(const std::vector<int64_t>& from, const std::vector<int64_t>& to,
                      const std::vector<double>& low, const std::vector<double>& high, Visit visit) const
    {
        for (int32_t g = 0; g < m_count; ++g) {
            if (low[g] > high[g])
                continue;
            if (to[g] - from[g] + 1 >= m_buckets) {
                for (int32_t b = 0; b < m_buckets; ++b)
                    visit(b, g);
                continue;
            }
            for (int64_t b = from[g]; b <= to[g]; ++b)
                visit(static_cast<int32_t>(((b % m_buckets) + m_buckets) % m_buckets), g);
        }
    }

    int32_t m_count;
    int32_t m_buckets = 16;
    std::vector<int64_t> m_first; // bucket b holds m_edges[m_first[b] .. m_first[b + 1])
    std::vector<int32_t> m_edges;
    std::vector<int32_t> m_near;
};

// The crossings of the ray from M through O with the candidate edges: their
// mean, or false when there is none.
bool CrossRay(const TSegmentArray<CCurveSample>& inner, const std::vector<int32_t>& candidates, double mx,
              double my, double ox, double oy, CInnerPoint& point)
{
    const int32_t q = inner.GetCount();
    int32_t accepted = 0;
    double sumX = 0, sumY = 0, lastX = 0, lastY = 0;
    const double dx = ox - mx, dy = oy - my;
    for (const int32_t g : candidates) {
        const CCurveSample& a = inner[g];
        const CCurveSample& b = inner[(g + 1) % q];
        const double w = (mx - ox) * (a.y - b.y) - (a.x - b.x) * (my - oy);
        if (std::fabs(w) < 1e-20)
            continue;
        const double ex = b.x - a.x, ey = b.y - a.y;
        const double rx = a.x - mx, ry = a.y - my;
        const double t = (rx * ey - ex * ry) / w; // along M -> O
        const double s = (rx * dy - dx * ry) / w; // along the edge
        if (!(t >= -1e-12 && t <= 1 && s >= 0 && s <= 1.000000000001))
            continue;
        const double px = mx + t * (ox - mx), py = my + t * (oy - my);
        if (accepted > 0 && std::sqrt((px - lastX) * (px - lastX) + (py - lastY) * (py - lastY)) < 1e-6)
            continue;
        sumX += px;
        sumY += py;
        lastX = px;
        lastY = py;
        ++accepted;
    }
    if (accepted == 0)
        return false;
    point.fx = sumX / accepted;
    point.fy = sumY / accepted;
    point.x = Round(point.fx);
    point.y = Round(point.fy);
    return true;
}

// The centre of the contours in grid pixels: the inner curve's control-point
// mean times zoom times 800 (no view offset).
bool Centre(const CCurve& inner, double zoom, double& mx, double& my)
{
    double x, y;
    if (!MeanOfPoints(inner, x, y))
        return false;
    mx = x * zoom * 800.0;
    my = y * zoom * 800.0;
    return IsCentreWithinReach(mx, my);
}

// A contour point's offsets from M: of its outer sample O and inner point P
// (the same for every contour), and its position u along the outline.
struct CConcenterSample {
    double ox;
    double oy;
    double px;
    double py;
    double u;
};

void PrepareConcenterSamples(const TSegmentArray<CCurveSample>& outer, const std::vector<CInnerPoint>& inner,
                             double mx, double my, std::vector<CConcenterSample>& out)
{
    const int32_t m = outer.GetCount();
    out.resize(static_cast<size_t>(m));
    outer.ForEach([&](const CCurveSample& o, int i) {
        const CInnerPoint& p = inner[static_cast<size_t>(i)];
        out[static_cast<size_t>(i)] =
            CConcenterSample{o.x - mx, o.y - my, p.fx - mx, p.fy - my, static_cast<double>(i) / m};
    });
}

// BuildConcenterContour from the prepared samples, to the bit.
void BuildPreparedContour(const std::vector<CConcenterSample>& samples, double mx, double my, double a,
                          double b, CBandRing& ring)
{
    const int32_t m = static_cast<int32_t>(samples.size());
    ring.points.SetSize(m);
    const double c = 1 - b;
    ring.points.ForEachRun(0, m, [&](CBandPoint* point, CBandPoint* end, int first) {
        for (const CConcenterSample* s = &samples[static_cast<size_t>(first)]; point != end; ++point, ++s)
            PlaceContourPointAt(*point, mx + a * (c * s->ox + b * s->px), my + a * (c * s->oy + b * s->py),
                                s->u);
    });
}

// The distances from M of the contour points, bounded per contour.
class CConcenterContours : public CContourSource {
public:
    CConcenterContours(const TSegmentArray<CCurveSample>& outer, const std::vector<CInnerPoint>& inner,
                       double mx, double my)
        : m_mx(mx), m_my(my)
    {
        PrepareConcenterSamples(outer, inner, mx, my, m_samples);
        bool opposite = false;
        m_nearOuter = m_nearInner = HUGE_VAL;
        for (int32_t i = 0; i < outer.GetCount(); ++i) {
            const double ox = outer[i].x - mx, oy = outer[i].y - my;
            const double px = inner[i].fx - mx, py = inner[i].fy - my;
            const double o = std::hypot(ox, oy), p = std::hypot(px, py);
            m_nearOuter = std::min(m_nearOuter, o);
            m_farOuter = std::max(m_farOuter, o);
            m_nearInner = std::min(m_nearInner, p);
            m_farInner = std::max(m_farInner, p);
            opposite = opposite || ox * px + oy * py < 0;
        }
        // An inner point behind the centre (a crossing at the centre itself)
        // may pull the contour point back towards it.
        m_innerPulls = opposite;
    }

    void Build(int32_t, double a, double b, CBandRing& ring) const override
    {
        BuildPreparedContour(m_samples, m_mx, m_my, a, b, ring);
    }

    // The contour point is M + a(1 - b)(O - M) + ab(P - M), with P on the ray
    // from M through O.
    CContourReach Reach(double a, double b) const override
    {
        const double outer = a * (1 - b), inner = a * b;
        const double nearest = m_innerPulls ? outer * m_nearOuter - inner * m_farInner
                                            : outer * m_nearOuter + inner * m_nearInner;
        return CContourReach{std::max(0.0, nearest), outer * m_farOuter + inner * m_farInner};
    }

private:
    std::vector<CConcenterSample> m_samples;
    double m_mx, m_my;
    double m_nearOuter, m_farOuter = 0, m_nearInner, m_farInner = 0;
    bool m_innerPulls = false;
};

} // namespace

bool FindInnerPoints(const TSegmentArray<CCurveSample>& outer, const TSegmentArray<CCurveSample>& inner,
                     double mx, double my, std::vector<CInnerPoint>* points)
{
    const int32_t m = outer.GetCount();
    if (inner.GetCount() == 0)
        return false;
    if (points != nullptr)
        points->assign(static_cast<size_t>(m), CInnerPoint{});
    const CEdgeIndex index(inner, mx, my);
    std::vector<int32_t> candidates;
    int64_t tests = 0;
    for (int32_t i = 0; i < m; ++i) {
        const double ox = outer[i].x, oy = outer[i].y;
        index.Candidates(ox - mx, oy - my, candidates);
        tests += static_cast<int64_t>(candidates.size());
        if (tests > kMaxEdgeTests)
            return false;
        CInnerPoint point;
        if (!CrossRay(inner, candidates, mx, my, ox, oy, point))
            return false;
        if (points != nullptr)
            (*points)[i] = point;
    }
    return true;
}

void BuildConcenterContour(const TSegmentArray<CCurveSample>& outer, const std::vector<CInnerPoint>& inner,
                           double mx, double my, double a, double b, CBandRing& ring)
{
    std::vector<CConcenterSample> prepared;
    PrepareConcenterSamples(outer, inner, mx, my, prepared);
    BuildPreparedContour(prepared, mx, my, a, b, ring);
}

CBlockConcenter::CBlockConcenter()
{
    typeCode = BlockTypeConcenter;
}

CBlockConcenter::~CBlockConcenter() = default;

void CBlockConcenter::SetDefaultSettings(CGradientSet (&sets)[2])
{
    CBlock::SetDefaultSettings(sets);
    sets[1].main.type = 2;
}

bool CBlockConcenter::HasBranchGradient() const
{
    return false;
}

bool CBlockConcenter::KeepsSnapshot() const
{
    return true;
}

bool CBlockConcenter::AllowsBreakPoint(const CCurve*) const
{
    return true;
}

CBlock* CBlockConcenter::GetClassicPrototype()
{
    static CBlockConcenter prototype;
    return &prototype;
}

void CBlockConcenter::BuildDefaultShape()
{
    typeCode = BlockTypeConcenter;
    name = u"New concenter block";
    struct CShapeCurve {
        const char16_t* name;
        double points[4][2];
    };
    // 0x3FC5555555555556 and 0x3FEAAAAAAAAAAAAA: a sixth and five sixths as
    // the doubles nearest to them.
    static const CShapeCurve kCurves[] = {
        {u"Outer", {{0, 0.5}, {0.5, 0.16666666666666669}, {1.0, 0.5}, {0.5, 0.8333333333333333}}},
        {u"Inner", {{0.25, 0.5}, {0.5, 0.25}, {0.75, 0.5}, {0.5, 0.75}}},
    };
    for (const CShapeCurve& shape : kCurves) {
        CCurve* curve = AddNew();
        curve->name = shape.name;
        curve->open = 0;
        curve->selected = 1;
        for (const auto& [x, y] : shape.points) {
            CCurvePoint* point = curve->AddPoint();
            point->x = x;
            point->y = y;
            point->selected = 1;
        }
    }
}

bool CBlockConcenter::IsShapeInvalid(CBlockDocument* document)
{
    const CPaintNormalBase* view = document != nullptr ? document->GetView() : nullptr;
    return view != nullptr && IsShapeInvalidAt(*view);
}

bool CBlockConcenter::IsShapeInvalidAt(const CPaintNormalBase& view)
{
    if (head == nullptr || tail == nullptr)
        return false;
    CCurveOutline* outer = head->GetOutline(CCurve::kOutlineBuffer);
    CCurveOutline* inner = tail->GetOutline(CCurve::kOutlineBuffer);
    if (outer == nullptr || inner == nullptr ||
        !outer->Prepare(view, head, this, false, UpdateUrgencyDraft, nullptr, nullptr) ||
        !inner->Prepare(view, tail, this, false, UpdateUrgencyDraft, nullptr, nullptr))
        return false;
    double mx, my;
    if (!Centre(*tail, view.zoom, mx, my))
        return true;
    return !FindInnerPoints(outer->samples, inner->samples, mx, my, nullptr);
}

bool CBlockConcenter::Go(CGrating_& grating, CWorldBounds* outBounds, const CPaintNormalBase& view,
                         CBackgroundThreadPaintBase* thread, EBufferObject target, EUpdateUrgency urgency,
                         const CUpdateUrgency* record, const CRectangle* clip)
{
    if (count != 2 || head == nullptr || tail == nullptr || head->points.count <= 2 ||
        tail->points.count <= 2)
        return false;
    const double scale = view.zoom * 800.0;
    if (!std::isfinite(scale) || !(scale > 0.0))
        return false;
    CBandFiller filler(grating);
    if (CBackgroundThreadBase::ShouldStop(thread))
        return false;
    CCurveOutline localOuter, localInner;
    CCurveOutline* outer = OutlineForTarget(*head, target, localOuter);
    CCurveOutline* inner = OutlineForTarget(*tail, target, localInner);
    if (outer == nullptr || inner == nullptr)
        return false;
    // The outer mask is built once the grating is known to fit.
    outer->Prepare(view, head, this, false, urgency, record, clip);
    inner->Prepare(view, tail, this, false, urgency, record, nullptr);
    if (CBackgroundThreadBase::ShouldStop(thread))
        return false;
    switch (PrepareOutlineFill(*outer, filler, scale, clip, outBounds)) {
    case OutlineFillFailed:
        return false;
    case OutlineFillBoundsOnly:
    case OutlineFillNoInside:
        return true;
    case OutlineFillReady:
        break;
    }

    double mx, my;
    if (!Centre(*tail, view.zoom, mx, my))
        return false;
    if (CBackgroundThreadBase::ShouldStop(thread))
        return false;
    std::vector<CInnerPoint> points;
    if (!FindInnerPoints(outer->samples, inner->samples, mx, my, &points))
        return false;

    double largest = 0;
    outer->samples.ForEach([&](const CCurveSample& o) {
        largest = std::max(largest, (o.x - mx) * (o.x - mx) + (o.y - my) * (o.y - my));
    });
    const int32_t n = ContourCount(std::sqrt(largest), outer->samples.GetCount());
    if (CBackgroundThreadBase::ShouldStop(thread))
        return false;
    const CConcenterContours contours(outer->samples, points, mx, my);
    return FillContours(filler, contours, n, mx, my, &outer->mask, thread);
}

// ---------------------------------------------------------------------------
// The type's descriptor

namespace {

constexpr CClassicPrototypeEntry kConcenterPrototypes[] = {{u"Concenter", BlockTypeConcenter, 0}};

const CClassicPart kConcenterClassic{kConcenterPrototypes, u"Loading Concenter...", 1,
                                     NewClassicBlockOfType<CBlockConcenter>};

} // namespace

const CBlockTypeInfo kConcenterBlockType{
    BlockTypeConcenter,
    u"concenter",
    u"Concenter",
    AddBlockOfType<CBlockConcenter>,
    KeepNewBlockSettings,
    {},
    {ENewBlockRow::kFirst, u"Concenter", u"new_concenter_block.png", u"new_concenter_block", true, false,
     u""},
    &kConcenterClassic,
};
