/*
 * Draws eyelashes along a block's first curve, the eyeliner, shaped by the guide curves after it,
 * and supplies the block's defaults, record, setters and panels. A render prepares the outlines,
 * roots the guides at fixed eyeliner points and places the weight grid, then walks the eyeliner's
 * samples: a schedule picks the samples that get a lash and their lean within a bunch, and a row
 * object turns guide samples into that lash. One lash object serves the whole render, so it is
 * cleared, filled and drawn in that order for each lash, and the lashes share one work budget and
 * one random sequence. Setters store values as they come; reading a record and rendering bound
 * them. Thumbnails come from one shared icon block, which each panel resets before using it.
 */
#include <memory>

#include "blocks/types/eyelash_block.h"
#include "blocks/panel/setter_table.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "blocks/block_type.h"
#include "blocks/document_services.h"
#include "blocks/render/faded_colour.h"
#include "blocks/types/strand_panels.h"
#include "foundation/curves/spline.h"
#include "foundation/maths/random_table.h"
#include "foundation/maths/rectangle.h"
#include "foundation/raster/transform.h"
#include "foundation/raster/view_geometry.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = kPi / 2;
// 1/5 and 1/22: the bunch cycle length at bunch count 0 and 1.
constexpr double kFewBunches = 0.2;
constexpr double kManyBunches = 0.045454545454545456;
// 0.2 pi: the angle range of the random direction and of the bunch degree.
constexpr double kTurnRange = 0.6283185307179586;
// Lashes per eyeliner sample: density step at density 0 and 1.
constexpr double kSparseLashes = 5;
constexpr double kDenseLashes = 130;
// Share of the nominal lash spacing that a thickness value of 1 stands for; Go multiplies it by
// the spacing in samples, so denser lashes also become thinner.
constexpr double kThicknessRate = 0.45;

// Ranges of the block fields read from a record (every value the panels and
// their thumbnails use lies inside): the bunch number stays a finite whole
// number, the density step and the lash length stay bounded.
constexpr double kMinBunchCount = -20.0;
// Has to stay below about 1.294, where (1 - count) * 0.2 + count / 22 reaches zero and BunchNumber
// would divide by it. At 1.25 the divisor is still about 0.0068.
constexpr double kMaxBunchCount = 1.25;
constexpr double kMaxRandomDirection = 10.0;
// With a density from 0 to 10 the divisor of the step in Go runs from 5 to 1255, so it is never
// zero or negative.
constexpr double kMaxDensity = 10.0;
constexpr double kMaxRandomLength = 2.0;

// The work of placing one guide sample (two transforms, and for a blended
// lash two spline evaluations), in units of the render's work budget.
constexpr int64_t kPlaceUnits = 4;

// The margin around the curves is at most this many times the block's size.
constexpr int kMaxMarginRate = 2;

// A per-point value: the panels give 0..1, so does the render.
double PointValue(double value)
{
    return ValueWithin(value, 0.0, 1.0, 0.0);
}

// Position and unit direction of one sample of a guide.
struct CGuideSample {
    double x = 0.0;
    double y = 0.0;
    double ux = 0.0;
    double uy = 0.0;
};

// The per-guide record of one render.
struct CEyelashGuide {
    CPointValueSplines splines;
    // Points into the outline prepared by Go, so the curve and its outline have to outlive the
    // guides of the render.
    const TSegmentArray<CCurveSample>* samples = nullptr; // the guide outline's, not owned
    // Has the same unit as a sample's parameter, which is why the two are compared and subtracted
    // directly. RootGuides hands the indices out in rising order, so neighbouring guides never
    // share one.
    int32_t rootIndex = 0;                                // index of the root among the eyeliner's points
    int32_t pointCount = 0;                               // the guide's points
    // The default direction stays in use when the walk in FindRootTangents ends before it reaches
    // this guide.
    double tangentX = 1.0;                                // unit tangent of the eyeliner at the root
    double tangentY = 0.0;
};

// The larger side of the box of the curve's stored point positions (canvas
// units; a following point's own position counts).
double StoredExtent(const CCurve& curve)
{
    // The limits start inside out, so that the first point sets all four. They are still inside
    // out for a curve without points, hence the test for an empty list before the subtraction.
    double minX = 1e100, minY = 1e100, maxX = -1e100, maxY = -1e100;
    for (const CCurvePoint* p = curve.points.head; p != nullptr; p = p->next) {
        minX = std::min(minX, p->x);
        maxX = std::max(maxX, p->x);
        minY = std::min(minY, p->y);
        maxY = std::max(maxY, p->y);
    }
    if (curve.points.head == nullptr)
        return 0.0;
    // A guide's following point counts with its stored (0, 0). In the default shape the second
    // guide holds (0, 0), about (0.702, 0.4) and (0.667, 0.3), so its extent is about 0.702, much
    // more than the length of the drawn guide.
    return std::max(maxX - minX, maxY - minY);
}

// The lashes of one render along the eyeliner.
class CLashRow {
public:
    // Keeps references only: the lash and the guides have to outlive the row. At least one guide
    // needs a root, since Draw reads the first and the last one without a test.
    CLashRow(CEyelashLash& lash, const TSegmentArray<CEyelashGuide>& guides, int guideCount)
        : m_lash(lash), m_guides(guides), m_guideCount(guideCount)
    {
    }

    // The lash of the eyeliner sample: copied from the first or the last
    // guide beyond their roots, else blended from the two guides around it.
    void Draw(const CCurveSample& sample, double length, double root, double tip, double angle)
    {
        // Once the budget is spent the remaining lashes are skipped here, while the caller's loop
        // runs on to its end.
        if (m_lash.IsSpent())
            return;
        const double u = sample.parameter;
        const CEyelashGuide& first = m_guides[0];
        const CEyelashGuide& last = m_guides[m_guideCount - 1];
        // With roots at points 1 and 2, a sample at parameter 0.6 copies the first guide, one at
        // 2.3 copies the last, and one at 1.25 is blended. With a single rooted guide one of the
        // two outer cases takes the sample, so the search for a pair is not needed.
        if (u <= first.rootIndex) {
            FromGuide(sample, first, first.tangentX, first.tangentY, length, root, tip, angle);
            return;
        }
        if (u >= last.rootIndex) {
            FromGuide(sample, last, last.tangentX, last.tangentY, length, root, tip, angle);
            return;
        }
        for (int g = 0; g + 1 < m_guideCount; ++g) {
            if (m_guides[g].rootIndex <= u && u <= m_guides[g + 1].rootIndex) {
                Blended(sample, m_guides[g], m_guides[g + 1], length, root, tip, angle);
                return;
            }
        }
    }

private:
    void FromGuide(const CCurveSample& sample, const CEyelashGuide& guide, double tx, double ty,
                   double length, double root, double tip, double angle)
    {
        // The guide's own samples are used as they are, with no spline evaluation; Place reads
        // them before it returns, so the references captured by the lambda stay valid.
        const TSegmentArray<CCurveSample>& samples = *guide.samples;
        Place(
            sample, samples.GetCount(),
            [&](int i) {
                const CCurveSample& s = samples[i];
                return CGuideSample{s.x, s.y, s.ux, s.uy};
            },
            tx, ty, length, angle);
        m_lash.Draw(root, tip);
    }

