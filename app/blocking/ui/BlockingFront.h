// TBlockingFront: the blocking side of the main window. It owns the runner
// that the window, the Blocking dialog, the Statistics window and the console
// share; makes the dialog on first use; allows a host named by a hit row or a
// statistics row; and reads the block back for the status panel off the UI
// thread after every change (the hosts file may be large). UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/settings/Settings.h"
#include "platform/rtl/Stream.h"
#include "platform/ui/BackgroundRunner.h"

namespace blinket {

class TBlockingForm;
class TBlockingRunner;

class TBlockingFront {
public:
    explicit TBlockingFront(const TSettings& settings);
    ~TBlockingFront();
    TBlockingFront(const TBlockingFront&) = delete;
    TBlockingFront& operator=(const TBlockingFront&) = delete;

    TBlockingRunner& Runner() const { return *FRunner; }
    // While a change runs or the block is being read back.
    bool Busy() const;
    // The dialog once it was opened; null before.
    TBlockingForm* Window() const { return FWindow; }
    // Opens the dialog, made on first use with the given icon.
    void ShowWindow(const TBytes& icon);

    // Takes host (a Host header's value: a port is dropped) out of the block
    // and keeps it out, on the runner; pkexec asks for the password. A
    // failure, or a runner busy with another change, is told in a box; done
    // (when set) follows with the error, empty on success.
    void AllowHost(const std::string& host, std::function<void(const std::string& error)> done = nullptr);

    // The status panel's line, both routes: the system one (BlockingSummary:
    // "Blocking: off", "Blocking: 12 names in /etc/hosts", …) and the
    // browsers' ("browsers: off", "browsers: on (GNOME proxy settings), 90,531
    // domains"), told on the UI thread each time it was read again.
    std::function<void(const std::string& line)> OnSummary;
    // Reads the block back in the background and tells OnSummary.
    void RefreshSummary();

private:
    const TSettings FSettings;
    std::unique_ptr<TBlockingRunner> FRunner;
    // Reading the block back is not a change: it has a runner of its own, so
    // it never ends as one (which would read it back again).
    TBackgroundRunner FSummaryRunner;
    // Owned by the application, like every form.
    TBlockingForm* FWindow = nullptr;
};

}  // namespace blinket
