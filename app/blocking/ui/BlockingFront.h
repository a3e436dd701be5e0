// TBlockingFront: the blocking side of the main window. It owns the runner
// that the window, the Blocking dialog, the Statistics window and the console
// share; makes the dialog on first use; allows or blocks a host named by a
// hit row or a statistics row, says what changed and offers to undo it; and
// reads the block back for the status panel off the UI thread after every
// change (the hosts file may be large). UI thread only.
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

    // Takes host (a Host header's value, as BlockableHostOf takes it) out of the block and keeps it out, on
    // the runner; pkexec asks for the password. A box then says what changed
    // and offers Undo, which puts things back as they were (a host the user
    // had blocked is blocked again). A failure, or a runner busy with another
    // change, is told in a box; done (when set) follows the change with the
    // error, empty on success.
    void AllowHost(const std::string& host, std::function<void(const std::string& error)> done = nullptr);
    // The same for blocking host with everything under it, asked first.
    void BlockHost(const std::string& host, std::function<void(const std::string& error)> done = nullptr);

    // The status panel's two lines, the system route and the browsers'
    // ("Blocking: 89,596 domains", "Browsers: on"), told on the UI thread
    // each time the block was read again.
    std::function<void(const std::string& line)> OnSummary;
    // Reads the block back in the background and tells OnSummary.
    void RefreshSummary();

private:
    enum class THostChange { Allow, Block, Undo };
    // What a change found before it changed anything, for its box and its undo.
    struct THostBefore {
        bool Allowed = false;
        bool Blocked = false;
        bool BlockInPlace = false;
    };
    // Runs change on host; before (for Undo) is the state to put back.
    void ChangeHost(THostChange change, const std::string& host, THostBefore before,
                    std::function<void(const std::string& error)> done);
    // The box after a change: what changed, and Undo when something did.
    void Confirm(THostChange change, const std::string& host, const THostBefore& before);

    const TSettings FSettings;
    std::unique_ptr<TBlockingRunner> FRunner;
    // Reading the block back is not a change: it has a runner of its own, so
    // it never ends as one (which would read it back again).
    TBackgroundRunner FSummaryRunner;
    // Owned by the application, like every form.
    TBlockingForm* FWindow = nullptr;
};

}  // namespace blinket
