#include "blocks/render/band_filler.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <initializer_list>
#include <limits>
#include <type_traits>
#include <utility>

#include "foundation/maths/linear_equations.h"
#include "foundation/maths/rectangle.h"
#include "foundation/maths/small_helpers.h"

// ---------------------------------------------------------------------------
// Cross lines

namespace {

bool AllFinite(std::initializer_list<double> values)
{
    for (double v : values) {
        if (!std::isfinite(v))
            return false;
    }
    return true;
}

} // namespace

bool CSplineLine::IsFinite() const
{
    return AllFinite({x0, y0, x1, y1, t});
}

bool CSplineXYDxDyDdEndx0DdEndy0::IsFinite() const
{
    return AllFinite({x0, y0, nx, ny, x1, y1, t, s});
}

CSplineXYDxDyDdEndx0DdEndy0::Form CSplineXYDxDyDdEndx0DdEndy0::Prepare() const
{
    const double length = std::sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0));
    const double dx = nx * s * length;
    const double dy = ny * s * length;
    Form form;
    form.t = t;
    form.x[0] = x0;
    form.x[1] = dx;
    form.x[2] = 1.5 * x1 - 1.5 * dx - 1.5 * x0;
    form.x[3] = 0.5 * dx - 0.5 * x1 + 0.5 * x0;
    form.y[0] = y0;
    form.y[1] = dy;
    form.y[2] = 1.5 * y1 - 1.5 * dy - 1.5 * y0;
    form.y[3] = 0.5 * dy - 0.5 * y1 + 0.5 * y0;
    return form;
}

bool CSplineXYDxDyDdx0Ddy0Line2::IsFinite() const
{
    return AllFinite({x0, y0, dx0, dy0, x1, y1, dx1, dy1, t, s0, s1});
}

namespace {

// The quintic coefficients of one coordinate from its ends p0, p1 and end
// velocities e0, e1 (a2 stays 0).
void QuinticCoefficients(double (&a)[6], double p0, double p1, double e0, double e1)
{
    a[0] = p0;
    a[1] = e0;
    a[2] = 0.0;
    a[3] = 10.0 * (p1 - p0) - 6.0 * e0 - 4.0 * e1;
    a[4] = -15.0 * (p1 - p0) + 8.0 * e0 + 7.0 * e1;
    a[5] = 6.0 * (p1 - p0) - 3.0 * e0 - 3.0 * e1;
}

} // namespace

CSplineXYDxDyDdx0Ddy0Line2::Form CSplineXYDxDyDdx0Ddy0Line2::Prepare() const
{
    const double length = std::sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0));
    Form form;
    form.t = t;
    QuinticCoefficients(form.x, x0, x1, dx0 * s0 * length, dx1 * s1 * length);
    QuinticCoefficients(form.y, y0, y1, dy0 * s0 * length, dy1 * s1 * length);
    return form;
}

// ---------------------------------------------------------------------------
// Sampling

namespace {

struct SCell {
    int x;
    int y;
    bool operator==(const SCell&) const = default;
};

// Round without its branch on the sign: x - 0.5 and x + -0.5 are the same
// double (and -0.0 + -0.5 truncates to 0 as -0.0 + 0.5 does).
inline int RoundHalfAway(double x)
{
    if (x > -1e9 && x < 1e9) [[likely]]
        return static_cast<int>(x + std::copysign(0.5, x));
    return Round(x);
}

template <bool kPlain, class Form>
SCell CellAt(const Form& form, double u, double& fx, double& fy)
{
    form.Position(u, fx, fy);
    if constexpr (kPlain)
        return SCell{Round(fx), Round(fy)};
    else
        return SCell{RoundHalfAway(fx), RoundHalfAway(fy)};
}

// The fast form's cells of a cross line, as CellAt<false> gives them: for the
// curved lines both coordinates at once, each SSE2 lane doing the multiplies
// and adds of Position in its order (the build contracts none of them into
// fused ones), so giving the same doubles, and both rounded together where
// they lie in the range RoundHalfAway rounds itself.
template <class Form>
class TFastCells {
public:
    explicit TFastCells(const Form& form) : m_form(form) {}
    SCell At(double u, double& fx, double& fy) const { return CellAt<false>(m_form, u, fx, fy); }

private:
    const Form& m_form;
};

template <class Form>
requires std::is_base_of_v<CCrossLinePolynomial, Form>
class TFastCells<Form> {
public:
    // The highest power of u that Position adds.
    static constexpr int kDegree = std::is_same_v<Form, CSplineXYDxDyDdx0Ddy0Line2::Form> ? 5 : 3;

