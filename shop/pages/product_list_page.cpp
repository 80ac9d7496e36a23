// The shop page's side of each kind of server page, one row each: the
// command word that opens it and the body built from the account's state once the page loaded (the account's
// side of each kind is its loader, shop/account/page_loaders.cpp). Then two
// of the bodies: the product list (a grid of cells built empty when the
// search's ids arrive, filled as the product records follow) and another
// painter's account with that user's products. Each cell's widgets carry the
// cell's product id in their names, so that a lookup by name finds that
// cell's own.
//
// Threads: the page's thread.
#include <algorithm>

#include "foundation/maths/small_helpers.h"
#include "foundation/text/dictionary.h"
#include "foundation/text/text_utilities.h"
#include "shop/account/account.h"
#include "shop/pages/body_texts.h"
#include "shop/pages/body_widgets.h"
#include "shop/pages/shop_page.h"

using namespace NExplorer;
using namespace body_widgets;

namespace {

// Cuts a wrapped text at the end of a word, marked with "...", until its
// lines fit the height of its box (a single word too long stays whole).
void CutToFit(CText& text)
{
    // The text is measured again on every pass, since the previous cut changed the wrapping. Each
    // cut removes a space and the dots add none, so the loop ends.
    for (;;) {
        const CTextExtent extent = text.GetTextExtent();
        // An extent without width leaves nothing to cut. The text has to end strictly above the
        // bottom of its box; touching it still counts as too tall.
        if (extent.right <= extent.left || extent.bottom < extent.boxBottom)
            return;
        // The last word goes together with the dots of the previous cut, so dots don't pile up:
        // "red silk dress" becomes "red silk...", then "red...".
        const int space = text.text.ReverseFind(u' ');
        // Position 0 is refused too, because a cut at a leading space would leave nothing but the
        // dots.
        if (space <= 0)
            return;
        text.text = text.text.Left(space) + u"...";
    }
}

// Row height of both grids. In a search cell the owner line is the lowest text, from 244 to 266,
// which leaves 10 units free; a further line needs a larger value.
constexpr int kRowHeight = 276;
constexpr int kProductsPerPage = 20;

} // namespace

// Read in two ways: BuildPageBody looks up a row by its kind, RunPageWord by its opening word.
std::span<const CShop::CPageBody> CShop::PageBodies()
{
    // Static, because the returned span points into this array. The search row fills its cells
    // right after building them, so records that have already arrived show again after a rebuild.
    static const CPageBody kBodies[] = {
        {EShopPage::Search, u"go",
         [](CShop& s, int y) { return s.FillSearchResults(y, s.BuildSearchResultPage(y)); }},
        {EShopPage::MyAccount, u"get_my_account", [](CShop& s, int y) { return s.BuildMyAccountPage(y); }},
        {EShopPage::ProductDetail, u"get_product_detail_information",
         [](CShop& s, int y) { return s.BuildProductDetailPage(y); }},
        {EShopPage::UserAccount, u"get_display_account_information",
         [](CShop& s, int y) { return s.BuildDisplayAccountPage(y); }},
    };
    return kBodies;
}

int CShop::BuildPageBody(int y)
{
    // Takes the kind the account holds at this moment; a caller that already knows its page uses
    // the other overload.
    return BuildPageBody(m_account.Snapshot().page.kind, y);
}

int CShop::BuildPageBody(EShopPage kind, int y)
{
    const std::span<const CPageBody> bodies = PageBodies();
    const auto body =
        std::find_if(bodies.begin(), bodies.end(), [kind](const CPageBody& row) { return row.kind == kind; });
    // A kind without a row adds nothing, and the footer then starts where the body would have.
    return body != bodies.end() ? body->build(*this, y) : y;
}

