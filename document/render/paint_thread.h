// The paint thread: the worker that turns the document's blocks into pixels.
// A screen pass renders the visible part of the canvas at the view's zoom into
// a work surface and, once complete, copies it into the display copy that the
// canvas draws; an export pass renders the whole canvas at a requested size.
// Blocks are painted in the order of the block tree, each cut by its mask,
// turned into coloured cells and changed by the effectors placed under it.
//
// The thread knows the document only through CPaintSource, which the document
// implements (tests use a double).
//
// Threads: Process and AfterProcess run on the paint thread; DrawTo, Pause,
// FreeDisplayCopy and the notifications run on the user-interface thread. The
// thread's lock guards the display copy: the end of a screen pass copies into
// it and DrawTo reads it, each holding the lock for the whole copy or draw.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "blocks/document_services.h"
#include "foundation/raster/view_geometry.h"

class CBackground;
class CBlock;

// What a render pass needs of the picture document.
class CPaintSource {
public:
    // The paint order: the blocks of the tree's root items (and of root
    // folders' block-less subtrees), each once.
    virtual void ListRootBlocks(std::vector<CBlock*>& out) = 0;
    // The effector blocks placed under a plain block, or an effector's targets.
    virtual void ListEffecteesUnder(std::vector<CBlock*>& out, CBlock* block) = 0;
    // The blocks an effector acts on through its tree items (empty for a plain
    // block).
    virtual void ListEffectors(std::vector<CBlock*>& out, CBlock* block) = 0;
    // The canvas view a screen pass matches: raster size, scroll, content size,
    // zoom and aspect ratio.
    virtual const CPaintNormalBase& GetCanvasView() const = 0;
    // Draws the canvas colour (and, when margins is set, the two margin colours)
    // into the surface; a pass calls it with margins clear.
    virtual void DrawCanvasBackground(CPaintNormal& surface, bool margins) = 0;
    virtual const CBackground& GetBackground() const = 0;
    // The document the blocks render for.
    virtual CBlockDocument& GetBlockDocument() = 0;
    // The object whose handlers the hit records of painted pixels and of the
    // empty canvas reach (hover, click and cursor of a block; click and cursor
    // of the empty area).
    virtual CPixelHandlerObject* GetHitHandlerObject() = 0;
    // A screen pass has finished and copied its picture: ask the view to draw
    // it, later, on the user-interface thread, and only if the view still
    // exists.
    virtual void OnScreenPictureReady() = 0;

protected:
    ~CPaintSource() = default;
};

// Three counters the view shows: whether a count is running, its total and
// how far it is.
struct CProgressTriple {
    std::atomic<int32_t> active{0};
    std::atomic<int32_t> total{1};
    std::atomic<int32_t> done{0};
};

class CBackgroundThreadPaint : public CBackgroundThreadPaintBase {
public:
    // Request levels.
    static constexpr int32_t kScreenPass = 1;
    static constexpr int32_t kExportPass = 2;

    // Builds the two surfaces; the thread starts with Start() once the
    // document is fully built.
    explicit CBackgroundThreadPaint(CPaintSource& source);
    ~CBackgroundThreadPaint() override;

    // Drops the object references of the display copy's hit records, then
    // pauses like every worker: no pixel can reach a block about to change.
    void Pause() override;

    // Draws the display copy into the canvas surface, mixed over the
    // background image with the picture's opacity (0 to 255); copies the hit
    // records when asked. False when there is no display copy yet.
    bool DrawTo(CPaintNormal& target, int32_t pictureOpacity, bool copyHitRecords);

    // Frees the display copy's pixels, hit records and opacity values (a reset
    // document shows nothing of the old picture).
    void FreeDisplayCopy();

    // Set when a screen pass copied a new picture; the view clears it when it
    // redraws.
    std::atomic<bool> newPicture{false};
    // Set by the user-interface thread while it waits for a block's render
    // lock; a render attempt that failed for it is repeated once it clears.
    std::atomic<bool> yield{false};
    // The block being rendered (for the view's status text), or null.
    std::atomic<CBlock*> currentBlock{nullptr};
    // The block renderers' counters (reset at every pass) and the pass's.
    CProgressTriple blockProgress;
    CProgressTriple passProgress;

protected:
    void Process(EUpdateUrgency urgency) override;
    void AfterProcess(int32_t level) override;

private:
    CPaintSource& m_source;
    CPaintNormal m_workSurface;
    CPaintNormal m_displayCopy;
};
