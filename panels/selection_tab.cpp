/*
 * Builds the panel page for whatever is selected: a point, a curve or a block, with the tool mode
 * deciding which variant of the page appears. BuildSelectionTab picks the page from the build's
 * State(), and the page functions append to build.text in the order the user sees, taking their
 * lists from the curve, the block or the document. Pages that offer other blocks to choose from
 * pass them to the document's ShowBlockOptions instead of writing icons. Block and curve icons may
 * report that the build is to be abandoned; the page then returns at once and leaves what it has
 * already appended. AppendStepByStepFooter serves the pages shown while points are being entered.
 */
#include "panels/selection_tab.h"

#include <vector>

#include "blocks/block.h"
#include "document/model/panel_view.h"
#include "foundation/curves/curve_outline.h"
#include "panels/block_property_panel.h"
#include "panels/curve_property_panels.h"
#include "panels/panel_blocks.h"
#include "platform/format.h"

namespace {

// An icon of the selection pages: label below, no rename, spacing after it.
struct CPageIcon {
    const char16_t* image;
    CString label; // already translated
    // Empty for an icon that only informs, such as "(Empty)".
    CString command;
    int32_t size = -1; // image width and height
    bool disabled = false;
    bool highlighted = false;
    CPanelText::ELabelPosition position = CPanelText::kBottom;
    int32_t cellWidth = -1;
};

void AppendPageIcon(CPanelBuild& build, const CPageIcon& icon)
{
    build.text.AppendIconSpan(icon.image, icon.label, icon.command, icon.size, icon.size, icon.position,
                              icon.highlighted, icon.disabled, icon.cellWidth, -1, nullptr, true);
}

// Takes the English title and translates it here, unlike the labels of CPageIcon, which arrive
// translated.
void AppendSectionTitle(CPanelBuild& build, const char16_t* title)
{
    build.text.AppendSplitLine(true, PanelLabel(title));
}

void AppendCurvePointIcons(CPanelBuild& build, CCurve& curve)
{
    for (CCurvePoint* point = curve.points.head; point != nullptr; point = point->next)
        AppendPointIcon(build, *point, false);
}

int32_t SegmentCount(CCurve& curve)
{
    // With both outputs null the call serves only for the count it returns; AppendSegmentPage
    // passes an index and an output to get one segment's points.
    return curve.SplitSegments(nullptr, nullptr, -2);
}

// ---- Point and curve pages ----

void AppendPointPage(CPanelBuild& build, CCurvePoint& point)
{
    const CPanelState state = build.State();
    if (!IsStepByStepMode(state.tool.mode)) {
        AppendPointProperties(build, &point, state.selection.pointValue);
        return;
    }
    // While points are being entered, the page shows all points of the selected curve instead of
    // the properties of the selected point. The curve may be null, and then only the rule and the
    // footer are written.
    if (state.selection.curve != nullptr)
        AppendCurvePointIcons(build, *state.selection.curve);
    AppendPlainLowRule(build);
    AppendStepByStepFooter(build);
}

// The side of a break point a segment's point shows: both ends of a
// one-point segment, its start, its end, or inside it.
int32_t SideInSegment(const CCurveSegment& segment, int32_t index)
{
    // Points are compared by address, not by index, so a segment that begins and ends at the same
    // point gives 1 at both ends. A segment of three different points gives 2, 3 and 4. The
    // segment must not be empty, since its first and last points are read.
    const int32_t last = segment.points.GetCount() - 1;
    const CCurvePoint* point = segment.points[index];
    const bool first = point == segment.points[0];
    const bool end = point == segment.points[last];
    if (first && end)
        return 1;
    if (first)
        return 2;
    return end ? 4 : 3;
}

void AppendSegmentPage(CPanelBuild& build, CCurve& curve, int32_t segment)
{
    AppendSegmentProperties(build, &curve, segment);
    AppendSectionTitle(build, u"Points: ");
    CCurveSegment points;
    curve.SplitSegments(nullptr, &points, segment);
    // The side is worked out from the segment's own point, while the icon shows the point that
    // GetFollowRoot returns. Passing the root to SideInSegment's comparison instead could miss the
    // segment's ends.
    for (int32_t i = 0; i < points.points.GetCount(); ++i)
        AppendPointSegmentIcon(build, *points.points[i]->GetFollowRoot(), SideInSegment(points, i), false);
}

void AppendWholeCurvePage(CPanelBuild& build, CCurve& curve)
{
    AppendCurveProperties(build, &curve);
    const int32_t segments = SegmentCount(curve);
    // A single segment gets no list of its own, as it would only repeat the curve.
    if (segments >= 2) {
        AppendSectionTitle(build, u"Segments: ");
        for (int32_t i = 0; i < segments; ++i)
            AppendCurveSegmentIcon(build, curve, i);
    }
    AppendSectionTitle(build, u"Points: ");
    AppendCurvePointIcons(build, curve);
}

void AppendCurvePage(CPanelBuild& build, CCurve& curve)
{
    const CPanelState state = build.State();
    if (IsStepByStepMode(state.tool.mode)) {
        AppendStepByStepFooter(build);
        return;
    }
    int32_t segment = state.selection.segment;
    // A segmented curve with just one segment goes straight to that segment's page, whatever
    // segment is selected. Otherwise a negative selection means the whole curve.
    if (curve.segmented != 0 && SegmentCount(curve) == 1)
        segment = 0;
    if (segment < 0)
        AppendWholeCurvePage(build, curve);
    else
        AppendSegmentPage(build, curve, segment);
}

// ---- Effect pages ----

// What the page of an effect list shows (mode 19: what acts on the block,
// mode 20: what the block acts on).
struct CEffectListPage {
    bool listsEffectors; // mode 20
    const char16_t* addImage;
    const char16_t* addCommand;
};

// The order of the two ids carries the direction of the effect. With listsEffectors set the page's
// own block comes first, otherwise the listed block does, so swapping them would name the opposite
// relation.
CString RemoveEffectCommand(const CEffectListPage& page, CBlock& block, CBlock& listed)
{
    CBlock& first = page.listsEffectors ? block : listed;
    CBlock& second = page.listsEffectors ? listed : block;
    return FormatText(u"remove_effect;0x%p;0x%p", PanelId(&first), PanelId(&second));
}

void AppendEffectListPage(CPanelBuild& build, CBlock& block, const CEffectListPage& page)
{
    std::vector<CBlock*> listed;
    if (page.listsEffectors)
        build.document.ListEffectors(listed, &block);
    else
        build.document.ListEffectees(listed, &block);
    if (listed.empty())
        AppendPageIcon(build, {u"empty.png", PanelLabel(u"(Empty)"), CString(), 32});
    for (CBlock* other : listed) {
        // A null command gives the icon its default command, which shows that block. On false the
        // remove, add and return icons are skipped too.
        if (!AppendBlockIcon(build, *other, nullptr, false))
            return;
        CPageIcon remove{u"delete.png", PanelLabel(u"Remove"), RemoveEffectCommand(page, block, *other), 17};
        remove.disabled = NoEdit(build);
        remove.position = page.listsEffectors ? CPanelText::kBottom : CPanelText::kTitle;
        AppendPageIcon(build, remove);
    }
    CPageIcon add{page.addImage, PanelLabel(u"Add..."), page.addCommand, 28};
    // With every other block already listed there is nothing left to add: in a document of 5
    // blocks the icon is disabled once 4 are listed. The cast keeps the comparison between signed
    // numbers.
    add.disabled = NoEdit(build) || static_cast<int32_t>(listed.size()) == build.document.BlockCount() - 1;
    AppendPageIcon(build, add);
    AppendPageIcon(build, {u"back.png", PanelLabel(u"Return"), u"command_none", 28});
}

// Mode 21 (candidates to act on the block's effectees) and 22: the tree's
// option list, or a note that there is none with the way back.
void AppendCandidatePage(CPanelBuild& build, CBlock& block, bool effectors)
{
    std::vector<CBlock*> candidates;
    if (effectors)
        build.document.ListEffectorCandidates(candidates, &block);
    else
        build.document.ListEffecteeCandidates(candidates, &block);
    // The option list replaces the whole page, so the way back is written only when there are no
    // candidates.
    if (!candidates.empty()) {
        build.document.ShowBlockOptions(candidates);
        return;
    }
    AppendPageIcon(build, {u"empty.png", PanelLabel(u"Nothing to select"), CString(), 32});
    // The way back leads to the list the user came from, so this choice has to follow the same
    // flag that selected the candidates above.
    const char16_t* back = effectors ? u"block_show_effectee;0x%p" : u"block_show_effector;0x%p";
    AppendPageIcon(build, {u"back.png", PanelLabel(u"Back"), FormatText(back, PanelId(&block)), 28});
}

void AppendMaskPage(CPanelBuild& build, CBlock& block)
{
    AppendMaskEditButton(build, block);
    const void* id = PanelId(&block);
    // While the mask is off, the icons for its mode and for changing it are disabled. The
    // "Disabled" icon stays usable because it is the switch itself: it sends the opposite state, 1
    // while the mask is on and 0 while it is off.
    const bool off = block.maskDisabled;
    struct CMaskIcon {
        const char16_t* label;
        const char16_t* image;
        CString command;
        bool highlighted;
        bool disabled;
    };
    const CMaskIcon icons[] = {
        {u"In valid", u"mask_in_valid.png", FormatText(u"block_mask_in_valid;0x%p", id), block.maskMode == 1,
         off},
        {u"Out valid", u"mask_out_valid.png", FormatText(u"block_mask_out_valid;0x%p", id),
         block.maskMode == 2, off},
        {u"Disabled", u"mask_disable.png", FormatText(u"block_mask_disable;0x%p;%d", id, off ? 0 : 1), off,
         false},
        {u"Change mask", u"mask_change.png", FormatText(u"block_mask_add;0x%p", id), false, off},
        {u"Delete mask", u"mask_delete.png", FormatText(u"block_mask_delete;0x%p", id), false, false},
    };
    for (const CMaskIcon& icon : icons) {
        CPageIcon page{icon.image, PanelLabel(icon.label), icon.command};
        page.highlighted = icon.highlighted;
        page.disabled = icon.disabled;
        AppendPageIcon(build, page);
    }
    AppendPageIcon(build, {u"back.png", PanelLabel(u"Back"), u"command_none", 28});
}

void AppendMaskPickPage(CPanelBuild& build, CBlock& block)
{
    std::vector<CBlock*> others;
    // The block itself is left out, so it is not offered as its own mask.
    for (CBlock* other : build.document.AllBlocks()) {
        if (other != &block)
            others.push_back(other);
    }
    build.document.ShowBlockOptions(others);
}

// ---- The block page ----

std::vector<CCurve*> CurvesOf(CBlock& block)
{
    std::vector<CCurve*> curves;
    CCurve* cursor = block.head;
    // GetNextItem moves the cursor on and returns null at the end, so a block without curves gives
    // an empty list.
    while (CCurve* curve = block.GetNextItem(cursor))
        curves.push_back(curve);
    return curves;
}

void AppendFixIcons(CPanelBuild& build, CBlock& block)
{
    const std::vector<CCurve*> curves = CurvesOf(block);
    // The curves are counted before any icon is written, because the form of the icons depends on
    // the total. One unusable curve gives a single "Fix" for the block; two give one icon each,
    // with the curve's name and its own fix_curve command.
    int32_t broken = 0;
    for (CCurve* curve : curves) {
        if (!IsCurveStateUsable(block.GetCurveState(curve)))
            ++broken;
    }
    for (CCurve* curve : curves) {
        if (IsCurveStateUsable(block.GetCurveState(curve)))
            continue;
        if (broken == 1) {
            AppendPageIcon(build, {u"fix_block.png", PanelLabel(u"Fix"),
                                   FormatText(u"fix_block;0x%p", PanelId(&block))});
            continue;
        }
        CPageIcon fix{curve->open != 0 ? u"fix_open_curve.png" : u"fix_close_curve.png",
                      CString(PanelLabel(u"Fix")) + u" " + curve->name,
                      FormatText(u"fix_curve;0x%p", PanelId(curve))};
        fix.cellWidth = 120;
        AppendPageIcon(build, fix);
    }
}

void AppendBlockPage(CPanelBuild& build, CBlock& block)
{
    // The fix icons come first, so that a block with unusable curves shows its remedy above its
    // properties.
    AppendFixIcons(build, block);
    AppendBlockProperties(build, block);
    // AppendBlockProperties is not asked for a result, so the stop question is put here before the
    // curves are rendered for their icons.
    if (build.Stopped())
        return;
    build.text.AppendSplitLine(false, PanelLabel(u"Curves: "));
    for (CCurve* curve : CurvesOf(block)) {
        if (!AppendCurveIcon(build, *curve, false))
            return;
    }
}

void AppendBlockModePage(CPanelBuild& build, CBlock& block)
{
    // The flags follow the document call to be made, not the mode's name: ToolModeShowEffector
    // passes false and so lists through ListEffectees, and ToolModeAddEffector likewise uses
    // ListEffecteeCandidates. Each add mode must keep the same flag as its show mode, or the way
    // back leads to the wrong list.
    switch (build.State().tool.mode) {
    case ToolModeShowEffector:
        AppendEffectListPage(build, block, {false, u"add_effector.png", u"add_effector"});
        return;
    case ToolModeShowEffectee:
        AppendEffectListPage(build, block, {true, u"add_effectee.png", u"add_effectee"});
        return;
    case ToolModeAddEffector:
        AppendCandidatePage(build, block, false);
        return;
    case ToolModeAddEffectee:
        AppendCandidatePage(build, block, true);
        return;
    case ToolModeMaskPick:
        AppendMaskPage(build, block);
        return;
    case ToolModeMaskAdd:
        AppendMaskPickPage(build, block);
        return;
    default:
        AppendBlockPage(build, block);
        return;
    }
}

bool IsFinishedCurve(const CCurve* curve)
{
    if (curve == nullptr)
        return false;
    // An open curve needs two points and a closed one three, so a closed curve with two points
    // still counts as unfinished.
    return curve->points.count >= (curve->open != 0 ? 2 : 3);
}

const char16_t* FinishCommand(int32_t mode)
{
    // Null means the mode has no points to finish, and AppendStepByStepFooter then writes nothing.
    // A new step-by-step mode needs an entry here as well as in IsStepByStepMode, or its pages
    // lack the finish icon.
    switch (mode) {
    case ToolModeNewClassic:
        return u"new_step_by_step_block_finish";
    case ToolModeCurveEdit:
        return u"new_curve_finish";
    case ToolModeFixBlock:
        return u"fix_block_finish";
    case ToolModeFixCurve:
        return u"fix_curve_finish";
    default:
        return nullptr;
    }
}

} // namespace

