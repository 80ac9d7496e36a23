// Every text a user reads in the program and the shop is spelled right, in
// English: each word is in the system's American English word list or in the
// program's own words (data/own_words.txt: its names, file types, block
// kinds). A text the program shows passes through the dictionary, so the
// texts are the dictionary's keys that the sources of the program and the
// shop name; a stored value or a server's word that names a key is read as
// the program shows it (ShownEnglish), and a product field's name as its
// label (GetEnglishFieldLabel).
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/text/dictionary.h"
#include "platform/wide_string.h"

namespace {

namespace fs = std::filesystem;

const char* const kWordList = "/usr/share/dict/american-english";

// The folders whose sources hold the texts the program and the shop show.
const char* const kShowingFolders[] = {"app",    "blocks", "commands", "document", "explorer",
                                       "panels", "pages",  "shop",     "www"};

fs::path SourceRoot()
{
    return fs::path(LUMIVOR_TEST_DATA).parent_path().parent_path().parent_path();
}

std::string ReadWhole(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

std::set<std::string> ReadWords(const fs::path& path)
{
    std::set<std::string> words;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line[0] != '#')
            words.insert(line);
    }
    return words;
}

// Reads the literal that starts with the quote at `at`, escapes resolved;
// `at` ends after its closing quote.
std::string ReadLiteral(const std::string& code, size_t& at)
{
    const char quote = code[at++];
    std::string text;
    while (at < code.size() && code[at] != quote && code[at] != '\n') {
        char c = code[at++];
        if (c == '\\' && at < code.size()) {
            c = code[at++];
            c = c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
        }
        text += c;
    }
    ++at;
    return text;
}

// Skips blanks and comments from `at`; false when nothing but them is left.
bool SkipBlanks(const std::string& code, size_t& at)
{
    while (at < code.size()) {
        if (isspace(static_cast<unsigned char>(code[at]))) {
            ++at;
        } else if (code.compare(at, 2, "//") == 0) {
            at = code.find('\n', at);
            if (at == std::string::npos)
                return false;
        } else if (code.compare(at, 2, "/*") == 0) {
            at = code.find("*/", at + 2);
            if (at == std::string::npos)
                return false;
            at += 2;
        } else {
            return true;
        }
    }
    return false;
}

// The length of a C++ literal's prefix (u, u8, L) before a double quote at
// `at`, or -1 when no literal starts there.
int LiteralPrefix(const std::string& code, size_t at)
{
    for (const char* prefix : {"", "u", "u8", "L"}) {
        const size_t length = strlen(prefix);
        if (code.compare(at, length, prefix) == 0 && at + length < code.size() && code[at + length] == '"')
            return static_cast<int>(length);
    }
    return -1;
}

// The string literals of a source, comments left out. In C++ adjacent
// literals are one text and '...' is a character; in a script both quotes
// make a text.
std::vector<std::string> Literals(const std::string& code, bool script)
{
    std::vector<std::string> texts;
    size_t at = 0;
    while (SkipBlanks(code, at)) {
        if (script && (code[at] == '"' || code[at] == '\'')) {
            texts.push_back(ReadLiteral(code, at));
            continue;
        }
        if (!script && code[at] == '\'') {
            ReadLiteral(code, at);
            continue;
        }
        const bool wordBefore =
            at > 0 && (isalnum(static_cast<unsigned char>(code[at - 1])) || code[at - 1] == '_');
        const int prefix = wordBefore ? -1 : LiteralPrefix(code, at);
        if (script || prefix < 0) {
            ++at;
            continue;
        }
        std::string text;
        int next = prefix;
        do {
            at += static_cast<size_t>(next);
            text += ReadLiteral(code, at);
        } while (SkipBlanks(code, at) && (next = LiteralPrefix(code, at)) >= 0);
        texts.push_back(text);
    }
    return texts;
}

// The source files of the showing folders, tests and the server left out.
std::vector<fs::path> ShowingSources()
{
    std::vector<fs::path> sources;
    for (const char* folder : kShowingFolders) {
        for (const auto& entry : fs::recursive_directory_iterator(SourceRoot() / folder)) {
            const std::string path = entry.path().string();
            const std::string extension = entry.path().extension().string();
            if (path.find("/tests/") != std::string::npos || path.find("/shop/server/") != std::string::npos)
                continue;
            if (extension == ".cpp" || extension == ".h" || extension == ".js")
                sources.push_back(entry.path());
        }
    }
    return sources;
}

