// The hair block: a mass of hair inside a closed outline "Border", flowing
// along open guide curves, thinning out and stopping at part lines (stretches
// of the Border with a part-line width, and its break points). It renders as
// many thin strands laid in layers (blocks/render/hair_rendering.h); the
// strand coverage is kept as the render buffer's second value and becomes the
// pixel's opacity.
//
// Fields are written by the UI thread (the setters) and read without a lock by
// the threads that render; a setter marks the buffers, so a render that raced
// with it is repeated. Every value a render divides by or indexes with is
// clamped into the range the render takes, both when a record is read and at
// the start of each render.
#pragma once

#include <cstdint>

#include "blocks/block.h"
#include "blocks/render/hair_rendering.h"

struct SSetterChange;

class CBlockDocument;

class CBlockHair : public CBlockCreatedFromClassic {
public:
    // Constructor values (and those of Hair::LoadDefault).
    static constexpr double kDefaultDirectionChangeTerm = 0.55;
    static constexpr double kDefaultDirectionChangeAmplitude = 0.25;
    static constexpr double kDefaultWeightChangeTerm = 0.5;
    static constexpr double kDefaultWeightChangeAmplitude = 0.25;
    static constexpr double kDefaultWidthChangeTerm = 0.45;
    static constexpr double kDefaultWidthChangeAmplitude = 0.32;
    static constexpr double kDefaultStrandWidth = 0.5;
    static constexpr int32_t kDefaultLayerCount = 10;
    static constexpr double kDefaultRowStep = 1.0;
    static constexpr int32_t kDefaultDensityEx = 0;

    // The ranges a record is clamped into. The panels send terms and
    // amplitudes in 0..1 and the icon prototypes go down to term -5 and up to
    // amplitude 3; strand width 0..1; row steps 0.2..20; 0..6 extra seed rows.
    // The per-layer start table has 15 entries.
    static constexpr double kMinTerm = -5.0;
    static constexpr double kMaxTerm = 1.0;
    static constexpr double kMinAmplitude = 0.0;
    static constexpr double kMaxAmplitude = 3.0;
    static constexpr double kMinStrandWidth = 0.0;
    static constexpr double kMaxStrandWidth = 1.0;
    static constexpr int32_t kMinLayerCount = 1;
    static constexpr int32_t kMaxLayerCount = 15;
    static constexpr double kMinRowStep = 0.2;
    static constexpr double kMaxRowStep = 20.0;
    static constexpr int32_t kMinDensityEx = 0;
    static constexpr int32_t kMaxDensityEx = 6;

    // Part-line widths are stored as slider value x this.
    static constexpr double kPartLineWidthScale = 0.35;

    CBlockHair();
    ~CBlockHair() override;

    // ---- Virtual operations ----
    bool UsesPointWidth(const CCurve* curve) const override;
    double GetDefaultPointWidth() const override;
    // Renders with the fast-hair setting of the current document and the paint
    // thread's processing value (see Render).
    bool Go(CGrating_& grating, CWorldBounds* outBounds, const CPaintNormalBase& view,
            CBackgroundThreadPaintBase* thread, EBufferObject target, EUpdateUrgency urgency,
            const CUpdateUrgency* record, const CRectangle* clip) override;
    // The block record, then the hair chunk.
    void Archive(CMyFile& file) override;
    bool AllowsBreakPoint(const CCurve* curve) const override;
    // The block panel: density, layers, background fill, the strand shape
    // sliders and "Load default" (icons of the first icon prototype).
    bool BuildBlockPanel(CBlockDocument* document) override;
    // The curve and point panels of the hair block add nothing.
    bool BuildCurvePanel(CBlockDocument* document, CCurve* curve) override;
    bool BuildPointPanel(CBlockDocument* document, CCurve* curve, CCurvePoint* point) override;
    // The part-line width of a segment of a segmented curve, or of one side
    // of a point of it (side 1 both, 2 left, 3 centre, 4 right); false for a
    // curve that is not segmented (icons of the second icon prototype).
    bool BuildSegmentPanel(CBlockDocument* document, CCurve* curve, int32_t segment) override;
    bool BuildSegmentPointPanel(CBlockDocument* document, CCurve* curve, CCurvePoint* point,
                                int32_t side) override;
    bool HasColorModes() const override;
    bool HasSecondChannel() const override;
    // alpha = truncate(alpha x coverage); the colour bytes stay.
    void AdjustColorByWeight(uint8_t& red, uint8_t& green, uint8_t& blue, uint8_t& alpha,
                             double secondValue) const override;
    CBlock* GetClassicPrototype() override;
    // Name, colours, the "Border" and the two guides "single1" and "single2",
    // everything selected (any curves the block had are removed first).
    void BuildDefaultShape() override;

