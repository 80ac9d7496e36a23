// The "tool" page's words for the block tree: what the tree's calls become
// on the channel, byte for byte, and the rows they travel in.
#include <gtest/gtest.h>

#include <chrono>

#include "blocks/testing/test_document.h"
#include "document/file/tests/picture_fixture.h"
#include "document/model/tests/document_setup.h"
#include "document/model/tests/tree_fixture.h"
#include "foundation/curves/curve_outline.h"
#include "foundation/testing/wait_until.h"
#include "pages/page_writer.h"
#include "pages/testing/worded_pages.h"
#include "pages/tool_page.h"
#include "platform/format.h"

namespace {

class TreeWordsTest : public TreeTest {
protected:
    CString TopologyText()
    {
        return tool_page::TopologyText(doc().AccessState().load(), tree().TopologyRows());
    }
    CString TypesText() { return tool_page::TypesText(tree().TypeRows()); }

    CWordedPages worded{shell};
};

// The topologies that messages carry, each joined from its pieces as the
// page joins them.
std::vector<CString> JoinedTopologies(const std::vector<CString>& messages)
{
    static constexpr std::u16string_view kPart = u"tree,OnTopologyPart,";
    std::vector<CString> topologies;
    CString pieces;
    for (const CString& message : messages) {
        if (message.View().starts_with(kPart)) {
            pieces += CString(message.View().substr(kPart.size()));
        } else {
            topologies.push_back(u"tree,OnTopology," + pieces + CString(message.View().substr(16)));
            pieces = CString();
        }
    }
    return topologies;
}

std::vector<CPageRow> WrittenRows(const std::function<void(CPageWriter&)>& write)
{
    std::vector<CPageRow> rows;
    CPageWriter writer([&](const CPageRow& row) { rows.push_back(row); });
    write(writer);
    return rows;
}

} // namespace

// A topology or an icon batch longer than a big row goes in several rows
// that each fit one and that give the page the whole; a short one goes as
// it always did, in one row.
TEST(PageRowsTest, TextsLongerThanABigRowArriveWholeInRowsThatFit)
{
    constexpr int kItems = 20000;
    std::vector<char> ids(kItems);
    std::vector<CTreeTopologyRow> topology(kItems);
    for (int i = 0; i < kItems; ++i) {
        topology[i].item = &ids[i];
        topology[i].block = &ids[i];
        topology[i].parent = i ? &ids[i - 1] : nullptr;
        topology[i].depth = i;
        topology[i].name = FormatText(u"Block number %d", i);
    }
    const CString whole = tool_page::TopologyText(2, topology);
    ASSERT_GT(whole.GetLength(), kBigRowCharacters);

    const std::vector<CPageRow> rows = WrittenRows([&](CPageWriter& w) { w.TreeTopology(2, topology); });
    ASSERT_GE(rows.size(), 2u);
    std::vector<CString> texts;
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_LE(rows[i].text.GetLength() + kRowOverhead, kBigRowCharacters) << i;
        EXPECT_TRUE(rows[i].big) << i;
        // The pieces before the last are waited for, so that they arrive in order.
        EXPECT_EQ(rows[i].wait, i + 1 < rows.size()) << i;
        EXPECT_EQ(rows[i].window, CString(kToolPage));
        texts.push_back(rows[i].text);
    }
    EXPECT_TRUE(texts.back().View().starts_with(u"tree,OnTopology,"));
    EXPECT_EQ(JoinedTopologies(texts), std::vector<CString>{whole});

    const std::vector<CTreeTopologyRow> few(topology.begin(), topology.begin() + 3);
    const std::vector<CPageRow> short_ = WrittenRows([&](CPageWriter& w) { w.TreeTopology(2, few); });
    ASSERT_EQ(short_.size(), 1u);
    EXPECT_EQ(short_[0].text, tool_page::TopologyText(2, few));
    EXPECT_FALSE(short_[0].big || short_[0].wait);

    // A hundred icons of 20,000 characters each: every icon once, in rows
    // that fit, each as the batch asked (waited for).
    std::vector<CTreeIconRow> icons(100);
    for (int i = 0; i < 100; ++i)
        icons[i] = {&ids[i], u"data:image/bmp;base64," + CString(u'A', 20000)};
    ASSERT_GT(tool_page::BlockIconsText(icons).GetLength(), kBigRowCharacters);
    const std::vector<CPageRow> iconRows =
        WrittenRows([&](CPageWriter& w) { w.TreeBlockIcons(icons, true); });
    ASSERT_GE(iconRows.size(), 2u);
    int count = 0;
    for (const CPageRow& row : iconRows) {
        EXPECT_LE(row.text.GetLength() + kRowOverhead, kBigRowCharacters);
        EXPECT_TRUE(row.big && row.wait);
        EXPECT_TRUE(row.text.View().starts_with(u"tree,OnBlockIcons,"));
        count += CountOf(row.text, u",data:image/bmp;base64,");
    }
    EXPECT_EQ(count, 100);
    std::vector<CTreeIconRow> fewIcons(icons.begin(), icons.begin() + 2);
    const std::vector<CPageRow> oneRow =
        WrittenRows([&](CPageWriter& w) { w.TreeBlockIcons(fewIcons, false); });
    ASSERT_EQ(oneRow.size(), 1u);
    EXPECT_EQ(oneRow[0].text, tool_page::BlockIconsText(fewIcons));
}

