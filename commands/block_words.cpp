// The block, curve and point words: selection, the panels' menus, names,
// colours, widths and weights, fixes and the block panels' setters.
//
// Threads: the rows run where the dispatcher runs them (dispatcher.h).
#include "commands/command_words.h"

#include "commands/dispatcher.h"
#include "commands/setter_command.h"
#include "document/model/block_tree.h"
#include "document/edit/block_commands.h"

namespace {

using namespace command_words;

// The block panels' setter words: the text is read here, once, and the typed
// command goes on to the setter table, which resolves, runs and records it.
void RunSetter(CDispatcher& d, const CCommandArgs& a)
{
    // Filled in by ParseSetterCommand and used only when that succeeds; the rows of the
    // "this_call" family have empty forms, so the fields after the word are not parsed before this
    // point.
    SSetterCommand command;
    if (!ParseSetterCommand(a, command)) {
        // A text that does not parse is dropped whole: it is refused with its full command text
        // and the setter table is never reached. The row's WORD_RUNS still answers true, which
        // records nothing because the row's rule is kOwn.
        d.Refuse(a.command, u"not a setter command");
        return;
    }
    // No d.Record here: the setter table records the command itself, and kOwn in the rows keeps
    // the dispatcher from adding a second undo entry.
    d.Target().RunSetterCommand(command);
}

// Has a handler of its own, unlike "curve_rename", because the tree must be sent as well as the
// name changed. The result goes back to the dispatcher, which under kWordAndText records the word,
// ";" and the new name, without the block's id.
bool BlockRename(CDispatcher& d, const CCommandArgs& a)
{
    // The result is kept rather than returned at once, since the topology has to go out after the
    // rename to carry the new name.
    const bool renamed = d.Target().Blocks().OnBlockRename(a.blocks[0], a.texts[0]);
    // Sent whether or not the rename was accepted; only the undo entry depends on the result.
    d.Target().Tree().SendTopology();
    return renamed;
}

// "curve_width_zoom" and its segment form: the field after the slider value
// names a snapshot step, or it is the final-value flag of a zoom.
void WidthZoom(CDispatcher& d, const CCommandArgs& a, bool segment)
{
    // Fields count from A1, the curve. The whole-curve word has its slider value in A2 and its
    // mode in A3; the segment word has the segment index in A2, which moves them to A3 and A4. The
    // rows' forms ("c" and "cI") stop before these two fields because the mode may be a step name
    // instead of a flag, so they are read here.
    const int valueField = segment ? 3 : 2;
    const CString& mode = a.A(valueField + 1);
    // Only the segment word's "cI" form fills ints[0]; for the whole-curve word it keeps its
    // default 0 and is not used.
    const int32_t index = a.ints[0];
    // The two step names are tested before anything is parsed, so a snapshot command's slider
    // field is never read. These steps return without recording, as they are not undo steps of
    // their own.
    if (mode == u"save_original_data") {
        if (segment)
            d.Target().Blocks().OnSaveSegmentOriginalData(a.curve, index);
        else
            d.Target().Blocks().OnSaveOriginalData(a.curve);
        return;
    }
    // Clearing takes neither curve nor index, so both words do the same here.
    if (mode == u"clear_original_data") {
        d.Target().Blocks().OnClearOriginalData();
        return;
    }
    double value = 0.0;
    bool final = false;
    // Both fields must parse before the zoom is touched; a non-finite slider value counts as a
    // failure too, so it cannot reach the widths.
    if (!ParseCommandDouble(a.A(valueField), value) || !ParseFinalFlag(mode, final)) {
        d.Refuse(a.command, u"a field does not parse");
        return;
    }
    // The operation gets the factor that MapSliderToFactor makes of the slider value, never the
    // raw value. A drag step runs with urgency 4 and the final value with urgency 2.
    const bool zoomed =
        segment ? d.Target().Blocks().OnCurveSegmentWidthZoom(a.curve, index, MapSliderToFactor(value),
                                                              UrgencyOf(final))
                : d.Target().Blocks().OnCurveWidthZoom(a.curve, MapSliderToFactor(value), UrgencyOf(final));
    // The rows are kOwn, so this is the only place where a zoom enters the undo history. A drag
    // that sends many previews and one final value leaves one entry, and a zoom that reports no
    // work leaves none.
    if (zoomed && final)
        d.Record(a.command);
}

// Shared by the colour and the dye word, which differ only in the setter they call. The "kBBBBB"
// form fills flags[0] to flags[4] in field order, and that order is what the setters receive.
void ColorSettings(CDispatcher& d, const CCommandArgs& a, bool dye)
{
    // CCommandArgs holds six flags while these words carry five, so exactly those five are copied
    // out.
    const bool flags[5] = {a.flags[0], a.flags[1], a.flags[2], a.flags[3], a.flags[4]};
    if (dye)
        d.Target().Blocks().OnBlockSetDyeSettings(a.blocks[0], flags);
    else
        d.Target().Blocks().OnBlockSetColorSettings(a.blocks[0], flags);
    // Comes after the setter, and passes on the whole command text, not just the word.
    d.Dialogs().SendColor2Settings(a.command);
}

// clang-format off
#define K (d.Target().Blocks())

// Each letter of a form fills the next free slot of its own kind: "kDIF" gives blocks[0],
// doubles[0], ints[0] and the urgency. So "block_set_hue" finds its integer in ints[0] although it
// is the third field, and divides by 255.0 to get a fraction: 51 becomes 0.2. A handler must read
// only slots its form fills. Rows that record use WORD_REPORTS so that a refused operation leaves
// no undo entry; WORD_RUNS always answers true. K works only inside handler bodies, as it expands
// to their parameter d.
const CCommandWord kWords[] = {
    {u"point_select", u"pB", WORD_RUNS(K.OnPointSelect(a.point, a.flags[0])), kNo, kDoc},
    {u"curve_select", u"cB", WORD_RUNS(K.OnCurveSelect(a.curve, a.flags[0])), kNo, kDoc},
    {u"block_select", u"kB", WORD_RUNS(K.OnBlockSelect(a.blocks[0], a.flags[0])), kNo, kDoc},
    {u"point_break", u"pB", WORD_REPORTS(K.OnPointBreak(a.point, a.flags[0])), kAlways, kDoc},
    {u"block_visible", u"kB", WORD_REPORTS(K.OnBlockVisible(a.blocks[0], a.flags[0])), kAlways, kDoc},
    {u"curve_rename", u"cU", WORD_REPORTS(K.OnCurveRename(a.curve, a.texts[0])), kWordAndText, kDoc},
    {u"block_rename", u"kU", BlockRename, kWordAndText, kDoc},
    {u"tool_point_show", u"pB", WORD_RUNS(K.OnToolPointShow(a.point, 0, a.flags[0])), kNo, kDoc},
    {u"tool_point_segment_show", u"pIB", WORD_RUNS(K.OnToolPointShow(a.point, a.ints[0], a.flags[0])), kNo, kDoc},
    {u"tool_curve_show", u"cB", WORD_RUNS(K.OnToolCurveShow(a.curve, -1, a.flags[0])), kNo, kDoc},
    {u"tool_curve_segment_show", u"cIB", WORD_RUNS(K.OnToolCurveShow(a.curve, a.ints[0], a.flags[0])), kNo, kDoc},
    {u"tool_block_show", u"kB", WORD_RUNS(K.OnToolBlockShow(a.blocks[0], a.flags[0])), kNo, kDoc},
    {u"block_set_color_type", u"kI", WORD_REPORTS(K.OnBlockSetColorType(a.blocks[0], a.ints[0])), kAlways, kDoc},
    {u"block_set_gradient_type_main", u"kI", WORD_REPORTS(K.OnBlockSetGradientTypeMain(a.blocks[0], a.ints[0])), kAlways, kDoc},
    {u"block_set_gradient_type_branch", u"kI", WORD_REPORTS(K.OnBlockSetGradientTypeBranch(a.blocks[0], a.ints[0])), kAlways, kDoc},
    {u"block_set_top_type", u"kI", WORD_REPORTS(K.OnBlockSetTopType(a.blocks[0], a.ints[0])), kAlways, kDoc},
    {u"block_set_highlight_power_main", u"kDF", WORD_REPORTS(K.OnBlockSetHighlightPowerMain(a.blocks[0], a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"block_set_highlight_power_branch", u"kDF", WORD_REPORTS(K.OnBlockSetHighlightPowerBranch(a.blocks[0], a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"block_set_bright", u"kDF", WORD_REPORTS(K.OnBlockSetBright(a.blocks[0], a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"block_set_transparent_1", u"kDF", WORD_REPORTS(K.OnBlockSetTransparent1(a.blocks[0], a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"block_set_transparent_2", u"kDF", WORD_REPORTS(K.OnBlockSetTransparent2(a.blocks[0], a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"block_set_color_1", u"kIIIIF", WORD_REPORTS(K.OnBlockSetColor1(a.blocks[0], a.ints[0], a.ints[1], a.ints[2], a.ints[3], a.urgency)), kIfFinal, kDoc},
    {u"block_set_color_2", u"kIIIIF", WORD_REPORTS(K.OnBlockSetColor2(a.blocks[0], a.ints[0], a.ints[1], a.ints[2], a.ints[3], a.urgency)), kIfFinal, kDoc},
    {u"block_set_dye_1", u"kIIIIF", WORD_REPORTS(K.OnBlockSetDye1(a.blocks[0], a.ints[0], a.ints[1], a.ints[2], a.ints[3], a.urgency)), kIfFinal, kDoc},
    {u"block_set_dye_2", u"kIIIIF", WORD_REPORTS(K.OnBlockSetDye2(a.blocks[0], a.ints[0], a.ints[1], a.ints[2], a.ints[3], a.urgency)), kIfFinal, kDoc},
    {u"block_set_hue", u"kDIF", WORD_REPORTS(K.OnBlockSetHue(a.blocks[0], a.doubles[0], a.ints[0] / 255.0, a.urgency)), kIfFinal, kDoc},
    {u"block_transparent_exchange", u"k", WORD_REPORTS(K.OnBlockTransparentExchange(a.blocks[0])), kAlways, kDoc},
    {u"block_set_color_exchange", u"k", WORD_REPORTS(K.OnBlockSetColorExchange(a.blocks[0])), kAlways, kDoc},
    {u"block_set_dye_exchange", u"k", WORD_REPORTS(K.OnBlockSetDyeExchange(a.blocks[0])), kAlways, kDoc},
    {u"block_show_effectee", u"k", WORD_RUNS(K.OnBlockShowEffectee(a.blocks[0])), kNo, kDoc},
    {u"block_show_effector", u"k", WORD_RUNS(K.OnBlockShowEffector(a.blocks[0])), kNo, kDoc},
    {u"block_set_color_settings", u"kBBBBB", WORD_RUNS(ColorSettings(d, a, false)), kNo, kDoc},
    {u"block_set_dye_settings", u"kBBBBB", WORD_RUNS(ColorSettings(d, a, true)), kNo, kDoc},
    {u"curve_width", u"cDF", WORD_REPORTS(K.OnCurveWidth(a.curve, a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"curve_width_zoom", u"c", WORD_RUNS(WidthZoom(d, a, false)), kOwn, kDoc},
    {u"curve_segment_width", u"cIDF", WORD_REPORTS(K.OnCurveSegmentWidth(a.curve, a.ints[0], a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"curve_segment_width_zoom", u"cI", WORD_RUNS(WidthZoom(d, a, true)), kOwn, kDoc},
    {u"point_width", u"pDF", WORD_REPORTS(K.OnPointWidth(a.point, a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"point_width_end", u"pDF", WORD_REPORTS(K.OnPointWidthEnd(a.point, a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"curve_peak_position", u"cDF", WORD_REPORTS(K.OnCurvePeakPosition(a.curve, a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"point_peak_position", u"pDF", WORD_REPORTS(K.OnPointPeakPosition(a.point, a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"curve_asymmetric_width", u"cDF", WORD_REPORTS(K.OnCurveAsymmetricWidth(a.curve, a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"point_asymmetric_width", u"pDF", WORD_REPORTS(K.OnPointAsymmetricWidth(a.point, a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"curve_main_weight", u"cDF", WORD_REPORTS(K.OnCurveMainWeight(a.curve, a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"point_main_weight", u"pDF", WORD_REPORTS(K.OnPointMainWeight(a.point, a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"block_set_top_position", u"kDDF", WORD_REPORTS(K.OnBlockSetTopPosition(a.blocks[0], a.doubles[0], a.doubles[1], a.urgency)), kIfFinal, kDoc},
    {u"curve_set_top_position", u"cDDF", WORD_RUNS(), kIfFinal, kDoc},
    {u"point_set_top_position", u"pDDF", WORD_RUNS(), kIfFinal, kDoc},
    {u"fix_block", u"k", WORD_RUNS(K.OnFixBlock(a.blocks[0])), kNo, kDoc},
    {u"fix_curve", u"c", WORD_RUNS(K.OnFixCurve(a.curve)), kNo, kDoc},
    {u"select_all", u"B", WORD_RUNS(K.OnSelectAll(a.flags[0])), kNo, kDoc},
    {u"menu_block_curve_point", u"", WORD_RUNS(K.OnMenuBlockCurvePoint()), kNo, kDoc},
    {u"menu_blocks", u"", WORD_RUNS(K.OnMenuBlocks()), kNo, kDoc},
    {u"menu_add_block", u"", WORD_RUNS(K.OnMenuAddBlock()), kNo, kDoc},
    {u"menu_edit_tool", u"", WORD_RUNS(K.OnMenuEditTool()), kNo, kDoc},
    {u"menu_display", u"", WORD_RUNS(K.OnMenuDisplay()), kNo, kDoc},
    {u"menu_file", u"", WORD_RUNS(K.OnMenuFile()), kNo, kDoc},
    {u"this_call", u"", WORD_RUNS(RunSetter(d, a)), kOwn, kDoc},
    {u"this_call_bool", u"", WORD_RUNS(RunSetter(d, a)), kOwn, kDoc},
    {u"this_call_int", u"", WORD_RUNS(RunSetter(d, a)), kOwn, kDoc},
    {u"this_call_double", u"", WORD_RUNS(RunSetter(d, a)), kOwn, kDoc},
    {u"this_call_pointer_double", u"", WORD_RUNS(RunSetter(d, a)), kOwn, kDoc},
    {u"this_call_pointer_pointer_double", u"", WORD_RUNS(RunSetter(d, a)), kOwn, kDoc},
    {u"this_call_pointer_int_double", u"", WORD_RUNS(RunSetter(d, a)), kOwn, kDoc},
    {u"this_call_pointer_pointer_int_double", u"", WORD_RUNS(RunSetter(d, a)), kOwn, kDoc},
};

#undef K
// clang-format on

} // namespace

// Gives the dispatcher a view of the table, not a copy; the rows have static storage, so the span
// stays valid as long as the program runs.
std::span<const CCommandWord> BlockWords()
{
    // The span takes its length from the array, so a new row needs no count changed here.
    return kWords;
}
