#include "platform/wide_string.h"

#include <algorithm>
#include <ostream>
#include <stdexcept>

namespace {

template <class Ch>
size_t Length(const Ch* text)
{
    if (text == nullptr)
        return 0;
    size_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

template <class Ch>
bool IsTrimSpace(Ch ch)
{
    return ch == ' ' || (ch >= 9 && ch <= 13);
}

template <class Ch>
bool InSet(Ch ch, const Ch* set)
{
    if (set == nullptr)
        return false;
    for (; *set != 0; ++set) {
        if (*set == ch)
            return true;
    }
    return false;
}

// Simple case mapping. Bytes are treated as ASCII (a narrow string holds
// UTF-8 or raw bytes, whose other values must not change); UTF-16 units also
// map Latin-1, Latin Extended-A, Greek and Cyrillic letters.
char ToUpperUnit(char ch)
{
    return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 32) : ch;
}
char ToLowerUnit(char ch)
{
    return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch + 32) : ch;
}

char16_t ToUpperUnit(char16_t ch)
{
    if (ch < 0x80)
        return (ch >= u'a' && ch <= u'z') ? static_cast<char16_t>(ch - 32) : ch;
    if (ch >= 0xE0 && ch <= 0xFE && ch != 0xF7)
        return static_cast<char16_t>(ch - 32);
    if (ch == 0xFF)
        return 0x178;
    if (ch >= 0x100 && ch <= 0x17F) {
        // Pairs: even upper / odd lower, except 0x139-0x148 and 0x179-0x17E.
        bool oddUpper = (ch >= 0x139 && ch <= 0x148) || (ch >= 0x179 && ch <= 0x17E);
        if (ch == 0x131 || ch == 0x138 || ch == 0x149 || ch == 0x17F)
            return ch;
        if (oddUpper)
            return (ch % 2 == 0) ? static_cast<char16_t>(ch - 1) : ch;
        return (ch % 2 == 1) ? static_cast<char16_t>(ch - 1) : ch;
    }
    if (ch >= 0x3B1 && ch <= 0x3C9 && ch != 0x3C2)
        return static_cast<char16_t>(ch - 32);
    if (ch >= 0x430 && ch <= 0x44F)
        return static_cast<char16_t>(ch - 32);
    if (ch >= 0x450 && ch <= 0x45F)
        return static_cast<char16_t>(ch - 80);
    return ch;
}

char16_t ToLowerUnit(char16_t ch)
{
    if (ch < 0x80)
        return (ch >= u'A' && ch <= u'Z') ? static_cast<char16_t>(ch + 32) : ch;
    if (ch >= 0xC0 && ch <= 0xDE && ch != 0xD7)
        return static_cast<char16_t>(ch + 32);
    if (ch == 0x178)
        return 0xFF;
    if (ch >= 0x100 && ch <= 0x17F) {
        bool oddUpper = (ch >= 0x139 && ch <= 0x148) || (ch >= 0x179 && ch <= 0x17E);
        if (ch == 0x130 || ch == 0x138 || ch == 0x149 || ch == 0x17F)
            return ch;
        if (oddUpper)
            return (ch % 2 == 1) ? static_cast<char16_t>(ch + 1) : ch;
        return (ch % 2 == 0) ? static_cast<char16_t>(ch + 1) : ch;
    }
    if (ch >= 0x391 && ch <= 0x3A9 && ch != 0x3A2)
        return static_cast<char16_t>(ch + 32);
    if (ch >= 0x410 && ch <= 0x42F)
        return static_cast<char16_t>(ch + 32);
    if (ch >= 0x400 && ch <= 0x40F)
        return static_cast<char16_t>(ch + 80);
    return ch;
}

// Appends the UTF-8 encoding of code point cp (up to 0x10FFFF).
void PutUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

size_t TextLength(const char16_t* text)
{
    return Length(text);
}
size_t TextLength(const char* text)
{
    return Length(text);
}

std::string ToUtf8Std(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            uint32_t cp = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            PutUtf8(out, cp);
            ++i;
        } else {
            PutUtf8(out, unit); // a lone surrogate as its own 3-byte sequence
        }
    }
    return out;
}

std::u16string FromUtf8Std(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out += static_cast<char16_t>(lead);
            ++i;
            continue;
        }
        int extra;
        uint32_t cp;
        uint32_t minimum;
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1, cp = lead & 0x1F, minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2, cp = lead & 0x0F, minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3, cp = lead & 0x07, minimum = 0x10000;
        } else {
            out += u'\xFFFD';
            ++i;
            continue;
        }
        int k = 1;
        for (; k <= extra && i + k < n; ++k) {
            const unsigned char c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80)
                break;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (k <= extra || cp < minimum || cp > 0x10FFFF) {
            // Truncated, overlong or out of range: one replacement for the lead
            // byte; the bytes after it are looked at again.
            out += u'\xFFFD';
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp); // surrogates included: they round-trip
        }
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

