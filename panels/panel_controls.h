// The value controls of the tool panel that the panel texts do not write
// themselves: the width, width zoom, peak, asymmetric width and weight
// sliders, the colour swatch, the aspect ratio and export size controls, and
// the two colours a block's swatches and weight sliders show. Each control
// writes an empty placeholder span with its element id into the HTML and one
// call into the script; the page turns the placeholder into the control and
// completes the command with the value (and, for dragged controls, the
// final-value flag). Every format below is a contract with the "tool" page.
//
// Rules kept: ids are written without quotes into the script, so callers pass
// valid script identifiers; every control is disabled while the panel's
// disable flag is set, whatever its own argument says; numbers are written
// with the program's formatter, never in the process locale.
//
// Threads: whoever builds the panel, under the panel texts' build lock.
#pragma once

#include <cstdint>

#include "foundation/raster/colour.h"

class CBlock;
class CPanelText;

// "ShowWidthSlider(value,id,"label","command",disabled);".
void AppendWidthSlider(CPanelText& text, const char16_t* label, const char16_t* id, const char16_t* command,
                       bool disabled, double value);
// "ShowWidthZoomSlider(id,"label","command",disabled);": a slider that scales
// every width by how far it is dragged; it shows no value of its own.
void AppendWidthZoomSlider(CPanelText& text, const char16_t* label, const char16_t* id,
                           const char16_t* command, bool disabled);
// "ShowPeakPositionSlider(value,id,"label","command",disabled);".
void AppendPeakPositionSlider(CPanelText& text, const char16_t* label, const char16_t* id,
                              const char16_t* command, bool disabled, double value);
// "ShowAsymmetricWidthSlider(value,id,"label","command",disabled);".
void AppendAsymmetricWidthSlider(CPanelText& text, const char16_t* label, const char16_t* id,
                                 const char16_t* command, bool disabled, double value);

// A gradient slider from colour 1 to colour 2; with a caption the slider and
// the caption (grey while disabled) stand in a centred span of their own. A
// null command writes the word null instead of a quoted command.
void AppendWeightSlider(CPanelText& text, const char16_t* caption, const char16_t* id, const CRgba& colour1,
                        const CRgba& colour2, const char16_t* command, int32_t width, int32_t height,
                        bool disabled, double value);

// What a colour swatch offers in its colour dialog.
enum class EColorAlpha {
    kNone,                // no alpha: the swatch shows the colour opaque
    kKept,                // alpha kept, the dialog with transparency
    kNoTransparentDialog, // alpha kept, the dialog without transparency
};

// A colour swatch. With a command, a click opens the colour dialog
// ("dialog_color_select"), which sends the chosen colour with the command;
// pickHidesWindow is the document's setting that hides the program while a
// colour is picked from the screen. A null label is written as "NULL".
void AppendColorSelector(CPanelText& text, const char16_t* label, const char16_t* id, const CRgba& colour,
                         const char16_t* command, EColorAlpha alpha, bool disabled, int32_t width,
                         int32_t height, bool pickHidesWindow);

// The canvas aspect ratio control (element "dislay_aspect_ratio").
void AppendAspectRatio(CPanelText& text, const char16_t* label, bool disabled, double value);

// The export size slider (element "export_image_size"): the size in pixels
// and the aspect ratio. Its script line has no line end and no disabled
// argument: the next script line follows on the same line.
void AppendExportSizeSlider(CPanelText& text, const char16_t* label, int32_t size, double aspect);

// The two colours of a block's swatches and weight sliders, by its colour
// mode: its colour pair, a black or white brightness ramp, a hue ramp, its
// dye pair; a transparency block leaves both outputs as they are.
void GetBlockColors(CRgba& colour1, CRgba& colour2, const CBlock& block);
