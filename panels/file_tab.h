// What the file tab reads of the user's account (CPanelAccountState), through
// a small door: the account lives above the panel generators; the program
// implements this interface over it and hands it to the build
// (CPanelBuild::account). The tab draws the account's status icons from the
// state itself.
//
// Threads: called during a panel build (the document's control thread, or
// the user-interface thread when the pages report ready).
#pragma once

#include <cstdint>

#include "platform/wide_string.h"

class CPanelText;

// The account as the file tab shows it.
struct CPanelAccountState {
    // A shop server has been found and checked.
    bool serverKnown = false;
    // A discovery page is configured (else no search can find a server).
    bool serverSet = false;
    // The server search runs.
    bool searching = false;
    // The automatic log-in after the search runs.
    bool autoLoggingIn = false;
    // The logged-in user; empty when nobody is.
    CString userName;
    // The user may edit the open document (the publish needs it).
    bool canEdit = true;
    // Why the last update of the program could not be unpacked; empty when
    // none failed so.
    CString updateText;
};

class CPanelAccount {
public:
    virtual CPanelAccountState ReadAccount() const = 0;

protected:
    ~CPanelAccount() = default;
};

// Appends the account's status icons as icon spans, subject to the panel's
// disable flag: the user or the login, Reconnect, or the search's state; then
// the publish button, and a line when an update could not be unpacked.
void AppendAccountIcons(CPanelText& text, const CPanelAccountState& account);
