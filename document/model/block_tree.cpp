#include "document/model/block_tree.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "blocks/block.h"
#include "foundation/curves/curve_outline.h"
#include "blocks/panel/panel_text.h"
#include "document/model/document_shell.h"
#include "document/model/document_state.h"
#include "foundation/text/dictionary.h"
#include "foundation/text/text_utilities.h"
#include "platform/format.h"

namespace {

// A stream id in the "0x%p" form of the page texts (0 for none).
const void* IdField(const CStreamObject* object)
{
    return StreamIdField(object ? object->GetStreamId() : 0);
}

bool HasColorMode(const CBlock* block)
{
    return block != nullptr && block->colorMode != ColorModeGradient;
}

EEffectClass ClassOfMode(int32_t mode)
{
    if (mode == ColorModeGradient)
        return EEffectClass::kEffectee;
    if (mode == ColorModeTransparency)
        return EEffectClass::kSuperEffector;
    return EEffectClass::kEffector;
}

// For a block with a colour mode (or none) the lists are its target list:
// copies it into out and says the list is complete.
bool CopyTargetsOfColouredBlock(std::vector<CBlock*>& out, const CBlock* block)
{
    out.clear();
    if (block != nullptr && block->colorMode == ColorModeGradient)
        return false;
    for (auto* node = block ? block->targets.head : nullptr; node != nullptr; node = node->next)
        out.push_back(node->item);
    return true;
}

// What a block brings to the class of a folder above it.
enum : uint8_t {
    kTraitPlain = 1,    // a block without colour mode
    kTraitNotSuper = 2, // any block but a super-effector
    kTraitTargets = 4,  // a block with a colour mode and targets
};

uint8_t BlockTraits(const CBlock* block)
{
    if (block == nullptr)
        return 0;
    uint8_t traits = 0;
    if (block->colorMode == ColorModeGradient)
        traits |= kTraitPlain;
    if (block->colorMode != ColorModeTransparency)
        traits |= kTraitNotSuper;
    if (HasColorMode(block) && block->targets.count > 0)
        traits |= kTraitTargets;
    return traits;
}

// A folder is an effectee when any block below it is plain, a
// super-effector when every block below it is one (or none is there), and
// an effector otherwise.
EEffectClass ClassOfFolder(uint8_t traitsBelow)
{
    if ((traitsBelow & kTraitPlain) != 0)
        return EEffectClass::kEffectee;
    return (traitsBelow & kTraitNotSuper) != 0 ? EEffectClass::kEffector : EEffectClass::kSuperEffector;
}

// The parent links of a list of items, resolved in one pass: each item's
// parent as an index into the list (-1 for a root, a parent outside the list,
// or the one link that closes a loop of parent links), and an order of the
// indices in which every parent comes before its children.
struct CTreeShape {
    std::vector<CTreeItem*> items;
    std::vector<int32_t> parent;
    std::vector<int32_t> parentsFirst;

    explicit CTreeShape(std::vector<CTreeItem*> all) : items(std::move(all))
    {
        const int32_t n = static_cast<int32_t>(items.size());
        std::unordered_map<const CTreeItem*, int32_t> index;
        index.reserve(items.size());
        for (int32_t i = 0; i < n; ++i)
            index.emplace(items[i], i);
        parent.assign(items.size(), -1);
        for (int32_t i = 0; i < n; ++i) {
            const auto found = items[i]->parent ? index.find(items[i]->parent) : index.end();
            if (found != index.end())
                parent[i] = found->second;
        }
        enum : uint8_t { kNew, kOnPath, kDone };
        std::vector<uint8_t> state(items.size(), kNew);
        std::vector<int32_t> path;
        parentsFirst.reserve(items.size());
        for (int32_t i = 0; i < n; ++i) {
            path.clear();
            int32_t j = i;
            while (j >= 0 && state[j] == kNew) {
                state[j] = kOnPath;
                path.push_back(j);
                j = parent[j];
            }
            if (j >= 0 && state[j] == kOnPath)
                parent[j] = -1;
            for (auto it = path.rbegin(); it != path.rend(); ++it) {
                state[*it] = kDone;
                parentsFirst.push_back(*it);
            }
        }
    }
};

} // namespace

bool TargetListHolds(const CBlock* owner, const CBlock* block)
{
    for (auto* node = owner->targets.head; node != nullptr; node = node->next) {
        if (node->item == block)
            return true;
    }
    return false;
}

void RemoveFromTargetList(CBlock* owner, const CBlock* block)
{
    TPtrList<CBlock>& targets = owner->targets;
    auto* node = targets.head;
    while (node != nullptr) {
        auto* next = node->next;
        if (node->item == block) {
            (node->prev ? node->prev->next : targets.head) = node->next;
            (node->next ? node->next->prev : targets.tail) = node->prev;
            delete node;
            --targets.count;
        }
        node = next;
    }
}

// Counts one tree edit while it runs.
class CTree::CGuard {
public:
    CGuard(CTree& tree, EGuard guard) : m_count(tree.m_guards[guard]) { ++m_count; }
    ~CGuard() { --m_count; }
    CGuard(const CGuard&) = delete;
    CGuard& operator=(const CGuard&) = delete;

private:
    int32_t& m_count;
};

