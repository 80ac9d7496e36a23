/*
 * Converts, splits, scans and escapes UTF-16 text. CStringConverter hands out raw pointers and
 * keeps the memory behind them in a fixed set of slots until it is destroyed; its conversions rest
 * on the platform's codecs. Among the scanners, IsPunctuation decides where NextToken ends a word,
 * and FindKeyValue is built on both, so a change to the punctuation set reaches all three.
 * Positions and lengths count UTF-16 units, not characters.
 */
#include "foundation/text/text_utilities.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "foundation/threads/fatal_error.h"
#include "platform/ansi_text.h"
#include "platform/format.h"

namespace {

// Just these four units separate tokens in NextToken; other Unicode spaces count as part of a
// word.
bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// A null set is treated as empty, which lets FindKeyValue pass on its optional argument unchecked.
bool InSet(char16_t c, const char16_t* set)
{
    if (set == nullptr)
        return false;
    for (; *set != 0; ++set) {
        if (*set == c)
            return true;
    }
    return false;
}

// Value of up to `count` hexadecimal digits at text[i]; reading stops at the
// first non-digit. digits receives how many were read.
int ReadHex(const CString& text, int i, int count, int& digits)
{
    int value = 0;
    digits = 0;
    for (; digits < count; ++digits) {
        // There is no bounds check here: callers make sure that i + count does not pass the end of
        // the text.
        const char16_t c = text[i + digits];
        int d;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else
            break;
        // "4a" gives 4 * 16 + 10 = 74. Callers ask for at most four digits, so the value fits into
        // one UTF-16 unit.
        value = value * 16 + d;
    }
    return value;
}

// The same units that JavaScript's escape() leaves alone. "%" must stay out of this set, or
// UnescapeText would take a literal "%" for the start of an escape.
bool IsKeptByEscape(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'*' ||
           c == u'+' || c == u'-' || c == u'.' || c == u'/' || c == u'@' || c == u'_';
}

} // namespace

// ----- CStringConverter -------------------------------------------------------

CStringConverter::~CStringConverter()
{
    // Pointers handed out by the converter end here. The slots come from plain ::operator new, so
    // they go back through ::operator delete, which accepts the null of an unused slot.
    for (void*& slot : m_slots) {
        ::operator delete(slot);
        slot = nullptr;
    }
}

// Takes the first empty slot and leaves the memory to the converter, so callers must not free it.
// Slots are not reused while the converter lives; when none is empty the result is null, which the
// conversions pass on.
void* CStringConverter::TakeSlot(size_t bytes)
{
    for (void*& slot : m_slots) {
        if (slot != nullptr)
            continue;
        // The nothrow form reports failure as null instead of an exception, so the fatal error
        // handler can be called from here.
        slot = ::operator new(bytes, std::nothrow);
        if (slot == nullptr)
            CEmergencySave::OnFatalError("out of memory in a text conversion");
        return slot;
    }
    return nullptr;
}

char16_t* CStringConverter::AnsiToWide(const char* text)
{
    if (text == nullptr)
        return nullptr;
    // The conversion runs first because its result sets the size of the slot, with one extra unit
    // for the closing zero.
    const std::u16string wide = AnsiToWideText(std::string_view(text));
    auto* out = static_cast<char16_t*>(TakeSlot((wide.size() + 1) * sizeof(char16_t)));
    if (out == nullptr)
        return nullptr;
    std::memcpy(out, wide.data(), wide.size() * sizeof(char16_t));
    out[wide.size()] = 0;
    return out;
}

char* CStringConverter::WideToAnsi(const char16_t* text)
{
    if (text == nullptr)
        return nullptr;
    const size_t length = TextLength(text);
    std::string ansi;
    // A text of 2^30 units or more is not converted; the caller then gets an empty string rather
    // than null.
    if (length < (size_t{1} << 30))
        ansi = WideToAnsiText(std::u16string_view(text, length));
    auto* out = static_cast<char*>(TakeSlot(ansi.size() + 1));
    if (out == nullptr)
        return nullptr;
    std::memcpy(out, ansi.data(), ansi.size());
    out[ansi.size()] = 0;
    return out;
}