    // The render step with its two outside inputs given: what Go does. A
    // render at draft urgency takes the fast path whatever the mode says.
    bool Render(const CHairRenderMode& mode, CGrating_& grating, CWorldBounds* outBounds,
                const CPaintNormalBase& view, CBackgroundThreadPaintBase* thread, EBufferObject target,
                EUpdateUrgency urgency, const CUpdateUrgency* record, const CRectangle* clip);

    // The fields clamped into the ranges above (a NaN takes the default).
    CHairParameters GetParameters() const;
    // Clamps the fields themselves (after a record is read).
    void ClampParameters();

    // ---- Icon prototypes ----
    // The parameter set the panel icons start from; also sets both widths of
    // every point of the first curve to 0 (at the follow roots).
    void SetIconParameters();
    // Sets the block up as a hair icon prototype.
    void InitIconPrototype();
    // The two global icon prototypes (index 0 or 1), built on first use.
    static CBlockHair& GetIconPrototype(int index);
    // Whether the block is one of the two icon prototypes (renders in icon mode).
    bool IsIconPrototype() const;

    // ---- Setters (the urgency is the dispatcher's: 2 final, 4 dragging) ----
    void SetDirectionChangeTerm(SSetterChange& change, double value, EUpdateUrgency urgency);
    void SetDirectionChangeAmplitude(SSetterChange& change, double value, EUpdateUrgency urgency);
    void SetWeightChangeTerm(SSetterChange& change, double value, EUpdateUrgency urgency);
    void SetWeightChangeAmplitude(SSetterChange& change, double value, EUpdateUrgency urgency);
    void SetWidthChangeTerm(SSetterChange& change, double value, EUpdateUrgency urgency);
    void SetWidthChangeAmplitude(SSetterChange& change, double value, EUpdateUrgency urgency);
    void SetWidth(SSetterChange& change, double value, EUpdateUrgency urgency);
    // Maps the density slider value x (1 dense .. 0 sparse) to the row step.
    void SetRowStepForDensity(SSetterChange& change, double value, EUpdateUrgency urgency);
    void DensityEx(SSetterChange& change, int32_t value, EUpdateUrgency urgency);
    void SetLayerCount(SSetterChange& change, int32_t value, EUpdateUrgency urgency);
    void SetFillBackground(SSetterChange& change, bool value);
    void LoadDefault(SSetterChange& change);
    // Part-line width value x 0.35 on the points of one segment of the curve.
    void SetPartLineWidthSegment(SSetterChange& change, CCurve* curve, int32_t segment, double value,
                                 EUpdateUrgency urgency);
    // Part-line width value x 0.35 on one side of a point (side 1 or 3 both,
    // 2 the segment starting there, 4 the segment ending there), stored at the
    // point's follow root like every per-point value.
    void SetPartLineWidthPoint(SSetterChange& change, CCurve* curve, CCurvePoint* point, int32_t side,
                               double value, EUpdateUrgency urgency);

    // The row step of a density slider value.
    static double RowStepForDensity(double value);
    // The density slider value that shows a row step (the inverse).
    static double DensityForRowStep(double rowStep);

    // ---- Fields, in this order ----
    double directionChangeTerm = kDefaultDirectionChangeTerm;
    double directionChangeAmplitude = kDefaultDirectionChangeAmplitude;
    double weightChangeTerm = kDefaultWeightChangeTerm;
    double weightChangeAmplitude = kDefaultWeightChangeAmplitude;
    double widthChangeTerm = kDefaultWidthChangeTerm;
    double widthChangeAmplitude = kDefaultWidthChangeAmplitude;
    double strandWidth = kDefaultStrandWidth;
    int32_t layerCount = kDefaultLayerCount;
    bool fillBackground = false;
    double rowStep = kDefaultRowStep;
    int32_t densityEx = kDefaultDensityEx;

private:
    void SetDefaultParameters();
};

// The hair type's descriptor (blocks/block_type.h).
struct CBlockTypeInfo;
extern const CBlockTypeInfo kHairBlockType;
