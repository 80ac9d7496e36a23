// The operations that relate blocks to each other and act on one block as a
// whole: effects (through the block tree, or through the target list of a
// grey block), masks and their modes, horizontal and vertical mirroring, and
// the fast hair painting setting.
//
// Every block an operation is given must be one of the document's blocks;
// any other address changes nothing, and the operations that the undo
// history records then return false, so that nothing is recorded. A block
// may not mask itself nor a block that already masks it through a chain of
// masks, and no effect may close a cycle.
//
// Threads: the user-interface thread only.
#pragma once

#include <cstdint>
#include <functional>

class CBlock;
class CLumivor;

// The effect, mask and mirror operations as the command words reach them.
class CEffectOperations {
public:
    virtual void OnAddEffectee() = 0;
    virtual void OnAddEffector() = 0;
    virtual bool OnEffect(CBlock* first, CBlock* second) = 0;
    virtual bool OnRemoveEffect(CBlock* first, CBlock* second) = 0;
    virtual bool OnMask(CBlock* block, CBlock* mask) = 0;
    virtual bool OnBlockMaskEdit(CBlock* block) = 0;
    virtual void OnBlockMaskAdd(CBlock* block) = 0;
    virtual bool OnBlockMaskInValid(CBlock* block) = 0;
    virtual bool OnBlockMaskOutValid(CBlock* block) = 0;
    virtual bool OnBlockMaskDisable(CBlock* block, bool disabled) = 0;
    virtual bool OnBlockMaskDelete(CBlock* block) = 0;
    virtual bool OnBlockMirrorHorizontal(CBlock* block) = 0;
    virtual bool OnBlockMirrorVertical(CBlock* block) = 0;
    virtual void OnFastPaintHair(bool fast) = 0;

protected:
    ~CEffectOperations() = default;
};

class CEffectCommands final : public CEffectOperations {
public:
    explicit CEffectCommands(CLumivor& document) : m_document(document) {}
    CEffectCommands(const CEffectCommands&) = delete;
    CEffectCommands& operator=(const CEffectCommands&) = delete;

    // Enter the pick modes in which a click names the other block.
    void OnAddEffectee() override;
    void OnAddEffector() override;
    // The first block acts on the second (the tree, or the second block's
    // target list when that block is a grey block and the first is one too).
    bool OnEffect(CBlock* first, CBlock* second) override;
    bool OnRemoveEffect(CBlock* first, CBlock* second) override;

    // The mask block cuts the block.
    bool OnMask(CBlock* block, CBlock* mask) override;
    bool OnBlockMaskEdit(CBlock* block) override;
    void OnBlockMaskAdd(CBlock* block) override;
    bool OnBlockMaskInValid(CBlock* block) override;
    bool OnBlockMaskOutValid(CBlock* block) override;
    bool OnBlockMaskDisable(CBlock* block, bool disabled) override;
    bool OnBlockMaskDelete(CBlock* block) override;

    // Mirror the block's free points about the middle of its points' box;
    // points that follow another point stay with it. A block without points
    // is left unchanged (false).
    bool OnBlockMirrorHorizontal(CBlock* block) override;
    bool OnBlockMirrorVertical(CBlock* block) override;

    // Stores and saves the setting and renders the hair blocks again;
    // nothing when it is unchanged.
    void OnFastPaintHair(bool fast) override;

private:
    // Changes the block's mask settings under its render lock, marks its
    // render buffer, asks for a paint and refreshes the panel.
    bool SetMaskState(CBlock* block, const std::function<void(CBlock&)>& change);
    bool Mirror(CBlock* block, bool horizontal);
    // The middle of the box of the follow roots of the block's points; false
    // for a block without points.
    static bool FindMirrorCentre(const CBlock& block, double& x, double& y);

    CLumivor& m_document;
};
