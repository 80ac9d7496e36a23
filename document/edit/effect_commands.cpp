/*
 * Checks and carries out commands on blocks, leaving the deeper work to the document. Operations
 * that touch a block here first ask IsBlockValid, while new effects and masks are passed straight
 * to the document, whose answer is returned. Mask settings go through SetMaskState and both
 * mirrors through Mirror, which brackets its point changes with BeginEdit and EndEdit. Mask and
 * hair changes mark the render buffer under the block's render lock before a paint is requested.
 */
#include "document/edit/effect_commands.h"

#include <algorithm>

#include "document/lumivor.h"
#include "foundation/stream/settings.h"

// ---------------------------------------------------------------------------
// Effects

void CEffectCommands::OnAddEffectee()
{
    m_document.SetToolMode(ToolModeAddEffectee);
    m_document.NotifyControl();
}

void CEffectCommands::OnAddEffector()
{
    m_document.SetToolMode(ToolModeAddEffector);
    m_document.NotifyControl();
}

bool CEffectCommands::OnEffect(CBlock* first, CBlock* second)
{
    return m_document.OnEffect(first, second);
}

// The document's removal reports nothing back, so validity is checked here and alone decides the
// result.
bool CEffectCommands::OnRemoveEffect(CBlock* first, CBlock* second)
{
    if (!m_document.IsBlockValid(first) || !m_document.IsBlockValid(second))
        return false;
    m_document.OnRemoveEffect(first, second);
    return true;
}

// ---------------------------------------------------------------------------
// Masks

bool CEffectCommands::OnMask(CBlock* block, CBlock* mask)
{
    return m_document.OnMask(block, mask);
}

bool CEffectCommands::OnBlockMaskEdit(CBlock* block)
{
    if (!m_document.IsBlockValid(block))
        return false;
    // The tool mode names no block, so the selection has to hold the one being edited.
    m_document.Selection().block = block;
    m_document.SetToolMode(ToolModeMaskPick);
    m_document.NotifyControl();
    return true;
}

void CEffectCommands::OnBlockMaskAdd(CBlock* block)
{
    if (!m_document.IsBlockValid(block))
        return;
    // When the mode is already on, the options still shown belong to the earlier request; they are
    // cleared before the selection changes.
    if (m_document.ToolState().mode == ToolModeMaskAdd)
        m_document.Tree().ClearBlockOptions();
    m_document.Selection().block = block;
    m_document.SetToolMode(ToolModeMaskAdd);
    m_document.NotifyControl();
}

bool CEffectCommands::SetMaskState(CBlock* block, const std::function<void(CBlock&)>& change)
{
    if (!m_document.IsBlockValid(block))
        return false;
    {
        // A pass reads the mask settings under the block's render lock.
        CCriticalSectionLock render(block->renderLock);
        change(*block);
        // Marked under the same lock as the change, so that a pass cannot find new mask settings
        // beside a buffer still counted as current.
        block->renderBuffer.state = BufferMustRender;
    }
    m_document.RequestPaint();
    m_document.NotifyControl();
    return true;
}

bool CEffectCommands::OnBlockMaskInValid(CBlock* block)
{
    return SetMaskState(block, [](CBlock& b) { b.maskMode = 1; });
}

bool CEffectCommands::OnBlockMaskOutValid(CBlock* block)
{
    return SetMaskState(block, [](CBlock& b) { b.maskMode = 2; });
}

bool CEffectCommands::OnBlockMaskDisable(CBlock* block, bool disabled)
{
    return SetMaskState(block, [disabled](CBlock& b) { b.maskDisabled = disabled; });
}

bool CEffectCommands::OnBlockMaskDelete(CBlock* block)
{
    if (!m_document.IsBlockValid(block))
        return false;
    // Set only after the validity check, so a rejected block does not disturb the user's tool.
    m_document.SetToolMode(ToolModeNone);
    return SetMaskState(block, [](CBlock& b) { b.mask = nullptr; });
}

// ---------------------------------------------------------------------------
// Mirrors

bool CEffectCommands::FindMirrorCentre(const CBlock& block, double& x, double& y)
{
    // The box starts inside out, so the first root sets all four edges.
    double left = 1e100, top = 1e100, right = -1e100, bottom = -1e100;
    bool any = false;
    for (CCurve* curve = block.head; curve != nullptr; curve = CBlock::GetNext(curve)) {
        for (const CCurvePoint* root : curve->GetFollowRoots()) {
            left = std::min(left, root->x);
            top = std::min(top, root->y);
            right = std::max(right, root->x);
            bottom = std::max(bottom, root->y);
            any = true;
        }
    }
    x = (left + right) / 2;
    y = (top + bottom) / 2;
    return any;
}

// Reflects by x' = 2c - x: with roots from 0.2 to 0.6 the centre is 0.4, and a point at 0.25 lands
// on 0.55. The box itself keeps its place, so mirroring twice restores the points up to rounding.
bool CEffectCommands::Mirror(CBlock* block, bool horizontal)
{
    double centreX = 0;
    double centreY = 0;
    if (!m_document.IsBlockValid(block) || !FindMirrorCentre(*block, centreX, centreY))
        return false;
    m_document.BeginEdit(block, nullptr);
    if (horizontal)
        block->BeforeMirrorHorizontal();
    else
        block->BeforeMirrorVertical();
    for (CCurve* curve = block->head; curve != nullptr; curve = CBlock::GetNext(curve)) {
        for (CCurvePoint* p = curve->points.head; p != nullptr; p = p->next) {
            // A following point takes its place from its root; reflecting it as well would apply
            // the mirror twice.
            if (p->followed != nullptr)
                continue;
            if (horizontal)
                p->x = 2 * centreX - p->x;
            else
                p->y = 2 * centreY - p->y;
        }
        curve->InvalidateOutlines();
    }
    block->treeIconCurrent = false;
    m_document.EndEdit();
    return true;
}

bool CEffectCommands::OnBlockMirrorHorizontal(CBlock* block)
{
    return Mirror(block, true);
}

bool CEffectCommands::OnBlockMirrorVertical(CBlock* block)
{
    return Mirror(block, false);
}

// ---------------------------------------------------------------------------
// Fast hair

void CEffectCommands::OnFastPaintHair(bool fast)
{
    if (m_document.FastHair() == fast)
        return;
    m_document.FastHair() = fast;
    SaveHairFast(fast);
    bool anyHair = false;
    for (CBlock* block : m_document.AllBlocks()) {
        if (block->typeCode != BlockTypeHair)
            continue;
        // Locks one block at a time, so rendering of the other blocks is not held up.
        CCriticalSectionLock render(block->renderLock);
        block->renderBuffer.state = BufferMustRender;
        anyHair = true;
    }
    if (anyHair)
        m_document.RequestPaint();
    m_document.NotifyControl();
}
