#include "blocks/render/hair_rendering.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "blocks/document_services.h"
#include "blocks/render/geometry_helpers.h"
#include "blocks/render/strand_grids.h"
#include "blocks/render/stroke_grid.h"
#include "foundation/curves/curve.h"
#include "foundation/curves/spline.h"
#include "foundation/maths/rectangle.h"
#include "foundation/maths/small_helpers.h"
#include "foundation/raster/view_geometry.h"

namespace {

// Asks for the cache line of p to be brought towards the cache. On x86-64 as
// an instruction of its own: GCC 12 drops a __builtin_prefetch that follows a
// test of the grid's bounds.
inline void PrefetchLine(const void* p)
{
#if defined(__x86_64__)
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
    __builtin_prefetch(p);
#endif
}

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = kPi / 2;
constexpr int kSplinePoints = 7;

// Half away from zero, in doubles (for radii that may exceed the int range).
double RoundWhole(double v)
{
    return std::trunc(v < 0 ? v - 0.5 : v + 0.5);
}

// Half away from zero for a position known to lie well within the int range
// (the hot loops; Round saturates and takes NaN for everything else).
inline int RoundPixel(double v)
{
    return static_cast<int>(v < 0 ? v - 0.5 : v + 0.5);
}

// The work one render may do, in elementary steps (a probe of a guide walk, a
// cell of the propagation or of a part-line disc, a ray visit, a strand step,
// a stamped cell, a filled point): kWorkPerPixel for every pixel of a square
// kBudgetUnits canvas units wide at the render's zoom, and at least kMinWork.
// It scales with the zoom like the work of a block does, so it bounds the
// block's size in canvas units: at the default density a block about twelve
// units across stays within it, at the highest density (a render of minutes
// at zoom 1) about two. A block that asks for more - a Border dozens of
// canvases wide, many guides across it, as only a damaged record brings - is
// not rendered; its area is refused up front when it exceeds a sixteenth of
// the budget, before its grids take the memory.
constexpr double kBudgetUnits = 8.0;
constexpr double kWorkPerPixel = 64.0;
constexpr int64_t kMinWork = int64_t{1} << 24;
constexpr int64_t kMaxWork = int64_t{1} << 52;

int64_t WorkBudget(double zoom)
{
    const double side = 800.0 * zoom * kBudgetUnits;
    const double work = kWorkPerPixel * side * side;
    if (!(work < static_cast<double>(kMaxWork)))
        return kMaxWork;
    return std::max(kMinWork, static_cast<int64_t>(work));
}

// An outline's samples (and mask), kept in the call when the outline is a
// shared temporary that later guides would hand out again.
struct CHeldOutline {
    const TSegmentArray<CCurveSample>* samples = nullptr;
    const TGrid<uint8_t>* mask = nullptr;
    CRectangle rect{0, 0, -1, -1};
    TSegmentArray<CCurveSample> samplesCopy;
    TGrid<uint8_t> maskCopy;

    void Take(const CCurveOutline& outline, bool copy, bool withMask)
    {
        rect = CRectangle{outline.minX, outline.minY, outline.maxX, outline.maxY};
        if (!copy) {
            samples = &outline.samples;
            mask = withMask ? &outline.mask : nullptr;
            return;
        }
        samplesCopy = outline.samples;
        samples = &samplesCopy;
        if (withMask) {
            maskCopy = outline.mask;
            mask = &maskCopy;
        }
    }
};

// Where the stroke grid's stamps land: a position relative to the mask's
// top-left cell is moved to the weight grid; outside it a scratch cell takes
// the stamp, so it goes nowhere.
struct CHairCellAt {
    int dx = 0;
    int dy = 0;
    int width = 0;
    int height = 0;
    CGrating_* grating = nullptr;
    // Whether every cell of the area (width by height cells from the mask's
    // top-left one) lies in the grid: the stroke grid stamps only there, so a
    // merge need not check its cell.
    bool holdsArea = false;
    // The scratch cell.
    CGratingNormal normal{};
    double weight = 0.0;
    double secondValue = 0.0;
    CGratingStates states{};
    CGratingDistances distances{};

    bool Contains(int x, int y) const
    {
        const int64_t gx = static_cast<int64_t>(x) + dx, gy = static_cast<int64_t>(y) + dy;
        return gx >= 0 && gy >= 0 && gx < width && gy < height;
    }

    CGratingCellRef At(int x, int y)
    {
        if (!Contains(x, y)) {
            states = CGratingStates{};
            return CGratingCellRef{normal,        weight,           secondValue,     states.normal,
                                   states.weight, distances.normal, distances.weight};
        }
        return grating->At(grating->left + x + dx, grating->top + y + dy);
    }

    static CGratingCellRef Callback(int x, int y, void* data)
    {
        return static_cast<CHairCellAt*>(data)->At(x, y);
    }

    // The stroke grid's merge (its cell source is a CHairCellAt): the default
    // rule on the three planes it changes; outside the grid nothing happens,
    // as a merge into the scratch cell has no effect.
    static void Merge(CStrokeGrid& grid, int x, int y, double coverage, double value)
    {
        static_cast<CHairCellAt*>(grid.cellAtData)->MergeAt(x, y, coverage, value);
    }
    // The merge itself, for a flush that calls it directly.
    void MergeAt(int x, int y, double coverage, double value)
    {
        if (!holdsArea && !Contains(x, y))
            return;
        const int r = y + dy, c = x + dx;
        if (!rows.empty()) {
            const CPlaneRows& row = rows[static_cast<size_t>(r)];
            CStrokeGrid::MergeCoverageInto(row.weights[c], row.secondValues[c], row.states[c].weight,
                                           coverage, value);
            return;
        }
        CGrating_& g = *grating;
        CStrokeGrid::MergeCoverageInto(g.weights.Row(r)[c], g.secondValues.Row(r)[c],
                                       g.states.Row(r)[c].weight, coverage, value);
    }
    // Asks for the cells a merge at (x, y) writes to be brought towards the
    // cache, so that a flush finds them there a few cells later.
    void PrefetchMerge(int x, int y) const
    {
        if (rows.empty() || (!holdsArea && !Contains(x, y)))
            return;
        const CPlaneRows& row = rows[static_cast<size_t>(y + dy)];
        const int c = x + dx;
        PrefetchLine(row.weights + c);
        PrefetchLine(row.secondValues + c);
        PrefetchLine(row.states + c);
    }
    // Finds the address of each row of the three planes a merge writes, when
    // every row's cells lie in one block (else merges look each cell up).
    void FindRows()
    {
        rows.clear();
        if (width <= 0)
            return;
        rows.resize(static_cast<size_t>(height));
        for (int r = 0; r < height; ++r) {
            CPlaneRows& row = rows[static_cast<size_t>(r)];
            row.weights = grating->weights.Row(r).ContiguousData(width);
            row.secondValues = grating->secondValues.Row(r).ContiguousData(width);
            row.states = grating->states.Row(r).ContiguousData(width);
            if (row.weights == nullptr || row.secondValues == nullptr || row.states == nullptr) {
                rows.clear();
                return;
            }
        }
    }

