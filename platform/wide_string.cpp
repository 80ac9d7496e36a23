/*
 * Turns text between UTF-16 and UTF-8 and supplies the bodies of the string class for both
 * character widths. Conversions run through two loops, one per direction, which either write to a
 * buffer or, given a null one, only count; the class constructors, the null-tolerant pointer
 * functions and the stream output all end there. The class methods work directly on one standard
 * string member, bring int arguments into range before casting them to size_t, and mostly treat a
 * null pointer as empty text. Small helpers for measuring, set lookup and case mapping are shared
 * by both widths, and the two instantiations at the end generate the code.
 */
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

// Only the space and codes 9 to 13 count, for both widths. Bytes of a multi-byte UTF-8 sequence
// never match, so trimming a narrow string cannot cut a character apart; wide spaces such as
// U+00A0 stay.
template <class Ch>
bool IsTrimSpace(Ch ch)
{
    return ch == ' ' || (ch >= 9 && ch <= 13);
}

// The set ends at its first zero unit, so a zero unit in the text never belongs to a set. A null
// set behaves as an empty one.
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

// Maps one unit to one unit, so the text never changes length; a letter without a mapping here
// comes back as it is.
char16_t ToUpperUnit(char16_t ch)
{
    if (ch < 0x80)
        return (ch >= u'a' && ch <= u'z') ? static_cast<char16_t>(ch - 32) : ch;
    // 0xF7 is the division sign, which sits among the lower-case letters but has no case.
    if (ch >= 0xE0 && ch <= 0xFE && ch != 0xF7)
        return static_cast<char16_t>(ch - 32);
    // The capital of this letter lies outside Latin-1, so subtracting 32 would give 0xDF, a
    // different letter.
    if (ch == 0xFF)
        return 0x178;
    if (ch >= 0x100 && ch <= 0x17F) {
        // Pairs: even upper / odd lower, except 0x139-0x148 and 0x179-0x17E.
        bool oddUpper = (ch >= 0x139 && ch <= 0x148) || (ch >= 0x179 && ch <= 0x17E);
        // These have no partner beside them, and the parity rule below would join some to an
        // unrelated neighbour: 0x131 would become 0x130.
        if (ch == 0x131 || ch == 0x138 || ch == 0x149 || ch == 0x17F)
            return ch;
        // With odd capitals 0x13A gives 0x139; in the other ranges 0x101 gives 0x100.
        if (oddUpper)
            return (ch % 2 == 0) ? static_cast<char16_t>(ch - 1) : ch;
        return (ch % 2 == 1) ? static_cast<char16_t>(ch - 1) : ch;
    }
    // 0x3C2 is the final sigma; 32 below it is 0x3A2, which is no letter.
    if (ch >= 0x3B1 && ch <= 0x3C9 && ch != 0x3C2)
        return static_cast<char16_t>(ch - 32);
    if (ch >= 0x430 && ch <= 0x44F)
        return static_cast<char16_t>(ch - 32);
    // This Cyrillic group lies 80 above its capitals, not 32: 0x451 gives 0x401.
    if (ch >= 0x450 && ch <= 0x45F)
        return static_cast<char16_t>(ch - 80);
    return ch;
}

