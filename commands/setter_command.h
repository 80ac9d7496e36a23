// The block panels' setter commands ("this_call" and its seven kinds), read
// once here from the fields the dispatcher split: the block, setter, curve
// and point ids, the index, the value and the final-value flag become the
// typed SSetterCommand that the setter table resolves and runs.
//
// Rules kept here: a field that is missing or does not parse is read as 0
// (an id 0 names no object, so such a command is refused when it runs; a
// value 0 still runs; a flag 0 makes it a drag preview). The none and bool
// kinds carry no flag and are always final. The history text is the label,
// the block and the setter fields and the received fields after them but the
// flag, as they came.
//
// Threads: wherever the dispatcher runs the row (the user-interface thread).
#pragma once

#include "blocks/panel/setter_table.h"
#include "commands/command_words.h"

// Reads the command of args (its word with or without the leading "#").
// False when the word is no setter kind's.
bool ParseSetterCommand(const CCommandArgs& args, SSetterCommand& command);
