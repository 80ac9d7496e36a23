// The operations behind the display tab of the tool panel and its keys:
// fitting the view to the drawing, the selection or the canvas, re-rendering,
// the canvas aspect ratio (which shrinks a drawing that would no longer fit),
// the margin and canvas colours, and the background image commands.
//
// The margin and canvas colour words store every value, but only a value
// sent while the user drags (urgency 4) redraws and is saved; the page sends
// a chosen colour as such a value before its final one.
//
// An image that fails to load reports no success, so that nothing is recorded
// for it.
//
// Threads: the user-interface thread only.
#pragma once

#include <cstdint>

#include "foundation/threads/background_thread.h"
#include "platform/wide_string.h"

class CLumivor;
struct CCanvasColours;

// The display and background operations as the command words reach them.
class CDisplayOperations {
public:
    virtual void OnZoomAll(bool all) = 0;
    virtual void OnZoomFile() = 0;
    virtual void OnRefresh() = 0;
    virtual bool OnDisplayAspectRatio(double aspect, EUpdateUrgency urgency) = 0;
    virtual void OnDisplayMarginColor1(int32_t red, int32_t green, int32_t blue, EUpdateUrgency urgency) = 0;
    virtual void OnDisplayMarginColor2(int32_t red, int32_t green, int32_t blue, EUpdateUrgency urgency) = 0;
    virtual void OnDisplayCanvasColor(int32_t red, int32_t green, int32_t blue, int32_t alpha,
                                      EUpdateUrgency urgency) = 0;
    virtual void OnDisplayMarginCanvasColorDefault() = 0;
    virtual bool OnBackgroundSet(CString& path) = 0;
    virtual void OnBackgroundRemove() = 0;
    virtual void OnBackgroundToTopRate(int32_t rate, EUpdateUrgency urgency) = 0;
    virtual void OnBackgroundMoveZoom(bool on) = 0;
    virtual void OnBackgroundToggleToForeground() = 0;
    virtual void OnBackgroundToggleToBackground() = 0;
    virtual void OnBackgroundUseOriginalSettings() = 0;
    virtual void OnBackgroundForbidden(bool forbidden) = 0;

protected:
    ~CDisplayOperations() = default;
};

class CDisplayCommands final : public CDisplayOperations {
public:
    // The cursor of the background move-and-zoom mode.
    static constexpr int32_t kBackgroundCursor = 37;
    // Extra wheel amounts of the fits: the drawing and the selection fill the
    // view well inside it, the canvas a little smaller than the window.
    static constexpr int kZoomAllWheel = -300;
    static constexpr int kZoomFileWheel = -10;

    explicit CDisplayCommands(CLumivor& document) : m_document(document) {}
    CDisplayCommands(const CDisplayCommands&) = delete;
    CDisplayCommands& operator=(const CDisplayCommands&) = delete;

    // Fits the box of all points (all) or of the selected ones into the view;
    // nothing when there is no such point.
    void OnZoomAll(bool all) override;
    void OnZoomFile() override;
    // Renders everything again, showing the present buffers meanwhile.
    void OnRefresh() override;
    // Applies a final aspect ratio (height / width); a drawing that would
    // leave the new canvas is scaled down about the origin to fit. Values
    // while dragging, and aspects that are not positive and finite, do
    // nothing; false then.
    bool OnDisplayAspectRatio(double aspect, EUpdateUrgency urgency) override;

    void OnDisplayMarginColor1(int32_t red, int32_t green, int32_t blue, EUpdateUrgency urgency) override;
    void OnDisplayMarginColor2(int32_t red, int32_t green, int32_t blue, EUpdateUrgency urgency) override;
    void OnDisplayCanvasColor(int32_t red, int32_t green, int32_t blue, int32_t alpha,
                              EUpdateUrgency urgency) override;
    void OnDisplayMarginCanvasColorDefault() override;

    // Asks for an image file and shows it as the background. True, with the
    // image's path, only when an image was chosen and loaded.
    bool OnBackgroundSet(CString& path) override;
    void OnBackgroundRemove() override;
    // rate: the opacity over the drawing, 0..255 (clamped).
    void OnBackgroundToTopRate(int32_t rate, EUpdateUrgency urgency) override;
    void OnBackgroundMoveZoom(bool on) override;
    void OnBackgroundToggleToForeground() override;
    void OnBackgroundToggleToBackground() override;
    void OnBackgroundUseOriginalSettings() override;
    void OnBackgroundForbidden(bool forbidden) override;

private:
    // Fits the rectangle into the view and runs the scale-change step.
    void FitIntoView(double left, double top, double right, double bottom, int wheel, bool scaleStep);
    // The whole canvas of the present aspect.
    void FitCanvas(int wheel, bool scaleStep);
    // The largest x and y over the follow roots of every point.
    void GetDrawingExtent(double& maxX, double& maxY) const;
    void ScaleDrawing(double factor);
    // Shows a hidden background (redraw, urgency 1).
    void ShowBackground();
    void ShowWithLayer(int32_t layer);
    void SaveColours() const;
    // Stores the colours; a value while dragging also redraws and is saved.
    void ApplyColours(const CCanvasColours& colours, EUpdateUrgency urgency);

    CLumivor& m_document;
};
