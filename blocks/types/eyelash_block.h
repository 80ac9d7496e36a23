// The eyelash block: a row of lashes along an open curve, the "eyeliner".
// Every lash is a copy of a guide curve (each further curve of the block,
// rooted by its first point on one of the eyeliner's fixed points), turned
// with the eyeliner's direction, scaled by a length, bent by bunching and by
// randomness and drawn as a tapered band; between two guides the shape is
// blended from both. Five values of each eyeliner point (kept in its follow
// root) and four block fields set the lashes. The lashes' coverage becomes
// the weight (1 - coverage), painted in one colour that fades to transparent.
//
// Rendering follows the block contract: Go runs on the rendering thread under
// the target buffer's lock; everything it allocates lives in the call. Fields
// are written by the user-interface thread.
#pragma once

#include <memory>

#include <cstdint>

#include "blocks/block.h"
#include "blocks/render/point_value_splines.h"
#include "blocks/render/strand_grids.h"
#include "foundation/curves/spline.h"
#include "platform/critical_section.h"

struct SSetterChange;

// One point of a lash: its pixel, its position in pixels and its unit
// direction.
struct CLashPoint {
    int32_t px = 0;
    int32_t py = 0;
    double x = 0.0;
    double y = 0.0;
    double ux = 0.0;
    double uy = 0.0;
};

// One lash of a render, drawn as a tapered band: each point stamps a row of
// cells across the lash's direction; a cell takes the first value that
// reaches it within the lash, and the lash is committed into the weight grid
// with weight = max(0, weight - value), or 1 - value for a cell no lash had
// reached.
//
// Points are appended with gap filling (the lash stays 8-connected and ends
// at the appended point); the filled-in points are made as the lash is drawn,
// and only those whose stamps can reach the weight grid, so a lash of any
// length costs what it covers.
class CEyelashLash {
public:
    // Sub-sample offsets across and along the lash: from kSubSampleStart in
    // steps of kSubSampleStep while at most kSubSampleEnd (three values).
    static constexpr double kSubSampleStart = -0.3333333333333333;
    static constexpr double kSubSampleStep = 0.33333333333322224;
    static constexpr double kSubSampleEnd = 0.3333333333333333;

    // The grating's cells are written; clip (or null) cuts the lash's cells.
    // Each stamped cell spends a unit of the budget (when given); once it is
    // spent nothing more is stamped.
    CEyelashLash(CGrating_& grating, const CRectangle* clip, CWorkBudget* budget = nullptr);

    // Empties the lash.
    void Clear();
    // Appends a point with gap filling: a point on the last one's pixel is
    // dropped, a point further away than one pixel brings the points between.
    void Append(const CLashPoint& point);
    // The number of points, filled-in ones included.
    int64_t GetCount() const { return m_count; }
    // Draws the lash thick rootThickness at its first point and tipThickness
    // at its last, and commits it.
    void Draw(double rootThickness, double tipThickness);
    // Whether the budget is spent.
    bool IsSpent() const;
    // Spends units of the budget; false once it is spent.
    bool Spend(int64_t units);

private:
    // An appended point and how many points it brings (itself and the
    // filled-in ones before it).
    struct CKnot {
        CLashPoint point;
        int64_t steps = 1;
    };

    double ThicknessAt(int64_t index, double root, double tip) const;
    void DrawRun(const CLashPoint& from, const CKnot& to, int64_t base, double root, double tip);
    void Stamp(const CLashPoint& p, double g);
    void Take(int x, int y, double value);
    void Offsets(const CLashPoint& p, int sigma, int count, int last, double fraction);

    CGrating_& m_grating;
    const CRectangle* m_clip;
    TSegmentArray<CKnot> m_knots;
    int64_t m_count = 0;
    CWorkBudget* m_budget;
    CMarkGridLease m_marks; // the thread's kept marking grid
    CRectangle m_area;
    double m_reach = 0.0; // how far from its point a stamp may mark
};

// Where along the eyeliner lashes grow and how they bunch. The lash rate is
// a natural spline over the eyeliner's points (knot m at m x N / (P - 1) for
// N samples and P points) of the lashes per sample that each point's Density
// asks for; sample 0 and every sample where the rate's integral passes a
// whole number grow a lash, so at most one lash grows per sample.
class CLashSchedule {
public:
    // step: the block's density step; side: the side the first guide grows to.
    CLashSchedule(const CCurve& liner, int samples, double step, int bunches, bool side);

    // Whether sample m (taken in order from 0) grows a lash.
    bool Emits(int m);
    // The bunch term of sample m: -1 for the last sample, else the sine of the
    // position within the current bunch cycle.
    double BunchTerm(int m) const;

private:
    CSPLineOpen m_rate;
    int m_samples;
    double m_bunches;
    double m_phase;
    double m_drawn = 0.0;
};

class CBlockEyelash : public CBlockCreatedFromClassic {
public:
    static constexpr double kDefaultBunchCount = 0.5;
    static constexpr double kDefaultRandomDirection = 0.0;
    static constexpr double kDefaultDensity = 0.3;
    static constexpr double kDefaultRandomLength = 0.0;

    CBlockEyelash();

    // The eyeliner (the first curve) carries all five point values, the guides none.
    bool UsesPointPeakPosition(const CCurve* curve) const override;
    bool UsesPointMainWeight(const CCurve* curve) const override;
    bool UsesPointWidth(const CCurve* curve) const override;
    bool UsesPointAsymmetricWidth(const CCurve* curve) const override;
    bool UsesPointFifthValue(const CCurve* curve) const override;
    bool Go(CGrating_& grating, CWorldBounds* outBounds, const CPaintNormalBase& view,
            CBackgroundThreadPaintBase* thread, EBufferObject target, EUpdateUrgency urgency,
            const CUpdateUrgency* record, const CRectangle* clip) override;
    // Its render goes mostly with the lashes' length.
    double GetDraftReduction() const override;
    // The block record, then a chunk of the four fields. Values read are kept
    // within the ranges the render takes (NaN gives the default).
    void Archive(CMyFile& file) override;
    // The block panel (the four block fields and "Load default"); the curve
    // and point panels of the eyeliner (its point values). Nothing for a
    // guide or without panel texts.
    bool BuildBlockPanel(CBlockDocument* document) override;
    bool BuildCurvePanel(CBlockDocument* document, CCurve* curve) override;
    bool BuildPointPanel(CBlockDocument* document, CCurve* curve, CCurvePoint* point) override;
    bool HasTwoColors() const override;
    bool HasColorModes() const override;
    ~CBlockEyelash() override;
    // The "Eyelash" classic prototype, built on first use.
    CBlock* GetClassicPrototype() override;
    // Name, colours, "eyeliner", "single1" and "single2" with their points.
    void BuildDefaultShape() override;

    // The number of bunch cycles along the eyeliner for a bunch count: 5 at
    // 0, 22 at 1.
    static int BunchNumber(double bunchCount);

    // ---- Setters (the urgency is the dispatcher's: 2 final, 4 dragging) ----
    // Values are stored as they come (the sliders send 0..1).
    // Also raises every eyeliner point's Bunch degree below
    // kMinBunchDegreeWithBunches to it, so that the bunches show; the
    // eyeliner's outlines are then rebuilt too.
    void SetBunchCount(SSetterChange& change, double value, EUpdateUrgency urgency);
    void SetRandomDirection(SSetterChange& change, double value, EUpdateUrgency urgency);
    void SetDensity(SSetterChange& change, double value, EUpdateUrgency urgency);
    void SetRandomLength(SSetterChange& change, double value, EUpdateUrgency urgency);
    // The four fields back to their defaults, rendered at full quality.
    void LoadDefault(SSetterChange& change);
    // The eyeliner point values are set through the table entries of their
    // members (kEyelashLength and the others below).

    static constexpr double kMinBunchDegreeWithBunches = 0.2;

    double bunchCount = kDefaultBunchCount;           // "Bunch count"
    double randomDirection = kDefaultRandomDirection; // "Random direction"
    double density = kDefaultDensity;                 // "Density"
    double randomLength = kDefaultRandomLength;       // "Random length"
    // Guards the render's write of the second colour (taken under no other lock).
    CCriticalSection colourLock;
};

// Per-point values of the eyeliner points (in their follow roots): the
// point member that holds each, for the setter table and the panels, and an
// accessor of the same name.
inline constexpr double CCurvePoint::*kEyelashLength = &CCurvePoint::width;
inline constexpr double CCurvePoint::*kEyelashRootThickness = &CCurvePoint::peakPosition;
inline constexpr double CCurvePoint::*kEyelashTipThickness = &CCurvePoint::mainWeight;
inline constexpr double CCurvePoint::*kEyelashBunchDegree = &CCurvePoint::asymmetricWidth;
inline constexpr double CCurvePoint::*kEyelashDensity = &CCurvePoint::extraValue;
inline double& EyelashLength(CCurvePoint& p)
{
    return p.*kEyelashLength;
}
inline double& EyelashRootThickness(CCurvePoint& p)
{
    return p.*kEyelashRootThickness;
}
inline double& EyelashTipThickness(CCurvePoint& p)
{
    return p.*kEyelashTipThickness;
}
inline double& EyelashBunchDegree(CCurvePoint& p)
{
    return p.*kEyelashBunchDegree;
}
inline double& EyelashDensity(CCurvePoint& p)
{
    return p.*kEyelashDensity;
}
inline double EyelashDensity(const CCurvePoint& p)
{
    return p.*kEyelashDensity;
}

// The "Eyelash icon" prototype whose settings the panels vary to draw their
// slider thumbnails (built on first use).
CBlockEyelash& GetEyelashIconPrototype();
// A fresh icon prototype as the global one starts (the panels change the
// global one and keep their last values).
std::unique_ptr<CBlockEyelash> MakeEyelashIconPrototype();

// The eyelash type's descriptor (blocks/block_type.h).
struct CBlockTypeInfo;
extern const CBlockTypeInfo kEyelashBlockType;
