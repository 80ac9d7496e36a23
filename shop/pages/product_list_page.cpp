// The body selector and two bodies of the shop's page: the product list (a
// grid of cells built empty when the search's ids arrive, filled as the
// product records follow) and another painter's account with that user's
// products. Each cell's widgets carry the cell's product id in their names,
// so that a lookup by name finds that cell's own.
//
// Threads: the page's thread.
#include "foundation/maths/small_helpers.h"
#include "foundation/text/dictionary.h"
#include "foundation/text/text_utilities.h"
#include "shop/account/account.h"
#include "shop/pages/account_records.h"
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
    for (;;) {
        const CTextExtent extent = text.GetTextExtent();
        if (extent.right <= extent.left || extent.bottom < extent.boxBottom)
            return;
        const int space = text.text.ReverseFind(u' ');
        if (space <= 0)
            return;
        text.text = text.text.Left(space) + u"...";
    }
}

constexpr int kColumns = 4;
constexpr int kCellPitch = 200;
constexpr int kCellLeft = 10;
constexpr int kRowHeight = 276;
constexpr int kProductsPerPage = 20;

int CellX(int n)
{
    return (n % kColumns) * kCellPitch + kCellLeft;
}

int CellY(int n, int top)
{
    return (n / kColumns) * kRowHeight + top;
}

// The rows a grid of that many cells takes.
int GridHeight(int cells)
{
    return (cells + kColumns - 1) / kColumns * kRowHeight;
}

std::vector<CString> SplitIds(const CString& text)
{
    std::vector<CString> ids;
    int start = 0;
    while (start <= text.GetLength()) {
        int end = text.Find(u',', start);
        if (end < 0)
            end = text.GetLength();
        if (end > start)
            ids.push_back(text.Mid(start, end - start));
        start = end + 1;
    }
    return ids;
}

} // namespace

int CShop::BuildPageBody(int y)
{
    const CAccountState state = m_account.Snapshot();
    if (!state.productId.IsEmpty())
        return BuildProductDetailPage(y);
    if (!state.accountName.IsEmpty())
        return BuildDisplayAccountPage(y);
    if (!state.listType.IsEmpty())
        return BuildMyAccountPage(y);
    return FillSearchResults(y, BuildSearchResultPage(y));
}

