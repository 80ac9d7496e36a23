// How soon a changed value reaches the "tool" page as a rebuilt panel: a
// 20-block document with a selected hair block on the selection tab and its
// three workers running; the program's shell channel on a shared section of
// the benchmark's own, without a page host; the canvas as large as in the
// program's main window. One iteration dispatches the
// final value of the hair block's "Density" slider (as the dispatcher does on
// the user-interface thread: the setter, the notification of the workers and
// the undo record) and ends when the control worker has written the rebuilt
// panel into a big row of the section, the last step before the page host
// could read it. The target is 100 ms.
//
// Counters: median_ms and max_ms of the iterations; dispatch_ms, the part
// spent on the calling thread (the setter, the canvas refresh and the undo
// snapshot), while the control worker already builds; builds_per_change,
// panel builds per change (1: no build was abandoned for a newer request).
//
// Between iterations every worker is left to finish and the section is
// cleared, so each iteration starts from a quiet program.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "blocks/panel/setter_table.h"
#include "blocks/testing/panel_checks.h"
#include "document/edit/display_commands.h"
#include "document/file/document_file.h"
#include "document/file/tests/picture_fixture.h"
#include "document/lumivor.h"
#include "document/model/tests/document_setup.h"
#include "panels/tool_panel.h"
#include "plugin/shell_section.h"
#include "plugin/tests/test_section.h"
#include "shell/shell_channel.h"

namespace {

using Clock = std::chrono::steady_clock;

// The control worker's shell as the program has it once the pages are up.
class CBenchControlShell : public CControlThreadShell {
public:
    CBenchControlShell(CShellChannel& channel, CBackgroundThreadControl*& control)
        : m_channel(channel), m_control(control)
    {
    }
    bool IsChannelReady() const override { return true; }
    bool HasContainerWindow() const override { return true; }
    void UpdateToolPanel() override
    {
        const CBackgroundThreadControl* control = m_control;
        m_channel.UpdateToolPanel([control] { return CBackgroundThreadBase::ShouldStop(control); });
    }

private:
    CShellChannel& m_channel;
    CBackgroundThreadControl*& m_control;
};

struct CBenchProgram {
    CBenchProgram() : controlShell(channel, control), document(shell, &controlShell)
    {
        control = &document.ControlThread();
        AddSolidBlocks(document, 19);
        hair = static_cast<CBlockHair*>(document.AddNewBlock(BlockTypeHair));
        hair->BuildDefaultShape();
        for (CBlock* block : document.AllBlocks())
            document.Tree().FindOrAddBlockItem(block);
        document.SetAllSelected(false);
        hair->SetSelected(true);
        CDocumentSetup(document).SetPanelTab(PanelTabSelection);
        CDocumentSetup(document).SelectBlock(hair);
        // The canvas of the program's main window, so that the paint worker
        // renders the change at full quality beside the panel's build.
        document.SetSize(740, 770);
        document.DisplayCommands().OnZoomFile();
        channel.SetToolPanelGenerator([this] {
            ++builds;
            CString panel;
            BuildToolPanel(
                document, [this] { return CBackgroundThreadBase::ShouldStop(control); }, panel);
            return panel;
        });
        document.Start();
    }
    ~CBenchProgram() { document.StopBackgroundThreads(); }

    CSilentDocumentShell shell;
    CShellChannel channel;
    CBackgroundThreadControl* control = nullptr;
    CBenchControlShell controlShell;
    CLumivor document;
    CBlockHair* hair = nullptr;
    std::atomic<int> builds{0};
};

// Whether a big core-to-shell row holds a message the page has not taken.
bool PanelWritten()
{
    CShellSectionLock lock;
    for (int number = 0; number < kCoreToShellBigRowCount; ++number) {
        if (RowIsPending(CoreToShellRow(g_shell_section, number)))
            return true;
    }
    return false;
}

// Waits until no worker has work left (a render at full quality included).
void WaitUntilQuiet(CLumivor& document)
{
    for (int quietRounds = 0; quietRounds < 20;) {
        const bool busy = document.PaintThread().IsBusy() || document.PaintThread().GetPending() != 0 ||
                          document.ControlThread().IsBusy() || document.ControlThread().GetPending() != 0 ||
                          document.Tree().IsBusy() || document.Tree().GetPending() != 0;
        quietRounds = busy ? 0 : quietRounds + 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void BM_FinalValueToPanelInTheChannel(benchmark::State& state)
{
    CBenchProgram program;
    const SSetterCommand densities[] = {
        PanelSetterCommand(*program.hair, u"Hair::SetRowStepForDensity", 0.6),
        PanelSetterCommand(*program.hair, u"Hair::SetRowStepForDensity", 0.4)};
    std::vector<double> milliseconds;
    double dispatchMs = 0;
    int number = 0;
    for (auto _ : state) {
        state.PauseTiming();
        WaitUntilQuiet(program.document);
        ClearShellSection(g_shell_section);
        const SSetterCommand& command = densities[number++ % 2];
        state.ResumeTiming();

        const auto start = Clock::now();
        DispatchSetterCommand(program.document, command);
        dispatchMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        while (!PanelWritten())
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        milliseconds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    state.counters["dispatch_ms"] = dispatchMs / number;
    state.counters["builds_per_change"] = static_cast<double>(program.builds.load()) / number;
    std::sort(milliseconds.begin(), milliseconds.end());
    state.counters["median_ms"] = milliseconds.empty() ? 0.0 : milliseconds[milliseconds.size() / 2];
    state.counters["max_ms"] = milliseconds.empty() ? 0.0 : milliseconds.back();
}
BENCHMARK(BM_FinalValueToPanelInTheChannel)->Iterations(30)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
