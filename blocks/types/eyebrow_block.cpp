#include <memory>

#include "blocks/types/eyebrow_block.h"
#include "blocks/panel/setter_table.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "blocks/block_type.h"
#include "blocks/document_services.h"
#include "blocks/render/faded_colour.h"
#include "blocks/render/strand_grids.h"
#include "blocks/types/strand_panels.h"
#include "foundation/maths/random_table.h"
#include "foundation/maths/rectangle.h"
#include "foundation/raster/view_geometry.h"

namespace {

// Strand length per unit of Length, as a share of the block's size S.
constexpr double kLengthRate = 0.13333333333333333;
// Root spacing per S x S at Density 0 and at Density 1.
constexpr double kSparseSpacingRate = 0.0006250000000000001;
constexpr double kDenseSpacingRate = 2.5e-05;
// The thickness unit per S.
constexpr double kThicknessUnitRate = 0.004;
// The angle range of Rotate (1.4 pi) and of Rotate to center (0.2 pi).
constexpr double kRotateRange = 4.39822971502571;
constexpr double kTurnRange = 0.6283185307179586;
constexpr double kSideSparseRate = 0.999;

// Point values come from files and may be anything. Each is taken within a
// range that holds every value the panels and their thumbnails use (Density
// down to -80, Length up to 5), so the render stays bounded; Side sparse is
// taken within 0..1, where the spacing is at least one pixel.
constexpr double kMaxLength = 5.0;
constexpr double kMaxDensity = 1000.0;
constexpr double kMaxAngleValue = 1000.0;

double Bounded(double value, double low, double high)
{
    return ValueWithin(value, low, high, 0.0);
}

// Whether x lies where RoundPixel adds a half and truncates.
bool IsNonNegativePixel(double x)
{
    return x >= 0.0 && x < 2147483647.0;
}

// RoundPixel of an x for which IsNonNegativePixel holds.
int RoundNonNegative(double x)
{
    return static_cast<int>(x + 0.5);
}

double ThicknessRate(double rate, double fallback)
{
    return ValueWithin(rate, 0.0, CBlockEyebrow::kMaxThicknessRate, fallback);
}

// The border's inside, its rows found once: the walks ask for many cells. A
// row whose cells lie in one block (as a mask's rows do) is read through its
// start; any other through the grid's segments.
class CInside {
public:
    explicit CInside(const TGrid<uint8_t>& mask) : m_mask(mask), m_left(mask.left), m_top(mask.top)
    {
        const int64_t width = std::max<int64_t>(0, int64_t{mask.right} - mask.left + 1);
        const int height = std::max(
            0, std::min(mask.rows.GetCount(),
                        static_cast<int>(std::min<int64_t>(int64_t{mask.bottom} - mask.top + 1, INT32_MAX))));
        m_rows.resize(static_cast<std::size_t>(height));
        for (int r = 0; r < height; ++r) {
            const TSegmentArray<uint8_t>& row = mask.rows[r];
            const int count = static_cast<int>(std::min<int64_t>(row.GetCount(), width));
            m_rows[static_cast<std::size_t>(r)] = CRow{row.ContiguousData(count), count};
        }
    }

    bool At(int x, int y) const
    {
        const uint64_t row = static_cast<uint64_t>(int64_t{y} - m_top);
        if (row >= m_rows.size())
            return false;
        const CRow& cells = m_rows[row];
        const uint64_t column = static_cast<uint64_t>(int64_t{x} - m_left);
        if (column >= static_cast<uint64_t>(cells.count))
            return false;
        const int c = static_cast<int>(column);
        return (cells.start != nullptr ? cells.start[c] : m_mask.rows[static_cast<int>(row)][c]) != 0;
    }

private:
    struct CRow {
        const uint8_t* start = nullptr; // null when the row's cells are segmented
        int count = 0;                  // cells of the row inside the mask's bounds
    };
    const TGrid<uint8_t>& m_mask;
    int64_t m_left;
    int64_t m_top;
    std::vector<CRow> m_rows;
};

// The values of one ridge sample that its strands share.
struct CSampleStrands {
    double angle = 0.0;   // a0
    double turn = 0.0;    // angle change over a side's reach
    double length = 0.0;  // L
    double spacing = 1.0; // w0
    double extra = 0.0;   // dw
};

// The strand walk of one render: the sides of every ridge sample, the draw
// counter of the random table and the marking of the strands.
class CEyebrowWalk {
public:
    CEyebrowWalk(CEyebrowStrands& strands, const TGrid<uint8_t>* mask, int size, CWorkBudget& budget)
        : m_strands(strands), m_size(size), m_budget(budget)
    {
        if (mask != nullptr)
            m_inside.emplace(*mask);
    }

