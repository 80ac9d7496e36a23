// One mouse move of the move tool over a selection of 20 blocks (solid blocks
// of 24 points, their canvas outlines built and their buffers current) on a
// canvas of 800 x 600 pixels. A step maps the points and the outline
// snapshots and shows the buffers through the transform; no block is
// rendered. The workers are the document's own, not started, so that the
// figure is the user-interface thread's share of the move.
#include <benchmark/benchmark.h>

#include <cmath>

#include "document/edit/canvas_interaction.h"
#include "document/file/document_file.h"
#include "document/lumivor.h"

namespace {

constexpr int kBlocks = 20;
constexpr int kPoints = 24;

// A ring of points about (cx, cy), a closed curve of a solid block.
void AddRoundBlock(CLumivor& doc, double cx, double cy, double radius)
{
    CBlock* block = doc.AddNew(BlockTypeSolid);
    CCurve* curve = block->AddNew();
    curve->name = u"solid";
    for (int i = 0; i < kPoints; ++i) {
        CCurvePoint* p = curve->AddPoint();
        const double a = 2 * 3.141592653589793 * i / kPoints;
        p->x = cx + radius * std::cos(a);
        p->y = cy + radius * std::sin(a);
    }
    curve->outlines[CCurve::kOutlineBuffer]->Prepare(doc, curve, block, false, UpdateUrgencyFull, nullptr,
                                                     nullptr);
    block->renderBuffer.state = BufferRendered;
    doc.Tree().FindOrAddBlockItem(block);
}

void BM_MoveToolStepOverTwentyBlocks(benchmark::State& state)
{
    CSilentDocumentShell shell;
    CLumivor doc(shell);
    doc.SetSize(800, 600);
    doc.SetObjectInfoEnabled(true);
    for (int i = 0; i < kBlocks; ++i)
        AddRoundBlock(doc, 0.2 + 0.06 * (i % 10), 0.25 + 0.2 * (i / 10), 0.05);
    doc.SetAllSelected(true);
    doc.Interaction().OnMove(true);
    doc.Interaction().OnLButtonDown(300, 250, ModifierNone);
    int64_t samples = 0;
    for (CBlock* block : doc.AllBlocks())
        samples += block->head->outlines[CCurve::kOutlineBuffer]->samples.GetCount();
    int step = 0;
    for (auto _ : state) {
        step = (step + 1) % 40;
        doc.Interaction().OnMouseMove(300 + step, 250 - step / 2, MouseButtonLeft, ModifierNone);
    }
    doc.Interaction().OnLButtonUp(300, 250, ModifierNone);
    state.counters["outline_samples"] = static_cast<double>(samples);
}
BENCHMARK(BM_MoveToolStepOverTwentyBlocks)->Unit(benchmark::kMicrosecond);

} // namespace