    void Blended(const CCurveSample& sample, const CEyelashGuide& a, const CEyelashGuide& b, double length,
                 double root, double tip, double angle)
    {
        // Linear weights by distance to the two roots: between roots 1 and 2, parameter 1.25 gives
        // wA = 0.75 and wB = 0.25. The divisor cannot be zero, because the root indices rise
        // strictly.
        const double wA = (b.rootIndex - sample.parameter) / (b.rootIndex - a.rootIndex);
        const double wB = 1 - wA;
        double tx = wA * a.tangentX + wB * b.tangentX;
        double ty = wA * a.tangentY + wB * b.tangentY;
        // A weighted sum of two unit vectors is shorter than 1 unless they agree, so the tangent
        // is brought back to unit length.
        Normalize2D(tx, ty);
        // The guide with more samples is the template; the other follows it.
        const bool aLeads = a.samples->GetCount() >= b.samples->GetCount();
        // Taking the longer sample row as the template keeps the blended lash as finely sampled as
        // the finer guide; on a tie guide a leads. The weights are swapped together with the
        // roles, so each guide keeps its own share.
        const CEyelashGuide& lead = aLeads ? a : b;
        const CEyelashGuide& partner = aLeads ? b : a;
        const double wT = aLeads ? wA : wB;
        const double wP = aLeads ? wB : wA;
        const TSegmentArray<CCurveSample>& samples = *lead.samples;
        const int n = samples.GetCount();
        Place(
            sample, n,
            [&](int i) {
                // Maps the template's sample index to the partner's point parameter. With n = 100
                // and a partner of 3 points, sample 50 falls on parameter 1 and sample 99 on 1.98;
                // the partner's last point itself is approached but not reached.
                const double pp = static_cast<double>(i) / n * (partner.pointCount - 1);
                double px, py, ptx, pty;
                partner.splines.Position(pp, px, py);
                partner.splines.Tangent(pp, ptx, pty);
                const CCurveSample& s = samples[i];
                // The positions are blended where the two guides stand, so the result lies
                // somewhere between them; Place then moves its first sample onto the eyeliner.
                CGuideSample blended{wP * px + wT * s.x, wP * py + wT * s.y, wP * ptx + wT * s.ux,
                                     wP * pty + wT * s.uy};
                Normalize2D(blended.ux, blended.uy);
                return blended;
            },
            tx, ty, length, angle);
        m_lash.Draw(root, tip);
    }

    // Fills the lash with the n guide samples that at(i) gives, turned from
    // the guide's root tangent to the eyeliner's, rotated further by the
    // angle, scaled by the length and moved onto the sample.
    template <class At>
    void Place(const CCurveSample& sample, int n, At&& at, double tx, double ty, double length, double angle)
    {
        // Cleared before the test on n, so that a guide without samples leaves an empty lash,
        // which Draw skips, and not the previous lash once more.
        m_lash.Clear();
        if (n <= 0)
            return;
        // The turn that brings the eyeliner's direction at the guide's root to its direction at
        // this sample, so a lash keeps the angle to the eyeliner that its guide has.
        const double diff = VectorAngle(sample.ux, sample.uy) - VectorAngle(tx, ty);
        // The first sample is the pivot of the rotation and the scaling. Both leave it in place,
        // so the translation puts it exactly on the eyeliner sample whatever the angle and the
        // length.
        const CGuideSample origin = at(0);
        CTransform2D position;
        position.Rotate(origin.x, origin.y, diff + angle);
        position.Scale(origin.x, origin.y, length);
        position.Translate(sample.x - origin.x, sample.y - origin.y);
        CTransform2D direction;
        direction.Rotate(0, 0, diff);
        // Each sample is paid for before it is computed. When the budget runs out the lash ends
        // here and keeps the points it already has.
        for (int i = 0; i < n && m_lash.Spend(kPlaceUnits); ++i) {
            const CGuideSample s = i == 0 ? origin : at(i);
            CLashPoint p;
            p.x = s.x;
            p.y = s.y;
            position.Map(p.x, p.y);
            p.ux = s.ux;
            p.uy = s.uy;
            direction.Map(p.ux, p.uy);
            // The pixel is taken from the mapped position; Append measures its steps between these
            // pixels, not between the exact positions.
            p.px = RoundPixel(p.x);
            p.py = RoundPixel(p.y);
            m_lash.Append(p);
        }
    }

    // The row keeps no state of its own between lashes: everything that changes lives in the lash,
    // which is refilled for each sample.
    CEyelashLash& m_lash;
    const TSegmentArray<CEyelashGuide>& m_guides;
    int m_guideCount;
};

} // namespace

// ---------------------------------------------------------------------------
// One lash

CEyelashLash::CEyelashLash(CGrating_& grating, const CRectangle* clip, CWorkBudget* budget)
    : m_grating(grating), m_clip(clip), m_budget(budget)
{
}

// A render without a budget is unlimited. The result tells a loop whether it may go on; Stamp
// ignores it and finishes the point it has begun.
bool CEyelashLash::Spend(int64_t units)
{
    return m_budget == nullptr || m_budget->Spend(units);
}

// Both the knots and the running count have to be reset, since ThicknessAt spreads the taper over
// the count.
void CEyelashLash::Clear()
{
    m_knots.SetSize(0);
    m_count = 0;
}

// Adds a knot and the number of pixel steps that lead to it, the larger of the two axis distances,
// so that filling in the run leaves no gap. After pixel (10, 10) the pixel (13, 11) adds 3 steps,
// and the count goes from 1 to 4. A point on the same pixel as the last knot is dropped, and the
// next one is measured from that knot again.
void CEyelashLash::Append(const CLashPoint& point)
{
    const int n = m_knots.GetCount();
    int64_t steps = 1;
    if (n > 0) {
        const CLashPoint& last = m_knots[n - 1].point;
        // The differences are taken in 64 bits, because two int pixels can lie further apart than
        // an int can hold.
        const int64_t dx = int64_t{point.px} - last.px;
        const int64_t dy = int64_t{point.py} - last.py;
        steps = std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
        if (steps == 0)
            return;
    }
    m_knots.SetSize(n + 1);
    m_knots[n].point = point;
    m_knots[n].steps = steps;
    m_count += steps;
}

// Linear taper over the filled-in points: index 0 has the root thickness and index m_count - 1 the
// tip's. With 5 points, root 4 and tip 0, index 1 gives 3. A lash of one point takes the mean,
// since the divisor h - 1 would be zero.
double CEyelashLash::ThicknessAt(int64_t index, double root, double tip) const
{
    if (m_count == 1)
        return (root + tip) / 2;
    const double l = static_cast<double>(index);
    const double h = static_cast<double>(m_count);
    return root * (1 - l / (h - 1)) + tip * l / (h - 1);
}

