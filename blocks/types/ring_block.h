// The ring block: a band along one closed curve, like a ring, a rim or a lip.
// The band's half-width, the position of its crest, its weight and its
// asymmetry follow the width, peak position, main weight and asymmetric width
// of the curve's points, interpolated along the curve's outline. Each side of
// the curve is rendered on its own: straight cross lines run from the crest to
// that side's edge and are filled by the band filler, the side keeps only the
// cells between its crest and its edge, and the two sides are merged.
//
// The render step runs on the thread that renders the buffer, under that
// buffer's lock; its scratch grids live in the call, so the canvas and the
// thumbnail of one ring may render at once.
#pragma once

#include "blocks/block.h"

class CBlockRing : public CBlock {
public:
    CBlockRing();

    bool UsesPointPeakPosition(const CCurve* curve) const override;
    bool UsesPointMainWeight(const CCurve* curve) const override;
    bool UsesPointWidth(const CCurve* curve) const override;
    bool UsesPointAsymmetricWidth(const CCurve* curve) const override;
    double GetDefaultPointWidth() const override;
    // The branch entry of gradient set 1 eases with type 3; nothing else changes.
    void SetDefaultSettings(CGradientSet (&sets)[2]) override;
    // The main parameter comes from the points' main weight.
    bool HasMainGradient() const override;
    bool Go(CGrating_& grating, CWorldBounds* outBounds, const CPaintNormalBase& view,
            CBackgroundThreadPaintBase* thread, EBufferObject target, EUpdateUrgency urgency,
            const CUpdateUrgency* record, const CRectangle* clip) override;
    // The largest point width of the first curve x size x 0.32 x 2 (0 without
    // a curve): room for the band on both sides of the curve.
    double GetMargin(double size) const override;
    ~CBlockRing() override;
};

// The ring type's descriptor (blocks/block_type.h).
struct CBlockTypeInfo;
extern const CBlockTypeInfo kRingBlockType;
