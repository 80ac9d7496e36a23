// The cursor files and their reader: every generated file reads back with
// its hot spot on its drawing, malformed files are refused, and the current
// cursor reaches the window only when it changes.
#include <QWidget>

#include <gtest/gtest.h>

#include "app/cursors.h"
#include "document/model/cursor_names.h"
#include "platform/program_folder.h"

namespace {

std::filesystem::path CursorFolder()
{
    return ProgramFolder() / "www" / "cursor";
}

// The box of the pixels that are not transparent.
QRect OpaqueBox(const QImage& image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

TEST(CursorFiles, EveryCursorReadsBackWithItsHotSpotOnItsDrawing)
{
    std::vector<std::u16string> names;
    for (int32_t i = 0; i < CursorCount; ++i)
        names.push_back(CursorFileName(i));
    names.push_back(u"cursor_color_pick.cur");
    for (const std::u16string& name : names) {
        const std::filesystem::path path = CursorFolder() / name;
        CCursorImage cursor;
        ASSERT_TRUE(ReadCursorFile(path, cursor)) << path;
        EXPECT_EQ(cursor.image.size(), QSize(32, 32)) << path;
        const QRect box = OpaqueBox(cursor.image);
        EXPECT_GT(box.width() * box.height(), 50) << path;
        // The hot spot lies on the drawing, within a pixel of its edge.
        EXPECT_TRUE(box.adjusted(-1, -1, 1, 1).contains(cursor.hotX, cursor.hotY))
            << path << " hot spot " << cursor.hotX << "," << cursor.hotY;
        // Some pixels stay transparent: the mask is not solid.
        int clear = 0;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x)
                clear += qAlpha(cursor.image.pixel(x, y)) == 0;
        }
        EXPECT_GT(clear, 100) << path;
    }
    // A few that the canvas relies on: the arrow's tip, the centres.
    struct Case {
        ECursor cursor;
        int x;
        int y;
    };
    for (const Case& c : {Case{CursorArrow, 1, 1}, Case{CursorMove, 11, 11}, Case{CursorForbid, 15, 15},
                          Case{CursorZoom, 12, 12}, Case{CursorNewBlock, 11, 11}}) {
        CCursorImage cursor;
        ASSERT_TRUE(ReadCursorFile(CursorFolder() / CursorFileName(c.cursor), cursor));
        EXPECT_EQ(cursor.hotX, c.x) << c.cursor;
        EXPECT_EQ(cursor.hotY, c.y) << c.cursor;
    }
}

// A 2 x 2 cursor file: hot spot (1, 0), 32-bit pixels (bottom row first),
// then the AND mask.
QByteArray SmallCursorFile(bool withAlpha)
{
    QByteArray b;
    auto put16 = [&b](int v) { b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    auto put32 = [&](int v) { put16(v & 0xFFFF), put16((v >> 16) & 0xFFFF); };
    put16(0), put16(2), put16(1);
    b.append(char(2)).append(char(2)).append(char(0)).append(char(0));
    put16(1), put16(0);
    put32(40 + 16 + 8), put32(22);
    put32(40), put32(2), put32(4), put16(1), put16(32), put32(0), put32(0), put32(0), put32(0), put32(0),
        put32(0);
    const int alpha = withAlpha ? 255 : 0;
    // Bottom row: blue, green; top row: red, transparent.
    for (const int k : {0x0000FF, 0x00FF00, 0xFF0000, 0x000000}) {
        b.append(char(k & 0xFF)).append(char((k >> 8) & 0xFF)).append(char((k >> 16) & 0xFF));
        b.append(char(k == 0 ? 0 : alpha));
    }
    // AND mask rows, 4 bytes each: bottom row opaque, top row's second pixel
    // transparent.
    put32(0), b.append(char(0x40)).append(3, char(0));
    return b;
}

TEST(CursorReader, ReadsPixelsMaskAndHotSpot)
{
    for (bool withAlpha : {true, false}) {
        CCursorImage cursor;
        ASSERT_TRUE(ReadCursorFile(SmallCursorFile(withAlpha), cursor)) << withAlpha;
        EXPECT_EQ(cursor.hotX, 1);
        EXPECT_EQ(cursor.hotY, 0);
        EXPECT_EQ(cursor.image.pixel(0, 0), qRgba(255, 0, 0, 255));
        EXPECT_EQ(qAlpha(cursor.image.pixel(1, 0)), 0);
        EXPECT_EQ(cursor.image.pixel(0, 1), qRgba(0, 0, 255, 255));
        EXPECT_EQ(cursor.image.pixel(1, 1), qRgba(0, 255, 0, 255));
    }
}

TEST(CursorReader, RefusesMalformedFiles)
{
    const QByteArray good = SmallCursorFile(true);
    struct Case {
        const char* name;
        int at;    // byte to change, -1: cut the file instead
        char byte; // the new value, or the length to cut to
    };
    const Case cases[] = {
        {"an icon, not a cursor", 2, 1},
        {"hot spot outside the image", 10, 2},
        {"image offset past the end", 19, 0x10},
        {"header too small", 22, 12},
        {"16 bits a pixel", 36, 16},
        {"compressed", 38, 1},
        {"zero width", 26, 0},
        {"odd double height", 30, 3},
        {"cut before the mask", -1, 70},
        {"cut inside the directory", -1, 10},
    };
    for (const Case& c : cases) {
        QByteArray bytes = good;
        if (c.at < 0)
            bytes.truncate(c.byte);
        else
            bytes[c.at] = c.byte;
        CCursorImage cursor;
        EXPECT_FALSE(ReadCursorFile(bytes, cursor)) << c.name;
    }
    CCursorImage cursor;
    EXPECT_FALSE(ReadCursorFile(QByteArray(), cursor));
    EXPECT_FALSE(ReadCursorFile(CursorFolder() / "no_such_cursor.cur", cursor));
}

TEST(Cursors, LoadsTheTableAndShowsAChangedIndexOnly)
{
    CCursor cursors;
    for (int32_t i = 0; i < CursorCount; ++i)
        EXPECT_TRUE(cursors.IsLoaded(i)) << i;
    EXPECT_EQ(cursors.Get(CursorZoom).hotSpot(), QPoint(12, 12));
    EXPECT_EQ(cursors.Get(-1).shape(), Qt::ArrowCursor);
    EXPECT_EQ(cursors.Get(CursorCount).shape(), Qt::ArrowCursor);

    QWidget canvas;
    cursors.AttachWidget(&canvas);
    EXPECT_EQ(cursors.Current(), CursorArrow);
    EXPECT_TRUE(cursors.SetCursor(CursorMove));
    EXPECT_EQ(canvas.cursor().hotSpot(), QPoint(11, 11));
    // The same index again does not reach the window.
    canvas.setCursor(Qt::IBeamCursor);
    EXPECT_FALSE(cursors.SetCursor(CursorMove));
    EXPECT_EQ(canvas.cursor().shape(), Qt::IBeamCursor);
}

TEST(Cursors, AMissingFileLeavesAnEmptyCursor)
{
    CCursor cursors(std::filesystem::temp_directory_path() / "lumivor_no_cursors_here");
    EXPECT_FALSE(cursors.IsLoaded(CursorArrow));
    EXPECT_EQ(cursors.Get(CursorArrow).shape(), Qt::BlankCursor);
}

} // namespace
