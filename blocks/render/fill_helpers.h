// Shared tools of the block renderers: scan conversion of closed pixel chains
// into byte masks, and the band filler that turns a sequence of point rings
// into eased weights, fitted surface normals and splats in a weight grid.
// Any thread may convert chains (each thread keeps its own working arrays);
// a filler is used by the thread that runs its render.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/maths/linear_equations.h"
#include "foundation/maths/rectangle.h"
#include "foundation/containers/segment_array.h"
#include "foundation/curves/weight_grid.h"

// Qt defines `slots` as a keyword macro; a file that includes Qt first must
// still see the band filler's member of that name.
#pragma push_macro("slots")
#undef slots

// One vertex of a pixel chain (or of an outline piece).
struct CChainPoint {
    int32_t x = 0;
    int32_t y = 0;

    bool operator==(const CChainPoint&) const = default;
};

using CPixelChain = TSegmentArray<CChainPoint>;

// An inclusive horizontal run {x0, x1} of one row.
struct CSpan {
    int32_t x0 = 0;
    int32_t x1 = 0;

    bool operator==(const CSpan&) const = default;
};

// The spans of a chain for every row from firstRow to lastRow (rows[i] is row
// firstRow + i).
struct CSpanTable {
    int32_t firstRow = 0;
    int32_t lastRow = -1;
    TSegmentArray<TSegmentArray<CSpan>> rows;
};

// Scan conversion works on the chain's vertices only (consecutive vertices
// are neighbouring pixels, so every row the chain crosses holds a vertex),
// over the row range of the mask, whose rectangle the caller sets first.

// Computes the spans of the chain (even-odd rule) for every row of the mask's
// row range. Cells of horizontal steps that the chain passes through are set
// to 1 in the mask directly; the mask is never cleared here.
void BuildSpans(TGrid<uint8_t>& mask, CSpanTable& table, const CPixelChain& chain);

// Clears the mask, then sets every cell inside or on the chain to 1, clipped
// to the mask's rectangle.
void FillPolygon(TGrid<uint8_t>& mask, const CPixelChain& chain);

// Clears the mask, then sets the cells that exactly one of the two chains
// covers as FillPolygon fills it (the band between an outer and an inner
// outline).
void FillBetweenPolygons(TGrid<uint8_t>& mask, const CPixelChain& outer, const CPixelChain& inner);

// ---------------------------------------------------------------------------
// Band filler

// One point of a ring.
struct CBandPoint {
    double u = 0;  // position along the source outline
    int32_t x = 0; // the cell: fx, fy rounded half away from zero
    int32_t y = 0;
    double fx = 0; // exact position in grid pixels
    double fy = 0;
    double v = 0;      // cross parameter (0 when the renderer has none)
    uint8_t valid = 0; // 0: skipped
};

struct CBandRing {
    TSegmentArray<CBandPoint> points;
    double t = 0;      // ring parameter (e.g. 1 at the outer contour, 0 at the centre)
    uint8_t valid = 0; // 0 (or no points): absent as a neighbour

    // An invalid other ring leaves this one invalid and empty; a valid one is
    // copied with its points and t.
    void CopyFrom(const CBandRing& other);
    // Whether no point's cell lies inside the rectangle (true without points).
    bool IsOutside(const CRectangle& rect) const;
    // Valid and holding points.
    bool IsPresent() const { return valid != 0 && points.GetCount() > 0; }
};

// The tests and benchmarks compare the band fillers with their plain form,
// set for the renders on the calling thread: every splat is made, none
// skipped for an earlier one from the same cell, and cross lines are sampled
// with Round and a bisection that branches on each step's outcome. Both
// forms give the same cells to the byte.
void SetPlainBandFilling(bool plain);
bool PlainBandFilling();

// Fills a sequence of closed rings into a grating. A filler lives on the
// stack of one render: SetRect, AddRing for each ring from one end of the
// sequence to the other, Finish. The copies a sequence's splats make are all
// in the grating only once Finish returns; until then the caller may set
// cells directly but clears them only through the filler, and a mask given
// to AddRing stays unchanged.
class CBandFiller {
public:
    // The cells of one line of a mask that a splat may write: the columns
    // first .. last of the line that the mask holds (none when the line lies
    // outside). The bytes are read from one address when the row's cells lie
    // in one block.
    struct CMaskLine {
        const TSegmentArray<uint8_t>* row = nullptr;
        const uint8_t* base = nullptr; // the byte of column left, when in one block
        int64_t first = 0;
        int64_t last = -1;
        int32_t left = 0;

        CMaskLine() = default;
        CMaskLine(const TGrid<uint8_t>& mask, int y);
        // Whether the mask allows column x, which must lie in first .. last.
        bool At(int x) const
        {
            const int c = static_cast<int>(static_cast<int64_t>(x) - left);
            return (base != nullptr ? base[c] : (*row)[c]) != 0;
        }
    };

    // The cells of one row of the grating's planes, from its first column,
    // and the mask's line at that row.
    struct CRowCells {
        CGratingStates* states;
        CGratingDistances* distances;
        double* weights;
        CGratingNormal* normals; // null without the normals plane
        CMaskLine mask;
    };

    explicit CBandFiller(CGrating_& grating);
    ~CBandFiller();
    CBandFiller(const CBandFiller&) = delete;
    CBandFiller& operator=(const CBandFiller&) = delete;

    // Sizes the grating with the distances the filler writes, the normals
    // when their values are worked out (NormalValues), and the planes asked
    // for beside them (false, nothing else changed, when the
    // clipped rectangle is empty or too large), and starts a new sequence.
    bool SetRect(int left, int top, int right, int bottom, const CRectangle* clip = nullptr,
                 uint32_t morePlanes = 0);

    // Adds a copy of the ring and fills every ring whose neighbours are known
    // by now. A ring wholly outside the grating is not counted. The mask (may
    // be null) restricts the cells that may be written. Nothing happens while
    // the grating lacks a rectangle or the planes SetRect gives it.
    void AddRing(const CBandRing& ring, const TGrid<uint8_t>* mask);

    // The slot of the ring that AddBuiltRing adds next, to be built in place
    // (points, t and valid), which spares AddRing's copy. Its earlier
    // contents are those of a ring no longer needed.
    CBandRing& RingToBuild() { return Ring(ringCount); }
    // AddRing for the ring built in RingToBuild.
    void AddBuiltRing(const TGrid<uint8_t>* mask);

    // Fills the last ring and clamps every recorded weight into [0, 1].
    void Finish(const TGrid<uint8_t>* mask);

    // Finish without a mask, then an empty sequence.
    void Reset();

    // A sequence may be added twice, first to be marked, then to be filled.
    // Between BeginMarking (at the start of a sequence) and EndMarking (with
    // the mask the rings are given) the rings added are not filled: the
    // cells that their fill will set directly in both planes are noted. The
    // sequence then starts again, empty; the same rings added again are
    // filled as always, but a splat copies only into the cells that the
    // sequence does not set directly (a copy into any other is refused, or
    // replaced later), so the cells end the same. Until the sequence's
    // Finish, no cell may be cleared. Outside the plain form only; in it
    // marking is off.
    void BeginMarking();
    void EndMarking(const TGrid<uint8_t>* mask);
    bool Marking() const { return m_marking; }

    // A sequence filled as one piece of a longer one, apart from the rest
    // (see FillContours): with `leadIn` the first ring added is the one
    // before the piece's own, a neighbour only, which the piece does not
    // fill (`leadInIsFirst`: that ring is the longer sequence's first, whose
    // next ring the sequence also fills once alone, as the piece then does);
    // with `trailing` the last ring added is the one after the piece's own,
    // a neighbour only, which Finish does not fill. The piece's own rings
    // then set the cells as they do in the longer sequence. Set before the
    // first ring and kept until SetRect.
    struct CPieceEnds {
        bool leadIn = false;
        bool leadInIsFirst = false;
        bool trailing = false;
    };
    void SetPieceEnds(const CPieceEnds& ends) { m_ends = ends; }

