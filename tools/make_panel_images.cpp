// make_panel_images: draws the small pictures of the "tool" page (the icon
// buttons, split lines and fallback images that the panel texts name) and
// writes them as PNG files into the folder given as the only argument.
//
// Every picture is a flat pictogram in one palette: slate ink for outlines, a
// blue accent, with orange, green and red for effects, success and removal.
// Pictures are 32 x 32 unless their table entry says otherwise; each is drawn
// by a short function on a transparent image with antialiasing. Nothing here
// draws text, so no font or application object is needed.
//
// Run at build time (tools/CMakeLists.txt); single-threaded.
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QString>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Namespace-scope constants, so the drawing lambdas in the tables below can use them without
// capturing anything. Changing one recolours every picture that refers to it.
const QColor kInk(0x2b, 0x33, 0x40);
const QColor kAccent(0x2f, 0x7b, 0xd8);
const QColor kAccentSoft(0xdb, 0xe9, 0xfb);
const QColor kOrange(0xe0, 0x7b, 0x39);
const QColor kGreen(0x3a, 0xa5, 0x5d);
const QColor kRed(0xd9, 0x53, 0x4f);
const QColor kYellow(0xe8, 0xb6, 0x4c);
const QColor kPaper(0xff, 0xff, 0xff);
const QColor kGrey(0xa8, 0xb0, 0xbb);

using Draw = std::function<void(QPainter&)>;

// One output file and how to draw it. AllPictures gathers these from the group functions, and
// WritePicture uses width and height as the image size in pixels, so both must be positive.
struct Picture {
    // File name without folder or extension; WritePicture adds both. It must be unique across all
    // groups, because a later picture with the same name would overwrite the earlier file.
    QString name;
    int width;
    int height;
    // Called once, with a new painter on a fully transparent image and antialiasing on. It must
    // not be empty, since calling an empty std::function throws.
    Draw draw;
};

