/*
 * Compares, intersects and cuts integer rectangles and tests segments against them, keeping no
 * state between calls. Both bounds belong to a rectangle, so touching edges count as shared and a
 * neighbouring piece starts one past an edge. Subtract asks Overlaps first and then cuts up what
 * surrounds the common area.
 */
#include "foundation/maths/rectangle.h"

#include <algorithm>

namespace {

// Wide enough for the products of the line equation whatever the coordinates.
__extension__ typedef __int128 Wide;

bool Between(int64_t value, int64_t a, int64_t b)
{
    return std::min(a, b) <= value && value <= std::max(a, b);
}

} // namespace

bool CRectangle::Overlaps(const CRectangle& other) const
{
    return std::min(right, other.right) >= std::max(left, other.left) &&
           std::min(bottom, other.bottom) >= std::max(top, other.top);
}

bool CRectangle::ContainsRect(const CRectangle& other) const
{
    return other.left >= left && other.left <= right && other.right >= left && other.right <= right &&
           other.top >= top && other.top <= bottom && other.bottom >= top && other.bottom <= bottom;
}

// Each bound is read before the same bound of out is written, so out may be a or b itself.
bool CRectangle::Intersect(CRectangle& out, const CRectangle& a, const CRectangle& b)
{
    out.left = std::max(a.left, b.left);
    out.right = std::min(a.right, b.right);
    if (out.right < out.left)
        return false;
    out.top = std::max(a.top, b.top);
    out.bottom = std::min(a.bottom, b.bottom);
    return out.bottom >= out.top;
}

bool CRectangle::IntersectsSegment(int x1, int y1, int x2, int y2) const
{
    if (x1 == x2 && y1 == y2)
        return ContainsPoint(x1, y1);
    // Past this test both ends lie outside, so a segment that touches must cross an edge.
    if (ContainsPoint(x1, y1) || ContainsPoint(x2, y2))
        return true;
    if (x1 == x2) {
        if (x1 < left || x1 > right)
            return false;
        return std::min(y1, y2) <= bottom && std::max(y1, y2) >= top;
    }
    if (y1 == y2) {
        if (y1 < top || y1 > bottom)
            return false;
        return std::min(x1, x2) <= right && std::max(x1, x2) >= left;
    }
    // Points of the line, products first, one division truncated toward zero.
    const Wide X1 = x1, Y1 = y1, X2 = x2, Y2 = y2;
    // The early returns for vertical and horizontal segments keep both divisors non-zero. For
    // (0,0) to (10,5), yAt(4) is -20 / -10 = 2.
    auto yAt = [&](int x) { return static_cast<int64_t>((x * (Y1 - Y2) + Y2 * X1 - Y1 * X2) / (X1 - X2)); };
    auto xAt = [&](int y) { return static_cast<int64_t>((y * (X1 - X2) - X1 * Y2 + X2 * Y1) / (Y1 - Y2)); };
    if (Between(left, x1, x2) && Between(yAt(left), top, bottom))
        return true;
    if (Between(right, x1, x2) && Between(yAt(right), top, bottom))
        return true;
    if (Between(top, y1, y2) && Between(xAt(top), left, right))
        return true;
    if (Between(bottom, y1, y2) && Between(xAt(bottom), left, right))
        return true;
    return false;
}

// Both rectangles are read by reference while pieces are written, so neither may be an element of
// out.
bool CRectangle::Subtract(CRectangle out[4], int& count, const CRectangle& other) const
{
    const CRectangle& a = *this;
    const CRectangle& b = other;
    if (!a.Overlaps(b)) {
        count = 1;
        out[0] = a;
        return false;
    }
    const int64_t iLeft = std::max(a.left, b.left), iTop = std::max(a.top, b.top);
    const int64_t iRight = std::min(a.right, b.right), iBottom = std::min(a.bottom, b.bottom);
    count = 0;
    // Bounds next to I are computed in 64 bits: I may touch the int range's ends.
    auto keep = [&](int64_t l, int64_t t, int64_t r, int64_t bt) {
        // Drops a side where nothing sticks out; when other covers this rectangle, count stays 0
        // and the result is still true.
        if (r < l || bt < t)
            return;
        out[count++] = CRectangle{static_cast<int32_t>(l), static_cast<int32_t>(t), static_cast<int32_t>(r),
                                  static_cast<int32_t>(bt)};
    };
    // Other cuts in from above, so the side pieces keep the full height: 0,0..9,9 minus 3,-2..5,4
    // gives 0,0..2,9, then 3,5..5,9 and 6,0..9,9.
    if (b.top < a.top && b.left > a.left && b.bottom < a.bottom) {
        keep(a.left, a.top, iLeft - 1, a.bottom);
        keep(iLeft, iBottom + 1, iRight, a.bottom);
        keep(iRight + 1, a.top, a.right, a.bottom);
    } else {
        // Otherwise full-width bands lie above and below, with side pieces only as high as the
        // common area.
        keep(a.left, a.top, a.right, iTop - 1);
        keep(a.left, iTop, iLeft - 1, iBottom);
        keep(iRight + 1, iTop, a.right, iBottom);
        keep(a.left, iBottom + 1, a.right, a.bottom);
    }
    return true;
}