    explicit TFastCells(const Form& form)
    {
        for (int k = 0; k <= kDegree; ++k)
            m_c[k] = _mm_set_pd(form.y[k], form.x[k]);
    }

    SCell At(double u, double& fx, double& fy) const
    {
        const __m128d uu = _mm_set1_pd(u);
        __m128d power = uu;
        __m128d f = _mm_add_pd(m_c[0], _mm_mul_pd(m_c[1], uu));
        for (int k = 2; k <= kDegree; ++k) {
            power = _mm_mul_pd(power, uu);
            f = _mm_add_pd(f, _mm_mul_pd(m_c[k], power));
        }
        fx = _mm_cvtsd_f64(f);
        fy = _mm_cvtsd_f64(_mm_unpackhi_pd(f, f));
        const __m128d sign = _mm_and_pd(f, _mm_set1_pd(-0.0));
        const __m128d size = _mm_andnot_pd(_mm_set1_pd(-0.0), f);
        if (_mm_movemask_pd(_mm_cmplt_pd(size, _mm_set1_pd(1e9))) != 3) [[unlikely]]
            return SCell{RoundHalfAway(fx), RoundHalfAway(fy)};
        const __m128i cells = _mm_cvttpd_epi32(_mm_add_pd(f, _mm_or_pd(sign, _mm_set1_pd(0.5))));
        return SCell{_mm_cvtsi128_si32(cells), _mm_cvtsi128_si32(_mm_shuffle_epi32(cells, 1))};
    }

private:
    __m128d m_c[kDegree + 1];
};

// Whether b is one of the eight neighbours of a (never a itself).
bool IsNeighbour(const SCell& a, const SCell& b)
{
    const int64_t dx = static_cast<int64_t>(b.x) - a.x;
    const int64_t dy = static_cast<int64_t>(b.y) - a.y;
    return std::llabs(dx) <= 1 && std::llabs(dy) <= 1;
}

// Appends the points of a ring through a pointer into the segment that holds
// them: the array grows a block at a time (each new element constructed
// once), and Finish trims the count to the points appended.
class CPointWriter {
public:
    explicit CPointWriter(TSegmentArray<CBandPoint>& points) : m_points(points) {}

    int Count() const { return m_count; }

    void Append(double u, double fx, double fy, const SCell& cell)
    {
        if (m_next == m_end)
            Reach();
        CBandPoint& p = *m_next++;
        ++m_count;
        p.u = u;
        p.v = u;
        p.fx = fx;
        p.fy = fy;
        p.x = cell.x;
        p.y = cell.y;
        p.valid = 1;
    }

    void Finish() { m_points.SetSize(m_count); }

private:
    static constexpr int kBlock = 32;
    // Past the largest count SetSize ends in the fatal path, as it does here.
    static constexpr int kMaxCount = TSegmentArray<CBandPoint>::kMaxCount;

    // Makes [m_next, m_end) the elements from m_count on that lie in its
    // segment, within the count, growing the array when it ends there.
    void Reach()
    {
        if (m_points.GetCount() <= m_count)
            m_points.SetSize(m_count + std::max(1, std::min(kBlock, kMaxCount - m_count)));
        int segment, first;
        TSegmentArray<CBandPoint>::Locate(m_count, segment, first);
        const int stop =
            std::min(m_points.GetCount(), first + TSegmentArray<CBandPoint>::SegmentElements(segment));
        m_next = &m_points[m_count];
        m_end = m_next + (stop - m_count);
    }

