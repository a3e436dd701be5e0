// TStatsKeeper: the statistics of a running program. Workers count hits into
// THitStatistics; one flush thread moves them into the store every few seconds
// and at the end, never one write per hit, and prunes what is older than the
// retention. A file that cannot be used is said once on stderr; counting goes
// on in memory. A damaged file set aside is said each time, with where it went.
// Any thread unless an operation says otherwise.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "app/stats/HitStatistics.h"
#include "app/stats/StatsStore.h"
#include "platform/rtl/CriticalSection.h"

namespace blinket {

class TStatsKeeper {
public:
    // path: the database file; empty keeps nothing across runs (memory only).
    TStatsKeeper(std::string path, int retentionDays,
                 std::chrono::milliseconds interval = std::chrono::seconds(5));
    // Stops the flush thread and flushes what is left.
    ~TStatsKeeper();
    TStatsKeeper(const TStatsKeeper&) = delete;
    TStatsKeeper& operator=(const TStatsKeeper&) = delete;

    // Opens the file (saying a problem at once) and starts the flush thread
    // (once). Raises EOSError when no thread can be had.
    void Start();

    // Worker threads: one hit.
    void Count(THitKind kind, std::string_view host, std::string_view referer) {
        FCounter.Count(kind, host, referer);
    }

    // Moves the hits counted so far into the store (memory, then the file when
    // saveToFile). Called by the flush thread; also before reading figures.
    void Flush(bool saveToFile);
    // Forgets every hit, counted or kept. Empty when done, else why the file kept its rows.
    std::string Clear();
    // The store with the hits up to the last Flush.
    TStatsStore& Store() { return *FStore; }
    int RetentionDays() const { return FRetentionDays; }

    // Told on the flush thread after a round that brought new hits (not at the
    // end, nor for a Flush without saving); set before Start.
    std::function<void()> OnFlushed;
    // Where a problem is said once; stderr by default. Set before Start.
    std::FILE* ProblemOut = stderr;

private:
    class TFlushThread;
    void Run();
    void Prune(std::time_t now);
    // Says a problem once per kind (file, memory).
    void Report(std::atomic<bool>& said, const std::string& text);
    // Says each damaged file the store set aside.
    void ReportSetAside();

    THitStatistics FCounter;
    std::unique_ptr<TStatsStore> FStore;
    std::string FPath;
    int FRetentionDays;
    std::chrono::milliseconds FInterval;
    TCriticalSection FWaitLock;
    std::condition_variable_any FWake;
    bool FStopping BK_GUARDED_BY(FWaitLock) = false;
    std::unique_ptr<TFlushThread> FThread;
    std::time_t FLastPrune = 0;
    std::atomic<bool> FFileSaid{false};
    std::atomic<bool> FMemorySaid{false};
};

}  // namespace blinket