    // One row of the planes a merge writes.
    struct CPlaneRows {
        double* weights = nullptr;
        double* secondValues = nullptr;
        CGratingStates* states = nullptr;
    };
    std::vector<CPlaneRows> rows; // empty: merges look each cell up
};

// Where a position t lies on a strand's closed spline: the piece k, its
// weights a and b (as CSPLineClose::Locate gives them) and a^3 / 6 and
// b^3 / 6, which every spline evaluated there shares.
struct CSplineStep {
    int k;
    double a;
    double b;
    double a3;
    double b3;

    static CSplineStep At(double t)
    {
        CSplineStep s;
        s.k = static_cast<int>(t);
        s.a = s.k + 1 - t;
        s.b = t - s.k;
        s.a3 = s.a * s.a * s.a / 6.0;
        s.b3 = s.b * s.b * s.b / 6.0;
        return s;
    }
};

// A strand's closed spline of kSplinePoints values copied out of its segment
// arrays, evaluated at the positions a strand walk takes (within one period:
// HairSplinePosition never leaves [0, kSplinePoints)) with the very arithmetic
// of CSPLineClose::Value.
struct CStrandSpline {
    double second[kSplinePoints + 1];
    // value - second / 6 of each knot, which does not depend on the position.
    double base[kSplinePoints + 1];

    void Take(const CSPLineClose& spline)
    {
        for (int i = 0; i <= kSplinePoints; ++i) {
            second[i] = spline.second[i];
            base[i] = spline.values[i] - spline.second[i] / 6.0;
        }
    }
    double At(const CSplineStep& s) const
    {
        return s.a3 * second[s.k] + s.b3 * second[s.k + 1] + base[s.k] * s.a + base[s.k + 1] * s.b;
    }
};

// The spline steps of one cycle of a period (kSplinePoints x period steps):
// entry j is CSplineStep::At(j / period). Left empty for a cycle longer than
// kMaxCycle (only far beyond the terms the block offers); the steps are then
// worked out one by one.
struct CSplineStepTable {
    static constexpr int64_t kMaxCycle = 4096;

    int period = 1;
    std::vector<CSplineStep> steps;

    void Build(int newPeriod)
    {
        period = newPeriod;
        steps.clear();
        const int64_t cycle = static_cast<int64_t>(kSplinePoints) * period;
        if (cycle > kMaxCycle)
            return;
        steps.resize(static_cast<std::size_t>(cycle));
        for (int64_t j = 0; j < cycle; ++j)
            steps[static_cast<std::size_t>(j)] = CSplineStep::At(static_cast<double>(j) / period);
    }
};

// The spline steps of one strand walk for one period: step i lies at
// HairSplinePosition(i, period, sign), found by counting the step within its
// cycle instead of dividing it, and looked up in the period's table.
class CSplineSteps {
public:
    CSplineSteps(const CSplineStepTable& table, int sign)
        : m_table(table), m_cycle(static_cast<int64_t>(kSplinePoints) * table.period), m_sign(sign)
    {
    }
    // The current step; Advance moves to the next.
    CSplineStep Step() const
    {
        const int64_t j = m_sign > 0 ? m_u : m_cycle - m_u - 1;
        if (!m_table.steps.empty())
            return m_table.steps[static_cast<std::size_t>(j)];
        return CSplineStep::At(static_cast<double>(j) / m_table.period);
    }
    void Advance()
    {
        if (++m_u == m_cycle)
            m_u = 0;
    }

private:
    const CSplineStepTable& m_table;
    int64_t m_cycle;
    int m_sign;
    int64_t m_u = 0;
};

// The part-line ray: marks the cells it passes with the zone length L and, in
// fast mode, fades the coverage along it.
class CRayPartLine : public CRay {
public:
    bool Visit(double, double, double distance, int cellX, int cellY) override
    {
        if (++*work > budget)
            return false;
        if (cellX < partLines->left || cellX > partLines->right || cellY < partLines->top ||
            cellY > partLines->bottom)
            return false;
        if (rows != nullptr)
            rows[cellY - partLines->top][cellX - partLines->left] = length;
        else
            partLines->At(cellX, cellY) = length;
        if (fast && grating->Contains(cellX, cellY))
            grating->SecondValueAt(cellX, cellY) = std::clamp(length > 0 ? distance / length : 0.0, 0.0, 1.0);
        return true;
    }

    TGrid<double>* partLines = nullptr;
    // The address of cell 0 of each row of partLines, or null (cells looked up).
    double* const* rows = nullptr;
    double length = 0.0;
    CGrating_* grating = nullptr;
    bool fast = false;
    int64_t* work = nullptr;
    int64_t budget = 0;
};

// What a strand walk reads at every step, row by row over the mask's
// rectangle (positions relative to its top-left cell): whether the cell
// flows (its direction is known), lies inside the mask and lies on a part
// line, and the cell's direction. Made from the field and the part-line grid
// once they are final, so that a step reads a byte and sixteen bytes instead
// of three grids.
class CStrandMap {
public:
    static constexpr uint8_t kFlows = 1;
    static constexpr uint8_t kInside = 2;
    static constexpr uint8_t kPartLine = 4;

    struct CDirection {
        double dx;
        double dy;
    };

    template <class PartLineAt>
    void Make(const CHairField& field, PartLineAt&& partLineAt)
    {
        m_width = field.Width();
        m_height = field.Height();
        const std::size_t cells = static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height);
        m_flags.resize(cells);
        m_directions.resize(cells);
        for (int y = 0; y < m_height; ++y) {
            const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width);
            for (int x = 0; x < m_width; ++x) {
                const CHairDirectionCell& d = field.Direction(x, y);
                uint8_t flags = 0;
                if (d.state != 0)
                    flags |= kFlows;
                if (field.Inside(x, y))
                    flags |= kInside;
                if (partLineAt(x, y) != -1)
                    flags |= kPartLine;
                m_flags[row + static_cast<std::size_t>(x)] = flags;
                m_directions[row + static_cast<std::size_t>(x)] = CDirection{d.dx, d.dy};
            }
        }
    }
    bool InRect(int x, int y) const { return x >= 0 && y >= 0 && x < m_width && y < m_height; }
    // The cell (x, y), which must lie inside the rectangle.
    std::size_t IndexOf(int x, int y) const
    {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(x);
    }
    uint8_t Flags(std::size_t at) const { return m_flags[at]; }
    const CDirection& Direction(std::size_t at) const { return m_directions[at]; }

    std::size_t HeldBytes() const
    {
        return m_flags.capacity() * sizeof(uint8_t) + m_directions.capacity() * sizeof(CDirection);
    }
    void Free()
    {
        m_flags = std::vector<uint8_t>();
        m_directions = std::vector<CDirection>();
        m_width = 0;
        m_height = 0;
    }

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<uint8_t> m_flags;
    std::vector<CDirection> m_directions;
};

// The four splines of one strand.
struct CStrandSplines {
    CSPLineClose width;
    CSPLineClose sine;
    CSPLineClose cosine;
    CSPLineClose weight;
    // The four as a strand walk evaluates them.
    CStrandSpline flatWidth;
    CStrandSpline flatSine;
    CStrandSpline flatCosine;
    CStrandSpline flatWeight;
};

