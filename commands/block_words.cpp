// The block, curve and point words: selection, the panels' menus, names,
// colours, widths and weights, fixes and the block panels' setters.
//
// Threads: the rows run where the dispatcher runs them (dispatcher.h).
#include "commands/command_words.h"

#include "commands/dispatcher.h"

namespace {

using namespace command_words;

bool BlockRename(CDispatcher& d, const CCommandArgs& a)
{
    const bool renamed = d.Target().OnBlockRename(a.blocks[0], a.texts[0]);
    d.Target().SendTreeTopology();
    return renamed;
}

// "curve_width_zoom" and its segment form: the field after the slider value
// names a snapshot step, or it is the final-value flag of a zoom.
void WidthZoom(CDispatcher& d, const CCommandArgs& a, bool segment)
{
    const int valueField = segment ? 3 : 2;
    const CString& mode = a.A(valueField + 1);
    const int32_t index = a.ints[0];
    if (mode == u"save_original_data") {
        if (segment)
            d.Target().OnSaveSegmentOriginalData(a.curve, index);
        else
            d.Target().OnSaveOriginalData(a.curve);
        return;
    }
    if (mode == u"clear_original_data") {
        d.Target().OnClearOriginalData();
        return;
    }
    double value = 0.0;
    bool final = false;
    if (!ParseCommandDouble(a.A(valueField), value) || !ParseFinalFlag(mode, final)) {
        d.Refuse(a.command, u"a field does not parse");
        return;
    }
    const bool zoomed =
        segment
            ? d.Target().OnCurveSegmentWidthZoom(a.curve, index, MapSliderToFactor(value), UrgencyOf(final))
            : d.Target().OnCurveWidthZoom(a.curve, MapSliderToFactor(value), UrgencyOf(final));
    if (zoomed && final)
        d.Record(a.command);
}

void ColorSettings(CDispatcher& d, const CCommandArgs& a, bool dye)
{
    const bool* f = a.flags;
    if (dye)
        d.Target().OnBlockSetDyeSettings(a.blocks[0], f[0], f[1], f[2], f[3], f[4]);
    else
        d.Target().OnBlockSetColorSettings(a.blocks[0], f[0], f[1], f[2], f[3], f[4]);
    d.Dialogs().SendColor2Settings(a.command);
}

// clang-format off
#define T (d.Target())

const CCommandWord kWords[] = {
    {u"point_select", u"pB", WORD_RUNS(T.OnPointSelect(a.point, a.flags[0])), kNo, kDoc},
    {u"curve_select", u"cB", WORD_RUNS(T.OnCurveSelect(a.curve, a.flags[0])), kNo, kDoc},
    {u"block_select", u"kB", WORD_RUNS(T.OnBlockSelect(a.blocks[0], a.flags[0])), kNo, kDoc},
    {u"point_break", u"pB", WORD_REPORTS(T.OnPointBreak(a.ownerBlock, a.ownerCurve, a.point, a.flags[0])), kAlways, kDoc},
    {u"block_visible", u"kB", WORD_REPORTS(T.OnBlockVisible(a.blocks[0], a.flags[0])), kAlways, kDoc},
    {u"curve_rename", u"cU", WORD_REPORTS(T.OnCurveRename(a.curve, a.texts[0])), kWordAndText, kDoc},
    {u"block_rename", u"kU", BlockRename, kWordAndText, kDoc},
    {u"tool_point_show", u"pB", WORD_RUNS(T.OnToolPointShow(a.point, 0, a.flags[0])), kNo, kDoc},
    {u"tool_point_segment_show", u"pIB", WORD_RUNS(T.OnToolPointShow(a.point, a.ints[0], a.flags[0])), kNo, kDoc},
    {u"tool_curve_show", u"cB", WORD_RUNS(T.OnToolCurveShow(a.curve, -1, a.flags[0])), kNo, kDoc},
    {u"tool_curve_segment_show", u"cIB", WORD_RUNS(T.OnToolCurveShow(a.curve, a.ints[0], a.flags[0])), kNo, kDoc},
    {u"tool_block_show", u"kB", WORD_RUNS(T.OnToolBlockShow(a.blocks[0], a.flags[0])), kNo, kDoc},
    {u"block_set_color_type", u"kI", WORD_REPORTS(T.OnBlockSetColorType(a.blocks[0], a.ints[0])), kAlways, kDoc},
    {u"block_set_gradient_type_main", u"kI", WORD_REPORTS(T.OnBlockSetGradientTypeMain(a.blocks[0], a.ints[0])), kAlways, kDoc},
    {u"block_set_gradient_type_branch", u"kI", WORD_REPORTS(T.OnBlockSetGradientTypeBranch(a.blocks[0], a.ints[0])), kAlways, kDoc},
    {u"block_set_top_type", u"kI", WORD_REPORTS(T.OnBlockSetTopType(a.blocks[0], a.ints[0])), kAlways, kDoc},
    {u"block_set_highlight_power_main", u"kDF", WORD_REPORTS(T.OnBlockSetHighlightPowerMain(a.blocks[0], a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"block_set_highlight_power_branch", u"kDF", WORD_REPORTS(T.OnBlockSetHighlightPowerBranch(a.blocks[0], a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"block_set_bright", u"kDF", WORD_REPORTS(T.OnBlockSetBright(a.blocks[0], a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"block_set_transparent_1", u"kDF", WORD_REPORTS(T.OnBlockSetTransparent1(a.blocks[0], a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"block_set_transparent_2", u"kDF", WORD_REPORTS(T.OnBlockSetTransparent2(a.blocks[0], a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"block_set_color_1", u"kIIIIF", WORD_REPORTS(T.OnBlockSetColor1(a.blocks[0], a.ints[0], a.ints[1], a.ints[2], a.ints[3], a.urgency)), kIfFinal, kDoc},
    {u"block_set_color_2", u"kIIIIF", WORD_REPORTS(T.OnBlockSetColor2(a.blocks[0], a.ints[0], a.ints[1], a.ints[2], a.ints[3], a.urgency)), kIfFinal, kDoc},
    {u"block_set_dye_1", u"kIIIIF", WORD_REPORTS(T.OnBlockSetDye1(a.blocks[0], a.ints[0], a.ints[1], a.ints[2], a.ints[3], a.urgency)), kIfFinal, kDoc},
    {u"block_set_dye_2", u"kIIIIF", WORD_REPORTS(T.OnBlockSetDye2(a.blocks[0], a.ints[0], a.ints[1], a.ints[2], a.ints[3], a.urgency)), kIfFinal, kDoc},
    {u"block_set_hue", u"kDIF", WORD_REPORTS(T.OnBlockSetHue(a.blocks[0], a.doubles[0], a.ints[0] / 255.0, a.urgency)), kIfFinal, kDoc},
    {u"block_transparent_exchange", u"k", WORD_REPORTS(T.OnBlockTransparentExchange(a.blocks[0])), kAlways, kDoc},
    {u"block_set_color_exchange", u"k", WORD_REPORTS(T.OnBlockSetColorExchange(a.blocks[0])), kAlways, kDoc},
    {u"block_set_dye_exchange", u"k", WORD_REPORTS(T.OnBlockSetDyeExchange(a.blocks[0])), kAlways, kDoc},
    {u"block_show_effectee", u"k", WORD_RUNS(T.OnBlockShowEffectee(a.blocks[0])), kNo, kDoc},
    {u"block_show_effector", u"k", WORD_RUNS(T.OnBlockShowEffector(a.blocks[0])), kNo, kDoc},
    {u"block_set_color_settings", u"kBBBBB", WORD_RUNS(ColorSettings(d, a, false)), kNo, kDoc},
    {u"block_set_dye_settings", u"kBBBBB", WORD_RUNS(ColorSettings(d, a, true)), kNo, kDoc},
    {u"curve_width", u"cDF", WORD_REPORTS(T.OnCurveWidth(a.curve, a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"curve_width_zoom", u"c", WORD_RUNS(WidthZoom(d, a, false)), kOwn, kDoc},
    {u"curve_segment_width", u"cIDF", WORD_REPORTS(T.OnCurveSegmentWidth(a.curve, a.ints[0], a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"curve_segment_width_zoom", u"cI", WORD_RUNS(WidthZoom(d, a, true)), kOwn, kDoc},
    {u"point_width", u"pDF", WORD_REPORTS(T.OnPointWidth(a.point, a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"point_width_end", u"pDF", WORD_REPORTS(T.OnPointWidthEnd(a.point, a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"curve_peak_position", u"cDF", WORD_REPORTS(T.OnCurvePeakPosition(a.curve, a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"point_peak_position", u"pDF", WORD_REPORTS(T.OnPointPeakPosition(a.point, a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"curve_asymmetric_width", u"cDF", WORD_REPORTS(T.OnCurveAsymmetricWidth(a.curve, a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"point_asymmetric_width", u"pDF", WORD_REPORTS(T.OnPointAsymmetricWidth(a.point, a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"curve_main_weight", u"cDF", WORD_REPORTS(T.OnCurveMainWeight(a.curve, 1.0 - a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"point_main_weight", u"pDF", WORD_REPORTS(T.OnPointMainWeight(a.point, 1.0 - a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"block_set_top_position", u"kDDF", WORD_REPORTS(T.OnBlockSetTopPosition(a.blocks[0], a.doubles[0], a.doubles[1], a.urgency)), kIfFinal, kDoc},
    {u"curve_set_top_position", u"cDDF", WORD_RUNS(), kIfFinal, kDoc},
    {u"point_set_top_position", u"pDDF", WORD_RUNS(), kIfFinal, kDoc},
    {u"fix_block", u"k", WORD_RUNS(T.OnFixBlock(a.blocks[0])), kNo, kDoc},
    {u"fix_curve", u"c", WORD_RUNS(T.OnFixCurve(a.curve)), kNo, kDoc},
    {u"select_all", u"B", WORD_RUNS(T.OnSelectAll(a.flags[0])), kNo, kDoc},
    {u"menu_block_curve_point", u"", WORD_RUNS(T.OnMenuBlockCurvePoint()), kNo, kDoc},
    {u"menu_blocks", u"", WORD_RUNS(T.OnMenuBlocks()), kNo, kDoc},
    {u"menu_add_block", u"", WORD_RUNS(T.OnMenuAddBlock()), kNo, kDoc},
    {u"menu_edit_tool", u"", WORD_RUNS(T.OnMenuEditTool()), kNo, kDoc},
    {u"menu_display", u"", WORD_RUNS(T.OnMenuDisplay()), kNo, kDoc},
    {u"menu_file", u"", WORD_RUNS(T.OnMenuFile()), kNo, kDoc},
    {u"this_call", u"", WORD_RUNS(T.RunSetterCommand(a.command)), kOwn, kDoc},
    {u"this_call_bool", u"", WORD_RUNS(T.RunSetterCommand(a.command)), kOwn, kDoc},
    {u"this_call_int", u"", WORD_RUNS(T.RunSetterCommand(a.command)), kOwn, kDoc},
    {u"this_call_double", u"", WORD_RUNS(T.RunSetterCommand(a.command)), kOwn, kDoc},
    {u"this_call_pointer_double", u"", WORD_RUNS(T.RunSetterCommand(a.command)), kOwn, kDoc},
    {u"this_call_pointer_pointer_double", u"", WORD_RUNS(T.RunSetterCommand(a.command)), kOwn, kDoc},
    {u"this_call_pointer_int_double", u"", WORD_RUNS(T.RunSetterCommand(a.command)), kOwn, kDoc},
    {u"this_call_pointer_pointer_int_double", u"", WORD_RUNS(T.RunSetterCommand(a.command)), kOwn, kDoc},
};

#undef T
// clang-format on

} // namespace

std::span<const CCommandWord> BlockWords()
{
    return kWords;
}
