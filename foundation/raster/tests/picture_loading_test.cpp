// Picture loading: pictures too large for the load limit are refused from
// their header, 16-bit pictures keep their brightness, BMPs that FreeImage
// refuses load through Qt's reader, JPEGs decode accurately.
#include <FreeImage.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArray>
#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/raster/paint_surface.h"
#include "foundation/raster/tests/hand_made_pictures.h"
#include "foundation/stream/object_stream.h"

namespace {

using hand_made::Bmp;

struct CColour {
    int r, g, b, a;
    bool operator==(const CColour&) const = default;
};

std::ostream& operator<<(std::ostream& out, const CColour& c)
{
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

CColour ColourAt(const CPaint& paint, int x, int y)
{
    uint8_t r, g, b, a = 255;
    paint.GetPixel(x, y, r, g, b);
    if (paint.IsAlphaEnabled()) {
        uint8_t ignored;
        paint.GetPixelRGBA(x, y, ignored, ignored, ignored, a);
    }
    return CColour{r, g, b, a};
}

bool LoadFromMemory(CPaint& paint, const std::vector<uint8_t>& bytes)
{
    CMyFile memory;
    memory.Open(u"", CMyFile::kOpenMemory);
    memory.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return paint.LoadImage(memory);
}

bool LoadFromFile(CPaint& paint, const std::vector<uint8_t>& bytes)
{
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("lumivor_picture_" + std::to_string(getpid()) + ".bin");
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const bool loaded = paint.LoadImageFile(path.u16string().c_str());
    std::filesystem::remove(path);
    return loaded;
}

// A GIF of one colour table entry (white) declaring width x height; its image
// data holds one pixel.
std::vector<uint8_t> GifDeclaring(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> out{'G', 'I', 'F', '8', '9', 'a'};
    hand_made::PutLittle(out, width, 2);
    hand_made::PutLittle(out, height, 2);
    out.insert(out.end(), {0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x2C, 0, 0, 0, 0});
    hand_made::PutLittle(out, width, 2);
    hand_made::PutLittle(out, height, 2);
    out.insert(out.end(), {0, 2, 2, 0x44, 0x01, 0, 0x3B});
    return out;
}

// The palette of the hand-made BMPs: black, red, green, blue.
const std::vector<uint8_t> kPalette{0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};
constexpr CColour kBlack{0, 0, 0, 255}, kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255},
    kWhite{255, 255, 255, 255};

// 2 x 2 pixels at 24 bits, bottom row first: blue, green; red, white.
const std::vector<uint8_t> kTwoByTwo{255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0};

TEST(PictureLoading, PicturesOverTheLimitAreRefusedFromTheirHeader)
{
    struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } const cases[] = {
        {"PNG 30000 x 30000", hand_made::PngDeclaring(30000, 30000)},
        {"PNG one row over the limit", hand_made::PngDeclaring(16384, 16385)},
        {"JPEG 30000 x 30000", hand_made::JpegDeclaring(30000, 30000)},
        {"JPEG 20000 x 20000", hand_made::JpegDeclaring(20000, 20000)},
        {"BMP 30000 x 30000", hand_made::BmpDeclaring(30000, 30000)},
        {"BMP of 124-byte header, 30000 x 30000", hand_made::BmpDeclaring(30000, 30000, 124)},
        {"RLE8 BMP 30000 x 30000", Bmp(40, 30000, 30000, 8, 1, kPalette, {0, 1})},
        {"GIF 30000 x 30000", GifDeclaring(30000, 30000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.bytes.size(), 1000u);
        CPaint paint;
        paint.SetSize(2, 1);
        paint.SetPixel(1, 0, 7, 8, 9, 255);
        EXPECT_FALSE(LoadFromMemory(paint, c.bytes));
        EXPECT_FALSE(LoadFromFile(paint, c.bytes));
        EXPECT_EQ(paint.GetBufferWidth(), 2);
        EXPECT_EQ(ColourAt(paint, 1, 0), (CColour{7, 8, 9, 255}));
    }
}

TEST(PictureLoading, SixteenBitSamplesKeepTheirBrightness)
{
    // Flat pictures: a conversion that stretches the darkest to black and the
    // brightest to white turns them white.
    struct {
        const char* name;
        FREE_IMAGE_FORMAT format;
        FREE_IMAGE_TYPE type;
    } const cases[] = {
        {"grey PNG", FIF_PNG, FIT_UINT16},
        {"grey TIFF", FIF_TIFF, FIT_UINT16},
        {"colour PNG", FIF_PNG, FIT_RGB16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FIBITMAP* deep = FreeImage_AllocateT(c.type, 3, 2);
        for (int i = 0; i < 2; ++i) {
            uint16_t* line = reinterpret_cast<uint16_t*>(FreeImage_GetScanLine(deep, i));
            for (int j = 0; j < 3; ++j) {
                if (c.type == FIT_UINT16) {
                    line[j] = 0x4000; // 25 %
                } else {
                    reinterpret_cast<FIRGB16*>(line)[j] = FIRGB16{0x4000, 0x8000, 0xC000};
                }
            }
        }
        const std::vector<uint8_t> bytes = hand_made::Encode(deep, c.format);
        FreeImage_Unload(deep);
        CPaint paint;
        ASSERT_TRUE(LoadFromMemory(paint, bytes));
        ASSERT_EQ(paint.GetBufferWidth(), 3);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                const CColour got = ColourAt(paint, x, y);
                EXPECT_NEAR(got.r, 63.5, 0.5);
                EXPECT_NEAR(got.g, c.type == FIT_UINT16 ? 63.5 : 127.5, 0.5);
                EXPECT_NEAR(got.b, c.type == FIT_UINT16 ? 63.5 : 191.5, 0.5);
            }
        }
    }
}

