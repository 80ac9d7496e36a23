// A new painter's first steps with the tool panel: a block placed and shown,
// then a click on empty canvas, which lets go of the block, and an undo that
// takes the block away. The panel always shows a tab: one tab button is
// highlighted, the "Property" button is there and the tab has content. The
// history then lists the steps as readable lines.
#include "app/tests/session/session_fixture.h"

#include "foundation/testing/wait_until.h"
#include "plugin/shell_section.h"

namespace {

class PanelSession : public SessionTest {
protected:
    // The panel shows the tab of the button `image`, highlighted, with the
    // "Property" button and some content below the header.
    bool ShowsTab(const std::string& image)
    {
        return m_tool->WaitFor(".icon.current > " + Icon(image), 10000) &&
               m_tool->WaitFor(".icon > " + Icon("property.png"), 10000) &&
               WaitUntil(
                   [&] {
                       return m_tool->Evaluate("document.querySelectorAll('#panel_area .icon').length") !=
                              "0";
                   },
                   10000);
    }
    int HighlightedTabs()
    {
        const std::string tabs = "['blocks.png','new_block.png','edit.png','display.png','file.png']";
        return atoi(m_tool
                        ->Evaluate("(function(){var n=0;" + tabs +
                                   ".forEach(function(i){n+=document.querySelectorAll("
                                   "'.icon.current > img[src=\"'+i+'\"]').length;});return n;})()")
                        .c_str());
    }
};

TEST_F(PanelSession, AClickOnEmptyCanvasKeepsATabShown)
{
    ASSERT_TRUE(StartProgram({}, std::string())) << "no main window with the tool panel";
    ASSERT_TRUE(PlaceHairBlock()) << "no block in the panel";
    Shoot("01 block placed");

    // A click on empty canvas lets go of the block: the block tree shows.
    int x = 0, y = 0;
    CanvasPoint(0.05, 0.9, x, y);
    m_tool->MarkPanel();
    ASSERT_TRUE(ClickAt(x, y));
    ASSERT_TRUE(m_tool->WaitForNewPanel()) << "the panel was not rebuilt";
    EXPECT_TRUE(ShowsTab("blocks.png")) << "no tab shown after a click on empty canvas";
    EXPECT_TRUE(m_tool->WaitFor(".tree_row .name")) << "the block tree is not shown";
    EXPECT_EQ(HighlightedTabs(), 1);
    Shoot("02 empty canvas clicked");

    // The block picked again shows its properties once more.
    CanvasPoint(0.5, 0.5, x, y);
    m_tool->MarkPanel();
    ASSERT_TRUE(ClickAt(x, y));
    ASSERT_TRUE(m_tool->WaitForNewPanel());
    EXPECT_TRUE(m_tool->WaitForText("Curves:")) << "the picked block's properties did not show";
    EXPECT_EQ(HighlightedTabs(), 0);
    Shoot("03 block picked again");

    // An undo takes the block away: the tab to create one shows.
    m_tool->MarkPanel();
    ASSERT_TRUE(KeysOnCanvas("ctrl+z"));
    ASSERT_TRUE(m_tool->WaitForNewPanel());
    EXPECT_TRUE(ShowsTab("new_block.png")) << "no tab shown after the undo";
    EXPECT_EQ(HighlightedTabs(), 1);
    Shoot("04 undone");

    // The history, from the keyboard: readable lines, not command texts.
    ASSERT_TRUE(KeysOnCanvas("h"));
    CPageOnScreen dialog;
    dialog.SetWindow(g_child_window[1].load());
    ASSERT_TRUE(dialog.Connect(m_port, "dialog.htm"));
    EXPECT_TRUE(dialog.WaitForText("Create block: Hair")) << "the history does not read";
    EXPECT_TRUE(dialog.Shows("New picture"));
    EXPECT_FALSE(dialog.Shows("create_block_from_classic"));
    Shoot("05 history");
}

} // namespace
