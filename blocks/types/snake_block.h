// The snake block: a soft band along one open curve. The band's half-width at
// each point follows the points' width, each side can be narrowed by the
// asymmetric width, the crest (where the two sides meet) follows the peak
// position and the weight across the band comes from the gradient set with
// the main weight as the ring parameter. Each tip is rounded off by a fan of
// rotating cross-sections or, when marked connectable, carried at full width
// to the curve's end and extended by a short cap that fades to zero.
//
// The band is drawn in two passes, one per side of the curve, each into its
// own grating, trimmed to the outline of its cross-sections and merged. All
// scratch data of a render (splines, fillers, the second grating, outline and
// tip lists) lives in the call, so the canvas and the thumbnail of one block
// may render at once on two threads. The tip flags are written by the UI
// thread (the two check-box setters) and copied when a render starts.
//
// The block panel shows both tip flags as check boxes; the point panel of the
// curve's first or last point shows the flag of that tip. Panels are built
// under the panel texts' build lock, on whichever thread builds the panel.
#pragma once

#include "blocks/block.h"

struct SSetterChange;

class CBlockSnake : public CBlock {
public:
    CBlockSnake();

    bool UsesPointPeakPosition(const CCurve* curve) const override;
    bool UsesPointMainWeight(const CCurve* curve) const override;
    bool UsesPointWidth(const CCurve* curve) const override;
    bool UsesPointAsymmetricWidth(const CCurve* curve) const override;
    double GetDefaultPointWidth() const override;
    // The branch entry of gradient set 1 eases with type 3; the rest are the
    // block defaults.
    void SetDefaultSettings(CGradientSet (&sets)[2]) override;
    bool HasMainGradient() const override;
    bool Go(CGrating_& grating, CWorldBounds* outBounds, const CPaintNormalBase& view,
            CBackgroundThreadPaintBase* thread, EBufferObject target, EUpdateUrgency urgency,
            const CUpdateUrgency* record, const CRectangle* clip) override;
    // Its render goes mostly with its outline's length.
    double GetDraftReduction() const override;
    // Room for the widest point's band on either side of the curve.
    double GetMargin(double size) const override;
    // The block record, then a chunk with the two tip flags.
    void Archive(CMyFile& file) override;
    // The two tip check boxes; true.
    bool BuildBlockPanel(CBlockDocument* document) override;
    // The start tip's check box for the first point of the first curve, the
    // end tip's for its last point (both for a curve of one point). Always
    // false: the point has no panel of the snake's own.
    bool BuildPointPanel(CBlockDocument* document, CCurve* curve, CCurvePoint* point) override;
    ~CBlockSnake() override;

    // ---- Setters (bool kind; each stores the value and renders again at
    // full quality) ----
    void StartTipConnectable(SSetterChange& change, bool value);
    void EndTipConnectable(SSetterChange& change, bool value);

    bool startTipConnectable = false; // the tip at the curve's first point
    bool endTipConnectable = false;   // the tip at the curve's last point
};

// ---- Measures of a snake render, for a curve outline of extent S pixels ----

// The pixel half-width of a width value: (4w² + w) x S x 0.32.
double SnakeHalfWidth(double width, double extent);

// The half-width of side 0 or 1 for a width and an asymmetric width: the
// half-width on the side that the asymmetric width keeps, a narrowed one
// (down to 0.05 pixel) on the other.
double SnakeSideHalfWidth(double width, double asymmetricWidth, int side, double extent);

// Where outline sample i of n lies relative to the tips: on the start side
// (i < n / 2) or the end side, and its tip ratio, the distance in samples
// from its tip over a tenth of its half-width. A ratio of at most 1 lies in
// the tip zone. A half-width of 0 (or worse) has no tip zone but the tip
// sample itself.
struct CSnakeTipPlace {
    bool startSide = true;
    double ratio = 0.0;
};
CSnakeTipPlace SnakeTipPlace(int i, int n, double halfWidth);

// One point of a connectable tip: where a ring point at the band's end lies
// and the weight the band gave it.
struct CSnakeTipPoint {
    double fx = 0.0;
    double fy = 0.0;
    double weight = 0.0;
};

// Extends the band beyond a connectable tip from one of its points: a strip
// about 1.2 pixels wide running `length` pixels along the unit direction
// (dx, dy), whose weight falls linearly from the point's to 0. Only cells that
// nothing has set take the cap (state 4); their normal is copied from the
// band cell under or beside the point.
void AddSnakeTipCap(CGrating_& grating, const CSnakeTipPoint& point, double dx, double dy, double length);

// The snake type's descriptor (blocks/block_type.h).
struct CBlockTypeInfo;
extern const CBlockTypeInfo kSnakeBlockType;
