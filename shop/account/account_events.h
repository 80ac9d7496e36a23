// What the account tells the shop page, one value type each (CAccountEvent),
// and the listener that receives them (CAccountListener). The account's state
// (CAccountState) already holds what an event announces when it is sent: the
// page reads the state, the event only says what changed.
//
// Threads: plain values; the account thread sends them, the listener queues
// them for its own thread.
#pragma once

#include <variant>

#include "shop/account/shop_page_kinds.h"
#include "platform/wide_string.h"

namespace account_event {

// Who is logged in or which server is known changed: the whole page is built
// again.
struct CRefresh {
    bool operator==(const CRefresh&) const = default;
};

// A page's request goes out and the account cleared the page's content. A
// new page starts at the top; a page turned or reloaded keeps its place.
struct CPageBegins {
    bool newPage = false;
    bool operator==(const CPageBegins&) const = default;
};

// A page's reply is in the state (or its failure, in the state's status
// text). For a search, the products' ids and count, whose cards are empty.
struct CPageLoaded {
    EShopPage page = EShopPage::Search;
    bool operator==(const CPageLoaded&) const = default;
};

// The search's second round: the product cards' records are in the state.
struct CCardsLoaded {
    bool operator==(const CCardsLoaded&) const = default;
};

// A log-in or registration failed: the form's message and its detail.
struct CLoginRefused {
    CString text;
    CString detail;
    bool operator==(const CLoginRefused&) const = default;
};

// The log-in form's controls are enabled (or disabled while the stored log-in
// is tried).
struct CLoginEnabled {
    bool enabled = false;
    bool operator==(const CLoginEnabled&) const = default;
};

// A refused reply for the message box: HTML, the server's words escaped.
struct CHtmlMessage {
    CString html;
    bool operator==(const CHtmlMessage&) const = default;
};

} // namespace account_event

using CAccountEvent =
    std::variant<account_event::CRefresh, account_event::CPageBegins, account_event::CPageLoaded,
                 account_event::CCardsLoaded, account_event::CLoginRefused, account_event::CLoginEnabled,
                 account_event::CHtmlMessage>;

// The shop page's side of the account. Called on the account thread; the
// listener copies the event into its own queue and returns, it never waits
// for another thread.
class CAccountListener {
public:
    virtual void OnAccountEvent(const CAccountEvent& event) = 0;

protected:
    ~CAccountListener() = default;
};
