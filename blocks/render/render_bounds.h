// Bounds that keep the work of a cross-line render within its grid, whatever
// a damaged file puts into the shape: whether a curved cross line can reach
// the grid at all (so that one that cannot is not sampled point by point
// only to be dropped), and the box into which outline points are drawn
// before they are joined into a chain (so that two far-apart points do not
// make billions of joining steps). Neither changes what lands in the grid.
// Plain functions on values; any thread may call them.
#pragma once

#include "blocks/render/band_filler.h"
#include "foundation/maths/rectangle.h"

class CGrating_;

// Whether a point of the cross line for u in [0, 1] may round into a cell of
// the grating: false only when the box of the polynomial's Bernstein control
// points, grown by one pixel, misses the grating's rectangle. The curve lies
// inside that box, so a cross line with no cell in the grid is all that is
// left out.
bool CrossLineMayReach(const CCrossLinePolynomial& form, const CGrating_& grating);

// The grating's rectangle grown by one pixel on every side (within the int
// range): every cell of the grid lies strictly inside it.
CRectangle GridNeighbourhood(const CGrating_& grating);

// Moves (x, y) to the nearest point of the rectangle. A closed chain whose
// points are kept in a box this way covers the same cells strictly inside the
// box as before.
void KeepInside(const CRectangle& box, int& x, int& y);