    // Side A from the sample pixel along the normal, side B from one pixel
    // behind it the other way, turning in opposite senses.
    void Sample(const CCurveSample& sample, const CSampleStrands& values)
    {
        if (m_budget.IsSpent())
            return;
        const double nx = -sample.uy, ny = sample.ux;
        const double px = sample.px, py = sample.py;
        Side(px, py, nx, ny, -values.turn, values);
        Side(px - nx, py - ny, -nx, -ny, values.turn, values);
    }

private:
    // How many whole steps from o along u stay inside the border: S when all
    // S steps do, else the first step outside minus one.
    int Reach(double ox, double oy, double ux, double uy)
    {
        // The steps' pixels lie between the first and step S's (each
        // coordinate moves one way): when both are non-negative, so are all.
        const double ex = ox + m_size * ux, ey = oy + m_size * uy;
        if (IsNonNegativePixel(ox) && IsNonNegativePixel(oy) && IsNonNegativePixel(ex) &&
            IsNonNegativePixel(ey))
            return ReachWith(ox, oy, ux, uy, RoundNonNegative);
        return ReachWith(ox, oy, ux, uy, RoundPixel);
    }

    template <class Round>
    int ReachWith(double ox, double oy, double ux, double uy, Round round)
    {
        int i = 0;
        while (i < m_size) {
            if (!m_inside || !m_inside->At(round(ox + i * ux), round(oy + i * uy)))
                return i - 1;
            if (!m_budget.Spend(1))
                return 0;
            ++i;
        }
        return m_size;
    }

    void Side(double ox, double oy, double ux, double uy, double change, const CSampleStrands& values)
    {
        const int n = Reach(ox, oy, ux, uy);
        if (n <= 0)
            return;
        for (int j = 0; j <= n && m_budget.Spend(1); ++j) {
            const double f = static_cast<double>(j) / n;
            // The spacing is a whole number of at least one pixel.
            const int w = std::max(1, RoundPixel(values.spacing + f * values.extra));
            const uint32_t r = g_randomTable[m_draw];
            if (++m_draw == kRandomTableSize)
                m_draw = 0;
            if (r % static_cast<uint32_t>(w) == 0)
                m_strands.Strand(ox + j * ux, oy + j * uy, values.angle + f * change, values.length);
        }
    }

    CEyebrowStrands& m_strands;
    std::optional<CInside> m_inside; // none for a border without an inside
    int m_size;
    CWorkBudget& m_budget;
    int m_draw = 0; // the next draw's place in the random table
};

// The largest Length over the ridge's follow roots, at least 0.
double LargestLength(const CCurve& ridge)
{
    double largest = 0.0;
    for (CCurvePoint* p = ridge.points.head; p != nullptr; p = p->next)
        largest = std::max(largest, Bounded(EyebrowLength(*p->GetFollowRoot()), -kMaxLength, kMaxLength));
    return largest;
}

} // namespace

// ---------------------------------------------------------------------------
// Strands

namespace {

CRectangle GratingRect(const CGrating_& grating)
{
    if (grating.width <= 0 || grating.height <= 0)
        return CRectangle{0, 0, -1, -1};
    return CRectangle{grating.left, grating.top, grating.right, grating.bottom};
}

// floor(v) (ceil(v) when up) within [low, high].
int64_t WholeWithin(double v, int64_t low, int64_t high, bool up)
{
    if (!(v > static_cast<double>(low)))
        return low;
    if (!(v < static_cast<double>(high)))
        return high;
    return static_cast<int64_t>(up ? std::ceil(v) : std::floor(v));
}

} // namespace

CEyebrowStrands::CEyebrowStrands(CMarkWindow& marks, CGrating_& grating, double rootThickness,
                                 double tipThickness, CWorkBudget* budget)
    : m_marks(marks), m_grating(grating), m_area(GratingRect(grating)), m_root(rootThickness),
      m_tip(tipThickness), m_budget(budget)
{
    if (!m_area.IsEmpty()) {
        m_states.Find(grating.states.rows, grating.height);
        m_weights.Find(grating.weights.rows, grating.height);
    }
}

