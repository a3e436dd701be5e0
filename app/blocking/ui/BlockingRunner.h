// TBlockingRunner: runs blocking's long operations (reading and downloading
// lists, the helper waiting behind pkexec's password question, reading the
// hosts file back) on a background runner, one at a time, each with a
// TBlocking of the settings, and hands their progress and their end to the UI
// thread, so that the window never freezes while they work. The window, its
// Blocking dialog, the Statistics window and the console share one. UI thread
// only.
#pragma once

#include <functional>
#include <string>

#include "app/settings/Settings.h"
#include "platform/ui/BackgroundRunner.h"

namespace blinket {

class TBlocking;

class TBlockingRunner {
public:
    using TWork = std::function<void(TBlocking& blocking)>;
    // error: empty on success, else why the operation failed.
    using TDone = std::function<void(const std::string& error)>;

    explicit TBlockingRunner(TSettings settings);
    // Waits for an operation that runs: a write of /etc/hosts is never cut off.
    ~TBlockingRunner() = default;
    TBlockingRunner(const TBlockingRunner&) = delete;
    TBlockingRunner& operator=(const TBlockingRunner&) = delete;

    bool Busy() const { return FRunner.Busy(); }
    // Runs work with a TBlocking of the settings off the UI thread; done
    // follows on the UI thread. False, and nothing runs, while another
    // operation runs: a change is never queued behind another unseen.
    bool Run(TWork work, TDone done);

    // UI thread, while an operation runs: its progress lines, and its steps
    // (total 0: of unknown length).
    std::function<void(const std::string& line)> OnProgress;
    std::function<void(int done, int total)> OnStep;
    // UI thread, after each operation, before its done: /etc/hosts may have changed.
    std::function<void()> OnFinished;

private:
    const TSettings FSettings;
    TBackgroundRunner FRunner;
};

}  // namespace blinket
