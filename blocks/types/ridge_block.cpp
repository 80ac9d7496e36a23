/*
 * Shades the area inside a closed border curve with cross lines to an open ridge curve, and
 * supplies the block's default shape and type descriptor. Go prepares both outlines, finds the
 * border sample where the second half begins and has the samples divided into four quarters, two
 * for each side of the ridge. For each side it builds a mask, then passes the quarters' lines to
 * one band filler in border order. SetSplit has to run before Line, and both sides share one mask
 * object, so the filler must be done with side 0 before side 1 overwrites it.
 */
#include "blocks/types/ridge_block.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "blocks/block_type.h"
#include "blocks/document_services.h"
#include "blocks/render/outline_builder.h"
#include "blocks/render/render_bounds.h"
#include "foundation/maths/rectangle.h"
#include "foundation/raster/view_geometry.h"

// ---------------------------------------------------------------------------
// Cross lines

CRidgeCrossLines::CRidgeCrossLines(const TSegmentArray<CCurveSample>& border,
                                   const TSegmentArray<CCurveSample>& ridge, const CCurveSplines& splines,
                                   int32_t ridgePoints, double zoom)
    : mid((ridgePoints - 1) * 0.5), m_border(border), m_ridge(ridge), m_splines(splines), m_zoom(zoom)
{
}

// Neighbouring quarters share their border sample and their end of the ridge run. With n = 9, F =
// 4 and D = 5, H is 2: quarter 0 pairs border 0..2 with ridge 0..2, quarter 1 pairs 2..4 with
// 2..4, quarter 2 pairs 4..6 with 2..4, and quarter 3 pairs 6..8 with 0..2.
void CRidgeCrossLines::SetSplit(int32_t F)
{
    const int32_t n = m_border.GetCount();
    const int32_t D = m_ridge.GetCount();
    const int32_t H = D / 2;
    quarters[0] = {0, F / 2, false, 0, H, false};
    quarters[1] = {F / 2, F, true, H, D - 1, true};
    quarters[2] = {F, (n - 1 + F) / 2, false, H, D - 1, true};
    quarters[3] = {(n - 1 + F) / 2, n - 1, true, 0, H, false};
}

// The flags make f = 0 fall on an end of the ridge and f = 1 on its middle. In quarter 1 the
// sample at F gives f = 0 and so b, the ridge's last sample, while the one at F / 2 gives f = 1
// and so a, the middle one.
double CRidgeCrossLines::RidgeParameter(const CRidgeQuarter& quarter, int32_t N) const
{
    const double start = m_border[quarter.borderStart].parameter;
    const double end = m_border[quarter.borderEnd].parameter;
    const double p = m_border[N].parameter;
    double f = 0.5;
    // A run of a single sample has equal ends and would divide by zero; it keeps f = 0.5.
    if (start != end)
        f = quarter.borderReversed ? (end - p) / (end - start) : (p - start) / (end - start);
    // Squaring crowds the cross lines towards the ridge's ends: halfway along a run d is 0.25, so
    // with a = 0 and b = 0.5 the line starts at 0.125 instead of 0.25.
    const double d = f * f;

    const double a = m_ridge[quarter.ridgeStart].parameter;
    const double b = m_ridge[quarter.ridgeEnd].parameter;
    if (quarter.ridgeStart == quarter.ridgeEnd)
        return (a + b) / 2;
    // At the limits a and b are returned as they are, free of rounding, so that quarters meeting
    // at a border sample can meet at the same ridge point too.
    if (!quarter.ridgeReversed)
        return d <= 0 ? a : d >= 1 ? b : a + (b - a) * d;
    return d <= 0 ? b : d >= 1 ? a : b - (b - a) * d;
}

