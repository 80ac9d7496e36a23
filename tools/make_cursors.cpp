// Build-time generator of the canvas cursors: writes the 39 files of the
// canvas's cursor table and the colour picker's cursor into a folder, each a
// 32 x 32 cursor file with 32-bit pixels, its AND mask and its hot spot in
// the directory entry.
//
// Every cursor is put together from a few simple parts: a base (arrow,
// crosshair, four-way arrow, circle arrow, magnifier, forbid sign or
// dropper) that holds the hot spot, a badge in the lower right corner that
// names what the cursor acts on (block, closed or open curve, segment, point,
// effect, mask, centre), and a mark for the action (delete, insert, new,
// fix). The "work" cursors, shown while the action is armed over an object,
// draw their badge dark.
//
// Usage: make_cursors <folder>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace {

// Draws 40 small cursor pictures from a table and saves each as a file of its own. For each design
// the main loop calls WriteCursor, which paints base, badge and mark in that order on one
// transparent image, so a later part covers an earlier one. Only the base decides the hot spot; it
// travels as the return value of DrawBase to EncodeCursor, which turns image and hot spot into the
// bytes of the file. The drawing functions share nothing but the painter, and each leaves its own
// pen and brush behind, so the next must set what it needs.
constexpr int kSize = 32;

enum EBase { BaseArrow, BaseCross, BaseMove, BaseRotate, BaseZoom, BaseForbid, BaseDropper };
// BadgeZoomCenter and BadgeZoom differ only in the cross inside the lens, and the two segment
// badges are the curve badges with a highlighted piece.
enum EBadge {
    BadgeNone,
    BadgeBlock,
    BadgeCloseCurve,
    BadgeOpenCurve,
    BadgeCloseSegment,
    BadgeOpenSegment,
    BadgePoint,
    BadgeEffector,
    BadgeEffectee,
    BadgeMask,
    BadgeZoomCenter,
    BadgeRotateCenter,
    BadgeZoom,
};
// MarkInsert and MarkNew are the same plus sign, green for the first and ink for the second.
enum EMark { MarkNone, MarkDelete, MarkInsert, MarkNew, MarkFix };

// One row of the table: a file name relative to the output folder and the choices handed to
// DrawBase, DrawBadge and DrawMark.
struct CDesign {
    const char* file;
    EBase base;
    EBadge badge;
    EMark mark;
    // Reaches DrawBadge only, so it changes nothing in a design with BadgeNone. The magnifier and
    // rotate centre badges use fixed colours and ignore it as well.
    bool work;
};

