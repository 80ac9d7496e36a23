/*
 * Formats and scans text for char and char16_t strings with one set of templates, driven by arrays
 * of tagged arguments (FormatArg) and tagged outputs (ScanOut), so the tag and not the format
 * letter decides how a value is read from or written to memory. FormatImpl parses each conversion
 * into a Spec, and the Put functions render it and append it to the output. ScanImpl walks text
 * and format together, gathers one field at a time and hands it to StoreText or StoreNumber, which
 * convert it to the output's own type. Apart from a cached "C" locale nothing is kept between
 * calls.
 */
#include "platform/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <locale.h>
#include <stdlib.h>

namespace format_detail {
namespace {

// Limits that keep a hostile format from asking for gigabytes of padding.
constexpr int kMaxWidth = 1 << 20;
constexpr int kMaxFloatPrecision = 1100; // a double has at most 1074 fraction digits

// Compares with the ASCII digits only, so the result depends on no locale and the same test serves
// char and char16_t.
template <class Ch>
bool IsDigit(Ch c)
{
    return c >= '0' && c <= '9';
}

// A blank or one of the codes 9 to 13 (tab, line feed, vertical tab, form feed, carriage return).
// Other Unicode spaces such as U+00A0 are ordinary characters here, so they do not end a %s field
// in a scan.
template <class Ch>
bool IsSpace(Ch c)
{
    return c == ' ' || (c >= 9 && c <= 13);
}

// Digit value in base 16 (also used for 8 and 10), or -1.
template <class Ch>
int DigitValue(Ch c)
{
    // The base is not known here: 'a' gives 10 even while a decimal number is read, so the caller
    // has to reject results that reach its own base.
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    return -1;
}

// The size prefixes of a format. PutInteger gives kDefault, kLong, kInt32 and kWide the same 32
// bits, so %ld prints 32 bits; only kLongLong and kInt64 keep all 64.
enum class Size { kDefault, kChar, kShort, kLong, kLongLong, kInt32, kInt64, kWide };

// One parsed conversion. The defaults describe a conversion without flags, width, precision or
// size, and PutString relies on that when it renders a number or pointer through a fresh Spec
// before padding.
struct Spec {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    bool zero = false;
    int width = 0;
    int precision = -1; // -1: not given
    Size size = Size::kDefault;
    char conversion = 0;
};

// ----- output helpers ------------------------------------------------------

void AppendUnits(std::string& out, std::string_view text)
{
    out.append(text);
}
// Widens unit by unit without decoding, so the text must be ASCII, as signs, digits and "(null)"
// are. The step through unsigned char keeps a negative char from being sign-extended.
void AppendUnits(std::u16string& out, std::string_view ascii)
{
    for (char c : ascii)
        out += static_cast<char16_t>(static_cast<unsigned char>(c));
}

// A count of zero or less adds nothing; the test must come before the cast, which would turn a
// negative count into a huge size.
template <class Str>
void AppendFill(Str& out, int count, char fill)
{
    if (count > 0)
        out.append(static_cast<size_t>(count), static_cast<typename Str::value_type>(fill));
}

// Writes prefix (sign, "0x") and body (digits) padded to the conversion's width.
// With zeroPad the padding is zeros between prefix and body.
template <class Str>
void PutNumber(Str& out, const Spec& spec, std::string_view prefix, std::string_view body, bool zeroPad)
{
    const int length = static_cast<int>(prefix.size() + body.size());
    const int pad = std::max(0, spec.width - length);
    // Left alignment is tested first and pads with blanks even if zeros were asked for, since
    // zeros after the digits would change the number shown.
    if (spec.left) {
        AppendUnits(out, prefix);
        AppendUnits(out, body);
        AppendFill(out, pad, ' ');
    } else if (zeroPad) {
        // The prefix goes before the zeros: %#08x of 255 has prefix "0x" and body "ff", so pad is
        // 8 - 4 = 4 and the result is "0x0000ff".
        AppendUnits(out, prefix);
        AppendFill(out, pad, '0');
        AppendUnits(out, body);
    } else {
        AppendFill(out, pad, ' ');
        AppendUnits(out, prefix);
        AppendUnits(out, body);
    }
}

// Writes text (already in the output's width) padded to the conversion's width.
template <class Str>
void PutText(Str& out, const Spec& spec, std::basic_string_view<typename Str::value_type> text)
{
    // The length is capped before the cast so that a huge text cannot become a negative int. The
    // padding stays right because width never exceeds kMaxWidth: a text at the cap or longer gets
    // none.
    const int pad = std::max(0, spec.width - static_cast<int>(std::min<size_t>(text.size(), kMaxWidth)));
    // The 0 flag holds for texts too when they are right-aligned: %05s of "ab" gives "000ab".
    if (!spec.left)
        AppendFill(out, pad, spec.zero ? '0' : ' ');
    out.append(text);
    if (spec.left)
        AppendFill(out, pad, ' ');
}

// ----- argument conversions ------------------------------------------------

uint64_t ArgAsInteger(const FormatArg& arg)
{
    // Signed values come back as their two's complement bits, so PutInteger can cut them to any
    // width and find the sign again. A string has no integer value and counts as 0.
    switch (arg.kind) {
    case FormatArg::kSigned:
        return static_cast<uint64_t>(arg.i);
    case FormatArg::kUnsigned:
    case FormatArg::kWideChar:
    case FormatArg::kNarrowChar:
        return arg.u;
    case FormatArg::kDouble: {
        const double d = arg.d;
        // Only NaN differs from itself; it becomes 0, because casting it to an integer is
        // undefined.
        if (!(d == d))
            return 0;
        // As a double this constant is rounded up to 2^63, the first value that int64_t cannot
        // hold, so >= catches exactly the values whose cast would be undefined. What remains is
        // truncated toward zero: -3.9 gives -3.
        if (d >= 9223372036854775807.0)
            return static_cast<uint64_t>(INT64_MAX);
        if (d <= -9223372036854775808.0)
            return static_cast<uint64_t>(INT64_MIN);
        return static_cast<uint64_t>(static_cast<int64_t>(d));
    }
    case FormatArg::kPointer:
        return reinterpret_cast<uintptr_t>(arg.p);
    case FormatArg::kWide:
    case FormatArg::kNarrow:
        return 0;
    }
    return 0;
}

// Lets %f and its relatives take integer arguments: %.1f of the integer 3 prints "3.0". Strings
// and pointers count as 0.0.
double ArgAsDouble(const FormatArg& arg)
{
    switch (arg.kind) {
    case FormatArg::kSigned:
        return static_cast<double>(arg.i);
    case FormatArg::kUnsigned:
    case FormatArg::kWideChar:
    case FormatArg::kNarrowChar:
        return static_cast<double>(arg.u);
    case FormatArg::kDouble:
        return arg.d;
    default:
        return 0.0;
    }
}

// For %p a string argument yields the address of its characters, not 0 as in ArgAsInteger. A
// double has no address and yields 0; the other kinds give their integer value.
uint64_t ArgAsPointer(const FormatArg& arg)
{
    switch (arg.kind) {
    case FormatArg::kWide:
        return reinterpret_cast<uintptr_t>(arg.w.text);
    case FormatArg::kNarrow:
        return reinterpret_cast<uintptr_t>(arg.a.text);
    case FormatArg::kDouble:
        return 0;
    default:
        return ArgAsInteger(arg);
    }
}

// ----- integers --------------------------------------------------------------

std::string Digits(uint64_t value, int base, bool upper)
{
    // Large enough for each base used here: 64 bits take at most 22 digits in base 8, so to_chars
    // cannot run out of room. No terminator is written, hence the length from result.ptr.
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, base);
    std::string text(buffer, result.ptr);
    if (upper) {
        for (char& c : text) {
            if (c >= 'a' && c <= 'f')
                c = static_cast<char>(c - 32);
        }
    }
    return text;
}

// Cuts the raw bits to the conversion's size, splits them into sign and magnitude, builds the
// digits and leaves the padding to PutNumber. The sign is looked at only after the cut, so %hhd of
// 255 prints "-1" while %hhu prints "255".
template <class Str>
void PutInteger(Str& out, const Spec& spec, uint64_t raw)
{
    const char conv = spec.conversion;
    const bool isSigned = conv == 'd' || conv == 'i';
    // Narrow the value to the width the size prefix names (int is 32 bits).
    int bits = 32;
    switch (spec.size) {
    case Size::kChar:
        bits = 8;
        break;
    case Size::kShort:
        bits = 16;
        break;
    case Size::kLongLong:
    case Size::kInt64:
        bits = 64;
        break;
    default:
        bits = 32;
        break;
    }
    bool negative = false;
    uint64_t magnitude;
    if (bits < 64) {
        // The mask needs bits below 64, since shifting a 64-bit value by 64 is undefined; the full
        // width is therefore handled in its own branches.
        const uint64_t mask = (uint64_t{1} << bits) - 1;
        raw &= mask;
        if (isSigned && (raw >> (bits - 1)) != 0) {
            negative = true;
            // Two's complement negation within the mask, done unsigned so that the lowest value
            // does not overflow: with 8 bits 0x80 becomes 0x7F + 1 = 128 and prints as "-128".
            magnitude = ((~raw) & mask) + 1;
        } else {
            magnitude = raw;
        }
    } else if (isSigned && static_cast<int64_t>(raw) < 0) {
        negative = true;
        magnitude = ~raw + 1;
    } else {
        magnitude = raw;
    }

    int base = 10;
    if (conv == 'x' || conv == 'X')
        base = 16;
    if (conv == 'o')
        base = 8;
    std::string body;
    // An explicit precision of 0 prints the value 0 as no digits at all; a width still pads the
    // empty body.
    if (!(spec.precision == 0 && magnitude == 0))
        body = Digits(magnitude, base, conv == 'X');
    // Precision is the least number of digits: %.5d of 42 inserts three zeros and gives "00042".
    // The value -1 for a precision not given is never above the body's size, so it adds nothing.
    const int precision = std::min(spec.precision, kMaxWidth);
    if (precision > static_cast<int>(body.size()))
        body.insert(0, static_cast<size_t>(precision) - body.size(), '0');

    std::string prefix;
    if (isSigned) {
        if (negative)
            prefix = "-";
        else if (spec.plus)
            prefix = "+";
        else if (spec.space)
            prefix = " ";
    }
    // Zero gets no "0x", so %#x of 0 prints just "0".
    if (spec.alt && magnitude != 0) {
        if (conv == 'x')
            prefix += "0x";
        if (conv == 'X')
            prefix += "0X";
    }
    // Octal marks itself with a leading zero in the body, added only when precision has not
    // already put one there: 8 gives "010", and %#.0o of 0 gives "0" instead of nothing.
    if (spec.alt && conv == 'o' && (body.empty() || body[0] != '0'))
        body.insert(0, 1, '0');
    // A given precision switches the zero padding off, since it already fixes the number of
    // digits: %08.3d of 5 gives five blanks and "005".
    PutNumber(out, spec, prefix, body, spec.zero && !spec.left && spec.precision < 0);
}

// ----- doubles ---------------------------------------------------------------

std::string FixedText(double v, int precision)
{
    // The largest double has 309 digits before the point, so 400 spare characters cover them and
    // the point itself beside the fraction. The caller must pass a precision that is not negative.
    std::string buffer(static_cast<size_t>(precision) + 400, '\0');
    auto r =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), v, std::chars_format::fixed, precision);
    buffer.resize(static_cast<size_t>(r.ptr - buffer.data()));
    return buffer;
}

