// The my-account body of the shop's page, one of six by the account's list
// type: the own account ("me": membership, language, currency, introduction
// and contact), four grids of product cards (favourites, produced, owned,
// bought structures) and the account bill (balances and trades).
//
// Server data is untrusted here: the membership level is clamped, short
// lists leave texts empty, names show as plain text, and a card's delete
// command carries only its product id (the name is looked up again by id).
//
// Threads: the page's thread.
#include <functional>
#include <vector>

#include "foundation/maths/small_helpers.h"
#include "foundation/text/dictionary.h"
#include "foundation/text/text_utilities.h"
#include "platform/format.h"
#include "shop/account/account.h"
#include "shop/pages/body_texts.h"
#include "shop/pages/body_widgets.h"
#include "shop/pages/shop_page.h"

using namespace NExplorer;
using namespace body_widgets;

namespace {

// Builds the body under the shop page's title for whichever list type the page's argument names.
// BuildMyAccountPage clears the old widgets, takes one state snapshot, puts the title and packs
// the page, widget list, translator, server base and currency symbol into a CBody. That CBody goes
// to one of three builders: the own-account form, the product card grid or the bill. Each builder
// starts at the y it is given and returns the y where its content ends, so heights add up from top
// to bottom. Strings are formatted on copies, because the snapshot is const.
constexpr int kContentGap = 62;
constexpr int kPageRight = 800;
// The own account's form: its labels' width and its controls' left edge.
constexpr int kLabelWidth = 140;
// Labels start at 5 and are kLabelWidth wide, so they end at 145 and leave 5 pixels before the
// controls. Change both constants together.
constexpr int kControlX = 150;
// The page sizes handed to BuildPagingBar, one for the card lists and one for the bill. They set
// the paging only; the builders draw every record the reply holds.
constexpr int kListPerPage = 20;
constexpr int kBillPerPage = 25;
constexpr CRgba kRed{255, 0, 0, 255};
constexpr CRgba kGreen{0, 128, 0, 255};
constexpr CRgba kBlue{0, 0, 255, 255};
constexpr char16_t kNoProductId[] = u"00000000-0000-0000-0000-000000000000";

// Turns a server number into a double. If the scan doesn't convert exactly one value, as with
// empty text, the result is 0, so a missing charge shows as 0.00%.
double Number(const CString& text)
{
    double value = 0.0;
    if (ScanText(text.GetString(), u"%lf", &value) != 1)
        return 0.0;
    return value;
}

// Takes the text by value because FormatServerTime rewrites it in place; the caller's record keeps
// the raw server time. The separator goes between date and time when withTime is set, as the bill
// does with a line break.
CString ServerDate(CString text, bool withTime = false, const char16_t* separator = nullptr)
{
    FormatServerTime(text, withTime, separator);
    return text;
}

// Works on a copy for the same reason as ServerDate: FormatPrice changes its argument.
CString Price(CString text)
{
    FormatPrice(text);
    return text;
}

// What the body builders below use of the page.
struct CBody {
    // Both references point into the page being built, so a CBody must not outlive the
    // BuildMyAccountPage call that makes it. It is filled by position there, so the order of the
    // fields matters.
    CShop& page;
    CShop::CWidgetList& list;
    std::function<CString(const char16_t*)> tr;
    CString base;   // the server's base address
    CString symbol; // the current currency's
};

// Shortens PutText for the builders here by taking the page and the list from the body. The text
// is shown as passed; callers translate it first.
CText* Text(const CBody& b, const CString& name, int x, int y, int width, int height, int font, int flags,
            const CString& text)
{
    return PutText(b.page, b.list, name, x, y, width, height, font, flags, text);
}

// The membership choices of the user's level: shown texts and the values the
// choice reports.
void FillMembership(const CBody& b, CDropList& list, const COwnAccount& own)
{
    // Both choice lists are indexed by the membership level they lead to, not by the row in the
    // drop list. At level 1, the row "Upgrade to Super VIP" is the third item and reports buy[2].
    const auto& renew = own.renewChoice;
    const auto& buy = own.buyChoice;
    auto words = [&](const char16_t* first, const char16_t* second) {
        return b.tr(first) + u" " + b.tr(second);
    };
    // The first row is the present membership and reports "none", so leaving the selection alone
    // asks for no change.
    const CString none(u"none");
    switch (own.vipLevel) {
    case 1:
        // Items and values are parallel: the value at an index is what the text at that index
        // reports. Add or reorder rows in both lists together.
        list.items = {b.tr(u"VIP"), words(u"Renew", u"VIP"), words(u"Upgrade to", u"Super VIP")};
        list.values = {none, renew[1], buy[2]};
        break;
    case 2:
        list.items = {b.tr(u"Super VIP"), words(u"Renew", u"Super VIP"), words(u"Downgrade to", u"VIP")};
        list.values = {none, renew[2], buy[1]};
        break;
    // Level 0 and any level other than 1 or 2 are shown as an ordinary member, who can only buy.
    default:
        list.items = {b.tr(u"Ordinary member"), words(u"Upgrade to", u"VIP"),
                      words(u"Upgrade to", u"Super VIP")};
        list.values = {none, buy[1], buy[2]};
        break;
    }
    // An absent expiry date can arrive as empty text or as the word null in either case, and then
    // no date is added. The date goes on the first row only, so this must follow the switch that
    // fills the items.
    const CString& expire = own.vipExpire;
    if (!expire.IsEmpty() && expire != u"NULL" && expire != u"null")
        list.items[0] += FormatText(b.tr(u"(expire: %s)").GetString(), ServerDate(expire));
    list.SetSelection(0);
}

// Lays out the form at fixed offsets from d and returns d + 273: the lower part starts at d + 111
// and takes 162 more. The vip list and the two edits keep fixed names, by which other code can
// find them.
int BuildOwnAccount(const CBody& b, int d, const COwnAccount& own)
{
    const int level = own.vipLevel;
    CDropList* vip = Place(b.list, b.page.AddDropList(), u"vip", 555, d, 240, 24);
    vip->fontSize = 16;
    vip->command = u"buy_vip;";
    FillMembership(b, *vip, own);

    // The charge is a fraction scaled by the level's discount and turned into a percentage: 0.1
    // with a discount of 0.8 gives 8.00%. The discount, space and price limit lists are all
    // indexed by the same level.
    const double charge = Number(own.serviceCharge) * Number(own.serviceChargeDiscount[level]) * 100.0;
    CText* info =
        Text(b, u"vip_info_text", 5, d + 34, 790, 42, 18, kRight,
             FormatText(b.tr(u"Space size: %s/%s files, buying service charge: %0.2f%%;\r\nselling max "
                             u"read structure price: %s%s, max edit price %s%s.")
                            .GetString(),
                        own.spaceUsed, own.spaceSize[level], charge, b.symbol, own.maxStructurePrice[level],
                        b.symbol, own.maxEditPrice[level]));
    info->multiLine = true;
    // The question and its two buttons lie over the info text's area, so they start hidden. The
    // text ends at 730 and the buttons start at 735, one above the other. The buttons have no
    // command yet.
    CText* confirm = Text(b, u"confirm_text", 5, d + 39, 725, 42, 18, kRight, CString(u"Are you sure?"));
    confirm->multiLine = true;
    confirm->textColor = kRed;
    confirm->visible = false;
    PutButton(b.page, b.list, u"confirm_cancel", 735, d + 31, 60, 22, 18, b.tr(u"Cancel"), CString())
        ->visible = false;
    PutButton(b.page, b.list, u"confirm_ok", 735, d + 57, 60, 22, 18, b.tr(u"OK"), CString())->visible =
        false;

    // The labels' column is wide enough for "Self introduction:" at its own
    // size; the controls start after it.
    const int l = d + 111;
    Text(b, u"language_text", 5, l, kLabelWidth, 24, 18, kRight | kVCenter, b.tr(u"Language: "));
    CDropList* language = Place(b.list, b.page.AddDropList(), u"language_control", kControlX, l, 150, 24);
    language->fontSize = 16;
    for (const CLanguageRow& row : g_languages)
        language->items.emplace_back(row.name);
    // A copy, since the lookup turns the account's language into the name the list shows. If the
    // lookup fails, the list gets selection -1 instead of a wrong language.
    CString languageName = own.language;
    if (GetLanguageField(languageName, 1, 2))
        language->SelectText(languageName);
    else
        language->SetSelection(-1);
    language->command = u"set_language;";
    Text(b, u"currency_text", 305, l, 100, 24, 18, kRight | kVCenter, b.tr(u"Currency: "));
    CDropList* currency = Place(b.list, b.page.AddDropList(), u"currency_control", 410, l, 150, 24);
    currency->fontSize = 16;
    // The adapter lets FillDropList clear, fill and select in this widget without knowing about
    // widgets. It holds only a reference to the list.
    CCurrencyItems items(*currency);
    CCurrency::FillDropList(items, own.currency);
    currency->command = u"set_currency;";
    Text(b, u"regist_time", 565, l, 225, 20, 18, kRight,
         b.tr(u"Registration time: ") + ServerDate(own.registTime));
    Text(b, u"introduction_text", 5, l + 30, kLabelWidth, 20, 18, kRight | kVCenter,
         b.tr(u"Self introduction: "));
    // From 150 with a width of 540, both edits end at 690, where the OK button below them (580 +
    // 110) ends too.
    CEdit* introduction =
        Place(b.list, b.page.AddEdit(), u"introduction_control", kControlX, l + 30, 690 - kControlX, 52);
    introduction->fontSize = 18;
    introduction->multiLine = true;
    introduction->text = own.introduction;
    Text(b, u"contact_text", 5, l + 92, kLabelWidth, 20, 18, kRight | kVCenter, b.tr(u"Contact: "));
    CEdit* contact =
        Place(b.list, b.page.AddEdit(), u"contact_control", kControlX, l + 92, 690 - kControlX, 28);
    contact->fontSize = 18;
    contact->text = own.contact;
    PutButton(b.page, b.list, u"ok", 580, l + 130, 110, 22, 18, b.tr(u"OK"),
              CString(u"set_introduction_contact"));
    // The OK button ends at l + 152, which leaves 10 pixels under the form.
    return l + 162;
}

// The further lines of a card: name suffix, y offset, label and value.
struct CCardLine {
    // Goes in front of the product id to form the widget's name, as in "owner_control_" + id.
    const char16_t* name;
    // Measured from the card's top, not from the line before.
    int dy;
    // Translated when the line is put; the value after it is shown as it stands.
    const char16_t* label;
    CString value;
};

// Builds one card with its picture at (x, y). Widget names end in the product id, which tells the
// cards apart. The type picks the lines under the name; the types not tested by name here come
// down to "my_structure", as BuildMyAccountPage lets no other through.
void AddCard(const CBody& b, const CString& type, const CMyProductRecord& r, int x, int y, int height)
{
    const CString& id = r.id;
    PutCardFrame(b.page, b.list, id, x, y, height);
    // Only the lists of produced and owned products look at the published and deletable flags; in
    // the other two a card gets its normal picture and no delete mark.
    const bool mayBeUnpublished = type == u"i_producted" || type == u"i_own";
    if (mayBeUnpublished && !r.published) {
        // The 64 pixel sign is centred in the 180 pixel picture, (180 - 64) / 2 = 58, and rests on
        // its bottom edge, 116 + 64 = 180. It has the picture's name and tag but no command, so
        // only the frame opens the details.
        PutServerImage(b.page, b.list, u"image_" + id, x + 58, y + 116, 64, 64, CImage::kFitNone,
                       b.base + u"shop/not_published.png")
            ->tag = id;
    } else {
        PutCardPicture(b.page, b.list, id, x, y, b.base)->tag = id;
    }
    Text(b, u"name_control_" + id, x + 5, y + 180, 170, 22, 20, kCenter,
         r.name == u"not_named" ? b.tr(u"Not named") : r.name);

    std::vector<CCardLine> lines;
    if (type == u"my_favorite") {
        const struct {
            const char16_t* access;
            const char16_t* text;
            CRgba colour;
        } rights[] = {{u"edit", u"I can edit", kBlue},
                      {u"read_structure", u"I can read structure", kGreen},
                      {u"read_image", u"I can only read image", {64, 64, 0, 255}}};
        // Starts empty and is filled only when the record's access matches a row of the table, so
        // an unknown right shows no text.
        CText* access = Text(b, u"access_control_" + id, x + 5, y + 201, 170, 22, 16, kCenter, CString());
        for (const auto& right : rights) {
            if (r.access == right.access) {
                access->text = b.tr(right.text);
                access->textColor = right.colour;
            }
        }
    } else if (type == u"i_producted") {
        lines = {{u"owner_control_", 202, u"Owner: ", r.owner},
                 {u"create_time_control_", 224, u"Create time: ", ServerDate(r.createTime)},
                 {u"publish_time_control_", 246, u"Publish time: ", ServerDate(r.publishTime)}};
    } else if (type == u"i_own") {
        // A product never sold has the word null as its trade time, in either case; it gets a
        // phrase instead of going through the date formatter.
        const bool never = r.lastTradeTime == u"null" || r.lastTradeTime == u"NULL";
        lines = {{u"productor_control_", 202, u"Author: ", r.productor},
                 {u"create_time_control_", 224, u"Create time: ", ServerDate(r.createTime)},
                 {u"last_trade_time_control_", 246, u"Buying time: ",
                  never ? b.tr(u"Never traded") : ServerDate(r.lastTradeTime)}};
    } else {
        lines = {{u"trade_time_control_", 202, u"Buying time: ", ServerDate(r.tradeTime)},
                 {u"seller_control_", 224, u"Seller: ", r.seller}};
    }
    for (const CCardLine& line : lines)
        Text(b, line.name + id, x + 5, y + line.dy, 170, 22, 16, kLeft, b.tr(line.label) + line.value);
    if (mayBeUnpublished && r.deletable) {
        // Shares the name's row and ends at x + 177, inside the 180 pixel card.
        CText* remove = Text(b, u"delete_button_" + id, x + 155, y + 180, 22, 22, 16, kRight, CString(u"X"));
        remove->textColor = CRgba{200, 0, 0, 255};
        remove->command = u"delete_product;" + id;
    }
}

int BuildProductCards(const CBody& b, int d, const CString& type, const CAccountState& state)
{
    const bool favorites = type == u"my_favorite";
    const bool emptyReply = state.content.listEmpty;
    // The whole "||" expression is the condition. Favourites and produced works count as empty
    // when this reply is empty; the other two lists also need a total of 0. With an empty reply
    // and a total of 25 they go on, drawing no cards but still the paging bar.
    const bool empty = favorites || type == u"i_producted" ? emptyReply : emptyReply && state.totalCount == 0;
    if (empty) {
        const char16_t* ending = favorites ? u"Error: no favorite found!" : u"Error: no product found!";
        // The end of the status text tells an ordinary empty list from a failure. Other texts are
        // shown as they are for favourites and replaced by the default message for the rest.
        if (EndsWith(state.statusText, ending))
            return b.page.AddErrorMessage(d, b.tr(u"No product found!"), true);
        if (favorites)
            return b.page.AddErrorMessage(d, state.statusText, true);
        return b.page.AddDefaultErrorMessage(d);
    }
    // Must hold the lowest line of a card: favourites end at 201 + 22 = 223, the others at up to
    // 246 + 22 = 268.
    const int height = favorites ? 230 : 270;
    const std::vector<CMyProductRecord>& records = state.content.myProducts;
    const int count = static_cast<int>(records.size());
    for (int i = 0; i < count; ++i)
        AddCard(b, type, records[i], CardX(i), CardY(i, d, height), height);
    // The bar goes below the last row, full or not: 5 cards take 2 rows, so 540 pixels at a height
    // of 270.
    return b.page.BuildPagingBar(d + CardGridHeight(count, height), type, kListPerPage);
}

// Stacks the balances, the column titles and the trades, moving down by the number of rows. With
// two balances the titles are at d + 86 and the first trade at d + 111.
int BuildAccountBill(const CBody& b, int d, const CShopPageContent& content)
{
    if (content.billEmpty)
        return b.page.AddErrorMessage(d, b.tr(u"No trade record!"), true);
    const CBill& bill = content.bill;
    int y = d;
    for (const CBillBalance& balance : bill.balances) {
        Text(b, u"currency_control", 10, y, 60, 22, 20, kRight, balance.currency);
        Text(b, u"money_control", 80, y, 100, 22, 20, kRight, Price(balance.money));
        y += 28;
    }
    // Each column starts where the one before ends (10 + 110 = 120, and so on up to 570 + 230 =
    // 800, the page's right). The cells below pick columns by index, so a new or moved column
    // means changing those indexes.
    static constexpr struct {
        const char16_t* name;
        const char16_t* text;
        int x;
        int width;
    } kColumns[] = {{u"title_time", u"Time", 10, 110},        {u"title_operation", u"Operation", 120, 90},
                    {u"title_counter", u"Counter", 210, 110}, {u"title_currency", u"Currency", 320, 80},
                    {u"title_money", u"Money", 400, 80},      {u"title_balance", u"Balance", 480, 90},
                    {u"title_product", u"Product", 570, 230}};
    for (const auto& column : kColumns)
        Text(b, column.name, column.x, y + 30, column.width, 22, 20, kCenter, b.tr(column.text));
    int row = y + 55;
    for (const CBillTrade& trade : bill.trades) {
        // Anything but "in" counts as money going out, with a minus sign and in red.
        const bool in = trade.moneyDirection == u"in";
        // Captures row by reference, so the one lambda's position follows the loop. It returns the
        // widget so that the caller can add a colour, a command or line breaks.
        auto cell = [&](int c, const char16_t* name, int height, int flags, const CString& text) {
            return Text(b, name, kColumns[c].x, row, kColumns[c].width, height, 20, flags, text);
        };
        cell(0, u"control_time", 42, kCenter, ServerDate(trade.tradeTime, true, u"\r\n"))->multiLine = true;
        cell(1, u"control_operation", 42, kCenter, b.tr(BillOperationText(trade.method, in).GetString()))
            ->multiLine = true;
        cell(2, u"control_counter", 22, kCenter, trade.counter)->command =
            u"get_display_account_information;" + trade.counter;
        cell(3, u"control_currency", 22, kCenter, trade.currency);
        CText* money = cell(4, u"control_money", 22, kRight, (in ? u"+ " : u"- ") + Price(trade.price));
        money->textColor = in ? kGreen : kRed;
        cell(5, u"control_balance", 22, kRight, Price(trade.balance));
        // Without a product the id text is still put, but it gets no command and no name line
        // under it.
        const bool product = trade.product != kNoProductId;
        CText* id = Text(b, u"control_product_id", 578, row, kPageRight - 578, 22, 12, kLeft, trade.product);
        id->textColor = CRgba{100, 100, 100, 255};
        if (product) {
            id->command = u"get_product_detail_information;" + trade.product;
            Text(b, u"control_product_name", 578, row + 13, kPageRight - 578, 22, 20, kLeft,
                 trade.productName)
                ->command = u"get_product_detail_information;" + trade.product;
        }
        // The tallest cells are 42 high, which leaves 6 pixels between trades.
        row += 48;
    }
    return b.page.BuildPagingBar(row, CString(u"account_bill"), kBillPerPage);
}

} // namespace

