/*
 * Checks a draggable marker through its hit test, cursor choice, press handler and drag, on a 400
 * by 300 surface. One picture unit spans 800 pixels here. A marker answers hits after SetPosition,
 * and a drag moves it once a press has set its dragging flag.
 */
#include <gtest/gtest.h>

#include "document/edit/center_marker.h"
#include "foundation/raster/view_geometry.h"

TEST(CenterMarker, AMissingIconGivesThePlainMarkerThatAnswersOnItsDrawnPixels)
{
    CPaintNormal surface;
    surface.SetSize(400, 300);
    surface.SetObjectInfoEnabled(true);
    CCenterMarker marker;
    marker.Init(surface, u"/nonexistent/zoom.bmp", CursorMoveZoomCenter, CursorZoom);
    EXPECT_FALSE(marker.IsPlaced());
    EXPECT_FALSE(marker.HitTest(200, 150));

    marker.SetPosition(0.25, 0.25);         // pixel 200, 200; icon from 168
    EXPECT_TRUE(marker.HitTest(200, 200));  // the cross
    EXPECT_FALSE(marker.HitTest(170, 170)); // white corner
    EXPECT_FALSE(marker.HitTest(100, 100)); // outside
    EXPECT_EQ(marker.CursorAt(200, 200), CursorMoveZoomCenter);
    EXPECT_EQ(marker.CursorAt(170, 170), CursorZoom);

    // Drawn, its pixels carry its press handler.
    marker.Paint();
    EXPECT_TRUE(surface.CallPixelHandler(0, 200, 200));
    EXPECT_TRUE(marker.dragging);
    EXPECT_FALSE(surface.CallPixelHandler(0, 170, 170));

    // The move counts from the press at 200, 200: 80 pixels add 80 / 800 = 0.1 to x, 40 add 0.05
    // to y.
    EXPECT_TRUE(marker.OnDrag(280, 240));
    EXPECT_DOUBLE_EQ(marker.x, 0.35);
    EXPECT_DOUBLE_EQ(marker.y, 0.3);
    EXPECT_TRUE(marker.HitTest(280, 240));
    marker.dragging = false;
    EXPECT_FALSE(marker.OnDrag(300, 300));
    marker.Hide();
    EXPECT_FALSE(marker.HitTest(280, 240));
}

TEST(CenterMarker, ScrolledViewsPlaceTheIconInContentPixels)
{
    CPaintNormal surface;
    surface.SetSize(400, 300);
    surface.scrollX = 100;
    surface.scrollY = 50;
    CCenterMarker marker;
    marker.Init(surface, nullptr, CursorMoveRotateCenter, CursorRotate);
    marker.SetPosition(0.25, 0.25);
    // Content pixel 0.25 * 800 = 200 less the scroll of 100 and 50 gives window pixel 100, 150.
    EXPECT_TRUE(marker.HitTest(100, 150));
    EXPECT_TRUE(marker.OnPressed(100, 150));
    EXPECT_TRUE(marker.OnDrag(110, 150));
    EXPECT_DOUBLE_EQ(marker.x, 0.25 + 10.0 / 800);
}
