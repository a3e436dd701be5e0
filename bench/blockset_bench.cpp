// Building the block from EasyList and EasyPrivacy as Debian ships them (the
// lists read into memory once, outside the timing): parsing both, merging them
// into the domain set, the entries of the index and the names of a hosts file
// taken from it, the index's bytes, and all of it as one apply does it short
// of the helper (parse, merge, entries, index bytes, their digest). Skipped
// when the lists are not installed.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/blocking/BlockDigest.h"
#include "app/blocking/BlockSources.h"
#include "app/blocking/BlocklistParser.h"
#include "app/blocking/DomainSet.h"
#include "app/hosts/BlockIndexWriter.h"
#include "app/hosts/BoundedRead.h"

using namespace blinket;

namespace {

const std::vector<std::string>& Texts() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> read;
        for (const TOfferedList& list : OfferedLists()) read.push_back(ReadListFile(list.Path));
        return read;
    }();
    return texts;
}

TDomainSet Merged(const std::vector<THostsList>& lists) {
    TDomainSet set;
    for (std::size_t i = 0; i < lists.size(); ++i) set.Add(lists[i], static_cast<int>(i));
    return set;
}

std::vector<THostsList> Parsed() {
    std::vector<THostsList> lists;
    for (const std::string& text : Texts()) lists.push_back(ParseHostsList(text));
    return lists;
}

std::string IndexBytes(const std::vector<TDomainEntry>& entries) {
    std::vector<TBlockEntry> index;
    for (const TDomainEntry& entry : entries) index.push_back({entry.Name, static_cast<TIndexRule>(entry.Rule)});
    return BuildBlockIndex(index).Bytes;
}

bool Skip(benchmark::State& state) {
    if (!Texts().empty()) return false;
    state.SkipWithError("webext-ublock-origin-firefox is not installed");
    return true;
}

void BM_ParseBothLists(benchmark::State& state) {
    if (Skip(state)) return;
    for (auto _ : state) benchmark::DoNotOptimize(Parsed());
}
BENCHMARK(BM_ParseBothLists)->Unit(benchmark::kMillisecond);

void BM_MergeIntoTheSet(benchmark::State& state) {
    if (Skip(state)) return;
    const std::vector<THostsList> lists = Parsed();
    for (auto _ : state) benchmark::DoNotOptimize(Merged(lists));
}
BENCHMARK(BM_MergeIntoTheSet)->Unit(benchmark::kMillisecond);

void BM_IndexEntries(benchmark::State& state) {
    if (Skip(state)) return;
    const TDomainSet set = Merged(Parsed());
    std::size_t entries = 0;
    for (auto _ : state) entries = set.Entries().size();
    state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_IndexEntries)->Unit(benchmark::kMillisecond);

void BM_HostsNames(benchmark::State& state) {
    if (Skip(state)) return;
    const TDomainSet set = Merged(Parsed());
    for (auto _ : state) benchmark::DoNotOptimize(set.ExactNames());
}
BENCHMARK(BM_HostsNames)->Unit(benchmark::kMillisecond);

void BM_IndexBytes(benchmark::State& state) {
    if (Skip(state)) return;
    const std::vector<TDomainEntry> entries = Merged(Parsed()).Entries();
    std::size_t bytes = 0;
    for (auto _ : state) bytes = IndexBytes(entries).size();
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_IndexBytes)->Unit(benchmark::kMillisecond);

void BM_TheWholeBuild(benchmark::State& state) {
    if (Skip(state)) return;
    for (auto _ : state) benchmark::DoNotOptimize(DigestHex(IndexBytes(Merged(Parsed()).Entries())));
}
BENCHMARK(BM_TheWholeBuild)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
