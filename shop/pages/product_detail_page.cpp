// The product detail body of the shop's page: the name and description, the
// attribute grid of three columns, the actions the server allows (change a
// price, buy a right), download, collect, the two previews, and two editors
// placed in the page when they open: the buy confirmation and the price
// editor, whose price is checked before anything is queued.
//
// Threads: the page's thread.
#include <span>

#include "foundation/maths/small_helpers.h"
#include "foundation/text/dictionary.h"
#include "shop/account/account.h"
#include "shop/account/account_requests.h"
#include "shop/pages/body_texts.h"
#include "shop/pages/body_widgets.h"
#include "shop/pages/shop_page.h"

using namespace NExplorer;
using namespace body_widgets;

namespace {

// Builds the product detail body and runs its two inline editors. BuildProductDetailPage lays
// everything out once, including the editors' widgets, which it leaves hidden. The Open methods
// then fill these, move them into the row of the button they replace and show them; the Close
// methods and CommitPriceEditor hide them and bring the row back. All of them find widgets by
// name, so the names built from a kind ("read_structure" or "edit") tie the parts together. The
// buy confirmation and the price editor share the OK and Cancel buttons, so only one can be open
// at a time.
constexpr int kColumnWidth = 205;
constexpr int kRowHeight = 27;
// Three columns of 205 end at 615, where the small preview and the collect button start.
constexpr int kColumns = 3;

// Any of these may be absent from the page, as a button is built only when the server allows its
// action.
constexpr const char16_t* kActionButtons[] = {u"modify_read_structure_price", u"modify_edit_price",
                                              u"buy_read_structure", u"buy_edit"};
// "ok_button" and "cancel_button" stand in this list and in the next one, so closing either editor
// hides the shared pair.
constexpr const char16_t* kEditorWidgets[] = {u"product_detail_not_sale", u"product_detail_currency",
                                              u"product_detail_price", u"ok_button", u"cancel_button"};
constexpr const char16_t* kConfirmWidgets[] = {u"confirm", u"ok_button", u"cancel_button"};

// Hides those of the named widgets that the page has.
void HideWidgets(CShop& page, std::span<const char16_t* const> names)
{
    for (const char16_t* name : names) {
        if (CObject* widget = page.FindObject(name))
            widget->visible = false;
    }
}

// The symbol of a currency code; the code itself outside the table.
CString CurrencySymbol(const CString& code)
{
    // A row of kRowCount or more means that the code is not in the table.
    const int32_t row = CCurrency::FindRow(code);
    return row < CCurrency::kRowCount ? CString(CCurrency::Table()[row].symbol) : code;
}

// The price row as it is while no editor is open: both prices and their
// actions shown.
void ShowPriceRow(CExplorer& page)
{
    // Undoes what OpenPriceEditor hides: the edited value, its button and the other price's
    // button. It doesn't enable buttons, so callers pair it with EnableDetailActions(true).
    for (const char16_t* name : {u"modify_read_structure_price", u"modify_edit_price",
                                 u"read_structure_price_value_control", u"edit_price_value_control"}) {
        if (CObject* shown = page.FindObject(CString(name)))
            shown->visible = true;
    }
}

// A price as the details show it, before and after an edit: the currency's
// symbol, a space, the amount with two decimals.
CString ShownPrice(const CString& code, const CString& amount)
{
    // A copy, because FormatPrice rewrites its argument and the raw amount is still needed for
    // commands and requests.
    CString value = amount;
    FormatPrice(value);
    return CurrencySymbol(code) + u" " + value;
}

// The running place of the attribute grid.
struct CGrid {
    // The next free column, 0 to 2, in the row that starts at y.
    int column = 0;
    int y = 0;

    // Moves past an entry. Three single entries take the column through 1 and 2 back to 0, and y
    // goes down by 27. Only landing on 0 starts a new row, so an entry must fit in what is left of
    // the row.
    void Advance(int columns)
    {
        column = (column + columns) % kColumns;
        if (column == 0)
            y += kRowHeight;
    }
    // Closes a partly filled row. After a full row the column is already 0 and nothing happens, so
    // no blank row appears.
    void EndRow()
    {
        if (column != 0) {
            y += kRowHeight;
            column = 0;
        }
    }
};

} // namespace

