/*
 * Collects pixel runs piece by piece and welds them into one closed chain. SetPieceCount clears
 * the pieces, after which the caller sets each one's flags or array size directly, since AddPoint
 * rejects points for a sized piece with no room. Finish then trims the growing pieces, walks all
 * pieces in index order through AppendWithSteps, closes the loop and measures it.
 */
#include "blocks/render/outline_builder.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

COutlineBuilder::~COutlineBuilder()
{
    chain.RemoveAll();
    FreePieces();
}

void COutlineBuilder::Reset()
{
    pieces.RemoveAll();
    chain.RemoveAll();
}

void COutlineBuilder::SetPieceCount(int n)
{
    pieces.SetSize(std::max(n, 0));
    pieces.ForEach([](COutlinePiece& piece) {
        piece.points.RemoveAll();
        piece.reverse = false;
        piece.count = 0;
        piece.growing = false;
    });
    chain.RemoveAll();
}

bool COutlineBuilder::AddPoint(int i, int x, int y)
{
    if (i < 0 || i >= pieces.GetCount())
        return false;
    COutlinePiece& p = pieces[i];
    const int size = p.points.GetCount();
    int slot;
    if (p.growing) {
        if (p.count >= TSegmentArray<CChainPoint>::kMaxCount)
            return false;
        // Growing pieces store in arrival order even when reverse is set, as their final length is
        // unknown; Finish turns them round.
        slot = p.count;
        if (size < p.count + 1) {
            // Rounds up to a whole step: count 0 gives 1024, count 1024 gives 2048.
            const int64_t wanted =
                (static_cast<int64_t>(p.count) + 1 + kGrowStep - 1) / kGrowStep * kGrowStep;
            p.points.SetSize(
                static_cast<int>(std::min<int64_t>(wanted, TSegmentArray<CChainPoint>::kMaxCount)));
        }
    } else {
        // A sized piece takes exactly the points it was sized for: one more
        // would land before the start (reverse) or past the end of its array.
        if (p.count >= size)
            return false;
        slot = p.reverse ? size - p.count - 1 : p.count;
    }
    ++p.count;
    p.points[slot] = CChainPoint{x, y};
    return true;
}

void COutlineBuilder::AppendWithSteps(const CChainPoint& point)
{
    const int n = chain.GetCount();
    if (n == 0) {
        chain.Add(point);
        return;
    }
    const CChainPoint last = chain[n - 1];
    const int64_t dx = static_cast<int64_t>(point.x) - last.x;
    const int64_t dy = static_cast<int64_t>(point.y) - last.y;
    const int64_t steps = std::max(std::llabs(dx), std::llabs(dy));
    // A repeated point is dropped, so pieces may share their end points.
    if (steps == 0)
        return;
    if (steps == 1) {
        chain.Add(point);
        return;
    }
    // Integer interpolation along the longer axis: from (0, 0) to (5, 2) the y values run 0, 0, 1,
    // 1, 2, and k = steps lands exactly on the point.
    for (int64_t k = 1; k <= steps; ++k) {
        chain.Add(CChainPoint{static_cast<int32_t>(last.x + k * dx / steps),
                              static_cast<int32_t>(last.y + k * dy / steps)});
    }
}

void COutlineBuilder::Finish()
{
    pieces.ForEach([](COutlinePiece& piece) {
        if (!piece.growing)
            return;
        // The cut must precede the swap, or unused reserved slots would move to the front.
        piece.points.SetSize(piece.count);
        if (piece.reverse) {
            const int size = piece.points.GetCount();
            for (int k = 0; k < size / 2; ++k)
                std::swap(piece.points[k], piece.points[size - 1 - k]);
        }
    });

    chain.RemoveAll();
    pieces.ForEach([this](COutlinePiece& piece) {
        // Only the slots that received a point: a sized piece filled short
        // holds nothing meaningful in the others.
        const int size = piece.points.GetCount();
        const int filled = std::min(piece.count, size);
        // A sized reverse piece fills from its end: with size 5 and 3 points added, slots 2 to 4
        // are read.
        const int first = !piece.growing && piece.reverse ? size - filled : 0;
        for (int k = first; k < first + filled; ++k)
            AppendWithSteps(piece.points[k]);
    });
    if (chain.GetCount() == 0)
        return;

    AppendWithSteps(chain[0]);
    // The end now repeats the start, whether just added or already there, so it is removed.
    chain.SetSize(chain.GetCount() - 1);

    bounds = CRectangle{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    chain.ForEach([this](const CChainPoint& p) {
        bounds.left = std::min(bounds.left, p.x);
        bounds.top = std::min(bounds.top, p.y);
        bounds.right = std::max(bounds.right, p.x);
        bounds.bottom = std::max(bounds.bottom, p.y);
    });
}

void COutlineBuilder::FreePieces()
{
    pieces.ForEach([](COutlinePiece& piece) { piece.points.RemoveAll(); });
    pieces.RemoveAll();
}
