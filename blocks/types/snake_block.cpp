#include "blocks/types/snake_block.h"
#include "blocks/panel/setter_table.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "blocks/block_type.h"
#include "foundation/text/dictionary.h"
#include "blocks/document_services.h"
#include "blocks/render/band_filler.h"
#include "blocks/render/fill_helpers.h"
#include "blocks/render/outline_builder.h"
#include "blocks/render/point_value_splines.h"
#include "blocks/render/weight_length_callback.h"
#include "blocks/panel/panel_text.h"
#include "foundation/maths/rectangle.h"
#include "foundation/raster/view_geometry.h"

CBlockSnake::CBlockSnake()
{
    typeCode = BlockTypeSnake;
}

CBlockSnake::~CBlockSnake() = default;

bool CBlockSnake::UsesPointPeakPosition(const CCurve*) const
{
    return true;
}

bool CBlockSnake::UsesPointMainWeight(const CCurve*) const
{
    return true;
}

bool CBlockSnake::UsesPointWidth(const CCurve*) const
{
    return true;
}

bool CBlockSnake::UsesPointAsymmetricWidth(const CCurve*) const
{
    return true;
}

double CBlockSnake::GetDefaultPointWidth() const
{
    return 0.163314;
}

void CBlockSnake::SetDefaultSettings(CGradientSet (&sets)[2])
{
    sets[1].branch.type = 3;
}

bool CBlockSnake::HasMainGradient() const
{
    return false;
}

double CBlockSnake::GetMargin(double size) const
{
    if (head == nullptr)
        return 0.0;
    const double m = head->GetMaxWidth();
    return 2 * 0.32 * size * (4 * m * m + m);
}

void CBlockSnake::Archive(CMyFile& file)
{
    CBlock::Archive(file);
    file.BeginChunk();
    file.Serialize(startTipConnectable);
    file.Serialize(endTipConnectable);
    file.EndChunk();
}

// ---- Measures ----

double SnakeHalfWidth(double width, double extent)
{
    return (4 * width * width + width) * extent * 0.32;
}

double SnakeSideHalfWidth(double width, double asymmetricWidth, int side, double extent)
{
    const double b = SnakeHalfWidth(width, extent);
    const double a = asymmetricWidth;
    if (side == 0)
        return a >= 0.5 ? b : b * a * 2 * 0.95 + 0.05;
    return a <= 0.5 ? b : (1 - a) * b * 2 * 0.95 + 0.05;
}

CSnakeTipPlace SnakeTipPlace(int i, int n, double halfWidth)
{
    CSnakeTipPlace place;
    place.startSide = i < n / 2;
    const int p = place.startSide ? i : n - i - 1;
    const double zone = 0.1 * halfWidth;
    // Without a zone (width 0, or a value from a damaged file) only the tip
    // sample itself counts as the tip, rather than 0 / 0.
    if (!(zone > 0))
        place.ratio = p > 0 ? HUGE_VAL : 0.0;
    else
        place.ratio = p / zone;
    return place;
}

