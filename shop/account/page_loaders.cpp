/*
 * Fetches the shop's pages from the server and turns the replies into the account's state.
 * LoadShopPage picks a loader from a table by the page's kind; the loader starts the page with
 * BeginPage, builds the request's fields and gives LoadPage a callback that reads the payload. A
 * search makes a round of its own for the ids before it uses LoadPage for the cards. In each round
 * the state or status text is set before the event is sent, because the listener reads the state
 * when the event arrives. The GetSearchValue overloads turn the search criteria into the text that
 * BuildSearchFields sends.
 */
#include "shop/account/page_loaders.h"

#include <cstdio>
#include <ctime>
#include <span>

#include "foundation/text/dictionary.h"
#include "platform/format.h"
#include "shop/account/account.h"
#include "shop/account/shop_records.h"
#include "shop/account/wire_values.h"

namespace {

// The common round of a page: its request, a failed transfer (the failure
// text) or a refusal as the status text, an accepted payload read by
// accept; the loaded event goes to the shop in every case, and an accepted
// page enters the history when record is set.
void LoadPage(IPageLoading& account, const char16_t* page, const CRequestParams& fields,
              const char16_t* failure, bool record, const CAccountEvent& loaded,
              const std::function<void(const CString&)>& accept)
{
    CString reply;
    if (!account.Fetch(CString(page), fields, reply)) {
        account.SetStatus(Translated(CString(failure)));
        account.Notify(loaded);
        return;
    }
    if (!IsAccepted(reply)) {
        account.SetStatus(Translated(CString(u"Server search error: ")) + reply);
        account.Notify(loaded);
        return;
    }
    // The order matters: accept fills the state, the event then lets the shop read it, and the
    // history entry comes last. Both failure paths return earlier, so a page that failed is not
    // recorded.
    accept(PayloadOf(reply));
    account.Notify(loaded);
    account.AddToHistory(record);
}

// A search of the account's criteria: the page's product ids and count
// first (the shop builds the empty cells), then the cards' records.
void LoadSearch(IPageLoading& account, const CShopPage& page, const account_request::CPaging& paging)
{
    // The number that BeginPage returns goes into the request, not paging.page, which may be -1
    // for the current page again.
    const int32_t sent = account.BeginPage(page, paging.page, paging.newPage);
    CRequestParams fields;
    account.UpdateState([&](CAccountState& state) { fields = BuildSearchFields(state.criteria, sent); });
    const account_event::CPageLoaded loaded{EShopPage::Search};
    CString reply;
    if (!account.Fetch(CString(u"search"), fields, reply)) {
        account.SetStatus(Translated(CString(u"Can not get search information from the server!")));
        account.Notify(loaded);
        return;
    }
    const CString payload = PayloadOf(reply);
    // The payload is the total count, a comma and the ids. Only the first comma divides them: "0,"
    // has it at index 1, which gives the count "0" and empty ids. Without a comma the reply is
    // treated as badly formed even when the server accepted it.
    const int comma = payload.Find(u',');
    if (!IsAccepted(reply) || comma < 0) {
        const CString why = IsAccepted(reply) ? Translated(CString(u"bad search result format!")) : reply;
        account.SetStatus(Translated(CString(u"Server search error: ")) + why);
        account.Notify(loaded);
        return;
    }
    const CString ids = payload.Mid(comma + 1);
    // Count and cards change in one update, so the event below announces a pair that belongs
    // together.
    account.UpdateState([&](CAccountState& state) {
        state.totalCount = FieldInt(payload.Left(comma));
        state.content.cards = ReadSearchIds(ids);
    });
    account.Notify(loaded);
    // Without ids there are no cards to fill, and the second request is not sent.
    if (ids.IsEmpty())
        return;
    const CRequestParams idFields = MakeRequestParams(CRequestParam(u"product_id", ids));
    // The first round leaves recording to this one: LoadPage adds the search to the history after
    // the card records are accepted.
    LoadPage(account, u"product_simple_information", idFields,
             u"Can not get product information from the server!", paging.record,
             account_event::CCardsLoaded{}, [&](const CString& records) {
                 // The records go into the cards that ReadSearchIds made in the first round, so
                 // that round must have stored them already.
                 account.UpdateState(
                     [&](CAccountState& state) { ReadProductRecords(state.content.cards, records); });
             });
}

// A list of the own account; its argument is the list type.
void LoadMyAccount(IPageLoading& account, const CShopPage& page, const account_request::CPaging& paging)
{
    const int32_t sent = account.BeginPage(page, paging.page, paging.newPage);
    const CString& listType = page.argument;
    const CRequestParams fields =
        MakeRequestParams(CRequestParam(u"type", listType), CRequestParam(u"page", FormatText(u"%d", sent)));
    // The callback refers to this function's locals. That works because LoadPage calls accept
    // before it returns and does not keep it.
    LoadPage(account, u"my_account", fields, u"Can not get account information from the server!",
             paging.record, account_event::CPageLoaded{page.kind}, [&](const CString& payload) {
                 int32_t total = 0;
                 CString text;
                 // The list type decides how the payload is split and also how its text is read
                 // below, so both calls must get the same one.
                 SplitMyAccountPayload(listType, payload, total, text);
                 account.UpdateState([&](CAccountState& state) {
                     state.totalCount = total;
                     ReadMyAccountPage(listType, text, state.content);
                 });
             });
}

// A product's details; its argument is the product id.
void LoadProductDetail(IPageLoading& account, const CShopPage& page, const account_request::CPaging& paging)
{
    // The returned page number is not needed, as the request names only the product.
    account.BeginPage(page, paging.page, paging.newPage);
    const CRequestParams fields = MakeRequestParams(CRequestParam(u"product_id", page.argument));
    LoadPage(account, u"product_detail_information", fields,
             u"Can not get product information from the server!", paging.record,
             account_event::CPageLoaded{page.kind}, [&](const CString& payload) {
                 account.UpdateState(
                     [&](CAccountState& state) { state.content.details = ReadProductDetails(payload); });
             });
}

// Another user's account and products; its argument is the user name.
void LoadUserAccount(IPageLoading& account, const CShopPage& page, const account_request::CPaging& paging)
{
    const int32_t sent = account.BeginPage(page, paging.page, paging.newPage);
    const CRequestParams fields = MakeRequestParams(CRequestParam(u"name", page.argument),
                                                    CRequestParam(u"page", FormatText(u"%d", sent)));
    LoadPage(account, u"display_account", fields, u"Can not get account information from the server!",
             paging.record, account_event::CPageLoaded{page.kind}, [&](const CString& payload) {
                 // The user's product count pages the products.
                 CUserAccount user = ReadUserAccount(payload);
                 account.UpdateState([&](CAccountState& state) {
                     // The count is copied before user is moved from, since the moved object
                     // should not be read afterwards.
                     state.totalCount = user.totalCount;
                     state.content.user = std::move(user);
                 });
             });
}

// What the code needs to know of one kind of page: whether its pages have numbers and which
// function loads it. A new kind needs a row in kPageKinds; without one it counts as not numbered
// and cannot be loaded.
struct CPageKind {
    EShopPage kind;
    bool numbered;
    void (*load)(IPageLoading& account, const CShopPage& page, const account_request::CPaging& paging);
};

constexpr CPageKind kPageKinds[] = {
    {EShopPage::Search, true, LoadSearch},
    {EShopPage::MyAccount, true, LoadMyAccount},
    {EShopPage::ProductDetail, false, LoadProductDetail},
    {EShopPage::UserAccount, true, LoadUserAccount},
};

const CPageKind* FindKind(EShopPage kind)
{
    for (const CPageKind& row : kPageKinds)
        if (row.kind == kind)
            return &row;
    return nullptr;
}

} // namespace