TEST_F(TreeWordsTest, TopologyAndTypesTextsByteForByte)
{
    CBlock* plain = Block(u"Plain one");
    CBlock* effector = Block(u"Eff", ColorModeHue);
    CBlock* super = Block(u"Sup", ColorModeTransparency);
    CTreeItem* plainItem = ItemOf(plain);
    CTreeItem* folder = Folder(u"Folder A");
    folder->selected = 1;
    CTreeItem* effectorItem = ItemOf(effector);
    effectorItem->parent = folder;
    effector->targets.AddTailNode()->item = super;
    super->visible = false;
    tree().Validate();
    // Validate gave the target its item under the effector, at the head.
    ASSERT_EQ(tree().count, 4);
    CTreeItem* superItem = tree().head;
    ASSERT_EQ(superItem->block, super);
    ASSERT_EQ(superItem->parent, effectorItem);
    EXPECT_EQ(effectorItem->open, 1);

    const CString expectedTopology =
        CString(u"tree,OnTopology,edit") +
        // roots from the last: the folder and what is below it
        u"," + IdText(folder) + u";" + kNull + u";" + kNull + u";" + kNull + u";0;Folder%20A;open;1;1;1" +
        u"," + IdText(effectorItem) + u";" + IdText(effector) + u";" + IdText(folder) + u";" + kNull +
        u";1;Eff;open;1;1;1" + u"," + IdText(superItem) + u";" + IdText(super) + u";" + IdText(effectorItem) +
        u";" + IdText(effector) + u";2;Sup;leaf;1;0;0" +
        // then the plain block's root item
        u"," + IdText(plainItem) + u";" + IdText(plain) + u";" + kNull + u";" + kNull +
        u";0;Plain%20one;leaf;1;1;1";
    EXPECT_EQ(TopologyText(), expectedTopology);

    const CString expectedTypes = CString(u"tree,OnType") + u"," + IdText(superItem) +
                                  u";0;0;super_effector;1;0" + u"," + IdText(plainItem) +
                                  u";1;0;effectee;0;0" + u"," + IdText(folder) + u";0;1;effector;0;0" + u"," +
                                  IdText(effectorItem) + u";0;0;effector;0;1";
    EXPECT_EQ(TypesText(), expectedTypes);

    // A closed folder hides what is below it from both texts.
    tree().SetFolderOpen(folder, false);
    const std::vector<CString> types = shell.TextsStartingWith(u"tree,OnType");
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(types[0], CString(u"tree,OnType") + u"," + IdText(plainItem) + u";1;0;effectee;0;0" + u"," +
                            IdText(folder) + u";0;1;effector;0;0");
    const std::vector<CString> topology = shell.TextsStartingWith(u"tree,OnTopology,");
    ASSERT_EQ(topology.size(), 1u);
    EXPECT_EQ(topology[0], CString(u"tree,OnTopology,edit") + u"," + IdText(folder) + u";" + kNull + u";" +
                               kNull + u";" + kNull + u";0;Folder%20A;close;1;1;1" + u"," +
                               IdText(plainItem) + u";" + IdText(plain) + u";" + kNull + u";" + kNull +
                               u";0;Plain%20one;leaf;1;1;1");
}

