// The kinds of the shop's pages that come from the server, and a page as a
// value: its kind with its argument. Each kind has a loader on the account
// thread (shop/account/page_loaders.cpp) and a body on the shop page
// (shop/pages/product_list_page.cpp).
//
// Threads: plain values; any thread.
#pragma once

#include <cstdint>

#include "platform/wide_string.h"

enum class EShopPage : int32_t {
    // The products the criteria find.
    Search,
    // A list of the own account: its argument is the list type ("me",
    // "my_favorite", "i_producted", "i_own", "my_structure", "account_bill").
    MyAccount,
    // A product's details: its argument is the product id.
    ProductDetail,
    // Another user's account and products: its argument is the user name.
    UserAccount,
};

// A page of the shop: its kind and its argument (empty for a search).
struct CShopPage {
    EShopPage kind = EShopPage::Search;
    CString argument;

    bool operator==(const CShopPage&) const = default;
};
