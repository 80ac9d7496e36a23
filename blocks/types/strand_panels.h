// What the panels and setters of the strand blocks (eyebrow, eyelash, hair)
// share: storing a per-point value in the follow roots of a whole curve or of
// one point, the mean of such a value over a curve, the form in which panel
// texts name objects, and the icon slider whose three thumbnails are renders
// of the block type's icon prototype after three settings.
//
// Per-point values always live in a point's follow root: a point that follows
// another shares that point's values, so a setter writes there and a panel
// reads there.
//
// Threads: setters run on the user-interface thread. Panels run on the thread
// that builds the tool panel, one build at a time (its caller holds the panel
// texts' build lock): the icon prototypes they change are process-wide.
#pragma once

#include <cstdint>
#include <span>

#include "blocks/block.h"
#include "blocks/panel/panel_text.h"
#include "blocks/panel/setter_table.h"
#include "foundation/threads/background_thread.h"
#include "platform/wide_string.h"

class CBlockDocument;

// One of a point's five values, as the block type names it (EyebrowDensity,
// EyelashLength, ...).
using PointField = double& (*)(CCurvePoint&);

// Stores the value in the follow root of every point of the curve.
void StoreInCurve(CCurve& curve, PointField field, double value);
// The mean of the value over the follow roots of the curve's points (a root
// shared by several points counts for each); 0 for a curve without points.
double MeanOverCurve(const CCurve& curve, PointField field);

// The per-curve setter step: stores the value in every point of the curve,
// then asks the document to render the block and the curve again.
void SetCurveValue(CBlock& block, CBlockDocument* document, CCurve* curve, PointField field, double value,
                   EUpdateUrgency urgency);
// The per-point setter step: stores the value in the point's follow root, then
// asks the document to render the block and the curve again.
void SetPointValue(CBlock& block, CBlockDocument* document, CCurve* curve, CCurvePoint* point,
                   PointField field, double value, EUpdateUrgency urgency);

// Calls of setter table entries (SSetter::call) on a block of the entry's type.
template <class Block, void (Block::*Setter)(CBlockDocument*, double, EUpdateUrgency)>
void CallDoubleSetter(CBlock& block, const SSetterArgs& args)
{
    (static_cast<Block&>(block).*Setter)(args.document, args.value, args.urgency);
}

template <class Block, void (Block::*Setter)(CBlockDocument*)>
void CallNoneSetter(CBlock& block, const SSetterArgs& args)
{
    (static_cast<Block&>(block).*Setter)(args.document);
}

template <PointField Field>
void CallCurveValueSetter(CBlock& block, const SSetterArgs& args)
{
    SetCurveValue(block, args.document, args.curve, Field, args.value, args.urgency);
}

template <PointField Field>
void CallPointValueSetter(CBlock& block, const SSetterArgs& args)
{
    SetPointValue(block, args.document, args.curve, args.point, Field, args.value, args.urgency);
}

// An object as panel texts name it in their "0x%p" fields: by its stream id,
// as the setter commands do.
const void* PanelId(const CStreamObject& object);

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
    PointField field;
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
