// Recording doubles of the dispatcher's two sides. Both write one line per
// call into a shared log ("OnBlockSetBright(k1,0.5,4)"), so a test sees the
// order of document and program calls together.
//
// The document double knows three live blocks k1..k3 (ids 0x11..0x13), each
// with one curve c1..c3 (0x21..0x23) holding one point p1..p3 (0x31..0x33),
// and three tree items e1..e3 (0x41..0x43). Any other id resolves to nothing.
// Its objects are tokens that are never dereferenced: an operation that gets a
// pointer of another kind logs "WRONG", which tests look for. It is its own
// canvas, block, display and effect feature too, so those calls land in the
// same log.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "blocks/panel/setter_table.h"
#include "commands/command_host.h"
#include "commands/command_target.h"
#include "document/edit/block_commands.h"
#include "document/edit/canvas_interaction.h"
#include "document/edit/display_commands.h"
#include "document/edit/effect_commands.h"
#include "document/file/file_commands.h"
#include "document/file/image_export.h"
#include "document/file/product_information.h"
#include "document/model/block_tree.h"
#include "document/model/color_pick.h"
#include "document/model/history.h"
#include "platform/format.h"

using CCallLog = std::vector<std::string>;

// Call records: the name and each argument, comma-separated.
class CRecorder {
public:
    // Keeps a reference, so the log must outlive the recorder. Giving the target and the host the
    // same log is what puts their calls into one sequence.
    explicit CRecorder(CCallLog& log) : m_log(log) {}

protected:
    template <class... Parts>
    void Rec(const char* name, const Parts&... parts)
    {
        // The line is built up in full before it enters the log, so one call makes exactly one
        // entry. With no arguments the fold below expands to nothing and the entry is just
        // "OnRefresh()".
        std::string line = name;
        line += "(";
        // Suppresses the comma before the first argument only. An empty argument still gets its
        // separator, so Rec("X", "", "a") writes "X(,a)" and positions stay readable.
        bool first = true;
        ((line += (first ? "" : ","), line += parts, first = false), ...);
        line += ")";
        m_log.push_back(line);
    }
    // Writes 1 or 0, the same digits the command texts use for switches, so a log line can be
    // compared with the command that caused it.
    static std::string B(bool value) { return value ? "1" : "0"; }
    // The 64-bit parameter takes the narrower integers too. A uint8_t colour channel widens and
    // prints as a number, and an EUpdateUrgency converts implicitly and prints as its numeric
    // value.
    static std::string I(int64_t value) { return std::to_string(value); }
    // Six significant digits hide binary rounding, so 1.0 - 0.3 is logged as "0.7". Values that
    // differ only beyond the sixth digit look equal in the log: 0.12345678 becomes "0.123457".
    static std::string F(double value)
    {
        // The platform's formatter: the same text whatever the process locale.
        return std::string(ToUtf8(FormatText(u"%.6g", value)).GetString());
    }
    // Converts to UTF-8, so expectations on non-ASCII text have to be written as UTF-8 bytes.
    static std::string S(const CString& text) { return std::string(ToUtf8(text).GetString()); }
    // Packs a list into a single argument: the texts a and b become "a|b". The bar keeps the items
    // apart from the commas between arguments, and an empty list gives an empty argument.
    static std::string V(const std::vector<CString>& texts)
    {
        std::string joined;
        for (const CString& text : texts)
            joined += (joined.empty() ? "" : "|") + S(text);
        return joined;
    }

    CCallLog& m_log;
};

