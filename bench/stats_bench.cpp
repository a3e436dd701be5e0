// Statistics: what counting costs a worker per hit (one thread, and eight at
// once on the sharded counter), and what 1,000,000 hits over 10,000 hosts cost
// the flush and the disk: saved in rounds as the flush thread would, all in one
// hour or spread over 30 days (each hour, host and site a row of its own, as
// far as the counter's bytes per take and the rows an hour keeps allow).
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/stats/HitStatistics.h"
#include "app/stats/StatsStore.h"

using namespace blinket;

namespace {

constexpr int kHosts = 10000;
constexpr int kSites = 500;

const std::vector<std::string>& Hosts() {
    static const std::vector<std::string> hosts = [] {
        std::vector<std::string> names;
        for (int i = 0; i < kHosts; ++i) names.push_back("ads" + std::to_string(i) + ".tracker.example");
        return names;
    }();
    return hosts;
}

const std::vector<std::string>& Referers() {
    static const std::vector<std::string> referers = [] {
        std::vector<std::string> names;
        for (int i = 0; i < kSites; ++i)
            names.push_back("https://www.site" + std::to_string(i) + ".example/articles/2026/12/page.html?id=" +
                            std::to_string(i));
        return names;
    }();
    return referers;
}

void BM_CountHit(benchmark::State& state) {
    static THitStatistics stats;
    const auto& hosts = Hosts();
    const auto& referers = Referers();
    std::size_t i = static_cast<std::size_t>(state.thread_index()) * 7919;
    for (auto _ : state) {
        stats.Count(THitKind::hkHTTP, hosts[i % kHosts], referers[(i / 20) % kSites], 1'800'000'000);
        ++i;
    }
    // The flush thread's share, after the timed loop.
    if (state.thread_index() == 0) benchmark::DoNotOptimize(stats.Take());
}
BENCHMARK(BM_CountHit)->Threads(1)->Threads(8)->UseRealTime();

// state.range(0): hours the hits are spread over.
void BM_Store1MillionHits(benchmark::State& state) {
    const int hours = static_cast<int>(state.range(0));
    const auto& hosts = Hosts();
    const auto& referers = Referers();
    for (auto _ : state) {
        state.PauseTiming();
        char pattern[] = "/tmp/blinket-bench-stats-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) std::abort();
        const std::string path = std::string(pattern) + "/" + TStatsStore::FileName;
        THitStatistics stats;
        state.ResumeTiming();
        {
            TStatsStore store(path);
            constexpr int kHits = 1'000'000, kRound = 50'000;
            for (int i = 0; i < kHits; ++i) {
                // Each site loads its own 20 hosts (500 x 20 = 10,000); hours
                // cycle through the span.
                const int site = (i / 20) % kSites;
                const int host = site * 20 + i % 20;
                stats.Count(THitKind::hkHTTP, hosts[static_cast<std::size_t>(host)], referers[static_cast<std::size_t>(site)],
                            1'800'000'000 + static_cast<std::time_t>(i % hours) * 3600);
                if ((i + 1) % kRound == 0) {
                    store.Add(stats.Take());
                    if (!store.Save().empty()) std::abort();
                }
            }
        }
        state.PauseTiming();
        struct stat info {};
        ::stat(path.c_str(), &info);
        state.counters["db_MiB"] = static_cast<double>(info.st_size) / (1024.0 * 1024.0);
        std::system(("rm -rf " + std::string(pattern)).c_str());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Store1MillionHits)->Arg(1)->Arg(720)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
