/*
 * Draws a new block one point at a time. Start creates the block and its first curve inside one
 * edit bracket and remembers them by stream id, not by pointer. Each release then appends a point
 * through the canvas. Finish looks both up again by id and either removes a block with too few
 * points, or completes it, records it in the history and applies a waiting preset.
 */
#include "document/edit/tools/step_block_tool.h"

#include "blocks/block_type.h"
#include "document/edit/canvas_interaction.h"
#include "document/lumivor.h"
#include "foundation/text/dictionary.h"
#include "platform/format.h"

namespace {

// The first curve's name of a block drawn point by point.
const char16_t* FirstCurveName(int32_t typeCode)
{
    const CBlockTypeInfo* type = FindBlockType(typeCode);
    return type != nullptr ? type->newBlock.firstCurveName : u"";
}

} // namespace

void CStepBlockTool::Start(int32_t typeCode, bool open)
{
    CLumivor& doc = m_document;
    doc.BeginEdit(nullptr, nullptr);
    doc.ToolState().panelTab = PanelTabSelection;
    doc.SetToolMode(ToolModeNewClassic);
    // The new block is the one worked on: no earlier block stays selected
    // with it, to be moved or deleted along.
    doc.ClearAllSelectionMarks();
    CBlock* block = doc.AddNew(typeCode);
    if (block == nullptr) {
        doc.EndEdit();
        doc.SetToolMode(ToolModeNone);
        return;
    }
    // A block drawn point by point starts from its type's gradient defaults.
    block->SetDefaultSettings(block->gradientSets);
    m_canvas.MakeSelectedBlock(block);
    CCurve* curve = block->AddNew();
    curve->name = Translated(FirstCurveName(typeCode));
    curve->open = open ? 1 : 0;
    curve->selected = 1;
    curve->creating = 1;
    // Only a curve that is not open starts out broken; Finish clears this mark together with
    // creating.
    curve->broken = open ? 0 : 1;
    doc.Selection().curve = curve;
    doc.Selection().segment = -1;
    doc.Selection().point = nullptr;
    m_blockId = block->GetStreamId();
    m_curveId = curve->GetStreamId();
    doc.EndEdit();
    doc.NotifyControl();
}

ECursor CStepBlockTool::Cursor(const CToolHit&, ECursor) const
{
    return CursorNewBlock;
}

void CStepBlockTool::OnRelease(int x, int y)
{
    // Adds the scroll offset to the view position: a release at x 100 with scrollX 40 appends at
    // 140.
    m_canvas.AppendPointAt(x + m_document.scrollX, y + m_document.scrollY);
}

void CStepBlockTool::OnRightClick()
{
    m_canvas.OnNewStepByStepBlockFinish();
}

void CStepBlockTool::OnLeft(int32_t)
{
    Finish();
}

void CStepBlockTool::Finish()
{
    CLumivor& doc = m_document;
    CBlock* block = m_blockId != 0 ? doc.FindLiveBlock(m_blockId) : nullptr;
    CCurve* curve = block != nullptr ? doc.FindLiveCurve(block, m_curveId) : nullptr;
    // Cleared ahead of every return, so a second call finds no block and only resets the preset
    // and notifies.
    m_blockId = 0;
    m_curveId = 0;
    if (curve == nullptr) {
        m_canvas.pendingPreset = 0;
        doc.NotifyControl();
        return;
    }
    doc.BeginEdit(block, curve);
    if (curve->points.count < MinimumPoints(*curve)) {
        // Too few points: the block goes without a word.
        doc.ToolState().panelTab = PanelTabAddBlock;
        m_canvas.RemoveNewBlock(block);
        doc.EndEdit();
        m_canvas.pendingPreset = 0;
        doc.NotifyControl();
        return;
    }
    curve->creating = 0;
    curve->broken = 0;
    doc.Selection().curve = nullptr;
    doc.Selection().segment = -1;
    doc.Selection().point = nullptr;
    block->OnEdited();
    block->treeIconCurrent = false;
    doc.Tree().FindOrAddBlockItem(block);
    CString typeName;
    block->GetTypeName(typeName);
    CString text = FormatText(u"create_block_step_by_step;%s", typeName);
    // Appends each point in list order with twelve decimals: a point at 0.5, 0.25 adds
    // ";0.500000000000,0.250000000000" after the type name.
    for (const CCurvePoint* p = curve->points.head; p != nullptr; p = p->next)
        text += FormatText(u";%0.12f,%0.12f", p->x, p->y);
    doc.EndEdit();
    doc.History().Add(text);
    doc.NotifyControl();
    // The preset is copied and cleared before it is applied, so it cannot carry over to the next
    // block. Values other than 1 and 2 apply nothing.
    const int32_t preset = m_canvas.pendingPreset;
    m_canvas.pendingPreset = 0;
    if (preset == 2)
        m_canvas.ApplyDyePreset();
    else if (preset == 1)
        m_canvas.ApplyWeightPreset();
}
