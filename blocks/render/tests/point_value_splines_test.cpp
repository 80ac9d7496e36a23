/*
 * Builds splines from the points of small curves and checks positions, tangents, widths, bounds
 * and polygon length against values worked out by hand. Coordinates are scaled to pixels by 800
 * times the view's zoom, and the parameter advances by one per point, so t = 1 is the second
 * point. The flags passed to Build choose which value splines are filled besides the position.
 */
#include <climits>
#include <cmath>

#include <gtest/gtest.h>

#include "blocks/render/point_value_splines.h"
#include "foundation/curves/curve.h"
#include "foundation/raster/view_geometry.h"

namespace {

// Returns the new point so that a test can set further fields, such as the point it follows or its
// weight.
CCurvePoint* AddPoint(CCurve& curve, double x, double y, double width = 0.5)
{
    CCurvePoint* p = curve.AddPoint();
    p->x = x;
    p->y = y;
    p->width = width;
    return p;
}

TEST(PointValueSplines, TwoPointCurveIsAStraightLine)
{
    CCurve curve;
    AddPoint(curve, 0, 0);
    AddPoint(curve, 0.00375, 0.005); // (3, 4) pixels at zoom 1
    CPaintNormalBase view;
    CPointValueSplines splines;
    splines.Build(&curve, &view, false, false, false, false);

    EXPECT_DOUBLE_EQ(splines.GetControlPolygonLength(), 5.0);
    // The tangent has unit length, (3, 4) / 5, and stays the same at 2.5, well past the last point
    // at t = 1.
    for (double t : {0.0, 0.3, 1.0, 2.5}) {
        double tx, ty;
        splines.Tangent(t, tx, ty);
        EXPECT_NEAR(tx, 0.6, 1e-12);
        EXPECT_NEAR(ty, 0.8, 1e-12);
    }
    double x, y;
    splines.Position(0.5, x, y);
    EXPECT_NEAR(x, 1.5, 1e-12);
    EXPECT_NEAR(y, 2.0, 1e-12);
}

TEST(PointValueSplines, FollowersContributeTheirRootsEverywhere)
{
    // Declared before the following curve and so destroyed after it, which keeps the followed
    // pointer valid.
    CCurve other;
    CCurvePoint* root = AddPoint(other, 0.5, 0.25, 0.9);
    CCurve curve;
    AddPoint(curve, 0, 0, 0.1);
    CCurvePoint* follower = AddPoint(curve, 0.1, 0.1, 0.2);
    follower->followed = root;

    CPaintNormalBase view;
    view.zoom = 2.0;
    CPointValueSplines splines;
    splines.Build(&curve, &view, true, false, false, false);

    double x, y;
    splines.Position(1.0, x, y);
    // The follower's own position would give 0.1 x 2 x 800 = 160 and its own width 0.2, so these
    // values can only come from the root.
    EXPECT_DOUBLE_EQ(x, 800.0); // 0.5 x 2 x 800
    EXPECT_DOUBLE_EQ(y, 400.0);
    EXPECT_DOUBLE_EQ(splines.Width(1.0), 0.9);

    int left, top, right, bottom;
    splines.GetPixelBounds(left, top, right, bottom);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(right, 800);
    EXPECT_EQ(bottom, 400);
    EXPECT_DOUBLE_EQ(splines.GetControlPolygonLength(), std::sqrt(800.0 * 800 + 400.0 * 400));
}

TEST(PointValueSplines, OnlyRequestedValueSplinesAreFilled)
{
    CCurve curve;
    for (int i = 0; i < 4; ++i)
        AddPoint(curve, 0.1 * i, 0.05 * i, 0.3)->mainWeight = 0.7;
    CPaintNormalBase view;
    CPointValueSplines splines;
    // The first flag asks for the width. The weight of 0.7 set above is not requested, so its
    // spline must read 0.
    splines.Build(&curve, &view, true, false, false, false);
    EXPECT_DOUBLE_EQ(splines.Width(1.5), 0.3);
    EXPECT_EQ(splines.mainWeight.Value(1.5), 0.0);
    EXPECT_EQ(splines.peakPosition.Value(1.5), 0.0);
    EXPECT_EQ(splines.asymmetricWidth.Value(1.5), 0.0);
}

TEST(PointValueSplines, DegenerateCurves)
{
    CPaintNormalBase view;
    CCurve empty;
    CPointValueSplines splines;
    splines.Build(&empty, &view, true, true, true, true);
    // Preset to 1 so that the zeros below must have been written by the call.
    double x = 1, y = 1;
    splines.Position(0.5, x, y);
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(y, 0.0);
    int left, top, right, bottom;
    splines.GetPixelBounds(left, top, right, bottom);
    // With no points the bounds stay inverted, left above right and top above bottom.
    EXPECT_EQ(left, INT_MAX);
    EXPECT_EQ(bottom, INT_MIN);
    EXPECT_EQ(splines.GetControlPolygonLength(), 0.0);

    // A single point: constant splines, zero derivatives, a tangent of (0, 0).
    CCurve single;
    AddPoint(single, 0.25, 0.25);
    splines.Build(&single, &view, false, false, false, false);
    double tx = 1, ty = 1;
    // The derivative has zero length here, so the result must be (0, 0) and not a division by
    // zero. The splines object is reused after the empty curve.
    splines.Tangent(0.0, tx, ty);
    EXPECT_EQ(tx, 0.0);
    EXPECT_EQ(ty, 0.0);
    EXPECT_EQ(splines.GetControlPolygonLength(), 0.0);
}

} // namespace
