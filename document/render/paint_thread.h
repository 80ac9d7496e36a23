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
// Threads: Process and AfterProcess run on the paint thread, and the
// renders a screen pass hands out on the render pool's; DrawTo, Pause,
// FreeDisplayCopy, the yield and the notifications run on the user-interface
// thread; QueueExport, StartExport and EndExport on any thread. The thread's
// lock guards the display copy: the end of a screen pass copies into it and
// DrawTo reads it, each holding the lock for the whole copy or draw. What a
// pass reads of a block besides its buffers (visibility, mask, effect
// settings) it copies under the block's render lock, where the user-interface
// thread changes them.
//
// A screen pass first hands the blocks it will paint to the render pool, whose
// threads render their buffers while the pass composes in paint order; a block
// that no pool thread has reached yet the pass renders itself (the block's
// render lock makes the two meet: whoever comes second finds the buffer
// rendered). Each block is rendered with the clip the composition would give
// it, so the picture is the same whichever thread renders it. A pass that
// stops takes the pool's threads with it, each within a row of its render,
// and ends only once none of them is inside a render. Exports render on the
// paint thread alone (their buffers are the one shared temporary buffer).
//
// While one block is dragged (a draft or drag-preview request in which that
// block alone must render again, in a picture without root effectors and with
// no mask or effect list reaching it; effectors under it may be there, they
// are composed into it as in any pass), the pass keeps two layers: the
// background with every block below the dragged one, and the blocks above it
// composed onto a transparent surface. Such a pass copies the lower layer,
// paints the dragged block and lays the upper layer over it. The result may
// differ from a full composition in the last bit where translucent blocks
// overlap above the dragged one; any other request composes everything and
// drops the layers, so the full-quality picture that follows a drag is the
// one a pass without the layers makes.
//
// The pass keeps its grids, effect layers, temporary buffers and the memory
// of the drag's two layers between passes (a drag that starts writes its
// layers into memory already in use, without the page faults of a fresh
// allocation); they are freed after an export and whenever the view has
// shrunk to less than half the area they were last sized for. The layers'
// memory is sized and written after a screen pass while no request waits, so
// that even the first drag finds it ready; a drag's first step renders the
// dragged block on the render pool while it composes the layers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "blocks/block.h"
#include "blocks/document_services.h"
#include "blocks/render/block_rendering.h"
#include "document/render/effect_layers.h"
#include "document/render/render_pool.h"
#include "foundation/maths/rectangle.h"
#include "foundation/raster/block_buffer.h"
#include "foundation/raster/view_geometry.h"

class CBackground;
struct CCanvasColours;
class CBlock;

// What a render pass needs of the picture document.
class CPaintSource {
public:
    // The paint order: the blocks of the tree's root items (and of root
    // folders' block-less subtrees), each once.
    virtual void ListRootBlocks(std::vector<CBlock*>& out) = 0;
    // The effector blocks placed under a plain block, or an effector's targets.
    virtual void ListEffecteesUnder(std::vector<CBlock*>& out, CBlock* block) = 0;
    // The paint order and, for each of its blocks, what ListEffecteesUnder
    // gives for it, in one call: a pass asks for nothing else of the tree, so
    // that a document of many blocks costs it time linear in its blocks. The
    // default asks the two lists above block by block.
    virtual void ListPaintOrder(std::vector<CBlock*>& roots, std::vector<std::vector<CBlock*>>& under);
    // The blocks an effector acts on through its tree items (empty for a plain
    // block).
    virtual void ListEffectors(std::vector<CBlock*>& out, CBlock* block) = 0;
    // The canvas view a screen pass matches: raster size, scroll, content size,
    // zoom and aspect ratio. Called on the paint thread while the user may
    // scroll or zoom: a copy, taken under whatever guards the view.
    virtual CPaintNormalBase GetCanvasView() const = 0;
    // The picture's aspect ratio (height / width) an export is sized with.
    virtual double GetAspectRatio() const { return GetCanvasView().aspect; }
    // Draws the canvas colour (and, when margins is set, the two margin colours)
    // into the surface through its own fills, so that the surface's blend and
    // current hit record apply; a pass calls it with margins clear, DrawTo
    // with margins set.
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

// An export pass to run: the size of the image's longer side, what it shows
// and where the finished picture goes. The caller keeps the job alive until
// `finished` is set; `ok` tells whether the picture was rendered to the end.
struct CExportJob {
    int32_t size = 0;
    bool canvas = true;
    bool backgroundImage = true;
    // Receives the picture: its size, pixels and, when it enables an alpha
    // map, the opacity values.
    CPaint* result = nullptr;
    std::atomic<bool> finished{false};
    std::atomic<bool> ok{false};
};

// What a caller waiting for an export slot asks: whether to give up, and what
// to do once its job is queued.
class CStopExportWait {
public:
    virtual bool ShouldStop() = 0;
    virtual void OnStart() {}

protected:
    ~CStopExportWait() = default;
};

// The margin checkerboard inside the rectangle: squares of 20 pixels from the
// surface's pixel (0, 0), margin colour 1 where column + row is odd.
void DrawCheckerboard(CPaint& target, const CRectangle& rect, const CCanvasColours& colours);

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

