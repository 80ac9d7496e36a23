// The program's one printf-style formatter and scanner.
//
// Conversions follow the Windows printf family, whatever the process locale
// (numbers always use "." and no grouping):
//   %s %S      a string; either letter accepts a wide (CString, const char16_t*,
//              std::u16string) or a narrow (CStringA, const char*, std::string)
//              argument and converts it (UTF-8) to the output's width.
//              A null string pointer prints "(null)".
//   %c %C      one character (a code unit, or an integer value).
//   %d %i %u %x %X %o   32-bit integers; with I64 / ll: 64-bit; h / hh: 16 / 8
//              bits; I, z, j, t: 64-bit; l: 32-bit (as on Windows).
//   %f %F %e %E %g %G   doubles (l is accepted and ignored).
//   %p         the pointer as 16 upper-case hexadecimal digits, so "0x%p"
//              reads back with ScanText.
//   %%         a percent sign.
// Flags - + space # 0, a width and a precision (either may be *) are honoured.
//
// Arguments are type-checked at compile time (an unsupported type does not
// compile). A conversion whose argument has another kind never reads memory
// blindly: numbers convert to the conversion's kind (an integer for %f is its
// value, a double for %d is truncated), a string for a number conversion
// prints 0, and a non-string for %s prints the value as %s would print it in
// natural form. A conversion without an argument, and an unknown conversion
// letter, are copied to the output as written; %n writes nothing.
//
// ScanText follows swscanf: white space in the format matches any run of
// white space, other characters match themselves, and each conversion (after
// skipping white space, except %c and %[) reads a field into the next output.
// The result is the number of outputs assigned, or -1 when the text ended
// before the first conversion. Outputs: %d %i %u %x %o into any integer type,
// %f %lf %e %g into double or float, %s and %[set] into CString, CStringA,
// std::u16string or std::string, %c into char16_t, char or a string, %p into
// any T** (hexadecimal, an optional 0x prefix). A field whose output is of
// another kind is converted where that makes sense (an integer read into a
// double) and ends the scan otherwise. A null output is skipped. %*d reads
// without assigning; a width limits the characters read.
//
// The formatter and the scanner keep no state between calls and never read the
// process locale: any thread may call them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/wide_string.h"

namespace format_detail {

// One argument of the formatter, with its type erased.
struct FormatArg {
    enum Kind : uint8_t { kSigned, kUnsigned, kDouble, kPointer, kWide, kNarrow, kWideChar, kNarrowChar };
    Kind kind;
    union {
        int64_t i;
        uint64_t u;
        double d;
        const void* p;
        struct {
            const char16_t* text; // may be null
            size_t length;
        } w;
        struct {
            const char* text; // may be null
            size_t length;
        } a;
    };
};

template <class>
inline constexpr bool kUnsupported = false;

template <class T>
FormatArg MakeArg(const T& value)
{
    using D = std::remove_cvref_t<T>;
    FormatArg arg;
    if constexpr (std::is_array_v<D>) {
        return MakeArg(static_cast<const std::remove_extent_t<D>*>(value));
    } else if constexpr (std::is_same_v<D, bool>) {
        arg.kind = FormatArg::kSigned;
        arg.i = value ? 1 : 0;
    } else if constexpr (std::is_same_v<D, char>) {
        arg.kind = FormatArg::kNarrowChar;
        arg.u = static_cast<unsigned char>(value);
    } else if constexpr (std::is_same_v<D, char16_t> || std::is_same_v<D, wchar_t> ||
                         std::is_same_v<D, char32_t>) {
        arg.kind = FormatArg::kWideChar;
        arg.u = static_cast<uint64_t>(value);
    } else if constexpr (std::is_enum_v<D>) {
        return MakeArg(static_cast<std::underlying_type_t<D>>(value));
    } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
        arg.kind = FormatArg::kSigned;
        arg.i = static_cast<int64_t>(value);
    } else if constexpr (std::is_integral_v<D>) {
        arg.kind = FormatArg::kUnsigned;
        arg.u = static_cast<uint64_t>(value);
    } else if constexpr (std::is_floating_point_v<D>) {
        arg.kind = FormatArg::kDouble;
        arg.d = static_cast<double>(value);
    } else if constexpr (std::is_same_v<D, const char16_t*> || std::is_same_v<D, char16_t*>) {
        arg.kind = FormatArg::kWide;
        arg.w.text = value;
        arg.w.length = TextLength(value);
    } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
        arg.kind = FormatArg::kNarrow;
        arg.a.text = value;
        arg.a.length = TextLength(value);
    } else if constexpr (std::is_same_v<D, std::u16string> || std::is_same_v<D, std::u16string_view>) {
        arg.kind = FormatArg::kWide;
        arg.w.text = value.data();
        arg.w.length = value.size();
    } else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view>) {
        arg.kind = FormatArg::kNarrow;
        arg.a.text = value.data();
        arg.a.length = value.size();
    } else if constexpr (std::is_null_pointer_v<D>) {
        arg.kind = FormatArg::kPointer;
        arg.p = nullptr;
    } else if constexpr (std::is_pointer_v<D>) {
        arg.kind = FormatArg::kPointer;
        arg.p = reinterpret_cast<const void*>(value);
    } else {
        static_assert(kUnsupported<D>, "this argument type cannot be formatted");
    }
    return arg;
}