    CGrating_& grating;
    CBandRing slots[3];
    CBandRing spares[2];
    int32_t ringCount = 0;
    TSegmentArray<double*> clampList; // weights written outside [0, 1]

protected:
    // The steps that the cross-line fillers (band_filler.h) share.
    CBandRing& Ring(int32_t k) { return slots[k % 3]; }
    void ClearRings();
    // Whether the grating has a rectangle and the planes SetRect gives it.
    bool ReadyToFill() const;
    // A null mask allows every cell; otherwise a cell inside the mask whose
    // byte is not 0.
    static bool MaskAllows(const TGrid<uint8_t>* mask, int x, int y)
    {
        if (mask == nullptr)
            return true;
        if (x < mask->left || x > mask->right || y < mask->top || y > mask->bottom)
            return false;
        const int64_t r = static_cast<int64_t>(y) - mask->top;
        if (r >= mask->rows.GetCount())
            return false;
        const TSegmentArray<uint8_t>& row = mask->rows[static_cast<int>(r)];
        const int64_t c = static_cast<int64_t>(x) - mask->left;
        return c < row.GetCount() && row[static_cast<int>(c)] != 0;
    }
    // Writes the eased weight of a point of a ring with parameter t into the
    // point's cell (set directly) and returns it.
    double WriteWeight(const CBandPoint& point, double t);
    static void AddSample(CQuadraticSums& sums, double fx, double fy, double w);
    // The normal of the plane fitted to the sums, set directly in cell (x, y)
    // (reached through the row's cells when given). Outside the plain form
    // the normal is held, not yet written, until a normal is fitted for
    // another cell or EndFill: consecutive points of a ring often share a
    // cell, and only the last one's normal stays in it. Without normal
    // values the cell is only marked as having its normal set directly.
    void SetFittedNormal(int x, int y, const CQuadraticSums& sums, const CRowCells* row = nullptr);
    // Whether the normals' values are worked out, or only which cells have a
    // normal (set directly or copied): a block whose buffer reads no normal
    // value (any top but a shaded one) is rendered without them, which
    // leaves every weight and every state as it is. The plain form always
    // works them out. Fixed for the filler's life.
    bool NormalValues() const { return m_normalValues; }
    // Writes the normal held for a cell, if any; called at the end of every
    // ring's fill, before anything else may read the cells.
    void EndFill()
    {
        if (m_held.active)
            WriteHeldNormal();
    }
    // Copies the weight and normal that the point's cell (set directly) gives
    // into its 7 x 7 neighbourhood: the steps -3 .. 3 times 0.7 from the
    // point's exact position, each target keeping the copy from the nearest
    // step (the earliest of equals) unless it is set directly. Outside the
    // plain form the splat waits (see FlushSplats) and is made later in the
    // same order, when most targets are known to be set directly.
    void Splat(const CBandPoint& point, int centreX, int centreY, const TGrid<uint8_t>* mask);
    // Splat from the point's own cell, which was just given the weight w
    // directly (through the row's cells when given) and, when `fitted`, a
    // fitted normal: what the centre gives is known without reading the
    // cell back.
    void SplatFilled(const CBandPoint& point, double w, bool fitted, const CRowCells* row,
                     const TGrid<uint8_t>* mask);
    // Makes the waiting splats of the batch before the one being gathered
    // (of both when `all`).
    void FlushSplats(bool all);
    // Drops the waiting splats (their cells are cleared) and forgets every
    // cell noted set directly.
    void DropSplats();
    // Forgets every cell noted set directly, sized to the grating's rectangle.
    void ForgetDirect();
    // Forgets the splats made so far; needed whenever cells of the grating
    // are cleared, as a splat is skipped for one made before (SplatIsCovered).
    void ForgetSplats();
    void Record(double* weight);
    // Every recorded weight into [0, 1]; the list emptied.
    void ClampRecorded();

