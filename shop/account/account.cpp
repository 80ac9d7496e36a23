#include "shop/account/account.h"

#include <array>
#include <ctime>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>

#include "document/file/image_export.h"
#include "document/file/replacing_file.h"
#include "document/model/shop_door.h"
#include "foundation/stream/object_stream.h"
#include "foundation/maths/small_helpers.h"
#include "foundation/text/dictionary.h"
#include "foundation/text/text_utilities.h"
#include "pages/dialog_page.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "platform/program_folder.h"
#include "platform/time_limits.h"
#include "shop/protocol/scrambler.h"
#include "shop/account/stored_login.h"
#include "shop/account/wire_values.h"

namespace {

// The account whose user new and reset pictures name as their productor.
std::atomic<CAccount*> g_productorAccount{nullptr};

// Stops waiting for the paint thread's export slot when the account gives up.
class CExportStop : public CStopExportWait {
public:
    explicit CExportStop(const std::function<bool()>& giveUp) : m_giveUp(giveUp) {}
    bool ShouldStop() override { return m_giveUp(); }

private:
    std::function<bool()> m_giveUp;
};

// Shows a message the dialog page worded in the shell's box.
void ShowMessage(CAccountShell& shell, const dialog_page::CMessageText& message)
{
    shell.ShowMessageBox(message.title, message.text);
}

// Encodes the finished export and writes it into the file, which then
// replaces its target.
bool WriteExport(CImageExport& image, CReplacingFile& file)
{
    CMyFile encoded;
    encoded.Open(nullptr, CMyFile::kOpenMemory);
    return image.IsOk() && image.Encode(encoded) && encoded.GetLength() > 0 &&
           file.Write(encoded.GetBuffer(), encoded.GetLength()) && file.Commit();
}

CString Tr(const char16_t* english)
{
    return Translated(CString(english));
}

} // namespace

CAccount::CAccount(CAccountShell& shell, CAccountView* view, CAccountListener* listener)
    : m_shell(shell), m_view(view), m_listener(listener)
{
    m_currency.Bind(this);
    m_web.SetRunFlag(&m_transferRun);
    ResetSession();
}

CAccount::~CAccount()
{
    Stop();
    m_currency.Bind(nullptr);
}

// ---------------------------------------------------------------------------
// Start and stop

void CAccount::Start()
{
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        m_history.Clear();
    }
    ResetSession();
    m_web.Close();
    m_web.scrambleSwitch = false;
    m_web.SetScramble(false);
    m_transferRun = true;
    CMessage::Start();
    g_productorAccount = this;
    CProductInformation::SetUserNameSource([this] { return Snapshot().userName; });
}

void CAccount::Stop()
{
    // First the transfer, so that a handler waiting for the network returns.
    m_transferRun = false;
    CMessage::Stop();
    // Once the source is removed no call of it runs any more.
    CAccount* self = this;
    if (g_productorAccount.compare_exchange_strong(self, nullptr))
        CProductInformation::SetUserNameSource(nullptr);
}

void CAccount::SetServerInformation(const CServerInformation& server)
{
    UpdateState([&](CAccountState& state) { state.server = server; });
    m_scramble = !server.base.IsEmpty() && server.scrambled;
}

void CAccount::SetNetLimits(const CNetLimits& limits)
{
    m_web.SetLimits(limits);
}

// ---------------------------------------------------------------------------
// Readers

CAccountState CAccount::Snapshot() const
{
    std::lock_guard<std::mutex> guard(m_stateLock);
    return m_state;
}

bool CAccount::IsLoggedIn() const
{
    std::lock_guard<std::mutex> guard(m_stateLock);
    return !m_state.userName.IsEmpty();
}

bool CAccount::HasServerInfo(const CAccountState& state) const
{
    const CServerInformation& server = state.server;
    return !server.base.IsEmpty() && !server.siteText.IsEmpty() && !server.advertisementText.IsEmpty() &&
           (server.latestMajor != 0 || server.latestMinor != 0);
}

bool CAccount::HasServerInfo() const
{
    std::lock_guard<std::mutex> guard(m_stateLock);
    return HasServerInfo(m_state);
}

bool CAccount::IsLoggedInWithServer() const
{
    std::lock_guard<std::mutex> guard(m_stateLock);
    return !m_state.userName.IsEmpty() && HasServerInfo(m_state);
}

void CAccount::EditSearchCriteria(const std::function<void(CProductInformation&)>& edit)
{
    UpdateState([&](CAccountState& state) { edit(state.criteria); });
}

// ---------------------------------------------------------------------------
// Senders

void CAccount::RequestLogin(const CString& name, const CString& password, bool remember)
{
    Post(account_request::CLogin{name, password, remember ? 1 : 0});
}

void CAccount::RequestRegister(const CString& name, const CString& password)
{
    Post(account_request::CRegister{name, password});
}

