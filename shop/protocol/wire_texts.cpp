/*
 * Recognises the gb2312 error page by plain text search and spells the server marker in lower-case
 * hexadecimal digits.
 */
#include "shop/protocol/wire_texts.h"

bool IsGb2312ErrorReply(std::string_view header, std::string_view body)
{
    // substr clamps its length, so a shorter header simply compares unequal.
    return header.substr(0, kInternalErrorStatusLine.size()) == kInternalErrorStatusLine &&
           body.find(kGb2312MetaLine) != std::string_view::npos;
}

std::string MakeServerMarker(uint32_t address, std::string_view base)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string marker(10, 'X');
    for (int shift = 28; shift >= 0; shift -= 4)
        marker += kDigits[(address >> shift) & 0xF];
    for (const char ch : base) {
        // A negative char would index before the digit table.
        const auto byte = static_cast<unsigned char>(ch);
        marker += kDigits[byte >> 4];
        marker += kDigits[byte & 0xF];
    }
    return marker;
}
