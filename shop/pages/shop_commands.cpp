// The shop page's command table (each word the ring brings, what it changes
// on the page and what it asks of the account) and its handling of the
// account's events, queued by the account thread and taken on the ring's.
#include <algorithm>
#include <climits>

#include "explorer/input_widgets.h"
#include "foundation/maths/small_helpers.h"
#include "foundation/text/dictionary.h"
#include "pages/html_text.h"
#include "platform/format.h"
#include "shop/account/account.h"
#include "shop/pages/shop_page.h"

using namespace NExplorer;

namespace {

// A field as a decimal integer: leading white space and a sign, then digits
// up to the first other character; 0 without digits, saturated to the range.
int32_t ReadDecimal(const CString& text)
{
    const int length = text.GetLength();
    int i = 0;
    while (i < length && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < length && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    // Wider than the result, so that the digits can be limited before the value is narrowed.
    int64_t value = 0;
    // The limit is applied at each digit, so a long run of digits can't overflow the 64 bits. It
    // is one above INT32_MAX to keep "-2147483648" exact.
    for (; i < length && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - u'0'), int64_t{INT32_MAX} + 1);
    // A positive value loses that extra one here: "99999999999" gives 2147483647, while "12;3"
    // gives 12.
    value = negative ? -value : std::min<int64_t>(value, INT32_MAX);
    return static_cast<int32_t>(value);
}

// Compares plain ASCII ranges, so accented letters and digits of other scripts are refused
// whatever the locale.
bool IsAsciiLetterOrDigit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

constexpr char16_t kPasswordSpecials[] = u"_!@#$%^&*";

bool IsPasswordSpecial(char16_t c)
{
    // The view is built from a pointer and stops before the terminating zero, so a zero character
    // doesn't count as special.
    return std::u16string_view(kPasswordSpecials).find(c) != std::u16string_view::npos;
}

// The rule a user name breaks (its English message), or null.
const char16_t* CheckUserName(const CString& name)
{
    // Characters are checked before the length, so a short name with a blank in it gets the
    // message about characters. An empty name passes this loop and fails the length test.
    for (int i = 0; i < name.GetLength(); ++i)
        if (!IsAsciiLetterOrDigit(name[i]) && name[i] != u'_')
            return u"User name can only has numbers letters and '_'";
    if (name.GetLength() < 4)
        return u"User name length must longer than or equal to 4.";
    if (name.GetLength() > 30)
        return u"User name length must shorter than 30.";
    return nullptr;
}

// Returns the message of the first rule broken, or null. Length comes first, then the allowed
// characters, and last the need for a special one: "abcd1234" fails only that last rule,
// "abcd_123" passes.
const char16_t* CheckPassword(const CString& password)
{
    if (password.GetLength() < 8)
        return u"Password length must longer than or equal to 8.";
    if (password.GetLength() > 30)
        return u"Password length must shorter than 30.";
    bool special = false;
    for (int i = 0; i < password.GetLength(); ++i) {
        if (IsAsciiLetterOrDigit(password[i]))
            continue;
        if (!IsPasswordSpecial(password[i]))
            return u"Password can only has numbers letters and special character: '_!@#$%^&*'";
        special = true;
    }
    if (!special)
        return u"Password must have one or more special characters: '_!@#$%^&*'";
    return nullptr;
}

// A field read as a number: what a leading number gives, 0 without one.
double ParseDouble(const CString& text)
{
    // Both the start value and the test for one converted item matter: text without a leading
    // number has to give 0, as ConfirmMembership multiplies the results.
    double value = 0;
    return ScanText(text, u"%lf", &value) == 1 ? value : 0.0;
}

} // namespace

// One row of a command table. The handlers capture nothing and get the shop and the fields as
// arguments, so the tables can be static and shared by all shop pages.
struct CShop::CCommand {
    const char16_t* word;
    // Only queues a request: the page is drawn again only when a widget
    // asked for it.
    bool quiet;
    // Field 0 holds OnEvent's arguments parameter, and the separate fields start at 1; handlers
    // therefore read f[1] first.
    void (*run)(CShop& shop, const CCommandFields& f);
};