// The document's edit bracket around a tree edit, unless the edit is nested.
class CTree::CEditBracket {
public:
    CEditBracket(CTree& tree, bool open) : m_document(tree.m_document), m_open(open)
    {
        if (m_open)
            m_document.BeginEdit(nullptr, nullptr);
    }
    ~CEditBracket() { Close(); }
    void Close()
    {
        if (m_open)
            m_document.EndEdit();
        m_open = false;
    }
    CEditBracket(const CEditBracket&) = delete;
    CEditBracket& operator=(const CEditBracket&) = delete;

private:
    CTreeDocument& m_document;
    bool m_open;
};

CTree::CTree(CTreeDocument& document) : m_document(document) {}

CTree::~CTree()
{
    Stop();
}

bool CTree::IsEditing() const
{
    return std::any_of(std::begin(m_guards), std::end(m_guards), [](int32_t g) { return g > 0; });
}

// ---------------------------------------------------------------------------
// Walks

std::vector<CTreeItem*> CTree::AllItems() const
{
    std::vector<CTreeItem*> items;
    items.reserve(static_cast<size_t>(count));
    CTreeItem* cursor = head;
    while (CTreeItem* item = GetNextItem(cursor))
        items.push_back(item);
    return items;
}

bool CTree::Contains(const CTreeItem* item) const
{
    if (item == nullptr)
        return false;
    CTreeItem* cursor = head;
    while (CTreeItem* i = GetNextItem(cursor)) {
        if (i == item)
            return true;
    }
    return false;
}

CTreeItem* CTree::FindLiveItem(uint32_t streamId)
{
    CTreeItem* item = dynamic_cast<CTreeItem*>(CStreamObject::FindLive(streamId));
    return Contains(item) ? item : nullptr;
}

CTreeItem* CTree::FirstItemOf(const CBlock* block) const
{
    CTreeItem* cursor = head;
    while (CTreeItem* item = GetNextItem(cursor)) {
        if (item->block == block && block != nullptr)
            return item;
    }
    return nullptr;
}

std::vector<CTreeItem*> CTree::ItemsOf(const CBlock* block) const
{
    std::vector<CTreeItem*> items;
    CTreeItem* cursor = head;
    while (CTreeItem* item = GetNextItem(cursor)) {
        if (item->block == block && block != nullptr)
            items.push_back(item);
    }
    return items;
}

CTreeItem* CTree::NearestBlockItemAbove(const CTreeItem* item) const
{
    CTreeItem* p = item ? item->parent : nullptr;
    for (int32_t steps = 0; p != nullptr && steps <= count; ++steps) {
        if (p->block != nullptr)
            return p;
        p = p->parent;
    }
    return nullptr;
}

bool CTree::HasBlockAbove(const CTreeItem* item, const CBlock* block) const
{
    CTreeItem* p = item->parent;
    for (int32_t steps = 0; p != nullptr && steps <= count; ++steps) {
        if (p->block == block)
            return true;
        p = p->parent;
    }
    return false;
}

bool CTree::IsInSubtree(const CTreeItem* item, const CTreeItem* root) const
{
    const CTreeItem* p = item;
    for (int32_t steps = 0; p != nullptr && steps <= count; ++steps) {
        if (p == root)
            return true;
        p = p->parent;
    }
    return false;
}

int32_t CTree::Depth(const CTreeItem* item) const
{
    int32_t depth = 0;
    for (CTreeItem* p = item->parent; p != nullptr && depth <= count; p = p->parent)
        ++depth;
    return depth;
}

std::vector<CTreeItem*> CTree::ChildrenOf(const CTreeItem* item) const
{
    std::vector<CTreeItem*> children;
    CTreeItem* cursor = head;
    while (CTreeItem* i = GetNextItem(cursor)) {
        if (i->parent == item && i != item)
            children.push_back(i);
    }
    return children;
}

std::vector<CTreeItem*> CTree::SubtreeOf(CTreeItem* root) const
{
    // Whether each item lies below the root, found once per item: a walk up
    // stops at the root, at the top, or at an item already decided, and
    // every item it passed takes the answer. A walk that meets its own path
    // runs in a loop of parent links without the root.
    enum : uint8_t { kUnknown, kOnPath, kOutside, kInside };
    std::unordered_map<const CTreeItem*, uint8_t> state;
    std::vector<const CTreeItem*> path;
    std::vector<CTreeItem*> items;
    CTreeItem* cursor = head;
    while (CTreeItem* i = GetNextItem(cursor)) {
        path.clear();
        uint8_t answer = kOutside;
        for (const CTreeItem* p = i; p != nullptr; p = p->parent) {
            if (p == root) {
                answer = kInside;
                break;
            }
            uint8_t& known = state[p];
            if (known != kUnknown) {
                answer = known == kOnPath ? uint8_t{kOutside} : known;
                break;
            }
            known = kOnPath;
            path.push_back(p);
        }
        for (const CTreeItem* p : path)
            state[p] = answer;
        if (answer == kInside)
            items.push_back(i);
    }
    return items;
}