// The work grids of a hair render. Each thread keeps one set between its
// renders, so that a render does not allocate and fault in its grids afresh;
// a set grown beyond kKeptBytes is freed when its render ends. The set is
// counted by the cells its grids were sized to (61 bytes a pixel of the area
// with the guides' bits and the strand map, and the stroke grid's few tiles),
// and the bound holds the set of a 1600-pixel canvas's default hair block
// (about 100 MB), which the widest rows' reserve (up to three times the cells
// past 1024 columns) would otherwise push out after every render.
struct CHairWorkGrids {
    static constexpr std::size_t kKeptBytes = std::size_t{128} << 20;

    TGrid<CHairDirectionCell> direction;
    TGrid<double> partLines;
    CStrokeGrid stroke;
    // The guides' bits of the direction field's cells while the guides walk,
    // row by row over its rectangle: most probes of a walk find their guide's
    // bit set, and these four bytes a cell are far fewer for the cache than
    // the field's cells.
    std::vector<uint32_t> guideBits;
    CStrandMap strandMap;
    bool leased = false;

    std::size_t HeldBytes() const
    {
        return GridSizedBytes(direction) + GridSizedBytes(partLines) + stroke.HeldBytes() +
               guideBits.capacity() * sizeof(uint32_t) + strandMap.HeldBytes();
    }
    void Free()
    {
        direction.RemoveAll();
        partLines.RemoveAll();
        stroke.Free();
        guideBits = std::vector<uint32_t>();
        strandMap.Free();
    }
};

// Bytes all threads keep in hair work grids between renders.
std::atomic<std::size_t> g_keptHairGridBytes{0};

// The set a thread keeps, counted out when the thread ends.
struct CKeptHairGrids {
    CHairWorkGrids grids;

    ~CKeptHairGrids() { g_keptHairGridBytes -= grids.HeldBytes(); }
};

thread_local CKeptHairGrids t_keptHairGrids;

// The calling thread's kept work grids for the length of one render, or a
// set of the render's own while the kept one is leased (a render inside a
// render).
class CHairGridsLease {
public:
    CHairGridsLease()
    {
        CHairWorkGrids& kept = t_keptHairGrids.grids;
        if (!kept.leased) {
            m_grids = &kept;
            kept.leased = true;
            g_keptHairGridBytes -= kept.HeldBytes();
        } else {
            m_own = std::make_unique<CHairWorkGrids>();
            m_grids = m_own.get();
        }
    }
    ~CHairGridsLease()
    {
        if (m_own != nullptr)
            return;
        // The area mask and the cell source lived in the render.
        m_grids->stroke.area = nullptr;
        m_grids->stroke.cellAt = nullptr;
        m_grids->stroke.cellAtData = nullptr;
        if (m_grids->HeldBytes() > CHairWorkGrids::kKeptBytes)
            m_grids->Free();
        g_keptHairGridBytes += m_grids->HeldBytes();
        m_grids->leased = false;
    }
    CHairGridsLease(const CHairGridsLease&) = delete;
    CHairGridsLease& operator=(const CHairGridsLease&) = delete;

    CHairWorkGrids& operator*() const { return *m_grids; }

private:
    CHairWorkGrids* m_grids = nullptr;
    std::unique_ptr<CHairWorkGrids> m_own;
};

class CHairRender {
public:
    CHairRender(CBlock& block, const CHairParameters& parameters, bool fast, bool icon, CGrating_& grating,
                const CPaintNormalBase& view, CBackgroundThreadPaintBase* thread, EBufferObject target,
                EUpdateUrgency urgency, const CUpdateUrgency* record, const CRectangle* clip)
        : block(block), p(parameters), fast(fast), icon(icon), grating(grating), view(view), thread(thread),
          target(target), urgency(urgency), record(record), clip(clip), direction((*grids).direction),
          partLines((*grids).partLines), stroke((*grids).stroke), guideBits((*grids).guideBits),
          strandMap((*grids).strandMap)
    {
    }

    bool Run(CWorldBounds* outBounds);

private:
    // A checkpoint: advances the paint thread's progress and stops the render
    // when the thread asks it to.
    bool Checkpoint();
    // Counts n steps of work; false (and the render stops) beyond the budget.
    bool Spend(int64_t n);
    bool ShapeIsUsable() const;
    void TakeSettings();
    bool PrepareBorder();
    bool AnswerBounds(CWorldBounds& bounds) const;
    bool SizeGrating();
    bool RedrawHasInsidePixel() const;
    bool PrepareGuides();
    bool BuildDirectionField();
    void WalkGuide(const TSegmentArray<CCurveSample>& samples, uint32_t bit);
    void Normalise();
    bool Propagate()
    {
        std::function<bool()> rows;
        if (thread != nullptr)
            rows = [this] { return Checkpoint(); };
        return PropagateHairDirections(direction, rows, [this](int64_t n) { return Spend(n); });
    }
    void PrefillFast();
    bool MarkPartLines();
    void MarkPartPoints();
    void MarkPartDisc(const CCurveSample& sample);
    void MarkPartRays();
    bool DrawStrands();
    bool DrawLayers(CHairSeeds& seeds);
    // The next seed, its walk counted as work.
    bool NextSeed(CHairSeeds& seeds, double& x, double& y);
    void RowWalk(double x, double y, int q);
    void StartStrand(double x, double y);
    void MakeSplines();
    void Trace(double x, double y, int sign);
    bool FillBackground(CHairSeeds& seeds);
    void FillWalk(double x, double y, int q);
    void FlowFill(double x, double y);
    bool FillPoint(double x, double y);

    // The part-line value at a position relative to the mask; -1 where no
    // part line lies (and outside the part-line grid).
    double PartLine(int x, int y) const;

    // Inputs.
    CBlock& block;
    const CHairParameters p;
    const bool fast;
    const bool icon;
    CGrating_& grating;
    const CPaintNormalBase& view;
    CBackgroundThreadPaintBase* thread;
    const EBufferObject target;
    const EUpdateUrgency urgency;
    const CUpdateUrgency* record;
    const CRectangle* clip;

    // Settings of this render.
    int directionPeriod = 1;
    int weightPeriod = 1;
    int widthPeriod = 1;
    int layerCount = 1;
    bool fillBackground = false;
    double rowStep = 1.0;
    double baseWidth = 1.0;
    double rowSpacing = 1.0;
    int size = 0;
    int64_t budget = kMinWork;
    int64_t work = 0;
    bool stopped = false;

    // Work data: the grids kept by the thread, the rest freed with the render.
    CHairGridsLease grids;
    TGrid<CHairDirectionCell>& direction;
    std::vector<CHairDirectionCell*> directionRows; // RowAddresses(direction) while guides walk
    std::vector<const double*> partLineRows;        // RowAddresses(partLines) once they are marked
    TGrid<double>& partLines;
    CStrokeGrid& stroke;
    std::vector<uint32_t>& guideBits;
    CStrandMap& strandMap;
    bool mapped = false; // strand walks read strandMap, else the field
    CHeldOutline border;
    TSegmentArray<CHeldOutline> guides;
    CRectangle unionRect{0, 0, -1, -1};
    CHairField field;
    CHairCellAt cellAt;
    CHairProfile profile;
    CStrandSplines splines;
    CSplineStepTable directionTable;
    CSplineStepTable widthTable;
    CSplineStepTable weightTable;
    CRandomTable random;
    double weightBase = 1.0;
};

