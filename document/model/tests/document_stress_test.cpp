// A started document with its real paint, control and tree threads, and a
// seeded random stream of what the user-interface thread does to it: setter
// commands as the panels send them (drag values and final values), point
// moves in the edit bracket, plain notifications, blocks and points added and
// deleted, follow links, masks and effects set and cleared, tree moves and
// clicks, folders, scrolling and zooming, panels built, the display copy
// drawn, small exports and one reset. Afterwards the document must be
// consistent and a last full pass must complete.
//
// The run lasts two seconds; LUMIVOR_STRESS_SECONDS lengthens it (sanitizer
// runs) and LUMIVOR_STRESS_SEED replays another stream. Its worth is largest
// under ThreadSanitizer and AddressSanitizer, which see what a plain run cannot.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "blocks/block_type.h"
#include "blocks/panel/setter_table.h"
#include "blocks/testing/test_document.h"
#include "document/model/tests/document_doubles.h"
#include "foundation/testing/wait_until.h"

namespace {

using CPoints = std::vector<std::pair<double, double>>;

double StressSeconds()
{
    const char* text = std::getenv("LUMIVOR_STRESS_SECONDS");
    const double seconds = text != nullptr ? std::atof(text) : 0.0;
    return seconds > 0 ? seconds : 2.0;
}

uint32_t StressSeed()
{
    const char* text = std::getenv("LUMIVOR_STRESS_SEED");
    return text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 20u;
}

// A shell whose pages are always ready; it counts the panel rebuilds the
// control thread asks for.
class CReadyControlShell : public CControlThreadShell {
public:
    bool IsChannelReady() const override { return true; }
    bool HasContainerWindow() const override { return true; }
    void UpdateToolPanel() override { updates.fetch_add(1); }

    std::atomic<int> updates{0};
};

// An ellipse of n points around (cx, cy).
CPoints Ellipse(double cx, double cy, double rx, double ry, int n)
{
    CPoints points;
    for (int k = 0; k < n; ++k) {
        const double angle = 6.283185307179586 * k / n;
        points.push_back({cx + rx * std::cos(angle), cy + ry * std::sin(angle)});
    }
    return points;
}

// Gives a new block of the type a shape it renders with: the types with a
// default shape take it, the others get curves like the drawing tools make.
void ShapeBlock(CBlock& block, double cx, double cy)
{
    if (auto* classic = dynamic_cast<CBlockCreatedFromClassic*>(&block)) {
        classic->BuildDefaultShape();
        return;
    }
    switch (block.typeCode) {
    case BlockTypeSnake:
        AddCurve(block,
                 {{cx - 0.2, cy}, {cx - 0.1, cy - 0.1}, {cx, cy}, {cx + 0.1, cy + 0.1}, {cx + 0.2, cy}},
                 true);
        break;
    case BlockTypeHilltop:
        block.SetDefaultSettings(block.gradientSets);
        AddCurve(block, Ellipse(cx, cy, 0.2, 0.15, 7));
        block.OnEdited();
        break;
    case BlockTypeRing:
        AddCurve(block, Ellipse(cx, cy, 0.2, 0.2, 8));
        break;
    default:
        AddCurve(block, Ellipse(cx, cy, 0.15, 0.1, 6));
        break;
    }
}

// What the random stream does, with its share of the steps.
enum class EAction {
    kSetter,
    kMovePoint,
    kNotify,
    kAddBlock,
    kDeleteBlock,
    kAddPoint,
    kDeletePoint,
    kDeleteCurve,
    kFollow,
    kSetMask,
    kClearMask,
    kColourMode,
    kEffect,
    kRemoveEffect,
    kTreeMove,
    kTreeClick,
    kNewFolder,
    kScroll,
    kZoom,
    kSelect,
    kBuildPanel,
    kDraw,
    kExport,
};

struct CActionShare {
    EAction action;
    int weight;
};

constexpr CActionShare kShares[] = {
    {EAction::kSetter, 12},     {EAction::kMovePoint, 8},    {EAction::kNotify, 6},
    {EAction::kAddBlock, 2},    {EAction::kDeleteBlock, 2},  {EAction::kAddPoint, 3},
    {EAction::kDeletePoint, 3}, {EAction::kDeleteCurve, 1},  {EAction::kFollow, 2},
    {EAction::kSetMask, 3},     {EAction::kClearMask, 2},    {EAction::kColourMode, 2},
    {EAction::kEffect, 3},      {EAction::kRemoveEffect, 2}, {EAction::kTreeMove, 3},
    {EAction::kTreeClick, 3},   {EAction::kNewFolder, 1},    {EAction::kScroll, 3},
    {EAction::kZoom, 2},        {EAction::kSelect, 3},       {EAction::kBuildPanel, 3},
    {EAction::kDraw, 4},        {EAction::kExport, 1},
};

// The user-interface thread of the run: the document, the random stream and
// the canvas surface the display copy is drawn into.
class CUserThread {
public:
    CUserThread(CLumivor& document, uint32_t seed) : m_doc(document), m_random(seed)
    {
        m_canvas.SetObjectInfoEnabled(true);
        m_canvas.SetAlphaEnabled(true);
        m_canvas.SetSize(kCanvasWidth, kCanvasHeight);
    }