// Uses the same ranges as the upper-case mapping in the other direction; a range changed in one
// has to be changed in the other. CompareNoCase folds through this function too.
char16_t ToLowerUnit(char16_t ch)
{
    if (ch < 0x80)
        return (ch >= u'A' && ch <= u'Z') ? static_cast<char16_t>(ch + 32) : ch;
    if (ch >= 0xC0 && ch <= 0xDE && ch != 0xD7)
        return static_cast<char16_t>(ch + 32);
    // Has to come before the block below, where the even value 0x178 would be taken for a capital
    // and become 0x179.
    if (ch == 0x178)
        return 0xFF;
    if (ch >= 0x100 && ch <= 0x17F) {
        bool oddUpper = (ch >= 0x139 && ch <= 0x148) || (ch >= 0x179 && ch <= 0x17E);
        // 0x130 replaces the 0x131 of the upper-case list, because here the even value is the one
        // that would move, to 0x131.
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

// ----- UTF-8 -------------------------------------------------------------------

bool IsSurrogate(uint32_t value)
{
    return value >= 0xD800 && value <= 0xDFFF;
}

// Writes the UTF-8 form of one value (up to 0x10FFFF) at out when out is
// given; returns the byte count.
size_t PutUtf8(uint32_t value, char* out)
{
    // The limits are the largest values that 7, 11 and 16 payload bits can hold, plus one.
    const size_t count = value < 0x80 ? 1 : value < 0x800 ? 2 : value < 0x10000 ? 3 : 4;
    if (out == nullptr)
        return count;
    static constexpr unsigned kLeadMark[] = {0, 0, 0xC0, 0xE0, 0xF0};
    // Fills from the last byte back, six bits at a time, so that what remains in value belongs to
    // the lead byte. For 0x20AC the count is 3: 0xAC is written, then 0x82, and the remaining 2
    // gives 0xE2.
    for (size_t k = count - 1; k > 0; --k) {
        out[k] = static_cast<char>(0x80 | (value & 0x3F));
        value >>= 6;
    }
    out[0] = static_cast<char>(kLeadMark[count] | value);
    return count;
}

// One sequence as read from its lead byte: complete when the lead byte has the
// form of a lead and every continuation byte it announces is there.
struct CUtf8Sequence {
    uint32_t value = 0;
    size_t length = 1;
    bool complete = false;
    bool overlong = false; // the value has a shorter form
};

// Reads the sequence that starts at bytes[0] (bytes is not empty); never
// looks past the end of bytes.
CUtf8Sequence ReadSequence(std::string_view bytes)
{
    // An early return leaves complete false and length 1, whatever part of the sequence was
    // already read.
    CUtf8Sequence sequence;
    const unsigned lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80) {
        sequence.value = lead;
        sequence.complete = true;
        return sequence;
    }
    size_t extra;
    uint32_t value;
    // The smallest value that needs this many bytes; anything lower could have been written
    // shorter. The bytes C0 80 give 0, below 0x80, and so count as overlong.
    uint32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, value = lead & 0x07, minimum = 0x10000;
    } else {
        return sequence; // a continuation byte or 11111xxx where a lead is expected
    }
    // The lead byte takes one place itself, so size must exceed extra; this check keeps the loop
    // below within the view.
    if (bytes.size() <= extra)
        return sequence;
    for (size_t k = 1; k <= extra; ++k) {
        const unsigned c = static_cast<unsigned char>(bytes[k]);
        if ((c & 0xC0) != 0x80)
            return sequence;
        value = (value << 6) | (c & 0x3F);
    }
    sequence.value = value;
    sequence.length = extra + 1;
    sequence.complete = true;
    sequence.overlong = value < minimum;
    return sequence;
}

// Whether the rule for bad input takes the sequence's value.
bool Takes(EBadUtf8 rule, const CUtf8Sequence& sequence)
{
    // A four-byte form has room for values up to 0x1FFFFF, so a complete sequence can still lie
    // beyond Unicode.
    if (!sequence.complete || sequence.value > 0x10FFFF)
        return false;
    if (rule == EBadUtf8::Replace)
        return !sequence.overlong;       // encoded surrogates give their unit back
    return !IsSurrogate(sequence.value); // overlong forms are decoded
}

