// The canvas cursors: our own cursor files under www/cursor/, read with their
// hot spots by a small reader of the cursor file format (one image of 32 or
// 24 bits a pixel with its AND mask), indexed by ECursor. A file that does
// not read leaves an empty cursor at its index, which shows no pointer.
// GUI thread only (QCursor and QPixmap belong to it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include <QByteArray>
#include <QCursor>
#include <QImage>

class QWidget;

// One cursor image and its hot spot, read from the bytes of a cursor file.
struct CCursorImage {
    QImage image; // ARGB32
    int hotX = 0;
    int hotY = 0;
};

// Reads the first image of a cursor file. False for anything that is not a
// well-formed cursor file of 1 to 256 pixels a side with 24 or 32 bits a
// pixel, or whose hot spot lies outside the image.
bool ReadCursorFile(const QByteArray& bytes, CCursorImage& out);
bool ReadCursorFile(const std::filesystem::path& path, CCursorImage& out);

// The cursor of a file, or false when it does not read.
bool LoadCursorFile(const std::filesystem::path& path, QCursor& out);

class CCursor {
public:
    // Reads every cursor file of the program folder's www/cursor/.
    CCursor();
    // Reads the cursor files of the folder.
    explicit CCursor(const std::filesystem::path& folder);
    // The cursor of an index (the arrow for an unknown index; no pointer for
    // a file that did not read).
    QCursor Get(int32_t index) const;
    // Whether the file of the index was read.
    bool IsLoaded(int32_t index) const;
    // Makes the index current and shows it on the attached widget; false,
    // touching nothing, when it already was current.
    bool SetCursor(int32_t index);
    int32_t Current() const { return m_current; }
    // The widget that shows the current cursor (not owned; null for none).
    void AttachWidget(QWidget* widget);

private:
    void Load(const std::filesystem::path& folder);

    int32_t m_current = 0;
    std::vector<QCursor> m_cursors;
    std::vector<bool> m_loaded;
    QWidget* m_widget = nullptr;
};
