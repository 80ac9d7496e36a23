// The document side of the command dispatcher: the feature classes whose
// operations the words of their areas call directly (canvas, blocks,
// display, effects, files, export, history, tree, colour picking, product
// information), the lookups that turn the ids of the command texts into
// objects, the setter table and the refusal log.
//
// Rules kept here:
//  - Ids are stream object ids of the process's registry, never addresses.
//    A resolver answers null for an id that names nothing, names an object of
//    another kind, or names an object outside the document (a deleted block,
//    an undo snapshot's copy). A curve resolves together with its block and a
//    point together with its curve and block, so an operation always receives
//    objects that belong together.
//  - The dispatcher only passes the pointers through; the operations are the
//    only code that dereferences them.
//  - Values arrive parsed: flags as bool, urgency 2 for a final value and 4
//    while the user drags.
//
// Threads: the user-interface thread only, like the document's data.
#pragma once

#include <cstdint>

#include "foundation/threads/background_thread.h"
#include "platform/wide_string.h"

class CBlock;
class CBlockOperations;
class CCanvasOperations;
class CColorPickOperations;
class CCurve;
class CCurvePoint;
class CDisplayOperations;
class CEffectOperations;
class CExportOperations;
class CFileOperations;
class CHistoryOperations;
class CProductInformationOperations;
struct SSetterCommand;
class CTreeItem;
class CTreeOperations;

class CCommandTarget {
public:
    // ---- The feature classes that the words of their areas reach directly ----
    virtual CCanvasOperations& Canvas() = 0;
    virtual CBlockOperations& Blocks() = 0;
    virtual CDisplayOperations& Display() = 0;
    virtual CEffectOperations& Effects() = 0;
    virtual CFileOperations& Files() = 0;
    virtual CExportOperations& Export() = 0;
    virtual CHistoryOperations& History() = 0;
    virtual CTreeOperations& Tree() = 0;
    virtual CColorPickOperations& ColorPick() = 0;
    virtual CProductInformationOperations& ProductInformation() = 0;

    // ---- Lookups of the ids the pages send ----
    virtual CBlock* ResolveBlock(uint32_t id) = 0;
    // The curve and its block, or null (block untouched then).
    virtual CCurve* ResolveCurve(uint32_t id, CBlock*& block) = 0;
    // The point with its curve and block, or null.
    virtual CCurvePoint* ResolvePoint(uint32_t id, CBlock*& block, CCurve*& curve) = 0;
    virtual CTreeItem* ResolveTreeItem(uint32_t id) = 0;

    // ---- Setters, log ----
    // Runs one setter command, read from its "this_call" family text,
    // through the setter table (which resolves, runs and records it itself).
    virtual void RunSetterCommand(const SSetterCommand& command) = 0;
    // A command that was dropped, and why.
    virtual void LogRefused(const CString& command, const char16_t* reason) = 0;

    // ---- Start completion ----
    // Draws the canvas background into the document's surface.
    virtual void DrawCanvasBackground() = 0;

protected:
    ~CCommandTarget() = default;
};
