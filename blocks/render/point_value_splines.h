// Natural cubic splines through a curve's control points over the point index:
// x and y in pixels at a render view's zoom, and on request the points' width,
// peak position, main weight and asymmetric width. t = i is control point i.
// Every value comes from the point's follow root. A record reflects its curve
// and zoom at the time of Build; it belongs to the thread that renders.
#pragma once

#include "foundation/curves/spline.h"

class CCurve;
class CPaintNormalBase;

class CPointValueSplines {
public:
    // Builds the x and y splines and the value splines whose flag is set; the
    // others are left as they were.
    void Build(const CCurve* curve, const CPaintNormalBase* view, bool width, bool peakPosition,
               bool mainWeight, bool asymmetricWidth);

    void Position(double t, double& x, double& y) const;
    // The unit direction at t; (dx, dy) unchanged where its length is about 0.
    void Tangent(double t, double& tx, double& ty) const;
    double Width(double t) const { return width.Value(t); }

    // The follow roots' positions in whole pixels; a curve without points leaves
    // left = top = INT32_MAX and right = bottom = INT32_MIN.
    void GetPixelBounds(int& left, int& top, int& right, int& bottom) const;
    // Summed distance in pixels (unrounded) between consecutive follow roots.
    double GetControlPolygonLength() const;

    const CCurve* curve = nullptr;
    const CPaintNormalBase* view = nullptr;
    CSPLineOpen x;
    CSPLineOpen y;
    CSPLineOpen width;
    CSPLineOpen peakPosition;
    CSPLineOpen mainWeight;
    CSPLineOpen asymmetricWidth;
    CSPLineOpen unused; // kept for the record's layout; never filled

private:
    double Zoom() const;
};
