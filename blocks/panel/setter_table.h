// The setters that the block panels expose, and the command texts that reach
// them. A panel control carries a command such as
//   "#this_call_double;0x<block>;0x<setter>;Eyebrow::SetStartThicknessRate;"
// to which the page appends the value and the final-value flag. No code
// address ever appears in such a text: the block, curve and point are named by
// their stream object ids and the setter by its id in the table below (its
// place in the table plus one), each printed in the "0x%p" form.
//
// A command runs only when every name in it resolves: the block is a live
// block of the document, the setter is one of that block type's panel setters,
// the curve belongs to that block and the point to that curve. Anything else
// is logged and dropped.
//
// Threads: setters and the dispatcher run on the user-interface thread; the
// table itself is constant.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "foundation/threads/background_thread.h"
#include "platform/wide_string.h"

class CBlock;
class CBlockDocument;
class CCurve;
class CCurvePoint;
class CStreamObject;

// The eight setter kinds; the command word of each is its template's.
enum class ESetterKind : int32_t {
    kNone,                    // "#this_call" - a "Load default" button
    kBool,                    // "this_call_bool" - a check box, never coalesced
    kInt,                     // "#this_call_int"
    kDouble,                  // "#this_call_double"
    kPointerDouble,           // "#this_call_pointer_double" - every point of a curve
    kPointerPointerDouble,    // "#this_call_pointer_pointer_double" - one point
    kPointerIntDouble,        // "#this_call_pointer_int_double" - a segment of a curve
    kPointerPointerIntDouble, // "#this_call_pointer_pointer_int_double" - a point and a side code
};

// What a setter call changed. A setter stores its value and marks here what
// must render again; the host's RunSetter then asks the document for that one
// render (RenderMarkedChange), so no setter reaches the document itself.
struct SSetterChange {
    // The block's render buffers (and, when given, the curve's outlines) must
    // render again at the urgency. A null block asks only for the urgency's
    // notification (the pass-through rebuilds the panel, renders nothing). A
    // setter marks at most once; a later mark replaces an earlier one.
    void MarkForRender(EUpdateUrgency urgencyOfRender, CBlock* changedBlock, CCurve* changedCurve = nullptr)
    {
        marked = true;
        urgency = urgencyOfRender;
        block = changedBlock;
        curve = changedCurve;
    }

    bool marked = false;
    EUpdateUrgency urgency = UpdateUrgencyFull;
    CBlock* block = nullptr;
    CCurve* curve = nullptr;
};

// The one render a setter call marked: InvalidateAndRender with the mark's
// urgency, block and curve. Nothing when nothing was marked or without a
// document.
void RenderMarkedChange(CBlockDocument* document, const SSetterChange& change);

// The arguments of one setter call, resolved and parsed.
struct SSetterArgs {
    SSetterChange* change = nullptr; // where the setter marks what changed
    CCurve* curve = nullptr;         // the curve kinds
    CCurvePoint* point = nullptr;    // the point kinds
    int32_t index = 0;               // segment index or side code
    bool boolValue = false;          // the bool kind
    int32_t intValue = 0;            // the int kind
    double value = 0.0;              // the double and pointer kinds
    EUpdateUrgency urgency = UpdateUrgencyFull;
};

// One panel setter of a block type.
struct SSetter {
    int32_t blockType;     // the block type code, 1..10
    const char16_t* label; // "Type::Method": names the change in the undo history
    ESetterKind kind;
    // Calls the setter on a block of blockType (the caller checked the type).
    void (*call)(CBlock& block, const SSetterArgs& args);
};

// The whole table: the setters of each block type (its descriptor's, in
// the order its panels show them), the types in the order of their list.
std::span<const SSetter> AllSetters();
// The setter with this id, or null. Ids count from 1 in the given table
// (tests run the dispatcher over tables of their own).
const SSetter* FindSetter(uint64_t id);
const SSetter* FindSetter(uint64_t id, std::span<const SSetter> table);
// The id of a setter of the table (0 for anything else).
uint64_t SetterId(const SSetter* setter);
uint64_t SetterId(const SSetter* setter, std::span<const SSetter> table);
// The setter of a block type by label, or null (panels look up their own).
const SSetter* FindSetter(int32_t blockType, const char16_t* label);

// The command template of a kind, up to and including the block and setter
// fields, for example u"#this_call_double;0x%p;0x%p;".
const char16_t* SetterCommandHead(ESetterKind kind);

