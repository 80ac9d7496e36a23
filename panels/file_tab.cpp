// The file tab of the tool panel: new, open, save and save as; the user's
// rights on the document with a refresh button and the product information;
// image export with its size and options; the account's status icons; help.
// The export check boxes carry the value a click sets, so their commands
// follow the stored flags even where a box is shown unchecked.
//
// Threads: the panel build, one at a time.
#include "panels/file_tab.h"

#include <cstdint>

#include "blocks/panel/panel_text.h"
#include "document/model/panel_view.h"
#include "panels/panel_build.h"
#include "panels/panel_blocks.h"
#include "platform/format.h"

namespace {

// An icon of the tab: image size -1, label below, not highlighted, spacing
// after it.
void AppendIcon(CPanelText& text, const char16_t* image, const char16_t* label, const char16_t* command,
                bool disabled = false, int32_t cellWidth = -1)
{
    text.AppendIconSpan(image, CPanelText::Caption(label), command, -1, -1, CPanelText::kBottom, false,
                        disabled, cellWidth, -1, nullptr, true);
}

// False both when the build has no account and when the account knows no server. build.account may
// be null, so the pointer test has to stay in front of ReadAccount. The state is read afresh at
// each call and not kept.
bool HasServer(const CPanelBuild& build)
{
    return build.account != nullptr && build.account->ReadAccount().serverKnown;
}

// Takes the text and not the build, so these icons cannot depend on the user's access;
// AppendIcon's default leaves its disabled argument false for all four.
void AppendDocumentIcons(CPanelText& text)
{
    AppendIcon(text, u"file_new.png", u"New", u"file_new");
    AppendIcon(text, u"file_open.png", u"Open", u"file_open");
    AppendIcon(text, u"file_save.png", u"Save", u"file_save");
    AppendIcon(text, u"file_save_as.png", u"Save as", u"file_save_as");
}

void AppendRights(CPanelBuild& build)
{
    CPanelText& text = build.text;
    // Edit access includes structure access: AccessEdit yields both ok icons, AccessReadStructure
    // yields structure ok with edit deny, and other values yield both deny icons.
    const bool structure = build.access == AccessReadStructure || build.access == AccessEdit;
    const bool edit = build.access == AccessEdit;
    // The ok and deny variants use the same cell width of 100, so a change of rights does not
    // change the width asked for the cell.
    if (structure)
        AppendIcon(text, u"access_structure_ok.png", u"Structure access", u"", false, 100);
    else
        AppendIcon(text, u"access_structure_deny.png", u"Structure deny", u"", false, 100);
    if (edit)
        AppendIcon(text, u"access_edit_ok.png", u"Edit access", u"", false, 100);
    else
        AppendIcon(text, u"access_edit_deny.png", u"Edit deny", u"", false, 100);
    // Goes to AppendIconSpan directly because AppendIcon has no parameter for the image size, here
    // 32 by 32. Without a known server the refresh is disabled.
    text.AppendIconSpan(u"file_access_refresh.png", CPanelText::Caption(u"Refresh access"),
                        u"file_access_refresh", 32, 32, CPanelText::kBottom, false, !HasServer(build), 90, -1,
                        nullptr, true);
    AppendIcon(text, u"product_information.png", u"Product information", u"file_product_information");
}

// An export option box; a click stores the opposite of the stored flag.
void AppendExportOption(CPanelText& text, const char16_t* label, const char16_t* id, const char16_t* command,
                        bool stored, bool shownChecked, bool disabled)
{
    // The command follows stored and the drawn tick follows shownChecked. With stored true the
    // command ends in ";0", with stored false in ";1"; a caller must therefore pass the real flag
    // as stored even when it shows something else.
    text.AppendCheckbox(CPanelText::Caption(label), id, shownChecked,
                        FormatText(u"%s;%d", command, stored ? 0 : 1), disabled);
}

void AppendExport(CPanelBuild& build)
{
    CPanelText& text = build.text;
    const CPanelView& document = build.document;
    AppendIcon(text, u"file_export.png", u"Export", u"file_export");
    AppendExportSizeSlider(build, CPanelText::Caption(u"Export image size"), document.ExportSettings().size,
                           document.Aspect());
    AppendExportOption(text, u"Export with tablecloth", u"export_with_tablecloth",
                       u"file_export_with_tablecloth", document.ExportSettings().tablecloth,
                       document.ExportSettings().tablecloth, false);
    AppendExportOption(text, u"Export with canvas", u"export_with_canvas", u"file_export_with_canvas",
                       document.ExportSettings().canvas, document.ExportSettings().canvas, false);
    // The background must be both shown and have an image. Otherwise the box is drawn unchecked
    // and disabled, but the stored flag is left alone, so a flag that was set shows as checked
    // again as soon as the background is usable.
    const bool usable = document.Background().IsShown() && document.Background().HasImage();
    AppendExportOption(text, u"Export with background image", u"export_with_background_image",
                       u"file_export_with_background_image", document.ExportSettings().backgroundImage,
                       usable && document.ExportSettings().backgroundImage, !usable);
}

void AppendHelp(CPanelBuild& build)
{
    AppendIcon(build.text, u"help.png", u"Help", u"help_help");
    AppendIcon(build.text, u"about.png", u"About", u"help_about");
    // Of the three help icons this one alone needs a known server; a build without an account
    // disables it too.
    AppendIcon(build.text, u"official_website.png", u"Official website", u"official_website",
               !HasServer(build));
}

} // namespace

