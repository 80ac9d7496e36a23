// The eyebrow block: short straight hair strands grown from an open centre
// curve ("Ridge") to both sides until they reach a closed outline ("Border").
// Five values of each ridge point (kept in its follow root) set the strands'
// spacing, sparseness towards the border, angle, turn towards the ridge and
// length; two block fields set their thickness at root and tip. The strands'
// coverage becomes the weight (1 - coverage), painted in one colour that
// fades to transparent.
//
// Rendering follows the block contract: Go runs on the rendering thread under
// the target buffer's lock; everything it allocates lives in the call. Fields
// are written by the user-interface thread.
#pragma once

#include <memory>

#include "blocks/block.h"
#include "blocks/render/strand_grids.h"
#include "platform/critical_section.h"

struct SSetterChange;

// The strands of one eyebrow render. Each strand is a row of stamps across
// its direction; a stamp marks cells of the marking window with a coverage,
// so that a cell counts once per strand (the first direct mark wins, and a
// direct mark replaces a sub-sample's). The strand is then committed into
// the weight grid: weight = max(0, weight - coverage), or 1 - coverage for
// a cell no strand had reached. The window is placed over each strand's
// bounds in turn: a render marks a strand's worth of cells at a time.
class CEyebrowStrands {
public:
    static constexpr int32_t kMarkDirect = 1;
    static constexpr int32_t kMarkSubSample = 2;
    // Sub-samples at t and t + step along the strand from every marked point.
    static constexpr double kSubSampleStart = -0.3333333333333333;
    static constexpr double kSubSampleStep = 0.6666666666664445;

    // Strands mark the grating's rectangle (sized, with its rows as they
    // stay for the render). Each marked cell spends a
    // unit of the budget (when given); once it is spent no further point is
    // stamped.
    CEyebrowStrands(CMarkWindow& marks, CGrating_& grating, double rootThickness, double tipThickness,
                    CWorkBudget* budget = nullptr);

    // The strand from root q at the angle with [length] + 1 points, thick
    // rootThickness at the root and tipThickness at the tip, marked and
    // committed.
    void Strand(double qx, double qy, double angle, double length);

private:
    bool IsSpent() const;
    void Place(double qx, double qy, double dx, double dy, int64_t first, int64_t last, double reach);
    void Stamp(double px, double py, double dx, double dy, double g);
    // inside: every cell the stamp marks lies in the window, which then
    // tests none of them; nonNegative (only with inside): the points it
    // rounds to cells are non-negative too, and round with no sign test.
    template <bool inside, bool nonNegative>
    void StampOffsets(double px, double py, double dx, double dy, int u, int v, double fraction);
    template <bool inside, bool nonNegative>
    void Mark(double qx, double qy, double dx, double dy, double coverage);
    bool IsWithinArea(double px, double py, double inset) const;
    void Commit();

    CMarkWindow& m_marks;
    CGrating_& m_grating;
    CRectangle m_area;
    double m_root;
    double m_tip;
    CWorkBudget* m_budget;
    // The grating's weight states and weights, found once for the commits.
    TRowCells<CGratingStates> m_states;
    TRowCells<double> m_weights;
};

class CBlockEyebrow : public CBlockCreatedFromClassic {
public:
    static constexpr double kDefaultStartThicknessRate = 0.5;
    static constexpr double kDefaultEndThicknessRate = 0.25;
    // Thickness rates read from a record are kept within [0, this] (the
    // panels' thumbnails go up to 10); the render keeps them there too.
    static constexpr double kMaxThicknessRate = 10.0;

    CBlockEyebrow();

    // The ridge (the last curve) carries all five point values, the border none.
    bool UsesPointPeakPosition(const CCurve* curve) const override;
    bool UsesPointMainWeight(const CCurve* curve) const override;
    bool UsesPointWidth(const CCurve* curve) const override;
    bool UsesPointAsymmetricWidth(const CCurve* curve) const override;
    bool UsesPointFifthValue(const CCurve* curve) const override;
    bool Go(CGrating_& grating, CWorldBounds* outBounds, const CPaintNormalBase& view,
            CBackgroundThreadPaintBase* thread, EBufferObject target, EUpdateUrgency urgency,
            const CUpdateUrgency* record, const CRectangle* clip) override;
    // Its render goes mostly with the hairs' length.
    double GetDraftReduction() const override;
    // The block record, then a chunk of the two thickness rates.
    void Archive(CMyFile& file) override;
    // The block panel (the two thickness rates and "Load default"); the
    // curve and point panels of the ridge (its five point values). Nothing
    // for the border or without panel texts.
    bool BuildBlockPanel(CBlockDocument* document) override;
    bool BuildCurvePanel(CBlockDocument* document, CCurve* curve) override;
    bool BuildPointPanel(CBlockDocument* document, CCurve* curve, CCurvePoint* point) override;
    bool HasTwoColors() const override;
    bool HasColorModes() const override;
    // Both replace the Rotate value v of every ridge point's follow root by
    // 1 - v, so mirrored strands lean the mirrored way.
    void BeforeMirrorHorizontal() override;
    void BeforeMirrorVertical() override;
    ~CBlockEyebrow() override;
    // The "Eyebrow" classic prototype, built on first use.
    CBlock* GetClassicPrototype() override;
    // Name, colours, "Border" and "Ridge" with their points and values.
    void BuildDefaultShape() override;

    // ---- Setters (the urgency is the dispatcher's: 2 final, 4 dragging) ----
    // Values are stored as they come (the sliders send 0..1).
    void SetStartThicknessRate(SSetterChange& change, double value, EUpdateUrgency urgency);
    void SetEndThicknessRate(SSetterChange& change, double value, EUpdateUrgency urgency);
    // Both rates back to their defaults, rendered at full quality.
    void LoadDefault(SSetterChange& change);
    // The ridge point values are set through the table entries of their
    // members (kEyebrowDensity and the others below).

    double startThicknessRate = kDefaultStartThicknessRate; // "Root thickness"
    double endThicknessRate = kDefaultEndThicknessRate;     // "Tip thickness"
    // Guards the render's write of the second colour (taken under no other lock).
    CCriticalSection colourLock;

private:
    void FlipRotate();
};

// Per-point values of the ridge points (in their follow roots): the point
// member that holds each, for the setter table and the panels, and an
// accessor of the same name.
inline constexpr double CCurvePoint::*kEyebrowDensity = &CCurvePoint::width;
inline constexpr double CCurvePoint::*kEyebrowSideSparse = &CCurvePoint::peakPosition;
inline constexpr double CCurvePoint::*kEyebrowRotate = &CCurvePoint::mainWeight;
inline constexpr double CCurvePoint::*kEyebrowRotateToCenter = &CCurvePoint::asymmetricWidth;
inline constexpr double CCurvePoint::*kEyebrowLength = &CCurvePoint::extraValue;
inline double& EyebrowDensity(CCurvePoint& p)
{
    return p.*kEyebrowDensity;
}
inline double& EyebrowSideSparse(CCurvePoint& p)
{
    return p.*kEyebrowSideSparse;
}
inline double& EyebrowRotate(CCurvePoint& p)
{
    return p.*kEyebrowRotate;
}
inline double& EyebrowRotateToCenter(CCurvePoint& p)
{
    return p.*kEyebrowRotateToCenter;
}
inline double& EyebrowLength(CCurvePoint& p)
{
    return p.*kEyebrowLength;
}

// The "Eyebrow icon" prototype whose settings the panels vary to draw their
// slider thumbnails (built on first use).
CBlockEyebrow& GetEyebrowIconPrototype();
// A fresh icon prototype as the global one starts (the panels change the
// global one and keep their last values).
std::unique_ptr<CBlockEyebrow> MakeEyebrowIconPrototype();

// The eyebrow type's descriptor (blocks/block_type.h).
struct CBlockTypeInfo;
extern const CBlockTypeInfo kEyebrowBlockType;
