#include "foundation/curves/curve_outline.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <limits>
#include <vector>

#include "foundation/curves/curve.h"
#include "foundation/maths/rectangle.h"
#include "foundation/maths/small_helpers.h"
#include "foundation/raster/view_geometry.h"

// ---------------------------------------------------------------------------
// Segments

CCurveSegment* CCurveSegments::AddNew()
{
    CCurveSegment* segment = new CCurveSegment;
    segment->prev = tail;
    if (tail != nullptr)
        tail->next = segment;
    else
        head = segment;
    tail = segment;
    ++count;
    return segment;
}

void CCurveSegments::RemoveLast()
{
    if (tail == nullptr)
        return;
    CCurveSegment* last = tail;
    tail = last->prev;
    if (tail != nullptr)
        tail->next = nullptr;
    else
        head = nullptr;
    --count;
    delete last;
}

void CCurveSegments::RemoveAll()
{
    while (tail != nullptr)
        RemoveLast();
}

namespace {

// Samples are added one by one, so an outline's array starts as a whole first
// segment (1024 samples, 136 KiB); a small curve keeps a few hundred. Moved
// into an array of about its own size, a picture of many small blocks keeps
// what its outlines hold rather than a segment each.
template <class T>
void CompactSmallArray(TSegmentArray<T>& array)
{
    constexpr int kCompactBelow = 512;
    const int count = array.GetCount();
    if (count == 0 || count >= kCompactBelow)
        return;
    TSegmentArray<T> compact;
    compact.ReserveCompact(count);
    compact.SetSize(count);
    for (int i = 0; i < count; ++i)
        compact[i] = array[i];
    array = std::move(compact);
}

} // namespace

// ---------------------------------------------------------------------------
// Options

bool CPointValueUser::UsesPointPeakPosition(const CCurve*) const
{
    return false;
}
bool CPointValueUser::UsesPointMainWeight(const CCurve*) const
{
    return false;
}
bool CPointValueUser::UsesPointWidth(const CCurve*) const
{
    return false;
}
bool CPointValueUser::UsesPointAsymmetricWidth(const CCurve*) const
{
    return false;
}
bool CPointValueUser::UsesPointFifthValue(const CCurve*) const
{
    return false;
}
double CPointValueUser::GetOutlineReach(const CCurve*) const
{
    return 0.0;
}

// ---------------------------------------------------------------------------
// Outline

namespace {

// Control points farther out than this (in pixels) make a segment damaged.
constexpr double kMaxPixelCoordinate = 1e6;

struct CPixel {
    int32_t x, y;
    bool operator==(const CPixel&) const = default;
};

// The bytes that all outlines keep, and the most they may keep.
std::atomic<int64_t> g_heldBytes{0};
std::atomic<int64_t> g_heldLimit{CCurveOutline::kHeldBytesLimit};

bool TakeHeldBytes(int64_t bytes)
{
    int64_t held = g_heldBytes.load();
    do {
        if (bytes > g_heldLimit.load() - held)
            return false;
    } while (!g_heldBytes.compare_exchange_weak(held, held + bytes));
    return true;
}

void GiveHeldBytes(int64_t bytes)
{
    g_heldBytes.fetch_sub(bytes);
}

// The most samples a build may keep: one a pixel of what can be seen.
int32_t SampleCap(const CRectangle& seen)
{
    const int64_t area = (static_cast<int64_t>(seen.right) - seen.left + 1) *
                         (static_cast<int64_t>(seen.bottom) - seen.top + 1);
    return static_cast<int32_t>(
        std::clamp<int64_t>(area, CCurveOutline::kMinSampleCap, TSegmentArray<CCurveSample>::kMaxCount));
}

// Pixel coordinates are kept well inside int32; a value that is not a number
// never reaches an integer conversion.
int32_t ToPixel(double value)
{
    constexpr double kLimit = 1e9;
    if (!(value > -kLimit))
        return static_cast<int32_t>(-kLimit);
    if (value > kLimit)
        return static_cast<int32_t>(kLimit);
    return Round(value);
}

// A pixel coordinate held inside lo..hi.
int32_t Hold(int32_t value, int32_t lo, int32_t hi)
{
    return std::clamp(value, lo, hi);
}

// An unrounded coordinate whose pixel lies outside lo..hi becomes that edge.
double HoldPosition(double value, int32_t lo, int32_t hi)
{
    const int32_t pixel = ToPixel(value);
    return pixel < lo ? lo : pixel > hi ? hi : value;
}

// One spline over the point index: open (natural) or periodic.
class CIndexSpline {
public:
    template <class Get>
    void Build(const CCurveSegment& segment, bool openRun, Get get)
    {
        open_ = openRun;
        const int m = segment.points.GetCount();
        if (open_) {
            line_.SetSize(m);
            for (int i = 0; i < m; ++i) {
                line_.knots[i] = i;
                line_.values[i] = get(segment.points[i], i, m);
            }
            line_.SolveNatural();
        } else {
            loop_.Reset(m);
            for (int i = 0; i < m; ++i) {
                loop_.knots[i] = i;
                loop_.values[i] = get(segment.points[i], i, m);
            }
            loop_.Solve();
        }
    }
    double Value(double t) const { return open_ ? line_.Value(t) : loop_.Value(t); }
    double Derivative(double t) const { return open_ ? line_.Derivative(t) : loop_.Derivative(t); }
    double Second(double t) const { return open_ ? line_.SecondDerivative(t) : loop_.SecondDerivative(t); }

