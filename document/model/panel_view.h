// CPanelView: what the tool panel's generators may see of the document. The
// picture is read only: the blocks and their curves, the effect lists, the
// background, the display and export settings, the history's undo and redo and the
// user's rights. A build writes only to what is its own: the panel texts, the
// tree page's option list and the icons' cache. The tool mode, tab and
// selection come as a panel state, never as the document's fields.
//
// Threads: the control thread's panel build calls it while no edit bracket
// is open (an edit pauses the workers first); PublishedPanelState gives that
// build the copy the user-interface thread published with its last request.
// CurrentPanelState is for a build on the user-interface thread.
#pragma once

#include <cstdint>
#include <vector>

#include "document/model/export_order.h"
#include "document/model/document_state.h"
#include "document/model/history.h"

class CBackground;
class CBlock;
class CBlockDocument;
class CCurve;
class CCurvePoint;
class CPanelText;

class CPanelView {
public:
    // ---- Blocks and curves ----
    virtual std::vector<CBlock*> AllBlocks() const = 0;
    virtual int32_t BlockCount() const = 0;
    virtual CBlock* FindBlockOfCurve(const CCurve* curve) const = 0;
    virtual bool FindBlockAndCurveOfPoint(const CCurvePoint* point, CBlock*& block, CCurve*& curve) const = 0;

    // ---- Effects ----
    // The blocks that may act on b, and those that b may act on.
    virtual void ListEffectorCandidates(std::vector<CBlock*>& out, CBlock* b) = 0;
    virtual void ListEffecteeCandidates(std::vector<CBlock*>& out, CBlock* a) = 0;
    // The blocks acting on the block, and those it acts on, as the tree holds them.
    virtual void ListEffectors(std::vector<CBlock*>& out, CBlock* block) = 0;
    virtual void ListEffectees(std::vector<CBlock*>& out, CBlock* block) = 0;
    // Makes the blocks the tree page's option list and appends the script
    // lines that show it to the panel texts.
    virtual void ShowBlockOptions(const std::vector<CBlock*>& blocks) = 0;

    // ---- What the tabs show ----
    virtual const CBackground& Background() const = 0;
    virtual double Aspect() const = 0;
    virtual bool IsFastHair() const = 0;
    virtual const CExportSettings& ExportSettings() const = 0;
    // Whether the colour window hides while the user picks from the canvas.
    virtual bool PickHidesWindow() const = 0;
    // The history's undo and redo commands (the list itself is left empty).
    virtual CHistoryList HistoryList() const = 0;
    // The icon of a block, or of a curve (segment -1: the whole curve), as
    // the panel shows it; false when it cannot be rendered.
    virtual bool RenderBlockIcon(CString& out, CBlock& block, bool highlighted) = 0;
    virtual bool RenderCurveIcon(CString& out, CCurve& curve, int segment) = 0;

    // ---- The build ----
    virtual CPanelText* GetPanelText() = 0;
    // What a block's own panel asks of the document (the blocks' services).
    virtual CBlockDocument* GetBlockDocument() = 0;
    // The user's rights on the document (EAccessRight).
    virtual int32_t Access() const = 0;
    virtual CPanelState CurrentPanelState() const = 0;
    virtual CPanelState PublishedPanelState() = 0;

protected:
    ~CPanelView() = default;
};