void CAccount::RequestShopPage(const CShopPage& page)
{
    account_request::CLoadPage request{page, {}};
    if (!HasNumberedPages(page.kind))
        request.paging.page = -1;
    Post(request);
}

void CAccount::RequestMyAccount(const CString& listType)
{
    RequestShopPage(CShopPage{EShopPage::MyAccount, listType});
}

void CAccount::RequestSearchServer()
{
    Post(account_request::CSearchServer{});
}

void CAccount::RequestSearch()
{
    RequestShopPage(CShopPage{EShopPage::Search, CString()});
}

void CAccount::RequestLogout()
{
    Post(account_request::CLogout{});
}

void CAccount::RequestProductDetail(const CString& productId)
{
    RequestShopPage(CShopPage{EShopPage::ProductDetail, productId});
}

void CAccount::RequestDisplayAccount(const CString& userName)
{
    RequestShopPage(CShopPage{EShopPage::UserAccount, userName});
}

void CAccount::RequestPage(int32_t page)
{
    Post(account_request::CGotoPage{page});
}

void CAccount::RequestBuyVip(int32_t level)
{
    Post(account_request::CBuyVip{level});
}

void CAccount::RequestHistoryBack()
{
    Post(account_request::CHistoryBack{});
}

void CAccount::RequestHistoryForward()
{
    Post(account_request::CHistoryForward{});
}

void CAccount::QueueExport(const CString& path, const CExportOrder& order)
{
    Post(account_request::CExportImageToFile{path, order});
}

// ---------------------------------------------------------------------------
// The dispatcher

namespace {

template <class... Handlers>
struct COverloaded : Handlers... {
    using Handlers::operator()...;
};
template <class... Handlers>
COverloaded(Handlers...) -> COverloaded<Handlers...>;

} // namespace

void CAccount::HandleRequest(CAccountRequest& request)
{
    namespace r = account_request;
    const EAccountRequest kind = KindOf(request);
    std::visit(
        COverloaded{
            [this](r::CAutoLogin&) { AutoLogin(); },
            [this](r::CLogin& q) { Login(q.name, q.password, q.remember); },
            [this](r::CRegister& q) { Register(q.name, q.password); },
            [this](r::CLoadPage& q) { LoadShopPage(q.page, q.paging); },
            [this](r::CCheckServer&) { CheckServer(); },
            [this](r::CSearchServer&) { SearchServer(); },
            [this](r::CLogout&) { Logout(); },
            [this](r::CSetCollect& q) { SetCollect(q.productId); },
            [this](r::CNewFileId&) { NewFileId(); },
            [this](r::CQueryAccess&) { QueryAccessRights(); },
            [this](r::CRemoveEmptyFile&) { RemoveEmptyFile(); },
            [this](r::CSetLanguage& q) { SetServerLanguage(q.code); },
            [this](r::CSetCurrency& q) { SetServerCurrency(q.code); },
            [this](r::CSetIntroductionContact& q) { SetIntroductionContact(q.introduction, q.contact); },
            [this, kind](r::CPriceChange& q) { ModifyPrice(kind, q); },
            [this, kind](r::CBuyReadStructure& q) { BuyProduct(kind, q.productId); },
            [this, kind](r::CBuyEdit& q) { BuyProduct(kind, q.productId); },
            [this](r::CPublish&) { Publish(); },
            [this](r::CHistoryBack& q) { HistoryBack(q.testOnly); },
            [this](r::CHistoryForward& q) { HistoryForward(q.testOnly); },
            [this](r::CRefreshPage&) { RefreshPage(); },
            [this](r::CClearHistory&) { ClearHistory(); },
            [this](r::CGotoPage& q) { GotoPage(q.page); },
            [this](r::CDownloadProduct& q) { DownloadProduct(q.productId); },
            [this](r::CDeleteProduct& q) { DeleteProduct(q.productId); },
            [this](r::CBuyVip& q) { BuyVip(q.level); },
            [this](r::CExportImageToFile& q) { ExportImageToFile(q.path, q.order); },
        },
        request);
}

// ---------------------------------------------------------------------------
// Requests and replies

bool CAccount::Transfer(const CString& url, const CString& cookie, bool noCache, uint32_t address,
                        uint32_t limitMs)
{
    const bool scramble = m_scramble.load();
    m_web.scrambleSwitch = scramble;
    m_web.SetScramble(scramble);
    const uint32_t start = GetTickCount();
    m_web.Get(url, &cookie, noCache, address);
    // On the account thread the worker's stop ends the wait as well.
    while (m_transferRun.load() && (!IsConsumerThread() || IsRunning()) &&
           (limitMs == 0 || GetTickCount() - start < limitMs)) {
        const int result = m_web.Poll();
        if (result == kPollWaiting) {
            Sleep(1);
            continue;
        }
        return result != kPollFailed;
    }
    m_web.Close();
    return false;
}

const CRequestParams* CAccount::GetCookies()
{
    CString name;
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        name = m_state.userName;
    }
    if (name.IsEmpty())
        return nullptr;
    EscapeText(name);
    m_cookies = MakeRequestParams(CRequestParam(u"name", name));
    return &m_cookies;
}

bool CAccount::SendRequest(const CString& page, const CRequestParams* fields, const CRequestParams* cookies,
                           bool showRefusal)
{
    CString base;
    uint32_t address = 0;
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        base = m_state.server.base;
        address = m_state.server.address;
    }
    const CString url = BuildPageUrl(base, page, BuildRequestQuery(fields));
    if (!Transfer(url, BuildCookieText(cookies), true, address))
        return false;
    if (showRefusal) {
        // Reading the reply closes the transfer: the caller gets it from here.
        CString reply = TakeReply();
        m_pendingReply = reply;
        m_hasPendingReply = true;
        if (!IsAccepted(reply)) {
            TranslateWithParameters(reply);
            Notify(account_event::CHtmlMessage{dialog_page::ShopMessageHtml(reply)});
        }
    }
    return true;
}

CString CAccount::TakeReply()
{
    if (m_hasPendingReply) {
        m_hasPendingReply = false;
        return std::move(m_pendingReply);
    }
    CString reply;
    m_web.GetText(reply);
    return reply;
}

void CAccount::SetListener(CAccountListener* listener)
{
    std::lock_guard<std::mutex> guard(m_listenerLock);
    m_listener = listener;
}

void CAccount::RemoveListener(CAccountListener* listener)
{
    std::lock_guard<std::mutex> guard(m_listenerLock);
    if (m_listener == listener)
        m_listener = nullptr;
}

void CAccount::Notify(const CAccountEvent& event)
{
    CAccountView* view = m_view.load();
    if (view != nullptr)
        view->RefreshToolPanel();
    std::lock_guard<std::mutex> guard(m_listenerLock);
    if (m_listener != nullptr)
        m_listener->OnAccountEvent(event);
}

void CAccount::ReloadShop()
{
    if (CAccountView* view = m_view.load())
        view->ReloadShopPage();
}

void CAccount::ShowError(const CString& text)
{
    ShowMessage(m_shell, dialog_page::ServerErrorMessage(text));
}

void CAccount::SetStatus(const CString& status)
{
    UpdateState([&](CAccountState& state) { state.statusText = status; });
}

// ---------------------------------------------------------------------------
// Session

void CAccount::ResetSession()
{
    m_recordNext = true;
    UpdateState([](CAccountState& state) {
        state.statusText.Empty();
        state.currentPage = 0;
        state.totalCount = 0;
        state.content = {};
        state.page = {};
        state.criteria.Reset();
        state.userName.Empty();
    });
    SetScrambleSession(0, 0);
}

void CAccount::ClearHistory()
{
    UpdateState([this](CAccountState& state) {
        m_history.Clear();
        state.historyCount = 0;
        state.historyPosition = -1;
    });
}

bool CAccount::SendCredentials(const CString& page, const CString& name, const CString& password,
                               const char16_t* refusal)
{
    const CRequestParams fields =
        MakeRequestParams(CRequestParam(u"name", name), CRequestParam(u"password", password));
    if (!SendRequest(page, &fields, nullptr, false)) {
        m_web.Close();
        Notify(account_event::CLoginRefused{CString(u"Server error!"), CString()});
        return false;
    }
    CString userName;
    m_web.GetResponseName(userName);
    const CString reply = TakeReply();
    CString fields10[10];
    SplitFields(reply, u',', fields10);
    if (fields10[0] != u"OK") {
        Notify(account_event::CLoginRefused{Tr(refusal), reply});
        return false;
    }
    SetScrambleSession(FieldInt(fields10[2]), FieldInt(fields10[3]));
    UpdateState([&](CAccountState& state) { state.userName = userName; });
    return true;
}

bool CAccount::Register(const CString& name, const CString& password)
{
    ClearHistory();
    ResetSession();
    m_remember = 1;
    if (!SendCredentials(CString(u"regist"), name, password, u"Can not register!"))
        return false;
    // Kept only once the server took the name.
    SaveUserCredentials(name, password);
    QueryAccessRights();
    RefreshUi();
    LoadShopPage(CShopPage{}, account_request::CPaging{true, 0, true});
    return true;
}

