#include "blocks/classic/classic_blocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "blocks/types/star_block.h"
#include "foundation/stream/object_stream.h"
#include "foundation/text/dictionary.h"
#include "platform/program_folder.h"

namespace {

namespace fs = std::filesystem;

// Records what loading reports.
class CRecordedProgress : public CClassicLoadProgress {
public:
    void SetProgressText(const CString& text) override { texts.push_back(ToUtf8Std(text.GetString())); }
    void StepProgress() override { ++steps; }
    void ShowLoadFailure(const CString& message) override
    {
        failures.push_back(ToUtf8Std(message.GetString()));
    }

    std::vector<std::string> texts;
    int steps = 0;
    std::vector<std::string> failures;
};

// The first `count` texts of a load, in order.
std::vector<std::string> ExpectedTexts(size_t count)
{
    std::vector<std::string> texts = {
        "Loading Concenter...", "Loading Ridge...",   "Loading Star 3...", "Loading Star 4...",
        "Loading Star 5...",    "Loading Star 6...",  "Loading Star 7...", "Loading Hair...",
        "Loading Eyebrow...",   "Loading Eyelash...",
    };
    texts.resize(count);
    return texts;
}

const CClassicPrototypeEntry& Entry(const char16_t* name)
{
    for (const CClassicPrototypeEntry& entry : ClassicPrototypes()) {
        if (std::u16string_view(entry.name) == name)
            return entry;
    }
    ADD_FAILURE() << "no prototype " << ToUtf8Std(name);
    return ClassicPrototypes()[0];
}

CBlockCreatedFromClassic& Prototype(const CClassicPrototypeEntry& entry)
{
    const CClassicArmCountScope arms(entry);
    return *GetEntryPrototype(entry);
}

// The bytes of a buffer's record.
std::vector<uint8_t> RecordBytes(CBlockBuffer& buffer)
{
    CMyFile file;
    EXPECT_TRUE(file.Open(nullptr, CMyFile::kOpenMemory));
    file.mode = CMyFile::kModeWrite;
    buffer.Archive(file);
    return std::vector<uint8_t>(file.GetBuffer(), file.GetBuffer() + file.GetLength());
}

int CountPresent(const CBlockBuffer& buffer)
{
    int present = 0;
    buffer.cells.rows.ForEach([&present](const TSegmentArray<CBufferCell>& row) {
        row.ForEach([&present](const CBufferCell& cell) { present += cell.present ? 1 : 0; });
    });
    return present;
}

// A copy of the program's ClassicBlock folder in a fresh temporary folder,
// removed at the end.
class CClassicFolderCopy {
public:
    explicit CClassicFolderCopy(const char* testName)
        : m_root(fs::temp_directory_path() /
                 ("lumivor_classic_" + std::to_string(::getpid()) + "_" + testName))
    {
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        fs::copy(ClassicFolder(ProgramFolder()), folder());
    }
    ~CClassicFolderCopy() { fs::remove_all(m_root); }

