#include "blocks/types/ring_block.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "blocks/block_type.h"
#include "foundation/text/dictionary.h"
#include "blocks/document_services.h"
#include "blocks/render/band_filler.h"
#include "blocks/render/outline_builder.h"
#include "foundation/maths/rectangle.h"
#include "foundation/raster/view_geometry.h"

namespace {

// The rectangle grown by m pixels on every side, within the int range.
CRectangle Grow(const CRectangle& rect, int m)
{
    return CRectangle{SaturateToInt32(static_cast<int64_t>(rect.left) - m),
                      SaturateToInt32(static_cast<int64_t>(rect.top) - m),
                      SaturateToInt32(static_cast<int64_t>(rect.right) + m),
                      SaturateToInt32(static_cast<int64_t>(rect.bottom) + m)};
}

// The half-width of the band at a sample on one side (pass 0 or 1): the
// sample's share of size (S x width x 0.32), narrowed on the side that the
// asymmetric width turns away from, down to 0.05 pixel.
double SideHalfWidth(const CCurveSample& sample, double size, int pass)
{
    const double h = size * sample.width * 0.32;
    const double a = sample.asymmetricWidth;
    if (pass == 0)
        return a < 0.5 ? h * a * 2 * 0.95 + 0.05 : h;
    return a > 0.5 ? (1 - a) * h * 2 * 0.95 + 0.05 : h;
}

// The cross line of a sample on one side: from the crest, moved across the
// curve by the peak position, to the side's edge; its t is the main weight.
// Point values in their ranges keep the half-width within a third of size and
// the crest within the band; what values from a damaged file make of them is
// held within +-size, so that no line is much longer than the ring is wide.
CSplineLine CrossLine(const CCurveSample& sample, double size, int pass)
{
    const double h = std::clamp(SideHalfWidth(sample, size, pass), -size, size);
    const double d = std::clamp((sample.peakPosition - 0.5) / 0.65 * h, -size, size);
    CSplineLine line;
    line.x0 = sample.x + d * sample.uy;
    line.y0 = sample.y - d * sample.ux;
    if (pass == 0) {
        line.x1 = sample.x + sample.uy * h;
        line.y1 = sample.y - sample.ux * h;
    } else {
        line.x1 = sample.x - sample.uy * h;
        line.y1 = sample.y + sample.ux * h;
    }
    line.t = sample.mainWeight;
    return line;
}

// The crest and the edge of one side as two closed pixel chains. Points are
// kept within a few pixels of the grid: what lies further out only adds
// steps along the border (a damaged file may put points at the ends of the
// int range), and it leaves every cell of the grid on the same side of the
// chain.
class CSideChains {
public:
    explicit CSideChains(const CGrating_& grating)
        : m_box(Grow(CRectangle{grating.left, grating.top, grating.right, grating.bottom}, kBorder))
    {
        for (COutlineBuilder* chain : {&crest, &edge}) {
            chain->SetPieceCount(1);
            chain->pieces[0].growing = true;
        }
    }

    void Add(const CSplineLine& line)
    {
        crest.AddPoint(0, ClampX(line.x0), ClampY(line.y0));
        edge.AddPoint(0, ClampX(line.x1), ClampY(line.y1));
    }

    void Finish()
    {
        crest.Finish();
        edge.Finish();
    }

