/*
 * Writes the controls for a selected curve, one of its segments or one of its points into the text
 * of the panel build. The three entry functions at the end find the owning block, let it write its
 * own panel through CallBlockPanel, and go on to the generic sliders only when that call returns
 * false. Which sliders follow depends on what the block says it uses for the curve. The block's
 * own panel learns of missing edit rights through the text's disable flag, while the generic
 * controls receive them as an explicit argument.
 */
#include "panels/curve_property_panels.h"

#include <utility>
#include <vector>

#include "blocks/block.h"
#include "blocks/panel/panel_text.h"
#include "blocks/panel/setter_table.h"
#include "document/model/panel_view.h"
#include "foundation/curves/curve_outline.h"
#include "panels/panel_blocks.h"
#include "platform/format.h"

namespace {

// Written after each slider, so a group can leave out any of its sliders without leaving a stray
// gap.
constexpr char16_t kSliderGap[] = u"&nbsp;&nbsp;\r\n";

// Break sides of a point shown on a segment page.
enum EBreakSide : int32_t {
    // These values arrive as the plain breakSide number of AppendPointProperties, so renumbering
    // them changes what callers ask for.
    BreakSideNone = 0,
    BreakSideBoth = 1,
    BreakSideLeft = 2,
    BreakSideCentre = 3,
    BreakSideRight = 4,
};

// A text with one object's "0x%p" (or "%p") field and an optional number.
CString WithId(const char16_t* format, const CStreamObject* object)
{
    // The format must hold exactly one pointer field, because the stream id is the only argument
    // supplied.
    return FormatText(format, StreamIdField(object));
}

// The format must name the pointer field first and the number second. Segment 2 with
// "curve_segment_width_0x%p_%d" gives an id ending in "_2", which keeps the sliders of two
// segments of one curve apart.
CString WithIdAndNumber(const char16_t* format, const CStreamObject* object, int32_t number)
{
    return FormatText(format, StreamIdField(object), number);
}

// Runs a block type's own panel code under the panel's disable flag when the
// user may not edit; the flag is cleared again however the call returns.
template <class Call>
bool CallBlockPanel(CPanelBuild& build, Call call)
{
    // Read once and kept in the guard, so setting and clearing the flag rest on the same answer
    // even if the call changes something.
    const bool noEdit = NoEdit(build);
    if (noEdit)
        build.text.SetDisabled(true);
    // The destructor does the clearing, which covers an exception as well as a normal return. It
    // sets the flag to false and does not restore an earlier value, so this must not be called
    // inside a section that is already disabled.
    struct CClear {
        CPanelText& text;
        bool noEdit;
        ~CClear()
        {
            if (noEdit)
                text.SetDisabled(false);
        }
    } clear{build.text, noEdit};
    // The result is taken before the guard clears the flag, so everything the block writes is
    // still under it. True tells the caller that the block wrote its panel and the generic sliders
    // must be left out.
    return call();
}

// The unified width of a curve: each point's follow root gives its width,
// and on a segmented curve a break point gives its end width as well.
double UnifiedCurveWidth(const CCurve& curve)
{
    const std::vector<CCurvePoint*> roots = curve.GetFollowRoots();
    double sum = 0.0;
    for (const CCurvePoint* root : roots) {
        sum += root->width;
        if (curve.segmented != 0 && root->breakPoint != 0)
            sum += root->endWidth;
    }
    return sum / static_cast<double>(roots.size());
}

// The unified width of a segment's points (follow roots): the last point
// contributes the width where the segment ends at it.
double UnifiedSegmentWidth(const TSegmentArray<CCurvePoint*>& points)
{
    // Must be above zero, since it is the divisor below. AppendSegmentProperties returns on an
    // empty segment before it calls this.
    const int32_t count = points.GetCount();
    double sum = 0.0;
    // With three points of width 2, 4 and 9, where the last has end width 3, the sum is 2 + 4 + 3
    // = 9 and the result is 3. The last point's own width of 9 plays no part.
    for (int32_t i = 0; i < count; ++i)
        sum += i == count - 1 ? points[i]->endWidth : points[i]->width;
    return sum / static_cast<double>(count);
}

// The two ends of a weight slider: the block's colours, or for a
// transparency block, which has none, the transparency ramp from white opaque
// to white clear.
std::pair<CRgba, CRgba> WeightColours(const CBlock& block)
{
    // Both colours need their values before the call, because a block without colours leaves them
    // as they are.
    CRgba colour1{255, 255, 255, 255};
    CRgba colour2{255, 255, 255, 0};
    GetBlockColors(block, colour1, colour2);
    return {colour1, colour2};
}

// The icon follows the curve's open flag, but the command is the same for both pictures, so the
// handler has to find out for itself which kind of curve it got.
void AppendCurveFixIcon(CPanelBuild& build, const CCurve& curve)
{
    build.text.AppendIconSpan(curve.open != 0 ? u"fix_open_curve.png" : u"fix_close_curve.png",
                              CPanelText::Caption(u"Fix"), WithId(u"fix_curve;0x%p", &curve), -1, -1,
                              CPanelText::kBottom, false, NoEdit(build), -1, -1, nullptr, true);
}

// Writes up to five sliders, each group only if the block uses that value for this curve. Shows
// averages over the points, in contrast to AppendPointSliders, which shows one point's own values.
void AppendCurveSliders(CPanelBuild& build, CBlock& block, const CCurve& curve)
{
    CPanelText& text = build.text;
    const bool off = NoEdit(build);
    // Averages need at least one point, so an empty curve gets no sliders at all.
    const int32_t count = curve.points.count;
    if (count == 0)
        return;
    if (block.UsesPointWidth(&curve)) {
        AppendWidthSlider(build, CPanelText::Caption(u"Unified width"), WithId(u"curve_width_0x%p", &curve),
                          WithId(u"#curve_width;0x%p;", &curve), off, UnifiedCurveWidth(curve));
        text.AppendHtml(kSliderGap);
        // Zooming is offered from two points on; a curve with a single point keeps only the
        // unified width.
        if (count >= 2) {
            AppendWidthZoomSlider(build, CPanelText::Caption(u"Zoom width"),
                                  WithId(u"curve_width_zoom_0x%p", &curve),
                                  WithId(u"#curve_width_zoom;0x%p;", &curve), off);
            text.AppendHtml(kSliderGap);
        }
    }
    if (block.UsesPointPeakPosition(&curve)) {
        AppendPeakPositionSlider(build, CPanelText::Caption(u"Unified peak"),
                                 WithId(u"curve_peak_0x%p", &curve),
                                 WithId(u"#curve_peak_position;0x%p;", &curve), off,
                                 MeanOfPointValues(curve, &CCurvePoint::peakPosition));
        text.AppendHtml(kSliderGap);
    }
    if (block.UsesPointMainWeight(&curve)) {
        const auto [colour1, colour2] = WeightColours(block);
        // The slider shows the complement of the stored weight: a mean mainWeight of 0.25 is
        // passed as 0.75. AppendPointSliders does the same, and the two must stay alike or a curve
        // and its points would show opposite positions.
        AppendWeightSlider(build, CPanelText::Caption(u"Unified weight"),
                           WithId(u"curve_main_weight_0x%p", &curve), colour1, colour2,
                           WithId(u"#curve_main_weight;0x%p;", &curve), 70, 22, off,
                           1.0 - MeanOfPointValues(curve, &CCurvePoint::mainWeight));
        text.AppendHtml(kSliderGap);
    }
    if (block.UsesPointAsymmetricWidth(&curve)) {
        AppendAsymmetricWidthSlider(build, CPanelText::Caption(u"Unified asymmetric width"),
                                    WithId(u"curve_asymmetric_width_0x%p", &curve),
                                    WithId(u"#curve_asymmetric_width;0x%p;", &curve), off,
                                    MeanOfPointValues(curve, &CCurvePoint::asymmetricWidth));
        text.AppendHtml(kSliderGap);
    }
}

// The inline-block span keeps the coordinates together as one unit beside the sliders that follow.
// Values are printed with six decimals, so 1.5 appears as X=1.500000.
void AppendPointCoordinates(CPanelText& text, const CCurvePoint& point)
{
    text.AppendHtml(u"<span style='display: inline-block;'>\r\n");
    text.AppendHtmlFormat(u"<div style='font-size:bigger'>X=%0.6f</div>\r\n", point.x);
    text.AppendHtmlFormat(u"<div style='font-size:bigger'>Y=%0.6f</div>\r\n", point.y);
    text.AppendHtml(u"<div style='font-size:5px;'>&nbsp;</div>\r\n");
    text.AppendHtmlFormat(u"<div style='text-align:center;'>%s</div>\r\n",
                          CPanelText::Caption(u"Coordinate"));
    text.AppendHtml(u"</span>");
    text.AppendHtml(u"&nbsp;&nbsp;\r\n");
}

// The width sliders of a point: a break point of a segmented curve has one
// width on each side, of which the side shown decides.
void AppendPointWidthSliders(CPanelBuild& build, const CCurve& curve, const CCurvePoint& point, int32_t side)
{
    CPanelText& text = build.text;
    const bool off = NoEdit(build);
    const CString widthId = WithId(u"point_width_0x%p", &point);
    const CString widthCommand = WithId(u"#point_width;0x%p;", &point);
    // A point that is no break point, or lies on an unsegmented curve, has one width to show, so
    // the side is ignored here.
    if (curve.segmented == 0 || point.breakPoint == 0) {
        AppendWidthSlider(build, CPanelText::Caption(u"Width"), widthId, widthCommand, off, point.width);
        text.AppendHtml(kSliderGap);
        return;
    }
    // Uses the same id and command as the plain width slider above, since both stand for
    // point.width. Only the other side needs the separate "point_width_end" pair.
    if (side == BreakSideBoth || side == BreakSideLeft) {
        AppendWidthSlider(build, CPanelText::Caption(u"Width(this side)"), widthId, widthCommand, off,
                          point.width);
        text.AppendHtml(kSliderGap);
    }
    // For both sides the two sliders appear one after the other. For BreakSideNone and
    // BreakSideCentre neither condition holds, so a break point of a segmented curve gets no width
    // slider, though its other sliders still follow.
    if (side == BreakSideBoth || side == BreakSideRight) {
        AppendWidthSlider(build, CPanelText::Caption(u"Width(this side)"),
                          WithId(u"point_width_end_0x%p", &point), WithId(u"#point_width_end;0x%p;", &point),
                          off, point.endWidth);
        text.AppendHtml(kSliderGap);
    }
}

// The side matters only to the width sliders; peak, weight and asymmetric width have one value per
// point whichever side is shown.
void AppendPointSliders(CPanelBuild& build, CBlock& block, const CCurve& curve, const CCurvePoint& point,
                        int32_t side)
{
    CPanelText& text = build.text;
    const bool off = NoEdit(build);
    if (block.UsesPointWidth(&curve))
        AppendPointWidthSliders(build, curve, point, side);
    if (block.UsesPointPeakPosition(&curve)) {
        AppendPeakPositionSlider(build, CPanelText::Caption(u"Peak"), WithId(u"point_peak_0x%p", &point),
                                 WithId(u"#point_peak_position;0x%p;", &point), off, point.peakPosition);
        text.AppendHtml(kSliderGap);
    }
    if (block.UsesPointMainWeight(&curve)) {
        const auto [colour1, colour2] = WeightColours(block);
        AppendWeightSlider(build, CPanelText::Caption(u"Weight"), WithId(u"point_main_weight_%p", &point),
                           colour1, colour2, WithId(u"#point_main_weight;0x%p;", &point), 70, 22, off,
                           1.0 - point.mainWeight);
        text.AppendHtml(kSliderGap);
    }
    if (block.UsesPointAsymmetricWidth(&curve)) {
        AppendAsymmetricWidthSlider(
            build, CPanelText::Caption(u"Asymmetric width"), WithId(u"point_asymmetric_width_0x%p", &point),
            WithId(u"#point_asymmetric_width;0x%p;", &point), off, point.asymmetricWidth);
        text.AppendHtml(kSliderGap);
    }
}

} // namespace

