// The file tab: golden texts for the three rights, with and without a shop
// server; the export options and the background they depend on; the export
// size line that runs into the next script line.
#include "panels/file_tab.h"

#include <gtest/gtest.h>

#include "panels/tests/panel_tab_fixture.h"
#include "document/model/tests/document_setup.h"

namespace {

// An account double: a server found or not, one status icon.
class CFakeAccount : public CPanelAccount {
public:
    bool HasServerInfo() const override { return server; }
    void UpdateStatusIcons(CPanelText& text) override
    {
        ++statusCalls;
        text.AppendIconSpan(u"login.png", u"Login", u"login", -1, -1, CPanelText::kBottom, false, false, 100,
                            -1, nullptr, true);
    }

    bool server = false;
    int statusCalls = 0;
};

class FileTabTest : public PanelTabTest {
protected:
    void BuildTab(int32_t access = AccessEdit)
    {
        CPanelBuild build = Build(access);
        build.account = &account;
        BuildFileTab(build);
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
    EXPECT_EQ(account.statusCalls, 1);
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
