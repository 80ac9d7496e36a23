// Joins the runs of pixel points that a renderer produces for the sides of
// the area it covers (some runs generated from end to start) into one closed,
// 8-connected chain of pixels with its bounding box.
#pragma once

#include <cstdint>

#include "blocks/render/fill_helpers.h"
#include "foundation/maths/rectangle.h"
#include "foundation/containers/segment_array.h"

// One run of points. A growing piece extends its array while points arrive
// and is cut to them by Finish; any other piece is sized by the renderer to
// exactly the number of points it will add. A reverse piece stores its points
// from the end of its array towards the start.
struct COutlinePiece {
    TSegmentArray<CChainPoint> points;
    bool reverse = false;
    int32_t count = 0; // points added so far
    bool growing = false;
};

class COutlineBuilder {
public:
    // Growing pieces reserve their arrays in steps of this many points.
    static constexpr int32_t kGrowStep = 1024;

    COutlineBuilder() { Reset(); }
    ~COutlineBuilder();
    COutlineBuilder(const COutlineBuilder&) = delete;
    COutlineBuilder& operator=(const COutlineBuilder&) = delete;

    // Both arrays empty; the bounds are left as they are.
    void Reset();

    // n pieces, each empty with its flags and count cleared; the chain empty.
    // A negative n counts as 0.
    void SetPieceCount(int n);

    // Stores the point in piece i. False, with nothing stored, for a piece
    // index out of range or a sized piece that is already full.
    bool AddPoint(int i, int x, int y);

    // Joins the pieces in order into the chain (consecutive chain points at
    // most one pixel apart, closed back to the start without repeating it) and
    // sets the bounds to the chain's box; an empty chain leaves them alone.
    void Finish();

    // Frees every piece's points and the piece array.
    void FreePieces();

    CRectangle bounds;
    TSegmentArray<COutlinePiece> pieces;
    CPixelChain chain;

private:
    void AppendWithSteps(const CChainPoint& point);
};
