// TBackgroundRunner: runs slow work off the user-interface thread, one piece
// at a time and in the order given, on a thread of its own (a TThread), and
// hands the end of each to the UI thread through the application's queue. Whatever reads a file of
// unbounded size, runs SQL or waits for another process goes through one of
// these, so the window never freezes. The work itself must not touch the
// window; what it found reaches the UI thread through its done (or Post).
// UI thread only, except Post.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace blinket {

class TThread;

class TBackgroundRunner {
public:
    using TWork = std::function<void()>;
    // error: empty when the work ended normally, else what it raised.
    using TDone = std::function<void(const std::string& error)>;

    TBackgroundRunner();
    // Waits for work that runs (a write it does is never cut off); a done
    // still queued then never runs.
    ~TBackgroundRunner();
    TBackgroundRunner(const TBackgroundRunner&) = delete;
    TBackgroundRunner& operator=(const TBackgroundRunner&) = delete;

    // From Run until the done of the last piece given has run.
    bool Busy() const { return FRunning; }
    // Runs work on the runner's thread after the pieces given before it; its
    // done follows on the UI thread, before the next piece starts.
    void Run(TWork work, TDone done);
    // Any thread: unit runs on the UI thread, unless the runner has gone by then.
    void Post(std::function<void()> unit) const;

private:
    class TWorker;
    struct TPiece {
        TWork Work;
        TDone Done;
    };
    void StartNext();

    std::unique_ptr<TWorker> FWorker;
    std::deque<TPiece> FPending;
    bool FRunning = false;
    // Units queued for the UI thread run only while the runner lives.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

}  // namespace blinket
