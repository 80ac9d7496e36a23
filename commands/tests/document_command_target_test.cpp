// The dispatcher over the real document: ids resolve only to the document's
// own objects of the right kind, with the block and curve they belong to; the
// editing words store their values once transformed, and record in the undo
// history only what the operation did.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "blocks/testing/test_document.h"
#include "commands/dispatcher.h"
#include "commands/document_command_target.h"
#include "commands/tests/command_doubles.h"
#include "document/model/tests/document_doubles.h"
#include "foundation/raster/tests/hand_made_pictures.h"
#include "pages/testing/worded_pages.h"

namespace {

uint32_t IdOf(const CStreamObject* object)
{
    return object->GetStreamId();
}

class DocumentTarget : public DocumentTest {
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        MakeDocumentWithFakeWorkers();
        first = document->AddNew(BlockTypeSolid);
        firstCurve = AddCurve(*first, {{0.1, 0.1}, {0.6, 0.1}, {0.6, 0.6}});
        second = document->AddNew(BlockTypeSolid);
        secondCurve = AddCurve(*second, {{0.2, 0.2}, {0.7, 0.2}, {0.7, 0.7}});
        // Both blocks stand in the tree, as blocks the user made do: a block
        // without a tree item goes with the next deletion.
        document->Tree().FindOrAddBlockItem(first);
        document->Tree().FindOrAddBlockItem(second);
        target = std::make_unique<CDocumentCommandTarget>(*document);
        dispatcher = std::make_unique<CDispatcher>(*target, host);
    }
    void Run(const CString& text) { dispatcher->DispatchShellCommand(text); }
    // The text with {k1} {k2} {c1} {p1} replaced by the ids of the first and
    // second block, the first curve and its second point.
    CString WithIds(const char16_t* text) const
    {
        CString filled(text);
        filled.Replace(u"{k1}", IdText(first).GetString());
        filled.Replace(u"{k2}", IdText(second).GetString());
        filled.Replace(u"{c1}", IdText(firstCurve).GetString());
        filled.Replace(u"{p1}", IdText(firstCurve->points.head->next).GetString());
        return filled;
    }

    CBlock* first = nullptr;
    CCurve* firstCurve = nullptr;
    CBlock* second = nullptr;
    CCurve* secondCurve = nullptr;
    CCallLog log;
    CRecordingHost host{log};
    std::unique_ptr<CDocumentCommandTarget> target;
    std::unique_ptr<CDispatcher> dispatcher;
};

TEST_F(DocumentTarget, IdsResolveToTheirOwnBlockAndCurve)
{
    CBlock* block = nullptr;
    CCurve* curve = nullptr;
    CCurvePoint* point = secondCurve->points.head->next;
    EXPECT_EQ(target->ResolvePoint(IdOf(point), block, curve), point);
    EXPECT_EQ(block, second);
    EXPECT_EQ(curve, secondCurve);
    block = nullptr;
    EXPECT_EQ(target->ResolveCurve(IdOf(firstCurve), block), firstCurve);
    EXPECT_EQ(block, first);
    // Another kind, or nothing at all, resolves to null.
    EXPECT_EQ(target->ResolveBlock(IdOf(firstCurve)), nullptr);
    EXPECT_EQ(target->ResolveCurve(IdOf(first), block), nullptr);
    EXPECT_EQ(target->ResolvePoint(IdOf(secondCurve), block, curve), nullptr);
    EXPECT_EQ(target->ResolveTreeItem(IdOf(first)), nullptr);
    EXPECT_EQ(target->ResolveBlock(0), nullptr);
}