TEST_F(TreeWordsTest, TopologyNamesTheAccessState)
{
    const std::pair<int32_t, const char16_t*> cases[] = {
        {0, u"tree,OnTopology,none"}, {1, u"tree,OnTopology,read_struct"}, {2, u"tree,OnTopology,edit"}};
    for (const auto& [access, text] : cases) {
        doc().AccessState() = access;
        EXPECT_EQ(TopologyText(), CString(text));
    }
}

TEST_F(TreeWordsTest, IconsGoOutInBatchesOfAHundred)
{
    std::vector<CBlock*> blocks;
    for (int i = 0; i < 250; ++i) {
        blocks.push_back(doc().AddNew(BlockTypeSolid));
        blocks.back()->treeIconCurrent = false;
    }
    tree().SendBlockIcons();
    const std::vector<CSentMessage> sent = shell.Sent();
    ASSERT_EQ(sent.size(), 3u);
    const int entries[] = {100, 100, 50};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(sent[i].text.View().starts_with(u"tree,OnBlockIcons,0x"));
        EXPECT_EQ(CountOf(sent[i].text, u",0x"), entries[i]);
        EXPECT_EQ(sent[i].window, CString(u"tool"));
    }
    // Full batches wait in a big row; the last one does not wait.
    EXPECT_TRUE(sent[0].big && sent[0].wait);
    EXPECT_TRUE(sent[1].big && sent[1].wait);
    EXPECT_FALSE(sent[2].wait);
    // A block without curves has no icon.
    EXPECT_TRUE(sent[0].text.View().starts_with(CString(u"tree,OnBlockIcons,") + IdText(blocks[0]) +
                                                u",bad_block.png?,x,0x"));
    for (CBlock* block : blocks)
        EXPECT_TRUE(block->treeIconCurrent);

    shell.Forget();
    tree().SendBlockIcons();
    EXPECT_TRUE(shell.Sent().empty());
}

// Once its icon is sent, a block keeps no icon buffer and no icon outline (a
// picture of 20,000 small blocks kept gigabytes of them); the next icon is
// rendered afresh and comes out the same.
TEST_F(TreeWordsTest, ABlockKeepsNoIconBufferOnceItsIconIsSent)
{
    CBlock* block = Block(u"icon");
    AddCurve(*block, {{0.1, 0.1}, {0.6, 0.1}, {0.6, 0.6}, {0.1, 0.6}});
    ItemOf(block);
    std::vector<CString> sent;
    for (int round = 0; round < 2; ++round) {
        block->treeIconCurrent = false;
        tree().SendBlockIcons();
        const std::vector<CString> icons = shell.TextsStartingWith(u"tree,OnBlockIcons");
        ASSERT_EQ(icons.size(), static_cast<size_t>(round + 1));
        sent.push_back(icons.back());
        EXPECT_TRUE(icons.back().View().find(u"data:image/bmp;base64,") != std::u16string_view::npos);
        EXPECT_EQ(block->iconBuffer.state, BufferMustRender);
        EXPECT_EQ(block->iconBuffer.cells.rows.GetCount(), 0);
        EXPECT_EQ(block->head->GetOutline(CCurve::kOutlineIcon)->samples.GetCount(), 0);
    }
    EXPECT_EQ(sent[0], sent[1]);
}

TEST_F(TreeWordsTest, TheTreeThreadSendsTypesTopologyAndIcons)
{
    document.reset();
    CLumivor& started = MakeDocument();
    CBlock* block = started.AddNew(BlockTypeSolid);
    AddCurve(*block, {{0.1, 0.1}, {0.6, 0.1}, {0.6, 0.6}});
    started.Tree().Validate();
    started.Start();
    started.Tree().ResendBlockIcons();
    ASSERT_TRUE(WaitUntil([&] { return !shell.TextsStartingWith(u"tree,OnBlockIcons").empty(); }));
    started.StopBackgroundThreads();
    const std::vector<CString> icons = shell.TextsStartingWith(u"tree,OnBlockIcons");
    EXPECT_TRUE(icons[0].View().starts_with(CString(u"tree,OnBlockIcons,") + IdText(block) +
                                            u",data:image/bmp;base64,"));
    EXPECT_FALSE(shell.TextsStartingWith(u"tree,OnType").empty());
    EXPECT_FALSE(shell.TextsStartingWith(u"tree,OnTopology,").empty());
}

