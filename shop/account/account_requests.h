// The requests queued to the account thread, one value type each
// (CAccountRequest), and their kinds (EAccountRequest): a kind is the index of
// its type in CAccountRequest, which the account's queue (request_queue.h)
// carries beside the value, so that readers of the queue tell an export or a
// publish from the rest by the kind alone.
//
// Threads: plain values; any thread builds and queues them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <variant>

#include "document/model/export_order.h"
#include "platform/wide_string.h"
#include "shop/account/request_queue.h"
#include "shop/account/shop_page_kinds.h"

enum class EAccountRequest : int32_t {
    AutoLogin = 0,
    Login = 1,
    Register = 2,
    LoadPage = 3,
    CheckServer = 4,
    SearchServer = 5,
    Logout = 6,
    SetCollect = 7,
    NewFileId = 8,
    QueryAccess = 9,
    RemoveEmptyFile = 10,
    SetLanguage = 11,
    SetCurrency = 12,
    SetIntroductionContact = 13,
    ModifyReadStructurePrice = 14,
    ModifyEditPrice = 15,
    BuyReadStructure = 16,
    BuyEdit = 17,
    Publish = 18,
    HistoryBack = 19,
    HistoryForward = 20,
    RefreshPage = 21,
    ClearHistory = 22,
    GotoPage = 23,
    DownloadProduct = 24,
    DeleteProduct = 25,
    BuyVip = 26,
    ExportImageToFile = 27,
};

namespace account_request {

// How a page request is recorded: whether it enters the page history, which
// page of a list it asks for (-1: the current one again) and whether the
// shop's page starts a new page for it.
struct CPaging {
    bool record = true;
    int32_t page = 0;
    bool newPage = true;
};

// Logs in with the stored login (not stored again).
struct CAutoLogin {};
// The login is stored for the next start only when remember is 1.
struct CLogin {
    CString name;
    CString password;
    int32_t remember = 1;
};
struct CRegister {
    CString name;
    CString password;
};
// A page of the server (a search of the account's criteria, a my-account
// list, a product's details, another user's account). A page number other
// than -1 becomes the current page number.
struct CLoadPage {
    CShopPage page;
    CPaging paging;
};
struct CCheckServer {};
struct CSearchServer {};
struct CLogout {};
struct CSetCollect {
    CString productId;
};
struct CNewFileId {};
struct CQueryAccess {};
struct CRemoveEmptyFile {};
struct CSetLanguage {
    CString code;
};
struct CSetCurrency {
    CString code;
};
struct CSetIntroductionContact {
    CString introduction;
    CString contact;
};
// A new price of one of the user's products.
struct CPriceChange {
    CString productId;
    CString currency;
    CString price;
};
struct CModifyReadStructurePrice : CPriceChange {};
struct CModifyEditPrice : CPriceChange {};
struct CBuyReadStructure {
    CString productId;
};
struct CBuyEdit {
    CString productId;
};
struct CPublish {};
// testOnly: only whether the history could move; nothing is loaded.
struct CHistoryBack {
    bool testOnly = false;
};
struct CHistoryForward {
    bool testOnly = false;
};
struct CRefreshPage {};
struct CClearHistory {};
// The page of that number of the current list; -1 reloads the current page.
struct CGotoPage {
    int32_t page = -1;
};
struct CDownloadProduct {
    CString productId;
};
struct CDeleteProduct {
    CString productId;
};
struct CBuyVip {
    int32_t level = 0;
};
// Exports the picture to an image file with the order taken on the
// document's thread.
struct CExportImageToFile {
    CString path;
    CExportOrder order;
};

} // namespace account_request

// In the order of EAccountRequest.
using CAccountRequest = std::variant<
    account_request::CAutoLogin, account_request::CLogin, account_request::CRegister,
    account_request::CLoadPage, account_request::CCheckServer, account_request::CSearchServer,
    account_request::CLogout, account_request::CSetCollect, account_request::CNewFileId,
    account_request::CQueryAccess, account_request::CRemoveEmptyFile, account_request::CSetLanguage,
    account_request::CSetCurrency, account_request::CSetIntroductionContact,
    account_request::CModifyReadStructurePrice, account_request::CModifyEditPrice,
    account_request::CBuyReadStructure, account_request::CBuyEdit, account_request::CPublish,
    account_request::CHistoryBack, account_request::CHistoryForward, account_request::CRefreshPage,
    account_request::CClearHistory, account_request::CGotoPage, account_request::CDownloadProduct,
    account_request::CDeleteProduct, account_request::CBuyVip, account_request::CExportImageToFile>;

// The kind of a request value.
inline EAccountRequest KindOf(const CAccountRequest& request)
{
    return static_cast<EAccountRequest>(request.index());
}

// The type of a kind.
template <EAccountRequest kind>
using AccountRequestOf = std::variant_alternative_t<static_cast<size_t>(kind), CAccountRequest>;

static_assert(std::variant_size_v<CAccountRequest> ==
              static_cast<size_t>(EAccountRequest::ExportImageToFile) + 1);
static_assert(std::is_same_v<AccountRequestOf<EAccountRequest::Login>, account_request::CLogin>);
static_assert(std::is_same_v<AccountRequestOf<EAccountRequest::SetLanguage>, account_request::CSetLanguage>);
static_assert(std::is_same_v<AccountRequestOf<EAccountRequest::Publish>, account_request::CPublish>);
static_assert(std::is_same_v<AccountRequestOf<EAccountRequest::ExportImageToFile>,
                             account_request::CExportImageToFile>);

// The account thread's queue, as the windows that only queue requests see it.
using CAccountQueue = CRequestQueue<CAccountRequest>;