// Drawing helpers: outlines are 2 px wide unless a width is given.
void Pen(QPainter& p, const QColor& color, double width = 2.0)
{
    // Sets only the pen; the brush stays as the previous helper left it. A stroke is centred on
    // its coordinates, so 2 px at y = 8 covers 7 to 9 exactly, while 1.5 px gives soft edges.
    // Round caps add half the width at each end: a 2.5 px line from x = 4 to 28 covers 2.75 to
    // 29.25.
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}
void Line(QPainter& p, double x1, double y1, double x2, double y2, const QColor& color, double width = 2.0)
{
    // Like the other helpers, this leaves its pen set on the painter. Code that calls painter
    // methods directly after a helper therefore has to set its own pen and brush.
    Pen(p, color, width);
    p.drawLine(QPointF(x1, y1), QPointF(x2, y2));
}
void Box(QPainter& p, double x, double y, double w, double h, const QColor& fill, const QColor& edge,
         double radius = 2.0)
{
    // The outline straddles the rectangle, so the box grows by 1 px on each side: (4, 4, 24, 24)
    // covers 3 to 29.
    Pen(p, edge);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(x, y, w, h), radius, radius);
}
void Disc(QPainter& p, double cx, double cy, double r, const QColor& fill, const QColor& edge,
          double width = 2.0)
{
    // Callers pass Qt::transparent as the edge to get a disc of exactly radius r. With a real edge
    // the disc reaches r + width / 2, which matters near the image border.
    if (edge.alpha() == 0)
        p.setPen(Qt::NoPen);
    else
        Pen(p, edge, width);
    p.setBrush(fill);
    p.drawEllipse(QPointF(cx, cy), r, r);
}
void Poly(QPainter& p, const QPolygonF& points, const QColor& fill, const QColor& edge)
{
    // The last point is joined to the first by drawPolygon, so callers list each corner once. The
    // 2 px edge is drawn even when it has the fill colour, and then makes the shape 1 px larger
    // all round.
    Pen(p, edge);
    p.setBrush(fill);
    p.drawPolygon(points);
}
void Open(QPainter& p, const QPolygonF& points, const QColor& color, double width = 2.0)
{
    // The counterpart of Poly for lines that must not close: the last point is not joined to the
    // first.
    Pen(p, color, width);
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(points);
}
// An arrow from (x1, y1) to (x2, y2) with its head at the end.
void Arrow(QPainter& p, double x1, double y1, double x2, double y2, const QColor& color, double width = 2.0)
{
    Line(p, x1, y1, x2, y2, color, width);
    // The angle is taken in image coordinates, where y grows downwards, and the head below uses
    // the same system, so no sign has to be flipped. A zero-length arrow gets angle 0 and points
    // right.
    const double angle = std::atan2(y2 - y1, x2 - x1);
    // The head grows with the shaft: width 2 gives 6 px, width 3 gives 7.5 px. The two back
    // corners lie this far from the tip, 0.5 radian to either side. An arrow from (0, 0) to (10,
    // 0) gets corners near (4.7, 2.9) and (4.7, -2.9).
    const double size = 3.0 + width * 1.5;
    QPolygonF head;
    head << QPointF(x2, y2) << QPointF(x2 - size * std::cos(angle - 0.5), y2 - size * std::sin(angle - 0.5))
         << QPointF(x2 - size * std::cos(angle + 0.5), y2 - size * std::sin(angle + 0.5));
    // A thin pen keeps the head close to its computed size; the shaft's own width would blunt it.
    Pen(p, color, 1.0);
    p.setBrush(color);
    p.drawPolygon(head);
}
void Plus(QPainter& p, double cx, double cy, double r, const QColor& color)
{
    // The disc has to come first, as the bars are painted over it. Each bar reaches 0.55 r from
    // the centre plus a 1 px cap, about 4.6 px for r = 6.5, so the sign stays inside the disc.
    Disc(p, cx, cy, r, color, Qt::transparent);
    Line(p, cx - r * 0.55, cy, cx + r * 0.55, cy, kPaper, 2.0);
    Line(p, cx, cy - r * 0.55, cx, cy + r * 0.55, kPaper, 2.0);
}
void Minus(QPainter& p, double cx, double cy, double r, const QColor& color)
{
    // Same proportions as Plus, without the upright bar, so the two match when drawn with the same
    // radius.
    Disc(p, cx, cy, r, color, Qt::transparent);
    Line(p, cx - r * 0.55, cy, cx + r * 0.55, cy, kPaper, 2.0);
}
void Cross(QPainter& p, double cx, double cy, double r, const QColor& color, double width = 3.0)
{
    // Here r is half the side of the square around the cross, not the length of an arm. With r =
    // 5.5 and width 3 the arms reach about 9.3 px from the centre, which still fits the 13 px disc
    // of "cancel".
    Line(p, cx - r, cy - r, cx + r, cy + r, color, width);
    Line(p, cx - r, cy + r, cx + r, cy - r, color, width);
}
void Check(QPainter& p, double cx, double cy, double r, const QColor& color, double width = 3.0)
{
    // Three points make the tick: start at the left, corner low and left of the centre, end high
    // on the right. For r = 7 around (16, 16) they are (9, 16), (13.9, 20.9) and (23, 10.4).
    Open(p,
         QPolygonF() << QPointF(cx - r, cy) << QPointF(cx - r * 0.3, cy + r * 0.7)
                     << QPointF(cx + r, cy - r * 0.8),
         color, width);
}
void Badge(QPainter& p, bool ok)
{
    // The place is fixed at the lower right of a 32 x 32 picture, and the disc with its edge
    // reaches 24 + 7 + 0.75 = 31.75, just inside the image. Call it last, so that its
    // paper-coloured rim separates it from the drawing beneath.
    Disc(p, 24, 24, 7, ok ? kGreen : kRed, kPaper, 1.5);
    if (ok)
        Check(p, 24, 24, 3.5, kPaper, 2.0);
    else
        Cross(p, 24, 24, 3, kPaper, 2.0);
}
// A smooth open stroke through three points.
void Stroke(QPainter& p, QPointF a, QPointF control, QPointF b, const QColor& color, double width = 2.5)
{
    // A quadratic curve that starts at a and ends at b; the control point only pulls it. Halfway
    // along, the curve is at (a + 2 * control + b) / 4, which is the formula to use when a marker
    // has to sit on it.
    QPainterPath path(a);
    path.quadTo(control, b);
    Pen(p, color, width);
    // drawPath fills even an open path with the current brush, so a brush left over from an
    // earlier helper would fill the area under the curve.
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}
QPolygonF Star(double cx, double cy, double outer, double inner, int arms)
{
    // Returns the outline only; the caller draws it with Poly, which closes it. Zero arms give an
    // empty polygon.
    QPolygonF points;
    for (int i = 0; i < arms * 2; ++i) {
        // Even steps are tips and odd steps are the notches between them. Starting at -90 degrees
        // puts the first tip at the top. With centre (16, 17), radii 14 and 6 and five arms, the
        // step is 36 degrees and the first two points are (16, 3) and about (19.5, 12.1).
        const double r = i % 2 == 0 ? outer : inner;
        const double angle = -M_PI / 2 + i * M_PI / arms;
        points << QPointF(cx + r * std::cos(angle), cy + r * std::sin(angle));
    }
    return points;
}
void Page(QPainter& p, double x, double y, double w, double h, const QColor& fill = kPaper)
{
    // The upper right corner is cut off by a fixed 7 px, so w and h must both be larger than 7.
    // For (7, 3, 18, 26) the cut runs from (18, 3) to (25, 10), and the thinner line drawn
    // afterwards adds the fold through (18, 10).
    QPolygonF sheet;
    sheet << QPointF(x, y) << QPointF(x + w - 7, y) << QPointF(x + w, y + 7) << QPointF(x + w, y + h)
          << QPointF(x, y + h);
    Poly(p, sheet, fill, kInk);
    Open(p, QPolygonF() << QPointF(x + w - 7, y) << QPointF(x + w - 7, y + 7) << QPointF(x + w, y + 7), kInk,
         1.5);
}
void Folder(QPainter& p, double x, double y, double w, double h)
{
    // The tab starts 3 px below y and the body 7 px below it, so the shape does not touch the top
    // of the given rectangle. For (3, 5, 26, 22) the tab is at y = 8, the body's top at 12 and the
    // bottom at 27.
    QPolygonF shape;
    shape << QPointF(x, y + 3) << QPointF(x + w * 0.4, y + 3) << QPointF(x + w * 0.5, y + 7)
          << QPointF(x + w, y + 7) << QPointF(x + w, y + h) << QPointF(x, y + h);
    Poly(p, shape, kYellow, kInk);
}
void Magnifier(QPainter& p, double cx, double cy, double r)
{
    // The lens is filled with an opaque colour and hides what was drawn under it. The handle
    // starts at 0.7 r on both axes, which is about the rim on the diagonal, and ends at 1.7 r.
    // Leave room for that: centre 21 and r = 5 end at 29.5, plus 1.75 for the cap.
    Disc(p, cx, cy, r, kAccentSoft, kInk, 2.5);
    Line(p, cx + r * 0.7, cy + r * 0.7, cx + r * 1.7, cy + r * 1.7, kInk, 3.5);
}
void Canvas(QPainter& p, double x, double y, double w, double h)
{
    Box(p, x, y, w, h, kPaper, kInk, 1.5);
}
// A block: a filled blob shape.
void Blob(QPainter& p, double cx, double cy, double r, const QColor& color)
{
    // Three cubic curves, the last ending where the first began, so the outline closes without
    // closeSubpath. The shape is deliberately uneven and bulges about 5 percent beyond r on the
    // right, so r is not an exact bound.
    QPainterPath path;
    path.moveTo(cx - r, cy);
    path.cubicTo(cx - r, cy - r * 1.2, cx + r * 0.6, cy - r * 1.1, cx + r, cy - r * 0.2);
    path.cubicTo(cx + r * 1.3, cy + r * 0.6, cx + r * 0.1, cy + r * 1.2, cx - r * 0.5, cy + r * 0.9);
    path.cubicTo(cx - r * 1.0, cy + r * 0.7, cx - r, cy + r * 0.3, cx - r, cy);
    Pen(p, kInk, 1.5);
    p.setBrush(color);
    p.drawPath(path);
}
void Mask(QPainter& p, const QColor& inside)
{
    // Fixed in the upper left, from 3 to 23 across and 5 to 25 down, which leaves the lower right
    // corner for the sign that callers add around (24, 24).
    Box(p, 3, 5, 20, 20, kAccentSoft, kInk);
    Disc(p, 13, 15, 7, inside, kInk, 1.5);
}
void Hairs(QPainter& p, double x0, double base, int count, const QColor& color)
{
    // Roots are 3.5 px apart, and each hair leans 5 px to the right. Odd hairs end 3 px lower than
    // even ones: with base 28 the tips are at y = 8 and 11. Seven hairs from x0 = 4 have their
    // last root at 25 and its tip at 30, so more would run out of a 32 px image.
    for (int i = 0; i < count; ++i) {
        const double x = x0 + i * 3.5;
        Stroke(p, QPointF(x, base), QPointF(x + 1, base - 12), QPointF(x + 5, base - 20 + (i % 2) * 3), color,
               1.6);
    }
}
void Cloud(QPainter& p, double cx, double cy, const QColor& color)
{
    // The parts are drawn separately and without outlines, so that overlapping pieces merge into
    // one shape. This needs an opaque colour; a translucent one would show the overlaps. The
    // rectangle fills the gaps between the circles along the bottom.
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(cx - 5, cy + 1), 5, 5);
    p.drawEllipse(QPointF(cx + 1, cy - 2), 7, 7);
    p.drawEllipse(QPointF(cx + 7, cy + 2), 5, 5);
    p.drawRect(QRectF(cx - 5, cy + 2, 12, 5));
}
void Person(QPainter& p, double cx, double cy, const QColor& color)
{
    // The head spans cy - 11 to cy - 1, and the shoulders rise only to cy + 3.75, because a cubic
    // stays below its control points here. The strip between them keeps the background visible.
    Disc(p, cx, cy - 6, 5, color, Qt::transparent);
    QPainterPath body;
    body.moveTo(cx - 9, cy + 12);
    body.cubicTo(cx - 9, cy + 1, cx + 9, cy + 1, cx + 9, cy + 12);
    body.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(body);
}
void Globe(QPainter& p, double cx, double cy, double r)
{
    // The disc comes first because the narrow ellipse and the horizontal line are drawn on top of
    // it, with a thinner pen than the rim.
    Disc(p, cx, cy, r, kAccentSoft, kAccent);
    Pen(p, kAccent, 1.5);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(cx, cy), r * 0.45, r);
    Line(p, cx - r, cy, cx + r, cy, kAccent, 1.5);
}
// A curved arrow turning around (cx, cy); clockwise when `clockwise`.
void TurnArrow(QPainter& p, double cx, double cy, double r, bool clockwise, const QColor& color)
{
    QPainterPath path;
    // Qt measures arc angles in degrees, counter-clockwise from the right-hand side. Clockwise
    // runs from 200 over the top to -50, at the lower right; the other case runs from -20 to 230,
    // at the lower left. The two are mirror images, each with a 110 degree gap at the bottom.
    const double start = clockwise ? 200 : -20;
    const double span = clockwise ? -250 : 250;
    // Without this move, arcTo would first draw a straight line from the path's origin to the
    // start of the arc.
    path.arcMoveTo(QRectF(cx - r, cy - r, 2 * r, 2 * r), start);
    path.arcTo(QRectF(cx - r, cy - r, 2 * r, 2 * r), start, span);
    Pen(p, color, 2.5);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    const QPointF end = path.currentPosition();
    const double angle = (start + span) * M_PI / 180.0;
    // The direction of travel is a quarter turn from the radius. For the clockwise case the end
    // angle is -50, so the direction is -140 degrees: left and down on screen.
    const double tangent = clockwise ? angle - M_PI / 2 : angle + M_PI / 2;
    // The sine is negated because the angle is counted with y upwards, while image y grows
    // downwards.
    const QPointF direction(std::cos(tangent), -std::sin(tangent));
    const QPointF normal(-direction.y(), direction.x());
    QPolygonF head;
    // The head has a fixed size, its tip 5 px beyond the end of the arc and its base 8 px wide. It
    // does not shrink with r, so on small arrows such as r = 4.5 it takes up much of the drawing.
    head << end + direction * 5 << end + normal * 4 << end - normal * 4;
    Pen(p, color, 1.0);
    p.setBrush(color);
    p.drawPolygon(head);
}
void SplineWithPoints(QPainter& p, bool closed, const QColor& color)
{
    // Coordinates are fixed for a 32 x 32 picture and keep mostly to the upper left, so that a
    // Badge or Wrench can be drawn over the lower right afterwards.
    if (closed) {
        Pen(p, color, 2.5);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(14, 15), 10, 8);
        // These lie exactly on the ellipse: its left end, right end and top. If the ellipse
        // changes, they have to change with it.
        for (QPointF point : {QPointF(4, 15), QPointF(24, 15), QPointF(14, 7)})
            Disc(p, point.x(), point.y(), 2.5, kPaper, kInk, 1.5);
    } else {
        Stroke(p, QPointF(3, 24), QPointF(12, 0), QPointF(25, 20), color);
        // The first and last markers are the ends of the curve. The middle one is close to the
        // curve, whose halfway point is (13, 11).
        for (QPointF point : {QPointF(3, 24), QPointF(14, 12), QPointF(25, 20)})
            Disc(p, point.x(), point.y(), 2.5, kPaper, kInk, 1.5);
    }
}
void Wrench(QPainter& p, double cx, double cy)
{
    // The handle goes first so that the round head covers its upper end. The small paper-coloured
    // disc then forms the opening; it is painted rather than cut out, so it hides whatever lies
    // beneath.
    Line(p, cx - 6, cy + 6, cx + 3, cy - 3, kInk, 3.5);
    Disc(p, cx + 4, cy - 4, 4, kGrey, kInk, 1.5);
    Disc(p, cx + 6, cy - 6, 1.8, kPaper, Qt::transparent);
}
// The point icons: 48 x 24, a control point on a stroke, with the sides of a
// break point that the icon stands for drawn in the accent colour.
void PointIcon(QPainter& p, bool left, bool right, bool both)
{
    // `both` overrides the other two flags, and with all three false both sides are grey.
    const QColor leftColor = left || both ? kAccent : kGrey;
    const QColor rightColor = right || both ? kAccent : kGrey;
    // The two halves meet at (24, 12), and their control points lie on one straight line through
    // it, 10 across and 6 down on either side. That keeps the join smooth; moving one control
    // point alone would make a kink.
    Stroke(p, QPointF(3, 18), QPointF(14, 6), QPointF(24, 12), leftColor, 2.5);
    Stroke(p, QPointF(24, 12), QPointF(34, 18), QPointF(45, 6), rightColor, 2.5);
    Disc(p, 24, 12, 4.5, kPaper, kInk, 2.0);
}
void PlainPoint(QPainter& p)
{
    // Same curve and dot size as PointIcon, so the 48 x 24 icons line up when one replaces
    // another. Change both together.
    Stroke(p, QPointF(3, 18), QPointF(14, 6), QPointF(24, 12), kGrey, 2.5);
    Stroke(p, QPointF(24, 12), QPointF(34, 18), QPointF(45, 6), kGrey, 2.5);
    Disc(p, 24, 12, 4.5, kAccent, kInk, 2.0);
}