// In the order of the canvas's cursor table, then the picker's own.
const CDesign kDesigns[] = {
    {"cursor_arrow.cur", BaseArrow, BadgeNone, MarkNone, false},
    {"cursor_forbid.cur", BaseForbid, BadgeNone, MarkNone, false},
    {"cursor_delete_block.cur", BaseArrow, BadgeBlock, MarkDelete, false},
    {"cursor_delete_block_work.cur", BaseArrow, BadgeBlock, MarkDelete, true},
    {"cursor_delete_close_curve.cur", BaseArrow, BadgeCloseCurve, MarkDelete, false},
    {"cursor_delete_close_curve_work.cur", BaseArrow, BadgeCloseCurve, MarkDelete, true},
    {"cursor_delete_open_curve.cur", BaseArrow, BadgeOpenCurve, MarkDelete, false},
    {"cursor_delete_open_curve_work.cur", BaseArrow, BadgeOpenCurve, MarkDelete, true},
    {"cursor_delete_point.cur", BaseArrow, BadgePoint, MarkDelete, false},
    {"cursor_delete_point_work.cur", BaseArrow, BadgePoint, MarkDelete, true},
    {"cursor_insert_point.cur", BaseArrow, BadgePoint, MarkInsert, false},
    {"cursor_insert_point_work.cur", BaseArrow, BadgePoint, MarkInsert, true},
    {"cursor_move_block.cur", BaseMove, BadgeBlock, MarkNone, false},
    {"cursor_move_close_curve.cur", BaseMove, BadgeCloseCurve, MarkNone, false},
    {"cursor_move_open_curve.cur", BaseMove, BadgeOpenCurve, MarkNone, false},
    {"cursor_move_point.cur", BaseMove, BadgePoint, MarkNone, false},
    {"cursor_select_block.cur", BaseArrow, BadgeBlock, MarkNone, false},
    {"cursor_select_close_curve.cur", BaseArrow, BadgeCloseCurve, MarkNone, false},
    {"cursor_select_open_curve.cur", BaseArrow, BadgeOpenCurve, MarkNone, false},
    {"cursor_select_segment_close_curve.cur", BaseArrow, BadgeCloseSegment, MarkNone, false},
    {"cursor_select_segment_open_curve.cur", BaseArrow, BadgeOpenSegment, MarkNone, false},
    {"cursor_select_point.cur", BaseArrow, BadgePoint, MarkNone, false},
    {"cursor_new_block.cur", BaseCross, BadgeBlock, MarkNew, false},
    {"cursor_new_open_curve.cur", BaseCross, BadgeOpenCurve, MarkNew, false},
    {"cursor_new_close_curve.cur", BaseCross, BadgeCloseCurve, MarkNew, false},
    {"cursor_fix_block.cur", BaseCross, BadgeBlock, MarkFix, false},
    {"cursor_fix_close_curve.cur", BaseCross, BadgeCloseCurve, MarkFix, false},
    {"cursor_fix_open_curve.cur", BaseCross, BadgeOpenCurve, MarkFix, false},
    {"cursor_select_effector.cur", BaseArrow, BadgeEffector, MarkNone, false},
    {"cursor_select_effectee.cur", BaseArrow, BadgeEffectee, MarkNone, false},
    {"cursor_select_effector_work.cur", BaseArrow, BadgeEffector, MarkNone, true},
    {"cursor_select_effectee_work.cur", BaseArrow, BadgeEffectee, MarkNone, true},
    {"cursor_move_zoom_center.cur", BaseMove, BadgeZoomCenter, MarkNone, false},
    {"cursor_move_rotate_center.cur", BaseMove, BadgeRotateCenter, MarkNone, false},
    {"cursor_move.cur", BaseMove, BadgeNone, MarkNone, false},
    {"cursor_rotate.cur", BaseRotate, BadgeNone, MarkNone, false},
    {"cursor_zoom.cur", BaseZoom, BadgeNone, MarkNone, false},
    {"cursor_move_zoom.cur", BaseMove, BadgeZoom, MarkNone, false},
    {"cursor_mask_add.cur", BaseArrow, BadgeMask, MarkInsert, false},
    {"cursor_color_pick.cur", BaseDropper, BadgeNone, MarkNone, false},
};

const QColor kInk(0, 0, 0);
// Besides filling shapes, this is the halo colour, and DrawMark compares against it to recognise
// its halo pass. A mark in this very colour would be drawn at halo width twice.
const QColor kPaper(255, 255, 255);
const QColor kBadgeFill(90, 150, 230);
const QColor kWorkFill(20, 40, 90);

// ---------------------------------------------------------------------------
// Bases; each returns its hot spot

QPoint DrawArrow(QPainter& p)
{
    // One pixel in from the corner, which leaves room for the outline, 0.6 pixel of which lies
    // outside the polygon.
    const QPointF tip(1, 1);
    QPolygonF arrow;
    arrow << tip << QPointF(1, 18) << QPointF(5.5, 14) << QPointF(8.5, 21) << QPointF(11, 20)
          << QPointF(8, 13) << QPointF(13.5, 13);
    p.setPen(QPen(kInk, 1.2));
    p.setBrush(kPaper);
    p.drawPolygon(arrow);
    return QPoint(1, 1);
}

