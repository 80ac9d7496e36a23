/*
 * Lays out the shop's page as widgets at fixed pixel positions, picking the logged-in page, the
 * log-in form or the short server notice from the account's state. Each section builder takes a y,
 * places its widgets from there and returns the y below them, so the sections chain from the
 * header down to the footer. Widgets of a section that can be replaced on its own are recorded in
 * that section's list, while the header's are in no list and last until the whole page is rebuilt.
 * Clicks are not handled here: a widget only carries its command as text. Names matter as much as
 * positions, because later changes look widgets up by name and do nothing when the current page
 * lacks them.
 */
#include "shop/pages/shop_page.h"

#include <algorithm>
#include <span>

#include "explorer/search_controls.h"
#include "foundation/raster/text_raster.h"
#include "foundation/text/dictionary.h"
#include "platform/format.h"
#include "shop/account/account.h"
#include "shop/account/stored_login.h"

using namespace NExplorer;

namespace {

// Several widgets below write 800 out as their own width, so changing this constant alone does not
// reflow the page.
constexpr int kPageWidth = 800;
constexpr CRgba kLinkColour{20, 15, 255, 255};
constexpr CRgba kRed{255, 0, 0, 255};

// Expects a widget that has already been created and returns the same pointer with its concrete
// type, so a caller can nest the call and go on to set fields that only that type has.
template <class T>
T* Place(T* widget, const char16_t* name, int x, int y, int width, int height)
{
    widget->name = name;
    widget->x = x, widget->y = y, widget->width = width, widget->height = height;
    return widget;
}

// Works for any widget type with text, fontSize and formatFlags members, which is why texts,
// edits, check boxes, radios and buttons all go through it.
template <class T>
T* PlaceText(T* widget, const char16_t* name, int x, int y, int width, int height, const CString& text,
             int fontSize, int32_t formatFlags = kTextLeft)
{
    Place(widget, name, x, y, width, height);
    widget->text = text;
    widget->fontSize = fontSize;
    widget->formatFlags = formatFlags;
    return widget;
}

// A button's caption sits in its middle.
template <class T>
T* PlaceButton(T* widget, const char16_t* name, int x, int y, int width, int height, const CString& caption,
               int fontSize)
{
    return PlaceText(widget, name, x, y, width, height, caption, fontSize, kTextCenter | kTextVCenter);
}

// The search criteria's fields in the order the advanced search lays them
// out, described for the widget engine's form rows.
std::vector<CSearchField> DescribeCriteria(const CProductInformation& criteria, const CString& currency)
{
    auto list = [](std::span<const char16_t* const> options) {
        return std::vector<CString>(options.begin(), options.end());
    };
    auto enumField = [&](const char16_t* key, const CProductInformation::CEnum& field) {
        CSearchField out;
        out.kind = CSearchField::kEnum;
        out.key = key;
        out.any = field.any;
        out.options = list(field.options);
        // The selection holds plain string pointers while the form row wants CString values, so
        // they are converted one by one; a redefine field's values can be assigned directly.
        for (const char16_t* selected : field.selection)
            out.values.emplace_back(selected);
        return out;
    };
    auto redefineField = [&](const char16_t* key, const CProductInformation::CRedefine& field) {
        CSearchField out;
        out.kind = CSearchField::kRedefine;
        out.key = key;
        out.any = field.any;
        out.options = list(field.options);
        out.values = field.values;
        return out;
    };
    auto dateField = [](const char16_t* key, const CProductInformation::CDate& field) {
        CSearchField out;
        out.kind = CSearchField::kDate;
        out.key = key;
        out.any = field.any;
        out.from = field.from;
        out.to = field.to;
        return out;
    };
    auto priceField = [&](const char16_t* key, const CProductInformation::CPrice& field) {
        CSearchField out;
        out.kind = CSearchField::kPrice;
        out.key = key;
        out.any = field.any;
        out.low = field.low;
        out.high = field.high;
        out.currency = currency;
        return out;
    };
    // The one free-text criterion, so it is filled in place instead of through a helper like the
    // other kinds.
    CSearchField productor;
    productor.kind = CSearchField::kText;
    productor.key = u"productor";
    productor.any = criteria.productor.any;
    productor.text = criteria.productor.text;
    // The order is part of the contract with BuildAdvancedSearch, which treats index 0 as the sex
    // row and index 1 as the field that may stand beside it. The list must also never be empty,
    // since index 0 is read there without a check.
    return {
        enumField(u"sex", criteria.sex),
        enumField(u"age_group", criteria.ageGroup),
        redefineField(u"occupation", criteria.occupation),
        redefineField(u"race", criteria.race),
        redefineField(u"style", criteria.style),
        dateField(u"create_time", criteria.createTime),
        dateField(u"last_modify_time", criteria.lastModifyTime),
        priceField(u"read_structure_price", criteria.structurePrice),
        priceField(u"edit_price", criteria.editPrice),
        productor,
    };
}

} // namespace

