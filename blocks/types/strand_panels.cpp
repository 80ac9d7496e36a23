#include "blocks/types/strand_panels.h"

#include <cmath>

#include "blocks/document_services.h"

void StoreInCurve(CCurve& curve, PointField field, double value)
{
    for (CCurvePoint* p = curve.points.head; p != nullptr; p = p->next)
        field(*p->GetFollowRoot()) = value;
}

double MeanOverCurve(const CCurve& curve, PointField field)
{
    double sum = 0.0;
    int count = 0;
    for (CCurvePoint* root : curve.GetFollowRoots()) {
        sum += field(*root);
        ++count;
    }
    return count > 0 ? sum / count : 0.0;
}

void SetCurveValue(CBlock& block, CBlockDocument* document, CCurve* curve, PointField field, double value,
                   EUpdateUrgency urgency)
{
    if (curve != nullptr)
        StoreInCurve(*curve, field, value);
    if (document != nullptr)
        document->InvalidateAndRender(urgency, &block, curve);
}

void SetPointValue(CBlock& block, CBlockDocument* document, CCurve* curve, CCurvePoint* point,
                   PointField field, double value, EUpdateUrgency urgency)
{
    if (point != nullptr)
        field(*point->GetFollowRoot()) = value;
    if (document != nullptr)
        document->InvalidateAndRender(urgency, &block, curve);
}

const void* PanelId(const CStreamObject& object)
{
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(object.GetStreamId()));
}

void AppendSetterSlider(CPanelText& panel, const char16_t* caption, const char16_t* idFormat,
                        const CStreamObject& idObject, double value, const CSliderIcons& icons,
                        const CString& command)
{
    const CString& id = CPanelText::FormatTemp(idFormat, PanelId(idObject));
    panel.AppendIconSlider(std::isfinite(value) ? value : 0.0, CPanelText::Caption(caption), id, icons.at0,
                           icons.at1, icons.atValue, command);
}

void AppendPointValueRows(CPanelText& panel, const CBlock& block, CCurve& curve, CCurvePoint* point,
                          CBlock& prototype, CCurve& iconCurve, std::span<const CPointValueRow> rows)
{
    for (const CPointValueRow& row : rows) {
        if (point == nullptr && row.curveId == nullptr)
            continue;
        const double v =
            point != nullptr ? row.field(*point->GetFollowRoot()) : MeanOverCurve(curve, row.field);
        const double settings[3] = {row.iconAt0, row.iconAt1, row.iconAtValue(v)};
        const CSliderIcons icons =
            RenderSliderIcons(prototype, settings, [&](double x) { StoreInCurve(iconCurve, row.field, x); });
        if (row.keepsThen)
            StoreInCurve(iconCurve, row.field, row.then);
        if (point != nullptr) {
            AppendSetterSlider(panel, row.caption, row.pointId, *point, v, icons,
                               FormatSetterCommand(row.pointLabel, block, &curve, point));
        } else {
            AppendSetterSlider(panel, row.caption, row.curveId, curve, v, icons,
                               FormatSetterCommand(row.curveLabel, block, &curve));
        }
    }
}
