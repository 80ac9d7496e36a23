// Saving and opening a document of 20 blocks with a background picture, and
// taking one undo snapshot of it (time and size).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "document/file/document_file.h"
#include "document/file/tests/picture_fixture.h"
#include "document/lumivor.h"
#include "platform/format.h"

namespace {

// The document of the benchmarks and the file it is saved to.
struct CBenchDocument {
    CBenchDocument() : document(shell)
    {
        AddSolidBlocks(document, 20);
        document.Background().LoadFromBytes(EncodedPicture(640, 480, 40));
        document.Background().path = u"/nonexistent/trace.png";
        const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                           ("lumivor_bench_" + std::to_string(::getpid()) + ".lumivor");
        path = FromUtf8(file.string().c_str());
    }
    ~CBenchDocument() { std::filesystem::remove(ToUtf8Std(path.View())); }

    CSilentDocumentShell shell;
    CLumivor document;
    CString path;
};

// Save with the fallback preview: the section, the checksum and the write
// through a temporary file (flushed to disk).
void BM_SaveDocument(benchmark::State& state)
{
    CBenchDocument bench;
    for (auto _ : state) {
        if (!CDocumentFile::Save(bench.document, bench.path, nullptr))
            state.SkipWithError("save failed");
    }
    state.counters["file_bytes"] =
        static_cast<double>(std::filesystem::file_size(ToUtf8Std(bench.path.View())));
}
BENCHMARK(BM_SaveDocument)->Unit(benchmark::kMillisecond);

// Save with the preview rendered by the document's paint thread.
void BM_SaveDocumentWithPreview(benchmark::State& state)
{
    CBenchDocument bench;
    bench.document.Start();
    for (auto _ : state) {
        CPaintThreadPreview preview;
        if (!CDocumentFile::Save(bench.document, bench.path, &preview))
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_SaveDocumentWithPreview)->Unit(benchmark::kMillisecond);

void BM_OpenDocument(benchmark::State& state)
{
    CBenchDocument bench;
    CDocumentFile::Save(bench.document, bench.path, nullptr);
    CSilentDocumentShell shell;
    CLumivor target(shell);
    for (auto _ : state) {
        if (!CDocumentFile::Open(target, bench.path).ok)
            state.SkipWithError("open failed");
    }
}
BENCHMARK(BM_OpenDocument)->Unit(benchmark::kMillisecond);

void BM_UndoSnapshot(benchmark::State& state)
{
    CBenchDocument bench;
    CMyFile snapshot;
    for (auto _ : state) {
        CDocumentFile::WriteSnapshot(bench.document, snapshot);
        benchmark::DoNotOptimize(snapshot.GetBuffer());
    }
    state.counters["snapshot_bytes"] = static_cast<double>(snapshot.GetLength());
}
BENCHMARK(BM_UndoSnapshot)->Unit(benchmark::kMicrosecond);

// An edit recorded in a history that holds its 100 entries already: the
// snapshot, the comparison with the current entry, the copy, the shared
// picture and the memory bound. Beside BM_UndoSnapshot, which is the snapshot
// alone, it shows what the history adds to an edit.
void BM_RecordEdit(benchmark::State& state)
{
    CBenchDocument bench;
    CLumivor& doc = bench.document;
    CBlock* block = doc.AllBlocks()[0];
    int edits = 0;
    doc.History().Add(u"file_new");
    for (; edits < CHistory::kEntries; ++edits) {
        block->name = FormatText(u"Block %d", edits);
        doc.History().Add(u"block_set_name");
    }
    for (auto _ : state) {
        block->name = FormatText(u"Block %d", ++edits);
        doc.History().Add(u"block_set_name");
    }
    state.counters["held_bytes"] = static_cast<double>(doc.History().GetHeldBytes());
}
BENCHMARK(BM_RecordEdit)->Unit(benchmark::kMicrosecond);

// Restoring a snapshot: read into a fresh document and moved into the shown one.
void BM_RestoreSnapshot(benchmark::State& state)
{
    CBenchDocument bench;
    CMyFile snapshot;
    CDocumentFile::WriteSnapshot(bench.document, snapshot);
    for (auto _ : state)
        CDocumentFile::ReadSnapshot(bench.document, snapshot);
}
BENCHMARK(BM_RestoreSnapshot)->Unit(benchmark::kMillisecond);

} // namespace
