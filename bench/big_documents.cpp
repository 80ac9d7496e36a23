// Big documents opened and changed the way the program does it, with the
// user-interface thread's share of every step measured apart:
// - the document file read into the shown document (the view reset and fitted
//   to the canvas, the opening recorded in the undo history), the three
//   workers started and the tree's texts worded for the pages by the real
//   page writer (its rows are dropped, as the channel drops a text too long
//   for a row);
// - "zoom all" once the first picture is shown;
// - a change to one block as the page's word makes it (the command, then the
//   undo history's entry), right after the picture of "zoom all" or right
//   after a refresh: the command's and the history's time on the
//   user-interface thread, the time to the paint thread's picture that shows
//   the change and the canvas's draw of it; the iteration's time is the whole,
//   from the word to the drawn canvas.
// Shapes: 20,000 small solid blocks (a 14 MB file); a block of each type with
// a 20,000-point curve (from the opening to the first drawn picture); a
// 50,000-point ring of follow links (a change to one of its points).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "bench/big_documents.h"
#include "pages/page_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double PeakResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The program's shell without windows: the pages' texts are worded by the
// page writer and counted, nothing else is shown.
class CWordingShell : public CSilentDocumentShell {
public:
    CPageSink& Pages() override { return m_pages; }

    std::atomic<int64_t> wordedUnits{0};

private:
    CPageWriter m_pages{[this](const CPageRow& row) { wordedUnits += row.text.GetLength(); }};
};

// The times of one step, in milliseconds.
struct CStepTimes {
    double command = 0; // the command on the user-interface thread
    double history = 0; // its undo entry
    double picture = 0; // from the step's start to the paint thread's picture
    double draw = 0;    // the canvas's draw of that picture
    double total = 0;
};

// A document opened in a 1200 x 900 view as the program opens a file.
class CProgramDocument {
public:
    explicit CProgramDocument(CMyFile& file) : document(shell)
    {
        document.SetSize(1200, 900);
        const auto start = Clock::now();
        file.SeekToBegin();
        CDocumentFile::ReadFileInto(document, file, [this] {
            document.ResetDocument(false);
            document.DisplayCommands().OnZoomFile();
        });
        document.History().Add(CString(u"file_open;big.lumivor"));
        document.Start();
        document.InvalidateAndRender(UpdateUrgencyFull, nullptr, nullptr);
        shown = ShowNextPicture();
        openMs = MillisecondsSince(start);
    }
    ~CProgramDocument() { document.StopBackgroundThreads(); }

    // Waits for the paint thread's picture and draws the canvas with it, as
    // the view's timer does.
    bool ShowNextPicture()
    {
        if (!big_documents::WaitForPicture(document))
            return false;
        document.Refresh();
        return true;
    }

    // Runs `command` as the word's dispatch does, records `word` in the
    // history and shows the picture that follows.
    template <class Command>
    CStepTimes Step(const CString& word, Command&& command)
    {
        CStepTimes times;
        document.PaintThread().newPicture = false;
        const auto start = Clock::now();
        command();
        times.command = MillisecondsSince(start);
        const auto recorded = Clock::now();
        if (!word.IsEmpty())
            document.History().Add(word);
        times.history = MillisecondsSince(recorded);
        const bool pictured = big_documents::WaitForPicture(document);
        times.picture = MillisecondsSince(start);
        const auto drawn = Clock::now();
        document.Refresh();
        times.draw = MillisecondsSince(drawn);
        times.total = MillisecondsSince(start);
        if (!pictured)
            times.total = -1;
        return times;
    }

    // Brightness of one block, as its slider's final value sets it.
    CStepTimes ChangeBrightness(int index, double value)
    {
        CBlock* block = document.AllBlocks()[static_cast<size_t>(index)];
        CString word;
        word.Format(u"block_set_bright;0x%p;%0.3f;1;", StreamIdField(block->GetStreamId()), value);
        return Step(word,
                    [&] { document.BlockCommands().OnBlockSetBright(block, value, UpdateUrgencyFull); });
    }

    CWordingShell shell;
    CLumivor document;
    bool shown = false;
    double openMs = 0;
};

void Report(benchmark::State& state, const CStepTimes& sum, int steps)
{
    const double n = std::max(steps, 1);
    state.counters["command_ms"] = sum.command / n;
    state.counters["history_ms"] = sum.history / n;
    state.counters["picture_ms"] = sum.picture / n;
    state.counters["draw_ms"] = sum.draw / n;
}

