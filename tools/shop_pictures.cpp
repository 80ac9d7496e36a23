/*
 * Draws nine decorative pictures in memory with Qt's painter and saves them as JPEG or PNG files
 * in one folder. WriteShopPictures holds a table that pairs each file name with a drawing
 * function, and calls, encodes and saves them one after another. The drawing functions take no
 * input and share only the colour constants and two small helpers, so each can be changed alone.
 * Full-page pictures are opaque; icons, the title mark and the dividing line start from a
 * transparent image.
 */
#include "shop_pictures.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

// Calm colours: a soft blue-grey for marks, warm and cool accents.
const QColor kInk(0x4a, 0x5d, 0x78);
const QColor kHeart(0xd0, 0x6b, 0x74);
const QColor kWood(0xb9, 0x8a, 0x5a);
const QColor kBristle(0x5f, 0x86, 0xb3);
const QColor kBox(0xc9, 0xa4, 0x6e);
const QColor kLeaf(0x6a, 0x9b, 0x7b);
const QColor kPerson(0x6b, 0x7f, 0xa6);

// Side of the square icons in pixels. Their shapes use fixed coordinates meant for 50, so another
// value would change the canvas but not scale the drawing.
constexpr int kIcon = 50;

QImage Transparent(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so without this fill the unpainted parts would show
    // garbage.
    image.fill(Qt::transparent);
    return image;
}

// The hint belongs to the painter, not the image, so it must be set on each new painter before its
// first curved or slanted shape.
void Smooth(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
}

// A light page: a pale blue at the top fading into near white.
QImage Background()
{
    QImage image(800, 2100, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient fade(0, 0, 0, 2100);
    fade.setColorAt(0.0, QColor(0xe4, 0xec, 0xf5));
    // The blue fades mostly within the top 168 rows (0.08 * 2100); the rest changes barely.
    fade.setColorAt(0.08, QColor(0xf4, 0xf7, 0xfb));
    fade.setColorAt(1.0, QColor(0xfb, 0xfb, 0xfc));
    p.fillRect(image.rect(), fade);
    // A band behind the header (its icons and their labels).
    p.fillRect(0, 0, 800, 70, QColor(0xdc, 0xe6, 0xf1));
    p.fillRect(0, 70, 800, 1, QColor(0xc4, 0xd2, 0xe2));
    return image;
}

// The shop's mark: a round brush stroke over a palette-blue disc.
QImage Title()
{
    QImage image = Transparent(60, 60);
    QPainter p(&image);
    Smooth(p);
    // The gradient's centre lies up and left of the disc's own centre (30, 30), which lights it
    // from that side. Radius 34 just covers the far rim, about 33.2 away.
    QRadialGradient disc(26, 24, 34);
    disc.setColorAt(0.0, QColor(0x8f, 0xb1, 0xd6));
    disc.setColorAt(1.0, QColor(0x4f, 0x74, 0xa0));
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    p.drawEllipse(QRectF(4, 4, 52, 52));
    // Three dots of paint.
    const QColor dots[] = {QColor(0xf2, 0xc4, 0x6d), QColor(0xe8, 0x8a, 0x8a), QColor(0x9c, 0xd3, 0xa8)};
    const QPointF places[] = {{19, 19}, {31, 14}, {42, 21}};
    for (int i = 0; i < 3; ++i) {
        p.setBrush(dots[i]);
        p.drawEllipse(places[i], 4.5, 4.5);
    }
    // A white stroke sweeping below them.
    QPainterPath stroke;
    stroke.moveTo(14, 40);
    stroke.cubicTo(22, 30, 34, 46, 46, 34);
    p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
    // Without this, drawPath would also fill the open curve with the last dot's green.
    p.setBrush(Qt::NoBrush);
    p.drawPath(stroke);
    return image;
}

QImage Favourite()
{
    QImage image = Transparent(kIcon, kIcon);
    QPainter p(&image);
    Smooth(p);
    QPainterPath heart;
    // Runs from the bottom tip up the left lobe to the notch at (25, 16) and back down the right.
    // The halves mirror about x = 25, so matching x values add up to 50, such as 8 and 42.
    heart.moveTo(25, 42);
    heart.cubicTo(8, 30, 5, 20, 9, 14);
    heart.cubicTo(14, 6, 23, 8, 25, 16);
    heart.cubicTo(27, 8, 36, 6, 41, 14);
    heart.cubicTo(45, 20, 42, 30, 25, 42);
    p.setPen(QPen(kHeart.darker(120), 1.5));
    p.setBrush(kHeart);
    p.drawPath(heart);
    return image;
}

QImage Brush()
{
    QImage image = Transparent(kIcon, kIcon);
    QPainter p(&image);
    Smooth(p);
    // Moving the origin to the centre first makes the rotation turn about it. The tip at (0, 22)
    // lands near (9, 41), at the lower left.
    p.translate(25, 25);
    p.rotate(45);
    // Handle, ferrule and a pointed tip, drawn upright and turned.
    p.setPen(Qt::NoPen);
    p.setBrush(kWood);
    p.drawRoundedRect(QRectF(-3, -22, 6, 24), 3, 3);
    p.setBrush(QColor(0xa9, 0xb1, 0xbb));
    p.drawRect(QRectF(-4, 2, 8, 6));
    QPainterPath tip;
    tip.moveTo(-4, 8);
    tip.cubicTo(-5, 14, -2, 19, 0, 22);
    tip.cubicTo(2, 19, 5, 14, 4, 8);
    tip.closeSubpath();
    p.setBrush(kBristle);
    p.drawPath(tip);
    return image;
}

QImage OwnedBox()
{
    QImage image = Transparent(kIcon, kIcon);
    QPainter p(&image);
    Smooth(p);
    const QPen edge(kBox.darker(140), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(edge);
    // The front, the top and the right side of a closed box.
    QPolygonF front({{8, 20}, {32, 20}, {32, 42}, {8, 42}});
    // The faces meet at (32, 20) and share their edges; the depth is a shift of (10, -10), so a
    // moved corner must move in each face that uses it.
    QPolygonF top({{8, 20}, {18, 10}, {42, 10}, {32, 20}});
    QPolygonF side({{32, 20}, {42, 10}, {42, 32}, {32, 42}});
    p.setBrush(kBox);
    p.drawPolygon(front);
    p.setBrush(kBox.lighter(115));
    p.drawPolygon(top);
    p.setBrush(kBox.darker(112));
    p.drawPolygon(side);
    // The tape over its lid.
    p.setPen(QPen(QColor(0xf0, 0xe2, 0xc4), 3));
    // At y = 15, halfway up the lid, its slanted sides are at x = 13 and 37, so the tape spans it
    // exactly.
    p.drawLine(QPointF(13, 15), QPointF(37, 15));
    p.drawLine(QPointF(20, 20), QPointF(20, 42));
    return image;
}

QImage Structure()
{
    QImage image = Transparent(kIcon, kIcon);
    QPainter p(&image);
    Smooth(p);
    // A root with two branches, one of which branches again.
    p.setPen(QPen(kInk, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Lines come before the nodes and run one pixel under them, so the boxes hide their ends: the
    // root's box ends at y = 14 and its line starts at 13.
    p.drawLine(QPointF(25, 13), QPointF(25, 22));
    p.drawLine(QPointF(12, 22), QPointF(38, 22));
    p.drawLine(QPointF(12, 22), QPointF(12, 27));
    p.drawLine(QPointF(38, 22), QPointF(38, 27));
    p.drawLine(QPointF(38, 35), QPointF(38, 39));
    p.setPen(Qt::NoPen);
    const auto node = [&p](QPointF centre, const QColor& colour) {
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(centre.x() - 6, centre.y() - 5, 12, 10), 2.5, 2.5);
    };
    node({25, 9}, kInk);
    node({12, 31}, kLeaf);
    node({38, 31}, kLeaf);
    node({38, 43}, kLeaf.lighter(120));
    return image;
}

QImage Person()
{
    QImage image = Transparent(kIcon, kIcon);
    QPainter p(&image);
    Smooth(p);
    p.setPen(Qt::NoPen);
    p.setBrush(kPerson);
    p.drawEllipse(QPointF(25, 16), 8, 8);
    QPainterPath body;
    body.moveTo(9, 44);
    body.cubicTo(9, 30, 16, 27, 25, 27);
    body.cubicTo(34, 27, 41, 30, 41, 44);
    body.closeSubpath();
    p.drawPath(body);
    return image;
}

// A thin line that fades out at both ends.
QImage SplitLine()
{
    QImage image = Transparent(740, 5);
    QPainter p(&image);
    QLinearGradient line(0, 0, 740, 0);
    // The ends keep the same colour with zero alpha, so only the opacity changes, over 111 pixels
    // (0.15 * 740) on each side.
    line.setColorAt(0.0, QColor(0xb4, 0xc3, 0xd6, 0));
    line.setColorAt(0.15, QColor(0xb4, 0xc3, 0xd6, 255));
    line.setColorAt(0.85, QColor(0xb4, 0xc3, 0xd6, 255));
    line.setColorAt(1.0, QColor(0xb4, 0xc3, 0xd6, 0));
    p.fillRect(0, 2, 740, 1, line);
    return image;
}

// The log-in page: a soft diagonal wash with a few large faint circles.
QImage LogIn()
{
    QImage image(800, 600, QImage::Format_RGB32);
    QPainter p(&image);
    Smooth(p);
    QLinearGradient wash(0, 0, 800, 600);
    wash.setColorAt(0.0, QColor(0xdf, 0xe9, 0xf4));
    wash.setColorAt(1.0, QColor(0xf3, 0xee, 0xe6));
    p.fillRect(image.rect(), wash);
    p.setPen(Qt::NoPen);
    const struct {
        QPointF centre;
        double radius;
        QColor colour;
    } circles[] = {
        {{120, 110}, 170, QColor(0xff, 0xff, 0xff, 70)},
        {{690, 480}, 220, QColor(0xc8, 0xd8, 0xea, 80)},
        {{620, 90}, 90, QColor(0xf2, 0xdc, 0xc2, 70)},
        {{200, 520}, 110, QColor(0xd2, 0xe6, 0xd8, 70)},
    };
    // The circles must follow the opaque wash, which would cover them. Parts beyond the image are
    // clipped, as with the first, which reaches x = -50.
    for (const auto& circle : circles) {
        p.setBrush(circle.colour);
        p.drawEllipse(circle.centre, circle.radius, circle.radius);
    }
    return image;
}

} // namespace

// Creates the folder with any missing parents and overwrites existing pictures. It stops at the
// first failure with the reason in error, leaving the pictures already written; on success error
// is untouched.
bool WriteShopPictures(const QString& folder, QString& error)
{
    const QDir dir(folder);
    if (!dir.mkpath(QStringLiteral("."))) {
        error = QStringLiteral("cannot make %1").arg(folder);
        return false;
    }
    const struct {
        const char* name;
        QImage (*draw)();
    } pictures[] = {
        {"shop_background.jpg", Background}, {"title.png", Title},          {"my_favorite.png", Favourite},
        {"my_product.png", Brush},           {"my_own.png", OwnedBox},      {"my_structure.png", Structure},
        {"my_account.png", Person},          {"split_line.png", SplitLine}, {"login.jpg", LogIn},
    };
    for (const auto& picture : pictures) {
        const QString path = dir.filePath(QLatin1String(picture.name));
        // JPEG at a good quality; PNG at its default compression.
        const int quality = path.endsWith(QLatin1String(".jpg")) ? 90 : -1;
        // With a null format Qt picks the encoder from the file suffix. JPEG has no alpha channel,
        // so only opaque drawings suit a .jpg name.
        if (!picture.draw().save(path, nullptr, quality)) {
            error = QStringLiteral("cannot write %1").arg(path);
            return false;
        }
    }
    return true;
}