void BuildSelectionTab(CPanelBuild& build)
{
    const CPanelState state = build.State();
    // The narrowest selection wins: a selected point hides its curve's page, and a curve hides its
    // block's. With nothing selected the tab stays empty.
    if (state.selection.point != nullptr)
        AppendPointPage(build, *state.selection.point);
    else if (state.selection.curve != nullptr)
        AppendCurvePage(build, *state.selection.curve);
    else if (state.selection.block != nullptr)
        AppendBlockModePage(build, *state.selection.block);
}

void AppendStepByStepFooter(CPanelBuild& build)
{
    const CPanelState state = build.State();
    const char16_t* command = FinishCommand(state.tool.mode);
    if (command == nullptr)
        return;
    // Finishing and cancelling send the same command; only the label and the picture differ, by
    // whether the curve has enough points yet. Without a selected curve the icon reads "Cancel".
    const bool finished = IsFinishedCurve(state.selection.curve);
    const char16_t* label = PanelLabel(finished ? u"Finished" : u"Cancel");
    build.text.AppendTip(PanelLabel(u"Click on work window, to create control point."));
    build.text.AppendHtml(u"<br />\r\n");
    // The sentence is translated as a pattern and then filled with the label, which is already
    // translated, so a translation must keep its single %s.
    build.text.AppendTip(FormatText(PanelLabel(u"or mouse right click to %s"), label));
    build.text.AppendHtml(u"<br />\r\n");
    build.text.AppendIconSpan(finished ? u"finish.png" : u"cancel.png", label, command, 30, 30,
                              CPanelText::kBottom, false, false, -1, -1, nullptr, true);
}