TEST(PictureLoading, BmpsOfNewerHeadersAndRunLengthsLoad)
{
    // RLE8, 4 x 2: the bottom row one run of red; the top row green, blue,
    // black, red as literal indices. RLE4 the same picture in nibbles.
    const std::vector<uint8_t> rle8{4, 1, 0, 0, 0, 4, 2, 3, 0, 1, 0, 0, 0, 1};
    const std::vector<uint8_t> rle4{4, 0x11, 0, 0, 0, 4, 0x23, 0x01, 0, 0, 0, 1};
    const std::vector<CColour> twoByTwo{kRed, kWhite, kBlue, kGreen};
    const std::vector<CColour> fourByTwo{kGreen, kBlue, kBlack, kRed, kRed, kRed, kRed, kRed};
    struct {
        const char* name;
        std::vector<uint8_t> bytes;
        int width;
        std::vector<CColour> expected; // top row first
    } const cases[] = {
        {"40-byte header", Bmp(40, 2, 2, 24, 0, {}, kTwoByTwo), 2, twoByTwo},
        {"108-byte header", Bmp(108, 2, 2, 24, 0, {}, kTwoByTwo), 2, twoByTwo},
        {"124-byte header", Bmp(124, 2, 2, 24, 0, {}, kTwoByTwo), 2, twoByTwo},
        {"RLE8", Bmp(40, 4, 2, 8, 1, kPalette, rle8), 4, fourByTwo},
        {"RLE4", Bmp(40, 4, 2, 4, 2, kPalette, rle4), 4, fourByTwo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool fromFile : {false, true}) {
            CPaint paint;
            ASSERT_TRUE(fromFile ? LoadFromFile(paint, c.bytes) : LoadFromMemory(paint, c.bytes));
            ASSERT_EQ(paint.GetBufferWidth(), c.width);
            ASSERT_EQ(paint.GetBufferHeight(), 2);
            EXPECT_FALSE(paint.IsAlphaEnabled());
            for (int i = 0; i < c.width * 2; ++i)
                EXPECT_EQ(ColourAt(paint, i % c.width, i / c.width), c.expected[i]) << "pixel " << i;
        }
    }
}

