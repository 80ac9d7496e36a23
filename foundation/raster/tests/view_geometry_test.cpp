/*
 * Checks the arithmetic that ties a view's zoom, aspect, content size, raster size and scroll
 * together. World coordinates become surface pixels as world * zoom * 800 - scroll, and the tests
 * recompute this themselves to see where a point lands after wheel zooming or fitting. Dragging,
 * zooming and fitting all change the same view fields, so several tests run steps in sequence and
 * each step starts from the state the one before it left. Bad input must leave the view as it was.
 */
#include "foundation/raster/view_geometry.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A view that records the states handed to its change hooks.
class CRecordingView : public CPaintNormal {
public:
    void OnViewChanged(CScrollPaintBase previous) override { previousScrolls.push_back(previous); }
    std::vector<CScrollPaintBase> previousScrolls;
};

// The surface pixel of a world point in the view.
double SurfaceX(const CPaintNormal& view, double worldX)
{
    // 800 is the number of pixels one world unit covers at zoom 1; the same factor serves both
    // axes, whatever the aspect.
    return worldX * view.zoom * 800 - view.scrollX;
}
double SurfaceY(const CPaintNormal& view, double worldY)
{
    return worldY * view.zoom * 800 - view.scrollY;
}

TEST(ViewGeometry, FreshViewAndAspect)
{
    CPaintNormal view;
    EXPECT_EQ(view.zoom, 1.0);
    EXPECT_EQ(view.aspect, 0.75);
    EXPECT_EQ(view.contentWidth, 800);
    EXPECT_EQ(view.contentHeight, 600);
    EXPECT_EQ(view.width, 400);
    EXPECT_EQ(view.height, 300);

    // Aspect is height over width, and the longer side gets the full 800 * zoom pixels: at 1.5 the
    // height is 800 and the width 800 / 1.5 = 533.
    view.aspect = 1.5;
    int w = 0, h = 0;
    view.GetPixelSize(w, h);
    EXPECT_EQ(w, 533);
    EXPECT_EQ(h, 800);
    double fx = 0, fy = 0;
    view.GetAspectFactors(fx, fy);
    EXPECT_DOUBLE_EQ(fx, 1 / 1.5);
    EXPECT_EQ(fy, 1);

    view.zoom = 0.5;
    // One world unit is 0.5 * 800 = 400 pixels here, so 0.25 gives 100 and -0.0025 gives -1: the
    // sign is kept and the aspect of 1.5 plays no part.
    view.WorldToPixelSize(0.25, -0.0025, w, h);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, -1);
}

TEST(ViewGeometry, SetPictureSizeAndCopyView)
{
    CPaintNormal view;
    ASSERT_TRUE(view.SetPictureSize(180, 180));
    // 180 / 800 = 0.225: the longer side of the picture sets the zoom.
    EXPECT_DOUBLE_EQ(view.zoom, 0.225);
    EXPECT_EQ(view.aspect, 1);
    EXPECT_EQ(view.width, 180);
    EXPECT_EQ(view.contentHeight, 180);

    ASSERT_TRUE(view.SetPictureSize(300, 600));
    EXPECT_DOUBLE_EQ(view.zoom, 0.75) << "a tall picture is scaled by its height";
    // An empty side is refused before anything is stored, so the width of 300 survives.
    EXPECT_FALSE(view.SetPictureSize(0, 10));
    EXPECT_EQ(view.width, 300);

    CPaintNormalBase saved;
    saved.CopyView(view);
    // Changes the source after the copy, so the values restored below can only come from what
    // saved holds itself.
    view.ZoomAtPoint(10, 10, 500);
    CPaintNormal restored;
    restored.CopyView(saved);
    EXPECT_EQ(restored.zoom, 0.75);
    EXPECT_EQ(restored.width, 300);
    EXPECT_EQ(restored.height, 600);
    EXPECT_EQ(restored.contentWidth, 300);
    EXPECT_EQ(restored.aspect, 2);
}

