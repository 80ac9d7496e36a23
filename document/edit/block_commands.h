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

// The block, curve and point operations as the command words reach them.
class CBlockOperations {
public:
    virtual void OnPointSelect(CCurvePoint* point, bool select) = 0;
    virtual void OnCurveSelect(CCurve* curve, bool select) = 0;
    virtual void OnBlockSelect(CBlock* block, bool select) = 0;
    virtual void OnToolPointShow(CCurvePoint* point, int32_t valueIndex, bool show) = 0;
    virtual void OnToolCurveShow(CCurve* curve, int32_t segment, bool show) = 0;
    virtual void OnToolBlockShow(CBlock* block, bool show) = 0;
    virtual void OnMenuBlockCurvePoint() = 0;
    virtual void OnMenuBlocks() = 0;
    virtual void OnMenuAddBlock() = 0;
    virtual void OnMenuEditTool() = 0;
    virtual void OnMenuDisplay() = 0;
    virtual void OnMenuFile() = 0;
    virtual void OnSelectAll(bool select) = 0;
    // Selects the block selected before the current one again.
    virtual void OnHistorySelection() = 0;
    // Drops the width snapshot of the width zoom slider.
    virtual void OnClearOriginalData() = 0;
    virtual bool OnPointBreak(CCurvePoint* point, bool breakPoint) = 0;
    virtual bool OnBlockVisible(CBlock* block, bool visible) = 0;
    virtual bool OnCurveRename(CCurve* curve, const CString& name) = 0;
    virtual bool OnBlockRename(CBlock* block, const CString& name) = 0;
    virtual bool OnBlockSetColorType(CBlock* block, int32_t colorMode) = 0;
    virtual bool OnBlockSetGradientTypeMain(CBlock* block, int32_t type) = 0;
    virtual bool OnBlockSetGradientTypeBranch(CBlock* block, int32_t type) = 0;
    virtual bool OnBlockSetHighlightPowerMain(CBlock* block, double power, EUpdateUrgency urgency) = 0;
    virtual bool OnBlockSetHighlightPowerBranch(CBlock* block, double power, EUpdateUrgency urgency) = 0;
    virtual bool OnBlockSetColor1(CBlock* block, int32_t red, int32_t green, int32_t blue, int32_t alpha,
                                  EUpdateUrgency urgency) = 0;
    virtual bool OnBlockSetColor2(CBlock* block, int32_t red, int32_t green, int32_t blue, int32_t alpha,
                                  EUpdateUrgency urgency) = 0;
    virtual bool OnBlockSetHue(CBlock* block, double hue, double hueStrength, EUpdateUrgency urgency) = 0;
    virtual bool OnBlockSetBright(CBlock* block, double value, EUpdateUrgency urgency) = 0;
    virtual bool OnBlockSetDye1(CBlock* block, int32_t red, int32_t green, int32_t blue, int32_t alpha,
                                EUpdateUrgency urgency) = 0;
    virtual bool OnBlockSetDye2(CBlock* block, int32_t red, int32_t green, int32_t blue, int32_t alpha,
                                EUpdateUrgency urgency) = 0;
    virtual bool OnBlockSetTransparent1(CBlock* block, double value, EUpdateUrgency urgency) = 0;
    virtual bool OnBlockSetTransparent2(CBlock* block, double value, EUpdateUrgency urgency) = 0;
    virtual bool OnBlockTransparentExchange(CBlock* block) = 0;
    virtual bool OnBlockSetColorExchange(CBlock* block) = 0;
    virtual bool OnBlockSetDyeExchange(CBlock* block) = 0;
    virtual bool OnBlockSetTopType(CBlock* block, int32_t topType) = 0;
    virtual bool OnBlockSetTopPosition(CBlock* block, double x, double y, EUpdateUrgency urgency) = 0;
    virtual bool OnBlockSetColorSettings(CBlock* block, const bool (&flags)[5]) = 0;
    virtual bool OnBlockSetDyeSettings(CBlock* block, const bool (&flags)[5]) = 0;
    virtual void OnBlockShowEffectee(CBlock* block) = 0;
    virtual void OnBlockShowEffector(CBlock* block) = 0;
    virtual bool OnCurveWidth(CCurve* curve, double width, EUpdateUrgency urgency) = 0;
    virtual bool OnCurveSegmentWidth(CCurve* curve, int32_t segment, double width,
                                     EUpdateUrgency urgency) = 0;
    virtual bool OnPointWidth(CCurvePoint* point, double width, EUpdateUrgency urgency) = 0;
    virtual bool OnPointWidthEnd(CCurvePoint* point, double width, EUpdateUrgency urgency) = 0;
    virtual bool OnCurvePeakPosition(CCurve* curve, double position, EUpdateUrgency urgency) = 0;
    virtual bool OnPointPeakPosition(CCurvePoint* point, double position, EUpdateUrgency urgency) = 0;
    virtual bool OnCurveAsymmetricWidth(CCurve* curve, double width, EUpdateUrgency urgency) = 0;
    virtual bool OnPointAsymmetricWidth(CCurvePoint* point, double width, EUpdateUrgency urgency) = 0;
    virtual bool OnCurveMainWeight(CCurve* curve, double sliderValue, EUpdateUrgency urgency) = 0;
    virtual bool OnPointMainWeight(CCurvePoint* point, double sliderValue, EUpdateUrgency urgency) = 0;
    virtual bool OnSaveOriginalData(CCurve* curve) = 0;
    virtual bool OnSaveSegmentOriginalData(CCurve* curve, int32_t segment) = 0;
    virtual bool OnCurveWidthZoom(CCurve* curve, double factor, EUpdateUrgency urgency) = 0;
    virtual bool OnCurveSegmentWidthZoom(CCurve* curve, int32_t segment, double factor,
                                         EUpdateUrgency urgency) = 0;
    virtual bool OnFixCurve(CCurve* curve) = 0;
    virtual bool OnFixBlock(CBlock* block) = 0;

protected:
    ~CBlockOperations() = default;
};