// One timed step: its whole time is the iteration's, its parts are summed.
void Count(benchmark::State& state, CStepTimes& sum, int& steps, const CStepTimes& step)
{
    if (step.total < 0)
        state.SkipWithError("no picture after the change");
    state.SetIterationTime(step.total / 1e3);
    sum.command += step.command;
    sum.history += step.history;
    sum.picture += step.picture;
    sum.draw += step.draw;
    sum.total += step.total;
    ++steps;
}

// 20,000 blocks: a change right after "zoom all" (0) or after a refresh (1).
void BM_ChangeInBigDocument(benchmark::State& state)
{
    CMyFile file;
    big_documents::WriteDocument(file, [&](CLumivor& d) { big_documents::AddManyBlocks(d, 20000); });
    CProgramDocument program(file);
    if (!program.shown)
        state.SkipWithError("the document was not shown");
    const bool afterRefresh = state.range(0) != 0;
    state.SetLabel(afterRefresh ? "after a refresh" : "after zoom all");
    state.counters["open_ms"] = program.openMs;
    program.Step(CString(), [&] { program.document.DisplayCommands().OnZoomAll(true); });
    CStepTimes sum;
    int steps = 0;
    for (auto _ : state) {
        // The refresh's pass has just begun when the change comes.
        if (afterRefresh)
            program.document.DisplayCommands().OnRefresh();
        Count(state, sum, steps, program.ChangeBrightness(steps * 37, 0.1 + 0.01 * steps));
    }
    Report(state, sum, steps);
    state.counters["peak_rss_mb"] = PeakResidentMegabytes();
}
BENCHMARK(BM_ChangeInBigDocument)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A block of each type with a 20,000-point curve: from the opening of the
// file to the first drawn picture.
void BM_OpenLongCurves(benchmark::State& state)
{
    CMyFile file;
    big_documents::WriteDocument(file, [&](CLumivor& d) { big_documents::AddLongCurves(d, 20000); });
    for (auto _ : state) {
        CProgramDocument program(file);
        if (!program.shown)
            state.SkipWithError("the document was not shown");
        state.SetIterationTime(program.openMs / 1e3);
    }
    state.counters["peak_rss_mb"] = PeakResidentMegabytes();
}
BENCHMARK(BM_OpenLongCurves)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The 50,000-point ring: one point moved as a drag of it ends.
void BM_ChangeBigFollowRing(benchmark::State& state)
{
    CMyFile file;
    big_documents::WriteDocument(file, [&](CLumivor& d) { big_documents::AddFollowRing(d, 50000); });
    CProgramDocument program(file);
    if (!program.shown)
        state.SkipWithError("the document was not shown");
    CLumivor& document = program.document;
    CStepTimes sum;
    int steps = 0;
    for (auto _ : state) {
        CBlock* block = document.AllBlocks().front();
        Count(state, sum, steps, program.Step(CString(u"point_move"), [&] {
            document.BeginEdit(block, block->head);
            block->head->points.head->x += 1e-3;
            document.EndEdit();
        }));
    }
    Report(state, sum, steps);
}
BENCHMARK(BM_ChangeBigFollowRing)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The bounding box of the 50,000-point ring, which the tree's icon of the
// block asks for: each point's follow root walked on its own (the reference,
// 0) against CBlock::GetBoundingBox (1).
void BM_FollowRingBoundingBox(benchmark::State& state)
{
    CSilentDocumentShell shell;
    CLumivor document(shell);
    big_documents::AddFollowRing(document, static_cast<int>(state.range(1)));
    const CBlock& block = *document.AllBlocks().front();
    const bool reference = state.range(0) == 0;
    state.SetLabel(reference ? "a walk for each point" : "GetBoundingBox");
    for (auto _ : state) {
        double left = 1e100, top = 1e100, right = -1e100, bottom = -1e100;
        if (reference) {
            for (const CCurvePoint* p = block.head->points.head; p != nullptr; p = p->next) {
                const CCurvePoint* root = p->GetFollowRoot();
                left = std::min(left, root->x);
                right = std::max(right, root->x);
                top = std::min(top, root->y);
                bottom = std::max(bottom, root->y);
            }
        } else {
            block.GetBoundingBox(left, top, right, bottom);
        }
        benchmark::DoNotOptimize(left + top + right + bottom);
    }
}
BENCHMARK(BM_FollowRingBoundingBox)
    ->Args({0, 50000})
    ->Args({1, 50000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
