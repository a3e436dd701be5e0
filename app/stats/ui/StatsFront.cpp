/*
 * Makes the statistics window on the first request and reuses it afterwards, with the icon and
 * handlers of that first call. A flush makes it read again only while visible; console figures are
 * read separately.
 */
#include "app/stats/ui/StatsFront.h"

#include <ctime>
#include <memory>

#include "app/stats/StatsKeeper.h"
#include "app/stats/ui/StatsWindow.h"
#include "platform/ui/Application.h"

namespace blinket {

void TStatsFront::ShowWindow(const TBytes& icon, std::function<void(const std::string& host)> allowHost,
                             std::function<void(const std::string& host)> blockHost) {
    if (FWindow == nullptr) {
        FWindow = Application->CreateForm<TStatsForm>();
        FWindow->SetIcon(icon);
        FWindow->SetKeeper(&FKeeper);
        FWindow->OnAllowHost = std::move(allowHost);
        FWindow->OnBlockHost = std::move(blockHost);
    }
    FWindow->ShowStatistics();
}

void TStatsFront::Flushed() {
    if (FWindow != nullptr && FWindow->Visible()) FWindow->Refresh();
}

void TStatsFront::ReadFigures(int days, int top,
                              std::function<void(const TStatsFigures&, const std::string& error)> done) {
    // Both steps share the figures, so they outlive this call: the work fills them, then done
    // receives them. If the read raises, done gets default figures beside the error.
    auto figures = std::make_shared<TStatsFigures>();
    FRunner.Run(
        [this, figures, days, top] {
            FKeeper.Flush(false);
            *figures = StatsFigures(FKeeper.Store(), std::time(nullptr), days, top);
        },
        [figures, done = std::move(done)](const std::string& error) { done(*figures, error); });
}

}  // namespace blinket
