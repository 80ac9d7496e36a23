#include "foundation/raster/picture_headers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------------------
// Byte sources

bool CMemoryBytes::Read(uint64_t offset, void* out, size_t count) const
{
    if (offset > size || count > size - offset)
        return false;
    if (count > 0)
        std::memcpy(out, data + offset, count);
    return true;
}

CFileBytes::CFileBytes(const char* path)
{
    if (path == nullptr)
        return;
    do {
        descriptor = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    struct stat info;
    if (descriptor >= 0 && ::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode))
        size = static_cast<uint64_t>(info.st_size);
}

CFileBytes::~CFileBytes()
{
    if (descriptor >= 0)
        ::close(descriptor);
}

bool CFileBytes::Read(uint64_t offset, void* out, size_t count) const
{
    if (offset > size || count > size - offset)
        return false;
    size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(descriptor, static_cast<uint8_t*>(out) + done, count - done,
                                    static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Reading numbers

namespace {

// Boxes, chunks, opcodes or marker segments followed before a reader gives
// up: real pictures come to their size within a few.
constexpr int kMaxSteps = 1024;

using OptionalSize = std::optional<CPictureSize>;

// An unsigned number of 1 to 4 bytes at offset, most significant byte first.
std::optional<uint32_t> Big(const CPictureBytes& bytes, uint64_t offset, int count)
{
    uint8_t b[4];
    if (!bytes.Read(offset, b, static_cast<size_t>(count)))
        return std::nullopt;
    uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | b[i];
    return value;
}

// An unsigned number of 4 bytes at offset, least significant byte first.
std::optional<uint32_t> Little32(const CPictureBytes& bytes, uint64_t offset)
{
    uint8_t b[4];
    if (!bytes.Read(offset, b, 4))
        return std::nullopt;
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

bool Matches(const CPictureBytes& bytes, uint64_t offset, const void* expected, size_t count)
{
    uint8_t b[16];
    return count <= sizeof b && bytes.Read(offset, b, count) && std::memcmp(b, expected, count) == 0;
}

// A four-character code as the big-endian number it is stored as.
constexpr uint32_t Tag(const char (&code)[5])
{
    return uint32_t{static_cast<uint8_t>(code[0])} << 24 | uint32_t{static_cast<uint8_t>(code[1])} << 16 |
           uint32_t{static_cast<uint8_t>(code[2])} << 8 | uint32_t{static_cast<uint8_t>(code[3])};
}

CPictureSize Larger(const CPictureSize& a, const CPictureSize& b)
{
    return CPictureSize{std::max(a.width, b.width), std::max(a.height, b.height)};
}

// Width and height stored as two big-endian numbers of `count` bytes at offset.
OptionalSize BigPair(const CPictureBytes& bytes, uint64_t offset, int count, bool heightFirst = false)
{
    const auto first = Big(bytes, offset, count);
    const auto second = Big(bytes, offset + static_cast<uint64_t>(count), count);
    if (!first || !second)
        return std::nullopt;
    return heightFirst ? CPictureSize{*second, *first} : CPictureSize{*first, *second};
}

// ---------------------------------------------------------------------------
// JPEG frame header, for the JPEG data that PICT and MNG pictures carry

bool Fits(uint64_t at, uint64_t count, uint64_t end)
{
    return at <= end && count <= end - at;
}

// The size in the first frame header of JPEG data that starts at `at` (its
// start-of-image marker) and ends before `end`.
OptionalSize JpegFrameSize(const CPictureBytes& bytes, uint64_t at, uint64_t end)
{
    const auto start = Fits(at, 2, end) ? Big(bytes, at, 2) : std::nullopt;
    if (!start || *start != 0xFFD8)
        return std::nullopt;
    at += 2;
    for (int step = 0; step < kMaxSteps; ++step) {
        const auto marker = Fits(at, 2, end) ? Big(bytes, at, 2) : std::nullopt;
        if (!marker || *marker >> 8 != 0xFF)
            return std::nullopt;
        const uint32_t code = *marker & 0xFF;
        if (code == 0xFF) { // fill byte
            at += 1;
            continue;
        }
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) { // markers without a segment
            at += 2;
            continue;
        }
        if (code == 0xD9 || code == 0xDA) // the end, or a scan, before any frame
            return std::nullopt;
        const bool frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
        if (frame) {
            // Marker, length, sample precision, height, width.
            const OptionalSize size = Fits(at, 9, end) ? BigPair(bytes, at + 5, 2, true) : std::nullopt;
            if (!size || size->height == 0) // a height given later is not read by the decoder
                return std::nullopt;
            return size;
        }
        const auto length = Fits(at, 4, end) ? Big(bytes, at + 2, 2) : std::nullopt;
        if (!length || *length < 2)
            return std::nullopt;
        at += 2 + *length;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// DDS, SGI, WBMP, KOALA

// "DDS ", then the surface description: its size, flags, height and width.
OptionalSize DdsSize(const CPictureBytes& bytes)
{
    const auto height = Little32(bytes, 12);
    const auto width = Little32(bytes, 16);
    if (!Matches(bytes, 0, "DDS ", 4) || !height || !width)
        return std::nullopt;
    return CPictureSize{*width, *height};
}

// Magic 474, storage, bytes per sample, dimensions, x size, y size, channels;
// a picture of one dimension is one row.
OptionalSize SgiSize(const CPictureBytes& bytes)
{
    const auto magic = Big(bytes, 0, 2);
    const auto dimensions = Big(bytes, 4, 2);
    const auto size = BigPair(bytes, 6, 2);
    const auto channels = Big(bytes, 10, 2);
    if (!magic || *magic != 474 || !dimensions || !size || !channels)
        return std::nullopt;
    // The decoder reads a row table for every channel before it refuses more
    // than four.
    if (*dimensions >= 3 && (*channels < 1 || *channels > 4))
        return std::nullopt;
    return CPictureSize{size->width, *dimensions < 2 ? 1 : size->height};
}

// A multi-byte integer at `at`, which moves past it: seven bits a byte, most
// significant first, the top bit set on every byte but the last.
std::optional<uint64_t> MultiByte(const CPictureBytes& bytes, uint64_t& at)
{
    uint64_t value = 0;
    for (int i = 0; i < 5; ++i) {
        const auto b = Big(bytes, at++, 1);
        if (!b)
            return std::nullopt;
        value = value << 7 | (*b & 0x7F);
        if ((*b & 0x80) == 0)
            return value;
    }
    return std::nullopt;
}

// Skips the extension headers that follow a fixed header field with its top
// bit set, each telling in its own top bit whether another follows.
bool SkipWbmpExtensions(const CPictureBytes& bytes, uint64_t& at)
{
    for (int step = 0; step < kMaxSteps; ++step) {
        const auto field = Big(bytes, at++, 1);
        if (!field)
            return false;
        const uint32_t kind = *field & 0x60;
        if (kind == 0x00 && !MultiByte(bytes, at)) // a bit field
            return false;
        if (kind == 0x60) // a parameter name and value of the sizes given
            at += ((*field & 0x70) >> 4) + (*field & 0x0F);
        if ((*field & 0x80) == 0)
            return true;
    }
    return false;
}

// Type (0), fixed header field, extension headers, width, height.
OptionalSize WbmpSize(const CPictureBytes& bytes)
{
    uint64_t at = 0;
    const auto type = MultiByte(bytes, at);
    const auto fixed = Big(bytes, at++, 1);
    if (!type || *type != 0 || !fixed)
        return std::nullopt;
    if ((*fixed & 0x80) != 0 && !SkipWbmpExtensions(bytes, at))
        return std::nullopt;
    const auto width = MultiByte(bytes, at);
    const auto height = width ? MultiByte(bytes, at) : std::nullopt;
    if (!height)
        return std::nullopt;
    return CPictureSize{static_cast<int64_t>(*width), static_cast<int64_t>(*height)};
}

// ---------------------------------------------------------------------------
// JPEG 2000

// A code stream at `at`: start of code stream, then the size segment (length,
// capabilities, the far corner of the reference grid, the image's offset on
// it, tiles, components). The decoder decodes every component, and keeps at
// most four.
OptionalSize CodeStreamSize(const CPictureBytes& bytes, uint64_t at)
{
    const auto start = Big(bytes, at, 2);
    const auto segment = Big(bytes, at + 2, 2);
    const auto corner = BigPair(bytes, at + 8, 4);
    const auto offset = BigPair(bytes, at + 16, 4);
    const auto components = Big(bytes, at + 40, 2);
    if (!start || *start != 0xFF4F || !segment || *segment != 0xFF51 || !corner || !offset || !components)
        return std::nullopt;
    if (offset->width >= corner->width || offset->height >= corner->height || *components < 1 ||
        *components > 4)
        return std::nullopt;
    return CPictureSize{corner->width - offset->width, corner->height - offset->height};
}

struct CBox {
    uint32_t type = 0;
    uint64_t content = 0; // first byte after the box header
    uint64_t end = 0;     // first byte after the box
};

// The box at `at` within [at, limit): length (1: a 64-bit length follows the
// type; 0: up to the limit), type, content.
std::optional<CBox> BoxAt(const CPictureBytes& bytes, uint64_t at, uint64_t limit)
{
    const auto length = Big(bytes, at, 4);
    const auto type = Big(bytes, at + 4, 4);
    if (!length || !type || at > limit)
        return std::nullopt;
    uint64_t header = 8, total = *length;
    if (*length == 1) {
        const auto high = Big(bytes, at + 8, 4);
        const auto low = Big(bytes, at + 12, 4);
        if (!high || !low)
            return std::nullopt;
        header = 16;
        total = uint64_t{*high} << 32 | *low;
    } else if (*length == 0) {
        total = limit - at;
    }
    if (total < header || total > limit - at)
        return std::nullopt;
    return CBox{*type, at + header, at + total};
}

// The first box of `type` among the boxes in [from, to).
std::optional<CBox> FindBox(const CPictureBytes& bytes, uint64_t from, uint64_t to, uint32_t type)
{
    for (int step = 0; step < kMaxSteps && from < to; ++step) {
        const auto box = BoxAt(bytes, from, to);
        if (!box)
            return std::nullopt;
        if (box->type == type)
            return box;
        from = box->end;
    }
    return std::nullopt;
}

// The signature box, then the header box holding the image header box
// (height, width, components), and the code stream box.
OptionalSize Jp2Size(const CPictureBytes& bytes)
{
    const uint64_t size = bytes.Size();
    const auto signature = BoxAt(bytes, 0, size);
    if (!signature || signature->type != Tag("jP  "))
        return std::nullopt;
    const auto header = FindBox(bytes, 0, size, Tag("jp2h"));
    const auto stream = FindBox(bytes, 0, size, Tag("jp2c"));
    if (!header || !stream)
        return std::nullopt;
    const auto image = FindBox(bytes, header->content, header->end, Tag("ihdr"));
    if (!image || image->end - image->content < 8)
        return std::nullopt;
    const auto declared = BigPair(bytes, image->content, 4, true);
    const auto coded = CodeStreamSize(bytes, stream->content);
    if (!declared || !coded)
        return std::nullopt;
    return Larger(*declared, *coded);
}

// ---------------------------------------------------------------------------
// PICT

// A rectangle's extent on one axis as the decoder takes it: the difference of
// two unsigned 16-bit numbers, a 16-bit count in bitmaps and a magnitude in
// pixel maps.
int64_t Extent(uint32_t from, uint32_t to)
{
    const int64_t difference = static_cast<int64_t>(to) - static_cast<int64_t>(from);
    return std::max<int64_t>(std::abs(difference), difference & 0xFFFF);
}

// Top, left, bottom, right.
OptionalSize RectangleAt(const CPictureBytes& bytes, uint64_t at)
{
    const auto topLeft = BigPair(bytes, at, 2, true);
    const auto bottomRight = BigPair(bytes, at + 4, 2, true);
    if (!topLeft || !bottomRight)
        return std::nullopt;
    return CPictureSize{Extent(topLeft->width, bottomRight->width),
                        Extent(topLeft->height, bottomRight->height)};
}

// Data bytes of opcodes 0x00 to 0x2F (state, lines); -1 for the clipping
// region, the version, patterns and text, and for the word-sized ones.
// clang-format off
constexpr int8_t kLowOpcodeData[0x30] = {
    0, -1, 8, 2, 1, 2, 4, 4, 2, 8, 8, 4, 4, 2, 4, 4,
    8, -1, -1, -1, -1, 2, 2, 0, 0, 0, 6, 6, 0, 6, 0, 6,
    8, 4, 6, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
// clang-format on

// Bytes of data after an opcode that carries a fixed amount, counted alike
// by the decoder and the format; -1 for any other opcode.
int FixedOpcodeData(uint32_t op)
{
    if (op < 0x30)
        return kLowOpcodeData[op];
    if (op <= 0x5F) // rectangles, rounded rectangles, ovals; then the same again
        return (op & 0x0F) < 8 ? 8 : 0;
    if (op <= 0x6F) // arcs
        return (op & 0x0F) < 8 ? 12 : 4;
    if ((op >= 0x78 && op <= 0x7F) || (op >= 0x88 && op <= 0x8F) || (op >= 0xB0 && op <= 0xCF) ||
        (op >= 0x8000 && op <= 0x80FF))
        return 0;
    if (op == 0xA0) // short comment
        return 2;
    if (op >= 0x100 && op < 8100 && (op & 0x80) == 0) // the version 2 header among them
        return static_cast<int>((op >> 8) * 2);
    return -1;
}

// Bytes of data after the opcode at `at` - 1 or 2 whose data starts at `at`;
// nothing for opcodes whose data the decoder counts otherwise than the
// format (patterns, text, regions drawn), and for those that end the picture.
std::optional<uint64_t> OpcodeData(const CPictureBytes& bytes, uint32_t op, uint64_t at)
{
    if (const int fixed = FixedOpcodeData(op); fixed >= 0)
        return fixed;
    if (op == 0x01 || (op >= 0x70 && op <= 0x77)) { // clipping region, polygons: a size that counts itself
        const auto size = Big(bytes, at, 2);
        if (!size || *size < 2)
            return std::nullopt;
        return *size;
    }
    if (op == 0xA1) { // long comment: kind, size, data
        const auto size = Big(bytes, at + 2, 2);
        return size ? std::optional<uint64_t>(4 + *size) : std::nullopt;
    }
    if ((op >= 0x24 && op <= 0x27) || (op >= 0x2C && op <= 0x2F) || (op >= 0x92 && op <= 0x97) ||
        (op >= 0x9B && op <= 0x9F) || (op >= 0xA2 && op <= 0xAF)) { // reserved: a 16-bit size, data
        const auto size = Big(bytes, at, 2);
        return size ? std::optional<uint64_t>(2 + *size) : std::nullopt;
    }
    if ((op >= 0xD0 && op <= 0xFE) || (op >= 0x8100 && op != 0xFFFF)) { // reserved: a 32-bit size, data
        const auto size = Big(bytes, at, 4);
        return size ? std::optional<uint64_t>(4 + uint64_t{*size}) : std::nullopt;
    }
    return std::nullopt;
}

// QuickTime-compressed data: its size, then JPEG data the decoder looks for
// within the first bytes.
OptionalSize QuickTimeJpegSize(const CPictureBytes& bytes, uint64_t at)
{
    constexpr uint64_t kSearched = 1024;
    const auto size = Big(bytes, at, 4);
    if (!size || at + 4 > bytes.Size())
        return std::nullopt;
    uint8_t window[kSearched];
    const uint64_t count = std::min({uint64_t{*size}, kSearched, bytes.Size() - (at + 4)});
    if (!bytes.Read(at + 4, window, static_cast<size_t>(count)))
        return std::nullopt;
    for (uint64_t i = 0; i + 1 < count; ++i) {
        if (window[i] == 0xFF && window[i + 1] == 0xD8)
            return JpegFrameSize(bytes, at + 4 + i, bytes.Size());
    }
    return std::nullopt;
}

// Follows the opcodes from `at` to the first pixels: a bitmap or pixel map
// (row size, then its bounds), direct pixels (two words, a row size, then
// the bounds) or JPEG data. Version 2 opcodes are two bytes, each at an even
// offset.
OptionalSize PictPixelsSize(const CPictureBytes& bytes, uint64_t at, bool twoByteOpcodes)
{
    for (int step = 0; step < kMaxSteps; ++step) {
        if (twoByteOpcodes)
            at += at % 2;
        const int width = twoByteOpcodes ? 2 : 1;
        const auto op = Big(bytes, at, width);
        if (!op)
            return std::nullopt;
        at += static_cast<uint64_t>(width);
        switch (*op) {
        case 0x90:
        case 0x91:
        case 0x98:
        case 0x99:
            return RectangleAt(bytes, at + 2);
        case 0x9A:
            return RectangleAt(bytes, at + 6);
        case 0x8200:
            return QuickTimeJpegSize(bytes, at);
        default:
            break;
        }
        const auto data = OpcodeData(bytes, *op, at);
        if (!data)
            return std::nullopt;
        at += *data;
    }
    return std::nullopt;
}

// A 512-byte preamble, the picture's size in version 1, its frame, then the
// version opcode (0x11) after any zero bytes: version 1, or 2 and 0xFF.
OptionalSize PictSize(const CPictureBytes& bytes)
{
    const auto frame = RectangleAt(bytes, 514);
    uint64_t at = 522;
    auto b = Big(bytes, at, 1);
    for (int zeros = 0; b && *b == 0 && zeros < 16; ++zeros)
        b = Big(bytes, ++at, 1);
    const auto version = Big(bytes, at + 1, 1);
    if (!frame || !b || *b != 0x11 || !version || (*version != 1 && *version != 2))
        return std::nullopt;
    at += 2;
    if (*version == 2) {
        const auto ff = Big(bytes, at++, 1);
        if (!ff || *ff != 0xFF)
            return std::nullopt;
    }
    const auto pixels = PictPixelsSize(bytes, at, *version == 2);
    if (!pixels)
        return std::nullopt;
    return Larger(*frame, *pixels);
}

// ---------------------------------------------------------------------------
// IFF, MNG

// "FORM", its size, "ILBM" or "PBM ", then chunks (type, size, data padded to
// an even size) up to the pixels. The decoder allocates at every bitmap header
// (width, height) it meets before them.
OptionalSize IffSize(const CPictureBytes& bytes)
{
    const auto form = Big(bytes, 8, 4);
    if (!Matches(bytes, 0, "FORM", 4) || !form || (*form != Tag("ILBM") && *form != Tag("PBM ")))
        return std::nullopt;
    OptionalSize largest;
    uint64_t at = 12;
    for (int step = 0; step < kMaxSteps; ++step) {
        const auto type = Big(bytes, at, 4);
        const auto size = Big(bytes, at + 4, 4);
        if (!type || !size)
            return std::nullopt;
        if (*type == Tag("BODY"))
            return largest;
        if (*type == Tag("BMHD")) {
            const auto declared = BigPair(bytes, at + 8, 2);
            if (!declared)
                return std::nullopt;
            largest = largest ? Larger(*largest, *declared) : *declared;
        }
        at += 8 + uint64_t{*size} + (*size & 1);
    }
    return std::nullopt;
}

// The signature, then chunks (length, type, data, checksum). The decoder
// decodes the first image: a PNG from its header chunk, or a JNG from its
// header chunk and the JPEG data of its first data chunk. The frame size of
// the header chunk is taken too.
OptionalSize MngSize(const CPictureBytes& bytes)
{
    static const uint8_t kSignature[8] = {0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (!Matches(bytes, 0, kSignature, sizeof kSignature))
        return std::nullopt;
    CPictureSize largest;
    bool jng = false;
    uint64_t at = 8;
    for (int step = 0; step < kMaxSteps; ++step) {
        const auto length = Big(bytes, at, 4);
        const auto type = Big(bytes, at + 4, 4);
        if (!length || !type)
            return std::nullopt;
        const uint64_t data = at + 8, next = data + *length + 4;
        if (next > bytes.Size())
            return std::nullopt;
        if (*type == Tag("MHDR") || *type == Tag("IHDR") || *type == Tag("JHDR")) {
            const auto declared = *length >= 8 ? BigPair(bytes, data, 4) : std::nullopt;
            if (!declared)
                return std::nullopt;
            largest = Larger(largest, *declared);
            jng = jng || *type == Tag("JHDR");
        }
        if (*type == Tag("IHDR"))
            return largest;
        if (*type == Tag("JDAT") && jng) {
            const auto coded = JpegFrameSize(bytes, data, data + *length);
            return coded ? OptionalSize(Larger(largest, *coded)) : std::nullopt;
        }
        if (*type == Tag("MEND") || *type == Tag("IEND"))
            return std::nullopt;
        at = next;
    }
    return std::nullopt;
}

} // namespace

std::optional<CPictureSize> ReadDeclaredSize(FREE_IMAGE_FORMAT format, const CPictureBytes& bytes)
{
    switch (format) {
    case FIF_DDS:
        return DdsSize(bytes);
    case FIF_SGI:
        return SgiSize(bytes);
    case FIF_J2K:
        return CodeStreamSize(bytes, 0);
    case FIF_JP2:
        return Jp2Size(bytes);
    case FIF_PICT:
        return PictSize(bytes);
    case FIF_IFF:
        return IffSize(bytes);
    case FIF_MNG:
        return MngSize(bytes);
    case FIF_WBMP:
        return WbmpSize(bytes);
    case FIF_KOALA:
        return CPictureSize{320, 200}; // a Commodore 64 screen, whatever the bytes
    default:
        return std::nullopt;
    }
}
