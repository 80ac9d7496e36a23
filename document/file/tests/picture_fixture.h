// A picture to store: blocks with curves, a folder, an effector, a mask, a
// follow link, a background image and product information. The file tests,
// the document fuzz target's seed and the file benchmark build it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "blocks/testing/test_document.h"
#include "document/file/product_information.h"
#include "document/lumivor.h"

// Encoded picture bytes of w x h pixels: a smooth pattern, with `noisyRows`
// rows of pseudo-random noise (which no codec compresses much).
inline std::vector<uint8_t> EncodedPicture(int w, int h, int noisyRows = 0, int format = 13)
{
    CPaint picture;
    picture.SetSize(w, h);
    uint32_t state = 12345;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t r = static_cast<uint8_t>(x * 255 / std::max(1, w - 1));
            uint8_t g = static_cast<uint8_t>(y * 255 / std::max(1, h - 1));
            uint8_t b = 90;
            if (y < noisyRows) {
                state = state * 1664525u + 1013904223u;
                r = static_cast<uint8_t>(state >> 24);
                g = static_cast<uint8_t>(state >> 16);
                b = static_cast<uint8_t>(state >> 8);
            }
            picture.SetPixel(x, y, r, g, b, 255);
        }
    }
    CMyFile out;
    out.Open(nullptr, CMyFile::kOpenRead | CMyFile::kOpenWrite | CMyFile::kOpenMemory);
    picture.SaveImage(out, format);
    return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetLength());
}