// Commands of the log-in and search forms. FindCommand looks here before PageCommands, so a word
// present in both tables would run the handler listed here.
std::span<const CShop::CCommand> CShop::FormCommands()
{
    using F = const CCommandFields&;
    static const CCommand kCommands[] = {
        {u"login", false,
         [](CShop& s, F) {
             // A missing radio button counts as not chosen here, while the "regist" handler below
             // treats its missing button as log-in mode.
             CRadio* login = s.Find<CRadio>(CString(u"login"));
             s.SetLoginMode(login != nullptr && login->checked);
         }},
        {u"regist", false,
         [](CShop& s, F) {
             CRadio* regist = s.Find<CRadio>(CString(u"regist"));
             s.SetLoginMode(regist == nullptr || !regist->checked);
         }},
        {u"login_or_regist", false, [](CShop& s, F) { s.SubmitLogin(); }},
        {u"logout", true, [](CShop& s, F) { s.m_account.RequestLogout(); }},
        {u"advanced_search", false,
         [](CShop& s, F) {
             CCheckBox* box = s.Find<CCheckBox>(CString(u"advanced_search"));
             s.m_account.advancedSearchShown = box != nullptr && box->checked;
             // Showing or hiding the criteria moves everything beneath them, so the page is built
             // again from that section down.
             s.RebuildFromSection(s.m_account.Snapshot().page.kind);
         }},
        {u"search_set_discription", false,
         [](CShop& s, F) {
             if (CEdit* edit = s.Find<CEdit>(CString(u"search"))) {
                 const CString text = edit->text;
                 s.m_account.EditSearchCriteria(
                     [&](CProductInformation& c) { c.description.SetValue(text); });
             }
         }},
        {u"advanced_earch_set_any", false, [](CShop& s, F f) { s.SetAnyBox(f[1]); }},
        {u"advanced_earch_set_text", false,
         [](CShop& s, F f) {
             CEdit* edit = s.Find<CEdit>(f[1]);
             // "productor" is the one text criterion handled; another widget name changes nothing.
             if (f[1] != u"productor" || edit == nullptr)
                 return;
             const CString text = edit->text;
             s.m_account.EditSearchCriteria([&](CProductInformation& c) { c.productor.SetValue(text); });
         }},
        {u"advanced_earch_set_enum", false, [](CShop& s, F f) { s.SelectOption(f[1], f[2], false); }},
        {u"advanced_earch_set_redefine_user_define_checkbox", false,
         [](CShop& s, F f) { s.SetUserDefined(f[1], false); }},
        {u"advanced_earch_set_redefine_user_define_edit", false,
         [](CShop& s, F f) { s.SetUserDefined(f[1], true); }},
        {u"advanced_earch_set_redefine", false, [](CShop& s, F f) { s.SelectOption(f[1], f[2], true); }},
        {u"advanced_earch_set_date", false,
         [](CShop& s, F f) {
             // Two types named CDate meet here: the widget with the entered range, and the one
             // nested in CProductInformation that receives it.
             NExplorer::CDate* date = s.Find<NExplorer::CDate>(f[1]);
             if (date == nullptr)
                 return;
             s.m_account.EditSearchCriteria([&](CProductInformation& c) {
                 // The widget's name also selects the criterion. A name that is neither of the two
                 // gives null, and the criteria stay as they were.
                 CProductInformation::CDate* field = f[1] == u"create_time"        ? &c.createTime
                                                     : f[1] == u"last_modify_time" ? &c.lastModifyTime
                                                                                   : nullptr;
                 if (field != nullptr)
                     field->from = date->from, field->to = date->to;
             });
         }},
        {u"advanced_earch_set_price", false,
         [](CShop& s, F f) {
             NExplorer::CPrice* price = s.Find<NExplorer::CPrice>(f[1]);
             if (price == nullptr)
                 return;
             s.m_account.EditSearchCriteria([&](CProductInformation& c) {
                 // Same scheme as for the dates: the widget's name picks the field, and both ends
                 // of the range are narrowed to 32-bit integers.
                 CProductInformation::CPrice* field = f[1] == u"read_structure_price" ? &c.structurePrice
                                                      : f[1] == u"edit_price"         ? &c.editPrice
                                                                                      : nullptr;
                 if (field != nullptr)
                     field->low = static_cast<int32_t>(price->low),
                     field->high = static_cast<int32_t>(price->high);
             });
         }},
        {u"advanced_earch_set_float", false, [](CShop&, F) {}},
    };
    return kCommands;
}

