// The dictionary's pairs file (foundation/text/dictionary_pairs.txt), shared by
// the tool that lists the keys and the build step that compiles the table.
//
// The file is UTF-8 text that a translator edits. Lines starting with "#" and
// blank lines are comments. Each pair is three lines:
//     [64]
//     en "Create time: "
//     zh "创建时间："
// The number counts the pairs from 1 in the order they are added. A text is
// everything between the first and the last double quote of its line, so a
// quote inside a text needs no escape; the escapes are \r (carriage return),
// \n (line feed) and \\ (backslash).
#pragma once

#include <string>
#include <vector>

struct SDictionaryPairText {
    int number = 0;
    std::string english; // UTF-8, escapes resolved
    std::string chinese;
};

// Reads the pairs of `path` in file order. A malformed file prints
// "path:line: reason" on stderr and gives false.
bool ReadDictionaryPairs(const char* path, std::vector<SDictionaryPairText>& pairs);

// The text as it stands between the quotes of an "en" or "zh" line.
std::string EscapePairText(const std::string& text);