bool CAccount::Login(const CString& name, const CString& password, int32_t remember)
{
    ResetSession();
    ClearHistory();
    m_remember = remember;
    if (!SendCredentials(CString(u"login"), name, password, u"Can not login!"))
        return false;
    if (remember == 1)
        SaveUserCredentials(name, password);
    if (!SendRequest(CString(u"get_language_and_currency"), nullptr, GetCookies(), false)) {
        m_web.Close();
        Notify(account_event::CLoginRefused{CString(u"Server error!"),
                                            CString(u"Can not get language or currency")});
        return false;
    }
    const CString reply = TakeReply();
    if (!IsAccepted(reply)) {
        Notify(account_event::CLoginRefused{CString(u"Server error!"), reply});
        return false;
    }
    CString value;
    if (GetResponseValue(value, CString(u"currency"), reply))
        m_currency.Set(value.Left(3), CCurrency::kFromServer);
    if (GetResponseValue(value, CString(u"language"), reply)) {
        if (CAccountView* view = m_view.load())
            view->ApplyServerLanguage(value);
    }
    UpdateState([](CAccountState& state) { state.criteria.Reset(); });
    QueryAccessRights();
    RefreshUi();
    LoadShopPage(CShopPage{}, account_request::CPaging{true, 0, true});
    return true;
}

void CAccount::Logout()
{
    ResetSession();
    ClearHistory();
    m_web.Close();
    RefreshUi();
    QueryAccessRights();
}

// ---------------------------------------------------------------------------
// Pages

class CAccount::CPageDoor final : public IPageLoading {
public:
    explicit CPageDoor(CAccount& account) : m_account(account) {}

    int32_t BeginPage(const CShopPage& page, int32_t number, bool newPage) override
    {
        return m_account.BeginPage(page, number, newPage);
    }
    void UpdateState(const std::function<void(CAccountState&)>& change) override
    {
        m_account.UpdateState(change);
    }
    bool Fetch(const CString& page, const CRequestParams& fields, CString& reply) override
    {
        if (!m_account.SendRequest(page, &fields, m_account.GetCookies(), false))
            return false;
        reply = m_account.TakeReply();
        return true;
    }
    void SetStatus(const CString& text) override { m_account.SetStatus(text); }
    void Notify(const CAccountEvent& event) override { m_account.Notify(event); }
    void AddToHistory(bool record) override
    {
        m_account.m_recordNext = record;
        m_account.AddHistory();
    }

private:
    CAccount& m_account;
};

int32_t CAccount::BeginPage(const CShopPage& page, int32_t number, bool newPage)
{
    Notify(account_event::CPageBegins{newPage});
    int32_t sent = 0;
    UpdateState([&](CAccountState& state) {
        state.page = page;
        state.statusText.Empty();
        state.content = {};
        state.totalCount = 0;
        if (number != -1)
            state.currentPage = number;
        sent = state.currentPage;
    });
    return sent;
}

void CAccount::LoadShopPage(const CShopPage& page, const account_request::CPaging& paging)
{
    CPageDoor door(*this);
    ::LoadShopPage(door, page, paging);
}

// ---------------------------------------------------------------------------
// Settings and purchases

void CAccount::SetServerLanguage(const CString& code)
{
    if (!IsLoggedInWithServer())
        return;
    const CRequestParams fields = MakeRequestParams(CRequestParam(u"language", code));
    if (SendRequest(CString(u"set_language"), &fields, GetCookies(), false))
        m_web.Close();
}

void CAccount::SetServerCurrency(const CString& code)
{
    if (!IsLoggedInWithServer())
        return;
    const CRequestParams fields = MakeRequestParams(CRequestParam(u"currency", code));
    if (SendRequest(CString(u"set_currency"), &fields, GetCookies(), false))
        m_web.Close();
}

void CAccount::SetIntroductionContact(const CString& introduction, const CString& contact)
{
    if (!IsLoggedInWithServer())
        return;
    const CRequestParams fields =
        MakeRequestParams(CRequestParam(u"introduction", introduction), CRequestParam(u"contact", contact));
    if (SendRequest(CString(u"set_introduction_contact"), &fields, GetCookies(), false))
        m_web.Close();
}

void CAccount::ModifyPrice(EAccountRequest kind, const account_request::CPriceChange& change)
{
    if (!IsLoggedInWithServer())
        return;
    const CString page = kind == EAccountRequest::ModifyEditPrice ? CString(u"modify_edit_price")
                                                                  : CString(u"modify_read_structure_price");
    const CRequestParams fields =
        MakeRequestParams(CRequestParam(u"product_id", change.productId),
                          CRequestParam(u"currency", change.currency), CRequestParam(u"price", change.price));
    SendRequest(page, &fields, GetCookies(), false);
    // A failed transfer reads as a refusal (with whatever text came).
    const CString reply = TakeReply();
    if (IsAccepted(reply))
        return;
    ShowError(reply);
    ReloadShop();
}

void CAccount::BuyProduct(EAccountRequest kind, const CString& productId)
{
    if (!IsLoggedInWithServer())
        return;
    const CString page =
        kind == EAccountRequest::BuyEdit ? CString(u"buy_edit") : CString(u"buy_read_structure");
    const CRequestParams fields = MakeRequestParams(CRequestParam(u"product", productId));
    if (SendRequest(page, &fields, GetCookies(), true))
        TakeReply();
    bool isOpenProduct = false;
    {
        std::lock_guard<std::mutex> guard(m_documentLock);
        isOpenProduct = m_document != nullptr && WorkIdText(m_document->GetWorkId()) == productId;
    }
    // The editor's rights follow the purchase.
    if (isOpenProduct)
        QueryAccessRights();
    ReloadShop();
}

void CAccount::SetCollect(const CString& productId)
{
    const CRequestParams fields = MakeRequestParams(CRequestParam(u"product", productId));
    if (SendRequest(CString(u"set_collect"), &fields, GetCookies(), false))
        m_web.Close();
}

void CAccount::DeleteProduct(const CString& productId)
{
    if (!IsLoggedIn())
        return;
    const CRequestParams fields = MakeRequestParams(CRequestParam(u"product", productId));
    SendRequest(CString(u"delete_product"), &fields, GetCookies(), false);
    const CString reply = TakeReply();
    if (IsAccepted(reply)) {
        ReloadShop();
        return;
    }
    ShowError(FormatText(Tr(u"Can not delete product '%s' for '%s'").GetString(), productId, reply));
}

void CAccount::BuyVip(int32_t level)
{
    if (!IsLoggedIn())
        return;
    const CRequestParams fields = MakeRequestParams(CRequestParam::MakeLevel(level));
    SendRequest(CString(u"buy_vip"), &fields, GetCookies(), false);
    const CString reply = TakeReply();
    if (!IsAccepted(reply))
        ShowError(reply);
    ReloadShop();
}

void CAccount::QueryAccessRights()
{
    std::array<uint8_t, 16> workId{};
    {
        std::lock_guard<std::mutex> guard(m_documentLock);
        if (m_document == nullptr)
            return;
        workId = m_document->GetWorkId();
    }
    int32_t access = CFileCommands::kAccessReadImage;
    bool refused = false;
    if (IsZeroId(workId)) {
        access = CFileCommands::kAccessEdit;
    } else if (IsLoggedIn()) {
        const CRequestParams fields = MakeRequestParams(CRequestParam(u"product", WorkIdText(workId)));
        if (!SendRequest(CString(u"access"), &fields, GetCookies(), false))
            return;
        const CString reply = TakeReply();
        refused = !IsAccepted(reply);
        const CString right = PayloadOf(reply);
        if (!refused && right == u"edit")
            access = CFileCommands::kAccessEdit;
        else if (!refused && right == u"read_structure")
            access = CFileCommands::kAccessReadStructure;
    }
    m_accessState = access;
    {
        std::lock_guard<std::mutex> guard(m_documentLock);
        if (m_document != nullptr)
            m_document->SetAccess(access);
    }
    if (CAccountView* view = m_view.load())
        view->RefreshToolPanel();
    if (refused)
        ShowError(Tr(u"Failed to query access information from server!"));
}

// ---------------------------------------------------------------------------
// The currency's changes

void CAccount::TellServerCurrency(const CString& code)
{
    Post(account_request::CSetCurrency{code});
}

void CAccount::CurrencyRowChanged()
{
    CAccountView* view = m_view.load();
    if (view != nullptr && view->HasShop())
        RequestPage(-1);
    if (view != nullptr)
        view->RefreshToolPanel();
}

// ---------------------------------------------------------------------------
// The page history

void CAccount::AddHistory()
{
    if (!m_recordNext) {
        m_recordNext = true;
        return;
    }
    UpdateState([this](CAccountState& state) {
        CPageHistoryItem item;
        item.shown = state.page;
        item.criteria = state.criteria;
        item.page = state.currentPage;
        m_history.Record(item);
        state.historyCount = m_history.Count();
        state.historyPosition = m_history.Position();
    });
    UpdatePageButtons();
}

void CAccount::UpdatePageButtons()
{
    CAccountView* view = m_view.load();
    if (view == nullptr || !view->HasShop())
        return;
    bool back = false;
    bool forward = false;
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        back = m_history.CanGoBack();
        forward = m_history.CanGoForward();
    }
    view->UpdatePageButtons(back, forward);
}

bool CAccount::HistoryBack(bool testOnly)
{
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        if (!m_history.CanGoBack())
            return false;
        if (testOnly)
            return true;
        m_history.Back();
        m_state.historyPosition = m_history.Position();
    }
    RefreshPage();
    UpdatePageButtons();
    return true;
}

bool CAccount::HistoryForward(bool testOnly)
{
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        if (!m_history.CanGoForward())
            return false;
        if (testOnly)
            return true;
        m_history.Forward();
        m_state.historyPosition = m_history.Position();
    }
    RefreshPage();
    UpdatePageButtons();
    return true;
}

void CAccount::RefreshPage()
{
    std::optional<CPageHistoryItem> entry;
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        if (const CPageHistoryItem* current = m_history.Current())
            entry = *current;
    }
    ReloadCurrent(entry ? &*entry : nullptr);
}

void CAccount::ReloadCurrent(const CPageHistoryItem* entry)
{
    if (entry == nullptr) {
        LoadShopPage(Snapshot().page, account_request::CPaging{false, -1, false});
        return;
    }
    // A search of the history brings its criteria back.
    if (entry->shown.kind == EShopPage::Search)
        UpdateState([&](CAccountState& state) { state.criteria = entry->criteria; });
    LoadShopPage(entry->shown, account_request::CPaging{false, entry->page, true});
}

void CAccount::GotoPage(int32_t page)
{
    // The log-in form or the server-unknown page loads nothing of the
    // server: it is built again (in the language current now).
    if (!IsLoggedInWithServer()) {
        RefreshUi();
        return;
    }
    // Another page of a list is recorded; the current one again is not.
    const bool other = page != -1;
    const CShopPage current = Snapshot().page;
    // A product's details have no pages: they are only loaded again.
    if (!HasNumberedPages(current.kind))
        LoadShopPage(current, account_request::CPaging{false, -1, other});
    else
        LoadShopPage(current, account_request::CPaging{other, page, other});
}

// ---------------------------------------------------------------------------
// The export of the picture

void CAccount::SetDocument(CShopDoor* document)
{
    m_detaching = true;
    std::lock_guard<std::mutex> guard(m_documentLock);
    m_document = document;
    m_detaching = false;
}

bool CAccount::ShouldGiveUp()
{
    return m_shell.GetDialogEndCode() != 0 || !IsRunning() || m_detaching.load();
}

void CAccount::ExportImageToFile(const CString& path, const CExportOrder& order)
{
    CReplacingFile file;
    if (!file.Create(path)) {
        ShowMessage(m_shell, dialog_page::CannotCreateExportFileMessage(path));
        return;
    }
    const int32_t format = GetExportFormatOfPath(path);
    if (format == 0) {
        file.Discard();
        ShowMessage(m_shell, dialog_page::UnwritableExportTypeMessage());
        return;
    }
    EExportEnd end = ExportEnded;
    {
        // The document stays while the export uses it; no message box is
        // shown under the lock, since the user-interface thread may wait for it.
        std::lock_guard<std::mutex> guard(m_documentLock);
        if (m_document == nullptr)
            return;
        m_shell.ShowDialog();
        m_document->ExportStarted();
        m_shell.SuspendCapture(true);
        CExportSettings settings = order.settings;
        settings.format = format;
        end = RunExport(file, settings, order.colours);
        m_shell.SuspendCapture(false);
    }
    if (end == ExportFailed)
        ShowMessage(m_shell, dialog_page::ExportFailedMessage());
}

CAccount::EExportEnd CAccount::RunExport(CReplacingFile& file, const CExportSettings& settings,
                                         const CCanvasColours& colours)
{
    CImageExport image(m_document->ExportPainter(), colours);
    CExportStop stop([this] { return ShouldGiveUp(); });
    image.StartExport(settings, stop);
    for (;;) {
        if (ShouldGiveUp()) {
            // Cancelled: the job ends, and only the temporary file goes.
            image.EndExport();
            file.Discard();
            return ExportCancelled;
        }
        if (image.IsFinished())
            break;
        Sleep(1);
    }
    m_shell.CloseDialog();
    return WriteExport(image, file) ? ExportEnded : ExportFailed;
}

// ---------------------------------------------------------------------------
// The server search, the version check and the self-update

namespace {

constexpr uint32_t kTimeReceiveMs = ScaledLimitMs(2000);

} // namespace

void CAccount::SetUpdatePaths(const std::filesystem::path& programFolder,
                              const std::filesystem::path& cacheFolder, const std::string& sevenZip)
{
    m_programFolder = programFolder;
    m_cacheFolder = cacheFolder;
    m_sevenZip = sevenZip;
}

std::filesystem::path CAccount::GetInstalledProgram() const
{
    std::lock_guard<std::mutex> guard(m_updateLock);
    return m_installedProgram;
}

void CAccount::ForgetServer()
{
    UpdateState([](CAccountState& state) {
        state.userName.Empty();
        state.server.siteText.Empty();
        state.server.advertisementText.Empty();
        state.server.base.Empty();
        state.server.address = 0;
        state.server.latestMajor = 0;
        state.server.latestMinor = 0;
        state.currentPage = 0;
        state.totalCount = 0;
    });
    m_scramble = false;
}

