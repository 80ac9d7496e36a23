// make_widget_pictures: draws the small pictures of the widget pages' widgets
// and writes them into the folder given as the only argument (the program's
// small_control/): the check box in its four states (BMP: pure white is
// see-through where they are drawn, so their insides are a near white), the
// radio button in its four states (PNG with transparency), the drop-list
// button, and the pictures an image shows while it loads and when it failed.
//
// Run at build time (tools/CMakeLists.txt); single-threaded; draws no text.
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <cmath>
#include <cstdio>

namespace {

const QColor kEdge(0x5a, 0x63, 0x70);
const QColor kEdgeDisabled(0xa8, 0xb0, 0xbb);
const QColor kInside(0xfe, 0xfe, 0xfe);
const QColor kInsideDisabled(0xe4, 0xe6, 0xea);
const QColor kMark(0x2f, 0x7b, 0xd8);
const QColor kMarkDisabled(0x8a, 0x92, 0x9e);
const QColor kRed(0xd9, 0x53, 0x4f);

constexpr int kBox = 20;

bool Save(QImage image, const QString& folder, const char* name)
{
    const QString path = folder + "/" + name;
    if (path.endsWith(".bmp"))
        image = image.convertToFormat(QImage::Format_RGB888);
    if (!image.save(path)) {
        std::fprintf(stderr, "make_widget_pictures: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

QImage CheckBox(bool enabled, bool checked)
{
    QImage image(kBox, kBox, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(QPen(enabled ? kEdge : kEdgeDisabled, 1));
    p.setBrush(enabled ? kInside : kInsideDisabled);
    p.drawRect(2, 2, 15, 15);
    if (checked) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(enabled ? kMark : kMarkDisabled, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        QPainterPath tick;
        tick.moveTo(5.5, 10.0);
        tick.lineTo(8.5, 13.5);
        tick.lineTo(14.5, 6.0);
        p.drawPath(tick);
    }
    return image;
}

QImage Radio(bool enabled, bool checked)
{
    QImage image(kBox, kBox, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(enabled ? kEdge : kEdgeDisabled, 1.2));
    p.setBrush(enabled ? kInside : kInsideDisabled);
    p.drawEllipse(QPointF(10, 10), 7.5, 7.5);
    if (checked) {
        p.setPen(Qt::NoPen);
        p.setBrush(enabled ? kMark : kMarkDisabled);
        p.drawEllipse(QPointF(10, 10), 4, 4);
    }
    return image;
}

QImage DropListButton()
{
    QImage image(kBox, kBox, QImage::Format_RGB32);
    image.fill(QColor(0xe6, 0xe6, 0xe6));
    QPainter p(&image);
    p.setPen(kEdgeDisabled);
    p.drawLine(0, 0, 0, kBox - 1);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kEdge);
    p.drawPolygon(QPolygonF({QPointF(5, 8), QPointF(15, 8), QPointF(10, 14)}));
    return image;
}

// A ring of dots, the first darkest: something is on its way.
QImage Loading()
{
    QImage image(48, 48, QImage::Format_RGB32);
    image.fill(QColor(0xf2, 0xf4, 0xf7));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 8; ++i) {
        const double angle = i * 3.14159265358979 / 4;
        const int shade = 0x60 + i * 0x14;
        p.setBrush(QColor(shade, shade + 8, shade + 16));
        p.drawEllipse(QPointF(24 + 14 * std::cos(angle), 24 + 14 * std::sin(angle)), 3.5, 3.5);
    }
    return image;
}

// A framed picture crossed out in red: this picture did not come.
QImage LoadError()
{
    QImage image(48, 48, QImage::Format_RGB32);
    image.fill(QColor(0xf2, 0xf4, 0xf7));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kEdgeDisabled, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(8, 10, 32, 28));
    p.setPen(QPen(kRed, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(16, 17), QPointF(32, 31));
    p.drawLine(QPointF(32, 17), QPointF(16, 31));
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_widget_pictures <small_control folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    bool ok = true;
    ok &= Save(CheckBox(true, true), folder, "checkbox_true.bmp");
    ok &= Save(CheckBox(true, false), folder, "checkbox_false.bmp");
    ok &= Save(CheckBox(false, true), folder, "checkbox_true_disabled.bmp");
    ok &= Save(CheckBox(false, false), folder, "checkbox_false_disabled.bmp");
    ok &= Save(Radio(true, true), folder, "radio_true.png");
    ok &= Save(Radio(true, false), folder, "radio_false.png");
    ok &= Save(Radio(false, true), folder, "radio_true_disabled.png");
    ok &= Save(Radio(false, false), folder, "radio_false_disabled.png");
    ok &= Save(DropListButton(), folder, "drop_list_button.bmp");
    ok &= Save(Loading(), folder, "loading.bmp");
    ok &= Save(LoadError(), folder, "load_error.bmp");
    return ok ? 0 : 1;
}
