// HTTPS: the cost of minting a leaf certificate for a new server name (the
// price of the first request to each host with the certificate authority on),
// of a leaf found in the cache, and of reading a ClientHello.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "io/BkTLSAuthority.h"
#include "io/BkTLSClientHello.h"

using namespace blinket;

namespace {

// One authority in a private folder for the whole run.
TBkTLSAuthority& Authority() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/blinket-bench-ca-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) std::abort();
        return std::string(pattern) + "/";
    }();
    static std::unique_ptr<TBkTLSAuthority> authority = TBkTLSAuthority::Open(folder);
    return *authority;
}

void BM_MintLeafForNewName(benchmark::State& state) {
    TBkTLSAuthority& authority = Authority();
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(authority.MintLeaf("host" + std::to_string(i++) + ".example"));
}
BENCHMARK(BM_MintLeafForNewName)->Unit(benchmark::kMicrosecond);

void BM_LeafFromCache(benchmark::State& state) {
    TBkTLSAuthority& authority = Authority();
    for (int i = 0; i < 300; ++i) authority.LeafFor("cached" + std::to_string(i) + ".example");
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(authority.LeafFor("cached" + std::to_string(i++ % 300) + ".example"));
}
BENCHMARK(BM_LeafFromCache)->Unit(benchmark::kMicrosecond);

void BM_ReadClientHello(benchmark::State& state) {
    // A 517-byte hello of the usual shape: fixed fields, a name, padding.
    std::vector<std::uint8_t> body = {3, 3};
    body.insert(body.end(), 32, 1);
    body.push_back(0);
    body.insert(body.end(), {0, 4, 0x13, 1, 0x13, 2, 1, 0});
    const std::string name = "ads.tracker.example";
    std::vector<std::uint8_t> sni = {0, 0, 0, static_cast<std::uint8_t>(name.size() + 5), 0,
                                     static_cast<std::uint8_t>(name.size() + 3), 0, 0,
                                     static_cast<std::uint8_t>(name.size())};
    sni.insert(sni.end(), name.begin(), name.end());
    std::vector<std::uint8_t> padding = {0, 21, 1, 0x90};
    padding.insert(padding.end(), 0x190, 0);
    const std::size_t extensions = sni.size() + padding.size();
    body.push_back(static_cast<std::uint8_t>(extensions >> 8));
    body.push_back(static_cast<std::uint8_t>(extensions));
    body.insert(body.end(), sni.begin(), sni.end());
    body.insert(body.end(), padding.begin(), padding.end());
    std::vector<std::uint8_t> wire = {22, 3, 1, static_cast<std::uint8_t>((body.size() + 4) >> 8),
                                      static_cast<std::uint8_t>(body.size() + 4), 1, 0,
                                      static_cast<std::uint8_t>(body.size() >> 8), static_cast<std::uint8_t>(body.size())};
    wire.insert(wire.end(), body.begin(), body.end());
    for (auto _ : state) {
        TBkTLSClientHelloReader reader;
        if (reader.Append(wire.data(), wire.size()) != TBkTLSClientHelloReader::TState::Complete) std::abort();
        benchmark::DoNotOptimize(reader.ServerName());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wire.size()));
}
BENCHMARK(BM_ReadClientHello);

}  // namespace

BENCHMARK_MAIN();