bool CHairRender::Checkpoint()
{
    if (thread != nullptr) {
        thread->progress.Next();
        if (CBackgroundThreadBase::ShouldStop(thread))
            stopped = true;
    }
    return !stopped;
}

bool CHairRender::Spend(int64_t n)
{
    work += n;
    if (work > budget && !stopped) {
        stopped = true;
        std::fprintf(stderr,
                     "A hair block needs more work than one render may take: the block is not rendered.\n");
    }
    return !stopped;
}

bool CHairRender::ShapeIsUsable() const
{
    if (block.count < 3 || block.head->points.count < 3)
        return false;
    for (CCurve* guide = CBlock::GetNext(block.head); guide != nullptr; guide = CBlock::GetNext(guide)) {
        if (guide->points.count < 2)
            return false;
    }
    return true;
}

void CHairRender::TakeSettings()
{
    layerCount = fast ? 2 : p.layerCount;
    fillBackground = fast ? false : p.fillBackground;
    rowStep = fast ? 20.0 : p.rowStep;
    directionPeriod = HairPeriod(1, p.directionChangeTerm);
    weightPeriod = HairPeriod(0.5, p.weightChangeTerm);
    widthPeriod = HairPeriod(1, p.widthChangeTerm);
}

bool CHairRender::PrepareBorder()
{
    CCurve* curve = block.head;
    CCurveOutline* outline = curve->GetOutline(target);
    if (outline == nullptr)
        return false;
    outline->Prepare(view, curve, &block, false, urgency, record, nullptr);
    // An outline without an inside (all its points on one or two pixels) has
    // no mask to read.
    if (outline->open != 0 || outline->samples.GetCount() == 0 || outline->minX > outline->maxX ||
        outline->minY > outline->maxY)
        return false;
    // The area is checked before its mask takes the memory: the direction
    // field is the largest grid over it.
    const int64_t width = static_cast<int64_t>(outline->maxX) - outline->minX + 1;
    const int64_t height = static_cast<int64_t>(outline->maxY) - outline->minY + 1;
    if (!GridFitsMemory(width, height, sizeof(CHairDirectionCell)) || width * height > budget / 16) {
        std::fprintf(stderr,
                     "A hair block of %lld x %lld pixels is larger than one render may take: the block is "
                     "not rendered.\n",
                     static_cast<long long>(width), static_cast<long long>(height));
        return false;
    }
    if (!outline->BuildMask(nullptr))
        return false;
    border.Take(*outline, target == BufferObjectTemporary, true);
    return true;
}

bool CHairRender::AnswerBounds(CWorldBounds& bounds) const
{
    const TGrid<uint8_t>& mask = *border.mask;
    CRectangle r{mask.left, mask.top, mask.right, mask.bottom};
    if (clip != nullptr) {
        r.left = std::max(r.left, clip->left);
        r.top = std::max(r.top, clip->top);
        r.right = std::min(r.right, clip->right);
        r.bottom = std::min(r.bottom, clip->bottom);
        if (r.right < r.left || r.bottom < r.top)
            return false;
    }
    const double scale = view.zoom * 800.0;
    bounds.left = r.left / scale;
    bounds.top = r.top / scale;
    bounds.right = r.right / scale;
    bounds.bottom = r.bottom / scale;
    return true;
}

bool CHairRender::RedrawHasInsidePixel() const
{
    const TGrid<uint8_t>& mask = *border.mask;
    const int top = std::max(clip->top, mask.top), bottom = std::min(clip->bottom, mask.bottom);
    const int left = std::max(clip->left, mask.left), right = std::min(clip->right, mask.right);
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            if (mask.At(x, y) != 0)
                return true;
        }
    }
    return false;
}

bool CHairRender::SizeGrating()
{
    const CRectangle& r = border.rect;
    if (!grating.SetRect(r.left, r.top, r.right, r.bottom, clip, GratingPlaneSecondValues))
        return false;
    if (clip != nullptr && !RedrawHasInsidePixel())
        return false;
    return Checkpoint() && Checkpoint();
}

bool CHairRender::PrepareGuides()
{
    const CRectangle& r = border.rect;
    size = std::max(r.right - r.left, r.bottom - r.top);
    unionRect = r;
    guides.SetSize(block.count - 1);
    int g = 0;
    for (CCurve* curve = CBlock::GetNext(block.head); curve != nullptr; curve = CBlock::GetNext(curve), ++g) {
        if (!Checkpoint())
            return false;
        CCurveOutline* outline = curve->GetOutline(target);
        if (outline == nullptr || !outline->Prepare(view, curve, &block, false, urgency, record, nullptr))
            return false;
        guides[g].Take(*outline, target == BufferObjectTemporary, false);
        const CRectangle& gr = guides[g].rect;
        if (gr.left <= gr.right && gr.top <= gr.bottom) {
            unionRect.left = std::min(unionRect.left, gr.left);
            unionRect.top = std::min(unionRect.top, gr.top);
            unionRect.right = std::max(unionRect.right, gr.right);
            unionRect.bottom = std::max(unionRect.bottom, gr.bottom);
        }
    }
    return true;
}

// Whether v lies in [low, high], with one comparison.
inline bool InSpan(int v, int64_t low, uint64_t span)
{
    return static_cast<uint64_t>(static_cast<int64_t>(v) - low) <= span;
}

void CHairRender::WalkGuide(const TSegmentArray<CCurveSample>& samples, uint32_t bit)
{
    const TGrid<uint8_t>& mask = *border.mask;
    // A walk reaches at most `size` pixels from its sample: samples farther
    // from the mask's rectangle can set no cell.
    const int64_t reach = static_cast<int64_t>(size) + 2;
    const int n = samples.GetCount();
    // The rectangles as spans in locals: the cells' writes could otherwise
    // change them for all the compiler knows, and every probe would read
    // them again.
    const int64_t walkX = unionRect.left, walkY = unionRect.top;
    const uint64_t walkW = static_cast<uint64_t>(int64_t{unionRect.right} - unionRect.left);
    const uint64_t walkH = static_cast<uint64_t>(int64_t{unionRect.bottom} - unionRect.top);
    const int64_t maskX = mask.left, maskY = mask.top;
    const uint64_t maskW = static_cast<uint64_t>(int64_t{mask.right} - mask.left);
    const uint64_t maskH = static_cast<uint64_t>(int64_t{mask.bottom} - mask.top);
    const int top = direction.top, left = direction.left;
    const std::size_t width = static_cast<std::size_t>(direction.width);
    const int length = size;
    // The bits are kept apart where they cover every cell a probe may reach.
    uint32_t* const bits = guideBits.empty() ? nullptr : guideBits.data();
    CHairDirectionCell* const* const rows = directionRows.empty() ? nullptr : directionRows.data();
    for (int i = 0; i < n && !stopped; ++i) {
        const CCurveSample& s = samples[i];
        if (s.px < maskX - reach || s.px > mask.right + reach || s.py < maskY - reach ||
            s.py > mask.bottom + reach)
            continue;
        const double x = s.x, y = s.y, tx = s.ux, ty = s.uy;
        int64_t probes = 0;
        for (const double k : {-1.0, 1.0}) {
            bool inside = true;
            for (double h = 0.35; inside && h < length; h += 0.75) {
                probes += 3;
                for (double o = -0.75; o <= 0.75; o += 0.74999999) {
                    const int X = RoundPixel(x + h * (-k * ty) + o * (k * tx));
                    const int Y = RoundPixel(y + h * (k * tx) + o * (k * ty));
                    if (!InSpan(X, walkX, walkW) || !InSpan(Y, walkY, walkH)) {
                        inside = false;
                        break;
                    }
                    if (!InSpan(X, maskX, maskW) || !InSpan(Y, maskY, maskH))
                        continue;
                    CHairDirectionCell* cell = nullptr;
                    if (bits != nullptr) {
                        const std::size_t row = static_cast<std::size_t>(Y - top);
                        const std::size_t column = static_cast<std::size_t>(X - left);
                        uint32_t& taken = bits[row * width + column];
                        if ((taken & bit) != 0)
                            continue;
                        taken |= bit;
                        cell = rows[row] + column;
                    } else {
                        cell = rows != nullptr ? rows[static_cast<size_t>(Y - top)] + (X - left)
                                               : &direction.At(X, Y);
                        if ((static_cast<uint32_t>(cell->state) & bit) != 0)
                            continue;
                    }
                    cell->state = static_cast<int32_t>(static_cast<uint32_t>(cell->state) | bit);
                    cell->weightSum += 1 / h;
                    cell->dx += tx / h;
                    cell->dy += ty / h;
                }
            }
        }
        Spend(probes);
    }
}