    // The weights of one ring's fill. EaseProduct(v, t) is the branch curve
    // at v times the main curve at t: BeginFill reads the gradient set once
    // and eases the cross parameter of every point of the ring once, so that
    // a weight is a product of two values at hand.
    void BeginFill(const CBandRing& ring, const TGrid<uint8_t>* mask);
    // The branch curve at the cross parameter of point i of the ring.
    double BranchEase(int i) const { return m_branchEases[static_cast<size_t>(i)]; }
    double MainEase(double t) const { return EaseCurve(m_main, t); }
    // Writes the weight w into cell (x, y) directly, as WriteWeight does
    // (reached through the row's cells when given).
    void WriteWeightValue(int x, int y, double w, const CRowCells* row = nullptr);
    // The cells of line y found for the ring being filled, or null.
    const CRowCells* FillRow(int y) const;
    // MaskAllows for a cell of line y, whose cells found for the ring being
    // filled (FillRow) are given or null: read through the mask's line found
    // with them where there is one.
    bool FillMaskAllows(const TGrid<uint8_t>* mask, const CRowCells* row, int x, int y) const
    {
        if (mask == nullptr)
            return true;
        if (row != nullptr && mask == m_rowCellsMask)
            return x >= row->mask.first && x <= row->mask.last && row->mask.At(x);
        return MaskAllows(mask, x, y);
    }

private:
    // How a normal is kept until it is needed: its value, or the terms of
    // the fit it comes from (the divisions and the square root, most of a
    // fitted normal's cost, are left until a cell or a target takes it).
    enum ENormalForm : uint8_t {
        NormalValue,  // value holds the normal
        NormalFitted, // value holds the slopes' numerators and denominator
        NormalFlat,   // a fit without slopes
    };
    // The normal a form gives (with the grating's extent at the fit), to
    // the bit as SetFittedNormal computes it.
    static CGratingNormal NormalOf(ENormalForm form, const double (&value)[3], int32_t extent);

    // What the centre of a splat gives its targets, read when the splat is
    // asked for (a later point may set the centre again), and where.
    struct CPendingSplat {
        CPendingSplat() {} // left unset: every field is written when asked for
        double weight;
        double normal[3]; // in the form normalForm
        double fx;
        double fy;
        int32_t x;
        int32_t y;
        const TGrid<uint8_t>* mask;
        int32_t extent; // for a normal not yet computed
        bool givesWeight;
        bool givesNormal;
        bool weightOutOfRange;
        ENormalForm normalForm;
    };

    // The normal fitted last for a cell and not yet written into it.
    struct CHeldCell {
        bool active = false;
        ENormalForm form = NormalFlat;
        int32_t x = 0;
        int32_t y = 0;
        int32_t extent = 0;
        CGratingNormal* target = nullptr;
        double value[3] = {};
    };
    void WriteHeldNormal();
    // Sets the pending splat's normal from the held one (a cell fitted and
    // not yet written) or the cell's value, for a centre that gives it.
    void TakeCentreNormal(CPendingSplat& splat, const CRowCells* row, int centreX, int centreY);
    // Sets the rest of a splat whose givesNormal is known: its normal (or
    // none), the point's exact position, the centre cell and the mask.
    void SetSplatCentre(CPendingSplat& splat, const CBandPoint& point, const CRowCells* row, int centreX,
                        int centreY, const TGrid<uint8_t>* mask);
    // The point's exact position, the centre cell and the mask of a splat.
    static void PlaceSplat(CPendingSplat& splat, const CBandPoint& point, int centreX, int centreY,
                           const TGrid<uint8_t>* mask);
    // SplatFilled for a point whose cell the next point of the ring sets
    // again, weight and fitted normal, before anything reads it: the cell is
    // left to that point, and the splat takes the weight w and the normal
    // fitted to the sums as they are.
    void SplatPassing(const CBandPoint& point, double w, const CQuadraticSums& sums,
                      const TGrid<uint8_t>* mask);

