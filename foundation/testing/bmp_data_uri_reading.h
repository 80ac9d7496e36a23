// Reading back what the BMP data-URI encoder wrote, for the tests of the
// encoder and of the icons: the picture a URI decodes to with Qt's own Base64
// and BMP readers, compared with the surface it was made from.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>

#include "foundation/raster/paint_surface.h"
#include "platform/wide_string.h"

// The prefix of every encoded picture.
inline constexpr char16_t kBmpDataUriPrefix[] = u"data:image/bmp;base64,";

// The BMP file of a data URI, decoded by Qt's Base64 and BMP readers.
inline QImage DecodeUri(const CString& uri)
{
    if (uri.Left(CString(kBmpDataUriPrefix).GetLength()) != CString(kBmpDataUriPrefix))
        return QImage();
    const CStringA base64(uri.Mid(CString(kBmpDataUriPrefix).GetLength()));
    const QByteArray bmp = QByteArray::fromBase64(QByteArray(base64.GetString(), base64.GetLength()),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    return QImage::fromData(bmp, "BMP");
}

// Every pixel of the surface's buffer, as the decoded picture must show it.
inline void ExpectSamePixels(const QImage& image, const CPaint& surface)
{
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.width(), surface.GetBufferWidth());
    ASSERT_EQ(image.height(), surface.GetBufferHeight());
    int differing = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            uint8_t r, g, b;
            surface.GetPixel(x, y, r, g, b);
            differing += image.pixel(x, y) != qRgb(r, g, b);
        }
    }
    EXPECT_EQ(differing, 0);
}
