// The operations behind the tool panel's block, curve and point controls:
// selection and panel tabs, renaming and visibility, the block colour
// settings, the per-point width profile of curves and points (with the
// proportional width change of the width zoom slider), fixing a broken curve
// or block border, and select-all.
//
// Every block, curve and point an operation is given is checked against the
// document first: a block must be one of its blocks, a curve or a point must
// sit in one of them (found through the document's lookups, which compare
// addresses and read nothing of the object). A stale or foreign object leaves
// everything unchanged, and the operations that the undo history records
// then return false, so that nothing is recorded. Values that cannot be
// stored (colour modes, top types and segments out of range, values that are
// not finite) are refused the same way.
//
// Values that renders read are stored with the workers paused and the block's
// two buffer locks held (CLumivor::RunSetter); the block is then marked for
// rendering and the workers notified with the urgency of the command (2 for a
// final value, 4 while the user drags).
//
// Threads: the user-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/threads/background_thread.h"
#include "platform/wide_string.h"

class CBlock;
class CCurve;
class CCurvePoint;
class CLumivor;
struct CWidthSnapshot;

class CBlockCommands {
public:
    explicit CBlockCommands(CLumivor& document) : m_document(document) {}
    CBlockCommands(const CBlockCommands&) = delete;
    CBlockCommands& operator=(const CBlockCommands&) = delete;

    // ---- Selection and panel ----
    void OnPointSelect(CCurvePoint* point, bool select);
    void OnCurveSelect(CCurve* curve, bool select);
    void OnBlockSelect(CBlock* block, bool select);
    // The point panel for a point (valueIndex: which of its values the panel
    // edits) or, with show false, no point panel.
    void OnToolPointShow(CCurvePoint* point, int32_t valueIndex, bool show);
    // The curve panel, or with a segment index the segment panel; -1 and an
    // index beyond the curve's segments show the whole curve.
    void OnToolCurveShow(CCurve* curve, int32_t segment, bool show);
    void OnToolBlockShow(CBlock* block, bool show);
    void OnMenuBlockCurvePoint();
    void OnMenuBlocks();
    void OnMenuAddBlock();
    void OnMenuEditTool();
    void OnMenuDisplay();
    void OnMenuFile();
    void OnSelectAll(bool select);

    // ---- Flags and names (recorded: false when nothing changed) ----
    bool OnPointBreak(CCurvePoint* point, bool breakPoint);
    bool OnBlockVisible(CBlock* block, bool visible);
    // The name arrives unescaped (the dispatcher unescapes the page's text).
    bool OnCurveRename(CCurve* curve, const CString& name);
    bool OnBlockRename(CBlock* block, const CString& name);

    // ---- Block settings ----
    bool OnBlockSetColorType(CBlock* block, int32_t colorMode);
    bool OnBlockSetGradientTypeMain(CBlock* block, int32_t type);
    bool OnBlockSetGradientTypeBranch(CBlock* block, int32_t type);
    bool OnBlockSetHighlightPowerMain(CBlock* block, double power, EUpdateUrgency urgency);
    bool OnBlockSetHighlightPowerBranch(CBlock* block, double power, EUpdateUrgency urgency);
    // Colour components are clamped to 0..255.
    bool OnBlockSetColor1(CBlock* block, int32_t red, int32_t green, int32_t blue, int32_t alpha,
                          EUpdateUrgency urgency);
    bool OnBlockSetColor2(CBlock* block, int32_t red, int32_t green, int32_t blue, int32_t alpha,
                          EUpdateUrgency urgency);
    // hueStrength: the page's second hue value already divided by 255.
    bool OnBlockSetHue(CBlock* block, double hue, double hueStrength, EUpdateUrgency urgency);
    // A negative value darkens by its magnitude.
    bool OnBlockSetBright(CBlock* block, double value, EUpdateUrgency urgency);
    bool OnBlockSetDye1(CBlock* block, int32_t red, int32_t green, int32_t blue, int32_t alpha,
                        EUpdateUrgency urgency);
    bool OnBlockSetDye2(CBlock* block, int32_t red, int32_t green, int32_t blue, int32_t alpha,
                        EUpdateUrgency urgency);
    bool OnBlockSetTransparent1(CBlock* block, double value, EUpdateUrgency urgency);
    bool OnBlockSetTransparent2(CBlock* block, double value, EUpdateUrgency urgency);
    bool OnBlockTransparentExchange(CBlock* block);
    bool OnBlockSetColorExchange(CBlock* block);
    bool OnBlockSetDyeExchange(CBlock* block);
    bool OnBlockSetTopType(CBlock* block, int32_t topType);
    bool OnBlockSetTopPosition(CBlock* block, double x, double y, EUpdateUrgency urgency);
    // Apply the five option flags once to the colour (dye) pair and store them.
    bool OnBlockSetColorSettings(CBlock* block, const bool (&flags)[5]);
    bool OnBlockSetDyeSettings(CBlock* block, const bool (&flags)[5]);
    void OnBlockShowEffectee(CBlock* block);
    void OnBlockShowEffector(CBlock* block);

