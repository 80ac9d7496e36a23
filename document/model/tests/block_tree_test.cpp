// The block tree's structure and commands; what the tree tells the "tool"
// page is checked with the pages' words (pages/tests/tool_page_test.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

#include "blocks/testing/test_document.h"
#include "foundation/testing/sanitizer.h"
#include "document/model/tests/tree_fixture.h"

// ---------------------------------------------------------------------------
// The tree thread

// A classic block gets its item after the edit that made it has ended, as the
// tree thread walks the list to send the types and topology: the list must not
// change under that walk (a plain run rarely shows it; ThreadSanitizer does).
TEST_F(TreeTest, BlocksTakeItemsWhileTheTreeThreadWalksTheList)
{
    document.reset();
    CLumivor& started = MakeDocument();
    started.Start();
    std::vector<CBlock*> blocks;
    for (int i = 0; i < 30; ++i) {
        started.BeginEdit(nullptr, nullptr);
        CBlock* block = started.AddNew(BlockTypeSolid);
        AddCurve(*block, {{0.1, 0.1}, {0.3, 0.1}, {0.3, 0.3}});
        started.EndEdit();
        started.Tree().Notify(UpdateUrgencyFull);
        started.Tree().FindOrAddBlockItem(block);
        blocks.push_back(block);
    }
    started.StopBackgroundThreads();
    EXPECT_EQ(started.Tree().count, 30);
    for (CBlock* block : blocks)
        EXPECT_EQ(started.Tree().ItemsOf(block).size(), 1u);
}

// ---------------------------------------------------------------------------
// Lists

// The paint order and the effectees under each of its blocks, found in one
// walk of the items, against the lists each block gives alone, over trees of
// several shapes (none validated: the lists read whatever the items hold).
TEST_F(TreeTest, ThePaintOrderGivesEachBlocksListsFromOneWalk)
{
    struct CExpected {
        std::vector<CBlock*> roots;
        std::vector<std::vector<CBlock*>> under;
    };
    const std::vector<std::pair<const char*, std::function<CExpected()>>> cases = {
        {"plain blocks in nested folders",
         [&] {
             CTreeItem* outer = Folder(u"outer");
             CBlock* a = Block(u"a");
             CBlock* b = Block(u"b");
             ItemOf(a)->parent = outer;
             ItemOf(b);
             CBlock* c = Block(u"c");
             ItemOf(c)->parent = Folder(u"inner", outer);
             return CExpected{{a, b, c}, {{}, {}, {}}};
         }},
        {"effectors under a block, one through a folder, one under an effector",
         [&] {
             CBlock* plain = Block(u"p");
             CBlock* first = Block(u"e1", ColorModeBrightness);
             CBlock* second = Block(u"e2", ColorModeDye);
             CBlock* deeper = Block(u"e3", ColorModeHue);
             CTreeItem* item = ItemOf(plain);
             ItemOf(first)->parent = item;
             ItemOf(second)->parent = Folder(u"f", item);
             ItemOf(deeper)->parent = ItemOf(first);
             return CExpected{{plain}, {{first, second}}};
         }},
        {"a block with two items lists under its first one",
         [&] {
             CBlock* plain = Block(u"p");
             CBlock* other = Block(u"q");
             CBlock* underLater = Block(u"e1", ColorModeBrightness);
             CBlock* underFirst = Block(u"e2", ColorModeBrightness);
             CTreeItem* later = ItemOf(plain);
             ItemOf(other);
             // A second item of the block at the head of the list, in a folder.
             CTreeItem* first = tree().InsertBefore(tree().head);
             first->block = plain;
             first->parent = Folder(u"f");
             ItemOf(underLater)->parent = later;
             ItemOf(underFirst)->parent = first;
             return CExpected{{plain, other}, {{underFirst}, {}}};
         }},
        {"a coloured root lists its targets",
         [&] {
             CBlock* super = Block(u"s", ColorModeTransparency);
             CBlock* target = Block(u"t", ColorModeTransparency);
             CBlock* plain = Block(u"p");
             super->targets.AddTailNode()->item = target;
             ItemOf(super);
             ItemOf(target)->parent = ItemOf(super);
             ItemOf(plain);
             return CExpected{{super, plain}, {{target}, {}}};
         }},
        {"children listed before their parents",
         [&] {
             CBlock* effector = Block(u"e", ColorModeBrightness);
             CBlock* inFolder = Block(u"g", ColorModeDye);
             CBlock* plain = Block(u"p");
             CTreeItem* effectorItem = ItemOf(effector);
             CTreeItem* inFolderItem = ItemOf(inFolder);
             CTreeItem* plainItem = ItemOf(plain);
             effectorItem->parent = plainItem;
             inFolderItem->parent = Folder(u"f", plainItem);
             return CExpected{{plain}, {{effector, inFolder}}};
         }},
    };
    for (const auto& [name, build] : cases) {
        SCOPED_TRACE(name);
        MakeDocumentWithFakeWorkers();
        const CExpected expected = build();
        std::vector<CBlock*> roots;
        std::vector<std::vector<CBlock*>> under{{nullptr}}; // filled afresh
        tree().ListPaintOrder(roots, under);
        EXPECT_EQ(roots, expected.roots);
        EXPECT_EQ(under, expected.under);
        EXPECT_EQ(Roots(), expected.roots);
        for (size_t i = 0; i < expected.roots.size(); ++i) {
            std::vector<CBlock*> alone{nullptr};
            tree().ListEffecteesUnder(alone, expected.roots[i]);
            EXPECT_EQ(alone, expected.under[i]) << i;
        }
    }
}

