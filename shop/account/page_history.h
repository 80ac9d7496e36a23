// The shop's page history: the last 100 pages the user saw, for the tool
// bar's Back and Forward. Entry n lives in slot n modulo 100; the count grows
// past 100 and Back stops at the oldest page still held. Recording a page
// after going back drops the pages ahead of it.
//
// Threads: a plain value; its owner (the account) guards it.
#pragma once

#include <array>
#include <cstdint>

#include "document/file/product_information.h"
#include "platform/wide_string.h"
#include "shop/account/shop_page_kinds.h"

// One page of the shop as it was requested, with the criteria of a search
// and the number of a list's page.
struct CPageHistoryItem {
    CShopPage shown;
    CProductInformation criteria;
    int32_t page = 0;
};

class CPageHistory {
public:
    static constexpr int32_t kSize = 100;

    // Count 0, position -1.
    void Clear();
    // The page after the current one; the forward part goes.
    void Record(const CPageHistoryItem& item);
    bool CanGoBack() const;
    bool CanGoForward() const;
    // Moves one page; false, unmoved, when there is none.
    bool Back();
    bool Forward();
    // The shown page, or null with none.
    const CPageHistoryItem* Current() const;

    int32_t Count() const { return m_count; }
    int32_t Position() const { return m_position; }

private:
    std::array<CPageHistoryItem, kSize> m_items;
    int32_t m_count = 0;
    int32_t m_position = -1;
};