// Returns the y under the big preview. The hidden editor widgets add nothing to that height. A
// status text replaces the whole body with a message; the editors' widgets then don't exist, and
// the Open methods return without doing anything.
int CShop::BuildProductDetailPage(int y)
{
    m_bodyTop = y;
    DeleteWidgets(m_bodyWidgets);
    const CAccountState state = m_account.Snapshot();
    if (!state.statusText.IsEmpty())
        return AddErrorMessage(y, state.statusText, true);
    const CProductDetails& details = state.content.details;
    const CString& product = details.product;
    const bool chinese = m_dictionary.GetLanguage() == CDictionary::kChinese;

    PutText(*this, m_bodyWidgets, u"name", 5, y, 790, 32, 30, kCenter, details.name);
    y += 32;
    PutText(*this, m_bodyWidgets, u"discription", 5, y, 790, 54, 18, kBottom, u"    " + details.description)
        ->multiLine = true;
    y += 54;

    CGrid grid{0, y};
    // Puts one label and value pair at the grid's place and moves the grid on. The value widget is
    // named key + "_value_control", the name by which the price editor finds a price again. The
    // command stays empty except for the two account names.
    auto attribute = [&](const char16_t* key, const CString& value) {
        CString shown = value;
        CRgba colour{0, 0, 0, 255};
        int columns = 1;
        CString command;
        const CString name(key);
        if (name == u"productor" || name == u"owner") {
            // Carries the value as the server sent it, not the shown text.
            command = u"get_display_account_information;" + value;
        } else if (name == u"product") {
            columns = 2;
            colour = CRgba{100, 100, 100, 255};
        } else if (name == u"read_structure_price" || name == u"edit_price") {
            const bool edit = name == u"edit_price";
            colour = edit ? CRgba{0, 0, 255, 255} : CRgba{0, 128, 0, 255};
            // A price of "-1" marks a right that is not for sale. Each price has its own currency,
            // so the two may show different symbols.
            shown = value == u"-1"
                        ? Tr(u"Not for sale")
                        : ShownPrice(edit ? details.editCurrency : details.structureCurrency, value);
        } else {
            if (name == u"create_time" || name == u"update_time")
                FormatServerTime(shown, false, nullptr);
            // Only the Chinese page shows the sign for the sex; other languages go on to the
            // translation below.
            if (name == u"sex" && chinese && (shown == u"Male" || shown == u"Female"))
                shown = shown == u"Male" ? CString(u"\u2642") : CString(u"\u2640");
            else if (!shown.IsEmpty() && !Tr(shown).IsEmpty())
                shown = Tr(shown);
        }
        const int x = grid.column * kColumnWidth;
        PutText(*this, m_bodyWidgets, name + u"_name_control", x, grid.y, 102, 20, 17, kRight,
                Tr(GetEnglishFieldLabel(name)))
            ->textColor = colour;
        CText* text = PutText(*this, m_bodyWidgets, name + u"_value_control", x + 102, grid.y,
                              columns == 2 ? 410 : 102, 20, columns == 2 ? 17 : 18, kLeft, shown);
        text->textColor = colour;
        text->command = command;
        grid.Advance(columns);
    };
    for (const CProductDetails::CAttribute& item : details.attributes)
        attribute(item.key, item.value);
    // Starts the prices on a fresh row, which puts the structure price in column 0 and the edit
    // price in column 1. The action row below counts on these places.
    grid.EndRow();
    attribute(u"read_structure_price", details.structurePrice);
    attribute(u"edit_price", details.editPrice);
    grid.EndRow();

    // The action row: each button shown moves the next one column on.
    y = grid.y;
    int column = 0;
    // Returns whether the button was put, so that the caller can show something in its place. A
    // refused action takes no column.
    auto action = [&](const char16_t* name, bool allowed, const CString& command) {
        if (!allowed)
            return false;
        PutButton(*this, m_bodyWidgets, name, kColumnWidth * column + 47, y - 7, 100, 22, 18,
                  Tr(StartsWith(CString(name), u"buy_") ? u"Buy" : u"Edit"), command);
        ++column;
        return true;
    };
    // The command holds product, currency and price, which is what the editor needs to open.
    // CommitPriceEditor writes the same fields in the same order after a change, so keep the two
    // alike.
    action(u"modify_read_structure_price", details.mayModifyStructurePrice,
           u"modify_read_structure_price;" + product + u";" + details.structureCurrency + u";" +
               details.structurePrice);
    // The text that the user can read the structure appears only when no buy button was put and
    // the access is exactly that right.
    if (!action(u"buy_read_structure", details.mayBuyStructure, u"buy_read_structure;" + product) &&
        details.access == u"read_structure")
        PutText(*this, m_bodyWidgets, u"i_can_read_structure", kColumnWidth * column + 10, y - 5, 200, 20, 18,
                kLeft, Tr(u"I can read structure"))
            ->textColor = CRgba{0, 128, 0, 255};
    // The edit actions start under the edit price in column 1, whether or not a structure action
    // came before.
    column = 1;
    action(u"modify_edit_price", details.mayModifyEditPrice,
           u"modify_edit_price;" + product + u";" + details.editCurrency + u";" + details.editPrice);
    action(u"buy_edit", details.mayBuyEdit, u"buy_edit;" + product);

    y += kRowHeight;
    // The product id is two columns wide, so it starts a row from column 0. The grid then stands
    // at column 2 with y unchanged, and the download button goes there at 2 * 205 + 10 = 420,
    // ending at 590, short of the preview.
    grid = CGrid{0, y};
    attribute(u"product", product);
    y = grid.y;
    PutButton(*this, m_bodyWidgets, u"download", kColumnWidth * grid.column + 10, y - 5, 170, 22, 18,
              Tr(u"Download to Lumivor"), u"download;" + product);
    y += 20;

    // Placed upwards from y, beside the grid: the picture ends at y - 20, its caption fills the
    // last 20 pixels and the collect button starts at y. It has to come after the grid, when y is
    // known.
    PutServerImage(*this, m_bodyWidgets, u"without_background", 615, y - 200, 180, 180, CImage::kFitBottom,
                   ServerPath(ProductPicturePath(product, u"preview_without_background")));
    PutText(*this, m_bodyWidgets, u"without_background_text", 615, y - 20, 180, 20, 16, kCenter,
            Tr(u"Preview without background"));
    // A product already collected keeps the button in place, with another caption and disabled.
    const bool collectable = details.collectable;
    CButton* collect = PutButton(*this, m_bodyWidgets, u"collect", 615, y, 180, 22, 18,
                                 Tr(collectable ? u"Collect" : u"Collected"), u"collect;" + product);
    collect->Enable(collectable);
    y += 22;

    y += 10;
    PutServerImage(*this, m_bodyWidgets, u"big_preview", 5, y, 790, 800, CImage::kFitTop,
                   ServerPath(ProductPicturePath(product, u"big_preview")));
    y += 800;

    // The editors' widgets, hidden until an editor places and shows them.
    CCheckBox* notForSale = Place(m_bodyWidgets, AddCheckBox(), u"product_detail_not_sale", 0, 0, 100, 20);
    notForSale->text = Tr(u"Not for sale");
    notForSale->fontSize = 18;
    notForSale->textColor = CRgba{0, 128, 0, 255};
    notForSale->command = u"enable_price";
    CDropList* currency = Place(m_bodyWidgets, AddDropList(), u"product_detail_currency", 0, 0, 100, 21);
    currency->fontSize = 16;
    currency->text.Empty();
    CEdit* price = Place(m_bodyWidgets, AddEdit(), u"product_detail_price", 0, 0, 72, 22);
    price->fontSize = 18;
    price->formatFlags = kRight;
    price->text.Empty();
    // Gets its command when an editor opens, since the confirmation and the price editor each put
    // their own there.
    PutButton(*this, m_bodyWidgets, u"ok_button", 0, 0, 60, 22, 18, Tr(u"OK"), CString());
    PutButton(*this, m_bodyWidgets, u"cancel_button", 0, 0, 60, 22, 18, Tr(u"Cancel"), u"cancel_price");
    for (CObject* widget :
         {static_cast<CObject*>(notForSale), static_cast<CObject*>(currency), static_cast<CObject*>(price)}) {
        widget->background = true;
        widget->backgroundColor = CRgba{255, 255, 255, 255};
    }
    CText* confirm =
        PutText(*this, m_bodyWidgets, u"confirm", 5, y, 120, 18, 18, kRight, Tr(u"Confirm to buy."));
    confirm->textColor = CRgba{200, 0, 0, 255};
    // The result of FindObject is used without a null check because each of these names was placed
    // just above. A name added to kEditorWidgets needs its widget built here too. The confirm text
    // is not in that list, so it is hidden separately.
    for (const char16_t* name : kEditorWidgets)
        FindObject(name)->visible = false;
    confirm->visible = false;
    return y;
}