    TSegmentArray<CBandPoint>& m_points;
    CBandPoint* m_next = nullptr;
    CBandPoint* m_end = nullptr;
    int m_count = 0;
};

// The parameter of the next point after u (in the cell `cell`), or a value
// below 0 when there is none: the first of the steps 1, 0.5 and 0.25 that
// leaves the cell bounds a bisection towards the first neighbouring cell.
// What bounds a cross line's movement over [0, 1]: per coordinate the
// largest second derivative and the sum of the coefficients' sizes (which
// bounds an evaluation's rounding error).
struct SCurveBounds {
    double curveX = 0.0; // the largest third derivative
    double curveY = 0.0;
    double size = 0.0;
    // The coefficients of the first and second derivatives per coordinate:
    // slope[k] of u^k in the first (k < 5), bend[k] in the second (k < 4).
    double slopeX[5] = {};
    double slopeY[5] = {};
    double bendX[4] = {};
    double bendY[4] = {};
};

// The largest size of the third derivative over [0, 1] of the polynomial
// a0 + a1 u + ... + a5 u^5: 6 a3 + 24 a4 u + 60 a5 u^2 is a parabola, largest
// in size at an end of the interval or at its vertex. The margin covers the
// rounding of these few operations many times over; a value that is not
// finite falls back to the sum of the terms' sizes.
double LargestThirdDerivative(const double (&a)[6])
{
    const double c0 = 6 * a[3];
    const double c1 = 24 * a[4];
    const double c2 = 60 * a[5];
    const double sum = std::abs(c0) + std::abs(c1) + std::abs(c2);
    double largest = std::max(std::abs(c0), std::abs(c0 + c1 + c2));
    if (c2 != 0.0) {
        const double vertex = std::clamp(-c1 / (2 * c2), 0.0, 1.0);
        largest = std::max(largest, std::abs(c0 + vertex * (c1 + vertex * c2)));
    }
    const double bound = largest + 1e-9 * sum;
    return std::isfinite(bound) && bound < sum ? bound : sum;
}

template <class Form>
SCurveBounds BoundsOf(const Form& form)
{
    SCurveBounds b;
    if constexpr (std::is_base_of_v<CCrossLinePolynomial, Form>) {
        b.curveX = LargestThirdDerivative(form.x);
        b.curveY = LargestThirdDerivative(form.y);
        for (int k = 0; k < 6; ++k)
            b.size += std::abs(form.x[k]) + std::abs(form.y[k]);
        for (int k = 0; k < 5; ++k) {
            b.slopeX[k] = (k + 1) * form.x[k + 1];
            b.slopeY[k] = (k + 1) * form.y[k + 1];
        }
        for (int k = 0; k < 4; ++k) {
            b.bendX[k] = (k + 2) * (k + 1) * form.x[k + 2];
            b.bendY[k] = (k + 2) * (k + 1) * form.y[k + 2];
        }
    } else {
        b.size = std::abs(form.x0) + std::abs(form.y0) + std::abs(form.x1) + std::abs(form.y1);
    }
    return b;
}

// The first and second derivatives at u. They only feed the bounds, whose
// room covers their rounding: evaluated in pairs of terms (u^2 ahead of the
// rest) rather than by Horner's rule, the next point's first bisection
// steps do not wait on a chain of eight dependent operations.
template <class Form>
void SlopeAt(const Form& form, const SCurveBounds& b, double u, double& dx, double& dy, double& ddx,
             double& ddy)
{
    if constexpr (std::is_base_of_v<CCrossLinePolynomial, Form>) {
        const double u2 = u * u;
        dx = (b.slopeX[0] + b.slopeX[1] * u) + u2 * ((b.slopeX[2] + b.slopeX[3] * u) + u2 * b.slopeX[4]);
        dy = (b.slopeY[0] + b.slopeY[1] * u) + u2 * ((b.slopeY[2] + b.slopeY[3] * u) + u2 * b.slopeY[4]);
        ddx = (b.bendX[0] + b.bendX[1] * u) + u2 * (b.bendX[2] + b.bendX[3] * u);
        ddy = (b.bendY[0] + b.bendY[1] * u) + u2 * (b.bendY[2] + b.bendY[3] * u);
    } else {
        dx = form.x1 - form.x0;
        dy = form.y1 - form.y0;
        ddx = 0.0;
        ddy = 0.0;
    }
}

// kPlain: the plain form that the tests and benchmarks compare with, which
// rounds with Round and branches on each bisection step's outcome.
template <bool kPlain, class Form>
double NextParameter(const Form& form, const TFastCells<Form>& cells, const SCurveBounds& bounds, double u,
                     const SCell& cell, double& fx, double& fy, SCell& next)
{
    const auto cellAt = [&](double at, double& x, double& y) {
        if constexpr (kPlain)
            return CellAt<true>(form, at, x, y);
        else
            return cells.At(at, x, y);
    };
    // A bisection step at mid moves hi to mid when the line at mid lies two
    // or more cells from the current one, and lo to mid when it lies in the
    // current cell. By Taylor's bound the line at u + h lies within
    // curve h^3 / 6 of slope h + bend h^2 / 2 added to the line at u on each
    // axis (slope and bend the derivatives at u, curve the largest third
    // derivative); where that keeps it beyond the half-cell past the
    // neighbouring cells, or inside the current cell's bounds (with room for
    // the rounding of the evaluations), the step's outcome is known without
    // evaluating the line.
    double slopeX = 0.0, slopeY = 0.0, bendX = 0.0, bendY = 0.0;
    if constexpr (!kPlain)
        SlopeAt(form, bounds, u, slopeX, slopeY, bendX, bendY);
    const double curveX = bounds.curveX / 6;
    const double curveY = bounds.curveY / 6;
    const double room = 0.01 + 1e-12 * bounds.size;
    // Beyond the int range cells saturate: two far apart may be one cell, and
    // one cell's bounds are not those of its coordinates. Such an axis proves
    // nothing.
    const bool inRangeX = std::abs(fx) < 1e9;
    const bool inRangeY = std::abs(fy) < 1e9;
    const bool inRange = inRangeX && inRangeY;
    // Where the line at u lies in its cell, towards the way it moves: the
    // distance it must move on an axis to round two cells on is
    // 1.5 - (f - cell) in the direction of its slope. Along that direction it
    // moves at least speed h - h^2 (lag + curve h / 6), lag the half of the
    // bend against the motion (negative when the line speeds up).
    const double offsetX = fx - cell.x;
    const double offsetY = fy - cell.y;
    const double signX = std::copysign(1.0, slopeX);
    const double signY = std::copysign(1.0, slopeY);
    constexpr double kNever = std::numeric_limits<double>::infinity();
    const double farX = inRangeX ? 1.5 + room - signX * offsetX : kNever;
    const double farY = inRangeY ? 1.5 + room - signY * offsetY : kNever;
    const double speedX = std::abs(slopeX);
    const double speedY = std::abs(slopeY);
    const double lagX = -signX * bendX / 2;
    const double lagY = -signY * bendY / 2;
    const double halfBendX = bendX / 2;
    const double halfBendY = bendY / 2;

    // The step at u + h moves hi when on either axis
    // h speed - h^2 (lag + h curve) >= far: both axes at once.
    const __m128d speed = _mm_set_pd(speedY, speedX);
    const __m128d lag = _mm_set_pd(lagY, lagX);
    const __m128d curve = _mm_set_pd(curveY, curveX);
    const __m128d farXY = _mm_set_pd(farY, farX);
    const auto isFar = [&](double h) {
        const __m128d hh = _mm_set1_pd(h);
        const __m128d h2 = _mm_mul_pd(hh, hh);
        const __m128d moved =
            _mm_sub_pd(_mm_mul_pd(hh, speed), _mm_mul_pd(h2, _mm_add_pd(lag, _mm_mul_pd(hh, curve))));
        return _mm_movemask_pd(_mm_cmpge_pd(moved, farXY)) != 0;
    };
    // The step at u + h moves lo when on both axes
    // |offset + h slope + h^2 half bend| + h^3 curve + room < 0.5.
    const __m128d offset = _mm_set_pd(offsetY, offsetX);
    const __m128d slope = _mm_set_pd(slopeY, slopeX);
    const __m128d halfBend = _mm_set_pd(halfBendY, halfBendX);
    const auto isNear = [&](double h) {
        const __m128d hh = _mm_set1_pd(h);
        const __m128d h2 = _mm_mul_pd(hh, hh);
        const __m128d h3 = _mm_mul_pd(h2, hh);
        const __m128d at = _mm_add_pd(_mm_add_pd(offset, _mm_mul_pd(hh, slope)), _mm_mul_pd(h2, halfBend));
        const __m128d size = _mm_andnot_pd(_mm_set1_pd(-0.0), at);
        const __m128d reach = _mm_add_pd(_mm_add_pd(size, _mm_mul_pd(h3, curve)), _mm_set1_pd(room));
        return _mm_movemask_pd(_mm_cmplt_pd(reach, _mm_set1_pd(0.5))) == 3;
    };

    double step = 0.0;
    for (double s : {1.0, 0.5, 0.25}) {
        double x, y;
        if (!(cellAt(u + s, x, y) == cell)) {
            step = s;
            break;
        }
    }
    if (step == 0.0)
        return -1.0;
    double lo = u;
    double hi = std::min(1.0, u + step);
    for (;;) {
        const double mid = (lo + hi) / 2;
        if (mid == lo || mid == hi)
            return -1.0;
        if constexpr (!kPlain) {
            const double h = mid - u;
            if (isFar(h)) {
                hi = mid;
                continue;
            }
            if (inRange && isNear(h)) {
                lo = mid;
                continue;
            }
        }
        const SCell at = cellAt(mid, fx, fy);
        if constexpr (kPlain) {
            if (at == cell) {
                lo = mid;
            } else if (!IsNeighbour(cell, at)) {
                hi = mid;
            } else {
                next = at;
                return mid;
            }
            continue;
        }
        const bool same = at == cell;
        if (!same && IsNeighbour(cell, at)) {
            next = at;
            return mid;
        }
        // Either bound moves, chosen without a branch: the outcome is hard
        // to predict.
        lo = same ? mid : lo;
        hi = same ? hi : mid;
    }
}

} // namespace

