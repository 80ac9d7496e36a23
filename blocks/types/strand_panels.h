// What the panels of the strand blocks (eyebrow, eyelash, hair) share: the
// icon slider whose three thumbnails are renders of the block type's icon
// prototype after three settings, and the rows of the eyebrow and eyelash
// curve and point panels over a per-point value. The setters and the
// per-point value plumbing are setter_table.h's.
//
// Per-point values always live in a point's follow root: a point that follows
// another shares that point's values, so a panel reads them there.
//
// Threads: panels run on the thread that builds the tool panel, one build at
// a time (its caller holds the panel texts' build lock): the icon prototypes
// they change are process-wide.
#pragma once

#include <cstdint>
#include <span>

#include "blocks/block.h"
#include "blocks/panel/panel_text.h"
#include "blocks/panel/setter_table.h"
#include "platform/wide_string.h"

// The three thumbnails of an icon slider: at slider value 0, at 1 and at the
// current value.
struct CSliderIcons {
    CString at0;
    CString at1;
    CString atValue;
};

// Renders the prototype after apply(settings[0]), apply(settings[1]) and
// apply(settings[2]) in turn; the prototype keeps the last setting.
template <class Setting, class Apply>
CSliderIcons RenderSliderIcons(CBlock& prototype, const Setting (&settings)[3], Apply apply)
{
    CSliderIcons icons;
    CString* const outputs[] = {&icons.at0, &icons.at1, &icons.atValue};
    for (int i = 0; i < 3; ++i) {
        apply(settings[i]);
        prototype.GetIconDataUri(*outputs[i]);
    }
    return icons;
}

// One icon slider of a setter: the dictionary's caption, the element id
// formatted with the object, the value and the thumbnails. The value goes
// into the page's script as a number: one that is not finite (only a damaged
// file brings such a point or block value) is shown as 0, so the script
// still runs.
void AppendSetterSlider(CPanelText& panel, const char16_t* caption, const char16_t* idFormat,
                        const CStreamObject& idObject, double value, const CSliderIcons& icons,
                        const CString& command);

// One slider of a curve or point panel over a per-point value: captions,
// element ids and setter labels of the curve and point panels, the value the
// prototype's curve takes for the thumbnails at 0, at 1 and at the slider
// value v, and the value it keeps for the rows after it.
struct CPointValueRow {
    const char16_t* caption;
    const char16_t* curveId; // null: a row of the point panel only
    const char16_t* pointId;
    const char16_t* curveLabel;
    const char16_t* pointLabel;
    double CCurvePoint::*member;
    double iconAt0;
    double iconAt1;
    double (*iconAtValue)(double v);
    bool keepsThen;
    double then;
};

// The rows for the block's whole curve (point null: the mean over its
// points) or for one point of it (its follow root's value); the thumbnails
// are renders of the prototype with the row's values on its iconCurve.
void AppendPointValueRows(CPanelText& panel, const CBlock& block, CCurve& curve, CCurvePoint* point,
                          CBlock& prototype, CCurve& iconCurve, std::span<const CPointValueRow> rows);