// The account and the dictionary are held by reference, so both must outlive the page. A null
// dictionary is replaced by the program's own here, once, and no later code has to test for it.
CShop::CShop(CAccount& account, IExplorerHost* host, IShopWindow* window, IImageFetch* fetch,
             const CDictionary* dictionary)
    : CExplorer(host, fetch), m_account(account), m_window(window),
      m_dictionary(dictionary != nullptr ? *dictionary : GetDictionary())
{
    SetCurrencyNamer([this](const CString& code) { return m_account.Currency().GetDisplayName(code); });
}

CShop::~CShop()
{
    // Leaving the account comes first, so that no new event is announced to a page that is being
    // taken down.
    if (m_listening)
        m_account.RemoveListener(this);
    // The ring has to stop while this class is still whole: once the body of this destructor ends,
    // the members and overrides that its handlers use are gone.
    Stop();
}

CString CShop::Tr(const char16_t* english) const
{
    // Lookup is handed this local pointer, and the result is built from whatever it points to
    // afterwards. A miss does not fall back to the English text.
    const char16_t* text = english;
    return m_dictionary.Lookup(text) ? CString(text) : CString();
}

CString CShop::Tr(const CString& english) const
{
    return Tr(english.GetString());
}

CString CShop::ServerPath(const CString& path) const
{
    // Joins the two parts without adding a separator; the paths used in this file start without a
    // slash.
    return m_account.Snapshot().server.base + path;
}

void CShop::DeleteWidgets(CWidgetList& list)
{
    for (CObject* widget : list)
        DeleteObject(widget);
    // Without this the list would keep pointers to deleted widgets, and the next rebuild of the
    // section would delete them a second time.
    list.clear();
}

void CShop::SetPageSize(int width, int height)
{
    // The page's own size and the window's scroll range have to change together, so resizing goes
    // through this method and not through SetSize alone.
    SetSize(width, height);
    CHostCommand command;
    command.kind = EHostCommand::UpdateScrollSize;
    command.scrollWidth = width;
    command.scrollHeight = height;
    SendHostCommand(command);
}

const CWebRequestData* CShop::ServerImageRequest()
{
    m_serverImageRequest.address = m_account.Snapshot().server.address;
    return &m_serverImageRequest;
}

namespace {

// The mean colour of the picture's rightmost column: what the page's
// background looks like where it ends.
CRgba RightEdgeColour(const CPaint& picture)
{
    const int x = picture.GetBufferWidth() - 1, rows = picture.GetBufferHeight();
    // A picture without pixels has no right edge; white is returned, which also keeps the mean
    // below from dividing by zero.
    if (x < 0 || rows <= 0)
        return CRgba{255, 255, 255, 255};
    uint64_t sum[3] = {0, 0, 0};
    for (int y = 0; y < rows; ++y) {
        uint8_t red, green, blue;
        picture.GetPixel(x, y, red, green, blue);
        sum[0] += red, sum[1] += green, sum[2] += blue;
    }
    // Adding half the row count before dividing rounds to the nearest value instead of down: a
    // total of 10 over 4 rows gives (10 + 2) / 4 = 3.
    auto mean = [rows](uint64_t total) { return static_cast<uint8_t>((total + rows / 2) / rows); };
    return CRgba{mean(sum[0]), mean(sum[1]), mean(sum[2]), 255};
}

} // namespace

