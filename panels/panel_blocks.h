// The controls every tool-panel writer shares, beyond the text primitives of
// CPanelText: the icons of blocks, curves, segments and points (with their
// fallback pictures when a render fails), the mask button, the value sliders,
// the weight slider, the colour swatch, the plain rules and the two display
// colours of a block. Each appends to the build's panel texts in the exact
// form the "tool" page parses.
//
// Rules kept: element ids and commands carry stream ids in the "0x%p" form;
// numbers are written in the "C" locale, and a value that is not finite is
// written as 0 so the page's script still runs; every control is disabled
// while the panel's disable flag is set. An icon that renders a picture
// checks the build's stop question afterwards and writes nothing once the
// build is to be abandoned.
//
// Threads: called only inside a panel build (build lock held, one build at a
// time), on the thread that builds the panel.
#pragma once

#include <cstdint>
#include <functional>

#include "blocks/panel/panel_text.h"
#include "foundation/raster/colour.h"
#include "panels/panel_build.h"

class CBlock;
class CCurve;
class CCurvePoint;
class CStreamObject;

// ---- Rights and modes ----

// The user may not edit the document (controls that change it are disabled).
inline bool NoEdit(const CPanelBuild& build)
{
    return build.access != AccessEdit;
}
// The user may see the picture only, not its structure.
inline bool NoStructure(const CPanelBuild& build)
{
    return build.access == AccessReadImage;
}
// The tool modes in which the user enters points one by one (new classic
// block, curve creation, fix block, fix curve).
bool IsStepByStepMode(int32_t mode);
// Runs a block type's own panel code (true: it wrote the whole panel) with
// the panel's disable flag set for a user who may not edit; the flag is
// back as it was afterwards.
bool RunOwnPanel(CPanelBuild& build, const std::function<bool()>& writeOwnPanel);

// ---- Texts ----

// A number for the page's script: one that is not finite (only a damaged
// file holds such a value) is written as 0, so the script still runs.
double ScriptNumber(double value);

// The dictionary's text of a panel label, the empty text when it has none.
inline const char16_t* PanelLabel(const char16_t* english)
{
    return CPanelText::Caption(english);
}

// An object's stream id as the argument of a "0x%p" (or "%p") field.
const void* PanelId(const CStreamObject* object);

// The rule start, plain rule end and spacer; the low one with the low suffix.
void AppendPlainRule(CPanelBuild& build);
void AppendPlainLowRule(CPanelBuild& build);

// ---- Icons ----

// The block's icon (its render, or "bad_block.png" when it does not render)
// with the block's name, renameable; command null gives
// "tool_block_show;0x%p;1". False, with nothing written, when the build is to
// be abandoned after the render.
bool AppendBlockIcon(CPanelBuild& build, CBlock& block, const char16_t* command, bool highlighted);
// The curve's icon by its state in its block: its render (or
// "bad_curve.png") when usable, "bad_curve.png" while unfinished,
// "one_point_curve.png" for a one-point hilltop top curve (no icon at all
// when that point is the automatic top), an empty image otherwise. False,
// with nothing written, when the build is to be abandoned after the render.
bool AppendCurveIcon(CPanelBuild& build, CCurve& curve, bool highlighted);
// Segment `segment` of the curve ("bad_curve_segment.png" when the curve is
// not usable or the render fails), labelled "Segment %d" with segment + 1.
void AppendCurveSegmentIcon(CPanelBuild& build, CCurve& curve, int32_t segment);
// The point with its coordinates as the label.
void AppendPointIcon(CPanelBuild& build, CCurvePoint& point, bool highlighted);
// One side (1 both, 2 left, 3 centre, 4 right) of a break point.
void AppendPointSegmentIcon(CPanelBuild& build, CCurvePoint& point, int32_t side, bool highlighted);
// The block's mask as an icon that opens the mask page, captioned "Mask".
void AppendMaskEditButton(CPanelBuild& build, CBlock& block);

// ---- Value controls (a placeholder span and one script line each) ----

void AppendWidthSlider(CPanelBuild& build, const char16_t* label, const char16_t* id, const char16_t* command,
                       bool disabled, double value);
void AppendWidthZoomSlider(CPanelBuild& build, const char16_t* label, const char16_t* id,
                           const char16_t* command, bool disabled);
void AppendPeakPositionSlider(CPanelBuild& build, const char16_t* label, const char16_t* id,
                              const char16_t* command, bool disabled, double value);
void AppendAsymmetricWidthSlider(CPanelBuild& build, const char16_t* label, const char16_t* id,
                                 const char16_t* command, bool disabled, double value);
void AppendAspectRatio(CPanelBuild& build, const char16_t* label, bool disabled, double value);
// Written without a line end and without a disabled argument.
void AppendExportSizeSlider(CPanelBuild& build, const char16_t* label, int32_t size, double value);

// A gradient slider between two colours; caption and command may be null
// (no caption; "null" as the command).
void AppendWeightSlider(CPanelBuild& build, const char16_t* caption, const char16_t* id, const CRgba& first,
                        const CRgba& second, const char16_t* command, int32_t width, int32_t height,
                        bool disabled, double value);

// A colour swatch; label and command may be null. With a command, a click
// opens the colour dialog, which sends the chosen colour with the command.
struct CColorSelectorOptions {
    bool noAlpha = false;             // shown opaque, picked without alpha
    bool noTransparentDialog = false; // the dialog offers no transparency
    bool disabled = false;
    int32_t width = 50;
    int32_t height = 16;
};
void AppendColorSelector(CPanelBuild& build, const char16_t* label, const char16_t* id, const CRgba& colour,
                         const char16_t* command, const CColorSelectorOptions& options);

// ---- Block colours ----

// The colour of a hue value as the panels show it.
CRgba HueColor(double hue);
// The two colours of the block's swatches and sliders by its colour mode.
// Colour mode 4 (transparency) writes neither output: callers initialise
// both first.
void GetBlockColors(const CBlock& block, CRgba& first, CRgba& second);
