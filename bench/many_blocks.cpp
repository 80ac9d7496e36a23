// Pictures of 20,000 small solid blocks (a 14 MB file), each with its item in
// the block tree, all of them shown:
// - opening one: read, every tree icon made, the canvas rendered once; reports
//   the peak resident memory of the process;
// - an edit that comes while the whole picture renders again (every buffer
//   stale, as after a refresh), some milliseconds into that pass: the time
//   the edit waits for the paint thread to let go (the window is frozen for
//   that long);
// - a change to one block once the picture is complete after "zoom all", and
//   one right after a refresh: the edit's wait and the time from the change
//   to the finished picture that shows it;
// - a block deleted: the time the user-interface thread spends on it.
// Pictures of few blocks with long curves:
// - a 20,000-point curve in a block of each type: from the start of the
//   paint thread to the first picture;
// - a curve of 50,000 points each following the next, in a ring: a change
//   to one of its points, to the picture that shows it.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>
#include <vector>
#include <thread>

#include "bench/big_documents.h"

namespace {

double PeakResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The file of `count` small square blocks in rows over the canvas.
void WriteManyBlocks(CMyFile& file, int count)
{
    big_documents::WriteDocument(file,
                                 [&](CLumivor& source) { big_documents::AddManyBlocks(source, count); });
}

// The picture read from the file (or made by `make`) into a 1200 x 900
// canvas, shown whole ("zoom all") and rendered once.
struct CShownPicture {
    explicit CShownPicture(CMyFile& file)
        : CShownPicture([&](CLumivor& document) {
              file.SeekToBegin();
              CDocumentFile::ReadFileInto(document, file);
          })
    {
    }
    template <class Make>
    explicit CShownPicture(Make&& make) : document(shell)
    {
        document.SetSize(1200, 900);
        document.GetPixelSize(document.contentWidth, document.contentHeight);
        make(document);
        document.DisplayCommands().OnZoomAll(true);
        document.Start();
        const auto start = Clock::now();
        document.InvalidateAndRender(UpdateUrgencyFull, nullptr, nullptr);
        rendered = big_documents::WaitForPicture(document);
        firstPictureMs = MillisecondsSince(start);
    }
    ~CShownPicture() { document.StopBackgroundThreads(); }

    // Moves a point of the block by a hair, as a drag of it ends; returns
    // how long the edit waited for the workers, in milliseconds.
    double ChangeBlock(int index, double step)
    {
        CBlock* block = document.AllBlocks()[static_cast<size_t>(index)];
        const auto start = Clock::now();
        document.BeginEdit(block, block->head);
        const double waited = MillisecondsSince(start);
        // A picture finished before the edit does not show it.
        document.PaintThread().newPicture = false;
        block->head->points.head->x += step;
        document.EndEdit();
        return waited;
    }

