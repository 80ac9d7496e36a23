// The file tab: golden texts for the three rights, with and without a shop
// server; the export options and the background they depend on; the export
// size line that runs into the next script line.
#include "panels/file_tab.h"

#include <gtest/gtest.h>

#include "panels/tests/panel_tab_fixture.h"
#include "document/model/tests/document_setup.h"

namespace {

// An account double: a server found or not, nobody logged in.
class CFakeAccount : public CPanelAccount {
public:
    CPanelAccountState ReadAccount() const override
    {
        CPanelAccountState state;
        state.serverKnown = server;
        state.serverSet = true;
        return state;
    }

    bool server = false;
};

class FileTabTest : public PanelTabTest {
protected:
    void BuildTab(int32_t access = AccessEdit)
    {
        CPanelBuild build = Build(access);
        build.account = &account;
        BuildFileTab(build);
    }

    // How many icon spans of that picture the tab holds.
    int CountIcons(const char16_t* image) const
    {
        const std::u16string html = Html().Std();
        const std::u16string piece = u"icon span;" + std::u16string(image) + u";";
        int count = 0;
        for (size_t at = html.find(piece); at != std::u16string::npos; at = html.find(piece, at + 1))
            ++count;
        return count;
    }

    CFakeAccount account;
};

// A local document: both access icons, no server yet.
TEST_F(FileTabTest, LocalDocumentWithoutServer)
{
    BuildTab(AccessEdit);
    CheckGolden("file_tab/edit_without_server.txt");
    EXPECT_FALSE(IconFields(u"Structure access").empty());
    EXPECT_FALSE(IconFields(u"Edit access").empty());
    EXPECT_TRUE(IconDisabled(u"Refresh access"));
    EXPECT_TRUE(IconDisabled(u"Official website"));
    // The account's icons once: the search offered, the publish disabled.
    EXPECT_EQ(CountIcons(u"publish.png"), 1);
}

// A document from the shop that only shows its image, with a server found.
TEST_F(FileTabTest, ReadImageDocumentWithServer)
{
    account.server = true;
    BuildTab(AccessReadImage);
    CheckGolden("file_tab/read_image_with_server.txt");
    EXPECT_FALSE(IconFields(u"Structure deny").empty());
    EXPECT_FALSE(IconFields(u"Edit deny").empty());
    EXPECT_FALSE(IconDisabled(u"Refresh access"));
    EXPECT_FALSE(IconDisabled(u"Official website"));
}

TEST_F(FileTabTest, ReadStructureShowsStructureAccessAndEditDeny)
{
    BuildTab(AccessReadStructure);
    EXPECT_FALSE(IconFields(u"Structure access").empty());
    EXPECT_FALSE(IconFields(u"Edit deny").empty());
    EXPECT_TRUE(IconFields(u"Structure deny").empty());
    EXPECT_TRUE(IconFields(u"Edit access").empty());
}

// Without an account (nothing installed) the tab is written as without a
// server and without status icons.
TEST_F(FileTabTest, NoAccountMeansNoServer)
{
    CPanelBuild build = Build();
    BuildFileTab(build);
    EXPECT_TRUE(IconDisabled(u"Refresh access"));
    EXPECT_TRUE(IconDisabled(u"Official website"));
    EXPECT_TRUE(IconFields(u"Login").empty());
}

// Each box's command stores the opposite of the stored flag. Without a
// background image the background box is unchecked and disabled, and its
// command still follows the stored flag.
TEST_F(FileTabTest, ExportOptionsFollowTheStoredFlags)
{
    CDocumentSetup(Doc()).ExportSettings().tablecloth = true;
    CDocumentSetup(Doc()).ExportSettings().canvas = false;
    CDocumentSetup(Doc()).ExportSettings().backgroundImage = true;
    BuildTab();
    // The tablecloth box shares its line with the export size slider.
    EXPECT_TRUE(ScriptLineWith(u"ShowCheckbox(export_with_tablecloth,")
                    .View()
                    .ends_with(u"ShowCheckbox(export_with_tablecloth,\"Export with tablecloth\",true,"
                               u"\"file_export_with_tablecloth;0\",false);"));
    EXPECT_EQ(ScriptLineWith(u"ShowCheckbox(export_with_canvas,"),
              u"ShowCheckbox(export_with_canvas,\"Export with "
              u"canvas\",false,\"file_export_with_canvas;1\",false);");
    EXPECT_EQ(ScriptLineWith(u"ShowCheckbox(export_with_background_image,"),
              u"ShowCheckbox(export_with_background_image,\"Export with background image\",false,"
              u"\"file_export_with_background_image;0\",true);");
}

TEST_F(FileTabTest, BackgroundBoxNeedsAnAllowedImage)
{
    ASSERT_TRUE(Doc().Background().LoadFromBytes(OnePixelBmp()));
    CDocumentSetup(Doc()).ExportSettings().backgroundImage = true;
    BuildTab();
    EXPECT_TRUE(ScriptLineWith(u"ShowCheckbox(export_with_background_image,")
                    .View()
                    .ends_with(u",true,\"file_export_with_background_image;0\",false);"));

    Doc().Background().SetShown(false);
    BuildTab();
    EXPECT_TRUE(ScriptLineWith(u"ShowCheckbox(export_with_background_image,")
                    .View()
                    .ends_with(u",false,\"file_export_with_background_image;0\",true);"));
}

// The export size call has no line end: the first check box follows on the
// same script line.
TEST_F(FileTabTest, ExportSizeRunsIntoTheNextScriptLine)
{
    CDocumentSetup(Doc()).ExportSettings().size = 2048;
    Doc().aspect = 0.5;
    BuildTab();
    EXPECT_GE(Script().Find(
                  u"ShowExportSizeSlider(2048,export_image_size,\"Export image size\",\"file_export_size;\","
                  u"0.500000000000);ShowCheckbox(export_with_tablecloth,"),
              0)
        << Script();
}

} // namespace

