#include "blocks/types/hilltop_block.h"
#include "blocks/panel/setter_table.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "blocks/block_type.h"
#include "blocks/document_services.h"
#include "blocks/render/contour_rings.h"
#include "blocks/render/fill_helpers.h"
#include "blocks/render/icon.h"
#include "blocks/panel/panel_text.h"
#include "foundation/raster/paint_surface.h"
#include "foundation/raster/view_geometry.h"
#include "foundation/text/dictionary.h"
#include "platform/program_folder.h"

namespace {

// The two slider pictures: constructed empty, filled once at start-up.
CPaint& HaloImage(bool open)
{
    static CPaint closedPicture;
    static CPaint openPicture;
    return open ? openPicture : closedPicture;
}

// A sample's offset D from the top and its length |D| (the same for every
// contour), and its position u along the outline.
struct CHilltopSample {
    double dx;
    double dy;
    double h;
    double u;
};

void PrepareHilltopSamples(const TSegmentArray<CCurveSample>& samples, double tx, double ty,
                           std::vector<CHilltopSample>& out)
{
    const int32_t m = samples.GetCount();
    out.resize(static_cast<size_t>(m));
    samples.ForEach([&](const CCurveSample& s, int i) {
        const double dx = s.x - tx, dy = s.y - ty;
        out[static_cast<size_t>(i)] =
            CHilltopSample{dx, dy, std::sqrt(dx * dx + dy * dy), static_cast<double>(i) / m};
    });
}

// BuildHilltopContour from the prepared samples, to the bit.
void BuildPreparedContour(const std::vector<CHilltopSample>& samples, double tx, double ty, double r,
                          double a, double b, CBandRing& ring)
{
    const int32_t m = static_cast<int32_t>(samples.size());
    ring.points.SetSize(m);
    const double br = b * r; // b r D / |D| is taken as ((b r) D) / |D|
    ring.points.ForEachRun(0, m, [&](CBandPoint* point, CBandPoint* end, int first) {
        for (const CHilltopSample* s = &samples[static_cast<size_t>(first)]; point != end; ++point, ++s) {
            if (s->h >= 1e-20) {
#if defined(__SSE2__)
                // Both axes at once: each lane rounds as the scalar steps do.
                const __m128d d = _mm_set_pd(s->dy, s->dx);
                const __m128d av = _mm_set1_pd(a);
                const __m128d q = _mm_div_pd(_mm_mul_pd(_mm_set1_pd(br), d), _mm_set1_pd(s->h));
                const __m128d f =
                    _mm_add_pd(_mm_set_pd(ty, tx), _mm_mul_pd(av, _mm_add_pd(q, _mm_mul_pd(av, d))));
                PlaceContourPointAt(*point, _mm_cvtsd_f64(f), _mm_cvtsd_f64(_mm_unpackhi_pd(f, f)), s->u);
#else
                PlaceContourPointAt(*point, tx + a * (br * s->dx / s->h + a * s->dx),
                                    ty + a * (br * s->dy / s->h + a * s->dy), s->u);
#endif
            } else {
                PlaceContourPointAt(*point, tx + a * a * s->dx, ty + a * a * s->dy, s->u);
            }
        }
    });
}

// The outline pulled towards the top: contour points lie at a(b r + a h)
// from T, h being the sample's distance from T.
class CHilltopContours : public CContourSource {
public:
    CHilltopContours(const TSegmentArray<CCurveSample>& samples, double tx, double ty, double r,
                     double nearest, double farthest)
        : m_tx(tx), m_ty(ty), m_r(r), m_nearest(nearest), m_farthest(farthest)
    {
        PrepareHilltopSamples(samples, tx, ty, m_samples);
    }

    void Build(int32_t, double a, double b, CBandRing& ring) const override
    {
        BuildPreparedContour(m_samples, m_tx, m_ty, m_r, a, b, ring);
    }