// The address of cell 0 of each row of the grid's rectangle, when every
// row's cells lie in one block (a row is then one array); empty otherwise.
template <class Grid>
auto RowAddresses(Grid& grid)
{
    std::vector<decltype(grid.rows[0].ContiguousData(0))> rows;
    rows.reserve(static_cast<size_t>(grid.height));
    for (int r = 0; r < grid.height; ++r) {
        auto* row = grid.rows[r].ContiguousData(grid.width);
        if (row == nullptr)
            return decltype(rows){};
        rows.push_back(row);
    }
    return rows;
}

// Calls f(cell) for every cell of the grid's rectangle, a run at a time (a
// kept grid's rows may hold more).
template <class T, class F>
void ForEachCellOf(TGrid<T>& grid, F&& f)
{
    for (int r = 0; r < grid.height; ++r) {
        grid.rows[r].ForEachRun(0, grid.width, [&](T* first, T* last, int) {
            for (; first != last; ++first)
                f(*first);
        });
    }
}

void CHairRender::Normalise()
{
    ForEachCellOf(direction, [](CHairDirectionCell& cell) {
        if (cell.state == 0)
            return;
        cell.state = 1;
        DivideBoth(cell.dx, cell.dy, cell.weightSum, cell.dx, cell.dy);
        Normalize2D(cell.dx, cell.dy);
    });
}

bool CHairRender::BuildDirectionField()
{
    const CRectangle& r = border.rect;
    if (r.IsEmpty())
        return false;
    // Every cell starts at zero: state 0, no direction.
    GrowGridTo(direction, r);
    ForEachCellOf(direction, [](CHairDirectionCell& cell) { cell = CHairDirectionCell{}; });
    if (!Checkpoint())
        return false;
    directionRows = RowAddresses(direction);
    const TGrid<uint8_t>& mask = *border.mask;
    guideBits.clear();
    if (!directionRows.empty() && mask.left >= direction.left && mask.right <= direction.right &&
        mask.top >= direction.top && mask.bottom <= direction.bottom)
        guideBits.resize(static_cast<std::size_t>(direction.width) *
                         static_cast<std::size_t>(direction.height));
    const int count = guides.GetCount();
    for (int g = 0; g < count; ++g) {
        if (!Checkpoint())
            return false;
        WalkGuide(*guides[g].samples, 1u << (g % 32));
        if (stopped)
            return false;
    }
    Normalise();
    return Checkpoint();
}

void CHairRender::PrefillFast()
{
    const TGrid<uint8_t>& mask = *border.mask;
    for (int y = grating.top; y <= grating.bottom; ++y) {
        if (y < mask.top || y > mask.bottom)
            continue;
        for (int x = std::max(grating.left, mask.left); x <= std::min(grating.right, mask.right); ++x) {
            if (mask.At(x, y) == 0)
                continue;
            grating.StatesAt(x, y).weight = GratingDirect;
            grating.SecondValueAt(x, y) = 1.0;
            grating.WeightAt(x, y) = 0.5;
        }
    }
}

inline double CHairRender::PartLine(int x, int y) const
{
    const int64_t ax = static_cast<int64_t>(x) + border.mask->left;
    const int64_t ay = static_cast<int64_t>(y) + border.mask->top;
    if (ax < partLines.left || ax > partLines.right || ay < partLines.top || ay > partLines.bottom)
        return -1.0;
    if (!partLineRows.empty())
        return partLineRows[static_cast<size_t>(ay - partLines.top)][ax - partLines.left];
    return partLines.At(static_cast<int>(ax), static_cast<int>(ay));
}

void CHairRender::MarkPartDisc(const CCurveSample& sample)
{
    const double rad = size * sample.width;
    if (!std::isfinite(rad) || rad < 0)
        return;
    const int cx = sample.px, cy = sample.py;
    const double R = RoundWhole(rad), R2 = RoundWhole(rad * rad);
    const int top = static_cast<int>(std::max<double>(partLines.top, cy - R));
    const int bottom = static_cast<int>(std::min<double>(partLines.bottom, cy + R));
    const int left = static_cast<int>(std::max<double>(partLines.left, cx - R));
    const int right = static_cast<int>(std::min<double>(partLines.right, cx + R));
    if (top > bottom || left > right ||
        !Spend((static_cast<int64_t>(bottom) - top + 1) * (static_cast<int64_t>(right) - left + 1)))
        return;
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            const double ex = static_cast<double>(x) - cx, ey = static_cast<double>(y) - cy;
            const double d2 = ex * ex + ey * ey;
            if (d2 > R2)
                continue;
            partLines.At(x, y) = rad;
            if (fast)
                grating.SecondValueAt(x, y) = R > 0 ? std::sqrt(d2) / R : 0.0;
        }
    }
}

void CHairRender::MarkPartPoints()
{
    const TSegmentArray<CCurveSample>& samples = *border.samples;
    const int n = samples.GetCount();
    const int points = block.head->points.count;
    if (n == 0 || points <= 0)
        return;
    // For every point number the first sample s with s.parameter <= i <=
    // next(s).parameter (the last sample pairs with the first).
    TSegmentArray<int32_t> firstSample;
    firstSample.SetSize(points);
    firstSample.ForEach([](int32_t& v) { v = -1; });
    for (int j = 0; j < n; ++j) {
        const double lo = samples[j].parameter, hi = samples[(j + 1) % n].parameter;
        if (!(lo <= hi))
            continue;
        const double first = std::max(0.0, std::ceil(lo)),
                     last = std::min<double>(points - 1, std::floor(hi));
        if (first <= last && !Spend(static_cast<int64_t>(last - first) + 1))
            return;
        for (double i = first; i <= last; ++i) {
            int32_t& slot = firstSample[static_cast<int>(i)];
            if (slot < 0)
                slot = j;
        }
    }
    int i = 0;
    for (CCurvePoint* point = block.head->points.head; point != nullptr && !stopped;
         point = point->next, ++i) {
        if (point->GetFollowRoot()->breakPoint == 0 || firstSample[i] < 0)
            continue;
        const CCurveSample& s = samples[firstSample[i]];
        const CCurveSample& next = samples[(firstSample[i] + 1) % n];
        MarkPartDisc(next.width >= s.width ? next : s);
    }
}

