/*
 * Decodes cursor files into Qt cursors and hands them out by index. One checking pass turns the
 * bytes into a layout of sizes and offsets; the pixel loops index the bytes without bounds checks
 * of their own, so that pass must succeed first. The decoded image and its hot spot become a
 * QCursor. CCursor loads its whole set on construction, then keeps the attached widget showing the
 * current index.
 */
#include "app/cursors.h"

#include <QFile>
#include <QPixmap>
#include <QWidget>

#include "document/model/cursor_names.h"
#include "platform/program_folder.h"

namespace {

constexpr int kDirectorySize = 6;
constexpr int kEntrySize = 16;
constexpr uint32_t kMinHeaderSize = 40;
constexpr int kMaxSide = 256;

// The byte at an offset that the caller has checked.
uint8_t ByteAt(const QByteArray& bytes, int64_t at)
{
    return static_cast<uint8_t>(bytes.constData()[at]);
}

uint32_t Read16(const QByteArray& bytes, int64_t at)
{
    // Little-endian, low byte first: the bytes 02 01 give 0x0102.
    return ByteAt(bytes, at) | static_cast<uint32_t>(ByteAt(bytes, at + 1)) << 8;
}

uint32_t Read32(const QByteArray& bytes, int64_t at)
{
    return Read16(bytes, at) | Read16(bytes, at + 2) << 16;
}

// What the directory entry and the bitmap header say of the first image.
struct CCursorLayout {
    int width = 0;
    int height = 0;
    int bits = 0;
    int hotX = 0;
    int hotY = 0;
    int64_t colourAt = 0; // first colour row (the bottom one)
    int64_t colourStride = 0;
    int64_t maskAt = 0; // first AND mask row (the bottom one)
    int64_t maskStride = 0;
};

bool ReadLayout(const QByteArray& bytes, CCursorLayout& layout)
{
    const int64_t size = bytes.size();
    if (size < kDirectorySize + kEntrySize)
        return false;
    // The second word is 2 for a cursor, where an icon file has 1; images after the first are
    // ignored.
    if (Read16(bytes, 0) != 0 || Read16(bytes, 2) != 2 || Read16(bytes, 4) < 1)
        return false;
    layout.hotX = static_cast<int>(Read16(bytes, kDirectorySize + 4));
    layout.hotY = static_cast<int>(Read16(bytes, kDirectorySize + 6));
    // Kept in 64 bits so that adding a header size to an offset near 2^32 cannot wrap and pass the
    // size check.
    const int64_t imageAt = Read32(bytes, kDirectorySize + 12);
    if (imageAt < kDirectorySize + kEntrySize || imageAt + kMinHeaderSize > size)
        return false;
    const uint32_t headerSize = Read32(bytes, imageAt);
    const int32_t width = static_cast<int32_t>(Read32(bytes, imageAt + 4));
    // The stored height counts the colour rows and the mask rows together: 64 for a cursor 32
    // pixels high. Top-down images, with a negative height, fail the range test below.
    const int32_t doubleHeight = static_cast<int32_t>(Read32(bytes, imageAt + 8));
    layout.bits = static_cast<int>(Read16(bytes, imageAt + 14));
    const uint32_t compression = Read32(bytes, imageAt + 16);
    if (headerSize < kMinHeaderSize || compression != 0 || (layout.bits != 32 && layout.bits != 24))
        return false;
    if (width < 1 || width > kMaxSide || doubleHeight < 2 || doubleHeight > 2 * kMaxSide ||
        doubleHeight % 2 != 0)
        return false;
    layout.width = width;
    layout.height = doubleHeight / 2;
    if (layout.hotX >= layout.width || layout.hotY >= layout.height)
        return false;
    // Rows are padded to whole 4-byte words: 33 pixels of 24 bits are 792 bits, which gives 100
    // bytes, and their mask row takes 8.
    layout.colourStride = (static_cast<int64_t>(width) * layout.bits + 31) / 32 * 4;
    layout.maskStride = (static_cast<int64_t>(width) + 31) / 32 * 4;
    layout.colourAt = imageAt + headerSize;
    layout.maskAt = layout.colourAt + layout.colourStride * layout.height;
    // The mask comes last, so its end lying within the file puts every colour and mask offset used
    // later in range.
    return layout.maskAt + layout.maskStride * layout.height <= size;
}

bool MaskBit(const QByteArray& bytes, const CCursorLayout& layout, int x, int row)
{
    const uint8_t byte = ByteAt(bytes, layout.maskAt + layout.maskStride * row + x / 8);
    // The leftmost pixel is the highest bit: x = 10 tests 0x20 of the row's second byte.
    return (byte & (0x80 >> (x % 8))) != 0;
}

// 32-bit images carry their alpha; one whose alphas are all 0 was made for
// the AND mask alone, as are 24-bit images.
bool HasAlpha(const QByteArray& bytes, const CCursorLayout& layout)
{
    if (layout.bits != 32)
        return false;
    for (int row = 0; row < layout.height; ++row) {
        for (int x = 0; x < layout.width; ++x) {
            if (ByteAt(bytes, layout.colourAt + layout.colourStride * row + x * 4 + 3) != 0)
                return true;
        }
    }
    return false;
}

} // namespace

