// The dispatcher against recording doubles: what each command text calls and
// records, the start completion, the re-entry queue and the helpers.
#include <gtest/gtest.h>

#include <clocale>
#include <thread>

#include "commands/dispatcher.h"
#include "commands/tests/command_doubles.h"

namespace {

// Checks the command dispatcher by sending it command texts and comparing what recording doubles
// noted. The target and the host write the calls they receive into one shared log, so a comparison
// also covers the order between the two; the target keeps the recorded undo texts and the refused
// commands in lists of its own. Callbacks that run during a modal or a question send further
// commands from inside a running one, which is how the waiting queue is exercised. Members are
// initialised in declaration order, so the log must stay ahead of the doubles that refer to it,
// and the doubles ahead of the dispatcher.
struct CDispatchFixture {
    CCallLog log;
    CRecordingTarget target{log};
    CRecordingHost host{log};
    CDispatcher dispatcher{target, host};

    void Run(const char16_t* text) { dispatcher.DispatchShellCommand(text); }
};

// One command text with everything it must cause. Both lists are compared whole and in order, so
// an empty list asserts that nothing was called or recorded, not that the outcome is left open.
struct SCase {
    const char16_t* text;
    CCallLog calls;
    // Undo texts as UTF-8 bytes, while the command is UTF-16: U+4E2D in a name is expected as E4
    // B8 AD.
    std::vector<std::string> history;
};

class DispatcherWords : public testing::TestWithParam<SCase> {};

TEST_P(DispatcherWords, CallsAndRecords)
{
    // A fixture per case keeps the log and the history down to this one command, so the cases do
    // not depend on their order in the table.
    CDispatchFixture f;
    f.Run(GetParam().text);
    EXPECT_EQ(f.log, GetParam().calls);
    EXPECT_EQ(f.target.history, GetParam().history);
}

// Ids follow a pattern: 0x11 to 0x13 are the blocks k1 to k3, 0x21 to 0x23 the curves c1 to c3,
// 0x31 to 0x33 the points p1 to p3 and 0x41 to 0x43 the tree items e1 to e3. A trailing flag 1 for
// a final value reaches the setters as 2, and 0 for a drag value as 4. Some values are converted
// on the way: a hue strength of 255 arrives as 1, a main weight of 0.25 as 1 - 0.25 = 0.75, and a
// background rate of 0.5 as the byte 128.
const SCase kCases[] = {
    // A drag value renders as a preview and records nothing; the final value
    // renders in full and records the text without its "#".
    {u"#block_set_bright;0x0000000000000011;0.5;0", {"OnBlockSetBright(k1,0.5,4)"}, {}},
    {u"#block_set_bright;0x0000000000000011;0.5;1",
     {"OnBlockSetBright(k1,0.5,2)"},
     {"block_set_bright;0x0000000000000011;0.5;1"}},
    {u"block_set_color_2;0x12;1;2;3;4;1",
     {"OnBlockSetColor2(k2,1,2,3,4,2)"},
     {"block_set_color_2;0x12;1;2;3;4;1"}},
    {u"block_set_hue;0x11;0.25;255;0", {"OnBlockSetHue(k1,0.25,1,4)"}, {}},
    {u"block_set_top_type;0x13;1", {"OnBlockSetTopType(k3,1)"}, {"block_set_top_type;0x13;1"}},
    {u"block_set_top_position;0x11;0.1;0.2;1",
     {"OnBlockSetTopPosition(k1,0.1,0.2,2)"},
     {"block_set_top_position;0x11;0.1;0.2;1"}},
    // The slider's zoom factors, and the two snapshot steps of the same word.
    {u"curve_width_zoom;0x21;0;1", {"OnCurveWidthZoom(c1,0.333333,2)"}, {"curve_width_zoom;0x21;0;1"}},
    {u"curve_width_zoom;0x21;0.5;0", {"OnCurveWidthZoom(c1,1,4)"}, {}},
    {u"curve_width_zoom;0x21;1;0", {"OnCurveWidthZoom(c1,3,4)"}, {}},
    {u"curve_width_zoom;0x21;0.7;save_original_data", {"OnSaveOriginalData(c1)"}, {}},
    {u"curve_width_zoom;0x21;;clear_original_data", {"OnClearOriginalData()"}, {}},
    {u"curve_segment_width_zoom;0x22;3;1;1",
     {"OnCurveSegmentWidthZoom(c2,3,3,2)"},
     {"curve_segment_width_zoom;0x22;3;1;1"}},
    {u"curve_segment_width_zoom;0x22;3;;save_original_data", {"OnSaveSegmentOriginalData(c2,3)"}, {}},
    {u"curve_main_weight;0x21;0.25;0", {"OnCurveMainWeight(c1,0.75,4)"}, {}},
    {u"point_main_weight;0x31;0.3;1", {"OnPointMainWeight(p1,0.7,2)"}, {"point_main_weight;0x31;0.3;1"}},
    {u"background_to_top_rate;0.5;1", {"OnBackgroundToTopRate(128,2)"}, {}},
    // A point arrives with its own curve and block.
    {u"point_break;0x32;1", {"OnPointBreak(k2,c2,p2,1)"}, {"point_break;0x32;1"}},
    {u"tool_point_show;0x33;1", {"OnToolPointShow(p3,0,1)"}, {}},
    {u"tool_curve_show;0x23;0", {"OnToolCurveShow(c3,-1,0)"}, {}},
    {u"tool_curve_segment_show;0x23;2;1", {"OnToolCurveShow(c3,2,1)"}, {}},
    // Renames record the word and the unescaped name only.
    {u"block_rename;0x11;a%20b%3B", {"OnBlockRename(k1,a b;)", "SendTreeTopology()"}, {"block_rename;a b;"}},
    {u"tree_on_rename;0x41;x%u4E2D", {"TreeRenameItem(e1,x\xE4\xB8\xAD)"}, {"tree_on_rename;x\xE4\xB8\xAD"}},
    // Absent parent and anchor of a drag are no objects; present ones resolve.
    {u"tree_on_drag;0x41;in;0x0;;0", {"TreeMoveItem(e1,in,null,null,0)"}, {"tree_on_drag;0x41;in;0x0;;0"}},
    {u"tree_on_drag;0x41;down;0x42;0x43;1",
     {"TreeMoveItem(e1,down,e2,e3,1)"},
     {"tree_on_drag;0x41;down;0x42;0x43;1"}},
    {u"tree_close_folder;0x42", {"TreeSetFolderOpen(e2,0)"}, {}},
    {u"effect;0x11;0x12", {"OnEffect(k1,k2)"}, {"effect;0x11;0x12"}},
    {u"block_mask_show;0x12", {"OnBlockMaskEdit(k2)"}, {"block_mask_show;0x12"}},
    {u"new_eyelash_block", {"OnNewBlock(10,1,1)"}, {}},
    {u"new_snake_block", {"OnNewBlock(3,0,1)"}, {}},
    {u"new_star_block_angle;6", {"SetNewStarArmCount(6)", "OnNewBlock(7,1,1)"}, {}},
    {u"new_star_block_angle;9", {"SetNewStarArmCount(9)"}, {}},
    {u"zoom_selection", {"OnZoomAll(0)"}, {}},
    {u"display_canvas_color;1;2;3;4;1",
     {"OnDisplayCanvasColor(1,2,3,4,2)"},
     {"display_canvas_color;1;2;3;4;1"}},
    {u"dislay_aspect_ratio;0.75;0", {"OnDisplayAspectRatio(0.75,4)"}, {}},
    {u"file_export_size;2048;1", {"OnFileExportSize(2048,2)"}, {}},
    {u"curve_set_top_position;0x21;0.5;0.5;1", {}, {"curve_set_top_position;0x21;0.5;0.5;1"}},
    {u"pick_color;true;#set_color;;color_select", {"OnPickColor(1,#set_color,)"}, {}},
    {u"on_keyboard_key_pressed;46", {"OnKeyDown(46)"}, {}},
    // The tool panel's footer buttons that finish a new curve or a fix.
    {u"new_curve_finish", {"OnNewCurveFinish()"}, {}},
    {u"fix_block_finish", {"OnFixBlockFinish()"}, {}},
    {u"#fix_curve_finish", {"OnFixCurveFinish()"}, {}},
    {u"history;3", {"HistoryGoTo(3)"}, {}},
    {u"file_open", {"OnFileOpen(,)"}, {}},
    // The setter family is read into a typed command for the setter table,
    // which records it itself.
    {u"#this_call_double;0x11;0x2;Eyebrow::SetStartThicknessRate;0.5;1",
     {"RunSetterCommand(this_call_double;0x11;0x2;Eyebrow::SetStartThicknessRate;0.5;1)"},
     {}},
    {u"block_set_dye_settings;0x11;0;0;1;0;0",
     {"OnBlockSetDyeSettings(k1,0,0,1,0,0)",
      "SendToPage(dialog,color_2_settings,block_set_dye_settings,0x11,0,0,1,0,0)"},
     {}},
    {u"set_language;zh-cn", {"SetLanguage(zh-cn)"}, {}},
    {u"messasge_selected;Save", {"OnMessageSelected(Save)"}, {}},
    {u"on_shell_size", {"BringToolWindowToTop()"}, {}},
    {u"publish", {"QueuePublishRequest()"}, {}},
    // Words compare exactly: another case, a trailing space or an unknown
    // word does nothing.
    {u"Block_set_bright;0x11;0.5;1", {}, {}},
    {u"block_set_bright ;0x11;0.5;1", {}, {}},
    {u"no_such_word;1", {}, {}},
    {u"", {}, {}},
    {u"#", {}, {}},
    // A stale id, an id of another kind, a garbage number or a missing field
    // drops the command.
    {u"block_set_bright;0x19;0.5;1", {}, {}},
    {u"block_set_bright;0x21;0.5;1", {}, {}},
    {u"curve_width;0x11;0.5;1", {}, {}},
    {u"block_set_bright;0x11;abc;1", {}, {}},
    {u"block_set_bright;0x11;nan;1", {}, {}},
    {u"block_set_bright;0x11;0.5", {}, {}},
    {u"block_set_bright;0x1FFFFFFFF;0.5;1", {}, {}},
    {u"tree_on_drag;0x41;in;0x47;;0", {}, {}},
};

// The generated test names end in the index of the case, so a row inserted in the middle renumbers
// the ones after it.
INSTANTIATE_TEST_SUITE_P(Table, DispatcherWords, testing::ValuesIn(kCases));

// An operation that reports that it changed nothing records nothing, whatever
// the word's undo rule.
TEST(Dispatcher, ARefusedOperationRecordsNothing)
{
    // Every text here is well formed, and the ones with a trailing flag carry the final value 1,
    // so it is the operation's result that keeps them out of the history.
    for (const char16_t* text :
         {u"mask;0x11;0x12", u"block_set_color_type;0x11;9", u"block_set_bright;0x11;0.5;1",
          u"curve_rename;0x21;name", u"block_rename;0x11;name", u"curve_main_weight;0x21;0.3;1",
          u"curve_width_zoom;0x21;1;1", u"curve_segment_width_zoom;0x21;0;1;1",
          u"dislay_aspect_ratio;-1;1"}) {
        CDispatchFixture f;
        // Makes the target's operations report failure; the calls are still logged.
        f.target.operationsSucceed = false;
        f.Run(text);
        // Proves that the command reached the target. Without this check a text dropped during
        // parsing would pass too, since it also leaves the history empty.
        EXPECT_FALSE(f.log.empty()) << ToUtf8(text).GetString();
        EXPECT_TRUE(f.target.history.empty()) << ToUtf8(text).GetString();
    }
}

// Only a known word whose arguments fail is noted as refused: 0x21 is a curve where a block is
// wanted. The unknown word leaves no trace, so the list holds one entry after two commands.
TEST(Dispatcher, DroppedCommandsAreLogged)
{
    CDispatchFixture f;
    f.Run(u"block_set_bright;0x21;0.5;1");
    f.Run(u"no_such_word");
    EXPECT_EQ(f.target.refused, std::vector<std::string>{"block_set_bright;0x21;0.5;1"});
}

// The recorded text is not the command as sent: the path of the loaded image is appended to the
// word. An empty path stands for no image and records nothing.
TEST(Dispatcher, BackgroundSetRecordsThePathOnlyWhenLoaded)
{
    CDispatchFixture f;
    f.Run(u"background_set");
    EXPECT_TRUE(f.target.history.empty());
    f.target.backgroundPath = u"/pictures/a.png";
    f.Run(u"background_set");
    EXPECT_EQ(f.target.history, std::vector<std::string>{"background_set;/pictures/a.png"});
}

TEST(Dispatcher, ProductInformationIsRecordedWhenTheDialogChangedIt)
{
    CDispatchFixture f;
    // The content is the same before and after this first run, so running the dialog does not by
    // itself make an undo entry.
    f.target.productInformation = {1, 2};
    f.Run(u"file_product_information");
    EXPECT_TRUE(f.target.history.empty());
    // The dialog's answer arrives while the dialog runs and must get through.
    f.host.duringModal = [&] {
        f.Run(u"set_product_information;a;b;c;d;e;f;g");
        // Changing the content while the dialog is still open is what makes the second run count
        // as an edit.
        f.target.productInformation = {3};
    };
    f.Run(u"file_product_information");
    EXPECT_EQ(f.target.history, std::vector<std::string>{"file_product_information"});
    // The seven fields of the nested command arrive as seven separate values, shown here joined by
    // bars.
    EXPECT_EQ(f.log.back(), "SetProductInformationFromDialog(a|b|c|d|e|f|g)");
}

TEST(Dispatcher, NumbersIgnoreTheProcessLocale)
{
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The string returned by setlocale may be overwritten by the next call to it, so the name is
    // copied before the locale is changed.
    const std::string saved = previous != nullptr ? previous : "C";
    // A failed setlocale returns null and leaves the locale as it was, so the skip has nothing to
    // restore. With a decimal comma in force, a locale-bound parse of "0.25" would stop at the
    // point and give 0.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr &&
        std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    CDispatchFixture f;
    f.Run(u"curve_width;0x21;0.25;1");
    // The locale belongs to the whole process, so it is put back before the check; later tests
    // would otherwise run with the decimal comma.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(f.log, CCallLog{"OnCurveWidth(c1,0.25,2)"});
}

TEST(Dispatcher, OtherThreadsReachOnlyTheLanguageAndTheWebsite)
{
    // The dispatcher is made on the test's own thread, while the four commands below come from a
    // second one.
    CDispatchFixture f;
    f.host.siteAddress = u"http://shop.example/";
    std::thread shop([&] {
        for (const char16_t* text : {u"file_new", u"help_help", u"set_language;zh-cn", u"official_website"})
            f.Run(text);
    });
    // The log has no lock here, so it may be read only after the join.
    shop.join();
    // Of the four words sent, file_new and help_help leave no call behind; the other two run in
    // the order they were sent.
    EXPECT_EQ(f.log, (CCallLog{"SetLanguage(zh-cn)", "OpenUrl(http://shop.example/?languate=en-us)"}));
}

// An area outside the program's (the shop's, say) registers its own table:
// its words run with the same parsing and undo rules, and a word that an
// earlier table already has keeps that table's row.
TEST(Dispatcher, AnAddedTableRunsItsWordsAndCannotTakeOverAnEarlierWord)
{
    // A row holds the word, its argument pattern, the handler, the undo rule and the re-entry
    // rule. The pattern kB reads a block id and then a flag, and the arguments are indexed per
    // kind: "0x11;1" fills blocks[0] and flags[0]. The handler's result tells whether anything was
    // done, and with kAlways a true result records the text.
    static const CCommandWord kAdded[] = {
        {u"added_word", u"kB",
         [](CDispatcher& d, const CCommandArgs& a) {
             d.Host().OpenUrl(a.flags[0] ? u"on" : u"off");
             return a.blocks[0] != nullptr;
         },
         EUndo::kAlways, EReentry::kDocument},
        {u"file_new", u"",
         [](CDispatcher& d, const CCommandArgs&) {
             // Would show up in the log if the later row won; the log expected below has
             // OnFileNew() in its place.
             d.Host().OpenUrl(u"taken over");
             return true;
         },
         EUndo::kNo, EReentry::kDocument},
    };
    CDispatchFixture f;
    f.Run(u"added_word;0x11;1");
    // Before its table is added the word is unknown, so the handler does not run.
    EXPECT_TRUE(f.log.empty());

    f.dispatcher.AddWords(kAdded);
    f.Run(u"added_word;0x11;1");
    // No block has the id 0x99, so the command is refused before the handler runs: the log has no
    // "OpenUrl(off)".
    f.Run(u"added_word;0x99;0");
    f.Run(u"file_new");
    EXPECT_EQ(f.log, (CCallLog{"OpenUrl(on)", "OnFileNew()"}));
    EXPECT_EQ(f.target.history, std::vector<std::string>{"added_word;0x11;1"});
    EXPECT_EQ(f.target.refused, std::vector<std::string>{"added_word;0x99;0"});
}

// The slider is linear in two halves that meet at 0.5, from 1/3 to 1 and from 1 to 3. A quarter
// gives 1/3 + (1 - 1/3) / 2 = 2/3, and three quarters give 1 + (3 - 1) / 2 = 2.
TEST(Dispatcher, MapSliderToFactor)
{
    EXPECT_DOUBLE_EQ(MapSliderToFactor(0.0), 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(MapSliderToFactor(0.25), 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(MapSliderToFactor(0.5), 1.0);
    EXPECT_DOUBLE_EQ(MapSliderToFactor(0.75), 2.0);
    EXPECT_DOUBLE_EQ(MapSliderToFactor(1.0), 3.0);
    // Outside the slider: the nearer end, never a negative factor.
    EXPECT_DOUBLE_EQ(MapSliderToFactor(-5.0), 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(MapSliderToFactor(7.0), 3.0);
}

// The option counts only with a comma in front of it, in either of the first two texts. It is
// matched as a prefix, so ",no_alpha_at_all" also satisfies "no_alpha", while a bare "no_alpha"
// does not.
TEST(Dispatcher, MatchOptionPrefix)
{
    EXPECT_TRUE(MatchOptionPrefix(u",no_alpha", u"", u"no_alpha"));
    EXPECT_TRUE(MatchOptionPrefix(u"", u",no_alpha_at_all", u"no_alpha"));
    EXPECT_FALSE(MatchOptionPrefix(u"no_alpha", u"", u"no_alpha"));
    EXPECT_FALSE(MatchOptionPrefix(u"", u"", u"no_alpha"));
    EXPECT_FALSE(MatchOptionPrefix(u",alpha", u",", u"no_alpha"));
}

// ---------------------------------------------------------------------------
// Start completion

const CCallLog kCompletion = {
    "NoteInitialise()", "SetChannelReady()",      "DrawCanvasBackground()",
    "PushToolPanel()",  "BringToolWindowToTop()", "SendToPage(tool,kernel_initialized)",
    "CloseSplash()",    "ShowMainFrame()",        "SendLanguageToPages()"};

// Takes the first list by value, so kCompletion itself stays unchanged for the other tests.
CCallLog Plus(CCallLog calls, const CCallLog& more)
{
    calls.insert(calls.end(), more.begin(), more.end());
    return calls;
}

TEST(DispatcherStart, ThirdPageCompletesTheStartWithANewDocument)
{
    CDispatchFixture f;
    f.Run(u"intialize;tool");
    f.Run(u"intialize;dialog");
    EXPECT_EQ(f.log, (CCallLog{"NoteInitialise()", "NoteInitialise()"}));
    // Drops the notes of the first two pages, so the comparison below covers only what the third
    // one sets off.
    f.log.clear();
    f.Run(u"intialize;color_select");
    EXPECT_EQ(f.log, Plus(kCompletion, {"AfterMainFrameDrawn()", "OnFileNew()"}));
    // The document made at the start is recorded, although file_new sent as a command leaves no
    // entry from the dispatcher.
    EXPECT_EQ(f.target.history, std::vector<std::string>{"file_new"});
}

TEST(DispatcherStart, ThePathOnTheCommandLineIsOpenedWithItsFailureText)
{
    CDispatchFixture f;
    // Entry 0 is the program's name and entry 1 the path to open; a further entry has no effect.
    f.host.commandLine = {u"lumivor", u"/work/a<b>.lumivor", u"ignored"};
    for (const char16_t* page : {u"intialize;tool", u"intialize;dialog", u"intialize;color_select"})
        f.Run(page);
    // The path goes into both arguments unescaped, angle brackets included; at this stage the
    // failure text is passed along with the open, whether or not it will be needed.
    EXPECT_EQ(f.log.back(),
              "OnFileOpen(/work/a<b>.lumivor,Unable to open file from command line: /work/a<b>.lumivor)");
    EXPECT_EQ(f.target.history, std::vector<std::string>{"file_open;/work/a<b>.lumivor"});
}

TEST(DispatcherStart, AReloadedPageGetsTheCompletionAgainButNotTheOpen)
{
    CDispatchFixture f;
    f.host.commandLine = {u"lumivor", u"/work/a.lumivor"};
    for (const char16_t* page : {u"intialize;tool", u"intialize;dialog", u"intialize;color_select"})
        f.Run(page);
    // Both lists are emptied after the full start, so a second open or a second undo entry would
    // show up below.
    f.log.clear();
    f.target.history.clear();
    f.Run(u"intialize;tool");
    EXPECT_EQ(f.log, kCompletion);
    EXPECT_TRUE(f.target.history.empty());
}

TEST(DispatcherStart, PagesAreCountedByWindowId)
{
    CDispatchFixture f;
    // A page that reloads before the others have loaded counts once.
    for (const char16_t* page :
         {u"intialize;tool", u"intialize;tool", u"intialize;tool", u"intialize;dialog"})
        f.Run(page);
    // Four commands but only two different windows: each is noted, and the completion does not
    // start. The parentheses select the constructor that repeats one entry four times.
    EXPECT_EQ(f.log, CCallLog(4, "NoteInitialise()"));
    // The leading "#" does not change which window is counted, so this is the third one and the
    // start completes.
    f.Run(u"#intialize;color_select");
    EXPECT_EQ(f.log.back(), "OnFileNew()");
    EXPECT_TRUE(f.target.history == std::vector<std::string>{"file_new"});
}

// ---------------------------------------------------------------------------
// Re-entry while a modal runs

TEST(DispatcherModal, APageModalLetsItsAnswersThrough)
{
    CDispatchFixture f;
    // The history page runs modally; it holds nothing, so a choice in it runs
    // at once. The colour settings view is a page word too.
    f.host.duringModal = [&] {
        f.host.duringModal = nullptr;
        f.Run(u"history;2");
    };
    f.Run(u"show_history");
    // The dialog's stored size is set before it runs, and the choice made inside it comes last.
    EXPECT_EQ(f.log, (CCallLog{"OnShowHistory()", "StoreDialogWidth(dialog,-2)",
                               "StoreDialogHeight(dialog,-2)", "RunDialogModal(dialog)", "HistoryGoTo(2)"}));
}

// A target whose "file_new" runs a modal question, during which the poll
// delivers more commands.
class CModalTarget : public CRecordingTarget {
public:
    using CRecordingTarget::CRecordingTarget;
    // Logs its call once before and once after the question, so the two lines bracket whatever ran
    // while the question was open. A command that was held back appears after the second line.
    bool OnFileNew() override
    {
        CRecordingTarget::OnFileNew();
        if (duringQuestion)
            duringQuestion();
        return CRecordingTarget::OnFileNew();
    }
    // When empty, no question is asked and the two lines of OnFileNew stand next to each other.
    std::function<void()> duringQuestion;
};

// The counterpart of CDispatchFixture with a target that can ask a question; the same order of
// members is needed here.
class DispatcherReentry : public testing::Test {
protected:
    CCallLog log;
    CModalTarget target{log};
    CRecordingHost host{log};
    CDispatcher dispatcher{target, host};
};

TEST_F(DispatcherReentry, CommandsArrivingDuringADocumentModalRunAfterIt)
{
    target.duringQuestion = [&] {
        dispatcher.DispatchShellCommand(u"block_set_bright;0x11;0.5;1");
        dispatcher.DispatchShellCommand(u"messasge_selected;Discard");
        dispatcher.DispatchShellCommand(u"block_visible;0x12;0");
    };
    dispatcher.DispatchShellCommand(u"file_new");
    // The answer runs between the two OnFileNew() lines, because the open question depends on it.
    // The two block commands around it wait, then run in the order they arrived and are recorded
    // like direct ones.
    EXPECT_EQ(log, (CCallLog{"OnFileNew()", "OnMessageSelected(Discard)", "OnFileNew()",
                             "OnBlockSetBright(k1,0.5,2)", "OnBlockVisible(k2,0)"}));
    EXPECT_EQ(target.history,
              (std::vector<std::string>{"block_set_bright;0x11;0.5;1", "block_visible;0x12;0"}));
}

TEST_F(DispatcherReentry, WaitingCommandsResolveTheirIdsWhenTheyRun)
{
    target.duringQuestion = [&] {
        target.duringQuestion = nullptr;
        dispatcher.DispatchShellCommand(u"block_set_bright;0x19;0.5;1");
        dispatcher.DispatchShellCommand(u"file_new");
    };
    dispatcher.DispatchShellCommand(u"file_new");
    // Four lines are two complete runs: the file_new sent during the question starts only after
    // the first has ended, and asks nothing itself.
    EXPECT_EQ(log, (CCallLog{"OnFileNew()", "OnFileNew()", "OnFileNew()", "OnFileNew()"}));
    // The waiting command with the stale id is refused once its turn comes, and does not hold up
    // the file_new behind it.
    EXPECT_EQ(target.refused, std::vector<std::string>{"block_set_bright;0x19;0.5;1"});
}

// The question leaves show_history and refresh waiting. When show_history then runs, its modal
// delivers zoom_file while refresh is still in the queue, so zoom_file goes to the end and the
// order becomes show_history, refresh, zoom_file.
TEST_F(DispatcherReentry, ACommandArrivingInsideAWaitingOnesModalKeepsItsTurn)
{
    target.duringQuestion = [&] {
        target.duringQuestion = nullptr;
        dispatcher.DispatchShellCommand(u"show_history");
        dispatcher.DispatchShellCommand(u"refresh");
    };
    host.duringModal = [&] {
        host.duringModal = nullptr;
        dispatcher.DispatchShellCommand(u"zoom_file");
    };
    dispatcher.DispatchShellCommand(u"file_new");
    EXPECT_EQ(log, (CCallLog{"OnFileNew()", "OnFileNew()", "OnShowHistory()", "StoreDialogWidth(dialog,-2)",
                             "StoreDialogHeight(dialog,-2)", "RunDialogModal(dialog)", "OnRefresh()",
                             "OnZoomFile()"}));
}

TEST_F(DispatcherReentry, TheWaitingQueueIsBounded)
{
    target.duringQuestion = [&] {
        target.duringQuestion = nullptr;
        // Five more than the queue holds; all of them arrive while file_new is still running, so
        // none can leave the queue in between.
        for (size_t i = 0; i < CDispatcher::kMaxWaiting + 5; ++i)
            dispatcher.DispatchShellCommand(u"refresh");
    };
    dispatcher.DispatchShellCommand(u"file_new");
    // std::count returns a signed number, hence the cast of the unsigned limit.
    EXPECT_EQ(std::count(log.begin(), log.end(), "OnRefresh()"), static_cast<long>(CDispatcher::kMaxWaiting));
    // The commands beyond the limit are dropped, and each leaves its own entry in the refused
    // list.
    EXPECT_EQ(target.refused.size(), 5u);
}

} // namespace
