/*
 * Checks how a chain of Scale, Rotate and Translate calls folds into one 2D transform, how
 * RoundToPixel limits its result, and how such a transform carries pixels from a source view to a
 * destination view. The composition cases run from one table: each row builds a fresh
 * CTransform2D, compares the mapping form it ended in, then maps sample points. The canvas cases
 * build the transform first, Attach it together with two views, and only then map pixels, points
 * or lengths.
 */
#include "foundation/raster/transform.h"

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/raster/view_geometry.h"

namespace {

constexpr double kPi = 3.141592653589793;

// One row of the composition table. The form is compared as well as the points, so a right result
// held in the wrong form still fails.
struct MapCase {
    std::string name;
    std::function<void(CTransform2D&)> build;
    CTransform2D::EMapping mapping;
    std::vector<std::array<double, 4>> points; // x, y -> expected x, y
};

TEST(Transform2D, ComposedOperationsMapAsApplied)
{
    const std::vector<MapCase> cases = {
        {"rotate quarter",
         [](CTransform2D& t) { t.Rotate(0, 0, kPi / 2); },
         CTransform2D::MappingRotation,
         {{1, 0, 0, 1}}},
        {"rotate then translate",
         [](CTransform2D& t) {
             t.Rotate(0, 0, kPi / 2);
             t.Translate(5, 0);
         },
         CTransform2D::MappingMatrix,
         {{1, 0, 5, 1}}},
        {"scale twice, same centre",
         [](CTransform2D& t) {
             // Equal centres let the factors multiply and the special form survive: 2 * 2 = 4
             // about 10 takes x = 11 to 10 + 1 * 4 = 14.
             t.Scale(10, 10, 2);
             t.Scale(10, 10, 2);
         },
         CTransform2D::MappingScale,
         {{11, 10, 14, 10}, {10, 10, 10, 10}}},
        {"scale about two centres",
         [](CTransform2D& t) {
             // A second centre forces the matrix form: (1, 1) goes to (2, 2), then to 10 + (2 -
             // 10) * 2 = -6 on both axes.
             t.Scale(0, 0, 2);
             t.Scale(10, 10, 2);
         },
         CTransform2D::MappingMatrix,
         {{0, 0, -10, -10}, {1, 1, -6, -6}}},
        {"two half turns about two centres",
         [](CTransform2D& t) {
             // The angles add up to a full turn, so what remains is a shift by (2, 0), which no
             // angle about a centre can express: (1, 1) goes to (-1, -1), then to (3, 1).
             t.Rotate(0, 0, kPi);
             t.Rotate(1, 0, kPi);
         },
         CTransform2D::MappingMatrix,
         {{0, 0, 2, 0}, {1, 1, 3, 1}}},
        {"rotation about the same centre adds angles",
         [](CTransform2D& t) {
             t.Rotate(2, 3, kPi / 4);
             t.Rotate(2, 3, kPi / 4);
         },
         CTransform2D::MappingRotation,
         {{3, 3, 2, 4}}},
        {"translations add",
         [](CTransform2D& t) {
             t.Translate(1, 2);
             t.Translate(3, -1);
         },
         CTransform2D::MappingTranslation,
         {{0, 0, 4, 1}}},
        // Appending means: the later operation acts on the result of the earlier one.
        {"translate then scale",
         [](CTransform2D& t) {
             t.Translate(1, 0);
             t.Scale(0, 0, 3);
         },
         CTransform2D::MappingMatrix,
         {{0, 0, 3, 0}, {1, 1, 6, 3}}},
        {"scale then translate",
         [](CTransform2D& t) {
             t.Scale(0, 0, 3);
             t.Translate(1, 0);
         },
         CTransform2D::MappingMatrix,
         {{0, 0, 1, 0}, {1, 1, 4, 3}}},
        {"scale then rotate",
         [](CTransform2D& t) {
             // (2, 1) scales about (1, 1) to (3, 1), and the quarter turn about the origin takes
             // that to (-1, 3).
             t.Scale(1, 1, 2);
             t.Rotate(0, 0, kPi / 2);
         },
         CTransform2D::MappingMatrix,
         {{2, 1, -1, 3}}},
        {"matrix keeps folding",
         [](CTransform2D& t) {
             // Four operations in a row, so later ones are appended to a matrix and not to a
             // special form: (1, 0) goes to (2, 0), (-2, 0), (-4, 0) and ends at (-4, 1).
             t.Translate(1, 0);
             t.Rotate(0, 0, kPi);
             t.Scale(0, 0, 2);
             t.Translate(0, 1);
         },
         CTransform2D::MappingMatrix,
         {{0, 0, -2, 1}, {1, 0, -4, 1}}},
        {"neutral operations",
         [](CTransform2D& t) {
             t.Scale(3, 4, 1);
             t.Rotate(3, 4, 0);
             t.Translate(0, 0);
         },
         CTransform2D::MappingIdentity,
         {{7, 8, 7, 8}}},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTransform2D t;
        c.build(t);
        EXPECT_EQ(t.mapping, c.mapping);
        for (const auto& p : c.points) {
            // Map overwrites its arguments, so the point is copied out of the const table first.
            double x = p[0], y = p[1];
            t.Map(x, y);
            // kPi is a rounded value, so a turn can leave a tiny residue where the exact answer is
            // 0; hence a tolerance and not equality.
            EXPECT_NEAR(x, p[2], 1e-12);
            EXPECT_NEAR(y, p[3], 1e-12);
        }
    }
}

TEST(Transform2D, SpecialFieldsAreNeutralOnceInMatrixForm)
{
    CTransform2D t;
    // A scale followed by a rotation fits no special form. Once the matrix holds the whole result,
    // the special fields must read as no operation: factor 1, angle 0, offset 0.
    t.Scale(10, 10, 2);
    t.Rotate(1, 1, 0.5);
    ASSERT_EQ(t.mapping, CTransform2D::MappingMatrix);
    EXPECT_EQ(t.scaleFactor, 1);
    EXPECT_EQ(t.rotateAngle, 0);
    EXPECT_EQ(t.translateX, 0);
    EXPECT_EQ(t.translateY, 0);

    // Neutral operations on a special form keep it special.
    CTransform2D s;
    s.Scale(10, 10, 2);
    s.Translate(0, 0);
    s.Rotate(0, 0, 0);
    EXPECT_EQ(s.mapping, CTransform2D::MappingScale);
}

// A transform read back from a stored record keeps its doubles but takes the
// identity mapping; composing onto it must not pick up the stale matrix.
TEST(Transform2D, StaleMatrixOfASpecialFormIsIgnored)
{
    CTransform2D t;
    t.matrix[0][2] = 100; // left over, as a read record may leave it
    t.matrix[1][1] = 5;
    t.Scale(0, 0, 2);
    t.Translate(1, 0);
    // With both left over entries ignored, (1, 1) doubles to (2, 2) and then shifts to (3, 2).
    double x = 1, y = 1;
    t.Map(x, y);
    EXPECT_DOUBLE_EQ(x, 3);
    EXPECT_DOUBLE_EQ(y, 2);
}

TEST(RoundToPixel, HalvesAwayFromZeroAndNeverOverflows)
{
    EXPECT_EQ(RoundToPixel(2.5), 3);
    EXPECT_EQ(RoundToPixel(-2.5), -3);
    EXPECT_EQ(RoundToPixel(-0.4), 0);
    // NaN compares false with every number, so a range check alone would not catch it; it has a
    // result of its own, 0.
    EXPECT_EQ(RoundToPixel(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(RoundToPixel(std::numeric_limits<double>::infinity()), kPixelLimit);
    EXPECT_EQ(RoundToPixel(-std::numeric_limits<double>::infinity()), -kPixelLimit);
    EXPECT_EQ(RoundToPixel(1e300), kPixelLimit);
}

// Two views at the given zooms (only the zoom matters to the canvas mapping).
struct ViewPair {
    CPaintNormal destination;
    CPaintNormal source;
    ViewPair(double destinationZoom, double sourceZoom)
    {
        destination.zoom = destinationZoom;
        source.zoom = sourceZoom;
    }
};

TEST(CanvasTransform, AttachChoosesPixelMapping)
{
    struct Case {
        std::string name;
        double factor;
        double destinationZoom, sourceZoom;
        bool magnifies;
        int step;
    };
    // The step is factor * destinationZoom / sourceZoom rounded up, so 1.25 * 2 / 1 = 2.5 gives 3,
    // while an exact 3 stays 3.
    const std::vector<Case> cases = {
        {"identity ignores zooms", 1, 4, 1, false, 0},
        {"factor 3", 3, 1, 1, true, 3},
        {"factor 2.5 rounds up", 2.5, 1, 1, true, 3},
        {"factor 2 by zooms", 1.0000001, 2, 1, true, 3}, // 2.0000002 rounds up
        {"shrinking", 0.5, 1, 1, false, 0},
        {"zoom ratio only", 1.25, 2, 1, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewPair views(c.destinationZoom, c.sourceZoom);
        CTransform2D t;
        // Scaling by 1 is neutral, so the first case attaches an identity transform and its zoom
        // ratio of 4 has no effect.
        t.Scale(0, 0, c.factor);
        CCanvasTransform k;
        k.Attach(&t, &views.destination, &views.source);
        EXPECT_EQ(k.magnifies, c.magnifies);
        int x = 0, y = 0, sx = -1, sy = -1;
        // Starts as the opposite of the expected value, so the check below passes only if MapPixel
        // really writes the flag.
        bool magnifies = !c.magnifies;
        k.MapPixel(x, y, magnifies, sx, sy);
        EXPECT_EQ(magnifies, c.magnifies);
        if (c.magnifies) {
            EXPECT_EQ(sx, c.step);
            EXPECT_EQ(sy, c.step);
        } else {
            EXPECT_EQ(sx, -1) << "the single mapping leaves the steps alone";
        }
    }
}

TEST(CanvasTransform, MapsThroughCanvasUnitsAndRoundsHalvesAway)
{
    ViewPair views(2, 1); // destination zoom 2, source zoom 1
    CTransform2D t;
    t.Translate(1.0 / 800, 0); // one source pixel to the right
    CCanvasTransform k;
    k.Attach(&t, &views.destination, &views.source);
    // x = 10 is 10/800 in canvas units, the shift makes it 11/800, and destination zoom 2 turns
    // that into 11 * 2 = 22; y = 5 only doubles.
    double x = 10, y = 5;
    k.MapPoint(x, y);
    EXPECT_DOUBLE_EQ(x, 22);
    EXPECT_DOUBLE_EQ(y, 10);

    // Halves of destination pixels round away from zero.
    CTransform2D half;
    half.Scale(0, 0, 0.5);
    ViewPair same(1, 1);
    // Attaching again replaces the earlier transform and views: 5 * 0.5 = 2.5 must now give 3,
    // with no trace of the old shift.
    k.Attach(&half, &same.destination, &same.source);
    int px = 5, py = -5;
    k.MapPixel(px, py);
    EXPECT_EQ(px, 3);
    EXPECT_EQ(py, -3);
}

TEST(CanvasTransform, DegenerateViewsDoNotReachIntegerConversion)
{
    ViewPair views(1, 0); // a source view of zoom 0 gives infinite canvas units
    CTransform2D t;
    t.Scale(0, 0, 2);
    CCanvasTransform k;
    k.Attach(&t, &views.destination, &views.source);
    // Converting an infinite or NaN double to int is undefined behaviour in C++, so only the
    // bounds matter here, not which pixel comes out.
    int x = 3, y = 4;
    k.MapPixel(x, y);
    EXPECT_LE(std::abs(x), kPixelLimit);
    EXPECT_LE(std::abs(y), kPixelLimit);
    EXPECT_LE(k.stepX, CCanvasTransform::kMaxStep);
}

TEST(CanvasTransform, TransformLengthKeepsLengthAndMapsDirection)
{
    ViewPair views(1, 1);
    CTransform2D scale;
    scale.Scale(0, 0, 2);
    CCanvasTransform k;
    k.Attach(&scale, &views.destination, &views.source);
    double ox = 0, oy = 0;
    // The scale alone would give (6, 8), of length 10; bringing it back to length 5 gives (3, 4)
    // again.
    TransformLength(k, ox, oy, 3, 4);
    EXPECT_NEAR(ox, 3, 1e-12);
    EXPECT_NEAR(oy, 4, 1e-12);

    CTransform2D rotate;
    rotate.Rotate(0.3, 0.2, kPi / 2);
    k.Attach(&rotate, &views.destination, &views.source);
    // The centre drops out because a vector is a difference of two points; the quarter turn takes
    // (3, 4) to (-4, 3).
    TransformLength(k, ox, oy, 3, 4);
    EXPECT_NEAR(ox, -4, 1e-9);
    EXPECT_NEAR(oy, 3, 1e-9);

    // A transform that collapses the vector returns the collapsed difference.
    CTransform2D collapse;
    collapse.Scale(0, 0, 0);
    k.Attach(&collapse, &views.destination, &views.source);
    // A zero vector has no direction to restore the length along, and dividing by its length would
    // give NaN.
    TransformLength(k, ox, oy, 3, 4);
    EXPECT_EQ(ox, 0);
    EXPECT_EQ(oy, 0);
}

} // namespace