// Marks the whole lash in its own grid and commits it at the end. The knots have to be complete by
// then, as both the bounds and the taper depend on all of them.
void CEyelashLash::Draw(double rootThickness, double tipThickness)
{
    if (m_count == 0)
        return;
    // The bounds grow by the larger thickness on every side. They are kept in 64 bits until then,
    // so that adding k cannot overflow before the clamp.
    const int k = std::max(RoundOutward(rootThickness), RoundOutward(tipThickness));
    int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
    m_knots.ForEach([&](const CKnot& knot) {
        left = std::min<int64_t>(left, knot.point.px);
        top = std::min<int64_t>(top, knot.point.py);
        right = std::max<int64_t>(right, knot.point.px);
        bottom = std::max<int64_t>(bottom, knot.point.py);
    });
    const CRectangle bounds{ClampToInt(left - k), ClampToInt(top - k), ClampToInt(right + k),
                            ClampToInt(bottom + k)};
    // Cells outside the weight grid are never committed: the lash's grid
    // keeps to it as well as to the clip.
    const CRectangle grid{m_grating.left, m_grating.top, m_grating.right, m_grating.bottom};
    CRectangle area;
    if (!CRectangle::Intersect(area, bounds, grid))
        return;
    if (!m_marks->Reset(area, m_clip))
        return;
    // From here on points and offsets are tested against the bounds the grid reports after its
    // reset, not against the lash's own bounds.
    m_area = m_marks->Bounds();

    // How far from the grid a point may lie and still be stamped: the larger thickness and a few
    // cells more. It has to be set before the first Stamp, which reads it.
    m_reach = std::max(std::fabs(rootThickness), std::fabs(tipThickness)) + 4.0;
    const CKnot& first = m_knots[0];
    Stamp(first.point, ThicknessAt(0, rootThickness, tipThickness));
    // Index of the first filled-in point of the next run; the first knot is index 0. With steps 1,
    // 3 and 2 the count is 6 and the runs cover indices 1 to 3 and 4 to 5. It advances by the full
    // run even when DrawRun leaves parts out, so the taper does not shift.
    int64_t base = 1;
    for (int i = 1; i < m_knots.GetCount() && !IsSpent(); ++i) {
        DrawRun(m_knots[i - 1].point, m_knots[i], base, rootThickness, tipThickness);
        base += m_knots[i].steps;
    }
    // Committed once per lash: a cell that several stamps of the same lash cover adds its coverage
    // a single time, while different lashes add up.
    m_marks->Drain([&](int x, int y, const CMarkCell& mark) { AddCoverage(m_grating, x, y, mark.value); });
}

// Fills the straight line between two knots, one point per pixel step, and stamps each with its
// own thickness. The previous knot is not stamped again; it belongs to the run before.
void CEyelashLash::DrawRun(const CLashPoint& from, const CKnot& to, int64_t base, double root, double tip)
{
    const int64_t n = to.steps;
    // Neighbouring pixels have nothing between them, so the knot is stamped as it is.
    if (n == 1) {
        Stamp(to.point, ThicknessAt(base, root, tip));
        return;
    }
    // The filled-in points l = 1 .. n lie along the straight line from the
    // previous point: only those near the lash's grid can mark a cell.
    const double nd = static_cast<double>(n);
    // StepsWithin narrows this range to the steps near the grid, so a long run that mostly lies
    // outside costs little. The steps keep their numbers, and with them their thickness.
    int64_t firstStep = 1, lastStep = n;
    if (!StepsWithin(from.x, from.y, (to.point.x - from.x) / nd, (to.point.y - from.y) / nd, m_area, m_reach,
                     firstStep, lastStep))
        return;
    // The distance and the step number can both come close to 2^32, and their product would not
    // fit in 64 bits.
    const __int128 dx = int64_t{to.point.px} - from.px;
    const __int128 dy = int64_t{to.point.py} - from.py;
    for (int64_t l = firstStep; l <= lastStep && !IsSpent(); ++l) {
        const double f = static_cast<double>(l) / nd;
        CLashPoint p;
        p.x = f * to.point.x + (1 - f) * from.x;
        p.y = f * to.point.y + (1 - f) * from.y;
        p.ux = f * to.point.ux + (1 - f) * from.ux;
        p.uy = f * to.point.uy + (1 - f) * from.uy;
        // Between two different directions the blended vector is shorter than 1, which would pull
        // the offsets in Offsets closer to the centre line.
        Normalize2D(p.ux, p.uy);
        // The pixel comes from whole-number division and not from rounding p.x, so the longer axis
        // moves exactly one pixel per step and step n ends on the knot's pixel. From (10, 10) to
        // (13, 11) the pixels are (11, 10), (12, 10) and (13, 11).
        p.px = ClampToInt(from.px + static_cast<int64_t>(dx * l / n));
        p.py = ClampToInt(from.py + static_cast<int64_t>(dy * l / n));
        Stamp(p, ThicknessAt(base + l - 1, root, tip));
    }
}

// A free cell of the lash's grid takes the value; the first value stays.
void CEyelashLash::Take(int x, int y, double value)
{
    m_marks->Mark(x, y, 1, value, [](CMarkCell&) {});
}

bool CEyelashLash::IsSpent() const
{
    return m_budget != nullptr && m_budget->IsSpent();
}

// Marks one point of the lash as a row of cells across its direction. Thickness up to 1 is a
// single cell with that coverage; above 1 the centre takes 1 and the rest is split over the two
// sides.
void CEyelashLash::Stamp(const CLashPoint& p, double g)
{
    // A point whose stamp cannot reach the lash's grid marks nothing.
    if (!(p.x >= m_area.left - m_reach && p.x <= m_area.right + m_reach && p.y >= m_area.top - m_reach &&
          p.y <= m_area.bottom + m_reach))
        return;
    // The result is not needed here: the loops over the points test IsSpent before they go on.
    Spend(1);
    if (!(g > 1)) {
        Take(p.px, p.py, g);
        return;
    }
    // The centre goes first: the first value of a cell stays, so no partial sub-sample can lower
    // it later.
    Take(p.px, p.py, 1);
    const int t = RoundOutward(g);
    // The sides share t offsets, the +1 side taking the odd one. With g = 3.5 and t = 4, u is 1, v
    // is 3 and the fraction 0.5: one full cell on the -1 side, two full cells and one of 0.5 on
    // the other.
    const int u = static_cast<int>(g / 2);
    const int v = t - u;
    const double fraction = 1 - (t - g);
    // The -1 side passes -1 as its last offset, which no k equals, so all its cells take 1; only
    // the outermost offset of the +1 side gets the fraction.
    Offsets(p, -1, u, -1, fraction);
    Offsets(p, 1, v, v, fraction);
}