    // The largest size of the third derivative over the pieces (each piece
    // is a cubic, one knot to the next, one unit long): infinite where it is
    // not a number. A spline of fewer than three knots is linear or constant.
    double LargestThirdDerivative() const
    {
        const TSegmentArray<double>& second = open_ ? line_.second : loop_.second;
        const int pieces = open_ ? (line_.n < 3 ? 0 : line_.n - 1) : loop_.n;
        double largest = 0.0;
        for (int i = 0; i < pieces; ++i) {
            const double third = std::fabs(second[i + 1] - second[i]);
            if (!(third <= largest))
                largest = std::isfinite(third) ? third : std::numeric_limits<double>::infinity();
        }
        return largest;
    }
    // The largest size of a value plus a second derivative at the knots,
    // which bounds the terms a value is summed from.
    double LargestTerm() const
    {
        const TSegmentArray<double>& values = open_ ? line_.values : loop_.values;
        const TSegmentArray<double>& second = open_ ? line_.second : loop_.second;
        const int knots = open_ ? line_.n : loop_.n + 1;
        double largest = 0.0;
        for (int i = 0; i < knots; ++i) {
            const double term = std::fabs(values[i]) + std::fabs(second[i]);
            if (!(term <= largest))
                largest = std::isfinite(term) ? term : std::numeric_limits<double>::infinity();
        }
        return largest;
    }

private:
    bool open_ = true;
    CSPLineOpen line_;
    CSPLineClose loop_;
};

thread_local bool t_plainOutlineWalk = false;

// The coordinates of the curve at a parameter and their first and second
// derivatives, in the splines' own units.
struct CCurveAt {
    double t = 0.0;
    double x = 0.0, y = 0.0;
    double dx = 0.0, dy = 0.0;
    double ddx = 0.0, ddy = 0.0;
};

// What a step of the pixel walk from parameter t can know without evaluating
// the curve. On each axis the position in pixels at t + h lies within
// curve h^3 of position + slope h + bend h^2 / 2 (Taylor's bound, curve being
// the largest third derivative over 6), give or take `room` for the rounding
// of the evaluations. Where that keeps it two pixels or more from the current
// pixel, the walk's bisection moves its upper end; where it keeps it inside
// the current pixel on both axes, its lower end: the outcomes an evaluation
// would give.
class CWalkBounds {
public:
    CWalkBounds() = default;
    // p: the current pixel; seen: where pixels are held. An axis proves
    // nothing where the pixels two on would be held back within one of p,
    // nor beyond the range that pixels are rounded in.
    CWalkBounds(const double (&position)[2], const double (&slope)[2], const double (&bend)[2],
                const double (&curve)[2], double room, const CPixel& p, const CRectangle& seen)
    {
        const double pixel[2] = {static_cast<double>(p.x), static_cast<double>(p.y)};
        const double lo[2] = {static_cast<double>(seen.left), static_cast<double>(seen.top)};
        const double hi[2] = {static_cast<double>(seen.right), static_cast<double>(seen.bottom)};
        m_usable = true;
        double offset[2], lag[2], far[2];
        for (int a = 0; a < 2; ++a) {
            if (!(std::fabs(position[a]) < 1e8 && std::fabs(pixel[a]) < 1e8) || !std::isfinite(slope[a]) ||
                !std::isfinite(bend[a]))
                m_usable = false;
            const double sign = std::copysign(1.0, slope[a]);
            const bool roomToMove = sign > 0 ? pixel[a] + 2 <= hi[a] : pixel[a] - 2 >= lo[a];
            offset[a] = position[a] - pixel[a];
            lag[a] = -sign * bend[a] / 2;
            far[a] = roomToMove ? 1.5 + room - sign * offset[a] : std::numeric_limits<double>::infinity();
        }
        // Both axes at once, x in the low lane.
        m_offset = _mm_set_pd(offset[1], offset[0]);
        m_slope = _mm_set_pd(slope[1], slope[0]);
        m_halfBend = _mm_set_pd(bend[1] / 2, bend[0] / 2);
        m_curve = _mm_set_pd(curve[1], curve[0]);
        m_speed = _mm_set_pd(std::fabs(slope[1]), std::fabs(slope[0]));
        m_lag = _mm_set_pd(lag[1], lag[0]);
        m_far = _mm_set_pd(far[1], far[0]);
        m_room = _mm_set1_pd(room);
    }

    bool Usable() const { return m_usable; }