    static constexpr int kCanvasWidth = 160;
    static constexpr int kCanvasHeight = 120;
    // Renders under a sanitizer are slow: the picture stays small.
    static constexpr int kMostBlocks = 14;

    // One block of every type, each placed somewhere else on the picture.
    void BuildPicture()
    {
        for (const int32_t type : TypeCodes())
            AddBlock(type);
    }

    void Step()
    {
        switch (PickAction()) {
        case EAction::kSetter:
            RunSetter();
            break;
        case EAction::kMovePoint:
            MovePoint();
            break;
        case EAction::kNotify:
            Notify();
            break;
        case EAction::kAddBlock:
            AddBlock(TypeCodes()[Between(0, static_cast<int>(TypeCodes().size()) - 1)]);
            break;
        case EAction::kDeleteBlock:
            DeleteBlock();
            break;
        case EAction::kAddPoint:
            AddPoint();
            break;
        case EAction::kDeletePoint:
            DeletePoint();
            break;
        case EAction::kDeleteCurve:
            DeleteCurve();
            break;
        case EAction::kFollow:
            Follow();
            break;
        case EAction::kSetMask:
            SetMask();
            break;
        case EAction::kClearMask:
            ClearMask();
            break;
        case EAction::kColourMode:
            ChangeColourMode();
            break;
        case EAction::kEffect:
            AddEffect();
            break;
        case EAction::kRemoveEffect:
            RemoveEffect();
            break;
        case EAction::kTreeMove:
            MoveTreeItem();
            break;
        case EAction::kScroll:
            Scroll();
            break;
        case EAction::kZoom:
            Zoom();
            break;
        case EAction::kSelect:
            Select();
            break;
        case EAction::kBuildPanel:
            BuildPanel();
            break;
        case EAction::kDraw:
            Draw();
            break;
        case EAction::kTreeClick:
            ClickTreeItem();
            break;
        case EAction::kNewFolder:
            NewFolder();
            break;
        case EAction::kExport:
            Export();
            break;
        }
    }

    void Reset()
    {
        m_doc.ResetDocument(true);
        BuildPicture();
    }

    int Draws() const { return m_draws; }
    int Exports() const { return m_exports; }
    // The export job must outlive its pass.
    void WaitForExport()
    {
        EXPECT_TRUE(WaitUntil([&] { return !m_exportQueued || m_export.finished.load(); }, 60000));
    }

private:
    // The codes of the block type list, in rising order.
    static std::vector<int32_t> TypeCodes()
    {
        std::vector<int32_t> codes;
        for (const CBlockTypeInfo* type : BlockTypes())
            codes.push_back(type->code);
        std::sort(codes.begin(), codes.end());
        return codes;
    }
    int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    double Uniform(double low, double high)
    {
        return std::uniform_real_distribution<double>(low, high)(m_random);
    }

