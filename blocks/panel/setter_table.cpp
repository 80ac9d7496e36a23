#include "blocks/panel/setter_table.h"

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "blocks/block.h"
#include "blocks/document_services.h"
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
    return FindSetter(id, AllSetters());
}

const SSetter* FindSetter(uint64_t id, std::span<const SSetter> table)
{
    if (id == 0 || id > table.size())
        return nullptr;
    return &table[id - 1];
}

uint64_t SetterId(const SSetter* setter)
{
    return SetterId(setter, AllSetters());
}

uint64_t SetterId(const SSetter* setter, std::span<const SSetter> table)
{
    // Compared by address within the table's storage; no other pointer is
    // ever subtracted.
    for (size_t i = 0; i < table.size(); ++i) {
        if (setter == &table[i])
            return static_cast<uint64_t>(i) + 1;
    }
    return 0;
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
    return FormatSetterCommand(AllSetters(), setter, block, curve, point, index);
}

CString FormatSetterCommand(std::span<const SSetter> table, const SSetter& setter, const CBlock& block,
                            const CCurve* curve, const CCurvePoint* point, int32_t index)
{
    CString text = FormatText(SetterCommandHead(setter.kind), AsPointerField(block.GetStreamId()),
                              AsPointerField(SetterId(&setter, table)));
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

// ---- The dispatcher ----

namespace {

// What a kind's command carries after the label, in this order.
enum class EValueField { kNone, kBool, kInt, kDouble };
struct SKindFields {
    ESetterKind kind;
    const char16_t* word; // without the leading "#"
    bool curve;
    bool point;
    bool index; // segment index (without a point) or side code (with one)
    EValueField value;
    bool flag;
};

constexpr SKindFields kKindFields[] = {
    {ESetterKind::kNone, u"this_call", false, false, false, EValueField::kNone, false},
    {ESetterKind::kBool, u"this_call_bool", false, false, false, EValueField::kBool, false},
    {ESetterKind::kInt, u"this_call_int", false, false, false, EValueField::kInt, true},
    {ESetterKind::kDouble, u"this_call_double", false, false, false, EValueField::kDouble, true},
    {ESetterKind::kPointerDouble, u"this_call_pointer_double", true, false, false, EValueField::kDouble,
     true},
    {ESetterKind::kPointerPointerDouble, u"this_call_pointer_pointer_double", true, true, false,
     EValueField::kDouble, true},
    {ESetterKind::kPointerIntDouble, u"this_call_pointer_int_double", true, false, true, EValueField::kDouble,
     true},
    {ESetterKind::kPointerPointerIntDouble, u"this_call_pointer_pointer_int_double", true, true, true,
     EValueField::kDouble, true},
};

constexpr int32_t kFirstSideCode = 1;
constexpr int32_t kLastSideCode = 4;

const SKindFields* KindOfWord(const CString& word)
{
    for (const SKindFields& fields : kKindFields) {
        if (word == fields.word)
            return &fields;
    }
    return nullptr;
}

// The text split at every ";", empty fields kept. The page may end the text
// with a ";" after its last field; that empty tail is no field.
std::vector<CString> SplitCommand(const CString& text)
{
    std::vector<CString> fields;
    int start = 0;
    for (;;) {
        const int end = text.Find(u';', start);
        if (end < 0) {
            fields.push_back(text.Mid(start));
            break;
        }
        fields.push_back(text.Mid(start, end - start));
        start = end + 1;
    }
    if (fields.size() > 1 && fields.back().IsEmpty())
        fields.pop_back();
    return fields;
}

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
    const uint64_t id = ScanIdField(field);
    return id <= std::numeric_limits<uint32_t>::max() ? static_cast<uint32_t>(id) : 0;
}

int32_t ScanInt(const CString& field)
{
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

// One command, parsed: its ids, values and the history text.
struct SParsedCommand {
    const SKindFields* fields = nullptr;
    uint32_t blockId = 0;
    uint64_t setterId = 0;
    uint32_t curveId = 0;
    uint32_t pointId = 0;
    int32_t index = 0;
    int32_t intValue = 0;
    double value = 0.0;
    int32_t flag = 0;
    CString history; // label;block;setter and the value fields, without the flag
};

// Reads the fields after the command word. False when the word is no setter
// kind's; missing or unparsable fields keep 0.
bool ParseCommand(const CString& command, SParsedCommand& parsed)
{
    const std::vector<CString> fields = SplitCommand(command);
    CString word = fields[0];
    if (word.GetLength() > 0 && word[0] == u'#')
        word.Delete(0);
    parsed.fields = KindOfWord(word);
    if (parsed.fields == nullptr)
        return false;
    size_t next = 1;
    auto take = [&]() { return next < fields.size() ? fields[next++] : CString(); };
    const CString block = take(), setter = take(), label = take();
    parsed.blockId = ScanStreamId(block);
    parsed.setterId = ScanIdField(setter);
    parsed.history = label + u";" + block + u";" + setter;
    auto record = [&](const CString& field) {
        parsed.history += u";";
        parsed.history += field;
        return field;
    };
    const SKindFields& kind = *parsed.fields;
    if (kind.curve)
        parsed.curveId = ScanStreamId(record(take()));
    if (kind.point)
        parsed.pointId = ScanStreamId(record(take()));
    if (kind.index)
        parsed.index = ScanInt(record(take()));
    switch (kind.value) {
    case EValueField::kBool:
    case EValueField::kInt:
        parsed.intValue = ScanInt(record(take()));
        break;
    case EValueField::kDouble:
        parsed.value = ScanDouble(record(take()));
        break;
    case EValueField::kNone:
        break;
    }
    if (kind.flag)
        parsed.flag = ScanInt(take());
    return true;
}

bool CurveOfBlock(const CBlock& block, const CCurve* curve)
{
    for (CCurve* c = block.head; c != nullptr; c = TList<CCurve>::GetNext(c)) {
        if (c == curve)
            return true;
    }
    return false;
}

bool PointOfCurve(const CCurve& curve, const CCurvePoint* point)
{
    for (const CCurvePoint* p = curve.points.head; p != nullptr; p = p->next) {
        if (p == point)
            return true;
    }
    return false;
}

template <class T>
T* FindLiveOf(uint32_t id)
{
    return dynamic_cast<T*>(CStreamObject::FindLive(id));
}

// Resolves the curve, the point and the index of a command against its
// block; the reason for a refusal, or null.
const char16_t* ResolveReferences(const SParsedCommand& parsed, CBlock& block, SSetterArgs& args)
{
    const SKindFields& kind = *parsed.fields;
    if (kind.curve) {
        args.curve = FindLiveOf<CCurve>(parsed.curveId);
        if (args.curve == nullptr || !CurveOfBlock(block, args.curve))
            return u"the curve is not one of the block's curves";
    }
    if (kind.point) {
        args.point = FindLiveOf<CCurvePoint>(parsed.pointId);
        if (args.point == nullptr || !PointOfCurve(*args.curve, args.point))
            return u"the point is not one of the curve's points";
    }
    if (kind.index) {
        args.index = parsed.index;
        if (kind.point) {
            if (args.index < kFirstSideCode || args.index > kLastSideCode)
                return u"the side code is not 1 to 4";
        } else if (args.index < 0 || args.index >= args.curve->SplitSegments(nullptr, nullptr, -2)) {
            return u"the segment index is not one of the curve's segments";
        }
    }
    return nullptr;
}

// Resolves every name of the command: the setter, or null with the reason.
const SSetter* Resolve(CSetterHost& host, const SParsedCommand& parsed, std::span<const SSetter> table,
                       CBlock*& block, SSetterArgs& args, const char16_t*& reason)
{
    block = host.FindLiveBlock(parsed.blockId);
    if (block == nullptr) {
        reason = u"no live block of the document has this id";
        return nullptr;
    }
    const SSetter* setter = FindSetter(parsed.setterId, table);
    if (setter == nullptr) {
        reason = u"no setter has this id";
        return nullptr;
    }
    if (setter->blockType != block->typeCode) {
        reason = u"the setter is not one of the block type's setters";
        return nullptr;
    }
    if (setter->kind != parsed.fields->kind) {
        reason = u"the setter is of another kind than the command";
        return nullptr;
    }
    reason = ResolveReferences(parsed, *block, args);
    return reason == nullptr ? setter : nullptr;
}

bool HasFlag(ESetterKind kind)
{
    return kind != ESetterKind::kNone && kind != ESetterKind::kBool;
}

// The none, bool and int kinds are recorded whatever the flag.
bool RecordedAlways(ESetterKind kind)
{
    return kind == ESetterKind::kNone || kind == ESetterKind::kBool || kind == ESetterKind::kInt;
}

} // namespace

bool DispatchSetterCommand(CSetterHost& host, const CString& command)
{
    return DispatchSetterCommand(host, command, AllSetters());
}

bool DispatchSetterCommand(CSetterHost& host, const CString& command, std::span<const SSetter> table)
{
    SParsedCommand parsed;
    if (!ParseCommand(command, parsed)) {
        host.LogRefused(command, u"not a setter command");
        return false;
    }
    CBlock* block = nullptr;
    SSetterArgs args;
    const char16_t* reason = nullptr;
    const SSetter* setter = Resolve(host, parsed, table, block, args, reason);
    if (setter == nullptr) {
        host.LogRefused(command, reason);
        return false;
    }
    const ESetterKind kind = setter->kind;
    const bool final = !HasFlag(kind) || parsed.flag != 0;
    args.boolValue = kind == ESetterKind::kBool && parsed.intValue != 0;
    args.intValue = parsed.intValue;
    args.value = parsed.value;
    args.urgency = final ? UpdateUrgencyFull : UpdateUrgencyDragPreview;
    if (final)
        block->treeIconCurrent = false;
    host.RunSetter(*block, [&](SSetterChange& change) {
        args.change = &change;
        setter->call(*block, args);
    });
    if (final)
        host.RecordHistory(parsed.history);
    else if (RecordedAlways(kind))
        host.RecordDragHistory(parsed.history);
    return true;
}

// ---- Setter plumbing ----

void RenderMarkedChange(CBlockDocument* document, const SSetterChange& change)
{
    if (document != nullptr && change.marked)
        document->InvalidateAndRender(change.urgency, change.block, change.curve);
}

void MarkAfterSet(CBlock& block, const SSetterArgs& args)
{
    if (args.change != nullptr)
        args.change->MarkForRender(args.urgency, &block, args.curve);
}

void StoreCurvePointValues(CCurve& curve, double CCurvePoint::*member, double value)
{
    for (CCurvePoint* root : curve.GetFollowRoots())
        root->*member = value;
}

void SetCurvePointValues(CBlock& block, const SSetterArgs& args, double CCurvePoint::*member, double value)
{
    if (args.curve != nullptr)
        StoreCurvePointValues(*args.curve, member, value);
    MarkAfterSet(block, args);
}

void SetPointValue(CBlock& block, const SSetterArgs& args, double CCurvePoint::*member, double value)
{
    if (args.point != nullptr)
        args.point->GetFollowRoot()->*member = value;
    MarkAfterSet(block, args);
}

double MeanOfPointValues(const CCurve& curve, double CCurvePoint::*member)
{
    const std::vector<CCurvePoint*> roots = curve.GetFollowRoots();
    if (roots.empty())
        return 0.0;
    double sum = 0.0;
    for (const CCurvePoint* root : roots)
        sum += root->*member;
    return sum / static_cast<double>(roots.size());
}

const void* StreamIdField(const CStreamObject* object)
{
    return AsPointerField(object != nullptr ? object->GetStreamId() : 0);
}
