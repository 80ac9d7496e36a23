// One build of the tool panel: the document it describes, the panel texts it
// appends to, the user's rights on the document and the question whether the
// build is to be abandoned (a newer change is pending or the document is
// closing). Every tab builder takes one.
//
// Threads: a build runs on the document's control thread, one at a time (the
// panel texts' build lock is held for the whole build).
#pragma once

#include <cstdint>
#include <functional>

class CLumivor;
class CPanelAccount; // panels/file_tab.h
class CPanelText;

// The user's rights on the current document.
enum EAccessRight : int32_t {
    AccessReadImage = 0,
    AccessReadStructure = 1,
    AccessEdit = 2,
};

struct CPanelBuild {
    CLumivor& document;
    CPanelText& text;
    int32_t access = AccessEdit;
    std::function<bool()> shouldStop;
    // The account the file tab shows (null: no server found, no status icons).
    CPanelAccount* account = nullptr;

    bool Stopped() const { return shouldStop && shouldStop(); }
};

// The tab contents after the header (each appends to build.text).
void BuildAddBlockTab(CPanelBuild& build);
void BuildEditToolTab(CPanelBuild& build);
void BuildDisplayTab(CPanelBuild& build);
void BuildFileTab(CPanelBuild& build);