// ---------------------------------------------------------------------------
// Commands

// An effector found twice below one block keeps the item met first, depth
// first in list order: the other goes with its subtree. Below another block
// the same effector is kept.
TEST_F(TreeTest, AnEffectorTwiceBelowOneBlockKeepsTheItemMetFirst)
{
    for (const bool folderFirst : {false, true}) {
        SCOPED_TRACE(folderFirst ? "the folder first" : "the direct item first");
        MakeDocumentWithFakeWorkers();
        CBlock* plain = Block(u"p");
        CBlock* other = Block(u"q");
        CBlock* effector = Block(u"e", ColorModeBrightness);
        CBlock* beside = Block(u"d", ColorModeDye);
        CTreeItem* plainItem = ItemOf(plain);
        CTreeItem* direct = nullptr;
        CTreeItem* folder = nullptr;
        if (folderFirst) {
            folder = Folder(u"f", plainItem);
            direct = ItemOf(effector);
        } else {
            direct = ItemOf(effector);
            folder = Folder(u"f", plainItem);
        }
        direct->parent = plainItem;
        CTreeItem* inFolder = tree().AddNew();
        inFolder->block = effector;
        inFolder->parent = folder;
        CTreeItem* besideItem = ItemOf(beside);
        besideItem->parent = folder;
        CTreeItem* underOther = tree().AddNew();
        underOther->block = effector;
        underOther->parent = ItemOf(other);
        tree().Validate();
        const std::vector<CTreeItem*> kept{folderFirst ? inFolder : direct, underOther};
        EXPECT_EQ(tree().ItemsOf(effector), kept);
        EXPECT_EQ(tree().ItemsOf(beside), std::vector<CTreeItem*>{besideItem});
        EXPECT_TRUE(tree().Contains(folder));
    }
}

// Deleting a block of a picture of 20,000 blocks validates the tree in time
// linear in its items: a search of the items for every block kept the window
// frozen for seconds.
TEST_F(TreeTest, DeletingABlockOfManyIsQuick)
{
    constexpr int kBlocks = 20000;
    for (int i = 0; i < kBlocks; ++i)
        tree().AddNew()->block = doc().AddNew(BlockTypeSolid);
    CBlock* last = doc().AllBlocks().back();
    const auto start = std::chrono::steady_clock::now();
    tree().DeleteBlock(last);
    const auto took = std::chrono::steady_clock::now() - start;
    // The sanitizer trees run the same walk several times slower.
    EXPECT_LT(took, std::chrono::seconds(kUnderSanitizer ? 10 : 1));
    EXPECT_EQ(doc().BlockCount(), kBlocks - 1);
    EXPECT_EQ(tree().count, kBlocks - 1);
}