namespace {

// The cap cells of a connectable tip: a state of their own, which counts as
// set for the commit.
constexpr uint8_t kTipCapState = 4;

// Where the cap's source cell is looked for around a tip point, in order.
constexpr int kSourceOffsets[9][2] = {{0, 0}, {1, 0},  {-1, 0}, {0, 1},  {0, -1},
                                      {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};

// The cell whose normal the cap cells of a tip point take: the first directly
// set cell around the point, else the last cell inside the grid when it is set
// at all. False when there is none.
bool FindCapSource(const CGrating_& grating, int x, int y, int& sourceX, int& sourceY)
{
    bool haveLast = false;
    int lastX = 0, lastY = 0;
    for (const auto& offset : kSourceOffsets) {
        const int cx = x + offset[0], cy = y + offset[1];
        if (!grating.Contains(cx, cy))
            continue;
        if (grating.StatesAt(cx, cy).weight == GratingDirect) {
            sourceX = cx;
            sourceY = cy;
            return true;
        }
        haveLast = true;
        lastX = cx;
        lastY = cy;
    }
    if (!haveLast || grating.StatesAt(lastX, lastY).weight == GratingNotSet)
        return false;
    sourceX = lastX;
    sourceY = lastY;
    return true;
}

// The range [low, high] of s for which the point (fx, fy) + s (dx, dy) lies
// within `reach` pixels of the grid's rectangle. False when it never does.
bool RangeNearGrid(const CGrating_& grating, double reach, double fx, double fy, double dx, double dy,
                   double& low, double& high)
{
    low = -HUGE_VAL;
    high = HUGE_VAL;
    const double f[2] = {fx, fy};
    const double d[2] = {dx, dy};
    const double lo[2] = {grating.left - reach, grating.top - reach};
    const double hi[2] = {grating.right + reach, grating.bottom + reach};
    for (int axis = 0; axis < 2; ++axis) {
        if (d[axis] == 0) {
            if (f[axis] < lo[axis] || f[axis] > hi[axis])
                return false;
            continue;
        }
        double a = (lo[axis] - f[axis]) / d[axis];
        double b = (hi[axis] - f[axis]) / d[axis];
        if (a > b)
            std::swap(a, b);
        low = std::max(low, a);
        high = std::min(high, b);
    }
    return low <= high;
}

} // namespace

void AddSnakeTipCap(CGrating_& grating, const CSnakeTipPoint& point, double dx, double dy, double length)
{
    if (grating.height <= 0)
        return;
    const int x = Round(point.fx), y = Round(point.fy);
    int sourceX = 0, sourceY = 0;
    const bool haveSource = FindCapSource(grating, x, y, sourceX, sourceY);
    const bool withNormals = grating.HasPlane(GratingPlaneNormals);

    // The steps of s that can land in the grid (a point from a damaged file may
    // lie far from it with a cap as long): far-off steps are jumped over.
    double low = 0, high = 0;
    if (!RangeNearGrid(grating, 2.0, point.fx, point.fy, dx, dy, low, high))
        return;
    constexpr double kStep = 0.45;
    constexpr double kFirst = -0.5;
    constexpr double kMaxWalkedSteps = 1 << 14;
    double firstS = kFirst;
    const double skipped = std::floor((low - kFirst) / kStep) - 1;
    if (skipped > kMaxWalkedSteps)
        firstS = kFirst + skipped * kStep;

    for (double o = -0.61; o <= 0.62; o += 0.3) {
        for (double s = firstS; s <= length && s <= high; s += kStep) {
            const int tx = Round(point.fx + s * dx + o * dy);
            const int ty = Round(point.fy + s * dy - o * dx);
            if (!grating.Contains(tx, ty))
                continue;
            CGratingStates& states = grating.StatesAt(tx, ty);
            if (states.weight == GratingNotSet) {
                states.weight = kTipCapState;
                grating.WeightAt(tx, ty) = s <= 0 ? point.weight : (length - s) * point.weight / length;
            }
            // A grating rendered without normal values keeps their states.
            if (haveSource && states.normal == GratingNotSet) {
                states.normal = kTipCapState;
                if (withNormals)
                    grating.NormalAt(tx, ty) = grating.NormalAt(sourceX, sourceY);
            }
        }
    }
}

namespace {

constexpr double kPi = 3.141592653589793;

// A tip fan from a damaged file's widths could ask for billions of
// cross-sections; a real band's fans (5 per pixel of half-width) stay below
// this, and a fan of more would gain nothing but density.
constexpr int kMaxFanSections = 1 << 13;

// Cross lines longer than this (pixels) come only from damaged widths: they
// are cut to the part near the grid (within kCutReach pixels, the reach of a
// point's splat and neighbours) instead of being sampled pixel by pixel along
// their whole length.
constexpr double kMaxCrossLine = 1 << 13;
constexpr double kCutReach = 8;

// Outline points are kept within this distance of the grid. Points of a real
// band lie within its margin (at most a few thousand pixels); two points from
// a damaged file at opposite ends of the number range would otherwise ask the
// outline for billions of steps between them.
constexpr int64_t kMaxOutlineReach = 1 << 13;

// The four pieces of a pass's outline, joined in this order into a loop: the
// crest from the start to the end, the end tip's outermost ring, the edge from
// the end back to the start, the start tip's outermost ring back to the crest.
enum EOutlinePiece { PieceCrest = 0, PieceEndTip = 1, PieceEdge = 2, PieceStartTip = 3, PieceCount = 4 };

class CSnakeRender;

// The snake's per-ring callback: records the points of the band's connectable
// ends for their caps and the outermost ring of each fan for the outline;
// every point is filled.
class CSnakeWeightLengthCallback final : public CWeightLengthCallback {
public:
    explicit CSnakeWeightLengthCallback(CSnakeRender& render) : m_render(render) {}