void CEyebrowStrands::Strand(double qx, double qy, double angle, double length)
{
    const int count = RoundPixel(length);
    const double dx = std::cos(angle), dy = std::sin(angle);
    // Only points whose stamp can reach the grid change anything: walk those.
    const double reach = std::max(std::fabs(m_root), std::fabs(m_tip)) / 2.0 + 4.0;
    int64_t first = 0, last = count;
    if (!StepsWithin(qx, qy, dx, dy, m_area, reach, first, last))
        return;
    Place(qx, qy, dx, dy, first, last, reach);
    for (int64_t i = first; i <= last && !IsSpent(); ++i) {
        double g = m_root;
        if (count != 0) {
            const double f = static_cast<double>(i) / count;
            g = (1 - f) * m_root + f * m_tip;
        }
        Stamp(qx + static_cast<double>(i) * dx, qy + static_cast<double>(i) * dy, dx, dy, g);
    }
    Commit();
}

void CEyebrowStrands::Place(double qx, double qy, double dx, double dy, int64_t first, int64_t last,
                            double reach)
{
    // A stamp of thickness g marks cells up to g / 2 + 2 pixels across the
    // strand from its point, its sub-samples a third of a pixel along it, and
    // rounding moves each half a pixel: every cell the walk marks lies within
    // reach (the thicker end's half plus 4) of a walked point. The window is
    // those points' bounds widened by reach, cut to the area.
    const double x0 = qx + static_cast<double>(first) * dx, x1 = qx + static_cast<double>(last) * dx;
    const double y0 = qy + static_cast<double>(first) * dy, y1 = qy + static_cast<double>(last) * dy;
    const CRectangle& a = m_area;
    const int64_t left = WholeWithin(std::min(x0, x1) - reach, a.left, a.right, false);
    const int64_t top = WholeWithin(std::min(y0, y1) - reach, a.top, a.bottom, false);
    const int64_t right = WholeWithin(std::max(x0, x1) + reach, a.left, a.right, true);
    const int64_t bottom = WholeWithin(std::max(y0, y1) + reach, a.top, a.bottom, true);
    // The window never exceeds the area, which the render found to fit; one
    // that would hold no pixel of it holds none.
    if (std::min(x0, x1) - reach > a.right || std::max(x0, x1) + reach < a.left ||
        std::min(y0, y1) - reach > a.bottom || std::max(y0, y1) + reach < a.top)
        m_marks.Place(CRectangle{0, 0, -1, -1});
    else
        m_marks.Place(CRectangle{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right),
                                 static_cast<int>(bottom)});
}

template <bool inside, bool nonNegative>
void CEyebrowStrands::Mark(double qx, double qy, double dx, double dy, double coverage)
{
    if (m_budget != nullptr)
        m_budget->Spend(1);
    auto mark = [this](double x, double y, int32_t state, double value, auto&& replace) {
        if constexpr (nonNegative)
            m_marks.MarkInside(RoundNonNegative(x), RoundNonNegative(y), state, value, replace);
        else if constexpr (inside)
            m_marks.MarkInside(RoundPixel(x), RoundPixel(y), state, value, replace);
        else
            m_marks.Mark(RoundPixel(x), RoundPixel(y), state, value, replace);
    };
    mark(qx, qy, CEyebrowStrands::kMarkDirect, coverage, [coverage](CMarkCell& cell) {
        if (cell.state == CEyebrowStrands::kMarkSubSample) {
            cell.state = CEyebrowStrands::kMarkDirect;
            cell.value = coverage;
        }
    });
    // Two sub-samples a third of a pixel behind and (just under) ahead along
    // the strand fill the gaps of slanted strands; they only take free cells.
    constexpr double behind = CEyebrowStrands::kSubSampleStart;
    constexpr double ahead = CEyebrowStrands::kSubSampleStart + CEyebrowStrands::kSubSampleStep;
    mark(qx + behind * dx, qy + behind * dy, CEyebrowStrands::kMarkSubSample, coverage, [](CMarkCell&) {});
    mark(qx + ahead * dx, qy + ahead * dy, CEyebrowStrands::kMarkSubSample, coverage, [](CMarkCell&) {});
}

bool CEyebrowStrands::IsWithinArea(double px, double py, double inset) const
{
    return px - inset >= m_area.left && px + inset <= m_area.right && py - inset >= m_area.top &&
           py + inset <= m_area.bottom;
}

