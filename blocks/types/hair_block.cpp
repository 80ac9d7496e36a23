/*
 * Implements the hair block: it holds the strand settings, builds the starting shape, fills the
 * editing panels and hands rendering to RenderHair. Panel commands name an entry of the setter
 * table, whose method stores the value as it comes and marks the block for rendering; the render
 * then works on a clamped copy of the settings. Part-line widths are not block settings but live
 * in the border's points, in their follow roots. Slider thumbnails are drawn from two shared
 * prototype blocks that keep whatever was last written to them, so each use starts by resetting
 * them.
 */
#include "blocks/types/hair_block.h"
#include "blocks/panel/setter_table.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>
#include <vector>

#include "blocks/block_type.h"
#include "blocks/document_services.h"
#include "blocks/types/strand_panels.h"
#include "foundation/curves/curve_outline.h"

namespace {

// The addresses of the two icon prototypes once they exist.
std::atomic<const CBlockHair*> g_iconPrototypes[2] = {nullptr, nullptr};

// Brings a value into low..high. Fallback is used for NaN alone; an infinite value goes to the
// nearer bound.
double ClampDouble(double value, double low, double high, double fallback)
{
    // std::clamp returns NaN unchanged, because both of its comparisons are false, so NaN has to
    // be caught first.
    if (std::isnan(value))
        return fallback;
    return std::clamp(value, low, high);
}

// Adds a curve to the block and returns it for filling with points. Borders pass open as false to
// get a closed outline; the guide strands pass true.
CCurve* AddNamedCurve(CBlock& block, const char16_t* name, bool open)
{
    CCurve* curve = block.AddNew();
    curve->name = name;
    curve->open = open ? 1 : 0;
    return curve;
}

CCurvePoint* AddPointAt(CCurve& curve, double x, double y)
{
    CCurvePoint* point = curve.AddPoint();
    point->x = x;
    point->y = y;
    return point;
}

} // namespace

CBlockHair::CBlockHair()
{
    typeCode = BlockTypeHair;
}

// Takes a dying prototype out of the address table, so that a later block placed at the same
// address is not mistaken for one. For any other block no entry matches and the table stays as it
// is.
CBlockHair::~CBlockHair()
{
    for (auto& prototype : g_iconPrototypes) {
        // Must be set again for each entry: a failed exchange overwrites self with the value found
        // in the table.
        const CBlockHair* self = this;
        prototype.compare_exchange_strong(self, nullptr);
    }
}

// Only the first curve, the border, has point widths. The null test matters for a block without
// curves, where head is null too and a null curve would otherwise match.
bool CBlockHair::UsesPointWidth(const CCurve* curve) const
{
    return curve != nullptr && curve == head;
}

double CBlockHair::GetDefaultPointWidth() const
{
    return 0.06;
}

// Break points divide the border into the segments that can each carry a part line, so guide
// strands have none.
bool CBlockHair::AllowsBreakPoint(const CCurve* curve) const
{
    return curve != nullptr && curve == head;
}

// Adds no controls and still returns true. The part-line sliders come from the segment and
// segment-point panels instead.
bool CBlockHair::BuildCurvePanel(CBlockDocument*, CCurve*)
{
    return true;
}

bool CBlockHair::BuildPointPanel(CBlockDocument*, CCurve*, CCurvePoint*)
{
    return true;
}

bool CBlockHair::HasColorModes() const
{
    return false;
}

bool CBlockHair::HasSecondChannel() const
{
    return true;
}

// Scales alpha by the coverage and leaves the colour bytes alone. The product is cut, not rounded:
// alpha 255 at coverage 0.5 gives 127. NaN counts as no coverage and gives 0.
void CBlockHair::AdjustColorByWeight(uint8_t&, uint8_t&, uint8_t&, uint8_t& alpha, double secondValue) const
{
    // A coverage outside 0..1 (only a damaged classic buffer holds one) must
    // not wrap the byte.
    const double coverage = ClampDouble(secondValue, 0.0, 1.0, 0.0);
    alpha = static_cast<uint8_t>(alpha * coverage);
}

// One block for all callers, built on first use and kept until the program ends, so callers must
// not delete it. It is not one of the icon prototypes, and no default shape is built for it here.
CBlock* CBlockHair::GetClassicPrototype()
{
    static CBlockHair prototype;
    return &prototype;
}

