#include "platform/ansi_text.h"

#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "platform/wide_string.h"

namespace {

// The character set of the thread's locale, with ASCII (the C locale) taken
// as UTF-8: file names and command lines on this system are UTF-8.
std::string AnsiCharset()
{
    const char* codeset = nl_langinfo(CODESET);
    if (codeset == nullptr || *codeset == 0 || std::strcmp(codeset, "ANSI_X3.4-1968") == 0 ||
        strcasecmp(codeset, "ASCII") == 0 || strcasecmp(codeset, "UTF-8") == 0 ||
        strcasecmp(codeset, "UTF8") == 0) {
        return "UTF-8";
    }
    return codeset;
}

// A conversion descriptor that closes itself.
class CIconv {
public:
    CIconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~CIconv()
    {
        if (IsOpen())
            iconv_close(m_cd);
    }
    CIconv(const CIconv&) = delete;
    CIconv& operator=(const CIconv&) = delete;
    bool IsOpen() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return m_cd; }

private:
    iconv_t m_cd;
};

bool IsHighSurrogate(char16_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char16_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

} // namespace

// UTF-16 to the character set with iconv; a unit (or pair) the set cannot
// hold becomes "?".
std::string ansi_detail::WideToCharset(std::u16string_view text, const char* charset)
{
    CIconv cd(charset, "UTF-16LE");
    std::string out;
    if (!cd.IsOpen()) {
        // An unknown character set: keep ASCII, mark the rest.
        for (char16_t u : text)
            out += u < 0x80 ? static_cast<char>(u) : '?';
        return out;
    }
    std::string input;
    input.reserve(text.size() * 2);
    for (char16_t u : text) {
        input += static_cast<char>(u & 0xFF);
        input += static_cast<char>(u >> 8);
    }
    char* in = input.data();
    size_t inLeft = input.size();
    char buffer[256];
    while (inLeft > 0) {
        char* o = buffer;
        size_t oLeft = sizeof buffer;
        const size_t r = iconv(cd.Get(), &in, &inLeft, &o, &oLeft);
        out.append(buffer, static_cast<size_t>(o - buffer));
        if (r != static_cast<size_t>(-1) || errno == E2BIG)
            continue;
        // EILSEQ or EINVAL: the unit at `in` cannot be converted.
        out += '?';
        const size_t index = text.size() - inLeft / 2;
        const size_t skip =
            (index + 1 < text.size() && IsHighSurrogate(text[index]) && IsLowSurrogate(text[index + 1])) ? 4
                                                                                                         : 2;
        in += std::min(skip, inLeft);
        inLeft -= std::min(skip, inLeft);
    }
    char* o = buffer;
    size_t oLeft = sizeof buffer;
    iconv(cd.Get(), nullptr, nullptr, &o, &oLeft); // a stateful set's closing sequence
    out.append(buffer, static_cast<size_t>(o - buffer));
    return out;
}

// The character set to UTF-16 with iconv; a byte that starts no character
// becomes "?".
std::u16string ansi_detail::CharsetToWide(std::string_view text, const char* charset)
{
    CIconv cd("UTF-16LE", charset);
    std::u16string out;
    if (!cd.IsOpen()) {
        for (char c : text)
            out += static_cast<unsigned char>(c) < 0x80 ? static_cast<char16_t>(c) : u'?';
        return out;
    }
    std::string input(text);
    char* in = input.data();
    size_t inLeft = input.size();
    char buffer[256];
    std::string bytes;
    while (inLeft > 0) {
        char* o = buffer;
        size_t oLeft = sizeof buffer;
        const size_t r = iconv(cd.Get(), &in, &inLeft, &o, &oLeft);
        bytes.append(buffer, static_cast<size_t>(o - buffer));
        if (r != static_cast<size_t>(-1) || errno == E2BIG)
            continue;
        bytes += '?';
        bytes += '\0';
        ++in;
        --inLeft;
    }
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        out += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    return out;
}

std::string WideToAnsiText(std::u16string_view text)
{
    const std::string charset = AnsiCharset();
    if (charset == "UTF-8")
        return ToUtf8Std(text);
    return ansi_detail::WideToCharset(text, charset.c_str());
}

std::u16string AnsiToWideText(std::string_view text)
{
    const std::string charset = AnsiCharset();
    if (charset == "UTF-8")
        return FromUtf8Std(text);
    return ansi_detail::CharsetToWide(text, charset.c_str());
}
