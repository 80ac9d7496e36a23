// The block tree: the folders and block items that order a picture's blocks
// and show which blocks act on which. An item under a block item is an
// effector of that block; a block with a colour mode has as children exactly
// the blocks of its target list. A block may have several items (an effector
// acting on several blocks); a block without an item leaves the document.
//
// The tree keeps the "tool" page up to date through the document's page sink,
// from its own worker thread (types, topology, then the icons of blocks whose icon
// is not current, in batches of at most 100) and carries out the tree
// commands of the page. Walks up the parent links are bounded by the number of
// items and Validate repairs parent links that loop or leave the tree, so no
// walk can run forever whatever a file held.
//
// Threads: every structural change runs on the user-interface thread inside
// the document's edit bracket, which pauses the tree thread; the tree thread
// only reads items and blocks and sends messages.
#pragma once

#include <atomic>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "document/model/page_sink.h"
#include "foundation/containers/lists.h"
#include "foundation/stream/object_stream.h"
#include "foundation/threads/background_thread.h"
#include "platform/wide_string.h"

class CBlock;
class CCurve;
class CDocumentShell;
class CPanelText;

// What the tree asks of its document: the blocks and their effect lists, the
// edit bracket around a structural change, the click and the deletion of a
// block, the selection a folder click clears, the panel tab an emptied
// document leaves, and the shell, access, icons and panel script it tells.
// The whole document implements it.
class CTreeDocument {
public:
    virtual std::vector<CBlock*> AllBlocks() const = 0;
    virtual bool IsBlockValid(const CBlock* block) const = 0;
    virtual int32_t BlockCount() const = 0;
    virtual bool IsInEffectList(const CBlock* block) const = 0;
    virtual bool CanAddEffect(const CBlock* a, const CBlock* b) const = 0;
    virtual CBlock* BeginEdit(CBlock* block, CCurve* curve) = 0;
    virtual void EndEdit(CBlock* unused = nullptr) = 0;
    virtual bool AreWorkersPaused() const = 0;
    virtual void NotifyControl() = 0;
    virtual void Refresh() = 0;
    virtual void OnBlockClicked(CBlock* block, bool ctrl = false, bool shift = false) = 0;
    virtual void ForgetBlockReferences(CBlock* block) = 0;
    // Clears every reference to the block, then removes it from the document.
    virtual void RemoveBlockOfTree(CBlock* block) = 0;
    // Clears the selected block, curve, segment and point.
    virtual void ClearSelectedObjects() = 0;
    virtual int32_t PanelTab() const = 0;
    virtual void SetPanelTab(int32_t tab) = 0;
    virtual CDocumentShell& GetShell() = 0;
    virtual int32_t Access() const = 0;
    virtual bool RenderBlockIcon(CString& out, CBlock& block, bool highlighted) = 0;
    virtual CPanelText* GetPanelText() = 0;

protected:
    ~CTreeDocument() = default;
};

// One node of the tree: a folder (no block) or an item of a block.
class CTreeItem : public CStreamObject {
public:
    CString name; // a folder's name; block items show the block's name
    // A folder's selection mark: a click changes it without pausing the
    // tree thread, which reads it for the topology text.
    std::atomic<uint8_t> selected{0};
    CTreeItem* parent = nullptr;
    CBlock* block = nullptr; // null for a folder
    uint8_t mark = 0;        // scratch mark of subtree walks
    uint8_t secondMark = 0;  // scratch copy of the mark
    uint8_t open = 1;        // shown expanded
};

// A stream id as the argument of a "0x%p" field of the page texts.
inline const void* StreamIdField(uint32_t id)
{
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(id));
}

// Target lists: whether the owner's list holds the block, and the removal
// of every entry of the block from it.
bool TargetListHolds(const CBlock* owner, const CBlock* block);
void RemoveFromTargetList(CBlock* owner, const CBlock* block);

// The tree commands of the "tool" page, as the command dispatcher calls them.
class CTreeOperations {
public:
    virtual void SendTopology() = 0;
    virtual void SetFolderOpen(CTreeItem* item, bool open) = 0;
    virtual void OnItemClick(CTreeItem* item, bool ctrl, bool shift) = 0;
    virtual bool MoveItem(CTreeItem* item, const CString& where, CTreeItem* newParent, CTreeItem* anchor,
                          bool copy) = 0;
    virtual CTreeItem* NewFolder(CTreeItem* item) = 0;
    virtual void DeleteItem(CTreeItem* item) = 0;
    // The name as the user typed it (not escaped).
    virtual void SetItemName(CTreeItem* item, const CString& name) = 0;

protected:
    ~CTreeOperations() = default;
};

class CTree : public TList<CTreeItem>, public CBackgroundThreadBase, public CTreeOperations {
public:
    // Icons per "tree,OnBlockIcons" message.
    static constexpr int32_t kIconBatch = 100;

    explicit CTree(CTreeDocument& document);
    ~CTree() override;

    // ---- Messages to the "tool" page ----
    void SendTypes();
    void SendTopology() override;
    // The icons of every block whose icon is not current, in batches; a full
    // batch waits until the page has taken it. Stops between batches when
    // the thread is asked to.
    void SendBlockIcons();
    // What the types and topology messages tell of the shown items.
    std::vector<CTreeTypeRow> TypeRows();
    std::vector<CTreeTopologyRow> TopologyRows();