    fs::path folder() const { return m_root / "ClassicBlock"; }

private:
    fs::path m_root;
};

// Every prototype loads from the files the build laid beside the program.
void LoadFromProgramFolder()
{
    CRecordedProgress progress;
    ASSERT_TRUE(CBlockCreatedFromClassic::LoadClassicBlocks(progress));
}

TEST(ClassicLoad, TenPrototypesLoadWithTheirTextsInOrder)
{
    CRecordedProgress progress;
    ASSERT_TRUE(CBlockCreatedFromClassic::LoadClassicBlocks(progress));
    EXPECT_EQ(progress.steps, 10);
    EXPECT_EQ(progress.texts, ExpectedTexts(10));
    EXPECT_TRUE(progress.failures.empty());
    for (const CClassicPrototypeEntry& entry : ClassicPrototypes()) {
        SCOPED_TRACE(ToUtf8Std(entry.name));
        CBlockCreatedFromClassic& prototype = Prototype(entry);
        EXPECT_EQ(prototype.typeCode, entry.typeCode);
        EXPECT_EQ(prototype.renderBuffer.state, BufferRendered);
        EXPECT_EQ(prototype.iconBuffer.state, BufferRendered);
        EXPECT_GT(CountPresent(prototype.renderBuffer), 0);
        EXPECT_GT(CountPresent(prototype.iconBuffer), 0);
        for (CCurve* curve = prototype.head; curve != nullptr; curve = prototype.GetNext(curve)) {
            EXPECT_EQ(curve->GetOutline(CCurve::kOutlineBuffer)->state, OutlineBuilt);
            EXPECT_EQ(curve->GetOutline(CCurve::kOutlineIcon)->state, OutlineRebuild);
            EXPECT_EQ(curve->GetOutline(CCurve::kOutlineIcon2)->state, OutlineBuilt);
        }
    }
}

TEST(ClassicLoad, StarsKeepTheArmCountOfNewStars)
{
    const int32_t before = CBlockStar::GetArmCount();
    LoadFromProgramFolder();
    EXPECT_EQ(CBlockStar::GetArmCount(), before);
    // Each star prototype has its own number of arms.
    for (int arms = 3; arms <= 7; ++arms) {
        const CClassicPrototypeEntry entry{u"Star", BlockTypeStar, arms};
        EXPECT_EQ(Prototype(entry).count, arms);
    }
}

// A missing file stops the load with the untranslated message of its full
// path, after the buffer file of that prototype and after the texts of the
// prototypes before it.
TEST(ClassicLoad, MissingFileStopsTheLoad)
{
    const CClassicFolderCopy copy("missing");
    const fs::path missing = ClassicFilePath(copy.folder(), u"Star_5", u"icon");
    ASSERT_TRUE(fs::remove(missing));

    CRecordedProgress progress;
    EXPECT_FALSE(LoadClassicBlocksFrom(copy.folder(), progress));
    EXPECT_EQ(progress.texts, ExpectedTexts(4));
    EXPECT_EQ(progress.steps, 4);
    ASSERT_EQ(progress.failures.size(), 1u);
    EXPECT_EQ(progress.failures[0], "Can not read " + missing.string());
    CBlockCreatedFromClassic& star5 = Prototype(Entry(u"Star_5"));
    EXPECT_EQ(star5.renderBuffer.state, BufferRendered);
    EXPECT_EQ(star5.iconBuffer.state, BufferMustRender);
    LoadFromProgramFolder();
}

// A file that opens but holds no whole record leaves that buffer as a new
// buffer is, and the load goes on.
TEST(ClassicLoad, ShortFileLeavesTheBufferAtItsDefaults)
{
    const struct {
        const char* name;
        bool halfKept; // else the file is empty
    } cases[] = {{"empty", false}, {"cut", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CClassicFolderCopy copy(c.name);
        const fs::path cut = ClassicFilePath(copy.folder(), u"Hair", u"buffer");
        fs::resize_file(cut, c.halfKept ? fs::file_size(cut) / 2 : 0);

        CRecordedProgress progress;
        EXPECT_TRUE(LoadClassicBlocksFrom(copy.folder(), progress));
        EXPECT_EQ(progress.steps, 10);
        CBlockCreatedFromClassic& hair = Prototype(Entry(u"Hair"));
        EXPECT_EQ(hair.renderBuffer.state, BufferMustRender);
        EXPECT_EQ(hair.renderBuffer.cells.rows.GetCount(), 0);
        EXPECT_EQ(hair.iconBuffer.state, BufferRendered);

        // A block created from it renders its canvas buffer rather than keep
        // an empty approximate copy; the icon is mapped as usual.
        const CClassicPrototypeEntry& entry = Entry(u"Hair");
        std::unique_ptr<CBlockCreatedFromClassic> block = NewClassicBlock(entry);
        CBlockCreatedFromClassic::CreateFromClassic(*block, 0.5, 0.5, 1.0, GetClassicBufferView());
        EXPECT_EQ(block->renderBuffer.state, BufferMustRender);
        EXPECT_EQ(block->iconBuffer.state, BufferApproximate);
    }
    LoadFromProgramFolder();
}

// The files beside the program are what the renderers make now: a fresh
// render of a prototype's set-up gives the loaded buffers byte for byte.
TEST(ClassicLoad, LoadedBuffersEqualAFreshRender)
{
    LoadFromProgramFolder();
    for (const char16_t* name : {u"Star_5", u"Hair"}) {
        SCOPED_TRACE(ToUtf8Std(name));
        const CClassicPrototypeEntry& entry = Entry(name);
        const CClassicArmCountScope arms(entry);
        std::unique_ptr<CBlockCreatedFromClassic> fresh = NewClassicBlock(entry);
        SetUpClassicBlock(*fresh);
        ASSERT_TRUE(RenderClassicBuffers(*fresh));
        CBlockCreatedFromClassic& prototype = Prototype(entry);
        EXPECT_EQ(RecordBytes(fresh->renderBuffer), RecordBytes(prototype.renderBuffer));
        EXPECT_EQ(RecordBytes(fresh->iconBuffer), RecordBytes(prototype.iconBuffer));
    }
}

// ---------------------------------------------------------------------------
// Creation

class ClassicCreate : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LoadFromProgramFolder(); }

