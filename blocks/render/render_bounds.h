// Bounds that keep the work of a cross-line render within reach, whatever a
// damaged file puts into the shape: whether a curved cross line can reach the
// grid at all (so that one that cannot is not sampled point by point only to
// be dropped), the box into which outline points are drawn before they are
// joined into a chain (so that two far-apart points do not make billions of
// joining steps) - neither changes what lands in the grid - and the largest
// shape and the most sampling that one render takes on, beyond which it gives
// up. Plain functions and values; any thread may call them, each render
// counts on its own budget.
#pragma once

#include <atomic>
#include <cstdint>

#include "blocks/render/band_filler.h"
#include "foundation/maths/rectangle.h"

class CGrating_;

// The largest extent in pixels of a shape that a cross-line render takes on.
// Its work grows with the square of the extent (some 0.3 to 2 seconds at 800
// pixels), so a larger shape - which only a damaged file or a point far off
// the picture brings - would render for hours: it is refused instead.
constexpr int64_t kMaxCrossLineExtent = 1 << 15;

// Whether a point of the cross line for u in [0, 1] may round into a cell of
// the grating: false only when the box of the polynomial's Bernstein control
// points, grown by one pixel, misses the grating's rectangle. The curve lies
// inside that box, so a cross line with no cell in the grid is all that is
// left out.
bool CrossLineMayReach(const CCrossLinePolynomial& form, const CGrating_& grating);

// Bounds of every position of a quintic cross line over [0, 1]: the ranges
// of its control values. NaN for a line that is not finite.
void CrossLineRange(const CCrossLinePolynomial& form, double& left, double& top, double& right,
                    double& bottom);

// The grating's rectangle grown by one pixel on every side (within the int
// range): every cell of the grid lies strictly inside it.
CRectangle GridNeighbourhood(const CGrating_& grating);

// The sampling work of a render that no paint thread can interrupt (icons,
// thumbnails): every cross line is counted, before it is added, by the length
// of its control polygon plus one (about the number of pixel points its
// sampling makes). Such a render that would sample more than kPoints points -
// some 20 times the default shapes at 800 pixels, half a minute of rendering
// that would hold up its thread - gives up. A render on the paint thread is
// interrupted by the next request instead and has no limit. The threads of
// one render's parallel pieces may take from one budget at once.
class CSamplingBudget {
public:
    static constexpr double kPoints = 1 << 26;

    // limited: whether the render has a budget (it has no paint thread).
    explicit CSamplingBudget(bool limited) : m_limited(limited) {}

    // Counts the cross line; false once a limited budget is spent.
    bool Take(const CCrossLinePolynomial& form);

    // The points counted so far.
    double Spent() const { return m_spent.load(std::memory_order_relaxed); }

private:
    std::atomic<double> m_spent{0.0};
    bool m_limited;
};

// Moves (x, y) to the nearest point of the rectangle. A closed chain whose
// points are kept in a box this way covers the same cells strictly inside the
// box as before.
void KeepInside(const CRectangle& box, int& x, int& y);
