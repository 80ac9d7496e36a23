/*
 * Turns the text fields of a setter command into typed values in one pass. The word selects a
 * kind, and the kind's description says which optional fields follow the block, setter and label.
 * A cursor walks the fields in that order while the history text grows alongside it.
 */
#include "commands/setter_command.h"

#include <cstdint>
#include <limits>

#include "platform/format.h"

namespace {

// A "0x%p" field; 0 (no object has it) when it does not parse.
uint64_t ScanIdField(const CString& field)
{
    void* id = nullptr;
    if (ScanText(field.GetString(), u"0x%p", &id) != 1)
        return 0;
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(id));
}

// A stream id from a field, or 0 when it cannot be one.
uint32_t ScanStreamId(const CString& field)
{
    // Checked at full width before narrowing: 0x100000005 cut to 32 bits would become 5 and name
    // another object.
    const uint64_t id = ScanIdField(field);
    return id <= std::numeric_limits<uint32_t>::max() ? static_cast<uint32_t>(id) : 0;
}

int32_t ScanInt(const CString& field)
{
    // Stays 0 when the scan finds no number.
    int32_t value = 0;
    ScanText(field.GetString(), u"%d", &value);
    return value;
}

double ScanDouble(const CString& field)
{
    double value = 0.0;
    ScanText(field.GetString(), u"%lf", &value);
    return value;
}

} // namespace

bool ParseSetterCommand(const CCommandArgs& args, SSetterCommand& command)
{
    CString word = args.fields[0];
    if (word.GetLength() > 0 && word[0] == u'#')
        word.Delete(0);
    const SSetterKindFields* kind = FindSetterKind(word);
    if (kind == nullptr)
        return false;
    command = SSetterCommand{};
    command.kind = kind->kind;
    command.text = args.command;
    int next = 1;
    // Each call moves on by one field, so the reads below must keep the order of the fields in the
    // command.
    auto take = [&]() -> const CString& { return args.A(next++); };
    const CString& block = take();
    const CString& setter = take();
    const CString& label = take();
    command.blockId = ScanStreamId(block);
    command.setterId = ScanIdField(setter);
    // The label moves to the front: with a curve, an int and a flag, the fields B;S;L;C;2;1 give
    // "L;B;S;C;2".
    command.history = label + u";" + block + u";" + setter;
    auto record = [&](const CString& field) -> const CString& {
        command.history += u";";
        command.history += field;
        return field;
    };
    if (kind->curve)
        command.curveId = ScanStreamId(record(take()));
    if (kind->point)
        command.pointId = ScanStreamId(record(take()));
    if (kind->index)
        command.index = ScanInt(record(take()));
    switch (kind->value) {
    case ESetterValue::kBool:
    case ESetterValue::kInt:
        command.intValue = ScanInt(record(take()));
        break;
    case ESetterValue::kDouble:
        command.value = ScanDouble(record(take()));
        break;
    case ESetterValue::kNone:
        break;
    }
    // Taken without record, so the flag stays out of the history text. Kinds without a flag read
    // no field here.
    command.final = !kind->flag || ScanInt(take()) != 0;
    return true;
}
