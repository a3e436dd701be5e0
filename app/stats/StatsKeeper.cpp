/*
 * Moves hits from the in-memory counter into the store on a thread of its own and says what went
 * wrong on the way. Start flushes once and launches the thread; Run then checks and prunes the
 * store and loops over wait, flush and an hourly prune until the destructor sets FStopping.
 * FWaitLock covers that flag and the wait, not the work on the store.
 */
#include "app/stats/StatsKeeper.h"

#include <cstdio>

#include "platform/rtl/Thread.h"

namespace blinket {

class TStatsKeeper::TFlushThread : public TThread {
public:
    explicit TFlushThread(TStatsKeeper& keeper) : FKeeper(keeper) { SetName("blinket-stats"); }
    ~TFlushThread() override {
        // Run uses the keeper's members, so a running thread is waited for before they go.
        if (Started() && !Finished()) WaitFor();
    }

protected:
    void Execute() override { FKeeper.Run(); }

private:
    TStatsKeeper& FKeeper;
};

// FStore gets path before FPath moves it away, because members are initialised in the order the
// class declares them.
TStatsKeeper::TStatsKeeper(std::string path, int retentionDays, std::chrono::milliseconds interval)
    : FStore(std::make_unique<TStatsStore>(path)),
      FPath(std::move(path)),
      FRetentionDays(retentionDays),
      FInterval(interval) {}

TStatsKeeper::~TStatsKeeper() {
    {
        TCriticalSection::TLock lock(FWaitLock);
        // Set under the lock: otherwise the thread could test the flag, miss the notify and sleep
        // a whole interval.
        FStopping = true;
    }
    FWake.notify_all();
    FThread.reset();
    // Cleared only once the thread, which reads it, has ended; the last Flush then calls nobody.
    OnFlushed = nullptr;
    // What came after the thread's last round (or all of it, never started).
    Flush(true);
}

void TStatsKeeper::Start() {
    if (FThread) return;
    // The file is opened now, before any serving: its descriptors are there
    // from the start, and a problem with it is said at once.
    Flush(true);
    FThread = std::make_unique<TFlushThread>(*this);
    FThread->Start();
}

void TStatsKeeper::Run() {
    // Off the serving path, before anything is pruned or saved.
    FStore->Check();
    ReportSetAside();
    Prune(std::time(nullptr));
    TCriticalSection::TLock lock(FWaitLock);
    while (!FStopping) {
        // Woken early (a stop, or spuriously) it only flushes sooner.
        FWake.wait_for(lock, FInterval);
        if (FStopping) break;
        // Released so that the destructor can set FStopping while a save is under way.
        lock.unlock();
        Flush(true);
        const std::time_t now = std::time(nullptr);
        if (now - FLastPrune >= 3600) Prune(now);
        lock.lock();
    }
}

void TStatsKeeper::Flush(bool saveToFile) {
    // Take empties the counter, so hits that Add refuses are not tried again.
    const std::vector<THitCount> counts = FCounter.Take();
    try {
        FStore->Add(counts);
    } catch (const EStatsStore& error) {
        Report(FMemorySaid, "statistics cannot hold more hits in memory (" + error.Message +
                                "); serving goes on, these hits are not in the statistics");
    }
    if (saveToFile) {
        const std::string problem = FStore->Save();
        ReportSetAside();
        if (!problem.empty())
            Report(FFileSaid, "statistics cannot be kept in " + FPath + ": " + problem +
                                  (FStore->FileGivenUp() ? "; counting goes on in memory for this run"
                                                         : "; counting goes on in memory and is saved when it can be"));
    }
    if (saveToFile && !counts.empty() && OnFlushed) OnFlushed();
}

std::string TStatsKeeper::Clear() {
    // Dropped as well, or the next Flush would bring old hits back.
    FCounter.Take();
    return FStore->Clear();
}

void TStatsKeeper::Prune(std::time_t now) {
    FLastPrune = now;
    // With 30 days the limit is the hour 720 before the current one.
    FStore->Prune(HourOf(now) - std::int64_t{FRetentionDays} * 24);
}

void TStatsKeeper::ReportSetAside() {
    for (const TSetAside& aside : FStore->TakeSetAside()) {
        std::fprintf(ProblemOut, "blinket: the statistics file %s was damaged (%s); it is kept as %s and a new one is started\n",
                     FPath.c_str(), aside.Reason.c_str(), aside.Path.c_str());
        std::fflush(ProblemOut);
    }
}

void TStatsKeeper::Report(std::atomic<bool>& said, const std::string& text) {
    // The exchange lets one caller through even when two threads fail together.
    if (said.exchange(true)) return;
    std::fprintf(ProblemOut, "blinket: %s\n", text.c_str());
    std::fflush(ProblemOut);
}

}  // namespace blinket
