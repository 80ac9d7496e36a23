// The help pages describe the panel the program shows: each tab by the
// caption of its button, in the page's language, the language switch on the
// tab that holds it, and the image types that Export writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/text/dictionary.h"
#include "platform/wide_string.h"

namespace {

namespace fs = std::filesystem;

std::string ReadPage(const char* name)
{
    const fs::path www = fs::path(LUMIVOR_TEST_DATA).parent_path().parent_path().parent_path() / "www";
    std::ifstream file(www / name, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// The caption in the language: the dictionary's text of the English key.
std::string Caption(const char16_t* english, const char16_t* code)
{
    SelectLanguageByCode(code);
    const std::string text = ToUtf8Std(Translated(CString(english)).View());
    SelectLanguageByCode(u"en-us");
    return text;
}

// The part of a page from the item that names a tab to the item's end.
std::string TabItem(const std::string& page, const std::string& caption)
{
    const size_t start = page.find("<li><b>" + caption + "</b>");
    if (start == std::string::npos)
        return std::string();
    return page.substr(start, page.find("</li>", start) - start);
}

TEST(HelpPage, NamesThePanelsTabsAndSaysWhatTheyHold)
{
    InitDictionary();
    const struct {
        const char* page;
        const char16_t* code;
    } pages[] = {{"help.htm", u"en-us"}, {"help_zh-cn.htm", u"zh-cn"}};
    // Each tab's button caption, with a caption of a control it holds.
    const struct {
        const char16_t* tab;
        const char16_t* holds;
    } tabs[] = {
        {u"Property", nullptr}, {u"Blocks", nullptr},          {u"Create block", nullptr},
        {u"Edit", nullptr},     {u"Display", u"Set language"}, {u"File", u"Export"},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        const std::string page = ReadPage(p.page);
        ASSERT_FALSE(page.empty());
        for (const auto& t : tabs) {
            const std::string item = TabItem(page, Caption(t.tab, p.code));
            EXPECT_FALSE(item.empty()) << "no item for the tab " << ToUtf8Std(t.tab);
            if (t.holds != nullptr) {
                EXPECT_NE(item.find(Caption(t.holds, p.code)), std::string::npos)
                    << ToUtf8Std(t.tab) << " does not hold " << ToUtf8Std(t.holds);
            }
        }
        // The language is set on the display tab only.
        EXPECT_EQ(TabItem(page, Caption(u"File", p.code)).find(Caption(u"Set language", p.code)),
                  std::string::npos);
        const size_t files = page.find("<h2 id=\"files\">");
        ASSERT_NE(files, std::string::npos);
        for (const char* type : {"PNG", "JPEG"})
            EXPECT_NE(page.find(type, files), std::string::npos) << "Export writes " << type;
    }
}

} // namespace
