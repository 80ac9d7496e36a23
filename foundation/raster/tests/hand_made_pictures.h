#pragma once
// Small picture files made by hand for the picture-loading tests and the
// benchmark: BMPs of any header size and compression; PNGs and JPEGs whose
// header declares a size their few hundred bytes do not hold; and pictures of
// the formats FreeImage cannot size without decoding (DDS, SGI, WBMP, KOALA,
// IFF, MNG, PICT, JPEG 2000), small and whole, or declaring what they like.
// Plain functions; any thread.
#include <FreeImage.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace hand_made {

inline void PutLittle(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline void PutBig(uint8_t* at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
}

inline void AppendBig(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    out.resize(out.size() + static_cast<size_t>(bytes));
    PutBig(&out[out.size() - static_cast<size_t>(bytes)], value, bytes);
}

inline void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

// Where `text` first occurs in `bytes`, or bytes.size().
inline size_t Find(const std::vector<uint8_t>& bytes, const std::string& text)
{
    for (size_t i = 0; i + text.size() <= bytes.size(); ++i) {
        if (std::memcmp(&bytes[i], text.data(), text.size()) == 0)
            return i;
    }
    return bytes.size();
}

// A BMP file: file header, an information header of `headerSize` bytes (40,
// 108 or 124; the fields past the first 40 are zero), the palette (4 bytes an
// entry: blue, green, red, 0) and the pixel bytes as given.
inline std::vector<uint8_t> Bmp(int headerSize, int width, int height, int bitsPerPixel, int compression,
                                const std::vector<uint8_t>& palette, const std::vector<uint8_t>& pixels)
{
    const uint32_t offset = 14 + headerSize + static_cast<uint32_t>(palette.size());
    std::vector<uint8_t> out{'B', 'M'};
    PutLittle(out, offset + static_cast<uint32_t>(pixels.size()), 4);
    PutLittle(out, 0, 4);
    PutLittle(out, offset, 4);
    PutLittle(out, headerSize, 4);
    PutLittle(out, static_cast<uint32_t>(width), 4);
    PutLittle(out, static_cast<uint32_t>(height), 4);
    PutLittle(out, 1, 2); // planes
    PutLittle(out, bitsPerPixel, 2);
    PutLittle(out, compression, 4);
    PutLittle(out, static_cast<uint32_t>(pixels.size()), 4);
    PutLittle(out, 2835, 4); // 72 dpi
    PutLittle(out, 2835, 4);
    PutLittle(out, static_cast<uint32_t>(palette.size() / 4), 4);
    PutLittle(out, 0, 4);
    out.resize(14 + headerSize, 0);
    out.insert(out.end(), palette.begin(), palette.end());
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

// The bytes FreeImage encodes a bitmap into.
inline std::vector<uint8_t> Encode(FIBITMAP* bitmap, FREE_IMAGE_FORMAT format, int flags = 0)
{
    std::vector<uint8_t> bytes;
    FIMEMORY* memory = FreeImage_OpenMemory(nullptr, 0);
    BYTE* data = nullptr;
    DWORD size = 0;
    if (FreeImage_SaveToMemory(format, bitmap, memory, flags) &&
        FreeImage_AcquireMemory(memory, &data, &size))
        bytes.assign(data, data + size);
    FreeImage_CloseMemory(memory);
    return bytes;
}

// A grey 8 x 8 picture encoded in `format`.
inline std::vector<uint8_t> SmallPicture(FREE_IMAGE_FORMAT format)
{
    FIBITMAP* bitmap = FreeImage_Allocate(8, 8, 24);
    for (int i = 0; i < 8; ++i)
        std::memset(FreeImage_GetScanLine(bitmap, i), 128, 8 * 3);
    std::vector<uint8_t> bytes = Encode(bitmap, format);
    FreeImage_Unload(bitmap);
    return bytes;
}

// A small PNG whose header chunk declares width x height (its checksum
// recomputed, so that the header reads as valid).
inline std::vector<uint8_t> PngDeclaring(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> bytes = SmallPicture(FIF_PNG);
    // Signature (8), chunk length (4), "IHDR" at 12, width at 16, height at
    // 20, 13 data bytes, checksum at 29 over type and data.
    PutBig(&bytes[16], width, 4);
    PutBig(&bytes[20], height, 4);
    PutBig(&bytes[29], FreeImage_ZLibCRC32(0, &bytes[12], 17), 4);
    return bytes;
}

// A small JPEG whose frame header declares width x height (at most 65535).
inline std::vector<uint8_t> JpegDeclaring(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> bytes = SmallPicture(FIF_JPEG);
    for (size_t i = 2; i + 9 < bytes.size(); ++i) {
        // Start of frame: FF C0, length (2), precision (1), height, width.
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
            PutBig(&bytes[i + 5], height, 2);
            PutBig(&bytes[i + 7], width, 2);
            break;
        }
    }
    return bytes;
}

// A 24-bit BMP header declaring width x height, with no pixels behind it.
inline std::vector<uint8_t> BmpDeclaring(uint32_t width, uint32_t height, int headerSize = 40)
{
    return Bmp(headerSize, static_cast<int>(width), static_cast<int>(height), 24, 0, {}, {});
}

// ---------------------------------------------------------------------------
// Formats FreeImage cannot size without decoding

// An uncompressed 24-bit DDS: "DDS ", the 124-byte surface description and
// the 32-byte pixel format, then the rows top first, blue, green, red.
inline std::vector<uint8_t> Dds(uint32_t width, uint32_t height, const std::vector<uint8_t>& rows)
{
    std::vector<uint8_t> out{'D', 'D', 'S', ' '};
    PutLittle(out, 124, 4);
    PutLittle(out, 0x1007, 4); // caps, height, width, pixel format
    PutLittle(out, height, 4);
    PutLittle(out, width, 4);
    out.resize(76, 0); // pitch, depth, mipmaps, reserved
    PutLittle(out, 32, 4);
    PutLittle(out, 0x40, 4); // RGB
    PutLittle(out, 0, 4);
    PutLittle(out, 24, 4);
    PutLittle(out, 0xFF0000, 4);
    PutLittle(out, 0x00FF00, 4);
    PutLittle(out, 0x0000FF, 4);
    PutLittle(out, 0, 4);
    PutLittle(out, 0x1000, 4); // texture
    out.resize(128, 0);
    Append(out, rows);
    return out;
}

// An uncompressed SGI picture of one byte a sample: the 512-byte header, then
// each channel's rows, bottom first.
inline std::vector<uint8_t> Sgi(uint32_t width, uint32_t height, uint32_t channels,
                                const std::vector<uint8_t>& planes)
{
    std::vector<uint8_t> out;
    AppendBig(out, 474, 2);
    out.insert(out.end(), {0, 1}); // uncompressed, one byte a sample
    AppendBig(out, channels == 1 ? 2 : 3, 2);
    AppendBig(out, width, 2);
    AppendBig(out, height, 2);
    AppendBig(out, channels, 2);
    AppendBig(out, 0, 4);
    AppendBig(out, 255, 4);
    out.resize(512, 0);
    Append(out, planes);
    return out;
}

inline void AppendMultiByte(std::vector<uint8_t>& out, uint32_t value)
{
    int groups = 1;
    while (groups < 5 && (value >> (7 * groups)) != 0)
        ++groups;
    for (int i = groups - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(((value >> (7 * i)) & 0x7F) | (i > 0 ? 0x80 : 0)));
}

// A WBMP: type 0, the fixed header field, width and height as multi-byte
// integers, then the rows top first, a bit a pixel (1 white).
inline std::vector<uint8_t> Wbmp(uint32_t width, uint32_t height, const std::vector<uint8_t>& rows,
                                 const std::vector<uint8_t>& extensions = {})
{
    std::vector<uint8_t> out{0, static_cast<uint8_t>(extensions.empty() ? 0 : 0x80)};
    Append(out, extensions);
    AppendMultiByte(out, width);
    AppendMultiByte(out, height);
    Append(out, rows);
    return out;
}

// A KOALA picture: load address, 8000 bytes of bitmap (all colour 0, the
// background), two colour maps and the background colour.
inline std::vector<uint8_t> Koala(uint8_t background)
{
    std::vector<uint8_t> out{0x00, 0x60};
    out.resize(2 + 10000, 0);
    out.push_back(background);
    return out;
}

struct CChunk {
    std::string type;
    std::vector<uint8_t> data;
};

// An IFF file: "FORM", its size, the form type, then the chunks (type, size,
// data padded to an even size).
inline std::vector<uint8_t> Iff(const std::string& form, const std::vector<CChunk>& chunks)
{
    std::vector<uint8_t> body(form.begin(), form.end());
    for (const CChunk& chunk : chunks) {
        body.insert(body.end(), chunk.type.begin(), chunk.type.end());
        AppendBig(body, static_cast<uint32_t>(chunk.data.size()), 4);
        Append(body, chunk.data);
        if (chunk.data.size() % 2 != 0)
            body.push_back(0);
    }
    std::vector<uint8_t> out{'F', 'O', 'R', 'M'};
    AppendBig(out, static_cast<uint32_t>(body.size()), 4);
    Append(out, body);
    return out;
}

// An IFF bitmap header: width, height, position, planes, no mask, no
// compression.
inline std::vector<uint8_t> Bmhd(uint32_t width, uint32_t height, uint8_t planes = 8)
{
    std::vector<uint8_t> out;
    AppendBig(out, width, 2);
    AppendBig(out, height, 2);
    AppendBig(out, 0, 4);
    out.insert(out.end(), {planes, 0, 0, 0, 0, 0, 1, 1});
    AppendBig(out, width, 2);
    AppendBig(out, height, 2);
    return out;
}

// A PNG-style chunk: length, type, data, checksum over type and data.
inline std::vector<uint8_t> PngChunk(const std::string& type, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> out;
    AppendBig(out, static_cast<uint32_t>(data.size()), 4);
    std::vector<uint8_t> checked(type.begin(), type.end());
    Append(checked, data);
    Append(out, checked);
    AppendBig(out, FreeImage_ZLibCRC32(0, checked.data(), static_cast<DWORD>(checked.size())), 4);
    return out;
}

// The start of an MNG: the signature and the header chunk declaring a frame
// of frameWidth x frameHeight.
inline std::vector<uint8_t> MngStart(uint32_t frameWidth, uint32_t frameHeight)
{
    std::vector<uint8_t> out{0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> header;
    AppendBig(header, frameWidth, 4);
    AppendBig(header, frameHeight, 4);
    AppendBig(header, 1, 4); // ticks a second
    header.resize(28, 0);
    Append(out, PngChunk("MHDR", header));
    return out;
}

// An MNG of one PNG image: its start, the chunks of `png` (a whole PNG file)
// and the end.
inline std::vector<uint8_t> Mng(uint32_t frameWidth, uint32_t frameHeight, const std::vector<uint8_t>& png)
{
    std::vector<uint8_t> out = MngStart(frameWidth, frameHeight);
    out.insert(out.end(), png.begin() + 8, png.end());
    Append(out, PngChunk("MEND", {}));
    return out;
}

// An MNG of one JNG image: its start, the JNG header declaring width x height
// in colour, the JPEG data and the ends.
inline std::vector<uint8_t> MngOfJpeg(uint32_t width, uint32_t height, const std::vector<uint8_t>& jpeg)
{
    std::vector<uint8_t> out = MngStart(width, height);
    std::vector<uint8_t> jng;
    AppendBig(jng, width, 4);
    AppendBig(jng, height, 4);
    jng.insert(jng.end(), {10, 8, 8, 0, 0, 0, 0, 0}); // colour, 8 bits, baseline, no alpha
    Append(out, PngChunk("JHDR", jng));
    Append(out, PngChunk("JDAT", jpeg));
    Append(out, PngChunk("IEND", {}));
    Append(out, PngChunk("MEND", {}));
    return out;
}

// The start of a version 2 PICT: the 512-byte preamble, the picture size, the
// frame, the version opcode and the header opcode.
inline std::vector<uint8_t> PictStart(const std::vector<uint16_t>& frame)
{
    std::vector<uint8_t> out(512, 0);
    AppendBig(out, 0, 2);
    for (const uint16_t v : frame)
        AppendBig(out, v, 2);
    out.insert(out.end(), {0x00, 0x11, 0x02, 0xFF, 0x0C, 0x00});
    AppendBig(out, 0xFFFE, 2);
    AppendBig(out, 0, 2);
    AppendBig(out, 0x00480000, 4);
    AppendBig(out, 0x00480000, 4);
    for (const uint16_t v : frame)
        AppendBig(out, v, 2);
    AppendBig(out, 0, 4);
    return out;
}

inline void EndPict(std::vector<uint8_t>& out)
{
    if (out.size() % 2 != 0)
        out.push_back(0);
    AppendBig(out, 0xFF, 2);
}

// A version 2 PICT of QuickTime-compressed JPEG data: opcode 0x8200, its
// size, 40 bytes of image description, then the JPEG data.
inline std::vector<uint8_t> PictOfJpeg(const std::vector<uint16_t>& frame, const std::vector<uint8_t>& jpeg)
{
    std::vector<uint8_t> out = PictStart(frame);
    AppendBig(out, 0x8200, 2);
    AppendBig(out, static_cast<uint32_t>(40 + jpeg.size()), 4);
    out.resize(out.size() + 40, 0);
    Append(out, jpeg);
    EndPict(out);
    return out;
}

// A version 2 PICT of direct 32-bit pixels (red, green and blue planes):
// opcode 0x9A with its pixel map bounds and rows as PackBits-compressed bytes.
// Rectangles are top, left, bottom, right; `before` holds opcodes put ahead
// of the pixels.
inline std::vector<uint8_t> Pict(const std::vector<uint16_t>& frame, const std::vector<uint16_t>& bounds,
                                 const std::vector<std::vector<uint8_t>>& rows,
                                 const std::vector<uint8_t>& before = {})
{
    std::vector<uint8_t> out = PictStart(frame);
    Append(out, before);
    AppendBig(out, 0x9A, 2);
    AppendBig(out, 0xFF, 4);   // base address
    AppendBig(out, 0x8000, 2); // row bytes, flagged a pixel map
    for (const uint16_t v : bounds)
        AppendBig(out, v, 2);
    AppendBig(out, 0, 2);          // version
    AppendBig(out, 4, 2);          // packed by planes
    AppendBig(out, 0, 4);          // packed size
    AppendBig(out, 0x00480000, 4); // 72 dpi
    AppendBig(out, 0x00480000, 4);
    AppendBig(out, 16, 2);          // direct pixels
    AppendBig(out, 32, 2);          // 32 bits a pixel
    AppendBig(out, 3, 2);           // three planes
    AppendBig(out, 8, 2);           // 8 bits a plane
    out.resize(out.size() + 12, 0); // plane bytes, table, reserved
    for (int i = 0; i < 2; ++i) {
        for (const uint16_t v : bounds)
            AppendBig(out, v, 2); // source, destination
    }
    AppendBig(out, 0, 2); // copy mode
    for (const std::vector<uint8_t>& row : rows) {
        out.push_back(static_cast<uint8_t>(row.size() + 1));
        out.push_back(static_cast<uint8_t>(row.size() - 1)); // a literal run
        Append(out, row);
    }
    EndPict(out);
    return out;
}

// A 32 x 32 picture of gradients: red rising left to right, green top to
// bottom, blue 77.
inline FIBITMAP* Gradient()
{
    FIBITMAP* bitmap = FreeImage_Allocate(32, 32, 24);
    for (int i = 0; i < 32; ++i) {
        BYTE* line = FreeImage_GetScanLine(bitmap, i);
        for (int j = 0; j < 32; ++j, line += 3) {
            line[FI_RGBA_RED] = static_cast<BYTE>(j * 8);
            line[FI_RGBA_GREEN] = static_cast<BYTE>((31 - i) * 8);
            line[FI_RGBA_BLUE] = 77;
        }
    }
    return bitmap;
}

// Declares width x height in the size segment of a JPEG 2000 code stream
// starting at `at` (the grid's far corner and the tile size; no offsets).
inline void DeclareCodeStream(std::vector<uint8_t>& bytes, size_t at, uint32_t width, uint32_t height)
{
    PutBig(&bytes[at + 8], width, 4);
    PutBig(&bytes[at + 12], height, 4);
    PutBig(&bytes[at + 24], width, 4);
    PutBig(&bytes[at + 28], height, 4);
}

// Declares width x height in a JPEG 2000 file's image header box.
inline void DeclareJp2Header(std::vector<uint8_t>& bytes, uint32_t width, uint32_t height)
{
    const size_t at = Find(bytes, "ihdr") + 4;
    PutBig(&bytes[at], height, 4);
    PutBig(&bytes[at + 4], width, 4);
}

// Where a JPEG 2000 file's code stream starts.
inline size_t Jp2CodeStream(const std::vector<uint8_t>& bytes)
{
    return Find(bytes, "jp2c") + 4;
}

} // namespace hand_made