// Enables or disables the action buttons that exist and skips the rest. Visibility is left alone,
// so a hidden button stays hidden.
void CShop::EnableDetailActions(bool enable)
{
    for (const char16_t* name : kActionButtons) {
        if (CButton* button = Find<CButton>(name))
            button->Enable(enable);
    }
}

// Puts the question, OK and Cancel in the row of the buy button. All four widgets are checked
// before anything changes, so a missing one leaves the page as it was.
void CShop::OpenBuyConfirmation(const CString& kind, int x, const CString& productId)
{
    CButton* buy = Find<CButton>(u"buy_" + kind);
    CText* confirm = Find<CText>(u"confirm");
    CButton* ok = Find<CButton>(u"ok_button");
    CButton* cancel = Find<CButton>(u"cancel_button");
    if (buy == nullptr || confirm == nullptr || ok == nullptr || cancel == nullptr)
        return;
    // Keeps the other actions from opening a second editor on the shared widgets.
    EnableDetailActions(false);
    buy->visible = false;
    confirm->x = x;
    // Each widget follows the width of the one before: with x = 100, a text of 120 and an OK of
    // 60, OK is at 222 and Cancel at 284.
    ok->x = x + confirm->width + 2;
    cancel->x = x + confirm->width + ok->width + 4;
    for (CObject* widget :
         {static_cast<CObject*>(confirm), static_cast<CObject*>(ok), static_cast<CObject*>(cancel)}) {
        // The hidden buy button keeps its position, so its y still gives the row.
        widget->y = buy->y;
        widget->visible = true;
    }
    // The kind is part of the command's name and the product id is its argument.
    ok->command = u"confirm_buy_" + kind + u";" + productId;
    cancel->command = u"hide_confirm_control;" + kind;
    RedrawPage();
}

