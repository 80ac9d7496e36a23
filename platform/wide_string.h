// CString: the program's one text type, a string of UTF-16 code units
// (char16_t), with the ATL-style operations the code base uses. CStringA is
// the same class over bytes (char), used for HTTP, files and UTF-8 text.
//
// Indices and lengths are int and count code units, as the callers expect.
// Out-of-range arguments are clamped where the classic operations clamp
// (Left, Mid, Right, Insert, Delete, Find's start); GetAt and SetAt with a bad
// index throw std::out_of_range.
//
// Conversion between the two is never implicit: CString(CStringA) and
// CStringA(CString) are explicit and convert as UTF-8 (see ToUtf8/FromUtf8).
//
// A string holds no lock and shares nothing with its copies: one thread at a
// time uses a string object. The free functions keep no state; any thread may
// call them.
#pragma once

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

template <class Ch>
class CStringT {
public:
    using XCHAR = Ch;
    using PCXSTR = const Ch*;
    using PXSTR = Ch*;
    using StdString = std::basic_string<Ch>;
    using StdView = std::basic_string_view<Ch>;
    // The other character width (char16_t <-> char).
    using OtherChar = std::conditional_t<std::is_same_v<Ch, char16_t>, char, char16_t>;

    CStringT() = default;
    CStringT(const CStringT&) = default;
    CStringT(CStringT&&) noexcept = default;
    CStringT& operator=(const CStringT&) = default;
    CStringT& operator=(CStringT&&) noexcept = default;

    // A null pointer gives the empty string.
    CStringT(const Ch* text);
    CStringT(const Ch* text, int length);
    explicit CStringT(Ch ch, int repeat = 1);
    explicit CStringT(StdView view) : m_text(view) {}
    explicit CStringT(StdString&& text) noexcept : m_text(std::move(text)) {}
    // Conversion from the other width, as UTF-8 <-> UTF-16.
    explicit CStringT(const CStringT<OtherChar>& other);
    explicit CStringT(const OtherChar* other);

    CStringT& operator=(const Ch* text);
    CStringT& operator=(Ch ch);

    // Size and access.
    int GetLength() const { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }
    // index == GetLength() reads the terminating zero.
    Ch GetAt(int index) const;
    void SetAt(int index, Ch ch);
    template <std::integral I>
    Ch operator[](I index) const
    {
        return GetAt(static_cast<int>(index));
    }
    const Ch* GetString() const { return m_text.c_str(); }
    operator const Ch*() const { return m_text.c_str(); }
    StdView View() const { return StdView(m_text); }
    const StdString& Std() const { return m_text; }

    // Direct buffer access: GetBuffer(n) returns room for at least n units plus
    // a terminator, keeping the current text; ReleaseBuffer(-1) takes the length
    // up to the first zero unit, ReleaseBuffer(n) sets it to n.
    Ch* GetBuffer();
    Ch* GetBuffer(int minLength);
    Ch* GetBufferSetLength(int length);
    void ReleaseBuffer(int newLength = -1);
    void ReleaseBufferSetLength(int newLength) { ReleaseBuffer(newLength); }
    void Preallocate(int length);

    void SetString(const Ch* text);
    void SetString(const Ch* text, int length);
    void Append(const Ch* text);
    void Append(const Ch* text, int length);
    void Append(const CStringT& text) { m_text += text.m_text; }
    void AppendChar(Ch ch) { m_text += ch; }

    // Extraction.
    CStringT Left(int count) const;
    CStringT Right(int count) const;
    CStringT Mid(int first) const;
    CStringT Mid(int first, int count) const;
    CStringT SpanIncluding(const Ch* charSet) const;
    CStringT SpanExcluding(const Ch* charSet) const;

    // Searching: -1 when not found.
    int Find(Ch ch, int start = 0) const;
    int Find(const Ch* sub, int start = 0) const;
    int ReverseFind(Ch ch) const;
    int FindOneOf(const Ch* charSet) const;

    // Editing; each returns what the classic operation returns.
    int Replace(Ch oldCh, Ch newCh);                   // number replaced
    int Replace(const Ch* oldText, const Ch* newText); // number replaced
    int Remove(Ch ch);                                 // number removed
    int Insert(int index, Ch ch);                      // new length
    int Insert(int index, const Ch* text);             // new length
    int Delete(int index, int count = 1);              // new length
    CStringT& MakeUpper();
    CStringT& MakeLower();
    CStringT& MakeReverse();
    CStringT& Trim();
    CStringT& Trim(Ch ch);
    CStringT& Trim(const Ch* charSet);
    CStringT& TrimLeft();
    CStringT& TrimLeft(Ch ch);
    CStringT& TrimLeft(const Ch* charSet);
    CStringT& TrimRight();
    CStringT& TrimRight(Ch ch);
    CStringT& TrimRight(const Ch* charSet);