// Builds the cells from the ids alone. Price, clicks, name and owner stay empty until
// FillSearchResults finds these widgets by name and writes the records into them.
int CShop::BuildSearchResultPage(int y)
{
    // Kept for the CCardsLoaded event, which passes it to FillSearchResults as the place for an
    // error message.
    m_bodyTop = y;
    // The old widgets go first, since the new ones may reuse the same names when an id appears
    // again.
    DeleteWidgets(m_bodyWidgets);
    // One snapshot serves the whole build, so status, cards and server base belong together, and
    // the references into it hold until the return.
    const CAccountState state = m_account.Snapshot();
    if (!state.statusText.IsEmpty())
        return AddErrorMessage(y, state.statusText, true);
    const std::vector<CProductCard>& cards = state.content.cards;
    if (cards.empty())
        return AddErrorMessage(y, Tr(m_account.IsTransferring() ? u"Searching..." : u"Found nothing!"),
                               false);
    const CString base = state.server.base;
    for (size_t n = 0; n < cards.size(); ++n) {
        const CString& p = cards[n].id;
        const int x = CardX(static_cast<int>(n));
        const int top = CardY(static_cast<int>(n), y, kRowHeight);
        // The part before ";" must equal the opening word of the ProductDetail row in PageBodies,
        // or RunPageWord won't recognise the click.
        const CString command = u"get_product_detail_information;" + p;
        PutCardFrame(*this, m_bodyWidgets, p, x, top, kRowHeight);
        PutCardPicture(*this, m_bodyWidgets, p, x, top, base);
        // Price and clicks share one rectangle, the first aligned left and the second right.
        PutText(*this, m_bodyWidgets, u"price_" + p, x + 5, top + 180, 170, 22, 17, kLeft, CString())
            ->command = command;
        CText* clicks =
            PutText(*this, m_bodyWidgets, u"clicks_" + p, x + 5, top + 180, 170, 22, 17, kRight, CString());
        clicks->textColor = CRgba{80, 30, 0, 255};
        clicks->command = command;
        CText* name = PutText(*this, m_bodyWidgets, u"name_and_discription_" + p, x + 5, top + 202, 170, 38,
                              18, kLeft, CString());
        name->multiLine = true;
        name->command = command;
        PutText(*this, m_bodyWidgets, u"owner_" + p, x + 5, top + 244, 170, 22, 20, kLeft, CString())
            ->textColor = CRgba{0, 50, 50, 255};
    }
    return BuildPagingBar(y + CardGridHeight(static_cast<int>(cards.size()), kRowHeight), CString(u"search"),
                          kProductsPerPage);
}

// Changes existing cells and can therefore run again whenever more records arrive. Cells have a
// fixed size, so the bottom is handed back as it came and the footer needn't move.
int CShop::FillSearchResults(int top, int bottom)
{
    const CAccountState state = m_account.Snapshot();
    if (!state.statusText.IsEmpty()) {
        DeleteWidgets(m_bodyWidgets);
        AddErrorMessage(top, state.statusText, true);
        return bottom;
    }
    const CString symbol = m_account.Currency().GetSymbol();
    for (const CProductCard& card : state.content.cards) {
        const CString& id = card.id;
        CText* price = Find<CText>(u"price_" + id);
        CText* clicks = Find<CText>(u"clicks_" + id);
        CText* name = Find<CText>(u"name_and_discription_" + id);
        CText* owner = Find<CText>(u"owner_" + id);
        if (!card.hasRecord || price == nullptr || clicks == nullptr || name == nullptr || owner == nullptr)
            continue; // no record yet, or not a cell of this page
        // "-1.00" marks a price that isn't offered and is compared as text. The structure price
        // wins: "-1.00" with an edit price of "250.00" shows 250.00 in green, and two "-1.00" show
        // "Not for sale".
        if (card.structurePrice != u"-1.00") {
            price->textColor = CRgba{0, 0, 255, 255};
            price->text = symbol + u" " + card.structurePrice;
        } else if (card.editPrice != u"-1.00") {
            price->textColor = CRgba{0, 128, 0, 255};
            price->text = symbol + u" " + card.editPrice;
        } else {
            price->textColor = CRgba{64, 64, 0, 255};
            price->text = Tr(u"Not for sale");
        }
        clicks->text = card.clicks + Tr(u" clicks");
        // Starts from the record's full name each time, so a repeated fill doesn't shorten a text
        // that was already cut.
        name->text = card.name;
        if (!card.description.IsEmpty())
            name->text += u" -- " + card.description;
        CutToFit(*name);
        owner->text = Tr(u"Owner: ") + card.owner;
        // Set here and not at build time, because the owner is known only once the record is
        // there.
        owner->command = u"get_display_account_information;" + card.owner;
    }
    return bottom;
}

