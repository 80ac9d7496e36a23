/*
 * Turns one curve sample into a ray and hands the grid points along it to the derived class's
 * Visit, clips pairs of segments, and throws the movie type error. FromDerivatives fills the
 * direction, centre and angles that Walk reads, and Walk then picks strips or arcs for the two
 * sides. Walk flips some of that shared state as it goes, so a curved ray needs FromDerivatives
 * again before each further Walk. A false from Visit passes up through the point helpers and ends
 * only the side being walked.
 */
#include "blocks/render/geometry_helpers.h"

#include <array>
#include <cmath>
#include <numbers>

#include "foundation/curves/curve_outline.h"
#include "foundation/maths/small_helpers.h"
#include "platform/format.h"

namespace {

constexpr double kFlat = 1e-12; // curvature below which a sample counts as straight

double Length(double dx, double dy)
{
    return std::sqrt(dx * dx + dy * dy);
}

void SetCoordinate(CSegmentPair::CCoordinate& c, double start, double end)
{
    c.origin = start;
    c.start = start;
    c.end = end;
    c.delta = end - start;
}

// Moves the end only: origin and start keep the first point, while delta is refreshed to match the
// shortened segment.
void MoveEnd(CSegmentPair::CCoordinate& c, double end)
{
    c.end = end;
    c.delta = end - c.start;
}

} // namespace

// ---------------------------------------------------------------------------
// CRay

bool CRay::FromDerivatives(const CCurveSample& sample)
{
    if (!sample.tangentValid)
        return false;
    // The direction is the unit tangent turned by a quarter: tangent (1, 0) gives direction (0,
    // 1).
    directionX = -sample.uy;
    directionY = sample.ux;
    originX = sample.x;
    originY = sample.y;
    const double k = sample.ddx * sample.dy - sample.ddy * sample.dx;
    if (std::fabs(k) < kFlat) {
        arc = false;
        return true;
    }
    // The sign of k carries over to the radius and tells the side of the centre, which is the
    // sample minus radius times direction. A negative radius puts it on the direction side, a
    // positive one behind the sample. For position (1, 0), first derivative (0, 1) and second (-1,
    // 0), k is -1, the radius -1 and the centre (0, 0).
    radius = std::pow(sample.dx * sample.dx + sample.dy * sample.dy, 1.5) / k;
    centreX = sample.x + radius * sample.uy;
    centreY = sample.y - radius * sample.ux;
    arc = true;

    const double length = std::sqrt(directionX * directionX + directionY * directionY);
    double middle = 0.0;
    if (length != 0.0) {
        // acos covers only 0 to pi. directionY equals ux, so a negative ux means the lower half
        // turn: direction (0, -1) gives pi/2, mirrored to 3pi/2.
        middle = std::acos(directionX / length);
        if (sample.ux < 0)
            middle = 2 * std::numbers::pi - middle;
    }
    middleAngle = middle;
    // The half angle under which a one-pixel chord is seen from the centre; it
    // has no value below a radius of half a pixel, where WalkArc draws nothing.
    const double sine = 0.5 / std::fabs(radius);
    // A radius of 1 gives asin(0.5) = pi/6, hence a span of pi/3.
    const double half = sine <= 1.0 ? std::asin(sine) : 0.0;
    startAngle = middle - half;
    endAngle = middle + half;
    span = 2 * half;
    return true;
}

bool CRay::VisitPoint(double x, double y, double distance)
{
    return Visit(x, y, distance, Round(x), Round(y));
}

bool CRay::VisitAcross(double px, double py, double distance)
{
    if (!VisitPoint(px - directionY / 2, py + directionX / 2, distance))
        return false;
    return VisitPoint(px + directionY / 2, py - directionX / 2, distance);
}

void CRay::WalkStraight(double length)
{
    // Written as a negated comparison so that a NaN length is turned away too.
    if (!(length >= 0))
        return;
    for (int step = 0; step * 0.5 <= length; ++step) {
        const double b = step * 0.5;
        if (!VisitAcross(originX + b * directionX, originY + b * directionY, b))
            return;
    }
}