// As in the other group functions, an entry holds name, width, height and drawing code. Within an
// entry, later calls paint over earlier ones, so signs such as Plus or Badge come after the main
// shape.
std::vector<Picture> FilePictures()
{
    return {
        {"file", 32, 32, [](QPainter& p) { Page(p, 7, 3, 18, 26); }},
        {"file_new", 32, 32,
         [](QPainter& p) {
             Page(p, 5, 3, 18, 25);
             Plus(p, 23, 23, 7, kGreen);
         }},
        {"file_open", 32, 32,
         [](QPainter& p) {
             Folder(p, 3, 5, 26, 22);
             // The slanted front is drawn over the folder and shares its bottom line at y = 27;
             // the lighter yellow makes it stand out.
             Poly(p, QPolygonF() << QPointF(7, 14) << QPointF(30, 14) << QPointF(26, 27) << QPointF(3, 27),
                  kYellow.lighter(115), kInk);
         }},
        {"file_save", 32, 32,
         [](QPainter& p) {
             Box(p, 4, 4, 24, 24, kAccent, kInk, 3);
             Box(p, 9, 4, 14, 8, kPaper, kInk, 1);
             Box(p, 8, 17, 16, 11, kPaper, kInk, 1);
         }},
        {"file_save_as", 32, 32,
         [](QPainter& p) {
             Box(p, 3, 3, 21, 21, kAccent, kInk, 3);
             Box(p, 7, 3, 12, 7, kPaper, kInk, 1);
             Line(p, 16, 28, 29, 15, kOrange, 3.5);
             Line(p, 14, 30, 16, 28, kInk, 2);
         }},
        {"file_export", 32, 32,
         [](QPainter& p) {
             Canvas(p, 3, 8, 18, 18);
             Disc(p, 9, 14, 2.5, kYellow, Qt::transparent);
             // With its 1 px of edge the triangle spans x = 4 to 20 and reaches down to y = 25,
             // which is just where the inner side of the canvas frame begins.
             Poly(p, QPolygonF() << QPointF(5, 24) << QPointF(12, 17) << QPointF(19, 24), kGreen, kGreen);
             Arrow(p, 18, 14, 30, 4, kAccent, 2.5);
         }},
        {"file_access_refresh", 32, 32,
         [](QPainter& p) {
             TurnArrow(p, 14, 16, 9, true, kAccent);
             Disc(p, 24, 24, 6, kGreen, kPaper, 1.5);
         }},
        {"product_information", 32, 32,
         [](QPainter& p) {
             Disc(p, 16, 16, 13, kAccent, Qt::transparent);
             Disc(p, 16, 9, 2.2, kPaper, Qt::transparent);
             Line(p, 16, 14, 16, 24, kPaper, 3.5);
         }},
        {"access_structure_ok", 32, 32,
         [](QPainter& p) {
             SplineWithPoints(p, false, kAccent);
             Badge(p, true);
         }},
        {"access_structure_deny", 32, 32,
         [](QPainter& p) {
             SplineWithPoints(p, false, kGrey);
             Badge(p, false);
         }},
        {"access_edit_ok", 32, 32,
         [](QPainter& p) {
             Line(p, 5, 23, 20, 8, kOrange, 4.5);
             Badge(p, true);
         }},
        {"access_edit_deny", 32, 32,
         [](QPainter& p) {
             Line(p, 5, 23, 20, 8, kGrey, 4.5);
             Badge(p, false);
         }},
        {"help", 32, 32,
         [](QPainter& p) {
             Disc(p, 16, 16, 13, kAccent, Qt::transparent);
             QPainterPath hook;
             // The question mark is a path plus a dot. The stroke with its cap ends at y = 21 and
             // the dot begins at 22.5, which leaves a visible gap between them.
             hook.moveTo(11.5, 12);
             hook.cubicTo(11.5, 6, 21, 6, 20.5, 12);
             hook.cubicTo(20, 15.5, 16, 15.5, 16, 19.5);
             Pen(p, kPaper, 3);
             p.setBrush(Qt::NoBrush);
             p.drawPath(hook);
             Disc(p, 16, 24.5, 2, kPaper, Qt::transparent);
         }},
        {"about", 32, 32,
         [](QPainter& p) {
             Disc(p, 16, 16, 13, kPaper, kAccent, 2.5);
             Blob(p, 16, 16, 7, kOrange);
         }},
        {"official_website", 32, 32, [](QPainter& p) { Globe(p, 16, 16, 12); }},
        {"account", 32, 32, [](QPainter& p) { Person(p, 16, 14, kAccent); }},
        {"shop", 32, 32,
         [](QPainter& p) {
             Poly(p, QPolygonF() << QPointF(5, 11) << QPointF(27, 11) << QPointF(25, 28) << QPointF(7, 28),
                  kOrange, kInk);
             Pen(p, kInk, 2);
             p.setBrush(Qt::NoBrush);
             // drawArc takes sixteenths of a degree, so 180 * 16 is half a turn. It starts at the
             // right and goes over the top: from (22, 10) through (16, 3) to (10, 10), just above
             // the bag's upper edge.
             p.drawArc(QRectF(10, 3, 12, 14), 0, 180 * 16);
         }},
        {"publish", 32, 32,
         [](QPainter& p) {
             Cloud(p, 15, 14, kAccentSoft);
             Arrow(p, 16, 29, 16, 12, kAccent, 3);
         }},
        {"reconnect_server", 32, 32,
         [](QPainter& p) {
             Box(p, 6, 4, 20, 9, kAccentSoft, kInk);
             Box(p, 6, 14, 20, 9, kAccentSoft, kInk);
             TurnArrow(p, 23, 24, 5, true, kGreen);
         }},
        {"search_server", 32, 32,
         [](QPainter& p) {
             Box(p, 4, 4, 18, 8, kAccentSoft, kInk);
             Box(p, 4, 13, 18, 8, kAccentSoft, kInk);
             Magnifier(p, 21, 21, 5);
         }},
    };
}

