// The words of the pop-up pages: container settings, the colour selection and
// its relays, the help words, against a recording host and settings files in
// a folder of the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "commands/dispatcher.h"
#include "commands/tests/command_doubles.h"
#include "foundation/stream/settings.h"
#include "foundation/text/dictionary.h"

namespace {

// Each test gets a new fixture, and with it an empty log, closed containers and an empty settings
// folder, so no test depends on what another has stored.
class DialogCommands : public testing::Test {
protected:
    void SetUp() override
    {
        // The test's name and the process id together keep tests that run in parallel processes
        // from sharing a folder.
        folder = std::filesystem::temp_directory_path() /
                 ("lumivor_dialog_commands_" +
                  std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                  std::to_string(getpid()));
        // A process id can come round again after a run that was cut short, so anything left under
        // this name is cleared first. A folder that does not exist is not an error for remove_all.
        std::filesystem::remove_all(folder);
        SetConfigureDirectoryForTesting(folder);
    }
    void TearDown() override
    {
        // The override is taken back before the folder goes, so that settings code is not left
        // pointing at a removed directory.
        SetConfigureDirectoryForTesting({});
        std::filesystem::remove_all(folder);
    }
    // Sends one command text through the dispatcher, with its words and arguments separated by
    // semicolons.
    void Run(const char16_t* text) { dispatcher.DispatchShellCommand(text); }