    bool AcceptPoint(double& v, double t, double fx, double fy, int x, int y, int index, int count,
                     double u) override;

private:
    CSnakeRender& m_render;
};

// One render of a snake: the curve's samples and splines, the passes' filler
// and outline, the tip lists. Lives on the stack of CBlockSnake::Go.
class CSnakeRender {
public:
    CSnakeRender(CBlockSnake& block, const CPaintNormalBase& view, CBackgroundThreadPaintBase* thread,
                 const CRectangle* clip, const CCurveOutline& outline)
        : m_block(block), m_thread(thread), m_clip(clip), m_samples(outline.samples),
          m_n(outline.samples.GetCount()), m_pointCount(block.head->points.count),
          m_extent(static_cast<double>(std::max(static_cast<int64_t>(outline.maxX) - outline.minX,
                                                static_cast<int64_t>(outline.maxY) - outline.minY))),
          m_startConnectable(block.startTipConnectable), m_endConnectable(block.endTipConnectable)
    {
        m_splines.Build(block.head, &view, true, true, true, true);
        const int u = Round(block.GetMargin(m_extent));
        m_margin = u;
        m_left = static_cast<int64_t>(outline.minX) - u;
        m_top = static_cast<int64_t>(outline.minY) - u;
        m_right = static_cast<int64_t>(outline.maxX) + u;
        m_bottom = static_cast<int64_t>(outline.maxY) + u;
    }

    // The rectangle of the band: the outline's box grown by the margin.
    void GetBounds(double scale, CWorldBounds& bounds) const
    {
        bounds.left = m_left / scale;
        bounds.top = m_top / scale;
        bounds.right = m_right / scale;
        bounds.bottom = m_bottom / scale;
    }

    // Both passes, the merge and the tip caps. False when the band misses the
    // clip or the paint thread asks to stop.
    bool Run(CGrating_& grating);

    // The callback's view of a ring point (CSnakeWeightLengthCallback).
    void OnRingPoint(double& v, double t, double fx, double fy, int x, int y, int index, int count);

private:
    double HalfWidth(double w) const { return SnakeHalfWidth(w, m_extent); }
    double SideHalfWidth(double w, double a, int side) const
    {
        return SnakeSideHalfWidth(w, a, side, m_extent);
    }
    double MeanHalfWidth(double w, double a) const
    {
        return (SideHalfWidth(w, a, 0) + SideHalfWidth(w, a, 1)) / 2;
    }
    bool Connectable(bool startSide) const { return startSide ? m_startConnectable : m_endConnectable; }
    // The tip list of the current pass for one side.
    TSegmentArray<CSnakeTipPoint>& TipList(int pass, bool startSide)
    {
        return m_tips[pass * 2 + (startSide ? 0 : 1)];
    }

    void FindTipBoundaries();
    void ResetProgress();
    bool Advance();
    bool RunPass(int pass, CGrating_& grating);
    void StartOutline(const CGrating_& grating);
    bool AddSample(int i);
    bool AddFan(int i, bool startSide);
    void AddCrossSection(double x, double y, double tx, double ty, double meanHalfWidth, double halfWidth,
                         double peak, double tipParameter, bool startSide, double value);
    void AddOutlinePoint(int piece, int x, int y);
    void AddRing(double x0, double y0, double x1, double y1, double value);
    void Trim(TBandFiller<CSplineLine>& filler, const CGrating_& grating);
    void AddTipCaps(CGrating_& grating);

    CBlockSnake& m_block;
    CBackgroundThreadPaintBase* m_thread;
    const CRectangle* m_clip;
    const TSegmentArray<CCurveSample>& m_samples;
    const int m_n;
    const int m_pointCount;
    const double m_extent; // S: the larger side of the outline's box
    const bool m_startConnectable;
    const bool m_endConnectable;
    CPointValueSplines m_splines;
    int m_margin = 0;
    int64_t m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;

    // The curve parameters where the tip zones end.
    double m_startBoundary = -1;
    double m_endBoundary = 0;

    COutlineBuilder m_outline;
    CRectangle m_outlineBox; // where outline points are kept
    TSegmentArray<CSnakeTipPoint> m_tips[4];
    CSnakeWeightLengthCallback m_callback{*this};