    // Tells the page the tree is cleared and removes every item.
    void Clear();
    // After a document was read: the page's tree cleared, then every icon again.
    void Reload();
    // Marks every block's icon stale and wakes the thread.
    void ResendBlockIcons();

    // ---- The option list (right-click candidates of the page) ----
    // Copies the list and appends the script lines that show it to the
    // document's panel texts (the caller builds the panel).
    void ShowBlockOptions(const std::vector<CBlock*>& blocks);
    bool HasBlockOption(const CBlock* block) const;
    void RemoveBlockOption(const CBlock* block);
    void ClearBlockOptions();

    // ---- Commands of the page ----
    void SetFolderOpen(CTreeItem* item, bool open) override;
    void OnItemClick(CTreeItem* item, bool ctrl, bool shift) override;
    // Moves (or with copy clones) the item: "down" before the anchor, "up"
    // after it, "in" at the head of the list, under the new parent. False,
    // with nothing changed, when the new parent is the item itself or lies in
    // its subtree, or when an argument is not an item of this tree.
    bool MoveItem(CTreeItem* item, const CString& where, CTreeItem* newParent, CTreeItem* anchor,
                  bool copy) override;
    CTreeItem* NewFolder(CTreeItem* item) override;
    void DeleteItem(CTreeItem* item) override;
    // The page's escaped form of the name.
    void RenameItem(CTreeItem* item, const CString& escapedName);
    void SetItemName(CTreeItem* item, const CString& name) override;

    // ---- Operations of the document ----
    CTreeItem* FindOrAddBlockItem(CBlock* block);
    // Places the effector's item under the effectee's. False, with nothing
    // changed, for a block acting on itself or an effect that would close a
    // cycle (the effectee already acts on the effector).
    bool AddEffect(CBlock* effector, CBlock* effectee);
    void RemoveEffect(CBlock* effector, CBlock* effectee);
    // Removes the block's items; its last item gone, the block leaves the
    // document. Nothing while a tree edit runs.
    void DeleteBlock(CBlock* block);
    void SetBlockType(CBlock* block, int32_t oldColorMode);
    void Validate();
    void RemoveOrphanBlocks();
    // Whether a tree edit is running (nested edits open no bracket of their
    // own and resend nothing).
    bool IsEditing() const;

    // ---- Lists ----
    void ListRootBlocks(std::vector<CBlock*>& out);
    // The root blocks (ListRootBlocks) and, for each of them, the blocks
    // ListEffecteesUnder gives, found in one walk of the items: linear in the
    // items, however many blocks the picture holds.
    void ListPaintOrder(std::vector<CBlock*>& roots, std::vector<std::vector<CBlock*>>& under);
    void ListEffecteesUnder(std::vector<CBlock*>& out, CBlock* block);
    void ListEffectees(std::vector<CBlock*>& out, CBlock* block);
    void ListEffectors(std::vector<CBlock*>& out, CBlock* block);
    bool IsEffectLinked(CBlock* a, CBlock* b);
    // Whether the effector acting on the effectee would close a cycle of
    // effects: the same block, or the effectee acts on the effector already
    // (through the tree or through target lists, directly or further down).
    bool WouldCloseEffectCycle(CBlock* effector, CBlock* effectee) const;

    // ---- Lookups ----
    // The item of this tree with this stream id, or null.
    CTreeItem* FindLiveItem(uint32_t streamId);
    bool Contains(const CTreeItem* item) const;
    CTreeItem* FirstItemOf(const CBlock* block) const;
    std::vector<CTreeItem*> ItemsOf(const CBlock* block) const;
    // The nearest ancestor item that holds a block, or null.
    CTreeItem* NearestBlockItemAbove(const CTreeItem* item) const;
    // Whether item is root or lies below it.
    bool IsInSubtree(const CTreeItem* item, const CTreeItem* root) const;
    int32_t Depth(const CTreeItem* item) const;
    std::vector<CTreeItem*> ChildrenOf(const CTreeItem* item) const;
    std::vector<CTreeItem*> AllItems() const;
    EEffectClass ClassOf(const CTreeItem* item) const;

protected:
    void Process(EUpdateUrgency urgency) override;

private:
    enum EGuard {
        kGuardMove,
        kGuardDelete,
        kGuardSetType,
        kGuardDeleteBlock,
        kGuardAdd,
        kGuardRemove,
        kGuardCount
    };
    class CGuard;
    class CEditBracket;

    CPageSink& Pages();
    std::vector<CTreeItem*> SubtreeOf(CTreeItem* root) const;
    std::vector<CBlock*> BlocksBelow(const CTreeItem* item) const;
    CTreeItem* CloneSubtree(CTreeItem* root);
    void DeleteSubtree(CTreeItem* root);
    void DeleteSingle(CTreeItem* item);
    void DetachForMove(CTreeItem* item);
    void MakeSiblingOfAbove(CTreeItem* item);
    void ApplyPlacementEffects(CTreeItem* moved);
    void RepairLinks();
    void ValidateTargetChildren();
    void RemoveDuplicateEffectors();
    void GiveEveryBlockAnItem();
    // The blocks that have at least one item, from one walk of the items.
    std::unordered_set<const CBlock*> BlocksWithItems() const;
    bool HasBlockAbove(const CTreeItem* item, const CBlock* block) const;

    CTreeDocument& m_document;
    std::vector<CBlock*> m_options;
    int32_t m_guards[kGuardCount] = {0, 0, 0, 0, 0, 0};
};
