// One build of the tool panel: the document it describes, the panel texts it
// appends to, the user's rights on the document and the question whether the
// build is to be abandoned (a newer change is pending or the document is
// closing). Every tab builder takes one.
//
// Threads: a build runs on the document's control thread, one at a time (the
// panel texts' build lock is held for the whole build).
#pragma once

#include <cstdint>
#include <functional>

class CCurve;
class CCurvePoint;
class CLumivor;
class CPanelText;

// The user's rights on the current document.
enum EAccessRight : int32_t {
    AccessReadImage = 0,
    AccessReadStructure = 1,
    AccessEdit = 2,
};

struct CPanelBuild {
    CLumivor& document;
    CPanelText& text;
    int32_t access = AccessEdit;
    std::function<bool()> shouldStop;

    bool Stopped() const { return shouldStop && shouldStop(); }
};

// The tab contents after the header (each appends to build.text).
void BuildAddBlockTab(CPanelBuild& build);
void BuildEditToolTab(CPanelBuild& build);
void BuildDisplayTab(CPanelBuild& build);
void BuildFileTab(CPanelBuild& build);

// The property panels of a selected curve, curve segment and point (the
// block type's own controls first, then the generic sliders); side is the
// break side of the point (0 none, 1 both, 2 left, 3 centre, 4 right).
void AppendCurveProperties(CPanelBuild& build, CCurve& curve);
void AppendSegmentProperties(CPanelBuild& build, CCurve& curve, int32_t segment);
void AppendPointProperties(CPanelBuild& build, CCurvePoint& point, int32_t side);