    CSilentDocumentShell shell;
    CLumivor document;
    bool rendered = false;
    double firstPictureMs = 0;
};

void BM_OpenManySmallBlocks(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    CSilentDocumentShell shell;
    CMyFile file;
    WriteManyBlocks(file, count);
    for (auto _ : state) {
        CLumivor shown(shell);
        shown.SetSize(1200, 900);
        shown.GetPixelSize(shown.contentWidth, shown.contentHeight);
        file.SeekToBegin();
        CDocumentFile::ReadFileInto(shown, file);
        shown.Tree().SendBlockIcons();
        shown.Start();
        shown.InvalidateAndRender(UpdateUrgencyFull, nullptr, nullptr);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (!shown.PaintThread().newPicture.load() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!shown.PaintThread().newPicture.load())
            state.SkipWithError("the canvas was not rendered");
        shown.StopBackgroundThreads();
    }
    state.counters["file_mb"] = file.GetLength() / 1048576.0;
    state.counters["peak_rss_mb"] = PeakResidentMegabytes();
}
BENCHMARK(BM_OpenManySmallBlocks)->Arg(20000)->Iterations(1)->Unit(benchmark::kSecond);

// An edit some milliseconds into a pass that renders every block again: the
// time the edit waits (manual time), and the time from the edit to the
// picture after it.
void BM_EditDuringRedraw(benchmark::State& state)
{
    CMyFile file;
    WriteManyBlocks(file, static_cast<int>(state.range(0)));
    CShownPicture picture(file);
    if (!picture.rendered)
        state.SkipWithError("the canvas was not rendered");
    double slowest = 0, toPicture = 0;
    int changed = 0;
    for (auto _ : state) {
        picture.document.DisplayCommands().OnRefresh();
        std::this_thread::sleep_for(std::chrono::milliseconds(state.range(1)));
        const auto start = Clock::now();
        const double waited = picture.ChangeBlock(changed++, 1e-4);
        state.SetIterationTime(waited / 1e3);
        slowest = std::max(slowest, waited);
        if (!big_documents::WaitForPicture(picture.document))
            state.SkipWithError("no picture after the edit");
        toPicture += MillisecondsSince(start);
    }
    state.counters["slowest_wait_ms"] = slowest;
    state.counters["to_picture_ms"] = toPicture / std::max<double>(1, state.iterations());
}
// Blocks, milliseconds into the pass.
BENCHMARK(BM_EditDuringRedraw)
    ->Args({20000, 20})
    ->Args({20000, 300})
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A change to one block of the complete picture after "zoom all", or right
// after a refresh (whose pass then renders every block): wall time from the
// change to the picture that shows it; wait_ms is the edit's own wait.
void BM_ChangeOneBlock(benchmark::State& state)
{
    CMyFile file;
    WriteManyBlocks(file, static_cast<int>(state.range(0)));
    CShownPicture picture(file);
    if (!picture.rendered)
        state.SkipWithError("the canvas was not rendered");
    const bool afterRefresh = state.range(1) != 0;
    state.SetLabel(afterRefresh ? "after a refresh" : "after zoom all");
    double waits = 0;
    int changed = 0;
    for (auto _ : state) {
        if (afterRefresh)
            picture.document.DisplayCommands().OnRefresh();
        const auto start = Clock::now();
        waits += picture.ChangeBlock(changed++, 1e-4);
        if (!big_documents::WaitForPicture(picture.document))
            state.SkipWithError("no picture after the change");
        state.SetIterationTime(MillisecondsSince(start) / 1e3);
    }
    state.counters["wait_ms"] = waits / std::max<double>(1, state.iterations());
}
// Blocks, after a refresh (1) or after "zoom all" (0).
BENCHMARK(BM_ChangeOneBlock)
    ->Args({20000, 0})
    ->Args({20000, 1})
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A tree edit on the user-interface thread: one block deleted (its item
// removed, the tree validated), until the call returns; the picture follows.
void BM_DeleteOneBlock(benchmark::State& state)
{
    CMyFile file;
    WriteManyBlocks(file, static_cast<int>(state.range(0)));
    CShownPicture picture(file);
    if (!picture.rendered)
        state.SkipWithError("the canvas was not rendered");
    for (auto _ : state) {
        CBlock* block = picture.document.AllBlocks().back();
        const auto start = Clock::now();
        picture.document.DeleteBlock(block);
        state.SetIterationTime(MillisecondsSince(start) / 1e3);
        if (!big_documents::WaitForPicture(picture.document))
            state.SkipWithError("no picture after the edit");
    }
}
BENCHMARK(BM_DeleteOneBlock)->Arg(20000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// A block of each type with one 20,000-point curve: from the start of the
// paint thread to its first picture (one iteration), and the process's peak
// resident memory.
void BM_ShowLongCurves(benchmark::State& state)
{
    const int points = static_cast<int>(state.range(0));
    for (auto _ : state) {
        CShownPicture picture([&](CLumivor& document) { big_documents::AddLongCurves(document, points); });
        if (!picture.rendered)
            state.SkipWithError("the canvas was not rendered");
        state.SetIterationTime(picture.firstPictureMs / 1e3);
    }
    state.counters["peak_rss_mb"] = PeakResidentMegabytes();
}
BENCHMARK(BM_ShowLongCurves)->Arg(20000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A ring of follow links: a solid block's curve whose every point follows
// the next, the last the first. Each iteration moves one point of it, as an
// edit does: from the change to the picture.
void BM_ChangeFollowRing(benchmark::State& state)
{
    const int points = static_cast<int>(state.range(0));
    CShownPicture picture([&](CLumivor& document) { big_documents::AddFollowRing(document, points); });
    if (!picture.rendered)
        state.SkipWithError("the canvas was not rendered");
    state.counters["first_picture_ms"] = picture.firstPictureMs;
    double waits = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        waits += picture.ChangeBlock(0, 1e-3);
        if (!big_documents::WaitForPicture(picture.document))
            state.SkipWithError("no picture after the change");
        state.SetIterationTime(MillisecondsSince(start) / 1e3);
    }
    state.counters["wait_ms"] = waits / std::max<double>(1, state.iterations());
}
BENCHMARK(BM_ChangeFollowRing)->Arg(50000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