    // A new block of the entry's type created from its prototype.
    std::unique_ptr<CBlockCreatedFromClassic> Create(const CClassicPrototypeEntry& entry, double cx,
                                                     double cy, double size, const CPaintNormalBase& view)
    {
        const CClassicArmCountScope arms(entry);
        std::unique_ptr<CBlockCreatedFromClassic> block = NewClassicBlock(entry);
        block->SetDefaultSettings(block->gradientSets);
        CBlockCreatedFromClassic::CreateFromClassic(*block, cx, cy, size, view);
        return block;
    }
};

// A new block takes its prototype's names, its own and its curves', in the
// painter's language; the prototype keeps the English ones.
TEST_F(ClassicCreate, NewBlocksAreNamedInThePaintersLanguage)
{
    const struct {
        const char16_t* prototype;
        const char16_t* name;
        const char16_t* english;
        const char16_t* curve; // the first curve's
        const char16_t* englishCurve;
    } cases[] = {
        // 新建星形图块, 臂1
        {u"Star_5", u"\u65B0\u5EFA\u661F\u5F62\u56FE\u5757", u"New star block",
         u"\u81C2"
         u"1",
         u"Arm1"},
        // 新建毛发图块, 边框
        {u"Hair", u"\u65B0\u5EFA\u6BDB\u53D1\u56FE\u5757", u"New hair block", u"\u8FB9\u6846", u"Border"},
        // 新建睫毛, 眼线
        {u"Eyelash", u"\u65B0\u5EFA\u776B\u6BDB", u"New eyelash", u"\u773C\u7EBF", u"eyeliner"},
        // 新建同心图块, 外圈
        {u"Concenter", u"\u65B0\u5EFA\u540C\u5FC3\u56FE\u5757", u"New concenter block", u"\u5916\u5708",
         u"Outer"},
    };
    GetDictionary().SelectLanguage(CDictionary::kChinese);
    for (const auto& c : cases) {
        const CClassicPrototypeEntry& entry = Entry(c.prototype);
        const std::unique_ptr<CBlockCreatedFromClassic> block =
            Create(entry, 0.5, 0.5, 1.0, GetClassicBufferView());
        EXPECT_EQ(block->name, CString(c.name));
        ASSERT_NE(block->head, nullptr);
        EXPECT_EQ(block->head->name, CString(c.curve));
        EXPECT_EQ(Prototype(entry).name, CString(c.english));
        EXPECT_EQ(Prototype(entry).head->name, CString(c.englishCurve));
    }
    GetDictionary().SelectLanguage(CDictionary::kEnglish);
}