class CBlockCommands final : public CBlockOperations {
public:
    explicit CBlockCommands(CLumivor& document) : m_document(document) {}
    CBlockCommands(const CBlockCommands&) = delete;
    CBlockCommands& operator=(const CBlockCommands&) = delete;

    // ---- Selection and panel ----
    void OnPointSelect(CCurvePoint* point, bool select) override;
    void OnCurveSelect(CCurve* curve, bool select) override;
    void OnBlockSelect(CBlock* block, bool select) override;
    // The point panel for a point (valueIndex: which of its values the panel
    // edits) or, with show false, no point panel.
    void OnToolPointShow(CCurvePoint* point, int32_t valueIndex, bool show) override;
    // The curve panel, or with a segment index the segment panel; -1 and an
    // index beyond the curve's segments show the whole curve.
    void OnToolCurveShow(CCurve* curve, int32_t segment, bool show) override;
    void OnToolBlockShow(CBlock* block, bool show) override;
    void OnMenuBlockCurvePoint() override;
    void OnMenuBlocks() override;
    void OnMenuAddBlock() override;
    void OnMenuEditTool() override;
    void OnMenuDisplay() override;
    void OnMenuFile() override;
    void OnSelectAll(bool select) override;
    void OnHistorySelection() override;
    void OnClearOriginalData() override;

    // ---- Flags and names (recorded: false when nothing changed) ----
    bool OnPointBreak(CCurvePoint* point, bool breakPoint) override;
    bool OnBlockVisible(CBlock* block, bool visible) override;
    // The name arrives unescaped (the dispatcher unescapes the page's text).
    bool OnCurveRename(CCurve* curve, const CString& name) override;
    bool OnBlockRename(CBlock* block, const CString& name) override;