// The two split lines in this group are 64 x 2 and filled from edge to edge with fillRect, which
// ignores the pen and so leaves no rounded ends.
std::vector<Picture> TabPictures()
{
    return {
        {"property", 32, 32,
         [](QPainter& p) {
             // Three rows at y = 8, 16 and 24, with the knob moving right from x = 10 to 16 to 22.
             // The knob is drawn after its line so that its filled centre covers it.
             for (int i = 0; i < 3; ++i) {
                 const double y = 8 + i * 8;
                 Line(p, 4, y, 28, y, kGrey, 2.5);
                 Disc(p, 10 + i * 6, y, 3.5, kPaper, kAccent, 2.5);
             }
         }},
        {"blocks", 32, 32,
         [](QPainter& p) {
             Box(p, 4, 4, 24, 7, kAccentSoft, kInk);
             Box(p, 9, 13, 19, 7, kAccentSoft, kInk);
             Box(p, 9, 22, 19, 7, kAccentSoft, kInk);
             // The connector runs down from the first box to the middle of the third at y = 25.5;
             // the next line branches off to the middle of the second at 16.5. Moving a box means
             // moving these too.
             Open(p, QPolygonF() << QPointF(6, 11) << QPointF(6, 25.5) << QPointF(9, 25.5), kInk, 1.5);
             Line(p, 6, 16.5, 9, 16.5, kInk, 1.5);
         }},
        {"new_block", 32, 32,
         [](QPainter& p) {
             Blob(p, 14, 16, 10, kAccent);
             Plus(p, 24, 24, 6.5, kGreen);
         }},
        {"edit", 32, 32,
         [](QPainter& p) {
             Line(p, 7, 25, 24, 8, kOrange, 5);
             Poly(p, QPolygonF() << QPointF(4, 28) << QPointF(5, 22) << QPointF(10, 27), kInk, kInk);
             Line(p, 22, 6, 26, 10, kInk, 3);
         }},
        {"display", 32, 32,
         [](QPainter& p) {
             Box(p, 3, 5, 26, 18, kAccentSoft, kInk, 2);
             Line(p, 16, 23, 16, 27, kInk, 2.5);
             Line(p, 10, 28, 22, 28, kInk, 2.5);
         }},
        {"tips", 32, 32,
         [](QPainter& p) {
             Disc(p, 16, 13, 9, kYellow, kInk);
             Box(p, 12, 22, 8, 6, kGrey, kInk, 1);
             Line(p, 16, 9, 16, 15, kInk, 2);
         }},
        {"split_line", 64, 2, [](QPainter& p) { p.fillRect(QRectF(0, 0, 64, 2), kGrey); }},
        {"split_line_low", 64, 2, [](QPainter& p) { p.fillRect(QRectF(0, 0, 64, 2), kGrey.lighter(125)); }},
        {"empty", 32, 32,
         [](QPainter& p) {
             Pen(p, kGrey, 2);
             p.setBrush(Qt::NoBrush);
             // Pen only makes solid lines, so dashed outlines set their own QPen on the painter.
             QPen dashed(kGrey, 2, Qt::DashLine);
             p.setPen(dashed);
             p.drawRoundedRect(QRectF(5, 5, 22, 22), 3, 3);
         }},
        {"back", 32, 32, [](QPainter& p) { Arrow(p, 26, 16, 5, 16, kAccent, 3); }},
        {"cancel", 32, 32,
         [](QPainter& p) {
             Disc(p, 16, 16, 13, kRed, Qt::transparent);
             Cross(p, 16, 16, 5.5, kPaper);
         }},
        {"finish", 32, 32,
         [](QPainter& p) {
             Disc(p, 16, 16, 13, kGreen, Qt::transparent);
             Check(p, 16, 16, 7, kPaper);
         }},
        {"delete", 32, 32,
         [](QPainter& p) {
             Poly(p, QPolygonF() << QPointF(8, 10) << QPointF(24, 10) << QPointF(22, 28) << QPointF(10, 28),
                  kPaper, kRed);
             Line(p, 5, 8, 27, 8, kRed, 2.5);
             Line(p, 13, 5, 19, 5, kRed, 2.5);
             Line(p, 14, 14, 14, 24, kRed, 1.5);
             Line(p, 18, 14, 18, 24, kRed, 1.5);
         }},
        {"load_default", 32, 32,
         [](QPainter& p) {
             TurnArrow(p, 16, 16, 10, false, kAccent);
             Disc(p, 16, 16, 3, kAccent, Qt::transparent);
         }},
        {"color_exchange", 16, 40,
         [](QPainter& p) {
             // Both arrows start in the middle, at y = 20, and point away from each other, so
             // together they read as one double-headed arrow.
             Arrow(p, 8, 20, 8, 3, kInk, 2);
             Arrow(p, 8, 20, 8, 37, kInk, 2);
         }},
        {"color_2_settings", 32, 32,
         [](QPainter& p) {
             Pen(p, kInk, 5);
             // Eight teeth, 45 degrees apart, from radius 9 to 13. They are drawn before the disc
             // of radius 9, which hides their inner ends. drawLine is called directly here, so the
             // thick pen set once above serves all eight.
             for (int i = 0; i < 8; ++i) {
                 const double angle = i * M_PI / 4;
                 p.drawLine(QPointF(16 + 9 * std::cos(angle), 16 + 9 * std::sin(angle)),
                            QPointF(16 + 13 * std::cos(angle), 16 + 13 * std::sin(angle)));
             }
             Disc(p, 16, 16, 9, kGrey, kInk, 2);
             Disc(p, 16, 16, 4, kPaper, kInk, 1.5);
         }},
    };
}

// "undo" and "redo" are mirror images of each other about x = 16: opposite directions, with
// centres at 17 and 15.
std::vector<Picture> EditPictures()
{
    return {
        {"undo", 32, 32, [](QPainter& p) { TurnArrow(p, 17, 17, 10, false, kAccent); }},
        {"redo", 32, 32, [](QPainter& p) { TurnArrow(p, 15, 17, 10, true, kAccent); }},
        {"history", 32, 32,
         [](QPainter& p) {
             Disc(p, 16, 16, 12, kPaper, kInk, 2.5);
             Line(p, 16, 16, 16, 8, kAccent, 2.5);
             Line(p, 16, 16, 22, 19, kAccent, 2.5);
         }},
        {"history_selection", 32, 32,
         [](QPainter& p) {
             Blob(p, 13, 16, 9, kAccentSoft);
             QPen dashed(kAccent, 1.5, Qt::DashLine);
             p.setPen(dashed);
             // Needed because Blob leaves its fill as the current brush; without this line
             // drawRect would paint over the blob.
             p.setBrush(Qt::NoBrush);
             p.drawRect(QRectF(2.5, 5.5, 22, 21));
             Disc(p, 25, 24, 6, kPaper, kInk, 1.5);
             Line(p, 25, 24, 25, 20.5, kInk, 1.5);
             Line(p, 25, 24, 27.5, 25.5, kInk, 1.5);
         }},
        {"insert_point", 32, 32,
         [](QPainter& p) {
             // The curve's halfway point is (15, 13.5), so the sign at (16, 15) covers it and
             // seems to sit on the curve. "delete_point" uses the same curve with Minus.
             Stroke(p, QPointF(3, 26), QPointF(14, 2), QPointF(29, 24), kGrey);
             Plus(p, 16, 15, 6.5, kGreen);
         }},
        {"delete_point", 32, 32,
         [](QPainter& p) {
             Stroke(p, QPointF(3, 26), QPointF(14, 2), QPointF(29, 24), kGrey);
             Minus(p, 16, 15, 6.5, kRed);
         }},
        {"delete_block", 32, 32,
         [](QPainter& p) {
             Blob(p, 14, 15, 10, kAccentSoft);
             Cross(p, 23, 23, 4.5, kRed, 3.5);
         }},
        {"tool_move", 32, 32,
         [](QPainter& p) {
             Arrow(p, 16, 16, 16, 3, kInk);
             Arrow(p, 16, 16, 16, 29, kInk);
             Arrow(p, 16, 16, 3, 16, kInk);
             Arrow(p, 16, 16, 29, 16, kInk);
         }},
        {"tool_zoom", 32, 32,
         [](QPainter& p) {
             Box(p, 4, 12, 16, 16, kAccentSoft, kInk);
             Arrow(p, 14, 18, 28, 4, kInk);
         }},
        {"tool_rotate", 32, 32,
         [](QPainter& p) {
             Box(p, 10, 10, 12, 12, kAccentSoft, kInk);
             TurnArrow(p, 16, 16, 12, true, kAccent);
         }},
        {"fix_block", 32, 32,
         [](QPainter& p) {
             Blob(p, 13, 14, 9, kAccentSoft);
             Wrench(p, 22, 22);
         }},
        {"fix_open_curve", 32, 32,
         [](QPainter& p) {
             SplineWithPoints(p, false, kGrey);
             Wrench(p, 22, 22);
         }},
        {"fix_close_curve", 32, 32,
         [](QPainter& p) {
             SplineWithPoints(p, true, kGrey);
             Wrench(p, 22, 22);
         }},
        {"bad_block", 32, 32,
         [](QPainter& p) {
             Blob(p, 14, 16, 10, kGrey);
             Cross(p, 24, 24, 4, kRed);
         }},
        {"bad_curve", 32, 32,
         [](QPainter& p) {
             Stroke(p, QPointF(3, 24), QPointF(12, 0), QPointF(25, 20), kGrey);
             Cross(p, 24, 24, 4, kRed);
         }},
        {"bad_curve_segment", 32, 32,
         [](QPainter& p) {
             Stroke(p, QPointF(3, 24), QPointF(12, 0), QPointF(25, 20), kGrey);
             // This marker is exactly halfway along the curve: (3 + 24 + 25) / 4 = 13 and (24 + 0
             // + 20) / 4 = 11.
             Disc(p, 13, 11, 2.5, kPaper, kInk, 1.5);
             Cross(p, 24, 24, 4, kRed);
         }},
        {"one_point_curve", 32, 32,
         [](QPainter& p) {
             Disc(p, 16, 16, 11, kAccentSoft, Qt::transparent);
             Disc(p, 16, 16, 4, kAccent, kInk, 2);
         }},
        {"point", 48, 24, [](QPainter& p) { PlainPoint(p); }},
        {"point_break_has_2_parameters_both", 48, 24, [](QPainter& p) { PointIcon(p, false, false, true); }},
        {"point_break_has_2_parameters_left", 48, 24, [](QPainter& p) { PointIcon(p, true, false, false); }},
        {"point_break_has_2_parameters_center", 48, 24,
         [](QPainter& p) {
             // The call draws grey sides and a paper-coloured dot; the accent disc of the same
             // size then covers that dot.
             PointIcon(p, false, false, false);
             Disc(p, 24, 12, 4.5, kAccent, kInk, 2.0);
         }},
        {"point_break_has_2_parameters_right", 48, 24, [](QPainter& p) { PointIcon(p, false, true, false); }},
        {"mirror_horizontal", 32, 32,
         [](QPainter& p) {
             // The two triangles mirror each other about x = 16, each x becoming 32 - x: 13 pairs
             // with 19, and 3 with 29. Keep that relation when editing either one.
             Poly(p, QPolygonF() << QPointF(13, 6) << QPointF(13, 26) << QPointF(3, 26), kAccent, kInk);
             Poly(p, QPolygonF() << QPointF(19, 6) << QPointF(19, 26) << QPointF(29, 26), kAccentSoft, kInk);
             QPen dashed(kInk, 1.5, Qt::DashLine);
             p.setPen(dashed);
             p.drawLine(QPointF(16, 2), QPointF(16, 30));
         }},
        {"mirror_vertical", 32, 32,
         [](QPainter& p) {
             // As above, but mirrored about y = 16: 13 pairs with 19, and 3 with 29.
             Poly(p, QPolygonF() << QPointF(6, 13) << QPointF(26, 13) << QPointF(26, 3), kAccent, kInk);
             Poly(p, QPolygonF() << QPointF(6, 19) << QPointF(26, 19) << QPointF(26, 29), kAccentSoft, kInk);
             QPen dashed(kInk, 1.5, Qt::DashLine);
             p.setPen(dashed);
             p.drawLine(QPointF(2, 16), QPointF(30, 16));
         }},
    };
}