    // The pixel at t + h is two or more from the current one on an axis:
    // h speed - h^2 (lag + h curve) >= far.
    bool IsFar(double h) const
    {
        const __m128d hh = _mm_set1_pd(h);
        const __m128d moved =
            _mm_sub_pd(_mm_mul_pd(hh, m_speed),
                       _mm_mul_pd(_mm_mul_pd(hh, hh), _mm_add_pd(m_lag, _mm_mul_pd(hh, m_curve))));
        return _mm_movemask_pd(_mm_cmpge_pd(moved, m_far)) != 0;
    }
    // The pixel at t + h is the current one on both axes:
    // |offset + h slope + h^2 half bend| + h^3 curve + room < 0.5.
    bool IsNear(double h) const
    {
        const __m128d hh = _mm_set1_pd(h);
        const __m128d h2 = _mm_mul_pd(hh, hh);
        const __m128d at =
            _mm_add_pd(_mm_add_pd(m_offset, _mm_mul_pd(hh, m_slope)), _mm_mul_pd(h2, m_halfBend));
        const __m128d size = _mm_andnot_pd(_mm_set1_pd(-0.0), at);
        const __m128d reach = _mm_add_pd(_mm_add_pd(size, _mm_mul_pd(_mm_mul_pd(h2, hh), m_curve)), m_room);
        return _mm_movemask_pd(_mm_cmplt_pd(reach, _mm_set1_pd(0.5))) == 3;
    }

private:
    bool m_usable = false;
    __m128d m_offset{}, m_slope{}, m_halfBend{}, m_curve{};
    __m128d m_speed{}, m_lag{}, m_far{}, m_room{};
};

} // namespace

void SetPlainOutlineWalk(bool plain)
{
    t_plainOutlineWalk = plain;
}

// Walks the splines of one segment into samples. A curve that leaves the seen rectangle is walked along its edge: every pixel
// is held inside it. Within the rectangle the chain is the curve's own, and
// since the held path never crosses into it, each pixel inside is enclosed by
// the held outline exactly when it is enclosed by the whole one.
struct CCurveOutline::CSampler {
    CCurveOutline& outline;
    double zoom;
    bool useEndWidths;
    CRectangle seen;
    int32_t cap;
    bool skipFirst = false;
    int32_t segmentNumber = 0;
    int32_t firstIndex = 0;
    double n = 0.0;
    bool full = false;
    CIndexSpline xs, ys, values[5];
    // The walk's shortcuts (CWalkBounds) are left out: the plain walk.
    const bool plain = t_plainOutlineWalk;
    // Of the segment's splines, in pixels: the largest third derivative over 6
    // per axis, and the room for the rounding of an evaluation.
    double curve[2] = {};
    double room = 0.0;
    // The curve at the parameter of the last sample emitted (none: NaN,
    // which no parameter equals).
    CCurveAt emitted{std::numeric_limits<double>::quiet_NaN()};

    CSampler(CCurveOutline& o, double z, bool endWidths, const CRectangle& seenRect)
        : outline(o), zoom(z), useEndWidths(endWidths), seen(seenRect), cap(SampleCap(seenRect))
    {
    }

    CCurveAt CurveAt(double t) const
    {
        CCurveAt at;
        at.t = t;
        at.x = xs.Value(t);
        at.y = ys.Value(t);
        at.dx = xs.Derivative(t);
        at.dy = ys.Derivative(t);
        at.ddx = xs.Second(t);
        at.ddy = ys.Second(t);
        return at;
    }

    // The walk's bounds for a step from t at pixel p, from the sample just
    // emitted there. A step from anywhere else (a unit on from a step that
    // stayed in its pixel) walks plainly: working the curve out afresh there
    // costs more than its evaluations.
    CWalkBounds BoundsAt(double t, const CPixel& p) const
    {
        if (plain || emitted.t != t)
            return CWalkBounds{};
        const CCurveAt& at = emitted;
        const double scale = zoom * 800.0;
        const double position[2] = {zoom * at.x * 800.0, zoom * at.y * 800.0};
        const double slope[2] = {scale * at.dx, scale * at.dy};
        const double bend[2] = {scale * at.ddx, scale * at.ddy};
        return CWalkBounds(position, slope, bend, curve, room, p, seen);
    }

    // The bounds of the segment's splines, once they are built.
    void TakeSplineBounds()
    {
        const double scale = std::fabs(zoom * 800.0);
        // The pieces' third derivatives come from differences of rounded
        // second derivatives: a relative margin covers their rounding.
        curve[0] = scale * xs.LargestThirdDerivative() * (1 + 1e-9) / 6;
        curve[1] = scale * ys.LargestThirdDerivative() * (1 + 1e-9) / 6;
        // An evaluation's rounding error is a few units in the last place of
        // its largest term (the parameter's own rounding grows with it).
        const double size = scale * std::max(xs.LargestTerm(), ys.LargestTerm());
        room = 0.01 + 1e-12 * (n + 1000.0) * size;
        if (!std::isfinite(room))
            room = std::numeric_limits<double>::infinity();
    }