// The command text a panel control carries for the setter: the kind's
// template with the block's and the setter's ids, the label and, by kind, the
// curve, the point and the index (segment index or side code). Nothing of the
// value: the page appends it.
CString FormatSetterCommand(const SSetter& setter, const CBlock& block, const CCurve* curve = nullptr,
                            const CCurvePoint* point = nullptr, int32_t index = 0);
// The same for a setter of another table than AllSetters().
CString FormatSetterCommand(std::span<const SSetter> table, const SSetter& setter, const CBlock& block,
                            const CCurve* curve = nullptr, const CCurvePoint* point = nullptr,
                            int32_t index = 0);
// The same for a setter named by label (an empty text for an unknown label).
CString FormatSetterCommand(const char16_t* label, const CBlock& block, const CCurve* curve = nullptr,
                            const CCurvePoint* point = nullptr, int32_t index = 0);

// What the dispatcher needs of the document besides the blocks' own
// notification: which block is live under an id, the undo history and the log.
class CSetterHost {
public:
    // The document that renders what a setter marked (InvalidateAndRender).
    virtual CBlockDocument* GetBlockDocument() = 0;
    // The block with this stream id when it is one of the document's blocks,
    // else null. Blocks outside the document (deleted ones, undo snapshots,
    // the panels' icon prototypes) are live objects too: they must give null.
    virtual CBlock* FindLiveBlock(uint32_t streamId) = 0;
    // Records a change in the undo history under the text.
    virtual void RecordHistory(const CString& text) = 0;
    // Records a value the user is still dragging; the values of one drag and
    // its final value may share one entry.
    virtual void RecordDragHistory(const CString& text) { RecordHistory(text); }
    // A command that was refused, and why.
    virtual void LogRefused(const CString& command, const char16_t* reason) = 0;
    // Runs a setter call while nothing else reads the block, then asks for
    // the one render the call marked (RenderMarkedChange). The document
    // pauses its workers and holds the block's buffer locks around both, so
    // no render or icon reads a value half-way through a change. Without
    // workers the call and the render simply run.
    virtual void RunSetter(CBlock& block, const std::function<void(SSetterChange&)>& call)
    {
        (void)block;
        SSetterChange change;
        call(change);
        RenderMarkedChange(GetBlockDocument(), change);
    }

protected:
    ~CSetterHost() = default;
};

// ---- The commands ----
//
// The command dispatcher reads a setter command's text once and hands on an
// SSetterCommand; the table below gives the fields each kind's text carries.

// What a kind's command carries after the block, the setter and the label,
// in this order: the curve, the point, the index, the value and the
// final-value flag.
enum class ESetterValue { kNone, kBool, kInt, kDouble };
struct SSetterKindFields {
    ESetterKind kind;
    const char16_t* word; // the command word, without the leading "#"
    bool curve;
    bool point;
    bool index; // segment index (without a point) or side code (with one)
    ESetterValue value;
    bool flag;
};

// The fields of the kind whose command word this is (without "#"), or null.
const SSetterKindFields* FindSetterKind(const CString& word);
// The fields of a kind.
const SSetterKindFields& SetterKindFields(ESetterKind kind);

// One setter command as the dispatcher read it: the names as stream ids and
// the setter's id, the values parsed, and the texts that the undo history
// and the refusal log keep.
struct SSetterCommand {
    ESetterKind kind = ESetterKind::kNone;
    uint32_t blockId = 0;
    uint64_t setterId = 0;
    uint32_t curveId = 0; // the curve kinds
    uint32_t pointId = 0; // the point kinds
    int32_t index = 0;    // segment index or side code
    int32_t intValue = 0; // the bool and int kinds
    double value = 0.0;   // the double and curve kinds
    bool final = true;    // false while the user drags
    CString history;      // what the undo history records
    CString text;         // the command as it came, for the refusal log
};

// Runs one setter command. True when a setter ran. The urgency is 2 for a
// final value and 4 while the user drags; on a final value the block's tree
// icon is marked stale; the change is recorded in the history as the
// command's history text, for the none, bool and int kinds always and for
// the others on a final value (an int value while dragging through
// RecordDragHistory).
//
// Nothing runs unless every name resolves: the block through the host, the
// setter in the table, of the block's type and of the command's kind, the
// curve among the block's curves, the point among that curve's points, a
// segment index within the curve's segments and a side code within 1..4.
// A refused command is logged through the host with its text and changes
// nothing.
bool DispatchSetterCommand(CSetterHost& host, const SSetterCommand& command);
bool DispatchSetterCommand(CSetterHost& host, const SSetterCommand& command, std::span<const SSetter> table);

