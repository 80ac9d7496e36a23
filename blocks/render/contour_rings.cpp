#include "blocks/render/contour_rings.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <vector>

#include "blocks/document_services.h"
#include "blocks/render/band_filler.h"
#include "blocks/render_jobs.h"
#include "foundation/maths/small_helpers.h"

namespace {

// How far the positions whose cells fall inside the grating lie from the
// centre: the rectangle is widened by a pixel, which covers the rounding of
// positions to cells and any error in a type's bounds.
CContourReach ReachOfGrating(const CGrating_& grating, double cx, double cy)
{
    const double left = grating.left - 1.0, right = grating.right + 1.0;
    const double top = grating.top - 1.0, bottom = grating.bottom + 1.0;
    const double nearX = cx < left ? left - cx : cx > right ? cx - right : 0.0;
    const double nearY = cy < top ? top - cy : cy > bottom ? cy - bottom : 0.0;
    const double farX = std::max(std::fabs(cx - left), std::fabs(cx - right));
    const double farY = std::max(std::fabs(cy - top), std::fabs(cy - bottom));
    return CContourReach{std::hypot(nearX, nearY), std::hypot(farX, farY)};
}

bool Misses(const CContourReach& contour, const CContourReach& grating)
{
    return contour.farthest < grating.nearest || contour.nearest > grating.farthest;
}

} // namespace

bool MeanOfPoints(const CCurve& curve, double& x, double& y)
{
    const std::vector<CCurvePoint*> roots = curve.GetFollowRoots();
    if (roots.empty())
        return false;
    double sumX = 0, sumY = 0;
    for (const CCurvePoint* root : roots) {
        sumX += root->x;
        sumY += root->y;
    }
    const double n = static_cast<double>(roots.size());
    const double meanX = sumX / n, meanY = sumY / n;
    if (!std::isfinite(meanX) || !std::isfinite(meanY))
        return false;
    x = meanX;
    y = meanY;
    return true;
}

bool IsCentreWithinReach(double x, double y)
{
    constexpr double kReach = 1e7;
    return std::fabs(x) <= kReach && std::fabs(y) <= kReach;
}

CCurveOutline* OutlineForTarget(CCurve& curve, EBufferObject target, CCurveOutline& local)
{
    switch (target) {
    case BufferObjectRender:
    case BufferObjectIcon:
    case BufferObjectIconCells:
        return curve.GetOutline(target);
    case BufferObjectTemporary:
        return &local;
    default:
        return nullptr;
    }
}

EOutlineFill PrepareOutlineFill(CCurveOutline& outline, CBandFiller& filler, double scale,
                                const CRectangle* clip, CWorldBounds* outBounds)
{
    if (outline.samples.GetCount() == 0 || outline.minX > outline.maxX || outline.minY > outline.maxY)
        return OutlineFillFailed;
    // An outline that stayed open (all its points on at most two pixels) has
    // no inside; its mask is not rebuilt and must not be read.
    const bool closed = outline.open == 0;
    if (outBounds != nullptr) {
        if (closed && !outline.BuildMask(clip))
            return OutlineFillFailed;
        outBounds->left = outline.minX / scale;
        outBounds->top = outline.minY / scale;
        outBounds->right = outline.maxX / scale;
        outBounds->bottom = outline.maxY / scale;
        return OutlineFillBoundsOnly;
    }
    if (!filler.SetRect(outline.minX, outline.minY, outline.maxX, outline.maxY, clip))
        return OutlineFillFailed;
    if (!closed)
        return OutlineFillNoInside;
    return outline.BuildMask(clip) ? OutlineFillReady : OutlineFillFailed;
}

void ContourPositions(int32_t m, std::vector<double>& u)
{
    u.resize(static_cast<size_t>(std::max(m, 0)));
    for (int32_t i = 0; i < m; ++i)
        u[static_cast<size_t>(i)] = static_cast<double>(i) / m;
}

int32_t ContourCount(double largestDistance, int32_t samples)
{
    if (!(largestDistance > 0.0))
        return 0;
    const int64_t most = std::max<int64_t>(0, kMaxContourPoints / (std::max(samples, 0) + int64_t{1}) - 1);
    return static_cast<int32_t>(std::min<int64_t>(RoundOutward(largestDistance), most));
}

double ContourFraction(int32_t k, int32_t n)
{
    return n > 0 ? static_cast<double>(k) / n : 0.0;
}