    // The union of the two chains' boxes (empty when both chains are).
    CRectangle Bounds() const
    {
        CRectangle box{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
        for (const COutlineBuilder* chain : {&crest, &edge}) {
            if (chain->chain.GetCount() == 0)
                continue;
            box.left = std::min(box.left, chain->bounds.left);
            box.top = std::min(box.top, chain->bounds.top);
            box.right = std::max(box.right, chain->bounds.right);
            box.bottom = std::max(box.bottom, chain->bounds.bottom);
        }
        return box;
    }

    COutlineBuilder crest;
    COutlineBuilder edge;

private:
    static constexpr int kBorder = 4;

    int ClampX(double x) const { return std::clamp(Round(x), m_box.left, m_box.right); }
    int ClampY(double y) const { return std::clamp(Round(y), m_box.top, m_box.bottom); }

    CRectangle m_box;
};

// Sets the mask's cells under the chain's vertices.
void MarkChain(TGrid<uint8_t>& mask, const CPixelChain& chain)
{
    chain.ForEach([&](const CChainPoint& p) {
        if (p.x >= mask.left && p.x <= mask.right && p.y >= mask.top && p.y <= mask.bottom)
            mask.At(p.x, p.y) = 1;
    });
}

// Keeps only the cells between the side's crest and its edge, both included:
// the band between the two chains leaves out the cells of the chain that lies
// inside the other, and the two sides' crests, each rounded on its own, may
// differ by a cell, which neither side would then keep.
void TrimToBand(TBandFiller<CSplineLine>& filler, const CSideChains& chains, const CRectangle* clip)
{
    const CRectangle bounds = chains.Bounds();
    TGrid<uint8_t> mask;
    if (bounds.IsEmpty() || !mask.SetRect(bounds, clip)) {
        filler.ClearCells();
        return;
    }
    FillBetweenPolygons(mask, chains.crest.chain, chains.edge.chain);
    MarkChain(mask, chains.crest.chain);
    MarkChain(mask, chains.edge.chain);
    filler.ClearOutsideMask(mask);
}

// What both sides of one render share.
struct CRingRender {
    const CCurveOutline& outline;
    double size;     // S: the larger side of the outline's box
    CRectangle rect; // the outline's box grown by the margin
    const CRectangle* clip;
    CBackgroundThreadPaintBase* thread;
};

// Renders one side of the band into the grating; false when the grid is
// clipped away or the thread asks to stop.
bool RenderSide(const CRingRender& render, int pass, CGrating_& grating)
{
    TBandFiller<CSplineLine> filler(grating);
    if (!filler.SetRect(render.rect.left, render.rect.top, render.rect.right, render.rect.bottom,
                        render.clip))
        return false;
    CSideChains chains(grating);
    filler.Reset();
    const TSegmentArray<CCurveSample>& samples = render.outline.samples;
    const int n = samples.GetCount();
    for (int i = 0; i < n; ++i) {
        if (render.thread != nullptr)
            render.thread->progress.Next();
        if (CBackgroundThreadBase::ShouldStop(render.thread))
            return false;
        const CSplineLine line = CrossLine(samples[i], render.size, pass);
        chains.Add(line);
        filler.AddRing(line);
    }
    filler.Finish();
    chains.Finish();
    TrimToBand(filler, chains, render.clip);
    return true;
}

} // namespace

CBlockRing::CBlockRing()
{
    typeCode = BlockTypeRing;
    // A new ring starts with its own gradient defaults.
    SetDefaultSettings(gradientSets);
}

CBlockRing::~CBlockRing() = default;

bool CBlockRing::UsesPointPeakPosition(const CCurve*) const
{
    return true;
}

bool CBlockRing::UsesPointMainWeight(const CCurve*) const
{
    return true;
}

bool CBlockRing::UsesPointWidth(const CCurve*) const
{
    return true;
}

bool CBlockRing::UsesPointAsymmetricWidth(const CCurve*) const
{
    return true;
}

double CBlockRing::GetDefaultPointWidth() const
{
    return 0.27;
}

void CBlockRing::SetDefaultSettings(CGradientSet (&sets)[2])
{
    sets[1].branch.type = 3;
}

bool CBlockRing::HasMainGradient() const
{
    return false;
}

double CBlockRing::GetMargin(double size) const
{
    if (head == nullptr)
        return 0.0;
    return head->GetMaxWidth() * size * 0.32 * 2;
}

bool CBlockRing::Go(CGrating_& grating, CWorldBounds* outBounds, const CPaintNormalBase& view,
                    CBackgroundThreadPaintBase* thread, EBufferObject target, EUpdateUrgency urgency,
                    const CUpdateUrgency* record, const CRectangle* clip)
{
    if (count != 1 || head == nullptr || head->points.count <= 2)
        return false;
    const double scale = view.zoom * 800.0;
    if (!std::isfinite(scale) || !(scale > 0.0))
        return false;
    CCurveOutline* outline = head->GetOutline(target);
    if (outline == nullptr)
        return false;
    // The ring reads only the samples: no fill mask (whose size a damaged
    // curve could make huge) is built.
    if (!outline->Prepare(view, head, this, false, urgency, record, nullptr))
        return false;
    if (CBackgroundThreadBase::ShouldStop(thread))
        return false;
    const int n = outline->samples.GetCount();
    if (n == 0 || outline->minX > outline->maxX || outline->minY > outline->maxY)
        return false;

    const double size = static_cast<double>(std::max(static_cast<int64_t>(outline->maxX) - outline->minX,
                                                     static_cast<int64_t>(outline->maxY) - outline->minY));
    const CRectangle rect =
        Grow(CRectangle{outline->minX, outline->minY, outline->maxX, outline->maxY}, Round(GetMargin(size)));
    if (outBounds != nullptr) {
        outBounds->left = rect.left / scale;
        outBounds->top = rect.top / scale;
        outBounds->right = rect.right / scale;
        outBounds->bottom = rect.bottom / scale;
        return true;
    }

    // The second side renders into a grid of this call's own.
    CGratingLease second(this);
    if (thread != nullptr)
        thread->progress.Reset(2 * n, 0);
    const CRingRender render{*outline, size, rect, clip, thread};
    if (!RenderSide(render, 0, grating) || !RenderSide(render, 1, *second))
        return false;
    grating.MergeFrom(*second);
    grating.MarkPoints(outline->samples);
    return true;
}

// ---------------------------------------------------------------------------
// The type's descriptor

namespace {

void SetUpNewRing(CBlock& block)
{
    block.name = Translated(u"New ring block");
}

} // namespace

const CBlockTypeInfo kRingBlockType{
    BlockTypeRing,
    u"ring",
    u"Ring",
    AddBlockOfType<CBlockRing>,
    SetUpNewRing,
    {},
    {ENewBlockRow::kFirst, u"Ring", u"new_ring_block.png", u"new_ring_block", false, false, u"ring"},
    nullptr,
};