// ---- What every setter does ----
//
// A setter stores its value, then marks that the block (and, for the curve
// kinds, the curve's outlines) must render again: MarkAfterSet. The host's
// RunSetter renders what was marked once the call is over. The helpers below
// do both steps for the common shapes; a setter that maps or clamps its value
// does so first and passes the result. Per-point values are always read from and written
// to a point's follow root, so a point that follows another shares its
// values.

// The block's type behind a setter call: the block as Block, or null when it
// is of another class (the dispatcher checked the type code; this keeps a
// block whose code and class disagree from being misused).
template <class Block>
Block* SetterBlock(CBlock& block)
{
    return dynamic_cast<Block*>(&block);
}

namespace setter_detail {

template <class Method>
struct SMemberOf;
template <class Block, class Function>
struct SMemberOf<Function Block::*> {
    using type = Block;
};

// One overload per kind: the kind of a member setter's signature, and the
// call with the arguments of that kind.
template <class B>
constexpr ESetterKind KindOf(void (B::*)(SSetterChange&))
{
    return ESetterKind::kNone;
}
template <class B>
constexpr ESetterKind KindOf(void (B::*)(SSetterChange&, bool))
{
    return ESetterKind::kBool;
}
template <class B>
constexpr ESetterKind KindOf(void (B::*)(SSetterChange&, int32_t, EUpdateUrgency))
{
    return ESetterKind::kInt;
}
template <class B>
constexpr ESetterKind KindOf(void (B::*)(SSetterChange&, double, EUpdateUrgency))
{
    return ESetterKind::kDouble;
}
template <class B>
constexpr ESetterKind KindOf(void (B::*)(SSetterChange&, CCurve*, double, EUpdateUrgency))
{
    return ESetterKind::kPointerDouble;
}
template <class B>
constexpr ESetterKind KindOf(void (B::*)(SSetterChange&, CCurve*, CCurvePoint*, double, EUpdateUrgency))
{
    return ESetterKind::kPointerPointerDouble;
}
template <class B>
constexpr ESetterKind KindOf(void (B::*)(SSetterChange&, CCurve*, int32_t, double, EUpdateUrgency))
{
    return ESetterKind::kPointerIntDouble;
}
template <class B>
constexpr ESetterKind KindOf(void (B::*)(SSetterChange&, CCurve*, CCurvePoint*, int32_t, double,
                                         EUpdateUrgency))
{
    return ESetterKind::kPointerPointerIntDouble;
}

template <class B>
void Invoke(void (B::*m)(SSetterChange&), B& b, const SSetterArgs& a)
{
    (b.*m)(*a.change);
}
template <class B>
void Invoke(void (B::*m)(SSetterChange&, bool), B& b, const SSetterArgs& a)
{
    (b.*m)(*a.change, a.boolValue);
}
template <class B>
void Invoke(void (B::*m)(SSetterChange&, int32_t, EUpdateUrgency), B& b, const SSetterArgs& a)
{
    (b.*m)(*a.change, a.intValue, a.urgency);
}
template <class B>
void Invoke(void (B::*m)(SSetterChange&, double, EUpdateUrgency), B& b, const SSetterArgs& a)
{
    (b.*m)(*a.change, a.value, a.urgency);
}
template <class B>
void Invoke(void (B::*m)(SSetterChange&, CCurve*, double, EUpdateUrgency), B& b, const SSetterArgs& a)
{
    (b.*m)(*a.change, a.curve, a.value, a.urgency);
}
template <class B>
void Invoke(void (B::*m)(SSetterChange&, CCurve*, CCurvePoint*, double, EUpdateUrgency), B& b,
            const SSetterArgs& a)
{
    (b.*m)(*a.change, a.curve, a.point, a.value, a.urgency);
}
template <class B>
void Invoke(void (B::*m)(SSetterChange&, CCurve*, int32_t, double, EUpdateUrgency), B& b,
            const SSetterArgs& a)
{
    (b.*m)(*a.change, a.curve, a.index, a.value, a.urgency);
}
template <class B>
void Invoke(void (B::*m)(SSetterChange&, CCurve*, CCurvePoint*, int32_t, double, EUpdateUrgency), B& b,
            const SSetterArgs& a)
{
    (b.*m)(*a.change, a.curve, a.point, a.index, a.value, a.urgency);
}

} // namespace setter_detail

