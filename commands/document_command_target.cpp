/*
 * Connects the dispatcher's abstract target to one picture document. The feature accessors hand
 * out references to the document's own parts, so words act directly on its state and no copy is
 * kept here. The Resolve methods turn ids from command text into live objects and answer null when
 * the id does not fit. Setter commands, refusals and the canvas background are passed on to the
 * document as well.
 */
#include "commands/document_command_target.h"

#include <cstdio>

#include "blocks/panel/setter_table.h"
#include "document/file/image_export.h"
#include "document/edit/block_commands.h"
#include "document/edit/canvas_interaction.h"
#include "document/edit/display_commands.h"
#include "document/edit/effect_commands.h"
#include "document/file/file_commands.h"
#include "document/file/product_information.h"
#include "document/lumivor.h"
#include "foundation/text/text_utilities.h"

// ---------------------------------------------------------------------------
// The feature classes

CCanvasOperations& CDocumentCommandTarget::Canvas()
{
    return m_document.Interaction();
}

CBlockOperations& CDocumentCommandTarget::Blocks()
{
    return m_document.BlockCommands();
}

CDisplayOperations& CDocumentCommandTarget::Display()
{
    return m_document.DisplayCommands();
}

CEffectOperations& CDocumentCommandTarget::Effects()
{
    return m_document.EffectCommands();
}

CFileOperations& CDocumentCommandTarget::Files()
{
    return m_document.FileCommands();
}

CHistoryOperations& CDocumentCommandTarget::History()
{
    return m_document.History();
}

CTreeOperations& CDocumentCommandTarget::Tree()
{
    return m_document.Tree();
}

CColorPickOperations& CDocumentCommandTarget::ColorPick()
{
    // The document itself implements this interface, so the reference converts to its base and no
    // separate object exists.
    return m_document;
}

CProductInformationOperations& CDocumentCommandTarget::ProductInformation()
{
    return m_document.GetProductInformation();
}

// ---------------------------------------------------------------------------
// Lookups, setters, log

CBlock* CDocumentCommandTarget::ResolveBlock(uint32_t id)
{
    return m_document.FindLiveBlock(id);
}

// Two checks in turn: the id must name a live CCurve, and that curve must belong to a block of
// this document. The caller's block is written only when both pass, so it keeps its old value on a
// null return.
CCurve* CDocumentCommandTarget::ResolveCurve(uint32_t id, CBlock*& block)
{
    // The registry lookup covers stream objects of other types too; the cast turns an id that
    // names, say, a point into null.
    CCurve* curve = dynamic_cast<CCurve*>(CStreamObject::FindLive(id));
    if (curve == nullptr)
        return nullptr;
    CBlock* owner = m_document.FindBlockOfCurve(curve);
    if (owner == nullptr)
        return nullptr;
    block = owner;
    return curve;
}

// Same contract as ResolveCurve, with both owners found in one search. Locals receive them first,
// so block and curve change only on success.
CCurvePoint* CDocumentCommandTarget::ResolvePoint(uint32_t id, CBlock*& block, CCurve*& curve)
{
    CCurvePoint* point = dynamic_cast<CCurvePoint*>(CStreamObject::FindLive(id));
    CBlock* ownerBlock = nullptr;
    CCurve* ownerCurve = nullptr;
    if (point == nullptr || !m_document.FindBlockAndCurveOfPoint(point, ownerBlock, ownerCurve))
        return nullptr;
    block = ownerBlock;
    curve = ownerCurve;
    return point;
}

CTreeItem* CDocumentCommandTarget::ResolveTreeItem(uint32_t id)
{
    return m_document.FindLiveItem(id);
}

void CDocumentCommandTarget::RunSetterCommand(const SSetterCommand& command)
{
    DispatchSetterCommand(m_document, command);
}

void CDocumentCommandTarget::LogRefused(const CString& command, const char16_t* reason)
{
    m_document.LogRefused(command, reason);
    // The stderr line shows at most the first 200 characters, while the document's log above gets
    // the whole command. The converted texts are temporaries that live until fprintf returns, so
    // their pointers stay valid for the call.
    std::fprintf(stderr, "command dropped: %s: %s\n", ToUtf8(command.Left(200)).GetString(),
                 ToUtf8(reason).GetString());
}

void CDocumentCommandTarget::DrawCanvasBackground()
{
    m_document.DrawCanvasBackground(m_document, true);
}