// Effect pictures: an orange effector acting on a blue block.
void EffectPair(QPainter& p, bool effectorFirst)
{
    // The second blob is painted over the first where they overlap. With effectorFirst the orange
    // one is the larger, lower left blob at the back; otherwise the colours change places.
    Blob(p, 12, 19, 8, effectorFirst ? kOrange : kAccent);
    Blob(p, 21, 11, 7, effectorFirst ? kAccent : kOrange);
}

std::vector<Picture> EffectPictures()
{
    return {
        {"effector", 32, 32,
         [](QPainter& p) {
             Blob(p, 11, 20, 8, kAccentSoft);
             Disc(p, 22, 10, 7, kOrange, kInk, 1.5);
             Arrow(p, 18, 14, 13, 19, kInk, 2);
         }},
        {"effectee", 32, 32,
         [](QPainter& p) {
             Blob(p, 12, 19, 9, kAccent);
             Disc(p, 23, 9, 5, kOrange.lighter(130), kInk, 1.5);
             Arrow(p, 20, 12, 16, 16, kInk, 2);
         }},
        {"effectee_add_effector", 32, 32,
         [](QPainter& p) {
             EffectPair(p, false);
             Plus(p, 24, 24, 6.5, kGreen);
         }},
        {"effector_add_effectee", 32, 32,
         [](QPainter& p) {
             EffectPair(p, true);
             Plus(p, 24, 24, 6.5, kGreen);
         }},
        {"add_effector", 32, 32,
         [](QPainter& p) {
             Disc(p, 13, 13, 8, kOrange, kInk, 1.5);
             Plus(p, 24, 24, 6.5, kGreen);
         }},
        {"add_effectee", 32, 32,
         [](QPainter& p) {
             Blob(p, 13, 13, 8, kAccent);
             Plus(p, 24, 24, 6.5, kGreen);
         }},
        {"mask_show", 32, 32, [](QPainter& p) { Mask(p, kPaper); }},
        {"mask_add", 32, 32,
         [](QPainter& p) {
             Mask(p, kPaper);
             Plus(p, 24, 24, 6.5, kGreen);
         }},
        {"mask_change", 32, 32,
         [](QPainter& p) {
             Mask(p, kPaper);
             TurnArrow(p, 24, 24, 5, true, kGreen);
         }},
        {"mask_delete", 32, 32,
         [](QPainter& p) {
             Mask(p, kPaper);
             Cross(p, 24, 24, 4.5, kRed, 3.5);
         }},
        {"mask_disable", 32, 32,
         [](QPainter& p) {
             Mask(p, kPaper);
             Disc(p, 24, 24, 6.5, kPaper, kRed, 2.5);
             // The slash runs 4.5 px from the centre on both axes, about 6.4 px along the
             // diagonal, so its ends meet the ring of radius 6.5.
             Line(p, 19.5, 28.5, 28.5, 19.5, kRed, 2.5);
         }},
        {"mask_in_valid", 32, 32,
         [](QPainter& p) {
             // Counterpart of "mask_out_valid": the same square and disc with the two fill colours
             // swapped, so the accent colour marks the inside here and the outside there.
             Box(p, 4, 4, 24, 24, kPaper, kInk);
             Disc(p, 16, 16, 9, kAccent, kInk, 1.5);
         }},
        {"mask_out_valid", 32, 32,
         [](QPainter& p) {
             Box(p, 4, 4, 24, 24, kAccent, kInk);
             Disc(p, 16, 16, 9, kPaper, kInk, 1.5);
         }},
    };
}