// Commands of the page bodies and of the settings. The paging words differ by list but do the
// same: they ask the account for the page number in field 1. Page numbers go through ReadDecimal,
// so a field without digits asks for page 0.
std::span<const CShop::CCommand> CShop::PageCommands()
{
    using F = const CCommandFields&;
    static const CCommand kCommands[] = {
        {u"set_language", false,
         [](CShop& s, F f) {
             // A copy, because GetLanguageField works on its argument in place and the command
             // fields are const.
             CString code = f[1];
             GetLanguageField(code, 2, 1);
             if (s.m_window != nullptr)
                 s.m_window->RunUiCommand(u"set_language;" + code);
         }},
        {u"set_currency", false,
         [](CShop& s, F f) {
             // Begins as the field itself and is passed on to be turned from a display name into a
             // code.
             CString code = f[1];
             CCurrency::CodeFromDisplayName(code, f[1]);
             s.m_account.Currency().Set(code, CCurrency::kTellServer);
         }},
        {u"set_introduction_contact", true,
         [](CShop& s, F) {
             CEdit* introduction = s.Find<CEdit>(CString(u"introduction_control"));
             CEdit* contact = s.Find<CEdit>(CString(u"contact_control"));
             // An edit control that isn't on the page is sent as an empty text, not left out of
             // the request.
             s.m_account.Post(account_request::CSetIntroductionContact{
                 introduction != nullptr ? introduction->text : CString(),
                 contact != nullptr ? contact->text : CString()});
         }},
        {u"collect", true, [](CShop& s, F f) { s.m_account.Post(account_request::CSetCollect{f[1]}); }},
        {u"cancel_price", false, [](CShop& s, F) { s.ClosePriceEditor(); }},
        {u"enable_price", false,
         [](CShop& s, F) {
             CCheckBox* box = s.Find<CCheckBox>(CString(u"product_detail_not_sale"));
             // Without the check box the product counts as for sale, which leaves the currency
             // list and the price edit enabled.
             const bool forSale = box == nullptr || !box->checked;
             if (CDropList* list = s.Find<CDropList>(CString(u"product_detail_currency")))
                 list->Enable(forSale);
             if (CEdit* edit = s.Find<CEdit>(CString(u"product_detail_price")))
                 edit->Enable(forSale);
         }},
        {u"modify_read_structure_price", false,
         [](CShop& s, F f) { s.OpenPriceEditor(CString(u"read_structure"), 10, f[1], f[2], f[3]); }},
        {u"commit_modify_read_structure_price", false,
         [](CShop& s, F f) { s.CommitPriceEditor(CString(u"read_structure"), f[1]); }},
        {u"hide_confirm_control", false, [](CShop& s, F f) { s.CloseBuyConfirmation(f[1]); }},
        {u"buy_read_structure", false,
         [](CShop& s, F f) { s.OpenBuyConfirmation(CString(u"read_structure"), 10, f[1]); }},
        {u"confirm_buy_read_structure", false,
         [](CShop& s, F f) {
             // The confirmation closes before the request is queued; the outcome comes later
             // through the account's events.
             s.CloseBuyConfirmation(CString(u"read_structure"));
             s.m_account.Post(account_request::CBuyReadStructure{f[1]});
         }},
        {u"want_buy_read_structure_at_price", false, [](CShop&, F) {}},
        {u"modify_edit_price", false,
         [](CShop& s, F f) { s.OpenPriceEditor(CString(u"edit"), 221, f[1], f[2], f[3]); }},
        {u"commit_modify_edit_price", false,
         [](CShop& s, F f) { s.CommitPriceEditor(CString(u"edit"), f[1]); }},
        {u"buy_edit", false, [](CShop& s, F f) { s.OpenBuyConfirmation(CString(u"edit"), 252, f[1]); }},
        {u"confirm_buy_edit", false,
         [](CShop& s, F f) {
             s.CloseBuyConfirmation(CString(u"edit"));
             s.m_account.Post(account_request::CBuyEdit{f[1]});
         }},
        {u"want_buy_edit_at_price", false, [](CShop&, F) {}},
        {u"official_website", false,
         [](CShop& s, F) {
             if (s.m_window != nullptr)
                 s.m_window->RunUiCommand(CString(u"official_website"));
         }},
        {u"page_search", true, [](CShop& s, F f) { s.m_account.RequestPage(ReadDecimal(f[1])); }},
        {u"page_display_account", true, [](CShop& s, F f) { s.m_account.RequestPage(ReadDecimal(f[1])); }},
        {u"page_my_favorite", true, [](CShop& s, F f) { s.m_account.RequestPage(ReadDecimal(f[1])); }},
        {u"page_i_producted", true, [](CShop& s, F f) { s.m_account.RequestPage(ReadDecimal(f[1])); }},
        {u"page_i_own", true, [](CShop& s, F f) { s.m_account.RequestPage(ReadDecimal(f[1])); }},
        {u"page_my_structure", true, [](CShop& s, F f) { s.m_account.RequestPage(ReadDecimal(f[1])); }},
        {u"page_account_bill", true, [](CShop& s, F f) { s.m_account.RequestPage(ReadDecimal(f[1])); }},
        {u"download", true, [](CShop& s, F f) { s.m_account.Post(account_request::CDownloadProduct{f[1]}); }},
        {u"delete_product", true, [](CShop& s, F f) { s.AskDeleteProduct(f[1], f[2]); }},
        {u"buy_vip", false, [](CShop& s, F f) { s.ConfirmMembership(f[1]); }},
        {u"do_buy_vip", false,
         [](CShop& s, F f) {
             // Hides the confirmation again before the request goes out. The level in field 1 was
             // put into the command by ConfirmMembership.
             s.ShowMembershipChoice();
             s.m_account.RequestBuyVip(ReadDecimal(f[1]));
         }},
        {u"cancel_buy_vip", false,
         [](CShop& s, F) {
             // Puts the drop list back on its first entry, so that it no longer shows the
             // membership that was declined.
             if (CDropList* list = s.Find<CDropList>(CString(u"vip")))
                 list->SetSelection(0);
             s.ShowMembershipChoice();
         }},
        // The server-unknown page's button.
        {u"search_server", false, [](CShop& s, F) { s.m_account.RequestSearchServer(); }},
    };
    return kCommands;
}

