// Reads arbitrary bytes as a whole document file: the closing checksum is
// fixed up first, so the reader gets past it to the preview and the section
// (three passes into a fresh document, moved into the shown one). Whatever
// reads must write back and read again. LUMIVOR_FUZZ_SEED=<path> writes a
// well-formed document (blocks, folder, effector, mask, follow link,
// background picture) as the first input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "document/file/document_file.h"
#include "document/file/tests/picture_fixture.h"
#include "document/model/lumivor.h"

namespace {

CSilentDocumentShell g_shell;

std::vector<uint8_t> WriteFile(CLumivor& document)
{
    CMyFile out;
    out.Open(nullptr, CMyFile::kOpenRead | CMyFile::kOpenWrite | CMyFile::kOpenMemory);
    CDocumentFile::WriteFileBytes(document, out, nullptr);
    return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetLength());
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
    const std::vector<uint8_t> bytes = WriteFile(document);
    if (FILE* out = std::fopen(path, "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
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
