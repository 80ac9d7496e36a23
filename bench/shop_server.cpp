// Our shop server over the seed's 25 products on a loopback port:
//  - BM_SearchRound: one client's search round, the scrambled search query
//    and the product_simple_information of its 20 ids, each reply checked,
//    unescaped and its records split and read;
//  - BM_ConcurrentSearch: 500 scrambled search requests from 50 connections
//    at once (each of 50 threads sends 10 in turn); none may be lost. Its
//    figure is requests_per_second; quote it from a run on two cores:
//      taskset -c 0,1 build/bin/bench_shop_server
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/text/text_utilities.h"
#include "platform/program_folder.h"
#include "shop/protocol/scrambler.h"
#include "shop/server/tests/server_process.h"

namespace {

namespace fs = std::filesystem;

constexpr int kConnections = 50;
constexpr int kRequestsPerConnection = 10;

// The seeded shop and its server, made once for the program.
struct CShop {
    CShop()
    {
        folder = fs::temp_directory_path() / ("lumivor_bench_shop_" + std::to_string(getpid()));
        fs::remove_all(folder);
        const std::string seed =
            (ProgramFolder() / "make_shop_seed").string() + " '" + folder.string() + "' >/dev/null";
        if (std::system(seed.c_str()) == 0)
            server = std::make_unique<ServerProcess>(std::vector<std::string>{"--state", folder.string()});
    }
    ~CShop()
    {
        server.reset();
        fs::remove_all(folder);
    }
    fs::path folder;
    std::unique_ptr<ServerProcess> server;
};

CShop& Shop()
{
    static CShop shop;
    return shop;
}

// One logged-out page request: the clear reply, or empty when it failed its
// check or never came.
std::string Ask(int port, const std::string& page, const std::string& query)
{
    std::string agent = "Mozilla/5.0 (Windows NT 6.1;)";
    CString url = WideText("/kernel_data/" + page + ".asp?" + query);
    ScrambleSeeds seeds;
    if (!ScrambleRequestUrl(agent, url, &seeds))
        return std::string();
    CString body = WideText(BodyOf(RawExchange(port, GetRequest(NarrowText(url), agent)).bytes));
    if (!CheckScrambledReply(body, seeds))
        return std::string();
    return NarrowText(body);
}

const std::string kSearchQuery = "discription=&key_only_in_product_name=0&productor=&sex=&age_group=&"
                                 "occupation=&race=&style=&create_time=&"
                                 "last_modify_time=&aspect_ratio=&read_structure_price=&edit_price=&page=0";

bool StartShop(benchmark::State& state)
{
    if (!Shop().server || !Shop().server->Started()) {
        state.SkipWithError("the seeded server did not start");
        return false;
    }
    const uint64_t now = static_cast<uint64_t>(std::time(nullptr));
    SetScrambleNetworkTime(static_cast<uint32_t>(now), now);
    SetScrambleSession(0, 0);
    return true;
}

void BM_SearchRound(benchmark::State& state)
{
    if (!StartShop(state))
        return;
    const int port = Shop().server->HttpPort();
    for (auto _ : state) {
        const std::string search = Ask(port, "search", kSearchQuery);
        if (search.rfind("OK,25,", 0) != 0) {
            state.SkipWithError("search failed");
            return;
        }
        CString ids = WideText(search.substr(6));
        EscapeText(ids);
        const std::string records = Ask(port, "product_simple_information", "product_id=" + NarrowText(ids));
        TSegmentArray<CString> items;
        SplitString(items, WideText(records.substr(3)), u';');
        int read = 0;
        for (int i = 0; i < items.GetCount(); ++i) {
            CString name;
            if (FindKeyValue(name, CString(u"product_name"), items[i], u"+-_%."))
                ++read;
        }
        if (read != 20) {
            state.SkipWithError("fewer than 20 records");
            return;
        }
    }
}
BENCHMARK(BM_SearchRound)->Unit(benchmark::kMillisecond);

void BM_ConcurrentSearch(benchmark::State& state)
{
    if (!StartShop(state))
        return;
    const int port = Shop().server->HttpPort();
    int64_t lost = 0;
    for (auto _ : state) {
        std::atomic<int> answered{0};
        std::vector<std::thread> clients;
        for (int c = 0; c < kConnections; ++c) {
            clients.emplace_back([&] {
                for (int r = 0; r < kRequestsPerConnection; ++r) {
                    if (Ask(port, "search", kSearchQuery).rfind("OK,25,", 0) == 0)
                        answered.fetch_add(1);
                }
            });
        }
        for (std::thread& client : clients)
            client.join();
        lost += kConnections * kRequestsPerConnection - answered.load();
    }
    state.counters["requests_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kConnections * kRequestsPerConnection,
                           benchmark::Counter::kIsRate);
    state.counters["lost"] = static_cast<double>(lost);
    if (lost != 0)
        state.SkipWithError("requests were lost");
}
BENCHMARK(BM_ConcurrentSearch)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace
