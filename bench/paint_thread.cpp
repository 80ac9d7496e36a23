// The paint thread composing a face-sized picture of 20 blocks of mixed types
// (solid, ring, hilltop, concenter, star, ridge, hair, eyebrow, eyelash; each
// a tenth to half of the canvas across, one brightness effector under a block)
// on a canvas 800 or 1600 pixels wide (aspect 0.75), with the thread's own
// surfaces and grids:
// - a full-quality pass that renders every block from scratch, with 0, 1 and 3
//   render pool threads besides the paint thread (one, two and four cores);
// - a full-quality pass with every buffer current (composition only);
// - the finished picture drawn onto the canvas (the user-interface thread's
//   part of every refresh);
// - a drag preview of one block of each type: a slider (its outline stays) or
//   its shape (its outline too) changed at the drag's urgency, after the
//   drag's first step (first_step_ms, which composes the layers); block_cpu_ms
//   is that block's own render at the urgency the pass gives a drag (a
//   draft), measured alone in CPU time, so that the rest of cpu_ms is what the
//   pass adds around it. Each drag runs twice, side by side: with the drafts'
//   reduced grids painted row by row (plain 0) and, as the reference, one
//   cell at a time, pixel by pixel (plain 1).
// - the first step of a drag: each step drags another block than the last,
//   so that every pass composes the layers below and above its block anew,
//   on the paint thread alone (one core) or with 3 pool threads;
// - the first step of the first drag in a process: each iteration forks a
//   process that builds the picture, renders it once at full quality and,
//   a second later, times its first drag step, side by side with the
//   repeated drag starts above.
// Each iteration is one notification to one finished picture, measured in
// wall time (the pass runs on the paint thread). The counters give the bytes
// the thread keeps between passes, those of the hair work grids kept between
// renders and those of the blocks' render buffers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <cmath>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/render_timing.h"
#include "blocks/render/hair_rendering.h"
#include "document/render/effect_layers.h"
#include "document/render/paint_thread.h"
#include "document/render/tests/paint_source_double.h"
#include "platform/clock.h"

namespace {

// The CPU time the calling thread has used, in milliseconds.
double ThreadCpuMilliseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// An ellipse of n points.
std::vector<std::pair<double, double>> Ellipse(int n, double rx, double ry)
{
    std::vector<std::pair<double, double>> points;
    for (int k = 0; k < n; ++k) {
        const double a = 2 * 3.141592653589793 * k / n;
        points.emplace_back(0.5 + rx * std::cos(a), 0.5 + ry * std::sin(a));
    }
    return points;
}

template <class T>
T& WithDefaultShape(CPaintSourceDouble& source)
{
    T* block = source.document.blocks.AddNew<T>();
    block->BuildDefaultShape();
    return *block;
}

// The picture: a face, hair, brows, lashes and a few ornaments.
struct CPicture {
    explicit CPicture(int width, int renderThreads = -1) : source(width)
    {
        auto add = [&](CBlock& block, double cx, double cy, double size) {
            Place(block, cx, cy, size);
            source.roots.push_back(&block);
        };
        auto solid = [&](CRgba k) -> CBlock& { return source.Add<CBlockSolid>(Ellipse(24, 0.3, 0.4), k); };
        auto ring = [&](CRgba k) -> CBlock& {
            CBlock& b = source.Add<CBlockRing>(Ellipse(8, 0.3, 0.25), k);
            for (CCurvePoint* p = b.head->points.head; p != nullptr; p = p->next)
                p->width = b.GetDefaultPointWidth();
            b.colorPair.second = CRgba{255, 255, 255, 255};
            return b;
        };
        auto hilltop = [&](CRgba k) -> CBlock& {
            CBlock& b = source.Add<CBlockHilltop>(Ellipse(7, 0.35, 0.3), k);
            b.SetDefaultSettings(b.gradientSets);
            b.colorPair.second = CRgba{255, 230, 210, 255};
            return b;
        };
        add(solid(CRgba{240, 200, 170, 255}), 0.5, 0.36, 0.5);   // face
        add(hilltop(CRgba{230, 180, 150, 255}), 0.5, 0.42, 0.3); // cheeks and nose
        add(WithDefaultShape<CBlockHair>(source), 0.5, 0.2, 0.5);
        add(ring(CRgba{250, 250, 250, 255}), 0.4, 0.33, 0.1); // eyes
        add(ring(CRgba{250, 250, 250, 255}), 0.6, 0.33, 0.1);
        add(solid(CRgba{60, 90, 140, 255}), 0.4, 0.33, 0.1); // irises
        add(solid(CRgba{60, 90, 140, 255}), 0.6, 0.33, 0.1);
        add(WithDefaultShape<CBlockEyebrow>(source), 0.4, 0.27, 0.12);
        add(WithDefaultShape<CBlockEyebrow>(source), 0.6, 0.27, 0.12);
        add(WithDefaultShape<CBlockEyelash>(source), 0.4, 0.31, 0.12);
        add(WithDefaultShape<CBlockEyelash>(source), 0.6, 0.31, 0.12);
        add(hilltop(CRgba{200, 90, 90, 255}), 0.5, 0.52, 0.14); // mouth
        add(ring(CRgba{180, 60, 60, 255}), 0.5, 0.52, 0.12);    // lips
        add(WithDefaultShape<CBlockConcenter>(source), 0.2, 0.6, 0.2);
        add(WithDefaultShape<CBlockConcenter>(source), 0.8, 0.6, 0.2);
        add(WithDefaultShape<CBlockStar>(source), 0.12, 0.12, 0.12);
        add(WithDefaultShape<CBlockStar>(source), 0.88, 0.12, 0.1);
        add(WithDefaultShape<CBlockRidge>(source), 0.5, 0.66, 0.4); // collar
        add(WithDefaultShape<CBlockRidge>(source), 0.3, 0.5, 0.15);
        add(solid(CRgba{90, 60, 40, 255}), 0.85, 0.4, 0.15);

        // A brightness effector over the face's upper half.
        CBlock& light = source.Add<CBlockSolid>(Ellipse(16, 0.3, 0.2), CRgba{0, 0, 0, 255});
        Place(light, 0.5, 0.28, 0.4);
        light.colorMode = ColorModeBrightness;
        light.brightness = 0.2;
        light.topType = 1;
        source.under[source.roots[0]] = {&light};

        // The worker's clock runs a burst's gap ahead at every full-quality
        // notification: back-to-back passes would otherwise look like a
        // user's burst of changes and run as drafts.
        thread.m_urgency.SetTickSource([this] { return GetTickCount() + skipped.load(); });
        thread.SetLowestPriority(false);
        if (renderThreads >= 0)
            thread.SetRenderThreads(renderThreads);
        thread.Start();
    }
    ~CPicture() { thread.Stop(); }

    // Every buffer (and, with outlines, every outline) must render again.
    void Invalidate(CBlock& block, bool outlines)
    {
        CCriticalSectionLock guard(block.renderLock);
        block.renderBuffer.state = BufferMustRender;
        for (CCurve* c = block.head; outlines && c != nullptr; c = CBlock::GetNext(c))
            c->InvalidateOutlines();
    }
    void InvalidateAll()
    {
        CBlockList::CNodeHeader* cursor = source.document.blocks.head;
        while (CBlock* b = source.document.blocks.GetNext(cursor))
            Invalidate(*b, true);
    }
    // One notification, waited for until its picture is ready.
    bool Pass(EUpdateUrgency urgency)
    {
        const int before = source.ready.load();
        if (urgency == UpdateUrgencyFull)
            skipped += CUpdateUrgency::kBurstGap;
        thread.Notify(urgency);
        return source.WaitForPictures(before + 1) && WaitUntil([&] { return !thread.IsBusy(); });
    }
    void Report(benchmark::State& state)
    {
        state.counters["kept_MB"] = static_cast<double>(thread.GetHeldBytes()) / (1 << 20);
        state.counters["hair_grids_MB"] = static_cast<double>(KeptHairGridBytes()) / (1 << 20);
        size_t buffers = 0;
        CBlockList::CNodeHeader* cursor = source.document.blocks.head;
        while (CBlock* b = source.document.blocks.GetNext(cursor))
            buffers += GridBytes(b->renderBuffer.cells) + GridBytes(b->renderBuffer.secondValues);
        state.counters["block_buffers_MB"] = static_cast<double>(buffers) / (1 << 20);
    }