bool AddContours(CBandFiller& filler, const CContourSource& source, int32_t n, double centreX, double centreY,
                 const TGrid<uint8_t>* mask, CBackgroundThreadPaintBase* thread)
{
    // The contours are added twice, marked and then filled: the fill then
    // copies only into the cells between them that no contour sets, which
    // saves far more than building the contours again costs.
    filler.BeginMarking();
    const bool twice = filler.Marking();
    if (thread != nullptr)
        thread->progress.Reset(twice ? 2 * n + 1 : n, 0); // n is at most 2^27
    const CContourReach grating = ReachOfGrating(filler.grating, centreX, centreY);
    for (int pass = twice ? 0 : 1; pass < 2; ++pass) {
        for (int32_t k = 0; k <= n; ++k) {
            if (thread != nullptr)
                thread->progress.Next();
            if (CBackgroundThreadBase::ShouldStop(thread))
                return false;
            const double b = ContourFraction(k, n);
            const double a = 1 - b;
            if (Misses(source.Reach(a, b), grating))
                continue;
            // Built straight into the filler's slot: no copy of the points.
            CBandRing& ring = filler.RingToBuild();
            source.Build(k, a, b, ring);
            ring.t = a;
            ring.valid = 1;
            filler.AddBuiltRing(mask);
        }
        if (pass == 0)
            filler.EndMarking(mask);
    }
    return true;
}

namespace {

// A contour that the fill in one run counts (one not skipped as out of
// reach whose points do not all lie outside the grid): its number, the cells
// its points reach and the work of its fill, which goes with its points (a
// point outside the grid is built and marked and tested all the same).
struct CCountedContour {
    int32_t k = 0;
    CRectangle cells{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    double work = 0;
};

// Fewer counted contours than this a thread are filled in one run.
constexpr int kLeastContoursPerRun = 8;
// More contours than this (only a damaged shape has them: a picture's
// contours are a pixel apart) are filled in one run, without the survey's
// record of every contour.
constexpr int32_t kMostContoursSplit = 1 << 18;
// How far beyond its points' cells a fill writes: a splat's reach and a cell
// for the rounding of its steps.
constexpr int kFillReach = 4;

// One render's contours filled in runs apart (see FillContours).
class CContourRuns {
public:
    CContourRuns(CBandFiller& filler, const CContourSource& source, int32_t n, double centreX, double centreY,
                 const TGrid<uint8_t>* mask, CBackgroundThreadPaintBase* thread,
                 const CBeforeLastContour* beforeLast)
        : m_filler(filler), m_source(source), m_n(n), m_mask(mask), m_thread(thread),
          m_beforeLast(beforeLast), m_rect{filler.grating.left, filler.grating.top, filler.grating.right,
                                           filler.grating.bottom},
          m_reach(ReachOfGrating(filler.grating, centreX, centreY)), m_plain(PlainBandFilling())
    {
    }

    // Finds the counted contours on the runner's threads; false on a stop.
    bool Survey(CRenderJobs& jobs);
    int CountedContours() const { return static_cast<int>(m_counted.size()); }
    // Fills the counted contours in `runs` runs and merges them; false on a
    // stop or a grid that cannot be had.
    bool Fill(CRenderJobs& jobs, int runs);

private:
    struct CRun {
        int first = 0; // the run's own contours: m_counted[first .. end)
        int end = 0;
        CRectangle rect;
    };

    bool Stopped() const { return CBackgroundThreadBase::ShouldStop(m_thread); }
    bool SurveyContour(int32_t k, CBandRing& ring, CCountedContour& out) const;
    std::vector<CRun> Split(int runs) const;
    CRectangle RectOf(const CRun& run) const;
    bool FillRun(const CRun& run, CBandFiller& filler);
    // The runs' grids after the first merged into the render's, in bands of
    // rows on the runner's threads.
    bool Merge(CRenderJobs& jobs, const std::vector<std::unique_ptr<CGratingLease>>& grids);
    // The contours m_counted[first .. last] added to the filler; false on a stop.
    bool AddRun(CBandFiller& filler, int first, int last);