// The account's icons follow what the door reads: the user, the login or the
// automatic login beside Reconnect; the search, or the want of a server, with
// the search button; the publish button and why it is disabled; the update's
// line. A disabled panel disables every button.
TEST(FileTabAccount, TheIconsFollowTheAccountsState)
{
    const std::u16string span = u"<span style=\"display:none;\">This is an icon span;";
    const std::u16string gap = u";;</span>&nbsp;&nbsp;&nbsp;";
    const std::u16string reconnect =
        span + u"reconnect_server.png;Reconnect;search_server;;32;32;bottom;0;0;-1;-1" + gap;
    const std::u16string notLoggedIn =
        span + u"publish.png;Publish%28Not%20logged%20in%29;publish;;-1;-1;bottom;0;1;180;-1" + gap;
    struct Case {
        const char* name;
        CPanelAccountState state;
        bool disabledPanel;
        std::u16string html;
    };
    CPanelAccountState user;
    user.serverKnown = true;
    user.serverSet = true;
    user.userName = u"alice_painter";
    CPanelAccountState reader = user;
    reader.canEdit = false;
    CPanelAccountState login;
    login.serverKnown = true;
    login.serverSet = true;
    CPanelAccountState autoLogin = login;
    autoLogin.autoLoggingIn = true;
    const CPanelAccountState noServerSet;
    CPanelAccountState searching;
    searching.searching = true;
    CPanelAccountState notFound;
    notFound.serverSet = true;
    const Case cases[] = {
        {"a user", user, false,
         span + u"shop.png;alice_painter;shop;;-1;-1;bottom;0;0;-1;-1" + gap + reconnect + span +
             u"publish.png;Publish;publish;;-1;-1;bottom;0;0;180;-1" + gap},
        {"a reader", reader, false,
         span + u"shop.png;alice_painter;shop;;-1;-1;bottom;0;0;-1;-1" + gap + reconnect + span +
             u"publish.png;Publish%28No%20edit%20access%29;publish;;-1;-1;bottom;0;1;180;-1" + gap},
        {"the login", login, false,
         span + u"account.png;Login;shop;;-1;-1;bottom;0;0;-1;-1" + gap + reconnect + notLoggedIn},
        {"the automatic login", autoLogin, false,
         span + u"account.png;Auto%20logging%20in...;shop;;-1;-1;bottom;0;0;-1;-1" + gap + reconnect +
             notLoggedIn},
        {"no server set", noServerSet, false,
         span + u"account.png;No%20shop%20server%20set;;;-1;-1;bottom;0;1;110;-1" + gap + span +
             u"search_server.png;Search%20server;search_server;;-1;-1;bottom;0;0;110;-1" + gap + notLoggedIn},
        {"no server found", notFound, false,
         span + u"account.png;Server%20not%20found%21;;;-1;-1;bottom;0;1;110;-1" + gap + span +
             u"search_server.png;Search%20server;search_server;;-1;-1;bottom;0;0;110;-1" + gap + notLoggedIn},
        {"searching, disabled", searching, true,
         span + u"account.png;Searching%20server...;;;-1;-1;bottom;0;1;-1;-1" + gap + notLoggedIn},
    };
    for (const Case& c : cases) {
        CPanelText text;
        text.SetDisabled(c.disabledPanel);
        AppendAccountIcons(text, c.state);
        EXPECT_EQ(text.GetHtml().Std(), c.html) << c.name;
    }

    // The update's line follows the publish button.
    CPanelAccountState notice = user;
    notice.updateText = u"The update to version 3.3 cannot be unpacked.";
    CPanelText text;
    AppendAccountIcons(text, notice);
    const std::u16string html = text.GetHtml().Std();
    const size_t publish = html.find(u"publish.png");
    ASSERT_NE(publish, std::u16string::npos);
    EXPECT_NE(html.find(u"tips.png\" style=\"width:20px; height:20px;\">" + notice.updateText.Std(), publish),
              std::u16string::npos);
}
