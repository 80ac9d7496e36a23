// A full search round of the account against our shop server on loopback:
// the search query built from the criteria and scrambled, the server's
// answer unscrambled and checked, then the product_simple_information
// request for the 20 ids of the page and its 20 records split apart. The
// server runs as its own program over a seeded database of 25 products.
#include <benchmark/benchmark.h>

#include <algorithm>

#include <ctime>

#include "foundation/containers/segment_array.h"
#include "foundation/text/text_utilities.h"
#include "shop/account/account.h"
#include "shop/account/tests/scripted_shop.h"
#include "shop/account/tests/seeded_shop.h"
#include "shop/protocol/scrambler.h"

namespace {

void BM_SearchRound(benchmark::State& state)
{
    CSeededShop shop;
    if (!shop.Started()) {
        state.SkipWithError("the shop server did not start");
        return;
    }
    const uint32_t now = static_cast<uint32_t>(time(nullptr));
    SetScrambleNetworkTime(now, now);
    CBoxShell shell;
    CRecordingView view;
    CAccount account(shell, &view);
    account.SetServerInformation(TestServerInformation(shop.Base(), true));
    if (!account.Login(CString(u"bob_buyer"), CString(u"Pass_word1"), 0)) {
        state.SkipWithError("the login was refused");
        return;
    }
    int64_t records = 0;
    for (auto _ : state) {
        account.LoadShopPage(CShopPage{}, account_request::CPaging{false, 0, true});
        const CAccountState result = account.Snapshot();
        const auto& cards = result.content.cards;
        const int64_t filled = std::count_if(cards.begin(), cards.end(),
                                             [](const CProductCard& card) { return card.hasRecord; });
        if (filled != 20) {
            state.SkipWithError("the page does not hold 20 records");
            break;
        }
        records += filled;
        view.Clear();
    }
    state.counters["records"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SearchRound)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