// A line in ink with a paper halo, so that it shows on any picture.
void HaloLine(QPainter& p, QPointF a, QPointF b, double width = 1.6)
{
    // The paper line goes first and is 2 wider, so 1 pixel of it stays visible on each side of the
    // ink. The round caps carry the halo around the ends too.
    p.setPen(QPen(kPaper, width + 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(a, b);
    p.setPen(QPen(kInk, width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(a, b);
}

QPoint DrawCross(QPainter& p)
{
    // On pixel centres, so that the one-pixel lines stay sharp.
    const QPointF c(11.5, 11.5);
    // Both paper lines come before both ink lines; otherwise the halo of the second line would cut
    // through the ink of the first where they cross.
    p.setPen(QPen(kPaper, 3.5));
    p.drawLine(QPointF(c.x() - 9, c.y()), QPointF(c.x() + 9, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - 9), QPointF(c.x(), c.y() + 9));
    p.setPen(QPen(kInk, 1.0));
    p.drawLine(QPointF(c.x() - 8.5, c.y()), QPointF(c.x() + 8.5, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - 8.5), QPointF(c.x(), c.y() + 8.5));
    return QPoint(11, 11);
}

// One arrow head pointing from the centre in direction (dx, dy).
void ArrowHead(QPainterPath& path, QPointF c, double dx, double dy, double reach)
{
    // (dx, dy) must have length 1 for the head to keep its size. With c = (11, 11), direction (1,
    // 0) and reach 10 the tip is (21, 11), the middle of the base (17, 11) and the base corners
    // (17, 14.5) and (17, 7.5).
    const QPointF tip(c.x() + dx * reach, c.y() + dy * reach);
    const QPointF back(c.x() + dx * (reach - 4), c.y() + dy * (reach - 4));
    const QPointF side(-dy * 3.5, dx * 3.5);
    QPolygonF head;
    head << tip << back + side << back - side;
    path.addPolygon(head);
    // addPolygon leaves the outline open; without this the edge from the last corner back to the
    // tip would get no stroke.
    path.closeSubpath();
}

QPoint DrawMove(QPainter& p, QPointF c, double reach)
{
    QPainterPath heads;
    for (const auto& [dx, dy] : {std::pair{1.0, 0.0}, {-1.0, 0.0}, {0.0, 1.0}, {0.0, -1.0}})
        ArrowHead(heads, c, dx, dy, reach);
    // The shafts end 3 pixels before the tips, inside the heads, which are 4 long. The heads are
    // painted afterwards and hide the shaft ends with their caps.
    HaloLine(p, QPointF(c.x() - reach + 3, c.y()), QPointF(c.x() + reach - 3, c.y()));
    HaloLine(p, QPointF(c.x(), c.y() - reach + 3), QPointF(c.x(), c.y() + reach - 3));
    p.setPen(QPen(kPaper, 1.5));
    p.setBrush(kInk);
    p.drawPath(heads);
    return QPoint(qRound(c.x()), qRound(c.y()));
}

QPoint DrawRotate(QPainter& p)
{
    const QRectF circle(6, 6, 20, 20);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kPaper, 4.5));
    // Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock. The arc
    // runs from 30 to 310 degrees and leaves a gap of 80 degrees on the right.
    p.drawArc(circle, 30 * 16, 280 * 16);
    p.setPen(QPen(kInk, 2.2));
    p.drawArc(circle, 30 * 16, 280 * 16);
    QPolygonF head;
    // Placed by hand over the start of the arc: 30 degrees on a radius of 10 around (16, 16) is
    // about (24.7, 11), inside this triangle. A change to the circle or the start angle means
    // moving these points too.
    head << QPointF(25.5, 4) << QPointF(28.5, 13) << QPointF(19.5, 11);
    p.setPen(QPen(kPaper, 1.2));
    p.setBrush(kInk);
    p.drawPolygon(head);
    // A dot on the hot spot, with the paper outline and ink fill still set from the arrow head.
    p.drawEllipse(QPointF(16, 16), 1.8, 1.8);
    return QPoint(16, 16);
}

void DrawMagnifier(QPainter& p, QPointF c, double radius, bool centreMark)
{
    // 0.72 of the radius along both axes is about 1.02 radii along the diagonal, so the handle
    // starts just at the rim. For the zoom base (centre 12, radius 8) it runs from 17.76 to 27.2
    // on both axes.
    const QPointF handleFrom(c.x() + radius * 0.72, c.y() + radius * 0.72);
    const QPointF handleTo(c.x() + radius * 1.9, c.y() + radius * 1.9);
    p.setPen(QPen(kPaper, radius * 0.6 + 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(handleFrom, handleTo);
    p.setPen(QPen(kInk, radius * 0.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(handleFrom, handleTo);
    p.setPen(QPen(kInk, 1.6));
    // Partly transparent, so the picture under the cursor shows faintly through the lens. It is
    // painted after the handle, so that it covers the handle's inner cap.
    p.setBrush(QColor(230, 245, 255, 200));
    p.drawEllipse(c, radius, radius);
    if (centreMark) {
        p.setPen(QPen(kInk, 1.0));
        p.drawLine(QPointF(c.x() - radius * 0.5, c.y()), QPointF(c.x() + radius * 0.5, c.y()));
        p.drawLine(QPointF(c.x(), c.y() - radius * 0.5), QPointF(c.x(), c.y() + radius * 0.5));
    }
}

QPoint DrawZoom(QPainter& p)
{
    DrawMagnifier(p, QPointF(12, 12), 8, true);
    return QPoint(12, 12);
}

QPoint DrawForbid(QPainter& p)
{
    const QPointF c(15.5, 15.5);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kPaper, 6));
    p.drawEllipse(c, 10, 10);
    p.setPen(QPen(QColor(210, 20, 20), 3.5));
    p.drawEllipse(c, 10, 10);
    // An offset of 7 on both axes is about 9.9 along the diagonal, so the bar ends on the ring of
    // radius 10.
    p.drawLine(QPointF(c.x() - 7, c.y() - 7), QPointF(c.x() + 7, c.y() + 7));
    return QPoint(15, 15);
}

QPoint DrawDropper(QPainter& p)
{
    // A pipette lying from the lower left tip up to its bulb.
    p.setPen(QPen(kInk, 1.2));
    p.setBrush(kPaper);
    QPolygonF tube;
    tube << QPointF(1.5, 30.5) << QPointF(3, 25) << QPointF(17, 11) << QPointF(21, 15) << QPointF(7, 29);
    p.drawPolygon(tube);
    p.setBrush(kInk);
    p.drawEllipse(QPointF(23.5, 8.5), 5.5, 5.5);
    p.setPen(QPen(kInk, 3, Qt::SolidLine, Qt::RoundCap));
    // The collar, painted last over the place where tube and bulb meet; it sticks out beyond the
    // tube's end on both sides.
    p.drawLine(QPointF(15, 9), QPointF(23, 17));
    // The pixel that holds the tube's tip at (1.5, 30.5).
    return QPoint(1, 30);
}

QPoint DrawBase(QPainter& p, EBase base)
{
    switch (base) {
    case BaseArrow:
        return DrawArrow(p);
    case BaseCross:
        return DrawCross(p);
    case BaseMove:
        // Centre 11 and reach 10 put the tips at 1 and 21, which keeps the lower right corner for
        // a badge.
        return DrawMove(p, QPointF(11, 11), 10);
    case BaseRotate:
        return DrawRotate(p);
    case BaseZoom:
        return DrawZoom(p);
    case BaseForbid:
        return DrawForbid(p);
    case BaseDropper:
        return DrawDropper(p);
    }
    // Reached only by a value outside the enum, since each named base returns above.
    return QPoint(0, 0);
}

// ---------------------------------------------------------------------------
// Badges and marks, in the square from (16, 16) to (31, 31)

void DrawCurveBadge(QPainter& p, bool closed, bool segment, const QColor& line)
{
    // An open curve is the upper half of the same circle: its arc goes from 0 to 180 degrees.
    const QRectF box(17.5, 17.5, 12, 12);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kPaper, 4.5));
    if (closed)
        p.drawEllipse(box);
    else
        p.drawArc(box, 0, 180 * 16);
    p.setPen(QPen(line, 2));
    if (closed)
        p.drawEllipse(box);
    else
        p.drawArc(box, 0, 180 * 16);
    if (segment) {
        p.setPen(QPen(QColor(230, 60, 20), 3.2, Qt::SolidLine, Qt::FlatCap));
        // The piece from 60 to 120 degrees, centred on the top, lies on the open curve as well as
        // on the closed one. Flat caps end it exactly at those angles, and its greater width
        // covers the curve beneath.
        p.drawArc(box, 60 * 16, 60 * 16);
    }
}

void DrawBadge(QPainter& p, EBadge badge, bool work)
{
    const QColor fill = work ? kWorkFill : kBadgeFill;
    // Used by the curve badges alone, which have no area to fill and show the work state by their
    // line.
    const QColor line = work ? kWorkFill : QColor(20, 60, 140);
    // The block, point, effector, effectee and mask badges rely on this pen, and the block badge
    // on this brush too; the other cases set their own.
    p.setPen(QPen(kInk, 1.2));
    p.setBrush(fill);
    switch (badge) {
    case BadgeNone:
        return;
    case BadgeBlock:
        p.drawRoundedRect(QRectF(18.5, 18.5, 11, 11), 2, 2);
        return;
    case BadgeCloseCurve:
    case BadgeOpenCurve:
    case BadgeCloseSegment:
    case BadgeOpenSegment:
        DrawCurveBadge(p, badge == BadgeCloseCurve || badge == BadgeCloseSegment,
                       badge == BadgeCloseSegment || badge == BadgeOpenSegment, line);
        return;
    case BadgePoint:
        p.setBrush(kPaper);
        p.drawEllipse(QPointF(24, 24), 5, 5);
        p.setBrush(fill);
        p.drawEllipse(QPointF(24, 24), 2.5, 2.5);
        return;
    case BadgeEffector:
    case BadgeEffectee: {
        // Two blocks, the acting one filled, with an arrow from it to the other.
        const bool acting = badge == BadgeEffector;
        // BadgeEffector fills the upper left block and leaves the lower right one paper;
        // BadgeEffectee swaps the two.
        p.setBrush(acting ? fill : kPaper);
        p.drawRect(QRectF(16.5, 16.5, 7, 7));
        p.setBrush(acting ? kPaper : fill);
        p.drawRect(QRectF(24.5, 24.5, 7, 7));
        p.setPen(QPen(kInk, 1.4));
        p.drawLine(QPointF(22, 26), QPointF(26, 22));
        return;
    }
    case BadgeMask:
        p.setBrush(kPaper);
        p.drawRect(QRectF(18.5, 18.5, 11, 11));
        p.setBrush(fill);
        // Covers the upper left half of the square, so the badge is split along its diagonal.
        p.drawPolygon(QPolygonF() << QPointF(18.5, 18.5) << QPointF(29.5, 18.5) << QPointF(18.5, 29.5));
        return;
    case BadgeZoomCenter:
    case BadgeZoom:
        DrawMagnifier(p, QPointF(23, 23), 5, badge == BadgeZoomCenter);
        return;
    case BadgeRotateCenter:
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kPaper, 4));
        // The same angles as in DrawRotate, on a radius of 6 and without the arrow head.
        p.drawArc(QRectF(18, 18, 12, 12), 30 * 16, 280 * 16);
        p.setPen(QPen(kInk, 2));
        p.drawArc(QRectF(18, 18, 12, 12), 30 * 16, 280 * 16);
        p.setBrush(kInk);
        p.drawEllipse(QPointF(24, 24), 1.5, 1.5);
        return;
    }
}