void CHairRender::MarkPartRays()
{
    CRayPartLine ray;
    ray.partLines = &partLines;
    const std::vector<double*> rows = RowAddresses(partLines);
    ray.rows = rows.empty() ? nullptr : rows.data();
    ray.grating = &grating;
    ray.fast = fast;
    ray.work = &work;
    ray.budget = budget;
    const TSegmentArray<CCurveSample>& samples = *border.samples;
    const int n = samples.GetCount();
    for (int i = 0; i < n; ++i) {
        const CCurveSample& s = samples[i];
        if (!(s.width > 0) || !ray.FromDerivatives(s))
            continue;
        ray.length = size * s.width;
        ray.Walk(ray.length);
        if (!Spend(0))
            return;
    }
}

bool CHairRender::MarkPartLines()
{
    const CRectangle& r = border.rect;
    CRectangle cut;
    if (!CutWorkRect(r, clip, sizeof(double), cut))
        return false;
    GrowGridTo(partLines, cut);
    ForEachCellOf(partLines, [](double& v) { v = -1.0; });
    if (!Checkpoint())
        return false;
    MarkPartPoints();
    if (stopped)
        return false;
    MarkPartRays();
    // The strands read the grid at every step from here on.
    partLineRows = RowAddresses(std::as_const(partLines));
    return !stopped && Checkpoint();
}

void CHairRender::MakeSplines()
{
    auto factor = [this](double amplitude, double floor) {
        const double r = random.Next();
        if (r < 0)
            return std::max(floor, 1 + 0.6 * amplitude * r);
        return 1 + 1.5 * amplitude * r;
    };
    for (CSPLineClose* s : {&splines.width, &splines.sine, &splines.cosine, &splines.weight}) {
        s->Reset(kSplinePoints);
        for (int i = 0; i < kSplinePoints; ++i)
            s->knots[i] = i;
    }
    for (int i = 0; i < kSplinePoints; ++i)
        splines.width.values[i] = factor(p.widthChangeAmplitude, 0.05);
    for (int i = 0; i < kSplinePoints; ++i) {
        const double angle = random.Next() * p.directionChangeAmplitude * 0.3141592653589793;
        splines.sine.values[i] = std::sin(angle);
        splines.cosine.values[i] = std::cos(angle);
    }
    for (int i = 0; i < kSplinePoints; ++i)
        splines.weight.values[i] = factor(p.weightChangeAmplitude, 0.1);
    for (CSPLineClose* s : {&splines.width, &splines.sine, &splines.cosine, &splines.weight})
        s->Solve();
    splines.flatWidth.Take(splines.width);
    splines.flatSine.Take(splines.sine);
    splines.flatCosine.Take(splines.cosine);
    splines.flatWeight.Take(splines.weight);
}

void CHairRender::Trace(double x, double y, int sign)
{
    bool entered = false;
    int entry = 0;
    double zone = 0.0;
    CSplineSteps directionSteps(directionTable, sign), widthSteps(widthTable, sign),
        weightSteps(weightTable, sign);
    for (int i = 0; i < size; ++i, directionSteps.Advance(), widthSteps.Advance(), weightSteps.Advance()) {
        if (!Spend(1))
            return;
        const int X = Round(x), Y = Round(y);
        // A step ends the walk where the cell has no direction or lies
        // outside the mask.
        CStrandMap::CDirection d;
        bool onPartLine = true; // as far as the map tells
        if (mapped) {
            if (!strandMap.InRect(X, Y))
                return;
            const std::size_t at = strandMap.IndexOf(X, Y);
            const uint8_t flags = strandMap.Flags(at);
            if ((flags & (CStrandMap::kFlows | CStrandMap::kInside)) !=
                (CStrandMap::kFlows | CStrandMap::kInside))
                return;
            d = strandMap.Direction(at);
            onPartLine = (flags & CStrandMap::kPartLine) != 0;
        } else {
            if (!field.Flows(X, Y) || !field.Inside(X, Y))
                return;
            const CHairDirectionCell& cell = field.Direction(X, Y);
            d = CStrandMap::CDirection{cell.dx, cell.dy};
        }
        const CSplineStep step = directionSteps.Step();
        const double sn = splines.flatSine.At(step), cs = splines.flatCosine.At(step);
        const double sdx = sign * d.dx, sdy = sign * d.dy;
        const double sx = cs * sdx - sn * sdy, sy = cs * sdy + sn * sdx;
        if (cellAt.Contains(X, Y)) {
            double fade = 1;
            const double g = onPartLine ? PartLine(X, Y) : -1.0;
            if (g != -1) {
                if (!entered) {
                    entered = true;
                    entry = i;
                    zone = std::fabs(random.Next()) * g;
                } else {
                    const int passed = i - entry;
                    if (passed >= zone)
                        return;
                    fade = (zone - passed) / zone;
                }
            }
            const double strandWidth = splines.flatWidth.At(widthSteps.Step()) * baseWidth;
            const double strandWeight = std::min(1.0, weightBase * splines.flatWeight.At(weightSteps.Step()));
            profile.centre = strandWeight;
            profile.edge = icon ? strandWeight * 0.5 : strandWeight * (2.0 / 3.0);
            const double stampWidth = strandWidth * fade;
            // A stamp covers about two cells per pixel of width.
            if (!Spend(static_cast<int64_t>(std::clamp(stampWidth, 0.0, 1e6)) * 2 + 6))
                return;
            stroke.StampSpanWith(x, y, sx, sy, stampWidth, [this](double t) { return profile.Value(t); });
        }
        x += sx;
        y += sy;
    }
}

void CHairRender::StartStrand(double x, double y)
{
    const int X = Round(x), Y = Round(y);
    if (!field.InRect(X, Y) || PartLine(X, Y) != -1)
        return;
    // Making the four splines is worth a few dozen steps.
    if (!Spend(64))
        return;
    MakeSplines();
    Trace(x, y, 1);
    Trace(x, y, -1);
    stroke.FlushWith(
        [this](int cx, int cy, double coverage, double value) { cellAt.MergeAt(cx, cy, coverage, value); },
        [this](int cx, int cy) { cellAt.PrefetchMerge(cx, cy); });
}

void CHairRender::RowWalk(double x, double y, int q)
{
    double sum = 0;
    while (Spend(1)) {
        const int X = Round(x), Y = Round(y);
        if (!field.Flows(X, Y))
            return;
        const CHairDirectionCell& d = field.Direction(X, Y);
        const double dx = d.dx, dy = d.dy;
        if (!(q == -1 && sum == 0)) {
            if (icon) {
                StartStrand(x, y);
            } else {
                const double r1 = random.Next();
                const double r2 = random.Next();
                StartStrand(x + r1 * rowSpacing, y + r2 * rowSpacing);
            }
        }
        x += rowSpacing * (-dy * q);
        y += rowSpacing * (dx * q);
        sum += rowSpacing;
        if (sum >= size)
            return;
    }
}