template <class Form>
void SampleCrossLine(const Form& form, TSegmentArray<CBandPoint>& points, int maxPoints)
{
    CPointWriter writer(points);
    double u = 0.0;
    double fx, fy;
    SCell cell = CellAt<true>(form, u, fx, fy);
    writer.Append(u, fx, fy, cell);
    const bool plain = PlainBandFilling();
    const SCurveBounds bounds = BoundsOf(form);
    const TFastCells<Form> cells(form);
    while (u < 1.0 && writer.Count() < maxPoints) {
        SCell next{0, 0};
        const double mid = plain ? NextParameter<true>(form, cells, bounds, u, cell, fx, fy, next)
                                 : NextParameter<false>(form, cells, bounds, u, cell, fx, fy, next);
        if (mid < 0.0)
            break;
        u = mid;
        cell = next;
        writer.Append(u, fx, fy, cell);
    }
    writer.Finish();
}

template void SampleCrossLine(const CSplineLine&, TSegmentArray<CBandPoint>&, int);
template void SampleCrossLine(const CSplineXYDxDyDdEndx0DdEndy0::Form&, TSegmentArray<CBandPoint>&, int);
template void SampleCrossLine(const CSplineXYDxDyDdx0Ddy0Line2::Form&, TSegmentArray<CBandPoint>&, int);