    // Next token after `start` delimited by any of `delims`; updates start to
    // just after the token. Returns the empty string and sets start to -1 when
    // no token is left (or start is out of range).
    CStringT Tokenize(const Ch* delims, int& start) const;

    // Ordinal comparison of code units; CompareNoCase folds as MakeLower does.
    int Compare(const Ch* other) const;
    int CompareNoCase(const Ch* other) const;

    // Printf-style formatting (platform/format.h): replaces, respectively
    // appends to, the text.
    template <class... Args>
    void Format(const Ch* format, const Args&... args);
    template <class... Args>
    void AppendFormat(const Ch* format, const Args&... args);

    CStringT& operator+=(const CStringT& text)
    {
        m_text += text.m_text;
        return *this;
    }
    CStringT& operator+=(const Ch* text);
    CStringT& operator+=(Ch ch)
    {
        m_text += ch;
        return *this;
    }

    friend CStringT operator+(const CStringT& a, const CStringT& b)
    {
        CStringT r(a);
        r += b;
        return r;
    }
    friend CStringT operator+(const CStringT& a, const Ch* b)
    {
        CStringT r(a);
        r += b;
        return r;
    }
    friend CStringT operator+(const Ch* a, const CStringT& b)
    {
        CStringT r(a);
        r += b;
        return r;
    }
    friend CStringT operator+(const CStringT& a, Ch b)
    {
        CStringT r(a);
        r += b;
        return r;
    }
    friend CStringT operator+(Ch a, const CStringT& b)
    {
        CStringT r(a);
        r += b;
        return r;
    }

    friend bool operator==(const CStringT& a, const CStringT& b) { return a.m_text == b.m_text; }
    friend bool operator==(const CStringT& a, const Ch* b) { return a.Compare(b) == 0; }
    friend std::strong_ordering operator<=>(const CStringT& a, const CStringT& b)
    {
        return a.Compare(b.GetString()) <=> 0;
    }
    friend std::strong_ordering operator<=>(const CStringT& a, const Ch* b) { return a.Compare(b) <=> 0; }

private:
    StdString m_text;
};

using CString = CStringT<char16_t>;
using CStringA = CStringT<char>;

extern template class CStringT<char16_t>;
extern template class CStringT<char>;

template <class Ch>
struct std::hash<CStringT<Ch>> {
    size_t operator()(const CStringT<Ch>& s) const noexcept
    {
        return std::hash<std::basic_string_view<Ch>>()(s.View());
    }
};

// ----- UTF-8: the program's one codec ---------------------------------------
//
// Encoding has one rule: a surrogate pair becomes one 4-byte sequence and every
// other unit, a lone surrogate included, 1 to 3 bytes, so every UTF-16 text has
// a UTF-8 form.
//
// Decoding reads a sequence at a time; what a bad one gives depends on the
// caller's rule (EBadUtf8):
// - Replace (FromUtf8, the CString <-> CStringA conversions, the formatter's
//   %S, the text of pages and servers): a lead byte that starts no complete
//   sequence, an overlong form or a value above U+10FFFF gives U+FFFD for its
//   lead byte, and the bytes after it are read again. An encoded surrogate
//   gives its unit back, so every UTF-16 text survives ToUtf8 and FromUtf8.
// - Reject (the strict conversions of foundation/text): the first sequence
//   that is incomplete, above U+10FFFF or an encoded surrogate fails the whole
//   text. Overlong forms are decoded.
enum class EBadUtf8 { Replace, Reject };

// Writes the UTF-8 form of text into out (no terminator) and returns its byte
// count; with a null out it only counts. Never more than 3 bytes a unit.
size_t WriteUtf8(std::u16string_view text, char* out);
// Writes the UTF-16 form of text into out (no terminator) and returns its unit
// count, or -1 when the rule is Reject and a sequence is bad (out may then hold
// a partial result); with a null out it only checks and counts. Never more
// units than text has bytes.
ptrdiff_t ReadUtf8(std::string_view text, EBadUtf8 rule, char16_t* out);

// The conversions under the Replace rule. A negative length means "up to the
// terminating zero"; a null text gives the empty string.
CStringA ToUtf8(const char16_t* text, int length = -1);
inline CStringA ToUtf8(const CString& text)
{
    return ToUtf8(text.GetString(), text.GetLength());
}
CString FromUtf8(const char* text, int length = -1);
inline CString FromUtf8(const CStringA& text)
{
    return FromUtf8(text.GetString(), text.GetLength());
}
std::string ToUtf8Std(std::u16string_view text);
std::u16string FromUtf8Std(std::string_view text);

// Writes the text as UTF-8 (test failure messages, logs).
std::ostream& operator<<(std::ostream& stream, const CString& text);
std::ostream& operator<<(std::ostream& stream, const CStringA& text);

// Number of units before the terminating zero (0 for a null pointer).
size_t TextLength(const char16_t* text);
size_t TextLength(const char* text);

// The formatter's member templates (Format, AppendFormat) are defined there.
#include "platform/format.h"
