// The status text in the top-left corner of the canvas: a line of at most
// 300 x 14 pixels, drawn black with a white outline so that it reads on any
// picture.
//
// The text is rasterised white on black; a pixel whose red is above 128 is a
// text pixel (1); every other pixel that touches a text pixel among its
// eight neighbours becomes outline (2); the rest lets the canvas show
// through (0). Stamp writes the mask into the document's pixels at every
// present and keeps the canvas pixels it covered, so that SetText can change
// the text later by recomposing only this corner, without a new present.
//
// GUI thread only.
#pragma once

#include <QImage>
#include <array>
#include <cstdint>

#include "platform/wide_string.h"

class CPaint;

class CStatusOverlay {
public:
    static constexpr int kWidth = 300;
    static constexpr int kHeight = 14;
    enum ECell : uint8_t { CellCanvas = 0, CellText = 1, CellOutline = 2 };
    using CMask = std::array<std::array<uint8_t, kWidth>, kHeight>;

    CStatusOverlay();

    // Rasterises the text, builds the mask and returns the corner composed of
    // the kept canvas pixels and the mask. A non-empty text clears the
    // cleared mark.
    const QImage& SetText(const CString& text);
    // Writes the mask into the paint's top-left corner (text black, outline
    // white) after keeping the pixels it covers; outside the picture they
    // read as black.
    void Stamp(CPaint& paint);

    // The mask of a rasterised text (kWidth x kHeight, any format).
    static CMask BuildMask(const QImage& raster);

    const CMask& Mask() const { return m_mask; }
    const QImage& Composed() const { return m_composed; }
    bool IsCleared() const { return m_cleared; }
    void MarkCleared() { m_cleared = true; }

private:
    void Compose();

    bool m_cleared = true;
    QImage m_saved;    // the canvas pixels under the corner
    QImage m_composed; // the corner as shown
    CMask m_mask{};
};
