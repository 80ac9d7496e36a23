// CRectangle: the integer pixel rectangle of the program, with inclusive
// bounds (left == right covers one column). x grows to the right, y downwards.
// Used as the clip rectangle of renders, the bounds of grids and outlines and
// the damaged areas of the canvas. A plain value: any thread may use it.
#pragma once

#include <algorithm>
#include <cstdint>

// A 64-bit coordinate held within the 32-bit range of a rectangle's bounds.
inline int32_t SaturateToInt32(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

struct CRectangle {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    // Empty when right < left or bottom < top.
    bool IsEmpty() const { return right < left || bottom < top; }

    bool ContainsPoint(int x, int y) const { return left <= x && x <= right && top <= y && y <= bottom; }

    // Whether the two rectangles share at least one pixel.
    bool Overlaps(const CRectangle& other) const;

    // Whether other lies completely inside this rectangle.
    bool ContainsRect(const CRectangle& other) const;

    // out = a ∩ b. When the columns do not meet, only out.left and out.right are
    // written and the result is false; otherwise all four are written and the
    // result is whether the rows meet too.
    static bool Intersect(CRectangle& out, const CRectangle& a, const CRectangle& b);

    // Whether the straight segment between the two integer points touches the
    // rectangle. The line is evaluated in 64-bit integers, so coordinates of
    // any size (deep zoom) give the right answer.
    bool IntersectsSegment(int x1, int y1, int x2, int y2) const;

    // Writes this rectangle minus other as at most four disjoint pieces into
    // out[0 .. count-1]. Returns whether the two overlap; when they do not, the
    // single piece is this rectangle.
    bool Subtract(CRectangle out[4], int& count, const CRectangle& other) const;

    friend bool operator==(const CRectangle&, const CRectangle&) = default;
};