    // Queues an export pass, which always renders at full quality whatever
    // the last notification asked for. False, with nothing queued, while
    // another job is queued or running. Any thread.
    bool QueueExport(CExportJob& job);

    // Waits, polling every millisecond, until the export slot is free, then
    // queues the job and calls the stop condition's OnStart. When the stop
    // condition says stop first, the job is finished (not ok), nothing is
    // queued and the result is false.
    bool StartExport(CExportJob& job, CStopExportWait& stop);
    // Ends the job however far it is: a job the thread has not taken yet is
    // completed as failed at once; a running one is interrupted and waited for.
    // Nothing when the job is not in the slot.
    void EndExport(CExportJob& job);
    // Completes the queued job as failed when nothing will ever run it: its
    // request was dropped (Cancel) and no pass is running, or the thread is
    // stopping. True when it did; a waiter calls it while it polls.
    bool CompleteIfOrphaned(CExportJob& job);

    // Whether an export job is queued or running. Any thread.
    bool HoldsExport() const { return m_exportJob.load() != nullptr; }

    // The user-interface thread is about to wait for a block's render lock:
    // the render holding it gives up at once and is repeated after EndYield,
    // without abandoning the pass.
    void BeginYield();
    void EndYield();

    // The pixels of an export of `size` for a picture of aspect ratio `aspect`
    // (height / width): the longer side is the size.
    static void GetExportSize(int32_t size, double aspect, int32_t& width, int32_t& height);

    // The pool threads that render blocks ahead of a screen pass's
    // composition (the cores less one unless set); 0 renders every block on
    // the paint thread. Takes effect at the next pass.
    void SetRenderThreads(int count) { m_pool.SetThreadCount(count); }

    // Bytes the thread holds between passes: the two surfaces, the grids, the
    // effect layers and the temporary buffers. Only while no pass runs.
    size_t GetHeldBytes();

    // Set when a screen pass copied a new picture; the view clears it when it
    // redraws.
    std::atomic<bool> newPicture{false};
    // Set by the user-interface thread while it waits for a block's render
    // lock; a render attempt that failed for it is repeated once it clears.
    std::atomic<bool> yield{false};
    // Passes that reused the kept layers of a drag (for tests and figures).
    std::atomic<int32_t> keptLayerPasses{0};
    // Layers whose memory was sized and written ahead of a drag (for tests).
    std::atomic<int32_t> preparedLayers{0};
    // The block being rendered (for the view's status text), or null.
    std::atomic<CBlock*> currentBlock{nullptr};
    // The block renderers' counters (reset at every pass) and the pass's.
    CProgressTriple blockProgress;
    CProgressTriple passProgress;

protected:
    void Process(EUpdateUrgency urgency) override;
    void AfterProcess(int32_t level) override;
    // Prepares the thread's heap for rendering before any request comes, so
    // that the first render does not pay for it.
    void OnThreadStart() override;

private:
    // What a buffer is rendered for; during an export each role has its own
    // temporary buffer, and a masked block of a screen pass is cut in a copy.
    enum ERole { RoleBlock, RoleMask, RoleEffector, RoleMember, RoleCount };

    bool RunPass(int32_t level, EUpdateUrgency urgency);
    // How a pass went with the layers of a drag.
    enum ELayered { LayersUnusable, LayersStopped, LayersDone };
    // With workHeld, the work surface still holds the last layered pass's
    // picture: only the dragged block's old and new extent is composed again.
    ELayered PaintWithLayers(bool workHeld);
    // The one root block that must render again, when the layers may be used
    // around it; null otherwise.
    CBlock* FindDraggedBlock(const std::vector<CBlock*>& order);
    // Composes the layers; the work surface is left holding the lower one.
    bool BuildLayers(CBlock& dragged);
    // Forgets what the layers were made for; their memory is kept.
    void DropLayers();
    // After a screen pass, while no request waits: sizes the two layers to
    // the work surface and writes their pages, so that the first step of a
    // drag composes into memory already mapped (fresh pages cost more than
    // the composition at 1600 px). Stops early when a request comes.
    void PrepareLayerMemory();
    // Writes every page of the layer; false when it stopped for a request.
    bool WritePages(CPaintNormal& layer);
    // Whether the pass must be abandoned; an interrupt that only lets the
    // user-interface thread take a block's lock is waited out first.
    bool IsStopping();
    // Runs the attempt again while it fails only because of such a yield.
    template <class F>
    bool RetryAfterYield(F&& attempt);
    void SizeWorkSurface();
    void DrawBackground();
    // Takes the paint order and the effectees under its blocks from the
    // source; false when the pass must be abandoned.
    bool ListOrder();
    // What ListEffecteesUnder gives for a block of the order, from the lists
    // taken at the pass's start.
    const std::vector<CBlock*>& EffecteesUnder(CBlock& block);
    // Sets the pass's progress total; false, part way, when the pass must be
    // abandoned.
    bool CountSteps(const std::vector<CBlock*>& order);
    bool PaintBlocks(const std::vector<CBlock*>& order);
    // The surface the blocks are painted into: the work surface, or the upper
    // layer while it is built.
    CPaintNormal& PaintTarget() { return *m_target; }
    // Lists the blocks whose first render in the pass uses the pass's clip
    // (root blocks, root effectors and their masks) and hands them to the
    // pool; EndPrerender waits for the pool's threads.
    struct CPrerender {
        CBlock* block;
        EUpdateUrgency urgency;
    };
    void BeginPrerender(const std::vector<CBlock*>& order);
    void EndPrerender();
    void Prerender(const CPrerender& job);
    bool PaintPlainBlock(CBlock& block, const CBlockSettings& settings);
    void CopyToDisplay();
    void CompleteExport();
    // Takes the queued export for the pass that starts; false when there is
    // none.
    bool TakeExport();
    // Empties the slot of a job that never ran: finished, not ok. With
    // m_exportLock held.
    void DropUntakenExport(CExportJob& job);
    void TrimKeptMemory();