bool CHairRender::NextSeed(CHairSeeds& seeds, double& x, double& y)
{
    const bool more = seeds.Next(x, y);
    return Spend(seeds.TakeWork()) && more;
}

bool CHairRender::DrawLayers(CHairSeeds& seeds)
{
    if (icon) {
        random.counter = 0;
        weightBase = 0.75;
        RowWalk(field.Width() / 2, field.Height() / 2, 1);
        RowWalk(field.Width() / 2, field.Height() / 2, -1);
        return true;
    }
    for (int layer = 0; layer < layerCount; ++layer) {
        random.counter = g_randomTable[layer] & 0x7FFFFFFFu;
        weightBase = HairLayerWeightBase(layer, layerCount);
        seeds.Restart();
        double x, y;
        while (NextSeed(seeds, x, y)) {
            if (!Checkpoint())
                return false;
            RowWalk(x, y, 1);
            RowWalk(x, y, -1);
        }
        if (stopped)
            return false;
    }
    return true;
}

bool CHairRender::DrawStrands()
{
    baseWidth = 1 + 2 * p.strandWidth;
    rowSpacing = baseWidth * (icon ? 2 : 4) * rowStep;
    const TGrid<uint8_t>& mask = *border.mask;
    cellAt.dx = mask.left - grating.left;
    cellAt.dy = mask.top - grating.top;
    cellAt.width = grating.width;
    cellAt.height = grating.height;
    cellAt.grating = &grating;
    cellAt.holdsArea = cellAt.Contains(0, 0) && cellAt.Contains(mask.width - 1, mask.height - 1);
    cellAt.FindRows();
    stroke.Init(&CHairCellAt::Callback, &cellAt, border.mask);
    stroke.merge = &CHairCellAt::Merge;
    // The map pays for itself when the strands lie close (not in a draft's
    // few layers of strands twenty times as far apart).
    mapped = !fast;
    if (mapped)
        strandMap.Make(field, [this](int x, int y) { return PartLine(x, y); });
    directionTable.Build(directionPeriod);
    widthTable.Build(widthPeriod);
    weightTable.Build(weightPeriod);

    CHairSeeds seeds(field, p.densityEx, size);
    seeds.probeLimit = budget - work;
    seeds.FindCentre();
    if (!Spend(seeds.TakeWork()) || !DrawLayers(seeds))
        return false;
    return !fillBackground || FillBackground(seeds);
}

bool CHairRender::FillPoint(double x, double y)
{
    const int X = Round(x), Y = Round(y);
    if (!field.Inside(X, Y))
        return false;
    const CGratingCellRef c = cellAt.At(X, Y);
    if (c.weightState != GratingNotSet) {
        c.weight = c.weight * c.secondValue;
    } else {
        c.weightState = GratingDirect;
        c.weight = 0;
    }
    c.secondValue = 1.0;
    return true;
}

void CHairRender::FlowFill(double x, double y)
{
    const int X = Round(x), Y = Round(y);
    if (!field.Inside(X, Y) || PartLine(X, Y) != -1)
        return;
    for (const int s : {1, -1}) {
        double px = x, py = y;
        for (int step = 0; step < size; ++step) {
            if (!Spend(5))
                return;
            const int PX = Round(px), PY = Round(py);
            if (!field.Inside(PX, PY) || PartLine(PX, PY) != -1 || field.Direction(PX, PY).state == 0)
                break;
            const CHairDirectionCell& d = field.Direction(PX, PY);
            const double dx = d.dx, dy = d.dy;
            if (!FillPoint(px - dy * s / 2, py + dx * s / 2))
                break;
            if (!FillPoint(px + dy * s / 2, py - dx * s / 2))
                break;
            FillPoint(px - dy * s, py + dx * s);
            FillPoint(px + dy * s, py - dx * s);
            px += dx * s;
            py += dy * s;
        }
    }
}

void CHairRender::FillWalk(double x, double y, int q)
{
    double covered = 0;
    while (Spend(1)) {
        const int X = Round(x), Y = Round(y);
        if (!field.Inside(X, Y) || field.Direction(X, Y).state == 0)
            return;
        const CHairDirectionCell& d = field.Direction(X, Y);
        const double dx = d.dx, dy = d.dy;
        if (!(q == -1 && covered == 0))
            FlowFill(x, y);
        x += 0.5 * (-dy * q);
        y += 0.5 * (dx * q);
        covered += 0.5;
        if (covered >= size)
            return;
    }
}

bool CHairRender::FillBackground(CHairSeeds& seeds)
{
    seeds.Restart();
    double x, y;
    while (NextSeed(seeds, x, y)) {
        if (!Checkpoint())
            return false;
        FillWalk(x, y, 1);
        FillWalk(x, y, -1);
    }
    return !stopped;
}

bool CHairRender::Run(CWorldBounds* outBounds)
{
    if (thread != nullptr)
        thread->progress.Reset(-1, 0);
    if (!ShapeIsUsable())
        return false;
    const double scale = view.zoom * 800.0;
    if (!std::isfinite(scale) || !(scale > 0.0))
        return false;
    TakeSettings();
    budget = WorkBudget(view.zoom);
    if (!PrepareBorder() || !Checkpoint())
        return false;
    if (outBounds != nullptr)
        return AnswerBounds(*outBounds);
    if (!SizeGrating() || !PrepareGuides())
        return false;
    // SetRect cleared both states of every cell of the weight grid.
    if (!Checkpoint() || !BuildDirectionField())
        return false;
    field.mask = border.mask;
    field.direction = &direction;
    field.maskRows = RowAddresses(*border.mask);
    field.directionRows.assign(directionRows.begin(), directionRows.end());
    if (!Propagate())
        return false;
    if (fast)
        PrefillFast();
    if (!MarkPartLines())
        return false;
    return DrawStrands() && !stopped;
}

} // namespace

// ---------------------------------------------------------------------------
// Shared pieces

int HairPeriod(double scale, double term)
{
    const double period = RoundWhole(scale / ((1 - term) / 30 + term / 300));
    if (!(period >= 1))
        return 1;
    return period > kMaxHairPeriod ? kMaxHairPeriod : static_cast<int>(period);
}

double HairSplinePosition(int step, int period, int sign)
{
    const int64_t cycle = static_cast<int64_t>(kSplinePoints) * period;
    const int64_t u = step % cycle;
    if (sign > 0)
        return static_cast<double>(u) / period;
    return static_cast<double>(cycle - u - 1) / period;
}

double HairLayerWeightBase(int layer, int count)
{
    if (count <= 1)
        return 1.0;
    return static_cast<double>(layer) / (count - 1) * 0.5 + 0.5;
}

CHairProfile::CHairProfile()
{
    for (int i = 0; i < 10; ++i)
        ramp[i] = std::sin(i / 9.0 * kHalfPi);
}

double CHairProfile::Callback(double t, void* profile)
{
    return static_cast<const CHairProfile*>(profile)->Value(t);
}