// With two ridge points mid is 0.5, so r = 0.25 gives t = 0.5 and r = 0 or 1 gives t = 1. Go
// insists on two ridge points or more, which keeps mid from being the zero divisor it would be for
// one.
CSplineXYDxDyDdEndx0DdEndy0 CRidgeCrossLines::Line(int q, int32_t N) const
{
    const double r = RidgeParameter(quarters[q], N);
    double x = 0, y = 0, dx = 0, dy = 0;
    m_splines.Evaluate(x, y, &dx, &dy, r);
    // The ridge's normal towards the quarter's half of the border.
    double nx = q < 2 ? dy : -dy;
    double ny = q < 2 ? -dx : dx;
    const double length = std::sqrt(nx * nx + ny * ny);
    // Where the ridge has practically no direction, the tiny vector is left as it is, since
    // dividing by its length would give meaningless or non-finite values.
    if (length >= 1e-12) {
        nx /= length;
        ny /= length;
    }
    // Border samples are already in pixels; only the point from the splines, in world units, needs
    // scaling.
    const CCurveSample& end = m_border[N];
    return CSplineXYDxDyDdEndx0DdEndy0{
        x * m_zoom * 800, y * m_zoom * 800, nx, ny, end.x, end.y, std::fabs(r - mid) / mid, 1.0};
}

// ---------------------------------------------------------------------------
// Rendering

namespace {

// The cells of a run of samples, in order or backwards, into an outline piece
// (kept within the box around the grid).
void AddSamples(COutlineBuilder& builder, int piece, const TSegmentArray<CCurveSample>& samples,
                int32_t first, int32_t last, bool backwards, const CRectangle& box)
{
    // Both ends are included, so first == last adds one point and last < first adds none.
    for (int32_t k = 0; k <= last - first; ++k) {
        const CCurveSample& s = samples[backwards ? last - k : first + k];
        int x = s.px;
        int y = s.py;
        KeepInside(box, x, y);
        builder.AddPoint(piece, x, y);
    }
}

// The mask of the region between one half of the border and the ridge line:
// side 0 is border samples 0 .. F and the ridge backwards, side 1 border
// samples F .. n - 1 and the ridge forwards, joined into one closed chain.
// False when the chain's box misses the grid or the clip.
bool BuildSideMask(int side, int32_t split, const TSegmentArray<CCurveSample>& border,
                   const TSegmentArray<CCurveSample>& ridge, const CGrating_& grating, const CRectangle* clip,
                   TGrid<uint8_t>& mask)
{
    const CRectangle box = GridNeighbourhood(grating);
    COutlineBuilder builder;
    builder.SetPieceCount(2);
    builder.pieces[0].growing = true;
    builder.pieces[1].growing = true;
    const int32_t n = border.GetCount();
    const int32_t D = ridge.GetCount();
    if (side == 0)
        AddSamples(builder, 0, border, 0, split, false, box);
    else
        AddSamples(builder, 0, border, split, n - 1, false, box);
    // The ridge is walked against the border half: side 0 goes out along the border to sample F
    // and comes back along the ridge from D - 1 to 0. Walked the other way, the closed chain would
    // cross itself.
    AddSamples(builder, 1, ridge, 0, D - 1, side == 0, box);
    builder.Finish();
    if (builder.chain.GetCount() == 0)
        return false;
    CRectangle rect;
    if (!CRectangle::Intersect(rect, builder.bounds,
                               CRectangle{grating.left, grating.top, grating.right, grating.bottom}))
        return false;
    if (clip != nullptr && !CRectangle::Intersect(rect, rect, *clip))
        return false;
    // The mask gets only the cells that chain, grid and clip have in common, while the chain is
    // filled from its full outline.
    if (!mask.SetRect(rect))
        return false;
    FillPolygon(mask, builder.chain);
    return true;
}

// Adds the cross line to the filler unless it cannot reach the grid (it
// would be sampled only to be dropped). False when the render's sampling
// budget is spent.
bool AddCrossLine(TBandFiller<CSplineXYDxDyDdEndx0DdEndy0>& filler, const CSplineXYDxDyDdEndx0DdEndy0& line,
                  const TGrid<uint8_t>& mask, CSamplingBudget& budget)
{
    // A dropped line returns true because it is no failure, and the render goes on with the next
    // sample.
    if (!line.IsFinite())
        return true;
    const CSplineXYDxDyDdEndx0DdEndy0::Form form = line.Prepare();
    if (!CrossLineMayReach(form, filler.grating))
        return true;
    // Charged after the reach test, so that dropped lines use up none of the budget.
    if (!budget.Take(form))
        return false;
    filler.AddRing(line, &mask);
    return true;
}

// Whether the two outlines together stay within the extent a render takes on.
bool WithinExtent(const CCurveOutline& border, const CCurveOutline& ridge)
{
    // Widened before subtracting: a box from -2000000000 to 2000000000 is 4000000000 wide, more
    // than 32 bits can hold.
    const int64_t left = std::min(border.minX, ridge.minX), right = std::max(border.maxX, ridge.maxX);
    const int64_t top = std::min(border.minY, ridge.minY), bottom = std::max(border.maxY, ridge.maxY);
    return right - left <= kMaxCrossLineExtent && bottom - top <= kMaxCrossLineExtent;
}

} // namespace