    // The urgency a block renders at in the running pass: a draft is rendered
    // at reduced scale, which only the plain paint of a block without a mask
    // maps onto the surface; masks, cut blocks and effect blocks read their
    // buffers cell by cell and render at full quality.
    EUpdateUrgency UrgencyFor(bool plain) const;
    // Whether the block may render as a draft: a plain block without a mask
    // and without effectors under it (their layers meet its cells in surface
    // pixels, which the cells of a reduced buffer are not).
    bool MayDraft(CBlock& block, const CBlockSettings& settings);
    bool RenderBlock(CBlock& block, ERole role, const CRectangle* clip, EUpdateUrgency urgency);
    const CBlockBuffer* RenderWithMask(CBlock& block, const CBlockSettings& settings, ERole role,
                                       const CRectangle* clip);
    bool PaintCells(CBlock& block, const CBlockBuffer& buffer);
    bool ComposeEffectors(CPaintCellGrid& grid, const std::vector<CBlock*>& effectors, bool allCells);
    bool ComposeEffector(CPaintCellGrid& grid, CBlock& effector, const CBlockSettings& settings,
                         bool allCells);
    bool ApplyRootEffectors();
    void AdvancePassProgress();
    // The buffer kind of the running pass.
    EBufferObject Target() const { return m_exporting ? BufferObjectTemporary : BufferObjectRender; }
    // A clip rectangle: the given one, or the pass's for a block that more
    // than one effector list reaches.
    CRectangle ClipFor(CBlock& block, const CRectangle& own);

    CPaintSource& m_source;
    CPaintNormal m_workSurface;
    CPaintNormal m_displayCopy;

    // The queued or running export.
    std::atomic<CExportJob*> m_exportJob{nullptr};
    // Guards the hand-over of the queued job: the pass takes it, or a waiter
    // withdraws it, never both.
    std::mutex m_exportLock;
    bool m_exportTaken = false;
    // Counts BeginYield: a render that failed while it changed is repeated.
    std::atomic<uint32_t> m_yields{0};
    // A screen pass was queued or running when the export was queued.
    std::atomic<bool> m_screenAfterExport{false};

    // State of the running pass (paint thread only).
    int32_t m_runningLevel = 0;
    bool m_exporting = false;
    bool m_completed = false;
    EUpdateUrgency m_passUrgency = UpdateUrgencyFull;
    CRectangle m_clip;
    std::vector<CBlock*> m_order;
    // The effectees under each block of m_order, and each block's index there.
    std::vector<std::vector<CBlock*>> m_under;
    std::unordered_map<const CBlock*, size_t> m_orderIndex;
    std::vector<CBlock*> m_effectees;
    std::vector<CBlock*> m_effectors;
    std::vector<CBlock*> m_members;
    std::vector<CBlock*> m_pendingRoot;

    // Kept between passes.
    CPaintCellGrid m_cells;
    CPaintCellGrid m_rootCells;
    CEffectLayers m_layers;
    CBlockLayer m_effectorLayer;
    CBlockBuffer m_buffers[RoleCount];
    int64_t m_keptArea = 0;

    // The layers of a drag and what they were made for.
    CPaintNormal* m_target = &m_workSurface;
    CPaintNormal m_below;
    CPaintNormal m_above;
    CBlock* m_layersBlock = nullptr;
    std::vector<CBlock*> m_layersOrder;
    CPaintNormalBase m_layersView;
    // Set by a layered pass that completed: the work surface holds its
    // picture, where the dragged block covered m_layersDrawn (surface pixels).
    bool m_workHoldsLayers = false;
    CRectangle m_layersDrawn;
    // The urgency the running screen pass was asked for.
    EUpdateUrgency m_requestUrgency = UpdateUrgencyFull;

    // The blocks the pool renders in the running pass; unchanged from
    // BeginPrerender to EndPrerender.
    std::vector<CPrerender> m_prerender;
    // Last: it goes first, while what its jobs read still exists.
    CRenderPool m_pool;
};