    CContourReach Reach(double a, double b) const override
    {
        return CContourReach{a * (b * m_r + a * m_nearest), a * (b * m_r + a * m_farthest)};
    }

private:
    std::vector<CHilltopSample> m_samples;
    double m_tx, m_ty, m_r, m_nearest, m_farthest;
};

// The values of a point that shape a render. The selection and move marks
// are left out: the user-interface thread changes them while renders run.
void CopyShapeValues(const CCurvePoint& from, CCurvePoint& to)
{
    to.breakPoint = from.breakPoint;
    to.x = from.x;
    to.y = from.y;
    to.width = from.width;
    to.endWidth = from.endWidth;
    to.peakPosition = from.peakPosition;
    to.mainWeight = from.mainWeight;
    to.asymmetricWidth = from.asymmetricWidth;
    to.extraValue = from.extraValue;
    to.flags = from.flags;
}

// A copy of the outline curve whose points (their follow roots) are scaled
// by `scale` about (tx, ty), canvas units. The copy follows nothing.
void BuildEnlargedCopy(const CCurve& outline, double tx, double ty, double scale, CCurve& copy)
{
    copy.open = outline.open;
    copy.creating = outline.creating;
    copy.broken = outline.broken;
    copy.segmented = outline.segmented;
    for (const CCurvePoint* root : outline.GetFollowRoots()) {
        CCurvePoint* q = copy.AddPoint();
        CopyShapeValues(*root, *q);
        q->x = (root->x - tx) * scale + tx;
        q->y = (root->y - ty) * scale + ty;
    }
}

} // namespace

double HaloBlend(double enlarge)
{
    const double base = (enlarge - 1) / CBlockHilltop::kEnlargeRange;
    if (!(base > 0.0))
        return 0.0;
    return std::min(1.0, std::pow(base, 0.1));
}

void BuildHilltopContour(const TSegmentArray<CCurveSample>& samples, double tx, double ty, double r, double a,
                         double b, CBandRing& ring)
{
    std::vector<CHilltopSample> prepared;
    PrepareHilltopSamples(samples, tx, ty, prepared);
    BuildPreparedContour(prepared, tx, ty, r, a, b, ring);
}

CBlockHilltop::CBlockHilltop()
{
    typeCode = BlockTypeHilltop;
}

CBlockHilltop::~CBlockHilltop() = default;

void CBlockHilltop::SetDefaultSettings(CGradientSet (&sets)[2])
{
    CBlock::SetDefaultSettings(sets);
    sets[1].main.type = 2;
}

bool CBlockHilltop::HasBranchGradient() const
{
    return false;
}

double CBlockHilltop::GetOutlineReach(const CCurve*) const
{
    // A stored value outside the slider's range reaches no further than its end.
    const double scale = std::min(enlarge, 1.0 + kEnlargeRange);
    return scale > 1.0 ? (scale - 1.0) * 1.5 : 0.0;
}

bool CBlockHilltop::AllowsBreakPoint(const CCurve* curve) const
{
    return curve != tail;
}

int32_t CBlockHilltop::GetCurveState(const CCurve* curve) const
{
    if (curve == nullptr || count <= 1 || curve != tail)
        return CBlock::GetCurveState(curve);
    if (curve->points.count == 0)
        return 5;
    return curve->points.count == 1 ? 3 : 4;
}

CCurvePoint* CBlockHilltop::GetTopPoint() const
{
    if (count <= 1 || tail == nullptr || tail == head || tail->points.head == nullptr)
        return nullptr;
    return tail->points.head->GetFollowRoot();
}

void CBlockHilltop::Archive(CMyFile& file)
{
    CBlock::Archive(file);
    file.BeginChunk();
    file.Serialize(topAuto);
    file.Serialize(enlarge);
    file.EndChunk();
}

void CBlockHilltop::OnEdited()
{
    double x, y;
    if (head == nullptr || !MeanOfPoints(*head, x, y))
        return;
    CCurve* top = AddNew();
    top->name = Translated(u"top");
    top->open = 1;
    top->selected = 1;
    top->creating = 0;
    top->broken = 0;
    top->generated = 1;
    CCurvePoint* point = top->AddPoint();
    point->x = x;
    point->y = y;
    point->selected = 1;
    if (topAuto != 0)
        point->flags |= kPointAutoTop;
}

void CBlockHilltop::SetTopAuto(SSetterChange& change, bool on)
{
    CCurvePoint* top = GetTopPoint();
    if (top != nullptr)
        top->selected = 1;
    topAuto = on ? 1 : 0;
    if (top != nullptr) {
        if (on)
            top->flags |= kPointAutoTop;
        else
            top->flags &= ~kPointAutoTop;
    }
    if (on) {
        change.MarkForRender(UpdateUrgencyFull, this);
    } else {
        // The canvas is shown again as it is; the pass-through request makes
        // the control thread rebuild the panel and renders nothing anew.
        change.MarkForRender(UpdateUrgencyPassThrough, nullptr);
    }
}