TEST_F(TreeTest, DroppingAnEffectorOnAPlainBlockMakesItsEffector)
{
    CBlock* plain = Block(u"p");
    CBlock* effector = Block(u"e", ColorModeBrightness);
    CTreeItem* folder = Folder(u"f");
    tree().Validate();

    ASSERT_TRUE(tree().MoveItem(ItemOf(effector), u"in", folder, nullptr, false));
    EXPECT_TRUE(Effectors(effector).empty());

    ASSERT_TRUE(tree().MoveItem(ItemOf(effector), u"in", ItemOf(plain), nullptr, false));
    EXPECT_EQ(Effectors(effector), std::vector<CBlock*>{plain});
    EXPECT_EQ(Roots(), std::vector<CBlock*>{plain});
    EXPECT_TRUE(tree().IsEffectLinked(plain, effector));
    EXPECT_EQ(ItemOf(plain)->open, 1);
}

TEST_F(TreeTest, EffectsThroughTheDocumentAddAndRemove)
{
    CBlock* plain = Block(u"p");
    CBlock* effector = Block(u"e", ColorModeDye);
    tree().Validate();

    ASSERT_TRUE(doc().OnEffect(effector, plain));
    EXPECT_EQ(Effectors(effector), std::vector<CBlock*>{plain});
    std::vector<CBlock*> under;
    tree().ListEffecteesUnder(under, plain);
    EXPECT_EQ(under, std::vector<CBlock*>{effector});
    // The effectee acting back on its effector would be a cycle.
    EXPECT_FALSE(tree().AddEffect(plain, effector));
    EXPECT_FALSE(tree().AddEffect(plain, plain));

    doc().OnRemoveEffect(effector, plain);
    EXPECT_TRUE(Effectors(effector).empty());
    EXPECT_EQ(Roots().size(), 2u);
    EXPECT_EQ(tree().count, 2);
}

TEST_F(TreeTest, ASuperEffectorOnAPlainBlockGoesThroughTheTree)
{
    CBlock* plain = Block(u"p");
    CBlock* super = Block(u"s", ColorModeTransparency);
    tree().Validate();
    ASSERT_TRUE(doc().OnEffect(super, plain));
    EXPECT_EQ(plain->targets.count, 0);
    EXPECT_EQ(Effectors(super), std::vector<CBlock*>{plain});
}

TEST_F(TreeTest, DeletingAFolderHandsItsChildrenToItsParent)
{
    CTreeItem* outer = Folder(u"outer");
    CTreeItem* inner = Folder(u"inner", outer);
    CBlock* block = Block(u"b");
    ItemOf(block)->parent = inner;
    tree().DeleteItem(inner);
    EXPECT_EQ(ItemOf(block)->parent, outer);
    EXPECT_EQ(doc().BlockCount(), 1);
}

TEST_F(TreeTest, DeletingAnEffectorWithSeveralItemsRemovesEveryItem)
{
    CBlock* first = Block(u"first");
    CBlock* second = Block(u"second");
    CBlock* effector = Block(u"e", ColorModeHue);
    tree().Validate();
    ASSERT_TRUE(doc().OnEffect(effector, first));
    ASSERT_TRUE(doc().OnEffect(effector, second));
    ASSERT_EQ(tree().ItemsOf(effector).size(), 2u);

    doc().DeleteBlock(effector);
    EXPECT_EQ(doc().AllBlocks(), (std::vector<CBlock*>{first, second}));
    EXPECT_EQ(tree().count, 2);
}

TEST_F(TreeTest, ASuperEffectorBecomingPlainReleasesItsTargets)
{
    CBlock* super = Block(u"s", ColorModeTransparency);
    CBlock* target = Block(u"t", ColorModeTransparency);
    super->targets.AddTailNode()->item = target;
    ItemOf(super);
    tree().Validate();
    ASSERT_EQ(tree().ItemsOf(target).size(), 1u);
    ASSERT_EQ(tree().ItemsOf(target)[0]->parent, ItemOf(super));

    super->colorMode = ColorModeGradient;
    tree().SetBlockType(super, ColorModeTransparency);
    EXPECT_EQ(super->targets.count, 0);
    ASSERT_EQ(tree().ItemsOf(target).size(), 1u);
    EXPECT_EQ(tree().ItemsOf(target)[0]->parent, nullptr);
    EXPECT_EQ(Roots().size(), 2u);
}

TEST_F(TreeTest, APlainBlockBecomingAnEffectorLeavesTheBlockAbove)
{
    CBlock* plain = Block(u"p");
    CBlock* other = Block(u"o");
    ItemOf(plain);
    ItemOf(other)->parent = ItemOf(plain);
    other->colorMode = ColorModeHue;
    tree().SetBlockType(other, ColorModeGradient);
    EXPECT_EQ(ItemOf(other)->parent, nullptr);
}