// Collects what decides between fast and full rendering, then calls Render. The current document
// and the thread may both be absent; the mode then keeps its own initial values.
bool CBlockHair::Go(CGrating_& grating, CWorldBounds* outBounds, const CPaintNormalBase& view,
                    CBackgroundThreadPaintBase* thread, EBufferObject target, EUpdateUrgency urgency,
                    const CUpdateUrgency* record, const CRectangle* clip)
{
    CHairRenderMode mode;
    if (const CBlockDocument* document = CBlockDocument::GetCurrent())
        mode.fastHairSetting = document->IsFastHair();
    if (thread != nullptr)
        mode.processing = thread->GetProcessing();
    return Render(mode, grating, outBounds, view, thread, target, urgency, record, clip);
}

bool CBlockHair::Render(const CHairRenderMode& mode, CGrating_& grating, CWorldBounds* outBounds,
                        const CPaintNormalBase& view, CBackgroundThreadPaintBase* thread,
                        EBufferObject target, EUpdateUrgency urgency, const CUpdateUrgency* record,
                        const CRectangle* clip)
{
    // A draft is rendered the fast way whatever the mode says; at other urgencies the mode alone
    // decides.
    const bool fast = mode.IsFast() || urgency == UpdateUrgencyDraft;
    // GetParameters gives a clamped copy, so raw values left in the fields by the setters do not
    // reach the renderer as its parameters.
    return RenderHair(*this, GetParameters(), fast, IsIconPrototype(), grating, outBounds, view, thread,
                      target, urgency, record, clip);
}

// ---------------------------------------------------------------------------
// Parameters and record

void CBlockHair::SetDefaultParameters()
{
    directionChangeTerm = kDefaultDirectionChangeTerm;
    directionChangeAmplitude = kDefaultDirectionChangeAmplitude;
    weightChangeTerm = kDefaultWeightChangeTerm;
    weightChangeAmplitude = kDefaultWeightChangeAmplitude;
    widthChangeTerm = kDefaultWidthChangeTerm;
    widthChangeAmplitude = kDefaultWidthChangeAmplitude;
    strandWidth = kDefaultStrandWidth;
    layerCount = kDefaultLayerCount;
    fillBackground = false;
    rowStep = kDefaultRowStep;
    densityEx = kDefaultDensityEx;
}

// Returns the settings limited to the ranges the render takes, without changing the block. A NaN
// field gives that field's default. The two integer fields cannot be NaN and so need no fallback.
CHairParameters CBlockHair::GetParameters() const
{
    CHairParameters p;
    p.directionChangeTerm = ClampDouble(directionChangeTerm, kMinTerm, kMaxTerm, kDefaultDirectionChangeTerm);
    p.directionChangeAmplitude =
        ClampDouble(directionChangeAmplitude, kMinAmplitude, kMaxAmplitude, kDefaultDirectionChangeAmplitude);
    p.weightChangeTerm = ClampDouble(weightChangeTerm, kMinTerm, kMaxTerm, kDefaultWeightChangeTerm);
    p.weightChangeAmplitude =
        ClampDouble(weightChangeAmplitude, kMinAmplitude, kMaxAmplitude, kDefaultWeightChangeAmplitude);
    p.widthChangeTerm = ClampDouble(widthChangeTerm, kMinTerm, kMaxTerm, kDefaultWidthChangeTerm);
    p.widthChangeAmplitude =
        ClampDouble(widthChangeAmplitude, kMinAmplitude, kMaxAmplitude, kDefaultWidthChangeAmplitude);
    p.strandWidth = ClampDouble(strandWidth, kMinStrandWidth, kMaxStrandWidth, kDefaultStrandWidth);
    p.layerCount = std::clamp(layerCount, kMinLayerCount, kMaxLayerCount);
    p.fillBackground = fillBackground;
    p.rowStep = ClampDouble(rowStep, kMinRowStep, kMaxRowStep, kDefaultRowStep);
    p.densityEx = std::clamp(densityEx, kMinDensityEx, kMaxDensityEx);
    return p;
}

// Writes the limited values back into the fields. fillBackground is left out because a bool has no
// range to enforce.
void CBlockHair::ClampParameters()
{
    const CHairParameters p = GetParameters();
    directionChangeTerm = p.directionChangeTerm;
    directionChangeAmplitude = p.directionChangeAmplitude;
    weightChangeTerm = p.weightChangeTerm;
    weightChangeAmplitude = p.weightChangeAmplitude;
    widthChangeTerm = p.widthChangeTerm;
    widthChangeAmplitude = p.widthChangeAmplitude;
    strandWidth = p.strandWidth;
    layerCount = p.layerCount;
    rowStep = p.rowStep;
    densityEx = p.densityEx;
}