void CShop::ImageLoaded(CImage& image)
{
    // These are the names BuildHeader and BuildLoginForm give their full-page pictures. Renaming
    // one there without changing it here would leave the backdrop at its starting colour.
    if (image.name == CString(u"shop_background") || image.name == CString(u"background"))
        SetBackdropColour(RightEdgeColour(image.picture));
}

CImage* CShop::AddServerImage(CWidgetList* list, const char16_t* name, int x, int y, int width, int height,
                              const CString& path)
{
    CImage* image = Place(NewImage(), name, x, y, width, height);
    image->SetSource(ServerPath(path), ServerImageRequest());
    // With a null list the image belongs to no section, so rebuilding the advanced search, the
    // body or the footer leaves it in place.
    if (list != nullptr)
        list->push_back(image);
    return image;
}

// ---------------------------------------------------------------------------
// The page

void CShop::BuildPage()
{
    // The rebuild removed the widgets already.
    m_advancedSearchWidgets.clear();
    m_bodyWidgets.clear();
    m_footerWidgets.clear();
    // Being logged in counts only once the server is known, so a missing server leads to the
    // server notice whatever the log-in state says.
    const bool known = m_account.HasServerInfo();
    const bool loggedIn = known && m_account.IsLoggedIn();
    // The flag is good for one build. That build makes just the header and records the y below it,
    // which is where the remaining sections will start.
    if (m_newPage) {
        // The body follows with the reply's word.
        m_newPage = false;
        if (loggedIn)
            m_advancedSearchTop = BuildHeader();
        return;
    }
    if (loggedIn) {
        ShowSideBars(true);
        int y = BuildHeader();
        y = BuildAdvancedSearch(y);
        // The tops are stored as well as passed on, so that a later change can rebuild or move one
        // section without laying out those above it.
        m_bodyTop = y;
        y = BuildPageBody(y);
        m_footerTop = y;
        BuildFooter(y);
        return;
    }
    ShowSideBars(false);
    if (known)
        BuildLoginForm();
    else
        BuildServerUnknownPage();
}

