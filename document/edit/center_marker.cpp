/*
 * Draws a centre icon on the canvas and moves it while the mouse drags it. The position is kept in
 * picture units, and the icon's top-left content pixel is worked out again from it on placing,
 * painting and dragging. Init has to bind a surface before painting, hit tests or drags do
 * anything. Painting records OnPressed as the handler of the drawn pixels; a press stores the
 * starting point from which OnDrag computes each new position.
 */
#include "document/edit/center_marker.h"

#include <cmath>

#include "foundation/raster/transform.h"
#include "foundation/raster/view_geometry.h"

namespace {

// Plain-marker geometry: a ring about the centre and a cross through it.
constexpr double kRingOuter = 20.0;
constexpr double kRingInner = 16.0;
constexpr int kCrossHalfWidth = 1;
constexpr int kCrossReach = 28;

} // namespace

void CCenterMarker::DrawPlainIcon(std::array<uint8_t, kSize * kSize * 3>& rgb)
{
    const double centre = (kSize - 1) / 2.0;
    for (int row = 0; row < kSize; ++row) {
        for (int column = 0; column < kSize; ++column) {
            const double d = std::hypot(column - centre, row - centre);
            const bool ring = d <= kRingOuter && d >= kRingInner;
            // The cross is centred on pixel 32, so its bars cover pixels 31 to 33 across and 4 to
            // 60 along, while the ring is measured from 31.5, the middle of pixels 0 to 63.
            const int dx = std::abs(column - kSize / 2);
            const int dy = std::abs(row - kSize / 2);
            const bool cross =
                (dx <= kCrossHalfWidth && dy <= kCrossReach) || (dy <= kCrossHalfWidth && dx <= kCrossReach);
            uint8_t* p = rgb.data() + (row * kSize + column) * 3;
            p[0] = ring || cross ? 220 : 255;
            p[1] = ring || cross ? 30 : 255;
            p[2] = ring || cross ? 30 : 255;
        }
    }
}

void CCenterMarker::Init(CPaintNormal& surface, const char16_t* iconPath, ECursor over, ECursor elsewhere)
{
    m_surface = &surface;
    cursorOver = over;
    cursorElsewhere = elsewhere;
    dragging = false;
    placed = false;
    CPaint picture;
    if (iconPath == nullptr || !picture.LoadImageFile(iconPath)) {
        DrawPlainIcon(icon);
        return;
    }
    for (int row = 0; row < kSize; ++row) {
        for (int column = 0; column < kSize; ++column) {
            uint8_t* p = icon.data() + (row * kSize + column) * 3;
            picture.GetPixel(column, row, p[0], p[1], p[2]);
        }
    }
}

double CCenterMarker::Scale() const
{
    return m_surface != nullptr ? m_surface->zoom * 800.0 : 800.0;
}

void CCenterMarker::SetPosition(double newX, double newY)
{
    x = newX;
    y = newY;
    m_startX = newX;
    m_startY = newY;
    m_originX = RoundToPixel(x * Scale()) - kSize / 2;
    m_originY = RoundToPixel(y * Scale()) - kSize / 2;
    placed = true;
}

void CCenterMarker::Paint()
{
    if (!placed || m_surface == nullptr)
        return;
    // The zoom may have changed since the marker was placed, which moves its content pixel; hit
    // tests read the same origin.
    m_originX = RoundToPixel(x * Scale()) - kSize / 2;
    m_originY = RoundToPixel(y * Scale()) - kSize / 2;
    m_surface->currentObjectInfo.Reset();
    m_surface->currentObjectInfo.Set(0, this, &CallMemberHandler<CCenterMarker, &CCenterMarker::OnPressed>,
                                     0);
    m_surface->recordingSuspended = false;
    m_surface->DrawIcon64(m_originX - m_surface->scrollX, m_originY - m_surface->scrollY, icon.data());
    // Pixels drawn after this must not be recorded as the marker's.
    m_surface->ResetCurrentObjectInfo();
}

const uint8_t* CCenterMarker::IconPixelAt(int windowX, int windowY) const
{
    if (m_surface == nullptr)
        return nullptr;
    const int column = windowX + m_surface->scrollX - m_originX;
    const int row = windowY + m_surface->scrollY - m_originY;
    if (column < 0 || row < 0 || column >= kSize || row >= kSize)
        return nullptr;
    return icon.data() + (row * kSize + column) * 3;
}

bool CCenterMarker::HitTest(int windowX, int windowY) const
{
    const uint8_t* p = placed ? IconPixelAt(windowX, windowY) : nullptr;
    return p != nullptr && !(p[0] == 255 && p[1] == 255 && p[2] == 255);
}

bool CCenterMarker::OnPressed(int windowX, int windowY, intptr_t)
{
    if (!placed || m_surface == nullptr)
        return false;
    dragging = true;
    // The press is kept in picture units with the scroll added, so scrolling during a drag still
    // moves the marker by the right distance.
    m_pressX = (windowX + m_surface->scrollX) / Scale();
    m_pressY = (windowY + m_surface->scrollY) / Scale();
    m_startX = x;
    m_startY = y;
    return true;
}

bool CCenterMarker::OnDrag(int windowX, int windowY)
{
    if (!placed || !dragging || m_surface == nullptr)
        return false;
    // Each step starts from the position at the press, not from the last step, so rounding does
    // not add up. At zoom 1, a marker at 0.5 pressed at content pixel 410 and dragged to 450 goes
    // to 0.5 + 0.5625 - 0.5125 = 0.55.
    x = m_startX + (windowX + m_surface->scrollX) / Scale() - m_pressX;
    y = m_startY + (windowY + m_surface->scrollY) / Scale() - m_pressY;
    m_originX = RoundToPixel(x * Scale()) - kSize / 2;
    m_originY = RoundToPixel(y * Scale()) - kSize / 2;
    return true;
}

ECursor CCenterMarker::CursorAt(int windowX, int windowY) const
{
    return HitTest(windowX, windowY) ? cursorOver : cursorElsewhere;
}