TEST(ViewGeometry, ZoomAtPointScalesAndClamps)
{
    struct Case {
        std::string name;
        double zoom;
        int delta;
        double expected;
    };
    // Each unit of delta multiplies the zoom by 1.001, so a notch of 120 gives about 1.1274 and a
    // notch back divides by the same amount.
    const double step = std::pow(1.001, 120);
    const std::vector<Case> cases = {
        {"one notch in", 1.0, 120, step},
        {"one notch out", 1.0, -120, 1 / step},
        {"delta is a signed 16-bit value", 1.0, 65536 - 120, 1 / step},
        {"clamped at the top", 9.0, 1200, 10.0},
        {"clamped at the bottom", 0.11, -1200, 0.1},
        {"a zoom that is not a number is repaired", std::numeric_limits<double>::quiet_NaN(), 120, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPaintNormal view;
        view.zoom = c.zoom;
        view.ZoomAtPoint(0, 0, c.delta);
        EXPECT_NEAR(view.zoom, c.expected, 1e-12);
        EXPECT_GE(view.scrollX, 0);
        EXPECT_GE(view.scrollY, 0);
    }
    EXPECT_NEAR(step, 1.1274, 1e-4);
}

TEST(ViewGeometry, ZoomAtPointKeepsTheWorldPointUnderThePointer)
{
    CPaintNormal view; // 400 x 300 raster over an 800 x 600 picture
    view.scrollX = 100;
    view.scrollY = 50;
    const int px = 150, py = 120;
    // Inverts SurfaceX: (150 + 100) / 800 = 0.3125 is the world x under the pointer before the
    // zoom changes.
    const double worldX = (px + view.scrollX) / (view.zoom * 800);
    const double worldY = (py + view.scrollY) / (view.zoom * 800);
    view.ZoomAtPoint(px, py, 240);
    // Delta 240 makes the zoom about 1.271, so the point lies near 317.8 in the content and a
    // scroll of 168 puts it back under 150. The half pixel allows for whole-pixel scrolling.
    EXPECT_NEAR(SurfaceX(view, worldX), px, 0.5);
    EXPECT_NEAR(SurfaceY(view, worldY), py, 0.5);
    int w, h;
    view.GetPixelSize(w, h);
    EXPECT_EQ(view.contentWidth, w);
    EXPECT_EQ(view.contentHeight, h);

    // Zooming out below the raster size pins the picture at scroll 0.
    view.ZoomAtPoint(px, py, -2000);
    EXPECT_EQ(view.scrollX, 0);
    EXPECT_EQ(view.scrollY, 0);
}

TEST(ViewGeometry, DragScrollFollowsThePointerWithinTheContent)
{
    CRecordingView view; // content 800 x 600, raster 400 x 300
    view.dragAnchorX = 200;
    view.dragAnchorY = 200;
    // The scroll grows by anchor minus pointer, 200 - 150 = 50 and 200 - 180 = 20, and the anchor
    // then moves to the pointer so that the next call measures only the new movement.
    view.ScrollTo(150, 180); // the picture follows the pointer: scroll grows
    EXPECT_EQ(view.scrollX, 50);
    EXPECT_EQ(view.scrollY, 20);
    EXPECT_EQ(view.dragAnchorX, 150);
    ASSERT_EQ(view.previousScrolls.size(), 1u);
    EXPECT_EQ(view.previousScrolls[0].scrollX, 0);
    EXPECT_EQ(view.previousScrolls[0].width, 400) << "the previous state carries its raster size";

    // The scroll stops at content minus raster, 800 - 400 and 600 - 300, but the anchor still
    // follows the pointer all the way.
    view.ScrollTo(-1000, -1000); // past the content's end
    EXPECT_EQ(view.scrollX, 400);
    EXPECT_EQ(view.scrollY, 300);
    EXPECT_EQ(view.dragAnchorX, -1000);
    EXPECT_EQ(view.dragAnchorY, -1000);

    view.ScrollTo(5000, 5000); // back past the start
    EXPECT_EQ(view.scrollX, 0);
    EXPECT_EQ(view.scrollY, 0);

    // A picture smaller than the raster stays at scroll 0.
    view.contentWidth = 100;
    view.contentHeight = 100;
    view.ScrollTo(4000, 4000);
    EXPECT_EQ(view.scrollX, 0);
    EXPECT_EQ(view.scrollY, 0);
}

TEST(ViewGeometry, FitRectThumbnail)
{
    CPaintNormal view;
    // At zoom 0.25 the 0.2 wide rectangle covers 40 of the 48 pixels. Its centre lies at 0.3 * 200
    // = 60, so the scroll is 60 - 24 = 36, and the content ends where the raster does, at 36 + 48
    // = 84.
    ASSERT_TRUE(view.FitRect(0.2, 0.3, 0.4, 0.35));
    EXPECT_DOUBLE_EQ(view.zoom, 0.25);
    EXPECT_EQ(view.width, 48);
    EXPECT_EQ(view.height, 48);
    EXPECT_EQ(view.aspect, 1);
    EXPECT_EQ(view.contentWidth, 84);
    EXPECT_EQ(view.contentHeight, 89);
    EXPECT_EQ(view.scrollX, 36);
    EXPECT_EQ(view.scrollY, 41);
    // The rectangle's centre lands in the middle of the 48 pixels.
    EXPECT_NEAR(SurfaceX(view, 0.3), 24, 0.5);
    EXPECT_NEAR(SurfaceY(view, 0.325), 24, 0.5);
}

TEST(ViewGeometry, FitToRectCentresTheRectangle)
{
    CPaintNormal view; // raster 400 x 300
    ASSERT_TRUE(view.FitToRect(0, 0, 1, 0.75, 0));
    EXPECT_DOUBLE_EQ(view.zoom, 0.5);
    EXPECT_EQ(view.contentWidth, 400);
    EXPECT_EQ(view.contentHeight, 300);
    EXPECT_EQ(view.scrollX, 0);
    EXPECT_EQ(view.scrollY, 0);

    // Fitting the width would allow zoom 2 and the height only 300 / (0.25 * 800) = 1.5; the
    // smaller wins. The centre 0.375 then lies at pixel 450, giving scrolls of 450 - 200 and 450 -
    // 150.
    ASSERT_TRUE(view.FitToRect(0.25, 0.25, 0.5, 0.5, 0)); // relatively taller: fitted by height
    EXPECT_DOUBLE_EQ(view.zoom, 1.5);
    EXPECT_EQ(view.scrollX, 250);
    EXPECT_EQ(view.scrollY, 300);
    EXPECT_NEAR(SurfaceX(view, 0.375), 200, 0.5);
    EXPECT_NEAR(SurfaceY(view, 0.375), 150, 0.5);

    // Wheel steps zoom about the raster's centre afterwards.
    ASSERT_TRUE(view.FitToRect(0.25, 0.25, 0.5, 0.5, 120));
    EXPECT_NEAR(view.zoom, 1.5 * std::pow(1.001, 120), 1e-12);
    EXPECT_NEAR(SurfaceX(view, 0.375), 200, 1);
    EXPECT_NEAR(SurfaceY(view, 0.375), 150, 1);
}

// "Zoom all" on a single point or a straight line must give a finite zoom no
// larger than the largest and keep the rectangle in the middle of the raster.
TEST(ViewGeometry, DegenerateFitsStayFiniteAndCentred)
{
    struct Case {
        std::string name;
        double left, top, right, bottom;
    };
    // A side of length 0 would make the zoom a division by zero, so these cases depend on the
    // upper limit.
    const std::vector<Case> cases = {
        {"single point", 0.5, 0.5, 0.5, 0.5},
        {"horizontal line", 0.4, 0.4, 0.6, 0.4},
        {"vertical line", 0.5, 0.45, 0.5, 0.55},
        {"a hair-thin rectangle", 0.4, 0.4, 0.4 + 1e-300, 0.4 + 1e-300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double cx = (c.left + c.right) / 2, cy = (c.top + c.bottom) / 2;

        CPaintNormal canvas;
        ASSERT_TRUE(canvas.FitToRect(c.left, c.top, c.right, c.bottom, 0));
        EXPECT_TRUE(std::isfinite(canvas.zoom));
        EXPECT_GT(canvas.zoom, 0);
        EXPECT_LE(canvas.zoom, CPaintNormalBase::kMaxZoom);
        EXPECT_NEAR(SurfaceX(canvas, cx), canvas.width / 2.0, 1);
        EXPECT_NEAR(SurfaceY(canvas, cy), canvas.height / 2.0, 1);

        CPaintNormal thumbnail;
        ASSERT_TRUE(thumbnail.FitRect(c.left, c.top, c.right, c.bottom));
        EXPECT_TRUE(std::isfinite(thumbnail.zoom));
        // The tiny factor leaves room for floating-point rounding at the limit.
        EXPECT_LE(thumbnail.zoom, CPaintNormalBase::kMaxZoom * (1 + 1e-12));
        EXPECT_NEAR(SurfaceX(thumbnail, cx), 24, 1);
        EXPECT_NEAR(SurfaceY(thumbnail, cy), 24, 1);
    }
}

TEST(ViewGeometry, FitsRejectBadRectangles)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::string name;
        double left, top, right, bottom;
    };
    const std::vector<Case> cases = {
        {"not a number", nan, 0, 1, 1},
        {"infinite corner", 0, 0, inf, 1},
        {"infinite extent from finite bounds", -1.7e308, 0, 1.7e308, 1},
        {"reversed, as the bounds of nothing", 1e100, 1e100, -1e100, -1e100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPaintNormal view;
        // A value no fit would leave by chance, so a refused fit that touched the scroll shows up.
        view.scrollX = 7;
        EXPECT_FALSE(view.FitToRect(c.left, c.top, c.right, c.bottom, 0));
        EXPECT_FALSE(view.FitRect(c.left, c.top, c.right, c.bottom));
        EXPECT_EQ(view.zoom, 1.0);
        EXPECT_EQ(view.scrollX, 7);
        EXPECT_EQ(view.width, 400);
    }

    CPaintNormal empty;
    empty.width = 0;
    EXPECT_FALSE(empty.FitToRect(0, 0, 1, 1, 0)) << "nothing to fit into";
    EXPECT_EQ(empty.zoom, 1.0);

    // A huge but finite rectangle gives a tiny, finite zoom.
    CPaintNormal huge;
    // The height decides: 300 / (2e300 * 800) is about 1.9e-301, far below the 0.1 at which wheel
    // zooming stops, so a fit without wheel steps is not held to that lower limit.
    ASSERT_TRUE(huge.FitToRect(-1e300, -1e300, 1e300, 1e300, 0));
    EXPECT_GT(huge.zoom, 0);
    EXPECT_GE(huge.scrollX, 0);
}

} // namespace