// A stamp's cells lie within its farthest offset across the strand (v, 0 for
// a thin one) and a third of a pixel along it from its point, and rounding
// moves them half a pixel. A point further than v + 1 inside the area thus
// marks only cells of the area, and of the window, which widens the strand's
// points by reach (more than v + 1) within the area: such a stamp marks with
// no test per cell.
void CEyebrowStrands::Stamp(double px, double py, double dx, double dy, double g)
{
    // Inside an area of non-negative pixels, the points rounded lie at least
    // 2/3 of a pixel inside it too.
    const bool nonNegative = m_area.left >= 0 && m_area.top >= 0;
    if (!(g > 1)) {
        if (!IsWithinArea(px, py, 1.0))
            Mark<false, false>(px, py, dx, dy, g);
        else if (nonNegative)
            Mark<true, true>(px, py, dx, dy, g);
        else
            Mark<true, false>(px, py, dx, dy, g);
        return;
    }
    const int t = g < 2147483647.0 ? static_cast<int>(std::ceil(g)) : RoundOutward(g);
    const int u = static_cast<int>(g / 2);
    const int v = t - u;
    const double fraction = 1 - (t - g);
    if (!IsWithinArea(px, py, v + 1.0))
        StampOffsets<false, false>(px, py, dx, dy, u, v, fraction);
    else if (nonNegative)
        StampOffsets<true, true>(px, py, dx, dy, u, v, fraction);
    else
        StampOffsets<true, false>(px, py, dx, dy, u, v, fraction);
}

template <bool inside, bool nonNegative>
void CEyebrowStrands::StampOffsets(double px, double py, double dx, double dy, int u, int v, double fraction)
{
    Mark<inside, nonNegative>(px, py, dx, dy, 1);
    const double sx = -dy, sy = dx;
    // Offsets whose marks fall outside the grid change nothing: skip them. A
    // point inside keeps every offset: no narrowing is needed.
    int64_t first = 1, last = u;
    if (inside || StepsWithin(px, py, -sx, -sy, m_area, 2.0, first, last)) {
        for (int64_t k = first; k <= last; ++k)
            Mark<inside, nonNegative>(px - k * sx, py - k * sy, dx, dy, 1);
    }
    first = 1;
    last = v;
    if (inside || StepsWithin(px, py, sx, sy, m_area, 2.0, first, last)) {
        for (int64_t k = first; k <= last; ++k)
            Mark<inside, nonNegative>(px + k * sx, py + k * sy, dx, dy, k == v ? fraction : 1);
    }
}

bool CEyebrowStrands::IsSpent() const
{
    return m_budget != nullptr && m_budget->IsSpent();
}

void CEyebrowStrands::Commit()
{
    const int left = m_grating.left, top = m_grating.top;
    m_marks.Drain([&](int x, int y, const CMarkCell& mark) {
        const int r = y - top, c = x - left;
        AddCoverageTo(m_states.At(r, c).weight, m_weights.At(r, c), mark.value);
    });
}

// ---------------------------------------------------------------------------
// Construction and virtual operations

CBlockEyebrow::CBlockEyebrow()
{
    typeCode = BlockTypeEyebrow;
}

CBlockEyebrow::~CBlockEyebrow() = default;

bool CBlockEyebrow::UsesPointPeakPosition(const CCurve* curve) const
{
    return curve != nullptr && curve == tail;
}
bool CBlockEyebrow::UsesPointMainWeight(const CCurve* curve) const
{
    return curve != nullptr && curve == tail;
}
bool CBlockEyebrow::UsesPointWidth(const CCurve* curve) const
{
    return curve != nullptr && curve == tail;
}
bool CBlockEyebrow::UsesPointAsymmetricWidth(const CCurve* curve) const
{
    return curve != nullptr && curve == tail;
}
bool CBlockEyebrow::UsesPointFifthValue(const CCurve* curve) const
{
    return curve != nullptr && curve == tail;
}

bool CBlockEyebrow::HasTwoColors() const
{
    return false;
}

bool CBlockEyebrow::HasColorModes() const
{
    return false;
}

void CBlockEyebrow::Archive(CMyFile& file)
{
    CBlock::Archive(file);
    file.BeginChunk();
    file.Serialize(startThicknessRate);
    file.Serialize(endThicknessRate);
    file.EndChunk();
    if (file.mode == CMyFile::kModeRead) {
        startThicknessRate = ThicknessRate(startThicknessRate, kDefaultStartThicknessRate);
        endThicknessRate = ThicknessRate(endThicknessRate, kDefaultEndThicknessRate);
    }
}

void CBlockEyebrow::FlipRotate()
{
    if (count == 0)
        return;
    // Each follow root once, however many ridge points follow it.
    std::vector<CCurvePoint*> roots;
    for (CCurvePoint* p = tail->points.head; p != nullptr; p = p->next) {
        CCurvePoint* root = p->GetFollowRoot();
        if (std::find(roots.begin(), roots.end(), root) == roots.end())
            roots.push_back(root);
    }
    for (CCurvePoint* root : roots)
        EyebrowRotate(*root) = 1 - EyebrowRotate(*root);
}

void CBlockEyebrow::BeforeMirrorHorizontal()
{
    FlipRotate();
}

void CBlockEyebrow::BeforeMirrorVertical()
{
    FlipRotate();
}

