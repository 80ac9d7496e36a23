// Our shop server over the seed's 25 products on a loopback port:
//  - BM_SearchRound: one client's search round, the scrambled search query
//    and the product_simple_information of its 20 ids, each reply checked,
//    unescaped and its records split and read;
//  - BM_ConcurrentSearch: 500 scrambled search requests from 50 connections
//    at once (each of 50 threads sends 10 in turn); none may be lost. Its
//    figure is requests_per_second;
//  - BM_Publish/<MiB>: a new user's publish of a document of that many MiB in
//    1 KiB chunks on a fresh copy of the seed (open the upload, the chunks,
//    move it to the document, publish); seconds_per_mib should not grow with
//    the size, and db_log_mib (the database and its log afterwards) should
//    stay under twice the published bytes plus 1 MiB over the seed's size,
//    which growth_mib gives;
//  - BM_SearchDuringWrongLogins/<n>: 40 connections searching, each once
//    every 200 ms (200 searches a second in all), while n others send
//    wrong-password logins one after another; search_p50_ms and
//    search_p99_ms are the searches' latencies, /0 the same searches alone.
//  Quote the figures from a run on two cores:
//      taskset -c 0,1 build/bin/bench_shop_server
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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
    explicit CShop(const std::string& name = "shop")
    {
        folder = fs::temp_directory_path() / ("lumivor_bench_" + name + "_" + std::to_string(getpid()));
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

// One page request, logged out unless a cookie is given (the scrambler's
// session is then the logged-in one): the clear reply, or empty when it
// failed its check or never came.
std::string Ask(int port, const std::string& page, const std::string& query, const std::string& cookie = "",
                std::string* raw = nullptr)
{
    std::string agent = "Mozilla/5.0 (Windows NT 6.1;)";
    CString url = WideText("/kernel_data/" + page + ".asp?" + query);
    ScrambleSeeds seeds;
    if (!ScrambleRequestUrl(agent, url, &seeds))
        return std::string();
    const RawReply reply = RawExchange(port, GetRequest(NarrowText(url), agent, cookie), 20000);
    if (raw != nullptr)
        *raw = reply.bytes;
    CString body = WideText(BodyOf(reply.bytes));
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

int64_t FileBytes(const fs::path& path)
{
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : static_cast<int64_t>(size);
}

// The shop's database and its write-ahead log together.
int64_t DatabaseBytes(const fs::path& folder)
{
    return FileBytes(folder / "shop.sqlite") + FileBytes(folder / "shop.sqlite-wal");
}

// Registers a user and takes the session's values into the scrambler;
// its cookie, or empty when refused.
std::string Register(int port, const std::string& name)
{
    SetScrambleSession(0, 0);
    const std::string reply = Ask(port, "regist", "name=" + name + "&password=Bench_pass1");
    if (reply.rfind("OK,", 0) != 0)
        return std::string();
    const size_t comma = reply.find(',', 3);
    SetScrambleSession(static_cast<int32_t>(std::stol(reply.substr(3, comma - 3))),
                       static_cast<int32_t>(std::stol(reply.substr(comma + 1))));
    return "name=" + name + ";";
}

// One publish POST of a chunk; its reply's body.
std::string PostChunk(int port, const std::string& cookie, const std::string& hex)
{
    const std::string body = "buffer=" + hex;
    return BodyOf(
        RawExchange(port,
                    "POST /kernel_data/publish_file.asp? HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie +
                        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
                    20000)
            .bytes);
}

// The hexadecimal text of a KiB chunk whose bytes depend on its index.
std::string ChunkHex(int index)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string hex(2048, '0');
    for (int i = 0; i < 1024; ++i) {
        const auto byte = static_cast<unsigned char>((index * 131 + i * 7) & 0xff);
        hex[static_cast<size_t>(2 * i)] = kDigits[byte >> 4];
        hex[static_cast<size_t>(2 * i + 1)] = kDigits[byte & 15];
    }
    return hex;
}

// A whole publish of kib KiB as the client makes it; false with the step's
// reply when a step is refused.
bool Publish(int port, const std::string& cookie, int kib, std::string& refused)
{
    const std::string id = "product_id=5EED0000-0000-4000-8000-000000000001";
    auto step = [&](const std::string& page, const std::string& query) {
        const std::string reply = Ask(port, page, query, cookie);
        if (reply != "OK")
            refused = page + " " + query.substr(0, 40) + ": " + reply;
        return reply == "OK";
    };
    if (!step("publish", "command=clear_buffer&" + id))
        return false;
    for (int k = 0; k < kib; ++k) {
        const std::string reply = PostChunk(port, cookie, ChunkHex(k));
        if (reply != "OK") {
            refused = "chunk " + std::to_string(k) + ": " + reply;
            return false;
        }
    }
    return step("publish", "command=move_buffer&dest=lumivor_data&" + id) &&
           step("publish", "command=small_items&product_name=Bench&discription=&sex=&age_group=&"
                           "occupation=&race=&style=&aspect_ratio=1&" +
                               id);
}

void BM_Publish(benchmark::State& state)
{
    const int mib = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto shop = std::make_unique<CShop>("publish");
        if (!shop->server || !shop->server->Started()) {
            state.SkipWithError("the seeded server did not start");
            return;
        }
        const int port = shop->server->HttpPort();
        const uint64_t now = static_cast<uint64_t>(std::time(nullptr));
        SetScrambleNetworkTime(static_cast<uint32_t>(now), now);
        const std::string cookie = Register(port, "bench_publisher");
        const int64_t before = DatabaseBytes(shop->folder);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        std::string refused;
        const bool published = !cookie.empty() && Publish(port, cookie, mib * 1024, refused);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        const int64_t after = DatabaseBytes(shop->folder);
        SetScrambleSession(0, 0);
        shop.reset();
        state.ResumeTiming();
        if (!published) {
            state.SkipWithError(("the publish was refused: " + refused).c_str());
            return;
        }
        constexpr double kMiB = 1024.0 * 1024.0;
        state.counters["seconds_per_mib"] = seconds / mib;
        state.counters["db_log_mib"] = static_cast<double>(after) / kMiB;
        state.counters["growth_mib"] = static_cast<double>(after - before) / kMiB;
        state.counters["growth_limit_mib"] = 2.0 * mib + 1.0;
    }
}
BENCHMARK(BM_Publish)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Arg(64)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

constexpr int kSearchers = 40;
constexpr int kSearchesEach = 25;
constexpr auto kSearchPeriod = std::chrono::milliseconds(200);

double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

void BM_SearchDuringWrongLogins(benchmark::State& state)
{
    if (!StartShop(state))
        return;
    const int port = Shop().server->HttpPort();
    std::vector<double> latencies;
    int64_t lost = 0;
    std::atomic<int64_t> wrongLogins{0};
    const auto wrongLoginClients = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::atomic<bool> searching{true};
        std::vector<std::thread> attackers;
        for (int c = 0; c < wrongLoginClients; ++c) {
            attackers.emplace_back([&] {
                while (searching.load()) {
                    Ask(port, "login", "name=alice_painter&password=Wrong_guess1");
                    wrongLogins.fetch_add(1);
                }
            });
        }
        std::vector<std::vector<double>> times(kSearchers);
        std::vector<std::thread> searchers;
        std::atomic<int> answered{0};
        const auto begin = std::chrono::steady_clock::now();
        for (int c = 0; c < kSearchers; ++c) {
            searchers.emplace_back([&, c] {
                // The connections' searches are spread evenly over the period.
                auto next = begin + kSearchPeriod * c / kSearchers;
                for (int r = 0; r < kSearchesEach; ++r, next += kSearchPeriod) {
                    std::this_thread::sleep_until(next);
                    const auto start = std::chrono::steady_clock::now();
                    const bool ok = Ask(port, "search", kSearchQuery).rfind("OK,25,", 0) == 0;
                    times[static_cast<size_t>(c)].push_back(
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                            .count());
                    answered.fetch_add(ok ? 1 : 0);
                }
            });
        }
        for (std::thread& searcher : searchers)
            searcher.join();
        searching.store(false);
        for (std::thread& attacker : attackers)
            attacker.join();
        for (const std::vector<double>& some : times)
            latencies.insert(latencies.end(), some.begin(), some.end());
        lost += kSearchers * kSearchesEach - answered.load();
    }
    state.counters["search_p50_ms"] = Percentile(latencies, 0.50);
    state.counters["search_p99_ms"] = Percentile(latencies, 0.99);
    state.counters["wrong_logins"] = static_cast<double>(wrongLogins.load());
    state.counters["lost"] = static_cast<double>(lost);
    if (lost != 0)
        state.SkipWithError("searches were lost");
}
BENCHMARK(BM_SearchDuringWrongLogins)
    ->Arg(0)
    ->Arg(10)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
