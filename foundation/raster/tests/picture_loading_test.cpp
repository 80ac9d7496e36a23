// Picture loading: pictures too large for the load limit are refused from
// their header (FreeImage's, or ours for the formats it cannot size without
// decoding), 16-bit pictures keep their brightness, BMPs that FreeImage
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
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/raster/paint_surface.h"
#include "foundation/raster/picture_headers.h"
#include "foundation/raster/tests/hand_made_pictures.h"
#include "foundation/stream/object_stream.h"

namespace {

using hand_made::Bmp;

// The channels are int rather than bytes, so the JPEG test can subtract two of them without
// wrapping below zero.
struct CColour {
    int r, g, b, a;
    // The defaulted comparison also provides the != that the pixel loop of the last test uses.
    bool operator==(const CColour&) const = default;
};

// GoogleTest finds this operator through the argument's namespace and prints a mismatch as four
// numbers instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const CColour& c)
{
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

// Reads one pixel in a form every test can compare. Alpha is read only when the surface has it
// enabled; otherwise it stays 255, so an opaque pixel equals the constants below whether or not
// its surface carries alpha.
CColour ColourAt(const CPaint& paint, int x, int y)
{
    uint8_t r, g, b, a = 255;
    paint.GetPixel(x, y, r, g, b);
    if (paint.IsAlphaEnabled()) {
        // The three colours of this second read are dropped: r, g and b keep what GetPixel gave,
        // and only the alpha is taken.
        uint8_t ignored;
        paint.GetPixelRGBA(x, y, ignored, ignored, ignored, a);
    }
    return CColour{r, g, b, a};
}

// Passes the bytes through a memory file, so no file name or extension reaches the loader and the
// format has to be told from the content.
bool LoadFromMemory(CPaint& paint, const std::vector<uint8_t>& bytes)
{
    CMyFile memory;
    memory.Open(u"", CMyFile::kOpenMemory);
    memory.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return paint.LoadImage(memory);
}

// A file in the temporary folder, removed with its holder.
struct CTemporaryFile {
    std::filesystem::path path;
    // The process id keeps test programs running side by side apart, but within one process two
    // holders with the same extension get the same path. The stream is local, so it is flushed and
    // closed before the constructor ends and a reader finds the whole file.
    CTemporaryFile(const std::vector<uint8_t>& bytes, const std::string& extension)
        : path(std::filesystem::temp_directory_path() /
               ("lumivor_picture_" + std::to_string(getpid()) + extension))
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~CTemporaryFile() { std::filesystem::remove(path); }
};

// A file of a format FreeImage cannot tell from its content (WBMP) is known by
// its extension.
bool LoadFromFile(CPaint& paint, const std::vector<uint8_t>& bytes, const std::string& extension = ".bin")
{
    // The holder lives until the load has returned, and the file is gone afterwards whether the
    // load succeeded or not.
    const CTemporaryFile file(bytes, extension);
    return paint.LoadImageFile(file.path.u16string().c_str());
}

// A GIF of one colour table entry (white) declaring width x height; its image
// data holds one pixel.
std::vector<uint8_t> GifDeclaring(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> out{'G', 'I', 'F', '8', '9', 'a'};
    hand_made::PutLittle(out, width, 2);
    hand_made::PutLittle(out, height, 2);
    out.insert(out.end(), {0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x2C, 0, 0, 0, 0});
    // The size is written a second time, for the image itself, so the screen and its one image
    // agree.
    hand_made::PutLittle(out, width, 2);
    hand_made::PutLittle(out, height, 2);
    out.insert(out.end(), {0, 2, 2, 0x44, 0x01, 0, 0x3B});
    return out;
}

// The palette of the hand-made BMPs: black, red, green, blue.
const std::vector<uint8_t> kPalette{0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};
// Alpha is 255 in each of them because ColourAt reports that value for surfaces without alpha.
constexpr CColour kBlack{0, 0, 0, 255}, kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255},
    kWhite{255, 255, 255, 255};

// 2 x 2 pixels at 24 bits, bottom row first: blue, green; red, white.
const std::vector<uint8_t> kTwoByTwo{255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0};

// Each case is refused twice, from memory and from a file, and the surface must come out of both
// refusals as it went in. The second PNG marks the edge: 16384 x 16385 is 268,451,840 pixels, one
// row of 16384 more than 2^28.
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
        // Keeps the cases honest: with under 1000 bytes there is no pixel data to match the
        // declared size, so the header is all a loader has to go by.
        EXPECT_LT(c.bytes.size(), 1000u);
        CPaint paint;
        // A small surface with one marked pixel. Were it resized or cleared before the size is
        // checked, the width or the pixel compared below would differ.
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
            // Both scan lines get the same samples, so the bottom-up row order of FreeImage plays
            // no part in this test.
            uint16_t* line = reinterpret_cast<uint16_t*>(FreeImage_GetScanLine(deep, i));
            for (int j = 0; j < 3; ++j) {
                if (c.type == FIT_UINT16) {
                    line[j] = 0x4000; // 25 %
                } else {
                    // The cast makes j count pixels of three 16-bit samples instead of single
                    // samples.
                    reinterpret_cast<FIRGB16*>(line)[j] = FIRGB16{0x4000, 0x8000, 0xC000};
                }
            }
        }
        const std::vector<uint8_t> bytes = hand_made::Encode(deep, c.format);
        // The encoded bytes are held in their own vector, so the bitmap can go before the load.
        FreeImage_Unload(deep);
        CPaint paint;
        ASSERT_TRUE(LoadFromMemory(paint, bytes));
        ASSERT_EQ(paint.GetBufferWidth(), 3);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                const CColour got = ColourAt(paint, x, y);
                // The range accepts both usual ways to go from 16 to 8 bits. For 0x4000, dividing
                // by 256 gives 64 and dividing by 257 gives 63.75, cut to 63 or rounded to 64; so
                // 63 and 64 pass. In the same way 0x8000 may give 127 or 128, and 0xC000 191 or
                // 192.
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
    // In 0x11 both nibbles are index 1, so the run of four is red throughout. The literal bytes
    // 0x23 and 0x01 hold the indices 2, 3, 0, 1: green, blue, black, red in kPalette.
    const std::vector<uint8_t> rle4{4, 0x11, 0, 0, 0, 4, 0x23, 0x01, 0, 0, 0, 1};
    // The expected colours run from the top row down while kTwoByTwo starts with the bottom row,
    // so its second row, red and white, comes first here. Each stored row is 6 bytes of pixels and
    // 2 of padding, as BMP rows fill whole groups of four bytes.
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
            // The fourth byte of each entry in kPalette is 0. Taken as alpha it would make the
            // run-length pictures fully transparent.
            EXPECT_FALSE(paint.IsAlphaEnabled());
            // One index walks both rows: at width 4, pixel 5 is column 1 of row 1.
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
    // The indices stand for red, green, blue in the bottom row and transparent, blue, green in the
    // top row, which is row 0 of the loaded surface.
    const BYTE bottom[3] = {0, 1, 2}, top[3] = {3, 2, 1};
    std::copy(bottom, bottom + 3, FreeImage_GetScanLine(bitmap, 0));
    std::copy(top, top + 3, FreeImage_GetScanLine(bitmap, 1));
    const std::vector<uint8_t> bytes = hand_made::Encode(bitmap, FIF_GIF);
    FreeImage_Unload(bitmap);

    CPaint paint;
    ASSERT_TRUE(LoadFromMemory(paint, bytes));
    ASSERT_EQ(paint.GetBufferWidth(), 3);
    ASSERT_TRUE(paint.IsAlphaEnabled());
    // Only the alpha is compared here, as the colour beneath a fully transparent pixel does not
    // show.
    EXPECT_EQ(ColourAt(paint, 0, 0).a, 0);
    EXPECT_EQ(ColourAt(paint, 1, 0), kBlue);
    EXPECT_EQ(ColourAt(paint, 2, 0), kGreen);
    EXPECT_EQ(ColourAt(paint, 0, 1), kRed);
    EXPECT_EQ(ColourAt(paint, 2, 1), kBlue);

    // Loads over the surface that just held a transparent picture, so the pixel must come back
    // opaque. It also shows that the bytes of GifDeclaring load at a small size, so the refusal of
    // the 30000 x 30000 one is not due to a malformed file.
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
    // The byte array borrows the vector's memory without copying it, so the vector has to stay
    // alive and unchanged until fromData has decoded the picture.
    const QImage reference =
        QImage::fromData(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<qsizetype>(bytes.size())),
                         "JPEG");
    // A failed decode by Qt gives a null image of width 0, which stops the test here instead of
    // comparing against nothing.
    ASSERT_EQ(reference.width(), kSize);
    ASSERT_EQ(paint.GetBufferWidth(), kSize);
    int worst = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const CColour got = ColourAt(paint, x, y);
            const QRgb want = reference.pixel(x, y);
            // Keeps the largest difference of any channel of any pixel, so a single bad edge pixel
            // fails the test; an average would hide it.
            worst = std::max({worst, std::abs(got.r - qRed(want)), std::abs(got.g - qGreen(want)),
                              std::abs(got.b - qBlue(want))});
        }
    }
    // Two levels out of 255 leave room for decoders that round differently.
    EXPECT_LE(worst, 2);
}