// The same calls read and write the record, so their order is the file's layout: the common block
// record first, then one chunk with the strand settings. Reordering them would make existing
// records load into the wrong fields.
void CBlockHair::Archive(CMyFile& file)
{
    CBlock::Archive(file);
    file.BeginChunk();
    file.Serialize(directionChangeTerm);
    file.Serialize(directionChangeAmplitude);
    file.Serialize(weightChangeTerm);
    file.Serialize(weightChangeAmplitude);
    file.Serialize(widthChangeTerm);
    file.Serialize(widthChangeAmplitude);
    file.Serialize(strandWidth);
    file.Serialize(layerCount);
    file.Serialize(fillBackground);
    file.Serialize(rowStep);
    file.Serialize(densityEx);
    file.EndChunk();
    // Only loaded values are limited. Writing stores the fields as they stand, and a value out of
    // range is brought in when the record is read again.
    if (file.mode == CMyFile::kModeRead)
        ClampParameters();
}

// ---------------------------------------------------------------------------
// Shapes

void CBlockHair::BuildDefaultShape()
{
    RemoveAll();
    colorPair.first.red = 10;
    colorPair.first.green = 5;
    colorPair.first.blue = 0;
    colorPair.second.red = 100;
    colorPair.second.green = 50;
    colorPair.second.blue = 0;
    typeCode = BlockTypeHair;
    name = u"New hair block";

    // A point has two widths: width belongs to the edge that starts at it, endWidth to the edge
    // that ends at it. At a corner the two can therefore differ.
    struct CBorderPoint {
        double x, y;
        bool breakPoint;
        double width, endWidth;
    };
    // The four break points are the corners. The edge from (0.25, 0.1) to (0.7, 0.1) has a part
    // line that starts at 0.08, passes 0.05 and ends at 0.06. The corner at (0.7, 0.1) has width 0
    // because the next side, down to (0.9, 0.9), has no part line.
    static constexpr CBorderPoint kBorder[] = {
        {0.25, 0.1, true, 0.08, 0.0}, {0.5, 0.11, false, 0.05, 0.05}, {0.7, 0.1, true, 0.0, 0.06},
        {0.8, 0.5, false, 0.0, 0.0},  {0.9, 0.9, true, 0.13, 0.0},    {0.5, 0.85, false, 0.1, 0.1},
        {0.1, 0.92, true, 0.0, 0.11}, {0.12, 0.5, false, 0.0, 0.0},
    };
    CCurve* border = AddNamedCurve(*this, u"Border", false);
    border->selected = 1;
    border->segmented = 1;
    for (const CBorderPoint& b : kBorder) {
        CCurvePoint* p = AddPointAt(*border, b.x, b.y);
        p->selected = 1;
        p->breakPoint = b.breakPoint ? 1 : 0;
        p->width = b.width;
        p->endWidth = b.endWidth;
    }

    // Both strands run from y 0.05 to y 0.95, a little past the border's points at either end (0.1
    // and 0.92).
    const std::pair<const char16_t*, std::vector<std::pair<double, double>>> guides[] = {
        {u"single1", {{0.3, 0.05}, {0.35, 0.5}, {0.3, 0.95}}},
        {u"single2", {{0.6, 0.05}, {0.65, 0.5}, {0.67, 0.95}}},
    };
    for (const auto& [guideName, points] : guides) {
        CCurve* guide = AddNamedCurve(*this, guideName, true);
        guide->selected = 1;
        for (const auto& [x, y] : points)
            AddPointAt(*guide, x, y)->selected = 1;
    }
}

// Puts a prototype into the plain state from which thumbnails vary one or two settings. Call it
// before each group of thumbnails, since the previous group leaves its last values behind.
void CBlockHair::SetIconParameters()
{
    directionChangeTerm = 0.5;
    directionChangeAmplitude = 0.0;
    weightChangeTerm = 0.5;
    weightChangeAmplitude = 0.0;
    widthChangeTerm = 0.5;
    widthChangeAmplitude = 0.0;
    strandWidth = 1.0;
    layerCount = 1;
    fillBackground = false;
    rowStep = 1.0;
    densityEx = 0;
    // InitIconPrototype calls this before it has added any curve, so there may be no border yet.
    if (head == nullptr)
        return;
    for (CCurvePoint* p = head->points.head; p != nullptr; p = p->next) {
        // Clears the part line that PartLineIcons leaves on the border. The widths are read from
        // the follow root, so they have to be cleared there.
        CCurvePoint* root = p->GetFollowRoot();
        root->width = 0.0;
        root->endWidth = 0.0;
    }
}

