// The tree thread's texts - types and topology - of 20,000 nested folders with
// an effector at the bottom, and the repair of the tree after a read.
#include <benchmark/benchmark.h>

#include "document/file/document_file.h"
#include "document/file/tests/picture_fixture.h"
#include "document/lumivor.h"
#include "pages/tool_page.h"

namespace {

void BM_TextsOfNestedFolders(benchmark::State& state)
{
    CSilentDocumentShell shell;
    CLumivor document(shell);
    AddNestedFolders(document, static_cast<int>(state.range(0)), ColorModeHue);
    for (auto _ : state) {
        benchmark::DoNotOptimize(tool_page::TypesText(document.Tree().TypeRows()));
        benchmark::DoNotOptimize(
            tool_page::TopologyText(document.AccessState().load(), document.Tree().TopologyRows()));
    }
}
BENCHMARK(BM_TextsOfNestedFolders)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_ValidateNestedFolders(benchmark::State& state)
{
    CSilentDocumentShell shell;
    CLumivor document(shell);
    AddNestedFolders(document, static_cast<int>(state.range(0)), ColorModeHue);
    for (auto _ : state)
        document.Tree().Validate();
}
BENCHMARK(BM_ValidateNestedFolders)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace
