// Drawing the canvas overlays of one long curve: the point markers of a chain
// of 3,200 followers, of a ring of 50,000 and of a curve of 20,000 points
// without links (the picture itself is not rendered).
#include <benchmark/benchmark.h>

#include <vector>

#include "document/file/document_file.h"
#include "document/lumivor.h"

namespace {

enum EShape { kChain = 0, kRing = 1, kPlain = 2 };

void BM_DrawPointMarkers(benchmark::State& state)
{
    const EShape shape = static_cast<EShape>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    CSilentDocumentShell shell;
    CLumivor document(shell);
    document.SetObjectInfoEnabled(true);
    document.SetSize(200, 160);
    document.zoom = 0.2;
    document.GetPixelSize(document.contentWidth, document.contentHeight);
    CBlock* block = document.AddNew(BlockTypeSolid);
    CCurve* curve = block->AddNew();
    curve->open = 1;
    std::vector<CCurvePoint*> points;
    for (int i = 0; i < count; ++i) {
        CCurvePoint* p = curve->AddPoint();
        p->x = 0.01 + 0.18 * (i % 400) / 400.0;
        p->y = 0.01 + 0.13 * (i / 400) / (count / 400.0 + 1.0);
        points.push_back(p);
    }
    if (shape != kPlain) {
        for (int i = 0; i + 1 < count; ++i)
            points[i]->followed = points[i + 1];
    }
    if (shape == kRing)
        points.back()->followed = points.front();
    points.back()->selected = 1;
    for (auto _ : state)
        document.Refresh();
}
BENCHMARK(BM_DrawPointMarkers)
    ->ArgNames({"shape", "points"})
    ->Args({kChain, 3200})
    ->Args({kRing, 50000})
    ->Args({kPlain, 20000})
    ->Unit(benchmark::kMillisecond);

} // namespace
