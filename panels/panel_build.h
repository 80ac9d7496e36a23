// One build of the tool panel: the view of the document it describes, the panel texts it
// appends to, the user's rights on the document and the question whether the
// build is to be abandoned (a newer change is pending or the document is
// closing). Every tab builder takes one.
//
// Threads: a build runs on the document's control thread, one at a time (the
// panel texts' build lock is held for the whole build). The tool mode, tab and
// selection, which the user-interface thread changes while a build runs, are
// read through State(), never from the document.
#pragma once

#include <cstdint>
#include <functional>

class CPanelView;
class CPanelAccount; // panels/file_tab.h
class CPanelText;
struct CPanelState; // document/model/document_state.h

// The user's rights on the current document.
enum EAccessRight : int32_t {
    AccessReadImage = 0,
    AccessReadStructure = 1,
    AccessEdit = 2,
};

struct CPanelBuild {
    CPanelView& document;
    CPanelText& text;
    int32_t access = AccessEdit;
    std::function<bool()> shouldStop;
    // The account the file tab shows (null: no server found, no status icons).
    CPanelAccount* account = nullptr;
    // The tool mode, tab and selection the panel shows, as the user-interface
    // thread published them, for a build on the control thread; null for a
    // build on the user-interface thread, which reads the document's fields.
    const CPanelState* published = nullptr;

    bool Stopped() const { return shouldStop && shouldStop(); }
    // The tool mode, tab and selection this build shows (panels/tool_panel.cpp).
    CPanelState State() const;
};

// The tab contents after the header (each appends to build.text).
void BuildAddBlockTab(CPanelBuild& build);
void BuildEditToolTab(CPanelBuild& build);
void BuildDisplayTab(CPanelBuild& build);
void BuildFileTab(CPanelBuild& build);