    EAction PickAction()
    {
        int total = 0;
        for (const CActionShare& share : kShares)
            total += share.weight;
        int pick = Between(0, total - 1);
        for (const CActionShare& share : kShares) {
            if (pick < share.weight)
                return share.action;
            pick -= share.weight;
        }
        return EAction::kNotify;
    }

    CBlock* AnyBlock()
    {
        const std::vector<CBlock*> blocks = m_doc.AllBlocks();
        return blocks.empty() ? nullptr : blocks[Between(0, static_cast<int>(blocks.size()) - 1)];
    }
    CCurve* AnyCurve(CBlock& block)
    {
        if (block.count == 0)
            return nullptr;
        int k = Between(0, block.count - 1);
        CCurve* curve = block.head;
        while (curve != nullptr && k-- > 0)
            curve = block.GetNext(curve);
        return curve;
    }
    CCurvePoint* AnyPoint(CCurve& curve)
    {
        if (curve.points.count == 0)
            return nullptr;
        int k = Between(0, curve.points.count - 1);
        CCurvePoint* point = curve.points.head;
        while (point != nullptr && k-- > 0)
            point = point->next;
        return point;
    }

    // A setter of the block's type, as its panel control sends it, with a
    // drag value (flag 0) or a final value (flag 1).
    void RunSetter()
    {
        CBlock* block = AnyBlock();
        if (block == nullptr)
            return;
        std::vector<const SSetter*> setters;
        for (const SSetter& setter : AllSetters()) {
            if (setter.blockType == block->typeCode)
                setters.push_back(&setter);
        }
        if (setters.empty())
            return;
        const SSetter& setter = *setters[Between(0, static_cast<int>(setters.size()) - 1)];
        CCurve* curve = AnyCurve(*block);
        CCurvePoint* point = curve != nullptr ? AnyPoint(*curve) : nullptr;
        const bool segment = setter.kind == ESetterKind::kPointerIntDouble;
        const int32_t index = segment ? 0 : Between(1, 4);
        SSetterCommand command;
        command.kind = setter.kind;
        command.blockId = block->GetStreamId();
        command.setterId = SetterId(&setter);
        command.curveId = curve != nullptr ? curve->GetStreamId() : 0;
        command.pointId = point != nullptr ? point->GetStreamId() : 0;
        command.index = index;
        command.history = setter.label;
        switch (setter.kind) {
        case ESetterKind::kNone:
            break;
        case ESetterKind::kBool:
            command.intValue = Between(0, 1);
            break;
        case ESetterKind::kInt:
            command.intValue = Between(0, 3);
            command.final = Between(0, 1) != 0;
            break;
        default:
            command.value = Uniform(0.05, 0.95);
            command.final = Between(0, 1) != 0;
            break;
        }
        // A curve or point the setter needs but the block lacks is refused,
        // which is part of what the pages may send.
        DispatchSetterCommand(m_doc, command);
    }

    void MovePoint()
    {
        CBlock* block = AnyBlock();
        CCurve* curve = block != nullptr ? AnyCurve(*block) : nullptr;
        CCurvePoint* point = curve != nullptr ? AnyPoint(*curve) : nullptr;
        if (point == nullptr)
            return;
        m_doc.BeginEdit(block, curve);
        CCurvePoint* root = point->GetFollowRoot();
        root->x = std::clamp(root->x + Uniform(-0.02, 0.02), 0.0, 1.0);
        root->y = std::clamp(root->y + Uniform(-0.02, 0.02), 0.0, 0.75);
        m_doc.EndEdit();
    }

    void Notify()
    {
        static constexpr EUpdateUrgency kUrgencies[] = {UpdateUrgencyDraft, UpdateUrgencyFull,
                                                        UpdateUrgencyDragPreview};
        CBlock* block = Between(0, 1) != 0 ? AnyBlock() : nullptr;
        m_doc.InvalidateAndRender(kUrgencies[Between(0, 2)], block, nullptr);
    }

