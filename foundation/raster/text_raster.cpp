#include "foundation/raster/text_raster.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QString>

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "foundation/raster/paint_surface.h"

// ---------------------------------------------------------------------------
// The shared text raster

// The text image with its font, the raster read back from it and the lock that
// guards all three.
class CPaint::CTextDC {
public:
    CTextDC() : image(CTextRaster::kMaxSize, CTextRaster::kMaxSize, QImage::Format_RGB32)
    {
        image.fill(Qt::white);
        // An untouched raster is all background.
        std::memset(raster.pixels, 255, sizeof raster.pixels);
    }

    // Text can be drawn only while the application has a font database.
    static bool CanDrawText()
    {
        return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    }

    void SetFontHeight(int height)
    {
        if (CanDrawText())
            font = MakeFont(PixelSizeFor(height));
    }

    // Fills the top-left w x h of the image white and opens a painter that
    // draws black text in the font, clipped to that area.
    void BeginText(QPainter& painter, int w, int h)
    {
        painter.begin(&image);
        painter.fillRect(QRect(0, 0, w, h), Qt::white);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.setClipRect(QRect(0, 0, w, h));
    }

    int PixelSize(int height) { return CanDrawText() ? PixelSizeFor(height) : 0; }

    CCriticalSection lock;
    QImage image;
    QFont font;
    CTextRaster raster;

private:
    static QFont MakeFont(int pixelSize)
    {
        QFont f;
        f.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("WenQuanYi Micro Hei")});
        f.setPixelSize(std::max(pixelSize, 1));
        // Whole pixels: the raster takes every pixel darker than 250 as text,
        // so a smoothed edge would fill the gaps inside a glyph (the dot of
        // an "!" would join its stroke).
        f.setStyleStrategy(QFont::NoAntialias);
        return f;
    }

    // A positive height is the cell height (ascent plus descent) as font
    // heights are given: the largest pixel size whose cell fits. A negative
    // one is the character height itself.
    int PixelSizeFor(int height)
    {
        auto found = pixelSizes.find(height);
        if (found != pixelSizes.end())
            return found->second;
        int pixelSize = height < 0 ? -height : (height == 0 ? 12 : height);
        while (height > 0 && pixelSize > 1 && QFontMetrics(MakeFont(pixelSize)).height() > height)
            --pixelSize;
        pixelSizes[height] = pixelSize;
        return pixelSize;
    }

    std::map<int, int> pixelSizes; // font height -> pixel size, found once
};

namespace {

// Made on first use and kept to the end of the process: its font must not be
// destroyed after the application object.
CPaint::CTextDC& TextDC()
{
    static CPaint::CTextDC* dc = new CPaint::CTextDC;
    return *dc;
}

QString ToQString(const char16_t* text)
{
    if (text == nullptr)
        return QString();
    return QString::fromUtf16(text);
}

// The width of the measuring box: two font heights per character, rounded up
// to a multiple of 4, at most the raster's width.
int MeasureBoxWidth(int height, qsizetype length)
{
    const int64_t w = (static_cast<int64_t>(std::max(height, 0)) * length * 2 + 3) / 4 * 4;
    return static_cast<int>(std::min<int64_t>(w, CTextRaster::kMaxSize));
}

// Column + 1 of the rightmost pixel darker than 250 in its blue byte; 0 when
// the raster holds none.
int InkWidth(const CTextRaster& raster)
{
    for (int x = raster.width - 1; x >= 0; --x) {
        for (int y = 0; y < raster.height; ++y) {
            if (raster.At(x, y) < 250)
                return x + 1;
        }
    }
    return 0;
}

// Qt's alignment and text flags for ETextFormat flags.
int ToQtFlags(int format)
{
    int flags = (format & kTextCenter)  ? Qt::AlignHCenter
                : (format & kTextRight) ? Qt::AlignRight
                                        : Qt::AlignLeft;
    flags |= (format & kTextVCenter)  ? Qt::AlignVCenter
             : (format & kTextBottom) ? Qt::AlignBottom
                                      : Qt::AlignTop;
    if (format & kTextWordBreak)
        flags |= Qt::TextWordWrap;
    if (format & kTextSingleLine)
        flags |= Qt::TextSingleLine;
    if (!(format & kTextNoPrefix))
        flags |= Qt::TextShowMnemonic;
    return flags;
}

} // namespace

CCriticalSection& GetTextRasterLock()
{
    return TextDC().lock;
}

CTextRaster& GetTextRaster()
{
    return TextDC().raster;
}

void SetTextFontHeight(int height)
{
    CPaint::CTextDC& dc = TextDC();
    CCriticalSectionLock hold(dc.lock);
    dc.SetFontHeight(height);
}