std::vector<CBlock*> CTree::BlocksBelow(const CTreeItem* item) const
{
    std::vector<CBlock*> blocks;
    for (CTreeItem* i : SubtreeOf(const_cast<CTreeItem*>(item))) {
        if (i != item && i->block != nullptr)
            blocks.push_back(i->block);
    }
    return blocks;
}

EEffectClass CTree::ClassOf(const CTreeItem* item) const
{
    if (item->block != nullptr)
        return ClassOfMode(item->block->colorMode);
    uint8_t below = 0;
    for (CBlock* block : BlocksBelow(item))
        below |= BlockTraits(block);
    return ClassOfFolder(below);
}

// ---------------------------------------------------------------------------
// Messages

CPageSink& CTree::Pages()
{
    return m_document.GetShell().Pages();
}

std::vector<CTreeTypeRow> CTree::TypeRows()
{
    // What each item needs of the items above and below it, gathered in two
    // passes over the parent links rather than by walks per item: deep trees
    // would make those quadratic or worse.
    const CTreeShape shape(AllItems());
    const size_t n = shape.items.size();
    std::vector<uint8_t> hidden(n, 0);
    std::vector<int32_t> blockAbove(n, -1);
    for (const int32_t k : shape.parentsFirst) {
        const int32_t p = shape.parent[k];
        if (p < 0)
            continue;
        hidden[k] = shape.items[p]->open == 0 || hidden[p] != 0;
        blockAbove[k] = shape.items[p]->block != nullptr ? p : blockAbove[p];
    }
    std::vector<uint8_t> traitsBelow(n, 0);
    for (auto it = shape.parentsFirst.rbegin(); it != shape.parentsFirst.rend(); ++it) {
        const int32_t p = shape.parent[*it];
        if (p >= 0)
            traitsBelow[p] |= traitsBelow[*it] | BlockTraits(shape.items[*it]->block);
    }

    std::vector<CTreeTypeRow> rows;
    for (size_t k = 0; k < n; ++k) {
        if (hidden[k] != 0)
            continue;
        const CTreeItem* item = shape.items[k];
        const CTreeItem* above = blockAbove[k] >= 0 ? shape.items[blockAbove[k]] : nullptr;
        const CBlock* deciding = item->block ? item->block : (above ? above->block : nullptr);
        const bool plain = deciding != nullptr && deciding->colorMode == ColorModeGradient;
        const bool rootFolder = item->block == nullptr && above == nullptr;
        const EEffectClass cls =
            item->block != nullptr ? ClassOfMode(item->block->colorMode) : ClassOfFolder(traitsBelow[k]);
        const bool inList = item->block != nullptr && m_document.IsInEffectList(item->block);
        bool hasTargets = HasColorMode(item->block) && item->block->targets.count > 0;
        if (item->block == nullptr && cls == EEffectClass::kSuperEffector)
            hasTargets = hasTargets || (traitsBelow[k] & kTraitTargets) != 0;
        rows.push_back({IdField(item), plain, rootFolder, cls, inList, hasTargets});
    }
    return rows;
}

std::vector<CTreeTopologyRow> CTree::TopologyRows()
{
    std::vector<CTreeTopologyRow> rows;
    // Depth first from the roots, the last root first, without recursion: a
    // deep tree must not exhaust the stack of the thread that builds the
    // text. Every item's children are listed once for the whole text.
    std::unordered_map<const CTreeItem*, std::vector<CTreeItem*>> children;
    std::vector<std::pair<CTreeItem*, int32_t>> stack;
    CTreeItem* cursor = head;
    while (CTreeItem* i = GetNextItem(cursor)) {
        if (i->parent == nullptr)
            stack.emplace_back(i, 0);
        else if (i->parent != i)
            children[i->parent].push_back(i);
    }
    while (!stack.empty()) {
        const auto [item, depth] = stack.back();
        stack.pop_back();
        const auto found = children.find(item);
        const bool hasChildren = found != children.end();
        CTreeItem* parent = item->parent;
        ETreeItemState state = ETreeItemState::kLeaf;
        if (item->block == nullptr || item->block->targets.count > 0 || hasChildren)
            state = item->open ? ETreeItemState::kOpen : ETreeItemState::kClosed;
        const bool selected = item->block ? item->block->selected.load() : item->selected != 0;
        const bool visible = item->block ? item->block->visible : true;
        const bool bothColoured =
            parent != nullptr && HasColorMode(item->block) && HasColorMode(parent->block);
        rows.push_back({IdField(item), IdField(item->block), IdField(parent),
                        parent ? IdField(parent->block) : IdField(parent), depth,
                        item->block ? item->block->name : item->name, state, selected, visible,
                        !bothColoured});
        if (item->open == 0 || depth > count || !hasChildren)
            continue;
        // Pushed in list order, so that the last child comes out first.
        for (CTreeItem* child : found->second)
            stack.emplace_back(child, depth + 1);
    }
    return rows;
}

void CTree::SendTypes()
{
    Pages().TreeTypes(TypeRows());
}

void CTree::SendTopology()
{
    Pages().TreeTopology(m_document.Access(), TopologyRows());
}