    // ---- Width profile ----
    bool OnCurveWidth(CCurve* curve, double width, EUpdateUrgency urgency);
    bool OnCurveSegmentWidth(CCurve* curve, int32_t segment, double width, EUpdateUrgency urgency);
    bool OnPointWidth(CCurvePoint* point, double width, EUpdateUrgency urgency);
    bool OnPointWidthEnd(CCurvePoint* point, double width, EUpdateUrgency urgency);
    bool OnCurvePeakPosition(CCurve* curve, double position, EUpdateUrgency urgency);
    bool OnPointPeakPosition(CCurvePoint* point, double position, EUpdateUrgency urgency);
    bool OnCurveAsymmetricWidth(CCurve* curve, double width, EUpdateUrgency urgency);
    bool OnPointAsymmetricWidth(CCurvePoint* point, double width, EUpdateUrgency urgency);
    // sliderValue is the page's value as it came: the stored main weight is
    // 1 - sliderValue.
    bool OnCurveMainWeight(CCurve* curve, double sliderValue, EUpdateUrgency urgency);
    bool OnPointMainWeight(CCurvePoint* point, double sliderValue, EUpdateUrgency urgency);

    // ---- Proportional width change ----
    // Take the width snapshot of the whole curve or of one segment.
    bool OnSaveOriginalData(CCurve* curve);
    bool OnSaveSegmentOriginalData(CCurve* curve, int32_t segment);
    // Scale the snapshot's widths by the factor (the dispatcher maps the
    // slider to it: 1/3 to 3), reduced so that the widest point ends at 1.
    // Nothing without a matching snapshot.
    bool OnCurveWidthZoom(CCurve* curve, double factor, EUpdateUrgency urgency);
    bool OnCurveSegmentWidthZoom(CCurve* curve, int32_t segment, double factor, EUpdateUrgency urgency);

    // ---- Fixing ----
    bool OnFixCurve(CCurve* curve);
    bool OnFixBlock(CBlock* block);

private:
    // The block of a curve or point of the document, or null.
    CBlock* BlockOf(CCurve* curve) const;
    CBlock* BlockOf(CCurvePoint* point, CCurve** curve = nullptr) const;
    bool IsLive(CBlock* block) const;
    // The panel tab shown when a panel subject is dropped.
    int32_t TabWithoutSubject() const;
    void ShowPanel(int32_t tab);
    // Runs the store with the workers paused and the block's locks held,
    // clears the icon-sent mark when asked, then marks the block (and curve)
    // for rendering and notifies the workers.
    void Store(CBlock& block, CCurve* curve, bool clearIcon, EUpdateUrgency urgency,
               const std::function<void()>& store);
    // A block setting: refused for a block that is not live.
    bool SetBlockValue(CBlock* block, bool clearIcon, EUpdateUrgency urgency,
                       const std::function<void()>& store);
    bool SetCurvePoints(CCurve* curve, bool clearIcon, EUpdateUrgency urgency,
                        const std::function<void(CCurvePoint&)>& store, bool followRoots);
    bool SetPointValue(CCurvePoint* point, bool clearIcon, EUpdateUrgency urgency,
                       const std::function<void(CCurvePoint&)>& store);
    // The widths of followed points live in other curves, often of other
    // blocks: those render again too. Called with the workers paused.
    void MarkOwnersOfFollowed(const CCurve& curve);
    // The follow roots of a segment's points, in order; empty for a segment
    // the curve does not have.
    static std::vector<CCurvePoint*> SegmentRoots(CCurve& curve, int32_t segment);
    // The curve's width snapshot when it was taken from this curve and
    // segment, else null.
    const CWidthSnapshot* MatchingSnapshot(const CCurve* curve, int32_t segment) const;
    static double LimitFactor(double factor, double maxWidth);
    void StartFix(CBlock& block, CCurve& curve);

    CLumivor& m_document;
};
