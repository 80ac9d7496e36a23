// What the blocks need of the picture document and its paint thread: the
// notification after an edit, the membership test of a block, the factory of
// the document's block list, the process-wide current document, the paint
// thread's progress counter and the shared temporary buffer of mask renders.
// The document implements the interface; tests use a small double.
#pragma once

#include <cstdint>

#include "foundation/threads/background_thread.h"
#include "foundation/curves/curve_outline.h"

class CBlock;
class CBlockBuffer;
class CPanelText;
class CCurve;
class CPaintNormalBase;

class CBlockDocument {
public:
    // Marks both render buffers of the block (when given) for rendering and the
    // three outline caches of the curve (when given) dirty, redraws the canvas
    // from the current buffers and notifies the document's workers.
    virtual void InvalidateAndRender(EUpdateUrgency urgency, CBlock* block, CCurve* curve) = 0;

    // Whether the block is one of the document's blocks. Reads nothing of the
    // block itself, so any address may be passed.
    virtual bool IsBlockValid(const CBlock* block) const = 0;

    // The factory of the document's block list: constructs a block of the type
    // code (1..10) with its constructor defaults, appends it to the list and
    // returns it; any other code creates nothing and gives null.
    virtual CBlock* AddNewBlock(int32_t typeCode) = 0;

    // The view the canvas shows the picture in: a block measures its shape
    // there while the user transforms a selection. Null while there is none.
    virtual const CPaintNormalBase* GetView() const { return nullptr; }

    // The document's fast hair painting setting: while it is on, hair blocks
    // render thinned out on the paint thread. Off unless the document says so.
    virtual bool IsFastHair() const { return false; }

    // The tool panel's texts that the block panels write their controls into
    // (the caller of a panel builder holds its build lock). Null when the
    // document builds no panels; the builders then write nothing.
    virtual CPanelText* GetPanelText() { return nullptr; }

    // The document that creation by type name works on (set by the
    // application; null while there is none).
    static CBlockDocument* GetCurrent();
    static void SetCurrent(CBlockDocument* document);

protected:
    ~CBlockDocument() = default;
};

// The worker that renders blocks for the canvas: renderers poll its stop and
// interrupt flags (CBackgroundThreadBase::ShouldStop) and advance its progress
// counter, which the view shows. The document's paint thread derives from it.
class CBackgroundThreadPaintBase : public CBackgroundThreadBase {
public:
    CCounter progress;
};

// The paint thread's shared temporary buffer (render target 3): set while it
// renders a block at a view other than its own buffer's, null otherwise.
CBlockBuffer* GetSharedTemporaryBuffer();
void SetSharedTemporaryBuffer(CBlockBuffer* buffer);