std::string ScientificText(double v, int precision)
{
    // Beside the fraction only one digit, the point and an exponent such as "e-308" are needed,
    // which the 40 spare characters hold.
    std::string buffer(static_cast<size_t>(precision) + 40, '\0');
    auto r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v, std::chars_format::scientific,
                           precision);
    buffer.resize(static_cast<size_t>(r.ptr - buffer.data()));
    return buffer;
}

// Removes trailing zeros of the fraction (and a bare point) from a %g text.
void StripFractionZeros(std::string& text)
{
    // Without a point there is no fraction, and the zeros of a text such as "100" belong to the
    // number and must stay.
    const size_t point = text.find('.');
    if (point == std::string::npos)
        return;
    size_t exponent = text.find('e');
    if (exponent == std::string::npos)
        exponent = text.size();
    // Walks back from the exponent, or from the end, over the zeros, and takes the point too when
    // no digit is left after it: "1.50000e+10" becomes "1.5e+10" and "1.00000e+06" becomes
    // "1e+06". The exponent itself is kept.
    size_t end = exponent;
    while (end > point + 1 && text[end - 1] == '0')
        --end;
    if (end == point + 1)
        end = point;
    text.erase(end, exponent - end);
}

// Splits the value into a sign prefix and the text of its magnitude, so that zero padding can go
// between them. The body is built in lower case and capitalised at the end for F, E and G.
template <class Str>
void PutDouble(Str& out, const Spec& spec, double value)
{
    const char conv = spec.conversion;
    const bool upper = conv == 'F' || conv == 'E' || conv == 'G';
    const char lower = static_cast<char>(upper ? conv + 32 : conv);
    // signbit rather than a comparison with 0, because -0.0 is not below zero but still prints its
    // minus sign.
    const bool negative = std::signbit(value);
    const double magnitude = std::fabs(value);
    std::string prefix = negative ? "-" : (spec.plus ? "+" : (spec.space ? " " : ""));
    std::string body;
    if (std::isnan(value) || std::isinf(value)) {
        body = std::isnan(value) ? "nan" : "inf";
        if (upper)
            body = std::isnan(value) ? "NAN" : "INF";
        // Zero padding is refused for nan and inf, which would otherwise read like "000inf"; they
        // are padded with blanks.
        PutNumber(out, spec, prefix, body, false);
        return;
    }
    int precision = spec.precision < 0 ? 6 : std::min(spec.precision, kMaxFloatPrecision);
    if (lower == 'f') {
        body = FixedText(magnitude, precision);
        if (spec.alt && precision == 0)
            body += '.';
    } else if (lower == 'e') {
        body = ScientificText(magnitude, precision);
        // The single leading digit is at index 0, so the point belongs at index 1: "5e+00" becomes
        // "5.e+00".
        if (spec.alt && precision == 0)
            body.insert(1, 1, '.');
    } else {
        // %g: precision is the number of significant digits; the exponent of the
        // value rounded to that many digits chooses the fixed or the e form.
        if (precision == 0)
            precision = 1;
        // The probe has to be rounded first because rounding can raise the exponent: 999999.7 with
        // precision 6 becomes "1.00000e+06", so the exponent is 6, not 5, and the e form is
        // chosen.
        const std::string probe = ScientificText(magnitude, precision - 1);
        const int exponent = std::atoi(probe.c_str() + probe.find('e') + 1);
        if (exponent < -4 || exponent >= precision) {
            body = ScientificText(magnitude, precision - 1);
        } else {
            // Turns significant digits into fraction digits; the test above keeps the result from
            // being negative. 0.0001234 has exponent -4, so precision 6 asks for 6 - 1 + 4 = 9
            // digits, "0.000123400", which is then stripped to "0.0001234".
            body = FixedText(magnitude, precision - 1 - exponent);
        }
        if (!spec.alt)
            StripFractionZeros(body);
        else if (body.find('.') == std::string::npos) {
            // The # flag keeps the zeros and demands a point: it goes before the exponent if there
            // is one, else at the end, so 100000 prints as "100000.".
            const size_t e = body.find('e');
            body.insert(e == std::string::npos ? body.size() : e, 1, '.');
        }
    }
    if (upper) {
        for (char& c : body) {
            if (c == 'e')
                c = 'E';
        }
    }
    PutNumber(out, spec, prefix, body, spec.zero && !spec.left);
}