    // ---- Block settings ----
    bool OnBlockSetColorType(CBlock* block, int32_t colorMode) override;
    bool OnBlockSetGradientTypeMain(CBlock* block, int32_t type) override;
    bool OnBlockSetGradientTypeBranch(CBlock* block, int32_t type) override;
    bool OnBlockSetHighlightPowerMain(CBlock* block, double power, EUpdateUrgency urgency) override;
    bool OnBlockSetHighlightPowerBranch(CBlock* block, double power, EUpdateUrgency urgency) override;
    // Colour components are clamped to 0..255.
    bool OnBlockSetColor1(CBlock* block, int32_t red, int32_t green, int32_t blue, int32_t alpha,
                          EUpdateUrgency urgency) override;
    bool OnBlockSetColor2(CBlock* block, int32_t red, int32_t green, int32_t blue, int32_t alpha,
                          EUpdateUrgency urgency) override;
    // hueStrength: the page's second hue value already divided by 255.
    bool OnBlockSetHue(CBlock* block, double hue, double hueStrength, EUpdateUrgency urgency) override;
    // A negative value darkens by its magnitude.
    bool OnBlockSetBright(CBlock* block, double value, EUpdateUrgency urgency) override;
    bool OnBlockSetDye1(CBlock* block, int32_t red, int32_t green, int32_t blue, int32_t alpha,
                        EUpdateUrgency urgency) override;
    bool OnBlockSetDye2(CBlock* block, int32_t red, int32_t green, int32_t blue, int32_t alpha,
                        EUpdateUrgency urgency) override;
    bool OnBlockSetTransparent1(CBlock* block, double value, EUpdateUrgency urgency) override;
    bool OnBlockSetTransparent2(CBlock* block, double value, EUpdateUrgency urgency) override;
    bool OnBlockTransparentExchange(CBlock* block) override;
    bool OnBlockSetColorExchange(CBlock* block) override;
    bool OnBlockSetDyeExchange(CBlock* block) override;
    bool OnBlockSetTopType(CBlock* block, int32_t topType) override;
    bool OnBlockSetTopPosition(CBlock* block, double x, double y, EUpdateUrgency urgency) override;
    // Apply the five option flags once to the colour (dye) pair and store them.
    bool OnBlockSetColorSettings(CBlock* block, const bool (&flags)[5]) override;
    bool OnBlockSetDyeSettings(CBlock* block, const bool (&flags)[5]) override;
    void OnBlockShowEffectee(CBlock* block) override;
    void OnBlockShowEffector(CBlock* block) override;

    // ---- Width profile ----
    bool OnCurveWidth(CCurve* curve, double width, EUpdateUrgency urgency) override;
    bool OnCurveSegmentWidth(CCurve* curve, int32_t segment, double width, EUpdateUrgency urgency) override;
    bool OnPointWidth(CCurvePoint* point, double width, EUpdateUrgency urgency) override;
    bool OnPointWidthEnd(CCurvePoint* point, double width, EUpdateUrgency urgency) override;
    bool OnCurvePeakPosition(CCurve* curve, double position, EUpdateUrgency urgency) override;
    bool OnPointPeakPosition(CCurvePoint* point, double position, EUpdateUrgency urgency) override;
    bool OnCurveAsymmetricWidth(CCurve* curve, double width, EUpdateUrgency urgency) override;
    bool OnPointAsymmetricWidth(CCurvePoint* point, double width, EUpdateUrgency urgency) override;
    // sliderValue is the page's value as it came: the stored main weight is
    // 1 - sliderValue.
    bool OnCurveMainWeight(CCurve* curve, double sliderValue, EUpdateUrgency urgency) override;
    bool OnPointMainWeight(CCurvePoint* point, double sliderValue, EUpdateUrgency urgency) override;

    // ---- Proportional width change ----
    // Take the width snapshot of the whole curve or of one segment.
    bool OnSaveOriginalData(CCurve* curve) override;
    bool OnSaveSegmentOriginalData(CCurve* curve, int32_t segment) override;
    // Scale the snapshot's widths by the factor (the dispatcher maps the
    // slider to it: 1/3 to 3), reduced so that the widest point ends at 1.
    // Nothing without a matching snapshot.
    bool OnCurveWidthZoom(CCurve* curve, double factor, EUpdateUrgency urgency) override;
    bool OnCurveSegmentWidthZoom(CCurve* curve, int32_t segment, double factor,
                                 EUpdateUrgency urgency) override;

    // ---- Fixing ----
    bool OnFixCurve(CCurve* curve) override;
    bool OnFixBlock(CBlock* block) override;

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