void CBlockHilltop::SetEnlarge(SSetterChange& change, double x, EUpdateUrgency urgency)
{
    enlarge = x * kEnlargeRange + 1;
    if (urgency == UpdateUrgencyFull)
        change.MarkForRender(UpdateUrgencyFull, this);
}

void CBlockHilltop::SettleDerivedPoints()
{
    double x = 0, y = 0;
    PlaceTop(x, y);
}

bool CBlockHilltop::PlaceTop(double& x, double& y)
{
    CCurvePoint* top = GetTopPoint();
    if (top == nullptr || head == nullptr)
        return false;
    double centreX = 0, centreY = 0;
    const bool automatic = topAuto != 0 && MeanOfPoints(*head, centreX, centreY);
    // The icon render reads the top point for its view under the icon lock
    // while the canvas render may move it: the top moves under that lock too
    // (taken after the render lock, like every holder of both).
    CCriticalSectionLock icon(iconLock);
    CCriticalSectionLock hold(topLock);
    // Settled after every edit, the top is normally in place already: it is
    // written only when it moves, since renders of blocks whose points follow
    // it read it under their own locks.
    if (automatic && (top->x != centreX || top->y != centreY)) {
        top->x = centreX;
        top->y = centreY;
    }
    x = top->x;
    y = top->y;
    return std::isfinite(x) && std::isfinite(y);
}

bool CBlockHilltop::Go(CGrating_& grating, CWorldBounds* outBounds, const CPaintNormalBase& view,
                       CBackgroundThreadPaintBase* thread, EBufferObject target, EUpdateUrgency urgency,
                       const CUpdateUrgency* record, const CRectangle* clip)
{
    if (count != 2 || head == nullptr || tail == nullptr || head->points.count <= 2 ||
        tail->points.count != 1)
        return false;
    const double scale = view.zoom * 800.0;
    if (!std::isfinite(scale) || !(scale > 0.0))
        return false;
    CBandFiller filler(grating);
    double topX, topY;
    if (!PlaceTop(topX, topY))
        return false;

    // The stored curve keeps its points: an enlarged outline is built from a
    // copy of it, with an outline of the call's own.
    const double scaleAboutTop = enlarge;
    CCurve enlarged;
    CCurveOutline local;
    CCurve* curve = head;
    CCurveOutline* outline = nullptr;
    if (scaleAboutTop != 1.0) {
        BuildEnlargedCopy(*head, topX, topY, scaleAboutTop, enlarged);
        curve = &enlarged;
        outline = &local;
    } else {
        outline = OutlineForTarget(*head, target, local);
    }
    if (outline == nullptr)
        return false;
    // The mask is built once the grating is known to fit.
    outline->Prepare(view, curve, this, false, urgency, record, clip);
    if (CBackgroundThreadBase::ShouldStop(thread))
        return false;
    switch (PrepareOutlineFill(*outline, filler, scale, clip, outBounds)) {
    case OutlineFillFailed:
        return false;
    case OutlineFillBoundsOnly:
    case OutlineFillNoInside:
        return true;
    case OutlineFillReady:
        break;
    }

    const double tx = topX * view.zoom * 800.0, ty = topY * view.zoom * 800.0;
    if (!IsCentreWithinReach(tx, ty))
        return false;
    const TSegmentArray<CCurveSample>& samples = outline->samples;
    double largest = 0, smallest = 1e100;
    samples.ForEach([&](const CCurveSample& s) {
        const double h = std::sqrt((s.x - tx) * (s.x - tx) + (s.y - ty) * (s.y - ty));
        largest = std::max(largest, h);
        smallest = std::min(smallest, h);
    });
    if (CBackgroundThreadBase::ShouldStop(thread))
        return false;
    const int32_t n = ContourCount(largest, samples.GetCount());
    const double r = 0.7 * smallest;
    const CHilltopContours contours(samples, tx, ty, r, smallest, largest);
    // The top's own cell faces straight up until the last contour is filled.
    const int cx = Round(tx), cy = Round(ty);
    const CBeforeLastContour top{[cx, cy](CGrating_& grid) {
                                     if (!grid.Contains(cx, cy))
                                         return;
                                     // At() keeps the state alone in a grid without the normals plane.
                                     const CGratingCellRef cell = grid.At(cx, cy);
                                     cell.normal = CGratingNormal{0.0, 0.0, 1.0};
                                     cell.normalState = GratingDirect;
                                 },
                                 CRectangle{cx, cy, cx, cy}};
    return FillContours(filler, contours, n, tx, ty, &outline->mask, thread, &top);
}