// Writes the UTF-16 form of one value at out when out is given; returns
// the unit count.
size_t PutUtf16(uint32_t value, char16_t* out)
{
    if (value < 0x10000) {
        if (out != nullptr)
            out[0] = static_cast<char16_t>(value);
        return 1;
    }
    if (out != nullptr) {
        // The value less 0x10000 fits 20 bits, split ten and ten. For 0x1F600 that is 0xF600: the
        // upper part 0x3D gives 0xD83D and the lower part 0x200 gives 0xDE00.
        out[0] = static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
        out[1] = static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
    }
    return 2;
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

// Callers that need an exact buffer call this twice, first with a null out for the size. Both
// passes take the same path, so the counts agree.
size_t WriteUtf8(std::u16string_view text, char* out)
{
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t value = text[i];
        // The bound on i + 1 comes before the read of the next unit, so a high surrogate at the
        // end of the text is treated as a lone one.
        if (value >= 0xD800 && value <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            value = 0x10000 + ((value - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        }
        n += PutUtf8(value, out == nullptr ? nullptr : out + n); // a lone surrogate as 3 bytes
    }
    return n;
}

// Every round moves i on by at least one byte, so the loop ends on any input. Under Replace, the
// bytes E2 82 41 give U+FFFD for E2, another for the stray 82, then the letter A.
ptrdiff_t ReadUtf8(std::string_view text, EBadUtf8 rule, char16_t* out)
{
    size_t n = 0;
    size_t i = 0;
    while (i < text.size()) {
        const CUtf8Sequence sequence = ReadSequence(text.substr(i));
        char16_t* at = out == nullptr ? nullptr : out + n;
        if (Takes(rule, sequence)) {
            n += PutUtf16(sequence.value, at);
            i += sequence.length;
            continue;
        }
        if (rule == EBadUtf8::Reject)
            return -1;
        // One replacement for the lead byte; the bytes after it are read again.
        n += PutUtf16(0xFFFD, at);
        ++i;
    }
    return static_cast<ptrdiff_t>(n);
}

std::string ToUtf8Std(std::u16string_view text)
{
    // Sized exactly by the counting pass; the second pass then fills it.
    std::string out(WriteUtf8(text, nullptr), '\0');
    WriteUtf8(text, out.data());
    return out;
}

std::u16string FromUtf8Std(std::string_view text)
{
    // Each byte gives at most one unit (four bytes give two).
    std::u16string out(text.size(), u'\0');
    // Writes once into a buffer of the largest possible size and cuts it to what was used. The
    // cast to size_t relies on the Replace rule, under which ReadUtf8 never returns -1.
    out.resize(static_cast<size_t>(ReadUtf8(text, EBadUtf8::Replace, out.data())));
    return out;
}

CStringA ToUtf8(const char16_t* text, int length)
{
    if (text == nullptr)
        return CStringA();
    // With an explicit length no terminator is looked for, so zero units inside the range are
    // converted like others.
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

// Takes exactly length units, zeros included. A negative length gives the empty string here,
// unlike in ToUtf8 and FromUtf8, where it means up to the terminator.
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

// The two widths are unrelated classes that cannot reach each other's private text, hence View().
// Only the branch for the current width is compiled.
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
    // c_str() guarantees a zero at the position just past the text, which makes index equal to the
    // length readable.
    return m_text.c_str()[index];
}

template <class Ch>
void CStringT<Ch>::SetAt(int index, Ch ch)
{
    // Stricter than GetAt: the terminator may be read but not overwritten.
    if (index < 0 || index >= GetLength())
        throw std::out_of_range("CString::SetAt: index out of range");
    m_text[static_cast<size_t>(index)] = ch;
}

template <class Ch>
Ch* CStringT<Ch>::GetBuffer()
{
    return m_text.data();
}

// Grows but never shrinks. The added units are zero and count as text until ReleaseBuffer is
// called: after GetBuffer(10) on a two-unit string, GetLength() is 10.
template <class Ch>
Ch* CStringT<Ch>::GetBuffer(int minLength)
{
    if (minLength > GetLength())
        m_text.resize(static_cast<size_t>(minLength));
    return m_text.data();
}

// Cuts the text or pads it with zero units to exactly the given length; a negative length counts
// as 0.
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
        // The length can only be lowered here. A value above the current size is capped, so room
        // for more text has to be requested through GetBuffer first.
        n = std::min(static_cast<size_t>(newLength), m_text.size());
    }
    m_text.resize(n);
}

