#include "install/desktop_entries.h"

#include <gtest/gtest.h>

#include "foundation/testing/wait_until.h"
#include "install/tests/install_test_support.h"

namespace {

using namespace install_test;

TEST(DesktopEntriesTest, ExecArgumentIsQuotedThenEscapedAsAKeyFileString)
{
    const struct {
        const char16_t* argument;
        const char16_t* value;
    } cases[] = {
        {u"/opt/Lumivor/3.2/Lumivor", u"\"/opt/Lumivor/3.2/Lumivor\""},
        {u"/a b/Lumivor", u"\"/a b/Lumivor\""},
        {u"/a\"b", u"\"/a\\\\\"b\""},       // \" then the backslash doubled
        {u"/a`b$c", u"\"/a\\\\`b\\\\$c\""}, //
        {u"/a\\b", u"\"/a\\\\\\\\b\""},     // a backslash takes four
        {u"/100%/x", u"\"/100%%/x\""},      // no field code
        {u"/a\nb\tc", u"\"/a\\nb\\tc\""},
        {u"/\u00E4\u4E2D", u"\"/\u00E4\u4E2D\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuoteExecArgument(c.argument), CString(c.value)) << ToUtf8Std(c.argument);
}

TEST(DesktopEntriesTest, DataHomeIsXdgDataHomeWhenAbsoluteElseUnderHome)
{
    const struct {
        const char* xdgDataHome;
        const char* home;
        const char* expected;
    } cases[] = {
        {"/x/data", "/home/u", "/x/data"},
        {nullptr, "/home/u", "/home/u/.local/share"},
        {"", "/home/u", "/home/u/.local/share"},
        {"relative/data", "/home/u", "/home/u/.local/share"}, // invalid: ignored
        {nullptr, nullptr, ""},
        {nullptr, "", ""},
        {"/x/data", nullptr, "/x/data"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DataHomeFolder(c.xdgDataHome, c.home), std::filesystem::path(c.expected))
            << (c.xdgDataHome ? c.xdgDataHome : "(unset)") << ", " << (c.home ? c.home : "(unset)");
    }
}

// The real launcher of desktop entries runs the program at a path full of
// characters that mean something to it, with the document as its argument.
// GLib looks for the program file before it undoes the doubling of "%", so a
// path with a "%" must still reach it as a file that exists.
TEST(DesktopEntriesTest, OpeningADocumentPassesItToTheProgram)
{
    if (const std::string missing = MissingTool({"gio", "desktop-file-validate"}); !missing.empty())
        GTEST_SKIP() << missing << " is not installed (packages libglib2.0-bin, desktop-file-utils)";
    const struct {
        const char* folder;
        const char* document;
    } cases[] = {
        {"plain", "picture.lumivor"},
        {"a \"b\" $c `d` \\e 'f' \u00E4", "my picture.lumivor"},
        {"100% %f %%", "50% %u.lumivor"},
    };
    for (const auto& c : cases) {
        CScratchFolder scratch;
        CScopedEnvironment environment;
        IsolateUserFolders(environment, scratch.Path());
        const fs::path folder = scratch.Path() / c.folder;
        fs::create_directories(folder);
        WriteFakeProgram(folder / "lumivor");
        const fs::path entry = scratch.Path() / "lumivor.desktop";
        WriteBytes(entry, ToUtf8Std(BuildDesktopEntry(Text(folder / "lumivor")).View()));
        EXPECT_EQ(RunTool({u"desktop-file-validate", Text(entry)}), "") << c.folder;

        const fs::path document = scratch.Path() / c.document;
        WriteBytes(document, "\x89PNG\r\n\x1a\n");
        EXPECT_EQ(RunTool({u"gio", u"launch", Text(entry), Text(document)}), "") << c.folder;
        EXPECT_TRUE(
            WaitUntil([&] { return ReadBytes(folder / "args") == document.string() + "\n"; }, kToolTimeoutMs))
            << c.folder << ": " << ReadBytes(folder / "args");
    }
}

} // namespace
