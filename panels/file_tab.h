// What the file tab shows of the user's account: whether the shop server has
// been found, and the account's status icons. The account lives above the
// panel generators; it implements this interface and hands it to the build
// (CPanelBuild::account).
//
// Threads: called during a panel build (the document's control thread, or
// the user-interface thread when the pages report ready).
#pragma once

class CPanelText;

class CPanelAccount {
public:
    // True once a shop server has been found and checked.
    virtual bool HasServerInfo() const = 0;
    // Appends the account's status icons as icon spans, subject to the
    // panel's disable flag.
    virtual void UpdateStatusIcons(CPanelText& text) = 0;

protected:
    ~CPanelAccount() = default;
};