// The program's own string types.
template <>
inline FormatArg MakeArg<CString>(const CString& value)
{
    FormatArg arg;
    arg.kind = FormatArg::kWide;
    arg.w.text = value.GetString();
    arg.w.length = static_cast<size_t>(value.GetLength());
    return arg;
}
template <>
inline FormatArg MakeArg<CStringA>(const CStringA& value)
{
    FormatArg arg;
    arg.kind = FormatArg::kNarrow;
    arg.a.text = value.GetString();
    arg.a.length = static_cast<size_t>(value.GetLength());
    return arg;
}

// Appends the formatted text to out.
void FormatAppend(std::u16string& out, const char16_t* format, const FormatArg* args, size_t count);
void FormatAppend(std::string& out, const char* format, const FormatArg* args, size_t count);

// One output of the scanner, with its type erased.
struct ScanOut {
    enum Kind : uint8_t {
        kInt8,
        kInt16,
        kInt32,
        kInt64,
        kUInt8,
        kUInt16,
        kUInt32,
        kUInt64,
        kBool,
        kFloat,
        kDouble,
        kPointer,
        kWideString,
        kNarrowString,
        kStdWideString,
        kStdNarrowString,
        kWideChar,
        kNarrowChar
    };
    Kind kind;
    void* target; // may be null: the field is read but not stored
};

template <class T>
ScanOut MakeOut(T* target)
{
    using D = std::remove_cv_t<T>;
    static_assert(!std::is_const_v<T>, "a scan output must be writable");
    ScanOut out;
    out.target = const_cast<D*>(target);
    if constexpr (std::is_same_v<D, bool>) {
        out.kind = ScanOut::kBool;
    } else if constexpr (std::is_same_v<D, char>) {
        out.kind = ScanOut::kNarrowChar;
    } else if constexpr (std::is_same_v<D, char16_t>) {
        out.kind = ScanOut::kWideChar;
    } else if constexpr (std::is_integral_v<D>) {
        constexpr bool s = std::is_signed_v<D>;
        if constexpr (sizeof(D) == 1)
            out.kind = s ? ScanOut::kInt8 : ScanOut::kUInt8;
        else if constexpr (sizeof(D) == 2)
            out.kind = s ? ScanOut::kInt16 : ScanOut::kUInt16;
        else if constexpr (sizeof(D) == 4)
            out.kind = s ? ScanOut::kInt32 : ScanOut::kUInt32;
        else
            out.kind = s ? ScanOut::kInt64 : ScanOut::kUInt64;
    } else if constexpr (std::is_same_v<D, float>) {
        out.kind = ScanOut::kFloat;
    } else if constexpr (std::is_same_v<D, double>) {
        out.kind = ScanOut::kDouble;
    } else if constexpr (std::is_same_v<D, CString>) {
        out.kind = ScanOut::kWideString;
    } else if constexpr (std::is_same_v<D, CStringA>) {
        out.kind = ScanOut::kNarrowString;
    } else if constexpr (std::is_same_v<D, std::u16string>) {
        out.kind = ScanOut::kStdWideString;
    } else if constexpr (std::is_same_v<D, std::string>) {
        out.kind = ScanOut::kStdNarrowString;
    } else if constexpr (std::is_pointer_v<D>) {
        out.kind = ScanOut::kPointer; // T** : the pointer is stored through a void*
    } else {
        static_assert(kUnsupported<D>, "this output type cannot be scanned into");
    }
    return out;
}