// Builds the thumbnail's subject: a unit square with a break point at each corner and two straight
// strands at x 0.3 and x 0.6. The order of the corners matters, as PartLineIcons counts to the
// third and fourth, (1, 1) and (0, 1), to find its edge.
void CBlockHair::InitIconPrototype()
{
    SetIconParameters();
    name = u"Hair icon";
    typeCode = BlockTypeHair;
    colorPair.first.red = 0;
    colorPair.first.green = 0;
    colorPair.first.blue = 0;
    colorPair.second.red = 255;
    colorPair.second.green = 128;
    colorPair.second.blue = 0;

    CCurve* border = AddNamedCurve(*this, u"Border", false);
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}})
        AddPointAt(*border, x, y)->breakPoint = 1;
    CCurve* single1 = AddNamedCurve(*this, u"single1", true);
    AddPointAt(*single1, 0.3, 0.0);
    AddPointAt(*single1, 0.3, 1.0);
    CCurve* single2 = AddNamedCurve(*this, u"single2", true);
    AddPointAt(*single2, 0.6, 0.0);
    AddPointAt(*single2, 0.6, 1.0);
    SetSelected(false);
}

// Gives the prototype for the block panel (index 0) or for the part-line sliders (any other
// index). Both are built together on the first call. They are shared and nothing here locks them,
// so code that changes their settings must not run on two threads at once.
CBlockHair& CBlockHair::GetIconPrototype(int index)
{
    struct CPrototypes {
        CBlockHair blocks[2];
        CPrototypes()
        {
            for (int i = 0; i < 2; ++i) {
                blocks[i].InitIconPrototype();
                // The address is published only after the block is complete, so a block found in
                // the table already has its shape.
                g_iconPrototypes[i].store(&blocks[i]);
            }
        }
    };
    // The language runs this initialisation once even when several threads arrive together; the
    // others wait for it to finish.
    static CPrototypes prototypes;
    return prototypes.blocks[index == 0 ? 0 : 1];
}

// Compares addresses only, so asking does not build the prototypes. Before they exist both entries
// are null and no block matches.
bool CBlockHair::IsIconPrototype() const
{
    return g_iconPrototypes[0].load() == this || g_iconPrototypes[1].load() == this;
}

// ---------------------------------------------------------------------------
// Setters

void CBlockHair::SetDirectionChangeTerm(SSetterChange& change, double value, EUpdateUrgency urgency)
{
    directionChangeTerm = value;
    change.MarkForRender(urgency, this);
}

void CBlockHair::SetDirectionChangeAmplitude(SSetterChange& change, double value, EUpdateUrgency urgency)
{
    directionChangeAmplitude = value;
    change.MarkForRender(urgency, this);
}

void CBlockHair::SetWeightChangeTerm(SSetterChange& change, double value, EUpdateUrgency urgency)
{
    weightChangeTerm = value;
    change.MarkForRender(urgency, this);
}

void CBlockHair::SetWeightChangeAmplitude(SSetterChange& change, double value, EUpdateUrgency urgency)
{
    weightChangeAmplitude = value;
    change.MarkForRender(urgency, this);
}

void CBlockHair::SetWidthChangeTerm(SSetterChange& change, double value, EUpdateUrgency urgency)
{
    widthChangeTerm = value;
    change.MarkForRender(urgency, this);
}

void CBlockHair::SetWidthChangeAmplitude(SSetterChange& change, double value, EUpdateUrgency urgency)
{
    widthChangeAmplitude = value;
    change.MarkForRender(urgency, this);
}

void CBlockHair::SetWidth(SSetterChange& change, double value, EUpdateUrgency urgency)
{
    strandWidth = value;
    change.MarkForRender(urgency, this);
}

// Turns a density of 0..1 into the distance between rows, in two straight pieces that meet at row
// step 1 for density 0.5. Density 1 gives 0.2, 0.75 gives 0.25 x 2 x 0.8 + 0.2 = 0.6, 0.25 gives
// 0.25 x 2 x 19 + 1 = 10.5 and 0 gives 20. DensityForRowStep is the inverse; change both together.
double CBlockHair::RowStepForDensity(double value)
{
    const double d = 1 - value;
    if (d < 0.5)
        return d * 2 * 0.8 + 0.2;
    return (d - 0.5) * 2 * 19 + 1;
}