    CPixel PixelAt(double t) const
    {
        return CPixel{Hold(ToPixel(zoom * xs.Value(t) * 800.0), seen.left, seen.right),
                      Hold(ToPixel(zoom * ys.Value(t) * 800.0), seen.top, seen.bottom)};
    }

    void Emit(double t, const CPixel& pixel)
    {
        CCurveOutline& o = outline;
        o.minX = std::min(o.minX, pixel.x);
        o.minY = std::min(o.minY, pixel.y);
        o.maxX = std::max(o.maxX, pixel.x);
        o.maxY = std::max(o.maxY, pixel.y);
        if (skipFirst) {
            skipFirst = false;
            return;
        }
        if (!o.HoldOneMoreSample(cap)) {
            full = true;
            return;
        }
        const double scale = 800.0;
        emitted = CurveAt(t);
        const CCurveAt& at = emitted;
        CCurveSample s;
        s.px = pixel.x;
        s.py = pixel.y;
        s.x = HoldPosition(zoom * at.x * scale, seen.left, seen.right);
        s.y = HoldPosition(zoom * at.y * scale, seen.top, seen.bottom);
        s.parameter = firstIndex + t;
        s.dx = zoom * at.dx * scale;
        s.dy = zoom * at.dy * scale;
        s.tangentValid = (s.dx != 0.0 || s.dy != 0.0) ? 1 : 0;
        if (s.tangentValid) {
            const double length = std::sqrt(s.dx * s.dx + s.dy * s.dy);
            s.ux = s.dx / length;
            s.uy = s.dy / length;
        } else {
            s.ux = s.uy = 0.0;
        }
        s.ddx = zoom * at.ddx * scale;
        s.ddy = zoom * at.ddy * scale;
        const uint8_t* opt = o.options;
        s.peakPosition = opt[OptionPeakPosition] ? values[OptionPeakPosition].Value(t) : 0.0;
        s.mainWeight = opt[OptionMainWeight] ? values[OptionMainWeight].Value(t) : 0.0;
        s.width = opt[OptionWidth] ? values[OptionWidth].Value(t) : 0.0;
        s.asymmetricWidth = opt[OptionAsymmetricWidth] ? values[OptionAsymmetricWidth].Value(t) : 1.0;
        s.extraValue = opt[OptionExtraValue] ? values[OptionExtraValue].Value(t) : 0.0;
        s.segment = segmentNumber;
        o.samples.Add(s);
    }

    // Whether p is held at the edge of the seen rectangle.
    bool OnEdge(const CPixel& p) const
    {
        return p.x == seen.left || p.x == seen.right || p.y == seen.top || p.y == seen.bottom;
    }

    // One step from t at pixel p: the parameter of the next pixel of the chain.
    // The same pixel one unit on ends the step at once, except at the edge: a
    // curve far outside may go round what can be seen and come back to it.
    // Where the bounds prove a bisection step's outcome, the curve is not
    // evaluated there; the steps and their outcomes stay the same.
    bool Step(double t, const CPixel& p, double& next, CPixel& nextPixel) const
    {
        const CWalkBounds bounds = BoundsAt(t, p);
        const bool farOn = bounds.Usable() && t + 1.0 <= n && bounds.IsFar(1.0);
        if (!farOn && PixelAt(t + 1.0) == p && !OnEdge(p))
            return false;
        double lo = t, hi = std::min(n, t + 1.0);
        double mid = (lo + hi) / 2.0;
        for (;;) {
            const double h = mid - t;
            if (bounds.Usable() && bounds.IsFar(h)) {
                hi = mid;
            } else if (bounds.Usable() && bounds.IsNear(h)) {
                lo = mid;
            } else {
                const CPixel c = PixelAt(mid);
                if (c == p) {
                    lo = mid;
                } else if (std::abs(c.x - p.x) <= 1 && std::abs(c.y - p.y) <= 1) {
                    next = mid;
                    nextPixel = c;
                    return true;
                } else {
                    hi = mid;
                }
            }
            const double newMid = (lo + hi) / 2.0;
            if (newMid == lo || newMid == hi)
                return false;
            mid = newMid;
        }
    }