namespace {

// The icon buffer and the icon outlines are scratch for the picture the page
// keeps: once that is made they go, so that icons cost no memory per block (a
// picture of tens of thousands of blocks kept both for each). The next icon
// renders afresh.
void ReleaseIconBuffer(CBlock& block)
{
    CCriticalSectionLock hold(block.iconLock);
    block.iconBuffer.cells.RemoveAll();
    block.iconBuffer.secondValues.RemoveAll();
    block.iconBuffer.state = BufferMustRender;
    for (CCurve* curve = block.head; curve != nullptr; curve = CBlock::GetNext(curve)) {
        if (CCurveOutline* outline = curve->GetOutline(CCurve::kOutlineIcon)) {
            outline->Release();
            outline->state = OutlineRebuild;
        }
    }
}

} // namespace

void CTree::SendBlockIcons()
{
    std::vector<CBlock*> due;
    for (CBlock* block : m_document.AllBlocks()) {
        if (!block->treeIconCurrent)
            due.push_back(block);
    }
    for (size_t start = 0; start < due.size(); start += kIconBatch) {
        if (IsWorkerThread() && ShouldStop(this))
            return;
        const size_t end = std::min(due.size(), start + kIconBatch);
        std::vector<CTreeIconRow> rows;
        for (size_t i = start; i < end; ++i) {
            CBlock* block = due[i];
            CTreeIconRow& row = rows.emplace_back();
            row.block = IdField(block);
            if (!m_document.RenderBlockIcon(row.uri, *block, false))
                row.uri.Empty();
            block->treeIconCurrent = true;
            ReleaseIconBuffer(*block);
        }
        Pages().TreeBlockIcons(rows, end - start == static_cast<size_t>(kIconBatch));
    }
}

void CTree::Process(EUpdateUrgency)
{
    SendTypes();
    if (ShouldStop(this))
        return;
    SendTopology();
    if (ShouldStop(this))
        return;
    SendBlockIcons();
}

void CTree::Clear()
{
    Pages().TreeCleared();
    RemoveAll();
    m_options.clear();
}

void CTree::Reload()
{
    Pages().TreeCleared();
    ResendBlockIcons();
}

void CTree::ResendBlockIcons()
{
    for (CBlock* block : m_document.AllBlocks())
        block->treeIconCurrent = false;
    Notify(UpdateUrgencyPassThrough);
}

// ---------------------------------------------------------------------------
// Option list

void CTree::ShowBlockOptions(const std::vector<CBlock*>& blocks)
{
    m_options = blocks;
    CString command = u"BlockOption,on_mouse_right_clicked";
    for (CBlock* block : blocks)
        command += FormatText(u",0x%p", IdField(block));
    m_document.GetPanelText()->AppendScript(u"TreeCommand('Show');\r\n");
    m_document.GetPanelText()->AppendScript(FormatText(u"TreeCommand('%s');\r\n", command));
}

bool CTree::HasBlockOption(const CBlock* block) const
{
    return std::find(m_options.begin(), m_options.end(), block) != m_options.end();
}

void CTree::RemoveBlockOption(const CBlock* block)
{
    std::erase(m_options, block);
}

void CTree::ClearBlockOptions()
{
    m_options.clear();
    Pages().TreeOptionsCleared();
}

// ---------------------------------------------------------------------------
// Structural helpers

void CTree::DeleteSingle(CTreeItem* item)
{
    CTreeItem* cursor = head;
    while (CTreeItem* i = GetNextItem(cursor)) {
        if (i->parent == item)
            i->parent = item->parent == item ? nullptr : item->parent;
    }
    RemoveItem(item);
}

void CTree::DeleteSubtree(CTreeItem* root)
{
    for (CTreeItem* item : SubtreeOf(root))
        RemoveItem(item);
}

CTreeItem* CTree::CloneSubtree(CTreeItem* root)
{
    std::unordered_map<const CTreeItem*, CTreeItem*> copies;
    const std::vector<CTreeItem*> originals = SubtreeOf(root);
    for (CTreeItem* original : originals) {
        CTreeItem* copy = AddNew();
        copy->name = original->name;
        copy->selected = original->selected.load();
        copy->mark = original->mark;
        copy->secondMark = original->secondMark;
        copy->open = original->open;
        copy->block = original->block;
        copies[original] = copy;
    }
    for (CTreeItem* original : originals) {
        auto parent = copies.find(original->parent);
        copies[original]->parent = parent != copies.end() ? parent->second : original->parent;
    }
    return copies[root];
}

// Lets the item's subtree go of the target lists of the blocks above it.
void CTree::DetachForMove(CTreeItem* item)
{
    for (CTreeItem* x : SubtreeOf(item)) {
        if (x->block == nullptr)
            continue;
        CTreeItem* above = NearestBlockItemAbove(x);
        if (above == nullptr || IsInSubtree(above, item))
            continue;
        if (TargetListHolds(above->block, x->block))
            RemoveFromTargetList(above->block, x->block);
        x->block->renderBuffer.state = BufferMustRender;
    }
}

// The item leaves the block above it and becomes that block item's sibling.
void CTree::MakeSiblingOfAbove(CTreeItem* item)
{
    CTreeItem* above = NearestBlockItemAbove(item);
    if (above == nullptr)
        return;
    if (TargetListHolds(above->block, item->block))
        RemoveFromTargetList(above->block, item->block);
    MoveAfter(above, item);
    item->parent = above->parent;
}

