// The door through which the tests of the layers above put the document into
// a state and read it back: the tool mode, the panel tab and the new block
// type, the selection, the colour pick relay and the export settings. Those
// tests name none of the document's grouped fields; this door is the one
// place outside the document's own code that does.
//
// The door only stores: the program reaches these states through its
// operations (tool switches, clicks, commands), which also leave the old
// mode's tool and tell the panel. A test that wants those effects runs the
// operation instead.
//
// Threads: the user-interface thread, like the document's data.
#pragma once

#include <cstdint>

#include "document/lumivor.h"

class CDocumentSetup {
public:
    explicit CDocumentSetup(CLumivor& document) : m_document(document) {}

    // ---- Tool ----
    // The mode as it is stored, without leaving the old mode's tool.
    void SetToolMode(int32_t mode) { m_document.ToolState().mode = mode; }
    int32_t ToolMode() const { return m_document.ToolState().mode; }
    void SetPanelTab(int32_t tab) { m_document.ToolState().panelTab = tab; }
    int32_t PanelTab() const { return m_document.ToolState().panelTab; }
    void SetNewBlockType(int32_t type) { m_document.ToolState().newBlockType = type; }

    // ---- Selection (each part alone, the others stay) ----
    void SelectBlock(CBlock* block) { m_document.Selection().block = block; }
    void SelectCurve(CCurve* curve) { m_document.Selection().curve = curve; }
    void SelectSegment(int32_t segment) { m_document.Selection().segment = segment; }
    void SelectPoint(CCurvePoint* point) { m_document.Selection().point = point; }
    void SetPointValue(int32_t value) { m_document.Selection().pointValue = value; }
    void SetLastBlock(CBlock* block) { m_document.Selection().lastBlock = block; }
    CBlock* SelectedBlock() const { return m_document.Selection().block; }
    CBlock* LastBlock() const { return m_document.Selection().lastBlock; }

    // ---- Colour pick relay ----
    bool PickArmed() const { return m_document.PickRelay().armed; }
    void SetPickHidesWindow(bool hide) { m_document.PickRelay().hideWindow = hide; }

    // ---- Export ----
    CExportSettings& ExportSettings() { return m_document.ExportSettings(); }

private:
    CLumivor& m_document;
};