    void Sample(const CCurveSegment& segment)
    {
        const bool openRun = segment.openRun != 0;
        const int m = segment.points.GetCount();
        if (m <= 0)
            return;
        // Positions that are not numbers, or lie absurdly far from any picture
        // (only a damaged file brings them), give no samples: walking such a
        // curve pixel by pixel would take minutes.
        for (int i = 0; i < m; ++i) {
            const double px = zoom * segment.points[i]->x * 800.0, py = zoom * segment.points[i]->y * 800.0;
            if (!(std::fabs(px) <= kMaxPixelCoordinate && std::fabs(py) <= kMaxPixelCoordinate))
                return;
        }
        firstIndex = segment.firstIndex;
        n = openRun ? m - 1 : m;
        xs.Build(segment, openRun, [](const CCurvePoint* p, int, int) { return p->x; });
        ys.Build(segment, openRun, [](const CCurvePoint* p, int, int) { return p->y; });
        const uint8_t* opt = outline.options;
        if (opt[OptionPeakPosition]) {
            values[OptionPeakPosition].Build(segment, openRun,
                                             [](const CCurvePoint* p, int, int) { return p->peakPosition; });
        }
        if (opt[OptionMainWeight]) {
            values[OptionMainWeight].Build(segment, openRun,
                                           [](const CCurvePoint* p, int, int) { return p->mainWeight; });
        }
        if (opt[OptionWidth]) {
            const bool ends = openRun && useEndWidths;
            values[OptionWidth].Build(segment, openRun, [ends](const CCurvePoint* p, int i, int count) {
                return ends && i == count - 1 ? p->endWidth : p->width;
            });
        }
        if (opt[OptionAsymmetricWidth]) {
            values[OptionAsymmetricWidth].Build(
                segment, openRun, [](const CCurvePoint* p, int, int) { return p->asymmetricWidth; });
        }
        if (opt[OptionExtraValue]) {
            values[OptionExtraValue].Build(segment, openRun,
                                           [](const CCurvePoint* p, int, int) { return p->extraValue; });
        }
        TakeSplineBounds();
        emitted.t = std::numeric_limits<double>::quiet_NaN();

        double t = 0.0;
        CPixel p = PixelAt(0.0);
        Emit(0.0, p);
        while (t < n && !full) {
            double next;
            CPixel nextPixel;
            if (Step(t, p, next, nextPixel)) {
                Emit(next, nextPixel);
                t = next;
                p = nextPixel;
            } else {
                t += 1.0;
            }
        }
        if (full)
            return;

        TSegmentArray<CCurveSample>& samples = outline.samples;
        const int count = samples.GetCount();
        if (count < 2)
            return;
        const CCurveSample& last = samples[count - 1];
        if (openRun) {
            const CPixel end = PixelAt(n);
            if (!(end == CPixel{last.px, last.py}) &&
                (std::abs(end.x - last.px) <= 1 || std::abs(end.y - last.py) <= 1)) {
                Emit(n, end);
            }
        } else {
            const CCurveSample& firstSample = samples[0];
            const int ddx = std::abs(firstSample.px - last.px), ddy = std::abs(firstSample.py - last.py);
            if (ddx == 1 || ddy == 1) {
                // Neighbours: the loop is closed.
            } else if (ddx == 0 && ddy == 0) {
                samples.SetSize(count - 1);
            } else if (ddx <= 2 || ddy <= 2) {
                Emit(n, CPixel{(firstSample.px + last.px) / 2, (firstSample.py + last.py) / 2});
            }
        }
    }
};

void CCurveOutline::Init()
{
    minX = INT_MAX;
    minY = INT_MAX;
    maxX = INT_MIN;
    maxY = INT_MIN;
    state = OutlineRebuild;
    curve = nullptr;
    block = nullptr;
    open = 0;
    std::fill(std::begin(options), std::end(options), uint8_t{0});
    ReleaseSamples();
    ReleaseMask();
    segmentCount = 0;
}

void CCurveOutline::Release()
{
    ReleaseSamples();
    ReleaseMask();
}

bool CCurveOutline::HoldOneMoreSample(int32_t cap)
{
    const int64_t count = samples.GetCount();
    if (count < m_heldSamples)
        return true;
    if (count >= cap)
        return false;
    const int64_t more = std::min<int64_t>(std::max<int64_t>(count, 1024), cap - count);
    if (!TakeHeldBytes(more * static_cast<int64_t>(sizeof(CCurveSample))))
        return false;
    m_heldSamples += more;
    return true;
}

void CCurveOutline::TrimHeldSamples()
{
    const int64_t spare = m_heldSamples - samples.GetCount();
    if (spare <= 0)
        return;
    GiveHeldBytes(spare * static_cast<int64_t>(sizeof(CCurveSample)));
    m_heldSamples -= spare;
}

void CCurveOutline::ReleaseSamples()
{
    samples.RemoveAll();
    GiveHeldBytes(m_heldSamples * static_cast<int64_t>(sizeof(CCurveSample)));
    m_heldSamples = 0;
}

void CCurveOutline::ReleaseMask()
{
    mask.RemoveAll();
    GiveHeldBytes(m_heldMaskBytes);
    m_heldMaskBytes = 0;
}

void CCurveOutline::Refuse(const char* reason)
{
    ReleaseSamples();
    minX = minY = INT_MAX;
    maxX = maxY = INT_MIN;
    std::fprintf(stderr, "Curve outline not built: %s.\n", reason);
}

