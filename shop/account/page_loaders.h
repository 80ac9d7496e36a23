// How each of the shop's pages is asked of the server and read: one row per
// page kind (whether the page has numbered pages, and its loader), and the
// search's request fields built from the account's criteria.
//
// A loader runs on the account thread. It begins its page (the account's one
// reset), sends the page's request, reads the reply once into the state's
// content (shop/account/shop_records.h) and tells the shop page that the page
// loaded. It reaches the account only through the door IPageLoading, so a new
// page is its kind (shop_page_kinds.h), its row and loader here, and its body
// on the shop page.
//
// Search values: a field whose "any" flag is set sends the empty text (it
// does not restrict the search). List values are joined with
// CProductInformation::kSeparator; a value of the user's own (not an option)
// is prefixed with "(user_defined_not_option)". Dates go out in UTC as
// "%Y-%m-%d %H:%M:%S", the end of the range moved to the last second of its
// day.
//
// Threads: the loaders on the account thread; the search values are plain
// functions on the values given, any thread.
#pragma once

#include <cstdint>
#include <functional>

#include "document/file/product_information.h"
#include "platform/wide_string.h"
#include "shop/account/account_events.h"
#include "shop/account/account_requests.h"
#include "shop/account/request_param.h"
#include "shop/account/shop_page_kinds.h"

struct CAccountState;

// What a loader may do with the account (account thread).
class IPageLoading {
public:
    // The page becomes the current one with its number (-1: the current
    // number kept); the shop is told, and the status, total and content are
    // emptied. Returns the page number to ask for.
    virtual int32_t BeginPage(const CShopPage& page, int32_t number, bool newPage) = 0;
    // Changes the account's state under its lock.
    virtual void UpdateState(const std::function<void(CAccountState&)>& change) = 0;
    // Calls the server page with the fields and the user's cookie; false when
    // the transfer failed, else the reply (read once).
    virtual bool Fetch(const CString& page, const CRequestParams& fields, CString& reply) = 0;
    // The status line the page shows (a failure or a refusal).
    virtual void SetStatus(const CString& text) = 0;
    // Tells the shop page.
    virtual void Notify(const CAccountEvent& event) = 0;
    // The current page enters the history when record is set.
    virtual void AddToHistory(bool record) = 0;

protected:
    ~IPageLoading() = default;
};

// Whether pages of that kind have numbered pages (a product's details have
// not: they are only loaded again).
bool HasNumberedPages(EShopPage kind);
// Loads the page with the loader of its kind.
void LoadShopPage(IPageLoading& account, const CShopPage& page, const account_request::CPaging& paging);

// ---- The search's fields ----

inline constexpr char16_t kUserDefinedPrefix[] = u"(user_defined_not_option)";

CString GetSearchValue(const CProductInformation::CText& field);
CString GetSearchValue(const CProductInformation::CEnum& field);
CString GetSearchValue(const CProductInformation::CRedefine& field);
CString GetSearchValue(const CProductInformation::CDate& field);
CString GetSearchValue(const CProductInformation::CFloat& field);
CString GetSearchValue(const CProductInformation::CPrice& field);

// The fields' labels are the widget engine's (explorer/search_controls.h).

// The fields of the "search" page, in their order: discription,
// key_only_in_product_name ("0"), productor, sex, age_group, occupation, race,
// style, create_time, last_modify_time, aspect_ratio, read_structure_price,
// edit_price and page.
CRequestParams BuildSearchFields(const CProductInformation& criteria, int32_t page);
