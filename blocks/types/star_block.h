// The star block: a star of three or more arms, each an open curve from the
// shared centre to the arm's tip whose half-width follows the points' width.
// Each sector between an arm and the next is shaded by curved cross lines
// laid from the tips down to the centre; a per-ring callback splits every
// cross line into the two half-arms (leaving out the gap between them), merges
// them where their widths overlap, rounds the tips by drawing the points near
// them onto two straight edge segments, and collects the star's outline, which
// trims the result. New stars are copies of one of five classic prototypes
// (three to seven arms).
//
// Rules: everything a render needs lives in the call (the canvas and the
// thumbnail of one star render at once on two threads); the number of arms
// for new stars is process-wide and only ever 3 to 7 (SetArmCount refuses any
// other count), so a prototype is never looked up past the five there are.
// Go runs on the thread that renders the buffer; the arm count and the
// prototypes belong to the start-up loading and the user-interface thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "blocks/block.h"
#include "blocks/render/geometry_helpers.h"
#include "blocks/render/outline_builder.h"
#include "blocks/render/weight_length_callback.h"
#include "foundation/maths/rectangle.h"

// What the callbacks of one star render share: the outline being collected,
// of which each sector's callback writes only its own two pieces (its
// sectors may render on several threads at once).
struct CStarRenderState {
    COutlineBuilder outline;
    // Outline points are kept within this box around the grid.
    CRectangle outlineBox;
};

// The per-ring callback of one arm's sector: turns the cross parameter of
// every point into the two half-arms, rejects the gap between them, fades the
// merged surface towards the centre, moves the points near the tips onto the
// edge segments and records the two cells at the ends of the gap.
class CStarWeightLengthCallback final : public CWeightLengthCallback {
public:
    void Offer(CBandRing& ring) override;
    bool AcceptPoint(double& v, double t, double fx, double fy, int x, int y, int index, int count,
                     double u) override;
    void AdjustPoint(int index, CBandPoint& point) override;

    CStarRenderState* renderState = nullptr;
    int arm = 0;             // the sector's first arm: its outline pieces are 2 arm and 2 arm + 1
    CSegmentPair edges;      // the edge segments of the current cross line
    double halfWidthA = 0.0; // pixel half-widths of the two arms at the cross line
    double halfWidthB = 0.0;
    double sectionValue = 0.0; // the cross line's value
    double mergeValue = 0.0;   // the value of the cross line on which the arms merged
    bool merged = false;       // set once, never cleared during a render
    bool previousAccepted = true;
    double previousU = 0.0;
    int lastIndexA = -1; // last accepted point before the gap, -1 without a gap
    int firstIndexB = -1;
    double lastUA = 0.0;
    double firstUB = 0.0;

private:
    // Whether the point takes part, with its new cross parameter.
    bool Answer(double& v);
    // The cross parameter of a point of a merged ring.
    double MergedValue() const;
    // The point's place on the edge segments; false when it is not a number.
    bool EdgePoint(int index, double u, double& ex, double& ey) const;
    void AddOutlinePoint(int piece, const CBandPoint& point);
};

class CBlockStar : public CBlockCreatedFromClassic {
public:
    // The arm counts that have a prototype.
    static constexpr int32_t kMinArms = 3;
    static constexpr int32_t kMaxArms = 7;

    CBlockStar();

    bool UsesPointWidth(const CCurve* curve) const override;
    double GetDefaultPointWidth() const override;
    void SetDefaultSettings(CGradientSet (&sets)[2]) override;
    bool Go(CGrating_& grating, CWorldBounds* outBounds, const CPaintNormalBase& view,
            CBackgroundThreadPaintBase* thread, EBufferObject target, EUpdateUrgency urgency,
            const CUpdateUrgency* record, const CRectangle* clip) override;
    // The largest own width of the curves' last points (from 0) x size x 0.46 x 1.5.
    double GetMargin(double size) const override;
    ~CBlockStar() override;
    // The prototype for the current arm count; null for a count without one.
    CBlock* GetClassicPrototype() override;
    // "New star block" with "Arm1" .. "ArmN" for the current arm count N, the
    // tips on a circle of radius 0.425 around (0.5, 0.5), "Arm1" along +x. A
    // count without a prototype builds no arms.
    void BuildDefaultShape() override;

    // The number of arms of new stars (5 until it is set). False, with the
    // count unchanged, for a count without a prototype.
    static bool SetArmCount(int32_t n);
    static int32_t GetArmCount();
    static bool IsArmCountValid(int32_t n);

    // The value of a cross line at s (0 at the centre, 1 at the tips): 0.72 s,
    // with s eased by 1 - (1 - s^2)^6 for top type 1.
    static double CrossLineValue(double s, int32_t topType);

private:
    static std::atomic<int32_t> armCount;
};

// The star type's descriptor (blocks/block_type.h).
struct CBlockTypeInfo;
extern const CBlockTypeInfo kStarBlockType;