CStringA ToUtf8(const char16_t* text, int length)
{
    if (text == nullptr)
        return CStringA();
    const size_t n = length < 0 ? Length(text) : static_cast<size_t>(length);
    return CStringA(ToUtf8Std(std::u16string_view(text, n)));
}

CString FromUtf8(const char* text, int length)
{
    if (text == nullptr)
        return CString();
    const size_t n = length < 0 ? Length(text) : static_cast<size_t>(length);
    return CString(FromUtf8Std(std::string_view(text, n)));
}

std::ostream& operator<<(std::ostream& stream, const CString& text)
{
    return stream << ToUtf8Std(text.View());
}
std::ostream& operator<<(std::ostream& stream, const CStringA& text)
{
    return stream << text.Std();
}

// ---------------------------------------------------------------------------

template <class Ch>
CStringT<Ch>::CStringT(const Ch* text)
{
    if (text != nullptr)
        m_text.assign(text, Length(text));
}

template <class Ch>
CStringT<Ch>::CStringT(const Ch* text, int length)
{
    if (text != nullptr && length > 0)
        m_text.assign(text, static_cast<size_t>(length));
}

template <class Ch>
CStringT<Ch>::CStringT(Ch ch, int repeat)
{
    if (repeat > 0)
        m_text.assign(static_cast<size_t>(repeat), ch);
}

template <class Ch>
CStringT<Ch>::CStringT(const CStringT<OtherChar>& other)
{
    if constexpr (std::is_same_v<Ch, char16_t>) {
        m_text = FromUtf8Std(other.View());
    } else {
        m_text = ToUtf8Std(other.View());
    }
}

template <class Ch>
CStringT<Ch>::CStringT(const OtherChar* other)
{
    if (other == nullptr)
        return;
    if constexpr (std::is_same_v<Ch, char16_t>) {
        m_text = FromUtf8Std(std::string_view(other, Length(other)));
    } else {
        m_text = ToUtf8Std(std::u16string_view(other, Length(other)));
    }
}

template <class Ch>
CStringT<Ch>& CStringT<Ch>::operator=(const Ch* text)
{
    SetString(text);
    return *this;
}

template <class Ch>
CStringT<Ch>& CStringT<Ch>::operator=(Ch ch)
{
    m_text.assign(1, ch);
    return *this;
}

template <class Ch>
Ch CStringT<Ch>::GetAt(int index) const
{
    if (index < 0 || index > GetLength())
        throw std::out_of_range("CString::GetAt: index out of range");
    return m_text.c_str()[index];
}

template <class Ch>
void CStringT<Ch>::SetAt(int index, Ch ch)
{
    if (index < 0 || index >= GetLength())
        throw std::out_of_range("CString::SetAt: index out of range");
    m_text[static_cast<size_t>(index)] = ch;
}

template <class Ch>
Ch* CStringT<Ch>::GetBuffer()
{
    return m_text.data();
}

template <class Ch>
Ch* CStringT<Ch>::GetBuffer(int minLength)
{
    if (minLength > GetLength())
        m_text.resize(static_cast<size_t>(minLength));
    return m_text.data();
}

template <class Ch>
Ch* CStringT<Ch>::GetBufferSetLength(int length)
{
    m_text.resize(static_cast<size_t>(std::max(length, 0)));
    return m_text.data();
}

template <class Ch>
void CStringT<Ch>::ReleaseBuffer(int newLength)
{
    size_t n;
    if (newLength < 0) {
        n = Length(m_text.c_str());
    } else {
        n = std::min(static_cast<size_t>(newLength), m_text.size());
    }
    m_text.resize(n);
}

template <class Ch>
void CStringT<Ch>::Preallocate(int length)
{
    if (length > 0)
        m_text.reserve(static_cast<size_t>(length));
}

template <class Ch>
void CStringT<Ch>::SetString(const Ch* text)
{
    if (text == nullptr) {
        m_text.clear();
    } else {
        m_text.assign(text, Length(text)); // assign copes with text inside m_text
    }
}

template <class Ch>
void CStringT<Ch>::SetString(const Ch* text, int length)
{
    if (text == nullptr || length <= 0) {
        m_text.clear();
    } else {
        m_text.assign(text, static_cast<size_t>(length));
    }
}

template <class Ch>
void CStringT<Ch>::Append(const Ch* text)
{
    if (text != nullptr)
        m_text.append(text, Length(text));
}

