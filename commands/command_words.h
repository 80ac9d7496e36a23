// The rows of the dispatcher's word tables: a word, the forms of its fields,
// its handler, its undo rule and its re-entry rule, and the arguments a
// handler gets. Each area of words has a table file of its own
// (commands/*_words.cpp) and hands its rows to the dispatcher
// (CDispatcher::AddWords); a new word is one row in its area's table and the
// method that does the work.
//
// Threads: the tables are constant; see dispatcher.h for where rows run.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/threads/background_thread.h"
#include "platform/wide_string.h"

class CBlock;
class CCurve;
class CCurvePoint;
class CDispatcher;
class CTreeItem;

// What a word records in the undo history after its operation; nothing when
// the operation reports that it did nothing (a refused or stale object).
enum class EUndo : uint8_t {
    kNo,
    kAlways,      // the whole command text
    kIfFinal,     // the whole command text, when the final-value flag is set
    kWordAndText, // the word, ";" and the first text field (an unescaped name)
    kOwn,         // the handler records (or the setter table does)
};

// How a word behaves when it arrives while another command is running, and
// from which threads it may come.
enum class EReentry : uint8_t {
    kPage,         // drives pages or the program only: runs at once
    kAnyThread,    // like kPage, and the shop's command thread may send it too
    kDocument,     // changes the document: waits while another document command runs,
                   // and later ones wait while it runs
    kDocumentFree, // waits like a document command, but holds nothing across the modal
                   // it runs, so the modal's answers get through
};

// A command cut into fields, with its resolved and parsed arguments.
struct CCommandArgs {
    CString command;    // without its "#"
    CString fields[10]; // word, argument text, A1..A7, A8 and the rest

    const CString& A(int n) const { return fields[n + 1]; }
    const CString& ArgumentText() const { return fields[1]; }

    CBlock* blocks[2] = {};
    CCurve* curve = nullptr;
    CCurvePoint* point = nullptr;
    CBlock* ownerBlock = nullptr; // the block of the curve or point
    CCurve* ownerCurve = nullptr; // the curve of the point
    CTreeItem* items[3] = {};
    int32_t ints[6] = {};
    double doubles[3] = {};
    bool flags[6] = {};
    CString texts[2];
    bool final = false;
    EUpdateUrgency urgency = UpdateUrgencyFull;
};

// A handler answers whether its operation did its work: the undo rule of the
// word applies only then.
using CCommandHandler = bool (*)(CDispatcher&, const CCommandArgs&);

// One word of a table. Forms, one letter per field from A1 on:
//   k block, c curve, p point, e tree item, o tree item or none (0),
//   I integer, B flag, D number, T text, U unescaped text, F final-value flag.
// Fields past the forms are the handler's to read.
struct CCommandWord {
    const char16_t* word;
    const char16_t* forms;
    CCommandHandler handler;
    EUndo undo;
    EReentry reentry;
};

// A handler that runs body and reports that it did its work.
#define WORD_RUNS(body)                                                                                      \
    [](CDispatcher& d, const CCommandArgs& a) {                                                              \
        (void)d;                                                                                             \
        (void)a;                                                                                             \
        body;                                                                                                \
        return true;                                                                                         \
    }
// A handler that reports what call reports.
#define WORD_REPORTS(call)                                                                                   \
    [](CDispatcher& d, const CCommandArgs& a) {                                                              \
        (void)a;                                                                                             \
        return call;                                                                                         \
    }

// Short names for the tables' rules.
namespace command_words {
constexpr EUndo kNo = EUndo::kNo;
constexpr EUndo kAlways = EUndo::kAlways;
constexpr EUndo kIfFinal = EUndo::kIfFinal;
constexpr EUndo kWordAndText = EUndo::kWordAndText;
constexpr EUndo kOwn = EUndo::kOwn;
constexpr EReentry kPage = EReentry::kPage;
constexpr EReentry kAnyThread = EReentry::kAnyThread;
constexpr EReentry kDoc = EReentry::kDocument;
constexpr EReentry kDocFree = EReentry::kDocumentFree;
} // namespace command_words

// ---- Field parsers ("C" locale: the platform scanner never reads the locale) ----
bool ParseCommandInt(const CString& field, int32_t& value);
// False also for a non-finite number.
bool ParseCommandDouble(const CString& field, double& value);
// A "0x%p" field as a stream id; false when it does not parse or cannot be
// one (ids are 32 bits).
bool ParseCommandId(const CString& field, uint32_t& id);
bool ParseFinalFlag(const CString& field, bool& final);
// 2 (full) for a final value, 4 (drag preview) while the user drags.
EUpdateUrgency UrgencyOf(bool final);

// ---- The program's areas of words, each in its own table file ----
std::span<const CCommandWord> PageWords();
std::span<const CCommandWord> CanvasWords();
std::span<const CCommandWord> BlockWords();
std::span<const CCommandWord> DisplayWords();
std::span<const CCommandWord> EffectWords();
std::span<const CCommandWord> FileWords();
std::span<const CCommandWord> HistoryWords();
std::span<const CCommandWord> TreeWords();