char* CStringConverter::WideToUtf8(const char16_t* text)
{
    if (text == nullptr)
        return nullptr;
    // Two passes: the first only counts, the second writes into a slot of exactly that size plus
    // the closing zero. For U+20AC that is 3 bytes and a slot of 4.
    const size_t bytes = EncodeUtf8(text, nullptr);
    auto* out = static_cast<char*>(TakeSlot(bytes + 1));
    if (out == nullptr)
        return nullptr;
    EncodeUtf8(text, out);
    out[bytes] = 0;
    return out;
}

char16_t* CStringConverter::Utf8ToWide(const char* text)
{
    if (text == nullptr)
        return nullptr;
    const ptrdiff_t units = DecodeUtf8(text, nullptr);
    // A negative count means rejected bytes. They still take a slot and give an empty text, so
    // null is left to mean a null input or no slot.
    const size_t count = units < 0 ? 0 : static_cast<size_t>(units);
    auto* out = static_cast<char16_t*>(TakeSlot((count + 1) * sizeof(char16_t)));
    if (out == nullptr)
        return nullptr;
    if (units > 0)
        DecodeUtf8(text, out);
    out[count] = 0;
    return out;
}

// ----- UTF-8 ---------------------------------------------------------------------

// The platform's codec does the work; these give it the zero-terminated form
// and the strict rule of the converter.
size_t EncodeUtf8(const char16_t* text, char* out)
{
    return WriteUtf8(std::u16string_view(text), out);
}

// text must not be null, since its length is measured here. A null out only counts the units; a
// negative result means that the bytes are not acceptable UTF-8.
ptrdiff_t DecodeUtf8(const char* text, char16_t* out)
{
    return ReadUtf8(std::string_view(text), EBadUtf8::Reject, out);
}

char16_t AnsiCharToWide(const char* bytes, int length)
{
    if (bytes == nullptr || length <= 0)
        return u'?';
    const std::u16string wide = AnsiToWideText(std::string_view(bytes, static_cast<size_t>(length)));
    // A character beyond U+FFFF needs two units and cannot be returned in one, so it becomes "?",
    // as does anything else that does not give exactly one unit.
    return wide.size() == 1 ? wide[0] : u'?';
}

// out needs room for kMaxAnsiCharBytes bytes and gets no closing zero; the return value is the
// number of bytes written. The fallback "?" counts as one byte.
int WideCharToAnsi(char16_t unit, char* out)
{
    const std::string ansi = WideToAnsiText(std::u16string_view(&unit, 1));
    if (ansi.empty() || ansi.size() > static_cast<size_t>(kMaxAnsiCharBytes)) {
        out[0] = '?';
        return 1;
    }
    std::memcpy(out, ansi.data(), ansi.size());
    return static_cast<int>(ansi.size());
}

// ----- splitting and tokens -------------------------------------------------------

void SplitFields(const CString& text, char16_t separator, CString (&fields)[10])
{
    const int first = text.Find(separator);
    if (first < 0) {
        fields[0] = text;
        fields[1].Empty();
    } else {
        // text must not refer to fields[0], which is overwritten here before the next line reads
        // text again.
        fields[0] = text.Left(first);
        fields[1] = text.Mid(first + 1);
    }
    fields[2] = fields[1];
    // Stops at 8 because each cut writes fields[k + 1], and 9 is the last index. The break leaves
    // the later fields as the caller had them.
    for (int k = 2; k <= 8; ++k) {
        const int at = fields[k].Find(separator);
        if (at < 0)
            break;
        // The remainder moves on before the current field is shortened; the other way round it
        // would be lost. For "cmd;a;b", fields[2] starts as "a;b", passes "b" to fields[3] and
        // keeps "a".
        fields[k + 1] = fields[k].Mid(at + 1);
        fields[k] = fields[k].Left(at);
    }
}

void SplitString(TSegmentArray<CString>& items, const CString& text, char16_t separator)
{
    // The list is cleared before text is read, so text must not be one of its items.
    items.RemoveAll();
    items.Add(CString());
    const int n = text.GetLength();
    int start = 0;
    // i == n acts as a closing separator, so the last run is stored by the same code as the
    // others.
    for (int i = 0; i <= n; ++i) {
        if (i < n && text[i] != separator)
            continue;
        // text[start, i) is one run without separators.
        if (i > start)
            items[items.GetCount() - 1].Append(text.GetString() + start, i - start);
        // A new item is opened only once the last one has content. This is how ";;a" ends up with
        // "a" as its first item: the leading separators find an empty item and reuse it.
        if (i < n && !items[items.GetCount() - 1].IsEmpty())
            items.Add(CString());
        start = i + 1;
    }
    // An empty text or a trailing separator leaves an open item without content, which is dropped
    // here.
    if (items[items.GetCount() - 1].IsEmpty())
        items.RemoveAt(items.GetCount() - 1);
}

int NextToken(CString& token, const CString& text, int start)
{
    const int n = text.GetLength();
    // A negative start counts as 0. One beyond the end falls into the empty-token case below, so
    // callers may pass the previous result plus one without a check.
    int i = start < 0 ? 0 : start;
    while (i < n && IsBlank(text[i]))
        ++i;
    if (i >= n) {
        token.Empty();
        return n;
    }
    const char16_t c = text[i];
    if (c == u'"' || c == u'\'') {
        int j = i + 1;
        // The search begins after the opening quote, so text[j - 1] stays inside the text. The
        // other kind of quote does not close the token.
        while (j < n && !(text[j] == c && text[j - 1] != u'\\'))
            ++j;
        if (j >= n) {
            token = text.Mid(i); // no closing quote: the rest of the text
            return n;
        }
        // The token includes both quotes, so its first unit tells a quotation from a plain word.
        token = text.Mid(i, j - i + 1);
        return j;
    }
    if (IsPunctuation(c)) {
        token = CString(c);
        return i;
    }
    int j = i;
    while (j < n && !IsBlank(text[j]) && !IsPunctuation(text[j]))
        ++j;
    token = text.Mid(i, j - i);
    // c was neither blank nor punctuation, so j has moved past i and j - 1 is the word's last
    // unit.
    return j >= n ? n : j - 1;
}

bool FindKeyValue(CString& value, const CString& key, const CString& text, const char16_t* allowed)
{
    value.Empty();
    CString token;
    int position = 0;
    bool found = false;
    for (;;) {
        position = NextToken(token, text, position) + 1;
        if (token.IsEmpty())
            return false;
        // The whole token has to equal the key, so "a" is not found inside "ab".
        if (token != key)
            continue;
        // This token is used up even if it is not "=". In "a a = 7" the second "a" is read here
        // and not tried as a key, so the search fails.
        position = NextToken(token, text, position) + 1;
        if (token.IsEmpty())
            return false;
        if (token == u"=") {
            found = true;
            break;
        }
    }
    // Looks at the first unit alone, so callers rule out an empty token first. A quotation starts
    // with punctuation too and therefore ends the value unless its quote is in the allowed set.
    auto stops = [allowed](const CString& t) { return IsPunctuation(t[0]) && !InSet(t[0], allowed); };
    position = NextToken(token, text, position) + 1;
    if (token.IsEmpty())
        return found;
    if (stops(token))
        return found;
    value = token;
    // Null and an empty set differ: null ends the value after one token, an empty set still joins
    // the words that follow.
    if (allowed == nullptr)
        return found;
    for (;;) {
        position = NextToken(token, text, position) + 1;
        if (token.IsEmpty() || stops(token))
            break;
        // Tokens are joined without the white space that stood between them.
        value += token;
    }
    return found;
}

// ----- paths and tests --------------------------------------------------------------

void SplitPath(const CString& path, CString* name, CString* folder)
{
    // Without any separator the index is -1, so at + 1 is 0: the name is the whole path and the
    // folder is empty.
    const int at = std::max(path.ReverseFind(u'\\'), path.ReverseFind(u'/'));
    if (name != nullptr)
        *name = path.Mid(at + 1);
    if (folder != nullptr)
        *folder = path.Left(at + 1);
}

CString StripExtension(const CString& name)
{
    // Searches the whole text, folders included, so pass a bare file name when a folder may
    // contain a point.
    const int dot = name.ReverseFind(u'.');
    return dot < 0 ? name : name.Left(dot);
}