void DrawMark(QPainter& p, EMark mark)
{
    // The centre of each mark, over the upper right part of the badge; as marks are painted last,
    // their halo separates them from it.
    const QPointF c(27, 17);
    switch (mark) {
    case MarkNone:
        return;
    case MarkDelete:
        // The first pass paints both strokes as halo, the second both in colour. Finishing one
        // stroke before the other would let the second halo cut the first stroke.
        for (const QColor& colour : {kPaper, QColor(215, 20, 20)}) {
            p.setPen(QPen(colour, colour == kPaper ? 4.5 : 2.2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(c.x() - 3, c.y() - 3), QPointF(c.x() + 3, c.y() + 3));
            p.drawLine(QPointF(c.x() - 3, c.y() + 3), QPointF(c.x() + 3, c.y() - 3));
        }
        return;
    case MarkInsert:
    case MarkNew: {
        const QColor ink = mark == MarkInsert ? QColor(20, 150, 40) : kInk;
        for (const QColor& colour : {kPaper, ink}) {
            p.setPen(QPen(colour, colour == kPaper ? 4.5 : 2.2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(c.x() - 3.5, c.y()), QPointF(c.x() + 3.5, c.y()));
            p.drawLine(QPointF(c.x(), c.y() - 3.5), QPointF(c.x(), c.y() + 3.5));
        }
        return;
    }
    case MarkFix:
        for (const QColor& colour : {kPaper, QColor(225, 130, 0)}) {
            p.setPen(QPen(colour, colour == kPaper ? 4.5 : 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            // A tick through (23.5, 17), (26, 20) and (30.5, 13.5); a polyline is neither closed
            // nor filled.
            p.drawPolyline(QPolygonF() << QPointF(c.x() - 3.5, c.y()) << QPointF(c.x() - 1, c.y() + 3)
                                       << QPointF(c.x() + 3.5, c.y() - 3.5));
        }
        return;
    }
}

// ---------------------------------------------------------------------------
// The file

void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    // Low byte first, as the file format wants. Bits above the lower 16 are dropped silently.
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    // Low half first, so 4264 (0x10A8) becomes A8 10 00 00.
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A cursor file of one 32 x 32 image: directory, directory entry with the hot
// spot, bitmap header (twice the height: colour rows, then the AND mask),
// colour rows bottom-up in blue, green, red, alpha, AND mask rows bottom-up
// (a set bit is a transparent pixel).
std::vector<uint8_t> EncodeCursor(const QImage& image, QPoint hotSpot)
{
    // The image must be kSize by kSize, as its own size is not checked here.
    constexpr uint32_t kHeaderSize = 40;
    constexpr uint32_t kColourBytes = kSize * kSize * 4;
    // Mask rows hold one bit per pixel and are padded to 4 bytes; 32 pixels fill that exactly, 128
    // bytes in all. Another kSize needs a new row size here and a wider variable than the 32-bit
    // one that gathers a row below.
    constexpr uint32_t kMaskBytes = kSize * 4;
    std::vector<uint8_t> out;
    Put16(out, 0); // reserved
    Put16(out, 2); // cursor
    Put16(out, 1); // one image
    out.push_back(kSize);
    out.push_back(kSize);
    out.push_back(0); // no palette
    out.push_back(0);
    // A cursor's directory entry keeps the hot spot in these two fields, counted from the top left
    // although the rows are stored from the bottom up.
    Put16(out, hotSpot.x());
    Put16(out, hotSpot.y());
    // 40 + 4096 + 128 = 4264 bytes, the header included; the size field inside the bitmap header
    // leaves the header out and is 4224.
    Put32(out, kHeaderSize + kColourBytes + kMaskBytes);
    // 6 bytes of directory and 16 of its single entry come before the image, so a second entry
    // would move it.
    Put32(out, 22); // offset of the image
    Put32(out, kHeaderSize);
    Put32(out, kSize);
    Put32(out, kSize * 2);
    Put16(out, 1);  // planes
    Put16(out, 32); // bits per pixel
    Put32(out, 0);  // no compression
    Put32(out, kColourBytes + kMaskBytes);
    // Resolution in both directions and the two palette counts, none of which is needed here.
    for (int i = 0; i < 4; ++i)
        Put32(out, 0);
    for (int y = kSize - 1; y >= 0; --y) {
        for (int x = 0; x < kSize; ++x) {
            const QRgb k = image.pixel(x, y);
            out.insert(out.end(), {static_cast<uint8_t>(qBlue(k)), static_cast<uint8_t>(qGreen(k)),
                                   static_cast<uint8_t>(qRed(k)), static_cast<uint8_t>(qAlpha(k))});
        }
    }
    for (int y = kSize - 1; y >= 0; --y) {
        uint32_t bits = 0;
        for (int x = 0; x < kSize; ++x) {
            // Only full transparency sets the bit. The soft edge pixels, with an alpha above 0,
            // stay clear in the mask and blend through their alpha.
            if (qAlpha(image.pixel(x, y)) == 0)
                bits |= 0x80000000u >> x;
        }
        // High byte first, unlike Put32: pixel 0 is the top bit and must land in the first byte.
        // Put32 would reverse the order of the groups of eight pixels.
        out.insert(out.end(), {static_cast<uint8_t>(bits >> 24), static_cast<uint8_t>(bits >> 16),
                               static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)});
    }
    return out;
}

bool WriteCursor(const std::string& folder, const CDesign& design)
{
    QImage image(kSize, kSize, QImage::Format_ARGB32);
    // A new QImage has undefined contents, and untouched pixels must have alpha 0 to be masked
    // out.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPoint hotSpot = DrawBase(painter, design.base);
    DrawBadge(painter, design.badge, design.work);
    DrawMark(painter, design.mark);
    // Painting has to be finished before the image is converted and its pixels are read.
    painter.end();
    // The un-premultiplied form is what the file holds.
    image = image.convertToFormat(QImage::Format_ARGB32);

    const std::vector<uint8_t> bytes = EncodeCursor(image, hotSpot);
    // Replaces a file of the same name but does not create the folder. If it cannot be opened, the
    // write does nothing and the function returns false.
    std::ofstream file(folder + "/" + design.file, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_cursors <folder>\n");
        return 2;
    }
    // Has to come before the application object, which picks its platform plugin when constructed.
    // The offscreen one lets the tool run on a build machine without a display, and this call
    // overrides a value already set in the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    for (const CDesign& design : kDesigns) {
        if (!WriteCursor(argv[1], design)) {
            std::fprintf(stderr, "make_cursors: cannot write %s/%s\n", argv[1], design.file);
            // Stops at the first failure; the files written before it stay in the folder.
            return 1;
        }
    }
    return 0;
}