void CBlockHilltop::LoadOpenHaloImages()
{
    const std::u16string closedPath = ProgramPath(u"www\\open_halo_min.jpg").u16string();
    const std::u16string openPath = ProgramPath(u"www\\open_halo_max.jpg").u16string();
    LoadOpenHaloImagesFrom(closedPath.c_str(), openPath.c_str());
}

void CBlockHilltop::LoadOpenHaloImagesFrom(const char16_t* minPath, const char16_t* maxPath)
{
    HaloImage(false).LoadImageFile(minPath);
    HaloImage(true).LoadImageFile(maxPath);
}

const CPaint& CBlockHilltop::GetHaloImage(bool open)
{
    return HaloImage(open);
}

void CBlockHilltop::DrawHaloIcon(CPaint& icon) const
{
    constexpr int kSize = CBlock::kIconSize;
    icon.SetSize(kSize, kSize);
    const double e = HaloBlend(enlarge);
    const CPaint& closedPicture = HaloImage(false);
    const CPaint& openPicture = HaloImage(true);
    const uint8_t alpha = icon.color.alpha;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            uint8_t minRed, minGreen, minBlue, maxRed, maxGreen, maxBlue;
            closedPicture.GetPixel(x, y, minRed, minGreen, minBlue);
            openPicture.GetPixel(x, y, maxRed, maxGreen, maxBlue);
            auto blend = [e](uint8_t max, uint8_t min) {
                return static_cast<uint8_t>(static_cast<int>(max * e + min * (1 - e)));
            };
            icon.SetPixel(x, y, blend(maxRed, minRed), blend(maxGreen, minGreen), blend(maxBlue, minBlue),
                          alpha);
        }
    }
}

void CBlockHilltop::GetHaloIconDataUri(CString& out) const
{
    CIcon icon;
    DrawHaloIcon(icon);
    icon.GetDataUri(out);
}

// ---- Setters and the block panel ----

namespace {

constexpr char16_t kTopAutoLabel[] = u"Hilltop::SetTopAuto";
constexpr char16_t kEnlargeLabel[] = u"Hilltop::SetEnlarge";

constexpr SSetter kHilltopSetters[] = {
    MakeSetter<&CBlockHilltop::SetTopAuto>(BlockTypeHilltop, kTopAutoLabel),
    MakeSetter<&CBlockHilltop::SetEnlarge>(BlockTypeHilltop, kEnlargeLabel),
};

} // namespace

bool CBlockHilltop::BuildBlockPanel(CBlockDocument* document)
{
    CPanelText* panel = document != nullptr ? document->GetPanelText() : nullptr;
    if (panel == nullptr)
        return false;
    CCriticalSectionLock hold(panel->BuildLock());
    panel->AppendCheckbox(CPanelText::Caption(u"Top auto"),
                          CPanelText::FormatTemp(u"top_auto_0x%p", StreamIdField(this)), topAuto != 0,
                          FormatSetterCommand(kTopAutoLabel, *this), false);
    CString icon;
    GetHaloIconDataUri(icon);
    panel->AppendIconSlider((enlarge - 1) / kEnlargeRange, CPanelText::Caption(u"Open halo"),
                            CPanelText::FormatTemp(u"open_halo_0x%p", StreamIdField(this)),
                            u"open_halo_min.jpg", u"open_halo_max.jpg", icon,
                            FormatSetterCommand(kEnlargeLabel, *this));
    return true;
}

// ---------------------------------------------------------------------------
// The type's descriptor

namespace {

// New hilltops find their top themselves, with an open halo of 1.
void SetUpNewHilltop(CBlock& block)
{
    auto& hilltop = static_cast<CBlockHilltop&>(block);
    hilltop.name = Translated(u"New hilltop block");
    hilltop.topAuto = 1;
    hilltop.enlarge = 1.0;
}

} // namespace

const CBlockTypeInfo kHilltopBlockType{
    BlockTypeHilltop,
    u"hilltop",
    u"Hillock",
    AddBlockOfType<CBlockHilltop>,
    SetUpNewHilltop,
    kHilltopSetters,
    {ENewBlockRow::kFirst, u"Hillock", u"new_hilltop_block.png", u"new_hilltop_block", false, false,
     u"border"},
    nullptr,
};
