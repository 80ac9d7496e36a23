/*
 * Turns a table of rows into icon sliders on a panel: each row reads its value, renders three
 * thumbnails by changing the prototype's curve, then appends its slider, and since that curve
 * carries over between rows, their order matters.
 */
#include "blocks/types/strand_panels.h"

#include <cmath>

void AppendSetterSlider(CPanelText& panel, const char16_t* caption, const char16_t* idFormat,
                        const CStreamObject& idObject, double value, const CSliderIcons& icons,
                        const CString& command)
{
    const CString& id = CPanelText::FormatTemp(idFormat, StreamIdField(&idObject));
    panel.AppendIconSlider(std::isfinite(value) ? value : 0.0, CPanelText::Caption(caption), id, icons.at0,
                           icons.at1, icons.atValue, command);
}

void AppendPointValueRows(CPanelText& panel, const CBlock& block, CCurve& curve, CCurvePoint* point,
                          CBlock& prototype, CCurve& iconCurve, std::span<const CPointValueRow> rows)
{
    for (const CPointValueRow& row : rows) {
        // A row skipped here leaves the icon curve untouched, so its then value does not reach
        // later rows.
        if (point == nullptr && row.curveId == nullptr)
            continue;
        const double v =
            point != nullptr ? point->GetFollowRoot()->*row.member : MeanOfPointValues(curve, row.member);
        const double settings[3] = {row.iconAt0, row.iconAt1, row.iconAtValue(v)};
        const CSliderIcons icons = RenderSliderIcons(
            prototype, settings, [&](double x) { StoreCurvePointValues(iconCurve, row.member, x); });
        // The third thumbnail left the curve at iconAtValue(v); without this store, later rows'
        // icons would be drawn with it.
        if (row.keepsThen)
            StoreCurvePointValues(iconCurve, row.member, row.then);
        if (point != nullptr) {
            // The id and command take the given point itself, even where v came from its follow
            // root.
            AppendSetterSlider(panel, row.caption, row.pointId, *point, v, icons,
                               FormatSetterCommand(row.pointLabel, block, &curve, point));
        } else {
            AppendSetterSlider(panel, row.caption, row.curveId, curve, v, icons,
                               FormatSetterCommand(row.curveLabel, block, &curve));
        }
    }
}
