#include "commands/dispatcher.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include "foundation/text/dictionary.h"
#include "foundation/text/text_utilities.h"
#include "pages/dialog_page.h"
#include "pages/page_rows.h"
#include "pages/tool_page.h"
#include "platform/format.h"

// What a word records in the undo history after its operation; nothing when
// the operation reports that it did nothing (a refused or stale object).
enum class EUndo : uint8_t {
    kNo,
    kAlways,      // the whole command text
    kIfFinal,     // the whole command text, when the final-value flag is set
    kWordAndText, // the word, ";" and the first text field (an unescaped name)
    kOwn,         // the handler records (or the setter table does)
};

// How a word behaves when it arrives while another command is running, and
// from which threads it may come.
enum class EReentry : uint8_t {
    kPage,         // drives pages or the program only: runs at once
    kAnyThread,    // like kPage, and the shop's command thread may send it too
    kDocument,     // changes the document: waits while another document command runs,
                   // and later ones wait while it runs
    kDocumentFree, // waits like a document command, but holds nothing across the modal
                   // it runs, so the modal's answers get through
};

struct CDispatcher::SArgs {
    CString command;    // without its "#"
    CString fields[10]; // word, argument text, A1..A7, A8 and the rest

    const CString& A(int n) const { return fields[n + 1]; }
    const CString& ArgumentText() const { return fields[1]; }

    CBlock* blocks[2] = {};
    CCurve* curve = nullptr;
    CCurvePoint* point = nullptr;
    CBlock* ownerBlock = nullptr; // the block of the curve or point
    CCurve* ownerCurve = nullptr; // the curve of the point
    CTreeItem* items[3] = {};
    int32_t ints[6] = {};
    double doubles[3] = {};
    bool flags[6] = {};
    CString texts[2];
    bool final = false;
    EUpdateUrgency urgency = UpdateUrgencyFull;
};

// A handler answers whether its operation did its work: the undo rule of the
// word applies only then.
using Handler = bool (*)(CDispatcher&, const CDispatcher::SArgs&);

// One word of the table. Forms, one letter per field from A1 on:
//   k block, c curve, p point, e tree item, o tree item or none (0),
//   I integer, B flag, D number, T text, U unescaped text, F final-value flag.
// Fields past the forms are the handler's to read.
struct CDispatcher::SWord {
    const char16_t* word;
    const char16_t* forms;
    Handler handler;
    EUndo undo;
    EReentry reentry;
};