int Scan(const char16_t* text, const char16_t* format, const ScanOut* outs, size_t count);
int Scan(const char* text, const char* format, const ScanOut* outs, size_t count);

} // namespace format_detail

// Formats into a new wide string.
template <class... Args>
CString FormatText(const char16_t* format, const Args&... args)
{
    std::u16string out;
    if constexpr (sizeof...(Args) == 0) {
        format_detail::FormatAppend(out, format, nullptr, 0);
    } else {
        const format_detail::FormatArg list[] = {format_detail::MakeArg(args)...};
        format_detail::FormatAppend(out, format, list, sizeof...(Args));
    }
    return CString(std::move(out));
}

// Formats into a new narrow (UTF-8) string.
template <class... Args>
CStringA FormatTextA(const char* format, const Args&... args)
{
    std::string out;
    if constexpr (sizeof...(Args) == 0) {
        format_detail::FormatAppend(out, format, nullptr, 0);
    } else {
        const format_detail::FormatArg list[] = {format_detail::MakeArg(args)...};
        format_detail::FormatAppend(out, format, list, sizeof...(Args));
    }
    return CStringA(std::move(out));
}

// Reads fields from text as described above; returns the number assigned, or
// -1 when the text ended before the first conversion.
template <class... Outs>
int ScanText(const char16_t* text, const char16_t* format, Outs*... outs)
{
    if constexpr (sizeof...(Outs) == 0) {
        return format_detail::Scan(text, format, nullptr, 0);
    } else {
        const format_detail::ScanOut list[] = {format_detail::MakeOut(outs)...};
        return format_detail::Scan(text, format, list, sizeof...(Outs));
    }
}

template <class... Outs>
int ScanTextA(const char* text, const char* format, Outs*... outs)
{
    if constexpr (sizeof...(Outs) == 0) {
        return format_detail::Scan(text, format, nullptr, 0);
    } else {
        const format_detail::ScanOut list[] = {format_detail::MakeOut(outs)...};
        return format_detail::Scan(text, format, list, sizeof...(Outs));
    }
}

template <class Ch>
template <class... Args>
void CStringT<Ch>::Format(const Ch* format, const Args&... args)
{
    StdString out;
    if constexpr (sizeof...(Args) > 0) {
        const format_detail::FormatArg list[] = {format_detail::MakeArg(args)...};
        format_detail::FormatAppend(out, format, list, sizeof...(Args));
    } else {
        format_detail::FormatAppend(out, format, nullptr, 0);
    }
    m_text = std::move(out);
}

template <class Ch>
template <class... Args>
void CStringT<Ch>::AppendFormat(const Ch* format, const Args&... args)
{
    if constexpr (sizeof...(Args) > 0) {
        const format_detail::FormatArg list[] = {format_detail::MakeArg(args)...};
        format_detail::FormatAppend(m_text, format, list, sizeof...(Args));
    } else {
        format_detail::FormatAppend(m_text, format, nullptr, 0);
    }
}
