// A solid block of 20 points spanning a square canvas of 800 or 1600 pixels,
// beside Qt's QPainter filling the polygon of the same 20 points into a QImage
// of that size:
// - the render on the main thread (outline, mask, weight grid, commit);
// - the canvas path, on the main thread and on a worker thread, where the
//   paint thread renders: the render, then its buffer painted into a
//   paint-cell grid that the thread keeps, as the paint thread keeps its own;
// - the render painted in colour mode 0 into a surface (the thumbnail path).
// Compare CPU times: the machine may be shared. The render and the fill are
// timed in process CPU, which counts the threads Qt may fill with.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <cmath>
#include <thread>
#include <utility>
#include <vector>

#include "bench/render_timing.h"
#include "blocks/block.h"
#include "blocks/render/block_rendering.h"
#include "blocks/types/solid_block.h"
#include "foundation/raster/view_geometry.h"

namespace {

// 20 points around the canvas centre, alternating slightly in radius, so the
// shape reaches close to every edge of the canvas.
std::vector<std::pair<double, double>> ShapePoints()
{
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i < 20; ++i) {
        const double a = i * 2.0 * 3.141592653589793 / 20.0;
        const double r = i % 2 == 0 ? 0.47 : 0.42;
        points.emplace_back(0.5 + r * std::cos(a), 0.5 + r * std::sin(a));
    }
    return points;
}

void MakeBlock(CBlockSolid& block)
{
    CCurve* curve = block.AddNew();
    curve->open = 0;
    for (const auto& [x, y] : ShapePoints()) {
        CCurvePoint* p = curve->AddPoint();
        p->x = x;
        p->y = y;
    }
    block.colorPair.first = CRgba{40, 90, 160, 255};
}

void Invalidate(CBlockSolid& block)
{
    block.renderBuffer.state = BufferMustRender;
    block.iconBuffer.state = BufferMustRender;
    block.head->InvalidateOutlines();
}

// The canvas of `pixels` x `pixels`: one world unit spans it.
CPaintNormalBase ViewOf(int pixels)
{
    CPaintNormalBase view;
    view.zoom = pixels / 800.0;
    return view;
}

// Outline, mask and weight grid, committed into the render buffer.
void BM_SolidBlockRender(benchmark::State& state)
{
    CBlockSolid block;
    MakeBlock(block);
    const CPaintNormalBase view = ViewOf(static_cast<int>(state.range(0)));
    auto render = [&] {
        Invalidate(block);
        return block.UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyFull, nullptr, nullptr);
    };
    TimeRenders(state, render);
    state.counters["rows"] = block.renderBuffer.cells.height;
}
BENCHMARK(BM_SolidBlockRender)->Arg(800)->Arg(1600)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The render and the paint into the paint-cell grid, on the main thread or,
// with worker 1, every iteration on one worker thread (the benchmark's loop
// runs there).
void BM_SolidBlockCanvasPath(benchmark::State& state)
{
    CBlockSolid block;
    MakeBlock(block);
    const CPaintNormalBase view = ViewOf(static_cast<int>(state.range(0)));
    CPaintCellGrid grid;
    auto canvasPath = [&] {
        Invalidate(block);
        return block.UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyFull, nullptr, nullptr) &&
               block.PaintBuffer(nullptr, &grid, BufferObjectRender, nullptr);
    };
    auto measure = [&] {
        // The paint thread lives as long as the document: its first render,
        // which allocates what later renders reuse, is not what is measured.
        TimeRenders(state, canvasPath);
    };
    if (state.range(1) != 0) {
        std::thread worker(measure);
        worker.join();
    } else {
        measure();
    }
    state.counters["cells"] = static_cast<double>(grid.width) * grid.height;
}
BENCHMARK(BM_SolidBlockCanvasPath)
    ->ArgNames({"pixels", "worker"})
    ->Args({800, 0})
    ->Args({800, 1})
    ->Args({1600, 0})
    ->Args({1600, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The render painted in colour mode 0 into a surface of the canvas's size.
void BM_SolidBlockRenderAndPaint(benchmark::State& state)
{
    const int pixels = static_cast<int>(state.range(0));
    CBlockSolid block;
    MakeBlock(block);
    CPaintNormal surface;
    surface.SetSize(pixels, pixels);
    surface.SetPictureSize(pixels, pixels);
    surface.zoom = pixels / 800.0;
    auto renderAndPaint = [&] {
        Invalidate(block);
        return block.UpdateBuffer(BufferObjectIcon, surface, nullptr, UpdateUrgencyFull, nullptr, nullptr) &&
               block.PaintBuffer(&surface, nullptr, BufferObjectIcon, nullptr);
    };
    TimeRenders(state, renderAndPaint);
}
BENCHMARK(BM_SolidBlockRenderAndPaint)->Arg(800)->Unit(benchmark::kMillisecond);

// QPainter filling the polygon of the same 20 points (no pen, aliased).
void BM_QPainterFillPolygon(benchmark::State& state)
{
    const int pixels = static_cast<int>(state.range(0));
    QImage image(pixels, pixels, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPolygonF polygon;
    for (const auto& [x, y] : ShapePoints())
        polygon << QPointF(x * pixels, y * pixels);
    for (auto _ : state) {
        QPainter painter(&image);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(40, 90, 160));
        painter.drawPolygon(polygon);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_QPainterFillPolygon)
    ->Arg(800)
    ->Arg(1600)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

} // namespace