// Matches the whole word and returns null when no table has it. The pointer refers to one of the
// static tables, so it stays valid after the loop's spans are gone.
const CShop::CCommand* CShop::FindCommand(const CString& word)
{
    for (const std::span<const CCommand> table : {FormCommands(), PageCommands()}) {
        const auto command =
            std::find_if(table.begin(), table.end(), [&](const CCommand& c) { return word == c.word; });
        if (command != table.end())
            return &*command;
    }
    return nullptr;
}

// Handles the words that open a page, taken from the same rows that build the bodies. False means
// that the word opens none of them.
bool CShop::RunPageWord(const CString& word, const CString& argument)
{
    for (const CPageBody& body : PageBodies()) {
        if (word == body.openWord) {
            // Only asks for the page; its body is built when the account reports back through
            // CPageBegins and CPageLoaded.
            m_account.RequestShopPage(CShopPage{body.kind, argument});
            return true;
        }
    }
    return false;
}

bool CShop::HandleCommand(const CString& f0, const CString& f1, const CString& f2, const CString& f3,
                          const CString& f4, const CString& f5, const CString& f6, const CString& f7,
                          const CString& f8)
{
    // Passed on by position, so the names shift: f0 becomes the word, f1 the arguments, and f2 is
    // OnEvent's f1.
    return OnEvent(f0, f1, f2, f3, f4, f5, f6, f7, f8);
}

