// The property panels of a selected curve, curve segment and point on the
// selection tab. Each first lets the block type write its own controls; only
// when the type declines do the generic width, peak, weight and asymmetric
// width sliders follow. Curve and segment sliders are unified: they show the
// mean over the points and their commands set every point.
//
// Rules kept: a user without edit rights sees every slider disabled, and the
// block type's own controls are written under the panel's disable flag, which
// is cleared again right after; the "Select" boxes need only the right to read
// the structure. A curve or point that belongs to no block of the document
// gets no controls that need the block.
//
// Threads: the panel build (the document's control thread, or the
// user-interface thread when the pages report ready), one build at a time.
#pragma once

#include <cstdint>

#include "panels/panel_build.h"

class CCurve;
class CCurvePoint;

// Fix icon (a curve that cannot be drawn), "Select" box, the block type's
// curve panel, then the unified sliders.
void AppendCurveProperties(CPanelBuild& build, CCurve* curve);
// The block type's segment panel, then the unified width sliders of the
// segment's points; nothing for a curve that cannot be drawn.
void AppendSegmentProperties(CPanelBuild& build, CCurve* curve, int32_t segment);
// "Select" box, coordinates, "Break" box, the block type's point panel, then
// the point's sliders. breakSide: 0 none, 1 both sides, 2 left, 3 centre,
// 4 right of a break point.
void AppendPointProperties(CPanelBuild& build, CCurvePoint* point, int32_t breakSide);
