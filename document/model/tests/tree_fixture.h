// The block tree's test fixture: a document with fake workers and helpers
// that make blocks, their items and folders.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "document/model/tests/document_doubles.h"

// The constant, the piece counter and the fixture let tests build a block tree through the
// document's own calls and compare what the tree lists or writes as text.
inline const CString kNull = u"0x0000000000000000";

// How often the text holds the piece.
inline int CountOf(const CString& text, const char16_t* piece)
{
    int n = 0;
    // The search restarts one character after each match, so overlapping matches count too: "aa"
    // is found twice in "aaa".
    for (size_t at = text.Std().find(piece); at != std::u16string::npos; at = text.Std().find(piece, at + 1))
        ++n;
    return n;
}

class TreeTest : public DocumentTest {
protected:
    CLumivor& doc() { return *document; }
    CTree& tree() { return document->Tree(); }

    void SetUp() override
    {
        DocumentTest::SetUp();
        MakeDocumentWithFakeWorkers();
    }

    // The block goes through the document's AddNew; its tree item is looked up or made only when
    // ItemOf asks.
    CBlock* Block(const char16_t* name, int32_t colorMode = ColorModeGradient)
    {
        CBlock* block = doc().AddNew(BlockTypeSolid);
        block->name = name;
        block->colorMode = colorMode;
        return block;
    }
    CTreeItem* ItemOf(CBlock* block) { return tree().FindOrAddBlockItem(block); }
    // A null parent leaves the folder without one. The parent is set directly on the item, after
    // AddNew.
    CTreeItem* Folder(const char16_t* name, CTreeItem* parent = nullptr)
    {
        CTreeItem* folder = tree().AddNew();
        folder->name = name;
        folder->parent = parent;
        return folder;
    }
    std::vector<CBlock*> Roots()
    {
        std::vector<CBlock*> out;
        tree().ListRootBlocks(out);
        return out;
    }
    std::vector<CBlock*> Effectors(CBlock* block)
    {
        std::vector<CBlock*> out;
        tree().ListEffectors(out, block);
        return out;
    }
};
