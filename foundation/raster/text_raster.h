// The shared text raster and the memory surfaces that text and overlays are
// drawn into.
//
// Text is drawn black on white with Qt (DejaVu Sans, with WenQuanYi Micro Hei
// for Chinese) into one 1024 x 1024 image and read back into the text raster:
// bottom-up rows of 3-byte pixels (blue, green, red) whose width is a multiple
// of 4. CPaint::DrawTextRaster copies it into a surface, taking bytes below 250
// as text. The image, its font and the raster are made on first use, never
// during static initialisation; drawing text needs a QGuiApplication, and
// without one the raster stays white and measuring gives 0.
//
// Threads: any thread. Every function here holds the text raster lock (a
// recursive lock) while it works. A caller that renders a text and then copies
// it out holds the lock across both steps, so that no other thread's text
// lands in between:
//     CCriticalSectionLock hold(GetTextRasterLock());
//     DrawTextToRaster(w, h, text, height, format);
//     surface.DrawTextRaster(x, y, w, h);
//
// CBitmapDC and CMonochromeDC are memory surfaces in Qt terms: an image with a
// painter open on it for as long as the surface exists. Each is used by one
// thread at a time.
#pragma once

#include <QImage>
#include <QPainter>

#include <cstdint>

#include "platform/critical_section.h"

// ---------------------------------------------------------------------------
// The shared text raster

// Formats of DrawTextToRaster (the values the widget pages use).
enum ETextFormat : int {
    kTextLeft = 0x0,
    kTextCenter = 0x1,
    kTextRight = 0x2,
    kTextVCenter = 0x4,
    kTextBottom = 0x8,
    kTextWordBreak = 0x10,
    kTextSingleLine = 0x20,
    kTextNoPrefix = 0x800,
};

struct CTextRaster {
    static constexpr int kMaxSize = 1024;
    int width = 16; // pixels per row, a multiple of 4
    int height = 16;
    uint8_t pixels[kMaxSize * kMaxSize * 3]; // bottom-up rows of `width` pixels

    // Blue byte of raster pixel (x, y), y counted from the top.
    uint8_t At(int x, int y) const { return pixels[(static_cast<size_t>(height - 1 - y) * width + x) * 3]; }
};

// The lock that guards the text image, its font and the raster.
CCriticalSection& GetTextRasterLock();

// The raster as last read back (white before the first read-back).
CTextRaster& GetTextRaster();

// Selects a font of that height: a positive height is the cell height (ascent
// plus descent), a negative one the character height, 0 the default of 12.
void SetTextFontHeight(int height);

// Reads the top-left w x h pixels of the text image into the raster; the width
// is rounded up to a multiple of 4, both are kept within [0, 1024].
void ReadTextRaster(int w, int h);

// The width in pixels of the text's ink at that font height: the text is drawn
// in a box of two font heights per character (at most the raster's 1024
// pixels) and the rightmost column holding a pixel darker than 250 counts.
// A text wider than the raster measures at most 1024.
int MeasureTextWidth(const char16_t* text, int height);

// Draws the text into the box (0, 0)-(w - 1, h - 1) of a white w x h area with
// the ETextFormat flags and reads the area back into the raster.
void DrawTextToRaster(int w, int h, const char16_t* text, int height, int format);

// Where DrawTextToRaster puts the text's ink when nothing is cut: the box
// (0, 0)-(w - 1, h - 1) is laid out as there, but the text is drawn whole
// wherever it reaches, and the pixels darker than 250 (as the raster reads
// text) are bounded: left and top inclusive, right and bottom exclusive,
// beyond the box where the text does not fit. Empty (right <= left) for a text
// without ink, and without a QGuiApplication.
struct CTextInk {
    int left = 0, top = 0, right = 0, bottom = 0;
};
CTextInk MeasureTextInk(int w, int h, const char16_t* text, int height, int format);

// The pixel size of the characters a font height gives (SetTextFontHeight);
// 0 without a QGuiApplication.
int TextPixelSize(int height);

// ---------------------------------------------------------------------------
// Memory surfaces

// What both memory surfaces share: an image with a painter open on it while
// the surface exists.
class CMemoryDC {
public:
    CMemoryDC(const CMemoryDC&) = delete;
    CMemoryDC& operator=(const CMemoryDC&) = delete;

    bool IsCreated() const { return painter.isActive(); }
    // Drawing goes through the painter; the image holds the pixels.
    QPainter& GetPainter() { return painter; }
    const QImage& GetImage() const { return image; }

protected:
    CMemoryDC() = default;
    ~CMemoryDC() { Release(); }
    // Ends the painter and drops the image.
    void Release();
    // Takes the image (already filled) into a released surface and opens the
    // painter on it; false for a null image.
    bool Adopt(QImage&& newImage);

private:
    QImage image; // declared first: destroyed after the painter
    QPainter painter;
};

// A colour surface of any size: 32-bit RGB pixels.
class CBitmapDC : public CMemoryDC {
public:
    // Releases the present surface, then makes one of cx x cy black pixels.
    // False, with no surface, for a size below 1 or an image that cannot be
    // allocated.
    bool Create(int cx, int cy);
};

// A one-bit surface of 300 x 14 pixels: index 0 is black, 1 white, as in
// one-bit bitmaps; a new surface is black.
class CMonochromeDC : public CMemoryDC {
public:
    static constexpr int kWidth = 300;
    static constexpr int kHeight = 14;

    // Releases the present surface and makes a new one; false when the image
    // cannot be allocated.
    bool Create();
};