CRectangle CCurveOutline::GetSeenRect(const CPaintNormalBase& view, double widestWidth, double reach)
{
    int canvasWidth = 0, canvasHeight = 0;
    view.GetPixelSize(canvasWidth, canvasHeight);
    double left = 0.0, top = 0.0;
    double right = canvasWidth - 1.0, bottom = canvasHeight - 1.0;
    if (view.width > 0 && view.height > 0) {
        left = std::min(left, static_cast<double>(view.scrollX));
        top = std::min(top, static_cast<double>(view.scrollY));
        right = std::max(right, static_cast<double>(view.scrollX) + view.width - 1.0);
        bottom = std::max(bottom, static_cast<double>(view.scrollY) + view.height - 1.0);
    }
    const double longer = std::max(std::max(canvasWidth, canvasHeight), 0);
    double margin = longer / 2.0;
    const double widthPixels = widestWidth * view.zoom * 800.0;
    if (widthPixels > 0.0)
        margin += std::min(widthPixels, 2.0 * longer);
    // The bound keeps far points from costing memory, so the reach has one too.
    const double reachPixels = reach * view.zoom * 800.0;
    if (reachPixels > 0.0)
        margin += std::min(reachPixels, kMaxReachSides * longer);
    // ToPixel keeps every pixel within +-1e9.
    auto edge = [](double value) { return static_cast<int32_t>(std::clamp(value, -1e9, 1e9)); };
    return CRectangle{edge(left - margin), edge(top - margin), edge(right + margin), edge(bottom + margin)};
}

int64_t CCurveOutline::GetHeldBytes()
{
    return g_heldBytes.load();
}

int64_t CCurveOutline::SetHeldBytesLimit(int64_t limit)
{
    return g_heldLimit.exchange(limit);
}

void CCurveOutline::Bind(CCurve* newCurve, CPointValueUser* newBlock)
{
    curve = newCurve;
    block = newBlock;
}

namespace {

// The widest width or end width of the segments' points (values that are not
// numbers count for nothing).
double WidestWidth(const CCurveSegments& segments)
{
    double widest = 0.0;
    for (const CCurveSegment* segment = segments.head; segment != nullptr; segment = segment->next) {
        segment->points.ForEach([&widest](const CCurvePoint* p) {
            widest = p->width > widest ? p->width : widest;
            widest = p->endWidth > widest ? p->endWidth : widest;
        });
    }
    return widest;
}

// A view whose raster is the whole canvas at `zoom`.
CPaintNormalBase CanvasView(double zoom)
{
    CPaintNormalBase view;
    view.zoom = zoom;
    view.GetPixelSize(view.width, view.height);
    return view;
}

} // namespace

bool CCurveOutline::Prepare(double zoom, CCurve* newCurve, CPointValueUser* newBlock, bool wantMask,
                            EUpdateUrgency urgency, const CUpdateUrgency* record, const CRectangle* clip)
{
    return Prepare(CanvasView(zoom), newCurve, newBlock, wantMask, urgency, record, clip);
}

bool CCurveOutline::Prepare(const CPaintNormalBase& view, CCurve* newCurve, CPointValueUser* newBlock,
                            bool wantMask, EUpdateUrgency urgency, const CUpdateUrgency* record,
                            const CRectangle* clip)
{
    Bind(newCurve, newBlock);
    open = (curve == nullptr || curve->IsOpen()) ? 1 : 0;
    const CPointValueUser* b = block;
    options[OptionPeakPosition] = b != nullptr && b->UsesPointPeakPosition(curve);
    options[OptionMainWeight] = b != nullptr && b->UsesPointMainWeight(curve);
    options[OptionWidth] = b != nullptr && b->UsesPointWidth(curve);
    options[OptionAsymmetricWidth] = b != nullptr && b->UsesPointAsymmetricWidth(curve);
    options[OptionExtraValue] = b != nullptr && b->UsesPointFifthValue(curve);
    Build(view, urgency, record);
    // A kept outline of at most two samples stays open, as its build made it.
    if (!open && samples.GetCount() <= 2)
        open = 1;
    if (!open && wantMask)
        return BuildMask(clip);
    return true;
}

int32_t CCurveOutline::Build(double zoom, EUpdateUrgency urgency, const CUpdateUrgency* record)
{
    return Build(CanvasView(zoom), urgency, record);
}

int32_t CCurveOutline::Build(const CPaintNormalBase& view, EUpdateUrgency urgency,
                             const CUpdateUrgency* record)
{
    const int32_t found = state;
    if (found == OutlineBuilt)
        return found;
    if (found == OutlineApproximate &&
        (urgency == UpdateUrgencyDraft || (record != nullptr && record->IsHeld()))) {
        return found;
    }

    ReleaseSamples();
    minX = minY = INT_MAX;
    maxX = maxY = INT_MIN;
    segmentCount = 0;
    if (curve != nullptr) {
        CCurveSegments segments;
        segmentCount = curve->SplitSegments(&segments, nullptr, -1);
        const double widest = options[OptionWidth] ? WidestWidth(segments) : 0.0;
        const double reach = block != nullptr ? block->GetOutlineReach(curve) : 0.0;
        CSampler sampler(*this, view.zoom, curve->segmented != 0 && segmentCount > 1,
                         GetSeenRect(view, widest, reach));
        bool firstSegment = true;
        for (const CCurveSegment* segment = segments.head; segment != nullptr && !sampler.full;
             segment = segment->next) {
            sampler.skipFirst = !firstSegment;
            sampler.Sample(*segment);
            firstSegment = false;
            if (curve->segmented != 0)
                ++sampler.segmentNumber;
        }
        if (sampler.full) {
            Refuse(samples.GetCount() >= sampler.cap ? "more samples than the view has pixels"
                                                     : "the outlines of the picture keep too much memory");
        }
        TrimHeldSamples();
        CompactSmallArray(samples);
    }
    if (!open && samples.GetCount() <= 2)
        open = 1;
    if (curve != nullptr)
        curve->BuildSegmentRefs();
    state = OutlineBuilt;
    return found;
}