int CShop::BuildHeader()
{
    // Each header puts the height back to 2100, so a page that BuildFooter had stretched does not
    // pass its length on to the next one.
    SetPageSize(kPageWidth, 2100);
    SetBackdropColour(CRgba{255, 255, 255, 255});
    AddServerImage(nullptr, u"shop_background", 0, 0, 800, 2100, CString(u"shop/shop_background.jpg"));
    AddServerImage(nullptr, u"home", 10, 0, 60, 60, CString(u"shop/title.png"));
    struct CLink {
        const char16_t* icon;
        const char16_t* label;
        const char16_t* picture;
        const char16_t* english;
        const char16_t* type;
    };
    static constexpr CLink kLinks[] = {
        {u"my_favorite_icon", u"my_favorite_text", u"shop/my_favorite.png", u"My favorite", u"my_favorite"},
        {u"my_product_icon", u"my_product_text", u"shop/my_product.png", u"My works", u"i_producted"},
        {u"my_own_icon", u"my_own_text", u"shop/my_own.png", u"I own", u"i_own"},
        {u"my_structure_icon", u"my_structure_text", u"shop/my_structure.png", u"My structure",
         u"my_structure"},
        {u"my_account_icon", u"my_account_text", u"shop/my_account.png", u"Account bill", u"account_bill"},
    };
    // Five links, 74 apart, put the icons at 328, 402, 476, 550 and 624. The last label ends at
    // 612 + 74 = 686, just short of the greeting at 690.
    int x = 328;
    for (const CLink& link : kLinks) {
        const CString command = CString(u"get_my_account;") + link.type;
        AddServerImage(nullptr, link.icon, x, 0, 50, 50, CString(link.picture))->command = command;
        // The label is 74 wide and the icon 50, so starting 12 to the left centres the label under
        // its icon. Both carry the same command, such as "get_my_account;my_favorite".
        PlaceText(AddText(), link.label, x - 12, 50, 74, 18, Tr(link.english), 14, kTextCenter)->command =
            command;
        x += 74;
    }
    // The user's name is drawn as plain text: nothing in it is markup here.
    CText* hello = PlaceText(AddText(), u"hello", 690, 0, 108, 38,
                             Tr(u"Hello! \r\n") + m_account.Snapshot().userName, 16, kTextRight);
    // The greeting contains a line break that puts the user's name on its second line.
    hello->multiLine = true;
    hello->command = u"get_my_account;me";
    PlaceText(AddText(), u"logout", 744, 40, 52, 20, Tr(u"Logout"), 16, kTextRight)->command = u"logout";

    CString search;
    // The criteria are reached through a callback, so the text is taken out here for the edit
    // created afterwards.
    m_account.EditSearchCriteria([&](CProductInformation& criteria) { search = criteria.description.text; });
    CEdit* edit = PlaceText(AddEdit(), u"search", 100, 90, 400, 26, search, 22);
    edit->command = u"search_set_discription";
    PlaceButton(AddButton(), u"go", 510, 90, 70, 24, Tr(u"Search"), 20)->command = u"go";
    CCheckBox* advanced = PlaceText(AddCheckBox(), u"advanced_search", 590, 90, 100, 24, Tr(u"Advanced"), 20);
    advanced->checked = m_account.advancedSearchShown.load();
    advanced->command = u"advanced_search";
    return 140;
}

int CShop::BuildAdvancedSearch(int y)
{
    // Removing the old widgets first lets this method be called again for a page that is already
    // showing. With the section switched off, that removal is all it does, and the section takes
    // no height.
    DeleteWidgets(m_advancedSearchWidgets);
    m_advancedSearchTop = y;
    if (!m_account.advancedSearchShown.load())
        return y;
    std::vector<CSearchField> fields;
    const CString currency = m_account.Currency().GetCode();
    // The fields are described inside the callback, and the layout below then works on that
    // description and no longer on the criteria.
    m_account.EditSearchCriteria(
        [&](CProductInformation& criteria) { fields = DescribeCriteria(criteria, currency); });

    const int top = y;
    int column = 0;
    int rowTop = y;
    int previousBottom = y;
    bool previousCollapsed = fields[0].any;
    const bool sexExpanded = !fields[0].any;
    // A field with its "any" box set is collapsed, and collapsed neighbours share a row of three
    // columns; an expanded field starts a new row. With all ten collapsed, the rows hold 3, 3, 3
    // and 1 fields. The sex row is the exception: when expanded, it has the age group beside it,
    // and the third field then starts a new row.
    for (size_t i = 0; i < fields.size(); ++i) {
        const CSearchField& field = fields[i];
        int x = 0;
        if (i == 0) {
            y = top;
        } else if (i == 1 && sexExpanded) {
            // Beside the sex row, which leaves room on its right.
            x = 320;
            y = rowTop;
            column = 0;
        } else if (i == 2 && sexExpanded) {
            y = previousBottom;
            column = 0;
        } else if (field.any && previousCollapsed) {
            column = (column + 1) % 3;
            // Multiplying before dividing keeps the columns even: they start at 0, 266 and 533.
            x = column * kPageWidth / 3;
            // Columns 1 and 2 stay on the row of the field before them; wrapping round to column 0
            // moves below it.
            y = column != 0 ? rowTop : previousBottom;
        } else {
            y = previousBottom;
            column = 0;
        }
        rowTop = y;
        previousCollapsed = field.any;
        // After this call y is taken as the field's bottom, whereas rowTop keeps where it began;
        // the next field needs both to choose between sharing the row and going below.
        BuildSearchControls(*this, field, x, y, m_advancedSearchWidgets);
        previousBottom = y;
    }
    return previousBottom;
}

int CShop::BuildFooter(int y)
{
    // As with the advanced search, the old widgets go first, so the footer can be rebuilt alone at
    // a new y.
    DeleteWidgets(m_footerWidgets);
    m_footerTop = y;
    AddServerImage(&m_footerWidgets, u"tail_split", 30, y + 35, 740, 5, CString(u"shop/split_line.png"));
    CText* tail =
        Keep(m_footerWidgets, PlaceText(AddText(), u"tail_text", 0, y + 57, 800, 18,
                                        Tr(u"Lumivor shop -- Powered by Tessaro Explorer"), 18, kTextCenter));
    tail->command = u"official_website";
    CText* sign = Keep(m_footerWidgets,
                       PlaceText(AddText(), u"sign_text", 0, y + 82, 800, 18,
                                 CString(u"Copyright (C) Lumivor. All rights reserved."), 16, kTextCenter));
    sign->command = u"official_website";
    const int bottom = y + 102;
    // A long page grows to hold its footer, and its background with it.
    if (bottom > height) {
        // The page only grows here. A footer at y 2050 ends at 2152, past the header's 2100, so
        // page and background both become 2152 high; one at y 1000 changes nothing.
        SetPageSize(kPageWidth, bottom);
        if (CObject* background = FindObject(CString(u"shop_background")))
            background->height = bottom;
    }
    return bottom;
}

int CShop::BuildPagingBar(int y, const CString& kind, int perPage)
{
    // One snapshot supplies both the total and the current page, so the two belong to the same
    // state.
    const CAccountState state = m_account.Snapshot();
    const int total = state.totalCount;
    // The test on perPage also protects the division below from zero.
    if (perPage <= 0 || total <= perPage)
        return y;
    const int top = y + 18;
    // Rounds up, so a partly filled last page counts: 95 items at 20 a page give 114 / 20 = 5
    // pages. The sum is made in 64 bits because a total near the int limit would overflow.
    const int pages = static_cast<int>((int64_t{total} + perPage - 1) / perPage);
    // The total may have shrunk since the page was asked for: the current
    // page stays among the pages there are.
    const int current = std::clamp(state.currentPage, 0, pages - 1);
    // Pages count from 0 here, and at most ten are offered: five before the current one and four
    // after it. With 20 pages and current 7, the range is 2 to 11, captioned 3 to 12.
    const int first = std::max(current - 5, 0);
    const int last = std::min(current + 4, pages - 1);
    // The width must match the steps x takes below, or the bar is off centre: 28 for each number
    // (25 plus a gap of 3) and 123 for each of the two long buttons. Ten numbers with both long
    // buttons take 280 + 246 = 526, so the bar starts at (800 - 526) / 2 = 137.
    int width = (last - first) * 28 + 28;
    if (current != 0)
        width += 123;
    if (current != pages - 1)
        width += 123;
    int x = (kPageWidth - width) / 2;
    // Captures x by reference, so each button lands at the value x has when the helper is called.
    // The command carries the page counted from 0, as in "page_search;2".
    auto button = [&](const char16_t* name, int w, const CString& caption, int page, const CRgba& colour) {
        CButton* b = Keep(m_bodyWidgets, PlaceButton(AddButton(), name, x, top, w, 25, caption, 20));
        b->textColor = colour;
        b->command = FormatText(u"page_%s;%d", kind, page);
        return b;
    };
    if (current != 0) {
        button(u"page_previous", 120, Tr(u"Previous"), current - 1, kLinkColour);
        x += 123;
    }
    for (int i = first; i <= last; ++i) {
        const bool shown = i == current;
        CButton* b = button(u"", 25, FormatText(u"%d", i + 1), i, shown ? CRgba{0, 0, 0, 255} : kLinkColour);
        // The name counts positions in the bar, not pages: when the bar starts at page 2, that
        // button is page_0 although its caption is 3.
        b->name = FormatText(u"page_%d", i - first);
        if (shown)
            b->Enable(false);
        x += 28;
    }
    if (current != pages - 1)
        button(u"page_next", 120, Tr(u"Next"), current + 1, kLinkColour);
    return top + 28;
}

