// What the canvas does with the mouse and the keyboard: window events and
// the hit records of blocks, curve outlines, outline samples, curve points
// and the empty canvas are turned into calls on the tool of the current mode
// (document/edit/tools/, one tool a file); here also the tool command words
// that enter the modes, and the steps the tools share.
//
// Rules: every transition stores the new mode first and then lets the
// document clean up after the old one (CLumivor::SetToolMode). Geometry
// changes happen inside the document's edit bracket. Objects handed in by
// hit records or commands are checked against the document before use; a
// stale or foreign one is ignored. Cursors are named by their files
// (ECursor). Mouse buttons, the wheel, modifiers and keys arrive as plain
// values (positions in window pixels, keys as virtual-key codes), so the
// canvas widget and tests drive the same operations. What goes beyond the
// document (command texts for the dispatcher, the dialog windows, the
// channel) goes through CCanvasCommandSink, which the program installs.
//
// Threads: the user-interface thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "document/model/cursor_names.h"
#include "platform/wide_string.h"

class CBlock;
class CCanvasTool;
class CCanvasToolSet;
class CCurve;
class CCurvePoint;
class CLumivor;
struct CCurveSample;
struct CToolHit;
enum class EDeleteAnswer : int32_t;

// Modifier keys held during a mouse event or a key press.
enum EModifierKey : int32_t {
    ModifierNone = 0,
    ModifierShift = 1,
    ModifierCtrl = 2,
    ModifierAlt = 4,
};

// Mouse buttons held during a move.
enum EMouseButton : int32_t {
    MouseButtonNone = 0,
    MouseButtonLeft = 1,
    MouseButtonRight = 2,
    MouseButtonMiddle = 4,
};

// Virtual-key codes the shortcuts use.
enum EVirtualKey : int32_t {
    VirtualKeyTab = 0x09,
    VirtualKeyEscape = 0x1B,
    VirtualKeySpace = 0x20,
    VirtualKeyPageUp = 0x21,
    VirtualKeyPageDown = 0x22,
    VirtualKeyInsert = 0x2D,
    VirtualKeyF1 = 0x70,
    VirtualKeyF5 = 0x74,
};

// What the canvas needs of the program above the document.
class CCanvasCommandSink {
public:
    // Runs a page command text through the command dispatcher.
    virtual void DispatchCommand(const CString& command) = 0;
    // The pages have announced themselves.
    virtual bool IsChannelReady() const = 0;
    // The "dialog" container window exists.
    virtual bool IsDialogShown() const = 0;
    // The colour-picking window exists.
    virtual bool IsColorWindowShown() const = 0;
    // Tells the user that this document may not be edited.
    virtual void ShowNoEditNotice() = 0;
    // Asks the view to save through its own save path (dialog windows closed).
    virtual void PostSaveMessage() = 0;

protected:
    ~CCanvasCommandSink() = default;
};

// Which point markers of a curve the canvas shows: 3 the curve is selected,
// 1 its block is, 2 a point of it or another curve of the block is, else 0.
struct CPointDisplayClass {
    int32_t displayClass = 0;
    bool pointsShown = false;
};
CPointDisplayClass GetPointDisplayClass(const CBlock& block, const CCurve& curve);

