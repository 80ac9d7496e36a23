#pragma once
// Small picture files made by hand for the picture-loading tests and the
// benchmark: BMPs of any header size and compression, and PNGs and JPEGs whose
// header declares a size their few hundred bytes do not hold. Plain functions;
// any thread.
#include <FreeImage.h>

#include <cstdint>
#include <cstring>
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

} // namespace hand_made