void CAccount::SearchServer()
{
    // The requests queued before the search would go to the old server; an
    // export (or a publish) the user started is kept.
    DiscardPending([](int32_t code) {
        return code == static_cast<int32_t>(EAccountRequest::ExportImageToFile) ||
               code == static_cast<int32_t>(EAccountRequest::Publish);
    });
    const uint32_t start = GetTickCount();
    searching = true;
    ForgetServer();
    SetScrambleSession(0, 0);
    m_web.Close();
    if (m_discovery.pages.empty()) {
        SetStatus(Tr(u"No shop server is set."));
        EndSearch();
        return;
    }
    uint32_t secondsSince1900 = 0;
    if (!QueryNetworkTime(m_discovery.timeServers, secondsSince1900, &m_transferRun, kTimeReceiveMs)) {
        // Without a time the server can trust, no request could pass.
        SetStatus(Tr(u"No shop server was found."));
        EndSearch();
        return;
    }
    SetScrambleNetworkTime(NetworkTimeFrom1900(secondsSince1900), static_cast<uint64_t>(time(nullptr)));
    SetStatus(Tr(u"Searching server..."));
    RefreshUi();
    if (SearchDiscoveryPages(start))
        return;
    SetStatus(Tr(u"No shop server was found."));
    EndSearch();
}

void CAccount::EndSearch()
{
    searching = false;
    RefreshUi();
}

bool CAccount::SearchDiscoveryPages(uint32_t start)
{
    const std::vector<std::string>& pages = m_discovery.pages;
    const int count = static_cast<int>(pages.size());
    std::vector<int> order = DiscoveryPageOrder(count, GetTickCount());
    if (static_cast<int>(order.size()) != count) {
        order.clear();
        for (int i = 0; i < count; ++i)
            order.push_back(i);
    }
    // Each page once: a page that failed would most likely fail again.
    for (const int index : order) {
        const uint32_t spent = GetTickCount() - start;
        if (!m_transferRun.load() || spent >= m_discovery.searchLimitMs)
            return false;
        const CString url = FromUtf8(pages[static_cast<size_t>(index)].c_str());
        if (TryDiscoveryPage(url, m_discovery.searchLimitMs - spent))
            return true;
    }
    return false;
}

bool CAccount::TryDiscoveryPage(const CString& url, uint32_t limitMs)
{
    m_scramble = false;
    if (!Transfer(url, CString(), true, 0, limitMs)) {
        m_web.Close();
        SetStatus(Tr(u"Can not load \"") + url + u"\"");
        return false;
    }
    uint32_t address = 0;
    std::string base;
    bool found = false;
    if (CMyFile* body = m_web.GetBody())
        found = FindServerMarker(body->GetBuffer(), body->GetLength(), address, base);
    m_web.Close();
    if (!found) {
        SetStatus(Tr(u"Not server address included \"") + url + u"\"");
        return false;
    }
    const CString baseText = FromUtf8(base.c_str());
    UpdateState([&](CAccountState& state) {
        state.server.base = baseText;
        state.server.address = address;
        state.server.scrambled = true;
    });
    m_scramble = true;
    if (CheckServer()) {
        LogInAfterSearch();
        return true;
    }
    m_web.Close();
    ForgetServer();
    SetStatus(FormatText(u"%s \"%s\" %d.%d.%d.%d", Tr(u"Not a Lumivor server"), baseText,
                         static_cast<int>(address >> 24), static_cast<int>((address >> 16) & 0xff),
                         static_cast<int>((address >> 8) & 0xff), static_cast<int>(address & 0xff)));
    return false;
}

void CAccount::LogInAfterSearch()
{
    RefreshUi();
    Notify(account_event::CLoginEnabled{false});
    const bool loggedIn = AutoLogin();
    searching = false;
    if (loggedIn) {
        RefreshUi();
    } else {
        m_web.Close();
        Notify(account_event::CLoginEnabled{true});
    }
}

bool CAccount::CheckServer()
{
    UpdateState([](CAccountState& state) {
        state.server.latestMajor = 0;
        state.server.latestMinor = 0;
        state.server.siteText.Empty();
        state.server.advertisementText.Empty();
        state.statusText.Empty();
    });
    const CString key = FormatText(u"0x%08x", GetTickCount());
    const CRequestParams fields = MakeRequestParams(CRequestParam(u"key", key));
    if (!SendRequest(CString(u"check_server"), &fields, nullptr, false))
        return false;
    const CString reply = TakeReply();
    const CheckServerAnswer answer = ParseCheckServerAnswer(ToUtf8Std(reply.View()), ToUtf8Std(key.View()));
    ProgramVersion latest;
    if (!answer.passed || !ParseVersionText(answer.latest, latest)) {
        SetStatus(Tr(u"Not a Lumivor server. ") + reply);
        return false;
    }
    bool tried = false;
    bool downloaded = false;
    std::filesystem::path newProgram;
    if (latest > kRunningVersion) {
        tried = true;
        downloaded = DownloadUpdate(latest, newProgram);
    }
    ProgramVersion minimum;
    if (ParseVersionText(answer.minimum, minimum) && minimum > kRunningVersion) {
        if (!tried && latest > kRunningVersion)
            downloaded = DownloadUpdate(latest, newProgram);
        EndTooOld(latest, downloaded, newProgram);
        return false;
    }
    UpdateState([&](CAccountState& state) {
        state.server.siteText = FromUtf8(answer.site.c_str());
        state.server.advertisementText = FromUtf8(answer.advertisement.c_str());
        state.server.latestMajor = latest.major;
        state.server.latestMinor = latest.minor;
    });
    return true;
}