// The slider works in density but the block stores the row step, so the value is converted here
// and converted back when the panel is built.
void CBlockHair::SetRowStepForDensity(SSetterChange& change, double value, EUpdateUrgency urgency)
{
    rowStep = RowStepForDensity(value);
    change.MarkForRender(urgency, this);
}

// A setter despite its name, which is also the label that the panel command uses.
void CBlockHair::DensityEx(SSetterChange& change, int32_t value, EUpdateUrgency urgency)
{
    densityEx = value;
    change.MarkForRender(urgency, this);
}

void CBlockHair::SetLayerCount(SSetterChange& change, int32_t value, EUpdateUrgency urgency)
{
    layerCount = value;
    change.MarkForRender(urgency, this);
}

// A checkbox has no dragging phase, so there is no urgency to pass on and the change is rendered
// at full quality.
void CBlockHair::SetFillBackground(SSetterChange& change, bool value)
{
    fillBackground = value;
    change.MarkForRender(UpdateUrgencyFull, this);
}

void CBlockHair::LoadDefault(SSetterChange& change)
{
    SetDefaultParameters();
    change.MarkForRender(UpdateUrgencyFull, this);
}

// Gives one border segment an even part line. A null curve is ignored altogether; a negative
// segment changes no width but still asks for a render.
void CBlockHair::SetPartLineWidthSegment(SSetterChange& change, CCurve* curve, int32_t segment, double value,
                                         EUpdateUrgency urgency)
{
    if (curve == nullptr)
        return;
    if (segment >= 0) {
        // The slider's 0..1 is stored scaled by 0.35, so a value of 0.4 becomes a width of 0.14.
        // SegmentPartLineValue divides by the same factor.
        const double w = value * kPartLineWidthScale;
        CCurveSegment single;
        curve->SplitSegments(nullptr, &single, segment);
        const int n = single.points.GetCount();
        for (int i = 0; i < n; ++i) {
            CCurvePoint* root = single.points[i]->GetFollowRoot();
            // Each edge takes width from its start point and endWidth from its end point. With
            // three points, width goes to points 0 and 1 and endWidth to points 1 and 2. The outer
            // sides of the two end points belong to the neighbouring segments and stay untouched.
            // A single point gets both.
            if (i == 0 || i < n - 1)
                root->width = w;
            if (i == n - 1 || i > 0)
                root->endWidth = w;
        }
    }
    change.MarkForRender(urgency, this, curve);
}

// Sets the part line at one point. Sides 1 and 3 set both widths, side 2 only width (the edge that
// starts here) and side 4 only endWidth (the edge that ends here). For another side, or a null
// point, no width changes, but a render is still asked for.
void CBlockHair::SetPartLineWidthPoint(SSetterChange& change, CCurve* curve, CCurvePoint* point, int32_t side,
                                       double value, EUpdateUrgency urgency)
{
    if (point != nullptr) {
        const double w = value * kPartLineWidthScale;
        CCurvePoint* root = point->GetFollowRoot();
        if (side == 1 || side == 3 || side == 2)
            root->width = w;
        if (side == 1 || side == 3 || side == 4)
            root->endWidth = w;
    }
    change.MarkForRender(urgency, this, curve);
}

namespace {

using CHair = CBlockHair;

// The labels are repeated in the commands that the panels format, some of them through kShapeRows,
// so a label has to be renamed in both places.
constexpr SSetter kHairSetters[] = {
    MakeSetter<&CHair::SetRowStepForDensity>(BlockTypeHair, u"Hair::SetRowStepForDensity"),
    MakeSetter<&CHair::DensityEx>(BlockTypeHair, u"Hair::DensityEx"),
    MakeSetter<&CHair::SetLayerCount>(BlockTypeHair, u"Hair::SetLayerCount"),
    MakeSetter<&CHair::SetFillBackground>(BlockTypeHair, u"Hair::SetFillBackground"),
    MakeSetter<&CHair::SetDirectionChangeAmplitude>(BlockTypeHair, u"Hair::SetDirectionChangeAmplitude"),
    MakeSetter<&CHair::SetDirectionChangeTerm>(BlockTypeHair, u"Hair::SetDirectionChangeTerm"),
    MakeSetter<&CHair::SetWeightChangeAmplitude>(BlockTypeHair, u"Hair::SetWeightChangeAmplitude"),
    MakeSetter<&CHair::SetWeightChangeTerm>(BlockTypeHair, u"Hair::SetWeightChangeTerm"),
    MakeSetter<&CHair::SetWidthChangeAmplitude>(BlockTypeHair, u"Hair::SetWidthChangeAmplitude"),
    MakeSetter<&CHair::SetWidthChangeTerm>(BlockTypeHair, u"Hair::SetWidthChangeTerm"),
    MakeSetter<&CHair::SetWidth>(BlockTypeHair, u"Hair::SetWidth"),
    MakeSetter<&CHair::LoadDefault>(BlockTypeHair, u"Hair::LoadDefault"),
    MakeSetter<&CHair::SetPartLineWidthSegment>(BlockTypeHair, u"Hair::SetPartLineWidthSegment"),
    MakeSetter<&CHair::SetPartLineWidthPoint>(BlockTypeHair, u"Hair::SetPartLineWidthPoint"),
};

} // namespace

