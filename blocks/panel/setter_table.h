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
#include <span>

#include "foundation/threads/background_thread.h"
#include "platform/wide_string.h"

class CBlock;
class CBlockDocument;
class CCurve;
class CCurvePoint;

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

// The arguments of one setter call, resolved and parsed.
struct SSetterArgs {
    CBlockDocument* document = nullptr;
    CCurve* curve = nullptr;      // the curve kinds
    CCurvePoint* point = nullptr; // the point kinds
    int32_t index = 0;            // segment index or side code
    bool boolValue = false;       // the bool kind
    int32_t intValue = 0;         // the int kind
    double value = 0.0;           // the double and pointer kinds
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

// The setters of each block type with a panel of its own, defined in the
// type's source, in the order its panels show them.
std::span<const SSetter> SnakeSetters();
std::span<const SSetter> HilltopSetters();
std::span<const SSetter> HairSetters();
std::span<const SSetter> EyebrowSetters();
std::span<const SSetter> EyelashSetters();

// The whole table: the tables above, one after the other.
std::span<const SSetter> AllSetters();
// The setter with this id, or null.
const SSetter* FindSetter(uint64_t id);
// The id of a setter of the table (0 for anything else).
uint64_t SetterId(const SSetter* setter);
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
// The same for a setter named by label (an empty text for an unknown label).
CString FormatSetterCommand(const char16_t* label, const CBlock& block, const CCurve* curve = nullptr,
                            const CCurvePoint* point = nullptr, int32_t index = 0);

// What the dispatcher needs of the document besides the blocks' own
// notification: which block is live under an id, the undo history and the log.
class CSetterHost {
public:
    // The document the setters get (InvalidateAndRender).
    virtual CBlockDocument* GetBlockDocument() = 0;
    // The live block of the document with this stream id, or null.
    virtual CBlock* FindLiveBlock(uint32_t streamId) = 0;
    // Records a change in the undo history under the text.
    virtual void RecordHistory(const CString& text) = 0;
    // A command that was refused, and why.
    virtual void LogRefused(const CString& command, const char16_t* reason) = 0;

protected:
    ~CSetterHost() = default;
};

// Runs one "this_call*" command text (its leading "#" may still be there).
// True when a setter ran. The urgency is 2 for a final value and 4 while the
// user drags (the none and bool kinds carry none and render at 2); on a final
// value the block's tree icon is marked stale; the change is recorded in the
// history as the label, then ";" and each received field but the flag, for
// the none, bool and int kinds always and for the others on a final value.
bool DispatchSetterCommand(CSetterHost& host, const CString& command);