CBlock* CBlockEyebrow::GetClassicPrototype()
{
    static CBlockEyebrow prototype;
    return &prototype;
}

// ---------------------------------------------------------------------------
// Shapes

namespace {

struct CPointSpec {
    double x, y;
};

// Density, Side sparse, Rotate, Rotate to center, Length.
struct CRidgeValues {
    double density, sideSparse, rotate, rotateToCenter, length;
};

void SetRidgeValues(CCurvePoint& point, const CRidgeValues& v)
{
    CCurvePoint& root = *point.GetFollowRoot();
    EyebrowDensity(root) = v.density;
    EyebrowSideSparse(root) = v.sideSparse;
    EyebrowRotate(root) = v.rotate;
    EyebrowRotateToCenter(root) = v.rotateToCenter;
    EyebrowLength(root) = v.length;
}

CCurve* AddNamedCurve(CBlock& block, const char16_t* name, bool open, const std::vector<CPointSpec>& points)
{
    CCurve* curve = block.AddNew();
    curve->name = name;
    curve->open = open ? 1 : 0;
    curve->selected = 1;
    for (const CPointSpec& spec : points) {
        CCurvePoint* p = curve->AddPoint();
        p->x = spec.x;
        p->y = spec.y;
        p->selected = 1;
    }
    return curve;
}

// A ridge whose first and last points follow the border's first and fourth.
CCurve* AddRidge(CBlock& block, const CCurve& border)
{
    CCurve* ridge = block.AddNew();
    ridge->name = u"Ridge";
    ridge->open = 1;
    ridge->selected = 1;
    ridge->AddPoint()->followed = border.points.head;
    CCurvePoint* middle = ridge->AddPoint();
    middle->x = 0.5;
    middle->y = 0.55;
    middle->selected = 1;
    ridge->AddPoint()->followed = border.points.head->next->next->next;
    return ridge;
}

} // namespace

void CBlockEyebrow::BuildDefaultShape()
{
    RemoveAll();
    typeCode = BlockTypeEyebrow;
    name = u"New eyebrow";
    SetStrandColours(colorPair);
    CCurve* border =
        AddNamedCurve(*this, u"Border", false,
                      {{0.1, 0.675}, {0.1, 0.575}, {0.5, 0.45}, {1.0, 0.6}, {0.5, 0.6}, {0.175, 0.7}});
    border->points.head->flags |= kPointFixed;
    border->points.head->next->next->next->flags |= kPointFixed;
    CCurve* ridge = AddRidge(*this, *border);
    CCurvePoint* p = ridge->points.head;
    SetRidgeValues(*p, {0.4, 0.3, 0.25, 0.25, 0.5});
    SetRidgeValues(*p->next, {0.5, 0.2, 0.5, 0.5, 0.5});
    SetRidgeValues(*p->next->next, {0.4, 0.2, 0.5, 0.5, 0.4});
}

std::unique_ptr<CBlockEyebrow> MakeEyebrowIconPrototype()
{
    auto block = std::make_unique<CBlockEyebrow>();
    block->name = u"Eyebrow icon";
    SetStrandColours(block->colorPair);
    block->startThicknessRate = 5.0;
    block->endThicknessRate = 2.5;
    CCurve* border = AddNamedCurve(*block, u"Border", false,
                                   {{0, 0.5}, {0, 1.0}, {1.0, 0.85}, {1.0, 0.5}, {1.0, 0.15}, {0, 0}});
    border->selected = 0;
    int index = 0;
    for (CCurvePoint* p = border->points.head; p != nullptr; p = p->next, ++index) {
        p->selected = 0;
        if (index == 0 || index == 3)
            p->flags |= kPointFixed;
        else
            p->breakPoint = 1;
    }
    CCurve* ridge = AddRidge(*block, *border);
    for (CCurvePoint* p = ridge->points.head; p != nullptr; p = p->next)
        SetRidgeValues(*p, {0.5, 0.3, 0.5, 0.5, 0.5});
    return block;
}

CBlockEyebrow& GetEyebrowIconPrototype()
{
    static CBlockEyebrow* const prototype = MakeEyebrowIconPrototype().release();
    return *prototype;
}

// ---------------------------------------------------------------------------
// Render

double CBlockEyebrow::GetDraftReduction() const
{
    return 3.0;
}

bool CBlockEyebrow::Go(CGrating_& grating, CWorldBounds* outBounds, const CPaintNormalBase& view,
                       CBackgroundThreadPaintBase* thread, EBufferObject target, EUpdateUrgency urgency,
                       const CUpdateUrgency* record, const CRectangle* clip)
{
    if (count != 2 || head->points.count < 2 || tail->points.count < 2)
        return false;
    const double scale = view.zoom * 800.0;
    if (!std::isfinite(scale) || !(scale > 0.0))
        return false;
    FadeSecondColour(colorPair, colourLock);

    CCurve* border = head;
    CCurve* ridge = tail;
    CCurveOutline* borderOutline = border->GetOutline(target);
    CCurveOutline* ridgeOutline = ridge->GetOutline(target);
    if (borderOutline == nullptr || ridgeOutline == nullptr)
        return false;
    // The border's inside is filled once the grating is known to fit; it is
    // not cut to the clip: strands walk the whole border, so a render cut to
    // a part of the view draws there what the whole render draws.
    borderOutline->Prepare(view, border, this, false, urgency, record, clip);
    if (CBackgroundThreadBase::ShouldStop(thread))
        return false;
    if (borderOutline->samples.GetCount() == 0 || borderOutline->minX > borderOutline->maxX ||
        borderOutline->minY > borderOutline->maxY)
        return false;
    // An outline that stayed open (at most two pixels) has no inside.
    const bool closed = borderOutline->open == 0;

    const int size =
        std::max(borderOutline->maxX - borderOutline->minX, borderOutline->maxY - borderOutline->minY);
    const double strandRate = size * kLengthRate;
    const int margin = RoundOutward(strandRate * LargestLength(*ridge));
    const int left = ClampToInt(int64_t{borderOutline->minX} - margin);
    const int top = ClampToInt(int64_t{borderOutline->minY} - margin);
    const int right = ClampToInt(int64_t{borderOutline->maxX} + margin);
    const int bottom = ClampToInt(int64_t{borderOutline->maxY} + margin);
    if (outBounds != nullptr) {
        if (closed && !borderOutline->BuildMask(nullptr))
            return false;
        outBounds->left = left / scale;
        outBounds->top = top / scale;
        outBounds->right = right / scale;
        outBounds->bottom = bottom / scale;
        return true;
    }
    if (!grating.SetRect(left, top, right, bottom, clip, 0))
        return false;
    if (closed && !borderOutline->BuildMask(nullptr))
        return false;
    const CRectangle area{grating.left, grating.top, grating.right, grating.bottom};

    if (!ridgeOutline->Prepare(view, ridge, this, false, urgency, record, clip))
        return false;
    if (CBackgroundThreadBase::ShouldStop(thread))
        return false;

    const double sparse = static_cast<double>(size) * size * kSparseSpacingRate;
    const double dense = static_cast<double>(size) * size * kDenseSpacingRate;
    const double unit = size * kThicknessUnitRate;
    const double rootThickness = ThicknessRate(startThicknessRate, kDefaultStartThicknessRate) * unit;
    const double tipThickness = ThicknessRate(endThicknessRate, kDefaultEndThicknessRate) * unit;

    // The thread's kept marking window, placed over one strand at a time: a
    // render marks a strand's bounds, not a grid over its whole rectangle. A
    // strand of a damaged record may span the rectangle: a grid of its cells
    // must fit.
    CRectangle cut;
    if (!CutWorkRect(area, nullptr, sizeof(CMarkCell), cut))
        return false;
    CMarkWindowLease marks;
    CWorkBudget budget(area);
    CEyebrowStrands strands(*marks, grating, rootThickness, tipThickness, &budget);
    const TGrid<uint8_t>* mask = closed ? &borderOutline->mask : nullptr;
    CEyebrowWalk walk(strands, mask, size, budget);

    const TSegmentArray<CCurveSample>& samples = ridgeOutline->samples;
    if (thread != nullptr)
        thread->progress.Reset(samples.GetCount(), 0);
    samples.ForEach([&](const CCurveSample& sample) {
        if (thread != nullptr)
            thread->progress.Next();
        CSampleStrands values;
        const double density = Bounded(sample.width, -kMaxDensity, kMaxDensity);
        const double sideSparse = Bounded(sample.peakPosition, 0.0, 1.0);
        const double rotate = Bounded(sample.mainWeight, -kMaxAngleValue, kMaxAngleValue);
        const double rotateToCenter = Bounded(sample.asymmetricWidth, -kMaxAngleValue, kMaxAngleValue);
        values.length = strandRate * Bounded(sample.extraValue, -kMaxLength, kMaxLength);
        values.angle = VectorAngle(sample.ux, sample.uy) + (rotate - 0.5) * kRotateRange;
        values.turn = rotateToCenter * kTurnRange;
        values.spacing = std::max(1.0, (1 - density) * sparse + density * dense);
        values.extra = values.spacing / (1 - sideSparse * kSideSparseRate) - values.spacing;
        walk.Sample(sample, values);
    });
    return true;
}