void CRay::WalkArc(double length)
{
    if (!(std::fabs(radius) >= 0.5) || !(length >= 0))
        return;
    // An arc's points lie at the same angles as the arc before's whenever
    // both have as many points (most arcs of a walk have two or four): the
    // cosines and sines of a short arc's angles are kept for the next.
    constexpr int kKeptAngles = 64;
    std::array<double, kKeptAngles + 1> cosines, sines;
    int keptCount = 0;
    for (int stepIndex = 0; stepIndex * 0.5 <= length; ++stepIndex) {
        const double b = stepIndex * 0.5;
        const double r = radius + b;
        // span * r is the arc's length in pixels, so doubling it spaces the points about half a
        // pixel apart. With radius 10 the span is about 0.1: two steps at r = 10, four at r = 20.
        const int count = 2 * Round(span * r);
        if (count <= 0)
            continue; // no arc at this distance (only for a radius that is not finite)
        const double step = span / count;
        if (count <= kKeptAngles) {
            // Only r changes between arcs, while startAngle and span stay fixed, so an equal count
            // means equal angles. The loops include both ends, hence the one extra array slot.
            if (count != keptCount) {
                for (int i = 0; i <= count; ++i) {
                    const double a = startAngle + i * step;
                    cosines[static_cast<size_t>(i)] = std::cos(a);
                    sines[static_cast<size_t>(i)] = std::sin(a);
                }
                keptCount = count;
            }
            for (int i = 0; i <= count; ++i) {
                if (!VisitPoint(centreX + cosines[static_cast<size_t>(i)] * r,
                                centreY + sines[static_cast<size_t>(i)] * r, b))
                    return;
            }
            continue;
        }
        for (int i = 0; i <= count; ++i) {
            const double a = startAngle + i * step;
            if (!VisitPoint(centreX + std::cos(a) * r, centreY + std::sin(a) * r, b))
                return;
        }
    }
}

void CRay::Walk(double length)
{
    if (!arc) {
        WalkStraight(length);
        directionX = -directionX;
        directionY = -directionY;
        WalkStraight(length);
        return;
    }
    // The centre lies on the direction side: the strip goes there first, then the direction is
    // reversed. The angles were measured for the old direction, so they turn by pi to put the arcs
    // on the far side, and the radius must be positive for r to grow with distance.
    if (radius < 0) {
        radius = -radius;
        WalkStraight(length);
        directionX = -directionX;
        directionY = -directionY;
        startAngle += std::numbers::pi;
        middleAngle += std::numbers::pi;
        endAngle += std::numbers::pi;
        WalkArc(length);
        return;
    }
    WalkArc(length);
    directionX = -directionX;
    directionY = -directionY;
    WalkStraight(length);
}

// ---------------------------------------------------------------------------
// CSegmentPair

void CSegmentPair::ClipAtIntersection(CPoint a0, CPoint a1, CPoint b0, CPoint b1, double newValue)
{
    value = newValue;
    SetCoordinate(ax, a0.x, a1.x);
    SetCoordinate(ay, a0.y, a1.y);
    SetCoordinate(bx, b0.x, b1.x);
    SetCoordinate(by, b0.y, b1.y);

    // The cross product of the two deltas, near zero for parallel or empty segments, which then
    // stay unclipped.
    const double d = ay.delta * bx.delta - ax.delta * by.delta;
    if (std::fabs(d) >= 1e-12) {
        // s and t are the crossing's fractions along A and B. For A (0,0)-(4,0) and B
        // (1,-3)-(1,1), d is -16, s 0.25 and t 0.75; the crossing is (1, 0), the lengths become 1
        // and 3, and ratio is 0.25.
        const double s = (a0.x * by.delta - by.delta * b0.x - a0.y * bx.delta + bx.delta * b0.y) / d;
        if (s >= 0 && s <= 1) {
            const double t = (a0.x * ay.delta - ay.delta * b0.x - ax.delta * a0.y + ax.delta * b0.y) / d;
            if (t >= 0 && t <= 1) {
                const double crossX = a0.x + s * ax.delta;
                const double crossY = a0.y + s * ay.delta;
                MoveEnd(ax, crossX);
                MoveEnd(ay, crossY);
                MoveEnd(bx, crossX);
                MoveEnd(by, crossY);
            }
        }
    }
    const double lengthA = Length(ax.end - ax.start, ay.end - ay.start);
    const double lengthB = Length(bx.end - bx.start, by.end - by.start);
    ratio = lengthA + lengthB < 1e-6 ? 0.5 : lengthA / (lengthA + lengthB);
}

void ThrowUnknownMovieType(const CString& typeName)
{
    throw FormatText(u"\"%s\" not recognized movie type!", typeName);
}
