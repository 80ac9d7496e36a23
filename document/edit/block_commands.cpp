/*
 * Carries out panel and slider commands on the document's blocks, curves and points: selection,
 * panel tabs, colours, widths and repairs. A command that changes a subject first looks its
 * pointer up in the document, through IsLive or BlockOf, and does nothing when the lookup fails.
 * Value setters pass a small lambda by way of SetBlockValue, SetCurvePoints or SetPointValue to
 * Store, which runs it inside RunSetter and then requests a render. Width zooming takes two calls:
 * a save command fills the document's one width snapshot, and a zoom command for the same curve
 * and segment scales from it. Selection, tool mode and snapshot live in the document, so the
 * commands share them.
 */
#include "document/edit/block_commands.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "document/lumivor.h"
#include "foundation/curves/curve_outline.h"

namespace {

// The widest a point may become through the width zoom slider.
constexpr double kMaxZoomedWidth = 1.0;
// Below this the snapshot holds no width worth limiting.
constexpr double kNegligibleWidth = 1e-12;

uint8_t ColourByte(int32_t value)
{
    // Clamping must come before the cast, which keeps only the low eight bits: 300 becomes 255
    // here, where a bare cast would give 44, and -1 becomes 0 instead of 255.
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

CRgba ColourOf(int32_t red, int32_t green, int32_t blue, int32_t alpha)
{
    return CRgba{ColourByte(red), ColourByte(green), ColourByte(blue), ColourByte(alpha)};
}

// The icon-sent mark goes with final values only.
bool IsFinal(EUpdateUrgency urgency)
{
    return urgency == UpdateUrgencyFull;
}

// The gradient set that the block's top type selects.
CGradientSet& ActiveSet(CBlock& block)
{
    // Every top type other than 1 maps to set 0, so the index is 0 or 1 whatever the block holds.
    return block.gradientSets[block.topType == 1 ? 1 : 0];
}

// Within a segment of `last` + 1 points, the first point takes the width, the
// last point the end width, the inner points (and a one-point segment) both.
bool TakesWidth(size_t i, size_t last)
{
    return i != last || i == 0;
}

bool TakesEndWidth(size_t i, size_t last)
{
    return i != 0 || i == last;
}

// The array references fix the length at five when compiling, so a caller cannot pass a shorter
// array. The bytes written are exactly 0 or 1.
void StoreFlags(uint8_t (&out)[5], const bool (&flags)[5])
{
    for (int k = 0; k < 5; ++k)
        out[k] = flags[k] ? 1 : 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Lookups

bool CBlockCommands::IsLive(CBlock* block) const
{
    return m_document.IsBlockValid(block);
}

// Null in gives null out, so callers need one test for both a missing curve and one that no block
// owns.
CBlock* CBlockCommands::BlockOf(CCurve* curve) const
{
    return curve == nullptr ? nullptr : m_document.FindBlockOfCurve(curve);
}

// The curve argument is optional and is written only on success. Callers that pass it start with a
// null pointer and test the returned block first.
CBlock* CBlockCommands::BlockOf(CCurvePoint* point, CCurve** curve) const
{
    CBlock* block = nullptr;
    CCurve* owner = nullptr;
    if (point == nullptr || !m_document.FindBlockAndCurveOfPoint(point, block, owner))
        return nullptr;
    if (curve != nullptr)
        *curve = owner;
    return block;
}

// ---------------------------------------------------------------------------
// Selection and panel

int32_t CBlockCommands::TabWithoutSubject() const
{
    // The selected point is not looked at, because the callers clear it beforehand. A block or
    // curve that is still selected keeps the selection tab open.
    if (m_document.Selection().block != nullptr || m_document.Selection().curve != nullptr)
        return PanelTabSelection;
    return m_document.BlockCount() > 0 ? PanelTabTree : PanelTabAddBlock;
}

void CBlockCommands::ShowPanel(int32_t tab)
{
    m_document.ToolState().panelTab = tab;
    m_document.NotifyControl();
}

void CBlockCommands::OnPointSelect(CCurvePoint* point, bool select)
{
    if (BlockOf(point) == nullptr)
        return;
    // Selecting writes the flag directly and ends in Refresh. It goes through neither RunSetter
    // nor a render request, unlike the value setters further down.
    point->selected = select ? 1 : 0;
    m_document.NotifyControl();
    m_document.Refresh();
}

void CBlockCommands::OnCurveSelect(CCurve* curve, bool select)
{
    if (BlockOf(curve) == nullptr)
        return;
    curve->selected = select ? 1 : 0;
    m_document.NotifyControl();
    m_document.Refresh();
}

void CBlockCommands::OnBlockSelect(CBlock* block, bool select)
{
    if (!IsLive(block))
        return;
    block->selected = select;
    m_document.NotifyControl();
    // Selecting a block also sends the tree topology, which selecting a point or a curve does not.
    m_document.Tree().SendTopology();
    m_document.Refresh();
}

void CBlockCommands::OnToolPointShow(CCurvePoint* point, int32_t valueIndex, bool show)
{
    CCurve* curve = nullptr;
    // Hiding skips the lookup, so it works with a null pointer or with a point that no longer
    // exists. Only showing needs a live owner.
    CBlock* block = show ? BlockOf(point, &curve) : nullptr;
    if (show && block == nullptr)
        return;
    // The refusal above comes first, so a failed call leaves the tool mode alone. Here and in the
    // other commands that show or fix a subject, the new subject is written after SetToolMode;
    // keep that order.
    m_document.SetToolMode(ToolModeNone);
    if (show) {
        m_document.Selection().point = point;
        m_document.Selection().pointValue = valueIndex;
        m_document.Selection().block = block;
        m_document.Selection().curve = curve;
        ShowPanel(PanelTabSelection);
        return;
    }
    m_document.Selection().point = nullptr;
    m_document.Selection().pointValue = 0;
    // Hiding a point leaves its block and curve selected, so the panel normally stays on the
    // selection tab instead of dropping back to the tree.
    ShowPanel(TabWithoutSubject());
}

void CBlockCommands::OnToolCurveShow(CCurve* curve, int32_t segment, bool show)
{
    CBlock* block = show ? BlockOf(curve) : nullptr;
    if (show && block == nullptr)
        return;
    // The point selection is dropped for showing and hiding alike, since a curve or segment now
    // takes its place in the panel.
    m_document.Selection().point = nullptr;
    m_document.SetToolMode(ToolModeNone);
    if (show) {
        // A segment the curve does not have would leave the segment panel
        // reading past the curve's segments.
        const int32_t segments = curve->SplitSegments(nullptr, nullptr, -2);
        m_document.Selection().curve = curve;
        // With three segments, 0 to 2 are kept, while 3 or -5 becomes -1. The width snapshot uses
        // the same -1 for a whole curve.
        m_document.Selection().segment = segment >= 0 && segment < segments ? segment : -1;
        m_document.Selection().block = block;
        ShowPanel(PanelTabSelection);
    } else {
        m_document.Selection().curve = nullptr;
        m_document.Selection().segment = -1;
        ShowPanel(TabWithoutSubject());
    }
    m_document.Refresh();
}

void CBlockCommands::OnToolBlockShow(CBlock* block, bool show)
{
    if (show && !IsLive(block))
        return;
    m_document.Selection().curve = nullptr;
    m_document.Selection().segment = -1;
    m_document.Selection().point = nullptr;
    m_document.SetToolMode(ToolModeNone);
    if (show) {
        m_document.Selection().block = block;
        ShowPanel(PanelTabSelection);
        return;
    }
    m_document.Selection().block = nullptr;
    // Block, curve and point are all cleared by now, so the block count alone decides the tab.
    ShowPanel(m_document.BlockCount() > 0 ? PanelTabTree : PanelTabAddBlock);
}

void CBlockCommands::OnMenuBlockCurvePoint()
{
    // With nothing selected the command stops before SetToolMode, so the running tool and the open
    // tab both stay as they are.
    if (m_document.Selection().point == nullptr && m_document.Selection().curve == nullptr &&
        m_document.Selection().block == nullptr)
        return;
    m_document.SetToolMode(ToolModeNone);
    ShowPanel(PanelTabSelection);
}

void CBlockCommands::OnMenuBlocks()
{
    m_document.SetToolMode(ToolModeNone);
    ShowPanel(PanelTabTree);
}

void CBlockCommands::OnMenuAddBlock()
{
    m_document.SetToolMode(ToolModeNone);
    ShowPanel(PanelTabAddBlock);
}

void CBlockCommands::OnMenuEditTool()
{
    m_document.SetToolMode(ToolModeNone);
    ShowPanel(PanelTabEditTool);
}

// This and OnMenuFile leave the tool mode as it is, whereas the other menu commands reset it to
// none.
void CBlockCommands::OnMenuDisplay()
{
    ShowPanel(PanelTabDisplay);
}

void CBlockCommands::OnMenuFile()
{
    ShowPanel(PanelTabFile);
}

void CBlockCommands::OnSelectAll(bool select)
{
    m_document.SetAllSelected(select);
    m_document.Refresh();
    m_document.NotifyControl();
}

void CBlockCommands::OnHistorySelection()
{
    m_document.OnHistorySelection();
}

void CBlockCommands::OnClearOriginalData()
{
    m_document.OnClearOriginalData();
}

// ---------------------------------------------------------------------------
// Flags and names

void CBlockCommands::Store(CBlock& block, CCurve* curve, bool clearIcon, EUpdateUrgency urgency,
                           const std::function<void()>& store)
{
    // The callbacks handed in capture their callers' locals by reference, so they have to run
    // before this call returns and must not be kept for later. The write comes ahead of the render
    // request so that the render sees the new value.
    m_document.RunSetter(block, [&](SSetterChange&) { store(); });
    // With clearIcon false the mark keeps its value. A slider that passes IsFinal here therefore
    // drops the mark only when its final value arrives, not at each step of the drag.
    if (clearIcon)
        block.treeIconCurrent = false;
    m_document.InvalidateAndRender(urgency, &block, curve);
}

bool CBlockCommands::OnPointBreak(CCurvePoint* point, bool breakPoint)
{
    CCurve* curve = nullptr;
    CBlock* block = BlockOf(point, &curve);
    if (block == nullptr)
        return false;
    Store(*block, curve, true, UpdateUrgencyFull, [&] { point->breakPoint = breakPoint ? 1 : 0; });
    return true;
}

bool CBlockCommands::OnBlockVisible(CBlock* block, bool visible)
{
    if (!IsLive(block))
        return false;
    block->visible = visible;
    m_document.InvalidateAndRender(UpdateUrgencyFull, nullptr, nullptr);
    m_document.Tree().SendTopology();
    return true;
}

bool CBlockCommands::OnCurveRename(CCurve* curve, const CString& name)
{
    // Blocks find their curves by name while they render.
    CBlock* block = BlockOf(curve);
    if (block == nullptr)
        return false;
    m_document.RunSetter(*block, [&](SSetterChange&) { curve->name = name; });
    m_document.NotifyControl();
    return true;
}

bool CBlockCommands::OnBlockRename(CBlock* block, const CString& name)
{
    // The tree thread reads block names for the topology text.
    if (!IsLive(block))
        return false;
    m_document.RunSetter(*block, [&](SSetterChange&) { block->name = name; });
    m_document.NotifyControl();
    m_document.Tree().SendTopology();
    return true;
}

// ---------------------------------------------------------------------------
// Block settings

bool CBlockCommands::SetBlockValue(CBlock* block, bool clearIcon, EUpdateUrgency urgency,
                                   const std::function<void()>& store)
{
    // This check runs before the callback does, which is why the lambdas of the block setters can
    // dereference the block without testing it themselves.
    if (!IsLive(block))
        return false;
    Store(*block, nullptr, clearIcon, urgency, store);
    return true;
}

bool CBlockCommands::OnBlockSetColorType(CBlock* block, int32_t colorMode)
{
    if (!IsLive(block) || colorMode < ColorModeGradient || colorMode > ColorModeTransparency)
        return false;
    block->treeIconCurrent = false;
    m_document.BeginEdit(block, nullptr);
    // The old mode has to be read before the next line overwrites it. SetBlockType then finds the
    // new mode in the block and gets the old one as an argument, all between BeginEdit and
    // EndEdit.
    const int32_t oldMode = block->colorMode;
    block->colorMode = colorMode;
    m_document.Tree().SetBlockType(block, oldMode);
    m_document.EndEdit();
    return true;
}

bool CBlockCommands::OnBlockSetGradientTypeMain(CBlock* block, int32_t type)
{
    // ActiveSet is evaluated inside the callback, after the liveness check. Only the set chosen by
    // the current top type changes; the other set keeps its values for when the top type is
    // switched.
    return SetBlockValue(block, true, UpdateUrgencyFull, [&] { ActiveSet(*block).main.type = type; });
}

bool CBlockCommands::OnBlockSetGradientTypeBranch(CBlock* block, int32_t type)
{
    return SetBlockValue(block, true, UpdateUrgencyFull, [&] { ActiveSet(*block).branch.type = type; });
}

bool CBlockCommands::OnBlockSetHighlightPowerMain(CBlock* block, double power, EUpdateUrgency urgency)
{
    // NaN and infinities are refused before anything is touched. The other setters that take a
    // double do the same, so a bad number never reaches a stored field through them.
    if (!std::isfinite(power))
        return false;
    return SetBlockValue(block, IsFinal(urgency), urgency, [&] { ActiveSet(*block).main.parameter = power; });
}

bool CBlockCommands::OnBlockSetHighlightPowerBranch(CBlock* block, double power, EUpdateUrgency urgency)
{
    if (!std::isfinite(power))
        return false;
    return SetBlockValue(block, IsFinal(urgency), urgency,
                         [&] { ActiveSet(*block).branch.parameter = power; });
}

bool CBlockCommands::OnBlockSetColor1(CBlock* block, int32_t red, int32_t green, int32_t blue, int32_t alpha,
                                      EUpdateUrgency urgency)
{
    return SetBlockValue(block, IsFinal(urgency), urgency, [&] {
        CColorPair& pair = block->colorPair;
        pair.first = ColourOf(red, green, blue, alpha);
        // The partner colour is passed first, then the colour just set, then the pair's options.
        // OnBlockSetColor2 swaps the first two arguments, so in both cases the colour the user
        // chose is the source and not the one adjusted.
        ApplyDyeColour(pair.second, pair.first, pair.options);
    });
}

bool CBlockCommands::OnBlockSetColor2(CBlock* block, int32_t red, int32_t green, int32_t blue, int32_t alpha,
                                      EUpdateUrgency urgency)
{
    return SetBlockValue(block, IsFinal(urgency), urgency, [&] {
        CColorPair& pair = block->colorPair;
        pair.second = ColourOf(red, green, blue, alpha);
        ApplyDyeColour(pair.first, pair.second, pair.options);
    });
}

bool CBlockCommands::OnBlockSetHue(CBlock* block, double hue, double hueStrength, EUpdateUrgency urgency)
{
    if (!std::isfinite(hue) || !std::isfinite(hueStrength))
        return false;
    return SetBlockValue(block, IsFinal(urgency), urgency, [&] {
        block->hue = hue;
        block->hueStrength = hueStrength;
    });
}

bool CBlockCommands::OnBlockSetBright(CBlock* block, double value, EUpdateUrgency urgency)
{
    if (!std::isfinite(value))
        return false;
    return SetBlockValue(block, IsFinal(urgency), urgency, [&] {
        // The signed slider value is split into a direction and a size: -0.3 stores brighten false
        // with brightness 0.3, and 0 stores brighten true with brightness 0.
        block->brighten = value >= 0;
        block->brightness = std::fabs(value);
    });
}

bool CBlockCommands::OnBlockSetDye1(CBlock* block, int32_t red, int32_t green, int32_t blue, int32_t alpha,
                                    EUpdateUrgency urgency)
{
    return SetBlockValue(block, IsFinal(urgency), urgency, [&] {
        CColorPair& pair = block->dyePair;
        pair.first = ColourOf(red, green, blue, alpha);
        ApplyDyeColour(pair.second, pair.first, pair.options);
    });
}

bool CBlockCommands::OnBlockSetDye2(CBlock* block, int32_t red, int32_t green, int32_t blue, int32_t alpha,
                                    EUpdateUrgency urgency)
{
    return SetBlockValue(block, IsFinal(urgency), urgency, [&] {
        CColorPair& pair = block->dyePair;
        pair.second = ColourOf(red, green, blue, alpha);
        ApplyDyeColour(pair.first, pair.second, pair.options);
    });
}

bool CBlockCommands::OnBlockSetTransparent1(CBlock* block, double value, EUpdateUrgency urgency)
{
    if (!std::isfinite(value))
        return false;
    return SetBlockValue(block, IsFinal(urgency), urgency, [&] { block->transparency1 = value; });
}

bool CBlockCommands::OnBlockSetTransparent2(CBlock* block, double value, EUpdateUrgency urgency)
{
    if (!std::isfinite(value))
        return false;
    return SetBlockValue(block, IsFinal(urgency), urgency, [&] { block->transparency2 = value; });
}

bool CBlockCommands::OnBlockTransparentExchange(CBlock* block)
{
    return SetBlockValue(block, true, UpdateUrgencyFull,
                         [&] { std::swap(block->transparency1, block->transparency2); });
}

bool CBlockCommands::OnBlockSetColorExchange(CBlock* block)
{
    // Only the two colours trade places. The pair's options stay put and ApplyDyeColour is not
    // run, so neither colour is recomputed from the other.
    return SetBlockValue(block, true, UpdateUrgencyFull,
                         [&] { std::swap(block->colorPair.first, block->colorPair.second); });
}

bool CBlockCommands::OnBlockSetDyeExchange(CBlock* block)
{
    return SetBlockValue(block, true, UpdateUrgencyFull,
                         [&] { std::swap(block->dyePair.first, block->dyePair.second); });
}

bool CBlockCommands::OnBlockSetTopType(CBlock* block, int32_t topType)
{
    // The top type picks one of the two gradient sets.
    if (topType != 0 && topType != 1)
        return false;
    return SetBlockValue(block, true, UpdateUrgencyFull, [&] { block->topType = topType; });
}

bool CBlockCommands::OnBlockSetTopPosition(CBlock* block, double x, double y, EUpdateUrgency urgency)
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return false;
    return SetBlockValue(block, IsFinal(urgency), urgency, [&] {
        block->lightX = x;
        block->lightY = y;
    });
}

bool CBlockCommands::OnBlockSetColorSettings(CBlock* block, const bool (&flags)[5])
{
    uint8_t stored[5];
    StoreFlags(stored, flags);
    // clearIcon is false, so the tree icon mark survives this change even though the block is
    // rendered at full urgency.
    return SetBlockValue(block, false, UpdateUrgencyFull,
                         [&] { CBlock::SetDyeSettings(block->colorPair, stored); });
}

bool CBlockCommands::OnBlockSetDyeSettings(CBlock* block, const bool (&flags)[5])
{
    uint8_t stored[5];
    StoreFlags(stored, flags);
    return SetBlockValue(block, false, UpdateUrgencyFull,
                         [&] { CBlock::SetDyeSettings(block->dyePair, stored); });
}

void CBlockCommands::OnBlockShowEffectee(CBlock* block)
{
    if (!IsLive(block))
        return;
    m_document.SetToolMode(ToolModeShowEffectee);
    m_document.Selection().block = block;
    m_document.NotifyControl();
}

void CBlockCommands::OnBlockShowEffector(CBlock* block)
{
    if (!IsLive(block))
        return;
    m_document.SetToolMode(ToolModeShowEffector);
    m_document.Selection().block = block;
    m_document.NotifyControl();
}

// ---------------------------------------------------------------------------
// Width profile

bool CBlockCommands::SetCurvePoints(CCurve* curve, bool clearIcon, EUpdateUrgency urgency,
                                    const std::function<void(CCurvePoint&)>& store, bool followRoots)
{
    CBlock* block = BlockOf(curve);
    if (block == nullptr)
        return false;
    Store(*block, curve, clearIcon, urgency, [&] {
        // Follow roots may belong to other curves, even in other blocks, so their owners are
        // marked in the same setter run as the write. Without followRoots only the curve's own
        // point list is walked and nothing outside the curve changes.
        if (followRoots) {
            for (CCurvePoint* root : curve->GetFollowRoots())
                store(*root);
            MarkOwnersOfFollowed(*curve);
            return;
        }
        for (CCurvePoint* p = curve->points.head; p != nullptr; p = p->next)
            store(*p);
    });
    return true;
}

bool CBlockCommands::SetPointValue(CCurvePoint* point, bool clearIcon, EUpdateUrgency urgency,
                                   const std::function<void(CCurvePoint&)>& store)
{
    CCurve* curve = nullptr;
    CBlock* block = BlockOf(point, &curve);
    if (block == nullptr)
        return false;
    // The value goes to the given point itself, even if that point follows another one. The
    // curve-wide width command differs here, as it writes to the roots.
    Store(*block, curve, clearIcon, urgency, [&] { store(*point); });
    return true;
}

// Call this inside the setter after writing to follow roots. Store requests a render for the
// edited curve and its block only, so every other curve whose point was written through a follower
// has to be marked here. An owner reached through several points is simply marked again.
void CBlockCommands::MarkOwnersOfFollowed(const CCurve& curve)
{
    for (const CCurvePoint* p = curve.points.head; p != nullptr; p = p->next) {
        if (p->followed == nullptr)
            continue;
        CBlock* owner = nullptr;
        CCurve* ownerCurve = nullptr;
        // A root that the document cannot place is skipped, as there would be no owner to mark. A
        // root on this same curve is skipped too, because Store's own request already names the
        // curve.
        if (!m_document.FindBlockAndCurveOfPoint(p->GetFollowRoot(), owner, ownerCurve) ||
            ownerCurve == &curve)
            continue;
        owner->renderBuffer.state = BufferMustRender;
        owner->iconBuffer.state = BufferMustRender;
        owner->treeIconCurrent = false;
        ownerCurve->InvalidateOutlines();
    }
}

// An empty result means the segment index is out of range or the segment has no points. The
// callers take it as a refusal, and it also keeps their size() - 1 from wrapping around.
std::vector<CCurvePoint*> CBlockCommands::SegmentRoots(CCurve& curve, int32_t segment)
{
    std::vector<CCurvePoint*> roots;
    // Index -2 with null outputs is used just for the returned segment count. Valid indexes run
    // from 0 to that count minus one.
    if (segment < 0 || segment >= curve.SplitSegments(nullptr, nullptr, -2))
        return roots;
    CCurveSegment single;
    curve.SplitSegments(nullptr, &single, segment);
    for (int32_t i = 0; i < single.points.GetCount(); ++i)
        roots.push_back(single.points[i]);
    return roots;
}

bool CBlockCommands::OnCurveWidth(CCurve* curve, double width, EUpdateUrgency urgency)
{
    if (!std::isfinite(width))
        return false;
    return SetCurvePoints(
        curve, true, urgency,
        [&](CCurvePoint& p) {
            // Setting both fields gives the curve one even width along its whole length, and any
            // earlier difference between the two is lost.
            p.width = width;
            p.endWidth = width;
        },
        true);
}

bool CBlockCommands::OnCurveSegmentWidth(CCurve* curve, int32_t segment, double width, EUpdateUrgency urgency)
{
    CBlock* block = BlockOf(curve);
    if (block == nullptr || !std::isfinite(width))
        return false;
    const std::vector<CCurvePoint*> roots = SegmentRoots(*curve, segment);
    if (roots.empty())
        return false;
    Store(*block, curve, true, urgency, [&] {
        // For three roots A, B and C, A and B take the width while B and C take the end width. The
        // end width of A and the width of C stay untouched, so the neighbouring segments keep
        // their sides of the shared points.
        const size_t last = roots.size() - 1;
        for (size_t i = 0; i < roots.size(); ++i) {
            if (TakesWidth(i, last))
                roots[i]->width = width;
            if (TakesEndWidth(i, last))
                roots[i]->endWidth = width;
        }
        MarkOwnersOfFollowed(*curve);
    });
    return true;
}

bool CBlockCommands::OnPointWidth(CCurvePoint* point, double width, EUpdateUrgency urgency)
{
    if (!std::isfinite(width))
        return false;
    return SetPointValue(point, true, urgency, [&](CCurvePoint& p) { p.width = width; });
}

bool CBlockCommands::OnPointWidthEnd(CCurvePoint* point, double width, EUpdateUrgency urgency)
{
    if (!std::isfinite(width))
        return false;
    return SetPointValue(point, true, urgency, [&](CCurvePoint& p) { p.endWidth = width; });
}

bool CBlockCommands::OnCurvePeakPosition(CCurve* curve, double position, EUpdateUrgency urgency)
{
    if (!std::isfinite(position))
        return false;
    // The final false keeps the write on the curve's own points. Peak position, asymmetric width
    // and main weight all work this way; only widths are written through to follow roots.
    return SetCurvePoints(
        curve, true, urgency, [&](CCurvePoint& p) { p.peakPosition = position; }, false);
}

bool CBlockCommands::OnPointPeakPosition(CCurvePoint* point, double position, EUpdateUrgency urgency)
{
    if (!std::isfinite(position))
        return false;
    return SetPointValue(point, true, urgency, [&](CCurvePoint& p) { p.peakPosition = position; });
}

bool CBlockCommands::OnCurveAsymmetricWidth(CCurve* curve, double width, EUpdateUrgency urgency)
{
    if (!std::isfinite(width))
        return false;
    return SetCurvePoints(
        curve, true, urgency, [&](CCurvePoint& p) { p.asymmetricWidth = width; }, false);
}

bool CBlockCommands::OnPointAsymmetricWidth(CCurvePoint* point, double width, EUpdateUrgency urgency)
{
    if (!std::isfinite(width))
        return false;
    return SetPointValue(point, true, urgency, [&](CCurvePoint& p) { p.asymmetricWidth = width; });
}

bool CBlockCommands::OnCurveMainWeight(CCurve* curve, double sliderValue, EUpdateUrgency urgency)
{
    if (!std::isfinite(sliderValue))
        return false;
    // The slider runs opposite to the stored weight: 0.25 on the slider stores 0.75, and 0 stores
    // 1. OnPointMainWeight uses the same conversion, so the two must change together.
    const double weight = 1.0 - sliderValue;
    return SetCurvePoints(
        curve, IsFinal(urgency), urgency, [&](CCurvePoint& p) { p.mainWeight = weight; }, false);
}

bool CBlockCommands::OnPointMainWeight(CCurvePoint* point, double sliderValue, EUpdateUrgency urgency)
{
    if (!std::isfinite(sliderValue))
        return false;
    const double weight = 1.0 - sliderValue;
    return SetPointValue(point, IsFinal(urgency), urgency, [&](CCurvePoint& p) { p.mainWeight = weight; });
}

// ---------------------------------------------------------------------------
// Proportional width change

bool CBlockCommands::OnSaveOriginalData(CCurve* curve)
{
    if (BlockOf(curve) == nullptr)
        return false;
    CWidthSnapshot& snapshot = m_document.WidthSnapshot();
    // The lists below are appended to, so widths from an earlier save must go first. There is one
    // snapshot per document, and saving another curve or segment replaces it.
    snapshot.Clear();
    snapshot.curve = curve;
    snapshot.segment = -1;
    snapshot.maxWidth = curve->GetMaxWidth();
    // Widths and end widths are stored in the order GetFollowRoots returns. OnCurveWidthZoom pairs
    // entry i with root i, so both sides must keep using that same call.
    for (const CCurvePoint* root : curve->GetFollowRoots()) {
        snapshot.widths.push_back(root->width);
        snapshot.endWidths.push_back(root->endWidth);
    }
    return true;
}

bool CBlockCommands::OnSaveSegmentOriginalData(CCurve* curve, int32_t segment)
{
    if (BlockOf(curve) == nullptr)
        return false;
    // The roots are fetched before the snapshot is cleared, so a bad segment index leaves the
    // previous snapshot usable.
    const std::vector<CCurvePoint*> roots = SegmentRoots(*curve, segment);
    if (roots.empty())
        return false;
    CWidthSnapshot& snapshot = m_document.WidthSnapshot();
    snapshot.Clear();
    snapshot.curve = curve;
    snapshot.segment = segment;
    // The maximum is taken for this segment, so a wider part elsewhere on the curve does not hold
    // back the segment's zoom.
    snapshot.maxWidth = curve->GetMaxWidthBySegments(segment);
    for (const CCurvePoint* root : roots) {
        snapshot.widths.push_back(root->width);
        snapshot.endWidths.push_back(root->endWidth);
    }
    return true;
}

const CWidthSnapshot* CBlockCommands::MatchingSnapshot(const CCurve* curve, int32_t segment) const
{
    const CWidthSnapshot& snapshot = m_document.WidthSnapshot();
    // The null test stops a snapshot without a curve from matching a null argument. The segment
    // must match as well, so a whole-curve save, stored as -1, cannot feed a segment zoom.
    if (snapshot.curve == nullptr || snapshot.curve != curve || snapshot.segment != segment)
        return nullptr;
    return &snapshot;
}

// Lowers an enlarging factor so that the widest point lands on the limit. With a maximum of 0.4,
// factor 2 gives 0.8 and is kept, while factor 4 would give 1.6 and is cut to 2.5, which gives
// 1.0. Factors up to 1 pass unchanged, and a maximum of zero never reaches the division.
double CBlockCommands::LimitFactor(double factor, double maxWidth)
{
    if (factor > 1 && maxWidth * factor > kMaxZoomedWidth && maxWidth > kNegligibleWidth)
        return kMaxZoomedWidth / maxWidth;
    return factor;
}

bool CBlockCommands::OnCurveWidthZoom(CCurve* curve, double factor, EUpdateUrgency urgency)
{
    CBlock* block = BlockOf(curve);
    const CWidthSnapshot* snapshot = MatchingSnapshot(curve, -1);
    if (block == nullptr || snapshot == nullptr || !std::isfinite(factor) || factor <= 0 || factor == 1)
        return false;
    const double c = LimitFactor(factor, snapshot->maxWidth);
    Store(*block, curve, true, urgency, [&] {
        // Points added since the snapshot keep their widths.
        const std::vector<CCurvePoint*> roots = curve->GetFollowRoots();
        // The shortest of the three lists sets the bound, so snapshot entries beyond the current
        // roots are ignored too.
        const size_t n = std::min({roots.size(), snapshot->widths.size(), snapshot->endWidths.size()});
        for (size_t i = 0; i < n; ++i) {
            // Scaling starts from the saved width, not the current one, so the steps of a drag do
            // not pile up. A saved 0.2 at factor 1.5 and then 2 gives 0.3 and then 0.4, not 0.6.
            roots[i]->width = snapshot->widths[i] * c;
            roots[i]->endWidth = snapshot->endWidths[i] * c;
        }
        MarkOwnersOfFollowed(*curve);
    });
    return true;
}

bool CBlockCommands::OnCurveSegmentWidthZoom(CCurve* curve, int32_t segment, double factor,
                                             EUpdateUrgency urgency)
{
    CBlock* block = BlockOf(curve);
    const CWidthSnapshot* snapshot = MatchingSnapshot(curve, segment);
    if (block == nullptr || snapshot == nullptr || !std::isfinite(factor) || factor <= 0 || factor == 1)
        return false;
    const std::vector<CCurvePoint*> roots = SegmentRoots(*curve, segment);
    const size_t n = std::min({roots.size(), snapshot->widths.size(), snapshot->endWidths.size()});
    // A nonzero n also proves that roots is not empty, which the subtraction inside the callback
    // depends on.
    if (n == 0)
        return false;
    const double c = LimitFactor(factor, snapshot->maxWidth);
    Store(*block, curve, true, urgency, [&] {
        // The last index comes from the segment as it is now and not from n. If the segment has
        // grown since the save, its old end point counts as an inner point and takes both values.
        const size_t last = roots.size() - 1;
        for (size_t i = 0; i < n; ++i) {
            if (TakesWidth(i, last))
                roots[i]->width = snapshot->widths[i] * c;
            if (TakesEndWidth(i, last))
                roots[i]->endWidth = snapshot->endWidths[i] * c;
        }
        MarkOwnersOfFollowed(*curve);
    });
    return true;
}

// ---------------------------------------------------------------------------
// Fixing

void CBlockCommands::StartFix(CBlock& block, CCurve& curve)
{
    // Both callers end their edit before coming here, so a border curve created by OnFixBlock is
    // already complete when its points are counted. With five points the stored number is 5, the
    // zero-based index of the next point appended.
    block.selected = true;
    curve.selected = 1;
    m_document.Selection().block = &block;
    m_document.Selection().curve = &curve;
    m_document.Selection().segment = -1;
    m_document.Selection().point = nullptr;
    // The points appended from here on are the fix's.
    m_document.History().firstNewPoint = curve.points.count;
    m_document.NotifyControl();
}

bool CBlockCommands::OnFixCurve(CCurve* curve)
{
    CBlock* block = BlockOf(curve);
    if (block == nullptr)
        return false;
    m_document.SetToolMode(ToolModeFixCurve);
    m_document.BeginEdit(block, curve);
    // The broken mark is set between BeginEdit and EndEdit, so it belongs to the edit, while the
    // selection changes made by StartFix fall outside it.
    curve->broken = 1;
    m_document.EndEdit();
    StartFix(*block, *curve);
    return true;
}

bool CBlockCommands::OnFixBlock(CBlock* block)
{
    if (!IsLive(block))
        return false;
    m_document.SetToolMode(ToolModeFixBlock);
    m_document.BeginEdit(block, nullptr);
    CCurve* border = block->FirstPlainCurve();
    // The search is skipped when FirstPlainCurve found something, and otherwise stops at the first
    // curve whose open flag is 0. A block with neither gets a new curve below.
    for (CCurve* c = block->head; border == nullptr && c != nullptr; c = CBlock::GetNext(c)) {
        if (c->open == 0)
            border = c;
    }
    if (border == nullptr) {
        // The new curve is added inside the running edit and set up as a closed, selected curve
        // that is no longer being created. From here on, border is never null.
        border = block->AddNew();
        border->name = u"Border";
        border->open = 0;
        border->selected = 1;
        border->creating = 0;
    }
    border->broken = 1;
    // The chosen curve may be an existing one with outlines already built, so they are invalidated
    // after its broken mark changes.
    border->InvalidateOutlines();
    m_document.EndEdit();
    StartFix(*block, *border);
    return true;
}