    void AddBlock(int32_t type)
    {
        if (m_doc.BlockCount() >= kMostBlocks)
            return;
        m_doc.BeginEdit(nullptr, nullptr);
        if (CBlock* block = m_doc.AddNew(type)) {
            ShapeBlock(*block, Uniform(0.3, 0.7), Uniform(0.25, 0.5));
            m_doc.Tree().Validate();
        }
        m_doc.EndEdit();
    }

    void DeleteBlock()
    {
        if (m_doc.BlockCount() > 4)
            m_doc.DeleteBlock(AnyBlock());
    }

    void AddPoint()
    {
        CBlock* block = AnyBlock();
        CCurve* curve = block != nullptr ? AnyCurve(*block) : nullptr;
        if (curve == nullptr || curve->points.count > 12)
            return;
        m_doc.BeginEdit(block, curve);
        CCurvePoint* point = curve->AddPoint();
        point->x = Uniform(0.2, 0.8);
        point->y = Uniform(0.2, 0.6);
        m_doc.EndEdit();
    }

    void DeletePoint()
    {
        CBlock* block = AnyBlock();
        CCurve* curve = block != nullptr ? AnyCurve(*block) : nullptr;
        if (curve != nullptr && curve->points.count > 4)
            m_doc.DeletePoint(AnyPoint(*curve));
    }

    void DeleteCurve()
    {
        CBlock* block = m_doc.Selection().block;
        if (block == nullptr || block->count < 2)
            return;
        m_doc.Selection().curve = AnyCurve(*block);
        m_doc.DeleteCurve(m_doc.Selection().curve);
        BuildPanel();
    }

    // A point of one block starts to follow a point of another.
    void Follow()
    {
        CBlock* a = AnyBlock();
        CBlock* b = AnyBlock();
        CCurve* ca = a != nullptr ? AnyCurve(*a) : nullptr;
        CCurve* cb = b != nullptr ? AnyCurve(*b) : nullptr;
        CCurvePoint* follower = ca != nullptr ? AnyPoint(*ca) : nullptr;
        CCurvePoint* followed = cb != nullptr ? AnyPoint(*cb) : nullptr;
        if (follower == nullptr || followed == nullptr || followed->GetFollowRoot() == follower)
            return;
        m_doc.BeginEdit(a, ca);
        follower->followed = followed;
        m_doc.EndEdit();
    }

    void SetMask() { m_doc.OnMask(AnyBlock(), AnyBlock()); }

    void ClearMask()
    {
        CBlock* block = AnyBlock();
        if (block == nullptr || block->mask == nullptr)
            return;
        m_doc.BeginEdit(block, nullptr);
        block->mask = nullptr;
        m_doc.EndEdit();
    }

    void ChangeColourMode()
    {
        CBlock* block = AnyBlock();
        if (block == nullptr)
            return;
        m_doc.BeginEdit(block, nullptr);
        const int32_t old = block->colorMode;
        block->colorMode = Between(ColorModeGradient, ColorModeTransparency);
        m_doc.Tree().SetBlockType(block, old);
        m_doc.EndEdit();
    }

    void AddEffect() { m_doc.OnEffect(AnyBlock(), AnyBlock()); }
    void RemoveEffect() { m_doc.OnRemoveEffect(AnyBlock(), AnyBlock()); }

    void MoveTreeItem()
    {
        const std::vector<CTreeItem*> items = m_doc.Tree().AllItems();
        if (items.size() < 2)
            return;
        auto any = [&] { return items[Between(0, static_cast<int>(items.size()) - 1)]; };
        static const char16_t* const kWhere[] = {u"up", u"down", u"in"};
        CTreeItem* item = any();
        CTreeItem* anchor = any();
        m_doc.Tree().MoveItem(item, kWhere[Between(0, 2)], Between(0, 2) == 0 ? any() : anchor->parent,
                              anchor, false);
    }

