// Cost of "create a thread, run an empty body, end", with the OS thread cache
// and with caching switched off.
#include <benchmark/benchmark.h>

#include "platform/rtl/Thread.h"
#include "platform/rtl/ThreadCache.h"

namespace {

class EmptyThread : public blinket::TThread {
protected:
    void Execute() override {}
};

void RunEmptyThreads(benchmark::State& state, std::size_t capacity) {
    auto& cache = blinket::TThreadCache::Instance();
    const std::size_t saved = cache.Capacity();
    cache.SetCapacity(capacity);
    const auto created = cache.ThreadsCreated();
    for (auto _ : state) {
        EmptyThread thread;
        thread.Start();
        thread.WaitFor();
    }
    state.counters["os_threads_created"] =
        static_cast<double>(cache.ThreadsCreated() - created);
    cache.SetCapacity(saved);
}

void BM_ThreadCached(benchmark::State& state) { RunEmptyThreads(state, 256); }
void BM_ThreadUncached(benchmark::State& state) { RunEmptyThreads(state, 0); }

}  // namespace

BENCHMARK(BM_ThreadCached)->UseRealTime();
BENCHMARK(BM_ThreadUncached)->UseRealTime();
BENCHMARK_MAIN();
