/*
 * Reads the pairs file in two passes and writes texts back in its escaped form. The first pass
 * keeps the lines that carry data, with their line numbers for messages; the second takes them in
 * threes and stops at the first error. By then the caller's vector may already hold the pairs
 * before the bad one, so it counts only when the result is true.
 */
#include "dictionary_pairs_file.h"

#include <cstdio>
#include <fstream>

namespace {

bool Fail(const char* path, int line, const std::string& reason)
{
    std::fprintf(stderr, "%s:%d: %s\n", path, line, reason.c_str());
    return false;
}

// Resolves the escapes of a quoted text; false for an unknown escape.
bool Unescape(const std::string& quoted, std::string& text)
{
    text.clear();
    for (size_t i = 0; i < quoted.size(); ++i) {
        if (quoted[i] != '\\') {
            text += quoted[i];
            continue;
        }
        // A backslash at the very end has nothing to escape, so the text is refused.
        if (++i == quoted.size())
            return false;
        switch (quoted[i]) {
        case 'r':
            text += '\r';
            break;
        case 'n':
            text += '\n';
            break;
        case '\\':
            text += '\\';
            break;
        default:
            return false;
        }
    }
    return true;
}

// Reads `tag "text"` into text; false when the line is not of that form.
bool ReadTextLine(const std::string& line, const char* tag, std::string& text)
{
    const std::string prefix = std::string(tag) + " \"";
    const size_t last = line.rfind('"');
    // For en the prefix is 4 characters long. A line with only the opening quote has its last
    // quote at 3 and fails; en "" has it at 4 and gives an empty text.
    if (line.compare(0, prefix.size(), prefix) != 0 || last < prefix.size())
        return false;
    return Unescape(line.substr(prefix.size(), last - prefix.size()), text);
}

bool IsComment(const std::string& line)
{
    return line.empty() || line[0] == '#';
}

} // namespace

bool ReadDictionaryPairs(const char* path, std::vector<SDictionaryPairText>& pairs)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Fail(path, 0, "cannot open the file");
    // The lines that are not comments, with their line numbers.
    std::vector<std::pair<int, std::string>> lines;
    int lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNumber;
        // Binary mode leaves the carriage return of a CRLF line ending in place; it goes before
        // the comment test so that an empty line is seen as empty.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!IsComment(line))
            lines.emplace_back(lineNumber, line);
    }
    pairs.clear();
    for (size_t i = 0; i < lines.size(); i += 3) {
        SDictionaryPairText pair;
        char close = 0;
        // Reading the character after the number as well tells "[12]" from an unclosed "[12",
        // which fills only one of the two values.
        if (std::sscanf(lines[i].second.c_str(), "[%d%c", &pair.number, &close) != 2 || close != ']')
            return Fail(path, lines[i].first, "expected a pair number such as [12]");
        // After two pairs only [3] is accepted, so a gap, a duplicate or a swapped pair is an
        // error.
        if (pair.number != static_cast<int>(pairs.size()) + 1)
            return Fail(path, lines[i].first, "pairs must be numbered 1, 2, 3... in order");
        if (i + 1 >= lines.size() || !ReadTextLine(lines[i + 1].second, "en", pair.english))
            return Fail(path, lines[i].first, "expected en \"English text\" after the number");
        // The message names the English line, since the file may end there.
        if (i + 2 >= lines.size() || !ReadTextLine(lines[i + 2].second, "zh", pair.chinese))
            return Fail(path, lines[i + 1].first, "expected zh \"Chinese text\" after the English text");
        pairs.push_back(pair);
    }
    return true;
}

// The inverse of Unescape: a line feed becomes a backslash and an n, which keeps the text on one
// line. Quotes stay as they are because ReadTextLine looks for the last one.
std::string EscapePairText(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}