// Reverses OpenBuyConfirmation. It also works when the buy button is gone, as each widget is
// looked up and skipped if absent.
void CShop::CloseBuyConfirmation(const CString& kind)
{
    EnableDetailActions(true);
    if (CObject* buy = FindObject(u"buy_" + kind))
        buy->visible = true;
    HideWidgets(*this, kConfirmWidgets);
    RedrawPage();
}

// Opens the editor over one price's row with the currency and amount from the button's command. It
// changes nothing unless all seven widgets are found. The price goes to the server only through
// CommitPriceEditor.
void CShop::OpenPriceEditor(const CString& kind, int x, const CString& productId, const CString& currencyCode,
                            const CString& price)
{
    CButton* change = Find<CButton>(u"modify_" + kind + u"_price");
    CText* value = Find<CText>(kind + u"_price_value_control");
    CCheckBox* notForSale = Find<CCheckBox>(u"product_detail_not_sale");
    CDropList* currency = Find<CDropList>(u"product_detail_currency");
    CEdit* edit = Find<CEdit>(u"product_detail_price");
    CButton* ok = Find<CButton>(u"ok_button");
    CButton* cancel = Find<CButton>(u"cancel_button");
    if (change == nullptr || value == nullptr || notForSale == nullptr || currency == nullptr ||
        edit == nullptr || ok == nullptr || cancel == nullptr)
        return;
    EnableDetailActions(false);
    change->visible = false;
    // With "-1" the box is checked, the currency and amount are disabled, and the amount shows 0
    // instead of the marker.
    const bool forSale = price != u"-1";
    notForSale->checked = !forSale;
    currency->Enable(forSale);
    edit->Enable(forSale);
    CCurrencyItems items(*currency);
    CCurrency::FillDropList(items, currencyCode);
    edit->text = forSale ? price : CString(u"0");
    // Carries only the kind and the product id; currency and amount are read from the widgets when
    // the change is committed.
    ok->command = u"commit_modify_" + kind + u"_price;" + productId;

    // The box takes the value's place while the editor is open, and the
    // editor's row reaches under the other price's action, which goes.
    notForSale->x = value->x;
    notForSale->y = value->y;
    value->visible = false;
    // Any kind but "edit" is taken as the structure price, so the other one is then "edit".
    const CString other = kind == u"edit" ? CString(u"read_structure") : CString(u"edit");
    if (CObject* otherAction = FindObject(u"modify_" + other + u"_price"))
        otherAction->visible = false;
    // The row is currency 100, amount 72, OK 60 and Cancel 60 with small gaps, so it ends at x +
    // 297. That is more than one column of 205, which is why the other price's button has to go.
    currency->x = x;
    edit->x = x + currency->width + 3;
    ok->x = edit->x + edit->width + 1;
    cancel->x = ok->x + ok->width + 1;
    for (CObject* widget : {static_cast<CObject*>(currency), static_cast<CObject*>(edit),
                            static_cast<CObject*>(ok), static_cast<CObject*>(cancel)})
        widget->y = change->y;
    // Shown only after every position is set, and drawn by the single redraw that follows.
    for (CObject* widget :
         {static_cast<CObject*>(notForSale), static_cast<CObject*>(currency), static_cast<CObject*>(edit),
          static_cast<CObject*>(ok), static_cast<CObject*>(cancel)})
        widget->visible = true;
    RedrawPage();
}

// Leaves the value's text and the button's command alone, so the price from before the edit comes
// back. What was typed stays in the hidden widgets until OpenPriceEditor overwrites it.
void CShop::ClosePriceEditor()
{
    HideWidgets(*this, kEditorWidgets);
    ShowPriceRow(*this);
    EnableDetailActions(true);
    RedrawPage();
}

// Reads the editor, checks the amount, updates the page and queues the request, in that order. A
// refused amount returns before the shown price, the button's command or the server's data is
// touched.
void CShop::CommitPriceEditor(const CString& kind, const CString& productId)
{
    CButton* change = Find<CButton>(u"modify_" + kind + u"_price");
    CText* value = Find<CText>(kind + u"_price_value_control");
    CCheckBox* notForSale = Find<CCheckBox>(u"product_detail_not_sale");
    CDropList* currency = Find<CDropList>(u"product_detail_currency");
    CEdit* edit = Find<CEdit>(u"product_detail_price");
    if (change == nullptr || value == nullptr || notForSale == nullptr || currency == nullptr ||
        edit == nullptr)
        return;
    // Starts as the account's own currency, then goes to the lookup together with the name shown
    // in the list.
    CString code = m_account.Currency().GetCode();
    CCurrency::CodeFromDisplayName(code, currency->text);
    CString price(u"-1");
    // The price check applies only to a right that is for sale; otherwise the marker "-1" is sent
    // as it is.
    if (!notForSale->checked) {
        price = edit->text;
        const EPriceCheck check = CheckPrice(price);
        if (check != EPriceCheck::kValid) {
            // Without a window nobody can be asked, and that counts as a retry: the editor stays
            // open with the typed text. If the user declines, the editor closes with the old price
            // and nothing is queued.
            const bool retry =
                m_window == nullptr || m_window->AskRetry(Tr(u"Error"), Tr(PriceCheckMessage(check)));
            if (retry)
                return;
            HideWidgets(*this, kEditorWidgets);
            ShowPriceRow(*this);
            EnableDetailActions(true);
            RedrawPage();
            return;
        }
    }
    // The row shows the new price at once, in the same form as after a full build, before the
    // request is queued.
    value->text = notForSale->checked ? Tr(u"Not for sale") : ShownPrice(code, price);
    EnableDetailActions(true);
    HideWidgets(*this, kEditorWidgets);
    ShowPriceRow(*this);
    // Replaces the currency and price the button was built with, so opening the editor again
    // starts from the new values.
    change->command = u"modify_" + kind + u"_price;" + productId + u";" + code + u";" + price;
    RedrawPage();
    const account_request::CPriceChange newPrice{productId, code, price};
    // Each kind has its own request type with the same three fields. A kind other than "edit" goes
    // out as the structure price, matching the choice in OpenPriceEditor.
    if (kind == u"edit")
        m_account.Post(account_request::CModifyEditPrice{newPrice});
    else
        m_account.Post(account_request::CModifyReadStructurePrice{newPrice});
}