    CPaintSourceDouble source;
    std::atomic<uint32_t> skipped{0};
    CBackgroundThreadPaint thread{source};
};

void BM_PaintPassFromScratch(benchmark::State& state)
{
    CPicture picture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    picture.InvalidateAll();
    picture.Pass(UpdateUrgencyFull);
    const double cpuBefore = ProcessCpuMilliseconds();
    for (auto _ : state) {
        picture.InvalidateAll();
        if (!picture.Pass(UpdateUrgencyFull))
            state.SkipWithError("no picture");
    }
    state.counters["cpu_ms"] =
        (ProcessCpuMilliseconds() - cpuBefore) / std::max<double>(1, state.iterations());
    picture.Report(state);
}
// Width, render pool threads.
BENCHMARK(BM_PaintPassFromScratch)
    ->ArgsProduct({{800, 1600}, {0, 1, 3}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

void BM_PaintPassComposition(benchmark::State& state)
{
    CPicture picture(static_cast<int>(state.range(0)));
    picture.Pass(UpdateUrgencyFull);
    const double cpuBefore = ProcessCpuMilliseconds();
    for (auto _ : state) {
        if (!picture.Pass(UpdateUrgencyFull))
            state.SkipWithError("no picture");
    }
    state.counters["cpu_ms"] =
        (ProcessCpuMilliseconds() - cpuBefore) / std::max<double>(1, state.iterations());
    picture.Report(state);
}
BENCHMARK(BM_PaintPassComposition)
    ->Arg(800)
    ->Arg(1600)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

// The finished picture drawn onto the canvas, as the user-interface thread
// does on every refresh: the display copy's pixels and hit records into a
// surface of the canvas's view (with an alpha map and records, as the canvas
// has), margins and canvas first.
void BM_DrawPictureOnCanvas(benchmark::State& state)
{
    CPicture picture(static_cast<int>(state.range(0)));
    picture.Pass(UpdateUrgencyFull);
    CPaintNormal canvas;
    canvas.CopyView(picture.source.GetCanvasView());
    canvas.SetObjectInfoEnabled(true);
    canvas.SetAlphaEnabled(true);
    canvas.SetSize(canvas.width, canvas.height);
    for (auto _ : state) {
        if (!picture.thread.DrawTo(canvas, 255, true))
            state.SkipWithError("nothing to draw");
    }
}
BENCHMARK(BM_DrawPictureOnCanvas)->Arg(800)->Arg(1600)->Unit(benchmark::kMillisecond);

// One block of each type in the picture: solid (the face), hilltop, hair,
// ring, eyebrow, eyelash, concenter, star, ridge.
constexpr int kOneOfEachType[] = {0, 1, 2, 3, 7, 9, 13, 15, 17};

const char* TypeOfRoot(int index)
{
    switch (index) {
    case 0:
        return "solid";
    case 1:
        return "hilltop";
    case 2:
        return "hair";
    case 3:
        return "ring";
    case 7:
        return "eyebrow";
    case 9:
        return "eyelash";
    case 13:
        return "concenter";
    case 15:
        return "star";
    case 17:
        return "ridge";
    default:
        return "";
    }
}

// A drag on one block: its buffer renders again at the drag's urgency, with
// its outlines too when its shape changes; the other 19 blocks are reused.
void BM_PaintPassDragPreview(benchmark::State& state)
{
    CPicture picture(static_cast<int>(state.range(0)));
    picture.Pass(UpdateUrgencyFull);
    CBlock& dragged = *picture.source.roots[static_cast<size_t>(state.range(1))];
    const bool shape = state.range(2) != 0;
    SetPlainTransformedPaint(state.range(3) != 0);
    state.SetLabel(TypeOfRoot(static_cast<int>(state.range(1))));
    // The drag's first step composes the layers below and above the block
    // (the whole picture once); the steps measured follow it.
    const auto firstStart = std::chrono::steady_clock::now();
    picture.Invalidate(dragged, shape);
    if (!picture.Pass(UpdateUrgencyDragPreview))
        state.SkipWithError("no picture");
    state.counters["first_step_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - firstStart).count();
    const double cpuBefore = ProcessCpuMilliseconds();
    for (auto _ : state) {
        picture.Invalidate(dragged, shape);
        if (!picture.Pass(UpdateUrgencyDragPreview))
            state.SkipWithError("no picture");
    }
    state.counters["cpu_ms"] =
        (ProcessCpuMilliseconds() - cpuBefore) / std::max<double>(1, state.iterations());
    // The block's own render alone, on this thread, at the same view and clip.
    picture.thread.Pause();
    const CPaintNormalBase view = picture.source.GetCanvasView();
    const CRectangle clip{0, 0, view.width - 1, view.height - 1};
    constexpr int kAlone = 5;
    const double start = ThreadCpuMilliseconds();
    for (int i = 0; i < kAlone; ++i) {
        picture.Invalidate(dragged, shape);
        dragged.UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyDraft, nullptr, &clip);
    }
    const double alone = ThreadCpuMilliseconds() - start;
    picture.thread.Resume();
    SetPlainTransformedPaint(false);
    state.counters["block_cpu_ms"] = alone / kAlone;
    picture.Report(state);
}
void DragPreviewArguments(benchmark::internal::Benchmark* b)
{
    for (int width : {800, 1600})
        for (int block : kOneOfEachType)
            for (int shape : {0, 1})
                for (int plain : {0, 1})
                    b->Args({width, block, shape, plain});
}
// Width, dragged block, shape (0 a slider), plain paint of drafts (1 the
// reference).
BENCHMARK(BM_PaintPassDragPreview)
    ->Apply(DragPreviewArguments)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5);

// The first step of a drag, again and again: each step drags the next block
// of kOneOfEachType, a slider's step (its outline stays), so that the pass
// builds the layers around it afresh.
void BM_PaintPassDragStart(benchmark::State& state)
{
    CPicture picture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    picture.Pass(UpdateUrgencyFull);
    size_t next = 0;
    const double cpuBefore = ProcessCpuMilliseconds();
    for (auto _ : state) {
        const int index = kOneOfEachType[next++ % std::size(kOneOfEachType)];
        CBlock& dragged = *picture.source.roots[static_cast<size_t>(index)];
        picture.Invalidate(dragged, false);
        if (!picture.Pass(UpdateUrgencyDragPreview))
            state.SkipWithError("no picture");
    }
    state.counters["cpu_ms"] =
        (ProcessCpuMilliseconds() - cpuBefore) / std::max<double>(1, state.iterations());
    picture.Report(state);
}
// Width, render pool threads.
BENCHMARK(BM_PaintPassDragStart)
    ->ArgsProduct({{800, 1600}, {0, 3}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// Runs `measure` in a child process and returns what it measured (a negative
// value when the child failed): the child starts with the memory of this one
// but allocates afresh, as a process that has just started.
template <class F>
double InFreshProcess(F&& measure)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        const double value = measure();
        const bool written = write(pipeEnds[1], &value, sizeof value) == sizeof value;
        _exit(written ? 0 : 1);
    }
    close(pipeEnds[1]);
    double value = -1;
    if (child < 0 || read(pipeEnds[0], &value, sizeof value) != sizeof value)
        value = -1;
    close(pipeEnds[0]);
    int status = 0;
    if (child > 0)
        waitpid(child, &status, 0);
    return value;
}

// The first drag of a process: a slider's step on each type in turn (one a
// process), a second after the first picture, its first pass composing the
// layers around the block.
constexpr uint32_t kLookBeforeDragMs = 1000;
void BM_PaintPassFirstDragStart(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    size_t next = 0;
    for (auto _ : state) {
        const int index = kOneOfEachType[next++ % std::size(kOneOfEachType)];
        const double ms = InFreshProcess([&] {
            CPicture picture(width, threads);
            if (!picture.Pass(UpdateUrgencyFull))
                return -1.0;
            // The painter looks at the picture before the drag begins.
            Sleep(kLookBeforeDragMs);
            CBlock& dragged = *picture.source.roots[static_cast<size_t>(index)];
            picture.Invalidate(dragged, false);
            const auto start = std::chrono::steady_clock::now();
            if (!picture.Pass(UpdateUrgencyDragPreview))
                return -1.0;
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        });
        if (ms < 0) {
            state.SkipWithError("no picture");
            break;
        }
        state.SetIterationTime(ms / 1e3);
    }
}
// Width, render pool threads.
BENCHMARK(BM_PaintPassFirstDragStart)
    ->ArgsProduct({{800, 1600}, {0, 3}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(18);

} // namespace