// ---------------------------------------------------------------------------
// Merging fills made apart

namespace {

// One plane of a cell: its state and copy distance in the grating (mine) and
// in the later fill (theirs). Whether theirs replaces mine.
bool LaterTakesOver(uint8_t mine, uint8_t mineDistance, uint8_t theirs, uint8_t theirsDistance)
{
    if (theirs == GratingDirect)
        return true;
    return theirs == GratingCopied &&
           (mine == GratingNotSet || (mine == GratingCopied && mineDistance > theirsDistance));
}

} // namespace

bool MergeLaterFill(CGrating_& grating, const CGrating_& later)
{
    return MergeLaterFillRows(grating, later, INT_MIN, INT_MAX);
}

bool MergeLaterFillRows(CGrating_& grating, const CGrating_& later, int first, int end)
{
    if (later.height <= 0)
        return true;
    if (grating.height <= 0 || later.left < grating.left || later.top < grating.top ||
        later.right > grating.right || later.bottom > grating.bottom || grating.planes != later.planes ||
        !grating.HasPlane(GratingPlaneDistances))
        return false;
    const bool normals = grating.HasPlane(GratingPlaneNormals);
    const int width = later.width;
    // Cell c of a later row is cell c + shift of the grating's row.
    const int shift = later.left - grating.left;
    const int64_t from = std::max<int64_t>(0, static_cast<int64_t>(first) - later.top);
    const int64_t to = std::min<int64_t>(later.height, static_cast<int64_t>(end) - later.top);
    for (int r = static_cast<int>(from); r < to; ++r) {
        const int mine = r + later.top - grating.top;
        TSegmentArray<CGratingStates>& states = grating.states.Row(mine);
        TSegmentArray<CGratingDistances>& distances = grating.distances.Row(mine);
        TSegmentArray<double>& weights = grating.weights.Row(mine);
        const TSegmentArray<CGratingStates>& theirStates = later.states.Row(r);
        const TSegmentArray<CGratingDistances>& theirDistances = later.distances.Row(r);
        const TSegmentArray<double>& theirWeights = later.weights.Row(r);
        const CGratingStates* theirStatesData = theirStates.ContiguousData(width);
        for (int c = 0; c < width; ++c) {
            // Most of a later fill's cells are not set: four at a time.
            if (theirStatesData != nullptr && (c & 3) == 0 && c + 4 <= width) {
                uint64_t four;
                std::memcpy(&four, theirStatesData + c, sizeof(four));
                if (four == 0) {
                    c += 3;
                    continue;
                }
            }
            const CGratingStates& theirs = theirStates[c];
            if (theirs.weight == GratingNotSet && theirs.normal == GratingNotSet)
                continue;
            const int m = c + shift;
            CGratingStates& cell = states[m];
            CGratingDistances& cellDistance = distances[m];
            const CGratingDistances& theirDistance = theirDistances[c];
            if (LaterTakesOver(cell.weight, cellDistance.weight, theirs.weight, theirDistance.weight)) {
                cell.weight = theirs.weight;
                cellDistance.weight = theirDistance.weight;
                weights[m] = theirWeights[c];
            }
            if (LaterTakesOver(cell.normal, cellDistance.normal, theirs.normal, theirDistance.normal)) {
                cell.normal = theirs.normal;
                cellDistance.normal = theirDistance.normal;
                if (normals)
                    grating.normals.Row(mine)[m] = later.normals.Row(r)[c];
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// TBandFiller

template <class TCrossLine>
bool TBandFiller<TCrossLine>::ChordMisses(const TCrossLine& line) const
{
    if constexpr (TCrossLine::kChordTest) {
        const CRectangle rect{grating.left, grating.top, grating.right, grating.bottom};
        return !rect.IntersectsSegment(Round(line.x0), Round(line.y0), Round(line.x1), Round(line.y1));
    } else {
        return false;
    }
}

template <class TCrossLine>
void TBandFiller<TCrossLine>::Add(const TCrossLine& line, const TGrid<uint8_t>* mask,
                                  CWeightLengthCallback* callback, TSegmentArray<CBandPoint>* sampled)
{
    if (!ReadyToFill() || !line.IsFinite() || ChordMisses(line))
        return;
    const int32_t k = ringCount;
    Form& form = forms[k % 3];
    form = line.Prepare();
    CBandRing& ring = Ring(k);
    if (sampled != nullptr)
        std::swap(ring.points, *sampled);
    else
        SampleCrossLine(form, ring.points, kMaxRingPoints);
    ring.t = form.t;
    ring.valid = 1;
    if constexpr (!TCrossLine::kChordTest) {
        // The slot is taken again by the next line.
        if (ring.IsOutside(CRectangle{grating.left, grating.top, grating.right, grating.bottom}))
            return;
    }
    if (callback != nullptr)
        callback->Offer(ring);
    ++ringCount;
    const int32_t n = ringCount;
    if (n == 2) {
        FillOpenRing(-1, 0, 1, mask);
        FillOpenRing(0, 1, -1, mask);
    } else if (n >= 3) {
        FillOpenRing(n - 3, n - 2, n - 1, mask);
    }
}

template <class TCrossLine>
void TBandFiller<TCrossLine>::Finish(const TGrid<uint8_t>* mask)
{
    if (ringCount > 2)
        FillOpenRing(ringCount - 2, ringCount - 1, -1, mask);
    ClampRecorded();
}

template <class TCrossLine>
void TBandFiller<TCrossLine>::Reset(const TGrid<uint8_t>* mask)
{
    Finish(mask);
    ClearRings();
}

template <class TCrossLine>
void TBandFiller<TCrossLine>::FillOpenRing(int32_t previous, int32_t k, int32_t next,
                                           const TGrid<uint8_t>* mask)
{
    const CBandRing& cur = Ring(k);
    const int m = cur.points.GetCount();
    if (cur.valid == 0 || m == 0)
        return;
    const Form* before = previous >= 0 ? &forms[previous % 3] : nullptr;
    const Form* after = next >= 0 ? &forms[next % 3] : nullptr;
    BeginFill(cur, mask);
    const double mainCur = MainEase(cur.t);
    // The neighbouring cross lines and the main curve at their t.
    struct SAcross {
        const Form* form;
        double ease;
    };
    const SAcross across[2] = {{before, before != nullptr ? MainEase(before->t) : 0.0},
                               {after, after != nullptr ? MainEase(after->t) : 0.0}};
    for (int i = 0; i < m; ++i) {
        const CBandPoint& point = cur.points[i];
        if (point.valid == 0)
            continue;
        const CRowCells* row = FillRow(point.y);
        if (!FillMaskAllows(mask, row, point.x, point.y) || !grating.Contains(point.x, point.y))
            continue;
        const double ease = BranchEase(i);
        const double w = CGrating_::EaseProductOf(ease, mainCur);
        WriteWeightValue(point.x, point.y, w, row);
        // The samples of the fit only shape the normal's value.
        CQuadraticSums sums;
        if (NormalValues()) {
            AddSample(sums, point.fx, point.fy, w);
            // Along the ring: the points before and after, taking part or not.
            if (i + 1 < m) {
                const CBandPoint& p = cur.points[i + 1];
                AddSample(sums, p.fx, p.fy, CGrating_::EaseProductOf(BranchEase(i + 1), mainCur));
            }
            if (i >= 1) {
                const CBandPoint& p = cur.points[i - 1];
                AddSample(sums, p.fx, p.fy, CGrating_::EaseProductOf(BranchEase(i - 1), mainCur));
            }
            // Across: the neighbouring cross lines at this point's u, with its v.
            for (const SAcross& line : across) {
                if (line.form == nullptr)
                    continue;
                double fx, fy;
                line.form->Position(point.u, fx, fy);
                AddSample(sums, fx, fy, CGrating_::EaseProductOf(ease, line.ease));
            }
        }
        const bool fitted = (before != nullptr || after != nullptr) && m >= 2;
        if (fitted)
            SetFittedNormal(point.x, point.y, sums, row);
        SplatFilled(point, w, fitted, row, mask);
    }
    EndFill();
}

template <class TCrossLine>
void TBandFiller<TCrossLine>::ClearCells()
{
    if (grating.height > 0) {
        for (int r = 0; r < grating.height; ++r) {
            grating.states.Row(r).ForEachRun(0, grating.width,
                                             [](CGratingStates* first, CGratingStates* last, int) {
                                                 for (; first != last; ++first)
                                                     *first = CGratingStates{0, 0};
                                             });
        }
    }
    clampList.RemoveAll();
    ForgetSplats();
    DropSplats();
}

template <class TCrossLine>
void TBandFiller<TCrossLine>::ClearOutsideMask(const TGrid<uint8_t>& mask)
{
    FlushSplats(true);
    ForgetSplats();
    ForgetDirect();
    for (int r = 0; r < grating.height; ++r) {
        const int64_t y = static_cast<int64_t>(grating.top) + r;
        // The mask's row y, and the columns of this row (counted from the
        // grating's left edge) that it holds: [begin, end).
        const TSegmentArray<uint8_t>* maskRow = nullptr;
        int64_t begin = 0;
        int64_t end = 0;
        if (y >= mask.top && y <= mask.bottom && y - mask.top < mask.rows.GetCount()) {
            maskRow = &mask.rows[static_cast<int>(y - mask.top)];
            begin = static_cast<int64_t>(mask.left) - grating.left;
            end = std::min<int64_t>(mask.right, static_cast<int64_t>(mask.left) + maskRow->GetCount() - 1) -
                  grating.left + 1;
        }
        const int64_t offset = static_cast<int64_t>(grating.left) - mask.left;
        grating.states.Row(r).ForEachRun(
            0, grating.width, [&](CGratingStates* first, CGratingStates* last, int c) {
                for (; first != last; ++first, ++c) {
                    if (c < begin || c >= end || (*maskRow)[static_cast<int>(c + offset)] == 0)
                        *first = CGratingStates{0, 0};
                }
            });
    }
}

template class TBandFiller<CSplineLine>;
template class TBandFiller<CSplineXYDxDyDdEndx0DdEndy0>;
template class TBandFiller<CSplineXYDxDyDdx0Ddy0Line2>;
