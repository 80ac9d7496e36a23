// The zoom-centre and rotate-centre markers: 64 x 64 icons on the canvas that
// show the centre of the zoom and rotate tools and that the user may drag.
//
// Rules: the icon is red, green, blue bytes, top row first; pure white pixels
// are transparent, both when drawn and when hit. The position is in picture
// units (1.0 is 800 pixels at zoom 1); the pixel origin is the icon's top-left
// content pixel. A marker that is not placed neither draws nor answers the
// mouse. One marker is dragged at a time; the document clears the dragging
// flag when the button is released.
//
// Threads: the user-interface thread only.
#pragma once

#include <array>
#include <cstdint>

#include "document/model/cursor_names.h"
#include "foundation/raster/paint_surface.h"

class CPaintNormal;

class CCenterMarker : public CPixelHandlerObject {
public:
    static constexpr int kSize = 64;

    CCenterMarker() = default;
    CCenterMarker(const CCenterMarker&) = delete;
    CCenterMarker& operator=(const CCenterMarker&) = delete;

    // Binds the marker to its surface and cursors and loads the icon's
    // top-left 64 x 64 pixels (outside the picture black). A file that does not
    // load gives the plain marker drawn in code. Hidden, not dragging.
    void Init(CPaintNormal& surface, const char16_t* iconPath, ECursor over, ECursor elsewhere);
    // Places the marker at a picture position and shows it.
    void SetPosition(double x, double y);
    void Hide() { placed = false; }
    bool IsPlaced() const { return placed; }
    // Draws the icon into the surface with the marker as the press handler of
    // its pixels, and remembers where it was drawn.
    void Paint();
    // The press handler: starts a drag at window pixel (x, y).
    bool OnPressed(int x, int y, intptr_t argument = 0);
    // Whether window pixel (x, y) lies on a drawn pixel of the icon.
    bool HitTest(int x, int y) const;
    // A drag step to window pixel (x, y); false when not dragging.
    bool OnDrag(int x, int y);
    // The cursor at window pixel (x, y): the "over" cursor on the icon, the
    // other one elsewhere.
    ECursor CursorAt(int x, int y) const;

    // The plain marker: a red ring with a cross on white.
    static void DrawPlainIcon(std::array<uint8_t, kSize * kSize * 3>& rgb);

    std::array<uint8_t, kSize * kSize * 3> icon{};
    double x = 0;
    double y = 0;
    bool placed = false;
    bool dragging = false;
    ECursor cursorOver = CursorArrow;
    ECursor cursorElsewhere = CursorArrow;

private:
    double Scale() const;
    // The icon pixel under window pixel (x, y), or null outside the square.
    const uint8_t* IconPixelAt(int x, int y) const;

    CPaintNormal* m_surface = nullptr;
    double m_pressX = 0;
    double m_pressY = 0;
    double m_startX = 0;
    double m_startY = 0;
    int m_originX = 0;
    int m_originY = 0;
};
