// TStatsFront: the statistics side of the main window: the Statistics window,
// made on first use and read again after each flush while it is shown, and
// the figures the console prints, read off the UI thread (SQL). It must go
// before its keeper: its work uses it. UI thread only.
#pragma once

#include <functional>
#include <string>

#include "app/stats/StatsReport.h"
#include "platform/rtl/Stream.h"
#include "platform/ui/BackgroundRunner.h"

namespace blinket {

class TStatsForm;
class TStatsKeeper;

class TStatsFront {
public:
    explicit TStatsFront(TStatsKeeper& keeper) : FKeeper(keeper) {}
    TStatsFront(const TStatsFront&) = delete;
    TStatsFront& operator=(const TStatsFront&) = delete;

    // The Statistics window once it was opened; null before.
    TStatsForm* Window() const { return FWindow; }
    // Opens the window, made on first use with the icon; its "Allow HOST"
    // goes to allowHost, its "Block HOST…" to blockHost.
    void ShowWindow(const TBytes& icon, std::function<void(const std::string& host)> allowHost,
                    std::function<void(const std::string& host)> blockHost);
    // After a round of the keeper's with new hits: the window, when shown,
    // reads again.
    void Flushed();
    // The figures of the last days (top rows each), flushed first, read in the
    // background; done follows on the UI thread (error empty when read).
    void ReadFigures(int days, int top, std::function<void(const TStatsFigures&, const std::string& error)> done);

private:
    TStatsKeeper& FKeeper;
    TBackgroundRunner FRunner;
    // Owned by the application, like every form.
    TStatsForm* FWindow = nullptr;
};

}  // namespace blinket
