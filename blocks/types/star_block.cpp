#include "blocks/types/star_block.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "blocks/block_type.h"
#include "blocks/document_services.h"
#include "blocks/render_jobs.h"
#include "blocks/render/band_filler.h"
#include "blocks/render/render_bounds.h"
#include "blocks/render/rings_ahead.h"
#include "blocks/render/fill_helpers.h"
#include "blocks/render/point_value_splines.h"
#include "foundation/maths/rectangle.h"
#include "foundation/raster/view_geometry.h"
#include "platform/format.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// A point's width times this and the star's size is the arm's pixel half-width.
constexpr double kHalfWidthScale = 0.46;
// Steps along the arms of one render and cross lines of one tip step. A
// longer arm than this many pixels, or a wider tip, only comes from a damaged
// file; beyond these the steps grow coarser instead of the render endless.
constexpr int32_t kMaxSteps = 1 << 15;
constexpr int32_t kMaxTipLines = 256;

// Truncates toward zero into the int range; NaN gives 0.
int32_t TruncateToInt(double value)
{
    if (!(value == value))
        return 0;
    if (value >= static_cast<double>(INT32_MAX))
        return INT32_MAX;
    if (value <= static_cast<double>(INT32_MIN))
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

int32_t ClampToInt(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// part / whole along a run of a ring; on a run of no length (its one point
// both first and last) the fraction `empty`.
double RunFraction(double part, double whole, double empty)
{
    return whole > 0.0 ? part / whole : empty;
}

// A finite half-width, 0 for anything else.
double FiniteOrZero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

// The cross lines of one sector, planned before the sector is filled, and
// their rings, which helper threads may sample ahead of the fill.
struct CSectorLines {
    using TFiller = TBandFiller<CSplineXYDxDyDdx0Ddy0Line2>;

    // One cross line with what its callback is given before it is added,
    // and the steps along the arms that end before it (the progress the
    // fill shows when it reaches the line).
    struct CPlan {
        int32_t steps;
        CSplineXYDxDyDdx0Ddy0Line2 line;
        double halfWidthA;
        double halfWidthB;
        double value;
        CSegmentPair edges;
    };
    std::vector<CPlan> plans;
    // The steps planned since the last line (after the last, those that end
    // the sector).
    int32_t pendingSteps = 0;
    // Bounds of every position the planned lines and their edge segments
    // reach (NaN once one is not a number).
    double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
    // The rings of the planned lines, sampled by whichever thread takes them
    // (made once the lines are planned).
    std::unique_ptr<CRingsAhead> rings;

    void Reach(double l, double t, double r, double b)
    {
        const bool valid = l == l && t == t && r == r && b == b;
        left = valid ? std::min(left, l) : NAN;
        top = valid ? std::min(top, t) : NAN;
        right = valid ? std::max(right, r) : NAN;
        bottom = valid ? std::max(bottom, b) : NAN;
    }
};

// One render of a star: the render state of the call and the steps that use it.
//
// The sectors (each between an arm and the next) are filled as sequences of
// their own: every cross line is sampled from its own start, the filler
// starts afresh at every sector, and a sector's callback writes only its own
// outline pieces. What one sector does to another is only what its cells do
// to the cells the sectors before it set, which MergeLaterFill repeats: with
// a runner of more than one thread the sectors are filled apart, each
// into a grid of its own (the first into the render's), on as many threads
// as the runner has, and merged in their order. A sector's cross lines are
// planned first; threads that no sector keeps busy sample the lines ahead of
// the sectors' fills.
class CStarRender {
public:
    CStarRender(CBlockStar& block, CGrating_& grating, const CPaintNormalBase& view,
                CBackgroundThreadPaintBase* thread, const CRectangle* clip)
        : m_block(block), m_view(view), m_thread(thread), m_clip(clip), m_grating(grating),
          m_budget(thread == nullptr)
    {
        m_filler.emplace(grating);
    }

    bool Run(CWorldBounds* outBounds);

private:
    using TFiller = TBandFiller<CSplineXYDxDyDdx0Ddy0Line2>;

    // The arms of one sector and the plan of its cross lines.
    struct CSector {
        CSectorLines& lines;
        const CPointValueSplines* a;
        const CPointValueSplines* b;
        int32_t countA;
        int32_t countB;
    };

    bool Stopped() const { return CBackgroundThreadBase::ShouldStop(m_thread); }
    void BuildArms();
    void MeasureBounds();
    void CountSteps();
    void PrepareCallbacks();
    // Every sector filled in turn into the render's grid.
    bool RenderSectorsInTurn();
    // Every sector filled apart on the runner's threads, then merged.
    bool RenderSectorsApart(CRenderJobs& jobs);
    // Sector i filled into a grid of its own with a filler of its own, and
    // its lines closed for the helpers.
    bool RenderSectorInto(int i, CGrating_& grating);
    bool FillSectorInto(int i, CGrating_& grating);
    // Samples lines ahead of the sectors' fills until every sector is closed.
    void SampleAhead();
    // The cross lines of sector i into its plan. False when the render gives
    // up (stop request or sampling budget spent).
    bool PlanSector(int i);
    bool PlanStep(const CSector& sector, int k);
    bool PlanCrossLine(const CSector& sector, double kk, double tA, double tB, double rho);
    // The planned lines of sector i added in order to the filler, the
    // progress advanced step by step; with `ahead` their rings are taken
    // from those sampled ahead, otherwise sampled as they are added. False
    // on a stop request.
    bool FillSector(int i, TFiller& filler, bool ahead);
    void AdvanceProgress(int32_t steps);
    void Trim();

    CBlockStar& m_block;
    const CPaintNormalBase& m_view;
    CBackgroundThreadPaintBase* m_thread;
    const CRectangle* m_clip;
    CGrating_& m_grating;

    // The filler of the render's grid: it sizes the grid, fills the sectors
    // in turn and trims. None while the sectors are filled apart, so that
    // the filler of a sector on this thread takes the thread's kept arrays.
    std::optional<TFiller> m_filler;
    // The render's grid's rectangle while the sectors are filled apart: the
    // first sector's filler sets that grid again on its own thread, so the
    // other sectors read this copy instead of the grid.
    CRectangle m_sectorRect;
    std::vector<std::unique_ptr<CPointValueSplines>> m_arms;
    std::vector<CStarWeightLengthCallback> m_callbacks;
    std::vector<std::unique_ptr<CSectorLines>> m_lines;
    CStarRenderState m_state;
    CSamplingBudget m_budget;
    int32_t m_left = INT32_MAX, m_top = INT32_MAX, m_right = INT32_MIN, m_bottom = INT32_MIN;
    // The grid's rectangle before the clip.
    int32_t m_gridLeft = 0, m_gridTop = 0, m_gridRight = 0, m_gridBottom = 0;
    int32_t m_size = 0;  // S: the larger side of the arms' pixel bounds
    int32_t m_steps = 0; // M: steps along the arms
};

void CStarRender::BuildArms()
{
    for (CCurve* curve = m_block.head; curve != nullptr; curve = CBlock::GetNext(curve)) {
        m_arms.push_back(std::make_unique<CPointValueSplines>());
        m_arms.back()->Build(curve, &m_view, true, false, false, false);
    }
}

void CStarRender::MeasureBounds()
{
    for (const auto& arm : m_arms) {
        int left, top, right, bottom;
        arm->GetPixelBounds(left, top, right, bottom);
        m_left = std::min(m_left, left);
        m_top = std::min(m_top, top);
        m_right = std::max(m_right, right);
        m_bottom = std::max(m_bottom, bottom);
    }
    const int64_t width = static_cast<int64_t>(m_right) - m_left;
    const int64_t height = static_cast<int64_t>(m_bottom) - m_top;
    m_size = ClampToInt(std::max(width, height));
}

void CStarRender::CountSteps()
{
    double longest = -1.0;
    for (const auto& arm : m_arms)
        longest = std::max(longest, std::ceil(arm->GetControlPolygonLength()));
    // NaN from a damaged file counts as no length.
    m_steps = std::clamp(TruncateToInt(longest), 0, kMaxSteps);
}

void CStarRender::PrepareCallbacks()
{
    m_callbacks.resize(m_arms.size());
    for (CStarWeightLengthCallback& callback : m_callbacks)
        callback.renderState = &m_state;
    if (m_thread != nullptr)
        m_thread->progress.Reset(ClampToInt(static_cast<int64_t>(m_arms.size()) * m_steps), 0);
}

bool CStarRender::Run(CWorldBounds* outBounds)
{
    BuildArms();
    if (Stopped())
        return false;
    MeasureBounds();
    if (Stopped())
        return false;
    const int64_t margin = TruncateToInt(std::clamp(m_block.GetMargin(m_size), 0.0, 1e9));
    if (outBounds != nullptr) {
        const double scale = m_view.zoom * 800;
        outBounds->left = (m_left - margin) / scale;
        outBounds->top = (m_top - margin) / scale;
        outBounds->right = (m_right + margin) / scale;
        outBounds->bottom = (m_bottom + margin) / scale;
        return true;
    }
    if (m_size > kMaxCrossLineExtent)
        return false;
    m_gridLeft = ClampToInt(m_left - margin);
    m_gridTop = ClampToInt(m_top - margin);
    m_gridRight = ClampToInt(m_right + margin);
    m_gridBottom = ClampToInt(m_bottom + margin);
    if (!m_filler->SetRect(m_gridLeft, m_gridTop, m_gridRight, m_gridBottom, m_clip))
        return false;
    if (Stopped())
        return false;
    m_state.outlineBox = GridNeighbourhood(m_grating);
    const int pieces = static_cast<int>(2 * m_arms.size());
    m_state.outline.Reset();
    m_state.outline.SetPieceCount(pieces);
    for (int p = 0; p < pieces; ++p) {
        m_state.outline.pieces[p].growing = true;
        m_state.outline.pieces[p].reverse = p % 2 == 1;
    }
    if (Stopped())
        return false;
    CountSteps();
    if (Stopped())
        return false;
    PrepareCallbacks();
    m_lines.resize(m_arms.size());
    // On one core the sectors are filled in turn: apart they would only add
    // their grids' clearing and merging.
    CRenderJobs* jobs = GetRenderJobs();
    const bool apart = jobs != nullptr && jobs->Width() > 1;
    if (!(apart ? RenderSectorsApart(*jobs) : RenderSectorsInTurn()))
        return false;
    m_state.outline.Finish();
    Trim();
    return true;
}

bool CStarRender::RenderSectorsInTurn()
{
    for (int i = 0; i < static_cast<int>(m_arms.size()); ++i) {
        if (!PlanSector(i) || !FillSector(i, *m_filler, false))
            return false;
        // The plan is not needed any more.
        m_lines[static_cast<size_t>(i)].reset();
    }
    m_filler->Finish();
    return true;
}

bool CStarRender::RenderSectorsApart(CRenderJobs& jobs)
{
    const int count = static_cast<int>(m_arms.size());
    // The sectors' fillers take the form of the filling on this thread.
    const bool plain = PlainBandFilling();
    auto run = [&](int pieces, const std::function<bool(int)>& piece) {
        std::vector<uint8_t> done(static_cast<size_t>(pieces), 0);
        jobs.Run(pieces, [&](int i) {
            const bool before = PlainBandFilling();
            SetPlainBandFilling(plain);
            done[static_cast<size_t>(i)] = piece(i) ? 1 : 0;
            SetPlainBandFilling(before);
        });
        return std::find(done.begin(), done.end(), 0) == done.end();
    };
    if (!run(count, [&](int i) { return PlanSector(i); }))
        return false;
    // The grids of the sectors after the first, kept by this thread between
    // renders: the sectors' threads only write into them.
    std::vector<std::unique_ptr<CGratingLease>> grids;
    for (int i = 1; i < count; ++i)
        grids.push_back(std::make_unique<CGratingLease>(m_grating.owner));
    m_filler.reset();
    m_sectorRect = CRectangle{m_grating.left, m_grating.top, m_grating.right, m_grating.bottom};
    // The sectors come first: a helper's piece is taken only once every
    // sector has its thread.
    const int helpers = std::max(jobs.Width() - 1, 0);
    const bool filled = run(count + helpers, [&](int i) {
        if (i >= count) {
            SampleAhead();
            return true;
        }
        return RenderSectorInto(i, i == 0 ? m_grating : **grids[static_cast<size_t>(i - 1)]);
    });
    m_filler.emplace(m_grating);
    if (!filled)
        return false;
    for (const auto& grid : grids) {
        if (!MergeLaterFill(m_grating, **grid))
            return false;
    }
    return true;
}

bool CStarRender::RenderSectorInto(int i, CGrating_& grating)
{
    CSectorLines& lines = *m_lines[static_cast<size_t>(i)];
    const bool filled = FillSectorInto(i, grating);
    lines.rings->Close();
    return filled;
}

bool CStarRender::FillSectorInto(int i, CGrating_& grating)
{
    CSectorLines& lines = *m_lines[static_cast<size_t>(i)];
    // The first sector fills the render's grid; every other a grid of its
    // own over the cells it may reach: the cells of its lines and edges and
    // the splats' reach around them, within the render's grid.
    CRectangle rect = m_sectorRect;
    if (i > 0 && lines.plans.empty()) {
        grating.Clear();
        return true;
    }
    if (i > 0 && std::isfinite(lines.left) && std::isfinite(lines.top) && std::isfinite(lines.right) &&
        std::isfinite(lines.bottom)) {
        constexpr double kReach = 5;
        const double limit = 2e9;
        const CRectangle reach{
            static_cast<int32_t>(std::clamp(std::floor(lines.left) - kReach, -limit, limit)),
            static_cast<int32_t>(std::clamp(std::floor(lines.top) - kReach, -limit, limit)),
            static_cast<int32_t>(std::clamp(std::ceil(lines.right) + kReach, -limit, limit)),
            static_cast<int32_t>(std::clamp(std::ceil(lines.bottom) + kReach, -limit, limit))};
        if (!CRectangle::Intersect(rect, rect, reach)) {
            // No line of the sector reaches the grid: it sets no cell.
            grating.Clear();
            return true;
        }
    }
    TFiller filler(grating);
    if (!filler.SetRect(rect.left, rect.top, rect.right, rect.bottom))
        return false;
    // The normals are scaled by the render's grid's extent, whatever grid
    // the sector fills (the extent its rectangle gives it).
    grating.extent = std::max(m_sectorRect.right - m_sectorRect.left, m_sectorRect.bottom - m_sectorRect.top);
    if (!FillSector(i, filler, true))
        return false;
    filler.Finish();
    return true;
}

void CStarRender::SampleAhead()
{
    int idle = 0;
    for (;;) {
        bool open = false;
        bool sampled = false;
        for (const auto& lines : m_lines) {
            if (lines->rings->Closed())
                continue;
            open = true;
            while (lines->rings->MakeNext())
                sampled = true;
        }
        if (!open || Stopped())
            return;
        idle = sampled ? 0 : CRingsAhead::Wait(idle);
    }
}

bool CStarRender::PlanSector(int i)
{
    auto& lines = m_lines[static_cast<size_t>(i)];
    lines = std::make_unique<CSectorLines>();
    const CPointValueSplines* a = m_arms[static_cast<size_t>(i)].get();
    const CPointValueSplines* b = m_arms[(static_cast<size_t>(i) + 1) % m_arms.size()].get();
    const CSector sector{*lines, a, b, a->curve->points.count, b->curve->points.count};
    bool planned = true;
    // Without a length there is nothing to step along (every arm a point).
    for (int k = m_steps; k >= 0 && m_steps > 0 && planned; --k) {
        ++lines->pendingSteps;
        planned = !Stopped() && PlanStep(sector, k);
    }
    CSectorLines& plan = *lines;
    plan.rings =
        std::make_unique<CRingsAhead>(static_cast<int>(plan.plans.size()), [&plan](int j, CBandRing& ring) {
            SampleCrossLine(plan.plans[static_cast<size_t>(j)].line.Prepare(), ring.points,
                            TFiller::kMaxRingPoints);
        });
    return planned;
}

bool CStarRender::FillSector(int i, TFiller& filler, bool ahead)
{
    CSectorLines& lines = *m_lines[static_cast<size_t>(i)];
    CStarWeightLengthCallback& callback = m_callbacks[static_cast<size_t>(i)];
    callback.arm = i;
    filler.Reset();
    const int count = static_cast<int>(lines.plans.size());
    for (int j = 0; j < count; ++j) {
        if (Stopped())
            return false;
        const CSectorLines::CPlan& plan = lines.plans[static_cast<size_t>(j)];
        AdvanceProgress(plan.steps);
        callback.halfWidthA = plan.halfWidthA;
        callback.halfWidthB = plan.halfWidthB;
        callback.sectionValue = plan.value;
        callback.edges = plan.edges;
        if (ahead) {
            filler.AddSampledRing(plan.line, lines.rings->RingOf(j).points, &callback);
            lines.rings->Taken(j);
        } else {
            filler.AddRing(plan.line, &callback);
        }
    }
    AdvanceProgress(lines.pendingSteps);
    return true;
}

void CStarRender::AdvanceProgress(int32_t steps)
{
    for (int32_t k = 0; m_thread != nullptr && k < steps; ++k)
        m_thread->progress.Next();
}

bool CStarRender::PlanStep(const CSector& sector, int k)
{
    const double M = m_steps;
    const double S = m_size;
    const int32_t countA = sector.countA;
    const int32_t countB = sector.countB;
    double tA = static_cast<double>(static_cast<int64_t>(k) * (countA - 1)) / M;
    double tB = static_cast<double>(static_cast<int64_t>(k) * (countB - 1)) / M;
    const double H =
        (S * sector.a->Width(tA) * kHalfWidthScale + S * sector.b->Width(tB) * kHalfWidthScale) / 2;
    const int d = m_steps - k;
    // A width that is not a number has no tip to shape.
    if (!(H >= 1e-6) || !std::isfinite(H))
        return PlanCrossLine(sector, k, tA, tB, 1.1);
    const double r = d / H;
    if (r > 1)
        return PlanCrossLine(sector, k, tA, tB, r);
    const int n = std::clamp(Round((1 - r * r) * H * 0.2), 1, kMaxTipLines);
    for (int j = 0; j < n; ++j) {
        const double q = static_cast<double>(j) / n;
        const double kk = k - q;
        tA = (countA - 1) * kk / M;
        tB = (countB - 1) * kk / M;
        if (!PlanCrossLine(sector, kk, tA, tB, (q + d) / H))
            return false;
    }
    return true;
}

bool CStarRender::PlanCrossLine(const CSector& sector, double kk, double tA, double tB, double rho)
{
    const CPointValueSplines* a = sector.a;
    const CPointValueSplines* b = sector.b;
    if (kk < 0 || kk > m_steps)
        return true;
    double x0, y0, tx, ty, x1, y1, tx1, ty1;
    a->Position(tA, x0, y0);
    a->Tangent(tA, tx, ty);
    b->Position(tB, x1, y1);
    b->Tangent(tB, tx1, ty1);
    const double value = CBlockStar::CrossLineValue(kk / m_steps, m_block.topType);
    const CSplineXYDxDyDdx0Ddy0Line2 line{x0, y0, -ty, tx, x1, y1, -ty1, tx1, value, 1.0, 1.0};
    // A ring that cannot reach the grid would be dropped unseen after its
    // sampling; dropping it before is the same and spares the sampling.
    if (!line.IsFinite())
        return true;
    const CSplineXYDxDyDdx0Ddy0Line2::Form form = line.Prepare();
    if (!CrossLineMayReach(form, m_grating))
        return true;
    if (!m_budget.Take(form))
        return false;

    const double S = m_size;
    const double oA = FiniteOrZero(S * a->Width(tA) * kHalfWidthScale);
    const double oB = FiniteOrZero(S * b->Width(tB) * kHalfWidthScale);
    // The normals of the two arms that face each other, turned towards the
    // tips within one mean half-width of them.
    double nAx = -ty, nAy = tx;
    double nBx = ty1, nBy = -tx1;
    if (rho <= 1) {
        const double rot = (1 - std::sqrt(rho)) * kPi / 2;
        const double alpha = VectorAngle(nAx, nAy);
        nAx = std::cos(alpha - rot);
        nAy = std::sin(alpha - rot);
        const double beta = VectorAngle(nBx, nBy);
        nBx = std::cos(beta + rot);
        nBy = std::sin(beta + rot);
    }
    const CSegmentPair::CPoint edgeA{x0 + oA * nAx, y0 + oA * nAy};
    const CSegmentPair::CPoint edgeB{x1 + oB * nBx, y1 + oB * nBy};

    double left, top, right, bottom;
    CrossLineRange(form, left, top, right, bottom);
    sector.lines.Reach(std::min({left, edgeA.x, edgeB.x}), std::min({top, edgeA.y, edgeB.y}),
                       std::max({right, edgeA.x, edgeB.x}), std::max({bottom, edgeA.y, edgeB.y}));
    CSectorLines::CPlan& plan = sector.lines.plans.emplace_back();
    plan.steps = std::exchange(sector.lines.pendingSteps, 0);
    plan.line = line;
    plan.halfWidthA = oA;
    plan.halfWidthB = oB;
    plan.value = value;
    plan.edges.ClipAtIntersection({x0, y0}, edgeA, {x1, y1}, edgeB, std::min(1.0, rho));
    return true;
}

void CStarRender::Trim()
{
    const CGrating_& grating = m_grating;
    const COutlineBuilder& outline = m_state.outline;
    TGrid<uint8_t> mask;
    CRectangle box;
    bool usable =
        outline.chain.GetCount() > 0 &&
        CRectangle::Intersect(box, outline.bounds,
                              CRectangle{grating.left, grating.top, grating.right, grating.bottom}) &&
        (m_clip == nullptr || CRectangle::Intersect(box, box, *m_clip));
    if (usable)
        usable = mask.SetRect(box);
    if (!usable) {
        m_filler->ClearCells();
        return;
    }
    FillPolygon(mask, outline.chain);
    m_filler->ClearOutsideMask(mask);
}

} // namespace

// ---------------------------------------------------------------------------
// The callback

void CStarWeightLengthCallback::Offer(CBandRing& ring)
{
    OfferTo(*this, ring);
}

bool CStarWeightLengthCallback::AcceptPoint(double& v, double, double, double, int, int, int index, int,
                                            double u)
{
    if (index == 0) {
        lastIndexA = -1;
        firstIndexB = -1;
        previousAccepted = true;
    }
    const bool accepted = Answer(v);
    if (previousAccepted && !accepted) {
        lastIndexA = index - 1;
        lastUA = previousU;
    } else if (!previousAccepted && accepted) {
        firstIndexB = index;
        firstUB = u;
    }
    previousAccepted = accepted;
    previousU = u;
    return accepted;
}

bool CStarWeightLengthCallback::Answer(double& v)
{
    const double a = halfWidthA;
    const double b = halfWidthB;
    const double L = totalLength;
    const double l = runLength;
    if (a + b < 1e-12 || L < 1e-12) {
        v = 0;
        return true;
    }
    if (!merged && a + b >= L) {
        mergeValue = sectionValue;
        merged = true;
    }
    if (merged) {
        v = MergedValue();
        return true;
    }
    if (l < a) {
        v = l / a;
        return true;
    }
    if (b > L - l) {
        v = (L - l) / b;
        return true;
    }
    return false;
}

double CStarWeightLengthCallback::MergedValue() const
{
    const double a = halfWidthA;
    const double b = halfWidthB;
    const double L = totalLength;
    const double l = runLength;
    const double split = L * a / (a + b);
    // At the split both halves peak at 1 (also where one half is empty).
    double v = l < split ? l / split : (L - split > 0 ? (L - l) / (L - split) : 1.0);
    if (mergeValue > 1e-12) {
        const double h = mergeValue * 0.5;
        v *= sectionValue < h ? 0.0 : (sectionValue - h) / (mergeValue - h);
    }
    return std::isfinite(v) ? v : 0.0;
}

bool CStarWeightLengthCallback::EdgePoint(int index, double u, double& ex, double& ey) const
{
    const CSegmentPair& edges = this->edges;
    bool onA;
    double f;
    // The run of arm A ends at the end of segment A (its edge), the run of
    // arm B starts at the end of segment B: a run's single point lands there.
    if (lastIndexA == -1) {
        const double sigma = edges.ratio;
        onA = u < sigma;
        f = onA ? u / sigma : 1 - RunFraction(u - sigma, 1 - sigma, 0.0);
    } else if (index > lastIndexA) {
        onA = false;
        f = 1 - RunFraction(u - firstUB, 1 - firstUB, 0.0);
    } else {
        onA = true;
        f = RunFraction(u, lastUA, 1.0);
    }
    const CSegmentPair::CCoordinate& cx = onA ? edges.ax : edges.bx;
    const CSegmentPair::CCoordinate& cy = onA ? edges.ay : edges.by;
    ex = cx.start + f * cx.delta;
    ey = cy.start + f * cy.delta;
    return std::isfinite(ex) && std::isfinite(ey);
}

void CStarWeightLengthCallback::AdjustPoint(int index, CBandPoint& point)
{
    if (point.valid == 0 || renderState == nullptr)
        return;
    const double g = edges.value;
    // With all of the weight on the point (g = 1, every cross line away from
    // the tips) the blend gives the point back: ex * 0 is a zero, and a zero
    // added to a coordinate leaves it as it is unless that is -0; the
    // sampler made the cell the rounded position.
    const bool blends = !(g == 1.0 && point.fx != 0.0 && point.fy != 0.0);
    double ex, ey;
    if (blends && EdgePoint(index, point.u, ex, ey)) {
        const double x = ex * (1 - g) + point.fx * g;
        const double y = ey * (1 - g) + point.fy * g;
        if (std::isfinite(x) && std::isfinite(y)) {
            point.fx = x;
            point.fy = y;
            point.x = Round(x);
            point.y = Round(y);
        }
    }
    if (index == lastIndexA)
        AddOutlinePoint(2 * arm, point);
    if (index == firstIndexB)
        AddOutlinePoint(2 * arm + 1, point);
}

void CStarWeightLengthCallback::AddOutlinePoint(int piece, const CBandPoint& point)
{
    int x = point.x;
    int y = point.y;
    KeepInside(renderState->outlineBox, x, y);
    renderState->outline.AddPoint(piece, x, y);
}

// ---------------------------------------------------------------------------
// The block

std::atomic<int32_t> CBlockStar::armCount{5};

CBlockStar::CBlockStar()
{
    typeCode = BlockTypeStar;
}

CBlockStar::~CBlockStar() = default;

bool CBlockStar::UsesPointWidth(const CCurve*) const
{
    return true;
}

double CBlockStar::GetDefaultPointWidth() const
{
    return 0.43;
}

void CBlockStar::SetDefaultSettings(CGradientSet (&sets)[2])
{
    sets[0].main = CEaseCurveRecord{2, 4.0};
    sets[0].branch = CEaseCurveRecord{1, 8.0};
    sets[1].main = CEaseCurveRecord{1, 8.0};
    sets[1].branch = CEaseCurveRecord{2, 16.0};
}

double CBlockStar::GetMargin(double size) const
{
    double m = 0.0;
    for (const CCurve* curve = head; curve != nullptr; curve = GetNext(const_cast<CCurve*>(curve))) {
        if (curve->points.tail != nullptr && curve->points.tail->width > m)
            m = curve->points.tail->width;
    }
    return m * size * 0.46 * 1.5;
}

bool CBlockStar::IsArmCountValid(int32_t n)
{
    return n >= kMinArms && n <= kMaxArms;
}

bool CBlockStar::SetArmCount(int32_t n)
{
    if (!IsArmCountValid(n))
        return false;
    armCount = n;
    return true;
}

int32_t CBlockStar::GetArmCount()
{
    return armCount;
}

CBlock* CBlockStar::GetClassicPrototype()
{
    const int32_t n = armCount;
    if (!IsArmCountValid(n))
        return nullptr;
    // The five prototypes, built together on first use.
    static CBlockStar prototypes[kMaxArms - kMinArms + 1];
    return &prototypes[n - kMinArms];
}

void CBlockStar::BuildDefaultShape()
{
    const int32_t n = armCount;
    typeCode = BlockTypeStar;
    name = u"New star block";
    RemoveAll();
    if (!IsArmCountValid(n))
        return;
    CCurve* first = AddNew();
    first->name = u"Arm1";
    first->open = 1;
    first->selected = 1;
    CCurvePoint* centre = first->AddPoint();
    centre->x = 0.5;
    centre->y = 0.5;
    centre->width = 0.5;
    centre->selected = 1;
    CCurvePoint* tip = first->AddPoint();
    tip->x = 0.925;
    tip->y = 0.5;
    tip->width = 0.35;
    tip->selected = 1;
    for (int k = 2; k <= n; ++k) {
        CCurve* arm = AddNew();
        arm->name = FormatText(u"Arm%d", k);
        arm->open = 1;
        arm->selected = 1;
        arm->AddPoint()->followed = centre;
        CCurvePoint* armTip = arm->AddPoint();
        const double angle = 2 * kPi * (k - 1) / n;
        armTip->x = 0.5 + 0.425 * std::cos(angle);
        armTip->y = 0.5 + 0.425 * std::sin(angle);
        armTip->width = 0.35;
        armTip->selected = 1;
    }
}

double CBlockStar::CrossLineValue(double s, int32_t topType)
{
    if (topType == 1) {
        const double s2 = s * s;
        const double s4 = s2 * s2;
        const double s6 = s4 * s2;
        const double s8 = s4 * s4;
        const double s10 = s8 * s2;
        const double s12 = s6 * s6;
        s = 6 * s2 - 15 * s4 + 20 * s6 - 15 * s8 + 6 * s10 - s12;
    }
    return 0.72 * s;
}

bool CBlockStar::Go(CGrating_& grating, CWorldBounds* outBounds, const CPaintNormalBase& view,
                    CBackgroundThreadPaintBase* thread, EBufferObject, EUpdateUrgency, const CUpdateUrgency*,
                    const CRectangle* clip)
{
    if (count < 3)
        return false;
    for (const CCurve* curve = head; curve != nullptr; curve = GetNext(const_cast<CCurve*>(curve))) {
        if (curve->points.count < 2)
            return false;
    }
    const double scale = view.zoom * 800.0;
    if (!std::isfinite(scale) || !(scale > 0.0))
        return false;
    CStarRender render(*this, grating, view, thread, clip);
    return render.Run(outBounds);
}

// ---------------------------------------------------------------------------
// The type's descriptor

namespace {

constexpr CClassicPrototypeEntry kStarPrototypes[] = {
    {u"Star_3", BlockTypeStar, 3}, {u"Star_4", BlockTypeStar, 4}, {u"Star_5", BlockTypeStar, 5},
    {u"Star_6", BlockTypeStar, 6}, {u"Star_7", BlockTypeStar, 7},
};

const CClassicPart kStarClassic{kStarPrototypes, u"Loading Star %d...", 3, NewClassicBlockOfType<CBlockStar>};

} // namespace

const CBlockTypeInfo kStarBlockType{
    BlockTypeStar,
    u"star",
    u"Star",
    AddBlockOfType<CBlockStar>,
    KeepNewBlockSettings,
    {},
    {ENewBlockRow::kStar, nullptr, nullptr, nullptr, true, true, u""},
    &kStarClassic,
};