// A BMP of w x h pixels in 68 bytes, whatever its size: two palette
// colours and run-length data that ends at once (every pixel colour 0). A
// small file that declares a large picture.
inline std::vector<uint8_t> RunLengthBmp(int32_t w, int32_t h)
{
    std::vector<uint8_t> bytes;
    auto put = [&](uint32_t value, int n) {
        for (int i = 0; i < n; ++i)
            bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    const uint32_t dataOffset = 14 + 40 + 8;
    const uint32_t dataSize = 6;
    bytes.push_back('B');
    bytes.push_back('M');
    put(dataOffset + dataSize, 4);
    put(0, 4);
    put(dataOffset, 4);
    put(40, 4); // information header
    put(static_cast<uint32_t>(w), 4);
    put(static_cast<uint32_t>(h), 4);
    put(1, 2);        // planes
    put(8, 2);        // bits per pixel
    put(1, 4);        // run-length coded, 8 bits
    put(dataSize, 4); // data bytes
    put(2835, 4);
    put(2835, 4);
    put(2, 4); // colours used
    put(0, 4);
    put(0x00000000, 4); // black
    put(0x00FFFFFF, 4); // white
    // One run of one pixel of colour 1, end of line, end of picture.
    bytes.insert(bytes.end(), {0x01, 0x01, 0x00, 0x00, 0x00, 0x01});
    return bytes;
}

// File bytes of a document whose stored background picture is `picture`,
// whatever the background would accept: written with a stand-in of the same
// length, then the stand-in's bytes replaced and the checksum fixed.
inline std::vector<uint8_t> DocumentFileWithBackgroundBytes(CLumivor& doc,
                                                            const std::vector<uint8_t>& standIn,
                                                            const std::vector<uint8_t>& picture,
                                                            std::vector<uint8_t> (*fileBytes)(CLumivor&))
{
    if (standIn.size() != picture.size() || !doc.Background().LoadFromBytes(standIn))
        return {};
    std::vector<uint8_t> bytes = fileBytes(doc);
    const auto at = std::search(bytes.begin(), bytes.end(), standIn.begin(), standIn.end());
    if (at == bytes.end() || bytes.size() < 4)
        return {};
    std::copy(picture.begin(), picture.end(), at);
    CMyFile file;
    file.Open(nullptr, CMyFile::kOpenRead | CMyFile::kOpenWrite | CMyFile::kOpenMemory);
    file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    const uint32_t checksum = file.GetChecksum(static_cast<int32_t>(bytes.size() - 4));
    std::memcpy(bytes.data() + bytes.size() - 4, &checksum, 4);
    return bytes;
}

// `depth` folders, each in the one before, and at the bottom the item of a
// new solid block with the colour mode; returns the block.
inline CBlock* AddNestedFolders(CLumivor& doc, int depth, int32_t colorMode)
{
    CTreeItem* folder = nullptr;
    for (int i = 0; i < depth; ++i) {
        CTreeItem* inner = doc.Tree().AddNew();
        inner->name = u"f";
        inner->parent = folder;
        folder = inner;
    }
    CBlock* block = doc.AddNewBlock(BlockTypeSolid);
    block->colorMode = colorMode;
    doc.Tree().FindOrAddBlockItem(block)->parent = folder;
    return block;
}

// Adds `count` solid blocks in a row, each with a closed curve and a tree item.
inline std::vector<CBlock*> AddSolidBlocks(CLumivor& doc, int count)
{
    std::vector<CBlock*> blocks;
    for (int i = 0; i < count; ++i) {
        CBlock* block = doc.AddNewBlock(BlockTypeSolid);
        const double x = 0.05 + 0.9 * i / std::max(1, count);
        AddCurve(*block, {{x, 0.1}, {x + 0.04, 0.1}, {x + 0.04, 0.5}, {x, 0.5}});
        doc.Tree().FindOrAddBlockItem(block);
        blocks.push_back(block);
    }
    return blocks;
}

// The stored picture: a solid block in a folder, a ring block acting on it as
// a brightness effector, a hilltop block cut by the solid block as its mask,
// one point of the hilltop following a point of the solid block, a
// background picture and product information.
inline void BuildPicture(CLumivor& doc, std::vector<uint8_t> backgroundBytes)
{
    CBlock* solid = doc.AddNewBlock(BlockTypeSolid);
    solid->name = u"Face";
    CCurve* face = AddCurve(*solid, {{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.6}, {0.2, 0.6}});
    CBlock* ring = doc.AddNewBlock(BlockTypeRing);
    ring->name = u"Shade";
    AddCurve(*ring, {{0.3, 0.3}, {0.5, 0.25}, {0.6, 0.45}, {0.35, 0.5}});
    ring->colorMode = ColorModeBrightness;
    CBlock* hilltop = doc.AddNewBlock(BlockTypeHilltop);
    hilltop->name = u"Cheek";
    CCurve* cheek = AddCurve(*hilltop, {{0.4, 0.4}, {0.7, 0.35}, {0.75, 0.55}, {0.45, 0.58}});
    cheek->points.head->followed = face->points.head;
    for (CBlock* block : {solid, ring, hilltop})
        doc.Tree().FindOrAddBlockItem(block);
    CTreeItem* folder = doc.Tree().NewFolder(doc.Tree().FirstItemOf(solid));
    folder->name = u"Head";
    doc.OnEffect(ring, solid);
    doc.OnMask(hilltop, solid);

    doc.aspect = 0.6;
    doc.WorkId() = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    CProductInformation& info = doc.GetProductInformation();
    info.productName.text = u"Portrait";
    info.productor.text = u"Ann";
    info.description.text = u"A face, shaded";
    info.sex.SetValue(u"Female");
    info.ageGroup.SetValue(u"Youth");
    info.occupation.SetValue(u"Artist");
    info.race.SetValue(u"Half-elf");
    info.style.SetValue(u"Cartoon");

    CBackground& background = doc.Background();
    if (!backgroundBytes.empty())
        background.LoadFromBytes(std::move(backgroundBytes));
    background.path = u"/nonexistent/trace.png";
    background.opacity = 77;
    background.SetPlacement({0.1, 0.05, 0.9, 0.55});
    background.SetColours({{10, 20, 30}, {40, 50, 60}, {70, 80, 90, 100}});
}