bool StartsWith(const CString& text, const CString& prefix)
{
    return text.View().starts_with(prefix.View());
}

bool EndsWith(const CString& text, const CString& suffix)
{
    return text.View().ends_with(suffix.View());
}

bool IsNumber(const CString& text)
{
    const int n = text.GetLength();
    if (n == 0)
        return false;
    // A sign is accepted only in first place; further on it fails the loop, as in "+-1".
    int i = (text[0] == u'+' || text[0] == u'-') ? 1 : 0;
    bool point = false;
    for (; i < n; ++i) {
        const char16_t c = text[i];
        if (c >= u'0' && c <= u'9')
            continue;
        if (c == u'.' && !point) {
            point = true;
            continue;
        }
        return false;
    }
    return true;
}

// Each of these marks is a token of its own, apart from the quotes, which open a quotation in
// NextToken. ":" and "$" are not listed, so "a$b:c" stays one word.
bool IsPunctuation(char16_t ch)
{
    switch (ch) {
    case u'!':
    case u'#':
    case u'%':
    case u'&':
    case u'(':
    case u')':
    case u'*':
    case u'+':
    case u',':
    case u'-':
    case u'.':
    case u'/':
    case u';':
    case u'<':
    case u'=':
    case u'>':
    case u'[':
    case u']':
    case u'{':
    case u'}':
    case u'"':
    case u'\'':
        return true;
    default:
        return false;
    }
}

// ----- escaping ---------------------------------------------------------------------

void EscapeText(CString& text)
{
    static const char kHex[] = "0123456789abcdef";
    std::u16string out;
    // Three units per input unit is only a starting size; a "%u" form takes six, and the string
    // then grows.
    out.reserve(static_cast<size_t>(text.GetLength()) * 3);
    for (char16_t c : text.View()) {
        if (c < 0x80 && IsKeptByEscape(c)) {
            out += c;
        } else if (c > 0xFF) {
            out += u"%u";
            // Takes four bits at a time from the top: 0x4E2D gives "4", "e", "2", "d".
            for (int shift = 12; shift >= 0; shift -= 4)
                out += static_cast<char16_t>(kHex[(c >> shift) & 0xF]);
        } else {
            out += u'%';
            // c is at most 0xFF here, so two digits hold it.
            out += static_cast<char16_t>(kHex[c >> 4]);
            out += static_cast<char16_t>(kHex[c & 0xF]);
        }
    }
    text = CString(std::move(out));
}

void UnescapeText(CString& text)
{
    const int n = text.GetLength();
    std::u16string out;
    out.reserve(static_cast<size_t>(n));
    int i = 0;
    while (i < n) {
        const char16_t c = text[i];
        if (c != u'%') {
            out += c;
            ++i;
            continue;
        }
        int digits = 0;
        // The long form needs six units, "%u" and four more. If fewer are left, the branch below
        // is tried, where the "u" is no digit and the "%" stays.
        if (i + 1 < n && (text[i + 1] == u'u' || text[i + 1] == u'U') && i + 6 <= n) {
            const int value = ReadHex(text, i + 2, 4, digits);
            if (digits > 0) {
                out += static_cast<char16_t>(value);
                // Moves past the full form even if ReadHex stopped early, so units after a short
                // run of digits are dropped with it.
                i += 6;
                continue;
            }
        } else if (i + 3 <= n) {
            const int value = ReadHex(text, i + 1, 2, digits);
            if (digits > 0) {
                out += static_cast<char16_t>(value);
                i += 3;
                continue;
            }
        }
        // Too close to the end, or no hexadecimal digit: the "%" stays.
        out += u'%';
        // Only the "%" is used up; the next unit is examined afresh and may begin a valid escape,
        // as in "%%41".
        ++i;
    }
    text = CString(std::move(out));
}

CString GuidToString(const GUID& guid)
{
    // Data3 alone is written with a lower-case format. The zero-padded widths keep the text at 36
    // units, without braces.
    return FormatText(u"%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X", guid.Data1, guid.Data2, guid.Data3,
                      guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
                      guid.Data4[5], guid.Data4[6], guid.Data4[7]);
}