// The recorder is a private base, so its helpers stay out of reach of the tests, which look only
// at the log and the public fields. An added operation should record its name and arguments first
// and then report operationsSucceed if it can be refused.
class CRecordingTarget : public CCommandTarget,
                         public CCanvasOperations,
                         public CBlockOperations,
                         public CDisplayOperations,
                         public CEffectOperations,
                         public CFileOperations,
                         public CExportOperations,
                         public CHistoryOperations,
                         public CTreeOperations,
                         public CColorPickOperations,
                         public CProductInformationOperations,
                         private CRecorder {
public:
    // Bounds the ids in LiveIndex, the searches in IndexOf and Name, and the width of m_tokens.
    // Raising it adds one more live object of each of the four kinds.
    static constexpr int kLive = 3;

    explicit CRecordingTarget(CCallLog& log) : CRecorder(log) {}

    // This and the accessors below return the same object seen through another base. The
    // dispatcher can go through whichever interface it needs and the call still ends in this log.
    CCanvasOperations& Canvas() override { return *this; }
    CBlockOperations& Blocks() override { return *this; }
    CDisplayOperations& Display() override { return *this; }
    CEffectOperations& Effects() override { return *this; }
    CFileOperations& Files() override { return *this; }
    CExportOperations& Export() override { return *this; }
    CHistoryOperations& History() override { return *this; }
    CTreeOperations& Tree() override { return *this; }
    CColorPickOperations& ColorPick() override { return *this; }
    CProductInformationOperations& ProductInformation() override { return *this; }

    // Subtracting the base gives the token index: 0x12 becomes 2, which is k2. 0x10 and 0x14 fall
    // outside the live range and give null. Lookups are not logged, so tests need not expect them.
    CBlock* ResolveBlock(uint32_t id) override { return LiveIndex(id, 0x10) ? Block(id - 0x10) : nullptr; }
    // Sets block as well, to the block with the same number: 0x22 gives c2 and k2. For an id that
    // is not live, block keeps whatever the caller had in it.
    CCurve* ResolveCurve(uint32_t id, CBlock*& block) override
    {
        if (!LiveIndex(id, 0x20))
            return nullptr;
        block = Block(id - 0x20);
        return Curve(id - 0x20);
    }
    // Resolves the whole chain from one id: 0x33 gives p3, c3 and k3. Both out parameters are
    // written only after the id has passed the check, so a null result leaves them unchanged.
    CCurvePoint* ResolvePoint(uint32_t id, CBlock*& block, CCurve*& curve) override
    {
        if (!LiveIndex(id, 0x30))
            return nullptr;
        block = Block(id - 0x30);
        curve = Curve(id - 0x30);
        return Point(id - 0x30);
    }
    // Tree tokens have a row of their own and no link to the blocks, so 0x41 gives e1 without
    // implying k1.
    CTreeItem* ResolveTreeItem(uint32_t id) override
    {
        return LiveIndex(id, 0x40) ? reinterpret_cast<CTreeItem*>(&m_tokens[3][id - 0x40]) : nullptr;
    }
    // Goes into the history list and not the call log. Expectations on the log therefore hold no
    // line for it, and its order relative to the calls is not visible.
    void Add(const CString& text) override { history.push_back(S(text)); }
    // Keeps the command text and drops the second argument. Like history, this list is separate
    // from the log, so a test can find the log empty and still see that a command was refused.
    void LogRefused(const CString& command, const char16_t*) override { refused.push_back(S(command)); }
    // Hands out a copy of the bytes the test put into productInformation; empty unless the test
    // fills it.
    std::vector<uint8_t> RecordBytes() override { return productInformation; }

    // Logs the text member alone. A test that cares about other contents of the command has to
    // check them elsewhere.
    void RunSetterCommand(const SSetterCommand& command) override
    {
        Rec("RunSetterCommand", S(command.text));
    }
    void DrawCanvasBackground() override { Rec("DrawCanvasBackground"); }
    void OnCommandNone() override { Rec("OnCommandNone"); }
    void OnMove(bool on) override { Rec("OnMove", B(on)); }
    void OnZoom(bool on) override { Rec("OnZoom", B(on)); }
    void OnRotate(bool on) override { Rec("OnRotate", B(on)); }
    void OnNewBlock(int32_t type, bool classic, bool open) override
    {
        Rec("OnNewBlock", I(type), B(classic), B(open));
    }
    // Has its own rule and ignores operationsSucceed: 3 to 7 are accepted, while 2 and 8 return
    // false. The call is logged either way.
    bool SetNewStarArmCount(int32_t arms) override
    {
        Rec("SetNewStarArmCount", I(arms));
        return arms >= 3 && arms <= 7;
    }
    void OnNewStarBlock() override { Rec("OnNewStarBlock"); }
    void OnNewFurBlock() override { Rec("OnNewFurBlock"); }
    void OnNewStepByStepBlockFinish() override { Rec("OnNewStepByStepBlockFinish"); }
    void OnCancelNewClassicBlock() override { Rec("OnCancelNewClassicBlock"); }
    void OnInsertPoint(bool on) override { Rec("OnInsertPoint", B(on)); }
    void OnDeletePoint(bool on) override { Rec("OnDeletePoint", B(on)); }
    void OnDeleteCurve(bool on) override { Rec("OnDeleteCurve", B(on)); }
    void OnDeleteBlock(bool on) override { Rec("OnDeleteBlock", B(on)); }
    void OnMouseLeftClicked() override { Rec("OnMouseLeftClicked"); }
    void OnMouseRightClicked() override { Rec("OnMouseRightClicked"); }
    // The pages send keys without modifiers.
    void OnKeyDown(int32_t key, int32_t) override { Rec("OnKeyDown", I(key)); }
    // P, C and K below turn a pointer into its token name, so selecting the second point logs
    // "OnPointSelect(p2,1)". A null pointer is logged as "null".
    void OnPointSelect(CCurvePoint* point, bool on) override { Rec("OnPointSelect", P(point), B(on)); }
    void OnCurveSelect(CCurve* curve, bool on) override { Rec("OnCurveSelect", C(curve), B(on)); }
    void OnBlockSelect(CBlock* block, bool on) override { Rec("OnBlockSelect", K(block), B(on)); }
    // The segment number is logged as it arrives, with no range check, so a test sees exactly what
    // the dispatcher passed on.
    void OnToolPointShow(CCurvePoint* point, int32_t segment, bool on) override
    {
        Rec("OnToolPointShow", P(point), I(segment), B(on));
    }
    void OnToolCurveShow(CCurve* curve, int32_t segment, bool on) override
    {
        Rec("OnToolCurveShow", C(curve), I(segment), B(on));
    }
    void OnToolBlockShow(CBlock* block, bool on) override { Rec("OnToolBlockShow", K(block), B(on)); }
    void OnSelectAll(bool on) override { Rec("OnSelectAll", B(on)); }
    void OnMenuBlockCurvePoint() override { Rec("OnMenuBlockCurvePoint"); }
    void OnMenuBlocks() override { Rec("OnMenuBlocks"); }
    void OnMenuAddBlock() override { Rec("OnMenuAddBlock"); }
    void OnMenuEditTool() override { Rec("OnMenuEditTool"); }
    void OnMenuDisplay() override { Rec("OnMenuDisplay"); }
    void OnMenuFile() override { Rec("OnMenuFile"); }
    // Logged with the point's block and curve, which the operation finds itself.
    bool OnPointBreak(CCurvePoint* point, bool on) override
    {
        // Index 0 means the pointer is not a point token, and then no block or curve is looked up.
        // Point p2 logs "OnPointBreak(k2,c2,p2,1)", null logs "OnPointBreak(null,null,null,1)",
        // and a foreign pointer shows as WRONG in the third place.
        const uint32_t i = IndexOf(point, 2);
        Rec("OnPointBreak", K(i != 0 ? Block(i) : nullptr), C(i != 0 ? Curve(i) : nullptr), P(point), B(on));
        return operationsSucceed;
    }
    // The pattern of the operations that can be refused: the line is written before the result is
    // returned, so a refused call appears in the log just like an accepted one.
    bool OnBlockVisible(CBlock* block, bool on) override
    {
        Rec("OnBlockVisible", K(block), B(on));
        return operationsSucceed;
    }
    bool OnCurveRename(CCurve* curve, const CString& name) override
    {
        Rec("OnCurveRename", C(curve), S(name));
        return operationsSucceed;
    }
    bool OnBlockRename(CBlock* block, const CString& name) override
    {
        Rec("OnBlockRename", K(block), S(name));
        return operationsSucceed;
    }
    // Logged under a name that differs from the method's; expectations must use
    // "SendTreeTopology".
    void SendTopology() override { Rec("SendTreeTopology"); }
    bool OnBlockSetColorType(CBlock* block, int32_t value) override
    {
        Rec("OnBlockSetColorType", K(block), I(value));
        return operationsSucceed;
    }
    bool OnBlockSetGradientTypeMain(CBlock* block, int32_t value) override
    {
        Rec("OnBlockSetGradientTypeMain", K(block), I(value));
        return operationsSucceed;
    }
    bool OnBlockSetGradientTypeBranch(CBlock* block, int32_t value) override
    {
        Rec("OnBlockSetGradientTypeBranch", K(block), I(value));
        return operationsSucceed;
    }
    bool OnBlockSetTopType(CBlock* block, int32_t value) override
    {
        Rec("OnBlockSetTopType", K(block), I(value));
        return operationsSucceed;
    }
    // The value comes before the urgency, and the same order holds for the other setters that take
    // both. The dispatcher's choice of urgency is thus visible as the last argument.
    bool OnBlockSetHighlightPowerMain(CBlock* block, double value, EUpdateUrgency urgency) override
    {
        Rec("OnBlockSetHighlightPowerMain", K(block), F(value), I(urgency));
        return operationsSucceed;
    }
    bool OnBlockSetHighlightPowerBranch(CBlock* block, double value, EUpdateUrgency urgency) override
    {
        Rec("OnBlockSetHighlightPowerBranch", K(block), F(value), I(urgency));
        return operationsSucceed;
    }
    bool OnBlockSetBright(CBlock* block, double value, EUpdateUrgency urgency) override
    {
        Rec("OnBlockSetBright", K(block), F(value), I(urgency));
        return operationsSucceed;
    }
    bool OnBlockSetTransparent1(CBlock* block, double value, EUpdateUrgency urgency) override
    {
        Rec("OnBlockSetTransparent1", K(block), F(value), I(urgency));
        return operationsSucceed;
    }
    bool OnBlockSetTransparent2(CBlock* block, double value, EUpdateUrgency urgency) override
    {
        Rec("OnBlockSetTransparent2", K(block), F(value), I(urgency));
        return operationsSucceed;
    }
    // The four channels are logged one by one without clamping. A value out of range would show up
    // as passed, so the log tells what conversion the dispatcher did before the call.
    bool OnBlockSetColor1(CBlock* block, int32_t r, int32_t g, int32_t b, int32_t a,
                          EUpdateUrgency urgency) override
    {
        Rec("OnBlockSetColor1", K(block), I(r), I(g), I(b), I(a), I(urgency));
        return operationsSucceed;
    }
    bool OnBlockSetColor2(CBlock* block, int32_t r, int32_t g, int32_t b, int32_t a,
                          EUpdateUrgency urgency) override
    {
        Rec("OnBlockSetColor2", K(block), I(r), I(g), I(b), I(a), I(urgency));
        return operationsSucceed;
    }
    bool OnBlockSetDye1(CBlock* block, int32_t r, int32_t g, int32_t b, int32_t a,
                        EUpdateUrgency urgency) override
    {
        Rec("OnBlockSetDye1", K(block), I(r), I(g), I(b), I(a), I(urgency));
        return operationsSucceed;
    }
    bool OnBlockSetDye2(CBlock* block, int32_t r, int32_t g, int32_t b, int32_t a,
                        EUpdateUrgency urgency) override
    {
        Rec("OnBlockSetDye2", K(block), I(r), I(g), I(b), I(a), I(urgency));
        return operationsSucceed;
    }
    // Two floating values in a row: hue first, then strength. Swapped arguments would show in the
    // log only if a test uses different numbers for them.
    bool OnBlockSetHue(CBlock* block, double hue, double strength, EUpdateUrgency urgency) override
    {
        Rec("OnBlockSetHue", K(block), F(hue), F(strength), I(urgency));
        return operationsSucceed;
    }
    bool OnBlockTransparentExchange(CBlock* block) override
    {
        Rec("OnBlockTransparentExchange", K(block));
        return operationsSucceed;
    }
    bool OnBlockSetColorExchange(CBlock* block) override
    {
        Rec("OnBlockSetColorExchange", K(block));
        return operationsSucceed;
    }
    bool OnBlockSetDyeExchange(CBlock* block) override
    {
        Rec("OnBlockSetDyeExchange", K(block));
        return operationsSucceed;
    }
    // Returns nothing, so operationsSucceed has no effect on this call or on the other void ones.
    void OnBlockShowEffectee(CBlock* block) override { Rec("OnBlockShowEffectee", K(block)); }
    void OnBlockShowEffector(CBlock* block) override { Rec("OnBlockShowEffector", K(block)); }
    // The parameter is a reference to an array of exactly five flags, so an array of another
    // length does not compile. The flags appear in index order, for instance
    // "OnBlockSetColorSettings(k1,1,0,1,0,0)".
    bool OnBlockSetColorSettings(CBlock* block, const bool (&f)[5]) override
    {
        Rec("OnBlockSetColorSettings", K(block), B(f[0]), B(f[1]), B(f[2]), B(f[3]), B(f[4]));
        return operationsSucceed;
    }
    bool OnBlockSetDyeSettings(CBlock* block, const bool (&f)[5]) override
    {
        Rec("OnBlockSetDyeSettings", K(block), B(f[0]), B(f[1]), B(f[2]), B(f[3]), B(f[4]));
        return operationsSucceed;
    }
    // Only the curve is named. The curve operations get no block here, so a test reads the owner
    // from the shared number: c2 belongs to k2.
    bool OnCurveWidth(CCurve* curve, double value, EUpdateUrgency urgency) override
    {
        Rec("OnCurveWidth", C(curve), F(value), I(urgency));
        return operationsSucceed;
    }
    // Nothing is kept. The double does not check that a save comes before a zoom; a test that
    // needs that order has to compare the sequence of log lines.
    bool OnSaveOriginalData(CCurve* curve) override
    {
        Rec("OnSaveOriginalData", C(curve));
        return operationsSucceed;
    }
    void OnClearOriginalData() override { Rec("OnClearOriginalData"); }
    // Logs the factor itself and not a resulting width, since the double holds no widths to
    // multiply.
    bool OnCurveWidthZoom(CCurve* curve, double factor, EUpdateUrgency urgency) override
    {
        Rec("OnCurveWidthZoom", C(curve), F(factor), I(urgency));
        return operationsSucceed;
    }
    // Curve, segment, value, urgency: the segment stands between the curve and the width, so the
    // width is the third argument here and the second in OnCurveWidth.
    bool OnCurveSegmentWidth(CCurve* curve, int32_t segment, double value, EUpdateUrgency urgency) override
    {
        Rec("OnCurveSegmentWidth", C(curve), I(segment), F(value), I(urgency));
        return operationsSucceed;
    }
    bool OnSaveSegmentOriginalData(CCurve* curve, int32_t segment) override
    {
        Rec("OnSaveSegmentOriginalData", C(curve), I(segment));
        return operationsSucceed;
    }
    bool OnCurveSegmentWidthZoom(CCurve* curve, int32_t segment, double factor,
                                 EUpdateUrgency urgency) override
    {
        Rec("OnCurveSegmentWidthZoom", C(curve), I(segment), F(factor), I(urgency));
        return operationsSucceed;
    }
    bool OnPointWidth(CCurvePoint* point, double value, EUpdateUrgency urgency) override
    {
        Rec("OnPointWidth", P(point), F(value), I(urgency));
        return operationsSucceed;
    }
    bool OnPointWidthEnd(CCurvePoint* point, double value, EUpdateUrgency urgency) override
    {
        Rec("OnPointWidthEnd", P(point), F(value), I(urgency));
        return operationsSucceed;
    }
    bool OnCurvePeakPosition(CCurve* curve, double value, EUpdateUrgency urgency) override
    {
        Rec("OnCurvePeakPosition", C(curve), F(value), I(urgency));
        return operationsSucceed;
    }
    bool OnPointPeakPosition(CCurvePoint* point, double value, EUpdateUrgency urgency) override
    {
        Rec("OnPointPeakPosition", P(point), F(value), I(urgency));
        return operationsSucceed;
    }
    bool OnCurveAsymmetricWidth(CCurve* curve, double value, EUpdateUrgency urgency) override
    {
        Rec("OnCurveAsymmetricWidth", C(curve), F(value), I(urgency));
        return operationsSucceed;
    }
    bool OnPointAsymmetricWidth(CCurvePoint* point, double value, EUpdateUrgency urgency) override
    {
        Rec("OnPointAsymmetricWidth", P(point), F(value), I(urgency));
        return operationsSucceed;
    }
    // The main weights are logged as stored: 1 - the slider value.
    bool OnCurveMainWeight(CCurve* curve, double sliderValue, EUpdateUrgency urgency) override
    {
        // A slider at 0.25 is logged as 0.75. An expectation that repeats the number from the
        // command matches only at 0.5.
        Rec("OnCurveMainWeight", C(curve), F(1.0 - sliderValue), I(urgency));
        return operationsSucceed;
    }
    bool OnPointMainWeight(CCurvePoint* point, double sliderValue, EUpdateUrgency urgency) override
    {
        // The same inversion as for the curve: a slider at 0 logs 1, and a slider at 1 logs 0.
        Rec("OnPointMainWeight", P(point), F(1.0 - sliderValue), I(urgency));
        return operationsSucceed;
    }
    bool OnBlockSetTopPosition(CBlock* block, double x, double y, EUpdateUrgency urgency) override
    {
        Rec("OnBlockSetTopPosition", K(block), F(x), F(y), I(urgency));
        return operationsSucceed;
    }
    bool OnFixBlock(CBlock* block) override
    {
        Rec("OnFixBlock", K(block));
        return operationsSucceed;
    }
    bool OnFixCurve(CCurve* curve) override
    {
        Rec("OnFixCurve", C(curve));
        return operationsSucceed;
    }
    void OnNewCurveFinish() override { Rec("OnNewCurveFinish"); }
    void OnFixBlockFinish() override { Rec("OnFixBlockFinish"); }
    void OnFixCurveFinish() override { Rec("OnFixCurveFinish"); }
    void OnZoomAll(bool all) override { Rec("OnZoomAll", B(all)); }
    void OnZoomFile() override { Rec("OnZoomFile"); }
    void OnRefresh() override { Rec("OnRefresh"); }
    // This display call can be refused through operationsSucceed; the margin and canvas colours
    // below return nothing.
    bool OnDisplayAspectRatio(double value, EUpdateUrgency urgency) override
    {
        Rec("OnDisplayAspectRatio", F(value), I(urgency));
        return operationsSucceed;
    }
    void OnDisplayMarginColor1(int32_t r, int32_t g, int32_t b, EUpdateUrgency urgency) override
    {
        Rec("OnDisplayMarginColor1", I(r), I(g), I(b), I(urgency));
    }
    void OnDisplayMarginColor2(int32_t r, int32_t g, int32_t b, EUpdateUrgency urgency) override
    {
        Rec("OnDisplayMarginColor2", I(r), I(g), I(b), I(urgency));
    }
    void OnDisplayCanvasColor(int32_t r, int32_t g, int32_t b, int32_t a, EUpdateUrgency urgency) override
    {
        Rec("OnDisplayCanvasColor", I(r), I(g), I(b), I(a), I(urgency));
    }
    void OnDisplayMarginCanvasColorDefault() override { Rec("OnDisplayMarginCanvasColorDefault"); }
    // Stands in for a choice of a file. The result depends on backgroundPath and not on
    // operationsSucceed: an empty path returns false, and the caller's path is overwritten even
    // then. The path is not part of the log line.
    bool OnBackgroundSet(CString& path) override
    {
        Rec("OnBackgroundSet");
        path = backgroundPath;
        return !backgroundPath.IsEmpty();
    }
    void OnBackgroundRemove() override { Rec("OnBackgroundRemove"); }
    void OnBackgroundUseOriginalSettings() override { Rec("OnBackgroundUseOriginalSettings"); }
    void OnBackgroundToTopRate(int32_t rate, EUpdateUrgency urgency) override
    {
        Rec("OnBackgroundToTopRate", I(rate), I(urgency));
    }
    void OnBackgroundMoveZoom(bool on) override { Rec("OnBackgroundMoveZoom", B(on)); }
    void OnBackgroundForbidden(bool on) override { Rec("OnBackgroundForbidden", B(on)); }
    void OnBackgroundToggleToForeground() override { Rec("OnBackgroundToggleToForeground"); }
    void OnBackgroundToggleToBackground() override { Rec("OnBackgroundToggleToBackground"); }
    void OnAddEffectee() override { Rec("OnAddEffectee"); }
    void OnAddEffector() override { Rec("OnAddEffector"); }
    // The order of the two blocks is kept, so "OnEffect(k1,k2)" and "OnEffect(k2,k1)" are
    // different expectations. If either id was not resolved and the call is made anyway, that
    // place reads "null".
    bool OnEffect(CBlock* first, CBlock* second) override
    {
        Rec("OnEffect", K(first), K(second));
        return operationsSucceed;
    }
    bool OnRemoveEffect(CBlock* first, CBlock* second) override
    {
        Rec("OnRemoveEffect", K(first), K(second));
        return operationsSucceed;
    }
    bool OnMask(CBlock* block, CBlock* mask) override
    {
        Rec("OnMask", K(block), K(mask));
        return operationsSucceed;
    }
    void OnBlockMaskAdd(CBlock* block) override { Rec("OnBlockMaskAdd", K(block)); }
    bool OnBlockMaskEdit(CBlock* block) override
    {
        Rec("OnBlockMaskEdit", K(block));
        return operationsSucceed;
    }
    bool OnBlockMaskInValid(CBlock* block) override
    {
        Rec("OnBlockMaskInValid", K(block));
        return operationsSucceed;
    }
    bool OnBlockMaskOutValid(CBlock* block) override
    {
        Rec("OnBlockMaskOutValid", K(block));
        return operationsSucceed;
    }
    bool OnBlockMaskDelete(CBlock* block) override
    {
        Rec("OnBlockMaskDelete", K(block));
        return operationsSucceed;
    }
    bool OnBlockMirrorHorizontal(CBlock* block) override
    {
        Rec("OnBlockMirrorHorizontal", K(block));
        return operationsSucceed;
    }
    bool OnBlockMirrorVertical(CBlock* block) override
    {
        Rec("OnBlockMirrorVertical", K(block));
        return operationsSucceed;
    }
    bool OnBlockMaskDisable(CBlock* block, bool on) override
    {
        Rec("OnBlockMaskDisable", K(block), B(on));
        return operationsSucceed;
    }
    void OnFastPaintHair(bool on) override { Rec("OnFastPaintHair", B(on)); }
    // Empty texts leave empty places: switching off with no prefix and no window logs
    // "OnPickColor(0,,)".
    void OnPickColor(bool arm, const CString& replyPrefix, const CString& targetWindow) override
    {
        Rec("OnPickColor", B(arm), S(replyPrefix), S(targetWindow));
    }
    void OnConfigurePickColorHideWindow(bool hide) override
    {
        Rec("OnConfigurePickColorHideWindow", B(hide));
    }
    // The file operations that return a result report success whatever operationsSucceed says, so
    // a test cannot make them fail through that switch.
    bool OnFileNew() override
    {
        Rec("OnFileNew");
        return true;
    }
    // Both texts go into the log, so a test can check the failure message chosen by the dispatcher
    // although the open itself succeeds here.
    bool OnFileOpen(const CString& path, const CString& failureMessage) override
    {
        Rec("OnFileOpen", S(path), S(failureMessage));
        return true;
    }
    // The flag is left out of the record: both values log "OnFileSave()", so a test cannot tell
    // them apart here.
    bool OnFileSave(bool) override
    {
        Rec("OnFileSave");
        return true;
    }
    bool OnFileSaveAs() override
    {
        Rec("OnFileSaveAs");
        return true;
    }
    void OnFileAccessRefresh() override { Rec("OnFileAccessRefresh"); }
    // The export operations are logged with an OnFileExport prefix instead of their method names,
    // as in "OnFileExportSize(...)" for SetSize.
    void ExportToFile() override { Rec("OnFileExport"); }
    void SetWithTablecloth(bool on) override { Rec("OnFileExportWithTablecloth", B(on)); }
    void SetWithCanvas(bool on) override { Rec("OnFileExportWithCanvas", B(on)); }
    void SetWithBackgroundImage(bool on) override { Rec("OnFileExportWithBackgroundImage", B(on)); }
    void SetSize(int32_t size, EUpdateUrgency urgency) override
    {
        Rec("OnFileExportSize", I(size), I(urgency));
    }
    // The entry number is logged without a range check, and the history list above is not touched
    // by it.
    void GoTo(int32_t entry) override { Rec("HistoryGoTo", I(entry)); }
    // Another record whose name is not the method's: look for "OnShowHistory".
    void RefreshDialog() override { Rec("OnShowHistory"); }
    void OnHistorySelection() override { Rec("OnHistorySelection"); }
    // Tree operations are logged with the prefix Tree and their items as e1 to e3. SetItemName
    // departs further and appears as "TreeRenameItem".
    void SetFolderOpen(CTreeItem* item, bool open) override { Rec("TreeSetFolderOpen", E(item), B(open)); }
    // The two flags are dropped, so clicks that differ only in them leave the same line.
    void OnItemClick(CTreeItem* item, bool, bool) override { Rec("TreeOnItemClick", E(item)); }
    // The order is moved item, place, new parent, anchor, copy flag. A parent or anchor that is
    // missing reads "null", while a pointer that is no tree token reads "WRONG". Nothing moves in
    // the double, and the result is always true.
    bool MoveItem(CTreeItem* item, const CString& where, CTreeItem* newParent, CTreeItem* anchor,
                  bool copy) override
    {
        Rec("TreeMoveItem", E(item), S(where), E(newParent), E(anchor), B(copy));
        return true;
    }
    // Returns null, so the caller gets no folder to work on. Code under test has to cope with
    // that, and no fourth tree item ever comes into being.
    CTreeItem* NewFolder(CTreeItem* item) override
    {
        Rec("TreeNewFolder", E(item));
        return nullptr;
    }
    void DeleteItem(CTreeItem* item) override { Rec("TreeDeleteItem", E(item)); }
    void SetItemName(CTreeItem* item, const CString& name) override
    {
        Rec("TreeRenameItem", E(item), S(name));
    }
    // The whole list takes one place in the line, its texts joined by bars.
    void SetFromDialog(const std::vector<CString>& texts) override
    {
        Rec("SetProductInformationFromDialog", V(texts));
    }

    // Texts passed to Add, oldest first.
    std::vector<std::string> history;
    // Command texts passed to LogRefused, oldest first.
    std::vector<std::string> refused;
    // What RecordBytes hands out. SetFromDialog does not change it.
    std::vector<uint8_t> productInformation;
    // The path OnBackgroundSet answers with. Left empty, it plays the part of a choice that was
    // not made.
    CString backgroundPath;
    // What the operations the history records report: false when they refuse.
    bool operationsSucceed = true;

private:
    // Only the address of a token matters; its byte is never read. Each array element has an
    // address of its own, which makes the tokens distinguishable.
    struct SToken {
        char unused;
    };

    // The base itself is excluded, which makes indices start at 1. Testing before the callers
    // subtract also keeps the unsigned difference from wrapping for ids below the base.
    static bool LiveIndex(uint32_t id, uint32_t base) { return id > base && id <= base + kLive; }
    // The cast carries an address and nothing more, so the result must never be dereferenced. The
    // index is not checked here: callers pass one that LiveIndex or IndexOf has already approved.
    CBlock* Block(uint32_t i) { return reinterpret_cast<CBlock*>(&m_tokens[0][i]); }
    CCurve* Curve(uint32_t i) { return reinterpret_cast<CCurve*>(&m_tokens[1][i]); }
    CCurvePoint* Point(uint32_t i) { return reinterpret_cast<CCurvePoint*>(&m_tokens[2][i]); }

    // The index (1..kLive) of a token of the kind, 0 for anything else.
    uint32_t IndexOf(const void* object, int kind) const
    {
        // The kind is a row of m_tokens: 0 blocks, 1 curves, 2 points, 3 tree items. Only that row
        // is searched, so a curve token looked up as a point gives 0.
        for (int i = 1; i <= kLive; ++i) {
            if (object == &m_tokens[kind][i])
                return static_cast<uint32_t>(i);
        }
        return 0;
    }
    // The name of a token of the kind, "WRONG" for anything else.
    std::string Name(const void* object, int kind, const char* letter) const
    {
        // Compares addresses within the row of the expected kind. The token c1 passed off as a
        // block matches nothing in row 0 and ends up as "WRONG", which is how mixed-up pointers
        // come to light.
        for (int i = 1; i <= kLive; ++i) {
            if (object == &m_tokens[kind][i])
                return letter + std::to_string(i);
        }
        // Null is kept apart from a wrong pointer because operations may be called with no object,
        // and a test should be able to expect that.
        return object == nullptr ? "null" : "WRONG";
    }
    // The row numbers here must agree with those in Block, Curve, Point and ResolveTreeItem. If
    // they drift apart, valid objects are logged as "WRONG".
    std::string K(const CBlock* block) const { return Name(block, 0, "k"); }
    std::string C(const CCurve* curve) const { return Name(curve, 1, "c"); }
    std::string P(const CCurvePoint* point) const { return Name(point, 2, "p"); }
    std::string E(const CTreeItem* item) const { return Name(item, 3, "e"); }

    // Column 0 is never handed out, so names, ids and indices all count from 1 and 0 is free to
    // mean "none". The tokens belong to this object: a pointer from one target is "WRONG" to
    // another.
    SToken m_tokens[4][kLive + 1] = {};
};

