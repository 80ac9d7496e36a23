// The solid block: one closed curve whose inside is filled with one flat
// colour (every covered pixel has weight 0).
#pragma once

#include "blocks/block.h"

class CBlockSolid : public CBlock {
public:
    CBlockSolid();

    bool Go(CGrating_& grating, CWorldBounds* outBounds, const CPaintNormalBase& view,
            CBackgroundThreadPaintBase* thread, EBufferObject target, EUpdateUrgency urgency,
            const CUpdateUrgency* record, const CRectangle* clip) override;
    // Writes the buffer straight from the outline's mask (one weight for
    // every covered pixel), without a weight grid.
    bool RenderBufferDirect(CBlockBuffer& buffer, const CPaintNormalBase& view,
                            CBackgroundThreadPaintBase* thread, EBufferObject target, EUpdateUrgency urgency,
                            const CUpdateUrgency* record, const CRectangle* clip, bool& done) override;
    // Its render goes mostly with the outline's length.
    double GetDraftReduction() const override;
    bool HasTwoColors() const override;
    bool HasColorModes() const override;
    ~CBlockSolid() override;

private:
    CCurveOutline* PrepareOutline(const CPaintNormalBase& view, CBackgroundThreadPaintBase* thread,
                                  EBufferObject target, EUpdateUrgency urgency, const CUpdateUrgency* record,
                                  const CRectangle* clip);
    bool WriteBuffer(CBlockBuffer& buffer, const CPaintNormalBase& view, CBackgroundThreadPaintBase* thread,
                     EBufferObject target, EUpdateUrgency urgency, const CUpdateUrgency* record,
                     const CRectangle* clip);
};

// The solid type's descriptor (blocks/block_type.h).
struct CBlockTypeInfo;
extern const CBlockTypeInfo kSolidBlockType;
