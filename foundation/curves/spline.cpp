#include "foundation/curves/spline.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <vector>

namespace {

// Elements in segment 0 of a TSegmentArray (indices 0..1023, contiguous).
constexpr int kFirstSegmentElements = TSegmentArray<double>::SegmentElements(0);

// SetSize on an array of doubles, with the new elements set to 0 so that an
// unsolved spline evaluates deterministically.
// Splines are sized once per solve, and a curve can bring a great many short
// ones: their arrays take only what they hold.
void ResizeZeroed(TSegmentArray<double>& array, int count)
{
    const int old = array.GetCount();
    array.ReserveCompact(count);
    array.SetSize(count);
    for (int i = old; i < count; ++i)
        array[i] = 0.0;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------------------
// Banded elimination
//
// The spline systems are banded: the open spline's is tridiagonal, the periodic
// spline's tridiagonal with corner entries. SolveBanded solves them with exactly
// the arithmetic CLinearEquations::Solve performs on the full n x (n + 1) matrix
// (the same pivot rows, the same operations in the same order, the same skipped
// columns and failures, the same spreading of infinities and NaNs), so that the
// results agree to the bit, while storing and visiting only the non-zero part of
// each row: memory and time grow with n instead of n^2.
//
// What the full solver does that matters here:
// - A row below the pivot whose entry in the pivot column is 0 is skipped,
//   unless the pivot row holds an infinity or a NaN (from the pivot column on):
//   then every row below is processed, with a zero factor for such rows, and
//   0 x inf = NaN spreads down the columns where the pivot row is not finite.
// - Entries left of the pivot column (the factors) are never read again.
// - Back substitution sums a[h][k] x[k] over every k > h, so a coefficient 0 in
//   front of an unknown that is infinite or NaN makes the sum NaN.
// NaNs are reproduced as NaNs; which NaN bit pattern comes out is not tracked.

struct CSparseEntry {
    int32_t column;
    double value;
};

// One row during elimination: the listed coefficients in increasing columns,
// the right side, and the value of every coefficient not listed: +0, or NaN once
// a NaN has spread along the row. Listed entries equal to that value are
// dropped; entries left of the current pivot column are stale and ignored.
struct CSparseRow {
    std::vector<CSparseEntry> entries;
    double rhs = 0.0;
    bool nanElsewhere = false;

    double Elsewhere() const { return nanElsewhere ? kNaN : 0.0; }

    double At(int column) const
    {
        for (const CSparseEntry& entry : entries) {
            if (entry.column >= column)
                return entry.column == column ? entry.value : Elsewhere();
        }
        return Elsewhere();
    }
};

// True when `value` is what a row with the given unlisted value holds anyway
// (+0 exactly, not -0; or any NaN).
bool MatchesElsewhere(double value, bool nanElsewhere)
{
    return nanElsewhere ? std::isnan(value) : (value == 0.0 && !std::signbit(value));
}

// The rows of a system before elimination. Rows below FarRowsEnd() have
// coefficients only in the columns row - 1 .. row + 1.
class CBandedRows {
public:
    virtual ~CBandedRows() = default;
    virtual int Size() const = 0;
    virtual int FarRowsEnd() const = 0;
    // Writes the coefficients of `row` in increasing columns and its right side
    // into an empty row.
    virtual void Build(int row, CSparseRow& out) const = 0;
};

// True when the pivot row's entries from column j on, right side included, are
// all finite (the full solver's test before it skips rows).
bool FiniteFrom(const CSparseRow& row, int j, int n)
{
    int listed = 0;
    for (const CSparseEntry& entry : row.entries) {
        if (entry.column < j)
            continue;
        if (!std::isfinite(entry.value))
            return false;
        ++listed;
    }
    if (row.nanElsewhere && listed < n - j)
        return false;
    return std::isfinite(row.rhs);
}

// row = row - (row[j] / pivot[j]) x pivot over the columns right of j, as the
// full solver computes it element by element.
void Eliminate(CSparseRow& row, const CSparseRow& pivot, int j, double pivotValue,
               std::vector<CSparseEntry>& scratch)
{
    const double factor = row.At(j) / pivotValue;
    const double rowElsewhere = row.Elsewhere();
    const double pivotElsewhere = pivot.Elsewhere();
    const bool nanElsewhere = std::isnan(rowElsewhere - factor * pivotElsewhere);

    scratch.clear();
    auto r = row.entries.cbegin();
    const auto rEnd = row.entries.cend();
    auto q = pivot.entries.cbegin();
    const auto qEnd = pivot.entries.cend();
    while (r != rEnd && r->column <= j)
        ++r;
    while (q != qEnd && q->column <= j)
        ++q;
    while (r != rEnd || q != qEnd) {
        int column;
        double a, b;
        if (q == qEnd || (r != rEnd && r->column < q->column)) {
            column = r->column;
            a = r->value;
            b = pivotElsewhere;
            ++r;
        } else if (r == rEnd || q->column < r->column) {
            column = q->column;
            a = rowElsewhere;
            b = q->value;
            ++q;
        } else {
            column = r->column;
            a = r->value;
            b = q->value;
            ++r;
            ++q;
        }
        const double value = a - factor * b;
        if (!MatchesElsewhere(value, nanElsewhere))
            scratch.push_back({column, value});
    }
    row.entries.swap(scratch);
    row.rhs = row.rhs - factor * pivot.rhs;
    row.nanElsewhere = nanElsewhere;
}

// Rows below the elimination front are built only when elimination reaches
// them. Until then the only thing that touches them is a pivot row holding an
// infinity or a NaN: such a far row holds +0 in the pivot column, so its factor
// is +0 / pivot, and subtracting that times the pivot row turns entries into NaN
// where the pivot row is not finite, or turns a -0 into +0 where the product
// is -0. This records the sum of those effects; it is the same for every far
// row because the pivot rows never reach into a far row's band, and a pivot row
// holds no infinity or NaN right of the far rows (SolveBanded builds every row
// before such a pivot row is used).
struct CFarRowEffects {
    bool allNaN = false; // every entry right of the front is NaN
    bool rhsNaN = false;
    bool positiveZeroCoefficients = false; // a -0 coefficient has become +0
    bool positiveZeroRhs = false;          // a -0 right side has become +0

    void Record(const CSparseRow& pivot, int j)
    {
        const double pivotValue = pivot.At(j);
        if (std::isnan(pivotValue) || pivot.nanElsewhere) {
            allNaN = true; // NaN factor, or NaN times the zero factor
            return;
        }
        const bool negativeFactor = std::signbit(pivotValue);
        for (const CSparseEntry& entry : pivot.entries) {
            if (entry.column > j && !std::isfinite(entry.value)) {
                // The column, left of every far row's band, turns NaN in every
                // row below. When elimination reaches it, no row below holds a 0
                // there, so it is not skipped and its NaN factor fills these rows
                // with NaN before anything has read them.
                allNaN = true;
                return;
            }
        }
        if (negativeFactor)
            positiveZeroCoefficients = true; // -0 - (-0 x +0) = +0
        if (!std::isfinite(pivot.rhs))
            rhsNaN = true;
        else if (negativeFactor != static_cast<bool>(std::signbit(pivot.rhs)))
            positiveZeroRhs = true;
    }

    void Apply(CSparseRow& row) const
    {
        if (allNaN) {
            row.entries.clear();
            row.nanElsewhere = true;
            row.rhs = kNaN;
            return;
        }
        if (positiveZeroCoefficients) // the -0 coefficients become +0: not listed
            std::erase_if(row.entries, [](const CSparseEntry& entry) { return entry.value == 0.0; });
        if (rhsNaN)
            row.rhs = kNaN;
        else if (positiveZeroRhs && row.rhs == 0.0)
            row.rhs = 0.0;
    }
};

// The solver's arrays of one size per unknown, kept by each thread between
// solves so that a long curve's solve does not fault them in afresh; arrays
// grown beyond a bound are freed after the solve instead.
struct CBandedScratch {
    static constexpr size_t kKeptEntries = size_t{1} << 18;

    std::vector<int32_t> slot;
    std::vector<CSparseEntry> upper;
    std::vector<size_t> upperStart;
    std::vector<double> upperRhs;
    std::vector<uint8_t> upperNaN;

    void Trim()
    {
        if (upper.capacity() > kKeptEntries)
            *this = CBandedScratch{};
    }
};

thread_local CBandedScratch t_bandedScratch;

// SolveBanded with the per-unknown arrays in `kept`.
bool SolveBandedWith(const CBandedRows& rows, TSegmentArray<double>& solution, CBandedScratch& kept)
{
    const int n = rows.Size();
    if (n <= 0)
        return true;
    const int farEnd = std::clamp(rows.FarRowsEnd(), 0, n);

    // Rows not yet finished, by position (rows move when pivoting swaps them).
    std::deque<CSparseRow> pool;
    std::vector<int32_t> freeRows;
    std::vector<int32_t>& slot = kept.slot;
    slot.assign(static_cast<size_t>(n), -1);
    CFarRowEffects effects;
    std::vector<CSparseEntry> scratch;
    auto rowAt = [&](int position) -> CSparseRow& { return pool[static_cast<size_t>(slot[position])]; };
    auto build = [&](int position) {
        int32_t index;
        if (!freeRows.empty()) {
            index = freeRows.back();
            freeRows.pop_back();
        } else {
            index = static_cast<int32_t>(pool.size());
            pool.emplace_back();
        }
        CSparseRow& row = pool[static_cast<size_t>(index)];
        row.entries.clear();
        row.rhs = 0.0;
        row.nanElsewhere = false;
        rows.Build(position, row);
        std::erase_if(row.entries,
                      [](const CSparseEntry& entry) { return MatchesElsewhere(entry.value, false); });
        effects.Apply(row);
        slot[position] = index;
    };

    // Every row up to the front is built; so is every row from farEnd on.
    int front = std::min(1, n - 1);
    for (int k = 0; k <= front; ++k)
        build(k);
    for (int k = std::max(front + 1, farEnd); k < n; ++k)
        build(k);
    auto extendFront = [&](int upTo) {
        upTo = std::min(upTo, n - 1);
        while (front < upTo) {
            ++front;
            if (slot[front] < 0)
                build(front);
        }
    };
    // Built rows below position j, in increasing position.
    auto forEachBelow = [&](int j, auto&& visit) {
        for (int k = j + 1; k <= front; ++k)
            visit(k);
        for (int k = std::max(front + 1, farEnd); k < n; ++k)
            visit(k);
    };

    // Finished rows of the upper triangle, in position order. As in the full
    // solver, back substitution replaces each right side by its unknown.
    std::vector<CSparseEntry>& upper = kept.upper;
    upper.clear();
    upper.reserve(3 * static_cast<size_t>(n));
    std::vector<size_t>& upperStart = kept.upperStart;
    upperStart.assign(static_cast<size_t>(n) + 1, 0);
    std::vector<double>& upperRhs = kept.upperRhs;
    upperRhs.assign(static_cast<size_t>(n), 0.0);
    std::vector<uint8_t>& upperNaN = kept.upperNaN;
    upperNaN.assign(static_cast<size_t>(n), 0);
    auto finish = [&](int position) {
        const CSparseRow& row = rowAt(position);
        upperStart[position] = upper.size();
        for (const CSparseEntry& entry : row.entries) {
            if (entry.column >= position)
                upper.push_back(entry);
        }
        upperStart[position + 1] = upper.size();
        upperRhs[position] = row.rhs;
        upperNaN[position] = row.nanElsewhere;
        freeRows.push_back(slot[position]);
        slot[position] = -1;
    };

    // Forward elimination over the columns 0..n-2.
    for (int j = 0; j < n - 1; ++j) {
        extendFront(j + 1);
        int p = j;
        double best = std::fabs(rowAt(j).At(j));
        forEachBelow(j, [&](int k) {
            const double value = std::fabs(rowAt(k).At(j));
            if (value > best) { // strictly larger: the first of equal maxima wins
                best = value;
                p = k;
            }
        });
        if (rowAt(p).At(j) == 0.0) {
            if (rowAt(p).rhs != 0.0)
                return false;
            finish(j); // nothing to eliminate in this column
            continue;
        }
        std::swap(slot[j], slot[p]);

        // Build the rows whose band meets a column of the pivot row, so that the
        // rows left unbuilt hold only zeros where the pivot row has entries. A
        // pivot row with an infinity or NaN right of the far rows (which the
        // spline systems never produce: their coefficients there do not depend on
        // the data) has every row built and eliminated one by one.
        const CSparseRow& pivot = rowAt(j);
        const bool finite = FiniteFrom(pivot, j, n);
        for (const CSparseEntry& entry : pivot.entries) {
            if (entry.column <= j)
                continue;
            if (entry.column <= farEnd)
                extendFront(entry.column + 1);
            else if (!finite && !std::isfinite(entry.value))
                extendFront(n - 1);
        }

        const double pivotValue = pivot.At(j);
        forEachBelow(j, [&](int k) {
            CSparseRow& row = rowAt(k);
            if (row.At(j) == 0.0 && finite)
                return;
            Eliminate(row, pivot, j, pivotValue, scratch);
        });
        if (!finite)
            effects.Record(pivot, j);
        finish(j);
    }
    finish(n - 1);

    // Back substitution. A coefficient not listed is +0 or NaN: +0 times a finite
    // unknown adds nothing to the sum (which is never -0), anything else makes it NaN.
    std::vector<double>& x = upperRhs;
    int nonFiniteAbove = 0; // unknowns h+1..n-1 that are infinite or NaN
    for (int h = n - 1; h >= 0; --h) {
        double diagonal = upperNaN[h] ? kNaN : 0.0;
        double s = 0.0;
        int listed = 0;
        int listedNonFinite = 0;
        for (size_t e = upperStart[h]; e < upperStart[h + 1]; ++e) {
            const CSparseEntry& entry = upper[e];
            if (entry.column == h) {
                diagonal = entry.value;
                continue;
            }
            const double unknown = x[static_cast<size_t>(entry.column)];
            s += entry.value * unknown;
            ++listed;
            if (!std::isfinite(unknown))
                ++listedNonFinite;
        }
        if (h == n - 1) {
            x[h] = diagonal == 0.0 ? 0.0 : x[h] / diagonal;
        } else {
            const int unlisted = n - 1 - h - listed;
            if (unlisted > 0 && (upperNaN[h] || nonFiniteAbove > listedNonFinite))
                s = kNaN;
            x[h] = diagonal == 0.0 ? 0.0 : (x[h] - s) / diagonal;
        }
        if (!std::isfinite(x[h]))
            ++nonFiniteAbove;
    }
    for (int i = 0; i < n; ++i)
        solution[i] = x[static_cast<size_t>(i)];
    return true;
}

// Solves the system given by `rows` into the first Size() elements of
// `solution` as CLinearEquations::Solve would; false (solution unchanged) where
// it fails.
bool SolveBanded(const CBandedRows& rows, TSegmentArray<double>& solution)
{
    CBandedScratch& kept = t_bandedScratch;
    const bool solved = SolveBandedWith(rows, solution, kept);
    kept.Trim();
    return solved;
}

// The open spline's system: row 0 and row n-1 fix the end second derivatives,
// row i (inside) is mu_i M_(i-1) + 2 M_i + (1 - mu_i) M_(i+1) = 6 f[x_(i-1), x_i, x_(i+1)].
class COpenSplineRows : public CBandedRows {
public:
    COpenSplineRows(const CSPLineOpen& spline, double d0, double dn) : spline_(spline), d0_(d0), dn_(dn) {}

    int Size() const override { return spline_.n; }
    int FarRowsEnd() const override { return spline_.n; }

    void Build(int i, CSparseRow& row) const override
    {
        const int n = spline_.n;
        if (i == 0) {
            row.entries.push_back({0, 2.0});
            row.rhs = 2.0 * d0_;
            return;
        }
        if (i == n - 1) {
            row.entries.push_back({n - 1, 2.0});
            row.rhs = 2.0 * dn_;
            return;
        }
        const double x0 = spline_.knots[i - 1], x1 = spline_.knots[i], x2 = spline_.knots[i + 1];
        const double y0 = spline_.values[i - 1], y1 = spline_.values[i], y2 = spline_.values[i + 1];
        const double h0 = x1 - x0;
        const double h1 = x2 - x1;
        const double mu = h0 / (h0 + h1);
        row.entries.push_back({i - 1, mu});
        row.entries.push_back({i, 2.0});
        row.entries.push_back({i + 1, 1.0 - mu});
        row.rhs = 6.0 * (((y2 - y1) / h1 - (y1 - y0) / h0) / (x2 - x0));
    }

private:
    const CSPLineOpen& spline_;
    double d0_;
    double dn_;
};

// The periodic spline's system for n >= 3 values (N = n + 1 unknowns), row r:
// 0.5 M_(r-1) + 2 M_r + 0.5 M_(r+1) = 6 D_((r+1) mod n); row 0 has its left
// neighbour in column N-2, row N-1 its right one in column 1.
class CClosedSplineRows : public CBandedRows {
public:
    explicit CClosedSplineRows(const CSPLineClose& spline) : spline_(spline) {}

    int Size() const override { return spline_.n + 1; }
    // Rows N-3.. meet column N-2, which row 0 fills all the way down.
    int FarRowsEnd() const override { return spline_.n - 2; }

    void Build(int r, CSparseRow& row) const override
    {
        const int size = spline_.n + 1;
        row.rhs = 6.0 * SecondDifference(Wrap(r + 1));
        if (r == 0) {
            row.entries.push_back({0, 2.0});
            row.entries.push_back({1, 0.5});
            row.entries.push_back({size - 2, 0.5});
        } else if (r == size - 1) {
            row.entries.push_back({1, 0.5});
            row.entries.push_back({size - 2, 0.5});
            row.entries.push_back({size - 1, 2.0});
        } else {
            row.entries.push_back({r - 1, 0.5});
            row.entries.push_back({r, 2.0});
            row.entries.push_back({r + 1, 0.5});
        }
    }

private:
    int Wrap(int i) const { return ((i % spline_.n) + spline_.n) % spline_.n; }
    double FirstDifference(int i) const { return spline_.values[Wrap(i)] - spline_.values[Wrap(i - 1)]; }
    double SecondDifference(int i) const { return (FirstDifference(i) - FirstDifference(i - 1)) / 2.0; }

    const CSPLineClose& spline_;
};

// The cubic piece of an open spline between knots k - 1 and k, with the
// distances of x from its right and left knot.
struct COpenPiece {
    int d; // k - 1
    double xd, xk, md, mk, h;
    double left;  // xk - x
    double right; // x - xd
};

COpenPiece PieceAt(const CSPLineOpen& spline, int k, double x)
{
    const int d = k - 1;
    const double xd = spline.knots[d], xk = spline.knots[k];
    return {d, xd, xk, spline.second[d], spline.second[k], xk - xd, xk - x, x - xd};
}

} // namespace

// ---------------------------------------------------------------------------
// Open spline

void CSPLineOpen::SetSize(int count)
{
    if (count < 0)
        count = 0;
    ResizeZeroed(second, count);
    ResizeZeroed(knots, count);
    ResizeZeroed(values, count);
    n = count;
    m_knotsIncrease = false;
    m_knotsAreIndices = false;
}

void CSPLineOpen::Solve(double d0, double dn)
{
    // Whatever the system gives, evaluation needs to know how to search.
    m_knotsIncrease = true;
    m_knotsAreIndices = true;
    knots.ForEach([this](double knot, int i) {
        m_knotsIncrease = m_knotsIncrease && (i == 0 || knot > knots[i - 1]);
        m_knotsAreIndices = m_knotsAreIndices && knot == i;
    });
    if (n < 3)
        return;
    SolveBanded(COpenSplineRows(*this, d0, dn), second);
}

int CSPLineOpen::FindInterval(double x) const
{
    if (m_knotsIncrease && n >= 2)
        return m_knotsAreIndices ? FindIntervalOfIndex(x) : FindIntervalBySearch(x);
    return FindIntervalByScan(x);
}

int CSPLineOpen::FindIntervalOfIndex(double x) const
{
    // With x_i = i the first i >= 1 with x <= i is ceil(x), at least 1; a NaN
    // or anything beyond the last knot gives n.
    if (!(x <= n - 1))
        return n;
    return x <= 1.0 ? 1 : static_cast<int>(std::ceil(x));
}

int CSPLineOpen::FindIntervalBySearch(double x) const
{
    // x <= x_i turns from false to true once along increasing knots (and is
    // never true for a NaN): the first run of the array whose last knot is not
    // below x holds the first i where it does, found there by halving.
    int found = n;
    knots.ForEachRun(1, n, [&](const double* first, const double* last, int index) {
        if (found != n || !(x <= last[-1]))
            return;
        const double* at = std::partition_point(first, last, [x](double knot) { return !(x <= knot); });
        found = index + static_cast<int>(at - first);
    });
    return found;
}

int CSPLineOpen::FindIntervalByScan(double x) const
{
    // The first segment of the array holds indices 0..1023 contiguously: scan it
    // as a plain array, then go on element by element.
    const int contiguous = n < kFirstSegmentElements ? n : kFirstSegmentElements;
    if (contiguous > 1) {
        const double* first = &knots[0];
        for (int i = 1; i < contiguous; ++i) {
            if (x <= first[i])
                return i;
        }
    }
    for (int i = contiguous > 1 ? contiguous : 1; i < n; ++i) {
        if (x <= knots[i])
            return i;
    }
    return n;
}

double CSPLineOpen::Value(double x) const
{
    if (n <= 0)
        return 0.0;
    if (n == 1)
        return values[0];
    if (n == 2) {
        const double x0 = knots[0], x1 = knots[1];
        if (x <= x0)
            return values[0];
        if (x >= x1)
            return values[1];
        return values[0] + (values[1] - values[0]) * (x - x0) / (x1 - x0);
    }
    int k = FindInterval(x);
    if (k > n - 1)
        k = n - 1;
    const auto [d, xd, xk, md, mk, h, left, right] = PieceAt(*this, k, x);
    return md * left * left * left / (6.0 * h) + mk * right * right * right / (6.0 * h) +
           (values[d] - h * h * md / 6.0) * left / h + (values[k] - h * h * mk / 6.0) * right / h;
}

double CSPLineOpen::Derivative(double x) const
{
    if (n < 2)
        return 0.0;
    if (n == 2)
        return (values[0] - values[1]) / (knots[0] - knots[1]);
    const int k = FindInterval(x);
    if (k < 1 || k > n - 1)
        return 0.0;
    const auto [d, xd, xk, md, mk, h, left, right] = PieceAt(*this, k, x);
    return (3.0 * right * right * mk - 3.0 * left * left * md + 6.0 * (values[k] - values[d]) +
            h * h * (md - mk)) /
           (6.0 * h);
}

double CSPLineOpen::SecondDerivative(double x) const
{
    if (n <= 2)
        return 0.0;
    const int k = FindInterval(x);
    if (k < 1 || k > n - 1)
        return 0.0;
    const auto [d, xd, xk, md, mk, h, left, right] = PieceAt(*this, k, x);
    return md * left / h + mk * right / h;
}

double CSPLineOpen::Integral(double x) const
{
    if (n <= 0)
        return 0.0;
    if (n <= 2)
        return (Value(knots[0]) + Value(x)) / 2.0 * (x - knots[0]);
    const int k = FindInterval(x);
    if (k < 1 || k > n - 1)
        return 0.0;

    // Antiderivative of piece i (between x_(i-1) and x_i) from x_(i-1) to x, with
    // a = x - x_(i-1), b = x_i - x:
    //   M_d (h^4 - b^4) / 24h + M_k a^4 / 24h
    //   + (y_d - h^2 M_d / 6)(h^2 - b^2) / 2h + (y_k - h^2 M_k / 6) a^2 / 2h.
    auto piece = [this](int i, double to) {
        const auto [d, xd, xk, md, mk, h, b, a] = PieceAt(*this, i, to);
        const double h2 = h * h;
        return md * (h2 * h2 - b * b * b * b) / (24.0 * h) + mk * a * a * a * a / (24.0 * h) +
               (values[d] - h2 * md / 6.0) * (h2 - b * b) / (2.0 * h) +
               (values[i] - h2 * mk / 6.0) * a * a / (2.0 * h);
    };
    double sum = 0.0;
    for (int i = 1; i < k; ++i)
        sum += piece(i, knots[i]);
    return sum + piece(k, x);
}

// ---------------------------------------------------------------------------
// Periodic spline

void CSPLineClose::Reset(int count)
{
    if (count < 0)
        count = 0;
    n = count;
    ResizeZeroed(values, count + 1);
    ResizeZeroed(second, count + 1);
    ResizeZeroed(knots, count + 1);
}

void CSPLineClose::Solve()
{
    if (n <= 0)
        return; // nothing to interpolate
    values[n] = values[0];
    if (n >= 3) {
        SolveBanded(CClosedSplineRows(*this), second);
        return;
    }
    // One or two values: the full system is tiny and some of its entries coincide.
    const int size = n + 1;

    // Cyclic second divided differences over unit spacing:
    // D_i = (v_i - 2 v_(i-1) + v_(i-2)) / 2, indices modulo n.
    auto wrap = [this](int i) { return ((i % n) + n) % n; };
    auto firstDifference = [this, &wrap](int i) { return values[wrap(i)] - values[wrap(i - 1)]; };
    auto secondDifference = [&](int i) { return (firstDifference(i) - firstDifference(i - 1)) / 2.0; };

    // Row r is the equation at knot r (row n at knot n, which is knot 0 again):
    // 0.5 M_(r-1) + 2 M_r + 0.5 M_(r+1) = 6 D_(r+1). A neighbour of a knot is
    // met twice here: its coefficients add up.
    CLinearEquations equations;
    equations.SetSize(size);
    for (int r = 0; r < size; ++r)
        equations.At(r, size) = 6.0 * secondDifference(wrap(r + 1));
    for (int r = 1; r <= size - 2; ++r) {
        equations.At(r, r - 1) += 0.5;
        equations.At(r, r) += 2.0;
        equations.At(r, r + 1) += 0.5;
    }
    equations.At(0, 0) += 2.0;
    equations.At(0, 1) += 0.5;
    equations.At(0, size - 2) += 0.5;
    equations.At(size - 1, 1) += 0.5;
    equations.At(size - 1, size - 2) += 0.5;
    equations.At(size - 1, size - 1) += 2.0;
    equations.Solve(second);
}

bool CSPLineClose::Locate(double t, int& k, double& a, double& b) const
{
    if (n <= 0 || !std::isfinite(t))
        return false;
    // The same result as adding n while t < 0 and subtracting it while t >= n
    // (fmod is exact), without looping on huge parameters.
    const double period = n;
    if (t < 0.0 || t >= period) {
        t = std::fmod(t, period);
        if (t < 0.0)
            t += period;
        if (t >= period)
            t -= period;
    }
    k = static_cast<int>(t);
    a = k + 1 - t;
    b = t - k;
    return true;
}

template <class Piece>
double CSPLineClose::AtPiece(double t, Piece piece) const
{
    int k;
    double a, b;
    if (!Locate(t, k, a, b))
        return n <= 0 ? 0.0 : std::numeric_limits<double>::quiet_NaN();
    return piece(k, a, b);
}

double CSPLineClose::Value(double t) const
{
    return AtPiece(t, [this](int k, double a, double b) {
        const double mk = second[k], mk1 = second[k + 1];
        return a * a * a / 6.0 * mk + b * b * b / 6.0 * mk1 + (values[k] - mk / 6.0) * a +
               (values[k + 1] - mk1 / 6.0) * b;
    });
}

double CSPLineClose::Derivative(double t) const
{
    return AtPiece(t, [this](int k, double a, double b) {
        const double mk = second[k], mk1 = second[k + 1];
        return (-3.0 * a * a * mk + 3.0 * b * b * mk1 + 6.0 * values[k + 1] - 6.0 * values[k] + mk - mk1) /
               6.0;
    });
}

double CSPLineClose::SecondDerivative(double t) const
{
    return AtPiece(t, [this](int k, double a, double b) { return a * second[k] + b * second[k + 1]; });
}