    CBandFiller& m_filler;
    const CContourSource& m_source;
    const int32_t m_n;
    const TGrid<uint8_t>* m_mask;
    CBackgroundThreadPaintBase* m_thread;
    const CBeforeLastContour* m_beforeLast;
    // The render's grid's rectangle and reach, taken before the runs start.
    const CRectangle m_rect;
    const CContourReach m_reach;
    const bool m_plain;
    std::vector<CCountedContour> m_counted;
};

bool CContourRuns::SurveyContour(int32_t k, CBandRing& ring, CCountedContour& out) const
{
    const double b = ContourFraction(k, m_n);
    const double a = 1 - b;
    if (Misses(m_source.Reach(a, b), m_reach))
        return false;
    m_source.Build(k, a, b, ring);
    out = CCountedContour{};
    out.k = k;
    bool inside = false;
    ring.points.ForEach([&](const CBandPoint& p) {
        out.cells.left = std::min(out.cells.left, p.x);
        out.cells.top = std::min(out.cells.top, p.y);
        out.cells.right = std::max(out.cells.right, p.x);
        out.cells.bottom = std::max(out.cells.bottom, p.y);
        inside = inside || m_rect.ContainsPoint(p.x, p.y);
    });
    // The filler drops a contour with no point inside its grid.
    if (!inside)
        return false;
    out.work = ring.points.GetCount();
    return true;
}

bool CContourRuns::Survey(CRenderJobs& jobs)
{
    const int width = std::max(jobs.Width(), 1);
    std::vector<CCountedContour> found(static_cast<size_t>(m_n) + 1);
    std::vector<uint8_t> counted(static_cast<size_t>(m_n) + 1, 0);
    std::vector<uint8_t> stopped(static_cast<size_t>(width), 0);
    jobs.Run(width, [&](int t) {
        CBandRing ring;
        int checked = 0;
        for (int32_t k = t; k <= m_n; k += width) {
            if (++checked % 64 == 0 && Stopped()) {
                stopped[static_cast<size_t>(t)] = 1;
                return;
            }
            counted[static_cast<size_t>(k)] = SurveyContour(k, ring, found[static_cast<size_t>(k)]) ? 1 : 0;
        }
    });
    if (Stopped() || std::find(stopped.begin(), stopped.end(), 1) != stopped.end())
        return false;
    for (int32_t k = 0; k <= m_n; ++k) {
        if (counted[static_cast<size_t>(k)] != 0)
            m_counted.push_back(found[static_cast<size_t>(k)]);
    }
    return true;
}

std::vector<CContourRuns::CRun> CContourRuns::Split(int runs) const
{
    double total = 0;
    for (const CCountedContour& c : m_counted)
        total += c.work;
    std::vector<CRun> out;
    const int count = CountedContours();
    double done = 0;
    int first = 0;
    for (int i = 0; i < count && static_cast<int>(out.size()) < runs - 1; ++i) {
        done += m_counted[static_cast<size_t>(i)].work;
        if (done * runs >= total * static_cast<double>(out.size() + 1) && i + 1 < count) {
            out.push_back(CRun{first, i + 1, {}});
            first = i + 1;
        }
    }
    out.push_back(CRun{first, count, {}});
    for (CRun& run : out)
        run.rect = RectOf(run);
    return out;
}

CRectangle CContourRuns::RectOf(const CRun& run) const
{
    // The run's own contours and its two neighbours, and the step before
    // the last contour in the run that fills it.
    const int first = std::max(run.first - 1, 0);
    const int last = std::min(run.end, CountedContours() - 1);
    CRectangle cells = m_counted[static_cast<size_t>(first)].cells;
    for (int i = first + 1; i <= last; ++i) {
        const CRectangle& c = m_counted[static_cast<size_t>(i)].cells;
        cells = CRectangle{std::min(cells.left, c.left), std::min(cells.top, c.top),
                           std::max(cells.right, c.right), std::max(cells.bottom, c.bottom)};
    }
    const auto widen = [](int v, int by) {
        return static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(v) + by, INT_MIN, INT_MAX));
    };
    cells = CRectangle{widen(cells.left, -kFillReach), widen(cells.top, -kFillReach),
                       widen(cells.right, kFillReach), widen(cells.bottom, kFillReach)};
    if (run.end == CountedContours() && m_beforeLast != nullptr) {
        const CRectangle& c = m_beforeLast->cells;
        cells = CRectangle{std::min(cells.left, c.left), std::min(cells.top, c.top),
                           std::max(cells.right, c.right), std::max(cells.bottom, c.bottom)};
    }
    CRectangle rect;
    if (!CRectangle::Intersect(rect, cells, m_rect))
        return CRectangle{0, 0, -1, -1};
    return rect;
}

bool CContourRuns::AddRun(CBandFiller& filler, int first, int last)
{
    for (int i = first; i <= last; ++i) {
        if (m_thread != nullptr)
            m_thread->progress.Next();
        if (Stopped())
            return false;
        const int32_t k = m_counted[static_cast<size_t>(i)].k;
        const double b = ContourFraction(k, m_n);
        const double a = 1 - b;
        CBandRing& ring = filler.RingToBuild();
        m_source.Build(k, a, b, ring);
        ring.t = a;
        ring.valid = 1;
        filler.AddBuiltRing(m_mask);
    }
    return true;
}