// ----- strings and characters -------------------------------------------------

// Cuts a converted text to at most max units without splitting a surrogate
// pair or a UTF-8 sequence.
void CutText(std::u16string& text, size_t max)
{
    if (text.size() <= max)
        return;
    size_t n = max;
    // Reading text[n] is valid because the text is longer than max. A pair that the limit would
    // split is dropped whole: a high and a low surrogate cut to 1 unit leave an empty text.
    if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF && text[n] >= 0xDC00 && text[n] <= 0xDFFF)
        --n;
    text.resize(n);
}

void CutText(std::string& text, size_t max)
{
    if (text.size() <= max)
        return;
    size_t n = max;
    // Steps back while the first byte to be dropped is a continuation byte (10xxxxxx), so the cut
    // falls before a lead byte: the bytes C3 A9 cut to 1 leave nothing rather than half a
    // character.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    text.resize(n);
}

// The unnamed pointer is never read; it only picks the overload for the output's character type
// from within a template. The argument must be a string kind with text that is not null, which
// PutString checks first.
std::u16string ToOutput(std::u16string*, const FormatArg& arg)
{
    if (arg.kind == FormatArg::kWide)
        return std::u16string(arg.w.text, arg.w.length);
    return FromUtf8Std(std::string_view(arg.a.text, arg.a.length));
}

