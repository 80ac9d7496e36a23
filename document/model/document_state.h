// The document's user state in small value structs, each with one owner:
// the tool (mode, new block type, panel tab, cursor), the selection, the edit
// in progress and the colour-pick relay; and the panel state, the copy of the
// tool and the selection that the tool panel shows. The document holds one of
// each group; other layers read them through the document's narrow interfaces
// (the panel view, the shop's door), never as the document's fields.
//
// Threads: every group belongs to the user-interface thread. The control
// thread's panel build reads only the panel state the document publishes
// with each request.
#pragma once

#include <cstdint>

#include "platform/wide_string.h"

class CBlock;
class CCurve;
class CCurvePoint;
class CStreamObject;

// What the canvas is doing; the value of the document's tool mode.
enum EToolMode : int32_t {
    ToolModeNone = 0,            // selection
    ToolModeNewClassic = 1,      // new classic block placed step by step
    ToolModeNewDefault = 2,      // new block with its default shape
    ToolModeNewStar = 3,         // new star block
    ToolModeNewHair = 4,         // new fur (hair) block
    ToolModeCurveEdit = 5,       // curve edit
    ToolModeFixBlock = 6,        // fix block
    ToolModeFixCurve = 7,        // fix curve
    ToolModeDragPoint = 8,       // dragging a point
    ToolModeDragClosedCurve = 9, // dragging a closed curve
    ToolModeDragOpenCurve = 10,  // dragging an open curve
    ToolModeDragBlock = 11,      // dragging a block
    ToolModeInsertPoint = 12,    // insert point
    ToolModeDeletePoint = 13,    // delete point
    ToolModeDeleteCurve = 14,    // delete curve
    ToolModeDeleteBlock = 15,    // delete block
    ToolModeMove = 16,           // move
    ToolModeZoom = 17,           // zoom
    ToolModeRotate = 18,         // rotate
    ToolModeShowEffector = 19,   // show effector
    ToolModeShowEffectee = 20,   // show effectee
    ToolModeAddEffector = 21,    // add effector
    ToolModeAddEffectee = 22,    // add effectee
    ToolModeBackground = 23,     // background move and zoom
    ToolModeMaskPick = 24,       // mask pick
    ToolModeMaskAdd = 25,        // mask add
};

// Panel tabs of the tool panel.
enum EPanelTab : int32_t {
    PanelTabSelection = 0,
    PanelTabTree = 1,
    PanelTabAddBlock = 2,
    PanelTabEditTool = 3,
    PanelTabDisplay = 4,
    PanelTabFile = 5,
};

// The tool the canvas works with. Owner: the user-interface thread, which
// changes it at any time (outside the edit bracket); the control thread's
// panel build reads the copy the document publishes with each request.
struct CToolState {
    int32_t mode = ToolModeNone;
    // The block type a new-block mode places.
    int32_t newBlockType = 0;
    // The tab the tool panel shows (EPanelTab).
    int32_t panelTab = PanelTabAddBlock;
    // The canvas cursor last set (0: the default arrow).
    int32_t cursorId = 0;
};

// What the user has selected. Owner: the user-interface thread; the control
// thread reads the published copy, its objects looked up again by stream id.
struct CSelectionState {
    CBlock* block = nullptr;
    CCurve* curve = nullptr;
    int32_t segment = -1;
    CCurvePoint* point = nullptr;
    int32_t pointValue = 0;
    // The block selected before the present one (the history's "selection").
    CBlock* lastBlock = nullptr;
};

// What an edit in progress holds. Owner: the user-interface thread.
struct CEditState {
    // The block and curve of the open edit bracket (null when none is open).
    CBlock* block = nullptr;
    CCurve* curve = nullptr;
    // A press on the canvas that may become a drag: what was hit, and its kind.
    int32_t pressedKind = 0;
    CStreamObject* pressedObject = nullptr;
};

// The colour-pick relay: a colour field of the panel asks for a colour taken
// from the canvas; the pick goes back to the field named here. Owner: the
// user-interface thread.
struct CColourPickRelay {
    bool armed = false;
    // Whether the colour window hides while the user picks.
    bool hideWindow = true;
    CString prefix;
    CString target;
};

// The user's state the tool panel shows: the tool and the selection. The
// user-interface thread changes the document's groups at any time; the
// control thread builds the panel from a copy of them.
struct CPanelState {
    CToolState tool;
    CSelectionState selection;
};
