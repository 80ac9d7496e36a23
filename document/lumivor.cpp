/*
 * Holds an open document together: its blocks, curves and points, the selection, the tool mode and
 * the workers for painting, the control panel and the tree. A structural change runs between
 * BeginEdit and EndEdit, which pause the workers, hold the edited block's locks, mark its buffers
 * and publish the new view before the workers resume. Copies of the view and the panel state are
 * exchanged under m_viewLock. Before a single object is deleted, the Forget methods clear the
 * pointers to it from selection, edit state, markers and links. File, history, page and pointer
 * calls are passed on to the members that handle them.
 */
#include "document/lumivor.h"

#include <unordered_set>

#include "blocks/block_type.h"
#include "document/edit/block_commands.h"
#include "document/edit/canvas_interaction.h"
#include "document/edit/display_commands.h"
#include "document/edit/effect_commands.h"
#include "document/edit/selection_transform.h"
#include "document/edit/tools/canvas_tool.h"
#include "document/file/document_file.h"
#include "document/file/file_commands.h"
#include "document/file/product_information.h"
#include "foundation/maths/rectangle.h"
#include "foundation/stream/settings.h"
#include "foundation/text/dictionary.h"
#include "platform/format.h"

namespace {

// Indexes into m_workers; they must keep the order in which the constructor fills it: paint,
// control, tree.
constexpr int kPaint = 0;
constexpr int kControl = 1;
constexpr int kTree = 2;

// Every block, curve and point of the list, in order.
template <class Visit>
void ForEachPoint(CBlockList& blocks, Visit visit)
{
    CBlockList::CNodeHeader* cursor = blocks.head;
    while (CBlock* block = blocks.GetNext(cursor)) {
        CCurve* curveCursor = block->head;
        while (CCurve* curve = block->GetNextItem(curveCursor)) {
            // The next point is read after the visit returns, so a visitor may change a point but
            // must not free it.
            for (CCurvePoint* point = curve->points.head; point != nullptr; point = point->next)
                visit(*block, *curve, *point);
        }
    }
}

// The follower keeps showing where it stood: it follows what the deleted point
// followed, or takes over the deleted point's position and values.
void ReleaseFollower(CCurvePoint& follower, const CCurvePoint& deleted)
{
    // If the deleted point follows the follower, handing the link on would make the follower
    // follow itself, so that case falls through to copying the values. With P following D and D
    // following P, deleting D leaves P standing free where D stood.
    if (deleted.followed != nullptr && deleted.followed != &follower) {
        follower.followed = deleted.followed;
        return;
    }
    follower.x = deleted.x;
    follower.y = deleted.y;
    follower.width = deleted.width;
    follower.endWidth = deleted.endWidth;
    follower.peakPosition = deleted.peakPosition;
    follower.mainWeight = deleted.mainWeight;
    follower.asymmetricWidth = deleted.asymmetricWidth;
    follower.extraValue = deleted.extraValue;
    follower.followed = nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Construction and the workers

CLumivor::CLumivor(CDocumentShell& shell, CControlThreadShell* controlShell)
    : productInformation(std::make_unique<CProductInformation>()), movieList(std::make_unique<CMovieList>()),
      m_shell(shell), m_paint(m_paintSource), m_control(controlShell), m_workers{&m_paint, &m_control, &tree},
      tree(*this), fileCommands(std::make_unique<CFileCommands>(*this)),
      blockCommands(std::make_unique<CBlockCommands>(*this)),
      displayCommands(std::make_unique<CDisplayCommands>(*this)),
      effectCommands(std::make_unique<CEffectCommands>(*this)),
      interaction(std::make_unique<CCanvasInteraction>(*this)),
      transform(std::make_unique<CSelectionTransform>(*this))
{
    followList.document = this;
    productInformation->owner = this;
    CFollowList::SetCurrent(&followList);
    LoadSettings();
    CBlockDocument::SetCurrent(this);
    aspect = kDefaultAspect;
    // The canvas keeps the hit records of what it shows: a click finds the
    // block, curve or point under it.
    SetObjectInfoEnabled(true);
    SetCenterMarkerPainter(transform.get());
    // The tool panel answers the user, who waits for it: its worker runs at
    // the normal priority, not only in time that nothing else wants, so a
    // busy machine cannot hold a rebuilt panel back.
    m_control.SetLowestPriority(false);
}

CLumivor::~CLumivor()
{
    // Stop every worker before anything it reads goes; a stopped thread is
    // not waited for again.
    tree.Stop();
    m_control.Stop();
    m_paint.Stop();
    ClearSnapshotList();
    widthSnapshot.Clear();
    CBlockList::RemoveAll();
    // The blocks are freed while this document and its follow list may still be current. Each
    // pointer is cleared afterwards, and only if it still names this object, so a document made
    // current since then stays so.
    if (CBlockDocument::GetCurrent() == this)
        CBlockDocument::SetCurrent(nullptr);
    if (CFollowList::GetCurrent() == &followList)
        CFollowList::SetCurrent(nullptr);
}

void CLumivor::LoadSettings()
{
    // When a loader returns false, the constant counts and whatever is left in the flag is
    // ignored. The first four settings fall back to true, the fast hair setting to false.
    bool on = true;
    pick.hideWindow = LoadPickColorHideWindow(on) ? on : true;
    on = true;
    exportSettings.tablecloth = LoadExportWithTablecloth(on) ? on : true;
    on = true;
    exportSettings.canvas = LoadExportWithCanvas(on) ? on : true;
    on = true;
    exportSettings.backgroundImage = LoadExportWithBackground(on) ? on : true;
    on = false;
    fastHair = LoadHairFast(on) ? on : false;
}

void CLumivor::Start()
{
    // A second call does nothing. StopBackgroundThreads does not reset the flag, so Start does not
    // bring stopped workers back.
    if (m_started)
        return;
    m_started = true;
    // Publishing comes first, so that a worker's first look at the published view finds the
    // current one.
    PublishView();
    for (CBackgroundThreadBase* worker : m_workers)
        worker->Start();
}

void CLumivor::StopBackgroundThreads()
{
    // Workers that have already stopped are skipped, so the call can be repeated.
    for (CBackgroundThreadBase* worker : m_workers) {
        if (!worker->IsStopped())
            worker->Stop();
    }
}

void CLumivor::SetWorkersForTesting(CBackgroundThreadBase* paint, CBackgroundThreadBase* control,
                                    CBackgroundThreadBase* treeWorker)
{
    // Null puts the document's own worker back in its slot. The swap starts and stops no thread,
    // so it belongs before Start, which runs whatever the slots hold.
    m_workers[kPaint] = paint ? paint : &m_paint;
    m_workers[kControl] = control ? control : &m_control;
    m_workers[kTree] = treeWorker ? treeWorker : &tree;
}

// ---------------------------------------------------------------------------
// The edit bracket

CBlock* CLumivor::BeginEdit(CBlock* block, CCurve* curve)
{
    // The hit records go first: point markers carry raw pointers, and the edit may free what they
    // name.
    ClearObjectInfo();
    // One pair of pointers describes the open edit, so brackets must not nest: a second BeginEdit
    // would overwrite the block, and EndEdit would then release the wrong locks. OnEffect and
    // OnRemoveEffect ask tree.IsEditing for this reason.
    edit.block = block;
    edit.curve = curve;
    for (CBackgroundThreadBase* worker : m_workers)
        worker->Pause();
    // Null pauses the workers without locking a block, as a reset or a block deletion needs. The
    // order of render lock, then icon lock is the one MarkForRender and RunSetter use; taking them
    // the other way round could leave two threads waiting for each other.
    if (block != nullptr) {
        block->renderLock.Enter();
        block->iconLock.Enter();
    }
    return block;
}

// Closes the bracket from what BeginEdit stored in edit; the argument is not used. The marks are
// set while the locks are still held, so a render that takes a lock afterwards finds its buffer
// marked as out of date.
void CLumivor::EndEdit(CBlock*)
{
    if (edit.block != nullptr) {
        edit.block->renderBuffer.state = BufferMustRender;
        edit.block->iconBuffer.state = BufferMustRender;
    }
    // The curve is written to here, so an edit that deletes it must have cleared edit.curve by
    // now, as ForgetCurveReferences does.
    if (edit.curve != nullptr)
        edit.curve->InvalidateOutlines();
    if (edit.block != nullptr) {
        edit.block->renderLock.Leave();
        edit.block->iconLock.Leave();
    }
    // The workers are still paused; each block takes its own locks.
    SettleDerivedPoints();
    Refresh();
    // Publishing before Resume lets the workers start again on the new view and panel state
    // instead of those from before the edit.
    PublishView();
    for (CBackgroundThreadBase* worker : m_workers)
        worker->Resume();
    edit.block = nullptr;
    edit.curve = nullptr;
}

// Announces a change made outside the bracket, without pausing the workers. With a block, its
// buffers are marked under its locks; with a curve alone, just the outlines are dropped; with
// neither, the view is still published and the workers are still notified.
void CLumivor::InvalidateAndRender(EUpdateUrgency urgency, CBlock* block, CCurve* curve)
{
    if (block != nullptr)
        MarkForRender(*block, curve);
    else if (curve != nullptr)
        curve->InvalidateOutlines();
    Refresh();
    PublishView();
    for (CBackgroundThreadBase* worker : m_workers)
        worker->Notify(urgency);
}

void CLumivor::MarkForRender(CBlock& block, CCurve* curve)
{
    // The workers run: a render holding one of the locks gives up at once
    // (the yield) and starts again once the marks are set.
    m_paint.BeginYield();
    {
        CCriticalSectionLock render(block.renderLock);
        CCriticalSectionLock icon(block.iconLock);
        block.renderBuffer.state = BufferMustRender;
        block.iconBuffer.state = BufferMustRender;
        if (curve != nullptr)
            curve->InvalidateOutlines();
    }
    m_paint.EndYield();
}

// Runs one setter on a block with the workers paused and both locks held. The setter notes in
// change what it did; RenderMarkedChange acts on that note and the block's derived points are
// settled before the locks are released.
void CLumivor::RunSetter(CBlock& block, const std::function<void(SSetterChange&)>& call)
{
    for (CBackgroundThreadBase* worker : m_workers)
        worker->Pause();
    {
        CCriticalSectionLock render(block.renderLock);
        CCriticalSectionLock icon(block.iconLock);
        SSetterChange change;
        call(change);
        RenderMarkedChange(this, change);
        block.SettleDerivedPoints();
    }
    // The inner scope has released both locks by now, so a worker that wakes does not have to wait
    // for this thread.
    for (CBackgroundThreadBase* worker : m_workers)
        worker->Unpause();
}

void CLumivor::SettleDerivedPoints()
{
    for (CBlock* block : AllBlocks())
        block->SettleDerivedPoints();
}

void CLumivor::RequestPaint()
{
    // The paint source hands out the published view, not the live one, so publishing has to come
    // before the notice. The other workers are not woken.
    PublishView();
    Worker(kPaint)->Notify(UpdateUrgencyDraft);
}

bool CLumivor::AreWorkersPaused() const
{
    // BeginEdit and RunSetter pause the workers together, so the tree worker's state is taken to
    // stand for the group.
    return Worker(kTree)->IsPaused();
}

void CLumivor::NotifyControl()
{
    // The panel state is published before the notice, so a panel rebuilt because of it can read
    // the new selection and tool.
    PublishPanelState();
    Worker(kControl)->Notify(UpdateUrgencyPassThrough);
}

void CLumivor::OnViewChanged(CScrollPaintBase)
{
    // The new view is published before the notices go out, so the workers do not answer them with
    // the old one. No block's buffer is marked here.
    Refresh();
    PublishView();
    for (CBackgroundThreadBase* worker : m_workers)
        worker->Notify(UpdateUrgencyBurst);
}

// ---------------------------------------------------------------------------
// Blocks

CBlock* CLumivor::AddNewBlock(int32_t typeCode)
{
    // The names are given in the painter's language; a block read from a
    // file takes its stored name afterwards.
    const CBlockTypeInfo* type = FindBlockType(typeCode);
    // An unknown code adds nothing and gives null, so a caller has to check the result.
    if (type == nullptr)
        return nullptr;
    CBlock* block = type->addTo(*this);
    type->setUpNew(*block);
    // Stored after setUpNew, so the code that was asked for remains, whatever the set-up wrote.
    block->typeCode = typeCode;
    return block;
}

// Compares addresses and does not read through the pointer, so it can be asked about a block that
// has been freed. True means that a block of this document lives at that address; after memory has
// been reused it need not be the same block. A lookup by stream id, as in FindLiveBlock, can tell
// the two apart.
bool CLumivor::IsBlockValid(const CBlock* block) const
{
    if (block == nullptr)
        return false;
    CBlockList::CNodeHeader* cursor = CBlockList::head;
    while (CBlock* b = CBlockList::GetNext(cursor)) {
        if (b == block)
            return true;
    }
    return false;
}

// The result is a copy, so a loop over it survives changes to the list, but it does not keep the
// blocks alive.
std::vector<CBlock*> CLumivor::AllBlocks() const
{
    std::vector<CBlock*> blocks;
    CBlockList::CNodeHeader* cursor = CBlockList::head;
    while (CBlock* b = CBlockList::GetNext(cursor))
        blocks.push_back(b);
    return blocks;
}

// Walks the curves of each block and compares addresses without reading the curve. Null means that
// the curve is not, or no longer, part of this document.
CBlock* CLumivor::FindBlockOfCurve(const CCurve* curve) const
{
    for (CBlock* block : AllBlocks()) {
        CCurve* cursor = block->head;
        while (CCurve* c = block->GetNextItem(cursor)) {
            if (c == curve)
                return block;
        }
    }
    return nullptr;
}

bool CLumivor::FindBlockAndCurveOfPoint(const CCurvePoint* point, CBlock*& block, CCurve*& curve) const
{
    // Both results are null on failure. The point is compared by address and not read, so
    // DeletePoint can use this search to check the pointer it was given.
    block = nullptr;
    curve = nullptr;
    for (CBlock* b : AllBlocks()) {
        CCurve* cursor = b->head;
        while (CCurve* c = b->GetNextItem(cursor)) {
            for (CCurvePoint* p = c->points.head; p != nullptr; p = p->next) {
                if (p == point) {
                    block = b;
                    curve = c;
                    return true;
                }
            }
        }
    }
    return false;
}

void CLumivor::ForEachCurve(const std::function<void(CCurve&)>& visit)
{
    for (CBlock* block : AllBlocks()) {
        CCurve* cursor = block->head;
        while (CCurve* c = block->GetNextItem(cursor))
            visit(*c);
    }
}

// ---------------------------------------------------------------------------
// Lookups of what the pages name

CBlock* CLumivor::FindLiveBlock(uint32_t streamId)
{
    // An id may name an object of another class or a block outside this document: the cast turns
    // the first into null, and the list check refuses both.
    CBlock* block = dynamic_cast<CBlock*>(CStreamObject::FindLive(streamId));
    return IsBlockValid(block) ? block : nullptr;
}

CCurve* CLumivor::FindLiveCurve(CBlock* block, uint32_t streamId)
{
    // The curve has to lie in the named block; a live curve of another block gives null, so a
    // wrong pairing of the two is refused.
    if (!IsBlockValid(block))
        return nullptr;
    CCurve* curve = dynamic_cast<CCurve*>(CStreamObject::FindLive(streamId));
    if (curve == nullptr)
        return nullptr;
    CCurve* cursor = block->head;
    while (CCurve* c = block->GetNextItem(cursor)) {
        if (c == curve)
            return curve;
    }
    return nullptr;
}

CCurvePoint* CLumivor::FindLivePoint(CCurve* curve, uint32_t streamId)
{
    if (curve == nullptr || FindBlockOfCurve(curve) == nullptr)
        return nullptr;
    CCurvePoint* point = dynamic_cast<CCurvePoint*>(CStreamObject::FindLive(streamId));
    // A failed cast leaves point null, and the loop condition then ends the search at once.
    for (CCurvePoint* p = curve->points.head; p != nullptr && point != nullptr; p = p->next) {
        if (p == point)
            return point;
    }
    return nullptr;
}

// Accepts the id of a block, a curve or a point and gives the name of the block it lies in. An id
// that finds nothing, or an object outside this document, gives an empty string.
CString CLumivor::BlockNameOf(uint32_t streamId) const
{
    const CStreamObject* object = CStreamObject::FindLive(streamId);
    if (object == nullptr)
        return CString();
    for (CBlock* block : AllBlocks()) {
        if (static_cast<const CStreamObject*>(block) == object)
            return block->name;
        CCurve* cursor = block->head;
        while (CCurve* c = block->GetNextItem(cursor)) {
            if (static_cast<const CStreamObject*>(c) == object)
                return block->name;
            for (const CCurvePoint* p = c->points.head; p != nullptr; p = p->next) {
                if (static_cast<const CStreamObject*>(p) == object)
                    return block->name;
            }
        }
    }
    return CString();
}

// ---------------------------------------------------------------------------
// Selection

bool CLumivor::GetSelectionCentre(double& x, double& y) const
{
    // The centre is an average over points, so a block with many points weighs more than one with
    // few. A point counts once if it, its curve or its block is selected, and its follow root
    // supplies the position. Roots at (0, 0), (10, 0) and (20, 30) give (10, 10).
    double sumX = 0;
    double sumY = 0;
    int64_t n = 0;
    // The cast serves the signature of ForEachPoint; the visitor reads and changes nothing in the
    // document.
    ForEachPoint(const_cast<CLumivor&>(*this), [&](CBlock& block, CCurve& curve, CCurvePoint& point) {
        if (!block.selected && !curve.selected && !point.selected)
            return;
        const CCurvePoint* root = point.GetFollowRoot();
        sumX += root->x;
        sumY += root->y;
        ++n;
    });
    // With nothing selected, x and y keep the caller's values, and the division by zero is
    // avoided.
    if (n == 0)
        return false;
    x = sumX / static_cast<double>(n);
    y = sumY / static_cast<double>(n);
    return true;
}

// Sets or clears the marks of blocks and of tree items without a block, but returns the changes of
// the blocks alone. If SetSelected reports two changes and one folder changes as well, the tree is
// sent once and the result is 2.
int32_t CLumivor::SetAllSelected(bool select)
{
    int32_t blockChanges = 0;
    for (CBlock* block : AllBlocks())
        blockChanges += block->SetSelected(select);
    int32_t folderChanges = 0;
    for (CTreeItem* item : tree.AllItems()) {
        if (item->block == nullptr && (item->selected != 0) != select) {
            item->selected = select ? 1 : 0;
            ++folderChanges;
        }
    }
    // One message after both loops covers the changes of both kinds; none is sent when the marks
    // already stood as asked.
    if (blockChanges + folderChanges > 0)
        tree.SendTopology();
    return blockChanges;
}

void CLumivor::ClearAllSelectionMarks()
{
    SetAllSelected(false);
}

// Clears the moving marks of blocks, curves and points. The selected marks stay as they are;
// ClearAllSelectionMarks is the call for those.
void CLumivor::ClearSelectionFlags()
{
    for (CBlock* block : AllBlocks()) {
        block->moving = false;
        CCurve* cursor = block->head;
        while (CCurve* c = block->GetNextItem(cursor)) {
            c->moving = 0;
            for (CCurvePoint* p = c->points.head; p != nullptr; p = p->next)
                p->moving = 0;
        }
    }
}

// Swaps the current and the last selected block: with A last and B current, one call selects A and
// remembers B, and the next goes back to B. With no other block to return to, the current one is
// marked again; with none at all, nothing is published or redrawn.
void CLumivor::OnHistorySelection()
{
    if (selection.lastBlock != nullptr && selection.lastBlock != selection.block) {
        CBlock* former = selection.block;
        selection.block = selection.lastBlock;
        // Curve, segment and point belonged to the block being left, so they must not stay beside
        // the new one.
        selection.curve = nullptr;
        selection.segment = -1;
        selection.point = nullptr;
        selection.block->SetSelected(true);
        selection.lastBlock = former;
        if (former != nullptr && former != selection.block)
            former->SetSelected(false);
    } else if (selection.block != nullptr) {
        selection.block->SetSelected(true);
    } else {
        return;
    }
    NotifyControl();
    Refresh();
}

void CLumivor::OnBlockClicked(CBlock* block, bool ctrl, bool shift)
{
    if (!IsBlockValid(block))
        return;
    interaction->Tool().OnBlockClicked(block, ctrl, shift);
}

// A plain click clears the other marks and selects the block, Shift adds it to the marks, and Ctrl
// turns its mark over. Ctrl together with Shift acts like Ctrl. The block must be valid;
// OnBlockClicked checks that before it asks the tool.
void CLumivor::SelectClickedBlock(CBlock* block, bool ctrl, bool shift)
{
    if (!ctrl && !shift)
        ClearAllSelectionMarks();
    const bool select = ctrl ? !block->selected : true;
    block->SetSelected(select);
    if (select) {
        // A second click on the current block must not make it its own last block, or
        // OnHistorySelection would lose the one before it.
        if (selection.block != block)
            selection.lastBlock = selection.block;
        selection.block = block;
    } else {
        // Taking a mark away leaves no current block, even if other blocks are still marked.
        selection.block = nullptr;
    }
    selection.curve = nullptr;
    selection.segment = -1;
    selection.point = nullptr;
    NotifyControl();
    tree.SendTopology();
    Refresh();
}

// ---------------------------------------------------------------------------
// Forgetting references

void CLumivor::LetGoOfFollowersOf(const std::vector<const CCurvePoint*>& points)
{
    if (points.empty())
        return;
    const std::unordered_set<const CCurvePoint*> deleted(points.begin(), points.end());
    ForEachPoint(*this, [&](CBlock&, CCurve&, CCurvePoint& point) {
        // Points that are being deleted themselves are skipped: their links go with them and need
        // no repair.
        if (deleted.count(&point) != 0 || point.followed == nullptr || deleted.count(point.followed) == 0)
            return;
        // A chain through several deleted points ends at the first one that
        // stays, or where the last deleted point stood.
        const CCurvePoint* source = point.followed;
        // Take P following D1, D1 following D2 and D2 following S, with D1 and D2 deleted: source
        // moves from D1 to D2 and stops, since S stays, and P then follows S. If D2 followed
        // nothing, P takes over D2's position and widths. The step count ends the walk when
        // deleted points follow each other in a ring.
        for (size_t steps = 0;
             steps <= deleted.size() && source->followed != nullptr && deleted.count(source->followed) != 0;
             ++steps)
            source = source->followed;
        ReleaseFollower(point, *source);
        // After such a ring the new link can still lead to a deleted point; it is cut, because
        // that point is about to be freed.
        if (point.followed != nullptr && deleted.count(point.followed) != 0)
            point.followed = nullptr;
    });
}

void CLumivor::ForgetPointReferences(CCurvePoint* point)
{
    // A transform in progress is given up first, as the set of points it works among is about to
    // change.
    transform->Abandon();
    if (selection.point == point)
        selection.point = nullptr;
    if (edit.pressedObject == point) {
        edit.pressedObject = nullptr;
        edit.pressedKind = 0;
    }
}

void CLumivor::ForgetCurveReferences(CCurve* curve)
{
    transform->Abandon();
    // Clearing this inside an open bracket keeps EndEdit from invalidating the outlines of a curve
    // that has gone.
    if (edit.curve == curve)
        edit.curve = nullptr;
    if (selection.curve == curve) {
        selection.curve = nullptr;
        selection.segment = -1;
    }
    if (widthSnapshot.curve == curve)
        widthSnapshot.Clear();
    if (edit.pressedObject == curve) {
        edit.pressedObject = nullptr;
        edit.pressedKind = 0;
    }
    std::erase_if(insertMarkers, [&](const auto& marker) { return marker->curve == curve; });
    // The points are walked while the curve still has them, so this method must run before the
    // curve is removed.
    for (CCurvePoint* p = curve->points.head; p != nullptr; p = p->next)
        ForgetPointReferences(p);
}

// Blocks that used this one as their mask lose it and look different without it, so both their
// buffers are marked for rendering.
void CLumivor::ClearMasksOn(const CBlock* mask)
{
    for (CBlock* block : AllBlocks()) {
        if (block->mask == mask) {
            block->mask = nullptr;
            block->renderBuffer.state = BufferMustRender;
            block->iconBuffer.state = BufferMustRender;
        }
    }
}

void CLumivor::RemoveFromTargetLists(const CBlock* block)
{
    for (CBlock* other : AllBlocks()) {
        // The block's own target list is left alone, since it goes with the block; what must not
        // remain is an entry for it in another block.
        if (other != block)
            RemoveFromTargetList(other, block);
    }
}

void CLumivor::RemoveBlockOfTree(CBlock* block)
{
    // References go first, because ForgetBlockReferences still reads the block's curves and
    // points, which do not outlast Delete.
    ForgetBlockReferences(block);
    Blocks().Delete(block);
}

void CLumivor::ClearSelectedObjects()
{
    // lastBlock is left as it is, so OnHistorySelection can still return to that block.
    selection.block = nullptr;
    selection.curve = nullptr;
    selection.segment = -1;
    selection.point = nullptr;
}

void CLumivor::ForgetBlockReferences(CBlock* block)
{
    transform->Abandon();
    if (edit.block == block) {
        // The bracket holds the block's locks: release them before it goes.
        edit.block->renderLock.Leave();
        edit.block->iconLock.Leave();
        // With this pointer null, EndEdit neither marks nor unlocks the block that has gone.
        edit.block = nullptr;
    }
    // currentBlock belongs to the paint worker, hence the atomic load and store; it must not keep
    // the address of a block that is about to be freed.
    if (m_paint.currentBlock.load() == block)
        m_paint.currentBlock.store(nullptr);
    // The points of every curve are collected before any link is repaired, so a chain running
    // through several curves of this block is followed to its end. Done curve by curve, a follower
    // outside could be handed on to a point that is deleted next.
    std::vector<const CCurvePoint*> points;
    CCurve* cursor = block->head;
    while (CCurve* c = block->GetNextItem(cursor)) {
        ForgetCurveReferences(c);
        for (CCurvePoint* p = c->points.head; p != nullptr; p = p->next)
            points.push_back(p);
    }
    LetGoOfFollowersOf(points);
    if (selection.block == block) {
        selection.block = nullptr;
        selection.curve = nullptr;
        selection.segment = -1;
        selection.point = nullptr;
    }
    if (selection.lastBlock == block)
        selection.lastBlock = nullptr;
    if (edit.pressedObject == block) {
        edit.pressedObject = nullptr;
        edit.pressedKind = 0;
    }
    std::erase_if(insertMarkers, [&](const auto& marker) { return marker->block == block; });
    RemoveFromTargetLists(block);
    ClearMasksOn(block);
    tree.RemoveBlockOption(block);
}

// ---------------------------------------------------------------------------
// Deletions

void CLumivor::FinishDeletion()
{
    // Leaving the mode also clears the pressed object, through LeaveToolMode.
    SetToolMode(ToolModeNone);
    if (tool.cursorId != 0)
        SetCursor(0);
}

void CLumivor::DeletePoint(CCurvePoint* point)
{
    CBlock* block = nullptr;
    CCurve* curve = nullptr;
    if (!FindBlockAndCurveOfPoint(point, block, curve))
        return;
    // The id is taken while the point lives; the history entry is written after it has been freed.
    const uint32_t id = point->GetStreamId();
    // The selection has to let go of the point before EndEdit, which publishes the panel state and
    // reads the stream id through selection.point.
    ForgetPointReferences(point);
    block->treeIconCurrent = false;
    BeginEdit(block, curve);
    // Followers may copy position and widths from the deleted point, so they are released before
    // it is freed.
    LetGoOfFollowersOf({point});
    // The saved widths are per point of the curve: they no longer match it.
    if (widthSnapshot.curve == curve)
        widthSnapshot.Clear();
    (point->prev ? point->prev->next : curve->points.head) = point->next;
    (point->next ? point->next->prev : curve->points.tail) = point->prev;
    // The point was unlinked directly, with head or tail moved if it stood at an end, so the count
    // has to be kept in step here too.
    --curve->points.count;
    delete point;
    // A curve with its open flag set that goes from three points to two is marked broken. With the
    // flag at 0 it is not marked here, however few points remain.
    if (curve->open != 0 && curve->points.count < 3)
        curve->broken = 1;
    EndEdit();
    FinishDeletion();
    history.AddDeletePoint(id);
}

void CLumivor::DeleteCurve(CCurve* curve)
{
    CBlock* block = FindBlockOfCurve(curve);
    if (block == nullptr)
        return;
    const uint32_t id = curve->GetStreamId();
    block->treeIconCurrent = false;
    // The curve is not handed to the bracket, since EndEdit would invalidate its outlines after
    // RemoveItem has taken it away.
    BeginEdit(block, nullptr);
    std::vector<const CCurvePoint*> points;
    for (CCurvePoint* p = curve->points.head; p != nullptr; p = p->next)
        points.push_back(p);
    // Followers are released while the points can still be read, and for the curve's points as one
    // group, so that none is handed on to another point of the same curve.
    LetGoOfFollowersOf(points);
    ForgetCurveReferences(curve);
    block->RemoveItem(curve);
    EndEdit();
    FinishDeletion();
    SetCursor(0);
    history.AddDeleteCurve(id);
}

void CLumivor::DeleteBlock(CBlock* block)
{
    if (!IsBlockValid(block))
        return;
    const uint32_t id = block->GetStreamId();
    // The block is not handed to the bracket, since EndEdit would mark and unlock it after it has
    // gone.
    BeginEdit(nullptr, nullptr);
    const bool treeBusy = tree.IsEditing();
    tree.DeleteBlock(block);
    EndEdit();
    SetCursor(0);
    SetToolMode(ToolModeNone);
    // If the tree was already editing, this deletion gets no history entry of its own.
    if (!treeBusy)
        history.AddDeleteBlock(id);
}

// ---------------------------------------------------------------------------
// Effects

bool CLumivor::IsInEffectList(const CBlock* block) const
{
    // Only transparency blocks can answer true here: the block must stand in the target list of
    // some block that is not a gradient.
    if (block == nullptr || block->colorMode != ColorModeTransparency)
        return false;
    for (CBlock* other : AllBlocks()) {
        if (other->colorMode != ColorModeGradient && TargetListHolds(other, block))
            return true;
    }
    return false;
}

bool CLumivor::CanAddEffect(const CBlock* a, const CBlock* b) const
{
    if (a == nullptr || b == nullptr)
        return false;
    // The mode of a decides. A gradient goes with any b that is not a gradient, and a block of a
    // mode other than gradient and transparency goes with a transparency block alone. Gradient
    // with gradient is therefore refused, and so is transparency with gradient.
    if (a->colorMode == ColorModeGradient)
        return b->colorMode != ColorModeGradient;
    // Between transparency blocks the link must be the first for both sides. Once OnEffect(a, b)
    // has put a into b's list, CanAddEffect(c, b) fails for another transparency block c because b
    // has a target, and CanAddEffect(a, d) fails because a is already listed.
    if (a->colorMode == ColorModeTransparency)
        return b->colorMode == ColorModeTransparency && b->targets.count == 0 && !IsInEffectList(a) && a != b;
    return b->colorMode == ColorModeTransparency;
}

// Collects the blocks that could still be given an effect on b, leaving out b itself and blocks
// already linked to it. The list is emptied first, so a null or gradient b leaves it empty and not
// with old entries.
void CLumivor::ListEffectorCandidates(std::vector<CBlock*>& out, CBlock* b)
{
    out.clear();
    if (b == nullptr || b->colorMode == ColorModeGradient)
        return;
    for (CBlock* p : AllBlocks()) {
        if (p != b && !tree.IsEffectLinked(p, b) && CanAddEffect(p, b))
            out.push_back(p);
    }
}

// Asks the question of ListEffectorCandidates with the roles turned round. A gradient is no reason
// to return early here, since a gradient a may act on other blocks.
void CLumivor::ListEffecteeCandidates(std::vector<CBlock*>& out, CBlock* a)
{
    out.clear();
    if (a == nullptr)
        return;
    for (CBlock* p : AllBlocks()) {
        if (p != a && !tree.IsEffectLinked(a, p) && CanAddEffect(a, p))
            out.push_back(p);
    }
}

bool CLumivor::OnEffect(CBlock* first, CBlock* second)
{
    if (!IsBlockValid(first) || !IsBlockValid(second) || first == second)
        return false;
    // The current tool chooses the mode that follows. It is set before the link is examined, so
    // the mode changes even when the link already exists or would close a cycle.
    SetToolMode(interaction->Tool().ModeAfterEffect());
    // Within a tree edit, opening and closing the bracket is left to the outer caller, because a
    // second bracket would overwrite the state of the first.
    const bool nested = tree.IsEditing();
    // A link between a transparency block and a second block that is not a gradient is kept in the
    // second block's target list; the tree keeps the links of the other pairs.
    if (second->colorMode == ColorModeGradient || first->colorMode != ColorModeTransparency) {
        if (!nested)
            BeginEdit(first, nullptr);
        const bool added = tree.AddEffect(first, second);
        if (!nested)
            EndEdit();
        return added;
    }
    // A link that already exists counts as success and changes nothing.
    if (TargetListHolds(second, first))
        return true;
    // The cycle test comes before the bracket is opened, so a refusal has nothing to undo.
    if (tree.WouldCloseEffectCycle(first, second))
        return false;
    if (!nested)
        BeginEdit(first, nullptr);
    second->targets.AddTailNode()->item = first;
    if (!nested) {
        // Validate runs inside the bracket, before the workers resume and can read the changed
        // links.
        tree.Validate();
        EndEdit();
    }
    return true;
}

void CLumivor::OnRemoveEffect(CBlock* first, CBlock* second)
{
    if (!IsBlockValid(first) || !IsBlockValid(second))
        return;
    SetToolMode(ToolModeNone);
    const bool nested = tree.IsEditing();
    // Splits the pairs as OnEffect does, so that a link is looked for in the place where that
    // method stores it.
    if (second->colorMode == ColorModeGradient || first->colorMode != ColorModeTransparency) {
        if (!nested)
            BeginEdit(first, nullptr);
        tree.RemoveEffect(first, second);
        if (!nested)
            EndEdit();
        return;
    }
    if (!TargetListHolds(second, first))
        return;
    if (!nested)
        BeginEdit(first, nullptr);
    RemoveFromTargetList(second, first);
    // In a nested call this method runs no EndEdit that would mark the block, so the mark is set
    // here.
    first->renderBuffer.state = BufferMustRender;
    if (!nested) {
        tree.Validate();
        EndEdit();
    }
}

bool CLumivor::OnMask(CBlock* block, CBlock* mask)
{
    if (!IsBlockValid(block) || !IsBlockValid(mask) || block == mask)
        return false;
    const CBlock* link = mask;
    // Walks the masks starting from the new one, so that no ring of masks is closed. If A is
    // masked by B, then OnMask(B, A) starts at A, moves on to B, finds the block itself and
    // refuses. The step limit ends the walk if the links already form a ring that does not contain
    // the block.
    for (int32_t steps = 0; link != nullptr && steps <= BlockCount(); ++steps, link = link->mask) {
        if (link == block)
            return false;
    }
    SetToolMode(ToolModeMaskPick);
    {
        // A pass reads the mask settings under the block's render lock.
        CCriticalSectionLock render(block->renderLock);
        block->maskDisabled = false;
        block->mask = mask;
        block->renderBuffer.state = BufferMustRender;
    }
    // No bracket is opened here, so this path publishes the view and wakes the paint worker
    // itself.
    PublishView();
    Worker(kPaint)->Notify(UpdateUrgencyDraft);
    NotifyControl();
    return true;
}

// ---------------------------------------------------------------------------
// Tool mode and cursor

void CLumivor::SetToolMode(int32_t mode)
{
    // The new mode is stored before the old one is left, so code called from OnToolModeLeft sees
    // the new mode. Setting the same mode again still runs the leaving step and clears the pressed
    // object.
    const int32_t old = tool.mode;
    tool.mode = mode;
    LeaveToolMode(old);
}

void CLumivor::LeaveToolMode(int32_t oldMode)
{
    interaction->OnToolModeLeft(oldMode);
    edit.pressedKind = 0;
    edit.pressedObject = nullptr;
}

void CLumivor::SetCursor(int32_t id)
{
    tool.cursorId = id;
    m_shell.SetCanvasCursor(id);
}

// ---------------------------------------------------------------------------
// The canvas's hit records

// Point markers carry the point itself; the interaction checks that it is
// still one of this document's points before using it.
bool CLumivor::PointHoverHandler(int, int, intptr_t a)
{
    interaction->OnPointButtonDown(reinterpret_cast<CCurvePoint*>(a));
    return true;
}
bool CLumivor::PointClickHandler(int, int, intptr_t a)
{
    interaction->OnPointClicked(reinterpret_cast<CCurvePoint*>(a));
    return true;
}
bool CLumivor::PointCursorHandler(int, int, intptr_t a)
{
    interaction->OnPointHover(reinterpret_cast<CCurvePoint*>(a));
    return true;
}
// For blocks and curves the handler names differ from what they pass on: the hover handler reports
// a press, the click handler a release, and the cursor handler the hover.
bool CLumivor::BlockHoverHandler(int, int, intptr_t a)
{
    return interaction->OnHit(CCanvasInteraction::HitBlockPress, a);
}
bool CLumivor::BlockClickHandler(int, int, intptr_t a)
{
    return interaction->OnHit(CCanvasInteraction::HitBlockRelease, a);
}
bool CLumivor::BlockCursorHandler(int, int, intptr_t a)
{
    return interaction->OnHit(CCanvasInteraction::HitBlockHover, a);
}
bool CLumivor::CurveHoverHandler(int, int, intptr_t a)
{
    return interaction->OnHit(CCanvasInteraction::HitCurvePress, a);
}
bool CLumivor::CurveClickHandler(int, int, intptr_t a)
{
    return interaction->OnHit(CCanvasInteraction::HitCurveRelease, a);
}
bool CLumivor::CurveCursorHandler(int, int, intptr_t a)
{
    return interaction->OnHit(CCanvasInteraction::HitCurveHover, a);
}
// The result is what OnHit answers, as with blocks and curves; the point handlers above return
// true in every case.
bool CLumivor::SampleHitHandler(int, int, intptr_t a)
{
    return interaction->OnHit(CCanvasInteraction::HitSamplePress, a);
}
bool CLumivor::CanvasClickHandler(int, int, intptr_t a)
{
    return interaction->OnHit(CCanvasInteraction::HitCanvasRelease, a);
}
bool CLumivor::CanvasCursorHandler(int, int, intptr_t a)
{
    return interaction->OnHit(CCanvasInteraction::HitCanvasHover, a);
}

// ---------------------------------------------------------------------------
// Reset and snapshots

void CLumivor::ResetDocument(bool keepView)
{
    m_shell.ClosePageWindows();
    widthSnapshot.Clear();
    // keepView spares the zoom, the scroll position, the path and the window title; the content is
    // cleared either way.
    if (!keepView) {
        zoom = 1.0;
        scrollX = 0;
        scrollY = 0;
    }
    // The workers stop before anything they read is cleared or freed.
    BeginEdit(nullptr, nullptr);
    transform->Abandon();
    // The tree is cleared before the blocks it refers to are freed.
    tree.Clear();
    background.layer = BackgroundLayerOriginal;
    background.SetPlacement(CBackgroundPlacement{});
    background.opacity = 0;
    background.RemoveImage();
    m_paint.FreeDisplayCopy();
    if (!keepView)
        path.Empty();
    productInformation->SetDefaults();
    if (!keepView)
        m_shell.SetFrameTitle(u"Lumivor");
    m_paint.currentBlock.store(nullptr);
    insertMarkers.clear();
    edit.pressedObject = nullptr;
    edit.pressedKind = 0;
    ClearSnapshotList();
    CBlockList::RemoveAll();
    // The selection must be empty before EndEdit, which publishes the panel state and reads stream
    // ids through these pointers.
    selection.block = nullptr;
    selection.curve = nullptr;
    selection.segment = -1;
    selection.point = nullptr;
    selection.lastBlock = nullptr;
    aspect = kDefaultAspect;
    EndEdit();
}

CSelectionSnapshot* CLumivor::AddSnapshot()
{
    // The document owns the snapshot. The returned pointer stays good until ClearSnapshotList,
    // which also runs on reset and destruction; adding more snapshots does not move it, since the
    // list holds unique pointers.
    auto snapshot = std::make_unique<CSelectionSnapshot>();
    snapshot->file.Open(u"", CMyFile::kOpenRead | CMyFile::kOpenWrite | CMyFile::kOpenMemory);
    snapshots.push_back(std::move(snapshot));
    return snapshots.back().get();
}

void CLumivor::ClearSnapshotList()
{
    for (auto& snapshot : snapshots)
        snapshot->file.Close();
    snapshots.clear();
}

// ---------------------------------------------------------------------------
// Colour pick relay

void CLumivor::OnPickColor(bool arm, const CString& prefix, const CString& target)
{
    pick.armed = arm;
    pick.prefix = prefix;
    pick.target = target;
}

void CLumivor::SendPickedColor(int32_t red, int32_t green, int32_t blue)
{
    // One arming gives one colour. The flag is cleared before the page is told, so a further
    // colour is dropped until OnPickColor arms again.
    if (!pick.armed)
        return;
    pick.armed = false;
    m_shell.Pages().PickedColor(pick.target, pick.prefix, red, green, blue);
}

void CLumivor::OnConfigurePickColorHideWindow(bool hide)
{
    pick.hideWindow = hide;
    // Saved at once, so the choice is there for LoadSettings when a document is next constructed.
    SavePickColorHideWindow(hide);
    NotifyControl();
}

// ---------------------------------------------------------------------------
// History and log

void CLumivor::Archive(CMyFile& file)
{
    CDocumentSection(*this, EDocumentForm::kSnapshot).Archive(file);
}

void CLumivor::WriteSnapshot(CMyFile& stream)
{
    CDocumentFile::WriteSnapshot(*this, stream);
}

bool CLumivor::RestoreSnapshot(CMyFile& stream, const CImageBytes& picture)
{
    return fileCommands->RestoreSnapshot(stream, picture);
}

bool CLumivor::SaveDocument()
{
    return fileCommands->OnFileSave(false);
}

bool CLumivor::OpenDocument(const CString& target, const CString& errorText)
{
    return fileCommands->OnFileOpen(target, errorText);
}

bool CLumivor::QuerySaveModified()
{
    return fileCommands->QuerySaveModified();
}

void CLumivor::RefreshPanelForAccess()
{
    fileCommands->RefreshPanelForAccess();
}

void CLumivor::SetAccessQuery(CAccessQuery* query)
{
    fileCommands->SetAccessQuery(query);
}

void CLumivor::SetCommandSink(CCanvasCommandSink* sink)
{
    interaction->SetCommandSink(sink);
}

bool CLumivor::SaveDocumentTo(const CString& target, bool skipPreview)
{
    return CDocumentFile::Save(*this, target, skipPreview);
}

void CLumivor::Present()
{
    if (m_screen != nullptr)
        m_screen->PresentCanvas(*this);
}

void CLumivor::GetCursorPosition(int& x, int& y)
{
    // A screen, when one is set, answers for the pointer position; otherwise the base class does.
    if (m_screen != nullptr)
        m_screen->GetCanvasCursorPosition(x, y);
    else
        CPaintNormal::GetCursorPosition(x, y);
}

void CLumivor::RecordHistory(const CString& text)
{
    history.Add(text);
}

void CLumivor::RecordDragHistory(const CString& text)
{
    history.AddDragValue(text);
}

void CLumivor::LogRefused(const CString& command, const char16_t* reason)
{
    // Keeps the latest refusal alone, as command and reason: "mask" and u"no block" become "mask:
    // no block".
    lastRefused = command;
    lastRefused += u": ";
    lastRefused += reason;
}

// ---------------------------------------------------------------------------
// The paint thread's view of the document

// ---------------------------------------------------------------------------
// Canvas drawing

void CLumivor::Draw()
{
    CCanvasScene scene;
    scene.blocks = AllBlocks();
    scene.toolMode = tool.mode;
    scene.access = accessState.load();
    scene.loading = loading;
    scene.selectedCurve = selection.curve;
    scene.selectedSegment = selection.segment;
    // The scene gets a background opacity when there is an image, it is shown and it does not lie
    // in front; otherwise the scene keeps its initial value. Behind the drawing the image is
    // opaque at 255, whatever opacity is stored; in the remaining case the stored value counts.
    if (background.HasImage() && background.IsShown() && background.layer != BackgroundLayerInFront)
        scene.backgroundOpacity = background.layer == BackgroundLayerBehind ? 255 : background.opacity;
    scene.colours = background.GetColours();
    // The scene borrows the marker list through a pointer and so must not be kept beyond this
    // call.
    scene.insertMarkers = &insertMarkers;
    scene.centerMarkers = m_centerMarkers;
    canvasDrawing.Draw(*this, m_paint, scene);
}

void CLumivor::DrawCanvasBackground(CPaintNormal& surface, int32_t flags, int32_t clipMode,
                                    const CRectangle& clip)
{
    ::DrawCanvasBackground(surface, background.GetColours(), flags, clipMode, clip);
}

void CLumivor::DrawCanvasBackground(CPaintNormal& surface, bool margins)
{
    const int32_t flags = kCanvasRectangle | (margins ? kCanvasMargins : 0);
    DrawCanvasBackground(surface, flags, CanvasClipNone, CRectangle{0, 0, -1, -1});
}

void CLumivor::OnScaleChanged(CPaintNormalBase previous)
{
    const std::vector<CBlock*> blocks = AllBlocks();
    // previous is a copy of the former view, whose zoom is handed over together with the new one.
    // A false result ends the call with nothing published and no worker woken.
    if (!RescaleAfterZoom(blocks, previous.zoom, zoom, m_workers, &m_paint))
        return;
    Refresh();
    PublishView();
    for (CBackgroundThreadBase* worker : m_workers)
        worker->Notify(UpdateUrgencyFull);
}

CInsertMarker* CLumivor::AddInsertMarker()
{
    // The document owns the marker; the returned pointer ends when a reset or the deletion of its
    // curve or block erases the entry.
    insertMarkers.push_back(std::make_unique<CInsertMarker>());
    return insertMarkers.back().get();
}

// This and the next three methods pass the paint worker's questions about order and effects on to
// the tree.
void CLumivor::CPaintSourceOfDocument::ListRootBlocks(std::vector<CBlock*>& out)
{
    m_document.tree.ListRootBlocks(out);
}

void CLumivor::CPaintSourceOfDocument::ListEffecteesUnder(std::vector<CBlock*>& out, CBlock* block)
{
    m_document.tree.ListEffecteesUnder(out, block);
}

void CLumivor::CPaintSourceOfDocument::ListPaintOrder(std::vector<CBlock*>& roots,
                                                      std::vector<std::vector<CBlock*>>& under)
{
    m_document.tree.ListPaintOrder(roots, under);
}

void CLumivor::CPaintSourceOfDocument::ListEffectors(std::vector<CBlock*>& out, CBlock* block)
{
    m_document.tree.ListEffectors(out, block);
}

void CLumivor::PublishView()
{
    {
        // The inner scope releases m_viewLock before PublishPanelState takes it again; a
        // std::mutex must not be locked twice by the same thread.
        std::lock_guard<std::mutex> guard(m_viewLock);
        m_publishedView.CopyView(*this);
    }
    PublishPanelState();
}

CExportOrder CLumivor::ExportOrder() const
{
    return CExportOrder{exportSettings, background.GetColours()};
}

void CLumivor::PublishStarted()
{
    m_shell.Pages().PublishStarted();
}

void CLumivor::ExportStarted()
{
    m_shell.Pages().ExportStarted();
}

CPanelState CLumivor::CurrentPanelState() const
{
    return CPanelState{tool, selection};
}

namespace {

uint32_t StreamIdOf(const CStreamObject* object)
{
    // 0 stands for no object.
    return object != nullptr ? object->GetStreamId() : 0;
}

} // namespace

void CLumivor::PublishPanelState()
{
    // The state is put together without the lock, which then covers a single assignment. A reader
    // waits briefly and gets the stream ids together with the pointers they belong to.
    CPublishedPanelState published;
    published.state = CurrentPanelState();
    published.selectedBlock = StreamIdOf(selection.block);
    published.selectedCurve = StreamIdOf(selection.curve);
    published.selectedPoint = StreamIdOf(selection.point);
    published.lastSelectedBlock = StreamIdOf(selection.lastBlock);
    std::lock_guard<std::mutex> guard(m_viewLock);
    m_publishedPanel = published;
}

CPanelState CLumivor::PublishedPanelState()
{
    CPublishedPanelState published;
    {
        std::lock_guard<std::mutex> guard(m_viewLock);
        published = m_publishedPanel;
    }
    // The copied pointers are never followed: what an undo freed since may
    // have left its address to another object. The stream ids name the
    // objects that still live.
    CPanelState state = published.state;
    // If the selected block was freed after the state was published, its id no longer finds it and
    // the field becomes null, even if a new block has taken the same address.
    state.selection.block = FindLiveBlock(published.selectedBlock);
    state.selection.lastBlock = FindLiveBlock(published.lastSelectedBlock);
    // The curve is looked up in the whole document and does not depend on the block found above.
    auto* curve = dynamic_cast<CCurve*>(CStreamObject::FindLive(published.selectedCurve));
    state.selection.curve = curve != nullptr && FindBlockOfCurve(curve) != nullptr ? curve : nullptr;
    auto* point = dynamic_cast<CCurvePoint*>(CStreamObject::FindLive(published.selectedPoint));
    // Needed as arguments of the search; what they receive is not used.
    CBlock* pointBlock = nullptr;
    CCurve* pointCurve = nullptr;
    state.selection.point =
        point != nullptr && FindBlockAndCurveOfPoint(point, pointBlock, pointCurve) ? point : nullptr;
    return state;
}

CPaintNormalBase CLumivor::CPaintSourceOfDocument::GetCanvasView() const
{
    // Takes the lock that PublishView holds while writing, so the copy is a whole view and not
    // half of an update. The document's live view is not read here.
    std::lock_guard<std::mutex> guard(m_document.m_viewLock);
    CPaintNormalBase view;
    view.CopyView(m_document.m_publishedView);
    return view;
}

void CLumivor::CPaintSourceOfDocument::DrawCanvasBackground(CPaintNormal& surface, bool margins)
{
    m_document.DrawCanvasBackground(surface, margins);
}

void CLumivor::CPaintSourceOfDocument::OnScreenPictureReady()
{
    m_document.m_shell.PostPictureReady();
}