// ---------------------------------------------------------------------------
// Formats FreeImage cannot size without decoding

// The bytes of a bitmap encoded by FreeImage; the bitmap is released.
std::vector<uint8_t> EncodeAndFree(FIBITMAP* bitmap, FREE_IMAGE_FORMAT format, int flags = 0)
{
    // Takes over the bitmap, so a freshly made one such as Gradient() can be passed straight in
    // and needs no variable to release it by.
    std::vector<uint8_t> bytes = hand_made::Encode(bitmap, format, flags);
    FreeImage_Unload(bitmap);
    return bytes;
}

// A picture whose header declares more than the load limit.
struct CDeclaring {
    const char* name;
    FREE_IMAGE_FORMAT format;
    std::vector<uint8_t> bytes;
    // The exact size ReadDeclaredSize must report. Where a file states several sizes, this is the
    // oversized one.
    CPictureSize declared;
    // Tells nothing about the format. A case overrides it when the format can be known only by its
    // name.
    const char* extension = ".bin";
};

std::vector<CDeclaring> OversizedHeaders()
{
    using namespace hand_made;
    constexpr CPictureSize kHuge{30000, 30000};
    const std::vector<std::vector<uint8_t>> twoRows{{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}};
    const std::vector<uint8_t> j2k = EncodeAndFree(Gradient(), FIF_J2K);
    const std::vector<uint8_t> jp2 = EncodeAndFree(Gradient(), FIF_JP2);
    // A JP2 states its size both in the header box and in the code stream within. One copy is
    // enlarged in both places and the other two in one place each, so a reader that trusts either
    // place alone misses a case.
    std::vector<uint8_t> j2kHuge = j2k, jp2Huge = jp2, jp2StreamHuge = jp2, jp2HeaderHuge = jp2;
    // A J2K file is the bare code stream, hence offset 0; in a JP2 the stream lies inside a box
    // and its place has to be looked up.
    DeclareCodeStream(j2kHuge, 0, 30000, 30000);
    DeclareCodeStream(jp2Huge, Jp2CodeStream(jp2), 30000, 30000);
    DeclareJp2Header(jp2Huge, 30000, 30000);
    DeclareCodeStream(jp2StreamHuge, Jp2CodeStream(jp2), 30000, 30000);
    DeclareJp2Header(jp2HeaderHuge, 30000, 30000);
    // Several cases hide the large size behind a small one: a PICT pixel map or an MNG image in a
    // small frame, or a second IFF bitmap header after one of 2 x 2. Stopping at the first size
    // found would let them through. The DDS of 0xFFFFFFFF rows must keep that value, which read as
    // a signed 32-bit number would be -1.
    return {
        {"DDS", FIF_DDS, Dds(30000, 30000, {}), kHuge},
        {"DDS of 2^32 - 1 rows", FIF_DDS, Dds(1, 0xFFFFFFFF, {}), {1, 0xFFFFFFFF}},
        {"SGI", FIF_SGI, Sgi(30000, 30000, 3, {}), kHuge},
        {"J2K", FIF_J2K, j2kHuge, kHuge},
        {"JP2", FIF_JP2, jp2Huge, kHuge},
        {"JP2 code stream under a small header box", FIF_JP2, jp2StreamHuge, kHuge},
        {"JP2 header box over a small code stream", FIF_JP2, jp2HeaderHuge, kHuge},
        {"PICT frame", FIF_PICT, Pict({0, 0, 30000, 30000}, {0, 0, 2, 2}, twoRows), kHuge},
        {"PICT pixel map in a small frame", FIF_PICT, Pict({0, 0, 2, 2}, {0, 0, 30000, 30000}, twoRows),
         kHuge},
        {"PICT of JPEG data", FIF_PICT, PictOfJpeg({0, 0, 8, 8}, JpegDeclaring(30000, 30000)), kHuge},
        {"IFF", FIF_IFF, Iff("PBM ", {{"BMHD", Bmhd(30000, 30000)}, {"BODY", {}}}), kHuge},
        {"IFF second bitmap header", FIF_IFF,
         Iff("ILBM", {{"BMHD", Bmhd(2, 2)}, {"ANNO", {'x'}}, {"BMHD", Bmhd(30000, 30000)}, {"BODY", {}}}),
         kHuge},
        {"MNG frame", FIF_MNG, Mng(30000, 30000, SmallPicture(FIF_PNG)), kHuge},
        {"MNG image in a small frame", FIF_MNG, Mng(8, 8, PngDeclaring(30000, 30000)), kHuge},
        {"MNG of JPEG data in a small frame", FIF_MNG, MngOfJpeg(8, 8, JpegDeclaring(30000, 30000)), kHuge},
        {"WBMP", FIF_WBMP, Wbmp(30000, 30000, {}), kHuge, ".wbmp"},
        {"WBMP after extension headers", FIF_WBMP,
         Wbmp(30000, 30000, {}, {0x80, 0x85, 0x05, 0x62, 'a', 'b', 'c', 'd', 'e', 'f', 1, 2}), kHuge,
         ".wbmp"},
    };
}