bool CCurveOutline::BuildMask(const CRectangle* clip)
{
    ReleaseMask();
    if (open)
        return true;
    const int count = samples.GetCount();
    if (count == 0 || minX > maxX || minY > maxY)
        return false;
    // The clipped rectangle, checked before the grid is sized: a mask larger
    // than a grid may hold is refused like an empty one.
    CRectangle rect{minX, minY, maxX, maxY};
    if (clip != nullptr) {
        rect.left = std::max(rect.left, clip->left);
        rect.top = std::max(rect.top, clip->top);
        rect.right = std::min(rect.right, clip->right);
        rect.bottom = std::min(rect.bottom, clip->bottom);
    }
    if (rect.right < rect.left || rect.bottom < rect.top)
        return false;
    const int64_t cells = (static_cast<int64_t>(rect.right) - rect.left + 1) *
                          (static_cast<int64_t>(rect.bottom) - rect.top + 1);
    if (cells > TSegmentArray<uint8_t>::kMaxCount)
        return false;
    const int64_t bytes = cells + (static_cast<int64_t>(rect.bottom) - rect.top + 1) *
                                      static_cast<int64_t>(sizeof(TSegmentArray<uint8_t>));
    if (!TakeHeldBytes(bytes))
        return false;
    m_heldMaskBytes = bytes;
    if (!mask.SetRect(rect))
        return false;
    mask.rows.ForEach([](TSegmentArray<uint8_t>& row) {
        row.ForEachRun(0, row.GetCount(), [](uint8_t* first, uint8_t* last, int) {
            std::memset(first, 0, static_cast<size_t>(last - first));
        });
    });

    // Every write is clipped to the mask.
    auto setCell = [this](int x, int y) {
        if (x >= mask.left && x <= mask.right && y >= mask.top && y <= mask.bottom)
            mask.At(x, y) = 1;
    };
    // The crossings of all rows in one list, each its row (from the mask's
    // top) in the high half and its column in the low one: sorted, every
    // row's crossings lie together in order.
    std::vector<uint64_t> crossings;
    crossings.reserve(static_cast<size_t>(count) + 16);
    auto addCrossing = [this, &crossings](int y, int x) {
        if (y >= mask.top && y <= mask.bottom)
            crossings.push_back(static_cast<uint64_t>(y - mask.top) << 32 |
                                static_cast<uint32_t>(static_cast<int64_t>(x) - INT32_MIN));
    };
    auto row = [this](int i) { return samples[i].py; };

    int start = -1;
    for (int i = 0; i < count; ++i) {
        if (row(i) != row((i - 1 + count) % count)) {
            start = i;
            break;
        }
    }
    if (start < 0) {
        // A flat outline: its own cells and no spans.
        for (int i = 0; i < count; ++i)
            setCell(samples[i].px, samples[i].py);
        return true;
    }

    int entryRow = 0;
    for (int k = 0; k < count; ++k) {
        const int i = (start + k) % count;
        const int prevRow = row((i - 1 + count) % count);
        const int nextRow = row((i + 1) % count);
        const int y = row(i);
        const int x = samples[i].px;
        if (y != prevRow) {
            const bool extremum = (prevRow < y && nextRow < y) || (prevRow > y && nextRow > y);
            addCrossing(y, x);
            if (extremum)
                addCrossing(y, x);
            entryRow = prevRow;
        } else if (nextRow == y || nextRow != entryRow) {
            setCell(x, y);
        } else {
            addCrossing(y, x);
        }
    }

    std::sort(crossings.begin(), crossings.end());
    const auto columnOf = [&](size_t i) {
        return static_cast<int>(static_cast<int64_t>(crossings[i] & 0xFFFFFFFFu) + INT32_MIN);
    };
    std::vector<int> kept;
    for (size_t rowStart = 0; rowStart < crossings.size();) {
        const int r = static_cast<int>(crossings[rowStart] >> 32);
        size_t end = rowStart;
        while (end < crossings.size() && static_cast<int>(crossings[end] >> 32) == r)
            ++end;
        // Runs of four or more equal crossings shrink to two (even) or three (odd).
        kept.clear();
        for (size_t i = rowStart; i < end;) {
            size_t j = i;
            while (j < end && crossings[j] == crossings[i])
                ++j;
            size_t run = j - i;
            if (run >= 4)
                run = (run % 2 == 0) ? 2 : 3;
            kept.insert(kept.end(), run, columnOf(i));
            i = j;
        }
        rowStart = end;
        for (size_t i = 0; i + 1 < kept.size(); i += 2) {
            const int from = std::max(kept[i], mask.left);
            const int to = std::min(kept[i + 1], mask.right);
            if (from <= to) {
                mask.rows[r].ForEachRun(from - mask.left, to - mask.left + 1,
                                        [](uint8_t* first, uint8_t* last, int) {
                                            std::memset(first, 1, static_cast<size_t>(last - first));
                                        });
            }
            if (kept[i + 1] >= mask.right)
                break;
        }
    }
    return true;
}