    std::filesystem::path folder;
    // Members are constructed in this order, and the order matters: the doubles take a reference
    // to the log, and the dispatcher takes the doubles.
    CCallLog log;
    CRecordingTarget target{log};
    CRecordingHost host{log};
    CDispatcher dispatcher{target, host};
};

TEST_F(DialogCommands, SizesAreStoredAndAppliedOnlyToAnOpenContainer)
{
    // No window is open yet, so the two sizes are stored and no ApplyDialogSize follows.
    Run(u"dialog_size;dialog;400;300");
    EXPECT_EQ(log, (CCallLog{"StoreDialogWidth(dialog,400)", "StoreDialogHeight(dialog,300)"}));
    log.clear();
    // Index 1 is the colour selection container. The plain dialog stays closed, which is why its
    // height below is stored without being applied.
    host.open[1] = true;
    Run(u"dialog_width;color_select;250");
    // An empty container name stands for the plain dialog.
    Run(u"dialog_height;;120");
    Run(u"dialog_resizable;color_select;1");
    Run(u"dialog_title;color_select;Pick");
    EXPECT_EQ(log, (CCallLog{"StoreDialogWidth(color_select,250)", "ApplyDialogSize(color_select)",
                             "StoreDialogHeight(dialog,120)", "StoreDialogResizable(color_select,1)",
                             "ApplyDialogResizable(color_select)", "SetDialogTitle(color_select,Pick)"}));
}

TEST_F(DialogCommands, AnUnknownContainerOrABadSizeDoesNothing)
{
    // Three unknown containers, a size without its height, and a width that is no number. The
    // incomplete size must not even store the 400 it does have.
    for (const char16_t* text : {u"dialog_size;tool;400;300", u"dialog_title;shop;x", u"dialog_resizable;x;1",
                                 u"dialog_size;dialog;400", u"dialog_width;dialog;wide"})
        Run(text);
    EXPECT_TRUE(log.empty());
}

// The colour followed by the command to answer with. It holds both commas and semicolons, so the
// tests also show that the dispatcher passes it on unsplit.
const std::string kDyeReply = "10,20,30,40,#block_set_dye_2;0x11;";

TEST_F(DialogCommands, ColourSelectionShowsTheStoredViewWithTheDefaultBaseColour)
{
    // The stored view decides which container is shown and run. No base colour has been saved in
    // the fresh folder, so the page gets 128,128,128. Both pages receive the colour, and the
    // unused one is hidden before the other is shown.
    SaveTransparent(true);
    Run(u"dialog_color_select;10,20,30,40,#block_set_dye_2;0x11;,alpha");
    EXPECT_EQ(log,
              (CCallLog{"SendToPage(color_select,dialog_color_select," + kDyeReply + ",alpha)",
                        "SendToPage(dialog,dialog_color_transparent," + kDyeReply + ",alpha,128,128,128)",
                        "SendToPage(color_select,dialog_color_select_visible,0)",
                        "SendToPage(dialog,dialog_color_transparent_visible,1)", "RunDialogModal(dialog)"}));
}

TEST_F(DialogCommands, NoAlphaForcesTheSelectViewAndTheSavedBaseColourIsSent)
{
    SaveTransparent(true);
    // 300 does not fit a colour channel and keeps its low byte: 300 - 256 = 44, the first of the
    // three numbers expected at the end of the second message.
    Run(u"base_color_save;300;2;3");
    // The stored choice is the transparent view, but no_alpha overrules it and the select
    // container is run.
    Run(u"dialog_color_select;10,20,30,40,#block_set_dye_2;0x11;,no_alpha");
    EXPECT_EQ(log, (CCallLog{"SendToPage(color_select,dialog_color_select," + kDyeReply + ",no_alpha)",
                             "SendToPage(dialog,dialog_color_transparent," + kDyeReply + ",no_alpha,44,2,3)",
                             "SendToPage(dialog,dialog_color_transparent_visible,0)",
                             "SendToPage(color_select,dialog_color_select_visible,1)",
                             "RunDialogModal(color_select)"}));
}

TEST_F(DialogCommands, SwitchingViewsStoresTheChoiceAndRunsTheOtherContainerLater)
{
    Run(u"dialog_color_switch_to_transprent");
    // Starts as the opposite of the expected value, so the check passes only if the setting was
    // really read.
    bool transparent = false;
    EXPECT_TRUE(LoadTransparent(transparent));
    EXPECT_TRUE(transparent);
    Run(u"dialog_color_switch_to_select");
    EXPECT_TRUE(LoadTransparent(transparent));
    EXPECT_FALSE(transparent);
    // In each switch the new view is shown first, the old one hidden, then the old container ended
    // and the new one posted. It is posted and not run directly, because the command arrives while
    // the old modal run has yet to end.
    EXPECT_EQ(log, (CCallLog{"SendToPage(dialog,dialog_color_transparent_visible,1)",
                             "SendToPage(color_select,dialog_color_select_visible,0)",
                             "EndDialogWithMode(color_select,0)", "PostRunDialogModal(dialog)",
                             "SendToPage(dialog,dialog_color_transparent_visible,0)",
                             "SendToPage(color_select,dialog_color_select_visible,1)",
                             "EndDialogWithMode(dialog,0)", "PostRunDialogModal(color_select)"}));
}

TEST_F(DialogCommands, TheSystemColourDialogAnswersOnlyWhenConfirmed)
{
    // 256 keeps its low byte and is offered as 0. The dialog is cancelled here, so capture is
    // suspended and resumed and no page gets an answer.
    Run(u"dialog_color_transparent_select_color;256;20;30;set_base_");
    host.colorChosen = true;
    host.chosen[0] = 1, host.chosen[1] = 2, host.chosen[2] = 3;
    // Confirmed this time: the prefix is followed directly by the chosen 1,2,3 and a final 1,
    // giving "#set_base_1,2,3,1". Capture is resumed before the answer goes out.
    Run(u"dialog_color_transparent_select_color;10;20;30;set_base_");
    EXPECT_EQ(log, (CCallLog{"SuspendDialogCapture(dialog,1)", "AskSystemColor(0,20,30)",
                             "SuspendDialogCapture(dialog,0)", "SuspendDialogCapture(dialog,1)",
                             "AskSystemColor(10,20,30)", "SuspendDialogCapture(dialog,0)",
                             "SendToPage(dialog,#set_base_1,2,3,1)"}));
}

TEST_F(DialogCommands, RelaysTurnSemicolonsIntoCommas)
{
    // A leading # on the command is accepted, and the answer's name gains _back. The next two
    // words already end in _back and keep their names.
    Run(u"#dialog_color_transparent_weight;a;b");
    Run(u"dialog_color_transparent_select_color_back;1;2;3");
    Run(u"dialog_color_select_color_transparent_back;x");
    // Unlike the relays, this one passes its arguments on with the semicolons intact and then runs
    // the dialog.
    Run(u"block_color_2_settings_show;0x11;1;0");
    EXPECT_EQ(log, (CCallLog{"SendToPage(dialog,#dialog_color_transparent_weight_back,a,b)",
                             "SendToPage(dialog,#dialog_color_transparent_select_color_back,1,2,3)",
                             "SendToPage(color_select,#dialog_color_select_color_transparent_back,x)",
                             "SendToPage(dialog,color_2_settings,0x11;1;0)", "RunDialogModal(dialog)"}));
}

TEST_F(DialogCommands, AboutPage)
{
    Run(u"help_about");
    EXPECT_EQ(log, (CCallLog{"SendToPage(dialog,dialog_help_about,3.2,All rights reserved.)",
                             "SetDialogTitle(dialog,About)", "RunDialogModal(dialog)"}));

    // The notice in the painter's language; the container shows the title so.
    log.clear();
    // The dictionary is shared by the whole process and not part of the fixture, so the language
    // has to be set back by hand.
    GetDictionary().SelectLanguage(CDictionary::kChinese);
    Run(u"help_about");
    // Restored before the assertions: a failing ASSERT leaves the test at once and would otherwise
    // pass Chinese on to later tests.
    GetDictionary().SelectLanguage(CDictionary::kEnglish);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "SendToPage(dialog,dialog_help_about,3.2,"
                      "\xE7\x89\x88\xE6\x9D\x83\xE6\x89\x80\xE6\x9C\x89\xE3\x80\x82)"); // 版权所有。
}

