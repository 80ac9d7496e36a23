/*
 * Rasterises the status text, sorts its pixels into a mask of text, outline and canvas cells, and
 * lays that mask over the kept canvas pixels. SetText replaces the mask and Stamp replaces the
 * kept pixels; both end in Compose, which rebuilds the shown corner from the two. SetText touches
 * no paint, so the document's pixels carry a new text only after the next Stamp.
 */
#include "app/status_overlay.h"

#include "app/qt_document_shell.h"

#include <QFont>
#include <QPainter>

#include "foundation/raster/paint_surface.h"

namespace {

bool TouchesText(const CStatusOverlay::CMask& mask, int x, int y)
{
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx;
            const int ny = y + dy;
            if ((dx != 0 || dy != 0) && nx >= 0 && ny >= 0 && nx < CStatusOverlay::kWidth &&
                ny < CStatusOverlay::kHeight && mask[ny][nx] == CStatusOverlay::CellText)
                return true;
        }
    }
    return false;
}

} // namespace

CStatusOverlay::CStatusOverlay()
    : m_saved(kWidth, kHeight, QImage::Format_RGB32), m_composed(kWidth, kHeight, QImage::Format_RGB32)
{
    m_saved.fill(Qt::black);
    m_composed.fill(Qt::black);
}

CStatusOverlay::CMask CStatusOverlay::BuildMask(const QImage& raster)
{
    CMask mask{};
    // A smaller raster leaves the cells beyond it as canvas, and a larger one is cropped.
    for (int y = 0; y < kHeight && y < raster.height(); ++y) {
        for (int x = 0; x < kWidth && x < raster.width(); ++x)
            mask[y][x] = qRed(raster.pixel(x, y)) > 128 ? CellText : CellCanvas;
    }
    // Row by row; an outline cell is not text for the cells after it.
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (mask[y][x] == CellCanvas && TouchesText(mask, x, y))
                mask[y][x] = CellOutline;
        }
    }
    return mask;
}

const QImage& CStatusOverlay::SetText(const CString& text)
{
    // An empty text leaves the mark as it stands; its mask has no text cell, so the result is just
    // the kept pixels.
    if (!text.IsEmpty())
        m_cleared = false;
    QImage raster(kWidth, kHeight, QImage::Format_RGB32);
    raster.fill(Qt::black);
    {
        // The inner scope ends the painter before BuildMask reads the raster.
        QPainter painter(&raster);
        QFont font = painter.font();
        font.setPixelSize(11);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRect(0, 0, kWidth, kHeight), Qt::AlignLeft | Qt::AlignTop, ToQString(text));
    }
    m_mask = BuildMask(raster);
    Compose();
    return m_composed;
}

void CStatusOverlay::Compose()
{
    // Starting from a fresh copy removes the previous text and leaves m_saved unmarked for the
    // next one.
    m_composed = m_saved.copy();
    for (int y = 0; y < kHeight; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(m_composed.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            if (m_mask[y][x] == CellText)
                row[x] = qRgb(0, 0, 0);
            else if (m_mask[y][x] == CellOutline)
                row[x] = qRgb(255, 255, 255);
        }
    }
}

void CStatusOverlay::Stamp(CPaint& paint)
{
    for (int y = 0; y < kHeight; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(m_saved.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            uint8_t red = 0, green = 0, blue = 0;
            paint.GetPixel(x, y, red, green, blue);
            row[x] = qRgb(red, green, blue);
        }
    }
    paint.color.alpha = 255;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (m_mask[y][x] == CellCanvas || !paint.IsInside(x, y))
                continue;
            // The stride counts pixels, hence the factor 3. With a buffer height of 100 and a
            // stride of 300, cell x = 2, y = 0 starts at byte 99 * 300 * 3 + 6 = 89106.
            const uint8_t value = m_mask[y][x] == CellText ? 0 : 255;
            // Rows are stored bottom-up, 3 bytes a pixel.
            uint8_t* pixel = paint.GetPixels() +
                             static_cast<size_t>(paint.GetBufferHeight() - 1 - y) * paint.GetStride() * 3 +
                             static_cast<size_t>(x) * 3;
            pixel[0] = pixel[1] = pixel[2] = value;
        }
    }
    Compose();
}
