// The words that drive the two pop-up pages and their containers rather than
// the document: container titles, sizes and frames, the colour selection with
// its select and transparent views, the relays between the two pages, the
// colour settings view of a block, the history page and the help words.
// None of them records anything in the undo history.
//
// Rules kept here:
//  - A window id that names no container ("dialog" or empty, "color_select")
//    makes the container words do nothing.
//  - A closed container only stores its settings; they apply at its next
//    opening.
//  - Only http and https addresses reported by the shop server reach the
//    desktop; the help page is opened as a file address.
//
// Threads: the user-interface thread, except OnOfficialWebsite, which the
// shop's command thread calls too (it touches only the host's any-thread
// methods).
#pragma once

#include <cstdint>
#include <optional>

#include "commands/command_host.h"
#include "platform/wide_string.h"

class CDialogCommands {
public:
    // The program's version, which the about page shows.
    static constexpr char16_t kVersion[] = u"3.2";

    explicit CDialogCommands(CCommandHost& host) : m_host(host) {}

    // "dialog" or an empty id: the dialog container; "color_select": the
    // colour container; anything else none.
    static std::optional<EDialogContainer> GetDialogContainer(const CString& windowId);

    // ---- Container settings ----
    void OnDialogTitle(const CString& windowId, const CString& title);
    void OnDialogSize(const CString& windowId, int32_t width, int32_t height);
    void OnDialogWidth(const CString& windowId, int32_t width);
    void OnDialogHeight(const CString& windowId, int32_t height);
    void OnDialogResizable(const CString& windowId, bool resizable);

    // ---- Colour selection ----
    // "dialog_color_select": A2 and A3 may carry the options "no_alpha" and
    // "no_transparent_dialog".
    void OnColorSelect(const CString& argumentText, const CString& a2, const CString& a3);
    void OnBaseColorSave(int32_t red, int32_t green, int32_t blue);
    void OnSwitchToSelect();
    void OnSwitchToTransparent();
    void OnTransparentSelectColor(int32_t red, int32_t green, int32_t blue, const CString& replyPrefix);
    // The three relays: the argument text with ";" turned into ",".
    void OnTransparentWeight(const CString& argumentText);
    void OnTransparentSelectColorBack(const CString& argumentText);
    void OnSelectColorTransparentBack(const CString& argumentText);
    // "block_color_2_settings_show": the settings view, run modally.
    void OnColor2SettingsShow(const CString& argumentText);
    // The reply after "block_set_color_settings" and "block_set_dye_settings".
    void SendColor2Settings(const CString& command);

    // ---- History and help ----
    // Shows the "dialog" page (which holds the history list) modally at half
    // the screen's width and height.
    void ShowHistoryPage();
    void OnHelpAbout(const CString& argumentText);
    void OnHelpHelp();
    void OnOfficialWebsite();

private:
    void ShowSelectView();
    void ShowTransparentView();
    void ApplySizeIfOpen(EDialogContainer container);

    CCommandHost& m_host;
};

// Whether the address is an http or https address without spaces or
// control characters.
bool IsWebAddress(const CString& address);
// A file path as a "file://" address, its bytes outside the unreserved set
// and "/" percent-encoded.
CString FileAddress(const CString& path);