CBlockRidge::CBlockRidge()
{
    typeCode = BlockTypeRidge;
}

CBlockRidge::~CBlockRidge() = default;

CBlock* CBlockRidge::GetClassicPrototype()
{
    // Built on the first call and shared by all callers, who must not delete it.
    static CBlockRidge prototype;
    return &prototype;
}

void CBlockRidge::BuildDefaultShape()
{
    typeCode = BlockTypeRidge;
    name = u"New ridge block";
    RemoveAll();
    CCurve* border = AddNew();
    border->name = u"Border";
    border->open = 0;
    border->selected = 1;
    // The order is the way round the border. The fixed points sit at index 0 and 2, so
    // FindSplitSample looks for parameter 2 and each half has one free corner.
    struct {
        double x;
        double y;
        bool fixed;
    } const corners[4] = {
        {0.0, 0.5, true},
        {0.5, std::bit_cast<double>(uint64_t{0x3FC5555555555556}), false},
        {1.0, 0.5, true},
        {0.5, std::bit_cast<double>(uint64_t{0x3FEAAAAAAAAAAAAA}), false},
    };
    CCurvePoint* fixedPoints[2] = {nullptr, nullptr};
    for (const auto& corner : corners) {
        CCurvePoint* p = border->AddPoint();
        p->x = corner.x;
        p->y = corner.y;
        p->selected = 1;
        if (corner.fixed) {
            p->flags |= kPointFixed;
            fixedPoints[fixedPoints[0] == nullptr ? 0 : 1] = p;
        }
    }
    CCurve* ridge = AddNew();
    ridge->name = u"Ridge";
    ridge->open = 1;
    ridge->selected = 1;
    // The ridge starts at the border's first point, as SetSplit expects when it pairs sample 0 of
    // both curves.
    for (CCurvePoint* followed : fixedPoints) {
        CCurvePoint* p = ridge->AddPoint();
        p->followed = followed;
        p->selected = 1;
    }
}

int32_t CBlockRidge::FindSplitSample(const CCurve& border, const TSegmentArray<CCurveSample>& samples)
{
    double E = border.points.count;
    int32_t index = 0;
    for (const CCurvePoint* p = border.points.head; p != nullptr; p = p->next, ++index) {
        // Index 0 is passed over because the first half starts there.
        if (index > 0 && (p->flags & kPointFixed) != 0) {
            E = index;
            break;
        }
    }
    const int32_t n = samples.GetCount();
    int32_t split = n / 2;
    double nearest = HUGE_VAL;
    for (int32_t i = 1; i < n; ++i) {
        const double distance = std::fabs(samples[i].parameter - E);
        // The strict comparison keeps the earlier of two equally near samples: for E = 2,
        // parameter 1.5 wins over a later 2.5.
        if (distance < nearest) {
            nearest = distance;
            split = i;
        }
    }
    return split;
}