TEST_F(DialogCommands, HelpOpensTheProgramsHelpPageAsAFileAddress)
{
    Run(u"help_help");
    // ASSERT and not EXPECT, since the lines below index into the log. Only the start and end of
    // the address are compared because the folder between them depends on the machine.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].starts_with("OpenUrl(file:///")) << log[0];
    EXPECT_TRUE(log[0].ends_with("/www/help.htm)")) << log[0];

    // The page of the painter's language.
    GetDictionary().SelectLanguage(CDictionary::kChinese);
    Run(u"help_help");
    GetDictionary().SelectLanguage(CDictionary::kEnglish);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(log[1].ends_with("/www/help_zh-cn.htm)")) << log[1];
}

TEST_F(DialogCommands, FileAddressesEncodeWhatIsNotPlain)
{
    // The slashes stay, the space becomes %20, the percent sign %25 and the hash %23. The é is
    // encoded by its two UTF-8 bytes, giving %C3%A9.
    EXPECT_EQ(FileAddress(u"/a b/%c#\u00E9.htm"), CString(u"file:///a%20b/%25c%23%C3%A9.htm"));
}

TEST_F(DialogCommands, TheWebsiteOpensOnlyHttpAddressesOfAKnownServer)
{
    // No address is set yet, so the host reports no server and nothing is opened.
    Run(u"official_website");
    host.siteAddress = u"javascript:alert(1)";
    Run(u"official_website");
    host.siteAddress = u"file:///etc/passwd";
    Run(u"official_website");
    // The scheme is right here, but the space in the address is enough to refuse it.
    host.siteAddress = u"http://shop.example/ x";
    Run(u"official_website");
    EXPECT_TRUE(log.empty());
    // The scheme is recognised whatever its case, and the address is opened with its original
    // spelling. The language code follows as a query.
    host.siteAddress = u"HTTPS://shop.example/";
    host.languageCode = u"zh-cn";
    Run(u"official_website");
    EXPECT_EQ(log, CCallLog{"OpenUrl(HTTPS://shop.example/?languate=zh-cn)"});
}

} // namespace