    // The state the callback reads.
    int m_pass = 0;
    int m_sample = 0;
    bool m_outermost = false;
    CGrating_* m_output = nullptr;
    TBandFiller<CSplineLine>* m_filler = nullptr;
    // The part of an overlong cross line that its ring holds.
    bool m_cut = false;
    double m_cutFrom = 0;
    double m_cutSpan = 1;
};

bool CSnakeWeightLengthCallback::AcceptPoint(double& v, double t, double fx, double fy, int x, int y,
                                             int index, int count, double)
{
    m_render.OnRingPoint(v, t, fx, fy, x, y, index, count);
    return true;
}

void CSnakeRender::OnRingPoint(double& v, double t, double fx, double fy, int x, int y, int index, int count)
{
    if (m_cut)
        v = m_cutFrom + m_cutSpan * v; // where the point lies on the whole line
    if (m_startConnectable && m_sample == 0)
        TipList(m_pass, true).Add(CSnakeTipPoint{fx, fy, m_output->EaseProduct(v, t)});
    if (m_endConnectable && m_sample == m_n - 1)
        TipList(m_pass, false).Add(CSnakeTipPoint{fx, fy, m_output->EaseProduct(v, t)});
    if (index > 0 && index < count - 1 && m_outermost) {
        if (m_sample == 0)
            AddOutlinePoint(PieceStartTip, x, y);
        else if (m_sample == m_n - 1)
            AddOutlinePoint(PieceEndTip, x, y);
    }
}

// T0 ends the start's tip zone: the first start-side sample whose ratio
// reaches 1. T1 starts the end's: the first end-side sample whose ratio is at
// most 1. A curve too short for a start zone puts both at its first end-side
// sample. T1 starts at the curve's end, so that it holds a value whatever the
// samples' widths are.
void CSnakeRender::FindTipBoundaries()
{
    m_startBoundary = -1;
    m_endBoundary = m_samples[m_n - 1].parameter;
    for (int i = 0; i < m_n; ++i) {
        const CCurveSample& sample = m_samples[i];
        const CSnakeTipPlace place = SnakeTipPlace(i, m_n, HalfWidth(sample.width));
        if (place.startSide) {
            if (m_startBoundary == -1 && place.ratio >= 1)
                m_startBoundary = sample.parameter;
            continue;
        }
        if (m_startBoundary == -1) {
            m_startBoundary = m_endBoundary = sample.parameter;
            return;
        }
        if (place.ratio <= 1) {
            m_endBoundary = sample.parameter;
            return;
        }
    }
}

void CSnakeRender::ResetProgress()
{
    if (m_thread == nullptr)
        return;
    const int64_t m0 = Round(5 * HalfWidth(m_samples[0].width));
    const int64_t m1 = Round(5 * HalfWidth(m_samples[m_n - 1].width));
    m_thread->progress.Reset(SaturateToInt32(2 * (m0 + m1 + m_n)), 0);
}

// One step of the progress counter; false when the paint thread asks to stop.
bool CSnakeRender::Advance()
{
    if (m_thread != nullptr)
        m_thread->progress.Next();
    return !CBackgroundThreadBase::ShouldStop(m_thread);
}

bool CSnakeRender::Run(CGrating_& grating)
{
    FindTipBoundaries();
    ResetProgress();
    // The second pass's grating is the render's own, kept by this thread between
    // renders: the canvas and the thumbnail render on two threads at once.
    CGratingLease second(&m_block);
    if (!RunPass(0, grating) || !RunPass(1, *second))
        return false;
    grating.MergeFrom(*second);
    AddTipCaps(grating);
    return true;
}

bool CSnakeRender::RunPass(int pass, CGrating_& grating)
{
    TBandFiller<CSplineLine> filler(grating);
    if (!filler.SetRect(SaturateToInt32(m_left), SaturateToInt32(m_top), SaturateToInt32(m_right),
                        SaturateToInt32(m_bottom), m_clip))
        return false;
    m_pass = pass;
    m_output = &grating;
    m_filler = &filler;
    StartOutline(grating);
    for (int i = 0; i < m_n; ++i) {
        if (!AddSample(i)) {
            m_filler = nullptr;
            return false;
        }
    }
    filler.Finish();
    m_filler = nullptr;
    Trim(filler, grating);
    return true;
}

// Four empty growing pieces, the edge and the start tip filled from their
// ends; outline points are kept within reach of the grid.
void CSnakeRender::StartOutline(const CGrating_& grating)
{
    m_outline.SetPieceCount(PieceCount);
    for (int i = 0; i < PieceCount; ++i) {
        COutlinePiece& piece = m_outline.pieces[i];
        piece.growing = true;
        piece.reverse = i == PieceEdge || i == PieceStartTip;
    }
    const int64_t reach = std::min<int64_t>(2 * static_cast<int64_t>(m_margin) + 2, kMaxOutlineReach);
    m_outlineBox =
        CRectangle{SaturateToInt32(grating.left - reach), SaturateToInt32(grating.top - reach),
                   SaturateToInt32(grating.right + reach), SaturateToInt32(grating.bottom + reach)};
}

void CSnakeRender::AddOutlinePoint(int piece, int x, int y)
{
    m_outline.AddPoint(piece, std::clamp(x, m_outlineBox.left, m_outlineBox.right),
                       std::clamp(y, m_outlineBox.top, m_outlineBox.bottom));
}

// A sample inside a tip zone that is not connectable adds nothing, unless it is
// the tip itself, which adds the tip's fan; any other sample adds one
// cross-section.
bool CSnakeRender::AddSample(int i)
{
    m_sample = i;
    const CCurveSample& s = m_samples[i];
    const CSnakeTipPlace place = SnakeTipPlace(i, m_n, HalfWidth(s.width));
    if (!Connectable(place.startSide) && place.ratio <= 1) {
        if (i == 0 || i == m_n - 1)
            return AddFan(i, place.startSide);
        return true;
    }
    if (!Advance())
        return false;
    const double h = SideHalfWidth(s.width, s.asymmetricWidth, m_pass);
    AddCrossSection(s.x, s.y, s.ux, s.uy, MeanHalfWidth(s.width, s.asymmetricWidth), h, s.peakPosition,
                    place.ratio, place.startSide, s.mainWeight);
    return true;
}

// The rounded tip: m - 1 cross-sections between the tip and the tip zone's
// boundary, m = 5 half-widths of the tip sample, taken from the curve's splines
// and turned towards the tip as they near it.
bool CSnakeRender::AddFan(int i, bool startSide)
{
    const int m = std::min(Round(5 * HalfWidth(m_samples[i].width)), kMaxFanSections);
    if (m - 1 <= 0)
        return true;
    for (int j = 0; j <= m - 2; ++j) {
        if (!Advance())
            return false;
        double L = static_cast<double>(j) / (m - 1);
        if (!startSide)
            L = 1 - L;
        const double M = L * L;
        const double t = startSide ? m_startBoundary * M : (m_pointCount - 1) * (1 - M) + m_endBoundary * M;
        double x = 0, y = 0, tx = 0, ty = 0;
        m_splines.Position(t, x, y);
        m_splines.Tangent(t, tx, ty);
        const double w = m_splines.Width(t);
        const double a = m_splines.asymmetricWidth.Value(t);
        const double q = m_splines.peakPosition.Value(t);
        const double v = m_splines.mainWeight.Value(t);

        const double hk = SideHalfWidth(w, a, m_pass);
        const double A = MeanHalfWidth(w, a);
        const double g = std::sin(std::sin(L * kPi / 2) * kPi / 2);
        double h = (1 - g) * A + g * hk;
        if (h != 0) {
            const double r = std::cos((1 - std::sqrt(M)) * kPi / 2);
            if (r * h > hk)
                h = hk / r;
        }
        m_outermost = startSide ? j == 0 : j == m - 2;
        AddCrossSection(x, y, tx, ty, A, h, q, M, startSide, v);
        m_outermost = false;
    }
    return true;
}

// One cross line from the crest out to the edge of this pass's side, turned
// towards a rounded tip by (1 - sqrt(f)) x 90 degrees when f < 1.
void CSnakeRender::AddCrossSection(double x, double y, double tx, double ty, double meanHalfWidth,
                                   double halfWidth, double peak, double tipParameter, bool startSide,
                                   double value)
{
    const double e = (peak - 0.5) / 0.65 * meanHalfWidth;
    const double x0 = x + e * ty;
    const double y0 = y - e * tx;
    double nx = m_pass == 0 ? ty : -ty;
    double ny = m_pass == 0 ? -tx : tx;
    if (!Connectable(startSide) && tipParameter < 1) {
        double rotation = (1 - std::sqrt(tipParameter)) * kPi / 2;
        if ((m_pass != 0) != startSide)
            rotation = -rotation;
        const double length = std::sqrt(nx * nx + ny * ny);
        double angle = 0;
        if (length != 0) {
            // nx / length may pass 1 by a rounding step.
            const double c = std::clamp(nx / length, -1.0, 1.0);
            angle = ny < 0 ? 2 * kPi - std::acos(c) : std::acos(c);
        }
        angle += rotation;
        nx = std::cos(angle);
        ny = std::sin(angle);
    }
    const double x1 = x + halfWidth * nx;
    const double y1 = y + halfWidth * ny;
    AddOutlinePoint(PieceCrest, Round(x0), Round(y0));
    AddOutlinePoint(PieceEdge, Round(x1), Round(y1));
    AddRing(x0, y0, x1, y1, value);
}

// The ring of the cross line from (x0, y0) to (x1, y1); an overlong one is cut
// near the grid, or dropped when it passes far from it.
void CSnakeRender::AddRing(double x0, double y0, double x1, double y1, double value)
{
    const double dx = x1 - x0, dy = y1 - y0;
    m_cut = std::isfinite(dx) && std::isfinite(dy) && dx * dx + dy * dy > kMaxCrossLine * kMaxCrossLine;
    if (!m_cut) {
        m_filler->AddRing(CSplineLine{x0, y0, x1, y1, value}, &m_callback);
        return;
    }
    double low = 0, high = 0;
    if (!RangeNearGrid(*m_output, kCutReach, x0, y0, dx, dy, low, high) || high < 0 || low > 1) {
        m_cut = false;
        return;
    }
    m_cutFrom = std::max(low, 0.0);
    m_cutSpan = std::min(high, 1.0) - m_cutFrom;
    const double to = m_cutFrom + m_cutSpan;
    m_filler->AddRing(
        CSplineLine{x0 + dx * m_cutFrom, y0 + dy * m_cutFrom, x0 + dx * to, y0 + dy * to, value},
        &m_callback);
    m_cut = false;
}

// Keeps only the cells inside the pass's outline; all of them go when the
// outline misses the grid.
void CSnakeRender::Trim(TBandFiller<CSplineLine>& filler, const CGrating_& grating)
{
    m_outline.bounds = CRectangle{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    m_outline.Finish();
    // Only the mask's cells over the grid are read: the mask keeps to it.
    const CRectangle& box = m_outline.bounds;
    const CRectangle within{std::max(box.left, grating.left), std::max(box.top, grating.top),
                            std::min(box.right, grating.right), std::min(box.bottom, grating.bottom)};
    TGrid<uint8_t> mask;
    if (m_outline.chain.GetCount() == 0 || !mask.SetRect(within, m_clip)) {
        filler.ClearCells();
        return;
    }
    FillPolygon(mask, m_outline.chain);
    filler.ClearOutsideMask(mask);
}

// The caps of the connectable tips, into the merged grid: for pass 0's start
// and end, then pass 1's, each point of the list extends the band by the tip
// sample's mean half-width beyond the curve's end.
void CSnakeRender::AddTipCaps(CGrating_& grating)
{
    for (int list = 0; list < 4; ++list) {
        const bool startSide = list % 2 == 0;
        const CCurveSample& s = m_samples[startSide ? 0 : m_n - 1];
        const double dx = startSide ? -s.ux : s.ux;
        const double dy = startSide ? -s.uy : s.uy;
        const double length = MeanHalfWidth(s.width, s.asymmetricWidth);
        m_tips[list].ForEach(
            [&](const CSnakeTipPoint& point) { AddSnakeTipCap(grating, point, dx, dy, length); });
    }
}

} // namespace

double CBlockSnake::GetDraftReduction() const
{
    return 3.0;
}

bool CBlockSnake::Go(CGrating_& grating, CWorldBounds* outBounds, const CPaintNormalBase& view,
                     CBackgroundThreadPaintBase* thread, EBufferObject target, EUpdateUrgency urgency,
                     const CUpdateUrgency* record, const CRectangle* clip)
{
    if (count != 1 || head == nullptr || head->points.count < 2)
        return false;
    const double scale = view.zoom * 800.0;
    if (!std::isfinite(scale) || !(scale > 0.0))
        return false;
    CCurve* curve = head;
    CCurveOutline* outline = curve->GetOutline(target);
    if (outline == nullptr || !outline->Prepare(view, curve, this, false, urgency, record, clip))
        return false;
    if (CBackgroundThreadBase::ShouldStop(thread) || outline->samples.GetCount() == 0)
        return false;

    CSnakeRender render(*this, view, thread, clip, *outline);
    if (CBackgroundThreadBase::ShouldStop(thread))
        return false;
    if (outBounds != nullptr) {
        render.GetBounds(scale, *outBounds);
        return true;
    }
    return render.Run(grating);
}

// ---- Setters and panels ----

namespace {

// The labels are the ones the command texts and the undo history have
// always carried for the snake's tips.
constexpr char16_t kStartTipLabel[] = u"CBlockHilltop::StartTipConnectable";
constexpr char16_t kEndTipLabel[] = u"CBlockHilltop::EndTipConnectable";

// One tip check box: its setter's label, element id, caption and flag.
struct STipCheckbox {
    const char16_t* label;
    const char16_t* id;
    const char16_t* caption;
    bool CBlockSnake::*field;
};

constexpr STipCheckbox kStartTip = {kStartTipLabel, u"start_tip_connectable_0x%p", u"Start tip connectable",
                                    &CBlockSnake::startTipConnectable};
constexpr STipCheckbox kEndTip = {kEndTipLabel, u"end_tip_connectable_0x%p", u"End tip connectable",
                                  &CBlockSnake::endTipConnectable};

void AppendTipCheckbox(CPanelText& panel, const CBlockSnake& block, const STipCheckbox& tip)
{
    panel.AppendCheckbox(CPanelText::Caption(tip.caption),
                         CPanelText::FormatTemp(tip.id, StreamIdField(&block)), block.*tip.field,
                         FormatSetterCommand(tip.label, block), false);
}

constexpr SSetter kSnakeSetters[] = {
    MakeSetter<&CBlockSnake::StartTipConnectable>(BlockTypeSnake, kStartTipLabel),
    MakeSetter<&CBlockSnake::EndTipConnectable>(BlockTypeSnake, kEndTipLabel),
};

} // namespace

void CBlockSnake::StartTipConnectable(SSetterChange& change, bool value)
{
    startTipConnectable = value;
    change.MarkForRender(UpdateUrgencyFull, this);
}

void CBlockSnake::EndTipConnectable(SSetterChange& change, bool value)
{
    endTipConnectable = value;
    change.MarkForRender(UpdateUrgencyFull, this);
}

bool CBlockSnake::BuildBlockPanel(CBlockDocument* document)
{
    CPanelText* panel = document != nullptr ? document->GetPanelText() : nullptr;
    if (panel == nullptr)
        return false;
    CCriticalSectionLock hold(panel->BuildLock());
    AppendTipCheckbox(*panel, *this, kStartTip);
    AppendTipCheckbox(*panel, *this, kEndTip);
    return true;
}

bool CBlockSnake::BuildPointPanel(CBlockDocument* document, CCurve*, CCurvePoint* point)
{
    CPanelText* panel = document != nullptr ? document->GetPanelText() : nullptr;
    if (panel == nullptr || head == nullptr || point == nullptr)
        return false;
    CCriticalSectionLock hold(panel->BuildLock());
    if (point == head->points.head)
        AppendTipCheckbox(*panel, *this, kStartTip);
    if (point == head->points.tail)
        AppendTipCheckbox(*panel, *this, kEndTip);
    return false;
}

// ---------------------------------------------------------------------------
// The type's descriptor

namespace {

// New snakes start with both tips unconnectable.
void SetUpNewSnake(CBlock& block)
{
    auto& snake = static_cast<CBlockSnake&>(block);
    snake.name = Translated(u"New snake block");
    snake.startTipConnectable = false;
    snake.endTipConnectable = false;
}

} // namespace

const CBlockTypeInfo kSnakeBlockType{
    BlockTypeSnake,
    u"snake",
    u"Snake",
    AddBlockOfType<CBlockSnake>,
    SetUpNewSnake,
    kSnakeSetters,
    {ENewBlockRow::kFirst, u"Snake", u"new_snake_block.png", u"new_snake_block", false, true, u"snake"},
    nullptr,
};