bool HasNumberedPages(EShopPage kind)
{
    const CPageKind* row = FindKind(kind);
    return row != nullptr && row->numbered;
}

void LoadShopPage(IPageLoading& account, const CShopPage& page, const account_request::CPaging& paging)
{
    // A kind without a row is ignored: no request goes out and no event is sent.
    if (const CPageKind* row = FindKind(page.kind))
        row->load(account, page, paging);
}

// ---------------------------------------------------------------------------
// The search's fields

namespace {

// 24 * 3600 - 1, the distance from a day's first second to its last.
constexpr int64_t kLastSecondOfDay = 86399;

template <class Values, class Text>
CString Join(const Values& values, Text&& textOf)
{
    // The flag, not joined being empty, decides about the separator, so an empty first value still
    // keeps its place before the second. No values give an empty text.
    CString joined;
    bool first = true;
    for (const auto& value : values) {
        if (!first)
            joined += CProductInformation::kSeparator;
        joined += textOf(value);
        first = false;
    }
    return joined;
}

CString UtcText(int64_t seconds)
{
    // gmtime_r fills the caller's own struct, where gmtime would share one buffer between threads.
    // A time of 0 gives "1970-01-01 00:00:00"; one that cannot be converted gives an empty text.
    const time_t time = static_cast<time_t>(seconds);
    struct tm parts {};
    if (gmtime_r(&time, &parts) == nullptr)
        return CString();
    char text[64];
    const size_t length = strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return FromUtf8(text, static_cast<int>(length));
}

} // namespace

