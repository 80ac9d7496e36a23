// Placeholders of the page bodies until their builders land: each body is
// empty and each operation does nothing.
#include "shop/pages/shop_page.h"

int CShop::BuildPageBody(int y)
{
    return y;
}

int CShop::BuildSearchResultPage(int y)
{
    return y;
}

int CShop::FillSearchResults(int, int bottom)
{
    return bottom;
}

int CShop::BuildDisplayAccountPage(int y)
{
    return y;
}

int CShop::BuildProductDetailPage(int y)
{
    return y;
}

void CShop::EnableDetailActions(bool) {}

void CShop::OpenPriceEditor(const CString&, int, const CString&, const CString&, const CString&) {}

void CShop::CommitPriceEditor(const CString&, const CString&) {}

void CShop::ClosePriceEditor() {}

void CShop::OpenBuyConfirmation(const CString&, int, const CString&) {}

void CShop::CloseBuyConfirmation(const CString&) {}

int CShop::BuildMyAccountPage(int y)
{
    return y;
}

void FormatPrice(CString&) {}

void BuildVipItemText(CString&, int32_t, const CString&, const CString&) {}