namespace {

// Each thread's own temporaries (drafts render on several threads at once),
// made at its first use and released when it ends.
constexpr int kTemporaryCount = 10;
thread_local CCurveOutline g_temporaryOutlines[kTemporaryCount];
thread_local unsigned g_temporaryIndex = 0;

} // namespace

CCurveOutline* CCurveOutline::NextTemporary()
{
    // Unsigned, so the index stays in the ring when the count wraps around.
    const unsigned index = g_temporaryIndex++ % kTemporaryCount;
    CCurveOutline* outline = &g_temporaryOutlines[index];
    outline->state = OutlineRebuild;
    return outline;
}

// ---------------------------------------------------------------------------
// Curve splines

void CCurveSplines::Clear()
{
    segments.RemoveAll();
    curve = nullptr;
    openSplines.RemoveAll();
    closedSplines.RemoveAll();
}

void CCurveSplines::Build(CCurve* newCurve)
{
    Clear();
    curve = newCurve;
    if (curve == nullptr)
        return;
    curve->SplitSegments(&segments, nullptr, -1);
    int openRuns = 0, closedLoops = 0;
    for (const CCurveSegment* s = segments.head; s != nullptr; s = s->next) {
        if (s->openRun)
            ++openRuns;
        else
            ++closedLoops;
    }
    openSplines.SetSize(2 * openRuns);
    closedSplines.SetSize(2 * closedLoops);
    int openIndex = 0, closedIndex = 0;
    for (const CCurveSegment* s = segments.head; s != nullptr; s = s->next) {
        const int m = s->points.GetCount();
        if (s->openRun) {
            CSPLineOpen& sx = openSplines[2 * openIndex];
            CSPLineOpen& sy = openSplines[2 * openIndex + 1];
            sx.SetSize(m);
            sy.SetSize(m);
            for (int i = 0; i < m; ++i) {
                sx.knots[i] = sy.knots[i] = i;
                sx.values[i] = s->points[i]->x;
                sy.values[i] = s->points[i]->y;
            }
            sx.SolveNatural();
            sy.SolveNatural();
            ++openIndex;
        } else {
            CSPLineClose& sx = closedSplines[2 * closedIndex];
            CSPLineClose& sy = closedSplines[2 * closedIndex + 1];
            sx.Reset(m);
            sy.Reset(m);
            for (int i = 0; i < m; ++i) {
                sx.knots[i] = sy.knots[i] = i;
                sx.values[i] = s->points[i]->x;
                sy.values[i] = s->points[i]->y;
            }
            sx.Solve();
            sy.Solve();
            ++closedIndex;
        }
    }
}

bool CCurveSplines::EvaluateAt(double& x, double& y, double* dx, double* dy, double t) const
{
    if (curve == nullptr)
        return false;
    const int pointCount = curve->points.count;
    int openIndex = 0;
    for (const CCurveSegment* s = segments.head; s != nullptr; s = s->next) {
        if (!s->openRun) {
            const CSPLineClose& sx = closedSplines[0];
            const CSPLineClose& sy = closedSplines[1];
            x = sx.Value(t);
            y = sy.Value(t);
            if (dx != nullptr)
                *dx = sx.Derivative(t);
            if (dy != nullptr)
                *dy = sy.Derivative(t);
            return true;
        }
        const CSPLineOpen& sx = openSplines[2 * openIndex];
        const CSPLineOpen& sy = openSplines[2 * openIndex + 1];
        ++openIndex;
        const double c = s->firstIndex;
        const double e = c + s->points.GetCount() - 1;
        double local;
        if (c < e) {
            if (t < c || t > e)
                continue;
            local = t - c;
        } else if (t >= c) {
            local = t - c;
        } else if (c == e) {
            local = t + pointCount - c;
        } else {
            continue;
        }
        x = sx.Value(local);
        y = sy.Value(local);
        if (dx != nullptr)
            *dx = sx.Derivative(local);
        if (dy != nullptr)
            *dy = sy.Derivative(local);
        return true;
    }
    return false;
}

void CCurveSplines::Evaluate(double& x, double& y, double* dx, double* dy, double t) const
{
    if (EvaluateAt(x, y, dx, dy, t))
        return;
    // On a closed curve split at its break points the last run wraps past the
    // end of the point list: a parameter before the first run lies on it.
    if (curve != nullptr && !curve->IsOpen() && curve->points.count > 0) {
        EvaluateAt(x, y, dx, dy, t + curve->points.count);
    }
}