std::string ToOutput(std::string*, const FormatArg& arg)
{
    if (arg.kind == FormatArg::kNarrow)
        return std::string(arg.a.text, arg.a.length);
    return ToUtf8Std(std::u16string_view(arg.w.text, arg.w.length));
}

// The unit text of one character argument in the output's width.
std::u16string CharText(std::u16string*, const FormatArg& arg)
{
    if (arg.kind == FormatArg::kNarrowChar) {
        // A single byte from 0x80 up is no complete UTF-8 character, so it has no UTF-16 form of
        // its own and becomes U+FFFD.
        return std::u16string(1, arg.u < 0x80 ? static_cast<char16_t>(arg.u) : u'\xFFFD');
    }
    return std::u16string(1, static_cast<char16_t>(ArgAsInteger(arg) & 0xFFFF));
}

std::string CharText(std::string*, const FormatArg& arg)
{
    if (arg.kind == FormatArg::kNarrowChar)
        return std::string(1, static_cast<char>(arg.u));
    // A number printed with %c is taken as one UTF-16 unit, so 65 gives "A" and 0xE9 gives the two
    // UTF-8 bytes of that character.
    const char16_t unit = static_cast<char16_t>(ArgAsInteger(arg) & 0xFFFF);
    return ToUtf8Std(std::u16string_view(&unit, 1));
}

// A pointer as 16 upper-case hexadecimal digits (the full 64-bit width).
template <class Str>
void PutPointer(Str& out, const Spec& spec, uint64_t value)
{
    std::string digits = Digits(value, 16, true);
    // A 64-bit value has at most 16 hexadecimal digits, so the subtraction cannot wrap.
    digits.insert(0, 16 - digits.size(), '0');
    PutNumber(out, spec, "", digits, false);
}

// Prints whatever kind the argument has, so %s of a number or a pointer is valid. The value is
// first rendered without padding, then cut to the precision, then padded; cutting after padding
// would count the blanks.
template <class Str>
void PutString(Str& out, const Spec& spec, const FormatArg& arg)
{
    using Ch = typename Str::value_type;
    Str text;
    switch (arg.kind) {
    case FormatArg::kWide:
    case FormatArg::kNarrow: {
        const bool isNull = arg.kind == FormatArg::kWide ? arg.w.text == nullptr : arg.a.text == nullptr;
        if (isNull) {
            AppendUnits(text, std::string_view("(null)"));
        } else {
            text = ToOutput(static_cast<Str*>(nullptr), arg);
        }
        break;
    }
    case FormatArg::kPointer:
        if (arg.p == nullptr) {
            AppendUnits(text, std::string_view("(null)"));
        } else {
            // A fresh Spec keeps the outer width and flags out of the inner text; otherwise the
            // padding would be applied twice, and the inner one could be cut by the precision.
            Spec plain;
            PutPointer(text, plain, ArgAsPointer(arg));
        }
        break;
    case FormatArg::kWideChar:
    case FormatArg::kNarrowChar:
        text = CharText(static_cast<Str*>(nullptr), arg);
        break;
    case FormatArg::kSigned:
    case FormatArg::kUnsigned: {
        Spec plain;
        plain.conversion = arg.kind == FormatArg::kSigned ? 'd' : 'u';
        // The full 64 bits are printed, as %s names no size that could cut the value.
        plain.size = Size::kInt64;
        PutInteger(text, plain, ArgAsInteger(arg));
        break;
    }
    case FormatArg::kDouble: {
        Spec plain;
        plain.conversion = 'g';
        PutDouble(text, plain, arg.d);
        break;
    }
    }
    // The cut applies to each kind of argument, not only strings: %.3s of 12345 gives "123", and
    // of a null string "(nu".
    if (spec.precision >= 0)
        CutText(text, static_cast<size_t>(spec.precision));
    PutText(out, spec, std::basic_string_view<Ch>(text));
}

// ----- the formatter -----------------------------------------------------------

// A width or precision at p, p left after it: `*` takes the next argument as a
// 32-bit number (false when none is left), else the digits there (none: 0)
// capped at kMaxWidth.
template <class Ch>
bool ReadFieldNumber(const Ch*& p, const FormatArg* args, size_t count, size_t& next, int64_t& value)
{
    if (*p == '*') {
        ++p;
        if (next >= count)
            return false;
        // The argument is used up here, before the value to be printed, so %*d takes the width
        // first and the number second.
        value = static_cast<int32_t>(ArgAsInteger(args[next++]));
        return true;
    }
    value = 0;
    while (IsDigit(*p)) {
        // Capping at each digit keeps value small enough that the next multiplication cannot
        // overflow, however many digits the format has.
        value = std::min<int64_t>(value * 10 + (*p - '0'), kMaxWidth);
        ++p;
    }
    return true;
}