void AppendCurveProperties(CPanelBuild& build, CCurve* curve)
{
    // The null test comes first so that the lookup never sees a null curve. A null curve and one
    // without a block then leave by the same return.
    CBlock* block = curve != nullptr ? build.document.FindBlockOfCurve(curve) : nullptr;
    if (block == nullptr)
        return;
    // States 0 and 3 need no fix icon. Other states get it and still go on to the remaining
    // controls, whereas AppendSegmentProperties stops for them.
    const int32_t state = block->GetCurveState(curve);
    if (state != 0 && state != 3)
        AppendCurveFixIcon(build, *curve);
    build.text.AppendCheckbox(CPanelText::Caption(u"Select"), WithId(u"select_curve_0x%p", curve),
                              curve->selected != 0, WithId(u"curve_select;0x%p;", curve), NoStructure(build));
    if (CallBlockPanel(build,
                       [&] { return block->BuildCurvePanel(build.document.GetBlockDocument(), curve); }))
        return;
    AppendCurveSliders(build, *block, *curve);
}

void AppendSegmentProperties(CPanelBuild& build, CCurve* curve, int32_t segment)
{
    CBlock* block = curve != nullptr ? build.document.FindBlockOfCurve(curve) : nullptr;
    if (block == nullptr)
        return;
    const int32_t state = block->GetCurveState(curve);
    if (state != 0 && state != 3)
        return;
    // Runs before the tests on width use and segment number, so the block also sees a negative
    // segment and can write a panel for a curve that uses no point width.
    if (CallBlockPanel(build, [&] {
            return block->BuildSegmentPanel(build.document.GetBlockDocument(), curve, segment);
        }))
        return;
    if (!block->UsesPointWidth(curve) || segment < 0)
        return;
    CCurveSegment single;
    // The null first argument leaves out the full list of segments; only the one asked for is
    // filled in.
    curve->SplitSegments(nullptr, &single, segment);
    const int32_t count = single.points.GetCount();
    if (count == 0)
        return;
    const bool off = NoEdit(build);
    AppendWidthSlider(build, CPanelText::Caption(u"Unified width"),
                      WithIdAndNumber(u"curve_segment_width_0x%p_%d", curve, segment),
                      WithIdAndNumber(u"#curve_segment_width;0x%p;%d;", curve, segment), off,
                      UnifiedSegmentWidth(single.points));
    build.text.AppendHtml(kSliderGap);
    if (count < 2)
        return;
    AppendWidthZoomSlider(build, CPanelText::Caption(u"Zoom width"),
                          WithIdAndNumber(u"curve_segment_width_zoom_0x%p_%d", curve, segment),
                          WithIdAndNumber(u"#curve_segment_width_zoom;0x%p;%d;", curve, segment), off);
    build.text.AppendHtml(kSliderGap);
}