int CShop::BuildSearchResultPage(int y)
{
    m_bodyTop = y;
    DeleteWidgets(m_bodyWidgets);
    const CAccountState state = m_account.Snapshot();
    if (!state.statusText.IsEmpty())
        return AddErrorMessage(y, state.statusText, true);
    if (state.firstReply.IsEmpty())
        return AddErrorMessage(y, Tr(m_account.IsTransferring() ? u"Searching..." : u"Found nothing!"),
                               false);
    const std::vector<CString> ids = SplitIds(state.firstReply);
    const CString base = state.server.base;
    for (size_t n = 0; n < ids.size(); ++n) {
        const CString& p = ids[n];
        const int x = CellX(static_cast<int>(n));
        const int top = CellY(static_cast<int>(n), y);
        const CString command = u"get_product_detail_information;" + p;
        PutCardBackground(*this, m_bodyWidgets, u"background_" + p, x - 1, top - 1, 182, 274, command);
        CImage* image =
            PutServerImage(*this, m_bodyWidgets, u"image_" + p, x, top, 180, 180, CImage::kFitBottom,
                           base + ProductPicturePath(p, u"preview_with_background"));
        image->command = command;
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
    return BuildPagingBar(y + GridHeight(static_cast<int>(ids.size())), CString(u"search"), kProductsPerPage);
}

int CShop::FillSearchResults(int top, int bottom)
{
    const CAccountState state = m_account.Snapshot();
    if (!state.statusText.IsEmpty()) {
        DeleteWidgets(m_bodyWidgets);
        AddErrorMessage(top, state.statusText, true);
        return bottom;
    }
    TSegmentArray<CString> records;
    SplitString(records, state.secondReply, u';');
    const CString symbol = m_account.Currency().GetSymbol();
    for (int r = 0; r < records.GetCount(); ++r) {
        const CString& record = records[r];
        const CString id = ReadReplyValue(record, u"product_id");
        CText* price = Find<CText>(u"price_" + id);
        CText* clicks = Find<CText>(u"clicks_" + id);
        CText* name = Find<CText>(u"name_and_discription_" + id);
        CText* owner = Find<CText>(u"owner_" + id);
        if (id.IsEmpty() || price == nullptr || clicks == nullptr || name == nullptr || owner == nullptr)
            continue; // not a cell of this page
        const CString structurePrice = ReadReplyValue(record, u"read_structure_price");
        const CString editPrice = ReadReplyValue(record, u"edit_price");
        if (structurePrice != u"-1.00") {
            price->textColor = CRgba{0, 0, 255, 255};
            price->text = symbol + u" " + structurePrice;
        } else if (editPrice != u"-1.00") {
            price->textColor = CRgba{0, 128, 0, 255};
            price->text = symbol + u" " + editPrice;
        } else {
            price->textColor = CRgba{64, 64, 0, 255};
            price->text = Tr(u"Not for sale");
        }
        clicks->text = ReadReplyValue(record, u"clicks") + Tr(u" clicks");
        const CString description = ReadReplyValue(record, u"discription");
        name->text = ReadReplyValue(record, u"product_name");
        if (!description.IsEmpty())
            name->text += u" -- " + description;
        CutToFit(*name);
        const CString ownerName = ReadReplyValue(record, u"owner");
        owner->text = Tr(u"Owner: ") + ownerName;
        owner->command = u"get_display_account_information;" + ownerName;
    }
    return bottom;
}

int CShop::BuildDisplayAccountPage(int y)
{
    m_bodyTop = y;
    DeleteWidgets(m_bodyWidgets);
    const CAccountState state = m_account.Snapshot();
    if (!state.statusText.IsEmpty())
        return AddErrorMessage(y, state.statusText, true);
    const CString& reply = state.firstReply;
    PutText(*this, m_bodyWidgets, u"name", 5, y, 790, 32, 30, kCenter, ReadReplyValue(reply, u"name"));
    y += 32;
    PutText(*this, m_bodyWidgets, u"introduction", 5, y, 790, 38, 18, kBottom,
            u"    " + ReadReplyValue(reply, u"introduction"))
        ->multiLine = true;
    y += 38;
    const CString contact = ReadReplyValue(reply, u"contact");
    PutText(*this, m_bodyWidgets, u"contact", 5, y, 790, 20, 18, kLeft,
            Tr(u"Contact: ") + (contact.IsEmpty() ? Tr(u"(None)") : contact));
    y += 20;
    CString registTime = ReadReplyValue(reply, u"regist_time");
    FormatServerTime(registTime, false, nullptr);
    PutText(*this, m_bodyWidgets, u"regist_time", 5, y, 790, 20, 18, kRight,
            Tr(u"Registration time: ") + registTime);
    y += 20;
    // The account keeps the reply's "total_count" as the result total that
    // the paging bar reads.

    const std::vector<CAccountProduct> products = ReadAccountProducts(reply);
    const CString base = state.server.base;
    for (size_t n = 0; n < products.size(); ++n) {
        const CAccountProduct& item = products[n];
        const int x = CellX(static_cast<int>(n));
        const int top = CellY(static_cast<int>(n), y);
        const CString& p = item.id;
        const CString command = u"get_product_detail_information;" + p;
        PutCardBackground(*this, m_bodyWidgets, u"background_" + p, x - 1, top - 1, 182, 274, command);
        PutServerImage(*this, m_bodyWidgets, u"image_" + p, x, top, 180, 180, CImage::kFitBottom,
                       base + ProductPicturePath(p, u"preview_with_background"))
            ->command = command;
        PutText(*this, m_bodyWidgets, u"name_control_" + p, x + 5, top + 180, 170, 20, 18, kCenter, item.name)
            ->command = command;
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
        for (size_t b = 0; b < std::size(boxes); ++b) {
            CCheckBox* box = Place(m_bodyWidgets, AddCheckBox(), boxes[b].name + p, x + 5,
                                   top + 200 + 20 * static_cast<int>(b), 170, 20);
            box->fontSize = 16;
            box->text = Tr(boxes[b].label);
            box->textColor = boxes[b].colour;
            box->checked = boxes[b].checked;
            box->Enable(false);
        }
    }
    return BuildPagingBar(y + GridHeight(static_cast<int>(products.size())), CString(u"display_account"),
                          kProductsPerPage);
}
