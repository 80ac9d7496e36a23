// Geometry that block renderers share: CRay walks the grid cells along a
// curve's normal at one outline sample (a one-pixel strip on the side towards
// the centre of curvature, a widening fan of arcs on the other side), and
// CSegmentPair clips two line segments at their crossing and tells the first
// one's share of their summed length. Plain values; a renderer keeps its own
// on its thread. Also the error of the document's movie list for a type name
// it does not know.
#pragma once

#include "platform/wide_string.h"

struct CCurveSample;

// A walk along the normal of one outline sample. A renderer derives from it and
// implements Visit.
class CRay {
public:
    virtual ~CRay() = default;

    // Called for every visited point: (x, y) in grid pixels, the distance from
    // the sample along the ray, and the point rounded half away from zero.
    // Returning false ends the walk of the current side.
    virtual bool Visit(double x, double y, double distance, int cellX, int cellY) = 0;

    // Sets the ray up from the sample's position, derivatives and unit tangent.
    // False for a sample without a valid tangent.
    bool FromDerivatives(const CCurveSample& sample);
    // Both sides of the sample up to the distance `length`. Direction (and, when
    // the centre lies on the direction side, the angles and the radius) stay
    // changed afterwards.
    void Walk(double length);
    // A strip one pixel wide along the direction, every half pixel.
    void WalkStraight(double length);
    // Arcs around the centre of curvature, every half pixel of distance; each
    // arc spans the one-pixel chord scaled by its radius. Nothing when the
    // radius is below half a pixel, where no such chord exists.
    void WalkArc(double length);

    double directionX = 0.0;
    double directionY = 0.0;
    double originX = 0.0;
    double originY = 0.0;
    bool arc = false;
    double radius = 0.0;
    double centreX = 0.0;
    double centreY = 0.0;
    double startAngle = 0.0;
    double middleAngle = 0.0;
    double endAngle = 0.0;
    double span = 0.0;

private:
    // Visits p ± half a pixel across the direction; false when a visit ends the walk.
    bool VisitAcross(double px, double py, double distance);
    bool VisitPoint(double x, double y, double distance);
};

// Two segments A and B, clipped at their crossing.
class CSegmentPair {
public:
    struct CCoordinate {
        double origin = 0.0;
        double delta = 0.0;
        double start = 0.0;
        double end = 0.0;
    };
    struct CPoint {
        double x = 0.0;
        double y = 0.0;
    };

    // Stores the segments A0-A1 and B0-B1 and the caller's value; where they
    // cross (both within their ends) the crossing becomes the end of both. Then
    // ratio = |A| / (|A| + |B|), or 0.5 when both are (nearly) empty.
    void ClipAtIntersection(CPoint a0, CPoint a1, CPoint b0, CPoint b1, double value);

    CCoordinate ax, ay, bx, by;
    double ratio = 0.0;
    double value = 0.0;
};

// Throws the text "\"<name>\" not recognized movie type!" (a CString).
[[noreturn]] void ThrowUnknownMovieType(const CString& typeName);