TEST_F(DocumentTarget, ObjectsThatLeftTheDocumentResolveToNothing)
{
    CCurvePoint* point = secondCurve->points.head;
    const uint32_t blockId = IdOf(second), curveId = IdOf(secondCurve), pointId = IdOf(point);
    document->DeleteBlock(second);
    CBlock* block = nullptr;
    CCurve* curve = nullptr;
    EXPECT_EQ(target->ResolveBlock(blockId), nullptr);
    EXPECT_EQ(target->ResolveCurve(curveId, block), nullptr);
    EXPECT_EQ(target->ResolvePoint(pointId, block, curve), nullptr);
    // A block that never was the document's is no block of it either.
    CLumivor other(shell);
    CBlock* stranger = other.AddNew(BlockTypeSolid);
    EXPECT_EQ(target->ResolveBlock(IdOf(stranger)), nullptr);
}

TEST_F(DocumentTarget, PointBreakAndVisibilityChangeTheirObjectAndRecord)
{
    CCurvePoint* point = firstCurve->points.head->next;
    first->treeIconCurrent = true;
    Run(u"point_break;" + IdText(point) + u";1");
    EXPECT_EQ(point->breakPoint, 1);
    EXPECT_FALSE(first->treeIconCurrent);
    Run(u"#block_visible;" + IdText(second) + u";0");
    EXPECT_FALSE(second->visible);
    const std::vector<CString> texts = HistoryTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], u"block_visible;" + IdText(second) + u";0");
}

TEST_F(DocumentTarget, TreeRenameKeepsAPercentSignOfTheName)
{
    CTreeItem* item = document->Tree().FindOrAddBlockItem(first);
    // The page escapes "50%" as "50%25"; the name must not be unescaped twice.
    Run(u"tree_on_rename;" + IdText(item) + u";50%2541");
    EXPECT_EQ(first->name, CString(u"50%41"));
}

TEST_F(DocumentTarget, AFailedOpenFromTheCommandLineShowsThePathEscaped)
{
    const CWordedPages words(shell);
    host.commandLine = {u"lumivor", u"/no/such/<b>.lumivor"};
    for (const char16_t* page : {u"intialize;tool", u"intialize;dialog", u"intialize;color_select"})
        Run(page);
    ASSERT_EQ(shell.messages.size(), 1u);
    EXPECT_NE(
        shell.messages[0].text.Find(u"Unable to open file from command line: /no/such/&lt;b&gt;.lumivor"), -1)
        << ToUtf8(shell.messages[0].text).GetString();
    EXPECT_EQ(HistoryTexts(), std::vector<CString>{u"file_open;/no/such/<b>.lumivor"});
}

TEST_F(DocumentTarget, EffectAndMaskRefuseABlockOnItself)
{
    Run(u"effect;" + IdText(first) + u";" + IdText(first));
    Run(u"mask;" + IdText(first) + u";" + IdText(first));
    EXPECT_EQ(first->mask, nullptr);
    Run(u"mask;" + IdText(first) + u";" + IdText(second));
    EXPECT_EQ(first->mask, second);
}

// One editing word, the undo entry it leaves (null: none) and what it stores.
struct SEditCase {
    const char16_t* text;
    const char16_t* recorded;
    std::function<void(const CLumivor&, const CBlock&, const CCurve&, const CCurvePoint&)> check;
};

// Each point of the curve, in order.
template <class Check>
void ForEachPoint(const CCurve& curve, Check check)
{
    for (const CCurvePoint* p = curve.points.head; p != nullptr; p = p->next)
        check(*p);
}

