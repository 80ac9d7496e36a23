// The window surface: a view of the picture whose pixels are shown in a Qt
// widget. Present copies the pixels into the window's image and asks for a
// repaint; the widget paints the image in its paint event.
#pragma once

#include <memory>

#include "foundation/raster/view_geometry.h"

class QWidget;

// A view whose pixels are shown in a window. Present copies the pixels into
// the window's image and asks for a repaint; the window paints the image in
// its paint event. Qt widgets belong to the GUI thread: attach and present
// there.
class CPaintWindow : public CPaintNormal {
public:
    CPaintWindow();
    ~CPaintWindow() override;

    // Shows this surface in the widget (not owned) from now on; the previous
    // window, if any, is released.
    void AttachWindow(QWidget* window);
    QWidget* GetWindow() const;

    // Copies raster width x raster height pixels (as far as the buffer holds)
    // to the window's image and schedules a repaint. Nothing without a window
    // or without pixels.
    void Present() override;

private:
    class CPresenter;
    std::unique_ptr<CPresenter> presenter;
};