// Offers a word to three handlers in turn: the base explorer, the command tables, then the page
// words. The first that knows it ends the search, and false tells the caller that nobody did.
bool CShop::OnEvent(const CString& word, const CString& arguments, const CString& f1, const CString& f2,
                    const CString& f3, const CString& f4, const CString& f5, const CString& f6,
                    const CString& f7)
{
    // A word the base class accepts never reaches the shop's tables, so a new command mustn't
    // reuse one of its words.
    if (CExplorer::OnEvent(word, arguments, f1, f2))
        return true;
    const CCommandFields fields = {arguments, f1, f2, f3, f4, f5, f6, f7};
    if (const CCommand* command = FindCommand(word)) {
        // A quiet command passes false and is redrawn only if a widget asked for it during the
        // run.
        ChangeDrawnOnce([&] { command->run(*this, fields); }, !command->quiet);
        return true;
    }
    // The words that open the kinds of pages only queue a request.
    bool known = false;
    // The result has to leave the lambda through a captured variable, since ChangeDrawnOnce takes
    // a function without a return value.
    ChangeDrawnOnce([&] { known = RunPageWord(word, f1); }, false);
    return known;
}

// Runs a change that may touch many widgets and draws the page at most once afterwards, when the
// caller wants it or a widget asked for it meanwhile.
void CShop::ChangeDrawnOnce(const std::function<void()>& change, bool redraw)
{
    SuspendDrawing(true);
    // Clears a request left from earlier, so that the test below sees only what this change asked
    // for.
    SetRedrawPending(false);
    change();
    // Done while drawing is still suspended, so that a redraw this causes is merged into the
    // single one below.
    RemoveFinishedJobs();
    SuspendDrawing(false);
    if (IsRedrawPending() || redraw)
        RedrawPage();
    // The redraw above has covered the request; left set, it would look like a new one.
    SetRedrawPending(false);
}

// ---------------------------------------------------------------------------
// The account's events

void CShop::ListenToAccount()
{
    m_listening = true;
    m_account.SetListener(this);
}

// Called on the account's thread, so it just stores a copy under the lock. Widgets are left to
// HandleAccountEvents on the ring's thread.
void CShop::OnAccountEvent(const CAccountEvent& event)
{
    std::lock_guard<std::mutex> guard(m_eventLock);
    m_events.push_back(event);
}

void CShop::OnIdle()
{
    CExplorer::OnIdle();
    HandleAccountEvents();
}

// Empties the queue in the order of arrival. Events that come in while one is being handled are
// still taken in the same call.
void CShop::HandleAccountEvents()
{
    for (;;) {
        CAccountEvent event;
        {
            // The lock covers just the taking of one event. Held during the handling, it would
            // block the account's thread through a whole rebuild, and an event raised from within
            // the handler would lock the same mutex twice.
            std::lock_guard<std::mutex> guard(m_eventLock);
            if (m_events.empty())
                return;
            event = std::move(m_events.front());
            m_events.pop_front();
        }
        HandleAccountEvent(event);
    }
}

