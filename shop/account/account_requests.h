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
#include "shop/account/request_queue.h"
#include "platform/wide_string.h"

enum class EAccountRequest : int32_t {
    AutoLogin = 0,
    Login = 1,
    Register = 2,
    MyAccount = 3,
    CheckServer = 4,
    SearchServer = 5,
    Search = 6,
    Logout = 7,
    SetCollect = 8,
    NewFileId = 9,
    QueryAccess = 10,
    RemoveEmptyFile = 11,
    ProductDetail = 12,
    DisplayAccount = 13,
    SetLanguage = 14,
    SetCurrency = 15,
    SetIntroductionContact = 16,
    ModifyReadStructurePrice = 17,
    ModifyEditPrice = 18,
    BuyReadStructure = 19,
    BuyEdit = 20,
    Publish = 21,
    HistoryBack = 22,
    HistoryForward = 23,
    RefreshPage = 24,
    ClearHistory = 25,
    GotoPage = 26,
    DownloadProduct = 27,
    DeleteProduct = 28,
    BuyVip = 29,
    ExportImageToFile = 30,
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
// A my-account list ("me", "my_favorite", "i_producted", "i_own",
// "my_structure", "account_bill").
struct CMyAccount {
    CString listType;
    CPaging paging;
};
struct CCheckServer {};
struct CSearchServer {};
// The search of the account's criteria.
struct CSearch {
    CPaging paging;
};
struct CLogout {};
struct CSetCollect {
    CString productId;
};
struct CNewFileId {};
struct CQueryAccess {};
struct CRemoveEmptyFile {};
// A product's details; a page number other than -1 becomes the current
// page number (a page of the history brings its own back).
struct CProductDetail {
    CString productId;
    CPaging paging{true, -1, true};
};
// Another user's account and products.
struct CDisplayAccount {
    CString userName;
    CPaging paging;
};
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
    account_request::CMyAccount, account_request::CCheckServer, account_request::CSearchServer,
    account_request::CSearch, account_request::CLogout, account_request::CSetCollect,
    account_request::CNewFileId, account_request::CQueryAccess, account_request::CRemoveEmptyFile,
    account_request::CProductDetail, account_request::CDisplayAccount, account_request::CSetLanguage,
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
