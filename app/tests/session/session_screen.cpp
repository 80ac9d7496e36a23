// The driver's reads of the X server: where a window is, whether it is shown,
// and the screen's pixels, asked over Xlib within this process. A helper
// program a read (xwininfo, import) took 100-300 ms, longer than the renders
// the sessions time. Compiled alone, for Xlib's macros.
#include "app/tests/session/session_driver.h"

#include <QImage>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "app/tests/start/x_connection.h"

#include <X11/Xutil.h>

// Xlib names a window's map state IsViewable, the name of the driver's own
// function.
constexpr int kMapStateViewable = IsViewable;
#undef IsViewable

namespace {

using x_connection::CXConnection;

struct CImageDestroyer {
    void operator()(XImage* image) const { XDestroyImage(image); }
};

} // namespace

CScreenBox WindowBox(uint32_t window)
{
    const CScreenBox gone = {-1, -1, -1, -1};
    CXConnection x;
    if (x.Get() == nullptr)
        return gone;
    XWindowAttributes attributes{};
    int left = 0, top = 0;
    ::Window child = 0;
    if (XGetWindowAttributes(x.Get(), window, &attributes) == 0 ||
        !XTranslateCoordinates(x.Get(), window, attributes.root, 0, 0, &left, &top, &child) || !x.Answered())
        return gone;
    return {left, top, attributes.width, attributes.height};
}

bool IsViewable(uint32_t window)
{
    CXConnection x;
    if (x.Get() == nullptr)
        return false;
    XWindowAttributes attributes{};
    return XGetWindowAttributes(x.Get(), window, &attributes) != 0 && x.Answered() &&
           attributes.map_state == kMapStateViewable;
}

QImage ScreenArea(const CScreenBox& box)
{
    CXConnection x;
    if (x.Get() == nullptr)
        return QImage();
    Display* display = x.Get();
    const int screen = DefaultScreen(display);
    const int left = std::max(box.x, 0);
    const int top = std::max(box.y, 0);
    const int right = std::min(box.x + box.width, DisplayWidth(display, screen));
    const int bottom = std::min(box.y + box.height, DisplayHeight(display, screen));
    if (right <= left || bottom <= top)
        return QImage();
    const std::unique_ptr<XImage, CImageDestroyer> image(XGetImage(
        display, RootWindow(display, screen), left, top, right - left, bottom - top, AllPlanes, ZPixmap));
    // The private servers run at 24 bits in 32-bit pixels, red highest: the
    // layout of QImage::Format_RGB32.
    if (!image || !x.Answered() || image->bits_per_pixel != 32 || image->red_mask != 0xff0000 ||
        image->green_mask != 0xff00 || image->blue_mask != 0xff)
        return QImage();
    QImage picture(image->width, image->height, QImage::Format_RGB32);
    for (int row = 0; row < image->height; ++row) {
        auto* line = reinterpret_cast<uint32_t*>(picture.scanLine(row));
        std::memcpy(line, image->data + static_cast<size_t>(row) * image->bytes_per_line,
                    static_cast<size_t>(image->width) * 4);
        for (int column = 0; column < image->width; ++column)
            line[column] |= 0xff000000u;
    }
    return picture;
}
