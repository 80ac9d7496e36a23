// The tool interface of the canvas: what one tool mode does with a press, a
// move, a release, a key, the cursor and the clicks on the empty canvas, on
// the objects and with the right button. CCanvasInteraction turns window
// events into these calls and hands each to the tool of the current mode
// (CCanvasToolSet); a new tool mode is a new class in a file of its own.
//
// Rules: the base class does what a mode without a tool of its own does, so
// a tool overrides only what its mode changes. A tool reaches the document
// and the steps the tools share (selection by click, appending a point,
// ending a drag) through the canvas interaction it belongs to. Objects in a
// CToolHit were checked against the document by the caller.
//
// Threads: the user-interface thread only.
#pragma once

#include <cstdint>

#include "document/model/cursor_names.h"

class CBlock;
class CCanvasInteraction;
class CCurve;
class CCurvePoint;
class CLumivor;
struct CCurveSample;

// What a press, a click or a hover found under the pointer.
struct CToolHit {
    enum ETarget : int32_t {
        TargetCanvas, // nothing: the empty canvas
        TargetBlock,
        TargetCurve,  // an outline of a curve (block and segment known)
        TargetPoint,  // a curve point (block and curve known)
        TargetSample, // an outline sample drawn for the insert tool
    };
    ETarget target = TargetCanvas;
    CBlock* block = nullptr;
    CCurve* curve = nullptr;
    CCurvePoint* point = nullptr;
    int32_t segment = -1;
    const CCurveSample* sample = nullptr;
};

// Fewest points a finished curve needs, by its own open flag (a curve being
// drawn counts as open until it is finished).
int32_t MinimumPoints(const CCurve& curve);

class CCanvasTool {
public:
    CCanvasTool(CCanvasInteraction& canvas, CLumivor& document) : m_canvas(canvas), m_document(document) {}
    CCanvasTool(const CCanvasTool&) = delete;
    CCanvasTool& operator=(const CCanvasTool&) = delete;
    virtual ~CCanvasTool() = default;

    // ---- Window events (window pixels) ----
    // The left button went down, after the canvas's hit records had it.
    virtual void OnPress(int x, int y);
    // The mouse moved; buttons: EMouseButton bits held.
    virtual void OnMove(int x, int y, int32_t buttons);
    // The left button came up.
    virtual void OnRelease(int x, int y);
    // A key reached the canvas while the pages are up; modifiers: EModifierKey bits.
    virtual void OnKey(int32_t virtualKey, int32_t modifiers);
    // The canvas lost the mouse capture.
    virtual void OnCaptureLost();
    // A move while the selection is transformed (window pixels): the tool
    // takes the step of its transform (CSelectionTransform's Drag...To).
    virtual void OnTransformDrag(int x, int y);

    // ---- Objects and clicks ----
    // The cursor over what lies under the pointer; requested is what the
    // selection shows there.
    virtual ECursor Cursor(const CToolHit& hit, ECursor requested) const;
    // The left button went down on an object.
    virtual void OnPressOn(const CToolHit& hit);
    // A click (left button released) on an object.
    virtual void OnClickOn(const CToolHit& hit);
    // A left click on the empty canvas.
    virtual void OnCanvasClick();
    // A right click anywhere on the canvas.
    virtual void OnRightClick();
    // A click on a block of the document, on the canvas or in the block tree;
    // ctrl and shift as held.
    virtual void OnBlockClicked(CBlock* block, bool ctrl, bool shift);
    // The mode the document takes once an effect or a mask was added while
    // this tool's mode was on.
    virtual int32_t ModeAfterEffect() const;
    // The document left mode, one of this tool's modes, by whatever way.
    virtual void OnLeft(int32_t mode);

protected:
    CCanvasInteraction& m_canvas;
    CLumivor& m_document;
};
