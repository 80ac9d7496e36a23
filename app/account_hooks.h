// What the program gives the account thread and takes from it for the file
// tab: the account's view (the tool panel built again when the account's
// state or the rights on the document change), and the file tab's account
// (what the tab shows of the account, read through its door).
//
// Threads: the account thread calls the view; the control worker calls the
// panel account during a build.
#pragma once

#include "panels/file_tab.h"
#include "shop/account/account.h"

class CViewLink;

class CProgramAccountView final : public CAccountView {
public:
    // The canvas view is found through the link (none: no view).
    explicit CProgramAccountView(const CViewLink* link = nullptr) : m_link(link) {}
    // The shop window's advertisement, its reload and its tool bar's buttons
    // go to the window there is (queued to the user-interface thread); with
    // no window they go nowhere.
    // The rights may have changed: the document leaves a tab it may no longer
    // show (on the user-interface thread) and the panel is built again; the
    // shop window's advertisement follows the account's.
    void RefreshToolPanel() override;
    void ReloadShopPage() override;
    bool HasShop() override;
    void ShowShop(bool shown) override;
    void UpdatePageButtons(bool back, bool forward) override;
    // The language the server keeps for the user, selected and stored.
    void ApplyServerLanguage(const CString& code) override;

private:
    const CViewLink* m_link;
};

// The file tab's door to the account: a copy of what the tab shows of it.
class CProgramPanelAccount final : public CPanelAccount {
public:
    explicit CProgramPanelAccount(CAccount& account) : m_account(account) {}
    CPanelAccountState ReadAccount() const override;

private:
    CAccount& m_account;
};
