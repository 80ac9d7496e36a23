// Feeds arbitrary bytes to the shop's reply side of the scrambler: as a
// scrambled text (UnscrambleText) and as a reply under the reply check. Bytes
// are taken as UTF-16 units two at a time when the first byte is odd, one at a
// time otherwise, so both wide and 8-bit texts are tried. Whatever unscrambles
// must scramble back, with the seeds it carried, to a text of the same body
// (whatever followed the body is no part of it).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shop/protocol/scrambler.h"

namespace {

CString UnitsOf(const uint8_t* data, size_t size)
{
    CString text;
    if (size > 0 && (data[0] & 1) != 0) {
        for (size_t i = 1; i + 1 < size; i += 2)
            text.AppendChar(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    } else {
        for (size_t i = 1; i < size; ++i)
            text.AppendChar(static_cast<char16_t>(data[i]));
    }
    return text;
}

void WriteSeed(const std::string& path, const std::string& bytes)
{
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Well-formed scrambled replies to start from (8-bit form: first byte even).
    if (const char* seed = std::getenv("LUMIVOR_FUZZ_SEED")) {
        const char* clears[] = {"", "OK", "OK%2C0x1234%2C3.2%2C3.2%2Csite%2Cad", "Error%2Cno"};
        int index = 0;
        for (const char* clear : clears) {
            CString text;
            for (const char* p = clear; *p != 0; ++p)
                text.AppendChar(static_cast<char16_t>(*p));
            ScrambleText(text, 0x6553f102u + index, 0x04030206u);
            std::string bytes(1, '\0');
            for (char16_t ch : text.View())
                bytes += static_cast<char>(ch);
            WriteSeed(std::string(seed) + "-" + std::to_string(index++), bytes);
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 200000)
        return 0;
    const CString input = UnitsOf(data, size);

    CString text = input;
    ScrambleSeeds seeds;
    if (UnscrambleText(text, &seeds)) {
        CString again = text;
        if (!ScrambleText(again, seeds.seed1, seeds.seed2))
            std::abort();
        // The digits may have been upper case, and the padding symbol of an odd
        // text any symbol; the rest of the body must come back as it was.
        const int n = text.GetLength();
        const int body = (n + 1) & ~1;
        if (again.GetLength() != kScrambleHeaderLength + body || input.GetLength() < again.GetLength())
            std::abort();
        if (n % 2 == 0 && again.Mid(kScrambleHeaderLength) != input.Mid(kScrambleHeaderLength, body))
            std::abort();
    } else if (!text.IsEmpty()) {
        std::abort();
    }

    CString reply = input;
    CheckScrambledReply(reply, seeds);
    return 0;
}
