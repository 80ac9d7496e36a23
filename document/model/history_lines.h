// The readable lines of the undo history's list: what each recorded command
// did, in the user's language, from the dictionary - "Color of Solid 1" for
// "block_set_color_1;0x0000000000000001;255;0;0;255;1". The command text
// stays the entry's key; the line is only what the list shows.
//
// A line is described when its entry is recorded, while the objects that the
// command names still exist, and translated when the list is built, so that
// it follows the language. Every kind of text the program records has a line;
// a text of no known kind is listed as it stands.
//
// Threads: the user-interface thread, with the history.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/wide_string.h"

// What the list shows of one entry.
struct CHistoryLine {
    // The English dictionary key of the line, with one "%s" where the subject
    // goes when the line has one; null: the command text is listed instead.
    const char16_t* format = nullptr;
    // What the line is about: a block's name, a new name or a file name as
    // they stand, or, when subjectIsKey, a dictionary key (a block type's label).
    CString subject;
    bool subjectIsKey = false;
};

// The name of the block that is, or holds, the live object with this stream
// id (a block, one of its curves or one of their points); empty when none.
using HistoryBlockNames = std::function<CString(uint32_t streamId)>;

// Describes a recorded command text.
CHistoryLine DescribeHistoryText(const CString& text, const HistoryBlockNames& blockNameOf);

// The line in the current language, not yet escaped; the command text itself
// for a line of no known kind.
CString HistoryLineText(const CHistoryLine& line, const CString& text);
