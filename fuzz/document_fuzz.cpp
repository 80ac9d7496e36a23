// Reads arbitrary bytes as a whole document file: the closing checksum is
// fixed up first, so the reader gets past it to the preview and the section
// (three passes into a fresh document, moved into the shown one). Whatever
// reads must write back and read again. LUMIVOR_FUZZ_SEED=<path> writes a
// well-formed document (blocks, folder, effector, mask, follow link,
// background picture) as the first input, and beside it (<path>-*) small
// documents that once took minutes or gigabytes: a long follow chain, a ring
// of followers, deep folders, a background declaring 12000 x 12000 pixels.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "document/file/document_file.h"
#include "document/model/background.h"
#include "document/file/tests/picture_fixture.h"
#include "document/lumivor.h"

namespace {

CSilentDocumentShell g_shell;

std::vector<uint8_t> WriteFile(CLumivor& document)
{
    CMyFile out;
    out.Open(nullptr, CMyFile::kOpenRead | CMyFile::kOpenWrite | CMyFile::kOpenMemory);
    CDocumentFile::WriteFileBytes(document, out, nullptr);
    return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetLength());
}

// The smallest preview: a PNG signature and an end chunk, so that the seeds
// stay within the fuzzer's input length.
class CEmptyPreview : public CPreviewSource {
public:
    bool RenderPreview(CLumivor&, CMyFile& out) override
    {
        static const uint8_t png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00,
                                      0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
        out.Write(png, sizeof(png));
        return true;
    }
};

std::vector<uint8_t> WriteSmallFile(CLumivor& document)
{
    CEmptyPreview preview;
    CMyFile out;
    out.Open(nullptr, CMyFile::kOpenRead | CMyFile::kOpenWrite | CMyFile::kOpenMemory);
    CDocumentFile::WriteFileBytes(document, out, &preview);
    return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetLength());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    if (FILE* out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
}

// A block whose one curve has `count` points, each following the next (the
// last one the first when `ring`).
void AddFollowChain(CLumivor& document, int count, bool ring)
{
    CBlock* block = document.AddNewBlock(BlockTypeSolid);
    std::vector<std::pair<double, double>> places;
    for (int i = 0; i < count; ++i)
        places.emplace_back(0.1 + 0.8 * i / count, 0.1 + 0.4 * (i % 2));
    CCurve* curve = AddCurve(*block, places, true);
    for (CCurvePoint* p = curve->points.head; p != nullptr && p->next != nullptr; p = p->next)
        p->followed = p->next;
    if (ring)
        curve->points.tail->followed = curve->points.head;
    document.Tree().FindOrAddBlockItem(block);
}

// The documents that once took minutes or gigabytes, small enough for the
// fuzzer's input length.
void WriteLimitSeeds(const std::string& base)
{
    {
        CLumivor document(g_shell);
        AddFollowChain(document, 12, false);
        WriteBytes(base + "-follow-chain", WriteSmallFile(document));
    }
    {
        CLumivor document(g_shell);
        AddFollowChain(document, 12, true);
        WriteBytes(base + "-follow-ring", WriteSmallFile(document));
    }
    {
        CLumivor document(g_shell);
        AddCurve(*AddNestedFolders(document, 60, ColorModeHue), {{0.2, 0.2}, {0.4, 0.2}, {0.3, 0.4}});
        WriteBytes(base + "-deep-folders", WriteSmallFile(document));
    }
    {
        CLumivor document(g_shell);
        AddSolidBlocks(document, 1);
        WriteBytes(base + "-large-background",
                   DocumentFileWithBackgroundBytes(document, RunLengthBmp(2, 2), RunLengthBmp(12000, 12000),
                                                   WriteSmallFile));
    }
}

// Reads file bytes into the document; false on the clean refusal of a bad file.
bool ReadFile(CLumivor& document, const uint8_t* data, size_t size)
{
    CMyFile file;
    file.Open(nullptr, CMyFile::kOpenRead | CMyFile::kOpenWrite | CMyFile::kOpenMemory);
    if (size > 0)
        file.Write(data, static_cast<uint32_t>(size));
    file.SeekToBegin();
    try {
        CDocumentFile::ReadFileInto(document, file);
    } catch (const CString&) {
        return false;
    }
    return true;
}

void WriteSeed(const char* path)
{
    CLumivor document(g_shell);
    BuildPicture(document, EncodedPicture(24, 16));
    WriteBytes(path, WriteFile(document));
    WriteLimitSeeds(path);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A background of the program's full limit alone takes 256 MB: the
    // target's inputs are held to a quarter of it, to stay within its bound.
    CBackground::SetMaxImagePixels(int64_t{4096} * 4096);
    if (const char* seed = std::getenv("LUMIVOR_FUZZ_SEED"))
        WriteSeed(seed);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 20)
        return 0;
    std::vector<uint8_t> bytes(data, data + size);
    if (size >= 4) {
        CMyFile file;
        file.Open(nullptr, CMyFile::kOpenRead | CMyFile::kOpenWrite | CMyFile::kOpenMemory);
        file.Write(bytes.data(), static_cast<uint32_t>(size));
        const uint32_t checksum = file.GetChecksum(static_cast<int32_t>(size - 4));
        std::memcpy(bytes.data() + size - 4, &checksum, 4);
    }
    static CLumivor* shown = new CLumivor(g_shell);
    if (!ReadFile(*shown, bytes.data(), bytes.size()))
        return 0;
    const std::vector<uint8_t> written = WriteFile(*shown);
    CLumivor copy(g_shell);
    if (!ReadFile(copy, written.data(), written.size())) {
        std::fprintf(stderr, "a written document does not read back\n");
        std::abort();
    }
    return 0;
}