TEST_F(TreeTest, NewFolderTakesTheItemsPlace)
{
    CTreeItem* outer = Folder(u"outer");
    CBlock* block = Block(u"b");
    CTreeItem* item = ItemOf(block);
    item->parent = outer;
    CTreeItem* folder = tree().NewFolder(item);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->parent, outer);
    EXPECT_EQ(item->parent, folder);
    EXPECT_EQ(CTree::GetNext(folder), item);
    EXPECT_EQ(folder->selected, 1);
    EXPECT_EQ(folder->open, 1);
}

TEST_F(TreeTest, ClickingAFolderSelectsItAlone)
{
    CTreeItem* a = Folder(u"a");
    CTreeItem* b = Folder(u"b");
    CBlock* block = Block(u"x");
    b->selected = 1;
    block->SetSelected(true);
    doc().Selection().block = block;

    tree().OnItemClick(a, false, false);
    EXPECT_EQ(a->selected, 1);
    EXPECT_EQ(b->selected, 0);
    EXPECT_FALSE(block->selected);
    EXPECT_EQ(doc().Selection().block, nullptr);

    tree().OnItemClick(a, true, false);
    EXPECT_EQ(a->selected, 0);
}

TEST_F(TreeTest, ClickingABlockItemSelectsTheBlock)
{
    CBlock* first = Block(u"x");
    CBlock* second = Block(u"y");
    tree().Validate();
    tree().OnItemClick(ItemOf(first), false, false);
    tree().OnItemClick(ItemOf(second), false, false);
    EXPECT_EQ(doc().Selection().block, second);
    EXPECT_EQ(doc().Selection().lastBlock, first);
    EXPECT_FALSE(first->selected);
    EXPECT_TRUE(second->selected);
}

// ---------------------------------------------------------------------------
// Broken links never make a walk loop

// A loop is cut at its first item in list order; items that lead into it
// keep their parents once it is cut, and chains without loops stay as they are.
TEST_F(TreeTest, ALoopIsCutOnceAndWhatLeadsIntoItStays)
{
    CTreeItem* a = Folder(u"a");
    CTreeItem* b = Folder(u"b", a);
    CTreeItem* x = Folder(u"x", a);
    CTreeItem* top = Folder(u"top");
    CTreeItem* below = Folder(u"below", top);
    a->parent = b;
    tree().Validate();
    EXPECT_EQ(a->parent, nullptr);
    EXPECT_EQ(b->parent, a);
    EXPECT_EQ(x->parent, a);
    EXPECT_EQ(top->parent, nullptr);
    EXPECT_EQ(below->parent, top);

    // Listed before the loop, an item that leads into it is cut itself: the
    // loop is cut in its own turn.
    CTreeItem* lead = tree().InsertBefore(a);
    lead->name = u"lead";
    lead->parent = b;
    a->parent = b;
    tree().Validate();
    EXPECT_EQ(lead->parent, nullptr);
    EXPECT_EQ(a->parent, nullptr);
    EXPECT_EQ(b->parent, a);
}

TEST_F(TreeTest, ItemsOfBlocksThatLeftTheDocumentGo)
{
    CTestDocument other;
    CBlock* stranger = other.AddNewBlock(BlockTypeSolid);
    CTreeItem* folder = Folder(u"f");
    CTreeItem* item = tree().AddNew();
    item->block = stranger;
    Folder(u"child", item);
    tree().Validate();
    EXPECT_EQ(tree().FirstItemOf(stranger), nullptr);
    EXPECT_EQ(tree().count, 2);
    EXPECT_EQ(tree().FindLiveItem(folder->GetStreamId()), folder);
    EXPECT_EQ(tree().FindLiveItem(stranger->GetStreamId()), nullptr);
}

TEST_F(TreeTest, DeletingAPlainBlockWithACopiedItemRemovesIt)
{
    CBlock* plain = Block(u"p");
    CTreeItem* folder = Folder(u"f");
    tree().Validate();
    ASSERT_TRUE(tree().MoveItem(ItemOf(plain), u"in", folder, nullptr, true));
    ASSERT_EQ(tree().ItemsOf(plain).size(), 2u);
    EXPECT_EQ(tree().ItemsOf(plain)[0]->parent, folder);

    doc().DeleteBlock(plain);
    EXPECT_EQ(doc().BlockCount(), 0);
    EXPECT_EQ(tree().count, 1);
}