    CTreeItem* AnyItem()
    {
        const std::vector<CTreeItem*> items = m_doc.Tree().AllItems();
        return items.empty() ? nullptr : items[Between(0, static_cast<int>(items.size()) - 1)];
    }

    // A click on a block or folder of the tree, or on a folder's open mark.
    void ClickTreeItem()
    {
        CTreeItem* item = AnyItem();
        if (item == nullptr)
            return;
        if (item->block == nullptr && Between(0, 1) == 0)
            m_doc.Tree().SetFolderOpen(item, item->open == 0);
        else
            m_doc.Tree().OnItemClick(item, Between(0, 3) == 0, false);
    }

    void NewFolder()
    {
        if (m_doc.Tree().count < 40)
            m_doc.Tree().NewFolder(AnyItem());
    }

    void Scroll()
    {
        m_doc.dragAnchorX = Between(0, kCanvasWidth - 1);
        m_doc.dragAnchorY = Between(0, kCanvasHeight - 1);
        m_doc.ScrollTo(m_doc.dragAnchorX + Between(-30, 30), m_doc.dragAnchorY + Between(-30, 30));
    }

    void Zoom()
    {
        CPaintNormalBase previous;
        previous.CopyView(m_doc);
        // The picture stays small: renders under a sanitizer are slow.
        const int delta = m_doc.zoom > 0.25 ? -Between(50, 300) : Between(-200, 250);
        m_doc.ZoomAtPoint(Between(0, kCanvasWidth - 1), Between(0, kCanvasHeight - 1), delta);
        m_doc.OnScaleChanged(previous);
        m_doc.InvalidateAndRender(UpdateUrgencyDraft, nullptr, nullptr);
    }

    void Select()
    {
        m_doc.OnBlockClicked(AnyBlock(), Between(0, 3) == 0, false);
        if (CBlock* block = m_doc.Selection().block) {
            m_doc.Selection().curve = AnyCurve(*block);
            m_doc.Selection().point =
                m_doc.Selection().curve != nullptr ? AnyPoint(*m_doc.Selection().curve) : nullptr;
        }
    }

    // The panels of the selection, built the way a command's immediate
    // rebuild does.
    void BuildPanel()
    {
        CBlock* block = m_doc.Selection().block;
        if (block == nullptr)
            return;
        CCriticalSectionLock guard(m_doc.PanelText().BuildLock());
        m_doc.PanelText().Clear();
        block->BuildBlockPanel(&m_doc);
        if (CCurve* curve = m_doc.Selection().curve) {
            block->BuildCurvePanel(&m_doc, curve);
            if (CCurvePoint* point = m_doc.Selection().point)
                block->BuildPointPanel(&m_doc, curve, point);
        }
    }

    void Draw()
    {
        m_canvas.CopyView(m_doc);
        m_canvas.SetSize(kCanvasWidth, kCanvasHeight);
        if (m_doc.PaintThread().DrawTo(m_canvas, Between(0, 255), Between(0, 1) != 0))
            ++m_draws;
    }

    // A small export, queued when the last one has finished.
    void Export()
    {
        if (m_exportQueued && !m_export.finished.load())
            return;
        m_export.size = Between(16, 64);
        m_export.canvas = Between(0, 1) != 0;
        m_export.result = &m_exported;
        m_exportQueued = m_doc.PaintThread().QueueExport(m_export);
        m_exports += m_exportQueued ? 1 : 0;
    }

