// Text utilities: conversions between UTF-16, UTF-8 and the locale's
// character set, the parsers of command texts, server replies and paths, and
// the escaping that carries any text through page scripts and URLs. The
// UTF-8 work is the platform's codec (platform/wide_string.h).
//
// All functions are reentrant; a converter and its results belong to the
// thread that made them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/containers/segment_array.h"
#include "platform/wide_string.h"

// The 16-byte identifier of works and products: one 32-bit, two 16-bit and
// eight 8-bit fields.
struct GUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};
};

// Converts texts and keeps each result alive until the converter is
// destroyed. A converter holds at most 16 results: a seventeenth conversion
// returns null, as does a conversion of a null text. Meant as a short-lived
// local object of one thread.
//
// "ANSI" is the character set of the thread's locale (platform/ansi_text.h):
// normally UTF-8, where the ANSI conversions never fail; with another
// character set a character it cannot hold becomes "?".
class CStringConverter {
public:
    static constexpr int kSlotCount = 16;

    CStringConverter() = default;
    ~CStringConverter();
    CStringConverter(const CStringConverter&) = delete;
    CStringConverter& operator=(const CStringConverter&) = delete;

    char16_t* AnsiToWide(const char* text);
    // A text of 2^30 units or more converts to the empty text.
    char* WideToAnsi(const char16_t* text);
    // Surrogate pairs become 4-byte sequences, every other unit (lone
    // surrogates included) 1 to 3 bytes.
    char* WideToUtf8(const char16_t* text);
    // Strict: a malformed sequence, a value above U+10FFFF or an encoded
    // surrogate makes the result the empty text (never a partial one).
    // Overlong forms are decoded.
    char16_t* Utf8ToWide(const char* text);

private:
    // The next free slot, sized for bytes; null when all are taken.
    void* TakeSlot(size_t bytes);

    void* m_slots[kSlotCount] = {};
};

// The platform's UTF-8 codec (platform/wide_string.h) for zero-terminated
// texts. EncodeUtf8 writes text as UTF-8 into out (no terminator is written)
// and returns the byte count; with a null out it only counts.
size_t EncodeUtf8(const char16_t* text, char* out);
// Decodes the zero-terminated UTF-8 text into out (no terminator) under the
// codec's Reject rule and returns the unit count, or -1 when the text is not
// valid (see Utf8ToWide); with a null out it only checks and counts.
ptrdiff_t DecodeUtf8(const char* text, char16_t* out);

// The largest number of bytes one UTF-16 unit takes in the ANSI character set.
inline constexpr int kMaxAnsiCharBytes = 4;
// One character of the ANSI character set (length bytes) as one UTF-16 unit;
// "?" when it is not exactly one unit.
char16_t AnsiCharToWide(const char* bytes, int length);
// One UTF-16 unit in the ANSI character set into out (room for
// kMaxAnsiCharBytes); returns the byte count ("?" for a unit it cannot hold).
int WideCharToAnsi(char16_t unit, char* out);

// Splits a command text at separator into fields[0..9]: fields[0] the word
// before the first separator (the whole text without one), fields[1] all after
// it, fields[2..8] the first seven arguments and fields[9] the eighth with all
// that follows it. Fields the text does not reach keep their values.
void SplitFields(const CString& text, char16_t separator, CString (&fields)[10]);

// Splits text at separator into items; runs of separators and separators at
// either end make no empty items, so an empty text gives no item.
void SplitString(TSegmentArray<CString>& items, const CString& text, char16_t separator);

// Reads the token that starts at or after start into token and returns the
// index of its last character (the text's length when the token runs to the
// end, or when only white space remained). Tokens: a quoted string (double or
// single quotes, up to the same quote not preceded by a backslash, quotes
// included), a punctuation character, or a run up to white space or
// punctuation.
int NextToken(CString& token, const CString& text, int start);

// Looks for "key =" among the tokens of text. value is the token after "="
// (empty when it begins with a punctuation character not in allowed); with an
// allowed set (may be null) the following tokens are appended until one
// begins with a punctuation character not in it. Returns whether "key =" was
// found; value is empty when not.
bool FindKeyValue(CString& value, const CString& key, const CString& text, const char16_t* allowed = nullptr);

// Splits a path after its last "\" or "/": name gets what follows, folder
// what precedes including the separator. Either output may be null.
void SplitPath(const CString& path, CString* name, CString* folder);

// The text without the part from its last "." on (the last "." anywhere in
// the text); a text without "." is returned whole.
CString StripExtension(const CString& name);

// Exact comparison of UTF-16 units; an empty prefix or suffix matches.
bool StartsWith(const CString& text, const CString& prefix);
bool EndsWith(const CString& text, const CString& suffix);

// An optional leading sign, then only digits and at most one "."; false for
// the empty text. A sign alone, or "." alone, counts as a number.
bool IsNumber(const CString& text);

// ! # % & ( ) * + , - . / ; < = > [ ] { } " and '
bool IsPunctuation(char16_t ch);

// The JavaScript escape form with lower-case digits: letters, digits and
// * + - . / @ _ stay; other units up to 255 become "%xx", units above 255
// "%uxxxx".
void EscapeText(CString& text);
// Reverses EscapeText: "%uXXXX" (four characters after the u) and "%XX" (two
// characters) become the unit they give read as hexadecimal (reading stops at
// the first non-digit); a "%" too close to the end, or whose characters start
// with no hexadecimal digit at all, stays as it is.
void UnescapeText(CString& text);

// "%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X" of the GUID's fields.
CString GuidToString(const GUID& guid);
inline void GuidToString(CString& text, const GUID& guid)
{
    text = GuidToString(guid);
}