// Most of the group is a fixed table; the numbered star pictures are appended in a loop, which is
// why the vector is built first and returned at the end.
std::vector<Picture> NewBlockPictures()
{
    std::vector<Picture> pictures = {
        {"new_solid_block", 32, 32, [](QPainter& p) { Blob(p, 16, 16, 12, kAccent); }},
        {"new_snake_block", 32, 32,
         [](QPainter& p) {
             QPainterPath path(QPointF(4, 24));
             path.cubicTo(10, 2, 18, 30, 28, 8);
             Pen(p, kAccent, 6);
             p.setBrush(Qt::NoBrush);
             p.drawPath(path);
         }},
        {"new_ring_block", 32, 32,
         [](QPainter& p) {
             // The ring is a thick stroke rather than two discs, so its middle stays transparent.
             // The 6 px pen covers radii 7 to 13 across and 6 to 12 down.
             Pen(p, kAccent, 6);
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QPointF(16, 16), 10, 9);
         }},
        {"new_hilltop_block", 32, 32,
         [](QPainter& p) {
             // The light's centre lies up and to the left of the ellipse's centre, which makes the
             // shape look raised. Beyond its 13 px radius the gradient keeps its last colour, so
             // the far right side, 15 px away, is plain accent.
             QRadialGradient light(QPointF(14, 13), 13);
             light.setColorAt(0, kPaper);
             light.setColorAt(1, kAccent);
             Pen(p, kInk, 1.5);
             p.setBrush(light);
             p.drawEllipse(QPointF(16, 16), 13, 11);
         }},
        {"new_ridge_block", 32, 32,
         [](QPainter& p) {
             QPainterPath path(QPointF(3, 25));
             path.cubicTo(10, 5, 22, 5, 29, 25);
             // Both points have the same x, so the shade changes only downwards. The fill closes
             // the open path along its base, but the pen does not, so the bottom edge has no
             // outline.
             QLinearGradient shade(QPointF(0, 8), QPointF(0, 26));
             shade.setColorAt(0, kAccent);
             shade.setColorAt(1, kAccentSoft);
             Pen(p, kInk, 1.5);
             p.setBrush(shade);
             p.drawPath(path);
         }},
        {"new_concenter_block", 32, 32,
         [](QPainter& p) {
             // The radii are 13, 9, 5 and 1, largest first, as each disc covers the middle of the
             // one before. r % 8 gives 5, 1, 5, 1, so accent and soft accent alternate.
             for (int r = 13; r > 0; r -= 4)
                 Disc(p, 16, 16, r, r % 8 == 5 ? kAccent : kAccentSoft, kInk, 1.2);
         }},
        {"new_star_block", 32, 32, [](QPainter& p) { Poly(p, Star(16, 17, 14, 6, 5), kYellow, kInk); }},
        {"new_fur_block", 32, 32, [](QPainter& p) { Hairs(p, 4, 28, 7, kOrange); }},
        {"new_hair_block", 32, 32,
         [](QPainter& p) {
             Hairs(p, 5, 28, 6, kInk);
             Line(p, 3, 28.5, 29, 28.5, kGrey, 2);
         }},
        {"new_eyebrow_block", 32, 32,
         [](QPainter& p) {
             QPainterPath brow(QPointF(3, 22));
             brow.cubicTo(9, 8, 20, 8, 29, 15);
             brow.cubicTo(20, 12, 10, 14, 3, 22);
             Pen(p, kInk, 1.2);
             p.setBrush(kInk);
             p.drawPath(brow);
         }},
        {"new_eyelash_block", 32, 32,
         [](QPainter& p) {
             Stroke(p, QPointF(3, 22), QPointF(16, 12), QPointF(29, 22), kInk, 2.5);
             // The roots go from x = 7 to 25 in steps of 4.5, the middle one 1 px higher to follow
             // the lid. The tip offset -4 + 2 * i runs from -4 to 4, so the lashes fan outwards:
             // the tips are at x = 3, 9.5, 16, 22.5 and 29.
             for (int i = 0; i < 5; ++i) {
                 const double x = 7 + i * 4.5;
                 Stroke(p, QPointF(x, 18.5 - (i == 2 ? 1 : 0)), QPointF(x - 1, 12), QPointF(x - 4 + i * 2, 6),
                        kInk, 1.5);
             }
         }},
    };
    // Adds "new_star_block_3" to "new_star_block_7". The five-armed one has the same shape as the
    // plain "new_star_block" above.
    for (int arms = 3; arms <= 7; ++arms) {
        // `arms` is captured by value because the lambda runs much later, in WritePicture, when
        // the loop variable no longer exists.
        pictures.push_back({QString("new_star_block_%1").arg(arms), 32, 32,
                            [arms](QPainter& p) { Poly(p, Star(16, 17, 14, 6, arms), kYellow, kInk); }});
    }
    return pictures;
}

