// The curve, segment and point property panels: whole panels pinned as
// golden texts for the cases that shape them (a usable and a broken curve, a
// block type that writes its own curve panel, a one-point curve, the sides
// of a break point, the three rights), and the unified values the sliders
// show.
#include "panels/curve_property_panels.h"

#include <gtest/gtest.h>

#include "panels/tests/panel_tab_fixture.h"

namespace {

class CurvePanelTest : public PanelTabTest {
protected:
    // A ring block "Ring" with a closed curve "Border" of three points whose
    // values differ from point to point.
    CCurve* RingCurve()
    {
        CBlock* ring = AddBlock(BlockTypeRing, u"Ring");
        CCurve* curve = AddNamedCurve(*ring, u"Border", {{0.1, 0.1}, {0.5, 0.1}, {0.3, 0.4}});
        double value = 0.1;
        for (CCurvePoint* p = curve->points.head; p != nullptr; p = p->next, value += 0.2) {
            p->width = value;
            p->endWidth = value + 1.0;
            p->peakPosition = value / 2;
            p->mainWeight = value;
            p->asymmetricWidth = 1.0 - value;
        }
        return curve;
    }

    // An open snake curve of three points, segmented at its middle point.
    CCurve* SegmentedSnakeCurve()
    {
        CBlock* snake = AddBlock(BlockTypeSnake, u"Snake");
        CCurve* curve = AddNamedCurve(*snake, u"Spine", {{0.1, 0.1}, {0.5, 0.2}, {0.9, 0.1}}, true);
        curve->segmented = 1;
        CCurvePoint* middle = curve->points.head->next;
        middle->breakPoint = 1;
        middle->width = 0.25;
        middle->endWidth = 0.75;
        return curve;
    }
};

// ---------------------------------------------------------------------------
// Curve panel

TEST_F(CurvePanelTest, UsableCurveShowsSelectAndTheFourUnifiedSliders)
{
    CCurve* curve = RingCurve();
    CPanelBuild build = Build();
    AppendCurveProperties(build, curve);
    CheckGolden("curve_panel/ring_curve.txt");
}

// Three points of widths 0.1, 0.3 and 0.5: the mean 0.3. On a segmented curve
// the break point adds its end width: (0.1 + 0.3 + 1.3 + 0.5) / 3.
TEST_F(CurvePanelTest, UnifiedWidthCountsEndWidthsOfBreakPointsOnSegmentedCurves)
{
    CCurve* curve = RingCurve();
    CPanelBuild build = Build();
    AppendCurveProperties(build, curve);
    EXPECT_GE(Script().Find(u"ShowWidthSlider(0.300000000,"), 0) << Script();

    curve->segmented = 1;
    curve->points.head->next->breakPoint = 1;
    CPanelBuild again = Build();
    AppendCurveProperties(again, curve);
    EXPECT_GE(Script().Find(u"ShowWidthSlider(0.733333333,"), 0) << Script();
}

// Values come from the follow roots: a point that follows another shows the
// other's width.
TEST_F(CurvePanelTest, UnifiedValuesReadTheFollowRoots)
{
    CCurve* curve = RingCurve();
    CCurvePoint* first = curve->points.head;
    first->followed = first->next->next; // width 0.5 instead of 0.1
    CPanelBuild build = Build();
    AppendCurveProperties(build, curve);
    EXPECT_GE(Script().Find(u"ShowWidthSlider(0.433333333,"), 0) << Script();
    first->followed = nullptr;
}

TEST_F(CurvePanelTest, BrokenCurveShowsTheFixIconAndItsSlidersButItsSegmentShowsNothing)
{
    CBlock* ring = AddBlock(BlockTypeRing, u"Ring");
    CCurve* curve = AddNamedCurve(*ring, u"Border", {{0.1, 0.1}, {0.5, 0.1}});
    ASSERT_EQ(ring->GetCurveState(curve), 1);
    CPanelBuild build = Build();
    AppendCurveProperties(build, curve);
    CheckGolden("curve_panel/broken_curve.txt");

    CPanelBuild again = Build();
    AppendSegmentProperties(again, curve, 0);
    EXPECT_TRUE(Html().IsEmpty());
    EXPECT_TRUE(Script().IsEmpty());
}

// The hair block answers for its curves itself and writes nothing there.
TEST_F(CurvePanelTest, HairCurveShowsOnlyTheSelectBox)
{
    CBlock* hair = AddBlock(BlockTypeHair, u"Hair");
    CCurve* curve = AddNamedCurve(*hair, u"Border", {{0.1, 0.1}, {0.5, 0.1}, {0.3, 0.4}});
    CPanelBuild build = Build();
    AppendCurveProperties(build, curve);
    CheckGolden("curve_panel/hair_curve.txt");
}

TEST_F(CurvePanelTest, OnePointCurveHasTheUnifiedWidthButNoZoomWidth)
{
    CBlock* snake = AddBlock(BlockTypeSnake, u"Snake");
    CCurve* curve = AddNamedCurve(*snake, u"Spine", {{0.1, 0.1}}, true);
    CPanelBuild build = Build();
    AppendCurveProperties(build, curve);
    CheckGolden("curve_panel/one_point_curve.txt");
}

// Read structure: every slider disabled, "Select" still enabled; read image:
// "Select" disabled too.
TEST_F(CurvePanelTest, RightsDisableSlidersAndThenTheSelectBox)
{
    CCurve* curve = RingCurve();
    CPanelBuild structure = Build(AccessReadStructure);
    AppendCurveProperties(structure, curve);
    CheckGolden("curve_panel/ring_curve_read_structure.txt");

    CPanelBuild image = Build(AccessReadImage);
    AppendCurveProperties(image, curve);
    EXPECT_TRUE(ScriptLineWith(u"\"curve_select;0x").View().ends_with(u",true);")) << Script();
    EXPECT_FALSE(Doc().PanelText().IsDisabled());
}

// A curve of no block of the document gets nothing (its block could not be
// asked anything).
TEST_F(CurvePanelTest, CurveOutsideTheDocumentWritesNothing)
{
    CCurve stray;
    stray.AddPoint();
    CPanelBuild build = Build();
    AppendCurveProperties(build, &stray);
    AppendSegmentProperties(build, &stray, 0);
    AppendCurveProperties(build, nullptr);
    EXPECT_TRUE(Html().IsEmpty());
    EXPECT_TRUE(Script().IsEmpty());
}

// ---------------------------------------------------------------------------
// Segment panel

// Segment 1 of the segmented snake runs from the break point (width 0.25) to
// the last point, which gives its end width 0.5: the mean 0.375.
TEST_F(CurvePanelTest, SegmentShowsTheUnifiedAndZoomWidthOfItsPoints)
{
    CCurve* curve = SegmentedSnakeCurve();
    CPanelBuild build = Build();
    AppendSegmentProperties(build, curve, 1);
    CheckGolden("curve_panel/snake_segment.txt");
    EXPECT_GE(Script().Find(u"ShowWidthSlider(0.375000000,"), 0) << Script();

    CPanelBuild again = Build(AccessReadStructure);
    AppendSegmentProperties(again, curve, 1);
    EXPECT_EQ(Count(Script(), u"\",1);\r\n"), 2) << Script();
}

TEST_F(CurvePanelTest, SegmentOutOfRangeWritesNothing)
{
    CCurve* curve = SegmentedSnakeCurve();
    for (int32_t segment : {-1, 2, 1000}) {
        CPanelBuild build = Build();
        AppendSegmentProperties(build, curve, segment);
        EXPECT_TRUE(Script().IsEmpty()) << segment;
    }
}

// ---------------------------------------------------------------------------
// Point panel

TEST_F(CurvePanelTest, PointShowsSelectCoordinatesAndItsSliders)
{
    CCurve* curve = RingCurve();
    CPanelBuild build = Build();
    AppendPointProperties(build, curve->points.head->next, 0);
    CheckGolden("curve_panel/ring_point.txt");
}

// Read structure: the generic sliders are disabled and "Select" stays
// enabled; the snake's own tip box of an end point is written under the
// panel's disable flag, which is cleared afterwards.
TEST_F(CurvePanelTest, PointOfAReadStructureUserHasEverythingButSelectDisabled)
{
    CCurve* curve = SegmentedSnakeCurve();
    curve->segmented = 0;
    CPanelBuild build = Build(AccessReadStructure);
    AppendPointProperties(build, curve->points.head->next, 0);
    CheckGolden("curve_panel/snake_point_read_structure.txt");

    CPanelBuild end = Build(AccessReadStructure);
    AppendPointProperties(end, curve->points.head, 0);
    EXPECT_TRUE(ScriptLineWith(u"ShowCheckbox(start_tip_connectable_0x").View().ends_with(u",true);"))
        << Script();
    EXPECT_FALSE(Doc().PanelText().IsDisabled());
}

// Which width sliders a break point of a segmented curve shows, by side.
TEST_F(CurvePanelTest, BreakPointWidthSlidersFollowTheSideShown)
{
    CCurve* curve = SegmentedSnakeCurve();
    CCurvePoint* middle = curve->points.head->next;
    struct Case {
        int32_t side;
        bool first;
        bool second;
    };
    for (const Case& c :
         {Case{1, true, true}, Case{2, true, false}, Case{3, false, false}, Case{4, false, true}}) {
        CPanelBuild build = Build();
        AppendPointProperties(build, middle, c.side);
        EXPECT_EQ(Script().Find(u"ShowWidthSlider(0.250000000,point_width_0x") >= 0, c.first) << c.side;
        EXPECT_EQ(Script().Find(u"ShowWidthSlider(0.750000000,point_width_end_0x") >= 0, c.second) << c.side;
        EXPECT_EQ(Count(Script(), u"Width(this side)"), (c.first ? 1 : 0) + (c.second ? 1 : 0)) << c.side;
    }
}

TEST_F(CurvePanelTest, BreakPointShownWithBothSides)
{
    CCurve* curve = SegmentedSnakeCurve();
    CPanelBuild build = Build();
    AppendPointProperties(build, curve->points.head->next, 1);
    CheckGolden("curve_panel/break_point_both_sides.txt");
}

// A break point that makes no second segment (the curve's last point): side
// 4 is shown as side 2, the first width only.
TEST_F(CurvePanelTest, SingleSegmentTreatsTheRightSideAsTheLeft)
{
    CCurve* curve = SegmentedSnakeCurve();
    curve->points.head->next->breakPoint = 0;
    CCurvePoint* last = curve->points.tail;
    last->breakPoint = 1;
    last->width = 0.25;
    last->endWidth = 0.75;
    ASSERT_EQ(curve->SplitSegments(nullptr, nullptr, -2), 1);
    CPanelBuild build = Build();
    AppendPointProperties(build, last, 4);
    EXPECT_GE(Script().Find(u"ShowWidthSlider(0.250000000,point_width_0x"), 0) << Script();
    EXPECT_LT(Script().Find(u"point_width_end_0x"), 0) << Script();
}

// The hair block allows break points on its border: the "Break" box; a user
// who may only read the structure sees it disabled.
TEST_F(CurvePanelTest, BreakBoxWhereTheBlockAllowsBreakPoints)
{
    CBlock* hair = AddBlock(BlockTypeHair, u"Hair");
    CCurve* curve = AddNamedCurve(*hair, u"Border", {{0.1, 0.1}, {0.5, 0.1}, {0.3, 0.4}});
    curve->points.head->breakPoint = 1;
    CPanelBuild build = Build(AccessReadStructure);
    AppendPointProperties(build, curve->points.head, 0);
    CheckGolden("curve_panel/hair_point_read_structure.txt");
}

// The weight sliders take the block's colours: a transparency block has
// none of its own, and the slider runs from white opaque to white clear.
TEST_F(CurvePanelTest, WeightSliderOfATransparencyBlock)
{
    CCurve* curve = RingCurve();
    Doc().FindBlockOfCurve(curve)->colorMode = ColorModeTransparency;
    CPanelBuild build = Build();
    AppendPointProperties(build, curve->points.head, 0);
    EXPECT_GE(Script().Find(u"ShowWeightSlider(255,255,255,255,255,255,255,0,0.900000000,point_main_weight_"),
              0)
        << Script();
}

TEST_F(CurvePanelTest, PointOutsideTheDocumentGetsOnlyItsSelectBoxAndCoordinates)
{
    CCurvePoint stray;
    stray.x = 0.25;
    CPanelBuild build = Build();
    AppendPointProperties(build, &stray, 0);
    EXPECT_GE(Html().Find(u"X=0.250000"), 0);
    EXPECT_EQ(Count(Script(), u"\r\n"), 1) << Script();
}

} // namespace
