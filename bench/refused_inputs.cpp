// Refusing what a small or sparse file declares: a background picture of
// 12000 x 12000 pixels in 68 bytes (in a document being read, and alone), and
// a 3 GB file that is no document.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "document/file/document_file.h"
#include "document/file/tests/picture_fixture.h"
#include "document/lumivor.h"

namespace {

// Saves the document into a memory file and copies the bytes out, since the buffer belongs to the
// local file object.
std::vector<uint8_t> FileBytes(CLumivor& document)
{
    CMyFile out;
    out.Open(nullptr, CMyFile::kOpenRead | CMyFile::kOpenWrite | CMyFile::kOpenMemory);
    CDocumentFile::WriteFileBytes(document, out, nullptr);
    return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetLength());
}

void BM_RefuseLargeBackgroundPicture(benchmark::State& state)
{
    const std::vector<uint8_t> picture = RunLengthBmp(12000, 12000);
    for (auto _ : state) {
        // A new background for each iteration, so no attempt sees state from the one before; its
        // construction is timed too.
        CBackground background;
        if (background.LoadFromBytes(picture))
            state.SkipWithError("the picture was taken");
    }
}
BENCHMARK(BM_RefuseLargeBackgroundPicture)->Unit(benchmark::kMillisecond);

void BM_ReadDocumentWithLargeBackground(benchmark::State& state)
{
    CSilentDocumentShell shell;
    std::vector<uint8_t> bytes;
    {
        // The source document lives only in this scope and is gone before timing starts; just its
        // bytes are kept.
        CLumivor source(shell);
        AddSolidBlocks(source, 2);
        bytes = DocumentFileWithBackgroundBytes(source, RunLengthBmp(2, 2), RunLengthBmp(12000, 12000),
                                                FileBytes);
    }
    for (auto _ : state) {
        // The timed part includes building and destroying the document and filling the memory
        // file, not only the read.
        CLumivor document(shell);
        CMyFile file;
        file.Open(nullptr, CMyFile::kOpenRead | CMyFile::kOpenWrite | CMyFile::kOpenMemory);
        file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
        // Writing left the position at the end, and reading has to start at the first byte.
        file.SeekToBegin();
        CDocumentFile::ReadFileInto(document, file);
        if (document.Background().HasImage())
            state.SkipWithError("the picture was taken");
    }
}
BENCHMARK(BM_ReadDocumentWithLargeBackground)->Unit(benchmark::kMillisecond);

void BM_RefuseLargeFileThatIsNoDocument(benchmark::State& state)
{
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("lumivor_bench_sparse_" + std::to_string(::getpid()));
    {
        // The temporary stream creates an empty file and closes it at once; resize_file needs an
        // existing file.
        std::ofstream(path, std::ios::binary);
    }
    // 3 << 30 is 3221225472, too large for a 32-bit int, hence the uintmax_t.
    std::filesystem::resize_file(path, uintmax_t{3} << 30);
    const CString name = FromUtf8(path.string().c_str());
    for (auto _ : state) {
        CMyFile memory;
        if (CDocumentFile::LoadDocumentFile(name, memory))
            state.SkipWithError("the file was read");
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_RefuseLargeFileThatIsNoDocument)->Unit(benchmark::kMicrosecond);

} // namespace