    // The arrays of the waiting splats and of the noted cells, which each
    // thread keeps between its fillers so that a render does not grow and
    // fault them in afresh.
    struct CSplatStore {
        static constexpr size_t kKeptSplats = size_t{1} << 17;
        static constexpr size_t kKeptWords = size_t{1} << 18;

        std::vector<CPendingSplat> pending[2];
        std::vector<uint64_t> bits[3];
        std::vector<uint64_t> windows;
        std::vector<uint64_t> markedBits[3];
        std::vector<uint64_t> markedWindows;
    };
    static CSplatStore& SpareStore();

    // The splat made before, since the splats were last made in a row.
    struct CLastSplat {
        bool valid = false;
        int x = 0;
        int y = 0;
        int columns[7] = {};
        int rows[7] = {};
        bool gaveWeight = false;
        bool gaveNormal = false;
        const TGrid<uint8_t>* mask = nullptr;
    };

    // Whether a splat from the centre (centreX, centreY) whose steps -3 .. 3
    // reach the given columns and rows repeats the one just before: same
    // centre, targets and distances, and giving nothing that one did not.
    // Such a splat changes nothing, as every target the earlier splat could
    // take now holds a copy from no farther away or was set directly since.
    // Otherwise it becomes the one before.
    bool RepeatsLastSplat(int centreX, int centreY, const int (&columns)[7], const int (&rows)[7],
                          bool givesWeight, bool givesNormal, const TGrid<uint8_t>* mask);
    // Whether an earlier splat from the same centre cell, since the filler's
    // cells were last cleared and with the same mask, gave both weight and
    // normal and reached each target that this one (with the steps rounded
    // to the given columns and rows) reaches, at no larger distance. Such a
    // splat changes nothing: every target then holds a copy from no farther
    // away or is set directly, and neither state goes back while the cells
    // are not cleared. Otherwise notes this splat when it gives both.
    bool SplatIsCovered(int centreX, int centreY, const int (&columns)[7], const int (&rows)[7],
                        bool givesWeight, bool givesNormal, const TGrid<uint8_t>* mask);
    // Finds the rows' cells for the splats of a ring whose points lie on the
    // lines lowest .. highest, with the mask's lines.
    void FindRowCells(int lowest, int highest, const TGrid<uint8_t>* mask);
    // Makes one splat now.
    void MakeSplat(const CPendingSplat& splat);
    // A call that gives the splat's normal, computed the first time.
    static auto LazyNormalOf(const CPendingSplat& splat);
    // Whether every cell that a splat from (centreX, centreY) whose first and
    // last steps round to the given columns and rows could take a copy from
    // it is known to be set directly in each plane it gives (see
    // m_directBits).
    bool SplatTargetsDirect(int centreX, int centreY, int firstColumn, int lastColumn, int firstRow,
                            int lastRow, bool givesWeight, bool givesNormal) const;
    // Windows of seven rows (see m_windows), from row `first` of the noted
    // bits on, `count` rows.
    struct CDirectWindows {
        std::vector<uint64_t> words;
        int64_t first = 0;
        int64_t count = 0;
    };
    // Finds the windows of the rows first .. last (from 3 to the grating's
    // height less 4) from bits laid out as the noted ones.
    void BuildWindows(const uint64_t* bits, int64_t first, int64_t last, CDirectWindows& windows) const;
    // Finds the windows (see m_windows) of the rows that the targets of
    // splats from the lines lowest .. highest may be centred on.
    void FindDirectWindows(int lowest, int highest);
    // Whether the cells of the columns c0 .. c1 (counted from the grating's
    // left edge) of the rows r - 3 .. r + 3 are all set in the windows;
    // false where they do not tell.
    bool WindowDirect(const CDirectWindows& windows, int64_t r, int64_t c0, int64_t c1) const;
    // Whether the windows tell that every target of a splat from the exact
    // position (fx, fy) refuses the copy: such a splat changes nothing.
    bool WindowCovers(const CDirectWindows& windows, double fx, double fy) const;
    // The marking pass's step for one ring: what FillRing would set directly.
    void MarkRing(const CBandRing* prev, const CBandRing& cur, const CBandRing* next,
                  const TGrid<uint8_t>* mask);
    // Whether, the cells being marked, every target of the point's splat
    // refuses the copy.
    bool MarkedSplatless(const CBandPoint& point) const;
    // Sets a bit in `boxes` for every cell whose neighbours up to `reach`
    // cells away on each axis all have theirs set in `bits`.
    void BuildBoxes(const std::vector<uint64_t>& bits, int reach, std::vector<uint64_t>& boxes) const;
    // Forgets the cells marked for the sequence, and ends a marking pass that
    // was given up (a render asked to stop).
    void ForgetMarked()
    {
        m_marking = false;
        m_markedWindows.count = 0;
    }
    // The splat that SplatFilled or SplatPassing builds: queued, or made at
    // once while the cells are marked.
    CPendingSplat& NewSplat();
    void SplatBuilt();
    // MakeSplat for a splat away from the grid's edges: only the cells that
    // may take a copy are visited (while the cells are marked, only those
    // that the sequence does not set directly), without the tests that skip
    // a splat for an earlier one. Returns false, having done nothing, for a
    // splat that MakeSplat must make.
    bool MakeNearSplat(const CPendingSplat& splat);
    // Whether the noted cells are those of the grating's rectangle.
    bool DirectBitsFit() const;
    // The bits of plane `plane` for the cells c, c + 1, ... (counted from the
    // grating's left edge; c in the grid) of row r, as many as the row has up
    // to 64: bit k for cell c + k.
    uint64_t DirectBits(int plane, int64_t r, int64_t c) const;
    // The same from bits laid out as the noted ones.
    uint64_t Bits(const std::vector<uint64_t>& plane, int64_t r, int64_t c) const;
    // Notes that cell (x, y) of the grating is set directly in one plane
    // (0 weight, 1 normal), and in both once it is in the other too.
    void NoteDirect(int plane, int x, int y)
    {
        const int64_t c = static_cast<int64_t>(x) - m_bitsLeft;
        const int64_t r = static_cast<int64_t>(y) - m_bitsTop;
        if (c >= 0 && c < m_bitsWidth && r >= 0 && r < m_bitsHeight) {
            const size_t word = static_cast<size_t>(r * m_bitsStride + (c >> 6));
            const uint64_t bit = uint64_t{1} << (c & 63);
            m_directBits[plane][word] |= bit;
            m_directBits[2][word] |= m_directBits[1 - plane][word] & bit;
        }
    }
    // Notes that cell (x, y) refuses every later copy in the planes given
    // (bit 0 the weight, bit 1 the normal), as a cell set directly does.
    void NoteRefusing(int planes, int x, int y)
    {
        if ((planes & 1) != 0)
            NoteDirect(0, x, y);
        if ((planes & 2) != 0)
            NoteDirect(1, x, y);
    }
    // The bits to read for a splat that gives the weight, the normal or both.
    static int DirectPlane(bool givesWeight, bool givesNormal)
    {
        return givesWeight && givesNormal ? 2 : givesWeight ? 0 : 1;
    }
    // Counts the ring in slot Ring(ringCount) and fills every ring whose
    // neighbours are known by now.
    void CountRing(const TGrid<uint8_t>* mask);
    void FillRing(const CBandRing* prev, const CBandRing& cur, const CBandRing* next,
                  const TGrid<uint8_t>* mask);

