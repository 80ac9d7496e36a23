// What the document tells the pages, as typed calls: the block tree for the
// "tool" page, the undo list and the export's progress for the "dialog" page,
// the closing of the tool page's pop-up, and a picked colour for the page
// that asked for it. The pages layer implements the interface: it alone
// words the messages, escapes what they carry and chooses the row they
// travel in; the document never builds a page text.
//
// Threads: the tree calls come from the tree's worker thread and the
// user-interface thread, the progress calls from the account thread and the
// user-interface thread, the others from the user-interface thread;
// implementations accept calls from any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/wide_string.h"

// How a tree item takes part in effects.
enum class EEffectClass : int32_t {
    kEffectee,      // a plain block
    kEffector,      // colour modes 1 to 3
    kSuperEffector, // colour mode 4
};

// One shown item of the tree and what the page may do with it.
struct CTreeTypeRow {
    const void* item = nullptr; // the item's stream id
    bool plain = false;         // the deciding block has no colour mode
    bool rootFolder = false;    // a folder with no block above it
    EEffectClass effectClass = EEffectClass::kEffectee;
    bool inEffectList = false;
    bool hasTargets = false;
};

// Whether an item shows its children.
enum class ETreeItemState : int32_t { kLeaf, kOpen, kClosed };

// One item of the tree in the order the page lists them.
struct CTreeTopologyRow {
    const void* item = nullptr; // stream ids
    const void* block = nullptr;
    const void* parent = nullptr;
    const void* parentBlock = nullptr;
    int32_t depth = 0;
    CString name; // as the user wrote it
    ETreeItemState state = ETreeItemState::kLeaf;
    bool selected = false;
    bool visible = true;
    bool linkable = true; // not a coloured block under a coloured block
};

// The icon of one block: a data URI, or empty when the block would not
// render.
struct CTreeIconRow {
    const void* block = nullptr; // stream id
    CString uri;
};

// How the undo list shows a line.
enum class EHistoryLineShade : int32_t { kCurrent, kPast, kFuture };

// One line of the undo list: the entry's number and its text as the user
// reads it (not escaped).
struct CHistoryListLine {
    int32_t entry = 0;
    CString text;
    EHistoryLineShade shade = EHistoryLineShade::kCurrent;
};

class CPageSink {
public:
    // ---- The "tool" page ----
    // The picture was emptied or replaced: the page forgets its tree.
    virtual void TreeCleared() = 0;
    virtual void TreeTypes(const std::vector<CTreeTypeRow>& rows) = 0;
    // The access the user has to the picture (0 none, 1 read the structure,
    // 2 edit) and the items, depth first.
    virtual void TreeTopology(int32_t access, const std::vector<CTreeTopologyRow>& rows) = 0;
    // A batch of block icons; with wait the call returns once the page has
    // taken them (a full batch, so that icons do not pile up in the rows).
    virtual void TreeBlockIcons(const std::vector<CTreeIconRow>& rows, bool wait) = 0;
    virtual void TreeBlockIconDeleted(const void* block) = 0;
    virtual void TreeOptionsCleared() = 0;
    // A press on the canvas closes the tool page's pop-up.
    virtual void ClosePopup() = 0;

    // ---- The "dialog" page ----
    // The undo list, oldest line first; empty when there are no entries.
    virtual void ShowHistory(const std::vector<CHistoryListLine>& lines) = 0;
    // An export begins: the page shows its progress box.
    virtual void ExportStarted() = 0;
    // The export's render: waiting while the canvas's pass still runs, the
    // block being rendered, the blocks done of the pass and the block's own
    // count.
    virtual void ExportProgress(bool waiting, const CString& blockName, int32_t blocksDone,
                                int32_t blocksTotal, int32_t blockDone, int32_t blockTotal) = 0;
    // A publish begins: the page shows its progress box. Sinks that show no
    // publish ignore these.
    virtual void PublishStarted() {}
    // A publish renders a preview: the prefix (waiting, or what is rendered),
    // the block, the counts as for an export, then the publish's step.
    virtual void PublishRenderProgress(const CString& prefix, const CString& blockName, int32_t blocksDone,
                                       int32_t blocksTotal, int32_t blockDone, int32_t blockTotal,
                                       int32_t step, int32_t stepCount)
    {
        (void)prefix, (void)blockName, (void)blocksDone, (void)blocksTotal, (void)blockDone, (void)blockTotal,
            (void)step, (void)stepCount;
    }
    // A publish uploads: its label and step.
    virtual void PublishUploadProgress(const CString& label, int32_t step, int32_t stepCount)
    {
        (void)label, (void)step, (void)stepCount;
    }

    // ---- The page that armed the colour pick ----
    // The prefix the page gave (its ";" stand for ","), then the colour.
    virtual void PickedColor(const CString& target, const CString& prefix, int32_t red, int32_t green,
                             int32_t blue) = 0;

protected:
    ~CPageSink() = default;
};

// A sink that drops every call: documents that show no pages (the emergency
// save, the recovery file, tools and benchmarks).
class CSilentPageSink final : public CPageSink {
public:
    void TreeCleared() override {}
    void TreeTypes(const std::vector<CTreeTypeRow>&) override {}
    void TreeTopology(int32_t, const std::vector<CTreeTopologyRow>&) override {}
    void TreeBlockIcons(const std::vector<CTreeIconRow>&, bool) override {}
    void TreeBlockIconDeleted(const void*) override {}
    void TreeOptionsCleared() override {}
    void ClosePopup() override {}
    void ShowHistory(const std::vector<CHistoryListLine>&) override {}
    void ExportStarted() override {}
    void ExportProgress(bool, const CString&, int32_t, int32_t, int32_t, int32_t) override {}
    void PickedColor(const CString&, const CString&, int32_t, int32_t, int32_t) override {}
};
