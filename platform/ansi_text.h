// The "ANSI" character set: the character set of the thread's locale
// (LC_CTYPE), in which texts meant for the system's own tools are written.
// Normally that is UTF-8; the plain C/POSIX locale (ASCII) is taken as UTF-8
// too, since file names and command lines on this system are UTF-8. Other
// character sets are converted with iconv.
//
// With UTF-8 the conversions never fail: bytes that form no character become
// U+FFFD, and lone surrogates are written as 3-byte sequences (the platform's
// codec, platform/wide_string.h). With another character set a character it
// cannot hold becomes "?".
//
// The functions keep no state; any thread may call them (each reads its own
// thread's locale).
#pragma once

#include <string>
#include <string_view>

// The text in the locale's character set.
std::string WideToAnsiText(std::u16string_view text);
// Bytes in the locale's character set as UTF-16.
std::u16string AnsiToWideText(std::string_view text);

// The conversions with iconv behind the two above, for a named character set
// (exposed for tests; the functions above pick the set).
namespace ansi_detail {
std::string WideToCharset(std::u16string_view text, const char* charset);
std::u16string CharsetToWide(std::string_view text, const char* charset);
} // namespace ansi_detail
