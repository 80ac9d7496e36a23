// The concenter block: the inside of a closed curve "Outer" filled with
// concentric contours that shrink towards the centre of a second closed
// curve "Inner". Contour k blends the outer outline with the points where
// rays from the centre meet the inner outline, scaled towards the centre; its
// ring parameter runs from 1 at the outer outline to 0 at the centre, and the
// band filler turns the contours into weights and normals.
//
// Rules: a shape where some ray from the centre to an outer sample misses
// the inner outline cannot be rendered; such a shape is reported invalid,
// and the document then keeps the block's last valid state while the user
// transforms a selection. The block has no fields and no record of its own.
//
// Threads: Go runs on any render thread under the lock of the buffer it
// renders, keeping all its scratch data in the call; IsShapeInvalid runs
// under the render lock (it builds the canvas outlines). The classic
// prototype is built once, thread-safely.
#pragma once

#include <cstdint>
#include <vector>

#include "blocks/block.h"

struct CBandRing;

class CBlockConcenter : public CBlockCreatedFromClassic {
public:
    CBlockConcenter();

    // Gradient set 1's main entry becomes type 2; the rest keeps the defaults.
    void SetDefaultSettings(CGradientSet (&sets)[2]) override;
    bool HasBranchGradient() const override;
    bool Go(CGrating_& grating, CWorldBounds* outBounds, const CPaintNormalBase& view,
            CBackgroundThreadPaintBase* thread, EBufferObject target, EUpdateUrgency urgency,
            const CUpdateUrgency* record, const CRectangle* clip) override;
    bool KeepsSnapshot() const override;
    // The shape test at the document's view (false without a view).
    bool IsShapeInvalid(CBlockDocument* document) override;
    bool AllowsBreakPoint(const CCurve* curve) const override;
    ~CBlockConcenter() override;
    CBlock* GetClassicPrototype() override;
    // "New concenter block" with the curves "Outer" and "Inner", both closed,
    // selected and of four selected points, in the unit square.
    void BuildDefaultShape() override;

    // True when a ray from the centre to some sample of the first curve's
    // outline misses the last curve's outline at the view; false when an
    // outline cannot be built.
    bool IsShapeInvalidAt(const CPaintNormalBase& view);
};

// Where the ray from the centre towards one outer sample meets the inner
// outline: the mean of the crossings, and its cell.
struct CInnerPoint {
    int32_t x = 0;
    int32_t y = 0;
    double fx = 0;
    double fy = 0;
};

// The ray test: for every outer sample, the inner point on the ray from the
// centre (mx, my) to it. False when some ray meets no edge of the inner
// outline taken as a closed polygon (also when it has no samples), or when
// the shape is so tangled that the test would take too long. Points may be
// null when only the answer is wanted.
bool FindInnerPoints(const TSegmentArray<CCurveSample>& outer, const TSegmentArray<CCurveSample>& inner,
                     double mx, double my, std::vector<CInnerPoint>* points);

// Contour k of a concenter with b = k / n and a = 1 - b: the point of sample
// i lies at M + a((1 - b)(O[i] - M) + b(P[i] - M)), with u = i / m and v = 0.
void BuildConcenterContour(const TSegmentArray<CCurveSample>& outer, const std::vector<CInnerPoint>& inner,
                           double mx, double my, double a, double b, CBandRing& ring);

// The concenter type's descriptor (blocks/block_type.h).
struct CBlockTypeInfo;
extern const CBlockTypeInfo kConcenterBlockType;
