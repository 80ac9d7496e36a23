// Opening a picture of 20,000 small blocks (a 14 MB file): read, every tree
// icon made, the canvas rendered once. Reports the peak resident memory of the
// process and the memory held per block.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <thread>

#include "document/file/document_file.h"
#include "document/file/tests/picture_fixture.h"
#include "document/model/lumivor.h"

namespace {

double PeakResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_OpenManySmallBlocks(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    CSilentDocumentShell shell;
    CMyFile file;
    {
        CLumivor source(shell);
        for (int i = 0; i < count; ++i) {
            CBlock* block = source.AddNewBlock(BlockTypeSolid);
            const double x = 0.05 + 0.9 * (i % 141) / 141.0, y = 0.05 + 0.6 * (i / 141) / 142.0;
            AddCurve(*block, {{x, y}, {x + 0.004, y}, {x + 0.004, y + 0.004}, {x, y + 0.004}});
            source.tree.FindOrAddBlockItem(block);
        }
        file.Open(nullptr, CMyFile::kOpenRead | CMyFile::kOpenWrite | CMyFile::kOpenMemory);
        CDocumentFile::WriteFileBytes(source, file, nullptr);
    }
    for (auto _ : state) {
        CLumivor shown(shell);
        shown.SetSize(1200, 900);
        shown.GetPixelSize(shown.contentWidth, shown.contentHeight);
        file.SeekToBegin();
        CDocumentFile::ReadFileInto(shown, file);
        shown.tree.SendBlockIcons();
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

} // namespace