bool IsKey(const std::string& text)
{
    const CString wide = FromUtf8(text.c_str());
    const char16_t* looked = wide.GetString();
    return GetDictionary().Lookup(looked);
}

// What the user reads in English of a literal: nothing when the dictionary
// does not know it (a word of the wire, a format, a file name).
std::vector<std::string> ShownTexts(const std::string& literal)
{
    std::vector<std::string> shown;
    const CString wide = FromUtf8(literal.c_str());
    if (IsKey(literal))
        shown.push_back(ToUtf8Std(ShownEnglish(wide.GetString())));
    const std::string label = ToUtf8Std(GetEnglishFieldLabel(wide).View());
    if (!literal.empty() && islower(static_cast<unsigned char>(literal[0])) && IsKey(label))
        shown.push_back(label);
    return shown;
}

// The words of a text: runs of letters (an apostrophe inside joins them);
// markup, entities and format fields are no words.
std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    const auto end = [&] {
        while (!word.empty() && word.back() == '\'')
            word.pop_back();
        if (!word.empty())
            words.push_back(word);
        word.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const size_t close = c == '<' ? text.find('>', i) : c == '&' ? text.find(';', i) : std::string::npos;
        if (close != std::string::npos && close - i < 40) {
            end();
            i = close;
        } else if (c == '%' && i + 1 < text.size() && isalpha(static_cast<unsigned char>(text[i + 1]))) {
            end();
            ++i;
        } else if (isalpha(static_cast<unsigned char>(c)) || (c == '\'' && !word.empty())) {
            word += c;
        } else {
            end();
        }
    }
    end();
    return words;
}

bool IsKnown(const std::string& word, const std::set<std::string>& list)
{
    std::string lower = word;
    for (char& c : lower)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return list.count(word) > 0 || list.count(lower) > 0;
}

TEST(ShownWords, EveryShownTextIsSpelledRight)
{
    ASSERT_TRUE(fs::exists(kWordList)) << kWordList << " is missing (package wamerican)";
    std::set<std::string> known = ReadWords(kWordList);
    const std::set<std::string> own = ReadWords(fs::path(LUMIVOR_TEST_DATA) / "own_words.txt");
    ASSERT_FALSE(own.empty());
    known.insert(own.begin(), own.end());

    // Each unknown word with the first text and source that show it.
    std::map<std::string, std::string> unknown;
    size_t texts = 0;
    for (const fs::path& source : ShowingSources()) {
        for (const std::string& literal : Literals(ReadWhole(source), source.extension() == ".js")) {
            for (const std::string& text : ShownTexts(literal)) {
                ++texts;
                for (const std::string& word : Words(text)) {
                    if (!IsKnown(word, known))
                        unknown.emplace(word,
                                        "\"" + text + "\" in " + fs::relative(source, SourceRoot()).string());
                }
            }
        }
    }
    // The folders are read: far more texts than one page's.
    EXPECT_GT(texts, 300u);
    for (const auto& [word, where] : unknown)
        ADD_FAILURE() << "\"" << word << "\" is not a word: " << where;
}

// The reader of the sources finds what it must and nothing else.
TEST(ShownWords, TheSourceReaderFindsTheLiteralsAUserCanRead)
{
    const struct {
        const char* what;
        const char* code;
        bool script;
        std::vector<std::string> literals;
    } cases[] = {
        {"adjacent literals are one text", "f(u\"Price can \"\n   u\"not\");", false, {"Price can not"}},
        {"escapes", "x = u\"a\\\"b\\n\";", false, {"a\"b\n"}},
        {"comments are no texts", "// \"Sever\"\n/* \"Regist\" */ y(\"ok\");", false, {"ok"}},
        {"a character is no text", "c = '\"'; d = \"two\";", false, {"two"}},
        {"a name ending in u is no prefix", "Menu\"x\"", false, {}},
        {"script quotes of both kinds", "Tr('History'); s = \"a\";", true, {"History", "a"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Literals(c.code, c.script), c.literals) << c.what;

    const std::vector<std::string> words = Words("<b>Can't</b> open %s&nbsp;here: 'Anonymous'");
    EXPECT_EQ(words, (std::vector<std::string>{"Can't", "open", "here", "Anonymous"}));
}

} // namespace