TEST(PictureHeaders, OversizedPicturesAreRefusedFromTheirHeader)
{
    // A few hundred bytes declaring 30000 x 30000 pixels.
    for (const CDeclaring& c : OversizedHeaders()) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.bytes.size(), 2000u);
        // An empty result also fails this comparison, so the size has to be found as well as
        // correct. This ties the refusals below to the size and not to a header that could not be
        // read.
        EXPECT_EQ(ReadDeclaredSize(c.format, CMemoryBytes(c.bytes.data(), c.bytes.size())), c.declared);
        CPaint paint;
        paint.SetSize(2, 1);
        paint.SetPixel(1, 0, 7, 8, 9, 255);
        // A WBMP is known by its extension only, so not from memory.
        if (c.format != FIF_WBMP) {
            EXPECT_FALSE(LoadFromMemory(paint, c.bytes));
        }
        EXPECT_FALSE(LoadFromFile(paint, c.bytes, c.extension));
        EXPECT_EQ(paint.GetBufferWidth(), 2);
        EXPECT_EQ(ColourAt(paint, 1, 0), (CColour{7, 8, 9, 255}));
    }
}

TEST(PictureHeaders, TruncatedHeadersGiveNoSize)
{
    // Every prefix of each header, copied to a buffer of its exact length:
    // a size is the whole header's or none. From a file the same.
    for (const CDeclaring& c : OversizedHeaders()) {
        SCOPED_TRACE(c.name);
        size_t longestWithout = 0;
        for (size_t n = 0; n < c.bytes.size(); ++n) {
            // With a copy of exactly n bytes, a read past the prefix leaves the buffer instead of
            // quietly finding the rest of the header.
            const std::vector<uint8_t> prefix(c.bytes.begin(), c.bytes.begin() + static_cast<ptrdiff_t>(n));
            const std::optional<CPictureSize> size =
                ReadDeclaredSize(c.format, CMemoryBytes(prefix.data(), prefix.size()));
            if (size) {
                EXPECT_EQ(*size, c.declared) << n << " bytes";
            } else {
                // As n only grows, this ends as the longest prefix that gave no size. If a size
                // first appears at 20 bytes and stays, the value is 19.
                longestWithout = n;
            }
        }
        const std::vector<uint8_t> cut(c.bytes.begin(),
                                       c.bytes.begin() + static_cast<ptrdiff_t>(longestWithout));
        {
            // The inner block removes the cut file before the whole one is written, as both have
            // the same path.
            const CTemporaryFile file(cut, c.extension);
            EXPECT_FALSE(ReadDeclaredSize(c.format, CFileBytes(file.path.c_str())).has_value());
        }
        const CTemporaryFile file(c.bytes, c.extension);
        EXPECT_EQ(ReadDeclaredSize(c.format, CFileBytes(file.path.c_str())), c.declared);
    }
}