// Copies plain text up to the next '%', then parses flags, width, precision, size and letter in
// that order. The format must end with a zero unit; a null format appends nothing. Looking ahead
// is sound because each test stops at the terminator before a later unit is read.
template <class Ch>
void FormatImpl(std::basic_string<Ch>& out, const Ch* format, const FormatArg* args, size_t count)
{
    if (format == nullptr)
        return;
    size_t next = 0; // next argument
    const Ch* p = format;
    while (*p != 0) {
        if (*p != '%') {
            const Ch* start = p;
            while (*p != 0 && *p != '%')
                ++p;
            out.append(start, static_cast<size_t>(p - start));
            continue;
        }
        // Remembers the '%' so that a conversion which cannot be carried out is copied to the
        // output as it was written.
        const Ch* specStart = p;
        ++p;
        Spec spec;
        // Flags.
        for (;; ++p) {
            if (*p == '-')
                spec.left = true;
            else if (*p == '+')
                spec.plus = true;
            else if (*p == ' ')
                spec.space = true;
            else if (*p == '#')
                spec.alt = true;
            else if (*p == '0')
                spec.zero = true;
            else
                break;
        }
        bool missing = false;
        // Width; a negative one from an argument left-aligns.
        int64_t number = 0;
        if (!ReadFieldNumber(p, args, count, next, number)) {
            missing = true;
        } else {
            if (number < 0) {
                spec.left = true;
                // number is 64 bits wide while an argument's width is 32, so negating even the
                // lowest 32-bit value does not overflow. %*d with -8 and 5 gives "5" and seven
                // blanks.
                number = -number;
            }
            spec.width = static_cast<int>(std::min<int64_t>(number, kMaxWidth));
        }
        // Precision; a negative one from an argument counts as none.
        if (*p == '.') {
            ++p;
            if (!ReadFieldNumber(p, args, count, next, number))
                missing = true;
            else
                spec.precision = number < 0 ? -1 : static_cast<int>(std::min<int64_t>(number, kMaxWidth));
        }
        // Size prefix.
        if (*p == 'h') {
            ++p;
            spec.size = Size::kShort;
            if (*p == 'h') {
                ++p;
                spec.size = Size::kChar;
            }
        } else if (*p == 'l') {
            ++p;
            spec.size = Size::kLong;
            if (*p == 'l') {
                ++p;
                spec.size = Size::kLongLong;
            }
        } else if (*p == 'L' || *p == 'z' || *p == 'j' || *p == 't') {
            ++p;
            spec.size = Size::kInt64;
        } else if (*p == 'w') {
            ++p;
            spec.size = Size::kWide;
        } else if (*p == 'I') {
            if (p[1] == '6' && p[2] == '4') {
                p += 3;
                spec.size = Size::kInt64;
            } else if (p[1] == '3' && p[2] == '2') {
                p += 3;
                spec.size = Size::kInt32;
            } else {
                ++p;
                spec.size = Size::kInt64; // pointer-sized
            }
        }
        if (*p == 0) {
            // The format ends inside a conversion: keep what was written.
            out.append(specStart, static_cast<size_t>(p - specStart));
            break;
        }
        const Ch c = *p++;
        const std::basic_string_view<Ch> written(specStart, static_cast<size_t>(p - specStart));
        if (c == '%') {
            // Flags, width and size before a second '%' have no effect, and no value argument is
            // taken.
            out += static_cast<Ch>('%');
            continue;
        }
        const bool known = c == 'd' || c == 'i' || c == 'u' || c == 'x' || c == 'X' || c == 'o' || c == 'f' ||
                           c == 'F' || c == 'e' || c == 'E' || c == 'g' || c == 'G' || c == 's' || c == 'S' ||
                           c == 'c' || c == 'C' || c == 'p' || c == 'n';
        // The written text takes the place of the value, so a missing argument stays visible: "%d"
        // without arguments prints "%d". An unknown letter takes no value argument, but arguments
        // already read for a '*' remain used.
        if (!known || missing || next >= count) {
            out.append(written);
            continue;
        }
        // Each known letter uses up one argument, %n included although it prints nothing, so the
        // arguments after it stay in step with the format.
        const FormatArg& arg = args[next++];
        spec.conversion = static_cast<char>(c);
        switch (c) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            PutInteger(out, spec, ArgAsInteger(arg));
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
            PutDouble(out, spec, ArgAsDouble(arg));
            break;
        case 's':
        case 'S':
            PutString(out, spec, arg);
            break;
        case 'c':
        case 'C': {
            std::basic_string<Ch> text;
            if (arg.kind == FormatArg::kWide || arg.kind == FormatArg::kNarrow) {
                // A string where a character was expected: nothing is printed.
            } else {
                text = CharText(static_cast<std::basic_string<Ch>*>(nullptr), arg);
            }
            PutText(out, spec, std::basic_string_view<Ch>(text));
            break;
        }
        case 'p':
            PutPointer(out, spec, ArgAsPointer(arg));
            break;
        case 'n':
            break; // never writes through an argument
        }
    }
}

// ----- the scanner -------------------------------------------------------------