// ---------------------------------------------------------------------------
// Panels

double CBlockHair::DensityForRowStep(double r)
{
    if (r < 1)
        return 1 - (r - 0.2) / 0.8 * 0.5;
    return 1 - ((r - 1) / 19 * 0.5 + 0.5);
}

namespace {

// A term and an amplitude of the icon prototype (only the term for a slider
// of one field).
struct CShapeSetting {
    double term;
    double amplitude;
};

// One slider of the block panel's shape group: the field it shows, the
// prototype's two fields its thumbnails vary and their settings at 0, at 1
// and at the block's current value cur.
struct CShapeRow {
    const char16_t* caption;
    const char16_t* id;
    const char16_t* label;
    double CHair::*shown;
    double CHair::*term;
    double CHair::*amplitude; // null: the row varies one field
    CShapeSetting at0;
    CShapeSetting at1;
    CShapeSetting (*atValue)(double cur);
};

// Captions and fields use different words: "Bright" rows set the weight change and "Thickness"
// rows the width fields. A term row also has to set an amplitude, because SetIconParameters leaves
// the amplitudes at 0.
const CShapeRow kShapeRows[] = {
    {u"Direction change amplitude",
     u"direction_change_amplitude_0x%p",
     u"Hair::SetDirectionChangeAmplitude",
     &CHair::directionChangeAmplitude,
     &CHair::directionChangeTerm,
     &CHair::directionChangeAmplitude,
     {-2.2, 0.2},
     {-2.2, 1.0},
     [](double cur) {
         return CShapeSetting{-2.2, cur * 0.8 + 0.2};
     }},
    {u"Direction change term",
     u"direction_change_term_0x%p",
     u"Hair::SetDirectionChangeTerm",
     &CHair::directionChangeTerm,
     &CHair::directionChangeTerm,
     &CHair::directionChangeAmplitude,
     {-4, 3},
     {-1, 1},
     [](double cur) {
         // The amplitude falls from 3 to 1 while the term rises from -4 to -1; a current value of
         // 0.5 gives term -2.5 and amplitude 2.
         return CShapeSetting{cur * 3 - 4, 3 - cur * 2};
     }},
    {u"Bright change amplitude",
     u"bright_change_amplitude_0x%p",
     u"Hair::SetWeightChangeAmplitude",
     &CHair::weightChangeAmplitude,
     &CHair::weightChangeTerm,
     &CHair::weightChangeAmplitude,
     {-2, 0.15},
     {-2, 1.5},
     [](double cur) {
         return CShapeSetting{-2, cur * 1.35 + 0.15};
     }},
    {u"Bright change term",
     u"bright_change_term_0x%p",
     u"Hair::SetWeightChangeTerm",
     &CHair::weightChangeTerm,
     &CHair::weightChangeTerm,
     &CHair::weightChangeAmplitude,
     {-2, 1.5},
     {-0.5, 1.5},
     [](double cur) {
         return CShapeSetting{cur * 1.5 - 2, 1.5};
     }},
    {u"Thickness change amplitude",
     u"width_change_amplitude_0x%p",
     u"Hair::SetWidthChangeAmplitude",
     &CHair::widthChangeAmplitude,
     &CHair::widthChangeTerm,
     &CHair::widthChangeAmplitude,
     {-3, 0.2},
     {-3, 1.1},
     [](double cur) {
         return CShapeSetting{-3, cur * 0.9 + 0.2};
     }},
    {u"Thickness change term",
     u"width_change_term_0x%p",
     u"Hair::SetWidthChangeTerm",
     &CHair::widthChangeTerm,
     &CHair::widthChangeTerm,
     &CHair::widthChangeAmplitude,
     {-5, 1},
     {0, 1},
     [](double cur) {
         return CShapeSetting{cur * 5 - 5, 1};
     }},
    {u"Thickness",
     u"width_0x%p",
     u"Hair::SetWidth",
     &CHair::strandWidth,
     &CHair::strandWidth,
     nullptr,
     {0, 0},
     {1.0, 0},
     [](double cur) {
         return CShapeSetting{cur, 0};
     }},
};

// The prototype's row step for the density thumbnail of a block's row step:
// near 1, so the thumbnail stays readable.
double DensityIconRowStep(double cur)
{
    // Shrinks the distance from 1 to 6 percent on both sides: row step 20 becomes 19 x 0.06 + 1 =
    // 2.14 and 0.2 becomes 1 - 0.8 x 0.06 = 0.952.
    return cur > 1 ? (cur - 1) * 0.06 + 1 : 1 - (1 - cur) * 0.06;
}

// An integer slider from min to max; the page appends the chosen value and
// the final-value flag to the command.
void AppendIntegerSlider(CPanelText& panel, int32_t value, const char16_t* idFormat, const CBlock& block,
                         const char16_t* caption, const CString& command, int32_t min, int32_t max)
{
    const CString& id = CPanelText::FormatTemp(idFormat, StreamIdField(&block));
    panel.AppendControlSpan(id);
    panel.AppendScript(FormatText(u"ShowDispersedSlider(%d,%s,\"%s\",\"%s\",%d,%d);", value, id,
                                  CPanelText::Caption(caption), command, min, max));
}

// Thumbnails of a part-line width v: the second prototype's square with the
// edge from its third to its fourth border point as a part line of v x 0.35.
CSliderIcons PartLineIcons(double v)
{
    CBlockHair& icon = CBlockHair::GetIconPrototype(1);
    // Has to come before the lines below: it clears the widths of the previous thumbnails and sets
    // the strand width that the next line replaces.
    icon.SetIconParameters();
    icon.strandWidth = 0.6;
    CCurvePoint* third = icon.head->points.head->next->next->GetFollowRoot();
    CCurvePoint* fourth = icon.head->points.head->next->next->next->GetFollowRoot();
    const double settings[3] = {0, 1.0, v};
    return RenderSliderIcons(icon, settings, [&](double x) {
        // One edge needs both values, width at its start and endWidth at its end, as in the
        // setters.
        third->width = x * CBlockHair::kPartLineWidthScale;
        fourth->endWidth = x * CBlockHair::kPartLineWidthScale;
    });
}

// The part-line width a segment's slider shows: the mean over its points of
// endWidth for the last point and width for the others, over 0.35.
double SegmentPartLineValue(const CCurveSegment& segment)
{
    const int n = segment.points.GetCount();
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const CCurvePoint* root = segment.points[i]->GetFollowRoot();
        sum += i == n - 1 ? root->endWidth : root->width;
    }
    return sum / n / CBlockHair::kPartLineWidthScale;
}

} // namespace

