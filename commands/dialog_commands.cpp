/*
 * Carries out the commands for two pop-up containers and their pages by passing each on to the
 * host. Size and frame words turn a window id into a container, store the setting and apply it
 * only where a window exists. The colour words fill both pages with texts first and then open one
 * container modally, with a saved flag choosing the view. The help words build or check an address
 * and hand it to the host. The class holds no state of its own but the host reference.
 */
#include "commands/dialog_commands.h"

#include "commands/dispatcher.h"
#include "foundation/stream/settings.h"
#include "foundation/text/dictionary.h"
#include "foundation/text/text_utilities.h"
#include "pages/color_select_page.h"
#include "pages/dialog_page.h"
#include "platform/format.h"
#include "platform/program_folder.h"

namespace {

// The two names serve both as window ids in the container words and as page names for SendToPage.
constexpr char16_t kDialog[] = u"dialog";
constexpr char16_t kColorSelect[] = u"color_select";
// A size of the container's window: half the screen.
constexpr int32_t kHalfScreen = -2;
// Each channel starts from this value before LoadBaseColor is called, which makes 128, 128, 128, a
// mid grey.
constexpr uint8_t kDefaultBaseColour = 128;

// Keeps the lowest eight bits, so values out of range wrap instead of clamping: 300 gives 44, 256
// gives 0 and -1 gives 255.
uint8_t LowByte(int32_t value)
{
    return static_cast<uint8_t>(value & 0xFF);
}

bool IsUnreserved(unsigned char c)
{
    // The ranges are spelled out for ASCII, so the result does not depend on the locale and a byte
    // of 0x80 or above is always escaped. The slash is let through so that it still separates the
    // parts of a path.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

} // namespace

bool IsWebAddress(const CString& address)
{
    CString lower = address;
    lower.MakeLower();
    if (!StartsWith(lower, CString(u"http://")) && !StartsWith(lower, CString(u"https://")))
        return false;
    for (int i = 0; i < address.GetLength(); ++i) {
        // Refuses the code units 0x00 to 0x20 and 0x7F; anything else, letters outside ASCII
        // included, passes.
        if (address[i] <= u' ' || address[i] == 0x7F)
            return false;
    }
    return true;
}

CString FileAddress(const CString& path)
{
    // Escaping works on UTF-8 bytes, so one character can give several escapes: a space becomes
    // %20, but é becomes %C3%A9.
    const CStringA bytes = ToUtf8(path);
    CString address(u"file://");
    for (int i = 0; i < bytes.GetLength(); ++i) {
        // Where char is signed, a byte such as 0xC3 would be negative without this cast and would
        // print as FFFFFFC3 instead of C3.
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (IsUnreserved(c))
            address.AppendChar(static_cast<char16_t>(c));
        else
            address.AppendFormat(u"%%%02X", static_cast<unsigned>(c));
    }
    return address;
}

std::optional<EDialogContainer> CDialogCommands::GetDialogContainer(const CString& windowId)
{
    if (windowId.IsEmpty() || windowId == kDialog)
        return EDialogContainer::kDialog;
    if (windowId == kColorSelect)
        return EDialogContainer::kColorSelect;
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Container settings

void CDialogCommands::ApplySizeIfOpen(EDialogContainer container)
{
    if (m_host.DialogWindowExists(container))
        m_host.ApplyDialogSize(container);
}

void CDialogCommands::OnDialogTitle(const CString& windowId, const CString& title)
{
    // The title goes to the host whether or not a window exists, unlike the size and the frame.
    if (const auto container = GetDialogContainer(windowId))
        m_host.SetDialogTitle(*container, title);
}

void CDialogCommands::OnDialogSize(const CString& windowId, int32_t width, int32_t height)
{
    const auto container = GetDialogContainer(windowId);
    if (!container)
        return;
    // Both values are stored before the single apply, so an open window is not first resized with
    // the new width and the old height.
    m_host.StoreDialogWidth(*container, width);
    m_host.StoreDialogHeight(*container, height);
    ApplySizeIfOpen(*container);
}

void CDialogCommands::OnDialogWidth(const CString& windowId, int32_t width)
{
    const auto container = GetDialogContainer(windowId);
    if (!container)
        return;
    m_host.StoreDialogWidth(*container, width);
    ApplySizeIfOpen(*container);
}

void CDialogCommands::OnDialogHeight(const CString& windowId, int32_t height)
{
    const auto container = GetDialogContainer(windowId);
    if (!container)
        return;
    m_host.StoreDialogHeight(*container, height);
    ApplySizeIfOpen(*container);
}

void CDialogCommands::OnDialogResizable(const CString& windowId, bool resizable)
{
    const auto container = GetDialogContainer(windowId);
    if (!container)
        return;
    // Stored first, since the apply call is given only the container and not the value.
    m_host.StoreDialogResizable(*container, resizable);
    if (m_host.DialogWindowExists(*container))
        m_host.ApplyDialogResizable(*container);
}

// ---------------------------------------------------------------------------
// Colour selection

void CDialogCommands::OnColorSelect(const CString& argumentText, const CString& a2, const CString& a3)
{
    bool transparentView = false;
    // The saved flag is the view last switched to; OnSwitchToSelect and OnSwitchToTransparent
    // write it.
    LoadTransparent(transparentView);
    // Either option forces the select view for this call only, as the saved flag is left alone.
    if (MatchOptionPrefix(a2, a3, u"no_alpha") || MatchOptionPrefix(a2, a3, u"no_transparent_dialog"))
        transparentView = false;
    // Both pages get the argument text whichever view opens, so a later switch finds the other
    // page already filled.
    m_host.SendToPage(color_select_page::ColorSelectText(argumentText), kColorSelect);
    uint8_t red = kDefaultBaseColour, green = kDefaultBaseColour, blue = kDefaultBaseColour;
    LoadBaseColor(red, green, blue);
    m_host.SendToPage(dialog_page::ColorTransparentText(argumentText, red, green, blue), kDialog);
    // The views are set before the modal run, which holds this method until the container closes.
    if (transparentView) {
        ShowTransparentView();
        m_host.RunDialogModal(EDialogContainer::kDialog);
    } else {
        ShowSelectView();
        m_host.RunDialogModal(EDialogContainer::kColorSelect);
    }
}

void CDialogCommands::ShowSelectView()
{
    m_host.SendToPage(dialog_page::TransparentVisibleText(false), kDialog);
    m_host.SendToPage(color_select_page::SelectVisibleText(true), kColorSelect);
}

void CDialogCommands::ShowTransparentView()
{
    m_host.SendToPage(color_select_page::SelectVisibleText(false), kColorSelect);
    m_host.SendToPage(dialog_page::TransparentVisibleText(true), kDialog);
}

void CDialogCommands::OnBaseColorSave(int32_t red, int32_t green, int32_t blue)
{
    SaveBaseColor(LowByte(red), LowByte(green), LowByte(blue));
}

void CDialogCommands::OnSwitchToSelect()
{
    SaveTransparent(false);
    ShowSelectView();
    // The switch is made from a container that runs modally, so that one is ended first and the
    // other is opened by a posted run; a direct RunDialogModal would start the second loop inside
    // the first.
    m_host.EndDialogWithMode(EDialogContainer::kDialog, 0);
    m_host.PostRunDialogModal(EDialogContainer::kColorSelect);
}

void CDialogCommands::OnSwitchToTransparent()
{
    SaveTransparent(true);
    // The same two texts as in ShowTransparentView, but the view to show goes first and the one to
    // hide second.
    m_host.SendToPage(dialog_page::TransparentVisibleText(true), kDialog);
    m_host.SendToPage(color_select_page::SelectVisibleText(false), kColorSelect);
    m_host.EndDialogWithMode(EDialogContainer::kColorSelect, 0);
    m_host.PostRunDialogModal(EDialogContainer::kDialog);
}

void CDialogCommands::OnTransparentSelectColor(int32_t red, int32_t green, int32_t blue,
                                               const CString& replyPrefix)
{
    // The page's colour goes into the system's chooser in these three; the reply sends them as
    // they stand after it returns.
    uint8_t r = LowByte(red), g = LowByte(green), b = LowByte(blue);
    m_host.SuspendDialogCapture(EDialogContainer::kDialog, true);
    const bool chosen = m_host.AskSystemColor(r, g, b);
    // Capture is resumed before the result is tested, so this happens on a cancelled choice too.
    // In that case the page gets no reply.
    m_host.SuspendDialogCapture(EDialogContainer::kDialog, false);
    if (chosen)
        m_host.SendToPage(dialog_page::SystemColorText(replyPrefix, r, g, b), kDialog);
}

void CDialogCommands::OnTransparentWeight(const CString& argumentText)
{
    m_host.SendToPage(dialog_page::TransparentWeightBackText(argumentText), kDialog);
}

void CDialogCommands::OnTransparentSelectColorBack(const CString& argumentText)
{
    m_host.SendToPage(dialog_page::TransparentSelectColorBackText(argumentText), kDialog);
}

void CDialogCommands::OnSelectColorTransparentBack(const CString& argumentText)
{
    m_host.SendToPage(color_select_page::TransparentBackText(argumentText), kColorSelect);
}

void CDialogCommands::OnColor2SettingsShow(const CString& argumentText)
{
    m_host.SendToPage(dialog_page::Color2SettingsText(argumentText), kDialog);
    m_host.RunDialogModal(EDialogContainer::kDialog);
}

void CDialogCommands::SendColor2Settings(const CString& command)
{
    m_host.SendToPage(dialog_page::Color2SettingsReplyText(command), kDialog);
}

// ---------------------------------------------------------------------------
// History and help

void CDialogCommands::ShowHistoryPage()
{
    // The size has to be set before RunDialogModal, which does not return until the container is
    // closed.
    m_host.StoreDialogWidth(EDialogContainer::kDialog, kHalfScreen);
    m_host.StoreDialogHeight(EDialogContainer::kDialog, kHalfScreen);
    ApplySizeIfOpen(EDialogContainer::kDialog);
    m_host.RunDialogModal(EDialogContainer::kDialog);
}

void CDialogCommands::OnHelpAbout(const CString& argumentText)
{
    m_host.SendToPage(dialog_page::HelpAboutText(argumentText, kVersion), kDialog);
    m_host.SetDialogTitle(EDialogContainer::kDialog, u"About");
    m_host.RunDialogModal(EDialogContainer::kDialog);
}

void CDialogCommands::OnHelpHelp()
{
    // The help page in the painter's language.
    const bool chinese = GetDictionary().GetLanguage() == CDictionary::kChinese;
    // Any language but Chinese gets help.htm. The path is taken as UTF-8, whose char8_t text the
    // cast below hands on as plain bytes, so that folder names outside the system's code page
    // survive.
    const std::u8string path = ProgramPath(chinese ? u"www\\help_zh-cn.htm" : u"www\\help.htm").u8string();
    m_host.OpenUrl(
        FileAddress(FromUtf8(reinterpret_cast<const char*>(path.c_str()), static_cast<int>(path.size()))));
}

void CDialogCommands::OnOfficialWebsite()
{
    if (!m_host.HasServerInfo())
        return;
    const CString site = m_host.GetSiteAddress();
    if (!IsWebAddress(site))
        return;
    CString code = m_host.GetLanguageCode();
    // EscapeText changes its argument in place, before the code is joined to the address.
    EscapeText(code);
    m_host.OpenUrl(site + u"?languate=" + code);
}
