// The base of every drawing element of a picture. A block takes its shape
// from named curves, renders them into a weight grid (its render step Go),
// keeps the result in two render buffers (canvas and thumbnail, each with its
// own lock), paints the buffers in one of five colour modes and archives
// itself as the block record of the document format.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/threads/background_thread.h"
#include "foundation/raster/block_buffer.h"
#include "foundation/raster/colour.h"
#include "foundation/curves/curve.h"
#include "foundation/curves/curve_outline.h"
#include "foundation/containers/lists.h"
#include "foundation/stream/object_stream.h"
#include "foundation/maths/small_helpers.h"
#include "foundation/curves/weight_grid.h"
#include "platform/critical_section.h"
#include "platform/wide_string.h"

class CBackgroundThreadPaintBase;
class CBlockDocument;
class CPaintCellGrid;
class CPaintNormal;
class CPaintNormalBase;
struct CRectangle;

// Type codes of the ten block types (their descriptors: blocks/block_type.h).
enum EBlockType : int32_t {
    BlockTypeSolid = 1,
    BlockTypeRidge = 2,
    BlockTypeSnake = 3,
    BlockTypeRing = 4,
    BlockTypeHilltop = 5,
    BlockTypeConcenter = 6,
    BlockTypeStar = 7,
    BlockTypeHair = 8,
    BlockTypeEyebrow = 9,
    BlockTypeEyelash = 10,
};

// The target of a render.
enum EBufferObject : int32_t {
    BufferObjectRender = 0,    // the block's render buffer (canvas), render lock
    BufferObjectIcon = 1,      // the icon buffer, painted into a surface, icon lock
    BufferObjectIconCells = 2, // the icon buffer, painted into a paint-cell grid, icon lock
    BufferObjectTemporary = 3, // the paint thread's shared temporary buffer, icon lock
};

// Colour modes of PaintPixel.
enum EColorMode : int32_t {
    ColorModeGradient = 0,
    ColorModeBrightness = 1,
    ColorModeHue = 2,
    ColorModeDye = 3,
    ColorModeTransparency = 4,
};

// Option flags of a colour pair (indices into CColorPair::options).
enum EColorPairOption : int32_t {
    ColorOptionCommonHue = 0,
    ColorOptionCommonHueSaturation = 1,
    ColorOptionCommonColor = 2,
    ColorOptionCommonAlpha = 3,
    ColorOptionCommonColorAlpha = 4,
};

// Two colours and the five option flags that tie them together. Stored as 13
// bytes: first RGBA, second RGBA, the five flags.
struct CColorPair {
    CRgba first{128, 128, 128, 255};
    CRgba second{255, 255, 255, 255};
    uint8_t options[5] = {0, 0, 0, 0, 0};

    void Archive(CMyFile& file);
};

// The two easing entries of a gradient set: the main entry eases a ring's
// parameter, the branch entry a point's cross parameter.
struct CGradientSet {
    CEaseCurveRecord main;
    CEaseCurveRecord branch;
};

// A block's extent in world coordinates (what Go reports with out-bounds).
struct CWorldBounds {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
};

// A draft of the canvas (a render at draft urgency) is rendered at the view's
// scale divided by the block's draft reduction (at least this by default) and
// kept as an approximate buffer whose transform scales it up to the view,
// until a full render replaces it.
inline constexpr double kDraftReduction = 2.0;

// The reduction of a block's next draft, chosen from what its last render
// cost, so that a drag step fits a frame whatever the block's type and size:
// a draft is to take at most kBudgetMs. A render's cost is taken to grow with
// its scale (zoom / reduction) to a power between 1 (outline-bound) and 3
// (the star's tips): after a draft over the budget the next is reduced as if
// the power were 1, which brings any such render within it at once; within
// the budget the reduction never grows, and it comes down only as if the
// power were 3, so it does not climb over the budget again nor waver
// between two reductions. Before its first
// draft a block's last full render tells, taken to grow with the area. A
// reduction is a whole number (a draft's cells then cover whole pixels),
// never below the type's own and at most kMostReduction.
//
// Threads: a block's scale is read and noted under its render lock.
class CDraftScale {
public:
    // A frame of 33 ms, less the pass's composition and the draft's paint.
    static constexpr double kBudgetMs = 10.0;
    static constexpr int kMostReduction = 32;

    // The reduction of a draft at the zoom; `least` is the type's own.
    int Choose(double least, double zoom) const;
    // A draft at the reduction and zoom, or a full render at the zoom, took
    // `ms` milliseconds (wall time: what the painter waits for).
    void NoteDraft(double reduction, double zoom, double ms);
    void NoteFull(double zoom, double ms);

    // Off, every draft takes its type's own reduction, whatever the cost (the
    // benchmarks' reference, tests that pin a draft's scale). On by default;
    // for the whole process.
    static void SetAdaptive(bool on);
    static bool IsAdaptive();

private:
    double m_scale = 0.0; // zoom / reduction of the last render noted; 0 none
    double m_ms = 0.0;
    bool m_draft = false; // whether that render was a draft
};
// The view a draft renders at: zoom, scroll, raster and content divided by
// the reduction, the raster rounded outwards.
CPaintNormalBase ReducedDraftView(const CPaintNormalBase& view, double reduction = kDraftReduction);
// A clip of content pixels of the view in content pixels of the reduced
// view, widened by a pixel on every side.
CRectangle ReducedDraftClip(const CRectangle& clip, double reduction = kDraftReduction);

class CBlock : public TCollection<CCurve, TList<CCurve>>,
               public CListInheritItem,
               public CMyObject,
               public CStreamObject,
               public CPointValueUser,
               public CGratingOwner,
               public CLayerOwner {
public:
    static constexpr int kIconSize = 48;

    CBlock();
    CBlock(const CBlock&) = delete;
    CBlock& operator=(const CBlock&) = delete;

    // ---- Virtual operations, in their order ----

    // Which per-point values of a curve the outline builder interpolates.
    bool UsesPointPeakPosition(const CCurve* curve) const override;
    bool UsesPointMainWeight(const CCurve* curve) const override;
    bool UsesPointWidth(const CCurve* curve) const override;
    bool UsesPointAsymmetricWidth(const CCurve* curve) const override;
    bool UsesPointFifthValue(const CCurve* curve) const override;
    virtual double GetDefaultPointWidth() const;
    // Fills the two gradient sets with the type's defaults.
    virtual void SetDefaultSettings(CGradientSet (&sets)[2]);
    virtual bool HasMainGradient() const;
    virtual bool HasBranchGradient() const;
    // The render step: sizes and fills the grating at the view's scale, or
    // with outBounds given only reports the block's extent in world units.
    // False when the block cannot be drawn, a build fails, the clipped area is
    // empty or the paint thread asks to stop.
    virtual bool Go(CGrating_& grating, CWorldBounds* outBounds, const CPaintNormalBase& view,
                    CBackgroundThreadPaintBase* thread, EBufferObject target, EUpdateUrgency urgency,
                    const CUpdateUrgency* record, const CRectangle* clip) = 0;
    // A type whose render is a plain coverage writes the buffer itself,
    // without a weight grid: true when the type took the render, with done
    // telling whether the buffer was rendered (what Go's result tells).
    // The buffer must come out as Go and Commit would have left it. The
    // default takes no render.
    // The least a draft's scale is divided by (see kDraftReduction): more
    // for a type whose render time goes mostly with its outline's length.
    // A draft takes more where its last render cost more (CDraftScale).
    virtual double GetDraftReduction() const;
    virtual bool RenderBufferDirect(CBlockBuffer& buffer, const CPaintNormalBase& view,
                                    CBackgroundThreadPaintBase* thread, EBufferObject target,
                                    EUpdateUrgency urgency, const CUpdateUrgency* record,
                                    const CRectangle* clip, bool& done);
    virtual void OnEdited();
    // Stores the points a type derives from its other points (the hilltop's
    // automatic top), so that renders find them in place and only read them.
    // Called on the user-interface thread at the end of an edit, with the
    // workers paused.
    virtual void SettleDerivedPoints();
    // Extra room around the points for GetBoundingBox; size is the larger
    // side of the points' box.
    virtual double GetMargin(double size) const;
    // The block record (stream modes 1 to 4).
    virtual void Archive(CMyFile& file);
    virtual bool KeepsSnapshot() const;
    virtual bool IsShapeInvalid(CBlockDocument* document);
    virtual bool AllowsBreakPoint(const CCurve* curve) const;
    // Panel slots: false when the type has no such panel.
    virtual bool BuildBlockPanel(CBlockDocument* document);
    virtual bool BuildCurvePanel(CBlockDocument* document, CCurve* curve);
    virtual bool BuildSegmentPanel(CBlockDocument* document, CCurve* curve, int32_t segment);
    virtual bool BuildPointPanel(CBlockDocument* document, CCurve* curve, CCurvePoint* point);
    virtual bool BuildSparePanel(CBlockDocument* document, CCurve* curve, CCurvePoint* point);
    virtual bool BuildSegmentPointPanel(CBlockDocument* document, CCurve* curve, CCurvePoint* point,
                                        int32_t side);
    virtual bool HasTwoColors() const;
    virtual bool HasColorModes() const;
    virtual bool HasSecondChannel() const;
    // Lets a type with a second channel change a pixel's colour by its value.
    virtual void AdjustColorByWeight(uint8_t& red, uint8_t& green, uint8_t& blue, uint8_t& alpha,
                                     double secondValue) const;
    // 0 usable, 1 not drawable yet, 2 being built with too few points; types
    // may add further states.
    virtual int32_t GetCurveState(const CCurve* curve) const;
    virtual void BeforeMirrorHorizontal();
    virtual void BeforeMirrorVertical();
    ~CBlock() override;

    // ---- Identity, curves and selection ----

    // The type name of the type code (blocks/block_type.h); out stays
    // unchanged for a code of no type.
    void GetTypeName(CString& out) const;
    // The name of a type code, or null for a code of no type.
    static const char16_t* TypeNameOf(int32_t typeCode);
    // The code of an exact (case-sensitive) type name, or 0.
    static int32_t TypeCodeOf(const CString& name);

    // Creates a block of the named type in the document's block list and
    // stores its type code. An unknown name throws the CString
    // "\"<name>\" not recognized block type!". Null when there is no document
    // or the document's factory makes no block of that type.
    static CBlock* CreateFromTypeName(const CString& name, CBlockDocument* document);
    static CBlock* CreateFromTypeName(const CString& name);

    // The box of the follow roots of every point, grown by GetMargin; without
    // points (1e100, 1e100, -1e100, -1e100).
    void GetBoundingBox(double& left, double& top, double& right, double& bottom) const;
    // The first curve when it is closed, finished and not broken, else null.
    CCurve* FirstPlainCurve() const;
    int32_t CountPlainCurves() const;
    // Selects or deselects the block, its curves and their points; the number
    // of block and point flags that changed.
    int32_t SetSelected(bool select);

    // ---- Rendering ----

    // The buffer of a target (the shared temporary one for 3: may be null),
    // null for an invalid target.
    CBlockBuffer* GetBuffer(EBufferObject target);
    // The lock of a target's buffer, null for an invalid target.
    CCriticalSection* GetLock(EBufferObject target);

    // Renders the target's buffer unless it is usable as it is; true when the
    // buffer is usable afterwards.
    bool UpdateBuffer(EBufferObject target, const CPaintNormalBase& view, CBackgroundThreadPaintBase* thread,
                      EUpdateUrgency urgency, const CUpdateUrgency* record, const CRectangle* clip);
    // Paints the target's buffer: target 1 into the surface through the colour
    // mode, every other target into the paint-cell grid.
    bool PaintBuffer(CPaintNormal* surface, CPaintCellGrid* grid, EBufferObject target,
                     CBackgroundThreadPaintBase* thread);
    // One pixel at content pixel (x, y).
    void PaintPixel(CPaintNormal& surface, int x, int y, bool hasSecondValue, double weight,
                    double secondValue) const;
    void PaintCell(CPaintCellGrid& grid, int x, int y, bool hasSecondValue, double weight,
                   double secondValue);
    // The colour-pair gradient colour of a weight (colour mode 0 and the cells).
    CRgba GetGradientColor(bool hasSecondValue, double weight, double secondValue) const;
    // The block's 48 x 48 icon as a "data:image/bmp;base64," URI; out is left
    // empty when the block does not render.
    void GetIconDataUri(CString& out);
    // Applies the options whose flags are newly set to the pair, then stores
    // the flags.
    static void SetDyeSettings(CColorPair& pair, const uint8_t (&flags)[5]);

    // The gradient set that the top type selects (the grating's easing).
    void GetGradientSet(CEaseCurveRecord& main, CEaseCurveRecord& branch) const override;
    // Only a shaded top (type 1) is lit by the normals of its render.
    bool ReadsNormalValues() const override;

    // ---- Fields ----
    bool moving = false;
    // Written by a selection click, which does not pause the workers, and
    // read by the tree thread (topology text, icons): atomic.
    std::atomic<bool> selected{true};
    bool visible = true;
    int32_t typeCode = 0;
    bool spareFlag1 = false; // stored and archived only
    bool spareFlag2 = false;
    CString name;
    TPtrList<CBlock> targets; // the blocks this block acts on as an effector
    int32_t colorMode = ColorModeGradient;
    CColorPair colorPair;
    double hue = 0.55;
    double hueStrength = 0.71;
    bool brighten = true;
    double brightness = 1.0;
    CColorPair dyePair{{100, 100, 200, 0}, {100, 100, 200, 255}, {0, 0, 0, 0, 0}};
    double transparency1 = 0.0;
    double transparency2 = 0.8;
    int32_t topType = 0;
    double lightX;
    double lightY;
    CGradientSet gradientSets[2];
    CBlockBuffer renderBuffer;
    CBlockBuffer iconBuffer;
    // Cleared by the user-interface thread (a setter's final value, without
    // pausing the workers), set by the tree thread once it has sent the icon.
    std::atomic<bool> treeIconCurrent{true};
    CCriticalSection renderLock;
    CCriticalSection iconLock;
    // What the canvas drafts are reduced by, from what the renders of the
    // render buffer cost; under the render lock.
    CDraftScale draftScale;
    CBlock* mask = nullptr;
    int32_t maskMode = 1; // 1 inside the mask, 2 outside
    bool maskDisabled = false;

private:
    void ArchiveCurves(CMyFile& file);
    void ArchiveTargets(CMyFile& file);
};

// Curve states in which a block may render.
bool IsCurveStateUsable(int32_t state);

// Replaces the colour by the picked one as far as the flags say.
void ApplyDyeColour(CRgba& colour, const CRgba& picked, const uint8_t (&flags)[5]);

class CClassicLoadProgress;

// Types whose default shape and first buffers come from a classic prototype.
// The two statics are defined with the prototypes (blocks/classic/classic_blocks.h).
class CBlockCreatedFromClassic : public CBlock {
public:
    virtual CBlock* GetClassicPrototype() = 0;
    // Name, colours, named curves and points of a new block.
    virtual void BuildDefaultShape() = 0;

    // Sets up the ten prototypes and reads their buffers from ClassicBlock/
    // in the program folder. False when a file cannot be opened.
    static bool LoadClassicBlocks(CClassicLoadProgress& progress);
    // Makes `block` a copy of its prototype in the square of side `size`
    // centred on (cx, cy), with outlines and buffers mapped from it.
    static void CreateFromClassic(CBlockCreatedFromClassic& block, double cx, double cy, double size,
                                  const CPaintNormalBase& view);
};

// The document's block list, in drawing order.
using CBlockList = TCollection<CBlock, TListInherit<CBlock>>;
