// The property panels of curves, curve segments and points.
#include "panels/panel_build.h"

void AppendCurveProperties(CPanelBuild&, CCurve&) {}
void AppendSegmentProperties(CPanelBuild&, CCurve&, int32_t) {}
void AppendPointProperties(CPanelBuild&, CCurvePoint&, int32_t) {}