TEST(PictureLoading, GifsLoadWithTheirTransparency)
{
    // 3 x 2, palette of four with entry 3 transparent; scan line 0 is the
    // bottom row.
    FIBITMAP* bitmap = FreeImage_Allocate(3, 2, 8);
    RGBQUAD* palette = FreeImage_GetPalette(bitmap);
    palette[0] = RGBQUAD{0, 0, 255, 0}; // blue, green, red: red
    palette[1] = RGBQUAD{0, 255, 0, 0};
    palette[2] = RGBQUAD{255, 0, 0, 0};
    palette[3] = RGBQUAD{255, 255, 255, 0};
    BYTE table[4] = {255, 255, 255, 0};
    FreeImage_SetTransparencyTable(bitmap, table, 4);
    const BYTE bottom[3] = {0, 1, 2}, top[3] = {3, 2, 1};
    std::copy(bottom, bottom + 3, FreeImage_GetScanLine(bitmap, 0));
    std::copy(top, top + 3, FreeImage_GetScanLine(bitmap, 1));
    const std::vector<uint8_t> bytes = hand_made::Encode(bitmap, FIF_GIF);
    FreeImage_Unload(bitmap);

    CPaint paint;
    ASSERT_TRUE(LoadFromMemory(paint, bytes));
    ASSERT_EQ(paint.GetBufferWidth(), 3);
    ASSERT_TRUE(paint.IsAlphaEnabled());
    EXPECT_EQ(ColourAt(paint, 0, 0).a, 0);
    EXPECT_EQ(ColourAt(paint, 1, 0), kBlue);
    EXPECT_EQ(ColourAt(paint, 2, 0), kGreen);
    EXPECT_EQ(ColourAt(paint, 0, 1), kRed);
    EXPECT_EQ(ColourAt(paint, 2, 1), kBlue);

    ASSERT_TRUE(LoadFromFile(paint, GifDeclaring(1, 1)));
    EXPECT_EQ(paint.GetBufferWidth(), 1);
    EXPECT_EQ(ColourAt(paint, 0, 0), kWhite);
}

TEST(PictureLoading, SharpEdgedJpegMatchesTheReferenceDecoder)
{
    // Thin stripes and checks of saturated colours, chroma subsampled: the
    // fast transform and plain upsampling are far off on such edges.
    constexpr int kSize = 48;
    FIBITMAP* bitmap = FreeImage_Allocate(kSize, kSize, 24);
    for (int i = 0; i < kSize; ++i) {
        BYTE* line = FreeImage_GetScanLine(bitmap, i);
        for (int j = 0; j < kSize; ++j, line += 3) {
            const bool stripe = (j / 3) % 2 == 0, check = ((i / 2) + (j / 2)) % 2 == 0;
            line[FI_RGBA_RED] = stripe ? 255 : 0;
            line[FI_RGBA_GREEN] = check && i < kSize / 2 ? 255 : 0;
            line[FI_RGBA_BLUE] = stripe ? 0 : 255;
        }
    }
    const std::vector<uint8_t> bytes =
        hand_made::Encode(bitmap, FIF_JPEG, JPEG_QUALITYSUPERB | JPEG_SUBSAMPLING_420);
    FreeImage_Unload(bitmap);

    CPaint paint;
    ASSERT_TRUE(LoadFromMemory(paint, bytes));
    const QImage reference =
        QImage::fromData(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<qsizetype>(bytes.size())),
                         "JPEG");
    ASSERT_EQ(reference.width(), kSize);
    ASSERT_EQ(paint.GetBufferWidth(), kSize);
    int worst = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const CColour got = ColourAt(paint, x, y);
            const QRgb want = reference.pixel(x, y);
            worst = std::max({worst, std::abs(got.r - qRed(want)), std::abs(got.g - qGreen(want)),
                              std::abs(got.b - qBlue(want))});
        }
    }
    EXPECT_LE(worst, 2);
}

} // namespace