// Placed with centre (0.5, 0.5) and side 1 the block has the prototype's
// points; with side 0.5 at (0.25, 0.25) every point lands at half of the
// prototype's ((0.5, 0.5) at (0.25, 0.25), (0, 0) at (0, 0)).
TEST_F(ClassicCreate, PointsArePlacedInTheSquareAndSelected)
{
    const struct {
        double cx, cy, size, factor;
    } cases[] = {{0.5, 0.5, 1.0, 1.0}, {0.25, 0.25, 0.5, 0.5}};
    for (const CClassicPrototypeEntry& entry : ClassicPrototypes()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(ToUtf8Std(entry.name) + " side " + std::to_string(c.size));
            std::unique_ptr<CBlockCreatedFromClassic> block =
                Create(entry, c.cx, c.cy, c.size, GetClassicBufferView());
            CBlockCreatedFromClassic& prototype = Prototype(entry);
            EXPECT_EQ(block->name, prototype.name);
            ASSERT_EQ(block->count, prototype.count);
            CCurve* from = prototype.head;
            for (CCurve* to = block->head; to != nullptr;
                 to = block->GetNext(to), from = prototype.GetNext(from)) {
                ASSERT_EQ(to->points.count, from->points.count);
                const CCurvePoint* p = from->points.head;
                for (const CCurvePoint* q = to->points.head; q != nullptr; q = q->next, p = p->next) {
                    EXPECT_EQ(q->selected, 1);
                    EXPECT_DOUBLE_EQ(q->GetFollowRoot()->x, p->GetFollowRoot()->x * c.factor);
                    EXPECT_DOUBLE_EQ(q->GetFollowRoot()->y, p->GetFollowRoot()->y * c.factor);
                }
            }
        }
    }
}

// The copy keeps the follow links of the default shape: a star's arms still
// start at its centre.
TEST_F(ClassicCreate, FollowLinksOfTheShapeSurvive)
{
    std::unique_ptr<CBlockCreatedFromClassic> star =
        Create(Entry(u"Star_4"), 0.3, 0.6, 0.2, GetClassicBufferView());
    ASSERT_EQ(star->count, 4);
    const CCurvePoint* centre = star->head->points.head;
    for (CCurve* arm = star->GetNext(star->head); arm != nullptr; arm = star->GetNext(arm))
        EXPECT_EQ(arm->points.head->GetFollowRoot(), centre);
    EXPECT_DOUBLE_EQ(centre->x, 0.3);
    EXPECT_DOUBLE_EQ(centre->y, 0.6);
}

// Both buffers start approximate, and a draft render keeps them; outline 1,
// which the prototype never built, is not taken over as an empty
// approximate outline but stays to be built, and a draft build builds it.
TEST_F(ClassicCreate, BuffersAndOutlinesStartApproximate)
{
    for (const CClassicPrototypeEntry& entry : ClassicPrototypes()) {
        SCOPED_TRACE(ToUtf8Std(entry.name));
        CPaintNormal view;
        std::unique_ptr<CBlockCreatedFromClassic> block = Create(entry, 0.5, 0.5, 1.0, view);
        EXPECT_EQ(block->renderBuffer.state, BufferApproximate);
        EXPECT_EQ(block->iconBuffer.state, BufferApproximate);
        EXPECT_GT(CountPresent(block->renderBuffer), 0);
        EXPECT_GT(CountPresent(block->iconBuffer), 0);
        for (CCurve* curve = block->head; curve != nullptr; curve = block->GetNext(curve)) {
            EXPECT_EQ(curve->GetOutline(CCurve::kOutlineBuffer)->state, OutlineApproximate);
            EXPECT_EQ(curve->GetOutline(CCurve::kOutlineIcon2)->state, OutlineApproximate);
            CCurveOutline* icon = curve->GetOutline(CCurve::kOutlineIcon);
            EXPECT_EQ(icon->state, OutlineRebuild);
            icon->Prepare(GetClassicIconView(), curve, block.get(), false, UpdateUrgencyDraft, nullptr,
                          nullptr);
            EXPECT_GT(icon->samples.GetCount(), 0);
        }
        // A render would leave state 0.
        EXPECT_TRUE(
            block->UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyDraft, nullptr, nullptr));
        EXPECT_EQ(block->renderBuffer.state, BufferApproximate);
    }
}

