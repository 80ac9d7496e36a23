#include "blocks/render/fill_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/maths/linear_equations.h"
#include "foundation/maths/small_helpers.h"

namespace {

bool InsideGrid(const TGrid<uint8_t>& mask, int x, int y)
{
    return x >= mask.left && x <= mask.right && y >= mask.top && y <= mask.bottom &&
           y - mask.top < mask.rows.GetCount() && x - mask.left < mask.rows[y - mask.top].GetCount();
}

void SetMaskCell(TGrid<uint8_t>& mask, int x, int y)
{
    if (InsideGrid(mask, x, y))
        mask.At(x, y) = 1;
}

// Sets the bytes [begin, end) of a mask row to value, a run at a time.
void FillRow(TSegmentArray<uint8_t>& row, int begin, int end, uint8_t value)
{
    row.ForEachRun(begin, end, [value](uint8_t* first, uint8_t* last, int) {
        std::memset(first, value, static_cast<size_t>(last - first));
    });
}

void ClearMask(TGrid<uint8_t>& mask)
{
    mask.rows.ForEach([](TSegmentArray<uint8_t>& row) { FillRow(row, 0, row.GetCount(), 0); });
}

// Shortens every run of more than three equal crossings to two (even length)
// or three (odd length); runs of two or three stay.
void ShortenRuns(TSegmentArray<int>& row)
{
    const int n = row.GetCount();
    int out = 0;
    for (int i = 0; i < n;) {
        int j = i;
        while (j < n && row[j] == row[i])
            ++j;
        const int run = j - i;
        const int keep = run > 3 ? (run % 2 == 0 ? 2 : 3) : run;
        const int value = row[i];
        for (int k = 0; k < keep; ++k)
            row[out++] = value;
        i = j;
    }
    row.SetSize(out);
}

// Walks the spans of a table that fall on rows of the mask, clipped to its
// columns as FillPolygon clips them, and calls span(row, begin, end) for the
// mask columns [begin, end) of each.
template <class Span>
void ForEachSpan(TGrid<uint8_t>& mask, const CSpanTable& table, Span&& span)
{
    const int rowCount = table.rows.GetCount();
    for (int i = 0; i < rowCount; ++i) {
        const int64_t y = static_cast<int64_t>(table.firstRow) + i;
        if (y < mask.top || y - mask.top >= mask.rows.GetCount())
            continue;
        TSegmentArray<uint8_t>& maskRow = mask.rows[static_cast<int>(y - mask.top)];
        const TSegmentArray<CSpan>& spans = table.rows[i];
        for (int s = 0; s < spans.GetCount(); ++s) {
            const int x0 = spans[s].x0;
            int x1 = spans[s].x1;
            if (x1 < mask.left)
                continue;
            bool last = false;
            if (x1 >= mask.right) {
                x1 = mask.right;
                last = true;
            }
            // Counted from the mask's left edge: a mask that ends at the
            // largest int (saturated pixel positions) must not overflow x.
            const int64_t first = static_cast<int64_t>(std::max(x0, mask.left)) - mask.left;
            const int64_t end =
                std::min<int64_t>(static_cast<int64_t>(x1) - mask.left + 1, maskRow.GetCount());
            if (first < end)
                span(maskRow, static_cast<int>(first), static_cast<int>(end));
            if (last)
                break;
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Scan conversion

void BuildSpans(TGrid<uint8_t>& mask, CSpanTable& table, const CPixelChain& chain)
{
    table.firstRow = mask.top;
    table.lastRow = mask.bottom;
    table.rows.RemoveAll();
    const int64_t rowCount = mask.bottom >= mask.top ? static_cast<int64_t>(mask.bottom) - mask.top + 1 : 0;
    const int n = chain.GetCount();
    if (n == 0 || rowCount == 0)
        return;
    table.rows.SetSize(static_cast<int>(std::min<int64_t>(rowCount, mask.rows.GetCount())));

    TGrid<int> crossings;
    crossings.SetRowRange(mask.top, mask.top + table.rows.GetCount() - 1);

    auto at = [&](int k) -> const CChainPoint& { return chain[((k % n) + n) % n]; };
    int last = 0;
    // The vertex rule: false for a vertex on a horizontal step (nothing added).
    auto rule = [&](int k) {
        const CChainPoint& cur = at(k);
        const CChainPoint& prev = at(k - 1);
        const CChainPoint& next = at(k + 1);
        if (cur.y == prev.y)
            return false;
        const bool extremum = (cur.y > prev.y && cur.y > next.y) || (cur.y < prev.y && cur.y < next.y);
        crossings.AddCrossing(cur.y, cur.x);
        if (extremum)
            crossings.AddCrossing(cur.y, cur.x);
        last = prev.y;
        return true;
    };

    int k0 = -1;
    for (int k = 0; k < n; ++k) {
        if (rule(k)) {
            k0 = k;
            break;
        }
    }
    if (k0 < 0) {
        // Every vertex on one row: the vertices themselves, no spans.
        chain.ForEach([&](const CChainPoint& p) { SetMaskCell(mask, p.x, p.y); });
        table.rows.ForEach([](TSegmentArray<CSpan>& row) { row.RemoveAll(); });
        return;
    }
    for (int j = 1; j < n; ++j) {
        const int k = k0 + j;
        if (rule(k))
            continue;
        const CChainPoint& cur = at(k);
        const CChainPoint& next = at(k + 1);
        if (next.y == cur.y || next.y != last)
            SetMaskCell(mask, cur.x, cur.y); // the chain runs along or through the step
        else
            crossings.AddCrossing(cur.y, cur.x); // the chain turns back through the step
    }

    table.rows.ForEach([&](TSegmentArray<CSpan>& spans, int i) {
        TSegmentArray<int>& row = crossings.rows[i];
        const int count = row.GetCount();
        if (count == 0)
            return;
        // Sorted ascending (the order an exchange sort gives).
        for (int a = 0; a < count; ++a) {
            for (int b = a + 1; b < count; ++b) {
                if (row[b] < row[a])
                    std::swap(row[a], row[b]);
            }
        }
        ShortenRuns(row);
        for (int p = 0; p + 1 < row.GetCount(); p += 2)
            spans.Add(CSpan{row[p], row[p + 1]});
    });
}

void FillPolygon(TGrid<uint8_t>& mask, const CPixelChain& chain)
{
    ClearMask(mask);
    CSpanTable table;
    BuildSpans(mask, table, chain);
    ForEachSpan(mask, table,
                [](TSegmentArray<uint8_t>& row, int begin, int end) { FillRow(row, begin, end, 1); });
}

void FillBetweenPolygons(TGrid<uint8_t>& mask, const CPixelChain& outer, const CPixelChain& inner)
{
    ClearMask(mask);
    if (mask.rows.GetCount() == 0)
        return;
    // Each chain covers what FillPolygon gives it (its spans and the cells of
    // the horizontal steps it passes through); the band is what exactly one
    // of them covers.
    TGrid<uint8_t> cover;
    if (!cover.SetRect(CRectangle{mask.left, mask.top, mask.right, mask.bottom}))
        return;
    for (const CPixelChain* chain : {&outer, &inner}) {
        FillPolygon(cover, *chain);
        const int rows = std::min(mask.rows.GetCount(), cover.rows.GetCount());
        for (int r = 0; r < rows; ++r) {
            const TSegmentArray<uint8_t>& from = cover.rows[r];
            TSegmentArray<uint8_t>& to = mask.rows[r];
            const int n = std::min(from.GetCount(), to.GetCount());
            to.ForEachRun(0, n, [&](uint8_t* cell, uint8_t* last, int c) {
                for (const uint8_t* covered = &from[c]; cell != last; ++cell, ++covered) {
                    if (*covered != 0)
                        *cell = *cell == 1 ? 0 : 1;
                }
            });
        }
    }
}

// ---------------------------------------------------------------------------
// Rings

void CBandRing::CopyFrom(const CBandRing& other)
{
    if (&other == this)
        return;
    if (other.valid == 0) {
        valid = 0;
        points.RemoveAll();
        return;
    }
    valid = 1;
    points = other.points;
    t = other.t;
}

bool CBandRing::IsOutside(const CRectangle& rect) const
{
    bool outside = true;
    points.ForEach([&](const CBandPoint& p) {
        if (outside && rect.ContainsPoint(p.x, p.y))
            outside = false;
    });
    return outside;
}

// ---------------------------------------------------------------------------
// Band filler

namespace {

} // namespace

CBandFiller::CBandFiller(CGrating_& target) : grating(target) {}

bool CBandFiller::MaskAllows(const TGrid<uint8_t>* mask, int x, int y)
{
    return mask == nullptr || (InsideGrid(*mask, x, y) && mask->At(x, y) != 0);
}

void CBandFiller::AddSample(CQuadraticSums& sums, double fx, double fy, double w)
{
    sums.sumU += fx;
    sums.sumV += fy;
    sums.sumZ += w;
    sums.sumUU += fx * fx;
    sums.sumUV += fx * fy;
    sums.sumUZ += fx * w;
    sums.sumVV += fy * fy;
    sums.sumVZ += fy * w;
    ++sums.n;
}

bool CBandFiller::ReadyToFill() const
{
    return grating.height > 0 && grating.HasPlane(GratingPlaneNormals) &&
           grating.HasPlane(GratingPlaneDistances);
}

double CBandFiller::WriteWeight(const CBandPoint& point, double t)
{
    double& weight = grating.WeightAt(point.x, point.y);
    const double w = grating.EaseProduct(point.v, t);
    weight = w;
    Record(&weight);
    grating.StatesAt(point.x, point.y).weight = GratingDirect;
    return w;
}

void CBandFiller::SetFittedNormal(int x, int y, const CQuadraticSums& sums)
{
    const double s = grating.extent;
    double c, a, b;
    FitQuadratic(sums, c, a, b);
    const double nx = a * s;
    const double ny = b * s;
    const double length = std::sqrt(nx * nx + ny * ny + 1.0);
    grating.NormalAt(x, y) = CGratingNormal{nx / length, ny / length, 1.0 / length};
    grating.StatesAt(x, y).normal = GratingDirect;
}

void CBandFiller::ClampRecorded()
{
    clampList.ForEach([](double* weight) {
        if (*weight > 1.0)
            *weight = 1.0;
        else if (!(*weight >= 0.0))
            *weight = 0.0;
    });
    clampList.RemoveAll();
}

void CBandFiller::ClearRings()
{
    for (CBandRing& ring : slots) {
        ring.valid = 0;
        ring.points.RemoveAll();
    }
    for (CBandRing& ring : spares) {
        ring.valid = 0;
        ring.points.RemoveAll();
    }
    ringCount = 0;
}

bool CBandFiller::SetRect(int left, int top, int right, int bottom, const CRectangle* clip,
                          uint32_t morePlanes)
{
    if (!grating.SetRect(left, top, right, bottom, clip,
                         GratingPlaneNormals | GratingPlaneDistances | morePlanes))
        return false;
    ClearRings();
    clampList.RemoveAll();
    return true;
}

void CBandFiller::Record(double* weight)
{
    // NaN counts as out of range: clamping turns it into 0.
    if (!(*weight >= 0.0 && *weight <= 1.0))
        clampList.Add(weight);
}

void CBandFiller::AddRing(const CBandRing& ring, const TGrid<uint8_t>* mask)
{
    if (!ReadyToFill())
        return;
    const CRectangle rect{grating.left, grating.top, grating.right, grating.bottom};
    if (ring.IsOutside(rect))
        return;
    Ring(ringCount).CopyFrom(ring);
    ++ringCount;
    const int32_t n = ringCount;
    if (n == 2) {
        FillRing(nullptr, Ring(0), &Ring(1), mask);
        FillRing(&Ring(0), Ring(1), nullptr, mask);
    } else if (n >= 3) {
        FillRing(&Ring(n - 3), Ring(n - 2), &Ring(n - 1), mask);
    }
}

void CBandFiller::Finish(const TGrid<uint8_t>* mask)
{
    if (ringCount > 2)
        FillRing(&Ring(ringCount - 2), Ring(ringCount - 1), nullptr, mask);
    ClampRecorded();
}

void CBandFiller::Reset()
{
    Finish(nullptr);
    ClearRings();
}

void CBandFiller::FillRing(const CBandRing* prev, const CBandRing& cur, const CBandRing* next,
                           const TGrid<uint8_t>* mask)
{
    const int m = cur.points.GetCount();
    if (cur.valid == 0 || m == 0)
        return;
    const bool hasPrev = prev != nullptr && prev->IsPresent();
    const bool hasNext = next != nullptr && next->IsPresent();
    for (int i = 0; i < m; ++i) {
        const CBandPoint& point = cur.points[i];
        if (point.valid == 0)
            continue;
        // Neighbours across: point i of the rings before and after, when those
        // rings are long enough to have one.
        const bool usePrev = hasPrev && i < prev->points.GetCount();
        const bool useNext = hasNext && i < next->points.GetCount();
        if (!MaskAllows(mask, point.x, point.y) || !grating.Contains(point.x, point.y))
            continue;

        const double w = WriteWeight(point, cur.t);
        CQuadraticSums sums;
        AddSample(sums, point.fx, point.fy, w);
        const CBandPoint& after = cur.points[(i + 1) % m];
        const CBandPoint& before = cur.points[(i - 1 + m) % m];
        AddSample(sums, after.fx, after.fy, grating.EaseProduct(after.v, cur.t));
        AddSample(sums, before.fx, before.fy, grating.EaseProduct(before.v, cur.t));
        // The samples across take this point's cross parameter.
        if (usePrev) {
            const CBandPoint& p = prev->points[i];
            AddSample(sums, p.fx, p.fy, grating.EaseProduct(point.v, prev->t));
        }
        if (useNext) {
            const CBandPoint& q = next->points[i];
            AddSample(sums, q.fx, q.fy, grating.EaseProduct(point.v, next->t));
        }
        if (usePrev || useNext)
            SetFittedNormal(point.x, point.y, sums);
        Splat(point, point.x, point.y, mask);
    }
}

void CBandFiller::Splat(const CBandPoint& point, int centreX, int centreY, const TGrid<uint8_t>* mask)
{
    // The centre is never a target, so what it gives stays the same throughout.
    const CGratingStates centre = grating.StatesAt(centreX, centreY);
    const double centreWeight = grating.WeightAt(centreX, centreY);
    const bool givesNormal = centre.normal == GratingDirect;
    const CGratingNormal centreNormal = givesNormal ? grating.NormalAt(centreX, centreY) : CGratingNormal{};
    for (int i = -3; i <= 3; ++i) {
        for (int j = -3; j <= 3; ++j) {
            if (i == 0 && j == 0)
                continue;
            const int x = Round(point.fx + 0.7 * i);
            const int y = Round(point.fy + 0.7 * j);
            const int32_t d = i * i + j * j;
            if (!grating.Contains(x, y) || !MaskAllows(mask, x, y) || (x == centreX && y == centreY))
                continue;
            CGratingStates& target = grating.StatesAt(x, y);
            CGratingDistances& distance = grating.DistancesAt(x, y);
            if (centre.weight == GratingDirect &&
                (target.weight == GratingNotSet || (target.weight == GratingCopied && distance.weight > d))) {
                double& weight = grating.WeightAt(x, y);
                weight = centreWeight;
                Record(&weight);
                target.weight = GratingCopied;
                distance.weight = d;
            }
            if (givesNormal &&
                (target.normal == GratingNotSet || (target.normal == GratingCopied && distance.normal > d))) {
                grating.NormalAt(x, y) = centreNormal;
                target.normal = GratingCopied;
                distance.normal = d;
            }
        }
    }
}
