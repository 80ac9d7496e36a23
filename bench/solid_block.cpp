// A solid block of 20 points spanning an 800 x 800 canvas, rendered at full
// quality (outline, mask, weight grid, commit) and painted, beside Qt's
// QPainter filling the polygon of the same 20 points into an 800 x 800 QImage.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <cmath>
#include <utility>
#include <vector>

#include "blocks/block.h"
#include "blocks/types/solid_block.h"
#include "foundation/raster/view_geometry.h"

namespace {

constexpr int kCanvas = 800;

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
}

void Invalidate(CBlockSolid& block)
{
    block.renderBuffer.state = BufferMustRender;
    block.iconBuffer.state = BufferMustRender;
    block.head->InvalidateOutlines();
}

// Outline, mask and weight grid, committed into the render buffer.
void BM_SolidBlockRender(benchmark::State& state)
{
    CBlockSolid block;
    MakeBlock(block);
    CPaintNormalBase view;
    view.zoom = 1.0;
    for (auto _ : state) {
        Invalidate(block);
        if (!block.UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyFull, nullptr, nullptr))
            state.SkipWithError("render failed");
    }
    state.counters["rows"] = block.renderBuffer.cells.height;
}
BENCHMARK(BM_SolidBlockRender)->Unit(benchmark::kMillisecond);

// The same render, then painted in colour mode 0 into an 800 x 800 surface.
void BM_SolidBlockRenderAndPaint(benchmark::State& state)
{
    CBlockSolid block;
    MakeBlock(block);
    block.colorPair.first = CRgba{40, 90, 160, 255};
    CPaintNormal surface;
    surface.SetSize(kCanvas, kCanvas);
    surface.SetPictureSize(kCanvas, kCanvas);
    surface.zoom = 1.0;
    for (auto _ : state) {
        Invalidate(block);
        if (!block.UpdateBuffer(BufferObjectIcon, surface, nullptr, UpdateUrgencyFull, nullptr, nullptr) ||
            !block.PaintBuffer(&surface, nullptr, BufferObjectIcon, nullptr))
            state.SkipWithError("render failed");
    }
}
BENCHMARK(BM_SolidBlockRenderAndPaint)->Unit(benchmark::kMillisecond);

// QPainter filling the polygon of the same 20 points (no pen, aliased).
void BM_QPainterFillPolygon(benchmark::State& state)
{
    QImage image(kCanvas, kCanvas, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPolygonF polygon;
    for (const auto& [x, y] : ShapePoints())
        polygon << QPointF(x * kCanvas, y * kCanvas);
    for (auto _ : state) {
        QPainter painter(&image);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(40, 90, 160));
        painter.drawPolygon(polygon);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_QPainterFillPolygon)->Unit(benchmark::kMillisecond);

} // namespace
