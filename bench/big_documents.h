// The shapes of the big documents the benchmarks open: 20,000 small solid
// blocks in rows over the canvas (a 14 MB file), a block of each type with
// one long wavy curve, and a solid block whose curve is a ring of points each
// following the next. Used by the benchmarks' own threads only.
#pragma once

#include <chrono>
#include <cmath>
#include <thread>
#include <utility>
#include <vector>

#include "blocks/block_type.h"
#include "document/edit/block_commands.h"
#include "document/edit/display_commands.h"
#include "document/file/document_file.h"
#include "document/file/tests/picture_fixture.h"
#include "document/lumivor.h"

namespace big_documents {

// A wavy circle of n points around (cx, cy).
inline std::vector<std::pair<double, double>> Wavy(int n, double cx, double cy, double r)
{
    std::vector<std::pair<double, double>> points;
    for (int k = 0; k < n; ++k) {
        const double a = 2 * 3.141592653589793 * k / n;
        const double radius = r * (1 + 0.05 * std::sin(40 * a));
        points.emplace_back(cx + radius * std::cos(a), cy + radius * std::sin(a));
    }
    return points;
}

// `count` small square solid blocks in rows, each with its tree item.
inline void AddManyBlocks(CLumivor& document, int count)
{
    for (int i = 0; i < count; ++i) {
        CBlock* block = document.AddNewBlock(BlockTypeSolid);
        const double x = 0.05 + 0.9 * (i % 141) / 141.0, y = 0.05 + 0.6 * (i / 141) / 142.0;
        AddCurve(*block, {{x, y}, {x + 0.004, y}, {x + 0.004, y + 0.004}, {x, y + 0.004}});
        document.Tree().FindOrAddBlockItem(block);
    }
}

// A block of each type with one curve of `points` points.
inline void AddLongCurves(CLumivor& document, int points)
{
    int k = 0;
    for (const CBlockTypeInfo* type : BlockTypes()) {
        CBlock* block = document.AddNewBlock(type->code);
        AddCurve(*block, Wavy(points, 0.15 + 0.17 * (k % 5), 0.2 + 0.35 * (k / 5), 0.07));
        document.Tree().FindOrAddBlockItem(block);
        ++k;
    }
}

// A solid block whose curve of `points` points is a ring of follow links:
// every point follows the next, the last the first.
inline void AddFollowRing(CLumivor& document, int points)
{
    CBlock* solid = document.AddNewBlock(BlockTypeSolid);
    CCurve* curve = AddCurve(*solid, Wavy(points, 0.5, 0.35, 0.25));
    for (CCurvePoint* p = curve->points.head; p != nullptr; p = p->next)
        p->followed = p->next != nullptr ? p->next : curve->points.head;
    document.Tree().FindOrAddBlockItem(solid);
}

// The bytes of the document file that `make` fills.
template <class Make>
void WriteDocument(CMyFile& file, Make&& make)
{
    CSilentDocumentShell shell;
    CLumivor source(shell);
    make(source);
    file.Open(nullptr, CMyFile::kOpenRead | CMyFile::kOpenWrite | CMyFile::kOpenMemory);
    CDocumentFile::WriteFileBytes(source, file, nullptr);
}

// Waits up to five minutes for the paint thread's next finished picture and
// takes it; false when none came.
inline bool WaitForPicture(CLumivor& document)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!document.PaintThread().newPicture.load() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    return document.PaintThread().newPicture.exchange(false);
}

} // namespace big_documents