const locale_t& CLocale()
{
    // Created once, on first use, under the guard that C++ gives local statics, and kept for the
    // life of the program; later calls only read it.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

// What a conversion read, before it is stored.
struct Field {
    // Tells StoreNumber which member holds the value: real for kFloat, else integer, which for
    // kSignedInt is a negative number in two's complement.
    enum Kind { kSignedInt, kUnsignedInt, kFloat, kText } kind;
    uint64_t integer = 0;
    double real = 0.0;
};

// Converts the field to the other encoding only if the output needs it, then moves it into the
// target. A single-character output accepts exactly one unit after conversion, so a UTF-16 U+00E9
// does not fit a narrow one, being two bytes in UTF-8. In that case ok becomes false and the
// target is untouched.
template <class Ch>
void StoreText(const ScanOut& out, const Ch* text, size_t length, bool& ok)
{
    std::basic_string<Ch> value(text, length);
    std::u16string wide;
    std::string narrow;
    if constexpr (std::is_same_v<Ch, char16_t>) {
        wide = value;
        if (out.kind == ScanOut::kNarrowString || out.kind == ScanOut::kStdNarrowString ||
            out.kind == ScanOut::kNarrowChar) {
            narrow = ToUtf8Std(wide);
        }
    } else {
        narrow = value;
        if (out.kind == ScanOut::kWideString || out.kind == ScanOut::kStdWideString ||
            out.kind == ScanOut::kWideChar) {
            wide = FromUtf8Std(narrow);
        }
    }
    switch (out.kind) {
    case ScanOut::kWideString:
        *static_cast<CString*>(out.target) = CString(std::move(wide));
        return;
    case ScanOut::kStdWideString:
        *static_cast<std::u16string*>(out.target) = std::move(wide);
        return;
    case ScanOut::kNarrowString:
        *static_cast<CStringA*>(out.target) = CStringA(std::move(narrow));
        return;
    case ScanOut::kStdNarrowString:
        *static_cast<std::string*>(out.target) = std::move(narrow);
        return;
    case ScanOut::kWideChar:
        if (wide.size() == 1) {
            *static_cast<char16_t*>(out.target) = wide[0];
            return;
        }
        break;
    case ScanOut::kNarrowChar:
        if (narrow.size() == 1) {
            *static_cast<char*>(out.target) = narrow[0];
            return;
        }
        break;
    default:
        break;
    }
    ok = false;
}

// Prepares the field both as an integer and as a double, then stores the form the output's type
// wants, so %d may fill a double and %f an int. Narrower integers keep the low bits. A kind that
// takes no number, such as a character, sets ok to false and stores nothing.
void StoreNumber(const ScanOut& out, const Field& field, bool& ok)
{
    const bool isFloat = field.kind == Field::kFloat;
    uint64_t integer = field.integer;
    if (isFloat) {
        const double d = field.real;
        // The same rules as in ArgAsInteger: NaN gives 0, values outside the int64_t range are
        // clamped, and the rest is truncated toward zero, which avoids an undefined cast.
        if (!(d == d))
            integer = 0;
        else if (d >= 9223372036854775807.0)
            integer = static_cast<uint64_t>(INT64_MAX);
        else if (d <= -9223372036854775808.0)
            integer = static_cast<uint64_t>(INT64_MIN);
        else
            integer = static_cast<uint64_t>(static_cast<int64_t>(d));
    }
    double real = field.real;
    if (!isFloat) {
        // The kind matters here: the bits of -5 must pass through int64_t to become -5.0, and read
        // as unsigned they would be close to 2^64.
        real = field.kind == Field::kSignedInt ? static_cast<double>(static_cast<int64_t>(integer))
                                               : static_cast<double>(integer);
    }
    void* t = out.target;
    switch (out.kind) {
    case ScanOut::kInt8:
        *static_cast<int8_t*>(t) = static_cast<int8_t>(integer);
        return;
    case ScanOut::kUInt8:
        *static_cast<uint8_t*>(t) = static_cast<uint8_t>(integer);
        return;
    case ScanOut::kInt16:
        *static_cast<int16_t*>(t) = static_cast<int16_t>(integer);
        return;
    case ScanOut::kUInt16:
        *static_cast<uint16_t*>(t) = static_cast<uint16_t>(integer);
        return;
    case ScanOut::kInt32:
        *static_cast<int32_t*>(t) = static_cast<int32_t>(integer);
        return;
    case ScanOut::kUInt32:
        *static_cast<uint32_t*>(t) = static_cast<uint32_t>(integer);
        return;
    case ScanOut::kInt64:
        *static_cast<int64_t*>(t) = static_cast<int64_t>(integer);
        return;
    case ScanOut::kUInt64:
        *static_cast<uint64_t*>(t) = integer;
        return;
    case ScanOut::kBool:
        *static_cast<bool*>(t) = isFloat ? real != 0.0 : integer != 0;
        return;
    case ScanOut::kFloat:
        *static_cast<float*>(t) = static_cast<float>(real);
        return;
    case ScanOut::kDouble:
        *static_cast<double*>(t) = real;
        return;
    case ScanOut::kPointer: {
        if (isFloat)
            break;
        void* pointer = reinterpret_cast<void*>(static_cast<uintptr_t>(integer));
        // Copying the bytes writes the pointer without assuming what type of pointer the target
        // is.
        std::memcpy(t, &pointer, sizeof pointer);
        return;
    }
    default:
        break;
    }
    ok = false;
}

bool IsStringOut(const ScanOut& out)
{
    return out.kind == ScanOut::kWideString || out.kind == ScanOut::kNarrowString ||
           out.kind == ScanOut::kStdWideString || out.kind == ScanOut::kStdNarrowString;
}

// Returns the number of outputs stored, or -1 when the text is null or ends before a first
// conversion completes. Text that does not match stops the scan and returns the count so far;
// outputs stored earlier keep their values.
template <class Ch>
int ScanImpl(const Ch* text, const Ch* format, const ScanOut* outs, size_t count)
{
    if (text == nullptr)
        return -1;
    if (format == nullptr)
        return 0;
    const Ch* s = text;
    const Ch* f = format;
    size_t next = 0;
    int assigned = 0;
    bool converted = false; // a conversion has completed
    // Separate from assigned because suppressed conversions count here too: "5" scanned with "%*d
    // %d" ends at the second conversion and returns 0, not -1.
    auto inputFailure = [&]() { return converted ? assigned : -1; };

    while (*f != 0) {
        // A run of white space in the format matches any amount in the text, including none, so
        // this step cannot fail.
        if (IsSpace(*f)) {
            while (IsSpace(*f))
                ++f;
            while (IsSpace(*s))
                ++s;
            continue;
        }
        if (*f != '%') {
            if (*s == 0)
                return inputFailure();
            if (*s != *f)
                return assigned;
            ++s;
            ++f;
            continue;
        }
        ++f;
        bool suppress = false;
        if (*f == '*') {
            suppress = true;
            ++f;
        }
        size_t width = 0;
        while (IsDigit(*f)) {
            // The cap keeps a long row of digits from overflowing; a width of 0 is treated below
            // like no width.
            width = std::min<size_t>(width * 10 + static_cast<size_t>(*f - '0'), size_t{1} << 30);
            ++f;
        }
        // Size prefixes: the output's own type decides the stored width.
        for (;;) {
            if (*f == 'h' || *f == 'l' || *f == 'L' || *f == 'z' || *f == 'j' || *f == 't' || *f == 'w') {
                ++f;
            } else if (*f == 'I') {
                ++f;
                if ((f[0] == '6' && f[1] == '4') || (f[0] == '3' && f[1] == '2'))
                    f += 2;
            } else {
                break;
            }
        }
        const Ch c = *f;
        if (c == 0)
            return assigned;
        ++f;

        if (c == '%') {
            while (IsSpace(*s))
                ++s;
            if (*s == 0)
                return inputFailure();
            if (*s != '%')
                return assigned;
            ++s;
            continue;
        }

        const ScanOut* out = nullptr;
        if (!suppress) {
            if (next >= count)
                return assigned; // more conversions than outputs
            // An output with a null target still uses up its place, so later conversions keep
            // their outputs. Its field is read and skipped like one with '*' and is not counted.
            out = &outs[next++];
            if (out->target == nullptr)
                out = nullptr;
        }

        // Stores how many units of the text have been read so far. It reads nothing, so it neither
        // counts as an assignment nor sets converted, and it works at the end of the text too.
        if (c == 'n') {
            if (out != nullptr) {
                Field field{Field::kSignedInt, static_cast<uint64_t>(s - text), 0.0};
                bool ok = true;
                StoreNumber(*out, field, ok);
            }
            continue;
        }

        const size_t limit = width == 0 ? std::numeric_limits<size_t>::max() : width;

        if (c == 'c') {
            // %c does not skip white space and needs its whole width: with fewer characters left
            // the scan ends as an input failure and stores nothing.
            const size_t n = width == 0 ? 1 : width;
            size_t available = 0;
            while (available < n && s[available] != 0)
                ++available;
            if (available < n)
                return inputFailure();
            bool ok = true;
            if (out != nullptr) {
                if (IsStringOut(*out) || out->kind == ScanOut::kWideChar ||
                    out->kind == ScanOut::kNarrowChar) {
                    StoreText(*out, s, n, ok);
                } else if (n == 1) {
                    // A numeric output receives the character's code. Going through the unsigned
                    // type makes the byte 0xE9 give 233 where char is signed, instead of a
                    // negative number.
                    Field field{Field::kUnsignedInt,
                                static_cast<uint64_t>(static_cast<std::make_unsigned_t<Ch>>(*s)), 0.0};
                    StoreNumber(*out, field, ok);
                } else {
                    ok = false;
                }
            }
            if (!ok)
                return assigned;
            s += n;
            converted = true;
            if (out != nullptr)
                ++assigned;
            continue;
        }

        if (c == '[') {
            // The set: optional ^, a leading ] is a member, a-b is a range.
            bool negate = false;
            if (*f == '^') {
                negate = true;
                ++f;
            }
            const Ch* setStart = f;
            // Stepping over a ']' in first place makes it a member; the search for the closing one
            // starts behind it. A set without a closing ']' runs to the end of the format.
            if (*f == ']')
                ++f;
            while (*f != 0 && *f != ']')
                ++f;
            const Ch* setEnd = f;
            if (*f == ']')
                ++f;
            auto inSet = [&](Ch ch) {
                for (const Ch* q = setStart; q < setEnd; ++q) {
                    // A '-' forms a range only with a member on both sides. In "a-c-" the first
                    // three units are a range and the last '-' stands for itself.
                    if (q + 2 < setEnd && q[1] == '-') {
                        if (ch >= q[0] && ch <= q[2])
                            return true;
                        q += 2;
                    } else if (*q == ch) {
                        return true;
                    }
                }
                return false;
            };
            if (*s == 0)
                return inputFailure();
            size_t n = 0;
            // The comparison with negate serves both forms: %[^,] goes on while a unit is not in
            // the set and so stops at a comma. White space is not skipped first, and an empty
            // match ends the scan.
            while (n < limit && s[n] != 0 && inSet(s[n]) != negate)
                ++n;
            if (n == 0)
                return assigned;
            bool ok = true;
            if (out != nullptr)
                StoreText(*out, s, n, ok);
            if (!ok)
                return assigned;
            s += n;
            converted = true;
            if (out != nullptr)
                ++assigned;
            continue;
        }

        // Reached only by the conversions that ignore leading white space; %c, %[ and %n have been
        // handled above because blanks matter to them.
        while (IsSpace(*s))
            ++s;
        if (*s == 0)
            return inputFailure();

        if (c == 's' || c == 'S') {
            size_t n = 0;
            while (n < limit && s[n] != 0 && !IsSpace(s[n]))
                ++n;
            bool ok = true;
            if (out != nullptr) {
                if (IsStringOut(*out) || out->kind == ScanOut::kWideChar ||
                    out->kind == ScanOut::kNarrowChar) {
                    StoreText(*out, s, n, ok);
                } else {
                    ok = false;
                }
            }
            if (!ok)
                return assigned;
            s += n;
            converted = true;
            if (out != nullptr)
                ++assigned;
            continue;
        }

        Field field{Field::kSignedInt, 0, 0.0};
        size_t n = 0; // characters of the field
        if (c == 'd' || c == 'i' || c == 'u' || c == 'x' || c == 'X' || c == 'o' || c == 'p') {
            bool negative = false;
            if (n < limit && (s[n] == '+' || s[n] == '-')) {
                negative = s[n] == '-';
                ++n;
            }
            int base = 10;
            if (c == 'x' || c == 'X' || c == 'p')
                base = 16;
            if (c == 'o')
                base = 8;
            // "0x" counts as a prefix only when a hexadecimal digit follows it.
            auto hexPrefix = [&]() {
                // The && order stops at the terminator before a later unit is read. The digit must
                // fit the width too: %2x on "0x1F" takes just the "0", while %3x skips the prefix
                // and reads 1.
                return n + 2 < limit && s[n] == '0' && (s[n + 1] == 'x' || s[n + 1] == 'X') &&
                       DigitValue(s[n + 2]) >= 0;
            };
            if (c == 'i') {
                if (hexPrefix()) {
                    base = 16;
                    n += 2;
                } else if (n < limit && s[n] == '0') {
                    // The '0' is not skipped, so it counts as a digit and a lone "0" is read as
                    // zero rather than failing for want of digits.
                    base = 8;
                }
            } else if (base == 16 && hexPrefix()) {
                n += 2;
            }
            const size_t digitsStart = n;
            uint64_t value = 0;
            while (n < limit) {
                const int d = DigitValue(s[n]);
                if (d < 0 || d >= base)
                    break;
                value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
                ++n;
            }
            if (n == digitsStart)
                return assigned; // no digits: matching failure
            field.kind = (c == 'd' || c == 'i') ? Field::kSignedInt : Field::kUnsignedInt;
            // Negates in unsigned arithmetic, which is defined for every value: "-5" becomes 2^64
            // - 5, whose low 32 bits are -5 again in an int32_t.
            field.integer = negative ? ~value + 1 : value;
            // A string output gets the number as it is spelled, sign, prefix and leading zeros
            // included, so "+007" stays "+007". StoreText cannot fail for a string kind, which is
            // why ok is not tested.
            if (out != nullptr && IsStringOut(*out)) {
                bool ok = true;
                StoreText(*out, s, n, ok);
                s += n;
                converted = true;
                ++assigned;
                continue;
            }
        } else if (c == 'f' || c == 'F' || c == 'e' || c == 'E' || c == 'g' || c == 'G' || c == 'a' ||
                   c == 'A') {
            // Sign, then inf / infinity / nan, or digits with an optional point and
            // exponent; read as text and converted in the "C" locale.
            std::string token;
            if (n < limit && (s[n] == '+' || s[n] == '-'))
                token += static_cast<char>(s[n++]);
            auto matchWord = [&](const char* word) {
                size_t k = 0;
                for (; word[k] != 0; ++k) {
                    // The word must lie wholly within the width. On a mismatch neither n nor token
                    // has changed yet, so the next word starts from the same place.
                    if (n + k >= limit)
                        return false;
                    const Ch ch = s[n + k];
                    // The words are lower-case ASCII letters, so subtracting 32 gives the capital;
                    // each letter may be in either case.
                    if (ch != word[k] && ch != word[k] - 32)
                        return false;
                }
                token += word;
                n += k;
                return true;
            };
            // "infinity" must be tried before "inf", or the shorter word would match and leave
            // "inity" in the text.
            if (!matchWord("infinity") && !matchWord("inf") && !matchWord("nan")) {
                size_t mantissaDigits = 0;
                while (n < limit && IsDigit(s[n])) {
                    token += static_cast<char>(s[n++]);
                    ++mantissaDigits;
                }
                if (n < limit && s[n] == '.') {
                    token += '.';
                    ++n;
                    while (n < limit && IsDigit(s[n])) {
                        token += static_cast<char>(s[n++]);
                        ++mantissaDigits;
                    }
                }
                // Digits on either side of the point are enough, so "5." and ".5" are numbers,
                // while a sign or a point alone ends the scan.
                if (mantissaDigits == 0)
                    return assigned;
                if (n < limit && (s[n] == 'e' || s[n] == 'E')) {
                    size_t k = n + 1;
                    std::string exponent = "e";
                    if (k < limit && (s[k] == '+' || s[k] == '-'))
                        exponent += static_cast<char>(s[k++]);
                    // The exponent is taken only if a digit follows it. It is gathered with its
                    // own index k, so for "2em" n stays behind the 2 and "em" is left for the rest
                    // of the format.
                    if (k < limit && IsDigit(s[k])) {
                        while (k < limit && IsDigit(s[k]))
                            exponent += static_cast<char>(s[k++]);
                        token += exponent;
                        n = k;
                    }
                }
            }
            field.kind = Field::kFloat;
            // The token always has '.' as its point, so it must be converted in the "C" locale;
            // one with a decimal comma would stop at the point.
            field.real = strtod_l(token.c_str(), nullptr, CLocale());
            if (out != nullptr && IsStringOut(*out)) {
                bool ok = true;
                StoreText(*out, s, n, ok);
                s += n;
                converted = true;
                ++assigned;
                continue;
            }
        } else {
            return assigned; // unknown conversion
        }
        bool ok = true;
        // Character outputs are refused by StoreNumber, so %d into one ends the scan without
        // counting it.
        if (out != nullptr)
            StoreNumber(*out, field, ok);
        if (!ok)
            return assigned;
        s += n;
        converted = true;
        if (out != nullptr)
            ++assigned;
    }
    return assigned;
}

} // namespace

// Appends to out and leaves its earlier contents in place. Neither the format nor a string
// argument may point into out, since growing it can move its storage while they are still being
// read.
void FormatAppend(std::u16string& out, const char16_t* format, const FormatArg* args, size_t count)
{
    FormatImpl(out, format, args, count);
}

// The narrow form writes UTF-8: wide string arguments are converted, while narrow ones are copied
// byte by byte. Widths and precisions therefore count bytes.
void FormatAppend(std::string& out, const char* format, const FormatArg* args, size_t count)
{
    FormatImpl(out, format, args, count);
}

int Scan(const char16_t* text, const char16_t* format, const ScanOut* outs, size_t count)
{
    return ScanImpl(text, format, outs, count);
}

// Works on bytes, so widths, %n and the members of a %[ set count single bytes; a character of
// several bytes in a set is matched byte by byte.
int Scan(const char* text, const char* format, const ScanOut* outs, size_t count)
{
    return ScanImpl(text, format, outs, count);
}

} // namespace format_detail