void ReadTextRaster(int w, int h)
{
    CPaint::CTextDC& dc = TextDC();
    CCriticalSectionLock hold(dc.lock);
    w = std::clamp(w, 0, CTextRaster::kMaxSize);
    w = std::min((w + 3) / 4 * 4, CTextRaster::kMaxSize);
    h = std::clamp(h, 0, CTextRaster::kMaxSize);
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(dc.image.constScanLine(y));
        uint8_t* out = dc.raster.pixels + static_cast<size_t>(h - 1 - y) * w * 3;
        for (int x = 0; x < w; ++x, out += 3) {
            out[0] = static_cast<uint8_t>(qBlue(line[x]));
            out[1] = static_cast<uint8_t>(qGreen(line[x]));
            out[2] = static_cast<uint8_t>(qRed(line[x]));
        }
    }
    dc.raster.width = w;
    dc.raster.height = h;
}

int MeasureTextWidth(const char16_t* text, int height)
{
    CPaint::CTextDC& dc = TextDC();
    CCriticalSectionLock hold(dc.lock);
    dc.SetFontHeight(height);
    const QString s = ToQString(text);
    const int w = MeasureBoxWidth(height, s.size());
    const int h = std::clamp(height, 0, CTextRaster::kMaxSize);
    if (w == 0 || h == 0 || !CPaint::CTextDC::CanDrawText())
        return 0;
    {
        QPainter painter;
        dc.BeginText(painter, w, h);
        painter.drawText(QPoint(0, QFontMetrics(dc.font).ascent()), s);
    }
    ReadTextRaster(w, h);
    return InkWidth(dc.raster);
}

void DrawTextToRaster(int w, int h, const char16_t* text, int height, int format)
{
    CPaint::CTextDC& dc = TextDC();
    CCriticalSectionLock hold(dc.lock);
    dc.SetFontHeight(height);
    w = std::clamp(w, 0, CTextRaster::kMaxSize);
    h = std::clamp(h, 0, CTextRaster::kMaxSize);
    if (!CPaint::CTextDC::CanDrawText()) {
        dc.image.fill(Qt::white);
    } else {
        QPainter painter;
        dc.BeginText(painter, w, h);
        // The box excludes its right column and bottom row.
        if (w > 1 && h > 1) {
            const QRect box(0, 0, w - 1, h - 1);
            painter.setClipRect(box);
            painter.drawText(box, ToQtFlags(format), ToQString(text));
        }
    }
    ReadTextRaster(w, h);
}

namespace {

// The bounds of the pixels darker than 250 in the image's area.
CTextInk FindInk(const QImage& image, const QRect& area)
{
    CTextInk ink{area.right() + 1, area.bottom() + 1, area.left(), area.top()};
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qBlue(line[x]) >= 250)
                continue;
            ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x + 1);
            ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y + 1);
        }
    }
    return ink.right > ink.left ? ink : CTextInk{};
}

} // namespace

CTextInk MeasureTextInk(int w, int h, const char16_t* text, int height, int format)
{
    CPaint::CTextDC& dc = TextDC();
    CCriticalSectionLock hold(dc.lock);
    if (!CPaint::CTextDC::CanDrawText() || w <= 1 || h <= 1)
        return CTextInk{};
    dc.SetFontHeight(height);
    const QString shown = ToQString(text);
    const int flags = ToQtFlags(format);
    // The box DrawTextToRaster draws into, which leaves out the right column
    // and the bottom row, moved so that all the text lands in the image.
    const QRect box(0, 0, w - 1, h - 1);
    const QRect laid = QFontMetrics(dc.font).boundingRect(box, flags, shown);
    const QRect area = laid.united(box).adjusted(-4, -4, 4, 4);
    if (area.width() > CTextRaster::kMaxSize || area.height() > CTextRaster::kMaxSize)
        return CTextInk{laid.left(), laid.top(), laid.left() + laid.width(), laid.top() + laid.height()};
    const QPoint shift = -area.topLeft();
    {
        QPainter painter;
        dc.BeginText(painter, area.width(), area.height());
        painter.drawText(box.translated(shift), flags | Qt::TextDontClip, shown);
    }
    CTextInk ink = FindInk(dc.image, QRect(0, 0, area.width(), area.height()));
    if (ink.right > ink.left) {
        ink.left -= shift.x(), ink.right -= shift.x();
        ink.top -= shift.y(), ink.bottom -= shift.y();
    }
    return ink;
}

int TextPixelSize(int height)
{
    CPaint::CTextDC& dc = TextDC();
    CCriticalSectionLock hold(dc.lock);
    return dc.PixelSize(height);
}

// ---------------------------------------------------------------------------
// Memory surfaces

void CMemoryDC::Release()
{
    if (painter.isActive())
        painter.end();
    image = QImage();
}

bool CMemoryDC::Adopt(QImage&& newImage)
{
    if (newImage.isNull())
        return false;
    image = std::move(newImage);
    return painter.begin(&image);
}

bool CBitmapDC::Create(int cx, int cy)
{
    Release();
    if (cx < 1 || cy < 1)
        return false;
    QImage pixels(cx, cy, QImage::Format_RGB32);
    if (!pixels.isNull())
        pixels.fill(Qt::black);
    return Adopt(std::move(pixels));
}

bool CMonochromeDC::Create()
{
    Release();
    QImage pixels(kWidth, kHeight, QImage::Format_MonoLSB);
    if (!pixels.isNull()) {
        pixels.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        pixels.fill(0);
    }
    return Adopt(std::move(pixels));
}
