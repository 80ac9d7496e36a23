/*
 * Loads an encoded picture, places it in picture units and yields its pixels in a target view's
 * coordinates. The file, raw-byte and shared-byte loads all end in one routine that decodes under
 * the exclusive image lock and keeps the bytes only after success. Fit, drag and zoom each compute
 * a new rectangle and store it through SetPlacement. Painting works the other way round: a sampler
 * takes the image lock shared, turns the rectangle into target pixels, builds a source column
 * table and then hands out pixels until it is reset or destroyed.
 */
#include "document/model/background.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "foundation/raster/transform.h"
#include "foundation/stream/object_stream.h"
#include "foundation/stream/settings.h"

namespace {

// One limit for the whole process; each decode reads it anew, so a change does not touch images
// already loaded.
std::atomic<int64_t> g_maxImagePixels{CBackground::kMaxImagePixels};

// Reads a whole file. False when it cannot be opened, read or held in memory.
bool ReadFileBytes(const CString& path, std::vector<uint8_t>& bytes)
{
    CMyFile file;
    if (path.IsEmpty() || !file.Open(path.GetString(), CMyFile::kOpenRead))
        return false;
    const uint32_t length = file.GetLength();
    try {
        bytes.resize(length);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // An empty file counts as a failure, and so does a read shorter than the reported length.
    return length > 0 && file.Read(bytes.data(), length) == length;
}

// Keeps an extent that starts at `start` inside [0, limit]: a far edge past
// the limit is put on it, then a start below 0 is put at 0.
double KeepInside(double start, double extent, double limit)
{
    // With limit 1, start 0.9 and extent 0.3 give min(0.9, 0.7) = 0.7. An extent longer than the
    // limit makes the inner value negative, so the start becomes 0 and the far edge overhangs.
    return std::max(0.0, std::min(start, limit - extent));
}

// Puts [low, high] back inside [0, limit]: an extent at least as long as the
// limit becomes [0, limit]; otherwise it is shifted in.
void ShiftInside(double& low, double& high, double limit)
{
    if (high - low >= limit) {
        low = 0;
        high = limit;
    } else if (low < 0) {
        // The far edge moves first, while low still holds the overshoot: [-0.1, 0.4] becomes [0,
        // 0.5]. The branch below depends on the same order with the edges swapped.
        high -= low;
        low = 0;
    } else if (high > limit) {
        low -= high - limit;
        high = limit;
    }
}

// Source index of a target offset: offset x (size - 1) / span in integers, the
// nearest lower pixel. A span of 0 (a placement one pixel thin) maps to 0.
int32_t SourceIndex(int64_t offset, int64_t span, int size)
{
    if (span <= 0 || size <= 1)
        return 0;
    // Offset 0 gives the first source pixel and offset == span the last. For size 200 and span 99,
    // offset 50 gives 50 * 199 / 99 = 100. The clamp catches offsets outside the span.
    const int64_t index = offset * (size - 1) / span;
    return static_cast<int32_t>(std::clamp<int64_t>(index, 0, size - 1));
}

} // namespace

// ---------------------------------------------------------------------------
// CBackgroundPlacement

bool CBackgroundPlacement::IsFinite() const
{
    return std::isfinite(left) && std::isfinite(top) && std::isfinite(right) && std::isfinite(bottom);
}

// ---------------------------------------------------------------------------
// CBackground

CBackground::CBackground()
{
    LoadSavedColours();
}

CBackground::~CBackground() = default;

void CBackground::LoadSavedColours()
{
    // Starts from the struct's default colours, so a component the loaders leave alone keeps its
    // default. The finished set is then published in one step under the colour lock.
    CCanvasColours colours;
    LoadBackgroundMarginColor(colours.margin1.red, colours.margin1.green, colours.margin1.blue,
                              colours.margin2.red, colours.margin2.green, colours.margin2.blue);
    LoadCanvasColor(colours.canvas.red, colours.canvas.green, colours.canvas.blue, colours.canvas.alpha);
    SetColours(colours);
}

bool CBackground::ChooseImageFile(COpenFileDialog& dialog, const CPaintNormalBase& view)
{
    CString chosen;
    if (!dialog.AskOpenFile(CString(kImageFileFilter), chosen))
        return false;
    // Set before the load, so the background stays shown even when the chosen file fails to load.
    SetShown(true);
    LoadImageFile(chosen, view);
    return true;
}

bool CBackground::LoadImageFile(const CString& file, const CPaintNormalBase& view)
{
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(file, bytes) || !LoadFromBytes(std::move(bytes)))
        return false;
    // Reached only after a successful decode: the buffer size now is the new image's, which the
    // fit needs.
    path = file;
    SetPlacement(FitPlacement(view, GetBufferWidth(), GetBufferHeight()));
    return true;
}

int64_t CBackground::MaxImagePixels()
{
    return g_maxImagePixels.load();
}

void CBackground::SetMaxImagePixels(int64_t pixels)
{
    g_maxImagePixels.store(pixels);
}

bool CBackground::LoadFromBytes(std::vector<uint8_t> bytes)
{
    if (bytes.empty() || bytes.size() > CMyFile::kMaxLength)
        return false;
    return LoadFromSharedBytes(std::make_shared<const std::vector<uint8_t>>(std::move(bytes)));
}

bool CBackground::LoadFromSharedBytes(const CImageBytes& bytes)
{
    // The size is bounded before it is narrowed to 32 bits for the write below.
    if (bytes == nullptr || bytes->empty() || bytes->size() > CMyFile::kMaxLength)
        return false;
    // The picture shown already: only the bytes' owner changes, so that the
    // background and whoever handed the bytes over share one copy.
    if (m_imageBytes != nullptr && HasPixels() && (m_imageBytes == bytes || *m_imageBytes == *bytes)) {
        // Equal bytes mean the decoded pixels are already right, so only the pointer is swapped.
        // Samplers read the pixels and not this pointer, but the change still follows the rule of
        // the exclusive lock.
        std::unique_lock lock(m_imageLock);
        m_imageBytes = bytes;
        return true;
    }
    CMyFile memory;
    memory.Open(nullptr, CMyFile::kOpenMemory);
    if (memory.Write(bytes->data(), static_cast<uint32_t>(bytes->size())) != bytes->size())
        return false;
    // Taken only now, so that filling the memory file does not hold up a painting thread; the
    // decode itself replaces the pixels and needs the lock.
    std::unique_lock lock(m_imageLock);
    if (!LoadImage(memory, MaxImagePixels()))
        return false;
    m_imageBytes = bytes;
    return true;
}

// The reference points into the shared buffer and lasts only as long as some owner keeps it. A
// caller that needs the bytes across a load or removal should hold GetSharedImageBytes instead.
const std::vector<uint8_t>& CBackground::GetImageBytes() const
{
    static const std::vector<uint8_t> kNone;
    return m_imageBytes != nullptr ? *m_imageBytes : kNone;
}

void CBackground::CopyImageFrom(const CBackground& other)
{
    if (&other == this)
        return;
    // Only this object's lock is taken; the other is read without its own, so the call belongs on
    // the thread that changes both. Placement, path and shown flag are not copied.
    std::unique_lock lock(m_imageLock);
    if (!other.HasPixels()) {
        FreeBuffers();
        m_imageBytes.reset();
        return;
    }
    SetAlphaEnabled(other.IsAlphaEnabled());
    CopyRasterFrom(other);
    m_imageBytes = other.m_imageBytes;
}

void CBackground::RemoveImage()
{
    std::unique_lock lock(m_imageLock);
    FreeBuffers();
    m_imageBytes.reset();
    path.Empty();
}

CBackgroundPlacement CBackground::FitPlacement(const CPaintNormalBase& view, int imageWidth, int imageHeight)
{
    double w, h;
    view.GetAspectFactors(w, h);
    int pixelWidth, pixelHeight;
    view.GetPixelSize(pixelWidth, pixelHeight);
    CBackgroundPlacement fit{0, 0, w, h};
    // Also keeps the divisions below from meeting a zero.
    if (imageWidth < 1 || imageHeight < 1 || pixelWidth < 1 || pixelHeight < 1)
        return fit;
    // Aspects are compared by cross-multiplying in 64 bits, without rounding. For a 800 x 600 view
    // with factors 1 and 0.75, a 1600 x 400 image is shown 200 high: m = 400 / 600 / 2 = 1/3, so
    // top is 0.25 and bottom 0.5. Equal aspects take the else branch with a margin of 0.
    const int64_t W = pixelWidth, H = pixelHeight, iw = imageWidth, ih = imageHeight;
    // The margins are fractions of the view's side; in picture units they are
    // that fraction of the picture's side.
    if (W * ih < H * iw) {
        const int64_t shownHeight = W * ih / iw;
        const double m = static_cast<double>(H - shownHeight) / static_cast<double>(H) * 0.5;
        fit.right = std::min(w, 1.0);
        fit.top = m * h;
        fit.bottom = h - m * h;
    } else {
        const int64_t shownWidth = H * iw / ih;
        const double m = static_cast<double>(W - shownWidth) / static_cast<double>(W) * 0.5;
        fit.left = m * w;
        fit.right = w - m * w;
    }
    return fit;
}

void CBackground::PaintTo(CPaint& target, const CPaintNormalBase& view, const CRectangle* excluded) const
{
    // Set before the early return, so the target's alpha ends at 255 even when nothing is drawn.
    target.color.alpha = 255;
    CBackgroundSampler sampler;
    if (!sampler.Begin(view, *this, excluded))
        return;
    CBackgroundSample sample;
    // The sampler keeps the shared image lock for the whole loop, so the image and placement
    // cannot change between two pixels.
    while (sampler.Next(sample)) {
        target.SetPixel(sample.x, sample.y, sample.colour.red, sample.colour.green, sample.colour.blue,
                        sample.colour.alpha);
    }
}

void CBackground::BeginDrag(double x, double y)
{
    dragStartX = x;
    dragStartY = y;
    dragStartPlacement = m_placement;
}

bool CBackground::MoveImage(const CPaintNormalBase& view, double& dx, double& dy, double x, double y)
{
    const CBackgroundPlacement& start = dragStartPlacement;
    if (!std::isfinite(x) || !std::isfinite(y) || !start.IsFinite())
        return false;
    double w, h;
    view.GetAspectFactors(w, h);
    // Each step is computed from the drag's start, not from the last step, so clamping does not
    // add up and a pointer that comes back finds the image where it was. Start 0.2, width 0.5 and
    // a pointer moved by 0.6 in a picture 1 wide give left 0.5 and dx 0.3.
    const double left = KeepInside(start.left + (x - dragStartX), start.Width(), w);
    const double top = KeepInside(start.top + (y - dragStartY), start.Height(), h);
    const CBackgroundPlacement moved{left, top, left + start.Width(), top + start.Height()};
    // dx and dy are left untouched on this path.
    if (moved == m_placement)
        return false;
    SetPlacement(moved);
    dx = left - start.left;
    dy = top - start.top;
    return true;
}

bool CBackground::ZoomAt(const CPaintNormalBase& view, double factor, double x, double y)
{
    const CBackgroundPlacement current = m_placement;
    const double width = current.Width(), height = current.Height();
    // A placement without extent (a damaged file) cannot be scaled.
    if (!std::isfinite(factor) || !(factor > 0) || !std::isfinite(x) || !std::isfinite(y) ||
        !current.IsFinite() || !(width > 0) || !(height > 0))
        return false;
    double w, h;
    view.GetAspectFactors(w, h);
    // For a 0.5 x 0.25 placement in a 1 x 0.75 picture the limits are 2 and 3, so a request of 4
    // becomes 2.
    factor = std::min({factor, w / width, h / height});
    // Every edge keeps its scaled distance from (x, y), so that point stays fixed: left 0.2 about
    // x 0.4 with factor 2 becomes 0. The shift below may still move it.
    CBackgroundPlacement scaled{x + (current.left - x) * factor, y + (current.top - y) * factor,
                                x + (current.right - x) * factor, y + (current.bottom - y) * factor};
    if (scaled.Width() < kMinZoomedExtent && scaled.Height() < kMinZoomedExtent)
        return false;
    ShiftInside(scaled.left, scaled.right, w);
    ShiftInside(scaled.top, scaled.bottom, h);
    if (scaled == current)
        return false;
    SetPlacement(scaled);
    return true;
}

void CBackground::SetPlacement(const CBackgroundPlacement& placement)
{
    // Waits until all samplers of this background have let go; calling this from a thread that
    // holds one would block on itself.
    std::unique_lock lock(m_imageLock);
    m_placement = placement;
}

void CBackground::SetShown(bool shown)
{
    std::unique_lock lock(m_imageLock);
    m_shown = shown;
}

CCanvasColours CBackground::GetColours() const
{
    // The set is copied under the lock, so a reader cannot get a mix of old and new colours.
    std::lock_guard lock(m_colourLock);
    return m_colours;
}

void CBackground::SetColours(const CCanvasColours& colours)
{
    std::lock_guard lock(m_colourLock);
    m_colours = colours;
}

// ---------------------------------------------------------------------------
// CBackgroundSampler

CBackgroundSampler::~CBackgroundSampler() = default;

void CBackgroundSampler::Reset()
{
    // Unlocking a lock that is not owned throws, hence the test.
    if (m_hold.owns_lock())
        m_hold.unlock();
    m_background = nullptr;
    m_target = CRectangle{0, 0, -1, -1};
    m_rectCount = 0;
    m_sourceColumn.clear();
    // The cached row pointers lead into the previous image's buffers and must not be used after
    // the lock is gone.
    m_rowValid = false;
    m_rectIndex = 0;
}

bool CBackgroundSampler::Begin(const CPaintNormalBase& view, const CBackground& background,
                               const CRectangle* excluded)
{
    // Lets go of an earlier walk's lock first; otherwise beginning again on the same background
    // would lock it twice from one thread.
    Reset();
    m_hold = std::shared_lock(background.m_imageLock);
    if (Prepare(view, background, excluded))
        return true;
    // Nothing to walk: the lock is not kept.
    Reset();
    // The Reset also empties m_target, which Prepare has already set when it is the exclusion that
    // leaves nothing.
    return false;
}

bool CBackgroundSampler::Prepare(const CPaintNormalBase& view, const CBackground& background,
                                 const CRectangle* excluded)
{
    if (!background.m_shown || !background.HasPixels())
        return false;

    // The placement in target pixels (inclusive bounds).
    const CBackgroundPlacement& p = background.m_placement;
    const double scale = view.zoom * 800;
    // Rounding comes before the scroll is subtracted, so scrolling moves the image by whole pixels
    // without changing its size. Left 0.25 at zoom 2 with scroll 100 gives 0.25 * 1600 - 100 =
    // 300.
    m_left = static_cast<int64_t>(RoundToPixel(p.left * scale)) - view.scrollX;
    m_top = static_cast<int64_t>(RoundToPixel(p.top * scale)) - view.scrollY;
    m_right = static_cast<int64_t>(RoundToPixel(p.right * scale)) - view.scrollX;
    m_bottom = static_cast<int64_t>(RoundToPixel(p.bottom * scale)) - view.scrollY;

    // The visible area: the target's raster, limited to the picture.
    int pictureWidth, pictureHeight;
    view.GetPixelSize(pictureWidth, pictureHeight);
    // A view 500 wide on a picture 800 wide, scrolled by 400, has min(500, 400) - 1 = 399 as its
    // last column.
    const int64_t visibleRight =
        std::min<int64_t>(view.width, static_cast<int64_t>(pictureWidth) - view.scrollX) - 1;
    const int64_t visibleBottom =
        std::min<int64_t>(view.height, static_cast<int64_t>(pictureHeight) - view.scrollY) - 1;
    const int64_t left = std::max<int64_t>(m_left, 0), top = std::max<int64_t>(m_top, 0);
    const int64_t right = std::min(m_right, visibleRight), bottom = std::min(m_bottom, visibleBottom);
    if (right < left || bottom < top)
        return false;
    m_target = CRectangle{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
                          static_cast<int32_t>(bottom)};

    // Cutting one rectangle out of another leaves at most four pieces, the size of m_rects.
    if (excluded != nullptr)
        m_target.Subtract(m_rects, m_rectCount, *excluded);
    else
        m_rects[0] = m_target, m_rectCount = 1;

    m_background = &background;
    const int imageWidth = background.GetBufferWidth();
    // One entry for each visible column, indexed from m_target.left but mapped from the unclipped
    // placement, so an image partly out of view is cropped and not squeezed. With m_left -50,
    // m_right 49 and 200 source columns, x = 0 reads column 100.
    m_sourceColumn.resize(static_cast<size_t>(m_target.right - m_target.left) + 1);
    for (int x = m_target.left; x <= m_target.right; ++x)
        m_sourceColumn[x - m_target.left] = SourceIndex(x - m_left, m_right - m_left, imageWidth);
    if (m_rectCount > 0) {
        m_x = m_rects[0].left;
        m_y = m_rects[0].top;
    }
    return m_rectCount > 0;
}

void CBackgroundSampler::SelectRow(int y)
{
    // A walk asks for the same row once per pixel; only a new row pays for the mapping.
    if (m_rowValid && m_rowY == y)
        return;
    const CBackground& image = *m_background;
    const int rows = image.GetBufferHeight();
    const int sourceY = SourceIndex(y - m_top, m_bottom - m_top, rows);
    // Storage is bottom-up.
    const size_t storedRow = static_cast<size_t>(rows - 1 - sourceY);
    // Colour rows are GetStride() pixels of 3 bytes apart, while alpha rows follow each other at
    // the plain image width.
    m_rowPixels = image.GetPixels() + storedRow * image.GetStride() * 3;
    const uint8_t* alpha = image.GetAlphaMap();
    m_rowAlpha = alpha != nullptr ? alpha + storedRow * image.GetBufferWidth() : nullptr;
    m_rowY = y;
    m_rowValid = true;
}

// Needs SelectRow to have run for the wanted row, and x inside m_target, since the table is
// indexed without a check.
CRgba CBackgroundSampler::ReadColumn(int x) const
{
    const int32_t sourceX = m_sourceColumn[x - m_target.left];
    const uint8_t* pixel = m_rowPixels + static_cast<size_t>(sourceX) * 3;
    // The stored bytes run blue, green, red. An image without an alpha map reads as opaque.
    return CRgba{pixel[2], pixel[1], pixel[0], m_rowAlpha != nullptr ? m_rowAlpha[sourceX] : uint8_t{255}};
}

bool CBackgroundSampler::Next(CBackgroundSample& sample)
{
    if (m_rectIndex >= m_rectCount)
        return false;
    SelectRow(m_y);
    sample.x = m_x;
    sample.y = m_y;
    sample.colour = ReadColumn(m_x);

    const CRectangle& rect = m_rects[m_rectIndex];
    // The position moves on after the pixel is read: next column, next row, then the next
    // rectangle's corner. After the last rectangle the index equals the count, which ends the walk
    // on the next call.
    if (++m_x > rect.right) {
        m_x = rect.left;
        if (++m_y > rect.bottom && ++m_rectIndex < m_rectCount) {
            m_x = m_rects[m_rectIndex].left;
            m_y = m_rects[m_rectIndex].top;
        }
    }
    return true;
}

bool CBackgroundSampler::InRectangles(int x, int y) const
{
    for (int i = 0; i < m_rectCount; ++i) {
        if (m_rects[i].ContainsPoint(x, y))
            return true;
    }
    return false;
}

// Leaves the position of Next alone; the two share only the cached row, which Next selects again.
// The rectangle test also guards the column table, and after a failed Begin it finds no
// rectangles.
CRgba CBackgroundSampler::MoveTo(int x, int y)
{
    if (!InRectangles(x, y))
        return CRgba{0, 0, 0, 0};
    SelectRow(y);
    return ReadColumn(x);
}
