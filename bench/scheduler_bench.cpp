// The server's live lists when it is switched off with n open connections.
// - EndAllYarns on n paused workers (each one gone before the next is looked up).
// - The lists' own work when the workers run: the stop walks LiveContexts,
//   then passes over LiveYarns looking each yarn up twice (the pass, then
//   EndYarn) while all are still listed; afterwards every worker leaves
//   LiveYarns and LiveContexts, in the order they were stopped.
#include <benchmark/benchmark.h>

#include <mutex>
#include <vector>

#include "server/BkSchedulerOfThreadDefault.h"
#include "server/BkThreadSafe.h"

namespace {

using namespace blinket;

void BM_EndAllYarns(benchmark::State& state) {
    const auto n = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        TBkSchedulerOfThreadDefault scheduler;
        for (std::int64_t i = 0; i < n; ++i) scheduler.ObtainYarn();
        state.ResumeTiming();
        scheduler.EndAllYarns();
    }
    state.SetComplexityN(n);
}

void BM_SwitchOffLists(benchmark::State& state) {
    struct Connection {
        int Context = 0;
        int Yarn = 0;
    };
    std::vector<Connection> open(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        TBkThreadSafeList<int> contexts, yarns;
        for (Connection& c : open) {
            yarns.Add(&c.Yarn);
            contexts.Add(&c.Context);
        }
        std::size_t stopped = 0;
        stopped += contexts.Snapshot().size();
        {
            std::lock_guard guard(yarns);
            for (int* yarn : yarns.Snapshot())
                if (yarns.Contains(yarn) && yarns.Contains(yarn)) ++stopped;
        }
        for (Connection& c : open) {
            yarns.Remove(&c.Yarn);
            contexts.Remove(&c.Context);
        }
        benchmark::DoNotOptimize(stopped);
    }
    state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(BM_EndAllYarns)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_SwitchOffLists)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK_MAIN();