bool CBlockRidge::Go(CGrating_& grating, CWorldBounds* outBounds, const CPaintNormalBase& view,
                     CBackgroundThreadPaintBase* thread, EBufferObject target, EUpdateUrgency urgency,
                     const CUpdateUrgency* record, const CRectangle* clip)
{
    // The curves are told apart by position, not by name. count is tested first, as head and tail
    // are read right after it.
    if (count != 2 || head->points.count < 3 || tail->points.count < 2)
        return false;
    const double scale = view.zoom * 800.0;
    if (!std::isfinite(scale) || !(scale > 0.0))
        return false;
    CCurve* border = head;
    CCurve* ridge = tail;
    TBandFiller<CSplineXYDxDyDdEndx0DdEndy0> filler(grating);
    CCurveOutline* borderOutline = border->GetOutline(target);
    if (borderOutline == nullptr ||
        !borderOutline->Prepare(view, border, this, false, urgency, record, clip) ||
        CBackgroundThreadBase::ShouldStop(thread))
        return false;
    CCurveOutline* ridgeOutline = ridge->GetOutline(target);
    if (ridgeOutline == nullptr || !ridgeOutline->Prepare(view, ridge, this, false, urgency, record, clip) ||
        CBackgroundThreadBase::ShouldStop(thread))
        return false;
    CCurveSplines splines;
    splines.Build(ridge);
    const TSegmentArray<CCurveSample>& borderSamples = borderOutline->samples;
    const TSegmentArray<CCurveSample>& ridgeSamples = ridgeOutline->samples;
    const int32_t n = borderSamples.GetCount();
    // Nothing was sampled: no cross line has an end.
    if (n == 0 || ridgeSamples.GetCount() == 0)
        return false;

    // A bounds request ends here, before anything is filled. Pixels become world units: at zoom 1
    // the scale is 800, so minX = 400 gives 0.5.
    if (outBounds != nullptr) {
        outBounds->left = borderOutline->minX / scale;
        outBounds->top = borderOutline->minY / scale;
        outBounds->right = borderOutline->maxX / scale;
        outBounds->bottom = borderOutline->maxY / scale;
        return true;
    }
    if (!WithinExtent(*borderOutline, *ridgeOutline))
        return false;
    if (!filler.SetRect(borderOutline->minX, borderOutline->minY, borderOutline->maxX, borderOutline->maxY,
                        clip))
        return false;
    const int32_t split = FindSplitSample(*border, borderSamples);
    if (CBackgroundThreadBase::ShouldStop(thread))
        return false;

    // lines keeps references to the samples and splines, which must stay alive and unchanged while
    // it is in use.
    CRidgeCrossLines lines(borderSamples, ridgeSamples, splines, ridge->points.count, view.zoom);
    lines.SetSplit(split);
    if (thread != nullptr)
        thread->progress.Reset(n, 0);
    TGrid<uint8_t> mask;
    CSamplingBudget budget(thread == nullptr);
    bool sideMask = false;
    for (int q = 0; q < 4; ++q) {
        // This must come before BuildSideMask below: mask and sideMask still describe side 0 here,
        // whose lines the filler closes before side 1 begins.
        if (q == 2)
            filler.Reset(sideMask ? &mask : nullptr);
        if (q == 0 || q == 2)
            sideMask = BuildSideMask(q / 2, split, borderSamples, ridgeSamples, grating, clip, mask);
        // A side that misses the grid or the clip is skipped without failing, since the other may
        // still be visible.
        if (!sideMask)
            continue;
        // Sample F is visited in quarters 1 and 2, with the normal turned to opposite sides of the
        // ridge.
        for (int32_t N = lines.quarters[q].borderStart; N <= lines.quarters[q].borderEnd; ++N) {
            if (thread != nullptr)
                thread->progress.Next();
            if (CBackgroundThreadBase::ShouldStop(thread))
                return false;
            if (!AddCrossLine(filler, lines.Line(q, N), mask, budget))
                return false;
        }
    }
    filler.Finish(sideMask ? &mask : nullptr);
    return true;
}

// ---------------------------------------------------------------------------
// The type's descriptor

namespace {

constexpr CClassicPrototypeEntry kRidgePrototypes[] = {{u"Ridge", BlockTypeRidge, 0}};

const CClassicPart kRidgeClassic{kRidgePrototypes, u"Loading Ridge...", 2,
                                 NewClassicBlockOfType<CBlockRidge>};

} // namespace

// The extern declaration in the header gives this constant external linkage; a namespace-scope
// const would otherwise be private to its source file.
const CBlockTypeInfo kRidgeBlockType{
    BlockTypeRidge,
    u"ridge",
    u"Ridge",
    AddBlockOfType<CBlockRidge>,
    KeepNewBlockSettings,
    {},
    {ENewBlockRow::kFirst, u"Ridge", u"new_ridge_block.png", u"new_ridge_block", true, false, u""},
    &kRidgeClassic,
};
