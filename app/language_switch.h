// The program's language switch: selecting a language in the dictionary
// and telling everything that shows texts. The switch stores the choice,
// tells the account thread, refreshes the shop window, has the program's own
// windows and the toolkit's dialogs take the language, sends it to the pages
// and has the tool panel built again, through services the program installs
// at start-up (tests install recording ones).
//
// Threads: the switch runs on the UI thread or the account thread; the
// services hand whatever touches windows to the GUI thread.
#pragma once

#include <cstdint>

#include "platform/wide_string.h"

// What the language switch needs of the layers above; the application
// installs one implementation at start-up. The switch calls it on its own
// thread (the UI thread or the account thread), so an implementation hands
// whatever touches windows to the GUI thread with a queued call.
class CLanguageServices {
public:
    // Queues the account request CSetLanguage with the code.
    virtual void TellAccount(const CString& code) = 0;
    // Stores the code in "Language.bin" (the account's SaveLanguageSetting).
    virtual void SaveLanguageSetting(const CString& code) = 0;
    // When the shop window is open: reloads its page in the new language
    // (the account request CGotoPage with -1) and re-captions its tool bar's buttons.
    virtual void RefreshShopWindow() = 0;
    // Whether the pages are ready to receive messages.
    virtual bool ArePagesReady() = 0;
    // Sends `message` to the page `page` ("tool", "dialog") in a small row,
    // without waiting for it to be taken.
    virtual void SendToPage(const CString& message, const char16_t* page) = 0;
    // When a document exists: has its tool panel generated again.
    virtual void RebuildToolPanel() = 0;
    // The language changed to `language`: the program's own windows and the
    // toolkit's dialogs take it.
    virtual void ApplyToWindows(int32_t language) = 0;

protected:
    ~CLanguageServices() = default;
};

// Installs the services (null: none; the switch then only changes the
// language). The services must outlive their installation.
void SetLanguageServices(CLanguageServices* services);

// Selects the language whose code equals `code` ("en-us", "zh-cn"); false,
// with nothing changed, for another code. `unused` is accepted for callers
// that pass it. Mode 0 only stores the setting, mode 1 only tells the
// account, any other mode does both. When the language changed, the open
// shop window is refreshed, the windows take it and the pages are told
// (SendLanguageToUi).
bool SetLanguage(const CString& code, int32_t unused, int32_t mode);

// When the pages are ready: sends "set_current_language," + the current code
// to "tool" and "dialog", then "dialog_refresh" to "dialog". Then has the
// tool panel generated again.
void SendLanguageToUi();
