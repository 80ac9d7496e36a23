#include "blocks/panel/setter_table.h"

#include <array>
#include <cstdint>
#include <vector>

#include "blocks/block.h"
#include "platform/format.h"

namespace {

std::vector<SSetter> BuildTable()
{
    std::vector<SSetter> table;
    for (const std::span<const SSetter> part :
         {SnakeSetters(), HilltopSetters(), HairSetters(), EyebrowSetters(), EyelashSetters()})
        table.insert(table.end(), part.begin(), part.end());
    return table;
}

// An id printed in the "0x%p" form of the command texts.
const void* AsPointerField(uint64_t id)
{
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(id));
}

} // namespace

std::span<const SSetter> AllSetters()
{
    static const std::vector<SSetter> table = BuildTable();
    return table;
}

const SSetter* FindSetter(uint64_t id)
{
    const std::span<const SSetter> table = AllSetters();
    if (id == 0 || id > table.size())
        return nullptr;
    return &table[id - 1];
}

uint64_t SetterId(const SSetter* setter)
{
    const std::span<const SSetter> table = AllSetters();
    if (setter < table.data() || setter >= table.data() + table.size())
        return 0;
    return static_cast<uint64_t>(setter - table.data()) + 1;
}

const SSetter* FindSetter(int32_t blockType, const char16_t* label)
{
    if (label == nullptr)
        return nullptr;
    for (const SSetter& setter : AllSetters()) {
        if (setter.blockType == blockType && CString(setter.label) == CString(label))
            return &setter;
    }
    return nullptr;
}

const char16_t* SetterCommandHead(ESetterKind kind)
{
    switch (kind) {
    case ESetterKind::kNone:
        return u"#this_call;0x%p;0x%p;";
    case ESetterKind::kBool:
        return u"this_call_bool;0x%p;0x%p;";
    case ESetterKind::kInt:
        return u"#this_call_int;0x%p;0x%p;";
    case ESetterKind::kDouble:
        return u"#this_call_double;0x%p;0x%p;";
    case ESetterKind::kPointerDouble:
        return u"#this_call_pointer_double;0x%p;0x%p;";
    case ESetterKind::kPointerPointerDouble:
        return u"#this_call_pointer_pointer_double;0x%p;0x%p;";
    case ESetterKind::kPointerIntDouble:
        return u"#this_call_pointer_int_double;0x%p;0x%p;";
    case ESetterKind::kPointerPointerIntDouble:
        return u"#this_call_pointer_pointer_int_double;0x%p;0x%p;";
    }
    return u"";
}

CString FormatSetterCommand(const SSetter& setter, const CBlock& block, const CCurve* curve,
                            const CCurvePoint* point, int32_t index)
{
    CString text = FormatText(SetterCommandHead(setter.kind), AsPointerField(block.GetStreamId()),
                              AsPointerField(SetterId(&setter)));
    text += setter.label;
    text += u";";
    const void* curveField = AsPointerField(curve != nullptr ? curve->GetStreamId() : 0);
    const void* pointField = AsPointerField(point != nullptr ? point->GetStreamId() : 0);
    switch (setter.kind) {
    case ESetterKind::kPointerDouble:
        text += FormatText(u"0x%p;", curveField);
        break;
    case ESetterKind::kPointerPointerDouble:
        text += FormatText(u"0x%p;0x%p;", curveField, pointField);
        break;
    case ESetterKind::kPointerIntDouble:
        text += FormatText(u"0x%p;%d;", curveField, index);
        break;
    case ESetterKind::kPointerPointerIntDouble:
        text += FormatText(u"0x%p;0x%p;%d;", curveField, pointField, index);
        break;
    default:
        break;
    }
    return text;
}

CString FormatSetterCommand(const char16_t* label, const CBlock& block, const CCurve* curve,
                            const CCurvePoint* point, int32_t index)
{
    const SSetter* setter = FindSetter(block.typeCode, label);
    if (setter == nullptr)
        return CString();
    return FormatSetterCommand(*setter, block, curve, point, index);
}

bool DispatchSetterCommand(CSetterHost& host, const CString& command)
{
    // Filled in with the resolution of every name in the command.
    (void)host;
    (void)command;
    return false;
}