// Calls a member setter of a block class with the arguments of its kind
// (nothing for a block of another class).
template <auto Method>
void CallMemberSetter(CBlock& block, const SSetterArgs& args)
{
    using Block = typename setter_detail::SMemberOf<decltype(Method)>::type;
    if (Block* typed = SetterBlock<Block>(block))
        setter_detail::Invoke(Method, *typed, args);
}

// A table entry for a member setter; its kind follows from the signature,
// so the command's fields always match what the setter takes:
//   constexpr SSetter kTable[] = {
//       MakeSetter<&CBlockSnake::StartTipConnectable>(BlockTypeSnake, u"..."),
//   };
// Signatures by kind (after the change they mark): none (); bool (bool); int
// (int32_t, urgency); double (double, urgency); pointer_double (curve,
// double, urgency); pointer_pointer_double (curve, point, double, urgency);
// pointer_int_double (curve, int32_t, double, urgency);
// pointer_pointer_int_double (curve, point, int32_t, double, urgency).
template <auto Method>
constexpr SSetter MakeSetter(int32_t blockType, const char16_t* label)
{
    return {blockType, label, setter_detail::KindOf(Method), &CallMemberSetter<Method>};
}

// The second step of every setter: marks the block and the call's curve (null
// for the plain kinds) for a render at the call's urgency.
void MarkAfterSet(CBlock& block, const SSetterArgs& args);

// A plain setter: field = value, then MarkAfterSet.
template <class T>
void SetBlockField(CBlock& block, const SSetterArgs& args, T& field, T value)
{
    field = value;
    MarkAfterSet(block, args);
}

// Stores the value in the member of the follow root of every point of the
// curve and does nothing else (panels set their icon prototypes so).
void StoreCurvePointValues(CCurve& curve, double CCurvePoint::*member, double value);

// A per-curve setter (pointer_double): the value goes into the member of the
// follow root of every point of args.curve, then MarkAfterSet with the
// curve. A curve without points changes nothing but is still rendered again.
void SetCurvePointValues(CBlock& block, const SSetterArgs& args, double CCurvePoint::*member, double value);

// A per-point setter (pointer_pointer_double and the side-code kind): the
// value goes into the member of args.point's follow root, then MarkAfterSet
// with the curve.
void SetPointValue(CBlock& block, const SSetterArgs& args, double CCurvePoint::*member, double value);

// What a curve control shows: the mean of the member over the follow roots
// of the curve's points, 0 for a curve without points.
double MeanOfPointValues(const CCurve& curve, double CCurvePoint::*member);

// An object's stream id as the "0x%p" field of element ids and commands (the
// null object gives 0).
const void* StreamIdField(const CStreamObject* object);

// ---- Table entries for per-point values ----
//
// A value a block type keeps per point, in a member of CCurvePoint, needs no
// member setter: its curve entry (pointer_double) stores the call's value
// with SetCurvePointValues, its point entry (pointer_pointer_double) with
// SetPointValue, the value as it comes:
//   constexpr SSetter kTable[] = {
//       MakeCurveValueSetter<&CCurvePoint::width>(BlockTypeEyebrow, u"Eyebrow::SetDensityCurve"),
//       MakePointValueSetter<&CCurvePoint::width>(BlockTypeEyebrow, u"Eyebrow::SetDensityPoint"),
//   };

namespace setter_detail {

template <double CCurvePoint::*Member>
void SetCurveMember(CBlock& block, const SSetterArgs& args)
{
    SetCurvePointValues(block, args, Member, args.value);
}

template <double CCurvePoint::*Member>
void SetPointMember(CBlock& block, const SSetterArgs& args)
{
    SetPointValue(block, args, Member, args.value);
}

} // namespace setter_detail

template <double CCurvePoint::*Member>
constexpr SSetter MakeCurveValueSetter(int32_t blockType, const char16_t* label)
{
    return {blockType, label, ESetterKind::kPointerDouble, &setter_detail::SetCurveMember<Member>};
}

template <double CCurvePoint::*Member>
constexpr SSetter MakePointValueSetter(int32_t blockType, const char16_t* label)
{
    return {blockType, label, ESetterKind::kPointerPointerDouble, &setter_detail::SetPointMember<Member>};
}
