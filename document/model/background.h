// The background image of the picture - a traced photograph or sketch placed
// on the canvas in picture units, shown behind or in front of the drawing,
// moved and zoomed with the mouse - and the canvas and margin colours of the
// document, which live in the same object.
//
// Picture units: the picture spans [0, w] x [0, h] with (w, h) the view's
// aspect factors (CPaintNormalBase::GetAspectFactors); 1.0 is 800 pixels at
// zoom 1. The placement is the image's rectangle in those units.
//
// The background keeps the encoded bytes of the picture it shows and decodes
// its pixels from them, so the picture survives without its file (a document
// opened on another machine, a state restored by undo). `path` only names the
// file the picture came from. The surface base holds the decoded pixels; change
// them only through LoadFromBytes, LoadFromSharedBytes, ChooseImageFile and
// RemoveImage, which keep bytes and pixels together. The bytes are immutable
// and shared: the undo history's entries hold the same buffer.
//
// Threads: the UI thread changes the background and may read it directly.
// Other threads (the paint thread) read it only through a CBackgroundSampler,
// which holds the background's image lock shared from Begin until it ends;
// every change of the image, the placement or the shown flag takes that lock
// exclusively, so a render never sees a half-changed background. A thread
// must not change the background while it holds a sampler of it. The colours
// have a small lock of their own. Layer, opacity, path and the drag state are
// UI-thread data.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "foundation/maths/rectangle.h"
#include "foundation/raster/colour.h"
#include "foundation/raster/paint_surface.h"
#include "foundation/raster/view_geometry.h"
#include "platform/wide_string.h"

// Encoded picture bytes that several owners share and none changes: the
// background that shows them and the undo entries that recorded them.
using CImageBytes = std::shared_ptr<const std::vector<uint8_t>>;

// Where the document asks the user for a file to open. The shell implements
// it with its file dialog; tests use a double.
class COpenFileDialog {
public:
    // Shows the dialog with a filter of "name|patterns|...||" pairs. True with
    // the chosen path when the user confirms, false when the user cancels.
    virtual bool AskOpenFile(const CString& filter, CString& path) = 0;

protected:
    ~COpenFileDialog() = default;
};

// The image's rectangle in picture units.
struct CBackgroundPlacement {
    double left = 0;
    double top = 0;
    double right = 1;
    double bottom = 1;

    double Width() const { return right - left; }
    double Height() const { return bottom - top; }
    bool IsFinite() const;

    bool operator==(const CBackgroundPlacement&) const = default;
};

// An opaque colour of the margin checkerboard.
struct CRgb {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;

    bool operator==(const CRgb&) const = default;
};

// The display colours of the document.
struct CCanvasColours {
    CRgb margin1{220, 255, 220};
    CRgb margin2{220, 220, 255};
    CRgba canvas{255, 255, 255, 200};

    bool operator==(const CCanvasColours&) const = default;
};

// How the background is composed with the drawing.
enum EBackgroundLayer : int32_t {
    BackgroundLayerOriginal = 0, // the document's own opacity
    BackgroundLayerBehind = 1,
    BackgroundLayerInFront = 2,
};

class CBackground : public CPaint {
public:
    // The filter of the open-file dialog.
    static constexpr char16_t kImageFileFilter[] =
        u"Image files|*.bmp;*.jpg;*.jpeg;*.png;*.gif|All files|*.*||";
    // A zoom may not leave the image both narrower and lower than this.
    static constexpr double kMinZoomedExtent = 0.2;
    // Pictures of more pixels than this (8192 x 8192, room for a camera's
    // photograph) are refused from their header before a pixel is decoded: a
    // small file may declare a picture of gigabytes.
    static constexpr int64_t kMaxImagePixels = int64_t{8192} * 8192;
    // The limit in force: kMaxImagePixels unless a test or the fuzz target,
    // which must stay within a smaller memory bound, set a lower one.
    static int64_t MaxImagePixels();
    static void SetMaxImagePixels(int64_t pixels);

    // Shown, no image, placement (0, 0, 1, 1), opacity 0, layer 0; the colours
    // are the defaults, replaced by the saved settings where they exist.
    CBackground();
    ~CBackground() override;

    // Asks for an image file. On OK the background is shown and the file is
    // read and decoded; when that succeeds its bytes and path are kept and the
    // image is fitted to the picture of `view`. A file that cannot be read or
    // decoded leaves the image, its bytes and its path as they were. Returns
    // whether a file was chosen.
    bool ChooseImageFile(COpenFileDialog& dialog, const CPaintNormalBase& view);
    // Reads and decodes an image file; on success keeps its bytes and path
    // and fits the image to the picture of `view`. False, with the image, its
    // bytes, its path and the placement unchanged, when the file cannot be
    // read or decoded.
    bool LoadImageFile(const CString& file, const CPaintNormalBase& view);

    // Decodes encoded picture bytes (any format the surface loads, of at most
    // MaxImagePixels() pixels) and, when that succeeds, keeps them as the
    // image's bytes. False, with the image, its bytes and the placement
    // unchanged, when they do not decode.
    bool LoadFromBytes(std::vector<uint8_t> bytes);
    // The same for shared bytes, which the background then shares: bytes
    // that it holds already, or equal ones, are taken without decoding.
    bool LoadFromSharedBytes(const CImageBytes& bytes);
    // Takes the other background's image - pixels and bytes, shared - without
    // decoding it again; none when the other has none.
    void CopyImageFrom(const CBackground& other);
    // The encoded bytes of the present image; empty when there is none.
    const std::vector<uint8_t>& GetImageBytes() const;
    // The same bytes, shared; null when there is no image.
    CImageBytes GetSharedImageBytes() const { return m_imageBytes; }
    bool HasImage() const { return HasPixels(); }
    // Frees the pixels and the bytes and empties the path.
    void RemoveImage();

