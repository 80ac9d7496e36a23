// Writes the dictionary's pairs file from the description of the dictionary,
// so that no English key is ever retyped: the keys are the program's own
// texts, misspellings and line breaks included, and a lookup only finds a text
// that matches its key unit for unit.
//
// Usage: list_dictionary_keys <description.md> [<old pairs file>] > pairs.txt
//
// The description lists the keys as the longest numbered run of lines of the
// form
//     12. "key"
//     80. "first line" + CR LF + "second line"
//     176. "text" + CR LF
//     90. "key" (again; the entry 64 wins)
// Each key is what stands between the outermost double quotes of its part;
// "CR LF" is a carriage return followed by a line feed. A note "(again; the
// entry N wins)" must name the first entry with the same key.
//
// The Chinese text of a pair comes from the old pairs file when given: from
// the pair with the same number when its key is the same, otherwise from the
// first pair with the same key; otherwise it is left empty for a translator.
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "dictionary_pairs_file.h"

namespace {

struct SEntry {
    int number = 0;
    std::string key;
    int sameAs = 0; // the number of the first entry with this key, 0 for a first
};

const std::regex kEntryLine(R"(^(\d+)\. (".*)$)");
const std::regex kNote(R"(^ \(again; the entry (\d+) wins\)$)");
const std::string kJoin = " + CR LF + ";
const std::string kTrailingBreak = " + CR LF";

// One quoted part: the text between its first and its last quote, and what
// follows the last quote.
bool SplitQuoted(const std::string& part, std::string& text, std::string& rest)
{
    const size_t last = part.rfind('"');
    if (part.empty() || part[0] != '"' || last == 0)
        return false;
    text = part.substr(1, last - 1);
    rest = part.substr(last + 1);
    return true;
}

// The key of an entry's text, and the number its note names (0 without one).
bool ParseEntry(std::string entry, std::string& key, int& noted)
{
    noted = 0;
    const size_t note = entry.rfind(" (again; ");
    if (note != std::string::npos) {
        std::smatch match;
        const std::string tail = entry.substr(note);
        if (!std::regex_match(tail, match, kNote))
            return false;
        noted = std::stoi(match[1]);
        entry.erase(note);
    }
    bool trailingBreak = false;
    if (entry.size() > kTrailingBreak.size() &&
        entry.compare(entry.size() - kTrailingBreak.size(), kTrailingBreak.size(), kTrailingBreak) == 0) {
        trailingBreak = true;
        entry.erase(entry.size() - kTrailingBreak.size());
    }
    key.clear();
    for (size_t start = 0;;) {
        const size_t join = entry.find(kJoin, start);
        std::string text, rest;
        if (!SplitQuoted(entry.substr(start, join == std::string::npos ? join : join - start), text, rest) ||
            !rest.empty())
            return false;
        key += text;
        if (join == std::string::npos)
            break;
        key += "\r\n";
        start = join + kJoin.size();
    }
    if (trailingBreak)
        key += "\r\n";
    return true;
}

// The longest run of lines numbered 1, 2, 3... that start with a quote.
bool ReadEntries(const char* path, std::vector<SEntry>& entries)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot open %s\n", path);
        return false;
    }
    std::vector<SEntry> run;
    std::map<std::string, int> first;
    int lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNumber;
        std::smatch match;
        const bool numbered = std::regex_match(line, match, kEntryLine);
        const int number = numbered ? std::stoi(match[1]) : 0;
        if (number != static_cast<int>(run.size()) + 1) {
            if (run.size() > entries.size())
                entries = run;
            run.clear();
            first.clear();
            if (number != 1)
                continue;
        }
        SEntry entry;
        entry.number = number;
        int noted = 0;
        if (!ParseEntry(match[2], entry.key, noted)) {
            // Not a key list after all: the run ends here.
            if (run.size() > entries.size())
                entries = run;
            run.clear();
            first.clear();
            continue;
        }
        const auto found = first.find(entry.key);
        entry.sameAs = found == first.end() ? 0 : found->second;
        if (noted != entry.sameAs) {
            std::fprintf(stderr, "%s:%d: the note names entry %d, the first with this key is %d\n", path,
                         lineNumber, noted, entry.sameAs);
            return false;
        }
        first.emplace(entry.key, number);
        run.push_back(entry);
    }
    if (run.size() > entries.size())
        entries = run;
    std::fprintf(stderr, "%zu keys\n", entries.size());
    return !entries.empty();
}

// The Chinese text for an entry from the old pairs.
std::string OldChinese(const SEntry& entry, const std::vector<SDictionaryPairText>& old)
{
    const size_t index = static_cast<size_t>(entry.number) - 1;
    if (index < old.size() && old[index].english == entry.key)
        return old[index].chinese;
    for (const SDictionaryPairText& pair : old) {
        if (pair.english == entry.key)
            return pair.chinese;
    }
    return std::string();
}

void WriteHeader()
{
    std::printf("# The dictionary of the program's texts: each English text (the key) with its\n"
                "# Simplified Chinese text, in the order the dictionary adds them. When a key\n"
                "# occurs more than once, its first pair is the one found.\n"
                "#\n"
                "# A pair is its number in brackets, an \"en\" line and a \"zh\" line. A text is\n"
                "# everything between the first and the last double quote of its line, so a\n"
                "# quote inside a text needs no escape. Escapes: \\r carriage return, \\n line\n"
                "# feed, \\\\ backslash.\n"
                "#\n"
                "# Never change an \"en\" line: it must equal the text the program passes, unit\n"
                "# for unit. In the \"zh\" line keep, in the same order as in the English text:\n"
                "# every printf placeholder (%%s, %%d, %%0.2f, %%%%), every double quote (an empty\n"
                "# pair \"\" stands for a value put in later), every HTML tag such as <br/>,\n"
                "# every line break, every button id in brackets ([Save]) with the \"*\" that\n"
                "# marks the default button, and progress counts such as \",1/4\".\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <description.md> [<old pairs file>] > pairs.txt\n", argv[0]);
        return 2;
    }
    std::vector<SEntry> entries;
    if (!ReadEntries(argv[1], entries))
        return 1;
    std::vector<SDictionaryPairText> old;
    if (argc == 3 && !ReadDictionaryPairs(argv[2], old))
        return 1;
    WriteHeader();
    for (const SEntry& entry : entries) {
        std::printf("\n[%d]\n", entry.number);
        if (entry.sameAs != 0)
            std::printf("# The same key as [%d], which is the pair found.\n", entry.sameAs);
        std::printf("en \"%s\"\n", EscapePairText(entry.key).c_str());
        std::printf("zh \"%s\"\n", EscapePairText(OldChinese(entry, old)).c_str());
    }
    return 0;
}