// The offsets k = 1 .. count on one side (sigma) of the point, each taken by
// nine sub-samples; offset `last` takes the fraction, the others 1.
void CEyelashLash::Offsets(const CLashPoint& p, int sigma, int count, int last, double fraction)
{
    // With a count of 0 the range is empty and the loop does not run, as on the -1 side for a
    // thickness of 1.5.
    int64_t first = 1, final = count;
    if (!StepsWithin(p.x, p.y, sigma * p.uy, -sigma * p.ux, m_area, 2.0, first, final))
        return;
    // Goes from the centre outwards, so the fractional offset comes last and only takes cells that
    // no full offset of this stamp has taken. Each offset costs nine units, one for each
    // sub-sample.
    for (int64_t k = first; k <= final && Spend(9); ++k) {
        const double value = k == last ? fraction : 1;
        const double side = static_cast<double>(sigma * k);
        for (double d = kSubSampleStart; d <= kSubSampleEnd; d += kSubSampleStep) {
            for (double e = kSubSampleStart; e <= kSubSampleEnd; e += kSubSampleStep) {
                // (uy, -ux) is the lash's direction turned by a right angle: d moves the
                // sub-sample along the lash, side + e across it. Sub-sampling closes the holes
                // that rounding leaves on slanted lashes.
                const double x = p.x + d * p.ux + (side + e) * p.uy;
                const double y = p.y + d * p.uy - (side + e) * p.ux;
                Take(RoundPixel(x), RoundPixel(y), value);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Lash schedule

CLashSchedule::CLashSchedule(const CCurve& liner, int samples, double step, int bunches, bool side)
    : m_samples(samples), m_bunches(bunches), m_phase(side ? -kHalfPi : kHalfPi)
{
    // At least two points are needed, as points - 1 divides below; Go refuses an eyeliner with
    // fewer.
    const int points = liner.points.count;
    m_rate.SetSize(points);
    int m = 0;
    for (const CCurvePoint* p = liner.points.head; p != nullptr; p = p->next, ++m) {
        // Read from the follow root, so an eyeliner point that follows another one uses the
        // density of the point it follows.
        const double v = PointValue(EyelashDensity(*p->GetFollowRoot()));
        // Spreads the points evenly over the samples: 4 points and 900 samples give the knots 0,
        // 300, 600 and 900.
        m_rate.knots[m] = static_cast<double>(m) * samples / (points - 1);
        // Lashes per sample at this point. The bracket equals 1.9 - 1.55 v, from 1.9 at density 0
        // to 0.35 at 1, so it stays positive. At v = 0.5 it is 1.125: with 1001 samples and a step
        // of 1 / 42.5 that is one lash in about 26 samples.
        const double value = 1 / (((1 - v) * 0.9 + 1 - v * 0.65) * step * (samples - 1));
        // A single sample (N - 1 = 0) has no rate to spread.
        m_rate.values[m] = std::isfinite(value) ? value : 0.0;
    }
    m_rate.SolveNatural();
}

// The integral of the rate is the number of lashes due up to sample m, and a lash is drawn when
// its whole part changes. After a lash at 1.2 the values 1.5 and 1.9 give none and 2.1 gives the
// next. The call remembers the last whole part, so it is made once per sample, in rising order. A
// jump by several still gives one lash.
bool CLashSchedule::Emits(int m)
{
    if (m == 0)
        return true;
    const double q = std::trunc(m_rate.Integral(m));
    if (q == m_drawn)
        return false;
    m_drawn = q;
    return true;
}

// The lean within a bunch, from -1 to 1. The fraction of m_bunches * f is the place in the current
// bunch and moves the sine through half a turn. With 5 bunches, 101 samples and a phase of -pi/2,
// sample 0 gives -1, sample 10 gives 0, and sample 20 starts the next bunch at -1. The last sample
// has the fixed value -1, whatever the phase.
double CLashSchedule::BunchTerm(int m) const
{
    if (m == m_samples - 1)
        return -1.0;
    // A single sample has no length to divide by and counts as the start.
    const double f = m_samples <= 1 ? 0.0 : static_cast<double>(m) / (m_samples - 1);
    return std::sin(m_phase + (m_bunches * f - std::trunc(m_bunches * f)) * kPi);
}

// ---------------------------------------------------------------------------
// Construction and virtual operations

CBlockEyelash::CBlockEyelash()
{
    typeCode = BlockTypeEyelash;
}

CBlockEyelash::~CBlockEyelash() = default;

// This and the four tests below give the same answer: only the first curve, the eyeliner, carries
// point values, the guides none. The null test is needed because an empty block has a null head,
// which a null curve would match.
bool CBlockEyelash::UsesPointPeakPosition(const CCurve* curve) const
{
    return curve != nullptr && curve == head;
}
bool CBlockEyelash::UsesPointMainWeight(const CCurve* curve) const
{
    return curve != nullptr && curve == head;
}
bool CBlockEyelash::UsesPointWidth(const CCurve* curve) const
{
    return curve != nullptr && curve == head;
}
bool CBlockEyelash::UsesPointAsymmetricWidth(const CCurve* curve) const
{
    return curve != nullptr && curve == head;
}
bool CBlockEyelash::UsesPointFifthValue(const CCurve* curve) const
{
    return curve != nullptr && curve == head;
}

bool CBlockEyelash::HasTwoColors() const
{
    return false;
}

bool CBlockEyelash::HasColorModes() const
{
    return false;
}

// The four fields are stored by position alone, so their order is the record's format and must
// stay the same for reading and writing.
void CBlockEyelash::Archive(CMyFile& file)
{
    CBlock::Archive(file);
    file.BeginChunk();
    file.Serialize(bunchCount);
    file.Serialize(randomDirection);
    file.Serialize(density);
    file.Serialize(randomLength);
    file.EndChunk();
    // Only values that were just read are bounded; writing leaves the fields as they are.
    if (file.mode == CMyFile::kModeRead) {
        bunchCount = ValueWithin(bunchCount, kMinBunchCount, kMaxBunchCount, kDefaultBunchCount);
        randomDirection =
            ValueWithin(randomDirection, -kMaxRandomDirection, kMaxRandomDirection, kDefaultRandomDirection);
        density = ValueWithin(density, 0.0, kMaxDensity, kDefaultDensity);
        randomLength = ValueWithin(randomLength, 0.0, kMaxRandomLength, kDefaultRandomLength);
    }
}

// Built on the first call and shared by all later ones; it belongs to the function, so callers
// must not delete it.
CBlock* CBlockEyelash::GetClassicPrototype()
{
    static CBlockEyelash prototype;
    return &prototype;
}

// Blends the cycle length, not the number, between 1/5 and 1/22, and inverts it: count 0 gives 5
// bunches, 1 gives 22, and 0.5 gives 8 (1 / 0.1227 = 8.15). Below 0 the cycles grow longer than
// 1/5 and the number falls under 5.
int CBlockEyelash::BunchNumber(double count)
{
    return RoundPixel(1 / ((1 - count) * kFewBunches + count * kManyBunches));
}

// ---------------------------------------------------------------------------
// Shapes

namespace {

// Length, Root thickness, Tip thickness, Bunch degree, Density.
struct CLinerValues {
    double length, rootThickness, tipThickness, bunchDegree, density;
};

void SetLinerValues(CCurvePoint& point, const CLinerValues& v)
{
    // The values go into the follow root, where the schedule and SetBunchCount look for them.
    CCurvePoint& root = *point.GetFollowRoot();
    EyelashLength(root) = v.length;
    EyelashRootThickness(root) = v.rootThickness;
    EyelashTipThickness(root) = v.tipThickness;
    EyelashBunchDegree(root) = v.bunchDegree;
    EyelashDensity(root) = v.density;
}

CCurve* AddOpenCurve(CBlock& block, const char16_t* name)
{
    CCurve* curve = block.AddNew();
    curve->name = name;
    curve->open = 1;
    curve->selected = 1;
    return curve;
}

CCurvePoint* AddSelectedPoint(CCurve& curve, double x, double y)
{
    CCurvePoint* p = curve.AddPoint();
    p->x = x;
    p->y = y;
    p->selected = 1;
    return p;
}

// An eyeliner of four selected points whose second and third are fixed.
CCurve* AddEyeliner(CBlock& block, const double (&points)[4][2])
{
    CCurve* liner = AddOpenCurve(block, u"eyeliner");
    for (int i = 0; i < 4; ++i) {
        CCurvePoint* p = AddSelectedPoint(*liner, points[i][0], points[i][1]);
        // The fixed points are where guides can be rooted: RootGuides pairs them with the guides
        // in order.
        if (i == 1 || i == 2)
            p->flags |= kPointFixed;
    }
    return liner;
}

// A guide whose first point follows the eyeliner point (its own position
// stays (0, 0)), then two selected points.
void AddGuide(CBlock& block, const char16_t* name, CCurvePoint* root, double x1, double y1, double x2,
              double y2)
{
    CCurve* guide = AddOpenCurve(block, name);
    // Following the eyeliner point ties the guide's root to it, so the guide starts on the
    // eyeliner even after that point is moved.
    guide->AddPoint()->followed = root;
    AddSelectedPoint(*guide, x1, y1);
    AddSelectedPoint(*guide, x2, y2);
}

} // namespace

// Replaces all curves and the colours but leaves the four block fields alone; SetUpNewEyelash sets
// those for a new block.
void CBlockEyelash::BuildDefaultShape()
{
    RemoveAll();
    typeCode = BlockTypeEyelash;
    name = u"New eyelash";
    SetStrandColours(colorPair);
    // The eyeliner comes first because the render, the value tests and the panels take the head of
    // the list as the eyeliner.
    CCurve* liner = AddEyeliner(*this, {{0.1, 0.65}, {1.0 / 3, 0.55}, {2.0 / 3, 0.55}, {0.9, 0.65}});
    for (CCurvePoint* p = liner->points.head; p != nullptr; p = p->next)
        SetLinerValues(*p, {0.5, 0.5, 0.0, 0.0, 0.5});
    CCurvePoint* second = liner->points.head->next;
    CCurvePoint* third = second->next;
    // The guides are added in the order of the fixed points they follow. RootGuides pairs by order
    // and does not look at the followed point, so swapping the two lines would root each guide at
    // the other's point.
    AddGuide(*this, u"single1", second, second->x + 0.05, second->y - 0.15, second->x + 0, second->y - 0.25);
    AddGuide(*this, u"single2", third, third->x + 0.035, third->y - 0.15, third->x + 0, third->y - 0.25);
}

std::unique_ptr<CBlockEyelash> MakeEyelashIconPrototype()
{
    auto block = std::make_unique<CBlockEyelash>();
    block->name = u"Eyelash icon";
    SetStrandColours(block->colorPair);
    block->bunchCount = 0.5;
    block->randomDirection = 0.0;
    block->density = 0.05;
    block->randomLength = 0.0;
    CCurve* liner = AddEyeliner(*block, {{0, 0.9}, {1.0 / 3, 0.9}, {2.0 / 3, 0.9}, {1, 0.9}});
    // Density and bunch degree are not set here; the panels store them through SetIconBaseline
    // before they render thumbnails.
    for (CCurvePoint* p = liner->points.head; p != nullptr; p = p->next) {
        EyelashLength(*p) = 0.5;
        EyelashRootThickness(*p) = 0.5;
        EyelashTipThickness(*p) = 0.0;
    }
    CCurvePoint* second = liner->points.head->next;
    AddGuide(*block, u"fur1", second, 1.0 / 3, 0.5, 1.0 / 3, 0.1);
    AddGuide(*block, u"fur2", second->next, 2.0 / 3, 0.5, 2.0 / 3, 0.1);
    return block;
}

CBlockEyelash& GetEyelashIconPrototype()
{
    // Released from its owner on purpose of its lifetime: the prototype is never destroyed, so it
    // stays usable until the program ends.
    static CBlockEyelash* const prototype = MakeEyelashIconPrototype().release();
    return *prototype;
}

// ---------------------------------------------------------------------------
// Render

namespace {

// The guides with a root: the k-th fixed eyeliner point roots the k-th guide;
// a guide left without one is not drawn. Returns how many have a root.
int RootGuides(const CCurve& liner, TSegmentArray<CEyelashGuide>& guides)
{
    // Counts the guides served so far. In the default shape points 1 and 2 are fixed, so the
    // guides get the root indices 1 and 2. The walk stops when the guides run out, and further
    // fixed points are ignored.
    int rooted = 0;
    int index = 0;
    for (const CCurvePoint* p = liner.points.head; p != nullptr && rooted < guides.GetCount();
         p = p->next, ++index) {
        if ((p->flags & kPointFixed) != 0)
            guides[rooted++].rootIndex = index;
    }
    return rooted;
}

// Each guide's root tangent: the unit tangent of the eyeliner sample nearest
// to its root, found in one walk along the eyeliner.
void FindRootTangents(const TSegmentArray<CCurveSample>& samples, TSegmentArray<CEyelashGuide>& guides,
                      int guideCount)
{
    // Needs at least one guide, root indices in rising order and samples in order of their
    // parameter. While the distance to the current root falls, the tangent is replaced; the first
    // rise means the nearest sample has passed, and the walk turns to the next guide.
    int g = 0;
    double best = 1e100;
    for (int i = 0; i < samples.GetCount(); ++i) {
        const CCurveSample& s = samples[i];
        const double d = std::fabs(guides[g].rootIndex - s.parameter);
        if (d < best) {
            best = d;
        } else if (d > best) {
            if (++g == guideCount)
                return;
            // The sample that ended one guide is the first candidate for the next. With roots 1
            // and 2, the sample at 1.5 ends the first guide, gives the second a distance of 0.5
            // and lends it its tangent until a nearer sample comes.
            best = std::fabs(guides[g].rootIndex - s.parameter);
        } else {
            continue;
        }
        guides[g].tangentX = s.ux;
        guides[g].tangentY = s.uy;
    }
}

} // namespace

double CBlockEyelash::GetDraftReduction() const
{
    return 3.0;
}

// Returns false when the block cannot be drawn, an outline cannot be prepared or the thread is
// asked to stop. With outBounds given it only reports the bounds and leaves the grid alone.
bool CBlockEyelash::Go(CGrating_& grating, CWorldBounds* outBounds, const CPaintNormalBase& view,
                       CBackgroundThreadPaintBase* thread, EBufferObject target, EUpdateUrgency urgency,
                       const CUpdateUrgency* record, const CRectangle* clip)
{
    // An eyeliner and at least two guides, each with two points or more: both the schedule and the
    // blending divide or scale by the number of points less one. The count is tested first, so
    // head is not null when its points are read.
    if (count < 3 || head->points.count < 2)
        return false;
    for (CCurve* c = GetNext(head); c != nullptr; c = GetNext(c)) {
        if (c->points.count < 2)
            return false;
    }
    const double scale = view.zoom * 800.0;
    // The scale later divides the pixel bounds, so zero, negative and non-finite values end the
    // render here.
    if (!std::isfinite(scale) || !(scale > 0.0))
        return false;
    FadeSecondColour(colorPair, colourLock);

    // The setters store values unbounded, so the render bounds its own copies and leaves the
    // fields untouched.
    const double bunches =
        BunchNumber(ValueWithin(bunchCount, kMinBunchCount, kMaxBunchCount, kDefaultBunchCount));
    const double amplitude =
        ValueWithin(randomDirection, -kMaxRandomDirection, kMaxRandomDirection, kDefaultRandomDirection) *
        kTurnRange;
    const double densityValue = ValueWithin(density, 0.0, kMaxDensity, kDefaultDensity);
    // The reciprocal of the nominal number of lashes: density 0 gives 1/5, and 0.3 gives 1/42.5
    // (0.7 * 5 + 0.3 * 130).
    const double step = 1 / ((1 - densityValue) * kSparseLashes + densityValue * kDenseLashes);
    const double lengthChange = ValueWithin(randomLength, 0.0, kMaxRandomLength, kDefaultRandomLength);

    CCurve* liner = head;
    CCurveOutline* linerOutline = liner->GetOutline(target);
    if (linerOutline == nullptr || !linerOutline->Prepare(view, liner, this, false, urgency, record, clip))
        return false;
    if (CBackgroundThreadBase::ShouldStop(thread))
        return false;
    const TSegmentArray<CCurveSample>& linerSamples = linerOutline->samples;
    if (linerSamples.GetCount() == 0)
        return false;

    TSegmentArray<CEyelashGuide> guides;
    // One entry for each curve after the eyeliner; only the first guideCount of them, those with a
    // root, are prepared and used.
    guides.SetSize(count - 1);
    const int guideCount = RootGuides(*liner, guides);
    if (guideCount == 0)
        return false;
    // Has to run after the eyeliner's outline is prepared, since it reads the samples, and after
    // RootGuides, which sets the indices it searches for.
    FindRootTangents(linerSamples, guides, guideCount);

    int64_t left = linerOutline->minX, top = linerOutline->minY;
    int64_t right = linerOutline->maxX, bottom = linerOutline->maxY;
    double guideExtent = 0.0;
    CCurve* curve = GetNext(head);
    // Entry g and the g-th curve after the eyeliner advance together, which keeps the pairing made
    // by RootGuides.
    for (int g = 0; g < guideCount; ++g, curve = GetNext(curve)) {
        CCurveOutline* outline = curve->GetOutline(target);
        if (outline == nullptr || !outline->Prepare(view, curve, this, false, urgency, record, clip))
            return false;
        CEyelashGuide& guide = guides[g];
        guide.samples = &outline->samples;
        // An outline without samples does not widen the bounds.
        if (outline->samples.GetCount() > 0) {
            left = std::min<int64_t>(left, outline->minX);
            top = std::min<int64_t>(top, outline->minY);
            right = std::max<int64_t>(right, outline->maxX);
            bottom = std::max<int64_t>(bottom, outline->maxY);
        }
        if (CBackgroundThreadBase::ShouldStop(thread))
            return false;
        guide.splines.Build(curve, &view, false, false, false, false);
        guide.pointCount = curve->points.count;
        guideExtent = std::max(guideExtent, StoredExtent(*curve));
    }

    // Room for lashes longer than the curves: the guides' size against the
    // eyeliner's, at most kMaxMarginRate times the block's size.
    const int64_t size = std::max(right - left, bottom - top);
    const double linerExtent = StoredExtent(*liner);
    // In the default shape the extents are about 0.702 and 0.8, so the margin is about 0.88 of the
    // size: 877 pixels for a size of 1000. An eyeliner without extent gets no margin, as the ratio
    // would divide by zero.
    int64_t margin = 0;
    if (linerExtent > 0.0 && std::isfinite(linerExtent))
        margin = std::clamp<int64_t>(RoundPixel(static_cast<double>(size) * guideExtent / linerExtent), 0,
                                     kMaxMarginRate * size);
    const int l = ClampToInt(left - margin), t = ClampToInt(top - margin);
    const int r = ClampToInt(right + margin), b = ClampToInt(bottom + margin);
    // The caller only wants the bounds: they are scaled back from pixels, and nothing is drawn.
    if (outBounds != nullptr) {
        outBounds->left = l / scale;
        outBounds->top = t / scale;
        outBounds->right = r / scale;
        outBounds->bottom = b / scale;
        return true;
    }
    if (!grating.SetRect(l, t, r, b, clip, 0))
        return false;

    // Which way the bunches turn: the side of the eyeliner the first guide
    // grows to.
    const TSegmentArray<CCurveSample>& firstGuide = *guides[0].samples;
    // Stays true when the first guide has no samples.
    bool side = true;
    if (firstGuide.GetCount() > 0) {
        const CCurveSample& a = firstGuide[0];
        const CCurveSample& z = firstGuide[firstGuide.GetCount() - 1];
        const CCurveSample& s0 = linerSamples[0];
        // The sign of the cross product of the eyeliner's first (dx, dy) and the line from the
        // first guide's start to its end. It sets the schedule's phase, so the lean within each
        // bunch runs the other way for a guide on the other side.
        side = (z.y - a.y) * s0.dx - (z.x - a.x) * s0.dy >= 0;
    }

    CRandomTable random;
    // The sequence is seeded from the settings, so rendering the same settings again gives the
    // same lashes, while changing any of the four fields deals new ones. The order of the calls is
    // part of the seed.
    random.Seed(bunchCount);
    random.Seed(randomDirection);
    random.Seed(density);
    random.Seed(randomLength);

    const int n = linerSamples.GetCount();
    // (n - 1) * step is the nominal distance between lashes in samples. With 1001 samples and
    // density 0.3 it is about 23.5, which makes the scale about 10.6 and a root value of 0.5 about
    // 5.3 thick. A single sample gives 0.
    const double thicknessScale = (n - 1) * step * kThicknessRate;
    CLashSchedule schedule(*liner, n, step, bunches, side);
    // Made after SetRect, because it is measured by the rectangle the grid really has. When it is
    // spent the render still ends normally, with the lashes drawn so far.
    CWorkBudget budget(CRectangle{grating.left, grating.top, grating.right, grating.bottom});
    CEyelashLash lash(grating, clip, &budget);
    CLashRow row(lash, guides, guideCount);
    if (thread != nullptr)
        thread->progress.Reset(n, 0);
    for (int m = 0; m < n; ++m) {
        // Counted before the schedule is asked, so that samples without a lash also advance the
        // progress and it reaches n.
        if (thread != nullptr)
            thread->progress.Next();
        const CCurveSample& sample = linerSamples[m];
        // The share of 0.2 pi by which this sample's bunch may lean: a value of 0.28 gives about
        // 0.176 radians, or 10 degrees, at the ends of the bunch.
        const double turn = PointValue(sample.asymmetricWidth) * kTurnRange;
        // Asked before any random number is taken, so the sequence advances per lash and not per
        // sample.
        if (!schedule.Emits(m))
            continue;
        const double r1 = random.Next();
        const double angle = r1 * amplitude + schedule.BunchTerm(m) * turn;
        // A value of 0.5 keeps the guide's own length, 1 doubles it and 0 shrinks the lash to its
        // root.
        double length = 2 * PointValue(sample.width);
        // Shortening is weaker than lengthening: with a change of 1, r2 = -0.5 gives the factor
        // 0.55 and r2 = 0.5 gives 1.75. With a change of 0 no second number is taken.
        if (lengthChange != 0) {
            const double r2 = random.Next();
            if (r2 < 0)
                length = length * (1 + 0.9 * r2 * lengthChange);
            else
                length = length * (1 + 1.5 * r2 * lengthChange);
        }
        const double root = PointValue(sample.peakPosition) * thicknessScale;
        const double tip = PointValue(sample.mainWeight) * thicknessScale;
        row.Draw(sample, length, root, tip, angle);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Setters

void CBlockEyelash::SetBunchCount(SSetterChange& change, double value, EUpdateUrgency urgency)
{
    // Besides storing the count, raises each eyeliner point's bunch degree to a minimum, because
    // at degree 0 the bunches do not lean and the new count would change nothing visible. Lowering
    // the count later does not take the raise back.
    bunchCount = value;
    CCurve* raised = nullptr;
    if (head != nullptr) {
        for (CCurvePoint* p = head->points.head; p != nullptr; p = p->next) {
            double& degree = EyelashBunchDegree(*p->GetFollowRoot());
            if (degree < kMinBunchDegreeWithBunches) {
                degree = kMinBunchDegreeWithBunches;
                // The eyeliner is passed on as changed only when one of its values was raised;
                // otherwise null is passed.
                raised = head;
            }
        }
    }
    change.MarkForRender(urgency, this, raised);
}

void CBlockEyelash::SetRandomDirection(SSetterChange& change, double value, EUpdateUrgency urgency)
{
    randomDirection = value;
    change.MarkForRender(urgency, this);
}

void CBlockEyelash::SetDensity(SSetterChange& change, double value, EUpdateUrgency urgency)
{
    density = value;
    change.MarkForRender(urgency, this);
}

void CBlockEyelash::SetRandomLength(SSetterChange& change, double value, EUpdateUrgency urgency)
{
    randomLength = value;
    change.MarkForRender(urgency, this);
}

// Resets the four block fields only; the point values stay, including bunch degrees raised by
// SetBunchCount.
void CBlockEyelash::LoadDefault(SSetterChange& change)
{
    bunchCount = kDefaultBunchCount;
    randomDirection = kDefaultRandomDirection;
    density = kDefaultDensity;
    randomLength = kDefaultRandomLength;
    change.MarkForRender(UpdateUrgencyFull, this);
}

namespace {

using CEyelash = CBlockEyelash;

// The panels build their commands from these names, so each label in the panel rows has to match
// an entry here letter for letter. Density has an entry for points but none for the whole curve,
// as its panel row has no curve label.
constexpr SSetter kEyelashSetters[] = {
    MakeSetter<&CEyelash::SetBunchCount>(BlockTypeEyelash, u"Eyelash::SetBunchCount"),
    MakeSetter<&CEyelash::SetRandomDirection>(BlockTypeEyelash, u"Eyelash::SetRandomDirection"),
    MakeSetter<&CEyelash::SetDensity>(BlockTypeEyelash, u"Eyelash::SetDensity"),
    MakeSetter<&CEyelash::SetRandomLength>(BlockTypeEyelash, u"Eyelash::SetRandomLength"),
    MakeSetter<&CEyelash::LoadDefault>(BlockTypeEyelash, u"Eyelash::LoadDefault"),
    MakeCurveValueSetter<kEyelashBunchDegree>(BlockTypeEyelash, u"Eyelash::SetBunchDegreeCurve"),
    MakeCurveValueSetter<kEyelashLength>(BlockTypeEyelash, u"Eyelash::SetLengthCurve"),
    MakeCurveValueSetter<kEyelashRootThickness>(BlockTypeEyelash, u"Eyelash::SetRootThicknessCurve"),
    MakeCurveValueSetter<kEyelashTipThickness>(BlockTypeEyelash, u"Eyelash::SetTipThicknessCurve"),
    MakePointValueSetter<kEyelashBunchDegree>(BlockTypeEyelash, u"Eyelash::SetBunchDegreePoint"),
    MakePointValueSetter<kEyelashLength>(BlockTypeEyelash, u"Eyelash::SetLengthPoint"),
    MakePointValueSetter<kEyelashRootThickness>(BlockTypeEyelash, u"Eyelash::SetRootThicknessPoint"),
    MakePointValueSetter<kEyelashTipThickness>(BlockTypeEyelash, u"Eyelash::SetTipThicknessPoint"),
    MakePointValueSetter<kEyelashDensity>(BlockTypeEyelash, u"Eyelash::SetDensityPoint"),
};

} // namespace

// ---------------------------------------------------------------------------
// Panels

namespace {

// The four block fields of the icon prototype as every eyelash panel starts
// them and as each block slider after the first starts again from.
void SetIconFieldBaseline(CBlockEyelash& icon)
{
    // Gives 8 bunches, which only show while the prototype's bunch degree is above 0.
    icon.bunchCount = 0.5;
    icon.randomDirection = 0.0;
    icon.density = 0.05;
    icon.randomLength = 0.0;
}

// The icon prototype as every eyelash panel starts it.
void SetIconBaseline(CBlockEyelash& icon)
{
    // The prototype is shared and keeps whatever the last panel left in it, so the point values
    // are stored again along with the block fields.
    StoreCurvePointValues(*icon.head, kEyelashDensity, 0.5);
    StoreCurvePointValues(*icon.head, kEyelashBunchDegree, 0.0);
    StoreCurvePointValues(*icon.head, kEyelashLength, 0.5);
    StoreCurvePointValues(*icon.head, kEyelashRootThickness, 0.5);
    StoreCurvePointValues(*icon.head, kEyelashTipThickness, 0.0);
    SetIconFieldBaseline(icon);
}

// One slider of the block panel: the field it sets, the prototype's value
// for the thumbnails at 0, at 1 and at the slider value v.
struct CFieldRow {
    const char16_t* caption;
    const char16_t* id;
    const char16_t* label;
    // The member is used twice: to read the slider's value from the block shown and to vary the
    // same field of the prototype.
    double CBlockEyelash::*field;
    double iconAt0;
    double iconAt1;
    // Has to agree with iconAt0 and iconAt1 at v = 0 and v = 1, or the thumbnail of the current
    // value would not fit between the other two.
    double (*iconAtValue)(double v);
};

// The bunch count thumbnails use a range of their own: -1.94 gives a cycle of 0.5, so 2 bunches,
// and -0.32 a cycle of 0.25, so 4. The small pictures could not show the 5 to 22 bunches of the
// slider itself.
const CFieldRow kFieldRows[] = {
    {u"Bunch count", u"eyelash_bunch_count_0x%p", u"Eyelash::SetBunchCount", &CBlockEyelash::bunchCount,
     -1.9411764705882353, -0.3235294117647059,
     [](double v) { return 1.6176470588235294 * v - 1.9411764705882353; }},
    {u"Random direction", u"eyelash_random_rotate_0x%p", u"Eyelash::SetRandomDirection",
     &CBlockEyelash::randomDirection, 0, 0.78, [](double v) { return 0.78 * v; }},
    {u"Density", u"eyelash_density_0x%p", u"Eyelash::SetDensity", &CBlockEyelash::density, 0, 0.05,
     [](double v) { return 0.05 * v; }},
    {u"Random length", u"eyelash_random_length_0x%p", u"Eyelash::SetRandomLength",
     &CBlockEyelash::randomLength, 0, 1.0, [](double v) { return v; }},
};

// The Bunch degree of the prototype's eyeliner while the bunch count
// thumbnails are rendered, so that the bunches show.
constexpr double kBunchCountIconDegree = 0.28;
// The prototype's bunch count on the eyeliner panels: 3 bunches.
constexpr double kLinerIconBunchCount = -0.8627450980392157;

// The eyeliner panels' rows, in panel order.
const CPointValueRow kLinerRows[] = {
    {u"Bunch degree", u"eyelash_bunch_degree_curve_0x%p", u"eyelash_bunch_degree_point_0x%p",
     u"Eyelash::SetBunchDegreeCurve", u"Eyelash::SetBunchDegreePoint", kEyelashBunchDegree, 0.1, 0.6,
     [](double v) { return 0.5 * v + 0.1; }, true, 0},
    {u"Length", u"eyelash_length_curve_0x%p", u"eyelash_length_point_0x%p", u"Eyelash::SetLengthCurve",
     u"Eyelash::SetLengthPoint", kEyelashLength, 0.1, 0.5, [](double v) { return 0.4 * v + 0.1; }, true, 0.5},
    {u"Root thickness", u"eyelash_root_thickness_curve_0x%p", u"eyelash_root_thickness_point_0x%p",
     u"Eyelash::SetRootThicknessCurve", u"Eyelash::SetRootThicknessPoint", kEyelashRootThickness, 0.3, 1.0,
     [](double v) { return 0.7 * v + 0.3; }, true, 0.5},
    {u"Tip thickness", u"eyelash_tip_thickness_curve_0x%p", u"eyelash_tip_thickness_point_0x%p",
     u"Eyelash::SetTipThicknessCurve", u"Eyelash::SetTipThicknessPoint", kEyelashTipThickness, 0, 0.5,
     [](double v) { return 0.5 * v; }, true, 0},
    {u"Density", nullptr, u"eyelash_density_point_0x%p", nullptr, u"Eyelash::SetDensityPoint",
     kEyelashDensity, 0, 0.8, [](double v) { return 0.8 * v; }, false, 0},
};

// The eyeliner rows for the whole curve (point null) or for one point.
void AppendLinerRows(CPanelText& panel, const CBlockEyelash& block, CCurve& liner, CCurvePoint* point)
{
    CBlockEyelash& icon = GetEyelashIconPrototype();
    SetIconBaseline(icon);
    // Set after the baseline, which would put the count back to 0.5.
    icon.bunchCount = kLinerIconBunchCount;
    AppendPointValueRows(panel, block, liner, point, icon, *icon.head, kLinerRows);
}

} // namespace

bool CBlockEyelash::BuildBlockPanel(CBlockDocument* document)
{
    CPanelText* panel = document != nullptr ? document->GetPanelText() : nullptr;
    if (panel == nullptr)
        return false;
    CBlockEyelash& icon = GetEyelashIconPrototype();
    SetIconBaseline(icon);
    bool first = true;
    for (const CFieldRow& row : kFieldRows) {
        // Undoes the field varied by the row before, so that each slider's thumbnails differ in
        // its own field alone.
        SetIconFieldBaseline(icon);
        // Only for the first row, the bunch count: at the baseline's degree of 0 its thumbnails
        // would all look alike. The degree goes back to 0 right after they are rendered.
        if (first)
            StoreCurvePointValues(*icon.head, kEyelashBunchDegree, kBunchCountIconDegree);
        const double v = this->*row.field;
        // The thumbnails for the slider's two ends and for its present value.
        const double settings[3] = {row.iconAt0, row.iconAt1, row.iconAtValue(v)};
        const CSliderIcons icons = RenderSliderIcons(icon, settings, [&](double x) { icon.*row.field = x; });
        if (first)
            StoreCurvePointValues(*icon.head, kEyelashBunchDegree, 0.0);
        first = false;
        AppendSetterSlider(*panel, row.caption, row.id, *this, v, icons,
                           FormatSetterCommand(row.label, *this));
    }
    panel->AppendLoadDefaultButton(FormatSetterCommand(u"Eyelash::LoadDefault", *this));
    return true;
}

bool CBlockEyelash::BuildCurvePanel(CBlockDocument* document, CCurve* curve)
{
    CPanelText* panel = document != nullptr ? document->GetPanelText() : nullptr;
    // Only the eyeliner has a panel; for a guide the answer is false and the panel text is left
    // untouched.
    if (panel == nullptr || curve == nullptr || curve != head)
        return false;
    AppendLinerRows(*panel, *this, *curve, nullptr);
    return true;
}

bool CBlockEyelash::BuildPointPanel(CBlockDocument* document, CCurve* curve, CCurvePoint* point)
{
    CPanelText* panel = document != nullptr ? document->GetPanelText() : nullptr;
    if (panel == nullptr || curve == nullptr || curve != head || point == nullptr)
        return false;
    // The same rows as for the whole curve; passing the point makes them show and set that point's
    // values.
    AppendLinerRows(*panel, *this, *curve, point);
    return true;
}

// ---------------------------------------------------------------------------
// The type's descriptor

namespace {

void SetUpNewEyelash(CBlock& block)
{
    // The cast is not checked, so this may only be called with an eyelash block, as the descriptor
    // below arranges.
    auto& eyelash = static_cast<CBlockEyelash&>(block);
    eyelash.bunchCount = 0.5;
    eyelash.randomDirection = 0;
    // 42.5 nominal lashes along the eyeliner.
    eyelash.density = 0.3;
    eyelash.randomLength = 0;
}

constexpr CClassicPrototypeEntry kEyelashPrototypes[] = {{u"Eyelash", BlockTypeEyelash, 0}};

const CClassicPart kEyelashClassic{kEyelashPrototypes, u"Loading Eyelash...", 6,
                                   NewClassicBlockOfType<CBlockEyelash>};

} // namespace

const CBlockTypeInfo kEyelashBlockType{
    BlockTypeEyelash,
    u"eyelash",
    u"Eyelash",
    AddBlockOfType<CBlockEyelash>,
    SetUpNewEyelash,
    kEyelashSetters,
    {ENewBlockRow::kClassic, u"Eyelash", u"new_eyelash_block.png", u"new_eyelash_block", true, true, u""},
    &kEyelashClassic,
};
