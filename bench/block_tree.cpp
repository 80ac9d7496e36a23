// The tree thread's texts - types and topology - of 20,000 nested folders with
// an effector at the bottom.
#include <benchmark/benchmark.h>

#include "document/file/document_file.h"
#include "document/model/lumivor.h"

namespace {

void BM_TextsOfNestedFolders(benchmark::State& state)
{
    const int depth = static_cast<int>(state.range(0));
    CSilentDocumentShell shell;
    CLumivor document(shell);
    CTreeItem* folder = nullptr;
    for (int i = 0; i < depth; ++i) {
        CTreeItem* inner = document.tree.AddNew();
        inner->name = u"folder";
        inner->parent = folder;
        folder = inner;
    }
    CBlock* block = document.AddNew(BlockTypeSolid);
    block->colorMode = ColorModeHue;
    document.tree.FindOrAddBlockItem(block)->parent = folder;
    for (auto _ : state) {
        benchmark::DoNotOptimize(document.tree.BuildTypesText());
        benchmark::DoNotOptimize(document.tree.BuildTopologyText());
    }
}
BENCHMARK(BM_TextsOfNestedFolders)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace
