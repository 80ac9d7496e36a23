// Build-time generator of the program's own pictures: the welcome picture
// that the start-up splash shows (www/welcome.jpg) and the two 64 x 64 icons
// of the zoom and rotate centre markers (small_control/zoom.bmp and
// rotate.bmp; the marker paints every pixel that is not pure white, so they
// are drawn without smoothing on white).
//
// The pictures are drawn with Qt's painter and written through the paint
// surface's FreeImage encoder.
//
// Usage: make_welcome_picture <www folder> <small_control folder>
#include <cstdio>
#include <filesystem>
#include <string>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "foundation/raster/paint_surface.h"
#include "foundation/stream/object_stream.h"

namespace {

constexpr int kFormatBmp = 0;  // FreeImage's FIF_BMP
constexpr int kFormatJpeg = 2; // FreeImage's FIF_JPEG
constexpr int kWelcomeWidth = 480;
constexpr int kWelcomeHeight = 300;
constexpr int kIconSize = 64;

// Writes the image as an upright picture file of the format.
bool Save(const QImage& image, const std::filesystem::path& path, int format)
{
    CPaint surface;
    surface.SetSize(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y) {
        // The encoder writes surface row y as the file's scan line y, the
        // bottom row of the picture: rows go in upside down.
        const int row = image.height() - 1 - y;
        for (int x = 0; x < image.width(); ++x) {
            const QRgb k = image.pixel(x, y);
            surface.SetPixel(x, row, qRed(k), qGreen(k), qBlue(k), 255);
        }
    }
    CMyFile file;
    const std::u16string name = path.u16string();
    if (!file.Open(name.c_str(), CMyFile::kOpenWrite | CMyFile::kOpenCreate))
        return false;
    const bool saved = surface.SaveImage(file, format);
    file.Close();
    return saved;
}

// A soft stroke of paint: a wide translucent band along a curve.
void Stroke(QPainter& p, const QPainterPath& path, const QColor& colour, double width)
{
    for (int i = 4; i >= 1; --i) {
        QColor k = colour;
        k.setAlpha(colour.alpha() / (i + 1));
        p.setPen(QPen(k, width * i / 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(path);
    }
}

QImage DrawWelcome()
{
    QImage image(kWelcomeWidth, kWelcomeHeight, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, kWelcomeWidth, kWelcomeHeight);
    sky.setColorAt(0.0, QColor(22, 48, 86));
    sky.setColorAt(0.55, QColor(58, 46, 108));
    sky.setColorAt(1.0, QColor(18, 22, 44));
    p.fillRect(image.rect(), sky);

    // A warm glow behind the name.
    QRadialGradient glow(QPointF(170, 120), 190);
    glow.setColorAt(0.0, QColor(255, 196, 120, 150));
    glow.setColorAt(1.0, QColor(255, 196, 120, 0));
    p.fillRect(image.rect(), glow);

    // Three curved strokes, the shapes a painting is made of.
    QPainterPath a(QPointF(-20, 250));
    a.cubicTo(QPointF(120, 170), QPointF(260, 300), QPointF(500, 190));
    Stroke(p, a, QColor(120, 220, 255, 170), 22);
    QPainterPath b(QPointF(40, 290));
    b.cubicTo(QPointF(180, 210), QPointF(330, 260), QPointF(500, 140));
    Stroke(p, b, QColor(255, 140, 190, 150), 14);
    QPainterPath c(QPointF(300, -10));
    c.cubicTo(QPointF(360, 60), QPointF(420, 40), QPointF(490, 110));
    Stroke(p, c, QColor(255, 230, 140, 140), 10);

    // Control points on the first stroke, as the canvas marks them.
    p.setPen(QPen(QColor(255, 255, 255, 220), 1.5));
    p.setBrush(QColor(40, 60, 110));
    for (const double along : {0.25, 0.5, 0.75})
        p.drawEllipse(a.pointAtPercent(along), 5, 5);

    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(64);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0, 0, 0, 90));
    p.drawText(QRectF(33, 63, 400, 90), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Lumivor"));
    p.setPen(QColor(255, 250, 236));
    p.drawText(QRectF(30, 60, 400, 90), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Lumivor"));
    return image;
}

// The zoom marker: a magnifier over a cross, blue on white.
QImage DrawZoomIcon()
{
    QImage image(kIconSize, kIconSize, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    const QColor ink(10, 30, 80);
    p.setPen(QPen(ink, 2));
    p.setBrush(QColor(120, 180, 240));
    p.drawEllipse(QPointF(32, 32), 17, 17);
    p.setPen(QPen(ink, 6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(45, 45), QPointF(59, 59));
    p.setPen(QPen(ink, 2));
    p.drawLine(QPointF(22, 32), QPointF(42, 32));
    p.drawLine(QPointF(32, 22), QPointF(32, 42));
    return image;
}

// The rotate marker: two curved arrows around a centre dot, orange on white.
QImage DrawRotateIcon()
{
    QImage image(kIconSize, kIconSize, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    const QColor ink(150, 50, 0);
    const QRectF ring(12, 12, 40, 40);
    p.setPen(QPen(QColor(240, 130, 30), 5, Qt::SolidLine, Qt::FlatCap));
    p.drawArc(ring, 20 * 16, 140 * 16);
    p.drawArc(ring, 200 * 16, 140 * 16);
    p.setPen(QPen(ink, 1));
    p.setBrush(ink);
    p.drawPolygon(QPolygonF() << QPointF(8, 26) << QPointF(20, 26) << QPointF(13, 36));
    p.drawPolygon(QPolygonF() << QPointF(56, 38) << QPointF(44, 38) << QPointF(51, 28));
    p.drawEllipse(QPointF(32, 32), 4, 4);
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_welcome_picture <www folder> <small_control folder>\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const std::filesystem::path www = argv[1];
    const std::filesystem::path small = argv[2];
    std::filesystem::create_directories(www);
    std::filesystem::create_directories(small);
    const struct {
        QImage image;
        std::filesystem::path path;
        int format;
    } pictures[] = {
        {DrawWelcome(), www / "welcome.jpg", kFormatJpeg},
        {DrawZoomIcon(), small / "zoom.bmp", kFormatBmp},
        {DrawRotateIcon(), small / "rotate.bmp", kFormatBmp},
    };
    for (const auto& picture : pictures) {
        if (!Save(picture.image, picture.path, picture.format)) {
            std::fprintf(stderr, "make_welcome_picture: cannot write %s\n", picture.path.c_str());
            return 1;
        }
    }
    return 0;
}