// The program's side of the dispatcher. Actions are logged, while questions such as whether a
// window exists or what the site address is are answered silently from the public fields, which a
// test sets beforehand.
class CRecordingHost : public CCommandHost, private CRecorder {
public:
    explicit CRecordingHost(CCallLog& log) : CRecorder(log) {}

    // The window is logged before the message, the reverse of the parameters. Commas inside the
    // message are not escaped, so "SendToPage(dialog,a,b)" is the window dialog and the message
    // "a,b".
    void SendToPage(const CString& message, const CString& windowId) override
    {
        Rec("SendToPage", S(windowId), S(message));
    }
    void NoteInitialise() override { Rec("NoteInitialise"); }
    void SetChannelReady() override { Rec("SetChannelReady"); }
    void PushToolPanel() override { Rec("PushToolPanel"); }
    void BringToolWindowToTop() override { Rec("BringToolWindowToTop"); }
    void CloseSplash() override { Rec("CloseSplash"); }
    void ShowMainFrame() override { Rec("ShowMainFrame"); }
    // Runs the callback at once, inside the call, since no frame is ever drawn here. Whatever it
    // does is logged right after this line. An empty function would throw std::bad_function_call.
    void AfterMainFrameDrawn(std::function<void()> then) override
    {
        Rec("AfterMainFrameDrawn");
        then();
    }
    void SendLanguageToPages() override { Rec("SendLanguageToPages"); }
    // Answered from the field without a log line.
    std::vector<CString> CommandLine() override { return commandLine; }
    void SetDialogTitle(EDialogContainer c, const CString& title) override
    {
        Rec("SetDialogTitle", N(c), S(title));
    }
    // Logged only; no width is kept, so ApplyDialogSize can name the container but not the size
    // that would be applied.
    void StoreDialogWidth(EDialogContainer c, int32_t width) override
    {
        Rec("StoreDialogWidth", N(c), I(width));
    }
    void StoreDialogHeight(EDialogContainer c, int32_t height) override
    {
        Rec("StoreDialogHeight", N(c), I(height));
    }
    void StoreDialogResizable(EDialogContainer c, bool on) override
    {
        Rec("StoreDialogResizable", N(c), B(on));
    }
    // The enumerator's value is the index into open. This question leaves no log line; its effect
    // shows in whether Apply calls follow the Store calls.
    bool DialogWindowExists(EDialogContainer c) override { return open[static_cast<int>(c)]; }
    void ApplyDialogSize(EDialogContainer c) override { Rec("ApplyDialogSize", N(c)); }
    void ApplyDialogResizable(EDialogContainer c) override { Rec("ApplyDialogResizable", N(c)); }
    // Returns as soon as duringModal has run, or at once if none is set. Calls made by duringModal
    // are logged between this line and those that the dispatcher makes after the modal run.
    void RunDialogModal(EDialogContainer c) override
    {
        Rec("RunDialogModal", N(c));
        if (duringModal)
            duringModal();
    }
    void EndDialogWithMode(EDialogContainer c, int32_t mode) override
    {
        Rec("EndDialogWithMode", N(c), I(mode));
    }
    void SuspendDialogCapture(EDialogContainer c, bool on) override
    {
        Rec("SuspendDialogCapture", N(c), B(on));
    }
    // Only recorded: the container is not run later, and duringModal is not called.
    void PostRunDialogModal(EDialogContainer c) override { Rec("PostRunDialogModal", N(c)); }
    void OnMessageSelected(const CString& answer) override { Rec("OnMessageSelected", S(answer)); }
    // The channels are both input and output. They are logged on entry, so the line shows the
    // colour offered to the dialog and not the one chosen in it.
    bool AskSystemColor(uint8_t& red, uint8_t& green, uint8_t& blue) override
    {
        Rec("AskSystemColor", I(red), I(green), I(blue));
        // The cancelled case: false is returned and the caller's channels keep the values they
        // came with.
        if (!colorChosen)
            return false;
        red = chosen[0];
        green = chosen[1];
        blue = chosen[2];
        return true;
    }
    // Counts as a modal run too, so duringModal is called here as it is in RunDialogModal.
    void ShowProductInformationDialog() override
    {
        Rec("ShowProductInformationDialog");
        if (duringModal)
            duringModal();
    }
    // The address is recorded in full and nothing is opened, so tests can compare it exactly.
    void OpenUrl(const CString& url) override { Rec("OpenUrl", S(url)); }
    void OpenShop() override { Rec("OpenShop"); }
    void QueuePublishRequest() override { Rec("QueuePublishRequest"); }
    void RequestSearchServer() override { Rec("RequestSearchServer"); }
    // Derived from siteAddress, so a test cannot set the two apart: a server is known as soon as
    // the address is not empty.
    bool HasServerInfo() override { return !siteAddress.IsEmpty(); }
    CString GetSiteAddress() override { return siteAddress; }
    CString GetLanguageCode() override { return languageCode; }
    void SetLanguage(const CString& code) override { Rec("SetLanguage", S(code)); }

    // A single entry by default; a test appends more to act as a start with arguments.
    std::vector<CString> commandLine{u"lumivor"};
    // Whether each container's window exists, indexed by the enumerator value. Both start closed,
    // so sizes are stored but not applied until a test changes this.
    bool open[2] = {false, false};
    // Selects between confirming and cancelling in AskSystemColor. The channels in chosen count
    // only while this is true.
    bool colorChosen = false;
    uint8_t chosen[3] = {0, 0, 0};
    // Empty by default, which makes HasServerInfo answer false.
    CString siteAddress;
    CString languageCode{u"en-us"};
    // Runs inside every modal run (the poll dispatching meanwhile).
    std::function<void()> duringModal;

private:
    // Gives the names that the pages and commands use for the containers. Any value other than
    // kDialog is written as "color_select".
    static std::string N(EDialogContainer c)
    {
        return c == EDialogContainer::kDialog ? "dialog" : "color_select";
    }
};