void BuildFileTab(CPanelBuild& build)
{
    CPanelText& text = build.text;
    AppendDocumentIcons(text);
    text.AppendSplitLine(false, nullptr);
    AppendRights(build);
    text.AppendSplitLine(false, nullptr);
    AppendExport(build);
    text.AppendSplitLine(false, nullptr);
    // A build without an account skips this section, but the split lines before and after it are
    // still written, so two then follow each other.
    if (build.account != nullptr)
        AppendAccountIcons(text, build.account->ReadAccount());
    text.AppendSplitLine(false, nullptr);
    AppendHelp(build);
}

// Draws one of three exclusive states, tested in order: a known server wins over a running search,
// and the last branch covers neither. The publish icon and the update line then follow in all
// three.
void AppendAccountIcons(CPanelText& text, const CPanelAccountState& account)
{
    // One size serves both image sides. The label is passed on as given, unlike in AppendIcon, so
    // fixed texts are wrapped in caption by the caller while the user name goes in unwrapped.
    const auto icon = [&text](const char16_t* image, const char16_t* label, const char16_t* command,
                              int32_t size, bool disabled, int32_t cellWidth) {
        text.AppendIconSpan(image, label, command, size, size, CPanelText::kBottom, false, disabled,
                            cellWidth, -1, nullptr, true);
    };
    const auto caption = [](const char16_t* english) { return CPanelText::Caption(english); };
    if (account.serverKnown) {
        // A user name wins over autoLoggingIn, so the logging-in text appears only while no name
        // is present. All three variants send the shop command.
        if (!account.userName.IsEmpty())
            icon(u"shop.png", account.userName.GetString(), u"shop", -1, false, -1);
        else if (account.autoLoggingIn)
            icon(u"account.png", caption(u"Auto logging in..."), u"shop", -1, false, -1);
        else
            icon(u"account.png", caption(u"Login"), u"shop", -1, false, -1);
        icon(u"reconnect_server.png", caption(u"Reconnect"), u"search_server", 32, false, -1);
    } else if (account.searching) {
        icon(u"account.png", caption(u"Searching server..."), u"", -1, true, -1);
    } else {
        // serverSet changes only the wording of this disabled icon; the search icon after it is
        // enabled in either case.
        icon(u"account.png",
             account.serverSet ? caption(u"Server not found!") : caption(u"No shop server set"), u"", -1,
             true, 110);
        icon(u"search_server.png", caption(u"Search server"), u"search_server", -1, false, 110);
    }
    // A user name alone is not enough: without a known server the user counts as not logged in,
    // and Publish is disabled.
    const bool loggedIn = account.serverKnown && !account.userName.IsEmpty();
    CString label(caption(u"Publish"));
    bool disabled = false;
    // At most one reason is added to the label. The login is tested first, so a missing edit right
    // is named only to a logged-in user.
    if (!loggedIn) {
        label += caption(u"(Not logged in)");
        disabled = true;
    } else if (!account.canEdit) {
        label += caption(u"(No edit access)");
        disabled = true;
    }
    icon(u"publish.png", label.GetString(), u"publish", -1, disabled, 180);
    // The version text in it is digits and a point only.
    if (!account.updateText.IsEmpty())
        text.AppendTip(account.updateText.GetString());
}