void AppendPointProperties(CPanelBuild& build, CCurvePoint* point, int32_t breakSide)
{
    if (point == nullptr)
        return;
    // Written before the block lookup, so a point that belongs to no block still gets its "Select"
    // box and coordinates.
    build.text.AppendCheckbox(CPanelText::Caption(u"Select"), WithId(u"select_point_0x%p", point),
                              point->selected != 0, WithId(u"point_select;0x%p;", point), NoStructure(build));
    AppendPointCoordinates(build.text, *point);
    CBlock* block = nullptr;
    CCurve* curve = nullptr;
    if (!build.document.FindBlockAndCurveOfPoint(point, block, curve) || block == nullptr || curve == nullptr)
        return;
    int32_t side = breakSide;
    // A right side makes no sense when the curve does not split into more than one segment, so
    // side 4 becomes 2 and the slider shows width instead of endWidth. It has to happen before the
    // block's panel is built, because that panel and the sliders both receive the side.
    if (side == BreakSideRight && curve->segmented != 0 && curve->SplitSegments(nullptr, nullptr, -2) <= 1)
        side = BreakSideLeft;
    if (block->AllowsBreakPoint(curve)) {
        build.text.AppendCheckbox(CPanelText::Caption(u"Break"), WithId(u"break_point_0x%p", point),
                                  point->breakPoint != 0, WithId(u"point_break;0x%p;", point), NoEdit(build));
    }
    const bool written = CallBlockPanel(build, [&] {
        // Without a side the point is shown as part of the whole curve. Any other value goes to
        // the segment version, which also receives the side.
        if (side == BreakSideNone)
            return block->BuildPointPanel(build.document.GetBlockDocument(), curve, point);
        return block->BuildSegmentPointPanel(build.document.GetBlockDocument(), curve, point, side);
    });
    if (written)
        return;
    AppendPointSliders(build, *block, *curve, *point, side);
}
