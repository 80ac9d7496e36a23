/*
 * Checks how a raster becomes a 24-bit BMP and then a base64 data URI. Surfaces filled with a
 * pattern that varies by position are encoded to bytes, whose size, header fields and row filler
 * are checked, then encoded as a URI and read back to compare pixels. Surfaces without pixels must
 * fail and leave the caller's string as it was.
 */
#include "foundation/raster/bmp_data_uri.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/raster/view_geometry.h"
#include "foundation/testing/bmp_data_uri_reading.h"

namespace {

// Copies the bytes because an offset such as 2 is not aligned for a 32-bit read. The result is in
// host order, so it matches the file only on a little-endian machine. The four bytes must exist,
// which the caller's size assertion establishes first.
uint32_t U32(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

TEST(BmpDataUri, BmpIsSizedFromTheRasterAndDecodesToItsPixels)
{
    // For 50 x 48, a row of 150 bytes is padded to 152, and 152 x 48 + 54 = 7350.
    struct Case {
        int width, height;
        size_t bytes; // 54 + rows of 3 bytes a pixel padded to 4 bytes
    } cases[] = {
        {48, 48, 6966}, {200, 48, 28854}, {256, 48, 36918}, // wider than the largest icon
        {50, 48, 7350}, {1, 1, 58},       {3, 2, 78},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        CPaint surface;
        surface.SetSize(c.width, c.height);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x)
                surface.SetPixel(x, y, x * 5, y * 3, (x ^ y) & 0xFF, 255);
        }
        const std::vector<uint8_t> bmp = EncodeBmp(surface);
        ASSERT_EQ(bmp.size(), c.bytes);
        EXPECT_EQ(U32(bmp, 2), c.bytes);
        EXPECT_EQ(U32(bmp, 18), static_cast<uint32_t>(c.width));
        EXPECT_EQ(U32(bmp, 34), c.bytes - 54);
        // Filler bytes at the end of each row are zero.
        const size_t row = (c.bytes - 54) / c.height;
        for (int r = 0; r < c.height; ++r) {
            for (size_t k = c.width * 3; k < row; ++k)
                EXPECT_EQ(bmp[54 + r * row + k], 0) << r;
        }

        CString uri;
        ASSERT_TRUE(EncodeBmpAsDataUri(surface, uri));
        // Base64 writes four characters for each started group of three bytes: 58 bytes make 20
        // groups, so 80 characters.
        EXPECT_EQ(static_cast<size_t>(uri.GetLength()),
                  CString(kBmpDataUriPrefix).GetLength() + (c.bytes + 2) / 3 * 4);
        ExpectSamePixels(DecodeUri(uri), surface);
    }
}

TEST(BmpDataUri, NothingToEncodeWithoutPixels)
{
    CPaint surface;
    CString uri = u"old";
    EXPECT_TRUE(EncodeBmp(surface).empty());
    EXPECT_FALSE(EncodeBmpAsDataUri(surface, uri));
    EXPECT_EQ(uri, CString(u"old"));
}

TEST(BmpDataUri, EncoderRefusesAnEmptySurface)
{
    CPaintNormal surface;
    CString out = u"kept";
    EXPECT_FALSE(EncodeBmpAsDataUri(surface, out));
    EXPECT_EQ(out, CString(u"kept"));
}

} // namespace