// ---------------------------------------------------------------------------
// Setters

void CBlockEyebrow::SetStartThicknessRate(SSetterChange& change, double value, EUpdateUrgency urgency)
{
    startThicknessRate = value;
    change.MarkForRender(urgency, this);
}

void CBlockEyebrow::SetEndThicknessRate(SSetterChange& change, double value, EUpdateUrgency urgency)
{
    endThicknessRate = value;
    change.MarkForRender(urgency, this);
}

void CBlockEyebrow::LoadDefault(SSetterChange& change)
{
    startThicknessRate = kDefaultStartThicknessRate;
    endThicknessRate = kDefaultEndThicknessRate;
    change.MarkForRender(UpdateUrgencyFull, this);
}

namespace {

using CEyebrow = CBlockEyebrow;

constexpr SSetter kEyebrowSetters[] = {
    MakeSetter<&CEyebrow::SetStartThicknessRate>(BlockTypeEyebrow, u"Eyebrow::SetStartThicknessRate"),
    MakeSetter<&CEyebrow::SetEndThicknessRate>(BlockTypeEyebrow, u"Eyebrow::SetEndThicknessRate"),
    MakeSetter<&CEyebrow::LoadDefault>(BlockTypeEyebrow, u"Eyebrow::LoadDefault"),
    MakeCurveValueSetter<kEyebrowRotateToCenter>(BlockTypeEyebrow, u"Eyebrow::SetRotateToCenterCurve"),
    MakeCurveValueSetter<kEyebrowLength>(BlockTypeEyebrow, u"Eyebrow::SetLengthCurve"),
    MakeCurveValueSetter<kEyebrowDensity>(BlockTypeEyebrow, u"Eyebrow::SetDensityCurve"),
    MakeCurveValueSetter<kEyebrowSideSparse>(BlockTypeEyebrow, u"Eyebrow::SetSideSparseCurve"),
    MakeCurveValueSetter<kEyebrowRotate>(BlockTypeEyebrow, u"Eyebrow::SetRotateCurve"),
    MakePointValueSetter<kEyebrowRotateToCenter>(BlockTypeEyebrow, u"Eyebrow::SetRotateToCenterPoint"),
    MakePointValueSetter<kEyebrowLength>(BlockTypeEyebrow, u"Eyebrow::SetLengthPoint"),
    MakePointValueSetter<kEyebrowDensity>(BlockTypeEyebrow, u"Eyebrow::SetDensityPoint"),
    MakePointValueSetter<kEyebrowSideSparse>(BlockTypeEyebrow, u"Eyebrow::SetSideSparsePoint"),
    MakePointValueSetter<kEyebrowRotate>(BlockTypeEyebrow, u"Eyebrow::SetRotatePoint"),
};

} // namespace

// ---------------------------------------------------------------------------
// Panels

namespace {

// The icon prototype as every eyebrow panel starts it.
void SetIconBaseline(CBlockEyebrow& icon)
{
    StoreCurvePointValues(*icon.tail, kEyebrowRotateToCenter, 0.5);
    StoreCurvePointValues(*icon.tail, kEyebrowLength, 2.5);
    StoreCurvePointValues(*icon.tail, kEyebrowDensity, -40);
    StoreCurvePointValues(*icon.tail, kEyebrowSideSparse, 0.3);
    StoreCurvePointValues(*icon.tail, kEyebrowRotate, 0.5);
    icon.startThicknessRate = 5.0;
    icon.endThicknessRate = 2.5;
}

// The ridge panels' rows, in panel order.
const CPointValueRow kRidgeRows[] = {
    {u"Rotate to center", u"eyebrow_rotate_to_center_curve_0x%p", u"eyebrow_rotate_to_center_point_0x%p",
     u"Eyebrow::SetRotateToCenterCurve", u"Eyebrow::SetRotateToCenterPoint", kEyebrowRotateToCenter, 0, 1,
     [](double v) { return v; }, true, 0.5},
    {u"Length", u"eyebrow_length_curve_0x%p", u"eyebrow_length_point_0x%p", u"Eyebrow::SetLengthCurve",
     u"Eyebrow::SetLengthPoint", kEyebrowLength, 1.0, 5.0, [](double v) { return (0.8 * v + 0.2) * 5; }, true,
     2.5},
    {u"Density", u"eyebrow_density_curve_0x%p", u"eyebrow_density_point_0x%p", u"Eyebrow::SetDensityCurve",
     u"Eyebrow::SetDensityPoint", kEyebrowDensity, -80, -10, [](double v) { return 70 * v - 80; }, true, -50},
    {u"Side sparse", u"eyebrow_side_sparse_curve_0x%p", u"eyebrow_side_sparse_point_0x%p",
     u"Eyebrow::SetSideSparseCurve", u"Eyebrow::SetSideSparsePoint", kEyebrowSideSparse, 0, 0.8,
     [](double v) { return 0.8 * v; }, true, 0.3},
    {u"Rotate", u"eyebrow_rotate_curve_0x%p", u"eyebrow_rotate_point_0x%p", u"Eyebrow::SetRotateCurve",
     u"Eyebrow::SetRotatePoint", kEyebrowRotate, 0, 1, [](double v) { return v; }, true, 0.5},
};

// The ridge rows for the whole curve (point null) or for one point.
void AppendRidgeRows(CPanelText& panel, const CBlockEyebrow& block, CCurve& ridge, CCurvePoint* point)
{
    CBlockEyebrow& icon = GetEyebrowIconPrototype();
    SetIconBaseline(icon);
    AppendPointValueRows(panel, block, ridge, point, icon, *icon.tail, kRidgeRows);
}

} // namespace