CHairSeeds::CHairSeeds(const CHairField& field, int densityEx, int size)
    : field(field), densityEx(densityEx), size(size)
{
}

bool CHairSeeds::FindCentre()
{
    found = false;
    const int cx = field.Width() / 2, cy = field.Height() / 2;
    int startX = 0, startY = 0;
    for (int i = 0; i <= size / 2 - 1 && !found; ++i) {
        const int n = std::max(1, static_cast<int>(std::ceil(i * kPi)));
        work += n;
        if (work > probeLimit)
            return false;
        for (int j = 0; j < n; ++j) {
            const double a = j * 2 * kPi / n;
            const int X = cx + Round(i * std::cos(a)), Y = cy + Round(i * std::sin(a));
            if (field.Inside(X, Y)) {
                startX = X;
                startY = Y;
                found = true;
                break;
            }
        }
    }
    if (!found)
        return false;
    double ends[2][2];
    for (const int s : {1, -1}) {
        double x = startX, y = startY;
        for (int step = 0; step < size; ++step, ++work) {
            const int X = Round(x), Y = Round(y);
            if (!field.Inside(X, Y) || field.Direction(X, Y).state == 0)
                break;
            const CHairDirectionCell& d = field.Direction(X, Y);
            x += -d.dy * s;
            y += d.dx * s;
        }
        ends[s > 0 ? 0 : 1][0] = x;
        ends[s > 0 ? 0 : 1][1] = y;
    }
    centreX = Round((ends[0][0] + ends[1][0]) / 2);
    centreY = Round((ends[0][1] + ends[1][1]) / 2);
    return true;
}

bool CHairSeeds::Next(double& x, double& y)
{
    if (!found)
        return false;
    const int spacing = densityEx == 0 ? 0 : size / (2 * densityEx + 2);
    for (;;) {
        const int e = (count + 1) / 2;
        if (e > densityEx)
            return false;
        const int m = count % 2 == 0 ? 1 : -1;
        ++count;
        double px = centreX, py = centreY;
        bool dropped = false;
        const int64_t steps = static_cast<int64_t>(e) * spacing;
        for (int64_t step = 0; step < steps; ++step, ++work) {
            const int X = Round(px), Y = Round(py);
            if (!field.Inside(X, Y)) {
                dropped = true;
                break;
            }
            const CHairDirectionCell& d = field.Direction(X, Y);
            if (d.state == 0)
                break;
            px += d.dx * m;
            py += d.dy * m;
        }
        if (!dropped) {
            x = px;
            y = py;
            return true;
        }
    }
}

// A pass gives a cell the direction of its first neighbour (in the fixed
// order) that was known before the pass. Only the neighbours of the cells
// set in the previous pass can change, so a pass visits those instead of the
// whole grid, and the cells it reaches are the ones a scan of every row finds.
bool PropagateHairDirections(TGrid<CHairDirectionCell>& direction, const std::function<bool()>& rowCheckpoint,
                             const std::function<bool(int64_t)>& spend)
{
    static constexpr int kOrder[8][2] = {{-1, 1}, {0, 1},   {1, 1},  {-1, 0},
                                         {1, 0},  {-1, -1}, {0, -1}, {1, -1}};
    const int w = direction.width, h = direction.height;
    const std::vector<CHairDirectionCell*> rows = RowAddresses(direction);
    auto cell = [&direction, &rows](int x, int y) -> CHairDirectionCell& {
        return rows.empty() ? direction.rows[y][x] : rows[static_cast<size_t>(y)][x];
    };
    auto hasFreeNeighbour = [&](int x, int y) {
        for (const auto& d : kOrder) {
            const int nx = x + d[0], ny = y + d[1];
            if (nx >= 0 && ny >= 0 && nx < w && ny < h && cell(nx, ny).state == 0)
                return true;
        }
        return false;
    };

    TSegmentArray<CCellPosition> frontier;
    TSegmentArray<CCellPosition> changed;
    for (int y = 0; y < h; ++y) {
        if (rows.empty()) {
            for (int x = 0; x < w; ++x) {
                if (cell(x, y).state == 1 && hasFreeNeighbour(x, y))
                    AppendPosition(frontier, x, y);
            }
            continue;
        }
        // The same test on the three rows' arrays.
        const CHairDirectionCell* above = y > 0 ? rows[static_cast<size_t>(y - 1)] : nullptr;
        const CHairDirectionCell* row = rows[static_cast<size_t>(y)];
        const CHairDirectionCell* below = y + 1 < h ? rows[static_cast<size_t>(y + 1)] : nullptr;
        const auto freeAt = [&](int x) {
            return (above != nullptr && above[x].state == 0) || (below != nullptr && below[x].state == 0);
        };
        for (int x = 0; x < w; ++x) {
            if (row[x].state != 1)
                continue;
            const bool free = freeAt(x) || (x > 0 && (row[x - 1].state == 0 || freeAt(x - 1))) ||
                              (x + 1 < w && (row[x + 1].state == 0 || freeAt(x + 1)));
            if (free)
                AppendPosition(frontier, x, y);
        }
    }
    if (!spend(static_cast<int64_t>(w) * h))
        return false;
    for (;;) {
        if (rowCheckpoint) {
            for (int row = 0; row < h; ++row) {
                if (!rowCheckpoint())
                    return false;
            }
        }
        if (!spend(static_cast<int64_t>(frontier.GetCount()) * 8))
            return false;
        changed.SetSize(0);
        frontier.ForEach([&](const CCellPosition& from) {
            for (const auto& d : kOrder) {
                const int x = from.x + d[0], y = from.y + d[1];
                if (x < 0 || y < 0 || x >= w || y >= h || cell(x, y).state != 0)
                    continue;
                for (const auto& n : kOrder) {
                    const int sx = x + n[0], sy = y + n[1];
                    if (sx < 0 || sy < 0 || sx >= w || sy >= h || cell(sx, sy).state != 1)
                        continue;
                    CHairDirectionCell& taken = cell(x, y);
                    taken.state = 2;
                    taken.dx = cell(sx, sy).dx;
                    taken.dy = cell(sx, sy).dy;
                    AppendPosition(changed, x, y);
                    break;
                }
            }
        });
        if (changed.GetCount() == 0)
            return true;
        changed.ForEach([&](const CCellPosition& c) { cell(c.x, c.y).state = 1; });
        std::swap(frontier, changed);
    }
}

std::size_t KeptHairGridBytes()
{
    return g_keptHairGridBytes.load();
}

void FreeKeptHairGrids()
{
    CHairWorkGrids& kept = t_keptHairGrids.grids;
    if (kept.leased)
        return;
    g_keptHairGridBytes -= kept.HeldBytes();
    kept.Free();
}

bool RenderHair(CBlock& block, const CHairParameters& parameters, bool fast, bool icon, CGrating_& grating,
                CWorldBounds* outBounds, const CPaintNormalBase& view, CBackgroundThreadPaintBase* thread,
                EBufferObject target, EUpdateUrgency urgency, const CUpdateUrgency* record,
                const CRectangle* clip)
{
    CHairRender render(block, parameters, fast, icon, grating, view, thread, target, urgency, record, clip);
    return render.Run(outBounds);
}
