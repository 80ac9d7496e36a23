/*
 * Turns a paint surface into a 24-bit BMP in memory, and that BMP into Base64 text which a page
 * can load as a picture. EncodeBmpAsDataUri works on the bytes EncodeBmp returns, and an empty
 * vector is the one failure signal between them. Each size is checked before memory of that size
 * is requested.
 */
#include "foundation/raster/bmp_data_uri.h"

#include <QByteArray>

#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "foundation/raster/paint_surface.h"

namespace {

constexpr size_t kBmpHeaderSize = 54; // file header 14, information header 40
constexpr char16_t kDataUriPrefix[] = u"data:image/bmp;base64,";

void Put16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

// Byte by byte, lowest first, so that neither the machine's byte order nor the unaligned offsets
// of the header fields matter.
void Put32(uint8_t* at, uint32_t value)
{
    for (int k = 0; k < 4; ++k)
        at[k] = static_cast<uint8_t>(value >> (8 * k));
}

// The two headers of a bottom-up 24-bit BMP; every field not set is 0.
void WriteBmpHeaders(uint8_t* at, int width, int height, uint32_t imageSize)
{
    at[0] = 'B';
    at[1] = 'M';
    Put32(at + 2, static_cast<uint32_t>(kBmpHeaderSize) + imageSize);
    Put32(at + 10, static_cast<uint32_t>(kBmpHeaderSize));
    Put32(at + 14, 40);
    Put32(at + 18, static_cast<uint32_t>(width));
    Put32(at + 22, static_cast<uint32_t>(height));
    Put16(at + 26, 1);  // colour layers
    Put16(at + 28, 24); // bits per pixel
    Put32(at + 34, imageSize);
}

} // namespace

std::vector<uint8_t> EncodeBmp(const CPaint& surface)
{
    const int w = surface.GetBufferWidth();
    const int h = surface.GetBufferHeight();
    const uint8_t* pixels = surface.GetPixels();
    if (pixels == nullptr || w <= 0 || h <= 0)
        return {};
    // Rounded up to a multiple of 4: a width of 5 gives 15 bytes of colour and a row of 16.
    const uint64_t rowBytes = (static_cast<uint64_t>(w) * 3 + 3) / 4 * 4;
    const uint64_t imageSize = rowBytes * static_cast<uint64_t>(h);
    if (imageSize > std::numeric_limits<uint32_t>::max() - kBmpHeaderSize)
        return {};
    std::vector<uint8_t> bmp(kBmpHeaderSize + imageSize, 0);
    WriteBmpHeaders(bmp.data(), w, h, static_cast<uint32_t>(imageSize));
    // Both are bottom-up: stored row r is file row r.
    const size_t surfaceRowBytes = static_cast<size_t>(surface.GetStride()) * 3;
    // The two row lengths differ, so the image cannot be copied as one block: at width 5 a surface
    // row takes 24 bytes (stride 8) and a file row 16.
    for (int r = 0; r < h; ++r) {
        std::memcpy(bmp.data() + kBmpHeaderSize + r * rowBytes, pixels + r * surfaceRowBytes,
                    static_cast<size_t>(w) * 3);
    }
    return bmp;
}

bool EncodeBmpAsDataUri(const CPaint& surface, CString& out)
{
    const std::vector<uint8_t> bmp = EncodeBmp(surface);
    if (bmp.empty())
        return false;
    const std::u16string_view prefix(kDataUriPrefix);
    // Every started group of 3 bytes becomes 4 characters: a 1 x 1 picture has 58 bytes and gives
    // 80.
    const size_t encodedSize = (bmp.size() + 2) / 3 * 4;
    if (encodedSize > static_cast<size_t>(std::numeric_limits<int>::max()) - prefix.size())
        return false;
    // fromRawData does not copy, so bmp has to outlive the toBase64 call.
    const QByteArray base64 =
        QByteArray::fromRawData(reinterpret_cast<const char*>(bmp.data()), static_cast<qsizetype>(bmp.size()))
            .toBase64();
    std::u16string text;
    text.reserve(prefix.size() + static_cast<size_t>(base64.size()));
    text.append(prefix);
    for (const char c : base64)
        text.push_back(static_cast<char16_t>(c));
    out = CString(std::move(text));
    return true;
}