std::vector<Picture> DisplayPictures()
{
    return {
        {"zoom_all", 32, 32,
         [](QPainter& p) {
             // A transparent fill leaves just the frame, so the area around the lens stays
             // see-through.
             Box(p, 3, 3, 20, 20, Qt::transparent, kGrey);
             Magnifier(p, 13, 13, 7);
         }},
        {"zoom_selection", 32, 32,
         [](QPainter& p) {
             QPen dashed(kAccent, 1.5, Qt::DashLine);
             p.setPen(dashed);
             p.setBrush(Qt::NoBrush);
             p.drawRect(QRectF(3, 3, 20, 20));
             Magnifier(p, 13, 13, 7);
         }},
        {"zoom_file", 32, 32,
         [](QPainter& p) {
             Page(p, 3, 2, 17, 22);
             Magnifier(p, 16, 16, 6);
         }},
        {"refresh", 32, 32, [](QPainter& p) { TurnArrow(p, 16, 16, 10, true, kGreen); }},
        {"display_margin_canvas_color_default", 32, 32,
         [](QPainter& p) {
             // A 4 x 4 chequerboard of 6.5 px squares covering 3 to 29. The tint depends on
             // whether x + y is odd or even, so neighbours differ. The paper box drawn next hides
             // the middle and leaves a patterned margin.
             for (int y = 0; y < 4; ++y) {
                 for (int x = 0; x < 4; ++x)
                     p.fillRect(QRectF(3 + x * 6.5, 3 + y * 6.5, 6.5, 6.5),
                                (x + y) % 2 ? QColor(220, 255, 220) : QColor(220, 220, 255));
             }
             Box(p, 8, 8, 16, 16, kPaper, kInk, 1);
             TurnArrow(p, 16, 16, 4.5, false, kAccent);
         }},
        {"set_background", 32, 32,
         [](QPainter& p) {
             Canvas(p, 3, 5, 26, 20);
             Disc(p, 10, 11, 3, kYellow, Qt::transparent);
             Poly(p,
                  QPolygonF() << QPointF(5, 23) << QPointF(14, 13) << QPointF(20, 19) << QPointF(23, 16)
                              << QPointF(27, 23),
                  kGreen, kGreen);
         }},
        {"background_toggle_to_foreground", 32, 32,
         [](QPainter& p) {
             // This entry and the next draw the same two boxes in opposite order; the one drawn
             // last appears in front. Here that is the green one.
             Box(p, 12, 12, 17, 16, kAccentSoft, kInk);
             Box(p, 3, 4, 17, 16, kGreen, kInk);
         }},
        {"background_toggle_to_background", 32, 32,
         [](QPainter& p) {
             Box(p, 3, 4, 17, 16, kGreen, kInk);
             Box(p, 12, 12, 17, 16, kAccentSoft, kInk);
         }},
        {"background_use_original_settings", 32, 32,
         [](QPainter& p) {
             Box(p, 3, 4, 17, 16, kGreen, kInk);
             Box(p, 12, 12, 17, 16, kAccentSoft, kInk);
             Disc(p, 24, 24, 6.5, kPaper, kInk, 1.5);
             Line(p, 20, 24, 28, 24, kInk, 2);
         }},
        {"background_forbidden", 32, 32,
         [](QPainter& p) {
             Canvas(p, 3, 5, 22, 18);
             Poly(p, QPolygonF() << QPointF(5, 21) << QPointF(12, 12) << QPointF(20, 21), kGreen, kGreen);
             Disc(p, 24, 24, 6.5, kPaper, kRed, 2.5);
             Line(p, 19.5, 28.5, 28.5, 19.5, kRed, 2.5);
         }},
        {"background_move_zoom", 32, 32,
         [](QPainter& p) {
             Canvas(p, 6, 8, 20, 16);
             Poly(p, QPolygonF() << QPointF(8, 22) << QPointF(15, 14) << QPointF(24, 22), kGreen, kGreen);
             // The four arrows start on the canvas edges and point outwards, each tip 1.5 px from
             // the image border.
             Arrow(p, 16, 8, 16, 1.5, kInk, 1.5);
             Arrow(p, 16, 24, 16, 30.5, kInk, 1.5);
             Arrow(p, 6, 16, 1.5, 16, kInk, 1.5);
             Arrow(p, 26, 16, 30.5, 16, kInk, 1.5);
         }},
    };
}

std::vector<Picture> AllPictures()
{
    std::vector<Picture> all;
    // The elements of a braced list are const, so `group` is taken by value: the copy can be
    // changed, and its pictures are moved out of it. Order is kept, group by group.
    for (auto group : {FilePictures(), TabPictures(), EditPictures(), EffectPictures(), NewBlockPictures(),
                       DisplayPictures()}) {
        for (Picture& picture : group)
            all.push_back(std::move(picture));
    }
    return all;
}

bool WritePicture(const Picture& picture, const QString& folder)
{
    // A new QImage has undefined pixels, so the fill that follows is needed for a transparent
    // background.
    QImage image(picture.width, picture.height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter's life before the image is saved, so that painting is
        // finished by then.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        picture.draw(painter);
    }
    const QString path = folder + "/" + picture.name + ".png";
    // The folder is not created here. If it is missing or not writable, save returns false and the
    // caller counts a failure.
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "make_panel_images: cannot write %s\n", path.toUtf8().constData());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Exit codes: 2 for a wrong number of arguments, 1 if at least one picture could not be
    // written, 0 if all were.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_panel_images <folder>\n");
        return 2;
    }
    // The argument arrives in the system's local encoding; decoding it that way keeps folder names
    // with non-ASCII letters intact.
    const QString folder = QString::fromLocal8Bit(argv[1]);
    int failures = 0;
    // A failed picture does not stop the loop, so one run reports each file that could not be
    // written, and the exit code still makes the build step fail.
    for (const Picture& picture : AllPictures())
        failures += WritePicture(picture, folder) ? 0 : 1;
    return failures == 0 ? 0 : 1;
}
