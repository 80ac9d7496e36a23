// Building the tool panel of a 20-block document with a selected hair block
// on the selection tab: the header with the block's icon, the block page with
// its curve icons and the hair block's own controls (whose icon sliders
// render thumbnails every time). Once with the block's icon as the last
// build left it, once after an edit of the block made its icon stale.
#include <benchmark/benchmark.h>

#include "document/file/document_file.h"
#include "document/file/tests/picture_fixture.h"
#include "document/lumivor.h"
#include "document/model/tests/document_setup.h"
#include "panels/tool_panel.h"

namespace {

struct CBenchDocument {
    CBenchDocument() : document(shell)
    {
        AddSolidBlocks(document, 19);
        hair = static_cast<CBlockHair*>(document.AddNewBlock(BlockTypeHair));
        hair->BuildDefaultShape();
        document.Tree().FindOrAddBlockItem(hair);
        CDocumentSetup(document).SetPanelTab(PanelTabSelection);
        CDocumentSetup(document).SelectBlock(hair);
        // The request publishes the selection the control thread's build shows.
        document.NotifyControl();
    }

    CSilentDocumentShell shell;
    CLumivor document;
    CBlockHair* hair = nullptr;
};

void BuildPanel(benchmark::State& state, bool afterEdit)
{
    CBenchDocument bench;
    CString panel;
    for (auto _ : state) {
        if (afterEdit)
            bench.hair->iconBuffer.state = BufferMustRender;
        if (!BuildToolPanel(bench.document, {}, panel)) {
            state.SkipWithError("build abandoned");
            break;
        }
    }
    state.counters["characters"] = panel.GetLength();
}

void BM_ToolPanelSelectedHairBlock(benchmark::State& state)
{
    BuildPanel(state, false);
}
BENCHMARK(BM_ToolPanelSelectedHairBlock)->Unit(benchmark::kMillisecond);

void BM_ToolPanelSelectedHairBlockAfterEdit(benchmark::State& state)
{
    BuildPanel(state, true);
}
BENCHMARK(BM_ToolPanelSelectedHairBlockAfterEdit)->Unit(benchmark::kMillisecond);

} // namespace
