// The hilltop block: a closed outline filled with contours that shrink
// towards a top point, like a hill seen from above. Contour k pulls the
// outline towards the top and blends it with a small circle around it; the
// band filler turns the contours into weights and normals (ring parameter 1
// at the outline, 0 at the top). The top point is the only point of the
// block's last curve, "top"; while "Top auto" is on, every render moves it to
// the centre of the outline's points. "Open halo" (enlarge) scales a copy of
// the outline about the top point before it is filled; the stored curve is
// never scaled. The block's own record chunk holds the two options.
//
// The halo slider's icon is blended between two pictures loaded once at
// start-up (www/open_halo_min.jpg and www/open_halo_max.jpg).
//
// Threads: Go runs on any render thread under the lock of the buffer it
// renders; the canvas and the icon render of one block may run at once, and
// both move the top point, so that move (and the read of the top position)
// happens under the block's top lock, and both compute the same position.
// Scratch data (the enlarged copy and its outline included) lives in the
// call. Setters and OnEdited run on the thread that handles commands; the
// block panel is built under the panel texts' build lock; the halo pictures
// are loaded before any panel is built and only read after.
#pragma once

#include <cstdint>

#include "blocks/block.h"
#include "platform/critical_section.h"

struct SSetterChange;

struct CBandRing;
class CPaint;

class CBlockHilltop : public CBlock {
public:
    // The panel shows enlarge as (enlarge - 1) / kEnlargeRange in [0, 1].
    static constexpr double kEnlargeRange = 1.85;

    CBlockHilltop();

    // Gradient set 1's main entry becomes type 2; the rest keeps the defaults.
    void SetDefaultSettings(CGradientSet (&sets)[2]) override;
    bool HasBranchGradient() const override;
    bool Go(CGrating_& grating, CWorldBounds* outBounds, const CPaintNormalBase& view,
            CBackgroundThreadPaintBase* thread, EBufferObject target, EUpdateUrgency urgency,
            const CUpdateUrgency* record, const CRectangle* clip) override;
    // Appends the "top" curve with one point at the centre of the outline's
    // points (nothing when the block has no outline points).
    void OnEdited() override;
    void SettleDerivedPoints() override;
    // The block record, then a chunk of topAuto (1 byte) and enlarge (double).
    void Archive(CMyFile& file) override;
    bool AllowsBreakPoint(const CCurve* curve) const override;
    // The outline is filled scaled by enlarge about the top: what lies beyond
    // the picture within (enlarge - 1) x 1.5 (the picture's longer side and
    // the half of it that outlines always keep) can be scaled into view.
    double GetOutlineReach(const CCurve* curve) const override;
    // The "top" curve (the last of several): 5 without a point, 3 with one
    // (usable), 4 with more. Other curves: the base rule.
    int32_t GetCurveState(const CCurve* curve) const override;
    // The "Top auto" check box and the "Open halo" slider, whose icon at the
    // current value is the halo icon; true (false without panel texts).
    bool BuildBlockPanel(CBlockDocument* document) override;
    ~CBlockHilltop() override;

    // ---- Setters ("Hilltop::SetTopAuto", "Hilltop::SetEnlarge") ----

    // Selects the top point and sets or clears topAuto and the point's
    // automatic-top flag. On: marks the block for a render at full quality;
    // off: marks a pass-through, so the canvas is redrawn as it is and the
    // panel rebuilt.
    void SetTopAuto(SSetterChange& change, bool on);
    // enlarge = x * 1.85 + 1; marks the block for a render only for the final
    // value (urgency 2), not while the user drags.
    void SetEnlarge(SSetterChange& change, double x, EUpdateUrgency urgency);

    // The follow root of the top point (the first point of the last curve),
    // or null when the block has fewer than two curves or the "top" curve
    // has no point.
    CCurvePoint* GetTopPoint() const;

    // ---- The halo pictures and the slider icon ----

    // Loads "www\open_halo_min.jpg" and "www\open_halo_max.jpg" from the
    // program folder; a picture that cannot be loaded stays as it was.
    static void LoadOpenHaloImages();
    static void LoadOpenHaloImagesFrom(const char16_t* minPath, const char16_t* maxPath);
    // The picture at the closed (false) or open (true) end of the slider.
    static const CPaint& GetHaloImage(bool open);
    // Draws the 48 x 48 slider icon into the surface (sized to it): each
    // channel blended between the two pictures by HaloBlend (enlarge), with
    // the surface's current alpha.
    void DrawHaloIcon(CPaint& icon) const;
    // The slider icon as a data URI.
    void GetHaloIconDataUri(CString& out) const;

    uint8_t topAuto = 1;  // "Top auto"
    double enlarge = 1.0; // "Open halo": the outline's scale about the top point

private:
    // Moves the top point to the centre of the outline's points when topAuto
    // is set, and gives the top position (canvas units). False without a top
    // point or with a position that is not finite.
    bool PlaceTop(double& x, double& y);

    CCriticalSection topLock;
};

// The weight of the open picture in the halo icon: ((enlarge - 1) / 1.85)^0.1,
// taken within [0, 1]; 0 for an enlarge at or below 1 and for one that is not
// a number.
double HaloBlend(double enlarge);

// Contour k of a hilltop with b = k / n and a = 1 - b around the top T (grid
// pixels) with the circle radius r: the point of sample i, at D = S[i] - T,
// lies at T + a(b r D / |D| + a D) (T + a^2 D when |D| < 1e-20), with u = i / m
// and v = 0.
void BuildHilltopContour(const TSegmentArray<CCurveSample>& samples, double tx, double ty, double r, double a,
                         double b, CBandRing& ring);

// The hilltop type's descriptor (blocks/block_type.h).
struct CBlockTypeInfo;
extern const CBlockTypeInfo kHilltopBlockType;
