// The picture document: the blocks, the block tree, the background, the
// selection and tool state, the follow links of points, and the three workers
// that keep the picture (paint thread), the tool panel (control thread) and
// the tree (tree thread) up to date. It is also the canvas surface the paint
// thread renders for; the canvas widget of the application owns it and shows
// it as its screen (CCanvasScreen).
//
// It sits at the top of document/: it aggregates the model, the rendering,
// the file and the editing features, and holds the feature classes of file/
// and edit/ by pointer so that this header does not include them. Its state
// is private: the features of document/ and the tests reach it through the
// accessors; the program through its doors (CProgramDoor, CShopDoor,
// CPanelView), the block tree through CTreeDocument.
//
// Construction is two-phase: the constructor builds every member with the
// workers idle, Start() then starts the paint, control and tree threads in
// that order. StopBackgroundThreads stops them (flag and acknowledgement); the
// destructor stops what is still running and never waits for a thread twice.
//
// Every change of a block, curve or point that a worker may be reading goes
// through the edit bracket: BeginEdit pauses the three workers, then takes
// the block's render lock and then its icon lock; EndEdit releases them and
// restarts the workers with a full-quality request. Single parameter values
// are stored and announced with InvalidateAndRender, which marks the block's
// buffers under its two locks (a render holding one yields) and asks the
// workers to start again.
//
// Everything the pages name (blocks, curves, points, tree items) is looked up
// by its stream id in the process's registry of live objects and checked for
// membership here before use. A deletion first lets go of every reference to
// what it deletes: selections, the edit pair, the width snapshot, the pressed
// object, followers of deleted points, masks and target lists of other blocks.
//
// The document owns its undo history, which snapshots it through the
// document file's section, and its file commands (new, open, save, save as),
// through which an undo step restores a snapshot.
//
// Threads: the document's data belong to the user-interface thread; the
// workers read blocks, curves and the tree while they run. The tool mode, the
// panel's tab and the selection change outside the edit bracket: the control
// thread's panel build reads the copy published with each request instead.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "blocks/block.h"
#include "blocks/document_services.h"
#include "blocks/panel/panel_text.h"
#include "blocks/panel/setter_table.h"
#include "blocks/render/icon.h"
#include "document/model/background.h"
#include "document/model/block_tree.h"
#include "document/model/canvas_screen.h"
#include "document/model/color_pick.h"
#include "document/model/document_shell.h"
#include "document/model/document_state.h"
#include "document/model/export_order.h"
#include "document/model/history.h"
#include "document/model/panel_view.h"
#include "document/model/shop_door.h"
#include "document/render/canvas_drawing.h"
#include "document/render/paint_thread.h"
#include "document/program_door.h"
#include "foundation/curves/follow_links.h"
#include "foundation/raster/view_geometry.h"
#include "foundation/stream/object_stream.h"

class CAccessQuery;
class CBlockCommands;
class CCanvasCommandSink;
class CCanvasInteraction;
class CDisplayCommands;
class CEffectCommands;
class CFileCommands;
class CProductInformation;
class CSelectionTransform;
struct CMovieList;

// The widths saved for a proportional width change of one curve or segment:
// {width, end width} of each of its follow roots in order, and the largest
// width when it was taken.
struct CWidthSnapshot {
    CCurve* curve = nullptr;
    int32_t segment = -1;
    std::vector<double> widths;
    std::vector<double> endWidths;
    double maxWidth = 0;

    void Clear()
    {
        curve = nullptr;
        segment = -1;
        widths.clear();
        endWidths.clear();
        maxWidth = 0;
    }
};

// A memory copy of part of the selection, taken when a transform starts.
struct CSelectionSnapshot {
    CMyFile file;
};

