// The product information of a picture as a painter edits it: the file tab's
// "Product information" button opens the form, a name typed there (commas,
// semicolons and points in it) reaches the picture, and the saved file keeps
// it.
#include "app/tests/session/session_fixture.h"
#include "document/file/document_file.h"
#include "document/file/product_information.h"
#include "document/lumivor.h"
#include "foundation/testing/wait_until.h"
#include "plugin/shell_section.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kFormTitle = "^Product information$";

class SessionProductInformationTest : public SessionTest {};

TEST_F(SessionProductInformationTest, ANameTypedInTheFormReachesTheSavedFile)
{
    ASSERT_TRUE(StartProgram({}, std::string())) << "no main window with the tool panel";
    ASSERT_TRUE(ShowTab("file.png", Icon("product_information.png")));
    ASSERT_TRUE(m_tool->WaitAndClick(Icon("product_information.png")));
    uint32_t form = 0;
    ASSERT_TRUE(WaitUntil([&] { return (form = FindShownWindow(kFormTitle)) != 0; })) << "no form";
    CPageOnScreen dialog;
    dialog.SetWindow(g_child_window[1].load());
    ASSERT_TRUE(dialog.Connect(m_port, "dialog.htm"));
    ASSERT_TRUE(dialog.WaitForText("Product name")) << "the form shows no name field";
    EXPECT_TRUE(dialog.Shows("No product ID which is distributed when first published."))
        << "a new picture shows an identifier";
    EXPECT_TRUE(dialog.Shows("Anonymous")) << "the productor of a picture made logged out";
    Shoot("product information form");

    const std::string name = "Sea, sky; 1.5 m";
    // The painter clicks into the name, replaces it and confirms with Enter.
    ASSERT_TRUE(dialog.Click("#product-form input")) << "no name field";
    ASSERT_TRUE(PressKeys("ctrl+a") && PressKeys("BackSpace"));
    ASSERT_TRUE(Xdo({"type", "--delay", "2", name}));
    ASSERT_TRUE(WaitUntil([&] {
        return dialog.Evaluate("document.querySelector('#product-form input').value") == name;
    })) << "the name did not reach the field";
    ASSERT_TRUE(PressKeys("Return"));
    ASSERT_TRUE(WaitUntil([&] { return FindShownWindow(kFormTitle) == 0; }, 10000)) << "the form stayed";
    Shoot("form confirmed");

    const fs::path document = m_folder / "named.lumivor";
    ASSERT_TRUE(SaveThrough("file_save_as.png", document.string(), "save")) << "the picture was not saved";
    CSilentDocumentShell shell;
    CLumivor reread(shell);
    ASSERT_TRUE(
        WaitUntil([&] { return CDocumentFile::Open(reread, FromUtf8(document.string().c_str())).ok; }));
    EXPECT_EQ(ToUtf8Std(reread.GetProductInformation().productName.text.View()), name);
    CloseAndExpectTheEnd();
}

} // namespace