// Placed over the whole prototype square in a view like the buffer view, the
// canvas buffer and the canvas outline are the prototype's own.
TEST_F(ClassicCreate, UnitPlacementInTheBufferViewCopiesExactly)
{
    const CClassicPrototypeEntry& entry = Entry(u"Concenter");
    std::unique_ptr<CBlockCreatedFromClassic> block = Create(entry, 0.5, 0.5, 1.0, GetClassicBufferView());
    CBlockCreatedFromClassic& prototype = Prototype(entry);
    const TGrid<CBufferCell>& to = block->renderBuffer.cells;
    EXPECT_EQ(to.left, 0);
    EXPECT_EQ(to.top, 0);
    EXPECT_EQ(to.right, kClassicBufferSize);
    EXPECT_EQ(to.bottom, kClassicBufferSize);
    const TGrid<CBufferCell>& from = prototype.renderBuffer.cells;
    int compared = 0;
    for (int y = to.top; y <= to.bottom; ++y) {
        for (int x = to.left; x <= to.right; ++x) {
            const CBufferCell source = from.IsSet(x, y);
            const CBufferCell& target = to.At(x, y);
            ASSERT_EQ(target.present, source.present) << x << ", " << y;
            if (source.present) {
                EXPECT_EQ(target.weight, source.weight) << x << ", " << y;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 0);
    const CCurveOutline* a = prototype.head->GetOutline(CCurve::kOutlineBuffer);
    const CCurveOutline* b = block->head->GetOutline(CCurve::kOutlineBuffer);
    ASSERT_EQ(a->samples.GetCount(), b->samples.GetCount());
    EXPECT_EQ(b->minX, a->minX);
    EXPECT_EQ(b->maxY, a->maxY);
    for (int i = 0; i < a->samples.GetCount(); ++i) {
        EXPECT_EQ(b->samples[i].px, a->samples[i].px);
        EXPECT_EQ(b->samples[i].py, a->samples[i].py);
        EXPECT_NEAR(b->samples[i].dx, a->samples[i].dx, 1e-9);
    }
}

// Moving a block shifts positions but not directions: the mapped derivatives
// are the prototype's scaled by the side, whatever the centre.
TEST_F(ClassicCreate, DerivativesScaleWithoutTheShift)
{
    const CClassicPrototypeEntry& entry = Entry(u"Ridge");
    std::unique_ptr<CBlockCreatedFromClassic> block = Create(entry, 0.7, 0.3, 0.5, GetClassicBufferView());
    const CCurveOutline* a = Prototype(entry).head->GetOutline(CCurve::kOutlineBuffer);
    const CCurveOutline* b = block->head->GetOutline(CCurve::kOutlineBuffer);
    ASSERT_EQ(a->samples.GetCount(), b->samples.GetCount());
    for (int i = 0; i < a->samples.GetCount(); ++i) {
        EXPECT_NEAR(b->samples[i].dx, a->samples[i].dx * 0.5, 1e-9);
        EXPECT_NEAR(b->samples[i].ddy, a->samples[i].ddy * 0.5, 1e-9);
        EXPECT_NEAR(b->samples[i].x, a->samples[i].x * 0.5 + (0.7 - 0.25) * 180.0, 1e-9);
    }
}

// Hair colours its pixels by the second value: the mapped copy carries it,
// so a new hair block does not show transparent until it is rendered.
TEST_F(ClassicCreate, SecondValuesTravelWithTheirCells)
{
    const CClassicPrototypeEntry& entry = Entry(u"Hair");
    std::unique_ptr<CBlockCreatedFromClassic> block = Create(entry, 0.5, 0.5, 1.0, GetClassicBufferView());
    const CBlockBuffer& to = block->renderBuffer;
    const CBlockBuffer& from = Prototype(entry).renderBuffer;
    ASSERT_TRUE(to.hasSecondChannel);
    ASSERT_TRUE(from.hasSecondChannel);
    double sum = 0;
    for (int y = to.cells.top; y <= to.cells.bottom; ++y) {
        for (int x = to.cells.left; x <= to.cells.right; ++x) {
            if (!to.cells.At(x, y).present)
                continue;
            EXPECT_EQ(to.secondValues.At(x, y), from.secondValues.IsSet(x, y));
            sum += to.secondValues.At(x, y);
        }
    }
    EXPECT_GT(sum, 0.0);
}

} // namespace