    CLumivor& m_doc;
    std::mt19937 m_random;
    CPaintNormal m_canvas;
    CPaint m_exported;
    CExportJob m_export;
    bool m_exportQueued = false;
    int m_draws = 0;
    int m_exports = 0;
};

// Every reference the document keeps leads to one of its own live objects.
void ExpectConsistent(CLumivor& doc)
{
    const std::vector<CBlock*> blocks = doc.AllBlocks();
    const std::unordered_set<const CBlock*> live(blocks.begin(), blocks.end());
    std::unordered_set<const CCurvePoint*> points;
    for (CBlock* block : blocks) {
        for (CCurve* curve = block->head; curve != nullptr; curve = block->GetNext(curve)) {
            int32_t n = 0;
            for (CCurvePoint* p = curve->points.head; p != nullptr; p = p->next, ++n)
                points.insert(p);
            EXPECT_EQ(n, curve->points.count);
        }
    }
    for (CBlock* block : blocks) {
        EXPECT_NE(doc.Tree().FirstItemOf(block), nullptr) << "a block without a tree item";
        EXPECT_TRUE(block->mask == nullptr || live.count(block->mask) != 0) << "a mask that is gone";
        for (auto* node = block->targets.head; node != nullptr; node = node->next)
            EXPECT_EQ(live.count(node->item), 1u) << "an effect target that is gone";
        for (CCurve* curve = block->head; curve != nullptr; curve = block->GetNext(curve)) {
            for (CCurvePoint* p = curve->points.head; p != nullptr; p = p->next)
                EXPECT_TRUE(p->followed == nullptr || points.count(p->followed) != 0)
                    << "a point follows a deleted point";
        }
    }
    for (CTreeItem* item : doc.Tree().AllItems()) {
        EXPECT_TRUE(item->block == nullptr || live.count(item->block) != 0) << "an item of a deleted block";
        EXPECT_TRUE(item->parent == nullptr || doc.Tree().Contains(item->parent));
    }
    EXPECT_TRUE(doc.Selection().block == nullptr || live.count(doc.Selection().block) != 0);
    EXPECT_TRUE(doc.Selection().lastBlock == nullptr || live.count(doc.Selection().lastBlock) != 0);
    if (doc.Selection().curve != nullptr) {
        EXPECT_NE(doc.FindBlockOfCurve(doc.Selection().curve), nullptr);
    }
    EXPECT_TRUE(doc.Selection().point == nullptr || points.count(doc.Selection().point) != 0);
    EXPECT_EQ(doc.EditState().block, nullptr);
}

} // namespace

TEST_F(DocumentTest, RandomEditsWhileTheWorkersRunLeaveAConsistentDocument)
{
    CReadyControlShell control;
    document = std::make_unique<CLumivor>(shell, &control);
    CLumivor& doc = *document;
    doc.FastHair() = true;
    doc.SetSize(CUserThread::kCanvasWidth, CUserThread::kCanvasHeight);
    doc.zoom = 0.2;
    doc.GetPixelSize(doc.contentWidth, doc.contentHeight);
    CUserThread user(doc, StressSeed());
    user.BuildPicture();
    doc.Start();

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto length = std::chrono::duration<double>(StressSeconds());
    bool reset = false;
    int steps = 0;
    while (Clock::now() - start < length) {
        user.Step();
        ++steps;
        if (!reset && Clock::now() - start > length / 2) {
            user.Reset();
            reset = true;
        }
        // The recording shell keeps every message: let go of them now and then.
        if (steps % 64 == 0)
            shell.Forget();
    }
    EXPECT_TRUE(reset);
    user.WaitForExport();

    // A last pass at full quality completes over what the edits left.
    doc.PaintThread().newPicture = false;
    doc.InvalidateAndRender(UpdateUrgencyFull, nullptr, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return doc.PaintThread().newPicture.load(); }, 60000));
    doc.StopBackgroundThreads();
    EXPECT_TRUE(doc.PaintThread().IsStopped());
    EXPECT_TRUE(doc.ControlThread().IsStopped());
    EXPECT_TRUE(doc.Tree().IsStopped());

    ExpectConsistent(doc);
    EXPECT_GT(doc.BlockCount(), 0);
    EXPECT_GT(control.updates.load(), 0);
    // Every block that is left renders its icon on this thread without fault
    // (a shape the edits left may not render at all).
    for (CBlock* block : doc.AllBlocks()) {
        CString uri;
        doc.Icon().RenderBlock(uri, *block, false);
    }
    RecordProperty("steps", steps);
    RecordProperty("draws", user.Draws());
    RecordProperty("exports", user.Exports());
}
