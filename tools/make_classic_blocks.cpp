// make_classic_blocks <folder>: writes the twenty ClassicBlock files into
// <folder> ("<Name>_buffer.bin" and "<Name>_icon.bin" for each of the ten
// classic prototypes). Each prototype is set up as the program's loading sets
// it up (default settings, default shape) and its two buffers are rendered
// afresh by the block renderers at the 180 x 180 buffer view and the 48 x 48
// icon view, at full quality and without a paint thread (so hair renders in
// full, never thinned out); each file holds one block buffer record.
//
// The build runs it and lays the files beside the program; they are never
// committed or edited by hand. Exit code 0 on success, 1 when a render or a
// write fails, 2 on a wrong command line.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "blocks/classic/classic_blocks.h"
#include "foundation/stream/object_stream.h"
#include "platform/wide_string.h"

namespace {

// Writes the buffer's record as the whole file (composed in memory and
// written at once); false when the file cannot be written.
bool WriteRecord(const std::filesystem::path& path, CBlockBuffer& buffer)
{
    CMyFile record;
    if (!record.Open(nullptr, CMyFile::kOpenMemory))
        return false;
    record.mode = CMyFile::kModeWrite;
    buffer.Archive(record);
    record.mode = CMyFile::kModeIdle;
    const uint32_t length = record.GetLength();

    CMyFile file;
    if (!file.Open(FromUtf8Std(path.string()).c_str(), CMyFile::kOpenWrite | CMyFile::kOpenCreate))
        return false;
    const uint32_t written = file.Write(record.GetBuffer(), length);
    file.Close();
    std::error_code ec;
    return written == length && std::filesystem::file_size(path, ec) == length && !ec;
}

bool MakePrototypeFiles(const std::filesystem::path& folder, const CClassicPrototypeEntry& entry)
{
    const CClassicArmCountScope arms(entry);
    CBlockCreatedFromClassic* prototype = GetEntryPrototype(entry);
    if (prototype == nullptr) {
        std::fprintf(stderr, "make_classic_blocks: no prototype for %s\n", ToUtf8Std(entry.name).c_str());
        return false;
    }
    SetUpClassicBlock(*prototype);
    if (!RenderClassicBuffers(*prototype)) {
        std::fprintf(stderr, "make_classic_blocks: %s does not render\n", ToUtf8Std(entry.name).c_str());
        return false;
    }
    const struct {
        const char16_t* kind;
        CBlockBuffer& buffer;
    } files[] = {{u"buffer", prototype->renderBuffer}, {u"icon", prototype->iconBuffer}};
    for (const auto& file : files) {
        const std::filesystem::path path = ClassicFilePath(folder, entry.name, file.kind);
        if (!WriteRecord(path, file.buffer)) {
            std::fprintf(stderr, "make_classic_blocks: cannot write %s\n", path.c_str());
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_classic_blocks <folder>\n");
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder)) {
        std::fprintf(stderr, "make_classic_blocks: cannot create %s\n", folder.c_str());
        return 1;
    }
    for (const CClassicPrototypeEntry& entry : ClassicPrototypes()) {
        if (!MakePrototypeFiles(folder, entry))
            return 1;
    }
    return 0;
}