    CEaseCurveRecord m_main;
    CEaseCurveRecord m_branch;
    std::vector<double> m_branchEases;
    // The cells a splat of the ring being filled may reach, as the address of
    // each plane's first cell of the rows m_rowCellsFirst onwards (kept only
    // while every row's cells lie in one block, so that cell c of a row is at
    // that address + c).
    int m_rowCellsFirst = 0;
    std::vector<CRowCells> m_rowCells;
    const TGrid<uint8_t>* m_rowCellsMask = nullptr;
    bool m_rowCellsWhole = false; // the rows of the whole grid, found in this sequence
    CLastSplat m_lastSplat;
    CHeldCell m_held;
    // This filler's number among all fillers made, for the splats noted by
    // the thread (SplatIsCovered).
    uint64_t m_number;
    const bool m_normalValues;
    // The splats of the sequence checked against the notes and those found
    // covered; after kSplatTrial checks with under a quarter covered the
    // notes are off until the sequence ends.
    static constexpr int64_t kSplatTrial = 4096;
    int64_t m_splatChecks = 0;
    int64_t m_splatsCovered = 0;
    bool m_splatNotesOff = false;
    // The splats waiting to be made: those asked for while filling the rings
    // of the batch before and of this one; a batch holds kSplatDelay rings,
    // or fewer that asked for kSplatBatch splats or more.
    // They are made in the order asked for, against cells that only went on
    // to be set directly meanwhile: such a cell refuses the copy it would
    // have taken and then lost, so the cells end as if each splat were made
    // when asked for.
    static constexpr int kSplatDelay = 64;
    static constexpr size_t kSplatBatch = size_t{1} << 15;
    std::vector<CPendingSplat> m_pendingBefore;
    std::vector<CPendingSplat> m_pending;
    int m_ringsInBatch = 0;
    // Per plane (weight, normal, both) a bit for each cell of the grating's
    // rectangle as sized last, set when this filler sets the cell directly or
    // copies into it from a neighbour (distance 1), and cleared with the
    // cells: a splat whose every target is noted is skipped, as such a cell
    // never takes a copy again. A bit never stands for a cell that would.
    std::vector<uint64_t> m_directBits[3];
    int64_t m_bitsLeft = 0;
    int64_t m_bitsTop = 0;
    int64_t m_bitsWidth = 0;
    int64_t m_bitsHeight = 0;
    int64_t m_bitsStride = 0;
    // While a batch of splats is made (no cell is noted meanwhile): per row
    // from m_windowFirst on, laid out as the noted bits, the bits of the
    // cells noted set directly in both planes in each of the seven rows
    // around it (three above, the row, three below). One word then tells
    // for most splats that every target refuses the copy.
    CDirectWindows m_windows;
    // The marking pass: per plane (weight, normal) a bit for each cell that
    // the marked rings set directly, laid out as the noted bits; at its end
    // the first holds the cells that take no copy in the sequence (set
    // directly in both planes, or kept by the mask), with their windows; the
    // second and third the cells whose 5 x 5 and 7 x 7 neighbourhoods take
    // none.
    bool m_marking = false;
    CPieceEnds m_ends;
    // Whether Finish fills the last ring added (and EndMarking marks it).
    bool FillsLastRing() const;
    std::vector<uint64_t> m_markedBits[3];
    CDirectWindows m_markedWindows;
    const TGrid<uint8_t>* m_markedMask = nullptr;
    CPendingSplat m_immediate;
};

// The steps a filler takes for every point, inline: the cross-line fillers
// (band_filler.cpp) call them too.

inline void CBandFiller::AddSample(CQuadraticSums& sums, double fx, double fy, double w)
{
#if defined(__SSE2__)
    // The sums in pairs as they lie, each lane adding the same product as
    // the plain form: (U, V), (Z, UU), (UV, UZ), (VV, VZ). The pairs are read
    // and written whole, so that one sample's sums are forwarded to the next
    // without a stall.
    static_assert(offsetof(CQuadraticSums, sumV) == offsetof(CQuadraticSums, sumU) + 8 &&
                  offsetof(CQuadraticSums, sumZ) == offsetof(CQuadraticSums, sumU) + 16 &&
                  offsetof(CQuadraticSums, sumUU) == offsetof(CQuadraticSums, sumU) + 24 &&
                  offsetof(CQuadraticSums, sumUV) == offsetof(CQuadraticSums, sumU) + 32 &&
                  offsetof(CQuadraticSums, sumUZ) == offsetof(CQuadraticSums, sumU) + 40 &&
                  offsetof(CQuadraticSums, sumVV) == offsetof(CQuadraticSums, sumU) + 48 &&
                  offsetof(CQuadraticSums, sumVZ) == offsetof(CQuadraticSums, sumU) + 56);
    // Each pair is reached from its first member.
    auto add = [](double& first, __m128d value) {
        _mm_storeu_pd(&first, _mm_add_pd(_mm_loadu_pd(&first), value));
    };
    const __m128d yw = _mm_set_pd(w, fy);
    add(sums.sumU, _mm_set_pd(fy, fx));
    add(sums.sumZ, _mm_set_pd(fx * fx, w));
    add(sums.sumUV, _mm_mul_pd(_mm_set1_pd(fx), yw));
    add(sums.sumVV, _mm_mul_pd(_mm_set1_pd(fy), yw));
    ++sums.n;
#else
    sums.sumU += fx;
    sums.sumV += fy;
    sums.sumZ += w;
    sums.sumUU += fx * fx;
    sums.sumUV += fx * fy;
    sums.sumUZ += fx * w;
    sums.sumVV += fy * fy;
    sums.sumVZ += fy * w;
    ++sums.n;
#endif
}

inline void CBandFiller::WriteWeightValue(int x, int y, double w, const CRowCells* row)
{
    const int c = x - grating.left;
    double& weight = row != nullptr ? row->weights[c] : grating.WeightAt(x, y);
    weight = w;
    Record(&weight);
    (row != nullptr ? row->states[c] : grating.StatesAt(x, y)).weight = GratingDirect;
    NoteDirect(0, x, y);
}

inline const CBandFiller::CRowCells* CBandFiller::FillRow(int y) const
{
    const int64_t k = static_cast<int64_t>(y) - grating.top - m_rowCellsFirst;
    return k >= 0 && k < static_cast<int64_t>(m_rowCells.size()) ? &m_rowCells[static_cast<size_t>(k)]
                                                                 : nullptr;
}

inline void CBandFiller::Record(double* weight)
{
    // NaN counts as out of range: clamping turns it into 0.
    if (!(*weight >= 0.0 && *weight <= 1.0))
        clampList.Add(weight);
}

inline bool CBandFiller::DirectBitsFit() const
{
    return m_bitsLeft == grating.left && m_bitsTop == grating.top && m_bitsWidth == grating.width &&
           m_bitsHeight == grating.height && grating.height > 0;
}

inline uint64_t CBandFiller::DirectBits(int plane, int64_t r, int64_t c) const
{
    return Bits(m_directBits[plane], r, c);
}

inline uint64_t CBandFiller::Bits(const std::vector<uint64_t>& plane, int64_t r, int64_t c) const
{
    const uint64_t* at = plane.data() + r * m_bitsStride + (c >> 6);
    const int shift = static_cast<int>(c & 63);
    // The stride leaves a word to spare after each row.
    uint64_t bits = at[0] >> shift;
    if (shift != 0)
        bits |= at[1] << (64 - shift);
    return bits;
}

#pragma pop_macro("slots")