CString GetSearchValue(const CProductInformation::CText& field)
{
    // In all the overloads a field set to any becomes an empty text; BuildSearchFields still sends
    // it under its name.
    return field.any ? CString() : field.text;
}

CString GetSearchValue(const CProductInformation::CEnum& field)
{
    if (field.any)
        return CString();
    return Join(field.selection, [](const char16_t* option) { return CString(option); });
}

CString GetSearchValue(const CProductInformation::CRedefine& field)
{
    if (field.any)
        return CString();
    // A value that is not among the field's options gets the user-defined prefix, which tells it
    // apart from an option in the joined text.
    return Join(field.values, [&field](const CString& value) {
        return field.IsOption(value) ? value : CString(kUserDefinedPrefix) + value;
    });
}

CString GetSearchValue(const CProductInformation::CDate& field)
{
    if (field.any || field.from == 0)
        return CString();
    // The last day is included whole. With from and to both 86400 the text is "1970-01-02
    // 00:00:00,1970-01-02 23:59:59". A from of 0 counts as no date.
    return UtcText(field.from) + u"," + UtcText(field.to + kLastSecondOfDay);
}

CString GetSearchValue(const CProductInformation::CFloat& field)
{
    // A low of exactly -1.0 gives an empty text, just as any does.
    if (field.any || field.low == -1.0)
        return CString();
    char text[128];
    // Each number has six decimals and is padded on the left to twelve characters, so 1.5 is sent
    // as four spaces and "1.500000".
    const int length = snprintf(text, sizeof text, "%12f,%12f", field.low, field.high);
    return FromUtf8(text, length);
}

CString GetSearchValue(const CProductInformation::CPrice& field)
{
    // The value for no limit is -2 here, unlike the -1.0 of CFloat; a low of -1 with a high of 5
    // is sent as "-1,5".
    if (field.any || field.low == -2)
        return CString();
    return FormatText(u"%d,%d", field.low, field.high);
}

CRequestParams BuildSearchFields(const CProductInformation& criteria, int32_t page)
{
    // The names go into the request exactly as spelled here, "discription" and "productor"
    // included. The page number is the one LoadSearch got from BeginPage.
    return {
        CRequestParam(u"discription", GetSearchValue(criteria.description)),
        CRequestParam(u"key_only_in_product_name", CString(u"0")),
        CRequestParam(u"productor", GetSearchValue(criteria.productor)),
        CRequestParam(u"sex", GetSearchValue(criteria.sex)),
        CRequestParam(u"age_group", GetSearchValue(criteria.ageGroup)),
        CRequestParam(u"occupation", GetSearchValue(criteria.occupation)),
        CRequestParam(u"race", GetSearchValue(criteria.race)),
        CRequestParam(u"style", GetSearchValue(criteria.style)),
        CRequestParam(u"create_time", GetSearchValue(criteria.createTime)),
        CRequestParam(u"last_modify_time", GetSearchValue(criteria.lastModifyTime)),
        CRequestParam(u"aspect_ratio", GetSearchValue(criteria.aspectRatio)),
        CRequestParam(u"read_structure_price", GetSearchValue(criteria.structurePrice)),
        CRequestParam(u"edit_price", GetSearchValue(criteria.editPrice)),
        CRequestParam(u"page", FormatText(u"%d", page)),
    };
}