int CShop::AddErrorMessage(int y, const CString& text, bool red)
{
    CText* line = Keep(m_bodyWidgets, PlaceText(AddText(), u"search_result_error_message", 0, y, 800, 20,
                                                text, 18, kTextCenter));
    if (red)
        line->textColor = kRed;
    return y + 25;
}

int CShop::AddDefaultErrorMessage(int y)
{
    return AddErrorMessage(y, m_account.Snapshot().statusText, true);
}

void CShop::ClearResults()
{
    // m_bodyTop is left as it is, so a new body can be built at the same place.
    DeleteWidgets(m_bodyWidgets);
}

// ---------------------------------------------------------------------------
// The log-in form

void CShop::BuildLoginForm()
{
    SetPageSize(kPageWidth, 600);
    // The form's colour until its picture loads (from the cache, at once).
    const CRgba standIn{55, 133, 208, 255};
    SetBackdropColour(standIn);
    CImage* background = AddServerImage(nullptr, u"background", 0, 0, 800, 600, CString(u"shop/login.jpg"));
    // Until the picture has loaded, the image fills itself with the same colour as the backdrop,
    // so no border shows between the two.
    background->background = true;
    background->backgroundColor = standIn;
    background->backgroundUntilLoaded = true;
    PlaceText(AddRadio(), u"login", 500, 225, 111, 33, Tr(u"Login"), 28)->command = u"login";
    PlaceText(AddRadio(), u"regist", 620, 225, 111, 33, Tr(u"Register"), 28)->command = u"regist";
    const int32_t labelFlags = kTextRight | kTextVCenter;
    PlaceText(AddText(), u"name_label", 462, 0, 130, 31, Tr(u"Name:"), 25, labelFlags);
    // The y of 0 for the name and password rows is provisional; SetLoginMode gives them their real
    // places.
    CEdit* name = PlaceText(AddEdit(), u"name", 597, 0, 172, 31, CString(), 25);
    PlaceText(AddText(), u"password_label", 462, 0, 130, 31, Tr(u"Password:"), 25, labelFlags);
    CEdit* password = PlaceText(AddEdit(), u"password", 597, 0, 172, 31, CString(), 25);
    password->password = true;
    // Writes straight into the two edits, so they must exist by now; the result also decides the
    // "remember" tick.
    const bool stored = LoadUserCredentials(name->text, password->text);
    PlaceText(AddText(), u"password2_label", 462, 380, 130, 31, Tr(u"Again:"), 25, labelFlags);
    PlaceText(AddEdit(), u"password2", 597, 380, 172, 31, CString(), 25)->password = true;
    // Ticked when the last log-in was remembered: its name and password
    // fill the form.
    PlaceText(AddCheckBox(), u"remember", 597, 390, 172, 24, Tr(u"Remember password"), 16)->checked = stored;
    CButton* submit = PlaceButton(AddButton(), u"login_or_regist", 583, 425, 111, 33, CString(), 20);
    submit->command = u"login_or_regist";
    // Tall enough for the longest refusal, wrapped, above the form's bottom.
    CText* message = PlaceText(AddText(), u"login_message", 497, 466, 278, 120, CString(), 18);
    message->multiLine = true;
    message->textColor = CRgba{255, 50, 50, 255};
    // Hidden until SetLoginMessage has something to say.
    message->visible = false;
    // Has to follow the creation of all the form's widgets, since it finds them by name. It also
    // gives the submit button its caption, which is still empty here.
    SetLoginMode(true);
    // The form can be built while a request is under way; its controls then start disabled.
    if (m_account.IsTransferring())
        EnableLoginControls(false);
}