void CShop::HandleAccountEvent(const CAccountEvent& event)
{
    using namespace account_event;
    // Has one overload for each kind of event. std::visit demands a match for every alternative,
    // so a new kind without a handler here doesn't compile.
    struct CVisitor {
        CShop& s;
        void operator()(const CRefresh&) { s.RebuildPage(); }
        void operator()(const CPageBegins& begins)
        {
            // Scrolls up only for a new page; otherwise the reader's position is kept.
            if (begins.newPage && s.m_window != nullptr)
                s.m_window->ScrollToTop();
            s.ChangeDrawnOnce(
                [this] {
                    s.m_newPage = true;
                    s.RebuildPage();
                },
                true);
        }
        void operator()(const CPageLoaded& loaded)
        {
            // Uses the kind named by the event, not the account's current one, which may have
            // changed while the event waited in the queue.
            s.ChangeDrawnOnce([&] { s.RebuildFromSection(loaded.page); }, true);
        }
        void operator()(const CCardsLoaded&)
        {
            // Fills the cells in place between the tops remembered from the last build. The
            // returned bottom can be ignored, since it is the footer top passed in.
            s.ChangeDrawnOnce([this] { s.FillSearchResults(s.m_bodyTop, s.m_footerTop); }, true);
        }
        void operator()(const CLoginRefused& refused)
        {
            s.ChangeDrawnOnce(
                [&] {
                    // SubmitLogin switched the controls off before its request, so a refusal has
                    // to switch them on again for another try.
                    s.SetLoginMessage(refused.text, refused.detail);
                    s.EnableLoginControls(true);
                },
                true);
        }
        void operator()(const CLoginEnabled& login)
        {
            s.ChangeDrawnOnce([&] { s.EnableLoginControls(login.enabled); }, true);
        }
        void operator()(const CHtmlMessage& message)
        {
            if (s.m_window != nullptr)
                s.m_window->ShowHtmlMessage(message.html);
        }
    };
    std::visit(CVisitor{*this}, event);
}

// ---------------------------------------------------------------------------
// Sections built again

void CShop::RebuildFromSection(EShopPage kind)
{
    const int bodyTop = BuildAdvancedSearch(m_advancedSearchTop);
    // Set here as well as in the body builders, because a kind without a row in PageBodies runs no
    // builder, yet RelayoutCriteria still needs the right top.
    m_bodyTop = bodyTop;
    ClearResults();
    const int footerTop = BuildPageBody(kind, bodyTop);
    m_footerTop = footerTop;
    BuildFooter(footerTop);
}

// For a change in the height of the criteria alone: the body's widgets are moved, not rebuilt, and
// so keep what they show.
void CShop::RelayoutCriteria()
{
    const int bottom = BuildAdvancedSearch(m_advancedSearchTop);
    // Has to be taken before m_bodyTop is overwritten. If the criteria end at 260 instead of 200,
    // the shift is 60; if they shrink, it is negative and the body moves up.
    const int shift = bottom - m_bodyTop;
    m_bodyTop = bottom;
    for (CObject* widget : m_bodyWidgets)
        widget->y += shift;
    BuildFooter(m_footerTop + shift);
}

// ---------------------------------------------------------------------------
// The advanced search's boxes

void CShop::SetAnyBox(const CString& boxName)
{
    using CField = CProductInformation::CBase;
    // The box's name serves twice: it finds the widget, and it selects the criterion in the table
    // below.
    CCheckBox* box = Find<CCheckBox>(boxName);
    if (box == nullptr)
        return;
    const bool any = box->checked;
    bool found = false;
    // The table is built inside the lambda because its pointers lead into the criteria object
    // handed to it. The flag found is read right after the call, so the edit has to be finished by
    // then.
    m_account.EditSearchCriteria([&](CProductInformation& c) {
        const std::pair<const char16_t*, CField*> table[] = {
            {u"sex_any", &c.sex},
            {u"age_group_any", &c.ageGroup},
            {u"occupation_any", &c.occupation},
            {u"race_any", &c.race},
            {u"style_any", &c.style},
            {u"create_time_any", &c.createTime},
            {u"last_modify_time_any", &c.lastModifyTime},
            {u"read_structure_price_any", &c.structurePrice},
            {u"edit_price_any", &c.editPrice},
            {u"productor_any", &c.productor},
        };
        for (const auto& [name, field] : table) {
            if (boxName == name) {
                field->any = any;
                found = true;
            }
        }
    });
    // An unknown name changed no criterion, so the layout is left alone.
    if (found)
        RelayoutCriteria();
}

// Copies one option's check box into the criteria. The last argument chooses the set of fields:
// sex and age group without it, occupation, race and style with it.
void CShop::SelectOption(const CString& key, const CString& option, bool redefine)
{
    // Three underscores join key and option: key "race" with option "A" looks for the widget
    // "race___A".
    CCheckBox* box = Find<CCheckBox>(FormatText(u"%s___%s", key, option));
    if (box == nullptr)
        return;
    const bool on = box->checked;
    m_account.EditSearchCriteria([&](CProductInformation& c) {
        if (!redefine) {
            CProductInformation::CEnum* field = key == u"sex"         ? &c.sex
                                                : key == u"age_group" ? &c.ageGroup
                                                                      : nullptr;
            if (field != nullptr)
                field->Select(option, on);
            // Keeps a plain key from falling through to the redefinable fields below.
            return;
        }
        if (CProductInformation::CRedefine* field = RedefineField(c, key))
            field->Select(option, on);
    });
}

// The pointer leads into the criteria passed in and must not be kept beyond them. Callers have to
// expect null for a key that is none of the three.
CProductInformation::CRedefine* CShop::RedefineField(CProductInformation& criteria, const CString& key)
{
    if (key == u"occupation")
        return &criteria.occupation;
    if (key == u"race")
        return &criteria.race;
    if (key == u"style")
        return &criteria.style;
    return nullptr;
}

// Serves both the check box and the edit beside it, and brings box, edit and criteria to the same
// state.
void CShop::SetUserDefined(const CString& key, bool fromEdit)
{
    CCheckBox* box = Find<CCheckBox>(key + u"_user_define_checkbox");
    bool on = false;
    if (box != nullptr) {
        // An entry in the edit ticks the box by itself, so the user's own value takes effect
        // without a second click.
        if (fromEdit)
            box->checked = true;
        on = box->checked;
    }
    CEdit* edit = Find<CEdit>(key + u"_user_define_edit");
    if (edit != nullptr)
        edit->Enable(on);
    const CString text = edit != nullptr ? edit->text : CString();
    // The text goes along even when the box is off; the flag beside it tells whether it applies.
    m_account.EditSearchCriteria([&](CProductInformation& c) {
        if (CProductInformation::CRedefine* field = RedefineField(c, key))
            field->SetUserValue(text, on);
    });
}

// ---------------------------------------------------------------------------
// Log-in, deletion, membership

void CShop::SubmitLogin()
{
    // Hides the message of the last attempt, so that it doesn't stay beside a new one that passes
    // the checks.
    if (CObject* message = FindObject(CString(u"login_message")))
        message->SetVisible(false);
    CEdit* nameEdit = Find<CEdit>(CString(u"name"));
    CEdit* passwordEdit = Find<CEdit>(CString(u"password"));
    const CString name = nameEdit != nullptr ? nameEdit->text : CString();
    const CString password = passwordEdit != nullptr ? passwordEdit->text : CString();
    if (const char16_t* broken = CheckUserName(name)) {
        SetLoginMessage(Tr(u"User name illegal!"), Tr(broken));
        return;
    }
    if (const char16_t* broken = CheckPassword(password)) {
        SetLoginMessage(Tr(u"Password illegal!"), Tr(broken));
        return;
    }
    CRadio* login = Find<CRadio>(CString(u"login"));
    // Without a ticked log-in button, or with no such button at all, the form is taken as a
    // registration.
    if (login != nullptr && login->checked) {
        CCheckBox* remember = Find<CCheckBox>(CString(u"remember"));
        // The controls stay off while the request is under way. CLoginRefused turns them on again,
        // and CLoginEnabled sets them as the account says.
        EnableLoginControls(false);
        m_account.RequestLogin(name, password, remember != nullptr && remember->checked);
        return;
    }
    CEdit* again = Find<CEdit>(CString(u"password2"));
    // A missing second edit counts as a mismatch, so no account is registered with an unconfirmed
    // password.
    if (again == nullptr || again->text != password) {
        SetLoginMessage(Tr(u"Passwords are different!"), CString());
        return;
    }
    EnableLoginControls(false);
    m_account.RequestRegister(name, password);
}

