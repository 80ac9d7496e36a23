// The edit tool tab of the tool panel: undo, redo, the history list and the
// last selection; the insert point, delete point and delete block tools; the
// move, zoom and rotate tools for the selection. While one of these tools is
// active the tab explains it and offers a Cancel icon. Each tool icon enters
// its mode (argument 1) or, highlighted while the mode is active, leaves it
// (argument 0).
//
// Threads: the panel build, one at a time.
#include "panels/edit_tool_tab.h"

#include <cstdint>

#include "blocks/block.h"
#include "blocks/panel/panel_text.h"
#include "document/model/panel_view.h"
#include "panels/panel_build.h"
#include "platform/format.h"

namespace {

// One row of tool icons: the mode the icon enters and what it shows.
struct CToolIcon {
    int32_t mode;
    const char16_t* label;
    const char16_t* image;
    const char16_t* command; // "%d": 1 to enter the mode, 0 to leave it
};

// A plain icon of the tab: sizes -1, label below, spacing after it.
void AppendIcon(CPanelText& text, const char16_t* image, const char16_t* label, const char16_t* command,
                bool highlighted, bool disabled)
{
    text.AppendIconSpan(image, CPanelText::Caption(label), command, -1, -1, CPanelText::kBottom, highlighted,
                        disabled, -1, -1, nullptr, true);
}

void AppendToolIcon(CPanelText& text, int32_t toolMode, const CToolIcon& icon, bool disabled)
{
    const bool active = toolMode == icon.mode;
    AppendIcon(text, icon.image, icon.label, FormatText(icon.command, active ? 0 : 1), active, disabled);
}

void AppendHistoryIcons(CPanelBuild& build)
{
    CPanelView& document = build.document;
    const CHistoryList history = document.HistoryList();
    AppendIcon(build.text, u"undo.png", u"Undo", history.undoCommand, false, !history.canUndo);
    AppendIcon(build.text, u"redo.png", u"Redo", history.redoCommand, false, !history.canRedo);
    AppendIcon(build.text, u"history.png", u"History", u"show_history", false, false);
    AppendIcon(build.text, u"history_selection.png", u"Last selection", u"history_selection", false,
               build.access == AccessReadImage || build.State().selection.lastBlock == nullptr);
}

// The tip of an active tool, "Or right click to cancel." and the Cancel icon.
void AppendCancelFooter(CPanelText& text, const char16_t* tip)
{
    text.AppendTip(CPanelText::Caption(tip));
    text.AppendTip(CPanelText::Caption(u"Or right click to cancel.<br/>\r\n"));
    text.AppendIconSpan(u"cancel.png", CPanelText::Caption(u"Cancel"), u"command_none", 30, 30,
                        CPanelText::kBottom, false, false, -1, -1, nullptr, true);
    text.AppendHtml(u"<br/>\r\n");
}

void AppendPointTools(CPanelBuild& build)
{
    const int32_t mode = build.State().tool.mode;
    const CPointEditFlags flags = GetPointEditFlags(build.document);
    AppendToolIcon(build.text, mode,
                   {ToolModeInsertPoint, u"Insert point", u"insert_point.png", u"insert_point;%d"},
                   !flags.insertTool);
    AppendToolIcon(build.text, mode,
                   {ToolModeDeletePoint, u"Delete point", u"delete_point.png", u"delete_point;%d"},
                   !flags.pointTool);
    AppendToolIcon(build.text, mode,
                   {ToolModeDeleteBlock, u"Delete block", u"delete_block.png", u"delete_block;%d"},
                   !flags.blockTool);
    build.text.AppendHtml(u"<br/>\r\n");
    switch (mode) {
    case ToolModeInsertPoint:
        AppendCancelFooter(build.text,
                           u"Move cursor to a curve in workspace window, click mouse left button when "
                           u"the cursor is red.<br/>\r\n");
        break;
    case ToolModeDeletePoint:
        AppendCancelFooter(build.text,
                           u"Move cursor to the point in workspace window, click mouse left button when "
                           u"the cursor is red.<br/>\r\n");
        break;
    case ToolModeDeleteBlock:
        AppendCancelFooter(build.text,
                           u"Move cursor to the block in workspace window, click mouse left button when "
                           u"the cursor is red.<br/>\r\n");
        break;
    default:
        break;
    }
}

// What is selected: something at all, and whether it is wide enough to be
// zoomed (a block, a curve or at least two points). A point counts as
// selected when its follow root is.
struct CSelectionExtent {
    bool any = false;
    bool wide = false;
};

CSelectionExtent ScanSelection(const CPanelView& document)
{
    CSelectionExtent extent;
    int32_t selectedPoints = 0;
    for (CBlock* block : document.AllBlocks()) {
        if (block->selected)
            extent.wide = true;
        for (CCurve* curve = block->head; curve != nullptr; curve = block->GetNext(curve)) {
            if (curve->selected != 0)
                extent.wide = true;
            for (const CCurvePoint* point = curve->points.head; point != nullptr; point = point->next) {
                if (point->GetFollowRoot()->selected != 0)
                    ++selectedPoints;
            }
        }
        if (extent.wide)
            break;
    }
    extent.any = extent.wide || selectedPoints >= 1;
    extent.wide = extent.wide || selectedPoints >= 2;
    return extent;
}

void AppendSelectionTools(CPanelBuild& build)
{
    const int32_t mode = build.State().tool.mode;
    const CSelectionExtent selection = ScanSelection(build.document);
    AppendToolIcon(build.text, mode, {ToolModeMove, u"Move", u"tool_move.png", u"move;%d"}, !selection.any);
    AppendToolIcon(build.text, mode, {ToolModeZoom, u"Zoom", u"tool_zoom.png", u"zoom;%d"}, !selection.wide);
    AppendToolIcon(build.text, mode, {ToolModeRotate, u"Rotate", u"tool_rotate.png", u"rotate;%d"},
                   !selection.any);
    build.text.AppendHtml(u"<br/>\r\n");
    switch (mode) {
    case ToolModeMove:
        AppendCancelFooter(build.text, u"Drag in workspace window to move selection.<br/>\r\n");
        break;
    case ToolModeZoom:
        AppendCancelFooter(build.text,
                           u"Drag in workspace window to zoom selection, or drag zoom icon to change "
                           u"zoom center.<br/>\r\n");
        break;
    case ToolModeRotate:
        AppendCancelFooter(build.text,
                           u"Drag in workspace window to rotate selection, or drag rotate icon to change "
                           u"rotate center.<br/>\r\n");
        break;
    default:
        break;
    }
}

} // namespace

CPointEditFlags GetPointEditFlags(const CPanelView& document)
{
    CPointEditFlags flags;
    for (CBlock* block : document.AllBlocks()) {
        for (CCurve* curve = block->head; curve != nullptr; curve = block->GetNext(curve)) {
            const int32_t points = curve->points.count;
            if (points >= (curve->IsOpen() ? 2 : 3)) {
                flags.blockTool = true;
                flags.insertTool = true;
            }
            if (points >= 1)
                flags.pointTool = true;
            if (flags.blockTool && flags.pointTool)
                return flags;
        }
    }
    return flags;
}

void BuildEditToolTab(CPanelBuild& build)
{
    AppendHistoryIcons(build);
    build.text.AppendSplitLine(false, nullptr);
    AppendPointTools(build);
    build.text.AppendSplitLine(false, nullptr);
    AppendSelectionTools(build);
}