template <class Ch>
void CStringT<Ch>::Append(const Ch* text, int length)
{
    if (text != nullptr && length > 0)
        m_text.append(text, static_cast<size_t>(length));
}

template <class Ch>
CStringT<Ch>& CStringT<Ch>::operator+=(const Ch* text)
{
    Append(text);
    return *this;
}

template <class Ch>
CStringT<Ch> CStringT<Ch>::Left(int count) const
{
    count = std::clamp(count, 0, GetLength());
    return CStringT(StdString(m_text, 0, static_cast<size_t>(count)));
}

template <class Ch>
CStringT<Ch> CStringT<Ch>::Right(int count) const
{
    count = std::clamp(count, 0, GetLength());
    return CStringT(StdString(m_text, m_text.size() - static_cast<size_t>(count)));
}

template <class Ch>
CStringT<Ch> CStringT<Ch>::Mid(int first) const
{
    return Mid(first, GetLength());
}

template <class Ch>
CStringT<Ch> CStringT<Ch>::Mid(int first, int count) const
{
    const int length = GetLength();
    first = std::clamp(first, 0, length);
    count = std::clamp(count, 0, length - first);
    return CStringT(StdString(m_text, static_cast<size_t>(first), static_cast<size_t>(count)));
}

template <class Ch>
CStringT<Ch> CStringT<Ch>::SpanIncluding(const Ch* charSet) const
{
    size_t n = 0;
    while (n < m_text.size() && InSet(m_text[n], charSet))
        ++n;
    return CStringT(StdString(m_text, 0, n));
}

template <class Ch>
CStringT<Ch> CStringT<Ch>::SpanExcluding(const Ch* charSet) const
{
    size_t n = 0;
    while (n < m_text.size() && !InSet(m_text[n], charSet))
        ++n;
    return CStringT(StdString(m_text, 0, n));
}

template <class Ch>
int CStringT<Ch>::Find(Ch ch, int start) const
{
    if (start < 0)
        start = 0;
    if (start >= GetLength())
        return -1;
    const size_t pos = m_text.find(ch, static_cast<size_t>(start));
    return pos == StdString::npos ? -1 : static_cast<int>(pos);
}

template <class Ch>
int CStringT<Ch>::Find(const Ch* sub, int start) const
{
    if (sub == nullptr)
        return -1;
    if (start < 0)
        start = 0;
    if (start > GetLength())
        return -1;
    const size_t pos = m_text.find(sub, static_cast<size_t>(start), Length(sub));
    return pos == StdString::npos ? -1 : static_cast<int>(pos);
}

template <class Ch>
int CStringT<Ch>::ReverseFind(Ch ch) const
{
    const size_t pos = m_text.rfind(ch);
    return pos == StdString::npos ? -1 : static_cast<int>(pos);
}

template <class Ch>
int CStringT<Ch>::FindOneOf(const Ch* charSet) const
{
    for (size_t i = 0; i < m_text.size(); ++i) {
        if (InSet(m_text[i], charSet))
            return static_cast<int>(i);
    }
    return -1;
}

template <class Ch>
int CStringT<Ch>::Replace(Ch oldCh, Ch newCh)
{
    int count = 0;
    for (Ch& c : m_text) {
        if (c == oldCh) {
            c = newCh;
            ++count;
        }
    }
    return count;
}

template <class Ch>
int CStringT<Ch>::Replace(const Ch* oldText, const Ch* newText)
{
    const size_t oldLength = Length(oldText);
    if (oldLength == 0)
        return 0;
    const StdString replacement = newText == nullptr ? StdString() : StdString(newText);
    const StdView pattern(oldText, oldLength);
    StdString result;
    int count = 0;
    size_t from = 0;
    for (;;) {
        const size_t pos = m_text.find(pattern, from);
        if (pos == StdString::npos)
            break;
        result.append(m_text, from, pos - from);
        result += replacement;
        from = pos + oldLength;
        ++count;
    }
    if (count > 0) {
        result.append(m_text, from);
        m_text = std::move(result);
    }
    return count;
}

template <class Ch>
int CStringT<Ch>::Remove(Ch ch)
{
    const size_t before = m_text.size();
    std::erase(m_text, ch);
    return static_cast<int>(before - m_text.size());
}

template <class Ch>
int CStringT<Ch>::Insert(int index, Ch ch)
{
    index = std::clamp(index, 0, GetLength());
    m_text.insert(static_cast<size_t>(index), 1, ch);
    return GetLength();
}

template <class Ch>
int CStringT<Ch>::Insert(int index, const Ch* text)
{
    index = std::clamp(index, 0, GetLength());
    if (text != nullptr) {
        const StdString copy(text); // text may point into this string
        m_text.insert(static_cast<size_t>(index), copy);
    }
    return GetLength();
}