// The tool words, the new blocks, the footer buttons and the clicks and keys
// of the pages as the command words reach the canvas.
class CCanvasOperations {
public:
    virtual void OnCommandNone() = 0;
    virtual void OnMove(bool on) = 0;
    virtual void OnZoom(bool on) = 0;
    virtual void OnRotate(bool on) = 0;
    virtual void OnNewBlock(int32_t typeCode, bool classic, bool open) = 0;
    virtual bool SetNewStarArmCount(int32_t arms) = 0;
    virtual void OnNewStarBlock() = 0;
    virtual void OnNewFurBlock() = 0;
    virtual void OnNewStepByStepBlockFinish() = 0;
    virtual void OnCancelNewClassicBlock() = 0;
    virtual void OnInsertPoint(bool on) = 0;
    virtual void OnDeletePoint(bool on) = 0;
    virtual void OnDeleteCurve(bool on) = 0;
    virtual void OnDeleteBlock(bool on) = 0;
    virtual void OnMouseLeftClicked() = 0;
    virtual void OnMouseRightClicked() = 0;
    virtual void OnKeyDown(int32_t virtualKey, int32_t modifiers) = 0;
    virtual void OnNewCurveFinish() = 0;
    virtual void OnFixBlockFinish() = 0;
    virtual void OnFixCurveFinish() = 0;

protected:
    ~CCanvasOperations() = default;
};

class CCanvasInteraction final : public CCanvasOperations {
public:
    explicit CCanvasInteraction(CLumivor& document);
    ~CCanvasInteraction();
    CCanvasInteraction(const CCanvasInteraction&) = delete;
    CCanvasInteraction& operator=(const CCanvasInteraction&) = delete;

    void SetCommandSink(CCanvasCommandSink* sink) { m_sink = sink; }
    CCanvasCommandSink* Sink() const { return m_sink; }

    // ---- Window events (window pixels) ----
    void OnLButtonDown(int x, int y, int32_t modifiers);
    void OnLButtonUp(int x, int y, int32_t modifiers);
    // buttons: EMouseButton bits held during the move.
    void OnMouseMove(int x, int y, int32_t buttons, int32_t modifiers);
    void OnMButtonDown(int x, int y);
    void OnMButtonUp();
    // delta: 120 a wheel notch.
    void OnMouseWheel(int x, int y, int delta);
    void OnDoubleClick();
    // The canvas lost the mouse capture: a running gesture ends.
    void OnCaptureLost();
    // virtualKey: the design's virtual-key code; modifiers: EModifierKey bits.
    void OnKeyDown(int32_t virtualKey, int32_t modifiers) override;

    // ---- Tool command words ----
    void OnCommandNone() override;
    void OnMove(bool on) override;
    void OnZoom(bool on) override;
    void OnRotate(bool on) override;
    void OnInsertPoint(bool on) override;
    void OnDeletePoint(bool on) override;
    void OnDeleteCurve(bool on) override;
    void OnDeleteBlock(bool on) override;
    void OnNewStarBlock() override;
    void OnNewFurBlock() override;
    // Stores the arm count of new stars, then starts a classic star.
    void OnNewStarBlockAngle(int32_t arms);
    // classic: from a prototype (mode 2), else point by point (mode 1).
    void OnNewBlock(int32_t typeCode, bool classic, bool open) override;
    void OnNewStepByStepBlockFinish() override;
    // The program-wide arm count of new star blocks (3 to 7); false, with
    // nothing changed, for another count.
    bool SetNewStarArmCount(int32_t arms) override;
    // The tool panel's footer buttons that finish a new curve or a fix (the
    // same as a right click on the canvas).
    void OnNewCurveFinish() override;
    void OnFixBlockFinish() override;
    void OnFixCurveFinish() override;
    // The document left a mode: the mode's tool tidies up (a block still
    // being made is finished or taken away, a marker or cursor goes, the
    // tree's offered blocks are cleared), however the mode ended.
    void OnToolModeLeft(int32_t oldMode);
    void OnCancelNewClassicBlock() override;
    void OnMouseLeftClicked() override;
    void OnMouseRightClicked() override;
    void FinishCurveEdit();
    void FinishFix();
    // x, y: content pixels (window pixels plus scroll).
    void AppendPointAt(int x, int y);
    // Appends each (x, y) pair of content pixels in turn.
    void AppendPointArray(const int* xy, int pairCount);

    // ---- Presets ----
    void ApplyDyePreset();
    void ApplyWeightPreset();
    int32_t pendingPreset = 0; // 0 none, 1 weight, 2 dye