bool CBlockEyebrow::BuildBlockPanel(CBlockDocument* document)
{
    CPanelText* panel = document != nullptr ? document->GetPanelText() : nullptr;
    if (panel == nullptr)
        return false;
    CBlockEyebrow& icon = GetEyebrowIconPrototype();
    SetIconBaseline(icon);

    const double start = startThicknessRate;
    icon.endThicknessRate = 3.0;
    const double startSettings[3] = {3.0, 10.0, start * 0.7 * 10 + 3};
    const CSliderIcons startIcons =
        RenderSliderIcons(icon, startSettings, [&](double x) { icon.startThicknessRate = x; });
    AppendSetterSlider(*panel, u"Root thickness", u"eyebrow_start_thickness_rate_0x%p", *this, start,
                       startIcons, FormatSetterCommand(u"Eyebrow::SetStartThicknessRate", *this));

    const double end = endThicknessRate;
    icon.startThicknessRate = 6.5;
    const double endSettings[3] = {0.0, 10.0, end * 10};
    const CSliderIcons endIcons =
        RenderSliderIcons(icon, endSettings, [&](double x) { icon.endThicknessRate = x; });
    AppendSetterSlider(*panel, u"Tip thickness", u"eyebrow_end_thickness_rate_0x%p", *this, end, endIcons,
                       FormatSetterCommand(u"Eyebrow::SetEndThicknessRate", *this));

    panel->AppendLoadDefaultButton(FormatSetterCommand(u"Eyebrow::LoadDefault", *this));
    return true;
}

bool CBlockEyebrow::BuildCurvePanel(CBlockDocument* document, CCurve* curve)
{
    CPanelText* panel = document != nullptr ? document->GetPanelText() : nullptr;
    if (panel == nullptr || curve == nullptr || curve != tail)
        return false;
    AppendRidgeRows(*panel, *this, *curve, nullptr);
    return true;
}

bool CBlockEyebrow::BuildPointPanel(CBlockDocument* document, CCurve* curve, CCurvePoint* point)
{
    CPanelText* panel = document != nullptr ? document->GetPanelText() : nullptr;
    if (panel == nullptr || curve == nullptr || curve != tail || point == nullptr)
        return false;
    AppendRidgeRows(*panel, *this, *curve, point);
    return true;
}

// ---------------------------------------------------------------------------
// The type's descriptor

namespace {

// New eyebrows thin from half the thickness at the start to a quarter.
void SetUpNewEyebrow(CBlock& block)
{
    auto& eyebrow = static_cast<CBlockEyebrow&>(block);
    eyebrow.startThicknessRate = 0.5;
    eyebrow.endThicknessRate = 0.25;
}

constexpr CClassicPrototypeEntry kEyebrowPrototypes[] = {{u"Eyebrow", BlockTypeEyebrow, 0}};

const CClassicPart kEyebrowClassic{kEyebrowPrototypes, u"Loading Eyebrow...", 5,
                                   NewClassicBlockOfType<CBlockEyebrow>};

} // namespace

const CBlockTypeInfo kEyebrowBlockType{
    BlockTypeEyebrow,
    u"eyebrow",
    u"Eyebrow",
    AddBlockOfType<CBlockEyebrow>,
    SetUpNewEyebrow,
    kEyebrowSetters,
    {ENewBlockRow::kClassic, u"Eyebrow", u"new_eyebrow_block.png", u"new_eyebrow_block", true, true, u""},
    &kEyebrowClassic,
};