// Reserves capacity only; the length and the text stay as they are.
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
    // Counts back from the end: with "abcdef" and 2 the copy starts at 4 and gives "ef".
    return CStringT(StdString(m_text, m_text.size() - static_cast<size_t>(count)));
}

template <class Ch>
CStringT<Ch> CStringT<Ch>::Mid(int first) const
{
    // The whole length is always enough as a count, and the other overload cuts it to what follows
    // first.
    return Mid(first, GetLength());
}

template <class Ch>
CStringT<Ch> CStringT<Ch>::Mid(int first, int count) const
{
    const int length = GetLength();
    // first is settled before count, so length - first cannot be negative and the second clamp has
    // a valid range. With length 5, Mid(3, 10) gives two units. A negative first moves to 0
    // without shortening count.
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

// A null or empty set stops nothing and gives the whole text, where SpanIncluding gives the empty
// string.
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
    // Unlike the search for one unit, a start equal to the length is allowed: an empty sub is
    // found there, at the start position itself.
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
    // An empty pattern would match everywhere without moving from forward, so the loop would not
    // end.
    if (oldLength == 0)
        return 0;
    // Both arguments may point into this string: the replacement is copied, and m_text stays
    // untouched until the pattern is no longer needed.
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
        // Continues behind the match, so matches do not overlap and inserted text is not searched
        // again. Replacing "aa" by "b" in "aaa" gives "ba" and the count 1.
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
    // A negative index inserts at the front and one past the end appends.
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
        // Comparing with the remaining length avoids adding index and count, which could overflow
        // for a very large count.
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
    // Going right first means the erase at the front has fewer units to shift. Text made up
    // entirely of spaces is already empty when TrimLeft runs.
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
    // n > 0 is tested first, since n - 1 on an empty string would wrap around to a huge index.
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

// Runs of delimiters are skipped, so no empty tokens come out. On "a,,b" with "," and start 0, the
// first call gives "a" and start 2, the second "b" and start 5, the third the empty string and
// start -1. A caller recognises the end by start being -1 after the call.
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
        // Past the end rather than -1, because -1 would tell the caller that this token is not
        // valid.
        start = length + 1;
        return rest;
    }
    int from = start;
    while (from < length && InSet(m_text[static_cast<size_t>(from)], delims))
        ++from;
    // Only delimiters were left, so the walk ends here without a token.
    if (from >= length) {
        start = -1;
        return CStringT();
    }
    int until = from;
    while (until < length && !InSet(m_text[static_cast<size_t>(until)], delims))
        ++until;
    // For a token that reaches the end this is length + 1, which the range check of the next call
    // turns into -1.
    start = until + 1;
    return Mid(from, until - from);
}

template <class Ch>
int CStringT<Ch>::Compare(const Ch* other) const
{
    // other ends at its first zero unit, while this string takes part with its full length. Null
    // compares as the empty string.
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
        // Plain char may be signed; the unsigned type makes bytes from 0x80 up sort after ASCII.
        // Folding to lower case also affects the order: "A" comes after "_" here (0x61 against
        // 0x5F), but before it in Compare.
        const auto x = static_cast<std::make_unsigned_t<Ch>>(ToLowerUnit(m_text[i]));
        const auto y = static_cast<std::make_unsigned_t<Ch>>(ToLowerUnit(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    // One text is a prefix of the other once folded, so the shorter sorts first.
    if (m_text.size() == b.size())
        return 0;
    return m_text.size() < b.size() ? -1 : 1;
}

// The header declares both instantiations extern, so other sources link to the code generated
// here. These lines have to stay below the member definitions, as only members defined by this
// point are generated.
template class CStringT<char16_t>;
template class CStringT<char>;