void CTree::ApplyPlacementEffects(CTreeItem* moved)
{
    const EEffectClass cls = ClassOf(moved);
    if (cls == EEffectClass::kEffectee || moved->parent == nullptr)
        return;
    CTreeItem* qItem = moved->parent->block ? moved->parent : NearestBlockItemAbove(moved->parent);
    if (qItem == nullptr)
        return;
    CBlock* q = qItem->block;
    std::vector<CBlock*> blocks;
    if (moved->block != nullptr)
        blocks.push_back(moved->block);
    else
        blocks = BlocksBelow(moved);
    for (CBlock* b : blocks) {
        if (b == q || !m_document.CanAddEffect(b, q) || WouldCloseEffectCycle(b, q))
            continue;
        // A super-effector acts on a coloured block through its target list;
        // every other effect is the placement itself.
        if (b->colorMode == ColorModeTransparency && HasColorMode(q) && !TargetListHolds(q, b))
            q->targets.AddTailNode()->item = b;
    }
}

bool CTree::WouldCloseEffectCycle(CBlock* effector, CBlock* effectee) const
{
    if (effector == effectee)
        return true;
    // The effectee acts on the effector already: one of its items lies below
    // one of the effector's.
    const std::vector<CTreeItem*> effectorItems = ItemsOf(effector);
    for (CTreeItem* item : ItemsOf(effectee)) {
        for (CTreeItem* root : effectorItems) {
            if (item != root && IsInSubtree(item, root))
                return true;
        }
    }
    // ... or stands in its target lists, directly or further down.
    std::unordered_set<const CBlock*> seen;
    std::vector<const CBlock*> work{effector};
    while (!work.empty()) {
        const CBlock* block = work.back();
        work.pop_back();
        if (!seen.insert(block).second)
            continue;
        for (auto* node = block->targets.head; node != nullptr; node = node->next) {
            if (node->item == effectee)
                return true;
            work.push_back(node->item);
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Commands of the page

void CTree::SetFolderOpen(CTreeItem* item, bool open)
{
    if (!Contains(item))
        return;
    Pause();
    item->open = open ? 1 : 0;
    Resume();
    SendTypes();
    SendTopology();
}

void CTree::OnItemClick(CTreeItem* item, bool ctrl, bool shift)
{
    if (!Contains(item))
        return;
    if (item->block != nullptr) {
        m_document.OnBlockClicked(item->block, ctrl, shift);
        return;
    }
    if (!ctrl && !shift) {
        for (CBlock* block : m_document.AllBlocks())
            block->SetSelected(false);
        for (CTreeItem* i : AllItems())
            i->selected = 0;
    }
    item->selected = ctrl ? !item->selected : 1;
    m_document.ClearSelectedObjects();
    m_document.Refresh();
    SendTypes();
    SendTopology();
}

bool CTree::MoveItem(CTreeItem* item, const CString& where, CTreeItem* newParent, CTreeItem* anchor,
                     bool copy)
{
    if (!Contains(item) || (newParent != nullptr && !Contains(newParent)))
        return false;
    const bool in = where == u"in";
    if (!in && where != u"up" && where != u"down")
        return false;
    if (!in && !Contains(anchor))
        return false;
    // A move into the item's own subtree would make it its own ancestor.
    if (!copy && newParent != nullptr && IsInSubtree(newParent, item))
        return false;
    if (!copy && anchor == item)
        return false;
    CEditBracket bracket(*this, true);
    {
        CGuard guard(*this, kGuardMove);
        CTreeItem* moved = item;
        if (copy)
            moved = CloneSubtree(item);
        else
            DetachForMove(item);
        if (in)
            MoveBefore(head, moved);
        else if (where == u"down")
            MoveBefore(anchor, moved);
        else
            MoveAfter(anchor, moved);
        moved->parent = newParent;
        ApplyPlacementEffects(moved);
        if (newParent != nullptr)
            newParent->open = 1;
        Validate();
    }
    bracket.Close();
    SendTypes();
    SendTopology();
    return true;
}

CTreeItem* CTree::NewFolder(CTreeItem* item)
{
    if (!Contains(item))
        return nullptr;
    CEditBracket bracket(*this, !IsEditing());
    CTreeItem* folder = InsertBefore(item);
    folder->name = Translate(u"New folder");
    folder->selected = 1;
    folder->open = 1;
    folder->parent = item->parent;
    item->parent = folder;
    bracket.Close();
    SendTypes();
    SendTopology();
    return folder;
}

void CTree::DeleteItem(CTreeItem* item)
{
    if (!Contains(item))
        return;
    const bool nested = IsEditing();
    CEditBracket bracket(*this, !nested);
    {
        CGuard guard(*this, kGuardDelete);
        DetachForMove(item);
        DeleteSingle(item);
        // Blocks that lost their last item leave before Validate would give
        // them a new one.
        RemoveOrphanBlocks();
        Validate();
    }
    if (nested)
        return;
    bracket.Close();
    SendTypes();
    SendTopology();
}

void CTree::RenameItem(CTreeItem* item, const CString& escapedName)
{
    CString name = escapedName;
    UnescapeText(name);
    SetItemName(item, name);
}

void CTree::SetItemName(CTreeItem* item, const CString& name)
{
    if (!Contains(item))
        return;
    CEditBracket bracket(*this, !IsEditing());
    if (item->block != nullptr)
        item->block->name = name;
    else
        item->name = name;
    bracket.Close();
    SendTopology();
}

// ---------------------------------------------------------------------------
// Operations of the document

CTreeItem* CTree::FindOrAddBlockItem(CBlock* block)
{
    if (CTreeItem* item = FirstItemOf(block))
        return item;
    // The workers walk the item list (the tree thread its topology, the
    // paint thread the root blocks, the control thread the effects): the new
    // item is linked inside the document's edit bracket, unless one is open
    // already and ending it here would let them run before the edit ends.
    CEditBracket bracket(*this, !m_document.AreWorkersPaused());
    CTreeItem* item = AddNew();
    item->block = block;
    item->open = 0;
    return item;
}

bool CTree::AddEffect(CBlock* effector, CBlock* effectee)
{
    if (!m_document.IsBlockValid(effector) || !m_document.IsBlockValid(effectee) ||
        WouldCloseEffectCycle(effector, effectee))
        return false;
    CGuard guard(*this, kGuardAdd);
    CTreeItem* target = FindOrAddBlockItem(effectee);
    CTreeItem* item = nullptr;
    for (CTreeItem* candidate : ItemsOf(effector)) {
        if (NearestBlockItemAbove(candidate) == nullptr) {
            item = candidate;
            break;
        }
    }
    if (item == nullptr)
        item = CloneSubtree(FindOrAddBlockItem(effector));
    if (IsInSubtree(target, item))
        return false;
    item->parent = target;
    target->open = 1;
    Validate();
    return true;
}

void CTree::RemoveEffect(CBlock* effector, CBlock* effectee)
{
    CGuard guard(*this, kGuardRemove);
    const std::vector<CTreeItem*> items = ItemsOf(effector);
    CTreeItem* item = nullptr;
    for (CTreeItem* candidate : items) {
        CTreeItem* above = NearestBlockItemAbove(candidate);
        if (above != nullptr && above->block == effectee) {
            item = candidate;
            break;
        }
    }
    if (item == nullptr)
        return;
    if (items.size() == 1) {
        CTreeItem* effecteeItem = FirstItemOf(effectee);
        MoveAfter(effecteeItem, item);
        item->parent = effecteeItem->parent;
    } else {
        DeleteSubtree(item);
    }
    effector->renderBuffer.state = BufferMustRender;
    Validate();
}

void CTree::DeleteBlock(CBlock* block)
{
    if (IsEditing() || !m_document.IsBlockValid(block))
        return;
    CGuard guard(*this, kGuardDeleteBlock);
    // Nothing may bring an item of the block back while its items go.
    m_document.ForgetBlockReferences(block);
    if (FirstItemOf(block) == nullptr) {
        RemoveOrphanBlocks();
        return;
    }
    // Every item of the block goes, for a plain block as well: a copied item
    // left behind would keep a deleted block in the picture.
    for (int32_t bound = count; bound >= 0 && m_document.IsBlockValid(block); --bound) {
        CTreeItem* item = FirstItemOf(block);
        if (item == nullptr)
            break;
        DeleteItem(item);
    }
}

std::unordered_set<const CBlock*> CTree::BlocksWithItems() const
{
    std::unordered_set<const CBlock*> blocks;
    CTreeItem* cursor = head;
    while (CTreeItem* item = GetNextItem(cursor)) {
        if (item->block != nullptr)
            blocks.insert(item->block);
    }
    return blocks;
}

void CTree::RemoveOrphanBlocks()
{
    bool removed = false;
    const std::unordered_set<const CBlock*> held = BlocksWithItems();
    for (CBlock* block : m_document.AllBlocks()) {
        if (held.count(block) != 0)
            continue;
        Pages().TreeBlockIconDeleted(IdField(block));
        m_document.RemoveBlockOfTree(block);
        removed = true;
    }
    if (removed && m_document.BlockCount() == 0 && m_document.PanelTab() == PanelTabSelection) {
        m_document.SetPanelTab(PanelTabAddBlock);
        m_document.NotifyControl();
    }
}

void CTree::SetBlockType(CBlock* block, int32_t oldColorMode)
{
    if (!m_document.IsBlockValid(block))
        return;
    CGuard guard(*this, kGuardSetType);
    const EEffectClass before = ClassOfMode(oldColorMode);
    const EEffectClass after = ClassOfMode(block->colorMode);
    if (before == EEffectClass::kEffectee && after != EEffectClass::kEffectee) {
        for (CTreeItem* item : ItemsOf(block))
            MakeSiblingOfAbove(item);
    } else if (before == EEffectClass::kEffector && after == EEffectClass::kSuperEffector) {
        if (m_document.IsInEffectList(block)) {
            for (CBlock* owner : m_document.AllBlocks())
                RemoveFromTargetList(owner, block);
            for (CTreeItem* item : ItemsOf(block))
                MakeSiblingOfAbove(item);
        }
    } else if (before != EEffectClass::kEffectee && after == EEffectClass::kEffectee) {
        // The block's former targets become siblings of its items; a plain
        // block stands in no target list.
        for (CBlock* owner : m_document.AllBlocks())
            RemoveFromTargetList(owner, block);
        for (CTreeItem* item : ItemsOf(block)) {
            for (CTreeItem* child : ChildrenOf(item)) {
                if (child->block != nullptr && TargetListHolds(block, child->block)) {
                    MoveAfter(item, child);
                    child->parent = item->parent;
                }
            }
        }
        block->targets.RemoveAll();
    }
    Validate();
}

// ---------------------------------------------------------------------------
// Validate

// Items of blocks that left the document go; parents outside the tree and
// parent chains that loop are cut, the item becoming a root.
void CTree::RepairLinks()
{
    const std::vector<CBlock*> blocks = m_document.AllBlocks();
    const std::unordered_set<const CBlock*> live(blocks.begin(), blocks.end());
    const std::vector<CTreeItem*> items = AllItems();
    const std::unordered_set<const CTreeItem*> members(items.begin(), items.end());
    for (CTreeItem* item : items) {
        if (item->parent != nullptr && members.count(item->parent) == 0)
            item->parent = nullptr;
    }
    // An item whose parent chain loops - through the item itself or into a
    // loop above it - becomes a root, in list order. Items found to lead to
    // a root are not walked again, so a deep tree costs linear time.
    enum : uint8_t { kUnknown, kOnPath, kReachesRoot };
    std::unordered_map<const CTreeItem*, uint8_t> state;
    state.reserve(items.size());
    std::vector<CTreeItem*> path;
    for (CTreeItem* item : items) {
        if (state[item] == kReachesRoot)
            continue;
        path.clear();
        CTreeItem* p = item;
        while (p != nullptr && state[p] == kUnknown) {
            state[p] = kOnPath;
            path.push_back(p);
            p = p->parent;
        }
        const bool loops = p != nullptr && state[p] == kOnPath;
        if (loops)
            item->parent = nullptr;
        // Without a loop, or with the loop cut at the item itself, every item
        // walked now leads to a root; the others of a walk into a loop above
        // the item are walked again in their turn.
        const bool resolved = !loops || p == item;
        for (CTreeItem* walked : path)
            state[walked] = resolved || walked == item ? uint8_t{kReachesRoot} : uint8_t{kUnknown};
    }
    for (CTreeItem* item : items) {
        if (item->block != nullptr && live.count(item->block) == 0)
            DeleteSingle(item);
    }
}

void CTree::ValidateTargetChildren()
{
    std::vector<CTreeItem*> work;
    for (CTreeItem* item : AllItems()) {
        if (HasColorMode(item->block))
            work.push_back(item);
    }
    std::unordered_set<const CTreeItem*> gone;
    for (size_t w = 0; w < work.size(); ++w) {
        CTreeItem* item = work[w];
        if (gone.count(item) != 0)
            continue;
        // The targets, each once, without the block itself and without blocks
        // above the item (a cycle of target lists would grow without end).
        std::vector<CBlock*> targets;
        for (auto* node = item->block->targets.head; node != nullptr; node = node->next) {
            CBlock* t = node->item;
            if (t != item->block && m_document.IsBlockValid(t) && !HasBlockAbove(item, t) &&
                std::find(targets.begin(), targets.end(), t) == targets.end())
                targets.push_back(t);
        }
        bool changed = false;
        std::vector<CTreeItem*> children = ChildrenOf(item);
        std::vector<CTreeItem*> kept;
        for (CBlock* t : targets) {
            auto found = std::find_if(children.begin(), children.end(), [&](CTreeItem* c) {
                return c->block == t && std::find(kept.begin(), kept.end(), c) == kept.end();
            });
            if (found != children.end()) {
                kept.push_back(*found);
                continue;
            }
            CTreeItem* created = head ? InsertBefore(head) : AddNew();
            created->parent = item;
            created->block = t;
            created->open = 0;
            kept.push_back(created);
            if (HasColorMode(t))
                work.push_back(created);
            changed = true;
        }
        for (CTreeItem* child : children) {
            if (std::find(kept.begin(), kept.end(), child) != kept.end())
                continue;
            for (CTreeItem* dropped : SubtreeOf(child))
                gone.insert(dropped);
            DeleteSubtree(child);
            changed = true;
        }
        if (changed)
            item->open = 1;
    }
}

void CTree::RemoveDuplicateEffectors()
{
    // Every item's children, in list order, listed once; an item deleted on
    // the way is in `gone` and left out.
    const std::vector<CTreeItem*> items = AllItems();
    std::unordered_map<const CTreeItem*, std::vector<CTreeItem*>> children;
    for (CTreeItem* i : items) {
        if (i->parent != nullptr && i->parent != i)
            children[i->parent].push_back(i);
    }
    std::unordered_set<const CTreeItem*> gone;
    auto childrenOf = [&](const CTreeItem* item) {
        std::vector<CTreeItem*> out;
        const auto found = children.find(item);
        if (found != children.end()) {
            for (CTreeItem* child : found->second) {
                if (gone.count(child) == 0)
                    out.push_back(child);
            }
        }
        return out;
    };
    for (CTreeItem* item : items) {
        if (gone.count(item) != 0 || item->block == nullptr || m_document.IsInEffectList(item->block))
            continue;
        std::unordered_set<const CBlock*> seen;
        std::vector<CTreeItem*> stack = childrenOf(item);
        std::reverse(stack.begin(), stack.end());
        while (!stack.empty()) {
            CTreeItem* child = stack.back();
            stack.pop_back();
            if (HasColorMode(child->block) && !seen.insert(child->block).second) {
                for (CTreeItem* dropped : SubtreeOf(child))
                    gone.insert(dropped);
                DeleteSubtree(child);
                continue;
            }
            std::vector<CTreeItem*> below = childrenOf(child);
            stack.insert(stack.end(), below.rbegin(), below.rend());
        }
    }
}

void CTree::GiveEveryBlockAnItem()
{
    const std::unordered_set<const CBlock*> held = BlocksWithItems();
    for (CBlock* block : m_document.AllBlocks()) {
        if (held.count(block) == 0)
            FindOrAddBlockItem(block);
    }
}

void CTree::Validate()
{
    RepairLinks();
    ValidateTargetChildren();
    RemoveDuplicateEffectors();
    GiveEveryBlockAnItem();
}

// ---------------------------------------------------------------------------
// Lists

void CTree::ListRootBlocks(std::vector<CBlock*>& out)
{
    std::vector<std::vector<CBlock*>> under;
    ListPaintOrder(out, under);
}

void CTree::ListPaintOrder(std::vector<CBlock*>& roots, std::vector<std::vector<CBlock*>>& under)
{
    const CTreeShape shape(AllItems());
    const int32_t n = static_cast<int32_t>(shape.items.size());
    // The nearest item above each item that holds a block (-1 for none).
    std::vector<int32_t> blockAbove(shape.items.size(), -1);
    for (const int32_t k : shape.parentsFirst) {
        const int32_t p = shape.parent[k];
        if (p >= 0)
            blockAbove[k] = shape.items[p]->block != nullptr ? p : blockAbove[p];
    }
    // Each block's first item, and the roots in list order, each once.
    std::unordered_map<const CBlock*, int32_t> firstItem;
    std::unordered_map<const CBlock*, size_t> rootIndex;
    roots.clear();
    for (int32_t k = 0; k < n; ++k) {
        CBlock* block = shape.items[k]->block;
        if (block == nullptr)
            continue;
        firstItem.emplace(block, k);
        if (blockAbove[k] < 0 && rootIndex.emplace(block, roots.size()).second)
            roots.push_back(block);
    }
    under.resize(roots.size());
    for (size_t i = 0; i < roots.size(); ++i)
        CopyTargetsOfColouredBlock(under[i], roots[i]);
    // Under a plain root: the blocks whose nearest block item above is the
    // root's first item, in list order.
    for (int32_t k = 0; k < n; ++k) {
        const int32_t above = blockAbove[k];
        if (shape.items[k]->block == nullptr || above < 0)
            continue;
        const CBlock* owner = shape.items[above]->block;
        const auto root = rootIndex.find(owner);
        if (root != rootIndex.end() && owner->colorMode == ColorModeGradient && firstItem[owner] == above)
            under[root->second].push_back(shape.items[k]->block);
    }
}

void CTree::ListEffecteesUnder(std::vector<CBlock*>& out, CBlock* block)
{
    if (CopyTargetsOfColouredBlock(out, block))
        return;
    CTreeItem* first = FirstItemOf(block);
    if (first == nullptr)
        return;
    CTreeItem* cursor = head;
    while (CTreeItem* item = GetNextItem(cursor)) {
        if (item->block != nullptr && NearestBlockItemAbove(item) == first)
            out.push_back(item->block);
    }
}

void CTree::ListEffectees(std::vector<CBlock*>& out, CBlock* block)
{
    if (CopyTargetsOfColouredBlock(out, block))
        return;
    CTreeItem* cursor = head;
    while (CTreeItem* item = GetNextItem(cursor)) {
        CTreeItem* above = item->block ? NearestBlockItemAbove(item) : nullptr;
        if (above != nullptr && above->block == block)
            out.push_back(item->block);
    }
}

void CTree::ListEffectors(std::vector<CBlock*>& out, CBlock* block)
{
    out.clear();
    if (block == nullptr || block->colorMode == ColorModeGradient)
        return;
    for (CTreeItem* item : ItemsOf(block)) {
        if (CTreeItem* above = NearestBlockItemAbove(item))
            out.push_back(above->block);
    }
}

bool CTree::IsEffectLinked(CBlock* a, CBlock* b)
{
    if (a == nullptr || b == nullptr || a == b)
        return false;
    if (a->colorMode == ColorModeGradient) {
        CTreeItem* first = FirstItemOf(a);
        if (first == nullptr)
            return false;
        for (CTreeItem* item : ItemsOf(b)) {
            if (IsInSubtree(item, first))
                return true;
        }
        return false;
    }
    if (b->colorMode == ColorModeTransparency)
        return TargetListHolds(b, a);
    return false;
}
