// Texts of the shop's wire that the client reads and our server writes: the
// error page whose body the client decodes from the locale's character set,
// and the marker that hides the server's address in a discovery page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The status line (its first 34 characters) of the error page.
inline constexpr std::string_view kInternalErrorStatusLine = "HTTP/1.1 500 Internal Server Error";
// The meta line that, in the body of such a page, names the gb2312 character set.
inline constexpr std::string_view kGb2312MetaLine =
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\"/>";

// True when a reply's body is to be decoded from the locale's character set
// rather than UTF-8: the header begins with the 500 status line and the body
// holds the gb2312 meta line.
bool IsGb2312ErrorReply(std::string_view header, std::string_view body);

// The marker of a discovery page: ten "X", the IPv4 address as "%08x" (its
// highest byte is the first number of the dotted form), then every byte of the
// base URL as two lower-case hexadecimal digits.
std::string MakeServerMarker(uint32_t address, std::string_view base);