template <class Ch>
int CStringT<Ch>::Delete(int index, int count)
{
    const int length = GetLength();
    if (index < 0)
        index = 0;
    if (count > 0 && index < length) {
        count = std::min(count, length - index);
        m_text.erase(static_cast<size_t>(index), static_cast<size_t>(count));
    }
    return GetLength();
}

template <class Ch>
CStringT<Ch>& CStringT<Ch>::MakeUpper()
{
    for (Ch& c : m_text)
        c = ToUpperUnit(c);
    return *this;
}

template <class Ch>
CStringT<Ch>& CStringT<Ch>::MakeLower()
{
    for (Ch& c : m_text)
        c = ToLowerUnit(c);
    return *this;
}

template <class Ch>
CStringT<Ch>& CStringT<Ch>::MakeReverse()
{
    std::reverse(m_text.begin(), m_text.end());
    return *this;
}

template <class Ch>
CStringT<Ch>& CStringT<Ch>::Trim()
{
    return TrimRight().TrimLeft();
}

template <class Ch>
CStringT<Ch>& CStringT<Ch>::Trim(Ch ch)
{
    return TrimRight(ch).TrimLeft(ch);
}

template <class Ch>
CStringT<Ch>& CStringT<Ch>::Trim(const Ch* charSet)
{
    return TrimRight(charSet).TrimLeft(charSet);
}

template <class Ch>
CStringT<Ch>& CStringT<Ch>::TrimLeft()
{
    size_t n = 0;
    while (n < m_text.size() && IsTrimSpace(m_text[n]))
        ++n;
    m_text.erase(0, n);
    return *this;
}

template <class Ch>
CStringT<Ch>& CStringT<Ch>::TrimLeft(Ch ch)
{
    size_t n = 0;
    while (n < m_text.size() && m_text[n] == ch)
        ++n;
    m_text.erase(0, n);
    return *this;
}

template <class Ch>
CStringT<Ch>& CStringT<Ch>::TrimLeft(const Ch* charSet)
{
    size_t n = 0;
    while (n < m_text.size() && InSet(m_text[n], charSet))
        ++n;
    m_text.erase(0, n);
    return *this;
}

template <class Ch>
CStringT<Ch>& CStringT<Ch>::TrimRight()
{
    size_t n = m_text.size();
    while (n > 0 && IsTrimSpace(m_text[n - 1]))
        --n;
    m_text.resize(n);
    return *this;
}

template <class Ch>
CStringT<Ch>& CStringT<Ch>::TrimRight(Ch ch)
{
    size_t n = m_text.size();
    while (n > 0 && m_text[n - 1] == ch)
        --n;
    m_text.resize(n);
    return *this;
}

template <class Ch>
CStringT<Ch>& CStringT<Ch>::TrimRight(const Ch* charSet)
{
    size_t n = m_text.size();
    while (n > 0 && InSet(m_text[n - 1], charSet))
        --n;
    m_text.resize(n);
    return *this;
}

template <class Ch>
CStringT<Ch> CStringT<Ch>::Tokenize(const Ch* delims, int& start) const
{
    const int length = GetLength();
    if (start < 0 || start >= length) {
        start = -1;
        return CStringT();
    }
    if (delims == nullptr || *delims == 0) {
        // Without delimiters the rest is one token; the next call ends the walk.
        CStringT rest = Mid(start);
        start = length + 1;
        return rest;
    }
    int from = start;
    while (from < length && InSet(m_text[static_cast<size_t>(from)], delims))
        ++from;
    if (from >= length) {
        start = -1;
        return CStringT();
    }
    int until = from;
    while (until < length && !InSet(m_text[static_cast<size_t>(until)], delims))
        ++until;
    start = until + 1;
    return Mid(from, until - from);
}

template <class Ch>
int CStringT<Ch>::Compare(const Ch* other) const
{
    const StdView b(other == nullptr ? StdView() : StdView(other, Length(other)));
    const int r = View().compare(b);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

template <class Ch>
int CStringT<Ch>::CompareNoCase(const Ch* other) const
{
    const StdView b(other == nullptr ? StdView() : StdView(other, Length(other)));
    const size_t n = std::min(m_text.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const auto x = static_cast<std::make_unsigned_t<Ch>>(ToLowerUnit(m_text[i]));
        const auto y = static_cast<std::make_unsigned_t<Ch>>(ToLowerUnit(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (m_text.size() == b.size())
        return 0;
    return m_text.size() < b.size() ? -1 : 1;
}

template class CStringT<char16_t>;
template class CStringT<char>;
