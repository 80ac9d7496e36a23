/*
 * Carries out display commands on the document: fitting the view, changing the aspect ratio,
 * colouring margins and canvas, and handling the background image. View commands work out a
 * rectangle and hand it to FitIntoView; the aspect command also shrinks a drawing that no longer
 * fits. Commands for a single colour read the full colour set, replace one entry and pass the set
 * to ApplyColours. Background commands change the document's background object and ask for a
 * render where the picture may change. Changes to points and render states run between BeginEdit
 * and EndEdit.
 */
#include "document/edit/display_commands.h"

#include <algorithm>
#include <cmath>

#include "document/lumivor.h"
#include "foundation/curves/curve_outline.h"
#include "foundation/stream/settings.h"

namespace {

uint8_t ColourByte(int32_t value)
{
    // Values out of range stick at the ends: 300 gives 255, where the bare cast would wrap to 44.
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

CRgb RgbOf(int32_t red, int32_t green, int32_t blue)
{
    return CRgb{ColourByte(red), ColourByte(green), ColourByte(blue)};
}

// A box that grows by points.
struct CBox {
    // The edges start reversed, so the first point added sets all four; until then they mean
    // nothing, which the empty flag tells.
    double left = 1e100;
    double top = 1e100;
    double right = -1e100;
    double bottom = -1e100;
    bool empty = true;

    void Add(const CCurvePoint& p)
    {
        left = std::min(left, p.x);
        top = std::min(top, p.y);
        right = std::max(right, p.x);
        bottom = std::max(bottom, p.y);
        empty = false;
    }
};

// The box of the follow roots of every point, or with selectedOnly of the
// points that count as selected: once the block, a curve or a point of the
// block met in order is selected, every later point of that block counts.
CBox PointBox(CLumivor& document, bool selectedOnly)
{
    CBox box;
    for (CBlock* block : document.AllBlocks()) {
        // Reset for each block but not for each curve: if only the second of three curves is
        // selected, the points of the second and third are boxed and those of the first are not.
        bool counts = !selectedOnly || block->selected;
        for (CCurve* curve = block->head; curve != nullptr; curve = CBlock::GetNext(curve)) {
            counts = counts || curve->selected != 0;
            for (CCurvePoint* p = curve->points.head; p != nullptr; p = p->next) {
                counts = counts || p->selected != 0;
                if (counts)
                    box.Add(*p->GetFollowRoot());
            }
        }
    }
    return box;
}

// Renders of rendered buffers and built outlines start from what they show.
void MarkApproximate(std::atomic<int32_t>& state)
{
    // The exchange succeeds only from the built state, so an outline in another state keeps it,
    // even when another thread changes it at the same moment.
    int32_t built = OutlineBuilt;
    state.compare_exchange_strong(built, OutlineApproximate);
}

} // namespace

// ---------------------------------------------------------------------------
// The view

void CDisplayCommands::FitIntoView(double left, double top, double right, double bottom, int wheel,
                                   bool scaleStep)
{
    // OnScaleChanged needs the view as it was, so it is copied before FitToRect alters it.
    CPaintNormalBase previous;
    previous.CopyView(m_document);
    if (m_document.FitToRect(left, top, right, bottom, wheel) && scaleStep)
        m_document.OnScaleChanged(previous);
}

void CDisplayCommands::FitCanvas(int wheel, bool scaleStep)
{
    double width = 1;
    double height = 1;
    m_document.GetAspectFactors(width, height);
    FitIntoView(0, 0, width, height, wheel, scaleStep);
}

void CDisplayCommands::OnZoomAll(bool all)
{
    // With all false only the selection is measured; when no point counts, the view stays as it
    // is.
    const CBox box = PointBox(m_document, !all);
    if (box.empty)
        return;
    FitIntoView(box.left, box.top, box.right, box.bottom, kZoomAllWheel, true);
}

void CDisplayCommands::OnZoomFile()
{
    FitCanvas(kZoomFileWheel, true);
}

void CDisplayCommands::OnRefresh()
{
    m_document.BeginEdit(nullptr, nullptr);
    for (CBlock* block : m_document.AllBlocks()) {
        for (CBlockBuffer* buffer : {&block->renderBuffer, &block->iconBuffer}) {
            // A buffer marked BufferMustRender has to keep that mark, since approximate would
            // suggest that it already holds a picture to show.
            if (buffer->state == BufferRendered)
                buffer->state = BufferApproximate;
        }
        for (CCurve* curve = block->head; curve != nullptr; curve = CBlock::GetNext(curve)) {
            for (CCurveOutline* outline : curve->outlines) {
                if (outline != nullptr)
                    MarkApproximate(outline->state);
            }
        }
    }
    // Ends with a full-quality request to the workers.
    m_document.EndEdit();
    m_document.Tree().Reload();
}

// ---------------------------------------------------------------------------
// Aspect ratio

void CDisplayCommands::GetDrawingExtent(double& maxX, double& maxY) const
{
    // Measured from the origin, so only the right and bottom edges count. An empty drawing, or one
    // wholly at negative coordinates, gives 0, which OnDisplayAspectRatio takes as no limit on
    // that axis.
    maxX = 0;
    maxY = 0;
    for (CBlock* block : m_document.AllBlocks()) {
        for (CCurve* curve = block->head; curve != nullptr; curve = CBlock::GetNext(curve)) {
            for (const CCurvePoint* root : curve->GetFollowRoots()) {
                maxX = std::max(maxX, root->x);
                maxY = std::max(maxY, root->y);
            }
        }
    }
}

void CDisplayCommands::ScaleDrawing(double factor)
{
    // Every point that follows none moves; followers go with what they follow.
    m_document.BeginEdit(nullptr, nullptr);
    for (CBlock* block : m_document.AllBlocks()) {
        for (CCurve* curve = block->head; curve != nullptr; curve = CBlock::GetNext(curve)) {
            for (CCurvePoint* p = curve->points.head; p != nullptr; p = p->next) {
                if (p->followed != nullptr)
                    continue;
                p->x *= factor;
                p->y *= factor;
            }
            // Also needed for curves whose points all follow others, since their shape changes
            // with the points they follow.
            curve->InvalidateOutlines();
        }
        block->renderBuffer.state = BufferMustRender;
        block->iconBuffer.state = BufferMustRender;
        block->treeIconCurrent = false;
    }
    m_document.EndEdit();
}

bool CDisplayCommands::OnDisplayAspectRatio(double aspect, EUpdateUrgency urgency)
{
    // Other urgencies are refused with nothing changed, as are zero, negative and non-finite
    // ratios, which give no usable canvas size.
    if (urgency != UpdateUrgencyFull || !std::isfinite(aspect) || aspect <= 0)
        return false;
    // The longer side is 1 and aspect is height over width: 0.5 gives 1 by 0.5, and 2 gives 0.5 by
    // 1.
    const double width = aspect <= 1 ? 1.0 : 1.0 / aspect;
    const double height = aspect <= 1 ? aspect : 1.0;
    double maxX = 0;
    double maxY = 0;
    GetDrawingExtent(maxX, maxY);
    // Starting at 1 means the drawing is shrunk but never enlarged. For aspect 0.5 and extents 0.8
    // and 1, the width allows 1.25 and the height 0.5, so the drawing is halved to 0.4 and 0.5.
    double scale = 1;
    if (maxX > 0)
        scale = std::min(scale, width / maxX);
    if (maxY > 0)
        scale = std::min(scale, height / maxY);
    // Stored before FitCanvas, which asks the document for its aspect factors.
    m_document.aspect = aspect;
    FitCanvas(0, false);
    // ScaleDrawing closes an edit, which requests a render itself; without scaling, the new canvas
    // shape needs a request of its own.
    if (scale < 1)
        ScaleDrawing(scale);
    else
        m_document.InvalidateAndRender(UpdateUrgencyPassThrough, nullptr, nullptr);
    return true;
}

// ---------------------------------------------------------------------------
// Colours

void CDisplayCommands::SaveColours() const
{
    const CCanvasColours c = m_document.Background().GetColours();
    SaveBackgroundMarginColor(c.margin1.red, c.margin1.green, c.margin1.blue, c.margin2.red, c.margin2.green,
                              c.margin2.blue);
    SaveCanvasColor(c.canvas.red, c.canvas.green, c.canvas.blue, c.canvas.alpha);
}

void CDisplayCommands::ApplyColours(const CCanvasColours& colours, EUpdateUrgency urgency)
{
    m_document.Background().SetColours(colours);
    if (urgency == UpdateUrgencyFull)
        return;
    m_document.InvalidateAndRender(UpdateUrgencyDragPreview, nullptr, nullptr);
    SaveColours();
}

void CDisplayCommands::OnDisplayMarginColor1(int32_t red, int32_t green, int32_t blue, EUpdateUrgency urgency)
{
    CCanvasColours colours = m_document.Background().GetColours();
    colours.margin1 = RgbOf(red, green, blue);
    ApplyColours(colours, urgency);
}

void CDisplayCommands::OnDisplayMarginColor2(int32_t red, int32_t green, int32_t blue, EUpdateUrgency urgency)
{
    CCanvasColours colours = m_document.Background().GetColours();
    colours.margin2 = RgbOf(red, green, blue);
    ApplyColours(colours, urgency);
}

void CDisplayCommands::OnDisplayCanvasColor(int32_t red, int32_t green, int32_t blue, int32_t alpha,
                                            EUpdateUrgency urgency)
{
    CCanvasColours colours = m_document.Background().GetColours();
    colours.canvas = CRgba{ColourByte(red), ColourByte(green), ColourByte(blue), ColourByte(alpha)};
    ApplyColours(colours, urgency);
}

void CDisplayCommands::OnDisplayMarginCanvasColorDefault()
{
    m_document.Background().SetColours(CCanvasColours{});
    m_document.InvalidateAndRender(UpdateUrgencyDraft, nullptr, nullptr);
    SaveColours();
}

// ---------------------------------------------------------------------------
// Background image

bool CDisplayCommands::OnBackgroundSet(CString& path)
{
    CString chosen;
    if (!m_document.Shell().AskOpenFile(CString(CBackground::kImageFileFilter), chosen))
        return false;
    CBackground& background = m_document.Background();
    background.SetShown(true);
    // The redraw and the notice follow even a failed load, because the background has already been
    // switched on; path is written only on success.
    const bool loaded = background.LoadImageFile(chosen, m_document);
    m_document.InvalidateAndRender(UpdateUrgencyFull, nullptr, nullptr);
    m_document.NotifyControl();
    if (loaded)
        path = background.path;
    return loaded;
}

void CDisplayCommands::OnBackgroundRemove()
{
    CBackground& background = m_document.Background();
    // Placement, layer and opacity are reset along with the image, so that they do not linger for
    // the next one.
    background.SetPlacement(CBackgroundPlacement{});
    background.layer = BackgroundLayerOriginal;
    background.opacity = 0;
    background.RemoveImage();
    m_document.InvalidateAndRender(UpdateUrgencyFull, nullptr, nullptr);
    m_document.NotifyControl();
}

void CDisplayCommands::ShowBackground()
{
    if (m_document.Background().IsShown())
        return;
    m_document.Background().SetShown(true);
    m_document.InvalidateAndRender(UpdateUrgencyDraft, nullptr, nullptr);
}

void CDisplayCommands::OnBackgroundToTopRate(int32_t rate, EUpdateUrgency urgency)
{
    ShowBackground();
    CBackground& background = m_document.Background();
    // Setting a rate also drops an in-front or behind layer chosen by the toggles. Without an
    // image this step requests no render, but the control is still notified.
    background.layer = BackgroundLayerOriginal;
    background.opacity = ColourByte(rate);
    if (background.HasImage())
        m_document.InvalidateAndRender(urgency, nullptr, nullptr);
    m_document.NotifyControl();
}

void CDisplayCommands::OnBackgroundMoveZoom(bool on)
{
    if (on) {
        ShowBackground();
        // The mode comes before the cursor, because tidying up after the old mode may change the
        // cursor.
        m_document.SetToolMode(ToolModeBackground);
        m_document.SetCursor(kBackgroundCursor);
    } else {
        m_document.SetToolMode(ToolModeNone);
    }
    m_document.NotifyControl();
}

void CDisplayCommands::ShowWithLayer(int32_t layer)
{
    m_document.Background().SetShown(true);
    // The cast is unchecked, so callers must pass an EBackgroundLayer value. The stored opacity is
    // not touched.
    m_document.Background().layer = static_cast<EBackgroundLayer>(layer);
    m_document.InvalidateAndRender(UpdateUrgencyDraft, nullptr, nullptr);
}

void CDisplayCommands::OnBackgroundToggleToForeground()
{
    ShowWithLayer(BackgroundLayerInFront);
}

void CDisplayCommands::OnBackgroundToggleToBackground()
{
    ShowWithLayer(BackgroundLayerBehind);
}

void CDisplayCommands::OnBackgroundUseOriginalSettings()
{
    ShowWithLayer(BackgroundLayerOriginal);
}

void CDisplayCommands::OnBackgroundForbidden(bool forbidden)
{
    // Hiding leaves the stored opacity alone, but allowing the background again sets it to 0
    // through OnBackgroundToTopRate, which also shows it and resets the layer.
    if (forbidden)
        m_document.Background().SetShown(false);
    else
        OnBackgroundToTopRate(0, UpdateUrgencyFull);
    m_document.InvalidateAndRender(UpdateUrgencyDraft, nullptr, nullptr);
}