    // ---- Hit handlers ----
    // The handlers of the canvas's hit records reach these: the argument is
    // the block, the segment reference or the outline sample of the pixel.
    enum EHit : int32_t {
        HitBlockPress,
        HitBlockRelease,
        HitBlockHover,
        HitCurvePress,
        HitCurveRelease,
        HitCurveHover,
        HitSamplePress,
        HitCanvasRelease,
        HitCanvasHover,
    };
    bool OnHit(EHit hit, intptr_t argument);
    void OnBlockButtonDown(CBlock* block);
    void OnCurveButtonDown(CCurve* curve);
    void OnPointButtonDown(CCurvePoint* point);
    void OnOutlineButtonDown(CCurve* curve, const CCurveSample& sample);
    void OnCurveClicked(CCurve* curve, int32_t segment);
    void OnPointClicked(CCurvePoint* point);
    // A release on a block in modes 21, 22 and 25: the effect or the mask
    // with an offered candidate.
    void OnCandidateBlockClicked(CBlock* block);
    void OnBackgroundHover();
    void OnBlockHover(CBlock* block);
    void OnCurveHover(CCurve* curve);
    void OnPointHover(CCurvePoint* point);
    // The first move with the button held after a press in mode 0 starts
    // dragging the pressed object; false when it may not (no edit rights).
    bool StartPendingDrag();
    // An outline sample of a curve drawn for the insert tool, or null.
    CCurve* FindInsertCurve(const CCurveSample& sample) const;

    // ---- Cursor ----
    // The cursor of the mode, or the requested one where the mode has none.
    void UpdateToolCursor(ECursor requested);
    // Shows the cursor when it is not already the current one.
    void ShowCursor(ECursor cursor);
    // Runs the hover handler at the stored cursor position.
    void RefreshHover();

    // The modifiers of the event being handled.
    int32_t modifiers = ModifierNone;

    // ---- Steps the tools share ----
    // The tool of the current mode.
    CCanvasTool& Tool();
    bool IsCtrl() const { return (modifiers & ModifierCtrl) != 0; }
    bool IsShift() const { return (modifiers & ModifierShift) != 0; }
    bool IsAlt() const { return (modifiers & ModifierAlt) != 0; }
    void Dispatch(const CString& command);
    void StoreCursor(int x, int y);
    void SetModeAndRefresh(int32_t mode);
    void MakeSelectedBlock(CBlock* block);
    // Marks the selection for a move, zoom or rotation and starts it.
    void BeginSelectionTransform();
    void EndDragMode();
    // Back to the selection tool, with the hover cursor of the pointer's place.
    void LeaveToSelection();
    // Selects nothing (the block is remembered as the last selected one).
    void ClearSelection();
    // A click selects the curve (hit: block, curve and segment) or the point
    // (hit: block, curve and point), or toggles it with Ctrl.
    void SelectClickedCurve(const CToolHit& hit);
    void SelectClickedPoint(const CToolHit& hit);
    // Carries out the answer to a delete question, then the selection tool.
    void ResolveAnswer(EDeleteAnswer answer, CCurvePoint* point, CCurve* curve, CBlock* block);
    // Takes away a block that was being made.
    void RemoveNewBlock(CBlock* block);

private:
    // A tool that picks objects on the canvas (insert, delete), or none.
    void SetPickToolAndRedraw(bool on, int32_t mode);
    bool SelectByClick(uint8_t& mark);
    void SelectPointSegment(CCurvePoint* point, CCurve* curve);
    // The curve and segment of a segment reference that a hit record names;
    // false when no live curve holds it.
    bool FindSegmentRef(intptr_t argument, CCurve*& curve, int32_t& segment) const;
    void ShowToolCursor(const CToolHit& hit, ECursor requested);

    CLumivor& m_document;
    CCanvasCommandSink* m_sink = nullptr;
    std::unique_ptr<CCanvasToolSet> m_tools;
};