// Needs no separate fill step: the user's products are in the same snapshot as the account. The
// four text rows take 32, 38, 20 and 20 units, so the grid starts 110 below the given y.
int CShop::BuildDisplayAccountPage(int y)
{
    m_bodyTop = y;
    DeleteWidgets(m_bodyWidgets);
    const CAccountState state = m_account.Snapshot();
    if (!state.statusText.IsEmpty())
        return AddErrorMessage(y, state.statusText, true);
    const CUserAccount& user = state.content.user;
    PutText(*this, m_bodyWidgets, u"name", 5, y, 790, 32, 30, kCenter, user.name);
    y += 32;
    PutText(*this, m_bodyWidgets, u"introduction", 5, y, 790, 38, 18, kBottom, u"    " + user.introduction)
        ->multiLine = true;
    y += 38;
    PutText(*this, m_bodyWidgets, u"contact", 5, y, 790, 20, 18, kLeft,
            Tr(u"Contact: ") + (user.contact.IsEmpty() ? Tr(u"(None)") : user.contact));
    y += 20;
    // A copy, since FormatServerTime rewrites its argument and the snapshot is const.
    CString registTime = user.registTime;
    FormatServerTime(registTime, false, nullptr);
    PutText(*this, m_bodyWidgets, u"regist_time", 5, y, 790, 20, 18, kRight,
            Tr(u"Registration time: ") + registTime);
    y += 20;
    // The account keeps the reply's "total_count" as the result total that
    // the paging bar reads.

    const std::vector<CAccountProduct>& products = user.products;
    const CString base = state.server.base;
    for (size_t n = 0; n < products.size(); ++n) {
        const CAccountProduct& item = products[n];
        const int x = CardX(static_cast<int>(n));
        const int top = CardY(static_cast<int>(n), y, kRowHeight);
        const CString& p = item.id;
        PutCardFrame(*this, m_bodyWidgets, p, x, top, kRowHeight);
        PutCardPicture(*this, m_bodyWidgets, p, x, top, base);
        PutText(*this, m_bodyWidgets, u"name_control_" + p, x + 5, top + 180, 170, 20, 18, kCenter, item.name)
            ->command = u"get_product_detail_information;" + p;
        const struct {
            const char16_t* name;
            const char16_t* label;
            CRgba colour;
            bool checked;
        } boxes[] = {
            {u"productor_checkbox_", u"He/She is the author", {64, 64, 0, 255}, item.productor},
            {u"owner_checkbox_", u"He/She is owner", {0, 0, 255, 255}, item.owner},
            {u"read_structure_checkbox_", u"He/She can read structure", {0, 128, 0, 255}, item.readStructure},
        };
        // The boxes stack at 200, 220 and 240 below the cell's top and end at 260, inside the row
        // height of 276.
        for (size_t b = 0; b < std::size(boxes); ++b) {
            CCheckBox* box = Place(m_bodyWidgets, AddCheckBox(), boxes[b].name + p, x + 5,
                                   top + 200 + 20 * static_cast<int>(b), 170, 20);
            box->fontSize = 16;
            box->text = Tr(boxes[b].label);
            box->textColor = boxes[b].colour;
            box->checked = boxes[b].checked;
            // The boxes only show the user's rights and can't be ticked here.
            box->Enable(false);
        }
    }
    return BuildPagingBar(y + CardGridHeight(static_cast<int>(products.size()), kRowHeight),
                          CString(u"display_account"), kProductsPerPage);
}