void CShop::AskDeleteProduct(const CString& productId, const CString& shownName)
{
    // The command's name field ends at the first ";" of the name: the
    // listed record of the id has it whole.
    const CAccountState state = m_account.Snapshot();
    const CString listed = FindMyProductName(state.content.myProducts, productId);
    // The name from the command is the fallback for an id that isn't in the listed products.
    const CString name = listed.IsEmpty() ? shownName : listed;
    // The question is HTML, so name and id are escaped; otherwise a "<" in a product's name would
    // be read as markup.
    const CString question =
        FormatText(Tr(u"Do you want to delete \"%s\"?<br/><div style=\"font-size:10px;\">(ID=%s)</div>"),
                   EscapeHtml(name.Std()), EscapeHtml(productId.Std()));
    // Without a window nobody can be asked, and so nothing is deleted.
    if (m_window == nullptr)
        return;
    const CString answer =
        m_window->AskMessage(Tr(u"Delete?"), question, Tr(u"[delete]Delete.[keep]*Do not delete."));
    // Compared with the word in the brackets of the choices above; any other answer leaves the
    // product in place.
    if (answer == u"delete")
        m_account.Post(account_request::CDeleteProduct{productId});
}

// The reverse of what ConfirmMembership shows and hides. Widgets that aren't on the page are
// skipped, so it can be called from other pages too.
void CShop::ShowMembershipChoice()
{
    for (const char16_t* name : {u"confirm_text", u"confirm_ok", u"confirm_cancel"})
        if (CObject* widget = FindObject(CString(name)))
            widget->SetVisible(false);
    if (CObject* info = FindObject(CString(u"vip_info_text")))
        info->SetVisible(true);
}

// Turns the chosen membership into a question with its terms and prepares the OK button to buy
// exactly that level.
void CShop::ConfirmMembership(const CString& record)
{
    if (record == u"none") {
        ShowMembershipChoice();
        return;
    }
    // The record stays as the server sent it until here; the fields are texts and are converted
    // only where a calculation needs them.
    const CMembershipChoice choice = ReadMembershipChoice(record);
    // A word the dictionary lacks shows as the server sent it.
    auto shown = [&](const CString& english) {
        const CString text = Tr(english);
        return text.IsEmpty() ? english : text;
    };
    // Both are fractions: a charge of "0.3" with a discount factor of "0.5" gives 0.15, shown as
    // 15.00%. A field that isn't a number counts as 0.
    const double charge = ParseDouble(choice.serviceCharge) * ParseDouble(choice.serviceChargeDiscount);
    const CString symbol = m_account.Currency().GetSymbol();
    // The arguments follow the order of the placeholders, so a translation has to keep the same
    // placeholders in the same order. The symbol is passed three times, once for each price.
    const CString text =
        FormatText(Tr(u"Are you sure to %s %s? The space size is %s files and buying service "
                      u"charge is %0.2f%%;\r\nselling max read structure price: %s%s, max edit "
                      u"price %s%s. Price: %s%s/Year"),
                   shown(choice.action), shown(choice.name), choice.spaceSize, charge * 100, symbol,
                   choice.maxStructurePrice, symbol, choice.maxEditPrice, symbol, choice.price);
    if (CText* confirm = Find<CText>(CString(u"confirm_text"))) {
        confirm->text = text;
        confirm->SetVisible(true);
    }
    if (CObject* ok = FindObject(CString(u"confirm_ok"))) {
        // Carries the level to the "do_buy_vip" handler, so the purchase matches the text shown
        // even if the list's selection changes afterwards.
        ok->command = u"do_buy_vip;" + choice.level;
        ok->SetVisible(true);
    }
    if (CObject* cancel = FindObject(CString(u"confirm_cancel"))) {
        cancel->command = u"cancel_buy_vip";
        cancel->SetVisible(true);
    }
    // Confirmation and information text take turns; ShowMembershipChoice brings this one back.
    if (CObject* info = FindObject(CString(u"vip_info_text")))
        info->SetVisible(false);
}