// Without a document or its panel text nothing is built and the result is false. Otherwise the
// density group comes first, then the shape rows and the button that restores the defaults.
bool CBlockHair::BuildBlockPanel(CBlockDocument* document)
{
    CPanelText* panel = document != nullptr ? document->GetPanelText() : nullptr;
    if (panel == nullptr)
        return false;
    CBlockHair& icon = GetIconPrototype(0);

    panel->AppendSplitLine(false, CPanelText::Caption(u"Density"));
    icon.SetIconParameters();
    // In the order the thumbnails need: density 0, density 1 and the block's own. The first two
    // are DensityIconRowStep of row steps 20 and 0.2, so they must follow any change to that
    // function or to RowStepForDensity.
    const double densitySettings[3] = {2.14, 0.952, DensityIconRowStep(rowStep)};
    const CSliderIcons densityIcons =
        RenderSliderIcons(icon, densitySettings, [&](double x) { icon.rowStep = x; });
    AppendSetterSlider(*panel, u"Density", u"hair_density_0x%p", *this, DensityForRowStep(rowStep),
                       densityIcons, FormatSetterCommand(u"Hair::SetRowStepForDensity", *this));
    AppendIntegerSlider(*panel, densityEx, u"hair_0x%p_density_ex", *this, u"DensityEx",
                        FormatSetterCommand(u"Hair::DensityEx", *this), 0, 6);
    AppendIntegerSlider(*panel, layerCount, u"hair_0x%p_layer_count", *this, u"Layer count",
                        FormatSetterCommand(u"Hair::SetLayerCount", *this), 2, 15);
    panel->AppendCheckbox(CPanelText::Caption(u"Fill background"),
                          CPanelText::FormatTemp(u"hair_0x%p_fill_background", StreamIdField(this)),
                          fillBackground, FormatSetterCommand(u"Hair::SetFillBackground", *this), false);

    panel->AppendSplitLine(false, CPanelText::Caption(u"Shape"));
    for (const CShapeRow& row : kShapeRows) {
        // Without this reset a row's thumbnails would still show the term and amplitude of the row
        // before.
        icon.SetIconParameters();
        // The value comes from this block, while the term and amplitude pointers below are applied
        // to the prototype; the edited block is not changed by drawing its panel.
        const double cur = this->*row.shown;
        const CShapeSetting settings[3] = {row.at0, row.at1, row.atValue(cur)};
        const CSliderIcons icons = RenderSliderIcons(icon, settings, [&](const CShapeSetting& x) {
            icon.*row.term = x.term;
            if (row.amplitude != nullptr)
                icon.*row.amplitude = x.amplitude;
        });
        AppendSetterSlider(*panel, row.caption, row.id, *this, cur, icons,
                           FormatSetterCommand(row.label, *this));
    }
    panel->AppendLoadDefaultButton(FormatSetterCommand(u"Hair::LoadDefault", *this));
    return true;
}