void CAccount::EndTooOld(const ProgramVersion& latest, bool downloaded,
                         const std::filesystem::path& newProgram)
{
    CString startProgram;
    if (downloaded) {
        const CString text =
            FormatText(Tr(u"This version is too old to run. The latest version(%d.%d) has been "
                          u"downloaded, do you want to run it?")
                           .GetString(),
                       latest.major, latest.minor);
        if (m_shell.AskBeforeEnding(Tr(u"Too old to run"), text, true))
            startProgram = FromUtf8(newProgram.string().c_str());
    } else {
        const CString text =
            FormatText(Tr(u"This version is too old to run, but the latest version(%d.%d) has "
                          u"not been downloaded! Exiting...")
                           .GetString(),
                       latest.major, latest.minor);
        m_shell.AskBeforeEnding(Tr(u"Failed to run"), text, false);
    }
    m_shell.EndProgram(startProgram);
}

bool CAccount::DownloadUpdate(const ProgramVersion& version, std::filesystem::path& newProgram)
{
    const std::filesystem::path programFolder = m_programFolder.empty() ? ProgramFolder() : m_programFolder;
    UpdateLayout layout;
    // A build tree is never updated: only an installed "<root>/<N.N>/".
    if (!FindInstalledLayout(programFolder, kRunningVersion, layout))
        return false;
    newProgram = NewProgramPath(layout, version);
    std::error_code error;
    if (std::filesystem::is_regular_file(newProgram, error))
        return true;
    const std::string text = VersionText(version);
    CString base;
    uint32_t address = 0;
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        base = m_state.server.base;
        address = m_state.server.address;
    }
    const std::filesystem::path cache =
        m_cacheFolder.empty() ? programFolder / "CookieAndTempl" : m_cacheFolder;
    std::filesystem::create_directories(cache, error);
    const std::filesystem::path archive = cache / ("lumivor." + text + ".zip");
    // The archive is a plain file: neither scrambled nor taken from the cache.
    const bool scramble = m_scramble.exchange(false);
    const CString url = base + FromUtf8(("download/lumivor." + text + ".zip").c_str());
    bool saved = false;
    if (Transfer(url, CString(), true, address)) {
        const bool success = m_web.GetMode() != 2 || (m_web.SocketClient().GetStatus() / 100 == 2);
        CMyFile* body = m_web.GetBody();
        const bool zip = body != nullptr && body->GetLength() >= 4 &&
                         LooksLikeZip(std::string_view(reinterpret_cast<const char*>(body->GetBuffer()), 4));
        if (success && zip)
            saved = m_web.SaveToFile(FromUtf8(archive.string().c_str()));
    }
    m_web.Close();
    m_scramble = scramble;
    if (!saved) {
        std::filesystem::remove(archive, error);
        return false;
    }
    const EUpdateResult result = InstallUpdate(layout, archive, text, cache, m_sevenZip);
    std::filesystem::remove(archive, error);
    SetUpdateNotice(text, result);
    if (result != EUpdateResult::Installed && result != EUpdateResult::AlreadyInstalled)
        return false;
    std::lock_guard<std::mutex> guard(m_updateLock);
    m_installedProgram = newProgram;
    return true;
}

void CAccount::SetUpdateNotice(const std::string& versionText, EUpdateResult result)
{
    CString notice;
    const CString version = FromUtf8(versionText.c_str());
    if (result == EUpdateResult::NoUnpacker)
        notice =
            FormatText(Tr(u"The update to version %s cannot be unpacked: 7za (p7zip-full) is not installed.")
                           .GetString(),
                       version);
    else if (result == EUpdateResult::UnpackFailed)
        notice = FormatText(Tr(u"The update to version %s cannot be unpacked.").GetString(), version);
    UpdateState([&](CAccountState& state) { state.updateText = notice; });
}

bool CAccount::AutoLogin()
{
    UpdateState([](CAccountState& state) { state.userName.Empty(); });
    SetScrambleSession(0, 0);
    CString name;
    CString password;
    if (!LoadUserCredentials(name, password))
        return false;
    autoLoginRunning = true;
    const bool loggedIn = Login(name, password, 0);
    autoLoginRunning = false;
    return loggedIn;
}

// ---------------------------------------------------------------------------
// The rights on the document

void CAccount::QueueAccessQuery()
{
    Post(account_request::CQueryAccess{});
}
