/*
 * Samples a curve's control points into splines and answers position, direction, extent and length
 * queries on them. Build must run first: it keeps the curve and view pointers without owning them,
 * writes one knot per point and then solves. Position and Tangent read those solved splines.
 * GetPixelBounds and GetControlPolygonLength instead walk the curve again with the view's present
 * zoom, so both objects must still be alive then, and a change made after Build shows in these two
 * but not in the splines.
 */
#include "blocks/render/point_value_splines.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "foundation/curves/curve.h"
#include "foundation/raster/transform.h"
#include "foundation/raster/view_geometry.h"

namespace {

// The splines a Build fills, with the point value each one takes.
struct CSplineSource {
    CSPLineOpen* spline;
    double CCurvePoint::*field; // null: x or y, handled by the caller
};

} // namespace

double CPointValueSplines::Zoom() const
{
    return view != nullptr ? view->zoom : 1.0;
}

void CPointValueSplines::Build(const CCurve* newCurve, const CPaintNormalBase* newView, bool wantWidth,
                               bool wantPeakPosition, bool wantMainWeight, bool wantAsymmetricWidth)
{
    curve = newCurve;
    view = newView;
    const int n = curve != nullptr ? curve->points.count : 0;
    // Turns curve coordinates into pixels: at zoom 1.5 a coordinate of 0.5 becomes 0.5 * 1.5 * 800
    // = 600.
    const double scale = Zoom() * 800;

    // One slot per flag; a further flag needs a larger array.
    CSplineSource values[4];
    int valueCount = 0;
    if (wantWidth)
        values[valueCount++] = {&width, &CCurvePoint::width};
    if (wantPeakPosition)
        values[valueCount++] = {&peakPosition, &CCurvePoint::peakPosition};
    if (wantMainWeight)
        values[valueCount++] = {&mainWeight, &CCurvePoint::mainWeight};
    if (wantAsymmetricWidth)
        values[valueCount++] = {&asymmetricWidth, &CCurvePoint::asymmetricWidth};

    x.SetSize(n);
    y.SetSize(n);
    for (int k = 0; k < valueCount; ++k)
        values[k].spline->SetSize(n);

    int i = 0;
    // Both tests matter: the arrays hold n entries, so a list longer than its count must not write
    // past them.
    for (const CCurvePoint* point = n > 0 ? curve->points.head : nullptr; point != nullptr && i < n;
         point = point->next, ++i) {
        const CCurvePoint* root = point->GetFollowRoot();
        x.knots[i] = i;
        y.knots[i] = i;
        x.values[i] = root->x * scale;
        y.values[i] = root->y * scale;
        for (int k = 0; k < valueCount; ++k) {
            values[k].spline->knots[i] = i;
            values[k].spline->values[i] = root->*values[k].field;
        }
    }

    // Solving comes last because a natural spline's coefficients depend on all of its knots and
    // values.
    x.SolveNatural();
    y.SolveNatural();
    for (int k = 0; k < valueCount; ++k)
        values[k].spline->SolveNatural();
}

void CPointValueSplines::Position(double t, double& outX, double& outY) const
{
    outX = x.Value(t);
    outY = y.Value(t);
}

void CPointValueSplines::Tangent(double t, double& tx, double& ty) const
{
    const double dx = x.Derivative(t);
    const double dy = y.Derivative(t);
    const double length = std::sqrt(dx * dx + dy * dy);
    // Derivatives of (3, 4) give (0.6, 0.8); the threshold avoids dividing by zero where
    // neighbouring points coincide.
    if (length > 1e-20) {
        tx = dx / length;
        ty = dy / length;
    } else {
        tx = dx;
        ty = dy;
    }
}

void CPointValueSplines::GetPixelBounds(int& left, int& top, int& right, int& bottom) const
{
    // Inverted limits let the first point set all four sides.
    left = top = INT_MAX;
    right = bottom = INT_MIN;
    if (curve == nullptr)
        return;
    const double scale = Zoom() * 800;
    for (const CCurvePoint* point = curve->points.head; point != nullptr; point = point->next) {
        const CCurvePoint* root = point->GetFollowRoot();
        const int px = RoundToPixel(root->x * scale);
        const int py = RoundToPixel(root->y * scale);
        left = std::min(left, px);
        top = std::min(top, py);
        right = std::max(right, px);
        bottom = std::max(bottom, py);
    }
}

double CPointValueSplines::GetControlPolygonLength() const
{
    if (curve == nullptr)
        return 0.0;
    const double scale = Zoom() * 800;
    double length = 0.0;
    const CCurvePoint* previous = nullptr;
    for (const CCurvePoint* point = curve->points.head; point != nullptr; point = point->next) {
        const CCurvePoint* root = point->GetFollowRoot();
        if (previous != nullptr) {
            const double dx = root->x * scale - previous->x * scale;
            const double dy = root->y * scale - previous->y * scale;
            length += std::sqrt(dx * dx + dy * dy);
        }
        // Keeps the root, not the point itself, so both ends of the next segment are follow roots.
        // A single point adds no segment and gives 0.
        previous = root;
    }
    return length;
}