void CShop::SetLoginMode(bool login)
{
    // Registering has three rows to fit, so the first two move up: 285, 332 and the fixed 380,
    // against 295 and 353 for logging in.
    const int nameY = login ? 295 : 285;
    const int passwordY = login ? 353 : 332;
    for (const char16_t* name : {u"name_label", u"name"})
        if (CObject* widget = FindObject(CString(name)))
            widget->y = nameY;
    for (const char16_t* name : {u"password_label", u"password"})
        if (CObject* widget = FindObject(CString(name)))
            widget->y = passwordY;
    for (const char16_t* name : {u"password2_label", u"password2"})
        if (CObject* widget = FindObject(CString(name)))
            widget->visible = !login;
    // Registering keeps the log-in in any case.
    if (CObject* remember = FindObject(CString(u"remember")))
        remember->visible = login;
    // Both radios are set explicitly, so the form is right whether the mode came from a click or
    // from code.
    if (CRadio* radio = Find<CRadio>(CString(u"login")))
        radio->checked = login;
    if (CRadio* radio = Find<CRadio>(CString(u"regist")))
        radio->checked = !login;
    if (CButton* submit = Find<CButton>(CString(u"login_or_regist")))
        submit->text = Tr(login ? u"Login" : u"Register");
}

void CShop::EnableLoginControls(bool enable)
{
    for (const char16_t* name : {u"name", u"password", u"password2"}) {
        CEdit* edit = Find<CEdit>(CString(name));
        if (edit != nullptr && edit->enabled != enable)
            edit->Enable(enable);
    }
    for (const char16_t* name : {u"login", u"regist", u"remember"})
        if (CCheckBox* box = Find<CCheckBox>(CString(name)))
            box->Enable(enable);
    if (CButton* submit = Find<CButton>(CString(u"login_or_regist")))
        submit->Enable(enable);
}

void CShop::SetLoginMessage(const CString& text, const CString& detail)
{
    CText* message = Find<CText>(CString(u"login_message"));
    // The message line exists only on the log-in form; on another page the text is dropped.
    if (message == nullptr)
        return;
    message->text = detail.IsEmpty() ? text : text + u" " + detail;
    message->visible = true;
    RedrawObject(message);
}

// ---------------------------------------------------------------------------
// No server yet

void CShop::BuildServerUnknownPage()
{
    SetPageSize(600, 30);
    SetBackdropColour(CRgba{255, 255, 255, 255});
    CString status = m_account.Snapshot().statusText;
    // A status text from the account takes precedence; this notice fills in only when there is
    // none and no server has been set.
    if (status.IsEmpty() && !m_account.IsServerSet())
        status = Tr(u"No shop server is set.");
    CText* text = PlaceText(AddText(), u"text", 0, 0, 400, 30, status, 25, kTextVCenter);
    text->borderStyle = kBorderRaised;
    text->borderWidth = 2;
    text->borderColor = CRgba{150, 150, 150, 255};
    text->background = true;
    text->backgroundColor = CRgba{230, 230, 230, 255};
    // The search is still running: its end builds the page again.
    if (!m_account.IsIdle())
        return;
    text->textColor = kRed;
    CButton* button = PlaceButton(AddButton(), u"button", 400, 0, 200, 30, Tr(u"Search server"), 25);
    button->textColor = kRed;
    button->command = u"search_server";
}

void CShop::ShowSideBars(bool show)
{
    // Stored even without a window, because HasSideBars answers from this flag.
    m_sideBars = show;
    if (m_window != nullptr)
        m_window->ShowSideBars(show);
}