TEST_F(TreeWordsTest, AFolderCannotMoveIntoItsOwnSubtree)
{
    CTreeItem* top = Folder(u"top");
    CTreeItem* child = Folder(u"child", top);
    CTreeItem* grandchild = Folder(u"grandchild", child);
    struct Case {
        CTreeItem* item;
        const char16_t* where;
        CTreeItem* parent;
        CTreeItem* anchor;
    };
    const Case refused[] = {
        {top, u"in", grandchild, nullptr},  {top, u"in", child, nullptr},
        {top, u"down", top, child},         {child, u"up", grandchild, top},
        {top, u"sideways", nullptr, child}, {top, u"down", nullptr, nullptr},
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(tree().MoveItem(c.item, c.where, c.parent, c.anchor, false));
        EXPECT_EQ(top->parent, nullptr);
        EXPECT_EQ(child->parent, top);
        EXPECT_EQ(grandchild->parent, child);
    }
    EXPECT_TRUE(shell.Sent().empty());
    for (CCountingWorker& w : fakes)
        EXPECT_EQ(w.pauses, 0);

    // Moving the grandchild out above the top folder is fine.
    EXPECT_TRUE(tree().MoveItem(grandchild, u"down", nullptr, top, false));
    EXPECT_EQ(grandchild->parent, nullptr);
    EXPECT_EQ(tree().head, grandchild);
    EXPECT_FALSE(shell.TextsStartingWith(u"tree,OnTopology,").empty());
}

TEST_F(TreeWordsTest, DeletingTheLastItemOfABlockRemovesTheBlock)
{
    CBlock* only = Block(u"only");
    tree().Validate();
    CDocumentSetup(doc()).SetPanelTab(PanelTabSelection);
    const CString id = IdText(only);
    CTreeItem* item = ItemOf(only);
    fakes[1].pauses = 0;

    tree().DeleteItem(item);
    EXPECT_EQ(doc().BlockCount(), 0);
    EXPECT_EQ(tree().count, 0);
    EXPECT_EQ(shell.TextsStartingWith(u"tree,OnBlockIconDelete"),
              std::vector<CString>{CString(u"tree,OnBlockIconDelete,") + id});
    EXPECT_EQ(CDocumentSetup(doc()).PanelTab(), PanelTabAddBlock);
    EXPECT_EQ(fakes[1].GetPendingUrgency(), UpdateUrgencyFull);
    EXPECT_EQ(fakes[1].pauses, 1);
}

TEST_F(TreeWordsTest, RenamingAFolderResendsOnlyTheTopology)
{
    CTreeItem* folder = Folder(u"old");
    CBlock* block = Block(u"b");
    tree().Validate();
    tree().RenameItem(folder, u"new%20name%u4E2D");
    EXPECT_EQ(folder->name, CString(u"new name\u4E2D"));
    const std::vector<CSentMessage> sent = shell.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].text.View().starts_with(u"tree,OnTopology,"));

    tree().RenameItem(ItemOf(block), u"block%3B1");
    EXPECT_EQ(block->name, CString(u"block;1"));
}

TEST_F(TreeWordsTest, ParentLinksThatLoopAreCut)
{
    CTreeItem* a = Folder(u"a");
    CTreeItem* b = Folder(u"b", a);
    a->parent = b;
    CBlock* block = Block(u"x");
    ItemOf(block)->parent = b;

    EXPECT_EQ(tree().NearestBlockItemAbove(ItemOf(block)), nullptr);
    EXPECT_FALSE(tree().IsInSubtree(a, ItemOf(block)));
    EXPECT_GE(tree().Depth(ItemOf(block)), 0);
    EXPECT_EQ(TopologyText(), CString(u"tree,OnTopology,edit"));
    tree().Validate();
    EXPECT_TRUE(a->parent == nullptr || b->parent == nullptr);
    EXPECT_EQ(CountOf(TopologyText(), u",0x"), 3);
}

TEST_F(TreeWordsTest, TargetListsThatLoopStayFinite)
{
    CBlock* a = Block(u"a", ColorModeTransparency);
    CBlock* b = Block(u"b", ColorModeTransparency);
    a->targets.AddTailNode()->item = b;
    b->targets.AddTailNode()->item = a;
    a->targets.AddTailNode()->item = a;
    tree().Validate();
    tree().Validate();
    EXPECT_LE(tree().count, 4);
    EXPECT_FALSE(TopologyText().IsEmpty());
    EXPECT_TRUE(tree().WouldCloseEffectCycle(a, b));
}

TEST_F(TreeWordsTest, ALastBatchTooLongForASmallRowGoesInABigOne)
{
    for (int i = 0; i < 2; ++i) {
        CBlock* block = doc().AddNew(BlockTypeSolid);
        AddCurve(*block, {{0.1, 0.1}, {0.6, 0.1 + 0.1 * i}, {0.6, 0.6}});
        block->treeIconCurrent = false;
    }
    tree().SendBlockIcons();
    const std::vector<CSentMessage> sent = shell.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(CountOf(sent[0].text, u",data:image/bmp;base64,"), 2);
    ASSERT_GT(sent[0].text.GetLength(), kSmallRowCharacters);
    EXPECT_TRUE(sent[0].big);
    EXPECT_FALSE(sent[0].wait);
}

// A folder's class comes from every block below it, however deep; a closed
// folder hides everything below it.
TEST_F(TreeWordsTest, FolderTypesComeFromEveryBlockBelow)
{
    struct Case {
        const char* name;
        int32_t colorMode; // -1: no block at the bottom
        bool withTarget;
        const char16_t* fields; // of every folder: plain;root folder;class;in list;has targets
    };
    const Case cases[] = {
        {"empty folders", -1, false, u";0;1;super_effector;0;0"},
        {"a plain block", ColorModeGradient, false, u";0;1;effectee;0;0"},
        {"an effector", ColorModeHue, false, u";0;1;effector;0;0"},
        {"a super-effector with a target", ColorModeTransparency, true, u";0;1;super_effector;0;1"},
    };
    for (const Case& c : cases) {
        tree().RemoveAll();
        std::vector<CTreeItem*> folders{Folder(u"top")};
        for (int i = 0; i < 3; ++i)
            folders.push_back(Folder(u"f", folders.back()));
        if (c.colorMode >= 0) {
            CBlock* block = Block(u"b", c.colorMode);
            if (c.withTarget)
                block->targets.AddTailNode()->item = Block(u"t");
            ItemOf(block)->parent = folders.back();
        }
        const CString types = TypesText();
        for (CTreeItem* folder : folders)
            EXPECT_EQ(CountOf(types, (IdText(folder) + c.fields).GetString()), 1) << c.name;

        folders[1]->open = 0;
        const CString hidden = TypesText();
        EXPECT_EQ(CountOf(hidden, IdText(folders[1]).GetString()), 1) << c.name;
        EXPECT_EQ(CountOf(hidden, IdText(folders[2]).GetString()), 0) << c.name;
        EXPECT_EQ(CountOf(hidden, IdText(folders[3]).GetString()), 0) << c.name;
    }
}

// 20,000 nested folders (a file of under half a megabyte) take the tree
// thread linear time and a bounded stack: walks per item took more than a
// minute and a half, and the topology recursed once per level. The limit is
// far above the linear figure (bench_block_tree) and far below the old one.
TEST_F(TreeWordsTest, TwentyThousandNestedFoldersBuildTheirTextsOnTheTreeThread)
{
    constexpr int kDepth = 20000;
    document.reset();
    CLumivor& started = MakeDocument();
    AddNestedFolders(started, kDepth, ColorModeHue);

    const auto start = std::chrono::steady_clock::now();
    started.Start();
    started.Tree().ResendBlockIcons();
    ASSERT_TRUE(WaitUntil([&] { return !shell.TextsStartingWith(u"tree,OnTopology,").empty(); }, 60000));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    started.StopBackgroundThreads();
    // Scaled as the waits are: an instrumented build runs several times slower.
    EXPECT_LT(seconds, ScaledWaitMs(10000) / 1000.0);

    // The folders' notice and the resend may make two passes when the first
    // has begun before the resend: every pass sends the whole tree.
    const std::vector<CString> types = shell.TextsStartingWith(u"tree,OnType");
    const std::vector<CString> topology = JoinedTopologies(shell.TextsStartingWith(u"tree,OnTopology"));
    ASSERT_TRUE(!types.empty() && types.size() <= 2u) << types.size();
    ASSERT_GE(topology.size(), 1u);
    ASSERT_LE(topology.size(), 2u);
    for (const CString& text : types)
        EXPECT_EQ(CountOf(text, u";0;1;effector;0;0"), kDepth);
    for (const CString& text : topology) {
        EXPECT_EQ(CountOf(text, u";f;open;"), kDepth);
        EXPECT_EQ(CountOf(text, FormatText(u";%d;", kDepth).GetString()), 1); // the block's depth
    }
}