class CLumivor : public CPaintNormal,
                 public CBlockList,
                 public CBlockDocument,
                 public CSetterHost,
                 public CWorkerOwner,
                 public CFollowDocument,
                 public CHistoryDocument,
                 public CPanelView,
                 public CShopDoor,
                 public CColorPickOperations,
                 public CTreeDocument,
                 public CProgramDoor {
public:
    static constexpr int32_t kDefaultExportSize = 1024;
    static constexpr double kDefaultAspect = 0.75;

    // Builds the document with its workers idle; controlShell (may be null)
    // is what the control thread rebuilds the tool panel through.
    explicit CLumivor(CDocumentShell& shell, CControlThreadShell* controlShell = nullptr);
    ~CLumivor() override;
    CLumivor(const CLumivor&) = delete;
    CLumivor& operator=(const CLumivor&) = delete;

    // Starts the paint, control and tree threads, in that order (once).
    void Start();
    // Stops the paint, control and tree threads in that order; a thread that
    // has already stopped is not waited for again.
    void StopBackgroundThreads();

    // ---- The edit bracket ----
    CBlock* BeginEdit(CBlock* block, CCurve* curve) override;
    void EndEdit(CBlock* unused = nullptr) override;
    void InvalidateAndRender(EUpdateUrgency urgency, CBlock* block, CCurve* curve) override;
    // Asks the control thread for a new tool panel (urgency 3).
    void NotifyControl() override;
    // Whether the workers are paused (an edit bracket or a setter runs).
    bool AreWorkersPaused() const override;

    // ---- The tool panel's state ----
    // The panel state as the document's fields hold it now (user-interface
    // thread).
    CPanelState CurrentPanelState() const override;
    // The copy published with the last request to the workers, its block,
    // curve and point looked up again by stream id: null where they have left
    // the document since (an undo). For the control thread's panel build,
    // which runs only while no edit bracket is open.
    CPanelState PublishedPanelState() override;

    // ---- Blocks ----
    CBlock* AddNewBlock(int32_t typeCode) override;
    CBlock* AddNew(int32_t typeCode) { return AddNewBlock(typeCode); }
    bool IsBlockValid(const CBlock* block) const override;
    CBlock* FindBlockOfCurve(const CCurve* curve) const override;
    bool FindBlockAndCurveOfPoint(const CCurvePoint* point, CBlock*& block, CCurve*& curve) const override;
    std::vector<CBlock*> AllBlocks() const override;
    CBlockList& Blocks() { return *this; }
    int32_t BlockCount() const override { return CBlockList::count; }

    // ---- Lookups of what the pages name ----
    CBlock* FindLiveBlock(uint32_t streamId) override;
    CCurve* FindLiveCurve(CBlock* block, uint32_t streamId);
    CCurvePoint* FindLivePoint(CCurve* curve, uint32_t streamId);
    CTreeItem* FindLiveItem(uint32_t streamId) { return tree.FindLiveItem(streamId); }

    // ---- Selection ----
    bool GetSelectionCentre(double& x, double& y) const;
    int32_t SetAllSelected(bool select);
    void ClearSelectionFlags();
    void OnHistorySelection();
    // A click on a block on the canvas or in the tree: the current mode's
    // tool decides what it does (CCanvasTool::OnBlockClicked).
    void OnBlockClicked(CBlock* block, bool ctrl = false, bool shift = false) override;
    // Selects the clicked block as the selection tool does: alone, or with
    // ctrl toggled and with ctrl or shift added to the others.
    void SelectClickedBlock(CBlock* block, bool ctrl, bool shift);
    // Clears every block's and folder's selection mark.
    void ClearAllSelectionMarks();

    // ---- Deletions ----
    void DeletePoint(CCurvePoint* point);
    void DeleteCurve(CCurve* curve);
    void DeleteBlock(CBlock* block);
    // Clears every pointer to the block, its curves and points; runs before
    // the block is destroyed.
    void ForgetBlockReferences(CBlock* block) override;
    void ForgetCurveReferences(CCurve* curve);
    void ForgetPointReferences(CCurvePoint* point);

    // ---- Effects ----
    bool IsInEffectList(const CBlock* block) const override;
    bool CanAddEffect(const CBlock* a, const CBlock* b) const override;
    void ListEffectorCandidates(std::vector<CBlock*>& out, CBlock* b) override;
    void ListEffecteeCandidates(std::vector<CBlock*>& out, CBlock* a) override;
    // "effect": the first block acts on the second. False when refused (a
    // block acting on itself or a cycle of effects).
    bool OnEffect(CBlock* first, CBlock* second);
    void OnRemoveEffect(CBlock* first, CBlock* second);
    // "mask": the mask block cuts the block. False when refused: a block
    // masking itself, or a mask that is cut by the block through its own
    // chain of masks.
    bool OnMask(CBlock* block, CBlock* mask);

    // ---- Tool mode ----
    // Stores the mode, then cleans up after the old one.
    void SetToolMode(int32_t mode);
    void LeaveToolMode(int32_t oldMode);
    void SetCursor(int32_t cursorId);

    // ---- The document file and the undo snapshots ----
    // The document section in modes 1 to 4 of the stream, without the image
    // bytes (the form of the undo snapshots; document/file holds the rest).
    void Archive(CMyFile& file);

    // ---- Reset, snapshots, width snapshot ----
    void ResetDocument(bool keepView);
    CSelectionSnapshot* AddSnapshot();
    void ClearSnapshotList();
    void OnClearOriginalData() { widthSnapshot.Clear(); }

    // ---- Colour pick relay ----
    void OnPickColor(bool arm, const CString& prefix, const CString& target) override;
    void SendPickedColor(int32_t red, int32_t green, int32_t blue);
    void OnConfigurePickColorHideWindow(bool hide) override;

    // ---- History ----
    // Records a completed command in the undo history.
    void RecordHistory(const CString& text) override;
    void RecordDragHistory(const CString& text) override;
    // What the history asks of its document: the snapshots are the document
    // section in memory with the background's picture bytes beside it; a
    // restore goes through the file commands' open.
    void WriteSnapshot(CMyFile& stream) override;
    CImageBytes SnapshotPicture() const override { return background.GetSharedImageBytes(); }
    bool RestoreSnapshot(CMyFile& stream, const CImageBytes& picture) override;
    CString GetDocumentPath() const override { return path; }
    CDocumentShell& GetShell() override { return m_shell; }
    CString BlockNameOf(uint32_t streamId) const override;
    void LogRefused(const CString& command, const char16_t* reason) override;
    // Pauses the workers and holds the block's two buffer locks around the
    // setter and the one render it marked; the workers then go on with the
    // requests made meanwhile.
    void RunSetter(CBlock& block, const std::function<void(SSetterChange&)>& call) override;
    CBlockDocument* GetBlockDocument() override { return this; }

    // ---- What the block tree asks (CTreeDocument) ----
    void Refresh() override { CPaintNormal::Refresh(); }
    void RemoveBlockOfTree(CBlock* block) override;
    void ClearSelectedObjects() override;
    int32_t PanelTab() const override { return tool.panelTab; }
    void SetPanelTab(int32_t tab) override { tool.panelTab = tab; }

    // ---- What the tool panel reads (CPanelView) ----
    void ListEffectors(std::vector<CBlock*>& out, CBlock* block) override { tree.ListEffectors(out, block); }
    void ListEffectees(std::vector<CBlock*>& out, CBlock* block) override { tree.ListEffectees(out, block); }
    void ShowBlockOptions(const std::vector<CBlock*>& blocks) override { tree.ShowBlockOptions(blocks); }
    const CBackground& Background() const override { return background; }
    double Aspect() const override { return aspect; }
    const CExportSettings& ExportSettings() const override { return exportSettings; }
    bool PickHidesWindow() const override { return pick.hideWindow; }
    CHistoryList HistoryList() const override { return history.UndoAndRedo(); }
    bool RenderBlockIcon(CString& out, CBlock& block, bool highlighted) override
    {
        return icon.RenderBlock(out, block, highlighted);
    }
    bool RenderCurveIcon(CString& out, CCurve& curve, int segment) override
    {
        return icon.RenderCurve(out, curve, segment);
    }
    int32_t Access() const override { return accessState.load(); }

    // ---- What the program asks (CProgramDoor) ----
    bool IsModified() const override { return history.IsModified(); }
    void SetDocumentPath(const CString& newPath) override { path = newPath; }
    bool SaveDocument() override;
    bool SaveDocumentTo(const CString& target, bool skipPreview) override;
    bool OpenDocument(const CString& target, const CString& errorText) override;
    bool QuerySaveModified() override;
    CHistory& UndoHistory() override { return history; }
    void RefreshPanelForAccess() override;
    void SetAccessQuery(CAccessQuery* query) override;
    void SetCommandSink(CCanvasCommandSink* sink) override;

    // ---- What the shop may do (CShopDoor) ----
    std::array<uint8_t, 16> GetWorkId() const override { return workId; }
    void SetWorkId(const std::array<uint8_t, 16>& id) override { workId = id; }
    CProductInformation& GetProductInformation() override { return *productInformation; }
    CExportOrder ExportOrder() const override;
    CBackgroundThreadPaint& ExportPainter() override { return m_paint; }
    void ExportStarted() override;
    CString DocumentPath() const override { return path; }
    void PublishStarted() override;
    void SetAccess(int32_t access) override { accessState = access; }

    // ---- What the blocks and the paint thread ask of the document ----
    const CPaintNormalBase* GetView() const override { return this; }
    bool IsFastHair() const override { return fastHair; }
    CPanelText* GetPanelText() override { return &panelText; }
    // ---- Canvas drawing ----
    // Composes the canvas: the last rendered picture and the overlays.
    void Draw() override;
    // The margins (flags bit 0) and the canvas rectangle (bit 1), with a clip
    // mode (ECanvasClip), into a surface of this document's views.
    void DrawCanvasBackground(CPaintNormal& surface, int32_t flags, int32_t clipMode, const CRectangle& clip);
    // The canvas rectangle, and the margins when asked, unclipped.
    void DrawCanvasBackground(CPaintNormal& surface, bool margins);
    // After a zoom change: rescales the cached outlines and buffers, then
    // redraws and asks for a full-quality pass.
    void OnScaleChanged(CPaintNormalBase previous) override;
    CInsertMarker* AddInsertMarker();
    void ClearInsertMarkers() { insertMarkers.clear(); }
    // Paints the zoom and rotate centre markers (none until set).
    void SetCenterMarkerPainter(CCenterMarkerPainter* painter) { m_centerMarkers = painter; }
    void ForEachCurve(const std::function<void(CCurve&)>& visit) override;

    // The window that shows the canvas (null: none, nothing is shown).
    void SetScreen(CCanvasScreen* screen) { m_screen = screen; }
    // The surface's slots go to the screen: Present shows the pixels, the
    // cursor position is the screen's pointer.
    void Present() override;
    void GetCursorPosition(int& x, int& y) override;

    // The surface slot called after the view scrolled: redraw, then a burst
    // request to every worker.
    void OnViewChanged(CScrollPaintBase previous) override;

    CPaintSource& GetPaintSource() { return m_paintSource; }
    // The workers, for the view and for tests.
    CBackgroundThreadPaint& PaintThread() { return m_paint; }
    CBackgroundThreadControl& ControlThread() override { return m_control; }
    CDocumentShell& Shell() { return m_shell; }
    // Tests: drives the edit bracket, notifications and stops through other
    // workers (null restores the document's own).
    void SetWorkersForTesting(CBackgroundThreadBase* paint, CBackgroundThreadBase* control,
                              CBackgroundThreadBase* tree);

    // ---- The document's state, for the document's own features (edit/,
    // file/, render/) and for tests; the program uses the doors above ----
    std::array<uint8_t, 16>& WorkId() { return workId; }
    CMovieList& MovieList() { return *movieList; }
    CToolState& ToolState() { return tool; }
    const CToolState& ToolState() const { return tool; }
    CSelectionState& Selection() { return selection; }
    const CSelectionState& Selection() const { return selection; }
    CEditState& EditState() { return edit; }
    CColourPickRelay& PickRelay() { return pick; }
    CExportSettings& ExportSettings() { return exportSettings; }
    bool& Loading() { return loading; }
    CInsertMarkerList& InsertMarkers() { return insertMarkers; }
    CString& Path() { return path; }
    const CString& Path() const { return path; }
    bool& NoPreview() { return noPreview; }
    bool& PanelDisabled() { return panelDisabled; }
    bool& FastHair() { return fastHair; }
    std::atomic<int32_t>& AccessState() { return accessState; }
    CWidthSnapshot& WidthSnapshot() { return widthSnapshot; }
    std::vector<std::unique_ptr<CSelectionSnapshot>>& Snapshots() { return snapshots; }
    CString& LastRefused() { return lastRefused; }
    CPanelText& PanelText() { return panelText; }
    CBackground& Background() { return background; }
    CFollowList& FollowList() { return followList; }
    CCanvasDrawing& CanvasDrawing() { return canvasDrawing; }
    CIcon& Icon() { return icon; }
    CTree& Tree() { return tree; }
    const CTree& Tree() const { return tree; }
    CHistory& History() { return history; }
    const CHistory& History() const { return history; }
    CFileCommands& FileCommands() { return *fileCommands; }
    CBlockCommands& BlockCommands() { return *blockCommands; }
    CDisplayCommands& DisplayCommands() { return *displayCommands; }
    CEffectCommands& EffectCommands() { return *effectCommands; }
    CCanvasInteraction& Interaction() { return *interaction; }
    CSelectionTransform& Transform() { return *transform; }

private:
    // ---- The state (see the accessors above), in the order it is built ----
    CCanvasDrawing canvasDrawing;
    std::array<uint8_t, 16> workId{};
    // The feature classes of file/ and edit/ are held by pointer, so that
    // this header names them without including them.
    std::unique_ptr<CProductInformation> productInformation;
    std::unique_ptr<CMovieList> movieList;
    // The groups of the user's state, each owned by the user-interface
    // thread (see each struct).
    CToolState tool;
    CSelectionState selection;
    CEditState edit;
    CColourPickRelay pick;
    // The file tab's export settings (the format is chosen per export by the
    // target's extension). The account thread gets a copy with each request.
    CExportSettings exportSettings{kDefaultExportSize, kExportFormatPng, true, true, true};
    bool loading = false;
    CInsertMarkerList insertMarkers;
    CString path;
    bool noPreview = false;
    bool panelDisabled = false;
    bool fastHair = false;
    // The rights on this document: 0 image only, 1 read structure, 2 edit.
    std::atomic<int32_t> accessState{2};
    CWidthSnapshot widthSnapshot;
    std::vector<std::unique_ptr<CSelectionSnapshot>> snapshots;
    CString lastRefused;

    CPanelText panelText;
    CBackground background;
    CFollowList followList;

    // The document as the paint thread sees it.
    class CPaintSourceOfDocument : public CPaintSource {
    public:
        explicit CPaintSourceOfDocument(CLumivor& document) : m_document(document) {}
        void ListRootBlocks(std::vector<CBlock*>& out) override;
        void ListEffecteesUnder(std::vector<CBlock*>& out, CBlock* block) override;
        void ListPaintOrder(std::vector<CBlock*>& roots, std::vector<std::vector<CBlock*>>& under) override;
        void ListEffectors(std::vector<CBlock*>& out, CBlock* block) override;
        CPaintNormalBase GetCanvasView() const override;
        void DrawCanvasBackground(CPaintNormal& surface, bool margins) override;
        const CBackground& GetBackground() const override { return m_document.background; }
        CBlockDocument& GetBlockDocument() override { return m_document; }
        CPixelHandlerObject* GetHitHandlerObject() override { return &m_document; }
        void OnScreenPictureReady() override;

    private:
        CLumivor& m_document;
    };

    void LoadSettings();
    // Lets every block store its derived points while the workers are paused
    // (an edit may move points that other blocks' points follow).
    void SettleDerivedPoints();
    // Marks the block's two buffers for rendering and the curve's outlines
    // dirty under the block's render and icon locks, which renders hold while
    // they read and write them.
    void MarkForRender(CBlock& block, CCurve* curve);
    // Copies the view (size, scroll, zoom, aspect) for the paint thread, which
    // reads only this copy; done on the user-interface thread before every
    // request to the workers, since a pass starts only on a request.
    void PublishView();
    // Copies the panel state for the control thread, by stream id; done with
    // PublishView and before every request for a panel.
    void PublishPanelState();
    void LetGoOfFollowersOf(const std::vector<const CCurvePoint*>& points);
    void ClearMasksOn(const CBlock* mask);
    void RemoveFromTargetLists(const CBlock* block);
    void FinishDeletion();
    CBackgroundThreadBase* Worker(int i) const { return m_workers[i]; }

    CDocumentShell& m_shell;
    mutable std::mutex m_viewLock;
    CPaintNormalBase m_publishedView;
    // The panel state with its objects as stream ids, under m_viewLock.
    struct CPublishedPanelState {
        CPanelState state;
        uint32_t selectedBlock = 0;
        uint32_t selectedCurve = 0;
        uint32_t selectedPoint = 0;
        uint32_t lastSelectedBlock = 0;
    } m_publishedPanel;
    CPaintSourceOfDocument m_paintSource{*this};
    CBackgroundThreadPaint m_paint;
    CBackgroundThreadControl m_control;
    CBackgroundThreadBase* m_workers[3];

    // The features, built after the workers.
    CIcon icon;
    CTree tree;
    CHistory history{*this};
    std::unique_ptr<CFileCommands> fileCommands;
    // The editing operations of the tool panel's block, display and effect
    // controls.
    std::unique_ptr<CBlockCommands> blockCommands;
    std::unique_ptr<CDisplayCommands> displayCommands;
    std::unique_ptr<CEffectCommands> effectCommands;
    // Canvas interaction and selection transforms (document/edit).
    std::unique_ptr<CCanvasInteraction> interaction;
    std::unique_ptr<CSelectionTransform> transform;

public:
    // Asks the paint thread alone for a render (urgency 1), interrupting a
    // running pass.
    void RequestPaint();
    // The canvas's hit records reach the interaction: slot 0 press, slot 1
    // release, slot 4 hover.
    bool BlockHoverHandler(int x, int y, intptr_t argument) override;
    bool BlockClickHandler(int x, int y, intptr_t argument) override;
    bool BlockCursorHandler(int x, int y, intptr_t argument) override;
    bool CurveHoverHandler(int x, int y, intptr_t argument) override;
    bool CurveClickHandler(int x, int y, intptr_t argument) override;
    bool CurveCursorHandler(int x, int y, intptr_t argument) override;
    bool SampleHitHandler(int x, int y, intptr_t argument) override;
    bool CanvasClickHandler(int x, int y, intptr_t argument) override;
    bool CanvasCursorHandler(int x, int y, intptr_t argument) override;
    bool PointHoverHandler(int x, int y, intptr_t argument) override;
    bool PointClickHandler(int x, int y, intptr_t argument) override;
    bool PointCursorHandler(int x, int y, intptr_t argument) override;

private:
    friend class CSelectionTransform;

    bool m_started = false;
    CCenterMarkerPainter* m_centerMarkers = nullptr;
    CCanvasScreen* m_screen = nullptr;
};