// Returns the y where the body ends. For an unknown type the old body is already deleted and y
// comes back unchanged, leaving the body empty.
int CShop::BuildMyAccountPage(int y)
{
    m_bodyTop = y;
    DeleteWidgets(m_bodyWidgets);
    // Held as a local for the whole build, so title, cards and paging come from one state. The
    // references type and content point into it.
    const CAccountState state = m_account.Snapshot();
    const CString& type = state.page.argument;
    // Serves as the list of accepted types as well as their titles. A type missing here is
    // rejected before it reaches a builder; "me" is handled apart because its title is the
    // account's name.
    static constexpr const char16_t* kTitles[][2] = {{u"my_favorite", u"My favorite"},
                                                     {u"i_producted", u"My works"},
                                                     {u"i_own", u"I own"},
                                                     {u"my_structure", u"My structure"},
                                                     {u"account_bill", u"Account bill"}};
    CString title;
    bool known = type == u"me";
    if (known)
        title = state.content.own.name;
    for (const auto& entry : kTitles) {
        if (type == entry[0]) {
            title = Tr(entry[1]);
            known = true;
        }
    }
    if (!known)
        return y;
    PutText(*this, m_bodyWidgets, u"name", 5, y, 790, 32, 30, kCenter, title);
    const CBody body{*this, m_bodyWidgets, [this](const char16_t* english) { return Tr(english); },
                     state.server.base, m_account.Currency().GetSymbol()};
    // The title is 32 high, so the content starts 30 pixels below it.
    const int d = y + kContentGap;
    if (type == u"me")
        return BuildOwnAccount(body, d, state.content.own);
    if (type == u"account_bill")
        return BuildAccountBill(body, d, state.content);
    // The four card list types are what remains here.
    return BuildProductCards(body, d, type, state);
}
