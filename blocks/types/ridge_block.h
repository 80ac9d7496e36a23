// The ridge block: the area inside a closed curve "Border", shaded from an
// open curve "Ridge" that runs across it like the crest of a roof. Every
// border sample is joined to a point of the ridge line by a curved cross line
// that leaves the ridge at a right angle; the band filler fills these cross
// lines in order, side by side of the ridge, each side restricted to the
// region between its half of the border and the ridge line. The weight runs
// from the ridge (0) to the border (1) along a cross line, and from the
// middle of the ridge line (0) to its ends (1) across them. New ridges are
// copies of the classic prototype "Ridge".
//
// Rules: everything a render needs lives in the call (the canvas and the
// thumbnail of one ridge render at once on two threads). Go runs on the
// thread that renders the buffer; the prototype is built once, thread-safely.
#pragma once

#include <cstdint>

#include "blocks/block.h"
#include "blocks/render/band_filler.h"
#include "foundation/curves/curve_outline.h"

// One quarter of the border: a run of border samples (from the first fixed
// point to the middle of a half, or back) and the half of the ridge line that
// their cross lines end on. Both runs are inclusive.
struct CRidgeQuarter {
    int32_t borderStart = 0;
    int32_t borderEnd = 0;
    bool borderReversed = false;
    int32_t ridgeStart = 0;
    int32_t ridgeEnd = 0;
    bool ridgeReversed = false;
};

// The cross lines of one render, from the outlines of the two curves.
class CRidgeCrossLines {
public:
    // border and ridge are the outline samples (neither empty), splines the
    // ridge curve's splines in world units, zoom the view's.
    CRidgeCrossLines(const TSegmentArray<CCurveSample>& border, const TSegmentArray<CCurveSample>& ridge,
                     const CCurveSplines& splines, int32_t ridgePoints, double zoom);

    // The four quarters for the border split at sample F: samples 0 .. F run
    // from the first fixed point to the second, F .. n - 1 back.
    void SetSplit(int32_t split);

    // The cross line of border sample N in quarter q: from the ridge point
    // along the ridge's normal (towards the quarter's side) to the sample,
    // with t = |r - mid| / mid for the ridge parameter r.
    CSplineXYDxDyDdEndx0DdEndy0 Line(int q, int32_t N) const;

    CRidgeQuarter quarters[4];
    double mid = 0.5; // the ridge line's middle parameter

private:
    double RidgeParameter(const CRidgeQuarter& quarter, int32_t N) const;

    const TSegmentArray<CCurveSample>& m_border;
    const TSegmentArray<CCurveSample>& m_ridge;
    const CCurveSplines& m_splines;
    double m_zoom;
};

class CBlockRidge : public CBlockCreatedFromClassic {
public:
    CBlockRidge();

    bool Go(CGrating_& grating, CWorldBounds* outBounds, const CPaintNormalBase& view,
            CBackgroundThreadPaintBase* thread, EBufferObject target, EUpdateUrgency urgency,
            const CUpdateUrgency* record, const CRectangle* clip) override;
    ~CBlockRidge() override;
    CBlock* GetClassicPrototype() override;
    // "New ridge block": the closed "Border" through two fixed points at the
    // left and right and the open "Ridge" whose two points follow them.
    void BuildDefaultShape() override;

    // F: the border sample (from 1) whose curve parameter lies nearest to the
    // first fixed point after the border's first point (or to the point count
    // when there is none); n / 2 for fewer than two samples.
    static int32_t FindSplitSample(const CCurve& border, const TSegmentArray<CCurveSample>& samples);
};

// The ridge type's descriptor (blocks/block_type.h).
struct CBlockTypeInfo;
extern const CBlockTypeInfo kRidgeBlockType;