bool CContourRuns::FillRun(const CRun& run, CBandFiller& filler)
{
    const int count = CountedContours();
    const bool final = run.end == count;
    filler.SetPieceEnds(CBandFiller::CPieceEnds{run.first > 0, run.first == 1, !final});
    const int first = std::max(run.first - 1, 0);
    const int last = final ? count - 1 : run.end;
    filler.BeginMarking();
    const bool twice = filler.Marking();
    for (int pass = twice ? 0 : 1; pass < 2; ++pass) {
        if (!AddRun(filler, first, last))
            return false;
        if (pass == 0)
            filler.EndMarking(m_mask);
    }
    if (final && m_beforeLast != nullptr)
        m_beforeLast->step(filler.grating);
    filler.Finish(m_mask);
    return true;
}

bool CContourRuns::Fill(CRenderJobs& jobs, int runs)
{
    const std::vector<CRun> split = Split(runs);
    // The grids of the runs after the first, kept by this thread between
    // renders: the runs' threads only write into them.
    std::vector<std::unique_ptr<CGratingLease>> grids;
    for (size_t i = 1; i < split.size(); ++i)
        grids.push_back(std::make_unique<CGratingLease>(m_filler.grating.owner));
    const int32_t extent = m_filler.grating.extent;
    std::vector<uint8_t> done(split.size(), 0);
    jobs.Run(static_cast<int>(split.size()), [&](int i) {
        // A run's filler takes the form of the filling on the render's thread.
        const bool before = PlainBandFilling();
        SetPlainBandFilling(m_plain);
        const CRun& run = split[static_cast<size_t>(i)];
        if (i == 0) {
            done[0] = FillRun(run, m_filler) ? 1 : 0;
        } else {
            CGrating_& grid = **grids[static_cast<size_t>(i) - 1];
            CBandFiller filler(grid);
            const CRectangle& r = run.rect;
            if (r.IsEmpty()) {
                grid.Clear();
                done[static_cast<size_t>(i)] = 1;
            } else if (filler.SetRect(r.left, r.top, r.right, r.bottom)) {
                // The normals are scaled by the render's grid's extent.
                grid.extent = extent;
                done[static_cast<size_t>(i)] = FillRun(run, filler) ? 1 : 0;
            }
        }
        SetPlainBandFilling(before);
    });
    if (std::find(done.begin(), done.end(), 0) != done.end())
        return false;
    return Merge(jobs, grids);
}

bool CContourRuns::Merge(CRenderJobs& jobs, const std::vector<std::unique_ptr<CGratingLease>>& grids)
{
    // Each band of rows takes the runs' grids in their order.
    CGrating_& grating = m_filler.grating;
    const int bands = std::max(jobs.Width(), 1);
    const int64_t rows = (static_cast<int64_t>(grating.height) + bands - 1) / bands;
    std::vector<uint8_t> merged(static_cast<size_t>(bands), 1);
    jobs.Run(bands, [&](int band) {
        const int64_t first = grating.top + band * rows;
        const int64_t end = std::min<int64_t>(first + rows, static_cast<int64_t>(grating.bottom) + 1);
        for (const auto& grid : grids) {
            if (!MergeLaterFillRows(grating, **grid, static_cast<int>(first), static_cast<int>(end)))
                merged[static_cast<size_t>(band)] = 0;
        }
    });
    return std::find(merged.begin(), merged.end(), 0) == merged.end();
}

} // namespace

bool FillContours(CBandFiller& filler, const CContourSource& source, int32_t n, double centreX,
                  double centreY, const TGrid<uint8_t>* mask, CBackgroundThreadPaintBase* thread,
                  const CBeforeLastContour* beforeLast)
{
    CRenderJobs* jobs = GetRenderJobs();
    const int width = jobs != nullptr ? jobs->Width() : 1;
    if (width > 1 && n >= 2 * kLeastContoursPerRun && n <= kMostContoursSplit) {
        CContourRuns runs(filler, source, n, centreX, centreY, mask, thread, beforeLast);
        if (thread != nullptr)
            thread->progress.Reset(2 * n + 1, 0);
        if (!runs.Survey(*jobs))
            return false;
        const int count = std::min(width, runs.CountedContours() / kLeastContoursPerRun);
        if (count > 1)
            return runs.Fill(*jobs, count);
    }
    if (!AddContours(filler, source, n, centreX, centreY, mask, thread))
        return false;
    if (beforeLast != nullptr)
        beforeLast->step(filler.grating);
    filler.Finish(mask);
    return true;
}