    // The placement that fits an image of iw x ih pixels into the picture of
    // `view`, keeping its aspect: full width and centred vertically when the
    // image is relatively wider than the picture, else full height and
    // centred horizontally. A view or image without pixels gets the whole
    // picture.
    static CBackgroundPlacement FitPlacement(const CPaintNormalBase& view, int imageWidth, int imageHeight);

    // Draws the image into `target`, whose view is `view`, through the
    // target's blending, outside `excluded` (surface pixels; null for none).
    // The target's current alpha is left at 255.
    void PaintTo(CPaint& target, const CPaintNormalBase& view, const CRectangle* excluded) const;

    // A background drag begins at picture position (x, y): the position and
    // the present placement become the drag's start.
    void BeginDrag(double x, double y);
    // A drag step to picture position (x, y): the start placement moved by the
    // pointer's displacement, kept inside the picture with its size unchanged.
    // False when the placement does not change; otherwise it is stored and
    // (dx, dy) receive its displacement since the drag start.
    bool MoveImage(const CPaintNormalBase& view, double& dx, double& dy, double x, double y);
    // Scales the placement by `factor` about picture position (x, y). The
    // factor never lets the image outgrow the picture in its tighter
    // direction; a result both narrower and lower than kMinZoomedExtent is
    // refused; the result is put back inside the picture. True when the
    // placement changed.
    bool ZoomAt(const CPaintNormalBase& view, double factor, double x, double y);

    // The placement (UI thread; other threads read it through a sampler).
    CBackgroundPlacement GetPlacement() const { return m_placement; }
    void SetPlacement(const CBackgroundPlacement& placement);
    bool IsShown() const { return m_shown; }
    void SetShown(bool shown);

    // The display colours; any thread.
    CCanvasColours GetColours() const;
    void SetColours(const CCanvasColours& colours);

    // Opacity of the image over the drawing, 0..255.
    uint8_t opacity = 0;
    EBackgroundLayer layer = BackgroundLayerOriginal;
    // The file the image came from; empty when none.
    CString path;
    // Where the present background drag began, in picture units.
    double dragStartX = 0;
    double dragStartY = 0;
    CBackgroundPlacement dragStartPlacement;

private:
    friend class CBackgroundSampler;

    void LoadSavedColours();

    mutable std::shared_mutex m_imageLock;
    bool m_shown = true;
    CBackgroundPlacement m_placement;
    // Null when there is no image.
    CImageBytes m_imageBytes;

    mutable std::mutex m_colourLock;
    CCanvasColours m_colours;
};

// One pixel of the background at a target position.
struct CBackgroundSample {
    int x = 0;
    int y = 0;
    CRgba colour;
};

// Walks the background's pixels over a target surface of a view. Positions are
// the target's pixels (content pixel minus the view's scroll). The image is
// mapped by integer pixel rectangles with a source column per target column and
// a source row per target row, so no pixel costs floating-point work.
//
// After a Begin that found something to walk, the sampler holds the
// background's image lock (shared) until it is destroyed or begun again; one
// thread uses a sampler.
class CBackgroundSampler {
public:
    CBackgroundSampler() = default;
    ~CBackgroundSampler();
    CBackgroundSampler(const CBackgroundSampler&) = delete;
    CBackgroundSampler& operator=(const CBackgroundSampler&) = delete;

    // Prepares the walk over the visible part of the placement, minus
    // `excluded` (target pixels; null for none). False when there is nothing
    // to sample: no pixels, hidden, or the placement shows nowhere.
    bool Begin(const CPaintNormalBase& view, const CBackground& background, const CRectangle* excluded);
    // The next pixel, row by row and left to right within each rectangle;
    // false when the walk is over.
    bool Next(CBackgroundSample& sample);
    // The pixel at target position (x, y): transparent black (alpha 0) outside
    // the walked rectangles.
    CRgba MoveTo(int x, int y);

    // The visible part of the placement, before the exclusion (empty when
    // Begin returned false).
    const CRectangle& GetTargetRect() const { return m_target; }

private:
    void Reset();
    bool Prepare(const CPaintNormalBase& view, const CBackground& background, const CRectangle* excluded);
    bool InRectangles(int x, int y) const;
    // The source row of target row y (cached per row).
    void SelectRow(int y);
    CRgba ReadColumn(int x) const;

    std::shared_lock<std::shared_mutex> m_hold;
    const CBackground* m_background = nullptr;
    CRectangle m_target{0, 0, -1, -1};
    CRectangle m_rects[4];
    int m_rectCount = 0;
    // Placement in target pixels, inclusive.
    int64_t m_left = 0;
    int64_t m_top = 0;
    int64_t m_right = 0;
    int64_t m_bottom = 0;
    // Source column of each target column of m_target.
    std::vector<int32_t> m_sourceColumn;
    // The row selected last.
    int m_rowY = 0;
    bool m_rowValid = false;
    const uint8_t* m_rowPixels = nullptr;
    const uint8_t* m_rowAlpha = nullptr;
    // The walk's position.
    int m_rectIndex = 0;
    int m_x = 0;
    int m_y = 0;
};