TEST_F(DocumentTarget, EditWordsStoreTheirValueOnceAndRecordWhatTheyDid)
{
    using L = const CLumivor&;
    using K = const CBlock&;
    using C = const CCurve&;
    using P = const CCurvePoint&;
    const SEditCase cases[] = {
        // Block settings: a negative brightness darkens; a drag value records
        // nothing; the hue's strength arrives divided by 255.
        {u"block_set_bright;{k1};-0.25;1", u"=",
         [](L, K k, C, P) {
             EXPECT_FALSE(k.brighten);
             EXPECT_DOUBLE_EQ(k.brightness, 0.25);
         }},
        {u"#block_set_transparent_1;{k1};0.4;0", nullptr,
         [](L, K k, C, P) { EXPECT_DOUBLE_EQ(k.transparency1, 0.4); }},
        {u"block_set_hue;{k1};0.5;51;1", u"=",
         [](L, K k, C, P) {
             EXPECT_DOUBLE_EQ(k.hue, 0.5);
             EXPECT_DOUBLE_EQ(k.hueStrength, 0.2);
         }},
        {u"block_set_color_type;{k1};4", u"=",
         [](L, K k, C, P) { EXPECT_EQ(k.colorMode, ColorModeTransparency); }},
        // A colour mode that does not exist is refused and not recorded.
        {u"block_set_color_type;{k1};9", nullptr,
         [](L, K k, C, P) { EXPECT_EQ(k.colorMode, ColorModeTransparency); }},
        {u"block_set_top_position;{k1};0.2;0.8;1", u"=",
         [](L, K k, C, P) {
             EXPECT_DOUBLE_EQ(k.lightX, 0.2);
             EXPECT_DOUBLE_EQ(k.lightY, 0.8);
         }},
        // Names arrive unescaped once and are recorded so.
        {u"block_rename;{k1};50%25 off", u"block_rename;50% off",
         [](L, K k, C, P) { EXPECT_EQ(k.name, CString(u"50% off")); }},
        {u"curve_rename;{c1};a%25b", u"curve_rename;a%b",
         [](L, K, C c, P) { EXPECT_EQ(c.name, CString(u"a%b")); }},
        // The width profile; the main weight stores 1 minus the page's value.
        {u"curve_width;{c1};0.3;1", u"=",
         [](L, K, C c, P) {
             ForEachPoint(c, [](P p) {
                 EXPECT_DOUBLE_EQ(p.width, 0.3);
                 EXPECT_DOUBLE_EQ(p.endWidth, 0.3);
             });
         }},
        {u"point_width;{p1};0.2;1", u"=", [](L, K, C, P p) { EXPECT_DOUBLE_EQ(p.width, 0.2); }},
        {u"curve_main_weight;{c1};0.3;1", u"=",
         [](L, K, C c, P) { ForEachPoint(c, [](P p) { EXPECT_DOUBLE_EQ(p.mainWeight, 0.7); }); }},
        {u"point_main_weight;{p1};0.4;0", nullptr, [](L, K, C, P p) { EXPECT_DOUBLE_EQ(p.mainWeight, 0.6); }},
        {u"point_break;{p1};1", u"=", [](L, K, C, P p) { EXPECT_EQ(p.breakPoint, 1); }},
        // Masks: a block may not mask itself, nor the block that masks it.
        {u"mask;{k1};{k1}", nullptr, [](L, K k, C, P) { EXPECT_EQ(k.mask, nullptr); }},
        {u"mask;{k1};{k2}", u"=", [this](L, K k, C, P) { EXPECT_EQ(k.mask, second); }},
        {u"mask;{k2};{k1}", nullptr, [this](L, K, C, P) { EXPECT_EQ(second->mask, nullptr); }},
        {u"block_mask_out_valid;{k1}", u"=", [](L, K k, C, P) { EXPECT_EQ(k.maskMode, 2); }},
        {u"block_mask_disable;{k1};1", u"=", [](L, K k, C, P) { EXPECT_TRUE(k.maskDisabled); }},
        // The first curve's points span x 0.1 to 0.6: its first point moves to
        // the other side.
        {u"block_mirror_horizontal;{k1}", u"=",
         [](L, K, C c, P) { EXPECT_NEAR(c.points.head->x, 0.6, 1e-12); }},
        // Display: a final aspect is stored, one that is not positive is
        // refused; the background's rate arrives as a byte.
        {u"dislay_aspect_ratio;0.5;1", u"=", [](L d, K, C, P) { EXPECT_DOUBLE_EQ(d.aspect, 0.5); }},
        {u"dislay_aspect_ratio;-1;1", nullptr, [](L d, K, C, P) { EXPECT_DOUBLE_EQ(d.aspect, 0.5); }},
        {u"background_to_top_rate;0.5;1", nullptr,
         [](L d, K, C, P) { EXPECT_EQ(d.Background().opacity, 128); }},
    };
    for (const SEditCase& c : cases) {
        const CString text = WithIds(c.text);
        SCOPED_TRACE(ToUtf8(text).GetString());
        const size_t before = HistoryTexts().size();
        Run(text);
        const std::vector<CString> history = HistoryTexts();
        if (c.recorded == nullptr) {
            EXPECT_EQ(history.size(), before);
        } else {
            ASSERT_EQ(history.size(), before + 1);
            const CString expected = CString(c.recorded) == u"=" ? text : CString(c.recorded);
            EXPECT_EQ(history.back(), expected);
        }
        c.check(*document, *first, *firstCurve, *firstCurve->points.head->next);
    }
}

TEST_F(DocumentTarget, WidthZoomScalesTheSnapshotAndRecordsOnlyAFinalZoomThatHadOne)
{
    Run(WithIds(u"curve_width;{c1};0.1;1"));
    // Without a snapshot of the curve the zoom does nothing.
    Run(WithIds(u"curve_width_zoom;{c1};1;1"));
    ForEachPoint(*firstCurve, [](const CCurvePoint& p) { EXPECT_DOUBLE_EQ(p.width, 0.1); });
    Run(WithIds(u"curve_width_zoom;{c1};0;save_original_data"));
    Run(WithIds(u"curve_width_zoom;{c1};0.75;0"));
    ForEachPoint(*firstCurve, [](const CCurvePoint& p) { EXPECT_NEAR(p.width, 0.2, 1e-12); });
    Run(WithIds(u"curve_width_zoom;{c1};1;1"));
    ForEachPoint(*firstCurve, [](const CCurvePoint& p) { EXPECT_NEAR(p.width, 0.3, 1e-12); });
    EXPECT_EQ(HistoryTexts(), (std::vector<CString>{WithIds(u"curve_width;{c1};0.1;1"),
                                                    WithIds(u"curve_width_zoom;{c1};1;1")}));
}

TEST_F(DocumentTarget, StaleIdsOfEachFamilyChangeNothingAndRecordNothing)
{
    const CString texts[] = {
        u"block_set_bright;" + IdText(second) + u";0.5;1",
        u"curve_width;" + IdText(secondCurve) + u";0.9;1",
        u"point_main_weight;" + IdText(secondCurve->points.head) + u";0.3;1",
        u"mask;" + IdText(first) + u";" + IdText(second),
    };
    document->DeleteBlock(second);
    const std::vector<CString> history = HistoryTexts();
    for (const CString& text : texts) {
        SCOPED_TRACE(ToUtf8(text).GetString());
        document->LastRefused().Empty();
        Run(text);
        EXPECT_FALSE(document->LastRefused().IsEmpty());
    }
    EXPECT_EQ(first->mask, nullptr);
    EXPECT_EQ(HistoryTexts(), history);
}

TEST_F(DocumentTarget, BackgroundSetRecordsThePathOfALoadedImageOnly)
{
    const std::filesystem::path good = folder / "good.bmp", bad = folder / "bad.bmp";
    const std::vector<uint8_t> bmp = hand_made::Bmp(40, 2, 1, 24, 0, {}, {0, 0, 255, 255, 0, 0, 0, 0});
    std::ofstream(good, std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()), std::ssize(bmp));
    std::ofstream(bad, std::ios::binary) << "not a picture";
    shell.openAnswer = CString();
    Run(u"background_set");
    shell.openAnswer = CString(bad.u16string().c_str());
    Run(u"background_set");
    EXPECT_TRUE(HistoryTexts().empty());
    shell.openAnswer = CString(good.u16string().c_str());
    Run(u"background_set");
    EXPECT_EQ(HistoryTexts(), std::vector<CString>{u"background_set;" + shell.openAnswer});
}

} // namespace