TEST(PictureHeaders, HostileStructuresAreRefused)
{
    // Headers the decoder would misread, loop on (the PICT of zeros: it looks
    // for its version opcode past the end of the file for ever) or decode at a
    // cost the size does not tell: no size, and no load, even by the extension
    // of the format.
    using namespace hand_made;
    const std::vector<std::vector<uint8_t>> twoRows{{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}};
    // A good 2 x 2 bitmap header comes first, so only the chunk added next can be the cause of
    // refusal. Its 8-byte head plus 0xFFFFFFF8 bytes make exactly 2^32: a 32-bit position that
    // steps over it is back where it was.
    std::vector<uint8_t> selfLoop = Iff("PBM ", {{"BMHD", Bmhd(2, 2)}});
    // A chunk of size 0xFFFFFFF8 whose end wraps back onto itself in 32 bits.
    selfLoop.insert(selfLoop.end(), {'A', 'N', 'N', 'O', 0xFF, 0xFF, 0xFF, 0xF8});
    // Holds no bitmap header at all, so there is no size to report however far a reader walks
    // through the chunks.
    std::vector<uint8_t> manyChunks = Iff("PBM ", std::vector<CChunk>(2000, CChunk{"ANNO", {}}));
    std::vector<uint8_t> j2kComponents = EncodeAndFree(Gradient(), FIF_J2K);
    PutBig(&j2kComponents[40], 5, 2);
    // The gradient is 32 pixels wide, so an image starting at column 32 has 32 - 32 = 0 columns
    // left.
    std::vector<uint8_t> j2kOffset = EncodeAndFree(Gradient(), FIF_J2K);
    PutBig(&j2kOffset[16], 32, 4); // the image starts at the grid's far corner
    std::vector<uint8_t> boxPastEnd = EncodeAndFree(Gradient(), FIF_JP2);
    // The length of a box stands in the four bytes before its type. 0x7FFFFFFF lies far past the
    // end of the file, yet is still positive as a signed 32-bit number, so a check for negative
    // lengths would not catch it.
    PutBig(&boxPastEnd[Find(boxPastEnd, "jp2h") - 4], 0x7FFFFFFF, 4);
    // The WBMP width of six bytes shows why its length matters: each byte adds 7 bits, so the
    // leading 1 is shifted five times, to 2^35, which 32 bits cannot hold.
    struct {
        const char* name;
        FREE_IMAGE_FORMAT format;
        std::vector<uint8_t> bytes;
        const char* extension;
    } const cases[] = {
        {"IFF chunk pointing back", FIF_IFF, selfLoop, ".iff"},
        {"IFF of 2000 chunks", FIF_IFF, manyChunks, ".iff"},
        {"IFF without a bitmap header", FIF_IFF, Iff("ILBM", {{"BODY", {0, 0}}}), ".iff"},
        {"J2K of five components", FIF_J2K, j2kComponents, ".j2k"},
        {"J2K offset past its grid", FIF_J2K, j2kOffset, ".j2k"},
        {"JP2 box past the end", FIF_JP2, boxPastEnd, ".jp2"},
        {"PICT text before the pixels", FIF_PICT,
         Pict({0, 0, 2, 2}, {0, 0, 2, 2}, twoRows, {0x00, 0x28, 0, 0, 0, 0, 1, 'a'}), ".pct"},
        {"PICT of only zeros", FIF_PICT, std::vector<uint8_t>(600, 0), ".pct"},
        {"SGI of 5 channels", FIF_SGI, Sgi(2, 2, 5, {}), ".sgi"},
        {"WBMP of type 1", FIF_WBMP, {1, 0, 2, 2, 0, 0}, ".wbmp"},
        {"WBMP width of six bytes", FIF_WBMP, {0, 0, 0x81, 0x80, 0x80, 0x80, 0x80, 0x00, 2, 0, 0}, ".wbmp"},
        {"MNG ending before an image", FIF_MNG, Mng(2, 2, {0, 0, 0, 0, 0, 0, 0, 0}), ".mng"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(ReadDeclaredSize(c.format, CMemoryBytes(c.bytes.data(), c.bytes.size())).has_value());
        CPaint paint;
        EXPECT_FALSE(LoadFromMemory(paint, c.bytes));
        EXPECT_FALSE(LoadFromFile(paint, c.bytes, c.extension));
    }
}

using CColourAt = std::function<CColour(int x, int y)>;

// Top row first.
CColourAt FromRows(std::vector<CColour> colours, int width)
{
    // The function keeps its own copy of the colours, so it can outlive the list it was made from.
    // At width 3, pixel (2, 1) is entry 5. There is no range check: callers stay within the
    // picture's size.
    return [colours, width](int x, int y) { return colours[static_cast<size_t>(y * width + x)]; };
}

TEST(PictureHeaders, SmallPicturesLoadWithTheirPixels)
{
    using namespace hand_made;
    // 3 x 2, top row first: red, green, blue; blue, green, red.
    FIBITMAP* threeByTwo = FreeImage_Allocate(3, 2, 24);
    const BYTE rgb[2][9] = {{255, 0, 0, 0, 255, 0, 0, 0, 255}, {0, 0, 255, 0, 255, 0, 255, 0, 0}};
    for (int i = 0; i < 2; ++i)
        std::copy(rgb[i], rgb[i] + 9, FreeImage_GetScanLine(threeByTwo, i)); // blue, green, red bytes
    const std::vector<uint8_t> png = EncodeAndFree(threeByTwo, FIF_PNG);
    const CColourAt threeColours = FromRows({kRed, kGreen, kBlue, kBlue, kGreen, kRed}, 3);

    // DDS rows are cut to whole 4 x 4 blocks by the decoder: 4 x 4.
    std::vector<uint8_t> ddsRows;
    // Each pixel is stored as blue, green, red. Pixel (3, 1) becomes 200, 60, 180 and is expected
    // as red 180, green 60, blue 200, so swapped channels or swapped axes both show.
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x)
            ddsRows.insert(ddsRows.end(), {200, static_cast<uint8_t>(y * 60), static_cast<uint8_t>(x * 60)});
    }
    const CColourAt ddsColours = [](int x, int y) { return CColour{x * 60, y * 60, 200, 255}; };

    // The values grow by 8 a pixel and reach 248 at 31, inside a byte. The JPEG 2000 cases pass 1
    // as the encoder's compression rate, because their pixels are compared exactly and the default
    // rate loses detail.
    const CColourAt gradient = [](int x, int y) { return CColour{x * 8, y * 8, 77, 255}; };
    // JPEG centres its samples on 128, so flat grey of that value goes through the lossy coding
    // unchanged and can be compared exactly.
    const CColourAt grey = [](int, int) { return CColour{128, 128, 128, 255}; };
    // Opcodes that the reader has to step over to reach the pixels, in contrast to the text opcode
    // in the same place, which the test before expects to be refused.
    const std::vector<uint8_t> pictBefore{0x00, 0x01, 0x00, 0x0A, 0,    0,    0,   0,   0,
                                          2,    0,    2,                                     // clipping
                                          0x00, 0xA1, 0x00, 0x64, 0x00, 0x03, 'a', 'b', 'c', // comment
                                          0x00, 0x00, 0x1E}; // a pad byte, default highlight
    const std::vector<uint8_t> wbmpExtensions{0x80, 0x85, 0x05, 0x62, 'a', 'b', 'c', 'd', 'e', 'f', 1, 2};
    // The data follows each format's own layout. SGI stores whole planes, bottom row first: the
    // red plane 0, 0, 255, 255 puts red only in the top row. WBMP rows start on a new byte,
    // highest bit first, so 0xA0 is white, black, white. The IFF rows of three indices carry a
    // fourth byte of padding.
    struct {
        const char* name;
        std::vector<uint8_t> bytes;
        int width, height;
        CColourAt expected;
        // Any other value also marks the case as loadable from a file only.
        const char* extension = ".bin";
    } const cases[] = {
        {"DDS", Dds(4, 4, ddsRows), 4, 4, ddsColours},
        {"SGI", Sgi(2, 2, 3, {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255}), 2, 2,
         FromRows({kRed, kWhite, kBlue, kGreen}, 2)},
        {"WBMP", Wbmp(3, 2, {0xA0, 0x40}), 3, 2,
         FromRows({kWhite, kBlack, kWhite, kBlack, kWhite, kBlack}, 3), ".wbmp"},
        {"WBMP with extension headers", Wbmp(3, 2, {0xA0, 0x40}, wbmpExtensions), 3, 2,
         FromRows({kWhite, kBlack, kWhite, kBlack, kWhite, kBlack}, 3), ".wbmp"},
        {"KOALA", Koala(2), 320, 200,
         [](int, int) {
             return CColour{170, 17, 17, 255};
         }},
        {"IFF",
         Iff("PBM ", {{"BMHD", Bmhd(3, 2)},
                      {"CMAP", {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}},
                      {"BODY", {1, 2, 3, 0, 3, 2, 1, 0}}}),
         3, 2, threeColours},
        {"MNG", Mng(3, 2, png), 3, 2, threeColours},
        {"PICT",
         Pict({0, 0, 2, 2}, {0, 0, 2, 2}, {{255, 255, 0, 255, 0, 255}, {0, 0, 0, 255, 255, 0}}, pictBefore),
         2, 2, FromRows({kRed, kWhite, kBlue, kGreen}, 2)},
        {"PICT of JPEG data", PictOfJpeg({0, 0, 8, 8}, SmallPicture(FIF_JPEG)), 8, 8, grey},
        {"MNG of JPEG data", MngOfJpeg(8, 8, SmallPicture(FIF_JPEG)), 8, 8, grey},
        {"J2K", EncodeAndFree(Gradient(), FIF_J2K, 1), 32, 32, gradient},
        {"JP2", EncodeAndFree(Gradient(), FIF_JP2, 1), 32, 32, gradient},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool fromFile : {false, true}) {
            // Without a name such a picture cannot be recognised, so the memory pass is left out.
            // The std::string makes this a comparison of text and not of pointers.
            if (!fromFile && std::string(c.extension) != ".bin")
                continue;
            SCOPED_TRACE(fromFile ? "file" : "memory");
            CPaint paint;
            ASSERT_TRUE(fromFile ? LoadFromFile(paint, c.bytes, c.extension)
                                 : LoadFromMemory(paint, c.bytes));
            ASSERT_EQ(paint.GetBufferWidth(), c.width);
            ASSERT_EQ(paint.GetBufferHeight(), c.height);
            int wrong = 0;
            for (int y = 0; y < c.height; ++y) {
                for (int x = 0; x < c.width; ++x) {
                    // The counter moves only on a mismatch, because && skips it otherwise, and
                    // just the first three are reported. A wrong 320 x 200 picture would otherwise
                    // print up to 64,000 failures.
                    if (ColourAt(paint, x, y) != c.expected(x, y) && wrong++ < 3)
                        ADD_FAILURE() << "pixel " << x << ", " << y << ": " << ColourAt(paint, x, y)
                                      << " instead of " << c.expected(x, y);
                }
            }
        }
    }
}

} // namespace