// Returns false when there is no panel text or the curve is not segmented. A segment that does not
// exist gives true with no slider added.
bool CBlockHair::BuildSegmentPanel(CBlockDocument* document, CCurve* curve, int32_t segment)
{
    CPanelText* panel = document != nullptr ? document->GetPanelText() : nullptr;
    if (panel == nullptr || curve == nullptr || curve->segmented == 0)
        return false;
    CCurveSegment single;
    // The order of the tests matters: a negative index must not reach SplitSegments, and the point
    // count means something only after that call has filled single. The empty test also protects
    // the division in SegmentPartLineValue.
    if (segment < 0 || curve->SplitSegments(nullptr, &single, segment) <= segment ||
        single.points.GetCount() == 0)
        return true;
    const double v = SegmentPartLineValue(single);
    AppendSetterSlider(*panel, u"Uneven hair", u"block_hair_curve_segment_width_0x%p", *curve, v,
                       PartLineIcons(v),
                       FormatSetterCommand(u"Hair::SetPartLineWidthSegment", *this, curve, nullptr, segment));
    return true;
}

// Adds a slider for the part line at one point of a segmented curve. The side goes into the
// command, so SetPartLineWidthPoint writes the same width or widths that the slider stands for.
bool CBlockHair::BuildSegmentPointPanel(CBlockDocument* document, CCurve* curve, CCurvePoint* point,
                                        int32_t side)
{
    CPanelText* panel = document != nullptr ? document->GetPanelText() : nullptr;
    if (panel == nullptr || curve == nullptr || curve->segmented == 0)
        return false;
    // Only the four sides that the setter knows get a slider.
    if (point == nullptr || side < 1 || side > 4)
        return true;
    const CCurvePoint* root = point->GetFollowRoot();
    // Sides 1 and 3 set both widths but can show only one, and width is the one shown. A stored
    // width of 0.07 shows as 0.07 / 0.35 = 0.2.
    const double v = (side == 4 ? root->endWidth : root->width) / kPartLineWidthScale;
    const bool oneSide = side == 2 || side == 4;
    AppendSetterSlider(*panel, oneSide ? u"Uneven hair(this side)" : u"Uneven hair",
                       u"block_hair_point_segment_width_0x%p", *point, v, PartLineIcons(v),
                       FormatSetterCommand(u"Hair::SetPartLineWidthPoint", *this, curve, point, side));
    return true;
}

// ---------------------------------------------------------------------------
// The type's descriptor

namespace {

// The type code here, in the setter table, in the descriptor and in the constructor has to stay
// the same one.
constexpr CClassicPrototypeEntry kHairPrototypes[] = {{u"Hair", BlockTypeHair, 0}};

const CClassicPart kHairClassic{kHairPrototypes, u"Loading Hair...", 4, NewClassicBlockOfType<CBlockHair>};

} // namespace

// Ties the type code to its block factory, setter table, row for new blocks and classic part. It
// refers to the tables above instead of owning them, which works because they last as long as the
// program.
const CBlockTypeInfo kHairBlockType{
    BlockTypeHair,
    u"hair",
    u"Hair",
    AddBlockOfType<CBlockHair>,
    KeepNewBlockSettings,
    kHairSetters,
    {ENewBlockRow::kClassic, u"Hair ", u"new_hair_block.png", u"new_hair_block", true, false, u""},
    &kHairClassic,
};