bool ReadCursorFile(const QByteArray& bytes, CCursorImage& out)
{
    CCursorLayout layout;
    if (!ReadLayout(bytes, layout))
        return false;
    const bool alpha = HasAlpha(bytes, layout);
    const int step = layout.bits / 8;
    QImage image(layout.width, layout.height, QImage::Format_ARGB32);
    for (int row = 0; row < layout.height; ++row) {
        const int y = layout.height - 1 - row; // rows are stored bottom-up
        const int64_t rowAt = layout.colourAt + layout.colourStride * row;
        for (int x = 0; x < layout.width; ++x) {
            const int64_t at = rowAt + static_cast<int64_t>(x) * step;
            const int blue = ByteAt(bytes, at);
            const int green = ByteAt(bytes, at + 1);
            const int red = ByteAt(bytes, at + 2);
            // Alpha, when present, overrides the mask; otherwise a set mask bit makes the pixel
            // transparent and a clear one opaque. The mask is bottom-up too, so it takes the
            // file's row and not y.
            const int a = alpha ? ByteAt(bytes, at + 3) : (MaskBit(bytes, layout, x, row) ? 0 : 255);
            image.setPixel(x, y, qRgba(red, green, blue, a));
        }
    }
    out.image = image;
    out.hotX = layout.hotX;
    out.hotY = layout.hotY;
    return true;
}

bool ReadCursorFile(const std::filesystem::path& path, CCursorImage& out)
{
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A cursor file of the largest image is well under a megabyte.
    constexpr qint64 kMaxFileSize = 1 << 20;
    // Tested before readAll, so a larger file is not taken into memory.
    if (file.size() > kMaxFileSize)
        return false;
    return ReadCursorFile(file.readAll(), out);
}

bool LoadCursorFile(const std::filesystem::path& path, QCursor& out)
{
    CCursorImage image;
    if (!ReadCursorFile(path, image))
        return false;
    out = QCursor(QPixmap::fromImage(image.image), image.hotX, image.hotY);
    return true;
}

CCursor::CCursor()
{
    Load(ProgramFolder() / "www" / "cursor");
}

CCursor::CCursor(const std::filesystem::path& folder)
{
    Load(folder);
}

void CCursor::Load(const std::filesystem::path& folder)
{
    // Blank cursors go in first; a failed load leaves its element untouched, so they remain where
    // a file does not read.
    m_cursors.assign(CursorCount, QCursor(Qt::BlankCursor));
    m_loaded.assign(CursorCount, false);
    for (int32_t i = 0; i < CursorCount; ++i) {
        const std::u16string name = CursorFileName(i);
        m_loaded[i] = LoadCursorFile(folder / name, m_cursors[i]);
    }
}

QCursor CCursor::Get(int32_t index) const
{
    if (index < 0 || index >= static_cast<int32_t>(m_cursors.size()))
        return QCursor(Qt::ArrowCursor);
    return m_cursors[index];
}

bool CCursor::IsLoaded(int32_t index) const
{
    return index >= 0 && index < static_cast<int32_t>(m_loaded.size()) && m_loaded[index];
}

bool CCursor::SetCursor(int32_t index)
{
    if (index == m_current)
        return false;
    // The index is stored unchecked; Get turns one out of range into the arrow.
    m_current = index;
    if (m_widget != nullptr)
        m_widget->setCursor(Get(index));
    return true;
}

void CCursor::AttachWidget(QWidget* widget)
{
    m_widget = widget;
    // Shown at once, since SetCursor with the same index returns early and would leave the new
    // widget without it.
    if (m_widget != nullptr)
        m_widget->setCursor(Get(m_current));
}