namespace {

using Args = CDispatcher::SArgs;
using D = CDispatcher;

constexpr EUndo kNo = EUndo::kNo;
constexpr EUndo kAlways = EUndo::kAlways;
constexpr EUndo kIfFinal = EUndo::kIfFinal;
constexpr EUndo kWordAndText = EUndo::kWordAndText;
constexpr EUndo kOwn = EUndo::kOwn;
constexpr EReentry kPage = EReentry::kPage;
constexpr EReentry kAnyThread = EReentry::kAnyThread;
constexpr EReentry kDoc = EReentry::kDocument;
constexpr EReentry kDocFree = EReentry::kDocumentFree;
// The canvas's clicks, keys and the finish of a new block hand the canvas
// interaction work that it does partly through commands of its own (a
// shortcut's word, a preset's colour words and its colour page): those are
// steps of the running command and must run inside it, in order, not after
// it.
constexpr EReentry kCanvas = EReentry::kDocumentFree;

// ---- Field parsers ("C" locale: the platform scanner never reads the locale) ----

bool ParseInt(const CString& field, int32_t& value)
{
    return ScanText(field.GetString(), u"%d", &value) == 1;
}

bool ParseDouble(const CString& field, double& value)
{
    return ScanText(field.GetString(), u"%lf", &value) == 1 && std::isfinite(value);
}

// A "0x%p" field as a stream id; false when it does not parse or cannot be
// one (ids are 32 bits).
bool ParseId(const CString& field, uint32_t& id)
{
    void* pointer = nullptr;
    if (ScanText(field.GetString(), u"0x%p", &pointer) != 1)
        return false;
    const uintptr_t value = reinterpret_cast<uintptr_t>(pointer);
    if (value > std::numeric_limits<uint32_t>::max())
        return false;
    id = static_cast<uint32_t>(value);
    return true;
}

// 127.5 gives 128: half away from zero, kept within a byte.
int32_t RateToByte(double rate)
{
    return static_cast<int32_t>(std::lround(std::clamp(rate * 255.0, 0.0, 255.0)));
}

bool IsFinalFlag(const CString& field, bool& final)
{
    int32_t flag = 0;
    if (!ParseInt(field, flag))
        return false;
    final = flag != 0;
    return true;
}

EUpdateUrgency UrgencyOf(bool final)
{
    return final ? UpdateUrgencyFull : UpdateUrgencyDragPreview;
}

// ---- Handlers that need more than one call ----

bool NewStarBlockAngle(D& d, const Args& a)
{
    if (!d.Target().SetNewStarArmCount(a.ints[0])) {
        d.Refuse(a.command, u"a star has 3 to 7 arms");
        return false;
    }
    d.Target().OnNewBlock(7, true, true);
    return true;
}

bool BlockRename(D& d, const Args& a)
{
    const bool renamed = d.Target().OnBlockRename(a.blocks[0], a.texts[0]);
    d.Target().SendTreeTopology();
    return renamed;
}

// "curve_width_zoom" and its segment form: the field after the slider value
// names a snapshot step, or it is the final-value flag of a zoom.
void WidthZoom(D& d, const Args& a, bool segment)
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
    if (!ParseDouble(a.A(valueField), value) || !IsFinalFlag(mode, final)) {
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

bool BackgroundSet(D& d, const Args& a)
{
    CString path;
    if (!d.Target().OnBackgroundSet(path))
        return false;
    d.Record(a.command + u";" + path);
    return true;
}

bool ProductInformation(D& d, const Args& a)
{
    const std::vector<uint8_t> before = d.Target().ProductInformationBytes();
    d.Host().ShowProductInformationDialog();
    if (d.Target().ProductInformationBytes() == before)
        return false;
    d.Record(a.command);
    return true;
}

bool SetProductInformation(D& d, const Args& a)
{
    std::vector<CString> texts;
    for (int n = 1; n <= 7; ++n)
        texts.push_back(a.A(n));
    d.Target().SetProductInformationFromDialog(texts);
    return true;
}

void ColorSettings(D& d, const Args& a, bool dye)
{
    const bool* f = a.flags;
    if (dye)
        d.Target().OnBlockSetDyeSettings(a.blocks[0], f[0], f[1], f[2], f[3], f[4]);
    else
        d.Target().OnBlockSetColorSettings(a.blocks[0], f[0], f[1], f[2], f[3], f[4]);
    d.Dialogs().SendColor2Settings(a.command);
}

// ---- The table ----
// clang-format off
#define T (d.Target())
#define H (d.Host())
#define G (d.Dialogs())
#define ON(body) [](D& d, const Args& a) { (void)d; (void)a; body; return true; }
#define DID(call) [](D& d, const Args& a) { (void)a; return call; }

const CDispatcher::SWord kWords[] = {
    {u"intialize", u"T", ON(d.OnInitialize(a.texts[0])), kNo, kDoc},
    {u"on_shell_size", u"", ON(H.BringToolWindowToTop()), kNo, kPage},
    {u"command_none", u"", ON(T.OnCommandNone()), kNo, kDoc},
    {u"move", u"B", ON(T.OnMove(a.flags[0])), kNo, kDoc},
    {u"zoom", u"B", ON(T.OnZoom(a.flags[0])), kNo, kDoc},
    {u"rotate", u"B", ON(T.OnRotate(a.flags[0])), kNo, kDoc},
    {u"new_solid_block", u"", ON(T.OnNewBlock(1, false, false)), kNo, kDoc},
    {u"new_snake_block", u"", ON(T.OnNewBlock(3, false, true)), kNo, kDoc},
    {u"new_ring_block", u"", ON(T.OnNewBlock(4, false, false)), kNo, kDoc},
    {u"new_hilltop_block", u"", ON(T.OnNewBlock(5, false, false)), kNo, kDoc},
    {u"new_ridge_block", u"", ON(T.OnNewBlock(2, true, false)), kNo, kDoc},
    {u"new_concenter_block", u"", ON(T.OnNewBlock(6, true, false)), kNo, kDoc},
    {u"new_hair_block", u"", ON(T.OnNewBlock(8, true, false)), kNo, kDoc},
    {u"new_eyebrow_block", u"", ON(T.OnNewBlock(9, true, true)), kNo, kDoc},
    {u"new_eyelash_block", u"", ON(T.OnNewBlock(10, true, true)), kNo, kDoc},
    {u"new_star_block_angle", u"I", NewStarBlockAngle, kNo, kDoc},
    {u"new_star_block", u"", ON(T.OnNewStarBlock()), kNo, kDoc},
    {u"new_fur_block", u"", ON(T.OnNewFurBlock()), kNo, kDoc},
    {u"new_step_by_step_block_finish", u"", ON(T.OnNewStepByStepBlockFinish()), kNo, kCanvas},
    {u"cancel_new_classic_block", u"", ON(T.OnCancelNewClassicBlock()), kNo, kDoc},
    {u"point_select", u"pB", ON(T.OnPointSelect(a.point, a.flags[0])), kNo, kDoc},
    {u"curve_select", u"cB", ON(T.OnCurveSelect(a.curve, a.flags[0])), kNo, kDoc},
    {u"block_select", u"kB", ON(T.OnBlockSelect(a.blocks[0], a.flags[0])), kNo, kDoc},
    {u"point_break", u"pB", DID(T.OnPointBreak(a.ownerBlock, a.ownerCurve, a.point, a.flags[0])), kAlways, kDoc},
    {u"block_visible", u"kB", DID(T.OnBlockVisible(a.blocks[0], a.flags[0])), kAlways, kDoc},
    {u"curve_rename", u"cU", DID(T.OnCurveRename(a.curve, a.texts[0])), kWordAndText, kDoc},
    {u"block_rename", u"kU", BlockRename, kWordAndText, kDoc},
    {u"tool_point_show", u"pB", ON(T.OnToolPointShow(a.point, 0, a.flags[0])), kNo, kDoc},
    {u"tool_point_segment_show", u"pIB", ON(T.OnToolPointShow(a.point, a.ints[0], a.flags[0])), kNo, kDoc},
    {u"tool_curve_show", u"cB", ON(T.OnToolCurveShow(a.curve, -1, a.flags[0])), kNo, kDoc},
    {u"tool_curve_segment_show", u"cIB", ON(T.OnToolCurveShow(a.curve, a.ints[0], a.flags[0])), kNo, kDoc},
    {u"tool_block_show", u"kB", ON(T.OnToolBlockShow(a.blocks[0], a.flags[0])), kNo, kDoc},
    {u"block_set_color_type", u"kI", DID(T.OnBlockSetColorType(a.blocks[0], a.ints[0])), kAlways, kDoc},
    {u"block_set_gradient_type_main", u"kI", DID(T.OnBlockSetGradientTypeMain(a.blocks[0], a.ints[0])), kAlways, kDoc},
    {u"block_set_gradient_type_branch", u"kI", DID(T.OnBlockSetGradientTypeBranch(a.blocks[0], a.ints[0])), kAlways, kDoc},
    {u"block_set_top_type", u"kI", DID(T.OnBlockSetTopType(a.blocks[0], a.ints[0])), kAlways, kDoc},
    {u"block_set_highlight_power_main", u"kDF", DID(T.OnBlockSetHighlightPowerMain(a.blocks[0], a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"block_set_highlight_power_branch", u"kDF", DID(T.OnBlockSetHighlightPowerBranch(a.blocks[0], a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"block_set_bright", u"kDF", DID(T.OnBlockSetBright(a.blocks[0], a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"block_set_transparent_1", u"kDF", DID(T.OnBlockSetTransparent1(a.blocks[0], a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"block_set_transparent_2", u"kDF", DID(T.OnBlockSetTransparent2(a.blocks[0], a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"block_set_color_1", u"kIIIIF", DID(T.OnBlockSetColor1(a.blocks[0], a.ints[0], a.ints[1], a.ints[2], a.ints[3], a.urgency)), kIfFinal, kDoc},
    {u"block_set_color_2", u"kIIIIF", DID(T.OnBlockSetColor2(a.blocks[0], a.ints[0], a.ints[1], a.ints[2], a.ints[3], a.urgency)), kIfFinal, kDoc},
    {u"block_set_dye_1", u"kIIIIF", DID(T.OnBlockSetDye1(a.blocks[0], a.ints[0], a.ints[1], a.ints[2], a.ints[3], a.urgency)), kIfFinal, kDoc},
    {u"block_set_dye_2", u"kIIIIF", DID(T.OnBlockSetDye2(a.blocks[0], a.ints[0], a.ints[1], a.ints[2], a.ints[3], a.urgency)), kIfFinal, kDoc},
    {u"block_set_hue", u"kDIF", DID(T.OnBlockSetHue(a.blocks[0], a.doubles[0], a.ints[0] / 255.0, a.urgency)), kIfFinal, kDoc},
    {u"block_transparent_exchange", u"k", DID(T.OnBlockTransparentExchange(a.blocks[0])), kAlways, kDoc},
    {u"block_set_color_exchange", u"k", DID(T.OnBlockSetColorExchange(a.blocks[0])), kAlways, kDoc},
    {u"block_set_dye_exchange", u"k", DID(T.OnBlockSetDyeExchange(a.blocks[0])), kAlways, kDoc},
    {u"block_show_effectee", u"k", ON(T.OnBlockShowEffectee(a.blocks[0])), kNo, kDoc},
    {u"block_show_effector", u"k", ON(T.OnBlockShowEffector(a.blocks[0])), kNo, kDoc},
    {u"block_color_2_settings_show", u"", ON(G.OnColor2SettingsShow(a.ArgumentText())), kNo, kPage},
    {u"block_set_color_settings", u"kBBBBB", ON(ColorSettings(d, a, false)), kNo, kDoc},
    {u"block_set_dye_settings", u"kBBBBB", ON(ColorSettings(d, a, true)), kNo, kDoc},
    {u"curve_width", u"cDF", DID(T.OnCurveWidth(a.curve, a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"curve_width_zoom", u"c", ON(WidthZoom(d, a, false)), kOwn, kDoc},
    {u"curve_segment_width", u"cIDF", DID(T.OnCurveSegmentWidth(a.curve, a.ints[0], a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"curve_segment_width_zoom", u"cI", ON(WidthZoom(d, a, true)), kOwn, kDoc},
    {u"point_width", u"pDF", DID(T.OnPointWidth(a.point, a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"point_width_end", u"pDF", DID(T.OnPointWidthEnd(a.point, a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"curve_peak_position", u"cDF", DID(T.OnCurvePeakPosition(a.curve, a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"point_peak_position", u"pDF", DID(T.OnPointPeakPosition(a.point, a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"curve_asymmetric_width", u"cDF", DID(T.OnCurveAsymmetricWidth(a.curve, a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"point_asymmetric_width", u"pDF", DID(T.OnPointAsymmetricWidth(a.point, a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"curve_main_weight", u"cDF", DID(T.OnCurveMainWeight(a.curve, 1.0 - a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"point_main_weight", u"pDF", DID(T.OnPointMainWeight(a.point, 1.0 - a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"block_set_top_position", u"kDDF", DID(T.OnBlockSetTopPosition(a.blocks[0], a.doubles[0], a.doubles[1], a.urgency)), kIfFinal, kDoc},
    {u"curve_set_top_position", u"cDDF", ON(), kIfFinal, kDoc},
    {u"point_set_top_position", u"pDDF", ON(), kIfFinal, kDoc},
    {u"insert_point", u"B", ON(T.OnInsertPoint(a.flags[0])), kNo, kDoc},
    {u"delete_point", u"B", ON(T.OnDeletePoint(a.flags[0])), kNo, kDoc},
    {u"delete_curve", u"B", ON(T.OnDeleteCurve(a.flags[0])), kNo, kDoc},
    {u"delete_block", u"B", ON(T.OnDeleteBlock(a.flags[0])), kNo, kDoc},
    {u"fix_block", u"k", ON(T.OnFixBlock(a.blocks[0])), kNo, kDoc},
    {u"fix_curve", u"c", ON(T.OnFixCurve(a.curve)), kNo, kDoc},
    {u"new_curve_finish", u"", ON(T.OnNewCurveFinish()), kNo, kDoc},
    {u"fix_block_finish", u"", ON(T.OnFixBlockFinish()), kNo, kDoc},
    {u"fix_curve_finish", u"", ON(T.OnFixCurveFinish()), kNo, kDoc},
    {u"select_all", u"B", ON(T.OnSelectAll(a.flags[0])), kNo, kDoc},
    {u"menu_block_curve_point", u"", ON(T.OnMenuBlockCurvePoint()), kNo, kDoc},
    {u"menu_blocks", u"", ON(T.OnMenuBlocks()), kNo, kDoc},
    {u"menu_add_block", u"", ON(T.OnMenuAddBlock()), kNo, kDoc},
    {u"menu_edit_tool", u"", ON(T.OnMenuEditTool()), kNo, kDoc},
    {u"menu_display", u"", ON(T.OnMenuDisplay()), kNo, kDoc},
    {u"menu_file", u"", ON(T.OnMenuFile()), kNo, kDoc},
    {u"zoom_all", u"", ON(T.OnZoomAll(true)), kNo, kDoc},
    {u"zoom_selection", u"", ON(T.OnZoomAll(false)), kNo, kDoc},
    {u"zoom_file", u"", ON(T.OnZoomFile()), kNo, kDoc},
    {u"refresh", u"", ON(T.OnRefresh()), kNo, kDoc},
    {u"dislay_aspect_ratio", u"DF", DID(T.OnDisplayAspectRatio(a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"display_margin_color_1", u"IIIF", ON(T.OnDisplayMarginColor1(a.ints[0], a.ints[1], a.ints[2], a.urgency)), kIfFinal, kDoc},
    {u"display_margin_color_2", u"IIIF", ON(T.OnDisplayMarginColor2(a.ints[0], a.ints[1], a.ints[2], a.urgency)), kIfFinal, kDoc},
    {u"display_canvas_color", u"IIIIF", ON(T.OnDisplayCanvasColor(a.ints[0], a.ints[1], a.ints[2], a.ints[3], a.urgency)), kIfFinal, kDoc},
    {u"display_margin_canvas_color_default", u"", ON(T.OnDisplayMarginCanvasColorDefault()), kAlways, kDoc},
    {u"background_set", u"", BackgroundSet, kOwn, kDoc},
    {u"background_remove", u"", ON(T.OnBackgroundRemove()), kAlways, kDoc},
    {u"background_use_original_settings", u"", ON(T.OnBackgroundUseOriginalSettings()), kAlways, kDoc},
    {u"background_to_top_rate", u"DF", ON(T.OnBackgroundToTopRate(RateToByte(a.doubles[0]), a.urgency)), kNo, kDoc},
    {u"background_move_zoom", u"B", ON(T.OnBackgroundMoveZoom(a.flags[0])), kNo, kDoc},
    {u"background_forbidden", u"B", ON(T.OnBackgroundForbidden(a.flags[0])), kNo, kDoc},
    {u"background_toggle_to_foreground", u"", ON(T.OnBackgroundToggleToForeground()), kNo, kDoc},
    {u"background_toggle_to_background", u"", ON(T.OnBackgroundToggleToBackground()), kNo, kDoc},
    {u"add_effectee", u"", ON(T.OnAddEffectee()), kNo, kDoc},
    {u"add_effector", u"", ON(T.OnAddEffector()), kNo, kDoc},
    {u"effect", u"kk", DID(T.OnEffect(a.blocks[0], a.blocks[1])), kAlways, kDoc},
    {u"remove_effect", u"kk", DID(T.OnRemoveEffect(a.blocks[0], a.blocks[1])), kAlways, kDoc},
    {u"mask", u"kk", DID(T.OnMask(a.blocks[0], a.blocks[1])), kAlways, kDoc},
    {u"block_mask_add", u"k", ON(T.OnBlockMaskAdd(a.blocks[0])), kNo, kDoc},
    {u"block_mask_edit", u"k", DID(T.OnBlockMaskEdit(a.blocks[0])), kAlways, kDoc},
    {u"block_mask_show", u"k", DID(T.OnBlockMaskEdit(a.blocks[0])), kAlways, kDoc},
    {u"block_mask_in_valid", u"k", DID(T.OnBlockMaskInValid(a.blocks[0])), kAlways, kDoc},
    {u"block_mask_out_valid", u"k", DID(T.OnBlockMaskOutValid(a.blocks[0])), kAlways, kDoc},
    {u"block_mask_delete", u"k", DID(T.OnBlockMaskDelete(a.blocks[0])), kAlways, kDoc},
    {u"block_mirror_horizontal", u"k", DID(T.OnBlockMirrorHorizontal(a.blocks[0])), kAlways, kDoc},
    {u"block_mirror_vertical", u"k", DID(T.OnBlockMirrorVertical(a.blocks[0])), kAlways, kDoc},
    {u"block_mask_disable", u"kB", DID(T.OnBlockMaskDisable(a.blocks[0], a.flags[0])), kAlways, kDoc},
    {u"fast_paint_hair", u"B", ON(T.OnFastPaintHair(a.flags[0])), kNo, kDoc},
    {u"on_mouse_left_clicked", u"", ON(T.OnMouseLeftClicked()), kNo, kCanvas},
    {u"on_mouse_right_clicked", u"", ON(T.OnMouseRightClicked()), kNo, kCanvas},
    {u"on_keyboard_key_pressed", u"I", ON(T.OnKeyDown(a.ints[0])), kNo, kCanvas},
    {u"pick_color", u"", ON(T.OnPickColor(a.A(1) == u"true", a.A(2), a.A(3))), kNo, kDoc},
    {u"configure_pick_color_hide_window", u"B", ON(T.OnConfigurePickColorHideWindow(a.flags[0])), kNo, kDoc},
    {u"messasge_selected", u"T", ON(H.OnMessageSelected(a.texts[0])), kNo, kPage},
    {u"file_new", u"", ON(T.OnFileNew()), kNo, kDoc},
    {u"file_open", u"", ON(T.OnFileOpen(CString(), CString())), kNo, kDoc},
    {u"file_save", u"", ON(T.OnFileSave()), kNo, kDoc},
    {u"file_save_as", u"", ON(T.OnFileSaveAs()), kNo, kDoc},
    {u"file_access_refresh", u"", ON(T.OnFileAccessRefresh()), kNo, kDoc},
    {u"file_export", u"", ON(T.OnFileExport()), kNo, kDoc},
    {u"file_export_with_tablecloth", u"B", ON(T.OnFileExportWithTablecloth(a.flags[0])), kNo, kDoc},
    {u"file_export_with_canvas", u"B", ON(T.OnFileExportWithCanvas(a.flags[0])), kNo, kDoc},
    {u"file_export_with_background_image", u"B", ON(T.OnFileExportWithBackgroundImage(a.flags[0])), kNo, kDoc},
    {u"file_export_size", u"IF", ON(T.OnFileExportSize(a.ints[0], a.urgency)), kNo, kDoc},
    {u"history", u"I", ON(T.HistoryGoTo(a.ints[0])), kNo, kDoc},
    {u"show_history", u"", ON(T.OnShowHistory(); G.ShowHistoryPage()), kNo, kDocFree},
    {u"history_selection", u"", ON(T.OnHistorySelection()), kNo, kDoc},
    {u"tree_open_folder", u"e", ON(T.TreeSetFolderOpen(a.items[0], true)), kNo, kDoc},
    {u"tree_close_folder", u"e", ON(T.TreeSetFolderOpen(a.items[0], false)), kNo, kDoc},
    {u"tree_on_select", u"e", ON(T.TreeOnItemClick(a.items[0])), kNo, kDoc},
    {u"tree_on_drag", u"eTooB", ON(T.TreeMoveItem(a.items[0], a.texts[0], a.items[1], a.items[2], a.flags[0])), kAlways, kDoc},
    {u"tree_create_folder", u"e", ON(T.TreeNewFolder(a.items[0])), kAlways, kDoc},
    {u"tree_delete", u"e", ON(T.TreeDeleteItem(a.items[0])), kAlways, kDoc},
    {u"tree_on_rename", u"eU", ON(T.TreeRenameItem(a.items[0], a.texts[0])), kWordAndText, kDoc},
    {u"this_call", u"", ON(T.RunSetterCommand(a.command)), kOwn, kDoc},
    {u"this_call_bool", u"", ON(T.RunSetterCommand(a.command)), kOwn, kDoc},
    {u"this_call_int", u"", ON(T.RunSetterCommand(a.command)), kOwn, kDoc},
    {u"this_call_double", u"", ON(T.RunSetterCommand(a.command)), kOwn, kDoc},
    {u"this_call_pointer_double", u"", ON(T.RunSetterCommand(a.command)), kOwn, kDoc},
    {u"this_call_pointer_pointer_double", u"", ON(T.RunSetterCommand(a.command)), kOwn, kDoc},
    {u"this_call_pointer_int_double", u"", ON(T.RunSetterCommand(a.command)), kOwn, kDoc},
    {u"this_call_pointer_pointer_int_double", u"", ON(T.RunSetterCommand(a.command)), kOwn, kDoc},
    {u"dialog_title", u"TT", ON(G.OnDialogTitle(a.texts[0], a.texts[1])), kNo, kPage},
    {u"dialog_size", u"TII", ON(G.OnDialogSize(a.texts[0], a.ints[0], a.ints[1])), kNo, kPage},
    {u"dialog_width", u"TI", ON(G.OnDialogWidth(a.texts[0], a.ints[0])), kNo, kPage},
    {u"dialog_height", u"TI", ON(G.OnDialogHeight(a.texts[0], a.ints[0])), kNo, kPage},
    {u"dialog_resizable", u"TB", ON(G.OnDialogResizable(a.texts[0], a.flags[0])), kNo, kPage},
    {u"dialog_color_select", u"", ON(G.OnColorSelect(a.ArgumentText(), a.A(2), a.A(3))), kNo, kPage},
    {u"base_color_save", u"III", ON(G.OnBaseColorSave(a.ints[0], a.ints[1], a.ints[2])), kNo, kPage},
    {u"dialog_color_switch_to_select", u"", ON(G.OnSwitchToSelect()), kNo, kPage},
    {u"dialog_color_switch_to_transprent", u"", ON(G.OnSwitchToTransparent()), kNo, kPage},
    {u"dialog_color_transparent_select_color", u"IIIT", ON(G.OnTransparentSelectColor(a.ints[0], a.ints[1], a.ints[2], a.texts[0])), kNo, kPage},
    {u"dialog_color_transparent_weight", u"", ON(G.OnTransparentWeight(a.ArgumentText())), kNo, kPage},
    {u"dialog_color_transparent_select_color_back", u"", ON(G.OnTransparentSelectColorBack(a.ArgumentText())), kNo, kPage},
    {u"dialog_color_select_color_transparent_back", u"", ON(G.OnSelectColorTransparentBack(a.ArgumentText())), kNo, kPage},
    {u"help_about", u"", ON(G.OnHelpAbout(a.ArgumentText())), kNo, kPage},
    {u"help_help", u"", ON(G.OnHelpHelp()), kNo, kPage},
    {u"official_website", u"", ON(G.OnOfficialWebsite()), kNo, kAnyThread},
    {u"shop", u"", ON(H.OpenShop()), kNo, kPage},
    {u"publish", u"", ON(H.QueuePublishRequest()), kNo, kPage},
    {u"search_server", u"", ON(H.RequestSearchServer()), kNo, kPage},
    {u"file_product_information", u"", ProductInformation, kOwn, kDocFree},
    {u"set_product_information", u"", SetProductInformation, kNo, kDoc},
    {u"set_language", u"T", ON(H.SetLanguage(a.texts[0])), kNo, kAnyThread},
};

#undef T
#undef H
#undef G
#undef ON
#undef DID
// clang-format on

const CDispatcher::SWord* FindWord(const CString& word)
{
    for (const CDispatcher::SWord& row : kWords) {
        if (word == row.word)
            return &row;
    }
    return nullptr;
}

// The command text without its leading "#".
CString WithoutMark(const CString& text)
{
    if (!text.IsEmpty() && text[0] == u'#')
        return text.Mid(1);
    return text;
}

CString WordOf(const CString& command)
{
    const int end = command.Find(u';');
    return end < 0 ? command : command.Left(end);
}

} // namespace

// ---------------------------------------------------------------------------
// Helpers of the words

double MapSliderToFactor(double x)
{
    x = std::clamp(x, 0.0, 1.0);
    if (x <= 0.5)
        return x * 4.0 / 3.0 + 1.0 / 3.0;
    return (x - 0.5) * 4.0 + 1.0;
}

bool MatchOptionPrefix(const CString& first, const CString& second, const char16_t* word)
{
    const CString prefix(word);
    for (const CString* field : {&first, &second}) {
        if (field->GetLength() >= 1 && StartsWith(field->Mid(1), prefix))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Dispatching

CDispatcher::CDispatcher(CCommandTarget& target, CCommandHost& host)
    : m_target(target), m_host(host), m_dialogs(host), m_thread(std::this_thread::get_id())
{
}

std::vector<CString> CDispatcher::Words()
{
    std::vector<CString> words;
    for (const SWord& row : kWords)
        words.emplace_back(row.word);
    return words;
}

std::vector<CString> CDispatcher::RecordingWords()
{
    std::vector<CString> words;
    for (const SWord& row : kWords) {
        if (row.undo != EUndo::kNo)
            words.emplace_back(row.word);
    }
    return words;
}

void CDispatcher::DispatchShellCommand(const CString& text)
{
    const CString command = WithoutMark(text);
    const SWord* row = FindWord(WordOf(command));
    if (row == nullptr)
        return;
    if (row->reentry == EReentry::kAnyThread) {
        Run(*row, command);
        return;
    }
    // Any other word belongs to the user-interface thread; from another
    // thread it is dropped (the log is the document's, so without a line).
    if (std::this_thread::get_id() != m_thread)
        return;
    if (row->reentry == EReentry::kPage) {
        Run(*row, command);
        return;
    }
    // Behind a running document command, or behind commands that wait for
    // their turn, a command waits too.
    if (m_documentCommandsRunning > 0 || !m_waiting.empty()) {
        Wait(command);
        RunWaiting();
        return;
    }
    Run(*row, command);
    RunWaiting();
}

void CDispatcher::Wait(const CString& command)
{
    if (m_waiting.size() >= kMaxWaiting) {
        Refuse(command, u"too many commands wait for the running one");
        return;
    }
    m_waiting.push_back(command);
}

void CDispatcher::RunWaiting()
{
    // One loop at a time, and only while no document command runs: a command
    // that arrives inside a waiting one's modal queues behind the others.
    if (m_runningWaiting || m_documentCommandsRunning > 0)
        return;
    m_runningWaiting = true;
    while (!m_waiting.empty() && m_documentCommandsRunning == 0) {
        const CString next = m_waiting.front();
        m_waiting.pop_front();
        Run(*FindWord(WordOf(next)), next);
    }
    m_runningWaiting = false;
}

void CDispatcher::Run(const SWord& row, const CString& command)
{
    SArgs args;
    if (!Parse(row, command, args))
        return;
    // Counts the running document command until the handler returns, also
    // when it throws.
    struct SRunning {
        int* count;
        ~SRunning()
        {
            if (count != nullptr)
                --*count;
        }
    } running{row.reentry == EReentry::kDocument ? &m_documentCommandsRunning : nullptr};
    if (running.count != nullptr)
        ++*running.count;
    if (!row.handler(*this, args))
        return;
    switch (row.undo) {
    case EUndo::kAlways:
        Record(command);
        break;
    case EUndo::kIfFinal:
        if (args.final)
            Record(command);
        break;
    case EUndo::kWordAndText:
        Record(CString(row.word) + u";" + args.texts[0]);
        break;
    case EUndo::kNo:
    case EUndo::kOwn:
        break;
    }
}

bool CDispatcher::Parse(const SWord& row, const CString& command, SArgs& a)
{
    a.command = command;
    SplitFields(command, u';', a.fields);
    int blocks = 0, items = 0, ints = 0, doubles = 0, flags = 0, texts = 0;
    int n = 1;
    for (const char16_t* form = row.forms; *form != 0; ++form, ++n) {
        const CString& field = a.A(n);
        uint32_t id = 0;
        bool ok = true;
        switch (*form) {
        case u'k':
            ok = ParseId(field, id) && (a.blocks[blocks++] = m_target.ResolveBlock(id)) != nullptr;
            break;
        case u'c':
            ok = ParseId(field, id) && (a.curve = m_target.ResolveCurve(id, a.ownerBlock)) != nullptr;
            break;
        case u'p':
            ok = ParseId(field, id) &&
                 (a.point = m_target.ResolvePoint(id, a.ownerBlock, a.ownerCurve)) != nullptr;
            break;
        case u'e':
            ok = ParseId(field, id) && (a.items[items++] = m_target.ResolveTreeItem(id)) != nullptr;
            break;
        case u'o':
            if (field.IsEmpty() || (ParseId(field, id) && id == 0))
                a.items[items++] = nullptr;
            else
                ok = ParseId(field, id) && (a.items[items++] = m_target.ResolveTreeItem(id)) != nullptr;
            break;
        case u'I':
            ok = ParseInt(field, a.ints[ints++]);
            break;
        case u'B': {
            int32_t flag = 0;
            ok = ParseInt(field, flag);
            a.flags[flags++] = flag != 0;
            break;
        }
        case u'D':
            ok = ParseDouble(field, a.doubles[doubles++]);
            break;
        case u'T':
            a.texts[texts++] = field;
            break;
        case u'U':
            a.texts[texts] = field;
            UnescapeText(a.texts[texts++]);
            break;
        case u'F':
            ok = IsFinalFlag(field, a.final);
            a.urgency = UrgencyOf(a.final);
            break;
        default:
            break;
        }
        if (!ok) {
            Refuse(command, u"a field is missing, does not parse or names no object of its kind");
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Start completion

void CDispatcher::OnInitialize(const CString& windowId)
{
    m_host.NoteInitialise();
    // Pages count by window id: a page that reloads before the start counts
    // once. Nothing more is kept once the start has run.
    if (m_initialisedPages.size() < kPagesToStart)
        m_initialisedPages.insert(windowId);
    if (m_initialisedPages.size() < kPagesToStart)
        return;
    CompleteStart();
}

void CDispatcher::CompleteStart()
{
    m_host.SetChannelReady();
    m_target.DrawCanvasBackground();
    m_host.PushToolPanel();
    m_host.BringToolWindowToTop();
    m_host.SendToPage(tool_page::kKernelInitialized, kToolPage);
    m_host.CloseSplash();
    m_host.ShowMainFrame();
    m_host.SendLanguageToPages();
    if (m_documentStarted)
        return;
    m_documentStarted = true;
    StartDocument();
}

void CDispatcher::StartDocument()
{
    const std::vector<CString> commandLine = m_host.CommandLine();
    if (commandLine.size() < 2) {
        m_target.OnFileNew();
        Record(u"file_new");
        return;
    }
    const CString& path = commandLine[1];
    m_target.OnFileOpen(path, dialog_page::CommandLineOpenFailure(path));
    Record(u"file_open;" + path);
}
